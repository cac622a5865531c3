// The core's rows of the object database: one Manager row for the core, three Log rows for its
// loggers, one System row for the machine, one Task row per task, one Host row per remote host and
// the Event rows of the event log file. Every topology read writes them again
// (SetMPXDatabaseProperties for each core object), after it has left the core's locks and through
// one writer that writes the rows of the reads meanwhile in one pass; the Host rows follow every
// change of the host list.
//
// Writes go through the process's storage (getDatabasePointer), whose kept connections and
// transactions the database module serves. A database failure is traced and otherwise ignored:
// the rows are written again at the next topology read.
#include "Linux/MpxHostNames_Linux.h"
#include "MPX.h"
#include "MpxCoreSettings.h"
#include "MpxHosts.h"
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "Scb.h"

#include "DatabaseException.h"
#include "OperationNameMap.h"
#include "PropertyValueNameMap.h"
#include "RaidDataModels.h"
#include "Storage.h"
#include "StorageDefinition.h"

#include "TlxModule.h"
#include "TlxTrace.h"
#include "TlxxKeptRecord.h"
#include "TlxxSystemInfo.h"

#include <atomic>
#include <condition_variable>
#include <exception>
#include <functional>
#include <map>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

// The core's rows as the reads hand them over, written after every lock of the core is left:
// every client's read, log-in and log-out needs those locks, and a crowd of GUI sessions writing
// the same rows one after the other held them for seconds. One thread at a time writes (a pass
// over the rows handed over so far); a read that hands its rows over while a pass runs waits for
// the next one, which writes the newest rows of every read meanwhile: a crowd of reads at once
// costs a pass or two, not one each, and every read returns with its rows written.
class CRowWriter {
public:
    using Write = std::function<void(DatabaseORM::storage_t&)>;
    // A row and when it was built (BuiltNow; 0: whenever it comes, it is the newest). A read keeps
    // its rows until it has read every object of the core and may hand them over after a client's
    // change has handed the row it built later: the row built later stays.
    struct ROW {
        std::uint64_t Built = 0;
        Write Do;
    };

    // The stamp of a row built now, under the lock of what it is built from.
    static std::uint64_t BuiltNow() {
        static std::atomic<std::uint64_t> built{0};
        return ++built;
    }

    // Hands the rows over by their keys (one built later takes the place of one not written yet)
    // and returns once a pass that began after the hand-over has ended.
    void Hand(std::map<std::uint64_t, ROW>& handed) {
        if (handed.empty()) {
            return;
        }
        std::unique_lock<std::mutex> lock(m_Lock);
        for (auto& [key, row] : handed) {
            ROW& pending = m_Pending[key];
            if (!pending.Do || row.Built == 0 || pending.Built <= row.Built) {
                pending = std::move(row);
            }
        }
        handed.clear();
        const std::uint64_t needed = m_uBegun + 1;
        ++m_uWaiting;
        while (m_uEnded < needed) {
            if (m_bWriting || m_Pending.empty()) {
                m_Passed.wait(lock);
                continue;
            }
            m_bWriting = true;
            std::map<std::uint64_t, ROW> rows = std::exchange(m_Pending, {});
            ++m_uBegun;
            lock.unlock();
            Pass(rows);
            lock.lock();
            ++m_uEnded;
            m_bWriting = false;
            m_Passed.notify_all();
        }
        --m_uWaiting;
    }

    std::size_t Waiting() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_uWaiting;
    }

    // Runs change while no pass runs.
    void WhileIdle(const std::function<void()>& change) {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Passed.wait(lock, [this] { return !m_bWriting; });
        change();
    }

