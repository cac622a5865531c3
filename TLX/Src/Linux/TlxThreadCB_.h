// The operating-system part of the thread control blocks: thread-local slots over pthread keys, and
// CThreadCB_, which holds a thread's interrupt machinery and waits on its behalf.
//
// Interrupts: bit 1 is the thread interrupt (the block's own interrupt object, set by Cancel), bit
// 2 the wait interrupt (a shared CWaitInterrupt the thread installed). A bit in m_IntrMask enables
// the interrupt and links the thread into its object's list; setting an object marks the bit
// pending in every listening thread and rings its doorbell. An enabled pending interrupt ends every
// wait and sleep of the thread by raising "Thread interrupt" (0x2001003A) or "Wait interrupt"
// (0x2001003B), and stays pending until ClearInterrupt.
//
// The classes sit in TLX::Internals::Linux; TLX::Internals::Windows names the same namespace.
#pragma once

#include "Linux/TlxWait_.h"
#include "TlxDelegates.h"
#include "TlxSync.h"

#include <pthread.h>

namespace TLX::Threading {

// One thread-local slot. The index is the pthread key plus one, so that 0 means not allocated.
class CTls {
public:
    CTls();
    CTls(const CTls&) = delete;
    CTls& operator=(const CTls& other) {
        m_uIndex = other.m_uIndex;
        return *this;
    }
    ~CTls();

    // Allocates the slot if it is not yet; raises 0x20010030 when the system has none left.
    unsigned Init();

protected:
    // A slot whose destructor runs, with the thread's value, when a thread that holds a value ends.
    explicit CTls(void (*destructor)(void*));

    void* GetValue() const {
        return m_uIndex ? pthread_getspecific(static_cast<pthread_key_t>(m_uIndex - 1)) : nullptr;
    }
    unsigned SetValue(void* value) {
        pthread_setspecific(static_cast<pthread_key_t>(m_uIndex - 1), value);
        return 1;
    }

    unsigned m_uIndex = 0;
};

template <class T>
class TTls : public CTls {
public:
    TTls() = default;
    explicit TTls(void (*destructor)(void*)) : CTls(destructor) {}

    operator T() const { return static_cast<T>(GetValue()); }
    TTls& operator=(T value) {
        SetValue(value);
        return *this;
    }
};

} // namespace TLX::Threading

namespace TLX::Internals::Linux {

class CThreadCB_ : public CWaitCB {
public:
    CThreadCB_();
    ~CThreadCB_() override;

    unsigned GetThreadID() const { return m_ThreadID; }
    unsigned GetIntrMask() const { return __atomic_load_n(&m_IntrMask, __ATOMIC_RELAXED); }

    // Waiting for the block itself waits for the end of its thread (CWaitCB::Wait).
    using CWaitCB::Wait;
    // The waits of this thread; the block must be the calling thread's. One handle: 1, 130 or 65.
    // A list: the 1-based position of the handle taken (1 when waiting for all), or 130. Both raise
    // an enabled pending interrupt, and 0x20010017 when the handle is missing or the wait fails.
    unsigned Wait(CWaitObject* handle, unsigned timeout);
    unsigned Wait(Internals::CWaitList& list, unsigned timeout, bool waitAll);
    // Sleeps ms milliseconds unless an enabled interrupt ends it (raised); 0 yields. Returns 1.
    unsigned Sleep(unsigned ms);

    // Sets the thread's own interrupt: its current or next wait raises "Thread interrupt" while
    // bit 1 of its mask is set. A thread is cancelled once; later calls change nothing.
    unsigned Cancel();
    // 1 when no enabled interrupt is pending; otherwise reduces the mask to the raised kind and
    // raises it (0 with the error as the last error log when the caller wants failure results).
    unsigned CheckInterrupt();
    // Enables the bits and removes them from the pending set.
    unsigned ClearInterrupt(unsigned bits);
    // Marks bit 2 pending when intr is the installed wait interrupt, else bit 1, and wakes the
    // thread's wait.
    unsigned PostWaitInterrupt(const CWaitCB* intr);
    // Returns the previous mask.
    unsigned SetIntrMask(unsigned mask);
    // Installs the wait interrupt (null: none) and returns the previous one; no references change.
    CWaitInterruptCB* SetUserIntr(CWaitInterruptCB* intr);

    // Ends the thread's life as the wait engine sees it: the mutexes it owns become abandoned and
    // its handle, if it has one, is signalled. Called when the thread ends; may be called again.
    void OnThreadEnd();

    unsigned m_ThreadID;

protected:
    friend class CWaitEngine;
    friend class CWaitInterruptCB;

    unsigned PendingEnabled() const;
    unsigned SetIntrMaskLocked(unsigned mask);
    void MarkPending(unsigned bits);
    // Raises the interrupt of b (pending and enabled bits) in the caller's throw state.
    [[noreturn]] static void RaiseInterrupt(Threading::CThrowState& ts, unsigned b);
    // The alertable wait loop: an enabled interrupt raises, other wake-ups wait on for what is left
    // of the time-out since the start.
    WAIT_RESULT WaitAlertable(Threading::CThrowState& ts, const WAIT_TARGET* targets, size_t count,
                              bool waitAll, unsigned timeout);

    // Interrupt mask and pending interrupts: 1 = thread interrupt, 2 = wait interrupt. Changed only
    // under the engine lock; the thread reads them without it.
    unsigned m_IntrMask = 0;
    unsigned m_IntrPending = 0;
    CWaitInterruptCB m_ThreadIntr;
    CWaitBlock m_ThreadIntrBlock;
    CWaitInterruptCB* m_pWaitIntr = nullptr;
    CWaitBlock m_WaitIntrBlock;

public:
    // The thread body of a thread started by the library; empty otherwise.
    Delegates_and_Calls::CDelegate m_Delegate;

protected:
    // The engine's part, guarded by the engine lock: the doorbell (-1 until the first wait that
    // sleeps) and the mutexes the thread owns.
    int m_Doorbell = -1;
    Misc::TDoubleLinkHead<CWaitObject> m_OwnedMutexes;
};

} // namespace TLX::Internals::Linux
