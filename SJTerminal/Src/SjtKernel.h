// The terminal module (vqterm, module 271): its control block, the records of the user-interface
// modules it loads, and the session block of one client's web session.
//
// A client's requests arrive on dispatcher threads at CScb::DealRequest: the connect, the long
// poll, and per UI session the control requests, which hand the client's data to the session's
// thread and wait for the script it writes (SjtEngine.cpp).
//
// Locks, in the order they may be taken: CUcb_::m_Sync (the module list's load state), the list of
// login windows and of clients waiting for one (SjtKernel.cpp), a session's m_State.Sync, its
// m_InvokeSync, the block's m_Sync (the session list, the poll buffer, the counters). The walks of
// the session list at stop and clean-up take the sessions out under m_Sync (the stop with a call
// counted on each) and work on them without it.
//
// Every time rule (the 12 s answer wait, the 15 s wait for the client's close, the 30 s lost-client
// rule) runs on the dispatcher's clock (DP::CClock), in waits of short real slices, so that a test
// moves the clock on instead of waiting.
#pragma once

#include "DpFramework.h"
#include "SjtTsc_.h"

#include "TlxExceptions.h"
#include "TlxSync.h"
#include "TlxThreadCB.h"

#include <boost/dll/shared_library.hpp>

#include <atomic>
#include <cstdint>
#include <deque>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace SJT {
class CUcbIFC;
}

namespace SJT::Internals {

// The milliseconds of the terminal's clock.
uint64_t NowMs();
// Waits on waiter for at most ms of the terminal's clock (TLX::WAIT_FOREVER: without limit): the
// position of the handle that fired, or 130.
unsigned ClockWait(TLX::Threading::CWaiter& waiter, unsigned ms);

// The time rules.
inline constexpr unsigned ANSWER_WAIT_MS = 12000;
// How long after the client's next poll an ask that the client has not followed is made again:
// the time the client takes to send the request it asks for beside that poll.
inline constexpr unsigned ASK_AGAIN_AFTER_POLL_MS = 3000;
inline constexpr unsigned CLOSE_WAIT_MS = 15000;
inline constexpr unsigned LOST_CLIENT_MS = 30000;
inline constexpr unsigned LOST_CLIENT_STOPPING_MS = 15000;

// The statement that makes the client confirm that it ran an answer: it answers with CtrlNext, as
// after a "not ready".
inline constexpr char CONFIRM_STATEMENT[] = " Session.Ctrl.Ready = false;\n";

// The dispatcher's result that ends the client's connection after the answer.
inline constexpr unsigned URET_SessionStopped = 0x1010002;

// The milliseconds of the terminal's clock from then to now. A time that a request's thread kept
// after this thread read now counts as now: a client that was heard from just now is never taken
// as silent for ages.
inline uint64_t MsSince(uint64_t then, uint64_t now) {
    return then > now ? 0 : now - then;
}

// A main session's thread has read the clock for the lost-client rule and not yet compared it with
// the client's last contact; the point where a test holds the session's thread
// (SjtSetLostClientSeam, extern "C", takes the function that gets the Client-Session-ID) while a
// request of the client comes.
void LostClientCheck(CTsc_& tsc);

// A control request's answer has gone to the client, whose next control request may come at
// once; the point where a test holds the request's thread (SjtSetControlAnsweredSeam, extern "C",
// takes the function that gets the Client-Session-ID) to show what that next request finds.
void ControlAnswered(CTsc_& tsc);
// The answer of a control request is about to go to the client; the point where a test stops
// the client (SjtSetControlAnsweringSeam, as above) so that the answer waits there unread.
void ControlAnswering(CTsc_& tsc);
// A control request has come, and the session has not taken it up yet; the point where a test
// holds it (SjtSetControlArrivingSeam, extern "C", takes the function that gets the
// Client-Session-ID and the request) while the client's next request comes.
void ControlArriving(DP::CDLL_HttpReq& request, CTsc_& tsc);

// Parks tsc, a parkable session at the top of its loop with nothing handed over (waiter, its
// wake-up, not fired), under its state lock: true when it parked, and the calling thread leaves it;
// false when it may not, with dispatch set when its wake-up had fired meanwhile. A watch wakes a
// parked session whose client has been silent for the lost-client time, whose rule then ends it
// on the thread it gets.
bool ParkSession(CTsc_& tsc, TLX::Threading::CWaiter& waiter, bool& dispatch);

// One user-interface module.
struct CUcb_ {
    unsigned m_nVersion = 0;
    std::unique_ptr<boost::dll::shared_library> m_hLibrary;
    CUcb_* m_pNext = nullptr;
    SJT::CUcbIFC* m_pUcbIFC = nullptr;
    std::atomic<int> m_nActiveSessions{0};
    // 0 not loaded, 1 loaded and registered, 3 initialised, 4 failed.
    unsigned m_LoadState = 0;
    unsigned m_ModuleID = 0;
    std::string m_PrivateURL;
    std::string m_DLLName;
    std::string m_DebugName;
    std::string m_DisplayName;

