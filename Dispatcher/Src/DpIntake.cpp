// The intake's epoll loop. The lock guards the table of waiting descriptors; callbacks run
// without it, so that they may start a wait again.
#include "DpIntake.h"

#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace DP {

namespace {

// Readiness events taken in one round.
constexpr int EVENTS_PER_ROUND = 64;

} // namespace

CIntake::CIntake() {
    m_hEpoll = epoll_create1(EPOLL_CLOEXEC);
    m_hBell = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (m_hEpoll >= 0 && m_hBell >= 0) {
        epoll_event bell{};
        bell.events = EPOLLIN;
        bell.data.fd = m_hBell;
        epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, m_hBell, &bell);
        m_Thread = std::thread([this] { Run(); });
    } else {
        m_bClosed = true;
    }
}

CIntake::~CIntake() {
    Stop();
    if (m_hBell >= 0)
        close(m_hBell);
    if (m_hEpoll >= 0)
        close(m_hEpoll);
}

bool CIntake::Wait(int descriptor, Clock::time_point deadline, Callback woken) {
    std::lock_guard<std::mutex> lock(m_Lock);
    if (m_bClosed)
        return false;
    epoll_event event{};
    event.events = EPOLLIN | EPOLLRDHUP | EPOLLONESHOT;
    event.data.fd = descriptor;
    if (epoll_ctl(m_hEpoll, EPOLL_CTL_ADD, descriptor, &event) != 0)
        return false;
    m_Waiting[descriptor] = ENTRY{deadline, std::move(woken)};
    // A thread that sleeps towards a later time would miss this deadline; one that wakes before
    // it looks at the table anyway.
    if (deadline < m_WakeAt)
        Ring();
    return true;
}

void CIntake::Close() {
    std::vector<Callback> closed;
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bClosed = true;
        for (auto& [descriptor, entry] : m_Waiting) {
            epoll_ctl(m_hEpoll, EPOLL_CTL_DEL, descriptor, nullptr);
            closed.push_back(std::move(entry.Woken));
        }
        m_Waiting.clear();
    }
    for (Callback& woken : closed)
        woken(WOKEN::Closed);
}

void CIntake::Stop() {
    Close();
    {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_bEnd = true;
        Ring();
    }
    if (m_Thread.joinable())
        m_Thread.join();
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

void CIntake::Ring() {
    ++m_uRings;
    uint64_t one = 1;
    if (write(m_hBell, &one, sizeof one) != sizeof one) {
        // The counter is full, so the thread is being rung already.
    }
}

void CIntake::Run() {
    epoll_event events[EVENTS_PER_ROUND];
    for (;;) {
        int timeout = -1;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            if (m_bEnd)
                return;
            auto now = Clock::now();
            for (const auto& [descriptor, entry] : m_Waiting) {
                auto left =
                    std::chrono::ceil<std::chrono::milliseconds>(entry.Deadline - now).count();
                left = std::max<int64_t>(left, 0);
                if (timeout < 0 || left < timeout)
                    timeout = static_cast<int>(std::min<int64_t>(left, 60000));
            }
            m_WakeAt =
                timeout < 0 ? Clock::time_point::max() : now + std::chrono::milliseconds(timeout);
        }
        int count = epoll_wait(m_hEpoll, events, EVENTS_PER_ROUND, timeout);
        std::vector<std::pair<Callback, WOKEN>> due;
        {
            std::lock_guard<std::mutex> lock(m_Lock);
            for (int i = 0; i < count; ++i) {
                int descriptor = events[i].data.fd;
                if (descriptor == m_hBell) {
                    uint64_t rings = 0;
                    if (read(m_hBell, &rings, sizeof rings) != sizeof rings) {
                        // Rung by nobody since the last read.
                    }
                    continue;
                }
                auto found = m_Waiting.find(descriptor);
                if (found == m_Waiting.end())
                    continue;
                epoll_ctl(m_hEpoll, EPOLL_CTL_DEL, descriptor, nullptr);
                bool closed = (events[i].events & (EPOLLRDHUP | EPOLLHUP | EPOLLERR)) != 0;
                due.emplace_back(std::move(found->second.Woken),
                                 closed ? WOKEN::PeerClosed : WOKEN::Ready);
                m_Waiting.erase(found);
            }
            auto now = Clock::now();
            for (auto entry = m_Waiting.begin(); entry != m_Waiting.end();) {
                if (entry->second.Deadline > now) {
                    ++entry;
                    continue;
                }
                epoll_ctl(m_hEpoll, EPOLL_CTL_DEL, entry->first, nullptr);
                due.emplace_back(std::move(entry->second.Woken), WOKEN::Deadline);
                entry = m_Waiting.erase(entry);
            }
        }
        for (auto& [woken, why] : due)
            woken(why);
    }
}

} // namespace DP
