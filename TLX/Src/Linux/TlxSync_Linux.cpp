// The synchronisation objects over the wait engine (events, mutexes, semaphores and their control
// blocks, the fast mutex and fast event held by value) and the critical section over a recursive
// pthread mutex. A spin count has no meaning for the critical section; it is only remembered, so
// that SetSpinCount can report the previous one.
#include "TlxSync.h"

#include "Linux/TlxSync_Linux.h"
#include "Linux/TlxWait_Linux.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxThreadCBInternal.h"
#include "TlxTrace.h"

#include <atomic>
#include <cstdint>
#include <new>
#include <pthread.h>
#include <thread>

namespace TLX::Internals::Linux {

using Threading::CThrowState;

namespace {

CThreadCB_* CallingThread() {
    return static_cast<CThreadCB*>(CThreadCBSlot::m_TlsSlot);
}

[[noreturn]] void RaiseOsError(CThrowState& ts, unsigned code) {
    Exceptions::NATIVE_ERROR native = Functions::GetOsError();
    TLX_RAISE_NATIVE(ts, code, native, "");
}

} // namespace

// ---- CWaitCB --------------------------------------------------------------------------------

CWaitCB::~CWaitCB() {
    if (m_hHandle)
        CWaitEngine::Close(m_hHandle);
}

unsigned CWaitCB::Wait(unsigned timeout) {
    return CThreadCB::Attach()->Wait(m_hHandle, timeout);
}

int CWaitCB::GetWaitDescriptor(short*) const {
    return -1;
}

unsigned CWaitCB::SetMask(unsigned) {
    return 1;
}

unsigned CWaitCB::SignaledAfterWait(unsigned) {
    return 1;
}

// ---- CEventCB, CMutexCB, CSemaphoreCB -------------------------------------------------------

unsigned CEventCB::Init(bool initialState, bool manualReset) {
    CThrowState ts;
    if (m_hHandle)
        TLX_RAISE(ts, TLX_ERR_SYNC_ALREADY_INITIALIZED, "");
    m_hHandle = CWaitEngine::CreateEvent(manualReset, initialState);
    if (!m_hHandle)
        RaiseOsError(ts, TLX_ERR_SYNC_CREATE);
    return 1;
}

unsigned CEventCB::Init(CWaitObject* handle) {
    CThrowState ts;
    if (m_hHandle)
        TLX_RAISE(ts, TLX_ERR_SYNC_ALREADY_INITIALIZED, "");
    if (!handle) {
        Exceptions::NATIVE_ERROR native{2, EBADF};
        TLX_RAISE_NATIVE(ts, TLX_ERR_SYNC_CREATE, native, "");
    }
    m_hHandle = CWaitEngine::Duplicate(handle);
    return 1;
}

unsigned CEventCB::Set() {
    CThrowState ts;
    if (!m_hHandle)
        TLX_RAISE(ts, TLX_ERR_SYNC_NOT_INITIALIZED, "");
    if (!CWaitEngine::SetEvent(m_hHandle))
        RaiseOsError(ts, TLX_ERR_SYNC_GENERAL);
    return 1;
}

unsigned CEventCB::Reset() {
    CThrowState ts;
    if (!m_hHandle)
        TLX_RAISE(ts, TLX_ERR_SYNC_NOT_INITIALIZED, "");
    if (!CWaitEngine::ResetEvent(m_hHandle))
        RaiseOsError(ts, TLX_ERR_SYNC_GENERAL);
    return 1;
}

unsigned CMutexCB::Init(bool initialOwner) {
    CThrowState ts;
    if (m_hHandle)
        TLX_RAISE(ts, TLX_ERR_SYNC_ALREADY_INITIALIZED, "");
    m_hHandle = CWaitEngine::CreateMutex(initialOwner ? CThreadCB::Attach() : nullptr);
    if (!m_hHandle)
        RaiseOsError(ts, TLX_ERR_SYNC_CREATE);
    return 1;
}

unsigned CMutexCB::Release() {
    CThrowState ts;
    if (!m_hHandle)
        TLX_RAISE(ts, TLX_ERR_SYNC_NOT_INITIALIZED, "");
    CWaitEngine::ReleaseMutex(m_hHandle, CallingThread());
    return 1;
}

unsigned CSemaphoreCB::Init(unsigned initialCount, unsigned maximumCount) {
    CThrowState ts;
    if (m_hHandle)
        TLX_RAISE(ts, TLX_ERR_SYNC_ALREADY_INITIALIZED, "");
    m_hHandle = CWaitEngine::CreateSemaphore(initialCount, maximumCount);
    if (!m_hHandle)
        RaiseOsError(ts, TLX_ERR_SYNC_CREATE);
    return 1;
}

unsigned CSemaphoreCB::Release() {
    CThrowState ts;
    if (!m_hHandle)
        TLX_RAISE(ts, TLX_ERR_SYNC_NOT_INITIALIZED, "");
    if (!CWaitEngine::ReleaseSemaphore(m_hHandle, 1))
        RaiseOsError(ts, TLX_ERR_SYNC_GENERAL);
    return 1;
}

} // namespace TLX::Internals::Linux

