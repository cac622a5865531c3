// The intake's epoll loop. The lock guards the table of waiting descriptors, their deadlines and
// the timer; callbacks run without it, so that they may start a wait again.
#include "DpIntake.h"

#include "TlxThreadPool.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <ctime>

namespace DP {

namespace {

// Readiness events one thread takes in one round: one, since a callback may serve its connection
// for as long as that takes, and an event taken with it would wait as long.
constexpr int EVENTS_PER_ROUND = 1;
// Threads at least, so that one takes events while another serves, and at most, however many
// callbacks take long: as many as the pool has.
constexpr unsigned MIN_THREADS = 2;
constexpr unsigned MAX_THREADS = 64;
// Threads of all intakes together in a long wait for another party (a session's module that
// answers a long poll or a control request in its own time). They are counted apart from the
// bound above, so that no number of such waits takes the threads that take the port's events
// and serve its other clients; their own bound only keeps a flood from exhausting the process.
std::atomic<unsigned> g_uMaxLongWaits{512};
std::atomic<unsigned> g_uLongWaits{0};

// The epoll data of a descriptor: its number and the generation of its wait. The timer and the
// bell have generation 0, which no wait gets.
uint64_t Tag(int descriptor, uint32_t generation) {
    return (uint64_t(generation) << 32) | uint32_t(descriptor);
}

// The intake whose thread this is, for BeforeLongWait.
thread_local CIntake* t_pIntake = nullptr;
// Whether this thread's callback has left the intake's count for a long wait.
thread_local bool t_bLongWait = false;

unsigned DefaultThreads() {
    const unsigned processors = std::max(1u, std::thread::hardware_concurrency());
    return std::clamp(processors, MIN_THREADS, MAX_THREADS);
}

} // namespace

CIntake::CIntake(unsigned threads, std::chrono::milliseconds watch, std::atomic<unsigned>* shared)
    : m_pCountedThreads(shared ? shared : &m_uOwnThreads) {
    m_hEpoll = epoll_create1(EPOLL_CLOEXEC);
    m_hTimer = timerfd_create(CLOCK_MONOTONIC, TFD_NONBLOCK | TFD_CLOEXEC);
    m_hBell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    bool ready = m_hEpoll >= 0 && m_hTimer >= 0 && m_hBell >= 0;
    for (int descriptor : {m_hTimer, m_hBell}) {
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.u64 = Tag(descriptor, 0);
        ready = ready && epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, descriptor, &event) == 0;
    }
    if (!ready) {
        m_bClosed = true;
        return;
    }
    const unsigned count = threads != 0 ? threads : DefaultThreads();
    *m_pCountedThreads += count;
    std::lock_guard<std::mutex> lock(m_Lock);
    for (unsigned i = 0; i < count; ++i)
        m_Threads.emplace_back([this] { Run(); });
    m_Watch = std::thread([this, watch] { Watch(watch); });
}

CIntake::~CIntake() {
    Stop();
    for (int descriptor : {m_hBell, m_hTimer, m_hEpoll})
        if (descriptor >= 0)
            close(descriptor);
}

bool CIntake::Wait(int descriptor, Clock::time_point deadline, Callback woken, IdleAction idle) {
    uint32_t generation = 0;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        if (m_bClosed || m_Waiting.count(descriptor) != 0)
            return false;
        if (++m_uGeneration == 0)
            m_uGeneration = 1;
        generation = m_uGeneration;
        m_uWaitsBegun.fetch_add(1, std::memory_order_relaxed);
        // In the table before it is watched, so that its event finds it.
        ENTRY& entry = m_Waiting[descriptor];
        entry = ENTRY{deadline, std::move(woken), std::move(idle), deadline, generation};
        m_Deadlines.emplace(deadline, descriptor);
        Clock::time_point wake = deadline;
        if (entry.Idle) {
            entry.IdleAt = std::min(deadline, Clock::now() + m_IdleAfter);
            m_IdleTimes.emplace(entry.IdleAt, descriptor);
            wake = entry.IdleAt;
        }
        // A timer set to a later time would miss this deadline; one set earlier looks at the
        // table when it goes off anyway.
        if (wake < m_WakeAt) {
            ++m_uRings;
            SetTimer();
        }
    }
    // Outside the lock, which every thread takes for every event. A descriptor whose last wait
    // ended ready is still registered, its one-shot spent: it is armed again.
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.u64 = Tag(descriptor, generation);
    if (epoll_ctl(m_hEpoll, EPOLL_CTL_MOD, descriptor, &event) == 0 ||
        (errno == ENOENT && epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, descriptor, &event) == 0))
        return true;
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Waiting.find(descriptor);
    // The intake's close or the wait's deadline took it meanwhile: its callback has run, or runs.
    if (found == m_Waiting.end() || found->second.Generation != generation)
        return true;
    Forget(found);
    return false;
}

