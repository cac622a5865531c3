// A library in the part of a plugin that gives up on its worker: it starts a plugin thread whose
// body runs in this library's code until the test lets it go (no interrupt ends it), and abandons
// the thread. The plugin-thread test unloads the library while the body runs.
#include "PiObjectDispatch.h"
#include "PiPluginThread.h"
#include "PiPluginWorker.h"

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <vector>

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

// The worker's events, made anew for each worker.
struct CWorkerEvents {
    CWorkerEvents() {
        force.Init(false, false);
        stop.Init(false, true);
        privateEvent.Init(false, false);
    }
    TLX::Threading::CEvent force, stop, privateEvent;
};
CWorkerEvents* gEvents = nullptr;
PI::CPluginWorker* gWorker = nullptr;
std::atomic<bool> gWorkerGo{false};
std::atomic<bool> gInCycle{false};

void WorkerBody() {
    gWorker->Loop(
        [](PI::WorkerWake) {
            gInCycle = true;
            while (!gWorkerGo.load()) {
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
        },
        [] { return 3600000u; }, 0);
}

// The plugin's frame, which starts the worker when the core hands over its adapter numbering.
class CFramePlugin : public PI::CObjectDispatch {
public:
    CFramePlugin() {
        m_DataLock.Init();
        UseDataLock(m_DataLock, {});
    }
    bool Take() {
        TakeAdapterIDs({}, m_Numbering, *gWorker, WorkerBody, [] { return true; });
        return gWorker->Running();
    }

protected:
    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>&) override { return PI::ERR_SUCCESS; }
    PI::_ERROR_CODE SetAdapterIDs(const std::vector<PI::CAdapterID>&) override {
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE DeInitialize() override { return PI::ERR_SUCCESS; }
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>&) override { return PI::ERR_SUCCESS; }

private:
    TLX::Threading::Native_OS::CFastMutex m_DataLock;
    std::vector<PI::CAdapterID> m_Numbering;
};

CFramePlugin* gFramePlugin = nullptr;

bool StartedWorker(const std::function<bool()>& start) {
    gInCycle = false;
    gWorkerGo = false;
    gEvents = new CWorkerEvents;
    gWorker = new PI::CPluginWorker(gEvents->force, gEvents->stop, gEvents->privateEvent);
    const bool started = start();
    while (started && !gInCycle.load()) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return started;
}

} // namespace

extern "C" bool StartWorker() {
    return StartedWorker([] { return gWorker->Start(WorkerBody); });
}

// The same worker started as every plugin starts it, by the frame's SET_ADAPTER_IDS.
extern "C" bool StartWorkerByFrame() {
    return StartedWorker([] {
        gFramePlugin = new CFramePlugin;
        return gFramePlugin->Take();
    });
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
    delete gFramePlugin;
    gFramePlugin = nullptr;
    delete gWorker;
    gWorker = nullptr;
    delete gEvents;
    gEvents = nullptr;
    return ended;
}
