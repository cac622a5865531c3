// Synchronisation objects: the atomic counter behind every reference count, the scope guard through
// which every lock is released, the waitable objects (events, mutexes, semaphores, wait interrupts)
// that are counted references to shared control blocks, and the locks and events held by value.
//
// Waits on any of them go through the calling thread's control block (TlxThreadCB.h), so they can
// be interrupted and time out on the monotonic clock. Results: 1 signalled or taken, 130 time-out
// (for TryEnter: not taken), 65 a mutex whose owner thread ended without releasing it; time-outs
// are milliseconds, TLX::WAIT_FOREVER waits for ever. Guards bind a release by storing a two-word
// delegate, so taking a lock allocates nothing.
//
// The operating system stays behind this header: the control blocks of the waitable objects are
// declared in Linux/TlxSync_Linux.h, which only the library's own sources include.
#pragma once

#include "TlxDoubleLink.h"
#include "TlxFastDelegate.h"

#include <cstdint>
#include <initializer_list>

namespace TLX {
// The time-out of a wait without end, in every wait of the library and the libraries above it.
inline constexpr unsigned WAIT_FOREVER = 0xFFFFFFFF;
} // namespace TLX

namespace TLX::Internals {
class CSyncObject;
class CThreadCB;
class CWaitList;
} // namespace TLX::Internals

// The control blocks behind the waitable objects (Linux/TlxSync_Linux.h). TLX::Internals::Windows
// names the same namespace, because the modules refer to these classes by that name.
namespace TLX::Internals::Linux {
class CWaitObject;
class CThreadCB_;
class CWaitInterruptCB;
class CEventCB;
class CMutexCB;
class CSemaphoreCB;
} // namespace TLX::Internals::Linux

namespace TLX::Internals {
namespace Windows = Linux;
}

namespace TLX::Threading {

// Signed 32-bit counter whose increments and decrements are atomic; stores are plain.
class CSyncCounter {
public:
    constexpr CSyncCounter(int value = -1) : m_Value(value) {}

    // Both return 1 when the new value is 0, else 0.
    int Incr() { return __atomic_add_fetch(&m_Value, 1, __ATOMIC_SEQ_CST) == 0 ? 1 : 0; }
    int Decr() { return __atomic_sub_fetch(&m_Value, 1, __ATOMIC_SEQ_CST) == 0 ? 1 : 0; }
    // An acquiring read: an owner that frees what the counter guards once it reads 0 must see
    // everything the last holder did before its decrement.
    int Count() const { return __atomic_load_n(&m_Value, __ATOMIC_ACQUIRE); }
    int Set(int value) {
        __atomic_store_n(&m_Value, value, __ATOMIC_RELAXED);
        return value;
    }

private:
    int m_Value;
};

// Holds one release at a time and runs it when it ends; binding replaces without calling.
class CSyncGuard {
public:
    CSyncGuard() { m_RestoreFn.Bind(&Nop); }
    CSyncGuard(const CSyncGuard&) = default;
    CSyncGuard& operator=(const CSyncGuard&) = default;
    ~CSyncGuard() { m_RestoreFn(); }

    unsigned Restore() {
        auto fn = m_RestoreFn;
        m_RestoreFn.Bind(&Nop);
        return fn();
    }
    void DoNotRestore() { m_RestoreFn.Bind(&Nop); }

protected:
    friend class TLX::Internals::CSyncObject;
    friend class TLX::Internals::CThreadCB;
    void SetRestoreFn(const Delegates_and_Calls::TFastDelegateR<unsigned>& fn) { m_RestoreFn = fn; }
    static unsigned Nop() { return 1; }

private:
    Delegates_and_Calls::TFastDelegateR<unsigned> m_RestoreFn;
};

} // namespace TLX::Threading

namespace TLX::Internals {

class CSyncObject {
protected:
    static void SetRestoreFn(Threading::CSyncGuard* guard,
                             const Delegates_and_Calls::TFastDelegateR<unsigned>& fn) {
        if (guard)
            guard->SetRestoreFn(fn);
    }
    static void ClearRestoreFn(Threading::CSyncGuard* guard) {
        if (guard)
            guard->DoNotRestore();
    }
};

} // namespace TLX::Internals