namespace TLX::Threading {

using Internals::Linux::CWaitEngine;

namespace {

[[noreturn]] void RaiseNotInitialised(CThrowState& ts) {
    TLX_RAISE(ts, TLX_ERR_SYNC_NOT_INITIALIZED, "");
}

} // namespace

// The counted references to the blocks of this file.
template class TWaitable<Internals::Linux::CEventCB>;
template class TWaitable<Internals::Linux::CMutexCB>;
template class TWaitable<Internals::Linux::CSemaphoreCB>;
template class TWaitable<Internals::Linux::CWaitInterruptCB>;

// ---- CEvent, CMutex, CSemaphore, CWaitInterrupt ---------------------------------------------

unsigned CEvent::Init(bool initialState, bool manualReset) {
    if (m_pCB)
        return 1;
    m_pCB = new Internals::Linux::CEventCB;
    return m_pCB->Init(initialState, manualReset);
}

unsigned CEvent::Init(Internals::Linux::CWaitObject* handle) {
    if (m_pCB)
        return 1;
    m_pCB = new Internals::Linux::CEventCB;
    return m_pCB->Init(handle);
}

unsigned CEvent::Set() {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    return m_pCB->Set();
}

unsigned CEvent::Reset() {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    return m_pCB->Reset();
}

unsigned CEvent::Wait(unsigned timeout) {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    return m_pCB->Wait(timeout);
}

unsigned CMutex::Init(bool initialOwner) {
    if (m_pCB)
        return 1;
    m_pCB = new Internals::Linux::CMutexCB;
    return m_pCB->Init(initialOwner);
}

unsigned CMutex::Wait(CSyncGuard* guard, unsigned timeout) {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    unsigned result = m_pCB->Wait(timeout);
    if (result == 130) {
        ClearRestoreFn(guard);
    } else {
        Delegates_and_Calls::TFastDelegateR<unsigned> release;
        release.Bind<&CMutex::Release>(this);
        SetRestoreFn(guard, release);
    }
    return result;
}

unsigned CMutex::Release() {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    return m_pCB->Release();
}

unsigned CSemaphore::Init(unsigned initialCount, unsigned maximumCount) {
    if (m_pCB)
        return 1;
    m_pCB = new Internals::Linux::CSemaphoreCB;
    return m_pCB->Init(initialCount, maximumCount);
}

unsigned CSemaphore::Wait(CSyncGuard* guard, unsigned timeout) {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    unsigned result = m_pCB->Wait(timeout);
    if (result == 1) {
        Delegates_and_Calls::TFastDelegateR<unsigned> release;
        release.Bind<&CSemaphore::Release>(this);
        SetRestoreFn(guard, release);
    } else {
        ClearRestoreFn(guard);
    }
    return result;
}

unsigned CSemaphore::Release() {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    return m_pCB->Release();
}

CWaitInterrupt::CWaitInterrupt(Internals::Linux::CWaitInterruptCB* cb) {
    m_pCB = cb;
    if (cb)
        cb->Incr();
}

unsigned CWaitInterrupt::Init() {
    CThrowState ts;
    if (m_pCB)
        TLX_RAISE(ts, TLX_ERR_SYNC_ALREADY_INITIALIZED, "");
    m_pCB = new Internals::Linux::CWaitInterruptCB;
    return 1;
}

unsigned CWaitInterrupt::Set() {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    return m_pCB->Set();
}

unsigned CWaitInterrupt::Reset() {
    CThrowState ts;
    if (!m_pCB)
        RaiseNotInitialised(ts);
    return m_pCB->Reset();
}

} // namespace TLX::Threading

