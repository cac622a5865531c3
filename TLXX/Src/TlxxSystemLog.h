// The system event log: the writer that files the system's events, and the reader that hands
// records back by number.
//
// On this machine an entry goes two ways: as a syslog datagram to the local syslog socket, and
// into the service's own event store, a capped file beside the binaries, which the reader reads.
// Every log name means that one store, as every unknown log name meant the application log where
// the system came from. The settings of Linux/TlxxEventLogSettings_Linux.h say where both live.
//
// Each object is the only owner of its socket, store file, message table and record buffer: a
// copy takes the names (and the reader's list of event sources) as values but none of these, and
// the reader's copy gets a record buffer of its own, so nothing is closed or freed twice. A copy
// is a closed object that keeps its source's names; nothing in the system copies a writer or
// reader.
//
// Failures are raised under the base library's throw-state protocol with the error codes of
// vxbasex (TlxxModule.h), the operating system's error where one caused them, and a text naming
// the file, socket or length at fault. The writer's Open and Report add their own line to the
// error log; on a thread that has exceptions switched off they return 0 instead, and the error
// becomes the thread's last error log. The reader adds nothing and passes its errors on as raised.
//
// The socket and the store (Linux/TlxxSyslog_Linux.h, Linux/TlxxEventStore_Linux.h) stay behind
// this header: each object keeps them in room of its own, whose size the library checks where it
// builds them.
#pragma once

#include "TlxxMessageTable.h"
#include "TlxxModule.h"
#include "TlxxSystemRecords.h"

#include <cstdint>
#include <ctime>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace TLXX::Platform {
class CSyslogSocket;
class CEventStoreWriter;
class CEventStoreReader;
} // namespace TLXX::Platform

namespace TLXX {

class CSystemLog_Win {
public:
    CSystemLog_Win();
    CSystemLog_Win(const CSystemLog_Win& other);
    CSystemLog_Win& operator=(const CSystemLog_Win& other);
    ~CSystemLog_Win();

    // Opens the event store and the syslog socket for the event source. Raises 0x20050001 when
    // already open, 0x20050002 for an empty name, 0x20050003 when neither the store can be opened
    // nor a socket made, and 0x20050004 when no socket can be made. A store that cannot be opened
    // (or is no event store) is left as it is and the writer files into syslog alone; that, a
    // store with damaged stretches, one set aside and one that was missing at a later start of
    // the installation are told once in the process, on the console, to syslog and as an event of
    // the core (TLXX::NoteDamagedRecord's way). Returns 1 (0 for a failure with exceptions off).
    unsigned int Open(const std::string& sourceName);

    // Files one entry: the event number (10000 up; bit 29 may be set) becomes the message id,
    // numbers outside 10002 to 11108 the id of event 10000; the event type's low 16 bits are
    // kept; the text is the entry's one insertion string, up to its first NUL. Raises 0x20050002
    // for an empty or overlong text and 0x20050007 when not open. An entry that the store or the
    // syslog daemon does not take goes unnoticed by the caller; the daemon's readers get one
    // warning with the number of entries lost, after the first entry that it takes again (or at
    // the Close of a writer, when the daemon takes the warning then).
    // Returns 1 (0 for a failure with exceptions off).
    unsigned int Report(int eventId, int eventType, const std::string& text);

    // The entry one way only, for a writer that keeps a position of its own for each way and
    // hands each entry on once: into the store alone (Store, as Report files it), or to syslog
    // alone (SendToSyslog: whether the daemon took it). An entry the daemon did not take is no
    // loss of the process's: its writer keeps it and sends it again once the daemon is back, and
    // tells those it gives up (SyslogEntriesGivenUp). Same raises as Report.
    unsigned int Store(int eventId, int eventType, const std::string& text);
    bool SendToSyslog(int eventId, int eventType, const std::string& text);
    // A writer that keeps the entries the daemon did not take gives up that many (it keeps only so
    // many, or a start found them no more): the daemon's readers are told their number with the
    // next warning of entries lost.
    static void SyslogEntriesGivenUp(unsigned count);

