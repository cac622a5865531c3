// The core's event queue: every event is queued with PushEvent (and stored as a row of the Event
// table); LogEvents, on the run session's thread, hands the queued events to the three loggers'
// queues and to the client instances that asked for events. A client that reads the Event table
// (REST, the GUI's event list) finds every event that any receiver was handed: the restart events,
// which the start's comparison appends without PushEvent, get their rows before they first leave
// the core. Each event gets its id with its row, and carries it to every receiver.
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "Scb.h"

#include "DatabaseException.h"
#include "RaidDataModels.h"
#include "Storage.h"

#include "TlxFiles.h"
#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/path.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

// Whether a sense event repeats one handed out less than delay minutes ago; the older ones are
// forgotten. The caller holds m_EventsLock.
bool RepeatedSense(const PI::CEvent& event, std::uint32_t delayMinutes, std::uint64_t now) {
    auto& recent = gEcb.m_SenseEvents;
    const std::uint64_t window = static_cast<std::uint64_t>(delayMinutes) * 60000;
    recent.erase(std::remove_if(recent.begin(), recent.end(),
                                [&](const PI::CEvent& e) {
                                    return now > e.GetTimeStamp() &&
                                           now - e.GetTimeStamp() > window;
                                }),
                 recent.end());
    for (const PI::CEvent& e : recent) {
        if (e.GetMessageA() == event.GetMessageA() && e.GetID() == event.GetID() &&
            e.GetPlaceHolder3() == event.GetPlaceHolder3()) {
            return true;
        }
    }
    PI::CEvent kept = event;
    kept.SetTimeStamp(now);
    recent.push_back(kept);
    return false;
}

// Copies the event to the loggers' queues and the instances; the caller holds the locks of all.
void HandOut(const PI::CEvent& event, bool toLoggers, bool restart) {
    if (toLoggers) {
        gEcb.m_SystemEvents.push_back(event);
        gEcb.m_MailEvents.push_back(event);
    }
    for (IMPX_IMPL* instance : gEcb.m_Instances) {
        if (!instance->ReceivesEvents()) {
            continue;
        }
        const bool snmp = instance->m_ModuleID == SNMP_MODULE_ID;
        const bool wanted = restart ? !snmp : (event.GetMessageA() != PI::EVT_TEST_TRAP || snmp);
        if (wanted) {
            CSyncGuard sg;
            EnterLock(instance->m_EventsLock, sg, "LogEvents()", "instance->m_EventsLock");
            if (!instance->TookUp(event)) {
                instance->m_Events.push_back(event);
            }
        }
    }
    // Until the SNMP data provider's first client has come, its events wait for it.
    if (!restart && !gEcb.m_SnmpClientSeen) {
        gEcb.m_EarlySnmpEvents.push_back(event);
    }
}

// Keeps the newest MAX_CLIENT_EVENTS of each instance and of the SNMP provider's early events, once
// a distribution has handed out all of its events: one cut for a whole burst rather than one for
// each event. Each run of losses is told once, at the default trace level: a receiver that misses
// events must be visible without a detail trace. The caller holds the distribution's locks.
void BoundClientEvents() {
    for (IMPX_IMPL* instance : gEcb.m_Instances) {
        CSyncGuard sg;
        EnterLock(instance->m_EventsLock, sg, "LogEvents()", "instance->m_EventsLock");
        auto& events = instance->m_Events;
        if (events.size() <= MAX_CLIENT_EVENTS) {
            continue;
        }
        if (!instance->m_EventsDropped) {
            TLX_TRACE(TRC_ERRORS,
                      "The events of client 0x%x (%s) are full at %d: the oldest are dropped "
                      "until it fetches them",
                      instance->m_ModuleID, instance->m_ClientName, MAX_CLIENT_EVENTS);
        }
        instance->m_EventsDropped = true;
        events.erase(events.begin(), events.end() - static_cast<std::ptrdiff_t>(MAX_CLIENT_EVENTS));
    }
    auto& early = gEcb.m_EarlySnmpEvents;
    if (early.size() > MAX_CLIENT_EVENTS) {
        if (!gEcb.m_EarlySnmpDropped) {
            TLX_TRACE(TRC_ERRORS,
                      "More than %d events wait for the SNMP provider's first client: the oldest "
                      "are dropped",
                      MAX_CLIENT_EVENTS);
        }
        gEcb.m_EarlySnmpDropped = true;
        early.erase(early.begin(), early.end() - static_cast<std::ptrdiff_t>(MAX_CLIENT_EVENTS));
    }
}

