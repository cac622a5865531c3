// Logins of the REST interface with a user name and password, and the roles that follow from the
// account's groups. CLogin is the interface the credential login asks; the platform's
// implementation stands in Linux/. CLoginBackoff holds back a caller after repeated failures with
// one user name, so that passwords cannot be guessed at the speed of the network. It counts by the
// caller's address and the user name together: failures of one caller never keep another caller
// out of the same account.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>

namespace VXWEB {

// Answers 1 for yes and 129 for no, as the base library does.
class CLogin {
public:
    virtual ~CLogin() = default;
    // Member of a group of that name (the part after a "DOMAIN\" compared exactly).
    virtual unsigned IsMemberOf(const std::string& groupName) = 0;
    // Member of the group named by RaidAdminGroup / RaidUserGroup.
    virtual unsigned IsRaidAdministrator() = 0;
    virtual unsigned IsRaidUser() = 0;
    // An administrator of the machine (uid 0 or group 0); no user name makes one.
    virtual unsigned IsAdministrator() = 0;
    virtual const std::string& GetLoginName() const = 0;
    // Asks the system again whether the account is still there and may still log in, with its
    // groups read afresh for the questions above; 1 or 129.
    virtual unsigned Recheck() = 0;
};

// The role the login's groups give: 1 administrator (of the machine or of RaidAdminGroup), 2 user
// (RaidUserGroup), 0 none.
int roleOf(CLogin& login);

// Milliseconds of the monotonic clock.
int64_t monotonicMilliseconds();

class CLoginBackoff {
public:
    // Milliseconds; a hold of one second must not end at the next change of a whole second.
    using Clock = std::function<int64_t()>;

    // Failures of one name from one address before it is held back, the first and the longest
    // hold in seconds, the time after which failures are forgotten, and the number of pairs of
    // address and name kept.
    static constexpr unsigned FREE_FAILURES = 3;
    static constexpr int64_t FIRST_HOLD = 1;
    static constexpr int64_t LONGEST_HOLD = 60;
    static constexpr int64_t FORGET_AFTER = 900;
    static constexpr size_t MAX_NAMES = 4096;

    explicit CLoginBackoff(Clock clock);

    // Whether a login of that name from that address may be tried now.
    bool allowed(const std::string& address, const std::string& userName);
    void failed(const std::string& address, const std::string& userName);
    // Forgets the failures of that name from that address.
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

} // namespace VXWEB
