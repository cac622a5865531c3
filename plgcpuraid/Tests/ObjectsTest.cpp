// The plugin's objects as the core sees them: the plugin object and its settings, the routing of
// the command codes, the states the tool's texts give drives, volumes and adapters, the checks that
// decide which operation may run, and the events of drive status changes.
#include "PluginFixture.h"
#include "Storage.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <iterator>
#include <map>
#include <string>
#include <utility>

namespace {

using namespace VrocTest;

int Choice(const PI::CObject& object, std::int32_t id) {
    int value = -1;
    std::vector<int> choices;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(value, choices);
    }
    return value;
}

const PI::CObject* Named(const std::vector<PI::CObject>& objects, std::int32_t type,
                         const std::string& name) {
    for (const PI::CObject& object : objects) {
        if (object.GetType() == type &&
            Text(object, PI::PROP_NAME).find(name) != std::string::npos) {
            return &object;
        }
    }
    return nullptr;
}

TEST_F(VrocPlugin, ThePluginObjectAnswersAndKeepsItsPollInterval) {
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::uint64_t plugin = Topology().front().GetID();
    EXPECT_EQ(plugin, 0x013A000000000000ULL);
    EXPECT_EQ(Topology()[1].GetID(), 0x013A000000000001ULL);

    PI::CProperty unique(PI::PROP_UNIQUE_ID, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, plugin, &unique), PI::ERR_SUCCESS);
    std::string text;
    unique.GetValue(text);
    EXPECT_EQ(text, "Plugin:ID=314");
    PI::CProperty missing(30001, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, plugin, &missing), PI::ERR_GENERAL);

    const struct {
        int given;
        const char* stored;
    } intervals[] = {{1, "2"}, {300, "255"}, {40, "40"}};
    for (const auto& entry : intervals) {
        PI::CProperty interval(PI::PROP_POLL_INTERVAL, true);
        interval.SetValue(entry.given, 2, 255, 1);
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &interval), PI::ERR_SUCCESS);
        PI::CConfigFile file;
        file.SetFileName("plgcpuraid.ini");
        std::string stored;
        EXPECT_EQ(file.ReadKeyValue("PollInterval", stored, -1, -1), PI::ERR_SUCCESS);
        EXPECT_EQ(stored, entry.stored);
        EXPECT_EQ(Plugin().PollInterval(), static_cast<std::uint32_t>(std::stoi(stored)));
    }
    PI::CProperty other(PI::PROP_NAME, true);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &other), PI::ERR_INVALID_PROPERTY);

    PI::COperation unknown;
    unknown.SetID(PI::OP_START_CHECK);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, plugin, &unknown), PI::ERR_SUCCESS);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, plugin, &unknown), PI::ERR_INVALID_OPERATION);
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Sql("SELECT POLL_INTERVAL FROM Plugin;"), (std::vector<std::string>{"40"}))
        << "the row is rewritten after a plugin operation";
}

TEST_F(VrocPlugin, CommandsReachTheKindsThatHaveThem) {
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    for (std::uint32_t code : {0u, 11u}) {
        EXPECT_EQ(api->Execute(code, 0, nullptr), PI::ERR_INVALID_COMMAND);
    }
    const std::uint64_t array = Id(PI::OBJ_ARRAY, "Array_0000");
    std::vector<PI::COperation> operations;
    EXPECT_EQ(api->Execute(PI::GET_OPERATIONS, array, &operations), PI::ERR_INVALID_OBJECT_ID);
    PI::COperation operation;
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, array, &operation), PI::ERR_INVALID_OBJECT_ID);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, array, &operation), PI::ERR_INVALID_OBJECT_ID);
    std::vector<PI::CProperty> properties;
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, array, &properties), PI::ERR_SUCCESS);
    EXPECT_EQ(properties.size(), 11u);
    PI::CProperty name(PI::PROP_NAME, true);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, array, &name), PI::ERR_INVALID_PROPERTY);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, Id(PI::OBJ_PHYSICAL_DRIVE, "0-3-0-0"), &name),
              PI::ERR_INVALID_PROPERTY);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, 0x013A0000000000FFULL, &properties),
              PI::ERR_INVALID_OBJECT_ID);
}

