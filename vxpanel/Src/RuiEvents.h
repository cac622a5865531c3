// The event list of the main window: the core's events as rows of six cells, newest first, at
// most 100 rows after each refresh, and beside the rows the object id of each row's event (the
// file log's for an event without a source), which ties a selected row to its tree node. Each
// row's last cell holds a key that, with the rolling counter, finds the row's object again after
// the client has sorted the table.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

namespace PI {
class CEvent;
}

namespace RUI {

enum class EventRenderer { LABEL_WITH_SEVERITY_ICONS, DATE, LABEL };

struct EVENT_COLUMN {
    unsigned index;
    unsigned header;
    EventRenderer renderer;
    int minimum;
    int preferred;
    int maximum;
};

inline constexpr EVENT_COLUMN EVENT_COLUMNS[] = {
#define RUI_EVENT_COLUMN(index, header, renderer, minimum, preferred, maximum)                     \
    {index, header, EventRenderer::renderer, minimum, preferred, maximum},
#include "RuiEventColumns.def"
#undef RUI_EVENT_COLUMN
};
inline constexpr size_t EVENT_COLUMN_COUNT = std::size(EVENT_COLUMNS);
inline constexpr size_t MAX_EVENT_ROWS = 100;

using EventRow = std::array<std::string, EVENT_COLUMN_COUNT>;

// The message of the event's id with %1 to %6 replaced by its placeholders, in any order.
std::string EventMessageText(const PI::CEvent& event);

class CEventList {
public:
    // Puts the events of one fetch at the top, in the order the core delivered them (each new row
    // above the one before); stored marks the stored events read once after the start. The rows
    // added, in the order they were put at the top.
    std::vector<EventRow> Add(const std::vector<PI::CEvent>& events, bool stored);
    // The object id of the row whose key cell holds key (the client's sort keeps the keys).
    std::uint64_t ObjectOfKey(unsigned key) const;

    const std::deque<EventRow>& Rows() const { return m_Rows; }
    const std::vector<std::uint64_t>& Objects() const { return m_EventObjects; }
    std::uint64_t Selected() const { return m_SelectedEventObjectId; }
    // The rolling counter of the keys (the event-number base of the rows' key cells).
    unsigned Counter() const { return m_nEventCounter; }

    // The severity cell: the icon index of the severity, a tab, its text.
    static std::string SeverityCell(std::int32_t severity);

private:
    std::deque<EventRow> m_Rows;
    std::vector<std::uint64_t> m_EventObjects;
    unsigned m_nEventCounter = 0;
    std::uint64_t m_SelectedEventObjectId = 0;
};

} // namespace RUI
