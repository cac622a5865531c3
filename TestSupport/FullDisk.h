// A full disk for the length of a scope: while a CFullDisk lives, no file of the process grows
// beyond a few bytes. A write past the bound fails with EFBIG, as one on a full disk fails with
// ENOSPC, and the signal the kernel sends with it is ignored. It applies to every thread of the
// process, so a test holds it only around the calls it means to fail.
//
// A file that no process can write, rename or remove, root's neither: SetImmutable (chattr +i),
// for a file of another process (an installed service) that is to fail its writes alone.
#pragma once

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <string>

namespace VxTest {

class CFullDisk {
public:
    explicit CFullDisk(rlim_t bytes = 8) {
        ::getrlimit(RLIMIT_FSIZE, &m_Old);
        rlimit small = m_Old;
        small.rlim_cur = bytes;
        m_OldHandler = std::signal(SIGXFSZ, SIG_IGN);
        ::setrlimit(RLIMIT_FSIZE, &small);
    }
    CFullDisk(const CFullDisk&) = delete;
    CFullDisk& operator=(const CFullDisk&) = delete;
    ~CFullDisk() {
        ::setrlimit(RLIMIT_FSIZE, &m_Old);
        std::signal(SIGXFSZ, m_OldHandler);
    }

private:
    rlimit m_Old{};
    void (*m_OldHandler)(int) = SIG_DFL;
};

// Sets or clears the file's immutable flag. false where the file system keeps no such flag or
// the process may not set it.
inline bool SetImmutable(const std::string& file, bool immutable) {
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        return false;
    }
    int flags = 0;
    bool set = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (set) {
        flags = immutable ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        set = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return set;
}

} // namespace VxTest