// What each volume state, RAID level and initialisation lets a volume run.
TEST_F(VrocPlugin, AVolumesStateDecidesWhichOperationMayRun) {
    SimController controller;
    SimArray array;
    array.free = "10 MB";
    const struct {
        const char* name;
        const char* state;
        const char* level;
        bool initialized;
    } volumes[] = {
        {"Idle", "Normal", "1", true},           {"Blank", "Normal", "1", false},
        {"Stripe", "Normal", "0", true},         {"Checking", "Verifying", "1", true},
        {"Fixing", "Verify and fix", "1", true}, {"Degraded", "Degraded", "1", true},
        {"Broken", "Failed", "1", true},         {"Odd", "normal", "1", true},
    };
    for (const auto& entry : volumes) {
        SimArray holder = array;
        holder.name = std::string("Array_") + entry.name;
        SimVolume volume;
        volume.name = entry.name;
        volume.state = entry.state;
        volume.raidLevel = entry.level;
        volume.initialized = entry.initialized;
        volume.details = "12% complete";
        holder.volumes = {volume};
        controller.arrays.push_back(holder);
    }
    controller.arrays[0].free = "11 MB";
    CTestMachine::Simulator().Write({controller});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();

    const struct {
        const char* volume;
        std::int32_t operation;
        PI::_ERROR_CODE result;
    } cases[] = {
        {"Idle", PI::OP_START_CHECK, PI::ERR_SUCCESS},
        {"Idle", PI::OP_START_MDC, PI::ERR_SUCCESS},
        {"Idle", PI::OP_START_BGI, PI::ERR_INVALID_OPERATION},
        {"Idle", PI::OP_CANCEL_CHECK, PI::ERR_INVALID_OPERATION},
        {"Idle", PI::OP_START_REBUILD_TO, PI::ERR_LOGICALDRIVE_NOT_DEGRADED},
        {"Idle", PI::OP_START_OCE, PI::ERR_SUCCESS},
        {"Idle", PI::OP_DELETE, PI::ERR_SUCCESS},
        {"Idle", PI::OP_START_CHECK + 1000, PI::ERR_INVALID_OPERATION},
        {"Blank", PI::OP_START_BGI, PI::ERR_SUCCESS},
        {"Blank", PI::OP_START_CHECK, PI::ERR_LOGICALDRIVE_NOT_INITIALIZED},
        {"Blank", PI::OP_START_OCE, PI::ERR_PD_FULL},
        {"Stripe", PI::OP_START_MDC, PI::ERR_INVALID_OPERATION},
        {"Checking", PI::OP_CANCEL_CHECK, PI::ERR_SUCCESS},
        {"Checking", PI::OP_CANCEL_MDC, PI::ERR_INVALID_OPERATION},
        {"Checking", PI::OP_START_CHECK, PI::ERR_LOGICALDRIVE_BUSY},
        {"Fixing", PI::OP_CANCEL_MDC, PI::ERR_SUCCESS},
        {"Degraded", PI::OP_START_REBUILD_TO, PI::ERR_SUCCESS},
        {"Degraded", PI::OP_START_CHECK, PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL},
        {"Broken", PI::OP_START_REBUILD_TO, PI::ERR_LOGICALDRIVE_NOT_DEGRADED},
        {"Odd", PI::OP_START_CHECK, PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL},
    };
    for (const auto& entry : cases) {
        const PI::CObject* volume = Named(objects, PI::OBJ_LOGICAL_DRIVE, entry.volume);
        ASSERT_NE(volume, nullptr) << entry.volume;
        PI::COperation operation;
        operation.SetID(entry.operation);
        EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, volume->GetID(), &operation), entry.result)
            << entry.volume << " " << entry.operation;
    }
    // A RAID-0 volume offers no step of the consistency check it can never run (its cancel was
    // listed), and keeps its verify.
    const auto offered = [&](const char* name, std::int32_t id) {
        const PI::CObject* volume = Named(objects, PI::OBJ_LOGICAL_DRIVE, name);
        return volume != nullptr &&
               std::any_of(volume->GetOperations().begin(), volume->GetOperations().end(),
                           [id](const PI::COperation& o) { return o.GetID() == id; });
    };
    EXPECT_FALSE(offered("Stripe", PI::OP_START_MDC));
    EXPECT_FALSE(offered("Stripe", PI::OP_CANCEL_MDC));
    EXPECT_TRUE(offered("Stripe", PI::OP_START_CHECK));
    EXPECT_TRUE(offered("Stripe", PI::OP_CANCEL_CHECK));
    EXPECT_TRUE(offered("Idle", PI::OP_START_MDC));
    EXPECT_TRUE(offered("Idle", PI::OP_CANCEL_MDC));

    // The states' status and activity, with the progress only of the activity that runs.
    const struct {
        const char* volume;
        int status;
        int activity;
        std::int32_t progress;
    } states[] = {
        {"Idle", PI::VAL_OPERATIONAL, PI::VAL_IDLE, 0},
        {"Checking", PI::VAL_OPERATIONAL, PI::VAL_CHECKING, PI::PROP_CHECK_PROGRESS},
        {"Fixing", PI::VAL_OPERATIONAL, PI::VAL_MDCING, PI::PROP_MDC_PROGRESS},
        {"Degraded", PI::VAL_DEGRADED, PI::VAL_IDLE, 0},
        {"Broken", PI::VAL_FAILED, PI::VAL_IDLE, 0},
        {"Odd", PI::VAL_UNKNOWN, PI::VAL_IDLE, 0},
    };
    for (const auto& entry : states) {
        const PI::CObject* volume = Named(objects, PI::OBJ_LOGICAL_DRIVE, entry.volume);
        EXPECT_EQ(Choice(*volume, PI::PROP_STATUS), entry.status) << entry.volume;
        EXPECT_EQ(Choice(*volume, PI::PROP_ACTIVITY), entry.activity) << entry.volume;
        for (std::int32_t id : {PI::PROP_BGI_PROGRESS, PI::PROP_CHECK_PROGRESS,
                                PI::PROP_MDC_PROGRESS, PI::PROP_REBUILD_PROGRESS}) {
            int value = 0, minimum = 0, maximum = 0, step = 0;
            const PI::CProperty* progress = volume->FindProperty(id);
            ASSERT_NE(progress, nullptr);
            progress->GetValue(value, minimum, maximum, step);
            EXPECT_EQ(value, id == entry.progress ? 12 : 0) << entry.volume << " " << id;
            EXPECT_EQ(progress->GetSupportedClients(), id == entry.progress ? PI::ALL_CLIENTS : 0u);
        }
    }
    EXPECT_EQ(Choice(*Named(objects, PI::OBJ_LOGICAL_DRIVE, "Stripe"), PI::PROP_STRIPESIZE),
              PI::VAL_64K);
    // A failed volume fails its adapter.
    EXPECT_EQ(Choice(objects[1], PI::PROP_STATUS), PI::VAL_FAILED);
}

