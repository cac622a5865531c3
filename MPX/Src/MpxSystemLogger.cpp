// The system event log logger: as soon as events are queued for it, it writes those of
// m_SystemEvents that pass SystemLogLevel to the system event log, under the event source
// "Velmaris RAID". While entries lost to the syslog daemon are not told yet, it comes back every
// poll interval to tell them.
#include "MpxLoggers.h"

#include "MpxModule.h"
#include "Scb.h"

#include "TlxExceptions.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"
#include "TlxxSystemLog.h"

#include <algorithm>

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
        return LogPassWaitMs(false, pollInterval);
    }
    // Entries the syslog daemon lost at the end of a burst are told to its readers once it takes
    // a warning, also when no further event comes: the writer tells them as it closes.
    if (!events.empty() || TLXX::CSystemLog_Win::SyslogLossUntold()) {
        std::stable_sort(events.begin(), events.end(), EventTimeLess);
        WriteEntries(events, level);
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
    TLX_TRACE(TRC_PLUGINS, "SystemLogger () end");
    return 1;
}

} // namespace MPX
