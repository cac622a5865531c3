// The back-off of password logins.
#include "DpLoginBackoff.h"

#include "DpDispatcher.h"
#include "DpFramework.h"
#include "DpLogin.h"
#include "DpModule.h"

#include "Linux/DpLogin_Linux.h"

#include "TlxExceptions.h"
#include "TlxThread.h"
#include "TlxTrace.h"

#include <algorithm>
#include <chrono>
#include <thread>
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

bool CLoginBackoff::failedLately(const std::string& address, const std::string& userName) {
    const int64_t now = m_clock();
    const std::string pair = key(address, userName);
    std::lock_guard<std::mutex> lock(m_sync);
    auto it = m_names.find(pair);
    return it != m_names.end() && it->second.m_failures > 0 &&
           it->second.m_lastFailure + FORGET_AFTER * 1000 >= now;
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

CLoginOrder::CLoginOrder(unsigned running) : m_uRunning(std::max(running, 1u)) {}

CLoginOrder::Turn::Turn(CLoginOrder& order, bool first) : m_order(order) {
    const int queue = first ? 0 : 1;
    std::unique_lock<std::mutex> lock(order.m_sync);
    const uint64_t ticket = order.m_Issued[queue]++;
    order.m_changed.wait(lock, [&] {
        return order.m_uBusy < order.m_uRunning && order.m_Served[queue] == ticket &&
               (first || order.m_Served[0] == order.m_Issued[0]);
    });
    ++order.m_Served[queue];
    ++order.m_uBusy;
    // The next of the queue may go as well when a turn is left.
    order.m_changed.notify_all();
}

CLoginOrder::Turn::~Turn() {
    {
        std::lock_guard<std::mutex> lock(m_order.m_sync);
        --m_order.m_uBusy;
    }
    m_order.m_changed.notify_all();
}

unsigned CLoginOrder::Waiting() {
    std::lock_guard<std::mutex> lock(m_sync);
    return static_cast<unsigned>((m_Issued[0] - m_Served[0]) + (m_Issued[1] - m_Served[1]));
}

CLoginOrder& LoginOrder() {
    // Two checks a processor: a check also waits for the name service and the files of PAM.
    static CLoginOrder order(2 * std::max(std::thread::hardware_concurrency(), 1u));
    return order;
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

namespace {

// The login checked by the system in its turn (CLoginOrder): ahead for a name of an administrator
// that did not fail from this caller lately. A failure's delay is waited out after the turn.
CLogin* CheckedInTurn(CDLL_ScbBase& session, const std::string& userName,
                      const std::string& password, const std::string& callerGroup) {
    CDispatcher* dp = pDP;
    const bool first = dp && !LoginBackoff().failedLately(callerGroup, userName) &&
                       dp->AdministratorName(userName);
    CLogin* login = nullptr;
    unsigned delayUs = 0;
    {
        const CLoginOrder::Turn turn(LoginOrder(), first);
        login = session.Login(userName, password);
        delayUs = Linux::TakeFailDelay();
    }
    if (!login && delayUs != 0) {
        // The thread's error log stays for the caller's look at the reason.
        std::this_thread::sleep_for(std::chrono::microseconds(delayUs));
    }
    return login;
}

} // namespace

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
    } else if ((login = CheckedInTurn(session, userName, password, callerGroup)) != nullptr) {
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
