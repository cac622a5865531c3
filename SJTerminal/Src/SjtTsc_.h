// The part of a UI session that the proxies write to: the answer script, the 256 script variables,
// the client object ids, the values requested from the client and the ids released since the last
// answer, and the reader of the client's data.
//
// The script of one cycle has a frame: "Update()\n{\n", the statements (each begins with one blank
// and ends with a line feed), then the closing lines of CompleteEvent or SyncWait and
// "};\nUpdate();\n". Every variable is bound for one cycle only: at its end each object that is
// still named by a variable gets a client id (Session.Prepare("12$3 ")), its variable is given
// back and cleared on the client (Session.Ctrl.ClearVars), and later cycles find the object again
// with Session.Find(12).
//
// The client's data is a sequence of blocks of fields separated by '~', each block ending with '|';
// in a text field '%' followed by two hexadecimal digits stands for any byte.
//
// A session is current on the thread that serves it (CTscScope); proxies find it there. A value
// that only the client knows is requested in the script, and SyncWait hands the script to the
// client (through the session's exchange) and reads the answer before the session goes on.
#pragma once

#include "JavaObj_/SjtProxy.h"
#include "TlxDelegates.h"
#include "TlxDoubleLink.h"
#include "TlxStrings.h"
#include "TlxSync.h"
#include "TlxThreadCB.h"

#include <atomic>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace DP {
class CLogin;
}

namespace SJT {
class CTsc;
}

namespace SJT::Internals {

// One script variable: "$%d" with its index.
struct SCRIPT_VAR : TLX::Misc::TDoubleLinkedObject<SCRIPT_VAR> {
    int m_Index = 0;
    char m_Name[8] = {};
    // The object it names; in the free list null, or the clear marker while the client must still
    // clear the variable.
    CJavaProxy* m_pObject = nullptr;
    int m_Uses = 0;
};

// How a session reaches its client for a round trip: the script goes out, the client's data comes
// back. The terminal's session engine carries it over HTTP; tests use a scripted client.
class IClientExchange {
public:
    virtual ~IClientExchange() = default;
    virtual void RoundTrip(const std::string& script, std::string& reply) = 0;
    // The answer of a cycle goes out and the client's next event comes back.
    virtual void NextEvent(const std::string& script, std::string& event) = 0;
    // A modal loop's wait: the cycle ends and the client's next event is dispatched; false when
    // a handler ended the session meanwhile (a logout from a box), so that the loop ends. The
    // default goes through NextEvent; the terminal's session engine dispatches the next request.
    virtual bool ModalWait(class CTsc_& tsc);
};

class CScb;
struct CUcb_;

// Session types.
inline constexpr int LOGIN_SESSION = 0;
inline constexpr int CASLOGIN_SESSION = 1;
inline constexpr int MASTER_SESSION = 2;
inline constexpr int PROXY_SESSION = 4;

// Control request kinds.
inline constexpr int WUR_EventReq = 1;
inline constexpr int WUR_InitReq = 2;
inline constexpr int WUR_InvokeReq = 3;
inline constexpr int WUR_NextReq = 4;
inline constexpr int WUR_UpdateReq = 5;

// Run states of a session.
inline constexpr int RS_IDLE = 0;
inline constexpr int RS_PENDING = 1;
inline constexpr int RS_WAITING = 2;
inline constexpr int RS_BUSY = 3;
inline constexpr int RS_LEAVING_BUSY = 4;
inline constexpr int RS_STOPPED = 5;

// The hand-over between the request threads of a client and the session thread. Sync guards every
// other member; the session thread never waits on an event while holding it.
struct SESSION_STATE {
    TLX::Threading::Native_OS::CCriticalSection Sync;
    std::atomic<int> RunState{RS_IDLE};
    int DispatchLevel = 0;
    int InvokeCount = 0;
    // Request thread -> session thread, with the kind of the request handed over (0 none).
    TLX::Threading::CEvent RunWakeUp;
    int WaitState = 0;
    // Session thread -> request thread, with why: 1 the cycle's script is complete, 2 it asks the
    // client for values, 3 the session has stopped.
    TLX::Threading::CEvent HttpWakeUp;
    int WakeUpState = 0;
};

class CTsc_ {
public:
    static constexpr int VARIABLE_COUNT = 256;
    // Variables freed at most in one pass of PrepareVariables.
    static constexpr int RECYCLE_COUNT = 85;

