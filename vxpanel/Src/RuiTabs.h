// The property tabs of the selected object: the tab contexts (one per tab of the object's layout),
// the groups, frames and separators they build below themselves, the component factory and the
// base of every editor. A tab keeps one element record per group and element of its layout; only
// the session's current tab builds contexts and client objects for them, so the client holds the
// objects of one tab at a time.
//
// Ownership: a tab owns its records and, as child contexts, its groups; a group owns its editors,
// frames and separators; a frame or separator owns the editors of its section. A record only
// points at its component, and a component's destructor clears that pointer, so the tab deletes
// its children before its records go. Everything runs on the session's thread during a refresh
// pair (or a handler on that thread); the property pointers of the records are valid only then.
#pragma once

#include "RuiContexts.h"
#include "RuiTabElements.h"
#include "RuiTabLayouts.h"

#include "SjtEvents.h"
#include "SjtHandles.h"

#include "TlxSync.h"

#include <array>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace PI {
class CObject;
class CProperty;
} // namespace PI

namespace RUI {

class CCtx_TabRoot;
class CCtx_TabFrame;
struct ACTION_SESSION;

// Tab kinds of the dialogs built on the tab framework.
inline constexpr std::uint32_t TAB_DIALOG = 6;
inline constexpr std::uint32_t TAB_WIZARD = 7;

// The message id of a property whose name is "None" (its name label stands without Help menu).
inline constexpr std::int32_t TEXT_PROP_BLANK = 30436;

// What the tabs need of their session beyond the tree: the tab pane, the context that holds the
// tabs, the user's rights and the validation message an input editor leaves for its dialog.
class CTabHost : public CTreeHost {
public:
    CTabHost() { m_ActivityLock.Init(1000); }

    // Opens a help page of the calling thread's language in the client's help window: the
    // property page or the index for ids below 2, else the page of the id (the index while the
    // plug-in interface names no pages).
    void OpenHelpPage(std::int32_t helpId, bool propertyHelp);

    // Opens an address of the server in the client's browser window of that name (the session's
    // OpenURLinBrowser); nothing is opened without it.
    std::function<void(const std::string& window, const std::string& address)> m_OpenUrl;

    SJT::PJTabbedPane m_TabPane;
    // The main window (an internal frame of the session pane) and its split pane beside the tree:
    // table editors take their width.
    SJT::PJInternalFrame m_MainFrame;
    SJT::PJSplitPane m_MainSplitPane;
    // The parent of the tab contexts; the session owns it.
    CContextJT2MPX* m_pTabContainer = nullptr;
    // The user's role allows write access (an administrator).
    bool m_bAdmin = false;
    std::string m_MsgText;
    std::string m_MsgTitle;
    SJT::PJComponent m_MsgComponent;
    // The session's cursors: the default, the hand over a link, the wait cursor (made by the
    // session; invalid where none runs).
    enum CursorIndex { DEFAULT_CURSOR = 0, HAND_CURSOR = 1, WAIT_CURSOR = 2 };
    std::array<SJT::PCursor, 3> m_Cursors;
    // Held while the activities tab changes its list (the thread that holds it may enter again).
    TLX::Threading::Native_OS::CCriticalSection m_ActivityLock;
    // What the dialogs and actions need of the session (its pane, its worker calls and waits, the
    // write-access question); null where no session runs them.
    ACTION_SESSION* m_pServices = nullptr;
};

// Start record of a tab.
struct TAB_PARAM {
    CTabHost* host = nullptr;
    CContextJT2MPX* treeContext = nullptr;
    const GROUP_DESC* groups = nullptr;
    std::uint32_t groupCount = 0;
    std::uint32_t kind = TAB_CONTROL;
    std::uint64_t objectId = 0;
    // Property tabs: the position in the layout and the title's message id.
    std::int32_t tabIndex = 0;
    std::uint32_t title = 0;
};

// Start record of a component.
struct COMPONENT_PARAM {
    CTabHost* host;
    CCtx_TabRoot* tab;
    TAB_ELEMENT* element;
    std::uint64_t objectId;
};

// The base of everything a tab creates below itself: the editors, the frames, separators and
// groups. The input operations are those of the settings dialog; the defaults take no input.
class CCtx_TabComponent : public CContextJT2MPX {
public:
    explicit CCtx_TabComponent(const COMPONENT_PARAM& param);
    // Clears the record's pointer to this component.
    ~CCtx_TabComponent() override;

