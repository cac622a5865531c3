// Files replaced whole. A settings or secret file is never rewritten in place: its new content goes
// into a temporary file of the same folder, which is synced and then renamed over the old name, so
// that a reader (or a crash) sees the old file or the whole new one, never a part of either.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace TLX::Files {

// A check of a file's bytes that its reader tests before it takes them (FNV-1a 64), continued from
// sum for bytes that come piece by piece.
inline constexpr std::uint64_t CHECK_SUM_START = 14695981039346656037ULL;
constexpr std::uint64_t CheckSum(std::string_view bytes, std::uint64_t sum = CHECK_SUM_START) {
    for (const char c : bytes) {
        sum ^= static_cast<unsigned char>(c);
        sum *= 1099511628211ULL;
    }
    return sum;
}

// Writes all n bytes at the descriptor's position, repeating short and interrupted writes. false
// with errno when a write fails.
bool WriteAll(int fd, const void* data, size_t n);

// Whether a replacement is on disk when it returns, or only atomic for every reader and for a
// crash of the writing process: a file that a machine's crash may take back to its last content
// (a simulator's state) spares itself the waits on the disk.
enum class Sync { TO_DISK, NONE };

// Makes the content written to fd, the open temporary file temp, the file named target: syncs it,
// renames it over target and syncs the folder's entry (with Sync::NONE only the rename). false with
// errno; target is then unchanged and temp left for the caller to remove. fd stays open.
bool MoveIntoPlace(int fd, const std::string& temp, const std::string& target,
                   Sync sync = Sync::TO_DISK);

// Replaces the file whole with content, readable and writable by the owner only (mode 0600, the
// mode of every settings and secret file). false with errno; the old file is then untouched and no
// temporary file is left.
bool ReplaceFileWhole(const std::string& file, std::string_view content);

// A replacement written piece by piece, for content too large to build in memory first. The new
// content goes into "<file>.tmp": a temporary file left behind by a process that was killed before
// Commit is truncated by the next Open of the same file, so crashes leave no trail of copies. One
// writer per file at a time: callers that share a file hold their own lock around the replacement.
//
//     TLX::Files::CFileReplacement out;
//     if (out.Open(path, 0640) && out.Write(text) && out.Commit()) { ... }
class CFileReplacement {
public:
    CFileReplacement() = default;
    CFileReplacement(const CFileReplacement&) = delete;
    CFileReplacement& operator=(const CFileReplacement&) = delete;
    // Removes the temporary file unless Commit replaced the target with it.
    ~CFileReplacement();

    // Opens the temporary file of target, empty, for the new content; the file gets exactly mode
    // (the process's umask does not narrow it). false with errno.
    bool Open(const std::string& target, mode_t mode);
    // Appends to the new content. false with errno; Commit then refuses.
    bool Write(const char* data, std::size_t size);
    bool Write(const std::string& text) { return Write(text.data(), text.size()); }
    // Makes the new content the target (MoveIntoPlace). false with errno; the target is then
    // unchanged and the temporary file removed.
    bool Commit();
    // Drops the new content; the target stays as it was.
    void Discard();

    const std::string& TemporaryPath() const { return m_Temporary; }

private:
    int m_Fd = -1;
    bool m_Failed = false;
    std::string m_Target;
    std::string m_Temporary;
};

// A change of a file's end made in place, for a file too large to copy for every small change (a
// log that grows): the bytes from offset on become bytes and the file ends after them. The change
// first becomes "<file>.redo" (offset, length and bytes, written whole through a CFileReplacement),
// then is written into the file, which is synced, and the redo file goes last. A kill or a crash
// at any moment thus leaves either the old file or a redo file with the whole change, which
// FinishTailChange writes again; every reader and writer of the file calls that first, under the
// lock that keeps one writer per file. The blocks the new end needs are reserved before the redo
// file is written, so a full disk refuses the change before anything changed.
//
// true once the change is durable: made, or recorded in the redo file while the write in place
// failed (the next FinishTailChange makes it). false with errno when nothing changed.
bool ReplaceTail(const std::string& file, std::uint64_t offset, std::string_view bytes);

// Makes the change a ReplaceTail that was cut short left in "<file>.redo", then removes that. true
// when no redo file is left: there was none, it was made, or it does not belong to the file (the
// file is gone or shorter than the change's offset) and was dropped. false with errno when the
// change could not be written; the redo file then stays for a later call.
bool FinishTailChange(const std::string& file);

// Syncs the folder that holds path: a name made, renamed or removed there is durable only once
// the folder is on disk too.
void SyncFolderOf(const std::string& path);

// The name of the redo file of ReplaceTail.
inline std::string RedoPath(const std::string& file) {
    return file + ".redo";
}

} // namespace TLX::Files
