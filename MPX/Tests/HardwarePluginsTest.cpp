// The core with both hardware plugins on one simulated machine: the AHCI plugin on a fixture tree
// with a controller and two disks whose ATA answers are recorded sectors, the NVMe plugin on the
// NVMe simulator with two controllers. The core runs in-process on the system's clock, as the
// service runs it (the system roots and the two transports can only be set in the process), and
// the plugins scan every two seconds, the shortest poll interval they take. The tests look at
// what the core holds: its merged object list, the events it hands to the loggers, its status
// summary, and the rows in the database, read with the sqlite3 shell.
#include "CoreTestSupport.h"

#include "AhciFixture.h"
#include "MPX.h"
#include "MpxLoggers.h"
#include "NVMeSimulator.h"
#include "Scb.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "TempFolder.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace CoreTests {
namespace {

namespace fs = boost::filesystem;
namespace Platform = NAMESPACE_plgsata::Platform;
using MPX::gEcb;
using PlgFlashTest::CNVMeSimulator;
using PlgFlashTest::SimDrive;
using namespace std::chrono_literals;

constexpr std::uint32_t AHCI_MODULE = 305;
constexpr std::uint32_t NVME_MODULE = 313;
constexpr auto POLL_INTERVAL = 2s;
// The NVMe plugin first, so that the order of loading is not the order of the adapters.
const std::string BOTH_PLUGINS = "[Libraries]\nLibrary=plgflash\nLibrary=plgsata\n";
// What a worker cycle and the core's merge may take beyond the poll interval on a loaded machine:
// as much as keeps a change that waits for a later cycle (a whole interval more) out of the bound.
constexpr auto CYCLE_ALLOWANCE = 1800ms;

// Polls the condition every 20 ms for at most the limit.
template <typename Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

std::vector<PI::CObject> CoreObjects() {
    TLX::Threading::CSyncGuard sg;
    gEcb.m_CurrentObjectsLock.Enter(sg);
    return gEcb.m_CurrentObjects.Copy();
}

// A copy of the core's object of that id, if it holds one.
std::optional<PI::CObject> CoreObject(std::uint64_t id) {
    TLX::Threading::CSyncGuard sg;
    gEcb.m_CurrentObjectsLock.Enter(sg);
    for (const PI::CObject& object : gEcb.m_CurrentObjects) {
        if (object.GetID() == id) {
            return object;
        }
    }
    return std::nullopt;
}

std::int32_t CoreAdapterStatus() {
    TLX::Threading::CSyncGuard sg;
    gEcb.m_CurrentObjectsLock.Enter(sg);
    return gEcb.m_AdapterStatus;
}

std::vector<const PI::CObject*> OfType(const std::vector<PI::CObject>& objects,
                                       std::uint32_t module, std::int32_t type) {
    std::vector<const PI::CObject*> found;
    for (const PI::CObject& object : objects) {
        if (PI::ModuleOfObject(object.GetID()) == module && object.GetType() == type) {
            found.push_back(&object);
        }
    }
    return found;
}

// The pointers point into the list: a temporary one would leave them dangling.
std::vector<const PI::CObject*> OfType(std::vector<PI::CObject>&& objects, std::uint32_t module,
                                       std::int32_t type) = delete;

const PI::CObject* WithId(const std::vector<PI::CObject>& objects, std::uint64_t id) {
    for (const PI::CObject& object : objects) {
        if (object.GetID() == id) {
            return &object;
        }
    }
    return nullptr;
}

std::string Text(const PI::CObject& object, std::int32_t property) {
    std::string text;
    if (const PI::CProperty* found = object.FindProperty(property)) {
        found->GetValue(text);
    }
    return text;
}

int Choice(const PI::CObject& object, std::int32_t property) {
    int value = -1;
    std::vector<int> choices;
    if (const PI::CProperty* found = object.FindProperty(property)) {
        found->GetValue(value, choices);
    }
    return value;
}

// The drive of the plugin with that serial number.
const PI::CObject* DriveWithSerial(const std::vector<PI::CObject>& objects, std::uint32_t module,
                                   const std::string& serial) {
    for (const PI::CObject* drive : OfType(objects, module, PI::OBJ_PHYSICAL_DRIVE)) {
        if (Text(*drive, PI::PROP_SERIAL_NUMBER) == serial) {
            return drive;
        }
    }
    return nullptr;
}

SimDrive NvmeDrive(const std::string& controller, const std::string& address,
                   const std::string& serial) {
    SimDrive drive;
    drive.controller = controller;
    drive.disk = controller + "n1";
    drive.address = address;
    drive.serial = serial;
    return drive;
}

class HardwarePlugins : public ::testing::Test {
protected:
    void SetUp() override {
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        boost::system::error_code ignored;
        // This program links the AHCI plugin to reach its transport; bin/plgsata.so is a link to
        // the same file, so the core's load of it is that very library.
        fs::remove(Bin() / "plgsata.so", ignored);
        fs::create_symlink(build / "plgsata.so", Bin() / "plgsata.so");
        fs::copy_file(build / "plgflash.so", Bin() / "plgflash.so",
                      fs::copy_options::overwrite_existing);
        for (const char* settings : {"plgsata.ini", "plgflash.ini"}) {
            WriteText(Bin() / settings, "[Settings]\nPollInterval=2\n");
        }
        auto database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"

        CFixtureTree& tree = m_Machine.Tree();
        PlgSataTest::AddAhciController(tree);
        PlgSataTest::AddAhciDisk(tree, "sda", 1, "8:0");
        PlgSataTest::AddAhciDisk(tree, "sdb", 2, "8:16");
        m_Transport = std::make_shared<Platform::CRecordedAtaTransport>();
        m_Transport->AddDisk(
            "/dev/sda", PlgSataTest::Identify("DUVUZ SSDSC2BB240G4C", "SER-A", "FW1", true, true),
            240ULL * 1000 * 1000 * 1000);
        m_Transport->SetSmartData(
            "/dev/sda",
            PlgSataTest::Smart({{9, 100, 1000}, {194, 65, 35}, {241, 100, 1000000000}}));
        m_Transport->AddDisk("/dev/sdb",
                             PlgSataTest::Identify("ACME HD500", "SER-B", "FW2", false, false),
                             500ULL * 1048576 * 1000);
        m_PreviousTransport = Platform::SetAtaTransport(m_Transport);

        m_Nvme = {NvmeDrive("nvme0", "0000:3b:00.0", "S3NX0K900001"),
                  NvmeDrive("nvme1", "0000:3c:00.0", "S3NX0K900002")};
        m_Machine.Write(m_Nvme);
    }

