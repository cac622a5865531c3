// What the service tells its administrator where an administrator looks, beyond its own trace:
// a settings file that it could not read, and what it does without it. The text goes to the
// service's console (standard error) and, as a warning, into the system event log under the
// service's event source; the damaged file is kept as a copy beside it, so that nothing saved
// later can take away what was there.
#pragma once

#include <string>
#include <vector>

namespace TLX::Exceptions {
class CErrorLog;
}

namespace TLXX {

// The event source of every entry the service files in the system event log.
inline constexpr const char* SERVICE_EVENT_SOURCE = "Velmaris RAID";

// Writes one line "vxservice: <text>" to standard error.
void SayOnConsole(const std::string& text);

// Says the text on the console and files it as a warning in the system event log. A log that
// cannot be written is passed over (traced); nothing is raised.
void ReportToAdministrator(const std::string& text);

// An error on one line, for those reports: its message and the text of its first entry, as
// "Could not find key in INI-file (Key=Modules)".
std::string ShortErrorText(const TLX::Exceptions::CErrorLog& log);

// Copies the file to "<file>.damaged" beside it, over an earlier copy; the copy's path, or empty
// when none could be made (the file is no regular file, or cannot be read or written).
std::string KeepDamagedCopy(const std::string& file);

// Whether this start is the installation's first, as the dispatcher finds at its start (the start
// that gives the installation its secrets): a record that a first start makes is made without a
// word then, and told when a later start has to make it again. UNKNOWN in a program that runs no
// dispatcher's start, which tells neither.
enum class InstallationStart { UNKNOWN, FIRST, LATER };
void SetInstallationStart(InstallationStart start);
InstallationStart GetInstallationStart();

// A record that the service keeps beside its database (a counter, a snapshot, its keys, its
// secrets, an event log) that could not be read whole or cannot be written: told once where the
// administrator looks, on the console and in the system event log as "<file> <what>", and as an
// event of the core naming the file (EVT_RECORD_DAMAGED), which the core raises from the reports
// it takes. what says what is wrong and what the service does instead.
void ReportRecord(const std::string& file, const std::string& what);

// The event of ReportRecord alone, for a report told on the console and in the system event log
// already (the system event log's own store).
void QueueRecordReport(const std::string& file, const std::string& what);

struct CRecordReport {
    std::string m_File;
    std::string m_What;
};

// The reports made since the last call, oldest first; each is taken once. Reports made before the
// core takes them (the dispatcher's, a module's loaded before the core) wait for it.
std::vector<CRecordReport> TakeRecordReports();

// Called after each report with nothing held (the core wakes its run with it); nullptr for none.
void SetRecordReportWake(void (*wake)());

} // namespace TLXX
