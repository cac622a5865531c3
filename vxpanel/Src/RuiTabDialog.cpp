// The settings dialog of one group and its apply box.
#include "RuiTabDialog.h"

#include "RuiActionsMenu.h"
#include "RuiAsyncCall.h"
#include "RuiBoxes.h"
#include "RuiJavaTexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <algorithm>
#include <memory>

namespace RUI {

namespace {

using SJT::PBorderFactory;
using TLX::Threading::CThrowState;

constexpr std::int32_t TEXT_EDIT_TITLE = 35677, TEXT_OK = 35527, TEXT_CANCEL = 35518,
                       TEXT_APPLY = 35517, TEXT_APPLY_TITLE = 35678, TEXT_WILL_CHANGE = 35679,
                       TEXT_SHOULD_CHANGE = 35680, TEXT_COLUMNS = 35681, TEXT_APPLYING = 35689,
                       TEXT_NEEDS_ACCESS_TITLE = 35558, TEXT_NEEDS_ACCESS = 35559;
constexpr int FIRST_LINE_START = 23, FILL_BOTH = 1, FLOW_CENTER = 1, FLOW_RIGHT = 2;
constexpr int ERROR_MESSAGE = 0, ETCHED_LOWERED = 1, AUTO_RESIZE_NEXT_COLUMN = 1;
constexpr int MOUSE_DRAGGED = 506;
// The narrowest dialog, and what the frame's border adds to its content.
constexpr int MINIMUM_WIDTH = 220, BORDER_WIDTH = 9;
constexpr int MINIMUM_TABLE_HEIGHT = 100;

SJT::PJButton Button(std::int32_t text) {
    SJT::PJButton button;
    button.Create(CatalogueText(text));
    return button;
}

SJT::PJPanel FlowPanel(int alignment) {
    SJT::PFlowLayout flow;
    flow.Create(alignment);
    SJT::PJPanel panel;
    panel.Create(flow);
    return panel;
}

void MarkAsOptionDialog(const SJT::PJInternalFrame& frame) {
    SJT::PString key, type;
    key.Create("JInternalFrame.frameType");
    type.Create("optionDialog");
    frame.putClientProperty(key, type);
}

// A glass pane's drags go nowhere while Apply runs.
void ConsumeInputEvent(SJT::PMouseEvent& event) {
    event.consume();
}

} // namespace

// The opener

void CCtx_TabRoot::OpenSettingsDialog(const TAB_ELEMENT& group) {
    CTabHost& host = Host();
    ACTION_SESSION* services = host.m_pServices;
    // The button is disabled for these users; a client that sends its event anyway gets nothing.
    if (!host.m_bAdmin || !services) {
        TLX_TRACE(TRACE_DETAILS, "Settings dialog refused: the user has no admin role");
        return;
    }
    if (!host.m_Window.m_bWriteAccess &&
        !(services->askForWriteAccess &&
          services->askForWriteAccess(CatalogueText(TEXT_NEEDS_ACCESS),
                                      CatalogueText(TEXT_NEEDS_ACCESS_TITLE))))
        return;
    const TAB_ELEMENT* first = &group;
    const TAB_ELEMENT* last = m_Elements.data() + m_Elements.size();
    if (first < m_Elements.data() || first >= last)
        return;
    const TAB_ELEMENT* end = first + 1;
    while (end < last && end->element)
        ++end;
    TAB_PARAM param;
    param.host = &host;
    param.treeContext = m_pTreeContext;
    param.kind = TAB_DIALOG;
    param.objectId = m_ObjID;
    // The dialog's loops serve the client, which may rebuild this tab meanwhile: from here on
    // nothing of this tab is used.
    const auto dialog = std::make_unique<CCtx_TabDialog>(param);
    if (dialog->Initialize(first, end))
        dialog->RunModal();
}

// The dialog

CCtx_TabDialog::CCtx_TabDialog(const TAB_PARAM& param) : CCtx_TabRoot(param) {}

CCtx_TabDialog::~CCtx_TabDialog() {
    DeleteAllChildren();
    const SJT::LSessionPane& pane = Pane();
    for (const SJT::PJInternalFrame* frame : {&m_ApplyFrame, &m_Frame}) {
        if (frame->IsValid() && pane.IsValid())
            pane.remove(*frame);
    }
}

const SJT::LSessionPane& CCtx_TabDialog::Pane() const {
    static const SJT::LSessionPane none;
    const CTabHost& host = *static_cast<const CTabHost*>(m_pHost);
    return host.m_pServices ? host.m_pServices->pane : none;
}

bool CCtx_TabDialog::Initialize(const TAB_ELEMENT* first, const TAB_ELEMENT* end) {
    CMpx& mpx = *Host().m_pMpx;
    const PI::CObject* object = mpx.LookUp(m_ObjID, true);
    if (!object || object->GetID() == 0 || !Host().m_pServices) {
        TLX_TRACE(TRACE_DETAILS, "Object ID=0x%x not found", m_ObjID & 0xFFFFFF);
        return false;
    }
    m_Object = *object;
    const std::vector<PI::CProperty>& source = object->GetProperties();
    const std::vector<PI::CProperty>& own = m_Object.GetProperties();
    m_Elements.reserve(static_cast<std::size_t>(end - first));
    for (const TAB_ELEMENT* record = first; record < end; ++record) {
        TAB_ELEMENT copy = *record;
        copy.component = nullptr;
        copy.property = nullptr;
        copy.newProperty = nullptr;
        // The same property in the dialog's copy of the object: by its place in the list the
        // record pointed into, else by its id.
        if (record->property) {
            const auto at = std::find_if(source.begin(), source.end(), [&](const PI::CProperty& p) {
                return &p == record->property;
            });
            if (at != source.end()) {
                copy.newProperty = &own[static_cast<std::size_t>(at - source.begin())];
            } else {
                const auto byId = std::find_if(own.begin(), own.end(), [&](const PI::CProperty& p) {
                    return static_cast<std::uint32_t>(p.GetID()) == record->propertyId;
                });
                copy.newProperty = byId != own.end() ? &*byId : nullptr;
            }
        }
        RUI::FindEditorEntry(copy, m_Object.GetType(), TAB_DIALOG);
        if (copy.element && !IsEditorBuilt(copy.editorEntry->creates))
            copy.newProperty = nullptr;
        m_Elements.push_back(std::move(copy));
    }
    CreateContentPane();
    return m_Frame.IsValid();
}

void CCtx_TabDialog::CreateContentPane() {
    CTabHost& host = Host();
    if (!host.m_pMpx->LookUp(m_ObjID, true)) {
        TLX_TRACE(TRACE_DETAILS, "Object ID=0x%x not found", m_ObjID & 0xFFFFFF);
        return;
    }
    std::string name;
    GetObjectDisplayName(m_Object, name);
    m_Frame.Create(CatalogueText(TEXT_EDIT_TITLE) + name, true, false, false, false);
    MarkAsOptionDialog(m_Frame);

    SJT::PBorderLayout border;
    border.Create();
    m_FramePanel.Create(border);
    SJT::PGridBagLayout grid;
    grid.Create();
    m_BoxPanel.Create(grid);
    SJT::PJScrollPane scroll;
    scroll.Create(m_BoxPanel);
    scroll.setBorder(PBorderFactory::createEmptyBorder());
    scroll.setWheelUnitIncrement(19);
    m_FramePanel.add(scroll, SJT::PString("BorderLayout", "CENTER"));
    m_ButtonPanel = FlowPanel(FLOW_RIGHT);
    SJT::PJButton ok = Button(TEXT_OK);
    ok.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabDialog::OnActionPerformed_ButtonOk>(this);
    SJT::PJButton cancel = Button(TEXT_CANCEL);
    cancel.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabDialog::OnActionPerformed_ButtonCancel>(this);
    m_ButtonPanel.add(ok);
    m_ButtonPanel.add(cancel);
    m_FramePanel.add(m_ButtonPanel, SJT::PString("BorderLayout", "SOUTH"));
    m_Frame.setContentPane(m_FramePanel);
    const SJT::LSessionPane& pane = Pane();
    pane.add(m_Frame, SJT::PJLayeredPane::MODAL_LAYER);

    TopologyRefreshed(*host.m_pMpx, &m_Object, &m_Object);

    m_Frame.pack();
    SJT::PDimension preferred;
    m_Frame.getPreferredSize(preferred);
    const int width = std::max(MINIMUM_WIDTH, preferred->width + BORDER_WIDTH);
    SJT::PDimension size;
    size.Create(width, preferred->height);
    m_Frame.setPreferredSize(size);
    m_Frame.pack();
    m_Frame.Center(pane);
    m_Frame.setVisible(true);
    pane.SetModal(m_Frame, true);
}

bool CCtx_TabDialog::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    CThrowState ts;
    if (!next || next->GetID() == 0)
        return false;
    if (m_Elements.empty())
        return false;
    TAB_CURSOR cursor;
    cursor.mpx = &mpx;
    cursor.tabObjectId = m_ObjID;
    cursor.tabCurrent = current;
    cursor.tabNew = next;
    TAB_ELEMENT* group = m_Elements.data();
    if (group->element)
        TLX_RAISE(ts, ERR_LAYOUT, "");
    if (!group->component) {
        const COMPONENT_PARAM param{&Host(), this, group, group->objectId};
        auto* context = new CCtx_TabGroup(param);
        group->component = context;
        AppendChild(context);
    }
    cursor.SwitchTo(group->objectId);
    cursor.element = group;
    cursor.end = m_Elements.data() + m_Elements.size();
    static_cast<CCtx_TabGroup*>(group->component)->TopologyRefreshed(mpx, cursor);
    if (cursor.element != cursor.end)
        TLX_RAISE(ts, ERR_LAYOUT, "");
    for (TAB_ELEMENT& record : m_Elements) {
        record.property = record.newProperty;
        record.newProperty = nullptr;
    }
    return false;
}