    void TearDown() override {
        StopCore();
        Platform::SetAtaTransport(m_PreviousTransport);
    }

    // Starts the core with both plugins, the NVMe plugin named first, and waits until it is
    // operational.
    void StartCore() {
        ASSERT_EQ(InitCore(BOTH_PLUGINS), 1u);
        m_Events.emplace();
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        ASSERT_TRUE(Within(30s, [] { return gEcb.m_Status == MPX::STATUS_OPERATIONAL; }));
        TLX::Threading::CSyncGuard sg;
        gEcb.m_PluginsLock.Enter(sg);
        ASSERT_EQ(gEcb.m_PluginCount, 2u);
    }

    // Waits until the NVMe plugin has ended one more worker cycle and the core has merged it: the
    // plugin object's change count rises with every cycle.
    void AwaitNvmeCycle() {
        const std::vector<PI::CObject> objects = CoreObjects();
        const auto plugins = OfType(objects, NVME_MODULE, PI::OBJ_PLUGIN);
        ASSERT_EQ(plugins.size(), 1u);
        const std::uint64_t id = plugins[0]->GetID();
        const std::uint64_t before = plugins[0]->GetChangeCount();
        ASSERT_TRUE(Within(POLL_INTERVAL + CYCLE_ALLOWANCE, [&] {
            const auto plugin = CoreObject(id);
            return plugin && plugin->GetChangeCount() > before;
        }));
    }

    void StopCore() {
        m_Events.reset();
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
            EXPECT_EQ(m_Result, 133u);
        }
    }