    // Releases both handles and forgets the source name; the writer may be opened again. A loss
    // of entries that no warning has told of yet is told first, when the daemon takes it.
    unsigned int Close();

    // Whether entries of this process were lost to the syslog daemon that no warning has told of
    // yet: a writer opened and closed again, with no entry, tells them.
    static bool SyslogLossUntold();

protected:
    // Sends the warning of a loss not told yet; true when none is left untold.
    bool TellSyslogLoss(time_t now);
    // Report's work, each way as asked; with taken, the daemon's answer, and a datagram it did not
    // take is not counted as lost.
    unsigned int Write(int eventId, int eventType, const std::string& text, bool store, bool syslog,
                       bool* taken);

    std::string m_SourceName;
    static constexpr unsigned SYSLOG_SOCKET_SIZE = 40;
    static constexpr unsigned STORE_WRITER_SIZE = 152;
    alignas(8) unsigned char m_EventSourceRoom[SYSLOG_SOCKET_SIZE];
    alignas(8) unsigned char m_EventLogRoom[STORE_WRITER_SIZE];
    Platform::CSyslogSocket& m_EventSource;
    Platform::CEventStoreWriter& m_EventLog;
};

class CSystemLogReader_Win {
public:
    CSystemLogReader_Win();
    CSystemLogReader_Win(const CSystemLogReader_Win& other);
    CSystemLogReader_Win& operator=(const CSystemLogReader_Win& other);
    ~CSystemLogReader_Win();

    // Opens the log and keeps the sources; from then on ReadEvents returns the records written
    // after this call. An empty log opens too. Raises 0x20050001 when already open, 0x20050002
    // for an empty name, 0x20050003 when the store cannot be opened.
    unsigned int Open(const std::string& logName, const std::vector<std::string>& eventSources);

    // The records of the listed sources written since the last call, each once and in order,
    // at most one record buffer's worth per call; later records come with the next call. A
    // record of a source that stands twice in the list comes twice. Raises 0x2005000C when the
    // store cannot be read and 0x2005000B when the buffer cannot grow.
    std::vector<CSystemEvent_Win> ReadEvents();

    void SetEventSources(const std::vector<std::string>& eventSources);

    // Takes the message table of a library (see Linux/TlxxMessageModule_Linux.h) for the records'
    // messages; 1 when loaded, else 0 and records come without messages. Replaces any table
    // loaded before.
    unsigned int GetMessageResources(const std::string& fileName);

    // Forgets the log name and the sources, closes the log, releases the message table, frees
    // the record buffer and sets the counters to 0. Open allocates the buffer again.
    unsigned int Close();

    int isOpened() const;

protected:
    // The record buffer's size at construction and the byte count of every forward read.
    static constexpr unsigned long MAX_RECORD_BUFFER_SIZE = 65536;
    // The byte count of the read that finds the newest record.
    static constexpr unsigned long MIN_BYTES_TO_READ = 512;

    // Raw read flags: the newest record; the records behind a record number.
    static constexpr unsigned long READ_NEWEST = 0x9;
    static constexpr unsigned long READ_AFTER = 0x6;

    // One raw read into the record buffer, which grows when a single record needs more.
    unsigned int ReadEvents(unsigned long readFlags, unsigned long recordNumber,
                            unsigned long bytesToRead);

    // The message of an id with the record's insertion strings (empty ones included) filled in;
    // nothing, and a trace line, when it cannot be formatted.
    std::optional<std::string> GetMessageString(unsigned long messageId,
                                                const std::vector<std::string>& strings);

    // The number of the newest record; 0 for an empty log.
    unsigned long getRecordNumber();

    std::string m_LogName;
    std::vector<std::string> m_EventSources;
    static constexpr unsigned STORE_READER_SIZE = 80;
    alignas(8) unsigned char m_EventLogRoom[STORE_READER_SIZE];
    Platform::CEventStoreReader& m_EventLog;
    std::unique_ptr<const CMessageTable> m_MessageModule;
    std::vector<uint8_t> m_RecordBuffer;
    uint32_t m_BytesRead = 0;
    uint64_t m_RecordNumber = 0;

private:
    void AllocateRecordBuffer(size_t size);
};

} // namespace TLXX
