// Verification of the JSON Web Tokens of the token login. A token is accepted only in the compact
// form with the algorithm HS256 (no other algorithm, "none" included, is ever tried), an issuer
// that is one of the four client ids and the same as the client id sent with it, and a signature
// made with one of the two keys of the installation: the administrator key grants role 1, the
// user key role 2. "exp" is required unless the settings relax it; "exp", "nbf" and "iat", where
// present, must be whole numbers of seconds and hold against the wall clock without leeway, and
// "exp" may lie at most the settings' longest lifetime ahead, so that a token once signed does not
// stay good for years. An
// empty key signs nothing: with both keys empty no token is accepted.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace VXWEB {

struct JWT_SETTINGS {
    std::string m_adminKey;
    std::string m_userKey;
    bool m_requireExp = true;
    // The furthest ahead of now an "exp" may lie, in seconds.
    int64_t m_maxLifetimeSeconds = 86400;
};

class JWTAuthentication {
public:
    // now: seconds since 1970 of the wall clock, against which the time claims are checked.
    JWTAuthentication(const std::string& token, const JWT_SETTINGS& settings, int64_t now);

    // The role the token grants for that client id: 1, 2, or 0 when it is refused. Never throws.
    int verify(const std::string& clientId);
    // The token's issuer, once verify has read it.
    const std::string& issuer() const { return m_issuer; }

private:
    std::string m_adminKey;
    std::string m_userKey;
    bool m_requireExp;
    int64_t m_maxLifetimeSeconds;
    int64_t m_now;
    std::string m_token;
    std::string m_issuer;
    std::vector<std::string> m_clientIds;
};

} // namespace VXWEB
