// The intake: connections of the service port that wait for their peer (for the first bytes, the
// rest of a TLS hand-shake or the next request head) wait here, on a few threads and one epoll
// descriptor, and hold no pool thread. A silent or slow client costs a descriptor and an entry,
// not a thread, so that the pool's threads stay free for clients that have sent something.
//
// Each waiting descriptor has a deadline. When it becomes readable, or its peer closes, or its
// deadline passes, or the intake closes, its callback runs once on one of the intake's threads and
// the descriptor is no longer watched. A callback may serve its connection itself, for as long as
// that takes, or hand it to the pool, or end it.
//
// Every keep-alive request passes the intake. Handing each one to the pool costs the wake-up of
// another thread per request, and a busy port then runs more threads than there are processors: the
// intake's threads serve what their callbacks serve themselves, and each takes one event at a time,
// so that an event never waits behind another one its thread serves. One thread at a time sleeps on
// the epoll descriptor: a thread back from its callbacks while another one waits for events stands
// aside until it is called, since threads that share the descriptor wake each other and queue on
// its lock at every event. A callback about to wait for another party calls BeforeLongWait, which
// calls a thread that stands aside, or starts one, when none is left to take the events.
// Callbacks that take long without saying so cannot stop the intake: when no thread has taken an
// event for a whole watch period and none waits for one, the watch calls or starts another
// thread, up to a bound; while no callback runs, the watch sleeps. The earliest deadline is kept in
// a timer descriptor among the watched ones; a new wait sets the timer only when its own deadline
// comes earlier. A keep-alive connection waits here after every answer, with a deadline later than
// those of the connections waiting already: it costs no system call beyond its own watch.
//
// A wait may bring an idle action, which runs once when the wait has lasted the idle period
// (IDLE_AFTER) and the descriptor is still waiting: a connection gives back memory that it would
// only take again if its next request came at once. It runs under the lock, while the wait's
// entry is in the table, so never at the same time as the wait's callback, which is taken from
// the table under the same lock, nor as the code that started the wait, which has let go of its
// connection when it calls Wait. Its time is kept beside the deadlines in the same timer: a part
// with no waits sleeps, and each idle connection costs one wake-up more.
#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

namespace DP {

class CIntake {
public:
    using Clock = std::chrono::steady_clock;
    // What ended a wait; GivenWay: the wait was taken out (Take), and its connection makes room
    // for another one.
    enum class WOKEN { Ready, PeerClosed, Deadline, Closed, GivenWay };
    using Callback = std::function<void(WOKEN)>;
    // Short and without a call of the intake: it runs under the intake's lock.
    using IdleAction = std::function<void()>;
    // A kept-alive connection whose next request comes within this while keeps what its idle
    // action would give back; one a second at most is the cost of an idle connection.
    static constexpr std::chrono::milliseconds IDLE_AFTER{1000};

    // threads: how many threads take the events at first (0: one per processor); watch: the
    // period after which threads that all stay in callbacks get another one. shared: the count of
    // threads that several intakes share, first threads included, and that the watch adds to only
    // below the bound of 64; without it, the intake's own threads count.
    explicit CIntake(unsigned threads = 0,
                     std::chrono::milliseconds watch = std::chrono::milliseconds(100),
                     std::atomic<unsigned>* shared = nullptr);
    CIntake(const CIntake&) = delete;
    CIntake& operator=(const CIntake&) = delete;
    // Stop.
    ~CIntake();

