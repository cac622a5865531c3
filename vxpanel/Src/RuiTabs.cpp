// The tab framework: tabs, groups, frames, separators, the component factory and the grid.
#include "RuiTabs.h"

#include "RuiEditors.h"
#include "RuiHelp.h"
#include "RuiJavaTexts.h"
#include "RuiLayoutTabs.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabActivities.h"

#include "PiObjects.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <algorithm>
#include <iterator>

namespace RUI {

namespace {

using SJT::PBorderFactory;
using SJT::PGridBagConstraints;
using TLX::Threading::CThrowState;

// Grid-bag constants of the client.
constexpr int CENTER = 10, NORTHWEST = 18, EAST = 13, SOUTH = 15, FIRST_LINE_START = 23,
              FIRST_LINE_END = 24;
constexpr int FILL_NONE = 0, FILL_BOTH = 1, FILL_HORIZONTAL = 2, FILL_VERTICAL = 3;
constexpr int ETCHED_LOWERED = 1;
constexpr std::int32_t TEXT_EDIT = 35519;

SJT::PTitledBorder TitledBorder(const std::string& title) {
    return PBorderFactory::createTitledBorder(PBorderFactory::createEtchedBorder(ETCHED_LOWERED),
                                              title);
}

SJT::PGridBagLayout GridBag() {
    SJT::PGridBagLayout layout;
    layout.Create();
    return layout;
}

PGridBagConstraints Constraints(const PGridBagConstraints::SET_PARAM& cell, int top, int left,
                                int bottom, int right) {
    PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set(cell);
    SJT::PInsets insets;
    insets.Create(top, left, bottom, right);
    constraints->insets = insets;
    return constraints;
}

// The record after the first one (from) whose element id is closing, or stop.
TAB_ELEMENT* SectionEnd(TAB_ELEMENT* from, TAB_ELEMENT* stop, std::uint32_t closing) {
    for (TAB_ELEMENT* record = from + 1; record < stop; ++record)
        if (record->propertyId == closing)
            return record;
    return stop;
}

bool AnyProperty(const TAB_ELEMENT* from, const TAB_ELEMENT* end) {
    for (const TAB_ELEMENT* record = from + 1; record < end; ++record)
        if (record->newProperty)
            return true;
    return false;
}

} // namespace

std::string CatalogueText(std::int32_t id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text, false);
    return text;
}

void CTabHost::OpenHelpPage(std::int32_t helpId, bool propertyHelp) {
    if (!m_OpenUrl)
        return;
    std::string folder;
    TLX::Language_Support::CLanguageSupport::GetHelpPath(0, folder);
    // The plug-in interface names no help pages yet: the ids of 2 and above open the index.
    m_OpenUrl("Velmaris_Corvane_Help",
              HelpPageAddress(folder, helpId < 2 ? helpId : 0, helpId < 2 && propertyHelp, ""));
}

bool IsEditorBuilt(EditorKind kind) {
    switch (kind) {
    case EditorKind::FRAME:
    case EditorKind::SEPARATOR:
    case EditorKind::AS_TEXT:
    case EditorKind::OBJECT_NAME:
    case EditorKind::INTEGER_CONST:
    case EditorKind::BEAM_CHART:
    case EditorKind::TABLE:
    case EditorKind::ACTIVITY:
    case EditorKind::CHOICE:
    case EditorKind::STRING:
    case EditorKind::RANGE:
    case EditorKind::MULTI_STRING:
    case EditorKind::WIZ_RAID_LEVEL:
    case EditorKind::WIZ_CACHE_SETTINGS:
    case EditorKind::WIZ_LD_SIZE:
    case EditorKind::WIZ_STRIPE_SIZE:
        return true;
    default:
        return false;
    }
}

// Components

CCtx_TabComponent::CCtx_TabComponent(const COMPONENT_PARAM& param)
    : CContextJT2MPX(param.host, param.objectId), m_pElement(param.element), m_pTab(param.tab) {}

CCtx_TabComponent::~CCtx_TabComponent() {
    if (m_pElement && m_pElement->component == this)
        m_pElement->component = nullptr;
}

void CCtx_TabComponent::OnActionPerformed_Help(SJT::PActionEvent&) {
    const PI::CProperty* property = m_pElement ? m_pElement->property : nullptr;
    Host().OpenHelpPage(property ? property->GetHelpPathID() : 0, true);
}

