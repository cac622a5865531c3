// The main window's panes and the event table.
#include "RuiMainWindow.h"

#include "RuiContexts.h"
#include "RuiHelp.h"
#include "RuiIcons.h"
#include "RuiModule.h"
#include "RuiMpx.h"

#include "PiObjects.h"

#include "TlxLanguage.h"
#include "TlxTrace.h"

#include <cstdlib>

namespace RUI {

namespace {

SJT::PString Message(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    SJT::PString string;
    string.Create(text);
    return string;
}

} // namespace

void CMainWindow::Build(const SJT::PJPanel& treePanel, const SJT::PJPanel& content,
                        CIconTable& icons, const SJT::PLocale& locale) {
    m_TabPane.Create();
    m_MainSplitPane.Create(1, treePanel, m_TabPane);

    m_EventModel.Create();
    m_EventTable.Create(m_EventModel);
    m_EventTable.setAutoCreateRowSorter(true);
    m_EventScrollPane.Create(m_EventTable);
    m_EventScrollPane.setBorder(SJT::CNull());
    m_RightSplitPane.Create(0, m_MainSplitPane, m_EventScrollPane);
    m_RightSplitPane.setResizeWeight(1.0);

    // The severity icons in the order of the severity cells' indexes.
    SJT::TLArray<SJT::PImageIcon> severityIcons;
    severityIcons.Create(4);
    for (unsigned icon : {ICON_DEBUG, ICON_ERROR, ICON_INFO, ICON_WARNING})
        severityIcons << icons[icon].Get();
    // One label renderer for the label columns: a cell text without its icon index and tab shows
    // as it stands.
    SJT::LLabelTableCellRenderer label;
    label.Create(severityIcons);
    SJT::LDateTableCellRenderer date;
    if (locale.IsValid()) {
        m_EventTable.setLocale(locale);
        date.Create(locale);
    } else {
        date.Create();
    }

    // No cell can be edited: a double click on a row opens the event's view instead.
    m_EventTable.setDefaultEditor(SJT::PObject::Class(), SJT::CNull());
    m_EventTable.setAutoResizeMode(0);
    m_EventTable.setAutoCreateColumnsFromModel(false);
    m_EventModel.setColumnCount(static_cast<int>(EVENT_COLUMN_COUNT));
    for (const EVENT_COLUMN& row : EVENT_COLUMNS) {
        SJT::PTableColumn& column = m_EventColumns[row.index];
        column.Create(static_cast<int>(row.index));
        column.setHeaderValue(Message(row.header));
        switch (row.renderer) {
        case EventRenderer::DATE:
            column.setCellRenderer(date);
            break;
        case EventRenderer::LABEL_WITH_SEVERITY_ICONS:
        case EventRenderer::LABEL:
            column.setCellRenderer(label);
            break;
        }
        if (row.minimum >= 0)
            column.setMinWidth(row.minimum);
        if (row.preferred >= 0)
            column.setPreferredWidth(row.preferred);
        if (row.maximum >= 0)
            column.setMaxWidth(row.maximum);
        m_EventTable.addColumn(column);
    }

    if (content.IsValid())
        content.add(m_RightSplitPane);
    m_EventTable.setColumnSelectionAllowed(false);
    m_EventTable.setRowSelectionAllowed(true);
    m_EventTable.setFocusable(false);
    m_EventTable.setSelectionMode(0);
}

void CMainWindow::AddEvents(const std::vector<PI::CEvent>& events, bool stored) {
    const size_t before = m_Events.Objects().size();
    const std::vector<EventRow> rows = m_Events.Add(events, stored);
    if (!m_EventModel.IsValid())
        return;
    for (const EventRow& row : rows) {
        TLX_TRACE(TRACE_DETAILS, "RefreshEvents() insert event[%s]:%s", row[3].c_str(),
                  row[4].c_str());
        SJT::TLArray<SJT::PString> cells;
        cells.Create(static_cast<int>(row.size()));
        for (const std::string& cell : row)
            cells << SJT::CText(cell);
        m_EventModel.insertRow(0, cells);
    }
    // The list was cut to its 100 rows: the client's table follows.
    if (before + rows.size() > MAX_EVENT_ROWS)
        m_EventModel.setRowCount(static_cast<int>(MAX_EVENT_ROWS));
}

void CMainWindow::FitEventColumn(const SJT::PJPanel& content) {
    if (!Built() || !content.IsValid())
        return;
    SJT::PInteger panelWidth;
    content.getWidth(panelWidth);
    SJT::PInteger columnWidths[5];
    for (int i = 0; i < 5; ++i)
        m_EventColumns[static_cast<size_t>(i)].getWidth(columnWidths[i]);
    int widths[5];
    for (int i = 0; i < 5; ++i)
        widths[i] = columnWidths[i].intValue();
    const int fitted = FittedLastColumn(panelWidth.intValue(), widths);
    if (fitted >= 0)
        m_EventColumns[4].setPreferredWidth(fitted);
}

std::uint64_t CMainWindow::ObjectOfRow(int row, const std::string& keyText) const {
    const size_t n = m_Events.Objects().size();
    if (row < 0 || static_cast<size_t>(row) >= n)
        return 0;
    char* end = nullptr;
    const unsigned long key = std::strtoul(keyText.c_str(), &end, 10);
    const bool number = !keyText.empty() && end && *end == '\0';
    TLX_TRACE(TRACE_DETAILS, "OnValueChanged_EvtTable() found selected event/index %d",
              number ? static_cast<int>(key) : 0);
    return m_Events.ObjectOfKey(number ? static_cast<unsigned>(key) : 0);
}

void CTreeHost::SelectNode(CCtx_TreeObject& context) {
    const SJT::PTreePath path = context.m_TreeNode.getPath();
    m_Tree.setSelectionPath(path);
    m_Tree.scrollPathToVisible(path);
}

void CTreeHost::GoToTreeObject(std::uint64_t id) {
    auto* context =
        static_cast<CCtx_TreeObject*>(CContextJT2MPX::FindByObjectId(m_pSystemContext, id));
    if (context && context->m_TreeNode.IsValid() && context->m_TreeNode.getPath().IsValid())
        SelectNode(*context);
}

void CTreeHost::SelectEventRow(int row, const std::string& keyText) {
    if (row < 0 || static_cast<size_t>(row) >= m_Window.m_Events.Objects().size())
        return;
    m_SelectedEventObjectId = m_Window.ObjectOfRow(row, keyText);
    if (m_SelectedEventObjectId == 0 || !m_pSystemContext)
        return;
    CContextJT2MPX* found =
        CContextJT2MPX::FindByObjectId(m_pSystemContext, m_SelectedEventObjectId);
    if (!found || found == m_pCurrentTreeContext)
        return;
    SelectNode(*static_cast<CCtx_TreeObject*>(found));
}

} // namespace RUI
