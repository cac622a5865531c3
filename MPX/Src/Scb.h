// The core module (vxcore, module 277): its one module object gEcb, which holds every piece of the
// core's state, and its run session, whose Run starts the core, serves the main loop and shuts it
// down again.
//
// Lock order. A thread that holds several of the core's locks takes them in this order, never the
// other way round (a lock further down is taken only while none below it is held):
//     m_PluginsLock (and inside it the plugins' own locks)
//     m_CurrentObjectsLock
//     m_TasksLock
//     m_EventsLock or m_RestartEventsLock
//     m_SystemEventsLock, m_FileEventsLock, m_MailEventsLock (in this order)
//     m_InstancesLock, then one instance's m_EventsLock
//     m_ConfigLock
//     m_ServerLock, then m_HostsLock
// m_PluginUpdatesLock, m_AlarmLock and the lock of m_AdapterNumbering are innermost: nothing else
// is taken while one is held (a plugin's wake-up call takes m_PluginUpdatesLock, and its question
// for an adapter's number the numbering's lock, on whatever thread, with whatever the core holds
// around its command). m_SaveConfigLock and m_SaveLocalConfigLock are only tried, except that a
// client's change of the task list or the remote hosts (CKeptChange), and a pass that runs tasks,
// wait for m_SaveConfigLock to keep themselves in the snapshot: it comes before every other lock
// of the core, which they take only once they hold it (the save they make takes them again, on
// their thread); a pass that runs tasks holds it from the keep of its runs to the keep of their
// results.
// Where a step needs a value guarded by a lock further up, it reads it first and leaves that lock;
// where it changes something guarded further up, it does so after it has left the lower locks
// (the start event is queued after m_ConfigLock is left; the event distribution reads the sense
// delay before it takes the event locks and raises the core's status after it has left them).
//
// The client interface keeps to the same order: a request on a plugin's object holds
// m_PluginsLock around the plugin's command; the instance list and write access are read and
// changed under m_InstancesLock, and the multiplexer's change count (m_CurrentObjectsLock) is
// raised and the login, logout and revocation events (m_EventsLock) are queued only after it is
// left; a topology first runs the host check of the remote hosts under m_PluginsLock (when there
// are hosts) and leaves it, then holds m_CurrentObjectsLock and takes inside it, one after the
// other, m_ServerLock (with m_HostsLock), m_TasksLock and m_ConfigLock.
//
// Every lock is entered between two trace lines (topic TRC_LOCKS) that name the function and the
// lock, through EnterLock.
#pragma once

#include "MPX.h"
#include "MpxCurrentObjects.h"
#include "MpxWorkers.h"
#include "Plugin.h"

#include "DpFramework.h"
#include "PluginInterface.h"

#include "TlxCas.h"
#include "TlxLdap.h"
#include "TlxSync.h"
#include "TlxThread.h"
#include "TlxThreadCB.h"

#include <atomic>
#include <cstdint>
#include <shared_mutex>
#include <string>
#include <vector>

