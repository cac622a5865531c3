// The PCIe SSD plugin through the plugin contract, in-process, on the tool's stand-in: what it
// reports, the settings it keeps, the events and rows of its full scans, what a failed listing
// leaves, what a health refresh costs, and its worker. The cycles a test asks for run on the test's
// thread (Cycle); the worker's own tests start it.
#include "PluginFixture.h"
#include "TlxxConfigManager.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace DcssdTest;
using namespace std::chrono_literals;
using NAMESPACE_plgdcssd::IPLUGINAPI_IMPL;

// The first test of the program: the machine's controllers are read once per process, and here
// they hold no drive of the plugin.
TEST(DcssdPluginWithoutDrives, AMachineWithoutTheirPciFunctionsNeverRunsTheTool) {
    {
        std::int32_t segment = 0, bus = 0, device = 0, function = 0;
        if (TLXX::CConfigManager().GetLocation("8086", "0953", 1, segment, bus, device, function)) {
            GTEST_SKIP() << "an earlier test of this process put the drives on the bus";
        }
    }
    CTestMachine::Simulator().Write({Drive(0)});
    IPLUGINAPI* api = nullptr;
    ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
    std::vector<PI::CAdapterID> adapters(1);
    ::testing::internal::CaptureStdout();
    EXPECT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_EQ(::testing::internal::GetCapturedStdout(),
              "plgdcssd:  Initialize:  adapter count is 0\n");
    EXPECT_TRUE(adapters.empty());
    EXPECT_TRUE(CTestMachine::Simulator().Runs().empty());
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    releaseIf(&api);
}

TEST_F(DcssdPlugin, InitializeReportsEachDriveAsAnAdapterWithOneDriveAndWritesTheirRows) {
    SimDrive sff = Drive(1);
    sff.info["ModelNumber"] = std::string("DUVUZ SSDPE2KE016T7");
    Simulator().Write({Drive(0), sff});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    EXPECT_EQ(console, "plgdcssd:  Initialize:  adapter count is 2\n");
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].GetBus(), 0x5e);
    EXPECT_EQ(adapters[1].GetBus(), 0x5f);
    EXPECT_EQ(adapters[1].GetAdapterIndex(), 1);
    // One listing, the version, and four pages per drive.
    EXPECT_EQ(Simulator().Runs().size(), 1u + 1u + 8u);

    const std::vector<PI::CObject> objects = Topology();
    ASSERT_EQ(objects.size(), 5u);
    const std::vector<std::int32_t> types = {PI::OBJ_PLUGIN, PI::OBJ_PCIE_ADAPTER,
                                             PI::OBJ_PCIE_ADAPTER, PI::OBJ_PHYSICAL_DRIVE,
                                             PI::OBJ_PHYSICAL_DRIVE};
    // Each adapter takes its id before its drive.
    const std::vector<std::uint64_t> ids = {0, 1, 3, 2, 4};
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i].GetType(), types[i]) << i;
        EXPECT_EQ(objects[i].GetID(), 0x0135000000000000ULL + ids[i]) << i;
    }
    const PI::CObject& plugin = objects[0];
    EXPECT_EQ(Text(plugin, PI::PROP_NAME), "DuvuzSSD-Plugin");
    EXPECT_EQ(Text(plugin, PI::PROP_UNIQUE_ID), "Plugin:ID=309");
    EXPECT_EQ(Text(plugin, PI::PROP_VENDOR), "Duvuz, Inc.");
    EXPECT_EQ(Text(plugin, PI::PROP_VENDOR_API_VERSION), "3.0.7.400");
    EXPECT_EQ(plugin.GetChildren(),
              (std::vector<std::uint64_t>{objects[1].GetID(), objects[2].GetID()}));
    EXPECT_EQ(objects[1].GetChildren(), std::vector<std::uint64_t>{objects[3].GetID()});
    EXPECT_EQ(objects[3].GetParents(), std::vector<std::uint64_t>{objects[1].GetID()});
    EXPECT_EQ(objects[1].GetParents(), std::vector<std::uint64_t>{plugin.GetID()});

    const PI::CObject& adapter = objects[1];
    EXPECT_EQ(Text(adapter, PI::PROP_NAME), "");
    // Known by its serial, never by its PCI slot.
    EXPECT_EQ(Text(adapter, PI::PROP_UNIQUE_ID), "PCIeSSD:Serial=CVFT0000");
    EXPECT_EQ(Text(adapter, PI::PROP_SERIAL_NUMBER), "CVFT0000");
    EXPECT_EQ(Text(adapter, PI::PROP_OS_DEVICE), "/dev/nvme0n1");
    EXPECT_EQ(Text(adapter, PI::PROP_DRIVER_VERSION), "1.5");
    EXPECT_EQ(Number(adapter, PI::PROP_POWERON_HOURS), 0x30u);
    EXPECT_EQ(Choice(adapter, PI::PROP_STATUS), PI::VAL_OK);
    EXPECT_NE(adapter.FindProperty(PI::PROP_CHIP_TEMPERATURE), nullptr);
    EXPECT_EQ(objects[2].FindProperty(PI::PROP_CHIP_TEMPERATURE), nullptr);
    const PI::CObject& drive = objects[3];
    EXPECT_EQ(Text(drive, PI::PROP_NAME), "Duvuz SSD DC P3700: SSDPEDMD800G4");
    EXPECT_EQ(Text(drive, PI::PROP_UNIQUE_ID), "PCIeSSD:Serial=CVFT0000&ID=0");
    EXPECT_EQ(Number(drive, PI::PROP_PHYSICAL_SIZE), 800166076416u >> 20);
    EXPECT_EQ(Number(drive, PI::PROP_FORMATTED_PERCENTAGE), 100u);
    EXPECT_EQ(Choice(drive, PI::PROP_STATUS), PI::VAL_AVAILABLE);
    EXPECT_TRUE(drive.GetOperations().empty());

    EXPECT_EQ(
        Sql("SELECT NAME || ' ' || VENDOR || ' ' || VERSION || ' ' || API_VERSION || ' ' || "
            "POLL_INTERVAL || ' ' || UNIQUE_ID || ' ' || SETTABLE_PROPERTIES FROM Plugin;"),
        std::vector<std::string>{
            "DuvuzSSD-Plugin Duvuz, Inc. 7.10.2 3.0.7.400 255 Plugin:ID=309 "
            R"({"settableProperties":[{"name":"pollinterval","formatStr":"<int32>[2..255, 1]"}]})"});
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS || ' ' || UNIQUE_ID || ' ' || "
                  "HARDWARE_TYPE || ' ' || PRODUCT FROM Adapter ORDER BY 1;"),
              (std::vector<std::string>{
                  "CVFT0000 OK PCIeSSD:Serial=CVFT0000 PCI_EXPRESS_SSD_AIC SSDPEDMD800G4",
                  "CVFT0001 OK PCIeSSD:Serial=CVFT0001 PCI_EXPRESS_SSD_SFF SSDPE2KE016T7"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER || ' ' || STATUS || ' ' || MEDIA_TYPE || ' ' || "
                  "OS_DEVICE || ' ' || POWER_ON_HOURS || ' ' || (GLOBAL_ADAPTER_NUMBER = "
                  "(SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE SERIAL_NUMBER = "
                  "PhysicalDisk.SERIAL_NUMBER)) FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"CVFT0000 AVAILABLE SSD /dev/nvme0n1 48 1",
                                        "CVFT0001 AVAILABLE SSD /dev/nvme1n1 48 1"}));
}

