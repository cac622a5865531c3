// The intake: connections of the service port that wait for their peer (for the first bytes, the
// rest of a TLS hand-shake or the next request head) wait here, on one thread and one epoll
// descriptor, and hold no pool thread. A silent or slow client costs a descriptor and an entry,
// not a thread, so that the pool's threads stay free for clients that have sent something.
//
// Each waiting descriptor has a deadline. When it becomes readable, or its peer closes, or its
// deadline passes, or the intake closes, its callback runs once on the intake's thread and the
// descriptor is no longer watched. A callback must not wait: it hands its connection to the pool
// or ends it.
//
// The thread sleeps towards the earliest deadline; a new wait rings it out of that sleep only when
// its own deadline comes earlier. A keep-alive connection waits here after every answer, with a
// deadline later than those of the connections waiting already: it costs the thread no wake-up.
#pragma once

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <thread>

namespace DP {

class CIntake {
public:
    using Clock = std::chrono::steady_clock;
    // What ended a wait.
    enum class WOKEN { Ready, PeerClosed, Deadline, Closed };
    using Callback = std::function<void(WOKEN)>;

    CIntake();
    CIntake(const CIntake&) = delete;
    CIntake& operator=(const CIntake&) = delete;
    // Stop.
    ~CIntake();

    // Watches descriptor until it is readable or its deadline passes. False when the intake is
    // closed or cannot watch the descriptor: nothing waits then, and the caller ends the
    // connection itself.
    bool Wait(int descriptor, Clock::time_point deadline, Callback woken);
    // Ends every wait with WOKEN::Closed and takes no more; the service stops.
    void Close();
    // Closes the intake and returns once its thread has ended: no callback runs any more.
    void Stop();
    // Descriptors waiting now.
    size_t Count() const;
    // For the tests: the time the thread sleeps towards (the latest time point while it waits
    // for no deadline), and how often a wait or a stop has rung it.
    Clock::time_point WakeAt() const;
    size_t Rings() const;

private:
    struct ENTRY {
        Clock::time_point Deadline;
        Callback Woken;
    };

    void Run();
    // Rings the thread out of its wait, so that it sees a new deadline or the close.
    void Ring();

    int m_hEpoll = -1;
    int m_hBell = -1;
    mutable std::mutex m_Lock;
    std::map<int, ENTRY> m_Waiting;
    bool m_bClosed = false;
    bool m_bEnd = false;
    // When the thread's sleep ends by itself: the earliest deadline as it last looked.
    Clock::time_point m_WakeAt = Clock::time_point::max();
    size_t m_uRings = 0;
    std::thread m_Thread;
};

} // namespace DP
