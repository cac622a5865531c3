// What the service tells its administrator where an administrator looks, beyond its own trace:
// a settings file or a record that it could not read, and what it does without it. The text goes to
// the service's console (standard error) and, as a warning, into the system event log under the
// service's event source; the damaged file is kept as a copy beside it, so that nothing saved
// later can take away what was there.
#pragma once

#include "TlxSettingsFile.h"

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

// A record the service keeps for itself (TlxxKeptRecord.h, and those beside the database: the
// event id record, the snapshot, the token keys, the secrets, the event log files and the system
// event log's store) that could not be read whole, or with unwritten that cannot be written: the
// file, what is wrong with it, and what the service goes on with.
struct CDamagedRecord {
    std::string file;
    std::string problem;
    std::string outcome;
    bool unwritten = false;
    // What the file is to its reader: a record the service keeps, or a settings file.
    std::string what = "record";
    // A record told unwritten before that is written again (problem and outcome are empty).
    bool writtenAgain = false;
    bool operator==(const CDamagedRecord&) const = default;
};

// "The record <file> could not be read whole: <problem>; <outcome>." ("cannot be written" for an
// unwritten one, "is written again" for one written again; "The settings file" for a settings
// file).
std::string DamagedRecordText(const CDamagedRecord& record);

// Tells the damaged record at once (ReportToAdministrator) and keeps it for the core, which tells
// it as an event to every receiver (TakeDamagedRecords): a record is read where the core's event
// queue cannot be reached, in a plugin's start or a disk's first look, another module, or a
// logger's pass.
void NoteDamagedRecord(const CDamagedRecord& record);

// Tells a record that was told unwritten (NoteDamagedRecord with unwritten) and is written again
// now, once, as NoteDamagedRecord tells; a record that was not told so is passed over. Its writer
// calls it after every write that succeeded.
void NoteRecordWritten(const std::string& file);

// Marks a record's file that a start found behind the other (it missed the last run's writes)
// as one whose next write is told as written again (NoteRecordWritten), as the run that could not
// write it told it unwritten; nothing is told now.
void NoteRecordBehind(const std::string& file);

// Reads a settings file of the install tree that a start reads (TLX::INI_Files::ReadSettings into
// ini). One that cannot be read whole is told (NoteDamagedRecord, as a settings file) with what
// the service goes on with, once in the process until it reads whole again or anew is given (the
// reader that reads it at each of its starts gives it), and the bytes of a regular one are kept as
// "<file>.damaged" (KeepDamagedCopy).
TLX::INI_Files::CSettingsReading ReadSettingsFile(const std::string& file,
                                                  TLX::INI_Files::CIniFile& ini, bool anew = false);

// Why the calling thread's last change was refused, in words that name what stands in the way ("the
// settings file /opt/.../bin/vxcore.ini could not be read whole: it is garbled (line 7 holds bytes
// of no text); nothing is written into it until it is mended"): the core says it where it refuses
// a change on a client's thread, and the client that asked tells its user beside the answer's code
// (TakeWhyRefused gives it once, and empty when nothing was said).
void SayWhyRefused(const std::string& why);
std::string TakeWhyRefused();

// Whether a change into the settings file is refused because the file does not read whole
// (TLX::INI_Files::SettingsDamage): a write would lose what it lacks. A refusal says why, naming
// the file (SayWhyRefused).
bool RefusedAsNotWhole(const std::string& file);

// Keeps the record for the core alone, for a record told on the console and in the system event
// log already (the system event log's own store tells itself).
void KeepDamagedRecordForTheCore(const CDamagedRecord& record);

// The damaged records noted since the last call, in their order. A process whose core never takes
// them (a test of a module alone) keeps the oldest up to a bound.
std::vector<CDamagedRecord> TakeDamagedRecords();

// Called after each record is kept, with nothing held (the core wakes its run with it, and tells
// the record as its event at once), and after each write of a kept record (the core writes its
// image from the run, TlxxKeptRecord.h); nullptr for none.
void SetDamagedRecordWake(void (*wake)());
// Calls that function, if any.
void WakeForRecords();

} // namespace TLXX
