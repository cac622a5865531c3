// The back-off of password logins, one for the whole service: a caller is held back after
// repeated failures with one user name, so that passwords cannot be guessed at the speed of the
// network. It counts by the caller's peer group (DP::PeerGroup: the account at the other end of a
// loopback connection, the /24 or /64 of a peer off this machine) and the user name together:
// failures of one caller never keep another caller out of the same account, and a caller's
// failures through one module hold it back in every other (the command line's "-u"/"-p" logins,
// the REST interface's "/auth" and the Java terminal's login window alike).
#pragma once

#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace DP {

class CDLL_ScbBase;
class CLogin;

// Milliseconds of the monotonic clock.
int64_t monotonicMilliseconds();

class CLoginBackoff {
public:
    // Milliseconds; a hold of one second must not end at the next change of a whole second.
    using Clock = std::function<int64_t()>;

    // Failures of one name from one caller before it is held back, the first and the longest
    // hold in seconds, the time after which failures are forgotten, and the number of pairs of
    // address and name kept.
    static constexpr unsigned FREE_FAILURES = 3;
    static constexpr int64_t FIRST_HOLD = 1;
    static constexpr int64_t LONGEST_HOLD = 60;
    static constexpr int64_t FORGET_AFTER = 900;
    static constexpr size_t MAX_NAMES = 4096;

    explicit CLoginBackoff(Clock clock);

    // Whether a login of that name from that caller may be tried now.
    bool allowed(const std::string& address, const std::string& userName);
    // Milliseconds until a login of that name from that caller may be tried; 0 when it may now.
    int64_t heldFor(const std::string& address, const std::string& userName);
    void failed(const std::string& address, const std::string& userName);
    // Whether a login of that name from that caller failed lately (and is not forgotten yet).
    bool failedLately(const std::string& address, const std::string& userName);
    // Forgets the failures of that name from that caller.
    void succeeded(const std::string& address, const std::string& userName);

private:
    struct RECORD {
        unsigned m_failures = 0;
        int64_t m_lastFailure = 0;
        int64_t m_heldUntil = 0;
    };

    static std::string key(const std::string& address, const std::string& userName);

    Clock m_clock;
    std::mutex m_sync;
    std::map<std::string, RECORD> m_names;
};

// The service's one back-off.
CLoginBackoff& LoginBackoff();

// The password logins in flight, per peer group, one count for the whole service (the REST
// interface's "/auth" and the Java terminal's login window alike). PAM holds a failed login for
// its failure delay (some 2 s) on the thread that asked: a caller's logins beyond its few seats
// are refused at once instead of holding threads or login windows, and every other group keeps
// its own seats.
class CLoginSeats {
public:
    static constexpr unsigned PER_GROUP = 4;

    // A seat of one group while it lives, when one was free.
    class Seat {
    public:
        Seat(CLoginSeats& seats, std::string group);
        Seat(const Seat&) = delete;
        Seat& operator=(const Seat&) = delete;
        ~Seat();
        bool taken() const { return m_taken; }

    private:
        CLoginSeats& m_seats;
        std::string m_group;
        bool m_taken = false;
    };

private:
    std::mutex m_sync;
    std::map<std::string, unsigned> m_taken;
};

// The service's one count of logins in flight.
CLoginSeats& LoginSeats();

// The order in which password logins are checked by the system, one for the whole service: at
// most a few at once (password hashing takes a processor each), a login that names an
// administrator's account before every other waiting one, the others in their order of arrival.
// A crowd's logins, however many groups hold their seats, never make an administrator's wait
// behind them: an administrator's login waits at most for the checks running when it came. A name
// that failed from its caller lately loses that place, so that naming root gives a guesser no way
// ahead. A failed check's delay (PAM's failure delay) is waited out after the turn is given back.
class CLoginOrder {
public:
    explicit CLoginOrder(unsigned running);

    // A turn of the system while it lives; first: the login names an administrator.
    class Turn {
    public:
        Turn(CLoginOrder& order, bool first);
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

    private:
        CLoginOrder& m_order;
    };

    unsigned Running() const { return m_uRunning; }
    // The logins that wait for a turn now.
    unsigned Waiting();

private:
    std::mutex m_sync;
    std::condition_variable m_changed;
    const unsigned m_uRunning;
    unsigned m_uBusy = 0;
    // Tickets handed out and served, administrators' and the others'.
    uint64_t m_Issued[2] = {0, 0};
    uint64_t m_Served[2] = {0, 0};
};

// The service's one order of logins.
CLoginOrder& LoginOrder();

// Why a password login was refused, so that a module can tell its user the true reason: a wrong
// name or password is one of several.
enum class LOGIN_REFUSAL {
    NONE,
    // The name or password is wrong (or the name is unknown): the one reason a guesser learns.
    WRONG_CREDENTIALS,
    // The system took the password but the account may not log in now: locked, expired, a new
    // password due, or a question beyond the password (a one-time code).
    ACCOUNT_BARRED,
    // The system could not check the login at all: PAM or the name service failed, or the
    // settings with the login groups could not be read. Not the caller's failure: it does not
    // count towards the back-off.
    SYSTEM_FAILED,
    // The caller failed with that name too often lately: PAM was not asked.
    HELD_BACK,
};

struct LOGIN_OUTCOME {
    LOGIN_REFUSAL refusal = LOGIN_REFUSAL::NONE;
    // For HELD_BACK, the milliseconds until a login of that name may be tried again.
    int64_t heldMs = 0;
};

// What a refused login's error (the thread's last error log after CDLL_ScbBase::Login gave null)
// says of its reason: WRONG_CREDENTIALS, ACCOUNT_BARRED or SYSTEM_FAILED.
LOGIN_REFUSAL RefusalOfLastLogin();

// The password login of a module's session for a caller of that peer group, through the back-off:
// null for a refusal, also while the caller is held back (PAM is not asked then); outcome, when
// given, says why. A login the system could not check does not count as a failure.
CLogin* LoginOfCaller(CDLL_ScbBase& session, const std::string& userName,
                      const std::string& password, const std::string& callerGroup,
                      LOGIN_OUTCOME* outcome = nullptr);

} // namespace DP