private:
    void Pass(std::map<std::uint64_t, ROW>& rows) {
        if (m_PassHook) {
            m_PassHook();
        }
        auto storage = getDatabasePointer();
        if (!storage) {
            return;
        }
        for (auto& [key, row] : rows) {
            // A row built before the one a pass before wrote would take its change away again.
            std::uint64_t& written = m_Written[key];
            if (row.Built != 0 && row.Built < written) {
                continue;
            }
            written = std::max(written, row.Built);
            try {
                row.Do(*storage);
            } catch (const std::exception& e) {
                // Written again at the next read.
                TLX_TRACE(TRC_DATABASE, "Core row %d not written: %s", key, e.what());
            }
        }
    }

    std::mutex m_Lock;
    std::condition_variable m_Passed;
    std::map<std::uint64_t, ROW> m_Pending;
    // Of each key, when the newest row a pass wrote was built; only a pass touches it.
    std::map<std::uint64_t, std::uint64_t> m_Written;
    bool m_bWriting = false;
    std::uint64_t m_uBegun = 0;
    std::uint64_t m_uEnded = 0;
    std::size_t m_uWaiting = 0;

public:
    // Set while no pass runs.
    std::function<void()> m_PassHook;
};

CRowWriter& RowWriter() {
    static CRowWriter writer;
    return writer;
}

// The rows a CCoreRows of this thread keeps.
thread_local CCoreRows* t_pCoreRows = nullptr;

} // namespace

struct CCoreRows::ROWS {
    std::map<std::uint64_t, CRowWriter::ROW> m_Rows;
};

CCoreRows::CCoreRows() : m_Rows(std::make_unique<ROWS>()), m_pOuter(t_pCoreRows) {
    t_pCoreRows = this;
}

CCoreRows::~CCoreRows() {
    t_pCoreRows = m_pOuter;
    RowWriter().Hand(m_Rows->m_Rows);
}

