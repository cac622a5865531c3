// The slow disk's stand-in: a library that a test preloads into the installed service, with which
// every fsync and fdatasync of the process takes VX_SLOW_SYNC_MS milliseconds (10 unless set)
// before the system's own call, as on a spinning disk whose write cache is off. A change answered
// before what it wrote reached the disk shows then, where a fast disk hides it. Built for the
// tests only; no install tree holds it.
#include <dlfcn.h>
#include <time.h>

#include <cerrno>
#include <cstdlib>

namespace {

using SyncCall = int (*)(int);

void Wait() {
    static const long ms = [] {
        const char* set = std::getenv("VX_SLOW_SYNC_MS");
        return set != nullptr ? std::strtol(set, nullptr, 10) : 10L;
    }();
    timespec left{ms / 1000, (ms % 1000) * 1000000};
    // The caller's errno is its own: the wait leaves it as it was.
    const int error = errno;
    while (::nanosleep(&left, &left) != 0 && errno == EINTR) {
    }
    errno = error;
}

SyncCall Next(const char* name) {
    return reinterpret_cast<SyncCall>(::dlsym(RTLD_NEXT, name));
}

} // namespace

extern "C" int fsync(int fd) {
    static const SyncCall next = Next("fsync");
    Wait();
    return next(fd);
}

extern "C" int fdatasync(int fd) {
    static const SyncCall next = Next("fdatasync");
    Wait();
    return next(fd);
}
