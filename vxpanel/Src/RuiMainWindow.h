// The main window below the tool bar: the tree panel and the tab pane side by side (the main split
// pane) over the event table (the right split pane, vertical). The system context builds it with
// its first refresh; the multiplexer context fills the event table with the core's events and
// mirrors the core's write access into the access box; a selected event row selects its object's
// node in the tree.
#pragma once

#include "RuiEvents.h"

#include "SjtHandles.h"

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace PI {
class CEvent;
}

namespace RUI {

class CIconTable;

class CMainWindow {
public:
    // Builds the tab pane, both split panes and the event table (model, columns, renderers, the
    // session's locale when it has one) around treePanel; the vertical split pane goes into
    // content when that is valid.
    void Build(const SJT::PJPanel& treePanel, const SJT::PJPanel& content, CIconTable& icons,
               const SJT::PLocale& locale);
    bool Built() const { return m_EventModel.IsValid(); }
    // Puts the rows of one fetch at the top of the table, each above the one before, and cuts the
    // table to its 100 rows.
    void AddEvents(const std::vector<PI::CEvent>& events, bool stored);
    // Widens the event column to the content's width once that is wider than the table's first
    // columns need (the client's widths are read in one round trip).
    void FitEventColumn(const SJT::PJPanel& content);
    // The object of a selected row: row as the client's table numbers it, keyText the text of its
    // key cell (the last column). 0 for a row beyond the list; a key that is no number counts as 0.
    std::uint64_t ObjectOfRow(int row, const std::string& keyText) const;

    SJT::PJTabbedPane m_TabPane;
    SJT::PJSplitPane m_MainSplitPane;
    SJT::PJSplitPane m_RightSplitPane;
    SJT::PJTable m_EventTable;
    SJT::PDefaultTableModel m_EventModel;
    SJT::PJScrollPane m_EventScrollPane;
    std::array<SJT::PTableColumn, EVENT_COLUMN_COUNT> m_EventColumns;
    // The write-access box of the tool bar and the state it shows.
    SJT::PJComboBox m_AccessBox;
    bool m_bWriteAccess = false;
    // The next fetch reads the stored events (after the start and each rebuild of the table).
    bool m_bReadStoredEvents = true;
    CEventList m_Events;
};

} // namespace RUI
