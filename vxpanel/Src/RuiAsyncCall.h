// Core operations on a worker thread while the session thread keeps serving the client. A call
// that ends within 300 ms shows nothing; a longer one shows a modal "Please wait ..." frame with
// the client's input locked until it has ended. Only one call runs per session: the session
// thread stays in the wait until it ends, and a new start first waits for the previous worker.
//
// The worker runs on a copy of the operation that this object keeps, and the destructor waits
// for a running worker, so a session that stops during a wait never leaves a worker writing into
// freed memory. Declare it after the session's core access, which must outlive the worker.
#pragma once

#include "SjtHandles.h"

#include "PiObjects.h"
#include "TlxDelegates.h"
#include "TlxThreadCB.h"

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

namespace RUI {

class CMpx;

// What the wait needs of its session (the GUI session; tests supply their own).
class IAsyncSession {
public:
    virtual ~IAsyncSession() = default;
    // Runs the call on a thread of the session.
    virtual unsigned StartThread(const TLX::Delegates_and_Calls::CDelegate& call) = 0;
    // The session's event wait: serves the client meanwhile; the 1-based position of the handle
    // signalled, or SJT::URET__SessionStopped.
    virtual unsigned EventWait(TLX::Threading::CWaiter& waiter) = 0;
    // Adds the session's own wake-up handle to waiter.
    virtual void AddWakeUp(TLX::Threading::CWaiter& waiter) = 0;
    // Posts EndBusy as an invoke of the session, so that the client fetches every update still
    // pending before the frame goes.
    virtual void PostEndBusy() = 0;
    virtual const SJT::LSessionPane& SessionPane() = 0;
    // Asked before every write: whether the session's user may still change the configuration,
    // as the system tells now. A session whose user lost the right has dropped to read-only, or
    // is ending, when it answers false.
    virtual bool WriteRightStands() = 0;
    // The wake-up of the core's changes, the one the session's own loop takes for its refreshes,
    // added to waiter after the session's own handle; false, with nothing added, where the
    // session has none to give.
    virtual bool AddChangeWakeUp(TLX::Threading::CWaiter&) { return false; }
    // A modal loop took that wake-up while the session's own loop could not: the session refreshes
    // as its own loop does on it.
    virtual void ChangeWokeUp() {}
    // How many refreshes the session has run.
    virtual unsigned RefreshCount() const { return 0; }
};

class CAsyncCall {
public:
    explicit CAsyncCall(IAsyncSession& session) : m_Session(session) {}
    CAsyncCall(const CAsyncCall&) = delete;
    CAsyncCall& operator=(const CAsyncCall&) = delete;
    // Waits for a worker that still runs.
    ~CAsyncCall();

    // Starts ExecuteOperation (objectId, a copy of operation) on a worker; the handle is
    // signalled when the call has ended. An operation that needs the write access (giving it back
    // aside) runs only while the session's write right stands; refused, no worker starts, the
    // handle is signalled at once and the result is ERR_WRITE_ACCESS_DENIED.
    TLX::Threading::CWaitHandle Start(CMpx& mpx, std::uint64_t objectId,
                                      const PI::COperation& operation);
    // Returns when the call has ended or the session stopped; after 300 ms without the end the
    // progress frame names the operation (its name's text) and the input is locked.
    void Wait(const std::string& operationName, TLX::Threading::CWaitHandle handle);
    // The core's operation check of an object on a worker, for the actions menu: after 300 ms the
    // popup (when valid) shows the wait label and a progress bar and the input is locked until
    // the check ends; the popup is emptied afterwards.
    void CheckOperations(CMpx& mpx, std::uint64_t objectId, const SJT::PJPopupMenu& popup);
    // The call's result; raises ERR_GENERAL when the call ended with an exception.
    unsigned GetResult();
    // Writes (a copy of) property into the core on a worker and serves the session until the
    // write has ended; the caller shows its progress. The core's result, or
    // ERR_WRITE_ACCESS_DENIED at once when the session's write right no longer stands; raises
    // ERR_GENERAL when the write ended with an exception.
    unsigned SetProperty(CMpx& mpx, std::uint64_t objectId, const PI::CProperty& property);
    // Serves the session's client while open stays true (a modal window's loop: its handlers
    // clear it); a stopped session clears it. A window that shows the model as it is now gives
    // refreshed: its loop then takes the core's wake-ups too, which the session's own loop cannot
    // take meanwhile, and refreshed runs after each refresh of the session, between the window's
    // handlers, never inside one.
    void ServeWhileOpen(bool& open, const std::function<void()>& refreshed = {});
    // Whether a wait has seen the session stop (the client logged out, went away, or the service
    // stops). The terminal answers only the first wait after a stop; every later loop, of a box
    // that would reopen its dialog or of the next write, must end without waiting again.
    bool SessionStopped() const { return m_bSessionStopped; }
    // The end of the wait (the posted invoke).
    void EndBusy() { m_bAsyncBusy = false; }
    bool IsBusy() const { return m_bAsyncBusy; }
    // The operation as the worker left it.
    const PI::COperation& Operation() const { return m_Operation; }

private:
    using Call =
        TLX::Delegates_and_Calls::TDelegateR2<TLX::Delegates_and_Calls::CWaitableCall,
                                              PI::_ERROR_CODE, std::uint64_t, PI::COperation&>;

    using Check = TLX::Delegates_and_Calls::TDelegate1<TLX::Delegates_and_Calls::CWaitableCall,
                                                       std::uint64_t>;
    using Set =
        TLX::Delegates_and_Calls::TDelegateR2<TLX::Delegates_and_Calls::CWaitableCall,
                                              PI::_ERROR_CODE, std::uint64_t, PI::CProperty&>;

    // Serves the session until the call of handle has ended (through the posted EndBusy) or the
    // session stopped.
    void ServeUntilEnd(TLX::Threading::CWaitHandle handle);

    IAsyncSession& m_Session;
    std::optional<Call> m_Call;
    std::optional<Check> m_Check;
    std::optional<Set> m_Set;
    PI::COperation m_Operation;
    PI::CProperty m_Property;
    // The last start was refused for the session's lost write right; the handle that Start gave
    // then (signalled for good).
    bool m_bRefused = false;
    TLX::Threading::CEvent m_Refused;
    bool m_bAsyncBusy = false;
    bool m_bSessionStopped = false;
};

} // namespace RUI
