// vxservice: the service host's entry point. Stop signals are blocked before anything else starts
// a thread, so that every thread of the dispatcher inherits the mask and only the host's signal
// descriptor sees them.
#include "HeapArenas.h"
#include "ServiceHost.h"

#include <boost/filesystem/operations.hpp>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <sys/resource.h>
#include <sys/signalfd.h>

int main() {
    VxService::BoundHeapArenas();
    // A service started by systemd or a login shell gets a soft limit of 1,024 descriptors, below
    // what its intake holds under a flood of silent connections: it would stop accepting, root's
    // connections too. It takes what the hard limit the administrator set allows, up to 65,536,
    // far above its own bounds.
    rlimit descriptors{};
    if (getrlimit(RLIMIT_NOFILE, &descriptors) == 0) {
        const rlim_t wanted = std::min<rlim_t>(descriptors.rlim_max, 65536);
        if (descriptors.rlim_cur < wanted) {
            descriptors.rlim_cur = wanted;
            setrlimit(RLIMIT_NOFILE, &descriptors);
        }
    }
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGTERM);
    sigaddset(&stopSignals, SIGINT);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
    // A peer that goes away while a connection thread writes must not end the service.
    std::signal(SIGPIPE, SIG_IGN);
    int signals = signalfd(-1, &stopSignals, SFD_CLOEXEC);
    if (signals < 0) {
        std::perror("vxservice: signalfd");
        return 1;
    }
    boost::system::error_code error;
    boost::filesystem::path program = boost::filesystem::read_symlink("/proc/self/exe", error);
    if (error) {
        std::fprintf(stderr, "vxservice: cannot find the program's folder: %s\n",
                     error.message().c_str());
        return 1;
    }
    return VxService::RunService(program.parent_path().string(), signals);
}
