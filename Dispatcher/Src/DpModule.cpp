// The dispatcher library's module record, message file and error list. The built-in texts stand in
// the order of the library's message file, which looks texts up by position; the error list is
// derived from the same table, so a code and its text are written once.
#include "DpModule.h"

#include <array>
#include <cstddef>

namespace DP {

namespace {

using TLX::Language_Support::CLanguageSupport;

struct ERROR_TEXT {
    unsigned uCode;
    const char* pText;
};

constexpr ERROR_TEXT kErrorTexts[] = {
    {DP_ERR_BAD_HTTP_COMMAND, "Unsupported or bad command in HTTP stream"},
    {DP_ERR_POST_TOO_LARGE, "The size of the following POST data is too large"},
    {DP_ERR_FILE_ACCESS, "Can't access requested file"},
    {DP_ERR_CONNECTION_RESET, "Connection was forcibly closed by the remote host"},
    {DP_ERR_HTTP_HEADER, "Error in HTTP header"},
    {DP_ERR_TEMPLATE_LAYOUT, "Bad template layout"},
    {DP_ERR_IO, "Unexpected I/O error"},
    {DP_ERR_PARAMETER_MISSING, "At least one request parameter is missing"},
    {DP_ERR_READ_BEYOND_DATA, "Attempt to read more request data as available"},
    {DP_ERR_POST_LENGTH_MISMATCH,
     "The length of the POST data known by the HTTP header does not match the reality"},
    {DP_ERR_POST_UNEXPECTED, "The POST data following the HTTP request was unexpected"},
};

constexpr size_t kTextCount = std::size(kErrorTexts);

constexpr std::array<const char*, kTextCount> MakeStrings() {
    std::array<const char*, kTextCount> strings{};
    for (size_t i = 0; i < kTextCount; ++i)
        strings[i] = kErrorTexts[i].pText;
    return strings;
}

constexpr std::array<CLanguageSupport::ERROR_MSG_LIST, kTextCount + 1> MakeErrorList() {
    std::array<CLanguageSupport::ERROR_MSG_LIST, kTextCount + 1> list{};
    for (size_t i = 0; i < kTextCount; ++i)
        list[i] = {kErrorTexts[i].uCode, i};
    return list;
}

constexpr auto kStrings = MakeStrings();
constexpr auto kErrorList = MakeErrorList();

// Defined before the record in this one unit, so the message file exists when the record names it.
CLanguageSupport::CLngFile g_LngFile("vxloader.nls", CLanguageSupport::Default_Language_ID, "utf-8",
                                     1, kStrings.data(), kStrings.size());

} // namespace

TLX::Misc::CModuleInfo DP_MODULE_INFO(DP_MODULE_ID, "vxloader", "P:7.10.2 F:7.10.2", &g_LngFile,
                                      kErrorList.data());

} // namespace DP
