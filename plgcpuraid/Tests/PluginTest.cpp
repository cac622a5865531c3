// The VROC plugin through the plugin contract, in-process, on the simulated machine and the tool's
// stand-in: what it reports and stores, the events and rows of its worker's cycles, the commands
// its operations give the tool, and how it copes with a tool that misbehaves. The poll interval is
// the longest there is, so that only the first cycle and the cycles a test asks for run.
#include "PluginFixture.h"
#include "TlxxStateChange.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace VrocTest;
using namespace std::chrono_literals;
using NAMESPACE_plgcpuraid::IPLUGINAPI_IMPL;
using Args = std::vector<std::string>;

TEST_F(VrocPlugin, DiscoversTheControllersDrivesVolumesAndArraysWithTheirRows) {
    SimController vmd;
    vmd.name = "VMD";
    vmd.type = "VMD";
    vmd.deviceId = "201D";
    SimDisk nvme = Disk("1-0-3-0", "N1", "Pass through");
    nvme.diskType = "NVMe*";
    nvme.model = "DUVUZ SSDPE2KX010T8C1";
    nvme.rootPortOffset = "3";
    nvme.slot = "7";
    nvme.socket = "1";
    vmd.disks = {nvme};
    CTestMachine::Simulator().Write({SataController(), vmd});

    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    EXPECT_EQ(console, "plgcpuraid:  Initialize:  adapter count is 2\n");
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].GetBus(), 0);
    EXPECT_EQ(adapters[0].GetDevice(), 0x17);
    EXPECT_EQ(adapters[1].GetBus(), 0x5d);
    EXPECT_EQ(adapters[1].GetFunction(), 5);

    const std::vector<PI::CObject> objects = Topology();
    ASSERT_EQ(objects.size(), 1u + 2 + 4 + 1 + 1);
    EXPECT_EQ(objects[0].GetID(), 0x013A000000000000ULL);
    EXPECT_EQ(objects[1].GetType(), PI::OBJ_SATA_ADAPTER);
    EXPECT_EQ(Text(objects[1], PI::PROP_NAME), "Duvuz VROC SATA RAID Controller");
    EXPECT_EQ(objects[2].GetType(), PI::OBJ_PCIE_ADAPTER);
    EXPECT_EQ(objects[0].GetChildren(),
              (std::vector<std::uint64_t>{objects[1].GetID(), objects[2].GetID()}));
    // The adapter's level query comes answered: RAID0, RAID1 and RAID10.
    ASSERT_FALSE(objects[1].GetOperations().empty());
    EXPECT_EQ(objects[1].GetOperations()[0].GetLevels().size(), 3u);

    EXPECT_EQ(Sql("SELECT NAME || ' ' || VENDOR || ' ' || POLL_INTERVAL FROM Plugin;"),
              (std::vector<std::string>{"VROC-Plugin Duvuz, Inc. 255"}));
    EXPECT_EQ(Sql("SELECT NAME || ' ' || STATUS || ' ' || UNIQUE_ID FROM Adapter ORDER BY 1;"),
              (std::vector<std::string>{
                  "Duvuz VROC SATA RAID Controller OK PCI:Bus=0&Device=23&Function=0",
                  "Duvuz VROC Volume Management Device NVMe RAID Controller OK "
                  "PCI:Bus=93&Device=5&Function=5"}));
    EXPECT_EQ(
        Sql("SELECT SERIAL_NUMBER || ' ' || STATUS || ' ' || TYPE || ' ' || "
            "CONFIGURABILITY || ' ' || IFNULL(ARRAY_NAME, '-') FROM PhysicalDisk ORDER BY 1;"),
        (std::vector<std::string>{"N1 AVAILABLE NVME CAN_BE_CONFIGURED -",
                                  "S1 OPERATIONAL SATA CAN_BE_CONFIGURED Array_0000",
                                  "S2 OPERATIONAL SATA CAN_BE_CONFIGURED Array_0000",
                                  "S3 AVAILABLE SATA CAN_BE_CONFIGURED -"}));
    EXPECT_EQ(Sql("SELECT NAME || ' ' || RAID_LEVEL || ' ' || STARUS || ' ' || STRIPE_SIZE || ' ' "
                  "|| ARRAY_NAME FROM LogicalDrive;"),
              (std::vector<std::string>{"Volume_0000 RAID1 OPERATIONAL 64K Array_0000"}));
    EXPECT_EQ(Sql("SELECT NAME || ' ' || NUMBER_OF_PDS || ' ' || NUMBER_OF_LDS || ' ' || "
                  "WRITE_CACHE FROM Array;"),
              (std::vector<std::string>{"Array_0000 2 1 YES"}));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PDLDAssociationClass;"), (std::vector<std::string>{"2"}));
}

