// The test machine, set up once for the whole program.
#include "TestMachine.h"

namespace {

const ::testing::Environment* const gMachine =
    ::testing::AddGlobalTestEnvironment(new VrocTest::CTestMachine());

} // namespace