// The loggers' locks and the instances' lock, in the core's order.
struct CDistributionLocks {
    CDistributionLocks() {
        EnterLock(gEcb.m_SystemEventsLock, system, "LogEvents()", "gEcb.m_SystemEventsLock");
        EnterLock(gEcb.m_FileEventsLock, file, "LogEvents()", "gEcb.m_FileEventsLock");
        EnterLock(gEcb.m_MailEventsLock, mail, "LogEvents()", "gEcb.m_MailEventsLock");
        EnterLock(gEcb.m_InstancesLock, instances, "LogEvents()", "gEcb.m_InstancesLock");
    }
    // The bounds are applied before the locks are left.
    ~CDistributionLocks() { BoundClientEvents(); }
    CDistributionLocks(const CDistributionLocks&) = delete;
    CDistributionLocks& operator=(const CDistributionLocks&) = delete;
    // Left in the opposite order.
    CSyncGuard system, file, mail, instances;
};

// The ids of events. The Event table is made anew at every start and the events of the event log
// file are put back under the ids they carry there, so a new id must lie above every id given in
// any earlier run, also one whose event a kill kept from the file. The highest id that may be given
// is kept in bin/vxevents.id ("<number>" and a line end) and written before an id up to it is
// handed out; ids are reserved there a block at a time, so that a burst costs one write per block
// (a restart skips what is left of the block). The record is read at the run's first id together
// with the ids of the event log file: a record that cannot be read whole, or that lies below the
// ids of the file (a write of it failed), is told, and the ids go on a block above every id of
// the event log files, which covers the ids a kill kept from them.
class CEventRecordIDs {
public:
    std::uint64_t Next() {
        std::lock_guard<std::mutex> guard(m_Lock);
        Load();
        const std::uint64_t id = m_Next++;
        if (id > m_Reserved) {
            m_Reserved = id + RESERVED_BLOCK - 1;
            Keep();
        }
        return id;
    }

    bool GivenBefore() {
        std::lock_guard<std::mutex> guard(m_Lock);
        Load();
        return m_GivenBefore;
    }

    std::uint64_t FirstOfRun() {
        std::lock_guard<std::mutex> guard(m_Lock);
        Load();
        return m_FirstOfRun;
    }

    std::uint64_t LastGiven() {
        std::lock_guard<std::mutex> guard(m_Lock);
        Load();
        return m_Next - 1;
    }

    void Seen(std::uint64_t id) {
        std::lock_guard<std::mutex> guard(m_Lock);
        Load();
        m_Next = std::max(m_Next, id + 1);
    }

private:
    static constexpr std::uint64_t RESERVED_BLOCK = 256;

    static std::string FilePath() {
        boost::filesystem::path program;
        TLX::Misc::CTlxApplication::GetProcessPath(program);
        return (program.parent_path() / "bin" / "vxevents.id").string();
    }

