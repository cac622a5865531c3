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
// A record too large to hold whole (the snapshot) is written as it is made (CStreamedWrite), and
// an owner whose start takes more than the newest file that reads whole (an earlier version's file
// that stands in the record's place after this version wrote a copy, older copies of its own)
// inspects the two files itself (Inspect, Take) and tells what it finds.
//
// One owner per record; the owner serialises its calls.
#pragma once

#include <cstddef>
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
    // it, and a file that its owner told unwritten (NoteDamagedRecord) is told written again
    // (NoteRecordWritten). false with errno when neither did; the files are then as they were.
    bool Write(std::string_view body);
    // Whether a file did not take the last write.
    bool Behind() const { return m_RecordBehind || m_CopyBehind; }
    // Whether the record could not be read at the start and is left as it is: only its copy
    // takes writes.
    bool LeftAsItIs() const { return m_LeftAsItIs; }
    // Writes the last body again when a file did not take it (Behind); true when nothing is left
    // behind.
    bool Mend();

    // One of the two files as a start finds it.
    struct CFile {
        enum State {
            ABSENT,
            UNREADABLE, // there, but not a file that can be read: left as it is
            EMPTY,
            CUT,       // ends before its check line, or is shorter than the check line says
            GARBLED,   // its check sum differs, or more follows its check line
            UNCHECKED, // no check line at all: an earlier version's record, or one cut short
            WHOLE,
        } state = ABSENT;
        std::string content;          // all it holds, unless it is absent or unreadable
        std::string body;             // of a whole one: what comes before its check line
        std::uint64_t generation = 0; // of a whole one
        std::string unreadable;       // why an unreadable one cannot be read

        bool Damaged() const { return state != ABSENT && state != WHOLE; }
        bool HasContent() const { return state != ABSENT && state != UNREADABLE; }
        // What is wrong with it, in the words of the report ("it is garbled").
        std::string Problem() const;
    };
    // The file as it stands, told to nobody; never follows it into anything but a regular file.
    static CFile Inspect(const std::string& file);
    // What an owner's own start found of the record and its copy (Inspect): the next write goes
    // above their generations, and a record that could not be read is left as it is.
    void Take(const CFile& record, const CFile& copy);

    // A body written as it is made, for one too large to hold whole (the snapshot), which is kept
    // only when both files take it: into a temporary file beside the record, which the owner names
    // (the name an earlier version recovers an interrupted write from), and one beside the copy
    // ("<copy>.tmp"), each with the check line once the body is whole. Nothing is opened before
    // the first piece; what is not committed is removed. A record left as it is (unreadable at the
    // start) is the owner's to keep from writing.
    class CStreamedWrite {
    public:
        CStreamedWrite(CKeptRecord& record, std::string temporary);
        CStreamedWrite(const CStreamedWrite&) = delete;
        CStreamedWrite& operator=(const CStreamedWrite&) = delete;
        ~CStreamedWrite();

        // false with errno once a piece could not be written: Commit refuses then.
        bool Write(const char* data, std::size_t size);
        // Ends both files with the check line of the next generation (above whatever either file
        // holds now) and syncs them; ready, when given, then says whether they are to replace the
        // record (false: nothing is replaced, errno 0). The record's file is moved into place
        // first and the copy's after it, so that a start never meets a copy newer than a record it
        // can read; a copy that cannot be replaced puts the record back as it was. true when both
        // took the body (a record or copy its owner told unwritten is told written again); false
        // with errno when either could not, the record and its copy as they were, and copyFailed
        // saying whether it was the copy.
        bool Commit(const std::function<bool()>& ready, bool& copyFailed);

    private:
        struct CTarget {
            std::string temporary;
            int fd = -1;
        };
        bool Open(CTarget& target);
        bool Put(const char* data, std::size_t size);

        CKeptRecord& m_Record;
        CTarget m_Own;
        CTarget m_Copy;
        bool m_Opened = false;
        bool m_Failed = false;
        int m_Error = 0;
        std::uint64_t m_Sum;
        std::uint64_t m_Length = 0;
        char m_Last = '\n';
    };

private:
    // Tells a file that did not take a write, once, and a file that takes one again.
    void Note(const std::string& file, bool written, const std::string& problem,
              const std::string& outcome, bool& behind);

    std::string m_File;
    std::string m_Unwritten; // empty: the owner tells, and there is no image
    std::uint64_t m_Generation = 0;
    // The record could not be read at the start: it is left as it is, only the copy is written.
    bool m_LeftAsItIs = false;
    std::string m_LeftWhy; // why it could not be read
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