// The tool need not list its controllers in the order of the bus: each is placed at the PCI
// function of its own vendor and device id.
TEST_F(VrocPlugin, EachControllerIsPlacedAtThePciFunctionOfItsOwnId) {
    SimController vmd;
    vmd.name = "VMD";
    vmd.type = "VMD";
    vmd.deviceId = "201D";
    for (const auto& listing : {std::vector<SimController>{SataController(), vmd},
                                std::vector<SimController>{vmd, SataController()}}) {
        CTestMachine::Simulator().Write(listing);
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
        EXPECT_EQ(Sql("SELECT NAME || ' ' || UNIQUE_ID FROM Adapter ORDER BY 1;"),
                  (std::vector<std::string>{
                      "Duvuz VROC SATA RAID Controller PCI:Bus=0&Device=23&Function=0",
                      "Duvuz VROC Volume Management Device NVMe RAID Controller "
                      "PCI:Bus=93&Device=5&Function=5"}))
            << listing[0].name << " listed first";
        releaseIf(&api);
        // The next start writes its tree whole into a database without it, as the first did;
        // rows left over would refuse the tree's rows with the same unique ids.
        for (const char* table : {"PDLDAssociationClass", "PhysicalDisk", "LogicalDrive", "Array",
                                  "Adapter", "Plugin"}) {
            Sql(std::string("DELETE FROM ") + table + ";");
        }
    }
}

