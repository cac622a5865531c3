// The create and migration wizards: one modal frame in which the user builds a logical drive with
// the core's create rules. The parameter page (RAID level, span size, stripe size, capacity, the
// level's own properties, cache settings) is a tab group of the tab framework with the wizard's
// value editors (RuiWizardEditors.cpp); the layout page (RuiWizardLayout.cpp) shows the adapter's
// disks, the chosen disk's segments and the layout as it grows. Every step is checked by the core
// on the wizard's create request (MPX::CREATE_INFORMATION): the wizard writes no rule of its own,
// it shows the core's answers as the hint line and the enabled state of its buttons. Create (Apply
// in a migration) runs the operation on the session's worker.
//
// A wizard is a local object of the action that opened it. It keeps its own copies of the object,
// the operation and the topology the request refers to, since its loop serves the session's
// refreshes; an open create wizard takes the core's wake-ups in its loop and, after a refresh
// that changed the adapter's disks, a new copy (FollowTopology). Everything of a layout in progress
// (the drive nodes, the spans, the backup of the segment list) belongs to the wizard: two wizards
// in two sessions never see each other's.
#pragma once

#include "RuiActionsMenu.h"
#include "RuiEditors.h"
#include "RuiTabs.h"

#include "MpxCreateInformation.h"
#include "PiObjects.h"

#include "SjtEvents.h"
#include "SjtHandles.h"

#include <cstdint>
#include <string>
#include <vector>

namespace MPX {
class IMPX;
}

namespace RUI {

// The wizard's pseudo properties (elements of its page).
inline constexpr std::uint32_t WIZ_RAID_LEVEL = 29904;
inline constexpr std::uint32_t WIZ_CACHE_SETTINGS = 29905;
inline constexpr std::uint32_t WIZ_SPAN_SIZE = 29906;
inline constexpr std::uint32_t WIZ_LD_SIZE = 29907;
inline constexpr std::uint32_t WIZ_STRIPE_SIZE = 29908;

// Size units of the request and the capacity editor.
inline constexpr std::uint32_t UNIT_NONE = 1;
inline constexpr std::uint32_t UNIT_BLOCKS = 21006;
inline constexpr std::uint32_t UNIT_KB = 21003;
inline constexpr std::uint32_t UNIT_MB = 21002;
inline constexpr std::uint32_t UNIT_GB = 21022;

// The capacity editor's units, by the index of its unit box.
enum SizeUnitIndex : int { SIZE_KB = 0, SIZE_MB = 1, SIZE_GB = 2 };

// Blocks of 512 bytes of a value in a unit (any other unit is taken as blocks), and back.
std::uint64_t BlocksOf(std::uint64_t value, std::uint32_t unit);
std::uint64_t InUnitIndex(std::uint64_t blocks, int unitIndex);
std::uint32_t UnitOfIndex(int unitIndex);
// The request's size in unit from a size in another: every step a shift, rounding down.
std::uint64_t ConvertSize(std::uint64_t size, std::uint32_t from, std::uint32_t to);

// The capacity spinner's value and limits in a unit, from the current value and the level's
// limits in blocks.
struct SPINNER_RANGE {
    std::int64_t value;
    std::int64_t minimum;
    std::int64_t maximum;
};
SPINNER_RANGE CapacitySpinnerRange(std::uint64_t valueBlocks, std::uint64_t minimumBlocks,
                                   std::uint64_t maximumBlocks, int unitIndex);

// The texts of the layout page: the usable size of a disk (its configurable size in MB), a
// segment's "MB / GB" cell, and the layout root's "level (MB / GB)" from a size in KB.
std::string UsableSizeText(std::uint64_t megabytes);
std::string SegmentSizeText(std::uint64_t blocks);
std::string LayoutRootText(const std::string& levelName, std::uint64_t kilobytes);
// A logical drive's size in KB from its size and unit (blocks halved; MB and GB multiplied; any
// other unit taken as KB).
std::uint64_t KilobytesOf(std::uint64_t size, std::int32_t unit);

class CCtx_TabCreateWiz : public CCtx_TabRoot {
public:
    // object: the adapter (the logical drive in a migration); both are copied.
    CCtx_TabCreateWiz(ACTION_SESSION& session, CContextJT2MPX* treeContext,
                      const PI::CObject& object, const PI::COperation& operation);
    ~CCtx_TabCreateWiz() override;

    // The first level that can be configured, and the frame built around it; false, with
    // nothing shown, when there is none.
    virtual bool ShowFirstPage();
    // A fresh request for the adapter, filled by the core's level information.
    virtual void ResetRequest();
    // The layout the wizard starts a page with (a migration's current layout).
    virtual void LoadCurrentLayout() {}
    // Serves the client until Create or Cancel ends the wizard or the session stops: true when
    // the operation ran. False at once when no frame was built.
    bool ShowModal();

