// The client interface's lifecycle: the two exports that create and release instances (the limit
// of live instances, the creation throttle, the refusal while the core stops), an instance's
// introduction and wake-up event, the write access that at most one instance holds, and the end
// of a caught base-library exception.
#include "MPX.h"

#include "MpxModule.h"
#include "Scb.h"

#include "DpFramework.h"

#include "TlxModule.h"
#include "TlxTrace.h"

#include <algorithm>
#include <atomic>
#include <mutex>
#include <new>

namespace MPX {

namespace {

using TLX::Threading::CSyncGuard;

// Ordinary clients get no instance once this many of theirs live.
constexpr std::size_t INSTANCE_LIMIT = 26;
// From this many live instances of its caller (an ordinary creation counts only the caller's
// ordinary ones) on each creation waits (instances - THROTTLE_FROM) seconds, and
// THROTTLE_EXTRA_S more once that is above THROTTLE_EXTRA_AFTER.
constexpr std::size_t THROTTLE_FROM = 15;
constexpr std::size_t THROTTLE_EXTRA_AFTER = 3;
constexpr unsigned THROTTLE_EXTRA_S = 10;
constexpr std::int32_t IDLE_TERMINATE_DELAY_S = 300;

std::atomic<CRunClock*> g_ClientClock{nullptr};

CRunClock& ClientClock() {
    CRunClock* clock = g_ClientClock.load();
    return clock != nullptr ? *clock : SystemClock();
}

std::string ModuleName(std::uint32_t moduleId) {
    const TLX::Misc::CModuleInfo* info = TLX::Functions::GetModuleInfo(moduleId);
    return info != nullptr && info->GetModuleName() != nullptr ? info->GetModuleName() : "";
}

// An event naming a client and its module (login, logout, write access forced away).
PI::CEvent ClientEvent(std::int32_t message, std::uint64_t objectId, std::int32_t severity,
                       const std::string& clientName, std::uint32_t moduleId) {
    PI::CEvent event = CoreEvent(message);
    event.SetID(objectId);
    event.SetSeverity(severity);
    event.SetPlaceHolder1(clientName);
    event.SetPlaceHolder2(ModuleName(moduleId));
    return event;
}

// Queues the events (m_EventsLock comes before m_InstancesLock: the caller holds neither).
void QueueEvents(const std::vector<PI::CEvent>& events, const char* function) {
    if (events.empty()) {
        return;
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_EventsLock, sg, function, "gEcb.m_EventsLock");
    for (const PI::CEvent& event : events) {
        IMPX_IMPL::PushEvent(event);
    }
}

// The multiplexer object changed for every client; the caller holds no instance lock.
void RaiseMultiplexerChangeCount(const char* function) {
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_CurrentObjectsLock, sg, function, "gEcb.m_CurrentObjectsLock");
        gEcb.m_MPXObject.IncrementChangeCount();
    }
    gEcb.m_MPXEvent.Set();
}

bool Listed(const IMPX_IMPL* instance) {
    return std::find(gEcb.m_Instances.begin(), gEcb.m_Instances.end(), instance) !=
           gEcb.m_Instances.end();
}

// Registers one more user of the core's run session; false when there is none to register with
// (the core runs without the dispatcher).
bool UseRunSession() {
    TLX::Threading::CThrowState ts;
    try {
        gEcb.CheckRunSession();
        return true;
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_DETAILS, "createMPX() - no run session to register with\n%S", log);
        return false;
    }
}

} // namespace

void SetClientClock(CRunClock* clock) {
    g_ClientClock = clock;
}

IMPX_IMPL::IMPX_IMPL() {
    TLX_TRACE(TRC_ENTRY, "ENTER IMPX_IMPL::IMPX_IMPL () this = 0x%x", this);
    m_Wakeup.Init(false, false);
    m_EventsLock.Init(1000);
    TLX_TRACE(TRC_ENTRY, "LEAVE IMPX_IMPL::IMPX_IMPL ()");
}

IMPX_IMPL::~IMPX_IMPL() {
    TLX_TRACE(TRC_ENTRY, "ENTER IMPX_IMPL::~IMPX_IMPL () this = 0x%x", this);
    ReleaseReceiver();
    TLX_TRACE(TRC_ENTRY, "LEAVE IMPX_IMPL::~IMPX_IMPL ()");
}

