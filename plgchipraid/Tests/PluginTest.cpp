// The Marvell plugin through the plugin contract, in-process, on the simulated machine: what it
// reports, the settings it keeps, the events and rows its worker's cycles make, and how it stops.
// The poll interval is the longest there is, so that only the first cycle and the cycles a test
// asks for run.
#include "Linux/MvApi_Linux.h"
#include "PluginFixture.h"
#include "TlxxStateChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace MarvellTest;
using namespace std::chrono_literals;
using NAMESPACE_plgchipraid::IPLUGINAPI_IMPL;

TEST_F(MarvellPlugin, MachineWithoutStateFileHasNoSupportedHardware) {
    std::vector<PI::CAdapterID> adapters(1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Initialize(adapters), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "plgchipraid:  Initialize:  adapter count is 0\n");
    EXPECT_TRUE(adapters.empty());
    EXPECT_TRUE(Sql("SELECT NAME FROM Plugin;").empty());
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
}

TEST_F(MarvellPlugin, InitializeReportsTheMachineAndWritesItsRows) {
    Write({MirrorAdapter()});
    std::vector<PI::CAdapterID> adapters;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "plgchipraid:  Initialize:  adapter count is 1\n");
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].GetBus(), 5);
    EXPECT_EQ(adapters[0].GetAdapterIndex(), 0);
    EXPECT_EQ(adapters[0].GetAdapterNumber(), -1);

    const std::vector<PI::CObject> objects = Topology();
    ASSERT_EQ(objects.size(), 6u);
    const PI::CObject& plugin = objects[0];
    EXPECT_EQ(plugin.GetID(), 0x013C000000000000ULL);
    EXPECT_EQ(plugin.GetType(), PI::OBJ_PLUGIN);
    EXPECT_EQ(Text(plugin, PI::PROP_NAME), "Marvell-Plugin");
    EXPECT_EQ(Text(plugin, PI::PROP_UNIQUE_ID), "Plugin:ID=316");
    ASSERT_EQ(plugin.GetOperations().size(), 1u);
    EXPECT_EQ(plugin.GetOperations()[0].GetID(), PI::OP_GET_EVENTS);
    const PI::CObject* adapter = OfType(objects, PI::OBJ_SATA_ADAPTER);
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(plugin.GetChildren(), std::vector<std::uint64_t>{adapter->GetID()});
    EXPECT_EQ(adapter->GetParents(), std::vector<std::uint64_t>{plugin.GetID()});
    // Disks first, then the logical drive.
    std::vector<std::uint64_t> children;
    for (std::size_t i = 0; i < 3; ++i) {
        children.push_back(OfType(objects, PI::OBJ_PHYSICAL_DRIVE, i)->GetID());
    }
    const PI::CObject* drive = OfType(objects, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_NE(drive, nullptr);
    children.push_back(drive->GetID());
    EXPECT_EQ(adapter->GetChildren(), children);
    EXPECT_EQ(drive->GetParents(), std::vector<std::uint64_t>{adapter->GetID()});
    for (const PI::CObject& object : objects) {
        EXPECT_EQ(PI::ModuleOfObject(object.GetID()), 316u);
    }
    // The adapter's level query comes answered.
    const auto& operations = adapter->GetOperations();
    ASSERT_EQ(operations.size(), 3u);
    EXPECT_EQ(operations[0].GetID(), PI::OP_GET_RAID_LEVEL_INFORMATION);
    ASSERT_EQ(operations[0].GetLevels().size(), 1u);
    EXPECT_EQ(operations[0].GetLevels()[0].GetID(), PI::VAL_RAID1);
    EXPECT_EQ(Text(*drive, PI::PROP_NAME), "VD0");

    EXPECT_EQ(
        Sql("SELECT NAME, UNIQUE_ID, VENDOR, VERSION, POLL_INTERVAL FROM Plugin;"),
        (std::vector<std::string>{"Marvell-Plugin", "Plugin:ID=316", "Marvell", "7.10.2", "255"}));
    EXPECT_EQ(Sql("SELECT NAME, PRODUCT, STATUS, UNIQUE_ID, BUS FROM Adapter;"),
              (std::vector<std::string>{"MIRAB KR200", "MIRAB KR200", "OK",
                                        "PCI:Bus=5&Device=0&Function=0", "5"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS || ' ' || CONFIGURABILITY FROM "
                  "PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"S0 OPERATIONAL CANNOT_BE_CONFIGURED",
                                        "S1 OPERATIONAL CANNOT_BE_CONFIGURED",
                                        "S2 AVAILABLE CAN_BE_CONFIGURED"}));
    EXPECT_EQ(Sql("SELECT NAME, RAID_LEVEL, STARUS, ACTIVITY FROM LogicalDrive;"),
              (std::vector<std::string>{"VD0", "RAID1", "OPERATIONAL", "IDLE"}));
    EXPECT_EQ(Associations(),
              (std::vector<std::string>{
                  "PCI:Bus=5&Device=0&Function=0&LDID=0 PCI:Bus=5&Device=0&Function=0&PDID=0",
                  "PCI:Bus=5&Device=0&Function=0&LDID=0 PCI:Bus=5&Device=0&Function=0&PDID=1"}));
}