    // The tab root's slots: the parameter page's group goes into the parameter panel.
    void AddComponent(const SJT::PJComponent& component, CContextJT2MPX* group) override;
    void RemoveComponent(const SJT::PJComponent& component, CContextJT2MPX* group) override;
    const SJT::PGridBagConstraints& GetConstraints() override;
    const SJT::PJPanel& GetContentContainer() override { return m_ParameterPanel; }
    const SJT::PJPanel& GetOuterContainer() override { return m_ContentPanel; }
    void CreateContentPane() override;

    // (Re)builds the parameter page for the selected level; the layout page the first time.
    void CreateDialogBox();
    // Collects the editors' values into the request; on a new page the layout starts afresh and
    // the first disk that can take part is selected.
    void ApplyPageValues();
    // Create is enabled only while the core accepts the drive counts and a cache choice is made.
    void UpdateCreateButton();
    void ShowHint();

    // The steps of the handlers, driven by the events of the client.
    void SelectLevel(int configurableIndex);
    void SelectStripeSize(int index);
    void SelectCacheSetting(int index);
    void SelectDrive(int node);
    // The server's own choice of a disk: selected in the drive tree and taken at once.
    void ChooseDrive(int node);
    void SelectLayoutNode(int node);
    void SelectSegmentRow(int row);
    void Add();
    void Remove();
    void Create();
    void Cancel();
    // The session's refresh brought a new topology: the drive tree is the adapter's disks as the
    // core lists them now, by the rules it was filled with. The layout keeps the segments that
    // are still free and that the core's checks still accept, in their spans; a disk still listed
    // stays the one shown, else the next that fits is chosen. Nothing changes while the core's
    // list is the one the page shows.
    void FollowTopology();

    // The listeners.
    void OnActionPerformed_RaidLevel(SJT::PActionEvent& event);
    void OnActionPerformed_StripeSize(SJT::PActionEvent& event);
    void OnActionPerformed_CacheSettings(SJT::PActionEvent& event);
    void OnActionPerformed_Add(SJT::PActionEvent& event);
    void OnActionPerformed_Remove(SJT::PActionEvent& event);
    void OnActionPerformed_Create(SJT::PActionEvent& event);
    void OnActionPerformed_Cancel(SJT::PActionEvent& event);
    void OnValueChanged_DriveTree(SJT::PTreeSelectionEvent& event);
    void OnValueChanged_LayoutTree(SJT::PTreeSelectionEvent& event);
    void OnValueChanged_SegmentTable(SJT::PListSelectionEvent& event);

    // One disk of the drive tree.
    struct DRIVE_NODE {
        SJT::LMutableTreeNode node;
        // Kept so that the client's selection events name an object the server made.
        SJT::PTreePath path;
        SJT::LMutableTreeNode layoutNode;
        SJT::PTreePath layoutPath;
        std::uint64_t diskId = 0;
        // The disk's segment in the layout (an index into the request's segments), -1 for none.
        std::int64_t segment = -1;
    };

    MPX::IMPX& Core() const;
    const PI::CLevel* SelectedLevel() const;
    const PI::CObject* FindObject(std::uint64_t id) const;
    // The range [first, end) of a disk's segments in the request's list; false without one.
    bool SegmentRun(std::uint64_t diskId, std::size_t& first, std::size_t& end) const;
    // The first configurable segment of a disk, -1 for none.
    std::int64_t FirstConfigurableSegment(std::uint64_t diskId) const;
    std::size_t SegmentCount() const;
    void ClearLayout();
    void AddLayoutNode(std::int64_t span, int node, std::int64_t segment, int position);
    void UpdateLayoutRoot();
    // The record of an element of the page, null when the page has none.
    TAB_ELEMENT* ElementOf(std::uint32_t id);
    void BuildLayoutPage();
    void FillDriveTree();
    void ShowSegments(int node);
    // The first disk that can take part in the level's smallest drive is chosen; false for none.
    bool ChooseFirstDrive();
    // Of tries drive nodes from first on (wrapping), the first one without a segment in the layout
    // whose first configurable segment the core accepts for the current span is chosen; false for
    // none.
    bool ChooseNextDrive(std::size_t first, std::size_t tries);

    ACTION_SESSION& m_Session;
    PI::CObject m_Object;
    PI::COperation m_Operation;
    // The topology the request refers to, the wizard's own copy.
    std::vector<PI::CObject> m_Objects;
    MPX::CREATE_INFORMATION m_Request;
    // The segment list as the core gave it for the page's level, before any check of a layout:
    // a refresh that brings the same list changes nothing. The level's own segment rule applies
    // to it once a level was chosen on the page.
    std::vector<PI::CDrive> m_CoreSegments;
    bool m_bLevelSegments = false;
    bool m_bCreateMode = true;
    bool m_bUserSize = false;
    std::uint64_t m_LastUserSize = 0;
    std::uint32_t m_LastUserUnit = UNIT_NONE;
    int m_CacheChoice = -1;
    bool m_bRunning = false;
    bool m_bResult = false;
    bool m_bPageNew = false;
    int m_PageFlag = 0;
    std::int32_t m_CurrentLevel = 0;
    // A migration: the disks a span of the logical drive already has.
    std::uint64_t m_ExistingPerSpan = 0;

