// The Fusion-io plugin through the plugin contract, in-process, on simulated devices: what it
// reports, the settings it keeps, the library's start-up, the events and rows its worker's cycles
// make, the operations it runs and how it stops. The poll interval is the longest there is, so that
// only the cycles a test asks for run.
#include "PluginFixture.h"

#include "Linux/Vsl_Linux.h"
#include "TlxxConfigManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace IoMemoryTest;
using namespace std::chrono_literals;
using NAMESPACE_plgiomem::IPLUGINAPI_IMPL;

// The first test of the program: the machine's controllers are read once per process, and here
// they hold no device of the plugin.
TEST(FusionIOPluginWithoutDevices, AMachineWithoutTheirPciFunctionsNeverStartsTheLibrary) {
    {
        std::int32_t segment = 0, bus = 0, device = 0, function = 0;
        if (TLXX::CConfigManager().GetLocation("1AED", "1005", 1, segment, bus, device, function)) {
            GTEST_SKIP() << "an earlier test of this process put the devices on the bus";
        }
    }
    SimMachine machine;
    machine.devices = {IoDrive(0)};
    CTestMachine::Simulator().Write(machine);
    IPLUGINAPI* api = nullptr;
    ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
    std::vector<PI::CAdapterID> adapters(1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "plgiomem:  Initialize:  adapter count is 0\n");
    EXPECT_TRUE(adapters.empty());
    EXPECT_EQ(CTestMachine::Simulator().InitCalls(), 0u);
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    releaseIf(&api);
}

TEST_F(FusionIOPlugin, ALibraryThatIsNotReadyIsAskedAgainAndItsDeviceThenAppears) {
    Write({IoDrive(0)}, 3);
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    EXPECT_EQ(Simulator().InitCalls(), 4u);
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0].GetBus(), 5);
    ASSERT_NE(OfType(Topology(), PI::OBJ_PCIE_ADAPTER), nullptr);
}

TEST_F(FusionIOPlugin, ALibraryThatIsNeverReadyIsGivenUpAfterSixtyMoreTries) {
    Write({IoDrive(0)}, 1000);
    std::vector<PI::CAdapterID> adapters;
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(Initialize(adapters, 1), PI::ERR_API_INITIALIZATION_FAILED);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "plgiomem:  Initialize:  adapter count is 0\n");
    EXPECT_EQ(Simulator().InitCalls(), 61u);
    EXPECT_TRUE(adapters.empty());
}

TEST_F(FusionIOPlugin, InitializeReportsTheDevicesWithSerialAndPathAndWritesTheirRows) {
    SimDevice nameless = IoDrive(2);
    nameless.values.erase("serial_number");
    Write({IoDrive(0), nameless, IoDrive(1)});
    std::vector<PI::CAdapterID> adapters;
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "plgiomem:  Initialize:  adapter count is 2\n");
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[1].GetAdapterIndex(), 1);
    EXPECT_EQ(adapters[1].GetBus(), 6);
    // The beacon of each device is switched off at the start.
    EXPECT_EQ(Simulator().Requests(0), std::vector<std::string>{"vsl_set_beacon_state"});
    EXPECT_FALSE(Simulator().Read()["devices"][0]["beacon_state"].GetBool());

    const std::vector<PI::CObject> objects = Topology();
    ASSERT_EQ(objects.size(), 5u);
    const std::vector<std::int32_t> types = {PI::OBJ_PLUGIN, PI::OBJ_PCIE_ADAPTER,
                                             PI::OBJ_PCIE_ADAPTER, PI::OBJ_PHYSICAL_DRIVE,
                                             PI::OBJ_PHYSICAL_DRIVE};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].GetType(), types[i]) << i;
        EXPECT_EQ(PI::ModuleOfObject(objects[i].GetID()), 304u);
    }
    const PI::CObject& plugin = objects[0];
    EXPECT_EQ(plugin.GetID(), 0x0130000000000000ULL);
    EXPECT_EQ(Text(plugin, PI::PROP_NAME), "SanDisk-Plugin");
    EXPECT_EQ(Text(plugin, PI::PROP_UNIQUE_ID), "Plugin:ID=304");
    EXPECT_EQ(Text(plugin, PI::PROP_VENDOR_API_VERSION), "3.16.0");
    EXPECT_EQ(Ids(plugin.GetOperations()), std::vector<std::int32_t>{PI::OP_GET_EVENTS});
    EXPECT_EQ(plugin.GetChildren(),
              (std::vector<std::uint64_t>{objects[1].GetID(), objects[2].GetID()}));
    EXPECT_EQ(objects[1].GetChildren(), std::vector<std::uint64_t>{objects[3].GetID()});
    EXPECT_EQ(objects[3].GetParents(), std::vector<std::uint64_t>{objects[1].GetID()});

    const PI::CObject& adapter = objects[1];
    // No number from the core yet: no display name.
    EXPECT_EQ(Text(adapter, PI::PROP_NAME), "");
    // Known by its serial, never by its PCI slot.
    EXPECT_EQ(Text(adapter, PI::PROP_UNIQUE_ID), "IoMemory:Serial=SN0");
    EXPECT_EQ(Text(adapter, PI::PROP_FIRMWARE_VERSION), "7.1.17 (116786)");
    EXPECT_EQ(Text(adapter, PI::PROP_DRIVER_NAME), "iomemory_vsl");
    EXPECT_EQ(Choice(adapter, PI::PROP_STATUS), PI::VAL_OK);
    EXPECT_EQ(Additional(adapter), std::vector<int>{PI::VAL_ATTACHED});
    const PI::CObject& drive = objects[3];
    EXPECT_EQ(Text(drive, PI::PROP_NAME), "ioDrive2 1.2TB (0)");
    EXPECT_EQ(Text(drive, PI::PROP_UNIQUE_ID), "IoMemory:Serial=SN0&ID=0");
    EXPECT_EQ(Choice(drive, PI::PROP_STATUS), PI::VAL_AVAILABLE);
    std::uint64_t formatted = 0;
    drive.FindProperty(PI::PROP_FORMATTED_SIZE)->GetValue(formatted);
    EXPECT_EQ(formatted, 1000 * GB >> 20);

    EXPECT_EQ(Sql("SELECT NAME, VENDOR, VERSION, API_VERSION, POLL_INTERVAL FROM Plugin;"),
              (std::vector<std::string>{"SanDisk-Plugin", "SanDisk Corporation", "7.10.2", "3.16.0",
                                        "255"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS || ' ' || UNIQUE_ID || ' ' || "
                  "HARDWARE_TYPE FROM Adapter ORDER BY 1;"),
              (std::vector<std::string>{"SN0 OK IoMemory:Serial=SN0 PCI_EXPRESS_SSD_AIC",
                                        "SN1 OK IoMemory:Serial=SN1 PCI_EXPRESS_SSD_AIC"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || NAME || ' ' || STATUS || ' ' || BLOCK_SIZE "
                  "FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"SN0 ioDrive2 1.2TB AVAILABLE 512",
                                        "SN1 ioDrive2 1.2TB AVAILABLE 512"}));
}

