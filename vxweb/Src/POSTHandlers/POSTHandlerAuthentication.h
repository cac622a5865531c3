// The logins of the REST interface and the bearer check of every other request.
//
// POST "/auth": the user name and password come Base64-coded in the "Authorization" header
// ("<scheme> <base64 of name:password>", split at the first ":", so a password may contain ":");
// POST "/authJwt": a token in the form member "jwt". Both take a form body
// ("application/x-www-form-urlencoded") whose "client_id" names the kind of client, and answer
// "access_token" (32 letters and digits from the system's random source), "token_type" "bearer"
// and "scope" "admin" or "user". Every refusal is the same 401, which never says what failed.
// POST "/logout" ends the session of the bearer token it carries.
#pragma once

#include "RouterFunction.h"

#include <string>

namespace VXWEB {

// The table of the login routes; the POST frame walks it before it asks for a token.
RouterFunction& authPaths();

HandlerResult POST_handle_auth(const web::http::http_request& request);
HandlerResult POST_handle_authJwt(const web::http::http_request& request);
HandlerResult POST_handle_logout(const web::http::http_request& request);

// Logs the user on and registers a session under token; false for every refusal, also while
// repeated failures of that user name from that caller's peer group hold the caller back.
// systemFailed, when given, tells a refusal because the system could not check the login.
bool AuthenticateUser(const std::string& userName, const std::string& password,
                      const std::string& token, const std::string& clientId, int& role,
                      const std::string& callerGroup, bool* systemFailed = nullptr);
// The peer group (DP::PeerGroup) of the requests that the service port hands to this thread,
// while the scope lasts: the port names it from the kernel's socket tables, so no header of the
// request names a caller.
class CPortCaller {
public:
    explicit CPortCaller(const std::string& group);
    CPortCaller(const CPortCaller&) = delete;
    CPortCaller& operator=(const CPortCaller&) = delete;
    ~CPortCaller();
    // The group of the port's request served on this thread; null for any other request.
    static const std::string* group();

private:
    const std::string* m_previous;
};
// The peer group of the client that sent the request: the one the service port named for its
// request (CPortCaller), else that of the connection's peer address (DP::PeerGroupOfAddress).
std::string callerGroup(const web::http::http_request& request);
// Verifies the token text and registers a session under token; false for every refusal.
bool AuthenticateJWT(const std::string& jwt, const std::string& token, const std::string& clientId,
                     int& role);

// A new session token: 32 characters drawn uniformly from the 62 letters and digits.
std::string generateToken();

// Whether the request carries "Authorization: Bearer <token>" of a live session whose account
// still holds its role; its role then. change: the request changes something, and the account of a
// credential session is asked about afresh (a read trusts an answer of the last 30 seconds).
// holder, when given, is set to whose sessions the token's counts among (an account, or one key's
// tokens of one issuer), the caller the request's work is for.
bool authorizeRequest(const web::http::http_request& request, int& role, bool change = false,
                      std::string* holder = nullptr);
// The same for the value of the request's "Authorization" field.
bool authorizeBearer(const std::string& authorization, int& role, bool change = false,
                     std::string* holder = nullptr);
// Whether a request on the calling thread was let in with the token of an administrator's
// session, or a login on it made one, since the last call, which forgets it: the service port
// keeps a reserve of its connections for administrators who have logged in.
bool servedAnAdministrator();

// User name and password of an "Authorization" value "<scheme> <base64 of name:password>": the
// scheme word is not examined, the decoded text is split at its first ":" (both empty without
// one). False for a value without a blank.
bool readCredentials(const std::string& authorization, std::string& userName,
                     std::string& password);

// The bytes of a standard Base64 text; empty for a text that is not one.
std::string base64_decode(const std::string& text);

} // namespace VXWEB