TEST_F(DcssdPlugin, TheThirdDriveTakesTheThirdPciFunctionWhoseSegmentItDoesNotShow) {
    Start({Drive(0), Drive(1), Drive(2)});
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject* third = OfType(objects, PI::OBJ_PCIE_ADAPTER, 2);
    ASSERT_NE(third, nullptr);
    EXPECT_EQ(Number(*third, PI::PROP_PCI_BUS), 0x60u);
    EXPECT_EQ(Number(*third, PI::PROP_PCI_SEGMENT), 0u);
    EXPECT_EQ(Text(*third, PI::PROP_UNIQUE_ID), "PCIeSSD:Serial=CVFT0002");
}

TEST_F(DcssdPlugin, AFailingToolOrAnEmptyListingFailsTheStart) {
    const struct {
        const char* output;
        PI::_ERROR_CODE result;
    } cases[] = {
        {"{}", PI::ERR_API_INITIALIZATION_FAILED},
        {"{\"Duvuz SSD DC\": {\"Index\": 0, \"ModelNumber\": \"DUVUZ SSDPE2MD800G4\"}} trailing",
         PI::ERR_API_INITIALIZATION_FAILED},
        {"", PI::ERR_API_INITIALIZATION_FAILED},
    };
    for (const auto& c : cases) {
        Simulator().Write({Drive(0)});
        Simulator().SetOutput("show -all -o json -intelssd", c.output);
        std::vector<PI::CAdapterID> adapters(1);
        EXPECT_EQ(Initialize(adapters), c.result) << c.output;
        EXPECT_EQ(console, "plgdcssd:  Initialize:  adapter count is 0\n");
        EXPECT_TRUE(adapters.empty());
        releaseIf(&api);
    }
    std::filesystem::remove(CTestMachine::Bin() / "isdct");
    std::vector<PI::CAdapterID> adapters;
    EXPECT_EQ(Initialize(adapters), PI::ERR_API_INITIALIZATION_FAILED);
    // Said once: no adapter count, which tells a machine without the cards.
    EXPECT_EQ(console,
              "plgdcssd:  Initialize:  the SSD data-centre tool is not installed (isdct is "
              "not on PATH)\n");
    EXPECT_TRUE(Sql("SELECT NAME FROM Plugin;").empty());
}

