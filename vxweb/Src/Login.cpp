// The roles of a login, and the back-off of repeated login failures.
#include "Login.h"

#include <algorithm>
#include <time.h>

namespace VXWEB {

int64_t monotonicMilliseconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<int64_t>(now.tv_sec) * 1000 + now.tv_nsec / 1000000;
}

int roleOf(CLogin& login) {
    if (login.IsAdministrator() == 1 || login.IsRaidAdministrator() == 1)
        return 1;
    if (login.IsRaidUser() == 1)
        return 2;
    return 0;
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

} // namespace VXWEB
