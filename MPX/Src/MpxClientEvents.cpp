// The events for clients: an instance's own queue (filled by the core's event distribution), the
// restart events found at start-up (handed out once for the whole core), and the last events of
// the core's event log file.
//
// The event log file holds one element "Event" per line between the lines "<EventLog>" and
// "</EventLog>"; older lines carry their whole text in "Description" and no "Host" or
// "InternalUse1" to "InternalUse6", and lines written before events had ids no "InternalRecordID".
#include "MPX.h"

#include "MpxLoggers.h"
#include "MpxModule.h"
#include "Scb.h"

#include "TlxFiles.h"
#include "TlxTrace.h"

#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <fstream>
#include <string>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

// A fetch of the stored events hands out at most this many, the newest.
constexpr std::uint64_t STORED_EVENTS = 100;
constexpr const char* EVENT_MARK = "<Event ";

void SortByTime(std::vector<PI::CEvent>& events) {
    std::stable_sort(events.begin(), events.end(), [](const PI::CEvent& a, const PI::CEvent& b) {
        return a.GetTimeStamp() < b.GetTimeStamp();
    });
}

// The whole text as a decimal number, else 0.
template <class T>
T Number(const char* text) {
    const std::string_view view(text);
    T value = 0;
    const auto [end, error] = std::from_chars(view.data(), view.data() + view.size(), value);
    return error == std::errc() && end == view.data() + view.size() ? value : 0;
}

std::int32_t Severity(const std::string& text) {
    if (text == "INFORMATION") {
        return PI::SEVERITY_INFORMATION;
    }
    if (text == "WARNING") {
        return PI::SEVERITY_WARNING;
    }
    if (text == "ERROR") {
        return PI::SEVERITY_ERROR;
    }
    return PI::SEVERITY_DEBUG;
}

} // namespace

namespace {

PI::CEvent EventOf(const pugi::xml_node& element) {
    PI::CEvent event;
    event.SetMessage(Number<std::int32_t>(element.attribute("EventID").value()));
    event.SetSource(element.attribute("Source").value());
    event.SetSeverity(Severity(element.attribute("Severity").value()));
    event.SetTimeStamp(Number<std::uint64_t>(element.attribute("Timestamp").value()));
    bool newForm = !element.attribute("Host").empty();
    for (int n = 1; n <= 6; ++n) {
        const pugi::xml_attribute placeholder =
            element.attribute(("InternalUse" + std::to_string(n)).c_str());
        newForm = newForm || !placeholder.empty();
        event.SetPlaceHolder(n, placeholder.value());
    }
    event.SetSequenceNumber(
        Number<std::uint32_t>(element.attribute("InternalSequenceNumber").value()));
    event.SetDetails(element.attribute("Details").value());
    event.SetHostName(element.attribute("Host").value());
    event.SetRecordID(Number<std::uint64_t>(element.attribute("InternalRecordID").value()));
    if (!newForm) {
        event.SetPlaceHolder6(element.attribute("Description").value());
    }
    return event;
}

} // namespace

PI::CEvent StoredEvent(const std::string& line) {
    pugi::xml_document document;
    document.load_string(line.c_str());
    return EventOf(document.child("Event"));
}

std::optional<PI::CEvent> WholeStoredEvent(const std::string& line) {
    pugi::xml_document document;
    if (line.compare(0, std::strlen(EVENT_MARK), EVENT_MARK) != 0 ||
        !document.load_string(line.c_str())) {
        return std::nullopt;
    }
    const pugi::xml_node element = document.first_child();
    const pugi::xml_attribute time = element.attribute("Timestamp");
    if (std::string_view(element.name()) != "Event" || element.next_sibling() ||
        Number<std::int32_t>(element.attribute("EventID").value()) == 0 ||
        (!time.empty() && Number<std::uint64_t>(time.value()) == 0 &&
         std::string_view(time.value()) != "0")) {
        return std::nullopt;
    }
    return EventOf(element);
}

PI::_ERROR_CODE IMPX_IMPL::GetEvents(PI::COperation& operation) {
    operation.GetEvents().clear();
    CSyncGuard sg;
    EnterLock(m_EventsLock, sg, "GetEvents()", "m_EventsLock");
    SortByTime(m_Events);
    operation.GetEvents() = std::move(m_Events);
    m_Events.clear();
    m_EventsDropped = false;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::GetRestartEvents(PI::COperation& operation) {
    operation.GetEvents().clear();
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_RestartEventsLock, sg, "GetRestartEvents()", "gEcb.m_RestartEventsLock");
        if (!gEcb.m_RestartEvents.empty() && !gEcb.m_RestartEventsTaken) {
            StoreRestartEvents();
            SortByTime(gEcb.m_RestartEvents);
            operation.GetEvents() = gEcb.m_RestartEvents;
            gEcb.m_RestartEventsTaken = true;
        }
    }
    TellKeptEventsChange();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::GetStoredEvents(PI::COperation& operation) {
    operation.GetEvents().clear();
    std::string path;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "GetStoredEvents()", "gEcb.m_ConfigLock");
        path = gEcb.m_LogFilePath;
    }
    // Held to the end: the file logger does not write meanwhile. A line that holds no whole
    // event (junk, a block overwritten) is passed over: it never hides the events around it.
    CSyncGuard sg;
    EnterLock(gEcb.m_FileEventsLock, sg, "GetStoredEvents()", "gEcb.m_FileEventsLock");
    operation.GetEvents() = ReadKeptEvents(path, STORED_EVENTS);
    return PI::ERR_SUCCESS;
}

} // namespace MPX
