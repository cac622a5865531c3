// The editors of the tabs.
#include "RuiEditors.h"

#include "RuiActions.h"
#include "RuiActivityList.h"
#include "RuiEditorRules.h"
#include "RuiJavaTexts.h"
#include "RuiMpx.h"
#include "RuiStringTable.h"
#include "RuiValueText.h"
#include "RuiWizard.h"

#include "PiObjects.h"

#include <algorithm>

namespace RUI {

namespace {

using SJT::PBorderFactory;

constexpr std::int32_t TEXT_HELP = 35597, TEXT_INVALID_INPUT = 35600, TEXT_UNAVAILABLE = 35604,
                       TEXT_GOTO_TIP = 35605, TEXT_DISK = 19018, UNITS_PERCENT_TEXT = 21010;
constexpr int FLOW_RIGHT = 2;

std::string UnitSuffix(const PI::CProperty& property) {
    if (property.GetUnits() == PI::NO_UNITS)
        return {};
    return " (" + CatalogueText(property.GetUnits()) + ")";
}

} // namespace

CCtx_TabComponent* CreateEditor(EditorKind kind, const COMPONENT_PARAM& param) {
    switch (kind) {
    case EditorKind::AS_TEXT:
        return new CCtx_TypeAsText(param);
    case EditorKind::OBJECT_NAME:
        return new CCtx_TypeObjectName(param);
    case EditorKind::INTEGER_CONST:
        return new CCtx_TypeIntegerConst(param);
    case EditorKind::BEAM_CHART:
        return new CCtx_TypeBeamChart(param);
    case EditorKind::TABLE:
        return new CCtx_TypeTable(param);
    case EditorKind::ACTIVITY:
        return new CCtx_TypeActivity(param);
    case EditorKind::CHOICE:
        return new CCtx_TypeChoice(param);
    case EditorKind::STRING:
        return new CCtx_TypeString(param);
    case EditorKind::RANGE:
        return new CCtx_TypeRange(param);
    case EditorKind::MULTI_STRING:
        return new CCtx_TypeMultiString(param);
    case EditorKind::WIZ_RAID_LEVEL:
    case EditorKind::WIZ_CACHE_SETTINGS:
    case EditorKind::WIZ_LD_SIZE:
    case EditorKind::WIZ_STRIPE_SIZE:
        return CreateWizardEditor(kind, param);
    default:
        return nullptr;
    }
}

SJT::PJMenuBar CreateNameMenu(CTabHost& host, const std::string& name, CCtx_TabComponent& owner,
                              SJT::PJMenuItem* helpItem) {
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
    item.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_TabComponent::OnActionPerformed_Help>(&owner);
    menu.add(item);
    const PI::CProperty* property = owner.m_pElement ? owner.m_pElement->newProperty : nullptr;
    if (property && property->GetHelpPathID() > 1) {
        item.getModel().SetContextData(
            reinterpret_cast<void*>(static_cast<std::intptr_t>(property->GetHelpPathID())));
        menu.SetMouseListener(SJT::PMouseEvent::MOUSE_ENTERED)
            .Bind<&CCtx_TabComponent::OnMouseEntered_NameMenu>(&owner);
        menu.SetMouseListener(SJT::PMouseEvent::MOUSE_EXITED)
            .Bind<&CCtx_TabComponent::OnMouseExited_NameMenu>(&owner);
    }
    if (helpItem)
        *helpItem = item;
    bar.add(menu);
    return bar;
}

CCtx_TypeAsText::~CCtx_TypeAsText() {
    m_HelpItem.Release();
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
            m_MenuBar = CreateNameMenu(Host(), name, *this, &m_HelpItem);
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

// Input editors

CCtx_InputEditor::~CCtx_InputEditor() {
    m_MenuBar.Release();
}

void CCtx_InputEditor::PlaceNameCell() {
    const PI::CProperty& property = *m_pElement->newProperty;
    std::int32_t name = property.GetNlsID();
    if (name == 0 && m_pElement->element)
        name = static_cast<std::int32_t>(m_pElement->element->header);
    m_MenuBar = CreateNameMenu(Host(), CatalogueText(name), *this);
    PlaceCell(m_MenuBar, m_pElement->row, m_pElement->column, 1);
}

bool CCtx_InputEditor::RemoveAll(std::initializer_list<const SJT::PComponent*> components) {
    RemoveCell(m_MenuBar);
    for (const SJT::PComponent* component : components)
        RemoveCell(*component);
    return true;
}

void CCtx_InputEditor::DescribeChange(std::string& current, std::string& desired) {
    const PI::CProperty* shown = m_pElement->property;
    if (!shown)
        return;
    PI::CProperty wanted = *shown;
    WriteDesired(wanted);
    RUI::DescribeChange(*shown, wanted, current, desired);
}

void CCtx_InputEditor::ApplyChange(PI::CProperty& target) {
    WriteDesired(target);
    TakeDesired();
}

// Choice

bool CCtx_TypeChoice::TopologyRefreshed(CMpx&, TAB_CURSOR&) {
    const PI::CProperty* property = m_pElement->newProperty;
    if (!property)
        return RemoveAll({&m_ComboBox});
    if (m_ComboBox.IsValid())
        return false;
    PlaceNameCell();
    m_ComboBox.Create();
    PlaceCell(m_ComboBox, m_pElement->row, m_pElement->column + 1, 1);
    if (m_pTab->m_TabKind == TAB_SETTINGS || !property->GetIsSettable())
        m_ComboBox.setFocusable(false);
    if ((property->GetSupportedClients() & CLIENT_GUI) == 0) {
        m_ComboBox.setVisible(false);
        m_MenuBar.setBorder(SJT::PBorderFactory::createEmptyBorder(3, 0, 3, 0));
    }
    int value = 0;
    std::vector<int> choices;
    property->GetValue(value, choices);
    const std::string suffix = UnitSuffix(*property);
    m_ShownIndex = 0;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        m_ComboBox.addItem(Text(CatalogueText(choices[i]) + suffix));
        if (choices[i] == value)
            m_ShownIndex = static_cast<int>(i);
    }
    m_NewIndex = m_ShownIndex;
    m_ComboBox.setSelectedIndex(m_ShownIndex);
    return false;
}

void CCtx_TypeChoice::ReadInput() {
    m_ComboBox.getSelectedIndex(m_SelectedIndex);
}

bool CCtx_TypeChoice::CollectChange(std::vector<TAB_ELEMENT*>& changes) {
    m_NewIndex = m_SelectedIndex.intValue();
    if (m_NewIndex != m_ShownIndex)
        changes.push_back(m_pElement);
    return true;
}

void CCtx_TypeChoice::WriteDesired(PI::CProperty& target) const {
    int value = 0;
    std::vector<int> choices;
    target.GetValue(value, choices);
    if (m_NewIndex >= 0 && static_cast<std::size_t>(m_NewIndex) < choices.size())
        target.SetValue(choices[static_cast<std::size_t>(m_NewIndex)], choices);
}

// Text

bool CCtx_TypeString::TopologyRefreshed(CMpx&, TAB_CURSOR&) {
    const PI::CProperty* property = m_pElement->newProperty;
    if (!property)
        return RemoveAll({&m_TextField, &m_PasswordField});
    if (m_MenuBar.IsValid())
        return false;
    PlaceNameCell();
    // A password field starts with the mask: the password itself never goes to the client.
    m_Shown = TextFieldText(*property);
    SJT::PJTextField& field = IsPasswordProperty(*property) ? m_PasswordField : m_TextField;
    const std::uint64_t maximum = property->GetMaxStringLength();
    if (maximum != 0) {
        field.Create("", 20);
        field.SetMaxInputLength(maximum, true);
        field.setText(m_Shown);
    } else {
        field.Create(m_Shown, 20);
    }
    PlaceCell(field, m_pElement->row, m_pElement->column + 1, 1);
    return false;
}

void CCtx_TypeString::ReadInput() {
    (m_PasswordField.IsValid() ? m_PasswordField : m_TextField).getText(m_Entered);
}

bool CCtx_TypeString::CollectChange(std::vector<TAB_ELEMENT*>& changes) {
    const PI::CProperty* property = m_pElement->property;
    const std::string entered = m_Entered.IsValid() ? m_Entered.GetText() : m_Shown;
    if (property) {
        const std::string message = ShortEntryMessage(*property, entered);
        if (!message.empty()) {
            CTabHost& host = Host();
            host.m_MsgText = message;
            host.m_MsgTitle = CatalogueText(TEXT_INVALID_INPUT);
            host.m_MsgComponent = m_PasswordField.IsValid()
                                      ? static_cast<const SJT::PJComponent&>(m_PasswordField)
                                      : static_cast<const SJT::PJComponent&>(m_TextField);
            return false;
        }
        if (IsTextChange(*property, m_Shown, entered))
            changes.push_back(m_pElement);
    }
    return true;
}

void CCtx_TypeString::WriteDesired(PI::CProperty& target) const {
    if (m_Entered.IsValid())
        target.SetValue(std::string(m_Entered.GetText()));
}

// Range

bool CCtx_TypeRange::TopologyRefreshed(CMpx&, TAB_CURSOR&) {
    const PI::CProperty* property = m_pElement->newProperty;
    if (!property)
        return m_ComboBox.IsValid() ? RemoveAll({&m_ComboBox}) : RemoveAll({&m_SpinnerPanel});
    if (m_MenuBar.IsValid())
        return false;
    PlaceNameCell();
    const RANGE_EDITOR editor = PrepareRangeEditor(*property);
    m_ShownValue = m_NewValue = editor.value;
    m_Minimum = editor.minimum;
    m_Maximum = editor.maximum;
    m_Step = editor.step;
    if (editor.spinner) {
        SJT::PFlowLayout flow;
        flow.Create(FLOW_RIGHT, 5, 0);
        m_SpinnerPanel.Create(flow);
        m_SpinnerModel.Create(editor.value, editor.minimum, editor.maximum,
                              static_cast<int>(editor.step));
        m_Spinner.Create(m_SpinnerModel);
        SJT::PJNumberEditor number;
        number.Create(m_Spinner, "#");
        m_Spinner.setEditor(number);
        m_UnitLabel.Create(editor.unitText);
        m_SpinnerPanel.add(m_Spinner);
        m_SpinnerPanel.add(m_UnitLabel);
        CCtx_TabFrame& parent = ParentFrame();
        const SJT::PGridBagConstraints& cell =
            parent.GetCellConstraints(m_pElement->row, m_pElement->column + 1, 1);
        SJT::PInsets insets;
        insets.Create(0, cell->insets->left - 5, 4, 5);
        cell->insets = insets;
        cell->fill = 0;
        parent.GetContainer().add(m_SpinnerPanel, cell);
    } else {
        m_ComboBox.Create();
        for (const std::string& item : editor.items)
            m_ComboBox.addItem(Text(item));
        m_ComboBox.setSelectedIndex(editor.selected);
        PlaceCell(m_ComboBox, m_pElement->row, m_pElement->column + 1, 1);
    }
    return false;
}

void CCtx_TypeRange::ReadInput() {
    if (m_ComboBox.IsValid())
        m_ComboBox.getSelectedIndex(m_SelectedIndex);
    else
        m_SpinnerModel.getValue(m_SpinnerValue);
}

bool CCtx_TypeRange::CollectChange(std::vector<TAB_ELEMENT*>& changes) {
    if (m_ComboBox.IsValid()) {
        m_NewValue = ComboValue(m_SelectedIndex.intValue(), m_Minimum, m_Step);
    } else {
        // The client answers the spinner's value as an Integer.
        const SJT::LObject& entered = m_SpinnerValue.GetObject();
        m_NewValue =
            SpinnerValue(static_cast<const SJT::PNumber&>(entered).intValue(), m_Maximum, m_Step);
    }
    if (m_NewValue != m_ShownValue)
        changes.push_back(m_pElement);
    return true;
}

void CCtx_TypeRange::WriteDesired(PI::CProperty& target) const {
    target.SetValue(m_NewValue, m_Minimum, m_Maximum, static_cast<int>(m_Step));
}

// Multi-string

bool CCtx_TypeMultiString::TopologyRefreshed(CMpx&, TAB_CURSOR&) {
    const PI::CProperty* property = m_pElement->newProperty;
    if (!property) {
        RemoveCell(m_Panel);
        return true;
    }
    std::vector<std::string> strings;
    property->GetValue(strings, m_ShownMask);
    m_NewMask = m_ShownMask;
    if (m_Panel.IsValid())
        return false;
    std::int32_t nameId = property->GetNlsID();
    if (nameId == 0 && m_pElement->element)
        nameId = static_cast<std::int32_t>(m_pElement->element->header);
    const int n = static_cast<int>(strings.size());
    SJT::PGridLayout grid;
    grid.Create(n == 0 ? 1 : (n - 1) % 4 + 1, n == 0 ? 1 : (n - 1) / 4 + 1);
    m_Panel.Create(grid);
    m_Panel.setBorder(SJT::PBorderFactory::createTitledBorder(
        SJT::PBorderFactory::createEtchedBorder(1), CatalogueText(nameId)));
    for (std::size_t i = 0; i < strings.size(); ++i) {
        SJT::PJCheckBox box;
        box.Create(strings[i], i < 64 && (m_ShownMask >> i & 1) != 0);
        m_Panel.add(box);
        m_CheckBoxes.push_back(box);
    }
    CCtx_TabFrame& parent = ParentFrame();
    const SJT::PGridBagConstraints& cell =
        parent.GetCellConstraints(m_pElement->row, m_pElement->column, 2);
    cell->weightx = 1.0;
    parent.GetContainer().add(m_Panel, cell);
    return false;
}

bool CCtx_TypeMultiString::CollectChange(std::vector<TAB_ELEMENT*>& changes) {
    m_NewMask = 0;
    for (std::size_t i = 0; i < m_CheckBoxes.size() && i < 64; ++i) {
        SJT::PBoolean selected;
        m_CheckBoxes[i].isSelected(selected);
        if (selected.booleanValue())
            m_NewMask |= std::uint64_t{1} << i;
    }
    if (m_NewMask != m_ShownMask)
        changes.push_back(m_pElement);
    return true;
}

void CCtx_TypeMultiString::WriteDesired(PI::CProperty& target) const {
    std::vector<std::string> strings;
    std::uint64_t mask = 0;
    target.GetValue(strings, mask);
    target.SetValue(strings, m_NewMask);
}

// Constants and object names

std::string IntegerConstText(const TAB_ELEMENT& record) {
    if (record.belowOne)
        return "< 1";
    if (record.unavailable)
        return CatalogueText(TEXT_UNAVAILABLE);
    std::string text = std::to_string(record.constValue);
    if (record.unitTextId == UNITS_PERCENT_TEXT)
        text += CatalogueText(UNITS_PERCENT_TEXT);
    else if (record.unitTextId != static_cast<std::uint32_t>(PI::NO_UNITS))
        text += " (" + CatalogueText(static_cast<std::int32_t>(record.unitTextId)) + ")";
    return text;
}

CCtx_TypeIntegerConst::~CCtx_TypeIntegerConst() {
    m_MenuBar.Release();
    m_ValueLabel.Release();
}

bool CCtx_TypeIntegerConst::TopologyRefreshed(CMpx&, TAB_CURSOR&) {
    if (m_MenuBar.IsValid())
        return false;
    const std::uint32_t header = m_pElement->element ? m_pElement->element->header : 0;
    const std::int32_t name = m_pElement->newProperty && m_pElement->newProperty->GetNlsID() != 0
                                  ? m_pElement->newProperty->GetNlsID()
                                  : static_cast<std::int32_t>(header);
    m_MenuBar = CreateNameMenu(Host(), CatalogueText(name), *this);
    PlaceCell(m_MenuBar, m_pElement->row, m_pElement->column, 1);
    m_ValueLabel.Create(IntegerConstText(*m_pElement));
    PlaceCell(m_ValueLabel, m_pElement->row, m_pElement->column + 1, 1);
    return false;
}

CCtx_TypeBeamChart::~CCtx_TypeBeamChart() {
    m_MenuBar.Release();
    m_Chart.Release();
}

bool CCtx_TypeBeamChart::TopologyRefreshed(CMpx&, TAB_CURSOR&) {
    if (m_MenuBar.IsValid() || !m_pElement->chartData.IsValid() ||
        m_pElement->chartData.GetCount() <= 2)
        return false;
    const std::uint32_t header = m_pElement->element ? m_pElement->element->header : 0;
    m_MenuBar = CreateNameMenu(Host(), CatalogueText(static_cast<std::int32_t>(header)), *this);
    PlaceCell(m_MenuBar, m_pElement->row, m_pElement->column, 1);
    m_Chart.Create(m_pElement->chartData);
    PlaceCell(m_Chart, m_pElement->row, m_pElement->column + 1, m_pElement->width - 1);
    return false;
}

// Activities

namespace {

std::string RemainingTime(const PI::CObject* object) {
    std::string text;
    if (const PI::CProperty* time =
            object ? GetPropertyN(*object, PI::PROP_REMAINING_TIME, 0) : nullptr)
        time->GetValue(text);
    return text;
}

} // namespace

CCtx_TypeActivity::~CCtx_TypeActivity() {
    m_NameBox.Release();
    m_ValueBox.Release();
}

void CCtx_TypeActivity::RemoveBoxes(const SJT::PJPanel& container) {
    if (m_NameBox.IsValid())
        container.remove(m_NameBox);
    if (m_ValueBox.IsValid())
        container.remove(m_ValueBox);
    m_NameBox.Release();
    m_ValueBox.Release();
    m_Bars.clear();
}

bool CCtx_TypeActivity::TopologyRefreshed(CMpx&, TAB_CURSOR& cursor) {
    const SJT::PJPanel& container = ParentFrame().GetContainer();
    const PI::CProperty* property = m_pElement->newProperty;
    if (!property) {
        RemoveBoxes(container);
        container.revalidate();
        return true;
    }
    const std::vector<int> codes = ActivityCodes(*property);
    if (cursor.changed && m_NameBox.IsValid() &&
        (!m_pElement->property || !SameActivities(*m_pElement->property, *property)))
        RemoveBoxes(container);
    const bool activitiesTab = m_pTab->m_TabKind == TAB_ACTIVITIES;
    const std::string remaining = activitiesTab ? RemainingTime(cursor.cachedNew) : std::string();
    if (m_NameBox.IsValid()) {
        // Each activity's own bar follows its own progress.
        for (auto& [code, bar] : m_Bars) {
            PROGRESS progress;
            if (!cursor.cachedNew ||
                !GetProgress(*cursor.cachedNew, cursor.cachedCurrent, code, progress) ||
                progress.newest == progress.current)
                continue;
            bar.setValue(progress.newest);
            if (activitiesTab)
                bar.setString(ActivityBarText(progress.newest, remaining));
        }
        return false;
    }
    m_NameBox = SJT::PBox::createVerticalBox();
    m_ValueBox = SJT::PBox::createVerticalBox();
    PlaceCell(m_NameBox, m_pElement->row, m_pElement->column, 1);
    PlaceCell(m_ValueBox, m_pElement->row, m_pElement->column + 1, 1);
    const SJT::PJMenuBar menu = CreateNameMenu(Host(), CatalogueText(property->GetNlsID()), *this);
    menu.setPreferredSize(100, 20);
    menu.setAlignmentX(0.0f);
    m_NameBox.add(menu);
    for (const int code : codes) {
        m_ValueBox.add(Label(CatalogueText(code)));
        PROGRESS progress;
        if (!cursor.cachedNew || !GetProgress(*cursor.cachedNew, nullptr, code, progress))
            continue;
        SJT::PJProgressBar bar;
        bar.Create(0, 100);
        bar.setStringPainted(true);
        bar.setValue(progress.newest);
        bar.setAlignmentX(0.0f);
        if (activitiesTab)
            bar.setString(ActivityBarText(progress.newest, remaining));
        m_ValueBox.add(bar);
        m_Bars.emplace_back(code, bar);
    }
    container.revalidate();
    return false;
}

// Tables

int TableEditorWidth(int windowWidth, int divider, int column) {
    const int w = windowWidth - column * 100 - divider - 60;
    return w < 300 ? 300 : std::min(w, 1840);
}

int TableEditorHeight(std::uint64_t rows, int preferredTableHeight) {
    constexpr int LIMIT = 422;
    if (preferredTableHeight > LIMIT || rows * 16 + 22 > static_cast<std::uint64_t>(LIMIT))
        return LIMIT;
    return static_cast<int>(rows * 16 + 22);
}

CCtx_TypeTable::~CCtx_TypeTable() {
    m_ScrollPane.Release();
    m_MenuBar.Release();
    m_Table.Release();
    m_TableModel.Release();
}

void CCtx_TypeTable::FillRows(const TLX::XML::xml_document& document) {
    const auto rows = ReadTableRows(document);
    m_TableModel.setRowCount(0);
    for (const auto& row : rows) {
        SJT::TLArray<SJT::PString> cells;
        cells.Create(static_cast<int>(row.size()));
        for (const std::string& cell : row)
            cells << cell;
        m_TableModel.addRow(cells);
    }
    m_RowCount = rows.size();
}

bool CCtx_TypeTable::TopologyRefreshed(CMpx&, TAB_CURSOR&) {
    const PI::CProperty* property = m_pElement->newProperty;
    if (!property) {
        RemoveCell(m_ScrollPane);
        return true;
    }
    TLX::XML::xml_document document;
    property->GetValue(document);
    CTabHost& host = Host();
    int windowWidth = 0, divider = 0;
    if (host.m_MainFrame.IsValid() && host.m_MainSplitPane.IsValid()) {
        SJT::PInteger width, location;
        host.m_MainFrame.getWidth(width);
        host.m_MainSplitPane.getDividerLocation(location);
        windowWidth = width.intValue();
        divider = location.intValue();
    }
    const int b = TableEditorWidth(windowWidth, divider, m_pElement->column);
    if (!m_MenuBar.IsValid()) {
        m_TableModel.Create();
        m_Table.Create(m_TableModel);
        m_Table.setAutoResizeMode(2);
        m_Table.setAutoCreateColumnsFromModel(false);
        m_Table.setAutoCreateRowSorter(true);
        m_Table.setEnabled(false);
        const auto columns = ReadTableColumns(document);
        m_ColumnCount = columns.size();
        const int perColumn = windowWidth >= 1005 ? 120 : 100;
        const int columnWidth = columns.empty() ? 0
                                                : (b - m_pElement->column * perColumn) /
                                                      static_cast<int>(columns.size());
        m_TableModel.setRowCount(0);
        m_TableModel.setColumnCount(static_cast<int>(columns.size()));
        for (std::size_t i = 0; i < columns.size(); ++i) {
            SJT::PTableColumn column;
            column.Create(static_cast<int>(i));
            column.setHeaderValue(Text(columns[i].heading));
            column.setPreferredWidth(columnWidth);
            m_Table.addColumn(column);
        }
        FillRows(document);
        m_ScrollPane.Create(m_Table);
        m_MenuBar.Create();
        PlaceCell(m_ScrollPane, m_pElement->row, m_pElement->column, m_pElement->width);
    } else if (m_pElement->property) {
        TLX::XML::xml_document shown;
        m_pElement->property->GetValue(shown);
        std::string before, after;
        TLX::XML::xml_writer_string beforeWriter(before), afterWriter(after);
        shown.save(beforeWriter, "\t", TLX::XML::format_indent);
        document.save(afterWriter, "\t", TLX::XML::format_indent);
        if (before != after)
            FillRows(document);
    }
    SJT::PDimension preferred;
    m_Table.getPreferredSize(preferred);
    m_ScrollPane.setPreferredSize(b, TableEditorHeight(m_RowCount, preferred->height));
    m_ScrollPane.revalidate();
    return false;
}

void CCtx_TypeObjectName::OnActionPerformed_Goto(SJT::PActionEvent&) {
    Host().GoToTreeObject(m_ObjID);
}

CCtx_TypeObjectName::~CCtx_TypeObjectName() {
    m_TypeLabel.Release();
    m_NameLabel.Release();
    m_GotoButton.Release();
}

bool CCtx_TypeObjectName::TopologyRefreshed(CMpx&, TAB_CURSOR& cursor) {
    const PI::CProperty* property = m_pElement->newProperty;
    if (!property) {
        RemoveCell(m_TypeLabel);
        RemoveCell(m_NameLabel);
        RemoveCell(m_GotoButton);
        return true;
    }
    if (!m_TypeLabel.IsValid()) {
        std::string name, type;
        if (m_pElement->objectId != 0 && cursor.cachedNew) {
            GetObjectDisplayName(*cursor.cachedNew, name);
            type = CatalogueText(cursor.cachedNew->GetType());
        } else {
            property->GetValue(name);
            type = CatalogueText(TEXT_DISK);
        }
        m_TypeLabel.Create(type);
        PlaceCell(m_TypeLabel, m_pElement->row, m_pElement->column, 1);
        m_NameLabel.Create(name);
        if (m_pElement->width == 6 && m_ObjID != m_pTab->m_ObjID) {
            PlaceCell(m_NameLabel, m_pElement->row, m_pElement->column + 1, 4);
            m_GotoButton.Create(Host().m_Icons[ICON_GOTO_TREE_OBJECT].Get());
            m_GotoButton.setMinimumSize(20, 20);
            m_GotoButton.setPreferredSize(30, 20);
            m_GotoButton.setToolTipText(CatalogueText(TEXT_GOTO_TIP));
            m_GotoButton.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
                .Bind<&CCtx_TypeObjectName::OnActionPerformed_Goto>(this);
            PlaceCell(m_GotoButton, m_pElement->row, m_pElement->column + m_pElement->width - 1, 1);
        } else {
            PlaceCell(m_NameLabel, m_pElement->row, m_pElement->column + 1, 1);
        }
        return false;
    }
    if (cursor.changed && cursor.cachedCurrent && cursor.cachedNew) {
        const std::string before = CatalogueText(cursor.cachedCurrent->GetType());
        const std::string after = CatalogueText(cursor.cachedNew->GetType());
        // The type label shows the type; the name label keeps the name.
        if (before != after)
            m_TypeLabel.setText(after);
    }
    return false;
}

} // namespace RUI