TEST_F(MarvellPlugin, CommandsAnswerTheirErrorsForWrongCodesObjectsAndProperties) {
    Write({MirrorAdapter()});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::vector<PI::CObject> objects = Topology();
    std::vector<PI::CProperty> properties(1);
    EXPECT_EQ(api->Execute(0, 0, &properties), PI::ERR_INVALID_COMMAND);
    EXPECT_EQ(api->Execute(11, 0, &properties), PI::ERR_INVALID_COMMAND);
    EXPECT_EQ(properties.size(), 1u);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, 0x0131000000000000ULL, &properties),
              PI::ERR_INVALID_OBJECT_ID);
    EXPECT_TRUE(properties.empty());

    PI::CProperty missing(PI::PROP_TEMPERATURE, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, objects[0].GetID(), &missing), PI::ERR_GENERAL);
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string("x"));
    const PI::CObject* adapter = OfType(objects, PI::OBJ_SATA_ADAPTER);
    const PI::CObject* disk = OfType(objects, PI::OBJ_PHYSICAL_DRIVE);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, adapter->GetID(), &name), PI::ERR_INVALID_PROPERTY);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, disk->GetID(), &name), PI::ERR_INVALID_PROPERTY);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, objects[0].GetID(), &name), PI::ERR_INVALID_PROPERTY);
    PI::COperation operation;
    operation.SetID(PI::OP_LOCATE_DEVICE);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, disk->GetID(), &operation), PI::ERR_SUCCESS);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, disk->GetID(), &operation),
              PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, objects[0].GetID(), &operation),
              PI::ERR_INVALID_OPERATION);
    std::vector<PI::COperation> operations(1);
    EXPECT_EQ(api->Execute(PI::GET_OPERATIONS, disk->GetID(), &operations), PI::ERR_SUCCESS);
    EXPECT_TRUE(operations.empty());
}

TEST_F(MarvellPlugin, PollIntervalIsReadAndWrittenWithinTwoTo255Seconds) {
    std::ofstream(CTestMachine::Bin() / "plgchipraid.ini") << "[Settings]\nPollInterval=1\n";
    Write({MirrorAdapter()});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    EXPECT_EQ(Plugin().PollInterval(), 2);
    const std::uint64_t plugin = Topology().front().GetID();
    const struct {
        int value, minimum, maximum;
        int stored;
    } cases[] = {
        {1, 2, 255, 2},
        {40, 2, 255, 40},
        {300, 2, 255, 255},
        // A client's own range does not carry the interval outside what the plugin takes.
        {0, 0, 1000, 2},
        {1000, 0, 1000, 255},
    };
    for (const auto& c : cases) {
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(c.value, c.minimum, c.maximum, 1);
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &property), PI::ERR_SUCCESS);
        EXPECT_EQ(Plugin().PollInterval(), c.stored) << c.value;
        PI::CConfigFile file;
        file.SetFileName("plgchipraid.ini");
        std::string written;
        file.ReadKeyValue("PollInterval", written, -1, -1);
        EXPECT_EQ(written, std::to_string(c.stored));
    }
    PI::CProperty read(PI::PROP_POLL_INTERVAL, false);
    ASSERT_EQ(api->Execute(PI::GET_PROPERTY, plugin, &read), PI::ERR_SUCCESS);
    int value = 0, minimum = 0, maximum = 0, step = 0;
    read.GetValue(value, minimum, maximum, step);
    EXPECT_EQ(std::vector<int>({value, minimum, maximum, step}),
              std::vector<int>({255, 2, 255, 1}));
}

// A done answer to a new poll interval means that the plugin's row shows it: read at once, and
// still once the scan that the short interval brings is held in the library, where the worker,
// which writes the row at the end of a scan, cannot write it.
TEST_F(MarvellPlugin, ANewPollIntervalIsInItsRowWhenAnsweredThoughTheScanAfterItIsHeld) {
    std::ofstream(CTestMachine::Bin() / "plgchipraid.ini") << "[Settings]\nPollInterval=255\n";
    Write({MirrorAdapter()});
    Start();
    const auto row = [this] { return Sql("SELECT POLL_INTERVAL FROM Plugin;"); };
    ASSERT_EQ(row(), (std::vector<std::string>{"255"}));
    const std::uint64_t plugin = Topology().front().GetID();
    const std::uint64_t before = CTestMachine::Simulator().Hangs();
    CTestMachine::Simulator().Hang(true);
    PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
    property.SetValue(2, 2, 255, 1);
    ASSERT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &property), PI::ERR_SUCCESS);
    EXPECT_EQ(row(), (std::vector<std::string>{"2"}));
    ASSERT_TRUE(Within(30s, [&] { return CTestMachine::Simulator().Hangs() > before; }));
    EXPECT_EQ(row(), (std::vector<std::string>{"2"}));
    EXPECT_EQ(Plugin().PollInterval(), 2);
    CTestMachine::Simulator().Hang(false);
}

