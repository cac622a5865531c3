// The context of the core's system object, the root of the GUI's tree. Its first refresh builds
// the tree (root node, model, tree and its scroll pane in the host's tree panel); every refresh
// renews the root's label and merges the system's children.
#pragma once

#include "RuiContexts.h"

namespace RUI {

class CCtx_System : public CCtx_TreeObject {
public:
    CCtx_System(CTreeHost* host, std::uint64_t id);
    // Always false; raises ERR_TREE when the system's children cannot be merged.
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;

    SJT::PJScrollPane m_TreeScrollPane;
};

} // namespace RUI
