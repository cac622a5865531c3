// The job workers and the alarm thread. A worker copies its entry of the job table, takes an
// unlimited instance of the client interface of its own and starts its operation on the targets
// through it (the plugin decides, the routing applies), then watches the targets' activity in the
// core's current objects. It holds m_CurrentObjectsLock only while it copies its entry and while
// it looks at the current objects, never while it waits or calls the client interface.
#include "MpxWorkers.h"

#include "MPX.h"
#include "MpxModule.h"
#include "Scb.h"

#include "TlxTrace.h"
#include "TlxxSystem.h"

#include <algorithm>

namespace MPX {

using TLX::Threading::CSyncGuard;

namespace {

constexpr unsigned WAIT_TIMEOUT = 130;
constexpr unsigned WATCH_INTERVAL_MS = 60000;

std::atomic<CRunClock*> gWorkerClock{nullptr};
std::atomic<CRunClock*> gAlarmClock{nullptr};
std::atomic<AlarmSpeaker> gAlarmSpeaker{nullptr};
std::thread gAlarmThread;

CRunClock& WorkerClock() {
    CRunClock* clock = gWorkerClock.load();
    return clock != nullptr ? *clock : SystemClock();
}

CRunClock& AlarmClock() {
    CRunClock* clock = gAlarmClock.load();
    return clock != nullptr ? *clock : SystemClock();
}

void Sound(std::uint32_t frequency, std::uint32_t milliseconds) {
    AlarmSpeaker speaker = gAlarmSpeaker.load();
    if (speaker != nullptr) {
        speaker(frequency, milliseconds);
    } else {
        TLXX::CSystem::Beep(frequency, milliseconds);
    }
}

// Set while the run ends its background threads (a run may end without a stop request);
// manual reset.
TLX::Threading::CEvent& RunEnding() {
    static TLX::Threading::CEvent event;
    // Made once, by a static's initialiser: two threads' first calls at once made two events.
    [[maybe_unused]] static const unsigned made = event.Init(false, true);
    return event;
}

struct JobKind {
    const char* m_Name;
    std::int32_t m_Operation;
    std::int32_t m_Busy;
    // The values of PROP_ACTIVITY while the target still runs the operation (none: the
    // operation's check tells).
    std::int32_t m_Running[2];
};

const JobKind KINDS[4] = {
    {"MDCWorker",
     PI::OP_START_MDC,
     PI::ERR_LOGICALDRIVE_BUSY,
     {PI::VAL_MDCING, PI::VAL_MDC_PAUSED}},
    {"CCWorker",
     PI::OP_START_CHECK,
     PI::ERR_LOGICALDRIVE_BUSY,
     {PI::VAL_CHECKING, PI::VAL_CHECK_PAUSED}},
    {"RecalWorker", PI::OP_RECALIBRATION, PI::ERR_BBU_BUSY, {0, 0}},
    {"PRWorker",
     PI::OP_START_PATROLREAD,
     PI::ERR_ADAPTER_BUSY,
     {PI::VAL_PATROLREADING, PI::VAL_PATROLREADPAUSED}},
};

bool IsRunningValue(const JobKind& kind, int value) {
    return value == kind.m_Running[0] || value == kind.m_Running[1];
}

// Whether the target still runs the operation by its activity in the current objects: a target
// that is gone has ended; one whose activity is missing or unreadable still runs.
bool StillActive(const JobKind& kind, std::uint64_t target) {
    CSyncGuard sg;
    EnterLock(gEcb.m_CurrentObjectsLock, sg, kind.m_Name, "gEcb.m_CurrentObjectsLock");
    auto object = std::find_if(gEcb.m_CurrentObjects.begin(), gEcb.m_CurrentObjects.end(),
                               [target](const PI::CObject& o) { return o.GetID() == target; });
    if (object == gEcb.m_CurrentObjects.end()) {
        return false;
    }
    const PI::CProperty* activity = object->FindProperty(PI::PROP_ACTIVITY);
    if (activity == nullptr) {
        return true;
    }
    int value = 0;
    std::vector<int> choices;
    if (activity->GetValue(value, choices) == PI::ERR_SUCCESS) {
        return IsRunningValue(kind, value);
    }
    std::vector<int> values;
    if (&kind == &KINDS[JOB_PATROL_READ] &&
        activity->GetValue(values, choices) == PI::ERR_SUCCESS) {
        return std::any_of(values.begin(), values.end(),
                           [&kind](int v) { return IsRunningValue(kind, v); });
    }
    return true;
}

unsigned RunJobWorker(unsigned place) {
    const JobKind& kind = KINDS[place];
    TLX_TRACE(TRC_PLUGINS, "MPX::%s (x%x)", kind.m_Name,
              static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    std::vector<std::uint64_t> targets;
    std::int32_t mode = 0;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, kind.m_Name, "gEcb.m_CurrentObjectsLock");
        targets = gEcb.m_WorkerJobs[place].m_Targets;
        mode = gEcb.m_WorkerJobs[place].m_RunMode;
    }
    IMPX* created = nullptr;
    if (createMPX(&created, true) != PI::ERR_SUCCESS || created == nullptr) {
        return PI::ERR_GENERAL;
    }
    CInstanceHolder instance(created);
    PI::COperation operation;
    operation.SetID(kind.m_Operation);
    if (place == JOB_PATROL_READ) {
        PI::CProperty all(PI::PROP_BOOLEAN_PARAM, true);
        all.SetValue(true);
        operation.GetProperties().push_back(all);
    }
    auto start = [&](std::uint64_t target) {
        PI::COperation check = operation;
        if (instance->CheckOperation(target, check) != PI::ERR_SUCCESS) {
            return false;
        }
        PI::COperation run = operation;
        return instance->ExecuteOperation(target, run) == PI::ERR_SUCCESS;
    };
    auto running = [&](std::uint64_t target) {
        if (place == JOB_RECALIBRATION) {
            PI::COperation check = operation;
            return instance->CheckOperation(target, check) != PI::ERR_SUCCESS;
        }
        return StillActive(kind, target);
    };
    TLX::Threading::CWaiter waiter;
    waiter << static_cast<TLX::Threading::CWaitHandle>(gEcb.m_StopRequest)
           << static_cast<TLX::Threading::CWaitHandle>(RunEnding());
    auto wait = [&] { return WorkerClock().Wait(waiter, WATCH_INTERVAL_MS) == WAIT_TIMEOUT; };