void CCtx_TabComponent::OnMouseEntered_NameMenu(SJT::PMouseEvent& event) {
    const SJT::PCursor& hand = Host().m_Cursors[CTabHost::HAND_CURSOR];
    if (hand.IsValid())
        static_cast<const SJT::PComponent&>(static_cast<const SJT::LObject&>(event.getSource()))
            .setCursor(hand);
}

void CCtx_TabComponent::OnMouseExited_NameMenu(SJT::PMouseEvent& event) {
    const SJT::PCursor& normal = Host().m_Cursors[CTabHost::DEFAULT_CURSOR];
    if (normal.IsValid())
        static_cast<const SJT::PComponent&>(static_cast<const SJT::LObject&>(event.getSource()))
            .setCursor(normal);
}

bool CCtx_TabComponent::CollectChange(std::vector<TAB_ELEMENT*>&) {
    return true;
}

void CCtx_TabComponent::DescribeChange(std::string&, std::string&) {}

CCtx_TabFrame& CCtx_TabComponent::ParentFrame() const {
    return *static_cast<CCtx_TabFrame*>(m_pParent);
}

void CCtx_TabComponent::PlaceCell(const SJT::PComponent& component, std::int32_t row,
                                  std::int32_t column, std::int32_t width) const {
    ParentFrame().AddCell(component, row, column, width);
}

void CCtx_TabComponent::RemoveCell(const SJT::PComponent& component) const {
    if (component.IsValid())
        ParentFrame().GetContainer().remove(component);
}

CCtx_TabComponent* CreateTabComponent(CCtx_TabFrame& parent, TAB_CURSOR& cursor,
                                      std::list<CContextJT2MPX*>::iterator position) {
    CThrowState ts;
    TAB_ELEMENT& record = *cursor.element;
    const unsigned type = record.element ? (record.element->flags >> 24) & 0xFF : 0;
    if (type != 0)
        TLX_RAISE(ts, ERR_GENERAL, "KREISCH: Unbekannte Type-Klasse %d (ObjID=%d, PropID=%d)! ",
                  type, record.objectId, record.propertyId);
    const EditorKind kind = record.editorEntry ? record.editorEntry->creates : EditorKind::NONE;
    const COMPONENT_PARAM param{static_cast<CTabHost*>(parent.m_pHost), parent.m_pTab, &record,
                                record.objectId};
    CCtx_TabComponent* component = nullptr;
    switch (kind) {
    case EditorKind::FRAME:
        component = new CCtx_TabFrame(param);
        break;
    case EditorKind::SEPARATOR:
        component = new CCtx_TabSeparator(param);
        break;
    default:
        component = IsEditorBuilt(kind) ? CreateEditor(kind, param) : nullptr;
        break;
    }
    if (!component)
        TLX_RAISE(ts, ERR_GENERAL,
                  "KREISCH: Keine Create-Funktion definiert (ObjID=%d, PropID=%d)!",
                  record.objectId, record.propertyId);
    record.component = component;
    component->m_pParent = &parent;
    parent.m_Children.insert(position, component);
    return component;
}

// Frames

void CCtx_TabFrame::ReadInput() {
    CThrowState ts;
    TLX_RAISE(ts, ERR_GENERAL, "Das darf nicht sein!!!");
}

const SJT::PJPanel& CCtx_TabFrame::GetContainer() {
    return m_Panel;
}

const SJT::PJComponent& CCtx_TabFrame::GetComponent() {
    return m_Panel;
}

const PGridBagConstraints& CCtx_TabFrame::GetCellConstraints(std::int32_t row, std::int32_t column,
                                                             std::int32_t width) {
    if (!m_Constraints.IsValid())
        m_Constraints.Create();
    const bool odd = column % 2 != 0;
    m_Constraints.Set({column, row, width, 1, column == 5 ? FIRST_LINE_END : FIRST_LINE_START,
                       column == 5 ? FILL_NONE : FILL_HORIZONTAL, odd ? 1.0 : 3.0, 0.0});
    const int left = column > 0 ? (odd ? 20 : 0) : 5;
    SJT::PInsets insets;
    insets.Create(0, left, 4, 5);
    m_Constraints->insets = insets;
    return m_Constraints;
}

