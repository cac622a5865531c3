// A thread of a hardware plugin: its worker, or a long operation it runs in the background.
//
// The thread is one of the standard library, and stopping it joins it: a join waits until the
// thread is gone, its thread-exit handlers included, which must not run once the core has unloaded
// the plugin's library (the base library's thread objects release their body after the wait for
// them has returned). The body's waits on the base library's objects can be interrupted: after
// Interrupt each of them raises, so a body that waits ends at its next wait.
//
// A body that does not end even when interrupted (a host that never returns from the wake-up, a
// database that never answers) can be given up on: Abandon keeps the library that started the
// thread, the plugin's own, mapped for the rest of the process, so that the core's unload of it
// after releaseIf does not take the body's code away. The plugin then leaves the thread and the
// objects the body uses in memory.
//
// Start, Running, Join and Abandon are called by one thread at a time (the plugin's data lock, or
// its DEINITIALIZE); the body runs on the thread.
#pragma once

#include "TlxSync.h"

#include <functional>
#include <thread>

namespace PI {

class CPluginThread {
public:
    CPluginThread() = default;
    CPluginThread(const CPluginThread&) = delete;
    CPluginThread& operator=(const CPluginThread&) = delete;
    // Joins a thread that was not stopped: a plugin stops its threads before it goes.
    ~CPluginThread();

    // Runs body on a new thread, with the thread's interrupt installed; a raised wait ends the body
    // quietly. A thread that has ended is joined first. false when a thread still runs or none
    // could be started.
    // The caller's code, which the body belongs to, is remembered for Abandon.
    [[gnu::noinline]] bool Start(std::function<void()> body);
    // The same, for a frame of the shared library that starts the thread for a plugin: startedFrom
    // is an address in the plugin's code.
    bool Start(std::function<void()> body, const void* startedFrom);
    // Whether the last thread started still runs its body (the zero-time wait on a thread).
    bool Running() const;
    // Waits until the body has returned, at most timeout milliseconds; true when it has (or when
    // no thread was started).
    bool WaitEnded(unsigned timeout);
    // Every wait of the body on the base library's objects raises from now on.
    void Interrupt();
    // Waits for the thread's end, whatever that takes.
    void Join();
    // Lets the body end by itself within timeout milliseconds, interrupts its waits when it has
    // not, and joins it. The caller has asked the body to end before.
    void Stop(unsigned timeout);
    // Gives up on a body that still runs: the library whose code called Start stays mapped for
    // the rest of the process. The thread is not joined here; this object must not be destroyed
    // while the body runs (its destructor joins).
    void Abandon();

private:
    std::thread m_Thread;
    // An address in the code that called Start: the library it lies in holds the body.
    const void* m_StartedFrom = nullptr;
    TLX::Threading::CWaitInterrupt m_Interrupt;
    mutable TLX::Threading::CEvent m_Ended;
};

} // namespace PI