    if (mode == PI::VAL_SEQUENTIAL) {
        for (std::uint64_t target : targets) {
            if (!start(target)) {
                continue;
            }
            do {
                if (!wait()) {
                    return 1;
                }
            } while (running(target));
        }
    } else if (mode == PI::VAL_CONCURRENT) {
        std::vector<std::uint64_t> started;
        for (std::uint64_t target : targets) {
            if (start(target)) {
                started.push_back(target);
            }
        }
        do {
            if (!wait()) {
                return 1;
            }
            std::erase_if(started, [&](std::uint64_t target) { return !running(target); });
        } while (!started.empty());
    }
    return 1;
}

unsigned SystemAlarm() {
    TLX_TRACE(TRC_PLUGINS, "MPX::SystemAlarm (x%x)",
              static_cast<unsigned>(std::hash<std::thread::id>()(std::this_thread::get_id())));
    TLX_TRACE(TRC_ENTRY, "SystemAlarm () start");
    TLX::Threading::CWaiter waiter;
    waiter << static_cast<TLX::Threading::CWaitHandle>(gEcb.m_StopRequest)
           << static_cast<TLX::Threading::CWaitHandle>(RunEnding());
    unsigned interval = 0;
    bool high = true;
    for (;;) {
        const unsigned result = AlarmClock().Wait(waiter, interval);
        if (result == 1 || result == 2) {
            TLX_TRACE(TRC_ENTRY, "SystemAlarm () StopRequest received!");
            break;
        }
        if (result != WAIT_TIMEOUT) {
            TLX_TRACE(TRC_ENTRY, "SystemAlarm () Stop something is strange!");
            break;
        }
        bool alarm = false;
        {
            CSyncGuard sg;
            EnterLock(gEcb.m_AlarmLock, sg, "SystemAlarm()", "gEcb.m_AlarmLock");
            alarm = gEcb.m_RequestAlarm;
        }
        if (alarm) {
            Sound(high ? 3520 : 440, 1000);
            high = !high;
            interval = 1000;
        } else {
            interval = 5000;
        }
    }
    TLX_TRACE(TRC_ENTRY, "SystemAlarm () end");
    return 1;
}

} // namespace

unsigned MDCWorker() {
    return RunJobWorker(JOB_MDC);
}
unsigned CCWorker() {
    return RunJobWorker(JOB_CHECK);
}
unsigned RecalWorker() {
    return RunJobWorker(JOB_RECALIBRATION);
}
unsigned PRWorker() {
    return RunJobWorker(JOB_PATROL_READ);
}

std::int32_t StartJobWorker(unsigned place, const std::vector<std::uint64_t>& targets,
                            std::int32_t runMode) {
    static unsigned (*const BODIES[4])() = {&MDCWorker, &CCWorker, &RecalWorker, &PRWorker};
    CSyncGuard sg;
    EnterLock(gEcb.m_CurrentObjectsLock, sg, "StartJobWorker()", "gEcb.m_CurrentObjectsLock");
    WorkerJob& job = gEcb.m_WorkerJobs[place];
    if (!job.m_Ended) {
        return KINDS[place].m_Busy;
    }
    if (job.m_Thread.joinable()) {
        job.m_Thread.join();
    }
    job.m_Targets = targets;
    job.m_RunMode = runMode;
    job.m_Ended = false;
    job.m_Thread = std::thread([&job, body = BODIES[place]] {
        body();
        job.m_Ended = true;
    });
    return PI::ERR_SUCCESS;
}

bool JobWorkerRunning(unsigned place) {
    return !gEcb.m_WorkerJobs[place].m_Ended;
}

void StartSystemAlarm() {
    RunEnding().Reset();
    TLX_TRACE(TRC_PLUGINS, "Start thread for SystemAlarm");
    gAlarmThread = std::thread(&SystemAlarm);
}

void StopBackgroundThreads() {
    RunEnding().Set();
    if (gAlarmThread.joinable()) {
        gAlarmThread.join();
    }
    // Taken out under the lock, joined outside it: a worker takes the lock while it ends.
    std::vector<std::thread> workers;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, "Run()", "gEcb.m_CurrentObjectsLock");
        for (WorkerJob& job : gEcb.m_WorkerJobs) {
            if (job.m_Thread.joinable()) {
                workers.push_back(std::move(job.m_Thread));
            }
        }
    }
    for (std::thread& worker : workers) {
        worker.join();
    }
    RunEnding().Reset();
}

void SetWorkerClock(CRunClock* clock) {
    gWorkerClock = clock;
}

void SetAlarmClock(CRunClock* clock) {
    gAlarmClock = clock;
}

void SetAlarmSpeaker(AlarmSpeaker speaker) {
    gAlarmSpeaker = speaker;
}

} // namespace MPX