void CCtx_TabFrame::AddCell(const SJT::PComponent& component, std::int32_t row, std::int32_t column,
                            std::int32_t width) {
    const PGridBagConstraints& constraints = GetCellConstraints(row, column, width);
    GetContainer().add(component, constraints);
}

void CCtx_TabFrame::WalkSection(CMpx& mpx, TAB_CURSOR& cursor, TAB_ELEMENT* stop,
                                const char* deleteTrace) {
    CThrowState ts;
    Cursor at = m_Children.begin();
    for (;;) {
        ++cursor.element;
        if (cursor.element >= stop) {
            cursor.element = stop;
            return;
        }
        TAB_ELEMENT& record = *cursor.element;
        cursor.SwitchTo(record.objectId);
        if (record.component) {
            auto* component = static_cast<CCtx_TabComponent*>(record.component);
            if (component->m_pElement->propertyId != record.propertyId)
                TLX_RAISE(ts, ERR_LAYOUT, "");
            Cursor position = std::find(m_Children.begin(), m_Children.end(), record.component);
            if (component->TopologyRefreshed(mpx, cursor)) {
                TLX_TRACE(TRACE_DETAILS, deleteTrace, component);
                at = DeleteChild(position);
            } else {
                at = position == m_Children.end() ? position : std::next(position);
            }
            continue;
        }
        if (record.propertyId == FRAME_START || record.propertyId == SEPARATOR_START) {
            TAB_ELEMENT* end = SectionEnd(
                &record, stop, record.propertyId == FRAME_START ? FRAME_END : SEPARATOR_END);
            if (AnyProperty(&record, end))
                CreateTabComponent(*this, cursor, at)->TopologyRefreshed(mpx, cursor);
            else
                cursor.element = end;
            if (cursor.element >= stop) {
                cursor.element = stop;
                return;
            }
            continue;
        }
        if (record.newProperty) {
            CCtx_TabComponent* component = CreateTabComponent(*this, cursor, at);
            if (component->TopologyRefreshed(mpx, cursor))
                at = DeleteChild(std::find(m_Children.begin(), m_Children.end(), component));
        }
    }
}

bool CCtx_TabFrame::TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) {
    TAB_ELEMENT* end = SectionEnd(cursor.element, cursor.end, FRAME_END);
    if (AnyProperty(cursor.element, end)) {
        if (!m_Panel.IsValid()) {
            m_Panel.Create(GridBag());
            m_Panel.setBorder(TitledBorder(CatalogueText(
                static_cast<std::int32_t>(m_pElement->element ? m_pElement->element->header : 0))));
            PlaceCell(m_Panel, m_pElement->row, m_pElement->column, m_pElement->width);
        }
        WalkSection(mpx, cursor, end, "Unlink and delete tab component obj=0x%x");
        m_Constraints.Release();
        return false;
    }
    if (!m_Panel.IsValid()) {
        m_Constraints.Release();
        return false;
    }
    cursor.element = end;
    RemoveCell(m_Panel);
    return true;
}

// Groups

const SJT::PJComponent& CCtx_TabGroup::GetComponent() {
    return m_OuterPanel.IsValid() ? m_OuterPanel : m_Panel;
}