PI::_ERROR_CODE IMPX_IMPL::Initialize(const ClientInfo& client) {
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "Initialize()", "gEcb.m_InstancesLock");
        m_ClientName = client.m_ClientName;
        m_ModuleID = client.m_ModuleID;
        m_EventsWanted = client.m_EventsWanted;
        if (m_ModuleID == SNMP_MODULE_ID && m_EventsWanted && !gEcb.m_SnmpClientSeen) {
            gEcb.m_SnmpClientSeen = true;
            CSyncGuard events;
            EnterLock(m_EventsLock, events, "Initialize()", "m_EventsLock");
            m_Events.insert(m_Events.begin(), gEcb.m_EarlySnmpEvents.begin(),
                            gEcb.m_EarlySnmpEvents.end());
            gEcb.m_EarlySnmpEvents.clear();
            gEcb.m_EarlySnmpEvents.shrink_to_fit();
        }
    }
    if (client.m_EventsWanted && !client.m_Receiver.empty()) {
        TakeUpReceiver(client.m_Receiver);
    }
    if (client.m_ModuleID == REMOTE_UI_MODULE_ID) {
        // Handled at the main loop's next pass; the core is not woken for a login.
        QueueEvents({ClientEvent(PI::EVT_LOGIN, gEcb.m_SystemObject.GetID(),
                                 PI::SEVERITY_INFORMATION, client.m_ClientName, client.m_ModuleID)},
                    "Initialize()");
    }
    return PI::ERR_SUCCESS;
}

TLX::Threading::CEvent IMPX_IMPL::GetWakeupEvent() {
    return m_Wakeup;
}

TLX::Threading::CWaitHandle IMPX_IMPL::GetHandle() {
    return static_cast<TLX::Threading::CWaitHandle>(m_Wakeup);
}

bool IMPX_IMPL::WriteAccessDenied() {
    CSyncGuard sg;
    EnterLock(gEcb.m_InstancesLock, sg, "WriteAccessDenied()", "gEcb.m_InstancesLock");
    return Listed(this) && !m_WriteAccess && !m_CoreWrites;
}

bool IMPX_IMPL::BeginRestore() {
    CSyncGuard sg;
    EnterLock(gEcb.m_InstancesLock, sg, "BeginRestore()", "gEcb.m_InstancesLock");
    if (Listed(this) && !m_WriteAccess && !m_CoreWrites) {
        return false;
    }
    m_Restoring = true;
    return true;
}

void IMPX_IMPL::EndRestore() {
    CSyncGuard sg;
    EnterLock(gEcb.m_InstancesLock, sg, "EndRestore()", "gEcb.m_InstancesLock");
    m_Restoring = false;
}

PI::_ERROR_CODE ChangeInForcedWriteAccess(const std::function<PI::_ERROR_CODE()>& force,
                                          const std::function<PI::_ERROR_CODE()>& change) {
    PI::_ERROR_CODE result = change();
    if (result != PI::ERR_WRITE_ACCESS_DENIED) {
        return result;
    }
    // Only the clients that force again wait here, each for the turns of the one before it: a
    // first try of a change never does.
    static std::mutex turns;
    const std::lock_guard<std::mutex> held(turns);
    for (int turn = 0; result == PI::ERR_WRITE_ACCESS_DENIED && turn < FORCED_WRITE_ACCESS_TURNS &&
                       force() == PI::ERR_SUCCESS;
         ++turn) {
        result = change();
    }
    return result;
}

