// The thread control block: creation on demand, reference counting, the interrupt mask with its
// restoring guards, the callback guard, the per-thread random generator, and the wait lists.
#include "TlxThreadCBInternal.h"

#include "TlxModule.h"

#include <cstdlib>

namespace TLX::Internals {

// The name borrows the literal: copying it would go through the string class, whose throw state
// asks for the thread's block while any thread has disabled throwing, and a thread's first block
// is not its block yet while it is being made.
CThreadCB::CThreadCB() : m_ThreadName(Strings::CStringRef("undefined", 9)) {}

CThreadCB::~CThreadCB() {
    while (CStringStreamBuffer* buffer = m_pFreeStreams) {
        m_pFreeStreams = buffer->m_pNextFree;
        delete buffer;
    }
    if (Linux::CWaitInterruptCB* installed = CThreadCB_::SetUserIntr(nullptr)) {
        if (installed->Decr())
            delete installed;
    }
    while (Exceptions::ERRLOG_DATA* pending = m_pPendingLog) {
        m_pPendingLog = pending->pLink;
        free(pending);
    }
    if (m_ThrowMode != 0)
        CThrowStateData::m_DisableCnt.Decr();
    // Whoever drops the last reference, the block's own thread must not keep pointing at it.
    if (static_cast<CThreadCB*>(m_TlsSlot) == this)
        m_TlsSlot = nullptr;
}

CThreadCB* CThreadCB::GetCurrent() {
    CThreadCB* current = m_TlsSlot;
    if (current) {
        current->Incr();
        return current;
    }
    current = new CThreadCB;
    m_TlsSlot = current;
    return current;
}

CThreadCB* CThreadCB::Attach() {
    CThreadCB* current = m_TlsSlot;
    if (!current) {
        current = new CThreadCB;
        m_TlsSlot = current;
    } else if (!current->m_bThreadRef) {
        current->Incr();
    }
    current->m_bThreadRef = true;
    return current;
}

void CThreadCB::Release() {
    if (!Decr())
        return;
    // An exception in flight travels in the block, and the catch site that will take it may hold no
    // reference yet: the throw state of the raising function must not take the exception with it.
    // The block stays with its thread instead.
    if (m_pPendingLog && static_cast<CThreadCB*>(m_TlsSlot) == this) {
        Incr();
        m_bThreadRef = true;
        return;
    }
    delete this;
}

int CThreadCB::LCG_Rand() {
    // The minimal standard generator, with Schrage's method to stay within 32 bits.
    int s = m_LCGState;
    int hi = s / 127773;
    int lo = s % 127773;
    int t = 16807 * lo - 2836 * hi;
    if (t <= 0)
        t += 0x7FFFFFFF;
    m_LCGState = t;
    return t;
}

unsigned CThreadCB::SetIntrMask(Threading::CSyncGuard* guard, unsigned mask) {
    unsigned previous = CThreadCB_::SetIntrMask(mask);
    if (guard && previous <= 3) {
        Delegates_and_Calls::TFastDelegateR<unsigned> fn;
        switch (previous) {
        case 0:
            fn.Bind<&CThreadCB::RestoreIntrMask0>(this);
            break;
        case 1:
            fn.Bind<&CThreadCB::RestoreIntrMask1>(this);
            break;
        case 2:
            fn.Bind<&CThreadCB::RestoreIntrMask2>(this);
            break;
        default:
            fn.Bind<&CThreadCB::RestoreIntrMask3>(this);
            break;
        }
        guard->SetRestoreFn(fn);
    }
    return previous;
}

unsigned CThreadCB::RestoreIntrMask0() {
    CThreadCB_::SetIntrMask(0);
    return 1;
}

unsigned CThreadCB::RestoreIntrMask1() {
    CThreadCB_::SetIntrMask(1);
    return 1;
}

unsigned CThreadCB::RestoreIntrMask2() {
    CThreadCB_::SetIntrMask(2);
    return 1;
}

unsigned CThreadCB::RestoreIntrMask3() {
    CThreadCB_::SetIntrMask(3);
    return 1;
}

Threading::CWaitInterrupt CThreadCB::SetUserIntr(const Threading::CWaitInterrupt* interrupt) {
    Linux::CWaitInterruptCB* cb = interrupt ? interrupt->m_pCB : nullptr;
    if (cb == m_pWaitIntr)
        return Threading::CWaitInterrupt(cb);
    if (cb)
        cb->Incr();
    Linux::CWaitInterruptCB* previous = CThreadCB_::SetUserIntr(cb);
    // The returned object takes over the reference the block held.
    Threading::CWaitInterrupt result(previous);
    if (previous)
        previous->Decr();
    return result;
}

} // namespace TLX::Internals