bool CCtx_TabGroup::TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) {
    if (!m_Panel.IsValid()) {
        m_Panel.Create(GridBag());
        const std::uint32_t header = m_pElement->group ? m_pElement->group->header : 0;
        std::string title;
        if (header != 0)
            title = CatalogueText(static_cast<std::int32_t>(header));
        else if (cursor.cachedNew)
            GetObjectDisplayName(*cursor.cachedNew, title);
        switch (m_pTab->m_TabKind) {
        case TAB_SETTINGS: {
            m_OuterPanel.Create(GridBag());
            m_OuterPanel.setBorder(TitledBorder(title));
            m_pTab->AddComponent(m_OuterPanel, this);
            m_OuterPanel.add(
                m_Panel, Constraints({0, 0, 1, 1, FIRST_LINE_START, FILL_BOTH, 0, 0}, 0, 0, 0, 0));
            m_Line.Create();
            m_OuterPanel.add(m_Line,
                             Constraints({0, 1, 1, 1, CENTER, FILL_BOTH, 1.0, 0}, 0, 5, 0, 5));
            m_EditButton.Create(CatalogueText(TEXT_EDIT));
            m_EditButton.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
                .Bind<&CCtx_TabGroup::OnActionPerformed_Edit>(this);
            m_OuterPanel.add(m_EditButton,
                             Constraints({0, 2, 1, 1, CENTER, FILL_NONE, 0, 0}, 5, 0, 5, 0));
            if (!Host().m_bAdmin)
                m_EditButton.setEnabled(false);
            break;
        }
        case TAB_WIZARD:
            m_pTab->AddComponent(m_Panel, this);
            break;
        case TAB_CONTROL:
        case TAB_ACTIVITIES:
        case TAB_ARRAY_LAYOUT:
        case TAB_DISK_LAYOUT:
        case TAB_SCHEDULER_LAYOUT:
        case TAB_DIALOG:
            m_pTab->AddComponent(m_Panel, this);
            m_Panel.setBorder(TitledBorder(title));
            break;
        default:
            break;
        }
    }
    WalkSection(mpx, cursor, cursor.end, "Unlink and delete tab component obj=0x%x");
    m_Constraints.Release();
    return false;
}

void CCtx_TabGroup::OnActionPerformed_Edit(SJT::PActionEvent&) {
    // The dialog may outlive this group (a refresh can rebuild the tab meanwhile): nothing of
    // this is used once it returns.
    m_pTab->OpenSettingsDialog(*m_pElement);
}

// Separators

const SJT::PJPanel& CCtx_TabSeparator::GetContainer() {
    return ParentFrame().GetContainer();
}

const SJT::PJComponent& CCtx_TabSeparator::GetComponent() {
    return ParentFrame().GetComponent();
}

const PGridBagConstraints&
CCtx_TabSeparator::GetCellConstraints(std::int32_t row, std::int32_t column, std::int32_t width) {
    return ParentFrame().GetCellConstraints(row, column, width);
}

bool CCtx_TabSeparator::TopologyRefreshed(CMpx& mpx, TAB_CURSOR& cursor) {
    if (!m_Panel.IsValid()) {
        const std::uint32_t header = m_pElement->element ? m_pElement->element->header : 0;
        if (header != 0) {
            SJT::LTitledSeparator titled;
            titled.Create(CatalogueText(static_cast<std::int32_t>(header)));
            PlaceCell(titled, m_pElement->row, m_pElement->column, m_pElement->width);
            m_Panel = titled;
        } else {
            SJT::PBorderLayout layout;
            layout.Create();
            m_Panel.Create(layout);
            PlaceCell(m_Panel, m_pElement->row, m_pElement->column, m_pElement->width);
            SJT::PJSeparator line;
            line.Create();
            m_Panel.add(line);
        }
        m_Panel.setBorder(PBorderFactory::createEmptyBorder(3, 0, 0, 0));
        m_bVisible = true;
    }
    TAB_ELEMENT* end = SectionEnd(cursor.element, cursor.end, SEPARATOR_END);
    WalkSection(mpx, cursor, end, "Unlink and delete tab seperator obj=0x%x");
    if (m_Children.empty()) {
        RemoveCell(m_Panel);
        return true;
    }
    const bool first =
        !ParentFrame().m_Children.empty() && ParentFrame().m_Children.front() == this;
    if (first && m_bVisible) {
        m_Panel.setVisible(false);
        m_bVisible = false;
    } else if (!first && !m_bVisible) {
        m_Panel.setVisible(true);
        m_bVisible = true;
    }
    return false;
}

// Tabs

CCtx_TabRoot::CCtx_TabRoot(const TAB_PARAM& param)
    : CContextJT2MPX(param.host, param.objectId), m_TabKind(param.kind),
      m_pTreeContext(param.treeContext), m_pGroups(param.groups), m_GroupCount(param.groupCount) {}

CCtx_TabRoot::~CCtx_TabRoot() {
    if (m_pHost && m_pHost->m_pCurrentTab == this)
        m_pHost->m_pCurrentTab = nullptr;
    DeleteAllChildren();
}

void CCtx_TabRoot::BuildElements() {
    RUI::BuildElements(m_pGroups, m_GroupCount, m_ObjID, m_Elements);
}

