// The operating-system part of the thread control blocks: thread-local slots over pthread keys, and
// CThreadCB_, which holds a thread's interrupt machinery and waits on its behalf.
//
// Interrupts: bit 1 is the thread interrupt (the block's own interrupt object, set by Cancel), bit
// 2 the wait interrupt (a shared CWaitInterrupt the thread installed). A bit in m_IntrMask enables
// the interrupt and links the thread into its object's list; setting an object marks the bit
// pending in every listening thread and rings its doorbell. An enabled pending interrupt ends every
// wait and sleep of the thread by raising "Thread interrupt" (TLX_ERR_THREAD_INTERRUPT) or "Wait
// interrupt" (TLX_ERR_WAIT_INTERRUPT), and stays pending until ClearInterrupt.
//
// The classes sit in TLX::Internals::Linux; TLX::Internals::Windows names the same namespace.
#pragma once

#include "Linux/TlxSync_Linux.h"
#include "Linux/TlxWait_Linux.h"
#include "TlxDelegates.h"
#include "TlxSync.h"

#include <atomic>
#include <pthread.h>

namespace TLX::Threading {

class CThread;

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

    // Allocates the slot if it is not yet; raises TLX_ERR_THREAD_LOCAL_STORAGE when the system has
    // none left.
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
    // an enabled pending interrupt, and TLX_ERR_OS_ERROR when the handle is missing or the wait
    // fails.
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

    // Gives the calling thread's system thread name, which debuggers and ps show: the first 15
    // characters of name, the most the system keeps.
    static void SetDbgThreadName(const char* name);

    unsigned m_ThreadID;

protected:
    friend class CWaitEngine;
    friend class CWaitInterruptCB;
    friend class Threading::CThread;

    // Starts a thread that runs body. The block's handle is the end of the thread: signalled once
    // the thread has ended. A thread created suspended waits at its start gate until Resume.
    // Raises TLX_ERR_THREAD_START when the thread cannot be started (the block then has no handle).
    unsigned Create(Delegates_and_Calls::CDelegate body, bool suspended);
    // A thread cannot be suspended on this system: Suspend raises TLX_ERR_OS_ERROR for a running
    // thread. Resume starts a thread created suspended; a running thread is not suspended, so it
    // changes nothing there. Both raise TLX_ERR_THREAD_STOPPED for an ended thread.
    unsigned Resume();
    unsigned Suspend();
    // The start routine of a thread started by Create.
    static void* Run(void* block);
    // The body in debug-wait mode: an exception that leaves it is reported, and the thread waits
    // for a debugger to attach before the exception goes on.
    unsigned StartThreadAndCatchWin32Exception();
    int WaitForDebuggerToAttach();
    // False when the thread is to wait for a debugger.
    bool DisplayWin32ExceptionInTrace();
    // Raises TLX_ERR_THREAD_STOPPED when the thread has ended; TLX_ERR_OS_ERROR when the block has
    // no thread.
    void CheckRunning(Threading::CThrowState& ts);

    // Set by a started thread once it has written its id; the gate is closed (0) while a thread
    // created suspended waits for Resume.
    std::atomic<int> m_Started{0};
    std::atomic<int> m_StartGate{1};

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
    // The engine's part: the doorbell (-1 until the first wait that sleeps), made and closed under
    // the engine lock, and the mutexes the thread owns, under their own lock.
    int m_Doorbell = -1;
    Misc::TDoubleLinkHead<CWaitObject> m_OwnedMutexes;
    pthread_mutex_t m_OwnedLock = PTHREAD_MUTEX_INITIALIZER;
};

} // namespace TLX::Internals::Linux
