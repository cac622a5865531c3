// A library in the part of a plugin that gives up on its worker: it starts a plugin thread whose
// body runs in this library's code until the test lets it go (no interrupt ends it), and abandons
// the thread. The plugin-thread test unloads the library while the body runs.
#include "PiPluginThread.h"
#include "PiPluginWorker.h"

#include <atomic>
#include <chrono>
#include <thread>

namespace {

PI::CPluginThread* gThread = nullptr;
std::atomic<bool> gLetGo{false};

} // namespace

extern "C" bool StartBody() {
    gThread = new PI::CPluginThread;
    return gThread->Start([] {
        while (!gLetGo.load()) {
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
    });
}

extern "C" void AbandonBody() {
    gThread->Abandon();
}

extern "C" void LetBodyGo() {
    gLetGo = true;
}

extern "C" bool BodyEnded(unsigned timeout) {
    return gThread->WaitEnded(timeout);
}

// A body that has ended is joined (its thread's exit handlers have run) and its thread goes.
extern "C" void JoinBody() {
    gThread->Join();
    delete gThread;
    gThread = nullptr;
}

// The same for a plugin's worker, which the vxplugin library starts on the plugin's behalf: its
// cycle runs in this library's code until the test lets it go, and the stop gives it up.
namespace {

TLX::Threading::CEvent gForce, gStop, gPrivate;
PI::CPluginWorker* gWorker = nullptr;
std::atomic<bool> gWorkerGo{false};
std::atomic<bool> gInCycle{false};

} // namespace

extern "C" bool StartWorker() {
    gForce.Init(false, false);
    gStop.Init(false, true);
    gPrivate.Init(false, false);
    gWorker = new PI::CPluginWorker(gForce, gStop, gPrivate);
    const bool started = gWorker->Start([] {
        gWorker->Loop(
            [](PI::WorkerWake) {
                gInCycle = true;
                while (!gWorkerGo.load()) {
                    std::this_thread::sleep_for(std::chrono::milliseconds(1));
                }
            },
            [] { return 3600000u; }, 0);
    });
    while (started && !gInCycle.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return started;
}

extern "C" bool StopWorker() {
    return gWorker->Stop(20, 20);
}

extern "C" void LetWorkerGo() {
    gWorkerGo = true;
}

// Once let go, the worker ends at the stop request still set, and goes.
extern "C" bool EndWorker() {
    const bool ended = gWorker->Stop(10000, 10000);
    delete gWorker;
    gWorker = nullptr;
    return ended;
}
