// The NVMe plugin in a test host: loaded from bin/ through the plugin contract as the core loads
// plugins, on a simulated machine whose drives the tests add, remove and degrade between the
// worker's cycles; its rows are read back with the sqlite3 shell.
#include "FullDisk.h"
#include "NVMeSimulator.h"
#include "PluginInterface.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "TempFolder.h"

#include "TlxModule.h"

#include <boost/dll/shared_library.hpp>
#include <boost/filesystem.hpp>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using PlgFlashTest::CNVMeSimulator;
using PlgFlashTest::SimDrive;

constexpr std::uint64_t PLUGIN_OBJECT = 0x0139000000000000ULL;

// The program directory of the process: the database and the settings file live in it.
class ProgramDirectory : public ::testing::Environment {
public:
    static boost::filesystem::path Root() { return root; }

    void SetUp() override {
        dir = std::make_unique<VxTest::TempFolder>();
        root = dir->Path().string();
        boost::filesystem::create_directories(root / "bin");
        TLX::Misc::CTlxApplication::SetProgramDirectory(root);
    }
    void TearDown() override { dir.reset(); }

private:
    static inline boost::filesystem::path root;
    std::unique_ptr<VxTest::TempFolder> dir;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramDirectory);

std::atomic<unsigned> notifications{0};

int CountNotification(IPLUGINAPI*) {
    ++notifications;
    return 0;
}

int Invoke(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin) {
    return function(plugin);
}

SimDrive Drive(const std::string& controller, const std::string& address,
               const std::string& serial) {
    SimDrive drive;
    drive.controller = controller;
    drive.disk = controller + "n1";
    drive.address = address;
    drive.serial = serial;
    return drive;
}

class FlashHost : public ::testing::Test {
protected:
    void SetUp() override {
        database = getDatabasePointer();
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (-1, 'localhost');");
        boost::filesystem::remove(Bin() / "plgflash.ini");
        first = Drive("nvme0", "0000:3b:00.0", "S3NX0K900001");
        second = Drive("nvme1", "0000:3c:00.0", "S3NX0K900002");
        library.load(PLGFLASH_LIBRARY);
        createIf = library.get<createIf_t>("createIf");
        releaseIf = library.get<releaseIf_t>("releaseIf");
    }

    void TearDown() override {
        if (api != nullptr) {
            api->Execute(PI::DEINITIALIZE, 0, nullptr);
            releaseIf(&api);
        }
    }

    void Create() {
        ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
        api->m_NotifyFunction = &CountNotification;
        api->m_NotifyInvoker = &Invoke;
    }

