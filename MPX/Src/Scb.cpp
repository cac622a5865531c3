// The core's module object and run session: Init, the start-up of Run, its main loop, the stop
// request, the plugins' wake-up call and the shutdown.
#include "Scb.h"

#include "MpxHosts.h"
#include "MpxLoggers.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "MpxTasks.h"

#include "DatabaseException.h"
#include "PiKeptIdentities.h"
#include "RaidDataModels.h"
#include "Storage.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxAdminReport.h"
#include "TlxxKeptRecord.h"
#include "TlxxSystemRecords.h"

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <iterator>
#include <map>
#include <mutex>
#include <thread>
#include <utility>

namespace MPX {

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, "vxcore", "P:7.10.2 F:7.10.2", nullptr, nullptr);

CDLL_Ecb_MPX gEcb;

namespace {

using TLX::Threading::CSyncGuard;

// Runs on the start's thread once the core is operational, before the last run is evaluated
// (tests).
std::function<void()> gBeforeLastRun;

constexpr unsigned WAIT_TIMEOUT = 130;
constexpr unsigned MAIN_LOOP_INTERVAL_MS = 60000;
constexpr unsigned PLUGIN_EVENT_INTERVAL_MS = 5000;
constexpr unsigned SHUTDOWN_POLLS = 400;
constexpr unsigned SHUTDOWN_POLL_MS = 50;
constexpr std::uint64_t CORE_OBJECT = 0x0115000000000000ULL;

// The files an earlier run leaves in the storage folder, whichever of the records are lost.
constexpr const char* EARLIER_RUN_FILES[] = {"snapshot.xml", "snapshot.xml.copy",
                                             "localSnapshot.xml"};

// Plugins outside this system whose logical-drive changes make the other one rescan.
constexpr std::uint32_t RESCAN_MODULE_A = 288;
constexpr std::uint32_t RESCAN_MODULE_B = 295;

class CSystemClock : public CRunClock {
public:
    std::uint64_t NowMs() override {
        return static_cast<std::uint64_t>(TLX::Misc::nowMS().count());
    }
    unsigned Wait(TLX::Threading::CWaiter& waiter, unsigned timeoutMs) override {
        return waiter.Wait(timeoutMs, false);
    }
    void Sleep(unsigned ms) override { TLX::Threading::CCurrentThread().Sleep(ms); }
};

// Makes the child a child of the parent, once.
void Link(PI::CObject& parent, PI::CObject& child) {
    auto& children = parent.GetChildren();
    if (std::find(children.begin(), children.end(), child.GetID()) == children.end()) {
        children.push_back(child.GetID());
    }
    auto& parents = child.GetParents();
    if (std::find(parents.begin(), parents.end(), parent.GetID()) == parents.end()) {
        parents.push_back(parent.GetID());
    }
}

void Unlink(PI::CObject& parent, std::uint64_t child) {
    auto& children = parent.GetChildren();
    children.erase(std::remove(children.begin(), children.end(), child), children.end());
}

// The run-state flags, read under their locks.
bool TerminateRequested() {
    CSyncGuard sg;
    EnterLock(gEcb.m_InstancesLock, sg, "Run()", "gEcb.m_InstancesLock");
    return gEcb.m_TerminateRun || gEcb.m_TerminatePending;
}

std::int32_t TerminateDelay() {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "Run()", "gEcb.m_ConfigLock");
    return gEcb.m_TerminateDelay;
}

void SetStatus(std::int32_t status, const char* text) {
    gEcb.m_Status = status;
    TLX_TRACE(TRC_PLUGIN_CALLS, "Status is %s now", text);
    gEcb.RaiseCoreChangeCounts();
}

// The plugins' database rows refer to the host "localhost": it is written before any plugin runs.
void MakeSureOfLocalHost() {
    try {
        auto storage = getDatabasePointer();
        if (!storage) {
            return;
        }
        const auto rows = storage->getAll<RaidDataModels::Host>(
            DatabaseORM::is_equal(&RaidDataModels::Host::hostname, std::string("localhost")));
        if (rows.empty()) {
            RaidDataModels::Host host;
            host.hostname = "localhost";
            host.hostId = -1;
            storage->insert(host);
            TLX_TRACE(TRC_DATABASE, "Default host inserted to database.");
        }
    } catch (const DBEXCEPTION::DatabaseException& e) {
        TLX_TRACE(TRC_DATABASE, "Exception thrown during inserting default host to database. (%s)",
                  e.what());
    }
}

// A plugin's INITIALIZE could not read a part of the machine: the start comparison keeps that
// part's objects of the last run, and its event is told among the restart events. Called on the
// start's thread, inside INITIALIZE; a call once the start is over changes nothing.
void NoteUnreadPart(IPLUGINAPI* plugin, const PI::CUnreadPart& part, const PI::CEvent& told) {
    if (plugin == nullptr || gEcb.m_Status == STATUS_OPERATIONAL) {
        return;
    }
    gEcb.m_UnreadParts.emplace_back(PI::PluginUniqueID(plugin->m_ModuleID), part);
    CSyncGuard events;
    EnterLock(gEcb.m_RestartEventsLock, events, "Run()", "gEcb.m_RestartEventsLock");
    AppendRestartEvent(told);
}

// The caller holds m_PluginsLock; the unload waits for the clients' calls in the plugin.
void DeInitializePlugin(CPlugin& plugin) {
    std::unique_lock<std::shared_mutex> calls(gEcb.m_PluginCallsLock);
    TLX_TRACE(TRC_PLUGINS, "Before DeInitialize()!");
    plugin.DeInitialize();
    TLX_TRACE(TRC_PLUGINS, "After DeInitialize()!");
}

// A stop came in while the plugins were being started: every plugin started so far goes again.
// The caller holds m_PluginsLock.
void UnloadStartedPlugins(std::uint64_t count) {
    TLX_TRACE(TRC_PLUGINS,
              "Oh, we should terminate in the start phase after initializing of %d "
              "plugins!",
              count);
    for (std::uint64_t l = 0; l < count; ++l) {
        CPlugin& plugin = gEcb.m_Plugins[l];
        TLX_TRACE(TRC_PLUGINS, "Now unload plugin %s (%d/%d)", plugin.m_LibraryName, l + 1, count);
        DeInitializePlugin(plugin);
        TLX_TRACE(TRC_PLUGINS, "Done - now we have %d plugins still running", count - l - 1);
    }
    gEcb.m_PluginCount = 0;
    TLX_TRACE(TRC_PLUGINS, "And go away");
}

