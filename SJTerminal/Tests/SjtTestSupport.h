// A UI session on the test's thread with the scripted client at its other end.
#pragma once

#include "SjtModule.h"
#include "SjtProxyClasses.h"
#include "SjtScriptedClient.h"
#include "SjtTsc_.h"
#include "TlxExceptions.h"

#include <gtest/gtest.h>

#include <string>

namespace SjtTests {

// The code and the error-log text of the exception a call let out (code 0 when none).
struct RAISED {
    unsigned code = 0;
    std::string log;
};

template <class F>
RAISED Raised(F&& call) {
    try {
        call();
        return {};
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX::Strings::CStringVar text;
        text.Format("%S") << log;
        return {log.GetError(), text.C_Str()};
    }
}

class SessionTest : public ::testing::Test {
protected:
    SessionTest() : m_Scope(m_Tsc) {
        m_Tsc.SetExchange(&m_Client);
        m_Tsc.BeginInitScript();
        m_Mark = m_Tsc.Script().size();
    }
    ~SessionTest() override {
        // Every test's objects are gone by now; the last cycle tells the client.
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty()) << Join(m_Client.Unrecognised());
        EXPECT_TRUE(m_Client.Errors().empty()) << Join(m_Client.Errors());
    }

    // The statements appended since the last call.
    std::string Take() {
        std::string& script = m_Tsc.Script();
        if (script.size() < m_Mark)
            m_Mark = script.find("{\n") + 2;
        std::string text = script.substr(m_Mark);
        m_Mark = script.size();
        return text;
    }
    // Ends the cycle, runs its script in the client and starts the next one; returns the script.
    std::string Cycle() {
        std::string script = m_Tsc.CompleteEvent();
        m_Client.Run(script);
        m_Tsc.BeginScript();
        m_Mark = m_Tsc.Script().size();
        return script;
    }
    static std::string Join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    SJT::Internals::CTsc_ m_Tsc;
    SJT::Internals::CTscScope m_Scope;
    ScriptedClient m_Client;
    size_t m_Mark = 0;
};

// A new object of handle's class with a construction statement without arguments.
template <class H>
H& Make(H& handle) {
    SJT::Internals::CJavaProxy::EmitCreate(handle, " %s=new %s();\n", {});
    return handle;
}

} // namespace SjtTests