// What each disk state and usage makes of a drive, and which operations it then allows.
TEST_F(VrocPlugin, ADisksStateAndUsageDecideItsStatusAndOperations) {
    SimController controller;
    SimDisk spare = Disk("0-1-0-0", "SPARE", "Spare");
    SimDisk risky = Disk("0-2-0-0", "RISKY", "Pass through");
    risky.state = "At risk";
    SimDisk offline = Disk("0-3-0-0", "OFFLINE", "Pass through");
    offline.state = "Offline";
    SimDisk missing = Disk("0-4-0-0", "MISSING:0-4-0-0", "Array member");
    missing.state = "Missing";
    SimDisk cdrom = Disk("0-5-0-0", "CD1", "");
    cdrom.type = "ATAPI";
    cdrom.diskType = "";
    cdrom.model = "HL-DT-ST DVD";
    controller.disks = {spare, risky, offline, missing, cdrom};
    CTestMachine::Simulator().Write({controller});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();

    const struct {
        const char* disk;
        int status;
        std::int32_t operation;
        PI::_ERROR_CODE result;
    } cases[] = {
        {"0-1-0-0", PI::VAL_GLOBAL_HOTSPARE, PI::OP_DELETE_GLOBAL_HOTSPARE, PI::ERR_SUCCESS},
        {"0-1-0-0", PI::VAL_GLOBAL_HOTSPARE, PI::OP_CREATE_GLOBAL_HOTSPARE, PI::ERR_GENERAL},
        {"0-2-0-0", PI::VAL_AVAILABLE_SMART, PI::OP_CREATE_GLOBAL_HOTSPARE, PI::ERR_GENERAL},
        {"0-2-0-0", PI::VAL_AVAILABLE_SMART, PI::OP_DELETE_GLOBAL_HOTSPARE,
         PI::ERR_PHYSICALDRIVE_NOT_HOTSPARE},
        {"0-3-0-0", PI::VAL_OFFLINE, PI::OP_CLEAR_METADATA, PI::ERR_SUCCESS},
        {"0-4-0-0", PI::VAL_FAILED_MISSING, PI::OP_LOCATE_VROC_DEVICE,
         PI::ERR_PHYSICALDRIVE_MISSING},
        {"0-5-0-0", PI::VAL_OPERATIONAL, PI::OP_LOCATE_VROC_DEVICE, PI::ERR_INVALID_OPERATION},
    };
    for (const auto& entry : cases) {
        const PI::CObject* drive = Named(objects, PI::OBJ_PHYSICAL_DRIVE, entry.disk);
        if (drive == nullptr) {
            drive = Named(objects, PI::OBJ_CDROM, entry.disk);
        }
        ASSERT_NE(drive, nullptr) << entry.disk;
        EXPECT_EQ(Choice(*drive, PI::PROP_STATUS), entry.status) << entry.disk;
        PI::COperation operation;
        operation.SetID(entry.operation);
        EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, drive->GetID(), &operation), entry.result)
            << entry.disk << " " << entry.operation;
    }
    // A missing disk is known by its serial number up to the colon; the adapter warns.
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PhysicalDisk WHERE SERIAL_NUMBER = 'MISSING';"),
              (std::vector<std::string>{"1"}));
    EXPECT_EQ(Choice(objects[1], PI::PROP_STATUS), PI::VAL_WARNING);
    EXPECT_TRUE(Named(objects, PI::OBJ_CDROM, "0-5-0-0")->GetOperations().empty());
}

