// The GUI back end's module identity: module 272 ("vxpanel"), its message file and the texts of
// the errors it raises (RuiMpx.h names the codes).
#pragma once

#include "TlxModule.h"

namespace RUI {

inline constexpr unsigned MODULE_ID = 272;

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace RUI
