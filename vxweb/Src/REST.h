// The REST interface's one object per process: its settings, listeners, the changes' pool, the
// session table and the token keys.
//
// Listeners. The requests under "/api/v1" that the service port takes (it ends TLS and bounds
// every caller's connections) are served in this process, on the port's thread (serveInProcess),
// never over a connection of the loopback: no other account of the machine can reach the module,
// hold a connection to it or name a caller to it. The port's RESTPort names the module, as the
// port it serves. Section "vxweb" of "vxloader.ini" may name further listeners:
// HttpsAddresses ("address" or "address:port", comma-separated; port RESTPort when none) serve
// HTTPS with the dispatcher's certificate and TLS 1.2 or later, for the server's management
// controller; HttpAddresses serve plain HTTP on further addresses named one by one (a wildcard
// address is refused). The service port opens them as listeners of its own (DP::CModuleListener):
// their connections pass the port's bounds (connections per peer off this machine, silent
// connections per peer group, the deadlines of a first byte, a hand-shake and a request head),
// its TLS and its reader of requests, and every request on them comes here through
// serveInProcess as the port's do, with the caller's peer group, whatever its path. A listener
// that cannot be opened is told once and tried again at every wake-up of the module's session.
//
// Body sizes: 413 for a body over 1 MiB (or of unknown length) before the body is read. A change
// runs on a bounded pool of its own while the port's thread waits for it, and is answered 503
// when the pool and its queue are full: a change waits for the core and its plugin, which run one
// operation at a time.
//
// Lifecycle: getInstance (construction: settings, route tables), start, requests, stop. Start
// and stop run on the module's session thread; the session table has its own lock.
#pragma once

#include "JWT.h"
#include "Login.h"
#include "RouterFunction.h"
#include "Sessions.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <vector>

namespace DatabaseORM {
class storage_t;
}

namespace DP {
class CDLL_ScbBase;
class CModuleListener;
} // namespace DP

namespace VXWEB {

class CHandlerPool;

struct LISTENER_ADDRESS {
    std::string m_host;
    uint16_t m_port = 0;
    bool m_https = false;
};

struct REST_SETTINGS {
    uint16_t m_restPort = 34246;
    std::vector<LISTENER_ADDRESS> m_listeners;
    SESSION_LIMITS m_sessions;
    bool m_jwtRequireExp = true;
    // The longest a token may have left until its "exp", in seconds.
    int64_t m_jwtMaxLifetime = 86400;
    // "*": any origin, without credentials; otherwise the origins allowed, each answered with
    // itself; empty: no cross-origin headers.
    std::vector<std::string> m_corsOrigins{"*"};
    // The changes' pool: threads and queue. HandlerThreads, the reads' pool of the listeners the
    // module once ran itself, is read and kept, but reads run on the port's threads.
    unsigned m_handlerThreads = 8;
    unsigned m_changeThreads = 8;
    unsigned m_handlerQueue = 256;
    // The values written that are not used as they stand, one text each, naming the key, the
    // value and what is used instead: the module's start tells them.
    std::vector<std::string> m_told;
};

// The largest request body that is read.
inline constexpr uint64_t MAX_BODY_BYTES = 1024 * 1024;

// Reads the settings of "vxloader.ini" in that folder (with a trailing "/"); a missing value keeps
// its default, and a damaged one too, which m_told names. Errors of the settings reader are
// raised.
REST_SETTINGS readSettings(const std::string& settingsFolder);

// The token keys of the installation from "vxweb.ini" in that folder (section "JWT", AdminKey and
// UserKey). A key that the file does not hold is made (256 bits from the system's random source,
// as 64 hexadecimal digits) and stored; the file is written with mode 0600 and replaced
// atomically. A key set to the empty text stays empty and signs nothing.
JWT_SETTINGS loadJwtKeys(const std::string& settingsFolder);

class REST {
public:
    static REST* getInstance();
    // Ends the one object, whose listeners must be closed; the next getInstance makes a new one.
    static void release();
    ~REST();
    // Fetches the database, loads the keys and opens the listeners; false without database or
    // settings.
    static bool start();
    // Closes the listeners and waits for the requests in the changes' pool.
    static bool stop();
    // Opens the listeners that are not open yet (the session's wake-up).
    static void retryListeners();

    void addSession(const std::shared_ptr<CHTTPSession>& session) {
        m_sessions.addSession(session);
    }
    std::shared_ptr<CHTTPSession> getSession(std::string token) {
        return m_sessions.getSession(token);
    }
    bool removeSession(const std::string& token) { return m_sessions.removeSession(token); }
    size_t removeHolder(const std::string& holder, int keptRole) {
        return m_sessions.removeHolder(holder, keptRole);
    }

    const REST_SETTINGS& settings() const { return m_settings; }
    JWT_SETTINGS jwtSettings() const;
    // The module's session, through which logins reach the dispatcher; null while not started.
    DP::CDLL_ScbBase* moduleSession() const { return m_moduleSession; }
    void setModuleSession(DP::CDLL_ScbBase* session) { m_moduleSession = session; }
    // The pool of the changes.
    CHandlerPool* changePool() const { return m_changePool.get(); }
    // The object database the handlers read; null until start found it.
    std::shared_ptr<const DatabaseORM::storage_t> storage() const;
    void setStorage(std::shared_ptr<DatabaseORM::storage_t> storage);
    // The listeners now open, as "http://host:port" or "https://host:port".
    std::vector<std::string> openListeners() const;

private:
    REST();

    struct LISTENER {
        LISTENER_ADDRESS m_address;
        std::unique_ptr<DP::CModuleListener> m_listener;
        bool m_open = false;
        bool m_reported = false;
    };

    void openListener(LISTENER& listener);
    void stopListeners();

    static REST* m_instance;
    std::string m_settingsFolder;
    bool m_settingsRead = false;
    REST_SETTINGS m_settings;
    CSessionTable m_sessions;
    mutable std::mutex m_keysSync;
    JWT_SETTINGS m_jwt;
    DP::CDLL_ScbBase* m_moduleSession = nullptr;
    std::unique_ptr<CHandlerPool> m_changePool;
    mutable std::mutex m_listenersSync;
    std::vector<LISTENER> m_listeners;
    // Every request reads the storage, from every thread of the service port at once; it changes
    // only when the module starts and stops.
    mutable std::shared_mutex m_storageSync;
    std::shared_ptr<DatabaseORM::storage_t> m_storage;
};

} // namespace VXWEB