void CIntake::Forget(std::map<int, ENTRY>::iterator entry) {
    m_Deadlines.erase({entry->second.Deadline, entry->first});
    if (entry->second.Idle)
        m_IdleTimes.erase({entry->second.IdleAt, entry->first});
    m_Waiting.erase(entry);
}

CIntake::Callback CIntake::Take(int descriptor) {
    std::lock_guard<std::mutex> lock(m_Lock);
    auto found = m_Waiting.find(descriptor);
    if (found == m_Waiting.end())
        return {};
    // An event that a thread took before the registration went finds no wait and is dropped, as
    // one of a wait that ended is.
    epoll_ctl(m_hEpoll, EPOLL_CTL_DEL, descriptor, nullptr);
    Callback woken = std::move(found->second.Woken);
    Forget(found);
    return woken;
}

void CIntake::Close() {
    std::vector<Callback> closed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bClosed = true;
        m_Called.notify_all();
        for (auto& [descriptor, entry] : m_Waiting) {
            epoll_ctl(m_hEpoll, EPOLL_CTL_DEL, descriptor, nullptr);
            closed.push_back(std::move(entry.Woken));
        }
        m_Waiting.clear();
        m_Deadlines.clear();
        m_IdleTimes.clear();
    }
    for (Callback& woken : closed)
        woken(WOKEN::Closed);
}

void CIntake::Stop() {
    Close();
    if (m_hBell >= 0) {
        uint64_t one = 1;
        if (write(m_hBell, &one, sizeof one) != sizeof one) {
            // The counter is full, so the threads are being rung already.
        }
    }
    m_WatchEnd.notify_all();
    if (m_Watch.joinable())
        m_Watch.join();
    // Closed, and the watch has ended: the threads are all there.
    for (std::thread& thread : m_Threads)
        if (thread.joinable() && thread.get_id() != std::this_thread::get_id())
            thread.join();
}

size_t CIntake::Threads() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Threads.size();
}

size_t CIntake::StandingAside() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uAside;
}

void CIntake::Watch(std::chrono::milliseconds period) {
    std::unique_lock<std::mutex> lock(m_Lock);
    uint64_t rounds = m_uRounds.load();
    while (!m_bClosed) {
        // No callback runs, so none can stay: the watch sleeps until a thread takes an event, and
        // an idle service does not wake every period for every part of its intake. A thread that
        // becomes busy after this look finds the watch asleep and wakes it.
        if (m_uBusyThreads.load() == 0) {
            m_bWatchAsleep.store(true);
            if (m_uBusyThreads.load() == 0)
                m_WatchEnd.wait(lock, [this] { return m_bClosed || !m_bWatchAsleep.load(); });
            m_bWatchAsleep.store(false);
            // A whole period from now, as from the start.
            rounds = m_uRounds.load();
            continue;
        }
        if (m_WatchEnd.wait_for(lock, period, [this] { return m_bClosed; }))
            break;
        const uint64_t now = m_uRounds.load();
        // A thread that has not reached its first wait yet is neither busy nor waiting: a slow
        // start is not taken for callbacks that stay.
        if (now == rounds && m_uWaitingThreads.load() == 0 && m_uBusyThreads.load() > 0)
            CallAnother();
        rounds = now;
    }
}

void CIntake::CallAnother() {
    if (m_bClosed)
        return;
    if (m_uAside > m_uCalls) {
        ++m_uCalls;
        m_Called.notify_one();
    } else if (MayAddThread()) {
        m_Threads.emplace_back([this] { Run(); });
    }
}

void CIntake::SetLongWaits(unsigned bound) {
    g_uMaxLongWaits = bound;
}

void CIntake::BeforeLongWait() {
    CIntake* intake = t_pIntake;
    if (!intake) {
        // A connection's first request is served on a thread of the dispatcher's pool, which
        // keeps its threads for the port's other clients in the same way.
        TLX::Threading::CThreadPool::BeforeLongWait();
        return;
    }
    if (!t_bLongWait && g_uLongWaits.fetch_add(1) < g_uMaxLongWaits.load()) {
        // Until its callback returns the thread takes no events: it leaves the bound's count.
        t_bLongWait = true;
        intake->m_pCountedThreads->fetch_sub(1);
    } else if (!t_bLongWait) {
        g_uLongWaits.fetch_sub(1);
    }
    if (intake->m_uWaitingThreads.load() > 0)
        return;
    std::lock_guard<std::mutex> lock(intake->m_Lock);
    intake->CallAnother();
}

