// The plugin object (identity, poll interval, GET_EVENTS, its database row) and the cycle that
// keeps the model current: the scan that turns the drive records into adapters and drives, the
// comparison with the held objects by serial number, and the worker with its health refresh and
// full scan.
#include "plgdcssd.h"

#include "plgdcssdDatabase.h"

#include "PiScanComparison.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxxConfigManager.h"

#include "Linux/TlxxStorageDevices_Linux.h"
#include "Linux/TlxxSystemRoots_Linux.h"

#include <algorithm>
#include <cstdio>
#include <optional>

namespace NAMESPACE_plgdcssd {

namespace {

constexpr const char* PLUGIN_VERSION = "7.10.2";
constexpr const char* PLUGIN_VENDOR = "Duvuz, Inc.";
constexpr unsigned WAIT_TIMEOUT = 130;
// The worker's first full scan follows its start at once.
constexpr unsigned FIRST_WAIT_MS = 100;

constexpr PI::_OPERATION_DESCRIPTION PLUGIN_OPERATIONS[] = {
    {PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1},
};

// The PCI ids of the drives' functions.
const std::vector<std::string> DRIVE_PCI_IDS = {"80860A54", "80860953", "80862701"};

// The drives' PCI functions as the machine shows them now, in location order, which a drive's
// position in the listing is matched to: read at every scan, since cards come and go while the
// service runs.
std::vector<TLXX::CDevNode> DriveFunctions(const TLXX::Platform::CSystemRoots& roots) {
    std::vector<TLXX::CDevNode> nodes;
    TLXX::Platform::ReadStorageControllers(roots, nodes);
    std::erase_if(nodes, [](const TLXX::CDevNode& node) {
        return std::find(DRIVE_PCI_IDS.begin(), DRIVE_PCI_IDS.end(),
                         node.m_VendorID + node.m_DeviceID) == DRIVE_PCI_IDS.end();
    });
    std::sort(nodes.begin(), nodes.end());
    return nodes;
}

bool SamePlace(const TLXX::CDevNode& a, const TLXX::CDevNode& b) {
    return !(a < b) && !(b < a);
}

// The PCI function a drive was placed on.
TLXX::CDevNode PlaceOf(const CDuvuzSSDAdapter& adapter) {
    TLXX::CDevNode at;
    at.m_Segment = adapter.m_Segment;
    at.m_Bus = static_cast<std::int32_t>(adapter.m_PCIBus);
    at.m_Device = static_cast<std::int32_t>(adapter.m_PCIDevice);
    at.m_Function = static_cast<std::int32_t>(adapter.m_PCIFunction);
    return at;
}

std::string PluginUniqueID() {
    return PI::PluginUniqueID(MODULE_ID);
}

PI::CProperty Text(std::int32_t id, const std::string& value, std::int32_t helpPath) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    property.SetHelpPathID(helpPath);
    return property;
}

template <class Object>
Object* WithSerial(std::vector<Object>& objects, const std::string& serial) {
    return PI::FindByIdentity(objects, PI::BySerial, serial);
}

// An adapter's event of its coming or going. The drivers of the maker (its NVMe driver and its
// VROC driver) name the adapter by its serial number; any other by the adapter's name.
PI::CEvent PlugEvent(const CDuvuzSSDAdapter& adapter, std::int32_t message, std::int32_t severity) {
    PI::CEvent event;
    event.SetID(PI::OBJ_SYSTEM_LOG);
    event.SetMessage(message);
    event.SetSeverity(severity);
    event.SetTimeStamp(TLX::Misc::now());
    if (adapter.m_DriverName == "IaNVMe" || adapter.m_DriverName == "iaVROC") {
        event.SetSource(std::string(CARD_NAME) + " (" + adapter.m_SerialNumber + ")");
        event.SetPlaceHolder1(CARD_NAME);
        event.SetPlaceHolder2(" " + adapter.m_SerialNumber);
    } else {
        event.SetSource(adapter.m_Name);
        event.SetPlaceHolder1(adapter.m_Name);
        event.SetPlaceHolder2(" ");
    }
    return event;
}

} // namespace

CDuvuzSSDPlugin::~CDuvuzSSDPlugin() = default;