namespace MPX {

// The core's names for the property values of its status, its switches and its levels.
inline constexpr std::int32_t STATUS_INITIALIZING = PI::VAL_INITIALIZING;
inline constexpr std::int32_t STATUS_OPERATIONAL = PI::VAL_OPERATIONAL;
inline constexpr std::int32_t STATUS_TERMINATING = PI::VAL_TERMINATING;
inline constexpr std::int32_t STATUS_FAILED = PI::VAL_FAILED;
inline constexpr std::int32_t STATUS_REBOOT_REQUIRED = PI::VAL_REBOOT_REQUIRED;
inline constexpr std::int32_t VALUE_ENABLED = PI::VAL_ENABLED;
inline constexpr std::int32_t VALUE_DISABLED = PI::VAL_DISABLED;
inline constexpr std::int32_t VALUE_OK = PI::VAL_OK;
inline constexpr std::int32_t VALUE_WARNING = PI::VAL_WARNING;
inline constexpr std::int32_t LEVEL_DEBUG = PI::VAL_DEBUG;
inline constexpr std::int32_t LEVEL_INFORMATION = PI::VAL_INFORMATION;
inline constexpr std::int32_t LEVEL_WARNING = PI::VAL_WARNING;
inline constexpr std::int32_t LEVEL_ERROR = PI::VAL_ERROR;
inline constexpr std::int32_t LOG_ROUND_ROBIN = PI::VAL_ROUND_ROBIN;
inline constexpr std::int32_t LOG_ROTATION = PI::VAL_LOG_ROTATION;
// m_TerminateDelay while the core does not end its run on its own.
inline constexpr std::int32_t NO_TERMINATE_DELAY = 2147483647;

// The clock and the waits of the run: the system's, or one a test advances itself.
class CRunClock {
public:
    virtual ~CRunClock() = default;
    // Milliseconds of a monotonic clock.
    virtual std::uint64_t NowMs() = 0;
    // Waits on the list at most timeoutMs: the 1-based index of the handle taken, or 130.
    virtual unsigned Wait(TLX::Threading::CWaiter& waiter, unsigned timeoutMs) = 0;
    virtual void Sleep(unsigned ms) = 0;
};

// The system's clock and the base library's waits.
CRunClock& SystemClock();

// Enters the lock between the two trace lines that name the function and the lock.
void EnterLock(TLX::Threading::Native_OS::CCriticalSection& lock, TLX::Threading::CSyncGuard& guard,
               const char* function, const char* name);

class CDLL_Scb_MPX;

class CDLL_Ecb_MPX : public DP::CDLL_Ecb {
public:
    CDLL_Ecb_MPX();
    CDLL_Ecb_MPX(const CDLL_Ecb_MPX&) = delete;
    CDLL_Ecb_MPX& operator=(const CDLL_Ecb_MPX&) = delete;
    ~CDLL_Ecb_MPX() override;

    // Creates the locks and events, reads the settings and links the core's own objects: 1 when
    // the settings were read without a failure, else 0.
    unsigned Init() override;
    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override;
    void DeleteSession(DP::CDLL_Scb* session) override;

    // Publishes a new list of current objects and the status summaries from the plugin holders
    // (the objects no plugin changed are shared with the list before); with attachPluginObjects
    // the plugin objects become children of the multiplexer object. The caller holds
    // m_PluginsLock.
    void GetCurrentObjects(bool attachPluginObjects);
    // Folds the object's status into the three summaries; false when the object was skipped.
    bool CollectObjectStatus(const PI::CObject& object, bool localOnly, std::int32_t& adapterStatus,
                             std::int32_t& logicalDriveStatus, std::int32_t& physicalDriveStatus);
    // Whether every relation of the list names an object of it; a consistent list also stores
    // the adapters' alarm request.
    bool CheckObjectConsistency(const std::vector<PI::CObject>& objects);

    // The remote-host plugin dropped a host, or all of them. The caller holds none of the host
    // locks.
    void ForgetHost(std::uint64_t id);
    void ForgetAllHosts();
    // Forgets the hosts a client deleted that the remote-host plugin no longer reports (also those
    // it dropped before the core ever read them in its topology); how many. The caller holds none
    // of the host locks.
    std::uint64_t ForgetDeletedHosts(const std::vector<PI::CObject>& reported);
    // Single sign-on from the dispatcher's XML settings: on only with a CAS server and at least
    // one directory server.
    void ReadSingleSignOn(const std::string& path);
    // Raises the change counts of the multiplexer and system objects (under
    // m_CurrentObjectsLock).
    void RaiseCoreChangeCounts();
    // Sets the wake-up event of every client instance (under m_InstancesLock).
    void WakeInstances(const char* function);
    // Reads the machine's qualified names and its addresses again into m_LocalNames,
    // m_LocalIPv4Addresses and m_LocalIPv6Addresses, unless the last reading is less than two
    // minutes old (m_LocalNamesTime; 0 forces one): name look-ups are slow, and the core's own
    // properties are read often. The caller holds m_ConfigLock.
    void RefreshHostAddresses();