    CTsc_();
    CTsc_(const CTsc_&) = delete;
    CTsc_& operator=(const CTsc_&) = delete;
    // Objects that outlive the session no longer find it; they must be gone by now.
    ~CTsc_();

    // The session of the calling thread; null on a thread without one.
    static CTsc_* Current();
    // The same for an operation that needs one: message 12 on a thread without a session.
    static CTsc_& Required();

    void SetExchange(IClientExchange* exchange) { m_pExchange = exchange; }

    // What the session knows of its client: the address under which the client reached the
    // service (images are fetched from there) and the identification of its Java runtime.
    // The host is taken as the client sent it only when it is a host name or address with an
    // optional port; anything else gives way to this machine's own name, since the address is
    // written into the scripts the client runs.
    void SetBaseUrl(bool https, std::string_view host, int session);
    const std::string& BaseUrl() const { return m_BaseUrl; }
    // The scheme and host of the base address ("https://host:port"), which completes the paths
    // the session asks the client's browser to open.
    const std::string& Origin() const { return m_Origin; }
    void SetUserAgent(std::string_view userAgent) { m_UserAgent = userAgent; }
    const std::string& UserAgent() const { return m_UserAgent; }

    // Ends the cycle, hands its script to the client and waits for the client's next event,
    // which is then dispatched to the listeners of its object; false when the session was ended
    // meanwhile and the modal loop is to end.
    bool EventWait();
    // Reads the event in the client's data (from its start) and calls its listener; an error of
    // either names the listener kind and the object.
    void JavaEvent();

    // A question box opens on the session in frame (its internal frame), inside the box that
    // was open before, which it returns; CloseBox goes back to that one once the box has been
    // answered.
    CJavaProxy* OpenBox(CJavaProxy* frame);
    void CloseBox(CJavaProxy* outer);
    // A box opened with OpenBox whose handler went on without waiting for its user: once a request
    // of the client has closed frame, the box is closed (CloseBox(outer)) and closed runs, on the
    // session thread, as the rest of a handler that waited would have. The session's loop meanwhile
    // waits for its client as without a box (a parkable session without a thread).
    void AwaitBoxClose(const LObject& frame, CJavaProxy* outer,
                       const TLX::Delegates_and_Calls::CDelegate& closed);

    // The objects named by variables that have no id yet get one, which the script tells the
    // client (Session.Prepare("12$3 ")); the variables stay bound.
    void PrepareNamedObjects();
    // Starts the first answer of a client: the imports and the 256 variables, then the frame.
    void BeginInitScript();
    // Starts an answer.
    void BeginScript();
    // Whether the answer begun holds a statement yet.
    bool ScriptHasStatements() const;
    // Ends a cycle: objects still named get ids and give their variables back, released ids and
    // cleared variables are reported, and the frame is closed (with the quit statement when quit).
    // Returns the script and starts none.
    // followUps are statements written just before the end of the frame.
    std::string CompleteEvent(bool quit = false, const std::string& followUps = {});
    // Ends the script before a busy phase: released ids and cleared variables are reported, the
    // variables stay bound. Returns the script and starts none.
    std::string CompleteBusyScript();
    // The synchronous round trip: the pending script goes to the client with the list of
    // requested values, the client's data is read, and a new answer starts.
    void SyncWait();

    // The script variables.
    void LinkScriptVariable(CJavaProxy* proxy);
    void PrepareVariables();
    void AssignObjectId(CJavaProxy* proxy);
    // One more use of the variable of proxy.
    void CountUse(CJavaProxy* proxy) {
        ++proxy->m_ScriptVar->m_Uses;
        ++m_VarUseTotal;
    }
    // Frees the variable of proxy (it gets the clear marker) and lowers the use total.
    void UnlinkVariable(CJavaProxy* proxy);

