// Lock files over O_EXCL-style creation and flock(2).
//
// A new lock file must never be visible without its owner's flock, or another process could take
// it for stale between the creation and the flock. So the owner creates and locks a file of a
// unique name first and then links it to the lock name (link fails when the name exists, just as an
// exclusive creation does). The owner holds the flock for as long as the lock name refers to its
// file: it unlinks or renames the name before it closes the descriptor.
//
// A lock file is stale when its flock can be taken. Whoever takes it removes the name only while
// the name still refers to the file it locked: another process may have replaced it meanwhile.
#include "Linux/TlxLockFile_Linux.h"

#include "TlxFiles.h"

#include <cerrno>
#include <cstdlib>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TLX::Internals::Linux {

namespace {

// Removes the lock file when its owner has ended; true when the caller should try again at once
// (the lock file was stale or is gone), false when a live owner holds it.
bool RemoveIfStale(const std::string& lockPath) {
    int fd = open(lockPath.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0)
        return errno == ENOENT;
    bool retry = false;
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
        struct stat locked;
        struct stat named;
        if (fstat(fd, &locked) == 0 && stat(lockPath.c_str(), &named) == 0 &&
            locked.st_dev == named.st_dev && locked.st_ino == named.st_ino)
            unlink(lockPath.c_str());
        retry = true;
    }
    close(fd);
    return retry;
}

} // namespace

CLockFile::Result CLockFile::Create(const std::string& lockPath) {
    Release();
    // Bounded, so that a file system that keeps failing in odd ways cannot spin here for ever.
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (access(lockPath.c_str(), F_OK) == 0) {
            if (RemoveIfStale(lockPath))
                continue;
            return LOCK_BUSY;
        }
        // The unique name ends in ".lck" as well, so that the sweep of lock files left behind
        // also finds one that a crash left in the moment between its creation and its link.
        std::string unique = lockPath;
        if (unique.size() > 4 && unique.compare(unique.size() - 4, 4, ".lck") == 0)
            unique.resize(unique.size() - 4);
        unique += ".XXXXXX.lck";
        // Mode 0600: the lock file becomes the settings file.
        int fd = mkostemps(unique.data(), 4, O_CLOEXEC);
        if (fd < 0)
            return LOCK_FAILED;
        if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
            int error = errno;
            unlink(unique.c_str());
            close(fd);
            errno = error;
            return LOCK_FAILED;
        }
        int linked = link(unique.c_str(), lockPath.c_str());
        int error = errno;
        unlink(unique.c_str());
        if (linked == 0) {
            m_Fd = fd;
            m_Path = lockPath;
            return LOCK_TAKEN;
        }
        close(fd);
        // EEXIST: another owner came first; ENOENT: the unique file was swept away meanwhile.
        if (error != EEXIST && error != ENOENT) {
            errno = error;
            return LOCK_FAILED;
        }
    }
    return LOCK_BUSY;
}

bool CLockFile::Truncate() {
    return ftruncate(m_Fd, 0) == 0 && lseek(m_Fd, 0, SEEK_SET) == 0;
}

bool CLockFile::Write(const char* data, size_t n) {
    return Files::WriteAll(m_Fd, data, n);
}

bool CLockFile::ReplaceFile(const std::string& target, Files::Sync sync) {
    if (!Files::MoveIntoPlace(m_Fd, m_Path, target, sync))
        return false;
    close(m_Fd);
    m_Fd = -1;
    m_Path.clear();
    return true;
}

bool CLockFile::Release() {
    if (m_Fd < 0)
        return true;
    bool removed = unlink(m_Path.c_str()) == 0 || errno == ENOENT;
    int error = errno;
    close(m_Fd);
    m_Fd = -1;
    m_Path.clear();
    errno = error;
    return removed;
}

} // namespace TLX::Internals::Linux