    std::string Sql(const std::string& query) {
        const auto result = VxStoreTest::runSqlite3((Root() / "vxstore.db").string(), query);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    bool Logged(std::int32_t message, std::uint64_t object) {
        return m_Events->Find(message, object).has_value();
    }

    // The messages of the events about objects of the two plugins since the start, in their
    // order.
    std::vector<std::int32_t> PluginEvents() {
        std::vector<std::int32_t> messages;
        for (const PI::CEvent& event : m_Events->Events()) {
            const std::uint32_t module = PI::ModuleOfObject(event.GetID());
            if (module == AHCI_MODULE || module == NVME_MODULE) {
                messages.push_back(event.GetMessageA());
            }
        }
        return messages;
    }

    CNVMeSimulator m_Machine;
    std::vector<SimDrive> m_Nvme;
    std::shared_ptr<Platform::CRecordedAtaTransport> m_Transport;
    std::shared_ptr<Platform::IAtaTransport> m_PreviousTransport;
    std::optional<CEventClient> m_Events;
    std::thread m_Run;
    unsigned m_Result = 0;
};

TEST_F(HardwarePlugins, AdaptersAndDrivesOfBothPluginsAppearInTheCoresTreeAndInTheDatabase) {
    StartCore();
    const std::vector<PI::CObject> objects = CoreObjects();

    // Both plugin objects hang below the multiplexer object, and each adapter below its plugin.
    for (std::uint32_t module : {AHCI_MODULE, NVME_MODULE}) {
        const auto plugins = OfType(objects, module, PI::OBJ_PLUGIN);
        ASSERT_EQ(plugins.size(), 1u) << module;
        const auto& parents = plugins[0]->GetParents();
        EXPECT_NE(std::find(parents.begin(), parents.end(), gEcb.m_MPXObject.GetID()),
                  parents.end())
            << module;
        const auto& children = gEcb.m_MPXObject.GetChildren();
        EXPECT_NE(std::find(children.begin(), children.end(), plugins[0]->GetID()), children.end())
            << module;
        for (std::uint64_t adapter : plugins[0]->GetChildren()) {
            ASSERT_NE(WithId(objects, adapter), nullptr) << module;
            EXPECT_EQ(WithId(objects, adapter)->GetParents(),
                      std::vector<std::uint64_t>{plugins[0]->GetID()});
        }
    }

    // The AHCI controller is one software adapter with both disks.
    const auto ahci = OfType(objects, AHCI_MODULE, PI::OBJ_SOFT_ADAPTER);
    ASSERT_EQ(ahci.size(), 1u);
    EXPECT_EQ(Text(*ahci[0], PI::PROP_PRODUCT), "Advanced Host Controller Interface");
    EXPECT_EQ(Text(*ahci[0], PI::PROP_DRIVER_NAME), "ahci");
    EXPECT_EQ(Text(*ahci[0], PI::PROP_DRIVER_VERSION), "3.0");
    const PI::CObject* ssd = DriveWithSerial(objects, AHCI_MODULE, "SER-A");
    const PI::CObject* hdd = DriveWithSerial(objects, AHCI_MODULE, "SER-B");
    ASSERT_NE(ssd, nullptr);
    ASSERT_NE(hdd, nullptr);
    EXPECT_EQ(ahci[0]->GetChildren(), (std::vector<std::uint64_t>{ssd->GetID(), hdd->GetID()}));
    EXPECT_EQ(Text(*ssd, PI::PROP_VENDOR), "DUVUZ");
    EXPECT_EQ(Text(*ssd, PI::PROP_PRODUCT), "SSDSC2BB240G4C");
    EXPECT_EQ(Text(*ssd, PI::PROP_FIRMWARE_VERSION), "FW1");
    EXPECT_EQ(Choice(*ssd, PI::PROP_MEDIA_TYPE), PI::VAL_SSD);
    // The NVMe disks come first in the system's disk numbers.
    EXPECT_EQ(Text(*ssd, PI::PROP_OS_DEVICE), "Disk 2");
    float temperature = 0;
    ASSERT_NE(ssd->FindProperty(PI::PROP_TEMPERATURE), nullptr);
    ssd->FindProperty(PI::PROP_TEMPERATURE)->GetValue(temperature);
    EXPECT_EQ(temperature, 35.0f);
    std::uint64_t hours = 0;
    ASSERT_NE(ssd->FindProperty(PI::PROP_POWERON_HOURS), nullptr);
    ssd->FindProperty(PI::PROP_POWERON_HOURS)->GetValue(hours);
    EXPECT_EQ(hours, 1000u);
    EXPECT_EQ(Text(*ssd, PI::PROP_ESTIMATED_LIFETIME).size(), 10u); // a date
    // "ACME HD500" names no maker: the disk reports no vendor, and its product is the whole model.
    EXPECT_EQ(hdd->FindProperty(PI::PROP_VENDOR), nullptr);
    EXPECT_EQ(Text(*hdd, PI::PROP_PRODUCT), "ACME HD500");
    EXPECT_EQ(Text(*hdd, PI::PROP_OS_DEVICE), "Disk 3");
    EXPECT_EQ(hdd->FindProperty(PI::PROP_TEMPERATURE), nullptr); // no SMART without its bit

    // Each NVMe controller is a PCIe adapter with its one drive.
    const auto nvme = OfType(objects, NVME_MODULE, PI::OBJ_PCIE_ADAPTER);
    ASSERT_EQ(nvme.size(), 2u);
    for (std::size_t i = 0; i < nvme.size(); ++i) {
        SCOPED_TRACE(i);
        const PI::CObject& adapter = *nvme[i];
        EXPECT_EQ(Text(adapter, PI::PROP_SERIAL_NUMBER), m_Nvme[i].serial);
        EXPECT_EQ(Text(adapter, PI::PROP_UNIQUE_ID), "NVMe:Serial=" + m_Nvme[i].serial);
        EXPECT_EQ(Choice(adapter, PI::PROP_STATUS), PI::VAL_OK);
        ASSERT_EQ(adapter.GetChildren().size(), 1u);
        const PI::CObject* drive = WithId(objects, adapter.GetChildren()[0]);
        ASSERT_NE(drive, nullptr);
        EXPECT_EQ(drive->GetType(), PI::OBJ_PHYSICAL_DRIVE);
        EXPECT_EQ(Text(*drive, PI::PROP_NAME), "SAMSUNG MZWLL1T6HAJQ-00005");
        EXPECT_EQ(Text(*drive, PI::PROP_SERIAL_NUMBER), m_Nvme[i].serial);
    }
    EXPECT_EQ(CoreAdapterStatus(), MPX::VALUE_OK);
    // The plugins' scans find the machine as it was: nothing to report.
    AwaitNvmeCycle();
    EXPECT_TRUE(PluginEvents().empty());

    EXPECT_EQ(Sql("SELECT NAME FROM Plugin ORDER BY NAME;"), "AHCI-Plugin\nNVMe-Plugin\n");
    EXPECT_EQ(Sql("SELECT PRODUCT, DRIVER_NAME, STATUS FROM Adapter ORDER BY BUS, PRODUCT;"),
              "Advanced Host Controller Interface|ahci|OK\n"
              "MZWLL1T6HAJQ-00005|nvme|OK\n"
              "MZWLL1T6HAJQ-00005|nvme|OK\n");
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER, TYPE, MEDIA_TYPE, TEMPERATURE, POWER_ON_HOURS FROM "
                  "PhysicalDisk ORDER BY SERIAL_NUMBER;"),
              "S3NX0K900001|PCI_EXPRESS|SSD|45|500\n"
              "S3NX0K900002|PCI_EXPRESS|SSD|45|500\n"
              "SER-A|SATA|SSD|35|1000\n"
              "SER-B|SATA|HDD||\n");
}

