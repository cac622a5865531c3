// The event detail dialog and the log table dialog.
#include "RuiEventDialogs.h"

#include "RuiBoxes.h"
#include "RuiIcons.h"
#include "RuiJavaTexts.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabs.h"

#include "PiIds.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <iterator>

namespace RUI {

namespace {

using SJT::PGridBagConstraints;

constexpr std::int32_t TEXT_DATE = 35691, TEXT_SOURCE = 35692, TEXT_ID = 35693, TEXT_EVENT = 35694,
                       TEXT_DETAILS = 35695, TEXT_DEBUG = 35696, TEXT_ERROR = 35697,
                       TEXT_INFORMATIONAL = 35698, TEXT_WARNING = 35699, TEXT_UNKNOWN = 35700,
                       TEXT_NEXT = 35526, TEXT_PREVIOUS = 35529, TEXT_EVENT_VIEW = 35201;
constexpr int NONE = 0, BOTH = 1, NORTHEAST = 12, SOUTHEAST = 14, NORTHWEST = 18;
constexpr int PLAIN_MESSAGE = -1, ETCHED_LOWERED = 1;
// The table column that holds each row's running event number.
constexpr int KEY_COLUMN = 5;

// The columns of a log document: the attribute names of its entries and their headings.
struct LOG_COLUMN {
    const char* attribute;
    int heading;
};
constexpr LOG_COLUMN kLogColumns[] = {
    {"Seq", 35114},   {"Address", 35102},      {"Message", 35111}, {"SenseData", 35113},
    {"Time", 35119},  {"LogicalDrive", 35110}, {"LBA", 35109},     {"Target", 35117},
    {"Count", 35106}, {"ASC", 35103},          {"ASCQ", 35104},    {"Cdb", 35105},
    {"Key", 35108},   {"Smart", 35115},        {"Comment", 35125}, {"Property", 35127},
    {"Value", 35128},
};
static_assert(std::size(kLogColumns) == 17);
// The preferred widths of the first columns of a log table.
constexpr int kLogColumnWidths[] = {30, 125, 245, 75, 125};
constexpr int MINIMUM_LOG_WIDTH = 600;

PGridBagConstraints Cell(int x, int y, int width, int height, int anchor, int fill, double wx,
                         double wy, int top, int left, int bottom, int right) {
    PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set({x, y, width, height, anchor, fill, wx, wy});
    SJT::PInsets insets;
    insets.Create(top, left, bottom, right);
    constraints->insets = insets;
    return constraints;
}

// A decimal number with leading blanks skipped; 0 when it is no number.
int NumberOf(const char* text) {
    char* end = nullptr;
    const long value = std::strtol(text, &end, 10);
    return end == text ? 0 : static_cast<int>(value);
}

} // namespace

EVENT_DETAIL DescribeEvent(const PI::CEvent& event) {
    EVENT_DETAIL detail;
    switch (event.GetSeverity()) {
    case 1:
        detail = {CatalogueText(TEXT_DEBUG), ICON_DEBUG, {}};
        break;
    case 2:
        detail = {CatalogueText(TEXT_INFORMATIONAL), ICON_INFO, {}};
        break;
    case 3:
        detail = {CatalogueText(TEXT_WARNING), ICON_WARNING, {}};
        break;
    case 4:
        detail = {CatalogueText(TEXT_ERROR), ICON_ERROR, {}};
        break;
    default:
        detail = {std::to_string(event.GetSeverity()), ICON_DEBUG, {}};
        break;
    }
    const std::string& source = event.GetSource();
    const std::string& host = event.GetHostName();
    if (source.empty())
        detail.source = CatalogueText(TEXT_UNKNOWN);
    else
        detail.source = (!host.empty() && host != source ? host + ": " : std::string()) + source;
    return detail;
}

unsigned StoredEventIndex(const std::string& keyText, unsigned base) {
    const auto number = static_cast<unsigned>(NumberOf(keyText.c_str()));
    return (number - base + 100u) % 100u;
}

// The event detail dialog

void CCtx_ShowEventDialog::BuildAndShow() {
    if (RunAndShowError(m_ObjID, m_Operation, m_Operation) != 0)
        return;
    m_EventCount = static_cast<int>(m_Operation.GetEvents().size());
    if (m_EventCount == 0)
        return;
    CTabHost& host = Host();
    const SJT::PJLabel date = Label(CatalogueText(TEXT_DATE));
    const SJT::PJLabel source = Label(CatalogueText(TEXT_SOURCE));
    const SJT::PJLabel id = Label(CatalogueText(TEXT_ID));
    const SJT::PJLabel event = Label(CatalogueText(TEXT_EVENT));
    m_LabelDetails.Create(CatalogueText(TEXT_DETAILS));

    m_ButtonNext.Create(host.m_Icons[ICON_UP].Get());
    m_ButtonNext.setToolTipText(CatalogueText(TEXT_NEXT));
    m_ButtonNext.setMinimumSize(20, 20);
    m_ButtonNext.setPreferredSize(30, 20);
    m_ButtonNext.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_ShowEventDialog::OnActionPerformed_Up>(this);
    m_ButtonPrevious.Create(host.m_Icons[ICON_OPEN].Get());
    m_ButtonPrevious.setToolTipText(CatalogueText(TEXT_PREVIOUS));
    m_ButtonPrevious.setMinimumSize(30, 20);
    m_ButtonPrevious.setPreferredSize(30, 20);
    m_ButtonPrevious.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_ShowEventDialog::OnActionPerformed_Down>(this);

    SJT::PGridBagLayout grid;
    grid.Create();
    m_Panel.Create(grid);
    for (SJT::PJLabel* label :
         {&m_LabelIcon, &m_LabelSeverity, &m_LabelDate, &m_LabelSource, &m_LabelId})
        label->Create();
    for (SJT::PJTextArea* area : {&m_TextMessage, &m_TextDetails}) {
        area->Create();
        area->setEditable(false);
        area->setLineWrap(true);
        area->setWrapStyleWord(true);
    }
    SJT::PJScrollPane message, details;
    message.Create(m_TextMessage);
    details.Create(m_TextDetails);

    SJT::PInteger lowest;
    host.m_Window.m_EventTable.getSelectionModel().getMinSelectionIndex(lowest);
    m_SelectedRow = lowest.intValue();
    PrepareDialogValues();

    auto place = [this](const SJT::PComponent& component, int x, int y, int width, int anchor,
                        int fill, double wx, double wy) {
        m_Panel.add(component, Cell(x, y, width, 1, anchor, fill, wx, wy, 2, 5, 2, 5));
    };
    place(m_LabelIcon, 0, 0, 1, NORTHWEST, NONE, 0, 0);
    place(m_LabelSeverity, 1, 0, 1, NORTHWEST, NONE, 1, 0);
    SJT::PGridBagLayout buttonGrid;
    buttonGrid.Create();
    SJT::PJPanel buttons;
    buttons.Create(buttonGrid);
    buttons.setBorder(SJT::PBorderFactory::createEmptyBorder());
    buttons.add(m_ButtonNext, Cell(0, 0, 1, 1, SOUTHEAST, NONE, 0, 0, 0, 0, 2, 0));
    buttons.add(m_ButtonPrevious, Cell(0, 1, 1, 1, NORTHEAST, NONE, 0, 0, 0, 0, 2, 0));
    m_Panel.add(buttons, Cell(2, 0, 1, 4, NORTHEAST, NONE, 0, 0, 2, 5, 2, 5));
    place(date, 0, 1, 1, NORTHWEST, NONE, 0, 0);
    place(m_LabelDate, 1, 1, 1, NORTHWEST, NONE, 1, 0);
    place(source, 0, 2, 1, NORTHWEST, NONE, 0, 0);
    place(m_LabelSource, 1, 2, 1, NORTHWEST, NONE, 1, 0);
    place(id, 0, 3, 1, NORTHWEST, NONE, 0, 0);
    place(m_LabelId, 1, 3, 1, NORTHWEST, NONE, 1, 0);
    place(event, 0, 4, 1, NORTHWEST, NONE, 0, 0);
    place(message, 1, 4, 2, NORTHWEST, BOTH, 1, 1);
    place(m_LabelDetails, 0, 5, 1, NORTHWEST, NONE, 0, 0);
    place(details, 1, 5, 2, NORTHWEST, BOTH, 1, 1);
    m_Panel.setPreferredSize(560, 230);
    SJT::PJOptionPane::showInternalMessageDialog(Pane(), m_Panel, CatalogueText(TEXT_EVENT_VIEW),
                                                 PLAIN_MESSAGE);
}

void CCtx_ShowEventDialog::PrepareDialogValues() {
    CTabHost& host = Host();
    m_ButtonNext.setEnabled(m_SelectedRow > 0);
    m_ButtonPrevious.setEnabled(m_SelectedRow < m_EventCount - 1);
    if (m_SelectedRow < 0)
        return;
    SJT::LObjectRef cell;
    host.m_Window.m_EventTable.getValueAt(cell, m_SelectedRow, KEY_COLUMN);
    SJT::PString key;
    cell.Cast(key);
    const std::string keyText = key.IsValid() ? key.GetText() : "";
    const unsigned index = StoredEventIndex(keyText, host.m_Window.m_Events.Counter());
    if (index >= static_cast<unsigned>(m_EventCount))
        return;
    const PI::CEvent& event = m_Operation.GetEvents()[index];

    SJT::PDateFormat format;
    format.Create();
    SJT::PDate when;
    when.Create(event.GetTimeStamp());
    SJT::PString date;
    format.format(when, date);
    m_LabelDate.setText(date.IsValid() ? date.GetText() : "");

    const EVENT_DETAIL detail = DescribeEvent(event);
    m_LabelIcon.setIcon(host.m_Icons[detail.icon].Get());
    m_LabelSeverity.setText(detail.severity);
    m_Panel.setBorder(SJT::PBorderFactory::createTitledBorder(
        SJT::PBorderFactory::createEtchedBorder(ETCHED_LOWERED),
        CatalogueText(TEXT_EVENT) + ": " + detail.severity));
    if (!event.GetSource().empty()) {
        const std::uint64_t object = host.m_Window.ObjectOfRow(m_SelectedRow, keyText);
        if (object != 0)
            host.m_SelectedEventObjectId = object;
    }
    m_LabelSource.setText(detail.source);
    m_LabelId.setText(std::to_string(event.GetMessageA()));
    m_TextMessage.setText(EventMessageText(event));
    m_TextDetails.setText(event.GetDetails());
    m_LabelDetails.setVisible(!event.GetDetails().empty());
}

void CCtx_ShowEventDialog::OnActionPerformed_Up(SJT::PActionEvent&) {
    Step(-1);
}

void CCtx_ShowEventDialog::OnActionPerformed_Down(SJT::PActionEvent&) {
    Step(1);
}

void CCtx_ShowEventDialog::Step(int by) {
    const int row = m_SelectedRow + by;
    if (row < 0 || row > m_EventCount - 1)
        return;
    m_SelectedRow = row;
    PrepareDialogValues();
    CTabHost& host = Host();
    if (host.m_pSystemContext && host.m_SelectedEventObjectId != 0) {
        auto* found = dynamic_cast<CCtx_TreeObject*>(
            CContextJT2MPX::FindByObjectId(host.m_pSystemContext, host.m_SelectedEventObjectId));
        if (found && found->m_TreeNode.IsValid())
            host.SelectNode(*found);
    }
    host.m_Window.m_EventTable.setRowSelectionInterval(m_SelectedRow, m_SelectedRow);
    host.m_Window.m_EventTable.ScrollRowToVisible(m_SelectedRow);
}

void ShowEventDetail(ACTION_SESSION& session) {
    CMpx& mpx = *session.host->m_pMpx;
    PI::CObject* multiplexer = mpx.LookUp(ID_MULTIPLEXER, true);
    PI::COperation* stored =
        multiplexer ? GetOperation(*multiplexer, PI::OP_GET_STORED_EVENTS) : nullptr;
    if (!stored) {
        TLX_TRACE(TRACE_ERRORS, "Operation OP_GET_STORED_EVENTS for 0x%X not found",
                  ID_MULTIPLEXER & 0xFFFFFF);
        return;
    }
    CCtx_ShowEventDialog dialog(session, *multiplexer, *stored);
    dialog.BuildAndShow();
}

// The log table dialog

unsigned XMLTableToStringTable(const std::string& xml, CStringTable& table,
                               std::int32_t operationId) {
    TLX::Threading::CThrowState ts;
    table.m_CaptionId = LogTableCaption(operationId);
    TLX::XML::xml_document document;
    document.load_string(xml.c_str());
    const TLX::XML::xpath_node_set entries = document.select_nodes("//Entry");
    if (entries.empty())
        return 0;
    std::vector<int> headings;
    std::size_t attributes = 0;
    for (const TLX::XML::xml_attribute& attribute : entries.first().node().attributes()) {
        ++attributes;
        for (const LOG_COLUMN& column : kLogColumns)
            if (std::strcmp(attribute.name(), column.attribute) == 0)
                headings.push_back(column.heading);
    }
    if (attributes == 0)
        return 0;
    if (headings.size() != attributes)
        return 20000;
    try {
        table.Initialize(static_cast<unsigned>(headings.size()),
                         static_cast<unsigned>(entries.size()));
        for (std::size_t c = 0; c < headings.size(); ++c)
            table.AddHeading(static_cast<int>(c), headings[c]);
        int row = 0;
        for (const TLX::XML::xpath_node& found : entries) {
            int column = 0;
            for (const TLX::XML::xml_attribute& attribute : found.node().attributes()) {
                const char* value = attribute.value();
                const std::string cell = std::strncmp(value, "PI::", 4) == 0
                                             ? CatalogueText(NumberOf(value + 4))
                                             : std::string(value);
                if (table.AddEntry(column, row, cell) != 0)
                    TLX_RAISE(ts, ERR_GENERAL,
                              "Address value (column=%d) out of bounds: m_Column=%d", column,
                              static_cast<int>(table.m_Column));
                ++column;
            }
            ++row;
        }
    } catch (unsigned) {
        TLX_TRACE(TRACE_ERRORS, "Brutaler XMLTableToStringTable-Fehler!");
        return TLX_THROW_NEXT(ts);
    }
    return 0;
}

void CCtx_ShowXmlStringAsTable::BuildAndShow() {
    if (RunAndShowError(m_ObjID, m_Operation, m_Operation) != 0)
        return;
    std::string xml;
    GetOperationProperty(m_Operation, PI::PROP_STRING_PARAM).GetValue(xml);
    CStringTable table;
    XMLTableToStringTable(xml, table, m_Operation.GetID());

    SJT::PDefaultTableModel model;
    model.Create();
    SJT::PJTable view;
    view.Create(model);
    view.setAutoCreateColumnsFromModel(false);
    view.setEnabled(false);
    model.setColumnCount(static_cast<int>(table.m_Column));
    for (unsigned c = 0; c < table.m_Column; ++c) {
        int heading = 0;
        table.GetHeading(static_cast<int>(c), heading);
        SJT::PTableColumn column;
        column.Create(static_cast<int>(c));
        column.setHeaderValue(Text(CatalogueText(heading)));
        if (c < std::size(kLogColumnWidths))
            column.setPreferredWidth(kLogColumnWidths[c]);
        view.addColumn(column);
    }
    for (unsigned r = 0; r < table.m_Row; ++r) {
        SJT::TLArray<SJT::PString> cells;
        cells.Create(static_cast<int>(table.m_Column));
        for (unsigned c = 0; c < table.m_Column; ++c) {
            std::string text;
            table.GetEntry(static_cast<int>(c), static_cast<int>(r), text);
            cells << SJT::CText(text);
        }
        model.addRow(cells);
    }
    view.doLayout();
    SJT::PDimension preferred;
    view.getPreferredSize(preferred);
    SJT::PDimension size;
    size.Create(std::max(preferred->width, MINIMUM_LOG_WIDTH), preferred->height);
    view.setPreferredSize(size);
    view.setPreferredScrollableViewportSize(size);
    SJT::PJScrollPane scroll;
    scroll.Create(view);
    m_bShowClear = false;
    BuildFrame(CatalogueText(table.m_CaptionId), scroll);
    ShowModal();
}

} // namespace RUI