// Loads and initialises every configured plugin; the adapters they report, numbered.
std::vector<PI::CAdapterID> InitializePlugins(PI::COperation& hostHandOver) {
    std::vector<PI::CAdapterID> adapters;
    gEcb.m_UnreadPlugins.clear();
    gEcb.m_UnreadParts.clear();
    gEcb.m_AdapterNumbering.Forget();
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
        gEcb.m_Plugins.resize(gEcb.m_LibraryNames.size());
    }
    for (const std::string& name : gEcb.m_LibraryNames) {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
        // A library that fails leaves its holder to the next one.
        CPlugin& plugin = gEcb.m_Plugins[gEcb.m_PluginCount];
        plugin.m_LibraryName = name;
        if (TerminateRequested()) {
            UnloadStartedPlugins(gEcb.m_PluginCount);
            return {};
        }
        TLX_TRACE(TRC_PLUGIN_CALLS, "Before Initialize()");
        PI::_ERROR_CODE result = plugin.Initialize();
        TLX_TRACE(TRC_PLUGIN_CALLS, "After Initialize() ret=%d", result);
        if (result != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_ERRORS, "Plugin %s not loaded: %d", name, result);
            DeInitializePlugin(plugin);
            continue;
        }
        plugin.m_ModuleID = plugin.m_API->m_ModuleID;
        plugin.m_API->m_NotifyInvoker = &CallPluginNotify;
        plugin.m_API->m_NotifyFunction = &IMPX_IMPL::Wakeup;
        plugin.m_API->m_AdapterNumberFunction = &NumberLaterAdapter;
        plugin.m_API->m_StartUnreadFunction = &NoteUnreadPart;
        std::vector<PI::CAdapterID> reported;
        TLX_TRACE(TRC_PLUGIN_CALLS, "Before Initialize()");
        if (plugin.m_ModuleID == PI::REMOTE_HOST_MODULE_ID) {
            result = plugin.Execute(PI::INITIALIZE, gEcb.m_HostContainer.GetID(), &hostHandOver);
        } else {
            result = plugin.Execute(PI::INITIALIZE, 0, &reported);
        }
        TLX_TRACE(TRC_PLUGIN_CALLS, "After Initialize() ret=%d", result);
        if (result != PI::ERR_SUCCESS) {
            TLX_TRACE(TRC_ERRORS, "Plugin %s refused its initialisation: %d", name, result);
            // Its vendor layer did not answer: what it held in the last run is not known to be
            // gone, and the failure is told once.
            if (result == PI::START_UNREAD) {
                gEcb.m_UnreadPlugins.push_back(PI::PluginUniqueID(plugin.m_ModuleID));
                CSyncGuard events;
                EnterLock(gEcb.m_RestartEventsLock, events, "Run()", "gEcb.m_RestartEventsLock");
                AppendRestartEvent(PI::StartUnreadEvent(name));
            }
            DeInitializePlugin(plugin);
            continue;
        }
        if (TerminateRequested()) {
            UnloadStartedPlugins(gEcb.m_PluginCount + 1);
            return {};
        }
        adapters.insert(adapters.end(), reported.begin(), reported.end());
        ++gEcb.m_PluginCount;
    }
    NumberAdapters(adapters);
    return adapters;
}

// Hands every plugin the adapters of all, reads each plugin's first topology and becomes
// operational.
// The records found damaged since the last call (the plugins' identities at their start, the disk
// numbers at the first look, the records beside the database that a start or a pass could not
// read whole or write, and the settings files that the dispatcher and the modules could not read
// whole at their start), each as an event to every receiver, and the records told unwritten that
// are written again; the console and the system log were told as each was read. A record noted
// meanwhile wakes the run.
void TellDamagedRecords() {
    const std::vector<TLXX::CDamagedRecord> damaged = TLXX::TakeDamagedRecords();
    if (damaged.empty()) {
        return;
    }
    CSyncGuard sg;
    EnterLock(gEcb.m_EventsLock, sg, "TellDamagedRecords()", "gEcb.m_EventsLock");
    for (const TLXX::CDamagedRecord& record : damaged) {
        if (record.writtenAgain) {
            PI::CEvent event = CoreEvent(PI::EVT_RECORD_WRITTEN_AGAIN);
            event.SetSeverity(PI::SEVERITY_INFORMATION);
            event.SetPlaceHolder1(record.file);
            IMPX_IMPL::PushEvent(event);
            continue;
        }
        PI::CEvent event =
            CoreEvent(record.unwritten ? PI::EVT_RECORD_NOT_WRITTEN : PI::EVT_RECORD_DAMAGED);
        event.SetSeverity(PI::SEVERITY_WARNING);
        event.SetPlaceHolder1(record.file);
        event.SetPlaceHolder2(record.problem);
        event.SetPlaceHolder3(record.outcome);
        IMPX_IMPL::PushEvent(event);
    }
    gEcb.m_MPXEvent.Set();
}

void StartPlugins(std::vector<PI::CAdapterID>& adapters) {
    CSyncGuard sg;
    EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
    bool displayRPM, displayInternal;
    {
        CSyncGuard config;
        EnterLock(gEcb.m_ConfigLock, config, "Run()", "gEcb.m_ConfigLock");
        displayRPM = gEcb.m_DisplayRPM;
        displayInternal = gEcb.m_DisplayInternal;
    }
    // Before any plugin has its numbers: a worker that SET_ADAPTER_IDS starts may at once find an
    // adapter at a location that had none.
    gEcb.m_AdapterNumbering.Started(adapters);
    for (std::uint64_t k = 0; k < gEcb.m_PluginCount; ++k) {
        CPlugin& plugin = gEcb.m_Plugins[k];
        if (plugin.m_API == nullptr) {
            continue;
        }
        if (plugin.m_ModuleID != PI::REMOTE_HOST_MODULE_ID) {
            TLX_TRACE(TRC_PLUGIN_CALLS, "Before SET_ADAPTER_IDS");
            const PI::_ERROR_CODE result = plugin.Execute(PI::SET_ADAPTER_IDS, 0, &adapters);
            TLX_TRACE(TRC_PLUGIN_CALLS, "After SET_ADAPTER_IDS ret=%d", result);
            if (TerminateRequested()) {
                UnloadStartedPlugins(gEcb.m_PluginCount);
                break;
            }
        }
        std::vector<PI::CObject> objects;
        TLX_TRACE(TRC_PLUGIN_CALLS, "Before GET_TOPOLOGY");
        const PI::_ERROR_CODE result = plugin.Execute(PI::GET_TOPOLOGY, 0, &objects);
        TLX_TRACE(TRC_PLUGIN_CALLS, "After GET_TOPOLOGY ret=%d", result);
        std::sort(objects.begin(), objects.end(),
                  [](const PI::CObject& a, const PI::CObject& b) { return a.GetID() < b.GetID(); });
        CCurrentObjects::List made;
        made.reserve(objects.size());
        for (PI::CObject& reported : objects) {
            PI::CObject held(reported.GetID(), reported.GetType());
            held.GetParents() = std::move(reported.GetParents());
            held.GetChildren() = std::move(reported.GetChildren());
            held.SetChangeCount(reported.GetChangeCount());
            plugin.UpdatePO(held, std::move(reported), displayRPM, displayInternal);
            made.push_back(std::make_shared<const PI::CObject>(std::move(held)));
        }
        plugin.m_Objects = CHeldObjects(std::move(made));
    }
    gEcb.GetCurrentObjects(true);
    SetStatus(STATUS_OPERATIONAL, "OPERATIONAL");
}

// Compares the local configuration with the last run's and takes the tasks of the last snapshot
// (or makes the default tasks). A run after an idle stop keeps the tasks it has.
void EvaluateLastRun() {
    bool none = false;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_TasksLock, sg, "Run()", "gEcb.m_TasksLock");
        none = gEcb.m_Tasks.empty();
    }
    TLX::Threading::CThrowState ts;
    try {
        CompareLocalConfiguration();
        if (none) {
            EvalSnapshot();
        }
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
    }
}

// The remote hosts of the last run, from the snapshot (or the older server list), handed to the
// remote-host plugin with its initialisation.
void ReadHosts(PI::COperation& hostHandOver) {
    CSyncGuard sg;
    EnterLock(gEcb.m_ServerLock, sg, "Run()", "gEcb.m_ServerLock");
    TLX::Threading::CThrowState ts;
    try {
        std::uint64_t count = Host_Snapshot();
        TLX_TRACE(TRC_DETAILS, "Run() - %d configured ESXi hosts found in snapshot", count);
        if (count != 0) {
            RemoveServerList();
        } else {
            TLX_TRACE(TRC_DETAILS, "Run() - no ESXi hosts found in snapshot file so try to get "
                                   "all server from server.xml");
            count = ReadServerList();
        }
        hostHandOver.SetObjects(gEcb.m_HostObjects);
        if (count == 0) {
            TLX_TRACE(TRC_PLUGINS, "plgremotecim no configuration!");
        }
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
    }
}

