// The system context: the tree's root and the tree itself.
#include "RuiSystem.h"

#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiIds.h"
#include "PiObjects.h"

#include "TlxExceptions.h"

#include <vector>

namespace RUI {

CCtx_System::CCtx_System(CTreeHost* host, std::uint64_t id)
    : CCtx_TreeObject(host, id, GetTreeTypeInfo(TYPE_SYSTEM)) {}

bool CCtx_System::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    TLX::Threading::CThrowState ts;
    if (!next || next->GetID() == 0)
        return false;
    // A system without a status counts as not initialising.
    const PI::CProperty* status = GetPropertyN(*next, PI::PROP_STATUS, 0);
    int state = 0;
    std::vector<int> choices;
    if (status)
        status->GetValue(state, choices);
    m_pHost->ShowBusy(state == PI::VAL_INITIALIZING);
    std::string name;
    GetObjectDisplayName(*next, name);
    SJT::PString label;
    label.Create(name);
    const bool first = !current || current->GetID() == 0;
    if (first) {
        m_TreeNode.Create(label, true);
        m_TreeNode.SetContextData(this);
        ShowIcon(GetTreeIcon(mpx, *next));
    } else if (current->GetChangeCount() != next->GetChangeCount()) {
        m_TreeNode.setUserObject(label);
        m_pHost->m_TreeModel.nodeChanged(m_TreeNode);
    }
    if (!first) {
        if (CCtx_TreeObject::TopologyRefreshed(mpx, current, next))
            TLX_RAISE(ts, ERR_TREE, "ObjectID=0x%08X", m_ObjID);
        m_pHost->m_Window.FitEventColumn(m_pHost->m_ContentPanel);
        return false;
    }
    // The first refresh builds the window: the tree with its model, the panes and the event
    // table, then the nodes below the root, then the selection.
    SJT::PDefaultTreeModel& model = m_pHost->m_TreeModel;
    SJT::PJTree& tree = m_pHost->m_Tree;
    model.Create(m_TreeNode, true);
    tree.Create(model);
    tree.getSelectionModel().setSelectionMode(1);
    SJT::LTreeCellRenderer renderer;
    renderer.Create();
    tree.setCellRenderer(renderer);
    m_TreeScrollPane.Create(tree);
    m_TreeScrollPane.setBorder(SJT::CNull());
    m_pHost->m_TreePanel.add(m_TreeScrollPane);
    m_pHost->m_Window.Build(m_pHost->m_TreePanel, m_pHost->m_ContentPanel, m_pHost->m_Icons,
                            m_pHost->m_Locale);
    if (CCtx_TreeObject::TopologyRefreshed(mpx, nullptr, next))
        TLX_RAISE(ts, ERR_TREE, "ObjectID=0x%08X", m_ObjID);
    CContextJT2MPX* start = m_pHost->m_SelectOnStartId != 0
                                ? CContextJT2MPX::FindByObjectId(this, m_pHost->m_SelectOnStartId)
                                : nullptr;
    // The handlers first: the start selection builds the tabs of its node.
    m_pHost->MainWindowBuilt();
    m_pHost->SelectNode(start ? *static_cast<CCtx_TreeObject*>(start) : *this);
    return false;
}

} // namespace RUI
