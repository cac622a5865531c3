// Threads: a CThread is a counted reference to the control block of a thread the library started,
// and waiting for it is waiting for the end of that thread (an interruptible wait of the caller).
//
//     TLX::Threading::CThread worker;
//     worker.Create(TLX::Delegates_and_Calls::TDelegate<CCall>(&poller, &CPoller::Run));
//     ...
//     worker.Cancel();                // its next or current interruptible wait raises
//     worker.Wait(TLX::WAIT_FOREVER); // 1 once the thread has ended
//
// The body runs with both interrupts enabled. When it raises under the throw-state protocol, its
// error log goes into the delegate (CDelegate::GetError) and, under the base library's trace flag
// 0x40000000, into the trace; the thread ends either way. A thread holds its own reference to its
// block while it runs, so a CThread may go before its thread does.
#pragma once

#include "TlxDelegates.h"
#include "TlxSync.h"
#include "TlxThreadCB.h"

namespace TLX::Threading {

class CThread : public TWaitable<Internals::CThreadCB> {
public:
    CThread() = default;
    CThread(const CThread&) = default;
    CThread(CThread&&) noexcept = default;
    CThread& operator=(const CThread&) = default;
    CThread& operator=(CThread&&) noexcept = default;
    ~CThread() override;

    // Gives the calling thread a control block that stays until the thread ends (for threads of
    // other libraries), and this object a new block without a thread. Raises TLX_ERR_THREAD_RUNNING
    // while the object's previous thread runs.
    unsigned initialize();
    // Starts a thread running body. Raises TLX_ERR_THREAD_RUNNING while the object's previous
    // thread runs, TLX_ERR_THREAD_START when the thread cannot be started.
    unsigned Create(Delegates_and_Calls::CDelegate body, bool suspended = false);
    // 1 once the thread has ended, 130 on time-out; raises TLX_ERR_SYNC_NOT_INITIALIZED without a
    // block, TLX_ERR_OS_ERROR for a block without a thread, and the caller's enabled interrupts.
    unsigned Wait(unsigned timeout);
    // Sets the thread's own interrupt; raises TLX_ERR_SYNC_NOT_INITIALIZED without a block.
    unsigned Cancel();
    // See CThreadCB_::Suspend and Resume; both raise TLX_ERR_NO_THREAD without a block.
    unsigned Suspend();
    unsigned Resume();
    // The system's id of the thread; 0 without a block.
    unsigned GetThreadID() const;

private:
    // Drops the block of an ended thread; raises TLX_ERR_THREAD_RUNNING while it runs.
    void ReleaseEnded(CThrowState& ts);
};

} // namespace TLX::Threading
