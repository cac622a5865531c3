// The module record of the plug-in interface library (internal to the library).
#pragma once

#include "TlxModule.h"

namespace PI {

// No other module of the system uses this id.
inline constexpr unsigned VXPLUGIN_MODULE_ID = 301;

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace PI
