// The test programs' own module record, so that their catch sites are named like those of any
// other module, and what a test reads of an exception raised under the base library's protocol.
#pragma once

#include "TlxExceptions.h"
#include "TlxModule.h"

#include <functional>
#include <string>
#include <vector>

namespace TlxxTests {

extern TLX::Misc::CModuleInfo MODULE_INFO;

// What an error log holds.
struct CRaised {
    unsigned m_Code = 0;
    TLX::Exceptions::NATIVE_ERROR m_Native{};
    // The raise's own text.
    std::string m_Message;
    // The texts that catch sites added on the way out, in order.
    std::vector<std::string> m_Sites;
    // The error-log text in its short form.
    std::string m_Text;
};

CRaised Describe(const TLX::Exceptions::CErrorLog& log);

// Runs the operation and returns the code of the exception it let out, 0 when none. The exception
// is taken at a catch site of the protocol, so that no error-log block stays in flight; raised,
// when given, receives what its error log held.
unsigned CodeRaisedBy(const std::function<void()>& operation, CRaised* raised = nullptr);

} // namespace TlxxTests