TEST_F(FusionIOPlugin, AReadingWhoseKeyIsAbsentLeavesItsPropertyOut) {
    SimDevice device = IoDrive(0);
    for (const char* name : {"driver_version", "pci_slot_num", "fw_current_revision",
                             "temp_internal_warn_deg_c", "origin_ts", "pcie_slot_power_watts"}) {
        device.values.erase(name);
    }
    device.adapter.reset();
    Write({device});
    Start();
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject& adapter = *OfType(objects, PI::OBJ_PCIE_ADAPTER);
    for (std::int32_t absent :
         {PI::PROP_DRIVER_VERSION, PI::PROP_PCI_SLOT, PI::PROP_HIGH_WARNING_TEMPERATURE,
          PI::PROP_MANUFACTURE_DATE, PI::PROP_SLOT_POWER, PI::PROP_POWER_LIMIT}) {
        EXPECT_EQ(adapter.FindProperty(absent), nullptr) << absent;
        PI::CProperty one(absent, false);
        EXPECT_EQ(api->Execute(PI::GET_PROPERTY, adapter.GetID(), &one), PI::ERR_GENERAL) << absent;
    }
    // Without all four parts the firmware version is the library's text.
    EXPECT_EQ(Text(adapter, PI::PROP_FIRMWARE_VERSION), "7.1.17");
    EXPECT_NE(adapter.FindProperty(PI::PROP_HIGH_CRITICAL_TEMPERATURE), nullptr);
    EXPECT_EQ(Sql("SELECT DRIVER_VERSION FROM Adapter;"), std::vector<std::string>{"NULL"});
}

TEST_F(FusionIOPlugin, PollIntervalIsReadAndSetWithinTwoTo255Seconds) {
    const struct {
        const char* content;
        std::uint32_t seconds;
    } files[] = {
        {"[Settings]\nOther=1\n", 15},          {"[Settings]\nPollInterval=abc\n", 15},
        {"[Settings]\nPollInterval=1\n", 2},    {"[Settings]\nPollInterval=300\n", 255},
        {"[Settings]\nPollInterval=-5\n", 255},
    };
    for (const auto& file : files) {
        std::ofstream(CTestMachine::Bin() / "plgiomem.ini") << file.content;
        IPLUGINAPI* fresh = nullptr;
        ASSERT_EQ(createIf(&fresh), PI::ERR_SUCCESS);
        EXPECT_EQ(static_cast<IPLUGINAPI_IMPL*>(fresh)->PollInterval(), file.seconds)
            << file.content;
        releaseIf(&fresh);
    }
    Write({IoDrive(0)});
    Start();
    const std::uint64_t plugin = Topology().front().GetID();
    const std::uint64_t before = PluginChangeCount();
    PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
    property.SetValue(300, 2, 255, 1);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &property), PI::ERR_SUCCESS);
    EXPECT_EQ(Plugin().PollInterval(), 255u);
    EXPECT_GE(PluginChangeCount(), before + 1);
    PI::CConfigFile file;
    file.SetFileName("plgiomem.ini");
    std::string written;
    file.ReadKeyValue("PollInterval", written, -1, -1);
    EXPECT_EQ(written, "255");
    // The worker tells the core of the change.
    EXPECT_TRUE(Within(10s, [] { return gWakeups.load() > 0; }));
    property.SetValue(40, 2, 255, 1);
    ASSERT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &property), PI::ERR_SUCCESS);
    EXPECT_EQ(Sql("SELECT POLL_INTERVAL FROM Plugin;"), std::vector<std::string>{"40"});

    // Every read of a property counts as a change of its object.
    const std::uint64_t counted = PluginChangeCount();
    PI::CProperty vendor(PI::PROP_VENDOR, false);
    ASSERT_EQ(api->Execute(PI::GET_PROPERTY, plugin, &vendor), PI::ERR_SUCCESS);
    std::string text;
    vendor.GetValue(text);
    EXPECT_EQ(text, "SanDisk Corporation");
    EXPECT_EQ(PluginChangeCount(), counted + 1);
}

