// The system event log logger: as soon as events are queued for it, it writes those of
// m_SystemEvents that pass SystemLogLevel to the system event log, under the event source
// "Velmaris RAID". While entries lost to the syslog daemon are not told yet, it comes back every
// poll interval to tell them. Its position in the event log file (the id of the last event it
// wrote or passed over) is a kept record, "systemLogPosition.txt" in the storage folder, written
// after every pass that took events: a start writes what the event log file holds after it, so
// that an event kept there before a kill reaches the system event log once.
#include "MpxLoggers.h"

#include "MpxKeptPosition.h"

#include "MpxModule.h"
#include "Scb.h"

#include "MpxSnapshot.h"
#include "TlxExceptions.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"
#include "TlxxSystemLog.h"

#include <algorithm>
#include <optional>
#include <set>

namespace MPX {

const std::string SYSTEM_LOG_SOURCE = TLXX::SERVICE_EVENT_SOURCE;

namespace {

using TLX::Threading::CSyncGuard;

// The entry type of the system event log for a severity.
int EntryType(std::int32_t severity) {
    switch (severity) {
    case PI::SEVERITY_ERROR:
        return 1;
    case PI::SEVERITY_WARNING:
        return 2;
    case PI::SEVERITY_INFORMATION:
        return 4;
    default:
        return 0;
    }
}

void WriteEntries(const std::vector<PI::CEvent>& events, std::int32_t level) {
    TLXX::CSystemLog_Win log;
    TLX::Threading::CThrowState ts;
    try {
        if (log.Open(SYSTEM_LOG_SOURCE) != 1) {
            return;
        }
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        TLX_TRACE(TRC_ERRORS, "SystemLogger() could not open the system event log");
        return;
    }
    for (const PI::CEvent& event : events) {
        if (!PassesLevel(event.GetSeverity(), level)) {
            continue;
        }
        const std::string text = EventDescription(event);
        if (text.empty()) {
            continue;
        }
        const std::string entry =
            event.GetHostName().empty() ? text : event.GetHostName() + ": " + text;
        try {
            log.Report(event.GetMessageA(), EntryType(event.GetSeverity()), entry);
        } catch (unsigned) {
            TLX_END_EXCEPTION(ts);
        }
    }
    try {
        log.Close();
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
    }
}

// The kept position (the system logger's thread only).
std::optional<CKeptPosition> gPosition;

CKeptPosition& Position() {
    if (!gPosition) {
        gPosition.emplace("systemLog", "a start before it can be written writes the events after "
                                       "the position it holds once more to the system event log");
    }
    return *gPosition;
}

// At the start: the events the event log file holds after the kept position go into the queue
// before this run's (which the log holds too, and which go once). A record that does not read
// (told by the record) or none at all (the first start, or an earlier version) gives no position:
// this run's events are written, from the first.
void TakeUpKeptEvents() {
    const std::optional<std::uint64_t> kept = Position().Read();
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "SystemLogger()", "gEcb.m_ConfigLock");
        if (gEcb.m_SystemLogging != VALUE_ENABLED) {
            Position().Forget();
            return;
        }
    }
    if (!kept) {
        // No position: this run's events from now on, kept before any can be lost to a kill.
        Position().StartAt(FirstEventIDOfRun() - 1);
        Position().Keep();
        return;
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_SystemEventsLock, sg, "SystemLogger()", "gEcb.m_SystemEventsLock");
    std::set<std::uint64_t> queued;
    for (const PI::CEvent& event : gEcb.m_SystemEvents) {
        queued.insert(event.GetRecordID());
    }
    const std::vector<PI::CEvent> logged = EventsNotTaken(*kept, queued);
    if (!logged.empty()) {
        TLX_TRACE(TRC_DETAILS,
                  "SystemLogger() %d events of the event log file were not written by the last run",
                  static_cast<int>(logged.size()));
    }
    gEcb.m_SystemEvents.insert(gEcb.m_SystemEvents.begin(), logged.begin(), logged.end());
}

void DropQueue() {
    CSyncGuard sg;
    EnterLock(gEcb.m_SystemEventsLock, sg, "SystemLogger()", "gEcb.m_SystemEventsLock");
    gEcb.m_SystemEvents.clear();
}

} // namespace

unsigned SystemLogPass() {
    std::int32_t logging, level;
    std::uint32_t pollInterval;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "SystemLogger()", "gEcb.m_ConfigLock");
        logging = gEcb.m_SystemLogging;
        level = gEcb.m_SystemLogLevel;
        pollInterval = gEcb.m_PollInterval;
    }
    std::vector<PI::CEvent> events;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_SystemEventsLock, sg, "SystemLogger()", "gEcb.m_SystemEventsLock");
        events.swap(gEcb.m_SystemEvents);
    }
    if (logging != VALUE_ENABLED) {
        // No position while the log is off: a start with it on again writes what comes then.
        Position().Forget();
        Position().Keep();
        return LogPassWaitMs(false, pollInterval);
    }
    // Entries the syslog daemon lost at the end of a burst are told to its readers once it takes
    // a warning, also when no further event comes: the writer tells them as it closes.
    if (!events.empty() || TLXX::CSystemLog_Win::SyslogLossUntold()) {
        for (const PI::CEvent& event : events) {
            Position().Took(event.GetRecordID());
        }
        std::stable_sort(events.begin(), events.end(), EventTimeLess);
        WriteEntries(events, level);
        Position().Keep();
    }
    return LogPassWaitMs(TLXX::CSystemLog_Win::SyslogLossUntold(), pollInterval);
}

void ReportToSystemLog(const PI::CEvent& event) {
    std::int32_t logging, level;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "SystemLogger()", "gEcb.m_ConfigLock");
        logging = gEcb.m_SystemLogging;
        level = gEcb.m_SystemLogLevel;
    }
    if (logging == VALUE_ENABLED) {
        WriteEntries({event}, level);
    }
}

unsigned SystemLogger() {
    TLX_TRACE(TRC_PLUGINS, "SystemLogger () start");
    TakeUpKeptEvents();
    unsigned waitMs = 0;
    for (;;) {
        const LoggerWake wake = WaitForPass(waitMs, false, false, LoggerQueue::SYSTEM);
        if (wake == LoggerWake::STOP) {
            TLX_TRACE(TRC_PLUGINS, "SystemLogger() StopRequest received!");
            // Events of the last moments before the stop still reach the log.
            WaitForLastEvents();
            SystemLogPass();
            break;
        }
        if (wake != LoggerWake::TIME_OUT && wake != LoggerWake::QUEUED) {
            TLX_TRACE(TRC_PLUGINS, "SystemLogger() Stop something is strange!");
            break;
        }
        // The next events wake the logger when they are queued; a loss not told yet brings it
        // back after the poll interval.
        waitMs = SystemLogPass();
    }
    DropQueue();
    gPosition.reset();
    TLX_TRACE(TRC_PLUGINS, "SystemLogger () end");
    return 1;
}

} // namespace MPX
