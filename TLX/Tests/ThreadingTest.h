// Helpers of the threading tests: threads with a control block of their own, the error code that a
// call raised, and elapsed time.
#pragma once

#include "TestModule.h"

#include "TlxSync.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"

#include <chrono>
#include <future>
#include <thread>

namespace TlxTests {

constexpr unsigned INFINITE = 0xFFFFFFFF;

using Clock = std::chrono::steady_clock;

inline long long MsSince(Clock::time_point start) {
    return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start).count();
}

// Runs f as code that wants failure results instead of exceptions (as inside a catch block).
template <class F>
void WithFailureResults(F&& f) {
    TLX::Threading::CThrowState ts;
    ts.DisableThrow();
    f();
}

// A thread whose body runs under a callback guard (a control block with both interrupts enabled);
// joined when the object ends. Block() is the thread's control block while the body runs.
class CTestThread {
public:
    template <class F>
    explicit CTestThread(F body)
        : m_Thread([this, body]() mutable {
              TLX::Threading::CCallBackGuard guard;
              m_Started.set_value(TLX::Threading::CCurrentThread().operator->());
              body();
          }) {
        m_pBlock = m_Started.get_future().get();
    }
    CTestThread(const CTestThread&) = delete;
    CTestThread& operator=(const CTestThread&) = delete;
    ~CTestThread() { Join(); }

    void Join() {
        if (m_Thread.joinable())
            m_Thread.join();
    }
    TLX::Internals::CThreadCB* Block() const { return m_pBlock; }

private:
    std::promise<TLX::Internals::CThreadCB*> m_Started;
    TLX::Internals::CThreadCB* m_pBlock = nullptr;
    std::thread m_Thread;
};

} // namespace TlxTests