const SJT::PGridBagConstraints& CCtx_TabDialog::GetConstraints() {
    if (!m_Constraints.IsValid()) {
        m_Constraints.Create();
        SJT::PInsets insets;
        insets.Create(5, 3, 3, 3);
        m_Constraints->insets = insets;
    }
    m_Constraints->anchor = FIRST_LINE_START;
    m_Constraints->fill = FILL_BOTH;
    m_Constraints->gridheight = 1;
    m_Constraints->gridwidth = 1;
    m_Constraints->weightx = 1.0;
    m_Constraints->weighty = 1.0;
    return m_Constraints;
}

void CCtx_TabDialog::AddComponent(const SJT::PJComponent& component, CContextJT2MPX*) {
    m_BoxPanel.add(component, GetConstraints());
}

void CCtx_TabDialog::RemoveComponent(const SJT::PJComponent&, CContextJT2MPX*) {
    CThrowState ts;
    TLX_RAISE(ts, ERR_GENERAL,
              "Ein wirklich ungluecklicher Versuch die ContentPane eines "
              "Dialoges zu loeschen!!!");
}

bool CCtx_TabDialog::RunModal() {
    m_bApplied = false;
    // Without a frame nothing could close the dialog: its loop would serve the client for good.
    if (!m_Frame.IsValid())
        return false;
    m_bOpen = true;
    Host().m_pServices->call->ServeWhileOpen(m_bOpen);
    const SJT::LSessionPane& pane = Pane();
    pane.SetModal(m_Frame, false);
    m_Frame.setVisible(false);
    pane.remove(m_Frame);
    return m_bApplied;
}

