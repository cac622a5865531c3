// The UI session engine: how a session thread takes the client's requests that the request threads
// hand over (SESSION_STATE), dispatches them, closes each cycle's script and hands it back; the
// busy state, the synchronous round trip, the invoke queue, the lost-client rule, and the public
// face of a session and a module object (SJT::CTsc, SJT::CUcbIFC).
#include "JavaObj_/SjtProxyClasses.h"
#include "SjtKernel.h"
#include "SjtListeners.h"
#include "SjtModule.h"
#include "SjtTerminal.h"

#include "DpFramework.h"
#include "DpLogin.h"

#include "TlxCrypt.h"
#include "TlxThread.h"
#include "TlxTrace.h"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <string>
#include <utility>
#include <vector>

namespace SJT::Internals {

using TLX::Exceptions::CExceptionLog;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;
using TLX::Threading::CWaiter;

namespace {

std::atomic<void (*)(int)> g_LostClientCheck{nullptr};

const char PENDING_EXPECTED[] =
    "Invalid run state: it should be request pending (1) but current state is %d";

// How the proxies of an engine session reach the client: through the requests handed over.
class CEngineExchange : public IClientExchange {
public:
    explicit CEngineExchange(CTsc_& tsc) : m_Tsc(tsc) {}
    void RoundTrip(const std::string& script, std::string& reply) override {
        m_Tsc.EngineRoundTrip(script, reply);
    }
    void NextEvent(const std::string&, std::string&) override {
        CThrowState ts;
        TLX_RAISE(ts, ERR_PROTOCOL_MISMATCH, "");
    }
    // A modal loop: it ends quietly when a handler ended the session, with an error when the
    // session stopped otherwise.
    bool ModalWait(CTsc_& tsc) override {
        CThrowState ts;
        CWaiter waiter;
        waiter << tsc.m_State.RunWakeUp;
        unsigned result = 130;
        // While a question box is open, an answer wait without a request of its client asks it
        // whether it still shows the box: the request of the user's answer may never have come.
        while ((result = tsc.EngineEventWait(waiter, tsc.m_pBoxFrame ? ANSWER_WAIT_MS
                                                                     : TLX::WAIT_FOREVER)) == 130)
            tsc.AskWhetherBoxIsShown();
        if (result == URET__SessionStopped && !tsc.m_bRun)
            return false;
        if (result != 1)
            return (TLX_RAISE(ts, ERR_RUN_STATE, "The session has stopped"), false);
        return true;
    }

private:
    CTsc_& m_Tsc;
};

} // namespace

CTsc_::CTsc_(CScb& scb, CUcb_& ucb) : CTsc_() {
    m_pScb = &scb;
    m_pUcb = &ucb;
    m_State.Sync.Init();
    m_InvokeSync.Init();
    m_evRunEnded.Init(false, true);
    m_evEndKept.Init(false, true);
    m_pEngineExchange = std::make_unique<CEngineExchange>(*this);
    SetExchange(m_pEngineExchange.get());
}

void CTsc_::Init(int sessionType) {
    m_SessionType = sessionType;
    m_State.RunState = RS_IDLE;
    m_State.DispatchLevel = 0;
    m_State.InvokeCount = 0;
    m_State.WakeUpState = 0;
    m_State.HttpWakeUp.Init(false, false);
    m_State.WaitState = 0;
    m_State.RunWakeUp.Init(false, false);
    SetNextObjectId(1);
    m_bRun = true;
    m_bConnectionLost = 0;
    m_ClientSessionId = ++m_pScb->m_nLastSessionId;
    m_LastContact = 0;
    m_bTerminalError = 0;
}

unsigned CTsc_::Leave() {
    if (--m_nActiveCalls != 0)
        return 1;
    if (CScb* scb = m_pScb) {
        CSyncGuard lock;
        scb->m_Sync.Enter(lock);
        scb->m_Sessions.remove(this);
    }
    // The proxies of the session release their ids into it while it is destroyed.
    CTscScope scope(*this);
    m_AwaitedBoxes.clear();
    m_ModalFrames.clear();
    m_SessionPane = LSessionPane();
    m_Layers = PJLayeredPane();
    if (m_pTscUI) {
        m_pUcb->m_pUcbIFC->DeleteSession(m_pTscUI);
        m_pTscUI = nullptr;
        --m_pUcb->m_nActiveSessions;
    }
    WipeText(m_Outgoing);
    delete this;
    return 1;
}

void LostClientCheck(CTsc_& tsc) {
    if (auto seam = g_LostClientCheck.load())
        seam(tsc.m_ClientSessionId);
}

bool CTsc_::ConnectionLostRule(bool stopAware) {
    CScb& scb = *m_pScb;
    if (scb.m_nActiveRequests.load() != 0)
        return false;
    CSyncGuard lock;
    scb.m_Sync.Enter(lock);
    const uint64_t limit = stopAware && scb.m_bStopping ? LOST_CLIENT_STOPPING_MS : LOST_CLIENT_MS;
    if (MsSince(scb.m_LastRequestTime.load(), NowMs()) < limit)
        return false;
    scb.m_ClientAddress.clear();
    m_ClientAddress.clear();
    MarkConnectionLost();
    return true;
}

void CTsc_::MarkConnectionLost() {
    m_bConnectionLost = 1;
    // A client that was only away (a laptop that slept) comes back to a session that has ended:
    // its next poll asks it for a request of the session, whose answer ends the session on the
    // client.
    m_pScb->AskForRequest(*this, "PostInvokeReq");
}

unsigned CTsc_::UntilLostClient() {
    uint64_t idle = 0;
    if (m_pScb->m_nActiveRequests.load() == 0) {
        CSyncGuard lock;
        m_pScb->m_Sync.Enter(lock);
        idle = MsSince(m_pScb->m_LastRequestTime.load(), NowMs());
    }
    return idle >= LOST_CLIENT_MS ? 0 : static_cast<unsigned>(LOST_CLIENT_MS - idle);
}

int CTsc_::LostClientRules(bool stopAware) {
    const uint64_t now = NowMs();
    if (m_SessionType == MASTER_SESSION) {
        LostClientCheck(*this);
        if (MsSince(m_LastContact.load(), now) >= LOST_CLIENT_MS) {
            // The main session's client sends neither requests nor polls: it is gone.
            CSyncGuard state;
            m_State.Sync.Enter(state);
            {
                CSyncGuard lock;
                m_pScb->m_Sync.Enter(lock);
                m_ClientAddress.clear();
            }
            MarkConnectionLost();
            m_State.RunState = RS_STOPPED;
            TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d has lost its client",
                      m_ClientSessionId);
            return 1;
        }
    }
    if (!ConnectionLostRule(stopAware))
        return 0;
    CSyncGuard state;
    m_State.Sync.Enter(state);
    m_State.RunState = RS_STOPPED;
    return 2;
}

