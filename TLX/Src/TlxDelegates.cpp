// Delegates: sharing and releasing call objects, running a call in its own throw-state frame (a
// failure stays in the call object as its error log), and waiting for a waitable call's end.
#include "TlxDelegates.h"

#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

namespace TLX::Delegates_and_Calls {

CDelegate::CCbBase::~CCbBase() = default;

CDelegate::CDelegate(const CDelegate& other) : m_pCB(other.m_pCB) {
    if (m_pCB)
        m_pCB->Incr();
}

CDelegate& CDelegate::operator=(const CDelegate& other) {
    if (other.m_pCB != m_pCB) {
        if (other.m_pCB)
            other.m_pCB->Incr();
        Attach(other.m_pCB);
    }
    return *this;
}

CDelegate::~CDelegate() {
    Release();
}

void CDelegate::Release() {
    CCbBase* cb = m_pCB;
    m_pCB = nullptr;
    if (cb && cb->Decr())
        delete cb;
}

void CDelegate::Attach(CCbBase* cb) {
    Release();
    m_pCB = cb;
}

unsigned CDelegate::operator()() {
    Threading::CThrowState ts;
    CCbBase* cb = m_pCB;
    if (!cb)
        return 1;
    try {
        cb->Execute();
        return 1;
    } catch (unsigned) {
        TLX_CONTINUE(ts) >> cb->m_ErrorLog;
        TLX_TRACE(0x40000000, "Delegate-Job ist mit einem Exception abgeraucht!!!\n\n%S",
                  cb->m_ErrorLog);
        // A waiter of the call wakes up although the call did not finish.
        cb->SignalCallEnd();
        return 0;
    }
}

unsigned CDelegate::GetError() const {
    return m_pCB ? m_pCB->m_ErrorLog.GetError() : 0;
}

unsigned CDelegate::GetError(Exceptions::CErrorLog& log) {
    unsigned code = GetError();
    if (code)
        m_pCB->m_ErrorLog >> log;
    else
        log.Clear();
    return code;
}

CCall::~CCall() = default;

unsigned CCall::Init(CCbHead* cb) {
    Attach(cb);
    return 1;
}

void CWaitableCall::CCbHead::SignalCallEnd() {
    m_Event.Set();
}

CWaitableCall::~CWaitableCall() = default;

unsigned CWaitableCall::Init(CCbHead* cb) {
    Attach(cb);
    return cb->m_Event.Init(false, true);
}

unsigned CWaitableCall::Wait(unsigned ms) {
    Threading::CThrowState ts;
    try {
        Threading::CWaiter waiter;
        waiter << *this;
        return waiter.Wait(ms, false);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CWaitableCall::operator Threading::CWaitHandle() const {
    return static_cast<CCbHead*>(m_pCB)->m_Event;
}

} // namespace TLX::Delegates_and_Calls