    using CContextJT2MPX::TopologyRefreshed;
    // Fetches the client's input into the editor (one round trip per value).
    virtual void ReadInput() {}
    // Checks the input read; false leaves a message with the session. A changed value appends the
    // record to changes.
    virtual bool CollectChange(std::vector<TAB_ELEMENT*>& changes);
    virtual bool AcceptInput() { return true; }
    // The shown and the desired value as texts, for the apply box.
    virtual void DescribeChange(std::string& current, std::string& desired);
    // Writes the desired value into target (a copy of the shown property) and changes nothing
    // else; without input, target stays as it is.
    virtual void DesiredValue(PI::CProperty& target) const { static_cast<void>(target); }
    // Writes the desired value into target (the dialog's own copy of the record's property; the
    // record's property belongs to the session's topology and stays as the core gave it) and
    // shows it from now on.
    virtual void ApplyChange(PI::CProperty& target) { static_cast<void>(target); }
    // The component's own refresh; true asks the parent to delete it.
    virtual bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) = 0;
    // The Help item of the name menu: the help page of the shown property.
    void OnActionPerformed_Help(SJT::PActionEvent& event);
    // The name menu of a property with a help page of its own: the hand over it.
    void OnMouseEntered_NameMenu(SJT::PMouseEvent& event);
    void OnMouseExited_NameMenu(SJT::PMouseEvent& event);

    TAB_ELEMENT* m_pElement;
    CCtx_TabRoot* m_pTab;

protected:
    CTabHost& Host() const { return *static_cast<CTabHost*>(m_pHost); }
    // The frame, group or separator this component hangs on.
    CCtx_TabFrame& ParentFrame() const;
    // Places a component in the parent's grid, and takes it out again.
    void PlaceCell(const SJT::PComponent& component, std::int32_t row, std::int32_t column,
                   std::int32_t width) const;
    void RemoveCell(const SJT::PComponent& component) const;
};

// A titled frame of a group: the components of its section are laid out in its own grid.
class CCtx_TabFrame : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;

    // A frame has no input: raises ERR_GENERAL.
    void ReadInput() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;

    // The panel into which child components go.
    virtual const SJT::PJPanel& GetContainer();
    // The component that stands for the frame in its parent.
    virtual const SJT::PJComponent& GetComponent();
    // The grid-bag constraints of a cell (row, column, width), made on first use.
    virtual const SJT::PGridBagConstraints&
    GetCellConstraints(std::int32_t row, std::int32_t column, std::int32_t width);
    void AddCell(const SJT::PComponent& component, std::int32_t row, std::int32_t column,
                 std::int32_t width);

    SJT::PJPanel m_Panel;
    SJT::PGridBagConstraints m_Constraints;

protected:
    // Refreshes the components of the records after the cursor's element up to stop (exclusive),
    // creating those of records that got a property and deleting those that ask for it; leaves
    // the cursor on stop.
    void WalkSection(CMpx& mpx, TAB_CURSOR& cursor, TAB_ELEMENT* stop, const char* deleteTrace);
};

// A group of a tab: a titled panel in the tab's box panel (on the settings tab an outer panel
// with the group's panel, a line and the Edit button).
class CCtx_TabGroup : public CCtx_TabFrame {
public:
    using CCtx_TabFrame::CCtx_TabFrame;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;
    const SJT::PJComponent& GetComponent() override;
    // The Edit button of a group of the settings tab.
    void OnActionPerformed_Edit(SJT::PActionEvent& event);

    SJT::PJPanel m_OuterPanel;
    SJT::PJSeparator m_Line;
    SJT::PJButton m_EditButton;
};

// A separator line (titled or not) whose section is laid out in the grid of its parent; hidden
// while it is the first component of its parent.
class CCtx_TabSeparator : public CCtx_TabFrame {
public:
    using CCtx_TabFrame::CCtx_TabFrame;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;
    const SJT::PJPanel& GetContainer() override;
    const SJT::PJComponent& GetComponent() override;
    const SJT::PGridBagConstraints& GetCellConstraints(std::int32_t row, std::int32_t column,
                                                       std::int32_t width) override;

    bool m_bVisible = false;
};

// A tab: its records and, while it is the session's current tab, its groups.
class CCtx_TabRoot : public CContextJT2MPX {
public:
    explicit CCtx_TabRoot(const TAB_PARAM& param);
    // Deletes the components before the records they point into.
    ~CCtx_TabRoot() override;

