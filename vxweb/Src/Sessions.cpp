// The session table.
#include "Sessions.h"

#include <openssl/crypto.h>

#include <algorithm>
#include <time.h>

namespace VXWEB {

namespace {

// Tokens are compared in constant time, so the time of a refusal says nothing about how much of
// a guessed token was right.
bool sameToken(const std::string& a, const std::string& b) {
    return a.size() == b.size() && CRYPTO_memcmp(a.data(), b.data(), a.size()) == 0;
}

} // namespace

int getClientType(const std::string& clientId) {
    if (clientId == "PLMO_CLIENT_HTML5")
        return CLIENT_HTML5;
    if (clientId == "PLMO_CLIENT_CLI")
        return CLIENT_CLI;
    if (clientId == "PLMO_CLIENT_QIRN")
        return CLIENT_QIRN;
    if (clientId == "PLMO_CLIENT_UNATT")
        return CLIENT_UNATT;
    return CLIENT_UNKNOWN;
}

int64_t monotonicSeconds() {
    timespec now{};
    ::clock_gettime(CLOCK_MONOTONIC, &now);
    return now.tv_sec;
}

std::unique_lock<std::shared_mutex> CSessionTable::lockForChange() {
    std::unique_lock<std::shared_mutex> lock(m_sessionsMutex);
    ++m_changes;
    return lock;
}

void CSessionTable::setLimits(const SESSION_LIMITS& limits) {
    const auto lock = lockForChange();
    m_limits = limits;
}

void CSessionTable::addSession(const std::shared_ptr<CHTTPSession>& session) {
    const int64_t now = m_clock();
    session->m_created = now;
    session->m_lastAccess = now;
    const auto lock = lockForChange();
    size_t held = 0;
    for (const auto& s : m_sessions)
        held += s->m_holder == session->m_holder;
    for (auto it = m_sessions.begin(); it != m_sessions.end() && held >= m_limits.m_perUser;) {
        if ((*it)->m_holder == session->m_holder) {
            it = m_sessions.erase(it);
            --held;
        } else {
            ++it;
        }
    }
    m_sessions.push_back(session);
}

bool CSessionTable::ended(const CHTTPSession& session, int64_t now) const {
    return session.m_lastAccess.load() + m_limits.m_idleSeconds < now ||
           session.m_created + m_limits.m_lifetimeSeconds < now;
}

void CSessionTable::purge(int64_t now) {
    std::erase_if(m_sessions,
                  [&](const std::shared_ptr<CHTTPSession>& s) { return ended(*s, now); });
}

std::shared_ptr<CHTTPSession> CSessionTable::getSession(const std::string& token) {
    const int64_t now = m_clock();
    std::shared_ptr<CHTTPSession> found;
    {
        std::shared_lock lock(m_sessionsMutex);
        bool anyEnded = false;
        for (const auto& s : m_sessions) {
            anyEnded = anyEnded || ended(*s, now);
            if (sameToken(s->m_token, token))
                found = s;
        }
        if (!anyEnded) {
            if (token.empty() || !found)
                return nullptr;
            // Lookups at once each refresh: the latest time stays.
            int64_t last = found->m_lastAccess.load();
            while (last < now && !found->m_lastAccess.compare_exchange_weak(last, now)) {
            }
            return found;
        }
    }
    // Something has ended: it goes first, as it would at any look-up.
    const auto lock = lockForChange();
    purge(now);
    found.reset();
    if (token.empty())
        return nullptr;
    for (const auto& s : m_sessions) {
        if (sameToken(s->m_token, token)) {
            s->m_lastAccess = now;
            found = s;
        }
    }
    return found;
}

bool CSessionTable::removeSession(const std::string& token) {
    const auto lock = lockForChange();
    return !token.empty() && std::erase_if(m_sessions, [&](const auto& s) {
                                 return sameToken(s->m_token, token);
                             }) > 0;
}

size_t CSessionTable::removeHolder(const std::string& holder, int keptRole) {
    const auto lock = lockForChange();
    return std::erase_if(m_sessions, [&](const auto& s) {
        return s->m_holder == holder && (keptRole == 0 || s->m_role != keptRole);
    });
}

size_t CSessionTable::size() const {
    std::shared_lock lock(m_sessionsMutex);
    return m_sessions.size();
}

} // namespace VXWEB