PI::_ERROR_CODE IMPX_IMPL::GetWriteAccess() {
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "GetWriteAccess()", "gEcb.m_InstancesLock");
        for (const IMPX_IMPL* instance : gEcb.m_Instances) {
            if (instance != this && instance->m_WriteAccess) {
                TLX_TRACE(TRC_ENTRY, "LEAVE GetWriteAccess() - ERR_WRITE_ACCESS_DENIED");
                return PI::ERR_WRITE_ACCESS_DENIED;
            }
        }
        if (Listed(this)) {
            m_WriteAccess = true;
        }
    }
    RaiseMultiplexerChangeCount("GetWriteAccess()");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::ReleaseWriteAccess() {
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "ReleaseWriteAccess()", "gEcb.m_InstancesLock");
        if (Listed(this)) {
            m_WriteAccess = false;
        }
    }
    RaiseMultiplexerChangeCount("ReleaseWriteAccess()");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::ForceWriteAccess() {
    bool changed = false;
    std::vector<PI::CEvent> revoked;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "ForceWriteAccess()", "gEcb.m_InstancesLock");
        // A running restore keeps write access to its end: taken away between clearing the
        // adapters and creating their drives, it would leave them empty.
        if (std::any_of(gEcb.m_Instances.begin(), gEcb.m_Instances.end(),
                        [this](const IMPX_IMPL* i) { return i != this && i->m_Restoring; })) {
            TLX_TRACE(TRC_ENTRY, "LEAVE ForceWriteAccess() - a restore runs");
            return PI::ERR_WRITE_ACCESS_DENIED;
        }
        for (IMPX_IMPL* instance : gEcb.m_Instances) {
            if (instance == this) {
                changed = changed || !m_WriteAccess;
                m_WriteAccess = true;
            } else if (instance->m_WriteAccess) {
                instance->m_WriteAccess = false;
                changed = true;
                revoked.push_back(ClientEvent(PI::EVT_WRITEACCESS_REVOKED, gEcb.m_MPXObject.GetID(),
                                              PI::SEVERITY_WARNING, m_ClientName, m_ModuleID));
            }
        }
    }
    if (!revoked.empty()) {
        QueueEvents(revoked, "ForceWriteAccess()");
        gEcb.m_MPXEvent.Set();
    }
    if (changed) {
        RaiseMultiplexerChangeCount("ForceWriteAccess()");
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ForceWriteAccess()");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IMPX_IMPL::tryThrow(TLX::Threading::CThrowState& ts) {
    TLX::Exceptions::CErrorLog log;
    TLX_CONTINUE(ts) >> log;
    TLX_TRACE(TRC_ERRORS, "Brutaler MPX-Fehler!\n\n%S\n", log);
    return PI::ERR_GENERAL;
}

void CInstanceRelease::operator()(IMPX* instance) const {
    releaseMPX(&instance);
}

} // namespace MPX

using MPX::EnterLock;
using MPX::gEcb;
using TLX::Threading::CSyncGuard;

extern "C" PI::_ERROR_CODE createMPX(MPX::IMPX** out, bool unlimited) {
    *out = nullptr;
    // The pause is a bound of each caller's own: a caller that holds many instances (read-only
    // accounts' agent sessions, one user's crowd of GUI logins) slows its own next creation and
    // no other caller's, root's and the administrators' least of all. Instances of no known
    // caller (the core's own threads) count among themselves.
    const std::string& caller = DP::CCallerScope::Current();
    std::size_t total = 0;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "createMPX()", "gEcb.m_InstancesLock");
        if (gEcb.m_TerminateRun || gEcb.m_TerminatePending) {
            TLX_TRACE(MPX::TRC_ENTRY, "LEAVE createMPX() - ERR_SHUTTING_DOWN");
            return PI::ERR_SHUTTING_DOWN;
        }
        // An ordinary client (the command line, a REST request) counts the ordinary instances
        // alone: however many GUI sessions are open, they never take its place or slow it down.
        const auto ordinary = [](const MPX::IMPX_IMPL* held) { return !held->m_Unlimited; };
        if (!unlimited &&
            static_cast<std::size_t>(std::count_if(gEcb.m_Instances.begin(), gEcb.m_Instances.end(),
                                                   ordinary)) >= MPX::INSTANCE_LIMIT) {
            TLX_TRACE(MPX::TRC_ENTRY, "LEAVE createMPX() - ERR_TOO_MANY_INSTANCES");
            return PI::ERR_TOO_MANY_INSTANCES;
        }
        const auto own = static_cast<std::size_t>(std::count_if(
            gEcb.m_Instances.begin(), gEcb.m_Instances.end(), [&](const MPX::IMPX_IMPL* held) {
                return held->m_Caller == caller && (unlimited || ordinary(held));
            }));
        MPX::IMPX_IMPL* instance = new (std::nothrow) MPX::IMPX_IMPL;
        if (instance == nullptr) {
            return PI::ERR_MEMORY_ERROR;
        }
        instance->m_Unlimited = unlimited;
        instance->m_Caller = caller;
        gEcb.m_Instances.push_back(instance);
        *out = instance;
        total = own + 1;
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "createMPX()", "gEcb.m_ConfigLock");
        gEcb.m_TerminateDelay = MPX::NO_TERMINATE_DELAY;
    }
    static_cast<MPX::IMPX_IMPL*>(*out)->m_RunSessionUsed = MPX::UseRunSession();
    TLX_TRACE(MPX::TRC_DETAILS, "Now we have %d instances of %s", total,
              caller.empty() ? "no known caller" : caller.c_str());
    if (total > MPX::THROTTLE_FROM) {
        // Many clients of one caller at once: each new one waits longer, so that they do not
        // swamp the core.
        const std::size_t over = total - MPX::THROTTLE_FROM;
        unsigned seconds = static_cast<unsigned>(over);
        if (over > MPX::THROTTLE_EXTRA_AFTER) {
            seconds += MPX::THROTTLE_EXTRA_S;
        }
        // Told at the default level: a client that waits seconds for its instance is worth a
        // line for whoever looks into a slow answer.
        TLX_TRACE(MPX::TRC_ERRORS, "createMPX() - %s holds %d instances: the new one waits %d s",
                  caller.empty() ? "no known caller" : caller.c_str(), total, seconds);
        MPX::ClientClock().Sleep(seconds * 1000);
    }
    return PI::ERR_SUCCESS;
}