// The tool is the vendor's where it installs: on PATH, or in the folder that the setting
// "ToolFolder" names, which then stands alone.
TEST_F(DcssdPlugin, TheToolIsFoundOnThePathOrInTheFolderOfItsSetting) {
    // A folder of its own, not on PATH.
    const std::filesystem::path elsewhere = CTestMachine::Bin().parent_path() / "vendor";
    std::filesystem::create_directories(elsewhere);
    const struct {
        const char* setting;
        bool onPath;
        PI::_ERROR_CODE result;
        const char* said;
    } cases[] = {
        {nullptr, true, PI::ERR_SUCCESS, ""},
        {"vendor", false, PI::ERR_SUCCESS, ""},
        {"vendor", true, PI::ERR_SUCCESS, ""},
        {"empty", true, PI::ERR_API_INITIALIZATION_FAILED,
         "/empty/isdct is not there or cannot be run"},
        {nullptr, false, PI::ERR_API_INITIALIZATION_FAILED, "isdct is not on PATH"},
    };
    for (const auto& c : cases) {
        Simulator().Write({Drive(0)});
        std::filesystem::remove(CTestMachine::Bin() / "isdct");
        if (c.onPath) {
            CDcssdSimulator::InstallTool(CTestMachine::Bin());
        }
        std::filesystem::remove(elsewhere / "isdct");
        if (c.setting != nullptr && std::string(c.setting) == "vendor") {
            std::filesystem::create_symlink(DCSSD_TOOL_PROGRAM, elsewhere / "isdct");
        }
        std::ofstream settings(CTestMachine::Bin() / "plgdcssd.ini");
        settings << "[Settings]\nPollInterval=255\n";
        if (c.setting != nullptr) {
            settings << "ToolFolder=" << (elsewhere.parent_path() / c.setting).string() << "\n";
        }
        settings.close();
        std::vector<PI::CAdapterID> adapters;
        EXPECT_EQ(Initialize(adapters), c.result) << c.said;
        if (c.result != PI::ERR_SUCCESS) {
            EXPECT_NE(console.find("the SSD data-centre tool is not installed ("),
                      std::string::npos)
                << console;
            EXPECT_NE(console.find(std::string(c.said) + ")\n"), std::string::npos) << console;
        }
        api->Execute(PI::DEINITIALIZE, 0, nullptr);
        releaseIf(&api);
    }
    CDcssdSimulator::InstallTool(CTestMachine::Bin());
}

TEST_F(DcssdPlugin, AnUnknownToolVersionLeavesItsPropertyOut) {
    Simulator().Write({Drive(0)}, "");
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const PI::CObject plugin = Topology().front();
    EXPECT_EQ(plugin.FindProperty(PI::PROP_VENDOR_API_VERSION), nullptr);
    PI::CProperty property(PI::PROP_VENDOR_API_VERSION, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, plugin.GetID(), &property), PI::ERR_GENERAL);
    EXPECT_EQ(Topology().front().GetChangeCount(), plugin.GetChangeCount() + 1);
    EXPECT_EQ(Sql("SELECT API_VERSION FROM Plugin;"), std::vector<std::string>{"NULL"});
}

TEST_F(DcssdPlugin, ReadsItsSettingsBoundedAndAsWholeNumbers) {
    const struct {
        const char* poll;
        std::uint32_t interval;
    } polls[] = {{nullptr, 30}, {"1", 2},    {"300", 255}, {"-5", 255},
                 {"0", 2},      {"abc", 30}, {"30s", 30},  {"17", 17}};
    for (const auto& p : polls) {
        std::ofstream(CTestMachine::Bin() / "plgdcssd.ini")
            << (p.poll == nullptr ? "[Settings]\n"
                                  : std::string("[Settings]\nPollInterval=") + p.poll + "\n");
        ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
        EXPECT_EQ(Plugin().PollInterval(), p.interval) << (p.poll ? p.poll : "absent");
        releaseIf(&api);
    }
    const struct {
        const char* rate;
        std::uint64_t milliseconds;
    } rates[] = {{nullptr, 30000}, {"", 30000},      {"5000ms", 30000},
                 {"0", 0},         {"45000", 45000}, {"-1", 30000}};
    for (const auto& r : rates) {
        std::ofstream(CTestMachine::Bin() / "CustomOpts.ini")
            << (r.rate == nullptr
                    ? "[Options]\n"
                    : std::string("[Options]\nDuvuzPCIeTopologyRefreshRate=") + r.rate + "\n");
        ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
        EXPECT_EQ(Plugin().TopologyRefreshRate(), r.milliseconds) << (r.rate ? r.rate : "absent");
        releaseIf(&api);
    }
}