namespace TLX::Threading::Native_OS {

namespace {

// The thread pool's wake-ups are traced with the pool.
constexpr unsigned TRACE_FAST_EVENT = 0x20;

uintptr_t Address(const void* handle) {
    return reinterpret_cast<uintptr_t>(handle);
}

// The recursive mutex Init built in the critical section's room.
pthread_mutex_t* NativeMutex(unsigned char* room) {
    return std::launder(reinterpret_cast<pthread_mutex_t*>(room));
}

} // namespace

// ---- CCriticalSection -----------------------------------------------------------------------

CCriticalSection::~CCriticalSection() {
    if (!m_NotInitialised)
        pthread_mutex_destroy(NativeMutex(m_Mutex));
}

unsigned CCriticalSection::Init(unsigned spinCount) {
    static_assert(sizeof(pthread_mutex_t) == NATIVE_MUTEX_SIZE && alignof(pthread_mutex_t) <= 8);
    // The first Enter makes the mutex, and threads may enter a section nobody entered yet at the
    // same moment: one of them makes it, the others wait until it is made, so that no thread
    // locks a mutex another is making anew. 1: not made, MAKING, 0: made.
    constexpr int MAKING = 2;
    std::atomic_ref<int> state(m_NotInitialised);
    int seen = state.load(std::memory_order_acquire);
    while (seen != 0) {
        if (seen == MAKING) {
            std::this_thread::yield();
            seen = state.load(std::memory_order_acquire);
            continue;
        }
        if (!state.compare_exchange_weak(seen, MAKING, std::memory_order_acquire))
            continue;
        pthread_mutexattr_t attr;
        pthread_mutexattr_init(&attr);
        pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
        int error = pthread_mutex_init(new (m_Mutex) pthread_mutex_t, &attr);
        pthread_mutexattr_destroy(&attr);
        if (error) {
            state.store(1, std::memory_order_release);
            CThrowState ts;
            Exceptions::NATIVE_ERROR native{2, static_cast<unsigned>(error)};
            TLX_RAISE_NATIVE(ts, TLX_ERR_SYNC_INIT, native, "");
        }
        m_SpinCount = spinCount;
        state.store(0, std::memory_order_release);
        return 1;
    }
    return 1;
}

unsigned CCriticalSection::SetSpinCount(unsigned spinCount, unsigned* previous) {
    if (std::atomic_ref<int>(m_NotInitialised).load(std::memory_order_acquire) != 0) {
        if (previous)
            *previous = 0;
        return Init(spinCount);
    }
    if (previous)
        *previous = m_SpinCount;
    m_SpinCount = spinCount;
    return 1;
}

unsigned CCriticalSection::Enter(CSyncGuard* guard) {
    Init();
    pthread_mutex_lock(NativeMutex(m_Mutex));
    Delegates_and_Calls::TFastDelegateR<unsigned> leave;
    leave.Bind<&CCriticalSection::Leave>(this);
    SetRestoreFn(guard, leave);
    return 1;
}

unsigned CCriticalSection::TryEnter(CSyncGuard* guard) {
    Init();
    if (pthread_mutex_trylock(NativeMutex(m_Mutex)) != 0)
        return 130;
    Delegates_and_Calls::TFastDelegateR<unsigned> leave;
    leave.Bind<&CCriticalSection::Leave>(this);
    SetRestoreFn(guard, leave);
    return 1;
}

unsigned CCriticalSection::Leave() {
    // Read as Init reads and writes it: other threads may be in Init at the same time.
    if (std::atomic_ref<int>(m_NotInitialised).load(std::memory_order_acquire) == 0)
        pthread_mutex_unlock(NativeMutex(m_Mutex));
    return 1;
}

// ---- CFastMutex -----------------------------------------------------------------------------

CFastMutex::~CFastMutex() {
    if (m_hMutex)
        CWaitEngine::Close(m_hMutex);
    delete m_pReaderMutex;
}

unsigned CFastMutex::Init() {
    if (!m_NotInitialised)
        return 1;
    // In read/write mode the last reader, which may be another thread than the first, gives the
    // lock back: a binary semaphore allows that, a mutex would not.
    m_hMutex =
        m_pReaderMutex ? CWaitEngine::CreateSemaphore(1, 1) : CWaitEngine::CreateMutex(nullptr);
    if (!m_hMutex) {
        CThrowState ts;
        Exceptions::NATIVE_ERROR native = Functions::GetOsError();
        TLX_RAISE_NATIVE(ts, TLX_ERR_SYNC_INIT, native, "");
    }
    m_NotInitialised = 0;
    return 1;
}

unsigned CFastMutex::Wait(CSyncGuard* guard, unsigned timeout) {
    CThrowState ts;
    if (m_NotInitialised)
        RaiseNotInitialised(ts);
    unsigned result = Internals::CThreadCB::Attach()->Wait(m_hMutex, timeout);
    if (result == 130) {
        ClearRestoreFn(guard);
    } else {
        Delegates_and_Calls::TFastDelegateR<unsigned> release;
        release.Bind<&CFastMutex::Release>(this);
        SetRestoreFn(guard, release);
    }
    return result;
}

unsigned CFastMutex::Release() {
    CThrowState ts;
    if (m_NotInitialised)
        RaiseNotInitialised(ts);
    if (m_pReaderMutex)
        CWaitEngine::ReleaseSemaphore(m_hMutex, 1);
    else
        CWaitEngine::ReleaseMutex(m_hMutex, Internals::Linux::CallingThread());
    return 1;
}

unsigned CFastMutex::InitForReadWrite() {
    m_ReaderCnt = 0;
    if (!m_pReaderMutex) {
        // A plain mutex made by an earlier Init cannot serve read/write mode.
        if (m_hMutex) {
            CWaitEngine::Close(m_hMutex);
            m_hMutex = nullptr;
            m_NotInitialised = 1;
        }
        m_pReaderMutex = new CFastMutex;
    }
    unsigned result = m_pReaderMutex->Init();
    Init();
    return result;
}

unsigned CFastMutex::WaitForRead(CSyncGuard* guard, unsigned timeout) {
    if (!m_pReaderMutex)
        return Wait(guard, timeout);
    unsigned result = m_pReaderMutex->Wait(timeout);
    if (result != 1) {
        // 65: the reader count's mutex is ours now, though its last owner died.
        if (result == 65)
            m_pReaderMutex->Release();
        ClearRestoreFn(guard);
        return result;
    }
    CThrowState ts;
    try {
        if (++m_ReaderCnt == 1) {
            result = Wait(nullptr, timeout);
            if (result != 1) {
                --m_ReaderCnt;
                ClearRestoreFn(guard);
            }
        }
    } catch (unsigned) {
        --m_ReaderCnt;
        m_pReaderMutex->Release();
        return TLX_THROW_NEXT(ts);
    }
    if (result == 1) {
        Delegates_and_Calls::TFastDelegateR<unsigned> release;
        release.Bind<&CFastMutex::ReadRelease>(this);
        SetRestoreFn(guard, release);
    }
    m_pReaderMutex->Release();
    return result;
}

unsigned CFastMutex::ReadRelease() {
    if (!m_pReaderMutex)
        return Release();
    // Often called from a guard's destructor, where an interrupt must not be raised.
    CSyncGuard restoreMask;
    Internals::CThreadCB::Attach()->SetIntrMask(&restoreMask, 0);
    unsigned result = m_pReaderMutex->Wait(WAIT_FOREVER);
    if (result != 1 && result != 65)
        return result;
    if (--m_ReaderCnt == 0)
        result = Release();
    m_pReaderMutex->Release();
    return result;
}

// ---- CFastEvent -----------------------------------------------------------------------------

CFastEvent::~CFastEvent() {
    if (m_hEvent) {
        TLX_TRACE(TRACE_FAST_EVENT, "Before CloseHandle(x%x)", Address(m_hEvent));
        CWaitEngine::Close(m_hEvent);
    }
}

unsigned CFastEvent::Init(unsigned manualReset) {
    if (!m_NotInitialised)
        return 1;
    m_hEvent = CWaitEngine::CreateEvent(manualReset != 0, false);
    if (!m_hEvent) {
        CThrowState ts;
        Exceptions::NATIVE_ERROR native = Functions::GetOsError();
        TLX_RAISE_NATIVE(ts, TLX_ERR_SYNC_INIT, native, "");
    }
    TLX_TRACE(TRACE_FAST_EVENT, "After CreateEvent handle=(x%x)", Address(m_hEvent));
    m_NotInitialised = 0;
    return 1;
}

unsigned CFastEvent::Set() {
    CThrowState ts;
    if (m_NotInitialised)
        RaiseNotInitialised(ts);
    if (!CWaitEngine::SetEvent(m_hEvent)) {
        Exceptions::NATIVE_ERROR native = Functions::GetOsError();
        TLX_RAISE_NATIVE(ts, TLX_ERR_SYNC_GENERAL, native, "");
    }
    return 1;
}

unsigned CFastEvent::Reset() {
    CThrowState ts;
    if (m_NotInitialised)
        RaiseNotInitialised(ts);
    if (!CWaitEngine::ResetEvent(m_hEvent)) {
        Exceptions::NATIVE_ERROR native = Functions::GetOsError();
        TLX_RAISE_NATIVE(ts, TLX_ERR_SYNC_GENERAL, native, "");
    }
    return 1;
}

unsigned CFastEvent::Wait(unsigned timeout) {
    CThrowState ts;
    if (m_NotInitialised || !m_hEvent)
        RaiseNotInitialised(ts);
    TLX_TRACE(TRACE_FAST_EVENT, "Before Tcb->Wait(x%x, x%x)", Address(m_hEvent), timeout);
    unsigned result = Internals::CThreadCB::Attach()->Wait(m_hEvent, timeout);
    TLX_TRACE(TRACE_FAST_EVENT, "After Tcb->Wait(x%x, x%x)=%d", Address(m_hEvent), timeout, result);
    return result;
}

} // namespace TLX::Threading::Native_OS
