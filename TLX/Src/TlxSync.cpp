// The portable synchronisation helpers: wait handles' references, the interrupt guard and the event
// handler, which counts notifications per event number under a recursive mutex and wakes waiters
// through a condition variable.
#include "TlxSync.h"

#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <utility>
#include <vector>

namespace TLX::Threading {

namespace {

void ReleaseWaitCB(Internals::Linux::CWaitCB* cb) {
    if (cb && cb->Decr())
        delete cb;
}

} // namespace

// ---- CWaitHandle ----------------------------------------------------------------------------

CWaitHandle& CWaitHandle::operator=(const CWaitHandle& other) {
    if (other.m_pCB)
        other.m_pCB->Incr();
    ReleaseWaitCB(m_pCB);
    m_pCB = other.m_pCB;
    m_uMask = other.m_uMask;
    return *this;
}

void CWaitHandle::Detach() {
    ReleaseWaitCB(m_pCB);
    m_pCB = nullptr;
    m_uMask = 0;
}

// ---- CInterruptGuard ------------------------------------------------------------------------

CInterruptGuard::CInterruptGuard() : m_pThreadCB(Internals::CThreadCB::Attach()) {}

CInterruptGuard::~CInterruptGuard() {
    if (m_SavedMask == 0xFFFFFFFF)
        return;
    m_pThreadCB->SetUserIntr(&m_PrevInterrupt);
    m_pThreadCB->SetIntrMask(m_SavedMask);
}

unsigned CInterruptGuard::SetWaitInterrupt(CWaitInterrupt& interrupt) {
    m_SavedMask = m_pThreadCB->GetIntrMask();
    m_PrevInterrupt = m_pThreadCB->SetUserIntr(&interrupt);
    m_pThreadCB->SetIntrMask(m_SavedMask | 2);
    return m_pThreadCB->CheckInterrupt();
}

// ---- CEventHandler --------------------------------------------------------------------------

class CEventHandler::CEventHandlerImpl {
public:
    // Pending notifications: (event number, count) in the order of their first notification.
    std::vector<std::pair<int64_t, int64_t>> m_Pending;
    std::recursive_mutex m_Mutex;
    std::condition_variable_any m_Condition;
};

CEventHandler::CEventHandler() : m_pImpl(new CEventHandlerImpl) {}

CEventHandler& CEventHandler::operator=(CEventHandler&& other) noexcept {
    if (&other != this) {
        delete m_pImpl.Get();
        m_pImpl = std::move(other.m_pImpl);
    }
    return *this;
}

CEventHandler::~CEventHandler() {
    delete m_pImpl.Get();
}

void CEventHandler::notifyOne(int event) {
    {
        std::lock_guard<std::recursive_mutex> lock(m_pImpl->m_Mutex);
        auto& pending = m_pImpl->m_Pending;
        auto it = pending.begin();
        while (it != pending.end() && it->first != event)
            ++it;
        if (it != pending.end())
            ++it->second;
        else
            pending.emplace_back(event, 1);
    }
    m_pImpl->m_Condition.notify_one();
}

CEventHandlerNS::wait_forNS::TResult
CEventHandler::wait_for(const std::initializer_list<int>& events, uint64_t timeout) {
    CEventHandlerNS::wait_forNS::TResult result;
    auto& pending = m_pImpl->m_Pending;
    auto take = [&]() {
        for (int event : events) {
            for (auto it = pending.begin(); it != pending.end(); ++it) {
                if (it->first != event)
                    continue;
                if (it->second >= 2)
                    --it->second;
                else
                    pending.erase(it);
                result = {true, event};
                return true;
            }
        }
        return false;
    };
    // Beyond a century the clock's arithmetic would overflow; such a wait is for ever anyway.
    constexpr int64_t MAX_TIMEOUT = int64_t(100) * 365 * 24 * 3600 * 1000;
    auto ms = static_cast<int64_t>(timeout);
    std::unique_lock<std::recursive_mutex> lock(m_pImpl->m_Mutex);
    auto deadline = std::chrono::steady_clock::now() +
                    std::chrono::milliseconds(ms > 0 ? std::min(ms, MAX_TIMEOUT) : 0);
    m_pImpl->m_Condition.wait_until(lock, deadline, take);
    return result;
}

} // namespace TLX::Threading
