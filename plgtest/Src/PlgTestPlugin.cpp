// The test plugin: the simulated controllers of its state file behind the plugin contract.
#include "PlgTestPlugin.h"

#include "PlgTestModule.h"

#include "DBOperators"
#include "PropertyValueNameMap.h"
#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxModule.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <boost/filesystem/path.hpp>

#include <algorithm>
#include <chrono>
#include <dlfcn.h>
#include <fstream>
#include <functional>
#include <future>
#include <iterator>
#include <new>
#include <optional>
#include <set>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include <unistd.h>

namespace PLGTEST {

TLX::Misc::CModuleInfo MODULE_INFO(DEFAULT_MODULE_ID, "plgtest", "1.0", nullptr, nullptr);

} // namespace PLGTEST

namespace NAMESPACE_plgtest {

using namespace PLGTEST;

namespace {

enum TraceFlags : std::uint32_t { TRACE_DATABASE = DATABASE_TRACE_FLAG };

// The number of the plugin object; the model's objects number from 2 on.
constexpr std::uint64_t PLUGIN_OBJECT = 1;
// The command with which the core reads the hosts of the remote-host plugin in that plugin's own
// form; only the remote-host plugin knows it.
constexpr std::uint32_t HOST_READ = 11;

// How often the plugins of this library built their objects from their models: read through the
// export plgtestBuilds by the tests that show a look-up of one object reuses the last build.
std::atomic<std::uint64_t> gBuilds{0};
// The objects built so far, read through the export plgtestBuiltObjects by the tests that show
// what a start builds.
std::atomic<std::uint64_t> gBuiltObjects{0};

std::string ValueName(int id) {
    return std::string(PropertyValueNameMap[id]);
}

// Waits out a delay: its milliseconds, or less once its release file exists, so that a test holds
// an operation exactly as long as it needs to.
void Wait(const Delay& delay) {
    const auto length = std::chrono::milliseconds(delay.milliseconds);
    if (delay.until.empty()) {
        std::this_thread::sleep_for(length);
        return;
    }
    const auto end = std::chrono::steady_clock::now() + length;
    while (::access(delay.until.c_str(), F_OK) != 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

int GlobalAdapterNumber(const Adapter& adapter) {
    PI::CGlobalAdapterID id("localhost");
    id.SetSegment(adapter.segment);
    id.SetBus(adapter.bus);
    id.SetDevice(adapter.device);
    id.SetFunction(adapter.function);
    id.SetAdapterUniqueID(static_cast<std::int32_t>(adapter.id & 0xFF));
    id.GenerateUniqueAdapterNumber();
    return id.GetGlobalAdapterNumber();
}

// The adapter's number and its PCI location, in the "Key=value" form by which the core tells an
// adapter that only moved to another slot.
std::string AdapterUniqueId(const Adapter& adapter) {
    if (!adapter.uniqueId.empty()) {
        return adapter.uniqueId;
    }
    return "PLGTEST:" + std::to_string(GlobalAdapterNumber(adapter)) +
           ":Segment=" + std::to_string(adapter.segment) + "&Bus=" + std::to_string(adapter.bus) +
           "&Device=" + std::to_string(adapter.device) +
           "&Function=" + std::to_string(adapter.function);
}

std::string DriveUniqueId(const Adapter& adapter, const PhysicalDrive& drive) {
    if (!drive.uniqueId.empty()) {
        return drive.uniqueId;
    }
    return "PLGTEST:" + std::to_string(GlobalAdapterNumber(adapter)) + ":PD:" + drive.serialNumber;
}

// The megabytes a logical drive of the level offers on that many members of the given size: the
// members' space less what mirroring and parity take.
std::uint64_t CapacityMB(int level, std::uint64_t members, std::uint64_t smallestMB) {
    std::uint64_t data = members;
    switch (level) {
    case PI::VAL_RAID1:
    case PI::VAL_RAID1E:
    case PI::VAL_RAID10:
    case PI::VAL_RAID01:
        data = members / 2;
        break;
    case PI::VAL_RAID5:
    case PI::VAL_RAID50:
        data = members > 1 ? members - 1 : 0;
        break;
    case PI::VAL_RAID6:
    case PI::VAL_RAID60:
        data = members > 2 ? members - 2 : 0;
        break;
    default:
        break;
    }
    return data * smallestMB;
}

// The megabytes a logical drive takes on its members together: each member gives an equal share
// of the drive's data and its mirror or parity.
std::uint64_t PhysicalSizeMB(const LogicalDrive& drive) {
    const std::uint64_t members = drive.drives.size();
    const std::uint64_t data = CapacityMB(drive.level, members, 1);
    if (data == 0) {
        return 0;
    }
    return members * ((drive.sizeMB + data - 1) / data);
}

std::string LogicalDriveUniqueId(const Adapter& adapter, const LogicalDrive& drive) {
    if (!drive.uniqueId.empty()) {
        return drive.uniqueId;
    }
    return "PLGTEST:" + std::to_string(GlobalAdapterNumber(adapter)) +
           ":LD:" + std::to_string(drive.number);
}

// The write-through records of the database operators.
struct DbPlugin {
    const State* state;
    // The plugin object's id, by which REST reaches the plugin through its row.
    std::uint64_t objectId;
    std::string GetPluginName() const { return state->name; }
    void SetDatabasePluginProperties(RaidDataModels::Plugin& record) {
        record.internalId = static_cast<std::int64_t>(objectId);
        record.name = state->name;
        record.uniqueId = state->name + ":" + std::to_string(state->moduleId);
        record.vendor = "plgtest";
        record.version = "1.0";
    }
};

struct DbAdapter {
    const Adapter* adapter;
    std::uint32_t moduleId;
    int GetGlobalAdapterNumber() const { return GlobalAdapterNumber(*adapter); }
    std::string GetName() const { return adapter->name; }
    void SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) {
        record.globalAdapterNumber = GetGlobalAdapterNumber();
        record.internalId = static_cast<std::int64_t>(PI::MakeObjectID(moduleId, adapter->id));
        record.hostname = DBOperatorBase::LOCALHOST;
        record.hostId = -1;
        record.uniqueId = AdapterUniqueId(*adapter);
        record.name = adapter->name;
        record.product = adapter->product;
        record.serialNumber = adapter->serialNumber;
        record.status = ValueName(adapter->status);
        record.segment = adapter->segment;
        record.bus = adapter->bus;
        record.device = adapter->device;
        record.function = adapter->function;
        // The further properties that have a column go there too, as a controller's plugin
        // writes its settings: a change made through SET_PROPERTY is seen in the row at once.
        static const std::pair<std::int32_t, int RaidDataModels::Adapter::*> rates[] = {
            {PI::PROP_REBUILD_RATE, &RaidDataModels::Adapter::rebuildRate},
            {PI::PROP_MIGRATION_RATE, &RaidDataModels::Adapter::migrationRate},
            {PI::PROP_BGI_RATE, &RaidDataModels::Adapter::bgiRate},
            {PI::PROP_CHECK_RATE, &RaidDataModels::Adapter::consistencyCheckRate},
        };
        for (const PI::CProperty& property : adapter->properties) {
            int value = 0, minimum = 0, maximum = 0, step = 0;
            std::vector<int> choices;
            std::string text;
            for (const auto& [id, column] : rates) {
                if (property.GetID() == id &&
                    property.GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS) {
                    record.*column = value;
                }
            }
            if (property.GetID() == PI::PROP_ALARM_CONTROL &&
                property.GetValue(value, choices) == PI::ERR_SUCCESS) {
                record.alarmControl = ValueName(value);
            } else if (property.GetID() == PI::PROP_FIRMWARE_VERSION &&
                       property.GetValue(text) == PI::ERR_SUCCESS) {
                record.firmwareVersion = text;
            }
        }
    }
};

struct DbPD {
    const Adapter* adapter;
    const PhysicalDrive* drive;
    std::uint32_t moduleId;
    int GetGlobalAdapterNumber() const { return GlobalAdapterNumber(*adapter); }
    std::string GetName() const { return drive->name; }
    std::string GetSerialNumber() const { return drive->serialNumber; }
    std::string GetUniqueId() const { return DriveUniqueId(*adapter, *drive); }
    void SetDatabasePDProperties(RaidDataModels::PD& record) {
        record.hostname = DBOperatorBase::LOCALHOST;
        record.hostId = -1;
        record.uniqueId = GetUniqueId();
        record.internalId = static_cast<std::int64_t>(PI::MakeObjectID(moduleId, drive->id));
        record.name = drive->name;
        record.device = drive->device;
        record.slot = drive->slot;
        record.status = ValueName(drive->status);
        record.vendor = drive->vendor;
        record.product = drive->product;
        record.type = ValueName(drive->type);
        record.mediaType = ValueName(drive->mediaType);
        record.serialNumber = drive->serialNumber;
        record.physicalSize = static_cast<std::int64_t>(drive->sizeMB);
        // A disk the host does not see has no device name in its row (NULL, not an empty text).
        record.osDevice =
            drive->osDevice.empty() ? std::string(RaidDataModels::NULL_TEXT) : drive->osDevice;
    }
};

struct DbLD {
    const Adapter* adapter;
    const LogicalDrive* drive;
    std::uint32_t moduleId;
    int GetGlobalAdapterNumber() const { return GlobalAdapterNumber(*adapter); }
    int GetLogicalDriveNumber() const { return drive->number; }
    std::string GetName() const { return drive->name; }
    std::string GetUniqueId() const { return LogicalDriveUniqueId(*adapter, *drive); }
    void SetDatabaseLDProperties(RaidDataModels::LD& record) {
        record.globalAdapterNumber = GetGlobalAdapterNumber();
        record.hostname = DBOperatorBase::LOCALHOST;
        record.hostId = -1;
        record.uniqueId = GetUniqueId();
        record.internalId = static_cast<std::int64_t>(PI::MakeObjectID(moduleId, drive->id));
        record.logicalDriveNumber = drive->number;
        record.name = drive->name;
        record.raidLevel = ValueName(drive->level);
        record.stripeSize = ValueName(drive->stripeSize);
        record.status = ValueName(drive->status);
        record.logicalSize = static_cast<std::int64_t>(drive->sizeMB);
        record.numberOfPdsInLd = static_cast<int>(drive->drives.size());
    }
};

// Writes a row unless its columns are those it was last written with; they count as written
// once the write succeeded.
template <class Record, class Write>
void WriteChangedRow(std::map<std::uint64_t, Record>& written, std::uint64_t id, Record record,
                     Write write) {
    const auto last = written.find(id);
    if (last != written.end() && last->second == record) {
        return;
    }
    if (write() == PI::ERR_SUCCESS) {
        written.insert_or_assign(id, std::move(record));
    } else if (last != written.end()) {
        written.erase(last);
    }
}

class DbOperator : public PluginDBOperator<DbPlugin, TraceFlags>,
                   public AdapterDBOperator<DbAdapter, TraceFlags>,
                   public PDDBOperator<DbPD, TraceFlags>,
                   public LDDBOperator<DbLD, TraceFlags> {};

std::string CommandName(std::uint32_t command) {
    switch (command) {
    case PI::INITIALIZE:
        return "INITIALIZE";
    case PI::SET_ADAPTER_IDS:
        return "SET_ADAPTER_IDS";
    case PI::DEINITIALIZE:
        return "DEINITIALIZE";
    case PI::GET_TOPOLOGY:
        return "GET_TOPOLOGY";
    case PI::GET_PROPERTIES:
        return "GET_PROPERTIES";
    case PI::GET_PROPERTY:
        return "GET_PROPERTY";
    case PI::SET_PROPERTY:
        return "SET_PROPERTY";
    case PI::GET_OPERATIONS:
        return "GET_OPERATIONS";
    case PI::CHECK_OPERATION:
        return "CHECK_OPERATION";
    case PI::EXECUTE_OPERATION:
        return "EXECUTE_OPERATION";
    default:
        return std::to_string(command);
    }
}

// The file name of this library without its ending ("plgtest" for plgtest.so): a copy of the
// library under another name is a second plugin with files of its own.
std::string LibraryBaseName() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&LibraryBaseName), &info) == 0 ||
        info.dli_fname == nullptr) {
        return "plgtest";
    }
    return boost::filesystem::path(info.dli_fname).stem().string();
}

// A path from the settings: relative names are in bin/.
std::string InBin(const std::string& name) {
    boost::filesystem::path path(name);
    if (path.is_absolute()) {
        return path.string();
    }
    boost::filesystem::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    return (program.parent_path() / "bin" / path).string();
}

PI::CProperty Text(std::int32_t id, const std::string& value) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    return property;
}

PI::CProperty Number(std::int32_t id, std::uint64_t value, std::int32_t units = PI::NO_UNITS) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    property.SetUnits(units);
    return property;
}

PI::CProperty Choice(std::int32_t id, int value, const std::vector<int>& choices,
                     int iconNumber = 1) {
    PI::CProperty property(id, false);
    property.SetValue(value, choices);
    property.SetIconPathID(iconNumber);
    return property;
}

PI::CProperty Flag(std::int32_t id, bool value) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    return property;
}

// An operation as offered: write access for everything that changes the model.
PI::COperation Offered(std::int32_t id, bool changes) {
    return PI::COperation(id, 1, changes ? PI::ACCESS_WRITE : PI::ACCESS_READ, 1, 1, false,
                          PI::ALL_CLIENTS, PI::CONFIRMATION_NONE, 1);
}

// The further operations of drives that clients start by name and the model does not act on: each
// is offered with the parameters a client may set (a number, a text, a choice), accepted and
// journaled, and changes nothing.
constexpr std::int32_t kFurtherPhysicalDriveOperations[] = {
    PI::OP_MAKE_ONLINE,        PI::OP_MAKE_OFFLINE,         PI::OP_MAKE_READY,
    PI::OP_MARK_MISSING,       PI::OP_FORCE_OFFLINE,        PI::OP_CLEAR_METADATA,
    PI::OP_SEND_LOG_SENSE_CMD, PI::OP_CREATE_ARRAY_HOTSPARE};
// The drive operations that take the parameters a controller gives them, accepted and journaled
// like the further ones: the copy-back's target (its device number), the erase's kind and its
// flag, the foreign disk's key.
constexpr std::int32_t kParameterPhysicalDriveOperations[] = {
    PI::OP_START_COPY_BACK, PI::OP_START_ERASE, PI::OP_UNLOCK_FOREIGN_DISK};
