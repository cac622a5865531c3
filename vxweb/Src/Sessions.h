// Client sessions of the REST interface: one record per successful login, found again by the
// bearer token the login handed out. The table lives in memory only and starts empty with the
// module.
//
// A session ends when it has been idle for more than its idle time (300 s, sliding: every look-up
// that finds it starts it again), when it is older than the absolute lifetime, or at logout. Time
// is counted on the monotonic clock, so changes of the wall clock neither end sessions nor keep
// them alive. A holder keeps at most SessionsPerUser sessions: a further login ends that holder's
// oldest. The holder is the account of a login with a password, and the key together with the
// issuer of a token login, so that the holder of one key never ends the sessions of the other
// key's tokens, nor of an account. Idle and expired sessions are removed by the next look-up of any
// token.
//
// Every request with a token looks here, from every thread of the service port at once: a look-up
// that finds every session live shares the table with the others and refreshes the one it found
// without taking the table for itself, so that lookups never queue behind one another. Only a
// change (a login, a logout, the removal of what has ended) takes the table alone.
#pragma once

#include <atomic>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace VXWEB {

enum ClientType {
    CLIENT_UNKNOWN = 0,
    CLIENT_HTML5 = 1,
    CLIENT_CLI = 2,
    CLIENT_QIRN = 3,
    CLIENT_UNATT = 4,
};

// The client type of a login's "client_id", compared exactly; any other text is CLIENT_UNKNOWN.
int getClientType(const std::string& clientId);

class CLogin;

class CHTTPSession {
public:
    CHTTPSession() = default;
    virtual ~CHTTPSession() = default;

    // The user name of the credential login, or the issuer of the token login.
    std::string m_userName;
    // Whose sessions this one counts among (see above).
    std::string m_holder;
    // The login of a credential session, asked again whether its account keeps its rights; empty
    // for a token login. m_loginSync serialises the questions, since a login object has no lock,
    // and m_checked holds when it was last asked (seconds of the monotonic clock).
    std::shared_ptr<CLogin> m_login;
    std::mutex m_loginSync;
    std::atomic<int64_t> m_checked{0};
    // 1 administrator, 2 user.
    int m_role = 0;
    int m_state = 0;
    std::string m_token;
    int m_clientType = CLIENT_UNKNOWN;
    // Seconds on the table's clock: the last use and the registration.
    std::atomic<int64_t> m_lastAccess{0};
    int64_t m_created = 0;
};

struct SESSION_LIMITS {
    int64_t m_idleSeconds = 300;
    int64_t m_lifetimeSeconds = 8 * 3600;
    size_t m_perUser = 16;
};

// Seconds of the monotonic clock.
int64_t monotonicSeconds();

class CSessionTable {
public:
    using Clock = std::function<int64_t()>;

    explicit CSessionTable(Clock clock = monotonicSeconds) : m_clock(std::move(clock)) {}
    CSessionTable(const CSessionTable&) = delete;
    CSessionTable& operator=(const CSessionTable&) = delete;

    void setLimits(const SESSION_LIMITS& limits);

    // Registers the session, stamped with the current time; ends the owner's oldest sessions
    // beyond the per-user bound.
    void addSession(const std::shared_ptr<CHTTPSession>& session);
    // The live session of the token, refreshed; empty for an empty or unknown token. Removes
    // every idle or expired session first.
    std::shared_ptr<CHTTPSession> getSession(const std::string& token);
    // Ends the session of the token; whether there was one.
    bool removeSession(const std::string& token);
    // Ends every session of the holder but those of keptRole (0 keeps none); how many it ended.
    size_t removeHolder(const std::string& holder, int keptRole = 0);
    size_t size() const;
    // How often the table was taken alone, for a change; for the tests.
    size_t changes() const { return m_changes.load(); }

private:
    bool ended(const CHTTPSession& session, int64_t now) const;
    void purge(int64_t now);
    std::unique_lock<std::shared_mutex> lockForChange();

    Clock m_clock;
    mutable std::shared_mutex m_sessionsMutex;
    std::atomic<size_t> m_changes{0};
    SESSION_LIMITS m_limits;
    // Oldest first.
    std::vector<std::shared_ptr<CHTTPSession>> m_sessions;
};

} // namespace VXWEB