    // ---- state; the lock that guards a member is named beside it ----
    std::vector<IMPX_IMPL*> m_Instances;     // m_InstancesLock
    std::vector<std::string> m_LibraryNames; // written by ReadIniFile
    std::uint64_t m_PluginCount = 0;         // m_PluginsLock
    std::vector<CPlugin> m_Plugins;          // m_PluginsLock
    std::vector<PI::CObject> m_HostObjects;  // m_ServerLock
    // The records a client deleted whose host the remote-host plugin may still report.
    std::vector<std::uint64_t> m_DeletedHosts; // m_ServerLock
    PI::CObject m_HostContainer;               // its child list under m_HostsLock
    // Hosts held by the snapshot file the latest save wrote; read by GetTopology on other threads.
    std::atomic<std::uint64_t> m_SnapshotHostCount{0};
    std::uint64_t m_HostIdCounter = 0; // m_ServerLock
    CCurrentObjects m_CurrentObjects;  // m_CurrentObjectsLock
    // Raised at every change of m_CurrentObjects, a new list or an object replaced
    // (m_CurrentObjectsLock): a shared copy of the tree made at one value still shows the current
    // objects while the value holds. Never lowered, also not by another run of the core in the
    // same process, so that no copy of an earlier run passes for the current objects.
    std::uint64_t m_CurrentObjectsVersion = 0;
    WorkerJobs m_WorkerJobs;                    // m_CurrentObjectsLock
    std::vector<std::uint32_t> m_PluginUpdates; // m_PluginUpdatesLock
    // The adapter numbers of the run, with their own innermost lock.
    CAdapterNumbering m_AdapterNumbering;

    TLX::Threading::Native_OS::CCriticalSection m_InstancesLock;
    TLX::Threading::Native_OS::CCriticalSection m_PluginsLock;
    TLX::Threading::Native_OS::CCriticalSection m_PluginUpdatesLock;
    TLX::Threading::Native_OS::CCriticalSection m_ConfigLock;
    TLX::Threading::Native_OS::CCriticalSection m_AlarmLock;
    TLX::Threading::Native_OS::CCriticalSection m_SaveConfigLock;
    TLX::Threading::Native_OS::CCriticalSection m_SaveLocalConfigLock;
    TLX::Threading::Native_OS::CCriticalSection m_HostsLock;
    TLX::Threading::Native_OS::CCriticalSection m_EventsLock;
    TLX::Threading::Native_OS::CCriticalSection m_RestartEventsLock;
    TLX::Threading::Native_OS::CCriticalSection m_SystemEventsLock;
    TLX::Threading::Native_OS::CCriticalSection m_FileEventsLock;
    TLX::Threading::Native_OS::CCriticalSection m_MailEventsLock;
    TLX::Threading::Native_OS::CCriticalSection m_CurrentObjectsLock;
    TLX::Threading::Native_OS::CCriticalSection m_TasksLock;
    TLX::Threading::Native_OS::CCriticalSection m_ServerLock;
    // A client's command in a plugin holds it shared, taken under m_PluginsLock and kept for the
    // call only; a plugin is unloaded holding it alone (and m_PluginsLock). So a plugin's long
    // operation holds m_PluginsLock for no one, and no plugin goes while a call is in it.
    std::shared_mutex m_PluginCallsLock;

    std::vector<PI::CEvent> m_Events;        // m_EventsLock
    std::vector<PI::CEvent> m_SenseEvents;   // m_EventsLock
    std::vector<PI::CEvent> m_RestartEvents; // m_RestartEventsLock
    // The events for the SNMP data provider distributed before its first client of the core's
    // run asked for events (the start-up's, while the provider is still being loaded): that
    // client gets them, at most MAX_CLIENT_EVENTS, the newest.
    std::vector<PI::CEvent> m_EarlySnmpEvents; // m_InstancesLock
    // Whether that list has dropped an event (told once).
    bool m_EarlySnmpDropped = false;        // m_InstancesLock
    std::vector<PI::CEvent> m_SystemEvents; // m_SystemEventsLock
    std::vector<PI::CEvent> m_FileEvents;   // m_FileEventsLock
    std::vector<PI::CEvent> m_MailEvents;   // m_MailEventsLock
    // The events that passes of the mail logger could not mail, oldest first, kept for the next
    // pass; whether the operator was told that mail is not delivered, and whether that the
    // oldest kept events were dropped, in the stretch of failed passes since the last success.
    struct CMailBacklog {
        std::vector<PI::CEvent> m_Events;
        bool m_FailureTold = false;
        bool m_DropTold = false;
    };
    CMailBacklog m_MailBacklog; // m_MailEventsLock

    TLX::Threading::CEvent m_StopRequest; // manual reset: stays set once set
    TLX::Threading::CEvent m_MPXEvent;
    TLX::Threading::CEvent m_PluginEvent;
    TLX::Threading::CEvent m_RotateEvent;
    TLX::Threading::CEvent m_SaveConfigEvent;

