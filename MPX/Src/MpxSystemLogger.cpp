// The system event log logger: as soon as events are queued for it, it writes those of
// m_SystemEvents that pass SystemLogLevel to the system event log, under the event source
// "Velmaris RAID": into the service's own store and to the syslog daemon, each a receiver with its
// position in the event log file (the id of the last event it took or passed over), a kept record
// in the storage folder ("systemLogPosition.txt", "syslogPosition.txt") written after every pass
// that took events: a start hands each what the event log file holds after its position, so that
// an event kept there before a kill reaches each once. Entries the daemon did not take (it is
// away, or its queue stays full) wait for it, and the logger comes back every poll interval until
// it takes them; so it does while entries lost to the daemon are not told yet.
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

// The entry of an event in the system event log: its text with the host in front; empty for an
// event the catalogue gives no text.
std::string EntryText(const PI::CEvent& event) {
    const std::string text = EventDescription(event);
    if (text.empty()) {
        return {};
    }
    return event.GetHostName().empty() ? text : event.GetHostName() + ": " + text;
}

// The ways an entry goes: both (a report of the service itself), the store alone, syslog alone.
enum class Way { BOTH, STORE, SYSLOG };

// Writes the events that pass the level the way given; for syslog, in their order up to the
// first the daemon does not take. How many of the events were handed on (or passed over): all of
// them but for syslog's.
std::size_t WriteEntries(const std::vector<PI::CEvent>& events, std::int32_t level, Way way) {
    TLXX::CSystemLog_Win log;
    TLX::Threading::CThrowState ts;
    try {
        if (log.Open(SYSTEM_LOG_SOURCE) != 1) {
            return way == Way::SYSLOG ? 0 : events.size();
        }
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        TLX_TRACE(TRC_ERRORS, "SystemLogger() could not open the system event log");
        return way == Way::SYSLOG ? 0 : events.size();
    }
    std::size_t handed = 0;
    for (const PI::CEvent& event : events) {
        const std::string entry = EntryText(event);
        if (!PassesLevel(event.GetSeverity(), level) || entry.empty()) {
            ++handed;
            continue;
        }
        const int type = EntryType(event.GetSeverity());
        try {
            if (way == Way::SYSLOG) {
                if (!log.SendToSyslog(event.GetMessageA(), type, entry)) {
                    break;
                }
            } else if (way == Way::STORE) {
                log.Store(event.GetMessageA(), type, entry);
            } else {
                log.Report(event.GetMessageA(), type, entry);
            }
        } catch (unsigned) {
            TLX_END_EXCEPTION(ts);
            // An entry that can never be written (too long) is passed over.
        }
        ++handed;
    }
    try {
        log.Close();
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
    }
    return handed;
}

// The system event log is two receivers, each with its kept position: the service's own store
// ("systemLogPosition.txt") and the syslog daemon ("syslogPosition.txt"). The store takes every
// entry at once; the daemon may be away (its socket gone, its queue full): the entries it did not
// take wait, in their order, and go to it once it takes one again, so that each entry reaches each
// once. The system logger's thread only.
std::optional<CKeptPosition> gPosition;
std::optional<CKeptPosition> gSyslogPosition;
// The events the store has still to take from the last run, and those the daemon has not taken.
std::vector<PI::CEvent> gStoreWaiting;
std::vector<PI::CEvent> gSyslogWaiting;
// The most entries that wait for the daemon: beyond them the oldest are given up, and told by
// their number with the next warning to the daemon's readers.
constexpr std::size_t SYSLOG_WAITING_LIMIT = 10000;

CKeptPosition& Position() {
    if (!gPosition) {
        gPosition.emplace("systemLog", "a start before it can be written writes the events after "
                                       "the position it holds once more to the system event log");
    }
    return *gPosition;
}

CKeptPosition& SyslogPosition() {
    if (!gSyslogPosition) {
        gSyslogPosition.emplace("syslog", "a start before it can be written sends the events after "
                                          "the position it holds once more to the syslog daemon");
    }
    return *gSyslogPosition;
}

// Keeps the newest of the entries waiting for the daemon; those given up are told.
void BoundSyslogWaiting() {
    if (gSyslogWaiting.size() <= SYSLOG_WAITING_LIMIT) {
        return;
    }
    const std::size_t dropped = gSyslogWaiting.size() - SYSLOG_WAITING_LIMIT;
    gSyslogWaiting.erase(gSyslogWaiting.begin(),
                         gSyslogWaiting.begin() + static_cast<std::ptrdiff_t>(dropped));
    TLXX::CSystemLog_Win::SyslogEntriesGivenUp(static_cast<unsigned>(dropped));
    TLX_TRACE(TRC_ERRORS,
              "SystemLogger() %d entries the syslog daemon did not take are given up: at most %d "
              "wait for it",
              static_cast<int>(dropped), static_cast<int>(SYSLOG_WAITING_LIMIT));
}

// The daemon's position: before the first entry that waits for it, else the last it was handed.
void MoveSyslogPosition(std::uint64_t handed) {
    std::uint64_t position = handed;
    for (const PI::CEvent& event : gSyslogWaiting) {
        if (event.GetRecordID() != 0) {
            position = std::min(position, event.GetRecordID() - 1);
        }
    }
    SyslogPosition().Took(position);
}

