// The context tree, the merge of a tree object's children and the maintenance of its node.
#include "RuiContexts.h"

#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiObjects.h"
#include "PiPluginHelper.h"

#include "TlxTrace.h"

#include <algorithm>
#include <iterator>

namespace RUI {

namespace {

bool Valid(const PI::CObject* object) {
    return object && object->GetID() != 0;
}

SJT::PString Label(const PI::CObject& object) {
    std::string name;
    GetObjectDisplayName(object, name);
    SJT::PString label;
    label.Create(name);
    return label;
}

// The sort-list entries of the children of an object's current and new version. An object of a
// hidden type (rank 0) gets no entry and no node of its own: its children stand in its place, so
// the logical drives of a plugin that puts them below their arrays show below the adapter. A child
// that the current version lists is kept only while the current topology still holds it.
void ListChildren(CMpx& mpx, PI::CObject* current, PI::CObject* next,
                  std::vector<TREE_SORT_ENTRY>& entries) {
    auto list = [&](std::uint64_t id, bool listedByCurrent) {
        PI::CObject *childCurrent = nullptr, *childNext = nullptr;
        PI::CObject* looked = mpx.LookUp3(id, &childCurrent, &childNext);
        if (!Valid(looked) || (listedByCurrent && !Valid(childCurrent))) {
            if (listedByCurrent)
                TLX_TRACE(TRACE_DETAILS, "Curr Entry-Object gone - delete it");
            return;
        }
        const TREE_TYPE_INFO& type = GetTreeTypeInfo(looked->GetType());
        if (type.rank == 0)
            ListChildren(mpx, childCurrent, childNext, entries);
        else
            entries.push_back({id, childCurrent, childNext, looked, &type});
    };
    if (Valid(current))
        for (std::uint64_t id : current->GetChildren())
            list(id, true);
    if (Valid(next) && next != current)
        for (std::uint64_t id : next->GetChildren())
            list(id, false);
}

} // namespace

void CTreeHost::AddBrowseEntry(std::uint64_t id) {
    if (m_bNavigating || id == 0)
        return;
    if (m_BrowseCount < m_BrowseHistory.size()) {
        m_BrowseHistory.resize(m_BrowseCount);
        if (m_ForwardButton.IsValid())
            m_ForwardButton.setEnabled(false);
    }
    if (m_BrowseHistory.size() < MAX_BROWSE_ENTRIES)
        ++m_BrowseCount;
    else
        m_BrowseHistory.erase(m_BrowseHistory.begin());
    m_BrowseHistory.push_back({id, 0});
    if (m_BrowseCount == 2 && m_BackButton.IsValid())
        m_BackButton.setEnabled(true);
}

void CTreeHost::ShowBrowseEntry() {
    if (m_BrowseCount == 0 || m_BrowseCount > m_BrowseHistory.size())
        return;
    const BROWSE_ENTRY& entry = m_BrowseHistory[m_BrowseCount - 1];
    auto* context =
        static_cast<CCtx_TreeObject*>(CContextJT2MPX::FindByObjectId(m_pSystemContext, entry.id));
    if (!context || !context->m_TreeNode.IsValid())
        return;
    m_bNavigating = true;
    m_NavigateTab = entry.tab;
    SelectNode(*context);
}

void CTreeHost::BrowseBack() {
    if (m_BrowseCount < 2 || m_BrowseCount > m_BrowseHistory.size())
        return;
    if (m_BrowseCount == 2 && m_BackButton.IsValid())
        m_BackButton.setEnabled(false);
    if (m_BrowseCount == m_BrowseHistory.size() && m_ForwardButton.IsValid())
        m_ForwardButton.setEnabled(true);
    --m_BrowseCount;
    ShowBrowseEntry();
}

void CTreeHost::BrowseForward() {
    if (m_BrowseCount >= m_BrowseHistory.size())
        return;
    if (m_BrowseCount == 1 && m_BackButton.IsValid())
        m_BackButton.setEnabled(true);
    ++m_BrowseCount;
    if (m_BrowseCount == m_BrowseHistory.size() && m_ForwardButton.IsValid())
        m_ForwardButton.setEnabled(false);
    ShowBrowseEntry();
}

void CTreeHost::RemoveFromBrowseHistory(std::uint64_t id) {
    const bool shown = m_BrowseCount > 0 && m_BrowseCount <= m_BrowseHistory.size() &&
                       m_BrowseHistory[m_BrowseCount - 1].id == id;
    for (size_t i = m_BrowseHistory.size(); i-- > 0;) {
        if (m_BrowseHistory[i].id != id)
            continue;
        m_BrowseHistory.erase(m_BrowseHistory.begin() + static_cast<std::ptrdiff_t>(i));
        // Only the entries up to the shown one count; a forward entry does not move it.
        if (i < m_BrowseCount)
            --m_BrowseCount;
    }
    if (m_BrowseCount <= 1 && m_BackButton.IsValid())
        m_BackButton.setEnabled(false);
    if (m_BrowseCount == m_BrowseHistory.size() && m_ForwardButton.IsValid())
        m_ForwardButton.setEnabled(false);
    if (shown && m_BrowseCount != 0)
        ShowBrowseEntry();
}

CContextJT2MPX::~CContextJT2MPX() {
    if (m_pHost) {
        if (m_pHost->m_pCurrentTreeContext == this)
            m_pHost->m_pCurrentTreeContext = nullptr;
        else if (m_pHost->m_pCurrentTab == this)
            m_pHost->m_pCurrentTab = nullptr;
        if (m_pHost->m_pSystemContext == this)
            m_pHost->m_pSystemContext = nullptr;
    }
    DeleteAllChildren();
}

void CContextJT2MPX::AppendChild(CContextJT2MPX* child) {
    child->m_pParent = this;
    m_Children.push_back(child);
}

CContextJT2MPX::Cursor CContextJT2MPX::DeleteChild(Cursor position) {
    CContextJT2MPX* child = *position;
    const Cursor following = m_Children.erase(position);
    child->m_ObjID = 0;
    delete child;
    return following;
}

void CContextJT2MPX::DeleteAllChildren() {
    for (Cursor child = m_Children.begin(); child != m_Children.end();)
        child = DeleteChild(child);
}

CContextJT2MPX* CContextJT2MPX::FindByObjectId(CContextJT2MPX* root, std::uint64_t id) {
    if (!root)
        return nullptr;
    if (root->m_ObjID == id)
        return root;
    for (CContextJT2MPX* child : root->m_Children)
        if (CContextJT2MPX* found = FindByObjectId(child, id))
            return found;
    return nullptr;
}

bool CContextJT2MPX::TopologyRefreshed(CMpx& mpx, PI::CObject*, PI::CObject*) {
    for (Cursor child = m_Children.begin(); child != m_Children.end();) {
        PI::CObject *current = nullptr, *next = nullptr;
        const PI::CObject* looked = mpx.LookUp3((*child)->m_ObjID, &current, &next);
        if (Valid(looked) && (*child)->TopologyRefreshed(mpx, current, next)) {
            child = DeleteChild(child);
            continue;
        }
        if (!Valid(looked))
            TLX_TRACE(TRACE_DETAILS, "Ups, this child object 0x0%x was gone!", (*child)->m_ObjID);
        ++child;
    }
    return m_Children.empty();
}

bool CompareTreeSortEntries(const TREE_SORT_ENTRY& a, const TREE_SORT_ENTRY& b) {
    if (a.type->rank != b.type->rank)
        return a.type->rank < b.type->rank;
    return a.type->compare(*a.looked, *b.looked);
}

bool CCtx_TreeObject::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    size_t count = Valid(current) ? current->GetChildren().size() : 0;
    if (!Valid(next))
        return true;
    count += next->GetChildren().size();
    if (count == 0)
        return false;