namespace TLX::Threading {

CCurrentThread::CCurrentThread() : m_pCB(Internals::CThreadCBSlot::m_TlsSlot) {
    if (!m_pCB)
        m_pCB = Internals::CThreadCB::Attach();
}

unsigned CCurrentThread::GetThreadID() const {
    return m_pCB->m_ThreadID;
}

const Strings::CStringRef& CCurrentThread::GetThreadName() const {
    return m_pCB->m_ThreadName;
}

unsigned CCurrentThread::GetLngId() const {
    return m_pCB->m_LngId;
}

void CCurrentThread::SetLngId(unsigned id) {
    m_pCB->m_LngId = id;
}

Exceptions::CErrorLog& CCurrentThread::GetErrorLog() const {
    return m_pCB->m_ErrorLog;
}

int CCurrentThread::LCG_Rand() const {
    return m_pCB->LCG_Rand();
}

unsigned CCurrentThread::GetInterruptMask() const {
    return m_pCB->GetIntrMask();
}

unsigned CCurrentThread::SetInterruptMask(unsigned mask) const {
    return m_pCB->SetIntrMask(mask);
}

unsigned CCurrentThread::EnableInterrupt(CSyncGuard* guard, unsigned bits) const {
    return m_pCB->SetIntrMask(guard, bits);
}

unsigned CCurrentThread::CheckInterrupt() const {
    return m_pCB->CheckInterrupt();
}

unsigned CCurrentThread::ClearInterrupt(unsigned bits) const {
    return m_pCB->ClearInterrupt(bits);
}

CWaitInterrupt CCurrentThread::SetWaitInterrupt(const CWaitInterrupt* interrupt) const {
    return m_pCB->SetUserIntr(interrupt);
}

unsigned CCurrentThread::Sleep(unsigned ms) const {
    return m_pCB->Sleep(ms);
}

Output_Streams::CFormatStream CCurrentThread::SetThreadName(const char* fmt) {
    m_pCB->m_ThreadName = Misc::CNull();
    return m_pCB->m_ThreadName.Format(fmt);
}

CCallBackGuard::CCallBackGuard() {
    m_pCB = Internals::CThreadCBSlot::m_TlsSlot;
    if (m_pCB) {
        m_pCB->Incr();
        return;
    }
    m_pCB = Internals::CThreadCB::GetCurrent();
    m_pCB->SetIntrMask(3);
    m_pCB->m_LCGState = static_cast<int>(Functions::GetTickTime() + m_pCB->m_ThreadID);
}

CCallBackGuard::~CCallBackGuard() {
    m_pCB->Release();
}

// ---- CWaiter --------------------------------------------------------------------------------

CWaiter& CWaiter::operator<<(const CWaitHandle& handle) {
    CThrowState ts;
    try {
        if (m_uError)
            TLX_RAISE(ts, TLX_ERR_OBJECT_IN_ERROR_STATE, "");
        if (!handle.m_pCB)
            TLX_RAISE(ts, TLX_ERR_SYNC_NOT_INITIALIZED, "current count=%d",
                      static_cast<unsigned>(m_List.m_uCount));
        if (m_List.m_uCount >= Internals::CWaitList::MAX_COUNT)
            TLX_RAISE(ts, TLX_ERR_MAX_COUNT, "");
        m_List.Append(handle);
        return *this;
    } catch (unsigned) {
        // Raised again when the caller wants exceptions; otherwise the waiter refuses from now on.
        TLX_CONTINUE(ts).tryThrow(0);
        m_uError = 1;
        return *this;
    }
}

unsigned CWaiter::Wait(unsigned timeout, bool waitAll) {
    return Internals::CThreadCB::Attach()->Wait(m_List, timeout, waitAll);
}

CWaiter& CWaiter::Clear() {
    m_uError = 0;
    m_List.Clear();
    return *this;
}

// ---- CWaitInterval --------------------------------------------------------------------------

CWaitInterval::CWaitInterval(unsigned ms) : m_uLength(ms), m_uStart(Functions::GetTickTime(1000)) {}

CWaitInterval::operator unsigned() const {
    uint64_t elapsed = Functions::GetTickTime(1000) - m_uStart;
    return elapsed < m_uLength ? static_cast<unsigned>(m_uLength - elapsed) : 0;
}

void CWaitInterval::Restart(unsigned ms) {
    m_uLength = ms;
    Restart();
}

void CWaitInterval::Restart() {
    m_uStart = Functions::GetTickTime(1000);
}

} // namespace TLX::Threading

namespace TLX::Internals {

// ---- CWaitList ------------------------------------------------------------------------------

CWaitList::~CWaitList() {
    Clear();
    if (m_pHandles != m_Inline)
        delete[] m_pHandles;
}

void CWaitList::Clear() {
    for (uint64_t i = 0; i < m_uCount; ++i)
        m_pHandles[i].Detach();
    m_uCount = 0;
    m_uMaskCount = 0;
}

void CWaitList::Append(const Threading::CWaitHandle& handle) {
    if (m_uCount == INLINE_COUNT && m_pHandles == m_Inline) {
        auto* heap = new Threading::CWaitHandle[MAX_COUNT];
        // The references move with the handles.
        for (uint64_t i = 0; i < INLINE_COUNT; ++i) {
            heap[i].m_pCB = m_Inline[i].m_pCB;
            heap[i].m_uMask = m_Inline[i].m_uMask;
            m_Inline[i].m_pCB = nullptr;
        }
        m_pHandles = heap;
    }
    if (handle.m_uMask)
        ++m_uMaskCount;
    m_pHandles[m_uCount++] = handle;
}

} // namespace TLX::Internals
