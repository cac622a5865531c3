// The back-off of password logins.
#include "DpLoginBackoff.h"

#include "DpFramework.h"
#include "DpLogin.h"
#include "DpModule.h"

#include "TlxTrace.h"

#include <algorithm>
#include <time.h>

namespace DP {

int64_t monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

CLoginBackoff::CLoginBackoff(Clock clock) : m_clock(std::move(clock)) {}

std::string CLoginBackoff::key(const std::string& address, const std::string& userName) {
    // An address holds no NUL: the pair cannot be spelled by another pair.
    return address + '\0' + userName;
}

bool CLoginBackoff::allowed(const std::string& address, const std::string& userName) {
    const int64_t now = m_clock();
    const std::string pair = key(address, userName);
    std::lock_guard<std::mutex> lock(m_sync);
    auto it = m_names.find(pair);
    return it == m_names.end() || it->second.m_heldUntil <= now;
}

void CLoginBackoff::failed(const std::string& address, const std::string& userName) {
    const int64_t now = m_clock();
    const std::string pair = key(address, userName);
    std::lock_guard<std::mutex> lock(m_sync);
    if (m_names.size() >= MAX_NAMES && !m_names.count(pair)) {
        std::erase_if(m_names, [&](const auto& entry) {
            return entry.second.m_lastFailure + FORGET_AFTER * 1000 < now;
        });
        if (m_names.size() >= MAX_NAMES) {
            // Many names at once: the one whose last failure is oldest makes room.
            auto oldest = std::min_element(m_names.begin(), m_names.end(), [](auto& a, auto& b) {
                return a.second.m_lastFailure < b.second.m_lastFailure;
            });
            m_names.erase(oldest);
        }
    }
    RECORD& record = m_names[pair];
    if (record.m_failures > 0 && record.m_lastFailure + FORGET_AFTER * 1000 < now)
        record = RECORD{};
    ++record.m_failures;
    record.m_lastFailure = now;
    if (record.m_failures >= FREE_FAILURES) {
        const unsigned doublings = std::min(record.m_failures - FREE_FAILURES, 6u);
        record.m_heldUntil = now + std::min(FIRST_HOLD << doublings, LONGEST_HOLD) * 1000;
    }
}

void CLoginBackoff::succeeded(const std::string& address, const std::string& userName) {
    const std::string pair = key(address, userName);
    std::lock_guard<std::mutex> lock(m_sync);
    m_names.erase(pair);
}

CLoginBackoff& LoginBackoff() {
    static CLoginBackoff backoff(monotonicMilliseconds);
    return backoff;
}

CLoginSeats::Seat::Seat(CLoginSeats& seats, std::string group)
    : m_seats(seats), m_group(std::move(group)) {
    std::lock_guard<std::mutex> lock(m_seats.m_sync);
    unsigned& taken = m_seats.m_taken[m_group];
    m_taken = taken < PER_GROUP;
    if (m_taken)
        ++taken;
}

CLoginSeats::Seat::~Seat() {
    if (!m_taken)
        return;
    std::lock_guard<std::mutex> lock(m_seats.m_sync);
    auto it = m_seats.m_taken.find(m_group);
    if (it != m_seats.m_taken.end() && --it->second == 0)
        m_seats.m_taken.erase(it);
}

CLoginSeats& LoginSeats() {
    static CLoginSeats seats;
    return seats;
}

CLogin* LoginOfCaller(CDLL_ScbBase& session, const std::string& userName,
                      const std::string& password, const std::string& callerGroup) {
    CLoginBackoff& backoff = LoginBackoff();
    if (!backoff.allowed(callerGroup, userName)) {
        TLX_TRACE(TRC_ERRORS, "Login of %s from %s held back after repeated failures",
                  userName.c_str(), callerGroup.c_str());
        return nullptr;
    }
    CLogin* login = session.Login(userName, password);
    if (login)
        backoff.succeeded(callerGroup, userName);
    else
        backoff.failed(callerGroup, userName);
    return login;
}

} // namespace DP