// The number the core gives the adapter names it for good: the scans that follow name it alike, so
// that two controllers of one product never share a name, in the tree, its row or a task's path.
TEST_F(MarvellPlugin, AdapterIdsNameTheAdapterForGood) {
    Write({MirrorAdapter()});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    adapters[0].SetAdapterNumber(3);
    const std::uint64_t before = PluginChangeCount();
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
    const auto name = [&] {
        return Text(*OfType(Topology(), PI::OBJ_SATA_ADAPTER), PI::PROP_NAME);
    };
    EXPECT_EQ(name(), "MIRAB KR200 (3)");
    ASSERT_TRUE(Within(10s, [&] { return PluginChangeCount() > before; }));
    Cycle();
    EXPECT_EQ(name(), "MIRAB KR200 (3)");
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Sql("SELECT NAME FROM Adapter;"), std::vector<std::string>{"MIRAB KR200 (3)"});
}

// Ten cycles over an unchanged machine: no event, the same rows, and the association rows of the
// logical drive are its RAID-member disks, not the free or the failed disk beside them.
TEST_F(MarvellPlugin, UnchangedMachineKeepsItsRowsAndAssociationsOverTenCycles) {
    SimAdapter machine = MirrorAdapter();
    SimDisk failed = machine.disks[2];
    failed.id = 3;
    failed.serial = "S3";
    failed.raidStatus = 8;
    machine.disks.push_back(failed);
    Write({machine});
    Start();
    const std::vector<std::string> expected = {
        "PCI:Bus=5&Device=0&Function=0&LDID=0 PCI:Bus=5&Device=0&Function=0&PDID=0",
        "PCI:Bus=5&Device=0&Function=0&LDID=0 PCI:Bus=5&Device=0&Function=0&PDID=1"};
    EXPECT_EQ(Associations(), expected);
    const std::vector<std::string> rows =
        Sql("SELECT ID, INTERNAL_ID FROM PhysicalDisk UNION ALL SELECT ID, INTERNAL_ID FROM "
            "LogicalDrive UNION ALL SELECT ID, NAME FROM Adapter;");
    const std::vector<PI::CObject> before = Topology();
    for (int cycle = 0; cycle < 10; ++cycle) {
        Cycle();
    }
    EXPECT_EQ(Associations(), expected);
    EXPECT_EQ(Sql("SELECT count(*) FROM PDLDAssociationClass;"), std::vector<std::string>{"2"});
    EXPECT_EQ(Sql("SELECT ID, INTERNAL_ID FROM PhysicalDisk UNION ALL SELECT ID, INTERNAL_ID FROM "
                  "LogicalDrive UNION ALL SELECT ID, NAME FROM Adapter;"),
              rows);
    EXPECT_TRUE(Events().empty());
    // Only the plugin object counts the cycles; the others are as they were.
    const std::vector<PI::CObject> after = Topology();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 1; i < after.size(); ++i) {
        EXPECT_EQ(after[i].GetChangeCount(), before[i].GetChangeCount()) << i;
    }
    EXPECT_EQ(after[0].GetChangeCount(), before[0].GetChangeCount() + 10);
}

