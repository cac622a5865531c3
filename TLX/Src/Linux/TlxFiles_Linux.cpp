// Files replaced whole over mkostemp(3), fsync(2) and rename(2). The temporary file is made in the
// target's folder, since rename only replaces atomically within one file system, and its name ends
// in six random characters, so that two writers never share one.
#include "TlxFiles.h"

#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TLX::Files {

namespace {

// Writes bytes at offset, cuts the file after them and syncs it.
bool WriteTail(int fd, std::uint64_t offset, std::string_view bytes) {
    const char* next = bytes.data();
    std::size_t left = bytes.size();
    off_t at = static_cast<off_t>(offset);
    while (left > 0) {
        const ssize_t written = ::pwrite(fd, next, left, at);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        left -= static_cast<std::size_t>(written);
        at += written;
    }
    return ::ftruncate(fd, at) == 0 && ::fdatasync(fd) == 0;
}

// The redo file's first line: "redo <offset> <length>".
std::string RedoHeader(std::uint64_t offset, std::size_t length) {
    char header[64];
    std::snprintf(header, sizeof header, "redo %" PRIu64 " %zu\n", offset, length);
    return header;
}

// The redo file is gone, and durably so: a redo file that came back after a crash would cut off
// what later changes added.
bool RemoveRedo(const std::string& redo) {
    if (::unlink(redo.c_str()) != 0 && errno != ENOENT)
        return false;
    SyncFolderOf(redo);
    return true;
}

} // namespace

void SyncFolderOf(const std::string& path) {
    size_t slash = path.find_last_of('/');
    std::string folder = slash == std::string::npos ? "."
                         : slash == 0               ? "/"
                                                    : path.substr(0, slash);
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

bool WriteAll(int fd, const void* data, size_t n) {
    const char* next = static_cast<const char*>(data);
    while (n > 0) {
        ssize_t written = ::write(fd, next, n);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            return false;
        }
        next += written;
        n -= static_cast<size_t>(written);
    }
    return true;
}

bool MoveIntoPlace(int fd, const std::string& temp, const std::string& target, Sync sync) {
    const bool synced = sync == Sync::NONE || ::fsync(fd) == 0;
    if (!synced || ::rename(temp.c_str(), target.c_str()) != 0)
        return false;
    if (sync == Sync::TO_DISK)
        SyncFolderOf(target);
    return true;
}

bool ReplaceFileWhole(const std::string& file, std::string_view content) {
    std::string temp = file + ".XXXXXX";
    // mkostemp makes the file with mode 0600.
    int fd = ::mkostemp(temp.data(), O_CLOEXEC);
    if (fd < 0)
        return false;
    bool ok = WriteAll(fd, content.data(), content.size()) && MoveIntoPlace(fd, temp, file);
    int error = errno;
    // After a successful fsync the content is on disk, so a failing close loses nothing.
    ::close(fd);
    if (ok)
        return true;
    ::unlink(temp.c_str());
    errno = error;
    return false;
}

bool ReplaceTail(const std::string& file, std::uint64_t offset, std::string_view bytes) {
    if (!FinishTailChange(file))
        return false;
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) < offset) {
        const int error = static_cast<std::uint64_t>(info.st_size) < offset ? EINVAL : errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (!bytes.empty() &&
        ::fallocate(fd, FALLOC_FL_KEEP_SIZE, static_cast<off_t>(offset),
                    static_cast<off_t>(bytes.size())) != 0 &&
        errno != EOPNOTSUPP && errno != ENOSYS) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    CFileReplacement redo;
    if (!redo.Open(RedoPath(file), info.st_mode & 0777) ||
        !redo.Write(RedoHeader(offset, bytes.size())) || !redo.Write(bytes.data(), bytes.size()) ||
        !redo.Commit()) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    const bool written = WriteTail(fd, offset, bytes);
    ::close(fd);
    // Unwritten, the change stays in the redo file for the next FinishTailChange.
    if (written)
        RemoveRedo(RedoPath(file));
    return true;
}

bool FinishTailChange(const std::string& file) {
    const std::string redo = RedoPath(file);
    const int redoFd = ::open(redo.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
    if (redoFd < 0)
        return errno == ENOENT;
    std::string content;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(redoFd, buffer, sizeof buffer);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0) {
            const int error = errno;
            ::close(redoFd);
            errno = error;
            return false;
        }
        if (n == 0)
            break;
        content.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(redoFd);
    std::uint64_t offset = 0;
    std::size_t length = 0;
    const std::size_t lineEnd = content.find('\n');
    // The redo file appears whole through a rename; one that is not ours is dropped.
    if (lineEnd == std::string::npos ||
        std::sscanf(content.c_str(), "redo %" SCNu64 " %zu", &offset, &length) != 2 ||
        content.size() - lineEnd - 1 != length)
        return RemoveRedo(redo);
    const int fd = ::open(file.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0)
        return errno == ENOENT ? RemoveRedo(redo) : false;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
        const int error = errno;
        ::close(fd);
        errno = error;
        return false;
    }
    if (static_cast<std::uint64_t>(info.st_size) < offset) {
        ::close(fd);
        return RemoveRedo(redo);
    }
    const bool written =
        WriteTail(fd, offset, std::string_view(content).substr(lineEnd + 1, length));
    const int error = errno;
    ::close(fd);
    if (!written) {
        errno = error;
        return false;
    }
    return RemoveRedo(redo);
}

CFileReplacement::~CFileReplacement() {
    Discard();
}

bool CFileReplacement::Open(const std::string& target, mode_t mode) {
    Discard();
    m_Target = target;
    m_Temporary = target + ".tmp";
    m_Failed = false;
    m_Fd = ::open(m_Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (m_Fd < 0)
        return false;
    if (::fchmod(m_Fd, mode) != 0) {
        int error = errno;
        Discard();
        errno = error;
        return false;
    }
    return true;
}

bool CFileReplacement::Write(const char* data, std::size_t size) {
    if (m_Fd < 0 || m_Failed) {
        errno = m_Fd < 0 ? EBADF : EIO;
        return false;
    }
    if (!WriteAll(m_Fd, data, size)) {
        m_Failed = true;
        return false;
    }
    return true;
}

bool CFileReplacement::Commit() {
    if (m_Fd < 0 || m_Failed) {
        int error = m_Fd < 0 ? EBADF : EIO;
        Discard();
        errno = error;
        return false;
    }
    if (!MoveIntoPlace(m_Fd, m_Temporary, m_Target)) {
        int error = errno;
        Discard();
        errno = error;
        return false;
    }
    // After a successful fsync the content is on disk, so a failing close loses nothing.
    ::close(m_Fd);
    m_Fd = -1;
    m_Temporary.clear();
    return true;
}

void CFileReplacement::Discard() {
    if (m_Fd >= 0) {
        ::close(m_Fd);
        m_Fd = -1;
    }
    if (!m_Temporary.empty()) {
        ::unlink(m_Temporary.c_str());
        m_Temporary.clear();
    }
}

} // namespace TLX::Files
