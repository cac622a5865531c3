// The built-in texts of vxbasex and the list that gives each error code its text. The order of
// the texts is that of the module's message file, which looks texts up by position.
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

const CErrorTextEntry gErrorList[VXBASEX_BUILT_IN_TEXT_COUNT] = {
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

} // namespace TLXX