TEST_F(VrocPlugin, AnAdaptersKindDecidesItsSettingsAndItsNameStaysNumbered) {
    SimController empty;
    empty.name = "VMD";
    empty.type = "VMD";
    empty.deviceId = "201D";
    CTestMachine::Simulator().Write({SataController(), empty});
    Start();
    Cycle();
    const std::vector<PI::CObject> objects = Topology();
    EXPECT_EQ(Text(objects[1], PI::PROP_NAME), "Duvuz VROC SATA RAID Controller (0)");
    EXPECT_EQ(Text(objects[2], PI::PROP_NAME),
              "Duvuz VROC Volume Management Device NVMe RAID Controller (1)");
    EXPECT_TRUE(objects[1].FindProperty(PI::PROP_PATROLREAD_MODE)->GetIsSettable());
    EXPECT_FALSE(objects[2].FindProperty(PI::PROP_PATROLREAD_MODE)->GetIsSettable());
    PI::COperation create;
    create.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, objects[1].GetID(), &create), PI::ERR_SUCCESS);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, objects[2].GetID(), &create),
              PI::ERR_NO_PHYSICALDRIVES);
    // A setting still reaches the tool after the name has its number.
    PI::CProperty patrol(PI::PROP_PATROLREAD_MODE, true);
    patrol.SetValue(PI::VAL_AUTOMATIC, {PI::VAL_AUTOMATIC, PI::VAL_DISABLED});
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, objects[1].GetID(), &patrol), PI::ERR_SUCCESS);
    EXPECT_EQ(
        Sql("SELECT NAME FROM Adapter ORDER BY NAME;"),
        (std::vector<std::string>{"Duvuz VROC SATA RAID Controller (0)",
                                  "Duvuz VROC Volume Management Device NVMe RAID Controller (1)"}));
}

// A disk that no drive scan handles (no ATAPI type, no SATA or NVMe disk type, on a controller of
// no known kind) is left out: no drive without id, serial number or name, no row, no child.
TEST_F(VrocPlugin, ADiskOfNoHandledKindIsLeftOut) {
    SimController controller;
    controller.name = "RAID";
    SimDisk odd = Disk("0-1-0-0", "ODD", "Pass through");
    odd.diskType = "SAS";
    SimDisk sata = Disk("0-2-0-0", "S2", "Pass through");
    controller.disks = {odd, sata};
    CTestMachine::Simulator().Write({controller});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    std::vector<std::uint64_t> drives;
    for (const PI::CObject& object : objects) {
        if (object.GetType() == PI::OBJ_PHYSICAL_DRIVE) {
            drives.push_back(object.GetID());
        }
    }
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(Text(*Named(objects, PI::OBJ_PHYSICAL_DRIVE, "0-2-0-0"), PI::PROP_SERIAL_NUMBER),
              "S2");
    EXPECT_EQ(objects[1].GetChildren(), drives);
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk;"), (std::vector<std::string>{"S2"}));
}

// What a controller offering RAID0, RAID1 and RAID10 answers for a create: each level's members,
// stripe sizes, secondary counts, sizes and the two request parameters.
TEST_F(VrocPlugin, TheRaidLevelInformationDescribesEachLevelTheControllerOffers) {
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    PI::COperation information;
    information.SetID(PI::OP_GET_RAID_LEVEL_INFORMATION);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, Topology()[1].GetID(), &information),
              PI::ERR_SUCCESS);
    const std::vector<int> all = {PI::VAL_4K,  PI::VAL_8K,  PI::VAL_16K,
                                  PI::VAL_32K, PI::VAL_64K, PI::VAL_128K};
    const struct {
        std::int32_t id;
        std::int32_t minMembers, maxMembers;
        std::vector<int> stripes;
        std::int32_t defaultStripe;
        std::int32_t minSecondary, maxSecondary;
    } expected[] = {
        // RAID0's largest member count is the controller's "Max Disks/Array" (6).
        {PI::VAL_RAID0, 2, 6, all, PI::VAL_128K, 0, 0},
        {PI::VAL_RAID1, 2, 2, {PI::VAL_64K}, PI::VAL_64K, 0, 0},
        {PI::VAL_RAID10, 4, 4, all, PI::VAL_64K, 1, 8},
    };
    const std::vector<PI::CLevel>& levels = information.GetLevels();
    ASSERT_EQ(levels.size(), std::size(expected));
    for (std::size_t i = 0; i < levels.size(); ++i) {
        const PI::CLevel& level = levels[i];
        SCOPED_TRACE(expected[i].id);
        EXPECT_EQ(level.GetID(), expected[i].id);
        EXPECT_EQ(level.GetMinMemberCount(), expected[i].minMembers);
        EXPECT_EQ(level.GetMaxMemberCount(), expected[i].maxMembers);
        EXPECT_EQ(level.GetStripeSizes(), expected[i].stripes);
        EXPECT_EQ(level.GetDefaultStripeSize(), expected[i].defaultStripe);
        EXPECT_EQ(level.GetMinSecondary(), expected[i].minSecondary);
        EXPECT_EQ(level.GetMaxSecondary(), expected[i].maxSecondary);
        // 1 GiB in 512-byte blocks at least, no upper bound.
        EXPECT_EQ(level.GetMinSize(), 2097152u);
        EXPECT_EQ(level.GetMaxSize(), 0u);
        EXPECT_EQ(level.GetUnits(), PI::UNITS_BLOCK);
        ASSERT_EQ(level.GetProperties().size(), 2u);
        const PI::CProperty& name = level.GetProperties()[0];
        EXPECT_EQ(name.GetID(), PI::PROP_NAME);
        std::string text = "x";
        name.GetValue(text);
        EXPECT_EQ(text, "");
        EXPECT_EQ(name.GetMinStringLength(), 0u);
        EXPECT_EQ(name.GetMaxStringLength(), 16u);
        EXPECT_EQ(name.GetSupportedClients(), 3u);
        EXPECT_TRUE(name.GetIsSettable());
        const PI::CProperty& span = level.GetProperties()[1];
        EXPECT_EQ(span.GetID(), PI::PROP_VMD_SPAN);
        bool on = true;
        span.GetValue(on);
        EXPECT_FALSE(on);
        EXPECT_EQ(span.GetSupportedClients(), 3u);
        EXPECT_TRUE(span.GetIsSettable());
    }
}