TEST_F(DcssdPlugin, ThePollIntervalIsSetWithinItsLimitsAndWrittenBack) {
    Start({Drive(0)});
    const PI::CObject plugin = Topology().front();
    const struct {
        int value;
        int written;
    } cases[] = {{1, 2}, {400, 255}, {20, 20}};
    for (const auto& c : cases) {
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(c.value, 2, 255, 1);
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin.GetID(), &property), PI::ERR_SUCCESS);
        EXPECT_EQ(Plugin().PollInterval(), static_cast<std::uint32_t>(c.written));
        PI::CConfigFile file;
        file.SetFileName("plgdcssd.ini");
        std::string written;
        EXPECT_EQ(file.ReadKeyValue("PollInterval", written), PI::ERR_SUCCESS);
        EXPECT_EQ(written, std::to_string(c.written));
    }
    PI::CProperty name(PI::PROP_NAME, false);
    name.SetValue(std::string("x"));
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin.GetID(), &name), PI::ERR_INVALID_PROPERTY);
    const std::vector<PI::CObject> objects = Topology();
    for (std::size_t i = 1; i < objects.size(); ++i) {
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, objects[i].GetID(), &name),
                  PI::ERR_INVALID_PROPERTY);
    }
}

TEST_F(DcssdPlugin, AnswersUnknownCommandsObjectsAndOperations) {
    Start({Drive(0)});
    const std::vector<PI::CObject> objects = Topology();
    std::vector<PI::CProperty> properties(3);
    EXPECT_EQ(api->Execute(0, 0, &properties), PI::ERR_INVALID_COMMAND);
    EXPECT_EQ(api->Execute(11, 0, &properties), PI::ERR_INVALID_COMMAND);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, 0x0135000000000099ULL, &properties),
              PI::ERR_INVALID_OBJECT_ID);
    EXPECT_TRUE(properties.empty());

    PI::COperation other;
    other.SetID(PI::OP_FORMAT_DEVICE);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, objects[0].GetID(), &other),
              PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, objects[0].GetID(), &other), PI::ERR_SUCCESS);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, objects[1].GetID(), &other), PI::ERR_SUCCESS);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, objects[2].GetID(), &other),
              PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, objects[2].GetID(), &other), PI::ERR_SUCCESS);
    // Two fetches with no scan between: the second has nothing.
    Events();
    EXPECT_TRUE(Events().empty());
}

TEST_F(DcssdPlugin, AnUnchangedScanWritesNothingAndWakesNoOneButCountsEveryAdapter) {
    Start({Drive(0), Drive(1)});
    FullScan();
    Events();
    const std::vector<PI::CObject> before = Topology();
    const std::vector<std::string> rows = Sql("SELECT * FROM Adapter ORDER BY ID;");
    Simulator().ClearRuns();
    EXPECT_FALSE(FullScan());
    // One listing and four pages per drive.
    EXPECT_EQ(Simulator().Runs().size(), 9u);
    EXPECT_TRUE(Events().empty());
    const std::vector<PI::CObject> after = Topology();
    EXPECT_EQ(Ids(after), Ids(before));
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(after[i].GetChangeCount(), before[i].GetChangeCount() + 1) << i;
    }
    EXPECT_EQ(after[3].GetChangeCount(), before[3].GetChangeCount());
    EXPECT_EQ(Sql("SELECT * FROM Adapter ORDER BY ID;"), rows);
}

// The first write puts every row in one transaction: a row the database refuses in its middle
// leaves none of them, and the next scan, with nothing changed, writes every row.
TEST_F(DcssdPlugin, AFirstWriteThatFailsInItsMiddleLeavesNothingAndIsWrittenWholeNextTime) {
    const auto rows = [this] {
        return Sql("SELECT (SELECT COUNT(*) FROM Plugin) || ' ' || (SELECT COUNT(*) FROM Adapter) "
                   "|| ' ' || (SELECT COUNT(*) FROM PhysicalDisk);");
    };
    // The database refuses the second drive, after the first adapter and drive.
    Sql("CREATE TRIGGER RefuseADrive BEFORE INSERT ON PhysicalDisk WHEN NEW.SERIAL_NUMBER = "
        "'CVFT0001' BEGIN SELECT RAISE(ABORT, 'refused'); END;");
    Start({Drive(0), Drive(1), Drive(2)});
    Sql("DROP TRIGGER RefuseADrive;");
    EXPECT_EQ(rows(), std::vector<std::string>{"0 0 0"});

    FullScan();
    EXPECT_EQ(rows(), std::vector<std::string>{"1 3 3"});
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"CVFT0000", "CVFT0001", "CVFT0002"}));
}

