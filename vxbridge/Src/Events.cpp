// The event document: the events the core queued for this client since the last request, in the
// order of their time stamps, each run of equal neighbours once, and of them only the events the
// management agents know (FORWARDED_EVENTS); every other event is dropped.
#include "Hublink.h"

#include "TlxTrace.h"
#include "TlxUtf8.h"

#include <algorithm>
#include <iterator>

namespace VXBRIDGE {

namespace {

using TLX::XML::xml_node;

// Ascending, for the binary search.
constexpr std::int32_t FORWARDED_EVENTS[] = {
    PI::EVT_DISK_ONLINE,
    PI::EVT_DISK_OFFLINE,
    PI::EVT_DISK_TIME_OUT,
    PI::EVT_GLOBAL_HOTSPARE_CREATED,
    PI::EVT_GLOBAL_HOTSPARE_DELETED,
    PI::EVT_DEDICATED_HOTSPARE_CREATED,
    PI::EVT_DEDICATED_HOTSPARE_DELETED,
    PI::EVT_DISK_AVAILABLE,
    PI::EVT_DISK_REBUILDING,
    PI::EVT_DISK_REBUILD_FAILED,
    PI::EVT_DISK_BAD_BLOCK,
    PI::EVT_PNPADD,
    PI::EVT_PNPREMOVE,
    PI::EVT_BAD_SECTOR_CLEARED,
    PI::EVT_BAD_SECTOR_UPDATED,
    PI::EVT_BAD_SECTOR,
    PI::EVT_COD_ERROR,
    PI::EVT_TASK_ERROR,
    PI::EVT_IO_RETRY,
    PI::EVT_ECC_ERROR,
    PI::EVT_MEDIA_ERROR,
    PI::EVT_SMART_WARNING,
    PI::EVT_SMART_ERROR,
    PI::EVT_REBUILD_STARTED,
    PI::EVT_REBUILD_FINISHED,
    PI::EVT_REBUILD_CANCELED,
    PI::EVT_CHECK_FINISHED,
    PI::EVT_CHECK_CANCELED,
    PI::EVT_LOGICALDRIVE_DEGRADED,
    PI::EVT_LOGICALDRIVE_FAILED,
    PI::EVT_LOGICALDRIVE_CREATED,
    PI::EVT_LOGICALDRIVE_DELETED,
    PI::EVT_LOGICALDRIVE_OPERATIONAL,
    PI::EVT_BGI_FINISHED,
    PI::EVT_BGI_CANCELED,
    PI::EVT_SCAN_CONFIGURATION,
    PI::EVT_PD_ERR,
    PI::EVT_PD_FORMAT_COMPLETE,
    PI::EVT_PD_FORMAT_STARTED,
    PI::EVT_PD_HS_SMART_POLL_FAILED,
    PI::EVT_PD_NOT_SUPPORTED,
    PI::EVT_PD_PR_CORRECTED,
    PI::EVT_PD_PR_PROGRESS,
    PI::EVT_PD_PR_UNCORRECTABLE,
    PI::EVT_PD_PREDICTIVE_THRESHOLD_EXCEEDED,
    PI::EVT_PD_PUNCTURE,
    PI::EVT_PD_RBLD_ABORT_BY_USER,
    PI::EVT_PD_RBLD_DONE_LD,
    PI::EVT_PD_RBLD_DONE_PD,
    PI::EVT_PD_RBLD_PROGRESS,
    PI::EVT_PD_RBLD_RESUME,
    PI::EVT_PD_RBLD_START_AUTO,
    PI::EVT_PD_RBLD_STOP_BY_OWNERSHIP_LOSS,
    PI::EVT_PD_REASSIGN_WRITE_FAILED,
    PI::EVT_PD_REBUILD_MEDIUM_ERROR,
    PI::EVT_PD_REC_CORRECTING,
    PI::EVT_PD_RECOVER_MEDIUM_ERROR,
    PI::EVT_PD_SENSE,
    PI::EVT_PD_STATE_CHANGE_AVAIL_TO_AVAIL,
    PI::EVT_PD_STATE_CHANGE_BY_USER_AVAIL_TO_AVAIL,
    PI::EVT_PD_REDUNDANT_PATH_BROKEN,
    PI::EVT_PD_REDUNDANT_PATH_RESTORED,
    PI::EVT_PD_DEDICATED_SPARE_NO_LONGER_USEFUL,
    PI::EVT_MDC_FINISHED,
    PI::EVT_MDC_CANCELED,
    PI::EVT_PD_MISSING_AFTER_REBOOT,
    PI::EVT_PD_APPEARED_AFTER_REBOOT,
    PI::EVT_PD_STATE_CHANGE_OFFL_TO_OP,
    PI::EVT_PD_STATE_CHANGE_OP_TO_OFFL,
    PI::EVT_REBUILD_RESUMED,
    PI::EVT_DISK_TEMPORARY_OFFLINE,
    PI::EVT_DISK_REBUILD_CANCELED,
    PI::EVT_ARRAYS_DELETED,
    PI::EVT_PD_ESTIMATED_LIFETIME_BELOW_THRESHOLD,
    PI::EVT_PD_WEAR_LEVEL_COUNT_ABOVE_THRESHOLD,
    PI::EVT_PD_RESERVED_CELLS_BELOW_THRESHOLD,
    PI::EVT_CTRL_PNPADD,
    PI::EVT_CTRL_PNPREMOVE,
    PI::EVT_PD_STATE_CHANGE_TO_FAIL,
    PI::EVT_PD_STATE_CHANGE_TO_NORMAL,
};
static_assert(std::is_sorted(std::begin(FORWARDED_EVENTS), std::end(FORWARDED_EVENTS)));
static_assert(std::size(FORWARDED_EVENTS) == 80);

bool Forwarded(std::int32_t event) {
    return std::binary_search(std::begin(FORWARDED_EVENTS), std::end(FORWARDED_EVENTS), event);
}

// A text of the system as the document's UTF-8: a device's name or a unit that is UTF-8 already
// keeps its characters instead of being encoded twice.
void TextChild(xml_node parent, const char* name, const std::string& text) {
    AppendText(parent, name, TLX::Strings::SystemTextAsUTF8(text));
}

} // namespace

unsigned CHublink::ReadEvents() {
    TLX_TRACE(TRC_SESSION, "ReadEvents()");
    if (m_pMPX == nullptr || m_pMPXObject == nullptr)
        return 0;
    const PI::COperation* query = nullptr;
    const bool found = FindOperation(*m_pMPXObject, PI::OP_GET_EVENTS, query);
    TLX_TRACE(TRC_SESSION, "ReadEvents - FindOperation, ret = %d", found ? 1 : 0);
    if (!found)
        return 0;
    PI::COperation operation = *query;
    const PI::_ERROR_CODE result = m_pMPX->ExecuteOperation(m_pMPXObject->GetID(), operation);
    TLX_TRACE(TRC_SESSION, "ReadEvents - ExecuteOperation, ret = %d", static_cast<int>(result));
    if (result != PI::ERR_SUCCESS)
        return static_cast<unsigned>(result);
    std::vector<PI::CEvent> events = operation.GetEvents();
    TLX_TRACE(TRC_SESSION, "ReadEvents() - Events read, number of events = %d", events.size());
    m_LastRead = 0;
    for (const PI::CEvent& event : events)
        m_LastRead = std::max(m_LastRead, event.GetRecordID());
    std::stable_sort(events.begin(), events.end(), [](const PI::CEvent& a, const PI::CEvent& b) {
        return a.GetTimeStamp() < b.GetTimeStamp();
    });
    events.erase(std::unique(events.begin(), events.end()), events.end());
    bool written = false;
    for (const PI::CEvent& event : events) {
        TLX_TRACE(TRC_SESSION, "ReadEvents() - read next event");
        if (!Forwarded(event.GetMessageA()))
            continue;
        xml_node element = m_XMLEvents.m_Document.append_child("Event");
        element.append_attribute("Type") = event.GetMessageA();
        element.append_attribute("Severity") = event.GetSeverity();
        element.append_child("Time").text().set(
            static_cast<unsigned long long>(event.GetTimeStamp()));
        static const char* const INFO[] = {"Info1", "Info2", "Info3", "Info4", "Info5", "Info6"};
        for (int n = 1; n <= 6; ++n)
            TextChild(element, INFO[n - 1], event.GetPlaceHolder(n));
        TextChild(element, "Source", event.GetSource());
        written = true;
    }
    if (written)
        TLX_TRACE(TRC_SESSION, "ReadEvents() - eecd events xml: %s", m_XMLEvents.Text());
    return 1;
}

void CHublink::EventsAnswered() {
    if (m_pMPX == nullptr || m_LastRead == 0)
        return;
    if (m_pMPX->EventsTaken(m_LastRead) != PI::ERR_SUCCESS)
        TLX_TRACE(TRC_SESSION, "The agents' position in the event log could not be kept");
    m_LastRead = 0;
}

} // namespace VXBRIDGE
