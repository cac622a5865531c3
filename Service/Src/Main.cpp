// vxservice: the service host's entry point. Stop signals are blocked before anything else starts
// a thread, so that every thread of the dispatcher inherits the mask and only the host's signal
// descriptor sees them.
#include "HeapArenas.h"
#include "ServiceHost.h"

#include <boost/filesystem/operations.hpp>

#include <csignal>
#include <cstdio>
#include <sys/signalfd.h>

int main() {
    VxService::BoundHeapArenas();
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