TEST_F(DcssdPlugin, ADriveThatComesAndGoesRaisesItsEventsAndRows) {
    Start({Drive(0)});
    SimDrive own = Drive(1);
    own.info["ControllerService"] = std::string("IaNVMe");
    Simulator().Write({Drive(0), own});
    EXPECT_TRUE(FullScan());
    std::vector<PI::CEvent> events = Events();
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_PNPADD});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_INFORMATION);
    EXPECT_EQ(events[0].GetID(), static_cast<std::uint64_t>(PI::OBJ_SYSTEM_LOG));
    EXPECT_EQ(events[0].GetSource(), "Duvuz PCIe Device Adapter (CVFT0001)");
    EXPECT_EQ(events[0].GetPlaceHolder1(), "Duvuz PCIe Device Adapter");
    EXPECT_EQ(events[0].GetPlaceHolder2(), " CVFT0001");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM Adapter ORDER BY 1;"),
              (std::vector<std::string>{"CVFT0000", "CVFT0001"}));
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"CVFT0000", "CVFT0001"}));
    EXPECT_EQ(Topology().size(), 5u);

    Simulator().Write({own});
    CTestMachine::Unplug("0000:5e:00.0");
    EXPECT_TRUE(FullScan());
    events = Events();
    ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTRL_PNPREMOVE});
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_WARNING);
    // A driver of another maker, an adapter never numbered by the core: no name to show.
    EXPECT_EQ(events[0].GetSource(), "");
    EXPECT_EQ(events[0].GetPlaceHolder1(), "");
    EXPECT_EQ(events[0].GetPlaceHolder2(), " ");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM Adapter;"), std::vector<std::string>{"CVFT0001"});
    const std::vector<PI::CObject> objects = Topology();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(Text(objects[1], PI::PROP_SERIAL_NUMBER), "CVFT0001");
}

// The listing's order moves when a drive before others goes: the drives left keep their PCI
// functions, their rows and their ids, and a drive that comes at the function left free takes
// the function but an adapter number (its REST id) of its own: the one that went keeps its.
TEST_F(DcssdPlugin, DrivesKeepTheirPlaceWhenADriveBeforeThemGoes) {
    Start({Drive(0), Drive(1), Drive(2)});
    FullScan();
    Events();
    const auto adapters = [&] {
        return Sql("SELECT SERIAL_NUMBER || ' ' || 'PCI:' || IFNULL(SEGMENT, 0) || ':' || BUS || "
                   "':' || DEVICE || '.' || FUNCTION || ' ' || "
                   "GLOBAL_ADAPTER_NUMBER FROM Adapter ORDER BY 1;");
    };
    const auto drives = [&] {
        return Sql("SELECT SERIAL_NUMBER || ' ' || (GLOBAL_ADAPTER_NUMBER = (SELECT "
                   "GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE SERIAL_NUMBER = "
                   "PhysicalDisk.SERIAL_NUMBER)) FROM PhysicalDisk ORDER BY 1;");
    };
    std::vector<std::string> before = adapters();
    ASSERT_EQ(before.size(), 3u);
    std::vector<std::uint64_t> ids;
    for (const PI::CObject& object : Topology()) {
        ids.push_back(object.GetID());
    }
    Simulator().Write({Drive(1), Drive(2)});
    CTestMachine::Unplug("0000:5e:00.0");
    EXPECT_TRUE(FullScan());
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_CTRL_PNPREMOVE});
    EXPECT_EQ(adapters(), (std::vector<std::string>{before[1], before[2]}));
    EXPECT_EQ(drives(), (std::vector<std::string>{"CVFT0001 1", "CVFT0002 1"}));
    std::vector<std::uint64_t> left;
    for (const PI::CObject& object : Topology()) {
        left.push_back(object.GetID());
    }
    ASSERT_EQ(left.size(), 5u);
    for (const std::uint64_t id : left) {
        EXPECT_NE(std::find(ids.begin(), ids.end(), id), ids.end()) << "a new id " << id;
    }

    // A drive that comes takes the function left free.
    CTestMachine::InstallDevices();
    Simulator().Write({Drive(3), Drive(1), Drive(2)});
    EXPECT_TRUE(FullScan());
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_CTRL_PNPADD});
    const std::vector<std::string> after = adapters();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[0], before[1]);
    EXPECT_EQ(after[1], before[2]);
    const std::string place = before[0].substr(before[0].find(' '));
    const std::string number = place.substr(place.rfind(' ') + 1);
    EXPECT_EQ(after[2].substr(after[2].find(' ')),
              place.substr(0, place.rfind(' ') + 1) + std::to_string(std::stoi(number) + 1));
    EXPECT_EQ(drives(), (std::vector<std::string>{"CVFT0001 1", "CVFT0002 1", "CVFT0003 1"}));
}