TEST_F(MarvellPlugin, ChangesAndControllerRecordsRaiseEventsNewestFirst) {
    Write({MirrorAdapter()});
    Start();
    const std::vector<PI::CObject> before = Topology();
    const std::uint64_t adapterId = OfType(before, PI::OBJ_SATA_ADAPTER)->GetID();
    const std::uint64_t removedId = OfType(before, PI::OBJ_PHYSICAL_DRIVE, 2)->GetID();
    CTestMachine::Simulator().Update([](rapidjson::Document& state) {
        rapidjson::Value& adapter = state["adapters"][0];
        adapter["disks"].Erase(adapter["disks"].Begin() + 2);
        rapidjson::Value event(rapidjson::kObjectType);
        auto& allocator = state.GetAllocator();
        event.AddMember("class", 12, allocator);
        event.AddMember("code", 12, allocator);
        event.AddMember("device", 4, allocator);
        event.AddMember("severity", 4, allocator);
        event.AddMember("sequence", 77, allocator);
        rapidjson::Value parameters(rapidjson::kArrayType);
        parameters.PushBack(1, allocator);
        event.AddMember("parameters", parameters, allocator);
        adapter["events"].PushBack(event, allocator);
    });
    Cycle();
    const std::vector<PI::CEvent> events = Events();
    ASSERT_EQ(events.size(), 2u);
    // The controller's record was collected last, so it comes first.
    EXPECT_EQ(events[0].GetMessageA(), 12317);
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_WARNING);
    EXPECT_EQ(events[0].GetPlaceHolder2(), "4");
    EXPECT_EQ(events[0].GetPlaceHolder3(), "1");
    EXPECT_EQ(events[0].GetSequenceNumber(), 77u);
    EXPECT_EQ(events[1].GetMessageA(), PI::EVT_PNPREMOVE);
    EXPECT_EQ(events[1].GetSeverity(), PI::SEVERITY_WARNING);
    EXPECT_EQ(events[1].GetID(), adapterId);
    EXPECT_EQ(events[1].GetSource(), "ACME SSD1000 (2)");
    EXPECT_EQ(events[1].GetPlaceHolder1(), "MIRAB KR200 (0)"); // the name the numbering gave it
    EXPECT_EQ(events[1].GetPlaceHolder2(), "2");
    for (const PI::CEvent& event : events) {
        EXPECT_EQ(event.GetID(), adapterId);
    }
    EXPECT_GT(gWakeups.load(), 0);

    const std::vector<PI::CObject> after = Topology();
    EXPECT_EQ(OfType(after, PI::OBJ_PHYSICAL_DRIVE, 2), nullptr);
    const PI::CObject* adapter = OfType(after, PI::OBJ_SATA_ADAPTER);
    EXPECT_EQ(std::count(adapter->GetChildren().begin(), adapter->GetChildren().end(), removedId),
              0);
    EXPECT_GT(adapter->GetChangeCount(), OfType(before, PI::OBJ_SATA_ADAPTER)->GetChangeCount());
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"S0", "S1"}));
    EXPECT_TRUE(Events().empty());
}

// A rebuild runs on the drive's members; the free disk beside them stays idle.
// The machine's PCI list shows two Marvell controllers: the library's third and fourth adapters
// have no address there, and are still two adapters with a logical drive each.
// Another disk put in the place of one (another serial) takes neither its object nor its row.
TEST_F(MarvellPlugin, AnotherDiskAtTheSamePlaceIsRemovedAndAddedWithItsRow) {
    Write({MirrorAdapter()});
    Start();
    Events();
    const std::uint64_t old = OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE, 2)->GetID();
    SimAdapter adapter = MirrorAdapter();
    adapter.disks.back().serial = "S9";
    Write({adapter});
    Cycle();
    EXPECT_EQ(VxTest::Messages(Events()),
              (std::vector<std::int32_t>{PI::EVT_PNPADD, PI::EVT_PNPREMOVE}));
    const std::vector<PI::CObject> objects = Topology();
    ASSERT_NE(OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 2), nullptr);
    EXPECT_NE(OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 2)->GetID(), old);
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"S0", "S1", "S9"}));
}

TEST_F(MarvellPlugin, AdaptersWithoutAPciAddressStayApart) {
    std::vector<SimAdapter> machine;
    for (char prefix : {'A', 'B', 'C', 'D'}) {
        SimAdapter adapter = MirrorAdapter();
        for (SimDisk& disk : adapter.disks) {
            disk.serial = prefix + std::to_string(disk.id);
        }
        adapter.logicalDrives[0].name = std::string("VD") + prefix;
        machine.push_back(adapter);
    }
    Write(machine);
    Start();
    std::vector<std::string> locations;
    for (const PI::CObject& object : Topology()) {
        if (object.GetType() == PI::OBJ_SATA_ADAPTER) {
            locations.push_back(Text(object, PI::PROP_UNIQUE_ID));
        }
    }
    const std::set<std::string> distinct(locations.begin(), locations.end());
    EXPECT_EQ(distinct.size(), 4u) << ::testing::PrintToString(locations);
    EXPECT_EQ(Sql("SELECT NAME FROM LogicalDrive ORDER BY 1;"),
              (std::vector<std::string>{"VDA", "VDB", "VDC", "VDD"}));
    EXPECT_EQ(Sql("SELECT COUNT(DISTINCT UNIQUE_ID) FROM Adapter;"), std::vector<std::string>{"4"});
    EXPECT_EQ(Sql("SELECT COUNT(DISTINCT UNIQUE_ID) FROM PhysicalDisk;"),
              std::vector<std::string>{"12"});
    // A cycle finds the same machine: nothing is removed or added.
    Events();
    Cycle();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Sql("SELECT NAME FROM LogicalDrive ORDER BY 1;"),
              (std::vector<std::string>{"VDA", "VDB", "VDC", "VDD"}));
}