// At the start: the events the event log file holds after each kept position wait for that way
// before this run's (which the log holds too, and which go once). A record that does not read
// (told by the record) or none at all (the first start, or an earlier version) gives no position:
// this run's events are written, from the first. Without a position of the daemon's own (an
// earlier version's, whose one position served both ways) the store's serves.
void TakeUpKeptEvents() {
    const std::optional<std::uint64_t> kept = Position().Read();
    std::optional<std::uint64_t> syslogKept = SyslogPosition().Read();
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "SystemLogger()", "gEcb.m_ConfigLock");
        if (gEcb.m_SystemLogging != VALUE_ENABLED) {
            Position().Forget();
            SyslogPosition().Forget();
            return;
        }
    }
    if (!syslogKept && kept) {
        syslogKept = kept;
        SyslogPosition().StartAt(*kept);
    }
    // No position: this run's events from now on, kept before any can be lost to a kill; a
    // position lost in every copy is told.
    for (const auto& [position, read] :
         {std::pair{&Position(), kept}, std::pair{&SyslogPosition(), syslogKept}}) {
        if (!read) {
            position->StartAt(FirstEventIDOfRun() - 1);
            position->TellLost(FirstEventIDOfRun() - 1);
        }
        position->Keep();
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_SystemEventsLock, sg, "SystemLogger()", "gEcb.m_SystemEventsLock");
    std::set<std::uint64_t> queued;
    for (const PI::CEvent& event : gEcb.m_SystemEvents) {
        queued.insert(event.GetRecordID());
    }
    if (kept) {
        gStoreWaiting = EventsNotTaken(*kept, queued);
    }
    if (syslogKept) {
        gSyslogWaiting = EventsNotTaken(*syslogKept, queued);
        BoundSyslogWaiting();
    }
    if (!gStoreWaiting.empty() || !gSyslogWaiting.empty()) {
        TLX_TRACE(TRC_DETAILS,
                  "SystemLogger() %d events of the event log file were not written to the store "
                  "by the last run, %d not sent to the syslog daemon",
                  static_cast<int>(gStoreWaiting.size()), static_cast<int>(gSyslogWaiting.size()));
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
        // No position while the log is off: a start with it on again writes what comes then.
        gStoreWaiting.clear();
        gSyslogWaiting.clear();
        for (CKeptPosition* position : {&Position(), &SyslogPosition()}) {
            position->Forget();
            position->Keep();
        }
        return LogPassWaitMs(false, pollInterval);
    }
    std::stable_sort(events.begin(), events.end(), EventTimeLess);
    std::uint64_t last = 0;
    for (const PI::CEvent& event : events) {
        last = std::max(last, event.GetRecordID());
    }
    if (!events.empty() || !gStoreWaiting.empty()) {
        std::vector<PI::CEvent> stored;
        stored.swap(gStoreWaiting);
        stored.insert(stored.end(), events.begin(), events.end());
        WriteEntries(stored, level, Way::STORE);
        for (const PI::CEvent& event : stored) {
            Position().Took(event.GetRecordID());
        }
        Position().Keep();
    }
    // What the daemon did not take waits for it, ahead of this pass's entries; entries the
    // process lost to it otherwise are told to its readers once it takes a warning, also when no
    // further event comes: the writer tells them as it closes.
    if (!events.empty() || !gSyslogWaiting.empty() || TLXX::CSystemLog_Win::SyslogLossUntold()) {
        gSyslogWaiting.insert(gSyslogWaiting.end(), events.begin(), events.end());
        BoundSyslogWaiting();
        const std::size_t handed = WriteEntries(gSyslogWaiting, level, Way::SYSLOG);
        std::uint64_t handedUpTo = 0;
        for (std::size_t k = 0; k < handed; ++k) {
            handedUpTo = std::max(handedUpTo, gSyslogWaiting[k].GetRecordID());
        }
        gSyslogWaiting.erase(gSyslogWaiting.begin(),
                             gSyslogWaiting.begin() + static_cast<std::ptrdiff_t>(handed));
        if (!gSyslogWaiting.empty()) {
            TLX_TRACE(TRC_DETAILS, "SystemLogger() %d entries wait for the syslog daemon",
                      static_cast<int>(gSyslogWaiting.size()));
        }
        MoveSyslogPosition(std::max(handedUpTo, last));
        SyslogPosition().Keep();
    }
    return LogPassWaitMs(!gSyslogWaiting.empty() || TLXX::CSystemLog_Win::SyslogLossUntold(),
                         pollInterval);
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
        WriteEntries({event}, level, Way::BOTH);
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
        // The next events wake the logger when they are queued; entries waiting for the daemon,
        // or a loss not told yet, bring it back after the poll interval.
        waitMs = SystemLogPass();
    }
    DropQueue();
    gPosition.reset();
    gSyslogPosition.reset();
    gStoreWaiting.clear();
    gSyslogWaiting.clear();
    TLX_TRACE(TRC_PLUGINS, "SystemLogger () end");
    return 1;
}

} // namespace MPX
