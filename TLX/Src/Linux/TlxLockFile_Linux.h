// Lock files of settings files ("<file>.lck"): created exclusively, and held with flock(2) by their
// owner for as long as they exist, so that a lock file left by a process that ended without
// removing it is recognised and removed instead of blocking every later writer. The lock file also
// receives the new content of the file it guards and is renamed onto it, which replaces the file
// atomically and releases the lock in one step.
#pragma once

#include "TlxFiles.h"

#include <cstddef>
#include <string>

namespace TLX::Internals::Linux {

class CLockFile {
public:
    enum Result {
        LOCK_TAKEN,
        LOCK_BUSY,   // another live owner holds it
        LOCK_FAILED, // errno says why
    };

    CLockFile() = default;
    CLockFile(const CLockFile&) = delete;
    CLockFile& operator=(const CLockFile&) = delete;
    ~CLockFile() { Release(); }

    // Creates the lock file, mode 0600. A lock file whose owner has ended is removed first.
    Result Create(const std::string& lockPath);
    bool IsHeld() const { return m_Fd >= 0; }
    const std::string& GetPath() const { return m_Path; }

    // Empties the lock file's content. false with errno.
    bool Truncate();
    // Appends n bytes. false with errno.
    bool Write(const char* data, size_t n);
    // Makes the content the file at target (fsync, rename; with Sync::NONE the rename alone) and
    // releases the lock. false with errno; the lock is then still held and the target unchanged.
    bool ReplaceFile(const std::string& target, Files::Sync sync = Files::Sync::TO_DISK);
    // Removes the lock file and closes it. false with errno when it could not be removed (it is
    // closed all the same).
    bool Release();

private:
    int m_Fd = -1;
    std::string m_Path;
};

} // namespace TLX::Internals::Linux