// The first write puts the whole tree in one transaction: a row the database refuses in its middle
// leaves no row of the tree, and the next scan writes every row, although nothing changed.
TEST_F(VrocPlugin, AFirstWriteThatFailsInItsMiddleLeavesNothingAndIsWrittenWholeNextTime) {
    const auto rows = [this] {
        return Sql("SELECT (SELECT COUNT(*) FROM Plugin) || ' ' || (SELECT COUNT(*) FROM Adapter) "
                   "|| ' ' || (SELECT COUNT(*) FROM PhysicalDisk) || ' ' || (SELECT COUNT(*) FROM "
                   "LogicalDrive) || ' ' || (SELECT COUNT(*) FROM Array) || ' ' || (SELECT "
                   "COUNT(*) FROM PDLDAssociationClass);");
    };
    // The database refuses the second of the three disks, after the adapter and the first disk.
    Sql("CREATE TRIGGER RefuseADisk BEFORE INSERT ON PhysicalDisk WHEN NEW.SERIAL_NUMBER = 'S2' "
        "BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    Sql("DROP TRIGGER RefuseADisk;");
    EXPECT_EQ(rows(), (std::vector<std::string>{"0 0 0 0 0 0"}));

    NumberAdapters(adapters);
    StartScanning(adapters);
    EXPECT_EQ(rows(), (std::vector<std::string>{"1 1 3 1 1 2"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"S1 OPERATIONAL", "S2 OPERATIONAL", "S3 AVAILABLE"}));
    EXPECT_EQ(Sql("SELECT NAME || ' ' || ARRAY_NAME FROM LogicalDrive;"),
              (std::vector<std::string>{"Volume_0000 Array_0000"}));
}

// A scan's write of its changes is one whole too: a row refused after another changed row leaves
// both as they were, and the next scan, with nothing changed since, writes both.
TEST_F(VrocPlugin, AScansWriteThatFailsInItsMiddleLeavesNothingAndIsWrittenWholeNextTime) {
    Start();
    const auto rows = [this] {
        return Sql("SELECT (SELECT STATUS FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S3') || ' ' || "
                   "(SELECT STARUS FROM LogicalDrive);");
    };
    const std::vector<std::string> before = rows();
    SimController controller = SataController();
    controller.disks[2].state = "Failed";
    controller.arrays[0].volumes[0].state = "Verifying";
    CTestMachine::Simulator().Write({controller});
    // The database refuses the volume's row, which goes after the disk's.
    Sql("CREATE TRIGGER RefuseAVolume BEFORE UPDATE ON LogicalDrive BEGIN SELECT RAISE(ABORT, "
        "'refused'); END;");
    Cycle();
    Sql("DROP TRIGGER RefuseAVolume;");
    EXPECT_EQ(rows(), before);
    Cycle();
    EXPECT_EQ(rows(), (std::vector<std::string>{"FAILED OPERATIONAL"}));
}

TEST_F(VrocPlugin, FindsNoHardwareWithoutMatchingDriversAndFailsWithoutAListing) {
    const struct {
        const char* sata;
        const char* sSata;
        const char* vmd;
        PI::_ERROR_CODE result;
    } cases[] = {
        {"", "", "", PI::ERR_NO_SUPPORTED_HARDWARE},
        {"7.0.0.1", "7.5.0.1", "", PI::ERR_NO_SUPPORTED_HARDWARE},
        {"", "7.5.0.1", "7.0.0.1", PI::ERR_NO_SUPPORTED_HARDWARE},
        {"", "", "7.8.1.1", PI::ERR_NO_SUPPORTED_HARDWARE},
        // No tool of 7.7 is installed: the plugin says so and leaves itself out.
        {"7.7.0.1", "", "", PI::ERR_API_INITIALIZATION_FAILED},
    };
    for (const auto& entry : cases) {
        CTestMachine::Drivers(entry.sata, entry.sSata, entry.vmd);
        std::vector<PI::CAdapterID> adapters(1);
        EXPECT_EQ(Initialize(adapters), entry.result) << entry.sata << entry.sSata << entry.vmd;
        EXPECT_TRUE(adapters.empty());
        releaseIf(&api);
    }
    EXPECT_EQ(console, "plgcpuraid:  Initialize:  the VROC tool is not installed "
                       "(DuvuzVROCCLI_v7.7 is not on PATH)\n");
    CTestMachine::Drivers("7.5.0.1", "7.5.9.9", "");
    CTestMachine::Simulator().Write({});
    std::vector<PI::CAdapterID> adapters;
    EXPECT_EQ(Initialize(adapters), PI::ERR_NO_SUPPORTED_HARDWARE) << "no controller listed";
    EXPECT_EQ(console, "plgcpuraid:  Initialize:  adapter count is 0\n");
}

TEST_F(VrocPlugin, ADiskAddedOrRemovedRaisesItsEventsAndChangesTheRows) {
    Start();
    Events();
    SimController controller = SataController();
    controller.disks[2] = Disk("0-4-0-0", "S4", "Pass through");
    controller.arrays[0].volumes[0].state = "Rebuilding";
    controller.arrays[0].volumes[0].details = "40% complete";
    CTestMachine::Simulator().Write({controller});
    const int wakeups = gWakeups;
    Cycle();
    // The core is woken after the cycle has ended.
    EXPECT_TRUE(Within(30s, [&] { return gWakeups > wakeups; }));

    std::vector<std::string> seen;
    for (const PI::CEvent& event : Events()) {
        seen.push_back(std::to_string(event.GetMessageA()) + " " + event.GetSource() + " " +
                       std::to_string(event.GetSeverity()));
    }
    // Last created first; the logical-drive transition table adds its own event for the change.
    TLXX::CStateChangeEvent table{};
    ASSERT_TRUE(TLXX::FindStatusTransitionLD({PI::VAL_OPERATIONAL, PI::VAL_DEGRADED}, table));
    EXPECT_EQ(seen, (std::vector<std::string>{
                        std::to_string(PI::EVT_REBUILD_STARTED) + " Volume_0000 2",
                        std::to_string(table.m_EventId) + " Volume_0000 " +
                            std::to_string(table.m_Severity),
                        std::to_string(PI::EVT_LOGICALDRIVE_DEGRADED) + " Volume_0000 3",
                        std::to_string(PI::EVT_PNPREMOVE) + " SSDSC2KB480G8 (0-3-0-0) 3",
                        std::to_string(PI::EVT_PNPADD) + " SSDSC2KB480G8 (0-4-0-0) 2"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || ACTIVITY FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"S1 REBUILDING", "S2 REBUILDING", "S4 IDLE"}));
    // The adapter lists each of its objects once, the added drive among them.
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject& adapter = objects[1];
    std::multiset<std::uint64_t> below;
    for (const PI::CObject& object : objects) {
        if (std::find(object.GetParents().begin(), object.GetParents().end(), adapter.GetID()) !=
            object.GetParents().end()) {
            below.insert(object.GetID());
        }
    }
    EXPECT_EQ(
        std::multiset<std::uint64_t>(adapter.GetChildren().begin(), adapter.GetChildren().end()),
        below);
    EXPECT_EQ(below.count(Id(PI::OBJ_PHYSICAL_DRIVE, "0-4-0-0")), 1u);
    EXPECT_EQ(below.size(), 5u) << "three drives, the array and the volume";
    EXPECT_EQ(
        Sql("SELECT STARUS || ' ' || ACTIVITY || ' ' || ACTIVITY_PROGRESS FROM LogicalDrive;"),
        (std::vector<std::string>{"DEGRADED REBUILDING 40"}));

    // Nothing changed: no event, and the core is still woken after a cycle that compared.
    Cycle();
    EXPECT_TRUE(Events().empty());
}

// Devices that report no serial number, such as two optical drives, are told apart by where they
// are: the one taken away is the one reported removed, and the other keeps its object.
TEST_F(VrocPlugin, DevicesWithoutASerialNumberKeepTheirObjectsByTheirPlace) {
    SimController controller = SataController();
    for (const char* id : {"0-4-0-0", "0-5-0-0"}) {
        SimDisk cdrom = Disk(id, "", "");
        cdrom.type = "ATAPI";
        cdrom.diskType = "";
        cdrom.model = "HL-DT-ST DVD";
        controller.disks.push_back(cdrom);
    }
    CTestMachine::Simulator().Write({controller});
    Start();
    const std::uint64_t second = Id(PI::OBJ_CDROM, "(0-5-0-0)");
    Events();

    controller.disks.erase(controller.disks.begin() + 3);
    CTestMachine::Simulator().Write({controller});
    Cycle();
    std::vector<std::string> seen;
    for (const PI::CEvent& event : Events()) {
        seen.push_back(std::to_string(event.GetMessageA()) + " " + event.GetSource());
    }
    EXPECT_EQ(seen,
              (std::vector<std::string>{std::to_string(PI::EVT_PNPREMOVE) + " DVD (0-4-0-0)"}));
    EXPECT_EQ(Id(PI::OBJ_CDROM, "(0-5-0-0)"), second);
}

// Devices without a serial number have rows of their own, found by their place: taking one away
// deletes its row alone, and a change of one rewrites its row alone; the others keep their rows
// and values.
TEST_F(VrocPlugin, DevicesWithoutASerialNumberKeepRowsOfTheirOwn) {
    SimController controller = SataController();
    for (const char* id : {"0-4-0-0", "0-5-0-0", "0-6-0-0"}) {
        SimDisk cdrom = Disk(id, "", "");
        cdrom.type = "ATAPI";
        cdrom.diskType = "";
        cdrom.model = "HL-DT-ST DVD";
        controller.disks.push_back(cdrom);
    }
    CTestMachine::Simulator().Write({controller});
    Start();
    const auto rows = [this] {
        return Sql("SELECT ID || ' ' || NAME || ' ' || PRODUCT || ' ' || UNIQUE_ID FROM "
                   "PhysicalDisk WHERE SERIAL_NUMBER = '' ORDER BY ID;");
    };
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "4 DVD (0-4-0-0) DVD PCI:Bus=0&Device=23&Function=0&ID=4",
                          "5 DVD (0-5-0-0) DVD PCI:Bus=0&Device=23&Function=0&ID=5",
                          "6 DVD (0-6-0-0) DVD PCI:Bus=0&Device=23&Function=0&ID=6"}));

    controller.disks.erase(controller.disks.begin() + 3);
    CTestMachine::Simulator().Write({controller});
    Cycle();
    EXPECT_EQ(rows(), (std::vector<std::string>{
                          "5 DVD (0-5-0-0) DVD PCI:Bus=0&Device=23&Function=0&ID=5",
                          "6 DVD (0-6-0-0) DVD PCI:Bus=0&Device=23&Function=0&ID=6"}));

    controller.disks[4].model = "HL-DT-ST BD";
    CTestMachine::Simulator().Write({controller});
    Cycle();
    EXPECT_EQ(rows(),
              (std::vector<std::string>{"5 DVD (0-5-0-0) DVD PCI:Bus=0&Device=23&Function=0&ID=5",
                                        "6 BD (0-6-0-0) BD PCI:Bus=0&Device=23&Function=0&ID=6"}));
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PhysicalDisk;"), (std::vector<std::string>{"5"}));
}

