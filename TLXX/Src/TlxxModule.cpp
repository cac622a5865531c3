// The built-in texts of vxbasex, the list that gives each error code its text, and the message
// file and module record built from them. The order of the texts is that of the module's message
// file, which looks texts up by position.
#include "TlxxModule.h"

namespace TLXX {

const char* const gBuiltInTexts[VXBASEX_BUILT_IN_TEXT_COUNT] = {
    "System log already opened",
    "Cannot close system log",
    "System log deregistration failed",
    "Invalid parameter",
    "System log not opened for writing",
    "Cannot open system log",
    "System log registration failed",
    "Time system call failed",
    "No information available for this error",
};

const ERROR_MSG_LIST gErrorList[VXBASEX_BUILT_IN_TEXT_COUNT] = {
    {ERR_SYSTEM_LOG_ALREADY_OPENED, 0},
    {ERR_CANNOT_CLOSE_SYSTEM_LOG, 1},
    {ERR_SYSTEM_LOG_DEREGISTRATION_FAILED, 2},
    {ERR_INVALID_PARAMETER, 3},
    {ERR_SYSTEM_LOG_NOT_OPENED_FOR_WRITING, 4},
    {ERR_CANNOT_OPEN_SYSTEM_LOG, 5},
    {ERR_SYSTEM_LOG_REGISTRATION_FAILED, 6},
    {ERR_TIME_SYSTEM_CALL_FAILED, 7},
    {0, 0},
};

// Defined in this order in one unit, so the message file exists before the record that names it.
TLX::Language_Support::CLanguageSupport::CLngFile
    gVxbasexLngFile(VXBASEX_MESSAGE_FILE, VXBASEX_LANGUAGE, VXBASEX_ENCODING, 1, gBuiltInTexts,
                    VXBASEX_BUILT_IN_TEXT_COUNT);

TLX::Misc::CModuleInfo TLX_MODULE_INFO_TlxxLib(VXBASEX_MODULE_ID, VXBASEX_MODULE_NAME,
                                               VXBASEX_VERSION, &gVxbasexLngFile, gErrorList);

} // namespace TLXX