    // The record's number; empty with why in problem when it cannot be read whole (problem stays
    // empty for a record that is not there).
    static std::optional<std::uint64_t> ReadRecord(const std::string& path, std::string& problem) {
        struct stat info {};
        if (::stat(path.c_str(), &info) != 0) {
            if (errno != ENOENT) {
                problem = std::string("it cannot be reached (") + std::strerror(errno) + ")";
            }
            return std::nullopt;
        }
        if (!S_ISREG(info.st_mode)) {
            problem = "it is no file but a folder or another kind of entry";
            return std::nullopt;
        }
        std::ifstream file(path, std::ios::binary);
        if (!file) {
            problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
            return std::nullopt;
        }
        std::string text((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        if (file.bad()) {
            problem = std::string("it cannot be read (") + std::strerror(errno) + ")";
            return std::nullopt;
        }
        // Written whole, the record is the number and its line end: a number without it was cut.
        std::uint64_t value = 0;
        const char* begin = text.data();
        const char* last = text.data() + text.size();
        const auto [end, error] = std::from_chars(begin, last, value);
        if (text.empty()) {
            problem = "it is empty";
        } else if (error != std::errc() || end == begin || end == last ||
                   std::string_view(end, last - end) != "\n") {
            problem = end == last && error == std::errc() ? "its number lacks its line end"
                                                          : "it holds no number";
        } else {
            return value;
        }
        return std::nullopt;
    }

    // Read at the first id of a run (and again when the install tree differs, as tests change it).
    void Load() {
        const std::string path = FilePath();
        if (path == m_Path) {
            return;
        }
        LoadRecord(path);
        m_FirstOfRun = m_Next;
    }

    void LoadRecord(const std::string& path) {
        m_Path = path;
        m_KeepFailed = false;
        std::string problem;
        const std::optional<std::uint64_t> kept = ReadRecord(path, problem);
        m_GivenBefore = kept.value_or(0) > 0 || !problem.empty();
        if (kept && *kept >= HighestLoggedEventID(false)) {
            m_Reserved = *kept;
            m_Next = m_Reserved + 1;
            return;
        }
        const std::uint64_t logged = HighestLoggedEventID(true);
        m_GivenBefore = m_GivenBefore || logged > 0;
        if (!kept && problem.empty() && logged == 0) {
            // No record and no event of an earlier run: the installation's first start.
            m_Reserved = 0;
            m_Next = 1;
            return;
        }
        if (kept) {
            problem =
                "it holds " + std::to_string(*kept) + ", below the ids of the event log files";
        } else if (problem.empty()) {
            problem = "it is missing while the event log files hold events";
        }
        m_Reserved = std::max<std::uint64_t>(logged, kept.value_or(0)) + RESERVED_BLOCK;
        m_Next = m_Reserved + 1;
        // What is no file is left as it is, which this run cannot write either: told here once.
        struct stat info {};
        m_KeepFailed = ::stat(path.c_str(), &info) == 0 && !S_ISREG(info.st_mode);
        TLXX::NoteDamagedRecord(
            {path, problem,
             "event ids go on from " + std::to_string(m_Next) +
                 ", a block above the highest id of the event log files (" +
                 std::to_string(logged) + ")" +
                 (m_KeepFailed ? ", and it is left as it is: the next start goes on above the ids "
                                 "of the event log files again"
                               : ", and the record is written anew")});
    }

    void Keep() {
        if (TLX::Files::ReplaceFileWhole(m_Path, std::to_string(m_Reserved) + "\n")) {
            m_KeepFailed = false;
            return;
        }
        if (!m_KeepFailed) {
            const std::string why = std::strerror(errno);
            TLX_TRACE(TRC_ERRORS, "The highest event id %d could not be kept in %s (%s)",
                      m_Reserved, m_Path, why);
            TLXX::NoteDamagedRecord({m_Path, why,
                                     "the event ids given from now on are not kept in it, and the "
                                     "next start goes on above the ids of the event log files",
                                     true});
        }
        m_KeepFailed = true;
    }

    std::mutex m_Lock;
    std::string m_Path;
    std::uint64_t m_Next = 1;
    std::uint64_t m_Reserved = 0;
    bool m_KeepFailed = false;
    // The record or the event log files showed events of an earlier run.
    bool m_GivenBefore = false;
    // The first id this run may give: every id below it was given (or skipped) before.
    std::uint64_t m_FirstOfRun = 1;
};

CEventRecordIDs& EventRecordIDs() {
    static CEventRecordIDs ids;
    return ids;
}

} // namespace

std::uint64_t NextEventRecordID() {
    return EventRecordIDs().Next();
}

void EventRecordIDSeen(std::uint64_t id) {
    EventRecordIDs().Seen(id);
}

bool EarlierEventsGiven() {
    return EventRecordIDs().GivenBefore();
}

std::uint64_t FirstEventIDOfRun() {
    return EventRecordIDs().FirstOfRun();
}

std::uint64_t LastEventIDGiven() {
    return EventRecordIDs().LastGiven();
}

bool StoreEventRow(PI::CEvent& event) {
    if (event.GetRecordID() == 0) {
        event.SetRecordID(NextEventRecordID());
    }
    auto storage = getDatabasePointer();
    if (!storage) {
        return false;
    }
    RaidDataModels::Event row;
    IMPX_IMPL::SetEventField(row, event);
    try {
        storage->insertWithKey(row);
        TLX_TRACE(TRC_DATABASE, "Event, (%s) inserted to db", row.message);
        return true;
    } catch (const DBEXCEPTION::DatabaseException& e) {
        TLX_TRACE(TRC_DATABASE,
                  "Storage query exception thrown during inserting event (%s) to db. (%s)",
                  row.message, e.what());
        return false;
    }
}

void IMPX_IMPL::PushEvent(const PI::CEvent& event) {
    gEcb.m_Events.push_back(event);
    // The id now, in the order of the queue, which is the order of the event log file: a
    // receiver's kept position in the file is the id of the last event it took. The row follows
    // once the event is kept in the file.
    if (gEcb.m_Events.back().GetRecordID() == 0) {
        gEcb.m_Events.back().SetRecordID(NextEventRecordID());
    }
}

void StoreRestartEvents() {
    // Each once, also one appended after a client took the others: an event without its id is
    // not kept yet.
    std::vector<PI::CEvent*> fresh;
    std::vector<PI::CEvent> kept;
    for (PI::CEvent& event : gEcb.m_RestartEvents) {
        if (event.GetRecordID() == 0) {
            event.SetRecordID(NextEventRecordID());
            fresh.push_back(&event);
            kept.push_back(event);
        }
    }
    KeepEvents(kept);
    for (PI::CEvent* event : fresh) {
        StoreEventRow(*event);
    }
}

std::uint64_t CDLL_Scb_MPX::LogEvents() {
    // Read first: m_ConfigLock comes after every lock the distribution holds.
    std::uint32_t senseDelay;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "LogEvents()", "gEcb.m_ConfigLock");
        senseDelay = gEcb.m_SenseLogDelay;
    }
    // Clients that wait for their events to be kept wait for a distribution that begins after
    // they queued them.
    const std::uint64_t distribution = DistributionBegins();
    std::uint64_t count = 0;
    bool rebootRequired = false;
    // The events to hand out, with whether they go to the loggers (a test trap goes to the SNMP
    // provider alone).
    std::vector<std::pair<PI::CEvent, bool>> batch;
    {
        CSyncGuard events;
        EnterLock(gEcb.m_EventsLock, events, "LogEvents()", "gEcb.m_EventsLock");
        count = gEcb.m_Events.size();
        for (PI::CEvent& event : gEcb.m_Events) {
            const std::int32_t message = event.GetMessageA();
            if (message == PI::EVT_UNKNOWN || message == PI::EVT_INTERNAL) {
                continue;
            }
            if (message == PI::EVT_REBOOT_REQUIRED) {
                if (gEcb.m_RebootRequiredLogged) {
                    continue;
                }
                gEcb.m_RebootRequiredLogged = true;
                rebootRequired = true;
            }
            if (message == PI::EVT_PD_SENSE && RepeatedSense(event, senseDelay, TLX::Misc::now())) {
                continue;
            }
            batch.emplace_back(std::move(event), message != PI::EVT_TEST_TRAP);
        }
        gEcb.m_Events.clear();
    }
    if (!batch.empty()) {
        // Kept in the event log file before anything shows them: the Event table that REST and
        // the GUI read, the other loggers and the clients. A kill after a client was answered or
        // an event shown then costs no event, and each receiver takes up at the next start what
        // the file holds after its kept position.
        std::vector<PI::CEvent> logged;
        for (const auto& [event, toLoggers] : batch) {
            if (toLoggers) {
                logged.push_back(event);
            }
        }
        KeepEvents(logged);
        for (auto& [event, toLoggers] : batch) {
            // The stop leaves no row: the database goes with the run.
            if (toLoggers && event.GetMessageA() != PI::EVT_CORVANE_STOPPED) {
                StoreEventRow(event);
            }
        }
        CDistributionLocks locks;
        for (const auto& [event, toLoggers] : batch) {
            HandOut(event, toLoggers, false);
        }
    }
    if (count != 0) {
        LoggerEventsQueued();
    }
    if (rebootRequired) {
        // Applied after the event locks are left: the core's objects come before them.
        gEcb.m_Status = STATUS_REBOOT_REQUIRED;
        TLX_TRACE(TRC_PLUGIN_CALLS, "Status is REBOOT_REQUIRED now");
        gEcb.RaiseCoreChangeCounts();
    }
    {
        CSyncGuard restart;
        EnterLock(gEcb.m_RestartEventsLock, restart, "LogEvents()", "gEcb.m_RestartEventsLock");
        if (!gEcb.m_RestartEventsLogged && !gEcb.m_RestartEvents.empty()) {
            StoreRestartEvents();
            {
                CDistributionLocks locks;
                for (const PI::CEvent& event : gEcb.m_RestartEvents) {
                    HandOut(event, true, true);
                }
            }
            LoggerEventsQueued();
            gEcb.m_RestartEventsLogged = true;
        }
    }
    TellKeptEventsChange();
    DistributionEnded(distribution);
    return count;
}

} // namespace MPX
