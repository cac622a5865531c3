// The test program's module record.
#include "TestModule.h"

namespace TlxTests {

TLX::Misc::CModuleInfo MODULE_INFO(5000, "TlxTests", "1.0", nullptr, nullptr);

} // namespace TlxTests