namespace TLX::Internals::Linux {

// A reference-counted control block (count 1 at creation) with an optional handle, which the
// destructor closes. Waiting for the block waits for its handle. The base of every waitable object
// and of the sockets and thread control blocks.
class CWaitCB : public Threading::CSyncCounter {
public:
    CWaitCB() : CSyncCounter(1) {}
    explicit CWaitCB(CWaitObject* handle) : CSyncCounter(1), m_hHandle(handle) {}
    CWaitCB(const CWaitCB&) = delete;
    CWaitCB& operator=(const CWaitCB&) = delete;
    virtual ~CWaitCB();

    // The calling thread's wait for this block's handle: 1, 130, 65, or an interrupt raised.
    virtual unsigned Wait(unsigned timeout);

    // The descriptor through which a block without handle (a socket) takes part in a list wait, and
    // the poll events it waits for; -1 when it has none. Such a block counts as signalled while
    // poll reports the descriptor ready.
    virtual int GetWaitDescriptor(short* events) const;

    CWaitObject* GetHandle() const { return m_hHandle; }

protected:
    friend class CThreadCB_;

    // Hooks called around a list wait for a handle whose mask is not 0; they may raise.
    virtual unsigned SetMask(unsigned mask);
    virtual unsigned SignaledAfterWait(unsigned mask);

    CWaitObject* m_hHandle = nullptr;
};

} // namespace TLX::Internals::Linux

namespace TLX::Threading {

class CWaiter;

// One entry of a wait list: a control block and a mask. A plain value: constructing or copying it
// takes no reference; a wait list that stores it does. A mask that is not 0 asks for the block's
// SetMask and SignaledAfterWait hooks around a list wait (sockets use 1).
class CWaitHandle {
public:
    CWaitHandle(Internals::Linux::CWaitCB* cb, unsigned mask) : m_pCB(cb), m_uMask(mask) {}
    CWaitHandle(const CWaitHandle&) = default;

protected:
    friend class Internals::CWaitList;
    friend class Internals::Linux::CThreadCB_;
    friend class CWaiter;

    CWaitHandle() = default;
    // Takes a reference to the other's block, then drops the one it held.
    CWaitHandle& operator=(const CWaitHandle& other);
    // Drops the reference and empties the handle.
    void Detach();

    Internals::Linux::CWaitCB* m_pCB = nullptr;
    unsigned m_uMask = 0;
};

// A counted reference to a control block; copies share the block, the last one deletes it. The
// blocks are complete only inside the library, which instantiates the members that touch them for
// each kind of block.
template <class CB>
class TWaitable : public Internals::CSyncObject {
public:
    TWaitable() = default;
    TWaitable(const TWaitable& other) : m_pCB(other.m_pCB) { AddRefCB(m_pCB); }
    TWaitable(TWaitable&& other) noexcept : m_pCB(other.m_pCB) { other.m_pCB = nullptr; }
    TWaitable& operator=(const TWaitable& other) {
        if (other.m_pCB != m_pCB) {
            CB* previous = m_pCB;
            m_pCB = other.m_pCB;
            AddRefCB(m_pCB);
            ReleaseCB(previous);
        }
        return *this;
    }
    TWaitable& operator=(TWaitable&& other) noexcept {
        if (&other != this) {
            ReleaseCB(m_pCB);
            m_pCB = other.m_pCB;
            other.m_pCB = nullptr;
        }
        return *this;
    }
    virtual ~TWaitable() { ReleaseCB(m_pCB); }

    // The handle through which the object joins a CWaiter.
    operator CWaitHandle() const;

protected:
    // One more reference to cb (none when null); dropping the last one deletes the block.
    static void AddRefCB(CB* cb);
    static void ReleaseCB(CB* cb);