    // The tab refresh; always false.
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;
    // Places a group's component in the tab, and takes it out.
    virtual void AddComponent(const SJT::PJComponent& component, CContextJT2MPX* group) = 0;
    virtual void RemoveComponent(const SJT::PJComponent& component, CContextJT2MPX* group) = 0;
    virtual void BuildElements();
    virtual const SJT::PGridBagConstraints& GetConstraints() = 0;
    virtual const SJT::PJPanel& GetContentContainer() = 0;
    virtual const SJT::PJPanel& GetOuterContainer() = 0;
    virtual void CreateContentPane() = 0;
    // Removes the content and deletes the child contexts; the records stay.
    virtual void Clear();
    // Makes the tab the selected one of the session's tab pane.
    virtual void Select();
    virtual bool IsPropertyShown(CMpx& mpx, const PI::CProperty& property);
    virtual const SJT::PFont& GetFont() { return m_Font; }
    virtual const SJT::PFont& GetBoldFont();
    // The settings dialog of one group (its record in m_Elements): asked for by the group's Edit
    // button. It runs modally and works on copies of the group's records and of the object, so
    // that nothing of the tab is used once it has closed (the tab may have gone meanwhile).
    void OpenSettingsDialog(const TAB_ELEMENT& group);

    std::uint32_t m_TabKind;
    CContextJT2MPX* m_pTreeContext;
    const GROUP_DESC* m_pGroups;
    std::uint32_t m_GroupCount;
    std::vector<TAB_ELEMENT> m_Elements;
    SJT::PGridBagConstraints m_Constraints;
    SJT::PJPanel m_BoxPanel;
    SJT::PFont m_Font;
    SJT::PFont m_BoldFont;

protected:
    CTabHost& Host() const { return *static_cast<CTabHost*>(m_pHost); }
};

// A property tab of the tab pane (general properties).
class CCtx_TabControl : public CCtx_TabRoot {
public:
    explicit CCtx_TabControl(const TAB_PARAM& param);
    ~CCtx_TabControl() override;

    void AddComponent(const SJT::PJComponent& component, CContextJT2MPX* group) override;
    void RemoveComponent(const SJT::PJComponent& component, CContextJT2MPX* group) override;
    const SJT::PGridBagConstraints& GetConstraints() override { return m_Constraints; }
    const SJT::PJPanel& GetContentContainer() override { return m_BoxPanel; }
    const SJT::PJPanel& GetOuterContainer() override { return m_OuterPanel; }
    void CreateContentPane() override;

    virtual void Initialize(const TAB_PARAM& param);
    virtual bool IsCreated() const { return m_OuterPanel.IsValid(); }
    // Takes the tab out of the tab pane and drops its panels.
    virtual void Release();

    SJT::PJPanel m_OuterPanel;
    std::int32_t m_TabIndex;
    std::uint32_t m_Title;
};

// The settings tab: only settable properties.
class CCtx_TabSettings : public CCtx_TabControl {
public:
    using CCtx_TabControl::CCtx_TabControl;
    bool IsPropertyShown(CMpx& mpx, const PI::CProperty& property) override;
};

// Creates the component of the cursor's record, links it into parent before position and makes it
// the record's component. Raises ERR_GENERAL for an element of an unknown class and for a record
// whose editor entry creates nothing.
CCtx_TabComponent* CreateTabComponent(CCtx_TabFrame& parent, TAB_CURSOR& cursor,
                                      std::list<CContextJT2MPX*>::iterator position);

// Whether an editor of that kind is built here (frames, separators, the text display and the input
// editors): records of other kinds are not shown, so a tab never meets an editor it cannot create.
bool IsEditorBuilt(EditorKind kind);

// Creates the tabs of a layout below the session's tab container, in layout order, initialises
// each, refreshes it with the object and selects the one of index selectIndex.
void CreatePropertyTabs(CTabHost& host, CMpx& mpx, CContextJT2MPX* treeContext,
                        const TAB_LAYOUT& layout, PI::CObject* object, std::int32_t selectIndex);

// The tabs of a newly selected tree object: the previous tab container goes with its tabs (and
// their headers), a new container of the object is appended to root and the object's tabs are
// built in it, the tab at layout position selectIndex selected. Without an object only the old
// tabs go.
void RebuildTabs(CTabHost& host, CMpx& mpx, CContextJT2MPX& root, CContextJT2MPX* treeContext,
                 const TAB_LAYOUT& layout, PI::CObject* object, std::int32_t selectIndex = -1);

// The tab pane's selection moved to index: the previous tab is cleared, the tab at that index
// becomes the current one, the browse history remembers it, and it is filled from object. Nothing
// happens for -1 or for the tab that is current already. The tab at index is the index-th tab that
// has a header, as CreateContentPane keeps them in layout order.
void SelectTab(CTabHost& host, CMpx& mpx, std::int32_t index, PI::CObject* object);

// The catalogue text of a message id in the calling thread's language.
std::string CatalogueText(std::int32_t id);

} // namespace RUI