TEST_F(FusionIOPlugin, CommandsAnswerTheirErrorsForWrongCodesObjectsAndOperations) {
    Write({IoDrive(0)});
    Start();
    const std::vector<PI::CObject> objects = Topology();
    std::vector<PI::CProperty> properties(1);
    EXPECT_EQ(api->Execute(11, 0, &properties), PI::ERR_INVALID_COMMAND);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, 0x0130000000000099ULL, &properties),
              PI::ERR_INVALID_OBJECT_ID);
    EXPECT_TRUE(properties.empty());
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue(std::string("x"));
    for (const PI::CObject& object : objects) {
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, object.GetID(), &name), PI::ERR_INVALID_PROPERTY);
    }
    EXPECT_EQ(Execute(objects[0].GetID(), PI::OP_LOCATE_DEVICE), PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(Check(objects[0].GetID(), PI::OP_LOCATE_DEVICE), PI::ERR_SUCCESS);
    EXPECT_EQ(Check(objects[1].GetID(), PI::OP_DELETE), PI::ERR_SUCCESS);
    EXPECT_EQ(Execute(objects[1].GetID(), PI::OP_DELETE), PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(Execute(objects[2].GetID(), PI::OP_DELETE), PI::ERR_INVALID_OPERATION);
    // GET_EVENTS twice: the second finds none.
    EXPECT_TRUE(Events().empty());
    EXPECT_TRUE(Events().empty());
}

// The PCI function an adapter shows: segment:bus:device.function.
std::string Place(const PI::CObject& adapter) {
    return std::to_string(VxTest::Number(adapter, PI::PROP_PCI_SEGMENT)) + ":" +
           std::to_string(VxTest::Number(adapter, PI::PROP_PCI_BUS)) + ":" +
           std::to_string(VxTest::Number(adapter, PI::PROP_PCI_DEVICE)) + "." +
           std::to_string(VxTest::Number(adapter, PI::PROP_PCI_FUNCTION));
}

TEST_F(FusionIOPlugin, AdapterIdsNameTheAdaptersByTheirFamily) {
    // The second family, without a PCI domain from the library: the segment of the n-th PCI
    // function of its family, n the device's place, when that function is the device.
    SimDevice quvo = IoDrive(0);
    quvo.values["pci_device_id"] = std::uint64_t{0x3001};
    quvo.values["pci_bus"] = std::uint64_t{7};
    quvo.values.erase("pci_domain");
    quvo.values["factory_size_bytes"] = std::uint64_t{3ULL << 40};
    SimDevice elsewhere = quvo;
    elsewhere.values["device_path"] = std::string("/dev/fct1");
    elsewhere.values["serial_number"] = std::string("SN1");
    elsewhere.values["pci_bus"] = std::uint64_t{9};
    elsewhere.values["factory_size_bytes"] = std::uint64_t{1ULL << 40};
    Write({quvo, elsewhere, IoDrive(2)});
    Start();
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject& first = *OfType(objects, PI::OBJ_PCIE_ADAPTER, 0);
    EXPECT_EQ(Text(first, PI::PROP_NAME), "QUVO EP PX600 (0)");
    EXPECT_EQ(Place(first), "2:7:0.0");
    EXPECT_EQ(Text(first, PI::PROP_UNIQUE_ID), "IoMemory:Serial=SN0");
    EXPECT_EQ(Text(first, PI::PROP_DRIVER_NAME), "iomemory_vsl4");
    EXPECT_EQ(Text(*OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 0), PI::PROP_UNIQUE_ID),
              "IoMemory:Serial=SN0&ID=0");
    EXPECT_EQ(Text(*OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 0), PI::PROP_NAME),
              "QUVO EP PX600 5.2TB (0)");
    // No function of its family at its place: segment 0.
    EXPECT_EQ(Place(*OfType(objects, PI::OBJ_PCIE_ADAPTER, 1)), "0:9:0.0");
    EXPECT_EQ(Text(*OfType(objects, PI::OBJ_PHYSICAL_DRIVE, 1), PI::PROP_NAME),
              "QUVO EP PX600 1.3TB (0)");
    EXPECT_EQ(Text(*OfType(objects, PI::OBJ_PCIE_ADAPTER, 2), PI::PROP_NAME),
              "SanDisk ioDrive2 (2)");
    // The names stay with the next scans.
    Cycle();
    EXPECT_EQ(Text(*OfType(Topology(), PI::OBJ_PCIE_ADAPTER, 1), PI::PROP_NAME),
              "QUVO EP PX600 (1)");
}

TEST_F(FusionIOPlugin, AStatusFlipsOnlyAfterThreeSamplesAndAReadingThatWavers) {
    Write({IoDrive(0)});
    Start();
    const std::uint64_t adapterId = OfType(Topology(), PI::OBJ_PCIE_ADAPTER)->GetID();
    // Five readings within one scan that do not agree keep the word.
    Simulator().Set(0, "current_errors", std::vector<std::uint64_t>{0, 0, 4, 0, 0, 0});
    Cycle();
    EXPECT_EQ(Choice(*OfType(Topology(), PI::OBJ_PCIE_ADAPTER), PI::PROP_STATUS), PI::VAL_OK);

    Simulator().Set(0, "current_errors", std::uint64_t{4});
    for (int sample = 1; sample <= 2; ++sample) {
        Cycle();
        const std::vector<PI::CObject> objects = Topology();
        EXPECT_EQ(Choice(*OfType(objects, PI::OBJ_PCIE_ADAPTER), PI::PROP_STATUS), PI::VAL_OK)
            << sample;
        EXPECT_EQ(Choice(*OfType(objects, PI::OBJ_PHYSICAL_DRIVE), PI::PROP_STATUS),
                  PI::VAL_AVAILABLE)
            << sample;
        EXPECT_TRUE(Events().empty()) << sample;
    }
    EXPECT_EQ(Sql("SELECT STATUS FROM Adapter;"), std::vector<std::string>{"OK"});
    Cycle();
    const std::vector<PI::CObject> objects = Topology();
    EXPECT_EQ(Choice(*OfType(objects, PI::OBJ_PCIE_ADAPTER), PI::PROP_STATUS), PI::VAL_FAILED);
    EXPECT_EQ(Choice(*OfType(objects, PI::OBJ_PHYSICAL_DRIVE), PI::PROP_STATUS), PI::VAL_FAILED);
    const std::vector<PI::CEvent> events = Events();
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_PARTIAL_WRITE_THROTTLING});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR);
    EXPECT_EQ(events[0].GetID(), adapterId);
    EXPECT_EQ(events[0].GetSource(), "SanDisk ioDrive2 (0)");
    const std::vector<RaidDataModels::Adapter> rows = database->getAll<RaidDataModels::Adapter>();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].status, "FAILED");
    EXPECT_EQ(rows[0].additionalStatus,
              (std::vector<std::string>{"PARTIAL_WRITE_THROTTLING", "ATTACHED"}));
    EXPECT_EQ(Sql("SELECT STATUS FROM PhysicalDisk;"), std::vector<std::string>{"FAILED"});
}