    // Initialises and starts the worker with the core's numbering of the adapters.
    std::vector<PI::CAdapterID> Start() {
        Create();
        std::vector<PI::CAdapterID> adapters;
        EXPECT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            adapters[i].SetAdapterNumber(static_cast<std::int32_t>(i));
        }
        EXPECT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
        return adapters;
    }

    // Starts on the drives, polling at the shortest interval the plugin takes, and waits for the
    // first cycle.
    void StartPolling(const std::vector<SimDrive>& drives) {
        machine.Write(drives);
        Start();
        PI::CProperty interval(PI::PROP_POLL_INTERVAL, true);
        interval.SetValue(2, 2, 255, 1);
        ASSERT_EQ(api->Execute(PI::SET_PROPERTY, PLUGIN_OBJECT, &interval), PI::ERR_SUCCESS);
        Cycles(1);
    }

    static boost::filesystem::path Bin() {
        return ProgramDirectory::Root() / "bin";
    }

    std::vector<PI::CObject> Topology() {
        std::vector<PI::CObject> objects;
        EXPECT_EQ(api->Execute(PI::GET_TOPOLOGY, 0, &objects), PI::ERR_SUCCESS);
        return objects;
    }

    std::vector<PI::CEvent> Events() {
        PI::COperation events(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, PLUGIN_OBJECT, &events), PI::ERR_SUCCESS);
        return events.GetEvents();
    }

    // The events of the cycles until one raised any, for at most the given time.
    std::vector<PI::CEvent> EventsWithin(std::chrono::milliseconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            std::vector<PI::CEvent> events = Events();
            if (!events.empty()) {
                return events;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        return {};
    }

    // Waits until the worker has run count more cycles that queried the drives.
    void Cycles(unsigned count) {
        const unsigned perCycle = 3;
        const unsigned target = machine.Commands() + count * perCycle;
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (machine.Commands() < target && std::chrono::steady_clock::now() < end) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_GE(machine.Commands(), target);
        // The cycle's update follows its queries under the data lock.
        Topology();
    }

    std::string Property(std::uint64_t object, std::int32_t id) {
        PI::CProperty property(id, false);
        EXPECT_EQ(api->Execute(PI::GET_PROPERTY, object, &property), PI::ERR_SUCCESS);
        std::string text;
        int choice = 0;
        std::vector<int> choices;
        if (property.GetValue(text) == PI::ERR_SUCCESS) {
            return text;
        }
        if (property.GetValue(choice, choices) == PI::ERR_SUCCESS) {
            return std::to_string(choice);
        }
        return std::string();
    }

    // A number the object shows; none when it does not list the property (an unknown value).
    std::optional<std::uint64_t> Number(std::uint64_t object, std::int32_t id) {
        PI::CProperty property(id, false);
        if (api->Execute(PI::GET_PROPERTY, object, &property) != PI::ERR_SUCCESS) {
            return std::nullopt;
        }
        std::uint64_t value = 0;
        EXPECT_EQ(property.GetValue(value), PI::ERR_SUCCESS) << id;
        return value;
    }

    std::string Sql(const std::string& query) {
        const auto result =
            VxStoreTest::runSqlite3((ProgramDirectory::Root() / "vxstore.db").string(), query);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    static SimDrive third() {
        return Drive("nvme2", "0000:3d:00.0", "S3NX0K900003");
    }

    CNVMeSimulator machine;
    SimDrive first;
    SimDrive second;
    std::shared_ptr<DatabaseORM::storage_t> database;
    boost::dll::shared_library library;
    std::function<createIf_t> createIf;
    std::function<releaseIf_t> releaseIf;
    IPLUGINAPI* api = nullptr;
};

TEST_F(FlashHost, ShowsEachControllerAsAnAdapterWithOneDriveAndWritesTheirRows) {
    machine.Write({first, second});
    Create();
    EXPECT_EQ(api->m_ModuleID, 313u);
    EXPECT_EQ(api->m_Version, 2);
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].GetBus(), 0x3b);
    EXPECT_EQ(adapters[1].GetBus(), 0x3c);
    EXPECT_EQ(adapters[1].GetAdapterIndex(), 1);

    const auto objects = Topology();
    ASSERT_EQ(objects.size(), 5u);
    EXPECT_EQ(objects[0].GetID(), PLUGIN_OBJECT);
    EXPECT_EQ(objects[0].GetType(), PI::OBJ_PLUGIN);
    EXPECT_EQ(objects[0].GetChildren(),
              (std::vector<std::uint64_t>{PLUGIN_OBJECT + 1, PLUGIN_OBJECT + 3}));
    EXPECT_EQ(objects[1].GetType(), PI::OBJ_PCIE_ADAPTER);
    EXPECT_EQ(objects[1].GetChildren(), std::vector<std::uint64_t>{PLUGIN_OBJECT + 2});
    EXPECT_EQ(objects[3].GetType(), PI::OBJ_PHYSICAL_DRIVE);
    EXPECT_EQ(objects[3].GetParents(), std::vector<std::uint64_t>{PLUGIN_OBJECT + 1});
    // Known by its serial, not by the PCI function it sits at.
    EXPECT_EQ(Property(PLUGIN_OBJECT + 1, PI::PROP_UNIQUE_ID), "NVMe:Serial=S3NX0K900001");
    EXPECT_EQ(Property(PLUGIN_OBJECT + 2, PI::PROP_NAME), "SAMSUNG MZWLL1T6HAJQ-00005");
    EXPECT_EQ(Property(PLUGIN_OBJECT, PI::PROP_NAME), "NVMe-Plugin");

    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
    adapters[0].SetAdapterNumber(4);
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);

    EXPECT_EQ(Sql("SELECT NAME, POLL_INTERVAL, UNIQUE_ID FROM Plugin;"),
              "NVMe-Plugin|30|Plugin:ID=313\n");
    EXPECT_EQ(
        Sql("SELECT SERIAL_NUMBER, BUS, UNIQUE_ID, HOSTNAME, HOST_ID FROM Adapter ORDER BY BUS;"),
        "S3NX0K900001|59|NVMe:Serial=S3NX0K900001|localhost|-1\n"
        "S3NX0K900002|60|NVMe:Serial=S3NX0K900002|localhost|-1\n");
    EXPECT_EQ(Sql("SELECT DISTINCT HOST_ID FROM PhysicalDisk;"), "-1\n");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER, OS_DEVICE, PHYSICAL_SIZE, BLOCK_SIZE, MEDIA_TYPE, "
                  "POWER_ON_HOURS FROM PhysicalDisk ORDER BY SERIAL_NUMBER;"),
              "S3NX0K900001|/dev/nvme0n1|381554|512|SSD|500\n"
              "S3NX0K900002|/dev/nvme1n1|381554|512|SSD|500\n");
    // The health columns come from the drive's adapter: kibibytes read, the write-throttling value.
    EXPECT_EQ(Sql("SELECT TOTAL_DATA_READ, TOTAL_DATA_WRITTEN, REMAINING_RESERVE_SPACE, "
                  "RESERVE_SPACE_WARNING_THRESHOLD, WRITE_THROTTLING FROM PhysicalDisk LIMIT 1;"),
              "500000|1000000.0|100.0|10|" + std::to_string(PI::VAL_NONE) + "\n");

    for (std::uint32_t command : {0u, 11u}) {
        std::vector<PI::CObject> out;
        EXPECT_EQ(api->Execute(command, 0, &out), PI::ERR_INVALID_COMMAND);
    }
    std::vector<PI::CProperty> none{PI::CProperty(PI::PROP_NAME, false)};
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, PLUGIN_OBJECT + 99, &none),
              PI::ERR_INVALID_OBJECT_ID);
    EXPECT_TRUE(none.empty());
    PI::CProperty missing(PI::PROP_TEMPERATURE, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, PLUGIN_OBJECT + 1, &missing), PI::ERR_GENERAL);
}

