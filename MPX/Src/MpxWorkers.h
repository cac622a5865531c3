// The core's background workers: the four job workers that start one long-running controller
// operation on a list of targets (one after the other or all at once) and watch them until it has
// ended everywhere, and the alarm thread that sounds the speaker while an adapter asks for an
// alarm. Their waits end at the core's stop request and when the run ends.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <thread>
#include <vector>

namespace MPX {

class CRunClock;

// Places of the worker job table.
inline constexpr unsigned JOB_MDC = 0;
inline constexpr unsigned JOB_CHECK = 1;
inline constexpr unsigned JOB_RECALIBRATION = 2;
inline constexpr unsigned JOB_PATROL_READ = 3;

// One entry of the worker job table (gEcb.m_WorkerJobs, under m_CurrentObjectsLock).
struct WorkerJob {
    // In the order the starting operation collected them.
    std::vector<std::uint64_t> m_Targets;
    // VAL_SEQUENTIAL or VAL_CONCURRENT; any other value starts nothing.
    std::int32_t m_RunMode = 0;
    std::thread m_Thread;
    std::atomic<bool> m_Ended{true};
};
using WorkerJobs = std::array<WorkerJob, 4>;

// Fills the entry and starts its worker: 0, or the entry's busy code while its worker runs.
std::int32_t StartJobWorker(unsigned place, const std::vector<std::uint64_t>& targets,
                            std::int32_t runMode);
// Whether the entry's worker runs.
bool JobWorkerRunning(unsigned place);

// The thread bodies: 1 when the worker ran (to its end or until stopped), ERR_GENERAL without an
// instance of the client interface.
unsigned MDCWorker();
unsigned CCWorker();
unsigned RecalWorker();
unsigned PRWorker();

// Starts the alarm thread (with the core's start) and ends and waits for it and the job workers
// (with the run's end).
void StartSystemAlarm();
void StopBackgroundThreads();

// The clocks the job workers and the alarm thread wait on: the system's unless a test sets its
// own (null restores the system's).
void SetWorkerClock(CRunClock* clock);
void SetAlarmClock(CRunClock* clock);
// The speaker the alarm sounds (frequency, milliseconds); null restores the system's.
using AlarmSpeaker = void (*)(std::uint32_t, std::uint32_t);
void SetAlarmSpeaker(AlarmSpeaker speaker);

} // namespace MPX
