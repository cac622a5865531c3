// The test program's own module record, so that its raise and catch sites are named like those of
// any other module, a fixture that gives the test thread a control block, and RaisedCode.
#pragma once

#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"

#include <gtest/gtest.h>

namespace TlxTests {

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace TlxTests

// After the record: its raise helper names the record of the program that includes it.
#include "RaisedCode.h"

namespace TlxTests {

// Tests that read the thread's last error log after a call need a block that outlives the call.
class WithThreadCB : public ::testing::Test {
protected:
    TLX::Threading::CCallBackGuard m_Guard;
};

} // namespace TlxTests