// The device reads its temperature bits while it is above its limits (warning 78, high set-point
// 85 °C): each crossing raises its event once, after the three samples, and falling back below
// both reads normal again.
TEST_F(FusionIOPlugin, ATemperatureAboveItsLimitsRaisesItsEventOnceAndFallingBackIsNormal) {
    Write({IoDrive(0)});
    Start();
    const struct {
        double temperature;
        std::int32_t status;
        std::vector<std::int32_t> events;
    } readings[] = {
        {78.0, PI::VAL_OK, {}},
        {80.0, PI::VAL_WARNING, {PI::EVT_CTRL_TEMPERATURE_ABOVE_WARN}},
        {85.0, PI::VAL_WARNING, {}},
        {90.0, PI::VAL_FAILED, {PI::EVT_CTRL_TEMPERATURE_ABOVE_ERROR}},
        {91.0, PI::VAL_FAILED, {}},
        {84.0, PI::VAL_WARNING, {}},
        {86.0, PI::VAL_FAILED, {PI::EVT_CTRL_TEMPERATURE_ABOVE_ERROR}},
        {45.0, PI::VAL_OK, {PI::EVT_CTRL_NORMAL}},
    };
    for (const auto& reading : readings) {
        Simulator().Set(0, "temp_internal_deg_c", reading.temperature);
        for (int sample = 0; sample < 3; ++sample) {
            Cycle();
        }
        const PI::CObject adapter = *OfType(Topology(), PI::OBJ_PCIE_ADAPTER);
        EXPECT_EQ(Choice(adapter, PI::PROP_STATUS), reading.status) << reading.temperature;
        EXPECT_EQ(Messages(Events()), reading.events) << reading.temperature;
    }
}

// Warnings bit 9 and info bit 0 are never shown.
TEST_F(FusionIOPlugin, IgnoredBitsOfTheWarningsAndInfoWordsNeverShow) {
    SimDevice device = IoDrive(0);
    device.values["current_warnings"] = std::uint64_t{1U << 9};
    device.values["current_info"] = std::uint64_t{0x3};
    Write({device});
    Start();
    const PI::CObject adapter = *OfType(Topology(), PI::OBJ_PCIE_ADAPTER);
    EXPECT_EQ(Choice(adapter, PI::PROP_STATUS), PI::VAL_OK);
    EXPECT_EQ(Additional(adapter),
              (std::vector<int>{PI::VAL_UNACTIVATED_FIRMWARE, PI::VAL_ATTACHED}));
}

TEST_F(FusionIOPlugin, AnUnchangedMachineCountsItsObjectsButRaisesNoEventNorWakeUp) {
    Write({IoDrive(0)});
    Start();
    Cycle();
    const std::vector<PI::CObject> before = Topology();
    const int wakeups = gWakeups;
    Cycle();
    Cycle();
    const std::vector<PI::CObject> after = Topology();
    EXPECT_EQ(gWakeups.load(), wakeups);
    EXPECT_TRUE(Events().empty());
    // Plugin and adapter count each cycle; the drive does not change.
    EXPECT_EQ(after[0].GetChangeCount(), before[0].GetChangeCount() + 2);
    EXPECT_EQ(after[1].GetChangeCount(), before[1].GetChangeCount() + 2);
    EXPECT_EQ(after[2].GetChangeCount(), before[2].GetChangeCount());
    EXPECT_EQ(after[1].GetID(), before[1].GetID());
}

// The samples of a device's words stay with that device when another one before it in the list
// goes away.
TEST_F(FusionIOPlugin, ADeviceKeepsItsOwnSamplesWhenAnotherBeforeItGoes) {
    Write({IoDrive(0), IoDrive(1), IoDrive(2)});
    Start();
    // Device 1 shows an error twice, not yet enough to be adopted.
    Simulator().Set(1, "current_errors", std::uint64_t{4});
    Cycle();
    Cycle();
    // Device 1 goes; device 2 shows the same error from now on.
    Simulator().Update([](rapidjson::Document& state) {
        state["devices"][1]["fail"].AddMember("vsl_iom_create_by_name", 2, state.GetAllocator());
    });
    CTestMachine::Unplug("0000:06:00.0");
    Simulator().Set(2, "current_errors", std::uint64_t{4});
    Cycle();
    Cycle();
    EXPECT_EQ(Choice(*OfType(Topology(), PI::OBJ_PCIE_ADAPTER, 1), PI::PROP_STATUS), PI::VAL_OK);
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_CTRL_PNPREMOVE});
    Cycle();
    EXPECT_EQ(Choice(*OfType(Topology(), PI::OBJ_PCIE_ADAPTER, 1), PI::PROP_STATUS),
              PI::VAL_FAILED);
}

// A device that goes is removed with its rows; when it comes back it is added again, under the id
// its serial holds: the command line's address of it names it again, and no other device took it.
TEST_F(FusionIOPlugin, ADeviceThatGoesAndComesBackIsRemovedAndAddedWithItsRows) {
    Write({IoDrive(0), IoDrive(1)});
    Start();
    const std::vector<PI::CObject> before = Topology();
    Simulator().Update([](rapidjson::Document& state) {
        state["devices"][1]["fail"].AddMember("vsl_iom_create_by_name", 2, state.GetAllocator());
    });
    CTestMachine::Unplug("0000:06:00.0");
    Cycle();
    std::vector<PI::CEvent> events = Events();
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_PNPREMOVE});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_WARNING);
    EXPECT_EQ(events[0].GetSource(), "SanDisk ioDrive2 (1)");
    EXPECT_GT(gWakeups.load(), 0);
    EXPECT_EQ(Topology().size(), 3u);
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM Adapter;"), std::vector<std::string>{"SN0"});
    // Its drive's row goes with it.
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk;"), std::vector<std::string>{"SN0"});

    Simulator().Update(
        [](rapidjson::Document& state) { state["devices"][1]["fail"].RemoveAllMembers(); });
    CTestMachine::InstallDevices();
    Cycle();
    events = Events();
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_PNPADD});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_INFORMATION);
    const std::vector<PI::CObject> after = Topology();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[2].GetID(), before[2].GetID());
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM Adapter ORDER BY 1;"),
              (std::vector<std::string>{"SN0", "SN1"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"SN0", "SN1"}));
}

