// HTTP connections: the request loop of a connection, the web sessions of HTTP modules (found by
// the session cookie and the module's PrivateURL), and the dispatcher's own answers (the
// plain-HTTP policy, static files of the web folder, new web sessions).
#include "DpDispatcher.h"
#include "DpEcb.h"
#include "DpHttpReq.h"
#include "DpModule.h"
#include "DpRestForward.h"
#include "DpScb.h"

#include "TlxExceptions.h"
#include "TlxThread.h"
#include "TlxThreadCB.h"

#include <openssl/rand.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>

namespace DP {

using TLX::Sockets::CSocket;
using TLX::Threading::CCurrentThread;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

namespace {

constexpr unsigned URET_LogOut = 0x1010000;
constexpr unsigned URET_SessionStopped = 0x1010002;
// Bit of a module's Protocol setting: the module is reached over HTTP under its PrivateURL.
constexpr unsigned PROTOCOL_HTTP = 0x1;
constexpr unsigned RETRIES_FIRST = 200;
constexpr unsigned RETRIES_LATER = 800;

bool StartsWith(const char* text, const char* prefix) {
    return std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

std::string PeerAddress(CSocket& socket) {
    std::string text;
    socket.GetPeerAddr().GetAddress(text);
    return text;
}

// A session cookie value nobody can guess: 128 random bits in upper-case hexadecimal.
std::string NewCookie() {
    CThrowState ts;
    unsigned char bytes[16];
    if (RAND_bytes(bytes, sizeof(bytes)) != 1)
        TLX_RAISE(ts, 0x2001003E, "RAND_bytes");
    std::string cookie;
    char hex[3];
    for (unsigned char b : bytes) {
        std::snprintf(hex, sizeof(hex), "%02X", b);
        cookie += hex;
    }
    return cookie;
}

} // namespace

unsigned CWebScb::DealHttpConnection(CSocket& socket, unsigned cID) {
    CThrowState ts;
    try {
        CDispatcher* dp = pDP;
        CHttpSocket reader(socket, cID);
        CHttpReq request(&reader);
        CRestConnection rest;
        unsigned retries = RETRIES_FIRST;
        TLX_TRACE(TRC_POLL, "New HTTP connection detected CID=%d", cID);
        CCurrentThread current;
        for (;;) {
            uint32_t rID;
            {
                CSyncGuard guard;
                dp->m_DispSync.Wait(guard, 0xFFFFFFFF);
                rID = ++dp->m_uLastRequestID;
            }
            current.SetThreadName("tID=0x%x, cID=%d, rID=%d")
                << current.GetThreadID() << cID << rID;
            if (request.ReadHeader(retries) == CHttpReq::URET_BadHeader) {
                // The rest of that request cannot be told from the next one: answer and end.
                TLX_TRACE(TRC_POLL, "DealHttpConnection() - URET_BadHeader - continue (%s)",
                          current.GetThreadName());
                request.m_bKeepAlive = 0;
                request.m_HttpVersion = "HTTP/1.1";
                request.SendResponse("", 0, 501, "text/html", 0);
                break;
            }
            CSyncGuard session;
            CScb* scb = GetSession(session, request);
            if (!std::strstr(request.m_RequestURI.C_Str(), "/CtrlPoll.sjt"))
                request.m_Cookie = "";
            if (scb) {
                TLX_TRACE(TRC_POLL, "DealHttpConnection() - session valid (%s)",
                          current.GetThreadName());
                if (scb->m_uLngId != 0)
                    current.SetLngId(scb->m_uLngId);
                request.m_CookiePath = scb->m_pEcb->PrivateURL;
                request.m_ClientAddress = PeerAddress(socket).c_str();
                unsigned result = scb->m_pModuleScb->DealRequest(request);
                if (result == URET_LogOut || result == URET_SessionStopped) {
                    TLX_TRACE(TRC_POLL, "Delete cookie for Server-Session-ID=%d", scb->m_uID);
                    CSyncGuard lock;
                    CEcb::m_ScbSync.Wait(lock, 0xFFFFFFFF);
                    scb->m_Cookie = "";
                }
                if (result == URET_SessionStopped) {
                    TLX_TRACE(TRC_POLL, "URET_SessionStopped found!");
                    break;
                }
            } else {
                TLX_TRACE(TRC_POLL, "DealHttpConnection() - session not valid (%s)",
                          current.GetThreadName());
                retries = RETRIES_LATER;
                request.m_ClientAddress = PeerAddress(socket).c_str();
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

CScb* CWebScb::GetSession(CSyncGuard& guard, CHttpReq& request) {
    if (request.m_Cookie.Length() < 2)
        return nullptr;
    CSyncGuard lock;
    CEcb::m_ScbSync.Wait(lock, 0xFFFFFFFF);
    for (CScb* s = m_pNext; s; s = s->m_pNext) {
        const char* url = s->m_pEcb->PrivateURL.C_Str();
        if (StartsWith(request.m_RequestURI.C_Str(), url) &&
            std::strcmp(s->m_Cookie.C_Str(), request.m_Cookie.C_Str()) == 0) {
            TLX_TRACE(TRC_LOCKS, "GetSession() found a session for Server-Session-ID=%d", s->m_uID);
            s->Enter(&guard);
            return s;
        }
    }
    return nullptr;
}

unsigned CWebScb::DealRequest(CHttpReq& request, CRestConnection& rest) {
    CThrowState ts;
    try {
        const char* uri = request.m_RequestURI.C_Str();
        if (uri[0] != '/') {
            TLX_TRACE(TRC_POLL, "End DealRequest() via Req.BadRequest() %s", uri);
            return request.BadRequest();
        }
        if (!request.IsSecure()) {
            bool allowed = m_uAllowHTTP == 1;
            if (m_uAllowHTTP == 2) {
                CSocket& socket = request.m_pSocket->Socket();
                allowed = socket.GetPeerAddr() == socket.GetLocalAddr();
            }
            if (!allowed && !request.m_bPostData) {
                TLX_TRACE(TRC_POLL, "End DealRequest() via RedirectToHTTPS() %s", uri);
                return RedirectToHTTPS(request);
            }
            // A body is refused rather than taken in the clear.
            if (!allowed)
                return request.SendResponse("", 0, 403, "text/html", 0);
        }
        if (std::strstr(uri, "/api/v1"))
            return rest.Forward(request, m_uRESTPort);
        if (std::strcmp(uri, "/zeltraid") == 0)
            request.m_RequestURI = "/index.html";
        {
            CSyncGuard lock;
            m_NewGuiFilesLock.Enter(lock);
            for (const std::string& name : m_NewGuiFiles)
                if (name == request.m_RequestURI.C_Str() + 1) {
                    request.m_RequestURI = ("/public/newGUI/" + name).c_str();
                    break;
                }
        }
        uri = request.m_RequestURI.C_Str();
        if (StartsWith(uri, "/zeltraid") || StartsWith(uri, "/public")) {
            TLX_TRACE(TRC_POLL, "DealRequest() /public %s", uri);
            return request.SendRequestedFile();
        }
        TLX_TRACE(TRC_POLL, "DealRequest() CreateWebSession %s", uri);
        return CreateWebSession(request);
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CWebScb::RedirectToHTTPS(CHttpReq& request) {
    std::string target =
        std::string("https://") + request.m_Host.C_Str() + request.m_RequestURI.C_Str();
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
        CScb* scb;
        {
            CSyncGuard lock;
            TLX_TRACE(TRC_LOCKS,
                      "CreateWebSession() - before CFastMutex m_Ecb.m_ScbSync.Wait(Guard)");
            CEcb::m_ScbSync.Wait(lock, 0xFFFFFFFF);
            TLX_TRACE(TRC_LOCKS,
                      "CreateWebSession() - after CFastMutex m_Ecb.m_ScbSync.Wait(Guard)");
            ecb->LoadDLL();
            scb = new CScb(*ecb, ++dp->m_uLastSessionID);
            scb->Enter(&session);
            scb->m_pModuleScb = ecb->m_pEcbBase->CreateSession(scb);
        }
        const char* language = request.m_Language.C_Str();
        scb->m_uLngId =
            request.m_Language.Length() >= 2
                ? (unsigned(std::tolower(language[0])) << 8) | unsigned(std::tolower(language[1]))
                : 0x656E;
        CCurrentThread().SetLngId(scb->m_uLngId);
        TLX_TRACE(TRC_POLL, "Set language to %d", scb->m_uLngId);
        scb->m_pModuleScb->Init(scb->m_Param);
        std::string cookie = NewCookie();
        {
            CSyncGuard lock;
            CEcb::m_ScbSync.Wait(lock, 0xFFFFFFFF);
            scb->m_Cookie = cookie.c_str();
        }
        request.m_Cookie = cookie.c_str();
        request.m_CookiePath = ecb->PrivateURL;
        TLX_TRACE(TRC_POLL, "New cookie for Server-Session-ID=%d", scb->m_uID);
        scb->m_pModuleScb->DealRequest(request);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace DP
