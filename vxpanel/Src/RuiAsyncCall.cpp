// Core operations on a worker with the progress frame of a long call.
#include "RuiAsyncCall.h"

#include "RuiJavaTexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabs.h"

#include "SjtTerminal.h"

#include "PiIds.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

namespace RUI {

namespace {

using SJT::PGridBagConstraints;

// The grace time before a call shows its progress.
constexpr unsigned GRACE_MS = 300;

constexpr std::int32_t TEXT_PLEASE_WAIT = 35536, TEXT_THE_ACTION = 35537, TEXT_IN_PROGRESS = 35538;
constexpr int LINE_START = 21, CENTER = 10, FILL_NONE = 0, FILL_BOTH = 1;

void PlaceRow(const SJT::PJPanel& panel, const SJT::PComponent& component, int row, int anchor,
              int fill) {
    PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set({0, row, 1, 1, anchor, fill, 0, 0});
    constraints->ipady = 10;
    panel.add(component, constraints);
}

// Whether an operation changes the configuration: giving the write access back only ends a right.
bool IsWrite(const PI::COperation& operation) {
    return operation.GetAccessType() == PI::ACCESS_WRITE &&
           operation.GetID() != PI::OP_RELEASE_WRITE_ACCESS;
}

} // namespace

CAsyncCall::~CAsyncCall() {
    if (m_Call)
        m_Call->Wait(TLX::WAIT_FOREVER);
    if (m_Check)
        m_Check->Wait(TLX::WAIT_FOREVER);
    if (m_Set)
        m_Set->Wait(TLX::WAIT_FOREVER);
}

void CAsyncCall::ServeUntilEnd(TLX::Threading::CWaitHandle handle) {
    TLX::Threading::CWaiter waiter;
    m_Session.AddWakeUp(waiter);
    waiter << handle;
    while (m_bAsyncBusy && !m_bSessionStopped) {
        const unsigned result = m_Session.EventWait(waiter);
        if (result == 2) {
            waiter.Clear();
            m_Session.AddWakeUp(waiter);
            m_Session.PostEndBusy();
        } else if (result == SJT::URET__SessionStopped) {
            m_bSessionStopped = true;
        }
    }
    m_bAsyncBusy = false;
}

void CAsyncCall::CheckOperations(CMpx& mpx, std::uint64_t objectId, const SJT::PJPopupMenu& popup) {
    if (m_Check)
        m_Check->Wait(TLX::WAIT_FOREVER);
    m_Check.emplace(&mpx, &CMpx::CheckObjectOperations, objectId);
    TLX_TRACE(TRACE_RUN, "Start thread for GUI async call");
    m_Session.StartThread(*m_Check);
    const TLX::Threading::CWaitHandle handle = *m_Check;
    {
        TLX::Threading::CWaiter first;
        first << handle;
        if (first.Wait(GRACE_MS, false) == 1)
            return;
    }
    if (popup.IsValid()) {
        popup.add(Label(CatalogueText(TEXT_PLEASE_WAIT)));
        SJT::PJProgressBar bar;
        bar.Create();
        bar.setIndeterminate(true);
        popup.add(bar);
        popup.pack();
    }
    m_bAsyncBusy = true;
    const SJT::LSessionPane& pane = m_Session.SessionPane();
    pane.SetInputLock(true);
    ServeUntilEnd(handle);
    if (popup.IsValid())
        popup.removeAll();
    pane.SetInputLock(false);
}

TLX::Threading::CWaitHandle CAsyncCall::Start(CMpx& mpx, std::uint64_t objectId,
                                              const PI::COperation& operation) {
    // The previous worker (left behind by a stopped wait) still holds the operation copy.
    if (m_Call)
        m_Call->Wait(TLX::WAIT_FOREVER);
    m_Operation = operation;
    m_bRefused = IsWrite(operation) && !m_Session.WriteRightStands();
    if (m_bRefused) {
        TLX_TRACE(TRACE_DETAILS, "Operation ID=%d refused: the user's write right is gone",
                  operation.GetID());
        m_Refused.Init(true, true);
        return m_Refused;
    }
    m_Call.emplace(&mpx, &CMpx::ExecuteOperation, objectId, m_Operation);
    TLX_TRACE(TRACE_RUN, "Start thread for GUI async call");
    m_Session.StartThread(*m_Call);
    return *m_Call;
}

void CAsyncCall::Wait(const std::string& operationName, TLX::Threading::CWaitHandle handle) {
    {
        TLX::Threading::CWaiter first;
        first << handle;
        if (first.Wait(GRACE_MS, false) == 1)
            return;
    }
    const SJT::LSessionPane& pane = m_Session.SessionPane();
    SJT::PJInternalFrame frame;
    frame.Create(CatalogueText(TEXT_PLEASE_WAIT));
    SJT::PString key, type;
    key.Create("JInternalFrame.frameType");
    type.Create("optionDialog");
    frame.putClientProperty(key, type);
    SJT::PJPanel content;
    SJT::PGridBagLayout layout;
    layout.Create();
    content.Create(layout);
    content.setBorder(SJT::PBorderFactory::createEmptyBorder(10, 10, 10, 10));
    PlaceRow(content, Label(CatalogueText(TEXT_THE_ACTION)), 0, LINE_START, FILL_NONE);
    PlaceRow(content, Label(operationName), 1, CENTER, FILL_NONE);
    PlaceRow(content, Label(CatalogueText(TEXT_IN_PROGRESS)), 2, LINE_START, FILL_NONE);
    SJT::PJProgressBar bar;
    bar.Create();
    bar.setIndeterminate(true);
    PlaceRow(content, bar, 3, CENTER, FILL_BOTH);
    frame.setContentPane(content);
    pane.add(frame, SJT::PJLayeredPane::MODAL_LAYER);
    frame.pack();
    frame.Center(pane);
    frame.setVisible(true);
    pane.SetModal(frame, true);
    m_bAsyncBusy = true;
    pane.SetInputLock(true);

    ServeUntilEnd(handle);
    pane.SetInputLock(false);
    pane.SetModal(frame, false);
    frame.setVisible(false);
    pane.remove(frame);
}

unsigned CAsyncCall::GetResult() {
    TLX::Threading::CThrowState ts;
    if (m_bRefused)
        return PI::ERR_WRITE_ACCESS_DENIED;
    TLX::Exceptions::CErrorLog log;
    if (!m_Call || m_Call->GetError(log) != 0) {
        TLX_TRACE(TRACE_ERRORS, "Fehler waehrend der asynchronen von ExecuteOperation!");
        TLX_RAISE(ts, ERR_GENERAL, "");
    }
    return static_cast<unsigned>(m_Call->GetResult());
}

unsigned CAsyncCall::SetProperty(CMpx& mpx, std::uint64_t objectId, const PI::CProperty& property) {
    TLX::Threading::CThrowState ts;
    if (m_Set)
        m_Set->Wait(TLX::WAIT_FOREVER);
    if (!m_Session.WriteRightStands()) {
        TLX_TRACE(TRACE_DETAILS, "Write of property ID=%d refused: the user's write right is gone",
                  property.GetID());
        return PI::ERR_WRITE_ACCESS_DENIED;
    }
    m_Property = property;
    m_Set.emplace(&mpx, &CMpx::SetProperty, objectId, m_Property);
    TLX_TRACE(TRACE_RUN, "Start thread for GUI confirmation box");
    m_Session.StartThread(*m_Set);
    m_bAsyncBusy = true;
    ServeUntilEnd(*m_Set);
    // A stopped session ends the wait early: the result is the write's all the same.
    m_Set->Wait(TLX::WAIT_FOREVER);
    TLX::Exceptions::CErrorLog log;
    if (m_Set->GetError(log) != 0) {
        TLX_TRACE(TRACE_ERRORS, "Fehler waehrend der asynchronen von SetProperty!");
        TLX_RAISE(ts, ERR_GENERAL, "");
    }
    return static_cast<unsigned>(m_Set->GetResult());
}

void CAsyncCall::ServeWhileOpen(bool& open, const std::function<void()>& refreshed) {
    // The position of the core's wake-up in the waiter, after the session's own handle.
    constexpr unsigned CHANGE_WAKE_UP = 2;
    TLX::Threading::CWaiter waiter;
    m_Session.AddWakeUp(waiter);
    const bool follows = refreshed && m_Session.AddChangeWakeUp(waiter);
    unsigned seen = m_Session.RefreshCount();
    while (open && !m_bSessionStopped) {
        const unsigned result = m_Session.EventWait(waiter);
        if (result == SJT::URET__SessionStopped) {
            m_bSessionStopped = true;
            break;
        }
        if (follows && result == CHANGE_WAKE_UP)
            m_Session.ChangeWokeUp();
        if (refreshed && open && m_Session.RefreshCount() != seen) {
            seen = m_Session.RefreshCount();
            refreshed();
        }
    }
    open = false;
}

} // namespace RUI