std::vector<std::string> CTsc_::OverdueAsks(uint64_t now) {
    uint64_t due = 0;
    std::vector<std::string> asks = Asks(due);
    return due <= now ? asks : std::vector<std::string>{};
}

uint64_t CTsc_::AskDue() {
    uint64_t due = 0;
    return Asks(due).empty() ? UINT64_MAX : due;
}

std::vector<std::string> CTsc_::Asks(uint64_t& due) {
    int run = RS_IDLE;
    int waiting = 0;
    bool unread = false;
    {
        CSyncGuard state;
        m_State.Sync.Enter(state);
        run = m_State.RunState;
        waiting = m_State.WaitState;
        unread = !m_Unread.empty();
    }
    size_t steps = 0;
    {
        CSyncGuard lock;
        m_InvokeSync.Enter(lock);
        steps = m_InvokeQueue.size();
    }
    CSyncGuard lock;
    m_pScb->m_Sync.Enter(lock);
    if (m_bAskInPoll)
        return {};
    due = std::max(m_LastExchange.load(), m_AskedAt) + ANSWER_WAIT_MS;
    // An ask whose poll answer was lost, the answer it followed up lost before it: a loss in a
    // row is met as one loss, never one answer wait more for each.
    if (m_AskedAt != 0 && m_LastExchange.load() < m_AskedAt && m_PolledSinceAsk >= m_AskedAt)
        due = std::min(due, m_PolledSinceAsk + ASK_AGAIN_AFTER_POLL_MS);
    const std::string id = "(" + std::to_string(m_ClientSessionId) + ");";
    if (m_bOffered)
        return {m_pScb->OfferWindow(m_ClientSessionId)};
    if (m_bConnectionLost || unread || m_bUncollected)
        return {" Main.PostInvokeReq" + id};
    if (run == RS_LEAVING_BUSY && waiting == 0)
        return {" Main.PostUpdateReq" + id};
    if (run == RS_IDLE)
        return std::vector<std::string>(steps, " Main.PostInvokeReq" + id);
    return {};
}

namespace {

// The thread parked its session at the top of the session's loop.
thread_local bool t_bParked = false;

} // namespace

