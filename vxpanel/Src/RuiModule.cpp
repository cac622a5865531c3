// The module record and the message file "vxpanel.nls" with its two built-in English texts.
#include "RuiModule.h"

#include "RuiMpx.h"

namespace RUI {

namespace {

using TLX::Language_Support::CLanguageSupport;

const char* const kTexts[] = {"General error in module vxpanel", "General multiplexer error"};

const CLanguageSupport::ERROR_MSG_LIST kErrorList[] = {{ERR_GENERAL, 0}, {ERR_MPX, 1}, {0, 0}};

CLanguageSupport::CLngFile g_LngFile("vxpanel.nls", CLanguageSupport::Default_Language_ID, "utf-8",
                                     1, kTexts, 2);

} // namespace

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, "vxpanel", "P:7.10.2 F:7.10.2", &g_LngFile,
                                   kErrorList);

} // namespace RUI
