// The GUI session of a logged-in user and the module object that the terminal asks for it. The
// session runs on the terminal's session thread: it builds the header around the main frame,
// keeps one client of the core, and refreshes its context tree when the core signals a change.
// Wake-ups of the core are coalesced (RuiUpdateGate.h): the refresh runs as an invoke of the
// session, once per burst. The window itself and its handlers are the kernel's (RuiGuiSession.h);
// this class adds what only the terminal gives.
//
// The flags and the contexts are touched only on the session thread; m_RaidKernelLock is held for
// the whole of a refresh pair, so that a later reader on another thread (the activities of the
// tabs) never sees a half-merged tree.
#pragma once

#include "RuiGuiSession.h"

#include "SjtHandles.h"
#include "SjtTerminal.h"

#include "TlxThreadCB.h"

#include <string>

namespace RUI {

class CRaidTsc : public SJT::CTsc, public CGuiSession {
public:
    explicit CRaidTsc(SJT::Internals::CTsc_& tsc);

    void OnInit() override;
    unsigned Run() override;
    // 1 for an administrator or a member of the admin or user group, 129 for anyone else.
    unsigned CheckLogin(DP::CLogin& login) override;
    unsigned DealRequest(DP::CDLL_HttpReq& request) override;
    unsigned StopRequest() override;

    void OnInvoke_StopRequest();
    // The header: logos, product, user and logout, the colour strips, the main frame, the footer.
    void BuildHeader(const SJT::PJPanel& header);

    void EndGuiSession() override;
    void PostAdjustLayout() override;
    void SetLanguage(unsigned languageId) override;

    // The worker calls of the tabs and menus.
    using SJT::CTsc::EventWait;
    unsigned StartThread(const TLX::Delegates_and_Calls::CDelegate& call) override;
    unsigned EventWait(TLX::Threading::CWaiter& waiter) override;
    void AddWakeUp(TLX::Threading::CWaiter& waiter) override;
    void PostEndBusy() override;
    const SJT::LSessionPane& SessionPane() override;
    // Asks the system again through the terminal's login: an administrator still, true; a user
    // of the user group only, the session drops to read-only; an account that may no longer log
    // in or is in neither group, the session drops to read-only and ends once the current step
    // has shown its refusal.
    bool WriteRightStands() override;
    // A wake-up of the core, taken by the session's loop or by a modal window's: the refresh is
    // posted as an invoke of the session, once per burst (RuiUpdateGate.h).
    void ChangeWokeUp() override;

private:
    void PostUpdate();
    void EndBusy();
    void AdjustLayout();

    TLX::Threading::CWaiter m_Waiter;
    std::string m_UserName;
};

} // namespace RUI