constexpr std::int32_t kFurtherLogicalDriveOperations[] = {PI::OP_PAUSE_BGI,
                                                           PI::OP_CONTINUE_BGI,
                                                           PI::OP_CANCEL_BGI,
                                                           PI::OP_PAUSE_MDC,
                                                           PI::OP_CONTINUE_MDC,
                                                           PI::OP_CANCEL_MDC,
                                                           PI::OP_CANCEL_INITIALIZATION,
                                                           PI::OP_CANCEL_REBUILD,
                                                           PI::OP_CANCEL_ERASE,
                                                           PI::OP_DISABLE_SSD_CACHING,
                                                           PI::OP_CANCEL_CHECK,
                                                           PI::OP_CANCEL_VERIFY,
                                                           PI::OP_CANCEL_VERIFYFIX};

template <std::size_t N>
bool IsFurther(const std::int32_t (&further)[N], std::int32_t id) {
    return std::find(std::begin(further), std::end(further), id) != std::end(further);
}

// A settable parameter of an operation, typed by its first value as a real plugin's is: clients
// read the type to know which word it takes (and their help shows it).
template <class... Value>
PI::CProperty Parameter(std::int32_t id, const Value&... value) {
    PI::CProperty parameter(id, true);
    parameter.SetValue(value...);
    return parameter;
}

// An offered operation with the settable parameters a client may fill: a number, a text and a
// choice.
PI::COperation WithParameters(PI::COperation operation) {
    operation.SetProperties({Parameter(PI::PROP_LONG_PARAM, std::uint64_t{0}),
                             Parameter(PI::PROP_STRING_PARAM, std::string()),
                             Parameter(PI::PROP_CHOICE_PARAM, static_cast<int>(PI::VAL_DISABLED),
                                       std::vector<int>{PI::VAL_ENABLED, PI::VAL_DISABLED})});
    return operation;
}

// The parameters of a drive operation as a controller offers them.
PI::COperation ControllerParameters(PI::COperation operation) {
    switch (operation.GetID()) {
    case PI::OP_START_COPY_BACK:
        operation.SetProperties({Parameter(PI::PROP_LONG_PARAM, std::uint64_t{0})});
        break;
    case PI::OP_START_ERASE:
        operation.SetProperties(
            {Parameter(PI::PROP_CHOICE_PARAM, static_cast<int>(PI::VAL_1PASS),
                       std::vector<int>{PI::VAL_1PASS, PI::VAL_2PASS, PI::VAL_3PASS}),
             Parameter(PI::PROP_BOOLEAN_PARAM, false)});
        break;
    case PI::OP_UNLOCK_FOREIGN_DISK:
        operation.SetProperties({Parameter(PI::PROP_STRING_PARAM, std::string())});
        break;
    case PI::OP_REPLACE_MISSING:
        operation.SetProperties({Parameter(PI::PROP_ARRAY_NUMBER, std::uint64_t{0}),
                                 Parameter(PI::PROP_ROW_NUMBER, std::uint64_t{0})});
        break;
    default:
        break;
    }
    return operation;
}

// A dedicated hot spare's one parameter: the number of the logical drive it is to guard.
PI::COperation GuardingParameter(PI::COperation operation) {
    operation.SetProperties({Parameter(PI::PROP_LONG_PARAM, std::uint64_t{0})});
    return operation;
}

// The operations every physical drive offers, the same for each: built once for an adapter's
// drives rather than once for each of its thousands of drives.
std::vector<PI::COperation> PhysicalDriveOperations() {
    std::vector<PI::COperation> operations{
        Offered(PI::OP_CREATE_GLOBAL_HOTSPARE, true),
        Offered(PI::OP_DELETE_GLOBAL_HOTSPARE, true),
        GuardingParameter(Offered(PI::OP_CREATE_DEDICATED_HOTSPARE, true)),
        Offered(PI::OP_DELETE_DEDICATED_HOTSPARE, true),
        Offered(PI::OP_LOCATE_DEVICE, false),
        Offered(PI::OP_STOP_LOCATE_DEVICE, false),
        Offered(PI::OP_START_REBUILD, true)};
    for (std::int32_t further : kFurtherPhysicalDriveOperations) {
        operations.push_back(WithParameters(Offered(further, true)));
    }
    for (std::int32_t id : kParameterPhysicalDriveOperations) {
        operations.push_back(ControllerParameters(Offered(id, true)));
    }
    // The candidates of a copy-back and of a missing member's replacement, and the hot spares'
    // dialog with the collections a dedicated spare may guard.
    operations.push_back(Offered(PI::OP_GET_COLLECTION_FOR_COPY_BACK, false));
    operations.push_back(Offered(PI::OP_GET_COLLECTION_FOR_REPLACE_MISSING, false));
    operations.push_back(ControllerParameters(Offered(PI::OP_REPLACE_MISSING, true)));
    operations.push_back(Offered(PI::OP_HANDLE_HOTSPARE, true));
    operations.push_back(Offered(PI::OP_GET_COLLECTION_FOR_DEDICATED_HOTSPARE, false));
    return operations;
}

// The adapter's levels and migrations as its operations publish them. Every level allows whole
// drives only (equal minimum and maximum size), as the simulated adapter creates no partial ones.
// The longest logical-drive name the simulated controller keeps.
constexpr std::uint32_t kMaxLogicalDriveName = 15;

// The levels laid out over spans, and how many spans the simulated controller takes for them, as
// the controllers' plugins publish them: a client cannot work out the members per span of such a
// level without its span counts, and the core refuses the adapter's whole level information then.
constexpr int kSpannedLevels[] = {PI::VAL_RAID10, PI::VAL_RAID50, PI::VAL_RAID60, PI::VAL_RAID01,
                                  PI::VAL_RAID1E0};
constexpr int kMinSpans = 1;
constexpr int kMaxSpans = 8;

bool Spanned(int level) {
    return std::find(std::begin(kSpannedLevels), std::end(kSpannedLevels), level) !=
           std::end(kSpannedLevels);
}

std::vector<PI::CLevel> LevelsOf(const Adapter& adapter) {
    std::vector<PI::CLevel> levels;
    for (const Level& level : adapter.levels) {
        PI::CLevel info(level.level);
        info.SetMinMemberCount(level.minDrives);
        info.SetMaxMemberCount(level.maxDrives);
        info.SetStripeSizes(level.stripeSizes);
        info.SetDefaultStripeSize(level.defaultStripeSize);
        // Sizes of a create travel in 512-byte blocks, as with a real controller; the name is
        // the level's one property, which clients fill to name the new drive.
        info.SetUnits(PI::UNITS_BLOCK);
        PI::CProperty name(PI::PROP_NAME, true);
        name.SetValue(std::string());
        name.SetMinStringLength(0);
        name.SetMaxStringLength(kMaxLogicalDriveName);
        info.SetProperties({name});
        if (Spanned(level.level)) {
            info.SetMinSecondary(kMinSpans);
            info.SetMaxSecondary(kMaxSpans);
        }
        levels.push_back(info);
    }
    return levels;
}

std::vector<PI::CMigration> MigrationsOf(const Adapter& adapter) {
    std::vector<PI::CMigration> migrations;
    for (const Migration& migration : adapter.migrations) {
        migrations.emplace_back(migration.from, migration.to, migration.minFreeDrives);
    }
    return migrations;
}

// The foreign-configuration index that stands for all of them merged.
constexpr std::uint64_t kAllForeignConfigurations = 255;

const std::vector<int> kStatusChoices = {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_FAILED};
const std::vector<int> kDriveStatusChoices = {PI::VAL_AVAILABLE,       PI::VAL_OPERATIONAL,
                                              PI::VAL_FAILED,          PI::VAL_REBUILDING,
                                              PI::VAL_GLOBAL_HOTSPARE, PI::VAL_DEDICATED_HOTSPARE};
const std::vector<int> kLogicalDriveStatusChoices = {PI::VAL_OPERATIONAL, PI::VAL_DEGRADED,
                                                     PI::VAL_FAILED};

} // namespace

// Where a local number lives: at most one of the pointers is set.
struct IPLUGINAPI_IMPL::Found {
    Adapter* adapter = nullptr;
    bool isAdapter = false;
    PhysicalDrive* physicalDrive = nullptr;
    Array* array = nullptr;
    LogicalDrive* logicalDrive = nullptr;
    Battery* battery = nullptr;
    Enclosure* enclosure = nullptr;
    bool pluginObject = false;
    bool host = false;

    bool Any() const { return pluginObject || host || adapter != nullptr; }
};

IPLUGINAPI_IMPL::IPLUGINAPI_IMPL() {
    PI::CConfigFile settings;
    const std::string base = LibraryBaseName();
    settings.SetFileName(base + ".ini");
    std::string name = base + ".json";
    settings.ReadKeyValue("StateFile", name, -1, -1);
    m_StatePath = InBin(name);
    name = base + ".journal";
    settings.ReadKeyValue("JournalFile", name, -1, -1);
    m_JournalPath = InBin(name);
    std::string error;
    LoadStateFile(m_StatePath, m_State, error);
}

IPLUGINAPI_IMPL::~IPLUGINAPI_IMPL() {
    StopMonitor();
}

bool IPLUGINAPI_IMPL::AnyActivity() const {
    for (const Adapter& adapter : m_State.adapters) {
        if (adapter.patrolReadActive) {
            return true;
        }
        for (const PhysicalDrive& drive : adapter.physicalDrives) {
            if (drive.rebuildProgress >= 0) {
                return true;
            }
        }
    }
    return false;
}

void IPLUGINAPI_IMPL::StartMonitor() {
    {
        std::lock_guard<std::mutex> lock(m_MonitorLock);
        // Without a progress interval every wake moves an activity one step on; a real
        // controller's rebuild reports about once a second.
        m_WakePeriod = std::chrono::milliseconds(
            m_State.progressIntervalMs != 0 ? m_State.progressIntervalMs : 1000);
        if (m_Monitor.joinable()) {
            return;
        }
        m_MonitorStop = false;
    }
    m_Monitor = std::thread([this] { Monitor(); });
}

void IPLUGINAPI_IMPL::StopMonitor() {
    {
        std::lock_guard<std::mutex> lock(m_MonitorLock);
        m_MonitorStop = true;
    }
    m_MonitorWake.notify_all();
    if (m_Monitor.joinable()) {
        m_Monitor.join();
    }
}

void IPLUGINAPI_IMPL::Monitor() {
    std::unique_lock<std::mutex> lock(m_MonitorLock);
    while (!m_MonitorStop) {
        m_MonitorWake.wait_for(lock, m_WakePeriod);
        if (m_MonitorStop || !m_ActivityRunning) {
            continue;
        }
        // The core is woken with no lock of the plugin held.
        lock.unlock();
        Notify();
        lock.lock();
    }
}

std::uint64_t IPLUGINAPI_IMPL::ObjectID(std::uint64_t local) const {
    return PI::MakeObjectID(m_ModuleID, local);
}

IPLUGINAPI_IMPL::Found IPLUGINAPI_IMPL::Locate(std::uint64_t objectId) {
    Found found;
    if (m_HostContainer != 0 && objectId == m_HostContainer) {
        found.host = true;
        return found;
    }
    for (const PI::CObject& host : m_Hosts) {
        if (host.GetID() == objectId) {
            found.host = true;
            return found;
        }
    }
    if (PI::ModuleOfObject(objectId) != m_ModuleID) {
        return found;
    }
    const std::uint64_t local = objectId & 0xFFFFFFFFFFFFULL;
    if (local == PLUGIN_OBJECT) {
        found.pluginObject = true;
        return found;
    }
    for (Adapter& adapter : m_State.adapters) {
        found.adapter = &adapter;
        if (adapter.id == local) {
            found.isAdapter = true;
            return found;
        }
        for (auto& item : adapter.physicalDrives) {
            if (item.id == local) {
                found.physicalDrive = &item;
                return found;
            }
        }
        for (auto& item : adapter.arrays) {
            if (item.id == local) {
                found.array = &item;
                return found;
            }
        }
        for (auto& item : adapter.logicalDrives) {
            if (item.id == local) {
                found.logicalDrive = &item;
                return found;
            }
        }
        for (auto& item : adapter.batteries) {
            if (item.id == local) {
                found.battery = &item;
                return found;
            }
        }
        for (auto& item : adapter.enclosures) {
            if (item.id == local) {
                found.enclosure = &item;
                return found;
            }
        }
    }
    return Found();
}

bool IPLUGINAPI_IMPL::OwnsObject(std::uint64_t objectId) const {
    return const_cast<IPLUGINAPI_IMPL*>(this)->Locate(objectId).Any();
}

// ---- the dispatch around the shared one: delays, injected failures, the journal -----------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::Execute(std::uint32_t command, std::uint64_t objectId,
                                         void* argument) {
    PI::_ERROR_CODE result;
    bool notify = false;
    const int operation =
        (command == PI::CHECK_OPERATION || command == PI::EXECUTE_OPERATION) && argument != nullptr
            ? static_cast<PI::COperation*>(argument)->GetID()
            : 0;
    std::vector<Delay> delays;
    {
        std::lock_guard<std::recursive_mutex> data(m_DataLock);
        if (command != PI::INITIALIZE) {
            AdvanceWithTime();
        }
        for (const Delay& delay : m_State.delays) {
            if (delay.command == command &&
                (delay.operation == 0 || delay.operation == operation)) {
                delays.push_back(delay);
            }
        }
    }
    // The wait of the hardware: the plugin's data is free meanwhile, as a real plugin's is while
    // its controller works.
    for (const Delay& delay : delays) {
        Wait(delay);
    }
    {
        std::lock_guard<std::recursive_mutex> data(m_DataLock);
        const bool hostRead = command == HOST_READ && m_ModuleID == PI::REMOTE_HOST_MODULE_ID;
        // A controller that cannot store a change in its configuration refuses the change and
        // keeps the one it has: what an operation or a property change did is undone when the
        // state file cannot keep it, and the caller hears of it.
        const bool changes = command == PI::EXECUTE_OPERATION || command == PI::SET_PROPERTY;
        std::optional<PLGTEST::State> before;
        std::vector<std::pair<int, PLGTEST::LogicalDrive>> deletedBefore;
        std::size_t eventsBefore = 0;
        if (changes) {
            before = m_State;
            deletedBefore = m_DeletedLogicalDrives;
            std::lock_guard<std::mutex> events(m_EventsLock);
            eventsBefore = m_Events.size();
        }
        m_Unsaved = false;
        if (!Injected(command, argument, result)) {
            result = hostRead ? ReadHosts(objectId, argument)
                              : CPluginInterface::Execute(command, objectId, argument);
        }
        if (changes && m_Unsaved) {
            m_State = std::move(*before);
            m_DeletedLogicalDrives = std::move(deletedBefore);
            m_ReportedCurrent = false;
            std::lock_guard<std::mutex> events(m_EventsLock);
            if (m_Events.size() > eventsBefore) {
                m_Events.erase(m_Events.begin() + static_cast<std::ptrdiff_t>(eventsBefore),
                               m_Events.end());
            }
            if (argument != nullptr && command == PI::EXECUTE_OPERATION) {
                static_cast<PI::COperation*>(argument)->GetObjects().clear();
            }
            result = PI::ERR_COMMAND_ERROR;
        }
        if (hostRead) {
            std::ofstream(m_JournalPath, std::ios::app)
                << "{\"command\":\"" << HOST_READ << "\",\"object\":" << objectId
                << ",\"result\":" << result << "}\n";
        }
        if ((command == PI::CHECK_OPERATION || command == PI::EXECUTE_OPERATION) &&
            argument != nullptr) {
            Journal(command, objectId, *static_cast<PI::COperation*>(argument), result);
        }
        m_ActivityRunning = AnyActivity();
        std::lock_guard<std::mutex> events(m_EventsLock);
        notify = !m_Events.empty() || std::exchange(m_HostsChanged, false);
    }
    // The core is woken, with neither lock held, while events wait for it.
    if (notify && command != PI::DEINITIALIZE) {
        Notify();
    }
    return result;
}

