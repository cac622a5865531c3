// The PCIe SSD plugin's interface object: module identity, exports, settings, the life-cycle
// commands and the routing of the object commands.
#include "plgdcssd.h"

#include "plgdcssdDatabase.h"

#include "Linux/PiVendor_Linux.h"
#include "TlxLanguage.h"
#include "TlxTrace.h"
#include "TlxxConfigManager.h"

#include <cctype>
#include <cstdio>
#include <iterator>

namespace NAMESPACE_plgdcssd {

namespace {

using TLX::Language_Support::CLanguageSupport;

// The message file's built-in strings and the module's one error, 0x21350001 (module 309,
// message 1), shown with string 0.
constexpr const char* MESSAGE_STRINGS[] = {"General error in plgdcssd plugin",
                                           "No information available for this error"};
constexpr CLanguageSupport::ERROR_MSG_LIST ERROR_LIST[] = {{0x21350001, 0}, {0, 0}};

// Defined before the record in this one unit, so the message file exists when the record names it.
CLanguageSupport::CLngFile gLngFile("plgdcssd.nls", CLanguageSupport::Default_Language_ID, "utf-8",
                                    1, MESSAGE_STRINGS, std::size(MESSAGE_STRINGS));

constexpr unsigned SIGNALLED = 1;
constexpr std::uint64_t DEFAULT_TOPOLOGY_REFRESH_MS = 30000;
// The vendor's tool as it installs (the folder of the setting "ToolFolder" or PATH).
constexpr const char* TOOL_NAME = "isdct";

void ConsoleLine(std::uint64_t count) {
    std::printf("%s:  Initialize:  adapter count is %lu\n", MODULE_NAME,
                static_cast<unsigned long>(count));
    std::fflush(stdout);
}

// A whole unsigned decimal number (blanks before it allowed); the fallback for anything else, an
// empty text, a sign or a number beyond 64 bits among them.
std::uint64_t WholeNumber(const std::string& text, std::uint64_t fallback) {
    std::size_t at = 0;
    while (at < text.size() && (text[at] == ' ' || text[at] == '\t')) {
        ++at;
    }
    if (at == text.size()) {
        return fallback;
    }
    std::uint64_t value = 0;
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (!std::isdigit(c)) {
            return fallback;
        }
        const std::uint64_t digit = c - '0';
        if (value > (~std::uint64_t{0} - digit) / 10) {
            return fallback;
        }
        value = value * 10 + digit;
    }
    return value;
}

} // namespace

TLX::Misc::CModuleInfo MODULE_INFO(MODULE_ID, MODULE_NAME, "P:7.10.2 F:7.10.2", &gLngFile,
                                   ERROR_LIST);

IPLUGINAPI_IMPL::IPLUGINAPI_IMPL() : m_Database(std::make_unique<CDuvuzSSDDBOperator>()) {
    // Made here as well as by INITIALIZE, so that a command that comes before it, or after one
    // that failed, finds working locks.
    m_DataLock.Init();
    m_EventsLock.Init();
    m_ConfigFile.SetFileName("plgdcssd.ini");
    m_Plugin.m_PollInterval.Read(m_ConfigFile);
    m_CustomOptsFile.SetFileName("CustomOpts.ini");
    std::string rate;
    if (m_CustomOptsFile.ReadKeyValue("DuvuzPCIeTopologyRefreshRate", rate) == PI::ERR_SUCCESS) {
        m_TopologyRefreshRate = WholeNumber(rate, DEFAULT_TOPOLOGY_REFRESH_MS);
    }
    RegisterObjectKinds();
}

IPLUGINAPI_IMPL::~IPLUGINAPI_IMPL() {
    // A host that releases the object without DEINITIALIZE must not leave the worker running on a
    // destroyed object.
    if (!Abandoned()) {
        DeInitialize();
    }
}