// The start-up of Run; false when the core is not to run.
bool StartUp(unsigned autoStart) {
    TLX_TRACE(TRC_ENTRY, "CDLL_Scb_MPX::Run () start");
    if (TerminateRequested() || TerminateDelay() <= 0) {
        return false;
    }
    PI::COperation hostHandOver;
    hostHandOver.SetID(PI::OP_ADD_SERVER);
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "Run()", "gEcb.m_ConfigLock");
        TLX_TRACE(TRC_DETAILS, "AutoStart = %d, Logging = %s, %s, %s", autoStart,
                  gEcb.m_SystemLogging == VALUE_ENABLED ? "System" : "noSystem",
                  gEcb.m_FileLogging == VALUE_ENABLED ? "File" : "noFile",
                  gEcb.m_MailLogging == VALUE_ENABLED ? "Mail" : "noMail");
    }
    // Until the last run's tasks are in: let go once they are, below, and on any other way out of
    // the start.
    LastRunTasksPending();
    struct TASKS_IN {
        ~TASKS_IN() { LastRunTasksIn(); }
    } tasksIn;
    ReadHosts(hostHandOver);
    MakeSureOfLocalHost();
    // Queued after m_ConfigLock is left: m_EventsLock comes first in the core's lock order.
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_EventsLock, sg, "Run()", "gEcb.m_EventsLock");
        IMPX_IMPL::PushEvent(CoreEvent(PI::EVT_CORVANE_STARTED));
        // A file that could not be read whole was told as a damaged settings file already.
        if (gEcb.m_SettingsUnread && !gEcb.m_DamagedSettingsFile.empty()) {
            PI::CEvent damaged = CoreEvent(PI::EVT_SETTINGS_FILE_DAMAGED);
            damaged.SetSeverity(PI::SEVERITY_WARNING);
            damaged.SetPlaceHolder1(gEcb.m_DamagedSettingsFile);
            IMPX_IMPL::PushEvent(damaged);
            gEcb.m_DamagedSettingsFile.clear();
        }
    }
    gEcb.m_MPXEvent.Set();
    StartLoggers();
    // Before any plugin numbers a disk or an object: the last run's numbers and ids are the first
    // claim of its disks and objects.
    const std::string diskNumbers = SnapshotPath("diskNumbers.txt");
    KeepRecordImagesInTheDatabase(true);
    // The snapshots of an earlier run say that a record found in no copy was lost, not new.
    boost::system::error_code error;
    const bool ranBefore = std::any_of(
        std::begin(EARLIER_RUN_FILES), std::end(EARLIER_RUN_FILES),
        [&](const char* name) { return boost::filesystem::exists(SnapshotPath(name), error); });
    // Disk numbers lost in every copy take back what the disks' records kept of them.
    TLXX::KeepDiskNumbersIn(diskNumbers, ranBefore, [] {
        const PI::CVouchedDisks disks = PI::VouchedDisks(KeptIdentitiesOfLastRun());
        return TLXX::CVouchedDiskNumbers{disks.numbers, disks.floor};
    });
    // A record lost in every copy takes back what the last local snapshot vouches for.
    PI::KeepIdentitiesIn(boost::filesystem::path(diskNumbers).parent_path().string(), ranBefore,
                         KeptIdentitiesOfLastRun);
    // What the last run named its adapters, for a plugin whose record keeps no number of a name.
    HandOverLastRunAdapters();
    std::vector<PI::CAdapterID> adapters = InitializePlugins(hostHandOver);
    StartPlugins(adapters);
    TellDamagedRecords();
    TLXX::WriteRecordImages();
    StartSystemAlarm();
    if (gBeforeLastRun) {
        gBeforeLastRun();
    }
    EvaluateLastRun();
    LastRunTasksTaken();
    // The database shows the core from its start, the last run's tasks among it, before any
    // client reads the tree or the Task table (REST waits for the tasks too).
    IMPX_IMPL::WriteCoreRows();
    LastRunTasksIn();
    gEcb.WakeInstances("Run()");
    return true;
}

// The wait of the main loop. While the core is to end its run when idle, no wait is longer than
// the delay left, and once that has run out the next wait ends the loop: the loop never waits with
// an interval that has run out again and again (which would return at once each time).
class CLoopInterval {
public:
    explicit CLoopInterval(CRunClock& clock) : m_Clock(clock) { Restart(MAIN_LOOP_INTERVAL_MS); }

    void Restart(unsigned lengthMs) {
        m_Start = m_Clock.NowMs();
        m_Length = lengthMs;
    }
    unsigned Left() const {
        const std::uint64_t elapsed = m_Clock.NowMs() - m_Start;
        std::uint64_t left = elapsed >= m_Length ? 0 : m_Length - elapsed;
        const std::int32_t delay = TerminateDelay();
        if (delay != NO_TERMINATE_DELAY) {
            left = std::min<std::uint64_t>(left, delay > 0 ? std::uint64_t(delay) * 1000 : 0);
        }
        return static_cast<unsigned>(left);
    }

private:
    CRunClock& m_Clock;
    std::uint64_t m_Start = 0;
    unsigned m_Length = 0;
};

// Whether the run is to end now (a close request, or the idle delay has run out).
bool IdleOrClosed() {
    CSyncGuard config;
    std::int32_t delay;
    {
        EnterLock(gEcb.m_ConfigLock, config, "Run()", "gEcb.m_ConfigLock");
        delay = gEcb.m_TerminateDelay;
    }
    config.Restore();
    CSyncGuard instances;
    EnterLock(gEcb.m_InstancesLock, instances, "Run()", "gEcb.m_InstancesLock");
    return gEcb.m_TerminateRun || delay <= 0;
}

void SaveAfterEvents() {
    SaveConfig();
    SaveLocalConfig();
    gEcb.m_MPXEvent.Set();
}

// Sends SCAN_CONFIGURATION to every object of that type of the plugins with that module id.
void Rescan(std::uint32_t moduleId, std::int32_t type) {
    CSyncGuard sg;
    EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
    for (std::uint64_t k = 0; k < gEcb.m_PluginCount; ++k) {
        CPlugin& plugin = gEcb.m_Plugins[k];
        if (plugin.m_ModuleID != moduleId || plugin.m_API == nullptr) {
            continue;
        }
        std::vector<std::uint64_t> ids;
        {
            CSyncGuard objects;
            EnterLock(gEcb.m_CurrentObjectsLock, objects, "Run()", "gEcb.m_CurrentObjectsLock");
            for (const PI::CObject& object : gEcb.m_CurrentObjects) {
                if (PI::ModuleOfObject(object.GetID()) == moduleId && object.GetType() == type) {
                    ids.push_back(object.GetID());
                }
            }
        }
        for (std::uint64_t id : ids) {
            PI::COperation scan;
            scan.SetID(PI::OP_SCAN_CONFIGURATION);
            const PI::_ERROR_CODE result = plugin.Execute(PI::EXECUTE_OPERATION, id, &scan);
            TLX_TRACE(TRC_PLUGINS, "SCAN_CONFIGURATION of 0x%x ret=%d", id, result);
        }
    }
}

CPlugin* InitialisedPlugin(std::uint32_t moduleId) {
    for (std::uint64_t k = 0; k < gEcb.m_PluginCount; ++k) {
        if (gEcb.m_Plugins[k].m_ModuleID == moduleId && gEcb.m_Plugins[k].m_API != nullptr) {
            return &gEcb.m_Plugins[k];
        }
    }
    return nullptr;
}