extern "C" void releaseMPX(MPX::IMPX** pointer) {
    if (pointer == nullptr || *pointer == nullptr) {
        return;
    }
    auto* instance = static_cast<MPX::IMPX_IMPL*>(*pointer);
    std::vector<PI::CEvent> logout;
    std::size_t left = 0;
    bool terminateRun = false;
    const bool runSessionUsed = instance->m_RunSessionUsed;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "releaseMPX()", "gEcb.m_InstancesLock");
        auto& instances = gEcb.m_Instances;
        TLX_TRACE(MPX::TRC_DETAILS, "Before erase: # of instances = %d, terminate pending = %d",
                  instances.size(), gEcb.m_TerminatePending);
        auto found = std::find(instances.begin(), instances.end(), instance);
        if (found != instances.end()) {
            if (instance->m_ModuleID == MPX::REMOTE_UI_MODULE_ID) {
                logout.push_back(MPX::ClientEvent(PI::EVT_LOGOUT, gEcb.m_SystemObject.GetID(),
                                                  PI::SEVERITY_INFORMATION, instance->m_ClientName,
                                                  instance->m_ModuleID));
            }
            TLX_TRACE(MPX::TRC_DETAILS, "Delete instance for module 0x%x", instance->m_ModuleID);
            instances.erase(found);
        }
        left = instances.size();
        {
            // Evaluated after the removal: the last client's release is what lets the core end
            // its run when it is idle (with the instance still counted it never would).
            CSyncGuard config;
            EnterLock(gEcb.m_ConfigLock, config, "releaseMPX()", "gEcb.m_ConfigLock");
            TLX_TRACE(MPX::TRC_DETAILS, "Ecb: # of instances = %d, terminate pending = %d", left,
                      gEcb.m_TerminatePending);
            TLX_TRACE(MPX::TRC_DETAILS, "logging: system (%s), file (%s), mail (%s)",
                      gEcb.m_SystemLogging == MPX::VALUE_ENABLED ? "yes" : "no",
                      gEcb.m_FileLogging == MPX::VALUE_ENABLED ? "yes" : "no",
                      gEcb.m_MailLogging == MPX::VALUE_ENABLED ? "yes" : "no");
            if (left == 0) {
                if (gEcb.m_SystemLogging == MPX::VALUE_DISABLED &&
                    gEcb.m_FileLogging == MPX::VALUE_DISABLED &&
                    gEcb.m_MailLogging == MPX::VALUE_DISABLED) {
                    gEcb.m_TerminateDelay = MPX::IDLE_TERMINATE_DELAY_S;
                }
                if (gEcb.m_TerminatePending) {
                    gEcb.m_TerminateRun = true;
                }
            }
        }
        terminateRun = gEcb.m_TerminateRun;
        delete instance;
        *pointer = nullptr;
    }
    if (!logout.empty()) {
        MPX::QueueEvents(logout, "releaseMPX()");
        gEcb.m_MPXEvent.Set();
    }
    if (runSessionUsed) {
        gEcb.ReleaseRunSession();
    }
    TLX_TRACE(MPX::TRC_ENTRY, "LEAVE releaseMPX() # of instances = %d, terminate run = %d", left,
              terminateRun);
}