void CIntake::AfterLongWait() {
    if (!t_bLongWait)
        return;
    t_bLongWait = false;
    g_uLongWaits.fetch_sub(1);
    // Counted again, for a while above the bound perhaps: it stands aside then, and is the first
    // to be called, before any new thread is started.
    m_pCountedThreads->fetch_add(1);
}

bool CIntake::StandAside() {
    std::unique_lock<std::mutex> lock(m_Lock);
    ++m_uAside;
    m_Called.wait(lock, [this] { return m_bClosed || m_uCalls > 0; });
    --m_uAside;
    if (m_bClosed)
        return false;
    --m_uCalls;
    return true;
}

bool CIntake::MayAddThread() {
    unsigned threads = m_pCountedThreads->load();
    while (threads < MAX_THREADS)
        if (m_pCountedThreads->compare_exchange_weak(threads, threads + 1))
            return true;
    return false;
}

size_t CIntake::Count() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_Waiting.size();
}

CIntake::Clock::time_point CIntake::WakeAt() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_WakeAt;
}

size_t CIntake::Rings() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uRings;
}

void CIntake::SetIdleAfter(Clock::duration idleAfter) {
    std::lock_guard<std::mutex> lock(m_Lock);
    m_IdleAfter = idleAfter;
}

size_t CIntake::IdleRuns() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_uIdleRuns;
}

size_t CIntake::IdlePending() const {
    std::lock_guard<std::mutex> lock(m_Lock);
    return m_IdleTimes.size();
}

void CIntake::SetTimer() {
    Clock::time_point earliest =
        m_Deadlines.empty() ? Clock::time_point::max() : m_Deadlines.begin()->first;
    if (!m_IdleTimes.empty())
        earliest = std::min(earliest, m_IdleTimes.begin()->first);
    if (earliest == m_WakeAt)
        return;
    itimerspec when{};
    if (earliest != Clock::time_point::max()) {
        const auto ns =
            std::chrono::duration_cast<std::chrono::nanoseconds>(earliest.time_since_epoch())
                .count();
        // A time of zero would stop the timer: a deadline at or before the clock's start is due.
        when.it_value.tv_sec = std::max<int64_t>(ns, 1) / 1000000000;
        when.it_value.tv_nsec = std::max<int64_t>(ns, 1) % 1000000000;
    }
    if (timerfd_settime(m_hTimer, TFD_TIMER_ABSTIME, &when, nullptr) == 0)
        m_WakeAt = earliest;
}

void CIntake::TakeDue(std::vector<std::pair<Callback, WOKEN>>& due) {
    const auto now = Clock::now();
    while (!m_Deadlines.empty() && m_Deadlines.begin()->first <= now) {
        const int descriptor = m_Deadlines.begin()->second;
        m_Deadlines.erase(m_Deadlines.begin());
        auto found = m_Waiting.find(descriptor);
        if (found == m_Waiting.end())
            continue;
        epoll_ctl(m_hEpoll, EPOLL_CTL_DEL, descriptor, nullptr);
        due.emplace_back(std::move(found->second.Woken), WOKEN::Deadline);
        if (found->second.Idle)
            m_IdleTimes.erase({found->second.IdleAt, descriptor});
        m_Waiting.erase(found);
    }
    while (!m_IdleTimes.empty() && m_IdleTimes.begin()->first <= now) {
        const int descriptor = m_IdleTimes.begin()->second;
        m_IdleTimes.erase(m_IdleTimes.begin());
        auto found = m_Waiting.find(descriptor);
        if (found == m_Waiting.end() || !found->second.Idle)
            continue;
        // Its callback is in the table still: it has not run, and cannot until the lock is let go.
        IdleAction idle = std::move(found->second.Idle);
        found->second.Idle = nullptr;
        ++m_uIdleRuns;
        idle();
    }
}