    std::vector<TREE_SORT_ENTRY> entries;
    entries.reserve(count);
    ListChildren(mpx, current, next, entries);
    // A child listed by both versions, or by a hidden object of both, is listed twice with the
    // same look-up; the order by id also makes the tree order's input the same at every refresh.
    std::sort(entries.begin(), entries.end(),
              [](const TREE_SORT_ENTRY& a, const TREE_SORT_ENTRY& b) { return a.id < b.id; });
    entries.erase(std::unique(entries.begin(), entries.end(),
                              [](const TREE_SORT_ENTRY& a, const TREE_SORT_ENTRY& b) {
                                  return a.id == b.id;
                              }),
                  entries.end());
    std::sort(entries.begin(), entries.end(), CompareTreeSortEntries);

    // A context built in this refresh has no child contexts yet: every child is new to it, also
    // one that the window showed before under a context since deleted.
    const bool fresh = !Valid(current);
    Cursor cursor = m_Children.begin();
    auto createAt = [&](const TREE_SORT_ENTRY& entry, PI::CObject* childCurrent) {
        CCtx_TreeObject* child = CreateTreeContext(m_pHost, entry.id, *entry.type);
        child->m_pParent = this;
        m_Children.insert(cursor, child);
        child->TopologyRefreshed(mpx, childCurrent, entry.next);
    };
    for (const TREE_SORT_ENTRY& entry : entries) {
        if (fresh || !Valid(entry.current)) {
            createAt(entry, nullptr);
            continue;
        }
        if (cursor == m_Children.end())
            continue;
        if ((*cursor)->m_ObjID != entry.id) {
            TLX_TRACE(TRACE_ERRORS, "Error: SortList-Object=0x%x != GUI-Objekt=0x%x", entry.id,
                      (*cursor)->m_ObjID);
            continue;
        }
        if (!(*cursor)->TopologyRefreshed(mpx, entry.current, entry.next)) {
            ++cursor;
            continue;
        }
        const std::uint64_t id = (*cursor)->m_ObjID;
        // A context that asks to be deleted while its object is still there could not merge its
        // own children. Its node goes with it, so that no handler reaches the deleted context
        // through the node, and the object gets a context and a node anew, built from the new
        // version alone; otherwise it would stay without one for as long as it exists.
        auto* stale = static_cast<CCtx_TreeObject*>(*cursor);
        if (Valid(entry.next) && stale->m_TreeNode.IsValid()) {
            stale->m_TreeNode.SetContextData(nullptr);
            if (m_pHost->m_TreeModel.IsValid())
                m_pHost->m_TreeModel.removeNodeFromParent(stale->m_TreeNode);
        }
        (*cursor)->DeleteAllChildren();
        m_pHost->RemoveFromBrowseHistory(id);
        cursor = DeleteChild(cursor);
        if (Valid(entry.next))
            createAt(entry, nullptr);
    }
    if (cursor != m_Children.end()) {
        TLX_TRACE(TRACE_ERRORS, "Error: GUI-Objekt=0x%x was not found in the children list",
                  (*cursor)->m_ObjID);
        return true;
    }
    return false;
}