    void RequestValue(CJavaProxy* proxy);
    void RequestTypedValue(CJavaProxy* proxy, const char* type);
    void BindVariable(CJavaProxy* proxy);
    void BindTypedVariable(CJavaProxy* proxy, const char* type);
    // Makes an argument usable in the next statement: awaits a pending value, declares a valid
    // object.
    void Touch(CJavaProxy* proxy);
    void Touch(const LObject& handle) { Touch(handle.GetProxy()); }
    // Gives handle a fresh object of its class, bound to a variable.
    CJavaProxy* NewObject(LObject& handle);
    // Binds handle to the object the client names: an id it knows, or a Java class name, a colon
    // and the id the client gave a new object.
    void ResolveObject(LObject& handle, const std::string& reference);
    // The Java class name of the object the client knows by id, asked of the client in a round
    // trip of its own while the client's data is being read.
    std::string ReportedClass(int32_t id);
    // A proxy of the registered class with that Java class name (the generic object class when
    // none has it).
    static CJavaProxy* CreateObject(const char* name, size_t length);

    // The ids of objects the client knows.
    void RegisterId(CJavaProxy* proxy, int32_t id);
    CJavaProxy* FindId(int32_t id) const;
    // The last reference of an object with an id went: the client forgets it with the next answer.
    void ReleaseId(int32_t id);

    // The reader of the client's data.
    void SetClientData(const std::string& data);
    // The client's data of the last request, which the session no longer keeps.
    std::string TakeClientData() {
        m_uCursor = 0;
        return std::move(m_CtrlData);
    }
    // Wipes what the client sent (it may hold a password) once it has been read.
    void WipeClientData();
    int64_t ReadReplyInteger(int width);
    const std::string& ReadReplyString();
    // Reads the value blocks of a reply.
    void JavaData();

    std::string& Script() { return m_CtrlAnswer; }
    const std::string& SyncVars() const { return m_SyncVars; }
    const std::string& ReleasedIds() const { return m_ReleasedIds; }
    int VarUseTotal() const { return m_VarUseTotal; }
    int VariablesInUse() const;
    int32_t NextObjectId() const { return m_NextObjectId; }
    void SetNextObjectId(int32_t id) { m_NextObjectId = id; }

    // The answer being built (statements are appended to it).
    std::string m_CtrlAnswer;

