// Parameter words of the form key=value among a command's arguments: the frame that finds,
// counts and removes the words of a key, and the parsers of the words themselves.
//
// A word belongs to a key when it begins with the key, letters compared without regard to case.
// Every word of the key is removed and counted; only the first one's value is read. A parser
// returns the count (0 none, 1 one, more repeated; for the RAID flags the number of flags), or
// after a reported failure -2 or -13 with the message appended to the output text and that exit
// code set. A caller turns 0 into its default or its own "missing" message and a count above 1
// into its own "repeated" message; on a negative result the message is already in the output.
//
// The parsers that need the core or the session's objects (the RAID level and migration, the
// object words) are members of CScb; everything else is here, so it works on any argument list.
#pragma once

#include "PiObjects.h"

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace HUBVERBS {

class CWords {
public:
    CWords(std::vector<std::string>& args, std::string& output, std::int32_t& exitCode)
        : m_Args(args), m_Output(output), m_ExitCode(exitCode) {}

    // Whether the word belongs to the key (the key's length of bytes equal, case ignored).
    static bool Belongs(const std::string& word, const std::string& key);
    // Removes every word of key; the count, and the value of the first in firstValue.
    int Take(const std::string& key, std::string& firstValue);
    // Appends the message with the value in place of its "%s", sets the exit code; -code.
    int Report(const char* format, const std::string& value, int code);
    // Appends a message made by the caller, sets the exit code; -code.
    int Report(const std::string& message, int code);

    // "size=": a decimal number of 64 bits; 0 when the word is not given.
    int ParseLogicalDriveSize(std::uint64_t& size);

    // The words of the exec verb's format operation, checked against its parameters (matched by
    // their text id): "formatting=" (a value id), "size=" (within the size parameter's limits)
    // and "blocksize=" (a number of an integer parameter, or the value id of a choice one).
    int ParseFormatting(int& formatting, const PI::COperation& operation);
    int ParseSize(int& size, const PI::COperation& operation);
    int ParseBlockSize(int& blockSize, const PI::COperation& operation);

    // RAID geometry. "raid=" without the adapter's answer: the count of the words in count, the
    // first value as typed in value, and its level id (0 for an unknown name), turned into the
    // CacheCade level when a word cachecade=enabled is among the arguments (which stays there).
    int extractRaidLevel(unsigned& count, std::string& value);
    // The adapter's answer to one of its information operations (RAID levels, migrations) in
    // information; false when it cannot be had.
    using InformationSource =
        std::function<bool(std::int32_t operationId, PI::COperation& information)>;
    // "raid=" checked against the levels the adapter reports: the level id and its record.
    int ParseRaidLevel(const InformationSource& adapter, int& level, PI::CLevel& record);
    // "raid=" as the target of a migration from source, checked against the migrations the
    // adapter reports: the target level id and the migration's record.
    int ParseRaidMigration(const InformationSource& adapter, int source, int& target,
                           PI::CMigration& migration);
    // "span=": within the level's span limits, exactly 1 for a level without spans; the output
    // is left alone when the word is not given.
    int ParseSpanCount(int& spanCount, const PI::CLevel& level);
    // "stripe=" (digits and kb or mb): one of the level's stripe sizes; the default stripe size of
    // the level (64K when it has none) when the word is not given.
    int ParseStripeSize(int& stripeSize, const PI::CLevel& level);
    // "stripe=" of a migration: one of the possible values of the migration's stripe size.
    int ParseMigrationStripeSize(int& stripeSize, const PI::CMigration& migration);
    // Every remaining key=value word as a settable property of the level, in the order of the
    // words; other words stay (the disks of the create verb). Runs after every other parser.
    int ParseRaidFlags(std::vector<PI::CProperty>& flags, const PI::CLevel& level);
    // A copy of the level's property whose spelling is key, with the value set by its kind.
    static bool SetupRaidProperty(const PI::CLevel& level, const std::string& key,
                                  const std::string& value, PI::CProperty& property);
    // The stripe size (value id) whose catalogue text is spelled word, byte for byte.
    static bool FindStripeSize(const PI::CLevel& level, const std::string& word, int& value);
    static bool FindMigrationStripeSize(const PI::CMigration& migration, const std::string& word,
                                        int& value);
    // The level id of a name of "raid=" (any case), 0 for none.
    static int RaidLevelOfName(const std::string& name);

    // Schedules of a task. The rule's fields: frequency bits 0-3, weekdays bits 4-10 (bit 3+d
    // for day d, 1 Monday), months bits 12-23 (bit 11+m), week of the month bits 24-27, day of
    // the month bits 32-39, skip on error bit 40, do not stop after four errors bit 41.
    int ParseFrequency(std::uint32_t& frequency);
    int ParseRecurrence(std::uint32_t& recurrence);
    int ParseMonth(std::uint64_t& month);
    int ParseWeekday(std::uint64_t& weekday);
    int ParseStartday(std::uint64_t& startday);
    // Milliseconds since 1970 UTC of a local YYYY-MM-DDThh:mm; the current time when not given.
    int ParseStarttime(std::uint64_t& starttime);
    int ParseError(std::uint64_t& error);
    // The task's name: the value lower-cased.
    int ParseOperation(std::string& operation);

    // Servers and credentials. Secrets ("password=", "securitykey=", "oldsecuritykey=",
    // "passphrase=", "id=") are never quoted in a message; new keys ("securitykey=",
    // "passphrase=") must pass the password-strength rule of the plug-in helpers.
    int ParseServerName(std::string& name);
    int ParsePortNumber(std::uint32_t& port);
    int ParseUserName(std::string& userName);
    int ParsePassword(std::string& password);
    // Paths that must exist (a file, a folder or any other entry).
    int ParseHostCertificate(std::string& path);
    int ParseClientCertificate(std::string& path);
    int ParseClientKeyFile(std::string& path);
    int ParseComment(std::string& comment);
    int ParseID(std::string& id);
    int ParseSecurityKey(std::string& key);
    int ParseOldSecurityKey(std::string& key);
    int ParsePassphrase(std::string& passphrase);

    // Whether the word names one of the possible values of a choice property by either spelling
    // of its catalogue text (case ignored); the matched, the current and the possible values.
    static bool MatchValue(const std::string& word, const PI::CProperty& property, int& matched,
                           int& current, std::vector<int>& possible);
    // A word key=value (the key up to the last "=", both not empty); the value lower-cased unless
    // the key is the name key.
    static bool SplitFlag(const std::string& word, std::string& key, std::string& value);

private:
    int ParseText(const char* key, const char* message, std::string& text, bool secret = false);
    // A secret that becomes a new key: not empty and strong enough for a password.
    int ParseNewKey(const char* key, const char* message, std::string& text);
    int ParsePath(const char* key, const char* message, std::string& path);
    int ParseList(const char* key, const char* message, int maximum, int shift,
                  std::uint64_t& bits);

    std::vector<std::string>& m_Args;
    std::string& m_Output;
    std::int32_t& m_ExitCode;
};

// Whether word is one of the two spellings of the catalogue text of id, byte for byte.
bool Spells(const std::string& word, std::int32_t catalogueId);
// The text with its letters in lower case (the default locale).
std::string LowerCase(std::string text);
// Whether the whole text is one or more decimal digits, and its value when it fits.
bool ReadDecimal(const std::string& text, std::uint64_t& value);
// A signed 32-bit number read as a stream reads it: leading blanks skipped, the whole text used.
bool ReadInt32(const std::string& text, std::int32_t& value);

} // namespace HUBVERBS
