// A small record that the service keeps from one run to the next and cannot do without (the ids
// and numbers it gave its objects and disks): what it says names things a client holds. It lives
// in two files, the record and its copy beside it ("<file>.copy"), each written whole
// (TLX::Files::ReplaceFileWhole) and ending in a check line that states the write's generation,
// the length of what comes before it and a check sum of that:
//
//     #kept <TAB> <generation> <TAB> <length> <TAB> <FNV-1a 64 of the body, 16 hex digits>
//
// and, for a record of ids (made with the words of what a lost write means), where the core keeps
// them (KeepRecordImagesIn), in a third place, the record's image in the object database, the same
// text under the file's name. A start reads all three and takes the
// newest that reads whole. So a record emptied, cut short, garbled, removed, made unreadable or
// replaced by a folder between two runs is told (NoteDamagedRecord: the console, the system event
// log and the core's event) and what it held comes from the copy, and the other way round; both
// lost, from the image. A record file that cannot be read (a folder, no regular file, a read that
// fails) is left as it is for the run, never replaced: only the copy is written. One that reads
// but not whole is kept as "<file>.damaged" (KeepDamagedCopy) before it is written again.
//
// Every write goes to both files. For a record of ids, a file that does not take it is told
// (NoteDamagedRecord, as a record that cannot be written) once until it takes a write again, which
// is told too, and is written again as soon as it can be: the owner calls Mend at each of its
// looks, so that a file left behind never holds less than the other once it can be written, and a
// start that finds only that file does not go back. The image follows each write within a moment:
// the core writes the images that changed from its run, with no owner's lock held
// (WriteRecordImages), and one the database does not take is told once and written again at the
// next pass.
//
// A file without a check line (an empty one too), and without a copy or an image beside it, was
// written by a service of an earlier version and is taken as it stands.
//
// One owner per record; the owner serialises its calls.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace TLXX {

class CKeptRecord {
public:
    // A record whose owner tells what a write that does not hold means for it.
    explicit CKeptRecord(std::string file);
    // A record of ids: unwritten says what a write that neither file takes means, for the
    // administrator ("the ids given meanwhile hold for this run"); each file that misses a write is
    // told, and the record has an image.
    CKeptRecord(std::string file, std::string unwritten);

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
        // Whether what was read should be written again at once: a file was damaged, missing or
        // older than the one taken.
        bool rewrite = false;
    };
    // Reads the record, its copy and its image, and notes either file that is damaged
    // (NoteDamagedRecord), saying what the owner goes on with (taken from the other file, from
    // the image, or only what could still be read).
    CContent Read();

    // Writes the body to the record (unless it is left as it is) and to its copy, under the next
    // generation, and hands it to the image. true when either file took it: the next start reads
    // it. false with errno when neither did; the files are then as they were.
    bool Write(std::string_view body);
    // Whether a file did not take the last write.
    bool Behind() const { return m_RecordBehind || m_CopyBehind; }
    // Writes the last body again when a file did not take it (Behind); true when nothing is left
    // behind.
    bool Mend();

private:
    // Tells a file that did not take a write, once, and a file that takes one again.
    void Note(const std::string& file, bool written, int error, bool otherWritten, bool& behind);

    std::string m_File;
    std::string m_Unwritten; // empty: the owner tells, and there is no image
    std::uint64_t m_Generation = 0;
    // The record could not be read at the start: it is left as it is, only the copy is written.
    bool m_LeftAsItIs = false;
    bool m_RecordBehind = false;
    bool m_CopyBehind = false;
    bool m_Written = false; // a body was written in this run
    std::string m_Body;     // the last one
};

// The record images' place, which the core names before anything reads a record: load gives the
// text kept under a name ("" for none) or false with what went wrong, save keeps a text under a
// name or gives false with what went wrong, and where names the place for the administrator
// ("the object database /opt/.../vxstore.db"). Both are called from any thread, with no lock of
// a record's owner held for save. Empty functions: no images (a program or test without a core).
struct CRecordImages {
    std::function<bool(const std::string& name, std::string& text, std::string& error)> load;
    std::function<bool(const std::string& name, const std::string& text, std::string& error)> save;
    std::string where;
};
void KeepRecordImagesIn(CRecordImages images);

// Saves the images the records wrote since the last call, each with its newest text; an image the
// place does not take is told once and kept for the next call. Called by the core from its run
// with nothing held, woken by every write (WakeForRecords), and once more before it names no
// place at its end.
void WriteRecordImages();

} // namespace TLXX