namespace {

// The row of key: kept by the thread's CCoreRows, or handed over and written now.
void HandRow(std::uint64_t key, std::uint64_t built, CRowWriter::Write write) {
    if (t_pCoreRows != nullptr) {
        t_pCoreRows->Rows().m_Rows[key] = CRowWriter::ROW{built, std::move(write)};
        return;
    }
    std::map<std::uint64_t, CRowWriter::ROW> rows{{key, CRowWriter::ROW{built, std::move(write)}}};
    RowWriter().Hand(rows);
}

// The task list of the last synchronisation of the Task table (in the row writer's passes); the
// first synchronisation after the start takes the tasks present then as having their rows.
struct TaskTableState {
    std::vector<PI::CTask> m_Previous;
    bool m_Synchronised = false;
};

TaskTableState& TaskTable() {
    static TaskTableState state;
    return state;
}

// The task list as the last of the reads took it, under m_TasksLock. A read's rows may reach the
// writer after those of a later read (a read keeps its rows until its other objects are read, a
// client's change of the task list hands its own at once), so the Task table is written from the
// newest list, never from an older one over it: a list taken before a create would take the new
// task's row away again, and no later change might bring it back.
struct NewestTasks {
    std::mutex m_Lock;
    std::vector<PI::CTask> m_Tasks;
};

NewestTasks& NewestTaskList() {
    static NewestTasks newest;
    return newest;
}

// Set once the event log file's events have been stored; one thread stores them at a time.
std::atomic<bool> gEventsPushed{false};
std::mutex gPushLock;

std::string ValueName(std::int32_t value) {
    return std::string(PropertyValueNameMap[value]);
}

std::string SettableProperties(const PI::CObject& object) {
    return PI::CPluginHelper::GetSettablePropertiesJSON(object.GetProperties());
}

std::int64_t Signed(std::uint64_t value) {
    return static_cast<std::int64_t>(value);
}

// A task's row is the row of its id: the task's object path changes with its object's name, and a
// row keyed by the path would be made anew, under another key, at every rename.
bool SameTaskKey(const PI::CTask& a, const PI::CTask& b) {
    return a.GetID() == b.GetID();
}

auto TaskKey(const PI::CTask& task) {
    return DatabaseORM::is_equal(&RaidDataModels::Task::internalId, task.GetID());
}

// The row of an earlier run that a task of the start takes over, which may carry another id: the
// row of its object path and name.
auto EarlierTaskKey(const PI::CTask& task) {
    using RaidDataModels::Task;
    return DatabaseORM::is_equal(&Task::objectPath, task.GetObjectPath()) &&
           DatabaseORM::is_equal(&Task::name, task.GetName());
}

// The task's row: the row of its id, else the row of an earlier run it takes over.
std::vector<RaidDataModels::Task> TaskRows(DatabaseORM::storage_t& storage, const PI::CTask& task) {
    std::vector<RaidDataModels::Task> rows = storage.getAll<RaidDataModels::Task>(TaskKey(task));
    return rows.empty() ? storage.getAll<RaidDataModels::Task>(EarlierTaskKey(task)) : rows;
}

// A task's row is keyed by the task's own number, less 19 (the core's snapshot task, the first
// task of every start, is row 1): a client that keeps a task's id finds the same task after a
// restart, and never another one. A row of an earlier run, matched by its object path and name,
// takes the number; a row that holds the number already keeps it.
void KeyTaskRow(DatabaseORM::storage_t& storage, const PI::CTask& task, int rowId) {
    const std::uint64_t number = task.GetID() & TASK_NUMBER_MASK;
    if (number < 20 || number - 19 > INT16_MAX) {
        return;
    }
    const int wanted = static_cast<int>(number - 19);
    if (wanted == rowId ||
        !storage
             .getAll<RaidDataModels::Task>(DatabaseORM::is_equal(&RaidDataModels::Task::id, wanted))
             .empty()) {
        return;
    }
    // Numbers only: the statement holds nothing a client gave.
    storage.dao->query("UPDATE Task SET ID = " + std::to_string(wanted) +
                       " WHERE ID = " + std::to_string(rowId) + ";");
}

// Updates the first row of the rows found, or inserts the record. A row that holds the record
// already is left alone: every topology read comes here, and most find nothing changed.
template <class Model>
void UpdateOrInsert(DatabaseORM::storage_t& storage, const std::vector<Model>& rows, Model record) {
    if (!rows.empty()) {
        record.id = rows.front().id;
        if (record == rows.front()) {
            return;
        }
        storage.update(record);
    } else {
        record.id = -1;
        storage.insert(record);
    }
}

// The first set of status summaries, read under m_CurrentObjectsLock.
struct Summaries {
    std::int32_t m_Overall = VALUE_OK;
    std::int32_t m_Adapters = VALUE_OK;
    std::int32_t m_LogicalDrives = VALUE_OK;
    std::int32_t m_Disks = VALUE_OK;
};

// The rows are built from the settings (under m_ConfigLock) and written afterwards without it.
RaidDataModels::Manager ManagerRow(const PI::CObject& object, const Summaries& summaries) {
    RaidDataModels::Manager row;
    row.internalId = Signed(object.GetID());
    row.name = "Velmaris Corvane";
    row.version = "7.10.2";
    row.backupFile = gEcb.m_BackupName;
    row.status = ValueName(gEcb.m_Status);
    row.statusOverall = ValueName(summaries.m_Overall);
    row.statusAdapters = ValueName(summaries.m_Adapters);
    row.statusLogicalDrives = ValueName(summaries.m_LogicalDrives);
    row.statusDisks = ValueName(summaries.m_Disks);
    row.pollInterval = static_cast<int>(gEcb.m_PollInterval);
    row.senseLogDelay = static_cast<int>(gEcb.m_SenseLogDelay);
    row.settableProperties = SettableProperties(object);
    return row;
}

RaidDataModels::Log LogRow(const PI::CObject& object, std::uint64_t local) {
    RaidDataModels::Log row;
    row.internalId = Signed(object.GetID());
    row.settableProperties = SettableProperties(object);
    switch (local) {
    case 1:
        row.logType = "FILE_LOG";
        row.logging = ValueName(gEcb.m_FileLogging);
        row.logLevel = ValueName(gEcb.m_FileLogLevel);
        row.textLogging = ValueName(gEcb.m_TextFileLogging);
        row.fileName = gEcb.m_LogFilePath;
        row.fileSize = static_cast<int>(gEcb.m_FileSize);
        row.logMethod = ValueName(gEcb.m_LogMethod);
        row.maxSaveFiles = static_cast<int>(gEcb.m_FileRotate);
        break;
    case 2:
        row.logType = "SYSTEM_LOG";
        row.logging = ValueName(gEcb.m_SystemLogging);
        row.logLevel = ValueName(gEcb.m_SystemLogLevel);
        row.logDestination = ValueName(PI::VAL_APPLICATION_EVENT_LOG);
        break;
    default:
        row.logType = "MAIL_LOG";
        row.logging = ValueName(gEcb.m_MailLogging);
        row.logLevel = ValueName(gEcb.m_MailLogLevel);
        row.smtpServer = gEcb.m_MailLogSMTPServer;
        row.smtpPort = static_cast<int>(gEcb.m_MailLogSMTPPort);
        row.smtpProtocol = gEcb.m_MailLogSMTPProtocol == "smtps" ? "SMTPS" : "SMTP";
        row.recipientEmailAddress = gEcb.m_MailLogRecipient;
        row.senderEmailAddress = gEcb.m_MailLogSender;
        row.senderDescription = gEcb.m_MailLogSenderDescription;
        row.username = gEcb.m_MailLogUsername;
        // The stored form only; the clear password never reaches the database.
        row.password = gEcb.m_MailLogPassword;
        break;
    }
    return row;
}

void WriteLog(DatabaseORM::storage_t& storage, const RaidDataModels::Log& row) {
    UpdateOrInsert(storage,
                   storage.getAll<RaidDataModels::Log>(
                       DatabaseORM::is_equal(&RaidDataModels::Log::logType, row.logType)),
                   row);
}

// The settings' part of the System row; WriteSystem adds the operating system's.
RaidDataModels::System SystemRow(const PI::CObject& object) {
    RaidDataModels::System row;
    row.internalId = Signed(object.GetID());
    if (!gEcb.m_HostName.empty()) {
        row.name = HostNameOrLocalhost();
    }
    // The addresses as the system object shows them.
    for (const PI::CProperty& property : object.GetProperties()) {
        std::vector<std::string> values;
        std::uint64_t selection = 0;
        if (property.GetID() == PI::PROP_IP_ADDRESS) {
            property.GetValue(row.ipaddress, selection);
        } else if (property.GetID() == PI::PROP_IP6_ADDRESS) {
            property.GetValue(row.ip6addr, selection);
        } else if (property.GetID() == PI::PROP_FQDN) {
            property.GetValue(row.fqdn, selection);
        }
    }
    row.admingrp = gEcb.m_RaidAdminGroup;
    row.usergrp = gEcb.m_RaidUserGroup;
    row.singson = ValueName(gEcb.m_CASState);
    row.settableProperties = SettableProperties(object);
    return row;
}

void WriteSystem(DatabaseORM::storage_t& storage, RaidDataModels::System row) {
    const TLXX::COSInfo_Win os;
    std::string text;
    const std::pair<bool (TLXX::COSInfo_Win::*)(std::string&) const,
                    std::string RaidDataModels::System::*>
        texts[] = {
            {&TLXX::COSInfo_Win::GetOSVendor, &RaidDataModels::System::vendor},
            {&TLXX::COSInfo_Win::GetOSProduct, &RaidDataModels::System::os},
            {&TLXX::COSInfo_Win::GetOSEdition, &RaidDataModels::System::edition},
            {&TLXX::COSInfo_Win::GetOSVersion, &RaidDataModels::System::version},
            {&TLXX::COSInfo_Win::GetOSServicePack, &RaidDataModels::System::servPck},
            {&TLXX::COSInfo_Win::GetOSBuildNumber, &RaidDataModels::System::build},
            {&TLXX::COSInfo_Win::GetOSFeatures, &RaidDataModels::System::features},
            {&TLXX::COSInfo_Win::GetProcessorArchitecture, &RaidDataModels::System::procArch},
        };
    for (const auto& [getter, column] : texts) {
        if ((os.*getter)(text)) {
            row.*column = text;
        }
    }
    UpdateOrInsert(storage, storage.getAll<RaidDataModels::System>(), row);
}

std::string HostText(const PI::CObject& host, std::int32_t id) {
    std::string text;
    if (const PI::CProperty* property = host.FindProperty(id)) {
        property->GetValue(text);
    }
    return text;
}

RaidDataModels::Host HostRow(const PI::CObject& host) {
    RaidDataModels::Host row;
    row.hostId = static_cast<int>(host.GetID() & 0x7FFFFFFF);
    row.internalId = Signed(host.GetID());
    row.hostname = HostText(host, PI::PROP_NAME);
    if (const PI::CProperty* port = host.FindProperty(PI::PROP_PORT_NUMBER)) {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        if (port->GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS) {
            row.port = std::to_string(value);
        }
    }
    row.username = HostText(host, PI::PROP_USERNAME);
    row.userComment = HostText(host, PI::HEADING_COMMENT);
    row.hostCertificate = HostText(host, PI::PROP_HOST_CERTIFICATE);
    row.userCertificate = HostText(host, PI::PROP_CLIENT_CERTIFICATE);
    row.userKeyFile = HostText(host, PI::PROP_CLIENT_KEY_FILE);
    row.ipAddress = HostText(host, PI::PROP_IP_ADDRESS);
    row.fqdn = HostText(host, PI::PROP_FQDN);
    if (const PI::CProperty* status = host.FindProperty(PI::PROP_STATUS)) {
        int value = 0;
        std::vector<int> choices;
        if (status->GetValue(value, choices) == PI::ERR_SUCCESS) {
            row.status = ValueName(value);
        }
    }
    return row;
}

} // namespace

