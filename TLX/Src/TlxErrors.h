// The base library's error codes by name (module 1, 0x2001xxxx), made from its error list, so that
// every library raises and compares them by name and the list stays their one definition:
//     TLX_RAISE(ts, TLX::TLX_ERR_INI_MISSING, "File=%s", name);
#pragma once

namespace TLX {

#define TLX_ERROR(name, code, index, text) inline constexpr unsigned name = code;
#include "TlxErrorList.inc"
#undef TLX_ERROR

} // namespace TLX
