// What the service tells its administrator where an administrator looks, beyond its own trace:
// a settings file or a record that it could not read, and what it does without it. The text goes to
// the service's console (standard error) and, as a warning, into the system event log under the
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

// A record the service keeps for itself (TlxxKeptRecord.h) that a start found damaged: the file,
// what is wrong with it, and what the service goes on with.
struct CDamagedRecord {
    std::string file;
    std::string problem;
    std::string outcome;
    bool operator==(const CDamagedRecord&) const = default;
};

// "The record <file> could not be read whole: <problem>; <outcome>."
std::string DamagedRecordText(const CDamagedRecord& record);

// Tells the damaged record at once (ReportToAdministrator) and keeps it for the core, which tells
// it as an event to every receiver (TakeDamagedRecords): a record is read where the core's event
// queue cannot be reached, in a plugin's start or a disk's first look.
void NoteDamagedRecord(const CDamagedRecord& record);

// The damaged records noted since the last call, in their order.
std::vector<CDamagedRecord> TakeDamagedRecords();

} // namespace TLXX