void DisplaySwitches(bool& displayRPM, bool& displayInternal) {
    CSyncGuard sg;
    EnterLock(gEcb.m_ConfigLock, sg, "Run()", "gEcb.m_ConfigLock");
    displayRPM = gEcb.m_DisplayRPM;
    displayInternal = gEcb.m_DisplayInternal;
}

// The serves of the plugins' news that clients wait for (AwaitChangeKept): a client asks with a
// ticket once its plugin is in the update list, and a serve that began after the ticket was given
// has fetched that plugin's events.
struct CServedNews {
    std::mutex m_Lock;
    std::condition_variable m_Served;
    std::uint64_t m_Asked = 0;
    std::uint64_t m_Done = 0;
    bool m_Looping = false;
    std::thread::id m_Loop;
};

CServedNews& ServedNews() {
    static CServedNews news;
    return news;
}

// The distributions of the event queue that clients wait for (AwaitEventsKept).
struct CDistributions {
    std::mutex m_Lock;
    std::condition_variable m_Ended;
    std::uint64_t m_Begun = 0;
    std::uint64_t m_Done = 0;
};

CDistributions& Distributions() {
    static CDistributions distributions;
    return distributions;
}

// The ticket a serve beginning now covers.
std::uint64_t NewsAskedSoFar() {
    CServedNews& news = ServedNews();
    std::lock_guard<std::mutex> guard(news.m_Lock);
    return news.m_Asked;
}

void NewsServed(std::uint64_t asked) {
    CServedNews& news = ServedNews();
    {
        std::lock_guard<std::mutex> guard(news.m_Lock);
        news.m_Done = std::max(news.m_Done, asked);
    }
    news.m_Served.notify_all();
}

void MainLoopRuns(bool runs) {
    CServedNews& news = ServedNews();
    {
        std::lock_guard<std::mutex> guard(news.m_Lock);
        news.m_Looping = runs;
        news.m_Loop = std::this_thread::get_id();
    }
    news.m_Served.notify_all();
    Distributions().m_Ended.notify_all();
}

// A plugin has news: collect its events, distribute them and merge its new topology. False when
// the run is to end.
bool ServePluginEvent(CLoopInterval& interval) {
    const std::uint64_t asked = NewsAskedSoFar();
    TLX_TRACE(TRC_PLUGINS,
              "URET_WaitObject0: Run() PluginEvent received! TerminateRun = %d, "
              "TerminationDelay = %d",
              TerminateRequested(), TerminateDelay());
    if (IdleOrClosed()) {
        return false;
    }
    std::vector<std::uint32_t> modules;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginUpdatesLock, sg, "Run()", "gEcb.m_PluginUpdatesLock");
        modules.swap(gEcb.m_PluginUpdates);
    }
    bool displayRPM, displayInternal;
    DisplaySwitches(displayRPM, displayInternal);
    std::uint64_t queued = 0;
    bool rescanA = false, rescanB = false;
    // The topologies read are let go after the lock is.
    struct CFetch {
        CPlugin* m_Plugin;
        // The held objects when the topology was read.
        std::vector<CHeldObjects::Entry> m_Held;
        std::vector<PI::CObject> m_Objects;
        bool m_Read;
    };
    std::vector<CFetch> fetches;
    bool tasksFollowed = false;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
        for (std::uint32_t module : modules) {
            PI::COperation getEvents;
            getEvents.SetID(PI::OP_GET_EVENTS);
            getEvents.SetParameterType(6);
            std::vector<const PI::CObject*> found;
            FindPluginObjects(found, module, 0, PI::OBJ_PLUGIN);
            CPlugin* plugin = InitialisedPlugin(module);
            if (found.size() != 1 || plugin == nullptr) {
                continue;
            }
            if (plugin->Execute(PI::EXECUTE_OPERATION, found[0]->GetID(), &getEvents) ==
                PI::ERR_SUCCESS) {
                CSyncGuard events;
                EnterLock(gEcb.m_EventsLock, events, "Run()", "gEcb.m_EventsLock");
                for (const PI::CEvent& event : getEvents.GetEvents()) {
                    IMPX_IMPL::PushEvent(event);
                }
            }
        }
        {
            // Counted under the queue's lock: other threads push events at any time.
            CSyncGuard events;
            EnterLock(gEcb.m_EventsLock, events, "Run()", "gEcb.m_EventsLock");
            queued = gEcb.m_Events.size();
            for (std::uint32_t module : modules) {
                if (InitialisedPlugin(module) == nullptr) {
                    continue;
                }
                for (const PI::CEvent& event : gEcb.m_Events) {
                    TLX_TRACE(TRC_PLUGINS, "Queued event %d", event.GetMessageA());
                    const bool ldChange = event.GetMessageA() == PI::EVT_LOGICALDRIVE_CREATED ||
                                          event.GetMessageA() == PI::EVT_LOGICALDRIVE_DELETED;
                    rescanA = rescanA || (ldChange && module == RESCAN_MODULE_B);
                    rescanB = rescanB || (ldChange && module == RESCAN_MODULE_A);
                }
            }
        }
        for (std::uint32_t module : modules) {
            CPlugin* plugin = InitialisedPlugin(module);
            if (plugin != nullptr &&
                std::none_of(fetches.begin(), fetches.end(),
                             [plugin](const CFetch& f) { return f.m_Plugin == plugin; })) {
                fetches.push_back({plugin, plugin->HeldEntries(), {}, false});
            }
        }
    }
    // The topologies are read with m_PluginsLock let go: reading a large tree takes long, and a
    // client's change waits for that lock to reach its plugin and to set the value in the held
    // objects. Only this thread loads and unloads plugins, so the holders stay.
    for (CFetch& fetch : fetches) {
        fetch.m_Read = fetch.m_Plugin->FetchTopology(fetch.m_Objects);
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
        bool changed = false;
        // The plugins whose topology was read: a task of an object they no longer hold goes.
        std::vector<std::uint32_t> read;
        for (CFetch& fetch : fetches) {
            CPlugin* plugin = fetch.m_Plugin;
            if (fetch.m_Read && plugin->m_ModuleID != PI::REMOTE_HOST_MODULE_ID) {
                read.push_back(plugin->m_ModuleID);
            }
            // A held object made anew meanwhile (a client's change set its value) may be newer
            // than the topology read: it stays, and the plugin's next pass brings the rest.
            if (fetch.m_Read) {
                changed = plugin->Merge(fetch.m_Objects, displayRPM, displayInternal,
                                        plugin->ChangedSince(fetch.m_Held)) != 0 ||
                          changed;
            }
            // The remote-host plugin wakes the core when a host's state changed: the host
            // records and the host table take it over.
            if (plugin->m_ModuleID == PI::REMOTE_HOST_MODULE_ID) {
                checkESXiServers_MPX(false, false);
            }
        }
        if (changed) {
            // One step under the list's lock: no reader meets a task whose object has gone.
            CSyncGuard objects;
            EnterLock(gEcb.m_CurrentObjectsLock, objects, "Run()", "gEcb.m_CurrentObjectsLock");
            gEcb.GetCurrentObjects(false);
            ForgetTasksOfGoneObjects(read);
            tasksFollowed = FollowTaskObjects();
        }
        // Handed out once the objects show the changes they announce: a client that reads the
        // objects on an event (an SNMP manager on a trap) reads the state the event told of.
        TLX_TRACE(TRC_PLUGINS, "Before LogEvents ()");
        CDLL_Scb_MPX::LogEvents();
        TLX_TRACE(TRC_PLUGINS, "After LogEvents ()");
    }
    fetches.clear();
    if (tasksFollowed) {
        // REST reads the Task rows: a renamed object's task shows its new name there as the
        // command line shows it, not only after a client's next read of the tree.
        IMPX_IMPL writer;
        TaskListChanged(writer);
    }
    if (queued != 0) {
        SaveAfterEvents();
    }
    NewsServed(asked);
    gEcb.WakeInstances("Run()");
    if (rescanA) {
        Rescan(RESCAN_MODULE_A, PI::OBJ_SAS_ADAPTER);
    }
    if (rescanB) {
        Rescan(RESCAN_MODULE_B, PI::OBJ_SOFT_ADAPTER);
    }
    if (!TerminateRequested()) {
        interval.Restart(PLUGIN_EVENT_INTERVAL_MS);
    }
    return true;
}

