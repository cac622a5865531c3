// HTTP connections: the request loop of a connection, the web sessions of HTTP modules (found by
// the session cookie and the module's PrivateURL), and the dispatcher's own answers (the
// plain-HTTP policy, static files of the web folder, new web sessions).
//
// The current language is shared by all connections: a request without a session sets it and the
// next request of a session takes it over. Single-sign-on identities (ticket, login text, user
// name) are never shared: each web session keeps its own, and a request without a session starts
// without one.
#include "DpClock.h"
#include "DpDispatcher.h"
#include "DpEcb.h"
#include "DpFramework.h"
#include "DpHttpConnection.h"
#include "DpHttpReq.h"
#include "DpModule.h"
#include "DpRestForward.h"
#include "DpScb.h"

#include "TlxExceptions.h"
#include "TlxThread.h"
#include "TlxThreadCB.h"

#include <openssl/rand.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace DP {

using TLX::Sockets::CSocket;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

namespace {

// Bit of a module's Protocol setting: the module is reached over HTTP under its PrivateURL.
constexpr unsigned PROTOCOL_HTTP = 0x1;
constexpr unsigned RETRIES_LATER = 800;
// The waits for a session's other calls before its cookie goes: steps of a second.
constexpr unsigned CALL_WAIT_STEP_MS = 1000;
// A logout waits for the session's other calls, but a hung call must not hold the connection
// for ever: seconds of the dispatcher's clock.
constexpr unsigned LOGOUT_WAIT_S = 60;
constexpr unsigned STOPPED_WAIT_STEPS = 6;
constexpr unsigned STOPPED_READ_TIMEOUT_MS = 15000;

// Requests under this path go to the REST listener.
constexpr char REST_PREFIX[] = "/api/v1/";

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The absolute path with its "." and ".." segments resolved and empty segments dropped, a final
// "/" kept; false for a path that is not absolute or whose ".." climbs above the root.
bool NormalPath(const std::string& path, std::string& normal) {
    if (path.empty() || path[0] != '/')
        return false;
    std::vector<std::string> segments;
    bool directory = false;
    for (size_t pos = 1; pos <= path.size();) {
        size_t end = std::min(path.find('/', pos), path.size());
        std::string segment = path.substr(pos, end - pos);
        directory = segment.empty() || segment == "." || segment == "..";
        if (segment == "..") {
            if (segments.empty())
                return false;
            segments.pop_back();
        } else if (!segment.empty() && segment != ".") {
            segments.push_back(segment);
        }
        pos = end + 1;
    }
    normal.clear();
    for (const std::string& segment : segments)
        normal += "/" + segment;
    if (normal.empty() || directory)
        normal += "/";
    return true;
}

// The language id of a text's first two characters in lower case, the first in the high byte;
// a language chosen in capitals is the same language.
unsigned LanguageOf(const char* text) {
    unsigned first = static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(text[0])));
    if (first == 0)
        return 0;
    return (first << 8) |
           static_cast<unsigned char>(std::tolower(static_cast<unsigned char>(text[1])));
}

// Enough of a cookie value to follow a session through the traces, too little to use it.
std::string TracedCookie(const char* cookie) {
    return std::string(cookie, std::min<size_t>(std::strlen(cookie), 4)) + "...";
}

// A session cookie value nobody can guess: 128 random bits in upper-case hexadecimal.
std::string NewCookie() {
    CThrowState ts;
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        TLX_RAISE(ts, TLX::TLX_ERR_UNEXPECTED_RESULT, "RAND_bytes");
    std::string cookie;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof(hex), "%02X", b);
        cookie += hex;
    }
    return cookie;
}

// From now on the session's cookie finds it no more.
void DropCookie(CScb& scb) {
    CSyncGuard lock;
    CEcb::m_ScbSync.Wait(lock, TLX::WAIT_FOREVER);
    TLX_TRACE(TRC_POLL, "Delete cookie %s for Server-Session-ID=%d",
              TracedCookie(scb.m_Cookie.C_Str()).c_str(), scb.m_uID);
    scb.SetCookie("");
}

} // namespace