    // The session engine (SjtEngine.cpp, part of the terminal module only). A session of the
    // engine belongs to a session block of a client and a UI module's record; it counts its
    // active calls and is deleted by the last Leave.
    CTsc_(CScb& scb, CUcb_& ucb);
    void Init(int sessionType);
    void Enter() { ++m_nActiveCalls; }
    unsigned Leave();
    // The wait for a client request on the session thread: waits (handles of waiter, ms of the
    // terminal's clock) and dispatches; 1, URET__SessionStopped, 130, a handle's position or what
    // ConnectionLost returned. topOfLoop: the wait of the session's own loop (the module's Run),
    // at which a parkable session whose client has nothing handed over lets its thread go:
    // URET_Parked then, and the thread leaves the session to the next one (Parked()).
    unsigned EngineEventWait(TLX::Threading::CWaiter& waiter, unsigned timeout,
                             bool topOfLoop = false);
    static constexpr unsigned URET_Parked = 0x1010100;
    // Whether the calling thread parked its session, once: it leaves without touching it.
    static bool Parked();
    // Runs the request handed over; false when the session has stopped.
    bool DispatchRequest();
    // Ends the cycle of the pending request (State.Sync held): false when the session ends now.
    bool CompleteCycle();
    // Whether the client's event (its data) is a user's action on an object behind the innermost
    // modal frame open, which keeps it from the user: such a click is not served. An object that
    // serves behind modal frames (a logout entry, CJavaProxy::m_bServedBehindModal) is served.
    bool ActionBehindModalFrame();
    // The modal frames of the session: one made modal (true) becomes the innermost, one that ends
    // being modal (false) leaves them (LSessionPane::SetModal).
    void SetModalFrame(const LObject& frame, bool modal);
    // The innermost modal frame open, or null; a frame the client closed, or that left its pane,
    // is open no more.
    CJavaProxy* InnermostModalFrame();
    // The modal loop of a frame opened in this cycle begins: the script so far, which shows the
    // frame, goes to the client as a round trip whose values confirm that the client runs it.
    // Until they come, the answer is given again to any other request of the session, and a poll
    // asks the client again for a request once an answer wait has passed without them, so that a
    // box or dialog whose answer never reached its client comes back by itself, in front of the
    // values behind it, which the modal loop does not refresh.
    void ConfirmModalShown();
    // A question box stayed open an answer wait without a request of its client: the session
    // asks the client whether it still shows it (CheckBoxShown, a step the client is asked for),
    // since the request of the user's answer, which closed it on the client, may never have come.
    void AskWhetherBoxIsShown();
    // The step: a box the client no longer shows was answered, and leaves the session pane as at
    // the removal the client reported, so that its loop takes the user's answer.
    void CheckBoxShown();
    // The first two fields of the client's event (its data), the client's listener number and
    // the object's id; false when the data holds no event.
    bool EventFields(int (&fields)[2]) const;
    unsigned EnterBusyState();
    unsigned LeaveBusyState();
    // SyncWait's round trip over the engine: the script goes to the waiting request, the values
    // come with the client's next request.
    void EngineRoundTrip(const std::string& script, std::string& reply);
    unsigned InvokeLater(const TLX::Delegates_and_Calls::CDelegate& delegate, bool tryLock);
    void InvokeNext();
    // The client's event (its data) came with a request that collects an answer the client never
    // got: it is dispatched as a step of the invoke queue, which the client is asked for.
    void HandOnLater(const std::string& event);
    // Whether a step waits in the invoke queue.
    bool InvokeQueued();
    // Waits for the session's wake-up, checking the lost-client rules whenever one may have come
    // due; the kind handed over.
    int WaitForRequest();
    // The lost-client rule of the block's client, with the block's lock taken inside: true when it
    // fired.
    bool ConnectionLostRule(bool stopAware);
    // The milliseconds of the terminal's clock until a lost-client rule may come due.
    unsigned UntilLostClient();
    // The lost-client rules after a wait that the clock ended: 1 when the main session's client
    // has sent neither a request nor a poll for the lost-client time, 2 when the block's client
    // has sent no request for it (ConnectionLostRule), 0 when neither fired. The client of a rule
    // that fired is marked lost, and the session stops.
    int LostClientRules(bool stopAware);
    // The statements of a poll answer at now that ask the client again for the request the session
    // waits for: the values of a round trip or an answer it did not read, the answer that a
    // request left to the next one, a queued invoke, the update request after a busy state, the
    // request that tells it of a lost client, or the creation of a session offered in the answer
    // that ended another one. Asked for again once a poll's wait has passed without the request,
    // or any other of the session, and without another ask: the answer that asked for it never
    // reached the client (an ask that comes twice costs an empty answer). Takes the session's
    // locks, then the block's.
    std::vector<std::string> OverdueAsks(uint64_t now);
    // When on the terminal's clock OverdueAsks asks the client for something, as the session
    // stands; UINT64_MAX when it has nothing to ask.
    uint64_t AskDue();
    // The session's client counts as lost; its next poll tells it.
    void MarkConnectionLost();
    bool IsStopped() const { return m_State.RunState >= RS_STOPPED; }
    // Gives back the creator's call once, however often the client closes the session.
    void ReleaseCreator() {
        if (!m_bCreatorReleased.exchange(true))
            Leave();
    }

