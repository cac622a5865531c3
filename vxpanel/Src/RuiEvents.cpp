// The rows of the event list.
#include "RuiEvents.h"

#include "RuiMpx.h"

#include "PiObjects.h"

#include "TlxLanguage.h"

namespace RUI {

namespace {

constexpr unsigned TXT_SOURCE_UNKNOWN = 35700;

std::string Resolved(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    return text;
}

} // namespace

std::string EventMessageText(const PI::CEvent& event) {
    const std::string text = Resolved(static_cast<unsigned>(event.GetMessageA()));
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '%' && i + 1 < text.size() && text[i + 1] >= '1' && text[i + 1] <= '6') {
            out += event.GetPlaceHolder(text[i + 1] - '0');
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

std::string CEventList::SeverityCell(std::int32_t severity) {
    switch (severity) {
    case 1:
        return "0\t" + Resolved(35696);
    case 2:
        return "2\t" + Resolved(35698);
    case 3:
        return "3\t" + Resolved(35699);
    case 4:
        return "1\t" + Resolved(35697);
    default:
        return "0\t" + std::to_string(severity);
    }
}

std::vector<EventRow> CEventList::Add(const std::vector<PI::CEvent>& events, bool stored) {
    std::vector<EventRow> added;
    const size_t k = events.size();
    if (k == 0)
        return added;
    m_EventObjects.insert(m_EventObjects.begin(), k, 0);
    const size_t a = m_EventObjects.size();
    for (size_t i = 0; i < k; ++i) {
        const PI::CEvent& event = events[i];
        size_t d = 0;
        if (stored) {
            d = i % MAX_EVENT_ROWS;
        } else {
            d = (a - i - 1) % MAX_EVENT_ROWS;
            if (a > MAX_EVENT_ROWS)
                m_nEventCounter = static_cast<unsigned>((m_nEventCounter + 1) % MAX_EVENT_ROWS);
        }
        const std::uint64_t object = event.GetID() != 0 ? event.GetID() : ID_FILE_LOG;
        m_EventObjects[i] = object;
        m_SelectedEventObjectId = object;

        EventRow row;
        row[0] = SeverityCell(event.GetSeverity());
        // The milliseconds keep events of one second in their order: the sequence number, else
        // the counter, else the row's place, added within the same second.
        std::uint64_t m = event.GetSequenceNumber() % 1000;
        if (m == 0)
            m = m_nEventCounter != 0 ? m_nEventCounter : d;
        std::uint64_t t = event.GetTimeStamp();
        if (t % 1000 + m > 999)
            t -= 1000;
        row[1] = std::to_string(t + m);
        std::string source = event.GetSource();
        if (source.empty())
            source = Resolved(TXT_SOURCE_UNKNOWN);
        const std::string& host = event.GetHostName();
        row[2] = !host.empty() && host != event.GetSource() ? host + ": " + source : source;
        row[3] = std::to_string(event.GetMessageA());
        if (stored && event.GetPlaceHolder(1).empty() && !event.GetPlaceHolder(6).empty())
            row[4] = event.GetPlaceHolder(6);
        else
            row[4] = EventMessageText(event);
        row[5] = std::to_string(m_nEventCounter != 0 ? m_nEventCounter - 1 : d);
        m_Rows.push_front(row);
        added.push_back(row);
    }
    if (a > MAX_EVENT_ROWS) {
        m_EventObjects.resize(MAX_EVENT_ROWS);
        m_Rows.resize(MAX_EVENT_ROWS);
    }
    return added;
}

std::uint64_t CEventList::ObjectOfKey(unsigned key) const {
    const size_t n = m_EventObjects.size();
    if (n == 0)
        return 0;
    const std::uint32_t index =
        (static_cast<std::uint32_t>(m_nEventCounter) - key - 1 + static_cast<std::uint32_t>(n)) %
        static_cast<std::uint32_t>(n);
    return m_EventObjects[index];
}

} // namespace RUI