// A scan the library failed keeps the model: no event but the one that tells of the failure, the
// same rows, and a next good scan that finds the objects under their old ids. One device the
// library no longer knows has gone (above); none known at all is the library's failure. A reading
// the library answers as succeeded with what no device could give (another version of the
// library, a corrupted state) fails the scan in the same way, and its event says which device's
// answers made no sense: a serial that is not there would make the device another one.
TEST_F(FusionIOPlugin, AFailingLibraryKeepsTheModelAndTellsOfItOnce) {
    Write({IoDrive(0), IoDrive(1)});
    Start();
    Cycle();
    Events();
    const auto ids = [&] { return VxTest::Ids(Topology()); };
    const auto rows = [&] {
        return Sql("SELECT SERIAL_NUMBER || ' ' || STATUS FROM Adapter UNION ALL SELECT "
                   "SERIAL_NUMBER || ' ' || STATUS FROM PhysicalDisk ORDER BY 1;");
    };
    const std::vector<PI::CObject> objects = Topology();
    const std::vector<std::uint64_t> before = ids();
    const std::vector<std::string> stored = rows();
    ASSERT_EQ(stored.size(), 4u);
    const auto failing = [](const char* call, std::vector<unsigned> devices) {
        return [call, devices] {
            Simulator().Update([call, devices](rapidjson::Document& state) {
                for (const unsigned n : devices) {
                    state["devices"][n]["fail"].AddMember(rapidjson::StringRef(call), 2,
                                                          state.GetAllocator());
                }
            });
        };
    };
    const auto unreadable = [] {
        std::ofstream(Simulator().StateFile(), std::ios::trunc) << "{ not a machine";
    };
    const auto garbling = [](const char* reading, SimValue value) {
        return [reading, value] {
            SimDevice garbled = IoDrive(1);
            garbled.values[reading] = value;
            Simulator().Write({0, 0, {IoDrive(0), garbled}});
        };
    };
    const std::string nonsense = "the answers for /dev/fct1 make no sense: ";
    const struct {
        std::function<void()> breakIt;
        const char* what;
        // The event's text after the library's name, where it is checked whole.
        std::string told;
    } cases[] = {
        {failing("vsl_iom_create_by_name", {0, 1}), "no device known to the library", {}},
        {failing("vsl_open", {1}), "a device that does not open", {}},
        {unreadable, "a state the library cannot read", {}},
        {garbling("serial_number", std::string()), "an empty serial",
         nonsense + "a serial that is empty or not printable"},
        {garbling("serial_number", std::string("   ")), "a blank serial",
         nonsense + "a serial that is empty or not printable"},
        {garbling("serial_number", std::string("SN\x01")), "a serial that is not text",
         nonsense + "a serial that is empty or not printable"},
        {garbling("serial_number", SimUnterminated{"SN1"}), "a serial without its end",
         nonsense + "a text without its end"},
        {garbling("board_name", SimUnterminated{"ioDrive2"}), "a board name without its end",
         nonsense + "a text without its end"},
        {garbling("product_name", SimUnterminated{"ioDrive2"}), "a product name without its end",
         nonsense + "a text without its end"},
    };
    for (const auto& entry : cases) {
        entry.breakIt();
        Cycle();
        const std::vector<PI::CEvent> events = Events();
        ASSERT_EQ(events.size(), 1u) << entry.what;
        EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR) << entry.what;
        EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR) << entry.what;
        EXPECT_EQ(events[0].GetID(), objects[0].GetID()) << entry.what;
        EXPECT_EQ(events[0].GetDetails().rfind("The VSL library fails: ", 0), 0u)
            << events[0].GetDetails();
        if (!entry.told.empty()) {
            EXPECT_EQ(events[0].GetDetails(), "The VSL library fails: " + entry.told);
        }
        EXPECT_EQ(rows(), stored) << entry.what;
        EXPECT_EQ(ids(), before) << entry.what;
        // Told once while the failure lasts.
        Cycle();
        EXPECT_TRUE(Events().empty()) << entry.what;
        Write({IoDrive(0), IoDrive(1)});
        Cycle();
        EXPECT_TRUE(Events().empty()) << entry.what;
        EXPECT_EQ(rows(), stored) << entry.what;
        EXPECT_EQ(ids(), before) << entry.what;
    }
}

// A device that comes after the start is found by the next scan, with its event and rows; the
// devices there before keep their objects.
// Another device at the place of one (another serial) takes neither its objects nor its rows: the
// old one is removed, the new one added, and the rows are the new one's.
TEST_F(FusionIOPlugin, AnotherDeviceAtTheSamePlaceIsRemovedAndAddedWithItsRows) {
    Write({IoDrive(0), IoDrive(1)});
    Start();
    Cycle();
    Events();
    const std::vector<PI::CObject> before = Topology();
    SimDevice other = IoDrive(1);
    other.values["serial_number"] = std::string("SN9");
    Write({IoDrive(0), other});
    Cycle();
    EXPECT_EQ(Messages(Events()),
              (std::vector<std::int32_t>{PI::EVT_CTRL_PNPADD, PI::EVT_CTRL_PNPREMOVE}));
    const std::vector<PI::CObject> after = Topology();
    ASSERT_EQ(after.size(), before.size());
    for (const PI::CObject& object : after) {
        if (Text(object, PI::PROP_SERIAL_NUMBER) == "SN9") {
            for (const PI::CObject& old : before) {
                EXPECT_NE(object.GetID(), old.GetID()) << "the new device took an old object";
            }
        }
    }
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM Adapter ORDER BY 1;"),
              (std::vector<std::string>{"SN0", "SN9"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"SN0", "SN9"}));
}

TEST_F(FusionIOPlugin, ADeviceAddedAfterTheStartIsSeen) {
    Write({IoDrive(0)});
    Start();
    Cycle();
    Events();
    const std::vector<PI::CObject> before = Topology();
    ASSERT_EQ(before.size(), 3u);
    Write({IoDrive(0), IoDrive(1)});
    Cycle();
    const std::vector<PI::CEvent> events = Events();
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_PNPADD});
    const std::vector<PI::CObject> after = Topology();
    ASSERT_EQ(after.size(), 5u);
    EXPECT_EQ(after[1].GetID(), before[1].GetID());
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM Adapter ORDER BY 1;"),
              (std::vector<std::string>{"SN0", "SN1"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"SN0", "SN1"}));
}