// One command per operation, with the options and arguments the tool expects, each on a fresh
// machine.
TEST_F(VrocPlugin, EachOperationGivesTheToolItsArguments) {
    Start();
    const std::uint64_t volume = Id(PI::OBJ_LOGICAL_DRIVE, "Volume_0000");
    const std::uint64_t s3 = Id(PI::OBJ_PHYSICAL_DRIVE, "0-3-0-0");
    const auto operation = [](std::int32_t id) {
        PI::COperation op;
        op.SetID(id);
        return op;
    };
    PI::COperation rebuild = operation(PI::OP_START_REBUILD_TO);
    PI::CProperty target(PI::PROP_LONG_PARAM, true);
    target.SetValue(s3);
    rebuild.SetProperties({target});
    const struct {
        std::uint64_t object;
        PI::COperation op;
        Args args;
    } cases[] = {
        {volume, operation(PI::OP_START_CHECK), {"-M", "-U", "Volume_0000"}},
        {volume, operation(PI::OP_CANCEL_CHECK), {"-M", "-x", "Volume_0000"}},
        {volume, operation(PI::OP_CANCEL_MDC), {"-M", "-x", "Volume_0000"}},
        {volume, operation(PI::OP_START_MDC), {"-M", "-p", "Volume_0000"}},
        {volume, operation(PI::OP_START_BGI), {"-M", "-i", "Volume_0000"}},
        {volume, operation(PI::OP_START_OCE), {"-m", "-X", "-v", "Volume_0000"}},
        {volume, rebuild, {"-M", "-R", "Volume_0000", "-t", "0-3-0-0"}},
        {volume, operation(PI::OP_DELETE), {"-M", "-D", "Volume_0000"}},
        {s3, operation(PI::OP_LOCATE_VROC_DEVICE), {"-M", "-L", "0-3-0-0"}},
        {s3, operation(PI::OP_CREATE_GLOBAL_HOTSPARE), {"-M", "-S", "0-3-0-0"}},
        {s3, operation(PI::OP_DELETE_GLOBAL_HOTSPARE), {"-M", "-N", "0-3-0-0"}},
        {s3, operation(PI::OP_CLEAR_METADATA), {"-M", "-T", "0-3-0-0"}},
    };
    for (const auto& entry : cases) {
        Fresh({SataController()});
        PI::COperation op = entry.op;
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, entry.object, &op), PI::ERR_SUCCESS)
            << entry.args[1];
        EXPECT_EQ(CTestMachine::Simulator().Commands(), std::vector<Args>{entry.args});
    }

    const std::uint64_t adapter = Topology()[1].GetID();
    const std::uint64_t array = Id(PI::OBJ_ARRAY, "Array_0000");
    PI::CProperty patrol(PI::PROP_PATROLREAD_MODE, true);
    patrol.SetValue(PI::VAL_AUTOMATIC, {PI::VAL_AUTOMATIC, PI::VAL_DISABLED});
    PI::CProperty rebuildOnInsert(PI::PROP_AUTO_REBUILD, true);
    rebuildOnInsert.SetValue(PI::VAL_ENABLED, {PI::VAL_ENABLED, PI::VAL_DISABLED});
    PI::CProperty cache(PI::PROP_WRITE_CACHE, true);
    cache.SetValue(false);
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string("Mirror"));
    Fresh({SataController()});
    // The volume deleted above is gone for good: the one the machine shows again under its name
    // is another.
    const std::uint64_t shownAgain = Id(PI::OBJ_LOGICAL_DRIVE, "Volume_0000");
    EXPECT_NE(shownAgain, volume);
    const struct {
        std::uint64_t object;
        PI::CProperty property;
        Args args;
    } settings[] = {
        {adapter, patrol, {"-M", "-B", "enable", "--controllerMode", "SATA"}},
        {adapter, rebuildOnInsert, {"-M", "-H", "enable", "--controllerMode", "SATA"}},
        {array, cache, {"-M", "-w", "false", "--array", "Array_0000"}},
        {shownAgain, name, {"-m", "-v", "Volume_0000", "-n", "Mirror"}},
    };
    for (const auto& entry : settings) {
        CTestMachine::Simulator().Write({SataController()});
        PI::CProperty property = entry.property;
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, entry.object, &property), PI::ERR_SUCCESS)
            << entry.args[1];
        EXPECT_EQ(CTestMachine::Simulator().Commands(), std::vector<Args>{entry.args});
    }
    // A setting that changes nothing runs no command.
    CTestMachine::Simulator().Write({SataController()});
    patrol.SetValue(PI::VAL_DISABLED, {PI::VAL_AUTOMATIC, PI::VAL_DISABLED});
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, adapter, &patrol), PI::ERR_INVALID_PROPERTY);
    EXPECT_TRUE(CTestMachine::Simulator().Commands().empty());
}