// The buttons

void CCtx_TabDialog::OnActionPerformed_ButtonOk(SJT::PActionEvent&) {
    Ok();
}

void CCtx_TabDialog::OnActionPerformed_ButtonCancel(SJT::PActionEvent&) {
    Cancel();
}

void CCtx_TabDialog::OnActionPerformed_ButtonApply(SJT::PActionEvent&) {
    Apply();
}

void CCtx_TabDialog::Ok() {
    std::vector<CCtx_TabComponent*> editors;
    for (TAB_ELEMENT& record : m_Elements) {
        if (record.propertyId > ELEMENT_DEFAULT && record.component)
            editors.push_back(static_cast<CCtx_TabComponent*>(record.component));
    }
    for (CCtx_TabComponent* editor : editors)
        editor->ReadInput();
    m_Changes.clear();
    CTabHost& host = Host();
    for (CCtx_TabComponent* editor : editors) {
        if (editor->CollectChange(m_Changes))
            continue;
        SJT::PJOptionPane::showInternalMessageDialog(Pane(), Text(host.m_MsgText), host.m_MsgTitle,
                                                     ERROR_MESSAGE);
        if (host.m_MsgComponent.IsValid()) {
            host.m_MsgComponent.requestFocus();
            host.m_MsgComponent.Release();
        }
        m_Changes.clear();
        return;
    }
    if (m_Changes.empty()) {
        m_bOpen = false;
        m_bApplied = false;
        return;
    }
    ShowApplySettingsBox();
    m_Changes.clear();
}