// A drive sits where the kernel shows the controller of its device node, read at every scan: a
// card put in another's place is that place's new adapter, its rows at once with its serial under
// an adapter number of its own at the place (the one that went keeps its number, its REST id),
// and a card swapped at another place after one went is found at its own function rather than at
// its position in the listing, which the card gone moved.
TEST_F(DcssdPlugin, ACardIsFoundWhereItsControllerSitsAndAnotherCardInItsPlaceTakesItsRows) {
    const auto node = [](unsigned n, const std::string& address) {
        const std::string controller = "sys/devices/fixture/nvme" + std::to_string(n);
        CTestMachine::Tree()
            .Link("sys/block/nvme" + std::to_string(n) + "n1/device",
                  "../../devices/fixture/nvme" + std::to_string(n))
            .Write(controller + "/address", address + "\n");
    };
    struct Nodes {
        ~Nodes() {
            std::filesystem::remove_all(CTestMachine::Tree().Root() / "sys/block");
            std::filesystem::remove_all(CTestMachine::Tree().Root() / "sys/devices/fixture");
        }
    } nodes;
    node(0, "0000:5e:00.0");
    node(1, "0000:5f:00.0");
    node(2, "0001:60:00.0");
    Start({Drive(0), Drive(1), Drive(2)});
    FullScan();
    Events();
    const auto rows = [&] {
        return Sql("SELECT GLOBAL_ADAPTER_NUMBER || ' ' || SERIAL_NUMBER || ' ' || "
                   "'PCI:' || IFNULL(SEGMENT, 0) || ':' || BUS || ':' || DEVICE || '.' || FUNCTION "
                   "FROM Adapter ORDER BY 1;");
    };
    const std::vector<std::string> before = rows();
    ASSERT_EQ(before.size(), 3u);
    const auto at = [](const std::string& row) { return row.substr(0, row.find(' ')); };

    // The second card is swapped in its place for another.
    SimDrive other = Drive(1);
    other.name = "Duvuz SSD DC P3700 Series CVFT0009";
    other.info["SerialNumber"] = std::string("CVFT0009");
    Simulator().Write({Drive(0), other, Drive(2)});
    EXPECT_TRUE(FullScan());
    EXPECT_EQ(Messages(Events()),
              (std::vector<std::int32_t>{PI::EVT_CTRL_PNPREMOVE, PI::EVT_CTRL_PNPADD}));
    const auto next = [&](const std::string& row) {
        return std::to_string(std::stoi(at(row)) + 1);
    };
    std::vector<std::string> swapped = before;
    swapped[1] = next(before[1]) + " CVFT0009 PCI:0:95:0.0";
    EXPECT_EQ(rows(), swapped);
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              (std::vector<std::string>{"CVFT0000", "CVFT0002", "CVFT0009"}));

    // The first card goes; then the third is swapped at its place for one whose node is the
    // listing's first.
    Simulator().Write({other, Drive(2)});
    CTestMachine::Unplug("0000:5e:00.0");
    EXPECT_TRUE(FullScan());
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_CTRL_PNPREMOVE});
    SimDrive third = Drive(3);
    node(3, "0001:60:00.0");
    Simulator().Write({third, other});
    EXPECT_TRUE(FullScan());
    EXPECT_EQ(Messages(Events()),
              (std::vector<std::int32_t>{PI::EVT_CTRL_PNPREMOVE, PI::EVT_CTRL_PNPADD}));
    EXPECT_EQ(rows(), (std::vector<std::string>{swapped[1],
                                                next(before[2]) + " CVFT0003 " +
                                                    before[2].substr(before[2].rfind(' ') + 1)}));
    CTestMachine::InstallDevices();
}

