// The module record the provider's test programs trace and raise as.
#pragma once

#include "TlxModule.h"

namespace SnmpTests {
extern TLX::Misc::CModuleInfo MODULE_INFO;
} // namespace SnmpTests
