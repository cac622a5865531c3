// A thread of a hardware plugin (PiPluginThread.h).
#include "PiPluginThread.h"

#include "Linux/PiLibrary_Linux.h"
#include "PiModule.h"

#include "TlxExceptions.h"
#include "TlxThreadCB.h"

#include <system_error>

namespace PI {

namespace {

constexpr unsigned SIGNALLED = 1;

} // namespace

CPluginThread::~CPluginThread() {
    Join();
}

bool CPluginThread::Start(std::function<void()> body) {
    return Start(std::move(body), __builtin_return_address(0));
}

bool CPluginThread::Start(std::function<void()> body, const void* startedFrom) {
    if (Running()) {
        return false;
    }
    Join();
    // Fresh objects for each thread: an interrupt once set stays set for the threads it reached.
    m_Interrupt = TLX::Threading::CWaitInterrupt();
    m_Ended = TLX::Threading::CEvent();
    m_StartedFrom = startedFrom;
    if (m_Interrupt.Init() != SIGNALLED || m_Ended.Init(false, true) != SIGNALLED) {
        return false;
    }
    try {
        m_Thread = std::thread(
            [body = std::move(body), interrupt = m_Interrupt, ended = m_Ended]() mutable {
                {
                    TLX::Threading::CThrowState ts;
                    try {
                        TLX::Threading::CInterruptGuard guard;
                        guard.SetWaitInterrupt(interrupt);
                        body();
                    } catch (unsigned) {
                        TLX_END_EXCEPTION(ts);
                    }
                }
                // The body's own objects are gone before the end is told.
                body = nullptr;
                ended.Set();
            });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

bool CPluginThread::Running() const {
    return m_Thread.joinable() && m_Ended.Wait(0) != SIGNALLED;
}

bool CPluginThread::WaitEnded(unsigned timeout) {
    return !m_Thread.joinable() || m_Ended.Wait(timeout) == SIGNALLED;
}

void CPluginThread::Interrupt() {
    if (m_Thread.joinable()) {
        m_Interrupt.Set();
    }
}

void CPluginThread::Join() {
    if (m_Thread.joinable()) {
        m_Thread.join();
    }
}

void CPluginThread::Abandon() {
    if (Running()) {
        Linux::KeepLibraryOf(m_StartedFrom);
    }
}

void CPluginThread::Stop(unsigned timeout) {
    TLX::Threading::CThrowState ts;
    try {
        if (!WaitEnded(timeout)) {
            Interrupt();
        }
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        Interrupt();
    }
    Join();
}

} // namespace PI
