// Sessions: the dispatcher-side record of one conversation with one module (a web session of an
// HTTP module, one binary connection, or the server session of an auto-start module), and the
// dispatcher's own web session, the head of the session list, which runs every connection thread.
//
// A session counts the threads and calls working in it (m_nThreads); a session with a count above
// 0 is never deleted. The idle check deletes a session without count at once when nothing can
// find it again (no cookie), and after its module's session time-out when a cookie names it.
// Creating and deleting sessions and walking the list happen under the session lock; the counter
// changes atomically from any thread.
#pragma once

#include "DpFramework.h"
#include "DpKernelIfc.h"
#include "DpSettings.h"

#include "TlxCas.h"
#include "TlxDelegates.h"
#include "TlxLanguage.h"
#include "TlxSocket.h"
#include "TlxStrings.h"
#include "TlxSync.h"

#include <atomic>
#include <cstdint>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

namespace DP {

class CRestConnection;

class CEcb;
class CHttpConnection;
class CPortConnection;
class CHttpReq;

class CScb : public TLX::Internals::CSyncObject {
public:
    // Counts itself in the module's sessions and is linked in behind the web session (the web
    // session itself, made before the dispatcher exists, stays unlinked).
    CScb(CEcb& ecb, unsigned id);
    CScb(const CScb&) = delete;
    CScb& operator=(const CScb&) = delete;
    // Gives the module's session object back, unlinks the record and uncounts it; the module's
    // idle time starts with its last session.
    virtual ~CScb();

    // A thread of the caller's own works in the session until Leave; a guard, when given, calls
    // Leave when it is restored or destroyed.
    void Enter(TLX::Threading::CSyncGuard* guard = nullptr);
    unsigned Leave();
    // Runs the delegate in this session on the dispatcher's pool (queued ahead of the others when
    // ahead is set, and else by the caller's share group, TLX::Threading::CThreadPool::Enqueue),
    // or on a new thread of the given thread object. Errors are raised; the count is unchanged
    // when the thread did not start.
    unsigned StartThread(TLX::Delegates_and_Calls::CDelegate delegate, bool ahead = false,
                         const std::string& share = {});
    unsigned StartThread(TLX::Delegates_and_Calls::CDelegate delegate,
                         TLX::Threading::CThread& thread);
    // Runs the delegate in this session on the caller's thread, counted and traced as a thread
    // of the pool would run it; returns when it has run.
    void RunHere(TLX::Delegates_and_Calls::CDelegate delegate);

    TLX::Threading::CSyncCounter m_nThreads{0};
    // Thread bodies still running in the session. The server-session loop gives its own call up
    // while its thread still works in the session, so the count above alone does not tell when
    // the record may go.
    TLX::Threading::CSyncCounter m_nRunning{0};
    unsigned m_uID;
    // Of a server session: its module's StartMode when the session was started, handed to the
    // module's first Run. Written before the session's thread starts, read by that thread only.
    unsigned m_uAutoStart = 0;
    // Two ASCII letters, the first in the high byte; 0 = none. Of the web session: the current
    // language that connections without a session hand on (see CWebScb::m_LngLock).
    std::atomic<uint32_t> m_uLngId{TLX::LNG_ID_ENGLISH};
    std::atomic<uint32_t> m_uIdleSince{0};
    CEcb* m_pEcb;
    CDLL_Scb* m_pModuleScb = nullptr;
    std::atomic<CScb*> m_pNext{nullptr};
    SESSION_PARAM m_Param;
    // The value of the session cookie; empty for sessions that no client can find again. Read
    // under the session lock, written by SetCookie only.
    TLX::Strings::TString<64> m_Cookie;
    // Made by CreateWebSession: counted against the bound of web sessions.
    bool m_bWebSession = false;
    // A user logged on in the session (Login or PseudoLogin of its module): when the web sessions
    // are at their bound, only sessions without one give way to new clients.
    std::atomic<bool> m_bLoggedIn{false};
    // The single-sign-on identity of this session alone (ticket, login text, user name), under
    // m_IdentityLock: several connections of one client may work in the session at once.
    TLX::Threading::Native_OS::CCriticalSection m_IdentityLock;
    TLX::Strings::TString<64> m_Ticket;
    TLX::Strings::TString<64> m_LoginInfo;
    TLX::Strings::TString<64> m_CASUser;

    // Under the session lock: the cookie value by which clients find the session again (empty:
    // none), also in the web session's index of cookies.
    void SetCookie(const std::string& cookie);

private:
    // The body of every session thread: the delegate, the module's call object that its thread
    // holds, goes before the body's last touch of the session, while the module's library is
    // still there for its code.
    void Run(TLX::Delegates_and_Calls::CDelegate& delegate);
};

class CWebScb : public CScb {
public:
    CWebScb(CEcb& ecb, unsigned id, const Settings::DISPATCHER_SETTINGS& settings)
        : CScb(ecb, id), m_Settings(settings) {}