    CB* m_pCB = nullptr;
};

// An event: manual reset (stays signalled until Reset) or automatic (one wait takes the signal).
class CEvent : public TWaitable<Internals::Linux::CEventCB> {
public:
    // Both do nothing and return 1 when the object already has a control block.
    unsigned Init(bool initialState, bool manualReset);
    // Shares the given event object (a duplicate of the handle).
    unsigned Init(Internals::Linux::CWaitObject* handle);
    unsigned Set();
    unsigned Reset();
    unsigned Wait(unsigned timeout);
};

// A mutex its owner may take again; it is released once per successful wait. When its owner thread
// ends without releasing it, the next wait that takes it returns 65.
class CMutex : public TWaitable<Internals::Linux::CMutexCB> {
public:
    unsigned Init(bool initialOwner);
    unsigned Wait(CSyncGuard* guard, unsigned timeout);
    unsigned Wait(CSyncGuard& guard, unsigned timeout) { return Wait(&guard, timeout); }
    unsigned Wait(unsigned timeout) { return Wait(nullptr, timeout); }
    // Returns 1 also when the caller does not own the mutex.
    unsigned Release();
};

class CSemaphore : public TWaitable<Internals::Linux::CSemaphoreCB> {
public:
    unsigned Init(unsigned initialCount, unsigned maximumCount);
    unsigned Wait(CSyncGuard* guard, unsigned timeout);
    unsigned Wait(CSyncGuard& guard, unsigned timeout) { return Wait(&guard, timeout); }
    unsigned Wait(unsigned timeout) { return Wait(nullptr, timeout); }
    unsigned Release();
};

// A flag that, once set, interrupts the waits of every thread that has it installed as its wait
// interrupt (CCurrentThread::SetWaitInterrupt). It cannot be waited for.
class CWaitInterrupt : public TWaitable<Internals::Linux::CWaitInterruptCB> {
public:
    CWaitInterrupt() = default;
    // Raises TLX_ERR_SYNC_ALREADY_INITIALIZED when the object already has a control block.
    unsigned Init();
    unsigned Set();
    // Clears the flag; threads already interrupted stay interrupted.
    unsigned Reset();

protected:
    friend class Internals::CThreadCB;
    friend class CInterruptGuard;
    // Takes a new reference to cb (none when null).
    explicit CWaitInterrupt(Internals::Linux::CWaitInterruptCB* cb);
};

namespace Native_OS {

// A lock its owner may take again. It needs no set-up: the first Enter creates it.
class CCriticalSection : public Internals::CSyncObject {
public:
    CCriticalSection() = default;
    CCriticalSection(const CCriticalSection&) = delete;
    CCriticalSection& operator=(const CCriticalSection&) = delete;
    virtual ~CCriticalSection();

    unsigned Init(unsigned spinCount = 0);
    unsigned SetSpinCount(unsigned spinCount, unsigned* previous = nullptr);
    unsigned Enter(CSyncGuard* guard = nullptr);
    unsigned Enter(CSyncGuard& guard) { return Enter(&guard); }
    unsigned TryEnter(CSyncGuard* guard = nullptr);
    unsigned TryEnter(CSyncGuard& guard) { return TryEnter(&guard); }
    unsigned Leave();

private:
    // Room for the system's recursive mutex, which Init builds in place (its size is checked
    // there).
    static constexpr unsigned NATIVE_MUTEX_SIZE = 40;

    int m_NotInitialised = 1;
    unsigned m_SpinCount = 0;
    alignas(8) unsigned char m_Mutex[NATIVE_MUTEX_SIZE];
};

// A mutex held by value: its owner may take it again and releases it once per successful wait.
// Waits time out and can be interrupted like every wait of the library.
//
// Read/write mode (InitForReadWrite, before Init): the first reader takes the lock for all readers
// and the last one gives it back, which may be another thread; the lock is then a binary semaphore
// that any thread may release, and a writer may not take it twice.
class CFastMutex : public Internals::CSyncObject {
public:
    CFastMutex() = default;
    CFastMutex(const CFastMutex&) = delete;
    CFastMutex& operator=(const CFastMutex&) = delete;
    virtual ~CFastMutex();

    unsigned Init();
    unsigned Wait(CSyncGuard* guard, unsigned timeout);
    unsigned Wait(CSyncGuard& guard, unsigned timeout) { return Wait(&guard, timeout); }
    unsigned Wait(unsigned timeout) { return Wait(nullptr, timeout); }
    // Returns 1 also when the caller does not own the mutex.
    unsigned Release();

