// The events for clients: an instance's own queue (filled by the core's event distribution), the
// restart events found at start-up (handed out once for the whole core), and the last events of
// the core's event log file.
//
// The event log file holds one element "Event" per line between the lines "<EventLog>" and
// "</EventLog>"; older lines carry their whole text in "Description" and no "Host" or
// "InternalUse1" to "InternalUse6", and lines written before events had ids no "InternalRecordID".
#include "MPX.h"

#include "MpxKeptPosition.h"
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
#include <map>
#include <mutex>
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

namespace {

// The receivers whose positions clients of the core move, each with the instance that holds it.
// The lock comes after every lock of the core; the position's record is written under it.
struct CReceiver {
    CKeptPosition m_Position;
    const IMPX_IMPL* m_pHolder = nullptr;
};
std::mutex gReceiversLock;
std::map<std::string, CReceiver> gReceivers;

} // namespace

void IMPX_IMPL::TakeUpReceiver(const std::string& receiver) {
    {
        const std::lock_guard<std::mutex> guard(gReceiversLock);
        CReceiver& held =
            gReceivers
                .try_emplace(receiver,
                             CReceiver{CKeptPosition(receiver, "a start before it can be written "
                                                               "hands the events after the "
                                                               "position it holds on once more"),
                                       nullptr})
                .first->second;
        if (held.m_pHolder != nullptr) {
            TLX_TRACE(TRC_DETAILS, "Initialize() %s is held by another client: live events only",
                      receiver);
            return;
        }
        held.m_pHolder = this;
        m_Receiver = receiver;
    }
    {
        CSyncGuard sg;
        EnterLock(m_EventsLock, sg, "Initialize()", "m_EventsLock");
        m_TakeUpPending = true;
    }
    TakeUpKeptEvents();
}

void IMPX_IMPL::TakeUpKeptEvents() {
    {
        CSyncGuard sg;
        EnterLock(m_EventsLock, sg, "TakeUpKeptEvents()", "m_EventsLock");
        // The log's path and the ids are the run's once its loggers run: a client that comes
        // before (the SNMP provider's, at the service's start) takes up at its first fetch.
        if (!m_TakeUpPending || !EventsKeptInLog()) {
            return;
        }
        m_TakeUpPending = false;
    }
    std::optional<std::uint64_t> kept;
    {
        const std::lock_guard<std::mutex> guard(gReceiversLock);
        const auto held = gReceivers.find(m_Receiver);
        if (held == gReceivers.end() || held->second.m_pHolder != this) {
            return;
        }
        kept = held->second.m_Position.Read();
        if (!kept) {
            // None kept (the first time, an earlier version, a record that reads in neither
            // file): the receiver takes the events from now on, and keeps that at once.
            held->second.m_Position.StartAt(LastEventIDGiven());
            held->second.m_Position.TellLost(LastEventIDGiven());
            held->second.m_Position.Keep();
            return;
        }
    }
    // Read after the instance receives events: an event kept meanwhile is in the log and in the
    // queue, and is taken once.
    std::set<std::uint64_t> queued;
    {
        CSyncGuard sg;
        EnterLock(m_EventsLock, sg, "TakeUpKeptEvents()", "m_EventsLock");
        for (const PI::CEvent& event : m_Events) {
            queued.insert(event.GetRecordID());
        }
    }
    std::vector<PI::CEvent> logged = EventsNotTaken(*kept, queued, MAX_CLIENT_EVENTS);
    TLX_TRACE(TRC_DETAILS, "TakeUpKeptEvents() %s takes %d events of the event log file after %d",
              m_Receiver, static_cast<int>(logged.size()), *kept);
    CSyncGuard sg;
    EnterLock(m_EventsLock, sg, "TakeUpKeptEvents()", "m_EventsLock");
    std::set<std::uint64_t> present;
    for (const PI::CEvent& event : m_Events) {
        present.insert(event.GetRecordID());
    }
    logged.erase(std::remove_if(logged.begin(), logged.end(),
                                [&](const PI::CEvent& event) {
                                    return present.count(event.GetRecordID()) != 0;
                                }),
                 logged.end());
    // An event kept in the log but not yet distributed comes once: the distribution passes it.
    for (const PI::CEvent& event : logged) {
        m_TakenUp.insert(event.GetRecordID());
    }
    m_Events.insert(m_Events.begin(), std::make_move_iterator(logged.begin()),
                    std::make_move_iterator(logged.end()));
}

void IMPX_IMPL::ReleaseReceiver() {
    const std::lock_guard<std::mutex> guard(gReceiversLock);
    if (m_Receiver.empty()) {
        return;
    }
    const auto held = gReceivers.find(m_Receiver);
    if (held != gReceivers.end() && held->second.m_pHolder == this) {
        held->second.m_pHolder = nullptr;
    }
    m_Receiver.clear();
}

PI::_ERROR_CODE IMPX_IMPL::EventsTaken(std::uint64_t id) {
    const std::lock_guard<std::mutex> guard(gReceiversLock);
    const auto held = m_Receiver.empty() ? gReceivers.end() : gReceivers.find(m_Receiver);
    if (held == gReceivers.end() || held->second.m_pHolder != this) {
        return PI::ERR_SUCCESS;
    }
    held->second.m_Position.Took(id);
    return held->second.m_Position.Keep() ? PI::ERR_SUCCESS : PI::ERR_GENERAL;
}

PI::_ERROR_CODE IMPX_IMPL::GetEvents(PI::COperation& operation) {
    operation.GetEvents().clear();
    TakeUpKeptEvents();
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
    TakeUpKeptEvents();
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
    {
        // Those the instance took from the event log file at its start come once.
        CSyncGuard sg;
        EnterLock(m_EventsLock, sg, "GetRestartEvents()", "m_EventsLock");
        std::vector<PI::CEvent>& events = operation.GetEvents();
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [&](const PI::CEvent& event) { return TookUp(event); }),
                     events.end());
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
