// The operation dialog base: frame, buttons, modal loop and the dialogs' worker calls.
#include "RuiOperationDialog.h"

#include "RuiAsyncCall.h"
#include "RuiBoxes.h"
#include "RuiMpx.h"
#include "RuiTabs.h"

#include <algorithm>

namespace RUI {

namespace {

constexpr int LINE_START = 21, FILL_BOTH = 1, FLOW_CENTER = 1, FLOW_RIGHT = 2;
constexpr int HORIZONTAL = 0;

SJT::PGridBagConstraints Cell(int row, double weightx, double weighty, int top) {
    SJT::PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set({0, row, 1, 1, LINE_START, FILL_BOTH, weightx, weighty});
    SJT::PInsets insets;
    insets.Create(top, 0, 0, 0);
    constraints->insets = insets;
    return constraints;
}

} // namespace

std::string OperationName(const PI::COperation& operation) {
    return CatalogueText(operation.GetNlsID() != 0 ? operation.GetNlsID() : operation.GetID());
}

std::string DialogCaption(const std::string& operationName) {
    // Only the menu's dots go: a name without them ("Enable disk security") stays whole.
    const bool dots =
        operationName.size() > 2 && operationName.compare(operationName.size() - 3, 3, "...") == 0;
    return (dots ? operationName.substr(0, operationName.size() - 3) : operationName) + ":";
}

FRAME_SIZE DialogFrameSize(FRAME_SIZE packed, FRAME_SIZE decoration, int titleWidth,
                           bool displayOnly) {
    FRAME_SIZE size = packed;
    size.width = std::max(size.width, titleWidth + decoration.width);
    size.height += decoration.height;
    size.height = std::max(size.height, DIALOG_MIN_HEIGHT);
    if (displayOnly)
        size.height = std::min(size.height, DIALOG_MAX_DISPLAY_HEIGHT);
    return size;
}

CCtx_OperationDialog::CCtx_OperationDialog(ACTION_SESSION& session, const PI::CObject* object,
                                           const PI::COperation& operation, bool displayOnly)
    : CContextJT2MPX(session.host, object ? object->GetID() : 0), m_Session(session),
      m_bHasObject(object != nullptr), m_Operation(operation), m_bDisplayOnly(displayOnly) {
    if (object)
        m_Object = *object;
}

CCtx_OperationDialog::~CCtx_OperationDialog() {
    if (m_Frame.IsValid() && Pane().IsValid())
        Pane().remove(m_Frame);
}

CTabHost& CCtx_OperationDialog::Host() const {
    return *m_Session.host;
}

CMpx& CCtx_OperationDialog::Mpx() const {
    return *m_Session.host->m_pMpx;
}

void CCtx_OperationDialog::BuildFrame(const std::string& caption, const SJT::PJComponent& content) {
    std::string name;
    if (m_bHasObject)
        GetObjectDisplayName(m_Object, name);
    const std::string title = caption + " " + name;
    m_Frame.Create(title, true, false, m_bDisplayOnly, false);
    SJT::PString key, type;
    key.Create("JInternalFrame.frameType");
    type.Create("optionDialog");
    m_Frame.putClientProperty(key, type);
    SJT::PDimension decoration;
    m_Frame.getPreferredSize(decoration);

    SJT::PGridBagLayout grid;
    grid.Create();
    SJT::PJPanel pane;
    pane.Create(grid);
    pane.setBorder(SJT::PBorderFactory::createEmptyBorder(5, 3, 0, 3));
    m_Frame.setContentPane(pane);
    pane.add(content, Cell(0, 0, 1, 5));
    SJT::PJSeparator separator;
    separator.Create(HORIZONTAL);
    pane.add(separator, Cell(1, 1, 0, 5));

    SJT::PFlowLayout flow;
    flow.Create(m_bDisplayOnly ? FLOW_CENTER : FLOW_RIGHT);
    SJT::PJPanel buttons;
    buttons.Create(flow);
    m_ButtonApply.Create(CatalogueText(m_bDisplayOnly ? TEXT_BUTTON_OK : TEXT_BUTTON_APPLY));
    m_ButtonApply.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_OperationDialog::OnApply>(this);
    buttons.add(m_ButtonApply);
    // A display-only dialog only shows: its one button is OK.
    if (m_bShowClear && !m_bDisplayOnly) {
        m_ButtonClear.Create(CatalogueText(TEXT_BUTTON_CLEAR));
        m_ButtonClear.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CCtx_OperationDialog::OnClear>(this);
        buttons.add(m_ButtonClear);
    }
    if (!m_bDisplayOnly) {
        m_ButtonCancel.Create(CatalogueText(TEXT_BUTTON_CANCEL));
        m_ButtonCancel.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CCtx_OperationDialog::OnCancel>(this);
        buttons.add(m_ButtonCancel);
    }
    pane.add(buttons, Cell(2, 0, 0, 0));

    // The title's width, measured on a separator that carries it and is shown nowhere.
    SJT::LTitledSeparator measure;
    measure.Create(title);
    SJT::PDimension titleSize;
    measure.getMinimumSize(titleSize);
    m_Frame.pack();
    SJT::PDimension packed;
    m_Frame.getPreferredSize(packed);
    const FRAME_SIZE size =
        DialogFrameSize({packed->width, packed->height}, {decoration->width, decoration->height},
                        titleSize->width, m_bDisplayOnly);
    SJT::PDimension preferred;
    preferred.Create(size.width, size.height);
    m_Frame.setPreferredSize(preferred);
    m_Frame.pack();
    Pane().add(m_Frame, SJT::PJLayeredPane::MODAL_LAYER);
    m_Frame.Center(Pane());
    Pane().SetModal(m_Frame, true);
}

void CCtx_OperationDialog::ShowModal() {
    // Without a frame nothing could end the loop.
    if (!m_Frame.IsValid())
        return;
    m_Frame.setVisible(true);
    m_bRunning = true;
    m_Session.call->ServeWhileOpen(m_bRunning);
    Pane().SetModal(m_Frame, false);
    m_Frame.setVisible(false);
    Pane().remove(m_Frame);
    m_Frame.Release();
}

void CCtx_OperationDialog::OnApply(SJT::PActionEvent&) {
    OnActionPerformed_Apply();
}

void CCtx_OperationDialog::OnClear(SJT::PActionEvent&) {
    OnActionPerformed_Clear();
}

void CCtx_OperationDialog::OnCancel(SJT::PActionEvent&) {
    OnActionPerformed_Cancel();
}

unsigned CCtx_OperationDialog::RunOnWorker(std::uint64_t objectId, PI::COperation& operation) {
    CAsyncCall& call = *m_Session.call;
    const TLX::Threading::CWaitHandle handle = call.Start(Mpx(), objectId, operation);
    call.Wait(OperationName(operation), handle);
    const unsigned result = call.GetResult();
    operation = call.Operation();
    return result;
}

unsigned CCtx_OperationDialog::RunAndShowError(std::uint64_t objectId, PI::COperation& operation,
                                               const PI::COperation& shownAs) {
    const PI::COperation named = shownAs;
    const unsigned result = RunOnWorker(objectId, operation);
    if (result != 0)
        ShowOperationError(Pane(), named, result);
    return result;
}

bool CCtx_OperationDialog::Confirm(const PI::COperation& operation) {
    return ShowConfirmationBox(Pane(), m_Object, operation);
}

} // namespace RUI
