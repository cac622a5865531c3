// The control blocks of the waitable objects: the reference-counted wait control block from which
// every waitable object and every thread control block derives, and the blocks of events, mutexes,
// semaphores and wait interrupts. A block's handle is an object of the wait engine (TlxWait_.h),
// the stand-in for an operating-system event, mutex or semaphore.
//
// Included by TlxSync.h, after the counter and the guard it builds on; include TlxSync.h instead.
// The classes sit in TLX::Internals::Linux; TLX::Internals::Windows names the same namespace,
// because the modules refer to these classes by that name.
#pragma once

#include "TlxDoubleLink.h"

namespace TLX::Internals::Linux {

class CWaitObject;
class CThreadCB_;
class CWaitInterruptCB;

// A reference-counted control block (count 1 at creation) with an optional handle, which the
// destructor closes. Waiting for the block waits for its handle.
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

namespace TLX::Internals {
namespace Windows = Linux;
}