TEST_F(FusionIOPlugin, AttachAndDetachChangeTheStateAndRaiseTheirEvents) {
    SimDevice device = IoDrive(0);
    device.values["iom_state"] = std::uint64_t{0};
    device.operations["attach"] = {0, true, 0};
    Write({device});
    Start();
    const std::uint64_t adapter = OfType(Topology(), PI::OBJ_PCIE_ADAPTER)->GetID();
    EXPECT_EQ(Additional(*OfType(Topology(), PI::OBJ_PCIE_ADAPTER)),
              std::vector<int>{PI::VAL_DETACHED});
    EXPECT_EQ(Check(adapter, PI::OP_ATTACH), PI::ERR_SUCCESS);
    EXPECT_EQ(Check(adapter, PI::OP_DETACH), PI::ERR_GENERAL);

    ASSERT_EQ(Execute(adapter, PI::OP_ATTACH), PI::ERR_SUCCESS);
    ASSERT_TRUE(Within(10s, [] { return Simulator().OperationsWaiting() == 1; }));
    // While the thread works, a second attach is refused, by the check and by the execution.
    EXPECT_EQ(Check(adapter, PI::OP_ATTACH), PI::ERR_ADAPTER_BUSY);
    EXPECT_EQ(Execute(adapter, PI::OP_ATTACH), PI::ERR_ADAPTER_BUSY);
    EXPECT_EQ(Simulator().Requests(), (std::vector<std::string>{"vsl_set_beacon_state", "attach"}));
    // The library says attached already; the device shows attaching until the thread has ended.
    Cycle();
    PI::CObject shown = *OfType(Topology(), PI::OBJ_PCIE_ADAPTER);
    EXPECT_EQ(Choice(shown, PI::PROP_ACTIVITY), PI::VAL_ATTACHING);
    EXPECT_EQ(Choice(shown, PI::PROP_STATUS), PI::VAL_WARNING);
    EXPECT_TRUE(Events().empty());

    Simulator().Release(0, "attach");
    ASSERT_TRUE(Within(10s, [&] { return Check(adapter, PI::OP_ATTACH) != PI::ERR_ADAPTER_BUSY; }));
    Cycle();
    shown = *OfType(Topology(), PI::OBJ_PCIE_ADAPTER);
    EXPECT_EQ(Choice(shown, PI::PROP_ACTIVITY), PI::VAL_IDLE);
    EXPECT_EQ(Choice(shown, PI::PROP_STATUS), PI::VAL_OK);
    std::vector<PI::CEvent> events = Events();
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_ATTACHED});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_INFORMATION);
    EXPECT_EQ(Sql("SELECT STATUS || ' ' || ADDITIONAL_STATUS FROM Adapter;"),
              std::vector<std::string>{"OK ATTACHED"});

    // Detaches that the library refuses: one failure event each, a forced one more severe.
    Simulator().Update([](rapidjson::Document& state) {
        auto& allocator = state.GetAllocator();
        rapidjson::Value detach(rapidjson::kObjectType);
        detach.AddMember("result", 5, allocator);
        state["devices"][0]["operations"].AddMember("detach", detach, allocator);
    });
    for (std::int32_t operation : {PI::OP_DETACH, PI::OP_FORCE_DETACH}) {
        ASSERT_TRUE(Within(10s, [&] { return Check(adapter, operation) == PI::ERR_SUCCESS; }));
        ASSERT_EQ(Execute(adapter, operation), PI::ERR_SUCCESS);
    }
    ASSERT_TRUE(Within(10s, [&] { return Check(adapter, PI::OP_DETACH) == PI::ERR_SUCCESS; }));
    events = Events();
    ASSERT_EQ(Messages(events),
              (std::vector<std::int32_t>{PI::EVT_CTRL_DETACH_FAILED, PI::EVT_CTRL_DETACH_FAILED}));
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_WARNING);
    EXPECT_EQ(events[1].GetSeverity(), PI::SEVERITY_ERROR);
    EXPECT_EQ(events[1].GetPlaceHolder1(), "SanDisk ioDrive2 (0)");
    EXPECT_EQ(events[1].GetID(), adapter);

    // One that succeeds.
    Simulator().Update([](rapidjson::Document& state) {
        state["devices"][0]["operations"]["detach"]["result"].SetUint(0);
    });
    ASSERT_EQ(Execute(adapter, PI::OP_DETACH), PI::ERR_SUCCESS);
    ASSERT_TRUE(Within(10s, [&] { return Check(adapter, PI::OP_DETACH) != PI::ERR_ADAPTER_BUSY; }));
    Cycle();
    events = Events();
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_DETACHED});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR);
}

TEST_F(FusionIOPlugin, LocateSwitchesTheBeaconAndIsRefusedWhereItAlreadyIs) {
    Write({IoDrive(0)});
    Start();
    const std::uint64_t adapter = OfType(Topology(), PI::OBJ_PCIE_ADAPTER)->GetID();
    EXPECT_EQ(Check(adapter, PI::OP_STOP_LOCATE_DEVICE), PI::ERR_NO_LOCATE_STARTED);
    EXPECT_EQ(Check(adapter, PI::OP_LOCATE_DEVICE), PI::ERR_SUCCESS);
    ASSERT_EQ(Execute(adapter, PI::OP_LOCATE_DEVICE), PI::ERR_SUCCESS);
    EXPECT_TRUE(Simulator().Read()["devices"][0]["beacon_state"].GetBool());
    EXPECT_EQ(Check(adapter, PI::OP_LOCATE_DEVICE), PI::ERR_LOCATE_IN_PROGRESS);
    EXPECT_EQ(Check(adapter, PI::OP_STOP_LOCATE_DEVICE), PI::ERR_SUCCESS);
    ASSERT_EQ(Execute(adapter, PI::OP_STOP_LOCATE_DEVICE), PI::ERR_SUCCESS);
    EXPECT_FALSE(Simulator().Read()["devices"][0]["beacon_state"].GetBool());

    Simulator().Update([](rapidjson::Document& state) {
        state["devices"][0]["fail"].AddMember("vsl_set_beacon_state", 3, state.GetAllocator());
    });
    EXPECT_EQ(Execute(adapter, PI::OP_LOCATE_DEVICE), PI::ERR_COMMAND_ERROR);
}