    std::vector<PI::CTask> m_Tasks;         // m_TasksLock
    std::uint64_t m_TaskCounter = 0;        // m_TasksLock
    std::uint64_t m_SchedulerStartTime = 0; // m_TasksLock
    std::uint64_t m_SnapshotTime = 0;

    // The settings (all under m_ConfigLock); ReadIniFile fills them.
    std::int32_t m_SystemLogging = VALUE_DISABLED;
    std::int32_t m_FileLogging = VALUE_DISABLED;
    std::int32_t m_MailLogging = VALUE_DISABLED;
    std::int32_t m_TextFileLogging = VALUE_DISABLED;
    std::uint32_t m_CurlSaslIR = 1;
    std::uint32_t m_PollInterval = 2;
    std::string m_BackupName;
    bool m_DisplayRPM = true;
    bool m_DisplayInternal = false;
    std::string m_StoragePath;
    std::string m_LogFileName;
    std::string m_LogFilePath;
    std::uint32_t m_FileSize = 10;
    std::uint32_t m_FileRotate = 10;
    std::int32_t m_LogMethod = LOG_ROTATION;
    std::int32_t m_FileLogLevel = LEVEL_INFORMATION;
    std::int32_t m_SystemLogLevel = LEVEL_INFORMATION;
    std::int32_t m_MailLogLevel = LEVEL_INFORMATION;
    std::uint32_t m_MailLogSMTPPort = 25;
    std::uint32_t m_SenseLogDelay = 1;
    std::string m_MailLogSMTPServer;
    std::string m_MailLogRecipient;
    std::string m_MailLogSMTPProtocol;
    std::string m_MailLogSender;
    std::string m_MailLogSenderDescription;
    std::string m_MailLogUsername;
    std::string m_MailLogPassword; // always in the stored "ENC1(" form

    // Run state.
    bool m_TerminatePending = false;     // m_InstancesLock
    bool m_TerminateRun = false;         // m_InstancesLock
    bool m_RebootRequiredLogged = false; // m_EventsLock
    bool m_RestartEventsTaken = false;   // m_RestartEventsLock
    bool m_RestartEventsLogged = false;  // m_RestartEventsLock
    bool m_SnmpClientSeen = false;       // m_InstancesLock
    bool m_RequestAlarm = false;         // m_AlarmLock
    // Read by client threads and the loggers without a lock.
    std::atomic<std::int32_t> m_Status{STATUS_INITIALIZING};
    std::int32_t m_TerminateDelay = NO_TERMINATE_DELAY; // m_ConfigLock

    // Status summaries (m_CurrentObjectsLock).
    std::int32_t m_SystemStatus = VALUE_OK;
    std::int32_t m_AdapterStatus = VALUE_OK;
    std::int32_t m_LogicalDriveStatus = VALUE_OK;
    std::int32_t m_PhysicalDriveStatus = VALUE_OK;
    std::int32_t m_LocalSystemStatus = VALUE_OK;
    std::int32_t m_LocalAdapterStatus = VALUE_OK;
    std::int32_t m_LocalLogicalDriveStatus = VALUE_OK;
    std::int32_t m_LocalPhysicalDriveStatus = VALUE_OK;

    std::string m_HostName;
    // The machine's names and addresses and when they were read (ms since 1970), kept by
    // RefreshHostAddresses (m_ConfigLock).
    std::vector<std::string> m_LocalNames;
    std::vector<std::string> m_LocalIPv4Addresses;
    std::vector<std::string> m_LocalIPv6Addresses;
    std::uint64_t m_LocalNamesTime = 0;
    std::string m_RaidAdminGroup;
    std::string m_RaidUserGroup;

    // Single sign-on and the directory servers of the dispatcher's logins ("vxloader.xml").
    std::int32_t m_CASState = VALUE_DISABLED;
    TLX::Ldap::CCASServer m_CASServer;
    std::vector<boost::shared_ptr<TLX::Ldap::CLDAPServer>> m_LDAPServers;
    PI::CObject m_CASObject;
    std::vector<PI::CObject> m_LDAPObjects;

    // The core's own objects (m_CurrentObjectsLock).
    PI::CObject m_MPXObject;
    PI::CObject m_FileLogObject;
    PI::CObject m_SystemLogObject;
    PI::CObject m_MailLogObject;
    PI::CObject m_SystemObject;
    PI::CObject m_SchedulerObject;

