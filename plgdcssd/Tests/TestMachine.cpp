// The one machine of the test program (TestMachine.h).
#include "TestMachine.h"

namespace {

const auto* const environment = ::testing::AddGlobalTestEnvironment(new DcssdTest::CTestMachine);

} // namespace