bool CTsc_::Parked() {
    return std::exchange(t_bParked, false);
}

void CTsc_::WakeUp() {
    m_State.RunWakeUp.Set();
    if (!TakeParked())
        return;
    // The block is held until the new thread counts for it.
    CScb& scb = *m_pScb;
    const bool held = m_bParkHeld;
    scb.ResumeSessionThread(*this);
    if (held)
        scb.Release();
}

unsigned CTsc_::EngineEventWait(CWaiter& waiter, unsigned timeout, bool topOfLoop) {
    CThrowState ts;
    if (m_bTerminalError)
        return (TLX_RAISE(ts, ERR_CLIENT_REPORTED_ERROR, ""), 0);
    if (m_bModalOpened && m_bRun && m_State.RunState == RS_PENDING)
        ConfirmModalShown();
    {
        CSyncGuard state;
        m_State.Sync.Enter(state);
        const int run = m_State.RunState;
        if (run == RS_PENDING && !m_bRun && m_State.DispatchLevel != 0) {
            // A handler ended the session inside another one's modal wait (a logout while a box
            // is open): the waits unwind, and the outermost dispatch ends the cycle with the quit.
            return URET__SessionStopped;
        }
        if (run == RS_PENDING) {
            // A request is pending (a modal loop in a handler, or after the busy state): its
            // script so far goes to the client.
            const bool goOn = CompleteCycle();
            if (goOn)
                m_State.RunState = RS_IDLE;
            m_State.WakeUpState = 1;
            m_State.HttpWakeUp.Set();
            if (!goOn)
                return URET__SessionStopped;
        } else if (run != RS_IDLE && !(topOfLoop && m_bParkable && run >= RS_STOPPED)) {
            // (A parked session woken by its end comes back here stopped: its wake-up ends it.)
            return (TLX_RAISE(ts, ERR_RUN_STATE,
                              "Invalid run state: it should be idle (0) or request pending (1) but "
                              "current state is %d",
                              run),
                    0);
        }
    }
    uint64_t remaining = timeout;
    const uint64_t start = NowMs();
    for (;;) {
        if (topOfLoop && m_bParkable && timeout == TLX::WAIT_FOREVER && UntilLostClient() != 0) {
            // A box open on the parked session is looked after as a modal loop looks after it:
            // after an answer wait without a request, its client is asked whether it still shows
            // it (the request of its close may never have come).
            if (m_pBoxFrame && m_BoxAskAt != 0 && NowMs() >= m_BoxAskAt) {
                m_BoxAskAt = 0;
                AskWhetherBoxIsShown();
            }
            // Nothing handed over and nothing woken: the thread goes, and the session waits for
            // its client without one (a client silent for the lost-client time is met here by the
            // rules below instead). Looked at under the state lock, which a request takes to
            // hand itself over and WakeUp to find the session parked, so that no wake-up falls
            // between the look and the park.
            bool dispatch = false;
            if (ParkSession(*this, waiter, dispatch)) {
                t_bParked = true;
                TLX_TRACE(TRACE_REQUESTS,
                          "Client-Session-ID=%d waits for its client without a thread",
                          m_ClientSessionId);
                return URET_Parked;
            }
            if (dispatch)
                return DispatchRequest() ? 1 : URET__SessionStopped;
        }
        const uint64_t untilLost = UntilLostClient();
        const unsigned wait = static_cast<unsigned>(
            timeout == TLX::WAIT_FOREVER ? untilLost : std::min(remaining, untilLost));
        const unsigned result = ClockWait(waiter, wait);
        if (m_bTerminalError)
            return (TLX_RAISE(ts, ERR_CLIENT_REPORTED_ERROR, ""), 0);
        if (result == 1)
            return DispatchRequest() ? 1 : URET__SessionStopped;
        if (result != 130)
            return result;
        switch (LostClientRules(true)) {
        case 1:
            return 1;
        case 2:
            return m_pTscUI->ConnectionLost();
        default:
            break;
        }
        const uint64_t now = NowMs();
        if (timeout != TLX::WAIT_FOREVER) {
            // Measured from the start of the wait, so that rounds cut short by the lost-client
            // rule still add up to the caller's time.
            if (now - start >= timeout)
                return 130;
            remaining = timeout - (now - start);
        }
    }
}

