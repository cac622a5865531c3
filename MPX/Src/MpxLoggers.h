// The core's three loggers. Each is a thread of the run that wakes once per poll interval (and on
// the stop request, after which it writes one last pass and ends) and drains its own queue, which
// the event distribution fills; the system and file loggers instead wake as soon as the
// distribution has queued events for them, so that an event is in their logs at once whatever the
// poll interval, and otherwise sleep until then (the file logger tries events it could not write
// again after the poll interval, at most a second later):
//     SystemLogger  m_SystemEvents -> the system event log (syslog and the event store)
//     FileLogger    m_FileEvents   -> the event log file (XML, optionally a text file); while
//                                     the loggers run, the distribution writes its events into
//                                     the file itself before it hands them on (KeepEvents), and
//                                     this logger writes again what a full disk refused
//     MailLogger    m_MailEvents   -> one mail per poll interval with that interval's events,
//                                     the first interval beginning with the first event queued
// The system and mail loggers keep their positions in the event log file (the id of the last
// event each took), and their start takes what the file holds after it.
// Each logger applies its own switch and level; settings are read under m_ConfigLock at the start
// of every pass, with no other lock held.
#pragma once

#include "PluginInterface.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <vector>

namespace MPX {

// ---- shared by the three loggers ----

// Whether an event of that severity passes a level setting (DEBUG to ERROR).
bool PassesLevel(std::int32_t severity, std::int32_t level);
// The event's message text in the calling thread's language with its inserts filled by the one rule
// of every event reader (PI::CPluginHelper::FillPlaceHolders);
// empty when the catalogue could not give one.
std::string EventDescription(const PI::CEvent& event);
// Orders events by time stamp, oldest first.
bool EventTimeLess(const PI::CEvent& a, const PI::CEvent& b);
// The severity as the logs write it: "INFORMATION", "WARNING", "ERROR" or "DEBUG".
const char* SeverityName(std::int32_t severity);

// The longest wait of the file logger before it tries again what it could not write.
inline constexpr unsigned LOG_PASS_MAX_MS = 1000;
// The wait of the system and file loggers after a pass: with events left to write, the poll
// interval, at most LOG_PASS_MAX_MS; with none, without a bound, since only the events queued for
// them (or a request) give them anything to do.
unsigned LogPassWaitMs(bool pending, std::uint32_t pollIntervalSeconds);

// What ended a logger's wait for its next pass: its interval, events queued for it, the stop
// request (or the end of the run), the rotate request (file logger only) or the snapshot request
// (snapshot logger only), or a wait result that should not happen.
enum class LoggerWake { TIME_OUT, QUEUED, STOP, ROTATE, OTHER };
// The loggers that the distribution wakes when it has queued events for them.
enum class LoggerQueue { NONE, SYSTEM, FILE, MAIL };
// Waits up to ms for the next pass of a logger; with rotate the file logger's rotate request, with
// snapshot the snapshot logger's save request (m_SaveConfigEvent) ends the wait as ROTATE; with a
// queue, events queued for that logger since its last wait end it as QUEUED.
LoggerWake WaitForPass(unsigned ms, bool rotate, bool snapshot = false,
                       LoggerQueue queue = LoggerQueue::NONE);
// The distribution has queued events for the loggers: each logger's wait with its queue ends.
void LoggerEventsQueued();

// Keeps the restart events that are not kept yet (those without their id) in the event log file
// and stores them as rows of the Event table, before they first leave the core (distributed, or
// taken by a client); the caller holds gEcb.m_RestartEventsLock.
void StoreRestartEvents();

// The next id of an event (its Event row and its entry of the event log file). An id is given once
// for good: ids continue above every id given before, also across restarts and kills, since the
// highest id that may be given is on disk before it is handed out.
std::uint64_t NextEventRecordID();
// An id found in the event log file: later ids are given above it.
void EventRecordIDSeen(std::uint64_t id);
// Whether the start found events of an earlier run: in the record of the highest id, or in the
// event log files.
bool EarlierEventsGiven();
// The lowest id that events of this run carry: a receiver without a kept position takes this run's
// events from it on.
std::uint64_t FirstEventIDOfRun();
// The highest id given so far (0: none): a receiver without a kept position that comes while the
// core runs takes the events from the next on.
std::uint64_t LastEventIDGiven();

// Stores the event as its row of the Event table, under the event's id (given here when it has
// none yet). false when the row could not be written.
bool StoreEventRow(PI::CEvent& event);

// Tests see each wait of a logger before it begins: its queue and its time-out. Null: none.
using LoggerWaitSeam = void (*)(LoggerQueue queue, unsigned ms);
void SetLoggerWaitSeam(LoggerWaitSeam seam);

// ---- system event log ----

// The event source of the core's entries.
extern const std::string SYSTEM_LOG_SOURCE;
// One pass: writes the queued events that pass SystemLogLevel (or drops them when the system log
// is switched off), and tells the syslog daemon's readers of entries it lost. The wait for the
// next pass: for ever (until events are queued) unless a loss is still to be told.
unsigned SystemLogPass();
// Thread body; 1 when it ends.
unsigned SystemLogger();
// Writes the event to the system event log at once when the system log is on and its level passes
// the event: what the file logger's last pass tells comes after the distribution has ended.
void ReportToSystemLog(const PI::CEvent& event);

// ---- event log file ----

struct CFileLogSettings {
    std::string m_XmlPath;
    std::string m_TextPath;
    bool m_FileLogging = false;
    bool m_TextLogging = false;
    std::uint64_t m_SizeLimit = 0; // bytes
    std::uint32_t m_RotationCount = 1;
    std::uint32_t m_PollInterval = 2;
    std::int32_t m_Method = 0;
    std::int32_t m_Level = 0;
};

// A copy of the file logger's settings, taken under m_ConfigLock.
CFileLogSettings ReadFileLogSettings();
// One pass of the file logger: takes the queued events and writes them to the logs, then trims
// or rotates a log that has grown past its limit. Takes m_FileEventsLock for the whole pass, so
// that a reader of the log under that lock never meets a half-made change.
void WriteFileEvents(const CFileLogSettings& settings);
// The last pass, at the stop. On a full disk the room kept beside the XML log ("<log>.room", made
// whole by the first pass that writes the log) is given back and takes as many of the oldest kept
// events as it can; the events it cannot take are told by their number on the console, in the
// trace and in the system event log (EVT_LOG_FILE_EVENTS_NOT_WRITTEN).
void WriteLastFileEvents(const CFileLogSettings& settings);
// The rotation of ROTATE_LOG: rotates the XML log when the method is LOG_ROTATION.
void RotateFileLog(const CFileLogSettings& settings);
// The "Event" line of the XML log for the event (without its line end).
std::string FormatXmlEvent(const PI::CEvent& event);
// The event of such a line; a line that is no element "Event" gives an empty event.
PI::CEvent StoredEvent(const std::string& line);
// The event of a line that holds one whole "Event" element with its EventID (and a Timestamp that
// is a number, where it has one); nothing for any other line (junk, a line cut short, the log's
// first and closing lines).
std::optional<PI::CEvent> WholeStoredEvent(const std::string& line);
// Writes the events into the event log file (and the text log) before the distribution hands them
// on, in their order; what the disk does not take waits for the file logger's next pass, and
// meanwhile in the room beside the log, so that a kill keeps them. A change of the log's state
// that the operator is to learn of is told by TellKeptEventsChange, with no lock of the core held.
// While the loggers do not run, the events are queued in m_FileEvents.
void KeepEvents(const std::vector<PI::CEvent>& events);
void TellKeptEventsChange();
// The space a client's change of a plugin's object holds in the room beside the event log file
// for the events it raises, from its check to its answer: while the log cannot be written (a full
// disk), a change goes ahead only when the room can take its events besides those of the changes
// in flight, so that no event of a change answered DONE is shown without being kept; a disk that
// never had the room (full from the start, or too small for it) refuses every change while the log
// cannot take its events. A refusal says why (TLXX::SayWhyRefused). A log that takes writes (tried
// once more here) on a disk with space for the change's events, a log switched off and a run whose
// loggers do not run grant every change.
class CRoomForChange {
public:
    // changes false: a request that changes nothing, granted as it is.
    explicit CRoomForChange(bool changes = true);
    ~CRoomForChange();
    CRoomForChange(const CRoomForChange&) = delete;
    CRoomForChange& operator=(const CRoomForChange&) = delete;
    // false: the change is to be refused, and nothing of it carried out.
    bool Granted() const { return m_Granted; }

private:
    bool m_Granted = true;
    std::uint64_t m_Held = 0;
};
// From the loggers' start to their end, the distribution keeps its events in the log itself.
void KeepEventsInLog(bool keep);
// Whether the loggers run: the event log file's path and ids are those of the run.
bool EventsKeptInLog();
// The whole events the XML log at the path keeps, in their order: its numbered files from the
// highest number down (each holds the events before those of the file numbered one lower), the log
// itself, then the events the room beside it keeps that the log lacks; the last bound of them,
// and with after only those with ids above it (read back only as far as that id). The caller holds
// m_FileEventsLock. A change cut short is finished first.
std::vector<PI::CEvent> ReadKeptEvents(const std::string& path,
                                       std::size_t bound = std::numeric_limits<std::size_t>::max(),
                                       std::optional<std::uint64_t> after = std::nullopt);
// The events kept in the log (its numbered files and its room) with ids above the id, in the log's
// order: what a receiver whose kept position is that id had not taken, across every rotation
// since.
std::vector<PI::CEvent> KeptEventsAfter(std::uint64_t id);
// The text log's row for the event (without its line end).
std::string FormatTextEvent(const PI::CEvent& event);
// The first line of the text log.
extern const char* const TEXT_LOG_HEADER;
// Shifts the numbered files of the log up by one (the oldest, number count, goes) and makes the
// log number 1; true when that last rename succeeded. A count below 1 counts as 1.
bool LogRotation(const std::string& path, std::uint32_t count);
// The rotation of the XML log: its numbered files move up by one and the log becomes number 1. A
// file that passes the count goes once every receiver's kept position (ReceiverPositionsOnDisk)
// is at or past its events; one that holds events a receiver has not taken stays, numbered above
// the count, where every reader of the log finds it, up to the count and ten more. One that
// passes even that goes all the same, and each such receiver is told how many of its events it
// had not taken. true when the log became number 1. The caller holds m_FileEventsLock.
bool RotateEventLog(const std::string& path, std::uint32_t count);
// Drops the oldest tenth of the log's lines, keeping its header.
void TrimLog(const std::string& path);
// Removes the XML log and its numbered files 1 to 10 and the database's event rows, then queues
// LOG_CLEARED. Always 0.
unsigned ClearLog();
// Whether a clear finds a file to remove: the XML log or one of its numbered files 1 to 10 (a
// rotation leaves only numbered ones until the next event is written).
bool LogFilesPresent(const std::string& path);
// The highest event id that the XML log holds, and with everyFile also its numbered files and the
// broken logs moved aside (their InternalRecordID); 0 when none holds one. Read without
// m_FileEventsLock: the start reads it before the file logger runs.
std::uint64_t HighestLoggedEventID(bool everyFile);
// The events taken but not yet written to every log they are due to (for tests).
std::size_t PendingFileEvents();
void ForgetPendingFileEvents();
// Thread body; 1 when it ends.
unsigned FileLogger();

// ---- mail ----

// Events kept for mail while the server takes none: beyond this many the oldest are dropped.
inline constexpr std::size_t MAIL_BACKLOG_LIMIT = 10000;
// The mail's kept record in the storage folder: its position in the event log and the events it
// waits to send.
inline constexpr const char* MAIL_BACKLOG_FILE = "mailBacklog.xml";
// The mail's position as its record holds it on disk now, told to nobody; none while it keeps
// none.
std::optional<std::uint64_t> KeptMailPosition();
// How long the last pass, at the stop, waits for the mail server.
inline constexpr unsigned MAIL_LAST_PASS_MS = 3000;

// Whether mail can go out with these settings: ERR_SUCCESS, or what stops it: no SMTP server
// (ERR_INVALID_PARAMETER), no recipient (ERR_SMTP_NO_RECIPIENTS), a recipient that is no mail
// address (ERR_SMTP_NO_RECIPIENT_MAIL).
PI::_ERROR_CODE CheckMailServer(const std::string& server);
PI::_ERROR_CODE CheckMailRecipients(const std::string& recipients);
// The same for the administrator, naming the setting and its value; empty when mail can go out.
std::string MailSettingsProblem(const std::string& server, const std::string& recipients);

// One pass: mails the events queued since the last pass that pass MailLogLevel, in one message
// together with those that earlier passes could not mail (or drops them all when mail is switched
// off). A message the server does not take leaves its events kept for the next pass; the first
// such failure after a success is told once, on the console, in the trace and as event
// EVT_MAIL_NOT_DELIVERED to the other receivers. Settings with which no mail can go out (no
// server, a recipient that is no address) keep the events in the same way, until a pass finds them
// mended; each such problem is told once, on the console and in the system log, the first time
// when the logger starts. A pass breaks off its send when the stop is requested; the last pass
// (lastPass) waits MAIL_LAST_PASS_MS at most.
void MailLogPass(bool lastPass = false);
// Thread body; 1 when it ends.
unsigned MailLogger();
// Sends the test message with the mail settings: the mail sender's error number (0: sent).
std::int32_t SendTestMail();

// ---- the run ----

// Starts the three logger threads (the run's start-up).
void StartLoggers();
// True once the loggers are asked to stop (the stop request, or the end of the run).
bool LoggersAskedToStop();
// The run has handed out its last events: a logger asked to stop writes its last pass at once.
void LastEventsHandedOut();
// A stopping logger's wait for the run's last events, at most LOG_PASS_MAX_MS (a run that ended
// its main loop in another way, or a loop with a client instance that keeps it).
void WaitForLastEvents();
// Ends the logger threads and waits for them. They end on m_StopRequest; a run that ends without
// one (the idle stop) tells them here, so that the run never waits for ever.
void WaitForLoggers();

} // namespace MPX