void CCtx_TabRoot::Clear() {
    const SJT::PJPanel& content = GetContentContainer();
    if (content.IsValid())
        content.removeAll();
    DeleteAllChildren();
}

void CCtx_TabRoot::Select() {
    const SJT::PJPanel& outer = GetOuterContainer();
    if (outer.IsValid() && Host().m_TabPane.IsValid())
        Host().m_TabPane.setSelectedComponent(outer);
}

bool CCtx_TabRoot::IsPropertyShown(CMpx&, const PI::CProperty& property) {
    return IsPropertyShownOnTab(property, TAB_CONTROL);
}

const SJT::PFont& CCtx_TabRoot::GetBoldFont() {
    if (!m_BoldFont.IsValid())
        m_BoldFont.Create("Dialog", 1, 12);
    return m_BoldFont;
}

bool CCtx_TabRoot::TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) {
    CThrowState ts;
    if (!next || next->GetID() == 0)
        return false;
    TAB_CURSOR cursor;
    cursor.mpx = &mpx;
    cursor.tabObjectId = m_ObjID;
    cursor.tabCurrent = current;
    cursor.tabNew = next;

    // An appended record may move the records: the components that point into them go first.
    MatchProperties(*next, m_TabKind, m_Elements, [this] {
        if (m_Children.empty())
            return;
        DeleteAllChildren();
        const SJT::PJPanel& content = GetContentContainer();
        if (content.IsValid())
            content.removeAll();
    });

    Cursor at = m_Children.begin();
    TAB_ELEMENT* const last = m_Elements.data() + m_Elements.size();
    for (TAB_ELEMENT* group = m_Elements.data(); group < last;) {
        if (group->element)
            TLX_RAISE(ts, ERR_LAYOUT, "");
        TAB_ELEMENT* end = group + 1;
        while (end < last && end->element)
            ++end;
        bool shown = false;
        for (TAB_ELEMENT* record = group + 1; record < end; ++record) {
            if (!record->editorEntry)
                RUI::FindEditorEntry(*record, next->GetType(), m_TabKind);
            const bool visible =
                IsEditorBuilt(record->editorEntry->creates) &&
                IsRecordShown(*record,
                              record->newProperty && IsPropertyShown(mpx, *record->newProperty));
            if (visible)
                shown = true;
            else
                record->newProperty = nullptr;
        }
        if (shown) {
            if (!GetContentContainer().IsValid())
                CreateContentPane();
            if (m_pHost->m_pCurrentTab != this)
                break;
            cursor.SwitchTo(group->objectId);
            if (!group->component) {
                const COMPONENT_PARAM param{&Host(), this, group, m_ObjID};
                auto* context = new CCtx_TabGroup(param);
                group->component = context;
                context->m_pParent = this;
                m_Children.insert(at, context);
            } else {
                at = std::next(std::find(m_Children.begin(), m_Children.end(), group->component));
            }
            cursor.element = group;
            cursor.end = end;
            if (cursor.cachedCurrent && cursor.cachedNew &&
                cursor.cachedCurrent->GetType() == cursor.cachedNew->GetType())
                static_cast<CCtx_TabGroup*>(group->component)->TopologyRefreshed(mpx, cursor);
        } else if (m_pHost->m_pCurrentTab == this && group->component && at != m_Children.end() &&
                   *at == group->component) {
            auto* context = static_cast<CCtx_TabGroup*>(group->component);
            TLX_TRACE(TRACE_DETAILS, "Unlink and delete group obj=0x%x", context);
            RemoveComponent(context->GetComponent(), context);
            at = DeleteChild(at);
        }
        group = end;
    }

    if (m_BoxPanel.IsValid() && current && current->GetID() != 0 && next->GetID() != 0 &&
        current->GetChangeCount() != next->GetChangeCount())
        m_BoxPanel.revalidate();
    for (TAB_ELEMENT& record : m_Elements) {
        record.property = record.newProperty;
        record.newProperty = nullptr;
    }
    return false;
}

CCtx_TabControl::CCtx_TabControl(const TAB_PARAM& param)
    : CCtx_TabRoot(param), m_TabIndex(param.tabIndex), m_Title(param.title) {}

CCtx_TabControl::~CCtx_TabControl() {
    DeleteAllChildren();
    Release();
}

void CCtx_TabControl::Initialize(const TAB_PARAM&) {
    BuildElements();
}

