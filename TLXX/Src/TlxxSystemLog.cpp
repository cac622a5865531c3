// The event-log writer and reader.
//
// The writer's id rule and the message table belong together: an id that the writer passes on
// lies in the table's range or is folded to the catch-all id of event 10000, whose text is the
// insertion string itself.
//
// The reader reads whole records behind the last one it handled, at most one record buffer full
// per call, and moves its record number past every record it walked, whether its source is
// listed or not: each record is looked at once.
#include "TlxxSystemLog.h"

#include "Linux/TlxxEventLogSettings_Linux.h"
#include "Linux/TlxxEventStore_Linux.h"
#include "Linux/TlxxMessageModule_Linux.h"
#include "Linux/TlxxSyslog_Linux.h"
#include "TlxxAdminReport.h"
#include "TlxxModule.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <cerrno>
#include <cstring>
#include <ctime>
#include <mutex>
#include <new>
#include <set>
#include <unistd.h>

namespace TLXX {
namespace {

// Trace flag of the message formatting.
constexpr unsigned TRACE_EVENT_LOG = 0x10;
// Status lines, traced at the default level.
constexpr unsigned TRACE_STATUS = 0x20000000;

constexpr uint32_t CustomerBit = 0x20000000;
// Event 10002, the lowest id filed under its own number.
constexpr uint32_t LowestOwnId = 0x20002712;
// Ids from LowestOwnId to 0x20002B64 (event 11108) keep their number.
constexpr uint32_t OwnIdSpan = 0x452;
// Event 10000, under which every other number is filed.
constexpr uint32_t CatchAllId = 0x20002710;
// The log's own notice: event 10000, whose text is the insertion string.
constexpr int DamagedStoreEventId = 10000;
// The event type of a warning.
constexpr int WarningEventType = 2;

uint32_t MessageIdOf(int eventId) {
    const uint32_t id = static_cast<uint32_t>(eventId) | CustomerBit;
    return id - LowestOwnId > OwnIdSpan ? CatchAllId : id;
}

// Whether the text is told for the first time in this process: every report opens a writer.
bool TellOnce(const std::string& text) {
    static std::mutex lock;
    static std::set<std::string> told;
    std::lock_guard<std::mutex> guard(lock);
    return told.insert(text).second;
}

// An operating-system error that made an operation fail, as the error log carries it.
TLX::Exceptions::NATIVE_ERROR OsError(int error) {
    return {2, static_cast<unsigned>(error)};
}

} // namespace

CSystemLog_Win::CSystemLog_Win()
    : m_EventSource(*new (m_EventSourceRoom) Platform::CSyslogSocket),
      m_EventLog(*new (m_EventLogRoom) Platform::CEventStoreWriter) {
    static_assert(sizeof(Platform::CSyslogSocket) == SYSLOG_SOCKET_SIZE &&
                  alignof(Platform::CSyslogSocket) <= 8);
    static_assert(sizeof(Platform::CEventStoreWriter) == STORE_WRITER_SIZE &&
                  alignof(Platform::CEventStoreWriter) <= 8);
}

CSystemLog_Win::CSystemLog_Win(const CSystemLog_Win& other) : CSystemLog_Win() {
    m_SourceName = other.m_SourceName;
}

CSystemLog_Win& CSystemLog_Win::operator=(const CSystemLog_Win& other) {
    if (this != &other) {
        // The handles this writer held are its own; they are released, never shared.
        Close();
        m_SourceName = other.m_SourceName;
    }
    return *this;
}

CSystemLog_Win::~CSystemLog_Win() {
    Close();
    m_EventLog.~CEventStoreWriter();
    m_EventSource.~CSyslogSocket();
}

unsigned int CSystemLog_Win::Open(const std::string& sourceName) {
    TLX::Threading::CThrowState ts;
    try {
        if (!m_SourceName.empty()) {
            TLX_RAISE(ts, ERR_SYSTEM_LOG_ALREADY_OPENED, "");
        }
        if (sourceName.empty()) {
            TLX_RAISE(ts, ERR_INVALID_PARAMETER, "");
        }
        const std::string storePath = Platform::EventStorePath();
        const int stored = m_EventLog.Open(storePath, Platform::EventStoreCapacity());
        const std::string socketPath = Platform::SyslogSocketPath();
        if (const int rc = m_EventSource.Open(socketPath); rc != 0) {
            m_EventLog.Close();
            if (stored != 0) {
                TLX_RAISE_NATIVE(ts, ERR_CANNOT_OPEN_SYSTEM_LOG, OsError(stored), "File=%s",
                                 storePath);
            }
            TLX_RAISE_NATIVE(ts, ERR_SYSTEM_LOG_REGISTRATION_FAILED, OsError(rc), "Socket=%s",
                             socketPath);
        }
        m_SourceName = sourceName;
        // Whoever reads the log learns why its earlier entries are gone, and where they went.
        CDamagedRecord record{storePath, {}, {}};
        if (stored != 0) {
            record.problem =
                std::string(stored == EBADMSG ? "it is no event store" : "it cannot be opened") +
                " (" + std::strerror(stored) + ")";
            record.outcome = "the system event log's entries go to syslog alone, and the file is "
                             "left as it is";
        } else if (!m_EventLog.SetAsideFile().empty()) {
            Report(DamagedStoreEventId, WarningEventType,
                   "The event log " + storePath + " was damaged; it was kept as " +
                       m_EventLog.SetAsideFile() + " and a new event log was begun.");
            record.problem = "it was cut inside its header";
            record.outcome =
                "it was kept as " + m_EventLog.SetAsideFile() + " and a new event log was begun";
        } else if (!m_EventLog.Damage().empty()) {
            record.problem = m_EventLog.Damage();
            record.outcome =
                (m_EventLog.DamageCopy().empty()
                     ? std::string()
                     : "a copy of it is kept as " + m_EventLog.DamageCopy() + ", and ") +
                "its whole entries stay";
        } else if ((m_EventLog.Created() || m_EventLog.Emptied()) &&
                   GetInstallationStart() == InstallationStart::LATER) {
            record.problem = m_EventLog.Created() ? "it was missing" : "it was empty";
            record.outcome = "a new event log was begun, without the entries of the earlier runs";
        }
        if (!record.problem.empty() && TellOnce(DamagedRecordText(record))) {
            if (m_EventLog.SetAsideFile().empty()) {
                Report(DamagedStoreEventId, WarningEventType, DamagedRecordText(record));
            }
            SayOnConsole(DamagedRecordText(record));
            KeepDamagedRecordForTheCore(record);
        }
        return 1;
    } catch (unsigned) {
        auto log = TLX_CONTINUE(ts);
        log.Format("CSystemLog::Open (%s)") << sourceName;
        return log.tryThrow(0);
    }
}

unsigned int CSystemLog_Win::Report(int eventId, int eventType, const std::string& text) {
    return Write(eventId, eventType, text, true, true, nullptr);
}

unsigned int CSystemLog_Win::Store(int eventId, int eventType, const std::string& text) {
    return Write(eventId, eventType, text, true, false, nullptr);
}

bool CSystemLog_Win::SendToSyslog(int eventId, int eventType, const std::string& text) {
    bool taken = false;
    return Write(eventId, eventType, text, false, true, &taken) == 1 && taken;
}

void CSystemLog_Win::SyslogEntriesGivenUp(unsigned count) {
    Platform::CSyslogSocket::CountLost(count);
}

unsigned int CSystemLog_Win::Write(int eventId, int eventType, const std::string& text, bool store,
                                   bool syslog, bool* taken) {
    TLX::Threading::CThrowState ts;
    try {
        if (text.empty()) {
            TLX_RAISE(ts, ERR_INVALID_PARAMETER, "");
        }
        if (!m_EventSource.IsOpen()) {
            TLX_RAISE(ts, ERR_SYSTEM_LOG_NOT_OPENED_FOR_WRITING, "");
        }
        // The text is a C string to every reader of the log.
        const std::vector<std::string> strings{text.substr(0, text.find('\0'))};
        if (Platform::EventRecordLength(m_SourceName, strings) >
            Platform::MAX_EVENT_RECORD_LENGTH) {
            TLX_RAISE(ts, ERR_INVALID_PARAMETER, "Length=%u", strings[0].size());
        }
        const uint32_t messageId = MessageIdOf(eventId);
        const auto type = static_cast<uint16_t>(eventType);
        const time_t now = std::time(nullptr);
        // Neither a store that cannot take the record nor a syslog daemon that is not there
        // stops the caller: its next event may well get through.
        if (store) {
            uint32_t recordNumber = 0;
            (void)m_EventLog.Append(static_cast<uint32_t>(now), messageId, type, m_SourceName,
                                    strings, recordNumber);
        }
        if (syslog) {
            const bool sent =
                m_EventSource.Send(Platform::FormatSyslogDatagram(m_SourceName, type, messageId,
                                                                  strings[0], now, ::getpid()),
                                   taken == nullptr) == 0;
            if (taken != nullptr) {
                *taken = sent;
            }
            if (sent) {
                TellSyslogLoss(now);
            }
        }
        return 1;
    } catch (unsigned) {
        auto log = TLX_CONTINUE(ts);
        log.Format("CSystemLog::Report ()");
        return log.tryThrow(0);
    }
}

bool CSystemLog_Win::TellSyslogLoss(time_t now) {
    // Once the daemon takes entries again its readers learn of the gap, and where the entries are.
    std::string text;
    if (m_EventSource.TellLost([&](unsigned lost) {
            text = std::to_string(lost) +
                   " earlier entries did not reach syslog; the service's event store " +
                   Platform::EventStorePath() + " holds them.";
            return Platform::FormatSyslogDatagram(m_SourceName, WarningEventType,
                                                  MessageIdOf(DamagedStoreEventId), text, now,
                                                  ::getpid());
        }) != 0) {
        TLX_TRACE(TRACE_STATUS, "%s", text);
    }
    return !Platform::CSyslogSocket::LossUntold();
}

bool CSystemLog_Win::SyslogLossUntold() {
    return Platform::CSyslogSocket::LossUntold();
}

unsigned int CSystemLog_Win::Close() {
    // A loss at the end of a burst is told as soon as the daemon takes a notice, not only after
    // the next entry.
    if (m_EventSource.IsOpen()) {
        TellSyslogLoss(std::time(nullptr));
    }
    m_EventSource.Close();
    m_EventLog.Close();
    m_SourceName.clear();
    return 1;
}

CSystemLogReader_Win::CSystemLogReader_Win()
    : m_EventLog(*new (m_EventLogRoom) Platform::CEventStoreReader) {
    static_assert(sizeof(Platform::CEventStoreReader) == STORE_READER_SIZE &&
                  alignof(Platform::CEventStoreReader) <= 8);
    try {
        AllocateRecordBuffer(MAX_RECORD_BUFFER_SIZE);
    } catch (...) {
        // The destructor does not run for an object whose construction failed.
        m_EventLog.~CEventStoreReader();
        throw;
    }
}

CSystemLogReader_Win::CSystemLogReader_Win(const CSystemLogReader_Win& other)
    : CSystemLogReader_Win() {
    m_LogName = other.m_LogName;
    m_EventSources = other.m_EventSources;
}

CSystemLogReader_Win& CSystemLogReader_Win::operator=(const CSystemLogReader_Win& other) {
    if (this != &other) {
        Close();
        m_LogName = other.m_LogName;
        m_EventSources = other.m_EventSources;
        AllocateRecordBuffer(MAX_RECORD_BUFFER_SIZE);
    }
    return *this;
}

CSystemLogReader_Win::~CSystemLogReader_Win() {
    Close();
    m_EventLog.~CEventStoreReader();
}

void CSystemLogReader_Win::AllocateRecordBuffer(size_t size) {
    TLX::Threading::CThrowState ts;
    bool allocated = true;
    try {
        m_RecordBuffer.resize(size);
    } catch (const std::bad_alloc&) {
        allocated = false;
    }
    if (!allocated) {
        TLX_RAISE_NATIVE(ts, ERR_SYSTEM_LOG_ALLOCATION_FAILED, OsError(ENOMEM), "Size=%u", size);
    }
}

unsigned int CSystemLogReader_Win::Open(const std::string& logName,
                                        const std::vector<std::string>& eventSources) {
    TLX::Threading::CThrowState ts;
    if (!m_LogName.empty()) {
        TLX_RAISE(ts, ERR_SYSTEM_LOG_ALREADY_OPENED, "");
    }
    if (logName.empty()) {
        TLX_RAISE(ts, ERR_INVALID_PARAMETER, "");
    }
    const std::string storePath = Platform::EventStorePath();
    if (const int rc = m_EventLog.Open(storePath); rc != 0) {
        TLX_RAISE_NATIVE(ts, ERR_CANNOT_OPEN_SYSTEM_LOG, OsError(rc), "File=%s", storePath);
    }
    m_LogName = logName;
    m_EventSources = eventSources;
    // Close freed the buffer; a reader opened again needs it back.
    if (m_RecordBuffer.size() < MAX_RECORD_BUFFER_SIZE) {
        AllocateRecordBuffer(MAX_RECORD_BUFFER_SIZE);
    }
    m_RecordNumber = getRecordNumber();
    return 1;
}

unsigned int CSystemLogReader_Win::ReadEvents(unsigned long readFlags, unsigned long recordNumber,
                                              unsigned long bytesToRead) {
    TLX::Threading::CThrowState ts;
    m_BytesRead = 0;
    for (;;) {
        if (m_RecordBuffer.size() < bytesToRead) {
            AllocateRecordBuffer(bytesToRead);
        }
        Platform::CEventStoreRead read{EINVAL};
        const auto size = static_cast<uint32_t>(bytesToRead);
        if (readFlags == READ_NEWEST) {
            read = m_EventLog.ReadNewest(m_RecordBuffer.data(), size);
        } else if (readFlags == READ_AFTER) {
            read = m_EventLog.ReadAfter(static_cast<uint32_t>(recordNumber), m_RecordBuffer.data(),
                                        size);
        }
        if (read.m_Error == 0) {
            m_BytesRead = read.m_BytesRead;
            return 1;
        }
        if (read.m_Error != ENOBUFS) {
            TLX_RAISE_NATIVE(ts, ERR_SYSTEM_LOG_READ_FAILED, OsError(read.m_Error),
                             "Failed to read Windows Log, errorCode (%d)", read.m_Error);
        }
        // A single record larger than the buffer: grow it to that record and read again.
        bytesToRead = read.m_BytesNeeded;
    }
}

unsigned long CSystemLogReader_Win::getRecordNumber() {
    ReadEvents(READ_NEWEST, 0, MIN_BYTES_TO_READ);
    Platform::CEventRecordView record;
    if (m_BytesRead == 0 ||
        !Platform::DecodeEventRecord(m_RecordBuffer.data(), m_BytesRead, record)) {
        return 0;
    }
    return record.m_RecordNumber;
}

std::vector<CSystemEvent_Win> CSystemLogReader_Win::ReadEvents() {
    std::vector<CSystemEvent_Win> events;
    ReadEvents(READ_AFTER, static_cast<unsigned long>(m_RecordNumber), MAX_RECORD_BUFFER_SIZE);
    Platform::CEventRecordView record;
    size_t at = 0;
    while (at < m_BytesRead &&
           Platform::DecodeEventRecord(m_RecordBuffer.data() + at, m_BytesRead - at, record)) {
        at += record.m_Length;
        for (const std::string& source : m_EventSources) {
            if (source != record.m_Source) {
                continue;
            }
            CSystemEvent_Win event;
            event.m_RecordNumber = record.m_RecordNumber;
            event.m_TimeGenerated = record.m_TimeGenerated;
            event.m_EventID = record.m_EventID & 0xFFFF;
            event.m_EventType = record.m_EventType;
            std::vector<std::string> strings;
            for (const std::string_view text : record.m_Strings) {
                strings.emplace_back(text);
                if (!text.empty()) {
                    event.m_Args.emplace_back(text);
                }
            }
            if (m_MessageModule) {
                if (std::optional<std::string> message =
                        GetMessageString(record.m_EventID, strings)) {
                    event.m_Message = std::move(*message);
                }
            }
            events.push_back(std::move(event));
        }
        m_RecordNumber = record.m_RecordNumber;
    }
    return events;
}

std::optional<std::string>
CSystemLogReader_Win::GetMessageString(unsigned long messageId,
                                       const std::vector<std::string>& strings) {
    const std::string* text =
        m_MessageModule ? m_MessageModule->Find(static_cast<uint32_t>(messageId)) : nullptr;
    int error = ENOMSG;
    if (text != nullptr) {
        std::string message;
        if ((error = FormatMessageText(*text, strings, message)) == 0) {
            return message;
        }
    }
    TLX_TRACE(TRACE_EVENT_LOG, "GetMessageString(): Format message failed with %d", error);
    return std::nullopt;
}

void CSystemLogReader_Win::SetEventSources(const std::vector<std::string>& eventSources) {
    m_EventSources = eventSources;
}

unsigned int CSystemLogReader_Win::GetMessageResources(const std::string& fileName) {
    auto table = std::make_unique<CMessageTable>();
    if (fileName.empty() ||
        Platform::LoadMessageTable(Platform::ModuleFilePath(fileName), *table) != 0) {
        m_MessageModule.reset();
        return 0;
    }
    m_MessageModule = std::move(table);
    return 1;
}

unsigned int CSystemLogReader_Win::Close() {
    m_LogName.clear();
    m_EventSources.clear();
    m_EventLog.Close();
    m_MessageModule.reset();
    m_RecordBuffer.clear();
    m_RecordBuffer.shrink_to_fit();
    m_BytesRead = 0;
    m_RecordNumber = 0;
    return 1;
}

int CSystemLogReader_Win::isOpened() const {
    return m_EventLog.IsOpen() ? 1 : 0;
}

} // namespace TLXX