void CIntake::Run() {
    t_pIntake = this;
    epoll_event events[EVENTS_PER_ROUND];
    std::vector<std::pair<Callback, WOKEN>> due;
    for (;;) {
        m_uWaitingThreads.fetch_add(1);
        int count = epoll_wait(m_hEpoll, events, EVENTS_PER_ROUND, -1);
        const int error = errno;
        m_uWaitingThreads.fetch_sub(1);
        // Busy until the next wait. A thread that has not reached its first wait yet is not: the
        // watch does not take a slow start for callbacks that stay.
        m_uBusyThreads.fetch_add(1);
        m_uRounds.fetch_add(1, std::memory_order_relaxed);
        if (count < 0 && error != EINTR) {
            m_uBusyThreads.fetch_sub(1);
            return;
        }
        bool stop = false;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_bWatchAsleep.exchange(false))
                m_WatchEnd.notify_all();
            bool timer = false;
            for (int i = 0; i < count; ++i) {
                const int descriptor = static_cast<int>(events[i].data.u64 & 0xFFFFFFFFu);
                const auto generation = static_cast<uint32_t>(events[i].data.u64 >> 32);
                if (generation == 0) {
                    if (descriptor == m_hBell) {
                        stop = true;
                    } else if (descriptor == m_hTimer) {
                        timer = true;
                        uint64_t expired = 0;
                        // Another thread that saw the same expiry may have read it: the timer
                        // is then set already.
                        if (read(m_hTimer, &expired, sizeof expired) == sizeof expired)
                            m_WakeAt = Clock::time_point::max();
                    }
                    continue;
                }
                auto found = m_Waiting.find(descriptor);
                if (found == m_Waiting.end() || found->second.Generation != generation)
                    continue;
                // Its one-shot is spent: it stays registered, for its next wait to arm again,
                // until its connection closes it.
                bool closed = (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
                due.emplace_back(std::move(found->second.Woken),
                                 closed ? WOKEN::PeerClosed : WOKEN::Ready);
                Forget(found);
            }
            if (timer) {
                TakeDue(due);
                SetTimer();
            }
        }
        for (auto& [woken, why] : due)
            woken(why);
        due.clear();
        AfterLongWait();
        m_uBusyThreads.fetch_sub(1);
        if (stop)
            return;
        if (m_uWaitingThreads.load() > 0 && !StandAside())
            return;
    }
}

unsigned CIntakeParts::DefaultParts(unsigned processors) {
    processors = std::max(1u, processors);
    return std::min(processors - processors / 4, MAX_THREADS / 2);
}

CIntakeParts::CIntakeParts(unsigned parts, unsigned threads, std::chrono::milliseconds watch) {
    threads = std::clamp(threads, 1u, MAX_THREADS);
    // No more parts than leave every part's first threads within the bound.
    const unsigned count =
        std::clamp(parts != 0 ? parts : DefaultParts(std::thread::hardware_concurrency()), 1u,
                   MAX_THREADS / threads);
    for (unsigned i = 0; i < count; ++i)
        m_Parts.push_back(std::make_unique<CIntake>(threads, watch, &m_uThreads));
}

CIntake& CIntakeParts::PartOf(int descriptor) const {
    return *m_Parts[static_cast<unsigned>(descriptor) % m_Parts.size()];
}

bool CIntakeParts::Wait(int descriptor, CIntake::Clock::time_point deadline,
                        CIntake::Callback woken, CIntake::IdleAction idle) {
    if (descriptor < 0)
        return false;
    return PartOf(descriptor).Wait(descriptor, deadline, std::move(woken), std::move(idle));
}

CIntake::Callback CIntakeParts::Take(int descriptor) {
    if (descriptor < 0)
        return {};
    return PartOf(descriptor).Take(descriptor);
}

void CIntakeParts::SetIdleAfter(CIntake::Clock::duration idleAfter) {
    for (auto& part : m_Parts)
        part->SetIdleAfter(idleAfter);
}

size_t CIntakeParts::IdleRuns() const {
    size_t count = 0;
    for (const auto& part : m_Parts)
        count += part->IdleRuns();
    return count;
}

uint64_t CIntakeParts::WaitsBegun() const {
    uint64_t count = 0;
    for (const auto& part : m_Parts)
        count += part->WaitsBegun();
    return count;
}

size_t CIntakeParts::IdlePending() const {
    size_t count = 0;
    for (const auto& part : m_Parts)
        count += part->IdlePending();
    return count;
}

void CIntakeParts::Close() {
    for (auto& part : m_Parts)
        part->Close();
}

void CIntakeParts::Stop() {
    // Every part is closed before the first is waited for, so that none takes a wait meanwhile.
    Close();
    for (auto& part : m_Parts)
        part->Stop();
}

size_t CIntakeParts::Count() const {
    size_t count = 0;
    for (const auto& part : m_Parts)
        count += part->Count();
    return count;
}

size_t CIntakeParts::Threads() const {
    size_t count = 0;
    for (const auto& part : m_Parts)
        count += part->Threads();
    return count;
}

} // namespace DP