TEST_F(VrocPlugin, CreatesAVolumeWithTheToolsOptions) {
    SimController controller = SataController();
    controller.disks.push_back(Disk("0-4-0-0", "S4", "Pass through"));
    CTestMachine::Simulator().Write({controller});
    Start();
    const std::uint64_t adapter = Topology()[1].GetID();
    const auto request = [&](std::int32_t level, std::uint64_t size, std::int32_t units) {
        PI::COperation op;
        op.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
        PI::CLogicalDrive drive;
        drive.SetRAIDLevel(level);
        drive.SetStripeSize(PI::VAL_64K);
        drive.SetSize(size);
        drive.SetUnits(units);
        PI::CContainer container;
        container.AddDrive(PI::CDrive(Id(PI::OBJ_PHYSICAL_DRIVE, "0-3-0-0")));
        container.AddDrive(PI::CDrive(Id(PI::OBJ_PHYSICAL_DRIVE, "0-4-0-0")));
        drive.GetContainers().push_back(container);
        op.SetLogicalDrives({drive});
        return op;
    };
    PI::COperation op = request(PI::VAL_RAID0, 102400, PI::UNITS_MEGABYTE);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, adapter, &op), PI::ERR_SUCCESS);
    EXPECT_EQ(CTestMachine::Simulator().Commands(),
              (std::vector<Args>{{"-C", "-l", "0", "-n", "Volume_0001", "0-3-0-0", "0-4-0-0", "-s",
                                  "64", "-z", "100"}}));

    const struct {
        std::int32_t level;
        std::uint64_t size;
        std::int32_t units;
        PI::_ERROR_CODE result;
    } refused[] = {
        {PI::VAL_RAID5, 0, PI::UNITS_MEGABYTE, PI::ERR_INVALID_RAIDLEVEL},
        {PI::VAL_RAID1, 1023, PI::UNITS_MEGABYTE, PI::ERR_INVALID_PARAMETER},
        {PI::VAL_RAID1, 2, PI::UNITS_TERRABYTE, PI::ERR_INVALID_PARAMETER},
    };
    for (const auto& entry : refused) {
        Fresh({controller});
        PI::COperation refusedOp = request(entry.level, entry.size, entry.units);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, adapter, &refusedOp), entry.result);
        EXPECT_TRUE(CTestMachine::Simulator().Commands().empty());
    }
}

