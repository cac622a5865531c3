// Thread-local slots over pthread keys, and the operating-system part of a thread control block:
// its interrupt bookkeeping and its waits over the wait engine.
//
// The slot of the thread control blocks has a key destructor: when a thread that still has a block
// ends (a thread the library did not start, or one whose block outlives its body), the destructor
// marks the end for the wait engine, so that the mutexes the thread owns become abandoned, and
// drops the reference the thread held on its block.
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"

#include "TlxModule.h"

#include <cerrno>
#include <sched.h>
#include <unistd.h>

namespace TLX::Threading {

namespace {

unsigned CreateKey(void (*destructor)(void*)) {
    pthread_key_t key;
    return pthread_key_create(&key, destructor) == 0 ? static_cast<unsigned>(key) + 1 : 0;
}

} // namespace

CTls::CTls() : m_uIndex(CreateKey(nullptr)) {}

CTls::CTls(void (*destructor)(void*)) : m_uIndex(CreateKey(destructor)) {}

CTls::~CTls() {
    if (m_uIndex)
        pthread_key_delete(static_cast<pthread_key_t>(m_uIndex - 1));
}

unsigned CTls::Init() {
    if (m_uIndex)
        return 1;
    CThrowState ts;
    try {
        m_uIndex = CreateKey(nullptr);
        if (!m_uIndex)
            TLX_RAISE_NATIVE(ts, TLX_ERR_THREAD_LOCAL_STORAGE, Functions::GetOsError(), "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace TLX::Threading

namespace TLX::Internals {

namespace {

void ThreadEnds(void* value) {
    auto* block = static_cast<CThreadCB*>(value);
    // pthread has emptied the slot; code that runs from here on still finds the block.
    CThreadCBSlot::m_TlsSlot = block;
    block->OnThreadEnd();
    if (block->m_bThreadRef) {
        block->m_bThreadRef = false;
        if (block->Decr())
            delete block;
    }
    CThreadCBSlot::m_TlsSlot = nullptr;
}

} // namespace

Threading::TTls<CThreadCB*> CThreadCBSlot::m_TlsSlot(&ThreadEnds);

namespace {

// exit() runs no key destructor for the thread that calls it, so the block of that thread would
// be left behind when the slot goes. Objects of one file end in the reverse order of their making:
// this one ends just before the slot and hands the block back as the end of the thread would.
struct CExitingThread {
    CExitingThread() = default;
    CExitingThread(const CExitingThread&) = delete;
    CExitingThread& operator=(const CExitingThread&) = delete;
    ~CExitingThread() {
        if (CThreadCB* block = CThreadCBSlot::m_TlsSlot)
            ThreadEnds(block);
    }
} exitingThread;

} // namespace

namespace Linux {

using Threading::CThrowState;

CThreadCB_::CThreadCB_() : m_ThreadID(static_cast<unsigned>(gettid())) {
    m_ThreadIntrBlock.m_pIntr = &m_ThreadIntr;
    m_ThreadIntrBlock.m_pThread = this;
    m_WaitIntrBlock.m_pThread = this;
}

CThreadCB_::~CThreadCB_() {
    {
        CWaitEngine::CLock lock;
        SetIntrMaskLocked(0);
    }
    CWaitEngine::ForgetThread(this);
}

unsigned CThreadCB_::PendingEnabled() const {
    return __atomic_load_n(&m_IntrPending, __ATOMIC_RELAXED) &
           __atomic_load_n(&m_IntrMask, __ATOMIC_RELAXED);
}

void CThreadCB_::MarkPending(unsigned bits) {
    __atomic_store_n(&m_IntrPending, m_IntrPending | bits, __ATOMIC_RELAXED);
}

void CThreadCB_::RaiseInterrupt(CThrowState& ts, unsigned b) {
    if (b & 1)
        TLX_RAISE(ts, TLX_ERR_THREAD_INTERRUPT, "");
    TLX_RAISE(ts, TLX_ERR_WAIT_INTERRUPT, "");
}

unsigned CThreadCB_::SetIntrMaskLocked(unsigned mask) {
    unsigned previous = m_IntrMask;
    unsigned changed = previous ^ mask;
    if (changed & 1) {
        if (!(mask & 1))
            m_ThreadIntrBlock.Detach();
        else if (!m_ThreadIntrBlock.IsLinked())
            m_ThreadIntr.Add(&m_ThreadIntrBlock);
    }
    if (changed & 2) {
        if (!(mask & 2)) {
            m_WaitIntrBlock.Detach();
        } else if (m_pWaitIntr && !m_WaitIntrBlock.IsLinked()) {
            m_WaitIntrBlock.m_pIntr = m_pWaitIntr;
            m_pWaitIntr->Add(&m_WaitIntrBlock);
        }
    }
    __atomic_store_n(&m_IntrMask, mask, __ATOMIC_RELAXED);
    return previous;
}

unsigned CThreadCB_::SetIntrMask(unsigned mask) {
    // Only the block's own thread changes its mask: it reads it without the lock, and a mask that
    // stays as it is changes nothing another thread could see. A guard nested in one of the same
    // interrupt then costs the process-wide lock nothing.
    const unsigned previous = GetIntrMask();
    if (mask == previous)
        return previous;
    CWaitEngine::CLock lock;
    return SetIntrMaskLocked(mask);
}

CWaitInterruptCB* CThreadCB_::SetUserIntr(CWaitInterruptCB* intr) {
    CWaitEngine::CLock lock;
    CWaitInterruptCB* previous = m_pWaitIntr;
    if (intr == previous)
        return previous;
    m_WaitIntrBlock.Detach();
    unsigned pending = m_IntrPending & ~2u;
    if (intr) {
        if (m_IntrMask & 2) {
            m_WaitIntrBlock.m_pIntr = intr;
            intr->Add(&m_WaitIntrBlock);
        }
        // An interrupt that was set before it was installed interrupts at once.
        if (intr->m_Set)
            pending |= 2;
    }
    __atomic_store_n(&m_IntrPending, pending, __ATOMIC_RELAXED);
    m_pWaitIntr = intr;
    return previous;
}

unsigned CThreadCB_::Cancel() {
    return m_ThreadIntr.Set();
}

unsigned CThreadCB_::CheckInterrupt() {
    CThrowState ts;
    try {
        unsigned a = PendingEnabled();
        if (!a)
            return 1;
        {
            CWaitEngine::CLock lock;
            SetIntrMaskLocked(m_IntrMask & (a & 1 ? 1 : 2));
        }
        RaiseInterrupt(ts, a);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CThreadCB_::ClearInterrupt(unsigned bits) {
    CWaitEngine::CLock lock;
    SetIntrMaskLocked(m_IntrMask | bits);
    __atomic_store_n(&m_IntrPending, m_IntrPending & ~bits, __ATOMIC_RELAXED);
    return 1;
}

unsigned CThreadCB_::PostWaitInterrupt(const CWaitCB* intr) {
    CWaitEngine::CLock lock;
    MarkPending(intr && intr == m_pWaitIntr ? 2 : 1);
    CWaitEngine::Ring(this);
    return 1;
}

void CThreadCB_::OnThreadEnd() {
    CWaitEngine::ThreadEnds(this);
}

WAIT_RESULT CThreadCB_::WaitAlertable(CThrowState& ts, const WAIT_TARGET* targets, size_t count,
                                      bool waitAll, unsigned timeout) {
    bool infinite = timeout == WAIT_FOREVER;
    uint64_t total = uint64_t(timeout) * 1000000u;
    uint64_t start = infinite ? 0 : Functions::GetTickTime();
    uint64_t remaining = infinite ? CWaitEngine::INFINITE_NS : total;
    for (;;) {
        WAIT_RESULT result = CWaitEngine::Wait(this, targets, count, waitAll, remaining);
        if (result.eKind == WAIT_RESULT::FAILED) {
            Exceptions::NATIVE_ERROR native = Functions::GetOsError();
            TLX_RAISE_NATIVE(ts, TLX_ERR_OS_ERROR, native, "");
        }
        if (result.eKind != WAIT_RESULT::ALERTED)
            return result;
        if (unsigned b = PendingEnabled())
            RaiseInterrupt(ts, b);
        // A wake-up without an enabled interrupt: wait on for what is left of the whole time-out.
        if (infinite)
            continue;
        uint64_t elapsed = Functions::GetTickTime() - start;
        if (elapsed >= total)
            return {WAIT_RESULT::TIMEOUT, 0};
        remaining = total - elapsed;
    }
}

unsigned CThreadCB_::Wait(CWaitObject* handle, unsigned timeout) {
    CThrowState ts;
    if (unsigned b = PendingEnabled())
        RaiseInterrupt(ts, b);
    if (!handle) {
        Exceptions::NATIVE_ERROR native{2, EBADF};
        TLX_RAISE_NATIVE(ts, TLX_ERR_OS_ERROR, native, "");
    }
    WAIT_TARGET target{handle, -1, 0};
    WAIT_RESULT result = WaitAlertable(ts, &target, 1, false, timeout);
    switch (result.eKind) {
    case WAIT_RESULT::SIGNALED:
        return 1;
    case WAIT_RESULT::ABANDONED:
        return 65;
    default:
        return 130;
    }
}

unsigned CThreadCB_::Wait(Internals::CWaitList& list, unsigned timeout, bool waitAll) {
    CThrowState ts;
    uint64_t count = list.m_uCount;
    if (count >= CWaitList::MAX_COUNT)
        TLX_RAISE(ts, TLX_ERR_MAX_COUNT, "");
    if (unsigned b = PendingEnabled())
        RaiseInterrupt(ts, b);
    WAIT_TARGET targets[CWaitList::MAX_COUNT];
    bool hasDescriptors = false;
    for (uint64_t i = 0; i < count; ++i) {
        const Threading::CWaitHandle& handle = list[i];
        WAIT_TARGET& target = targets[i];
        target = {handle.m_pCB->GetHandle(), -1, 0};
        if (!target.pObject) {
            target.iDescriptor = handle.m_pCB->GetWaitDescriptor(&target.sEvents);
            if (target.iDescriptor < 0)
                TLX_RAISE(ts, TLX_ERR_INVALID_HANDLE, "");
            hasDescriptors = true;
        }
        if (handle.m_uMask)
            handle.m_pCB->SetMask(handle.m_uMask);
    }
    // Descriptors cannot be taken together with objects in one step.
    if (waitAll && hasDescriptors)
        TLX_RAISE(ts, TLX_ERR_NOT_SUPPORTED, "");
    WAIT_RESULT result = WaitAlertable(ts, targets, count, waitAll, timeout);
    if (result.eKind == WAIT_RESULT::TIMEOUT)
        return 130;
    if (list.m_uMaskCount) {
        for (uint64_t i = 0; i < count; ++i) {
            const Threading::CWaitHandle& handle = list[i];
            if (handle.m_uMask && (waitAll || i == result.uIndex))
                handle.m_pCB->SignaledAfterWait(handle.m_uMask);
        }
    }
    return result.uIndex + 1;
}

unsigned CThreadCB_::Sleep(unsigned ms) {
    if (ms == 0) {
        sched_yield();
        return 1;
    }
    CThrowState ts;
    // The ring of a pending interrupt may have been taken by an earlier wait that ended otherwise.
    if (PendingEnabled())
        CheckInterrupt();
    uint64_t total = uint64_t(ms) * 1000000u;
    uint64_t start = Functions::GetTickTime();
    uint64_t remaining = total;
    for (;;) {
        WAIT_RESULT result = CWaitEngine::Wait(this, nullptr, 0, false, remaining);
        if (result.eKind == WAIT_RESULT::FAILED) {
            Exceptions::NATIVE_ERROR native = Functions::GetOsError();
            TLX_RAISE_NATIVE(ts, TLX_ERR_OS_ERROR, native, "");
        }
        if (result.eKind == WAIT_RESULT::TIMEOUT)
            return 1;
        CheckInterrupt();
        uint64_t elapsed = Functions::GetTickTime() - start;
        if (elapsed >= total)
            return 1;
        remaining = total - elapsed;
    }
}

// ---- CWaitInterruptCB -----------------------------------------------------------------------

unsigned CWaitInterruptCB::Set() {
    CWaitEngine::CLock lock;
    if (m_Set)
        return 1;
    m_Set = 1;
    for (CWaitBlock* block = Start(); block != End(); block = block->Next()) {
        CThreadCB_* thread = block->m_pThread;
        thread->MarkPending(block == &thread->m_WaitIntrBlock ? 2 : 1);
        CWaitEngine::Ring(thread);
    }
    return 1;
}

unsigned CWaitInterruptCB::Reset() {
    CWaitEngine::CLock lock;
    m_Set = 0;
    return 1;
}

} // namespace Linux

} // namespace TLX::Internals