    SESSION_STATE m_State;
    // The answer the request thread sends: the script of the last complete cycle.
    std::string m_Outgoing;
    std::string m_ClientAddress;
    std::string m_Language;
    std::string m_Cookie;
    bool m_bRun = true;
    int m_ClientSessionId = 0;
    std::atomic<uint64_t> m_LastContact{0};
    int m_SessionType = LOGIN_SESSION;
    std::atomic<int> m_bTerminalError{0};
    std::atomic<int> m_bConnectionLost{0};
    // Set when the session thread has ended (manual reset).
    TLX::Threading::CEvent m_evRunEnded;
    SJT::CTsc* m_pTscUI = nullptr;
    // The login that let the user of a main session in, kept so that the session can ask again
    // whether its rights still stand (RecheckLogin); touched on the session thread once that runs.
    std::unique_ptr<DP::CLogin> m_pLogin;
    CScb* m_pScb = nullptr;
    CUcb_* m_pUcb = nullptr;
    std::atomic<int> m_nActiveCalls{1};
    std::atomic<bool> m_bCreatorReleased{false};
    // The engine's exchange with the client, which SetExchange installs.
    std::unique_ptr<IClientExchange> m_pEngineExchange;
    bool m_bThreadStarted = false;
    // A session whose thread may leave while the session waits for its client at the top of its
    // loop (a login window, whose loop keeps nothing on its thread): it costs no thread while a
    // person reads or types. Parked (under m_State.Sync): the thread left, and the call it held
    // on the session is kept for the next thread, which the next wake-up starts (WakeUp).
    bool m_bParkable = false;
    bool m_bParked = false;
    // The parked session holds its block busy (CDLL_ScbBase::Hold) until it gets a thread again.
    bool m_bParkHeld = false;
    // Wakes the session's thread for a request handed over, an end or a stop: a parked session
    // gets a thread again.
    void WakeUp();
    // Whether the session parked, taken back (under m_State.Sync): the caller gives it a thread
    // or ends it.
    bool TakeParked();
    // A login window counted among those that wait for a login.
    bool m_bLoginWait = false;
    // A login window that the terminal closed for a newer one (under m_State.Sync): its client's
    // requests of it are answered with the session's end.
    bool m_bGivenUp = false;
    // The peer group (DP::PeerGroup) of the connection that brought a login window: the group
    // whose place among the waiting windows it takes when counted, and whose back-off its
    // password logins pass, as those of REST and the command line do.
    std::string m_PeerGroup;
    // The session ended on a wake-up without a request (close, error, stop of the service).
    bool m_bEndedByWakeUp = false;
    // Its close (the client's, or the poll's for a client whose close never came) has begun; set
    // once the end is kept (CScb::KeepEnd). Under the block's m_Sync.
    bool m_bEndTaken = false;
    TLX::Threading::CEvent m_evEndKept;
    // The last answer of the session that its client may not have read, given again to the
    // session's next control request in place of serving it: the script of a round trip until its
    // values come, and the last answer of a session that ended until its close (any other request
    // of the session shows that the client never read it), or an answer whose client had gone
    // before it went out. Under m_State.Sync.
    std::string m_Unread;
    // A request that waited for the session's answer ended without it (it answered "not ready",
    // or its client had gone): the session's next control request, of any kind, collects it.
    // Under the block's m_Sync.
    bool m_bUncollected = false;
    // When a request of the session came or a control request's answer went, on the terminal's
    // clock.
    std::atomic<uint64_t> m_LastExchange{0};
    // An ask of the client for a request of the session waits in the poll buffer; the last one
    // went out with the poll answer at m_AskedAt. Under the block's m_Sync.
    bool m_bAskInPoll = false;
    uint64_t m_AskedAt = 0;
    // When the client's poll came after that ask with no request of the session since: the
    // client went on from the poll answer that asked, and the ask is due again shortly after
    // (the answer was lost as well), not a whole answer wait after the ask. Under the block's
    // m_Sync.
    uint64_t m_PolledSinceAsk = 0;
    // The session was offered to the client in the answer that ended another one (its close or
    // its error), the one statement that makes the client create it, and no request of it has
    // come yet: a poll asks the client again to create it once a poll's wait has passed since.
    // Under the block's m_Sync.
    bool m_bOffered = false;
    TLX::Threading::Native_OS::CCriticalSection m_InvokeSync;
    std::deque<TLX::Delegates_and_Calls::CDelegate> m_InvokeQueue;
    // The events that HandOnLater queued, in order. Under m_InvokeSync.
    std::deque<std::string> m_LateEvents;
    // The frame of the innermost question box open on the session. Under m_State.Sync.
    CJavaProxy* m_pBoxFrame = nullptr;
    // When on the terminal's clock a session parked with a box open asks its client whether it
    // still shows the box (0: no ask due), as a modal loop asks after an answer wait without a
    // request. Set when the session parks, under the parked watch's lock.
    uint64_t m_BoxAskAt = 0;
    // The boxes that wait for their close without a modal loop (AwaitBoxClose), the innermost last.
    // Session thread only.
    struct AWAITED_BOX {
        LObject Frame;
        CJavaProxy* Outer = nullptr;
        TLX::Delegates_and_Calls::CDelegate Closed;
    };
    std::vector<AWAITED_BOX> m_AwaitedBoxes;
    // Closes the awaited boxes whose frames the client closed and runs what follows each.
    void RunClosedBoxes();
    // The client is asked whether it still shows the innermost box (AskWhetherBoxIsShown).
    // Session thread only.
    bool m_bBoxCheckAsked = false;
    // The modal frames open on the session, the innermost last (SetModalFrame); the handles keep
    // them until they leave. Session thread only.
    std::vector<LObject> m_ModalFrames;
    // A modal frame (a box, a dialog, a wizard) was put on the session pane in this cycle
    // (session thread only); the modal loop that waits for its user asks the client first to
    // confirm that it shows the frame (ConfirmModalShown).
    bool m_bModalOpened = false;
    // The client lost an answer of the session lately (it came back with another request than
    // the one the answer asked for, or its connection went before the answer): each complete
    // answer asks it to confirm that it ran it ("Session.Ctrl.Ready = false;", which the client
    // answers with CtrlNext), until one confirmation has come. An answer lost again right after
    // one lost is then given again as well, and never taken as read. Under m_State.Sync.
    bool m_bConfirmAnswers = false;
    // The answer that went last asks for that confirmation (after a loss, or since it tells the
    // client anything), and is kept in m_Unread until it comes. Under m_State.Sync.
    bool m_bAwaitsConfirmation = false;
    // The number of the last answer kept in m_Unread: each kept answer marks itself run on the
    // client, and the copy given again runs only where the client has not run it, so that no
    // loss, however the client met it, makes it build a box, dialog or wizard twice or act twice.
    // Under m_State.Sync.
    uint32_t m_AnswerMark = 0;
    // The round trip whose values the session waits for was given again: the values the client
    // sends may name the objects it reported in the values that never came by their ids alone
    // (ResolveObject). Set under m_State.Sync before the values are handed over, cleared by the
    // session thread once it has read them.
    bool m_bValuesAgain = false;
    // The session's layered pane (made by the init request) and session pane (made when a module
    // first asks for it).
    PJLayeredPane m_Layers;
    LSessionPane m_SessionPane;

private:
    friend class CTscScope;