    // The web session's start-up: single-sign-on preset, REST port, the files of the new web
    // interface, the dispatcher's identity and thread pool.
    unsigned Init();
    // With the session lock held: deletes idle sessions.
    unsigned IdleCheck();
    // With the session lock held, at the dispatcher's end: deletes every session, busy or not.
    void DeleteSessions();
    // The body of a module's server-session thread: runs the module's Run and runs it again while
    // it asks for that and other calls are active.
    void ExecuteConnectionlessModule(CScb* scb);
    // The body of a connection thread, for a connection whose peer has sent something: tells
    // TLS, plain HTTP and binary connections apart by their first bytes, takes the hand-shake a
    // step further, serves the requests whose heads have arrived. Then the connection waits for
    // its peer again (AwaitPeer) or ends; errors are traced, never raised.
    void NewConnection(CPortConnection* connection);
    // Lets the connection wait in the intake until its peer sends or its deadline passes; false
    // when the intake takes no more (the service stops).
    static bool AwaitPeer(CPortConnection* connection);
    // A binary client whose module id has arrived (seen bytes of its opening peeked into head):
    // refuses a module that takes no binary connections, a peer off the loopback that the
    // module's RemoteAttach setting does not admit, and a caller at its bound of binary
    // sessions (false: the connection is closed without a byte); waits for the rest of the opening
    // (true, stage unchanged); then runs the attach hand-shake and lets the connection wait for its
    // first request, the stage BINARY (true), or, for a module that speaks first, goes on to its
    // session at once (false, stage BINARY). Errors are raised.
    bool AttachBinary(CPortConnection& connection, const unsigned char* head, uint64_t seen);
    // Serves an attached binary connection whose first or next request has arrived, in a session
    // of its own made at its first request: URET_AwaitRequest when the module answers one request
    // at a time and the connection is to wait for the next (deadline set), 1 when the module's
    // conversation ended, 133 when no module takes binary connections under its id any more or
    // the sessions that keep their thread are at their bound. Errors are raised.
    unsigned DealBinConnection(CPortConnection& connection);
    // Serves the requests of an HTTP connection whose heads have arrived: 1 when the connection
    // is finished, URET_AwaitHead when it waits for the next head (in the intake, without a
    // thread); errors are raised.
    unsigned DealHttpConnection(CHttpConnection& connection);
    static constexpr unsigned URET_AwaitHead = 0x1010006;
    // The session that the request's cookie and path name, entered with the guard; or null.
    CScb* GetSession(TLX::Threading::CSyncGuard& guard, CHttpReq& request);
    // A request without a session: files of the web folder, or a new web session of the module
    // whose PrivateURL begins the path, or REST (a path under "/api/v1/" once its dot segments
    // are resolved), passed on over the connection's REST connection.
    unsigned DealRequest(CHttpReq& request, CRestConnection& rest);
    // The plain-HTTP policy (AllowHTTP), before any session is looked up: true when a request
    // over plain HTTP was answered in its place (a redirect to HTTPS, or 403 for a body).
    bool RefusePlainHttp(CHttpReq& request);
    unsigned RedirectToHTTPS(CHttpReq& request);
    // A request of a web session: the current language, the session's ticket, the module's
    // answer, and the end of the session's single-sign-on identity when the client closes it. The
    // module's result.
    unsigned DealSessionRequest(CHttpReq& request, CScb& scb);
    // The connection's request in the web session it names (a new one, or, resumed, the request
    // its module parked): what the connection does next, its requests going on, its end, or its
    // wait for the module's wake (the session entered until then).
    enum class SESSION_NEXT { GoOn, End, Parked };
    SESSION_NEXT ServeInSession(CHttpConnection& connection, CScb& scb, bool resumed);
    // The language of a request without a session: its own, the browser's or the current one;
    // it becomes the current language and the thread's.
    void SetRequestLanguage(CHttpReq& request);
    // A new web session of the module whose PrivateURL begins the path. At m_uMaxWebSessions the
    // oldest idle session in which nobody logged on gives way; 503 when there is none, so that
    // clients that never log on cannot lock everybody else out.
    unsigned CreateWebSession(CHttpReq& request);
    // With the session lock held: loads the module, and makes a session of it with the next
    // session id, entered with guard, and the module's session object.
    CScb* OpenSession(CEcb& ecb, TLX::Threading::CSyncGuard& guard);

    // Under the session lock: the session that clients find by the cookie value, or null.
    CScb* FindByCookie(const char* cookie) const;
    // The sessions with a cookie by its value, kept by CScb::SetCookie; under the session lock.
    std::unordered_map<std::string, CScb*> m_Cookies;

    // The most web sessions at a time: each holds a module session object until its time-out, and
    // every client that comes without a cookie makes one.
    static constexpr unsigned MAX_WEB_SESSIONS = 1000;
    unsigned m_uMaxWebSessions = MAX_WEB_SESSIONS;
    // Taken by session requests while they hand the current language (m_uLngId of the web
    // session) between it and their session; requests without a session read and replace it
    // without the lock.
    TLX::Threading::Native_OS::CCriticalSection m_LngLock;

    TLX::Strings::TString<256> m_ModulePath;
    TLX::Strings::TString<256> m_WebPath;
    // The dispatcher's settings.
    const Settings::DISPATCHER_SETTINGS& m_Settings;
    TLX::Strings::TString<64> m_FQDN;
    uint16_t m_uRESTPort = 34246;
    // The files of the new web interface, relative to its folder; connection threads look requests
    // up in it.
    std::set<std::string> m_NewGuiFiles;
    TLX::Threading::Native_OS::CCriticalSection m_NewGuiFilesLock;
    // The single-sign-on decision: whether "vxloader.xml" names a CAS server (a server of
    // "0.0.0.0" names none). Clears both flag bytes. byHttp: errors are traced and leave single
    // sign-on off, for the HTTP handling; otherwise they are raised, for the settings reader.
    unsigned ReadCASSettings(bool byHttp);

    // Single sign-on settings, written by ReadCASSettings and read by connection threads under
    // m_CASLock.
    TLX::Threading::Native_OS::CCriticalSection m_CASLock;
    bool m_bCASEnabled = false;
    TLX::Ldap::CCASServer m_CASServer;
    uint8_t m_bNoCASLogout = 0;
    // The flag byte beside m_bNoCASLogout; cleared with it, set by nothing in this system.
    uint8_t m_bFlag2 = 0;
};

} // namespace DP
