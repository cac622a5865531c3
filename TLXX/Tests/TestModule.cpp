// The test programs' module record and the reading of error logs.
#include "TestModule.h"

#include "TlxStrings.h"
#include "TlxThreadCB.h"

namespace TlxxTests {

TLX::Misc::CModuleInfo MODULE_INFO(5005, "TlxxTests", "1.0", nullptr, nullptr);

CRaised Describe(const TLX::Exceptions::CErrorLog& log) {
    CRaised raised;
    raised.m_Code = log.GetError(raised.m_Native);
    // Each text of the log ends with its line end.
    const auto text = [&log](unsigned index) {
        std::string entry = log.GetErrorMsg(index) ? log.GetErrorMsg(index) : "";
        if (!entry.empty() && entry.back() == '\n') {
            entry.pop_back();
        }
        return entry;
    };
    raised.m_Message = text(0);
    for (unsigned i = 1; i < log.GetLogCount(); ++i) {
        if (std::string site = text(i); !site.empty()) {
            raised.m_Sites.push_back(site);
        }
    }
    TLX::Strings::CStringVar shortForm;
    shortForm.Format("%s") << log;
    raised.m_Text = shortForm.C_Str();
    return raised;
}

unsigned CodeRaisedBy(const std::function<void()>& operation, CRaised* raised) {
    try {
        operation();
        return 0;
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        if (raised != nullptr) {
            *raised = Describe(log);
        }
        return log.GetError();
    }
}

} // namespace TlxxTests