// A scan the library failed keeps the model: no event but the one that tells of the failure, the
// same rows, and a next good scan that finds the objects under their old ids. A call the library
// answers as succeeded with records no controller could give (another version of the library, a
// corrupted state) fails the scan in the same way, and its event says what made no sense.
TEST_F(MarvellPlugin, AFailingLibraryKeepsTheModelAndTellsOfItOnce) {
    using namespace MvApi;
    SimAdapter second = MirrorAdapter();
    for (SimDisk& disk : second.disks) {
        disk.serial = "T" + std::to_string(disk.id);
    }
    Write({MirrorAdapter(), second});
    Start();
    Events();
    const auto ids = [&] { return VxTest::Ids(Topology()); };
    const auto rows = [&] {
        return Sql("SELECT SERIAL_NUMBER || ' ' || STATUS FROM PhysicalDisk UNION ALL SELECT "
                   "UNIQUE_ID || ' ' || STARUS FROM LogicalDrive UNION ALL SELECT UNIQUE_ID FROM "
                   "Adapter ORDER BY 1;");
    };
    const std::vector<PI::CObject> objects = Topology();
    const std::vector<std::uint64_t> before = ids();
    const std::vector<std::string> stored = rows();
    ASSERT_EQ(stored.size(), 6u + 2 + 2);
    const std::vector<std::string> associations = Associations();
    ASSERT_EQ(associations.size(), 4u);
    const auto failing = [&](const char* call) {
        return [call] {
            CTestMachine::Simulator().Update([call](rapidjson::Document& state) {
                rapidjson::Value& adapter = state["adapters"][1];
                adapter.RemoveMember("fail");
                rapidjson::Value fail(rapidjson::kObjectType);
                fail.AddMember(rapidjson::StringRef(call), 7, state.GetAllocator());
                adapter.AddMember("fail", fail, state.GetAllocator());
            });
        };
    };
    const std::filesystem::path file = CTestMachine::Simulator().StateFile();
    const auto unreadable = [file] { std::ofstream(file, std::ios::trunc) << "{ not a machine"; };
    const auto garbling = [&](const char* call, std::vector<SimPatch> patches) {
        return [&second, call, patches] {
            SimAdapter garbled = second;
            garbled.garble[call] = patches;
            CTestMachine::Simulator().Write({0, 0, {MirrorAdapter(), garbled}});
        };
    };
    const auto disk = [](std::size_t i, std::size_t field) {
        return HEADER_SIZE + i * DISK_ENTRY_SIZE + field;
    };
    const struct {
        std::function<void()> breakIt;
        const char* what;
        // The event's text, where it is checked whole.
        std::string told;
    } cases[] = {
        {failing("MV_Adapter_GetInfo"), "the second adapter's record", {}},
        {failing("MV_PD_GetHDInfo_Ext"), "the second adapter's disk list", {}},
        {failing("MV_LD_GetInfo"), "the second adapter's logical drives", {}},
        {unreadable, "a state the library cannot read", {}},
        {garbling("MV_Adapter_GetInfo",
                  {{ADAPTER_MAX_DISKS_BYTE, {0}}, {ADAPTER_MAX_DISKS, {0, 0}}}),
         "an adapter record without disk ports",
         "MV_Adapter_GetInfo on adapter 1 answered nonsense: an adapter without disk ports"},
        {garbling("MV_PD_GetHDInfo_Ext", {{HEADER_RETURNED, {9, 0}}}),
         "a disk list longer than asked for",
         "MV_PD_GetHDInfo_Ext on adapter 1 answered nonsense: 9 disks where 8 were asked for"},
        // Entries beyond the three disks, left as the buffer was.
        {garbling("MV_PD_GetHDInfo_Ext", {{HEADER_RETURNED, {5, 0}}}),
         "a disk list counting empty entries",
         "MV_PD_GetHDInfo_Ext on adapter 1 answered nonsense: disks with the same id 0"},
        {garbling("MV_PD_GetHDInfo_Ext", {{disk(2, DISK_ID), {1, 0}}}), "a disk id twice",
         "MV_PD_GetHDInfo_Ext on adapter 1 answered nonsense: disks with the same id 1"},
        {garbling("MV_PD_GetHDInfo_Ext",
                  {{disk(2, DISK_SERIAL), std::vector<std::uint8_t>(DISK_SERIAL_SIZE, ' ')}}),
         "a blank serial",
         "MV_PD_GetHDInfo_Ext on adapter 1 answered nonsense: disk 2 without a serial"},
        {garbling("MV_PD_GetHDInfo_Ext",
                  {{disk(0, DISK_SERIAL), std::vector<std::uint8_t>(DISK_SERIAL_SIZE, 0xFF)}}),
         "a serial that is not text",
         "MV_PD_GetHDInfo_Ext on adapter 1 answered nonsense: disk 0 without a serial"},
        {garbling("MV_LD_GetInfo", {{HEADER_RETURNED, {5, 0}}}),
         "a logical-drive list longer than asked for",
         "MV_LD_GetInfo on adapter 1 answered nonsense: 5 logical drives where 4 were asked for"},
        {garbling("MV_LD_GetInfo",
                  {{HEADER_SIZE + LD_NAME, std::vector<std::uint8_t>(LD_NAME_FIELD, 'A')}}),
         "a logical drive's name without its end",
         "MV_LD_GetInfo on adapter 1 answered nonsense: logical drive 0 with an unterminated "
         "name"},
    };
    for (const auto& entry : cases) {
        entry.breakIt();
        Cycle();
        const std::vector<PI::CEvent> events = Events();
        ASSERT_EQ(events.size(), 1u) << entry.what;
        EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR) << entry.what;
        EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR) << entry.what;
        EXPECT_EQ(events[0].GetID(), objects[0].GetID()) << entry.what;
        EXPECT_EQ(events[0].GetDetails().rfind("The Marvell management library fails: ", 0), 0u)
            << events[0].GetDetails();
        if (!entry.told.empty()) {
            EXPECT_EQ(events[0].GetDetails(),
                      "The Marvell management library fails: " + entry.told);
        }
        EXPECT_EQ(rows(), stored) << entry.what;
        EXPECT_EQ(Associations(), associations) << entry.what;
        EXPECT_EQ(ids(), before) << entry.what;
        // Told once while the failure lasts.
        Cycle();
        EXPECT_TRUE(Events().empty()) << entry.what;
        Write({MirrorAdapter(), second});
        Cycle();
        EXPECT_TRUE(Events().empty()) << entry.what;
        EXPECT_EQ(rows(), stored) << entry.what;
        EXPECT_EQ(Associations(), associations) << entry.what;
        EXPECT_EQ(ids(), before) << entry.what;
    }
}

