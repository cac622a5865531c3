// Files replaced whole over mkostemp(3), fsync(2) and rename(2). The temporary file is made in the
// target's folder, since rename only replaces atomically within one file system, and its name ends
// in six random characters, so that two writers never share one.
#include "TlxFiles.h"

#include <cerrno>
#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TLX::Files {

namespace {

// The rename is only durable once the folder that holds the name is on disk too.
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

} // namespace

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

bool MoveIntoPlace(int fd, const std::string& temp, const std::string& target) {
    if (::fsync(fd) != 0 || ::rename(temp.c_str(), target.c_str()) != 0)
        return false;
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