    // The settings file could not be read; a copy was kept aside under this name (empty when
    // none could be made, or the file was read).
    std::string m_DamagedSettingsFile;
    // The settings file could not be read at this start: the run saves neither it nor the
    // configuration snapshots, which would take the hardware of a run without its plugins for
    // the machine's.
    bool m_SettingsUnread = false;
    // The unique ids ("Plugin:ID=<module id>") of the plugins whose vendor layer did not answer at
    // this start (PI::START_UNREAD): their objects of the last run are kept in the local snapshot.
    // Made by the start before the core is operational, read by the snapshots after.
    std::vector<std::string> m_UnreadPlugins;
    // The parts of the machine that plugins which started could not read at this start
    // (PI::UnreadAtStart), each with its plugin's unique id: the last run's objects of each part
    // are kept in the local snapshot. Made and read as m_UnreadPlugins.
    std::vector<std::pair<std::string, PI::CUnreadPart>> m_UnreadParts;

private:
    // Links the core's own objects (the single sign-on objects only while it is on); a second
    // Init links nothing twice.
    void LinkCoreObjects();
};

// The core's one module object.
extern CDLL_Ecb_MPX gEcb;

class CDLL_Scb_MPX : public DP::CDLL_Scb {
public:
    explicit CDLL_Scb_MPX(DP::CScb& scb) : DP::CDLL_Scb(scb) {}
    ~CDLL_Scb_MPX() override = default;

    using DP::CDLL_Scb::Init;
    unsigned Init() override { return 1; }
    // Starts the core, runs its main loop until it is stopped and shuts it down: 1 ended
    // normally, 133 ended on a stop request, 0 ended while client instances were still active.
    unsigned Run(unsigned autoStart) override;
    // Queues the stop event and sets the stop request.
    void StopSession() override;

    // Hands the queued events to the loggers' queues and the client instances: the number of
    // events that were queued.
    static std::uint64_t LogEvents();
};

// Run with the given clock (tests use one they advance).
unsigned RunCore(unsigned autoStart, CRunClock& clock);
// The stop of StopSession: queues the stop event, sets TerminateRun (no client instance) or
// TerminatePending, then the stop request.
void RequestStop();

// A client's change that its plugin carried out is answered only once the events the plugin raised
// with it are kept in the event log file and the configuration snapshots show the change: the
// main loop serves the plugin's news, and this waits for that serve (10 s at most, and not on the
// main loop's own thread, which runs the scheduler's tasks, nor while no main loop runs). A kill
// after the answer then keeps the change's own event, and the next start does not take the change
// for one made while the service was down.
void AwaitChangeKept(std::uint64_t objectId);
// How often the plugin of that module has woken the core so far: a client's operation during
// which its plugin woke the core left news for it (an event of a locate), and its answer waits for
// that news to be kept (AwaitChangeKept), whatever the operation's access.
std::uint64_t PluginWakes(std::uint32_t module);
// A client's change of the core's own objects (a setting, a task, a log operation) that queued
// events is answered once they are kept: this waits for a distribution that begins after the call
// to end (10 s at most, and never on the main loop's own thread nor while none runs).
void AwaitEventsKept();
// The distribution's marks for AwaitEventsKept: the number of the distribution that begins (taken
// before it takes the queue), and its end once its events are kept and handed out.
std::uint64_t DistributionBegins();
void DistributionEnded(std::uint64_t number);
// Waits at the end of its scope for the events queued meanwhile to be kept, when any were: the
// answer to a client's request of the core's own objects comes after it.
class CEventsKeptAtAnswer {
public:
    CEventsKeptAtAnswer();
    ~CEventsKeptAtAnswer();
    CEventsKeptAtAnswer(const CEventsKeptAtAnswer&) = delete;
    CEventsKeptAtAnswer& operator=(const CEventsKeptAtAnswer&) = delete;

private:
    std::uint64_t m_Given;
};

// The absolute path of a storage file of the core: 0, or ERR_INVALID_CHARACTER with an empty
// path for a name that is not made of letters, digits, "-", "_" and "." only. The caller holds
// m_ConfigLock.
unsigned GetAbsolutePath(const std::string& name, std::string& path);

// The machine's host name, or "localhost" when it cannot be read.
std::string HostNameOrLocalhost();
// An event of the core about the system object: information, now, from this host.
PI::CEvent CoreEvent(std::int32_t message);

// The folder of the storage files when StoragePath is not set.
std::string DefaultStorageFolder();

} // namespace MPX
