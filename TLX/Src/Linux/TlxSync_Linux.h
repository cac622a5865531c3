// The control blocks of the waitable objects: the blocks of events, mutexes, semaphores and wait
// interrupts, which derive from the wait control block of TlxSync.h. A block's handle is an object
// of the wait engine (TlxWait_Linux.h), the stand-in for an operating-system event, mutex or
// semaphore.
//
// Private to the library: the public TlxSync.h only declares these classes. The classes sit in
// TLX::Internals::Linux; TLX::Internals::Windows names the same namespace.
#pragma once

#include "TlxDoubleLink.h"
#include "TlxSync.h"

namespace TLX::Internals::Linux {

// Links one thread into the list of an interrupt object while the thread listens to it.
class CWaitBlock : public Misc::TDoubleLinkedObject<CWaitBlock> {
public:
    CWaitInterruptCB* m_pIntr = nullptr;
    CThreadCB_* m_pThread = nullptr;
};

// The shared flag behind a CWaitInterrupt and behind each thread's own (thread) interrupt. Its list
// holds the wait blocks of the threads that listen to it; its handle stays null.
class CWaitInterruptCB : public CWaitCB, public Misc::TDoubleLinkHead<CWaitBlock> {
public:
    CWaitInterruptCB() = default;

    // Sets the flag and interrupts every thread that listens (once: a set flag stays set).
    unsigned Set();
    unsigned Reset();

private:
    friend class CThreadCB_;
    int m_Set = 0;
};

class CEventCB : public CWaitCB {
public:
    // Raise TLX_ERR_SYNC_ALREADY_INITIALIZED when the block has a handle and TLX_ERR_SYNC_CREATE
    // when the event cannot be made.
    unsigned Init(bool initialState, bool manualReset);
    unsigned Init(CWaitObject* handle);
    unsigned Set();
    unsigned Reset();
};

class CMutexCB : public CWaitCB {
public:
    unsigned Init(bool initialOwner);
    unsigned Release();
};

class CSemaphoreCB : public CWaitCB {
public:
    unsigned Init(unsigned initialCount, unsigned maximumCount);
    unsigned Release();
};

} // namespace TLX::Internals::Linux

namespace TLX::Threading {

// The members of TWaitable that need the block complete; the library instantiates them once for
// each kind of block (TlxSync_Linux.cpp, TlxThread.cpp).
template <class CB>
void TWaitable<CB>::AddRefCB(CB* cb) {
    if (cb)
        cb->Incr();
}

template <class CB>
void TWaitable<CB>::ReleaseCB(CB* cb) {
    if (cb && cb->Decr())
        delete cb;
}

template <class CB>
TWaitable<CB>::operator CWaitHandle() const {
    return CWaitHandle(m_pCB, 0);
}

} // namespace TLX::Threading
