// The wizards' layout page: the drive tree, the chosen disk's segments, the layout tree and the
// Add, Remove, Create and Cancel buttons, every step checked by the core on the request.
#include "RuiWizard.h"

#include "RuiJavaTexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiOperationDialog.h"

#include "MPX.h"
#include "PiIds.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cstdint>

namespace RUI {

namespace {

using SJT::PGridBagConstraints;
using TLX::Threading::CThrowState;

constexpr std::int32_t TEXT_CREATE = 35569, TEXT_ADD = 35570, TEXT_REMOVE = 35571,
                       TEXT_SPAN_NODE = 35573, TEXT_DRIVES = 35581, TEXT_LAYOUT = 35582,
                       TEXT_AVAILABLE = 35584, TEXT_NOT_USABLE = 35585, TEXT_USABLE = 35587,
                       TEXT_START = 35588, TEXT_LENGTH = 35589, TEXT_LENGTH_MB = 35590,
                       TEXT_USED_BY = 35591, TEXT_SEGMENT = 35592, TEXT_SIZE = 35593,
                       TEXT_DISK = 35631;
constexpr int NORTHWEST = 18, FILL_BOTH = 1, FILL_HORIZONTAL = 2, FLOW_RIGHT = 2, FLOW_LEFT = 0;
constexpr int HORIZONTAL_SPLIT = 1, SINGLE_SELECTION = 0, SINGLE_TREE_SELECTION = 1;
constexpr int AUTO_RESIZE_SUBSEQUENT = 2, ETCHED_LOWERED = 1;
// The icons of the segment table's "Used by" column, by the digit in front of its text.
constexpr unsigned kUsedByIcons[] = {ICON_RAID_FAIL_NO, ICON_RAID_OK_NO, ICON_RAID_WARN_NO,
                                     ICON_WARNING};
constexpr int kSegmentColumnWidths[] = {120, 120, 120, 180};

PGridBagConstraints Cell(int x, int y, int width, int fill, double wx, double wy) {
    PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set({x, y, width, 1, NORTHWEST, fill, wx, wy});
    SJT::PInsets insets;
    insets.Create(2, 3, 2, 3);
    constraints->insets = insets;
    return constraints;
}

SJT::PTitledBorder Titled(const std::string& title) {
    return SJT::PBorderFactory::createTitledBorder(
        SJT::PBorderFactory::createEtchedBorder(ETCHED_LOWERED), title);
}

// The drive node index a tree node carries (its context data, counted from 1), -1 for none.
int NodeIndexOf(const SJT::PObject& node, std::size_t count) {
    if (!node.IsValid())
        return -1;
    const auto data = reinterpret_cast<std::uintptr_t>(node.GetContextData());
    return data >= 1 && data <= count ? static_cast<int>(data - 1) : -1;
}

// The drive node a tree's new selection names; a selection of a node that names none (a span or
// the root) is taken back to the one before, and gives -1.
int SelectedDriveNode(SJT::PTreeSelectionEvent& event, const SJT::PJTree& tree, std::size_t count) {
    const SJT::PTreePath path = event.getNewLeadSelectionPath();
    const int node = path.IsValid() ? NodeIndexOf(path.getLastPathComponent(), count) : -1;
    if (node < 0) {
        const SJT::PTreePath old = event.getOldLeadSelectionPath();
        if (old.IsValid())
            tree.setSelectionPath(old);
    }
    return node;
}

void* DataOfIndex(std::size_t index) {
    return reinterpret_cast<void*>(static_cast<std::uintptr_t>(index + 1));
}

std::uint64_t TotalSegments(const PI::CLogicalDrive& drive) {
    std::uint64_t total = 0;
    for (const PI::CContainer& span : drive.GetContainers())
        total += span.GetDrives().size();
    return total;
}

} // namespace

// The segments

bool CCtx_TabCreateWiz::SegmentRun(std::uint64_t diskId, std::size_t& first,
                                   std::size_t& end) const {
    const std::vector<PI::CDrive>& segments = m_Request.segments;
    for (first = 0; first < segments.size() && segments[first].GetID() != diskId; ++first) {
    }
    for (end = first; end < segments.size() && segments[end].GetID() == diskId; ++end) {
    }
    return first < segments.size();
}

std::int64_t CCtx_TabCreateWiz::FirstConfigurableSegment(std::uint64_t diskId) const {
    std::size_t first = 0, end = 0;
    if (!SegmentRun(diskId, first, end))
        return -1;
    for (std::size_t i = first; i < end; ++i)
        if (m_Request.segments[i].GetIsConfigurable())
            return static_cast<std::int64_t>(i);
    return -1;
}

std::size_t CCtx_TabCreateWiz::SegmentCount() const {
    return static_cast<std::size_t>(TotalSegments(m_Request.logicalDrive));
}

// The page

void CCtx_TabCreateWiz::BuildLayoutPage() {
    CTabHost& host = Host();
    // The drive tree.
    SJT::PJLabel drivesHeading;
    drivesHeading.Create(CatalogueText(TEXT_DRIVES));
    drivesHeading.setBorder(SJT::PBorderFactory::createCompoundBorder(
        SJT::PBorderFactory::createRaisedBevelBorder(),
        SJT::PBorderFactory::createEmptyBorder(1, 2, 1, 2)));
    std::string adapterName;
    const std::uint64_t adapterId = AdapterIdOf(*host.m_pMpx, m_Object);
    if (const PI::CObject* adapter = FindObject(adapterId))
        GetObjectDisplayName(*adapter, adapterName);
    m_DriveRoot.Create(Text(adapterName), true);
    for (auto setter : {&SJT::LMutableTreeNode::SetClosedIcon, &SJT::LMutableTreeNode::SetLeafIcon,
                        &SJT::LMutableTreeNode::SetOpenIcon})
        (m_DriveRoot.*setter)(host.m_Icons[ICON_ADAPTER_OK_NO].Get());
    m_DriveModel.Create(m_DriveRoot, false);
    m_DriveTree.Create(m_DriveModel);
    m_DriveTree.getSelectionModel().setSelectionMode(SINGLE_TREE_SELECTION);
    SJT::LTreeCellRenderer renderer;
    renderer.Create();
    m_DriveTree.setCellRenderer(renderer);
    FillDriveTree();
    m_DriveTree.SetTreeSelectionListener().Bind<&CCtx_TabCreateWiz::OnValueChanged_DriveTree>(this);
    SJT::PBorderLayout leftLayout;
    leftLayout.Create();
    SJT::PJPanel left;
    left.Create(leftLayout);
    left.add(drivesHeading, SJT::PString("BorderLayout", "NORTH"));
    SJT::PJScrollPane driveScroll;
    driveScroll.Create(m_DriveTree);
    left.add(driveScroll, SJT::PString("BorderLayout", "CENTER"));

    // The disk panel: its usable size, its segments and the hint line.
    SJT::PGridBagLayout diskGrid;
    diskGrid.Create();
    m_DiskPanel.Create(diskGrid);
    m_DiskPanel.setBorder(Titled(CatalogueText(TEXT_DISK)));
    SJT::PJLabel usable;
    usable.Create(CatalogueText(TEXT_USABLE));
    m_DiskPanel.add(usable, Cell(0, 0, 1, 0, 0, 0));
    m_UsableSize.Create("");
    m_DiskPanel.add(m_UsableSize, Cell(1, 0, 1, FILL_HORIZONTAL, 1.0, 0));
    m_SegmentModel.Create();
    m_SegmentTable.Create(m_SegmentModel);
    m_SegmentTable.setAutoCreateColumnsFromModel(false);
    m_SegmentTable.setColumnSelectionAllowed(false);
    m_SegmentTable.setSelectionMode(SINGLE_SELECTION);
    m_SegmentTable.setAutoResizeMode(AUTO_RESIZE_SUBSEQUENT);
    m_SegmentModel.setColumnCount(4);
    SJT::TLArray<SJT::PImageIcon> icons;
    icons.Create(4);
    for (unsigned icon : kUsedByIcons)
        icons << host.m_Icons[icon].Get();
    SJT::LLabelTableCellRenderer cells;
    cells.Create(icons);
    for (int c = 0; c < 4; ++c) {
        SJT::PTableColumn column;
        column.Create(c);
        column.setCellRenderer(cells);
        column.setHeaderValue(Text(CatalogueText(TEXT_START + c)));
        column.setPreferredWidth(kSegmentColumnWidths[c]);
        m_SegmentTable.addColumn(column);
    }
    SJT::PJScrollPane segmentScroll;
    segmentScroll.Create(m_SegmentTable);
    SJT::PDimension viewport;
    viewport.Create(540, 48);
    m_SegmentTable.setPreferredScrollableViewportSize(viewport);
    m_DiskPanel.add(segmentScroll, Cell(0, 1, 2, FILL_BOTH, 1.0, 1.0));
    m_Hint.Create("");
    m_Hint.setPreferredSize(540, 15);
    m_DiskPanel.add(m_Hint, Cell(0, 2, 2, FILL_HORIZONTAL, 1.0, 0));

    SJT::PFlowLayout addFlow;
    addFlow.Create(FLOW_LEFT);
    SJT::PJPanel addButtons;
    addButtons.Create(addFlow);
    m_ButtonAdd.Create(CatalogueText(TEXT_ADD));
    m_ButtonAdd.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabCreateWiz::OnActionPerformed_Add>(this);
    m_ButtonRemove.Create(CatalogueText(TEXT_REMOVE));
    m_ButtonRemove.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabCreateWiz::OnActionPerformed_Remove>(this);
    m_ButtonAdd.setEnabled(false);
    m_ButtonRemove.setEnabled(false);
    addButtons.add(m_ButtonAdd);
    addButtons.add(m_ButtonRemove);

    // The layout tree.
    const PI::CLevel* level = SelectedLevel();
    m_LayoutRoot.Create(Text(level ? CatalogueText(level->GetID()) : std::string()), true);
    for (auto setter : {&SJT::LMutableTreeNode::SetClosedIcon, &SJT::LMutableTreeNode::SetLeafIcon,
                        &SJT::LMutableTreeNode::SetOpenIcon})
        (m_LayoutRoot.*setter)(host.m_Icons[ICON_RAID_OK_NO].Get());
    m_LayoutModel.Create(m_LayoutRoot, false);
    m_LayoutTree.Create(m_LayoutModel);
    m_LayoutTree.getSelectionModel().setSelectionMode(SINGLE_TREE_SELECTION);
    SJT::LTreeCellRenderer layoutRenderer;
    layoutRenderer.Create();
    m_LayoutTree.setCellRenderer(layoutRenderer);
    m_LayoutTree.SetTreeSelectionListener().Bind<&CCtx_TabCreateWiz::OnValueChanged_LayoutTree>(
        this);
    SJT::PJScrollPane layoutScroll;
    layoutScroll.Create(m_LayoutTree);
    layoutScroll.setBorder(Titled(CatalogueText(TEXT_LAYOUT)));
    layoutScroll.setPreferredSize(540, 150);

    SJT::PGridBagLayout rightGrid;
    rightGrid.Create();
    SJT::PJPanel right;
    right.Create(rightGrid);
    right.setBorder(SJT::PBorderFactory::createEtchedBorder(ETCHED_LOWERED));
    right.add(m_ParameterPanel, Cell(0, 0, 1, FILL_HORIZONTAL, 1.0, 0));
    right.add(m_DiskPanel, Cell(0, 1, 1, FILL_BOTH, 1.0, 1.0));
    right.add(addButtons, Cell(0, 2, 1, FILL_HORIZONTAL, 1.0, 0));
    right.add(layoutScroll, Cell(0, 3, 1, FILL_BOTH, 1.0, 1.0));
    SJT::PJScrollPane rightScroll;
    rightScroll.Create(right);
    m_SplitPane.Create(HORIZONTAL_SPLIT, left, rightScroll);
    m_SplitPane.setMinimumSize(590, 500);
    m_SplitPane.setPreferredSize(800, 560);

    // Create (Apply in a migration) and Cancel.
    SJT::PFlowLayout bottomFlow;
    bottomFlow.Create(FLOW_RIGHT);
    SJT::PJPanel bottom;
    bottom.Create(bottomFlow);
    m_ButtonCreate.Create(CatalogueText(m_bCreateMode ? TEXT_CREATE : TEXT_BUTTON_APPLY));
    m_ButtonCreate.setEnabled(false);
    m_ButtonCreate.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabCreateWiz::OnActionPerformed_Create>(this);
    m_ButtonCancel.Create(CatalogueText(TEXT_BUTTON_CANCEL));
    m_ButtonCancel.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabCreateWiz::OnActionPerformed_Cancel>(this);
    bottom.add(m_ButtonCreate);
    bottom.add(m_ButtonCancel);
    SJT::PBorderLayout southLayout;
    southLayout.Create();
    SJT::PJPanel south;
    south.Create(southLayout);
    SJT::PJSeparator line;
    line.Create();
    south.add(line, SJT::PString("BorderLayout", "NORTH"));
    south.add(bottom, SJT::PString("BorderLayout", "CENTER"));
    m_ContentPanel.add(m_SplitPane, SJT::PString("BorderLayout", "CENTER"));
    m_ContentPanel.add(south, SJT::PString("BorderLayout", "SOUTH"));
}

namespace {

bool IsHotSpare(const PI::CObject* disk) {
    const PI::CProperty* status = disk ? disk->FindProperty(PI::PROP_STATUS) : nullptr;
    if (!status)
        return false;
    int value = 0;
    std::vector<int> choices;
    status->GetValue(value, choices);
    return value == PI::VAL_GLOBAL_HOTSPARE || value == PI::VAL_GLOBAL_HOTSPARE_SMART ||
           value == PI::VAL_DEDICATED_HOTSPARE || value == PI::VAL_DEDICATED_HOTSPARE_SMART;
}

// The disks of the drive tree, in the order of their segments: every disk with a segment but a
// hot spare, which stands reserved for the adapter's arrays and which the adapter refuses for a
// create; plugins report its whole size as configurable all the same.
std::vector<std::uint64_t> ListedDisks(const std::vector<PI::CDrive>& segments,
                                       const std::vector<PI::CObject>& objects) {
    std::vector<std::uint64_t> disks;
    for (std::size_t i = 0; i < segments.size(); ++i) {
        const std::uint64_t diskId = segments[i].GetID();
        if (i > 0 && segments[i - 1].GetID() == diskId)
            continue;
        const auto disk = std::find_if(objects.begin(), objects.end(),
                                       [&](const PI::CObject& o) { return o.GetID() == diskId; });
        if (!IsHotSpare(disk != objects.end() ? &*disk : nullptr))
            disks.push_back(diskId);
    }
    return disks;
}

} // namespace

void CCtx_TabCreateWiz::FillDriveTree() {
    CTabHost& host = Host();
    m_DriveNodes.clear();
    for (const std::uint64_t diskId : ListedDisks(m_Request.segments, m_Objects)) {
        const PI::CObject* disk = FindObject(diskId);
        std::string name;
        if (disk)
            GetObjectDisplayName(*disk, name);
        int media = 0;
        std::vector<int> ignored;
        if (const PI::CProperty* type = disk ? disk->FindProperty(PI::PROP_MEDIA_TYPE) : nullptr)
            type->GetValue(media, ignored);
        DRIVE_NODE record;
        record.diskId = diskId;
        record.node.Create(Text(name), false);
        const SJT::PImageIcon& icon =
            host.m_Icons[media == PI::VAL_SSD ? ICON_SSD_OK_NO : ICON_DRIVE_OK_NO].Get();
        record.node.SetClosedIcon(icon);
        record.node.SetLeafIcon(icon);
        record.node.SetOpenIcon(icon);
        record.node.SetContextData(DataOfIndex(m_DriveNodes.size()));
        m_DriveRoot.add(record.node);
        record.path = record.node.getPath();
        m_DriveNodes.push_back(std::move(record));
    }
    m_DriveTree.expandPath(m_DriveRoot.getPath());
}

void CCtx_TabCreateWiz::ShowHint() {
    if (!m_Hint.IsValid())
        return;
    CTabHost& host = Host();
    if (m_Request.detailCode == 0) {
        m_Hint.setText(" ");
        m_Hint.setIcon(SJT::CNull());
        return;
    }
    m_Hint.setText(CatalogueText(static_cast<std::int32_t>(m_Request.detailCode)));
    switch (m_Request.detailSeverity) {
    case 0:
        m_Hint.setIcon(host.m_Icons[ICON_INFO].Get());
        break;
    case 1:
        m_Hint.setIcon(host.m_Icons[ICON_WARNING].Get());
        break;
    case 2:
        m_Hint.setIcon(host.m_Icons[ICON_ERROR].Get());
        break;
    default:
        m_Hint.setIcon(SJT::CNull());
        break;
    }
}

void CCtx_TabCreateWiz::ClearLayout() {
    if (m_SegmentTable.IsValid()) {
        m_SegmentTable.getSelectionModel().RemoveListSelectionListener();
        m_SegmentModel.setRowCount(0);
        m_RowCount = 0;
        m_Hint.setText(" ");
        m_LayoutRoot.removeAllChildren();
        m_LayoutModel.nodeStructureChanged(m_LayoutRoot);
        m_SpanNodes.clear();
        for (DRIVE_NODE& record : m_DriveNodes) {
            record.layoutNode.Release();
            record.layoutPath.Release();
            record.segment = -1;
        }
        if (const PI::CLevel* level = SelectedLevel())
            m_LayoutRoot.setUserObject(Text(CatalogueText(level->GetID())));
    }
    m_CurrentSpan = -1;
    m_SelectedDriveNode = -1;
    m_Request.logicalDrive.GetContainers().clear();
    LoadCurrentLayout();
}

void CCtx_TabCreateWiz::AddLayoutNode(std::int64_t span, int node, std::int64_t segment,
                                      int position) {
    DRIVE_NODE& record = m_DriveNodes[static_cast<std::size_t>(node)];
    const PI::CObject* disk = FindObject(record.diskId);
    std::string text;
    if (disk)
        GetObjectDisplayName(*disk, text);
    if (m_Request.bMultipleSegments) {
        std::size_t first = 0, end = 0;
        SegmentRun(record.diskId, first, end);
        const PI::CDrive& part = m_Request.segments[static_cast<std::size_t>(segment)];
        char detail[160];
        std::snprintf(detail, sizeof detail, " (%s %d, %s %lluMB / %lluGB)",
                      CatalogueText(TEXT_SEGMENT).c_str(),
                      static_cast<int>(static_cast<std::size_t>(segment) - first + 1),
                      CatalogueText(TEXT_SIZE).c_str(),
                      static_cast<unsigned long long>(part.GetSize() >> 11),
                      static_cast<unsigned long long>(part.GetSize() >> 21));
        text += detail;
    }
    record.layoutNode.Create(Text(text), false);
    record.layoutNode.SetContextData(DataOfIndex(static_cast<std::size_t>(node)));
    const SJT::PImageIcon& icon = Host().m_Icons[ICON_DRIVE_OK_NO].Get();
    record.layoutNode.SetClosedIcon(icon);
    record.layoutNode.SetLeafIcon(icon);
    record.layoutNode.SetOpenIcon(icon);
    if (m_Request.bMultipleSegments && m_Request.drivesPerContainer != 0) {
        while (m_SpanNodes.size() <= static_cast<std::size_t>(span)) {
            SJT::LMutableTreeNode spanNode;
            spanNode.Create(Text(CatalogueText(TEXT_SPAN_NODE)), true);
            m_LayoutModel.insertNodeInto(spanNode, m_LayoutRoot,
                                         static_cast<int>(m_SpanNodes.size()));
            m_SpanNodes.push_back(spanNode);
        }
        m_LayoutModel.insertNodeInto(record.layoutNode, m_SpanNodes[static_cast<std::size_t>(span)],
                                     position);
    } else {
        m_LayoutModel.insertNodeInto(record.layoutNode, m_LayoutRoot, position);
    }
    record.layoutPath = record.layoutNode.getPath();
    m_LayoutTree.makeVisible(record.layoutPath);
}

void CCtx_TabCreateWiz::UpdateLayoutRoot() {
    const PI::CLevel* level = SelectedLevel();
    if (!level || !m_LayoutRoot.IsValid())
        return;
    const PI::CLogicalDrive& drive = m_Request.logicalDrive;
    m_LayoutRoot.setUserObject(Text(LayoutRootText(
        CatalogueText(level->GetID()), KilobytesOf(drive.GetSize(), drive.GetUnits()))));
    m_LayoutModel.nodeChanged(m_LayoutRoot);
}

// The disk selection

void CCtx_TabCreateWiz::OnValueChanged_DriveTree(SJT::PTreeSelectionEvent& event) {
    const int node = SelectedDriveNode(event, m_DriveTree, m_DriveNodes.size());
    if (node >= 0)
        SelectDrive(node);
}

void CCtx_TabCreateWiz::OnValueChanged_LayoutTree(SJT::PTreeSelectionEvent& event) {
    const int node = SelectedDriveNode(event, m_LayoutTree, m_DriveNodes.size());
    if (node >= 0)
        SelectLayoutNode(node);
}

void CCtx_TabCreateWiz::SelectLayoutNode(int node) {
    if (node < 0 || static_cast<std::size_t>(node) >= m_DriveNodes.size())
        return;
    ChooseDrive(node);
}

void CCtx_TabCreateWiz::ShowSegments(int node) {
    const DRIVE_NODE& record = m_DriveNodes[static_cast<std::size_t>(node)];
    const PI::CObject* disk = FindObject(record.diskId);
    // The usable size in MB.
    std::string usable;
    if (const PI::CProperty* size =
            disk ? disk->FindProperty(PI::PROP_CONFIGURABLE_SIZE) : nullptr) {
        std::uint64_t value = 0;
        size->GetValue(value);
        if (size->GetUnits() != static_cast<std::int32_t>(UNIT_MB))
            value *= 1024;
        usable = UsableSizeText(value);
    }
    m_UsableSize.setText(usable);
    int configurability = 0;
    std::vector<int> ignored;
    if (const PI::CProperty* kind = disk ? disk->FindProperty(PI::PROP_CONFIGURABILITY) : nullptr)
        kind->GetValue(configurability, ignored);
    std::size_t first = 0, end = 0;
    if (configurability == PI::VAL_CANNOT_BE_CONFIGURED || !SegmentRun(record.diskId, first, end))
        return;
    for (std::size_t i = first; i < end; ++i) {
        const PI::CDrive& segment = m_Request.segments[i];
        std::string usedBy;
        if (segment.GetLogicalDrive() != 0) {
            const PI::CObject* owner = FindObject(segment.GetLogicalDrive());
            int status = 0;
            if (const PI::CProperty* state = owner ? owner->FindProperty(PI::PROP_STATUS) : nullptr)
                state->GetValue(status, ignored);
            std::string name;
            if (owner)
                GetObjectDisplayName(*owner, name);
            const char digit = status == PI::VAL_FAILED     ? '0'
                               : status == PI::VAL_DEGRADED ? '2'
                                                            : '1';
            usedBy = std::string(1, digit) + "\t" + name;
        } else if (segment.GetIsConfigurable()) {
            usedBy = "1\t" + CatalogueText(TEXT_AVAILABLE);
        } else {
            usedBy = "3\t" + CatalogueText(TEXT_NOT_USABLE);
        }
        SJT::TLArray<SJT::PString> cells;
        cells.Create(4);
        // A segment's length is its used size; its size is the whole drive's where the plugin
        // names it, and 0 for the free segments that the core lays out itself.
        cells << SJT::CText(std::to_string(segment.GetStartAddress()))
              << SJT::CText(std::to_string(segment.GetUsedSize()))
              << SJT::CText(SegmentSizeText(segment.GetUsedSize())) << SJT::CText(usedBy);
        m_SegmentModel.addRow(cells);
        ++m_RowCount;
    }
}

void CCtx_TabCreateWiz::SelectDrive(int node) {
    if (node < 0 || static_cast<std::size_t>(node) >= m_DriveNodes.size() ||
        node == m_SelectedDriveNode)
        return;
    m_SelectedDriveNode = node;
    const DRIVE_NODE& record = m_DriveNodes[static_cast<std::size_t>(node)];
    const PI::CObject* disk = FindObject(record.diskId);
    std::string name;
    if (disk)
        GetObjectDisplayName(*disk, name);
    m_DiskPanel.setBorder(Titled(name));
    m_SegmentTable.getSelectionModel().RemoveListSelectionListener();
    if (m_RowCount > 0) {
        m_SegmentModel.setRowCount(0);
        m_RowCount = 0;
        if (m_Request.detailCode != 0) {
            m_ButtonAdd.setEnabled(true);
            m_SegmentTable.setEnabled(true);
            if (SegmentCount() == 0 && m_bBackupTaken)
                m_Request.segments = m_SegmentBackup;
        }
    }
    ShowSegments(node);
    // With disk security chosen only self-encrypting disks take part.
    if (const TAB_ELEMENT* security = ElementOf(PI::PROP_DISK_SECURITY)) {
        int value = 0;
        std::vector<int> ignored;
        bool sed = false;
        const PI::CProperty* selfEncrypting = disk ? disk->FindProperty(PI::PROP_SED) : nullptr;
        if (security->property && security->property->GetValue(value, ignored) == PI::ERR_SUCCESS &&
            value == PI::VAL_ENABLED &&
            !(selfEncrypting && selfEncrypting->GetValue(sed) == PI::ERR_SUCCESS && sed)) {
            m_ButtonAdd.setEnabled(false);
            m_ButtonRemove.setEnabled(false);
            m_Request.detailSeverity = 2;
            m_Request.detailCode = PI::ERR_NO_CONFIG_POSSIBLE;
            ShowHint();
            return;
        }
    }
    m_SegmentTable.getSelectionModel()
        .SetListSelectionListener()
        .Bind<&CCtx_TabCreateWiz::OnValueChanged_SegmentTable>(this);
    int available = -1;
    std::size_t first = 0, end = 0;
    if (m_RowCount > 0 && SegmentRun(record.diskId, first, end))
        for (std::size_t i = first; i < end && available < 0; ++i)
            if (m_Request.segments[i].GetIsConfigurable() &&
                m_Request.segments[i].GetLogicalDrive() == 0)
                available = static_cast<int>(i - first);
    if (available < 0) {
        m_ButtonAdd.setEnabled(false);
        m_ButtonRemove.setEnabled(false);
        m_Request.detailSeverity = 2;
        m_Request.detailCode = PI::ERR_PD_FULL;
        ShowHint();
    } else {
        m_SegmentTable.setRowSelectionInterval(available, available);
        m_SegmentTable.ScrollRowToVisible(available);
    }
    if (record.layoutNode.IsValid()) {
        m_LayoutTree.setSelectionPath(record.layoutPath);
        m_LayoutTree.scrollPathToVisible(record.layoutPath);
        m_ButtonRemove.setEnabled(record.segment != -1);
        m_SegmentTable.setEnabled(false);
    } else {
        m_LayoutTree.clearSelection();
        m_ButtonRemove.setEnabled(false);
        m_SegmentTable.setEnabled(available >= 0);
    }
    // The row the server selected is taken at once: the wizard does not depend on the client's
    // report of a selection it made itself (a report of the same row changes nothing).
    if (available >= 0)
        SelectSegmentRow(available);
}

void CCtx_TabCreateWiz::ChooseDrive(int node) {
    m_DriveTree.setSelectionPath(m_DriveNodes[static_cast<std::size_t>(node)].path);
    SelectDrive(node);
}

void CCtx_TabCreateWiz::OnValueChanged_SegmentTable(SJT::PListSelectionEvent& event) {
    if (event.getValueIsAdjusting())
        return;
    SJT::PInteger row;
    m_SegmentTable.getSelectionModel().getMinSelectionIndex(row);
    SelectSegmentRow(row.intValue());
}

void CCtx_TabCreateWiz::SelectSegmentRow(int row) {
    if (row < 0 || m_SelectedDriveNode < 0)
        return;
    DRIVE_NODE& record = m_DriveNodes[static_cast<std::size_t>(m_SelectedDriveNode)];
    std::size_t first = 0, end = 0;
    if (!SegmentRun(record.diskId, first, end) || first + static_cast<std::size_t>(row) >= end)
        return;
    MPX::IMPX& core = Core();
    const PI::CLevel* level = SelectedLevel();
    if (!level)
        return;
    m_SelectedSegment = static_cast<std::int64_t>(first) + row;
    std::vector<PI::CContainer>& spans = m_Request.logicalDrive.GetContainers();
    m_CurrentSpan = 0;
    if (level->GetMaxSecondary() >= 2) {
        std::size_t span = 0;
        while (span < spans.size() &&
               spans[span].GetDrives().size() >= m_Request.drivesPerContainer)
            ++span;
        m_CurrentSpan = static_cast<std::int64_t>(span);
    }
    const PI::CDrive& segment = m_Request.segments[static_cast<std::size_t>(m_SelectedSegment)];
    if (segment.GetIsConfigurable() && record.segment == -1) {
        if (core.CheckDriveSegment(m_Request, m_SelectedSegment, m_CurrentSpan) !=
            PI::ERR_SUCCESS) {
            m_ButtonAdd.setEnabled(false);
        } else {
            // A migration counts the candidate with the logical drive's own members.
            const bool trial = !m_bCreateMode;
            if (trial) {
                if (spans.size() <= static_cast<std::size_t>(m_CurrentSpan))
                    spans.resize(static_cast<std::size_t>(m_CurrentSpan) + 1);
                spans[static_cast<std::size_t>(m_CurrentSpan)].AddDrive(segment);
            }
            const bool ok =
                core.CheckDriveCounts(m_Request) == PI::ERR_SUCCESS && m_CacheChoice > 0;
            const std::uint64_t free =
                core.GetFreeDrivesOfType(m_Request, m_Request.segments, record.diskId);
            const std::uint64_t spanCount = spans.size();
            if (trial)
                spans[static_cast<std::size_t>(m_CurrentSpan)].GetDrives().pop_back();
            if (ok) {
                const std::uint64_t inFirst = spans.empty() ? 0 : spans.front().GetDrives().size();
                const std::uint64_t e =
                    inFirst > m_ExistingPerSpan ? inFirst - m_ExistingPerSpan : 0;
                if (spanCount >= 2) {
                    if (free < spanCount * e + e) {
                        m_Request.detailSeverity = 1;
                        m_Request.detailCode = PI::ERR_MAX_SPAN_EXHAUSTED;
                        m_ButtonAdd.setEnabled(false);
                    } else {
                        m_ButtonAdd.setEnabled(
                            !(spanCount == static_cast<std::uint64_t>(level->GetMaxSecondary()) &&
                              spans.back().GetDrives().size() == e));
                    }
                } else {
                    m_ButtonAdd.setEnabled(free >= e);
                }
            } else {
                std::uint64_t n = std::max<std::uint64_t>(
                    spanCount, static_cast<std::uint64_t>(std::max(level->GetMinSecondary(), 0)));
                if (n == 0)
                    n = 1;
                const std::uint64_t m =
                    n == 1
                        ? static_cast<std::uint64_t>(std::max(level->GetMinMemberPerContainer(), 0))
                        : m_Request.drivesPerContainer;
                const std::uint64_t needed = m > m_ExistingPerSpan ? m - m_ExistingPerSpan : 0;
                if (free < n * needed) {
                    m_Request.detailSeverity = 2;
                    m_Request.detailCode = PI::ERR_TOO_FEW_DRIVES;
                    m_ButtonAdd.setEnabled(false);
                } else {
                    m_ButtonAdd.setEnabled(true);
                }
            }
        }
        m_ButtonRemove.setEnabled(false);
        ShowHint();
        return;
    }
    m_Request.detailCode = 0;
    ShowHint();
    if (!spans.empty() && m_Request.drivesPerContainer != 0 &&
        spans.back().GetDrives().size() >= m_Request.drivesPerContainer)
        m_CurrentSpan = static_cast<std::int64_t>(spans.size()) - 1;
    if (core.CheckDriveSegment(m_Request, m_SelectedSegment, m_CurrentSpan) == PI::ERR_SUCCESS) {
        core.CheckDriveCounts(m_Request);
        ShowHint();
    }
    m_ButtonAdd.setEnabled(false);
    m_ButtonRemove.setEnabled(
        record.segment != -1 &&
        m_Request.segments[static_cast<std::size_t>(record.segment)].GetIsConfigurable());
}

// Add and Remove

void CCtx_TabCreateWiz::OnActionPerformed_Add(SJT::PActionEvent&) {
    Add();
}

void CCtx_TabCreateWiz::OnActionPerformed_Remove(SJT::PActionEvent&) {
    Remove();
}

void CCtx_TabCreateWiz::Add() {
    if (m_SelectedDriveNode < 0 || m_SelectedSegment < 0)
        return;
    MPX::IMPX& core = Core();
    std::vector<PI::CContainer>& spans = m_Request.logicalDrive.GetContainers();
    // A new span size starts the layout afresh.
    if (TAB_ELEMENT* span = ElementOf(WIZ_SPAN_SIZE); span && span->component) {
        auto* editor = static_cast<CCtx_TabComponent*>(span->component);
        std::vector<TAB_ELEMENT*> changes;
        editor->ReadInput();
        editor->CollectChange(changes);
        if (!changes.empty()) {
            PI::CProperty chosen = *span->property;
            editor->DesiredValue(chosen);
            int value = 0, minimum = 0, maximum = 0, step = 0;
            chosen.GetValue(value, minimum, maximum, step);
            if (static_cast<std::uint64_t>(std::max(value, 0)) != m_Request.drivesPerContainer) {
                const int selected = m_SelectedDriveNode;
                const std::int64_t segment = m_SelectedSegment;
                ClearLayout();
                spans.emplace_back();
                m_CurrentSpan = 0;
                m_SelectedDriveNode = selected;
                m_SelectedSegment = segment;
                editor->ApplyChange(*const_cast<PI::CProperty*>(span->property));
                m_Request.drivesPerContainer = static_cast<std::uint64_t>(std::max(value, 0));
            }
        }
    }
    DRIVE_NODE& record = m_DriveNodes[static_cast<std::size_t>(m_SelectedDriveNode)];
    if (SegmentCount() == 0) {
        m_SegmentBackup = m_Request.segments;
        m_bBackupTaken = true;
    }
    if (m_CurrentSpan >= 0 && static_cast<std::size_t>(m_CurrentSpan) < spans.size()) {
        if (m_Request.drivesPerContainer != 0 &&
            spans.back().GetDrives().size() >= m_Request.drivesPerContainer) {
            spans.emplace_back();
            m_CurrentSpan = static_cast<std::int64_t>(spans.size()) - 1;
        }
    } else {
        spans.emplace_back();
        m_CurrentSpan = static_cast<std::int64_t>(spans.size()) - 1;
    }
    PI::CContainer& span = spans[static_cast<std::size_t>(m_CurrentSpan)];
    span.AddDrive(m_Request.segments[static_cast<std::size_t>(m_SelectedSegment)]);
    const PI::_ERROR_CODE counts = core.CheckDriveCounts(m_Request);
    if (counts != PI::ERR_SUCCESS && counts != PI::ERR_LOGICALDRIVE_NOT_CREATEABLE) {
        ShowHint();
        m_ButtonCreate.setEnabled(false);
        span.GetDrives().pop_back();
        return;
    }
    m_ButtonCreate.setEnabled(counts == PI::ERR_SUCCESS && m_CacheChoice > 0);
    ShowHint();
    record.segment = m_SelectedSegment;
    m_ButtonAdd.setEnabled(false);
    m_SegmentTable.setEnabled(false);
    AddLayoutNode(m_CurrentSpan, m_SelectedDriveNode, m_SelectedSegment,
                  static_cast<int>(span.GetDrives().size()) - 1);
    UpdateLayoutRoot();
    m_ButtonRemove.setEnabled(true);
    if (counts != PI::ERR_SUCCESS)
        return;
    // The next disk that fits is chosen, so that Add can be pressed again.
    const std::uint32_t severity = m_Request.detailSeverity, code = m_Request.detailCode;
    if (!m_DriveNodes.empty())
        ChooseNextDrive(static_cast<std::size_t>(m_SelectedDriveNode) + 1, m_DriveNodes.size() - 1);
    m_Request.detailSeverity = severity;
    m_Request.detailCode = code;
    ShowHint();
}

bool CCtx_TabCreateWiz::ChooseNextDrive(std::size_t first, std::size_t tries) {
    const std::size_t count = m_DriveNodes.size();
    for (std::size_t step = 0; step < tries && count != 0; ++step) {
        const std::size_t i = (first + step) % count;
        const DRIVE_NODE& next = m_DriveNodes[i];
        if (next.segment != -1)
            continue;
        const std::int64_t candidate = FirstConfigurableSegment(next.diskId);
        if (candidate < 0 ||
            Core().CheckDriveSegment(m_Request, candidate, m_CurrentSpan) != PI::ERR_SUCCESS)
            continue;
        ChooseDrive(static_cast<int>(i));
        return true;
    }
    return false;
}

// The topology of a refresh

void CCtx_TabCreateWiz::FollowTopology() {
    const PI::CLevel* level = SelectedLevel();
    if (!level || !m_DriveTree.IsValid())
        return;
    // The core's list now, by the calls that made the page's list.
    std::vector<PI::CObject> objects = Host().m_pMpx->Topology();
    MPX::CREATE_INFORMATION fresh;
    fresh.adapterId = m_Request.adapterId;
    fresh.objects = &objects;
    const PI::_ERROR_CODE result = Core().GetRaidLevelInformation(fresh, true);
    TLX_TRACE(TRACE_CORE_CALLS, "GetRaidLevelInformation() result=%d", static_cast<int>(result));
    // The page's levels and the user's choices stand.
    fresh.levels = m_Request.levels;
    fresh.levelIndex = m_Request.levelIndex;
    fresh.drivesPerContainer = m_Request.drivesPerContainer;
    fresh.stripeSizeIndex = m_Request.stripeSizeIndex;
    fresh.requestedSize = m_Request.requestedSize;
    fresh.sizeUnits = m_Request.sizeUnits;
    if (m_bLevelSegments)
        Core().allowedSegmentsForRaidLevel(fresh);
    std::vector<std::uint64_t> listed;
    for (const DRIVE_NODE& record : m_DriveNodes)
        listed.push_back(record.diskId);
    if (fresh.segments == m_CoreSegments && ListedDisks(fresh.segments, objects) == listed)
        return;
    TLX_TRACE(TRACE_DETAILS, "The adapter's disks changed: the drive tree follows");

    // What the user chose: the layout's segments span by span, and the disk shown.
    const std::vector<PI::CContainer> chosen = m_Request.logicalDrive.GetContainers();
    const std::uint64_t shown =
        m_SelectedDriveNode >= 0 &&
                static_cast<std::size_t>(m_SelectedDriveNode) < m_DriveNodes.size()
            ? m_DriveNodes[static_cast<std::size_t>(m_SelectedDriveNode)].diskId
            : 0;
    ClearLayout();
    fresh.logicalDrive = m_Request.logicalDrive;
    fresh.logicalDrive.GetContainers().clear();
    m_Objects = std::move(objects);
    fresh.objects = &m_Objects;
    m_Request = std::move(fresh);
    m_CoreSegments = m_Request.segments;
    m_bBackupTaken = false;
    m_SelectedSegment = -1;
    m_DriveRoot.removeAllChildren();
    FillDriveTree();
    m_DriveModel.nodeStructureChanged(m_DriveRoot);
    m_DriveTree.expandPath(m_DriveRoot.getPath());

    // The layout again: each chosen segment that is still free, as Add takes it.
    MPX::IMPX& core = Core();
    std::vector<PI::CContainer>& spans = m_Request.logicalDrive.GetContainers();
    for (const PI::CContainer& span : chosen) {
        // A span that lost all its disks goes, as Remove drops it: the next one takes its place.
        if (spans.empty() || !spans.back().GetDrives().empty())
            spans.emplace_back();
        const std::int64_t target = static_cast<std::int64_t>(spans.size()) - 1;
        for (const PI::CDrive& member : span.GetDrives()) {
            std::int64_t segment = -1;
            for (std::size_t i = 0; i < m_Request.segments.size() && segment < 0; ++i) {
                const PI::CDrive& now = m_Request.segments[i];
                if (now.GetID() == member.GetID() &&
                    now.GetStartAddress() == member.GetStartAddress() &&
                    now.GetUsedSize() == member.GetUsedSize() && now.GetIsConfigurable() &&
                    now.GetLogicalDrive() == 0)
                    segment = static_cast<std::int64_t>(i);
            }
            int node = -1;
            for (std::size_t i = 0; i < m_DriveNodes.size() && node < 0; ++i)
                if (m_DriveNodes[i].diskId == member.GetID())
                    node = static_cast<int>(i);
            if (segment < 0 || node < 0 ||
                core.CheckDriveSegment(m_Request, segment, target) != PI::ERR_SUCCESS) {
                TLX_TRACE(TRACE_DETAILS, "Disk ObjectID=0x%llx left the layout",
                          static_cast<unsigned long long>(member.GetID()));
                continue;
            }
            if (SegmentCount() == 0) {
                m_SegmentBackup = m_Request.segments;
                m_bBackupTaken = true;
            }
            PI::CContainer& into = spans[static_cast<std::size_t>(target)];
            into.AddDrive(m_Request.segments[static_cast<std::size_t>(segment)]);
            const PI::_ERROR_CODE counts = core.CheckDriveCounts(m_Request);
            if (counts != PI::ERR_SUCCESS && counts != PI::ERR_LOGICALDRIVE_NOT_CREATEABLE) {
                into.GetDrives().pop_back();
                continue;
            }
            m_DriveNodes[static_cast<std::size_t>(node)].segment = segment;
            AddLayoutNode(target, node, segment, static_cast<int>(into.GetDrives().size()) - 1);
        }
    }
    if (SegmentCount() == 0) {
        // Nothing of the layout is left: it starts afresh, on the core's list.
        spans.clear();
        if (m_bBackupTaken)
            m_Request.segments = m_SegmentBackup;
        m_bBackupTaken = false;
    } else if (spans.back().GetDrives().empty()) {
        spans.pop_back();
    }
    m_CurrentSpan = static_cast<std::int64_t>(spans.size()) - 1;
    UpdateLayoutRoot();
    UpdateCreateButton();

    // The disk shown stays while it is listed; else the next one that fits.
    int again = -1;
    for (std::size_t i = 0; i < m_DriveNodes.size() && again < 0; ++i)
        if (shown != 0 && m_DriveNodes[i].diskId == shown)
            again = static_cast<int>(i);
    if (again >= 0) {
        ChooseDrive(again);
    } else if (!(SegmentCount() == 0 ? ChooseFirstDrive()
                                     : ChooseNextDrive(0, m_DriveNodes.size()))) {
        m_DriveTree.clearSelection();
        m_DiskPanel.setBorder(Titled(CatalogueText(TEXT_DISK)));
        m_UsableSize.setText("");
        m_ButtonAdd.setEnabled(false);
        m_ButtonRemove.setEnabled(false);
    }
    ShowHint();
}

void CCtx_TabCreateWiz::Remove() {
    CThrowState ts;
    if (m_SelectedDriveNode < 0)
        return;
    DRIVE_NODE& record = m_DriveNodes[static_cast<std::size_t>(m_SelectedDriveNode)];
    std::vector<PI::CContainer>& spans = m_Request.logicalDrive.GetContainers();
    std::size_t span = 0, position = 0;
    bool found = false;
    if (record.segment >= 0) {
        const PI::CDrive& segment = m_Request.segments[static_cast<std::size_t>(record.segment)];
        for (span = 0; span < spans.size() && !found; ++span) {
            const std::vector<PI::CDrive>& members = spans[span].GetDrives();
            for (position = 0; position < members.size(); ++position)
                if (members[position] == segment) {
                    found = true;
                    break;
                }
            if (found)
                break;
        }
    }
    if (!found)
        TLX_RAISE(ts, ERR_GENERAL, "No segment of the disk in the layout");
    m_CurrentSpan = static_cast<std::int64_t>(span);
    std::vector<PI::CDrive>& members = spans[span].GetDrives();
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(position));
    bool reselect = true;
    if (members.empty() && m_Request.drivesPerContainer != 0) {
        spans.erase(spans.begin() + static_cast<std::ptrdiff_t>(span));
        if (m_Request.bMultipleSegments && span < m_SpanNodes.size()) {
            m_LayoutModel.removeNodeFromParent(m_SpanNodes[span]);
            m_SpanNodes.erase(m_SpanNodes.begin() + static_cast<std::ptrdiff_t>(span));
            record.layoutNode.Release();
        }
        m_SelectedDriveNode = -1;
        reselect = false;
    }
    if (record.layoutNode.IsValid())
        m_LayoutModel.removeNodeFromParent(record.layoutNode);
    record.layoutNode.Release();
    record.layoutPath.Release();
    record.segment = -1;
    UpdateCreateButton();
    UpdateLayoutRoot();
    if (SegmentCount() == 0 && m_bBackupTaken)
        m_Request.segments = m_SegmentBackup;
    if (!reselect || m_SelectedDriveNode < 0) {
        const int node = static_cast<int>(&record - m_DriveNodes.data());
        m_SelectedDriveNode = -1;
        ChooseDrive(node);
    } else {
        m_ButtonRemove.setEnabled(false);
        m_ButtonAdd.setEnabled(true);
        m_SegmentTable.setEnabled(true);
    }
}

} // namespace RUI