    // What OverdueAsks would ask, and when on the terminal's clock it comes due (due).
    std::vector<std::string> Asks(uint64_t& due);
    // The step of the oldest event HandOnLater queued: dispatched as it came, unless its object
    // has gone or serves it no more since.
    void LateEvent();

    void FreeVariable(SCRIPT_VAR* var, bool assignId);

    SCRIPT_VAR m_Vars[VARIABLE_COUNT];
    TLX::Misc::TDoubleLinkHead<SCRIPT_VAR> m_VarsInUse;
    TLX::Misc::TDoubleLinkHead<SCRIPT_VAR> m_FreeVars;
    int m_VarUseTotal = 0;
    std::unordered_map<int32_t, CJavaProxy*> m_IdMap;
    int32_t m_NextObjectId = 1;
    std::string m_SyncVars;
    std::string m_ReleasedIds;
    IClientExchange* m_pExchange = nullptr;
    std::string m_CtrlData;
    size_t m_uCursor = 0;
    std::string m_ReadText;
    std::string m_Origin;
    std::string m_BaseUrl;
    std::string m_UserAgent;
};

// Makes a session the calling thread's current one for its lifetime.
class CTscScope {
public:
    explicit CTscScope(CTsc_& tsc);
    CTscScope(const CTscScope&) = delete;
    CTscScope& operator=(const CTscScope&) = delete;
    ~CTscScope();

private:
    CTsc_* m_pPrevious;
};

// Overwrites a text that may hold a password and empties it.
void WipeText(std::string& text);

// The text of s for use between double quotes in a statement.
std::string QuoteJava(std::string_view text);

} // namespace SJT::Internals