void CCtx_TabDialog::ShowApplySettingsBox() {
    std::string name;
    GetObjectDisplayName(m_Object, name);
    m_ApplyFrame.Create(CatalogueText(TEXT_APPLY_TITLE) + name, true, false, false, false);
    MarkAsOptionDialog(m_ApplyFrame);
    m_GlassPane.Create();
    m_GlassPane.SetMouseMotionListener(MOUSE_DRAGGED).Bind(&ConsumeInputEvent);
    m_GlassPane.setVisible(false);
    m_GlassPane.setFocusable(true);
    m_GlassPane.setFocusTraversalKeysEnabled(false);
    m_GlassPane.setOpaque(false);
    m_ApplyFrame.setGlassPane(m_GlassPane);

    m_ApplyModel.Create();
    m_ApplyTable.Create(m_ApplyModel);
    m_ApplyTable.setAutoResizeMode(AUTO_RESIZE_NEXT_COLUMN);
    m_ApplyTable.setAutoCreateColumnsFromModel(false);
    m_ApplyTable.setColumnSelectionAllowed(false);
    m_ApplyTable.setRowSelectionAllowed(false);
    m_ApplyTable.setFocusable(false);
    m_ApplyModel.setColumnCount(4);
    SJT::TLArray<SJT::PImageIcon> stateIcons;
    stateIcons.Create(3);
    for (unsigned icon : {ICON_ERROR, ICON_INFO, ICON_WARNING})
        stateIcons << Host().m_Icons[icon].Get();
    SJT::LLabelTableCellRenderer renderer;
    renderer.Create(stateIcons);
    for (int i = 0; i < 4; ++i) {
        SJT::PTableColumn column;
        column.Create(i);
        column.setCellRenderer(renderer);
        column.setHeaderValue(Text(CatalogueText(TEXT_COLUMNS + i)));
        column.setMinWidth(80);
        column.setPreferredWidth(160);
        m_ApplyTable.addColumn(column);
    }
    FillApplyTable();

    const std::uint32_t groupTitle =
        !m_Elements.empty() && m_Elements.front().group ? m_Elements.front().group->header : 0;
    m_ApplyScrollPane.Create(m_ApplyTable);
    m_ApplyScrollPane.setBorder(PBorderFactory::createTitledBorder(
        PBorderFactory::createEtchedBorder(ETCHED_LOWERED),
        groupTitle != 0 ? CatalogueText(static_cast<std::int32_t>(groupTitle)) : name));
    m_ApplyButtons = FlowPanel(FLOW_RIGHT);
    SJT::PJButton apply = Button(TEXT_APPLY);
    apply.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabDialog::OnActionPerformed_ButtonApply>(this);
    SJT::PJButton cancel = Button(TEXT_CANCEL);
    cancel.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabDialog::OnActionPerformed_ButtonCancel>(this);
    m_ApplyButtons.add(apply);
    m_ApplyButtons.add(cancel);
    m_ApplyLabel.Create(CatalogueText(TEXT_WILL_CHANGE));
    m_ApplyLabel.setBorder(PBorderFactory::createEmptyBorder(5, 0, 5, 0));
    SJT::PBorderLayout border;
    border.Create();
    SJT::PJPanel content;
    content.Create(border);
    content.setBorder(PBorderFactory::createEmptyBorder(0, 5, 0, 5));
    content.add(m_ApplyLabel, SJT::PString("BorderLayout", "NORTH"));
    content.add(m_ApplyScrollPane, SJT::PString("BorderLayout", "CENTER"));
    content.add(m_ApplyButtons, SJT::PString("BorderLayout", "SOUTH"));
    m_ApplyFrame.setContentPane(content);

    const SJT::LSessionPane& pane = Pane();
    pane.add(m_ApplyFrame, SJT::PJLayeredPane::MODAL_LAYER);
    m_ApplyTable.doLayout();
    SJT::PDimension preferred;
    m_ApplyTable.getPreferredSize(preferred);
    SJT::PDimension viewport;
    viewport.Create(preferred->width, std::max(MINIMUM_TABLE_HEIGHT, preferred->height));
    m_ApplyTable.setPreferredScrollableViewportSize(viewport);
    m_ApplyFrame.pack();
    m_ApplyFrame.Center(pane);
    m_ApplyFrame.setVisible(true);
    m_Frame.setVisible(false);
    pane.SetModal(m_ApplyFrame, true);

    Host().m_pServices->call->ServeWhileOpen(m_bOpen);

    pane.SetModal(m_ApplyFrame, false);
    m_ApplyFrame.setVisible(false);
    pane.remove(m_ApplyFrame);
    m_ApplyFrame.Release();
    if (!m_bApplied && !Host().m_pServices->call->SessionStopped()) {
        // Cancel: back to the dialog, with the entries as they were made.
        m_Frame.setVisible(true);
        pane.SetModal(m_Frame, true);
        m_bOpen = true;
    }
}