// The write cache of an array stays while one of its volumes is busy: no command runs.
TEST_F(VrocPlugin, AnArraysWriteCacheIsNotSwitchedWhileAVolumeWorks) {
    Start();
    const struct {
        const char* state;
        PI::_ERROR_CODE result;
    } cases[] = {
        {"Rebuilding", PI::ERR_LOGICALDRIVE_BUSY},
        {"Verifying", PI::ERR_LOGICALDRIVE_BUSY},
        {"Normal", PI::ERR_SUCCESS},
    };
    for (const auto& entry : cases) {
        SimController controller = SataController();
        controller.arrays[0].volumes[0].state = entry.state;
        CTestMachine::Simulator().Write({controller});
        Cycle();
        PI::CProperty cache(PI::PROP_WRITE_CACHE, true);
        cache.SetValue(true);
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, Id(PI::OBJ_ARRAY, "Array_0000"), &cache),
                  entry.result)
            << entry.state;
        const auto commands = CTestMachine::Simulator().Commands();
        if (entry.result == PI::ERR_SUCCESS) {
            EXPECT_EQ(commands, (std::vector<Args>{{"-M", "-w", "true", "--array", "Array_0000"}}));
        } else {
            EXPECT_TRUE(commands.empty()) << entry.state;
        }
    }
}

TEST_F(VrocPlugin, ADrivesStatusChangeRaisesItsEvents) {
    Start();
    Events();
    const struct {
        const char* state;
        const char* usage;
        std::vector<std::int32_t> events; // newest first
        std::string source;
    } steps[] = {
        {"Normal",
         "Spare",
         {PI::EVT_GLOBAL_HOTSPARE_CREATED},
         "Duvuz VROC SATA RAID Controller (0)"},
        {"At risk", "Spare", {PI::EVT_SMART_ERROR}, "SSDSC2KB480G8 (0-3-0-0)"},
        {"Failed", "Spare", {PI::EVT_PD_STATE_CHANGE_TO_FAIL, PI::EVT_GLOBAL_HOTSPARE_DELETED}, ""},
        {"Normal", "Pass through", {PI::EVT_PD_STATE_CHANGE_TO_NORMAL}, "SSDSC2KB480G8 (0-3-0-0)"},
    };
    for (const auto& step : steps) {
        SimController controller = SataController();
        controller.disks[2].state = step.state;
        controller.disks[2].usage = step.usage;
        CTestMachine::Simulator().Write({controller});
        Cycle();
        std::vector<std::int32_t> seen;
        std::string source;
        for (const PI::CEvent& event : Events()) {
            // Table events of the transition come besides these.
            if (std::find(step.events.begin(), step.events.end(), event.GetMessageA()) !=
                step.events.end()) {
                seen.push_back(event.GetMessageA());
                source = event.GetSource();
            }
        }
        EXPECT_EQ(seen, step.events) << step.state;
        if (!step.source.empty()) {
            EXPECT_EQ(source, step.source) << step.state;
        }
    }
}

} // namespace