TEST_F(FlashHost, FindsNoHardwareWithoutControllersOfTheKernelDriver) {
    SimDrive other = first;
    other.driver = "vendor-nvme";
    machine.Write({other});
    Create();
    std::vector<PI::CAdapterID> adapters;
    EXPECT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_TRUE(adapters.empty());
}

TEST_F(FlashHost, ARaisedWarningBitYieldsItsEventAndStatusWithinOnePollInterval) {
    StartPolling({first});
    EXPECT_TRUE(Events().empty());

    first.criticalWarning = 0x01;
    machine.Write({first});
    const auto events = EventsWithin(std::chrono::milliseconds(3000));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTRL_NEAR_WEARING_OUT);
    // The spare below its threshold marks the drive Warning: a warning, as its status.
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_WARNING);
    EXPECT_EQ(events[0].GetSource(), "NVMe Samsung PCI Adapter (S3NX0K900001)");
    EXPECT_EQ(Property(PLUGIN_OBJECT + 1, PI::PROP_STATUS), std::to_string(PI::VAL_WARNING));
    EXPECT_GT(notifications.load(), 0u);
    EXPECT_EQ(Sql("SELECT STATUS FROM Adapter;"), "WARNING\n");
}

// Every critical-warning bit that marks the drive raises its event, an error where the drive is
// Failed and a warning where it is Warning, before "Adapter normal" ends them; the reserve status
// follows the spare.
TEST_F(FlashHost, EachWarningBitRaisesAnEventOfTheSeverityOfTheStatusItGives) {
    StartPolling({first});
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Property(PLUGIN_OBJECT + 1, PI::PROP_RESERVE_STATUS),
              std::to_string(PI::VAL_HEALTHY));

    const struct {
        unsigned bits;
        unsigned spare;
        std::int32_t event;
        std::int32_t severity;
        std::int32_t status;
        std::int32_t reserve;
    } steps[] = {
        {0x02, 100, PI::EVT_CTRL_TEMPERATURE_ABOVE_WARN, PI::SEVERITY_WARNING, PI::VAL_WARNING,
         PI::VAL_HEALTHY},
        {0x0A, 100, PI::EVT_CTRL_MAXIMUM_WRITE_THROTTLING, PI::SEVERITY_ERROR, PI::VAL_FAILED,
         PI::VAL_HEALTHY},
        {0x0E, 100, PI::EVT_CTRL_RELIABILITY_DEGRADED, PI::SEVERITY_ERROR, PI::VAL_FAILED,
         PI::VAL_HEALTHY},
        {0x0F, 0, PI::EVT_CTRL_NEAR_WEARING_OUT, PI::SEVERITY_WARNING, PI::VAL_FAILED,
         PI::VAL_DEPLETED},
        {0x00, 5, PI::EVT_CTRL_NORMAL, PI::SEVERITY_INFORMATION, PI::VAL_OK, PI::VAL_WARNING},
    };
    for (const auto& step : steps) {
        SCOPED_TRACE(step.bits);
        first.criticalWarning = step.bits;
        first.availableSpare = step.spare;
        machine.Write({first});
        Cycles(1);
        const std::vector<PI::CEvent> events = Events();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].GetMessageA(), step.event);
        EXPECT_EQ(events[0].GetSeverity(), step.severity);
        EXPECT_EQ(Property(PLUGIN_OBJECT + 1, PI::PROP_STATUS), std::to_string(step.status));
        EXPECT_EQ(Property(PLUGIN_OBJECT + 1, PI::PROP_RESERVE_STATUS),
                  std::to_string(step.reserve));
    }
}