bool CTsc_::DispatchRequest() {
    CThrowState ts;
    int kind;
    {
        CSyncGuard state;
        m_State.Sync.Enter(state);
        kind = m_State.WaitState;
        ++m_State.DispatchLevel;
        if (IsStopped() || kind == 0) {
            // A wake-up without a request: the client closed the session or reported an error,
            // or the service stops. The session ends at once and its thread need not wait for a
            // close request.
            if (kind == 0)
                m_bEndedByWakeUp = true;
            m_State.RunState = RS_STOPPED;
            --m_State.DispatchLevel;
            m_State.WakeUpState = 3;
            m_State.HttpWakeUp.Set();
            return false;
        }
        if (m_State.RunState != RS_IDLE) {
            --m_State.DispatchLevel;
            return (TLX_RAISE(ts, ERR_RUN_STATE,
                              "Invalid run state: it should be idle (0) or stopped (5/6) but "
                              "current state is %d",
                              m_State.RunState.load()),
                    0);
        }
        m_State.RunState = RS_PENDING;
        m_State.WaitState = 0;
    }
    struct LEVEL {
        CTsc_& tsc;
        bool done = false;
        ~LEVEL() {
            if (done)
                return;
            CSyncGuard state;
            tsc.m_State.Sync.Enter(state);
            --tsc.m_State.DispatchLevel;
        }
    } level{*this};
    switch (kind) {
    case WUR_EventReq: {
        int fields[2] = {0, 0};
        if (!EventFields(fields)) {
            // A click on an object the session dropped before the client learnt so, which the
            // client names by no id: the window stays as it stands.
            TLX_TRACE(TRACE_REQUESTS,
                      "Client-Session-ID=%d: an event that names no object is not served",
                      m_ClientSessionId);
            WipeClientData();
            break;
        }
        if (ActionBehindModalFrame()) {
            // A click on a frame behind the modal one, which the client's modal frame keeps from
            // the user: the window stays as it stands.
            TLX_TRACE(TRACE_REQUESTS,
                      "Client-Session-ID=%d: an action behind the modal frame is not served",
                      m_ClientSessionId);
            WipeClientData();
            break;
        }
        JavaEvent();
        break;
    }
    case WUR_InitReq: {
        BeginInitScript();
        // An init that comes again for a session that has its window (a client that made the
        // session anew, or sent its init once more) builds the window anew: the window built
        // before leaves the client's pane and is let go first, its ids with it. Kept, it would
        // hang off no handle of the session and outlive it.
        if (m_Layers.GetProxy()->IsValid())
            m_Layers.removeAll();
        // A box of the window before goes with it: what was to follow its close is for a window
        // that is no more.
        if (!m_AwaitedBoxes.empty()) {
            CloseBox(m_AwaitedBoxes.front().Outer);
            m_AwaitedBoxes.clear();
        }
        m_ModalFrames.clear();
        m_SessionPane = LSessionPane();
        m_Layers = PJLayeredPane();
        CJavaProxy* pane = m_Layers.GetProxy()->GetPrototype()->NewInstance();
        RegisterId(pane, SESSION_PANE_ID);
        m_Layers.m_pProxy = pane;
        m_pTscUI->OnInit();
        if (m_SessionType < 3)
            m_CtrlAnswer += " Session.SJTerm.Main.setVisible(true);\n";
        // The window runs: the offers of it that still reach the client make no other.
        m_CtrlAnswer += " Main.Main.getContentPane().putClientProperty(" +
                        m_pScb->WindowMark(m_ClientSessionId) + ", Boolean.TRUE);\n";
        break;
    }
    case WUR_InvokeReq:
        InvokeNext();
        break;
    default:
        return (TLX_RAISE(ts, ERR_PROTOCOL_MISMATCH, " Wrong WakeUp-Reason %d!", kind), 0);
    }
    // A box that the request closed is followed by what its handler does after it, in the same
    // cycle, as a handler that waited in its modal loop goes on.
    RunClosedBoxes();
    // A box that a handler of this cycle opened without a modal loop is confirmed shown before
    // the cycle ends, as the modal loop's first wait confirms it: the client acts on it by its id.
    if (m_bModalOpened && m_bRun && !m_AwaitedBoxes.empty() && m_State.DispatchLevel == 1)
        ConfirmModalShown();
    CSyncGuard state;
    m_State.Sync.Enter(state);
    level.done = true;
    if (--m_State.DispatchLevel != 0)
        return true;
    const bool goOn = CompleteCycle();
    m_State.WakeUpState = 1;
    m_State.HttpWakeUp.Set();
    return goOn;
}

bool CTsc_::EventFields(int (&fields)[2]) const {
    const char* at = m_CtrlData.data();
    const char* end = at + m_CtrlData.size();
    for (int& field : fields) {
        const auto [next, error] = std::from_chars(at, end, field);
        if (error != std::errc() || next == end || (*next != '~' && *next != '|'))
            return false;
        at = next + 1;
    }
    return true;
}