    // Guards the load state of every record and the loading and unloading of libraries.
    static TLX::Threading::Native_OS::CFastMutex m_Sync;
    // The module list: the login record first, then the configured modules.
    static CUcb_ m_LoginRecord;
    // Frees the libraries of modules without a live session.
    static unsigned IdleCheck();
    // The first configured module (the main one); null when none is configured.
    static CUcb_* MainModule() { return m_LoginRecord.m_pNext; }
};

class CEcb : public DP::CDLL_Ecb {
public:
    explicit CEcb(unsigned moduleId) : DP::CDLL_Ecb(moduleId) {}
    ~CEcb() override;
    unsigned Init() override;
    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override;
    void DeleteSession(DP::CDLL_Scb* session) override;
    // Reads bin/vqterm.ini and appends a record per configured module.
    void Init_ReadConfiguration();

    unsigned m_nModules = 0;
};

class CScb : public DP::CDLL_Scb {
public:
    explicit CScb(DP::CScb& scb);
    ~CScb() override;
    using DP::CDLL_Scb::Init;
    unsigned Init(const DP::SESSION_PARAM& param) override;
    unsigned DealRequest(DP::CDLL_HttpReq& request) override;
    unsigned DealConnection(TLX::Sockets::CTlxSocketServer& server) override;
    void StopSession() override;