TEST_F(FlashHost, ADriveThatFailsRaisesTheChangeCountThatReadersGoBy) {
    StartPolling({first});
    const auto before = Topology();
    ASSERT_EQ(before.size(), 3u);
    ASSERT_EQ(Property(PLUGIN_OBJECT + 2, PI::PROP_STATUS), std::to_string(PI::VAL_AVAILABLE));

    first.criticalWarning = 0x04;
    machine.Write({first});
    ASSERT_FALSE(EventsWithin(std::chrono::seconds(5)).empty());
    EXPECT_EQ(Property(PLUGIN_OBJECT + 2, PI::PROP_STATUS), std::to_string(PI::VAL_FAILED));
    const auto after = Topology();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].GetID(), before[2].GetID());
    // A reader that holds the drive's properties of the count it knew reads them again.
    EXPECT_GT(after[2].GetChangeCount(), before[2].GetChangeCount());
    EXPECT_GT(after[1].GetChangeCount(), before[1].GetChangeCount());
}

TEST_F(FlashHost, ARemovedAndAnAddedControllerYieldTheirEvents) {
    StartPolling({first});
    Events();

    machine.Write({second});
    auto events = EventsWithin(std::chrono::seconds(5));
    ASSERT_EQ(events.size(), 2u);
    // Queued from the last raised to the first: the removal was raised after the addition.
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTRL_PNPREMOVE);
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_WARNING);
    // "Adapter%2 removed" and "New adapter%2 detected": the value brings its own blank.
    EXPECT_EQ(events[0].GetPlaceHolder1(), "NVMe Samsung PCI Adapter (S3NX0K900001)");
    EXPECT_EQ(events[0].GetPlaceHolder2(), " S3NX0K900001");
    EXPECT_EQ(events[1].GetMessageA(), PI::EVT_CTRL_PNPADD);
    EXPECT_EQ(events[1].GetSeverity(), PI::SEVERITY_INFORMATION);
    EXPECT_EQ(events[1].GetPlaceHolder2(), " S3NX0K900002");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM Adapter;"), "S3NX0K900002\n");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S3NX0K900002';"),
              "S3NX0K900002\n");
    const auto objects = Topology();
    ASSERT_EQ(objects.size(), 3u);
    EXPECT_EQ(objects[1].GetID(), PLUGIN_OBJECT + 3) << "a new adapter takes a new id";
}

// A controller put in another's place is a new adapter of that place: its rows show its serial
// after the scan that found it, under an adapter number of its own (the place's with the count of
// controllers found there before it), so that a client's REST id of the one before names no other
// controller, and the old one's rows are gone.
TEST_F(FlashHost, AControllerPutInAnothersPlaceHasRowsOfItsOwnAfterTheScanThatFoundIt) {
    StartPolling({first, second});
    Events();
    const std::string rows = "SELECT GLOBAL_ADAPTER_NUMBER || ' ' || SERIAL_NUMBER FROM Adapter "
                             "ORDER BY 1;";
    const std::string before = Sql(rows);
    const std::size_t line = before.find(" S3NX0K900002");
    ASSERT_NE(line, std::string::npos) << before;
    const std::size_t start =
        before.rfind('\n', line) == std::string::npos ? 0 : before.rfind('\n', line) + 1;
    const long place = std::stol(before.substr(start, line - start));
    SimDrive other = second;
    other.serial = "S3NX0K900009";
    machine.Write({first, other});
    ASSERT_EQ(EventsWithin(std::chrono::seconds(5)).size(), 2u);
    std::string after = before;
    after.replace(start, line - start + 13, std::to_string(place | 1) + " S3NX0K900009");
    EXPECT_EQ(Sql(rows), after);
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk ORDER BY 1;"),
              "S3NX0K900001\nS3NX0K900009\n");
}

