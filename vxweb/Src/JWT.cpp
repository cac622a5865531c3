// HS256 token verification on OpenSSL's HMAC.
#include "JWT.h"

#include "JsonFields.h"
#include "RestText.h"
#include "VxWebModule.h"

#include "TlxTrace.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <rapidjson/document.h>

#include <ctime>

namespace VXWEB {

namespace {

constexpr unsigned TRC_JWT = 0x1;

bool parseObject(const std::string& part, rapidjson::Document& document) {
    std::string text;
    if (!decodeBase64(part, true, text))
        return false;
    return readJsonText(text, document) == JsonText::READ && document.IsObject();
}

// A time claim: absent, or a whole number. false for any other value.
bool timeClaim(const rapidjson::Document& payload, const char* name, bool& present,
               int64_t& value) {
    auto member = payload.FindMember(name);
    present = member != payload.MemberEnd();
    if (!present)
        return true;
    if (!member->value.IsInt64())
        return false;
    value = member->value.GetInt64();
    return true;
}

bool signedWith(const std::string& key, const std::string& signingInput,
                const std::string& signature) {
    if (key.empty())
        return false;
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned length = 0;
    if (!HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()),
              reinterpret_cast<const unsigned char*>(signingInput.data()), signingInput.size(), mac,
              &length))
        return false;
    return signature.size() == length && CRYPTO_memcmp(mac, signature.data(), length) == 0;
}

} // namespace

JWTAuthentication::JWTAuthentication(const std::string& token, const JWT_SETTINGS& settings,
                                     int64_t now)
    : m_adminKey(settings.m_adminKey), m_userKey(settings.m_userKey),
      m_requireExp(settings.m_requireExp), m_maxLifetimeSeconds(settings.m_maxLifetimeSeconds),
      m_now(now), m_token(token), m_clientIds{"PLMO_CLIENT_QIRN", "PLMO_CLIENT_CLI",
                                              "PLMO_CLIENT_HTML5", "PLMO_CLIENT_UNATT"} {}

int JWTAuthentication::verify(const std::string& clientId) {
    try {
        const size_t first = m_token.find('.');
        const size_t second = first == std::string::npos ? first : m_token.find('.', first + 1);
        if (second == std::string::npos || m_token.find('.', second + 1) != std::string::npos) {
            TLX_TRACE(TRC_JWT, "JWT, token decryption failed! %s", "not three parts");
            return 0;
        }
        rapidjson::Document header, payload;
        std::string signature;
        if (!parseObject(m_token.substr(0, first), header) ||
            !parseObject(m_token.substr(first + 1, second - first - 1), payload) ||
            !decodeBase64(m_token.substr(second + 1), true, signature)) {
            TLX_TRACE(TRC_JWT, "JWT, token decryption failed! %s", "not Base64url JSON");
            return 0;
        }
        auto alg = header.FindMember("alg");
        if (alg == header.MemberEnd() || !alg->value.IsString() ||
            std::string(alg->value.GetString()) != "HS256") {
            TLX_TRACE(TRC_JWT, "JWT, token verification failed: %s", "wrong algorithm");
            return 0;
        }
        auto iss = payload.FindMember("iss");
        if (iss == payload.MemberEnd() || !iss->value.IsString())
            return 0;
        const std::string issuer(iss->value.GetString(), iss->value.GetStringLength());
        bool known = false;
        for (const std::string& id : m_clientIds)
            known = known || id == issuer;
        if (!known)
            return 0;
        m_issuer = issuer;
        if (clientId != m_issuer)
            return 0;

        bool hasExp = false, hasNbf = false, hasIat = false;
        int64_t exp = 0, nbf = 0, iat = 0;
        if (!timeClaim(payload, "exp", hasExp, exp) || !timeClaim(payload, "nbf", hasNbf, nbf) ||
            !timeClaim(payload, "iat", hasIat, iat)) {
            TLX_TRACE(TRC_JWT, "JWT, token verification failed: %s", "time claim not an integer");
            return 0;
        }
        if ((!hasExp && m_requireExp) || (hasExp && m_now > exp) || (hasNbf && m_now < nbf) ||
            (hasIat && m_now < iat)) {
            TLX_TRACE(TRC_JWT, "JWT, token verification failed: %s", "token expired");
            return 0;
        }
        // Not expired, so the difference cannot overflow.
        if (hasExp && exp - m_now > m_maxLifetimeSeconds) {
            TLX_TRACE(TRC_JWT, "JWT, token verification failed: %s", "expiry too far ahead");
            return 0;
        }

        const std::string signingInput = m_token.substr(0, second);
        if (signedWith(m_adminKey, signingInput, signature)) {
            TLX_TRACE(TRC_JWT, "JWT, verified as ADMIN!");
            return 1;
        }
        if (signedWith(m_userKey, signingInput, signature)) {
            TLX_TRACE(TRC_JWT, "JWT, verified as USER!");
            return 2;
        }
        TLX_TRACE(TRC_JWT, "JWT, signature verification for USER failed, priviliges unknown, %s",
                  "signature verification failed");
        return 0;
    } catch (const std::exception& e) {
        TLX_TRACE(TRC_JWT, "JWT, token decryption failed! %s", e.what());
        return 0;
    } catch (...) {
        TLX_TRACE(TRC_JWT, "JWT, unknown exception thrown! %s", "");
        return 0;
    }
}

} // namespace VXWEB
