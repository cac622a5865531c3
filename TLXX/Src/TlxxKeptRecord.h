// A small record that the service keeps from one run to the next and cannot do without (the ids
// and numbers it gave its objects and disks): what it says names things a client holds. It lives
// in two files, the record and its copy beside it ("<file>.copy"), each written whole
// (TLX::Files::ReplaceFileWhole) and ending in a check line that states the write's generation,
// the length of what comes before it and a check sum of that:
//
//     #kept <TAB> <generation> <TAB> <length> <TAB> <FNV-1a 64 of the body, 16 hex digits>
//
// A start reads both and takes the newest that reads whole. So a record emptied, cut short,
// garbled, removed, made unreadable or replaced by a folder between two runs is told
// (NoteDamagedRecord: the console, the system event log and the core's event) and what it held
// comes from the copy, and the other way round. A record file that cannot be read (a folder, no
// regular file, a read that fails) is left as it is for the run, never replaced: only the copy is
// written. One that reads but not whole is kept as "<file>.damaged" (KeepDamagedCopy) before it
// is written again.
//
// A file without a check line (an empty one too), and without a copy beside it, was written by a
// service of an earlier version and is taken as it stands.
//
// One owner per record; the owner serialises its calls.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace TLXX {

class CKeptRecord {
public:
    explicit CKeptRecord(std::string file);

    const std::string& File() const { return m_File; }
    std::string CopyFile() const { return m_File + ".copy"; }

    // What a start found.
    struct CContent {
        // The body of the newest file that reads whole; without one, what the damaged record (or
        // its copy) still holds, for the owner to take what it can of.
        std::string body;
        // Whether a file read whole (or an earlier version's record stands alone).
        bool whole = true;
        // Whether there was a record at all: false at the first start.
        bool found = false;
        // Whether what was read should be written again at once: a file was damaged or missing.
        bool rewrite = false;
    };
    // Reads the record and its copy, and notes either that is damaged (NoteDamagedRecord), saying
    // what the owner goes on with (taken from the other file, or only what could still be read).
    CContent Read();

    // Writes the body to the record (unless it is left as it is) and to its copy, under the next
    // generation. true when either took it: the next start reads it, and a record that its owner
    // told unwritten (NoteDamagedRecord) is told written again. false with errno when neither did;
    // the files are then as they were.
    bool Write(std::string_view body);

private:
    std::string m_File;
    std::uint64_t m_Generation = 0;
    // The record could not be read at the start: it is left as it is, only the copy is written.
    bool m_LeftAsItIs = false;
};

} // namespace TLXX