namespace {

TEST(VrocSizes, ConvertTheToolsUnitsToMegabytes) {
    const struct {
        double value;
        const char* unit;
        std::uint64_t megabytes;
    } cases[] = {
        {1.5, "TB", 1572864}, {2, "gb", 2048},       {500, "mb", 500},
        {1.82, "GB", 1863},   {1, "PB", 1073741824}, {3, "XB", 3072},
    };
    for (const auto& entry : cases) {
        EXPECT_EQ(NAMESPACE_plgcpuraid::getSizeMB(entry.value, entry.unit), entry.megabytes)
            << entry.value << entry.unit;
    }
}

// Two volumes share an array: each member is listed in both configurations with half its used
// size, the volume with the smaller id first; a spare is a global hot spare of both.
TEST_F(VrocPlugin, TwoVolumesOfAnArrayShareItsDrivesInTheirConfigurations) {
    SimController controller;
    controller.disks = {Disk("0-1-0-0", "S1", "Array member"),
                        Disk("0-2-0-0", "S2", "Array member"), Disk("0-3-0-0", "S3", "Spare")};
    SimArray array;
    array.size = "3000 GB";
    array.free = "1.5 GB";
    array.disks = {"0-1-0-0", "0-2-0-0"};
    SimVolume first;
    first.name = "First";
    first.raidLevel = "0";
    first.stripeSize = "128 KB";
    SimVolume second;
    second.name = "Second";
    second.raidLevel = "0";
    second.stripeSize = "128KB";
    array.volumes = {first, second};
    controller.arrays = {array};
    CTestMachine::Simulator().Write({controller});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject* one = Named(objects, PI::OBJ_LOGICAL_DRIVE, "First");
    const PI::CObject* two = Named(objects, PI::OBJ_LOGICAL_DRIVE, "Second");
    ASSERT_TRUE(one != nullptr && two != nullptr);
    EXPECT_EQ(Choice(*one, PI::PROP_STRIPESIZE), PI::VAL_128K);
    EXPECT_EQ(Choice(*two, PI::PROP_STRIPESIZE), PI::VAL_UNKNOWN);

    // (3,072,000 - 1,536) MB over two disks, in 512-byte blocks, halved between the volumes.
    const std::uint64_t half = (3072000ULL - 1536) / 2 * 2048 / 2;
    const std::uint64_t s3 = Named(objects, PI::OBJ_PHYSICAL_DRIVE, "0-3-0-0")->GetID();
    for (const PI::CObject* volume : {one, two}) {
        PI::COperation get;
        get.SetID(PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
        ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, volume->GetID(), &get), PI::ERR_SUCCESS);
        ASSERT_EQ(get.GetLogicalDrives().size(), 1u);
        const PI::CLogicalDrive& configuration = get.GetLogicalDrives()[0];
        ASSERT_EQ(configuration.GetContainers().size(), 1u);
        const auto& drives = configuration.GetContainers()[0].GetDrives();
        ASSERT_EQ(drives.size(), 2u);
        for (const PI::CDrive& drive : drives) {
            EXPECT_EQ(drive.GetUsedSize(), half);
            EXPECT_EQ(drive.GetStartAddress(), volume == one ? 0 : half);
        }
        EXPECT_EQ(configuration.GetGHS(), std::vector<std::uint64_t>{s3});
        TLX::XML::xml_document document;
        volume->FindProperty(PI::PROP_CONFIGURATION)->GetValue(document);
        EXPECT_STREQ(document.first_child().name(), "LogicalDriveConfiguration");
        // Every reader of the property gets the layout back from it.
        const PI::CLogicalDrive read(document);
        EXPECT_EQ(read.GetContainers(), configuration.GetContainers());
        EXPECT_EQ(read.GetGHS(), configuration.GetGHS());
        EXPECT_EQ(document.first_child().attribute("SpanSize").as_ullong(), 2u);
        EXPECT_EQ(document.first_child()
                      .child("GlobalHotSpares")
                      .child("Drive")
                      .attribute("ObjectID")
                      .as_ullong(),
                  s3);
    }
    TLX::XML::xml_document arrayDocument;
    Named(objects, PI::OBJ_ARRAY, "Array_0000")
        ->FindProperty(PI::PROP_CONFIGURATION)
        ->GetValue(arrayDocument);
    const TLX::XML::xml_node root = arrayDocument.child("ArrayConfiguration");
    EXPECT_EQ(std::distance(root.child("Containers").child("Container").begin(),
                            root.child("Containers").child("Container").end()),
              2);
    EXPECT_EQ(std::distance(root.child("LogicalDrives").begin(), root.child("LogicalDrives").end()),
              2);
    // Less than 2 GB free: the members cannot take another volume.
    EXPECT_EQ(Sql("SELECT CONFIGURABILITY FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S1';"),
              (std::vector<std::string>{"CANNOT_BE_CONFIGURED"}));
}