bool CTsc_::ActionBehindModalFrame() {
    const CJavaProxy* modal = InnermostModalFrame();
    int fields[2] = {0, 0};
    if (!modal || !EventFields(fields))
        return false;
    static constexpr const LISTENER_KIND* ACTIONS[] = {
        &Listeners::ACTION,        &Listeners::CHANGE,     &Listeners::ITEM,
        &Listeners::KEY,           &Listeners::MENU,       &Listeners::MOUSE,
        &Listeners::MOUSE_WHEEL,   &Listeners::POPUP_MENU, &Listeners::LIST_SELECTION,
        &Listeners::TREE_SELECTION};
    if (std::none_of(std::begin(ACTIONS), std::end(ACTIONS), [&](const LISTENER_KIND* action) {
            return action->uKind == static_cast<unsigned>(fields[0]) * 2;
        }))
        return false;
    const CJavaProxy* object = FindId(fields[1] == 0 ? SESSION_PANE_ID : fields[1]);
    if (!object)
        return false;
    for (const CJavaProxy* owner = object; owner; owner = owner->m_Owner)
        if (owner == modal || owner->m_bServedBehindModal)
            return false;
    return true;
}

void CTsc_::AskWhetherBoxIsShown() {
    if (m_bBoxCheckAsked)
        return;
    m_bBoxCheckAsked = true;
    // Before the steps queued already: the client's next invoke runs it.
    CSyncGuard lock;
    m_InvokeSync.Enter(lock);
    m_pScb->AskForRequest(*this, "PostInvokeReq");
    m_InvokeQueue.push_front(TLX::Delegates_and_Calls::TDelegate<TLX::Delegates_and_Calls::CCall>(
        this, &CTsc_::CheckBoxShown));
}

void CTsc_::CheckBoxShown() {
    m_bBoxCheckAsked = false;
    CJavaProxy* frame = m_pBoxFrame;
    if (!frame || !frame->IsValid() || !frame->m_Owner ||
        !frame->m_Owner->IsInstanceOf(&LSessionPane_::Prototype()))
        return;
    PJInternalFrame box;
    Assign(box, frame);
    PBoolean showing;
    box.isShowing(showing);
    SyncWait();
    if (showing.booleanValue())
        return;
    TLX_TRACE(TRACE_REQUESTS,
              "Client-Session-ID=%d no longer shows its box: the request of its answer never came",
              m_ClientSessionId);
    static_cast<LSessionPane_*>(frame->m_Owner)->ChildClosed(frame);
}

void CTsc_::ConfirmModalShown() {
    m_bModalOpened = false;
    // The frame and what the script named so far get their ids now: a user who answers the box
    // acts on the frame by its id even when the rest of this cycle never reached the client.
    PrepareNamedObjects();
    // Any value of the client serves: its answer comes only once the client has run the script
    // that shows the frame.
    PBoolean enabled;
    m_SessionPane.isEnabled(enabled);
    SyncWait();
    TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d shows its modal frame", m_ClientSessionId);
}

bool CTsc_::CompleteCycle() {
    CThrowState ts;
    // A modal frame of a cycle that ends without a modal loop (the about box) leaves nothing
    // waiting for it.
    m_bModalOpened = false;
    if (m_bRun) {
        if (m_State.RunState != RS_PENDING)
            return (TLX_RAISE(ts, ERR_RUN_STATE, PENDING_EXPECTED, m_State.RunState.load()), 0);
        std::string followUps;
        for (; m_State.InvokeCount > 0; --m_State.InvokeCount)
            followUps += " Main.PostInvokeRequest(" + std::to_string(m_ClientSessionId) + ");\n";
        // What an answer tells the client (objects it builds, values it shows) is there only
        // once the client has run it: a later answer that names an object the client never
        // built leaves it no way on, and a value never shown leaves the old one on the screen
        // as live. An answer that tells anything is kept until the client confirms that it ran
        // it, so that a loss nothing showed to the service (an answer read whole and never run,
        // a request reset before it came) is met as any other.
        PrepareNamedObjects();
        m_bAwaitsConfirmation = m_bConfirmAnswers || !followUps.empty() || ScriptHasStatements();
        if (m_bAwaitsConfirmation)
            followUps += CONFIRM_STATEMENT;
        m_Outgoing = CompleteEvent(false, followUps);
        m_State.RunState = m_State.DispatchLevel != 0 ? RS_PENDING : RS_IDLE;
        return true;
    }
    if (m_State.DispatchLevel != 0)
        return (TLX_RAISE(ts, ERR_END_IN_DISPATCH, "Level=%d", m_State.DispatchLevel), 0);
    m_bAwaitsConfirmation = false;
    m_Outgoing = CompleteEvent(true);
    m_State.RunState = RS_STOPPED;
    m_LastContact = 0;
    return false;
}