TEST_F(FusionIOPlugin, AFormatRunsWithTheSizeAndBlockSizeItsParametersAsk) {
    const struct {
        std::vector<PI::CProperty> parameters;
        bool overformatDisallowed;
        const char* sent; // the library's record of the request
    } cases[] = {
        {{}, false, "512 pct 100"},
        {{}, true, "512 pct 100"},
        {{[] {
             PI::CProperty mode(PI::PROP_FORMATTING, true);
             mode.SetValue(PI::VAL_HIGH_PERFORMANCE, std::vector<int>{PI::VAL_HIGH_PERFORMANCE});
             return mode;
         }()},
         false,
         "512 pct 80"},
        {{[] {
             PI::CProperty mode(PI::PROP_FORMATTING, true);
             mode.SetValue(PI::VAL_MAXIMUM_CAPACITY, std::vector<int>{PI::VAL_MAXIMUM_CAPACITY});
             return mode;
         }()},
         false,
         "512 bytes 1600000000000"},
        {{[] {
             PI::CProperty mode(PI::PROP_FORMATTING, true);
             mode.SetValue(PI::VAL_MAXIMUM_CAPACITY, std::vector<int>{PI::VAL_MAXIMUM_CAPACITY});
             return mode;
         }()},
         true,
         "512 pct 100"},
        {{[] {
              PI::CProperty mode(PI::PROP_FORMATTING, true);
              mode.SetValue(PI::VAL_CUSTOM, std::vector<int>{PI::VAL_CUSTOM});
              return mode;
          }(),
          [] {
              PI::CProperty percent(PI::PROP_SIZE, true);
              percent.SetValue(50, 10, 100, 1);
              return percent;
          }(),
          [] {
              PI::CProperty block(PI::PROP_BLOCK_SIZE, true);
              block.SetValue(PI::VAL_4K, std::vector<int>{PI::VAL_4K});
              return block;
          }()},
         false,
         "4096 pct 50"},
    };
    for (const auto& c : cases) {
        SimDevice device = IoDrive(0);
        (*device.format)["size_mode"] = true;
        (*device.format)["max_overformat_size_bytes"] = 1600 * GB;
        (*device.format)["disallow_overformat"] = c.overformatDisallowed;
        Write({device});
        Start();
        const std::uint64_t drive = OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE)->GetID();
        const std::uint64_t counted = OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE)->GetChangeCount();
        ASSERT_EQ(Check(drive, PI::OP_FORMAT_DEVICE), PI::ERR_SUCCESS);
        ASSERT_EQ(Execute(drive, PI::OP_FORMAT_DEVICE, c.parameters), PI::ERR_SUCCESS);
        const rapidjson::Document state = Simulator().Read();
        const rapidjson::Value& requests = state["devices"][0]["requests"];
        const rapidjson::Value& request = requests[requests.Size() - 1];
        ASSERT_STREQ(request["call"].GetString(), "format");
        std::string sent = std::to_string(request["sectorSize"].GetUint());
        sent += request.HasMember("sizePct")
                    ? " pct " + std::to_string(request["sizePct"].GetUint())
                    : " bytes " + std::to_string(request["sizeBytes"].GetUint64());
        EXPECT_EQ(sent, c.sent);
        // The worker tells the core at once; the scan that follows the format at once, or the
        // next one, sees the new format, and the drive counts the change, so that the core reads
        // it again.
        EXPECT_TRUE(Within(10s, [] { return gWakeups.load() > 0; }));
        Cycle();
        EXPECT_GT(OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE)->GetChangeCount(), counted);
        // Every case changes the formatted size (the device starts at 1,000 of 1,200 GB).
        const std::vector<PI::CEvent> events = Events();
        ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_PD_FORMAT_CHANGED});
        EXPECT_EQ(events[0].GetPlaceHolder1(), "SanDisk ioDrive2 (0)");
        Release();
        database->dao->query("DELETE FROM Plugin;");
        gWakeups = 0;
    }
}

// A format is followed by a scan at once: the next reads show the drive's new size and its event,
// not the state of the last poll (the poll interval here is the longest there is).
TEST_F(FusionIOPlugin, AnOperationIsFollowedByAScanAtOnce) {
    SimDevice device = IoDrive(0);
    (*device.format)["size_mode"] = true;
    (*device.format)["max_overformat_size_bytes"] = 1600 * GB;
    Write({device});
    Start();
    Events();
    const PI::CObject drive = *OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE);
    const auto formatted = [this] {
        std::uint64_t size = 0;
        OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE)
            ->FindProperty(PI::PROP_FORMATTED_SIZE)
            ->GetValue(size);
        return size;
    };
    const std::uint64_t before = formatted();
    ASSERT_EQ(Execute(drive.GetID(), PI::OP_FORMAT_DEVICE), PI::ERR_SUCCESS);
    EXPECT_TRUE(Within(30s, [&] { return formatted() != before; }));
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_PD_FORMAT_CHANGED});
}

// A drive whose device failed does not offer its format, and a format asked for all the same is
// refused before the library hears of it.
TEST_F(FusionIOPlugin, AFormatTheDriveDoesNotOfferIsRefused) {
    SimDevice device = IoDrive(0);
    device.values["iom_state"] = std::uint64_t{6};
    Write({device});
    Start();
    const PI::CObject drive = *OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE);
    EXPECT_EQ(Choice(drive, PI::PROP_STATUS), PI::VAL_FAILED);
    EXPECT_TRUE(drive.GetOperations().empty());
    EXPECT_EQ(Check(drive.GetID(), PI::OP_FORMAT_DEVICE), PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE);
    EXPECT_EQ(Execute(drive.GetID(), PI::OP_FORMAT_DEVICE), PI::ERR_INVALID_OPERATION);
    // No VSUs known: neither online nor offline is offered or run.
    EXPECT_EQ(Check(drive.GetID(), PI::OP_MAKE_ONLINE), PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(Execute(drive.GetID(), PI::OP_MAKE_ONLINE), PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(Simulator().Requests(), std::vector<std::string>{"vsl_set_beacon_state"});
}

TEST_F(FusionIOPlugin, ACustomFormatBeyondWhatAFormatTakesIsRefused) {
    Write({IoDrive(0)});
    Start();
    const std::uint64_t drive = OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE)->GetID();
    PI::CProperty mode(PI::PROP_FORMATTING, true);
    mode.SetValue(PI::VAL_CUSTOM, std::vector<int>{PI::VAL_CUSTOM});
    PI::CProperty percent(PI::PROP_SIZE, true);
    percent.SetValue(300, 10, 100, 1);
    EXPECT_EQ(Execute(drive, PI::OP_FORMAT_DEVICE, {mode, percent}), PI::ERR_INVALID_PARAMETER);
    EXPECT_EQ(Simulator().Requests(), std::vector<std::string>{"vsl_set_beacon_state"});
}