void CCtx_TabDialog::FillApplyTable() {
    m_SettingChanges.clear();
    for (TAB_ELEMENT* record : m_Changes) {
        SETTING_CHANGE change{*record->property, *record->property};
        static_cast<CCtx_TabComponent*>(record->component)->DesiredValue(change.desired);
        m_SettingChanges.push_back(std::move(change));
    }
    for (const APPLY_ROW& row : ApplyTableRows(m_SettingChanges)) {
        SJT::TLArray<SJT::PString> cells;
        cells.Create(4);
        for (const std::string* cell : {&row.parameter, &row.current, &row.desired, &row.state})
            cells << SJT::CText(*cell);
        m_ApplyModel.addRow(cells);
    }
}

void CCtx_TabDialog::Apply() {
    CTabHost& host = Host();
    ACTION_SESSION& services = *host.m_pServices;
    m_ApplyButtons.removeAll();
    SJT::PFlowLayout centred;
    centred.Create(FLOW_CENTER);
    m_ApplyButtons.setLayout(centred);
    SJT::PJProgressBar progress;
    progress.Create();
    progress.setIndeterminate(true);
    progress.setStringPainted(true);
    progress.setString(CatalogueText(TEXT_APPLYING));
    m_ApplyButtons.add(progress);
    m_ApplyTable.setRowSelectionAllowed(true);
    m_GlassPane.setVisible(true);
    m_ApplyFrame.validate();

    const SJT::LSessionPane& pane = Pane();
    APPLY_STEPS steps;
    steps.confirm = [&](const PI::CProperty& property) {
        return ShowConfirmationBox(pane, m_Object.GetProperties(), property);
    };
    steps.set = [&](std::uint64_t objectId, PI::CProperty& property) {
        return services.call->SetProperty(*host.m_pMpx, objectId, property);
    };
    steps.why = [&host] { return host.m_pMpx->TakeWhyRefused(); };
    steps.select = [this](std::size_t row) {
        m_ApplyTable.setRowSelectionInterval(static_cast<int>(row), static_cast<int>(row));
    };
    steps.show = [this](std::size_t row, const std::string& state) {
        m_ApplyModel.setValueAt(Text(state), static_cast<int>(row), 3);
    };
    const APPLY_OUTCOME outcome = ApplySettings(m_ObjID, m_SettingChanges, host.m_bAdmin, steps);
    if (outcome.failed) {
        m_ApplyLabel.setText(CatalogueText(TEXT_SHOULD_CHANGE));
        m_ApplyButtons.removeAll();
        SJT::PFlowLayout right;
        right.Create(FLOW_RIGHT);
        m_ApplyButtons.setLayout(right);
        SJT::PJButton ok = Button(TEXT_OK);
        ok.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CCtx_TabDialog::OnActionPerformed_ButtonCancel>(this);
        m_ApplyButtons.add(ok);
        m_GlassPane.setVisible(false);
        m_ApplyFrame.validate();
    } else {
        m_bOpen = false;
    }
    m_bApplied = true;
}

} // namespace RUI
