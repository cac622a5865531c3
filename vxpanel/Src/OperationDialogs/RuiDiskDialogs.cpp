// The operation dialogs of disks and logical drives.
#include "RuiDiskDialogs.h"

#include "RuiBoxes.h"
#include "RuiIcons.h"
#include "RuiJavaTexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabs.h"

#include "MPX.h"
#include "PiIds.h"

#include "TlxTrace.h"

#include <algorithm>
#include <cstdint>

namespace RUI {

namespace {

using SJT::PGridBagConstraints;

constexpr std::int32_t TEXT_COPY_BACK = 35557, TEXT_REPLACE_MISSING = 35556, TEXT_REPLACE = 35530,
                       TEXT_COLLECTION = 35674, TEXT_BOTH_CREATES = 35550,
                       TEXT_ONLY_DEDICATED = 35551, TEXT_ONLY_GLOBAL = 35554,
                       TEXT_DELETE_SPARE = 35555, TEXT_ALL_MERGED = 35101, TEXT_INDEX = 35107,
                       TEXT_IMPORT = 35524;
// The index that stands for all foreign configurations merged.
constexpr std::uint64_t ALL_MERGED = 255;
constexpr int LINE_START = 21, FIRST_LINE_START = 23, WEST = 17, FILL_BOTH = 1, FILL_HORIZONTAL = 2,
              SINGLE_TREE_SELECTION = 1, ETCHED_LOWERED = 1;

PGridBagConstraints Cell(int x, int y, int width, int anchor, int fill, double wx, double wy,
                         int top, int left, int bottom, int right) {
    PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set({x, y, width, 1, anchor, fill, wx, wy});
    SJT::PInsets insets;
    insets.Create(top, left, bottom, right);
    constraints->insets = insets;
    return constraints;
}

std::string NameOf(CMpx& mpx, std::uint64_t id) {
    std::string name;
    if (const PI::CObject* object = mpx.LookUp(id, true))
        GetObjectDisplayName(*object, name);
    return name;
}

// The dialog's adapter, or 0 with the trace line of a disk without one.
std::uint64_t AdapterOrTrace(CMpx& mpx, const PI::CObject& object, bool trace) {
    const std::uint64_t adapter = AdapterIdOf(mpx, object);
    if (adapter == 0 && trace)
        TLX_TRACE(TRACE_ERRORS, "Could not find adapter for physical disk");
    return adapter;
}

// The first parameter of an operation set to value (of the same kind).
void SetFirstParameter(PI::COperation& operation, std::uint64_t value) {
    if (!operation.GetProperties().empty())
        operation.GetProperties().front().SetValue(value);
}

} // namespace

unsigned CopyBackDiskIcon(const PI::CObject& disk) {
    const PI::CProperty& status = GetProperty(disk, PI::PROP_STATUS);
    const std::int32_t number = status.GetIconPathID();
    if (number != 1 && number >= 0 && number < static_cast<std::int32_t>(ICON_COUNT))
        return static_cast<unsigned>(number);
    int value = 0;
    std::vector<int> choices;
    status.GetValue(value, choices);
    switch (value) {
    case PI::VAL_GLOBAL_HOTSPARE:
        return ICON_HOTSPARE_OK_NO;
    case PI::VAL_DEDICATED_HOTSPARE:
        return ICON_DEDICATED_OK_NO;
    case PI::VAL_GLOBAL_HOTSPARE_SMART:
        return ICON_HOTSPARE_WARN_NO;
    case PI::VAL_DEDICATED_HOTSPARE_SMART:
        return ICON_DEDICATED_WARN_NO;
    case PI::VAL_AVAILABLE_SMART:
        return ICON_DRIVE_WARN_NO;
    default:
        return ICON_DRIVE_OK_NO;
    }
}

// The tree dialogs

void CCtx_TreeOperationDialog::CreateTree(const std::string& rootText) {
    CTabHost& host = Host();
    m_TreeRenderer.Create();
    m_RootNode.Create(Text(rootText), true);
    const SJT::PImageIcon& icon = host.m_Icons[ICON_ADAPTER_OK_NO].Get();
    m_RootNode.SetClosedIcon(icon);
    m_RootNode.SetLeafIcon(icon);
    m_RootNode.SetOpenIcon(icon);
    m_TreeModel.Create(m_RootNode, false);
    m_Tree.Create(m_TreeModel);
    m_Tree.setCellRenderer(m_TreeRenderer);
}

SJT::LMutableTreeNode CCtx_TreeOperationDialog::AddNode(const SJT::LMutableTreeNode* parent,
                                                        const std::string& text, unsigned icon,
                                                        std::size_t data) {
    SJT::LMutableTreeNode node;
    node.Create(Text(text), true);
    if (icon < ICON_COUNT) {
        const SJT::PImageIcon& image = Host().m_Icons[icon].Get();
        node.SetClosedIcon(image);
        node.SetLeafIcon(image);
        node.SetOpenIcon(image);
    }
    node.SetContextData(reinterpret_cast<void*>(static_cast<std::uintptr_t>(data)));
    (parent ? *parent : m_RootNode).add(node);
    m_Nodes.push_back(node);
    m_Paths.push_back(node.getPath());
    m_Keys.push_back(data);
    return node;
}

void CCtx_TreeOperationDialog::FinishTree() {
    m_Tree.expandPath(m_RootNode.getPath());
    for (const SJT::PTreePath& path : m_Paths)
        m_Tree.expandPath(path);
    m_Tree.getSelectionModel().setSelectionMode(SINGLE_TREE_SELECTION);
    m_Tree.SetTreeSelectionListener().Bind<&CCtx_TreeOperationDialog::OnTreeSelectionChanged>(this);
}

void CCtx_TreeOperationDialog::BuildContent(std::int32_t description, std::size_t nodes,
                                            std::int32_t firstButton) {
    m_Description.Create(CatalogueText(description));
    m_Description.setEditable(false);
    SJT::PJScrollPane scroll;
    scroll.Create(m_Tree);
    scroll.setBorder(SJT::PBorderFactory::createEmptyBorder());
    SJT::PGridBagLayout grid;
    grid.Create();
    m_Panel.Create(grid);
    m_Panel.add(m_Description, Cell(0, 0, 2, LINE_START, FILL_BOTH, 0, 0, 2, 5, 2, 5));
    m_Panel.add(scroll, Cell(0, 1, 2, FIRST_LINE_START, FILL_BOTH, 1.0, 1.0, 10, 5, 2, 5));
    m_Panel.setPreferredSize(360, nodes > 4 ? 262 : 158);
    m_bShowClear = false;
    BuildFrame(DialogCaption(OperationName(m_Operation)), m_Panel);
    m_ButtonApply.setText(CatalogueText(firstButton));
    m_ButtonApply.setEnabled(false);
}

void CCtx_TreeOperationDialog::OnTreeSelectionChanged(SJT::PTreeSelectionEvent& event) {
    TreeSelectionChanged(event.getNewLeadSelectionPath(), event.getOldLeadSelectionPath());
}

void CCtx_TreeOperationDialog::TreeSelectionChanged(const SJT::PTreePath& path,
                                                    const SJT::PTreePath& old) {
    if (path.IsValid()) {
        const SJT::PObject node = path.getLastPathComponent();
        if (!node.IsValid())
            return;
        const auto key = reinterpret_cast<std::uintptr_t>(node.GetContextData());
        if (key == 0) {
            // The root, a collection or a member that holds a disk: the previous selection
            // stands.
            m_Tree.removeSelectionPath(path);
            if (old.IsValid())
                m_Tree.setSelectionPath(old);
            else
                m_SelectedKey = 0;
        } else {
            m_SelectedKey = key;
        }
    } else {
        m_SelectedKey = 0;
    }
    m_ButtonApply.setEnabled(m_SelectedKey != 0);
}

// Copy-back

void CCtx_OperationCopyBack::BuildAndShow() {
    CMpx& mpx = Mpx();
    const std::uint64_t adapter = AdapterOrTrace(mpx, m_Object, true);
    PI::COperation* offered = GetOperation(m_Object, PI::OP_GET_COLLECTION_FOR_COPY_BACK);
    if (adapter == 0 || !offered)
        return;
    PI::COperation collection = *offered;
    if (const unsigned result = RunOnWorker(m_ObjID, collection))
        ShowOperationError(Pane(), collection, result);
    CreateTree(NameOf(mpx, adapter));
    const std::size_t nodes = FillTree(collection);
    FinishTree();
    BuildContent(TEXT_COPY_BACK, nodes, TEXT_BUTTON_APPLY);
    ShowModal();
}

std::size_t CCtx_OperationCopyBack::FillTree(const PI::COperation& collection) {
    m_CandidateIds.clear();
    if (const PI::CProperty* disks = collection.FindProperty(PI::PROP_PHYSICAL_DRIVES))
        disks->GetValue(m_CandidateIds);
    CMpx& mpx = Mpx();
    for (std::size_t k = 0; k < m_CandidateIds.size(); ++k) {
        const PI::CObject* disk = mpx.LookUp(m_CandidateIds[k], true);
        std::string name;
        if (disk)
            GetObjectDisplayName(*disk, name);
        AddNode(nullptr, name, disk ? CopyBackDiskIcon(*disk) : ICON_DRIVE_OK_NO, k + 1);
    }
    return m_Nodes.size();
}

void CCtx_OperationCopyBack::OnActionPerformed_Apply() {
    const std::size_t k = m_SelectedKey == 0 ? 0 : m_SelectedKey - 1;
    if (k >= m_CandidateIds.size())
        return;
    const PI::CObject* disk = Mpx().LookUp(m_CandidateIds[k], true);
    if (!disk)
        return;
    std::uint64_t device = 0;
    GetProperty(*disk, PI::PROP_DEVICE_NUMBER).GetValue(device);
    SetFirstParameter(m_Operation, device);
    if (Confirm(m_Operation))
        RunAndShowError(m_ObjID, m_Operation, m_Operation);
    m_bRunning = false;
}

// Replace missing

void CCtx_OperationReplaceMissing::BuildAndShow() {
    CMpx& mpx = Mpx();
    const std::uint64_t adapter = AdapterOrTrace(mpx, m_Object, true);
    if (adapter == 0)
        return;
    PI::COperation* offered = GetOperation(m_Object, PI::OP_GET_COLLECTION_FOR_REPLACE_MISSING);
    if (!offered) {
        TLX_TRACE(TRACE_ERRORS,
                  "Operation OP_GET_COLLECTION_FOR_REPLACE_MISSING for 0x%X not found", m_ObjID);
        return;
    }
    PI::COperation collection = *offered;
    if (const unsigned result = RunOnWorker(m_ObjID, collection))
        ShowOperationError(Pane(), collection, result);
    CreateTree(NameOf(mpx, adapter));
    const std::size_t nodes = FillTree(collection);
    FinishTree();
    BuildContent(TEXT_REPLACE_MISSING, nodes, TEXT_REPLACE);
    ShowModal();
}

std::size_t CCtx_OperationReplaceMissing::FillTree(const PI::COperation& collection) {
    CMpx& mpx = Mpx();
    m_Slots.clear();
    for (const PI::CLogicalDrive& record : collection.GetLogicalDrives()) {
        std::string text;
        for (std::uint64_t id : record.GetAssociatedLogicalDrives())
            text += (text.empty() ? "" : ", ") + NameOf(mpx, id);
        if (text.empty())
            text = CatalogueText(TEXT_COLLECTION);
        const SJT::LMutableTreeNode group = AddNode(nullptr, text, ICON_COUNT, 0);
        if (record.GetContainers().empty())
            continue;
        const std::vector<PI::CDrive>& members = record.GetContainers().front().GetDrives();
        for (std::size_t row = 0; row < members.size(); ++row) {
            if (members[row].GetID() != 0) {
                AddNode(&group, NameOf(mpx, members[row].GetID()), ICON_DRIVE_OK_NO, 0);
                continue;
            }
            // A missing member: this plug-in interface names it by its array and its row.
            m_Slots.push_back({record.GetID(), row});
            AddNode(&group, "--", ICON_DRIVEMISS_FAIL_NO, m_Slots.size());
        }
    }
    return m_Nodes.size();
}

void CCtx_OperationReplaceMissing::OnActionPerformed_Apply() {
    SLOT slot{0, 0};
    if (m_SelectedKey != 0 && m_SelectedKey <= m_Slots.size())
        slot = m_Slots[m_SelectedKey - 1];
    std::vector<PI::CProperty>& parameters = m_Operation.GetProperties();
    if (parameters.size() >= 2) {
        parameters[0].SetValue(slot.array);
        parameters[1].SetValue(slot.row);
    }
    if (Confirm(m_Operation))
        RunAndShowError(m_ObjID, m_Operation, m_Operation);
    m_bRunning = false;
}

// Hot spares

void CCtx_OperationHandleHotSpare::BuildAndShow() {
    CMpx& mpx = Mpx();
    const std::uint64_t adapter = AdapterOrTrace(mpx, m_Object, false);
    PI::COperation* offered = GetOperation(m_Object, PI::OP_GET_COLLECTION_FOR_DEDICATED_HOTSPARE);
    if (adapter == 0 || !offered)
        return;
    PI::COperation collection = *offered;
    if (const unsigned result = RunOnWorker(m_ObjID, collection))
        ShowOperationError(Pane(), collection, result);
    MPX::IMPX& core = *mpx.Core();
    auto allowed = [&](std::int32_t id, PI::COperation& into) {
        PI::COperation* operation = GetOperation(m_Object, id);
        if (!operation)
            return false;
        into = *operation;
        PI::COperation checked = into;
        return core.CheckOperation(m_ObjID, checked) == PI::ERR_SUCCESS;
    };
    m_bCanCreateDedicated = allowed(PI::OP_CREATE_DEDICATED_HOTSPARE, m_CreateDedicated);
    m_bCanCreateGlobal = allowed(PI::OP_CREATE_GLOBAL_HOTSPARE, m_CreateGlobal);
    m_bCanDeleteDedicated = allowed(PI::OP_DELETE_DEDICATED_HOTSPARE, m_DeleteDedicated);
    m_bCanDeleteGlobal = allowed(PI::OP_DELETE_GLOBAL_HOTSPARE, m_DeleteGlobal);
    const bool deletes = m_bCanDeleteDedicated || m_bCanDeleteGlobal;
    const std::int32_t description = deletes                  ? TEXT_DELETE_SPARE
                                     : !m_bCanCreateDedicated ? TEXT_ONLY_GLOBAL
                                     : !m_bCanCreateGlobal    ? TEXT_ONLY_DEDICATED
                                                              : TEXT_BOTH_CREATES;
    CreateTree(NameOf(mpx, adapter));
    const std::size_t nodes = FillTree(collection);
    FinishTree();
    BuildContent(description, nodes, deletes ? TEXT_BUTTON_DELETE : TEXT_BUTTON_CREATE);
    // A delete selects nothing; a create of a global spare needs no selection.
    m_ButtonApply.setEnabled(deletes || m_bCanCreateGlobal);
    if (deletes || !m_bCanCreateDedicated)
        m_Tree.setSelectionModel(SJT::CNull());
    ShowModal();
}

std::size_t CCtx_OperationHandleHotSpare::FillTree(const PI::COperation& collection) {
    CMpx& mpx = Mpx();
    m_References.clear();
    for (const PI::CLogicalDrive& record : collection.GetLogicalDrives()) {
        // In this plug-in interface a collection's reference is its record's id.
        m_References.push_back(record.GetID());
        const SJT::LMutableTreeNode group =
            AddNode(nullptr, CatalogueText(TEXT_COLLECTION), ICON_COUNT, m_References.size());
        for (std::uint64_t id : record.GetAssociatedLogicalDrives())
            AddNode(&group, NameOf(mpx, id), ICON_RAID_OK_NO, 0);
    }
    return m_Nodes.size();
}

void CCtx_OperationHandleHotSpare::OnActionPerformed_Apply() {
    auto run = [this](PI::COperation& operation) {
        if (Confirm(operation))
            RunAndShowError(m_ObjID, operation, operation);
    };
    if (m_bCanDeleteDedicated) {
        run(m_DeleteDedicated);
    } else if (m_bCanDeleteGlobal) {
        run(m_DeleteGlobal);
    } else if (m_bCanCreateDedicated && m_SelectedKey != 0 &&
               m_SelectedKey <= m_References.size()) {
        SetFirstParameter(m_CreateDedicated, m_References[m_SelectedKey - 1]);
        run(m_CreateDedicated);
    } else if (m_bCanCreateGlobal) {
        run(m_CreateGlobal);
    }
    m_bRunning = false;
}

// The dedicated hot spare and the volume

void CCtx_OperationLogicalDriveChoice::BuildAndShow() {
    CMpx& mpx = Mpx();
    MPX::IMPX& core = *mpx.Core();
    m_CandidateIds.clear();
    if (m_Operation.GetID() == PI::OP_CREATE_DEDICATED_HOTSPARE)
        core.GetDriveList(mpx.Topology(), m_ObjID, m_CandidateIds);
    else
        core.GetLogicalDriveDrives(mpx.Topology(), m_ObjID, m_CandidateIds);
    if (m_CandidateIds.empty())
        return;
    m_bShowClear = false;
    SJT::PJPanel panel;
    panel.Create();
    m_ComboBox.Create();
    std::int32_t type = 0;
    for (std::uint64_t id : m_CandidateIds) {
        const PI::CObject* candidate = mpx.LookUp(id, true);
        std::string name;
        if (candidate) {
            GetObjectDisplayName(*candidate, name);
            type = candidate->GetType();
        }
        m_ComboBox.addItem(Text(name));
    }
    SJT::PJLabel label;
    label.Create(CatalogueText(type) + ":");
    panel.add(label);
    panel.add(m_ComboBox);
    BuildFrame(OperationName(m_Operation) + ":", panel);
    ShowModal();
}

void CCtx_OperationLogicalDriveChoice::OnActionPerformed_Apply() {
    SJT::PInteger chosen;
    m_ComboBox.getSelectedIndex(chosen);
    const int index = chosen.intValue();
    if (index < 0 || static_cast<std::size_t>(index) >= m_CandidateIds.size() ||
        !Confirm(m_Operation))
        return;
    const PI::CObject* drive = Mpx().LookUp(m_CandidateIds[static_cast<std::size_t>(index)], true);
    if (!drive)
        return;
    std::uint64_t number = 0;
    GetProperty(*drive, PI::PROP_LOGICAL_DRIVE_NUMBER).GetValue(number);
    SetFirstParameter(m_Operation, number);
    RunAndShowError(m_ObjID, m_Operation, m_Operation);
    m_bRunning = false;
}

// Erase

void CCtx_OperationStartErase::BuildAndShow() {
    SJT::PGridBagLayout outerGrid, innerGrid;
    outerGrid.Create();
    innerGrid.Create();
    SJT::PJPanel content, inner;
    content.Create(outerGrid);
    inner.Create(innerGrid);
    const PI::CProperty& choice = GetOperationProperty(m_Operation, PI::PROP_CHOICE_PARAM);
    inner.setBorder(SJT::PBorderFactory::createTitledBorder(
        SJT::PBorderFactory::createEtchedBorder(ETCHED_LOWERED), CatalogueText(choice.GetNlsID())));
    int current = 0;
    std::vector<int> allowed;
    choice.GetValue(current, allowed);
    SJT::PButtonGroup group;
    group.Create();
    int selected = -1;
    for (std::size_t i = 0; i < allowed.size(); ++i) {
        SJT::PJRadioButton button;
        button.Create(CatalogueText(allowed[i]), allowed[i] == current);
        inner.add(button, Cell(0, static_cast<int>(i), 1, WEST, FILL_BOTH, 1.0, 0, 3, 3, 7, 3));
        group.add(button);
        m_RadioButtons.push_back(button);
        if (allowed[i] == current)
            selected = static_cast<int>(i);
    }
    content.add(inner, Cell(0, 0, 1, WEST, FILL_BOTH, 1.0, 0, 0, 2, 7, 2));
    if (const PI::CProperty* flag = m_Operation.FindProperty(PI::PROP_BOOLEAN_PARAM)) {
        m_CheckBox.Create(CatalogueText(flag->GetNlsID()), false);
        if (!flag->GetIsSettable())
            m_CheckBox.setEnabled(false);
        content.add(m_CheckBox, Cell(0, 1, 1, WEST, FILL_HORIZONTAL, 0, 0, 0, 11, 10, 3));
    }
    content.setPreferredSize(360, 105);
    m_bShowClear = false;
    BuildFrame(DialogCaption(OperationName(m_Operation)), content);
    if (selected > 0) {
        m_Frame.setVisible(true);
        m_RadioButtons[static_cast<std::size_t>(selected)].requestFocus();
    }
    ShowModal();
}

void CCtx_OperationStartErase::OnActionPerformed_Apply() {
    if (!Confirm(m_Operation))
        return;
    std::vector<PI::CProperty>& parameters = m_Operation.GetProperties();
    if (!parameters.empty()) {
        int current = 0;
        std::vector<int> allowed;
        parameters[0].GetValue(current, allowed);
        for (std::size_t i = 0; i < m_RadioButtons.size() && i < allowed.size(); ++i) {
            SJT::PBoolean chosen;
            m_RadioButtons[i].isSelected(chosen);
            if (chosen.booleanValue()) {
                parameters[0].SetValue(allowed[i], allowed);
                break;
            }
        }
    }
    if (m_CheckBox.IsValid() && parameters.size() >= 2) {
        SJT::PBoolean ticked;
        m_CheckBox.isSelected(ticked);
        if (ticked.booleanValue())
            parameters[1].SetValue(true);
    }
    RunAndShowError(m_ObjID, m_Operation, m_Operation);
    m_bRunning = false;
}

// Foreign configurations

void CCtx_OperationHandleForeignConfig::BuildAndShow() {
    CMpx& mpx = Mpx();
    PI::COperation* read = GetOperation(m_Object, PI::OP_READ_FOREIGN_CONFIGURATION);
    PI::COperation* preview =
        GetOperation(m_Object, PI::OP_READ_FOREIGN_CONFIGURATION_AFTER_IMPORT);
    PI::COperation* import = GetOperation(m_Object, PI::OP_IMPORT_FOREIGN_CONFIGURATION);
    PI::COperation* clear = GetOperation(m_Object, PI::OP_CLEAR_FOREIGN_CONFIGURATION);
    if (!read || !preview || !import || !clear)
        return;
    m_ReadOperation = *read;
    m_PreviewOperation = *preview;
    m_ImportOperation = *import;
    m_ClearOperation = *clear;
    const std::string rootText = NameOf(mpx, m_ObjID);
    mpx.Core()->GetGUIDIndexInformation(mpx.Topology(), m_ObjID,
                                        PI::OP_IMPORT_FOREIGN_CONFIGURATION, m_ConfigIndices);
    if (m_ConfigIndices.empty())
        return;

    m_ComboBox.Create();
    for (std::uint64_t index : m_ConfigIndices)
        m_ComboBox.addItem(
            Text(index == ALL_MERGED ? CatalogueText(TEXT_ALL_MERGED) : std::to_string(index)));
    // The first view is the merged one when there is one, else the first configuration; the combo
    // box shows the same, so that Import takes what the tree shows.
    const auto merged = std::find(m_ConfigIndices.begin(), m_ConfigIndices.end(), ALL_MERGED);
    const std::size_t shown = merged == m_ConfigIndices.end()
                                  ? 0
                                  : static_cast<std::size_t>(merged - m_ConfigIndices.begin());
    if (shown != 0)
        m_ComboBox.setSelectedIndex(static_cast<int>(shown));
    m_ComboBox.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_OperationHandleForeignConfig::OnIndexChanged>(this);

    CreateTree(rootText);
    FinishTree();
    m_Tree.setSelectionModel(SJT::CNull());
    SJT::PJScrollPane scroll;
    scroll.Create(m_Tree);
    scroll.setBorder(SJT::PBorderFactory::createEmptyBorder());
    SJT::PJLabel label;
    label.Create(CatalogueText(TEXT_INDEX) + ":");
    SJT::PGridBagLayout grid;
    grid.Create();
    m_Panel.Create(grid);
    m_Panel.add(label, Cell(0, 0, 1, LINE_START, FILL_BOTH, 0, 0, 2, 5, 2, 5));
    m_Panel.add(m_ComboBox, Cell(1, 0, 1, LINE_START, FILL_BOTH, 0, 0, 2, 40, 2, 5));
    m_Panel.add(scroll, Cell(0, 1, 2, FIRST_LINE_START, FILL_BOTH, 1.0, 1.0, 20, 5, 2, 5));
    ShowConfiguration(m_ConfigIndices[shown]);
    m_Panel.setPreferredSize(360, m_Nodes.size() > 4 ? 295 : 108);
    m_bShowClear = true;
    BuildFrame(DialogCaption(OperationName(m_Operation)), m_Panel);
    m_ButtonApply.setText(CatalogueText(TEXT_IMPORT));
    EnableButtons();
    ShowModal();
}

void CCtx_OperationHandleForeignConfig::ShowConfiguration(std::uint64_t index) {
    m_RootNode.removeAllChildren();
    m_TreeModel.nodeStructureChanged(m_RootNode);
    m_Nodes.clear();
    m_Paths.clear();
    m_Keys.clear();
    // The merged index is no configuration of its own: its view is the preview of importing all.
    PI::COperation& step = index == ALL_MERGED ? m_PreviewOperation : m_ReadOperation;
    SetFirstParameter(step, index);
    const unsigned result = RunOnWorker(m_ObjID, step);
    const std::size_t nodes = result == 0 ? FillTree(step, nullptr, m_Tree) : 0;
    auto flag = [&](std::size_t i) {
        bool value = false;
        const std::vector<PI::CProperty>& parameters = step.GetProperties();
        if (i < parameters.size())
            parameters[i].GetValue(value);
        return value;
    };
    // A failed read says nothing of the configuration: neither button then, whatever an earlier
    // read left in the flags.
    const bool read = index != ALL_MERGED && result == 0;
    m_bCanImport = index == ALL_MERGED || (read && nodes != 0 && flag(1));
    m_bCanClear = index == ALL_MERGED || (read && flag(2));
    EnableButtons();
}

void CCtx_OperationHandleForeignConfig::EnableButtons() {
    // The first view is read before the frame and its buttons are built.
    if (m_ButtonApply.IsValid())
        m_ButtonApply.setEnabled(m_bCanImport);
    if (m_ButtonClear.IsValid())
        m_ButtonClear.setEnabled(m_bCanClear);
}

std::size_t CCtx_OperationHandleForeignConfig::FillTree(const PI::COperation& read,
                                                        const SJT::LMutableTreeNode* root,
                                                        const SJT::PJTree& tree) {
    CMpx& mpx = Mpx();
    const std::size_t first = m_Nodes.size();
    auto nameOr = [&](std::uint64_t id) { return id == 0 ? std::string("--") : NameOf(mpx, id); };
    for (const PI::CLogicalDrive& record : read.GetLogicalDrives()) {
        if (record.GetContainers().empty()) {
            // The record of the hot spares.
            for (std::uint64_t id : record.GetGHS())
                AddNode(root, nameOr(id) + " : " + CatalogueText(PI::VAL_GLOBAL_HOTSPARE),
                        ICON_HOTSPARE_OK_NO, 0);
            for (std::uint64_t id : record.GetDHS())
                AddNode(root, nameOr(id) + " : " + CatalogueText(PI::VAL_DEDICATED_HOTSPARE),
                        ICON_DEDICATED_OK_NO, 0);
            continue;
        }
        // An imported drive has no object yet (id 0); the adapter's own drives are named.
        const SJT::LMutableTreeNode drive =
            AddNode(root, nameOr(record.GetID()) + " : " + CatalogueText(record.GetRAIDLevel()),
                    ICON_RAID_OK_NO, 0);
        const bool spans = record.GetContainers().size() > 1;
        for (const PI::CContainer& container : record.GetContainers()) {
            const SJT::LMutableTreeNode parent =
                spans ? AddNode(&drive, "Span", ICON_COUNT, 0) : drive;
            for (const PI::CDrive& member : container.GetDrives()) {
                unsigned icon = ICON_DRIVE_OK_NO;
                if (const PI::CObject* disk =
                        member.GetID() == 0 ? nullptr : mpx.LookUp(member.GetID(), true)) {
                    int media = 0;
                    std::vector<int> choices;
                    GetProperty(*disk, PI::PROP_MEDIA_TYPE).GetValue(media, choices);
                    if (media == PI::VAL_SSD)
                        icon = ICON_SSD_OK_NO;
                }
                AddNode(&parent, nameOr(member.GetID()), icon, 0);
            }
        }
    }
    tree.expandPath(root ? root->getPath() : m_RootNode.getPath());
    for (std::size_t k = first; k < m_Paths.size(); ++k)
        tree.expandPath(m_Paths[k]);
    return m_Nodes.size() - first;
}

bool CCtx_OperationHandleForeignConfig::ChosenIndex(std::uint64_t& index) {
    SJT::PInteger chosen;
    m_ComboBox.getSelectedIndex(chosen);
    const int position = chosen.intValue();
    if (position < 0 || static_cast<std::size_t>(position) >= m_ConfigIndices.size())
        return false;
    index = m_ConfigIndices[static_cast<std::size_t>(position)];
    return true;
}

void CCtx_OperationHandleForeignConfig::OnIndexChanged(SJT::PActionEvent&) {
    std::uint64_t index = 0;
    if (ChosenIndex(index)) {
        ShowConfiguration(index);
    } else {
        m_RootNode.removeAllChildren();
        m_TreeModel.nodeStructureChanged(m_RootNode);
    }
    m_ComboBox.requestFocus();
}

void CCtx_OperationHandleForeignConfig::OnActionPerformed_Apply() {
    std::uint64_t index = 0;
    if (!ChosenIndex(index))
        return;
    SetFirstParameter(m_PreviewOperation, index);
    const unsigned previewed = RunOnWorker(m_ObjID, m_PreviewOperation);
    // The confirmation shows the adapter as the import would leave it, in a tree of its own.
    SJT::LMutableTreeNode root;
    root.Create(Text(NameOf(Mpx(), m_ObjID)), true);
    const SJT::PImageIcon& icon = Host().m_Icons[ICON_ADAPTER_OK_NO].Get();
    root.SetClosedIcon(icon);
    root.SetLeafIcon(icon);
    root.SetOpenIcon(icon);
    SJT::PDefaultTreeModel model;
    model.Create(root, false);
    SJT::PJTree tree;
    tree.Create(model);
    tree.setCellRenderer(m_TreeRenderer);
    const std::size_t first = m_Nodes.size();
    const std::size_t nodes = previewed == 0 ? FillTree(m_PreviewOperation, &root, tree) : 0;
    // The preview's nodes are no part of the dialog's tree.
    m_Nodes.resize(first);
    m_Paths.resize(first);
    m_Keys.resize(first);
    tree.setSelectionModel(SJT::CNull());
    SJT::PJScrollPane scroll;
    scroll.Create(tree);
    scroll.setBorder(SJT::PBorderFactory::createEmptyBorder());
    scroll.setPreferredSize(360, nodes > 5 ? 290 : 115);
    if (!ShowConfirmationBox(Pane(), m_Object, m_ImportOperation, scroll, std::string()))
        return;
    SetFirstParameter(m_ImportOperation, index);
    RunAndShowError(m_ObjID, m_ImportOperation, m_Operation);
    m_bRunning = false;
}

void CCtx_OperationHandleForeignConfig::OnActionPerformed_Clear() {
    std::uint64_t index = 0;
    if (!ChosenIndex(index) || !Confirm(m_ClearOperation))
        return;
    SetFirstParameter(m_ClearOperation, index);
    RunAndShowError(m_ObjID, m_ClearOperation, m_Operation);
    m_bRunning = false;
}

} // namespace RUI
