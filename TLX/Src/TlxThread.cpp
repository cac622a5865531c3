// Threads: starting a thread on a new control block, waiting for its end, cancelling its waits, and
// the permanent block of a thread of another library. The operating-system part is in
// Linux/TlxThread_Linux.cpp.
#include "TlxThread.h"

#include "Linux/TlxSync_Linux.h"
#include "TlxModule.h"
#include "TlxThreadCBInternal.h"

namespace TLX::Threading {

// A thread is a counted reference to its control block.
template class TWaitable<Internals::CThreadCB>;

CThread::~CThread() = default;

void CThread::ReleaseEnded(CThrowState& ts) {
    if (!m_pCB)
        return;
    if (Wait(0) == 130)
        TLX_RAISE(ts, TLX_ERR_THREAD_RUNNING, "Thread-ID=0x%x", m_pCB->GetThreadID());
    ReleaseCB(m_pCB);
    m_pCB = nullptr;
}

unsigned CThread::Create(Delegates_and_Calls::CDelegate body, bool suspended) {
    CThrowState ts;
    ReleaseEnded(ts);
    // The object keeps the new block also when its thread cannot be started.
    m_pCB = new Internals::CThreadCB;
    return m_pCB->Create(body, suspended);
}

unsigned CThread::initialize() {
    CThrowState ts;
    ReleaseEnded(ts);
    m_pCB = new Internals::CThreadCB;
    Internals::CThreadCB::Attach();
    return 1;
}

unsigned CThread::Wait(unsigned timeout) {
    CThrowState ts;
    if (!m_pCB)
        TLX_RAISE(ts, TLX_ERR_SYNC_NOT_INITIALIZED, "");
    return m_pCB->CWaitCB::Wait(timeout);
}

unsigned CThread::Cancel() {
    CThrowState ts;
    if (!m_pCB)
        TLX_RAISE(ts, TLX_ERR_SYNC_NOT_INITIALIZED, "");
    return m_pCB->Cancel();
}

unsigned CThread::Suspend() {
    CThrowState ts;
    try {
        if (!m_pCB)
            TLX_RAISE(ts, TLX_ERR_NO_THREAD, "");
        return m_pCB->Suspend();
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CThread::Resume() {
    CThrowState ts;
    try {
        if (!m_pCB)
            TLX_RAISE(ts, TLX_ERR_NO_THREAD, "");
        return m_pCB->Resume();
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CThread::GetThreadID() const {
    return m_pCB ? m_pCB->GetThreadID() : 0;
}

} // namespace TLX::Threading