    unsigned InitForReadWrite();
    unsigned WaitForRead(CSyncGuard* guard, unsigned timeout);
    unsigned WaitForRead(CSyncGuard& guard, unsigned timeout) {
        return WaitForRead(&guard, timeout);
    }
    unsigned WaitForRead(unsigned timeout) { return WaitForRead(nullptr, timeout); }
    unsigned ReadRelease();

private:
    int m_NotInitialised = 1;
    int m_ReaderCnt = 0;
    CFastMutex* m_pReaderMutex = nullptr;
    Internals::Linux::CWaitObject* m_hMutex = nullptr;
};

// An event held by value (the thread pool's wake-up events).
class CFastEvent {
public:
    CFastEvent() = default;
    CFastEvent(const CFastEvent&) = delete;
    CFastEvent& operator=(const CFastEvent&) = delete;
    ~CFastEvent();

    // manualReset != 0: stays signalled until Reset. The event starts not signalled.
    unsigned Init(unsigned manualReset);
    unsigned Set();
    unsigned Reset();
    unsigned Wait(unsigned timeout);

private:
    int m_NotInitialised = 1;
    Internals::Linux::CWaitObject* m_hEvent = nullptr;
};

} // namespace Native_OS

// Installs a wait interrupt on the current thread for the guard's lifetime and puts back the
// previous one and the previous mask when it ends. A guard that never installed one changes
// nothing when it ends.
class CInterruptGuard {
public:
    CInterruptGuard();
    CInterruptGuard(const CInterruptGuard&) = default;
    CInterruptGuard& operator=(const CInterruptGuard&) = default;
    ~CInterruptGuard();

    // Installs interrupt and enables the wait interrupt; returns the thread's interrupt check (1,
    // or "Wait interrupt" / "Thread interrupt" raised when one is already pending). Call it once.
    unsigned SetWaitInterrupt(CWaitInterrupt& interrupt);

private:
    Internals::CThreadCB* m_pThreadCB;
    CWaitInterrupt m_PrevInterrupt;
    unsigned m_SavedMask = 0xFFFFFFFF;
};

// A pointer that moves (the source becomes null) and copies without ownership.
template <class T>
class TMovablePtr {
public:
    TMovablePtr() = default;
    explicit TMovablePtr(T* p) : m_p(p) {}
    TMovablePtr(const TMovablePtr&) = default;
    TMovablePtr& operator=(const TMovablePtr&) = default;
    TMovablePtr(TMovablePtr&& other) noexcept : m_p(other.m_p) { other.m_p = nullptr; }
    TMovablePtr& operator=(TMovablePtr&& other) noexcept {
        m_p = other.m_p;
        if (&other != this)
            other.m_p = nullptr;
        return *this;
    }

    T* operator->() const { return m_p; }
    T& operator*() const { return *m_p; }
    T* Get() const { return m_p; }

private:
    T* m_p = nullptr;
};

namespace CEventHandlerNS::wait_forNS {

// The outcome of CEventHandler::wait_for: whether a notification arrived and its event number
// (0x7FFFFFFF when none did).
struct TResult {
    TResult() = default;
    TResult(bool signaled, int event) : m_Signaled(signaled), m_Event(event) {}

    bool m_Signaled = false;
    int m_Event = 0x7FFFFFFF;
};

} // namespace CEventHandlerNS::wait_forNS

// Counts notifications per event number and lets a thread wait for any of a set of numbers.
class CEventHandler {
public:
    class CEventHandlerImpl;

    CEventHandler();
    CEventHandler(const CEventHandler&) = delete;
    CEventHandler& operator=(const CEventHandler&) = delete;
    CEventHandler(CEventHandler&& other) noexcept = default;
    CEventHandler& operator=(CEventHandler&& other) noexcept;
    virtual ~CEventHandler();

    // Records one notification of event and wakes one waiting thread.
    void notifyOne(int event);
    // Waits at most timeout ms for a notification of any of events (earlier numbers first) and
    // consumes it.
    CEventHandlerNS::wait_forNS::TResult wait_for(const std::initializer_list<int>& events,
                                                  uint64_t timeout);

private:
    TMovablePtr<CEventHandlerImpl> m_pImpl;
};

} // namespace TLX::Threading