TREE_ICON CCtx_TreeObject::GetTreeIcon(CMpx&, const PI::CObject& object) {
    switch (m_Type.icon) {
    case TreeIcon::FIXED:
        return {m_Type.iconIndex, 0};
    case TreeIcon::RULE:
    case TreeIcon::ALARM: {
        const PI::CProperty& status = GetProperty(object, PI::PROP_STATUS);
        // The plugin's own icon for the state wins over the rule.
        if (status.GetIconPathID() > 1)
            return {ICON_COUNT, status.GetIconPathID()};
        if (m_Type.icon == TreeIcon::ALARM)
            return {ICON_WARNING, 0};
        int value = 0;
        std::vector<int> choices;
        status.GetValue(value, choices);
        return {StatusIcon(m_Type.rule, value), 0};
    }
    case TreeIcon::NONE:
        break;
    }
    return m_TreeIcon;
}

void CCtx_TreeObject::InsertNode(CContextJT2MPX* child) {
    auto* node = static_cast<CCtx_TreeObject*>(child);
    const auto position = std::find(m_Children.begin(), m_Children.end(), child);
    const int index = static_cast<int>(std::distance(m_Children.begin(), position));
    // Before the window's first build is complete the nodes are put together on their own.
    const bool built = m_pHost->m_TreeModel.IsValid();
    if (built)
        m_pHost->m_TreeModel.insertNodeInto(node->m_TreeNode, m_TreeNode, index);
    else
        m_TreeNode.add(node->m_TreeNode);
    if (!m_pHost->m_pMpx)
        return;
    const PI::CObject* object = m_pHost->m_pMpx->LookUp(child->m_ObjID, true);
    if (!object) {
        TLX_TRACE(TRACE_DETAILS, "Object ID=0x%x not found", child->m_ObjID);
        return;
    }
    // A new node shows at once, but a plugin's objects below their adapter stay folded.
    if (built && m_pHost->m_Tree.IsValid() &&
        ((child->m_ObjID >> 48) != 0x0128 || PI::CPluginHelper::IsAdapterType(object->GetType())))
        m_pHost->m_Tree.makeVisible(node->m_TreeNode.getPath());
    if (m_pHost->m_SelectOnStartId != 0 || m_pHost->m_ManagedServer.empty())
        return;
    const PI::CProperty* host = object->FindProperty(PI::PROP_HOSTNAME);
    std::string name;
    if (!host || host->GetValue(name) != PI::ERR_SUCCESS || name != m_pHost->m_ManagedServer)
        return;
    m_pHost->m_SelectOnStartId = child->m_ObjID;
    // Once the window stands the node is selected here; at the first build the system context
    // selects it when the window is complete.
    if (built && m_pHost->m_Tree.IsValid())
        m_pHost->SelectNode(*node);
}