    unsigned DealRequest_(DP::CDLL_HttpReq& request);
    unsigned DealCtrlConnect(DP::CDLL_HttpReq& request);
    // The client's long poll: answered at once when something is to be told, else parked
    // without a thread (DP::CDLL_HttpReqBase::Park) until WakePoll, the answer wait's end or an
    // ask that falls due; called again with the parked request, it answers or parks it again.
    unsigned DealCtrlPoll(DP::CDLL_HttpReq& request);
    // Parks the poll until until (ms of NowMs): false when it is to be answered now, or when the
    // request cannot be parked (parked set false: the poll waits on its thread).
    bool ParkPoll(DP::CDLL_HttpReq& request, uint64_t until, bool& parked);
    // The poll's answer: what the block has for its client.
    unsigned AnswerCtrlPoll(DP::CDLL_HttpReq& request);
    // Something is to be told at the client's next poll: the poll that waits is woken.
    void WakePoll();
    unsigned DealCtrlRequest(DP::CDLL_HttpReq& request, CTsc_& tsc, int kind);
    unsigned DealCtrlClosed(DP::CDLL_HttpReq& request, CTsc_& tsc);
    unsigned DealCtrlError(DP::CDLL_HttpReq& request, CTsc_& tsc);
    unsigned DealProxyRequest(DP::CDLL_HttpReq& request, CTsc_& tsc);
    // Gives a session the client's cookie (one of more than one character) under the lock.
    void SetCookie(CTsc_& tsc, const std::string& cookie);
    // A session that the client closes takes the control request it left open with it, and the
    // answers its client did not read.
    void ForgetControlRequest(CTsc_& tsc);
    // Ends the run of a session its client closed or gave up: its thread is woken and waited for,
    // its control request forgotten, its creator let go, and a main session's place given up.
    void EndSessionRun(CTsc_& tsc);
    // The client's control slot for a request of tsc. The client sends one control request at a
    // time, so one that comes while another is in progress shows that the client never got the
    // other's answer (its connection went): it waits for that request to end, which leaves the
    // answer to the session's next request, and false only when the other outlasts two answer
    // waits. Given back by GiveControlSlot, which wakes the next request that waits.
    bool TakeControlSlot(CTsc_& tsc);
    void GiveControlSlot(CTsc_& tsc);
    // Sends the answer of a control request of tsc (its m_State.Sync held). An answer that asks the
    // client for the values of a round trip, or for the close of a session that ended, is kept
    // until that request comes; one whose client has gone is kept for the session's next control
    // request, which the client is asked for at its next poll (except the answer that starts a
    // busy state, whose end asks for the update request anyway, and one of a session whose
    // thread failed).
    void SendControlAnswer(DP::CDLL_HttpReq& request, CTsc_& tsc, const std::string& answer);
    // The session ends for its client as at its close: its thread goes, and the window that takes
    // its place (none for a login window after its login) is made. The answer of the close, and
    // that window; raises ERR_SOMETHING_WRONG for a session of another type. Not while stopping.
    CTsc_* EndSession(CTsc_& tsc, const std::string& peer, std::string& answer);
    // Keeps the end of session ended: the window next that took its place is offered to the
    // client until its first request (at once when offeredNow, otherwise at its next poll), and
    // the answer is given again to the client's request that ended the session, should it come
    // again. Under no lock.
    void KeepEnd(CTsc_& ended, CTsc_* next, const std::string& answer, bool offeredNow,
                 bool forClient = false);
    // The session ended (its last answer went), and its close has not come for an answer wait
    // after the client was asked for a request of it: the client has no window of it left (its
    // close never reached the service), and the poll ends the session for it, offering the window
    // that takes its place; the session's requests that still come get its end. False when the
    // client's own close is ending it.
    // The window offered in its place (0: none).
    int EndForClient(CTsc_& tsc, const std::string& peer);
    // The client's close or error of tsc takes its end; when the poll is ending the session for
    // its client already, the request gets that end once it is kept, and true.
    bool AnsweredWithTakenEnd(DP::CDLL_HttpReq& request, CTsc_& tsc);
    // Answers the close or the error that ended session ended with answer, which makes the client
    // create next, the window that takes its place (none: a login window's close after its
    // login): next is offered until the client sends a request of it, and the answer is kept for
    // the client's request that ended the session, should it come again (its answer never reached
    // the client). An answer whose client has gone waits for the client's next poll.
    void AnswerEnd(DP::CDLL_HttpReq& request, CTsc_& ended, CTsc_* next, const std::string& answer);
    // The answer for the client's request that ended session id, sent again: the answer kept
    // while the window that took its place waits for its client's first request, otherwise the
    // end of the request; empty when the block keeps no end of id. Under m_Sync.
    std::string EndAnswerOf(int id);
    // When on the terminal's clock the first of the block's sessions comes to ask its client
    // again for a request (CTsc_::AskDue).
    uint64_t NextAskDue();
    // The statements that make the client create the window of session id where it does not run
    // it yet, however often they reach it (a close's answer held and read late, the poll's offer,
    // the close sent again): the first answer of a window marks it on the client's main window,
    // under the name WindowMark gives (a Java string literal), one of this block's own, since a
    // service started again gives its ids anew.
    std::string OfferWindow(int id) const;
    std::string WindowMark(int id) const;
    // Adds a statement for the next poll answer and wakes a waiting poll.
    void AddPollResponse(const std::string& text, bool tryLock);
    // Asks the client at its next poll for a request of tsc: "PostInvokeReq" or "PostUpdateReq".
    void AskForRequest(CTsc_& tsc, const char* request);

