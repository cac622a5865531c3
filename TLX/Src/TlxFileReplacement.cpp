#include "TlxFileReplacement.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace TLX::Files {

namespace {

void SyncFolderOf(const std::string& path) {
    const std::size_t slash = path.find_last_of('/');
    const std::string folder = slash == std::string::npos ? "."
                               : slash == 0               ? "/"
                                                          : path.substr(0, slash);
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

} // namespace

CFileReplacement::~CFileReplacement() {
    Discard();
}

bool CFileReplacement::Open(const std::string& target, mode_t mode) {
    Discard();
    m_Target = target;
    m_Temporary = target + ".tmp";
    m_Failed = false;
    m_Fd = ::open(m_Temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, mode);
    if (m_Fd < 0) {
        return false;
    }
    if (::fchmod(m_Fd, mode) != 0) {
        const int error = errno;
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
    while (size > 0) {
        const ssize_t written = ::write(m_Fd, data, size);
        if (written < 0) {
            if (errno == EINTR) {
                continue;
            }
            m_Failed = true;
            return false;
        }
        data += written;
        size -= static_cast<std::size_t>(written);
    }
    return true;
}

bool CFileReplacement::Commit() {
    if (m_Fd < 0 || m_Failed) {
        const int error = m_Fd < 0 ? EBADF : EIO;
        Discard();
        errno = error;
        return false;
    }
    bool ok = ::fsync(m_Fd) == 0;
    int error = errno;
    if (::close(m_Fd) != 0 && ok) {
        ok = false;
        error = errno;
    }
    m_Fd = -1;
    if (ok && ::rename(m_Temporary.c_str(), m_Target.c_str()) != 0) {
        ok = false;
        error = errno;
    }
    if (!ok) {
        Discard();
        errno = error;
        return false;
    }
    SyncFolderOf(m_Target);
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