// The core asked to distribute its events. False when the run is to end.
bool ServeCoreEvent() {
    TLX_TRACE(TRC_PLUGINS,
              "URET_WaitObject1: Run() MPXEvent received! TerminateRun = %d, "
              "TerminationDelay = %d",
              TerminateRequested(), TerminateDelay());
    if (IdleOrClosed()) {
        return false;
    }
    const std::uint64_t distributed = CDLL_Scb_MPX::LogEvents();
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
        gEcb.GetCurrentObjects(false);
    }
    if (distributed != 0) {
        TLX_TRACE(TRC_DETAILS, "%d events distributed", distributed);
    }
    gEcb.WakeInstances("Run()");
    return true;
}

// The periodic refresh of every plugin's changeable properties. False when the run is to end.
bool ServeTimeout(CLoopInterval& interval) {
    TLX_TRACE(TRC_PLUGINS,
              "URET_Timeout: Run() in while (Timeout) TerminateRun = %d, "
              "TerminationDelay = %d",
              TerminateRequested(), TerminateDelay());
    if (IdleOrClosed()) {
        return false;
    }
    std::uint64_t changes = 0;
    CSyncGuard sg;
    EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
    for (std::uint64_t k = 0; k < gEcb.m_PluginCount; ++k) {
        CPlugin& plugin = gEcb.m_Plugins[k];
        if (plugin.m_API == nullptr) {
            continue;
        }
        for (std::size_t o = 0; o < plugin.m_Objects.size(); ++o) {
            // The first value that changed makes the object anew; the current objects keep the
            // one they share until they are made again below.
            const PI::CObject* object = &plugin.m_Objects[o];
            PI::CObject* changedObject = nullptr;
            for (std::size_t p = 0; p < object->GetProperties().size(); ++p) {
                const PI::CProperty& property = object->GetProperties()[p];
                if (property.GetIsStatic() || property.GetSupportedClients() == 0) {
                    continue;
                }
                if (gEcb.m_StopRequest.Wait(0) == 1) {
                    TLX_TRACE(TRC_PLUGINS, "Run() - we should stop!");
                    break;
                }
                PI::CProperty fetched = property;
                TLX_TRACE(TRC_LOCKS,
                          "Before GET_PROPERTY for plugin.m_Objects[%d].m_Properties[%d] "
                          "ObjectID=0x%x, Property=%d)",
                          o, p, object->GetID(), fetched.GetID());
                const PI::_ERROR_CODE result =
                    plugin.Execute(PI::GET_PROPERTY, object->GetID(), &fetched);
                TLX_TRACE(TRC_PLUGIN_CALLS, "After GET_PROPERTY ret=%d", result);
                if (result == PI::ERR_SUCCESS && !(fetched == object->GetProperties()[p])) {
                    if (changedObject == nullptr) {
                        changedObject = &plugin.m_Objects.Change(o);
                        object = changedObject;
                    }
                    changedObject->GetProperties()[p] = std::move(fetched);
                    changedObject->IncrementChangeCount();
                    ++changes;
                }
            }
        }
    }
    // The periodic look at the remote hosts' states.
    if (checkESXiServers_MPX(true, false)) {
        ++changes;
    }
    if (changes != 0) {
        gEcb.GetCurrentObjects(false);
        gEcb.WakeInstances("Run()");
    }
    if (gEcb.m_StopRequest.Wait(0) != 1) {
        interval.Restart(MAIN_LOOP_INTERVAL_MS);
    } else {
        TLX_TRACE(TRC_PLUGINS, "Run() - we should stop!");
    }
    return true;
}

void MainLoop(CRunClock& clock) {
    TLX_TRACE(TRC_PLUGINS, "before while TerminateRun = %d, TerminateDelay = %d",
              TerminateRequested(), TerminateDelay());
    TLX::Threading::CWaiter waiter;
    waiter << static_cast<TLX::Threading::CWaitHandle>(gEcb.m_PluginEvent)
           << static_cast<TLX::Threading::CWaitHandle>(gEcb.m_MPXEvent)
           << static_cast<TLX::Threading::CWaitHandle>(gEcb.m_StopRequest);
    CLoopInterval interval(clock);
    MainLoopRuns(true);
    bool stop = false;
    while (!stop) {
        const std::uint64_t start = clock.NowMs();
        const unsigned result = clock.Wait(waiter, interval.Left());
        TellDamagedRecords();
        TLXX::WriteRecordImages();
        switch (result) {
        case 1:
            stop = !ServePluginEvent(interval);
            break;
        case 2:
            stop = !ServeCoreEvent();
            break;
        case 3:
            TLX_TRACE(TRC_PLUGINS, "URET_WaitObject2: CDLL_Scb_MPX::Run() StopRequest received!");
            stop = true;
            SetStatus(STATUS_TERMINATING, "TERMINATING");
            break;
        case WAIT_TIMEOUT:
            stop = !ServeTimeout(interval);
            break;
        default:
            TLX_TRACE(TRC_PLUGINS, "CDLL_Scb_MPX::Run() Stop something is strange!");
            stop = true;
            SetStatus(STATUS_TERMINATING, "TERMINATING");
            break;
        }
        // Every round runs the tasks that are due; every task names a defined operation, so
        // this argument forces none.
        if (!stop && IMPX_IMPL::CheckTasks(PI::OP_UNDEFINED)) {
            gEcb.m_MPXEvent.Set();
        }
        if (gEcb.m_StopRequest.Wait(0) == 1) {
            TLX_TRACE(TRC_PLUGINS, "CDLL_Scb_MPX::Run() StopRequest(2) received!");
            stop = true;
            SetStatus(STATUS_TERMINATING, "TERMINATING");
        }
        CSyncGuard sg;
        EnterLock(gEcb.m_ConfigLock, sg, "Run()", "gEcb.m_ConfigLock");
        if (gEcb.m_TerminateDelay != NO_TERMINATE_DELAY) {
            gEcb.m_TerminateDelay -= static_cast<std::int32_t>((clock.NowMs() - start) / 1000);
        }
    }
    MainLoopRuns(false);
    waiter.Clear();
}

