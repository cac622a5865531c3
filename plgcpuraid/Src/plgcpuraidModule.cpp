// The VROC plugin's module record and message file.
#include "plgcpuraidModule.h"

#include "TlxLanguage.h"

#include <iterator>

namespace NAMESPACE_plgcpuraid {

namespace {

using TLX::Language_Support::CLanguageSupport;

// The message file's built-in strings and the module's one error, 0x213A0001 (module 314,
// message 1), shown with string 0.
constexpr const char* MESSAGE_STRINGS[] = {"General error in plgcpuraid plugin",
                                           "No information available for this error"};
constexpr CLanguageSupport::ERROR_MSG_LIST ERROR_LIST[] = {{0x213A0001, 0}, {0, 0}};

// Defined before the record in this one unit, so the message file exists when the record names it.
CLanguageSupport::CLngFile gLngFile("plgcpuraid.nls", CLanguageSupport::Default_Language_ID,
                                    "utf-8", 1, MESSAGE_STRINGS, std::size(MESSAGE_STRINGS));

} // namespace

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, MODULE_NAME, "P:7.10.2 F:7.10.2", &gLngFile,
                                   ERROR_LIST);

} // namespace NAMESPACE_plgcpuraid
