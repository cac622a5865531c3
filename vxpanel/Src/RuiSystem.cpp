// The system context: the tree's root and the tree itself.
#include "RuiSystem.h"

#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiObjects.h"

#include "TlxExceptions.h"

namespace RUI {

CCtx_System::CCtx_System(CTreeHost* host, std::uint64_t id)
    : CCtx_TreeObject(host, id, GetTreeTypeInfo(TYPE_SYSTEM)) {}

bool CCtx_System::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    TLX::Threading::CThrowState ts;
    if (!next || next->GetID() == 0)
        return false;
    std::string name;
    GetObjectDisplayName(*next, name);
    SJT::PString label;
    label.Create(name);
    const bool first = !current || current->GetID() == 0;
    if (first) {
        m_TreeNode.Create(label, true);
        m_TreeNode.SetContextData(this);
        ShowIcon(GetTreeIcon(mpx, *next));
        m_pHost->m_TreeModel.Create(m_TreeNode, true);
        m_pHost->m_Tree.Create(m_pHost->m_TreeModel);
        m_TreeScrollPane.Create(m_pHost->m_Tree);
        m_pHost->m_TreePanel.add(m_TreeScrollPane);
    } else if (current->GetChangeCount() != next->GetChangeCount()) {
        m_TreeNode.setUserObject(label);
    }
    if (CCtx_TreeObject::TopologyRefreshed(mpx, first ? nullptr : current, next))
        TLX_RAISE(ts, ERR_TREE, "ObjectID=0x%08X", m_ObjID);
    return false;
}

} // namespace RUI