    // The page's pseudo properties and the level's properties as the user left them; the page's
    // records point into m_Properties, which is reserved before they are made.
    std::vector<PI::CProperty> m_Properties;
    std::vector<PI::CProperty> m_Collected;
    std::vector<TAB_ELEMENT*> m_Changed;
    CCtx_TabGroup* m_pGroup = nullptr;

    SJT::PJInternalFrame m_Frame;
    SJT::PJPanel m_ContentPanel;
    SJT::PJPanel m_ParameterPanel;
    SJT::PJLabel m_PageHint;
    SJT::PGridBagConstraints m_RowConstraints;
    int m_ParameterRows = 0;

    // The layout page.
    SJT::PJSplitPane m_SplitPane;
    SJT::PJTree m_DriveTree;
    SJT::PDefaultTreeModel m_DriveModel;
    SJT::LMutableTreeNode m_DriveRoot;
    SJT::PJTree m_LayoutTree;
    SJT::PDefaultTreeModel m_LayoutModel;
    SJT::LMutableTreeNode m_LayoutRoot;
    SJT::PJPanel m_DiskPanel;
    SJT::PJLabel m_UsableSize;
    SJT::PJTable m_SegmentTable;
    SJT::PDefaultTableModel m_SegmentModel;
    SJT::PJLabel m_Hint;
    SJT::PJButton m_ButtonAdd;
    SJT::PJButton m_ButtonRemove;
    SJT::PJButton m_ButtonCreate;
    SJT::PJButton m_ButtonCancel;
    std::vector<DRIVE_NODE> m_DriveNodes;
    std::vector<SJT::LMutableTreeNode> m_SpanNodes;
    int m_RowCount = 0;
    std::int64_t m_SelectedSegment = -1;
    std::int64_t m_CurrentSpan = -1;
    int m_SelectedDriveNode = -1;
    // The segment list as it was before the first segment of a layout: put back whenever the
    // layout is empty again.
    std::vector<PI::CDrive> m_SegmentBackup;
    bool m_bBackupTaken = false;
};

class CCtx_TabMigrationWiz : public CCtx_TabCreateWiz {
public:
    using CCtx_TabCreateWiz::CCtx_TabCreateWiz;

    // The logical drive's current level, or the first that can be configured.
    bool ShowFirstPage() override;
    void ResetRequest() override;
    // The logical drive's spans drawn into the layout; the core must accept them.
    void LoadCurrentLayout() override;
};

// The value editors of the wizard's page, made by the tab framework's editor factory.
CCtx_TabComponent* CreateWizardEditor(EditorKind kind, const COMPONENT_PARAM& param);

// The choice editors of the level, stripe size and cache settings: the framework's choice editor
// whose combo box tells the wizard of a new choice.
class CCtx_WizTypeChoice : public CCtx_TypeChoice {
public:
    CCtx_WizTypeChoice(const COMPONENT_PARAM& param, EditorKind kind)
        : CCtx_TypeChoice(param), m_Kind(kind) {}
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;

    EditorKind m_Kind;
};

// The capacity editor: the maximum capacity, or a size of the user's in KB, MB or GB.
class CCtx_WizTypeLDSize : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_WizTypeLDSize() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;
    void ReadInput() override;
    bool CollectChange(std::vector<TAB_ELEMENT*>& changes) override;
    void ApplyChange(PI::CProperty& target) override;

    void OnActionPerformed_MaxCapacity(SJT::PActionEvent& event);
    void OnActionPerformed_UserCapacity(SJT::PActionEvent& event);
    void OnActionPerformed_Units(SJT::PActionEvent& event);
    void OnStateChanged_Size(SJT::PChangeEvent& event);
    // The steps of the handlers.
    void UseUserSize(bool user);
    void SelectUnit(int unitIndex);
    void SizeChanged(std::int64_t value);
    void SetSpinnerRange(std::uint64_t valueBlocks, int unitIndex);

    CCtx_TabCreateWiz& Wizard() const { return *static_cast<CCtx_TabCreateWiz*>(m_pTab); }

    SJT::PJRadioButton m_MaxButton;
    SJT::PJRadioButton m_UserButton;
    SJT::PButtonGroup m_Group;
    SJT::PJPanel m_SizePanel;
    SJT::PJComboBox m_UnitBox;
    SJT::PJSpinner m_Spinner;
    SJT::PSpinnerNumberModel m_SpinnerModel;
    SJT::LObjectRef m_SpinnerValue;
    SJT::PInteger m_UnitIndexRead;
    int m_UnitIndex = SIZE_GB;
    bool m_bUserSize = false;
    std::int64_t m_SpinnerNow = 0;
    std::uint64_t m_MinimumBlocks = 0;
    std::uint64_t m_MaximumBlocks = 0;
    std::uint64_t m_CollectedBlocks = 0;
};

} // namespace RUI