int CTsc_::WaitForRequest() {
    CWaiter waiter;
    waiter << m_State.RunWakeUp;
    // The rules of the session's loop hold here too: a client that stopped (a laptop that slept)
    // while a handler waited for its values or its update request is lost as any other, and the
    // handler unwinds.
    while (ClockWait(waiter, UntilLostClient()) != 1) {
        if (LostClientRules(false) != 0) {
            m_pTscUI->ConnectionLost();
            return 0;
        }
    }
    CThrowState ts;
    if (m_bTerminalError)
        return (TLX_RAISE(ts, ERR_CLIENT_REPORTED_ERROR, ""), 0);
    CSyncGuard state;
    m_State.Sync.Enter(state);
    const int kind = m_State.WaitState;
    m_State.WaitState = 0;
    if (kind == 0) {
        // A wake-up without a request: the client closed the session (or the service stops)
        // while a handler waited for the client's next request. The handler unwinds and the
        // session ends at once: the close that woke it waits for that end, and no other close
        // request is to come.
        m_bEndedByWakeUp = true;
        m_State.RunState = RS_STOPPED;
        return 0;
    }
    m_State.RunState = RS_PENDING;
    return kind;
}

unsigned CTsc_::EnterBusyState() {
    CThrowState ts;
    if (m_State.RunState != RS_PENDING)
        return (TLX_RAISE(ts, ERR_RUN_STATE, PENDING_EXPECTED, m_State.RunState.load()), 0);
    if (!SyncVars().empty())
        SyncWait();
    CSyncGuard state;
    m_State.Sync.Enter(state);
    m_Outgoing = CompleteBusyScript();
    m_State.RunState = RS_BUSY;
    m_State.WakeUpState = 1;
    m_State.HttpWakeUp.Set();
    return 1;
}

unsigned CTsc_::LeaveBusyState() {
    CThrowState ts;
    {
        CSyncGuard state;
        m_State.Sync.Enter(state);
        if (m_State.RunState != RS_BUSY)
            return (TLX_RAISE(ts, ERR_RUN_STATE,
                              "Invalid run state: it should be busy (3) but current state is %d",
                              m_State.RunState.load()),
                    0);
        m_pScb->AskForRequest(*this, "PostUpdateReq");
        m_State.RunState = RS_LEAVING_BUSY;
    }
    const int kind = WaitForRequest();
    if (kind != WUR_UpdateReq)
        return (
            TLX_RAISE(ts, ERR_WAKE_UP_STATE,
                      "Invalid wait state: it should be update request (5) but current state is "
                      "%d",
                      kind),
            0);
    return 1;
}

void CTsc_::EngineRoundTrip(const std::string& script, std::string& reply) {
    CThrowState ts;
    {
        CSyncGuard state;
        m_State.Sync.Enter(state);
        if (m_State.RunState != RS_PENDING)
            TLX_RAISE(ts, ERR_RUN_STATE, PENDING_EXPECTED, m_State.RunState.load());
        m_State.RunState = RS_WAITING;
        m_Outgoing = script;
        m_State.WakeUpState = 2;
        m_State.HttpWakeUp.Set();
    }
    const int kind = WaitForRequest();
    if (kind != WUR_NextReq)
        TLX_RAISE(ts, ERR_WAKE_UP_STATE,
                  "Invalid wait state: it should be next request (4) but current state is %d",
                  kind);
    reply = TakeClientData();
}

unsigned CTsc_::InvokeLater(const TLX::Delegates_and_Calls::CDelegate& delegate, bool) {
    CSyncGuard lock;
    m_InvokeSync.Enter(lock);
    m_pScb->AskForRequest(*this, "PostInvokeReq");
    m_InvokeQueue.push_back(delegate);
    return 1;
}

void CTsc_::HandOnLater(const std::string& event) {
    {
        CSyncGuard lock;
        m_InvokeSync.Enter(lock);
        m_LateEvents.push_back(event);
    }
    TLX_TRACE(TRACE_REQUESTS,
              "Client-Session-ID=%d: the event of a request that collects an earlier answer "
              "follows as a step",
              m_ClientSessionId);
    InvokeLater(TLX::Delegates_and_Calls::TDelegate<TLX::Delegates_and_Calls::CCall>(
                    this, &CTsc_::LateEvent),
                false);
}

