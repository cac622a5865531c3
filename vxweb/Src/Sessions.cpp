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

void CSessionTable::setLimits(const SESSION_LIMITS& limits) {
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    m_limits = limits;
}

void CSessionTable::addSession(const std::shared_ptr<CHTTPSession>& session) {
    const int64_t now = m_clock();
    session->m_created = now;
    session->m_lastAccess = now;
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    size_t held = 0;
    for (const auto& s : m_sessions)
        held += s->m_userName == session->m_userName;
    for (auto it = m_sessions.begin(); it != m_sessions.end() && held >= m_limits.m_perUser;) {
        if ((*it)->m_userName == session->m_userName) {
            it = m_sessions.erase(it);
            --held;
        } else {
            ++it;
        }
    }
    m_sessions.push_back(session);
}

void CSessionTable::purge(int64_t now) {
    std::erase_if(m_sessions, [&](const std::shared_ptr<CHTTPSession>& s) {
        return s->m_lastAccess + m_limits.m_idleSeconds < now ||
               s->m_created + m_limits.m_lifetimeSeconds < now;
    });
}

std::shared_ptr<CHTTPSession> CSessionTable::getSession(const std::string& token) {
    const int64_t now = m_clock();
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    purge(now);
    if (token.empty())
        return nullptr;
    std::shared_ptr<CHTTPSession> found;
    for (const auto& s : m_sessions) {
        if (sameToken(s->m_token, token)) {
            s->m_lastAccess = now;
            found = s;
        }
    }
    return found;
}

bool CSessionTable::removeSession(const std::string& token) {
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    return !token.empty() && std::erase_if(m_sessions, [&](const auto& s) {
                                 return sameToken(s->m_token, token);
                             }) > 0;
}

size_t CSessionTable::size() const {
    std::lock_guard<std::mutex> lock(m_sessionsMutex);
    return m_sessions.size();
}

} // namespace VXWEB
