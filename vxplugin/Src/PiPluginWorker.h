// The worker of a hardware plugin and its stop, the same for every plugin.
//
// The worker is one thread that waits for one of three events of the plugin, or for the end of
// the poll interval, and hands each wake-up to the plugin's cycle: the force event (a scan asked
// for now), the stop request (the loop ends) and the private event (the plugin's own, commonly a
// wake-up of the core after a change of its settings). The first wait is short, so that the first
// cycle follows the start at once; each later wait lasts the interval that the plugin's interval
// function answers after the cycle, so a new poll interval counts from the next wait on.
//
// The stop asks the loop to end and waits; a worker that has not ended by then has its waits
// interrupted (each raises, so a cycle that waits for the plugin's locks or a sleep ends there) and
// is waited for once more, bounded too. A worker that still runs then (a vendor call that never
// returns) is abandoned: the plugin's library stays mapped for the rest of the process, and the
// plugin must not free what the worker uses (releaseIf keeps the object, Abandoned tells it). The
// service's stop is never held for longer than the two bounds.
//
// Start, Stop and Abandoned are called by one thread at a time (INITIALIZE, SET_ADAPTER_IDS and
// DEINITIALIZE); Loop runs on the worker thread.
#pragma once

#include "PiPluginApi.h"
#include "PiPluginThread.h"

#include "TlxSync.h"

#include <atomic>
#include <functional>

namespace PI {

// Why the worker woke.
enum class WorkerWake {
    Forced,   // the force event: a scan asked for now
    Interval, // the poll interval passed
    Private,  // the plugin's private event
};

class CPluginWorker {
public:
    // The plugin's three events; they outlive the worker.
    CPluginWorker(TLX::Threading::CEvent& force, TLX::Threading::CEvent& stop,
                  TLX::Threading::CEvent& privateEvent)
        : m_Force(force), m_Stop(stop), m_Private(privateEvent) {}
    CPluginWorker(const CPluginWorker&) = delete;
    CPluginWorker& operator=(const CPluginWorker&) = delete;

    // Runs body on the worker thread; false when a worker still runs or none could be started.
    // The library of the code that calls Start is the one that Stop keeps mapped.
    [[gnu::noinline]] bool Start(std::function<void()> body);
    // The same, for a frame function that starts the worker for a plugin: startedFrom is an address
    // in the plugin's code.
    bool Start(std::function<void()> body, const void* startedFrom);
    // The wait-and-cycle loop, called by the body: cycle gets every wake-up but the stop request,
    // which ends the loop; interval gives the next wait in milliseconds after each wake-up.
    void Loop(const std::function<void(WorkerWake)>& cycle,
              const std::function<unsigned()>& interval, unsigned firstWait = 100);
    bool Running() const { return m_Thread.Running(); }

    // Sets the stop request and lets the worker end within waitMs; then interrupts its waits
    // (interrupting is called first, for the plugin's trace) and lets it end within
    // afterInterruptMs. true when it ended (it is joined); false when it still runs and was
    // abandoned.
    bool Stop(unsigned waitMs, unsigned afterInterruptMs,
              const std::function<void()>& interrupting = {});
    // The same within the bounds the worker keeps: by default 25 s for the worker to end by itself
    // and 30 s more once its waits are interrupted, together within the service's stop time; a
    // test shortens them.
    static constexpr unsigned STOP_WAIT_MS = 25000;
    static constexpr unsigned STOP_AFTER_INTERRUPT_MS = 30000;
    void SetStopBounds(unsigned waitMs, unsigned afterInterruptMs = STOP_AFTER_INTERRUPT_MS) {
        m_StopWait = waitMs;
        m_StopAfterInterrupt = afterInterruptMs;
    }
    bool StopWithinBounds(const std::function<void()>& interrupting = {}) {
        return Stop(m_StopWait, m_StopAfterInterrupt, interrupting);
    }
    // The bounds, for a plugin whose other threads end within the same ones.
    unsigned StopWait() const { return m_StopWait; }
    unsigned StopAfterInterrupt() const { return m_StopAfterInterrupt; }
    // Whether the last Stop gave the worker up.
    bool Abandoned() const { return m_Abandoned; }
    // The worker's thread, for a plugin that stops it together with threads of its own.
    CPluginThread& Thread() { return m_Thread; }

private:
    TLX::Threading::CEvent& m_Force;
    TLX::Threading::CEvent& m_Stop;
    TLX::Threading::CEvent& m_Private;
    CPluginThread m_Thread;
    std::atomic<bool> m_Abandoned{false};
    unsigned m_StopWait = STOP_WAIT_MS;
    unsigned m_StopAfterInterrupt = STOP_AFTER_INTERRUPT_MS;
};

// Wakes the core from a plugin's worker, with neither of the plugin's locks held: the core's waits
// in its callback are its own, so the worker's stop interrupt is held off while it runs.
void WakeCore(IPLUGINAPI& plugin);

// How long an operation waits for the plugin's data lock, which a worker in a slow vendor call
// holds for its whole scan: well below the clients' own wait (the command line gives up after
// 180 s), so that the client hears ERR_PLUGIN_BUSY instead of losing the connection, and nothing
// starts on the hardware after the client has given up.
inline constexpr unsigned OPERATION_WAIT_MS = 60000;

// Whether a successful operation may have changed the hardware: every operation but the ones that
// only answer (the plugin's events, level, migration and configuration answers, the collections a
// dialogue offers). After one that may have, the plugin's worker scans at once, so that the next
// read shows the result and not the state of the last poll.
bool ChangesHardware(std::int32_t operationId);

// Whether the operation makes or ends objects of the plugin (a delete, a create, an import, a
// clearance of the configuration), whose ids the record of identities must take before the
// vendor is asked.
bool MakesOrEndsObjects(std::int32_t operationId);
// Whether the operation ends objects: its object, or objects below it (a delete, a delete of an
// adapter's logical drives, a clearance of the configuration).
bool EndsObjects(std::int32_t operationId);

// releaseIf of a plugin whose worker may have been given up on (Impl::Abandoned): such a plugin
// is not destroyed, as its worker still uses it; the pointer is set null either way.
template <class Impl>
void ReleaseUnlessAbandoned(IPLUGINAPI** api) {
    if (api != nullptr && *api != nullptr && static_cast<Impl*>(*api)->Abandoned()) {
        *api = nullptr;
        return;
    }
    ReleasePluginInterface(api);
}

} // namespace PI
