// The ways an administrator finds a record file damaged between a stop and a start: removed,
// emptied, cut in half, garbled, unreadable, a folder in its place. A test goes over all of them
// (RECORD_DAMAGES) and applies each to its record (Damage), choosing how a damage is made where
// its record asks for it (CDamageWay); a record kept with a copy and a check line
// (TLXX::CKeptRecord) tells each with its own words (KeptRecordProblem).
#pragma once

#include <filesystem>
#include <ostream>
#include <string>

namespace VxTest {

enum class RecordDamage {
    REMOVED,
    EMPTIED,
    CUT,
    GARBLED,
    UNREADABLE,
    FOLDER,
    // At the last line end before its half: what is left reads as lines, each with its end (none
    // where the first line runs past the half).
    CUT_AT_A_LINE_END,
    // A third of the file overwritten with random bytes, line ends among them; the last third up
    // to the file's last byte, which stays the line end it was.
    MIDDLE_THIRD_GARBLED,
    LAST_THIRD_GARBLED,
};

inline constexpr RecordDamage RECORD_DAMAGES[] = {
    RecordDamage::REMOVED, RecordDamage::EMPTIED,    RecordDamage::CUT,
    RecordDamage::GARBLED, RecordDamage::UNREADABLE, RecordDamage::FOLDER,
};

// The damages of a file of lines (a settings file): those of every record, and those that leave
// it ending in a line end.
inline constexpr RecordDamage SETTINGS_DAMAGES[] = {
    RecordDamage::REMOVED,
    RecordDamage::EMPTIED,
    RecordDamage::CUT,
    RecordDamage::CUT_AT_A_LINE_END,
    RecordDamage::MIDDLE_THIRD_GARBLED,
    RecordDamage::LAST_THIRD_GARBLED,
    RecordDamage::UNREADABLE,
    RecordDamage::FOLDER,
};

// "removed", "emptied", "cut in half", "garbled", "unreadable", "a folder", "cut at a line end",
// "the middle third garbled", "the last third garbled".
const char* Name(RecordDamage damage);
// The name as a test's name takes it: "Removed", "CutInHalf", "AFolder".
std::string TestName(RecordDamage damage);
inline void PrintTo(RecordDamage damage, std::ostream* out) {
    *out << Name(damage);
}

// How a damage is made.
struct CDamageWay {
    enum class Garbling {
        // The second half of the file overwritten with bytes of no text, without a line end: no
        // reader takes it for a number, a key or a line.
        BYTES_OF_NO_TEXT,
        // One bit of a byte in the middle of what comes before the check line of a kept record:
        // its length and its check line stay, its check sum differs.
        ONE_BIT_OF_THE_BODY,
    } garbling = Garbling::BYTES_OF_NO_TEXT;
    enum class Unreadable {
        // A symbolic link to itself in its place: unreadable to root too.
        LINK_LOOP,
        // The file with no permission at all: unreadable to a service that cannot pass over the
        // files' modes (a root without CAP_DAC_OVERRIDE).
        NO_PERMISSIONS,
    } unreadable = Unreadable::LINK_LOOP;
    // The file whose text is cut or garbled into the record (a copy the last write left whole);
    // empty: the record's own.
    std::filesystem::path textOf;
};

// Damages the record so (a test names each way it takes). A file kept as a regular file (emptied,
// cut, garbled) keeps its mode; one that is not a regular file is replaced.
void Damage(const std::filesystem::path& record, RecordDamage damage, const CDamageWay& way = {});

// What a kept record says of a file damaged so.
std::string KeptRecordProblem(RecordDamage damage, const CDamageWay& way = {});

} // namespace VxTest