bool IPLUGINAPI_IMPL::Injected(std::uint32_t command, void* argument, PI::_ERROR_CODE& result) {
    const int operation =
        (command == PI::CHECK_OPERATION || command == PI::EXECUTE_OPERATION) && argument != nullptr
            ? static_cast<PI::COperation*>(argument)->GetID()
            : 0;
    for (Failure& failure : m_State.failures) {
        if (failure.command != command || failure.count == 0 ||
            (failure.operation != 0 && failure.operation != operation)) {
            continue;
        }
        if (failure.after > 0) {
            --failure.after;
            continue;
        }
        if (failure.count > 0) {
            --failure.count;
        }
        if (argument != nullptr) {
            switch (command) {
            case PI::INITIALIZE:
                if (m_ModuleID != PI::REMOTE_HOST_MODULE_ID) {
                    static_cast<std::vector<PI::CAdapterID>*>(argument)->clear();
                }
                break;
            case PI::GET_TOPOLOGY:
            case HOST_READ:
                static_cast<std::vector<PI::CObject>*>(argument)->clear();
                break;
            case PI::GET_PROPERTIES:
                static_cast<std::vector<PI::CProperty>*>(argument)->clear();
                break;
            case PI::GET_OPERATIONS:
                static_cast<std::vector<PI::COperation>*>(argument)->clear();
                break;
            default:
                break;
            }
        }
        result = static_cast<PI::_ERROR_CODE>(failure.result);
        return true;
    }
    return false;
}

void IPLUGINAPI_IMPL::Journal(std::uint32_t command, std::uint64_t objectId,
                              const PI::COperation& operation, PI::_ERROR_CODE result) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> json(buffer);
    json.StartObject();
    json.Key("command");
    json.String(CommandName(command).c_str());
    json.Key("object");
    json.Uint64(objectId);
    json.Key("operation");
    json.Int(operation.GetID());
    json.Key("result");
    json.Int(result);
    json.Key("parameters");
    const std::string parameters = PI::CPluginHelper::GetPropertiesJSON(operation.GetProperties());
    json.RawValue(parameters.c_str(), parameters.size(), rapidjson::kArrayType);
    json.Key("logicalDrives");
    json.StartArray();
    for (const PI::CLogicalDrive& drive : operation.GetLogicalDrives()) {
        TLX::XML::xml_document document;
        drive.WriteXML(document);
        // The layout document leaves the level and stripe size to the drive's properties; the
        // journal keeps what the request asked for beside it.
        document.first_child().append_attribute("RAIDLevel") = drive.GetRAIDLevel();
        document.first_child().append_attribute("StripeSize") = drive.GetStripeSize();
        std::string text;
        TLX::XML::xml_writer_string writer(text);
        document.save(writer, "", TLX::XML::format_raw | TLX::XML::format_no_declaration);
        json.String(text.c_str());
    }
    json.EndArray();
    json.Key("objects");
    json.StartArray();
    for (const PI::CObject& object : operation.GetObjects()) {
        json.Uint64(object.GetID());
    }
    json.EndArray();
    json.EndObject();
    std::ofstream(m_JournalPath, std::ios::app) << buffer.GetString() << '\n';
}

// ---- the commands -------------------------------------------------------------------------------