    // Watches descriptor until it is readable or its deadline passes. False when the intake is
    // closed or cannot watch the descriptor: nothing waits then, and the caller ends the
    // connection itself.
    // idle, when given, runs once if the descriptor still waits after the idle period.
    bool Wait(int descriptor, Clock::time_point deadline, Callback woken, IdleAction idle = {});
    // Takes the wait of descriptor out of the intake, if it waits: its callback, which the caller
    // runs (with WOKEN::GivenWay) once it holds no lock that the callback takes; empty when the
    // descriptor does not wait (its callback has been taken by a thread of the intake already,
    // or its wait has not begun).
    Callback Take(int descriptor);
    // Ends every wait with WOKEN::Closed and takes no more; the service stops.
    void Close();
    // Closes the intake and returns once its threads have ended: no callback runs any more.
    void Stop();
    // Descriptors waiting now.
    size_t Count() const;
    // The threads that take the events, and those of them that stand aside now.
    size_t Threads() const;
    size_t StandingAside() const;
    // On a thread of an intake, in a callback: the caller is about to wait for another party (a
    // listener, a module). Until the callback returns, its thread does not count against the
    // bound (long waits have a bound of their own), so that long waits never take the threads
    // the port's other clients need. When no other thread of its intake waits for events, one
    // that stands aside is called or another started, within the bound. On a thread of the
    // dispatcher's pool the pool does the same (TLX::Threading::CThreadPool::BeforeLongWait);
    // elsewhere nothing happens.
    static void BeforeLongWait();
    // The bound of long waits of all intakes together (512 unless set).
    static void SetLongWaits(unsigned bound);
    // For the tests: the time the timer is set to (the latest time point while no deadline
    // waits), and how often a wait has set it earlier.
    Clock::time_point WakeAt() const;
    size_t Rings() const;
    // For the tests: a shorter idle period, so that a test waits for the idle actions that ran
    // (IdleRuns) instead of a time.
    void SetIdleAfter(Clock::duration idleAfter);
    size_t IdleRuns() const;
    // For the tests: the waits whose idle action is still to run.
    size_t IdlePending() const;
    // For the tests: the watch sleeps until a callback runs.
    bool WatchAsleep() const { return m_bWatchAsleep.load(); }
    // For the tests: how many waits have begun so far.
    uint64_t WaitsBegun() const { return m_uWaitsBegun.load(std::memory_order_relaxed); }

private:
    struct ENTRY {
        Clock::time_point Deadline;
        Callback Woken;
        // Empty once it ran; its time is in m_IdleTimes while it waits.
        IdleAction Idle;
        Clock::time_point IdleAt;
        // Tells this wait's events from those of an earlier wait of the same descriptor number,
        // which another thread may still hold when the number is reused.
        uint32_t Generation = 0;
    };

    void Run();
    // The watch: calls or adds a thread when no thread took an event for a whole period and none
    // waits for one while callbacks run.
    void Watch(std::chrono::milliseconds period);
    // With the lock held: calls a thread that stands aside, or starts one within the bound.
    void CallAnother();
    // Stands aside until called; false once the intake is closed.
    bool StandAside();
    // With the lock held: whether the bound leaves room for another thread, which is counted.
    bool MayAddThread();
    // Back from the callbacks: a thread that left the count for a long wait is counted again.
    void AfterLongWait();
    // With the lock held: sets the timer to the earliest deadline, or stops it, unless it is set
    // so already.
    void SetTimer();
    // With the lock held: takes the waits whose deadline has passed, and runs the idle actions
    // that are due.
    void TakeDue(std::vector<std::pair<Callback, WOKEN>>& due);
    // With the lock held: the entry leaves the table, with its deadline and idle time.
    void Forget(std::map<int, ENTRY>::iterator entry);

