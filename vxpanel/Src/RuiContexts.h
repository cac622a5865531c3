// The contexts of the GUI: each links one element of the client's window to one core object id.
// They form a tree; a context owns its children, and deleting it deletes its subtree. The tree
// objects mirror the core's object tree in the window's tree view: on every refresh pair each one
// compares the current and the new version of its object, renews its node, and merges the children
// of both versions into its child contexts.
//
// The merge walks the sorted children and the child contexts side by side, so a context's child
// list is always in tree order (rank, then the type's comparison) and a context is only ever
// inserted at the walk's cursor. Everything here runs on the session's thread, inside its kernel
// lock, between RefreshTopology and ReleaseOldTopology; the object pointers handed around are valid
// only for that time and never kept.
#pragma once

#include "RuiIcons.h"
#include "RuiMainWindow.h"
#include "RuiTreeTypes.h"

#include "SjtHandles.h"

#include <cstdint>
#include <list>
#include <memory>
#include <string>
#include <vector>

namespace PI {
class CObject;
}

namespace RUI {

class CMpx;
class CContextJT2MPX;
class CCtx_TreeObject;

// What the contexts of the tree need of their session: its icons, the tree and its model (valid
// once the window is built), the selection state and the browse history. The GUI session derives
// from it; tests build one without a terminal.
class CTreeHost {
public:
    CTreeHost() = default;
    CTreeHost(const CTreeHost&) = delete;
    CTreeHost& operator=(const CTreeHost&) = delete;
    virtual ~CTreeHost() = default;

    // The browse history: a new selection of the tree adds an entry (unless it comes from the
    // history itself): the entries after the shown one go, and beyond MAX_BROWSE_ENTRIES the
    // oldest goes. Back and Forward select the node of the entry before or after the shown one,
    // and its tab is restored when the node's tabs are built (m_bNavigating, m_NavigateTab). A
    // history with nothing before or after the shown entry does nothing (the button is disabled,
    // but a client may send its event).
    static constexpr size_t MAX_BROWSE_ENTRIES = 25;
    void AddBrowseEntry(std::uint64_t id);
    void BrowseBack();
    void BrowseForward();
    // Forgets every browse-history entry of the id (a context of it is being deleted); when the
    // shown entry went, the one that is shown now is selected.
    void RemoveFromBrowseHistory(std::uint64_t id);
    // Selects the context's node in the tree and scrolls it into view.
    void SelectNode(CCtx_TreeObject& context);
    // Selects the node of the object in the tree (the go-to button of an object's name): nothing
    // for an object without a node.
    void GoToTreeObject(std::uint64_t id);
    // A selected row of the event table (its key cell's text): the event's object becomes the
    // selected event object, and its node, when it has one, is selected in the tree unless it is
    // the node shown already.
    void SelectEventRow(int row, const std::string& keyText);
    // The system context's first refresh has built the main window: the session connects its
    // handlers.
    virtual void MainWindowBuilt() {}
    // The system's state at a refresh: while the core initialises, the tool bar shows that it is
    // busy.
    virtual void ShowBusy(bool initializing) { static_cast<void>(initializing); }

    CIconTable m_Icons;
    // The session's locale (its language), once the session made it.
    SJT::PLocale m_Locale;
    // The session's core access, for the look-ups of the node insertion.
    CMpx* m_pMpx = nullptr;
    SJT::PJTree m_Tree;
    SJT::PDefaultTreeModel m_TreeModel;
    // The panel that holds the tree's scroll pane.
    SJT::PJPanel m_TreePanel;
    // The main frame's content pane (the tool bar's and the panes' container), and what the system
    // context builds in it.
    SJT::PJPanel m_ContentPanel;
    CMainWindow m_Window;
    std::uint64_t m_SelectedEventObjectId = 0;
    CContextJT2MPX* m_pSystemContext = nullptr;
    CContextJT2MPX* m_pCurrentTreeContext = nullptr;
    CContextJT2MPX* m_pCurrentTab = nullptr;
    std::uint64_t m_SelectOnStartId = 0;
    // The host name of the managed server: its host object is selected at start.
    std::string m_ManagedServer;
    struct BROWSE_ENTRY {
        std::uint64_t id;
        std::int32_t tab;
    };
    std::vector<BROWSE_ENTRY> m_BrowseHistory;
    // Entries up to and including the shown one.
    size_t m_BrowseCount = 0;
    // The next tree selection comes from the history: it adds no entry and shows the tab of the
    // entry.
    bool m_bNavigating = false;
    std::int32_t m_NavigateTab = 0;
    // The back and forward buttons of the tool bar.
    SJT::PJButton m_BackButton;
    SJT::PJButton m_ForwardButton;

private:
    // Selects the node of the shown entry, as coming from the history.
    void ShowBrowseEntry();
};

class CContextJT2MPX {
public:
    CContextJT2MPX(CTreeHost* host, std::uint64_t id) : m_ObjID(id), m_pHost(host) {}
    CContextJT2MPX(const CContextJT2MPX&) = delete;
    CContextJT2MPX& operator=(const CContextJT2MPX&) = delete;
    // Clears the host's pointers to this context, then deletes the children.
    virtual ~CContextJT2MPX();