TEST_F(VrocPlugin, AVolumesRowShowsWhichOperationsItMayRun) {
    SimController controller = SataController();
    controller.arrays[0].volumes[0].state = "Degraded";
    CTestMachine::Simulator().Write({controller});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::vector<std::string> rows = Sql("SELECT LOGICAL_DRIVE_OPERATIONS FROM LogicalDrive;");
    ASSERT_EQ(rows.size(), 1u);
    rapidjson::Document json;
    json.Parse(rows[0].c_str());
    ASSERT_TRUE(json.IsObject()) << rows[0];
    std::map<std::string, bool> possible;
    for (const auto& entry : json["operations"].GetArray()) {
        possible[entry["name"].GetString()] = entry["possible"].GetBool();
    }
    EXPECT_TRUE(possible.at("START_REBUILD_TO"));
    EXPECT_FALSE(possible.at("START_CHECK"));
    EXPECT_TRUE(possible.at("DELETE"));
    ASSERT_EQ(json["tasks"].Size(), 1u);
    EXPECT_STREQ(json["tasks"][0]["name"].GetString(), "START_MDC");
}

// A volume the tool renamed is the volume it was (it keeps its member disks): its id stays and
// its new name is told, never a delete and a create; a missing disk listed twice is no drive.
TEST_F(VrocPlugin, AVolumeRenamedWithTheToolIsToldRenamedAndAMissingDiskListedTwiceIsNoDrive) {
    Start();
    Events();
    const std::uint64_t volume = Id(PI::OBJ_LOGICAL_DRIVE, "");
    SimController controller = SataController();
    controller.arrays[0].volumes[0].name = "Renamed";
    SimDisk missing = Disk("0-5-0-0", "GONE:1", "Array member");
    missing.state = "Missing";
    SimDisk again = missing;
    again.serial = "GONE:2";
    controller.disks.push_back(missing);
    controller.disks.push_back(again);
    CTestMachine::Simulator().Write({controller});
    Cycle();
    std::vector<std::int32_t> seen;
    for (const PI::CEvent& event : Events()) {
        seen.push_back(event.GetMessageA());
    }
    EXPECT_EQ(seen, (std::vector<std::int32_t>{PI::EVT_LOGICALDRIVE_NAME_CHANGED}));
    EXPECT_EQ(Id(PI::OBJ_LOGICAL_DRIVE, "Renamed"), volume);
    EXPECT_EQ(Sql("SELECT NAME FROM LogicalDrive;"), (std::vector<std::string>{"Renamed"}));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PhysicalDisk WHERE SERIAL_NUMBER = 'GONE';"),
              (std::vector<std::string>{"0"}));
}

} // namespace

namespace {

// A new poll interval reaches the worker at once: it wakes the core without a scan and waits the
// new interval from then on.
TEST_F(VrocPlugin, ANewPollIntervalWakesTheWorkerAndTheCore) {
    Start();
    const int wakeups = gWakeups;
    const std::uint64_t scans = PluginChangeCount();
    PI::CProperty interval(PI::PROP_POLL_INTERVAL, true);
    interval.SetValue(200, 2, 255, 1);
    ASSERT_EQ(api->Execute(PI::SET_PROPERTY, Topology().front().GetID(), &interval),
              PI::ERR_SUCCESS);
    EXPECT_TRUE(Within(30s, [&] { return gWakeups > wakeups; }));
    EXPECT_EQ(Plugin().PollInterval(), 200u);
    EXPECT_EQ(PluginChangeCount(), scans + 1) << "the setting counts one change, no scan ran";
}

} // namespace

namespace {

// Every trace line of a start, a cycle with changes, the commands and a stop is written with its
// values, whatever their kinds.
TEST_F(VrocPlugin, TracesEveryStepWithAllFlagsSet) {
    NAMESPACE_plgcpuraid::MODULE_INFO.SetTrcPoints(0xFFFFFFFF);
    Start();
    SimController controller = SataController();
    controller.disks[2].state = "Failed";
    controller.arrays[0].volumes[0].state = "Rebuilding";
    CTestMachine::Simulator().Write({controller}, {{"-M -D", "warn"}, {"-M -U", "fail"}});
    Cycle();
    EXPECT_FALSE(Events().empty());
    std::vector<PI::CProperty> properties;
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, Id(PI::OBJ_ARRAY, ""), &properties),
              PI::ERR_SUCCESS);
    // The delete comes last: the scan that follows an operation takes the volume away.
    const std::uint64_t volume = Id(PI::OBJ_LOGICAL_DRIVE, "Volume_0000");
    for (std::int32_t id : {PI::OP_START_CHECK, PI::OP_START_REBUILD_TO, PI::OP_DELETE}) {
        PI::COperation operation;
        operation.SetID(id);
        api->Execute(PI::CHECK_OPERATION, volume, &operation);
        api->Execute(PI::EXECUTE_OPERATION, volume, &operation);
    }
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    NAMESPACE_plgcpuraid::MODULE_INFO.SetTrcPoints(0);
}

} // namespace