void CTsc_::LateEvent() {
    std::string event;
    {
        CSyncGuard lock;
        m_InvokeSync.Enter(lock);
        if (m_LateEvents.empty())
            return;
        event = std::move(m_LateEvents.front());
        m_LateEvents.pop_front();
    }
    SetClientData(event);
    WipeText(event);
    int fields[2] = {0, 0};
    if (!EventFields(fields))
        return;
    CJavaProxy* object = FindId(fields[1] == 0 ? SESSION_PANE_ID : fields[1]);
    // An action on the window while a modal frame keeps it from the user is not served either.
    if (!object || !object->IsValid() ||
        !object->FindListener(static_cast<unsigned>(fields[0]) * 2) || ActionBehindModalFrame()) {
        TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d: the late event is not served",
                  m_ClientSessionId);
        WipeClientData();
        return;
    }
    JavaEvent();
}

bool CTsc_::InvokeQueued() {
    CSyncGuard lock;
    m_InvokeSync.Enter(lock);
    return !m_InvokeQueue.empty();
}

void CTsc_::InvokeNext() {
    CThrowState ts;
    TLX::Delegates_and_Calls::CDelegate next;
    {
        CSyncGuard lock;
        m_InvokeSync.Enter(lock);
        if (m_InvokeQueue.empty())
            TLX_RAISE(ts, ERR_UNREQUESTED_INVOKE, "");
        next = m_InvokeQueue.front();
        m_InvokeQueue.pop_front();
    }
    if (!next()) {
        TLX::Exceptions::CErrorLog log;
        next.GetError(log);
        TLX_TRACE(TRACE_ERRORS, "Error in invoke function\n%S", log);
        TLX_RAISE(ts, ERR_INVOKE_FAILED, "Error in invoke function");
    }
}

} // namespace SJT::Internals

