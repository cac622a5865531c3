// The module record of the operator test programs, under which the operators write their trace
// records as they do under a plugin's.
#include "FakePluginObjects.h"

namespace VxStoreTest {

TLX::Misc::CModuleInfo MODULE_INFO(5901, "VxStoreTests", "1.0", nullptr, nullptr);

} // namespace VxStoreTest