void CCtx_TreeObject::ShowIcon(const TREE_ICON& shown) {
    if (shown.index >= ICON_COUNT && (shown.number == 0 || !m_pHost->m_pMpx))
        return;
    m_TreeIcon = shown;
    const SJT::PImageIcon& icon = shown.number != 0 ? m_pHost->m_pMpx->GetIcon(shown.number)
                                                    : m_pHost->m_Icons[shown.index].Get();
    m_TreeNode.SetClosedIcon(icon);
    m_TreeNode.SetLeafIcon(icon);
    m_TreeNode.SetOpenIcon(icon);
}

bool CCtx_Default::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    if (!Valid(next)) {
        if (m_TreeNode.IsValid()) {
            m_TreeNode.SetContextData(nullptr);
            m_TreeNode.removeAllChildren();
            if (m_pHost->m_TreeModel.IsValid())
                m_pHost->m_TreeModel.removeNodeFromParent(m_TreeNode);
        }
        DeleteAllChildren();
        return true;
    }
    if (!Valid(current)) {
        m_TreeNode.Create(Label(*next), true);
        m_TreeNode.SetContextData(this);
        ShowIcon(GetTreeIcon(mpx, *next));
        if (m_pParent)
            static_cast<CCtx_TreeObject*>(m_pParent)->InsertNode(this);
    }
    const bool changed = Valid(current) && current->GetChangeCount() != next->GetChangeCount();
    if (changed) {
        m_TreeNode.setUserObject(Label(*next));
        const TREE_ICON icon = GetTreeIcon(mpx, *next);
        if (!(icon == m_TreeIcon))
            ShowIcon(icon);
    }
    if (CCtx_TreeObject::TopologyRefreshed(mpx, current, next))
        return true;
    // The client's tree repaints a node whose label or icon changed only when told; a node that
    // did not change is left alone (a refresh of 1,000 objects would send 1,000 statements).
    if (changed && m_pHost->m_TreeModel.IsValid())
        m_pHost->m_TreeModel.nodeChanged(m_TreeNode);
    return false;
}

bool CCtx_Multiplexer::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    if (CCtx_Default::TopologyRefreshed(mpx, current, next))
        return true;
    if (!Valid(current) || current->GetChangeCount() != next->GetChangeCount()) {
        bool access = false;
        GetProperty(*next, PI::PROP_WRITE_ACCESS).GetValue(access);
        CMainWindow& window = m_pHost->m_Window;
        if (access != window.m_bWriteAccess) {
            if (window.m_AccessBox.IsValid())
                window.m_AccessBox.setSelectedIndex(access ? 1 : 0);
            window.m_bWriteAccess = access;
        }
    }
    RefreshEvents(mpx, *next);
    return false;
}

void CCtx_Multiplexer::RefreshEvents(CMpx& mpx, PI::CObject& multiplexer) {
    CMainWindow& window = m_pHost->m_Window;
    const bool stored = window.m_bReadStoredEvents;
    const PI::COperation* found =
        GetOperation(multiplexer, stored ? PI::OP_GET_STORED_EVENTS : PI::OP_GET_EVENTS);
    if (!found) {
        TLX_TRACE(TRACE_DETAILS,
                  "Operation OP_GET_STORED_EVENTS : OP_GET_EVENTS for 0x%X not found",
                  multiplexer.GetID());
        return;
    }
    // The topology's operation stays as the core described it; the events come in a copy.
    PI::COperation fetch = *found;
    if (mpx.ExecuteOperation(ID_MULTIPLEXER, fetch) == PI::ERR_SUCCESS)
        window.AddEvents(fetch.GetEvents(), stored);
    if (stored) {
        window.m_bReadStoredEvents = false;
        RefreshEvents(mpx, multiplexer);
    }
}

CCtx_TreeObject* CreateTreeContext(CTreeHost* host, std::uint64_t id, const TREE_TYPE_INFO& type) {
    if (type.type == TYPE_MULTIPLEXER)
        return new CCtx_Multiplexer(host, id, type);
    return new CCtx_Default(host, id, type);
}

} // namespace RUI