unsigned CWebScb::DealHttpConnection(CHttpConnection& connection) {
    CThrowState ts;
    try {
        CDispatcher* dp = pDP;
        CHttpReq& request = connection.m_Request;
        CRestConnection& rest = connection.m_Rest;
        unsigned cID = connection.m_uID;
        // Every wait of the connection ends when the service stops.
        TLX::Threading::CInterruptGuard interrupt;
        interrupt.SetWaitInterrupt(dp->m_WaitIntr);
        unsigned& retries = connection.m_uRetries;
        CCurrentThread current;
        std::string& cookieToDelete = connection.m_CookieToDelete;
        bool first = true;
        if (CScb* parked = std::exchange(connection.m_pParkedScb, nullptr)) {
            // The module's parked request, woken: its module answers it now or parks it again.
            CSyncGuard session;
            parked->Enter(&session);
            parked->Leave();
            switch (ServeInSession(connection, *parked, true)) {
            case SESSION_NEXT::Parked:
                return URET_AwaitWake;
            case SESSION_NEXT::End:
                return 1;
            case SESSION_NEXT::GoOn:
                break;
            }
            if (request.m_bPostData && request.m_uContentLength != 0)
                TLX_RAISE(ts, DP_ERR_POST_UNEXPECTED, "");
            if (!request.m_bKeepAlive)
                return 1;
            first = false;
            request.SkipBody();
            connection.AwaitHead();
        }
        for (;; first = false, request.SkipBody(), connection.AwaitHead()) {
            // The wait for a request is the intake's. After an answer the socket's own event is not
            // asked: the intake's, armed again, tells of bytes that are there as well, and the
            // client has seldom sent its next request by then.
            if (!connection.m_Reader.RequestArrived(first))
                return URET_AwaitHead;
            uint32_t rID = ++dp->m_uLastRequestID;
            current.SetThreadName("tID=0x%x, cID=%d, rID=%d")
                << current.GetThreadID() << cID << rID;
            unsigned header = 0;
            {
                CThrowState read;
                try {
                    header = request.ReadHeader(retries);
                } catch (unsigned) {
                    TLX::Exceptions::CExceptionLog log = TLX_CONTINUE(read);
                    if (request.Refusal() == 0)
                        return log.tryThrow(0);
                    TLX::Exceptions::CErrorLog refused;
                    log >> refused;
                    TLX_TRACE(TRC_POLL, "DealHttpConnection() - head refused with %d (%s)\n%S",
                              request.Refusal(), current.GetThreadName(), refused);
                    request.SendRefusal();
                    break;
                }
            }
            if (header == CHttpReq::URET_ProxyConnection) {
                TLX_TRACE(TRC_POLL, "DealHttpConnection() - URET_ProxyConnection -  break (%s)",
                          current.GetThreadName());
                break;
            }
            if (header == CHttpReq::URET_BadHeader) {
                // The rest of that request cannot be told from the next one: answer and end.
                TLX_TRACE(TRC_POLL, "DealHttpConnection() - URET_BadHeader - continue (%s)",
                          current.GetThreadName());
                request.m_bKeepAlive = 0;
                request.m_HttpVersion = "HTTP/1.1";
                request.SendError(501);
                break;
            }
            // A module's listener serves the module alone, in the protocol it was opened for.
            if (request.m_bForModule) {
                rest.ServeModule(request);
                if (request.m_bPostData && request.m_uContentLength != 0)
                    TLX_RAISE(ts, DP_ERR_POST_UNEXPECTED, "");
                if (!request.m_bKeepAlive)
                    break;
                continue;
            }
            // The plain-HTTP policy holds for sessions too: a session's cookie never travels in
            // the clear where the policy wants TLS.
            if (RefusePlainHttp(request)) {
                if (!request.m_bKeepAlive)
                    break;
                continue;
            }
            CSyncGuard session;
            // OPTIONS is the REST interface's only: no module session answers it.
            CScb* scb = request.m_bOptions ? nullptr : GetSession(session, request);
            if (!std::strstr(request.m_RequestURI.C_Str(), "/CtrlPoll.sjt"))
                request.m_Cookie = "";
            if (scb) {
                TLX_TRACE(TRC_POLL, "DealHttpConnection() - session valid (%s)",
                          current.GetThreadName());
                const SESSION_NEXT next = ServeInSession(connection, *scb, false);
                if (next == SESSION_NEXT::Parked)
                    return URET_AwaitWake;
                if (next == SESSION_NEXT::End)
                    break;
            } else {
                TLX_TRACE(TRC_POLL, "DealHttpConnection() - session not valid (%s)",
                          current.GetThreadName());
                retries = RETRIES_LATER;
                if (!cookieToDelete.empty()) {
                    request.m_Cookie = "-";
                    request.m_CookiePath = cookieToDelete.c_str();
                    cookieToDelete.clear();
                }
                SetRequestLanguage(request);
                request.m_ClientAddress = connection.m_Reader.PeerAddress().c_str();
                DealRequest(request, rest);
            }
            if (request.m_bPostData && request.m_uContentLength != 0) {
                TLX_TRACE(TRC_POLL, "LEAVE DealHttpConnection() with throw");
                TLX_RAISE(ts, DP_ERR_POST_UNEXPECTED, "");
            }
            // The answer told the client that the connection closes.
            if (!request.m_bKeepAlive)
                break;
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CWebScb::SESSION_NEXT CWebScb::ServeInSession(CHttpConnection& connection, CScb& scb,
                                              bool resumed) {
    CHttpReq& request = connection.m_Request;
    CCurrentThread current;
    // The session's module answers in its own time: on this thread, or parked without one.
    CIntake::BeforeLongWait();
    request.m_bResumed = resumed ? 1 : 0;
    if (!resumed) {
        request.m_uParkKey = 0;
        request.m_bParkEnds = 0;
    }
    const uint64_t key = request.m_uParkKey;
    unsigned result = DealSessionRequest(request, scb);
    request.m_bResumed = 0;
    if (result == URET_AwaitWake && request.m_uParkKey != 0 && request.m_uParkKey != key) {
        // Entered until the module is called again with the request.
        scb.Enter();
        connection.m_pParkedScb = &scb;
        return SESSION_NEXT::Parked;
    }
    if (result == URET_LogOut) {
        TLX_TRACE(TRC_POLL, "URET_LogOut found!");
        // The wait is counted from before the cookie goes: whoever sees the cookie gone sees the
        // wait begun.
        const unsigned start = CClock::Now();
        DropCookie(scb);
        while (CClock::Now() - start < LOGOUT_WAIT_S && scb.m_nThreads.Count() >= 2)
            current.Sleep(CALL_WAIT_STEP_MS);
        // The module has answered already; the next answer on this connection tells the client
        // to forget the cookie.
        connection.m_CookieToDelete = scb.m_pEcb->PrivateURL.C_Str();
    }
    if (result == URET_SessionStopped) {
        TLX_TRACE(TRC_POLL, "URET_SessionStopped found!");
        DropCookie(scb);
        CSocket& socket = connection.m_Reader.Socket();
        socket.SetTimeout(STOPPED_READ_TIMEOUT_MS);
        for (unsigned step = 0; step < STOPPED_WAIT_STEPS && scb.m_nThreads.Count() > 1; ++step)
            current.Sleep(CALL_WAIT_STEP_MS);
        TLX_TRACE(TRC_POLL, "Before HttpCon.Close()");
        socket.Close();
        return SESSION_NEXT::End;
    }
    return SESSION_NEXT::GoOn;
}

unsigned CWebScb::DealSessionRequest(CHttpReq& request, CScb& scb) {
    CCurrentThread current;
    unsigned language = 0;
    {
        // Requests without a session replace the current language without the lock: it is
        // taken over and handed on in single steps, so that no such replacement is lost.
        CSyncGuard lock;
        m_LngLock.Enter(lock);
        if (unsigned handed = m_uLngId.exchange(0); handed != 0) {
            language = handed;
            scb.m_uLngId = handed;
        } else if ((language = scb.m_uLngId) != 0) {
            uint32_t none = 0;
            m_uLngId.compare_exchange_strong(none, language);
        }
    }
    if (language != 0)
        current.SetLngId(language);

    request.m_CookiePath = scb.m_pEcb->PrivateURL;
    // A ticket lent by the session goes back after the request, so that it never reaches another
    // session that this connection serves.
    bool lent = false;
    {
        CSyncGuard lock;
        scb.m_IdentityLock.Enter(lock);
        if (request.m_Ticket.Length() == 0 && scb.m_Ticket.Length() != 0) {
            request.m_Ticket = scb.m_Ticket.C_Str();
            lent = true;
        }
    }
    {
        CSyncGuard lock;
        m_CASLock.Enter(lock);
        request.m_bNoCASLogout = m_bNoCASLogout;
        request.m_bFlag2 = m_bFlag2;
    }
    request.m_ClientAddress = request.m_pSocket->PeerAddress().c_str();
    unsigned result = scb.m_pModuleScb->DealRequest(request);
    if (lent)
        request.m_Ticket = "";

    if (std::strstr(request.m_RequestURI.C_Str(), "/CtrlClosed.sjt")) {
        TLX_TRACE(TRC_POLL, "OK, found CtrlClosed.sjt request");
        ReadCASSettings(true);
        bool enabled;
        unsigned noLogout;
        {
            CSyncGuard lock;
            m_CASLock.Enter(lock);
            enabled = m_bCASEnabled;
            noLogout = m_bNoCASLogout;
        }
        if (enabled) {
            TLX_TRACE(TRC_MODULES, "DealHttpConnection() NoCASLogout=%d", noLogout);
            CSyncGuard lock;
            scb.m_IdentityLock.Enter(lock);
            scb.m_CASUser = "";
            scb.m_Ticket = "";
            scb.m_LoginInfo = "";
            // The connection's next request must not bring the ended identity back.
            request.m_Ticket = "";
            request.m_LoginInfo = "";
        }
    }
    return result;
}

void CWebScb::SetRequestLanguage(CHttpReq& request) {
    CCurrentThread current;
    unsigned language = 0;
    if (request.m_Language.Length() != 0) {
        language = LanguageOf(request.m_Language.C_Str());
    } else if (request.m_AcceptLanguage.Length() != 0) {
        // The browser's language replaces one chosen before only when single sign-on is on.
        bool take = true;
        if (unsigned own = current.GetLngId(); own != 0 && own != TLX::LNG_ID_ENGLISH) {
            ReadCASSettings(true);
            CSyncGuard lock;
            m_CASLock.Enter(lock);
            take = m_bCASEnabled;
        }
        if (take) {
            language = LanguageOf(request.m_AcceptLanguage.C_Str());
            request.m_Language = request.m_AcceptLanguage.C_Str();
            TLX_TRACE(TRC_POLL, "Use browser Accept-Language = |%s|",
                      request.m_AcceptLanguage.C_Str());
        }
    }
    // Every request without a session passes here: the current language is replaced only when
    // it changes, and without the process-wide lock, which each serving thread queued on.
    if (language != 0) {
        if (m_uLngId.load() != language)
            m_uLngId.store(language);
    } else if ((language = m_uLngId.load()) == 0) {
        uint32_t none = 0;
        language = m_uLngId.compare_exchange_strong(none, TLX::LNG_ID_ENGLISH) ? TLX::LNG_ID_ENGLISH
                                                                               : none;
    }
    current.SetLngId(language);
}

CScb* CWebScb::GetSession(CSyncGuard& guard, CHttpReq& request) {
    if (request.m_Cookie.Length() < 2)
        return nullptr;
    CSyncGuard lock;
    CEcb::m_ScbSync.Wait(lock, TLX::WAIT_FOREVER);
    CScb* s = FindByCookie(request.m_Cookie.C_Str());
    if (!s || !StartsWith(request.m_RequestURI.C_Str(), s->m_pEcb->PrivateURL.C_Str()))
        return nullptr;
    TLX_TRACE(TRC_POLL, "GetSession() found Cookie: KOVA=%s for Server-Session-ID=%d",
              TracedCookie(s->m_Cookie.C_Str()).c_str(), s->m_uID);
    s->Enter(&guard);
    return s;
}

unsigned CWebScb::DealRequest(CHttpReq& request, CRestConnection& rest) {
    CThrowState ts;
    try {
        const char* uri = request.m_RequestURI.C_Str();
        if (uri[0] != '/') {
            TLX_TRACE(TRC_POLL, "End DealRequest() via Req.BadRequest() %s", uri);
            return request.BadRequest();
        }
        // Only a path that lies under the REST prefix once its dot segments are resolved goes to
        // the REST listener, and in that resolved form: what the listener sees is what was
        // checked here. The dots are resolved before any other escape is decoded, and those stay:
        // a "%2F" is part of its segment, never a separator that a ".." could climb over.
        std::string restPath;
        const bool normal = NormalPath(CanonicalPath(request.m_RawPath), restPath);
        if (normal && StartsWith(restPath.c_str(), REST_PREFIX))
            return rest.Forward(request, m_uRESTPort, restPath);
        // The prefix alone, or in other letters: no module serves it, and the answer is the REST
        // interface's error body.
        if (normal && CHttpReq::RestTarget(restPath)) {
            request.m_bRestTarget = true;
            return request.BadRequest();
        }
        if (request.m_bOptions) {
            // Its body, if one was declared, is not read: the connection ends with the answer.
            request.m_bKeepAlive = 0;
            request.m_bPostData = 0;
            return request.SendError(501);
        }
        // Tickets and login texts are never lent from here: they belong to sessions.
        if (request.m_Language.Length() == 0) {
            if (unsigned current = m_uLngId.load(); current != 0) {
                const char letters[3] = {static_cast<char>(current >> 8),
                                         static_cast<char>(current & 0xFF), 0};
                request.m_Language = letters;
            }
        }
        {
            CSyncGuard lock;
            m_CASLock.Enter(lock);
            request.m_bNoCASLogout = m_bNoCASLogout;
            request.m_bFlag2 = m_bFlag2;
        }
        if (std::strcmp(uri, "/zeltraid") == 0)
            request.m_RequestURI = "/index.html";
        {
            CSyncGuard lock;
            m_NewGuiFilesLock.Enter(lock);
            std::string name = request.m_RequestURI.C_Str() + 1;
            if (m_NewGuiFiles.count(name) != 0)
                request.m_RequestURI = ("/public/newGUI/" + name).c_str();
        }
        uri = request.m_RequestURI.C_Str();
        if (StartsWith(uri, "/zeltraid") || StartsWith(uri, "/public")) {
            TLX_TRACE(TRC_POLL,
                      StartsWith(uri, "/zeltraid") ? "DealRequest() /zeltraid %s"
                                                   : "DealRequest() /public %s",
                      uri);
            return request.SendRequestedFile();
        }
        TLX_TRACE(TRC_POLL, "DealRequest() CreateWebSession %s", uri);
        CIntake::BeforeLongWait();
        return CreateWebSession(request);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

bool CWebScb::RefusePlainHttp(CHttpReq& request) {
    if (request.IsSecure())
        return false;
    bool allowed = m_Settings.AllowHTTP == 1;
    if (m_Settings.AllowHTTP == 2) {
        CSocket& socket = request.m_pSocket->Socket();
        allowed = socket.GetPeerAddr() == socket.GetLocalAddr();
    }
    if (allowed)
        return false;
    // Nothing of the request is served in the clear, not even the cookie it came with.
    request.m_Cookie = "";
    if (!request.m_bPostData) {
        TLX_TRACE(TRC_POLL, "End DealRequest() via RedirectToHTTPS() %s",
                  request.m_RequestURI.C_Str());
        RedirectToHTTPS(request);
    } else {
        // A body is refused rather than taken in the clear; it is not read, so the connection
        // cannot go on.
        request.m_bKeepAlive = 0;
        request.SendError(403);
    }
    return true;
}

unsigned CWebScb::RedirectToHTTPS(CHttpReq& request) {
    std::string target = "https://" + request.CodebaseHost() + request.m_RequestURI.C_Str();
    return request.SendRedirectHeader(target.c_str());
}

unsigned CWebScb::CreateWebSession(CHttpReq& request) {
    CThrowState ts;
    try {
        CDispatcher* dp = pDP;
        if (dp->m_uStopReq != 0)
            TLX_RAISE(ts, DP_ERR_STOPPING, "The service will already be stopped!");
        CEcb* ecb = dp->m_WebEcb.m_pNext;
        while (ecb && !((ecb->Protocol & PROTOCOL_HTTP) &&
                        StartsWith(request.m_RequestURI.C_Str(), ecb->PrivateURL.C_Str())))
            ecb = ecb->m_pNext;
        if (!ecb)
            return request.BadRequest();
        CSyncGuard session;
        CScb* scb = nullptr;
        unsigned sessions = 0;
        {
            CSyncGuard lock;
            TLX_TRACE(TRC_LOCKS,
                      "CreateWebSession() - before CFastMutex m_Ecb.m_ScbSync.Wait(Guard)");
            CEcb::m_ScbSync.Wait(lock, TLX::WAIT_FOREVER);
            TLX_TRACE(TRC_LOCKS,
                      "CreateWebSession() - after CFastMutex m_Ecb.m_ScbSync.Wait(Guard)");
            CScb* oldest = nullptr;
            for (CScb* s = m_pNext; s; s = s->m_pNext) {
                if (!s->m_bWebSession)
                    continue;
                ++sessions;
                if (!s->m_bLoggedIn && s->m_nThreads.Count() == 0 && s->m_nRunning.Count() == 0 &&
                    (!oldest || s->m_uID < oldest->m_uID))
                    oldest = s;
            }
            if (sessions >= m_uMaxWebSessions && oldest) {
                TLX_TRACE(TRC_POLL,
                          "CreateWebSession() - %d web sessions, Server-Session-ID=%d without a "
                          "login gives way",
                          sessions, oldest->m_uID);
                delete oldest;
                --sessions;
            }
            if (sessions < m_uMaxWebSessions) {
                scb = OpenSession(*ecb, session);
                scb->m_bWebSession = true;
            }
        }
        if (!scb) {
            TLX_TRACE(TRC_POLL, "CreateWebSession() - %d web sessions, none more for %s", sessions,
                      request.m_RequestURI.C_Str());
            return request.SendResponse("", 0, 503, "text/html", 0);
        }
        unsigned lngId = request.m_Language.Length() >= 2 ? LanguageOf(request.m_Language.C_Str())
                                                          : TLX::LNG_ID_ENGLISH;
        scb->m_uLngId = lngId;
        CCurrentThread().SetLngId(lngId);
        TLX_TRACE(TRC_POLL, "Set language to %d", lngId);
        scb->m_pModuleScb->Init(scb->m_Param);
        std::string cookie = NewCookie();
        {
            CSyncGuard lock;
            CEcb::m_ScbSync.Wait(lock, TLX::WAIT_FOREVER);
            scb->SetCookie(cookie);
        }
        request.m_Cookie = cookie.c_str();
        request.m_CookiePath = ecb->PrivateURL;
        TLX_TRACE(TRC_POLL, "New cookie %s for Server-Session-ID=%d",
                  TracedCookie(cookie.c_str()).c_str(), scb->m_uID);
        {
            CSyncGuard lock;
            scb->m_IdentityLock.Enter(lock);
            if (request.m_Ticket.Length() != 0 && scb->m_Ticket.Length() == 0)
                scb->m_Ticket = request.m_Ticket.C_Str();
            if (request.m_LoginInfo.Length() != 0 && scb->m_LoginInfo.Length() == 0)
                scb->m_LoginInfo = request.m_LoginInfo.C_Str();
        }
        request.m_ClientAddress = request.m_pSocket->PeerAddress().c_str();
        scb->m_pModuleScb->DealRequest(request);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CScb* CWebScb::OpenSession(CEcb& ecb, CSyncGuard& guard) {
    CThrowState ts;
    try {
        ecb.LoadDLL();
        CScb* scb = new CScb(ecb, ++pDP.load()->m_uLastSessionID);
        scb->Enter(&guard);
        scb->m_pModuleScb = ecb.m_pEcbBase->CreateSession(scb);
        // The record without a module session stays unfound (no cookie) and the idle check
        // deletes it once the guard lets it go.
        if (!scb->m_pModuleScb)
            TLX_RAISE(ts, DP_ERR_MODULE_FAILED, "Module %s::x%x (%s) made no session!", ecb.Name(),
                      ecb.ModuleID, ecb.DLLName.C_Str());
        return scb;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
}

} // namespace DP