    CTsc_* CreateUISession(CUcb_& ucb, int sessionType);
    // A login window for the client of peer group peer; raises ERR_MULTI_SESSION when the client
    // has a live main session or, for the window of a connect (counted), when the login windows
    // waiting for a login are at their bound and every one in the way stays busy for an answer wait
    // (the client then waits for its turn). kept: the caller is a local administrator, whose window
    // no other group's connect closes. address: the client's, by which the windows of its group are
    // counted; named: the connect's login data names an administrator's account. The window that a
    // logout or an error leaves behind takes the place of the session that ended and counts for no
    // bound: users behind one address (a jump host, a NAT) who log out together each get their
    // answer.
    CTsc_* CreateLoginSession(const std::string& peer, bool counted = true, bool kept = false,
                              const std::string& address = {}, bool named = false);
    // Starts the session thread of tsc, on a thread of its own.
    void StartSessionThread(CTsc_& tsc);
    // Starts a thread that runs RunWrapper for tsc; raises when it cannot.
    void StartRunWrapper(CTsc_& tsc);
    // Gives the parked session tsc a thread again, which takes over the call the session kept;
    // one that cannot be started ends the session (EndParked).
    void ResumeSessionThread(CTsc_& tsc);
    // Ends the parked session tsc without a thread, as its thread's end would: its login window's
    // place goes, its end is signalled and its call given back.
    void EndParked(CTsc_& tsc);
    // The login window tsc no longer waits for a login (its thread ended or never started).
    void EndLoginWait(CTsc_& tsc);
    // The login of window tsc is being checked (busy), or no longer: a window busy with a login
    // is never closed for a newer one.
    static void LoggingIn(CTsc_& tsc, bool busy);
    // A request of the login window tsc has come, its first when shown: its client shows it, and
    // its person is at it.
    static void LoginWindowUsed(CTsc_& tsc, bool shown);
    void RunWrapper(CTsc_* tsc);
    // The sessions of the block, taken from the list under its lock, each with a call counted so
    // that none is deleted meanwhile: the caller leaves each.
    std::vector<CTsc_*> HoldSessions();
    void CleanUp();
    // True once, for the first poll of a block to which no client has connected: its cookie was
    // one the service did not know, and the client is to be told that its session has ended.
    bool TakeEndNotice();
    // Whether a live main session of the block's client address exists.
    bool HasLiveMainSession();
    // A main session of the block has ended (its client closed it, or reported an error; ended
    // names it, which may be gone): when the block holds no other, nobody is logged in in it any
    // more (DP::CDLL_ScbBase::LoggedOut), and a new client's web session may take its place once
    // it is idle, as a crowd's logins and logouts would otherwise fill the web sessions with
    // blocks of nobody.
    void LeftMainSession(const CTsc_* ended);

    TLX::Threading::Native_OS::CCriticalSection m_Sync;
    std::list<CTsc_*> m_Sessions;
    std::string m_ConnectData;
    std::atomic<int> m_nActiveRequests{0};
    std::atomic<uint64_t> m_LastRequestTime{0};
    // The session whose control request is in progress; a control request of the client for any
    // session meanwhile waits for it (TakeControlSlot), since the client sends one at a time.
    CTsc_* m_pCtrlSession = nullptr;
    TLX::Threading::CEvent m_evCtrlSlot;
    int m_nLastSessionId = 0;
    bool m_bEndNoticeSent = false;
    // The sessions of the block that the client's close or error ended last, each with the window
    // that took its place (0: none) and the answer that carried it. Under m_Sync.
    struct ENDED {
        int Id = 0;
        int Next = 0;
        std::string Answer;
        // Ended by the poll for a client whose close never came (EndForClient): its other
        // control requests get the session's end.
        bool ForClient = false;
    };
    std::deque<ENDED> m_Ended;
    std::string m_PollBuffer;
    // What the marks of the block's windows on the client begin with (WindowMark).
    std::string m_WindowMarks;
    TLX::Threading::CEvent m_evPoll;
    // The keys of the polls parked now, the oldest first, which WakePoll wakes in turn as the
    // event would wake one waiting poll; and when the last poll's answer wait ends.
    std::mutex m_ParkedLock;
    std::deque<uint64_t> m_ParkedPolls;
    std::atomic<uint64_t> m_PollEnd{0};
    // Takes the key out of the parked polls: false when a wake took it already.
    bool Unpark(uint64_t key);
    // What the login windows' bounds have for the client's next poll, which adds it: its window
    // was closed for a newer one (the refusal page), its turn has come (a connect). Set under
    // their lock, without the block's: a poll holds that while it writes to its client.
    std::atomic<bool> m_bRefusalToTell{false};
    std::atomic<bool> m_bTurnToTell{false};
    // The block's last login was an administrator's (root, or of the administrators' group): its
    // client's connections are the administrators' from their next request on, which goes ahead
    // of a crowd's and never gives way to it.
    std::atomic<bool> m_bAdministrator{false};
    TLX::Exceptions::CErrorLog m_CrashLog;
    bool m_bHasCrashLog = false;
    uint8_t m_bApplication = 0;
    uint8_t m_bAutoLogin = 0;
    int m_ConnectValue2 = 0;
    int m_ConnectValue3 = 0;
    std::string m_Username;
    std::string m_Password;
    std::string m_Service;
    std::string m_ClientAddress;
    std::string m_Language;
    std::string m_ManagedServer;
    std::atomic<int> m_bStopping{0};
    int m_bCASEnabled = 0;
    uint8_t m_bDoCASLogout = 0;
    uint8_t m_bRBACAdmin = 0;
};

} // namespace SJT::Internals
