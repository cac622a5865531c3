// The test program's own module record, so that its raise and catch sites are named like those of
// any other module, and a fixture that gives the test thread a control block.
#pragma once

#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"

#include <gtest/gtest.h>

namespace TlxTests {

extern TLX::Misc::CModuleInfo MODULE_INFO;

// Runs call and returns the code of the exception it let out (0 when none). The exception is taken
// at a catch site of the protocol, so that no error-log block stays in flight.
template <class F>
unsigned RaisedCode(F&& call) {
    try {
        call();
        return 0;
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        return log.GetError();
    }
}

// Tests that read the thread's last error log after a call need a block that outlives the call.
class WithThreadCB : public ::testing::Test {
protected:
    TLX::Threading::CCallBackGuard m_Guard;
};

} // namespace TlxTests
