// Login endpoints, tokens and the bearer check.
#include "POSTHandlers/POSTHandlerAuthentication.h"

#include "JWT.h"
#include "Linux/Login_Linux.h"
#include "REST.h"
#include "RestErrors.h"
#include "RestText.h"
#include "VxWebModule.h"

#include "DpDispatcher.h"

#include "TlxCrypt.h"
#include "TlxTrace.h"

#include <openssl/rand.h>

#include <ctime>
#include <map>
#include <memory>
#include <stdexcept>
#include <utility>
#include <vector>

namespace VXWEB {

using web::http::http_request;
using web::http::status_codes;

namespace {

constexpr unsigned TRC_AUTH = 0x1;
const char FORM_TYPE[] = "application/x-www-form-urlencoded";
const char ALPHABET[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
constexpr size_t TOKEN_LENGTH = 32;

std::vector<std::string> split(const std::string& text, char separator) {
    std::vector<std::string> fields;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(separator, start);
        fields.push_back(text.substr(start, end - start));
        if (end == std::string::npos)
            return fields;
        start = end + 1;
    }
}

// The form members of the body, or false when the body is not a form. A member's name ends at its
// first "=" and its value is all the rest, so that a value is never cut short: a token whose
// signature carries "=" padding keeps it and is refused, rather than taken without it. Names and
// values are taken as they stand; the last of several members of one name wins.
bool readForm(const http_request& request, std::map<std::string, std::string>& form) {
    utility::string_t type;
    if (!request.headers().match("Content-Type", type) || type != FORM_TYPE)
        return false;
    // The request is a handle: the copy reads the one body.
    http_request handle = request;
    const std::string body = handle.extract_utf8string(true).get();
    for (const std::string& piece : split(body, '&')) {
        const size_t equals = piece.find('=');
        if (equals != std::string::npos)
            form[piece.substr(0, equals)] = piece.substr(equals + 1);
    }
    return true;
}

std::string member(const std::map<std::string, std::string>& form, const char* name) {
    auto it = form.find(name);
    return it == form.end() ? std::string() : it->second;
}

// A request on this thread was let in as an administrator's, or made an administrator's session
// (servedAnAdministrator).
thread_local bool t_servedAnAdministrator = false;

HandlerResult loginReply(const std::string& token, int role) {
    if (role == 1)
        t_servedAnAdministrator = true;
    rapidjson::Document body;
    auto& allocator = body.GetAllocator();
    body.SetObject();
    body.AddMember("access_token", rapidjson::Value(token.c_str(), allocator), allocator);
    body.AddMember("token_type", "bearer", allocator);
    body.AddMember("scope", rapidjson::StringRef(role == 1 ? "admin" : "user"), allocator);
    return {status_codes::OK, std::move(body)};
}

// How long a read trusts the last check of a credential session's account; a change always asks
// again.
constexpr int64_t RECHECK_READS_AFTER = 30;

std::shared_ptr<CHTTPSession> makeSession(const std::string& userName, const std::string& holder,
                                          const std::string& token, const std::string& clientId,
                                          int role) {
    auto session = std::make_shared<CHTTPSession>();
    session->m_userName = userName;
    session->m_holder = holder;
    session->m_clientType = getClientType(clientId);
    session->m_state = 1;
    session->m_token = token;
    session->m_role = role;
    return session;
}

// The token of an "Authorization" value "Bearer <token>"; false without one.
bool bearerToken(const std::string& value, std::string& token) {
    std::vector<std::string> fields = split(value, ' ');
    if (fields.size() < 2 || fields[0] != "Bearer")
        return false;
    token = fields[1];
    return true;
}

} // namespace

RouterFunction& authPaths() {
    static RouterFunction router = [] {
        RouterFunction table(makePostRouteKey("/auth"), POST_handle_auth);
        table.route(makePostRouteKey("/authJwt"), POST_handle_authJwt);
        table.route(makePostRouteKey("/logout"), POST_handle_logout);
        return table;
    }();
    return router;
}

std::string base64_decode(const std::string& text) {
    std::string bytes;
    return decodeBase64(text, false, bytes) ? bytes : std::string();
}

bool readCredentials(const std::string& authorization, std::string& userName,
                     std::string& password) {
    std::vector<std::string> fields = split(authorization, ' ');
    if (fields.size() < 2)
        return false;
    std::string credentials = base64_decode(fields[1]);
    TLX::Crypt::CWipeOnExit wipeCredentials(credentials);
    const size_t colon = credentials.find(':');
    if (colon != std::string::npos) {
        userName = credentials.substr(0, colon);
        password = credentials.substr(colon + 1);
    }
    return true;
}

HandlerResult POST_handle_auth(const http_request& request) {
    std::map<std::string, std::string> form;
    if (!readForm(request, form))
        return makeErrorResponse(status_codes::Unauthorized);
    const std::string clientId = member(form, "client_id");
    utility::string_t authorization;
    if (!request.headers().match("Authorization", authorization))
        return makeErrorResponse(status_codes::Unauthorized);
    std::string userName, password;
    TLX::Crypt::CWipeOnExit wipePassword(password);
    if (!readCredentials(authorization, userName, password))
        return makeErrorResponse(status_codes::Unauthorized);
    const std::string group = callerGroup(request);
    const CLoginSeats::Seat seat(DP::LoginSeats(), group);
    if (!seat.taken()) {
        TLX_TRACE(TRC_AUTH, "Login of %s from %s refused: its group has %u logins in flight",
                  userName.c_str(), group.c_str(), CLoginSeats::PER_GROUP);
        return makeErrorResponse(status_codes::ServiceUnavailable);
    }
    const std::string token = generateToken();
    int role = 0;
    bool systemFailed = false;
    if (!AuthenticateUser(userName, password, token, clientId, role, group, &systemFailed))
        // A login the system could not check says nothing of the password: the caller is told to
        // try again, never that its password was wrong.
        return makeErrorResponse(systemFailed ? status_codes::ServiceUnavailable
                                              : status_codes::Unauthorized);
    return loginReply(token, role);
}

HandlerResult POST_handle_authJwt(const http_request& request) {
    std::map<std::string, std::string> form;
    if (!readForm(request, form))
        return makeErrorResponse(status_codes::Unauthorized);
    const std::string jwt = member(form, "jwt");
    if (jwt.empty())
        return makeErrorResponse(status_codes::Unauthorized);
    const std::string token = generateToken();
    int role = 0;
    if (!AuthenticateJWT(jwt, token, member(form, "client_id"), role))
        return makeErrorResponse(status_codes::Unauthorized);
    return loginReply(token, role);
}

HandlerResult POST_handle_logout(const http_request& request) {
    utility::string_t authorization;
    std::string token;
    if (!request.headers().match("Authorization", authorization) ||
        !bearerToken(authorization, token) || !REST::getInstance()->removeSession(token))
        return makeErrorResponse(status_codes::Unauthorized);
    return makeErrorResponse(status_codes::NoContent);
}

bool AuthenticateUser(const std::string& userName, const std::string& password,
                      const std::string& token, const std::string& clientId, int& role,
                      const std::string& callerGroup, bool* systemFailed) {
    REST* rest = REST::getInstance();
    DP::CDLL_ScbBase* session = rest->moduleSession();
    if (!session || userName.empty())
        return false;
    auto login = std::make_shared<CLoginImp>(*session);
    try {
        login->Login(userName, password, callerGroup);
    } catch (const std::runtime_error& refused) {
        if (systemFailed)
            *systemFailed = std::string(refused.what()) == CLoginImp::SYSTEM_FAILED;
        return false;
    }
    const int granted = roleOf(*login);
    if (granted == 0)
        return false;
    auto made = makeSession(userName, "account:" + userName, token, clientId, granted);
    made->m_login = login;
    made->m_checked = monotonicSeconds();
    rest->addSession(made);
    role = granted;
    return true;
}

namespace {
thread_local const std::string* t_portCaller = nullptr;
} // namespace

CPortCaller::CPortCaller(const std::string& group) : m_previous(t_portCaller) {
    t_portCaller = &group;
}

CPortCaller::~CPortCaller() {
    t_portCaller = m_previous;
}

const std::string* CPortCaller::group() {
    return t_portCaller;
}

std::string callerGroup(const http_request& request) {
    if (const std::string* group = CPortCaller::group())
        return *group;
    return DP::PeerGroupOfAddress(request.remote_address());
}

bool AuthenticateJWT(const std::string& jwt, const std::string& token, const std::string& clientId,
                     int& role) {
    REST* rest = REST::getInstance();
    JWTAuthentication verifier(jwt, rest->jwtSettings(), static_cast<int64_t>(std::time(nullptr)));
    const int granted = verifier.verify(clientId);
    if (granted == 0) {
        TLX_TRACE(TRC_AUTH, "Verificiation failed, cannot grant access!");
        return false;
    }
    TLX_TRACE(TRC_AUTH, "Verificiation succes, access granted, creating session.");
    // The two keys are two holders: user-key tokens never end the sessions of the administrator
    // key's.
    rest->addSession(makeSession(verifier.issuer(),
                                 (granted == 1 ? "admin key:" : "user key:") + verifier.issuer(),
                                 token, clientId, granted));
    role = granted;
    TLX_TRACE(TRC_AUTH, "JWT authentication session created!");
    return true;
}

std::string generateToken() {
    // 62 * 4 = 248: bytes from 248 up are drawn again, so every character is equally likely.
    std::string token;
    unsigned char bytes[64];
    while (token.size() < TOKEN_LENGTH) {
        if (RAND_bytes(bytes, sizeof(bytes)) != 1)
            throw std::runtime_error("no random bytes for a session token");
        for (unsigned char b : bytes)
            if (b < 248 && token.size() < TOKEN_LENGTH)
                token.push_back(ALPHABET[b % 62]);
    }
    return token;
}

bool authorizeRequest(const http_request& request, int& role, bool change, std::string* holder) {
    utility::string_t authorization;
    return request.headers().match("Authorization", authorization) &&
           authorizeBearer(authorization, role, change, holder);
}

namespace {

// Whether the account of a credential session still holds the role of its login. A change asks
// the system every time, a read when the last question is older than RECHECK_READS_AFTER; an
// account that is gone, locked or has lost its group ends the sessions of its login name that
// grant more than it holds now, so that no token of it outlives the right it was given for.
bool rightsStand(CHTTPSession& session, bool change) {
    if (!session.m_login)
        return true;
    const int64_t now = monotonicSeconds();
    if (!change && now - session.m_checked.load() < RECHECK_READS_AFTER)
        return true;
    int held = 0;
    {
        std::lock_guard<std::mutex> lock(session.m_loginSync);
        if (session.m_login->Recheck() == 1)
            held = roleOf(*session.m_login);
        session.m_checked = now;
    }
    // A role of 1 is the higher one: only a loss ends sessions, those that grant more than the
    // account holds now. A later login with the lesser role stays.
    if (held != 0 && (held == session.m_role || held == 1))
        return true;
    const size_t ended = REST::getInstance()->removeHolder(session.m_holder, held);
    TLX_TRACE(TRC_AUTH, "The account of %s lost the rights of its login: %d sessions ended",
              session.m_userName.c_str(), static_cast<int>(ended));
    return false;
}

} // namespace

bool authorizeBearer(const std::string& authorization, int& role, bool change,
                     std::string* holder) {
    std::string token;
    if (!bearerToken(authorization, token))
        return false;
    std::shared_ptr<CHTTPSession> session = REST::getInstance()->getSession(token);
    if (!session || !rightsStand(*session, change))
        return false;
    role = session->m_role;
    if (holder)
        *holder = session->m_holder;
    if (role == 1)
        t_servedAnAdministrator = true;
    return true;
}

bool servedAnAdministrator() {
    return std::exchange(t_servedAnAdministrator, false);
}

} // namespace VXWEB