TEST_F(FlashHost, AFailingQueryIsToldOnceAndKeepsTheLastValues) {
    StartPolling({first, second});
    Events();

    // The first controller stops answering its identity while the second drive degrades: the
    // second still updates.
    SimDrive failing = first;
    failing.fail = {"controller"};
    second.criticalWarning = 0x04;
    machine.Write({failing, second});
    auto events = EventsWithin(std::chrono::seconds(5));
    while (events.size() < 2) {
        const auto more = EventsWithin(std::chrono::seconds(5));
        ASSERT_FALSE(more.empty()) << "the failing controller is told of once";
        events.insert(events.end(), more.begin(), more.end());
    }
    ASSERT_EQ(events.size(), 2u);
    std::multiset<std::int32_t> messages;
    for (const PI::CEvent& event : events)
        messages.insert(event.GetMessageA());
    EXPECT_EQ(messages, (std::multiset<std::int32_t>{PI::EVT_CTLR_DRIVER_ERROR,
                                                     PI::EVT_CTRL_RELIABILITY_DEGRADED}));

    // Its health log cannot be read: it keeps what it showed, no zeros are taken for values.
    failing.fail = {"smart"};
    failing.temperatureK = 0;
    machine.Write({failing, second});
    Cycles(3);
    EXPECT_TRUE(Events().empty());
    EXPECT_EQ(Topology().size(), 5u);
    PI::CProperty temperature(PI::PROP_TEMPERATURE, false);
    ASSERT_EQ(api->Execute(PI::GET_PROPERTY, PLUGIN_OBJECT + 2, &temperature), PI::ERR_SUCCESS);
    float celsius = 0;
    temperature.GetValue(celsius);
    EXPECT_FLOAT_EQ(celsius, 45.0f);
}

TEST_F(FlashHost, APollIntervalBeyondItsRangeIsRefusedAndOneWithinIsStored) {
    machine.Write({first});
    Start();
    PI::CProperty interval(PI::PROP_POLL_INTERVAL, true);
    interval.SetValue(500, 2, 1000, 1);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, PLUGIN_OBJECT, &interval), PI::ERR_INVALID_PARAMETER);
    interval.SetValue(10, 2, 255, 1);
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, PLUGIN_OBJECT, &interval), PI::ERR_SUCCESS);
    // A value the settings file cannot take is not used either.
    interval.SetValue(20, 2, 255, 1);
    {
        VxTest::CFullDisk full;
        EXPECT_NE(api->Execute(PI::SET_PROPERTY, PLUGIN_OBJECT, &interval), PI::ERR_SUCCESS);
    }
    PI::CProperty name(PI::PROP_NAME, true);
    name.SetValue("x");
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, PLUGIN_OBJECT, &name), PI::ERR_INVALID_PROPERTY);

    PI::CProperty stored(PI::PROP_POLL_INTERVAL, false);
    ASSERT_EQ(api->Execute(PI::GET_PROPERTY, PLUGIN_OBJECT, &stored), PI::ERR_SUCCESS);
    int value = 0, minimum = 0, maximum = 0, step = 0;
    stored.GetValue(value, minimum, maximum, step);
    EXPECT_EQ(value, 10);
    EXPECT_EQ(maximum, 255);
    std::ifstream settings((Bin() / "plgflash.ini").string());
    std::stringstream text;
    text << settings.rdbuf();
    EXPECT_NE(text.str().find("PollInterval = 10"), std::string::npos) << text.str();

    Events();
    EXPECT_EQ(Sql("SELECT POLL_INTERVAL FROM Plugin;"), "10\n");
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    releaseIf(&api);

    // The next start reads it back.
    Create();
    PI::CProperty read(PI::PROP_POLL_INTERVAL, false);
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
    ASSERT_EQ(api->Execute(PI::GET_PROPERTY, PLUGIN_OBJECT, &read), PI::ERR_SUCCESS);
    read.GetValue(value, minimum, maximum, step);
    EXPECT_EQ(value, 10);
}

