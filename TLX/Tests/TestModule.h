// The test program's own module record, so that its raise and catch sites are named like those of
// any other module, and a fixture that gives the test thread a control block.
#pragma once

#include "TlxModule.h"
#include "TlxThreadCB.h"

#include <gtest/gtest.h>

namespace TlxTests {

extern TLX::Misc::CModuleInfo MODULE_INFO;

// Tests that read the thread's last error log after a call need a block that outlives the call.
class WithThreadCB : public ::testing::Test {
protected:
    TLX::Threading::CCallBackGuard m_Guard;
};

} // namespace TlxTests