TEST_F(DcssdPlugin, AFailedListingKeepsTheModelTellsOfItOnceAndTriesAgain) {
    Start({Drive(0), Drive(1)});
    FullScan();
    Events();
    const std::vector<PI::CObject> before = Topology();
    const std::vector<std::string> rows = Sql("SELECT * FROM Adapter ORDER BY ID;");
    const std::vector<std::string> drives = Sql("SELECT * FROM PhysicalDisk ORDER BY ID;");
    const std::function<void()> faults[] = {
        [] { Simulator().SetOutput("show -all -o json -intelssd", "{} trailing garbage"); },
        [] { Simulator().SetOutput("show -all -o json -intelssd", ""); },
        [] { std::filesystem::remove(CTestMachine::Bin() / "isdct"); },
        [this] {
            // Only a tool that never answers meets the short time-out.
            Simulator().SetHang(true);
            Plugin().SetToolTimeout(300ms);
        },
    };
    int fault = 0;
    for (const auto& breakTool : faults) {
        Simulator().Write({Drive(0), Drive(1)});
        const std::uint64_t changes = Topology().front().GetChangeCount();
        breakTool();
        bool due = true;
        // The failure's event wakes the core.
        EXPECT_TRUE(Woke(due)) << fault;
        EXPECT_TRUE(due) << fault;
        const std::vector<PI::CEvent> events = Events();
        ASSERT_EQ(Messages(events), std::vector<std::int32_t>{PI::EVT_CTLR_DRIVER_ERROR}) << fault;
        EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_ERROR) << fault;
        EXPECT_EQ(events[0].GetID(), before.front().GetID()) << fault;
        EXPECT_EQ(events[0].GetDetails().rfind("The isdct tool fails: ", 0), 0u)
            << events[0].GetDetails();
        const std::vector<PI::CObject> after = Topology();
        EXPECT_EQ(Ids(after), Ids(before)) << fault;
        EXPECT_EQ(after.front().GetChangeCount(), changes) << fault;
        EXPECT_EQ(Sql("SELECT * FROM Adapter ORDER BY ID;"), rows) << fault;
        EXPECT_EQ(Sql("SELECT * FROM PhysicalDisk ORDER BY ID;"), drives) << fault;
        EXPECT_EQ(Plugin().DriveInfos().size(), 2u);
        // Told once while the failure lasts.
        due = true;
        EXPECT_FALSE(Woke(due)) << fault;
        EXPECT_TRUE(Events().empty()) << fault;
        EXPECT_EQ(Ids(Topology()), Ids(before)) << fault;
        CDcssdSimulator::InstallTool(CTestMachine::Bin());
        Plugin().SetToolTimeout(IPLUGINAPI_IMPL::TOOL_TIMEOUT);
        Simulator().Write({Drive(0), Drive(1)});
        FullScan();
        EXPECT_TRUE(Events().empty()) << fault;
        EXPECT_EQ(Ids(Topology()), Ids(before)) << fault;
        ++fault;
    }
    // The tool answers again: the same drives, the same objects, still no event.
    Simulator().Write({Drive(0), Drive(1)});
    FullScan();
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Ids(Topology()), Ids(before));

    // A listing that the tool gives and that holds no drive is believed, once the drives' PCI
    // functions are gone too.
    Simulator().Write({});
    CTestMachine::Unplug("0000:5e:00.0");
    CTestMachine::Unplug("0000:5f:00.0");
    EXPECT_TRUE(FullScan());
    EXPECT_EQ(Messages(Events()),
              (std::vector<std::int32_t>{PI::EVT_CTRL_PNPREMOVE, PI::EVT_CTRL_PNPREMOVE}));
    EXPECT_EQ(Topology().size(), 1u);
}

// Events the core has not fetched yet wake it at every cycle, a failed listing's too, and each
// reaches it once.
TEST_F(DcssdPlugin, AFailedListingWakesTheCoreWhileItsEventWaitsToBeFetched) {
    Start({Drive(0), Drive(1)});
    FullScan();
    Events();
    Simulator().SetOutput("show -all -o json -intelssd", "");
    bool due = true;
    EXPECT_TRUE(Woke(due));
    // The core did not come for the event: the next cycle wakes it again, and tells no second one.
    EXPECT_TRUE(Woke(due));
    EXPECT_TRUE(due);
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_CTLR_DRIVER_ERROR});
    EXPECT_FALSE(Woke(due));
    EXPECT_TRUE(Events().empty());
}

TEST_F(DcssdPlugin, AHealthRefreshCostsFourRunsPerDriveAndRaisesNothing) {
    Start({Drive(0), Drive(1)});
    FullScan();
    Events();
    const std::vector<std::string> rows = Sql("SELECT * FROM PhysicalDisk ORDER BY ID;");
    Simulator().Set(1, "smart", "Power On Hours", std::string("0x99"));
    Simulator().Set(1, "temperature", "Current Temperature", std::int64_t{40});
    Simulator().ClearRuns();
    bool due = true;
    EXPECT_FALSE(Refresh(&due));
    EXPECT_FALSE(due);
    const std::vector<std::string> runs = Simulator().Runs();
    ASSERT_EQ(runs.size(), 8u);
    EXPECT_EQ(
        std::count_if(runs.begin(), runs.end(),
                      [](const std::string& run) { return run.find(" 1") != std::string::npos; }),
        4);
    EXPECT_TRUE(Events().empty());
    const std::vector<PI::CObject> objects = Topology();
    EXPECT_EQ(Number(objects[2], PI::PROP_POWERON_HOURS), 0x99u);
    float temperature = 0;
    objects[2].FindProperty(PI::PROP_CHIP_TEMPERATURE)->GetValue(temperature);
    EXPECT_EQ(temperature, 40.0f);
    EXPECT_EQ(Sql("SELECT * FROM PhysicalDisk ORDER BY ID;"), rows);
}