// Passes every command on to the machine; while slow, each takes 600 ms.
class CSlowTransport : public TLXX::Platform::INVMeTransport {
public:
    explicit CSlowTransport(TLXX::Platform::INVMeTransport& machine) : m_Machine(machine) {}

    std::uint32_t ReadAdminData(const std::string& devicePath,
                                const TLXX::Platform::CNVMeAdminCommand& command,
                                std::uint8_t* buffer, std::uint32_t& received) override {
        if (m_Slow) {
            ++m_InCommand;
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            --m_InCommand;
        }
        return m_Machine.ReadAdminData(devicePath, command, buffer, received);
    }

    std::atomic<bool> m_Slow{false};
    std::atomic<int> m_InCommand{0};

private:
    TLXX::Platform::INVMeTransport& m_Machine;
};

TEST_F(FlashHost, DeInitializeReturnsOnlyAfterTheWorkerHasEnded) {
    machine.Write({first});
    auto slow = std::make_shared<CSlowTransport>(machine);
    auto previous = TLXX::Platform::SetNVMeTransport(slow);
    Start();
    // Held in the middle of a cycle, the worker has to be waited for.
    slow->m_Slow = true;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slow->m_InCommand == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(slow->m_InCommand, 1);
    ASSERT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_EQ(slow->m_InCommand, 0);
    const unsigned after = machine.Commands();
    releaseIf(&api);
    TLXX::Platform::SetNVMeTransport(previous);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_EQ(machine.Commands(), after);
}

} // namespace

namespace {

TEST_F(FlashHost, AnUnchangedCycleKeepsIdsAndRaisesNothingYetCountsItsChanges) {
    StartPolling({first});
    const auto before = Topology();
    Cycles(1);
    const auto after = Topology();
    ASSERT_EQ(after.size(), 3u);
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].GetID(), before[i].GetID());
    }
    EXPECT_GT(after[0].GetChangeCount(), before[0].GetChangeCount());
    EXPECT_GT(after[1].GetChangeCount(), before[1].GetChangeCount());
    EXPECT_EQ(after[2].GetChangeCount(), before[2].GetChangeCount());
    EXPECT_TRUE(Events().empty());
}

TEST_F(FlashHost, TwoNewControllersRaiseAnEventEachAndGetTheirRows) {
    StartPolling({first});
    SimDrive third = Drive("nvme2", "0000:3d:00.0", "S3NX0K900003");
    third.vendorId = 0x1E0F;
    third.model = "KIOXIA KCM61RUL960G";
    machine.Write({first, second, third});
    const auto events = EventsWithin(std::chrono::seconds(5));
    ASSERT_EQ(events.size(), 2u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTRL_PNPADD);
    EXPECT_EQ(events[1].GetMessageA(), PI::EVT_CTRL_PNPADD);
    const auto objects = Topology();
    ASSERT_EQ(objects.size(), 7u);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Adapter;"), "3\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM PhysicalDisk;"), "3\n");
    EXPECT_EQ(Sql("SELECT VENDOR FROM Adapter WHERE SERIAL_NUMBER = 'S3NX0K900003';"), "KIOXIA\n");
}

TEST_F(FlashHost, AReformattedNamespaceAndANewTemperatureReachObjectsAndRows) {
    first.model = "SAMSUNG MZPLL1T6HAJQ-00005"; // an add-in card: the adapter shows its temperature
    StartPolling({first});
    EXPECT_EQ(Sql("SELECT CHIP_TEMPERATURE FROM Adapter;"), "45\n");

    first.lbaShift = 12;
    first.blocks /= 8;
    first.temperatureK = 330;
    machine.Write({first});
    const auto events = EventsWithin(std::chrono::seconds(5));
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_PD_FORMAT_CHANGED);
    EXPECT_EQ(events[0].GetID(), PLUGIN_OBJECT + 2);
    EXPECT_EQ(Sql("SELECT BLOCK_SIZE FROM PhysicalDisk;"), "4096\n");
    EXPECT_EQ(Sql("SELECT CHIP_TEMPERATURE, INTERNAL_ID FROM Adapter;"),
              "57|" + std::to_string(PLUGIN_OBJECT + 1) + "\n");
}