void WriteHostRows(const std::vector<PI::CObject>& hosts) {
    auto storage = getDatabasePointer();
    if (!storage) {
        return;
    }
    for (const PI::CObject& host : hosts) {
        RaidDataModels::Host row = HostRow(host);
        try {
            UpdateOrInsert(*storage,
                           storage->getAll<RaidDataModels::Host>(DatabaseORM::is_equal(
                               &RaidDataModels::Host::hostname, row.hostname)),
                           row);
        } catch (const DBEXCEPTION::DatabaseException& e) {
            TLX_TRACE(TRC_DATABASE, "Host (%s) not written: %s", row.hostname, e.what());
        }
    }
}

void RemoveHostRow(std::uint64_t id) {
    auto storage = getDatabasePointer();
    if (!storage) {
        return;
    }
    try {
        storage->remove<RaidDataModels::Host>(
            DatabaseORM::is_equal(&RaidDataModels::Host::internalId, id));
    } catch (const DBEXCEPTION::DatabaseException& e) {
        TLX_TRACE(TRC_DATABASE, "Host (0x%x) not removed: %s", id, e.what());
    }
}

void IMPX_IMPL::SetEventField(RaidDataModels::Event& row, const PI::CEvent& event) {
    static const std::map<std::string, std::string RaidDataModels::Event::*> columns = {
        {"EventID", &RaidDataModels::Event::eventId},
        {"Host", &RaidDataModels::Event::hostname},
        {"Source", &RaidDataModels::Event::source},
        {"Timestamp", &RaidDataModels::Event::timestamp},
        {"Datetime", &RaidDataModels::Event::dateTime},
        {"Severity", &RaidDataModels::Event::severity},
        {"Description", &RaidDataModels::Event::message},
        {"Placeholders", &RaidDataModels::Event::placeholders},
        {"SequenceNumber", &RaidDataModels::Event::sequenceNumber},
    };
    for (const auto& [name, value] : PI::CPluginHelper::StringifyEventMessage(event)) {
        if (auto column = columns.find(name); column != columns.end()) {
            row.*(column->second) = value;
        }
    }
    // The event's own id, which it keeps across restarts; without one the database gives it.
    row.id = event.GetRecordID() != 0 ? static_cast<int>(event.GetRecordID()) : -1;
}

