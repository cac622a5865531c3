// The editors of the tabs.
#include "RuiEditors.h"

#include "RuiValueText.h"

#include "PiObjects.h"

namespace RUI {

namespace {

using SJT::PBorderFactory;

constexpr std::int32_t TEXT_HELP = 35597;

} // namespace

CCtx_TabComponent* CreateEditor(EditorKind kind, const COMPONENT_PARAM& param) {
    switch (kind) {
    case EditorKind::AS_TEXT:
        return new CCtx_TypeAsText(param);
    default:
        return nullptr;
    }
}

SJT::PJMenuBar CreateNameMenu(CTabHost& host, const std::string& name) {
    SJT::PJMenuBar bar;
    bar.Create();
    bar.setBorder(PBorderFactory::createEmptyBorder(0, 0, 0, 0));
    SJT::PJMenu menu;
    menu.Create(name);
    SJT::PInsets margin;
    margin.Create(0, 0, 0, 0);
    menu.setMargin(margin);
    menu.setBorder(PBorderFactory::createEmptyBorder(0, 0, 0, 0));
    SJT::PJMenuItem item;
    item.Create(CatalogueText(TEXT_HELP), host.m_Icons[ICON_HELP].Get());
    menu.add(item);
    bar.add(menu);
    return bar;
}

CCtx_TypeAsText::~CCtx_TypeAsText() {
    m_NameLabel.Release();
    m_MenuBar.Release();
    m_ValueLabel.Release();
}

bool CCtx_TypeAsText::TopologyRefreshed(CMpx&, TAB_CURSOR& cursor) {
    TAB_ELEMENT& record = *m_pElement;
    const PI::CProperty* fresh = record.newProperty;
    if (!fresh) {
        RemoveCell(m_NameLabel);
        RemoveCell(m_ValueLabel);
        RemoveCell(m_MenuBar);
        return true;
    }
    if (!m_NameLabel.IsValid()) {
        const std::string name = CatalogueText(fresh->GetNlsID());
        m_NameLabel.Create(name);
        if (fresh->GetNlsID() == TEXT_PROP_BLANK && fresh->GetHelpPathID() == 1) {
            PlaceCell(m_NameLabel, record.row, record.column, 1);
        } else {
            m_MenuBar = CreateNameMenu(Host(), name);
            PlaceCell(m_MenuBar, record.row, record.column, 1);
        }
        m_ValueLabel.Create(PropertyValueText(*fresh));
        PlaceCell(m_ValueLabel, record.row, record.column + 1, 1);
        return false;
    }
    if (!cursor.changed && fresh->GetIsStatic())
        return false;
    const PI::CProperty* shown = record.property;
    if (shown && shown->GetNlsID() != fresh->GetNlsID())
        m_NameLabel.setText(CatalogueText(fresh->GetNlsID()));
    if (!shown || !ShowsSameValue(*shown, *fresh))
        m_ValueLabel.setText(PropertyValueText(*fresh));
    return false;
}

} // namespace RUI