// The stripe size, the size in each unit a client may send and the span become the tool's -s, -z
// and -o; a stripe size the tool has no word for, an unset one and a size of 0 give no option.
TEST_F(VrocPlugin, TheCreateRequestsStripeSizeAndSpanBecomeTheToolsOptions) {
    SimController controller = SataController();
    controller.disks.push_back(Disk("0-4-0-0", "S4", "Pass through"));
    CTestMachine::Simulator().Write({controller});
    Start();
    const std::uint64_t adapter = Topology()[1].GetID();
    const std::uint64_t s3 = Id(PI::OBJ_PHYSICAL_DRIVE, "0-3-0-0");
    const std::uint64_t s4 = Id(PI::OBJ_PHYSICAL_DRIVE, "0-4-0-0");
    enum Span { NONE, OFF, ON };
    const struct {
        std::int32_t stripe; // 0: not set
        std::uint64_t size;
        std::int32_t units;
        Span span;
        Args options;
    } cases[] = {
        {PI::VAL_64K, 2048, PI::UNITS_MEGABYTE, NONE, {"-s", "64", "-z", "2"}},
        {PI::VAL_4K, 3u * 1048576, PI::UNITS_KILOBYTE, NONE, {"-s", "4", "-z", "3"}},
        {PI::VAL_128K, 5u * 2097152 + 2097151, PI::UNITS_BLOCK, NONE, {"-s", "128", "-z", "5"}},
        {PI::VAL_8K, 7, PI::UNITS_GIGABYTE, NONE, {"-s", "8", "-z", "7"}},
        {PI::VAL_256K, 0, PI::UNITS_MEGABYTE, NONE, {}},
        {0, 0, PI::UNITS_MEGABYTE, OFF, {}},
        {PI::VAL_16K, 0, PI::UNITS_MEGABYTE, ON, {"-s", "16", "-o"}},
        {0, 2048, PI::UNITS_MEGABYTE, ON, {"-z", "2", "-o"}},
    };
    for (const auto& entry : cases) {
        Fresh({controller});
        PI::COperation op;
        op.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
        PI::CLogicalDrive drive;
        drive.SetRAIDLevel(PI::VAL_RAID0);
        if (entry.stripe != 0) {
            drive.SetStripeSize(entry.stripe);
        }
        drive.SetSize(entry.size);
        drive.SetUnits(entry.units);
        PI::CContainer container;
        container.AddDrive(PI::CDrive(s3));
        container.AddDrive(PI::CDrive(s4));
        drive.GetContainers().push_back(container);
        op.SetLogicalDrives({drive});
        if (entry.span != NONE) {
            PI::CProperty span(PI::PROP_VMD_SPAN, true);
            span.SetValue(entry.span == ON);
            op.SetProperties({span});
        }
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, adapter, &op), PI::ERR_SUCCESS);
        Args command = {"-C", "-l", "0", "-n", "Volume_0001", "0-3-0-0", "0-4-0-0"};
        command.insert(command.end(), entry.options.begin(), entry.options.end());
        EXPECT_EQ(CTestMachine::Simulator().Commands(), std::vector<Args>{command})
            << entry.stripe << " " << entry.size << " " << entry.units;
    }
}

// Names are one argument each, whatever they hold: nothing in them reaches a shell.
TEST_F(VrocPlugin, ANameWithShellCharactersReachesTheToolIntact) {
    SimController controller = SataController();
    const std::string odd = "V $(touch pwned) \"q\" 'x' & `y` \\z";
    controller.arrays[0].volumes[0].name = odd;
    controller.disks.push_back(Disk("0-4-0-0", "S4", "Pass through"));
    CTestMachine::Simulator().Write({controller});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::uint64_t volume = Id(PI::OBJ_LOGICAL_DRIVE, "$(touch");
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, volume, &remove), PI::ERR_SUCCESS);

    PI::COperation create;
    create.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    PI::CLogicalDrive drive;
    drive.SetRAIDLevel(PI::VAL_RAID1);
    PI::CContainer container;
    container.AddDrive(PI::CDrive(Id(PI::OBJ_PHYSICAL_DRIVE, "0-3-0-0")));
    container.AddDrive(PI::CDrive(Id(PI::OBJ_PHYSICAL_DRIVE, "0-4-0-0")));
    drive.GetContainers().push_back(container);
    create.SetLogicalDrives({drive});
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string("new \"one\" $HOME; rm -rf x"));
    create.SetProperties({name});
    const std::uint64_t adapter = Topology()[1].GetID();
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, adapter, &create), PI::ERR_SUCCESS);

    EXPECT_EQ(CTestMachine::Simulator().Commands(),
              (std::vector<Args>{
                  {"-M", "-D", odd},
                  {"-C", "-l", "1", "-n", "new \"one\" $HOME; rm -rf x", "0-3-0-0", "0-4-0-0"}}));
    EXPECT_FALSE(std::filesystem::exists(CTestMachine::Bin() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("pwned"));
}

TEST_F(VrocPlugin, TheToolsAnswerDecidesTheResult) {
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const std::uint64_t volume = Id(PI::OBJ_LOGICAL_DRIVE, "Volume_0000");
    const struct {
        const char* mode;
        PI::_ERROR_CODE result;
    } cases[] = {
        {"", PI::ERR_SUCCESS},
        {"warn", PI::ERR_SUCCESS},         // the banner after a warning line
        {"fail", PI::ERR_COMMAND_ERROR},   // an error message instead of the banner
        {"stderr", PI::ERR_COMMAND_ERROR}, // the banner where it is not read
    };
    for (const auto& entry : cases) {
        CTestMachine::Simulator().Write({SataController()}, {{"-M -D", entry.mode}});
        PI::COperation remove;
        remove.SetID(PI::OP_DELETE);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, volume, &remove), entry.result) << entry.mode;
    }
}

