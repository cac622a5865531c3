// What a user-interface module sees of the terminal: its module object (SJT::CUcb, one static
// object per module library) and its session object (SJT::CTsc, one per window session of a
// client). The terminal calls the virtual operations at fixed points of a session's life; the
// module calls the non-virtual ones of CTsc to wait for the client's requests, post work to its
// session thread and read the session's data.
//
//     class CMyTsc : public SJT::CTsc {
//     public:
//         explicit CMyTsc(SJT::Internals::CTsc_& tsc) : SJT::CTsc(tsc) {}
//         void OnInit() override;                      // builds the window: the init request
//         unsigned Run() override {                    // the session thread's body
//             while (SJT::CTscIFC::EventWait()) {}
//             return 1;
//         }
//         unsigned CheckLogin(DP::CLogin& login) override;   // 1 lets the user in
//         unsigned DealRequest(DP::CDLL_HttpReq&) override;  // the module's private path
//         unsigned StopRequest() override;                   // posts EndSession
//     };
//     class CMyUcb : public SJT::CUcb {
//     public:
//         CMyUcb() : SJT::CUcb(272) {}
//         SJT::CTsc* CreateSession(SJT::Internals::CTsc_& tsc) override { return new CMyTsc(tsc); }
//     };
//     CMyUcb gUcb;
//
// Everything that writes statements or waits for the client runs on the session thread; the
// read-only operations, InvokeLater and StartThread may be called from any thread.
#pragma once

#include "TlxDelegates.h"
#include "TlxExceptions.h"
#include "TlxStrings.h"
#include "TlxSync.h"
#include "TlxThreadCB.h"

namespace DP {
class CLogin;
class CDLL_HttpReq;
} // namespace DP

namespace SJT {

class PJLayeredPane;
class LSessionPane;

namespace Internals {
class CTsc_;
struct CUcb_;
} // namespace Internals

// The result of a wait of a session that has stopped.
inline constexpr unsigned URET__SessionStopped = 0x010F0001;
// What ConnectionLost gives when its error is not raised.
inline constexpr unsigned URET__ConnectionLost = 0x010F0000;

class CTscIFC {
public:
    CTscIFC(const CTscIFC&) = default;
    CTscIFC& operator=(const CTscIFC&) = delete;
    virtual ~CTscIFC() = default;

    virtual void OnInit() = 0;
    virtual unsigned Run() = 0;
    virtual unsigned CheckLogin(DP::CLogin& login) = 0;
    virtual unsigned DealRequest(DP::CDLL_HttpReq& request) = 0;
    // Waits without time-out for the session's next client request and dispatches it; false once
    // the session has stopped.
    virtual bool EventWait();
    // The client has sent nothing for too long; the default raises 0x210F000A.
    virtual unsigned ConnectionLost();
    virtual unsigned StopRequest() = 0;
    virtual void DebugEventException() {}

    Internals::CTsc_& m_Tsc;

protected:
    explicit CTscIFC(Internals::CTsc_& tsc) : m_Tsc(tsc) {}
};

class CTsc : public CTscIFC {
public:
    // Waits for the client's requests and dispatches them: 1 a request was dispatched,
    // URET__SessionStopped, 130 the time-out (ms, TLX::WAIT_FOREVER for none) ran out, another
    // position of waiter for the module's own handles, or what ConnectionLost returned. The
    // session's own handle (the conversion below) must be the waiter's first.
    unsigned EventWait(TLX::Threading::CWaiter& waiter, unsigned timeout);
    using CTscIFC::EventWait;
    operator TLX::Threading::CWaitHandle() const;

    // Runs a copy of delegate later on the session thread, one per invoke request of the client.
    unsigned InvokeLater(const TLX::Delegates_and_Calls::CDelegate& delegate, bool tryLock);
    // Starts a thread of the client's session with a copy of delegate.
    unsigned StartThread(const TLX::Delegates_and_Calls::CDelegate& delegate);
    // The current cycle ends with the quit statement and the session stops.
    void EndSession();
    unsigned EnterBusyState();
    unsigned LeaveBusyState();

    // The session object of the calling thread's session; null when it has none.
    static CTsc* GetCurrentTsc();
    unsigned GetDispatchLevel() const;
    unsigned GetLngId() const;
    void SetLngId(unsigned lngId) const;
    void GetUsername(TLX::Strings::CStringVar& out) const;
    void GetManagedServer(TLX::Strings::CStringVar& out) const;
    // Asks the system again whether the login that let the user in still stands (its account,
    // groups and lock state read afresh) and lets the module decide the user's rights again with
    // its CheckLogin: 1 when the module lets the user in still, 129 when the login no longer
    // stands or the module refuses it. A session that was opened without a login keeps what it
    // was given: 1. On the session thread only.
    unsigned RecheckLogin();
    bool IsCASLogout() const;
    bool IsRBACAdmin() const;
    PJLayeredPane& GetSessionLayers();
    LSessionPane& GetSessionPane();
    void OpenURLinBrowser(const TLX::Strings::CSubStringRef& target,
                          const TLX::Strings::CSubStringRef& url);
    // Calls DebugEventException of the calling thread's session, then raises log again.
    static unsigned ThrowEventException(TLX::Exceptions::CExceptionLog& log);

protected:
    using CTscIFC::CTscIFC;
};

class CUcbIFC {
public:
    static constexpr unsigned DEF_VERSION = 0;

    CUcbIFC(const CUcbIFC&) = delete;
    CUcbIFC& operator=(const CUcbIFC&) = delete;
    // The module's record goes back to "not loaded".
    virtual ~CUcbIFC();

    virtual unsigned Init() { return 1; }
    virtual CTsc* CreateSession(Internals::CTsc_& tsc) = 0;
    virtual void DeleteSession(CTsc* session) { delete session; }

    // The record this object registered with; null when the settings name no module of its id.
    Internals::CUcb_* m_pUcb = nullptr;

protected:
    // Registers with the terminal's record of the module id.
    CUcbIFC(unsigned moduleId, unsigned version);
};

class CUcb : public CUcbIFC {
protected:
    explicit CUcb(unsigned moduleId) : CUcbIFC(moduleId, DEF_VERSION) {}
};

} // namespace SJT