// Unloads the plugins and waits for the client instances; the polls left.
unsigned Shutdown(CRunClock& clock) {
    unsigned pollsLeft = SHUTDOWN_POLLS;
    unsigned pause = 0;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "Run()", "gEcb.m_InstancesLock");
        TLX_TRACE(TRC_PLUGINS, "There are %d instance(s) still running!", gEcb.m_Instances.size());
        for (IMPX_IMPL* instance : gEcb.m_Instances) {
            TLX_TRACE(TRC_PLUGINS, "We inform about m_Wakeup.Set() 0x%x!", instance->m_ModuleID);
            instance->m_Wakeup.Set();
        }
        pause = gEcb.m_Instances.empty() ? 0 : SHUTDOWN_POLL_MS;
    }
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginsLock, sg, "Run()", "gEcb.m_PluginsLock");
        const std::uint64_t n = gEcb.m_PluginCount;
        for (std::uint64_t k = 0; k < n; ++k) {
            CPlugin& plugin = gEcb.m_Plugins[k];
            TLX_TRACE(TRC_PLUGINS, "Now unload plugin %s (%d/%d)", plugin.m_LibraryName, k + 1, n);
            DeInitializePlugin(plugin);
            TLX_TRACE(TRC_PLUGINS, "Done - now we have %d plugins still running", n - k - 1);
        }
        gEcb.m_PluginCount = 0;
    }
    while (pause != 0 && pollsLeft != 0) {
        clock.Sleep(pause);
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "Run()", "gEcb.m_InstancesLock");
        if (gEcb.m_Instances.empty()) {
            TLX_TRACE(TRC_PLUGINS, "There are 0 instance(s) running!");
            break;
        }
        TLX_TRACE(TRC_PLUGINS,
                  "There are %d instance(s) still running! We will try to stop again but only "
                  "for %d loops now",
                  gEcb.m_Instances.size(), pollsLeft);
        for (IMPX_IMPL* instance : gEcb.m_Instances) {
            instance->m_Wakeup.Set();
            TLX_TRACE(TRC_PLUGINS, "We are waiting for 0x%x!", instance->m_ModuleID);
        }
        --pollsLeft;
    }
    return pollsLeft;
}

} // namespace

void SetBeforeLastRunHook(std::function<void()> hook) {
    gBeforeLastRun = std::move(hook);
}

std::string HostNameOrLocalhost() {
    std::string name;
    if (!TLX::Misc::hostname(name) || name.empty()) {
        name = "localhost";
    }
    return name;
}

PI::CEvent CoreEvent(std::int32_t message) {
    PI::CEvent event;
    event.SetID(gEcb.m_SystemObject.GetID());
    event.SetSource(HostNameOrLocalhost());
    event.SetMessage(message);
    event.SetSeverity(PI::SEVERITY_INFORMATION);
    event.SetTimeStamp(TLX::Misc::now());
    return event;
}

CRunClock& SystemClock() {
    static CSystemClock clock;
    return clock;
}

void EnterLock(TLX::Threading::Native_OS::CCriticalSection& lock, CSyncGuard& guard,
               const char* function, const char* name) {
    TLX_TRACE(TRC_LOCKS, "%s - before CCriticalSection %s.Enter(sg)", function, name);
    lock.Enter(guard);
    TLX_TRACE(TRC_LOCKS, "%s - after CCriticalSection %s.Enter(sg)", function, name);
}

CDLL_Ecb_MPX::CDLL_Ecb_MPX() : DP::CDLL_Ecb(MODULE_ID) {
    m_HostObjects.reserve(256);
    m_MPXObject = PI::CObject(CORE_OBJECT | 0, PI::OBJ_MULTIPLEXER);
    m_FileLogObject = PI::CObject(CORE_OBJECT | 1, PI::OBJ_FILE_LOG);
    m_SystemLogObject = PI::CObject(CORE_OBJECT | 2, PI::OBJ_SYSTEM_LOG);
    m_SystemObject = PI::CObject(CORE_OBJECT | 3, PI::OBJ_SYSTEM);
    m_SchedulerObject = PI::CObject(CORE_OBJECT | 4, PI::OBJ_SCHEDULER);
    m_MailLogObject = PI::CObject(CORE_OBJECT | 5, PI::OBJ_MAIL_LOG);
    m_HostContainer = PI::CObject(CORE_OBJECT | 6, PI::OBJ_HOSTS);
    m_CASObject = PI::CObject(CORE_OBJECT | 8, PI::OBJ_CAS_SERVER);
}

CDLL_Ecb_MPX::~CDLL_Ecb_MPX() = default;

unsigned CDLL_Ecb_MPX::Init() {
    TLX_TRACE(TRC_ENTRY, "ENTER CDLL_Ecb_MPX::Init ()");
    m_Status = STATUS_INITIALIZING;
    {
        CSyncGuard sg;
        EnterLock(m_CurrentObjectsLock, sg, "Init()", "gEcb.m_CurrentObjectsLock");
        m_SystemStatus = m_AdapterStatus = m_LogicalDriveStatus = m_PhysicalDriveStatus = VALUE_OK;
        m_LocalSystemStatus = m_LocalAdapterStatus = m_LocalLogicalDriveStatus =
            m_LocalPhysicalDriveStatus = VALUE_OK;
    }
    for (auto* lock : {&m_InstancesLock, &m_PluginsLock, &m_PluginUpdatesLock, &m_ConfigLock,
                       &m_AlarmLock, &m_SaveConfigLock, &m_SaveLocalConfigLock, &m_HostsLock,
                       &m_EventsLock, &m_RestartEventsLock, &m_SystemEventsLock, &m_FileEventsLock,
                       &m_MailEventsLock, &m_CurrentObjectsLock, &m_TasksLock, &m_ServerLock}) {
        lock->Init(1000);
    }
    m_StopRequest.Init(false, true);
    m_MPXEvent.Init(false, false);
    m_PluginEvent.Init(false, false);
    m_RotateEvent.Init(false, false);
    m_SaveConfigEvent.Init(false, false);
    {
        CSyncGuard sg;
        EnterLock(m_InstancesLock, sg, "Init()", "gEcb.m_InstancesLock");
        m_TerminateRun = false;
        m_SnmpClientSeen = false;
        m_EarlySnmpEvents.clear();
        m_EarlySnmpDropped = false;
    }
    {
        CSyncGuard sg;
        EnterLock(m_EventsLock, sg, "Init()", "gEcb.m_EventsLock");
        m_RebootRequiredLogged = false;
    }
    {
        CSyncGuard sg;
        EnterLock(m_RestartEventsLock, sg, "Init()", "gEcb.m_RestartEventsLock");
        m_RestartEventsTaken = false;
    }
    {
        CSyncGuard sg;
        EnterLock(m_AlarmLock, sg, "Init()", "gEcb.m_AlarmLock");
        m_RequestAlarm = false;
    }
    {
        CSyncGuard sg;
        EnterLock(m_ConfigLock, sg, "Init()", "gEcb.m_ConfigLock");
        m_TerminateDelay = NO_TERMINATE_DELAY;
    }
    {
        CSyncGuard sg;
        EnterLock(m_PluginsLock, sg, "Init()", "gEcb.m_PluginsLock");
        m_PluginCount = 0;
    }
    m_SnapshotHostCount = 0;
    const unsigned result = IMPX_IMPL::ReadIniFile() == 0 ? 1 : 0;

    TLX::Threading::CThrowState ts;
    try {
        TLX::Misc::hostname(m_HostName);
        boost::filesystem::path program;
        TLX::Misc::CTlxApplication::GetProcessPath(program);
        // Read as the dispatcher reads it (which told a file it could not read whole): a
        // missing file holds no groups.
        TLX::INI_Files::CIniFile loader;
        TLXX::ReadSettingsFile((program.parent_path() / "bin" / "vxloader.ini").string(), loader);
        loader["vxloader"]["RaidAdminGroup"].GetValue(m_RaidAdminGroup, std::string());
        loader["vxloader"]["RaidUserGroup"].GetValue(m_RaidUserGroup, std::string());
        ReadSingleSignOn((program.parent_path() / "bin" / "vxloader.xml").string());
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "Init() could not read the dispatcher's settings\n\n%S", log);
        m_HostName.clear();
        m_RaidAdminGroup.clear();
        m_RaidUserGroup.clear();
        m_LDAPServers.clear();
    }
    {
        // A new run reads the machine's names and addresses afresh.
        CSyncGuard sg;
        EnterLock(m_ConfigLock, sg, "Init()", "gEcb.m_ConfigLock");
        m_LocalNamesTime = 0;
        RefreshHostAddresses();
    }

    {
        CSyncGuard sg;
        EnterLock(m_CurrentObjectsLock, sg, "Init()", "gEcb.m_CurrentObjectsLock");
        LinkCoreObjects();
        for (PI::CObject* object :
             {&m_MPXObject, &m_FileLogObject, &m_SystemLogObject, &m_SystemObject,
              &m_SchedulerObject, &m_MailLogObject, &m_HostContainer, &m_CASObject}) {
            IMPX_IMPL::GetMPXOperations(object->GetID(), object->GetOperations());
        }
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE CDLL_Ecb_MPX::Init () -> %d", result);
    return result;
}