void CCtx_TabControl::Release() {
    if (!m_OuterPanel.IsValid())
        return;
    if (m_BoxPanel.IsValid())
        m_BoxPanel.Release();
    if (Host().m_TabPane.IsValid())
        Host().m_TabPane.remove(m_OuterPanel);
    m_OuterPanel.Release();
}

void CCtx_TabControl::AddComponent(const SJT::PJComponent& component, CContextJT2MPX* group) {
    CThrowState ts;
    const auto position = std::find(m_Children.begin(), m_Children.end(), group);
    if (position == m_Children.end())
        TLX_RAISE(ts, ERR_GENERAL, "");
    const int k = static_cast<int>(std::distance(m_Children.begin(), position));
    if (k > 0)
        m_BoxPanel.add(SJT::PBox::createVerticalStrut(20), 2 * k - 1);
    m_BoxPanel.add(component, 2 * k);
}

void CCtx_TabControl::RemoveComponent(const SJT::PJComponent& component, CContextJT2MPX* group) {
    const auto position = std::find(m_Children.begin(), m_Children.end(), group);
    const int k = static_cast<int>(std::distance(m_Children.begin(), position));
    m_BoxPanel.remove(component);
    if (position != m_Children.begin() && position != m_Children.end())
        m_BoxPanel.remove(2 * k - 1);
}

void CCtx_TabControl::CreateContentPane() {
    CTabHost& host = Host();
    if (!m_OuterPanel.IsValid()) {
        m_OuterPanel.Create(GridBag());
        m_OuterPanel.SetContextData(this);
        // The tabs keep their layout order whatever order their headers appear in.
        const CCtx_TabControl* later = nullptr;
        if (m_pParent) {
            auto self = std::find(m_pParent->m_Children.begin(), m_pParent->m_Children.end(), this);
            for (auto sibling = self == m_pParent->m_Children.end() ? self : std::next(self);
                 sibling != m_pParent->m_Children.end(); ++sibling) {
                auto* tab = dynamic_cast<CCtx_TabControl*>(*sibling);
                if (tab && tab->m_OuterPanel.IsValid()) {
                    later = tab;
                    break;
                }
            }
        }
        const SJT::PString title = Text(CatalogueText(static_cast<std::int32_t>(m_Title)));
        if (!later) {
            host.m_TabPane.add(m_OuterPanel, title);
        } else {
            int index = 0;
            for (auto* sibling : m_pParent->m_Children) {
                if (sibling == later)
                    break;
                auto* tab = dynamic_cast<CCtx_TabControl*>(sibling);
                if (tab && tab != this && tab->m_OuterPanel.IsValid())
                    ++index;
            }
            host.m_TabPane.add(m_OuterPanel, title, index);
        }
    }
    host.m_TabPane.setBorder(PBorderFactory::createEmptyBorder(0, -2, -3, -4));
    if (m_BoxPanel.IsValid())
        return;
    m_Constraints.Create();
    SJT::PJPanel filler;
    filler.Create(GridBag());
    SJT::PJPanel east, south;
    east.Create();
    south.Create();
    filler.add(east, Constraints({1, 0, 1, 1, EAST, FILL_HORIZONTAL, 1.0, 0}, 0, 0, 0, 0));
    filler.add(south, Constraints({0, 1, 2, 1, SOUTH, FILL_VERTICAL, 0, 1.0}, 0, 0, 0, 0));
    m_BoxPanel.Create();
    SJT::PBoxLayout box;
    box.Create(m_BoxPanel, 1);
    m_BoxPanel.setLayout(box);
    m_Constraints.Set({0, 0, 1, 1, FIRST_LINE_START, FILL_HORIZONTAL, 0, 0});
    SJT::PInsets insets;
    insets.Create(5, 5, 0, 0);
    m_Constraints->insets = insets;
    filler.add(m_BoxPanel, m_Constraints);
    SJT::PJScrollPane scroll;
    scroll.Create(filler);
    scroll.setBorder(PBorderFactory::createEmptyBorder());
    scroll.setWheelUnitIncrement(19);
    m_OuterPanel.add(scroll, Constraints({0, 0, 1, 1, NORTHWEST, FILL_BOTH, 1.0, 1.0}, 0, 0, 0, 0));
}

