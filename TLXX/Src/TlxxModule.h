// The identity of vxbasex among the system's modules: module id, name, version text, message
// file, and its error codes with their built-in English texts. The module record and the message
// file that the base library knows vxbasex by are built from these values when the library loads;
// the event-log writer and reader raise the error codes under that record.
#pragma once

#include "TlxLanguage.h"
#include "TlxModule.h"

#include <cstdint>

namespace TLXX {

inline constexpr uint32_t VXBASEX_MODULE_ID = 5;
inline constexpr const char* VXBASEX_MODULE_NAME = "vxbasex";
inline constexpr const char* VXBASEX_VERSION = "P:7.10.2 F:7.10.2";
inline constexpr const char* VXBASEX_MESSAGE_FILE = "vxbasex.nls";
inline constexpr uint32_t VXBASEX_LANGUAGE = TLX::LNG_ID_ENGLISH;
inline constexpr const char* VXBASEX_ENCODING = "utf-8";

// A base-library error code of vxbasex: bit 29, the module id in bits 16 to 28, the message
// number in bits 0 to 15.
constexpr uint32_t VxbasexError(uint16_t message) {
    return 0x20000000u | (VXBASEX_MODULE_ID << 16) | message;
}

inline constexpr uint32_t ERR_SYSTEM_LOG_ALREADY_OPENED = VxbasexError(1);
inline constexpr uint32_t ERR_INVALID_PARAMETER = VxbasexError(2);
inline constexpr uint32_t ERR_CANNOT_OPEN_SYSTEM_LOG = VxbasexError(3);
inline constexpr uint32_t ERR_SYSTEM_LOG_REGISTRATION_FAILED = VxbasexError(4);
inline constexpr uint32_t ERR_SYSTEM_LOG_DEREGISTRATION_FAILED = VxbasexError(5);
inline constexpr uint32_t ERR_CANNOT_CLOSE_SYSTEM_LOG = VxbasexError(6);
inline constexpr uint32_t ERR_SYSTEM_LOG_NOT_OPENED_FOR_WRITING = VxbasexError(7);
inline constexpr uint32_t ERR_TIME_SYSTEM_CALL_FAILED = VxbasexError(8);
// Codes of the event-log reader that have no text of their own: the base library's text for codes
// without one describes them.
inline constexpr uint32_t ERR_SYSTEM_LOG_ALLOCATION_FAILED = VxbasexError(11);
inline constexpr uint32_t ERR_SYSTEM_LOG_READ_FAILED = VxbasexError(12);

// The built-in texts in table order; the last one answers every code without an entry.
inline constexpr unsigned VXBASEX_BUILT_IN_TEXT_COUNT = 9;
extern const char* const gBuiltInTexts[VXBASEX_BUILT_IN_TEXT_COUNT];

// Error code and the position of its text in gBuiltInTexts; a pair of zeros ends the list.
using ERROR_MSG_LIST = TLX::Language_Support::CLanguageSupport::ERROR_MSG_LIST;
extern const ERROR_MSG_LIST gErrorList[VXBASEX_BUILT_IN_TEXT_COUNT];

// The message file of vxbasex and its module record, whose id the error codes above carry.
extern TLX::Language_Support::CLanguageSupport::CLngFile gVxbasexLngFile;
extern TLX::Misc::CModuleInfo TLX_MODULE_INFO_TlxxLib;

} // namespace TLXX