void IPLUGINAPI_IMPL::RegisterObjectKinds() {
    UseDataLock(m_DataLock, {&MODULE_INFO, TRC_LOCK});
    ScanAfterChanges([this] { m_ForceWorker.Set(); });
    AddObjectKind(PI::PluginObjectKind(
        this, m_Plugin, &IPLUGINAPI_IMPL::GetPluginProperties, &IPLUGINAPI_IMPL::SetPluginProperty,
        &IPLUGINAPI_IMPL::GetPluginOperations, &IPLUGINAPI_IMPL::ExecutePluginOperation, true));
    // The adapter offers nothing to run; a request passes and is answered without doing anything.
    AddObjectKind(PI::CObjectKind<CDuvuzSSDAdapter>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_Adapters, id); },
        .properties =
            [](CDuvuzSSDAdapter& adapter, std::int32_t id, std::vector<PI::CProperty>& properties) {
                return adapter.GetAdapterProperties(properties, id);
            },
        .countsPropertyReads = true,
        .operations =
            [](CDuvuzSSDAdapter& adapter, std::vector<PI::COperation>& operations) {
                return adapter.GetAdapterOperations(operations);
            },
        .checkOperation =
            [](CDuvuzSSDAdapter&, PI::COperation& operation) {
                TLX_TRACE(TRC_ENTRY, "ENTER CheckAdapterOperation operation=%d", operation.GetID());
                TLX_TRACE(TRC_ENTRY, "LEAVE CheckAdapterOperation -> %d", 0);
                return PI::ERR_SUCCESS;
            },
        .executeOperation =
            [](CDuvuzSSDAdapter& adapter, PI::COperation& operation) {
                TLX_TRACE(TRC_ENTRY, "ENTER ExecuteAdapterOperation (%d) (%d)", operation.GetID(),
                          adapter.m_AdapterNumber);
                TLX_TRACE(TRC_ENTRY, "LEAVE ExecuteAdapterOperation () -> %d", 0);
                return PI::ERR_SUCCESS;
            },
    });
    AddObjectKind(PI::CObjectKind<CDuvuzSSDPhysicalDrive>{
        .find = [this](std::uint64_t id) { return PI::FindObjectByID(m_PhysicalDrives, id); },
        .properties =
            [](CDuvuzSSDPhysicalDrive& drive, std::int32_t id,
               std::vector<PI::CProperty>& properties) {
                return drive.GetPhysicalDriveProperties(properties, id);
            },
        .countsPropertyReads = true,
        .operations =
            [](CDuvuzSSDPhysicalDrive& drive, std::vector<PI::COperation>& operations) {
                return drive.GetPhysicalDriveOperations(operations);
            },
        .checkOperation =
            [](CDuvuzSSDPhysicalDrive& drive, PI::COperation& operation) {
                return drive.CheckPhysicalDriveOperation(operation);
            },
        .executeOperation =
            [](CDuvuzSSDPhysicalDrive&, PI::COperation&) {
                TLX_TRACE(TRC_ENTRY, "ENTER ExecutePhysicalDriveOperation()");
                TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePhysicalDriveOperation() -> %d",
                          PI::ERR_INVALID_OPERATION);
                return PI::ERR_INVALID_OPERATION;
            },
    });
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::Initialize(std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER Initialize()");
    const struct {
        const char* name;
        unsigned made;
    } locks[] = {
        {"m_DataLock", m_DataLock.Init()},
        {"m_PrivateEventsLock", m_EventsLock.Init()},
        {"m_ForceWorker", m_ForceWorker.Init(false, false)},
        {"m_StopRequest", m_StopRequest.Init(false, true)},
        {"m_PrivateEvent", m_PrivateEvent.Init(false, false)},
    };
    for (const auto& lock : locks) {
        if (lock.made != SIGNALLED) {
            TLX_TRACE(TRC_ENTRY,
                      "LEAVE Initialize() %s.Init() -> PI::ERR_LOCK_INITIALIZATION_FAILED %d",
                      lock.name, lock.made);
            return PI::ERR_LOCK_INITIALIZATION_FAILED;
        }
    }

    // The tool is run only on a machine that has one of the drives' PCI functions.
    {
        std::int32_t segment = 0, bus = 0, device = 0, function = 0;
        const TLXX::CConfigManager controllers;
        bool present = false;
        for (const char* id : {"0953", "0A54", "2701"}) {
            if (controllers.GetLocation("8086", id, 1, segment, bus, device, function)) {
                present = true;
                break;
            }
        }
        if (!present) {
            ConsoleLine(0);
            TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> PI::ERR_NO_SUPPORTED_HARDWARE");
            return PI::ERR_NO_SUPPORTED_HARDWARE;
        }
    }

    // The vendor's tool where its setting says, else on PATH, as the tool installs.
    std::string toolFolder;
    std::string missing;
    m_ConfigFile.ReadKeyValue("ToolFolder", toolFolder);
    m_ToolPath = PI::Linux::FindVendorTool(TOOL_NAME, toolFolder, missing);
    if (m_ToolPath.empty()) {
        // Without the vendor's tool the plugin has nothing to manage.
        // Said once: the adapter count's line would tell a machine without the cards.
        PI::Linux::SayMissing(MODULE_NAME, "the SSD data-centre tool", missing);
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() %s -> PI::ERR_API_INITIALIZATION_FAILED", missing);
        return PI::ERR_API_INITIALIZATION_FAILED;
    }

    const PI::_ERROR_CODE listed = GetAdaptersInfo();
    m_AdapterCount = m_DriveInfos.size();
    if (listed != PI::ERR_SUCCESS) {
        TLX_TRACE(TRC_ENTRY, "Initialize, CmdEmu_getAdapterCount called = %d", listed);
        ConsoleLine(m_AdapterCount);
        TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> PI::ERR_API_INITIALIZATION_FAILED");
        return PI::ERR_API_INITIALIZATION_FAILED;
    }
    GetVersion(m_Plugin.m_ToolVersion);

    TLX::Threading::CSyncGuard guard;
    LockData(guard);
    m_Plugin.SetID(PI::PluginObjectID(MODULE_ID));
    m_Plugin.SetType(PI::OBJ_PLUGIN);
    const PI::_ERROR_CODE scanned = ScanSystem(m_Adapters, m_PhysicalDrives, true);
    m_Identities.Keep();
    TLX_TRACE(TRC_DETAIL, "ScanSystem() ret = %d m_PhysicalDrives=%d", scanned,
              static_cast<int>(m_PhysicalDrives.size()));
    PI::_ERROR_CODE result = PI::ERR_SUCCESS;
    if (m_Adapters.empty()) {
        m_Database->InsertPluginToDatabase(m_Plugin);
        m_Database->DeletePluginFromDatabase();
        m_Adapters.clear();
        m_PhysicalDrives.clear();
        m_Plugin.IncrementChangeCount();
        m_AdapterCount = 0;
        result = PI::ERR_NO_SUPPORTED_HARDWARE;
    } else {
        for (CDuvuzSSDAdapter& adapter : m_Adapters) {
            PI::CAdapterID id(static_cast<std::int32_t>(adapter.m_PCISegment),
                              static_cast<std::int32_t>(adapter.m_PCIBus),
                              static_cast<std::int32_t>(adapter.m_PCIDevice),
                              static_cast<std::int32_t>(adapter.m_PCIFunction));
            id.SetAdapterIndex(adapter.m_AdapterNumber);
            adapters.push_back(id);
            m_Plugin.GetChildren().push_back(adapter.GetID());
            adapter.SetParents({m_Plugin.GetID()});
        }
        // The rows go as one whole: a row refused in their middle must not leave half of them,
        // which the scans' writes of changes alone would never complete.
        m_TreeUnwritten =
            m_Database->WriteTreeToDatabase([this] { WriteTreeRows(true); }) != PI::ERR_SUCCESS;
    }
    ConsoleLine(m_Adapters.size());
    TLX_TRACE(TRC_ENTRY, "LEAVE Initialize() -> %d", result);
    return result;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) {
    TLX_TRACE(TRC_ENTRY, "ENTER SetAdapterIDs");
    const PI::_ERROR_CODE taken = TakeAdapterIDs(
        adapters, m_AdapterIDs, m_Worker, [this] { Worker(); },
        [&] {
            for (CDuvuzSSDAdapter& adapter : m_Adapters) {
                std::int32_t number = -1;
                if (NumberedName(adapter, number)) {
                    char name[128];
                    std::snprintf(name, sizeof name, "%s (%d)", CARD_NAME,
                                  static_cast<int>(number));
                    adapter.m_Name = name;
                    m_Database->UpdateAdapterInDatabase(adapter);
                }
            }
            return true;
        });
    TLX_TRACE(TRC_ENTRY, "LEAVE SetAdapterIDs");
    return taken;
}