    int m_hEpoll = -1;
    int m_hTimer = -1;
    // Rung by Stop: level-triggered and never read, so that every thread sees it.
    int m_hBell = -1;
    mutable std::mutex m_Lock;
    std::map<int, ENTRY> m_Waiting;
    std::set<std::pair<Clock::time_point, int>> m_Deadlines;
    // The times of the idle actions still to run.
    std::set<std::pair<Clock::time_point, int>> m_IdleTimes;
    Clock::duration m_IdleAfter = IDLE_AFTER;
    size_t m_uIdleRuns = 0;
    uint32_t m_uGeneration = 0;
    std::atomic<uint64_t> m_uWaitsBegun{0};
    bool m_bClosed = false;
    // When the timer goes off: the earliest deadline as it was last set.
    Clock::time_point m_WakeAt = Clock::time_point::max();
    size_t m_uRings = 0;
    // Threads between a wait and the next one now, and the rounds of all threads so far.
    std::atomic<size_t> m_uBusyThreads{0};
    // Threads in epoll_wait or on their way into it.
    std::atomic<size_t> m_uWaitingThreads{0};
    // Under the lock: threads standing aside, and the calls not taken by one yet.
    size_t m_uAside = 0;
    size_t m_uCalls = 0;
    std::condition_variable m_Called;
    std::atomic<uint64_t> m_uRounds{0};
    // Under the lock; no thread is added once the intake is closed.
    std::vector<std::thread> m_Threads;
    // The threads counted against the bound: the count that several intakes share, or this
    // intake's own. A thread in a long wait is not counted.
    std::atomic<unsigned> m_uOwnThreads{0};
    std::atomic<unsigned>* m_pCountedThreads = nullptr;
    std::thread m_Watch;
    std::condition_variable m_WatchEnd;
    // The watch sleeps without a period while no thread is busy; the first thread busy again
    // wakes it.
    std::atomic<bool> m_bWatchAsleep{false};
};

// The service port's intake: parts for three in four processors, every part a CIntake of its own
// with its own epoll descriptor, lock and watch, and one thread to begin with. A descriptor waits
// in the part of its number, so its every wait meets the entry and epoll registration its earlier
// ones left. With one intake for the whole port, every thread of a busy port took the one lock and
// slept on the one epoll descriptor for every event; parts share neither. A part whose threads all
// stay in callbacks holds up only its own descriptors until its watch adds a thread. The parts
// share the bound of 64 threads: a part whose callbacks stay may take what the others do not need,
// and all of them together stay within it.
class CIntakeParts {
public:
    // parts: 0 for DefaultParts; threads: each part's at first. There are never more parts than
    // leave all their first threads within the bound.
    explicit CIntakeParts(unsigned parts = 0, unsigned threads = 1,
                          std::chrono::milliseconds watch = std::chrono::milliseconds(100));
    CIntakeParts(const CIntakeParts&) = delete;
    CIntakeParts& operator=(const CIntakeParts&) = delete;

    // As CIntake's, in the descriptor's part.
    bool Wait(int descriptor, CIntake::Clock::time_point deadline, CIntake::Callback woken,
              CIntake::IdleAction idle = {});
    CIntake::Callback Take(int descriptor);
    void Close();
    void Stop();
    size_t Count() const;
    // The threads of all parts.
    size_t Threads() const;
    size_t Parts() const { return m_Parts.size(); }
    // The parts of an intake on a machine of the processors given: three in four of them, rounded
    // up, at most 32, which leaves half the bound of 64 to the callbacks that wait. A part's thread
    // with no connection ready sleeps until one is, and it is woken at every request of a busy
    // port. With a part for every processor, the port's threads alone could fill the machine under
    // load, and a thread woken then waited milliseconds for a processor behind the rest of the
    // machine's work (the core, the plugins, the database, a client on this machine), with every
    // connection of its part; the processors left free take that work.
    static unsigned DefaultParts(unsigned processors);
    // For the tests, as CIntake's, over all parts.
    void SetIdleAfter(CIntake::Clock::duration idleAfter);
    size_t IdleRuns() const;
    size_t IdlePending() const;
    uint64_t WaitsBegun() const;
    CIntake& PartOf(int descriptor) const;

private:
    // Made before the parts and gone after them: their watches count on it.
    std::atomic<unsigned> m_uThreads{0};
    std::vector<std::unique_ptr<CIntake>> m_Parts;
};

} // namespace DP