void CDLL_Ecb_MPX::LinkCoreObjects() {
    Unlink(m_SystemObject, m_CASObject.GetID());
    for (const PI::CObject& ldap : m_LDAPObjects) {
        Unlink(m_SystemObject, ldap.GetID());
    }
    m_LDAPObjects.clear();
    if (m_CASState == VALUE_ENABLED) {
        Link(m_SystemObject, m_CASObject);
        for (std::size_t i = 0; i < m_LDAPServers.size(); ++i) {
            m_LDAPObjects.emplace_back(CORE_OBJECT | (9 + i), PI::OBJ_LDAP_SERVER);
            IMPX_IMPL::GetMPXOperations(m_LDAPObjects.back().GetID(),
                                        m_LDAPObjects.back().GetOperations());
            Link(m_SystemObject, m_LDAPObjects.back());
        }
    }
    Link(m_SystemObject, m_HostContainer);
    Link(m_SystemObject, m_MPXObject);
    Link(m_MPXObject, m_SchedulerObject);
    Link(m_MPXObject, m_FileLogObject);
    Link(m_MPXObject, m_SystemLogObject);
    Link(m_MPXObject, m_MailLogObject);
}

void CDLL_Ecb_MPX::ReadSingleSignOn(const std::string& path) {
    m_CASState = VALUE_DISABLED;
    m_CASServer.SetDefaults();
    m_LDAPServers.clear();
    TLX::XML::xml_document document;
    if (!TLX::XML::LoadFile(document, path) ||
        !document.select_node("/config/authentication/cas") || !m_CASServer.ReadFromXML(document)) {
        return;
    }
    m_LDAPServers = TLX::Ldap::CLDAPServer::ReadFromXML(document);
    if (!m_LDAPServers.empty()) {
        m_CASState = VALUE_ENABLED;
    }
}

DP::CDLL_Scb* CDLL_Ecb_MPX::CreateSession(DP::CScb* scb) {
    TLX::Threading::CThrowState ts;
    try {
        return new CDLL_Scb_MPX(*scb);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
}

void CDLL_Ecb_MPX::DeleteSession(DP::CDLL_Scb* session) {
    delete session;
}

void CDLL_Ecb_MPX::ForgetHost(std::uint64_t id) {
    bool held = false;
    {
        // The clients copy the records under m_ServerLock (a topology, the host table).
        CSyncGuard server;
        EnterLock(m_ServerLock, server, "Update()", "gEcb.m_ServerLock");
        {
            CSyncGuard sg;
            EnterLock(m_HostsLock, sg, "Update()", "gEcb.m_HostsLock");
            auto& children = m_HostContainer.GetChildren();
            auto found = std::find(children.begin(), children.end(), id);
            if (found != children.end()) {
                children.erase(found);
            }
        }
        auto found = std::find_if(m_HostObjects.begin(), m_HostObjects.end(),
                                  [id](const PI::CObject& host) { return host.GetID() == id; });
        if (found != m_HostObjects.end()) {
            m_HostObjects.erase(found);
            held = true;
        }
        m_DeletedHosts.erase(std::remove(m_DeletedHosts.begin(), m_DeletedHosts.end(), id),
                             m_DeletedHosts.end());
    }
    if (held) {
        RemoveHostRow(id);
    }
}

void CDLL_Ecb_MPX::ForgetAllHosts() {
    std::vector<PI::CObject> hosts;
    {
        CSyncGuard server;
        EnterLock(m_ServerLock, server, "ForgetAllHosts()", "gEcb.m_ServerLock");
        hosts.swap(m_HostObjects);
        m_DeletedHosts.clear();
    }
    for (const PI::CObject& host : hosts) {
        RemoveHostRow(host.GetID());
    }
}

std::uint64_t CDLL_Ecb_MPX::ForgetDeletedHosts(const std::vector<PI::CObject>& reported) {
    std::vector<std::uint64_t> gone;
    {
        CSyncGuard server;
        EnterLock(m_ServerLock, server, "Update()", "gEcb.m_ServerLock");
        for (std::uint64_t id : m_DeletedHosts) {
            if (std::none_of(reported.begin(), reported.end(),
                             [id](const PI::CObject& object) { return object.GetID() == id; })) {
                gone.push_back(id);
            }
        }
    }
    for (std::uint64_t id : gone) {
        ForgetHost(id);
    }
    return gone.size();
}

void CDLL_Ecb_MPX::RaiseCoreChangeCounts() {
    CSyncGuard sg;
    EnterLock(m_CurrentObjectsLock, sg, "Run()", "gEcb.m_CurrentObjectsLock");
    m_MPXObject.IncrementChangeCount();
    m_SystemObject.IncrementChangeCount();
}

void CDLL_Ecb_MPX::WakeInstances(const char* function) {
    CSyncGuard sg;
    EnterLock(m_InstancesLock, sg, function, "gEcb.m_InstancesLock");
    for (IMPX_IMPL* instance : m_Instances) {
        instance->m_Wakeup.Set();
    }
}

unsigned RunCore(unsigned autoStart, CRunClock& clock) {
    TLX::Threading::CThrowState ts;
    bool ran = false;
    // A record reported anywhere in the process wakes the run, which raises its event; the core's
    // library may be unloaded after the run.
    TLXX::SetDamagedRecordWake([] { gEcb.m_MPXEvent.Set(); });
    struct CDamagedRecordWake {
        ~CDamagedRecordWake() { TLXX::SetDamagedRecordWake(nullptr); }
    } damagedRecordWake;
    // Whatever way the run ends: the images' place is the core's code.
    struct CRecordImages {
        ~CRecordImages() { KeepRecordImagesInTheDatabase(false); }
    } recordImages;
    // The snapshot's reader the plugin frame is given at the start is the core's code too.
    struct CVouchedIdentities {
        ~CVouchedIdentities() {
            PI::ForgetVouchedIdentities();
            TLXX::ForgetVouchedDiskNumbers();
        }
    } vouchedIdentities;
    try {
        ran = StartUp(autoStart);
        if (ran) {
            MainLoop(clock);
            // Without a client the loop leaves as soon as the stop is asked for, before it has
            // served the events queued with it: the stop event among them still reaches the
            // loggers, whose last pass follows.
            CDLL_Scb_MPX::LogEvents();
            LastEventsHandedOut();
        }
    } catch (unsigned) {
        ran = true;
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        SetStatus(STATUS_FAILED, "FAILED");
        TLX_TRACE(TRC_ERRORS, "Brutaler MPX-Fehler!\n\n%S\n", log);
    } catch (const std::exception& e) {
        ran = true;
        SetStatus(STATUS_FAILED, "FAILED");
        TLX_TRACE(TRC_ERRORS, "Brutaler MPX-Fehler!\n\n%s\n", e.what());
    } catch (...) {
        // A plugin may throw anything; the core still shuts down in order.
        ran = true;
        SetStatus(STATUS_FAILED, "FAILED");
        TLX_TRACE(TRC_ERRORS, "Brutaler MPX-Fehler!\n\nunknown exception\n");
    }
    if (!ran) {
        TLX_TRACE(TRC_ENTRY, "CDLL_Scb_MPX::Run () end");
        return 1;
    }
    unsigned pollsLeft = SHUTDOWN_POLLS;
    try {
        pollsLeft = Shutdown(clock);
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "Shutdown failed\n\n%S\n", log);
    }
    StopBackgroundThreads();
    // The plugins are gone, their last records written: their images follow before the run ends.
    KeepRecordImagesInTheDatabase(false);
    TellDamagedRecords();
    WaitForLoggers();
    CSyncGuard sg;
    EnterLock(gEcb.m_InstancesLock, sg, "Run()", "gEcb.m_InstancesLock");
    if (gEcb.m_Instances.empty() && gEcb.m_TerminatePending) {
        gEcb.m_TerminateRun = true;
    }
    if (pollsLeft != 0) {
        if (gEcb.m_TerminateRun) {
            TLX_TRACE(TRC_ENTRY, "CDLL_Scb_MPX::Run() end with URET_CloseRequest");
            return 133;
        }
        TLX_TRACE(TRC_ENTRY, "CDLL_Scb_MPX::Run() end");
        return 1;
    }
    if (!gEcb.m_TerminatePending) {
        TLX_TRACE(TRC_ENTRY, "CDLL_Scb_MPX::Run() end with ERROR! Because we have active "
                             "instances!");
        return 0;
    }
    gEcb.m_TerminateRun = true;
    TLX_TRACE(TRC_ENTRY, "CDLL_Scb_MPX::Run() end");
    return 1;
}