// The worker ends at the stop request; one that is still running a tool ends when the tool does
// (at the latest at the tool's time-out), one that waits has its waits interrupted after the stop
// time-out. One that runs even then is given up on after a second bound, and the plugin stays in
// memory for it (releaseIf keeps it), its library mapped.
PI::_ERROR_CODE IPLUGINAPI_IMPL::DeInitialize() {
    TLX_TRACE(TRC_ENTRY, "ENTER DeInitialize");
    if (m_Worker.Running()) {
        TLX_TRACE(TRC_DETAIL, "Wait for termination... (Worker)");
    }
    if (!m_Worker.StopWithinBounds([] { TLX_TRACE(TRC_DETAIL, "Kill Worker"); })) {
        TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize: the worker still runs, the plugin stays");
        return PI::ERR_SUCCESS;
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE DeInitialize");
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetTopology(std::vector<PI::CObject>& objects) {
    TLX_TRACE(TRC_ENTRY, "ENTER GetTopology");
    const PI::_ERROR_CODE listed = ListTopology(objects, [&] {
        objects.reserve(1 + m_Adapters.size() + m_PhysicalDrives.size());
        PI::CObject plugin = m_Plugin;
        GetPluginProperties(plugin.GetProperties(), 1);
        GetPluginOperations(plugin.GetOperations());
        objects.push_back(plugin);
        for (CDuvuzSSDAdapter& adapter : m_Adapters) {
            TLX_TRACE(TRC_DETAIL, "GetTopology() Adapter m_ID=0x%x",
                      static_cast<unsigned long long>(adapter.GetID()));
            PI::CObject object = adapter;
            adapter.GetAdapterProperties(object.GetProperties(), 1);
            adapter.GetAdapterOperations(object.GetOperations());
            objects.push_back(object);
        }
        for (const CDuvuzSSDPhysicalDrive& drive : m_PhysicalDrives) {
            TLX_TRACE(TRC_DETAIL, "GetTopology() PhysicalDrive m_ID=0x%x",
                      static_cast<unsigned long long>(drive.GetID()));
            PI::CObject object = drive;
            drive.GetPhysicalDriveProperties(object.GetProperties(), 1);
            drive.GetPhysicalDriveOperations(object.GetOperations());
            objects.push_back(object);
        }
    });
    TLX_TRACE(TRC_ENTRY, "LEAVE GetTopology");
    return listed;
}

} // namespace NAMESPACE_plgdcssd

extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
    return PI::CreatePluginInterface<NAMESPACE_plgdcssd::IPLUGINAPI_IMPL>(
        out, NAMESPACE_plgdcssd::MODULE_ID);
}

// A plugin whose worker did not end is not destroyed: its thread still uses it.
extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
    PI::ReleaseUnlessAbandoned<NAMESPACE_plgdcssd::IPLUGINAPI_IMPL>(api);
}