void IMPX_IMPL::SetTaskField(RaidDataModels::Task& row, const PI::CTask& task) {
    row.id = -1;
    row.internalId = Signed(task.GetID());
    row.name = task.GetName();
    row.objectPath = task.GetObjectPath();
    row.objectIdInternal = task.GetObjectIDInternal();
    row.objectId = Signed(task.GetObjectID());
    row.operationId = task.GetOperationID();
    row.operation = std::string(OperationNameMap[task.GetOperationID()]);
    row.start = Signed(task.GetStartTime());
    row.next = Signed(task.GetNextTime());
    row.last = Signed(task.GetLastTime());
    row.rule = Signed(task.GetRule());
    row.every = task.GetEveryCount();
    row.errors = task.GetErrorCount();
    row.isEditable = task.IsEditable() ? 1 : 0;
    row.status = ValueName(TaskState(task));
}

PI::_ERROR_CODE IMPX_IMPL::InsertObjectToDatabase(const PI::CEvent& event) {
    // An event without an id gets a new one: every row's id is the core's.
    PI::CEvent stored = event;
    StoreEventRow(stored);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::InsertObjectToDatabase(const PI::CTask& task) {
    auto storage = getDatabasePointer();
    if (!storage) {
        return PI::ERR_SUCCESS;
    }
    RaidDataModels::Task row;
    SetTaskField(row, task);
    try {
        storage->insert(row);
        const auto rows = storage->getAll<RaidDataModels::Task>(TaskKey(task));
        if (!rows.empty()) {
            KeyTaskRow(*storage, task, rows.front().id);
        }
        TLX_TRACE(TRC_DATABASE, "Task inserted to db!");
    } catch (const DBEXCEPTION::DatabaseException& e) {
        TLX_TRACE(TRC_DATABASE, "Task (%s) not inserted: %s", row.name, e.what());
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::UpdateObjectInDatabase(const PI::CTask& task) {
    auto storage = getDatabasePointer();
    if (!storage) {
        return PI::ERR_GENERAL;
    }
    try {
        const auto rows = TaskRows(*storage, task);
        if (rows.empty()) {
            return PI::ERR_SUCCESS;
        }
        RaidDataModels::Task row = rows.front();
        SetTaskField(row, task);
        row.id = rows.front().id;
        storage->update(row);
        KeyTaskRow(*storage, task, row.id);
        return PI::ERR_SUCCESS;
    } catch (const DBEXCEPTION::DatabaseException& e) {
        TLX_TRACE(TRC_DATABASE, "Task (%s) not updated: %s", task.GetName(), e.what());
        return PI::ERR_GENERAL;
    }
}

PI::_ERROR_CODE IMPX_IMPL::RemoveObjectFromDatabase(const PI::CTask& task) {
    auto storage = getDatabasePointer();
    if (!storage) {
        return PI::ERR_SUCCESS;
    }
    try {
        storage->remove<RaidDataModels::Task>(TaskKey(task));
    } catch (const DBEXCEPTION::DatabaseException& e) {
        TLX_TRACE(TRC_DATABASE, "Task (%s) not removed: %s", task.GetName(), e.what());
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::PushXMLStoredEventsToDatabase() {
    if (gEventsPushed) {
        TLX_TRACE(TRC_DATABASE,
                  "Events pushed already once before, LEAVING PushXMLStoredEventsToDatabase ()");
        return PI::ERR_SUCCESS;
    }
    std::lock_guard<std::mutex> once(gPushLock);
    if (gEventsPushed) {
        return PI::ERR_SUCCESS;
    }
    std::string path;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "PushXMLStoredEventsToDatabase()", "gEcb.m_ConfigLock");
        path = gEcb.m_LogFilePath;
    }
    if (!LogFilesPresent(path)) {
        // Tried again at the next call: the file logger may not have written yet. A log just
        // rotated has its events in its numbered files.
        return PI::ERR_SUCCESS;
    }
    PI::COperation stored;
    const PI::_ERROR_CODE result = GetStoredEvents(stored);
    if (result != PI::ERR_SUCCESS) {
        return result;
    }
    // The events come back under the ids they had when they were raised, so that an id names
    // the same event after a restart. The file holds this run's events too, and they have their
    // rows already. An entry written before events had ids gets a new one.
    std::set<int> present;
    if (auto storage = getDatabasePointer()) {
        try {
            for (const RaidDataModels::Event& row : storage->getAll<RaidDataModels::Event>()) {
                present.insert(row.id);
            }
        } catch (const DBEXCEPTION::DatabaseException& e) {
            TLX_TRACE(TRC_DATABASE, "Event rows not read: %s", e.what());
        }
    }
    for (PI::CEvent& event : stored.GetEvents()) {
        if (event.GetRecordID() != 0) {
            EventRecordIDSeen(event.GetRecordID());
            if (present.count(static_cast<int>(event.GetRecordID())) != 0) {
                continue;
            }
        }
        StoreEventRow(event);
    }
    gEventsPushed = true;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::SetMPXDatabaseProperties(const PI::CObject& object) {
    const std::uint64_t local = object.GetID() & 0xFFFFFFFFFFFFULL;
    Summaries summaries;
    if (local == 0) {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "SetMPXDatabaseProperties()",
                  "gEcb.m_CurrentObjectsLock");
        summaries = {gEcb.m_SystemStatus, gEcb.m_AdapterStatus, gEcb.m_LogicalDriveStatus,
                     gEcb.m_PhysicalDriveStatus};
    }
    bool taskKnown = false;
    const bool tasksListed = local != 4 || LastRunTasksListed();
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_TasksLock, sg, "SetMPXDatabaseProperties()", "gEcb.m_TasksLock");
        if (local == 4 && tasksListed) {
            NewestTasks& newest = NewestTaskList();
            std::lock_guard<std::mutex> guard(newest.m_Lock);
            newest.m_Tasks = gEcb.m_Tasks;
        }
        taskKnown =
            std::any_of(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                        [&](const PI::CTask& task) { return task.GetID() == object.GetID(); });
    }
    // The event log file is read under m_FileEventsLock, which comes before m_ConfigLock.
    PushXMLStoredEventsToDatabase();
    CRowWriter::Write write;
    std::uint64_t built = 0;
    {
        CSyncGuard config;
        EnterLock(gEcb.m_ConfigLock, config, "SetMPXDatabaseProperties()", "gEcb.m_ConfigLock");
        built = CRowWriter::BuiltNow();
        switch (local) {
        case 0:
            write = [row = ManagerRow(object, summaries)](DatabaseORM::storage_t& storage) {
                UpdateOrInsert(storage, storage.getAll<RaidDataModels::Manager>(), row);
            };
            break;
        case 1:
        case 2:
        case 5:
            write = [row = LogRow(object, local)](DatabaseORM::storage_t& storage) {
                WriteLog(storage, row);
            };
            break;
        case 3:
            write = [row = SystemRow(object)](DatabaseORM::storage_t& storage) {
                WriteSystem(storage, row);
            };
            break;
        default:
            break;
        }
    }
    switch (local) {
    case 0:
    case 1:
    case 3:
    case 5:
        HandRow(local, built, std::move(write));
        return PI::ERR_SUCCESS;
    case 2:
        if (!getDatabasePointer()) {
            return PI::ERR_GENERAL;
        }
        HandRow(local, built, std::move(write));
        return PI::ERR_SUCCESS;
    case 4:
        // Not from a list that the start has not filled with the last run's tasks yet.
        if (!tasksListed) {
            return PI::ERR_SUCCESS;
        }
        HandRow(local, 0, [](DatabaseORM::storage_t& storage) {
            std::vector<PI::CTask> tasks;
            {
                NewestTasks& newest = NewestTaskList();
                std::lock_guard<std::mutex> guard(newest.m_Lock);
                tasks = newest.m_Tasks;
            }
            TaskTableState& state = TaskTable();
            if (!state.m_Synchronised) {
                state.m_Previous = tasks;
                state.m_Synchronised = true;
                // The tasks of the start have their rows from an earlier run, unless the
                // database is new: a task without a row would never get one.
                for (const PI::CTask& task : tasks) {
                    if (TaskRows(storage, task).empty()) {
                        InsertObjectToDatabase(task);
                    }
                }
            }
            for (const PI::CTask& task : tasks) {
                if (std::none_of(state.m_Previous.begin(), state.m_Previous.end(),
                                 [&](const PI::CTask& p) { return SameTaskKey(p, task); })) {
                    InsertObjectToDatabase(task);
                }
            }
            for (const PI::CTask& task : tasks) {
                UpdateObjectInDatabase(task);
            }
            for (const PI::CTask& previous : state.m_Previous) {
                if (std::none_of(tasks.begin(), tasks.end(),
                                 [&](const PI::CTask& t) { return SameTaskKey(t, previous); })) {
                    RemoveObjectFromDatabase(previous);
                }
            }
            state.m_Previous = tasks;
        });
        return PI::ERR_SUCCESS;
    case 8:
        return PI::ERR_SUCCESS;
    default:
        if (local >= FIRST_LDAP_NUMBER && local < 20) {
            return PI::ERR_INVALID_OBJECT_ID;
        }
        return taskKnown ? PI::ERR_SUCCESS : PI::ERR_INVALID_OBJECT_ID;
    }
}

void IMPX_IMPL::WriteCoreRows() {
    // Not in the instance list: no client, and no write access to report.
    IMPX_IMPL reader;
    std::vector<PI::CObject> objects;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "Run()", "gEcb.m_CurrentObjectsLock");
        // The scheduler's Task rows last.
        objects = {gEcb.m_MPXObject,    gEcb.m_FileLogObject, gEcb.m_SystemLogObject,
                   gEcb.m_SystemObject, gEcb.m_MailLogObject, gEcb.m_SchedulerObject};
    }
    {
        CCoreRows rows;
        for (PI::CObject& object : objects) {
            reader.GetMPXProperties(object.GetID(), object.GetProperties(), 1);
            reader.SetMPXDatabaseProperties(object);
        }
    }
    std::vector<PI::CObject> hosts;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ServerLock, sg, "Run()", "gEcb.m_ServerLock");
        hosts = gEcb.m_HostObjects;
    }
    WriteHostRows(hosts);
}