TEST_F(FusionIOPlugin, VsusAreMadeOnlineAndOfflineWhereTheDeviceHasThem) {
    SimDevice device = IoDrive(0);
    device.vsus = {1};
    Write({device});
    Start();
    const PI::CObject drive = *OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE);
    EXPECT_EQ(
        Ids(drive.GetOperations()),
        (std::vector<std::int32_t>{PI::OP_FORMAT_DEVICE, PI::OP_MAKE_ONLINE, PI::OP_MAKE_OFFLINE}));
    EXPECT_EQ(Check(drive.GetID(), PI::OP_MAKE_ONLINE), PI::ERR_GENERAL);
    EXPECT_EQ(Check(drive.GetID(), PI::OP_MAKE_OFFLINE), PI::ERR_SUCCESS);
    ASSERT_EQ(Execute(drive.GetID(), PI::OP_MAKE_OFFLINE), PI::ERR_SUCCESS);
    EXPECT_EQ(Simulator().Read()["devices"][0]["vsus"][0]["vsu_state"].GetUint(), 0u);
    EXPECT_EQ(Check(drive.GetID(), PI::OP_MAKE_ONLINE), PI::ERR_SUCCESS);
}

// A rated endurance of 0 is one the device does not know: the share of it that the bytes written
// make up is unknown, not a division by it.
TEST_F(FusionIOPlugin, ARatedEnduranceOfZeroLeavesTheEndurancePercentUnknown) {
    const struct {
        std::uint64_t endurance;
        bool known;
        std::string row;
    } cases[] = {
        {0, false, "unknown"},
        {2, true, "25"},
    };
    for (const auto& c : cases) {
        SimDevice device = IoDrive(0);
        device.values["rated_endurance_tbytes"] = c.endurance;
        device.values["total_physical_bytes_written"] = std::uint64_t{1ULL << 39};
        device.values["total_physical_bytes_read"] = std::uint64_t{1ULL << 30};
        device.values["rated_writes_remaining_percent"] = 97.9;
        device.values["reserve_space_pct"] = 88.6;
        Write({device});
        Start();
        const PI::CObject adapter = *OfType(Topology(), PI::OBJ_PCIE_ADAPTER);
        const PI::CProperty* percent = adapter.FindProperty(PI::PROP_RATED_ENDURANCE_PERCENT);
        EXPECT_EQ(percent != nullptr, c.known) << c.endurance;
        if (percent != nullptr) {
            int value = 0, minimum = 0, maximum = 0, step = 0;
            percent->GetValue(value, minimum, maximum, step);
            EXPECT_EQ(value, 25);
        }
        // The wear from the remaining percentage is known either way.
        EXPECT_NE(adapter.FindProperty(PI::PROP_ESTIMATED_LIFETIME), nullptr);
        EXPECT_NE(adapter.FindProperty(PI::PROP_BYTES_WRITTEN), nullptr);
        EXPECT_EQ(Sql("SELECT IFNULL(RATED_ENDURANCE_PERCENT, 'unknown') || ' ' || "
                      "WEAR_LEVEL_COUNT || ' ' || "
                      "REMAINING_RESERVE_SPACE || ' ' || TOTAL_DATA_READ || ' ' || "
                      "RESERVE_SPACE_WARNING_THRESHOLD FROM PhysicalDisk;"),
                  std::vector<std::string>{c.row + " 97 88.0 1048576 10"});
        EXPECT_NE(Sql("SELECT ESTIMATED_LIFETIME FROM PhysicalDisk;"),
                  std::vector<std::string>{"NULL"});
        Release();
        database->dao->query("DELETE FROM PhysicalDisk;");
    }
}

// The library never ends the attach: DEINITIALIZE gives the thread its time, then finishes the
// library, which ends the wait, and returns only after the thread has ended.
TEST_F(FusionIOPlugin, DeinitializeEndsAnAttachWhoseOperationNeverEnds) {
    SimDevice device = IoDrive(0);
    device.values["iom_state"] = std::uint64_t{0};
    device.operations["attach"] = {0, true, 0};
    Write({device});
    Start();
    const std::uint64_t adapter = OfType(Topology(), PI::OBJ_PCIE_ADAPTER)->GetID();
    ASSERT_EQ(Execute(adapter, PI::OP_ATTACH), PI::ERR_SUCCESS);
    ASSERT_TRUE(Within(10s, [] { return Simulator().OperationsWaiting() == 1; }));
    Plugin().SetStopTimeout(50);
    auto stopped = std::async(std::launch::async,
                              [this] { return api->Execute(PI::DEINITIALIZE, 0, nullptr); });
    if (stopped.wait_for(10s) != std::future_status::ready) {
        // Let the test end all the same.
        vsl_fini();
        stopped.wait();
        FAIL() << "DEINITIALIZE waited for an operation that never ends";
    }
    EXPECT_EQ(stopped.get(), PI::ERR_SUCCESS);
    EXPECT_EQ(Simulator().OperationsWaiting(), 0u);
    // The attach ended with the library: it failed, and says so.
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_CTRL_ATTACH_FAILED});
    releaseIf(&api);
}

// A format that never ends waits for its result inside EXECUTE_OPERATION, with the data lock
// held. DEINITIALIZE waits for the lock only as long as its time-out, then finishes the library,
// which ends the wait: the format fails, and the stop returns.
TEST_F(FusionIOPlugin, DeinitializeEndsAFormatWhoseOperationNeverEnds) {
    SimDevice device = IoDrive(0);
    device.operations["format"] = {0, true, 0};
    Write({device});
    Start();
    const std::uint64_t drive = OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE)->GetID();
    auto format = std::async(std::launch::async,
                             [this, drive] { return Execute(drive, PI::OP_FORMAT_DEVICE); });
    ASSERT_TRUE(Within(10s, [] { return Simulator().OperationsWaiting() == 1; }));
    Plugin().SetStopTimeout(50);
    auto stopped = std::async(std::launch::async,
                              [this] { return api->Execute(PI::DEINITIALIZE, 0, nullptr); });
    if (stopped.wait_for(10s) != std::future_status::ready) {
        // Let the test end all the same.
        vsl_fini();
        stopped.wait();
        format.wait();
        FAIL() << "DEINITIALIZE waited for a format that never ends";
    }
    EXPECT_EQ(stopped.get(), PI::ERR_SUCCESS);
    ASSERT_EQ(format.wait_for(10s), std::future_status::ready);
    EXPECT_EQ(format.get(), PI::ERR_COMMAND_ERROR);
    EXPECT_EQ(Simulator().OperationsWaiting(), 0u);
    releaseIf(&api);
}

} // namespace