TEST_F(MarvellPlugin, RebuildShowsOnTheMembersOfItsDriveAndWarnsOnTheAdapter) {
    SimAdapter machine = MirrorAdapter();
    machine.logicalDrives[0].status = 1;
    machine.logicalDrives[0].bga = {1, 1, 30, 0};
    Write({machine});
    Start();
    const std::vector<PI::CObject> objects = Topology();
    for (std::size_t i = 0; i < 2; ++i) {
        const PI::CObject& member = *OfType(objects, PI::OBJ_PHYSICAL_DRIVE, i);
        EXPECT_EQ(Choice(member, PI::PROP_ACTIVITY), PI::VAL_REBUILDING) << i;
        int progress = 0, minimum = 0, maximum = 0, step = 0;
        ASSERT_NE(member.FindProperty(PI::PROP_REBUILD_PROGRESS), nullptr);
        member.FindProperty(PI::PROP_REBUILD_PROGRESS)->GetValue(progress, minimum, maximum, step);
        EXPECT_EQ(progress, 30);
    }
    const PI::CObject& free = *OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 2);
    EXPECT_EQ(Choice(free, PI::PROP_ACTIVITY), PI::VAL_IDLE);
    EXPECT_EQ(free.FindProperty(PI::PROP_REBUILD_PROGRESS), nullptr);
    EXPECT_EQ(Choice(*OfType(objects, PI::OBJ_SATA_ADAPTER), PI::PROP_STATUS), PI::VAL_WARNING);
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || ACTIVITY FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"S0 REBUILDING", "S1 REBUILDING", "S2 IDLE"}));
}

TEST_F(MarvellPlugin, CreatedMirrorShowsAtTheNextCycleWithItsEventAndRows) {
    SimAdapter machine = MirrorAdapter();
    SimDisk fourth = machine.disks[2];
    fourth.id = 3;
    fourth.serial = "S3";
    machine.disks.push_back(fourth);
    Write({machine});
    Start();
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject* adapter = OfType(objects, PI::OBJ_SATA_ADAPTER);
    PI::COperation create;
    create.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    ASSERT_EQ(api->Execute(PI::CHECK_OPERATION, adapter->GetID(), &create), PI::ERR_SUCCESS);
    PI::CLogicalDrive drive;
    drive.SetRAIDLevel(PI::VAL_RAID1);
    PI::CContainer container;
    container.AddDrive(PI::CDrive(OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 2)->GetID()));
    container.AddDrive(PI::CDrive(OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 3)->GetID()));
    drive.SetContainers({container});
    create.SetLogicalDrives({drive});
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string("Backup"));
    create.SetProperties({name});
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, adapter->GetID(), &create), PI::ERR_SUCCESS);
    const rapidjson::Document state = CTestMachine::Simulator().Read();
    const rapidjson::Value& request = state["adapters"][0]["requests"][0];
    EXPECT_EQ(request["disks"][0].GetUint(), 2u);
    EXPECT_EQ(request["disks"][1].GetUint(), 3u);
    EXPECT_EQ(request["stripeKB"].GetUint(), 64u);
    EXPECT_STREQ(request["name"].GetString(), "Backup");

    Cycle();
    // The drive's creation, after the two disks that became its members (newest first).
    const std::vector<PI::CEvent> events = Events();
    ASSERT_EQ(events.size(), 3u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_LOGICALDRIVE_CREATED);
    EXPECT_EQ(events[0].GetPlaceHolder2(), "Backup");
    TLXX::CStateChangeEvent joined{0, 0};
    ASSERT_TRUE(TLXX::FindStatusTransitionPD({PI::VAL_AVAILABLE, PI::VAL_OPERATIONAL}, joined));
    EXPECT_EQ(events[1].GetMessageA(), joined.m_EventId);
    EXPECT_EQ(events[1].GetPlaceHolder2(), "3");
    EXPECT_EQ(events[2].GetPlaceHolder2(), "2");
    EXPECT_EQ(Text(*OfType(Topology(), PI::OBJ_LOGICAL_DRIVE, 1), PI::PROP_NAME), "Backup");
    EXPECT_EQ(Sql("SELECT NAME FROM LogicalDrive ORDER BY 1;"),
              (std::vector<std::string>{"Backup", "VD0"}));
    // Two drives on the adapter: nothing tells which member disk is in which, so none is
    // associated with either.
    EXPECT_TRUE(Associations().empty());

    // Deleting it takes its rows with it, and the first drive's members are known again.
    const std::uint64_t created = OfType(Topology(), PI::OBJ_LOGICAL_DRIVE, 1)->GetID();
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, created, &remove), PI::ERR_SUCCESS);
    Cycle();
    EXPECT_EQ(Events().at(0).GetMessageA(), PI::EVT_LOGICALDRIVE_DELETED);
    EXPECT_EQ(Sql("SELECT NAME FROM LogicalDrive;"), std::vector<std::string>{"VD0"});
    EXPECT_EQ(Associations().size(), 2u);
}

