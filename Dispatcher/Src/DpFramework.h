// The module framework: the classes every module library derives from, exported by vxloader.
//
// A module library holds one static control block per module id it serves, a class derived from
// DP::CDLL_Ecb. Its constructor runs while the dispatcher loads the library and says hello with
// the module id; its destructor says bye while the library is unloaded. The dispatcher asks the
// control block for one session object (a class derived from DP::CDLL_Scb) per session and gives
// it back with DeleteSession when the session ends.
//
//     class CMyScb : public DP::CDLL_Scb {
//     public:
//         using DP::CDLL_Scb::CDLL_Scb;
//         using DP::CDLL_Scb::Init;
//         unsigned Init() override { return 1; }              // server session of an auto-start
//         unsigned Run(unsigned autoStart) override;          // ... module runs here
//         void StopSession() override;                        // makes Run return
//     };
//     class CMyEcb : public DP::CDLL_Ecb {
//     public:
//         CMyEcb() : DP::CDLL_Ecb(277) {}
//         DP::CDLL_Scb* CreateSession(DP::CScb* scb) override { return new CMyScb(*scb); }
//     };
//     CMyEcb gEcb;
//
// What the dispatcher calls and expects:
// - control block Init: once after the library is loaded, under the session lock; result unused.
// - CreateSession / DeleteSession: when a session is created (under the session lock) / deleted.
// - session Init(): once for the server session of an auto-start module, under the session lock.
// - session Init(SESSION_PARAM): once for a session of a connection.
// - DealRequest: each HTTP request under the module's PrivateURL; URET_LogOut or
//   URET_SessionStopped as its result ends the web session (see below).
// - DealRequest may also answer a request in its own time without keeping its thread (a long
//   poll): it parks the request (CDLL_HttpReqBase::Park) and returns URET_AwaitWake; the request
//   then waits in the intake, and DealRequest is called again with it (m_bResumed set) once the
//   module wakes it, its wait ends, its client closes or sends more, or its connection gives way.
// - DealConnection: once per binary connection; it runs the whole conversation. A module whose
//   control block gives a RequestWaitMs above 0 answers one request at a time instead: its
//   DealConnection answers the requests that have arrived and returns URET_AwaitRequest when the
//   client has nothing more to say; the connection then waits for the next request without a
//   thread, and DealConnection is called again, in the same session, once it arrives.
// - Run: the server session of an auto-start module, first with the module's StartMode, later
//   with 0. Returning 1 asks to be run again while other calls are active (at most ten more times,
//   100 ms apart); 0 or 133 end the thread's own call at once.
// - StopSession: once per session when the service stops; a running Run or DealConnection is to
//   return, so that the session can end.
// The base implementations of the session operations raise: a module overrides the ones its
// protocol needs. Every operation reports failures through the base library's throw-state protocol.
#pragma once

#include "TlxDelegates.h"
#include "TlxStrings.h"
#include "TlxSync.h"

#include <cstdint>
#include <string>

namespace TLX::Sockets {
class CTlxSocketServer;
}

namespace DP {

// Results of DealRequest that end the web session after the module has answered: the user
// logged out (the session ends once its other calls are done), or the module stopped the session
// (its connection is closed).
inline constexpr unsigned URET_LogOut = 0x1010000;
inline constexpr unsigned URET_SessionStopped = 0x1010002;
// Result of DealConnection of a module that answers one request at a time: the connection waits
// for the client's next request, at most the control block's RequestWaitMs, and ends when none
// comes.
inline constexpr unsigned URET_AwaitRequest = 0x1010008;
// Result of DealRequest for a request the module parked (CDLL_HttpReqBase::Park): it answers it
// when DealRequest is called again with it.
inline constexpr unsigned URET_AwaitWake = 0x1010009;

class CEcb;
class CScb;
class CDLL_Scb;
class CDLL_HttpReq;
class CLogin;

// The parameter block of a connection session's Init. The dispatcher passes 0 and two empty
// texts; no module reads it.
struct SESSION_PARAM {
    uint32_t m_uValue = 0;
    TLX::Strings::TString<32> m_Text1;
    TLX::Strings::TString<32> m_Text2;
};

class CDLL_EcbBase {
public:
    // Says hello to the dispatcher, which answers with the module's dispatcher-side block, or with
    // null when no settings section names the id (or no dispatcher exists).
    CDLL_EcbBase(unsigned moduleId, unsigned version);
    CDLL_EcbBase(const CDLL_EcbBase&) = default;
    CDLL_EcbBase& operator=(const CDLL_EcbBase&) = default;
    // Says bye when a dispatcher exists; never raises.
    virtual ~CDLL_EcbBase();

