// The test plugin's module record: its traces (the database write-through among them) belong to it.
#pragma once

#include "TlxModule.h"

namespace PLGTEST {

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace PLGTEST