// The library gives a deleted drive's id to the next drive it makes: that drive is another one, so
// its id, number and unique id are none of the deleted drive's, and the core binds nothing of the
// deleted drive to it.
TEST_F(MarvellPlugin, ADriveMadeWithTheLibraryIdOfADeletedOneShowsAUniqueIdOfItsOwn) {
    Write({MirrorAdapter()});
    Start();
    const PI::CObject deleted = *OfType(Topology(), PI::OBJ_LOGICAL_DRIVE);
    const std::string deletedUniqueId = Text(deleted, PI::PROP_UNIQUE_ID);
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, deleted.GetID(), &remove), PI::ERR_SUCCESS);
    Cycle();
    ASSERT_EQ(OfType(Topology(), PI::OBJ_LOGICAL_DRIVE), nullptr);

    const std::vector<PI::CObject> objects = Topology();
    PI::COperation create;
    create.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    PI::CLogicalDrive drive;
    drive.SetRAIDLevel(PI::VAL_RAID1);
    PI::CContainer container;
    container.AddDrive(PI::CDrive(OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 0)->GetID()));
    container.AddDrive(PI::CDrive(OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 1)->GetID()));
    drive.SetContainers({container});
    create.SetLogicalDrives({drive});
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION, OfType(objects, PI::OBJ_SATA_ADAPTER)->GetID(),
                           &create),
              PI::ERR_SUCCESS);
    Cycle();
    const rapidjson::Document state = CTestMachine::Simulator().Read();
    ASSERT_EQ(state["adapters"][0]["logicalDrives"].Size(), 1u);
    EXPECT_EQ(state["adapters"][0]["logicalDrives"][0]["id"].GetUint(), 0u);
    const std::vector<PI::CObject> after = Topology();
    const PI::CObject* made = OfType(after, PI::OBJ_LOGICAL_DRIVE);
    ASSERT_NE(made, nullptr);
    EXPECT_NE(made->GetID(), deleted.GetID());
    EXPECT_NE(Text(*made, PI::PROP_UNIQUE_ID), deletedUniqueId);
    EXPECT_EQ(Sql("SELECT UNIQUE_ID FROM LogicalDrive;"),
              std::vector<std::string>{Text(*made, PI::PROP_UNIQUE_ID)});
}

// The worker is asked to stop while it wakes a core that takes its time, and is given less time
// to end than that takes: DEINITIALIZE must still wait for it, as the object and the library are
// gone once it returned.
TEST_F(MarvellPlugin, DeinitializeReturnsOnlyAfterTheWorkerHasEnded) {
    Write({MirrorAdapter()});
    Start();
    Plugin().SetWorkerStopTimeout(50);
    gSlowWakeup = true;
    Plugin().RequestScan();
    ASSERT_TRUE(Within(10s, [] { return gInWakeup.load(); }));
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_TRUE(gWakeupDone);
    releaseIf(&api);
    EXPECT_EQ(CTestMachine::Simulator().CallsWhileClosed(), 0u);
}

// After an operation the worker scans at once: the next reads show its result, not the state of
// the last poll (the poll interval here is the longest there is).
TEST_F(MarvellPlugin, AnOperationIsFollowedByAScanAtOnce) {
    Write({MirrorAdapter()});
    Start();
    Events();
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE);
    ASSERT_EQ(api->Execute(PI::EXECUTE_OPERATION,
                           OfType(Topology(), PI::OBJ_LOGICAL_DRIVE)->GetID(), &remove),
              PI::ERR_SUCCESS);
    EXPECT_TRUE(Within(30s, [&] { return OfType(Topology(), PI::OBJ_LOGICAL_DRIVE) == nullptr; }));
    EXPECT_TRUE(Sql("SELECT NAME FROM LogicalDrive;").empty());
    EXPECT_EQ(Events().at(0).GetMessageA(), PI::EVT_LOGICALDRIVE_DELETED);
}