unsigned CDLL_Scb_MPX::Run(unsigned autoStart) {
    return RunCore(autoStart, SystemClock());
}

void CDLL_Scb_MPX::StopSession() {
    RequestStop();
}

void RequestStop() {
    TLX_TRACE(TRC_ENTRY, "ENTER StopSession ()");
    {
        // Appended directly: the stop leaves no database row. It takes its id here all the same,
        // so that its entry of the event log file carries it and the next start puts it back
        // under that id rather than under a new one at every start.
        PI::CEvent stop = CoreEvent(PI::EVT_CORVANE_STOPPED);
        stop.SetRecordID(NextEventRecordID());
        CSyncGuard sg;
        EnterLock(gEcb.m_EventsLock, sg, "StopSession()", "gEcb.m_EventsLock");
        gEcb.m_Events.push_back(stop);
    }
    gEcb.m_MPXEvent.Set();
    std::size_t instances;
    bool pending, terminate;
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_InstancesLock, sg, "StopSession()", "gEcb.m_InstancesLock");
        if (gEcb.m_Instances.empty()) {
            gEcb.m_TerminateRun = true;
        } else {
            gEcb.m_TerminatePending = true;
        }
        instances = gEcb.m_Instances.size();
        pending = gEcb.m_TerminatePending;
        terminate = gEcb.m_TerminateRun;
    }
    gEcb.m_StopRequest.Set();
    TLX_TRACE(TRC_DETAILS, "# of instances = %d, pending = %d, terminate run = %d", instances,
              pending, terminate);
    TLX_TRACE(TRC_ENTRY, "LEAVE StopSession ()");
}

namespace {

// How often each plugin woke the core (guarded by m_PluginUpdatesLock).
std::map<std::uint32_t, std::uint64_t> gPluginWakes;

// Whether a client on this thread may wait for the main loop: one runs, and it is not this one.
bool MayAwaitTheMainLoop() {
    CServedNews& news = ServedNews();
    std::lock_guard<std::mutex> guard(news.m_Lock);
    return news.m_Looping && news.m_Loop != std::this_thread::get_id();
}

} // namespace

std::uint64_t PluginWakes(std::uint32_t module) {
    CSyncGuard sg;
    EnterLock(gEcb.m_PluginUpdatesLock, sg, "PluginWakes()", "gEcb.m_PluginUpdatesLock");
    const auto found = gPluginWakes.find(module);
    return found != gPluginWakes.end() ? found->second : 0;
}

std::uint64_t DistributionBegins() {
    CDistributions& distributions = Distributions();
    std::lock_guard<std::mutex> guard(distributions.m_Lock);
    return ++distributions.m_Begun;
}

void DistributionEnded(std::uint64_t number) {
    CDistributions& distributions = Distributions();
    {
        std::lock_guard<std::mutex> guard(distributions.m_Lock);
        distributions.m_Done = std::max(distributions.m_Done, number);
    }
    distributions.m_Ended.notify_all();
}

void AwaitEventsKept() {
    if (!MayAwaitTheMainLoop()) {
        return;
    }
    CDistributions& distributions = Distributions();
    std::unique_lock<std::mutex> lock(distributions.m_Lock);
    // A distribution that begins from now on takes the queue after the events queued so far.
    const std::uint64_t due = distributions.m_Begun + 1;
    lock.unlock();
    gEcb.m_MPXEvent.Set();
    lock.lock();
    if (!distributions.m_Ended.wait_for(lock, std::chrono::seconds(10), [&] {
            return distributions.m_Done >= due || !MayAwaitTheMainLoop();
        })) {
        TLX_TRACE(TRC_ERRORS, "AwaitEventsKept() the core's events were not kept within 10 s");
    }
}

CEventsKeptAtAnswer::CEventsKeptAtAnswer() : m_Given(LastEventIDGiven()) {}

CEventsKeptAtAnswer::~CEventsKeptAtAnswer() {
    if (LastEventIDGiven() != m_Given) {
        AwaitEventsKept();
    }
}

int IMPX_IMPL::Wakeup(IPLUGINAPI* plugin) {
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginUpdatesLock, sg, "Wakeup()", "gEcb.m_PluginUpdatesLock");
        ++gPluginWakes[plugin->m_ModuleID];
        auto& updates = gEcb.m_PluginUpdates;
        if (std::find(updates.begin(), updates.end(), plugin->m_ModuleID) == updates.end()) {
            TLX_TRACE(TRC_DETAILS, "Wakeup() - Add modul 0x%x to plugin update list",
                      plugin->m_ModuleID);
            updates.push_back(plugin->m_ModuleID);
        }
    }
    return static_cast<int>(gEcb.m_PluginEvent.Set());
}

void AwaitChangeKept(std::uint64_t objectId) {
    CServedNews& news = ServedNews();
    {
        std::lock_guard<std::mutex> guard(news.m_Lock);
        if (!news.m_Looping || news.m_Loop == std::this_thread::get_id()) {
            return;
        }
    }
    const std::uint32_t module = PI::ModuleOfObject(objectId);
    {
        CSyncGuard sg;
        EnterLock(gEcb.m_PluginUpdatesLock, sg, "AwaitChangeKept()", "gEcb.m_PluginUpdatesLock");
        auto& updates = gEcb.m_PluginUpdates;
        if (std::find(updates.begin(), updates.end(), module) == updates.end()) {
            updates.push_back(module);
        }
    }
    std::unique_lock<std::mutex> lock(news.m_Lock);
    const std::uint64_t ticket = ++news.m_Asked;
    lock.unlock();
    gEcb.m_PluginEvent.Set();
    lock.lock();
    if (!news.m_Served.wait_for(lock, std::chrono::seconds(10),
                                [&] { return news.m_Done >= ticket || !news.m_Looping; })) {
        TLX_TRACE(TRC_ERRORS,
                  "AwaitChangeKept() the events of the change of 0x%x were not kept within 10 s",
                  objectId);
    }
}

int CallPluginNotify(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin) {
    return function(plugin);
}

} // namespace MPX
