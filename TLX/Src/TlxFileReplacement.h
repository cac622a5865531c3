// The one way this system replaces a file that must never be seen half written: the new content
// goes into "<file>.tmp" in the same folder, which is synced to disk and then renamed over the
// file. A reader, or a process killed at any moment, finds either the old file or the new one,
// whole; the old file is never removed before the new one takes its place.
//
//     TLX::Files::CFileReplacement out;
//     if (out.Open(path, 0640) && out.Write(text) && out.Commit()) { ... }
//
// A temporary file left behind by a process that was killed before Commit is truncated by the next
// Open of the same file. One writer per file at a time: callers that share a file hold their own
// lock around the replacement.
#pragma once

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace TLX::Files {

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
    // Syncs the new content, renames it over the target and syncs the folder. false with errno;
    // the target is then unchanged and the temporary file removed.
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

} // namespace TLX::Files