TEST_F(VrocPlugin, AHangingToolEndsByItsTimeOutAndTheScanCarriesOn) {
    toolTimeout = 500ms;
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    // The worker's first cycle: its listing hangs and is killed.
    CTestMachine::Simulator().SetFaults({{"-I -v", "hang"}});
    const std::uint64_t before = PluginChangeCount();
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
    ASSERT_TRUE(Within(30s, [&] { return PluginChangeCount() > before; }));
    EXPECT_GE(CTestMachine::Simulator().Hangs(), 1);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PhysicalDisk;"), (std::vector<std::string>{"3"}))
        << "a killed listing removes nothing";

    SimController controller = SataController();
    controller.disks.pop_back();
    CTestMachine::Simulator().Write({controller});
    Cycle();
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PhysicalDisk;"), (std::vector<std::string>{"2"}));

    // A command that hangs fails by the same time-out.
    CTestMachine::Simulator().SetFaults({{"-M", "hang"}});
    PI::COperation locate;
    locate.SetID(PI::OP_LOCATE_VROC_DEVICE);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Id(PI::OBJ_PHYSICAL_DRIVE, "0-1-0-0"), &locate),
              PI::ERR_COMMAND_ERROR);
}

// After an operation the worker scans at once: the next reads show its result, not the state of
// the last poll (the poll interval here is the longest there is).
TEST_F(VrocPlugin, AnOperationIsFollowedByAScanAtOnce) {
    Start();
    Events();
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE);
    ASSERT_EQ(
        api->Execute(PI::EXECUTE_OPERATION, Id(PI::OBJ_LOGICAL_DRIVE, "Volume_0000"), &remove),
        PI::ERR_SUCCESS);
    EXPECT_TRUE(Within(30s, [&] {
        const std::vector<PI::CObject> objects = Topology();
        return std::none_of(objects.begin(), objects.end(), [](const PI::CObject& object) {
            return object.GetType() == PI::OBJ_LOGICAL_DRIVE;
        });
    }));
    EXPECT_TRUE(Sql("SELECT NAME FROM LogicalDrive;").empty());
}

// A setting runs a command of the tool as an operation does, and is followed by a scan at once:
// a renamed volume shows under its new name without waiting for the poll.
TEST_F(VrocPlugin, ASettingIsFollowedByAScanAtOnce) {
    Start();
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string("Mirror"));
    ASSERT_EQ(api->Execute(PI::SET_PROPERTY, Id(PI::OBJ_LOGICAL_DRIVE, "Volume_0000"), &name),
              PI::ERR_SUCCESS);
    EXPECT_TRUE(Within(30s, [&] {
        return Sql("SELECT NAME FROM LogicalDrive;") == std::vector<std::string>{"Mirror"};
    }));
}

// A renamed volume keeps its number under its new name: the tool knows volumes by name alone, and
// the number a client read names the same volume after the rename. The rename's done answer comes
// after the scan that shows it: the row holds the new name at once, as the next read does.
TEST_F(VrocPlugin, ARenamedVolumeKeepsItsNumberAndShowsItsNameAtTheDoneAnswer) {
    Start();
    const auto rows = [&] {
        return Sql("SELECT NAME || ' ' || LOGICAL_DRIVE_NUMBER FROM LogicalDrive;");
    };
    ASSERT_EQ(rows(), std::vector<std::string>{"Volume_0000 0"});
    std::string before = "Volume_0000";
    for (const std::string name : {"Mirror", "Boot"}) {
        SCOPED_TRACE(name);
        PI::CProperty property(PI::PROP_NAME, true);
        property.SetValue(name);
        ASSERT_EQ(api->Execute(PI::SET_PROPERTY, Id(PI::OBJ_LOGICAL_DRIVE, before), &property),
                  PI::ERR_SUCCESS);
        EXPECT_EQ(rows(), std::vector<std::string>{name + " 0"});
        before = name;
    }
}