// The drive's row carries its adapter's health figures: they follow the adapter though the drive
// object itself is unchanged.
TEST_F(FlashHost, ADrivesRowFollowsTheHealthFiguresOfItsAdapter) {
    StartPolling({first});
    const std::string before = Sql("SELECT TOTAL_DATA_READ, POWER_ON_HOURS FROM PhysicalDisk;");
    EXPECT_EQ(before, std::to_string((first.dataUnitsRead * 512000) >> 10) + "|" +
                          std::to_string(first.powerOnHours) + "\n");

    first.dataUnitsRead += 80000; // 40 MB more read
    first.powerOnHours += 1;
    machine.Write({first});
    Cycles(1);
    EXPECT_EQ(Sql("SELECT TOTAL_DATA_READ, POWER_ON_HOURS FROM PhysicalDisk;"),
              std::to_string((first.dataUnitsRead * 512000) >> 10) + "|" +
                  std::to_string(first.powerOnHours) + "\n");
}

TEST_F(FlashHost, ListsOnlyTheDuvuzModelsOfTheKernelDriverYetCountsEveryDevice) {
    SimDrive otherDuvuz = Drive("nvme0", "0000:3b:00.0", "PHLF0001");
    otherDuvuz.vendorId = 0x8086;
    otherDuvuz.model = "DUVUZ SSDPE2KX010T8";
    SimDrive listed = Drive("nvme1", "0000:3c:00.0", "PHLF0002");
    listed.vendorId = 0x8086;
    listed.model = "DUVUZ SSDPF21Q400GB";
    listed.marketing = "Duvuz Optane SSD DC P5800X Series";
    machine.Write({otherDuvuz, listed, third()});
    Create();
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
    ASSERT_EQ(adapters.size(), 2u);
    EXPECT_EQ(adapters[0].GetAdapterIndex(), 1);
    EXPECT_EQ(adapters[1].GetAdapterIndex(), 2);
    // The first drive listed is the Duvuz model's.
    const std::vector<PI::CObject> objects = Topology();
    const auto drive = std::find_if(objects.begin(), objects.end(), [](const PI::CObject& object) {
        return object.GetType() == PI::OBJ_PHYSICAL_DRIVE;
    });
    ASSERT_NE(drive, objects.end());
    EXPECT_EQ(Property(drive->GetID(), PI::PROP_NAME), "Duvuz Optane SSD DC P5800X SSDPF21Q400GB");
}

} // namespace