namespace {

PI::COperation CreateRequest(const std::vector<std::uint64_t>& drives, const std::string* name) {
    PI::COperation operation;
    operation.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    PI::CLogicalDrive drive;
    drive.SetRAIDLevel(PI::VAL_RAID1);
    PI::CContainer container;
    for (std::uint64_t id : drives) {
        container.AddDrive(PI::CDrive(id));
    }
    drive.GetContainers().push_back(container);
    operation.SetLogicalDrives({drive});
    if (name != nullptr) {
        PI::CProperty property(PI::PROP_NAME, true);
        property.SetValue(*name);
        operation.SetProperties({property});
    }
    return operation;
}

// What a create request is refused for before the tool hears of it, and the name it gets when it
// names none.
TEST_F(VrocPlugin, ACreateRequestIsCheckedBeforeTheToolRuns) {
    SimController controller = SataController();
    controller.supportedRaid = "0,1,5,10";
    controller.disks.push_back(Disk("0-4-0-0", "S4", "Pass through"));
    controller.arrays[0].volumes[0].state = "Rebuilding";
    SimArray other;
    other.name = "Array_0002";
    SimVolume third;
    third.name = "Volume_0002";
    other.volumes = {third};
    controller.arrays.push_back(other);
    CTestMachine::Simulator().Write({controller});
    Start();
    const std::vector<PI::CObject> objects = Topology();
    ASSERT_EQ(objects[1].GetOperations()[0].GetLevels().size(), 3u) << "RAID5 is not taken";
    const std::uint64_t adapter = objects[1].GetID();
    const std::uint64_t s1 = Id(PI::OBJ_PHYSICAL_DRIVE, "0-1-0-0");
    const std::uint64_t s2 = Id(PI::OBJ_PHYSICAL_DRIVE, "0-2-0-0");
    const std::uint64_t s3 = Id(PI::OBJ_PHYSICAL_DRIVE, "0-3-0-0");
    const std::uint64_t s4 = Id(PI::OBJ_PHYSICAL_DRIVE, "0-4-0-0");
    const std::string taken = "Volume_0000";
    const std::string otherCase = "volume_0000";
    const struct {
        std::vector<std::uint64_t> drives;
        const std::string* name;
        PI::_ERROR_CODE result;
        std::vector<std::string> command;
    } cases[] = {
        {{s3, s4}, &taken, PI::ERR_INVALID_PARAMETER, {}},
        {{s3, 0x013A0000000000FFULL}, nullptr, PI::ERR_INVALID_PARAMETER, {}},
        {{s3, s1}, nullptr, PI::ERR_ONLY_ARRAY, {}},
        {{s1, s2}, nullptr, PI::ERR_PHYSICALDRIVE_BUSY, {}},
        {{}, nullptr, PI::ERR_GENERAL, {}},
        {{s3, s4},
         &otherCase,
         PI::ERR_SUCCESS,
         {"-C", "-l", "1", "-n", "volume_0000", "0-3-0-0", "0-4-0-0"}},
        {{s3, s4},
         nullptr,
         PI::ERR_SUCCESS,
         {"-C", "-l", "1", "-n", "Volume_0001", "0-3-0-0", "0-4-0-0"}},
    };
    for (const auto& entry : cases) {
        Fresh({controller});
        PI::COperation request = CreateRequest(entry.drives, entry.name);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, adapter, &request), entry.result);
        const auto commands = CTestMachine::Simulator().Commands();
        if (entry.command.empty()) {
            EXPECT_TRUE(commands.empty());
        } else {
            EXPECT_EQ(commands, std::vector<std::vector<std::string>>{entry.command});
        }
    }
}

} // namespace

namespace {

// A size that no device reports (all ones of a byte count in megabytes) is unknown in the rows of
// a disk and of a volume, as on the command line; a reported size is stored.
TEST_F(VrocPlugin, ASizeNoDeviceReportsIsUnknownInTheRowsOfADiskAndAVolume) {
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    for (const auto& [size, stored] :
         {std::pair<std::uint64_t, std::string>{~std::uint64_t{0} >> 20, "NULL"},
          {457862, "457862"}}) {
        NAMESPACE_plgcpuraid::CVROCPhysicalDrive disk;
        disk.m_SizeMB = size;
        RaidDataModels::PD diskRecord;
        Plugin().FillRecord(disk, diskRecord);
        EXPECT_EQ(DatabaseORM::storedLiteral(diskRecord, &RaidDataModels::PD::physicalSize), stored)
            << size;
        EXPECT_EQ(DatabaseORM::storedLiteral(diskRecord, &RaidDataModels::PD::configSize), stored)
            << size;
        NAMESPACE_plgcpuraid::CVROCLogicalDrive volume;
        volume.m_LogicalSizeMB = size;
        RaidDataModels::LD volumeRecord;
        Plugin().FillRecord(volume, volumeRecord);
        EXPECT_EQ(DatabaseORM::storedLiteral(volumeRecord, &RaidDataModels::LD::logicalSize),
                  stored)
            << size;
    }
}

} // namespace