TEST_F(HardwarePlugins, AdaptersOfBothPluginsAreNumberedTogetherInTheirLocationOrder) {
    // The NVMe plugin loads first, yet the AHCI adapter's location (bus 0) comes before the NVMe
    // controllers' (buses 3b and 3c): the numbers follow the locations over both plugins, and the
    // AHCI adapter, named after its number, has the first. The objects are taken at the core's
    // first wait, before it merges any scan of the plugins' workers: the NVMe adapters have the
    // names by serial number that every scan gives them from the start on, never the number.
    ASSERT_EQ(InitCore(BOTH_PLUGINS), 1u);
    std::vector<PI::CObject> started;
    CTestClock clock([&](CTestClock&, unsigned wait, unsigned) {
        if (wait == 1) {
            started = CoreObjects();
            MPX::RequestStop();
        }
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    const auto ahci = OfType(started, AHCI_MODULE, PI::OBJ_SOFT_ADAPTER);
    const auto nvme = OfType(started, NVME_MODULE, PI::OBJ_PCIE_ADAPTER);
    ASSERT_EQ(ahci.size(), 1u);
    ASSERT_EQ(nvme.size(), 2u);
    EXPECT_EQ(Text(*ahci[0], PI::PROP_NAME), "Windows Advanced Host Controller Interface (0)");
    EXPECT_EQ(Text(*nvme[0], PI::PROP_NAME), "NVMe Samsung PCI Adapter (S3NX0K900001)");
    EXPECT_EQ(Text(*nvme[1], PI::PROP_NAME), "NVMe Samsung PCI Adapter (S3NX0K900002)");
}

TEST_F(HardwarePlugins, RemovedDiskRaisesTheRemoveEventAndLosesItsRowAtTheNextScan) {
    StartCore();
    const std::vector<PI::CObject> before = CoreObjects();
    const PI::CObject* removed = DriveWithSerial(before, AHCI_MODULE, "SER-B");
    const PI::CObject* kept = DriveWithSerial(before, AHCI_MODULE, "SER-A");
    ASSERT_NE(removed, nullptr);
    ASSERT_NE(kept, nullptr);
    const std::uint64_t removedId = removed->GetID();
    const std::uint64_t keptId = kept->GetID();

    fs::remove_all(fs::path(m_Machine.Tree().Root().string()) / "sys" / "block" / "sdb");
    m_Transport->RemoveDisk("/dev/sdb");
    // The scan under way may still have seen the disk: the next one does not.
    ASSERT_TRUE(Within(2 * POLL_INTERVAL + CYCLE_ALLOWANCE, [&] {
        return Logged(PI::EVT_PNPREMOVE, removedId) && !CoreObject(removedId);
    }));
    const std::vector<PI::CObject> after = CoreObjects();
    const auto ahci = OfType(after, AHCI_MODULE, PI::OBJ_SOFT_ADAPTER);
    ASSERT_EQ(ahci.size(), 1u);
    EXPECT_EQ(ahci[0]->GetChildren(), std::vector<std::uint64_t>{keptId});
    EXPECT_EQ(OfType(after, NVME_MODULE, PI::OBJ_PHYSICAL_DRIVE).size(), 2u);
    EXPECT_EQ(PluginEvents(), std::vector<std::int32_t>{PI::EVT_PNPREMOVE});

    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER FROM PhysicalDisk WHERE TYPE = 'SATA';"), "SER-A\n");
    EXPECT_EQ(Sql("SELECT SEVERITY, PLACEHOLDERS FROM Event WHERE EVENT_ID = '" +
                  std::to_string(PI::EVT_PNPREMOVE) + "';"),
              "Warning|Windows Advanced Host Controller Interface (0)|3||||\n");
}

// A disk keeps its system disk number while it is there, so an NVMe controller that goes or comes
// leaves the SATA disks' numbers as they are: they stay the same drives and raise nothing.
TEST_F(HardwarePlugins, NvmeControllerGoingAndComingRaisesOnlyItsOwnEventsInTheirWords) {
    StartCore();
    // From here the NVMe adapters carry the names of their scans.
    AwaitNvmeCycle();
    const std::vector<PI::CObject> before = CoreObjects();
    const PI::CObject* sda = DriveWithSerial(before, AHCI_MODULE, "SER-A");
    const PI::CObject* sdb = DriveWithSerial(before, AHCI_MODULE, "SER-B");
    ASSERT_TRUE(sda && sdb);
    ASSERT_EQ(Text(*sda, PI::PROP_OS_DEVICE), "Disk 2");
    const std::uint64_t sdaId = sda->GetID();
    const std::uint64_t sdbId = sdb->GetID();
    const auto sdaIs = [&](const std::string& device) {
        const auto object = CoreObject(sdaId);
        return object && Text(*object, PI::PROP_OS_DEVICE) == device;
    };
    const auto taken = [&](std::int32_t message) { return m_Events->Find(message); };

    m_Machine.Write({m_Nvme[0]});
    ASSERT_TRUE(Within(2 * POLL_INTERVAL + CYCLE_ALLOWANCE,
                       [&] { return taken(PI::EVT_CTRL_PNPREMOVE) && sdaIs("Disk 2"); }));
    m_Machine.Write({m_Nvme[0], NvmeDrive("nvme1", "0000:3c:00.0", "S3NX0K900003")});
    ASSERT_TRUE(Within(2 * POLL_INTERVAL + CYCLE_ALLOWANCE,
                       [&] { return taken(PI::EVT_CTRL_PNPADD) && sdaIs("Disk 2"); }));

    for (const PI::CEvent& event : m_Events->Events()) {
        EXPECT_NE(PI::ModuleOfObject(event.GetID()), AHCI_MODULE) << event.GetMessageA();
    }
    EXPECT_TRUE(CoreObject(sdbId));
    EXPECT_EQ(MPX::EventDescription(*taken(PI::EVT_CTRL_PNPREMOVE)),
              "Adapter NVMe Samsung PCI Adapter (S3NX0K900002): Adapter S3NX0K900002 removed");
    EXPECT_EQ(MPX::EventDescription(*taken(PI::EVT_CTRL_PNPADD)),
              "Adapter NVMe Samsung PCI Adapter (S3NX0K900003): New adapter S3NX0K900003 detected");
    EXPECT_EQ(Sql("SELECT DEVICE, SERIAL_NUMBER FROM PhysicalDisk WHERE TYPE = 'SATA' ORDER BY "
                  "DEVICE;"),
              "2|SER-A\n3|SER-B\n");
}

TEST_F(HardwarePlugins, RaisedNvmeWarningBitYieldsItsEventAndStatusWithinOnePollInterval) {
    StartCore();
    const std::vector<PI::CObject> before = CoreObjects();
    const auto nvme = OfType(before, NVME_MODULE, PI::OBJ_PCIE_ADAPTER);
    ASSERT_EQ(nvme.size(), 2u);
    const std::uint64_t adapter = nvme[0]->GetID();
    // From here the plugin's next cycle is at most one poll interval away.
    AwaitNvmeCycle();

    m_Nvme[0].criticalWarning = 0x01; // the available spare is below its threshold
    m_Machine.Write(m_Nvme);
    const auto raised = std::chrono::steady_clock::now();
    ASSERT_TRUE(Within(POLL_INTERVAL + CYCLE_ALLOWANCE,
                       [&] {
                           const auto object = CoreObject(adapter);
                           return Logged(PI::EVT_CTRL_NEAR_WEARING_OUT, adapter) && object &&
                                  Choice(*object, PI::PROP_STATUS) == PI::VAL_WARNING;
                       }))
        << "after "
        << std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 raised)
               .count()
        << " ms";
    EXPECT_EQ(CoreAdapterStatus(), MPX::VALUE_WARNING);
    EXPECT_EQ(PluginEvents(), std::vector<std::int32_t>{PI::EVT_CTRL_NEAR_WEARING_OUT});
    for (const PI::CEvent& event : m_Events->Events()) {
        // The spare below its threshold warns, as the status it gives.
        if (event.GetMessageA() == PI::EVT_CTRL_NEAR_WEARING_OUT) {
            EXPECT_EQ(event.GetSeverity(), PI::SEVERITY_WARNING);
        }
    }
    const auto other = CoreObject(nvme[1]->GetID());
    ASSERT_TRUE(other);
    EXPECT_EQ(Choice(*other, PI::PROP_STATUS), PI::VAL_OK);
    EXPECT_EQ(Sql("SELECT SERIAL_NUMBER, STATUS FROM Adapter WHERE DRIVER_NAME = 'nvme' ORDER BY "
                  "SERIAL_NUMBER;"),
              "S3NX0K900001|WARNING\nS3NX0K900002|OK\n");
    EXPECT_EQ(Sql("SELECT SEVERITY FROM Event WHERE EVENT_ID = '" +
                  std::to_string(PI::EVT_CTRL_NEAR_WEARING_OUT) + "';"),
              "Warning\n");
}

} // namespace
} // namespace CoreTests
