// A library in the part of a plugin that gives up on its worker: it starts a plugin thread whose
// body runs in this library's code until the test lets it go (no interrupt ends it), and abandons
// the thread. The plugin-thread test unloads the library while the body runs.
#include "PiPluginThread.h"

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
