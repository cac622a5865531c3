// A full disk for the length of a scope: while a CFullDisk lives, no file of the process grows
// beyond a few bytes. A write past the bound fails with EFBIG, as one on a full disk fails with
// ENOSPC, and the signal the kernel sends with it is ignored. It applies to every thread of the
// process, so a test holds it only around the calls it means to fail.
#pragma once

#include <sys/resource.h>

#include <csignal>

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

} // namespace VxTest