    // Passes the refresh to the children whose objects are found; a child that asks for it is
    // deleted. True when no child is left.
    virtual bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next);

    void AppendChild(CContextJT2MPX* child);
    void DeleteAllChildren();
    // Depth first, pre-order; the first match.
    static CContextJT2MPX* FindByObjectId(CContextJT2MPX* root, std::uint64_t id);

    std::uint64_t m_ObjID;
    CContextJT2MPX* m_pParent = nullptr;
    CTreeHost* m_pHost;
    // The children in tree order; each is owned through its entry.
    std::list<CContextJT2MPX*> m_Children;

protected:
    using Cursor = std::list<CContextJT2MPX*>::iterator;
    // Unlinks the child at position, sets its id to 0 and deletes it; the position that followed.
    Cursor DeleteChild(Cursor position);
};

// The icon of a tree node: one of the session's table, one that a plugin names by number, or none
// (the client's default icons).
struct TREE_ICON {
    unsigned index = ICON_COUNT;
    // A plugin's icon number (index is ICON_COUNT then); 0 for none.
    std::int32_t number = 0;
    bool operator==(const TREE_ICON&) const = default;
};

// A tree object: a context with a node in the client's tree.
class CCtx_TreeObject : public CContextJT2MPX {
public:
    CCtx_TreeObject(CTreeHost* host, std::uint64_t id, const TREE_TYPE_INFO& type)
        : CContextJT2MPX(host, id), m_Type(type) {}

    // The merge of the children of both versions; true when this context is to be deleted.
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;
    // The node's icon for the new version of the object: the type's fixed icon or its status
    // icon, which the plugin's icon number on STATUS overrides; none keeps the client's default
    // icons. Raises ERR_OBJECT for a status-driven object without STATUS.
    virtual TREE_ICON GetTreeIcon(CMpx& mpx, const PI::CObject& object);
    // Puts the child's node into this node at the child's place in the list.
    void InsertNode(CContextJT2MPX* child);
    // Shows the icon on the node (closed, leaf and open).
    void ShowIcon(const TREE_ICON& icon);

    SJT::LMutableTreeNode m_TreeNode;
    // The icon the node shows.
    TREE_ICON m_TreeIcon;
    const TREE_TYPE_INFO& m_Type;
};

// The tree object of every type but the system: it keeps its own node in the client's tree.
class CCtx_Default : public CCtx_TreeObject {
public:
    using CCtx_TreeObject::CCtx_TreeObject;
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;
};

// The core's own object: a tree node that mirrors the core's write access into the access box and
// fills the event table with the core's events at every refresh.
class CCtx_Multiplexer : public CCtx_Default {
public:
    using CCtx_Default::CCtx_Default;
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;
    // The stored events the first time (and after each rebuild of the table), then the new ones.
    void RefreshEvents(CMpx& mpx, PI::CObject& multiplexer);
};

// A new context for an object of the row's type.
CCtx_TreeObject* CreateTreeContext(CTreeHost* host, std::uint64_t id, const TREE_TYPE_INFO& type);

// The sort-list entry of one merge.
struct TREE_SORT_ENTRY {
    std::uint64_t id;
    PI::CObject* current;
    PI::CObject* next;
    PI::CObject* looked;
    const TREE_TYPE_INFO* type;
};
// True when A stands before B among siblings: by rank, then the type's comparison.
bool CompareTreeSortEntries(const TREE_SORT_ENTRY& a, const TREE_SORT_ENTRY& b);

} // namespace RUI