PI::_ERROR_CODE IPLUGINAPI_IMPL::Initialize(std::vector<PI::CAdapterID>& adapters) {
    std::string error;
    State state;
    if (!LoadStateFile(m_StatePath, state, error)) {
        return PI::ERR_API_INITIALIZATION_FAILED;
    }
    m_State = std::move(state);
    m_ReportedCurrent = false;
    if (m_State.adapters.empty()) {
        return PI::ERR_NO_SUPPORTED_HARDWARE;
    }
    for (std::size_t i = 0; i < m_State.adapters.size(); ++i) {
        const Adapter& adapter = m_State.adapters[i];
        PI::CAdapterID id(adapter.segment, adapter.bus, adapter.device, adapter.function);
        id.SetAdapterIndex(static_cast<std::int32_t>(i));
        adapters.push_back(id);
    }
    for (const InjectedEvent& event : m_State.events) {
        QueueEvent(event.event, event.severity, event.object, event.placeholders);
    }
    m_State.events.clear();
    m_Reported.clear();
    m_Built.clear();
    m_LastAdvance = std::chrono::steady_clock::now();

    m_WrittenAdapters.clear();
    m_WrittenAdapterRows.clear();
    m_WrittenPDRows.clear();
    m_WrittenLDRows.clear();
    StartMonitor();
    // The objects are built while the state file and the database take the model in: with
    // thousands of drives either takes a while, and the first GET_TOPOLOGY then finds every object
    // built but the adapters', which show the numbers the core gives them after INITIALIZE. Both
    // only read the model, and nothing else runs until INITIALIZE ends.
    std::future<void> building;
    try {
        building = std::async(std::launch::async, [this] { RefreshBuilt(); });
    } catch (const std::system_error&) {
        RefreshBuilt();
    }
    Changed();
    if (building.valid()) {
        building.get();
    }
    m_ReportedCurrent = true;
    m_BuiltAhead = true;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::InitializeRemote(std::uint64_t containerId,
                                                  PI::COperation& operation) {
    m_HostContainer = containerId;
    m_Hosts = operation.GetObjects();
    for (PI::CObject& host : m_Hosts) {
        Connect(host);
    }
    return PI::ERR_SUCCESS;
}

void IPLUGINAPI_IMPL::Connect(PI::CObject& host) const {
    std::string name, password;
    if (const PI::CProperty* held = host.FindProperty(PI::PROP_NAME)) {
        held->GetValue(name);
    }
    const auto taken = m_State.hostPasswords.find(name);
    if (taken == m_State.hostPasswords.end()) {
        return;
    }
    if (const PI::CProperty* held = host.FindProperty(PI::PROP_PASSWORD)) {
        held->GetValue(password);
    }
    // The core hands the password in its stored form, which the plugin reads to log in; any other
    // text reads as no password the host takes.
    std::string clear;
    TLX::Crypt::CWipeOnExit wipe(clear);
    if (password.rfind("ENC1(", 0) == 0) {
        TLX::Threading::CThrowState ts;
        try {
            TLX::Crypt::CAES().Decrypt(password, clear);
        } catch (unsigned) {
            TLX_END_EXCEPTION(ts);
            clear.clear();
        }
    }
    const bool connected = !clear.empty() && clear == taken->second;
    PI::CProperty status(PI::PROP_STATUS, false);
    status.SetValue(
        connected ? PI::VAL_OK : PI::VAL_ERROR,
        {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_ERROR, PI::VAL_INITIALIZING, PI::VAL_UNINITIALIZED});
    PI::CProperty additional(PI::PROP_ADDITIONAL_STATUS, false);
    additional.SetValue(std::vector<int>{connected ? PI::VAL_NORMAL : PI::VAL_NOT_CONNECT},
                        std::vector<int>{PI::VAL_ADAPTER_DEFECT, PI::VAL_NO_ADAPTER_EQUIPPED,
                                         PI::VAL_NOT_CONNECT, PI::VAL_LSI_NO_PROVIDER,
                                         PI::VAL_NORMAL, PI::VAL_NO_INIT, PI::VAL_NORMAL_INIT});
    const auto put = [&host](PI::CProperty property) {
        if (PI::CProperty* held = host.FindProperty(property.GetID())) {
            property.SetHelpPathID(held->GetHelpPathID());
            property.SetSupportedClients(held->GetSupportedClients());
            *held = property;
        } else {
            host.GetProperties().push_back(property);
        }
    };
    put(status);
    put(additional);
    host.IncrementChangeCount();
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ReadHosts(std::uint64_t containerId, void* argument) {
    if (argument == nullptr) {
        return PI::ERR_INVALID_PARAMETER;
    }
    auto& objects = *static_cast<std::vector<PI::CObject>*>(argument);
    objects.clear();
    if (m_HostContainer == 0 || containerId != m_HostContainer) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    objects = m_Hosts;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetAdapterIDs(const std::vector<PI::CAdapterID>& adapters) {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> json(buffer);
    json.StartObject();
    json.Key("command");
    json.String(CommandName(PI::SET_ADAPTER_IDS).c_str());
    json.Key("adapters");
    json.StartArray();
    for (const PI::CAdapterID& adapter : adapters) {
        m_AdapterNumbers[{adapter.GetSegment(), adapter.GetBus(), adapter.GetDevice(),
                          adapter.GetFunction()}] = adapter.GetAdapterNumber();
        json.StartObject();
        json.Key("host");
        json.String(adapter.GetHostName().c_str());
        json.Key("pci");
        json.StartArray();
        for (std::int32_t n :
             {adapter.GetSegment(), adapter.GetBus(), adapter.GetDevice(), adapter.GetFunction()}) {
            json.Int(n);
        }
        json.EndArray();
        json.Key("number");
        json.Int(adapter.GetAdapterNumber());
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    std::ofstream(m_JournalPath, std::ios::app) << buffer.GetString() << '\n';
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::DeInitialize() {
    StopMonitor();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetTopology(std::vector<PI::CObject>& objects) {
    if (m_State.progressIntervalMs == 0) {
        AdvanceActivities();
    }
    objects = BuildObjects();
    if (m_ModuleID == PI::REMOTE_HOST_MODULE_ID) {
        objects.insert(objects.end(), m_Hosts.begin(), m_Hosts.end());
    }
    return PI::ERR_SUCCESS;
}

const PI::CObject* IPLUGINAPI_IMPL::FindBuilt(std::uint64_t objectId) {
    if (!m_ReportedCurrent) {
        RefreshBuilt();
        m_ReportedCurrent = true;
    }
    m_BuiltAhead = false;
    for (const PI::CObject& host : m_Hosts) {
        if (host.GetID() == objectId) {
            return &host;
        }
    }
    auto found = m_Reported.find(objectId);
    return found != m_Reported.end() ? found->second : nullptr;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetProperties(std::uint64_t objectId,
                                               std::vector<PI::CProperty>& properties) {
    const PI::CObject* object = FindBuilt(objectId);
    if (object == nullptr) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    properties = object->GetProperties();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetProperty(std::uint64_t objectId, PI::CProperty& property) {
    const PI::CObject* object = FindBuilt(objectId);
    if (object == nullptr) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    const PI::CProperty* held = object->FindProperty(property.GetID());
    if (held == nullptr) {
        return PI::ERR_GENERAL;
    }
    property = *held;
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::SetProperty(std::uint64_t objectId,
                                             const PI::CProperty& property) {
    Found found = Locate(objectId);
    if (found.host) {
        for (PI::CObject& host : m_Hosts) {
            if (host.GetID() == objectId) {
                if (PI::CProperty* held = host.FindProperty(property.GetID())) {
                    *held = property;
                    host.IncrementChangeCount();
                    if (property.GetID() == PI::PROP_PASSWORD) {
                        Connect(host);
                    }
                    return PI::ERR_SUCCESS;
                }
            }
        }
        return PI::ERR_INVALID_PROPERTY;
    }
    if (!found.isAdapter) {
        return PI::ERR_INVALID_PROPERTY;
    }
    auto held = std::find_if(found.adapter->properties.begin(), found.adapter->properties.end(),
                             [&](const PI::CProperty& p) { return p.GetID() == property.GetID(); });
    if (held == found.adapter->properties.end() || !held->GetIsSettable()) {
        return PI::ERR_INVALID_PROPERTY;
    }
    if (held->GetType() != property.GetType()) {
        return PI::ERR_INVALID_PROPERTY_TYPE;
    }
    int value = 0, minimum = 0, maximum = 0, step = 0, newValue = 0, unused = 0;
    std::vector<int> choices, newChoices;
    if (held->GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS) {
        property.GetValue(newValue, unused, unused, unused);
        if (newValue < minimum || newValue > maximum) {
            return PI::ERR_INVALID_PARAMETER;
        }
        held->SetValue(newValue, minimum, maximum, step);
    } else if (held->GetValue(value, choices) == PI::ERR_SUCCESS) {
        property.GetValue(newValue, newChoices);
        if (std::find(choices.begin(), choices.end(), newValue) == choices.end()) {
            return PI::ERR_INVALID_PARAMETER;
        }
        held->SetValue(newValue, choices);
    } else {
        const bool settable = held->GetIsSettable();
        const std::int32_t units = held->GetUnits();
        *held = property;
        held->SetIsSettable(settable);
        held->SetUnits(units);
    }
    Changed();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetOperations(std::uint64_t objectId,
                                               std::vector<PI::COperation>& operations) {
    const PI::CObject* object = FindBuilt(objectId);
    if (object == nullptr) {
        return PI::ERR_INVALID_OBJECT_ID;
    }
    operations = object->GetOperations();
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::CheckOperation(std::uint64_t objectId, PI::COperation& operation) {
    return Run(objectId, operation, false);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::ExecuteOperation(std::uint64_t objectId,
                                                  PI::COperation& operation) {
    return Run(objectId, operation, true);
}

// ---- the model as objects -----------------------------------------------------------------------

namespace {

// The layout of an array or a logical drive as its PROP_CONFIGURATION (the layout's XML form).
template <typename Layout>
PI::CProperty Configuration(const Layout& layout) {
    TLX::XML::xml_document document;
    layout.WriteXML(document);
    PI::CProperty configuration(PI::PROP_CONFIGURATION, false);
    configuration.SetValue(document);
    return configuration;
}

} // namespace

PI::CObject IPLUGINAPI_IMPL::BuildAdapterObject(const Adapter& adapter) const {
    const std::uint64_t adapterId = ObjectID(adapter.id);
    PI::CObject object(adapterId, adapter.type);
    object.SetParents({ObjectID(PLUGIN_OBJECT)});
    std::vector<PI::CProperty> properties = {
        Text(PI::PROP_NAME, adapter.name),
        Text(PI::PROP_PRODUCT, adapter.product),
        Text(PI::PROP_SERIAL_NUMBER, adapter.serialNumber),
        Choice(PI::PROP_STATUS, adapter.status, kStatusChoices),
        Number(PI::PROP_PCI_SEGMENT, static_cast<std::uint64_t>(adapter.segment)),
        Number(PI::PROP_PCI_BUS, static_cast<std::uint64_t>(adapter.bus)),
        Number(PI::PROP_PCI_DEVICE, static_cast<std::uint64_t>(adapter.device)),
        Number(PI::PROP_PCI_FUNCTION, static_cast<std::uint64_t>(adapter.function)),
        Text(PI::PROP_UNIQUE_ID, AdapterUniqueId(adapter)),
        Choice(PI::PROP_ACTIVITY, adapter.patrolReadActive ? PI::VAL_PATROLREADING : PI::VAL_IDLE,
               {PI::VAL_IDLE, PI::VAL_PATROLREADING}),
    };
    const auto numbered =
        m_AdapterNumbers.find({adapter.segment, adapter.bus, adapter.device, adapter.function});
    if (numbered != m_AdapterNumbers.end()) {
        properties.push_back(
            Number(PI::PROP_ADAPTER_NUMBER,
                   static_cast<std::uint64_t>(static_cast<std::int64_t>(numbered->second))));
    }
    if (adapter.patrolReadActive) {
        properties.push_back(Number(PI::PROP_PATROLREAD_PROGRESS,
                                    static_cast<std::uint64_t>(adapter.patrolReadProgress),
                                    PI::UNITS_PERCENT));
    }
    properties.insert(properties.end(), adapter.properties.begin(), adapter.properties.end());
    object.GetProperties() = std::move(properties);
    PI::COperation levelInformation = Offered(PI::OP_GET_RAID_LEVEL_INFORMATION, false);
    levelInformation.SetLevels(LevelsOf(adapter));
    PI::COperation migrationInformation = Offered(PI::OP_GET_RAID_MIGRATION_INFORMATION, false);
    migrationInformation.SetMigrations(MigrationsOf(adapter));
    // A controller's patrol read also runs on a schedule: the core offers tasks for it.
    PI::COperation patrolRead = Offered(PI::OP_START_PATROLREAD, true);
    patrolRead.SetIntervalStartable(true);
    object.SetOperations({Offered(PI::OP_CREATE_LOGICAL_DRIVE, true), levelInformation,
                          migrationInformation, patrolRead, Offered(PI::OP_CANCEL_PATROLREAD, true),
                          Offered(PI::OP_DELETE_LAST_LOGICAL_DRIVE, true),
                          Offered(PI::OP_CLEAR_CONFIGURATION, true)});
    // Disk security: enabled with a key identifier, a key and a boot password, then managed
    // (a new key or password, or a new identifier, each against the current key) or
    // disabled. The parameters are texts by position.
    auto texts = [](PI::COperation operation, std::size_t count, const std::string& first) {
        std::vector<PI::CProperty> parameters;
        for (std::size_t i = 0; i < count; ++i) {
            parameters.push_back(Parameter(PI::PROP_STRING_PARAM, i == 0 ? first : std::string()));
        }
        operation.SetProperties(parameters);
        return operation;
    };
    if (adapter.securityKey.empty()) {
        object.GetOperations().push_back(texts(Offered(PI::OP_SET_DISK_SECURITY, true), 3, ""));
    } else {
        object.GetOperations().push_back(
            texts(Offered(PI::OP_HANDLE_DISK_SECURITY, true), 4, adapter.securityKeyId));
        object.GetOperations().push_back(
            texts(Offered(PI::OP_MODIFY_DISK_SECURITY, true), 4, adapter.securityKeyId));
        object.GetOperations().push_back(Offered(PI::OP_DELETE_DISK_SECURITY, true));
    }
    if (!adapter.foreignConfigurations.empty()) {
        // Foreign configurations: their indexes (with 255 for all of them merged, when there
        // are several), the window's entry for the graphical client, and the four steps it
        // and the other clients run, each taking the index as its first parameter; a read
        // tells in its two flags whether the configuration can be imported and cleared.
        std::vector<std::uint64_t> indexes;
        for (const ForeignConfiguration& foreign : adapter.foreignConfigurations) {
            indexes.push_back(foreign.index);
        }
        if (indexes.size() > 1) {
            indexes.push_back(kAllForeignConfigurations);
        }
        PI::CProperty guids(PI::PROP_FOREIGN_GUID, false);
        guids.SetValue(indexes);
        object.GetProperties().push_back(guids);
        PI::COperation handle = Offered(PI::OP_HANDLE_FOREIGN_CONFIGURATION, false);
        handle.SetSupportedClients(PI::CLIENT_GUI);
        object.GetOperations().push_back(handle);
        auto step = [](std::int32_t id, bool changes, bool flags) {
            PI::COperation operation = Offered(id, changes);
            // The graphical client's window runs them too, without menu entries of theirs.
            operation.SetSupportedClients(PI::CLIENT_COMMAND_LINE | PI::CLIENT_GUI_TOO);
            std::vector<PI::CProperty> parameters = {
                Parameter(PI::PROP_LONG_PARAM, std::uint64_t{0})};
            if (flags) {
                parameters.push_back(Parameter(PI::PROP_BOOLEAN_PARAM, false));
                parameters.push_back(Parameter(PI::PROP_BOOLEAN_PARAM, false));
            }
            operation.SetProperties(parameters);
            return operation;
        };
        object.GetOperations().push_back(step(PI::OP_READ_FOREIGN_CONFIGURATION, false, true));
        object.GetOperations().push_back(
            step(PI::OP_READ_FOREIGN_CONFIGURATION_AFTER_IMPORT, false, false));
        object.GetOperations().push_back(step(PI::OP_IMPORT_FOREIGN_CONFIGURATION, true, false));
        object.GetOperations().push_back(step(PI::OP_CLEAR_FOREIGN_CONFIGURATION, true, false));
    }
    if (!adapter.nvramLog.empty()) {
        // The log comes back in the operation's one text parameter.
        PI::COperation log = Offered(PI::OP_NVRAM_LOG, false);
        log.SetProperties({Text(PI::PROP_STRING_PARAM, std::string())});
        object.GetOperations().push_back(log);
    }
    for (const auto& item : adapter.enclosures) {
        object.GetChildren().push_back(ObjectID(item.id));
    }
    for (const auto& item : adapter.physicalDrives) {
        object.GetChildren().push_back(ObjectID(item.id));
    }
    for (const auto& item : adapter.arrays) {
        object.GetChildren().push_back(ObjectID(item.id));
    }
    if (m_State.logicalDrivesBelowAdapter) {
        for (const auto& item : adapter.logicalDrives) {
            object.GetChildren().push_back(ObjectID(item.id));
        }
    }
    for (const auto& item : adapter.batteries) {
        object.GetChildren().push_back(ObjectID(item.id));
    }
    return object;
}

std::vector<PI::CObject> IPLUGINAPI_IMPL::BuildAdapterObjects(const Adapter& adapter) const {
    std::vector<PI::CObject> objects;
    const std::uint64_t adapterId = ObjectID(adapter.id);
    objects.push_back(BuildAdapterObject(adapter));

    for (const Enclosure& enclosure : adapter.enclosures) {
        PI::CObject item(ObjectID(enclosure.id), PI::OBJ_ENCLOSURE);
        item.SetParents({adapterId});
        item.SetProperties({Text(PI::PROP_NAME, enclosure.name),
                            Number(PI::PROP_SLOT, static_cast<std::uint64_t>(enclosure.slots)),
                            Choice(PI::PROP_STATUS, enclosure.status, kStatusChoices),
                            Flag(PI::PROP_LOCATE_ACTIVE, enclosure.locate)});
        item.SetOperations({Offered(PI::OP_LOCATE_ENCLOSURE, false),
                            Offered(PI::OP_STOP_LOCATE_ENCLOSURE, false)});
        objects.push_back(std::move(item));
    }
    const auto driveOperations = PI::CObject::MakeSharedOperations(PhysicalDriveOperations());
    for (const PhysicalDrive& drive : adapter.physicalDrives) {
        PI::CObject item(ObjectID(drive.id), PI::OBJ_PHYSICAL_DRIVE);
        item.SetParents({adapterId});
        if (drive.enclosure != 0) {
            item.GetParents().push_back(ObjectID(drive.enclosure));
        }
        std::vector<PI::CProperty> driveProperties = {
            Text(PI::PROP_NAME, drive.name),
            Text(PI::PROP_VENDOR, drive.vendor),
            Text(PI::PROP_PRODUCT, drive.product),
            Text(PI::PROP_SERIAL_NUMBER, drive.serialNumber),
            Text(PI::PROP_UNIQUE_ID, DriveUniqueId(adapter, drive)),
            Number(PI::PROP_DEVICE_NUMBER, static_cast<std::uint64_t>(drive.device)),
            Number(PI::PROP_PHYSICAL_SIZE, drive.sizeMB, PI::UNITS_MEGABYTE),
            Number(PI::PROP_CONFIGURABLE_SIZE, drive.sizeMB, PI::UNITS_MEGABYTE),
            Choice(PI::PROP_STATUS, drive.status, kDriveStatusChoices, drive.statusIcon),
            Choice(PI::PROP_TYPE, drive.type, {drive.type}),
            Choice(PI::PROP_MEDIA_TYPE, drive.mediaType, {PI::VAL_HDD, PI::VAL_SSD}),
            Flag(PI::PROP_LOCATE_ACTIVE, drive.locate),
        };
        if (drive.slot >= 0) {
            driveProperties.push_back(
                Number(PI::PROP_SLOT, static_cast<std::uint64_t>(drive.slot)));
        }
        if (drive.hotSpare == "dedicated") {
            // The numbers of the logical drives a dedicated spare guards.
            PI::CProperty guarded(PI::PROP_GUARDED_LOGICAL_DRIVES, false);
            std::vector<std::uint64_t> numbers;
            for (const LogicalDrive& guardedDrive : adapter.logicalDrives) {
                if (guardedDrive.id == drive.dedicatedTo) {
                    numbers.push_back(static_cast<std::uint64_t>(guardedDrive.number));
                }
            }
            guarded.SetValue(numbers);
            driveProperties.push_back(guarded);
        }
        if (!drive.osDevice.empty()) {
            driveProperties.push_back(Text(PI::PROP_OS_DEVICE, drive.osDevice));
        }
        if (drive.rebuildProgress >= 0) {
            driveProperties.push_back(Number(PI::PROP_REBUILD_PROGRESS,
                                             static_cast<std::uint64_t>(drive.rebuildProgress),
                                             PI::UNITS_PERCENT));
        }
        driveProperties.insert(driveProperties.end(), drive.properties.begin(),
                               drive.properties.end());
        item.GetProperties() = std::move(driveProperties);
        item.ShareOperations(driveOperations);
        objects.push_back(std::move(item));
    }
    for (const Array& array : adapter.arrays) {
        PI::CObject item(ObjectID(array.id), PI::OBJ_ARRAY);
        item.SetParents({adapterId});
        PI::CArray layout;
        layout.SetID(ObjectID(array.id));
        PI::CContainer container;
        for (std::uint64_t drive : array.drives) {
            container.AddDrive(PI::CDrive(ObjectID(drive)));
        }
        layout.SetContainers({container});
        std::vector<std::uint64_t> logicalDrives;
        for (const LogicalDrive& drive : adapter.logicalDrives) {
            if (drive.array == array.id) {
                if (!m_State.logicalDrivesBelowAdapter) {
                    item.GetChildren().push_back(ObjectID(drive.id));
                }
                logicalDrives.push_back(ObjectID(drive.id));
            }
        }
        layout.SetLogicalDrives(logicalDrives);
        const PI::CProperty configuration = Configuration(layout);
        item.SetProperties(
            {Text(PI::PROP_NAME, "Array " + std::to_string(array.id)), configuration});
        item.SetOperations({Offered(PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY, false)});
        objects.push_back(std::move(item));
    }
    for (const LogicalDrive& drive : adapter.logicalDrives) {
        PI::CObject item(ObjectID(drive.id), PI::OBJ_LOGICAL_DRIVE);
        item.SetParents({drive.array != 0 && !m_State.logicalDrivesBelowAdapter
                             ? ObjectID(drive.array)
                             : adapterId});
        std::vector<int> levels;
        for (const Level& level : adapter.levels) {
            levels.push_back(level.level);
        }
        PI::CLogicalDrive layout;
        layout.SetID(ObjectID(drive.id));
        layout.SetRAIDLevel(drive.level);
        layout.SetStripeSize(drive.stripeSize);
        layout.SetSize(drive.sizeMB);
        layout.SetUnits(PI::UNITS_MEGABYTE);
        PI::CContainer container;
        for (std::uint64_t member : drive.drives) {
            PI::CDrive segment(ObjectID(member));
            segment.SetLogicalDrive(ObjectID(drive.id));
            container.AddDrive(segment);
        }
        layout.SetContainers({container});
        std::vector<std::uint64_t> dedicated;
        for (const PhysicalDrive& spare : adapter.physicalDrives) {
            if (spare.hotSpare == "dedicated" && spare.dedicatedTo == drive.id) {
                dedicated.push_back(ObjectID(spare.id));
            }
        }
        layout.SetDHS(dedicated);
        const PI::CProperty configuration = Configuration(layout);
        std::vector<PI::CProperty> driveProperties = {
            Text(PI::PROP_NAME, drive.name),
            Number(PI::PROP_LOGICAL_DRIVE_NUMBER, static_cast<std::uint64_t>(drive.number)),
            Choice(PI::PROP_RAID_LEVEL, drive.level, levels),
            Choice(PI::PROP_STRIPESIZE, drive.stripeSize, {drive.stripeSize}),
            Number(PI::PROP_LOGICAL_SIZE, drive.sizeMB, PI::UNITS_MEGABYTE),
            Number(PI::PROP_PHYSICAL_SIZE, PhysicalSizeMB(drive), PI::UNITS_MEGABYTE),
            Choice(PI::PROP_STATUS, drive.status, kLogicalDriveStatusChoices),
            Text(PI::PROP_UNIQUE_ID, LogicalDriveUniqueId(adapter, drive)),
            Flag(PI::PROP_LOCATE_ACTIVE, drive.locate)};
        if (!drive.withoutLayout) {
            driveProperties.push_back(configuration);
        }
        // A member's rebuild is the drive's activity; its progress is the slowest member's.
        int rebuildProgress = -1;
        for (const PhysicalDrive& member : adapter.physicalDrives) {
            const bool ofDrive = std::find(drive.drives.begin(), drive.drives.end(), member.id) !=
                                 drive.drives.end();
            if (ofDrive && member.rebuildProgress >= 0 &&
                (rebuildProgress < 0 || member.rebuildProgress < rebuildProgress)) {
                rebuildProgress = member.rebuildProgress;
            }
        }
        if (rebuildProgress >= 0) {
            driveProperties.push_back(
                Choice(PI::PROP_ACTIVITY, PI::VAL_REBUILDING, {PI::VAL_IDLE, PI::VAL_REBUILDING}));
            PI::CProperty progress(PI::PROP_REBUILD_PROGRESS, false);
            progress.SetValue(rebuildProgress, 0, 100, 1);
            progress.SetUnits(PI::UNITS_PERCENT);
            driveProperties.push_back(progress);
        }
        item.GetProperties() = std::move(driveProperties);
        std::vector<PI::COperation> operations{
            Offered(PI::OP_DELETE, true),
            Offered(PI::OP_MIGRATE_LOGICAL_DRIVE, true),
            Offered(PI::OP_GET_RAID_MIGRATION_INFORMATION, false),
            Offered(PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION, false),
            Offered(PI::OP_LOCATE_LOGICAL_DRIVE, false),
            Offered(PI::OP_STOP_LOCATE_LOGICAL_DRIVE, false)};
        for (std::int32_t further : kFurtherLogicalDriveOperations) {
            operations.push_back(Offered(further, true));
        }
        item.GetOperations() = std::move(operations);
        objects.push_back(std::move(item));
    }
    for (const Battery& battery : adapter.batteries) {
        PI::CObject item(ObjectID(battery.id), PI::OBJ_BATTERY);
        item.SetParents({adapterId});
        item.SetProperties({Choice(PI::PROP_STATUS, battery.status, kStatusChoices),
                            Number(PI::PROP_RELATIVE_STATE_OF_CHARGE,
                                   static_cast<std::uint64_t>(battery.charge), PI::UNITS_PERCENT)});
        objects.push_back(std::move(item));
    }
    // Each read of the topology copies these objects: their lists go along by pointer.
    for (PI::CObject& object : objects) {
        object.ShareProperties();
        object.ShareOperations();
    }
    return objects;
}

void IPLUGINAPI_IMPL::CountChange(PI::CObject& object) const {
    // What INITIALIZE built ahead was never shown: an object built again before it is shown first
    // counts as the first build's.
    if (m_BuiltAhead) {
        object.SetChangeCount(1);
        return;
    }
    auto last = m_Reported.find(object.GetID());
    if (last != m_Reported.end()) {
        object.SetChangeCount(last->second->GetChangeCount());
        if (!(object == *last->second)) {
            object.IncrementChangeCount();
        }
    } else {
        object.SetChangeCount(1);
    }
}

void IPLUGINAPI_IMPL::RefreshBuilt() {
    ++gBuilds;
    PI::CObject plugin(ObjectID(PLUGIN_OBJECT), PI::OBJ_PLUGIN);
    plugin.SetProperties({Text(PI::PROP_NAME, m_State.name)});
    plugin.SetOperations({PI::COperation(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1)});
    plugin.ShareOperations();
    for (const Adapter& adapter : m_State.adapters) {
        plugin.GetChildren().push_back(ObjectID(adapter.id));
    }
    // An object keeps its change count while it stays the same and raises it when it changed.
    CountChange(plugin);
    m_ReportedPlugin = std::move(plugin);
    m_Reported.insert_or_assign(m_ReportedPlugin.GetID(), &m_ReportedPlugin);
    // An adapter is built again only when it or what its objects show of the plugin changed: with
    // thousands of drives, building and comparing every object made each read of the topology after
    // a change wait for the whole tree.
    for (std::size_t i = m_State.adapters.size(); i < m_Built.size(); ++i) {
        for (const PI::CObject& gone : m_Built[i].objects) {
            m_Reported.erase(gone.GetID());
        }
    }
    m_Built.resize(m_State.adapters.size());
    for (std::size_t i = 0; i < m_State.adapters.size(); ++i) {
        const Adapter& adapter = m_State.adapters[i];
        BuiltAdapter& built = m_Built[i];
        const auto numbered =
            m_AdapterNumbers.find({adapter.segment, adapter.bus, adapter.device, adapter.function});
        const std::optional<std::int32_t> number =
            numbered != m_AdapterNumbers.end() ? std::optional(numbered->second) : std::nullopt;
        const bool same = built.built &&
                          built.logicalDrivesBelowAdapter == m_State.logicalDrivesBelowAdapter &&
                          built.adapter == adapter;
        if (same && built.number == number) {
            continue;
        }
        // Of what an adapter holds only its own object shows the number the core gave it: the
        // core numbers the adapters after the objects of the start were built.
        if (same && !built.objects.empty() &&
            built.objects.front().GetID() == ObjectID(adapter.id)) {
            PI::CObject object = BuildAdapterObject(adapter);
            object.ShareProperties();
            object.ShareOperations();
            ++gBuiltObjects;
            CountChange(object);
            built.objects.front() = std::move(object);
            built.number = number;
            continue;
        }
        std::vector<PI::CObject> rebuilt = BuildAdapterObjects(adapter);
        gBuiltObjects += rebuilt.size();
        for (PI::CObject& object : rebuilt) {
            CountChange(object);
        }
        for (const PI::CObject& gone : built.objects) {
            m_Reported.erase(gone.GetID());
        }
        built.built = true;
        built.adapter = adapter;
        built.number = number;
        built.logicalDrivesBelowAdapter = m_State.logicalDrivesBelowAdapter;
        built.objects = std::move(rebuilt);
        for (const PI::CObject& object : built.objects) {
            m_Reported.insert_or_assign(object.GetID(), &object);
        }
    }
    m_BuiltAhead = false;
}

std::vector<PI::CObject> IPLUGINAPI_IMPL::BuildObjects() {
    RefreshBuilt();
    m_ReportedCurrent = true;
    return ReportedObjects();
}

std::vector<PI::CObject> IPLUGINAPI_IMPL::ReportedObjects() const {
    std::size_t count = 1;
    for (const BuiltAdapter& built : m_Built) {
        count += built.objects.size();
    }
    std::vector<PI::CObject> objects;
    objects.reserve(count);
    objects.push_back(m_ReportedPlugin);
    for (const BuiltAdapter& built : m_Built) {
        objects.insert(objects.end(), built.objects.begin(), built.objects.end());
    }
    std::sort(objects.begin(), objects.end(),
              [](const PI::CObject& a, const PI::CObject& b) { return a.GetID() < b.GetID(); });
    // Only an object whose operations a confirmation changes takes a list of its own.
    const auto confirmed = [this](const PI::COperation& operation) {
        return std::any_of(m_State.confirmations.begin(), m_State.confirmations.end(),
                           [&](const Confirmation& confirmation) {
                               return confirmation.operation == operation.GetID() &&
                                      (operation.GetConfirmationType() != confirmation.type ||
                                       operation.GetIntervalStartable() !=
                                           confirmation.intervalStartable);
                           });
    };
    for (PI::CObject& object : objects) {
        const std::vector<PI::COperation>& offered = std::as_const(object).GetOperations();
        if (std::none_of(offered.begin(), offered.end(), confirmed)) {
            continue;
        }
        for (PI::COperation& operation : object.GetOperations()) {
            for (const Confirmation& confirmation : m_State.confirmations) {
                if (confirmation.operation == operation.GetID()) {
                    operation.SetConfirmationType(confirmation.type);
                    operation.SetIntervalStartable(confirmation.intervalStartable);
                }
            }
        }
    }
    return objects;
}

// ---- operations ---------------------------------------------------------------------------------

namespace {

// The drives of a requested layout, in container order.
std::vector<std::uint64_t> DrivesOf(const PI::CLogicalDrive& layout) {
    std::vector<std::uint64_t> drives;
    for (const PI::CContainer& container : layout.GetContainers()) {
        for (const PI::CDrive& drive : container.GetDrives()) {
            drives.push_back(drive.GetID() & 0xFFFFFFFFFFFFULL);
        }
    }
    return drives;
}

PhysicalDrive* DriveOf(Adapter& adapter, std::uint64_t local) {
    for (PhysicalDrive& drive : adapter.physicalDrives) {
        if (drive.id == local) {
            return &drive;
        }
    }
    return nullptr;
}

bool Free(const PhysicalDrive* drive) {
    return drive != nullptr && drive->status == PI::VAL_AVAILABLE && drive->hotSpare.empty();
}

// A drive a new logical drive can be made over: a free one, or a failed one that belongs to no
// logical drive and is no spare (a restore puts a configuration back over the disks it had).
bool Unused(const PhysicalDrive* drive) {
    return Free(drive) ||
           (drive != nullptr && drive->status == PI::VAL_FAILED && drive->hotSpare.empty());
}

// The status of a logical drive of the level on that many members of which some failed: degraded
// while its redundancy makes up for them, failed beyond that.
int LogicalDriveStatus(int level, std::size_t members, std::size_t failed) {
    std::size_t tolerated = 0;
    switch (level) {
    case PI::VAL_RAID1:
    case PI::VAL_RAID1E:
    case PI::VAL_RAID10:
    case PI::VAL_RAID01:
        tolerated = members / 2;
        break;
    case PI::VAL_RAID5:
    case PI::VAL_RAID50:
        tolerated = 1;
        break;
    case PI::VAL_RAID6:
    case PI::VAL_RAID60:
        tolerated = 2;
        break;
    default:
        break;
    }
    if (failed == 0) {
        return PI::VAL_OPERATIONAL;
    }
    return failed <= tolerated ? PI::VAL_DEGRADED : PI::VAL_FAILED;
}

// The drives are distinct drives of the adapter, each free (or as the test given asks).
bool AllFree(Adapter& adapter, const std::vector<std::uint64_t>& drives,
             bool (*usable)(const PhysicalDrive*) = Free) {
    const std::set<std::uint64_t> distinct(drives.begin(), drives.end());
    if (distinct.size() != drives.size()) {
        return false;
    }
    return std::all_of(drives.begin(), drives.end(),
                       [&](std::uint64_t id) { return usable(DriveOf(adapter, id)); });
}

// Whether the adapter lets one logical drive mix the kinds of disks the property names: a
// controller publishes the mixes it refuses, and one it says nothing of is allowed, as clients
// read it.
bool Allows(const Adapter& adapter, std::int32_t id) {
    for (const PI::CProperty& property : adapter.properties) {
        bool flag = false;
        std::uint64_t number = 0;
        if (property.GetID() != id) {
            continue;
        }
        if (property.GetValue(flag) == PI::ERR_SUCCESS) {
            return flag;
        }
        if (property.GetValue(number) == PI::ERR_SUCCESS) {
            return number != 0;
        }
    }
    return true;
}

// Whether the two disks may serve in one logical drive on the adapter: its answer, the refusal a
// controller gives for the mix it keeps apart.
PI::_ERROR_CODE Combinable(const Adapter& adapter, const PhysicalDrive& a, const PhysicalDrive& b) {
    return PI::CPluginHelper::ValidatePhysicalDriveCombination(
        Allows(adapter, PI::PROP_TYPE_MIX_IN_LD), Allows(adapter, PI::PROP_TYPE_SSD_MIX_IN_LD),
        Allows(adapter, PI::PROP_TYPE_SSD_HDD_MIX_IN_LD), true, a.type, a.mediaType, false, b.type,
        b.mediaType, false);
}

// The refusal of the first pair of the disks that the adapter keeps out of one logical drive, or
// ERR_SUCCESS.
PI::_ERROR_CODE MixRefused(Adapter& adapter, const std::vector<std::uint64_t>& drives) {
    for (std::size_t i = 0; i < drives.size(); ++i) {
        for (std::size_t j = i + 1; j < drives.size(); ++j) {
            const PhysicalDrive* a = DriveOf(adapter, drives[i]);
            const PhysicalDrive* b = DriveOf(adapter, drives[j]);
            const PI::_ERROR_CODE mix =
                a != nullptr && b != nullptr ? Combinable(adapter, *a, *b) : PI::ERR_SUCCESS;
            if (mix != PI::ERR_SUCCESS) {
                return mix;
            }
        }
    }
    return PI::ERR_SUCCESS;
}

} // namespace

void IPLUGINAPI_IMPL::RemoveLogicalDrive(Adapter& adapter, std::uint64_t local) {
    auto found = std::find_if(adapter.logicalDrives.begin(), adapter.logicalDrives.end(),
                              [&](const LogicalDrive& d) { return d.id == local; });
    if (found == adapter.logicalDrives.end()) {
        return;
    }
    const LogicalDrive removed = *found;
    // A failed member stays failed once its logical drive is gone, as on a controller: a logical
    // drive made over it again (a restore) is not operational.
    for (std::uint64_t member : removed.drives) {
        if (PhysicalDrive* freed = DriveOf(adapter, member)) {
            if (freed->status != PI::VAL_FAILED) {
                freed->status = PI::VAL_AVAILABLE;
            }
            freed->rebuildProgress = -1;
        }
    }
    for (PhysicalDrive& spare : adapter.physicalDrives) {
        if (spare.hotSpare == "dedicated" && spare.dedicatedTo == removed.id) {
            spare.hotSpare.clear();
            spare.dedicatedTo = 0;
            spare.status = PI::VAL_AVAILABLE;
        }
    }
    std::erase_if(adapter.logicalDrives, [&](const LogicalDrive& d) { return d.id == removed.id; });
    std::erase_if(adapter.arrays, [&](const Array& a) {
        return std::none_of(adapter.logicalDrives.begin(), adapter.logicalDrives.end(),
                            [&](const LogicalDrive& d) { return d.array == a.id; });
    });
    m_DeletedLogicalDrives.emplace_back(GlobalAdapterNumber(adapter), removed);
    QueueEvent(PI::EVT_LOGICALDRIVE_DELETED, PI::SEVERITY_INFORMATION, adapter.id,
               {adapter.name, std::to_string(removed.number)});
    Changed();
}

namespace {

// A layout record of the foreign-configuration reads: a logical drive (its number as its id, none
// for a foreign one), its level and one container per span of member disks by object id (0 for a
// member that is not there).
PI::CLogicalDrive ForeignRecord(std::uint64_t id, int level,
                                const std::vector<std::vector<std::uint64_t>>& spans,
                                const std::function<std::uint64_t(std::uint64_t)>& objectId) {
    PI::CLogicalDrive record;
    record.SetID(id);
    record.SetRAIDLevel(level);
    for (const std::vector<std::uint64_t>& span : spans) {
        PI::CContainer container;
        for (std::uint64_t member : span) {
            container.AddDrive(PI::CDrive(member == 0 ? 0 : objectId(member)));
        }
        record.GetContainers().push_back(container);
    }
    return record;
}

} // namespace

PI::_ERROR_CODE IPLUGINAPI_IMPL::RunForeignConfiguration(Adapter& adapter,
                                                         PI::COperation& operation, bool apply) {
    std::vector<ForeignConfiguration>& all = adapter.foreignConfigurations;
    const int id = operation.GetID();
    if (all.empty()) {
        return PI::ERR_INVALID_OPERATION;
    }
    if (id == PI::OP_HANDLE_FOREIGN_CONFIGURATION) {
        // The window's entry: the client runs the steps itself.
        return PI::ERR_SUCCESS;
    }
    std::uint64_t index = 0;
    std::vector<PI::CProperty>& parameters = operation.GetProperties();
    if (parameters.empty() || parameters[0].GetValue(index) != PI::ERR_SUCCESS) {
        return PI::ERR_INVALID_PARAMETER;
    }
    // The configurations the index names: one, or all of them for the merged index (which the
    // controller does not read on its own).
    std::vector<ForeignConfiguration*> chosen;
    for (ForeignConfiguration& foreign : all) {
        if (index == kAllForeignConfigurations || foreign.index == index) {
            chosen.push_back(&foreign);
        }
    }
    if (chosen.empty() ||
        (index == kAllForeignConfigurations && id == PI::OP_READ_FOREIGN_CONFIGURATION)) {
        return PI::ERR_INVALID_PARAMETER;
    }
    auto objectId = [this](std::uint64_t local) { return ObjectID(local); };
    auto spares = [&](const std::vector<std::uint64_t>& global,
                      const std::vector<std::uint64_t>& dedicated) {
        PI::CLogicalDrive record;
        std::vector<std::uint64_t> ids;
        for (std::uint64_t local : global) {
            ids.push_back(ObjectID(local));
        }
        record.SetGHS(ids);
        ids.clear();
        for (std::uint64_t local : dedicated) {
            ids.push_back(ObjectID(local));
        }
        record.SetDHS(ids);
        return record;
    };
    switch (id) {
    case PI::OP_READ_FOREIGN_CONFIGURATION: {
        const ForeignConfiguration& foreign = *chosen[0];
        std::vector<PI::CLogicalDrive> records;
        for (const ForeignLogicalDrive& drive : foreign.logicalDrives) {
            records.push_back(ForeignRecord(0, drive.level, drive.spans, objectId));
        }
        if (!foreign.globalHotSpares.empty() || !foreign.dedicatedHotSpares.empty()) {
            records.push_back(spares(foreign.globalHotSpares, foreign.dedicatedHotSpares));
        }
        operation.SetLogicalDrives(records);
        if (parameters.size() >= 3) {
            parameters[1].SetValue(foreign.importable);
            parameters[2].SetValue(foreign.clearable);
        }
        return PI::ERR_SUCCESS;
    }
    case PI::OP_READ_FOREIGN_CONFIGURATION_AFTER_IMPORT: {
        // The adapter as an import would leave it: its logical drives, then the imported ones;
        // last its hot spares with the imported ones.
        std::vector<PI::CLogicalDrive> records;
        for (const LogicalDrive& drive : adapter.logicalDrives) {
            records.push_back(
                ForeignRecord(ObjectID(drive.id), drive.level, {drive.drives}, objectId));
        }
        std::vector<std::uint64_t> global, dedicated;
        for (const PhysicalDrive& drive : adapter.physicalDrives) {
            if (drive.hotSpare == "global") {
                global.push_back(drive.id);
            } else if (drive.hotSpare == "dedicated") {
                dedicated.push_back(drive.id);
            }
        }
        for (const ForeignConfiguration* foreign : chosen) {
            for (const ForeignLogicalDrive& drive : foreign->logicalDrives) {
                records.push_back(ForeignRecord(0, drive.level, drive.spans, objectId));
            }
            global.insert(global.end(), foreign->globalHotSpares.begin(),
                          foreign->globalHotSpares.end());
            dedicated.insert(dedicated.end(), foreign->dedicatedHotSpares.begin(),
                             foreign->dedicatedHotSpares.end());
        }
        if (!global.empty() || !dedicated.empty()) {
            records.push_back(spares(global, dedicated));
        }
        operation.SetLogicalDrives(records);
        return PI::ERR_SUCCESS;
    }
    case PI::OP_CLEAR_FOREIGN_CONFIGURATION: {
        for (const ForeignConfiguration* foreign : chosen) {
            if (!foreign->clearable) {
                return PI::ERR_INVALID_OPERATION;
            }
        }
        if (apply) {
            std::erase_if(all, [&](const ForeignConfiguration& foreign) {
                return index == kAllForeignConfigurations || foreign.index == index;
            });
            Changed();
        }
        return PI::ERR_SUCCESS;
    }
    case PI::OP_IMPORT_FOREIGN_CONFIGURATION: {
        // Every disk the configurations name must be a free disk of the adapter.
        std::vector<std::uint64_t> disks;
        for (const ForeignConfiguration* foreign : chosen) {
            if (!foreign->importable) {
                return PI::ERR_INVALID_OPERATION;
            }
            for (const ForeignLogicalDrive& drive : foreign->logicalDrives) {
                for (const std::vector<std::uint64_t>& span : drive.spans) {
                    std::copy_if(span.begin(), span.end(), std::back_inserter(disks),
                                 [](std::uint64_t member) { return member != 0; });
                }
            }
            disks.insert(disks.end(), foreign->globalHotSpares.begin(),
                         foreign->globalHotSpares.end());
            disks.insert(disks.end(), foreign->dedicatedHotSpares.begin(),
                         foreign->dedicatedHotSpares.end());
        }
        if (!AllFree(adapter, disks)) {
            return PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE;
        }
        if (!apply) {
            return PI::ERR_SUCCESS;
        }
        for (const ForeignConfiguration* foreign : chosen) {
            std::uint64_t firstImported = 0;
            for (const ForeignLogicalDrive& drive : foreign->logicalDrives) {
                LogicalDrive imported;
                imported.id = m_State.NextId();
                for (const LogicalDrive& other : adapter.logicalDrives) {
                    imported.number = std::max(imported.number, other.number + 1);
                }
                imported.name = "LogicalDrive_" + std::to_string(imported.number);
                imported.level = drive.level;
                std::uint64_t members = 0, smallest = UINT64_MAX;
                for (const std::vector<std::uint64_t>& span : drive.spans) {
                    for (std::uint64_t member : span) {
                        ++members;
                        if (member == 0) {
                            // A member that is not there leaves the drive degraded.
                            imported.status = PI::VAL_DEGRADED;
                            continue;
                        }
                        PhysicalDrive* disk = DriveOf(adapter, member);
                        disk->status = PI::VAL_OPERATIONAL;
                        smallest = std::min(smallest, disk->sizeMB);
                        imported.drives.push_back(member);
                    }
                }
                imported.sizeMB =
                    smallest == UINT64_MAX ? 0 : CapacityMB(drive.level, members, smallest);
                // The logical drive is not in the state yet, so the next free id is still its
                // own: the array takes the one after it.
                Array array{imported.id + 1, imported.drives};
                adapter.arrays.push_back(array);
                imported.array = array.id;
                adapter.logicalDrives.push_back(imported);
                if (firstImported == 0) {
                    firstImported = imported.id;
                }
                QueueEvent(PI::EVT_LOGICALDRIVE_CREATED, PI::SEVERITY_INFORMATION, imported.id,
                           {adapter.name, std::to_string(imported.number)});
            }
            // A dedicated spare guards the configuration's first logical drive (without one it
            // is a global spare).
            auto makeSpare = [&](std::uint64_t spare, bool dedicated) {
                PhysicalDrive* disk = DriveOf(adapter, spare);
                dedicated = dedicated && firstImported != 0;
                disk->hotSpare = dedicated ? "dedicated" : "global";
                disk->dedicatedTo = dedicated ? firstImported : 0;
                disk->status = dedicated ? PI::VAL_DEDICATED_HOTSPARE : PI::VAL_GLOBAL_HOTSPARE;
            };
            for (std::uint64_t spare : foreign->globalHotSpares) {
                makeSpare(spare, false);
            }
            for (std::uint64_t spare : foreign->dedicatedHotSpares) {
                makeSpare(spare, true);
            }
        }
        std::erase_if(all, [&](const ForeignConfiguration& foreign) {
            return index == kAllForeignConfigurations || foreign.index == index;
        });
        Changed();
        return PI::ERR_SUCCESS;
    }
    default:
        return PI::ERR_INVALID_OPERATION;
    }
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::Run(std::uint64_t objectId, PI::COperation& operation,
                                     bool apply) {
    Found found = Locate(objectId);
    const int id = operation.GetID();
    if (found.host) {
        if (id != PI::OP_ADD_SERVER && id != PI::OP_MODIFY_SERVER && id != PI::OP_DELETE_SERVER &&
            id != PI::OP_HANDLE_HOST) {
            return PI::ERR_INVALID_OPERATION;
        }
        if (apply) {
            for (const PI::CObject& host : operation.GetObjects()) {
                auto held = std::find_if(m_Hosts.begin(), m_Hosts.end(), [&](const PI::CObject& h) {
                    return h.GetID() == host.GetID();
                });
                if (id == PI::OP_DELETE_SERVER) {
                    if (held != m_Hosts.end()) {
                        m_Hosts.erase(held);
                    }
                } else if (held != m_Hosts.end()) {
                    *held = host;
                    Connect(*held);
                } else {
                    m_Hosts.push_back(host);
                    Connect(m_Hosts.back());
                }
                m_HostsChanged = true;
            }
        }
        return PI::ERR_SUCCESS;
    }
    if (found.pluginObject) {
        if (id != PI::OP_GET_EVENTS) {
            return PI::ERR_INVALID_OPERATION;
        }
        if (apply) {
            std::lock_guard<std::mutex> events(m_EventsLock);
            operation.SetEvents(m_Events);
            m_Events.clear();
        }
        return PI::ERR_SUCCESS;
    }
    Adapter& adapter = *found.adapter;

    if (found.isAdapter) {
        switch (id) {
        case PI::OP_GET_RAID_LEVEL_INFORMATION:
            operation.SetLevels(LevelsOf(adapter));
            return PI::ERR_SUCCESS;
        case PI::OP_GET_RAID_MIGRATION_INFORMATION:
            operation.SetMigrations(MigrationsOf(adapter));
            return PI::ERR_SUCCESS;
        case PI::OP_SET_DISK_SECURITY:
        case PI::OP_HANDLE_DISK_SECURITY:
        case PI::OP_MODIFY_DISK_SECURITY:
        case PI::OP_DELETE_DISK_SECURITY: {
            const std::vector<PI::CProperty>& parameters = operation.GetProperties();
            auto text = [&](std::size_t i) {
                std::string value;
                if (i < parameters.size()) {
                    parameters[i].GetValue(value);
                }
                return value;
            };
            auto isKey = [](const std::string& key) { return key.size() >= 8 && key.size() <= 32; };
            if (id == PI::OP_DELETE_DISK_SECURITY) {
                if (adapter.securityKey.empty()) {
                    return PI::ERR_INVALID_OPERATION;
                }
                if (apply) {
                    adapter.securityKeyId.clear();
                    adapter.securityKey.clear();
                    adapter.bootPassword.clear();
                    Changed();
                }
                return PI::ERR_SUCCESS;
            }
            const bool enabling = id == PI::OP_SET_DISK_SECURITY;
            if (enabling != adapter.securityKey.empty()) {
                return PI::ERR_INVALID_OPERATION;
            }
            // A check asks whether the step is open; the keys are checked when it runs.
            if (!apply) {
                return PI::ERR_SUCCESS;
            }
            const std::string keyId = text(0), key = text(1);
            const std::string password = text(enabling ? 2 : 3);
            // A controller changes nothing of its security, not even the identifier, without the
            // current key.
            if (keyId.empty() || !isKey(key) || (!password.empty() && !isKey(password)) ||
                (!enabling && text(2) != adapter.securityKey)) {
                return PI::ERR_INVALID_PARAMETER;
            }
            adapter.securityKeyId = keyId;
            adapter.securityKey = key;
            if (!password.empty()) {
                adapter.bootPassword = password;
            }
            Changed();
            return PI::ERR_SUCCESS;
        }
        case PI::OP_HANDLE_FOREIGN_CONFIGURATION:
        case PI::OP_READ_FOREIGN_CONFIGURATION:
        case PI::OP_READ_FOREIGN_CONFIGURATION_AFTER_IMPORT:
        case PI::OP_IMPORT_FOREIGN_CONFIGURATION:
        case PI::OP_CLEAR_FOREIGN_CONFIGURATION:
            return RunForeignConfiguration(adapter, operation, apply);
        case PI::OP_NVRAM_LOG:
            if (adapter.nvramLog.empty()) {
                return PI::ERR_INVALID_OPERATION;
            }
            operation.SetProperties({Text(PI::PROP_STRING_PARAM, adapter.nvramLog)});
            return PI::ERR_SUCCESS;
        case PI::OP_CREATE_LOGICAL_DRIVE: {
            // A check without a layout asks whether a create can start at all: a level whose
            // smallest drive count the free drives reach.
            if (!apply && operation.GetLogicalDrives().empty()) {
                // The most free disks that one of them may join in a drive.
                int free = 0;
                for (const PhysicalDrive& first : adapter.physicalDrives) {
                    if (Free(&first)) {
                        free = std::max(
                            free, static_cast<int>(std::count_if(
                                      adapter.physicalDrives.begin(), adapter.physicalDrives.end(),
                                      [&](const PhysicalDrive& d) {
                                          return Free(&d) &&
                                                 Combinable(adapter, first, d) == PI::ERR_SUCCESS;
                                      })));
                    }
                }
                const bool any = std::any_of(adapter.levels.begin(), adapter.levels.end(),
                                             [&](const Level& l) { return l.minDrives <= free; });
                return any ? PI::ERR_SUCCESS : PI::ERR_TOO_FEW_DRIVES;
            }
            if (operation.GetLogicalDrives().size() != 1) {
                return PI::ERR_INVALID_PARAMETER;
            }
            const PI::CLogicalDrive& request = operation.GetLogicalDrives()[0];
            auto level =
                std::find_if(adapter.levels.begin(), adapter.levels.end(),
                             [&](const Level& l) { return l.level == request.GetRAIDLevel(); });
            const std::vector<std::uint64_t> drives = DrivesOf(request);
            if (level == adapter.levels.end() ||
                static_cast<int>(drives.size()) < level->minDrives ||
                static_cast<int>(drives.size()) > level->maxDrives) {
                return PI::ERR_INVALID_PARAMETER;
            }
            // The spans of a spanned level, as many as the adapter publishes for it.
            const auto spans = static_cast<int>(request.GetContainers().size());
            if (Spanned(level->level) && (spans < kMinSpans || spans > kMaxSpans)) {
                return PI::ERR_INVALID_PARAMETER;
            }
            const int stripe =
                request.GetStripeSize() != 0 ? request.GetStripeSize() : level->defaultStripeSize;
            if (!level->stripeSizes.empty() &&
                std::find(level->stripeSizes.begin(), level->stripeSizes.end(), stripe) ==
                    level->stripeSizes.end()) {
                return PI::ERR_INVALID_PARAMETER;
            }
            if (!AllFree(adapter, drives, Unused)) {
                return PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE;
            }
            if (const PI::_ERROR_CODE mix = MixRefused(adapter, drives); mix != PI::ERR_SUCCESS) {
                return mix;
            }
            std::uint64_t smallest = UINT64_MAX;
            for (std::uint64_t drive : drives) {
                smallest = std::min(smallest, DriveOf(adapter, drive)->sizeMB);
            }
            // The size comes in the level's units, 512-byte blocks; 0 asks for all there is.
            const std::uint64_t capacity = CapacityMB(level->level, drives.size(), smallest);
            const std::uint64_t sizeMB =
                request.GetSize() != 0 ? request.GetSize() >> 11 : capacity;
            if (sizeMB == 0 || sizeMB > capacity) {
                return PI::ERR_INVALID_SIZE;
            }
            const PI::CProperty* givenName = operation.FindProperty(PI::PROP_NAME);
            std::string name;
            if (givenName != nullptr && (givenName->GetValue(name) != PI::ERR_SUCCESS ||
                                         name.size() > kMaxLogicalDriveName)) {
                return PI::ERR_INVALID_PARAMETER;
            }
            if (!apply) {
                return PI::ERR_SUCCESS;
            }
            // A failed member stays failed, and the logical drive's status follows its members.
            std::size_t failed = 0;
            for (std::uint64_t drive : drives) {
                PhysicalDrive* member = DriveOf(adapter, drive);
                if (member->status == PI::VAL_FAILED) {
                    ++failed;
                } else {
                    member->status = PI::VAL_OPERATIONAL;
                }
            }
            Array array{m_State.NextId(), drives};
            adapter.arrays.push_back(array);
            LogicalDrive created;
            created.id = m_State.NextId();
            for (const LogicalDrive& other : adapter.logicalDrives) {
                created.number = std::max(created.number, other.number + 1);
            }
            created.name = name.empty() ? "LogicalDrive_" + std::to_string(created.number) : name;
            created.level = request.GetRAIDLevel();
            created.stripeSize = stripe;
            created.sizeMB = sizeMB;
            created.array = array.id;
            created.drives = drives;
            created.status = LogicalDriveStatus(created.level, drives.size(), failed);
            adapter.logicalDrives.push_back(created);
            operation.GetObjects().emplace_back(ObjectID(created.id), PI::OBJ_LOGICAL_DRIVE);
            QueueEvent(PI::EVT_LOGICALDRIVE_CREATED, PI::SEVERITY_INFORMATION, created.id,
                       {adapter.name, std::to_string(created.number)});
            Changed();
            return PI::ERR_SUCCESS;
        }
        case PI::OP_DELETE_LAST_LOGICAL_DRIVE:
        case PI::OP_CLEAR_CONFIGURATION: {
            if (adapter.logicalDrives.empty()) {
                return PI::ERR_NO_LOGICALDRIVE_FOUND;
            }
            if (!apply) {
                return PI::ERR_SUCCESS;
            }
            if (id == PI::OP_DELETE_LAST_LOGICAL_DRIVE) {
                auto last =
                    std::max_element(adapter.logicalDrives.begin(), adapter.logicalDrives.end(),
                                     [](const LogicalDrive& a, const LogicalDrive& b) {
                                         return a.number < b.number;
                                     });
                RemoveLogicalDrive(adapter, last->id);
            } else {
                while (!adapter.logicalDrives.empty()) {
                    RemoveLogicalDrive(adapter, adapter.logicalDrives.back().id);
                }
                // A cleared configuration holds no spares either, as on a controller: a restore
                // that follows makes them again.
                bool freed = false;
                for (PhysicalDrive& spare : adapter.physicalDrives) {
                    if (spare.hotSpare == "global") {
                        spare.hotSpare.clear();
                        spare.status = PI::VAL_AVAILABLE;
                        freed = true;
                    }
                }
                if (freed) {
                    Changed();
                }
            }
            return PI::ERR_SUCCESS;
        }
        case PI::OP_START_PATROLREAD:
        case PI::OP_CANCEL_PATROLREAD: {
            const bool start = id == PI::OP_START_PATROLREAD;
            if (adapter.patrolReadActive == start) {
                return PI::ERR_INVALID_OPERATION;
            }
            if (apply) {
                adapter.patrolReadActive = start;
                adapter.patrolReadProgress = 0;
                QueueEvent(start ? PI::EVT_PATROL_READ_STARTED : PI::EVT_PATROL_READ_CANCELED,
                           PI::SEVERITY_INFORMATION, adapter.id, {adapter.name});
                Changed();
            }
            return PI::ERR_SUCCESS;
        }
        default:
            return PI::ERR_INVALID_OPERATION;
        }
    }

    if (PhysicalDrive* drive = found.physicalDrive) {
        switch (id) {
        case PI::OP_LOCATE_DEVICE:
        case PI::OP_STOP_LOCATE_DEVICE:
            if (apply) {
                drive->locate = id == PI::OP_LOCATE_DEVICE;
                QueueEvent(drive->locate ? PI::EVT_PD_LOCATE_START : PI::EVT_PD_LOCATE_STOP,
                           PI::SEVERITY_INFORMATION, drive->id, {adapter.name, drive->name});
                Changed();
            }
            return PI::ERR_SUCCESS;
        case PI::OP_CREATE_GLOBAL_HOTSPARE:
        case PI::OP_CREATE_DEDICATED_HOTSPARE: {
            if (!Free(drive)) {
                return PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE;
            }
            std::uint64_t target = 0;
            if (id == PI::OP_CREATE_DEDICATED_HOTSPARE) {
                std::uint64_t number = 0;
                const PI::CProperty* byNumber = operation.FindProperty(PI::PROP_LONG_PARAM);
                if (!operation.GetLogicalDrives().empty()) {
                    target = operation.GetLogicalDrives()[0].GetID();
                } else if (!operation.GetObjects().empty()) {
                    target = operation.GetObjects()[0].GetID();
                } else if ((byNumber != nullptr && byNumber->GetValue(number) == PI::ERR_SUCCESS) ||
                           (!operation.GetProperties().empty() &&
                            operation.GetProperties().front().GetValue(number) ==
                                PI::ERR_SUCCESS)) {
                    // A client may name the logical drive by its number instead: as the long
                    // parameter or as the operation's first parameter.
                    for (const LogicalDrive& d : adapter.logicalDrives) {
                        if (static_cast<std::uint64_t>(d.number) == number) {
                            target = d.id;
                        }
                    }
                }
                target &= 0xFFFFFFFFFFFFULL;
                if (std::none_of(adapter.logicalDrives.begin(), adapter.logicalDrives.end(),
                                 [&](const LogicalDrive& d) { return d.id == target; })) {
                    return PI::ERR_INVALID_PARAMETER;
                }
            }
            if (apply) {
                const bool global = id == PI::OP_CREATE_GLOBAL_HOTSPARE;
                drive->hotSpare = global ? "global" : "dedicated";
                drive->dedicatedTo = target;
                drive->status = global ? PI::VAL_GLOBAL_HOTSPARE : PI::VAL_DEDICATED_HOTSPARE;
                QueueEvent(global ? PI::EVT_GLOBAL_HOTSPARE_CREATED
                                  : PI::EVT_DEDICATED_HOTSPARE_CREATED,
                           PI::SEVERITY_INFORMATION, drive->id, {adapter.name, drive->name});
                Changed();
            }
            return PI::ERR_SUCCESS;
        }
        case PI::OP_DELETE_GLOBAL_HOTSPARE:
        case PI::OP_DELETE_DEDICATED_HOTSPARE: {
            const bool global = id == PI::OP_DELETE_GLOBAL_HOTSPARE;
            if (drive->hotSpare != (global ? "global" : "dedicated")) {
                return PI::ERR_INVALID_OPERATION;
            }
            if (apply) {
                drive->hotSpare.clear();
                drive->dedicatedTo = 0;
                drive->status = PI::VAL_AVAILABLE;
                QueueEvent(global ? PI::EVT_GLOBAL_HOTSPARE_DELETED
                                  : PI::EVT_DEDICATED_HOTSPARE_DELETED,
                           PI::SEVERITY_INFORMATION, drive->id, {adapter.name, drive->name});
                Changed();
            }
            return PI::ERR_SUCCESS;
        }
        case PI::OP_START_REBUILD: {
            auto member = std::find_if(adapter.logicalDrives.begin(), adapter.logicalDrives.end(),
                                       [&](const LogicalDrive& d) {
                                           return std::find(d.drives.begin(), d.drives.end(),
                                                            drive->id) != d.drives.end();
                                       });
            if (member == adapter.logicalDrives.end() || member->status != PI::VAL_DEGRADED ||
                drive->status != PI::VAL_FAILED) {
                return PI::ERR_INVALID_OPERATION;
            }
            if (apply) {
                drive->status = PI::VAL_REBUILDING;
                drive->rebuildProgress = 0;
                QueueEvent(PI::EVT_REBUILD_STARTED, PI::SEVERITY_INFORMATION, drive->id,
                           {adapter.name, drive->name});
                Changed();
            }
            return PI::ERR_SUCCESS;
        }
        case PI::OP_GET_COLLECTION_FOR_COPY_BACK: {
            // The free drives of the adapter may receive the copy.
            std::vector<std::uint64_t> candidates;
            for (const PhysicalDrive& other : adapter.physicalDrives) {
                if (&other != drive && Free(&other)) {
                    candidates.push_back(ObjectID(other.id));
                }
            }
            PI::CProperty disks(PI::PROP_PHYSICAL_DRIVES, false);
            disks.SetValue(candidates);
            operation.SetProperties({disks});
            return PI::ERR_SUCCESS;
        }
        case PI::OP_GET_COLLECTION_FOR_REPLACE_MISSING: {
            // One record per array with a failed or missing member: the array's number as its id,
            // its logical drives, and its members, a replaceable one as the drive 0.
            std::vector<PI::CLogicalDrive> collections;
            for (std::size_t number = 0; number < adapter.arrays.size(); ++number) {
                const Array& array = adapter.arrays[number];
                PI::CContainer members;
                bool replaceable = false;
                for (std::uint64_t member : array.drives) {
                    const PhysicalDrive* disk = DriveOf(adapter, member);
                    const bool gone = disk == nullptr || disk->status == PI::VAL_FAILED ||
                                      disk->status == PI::VAL_MISSING;
                    replaceable = replaceable || gone;
                    members.AddDrive(PI::CDrive(gone ? 0 : ObjectID(member)));
                }
                if (!replaceable) {
                    continue;
                }
                PI::CLogicalDrive record;
                record.SetID(number);
                std::vector<std::uint64_t> drives;
                for (const LogicalDrive& logical : adapter.logicalDrives) {
                    if (logical.array == array.id) {
                        drives.push_back(ObjectID(logical.id));
                    }
                }
                record.SetAssociatedLogicalDrives(drives);
                record.SetContainers({members});
                collections.push_back(record);
            }
            operation.SetLogicalDrives(collections);
            return PI::ERR_SUCCESS;
        }
        case PI::OP_REPLACE_MISSING: {
            // The drive takes the failed or missing member at that row of the array.
            std::uint64_t number = 0, row = 0;
            const PI::CProperty* arrayNumber = operation.FindProperty(PI::PROP_ARRAY_NUMBER);
            const PI::CProperty* rowNumber = operation.FindProperty(PI::PROP_ROW_NUMBER);
            if (!arrayNumber || !rowNumber || arrayNumber->GetValue(number) != PI::ERR_SUCCESS ||
                rowNumber->GetValue(row) != PI::ERR_SUCCESS || number >= adapter.arrays.size() ||
                row >= adapter.arrays[number].drives.size()) {
                return PI::ERR_INVALID_PARAMETER;
            }
            Array& array = adapter.arrays[number];
            const PhysicalDrive* replaced = DriveOf(adapter, array.drives[row]);
            if (!Free(drive) || (replaced != nullptr && replaced->status != PI::VAL_FAILED &&
                                 replaced->status != PI::VAL_MISSING)) {
                return PI::ERR_INVALID_OPERATION;
            }
            if (apply) {
                const std::uint64_t old = array.drives[row];
                array.drives[row] = drive->id;
                for (LogicalDrive& logical : adapter.logicalDrives) {
                    std::replace(logical.drives.begin(), logical.drives.end(), old, drive->id);
                }
                drive->status = PI::VAL_REBUILDING;
                drive->rebuildProgress = 0;
                QueueEvent(PI::EVT_REBUILD_STARTED, PI::SEVERITY_INFORMATION, drive->id,
                           {adapter.name, drive->name});
                Changed();
            }
            return PI::ERR_SUCCESS;
        }
        case PI::OP_HANDLE_HOTSPARE:
            return PI::ERR_SUCCESS;
        case PI::OP_GET_COLLECTION_FOR_DEDICATED_HOTSPARE: {
            // One record per array whose logical drives have redundancy: the number of its first
            // logical drive (what a dedicated spare's create takes), its level and its drives.
            std::vector<PI::CLogicalDrive> collections;
            for (const Array& array : adapter.arrays) {
                PI::CLogicalDrive record;
                std::vector<std::uint64_t> drives;
                for (const LogicalDrive& logical : adapter.logicalDrives) {
                    if (logical.array != array.id || logical.level == PI::VAL_RAID0) {
                        continue;
                    }
                    if (drives.empty()) {
                        record.SetID(static_cast<std::uint64_t>(logical.number));
                        record.SetRAIDLevel(logical.level);
                    }
                    drives.push_back(ObjectID(logical.id));
                }
                if (drives.empty()) {
                    continue;
                }
                record.SetAssociatedLogicalDrives(drives);
                collections.push_back(record);
            }
            operation.SetLogicalDrives(collections);
            return PI::ERR_SUCCESS;
        }
        default:
            return IsFurther(kFurtherPhysicalDriveOperations, id) ||
                           IsFurther(kParameterPhysicalDriveOperations, id)
                       ? PI::ERR_SUCCESS
                       : PI::ERR_INVALID_OPERATION;
        }
    }

    if (LogicalDrive* drive = found.logicalDrive) {
        switch (id) {
        case PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION: {
            // The layout: level, stripe size and one container of the members by object id.
            PI::CLogicalDrive layout;
            layout.SetID(ObjectID(drive->id));
            layout.SetRAIDLevel(drive->level);
            layout.SetStripeSize(drive->stripeSize);
            PI::CContainer container;
            for (std::uint64_t member : drive->drives) {
                container.AddDrive(PI::CDrive(ObjectID(member)));
            }
            layout.SetContainers({container});
            operation.SetLogicalDrives({layout});
            return PI::ERR_SUCCESS;
        }
        case PI::OP_LOCATE_LOGICAL_DRIVE:
        case PI::OP_STOP_LOCATE_LOGICAL_DRIVE:
            if (apply) {
                drive->locate = id == PI::OP_LOCATE_LOGICAL_DRIVE;
                Changed();
            }
            return PI::ERR_SUCCESS;
        case PI::OP_GET_RAID_MIGRATION_INFORMATION: {
            std::vector<PI::CMigration> migrations;
            for (const Migration& migration : adapter.migrations) {
                if (migration.from == drive->level) {
                    migrations.emplace_back(migration.from, migration.to, migration.minFreeDrives);
                }
            }
            operation.SetMigrations(migrations);
            return PI::ERR_SUCCESS;
        }
        case PI::OP_MIGRATE_LOGICAL_DRIVE: {
            // A check without a layout asks whether the drive can migrate at all.
            if (!apply && operation.GetLogicalDrives().empty()) {
                const bool any =
                    std::any_of(adapter.migrations.begin(), adapter.migrations.end(),
                                [&](const Migration& m) { return m.from == drive->level; });
                return any ? PI::ERR_SUCCESS : PI::ERR_INVALID_OPERATION;
            }
            if (operation.GetLogicalDrives().size() != 1) {
                return PI::ERR_INVALID_PARAMETER;
            }
            const PI::CLogicalDrive& request = operation.GetLogicalDrives()[0];
            auto migration = std::find_if(
                adapter.migrations.begin(), adapter.migrations.end(), [&](const Migration& m) {
                    return m.from == drive->level && m.to == request.GetRAIDLevel();
                });
            std::vector<std::uint64_t> added;
            for (std::uint64_t member : DrivesOf(request)) {
                if (std::find(drive->drives.begin(), drive->drives.end(), member) ==
                    drive->drives.end()) {
                    added.push_back(member);
                }
            }
            if (migration == adapter.migrations.end() ||
                static_cast<int>(added.size()) < migration->minFreeDrives) {
                return PI::ERR_INVALID_PARAMETER;
            }
            if (!AllFree(adapter, added)) {
                return PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE;
            }
            std::vector<std::uint64_t> members = drive->drives;
            members.insert(members.end(), added.begin(), added.end());
            if (const PI::_ERROR_CODE mix = MixRefused(adapter, members); mix != PI::ERR_SUCCESS) {
                return mix;
            }
            if (apply) {
                for (std::uint64_t member : added) {
                    DriveOf(adapter, member)->status = PI::VAL_OPERATIONAL;
                    drive->drives.push_back(member);
                }
                drive->level = request.GetRAIDLevel();
                if (request.GetStripeSize() != 0) {
                    drive->stripeSize = request.GetStripeSize();
                }
                QueueEvent(PI::EVT_MIGRATION_FINISHED, PI::SEVERITY_INFORMATION, drive->id,
                           {adapter.name, std::to_string(drive->number)});
                Changed();
            }
            return PI::ERR_SUCCESS;
        }
        case PI::OP_DELETE: {
            if (apply) {
                RemoveLogicalDrive(adapter, drive->id);
            }
            return PI::ERR_SUCCESS;
        }
        default:
            return IsFurther(kFurtherLogicalDriveOperations, id) ? PI::ERR_SUCCESS
                                                                 : PI::ERR_INVALID_OPERATION;
        }
    }

    if (const Array* array = found.array) {
        if (id != PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY) {
            return PI::ERR_INVALID_OPERATION;
        }
        // The members that failed or are missing, and the free drives that could replace them.
        std::uint64_t failed = 0;
        for (std::uint64_t member : array->drives) {
            const PhysicalDrive* drive = DriveOf(adapter, member);
            if (drive == nullptr || drive->status == PI::VAL_FAILED ||
                drive->status == PI::VAL_MISSING) {
                ++failed;
            }
        }
        std::vector<std::uint64_t> available;
        for (const PhysicalDrive& drive : adapter.physicalDrives) {
            if (Free(&drive)) {
                available.push_back(ObjectID(drive.id));
            }
        }
        PI::CProperty count(PI::PROP_LONG_PARAM, false);
        count.SetValue(failed);
        PI::CProperty drives(PI::PROP_MULTI_LONG_PARAM, false);
        drives.SetValue(available);
        operation.SetProperties({count, drives});
        return PI::ERR_SUCCESS;
    }

    if (Enclosure* enclosure = found.enclosure) {
        if (id != PI::OP_LOCATE_ENCLOSURE && id != PI::OP_STOP_LOCATE_ENCLOSURE) {
            return PI::ERR_INVALID_OPERATION;
        }
        if (apply) {
            enclosure->locate = id == PI::OP_LOCATE_ENCLOSURE;
            Changed();
        }
        return PI::ERR_SUCCESS;
    }
    return PI::ERR_INVALID_OPERATION;
}

void IPLUGINAPI_IMPL::AdvanceWithTime() {
    if (m_State.progressIntervalMs == 0) {
        return;
    }
    const auto interval = std::chrono::milliseconds(m_State.progressIntervalMs);
    const auto now = std::chrono::steady_clock::now();
    // Every activity ends within 100 steps.
    for (int step = 0; step < 100 && now - m_LastAdvance >= interval; ++step) {
        m_LastAdvance += interval;
        AdvanceActivities();
    }
    if (now - m_LastAdvance >= interval) {
        m_LastAdvance = now;
    }
}

void IPLUGINAPI_IMPL::AdvanceActivities() {
    m_ReportedCurrent = false;
    bool changed = false;
    for (Adapter& adapter : m_State.adapters) {
        if (adapter.patrolReadActive) {
            adapter.patrolReadProgress += m_State.progressStep;
            if (adapter.patrolReadProgress >= 100) {
                adapter.patrolReadActive = false;
                adapter.patrolReadProgress = 0;
                QueueEvent(PI::EVT_PATROL_READ_FINISHED, PI::SEVERITY_INFORMATION, adapter.id,
                           {adapter.name});
            }
            changed = true;
        }
        for (PhysicalDrive& drive : adapter.physicalDrives) {
            if (drive.rebuildProgress < 0) {
                continue;
            }
            drive.rebuildProgress += m_State.progressStep;
            changed = true;
            if (drive.rebuildProgress < 100) {
                continue;
            }
            drive.rebuildProgress = -1;
            drive.status = PI::VAL_OPERATIONAL;
            for (LogicalDrive& member : adapter.logicalDrives) {
                if (std::find(member.drives.begin(), member.drives.end(), drive.id) ==
                    member.drives.end()) {
                    continue;
                }
                const bool healthy =
                    std::all_of(member.drives.begin(), member.drives.end(), [&](std::uint64_t d) {
                        const PhysicalDrive* other = DriveOf(adapter, d);
                        return other != nullptr && other->status == PI::VAL_OPERATIONAL;
                    });
                if (healthy) {
                    member.status = PI::VAL_OPERATIONAL;
                }
            }
            QueueEvent(PI::EVT_REBUILD_FINISHED, PI::SEVERITY_INFORMATION, drive.id,
                       {adapter.name, drive.name});
        }
    }
    if (changed) {
        Changed();
    }
}

void IPLUGINAPI_IMPL::QueueEvent(int event, int severity, std::uint64_t local,
                                 const std::vector<std::string>& placeholders) {
    PI::CEvent queued;
    queued.SetSource(m_State.name);
    queued.SetHostName("localhost");
    queued.SetID(ObjectID(local != 0 ? local : PLUGIN_OBJECT));
    queued.SetMessage(event);
    queued.SetSeverity(severity);
    queued.SetTimeStamp(TLX::Misc::now());
    for (std::size_t i = 0; i < placeholders.size() && i < 6; ++i) {
        queued.SetPlaceHolder(static_cast<int>(i + 1), placeholders[i]);
    }
    std::lock_guard<std::mutex> events(m_EventsLock);
    m_Events.push_back(queued);
}

void IPLUGINAPI_IMPL::Changed() {
    m_ReportedCurrent = false;
    std::string error;
    if (!m_StateWriter.Save(m_StatePath, m_State, error)) {
        m_Unsaved = true;
        return;
    }
    WriteThrough();
}

void IPLUGINAPI_IMPL::WriteThrough() {
    DbOperator database;
    // The rows go as one whole: the first write puts every drive of the tree, and a failure in
    // its middle must not leave half a tree that the rows written since believe complete.
    const int result = database.WriteTreeToDatabase([&] {
        DbPlugin plugin{&m_State, ObjectID(PLUGIN_OBJECT)};
        database.UpdatePluginInDatabase(plugin);
        for (auto& [number, removed] : m_DeletedLogicalDrives) {
            m_WrittenLDRows.erase(removed.id);
            for (const Adapter& adapter : m_State.adapters) {
                if (GlobalAdapterNumber(adapter) == number) {
                    DbLD row{&adapter, &removed, m_ModuleID};
                    database.DeleteLDFromDatabase(row);
                }
            }
        }
        for (const Adapter& adapter : m_State.adapters) {
            // A row of an adapter that did not change holds what it would be written with: with
            // many drives, writing them all again at every change would make every operation wait
            // for it.
            auto last = m_WrittenAdapters.find(adapter.id);
            if (last != m_WrittenAdapters.end() && last->second == adapter) {
                continue;
            }
            m_WrittenAdapters.insert_or_assign(adapter.id, adapter);
            // Of a changed adapter only the rows whose columns changed are written: a locate or a
            // drive's state is one row (or none), and looking up every drive's row at every change
            // holds back the change's event for as long as those reads take.
            const bool firstWrite = !m_WrittenAdapterRows.contains(adapter.id);
            DbAdapter row{&adapter, m_ModuleID};
            RaidDataModels::Adapter adapterRecord;
            row.SetDatabaseAdapterProperties(adapterRecord);
            WriteChangedRow(m_WrittenAdapterRows, adapter.id, std::move(adapterRecord),
                            [&] { return database.UpdateAdapterInDatabase(row); });
            // The first write of an adapter's drives to a database made anew inserts each without
            // looking up its row.
            std::optional<DbOperator::NewPDRows> newRows;
            if (firstWrite) {
                newRows = database.BeginNewPDRows(GlobalAdapterNumber(adapter));
            }
            for (const PhysicalDrive& drive : adapter.physicalDrives) {
                DbPD pd{&adapter, &drive, m_ModuleID};
                RaidDataModels::PD record;
                pd.SetDatabasePDProperties(record);
                record.globalAdapterNumber = pd.GetGlobalAdapterNumber();
                WriteChangedRow(m_WrittenPDRows, drive.id, std::move(record),
                                [&] { return database.WritePDToDatabase(pd, newRows); });
            }
            for (const LogicalDrive& drive : adapter.logicalDrives) {
                DbLD ld{&adapter, &drive, m_ModuleID};
                RaidDataModels::LD record;
                ld.SetDatabaseLDProperties(record);
                WriteChangedRow(m_WrittenLDRows, drive.id, std::move(record),
                                [&] { return database.UpdateLDInDatabase(ld); });
            }
        }
    });
    if (result == PI::ERR_SUCCESS) {
        m_DeletedLogicalDrives.clear();
        return;
    }
    // Nothing was kept: the next write-through writes every row again, the deletes among them.
    m_WrittenAdapters.clear();
    m_WrittenAdapterRows.clear();
    m_WrittenPDRows.clear();
    m_WrittenLDRows.clear();
}

} // namespace NAMESPACE_plgtest

// The exports of the plugin contract.
extern "C" PI_PLUGIN_EXPORT PI::_ERROR_CODE createIf(IPLUGINAPI** out) {
    if (out == nullptr) {
        return PI::ERR_INVALID_PARAMETER;
    }
    *out = nullptr;
    try {
        auto* plugin = new NAMESPACE_plgtest::IPLUGINAPI_IMPL();
        plugin->m_ModuleID = plugin->StateModuleID();
        *out = plugin;
        return PI::ERR_SUCCESS;
    } catch (const std::bad_alloc&) {
        return PI::ERR_MEMORY_ERROR;
    }
}

extern "C" PI_PLUGIN_EXPORT void releaseIf(IPLUGINAPI** api) {
    PI::ReleasePluginInterface(api);
}

// Not part of the plugin contract: the count of builds of the objects, for the tests.
extern "C" PI_PLUGIN_EXPORT std::uint64_t plgtestBuilds() {
    return NAMESPACE_plgtest::gBuilds;
}

extern "C" PI_PLUGIN_EXPORT std::uint64_t plgtestBuiltObjects() {
    return NAMESPACE_plgtest::gBuiltObjects;
}