// An operation that comes while another one waits for a slow library answers busy within its
// bound, and does not reach the library; the one under way runs to its end.
TEST_F(MarvellPlugin, AnOperationWhileTheLibraryIsSlowAnswersBusyAndStartsNothing) {
    SimAdapter machine = MirrorAdapter();
    SimLogicalDrive second = machine.logicalDrives[0];
    second.id = 1;
    second.name = "VD1";
    second.members = {};
    machine.logicalDrives.push_back(second);
    Write({machine});
    Start();
    const std::vector<PI::CObject> objects = Topology();
    const std::uint64_t first = OfType(objects, PI::OBJ_LOGICAL_DRIVE, 0)->GetID();
    const std::uint64_t other = OfType(objects, PI::OBJ_LOGICAL_DRIVE, 1)->GetID();
    CTestMachine::Simulator().Update(
        [](rapidjson::Document& state) { state["delayMs"].SetUint(5000); });
    Plugin().SetOperationWait(50);
    auto slow = std::async(std::launch::async, [&] {
        PI::COperation remove;
        remove.SetID(PI::OP_DELETE);
        return api->Execute(PI::EXECUTE_OPERATION, first, &remove);
    });
    // The delete is in the library, holding the plugin for the call's five seconds at least.
    ASSERT_TRUE(Within(30s, [] { return !CTestMachine::Simulator().RequestCalls().empty(); }));
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, other, &remove), PI::ERR_PLUGIN_BUSY);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, other, &remove), PI::ERR_PLUGIN_BUSY);
    EXPECT_EQ(CTestMachine::Simulator().RequestCalls().size(), 1u);
    EXPECT_EQ(slow.get(), PI::ERR_SUCCESS);
    CTestMachine::Simulator().Update(
        [](rapidjson::Document& state) { state["delayMs"].SetUint(0); });
}

// A worker that does not end even when interrupted (here the core does not return from its
// wake-up) holds the stop no longer than its bounds: the plugin gives it up, keeps the library
// open and stays in memory for it, and once the worker can end a later DEINITIALIZE ends it.
TEST_F(MarvellPlugin, AWorkerThatDoesNotEndIsGivenUpWithinTheStopTime) {
    Write({MirrorAdapter()});
    Start();
    Plugin().SetWorkerStopTimeout(50, 50);
    gHold = true;
    Plugin().RequestScan();
    ASSERT_TRUE(Within(10s, [] { return gHeld.load(); }));
    auto stopped = std::async(std::launch::async,
                              [this] { return api->Execute(PI::DEINITIALIZE, 0, nullptr); });
    const bool bounded = stopped.wait_for(60s) == std::future_status::ready;
    if (!bounded) {
        gHold = false;
    }
    ASSERT_TRUE(bounded) << "the stop waits for a worker that does not end";
    EXPECT_EQ(stopped.get(), PI::ERR_SUCCESS);
    EXPECT_TRUE(Plugin().Abandoned());
    IPLUGINAPI* kept = api;
    releaseIf(&api);
    EXPECT_EQ(api, nullptr);

    gHold = false;
    static_cast<IPLUGINAPI_IMPL*>(kept)->SetWorkerStopTimeout(15000, 15000);
    EXPECT_EQ(kept->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_FALSE(static_cast<IPLUGINAPI_IMPL*>(kept)->Abandoned());
    releaseIf(&kept);
    EXPECT_EQ(kept, nullptr);
    EXPECT_EQ(CTestMachine::Simulator().CallsWhileClosed(), 0u);
}

// A cycle whose library calls each take a while is under way when the plugin stops: the library
// is closed only after the cycle's last call.
TEST_F(MarvellPlugin, LibraryIsClosedOnlyAfterTheCyclesLastCall) {
    SimAdapter machine = MirrorAdapter();
    machine.logicalDrives[0].bga = {2, 1, 0, 1};
    Write({machine});
    Start();
    Plugin().SetWorkerStopTimeout(50);
    const auto progress = [] {
        const rapidjson::Document state = CTestMachine::Simulator().Read();
        return state["adapters"][0]["logicalDrives"][0]["bga"]["progress"].GetUint();
    };
    const unsigned before = progress();
    CTestMachine::Simulator().Update(
        [](rapidjson::Document& state) { state["delayMs"].SetUint(300); });
    Plugin().RequestScan();
    // The drive's status is read in the middle of the scan; more calls follow it.
    ASSERT_TRUE(Within(10s, [&] { return progress() > before; }));
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    releaseIf(&api);
    EXPECT_EQ(CTestMachine::Simulator().CallsWhileClosed(), 0u);
}

} // namespace