    virtual unsigned Init();
    virtual CDLL_Scb* CreateSession(CScb* scb) = 0;
    // Deletes the session object; null is allowed.
    virtual void DeleteSession(CDLL_Scb* session);
    // 0 (the default): DealConnection keeps its thread for the whole conversation. Otherwise the
    // module answers one request at a time, and this is the longest wait for a client's next
    // request. Binary sessions that keep their thread are bounded across all callers, so that
    // silent ones cannot take every thread of the pool; the others hold none while they wait.
    virtual unsigned RequestWaitMs() const;
    // The most binary sessions the module serves at a time; 0 (the default) for no bound of its
    // own. An attach beyond them is refused before it is answered, so that the client counts it
    // as refused.
    virtual unsigned MaxSessions() const;

    // Makes sure that the module's server session runs and counts one active call on it; pair it
    // with ReleaseRunSession. Both serialise on the session lock and may be called from any thread.
    unsigned CheckRunSession();
    unsigned ReleaseRunSession();

    // Signalled when the module's server-session thread has ended.
    operator TLX::Threading::CWaitHandle() const;

protected:
    CEcb* m_pEcb;
};

class CDLL_Ecb : public CDLL_EcbBase {
public:
    explicit CDLL_Ecb(unsigned moduleId) : CDLL_EcbBase(moduleId, 0) {}
    CDLL_Ecb(const CDLL_Ecb&) = default;
    CDLL_Ecb& operator=(const CDLL_Ecb&) = default;
    ~CDLL_Ecb() override = default;
};

class CDLL_ScbBase {
public:
    explicit CDLL_ScbBase(CScb& scb) : m_pScb(&scb) {}
    CDLL_ScbBase(const CDLL_ScbBase&) = default;
    CDLL_ScbBase& operator=(const CDLL_ScbBase&) = default;
    virtual ~CDLL_ScbBase();

    virtual unsigned Init();
    virtual unsigned Init(const SESSION_PARAM& param);
    virtual unsigned DealRequest(CDLL_HttpReq& request);
    virtual unsigned DealConnection(TLX::Sockets::CTlxSocketServer& server);
    virtual unsigned Run(unsigned autoStart);
    virtual void StopSession() = 0;

    // Runs the delegate as a thread of this session: on the dispatcher's thread pool, or on a new
    // thread of the caller's thread object.
    unsigned StartThread(TLX::Delegates_and_Calls::CDelegate delegate);
    unsigned StartThread(TLX::Delegates_and_Calls::CDelegate delegate,
                         TLX::Threading::CThread& thread);
    // The session's language (two letters, first in the high byte: 'en' = 0x656E), for the calling
    // thread at once and for every thread started in the session later.
    void SetLngId(unsigned lngId);
    // The module keeps the session busy without a thread of it (a window that waits for the
    // person at its client without one): until the matching Release the session counts as one
    // with a thread, which neither the idle check nor a new web session's need for room ends.
    void Hold();
    void Release();
    // Nobody is logged in in the session any more (its user's last session of the module ended):
    // a new web session's need for room may end it once it is idle, as one nobody logged in to.
    void LoggedOut();

    // Logs the user on with the password; the login object, which the caller deletes, or null when
    // the login failed (the reason is in the thread's last error log).
    CLogin* Login(const TLX::Strings::CSubStringRef& userName,
                  const TLX::Strings::CSubStringRef& password);
    CLogin* Login(const std::string& userName, const std::string& password);
    // The login object of a user named without a password: the module vouches for the name, which
    // it has established itself (see LocalCaller). Null when the object cannot be made.
    CLogin* PseudoLogin(const TLX::Strings::CSubStringRef& userName);
    CLogin* PseudoLogin(const std::string& userName);
    // The account name of the process at the other end of the session's connection socket, from
    // the kernel's owner of the peer socket, never from what the peer says; empty for a peer that
    // is not on the loopback or whose account cannot be established (the reason is traced).
    std::string LocalCaller(int socket);

protected:
    CScb* m_pScb;
};

// Whom the calling thread works for, for the bounds that protect the service from one caller: the
// core's pause for a crowd of new clients counts only the caller's own instances. The dispatcher
// names the account at the other end of a binary connection ("uid 0", or the peer's address off
// this machine) while the module's DealConnection runs; a module that serves a logged-in user (a
// GUI session, a REST request) names that account while it works for it. A thread that names no
// one, such as the core's own, works for no known caller (an empty name). Scopes nest: the end of
// one gives the thread the caller it had before.
class CCallerScope {
public:
    explicit CCallerScope(std::string caller);
    CCallerScope(const CCallerScope&) = delete;
    CCallerScope& operator=(const CCallerScope&) = delete;
    ~CCallerScope();

    // The caller named on this thread; empty when none is.
    static const std::string& Current();

private:
    std::string m_Previous;
};

class CDLL_Scb : public CDLL_ScbBase {
public:
    explicit CDLL_Scb(CScb& scb) : CDLL_ScbBase(scb) {}
    CDLL_Scb(const CDLL_Scb&) = default;
    CDLL_Scb& operator=(const CDLL_Scb&) = default;
    ~CDLL_Scb() override = default;
};

} // namespace DP