// The public face of a session and a module object.
namespace SJT {

using Internals::CTsc_;
using Internals::CUcb_;

bool CTscIFC::EventWait() {
    TLX::Threading::CWaiter waiter;
    waiter << m_Tsc.m_State.RunWakeUp;
    return m_Tsc.EngineEventWait(waiter, TLX::WAIT_FOREVER, true) == 1;
}

unsigned CTscIFC::ConnectionLost() {
    TLX::Threading::CThrowState ts;
    TLX_RAISE(ts, ERR_CONNECTION_LOST, "");
    return URET__ConnectionLost;
}

unsigned CTsc::EventWait(TLX::Threading::CWaiter& waiter, unsigned timeout) {
    return m_Tsc.EngineEventWait(waiter, timeout);
}

CTsc::operator TLX::Threading::CWaitHandle() const {
    return m_Tsc.m_State.RunWakeUp;
}

unsigned CTsc::InvokeLater(const TLX::Delegates_and_Calls::CDelegate& delegate, bool tryLock) {
    return m_Tsc.InvokeLater(delegate, tryLock);
}

unsigned CTsc::StartThread(const TLX::Delegates_and_Calls::CDelegate& delegate) {
    return m_Tsc.m_pScb->StartThread(delegate);
}

void CTsc::EndSession() {
    TLX_TRACE(TRACE_REQUESTS, "EndSession() Client-Session-ID=%d", m_Tsc.m_ClientSessionId);
    m_Tsc.m_bRun = false;
}

unsigned CTsc::EnterBusyState() {
    return m_Tsc.EnterBusyState();
}

unsigned CTsc::LeaveBusyState() {
    return m_Tsc.LeaveBusyState();
}

CTsc* CTsc::GetCurrentTsc() {
    CTsc_* tsc = CTsc_::Current();
    return tsc ? tsc->m_pTscUI : nullptr;
}

unsigned CTsc::GetDispatchLevel() const {
    return static_cast<unsigned>(m_Tsc.m_State.DispatchLevel);
}

unsigned CTsc::GetLngId() const {
    const std::string& language = m_Tsc.m_Language;
    if (language.size() < 2)
        return 0;
    return static_cast<unsigned>(static_cast<signed char>(language[0]) * 256 +
                                 static_cast<signed char>(language[1]));
}

void CTsc::SetLngId(unsigned lngId) const {
    const char letters[3] = {static_cast<char>(lngId / 256), static_cast<char>(lngId % 256), 0};
    m_Tsc.m_Language = letters;
    m_Tsc.m_pScb->m_Language = letters;
    m_Tsc.m_pScb->DP::CDLL_ScbBase::SetLngId(lngId);
}

void CTsc::GetUsername(TLX::Strings::CStringVar& out) const {
    out = m_Tsc.m_pScb->m_Username.c_str();
}

void CTsc::GetManagedServer(TLX::Strings::CStringVar& out) const {
    out = m_Tsc.m_pScb->m_ManagedServer.c_str();
}

unsigned CTsc::RecheckLogin() {
    DP::CLogin* login = m_Tsc.m_pLogin.get();
    if (!login)
        return 1;
    if (login->Recheck() != 1) {
        TLX_TRACE(TRACE_REQUESTS, "Client-Session-ID=%d: the login of %s no longer stands",
                  m_Tsc.m_ClientSessionId, login->GetUserName().C_Str());
        return 129;
    }
    return CheckLogin(*login) == 1 ? 1 : 129;
}

bool CTsc::IsCASLogout() const {
    return m_Tsc.m_pScb->m_bDoCASLogout != 0;
}

bool CTsc::IsRBACAdmin() const {
    return m_Tsc.m_pScb->m_bRBACAdmin != 0;
}

PJLayeredPane& CTsc::GetSessionLayers() {
    return m_Tsc.m_Layers;
}

LSessionPane& CTsc::GetSessionPane() {
    if (!m_Tsc.m_SessionPane.GetProxy()->IsValid()) {
        m_Tsc.m_SessionPane.Create();
        m_Tsc.m_Layers.add(m_Tsc.m_SessionPane);
    }
    return m_Tsc.m_SessionPane;
}

void CTsc::OpenURLinBrowser(const TLX::Strings::CSubStringRef& target,
                            const TLX::Strings::CSubStringRef& url) {
    std::string link(url.data(), url.size());
    // A path is completed with the checked host of the session's base address, never with the
    // Host header as the client sent it.
    if (!link.empty() && link[0] == '/')
        link = m_Tsc.Origin() + link;
    const std::string quotedUrl = Internals::QuoteJava(link);
    const std::string quotedTarget =
        Internals::QuoteJava(std::string(target.data(), target.size()));
    if (m_Tsc.m_pScb->m_bApplication) {
        // A stand-alone client has no browser page of its own: it starts the system's browser
        // through its BrowserLauncher2 library, on a thread of its own.
        m_Tsc.m_CtrlAnswer += " edu.stanford.ejalbert.BrowserLauncher launcher = new "
                              "edu.stanford.ejalbert.BrowserLauncher(null);\n"
                              " edu.stanford.ejalbert.BrowserLauncherRunner runner = new "
                              "edu.stanford.ejalbert.BrowserLauncherRunner(launcher, \"" +
                              quotedTarget + "\", \"" + quotedUrl +
                              "\", null);\n new Thread(runner).start();\n";
        return;
    }
    m_Tsc.m_CtrlAnswer +=
        " Main.ShowDocument(new java.net.URL(\"" + quotedUrl + "\"), \"" + quotedTarget + "\");\n";
}

unsigned CTsc::ThrowEventException(TLX::Exceptions::CExceptionLog& log) {
    if (CTsc* tsc = GetCurrentTsc())
        tsc->DebugEventException();
    return log.tryThrow(0);
}

CUcbIFC::CUcbIFC(unsigned moduleId, unsigned version) {
    if (moduleId == MODULE_ID) {
        m_pUcb = &CUcb_::m_LoginRecord;
        return;
    }
    for (CUcb_* ucb = &CUcb_::m_LoginRecord; ucb; ucb = ucb->m_pNext) {
        if (ucb->m_ModuleID == moduleId) {
            ucb->m_pUcbIFC = this;
            ucb->m_nVersion = version;
            ucb->m_LoadState = 1;
            m_pUcb = ucb;
            return;
        }
    }
}

CUcbIFC::~CUcbIFC() {
    if (!m_pUcb || m_pUcb == &CUcb_::m_LoginRecord)
        return;
    for (CUcb_* ucb = &CUcb_::m_LoginRecord; ucb; ucb = ucb->m_pNext) {
        if (ucb->m_ModuleID == m_pUcb->m_ModuleID) {
            ucb->m_LoadState = 0;
            if (ucb->m_pUcbIFC == this)
                ucb->m_pUcbIFC = nullptr;
            return;
        }
    }
}

} // namespace SJT

extern "C" void SjtSetLostClientSeam(void (*seam)(int)) {
    SJT::Internals::g_LostClientCheck = seam;
}
