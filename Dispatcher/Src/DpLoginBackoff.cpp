// The back-off of password logins.
#include "DpLoginBackoff.h"

#include "DpFramework.h"
#include "DpLogin.h"
#include "DpModule.h"

#include "Linux/DpLogin_Linux.h"

#include "TlxExceptions.h"
#include "TlxThread.h"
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

int64_t CLoginBackoff::heldFor(const std::string& address, const std::string& userName) {
    const int64_t now = m_clock();
    const std::string pair = key(address, userName);
    std::lock_guard<std::mutex> lock(m_sync);
    auto it = m_names.find(pair);
    return it == m_names.end() ? 0 : std::max<int64_t>(it->second.m_heldUntil - now, 0);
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

LOGIN_REFUSAL RefusalOfLastLogin() {
    TLX::Exceptions::NATIVE_ERROR native{};
    const unsigned code = TLX::Threading::CCurrentThread().GetErrorLog().GetError(native);
    // A name or password that is no text the system takes is the caller's own.
    if (code == TLX::TLX_ERR_NOT_UTF8 || code == DP_ERR_UTF8_TOO_LONG)
        return LOGIN_REFUSAL::WRONG_CREDENTIALS;
    // Anything else failed before the system was asked (the settings with the login groups).
    if (code != DP_ERR_LOGON_FAILED)
        return LOGIN_REFUSAL::SYSTEM_FAILED;
    return RefusalOfLogon(native);
}

CLogin* LoginOfCaller(CDLL_ScbBase& session, const std::string& userName,
                      const std::string& password, const std::string& callerGroup,
                      LOGIN_OUTCOME* outcome) {
    LOGIN_OUTCOME result;
    CLoginBackoff& backoff = LoginBackoff();
    CLogin* login = nullptr;
    if (const int64_t held = backoff.heldFor(callerGroup, userName); held > 0) {
        TLX_TRACE(TRC_ERRORS, "Login of %s from %s held back after repeated failures",
                  userName.c_str(), callerGroup.c_str());
        result.refusal = LOGIN_REFUSAL::HELD_BACK;
        result.heldMs = held;
    } else if ((login = session.Login(userName, password)) != nullptr) {
        backoff.succeeded(callerGroup, userName);
    } else {
        result.refusal = RefusalOfLastLogin();
        // A login the system could not check says nothing of the password: counted, it would
        // hold the right one back once the system works again (PAM or the name service not yet
        // up in a start's first seconds).
        if (result.refusal == LOGIN_REFUSAL::SYSTEM_FAILED)
            TLX_TRACE(TRC_ERRORS, "Login of %s from %s could not be checked by the system",
                      userName.c_str(), callerGroup.c_str());
        else
            backoff.failed(callerGroup, userName);
    }
    if (outcome)
        *outcome = result;
    return login;
}

} // namespace DP