// A scan that the tool failed keeps the model: no event but the one that tells of the failure,
// the same rows, and a next good scan that finds the objects under their old ids.
TEST_F(VrocPlugin, AFailingToolKeepsTheModelAndTellsOfItOnce) {
    SimController vmd;
    vmd.name = "VMD";
    vmd.type = "VMD";
    vmd.deviceId = "201D";
    SimDisk nvme = Disk("1-0-3-0", "N1", "Pass through");
    nvme.diskType = "NVMe*";
    vmd.disks = {nvme};
    const std::vector<SimController> machine = {SataController(), vmd};
    // The SATA array names the VMD controller's disk: the listings place that disk in an array
    // its own controller does not have.
    std::vector<SimController> misplaced = machine;
    misplaced[0].arrays[0].disks.push_back("1-0-3-0");
    misplaced[0].arrays[0].volumes[0].disks = {"0-1-0-0", "0-2-0-0"};
    // Without arrays, an empty controller listing leaves nothing the other two could miss.
    std::vector<SimController> bare = machine;
    bare[0].arrays.clear();
    CTestMachine::Simulator().Write(machine);
    toolTimeout = 1s;
    Start();
    Events();
    const auto ids = [&] { return VxTest::Ids(Topology()); };
    const auto rows = [&] {
        return Sql("SELECT SERIAL_NUMBER || ' ' || STATUS || ' ' || IFNULL(ARRAY_NAME, '-') FROM "
                   "PhysicalDisk UNION ALL SELECT NAME || ' ' || STARUS FROM LogicalDrive "
                   "UNION ALL SELECT NAME FROM Adapter ORDER BY 1;");
    };
    const std::vector<PI::CObject> objects = Topology();
    const std::vector<std::uint64_t> before = ids();
    const std::vector<std::string> stored = rows();
    ASSERT_EQ(stored.size(), 4u + 1 + 2);
    const struct {
        std::vector<SimFault> faults;
        const std::vector<SimController>* machine;
        const char* what;
        const char* told = "";
    } cases[] = {
        {{{"-I -c", "fail"}}, &machine, "an error line and exit code 1"},
        {{{"-I -v", "fail"}}, &machine, "the volume listing fails alone"},
        {{{"-I -c", "stderr"}}, &machine, "an empty controller listing"},
        {{{"-I -c", "stderr"}}, &bare, "an empty controller listing, nothing else listed"},
        {{{"-I -a", "stderr"}}, &machine, "an empty array listing"},
        {{{"-I -v", "stderr"}}, &machine, "an empty volume listing: members would look free"},
        {{{"-I -v", "garbage", "#### no listing ####"}}, &machine, "a line that does not parse"},
        {{{"-I -v", "nomembers"}},
         &machine,
         "volumes without their disks: members would look free",
         "listed volume Volume_0000 without its disks"},
        {{{"-I", "hang"}}, &machine, "a tool killed at its time-out"},
        {{}, &misplaced, "listings that place a disk in no array of its controller"},
    };
    for (const auto& entry : cases) {
        CTestMachine::Simulator().Write(*entry.machine, entry.faults);
        Cycle();
        const std::vector<PI::CEvent> events = Events();
        ASSERT_EQ(events.size(), 1u) << entry.what;
        EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR) << entry.what;
        EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR) << entry.what;
        EXPECT_EQ(events[0].GetID(), objects[0].GetID()) << entry.what;
        EXPECT_EQ(events[0].GetDetails().rfind("The VROC tool fails: ", 0), 0u)
            << events[0].GetDetails();
        EXPECT_NE(events[0].GetDetails().find(entry.told), std::string::npos)
            << events[0].GetDetails();
        EXPECT_EQ(rows(), stored) << entry.what;
        EXPECT_EQ(ids(), before) << entry.what;
        // Told once while the failure lasts.
        Cycle();
        EXPECT_TRUE(Events().empty()) << entry.what;
        CTestMachine::Simulator().Write(machine);
        Cycle();
        EXPECT_TRUE(Events().empty()) << entry.what;
        EXPECT_EQ(rows(), stored) << entry.what;
        EXPECT_EQ(ids(), before) << entry.what;
    }
}

TEST_F(VrocPlugin, DeInitializeEndsAWorkerThatWaitsForAHangingTool) {
    toolTimeout = 1s;
    Start();
    // Long enough for the tool's time-out to end the cycle on a loaded machine; without that
    // time-out the worker would wait for the tool for ever.
    Plugin().SetStopTimeout(15000);
    CTestMachine::Simulator().SetFaults({{"-I -c", "hang"}});
    Plugin().RequestScan();
    ASSERT_TRUE(Within(30s, [] { return CTestMachine::Simulator().Hangs() > 0; }));
    const auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_LT(std::chrono::steady_clock::now() - start, 60s);
    EXPECT_FALSE(Plugin().Abandoned()) << "the tool's time-out ended the cycle";
}

// A worker that does not end within the bound is left with its plugin, which is then not freed:
// freeing it would pull the object from under the running thread.
TEST_F(VrocPlugin, APluginWhoseWorkerDoesNotEndIsNotFreed) {
    Start();
    Plugin().SetStopTimeout(50, 50);
    gHeld = false;
    gHold = true;
    // A cycle that finds a change wakes the core.
    SimController controller = SataController();
    controller.disks.pop_back();
    CTestMachine::Simulator().Write({controller});
    Plugin().RequestScan();
    ASSERT_TRUE(Within(30s, [] { return gHeld.load(); }));
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_TRUE(Plugin().Abandoned());
    IPLUGINAPI* kept = api;
    releaseIf(&api);
    EXPECT_EQ(api, nullptr);

    // Once the core lets go, the worker ends at its next wait, and the object can go.
    gHold = false;
    static_cast<IPLUGINAPI_IMPL*>(kept)->SetStopTimeout(15000);
    EXPECT_EQ(kept->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_FALSE(static_cast<IPLUGINAPI_IMPL*>(kept)->Abandoned());
    releaseIf(&kept);
    EXPECT_EQ(kept, nullptr);
}

} // namespace