bool CCtx_TabSettings::IsPropertyShown(CMpx&, const PI::CProperty& property) {
    return IsPropertyShownOnTab(property, TAB_SETTINGS);
}

void CreatePropertyTabs(CTabHost& host, CMpx& mpx, CContextJT2MPX* treeContext,
                        const TAB_LAYOUT& layout, PI::CObject* object, std::int32_t selectIndex) {
    for (std::uint32_t i = 0; i < layout.tabCount; ++i) {
        const TAB_DESC& desc = layout.tabs[i];
        TAB_PARAM param;
        param.host = &host;
        param.treeContext = treeContext;
        param.groups = desc.groups;
        param.groupCount = desc.groupCount;
        param.kind = desc.kind;
        param.objectId = object ? object->GetID() : 0;
        param.tabIndex = static_cast<std::int32_t>(i);
        param.title = desc.title;
        CCtx_TabControl* tab = nullptr;
        if (desc.kind == TAB_CONTROL)
            tab = new CCtx_TabControl(param);
        else if (desc.kind == TAB_SETTINGS)
            tab = new CCtx_TabSettings(param);
        else if (desc.kind == TAB_ACTIVITIES)
            tab = new CCtx_TabActivities(param);
        else if (desc.kind == TAB_ARRAY_LAYOUT)
            tab = new CCtx_TabArrayLayout(param);
        else if (desc.kind == TAB_DISK_LAYOUT)
            tab = new CCtx_TabDiskLayout(param);
        else if (desc.kind == TAB_SCHEDULER_LAYOUT)
            tab = new CCtx_TabSchedulerLayout(param);
        if (!tab)
            continue;
        host.m_pTabContainer->AppendChild(tab);
        tab->Initialize(param);
        tab->TopologyRefreshed(mpx, object, object);
        if (static_cast<std::int32_t>(i) == selectIndex)
            tab->Select();
    }
}

void RebuildTabs(CTabHost& host, CMpx& mpx, CContextJT2MPX& root, CContextJT2MPX* treeContext,
                 const TAB_LAYOUT& layout, PI::CObject* object, std::int32_t selectIndex) {
    if (host.m_pTabContainer) {
        TLX_TRACE(TRACE_DETAILS, "Unlink and delete tree tab container obj=0x%x",
                  host.m_pTabContainer);
        if (host.m_TabPane.IsValid())
            host.m_TabPane.removeAll();
        root.m_Children.remove(host.m_pTabContainer);
        delete host.m_pTabContainer;
        host.m_pTabContainer = nullptr;
    }
    if (!object || object->GetID() == 0)
        return;
    host.m_pTabContainer = new CContextJT2MPX(&host, object->GetID());
    root.AppendChild(host.m_pTabContainer);
    CreatePropertyTabs(host, mpx, treeContext, layout, object, selectIndex);
}

void SelectTab(CTabHost& host, CMpx& mpx, std::int32_t index, PI::CObject* object) {
    if (index < 0 || !host.m_pTabContainer)
        return;
    // The pane's index counts the tabs with a header; a tab without one (no shown property) is
    // not in the pane, so the index is matched to the tab itself, not to its layout position.
    std::int32_t position = 0;
    CCtx_TabControl* selected = nullptr;
    for (CContextJT2MPX* child : host.m_pTabContainer->m_Children) {
        auto* tab = dynamic_cast<CCtx_TabControl*>(child);
        if (!tab || !tab->IsCreated())
            continue;
        if (position++ == index) {
            selected = tab;
            break;
        }
    }
    if (host.m_pCurrentTab) {
        if (host.m_pCurrentTab == selected)
            return;
        static_cast<CCtx_TabRoot*>(host.m_pCurrentTab)->Clear();
    }
    host.m_pCurrentTab = selected;
    if (!selected)
        return;
    if (host.m_BrowseCount > 0 && host.m_BrowseCount <= host.m_BrowseHistory.size())
        host.m_BrowseHistory[host.m_BrowseCount - 1].tab = selected->m_TabIndex;
    else
        TLX_TRACE(TRACE_DETAILS, "Object stack pos = %d", static_cast<int>(host.m_BrowseCount));
    if (object && object->GetID() != 0)
        selected->TopologyRefreshed(mpx, object, object);
}

} // namespace RUI
