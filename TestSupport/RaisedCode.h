// The code of the error that a call raised, for tests of every library built on the base library.
#pragma once

#include "TlxExceptions.h"

namespace TlxTests {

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

} // namespace TlxTests
