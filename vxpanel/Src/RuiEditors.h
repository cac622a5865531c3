// The editors of the tabs: the text display that shows a property's name and value in two cells of
// the enclosing grid and keeps the value current, sending a label update only when the value
// really changed.
#pragma once

#include "RuiTabs.h"

namespace RUI {

// A new editor of that kind for the record of param, not yet linked; null for a kind that has no
// class here.
CCtx_TabComponent* CreateEditor(EditorKind kind, const COMPONENT_PARAM& param);

// The read-only text display of a property (every property of the property tabs).
class CCtx_TypeAsText : public CCtx_TabComponent {
public:
    using CCtx_TabComponent::CCtx_TabComponent;
    ~CCtx_TypeAsText() override;
    bool TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) override;

    SJT::PJLabel m_NameLabel;
    SJT::PJMenuBar m_MenuBar;
    SJT::PJLabel m_ValueLabel;
};

// The name cell of an editor: a menu bar whose menu is titled with the name and holds the Help
// item with the session's help icon.
SJT::PJMenuBar CreateNameMenu(CTabHost& host, const std::string& name);

} // namespace RUI