TEST_F(DcssdPlugin, AWarningFoundByTheRefreshBringsAFullScanAtOnce) {
    Start({Drive(0), Drive(1), Drive(2)});
    FullScan();
    Events();
    Simulator().Set(1, "temperature", "Current Temperature", std::int64_t{79});
    Simulator().Set(1, "smart", "Critical Warnings", std::int64_t{0x04});
    Simulator().Set(1, "smart", "Device reliability has degraded", true);
    Simulator().ClearRuns();
    bool due = true;
    EXPECT_TRUE(Refresh(&due));
    EXPECT_FALSE(due);
    // Every drive's refresh, then the listing and every drive's pages again.
    EXPECT_EQ(Simulator().Runs().size(), 12u + 1u + 12u);
    const std::vector<PI::CEvent> events = Events();
    // Raised reliability, then temperature: queued last first.
    EXPECT_EQ(Messages(events), (std::vector<std::int32_t>{PI::EVT_CTRL_TEMPERATURE_ABOVE_WARN,
                                                           PI::EVT_CTRL_RELIABILITY_DEGRADED}));
    const std::vector<PI::CObject> objects = Topology();
    const PI::CObject* adapter = OfType(objects, PI::OBJ_PCIE_ADAPTER, 1);
    EXPECT_EQ(Choice(*adapter, PI::PROP_STATUS), PI::VAL_FAILED);
    EXPECT_EQ(Sql("SELECT STATUS FROM Adapter WHERE SERIAL_NUMBER = 'CVFT0001';"),
              std::vector<std::string>{"FAILED"});
    EXPECT_EQ(Sql("SELECT STATUS FROM PhysicalDisk WHERE SERIAL_NUMBER = 'CVFT0001';"),
              std::vector<std::string>{"FAILED"});

    // The warnings clear: back to normal.
    Simulator().Write({Drive(0), Drive(1), Drive(2)});
    EXPECT_TRUE(FullScan());
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_CTRL_NORMAL});
}

TEST_F(DcssdPlugin, ANewFormatIsAnEventAndTheDrivesChangeReachesTheCore) {
    Start({Drive(0)});
    FullScan();
    Events();
    const std::uint64_t before = Topology()[2].GetChangeCount();
    Simulator().Set(0, "info", "SectorSize", std::int64_t{4096});
    EXPECT_TRUE(FullScan());
    EXPECT_EQ(Messages(Events()), std::vector<std::int32_t>{PI::EVT_PD_FORMAT_CHANGED});
    const PI::CObject drive = Topology()[2];
    EXPECT_EQ(drive.GetChangeCount(), before + 1);
    EXPECT_EQ(Number(drive, PI::PROP_BLOCK_SIZE), 4096u);
    EXPECT_EQ(Sql("SELECT BLOCK_SIZE FROM PhysicalDisk;"), std::vector<std::string>{"4096"});
}

TEST_F(DcssdPlugin, TheWorkerScansAtOnceWakesTheCoreAndStops) {
    Start({Drive(0), Drive(1)});
    StartWorker();
    // The core's numbers name the adapters; the first full scan names them by their serial
    // numbers instead: a change the core hears of.
    ASSERT_TRUE(Within(10s, [] { return gWakeups > 0; }));
    ASSERT_TRUE(Within(10s, [this] {
        return Text(*OfType(Topology(), PI::OBJ_PCIE_ADAPTER), PI::PROP_NAME) ==
               "Duvuz PCIe Device Adapter (CVFT0000)";
    }));
    // A scan asked for comes at once, and finds the new drive.
    Simulator().Write({Drive(0), Drive(1), Drive(2)});
    Plugin().RequestScan();
    ASSERT_TRUE(Within(10s, [this] { return Topology().size() == 7u; }));
    // The third drive's PCI function has no number of the core's: it has no name.
    EXPECT_EQ(Sql("SELECT NAME FROM Adapter ORDER BY SERIAL_NUMBER;"),
              (std::vector<std::string>{"Duvuz PCIe Device Adapter (CVFT0000)",
                                        "Duvuz PCIe Device Adapter (CVFT0001)", ""}));
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    const std::size_t runs = Simulator().Runs().size();
    Plugin().RequestScan();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(Simulator().Runs().size(), runs);
}

} // namespace