namespace {

std::atomic<int> answeredFromAnotherThread{0};

// A core that asks the plugin for its topology on another thread as soon as it is woken, and
// waits for the answer a bounded time.
int AskFromAnotherThread(IPLUGINAPI* plugin) {
    auto answer = std::async(std::launch::async, [plugin] {
        std::vector<PI::CObject> objects;
        return plugin->Execute(PI::GET_TOPOLOGY, 0, &objects);
    });
    if (answer.wait_for(std::chrono::seconds(3)) == std::future_status::ready &&
        answer.get() == PI::ERR_SUCCESS) {
        ++answeredFromAnotherThread;
    } else {
        answeredFromAnotherThread = -1000;
    }
    return 0;
}

TEST_F(FlashHost, TheCoreIsWokenWhileThePluginHoldsNoLock) {
    machine.Write({first});
    Create();
    api->m_NotifyFunction = &AskFromAnotherThread;
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
    first.criticalWarning = 0x04;
    machine.Write({first});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (answeredFromAnotherThread == 0 && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_GT(answeredFromAnotherThread.load(), 0);
}

} // namespace

// What a drive shows is what its controller and namespace report, in their units, or nothing
// where they report nothing: the formatted size is the namespace's size in blocks of its format
// (in MiB, beside the controller's capacity), the formatted percentage what the format progress
// indicator reports, the vendor the maker of the PCI vendor id (by the system's PCI ID list for
// a maker the plugin does not know itself); the disk's partitions are the drive's rows, kept in
// step with the disk every cycle and gone with its controller. The adapter has the name of every
// scan from its start on.
TEST_F(FlashHost, WhatADriveShowsIsWhatItsControllerAndNamespaceReport) {
    machine.Tree().Write("usr/share/misc/pci.ids", "# the PCI ID list\n"
                                                   "1b36  Red Hat, Inc.\n"
                                                   "\t0010  QEMU NVM Express Controller\n");
    first.blocks = 204800; // 100 MiB of 512-byte blocks
    first.totalCapacity = 400ULL << 20;
    first.formatProgress = 0x80 | 25; // a format under way, a quarter still to do
    first.partitions = {{2048, 40960}, {43008, 102400}};
    second.vendorId = 0x1B36;
    second.model = "QEMU NVMe Ctrl";
    second.blocks = 48 * 256; // 48 MiB of 4096-byte blocks
    second.lbaShift = 12;
    second.formatProgress = 0x80; // reported, nothing left to do
    SimDrive unknown = third();
    unknown.vendorId = 0x1234; // named by nothing
    unknown.model = "VX NVMe 1";
    unknown.blocks = 2048; // 1 MiB
    StartPolling({first, second, unknown});
    const std::uint64_t drives[] = {PLUGIN_OBJECT + 2, PLUGIN_OBJECT + 4, PLUGIN_OBJECT + 6};
    const struct {
        std::uint64_t formatted;
        std::optional<std::uint64_t> percent;
        std::uint64_t physical;
        std::string vendor, product;
    } shown[] = {
        {100, 75, 400, "SAMSUNG", "MZWLL1T6HAJQ-00005"},
        {48, 100, 48, "Red Hat, Inc.", "QEMU NVMe Ctrl"},
        {1, std::nullopt, 1, "", "VX NVMe 1"},
    };
    for (std::size_t k = 0; k < 3; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(Number(drives[k], PI::PROP_FORMATTED_SIZE), shown[k].formatted);
        EXPECT_EQ(Number(drives[k], PI::PROP_FORMATTED_PERCENTAGE), shown[k].percent);
        EXPECT_EQ(Number(drives[k], PI::PROP_PHYSICAL_SIZE), shown[k].physical);
        for (const std::uint64_t object : {drives[k], drives[k] - 1}) {
            PI::CProperty vendor(PI::PROP_VENDOR, false);
            const PI::_ERROR_CODE read = api->Execute(PI::GET_PROPERTY, object, &vendor);
            std::string text;
            vendor.GetValue(text);
            // An unknown vendor is not listed at all, rather than as a blank.
            EXPECT_EQ(read == PI::ERR_SUCCESS ? text : "", shown[k].vendor) << object;
            EXPECT_EQ(read == PI::ERR_SUCCESS, !shown[k].vendor.empty()) << object;
            EXPECT_EQ(Property(object, PI::PROP_PRODUCT), shown[k].product) << object;
        }
    }
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER, IFNULL(VENDOR, 'unknown') FROM PhysicalDisk ORDER BY 1; "
                  "SELECT SERIAL_NUMBER, IFNULL(VENDOR, 'unknown') FROM Adapter ORDER BY 1;"),
              "S3NX0K900001|SAMSUNG\nS3NX0K900002|Red Hat, Inc.\nS3NX0K900003|unknown\n"
              "S3NX0K900001|SAMSUNG\nS3NX0K900002|Red Hat, Inc.\nS3NX0K900003|unknown\n");
    // The name the core's numbering gives is the name of every scan.
    EXPECT_EQ(Property(PLUGIN_OBJECT + 1, PI::PROP_NAME),
              "NVMe Samsung PCI Adapter (S3NX0K900001)");
    EXPECT_EQ(Property(PLUGIN_OBJECT + 5, PI::PROP_NAME), "NVMe PCI Adapter (S3NX0K900003)");

    const std::string partitions = "SELECT PD_UNIQUE_ID, OFFSET, LENGTH, VOLUME_PATH FROM "
                                   "Partition ORDER BY VOLUME_PATH;";
    EXPECT_EQ(Sql(partitions), "NVMe:Serial=S3NX0K900001&ID=0|2048|40960|/dev/nvme0n1p1\n"
                               "NVMe:Serial=S3NX0K900001&ID=0|43008|102400|/dev/nvme0n1p2\n");
    // The disk repartitioned, the drive itself unchanged: the rows follow within a cycle.
    first.partitions = {{2048, 81920}};
    machine.Write({first, second, unknown});
    Cycles(2);
    EXPECT_EQ(Sql(partitions), "NVMe:Serial=S3NX0K900001&ID=0|2048|81920|/dev/nvme0n1p1\n");
    // The controller goes, and its disk's partitions with it.
    machine.Write({second, unknown});
    Cycles(2);
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Partition;"), "0\n");
}