void SetCoreRowsPassHook(std::function<void()> hook) {
    RowWriter().WhileIdle([&] { RowWriter().m_PassHook = std::move(hook); });
}

std::size_t CoreRowReadsWaiting() {
    return RowWriter().Waiting();
}

void ForgetDatabaseState() {
    RowWriter().WhileIdle([] {
        TaskTable() = TaskTableState();
        gEventsPushed = false;
    });
}

// The images are no rows of the object model (StorageDefinition.h): the table holds the text of
// each record under its file's name, written whole over the one before, and is made by the first
// write of a database that lacks it.
void KeepRecordImagesInTheDatabase(bool keep) {
    if (!keep) {
        TLXX::WriteRecordImages();
        TLXX::KeepRecordImagesIn({});
        return;
    }
    const auto storage = getDatabasePointer();
    if (!storage) {
        return;
    }
    TLXX::CRecordImages images;
    images.where = "the object database " + storage->dao->getFileName();
    images.load = [](const std::string& name, std::string& text, std::string& error) {
        try {
            const auto database = getDatabasePointer();
            if (!database) {
                error = "there is no object database";
                return false;
            }
            const std::vector<std::string> cells = database->dao->query(
                "SELECT CONTENT FROM KeptRecord WHERE NAME = ?;", std::vector<std::string>{name});
            text = cells.empty() ? std::string() : cells.front();
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            return false;
        }
    };
    images.save = [](const std::string& name, const std::string& text, std::string& error) {
        try {
            const auto database = getDatabasePointer();
            if (!database) {
                error = "there is no object database";
                return false;
            }
            database->dao->query(DatabaseORM::KEPT_RECORD_TABLE);
            database->dao->query("INSERT INTO KeptRecord (NAME, CONTENT) VALUES (?, ?) ON "
                                 "CONFLICT (NAME) DO UPDATE SET CONTENT = excluded.CONTENT;",
                                 std::vector<std::string>{name, text});
            return true;
        } catch (const std::exception& e) {
            error = e.what();
            TLX_TRACE(TRC_DATABASE, "The image of the record %s was not written: %s", name, error);
            return false;
        }
    };
    TLXX::KeepRecordImagesIn(std::move(images));
}

} // namespace MPX