void CDuvuzSSDPlugin::SetDatabasePluginProperties(RaidDataModels::Plugin& record) const {
    record = RaidDataModels::Plugin();
    if (!m_ToolVersion.empty()) {
        record.apiVersion = m_ToolVersion;
    }
    record.internalId = static_cast<std::int64_t>(GetID());
    record.name = PLUGIN_NAME;
    record.pollInterval = static_cast<int>(m_PollInterval.Seconds());
    record.settableProperties = PI::POLL_INTERVAL_SETTABLE_PROPERTIES;
    record.uniqueId = PluginUniqueID();
    record.vendor = PLUGIN_VENDOR;
    record.version = PLUGIN_VERSION;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetPluginProperties(std::vector<PI::CProperty>& properties,
                                                     std::int32_t id) const {
    properties.clear();
    const auto wanted = [id](std::int32_t property) { return id == 1 || id == property; };
    if (wanted(PI::PROP_UNIQUE_ID)) {
        properties.push_back(Text(PI::PROP_UNIQUE_ID, PluginUniqueID(), PI::NO_HELPPATH));
    }
    if (wanted(PI::PROP_NAME)) {
        properties.push_back(Text(PI::PROP_NAME, PLUGIN_NAME, 23334));
    }
    if (wanted(PI::PROP_VERSION)) {
        properties.push_back(Text(PI::PROP_VERSION, PLUGIN_VERSION, 23339));
    }
    if (wanted(PI::PROP_VENDOR)) {
        properties.push_back(Text(PI::PROP_VENDOR, PLUGIN_VENDOR, 23338));
    }
    if (wanted(PI::PROP_VENDOR_API_VERSION) && !m_Plugin.m_ToolVersion.empty()) {
        PI::CProperty property = Text(PI::PROP_VENDOR_API_VERSION, m_Plugin.m_ToolVersion, 23339);
        property.SetNlsID(PI::PROP_VERSION);
        properties.push_back(property);
    }
    if (wanted(PI::PROP_POLL_INTERVAL)) {
        properties.push_back(m_Plugin.m_PollInterval.Property());
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetPluginProperty(const PI::CProperty& property) {
    return m_Plugin.m_PollInterval.Set(
        property, m_ConfigFile, m_Plugin, [this] { m_Database->UpdatePluginInDatabase(m_Plugin); },
        m_PrivateEvent);
}

PI::_ERROR_CODE
IPLUGINAPI_IMPL::GetPluginOperations(std::vector<PI::COperation>& operations) const {
    operations.clear();
    for (const PI::_OPERATION_DESCRIPTION& row : PLUGIN_OPERATIONS) {
        operations.push_back(PI::CPluginHelper::GenerateCOperation(row));
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecutePluginOperation(PI::COperation& operation) {
    TLX_TRACE(TRC_ENTRY, "ENTER ExecutePluginOperation()");
    const PI::_ERROR_CODE result = operation.GetID() == PI::OP_GET_EVENTS
                                       ? HandOutEvents(m_EventsLock, m_Events, operation)
                                       : PI::ERR_INVALID_OPERATION;
    m_Database->UpdatePluginInDatabase(m_Plugin);
    TLX_TRACE(TRC_ENTRY, "LEAVE ExecutePluginOperation() -> %d", result);
    return result;
}

bool IPLUGINAPI_IMPL::NumberedName(const CDuvuzSSDAdapter& adapter, std::int32_t& number) {
    number = AdapterNumber(m_AdapterIDs,
                           PI::CAdapterID(static_cast<std::int32_t>(adapter.m_PCISegment),
                                          static_cast<std::int32_t>(adapter.m_PCIBus),
                                          static_cast<std::int32_t>(adapter.m_PCIDevice),
                                          static_cast<std::int32_t>(adapter.m_PCIFunction)));
    return number != -1;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ScanSystem(std::vector<CDuvuzSSDAdapter>& adapters,
                                            std::vector<CDuvuzSSDPhysicalDrive>& drives,
                                            bool first) {
    TLX_TRACE(TRC_ENTRY, "ENTER ScanSystem(%d) PhyDrive=%d", static_cast<int>(first),
              static_cast<int>(m_PhysicalDrives.size()));
    TLX_TRACE(TRC_DETAIL, "ScanSystem, AdapterCount = %d", static_cast<int>(m_AdapterCount));
    adapters.clear();
    drives.clear();
    const TLXX::Platform::CSystemRoots roots = TLXX::Platform::GetSystemRoots();
    const std::vector<TLXX::CDevNode> functions = DriveFunctions(roots);
    // A drive sits where the kernel shows its device node's controller now, so that a card put in
    // another's place, or one that came after the start, is found at its own function. A drive
    // whose node shows none is placed by its position: one held from an earlier scan keeps its
    // function, since the listing's order moves when a drive before it goes and its rows, keyed by
    // the adapter number of its function, must not move with it; a new drive takes the function of
    // its position, or the first one no other drive of this listing has.
    std::vector<std::optional<TLXX::CDevNode>> places(m_DriveInfos.size());
    std::vector<TLXX::CDevNode> taken;
    for (std::size_t i = 0; i < m_DriveInfos.size(); ++i) {
        TLXX::CDevNode at;
        const std::string& path = m_DriveInfos[i].DevicePath;
        if (TLXX::Platform::DiskPciFunction(roots, path.substr(path.rfind('/') + 1), at)) {
            places[i] = at;
        } else if (const CDuvuzSSDAdapter* held =
                       first ? nullptr : WithSerial(m_Adapters, m_DriveInfos[i].SerialNumber);
                   held != nullptr && held->m_Located) {
            places[i] = PlaceOf(*held);
        }
        if (places[i]) {
            taken.push_back(*places[i]);
        }
    }
    const auto free = [&](const TLXX::CDevNode& at) {
        return std::none_of(taken.begin(), taken.end(),
                            [&](const TLXX::CDevNode& other) { return SamePlace(other, at); });
    };
    // At the first scan the lists filled are the held ones themselves, with nothing held yet.
    // An adapter and its drive keep the ids their serial number holds.
    PI::CScanComparison heldAdapters(m_Adapters, PI::ById, first);
    PI::CScanComparison heldDrives(m_PhysicalDrives, PI::ById, first);
    m_Identities.NewScan();
    for (std::size_t i = 0; i < m_DriveInfos.size(); ++i) {
        CMDEMU_DRIVE_INFO& record = m_DriveInfos[i];
        // A drive whose pages cannot be read is listed all the same, with the health values its
        // record holds.
        GetLogPageInformation(record.Index, record.Health);
        record.PhysicalSize = record.Health.PhysicalSize;

        CDuvuzSSDAdapter adapter = CDuvuzSSDAdapter::FromRecord(record);
        adapter.m_AdapterNumber = static_cast<std::int32_t>(i);
        adapter.SetID(m_Identities.Id("adapter", adapter.m_SerialNumber));
        heldAdapters.Identify(adapter);
        TLX_TRACE(TRC_VALUES, "ScanSystem, DataUnitsRead = %d",
                  static_cast<std::int64_t>(adapter.m_DataUnitsRead));
        TLX_TRACE(TRC_VALUES, "ScanSystem, DataUnitsWritten = %d",
                  static_cast<std::int64_t>(adapter.m_DataUnitsWritten));
        TLX_TRACE(TRC_VALUES, "ScanSystem, PowerOnHours = %d",
                  static_cast<std::int64_t>(adapter.m_PowerOnHours));
        TLX_TRACE(TRC_VALUES, "ScanSystem, ReserveSpace = %d", adapter.m_RemainingReserveSpace);
        TLX_TRACE(TRC_VALUES, "ScanSystem, WarningThreshold = %d",
                  adapter.m_ReserveWarningThreshold);
        TLX_TRACE(TRC_VALUES, "ScanSystem, PhysicalSize = %d",
                  static_cast<std::int64_t>(record.Health.PhysicalSize));

        if (!places[i]) {
            const std::uint64_t position = record.Number;
            if (position >= 1 && position <= functions.size() && free(functions[position - 1])) {
                places[i] = functions[position - 1];
            } else if (const auto other = std::find_if(functions.begin(), functions.end(), free);
                       other != functions.end()) {
                places[i] = *other;
            }
            if (places[i]) {
                taken.push_back(*places[i]);
            }
        }
        if (places[i]) {
            const TLXX::CDevNode& at = *places[i];
            adapter.m_Located = true;
            adapter.m_Segment = at.m_Segment;
            adapter.m_PCIBus = static_cast<std::uint32_t>(at.m_Bus);
            adapter.m_PCIDevice = static_cast<std::uint32_t>(at.m_Device);
            adapter.m_PCIFunction = static_cast<std::uint32_t>(at.m_Function);
            adapter.m_PCISegment = at.m_Bus == 0 && at.m_Device == 0 && at.m_Function == 0
                                       ? static_cast<std::uint32_t>(at.m_Segment)
                                       : 0;
        }
        char location[128];
        if (adapter.m_PCISegment == 0) {
            std::snprintf(location, sizeof location, "PCI:Bus=%d&Device=%d&Function=%d",
                          static_cast<int>(adapter.m_PCIBus), static_cast<int>(adapter.m_PCIDevice),
                          static_cast<int>(adapter.m_PCIFunction));
        } else {
            std::snprintf(location, sizeof location, "PCI:Segment=%d&Bus=%d&Device=%d&Function=%d",
                          static_cast<int>(adapter.m_PCISegment),
                          static_cast<int>(adapter.m_PCIBus), static_cast<int>(adapter.m_PCIDevice),
                          static_cast<int>(adapter.m_PCIFunction));
        }
        // Known by its serial wherever it sits, never by its PCI slot: a card moved to another
        // slot keeps it, and one put where another was takes its own.
        adapter.m_UniqueID =
            adapter.m_SerialNumber.empty() ? location : "PCIeSSD:Serial=" + adapter.m_SerialNumber;
        PI::CGlobalAdapterID global(LOCALHOST);
        global.SetSegment(static_cast<std::int32_t>(adapter.m_PCISegment));
        global.SetBus(static_cast<std::int32_t>(adapter.m_PCIBus));
        global.SetDevice(static_cast<std::int32_t>(adapter.m_PCIDevice));
        global.SetFunction(static_cast<std::int32_t>(adapter.m_PCIFunction));
        global.GenerateUniqueAdapterNumber();
        // The REST id follows the card, not its place.
        adapter.m_GlobalAdapterNumber = m_Identities.GlobalAdapterNumber(
            "adapter", adapter.m_SerialNumber, global.GetGlobalAdapterNumber());
        std::int32_t number = -1;
        if (NumberedName(adapter, number)) {
            adapter.m_Name = std::string(CARD_NAME) + " (" + adapter.m_SerialNumber + ")";
        }
        // The plugin is the adapter's parent in every scan, so that an unchanged adapter compares
        // equal to the stored one.
        adapter.SetParents({m_Plugin.GetID()});

        CDuvuzSSDPhysicalDrive drive = CDuvuzSSDPhysicalDrive::FromRecord(record, adapter);
        drive.m_AdapterNumber = adapter.m_AdapterNumber;
        // Known now already: a drive built without it would compare unequal to its stored self at
        // every scan.
        drive.m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
        drive.m_UniqueID = adapter.m_UniqueID + "&ID=0";
        drive.SetID(m_Identities.Id("drive", drive.m_SerialNumber));
        if (heldDrives.Identify(drive) == nullptr && !first) {
            TLX_TRACE(TRC_ENTRY, "The drive is not found yet!");
        }
        adapter.GetChildren().push_back(drive.GetID());
        drive.GetParents().push_back(adapter.GetID());
        adapters.push_back(adapter);
        drives.push_back(drive);
    }
    TLX_TRACE(TRC_ENTRY, "LEAVE ScanSystem() -> %d", 0);
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::UpdateSystem(std::vector<CDuvuzSSDAdapter>& adapters,
                                              std::vector<CDuvuzSSDPhysicalDrive>& drives) {
    TLX_TRACE(TRC_ENTRY, "ENTER UpdateSystem for %d adapter, %d physicalDrives",
              static_cast<int>(adapters.size()), static_cast<int>(drives.size()));
    PI::_ERROR_CODE result = PI::ERR_GENERAL;
    std::vector<PI::CEvent> events;
    std::vector<std::string> inserted;
    std::vector<std::string> updated;
    std::vector<CDuvuzSSDAdapter> removed;
    std::vector<std::string> insertedDrives;
    std::vector<std::string> updatedDrives;

    const PI::CScanHooks<CDuvuzSSDAdapter> adapterHooks{
        .added =
            [&](CDuvuzSSDAdapter& adapter) {
                m_Plugin.IncrementChangeCount();
                events.push_back(PlugEvent(adapter, PI::EVT_CTRL_PNPADD, PI::SEVERITY_INFORMATION));
                inserted.push_back(adapter.m_SerialNumber);
                if (CDuvuzSSDPhysicalDrive* drive = WithSerial(drives, adapter.m_SerialNumber)) {
                    drive->m_GlobalAdapterNumber = adapter.m_GlobalAdapterNumber;
                    insertedDrives.push_back(drive->m_SerialNumber);
                }
                result = PI::ERR_SUCCESS;
            },
        .changed =
            [&](CDuvuzSSDAdapter& stored, CDuvuzSSDAdapter& adapter) {
                stored.Update(adapter, events);
                // The change counted on the stored adapter goes on with the one that replaces it.
                adapter.SetChangeCount(stored.GetChangeCount());
                updated.push_back(adapter.m_SerialNumber);
                result = PI::ERR_SUCCESS;
            },
        .removed =
            [&](CDuvuzSSDAdapter& stored) {
                m_Plugin.IncrementChangeCount();
                events.push_back(PlugEvent(stored, PI::EVT_CTRL_PNPREMOVE, PI::SEVERITY_WARNING));
                removed.push_back(stored);
                result = PI::ERR_SUCCESS;
            },
    };
    PI::CScanComparison(m_Adapters, PI::ById).Compare(adapters, adapterHooks);
    m_Plugin.GetChildren().clear();
    for (CDuvuzSSDAdapter& adapter : adapters) {
        m_Plugin.GetChildren().push_back(adapter.GetID());
        adapter.SetParents({m_Plugin.GetID()});
    }
    m_Adapters = adapters;

    const PI::CScanHooks<CDuvuzSSDPhysicalDrive> driveHooks{
        .changed =
            [&](CDuvuzSSDPhysicalDrive& stored, CDuvuzSSDPhysicalDrive& drive) {
                const CDuvuzSSDAdapter* adapter = WithSerial(m_Adapters, drive.m_SerialNumber);
                if (adapter == nullptr) {
                    return;
                }
                stored.Update(drive, *adapter, events);
                // Without this the core would never see the drive's change: a drive's change
                // count moves only here.
                drive.SetChangeCount(stored.GetChangeCount());
                drive.m_GlobalAdapterNumber = adapter->m_GlobalAdapterNumber;
                updatedDrives.push_back(drive.m_SerialNumber);
                result = PI::ERR_SUCCESS;
            },
    };
    PI::CScanComparison(m_PhysicalDrives, PI::ById).Compare(drives, driveHooks);
    m_PhysicalDrives = drives;

    if (!events.empty()) {
        TLX::Threading::CSyncGuard guard;
        TLX_TRACE(TRC_LOCK, "Before m_EventsLock.Wait (sg)");
        m_EventsLock.Wait(guard, TLX::WAIT_FOREVER);
        m_Events.insert(m_Events.end(), events.rbegin(), events.rend());
    }

    // The rows go as one whole, and after a write that was rolled back every row goes again,
    // since the changes since then alone would leave the rest out. Rows are kept by the adapter
    // number of the card's PCI function, which a card put in another's place takes over: the old
    // rows go first (the drive's with its adapter's, by the database's cascade).
    const int written = m_Database->WriteTreeToDatabase([&] {
        for (CDuvuzSSDAdapter& adapter : removed) {
            m_Database->DeleteAdapterFromDatabase(adapter);
        }
        for (const std::string& serial : inserted) {
            m_Database->InsertAdapterToDatabase(*WithSerial(m_Adapters, serial));
        }
        for (const std::string& serial : updated) {
            m_Database->UpdateAdapterInDatabase(*WithSerial(m_Adapters, serial));
        }
        for (const std::string& serial : insertedDrives) {
            InsertDrive(*WithSerial(m_PhysicalDrives, serial));
        }
        for (const std::string& serial : updatedDrives) {
            UpdateDrive(*WithSerial(m_PhysicalDrives, serial));
        }
        if (m_TreeUnwritten) {
            WriteTreeRows(false);
        } else {
            m_Database->UpdatePluginInDatabase(m_Plugin);
        }
    });
    m_TreeUnwritten = written != PI::ERR_SUCCESS;
    TLX_TRACE(TRC_ENTRY, "LEAVE UpdateSystem ret = %d", result);
    return result;
}

void IPLUGINAPI_IMPL::ClearLocks() {
    m_Plugin.SetLocked(false);
    for (CDuvuzSSDAdapter& adapter : m_Adapters) {
        adapter.SetLocked(false);
    }
    for (CDuvuzSSDPhysicalDrive& drive : m_PhysicalDrives) {
        drive.SetLocked(false);
    }
}

bool IPLUGINAPI_IMPL::RefreshHealth(bool& fullScanDue) {
    for (std::size_t i = 0; i < m_DriveInfos.size(); ++i) {
        CMDEMU_DRIVE_INFO& record = m_DriveInfos[i];
        TLX_TRACE(TRC_DETAIL, "Worker GetLogPageInformation()");
        if (GetLogPageInformation(record.Index, record.Health) == PI::ERR_SUCCESS &&
            i < m_Adapters.size()) {
            CDuvuzSSDAdapter& adapter = m_Adapters[i];
            const CMDEMU_HEALTH_INFO& health = record.Health;
            if (adapter.m_CriticalWarnings != health.CriticalWarnings) {
                fullScanDue = true;
            } else {
                adapter.m_ChipTemperature = static_cast<float>(health.CurrentTemperature);
                adapter.m_PowerOnHours = health.PowerOnHours;
                adapter.m_RemainingReserveSpace = static_cast<std::int32_t>(health.AvailableSpare);
                adapter.m_DataUnitsRead = health.DataUnitsRead;
                adapter.m_DataUnitsWritten = health.DataUnitsWritten;
                adapter.m_UncorrectableErrors = health.MediaErrors;
                for (CDuvuzSSDPhysicalDrive& drive : m_PhysicalDrives) {
                    if (drive.m_AdapterNumber == static_cast<std::int32_t>(i)) {
                        drive.m_Temperature = adapter.m_ChipTemperature;
                        break;
                    }
                }
            }
        }
        // A stop ends the refresh at once instead of after its pauses.
        if (m_RefreshPause != 0) {
            TLX::Threading::CWaiter pause;
            pause << m_StopRequest;
            if (pause.Wait(m_RefreshPause, false) != WAIT_TIMEOUT) {
                return false;
            }
        }
    }
    return fullScanDue;
}

std::string IPLUGINAPI_IMPL::LeftOutDrives(const std::vector<CDuvuzSSDAdapter>& adapters) {
    const TLXX::Platform::CSystemRoots roots = TLXX::Platform::GetSystemRoots();
    // A card found at the function now stands in the held one's place: that one is gone.
    const auto present = [&](const CDuvuzSSDAdapter& held) {
        const TLXX::CDevNode at = PlaceOf(held);
        const bool taken =
            std::any_of(adapters.begin(), adapters.end(), [&](const CDuvuzSSDAdapter& fresh) {
                return fresh.m_Located && SamePlace(PlaceOf(fresh), at);
            });
        return held.m_Located && !taken &&
               TLXX::Platform::PciFunctionPresent(roots, at.m_Segment, at.m_Bus, at.m_Device,
                                                  at.m_Function);
    };
    return PI::LeftOutFailure(
        PI::CScanComparison(m_Adapters, PI::ById).LeftOut(adapters, present),
        [](const CDuvuzSSDAdapter& held) { return "drive " + held.m_SerialNumber; });
}

PI::CScanOutcome IPLUGINAPI_IMPL::ScanAll(bool& fullScanDue) {
    PI::CScanOutcome outcome;
    // A listing that failed says nothing about the drives: the model stays as it is, the plugin
    // object's count with it, and the next wake-up tries the full scan again.
    if (GetAdaptersInfo() == PI::ERR_COMMAND_ERROR) {
        TLX_TRACE(TRC_DETAIL, "Worker() the listing failed, the model is kept");
        outcome.answered = false;
        outcome.failure = m_ListingFailure;
        outcome.countsChange = false;
        return outcome;
    }
    m_AdapterCount = m_DriveInfos.size();
    std::vector<CDuvuzSSDAdapter> adapters;
    std::vector<CDuvuzSSDPhysicalDrive> drives;
    TLX_TRACE(TRC_DETAIL, "Before ScanSystem()");
    const PI::_ERROR_CODE scanned = ScanSystem(adapters, drives, false);
    TLX_TRACE(TRC_DETAIL, "After ScanSystem() ret = %d", scanned);
    // A listing that leaves out a drive whose PCI function is still there is the tool's partial
    // answer, not the drive gone: the model and the plugin object's count stay as they are.
    const std::string leftOut =
        scanned == PI::ERR_SUCCESS ? LeftOutDrives(adapters) : std::string();
    if (!leftOut.empty()) {
        TLX_TRACE(TRC_DETAIL, "Worker() %s, the model is kept", leftOut);
        outcome.answered = false;
        outcome.failure = leftOut;
        outcome.countsChange = false;
    } else if (scanned == PI::ERR_SUCCESS) {
        m_Identities.Keep();
        TLX_TRACE(TRC_DETAIL, "Before UpdateSystem()");
        const PI::_ERROR_CODE updated = UpdateSystem(adapters, drives);
        TLX_TRACE(TRC_DETAIL, "After UpdateSystem() ret = %d", updated);
        outcome.updated = updated == PI::ERR_SUCCESS;
        m_Plugin.GetChildren().clear();
        for (CDuvuzSSDAdapter& adapter : m_Adapters) {
            m_Plugin.GetChildren().push_back(adapter.GetID());
            adapter.SetParents({m_Plugin.GetID()});
            adapter.IncrementChangeCount();
        }
    }
    TLX_TRACE(TRC_DETAIL, "Worker() after bscan");
    // The objects are unlocked for the core that a scan with news wakes.
    if (!m_Events.empty() || outcome.updated) {
        ClearLocks();
    }
    m_LastFullScan = std::chrono::steady_clock::now();
    fullScanDue = false;
    return outcome;
}

// The light refresh runs under the data lock alone; the full scan, when it is due, under both.
void IPLUGINAPI_IMPL::Cycle(bool& fullScanDue) {
    ScanCycle(
        m_EventsLock, m_Plugin, &m_Tool, m_Events, PLUGIN_NAME,
        [&] { return ScanAll(fullScanDue); },
        [&] { return fullScanDue || RefreshHealth(fullScanDue); });
}

void IPLUGINAPI_IMPL::Worker() {
    TLX_TRACE(TRC_ENTRY, "ENTER Worker()");
    m_LastFullScan = std::chrono::steady_clock::now();
    bool due = true;
    m_Worker.Loop(
        [this, &due](PI::WorkerWake wake) {
            if (wake == PI::WorkerWake::Private) {
                TLX_TRACE(TRC_DETAIL, "Worker() m_PrivateEvent event received");
                {
                    TLX::Threading::CSyncGuard guard;
                    LockData(guard);
                    ClearLocks();
                }
                PI::WakeCore(*this);
                TLX_TRACE(TRC_DETAIL, "Worker() before restart interval");
                return;
            }
            if (wake == PI::WorkerWake::Forced) {
                TLX_TRACE(TRC_DETAIL, "Worker() m_ForceWorker event received, force scan");
                due = true;
            } else {
                TLX_TRACE(TRC_DETAIL, "Worker() timeout event received");
                const auto since = std::chrono::duration_cast<std::chrono::milliseconds>(
                    std::chrono::steady_clock::now() - m_LastFullScan);
                if (!due && static_cast<std::uint64_t>(since.count()) > m_TopologyRefreshRate) {
                    due = true;
                }
            }
            Cycle(due);
            TLX_TRACE(TRC_DETAIL, "Worker() before restart interval");
        },
        [this] { return m_Plugin.m_PollInterval.Milliseconds(); }, FIRST_WAIT_MS);
    TLX_TRACE(TRC_DETAIL, "Worker() something else perhaps m_StopRequest");
    TLX_TRACE(TRC_ENTRY, "LEAVE Worker()");
}

} // namespace NAMESPACE_plgdcssd
