// The AHCI plugin through the plugin contract, in-process, on a fixture tree with an AHCI
// controller and two disks whose ATA answers are recorded sectors: what it reports, the events
// its worker raises, and the rows it writes (read back with the sqlite3 shell).
#include "plgsata.h"

#include "AhciFixture.h"
#include "FullDisk.h"
#include "HardwarePluginFixture.h"
#include "PluginContract.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "TempFolder.h"

#include "TlxModule.h"
#include "TlxSync.h"
#include "TlxThreadCB.h"
#include "TlxxSystem.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

extern "C" PI::_ERROR_CODE createIf(IPLUGINAPI** out);
extern "C" void releaseIf(IPLUGINAPI** api);

namespace {

namespace Platform = NAMESPACE_plgsata::Platform;
namespace fs = std::filesystem;
using PlgSataTest::AddAhciDisk;
using PlgSataTest::Identify;
using PlgSataTest::Smart;
using PlgSataTest::WithRotationRate;

// The program directory of the process: the database and the settings files live in it.
class ProgramDirectory : public ::testing::Environment {
public:
    static fs::path Root() { return root; }
    void SetUp() override {
        dir = std::make_unique<VxTest::TempFolder>();
        root = dir->Path();
        fs::create_directories(root / "bin");
        TLX::Misc::CTlxApplication::SetProgramDirectory(root.string());
    }
    void TearDown() override { dir.reset(); }

private:
    static inline fs::path root;
    std::unique_ptr<VxTest::TempFolder> dir;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new ProgramDirectory);

std::string Text(const PI::CProperty* property) {
    std::string text;
    if (property != nullptr) {
        property->GetValue(text);
    }
    return text;
}

// What the plugin wakes the core with: a count the test waits on.
struct Wakeups {
    std::mutex lock;
    std::condition_variable changed;
    int count = 0;
};
Wakeups gWakeups;

int CountWakeup(IPLUGINAPI*) {
    const std::lock_guard lock(gWakeups.lock);
    ++gWakeups.count;
    gWakeups.changed.notify_all();
    return 0;
}
int InvokeNotify(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin) {
    return function(plugin);
}

class AhciPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');");
        fs::remove(ProgramDirectory::Root() / "bin" / "plgsata.ini");
        fs::remove(ProgramDirectory::Root() / "bin" / "CustomOpts.ini");

        PlgSataTest::AddAhciController(tree);
        AddDisk("sda", 1, "8:0");
        AddDisk("sdb", 2, "8:16");
        tree.Partition("sda", "sda1", 1, "8:1", 2048, 4096);
        tree.Write("dev/sda1", "");
        // A disk of another controller, which the plugin must not report.
        tree.Disk("nvme0n1", "259:0", 1000);
        tree.Install();

        transport = std::make_shared<Platform::CRecordedAtaTransport>();
        transport->AddDisk("/dev/sda", Identify("DUVUZ SSDSC2BB240G4C", "SER-A", "FW1", true, true),
                           240ULL * 1000 * 1000 * 1000);
        transport->SetSmartData(
            "/dev/sda",
            Smart({{9, 100, 1000}, {190, 70, 30}, {194, 65, 35}, {241, 100, 1000000000}}));
        transport->AddDisk("/dev/sdb", Identify("ACME HD500", "SER-B", "FW2", false, false),
                           500ULL * 1048576 * 1000);
        previousTransport = Platform::SetAtaTransport(transport);
    }

    void TearDown() override {
        Release();
        Platform::SetAtaTransport(previousTransport);
    }

    void AddDisk(const std::string& name, int port, const std::string& number) {
        AddAhciDisk(tree, name, port, number);
    }

    void Create() {
        ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
        api->m_NotifyFunction = &CountWakeup;
        api->m_NotifyInvoker = &InvokeNotify;
    }

    void Initialize() {
        Create();
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_SUCCESS);
        ASSERT_EQ(adapters.size(), 1u);
    }

    void Release() {
        if (api != nullptr) {
            api->Execute(PI::DEINITIALIZE, 0, nullptr);
            releaseIf(&api);
        }
    }

    std::vector<PI::CObject> Topology() {
        std::vector<PI::CObject> objects;
        EXPECT_EQ(api->Execute(PI::GET_TOPOLOGY, 0, &objects), PI::ERR_SUCCESS);
        return objects;
    }

    // Starts the worker and waits, at most 10 seconds, for its first wake-up of the core.
    void RunFirstWorkerCycle() {
        int before = 0;
        {
            const std::lock_guard lock(gWakeups.lock);
            before = gWakeups.count;
        }
        std::vector<PI::CAdapterID> numbered(1);
        numbered[0].SetAdapterNumber(0);
        ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), PI::ERR_SUCCESS);
        std::unique_lock lock(gWakeups.lock);
        ASSERT_TRUE(gWakeups.changed.wait_for(lock, std::chrono::seconds(10),
                                              [&] { return gWakeups.count > before; }));
    }

    // Asks the worker for a scan at once and waits, at most 30 seconds, for its wake-up of the
    // core.
    void RescanNow() {
        int wakeups = 0;
        {
            const std::lock_guard lock(gWakeups.lock);
            wakeups = gWakeups.count;
        }
        static_cast<NAMESPACE_plgsata::IPLUGINAPI_IMPL*>(api)->RequestScan();
        std::unique_lock lock(gWakeups.lock);
        ASSERT_TRUE(gWakeups.changed.wait_for(lock, std::chrono::seconds(30),
                                              [&] { return gWakeups.count > wakeups; }));
    }

    std::vector<PI::CEvent> TakeEvents(std::uint64_t pluginId) {
        PI::COperation operation;
        operation.SetID(PI::OP_GET_EVENTS);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, pluginId, &operation), PI::ERR_SUCCESS);
        return operation.GetEvents();
    }

    std::string Sql(const std::string& query) {
        const auto result =
            VxStoreTest::runSqlite3((ProgramDirectory::Root() / "vxstore.db").string(), query);
        EXPECT_EQ(result.exitCode, 0) << result.output;
        return result.output;
    }

    CFixtureTree tree;
    std::shared_ptr<DatabaseORM::storage_t> database;
    std::shared_ptr<Platform::CRecordedAtaTransport> transport;
    std::shared_ptr<Platform::IAtaTransport> previousTransport;
    IPLUGINAPI* api = nullptr;
};

TEST_F(AhciPlugin, ReportsTheAdapterAndBothDisksWithTheirSmartValuesAndLifetime) {
    Initialize();
    const std::vector<PI::CObject> objects = Topology();
    ASSERT_EQ(objects.size(), 4u);
    EXPECT_EQ(objects[0].GetType(), PI::OBJ_PLUGIN);
    EXPECT_EQ(objects[1].GetType(), PI::OBJ_SOFT_ADAPTER);
    EXPECT_EQ(objects[2].GetType(), PI::OBJ_PHYSICAL_DRIVE);
    EXPECT_EQ(objects[3].GetType(), PI::OBJ_PHYSICAL_DRIVE);
    for (const PI::CObject& object : objects) {
        EXPECT_EQ(PI::ModuleOfObject(object.GetID()), 305u);
    }
    EXPECT_EQ(objects[0].GetChildren(), std::vector<std::uint64_t>{objects[1].GetID()});
    EXPECT_EQ(objects[1].GetChildren(),
              (std::vector<std::uint64_t>{objects[2].GetID(), objects[3].GetID()}));

    const PI::CObject& adapter = objects[1];
    EXPECT_EQ(Text(adapter.FindProperty(PI::PROP_PRODUCT)), "Advanced Host Controller Interface");
    EXPECT_EQ(Text(adapter.FindProperty(PI::PROP_DRIVER_NAME)), "ahci");
    EXPECT_EQ(Text(adapter.FindProperty(PI::PROP_DRIVER_VERSION)), "3.0");

    const PI::CObject& ssd = objects[2];
    EXPECT_EQ(Text(ssd.FindProperty(PI::PROP_VENDOR)), "DUVUZ");
    EXPECT_EQ(Text(ssd.FindProperty(PI::PROP_PRODUCT)), "SSDSC2BB240G4C");
    EXPECT_EQ(Text(ssd.FindProperty(PI::PROP_SERIAL_NUMBER)), "SER-A");
    EXPECT_EQ(Text(ssd.FindProperty(PI::PROP_FIRMWARE_VERSION)), "FW1");
    EXPECT_EQ(Text(ssd.FindProperty(PI::PROP_OS_DEVICE)), "Disk 1"); // nvme0n1 is disk 0
    float temperature = 0;
    ASSERT_NE(ssd.FindProperty(PI::PROP_TEMPERATURE), nullptr);
    ssd.FindProperty(PI::PROP_TEMPERATURE)->GetValue(temperature);
    EXPECT_EQ(temperature, 35.0f); // attribute 194 comes after 190
    std::uint64_t hours = 0;
    ssd.FindProperty(PI::PROP_POWERON_HOURS)->GetValue(hours);
    EXPECT_EQ(hours, 1000u);
    EXPECT_EQ(Text(ssd.FindProperty(PI::PROP_ESTIMATED_LIFETIME)).size(), 10u);
    int value = 0;
    std::vector<int> choices;
    ssd.FindProperty(PI::PROP_MEDIA_TYPE)->GetValue(value, choices);
    EXPECT_EQ(value, PI::VAL_SSD);
    ssd.FindProperty(PI::PROP_STATUS)->GetValue(value, choices);
    EXPECT_EQ(value, PI::VAL_OPERATIONAL); // it has a partition

    const PI::CObject& disk = objects[3];
    EXPECT_EQ(Text(disk.FindProperty(PI::PROP_VENDOR)), ""); // its model names no maker
    EXPECT_EQ(Text(disk.FindProperty(PI::PROP_PRODUCT)), "ACME HD500");
    EXPECT_EQ(Text(disk.FindProperty(PI::PROP_NAME)), "ACME HD500 (2)");
    EXPECT_EQ(disk.FindProperty(PI::PROP_TEMPERATURE), nullptr); // no SMART read without bit 6
    EXPECT_EQ(transport->SmartReads("/dev/sdb"), 0u);
    std::uint64_t size = 0;
    disk.FindProperty(PI::PROP_PHYSICAL_SIZE)->GetValue(size);
    EXPECT_EQ(size, 500000u);
    disk.FindProperty(PI::PROP_STATUS)->GetValue(value, choices);
    EXPECT_EQ(value, PI::VAL_AVAILABLE);
}

// A disk of a model without rated endurance shows the hours of its attribute 9, as smartctl does.
TEST_F(AhciPlugin, ADiskOfAnyModelShowsThePowerOnHoursOfItsSmartData) {
    transport->AddDisk("/dev/sdb", Identify("ACME HD500", "SER-B", "FW2", true, false), 1048576);
    transport->SetSmartData("/dev/sdb", Smart({{9, 100, 1}, {194, 100, 41}}));
    Initialize();
    const PI::CObject disk = Topology()[3];
    ASSERT_NE(disk.FindProperty(PI::PROP_POWERON_HOURS), nullptr);
    std::uint64_t hours = 0;
    disk.FindProperty(PI::PROP_POWERON_HOURS)->GetValue(hours);
    EXPECT_EQ(hours, 1u);
    EXPECT_EQ(Sql("SELECT POWER_ON_HOURS FROM PhysicalDisk WHERE DEVICE = 2;"), "1\n");
}

TEST_F(AhciPlugin, ReadsTheStringsOfADriveThatSendsThemInTheOtherByteOrderAgain) {
    // Read in the ATA order, this drive's model begins with "NIET".
    Platform::IdentifyWords words =
        Identify("INTEL SSDSC2BB240G4C", "RESAILNO", "1FW2", false, true);
    for (std::uint16_t& word : words) {
        word = static_cast<std::uint16_t>((word >> 8) | (word << 8));
    }
    transport->AddDisk("/dev/sdb", words, 1048576);
    Initialize();
    const PI::CObject drive = Topology()[3];
    EXPECT_EQ(Text(drive.FindProperty(PI::PROP_VENDOR)), "INTEL");
    EXPECT_EQ(Text(drive.FindProperty(PI::PROP_PRODUCT)), "SSDSC2BB240G4C");
    EXPECT_EQ(Text(drive.FindProperty(PI::PROP_SERIAL_NUMBER)), "RESAILNO");
    EXPECT_EQ(Text(drive.FindProperty(PI::PROP_FIRMWARE_VERSION)), "1FW2");
}

// What the disk reports, and nothing where it reports nothing: the media type by the nominal
// rotation rate (word 217), none listed for a drive that reports none or a reserved value; the
// vendor the model's first word only when that names a maker, the whole model the product
// otherwise; the same on the drive's properties and in its row.
TEST_F(AhciPlugin, TheMediaTypeAndVendorAreWhatTheDiskReportsOrNotShown) {
    const struct {
        const char* model;
        std::uint16_t rotation;
        int mediaType; // 0: not listed
        const char *vendor, *product, *row;
    } cases[] = {
        {"VXE2E SATA DISK A", 0, 0, "", "VXE2E SATA DISK A", "||VXE2E SATA DISK A"},
        {"H5 Series 480GB", 1, PI::VAL_SSD, "", "H5 Series 480GB", "SSD||H5 Series 480GB"},
        {"WDC WD40EFRX-68N32N0", 5400, PI::VAL_HDD, "WDC", "WD40EFRX-68N32N0",
         "HDD|WDC|WD40EFRX-68N32N0"},
        {"TOSHIBA MG04ACA400E", 0xFFFE, PI::VAL_HDD, "TOSHIBA", "MG04ACA400E",
         "HDD|TOSHIBA|MG04ACA400E"},
        {"ST4000DM004-2CV104", 0x0400, 0, "", "ST4000DM004-2CV104", "||ST4000DM004-2CV104"},
        {"Samsung SSD 860 EVO 500GB", 0xFFFF, 0, "Samsung", "SSD 860 EVO 500GB",
         "|Samsung|SSD 860 EVO 500GB"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.model);
        Release();
        database->dao->query("DELETE FROM PhysicalDisk;");
        transport->AddDisk(
            "/dev/sdb",
            WithRotationRate(Identify(c.model, "SER-B", "FW2", false, false), c.rotation), 1048576);
        Initialize();
        const PI::CObject disk = Topology()[3];
        const PI::CProperty* media = disk.FindProperty(PI::PROP_MEDIA_TYPE);
        int value = 0;
        std::vector<int> choices;
        if (media != nullptr) {
            media->GetValue(value, choices);
        }
        EXPECT_EQ(value, c.mediaType);
        const PI::CProperty* vendor = disk.FindProperty(PI::PROP_VENDOR);
        EXPECT_EQ(vendor == nullptr ? "" : Text(vendor), c.vendor);
        EXPECT_EQ(Text(disk.FindProperty(PI::PROP_PRODUCT)), c.product);
        EXPECT_EQ(Text(disk.FindProperty(PI::PROP_NAME)), std::string(c.model) + " (2)");
        EXPECT_EQ(Sql("SELECT IFNULL(MEDIA_TYPE, ''), IFNULL(VENDOR, ''), PRODUCT FROM "
                      "PhysicalDisk WHERE DEVICE = 2;"),
                  std::string(c.row) + "\n");
    }
}

TEST_F(AhciPlugin, WritesItsRowsWithThePlainSettablePropertiesJson) {
    Initialize();
    EXPECT_EQ(Sql("SELECT NAME, POLL_INTERVAL, SETTABLE_PROPERTIES FROM Plugin;"),
              "AHCI-Plugin|30|{\"settableProperties\":[{\"name\":\"pollinterval\",\"formatStr\":"
              "\"<int32>[2..255, 1]\"}]}\n");
    EXPECT_EQ(Sql("SELECT NAME, VENDOR, HOSTNAME, MAX_DRIVE_COUNT, STATUS, DRIVER_NAME FROM "
                  "Adapter;"),
              "Windows Advanced Host Controller Interface|Microsoft Corporation|localhost|0|OK|"
              "ahci\n");
    EXPECT_EQ(Sql("SELECT DEVICE, TYPE, PORT, STATUS, MEDIA_TYPE, SERIAL_NUMBER, "
                  "TEMPERATURE, POWER_ON_HOURS FROM PhysicalDisk ORDER BY DEVICE;"),
              "1|SATA|0|OPERATIONAL|SSD|SER-A|35|1000\n"
              "2|SATA|0|AVAILABLE|HDD|SER-B||\n");
    EXPECT_EQ(Sql("SELECT PD_UNIQUE_ID, OFFSET, LENGTH, VOLUME_PATH FROM Partition;"),
              "PCI:Bus=0&Device=0&Function=0&ID=1|2048|4096|/dev/sda1\n");
}

TEST_F(AhciPlugin, FindsNoHardwareWithoutAnAhciController) {
    fs::remove_all(tree.Root() / "sys" / "bus" / "pci" / "drivers" / "ahci");
    Create();
    std::vector<PI::CAdapterID> adapters(1);
    testing::internal::CaptureStdout();
    EXPECT_EQ(api->Execute(PI::INITIALIZE, 0, &adapters), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_EQ(testing::internal::GetCapturedStdout(),
              "plgsata:  Initialize:  adapter count is 0\n");
    EXPECT_TRUE(adapters.empty());
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Plugin; SELECT COUNT(*) FROM Adapter;"), "0\n0\n");
}

TEST_F(AhciPlugin, RemovedDiskRaisesTheRemoveEventAndLosesItsRowAtTheNextScan) {
    tree.Partition("sdb", "sdb1", 1, "8:17", 2048, 8192);
    Initialize();
    const std::vector<PI::CObject> before = Topology();
    ASSERT_EQ(Sql("SELECT VOLUME_PATH FROM Partition ORDER BY VOLUME_PATH;"),
              "/dev/sda1\n/dev/sdb1\n");
    fs::remove_all(tree.Root() / "sys" / "block" / "sdb");
    transport->RemoveDisk("/dev/sdb");

    RunFirstWorkerCycle();
    const std::vector<PI::CObject> after = Topology();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].GetID(), before[2].GetID());
    EXPECT_EQ(after[1].GetChildren(), std::vector<std::uint64_t>{before[2].GetID()});

    const std::vector<PI::CEvent> events = TakeEvents(before[0].GetID());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_PNPREMOVE);
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_WARNING);
    EXPECT_EQ(events[0].GetID(), before[3].GetID());
    EXPECT_EQ(events[0].GetPlaceHolder1(), "Windows Advanced Host Controller Interface (0)");
    EXPECT_EQ(events[0].GetPlaceHolder2(), "2");
    EXPECT_TRUE(TakeEvents(before[0].GetID()).empty());
    EXPECT_EQ(Sql("SELECT DEVICE FROM PhysicalDisk;"), "1\n");
    EXPECT_EQ(Sql("SELECT VOLUME_PATH FROM Partition;"), "/dev/sda1\n");
}

TEST_F(AhciPlugin, NewDiskRaisesTheAddEventWithItsFirmwareAndSerialNumber) {
    Initialize();
    AddDisk("sdc", 3, "8:32");
    transport->AddDisk("/dev/sdc", Identify("ACME HD900", "SER-C", "FW3", false, false), 1048576);
    RunFirstWorkerCycle();
    const std::vector<PI::CObject> objects = Topology();
    ASSERT_EQ(objects.size(), 5u);
    const std::vector<PI::CEvent> events = TakeEvents(objects[0].GetID());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_PNPADD_EX);
    EXPECT_EQ(events[0].GetID(), objects[4].GetID());
    EXPECT_EQ(events[0].GetPlaceHolder3(), "FW3");
    EXPECT_EQ(events[0].GetPlaceHolder4(), "SER-C");
    EXPECT_EQ(Sql("SELECT DEVICE, SERIAL_NUMBER FROM PhysicalDisk WHERE DEVICE = 3;"), "3|SER-C\n");
}

// Two disks that report one serial (clones of one image, a bridge that reports its own) stay two
// drives with an object each from one scan to the next, rather than both taking the first one's.
TEST_F(AhciPlugin, TwoDisksWithOneSerialKeepAnObjectEach) {
    transport->RemoveDisk("/dev/sdb");
    transport->AddDisk("/dev/sdb", Identify("ACME HD500", "SER-A", "FW2", false, false),
                       500ULL * 1048576 * 1000);
    Initialize();
    const std::vector<PI::CObject> before = Topology();
    ASSERT_EQ(before.size(), 4u);
    ASSERT_NE(before[2].GetID(), before[3].GetID());

    RunFirstWorkerCycle();
    const std::vector<PI::CObject> after = Topology();
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[2].GetID(), before[2].GetID());
    EXPECT_EQ(after[3].GetID(), before[3].GetID());
    EXPECT_EQ(after[1].GetChildren(), before[1].GetChildren());
    EXPECT_TRUE(TakeEvents(before[0].GetID()).empty());
}

// Two disks that swap their device names (cables swapped, a boot that named them the other way)
// each stay the drive they are: the same object, no event, and the rows under their new numbers.
TEST_F(AhciPlugin, TwoDisksThatSwapTheirNamesKeepTheirObjectsAndRows) {
    Initialize();
    RunFirstWorkerCycle();
    const std::vector<PI::CObject> before = Topology();
    ASSERT_EQ(before.size(), 4u);
    TakeEvents(before[0].GetID());
    const auto serialOf = [](const PI::CObject& object) {
        return Text(object.FindProperty(PI::PROP_SERIAL_NUMBER));
    };
    ASSERT_EQ(serialOf(before[2]), "SER-A");
    transport->RemoveDisk("/dev/sda");
    transport->RemoveDisk("/dev/sdb");
    transport->AddDisk("/dev/sda", Identify("ACME HD500", "SER-B", "FW2", false, false),
                       500ULL * 1048576 * 1000);
    transport->AddDisk("/dev/sdb", Identify("DUVUZ SSDSC2BB240G4C", "SER-A", "FW1", false, true),
                       240ULL * 1000 * 1000 * 1000);
    RescanNow();
    EXPECT_TRUE(TakeEvents(before[0].GetID()).empty());
    for (const PI::CObject& object : Topology()) {
        for (const PI::CObject& old : before) {
            if (object.GetType() == PI::OBJ_PHYSICAL_DRIVE && old.GetID() == object.GetID()) {
                EXPECT_EQ(serialOf(object), serialOf(old)) << "a disk took the other's object";
            }
        }
    }
    EXPECT_EQ(Sql("SELECT DEVICE, SERIAL_NUMBER FROM PhysicalDisk ORDER BY DEVICE;"),
              "1|SER-B\n2|SER-A\n");
}

// Both disks have SMART data, read within the last five minutes when they swap their names: each
// shows its own temperature afterwards, still from the sector read before, and neither the
// other's.
TEST_F(AhciPlugin, TwoDisksThatSwapTheirNamesEachKeepTheirOwnCachedSmartData) {
    const auto ssd = Identify("DUVUZ SSDSC2BB240G4C", "SER-A", "FW1", true, true);
    const auto hdd = Identify("ACME HD500", "SER-B", "FW2", true, false);
    const auto ssdSmart = Smart({{9, 100, 1000}, {194, 65, 35}});
    const auto hddSmart = Smart({{194, 100, 41}});
    transport->AddDisk("/dev/sdb", hdd, 500ULL * 1048576 * 1000);
    transport->SetSmartData("/dev/sdb", hddSmart);
    Initialize();
    RunFirstWorkerCycle();
    const std::string temperatures =
        "SELECT SERIAL_NUMBER, TEMPERATURE FROM PhysicalDisk ORDER BY SERIAL_NUMBER;";
    ASSERT_EQ(Sql(temperatures), "SER-A|35\nSER-B|41\n");
    transport->RemoveDisk("/dev/sda");
    transport->RemoveDisk("/dev/sdb");
    transport->AddDisk("/dev/sda", hdd, 500ULL * 1048576 * 1000);
    transport->SetSmartData("/dev/sda", hddSmart);
    transport->AddDisk("/dev/sdb", ssd, 240ULL * 1000 * 1000 * 1000);
    transport->SetSmartData("/dev/sdb", ssdSmart);

    RescanNow();
    EXPECT_EQ(Sql(temperatures), "SER-A|35\nSER-B|41\n");
    for (const PI::CObject& object : Topology()) {
        if (object.GetType() != PI::OBJ_PHYSICAL_DRIVE) {
            continue;
        }
        float temperature = 0;
        ASSERT_NE(object.FindProperty(PI::PROP_TEMPERATURE), nullptr);
        object.FindProperty(PI::PROP_TEMPERATURE)->GetValue(temperature);
        EXPECT_EQ(temperature,
                  Text(object.FindProperty(PI::PROP_SERIAL_NUMBER)) == "SER-A" ? 35.0f : 41.0f);
    }
    EXPECT_EQ(transport->SmartReads("/dev/sda"), 0u);
    EXPECT_EQ(transport->SmartReads("/dev/sdb"), 0u);
}

// A disk keeps its number for as long as it is there, and a disk that comes takes the lowest
// number free: an NVMe drive that comes or goes changes neither a SATA disk's number nor its name,
// unique id or rows. Both disks have SMART data here, so that a disk could be served the other's
// cached sector.
class AhciPluginNumbersStay : public AhciPlugin {
protected:
    void ExpectTheSameDrivesAfter(const std::function<void()>& change) {
        transport->AddDisk("/dev/sdb", Identify("ACME HD500", "SER-B", "FW2", true, false),
                           1048576);
        transport->SetSmartData("/dev/sdb", Smart({{194, 100, 41}}));
        Initialize();
        const std::vector<PI::CObject> before = Topology();
        ASSERT_EQ(before.size(), 4u);
        const std::string rows =
            "SELECT rowid, DEVICE, SERIAL_NUMBER, UNIQUE_ID, TEMPERATURE FROM PhysicalDisk "
            "ORDER BY DEVICE;";
        const std::string stored = Sql(rows);
        change();

        RunFirstWorkerCycle();
        const std::vector<PI::CObject> after = Topology();
        ASSERT_EQ(after.size(), 4u);
        EXPECT_TRUE(TakeEvents(before[0].GetID()).empty());
        EXPECT_EQ(after[2].GetID(), before[2].GetID());
        EXPECT_EQ(after[3].GetID(), before[3].GetID());
        EXPECT_EQ(after[1].GetChildren(), before[1].GetChildren());
        // The first look numbered the NVMe drive 0, sda 1 and sdb 2.
        EXPECT_EQ(Text(after[2].FindProperty(PI::PROP_OS_DEVICE)), "Disk 1");
        EXPECT_EQ(Text(after[3].FindProperty(PI::PROP_NAME)), "ACME HD500 (2)");
        for (const auto& [drive, degrees] : {std::pair{&after[2], 35.0f}, {&after[3], 41.0f}}) {
            float temperature = 0;
            ASSERT_NE(drive->FindProperty(PI::PROP_TEMPERATURE), nullptr);
            drive->FindProperty(PI::PROP_TEMPERATURE)->GetValue(temperature);
            EXPECT_EQ(temperature, degrees);
        }
        // The same rows, not deleted and inserted anew.
        const std::string id = "PCI:Bus=0&Device=0&Function=0&ID=";
        EXPECT_NE(stored.find("|1|SER-A|" + id + "1|35\n"), std::string::npos) << stored;
        EXPECT_NE(stored.find("|2|SER-B|" + id + "2|41\n"), std::string::npos) << stored;
        EXPECT_EQ(Sql(rows), stored);
        EXPECT_EQ(Sql("SELECT PD_UNIQUE_ID, VOLUME_PATH FROM Partition;"), id + "1|/dev/sda1\n");
    }
};

TEST_F(AhciPluginNumbersStay, RemovedNVMeDriveMovesNoSataDisk) {
    ExpectTheSameDrivesAfter([&] { fs::remove_all(tree.Root() / "sys" / "block" / "nvme0n1"); });
}

TEST_F(AhciPluginNumbersStay, AddedNVMeDriveTakesAFreeNumberAndMovesNoSataDisk) {
    ExpectTheSameDrivesAfter([&] { tree.Disk("nvme1n1", "259:1", 1000); });
}

TEST_F(AhciPlugin, RemovedSataDiskRaisesOneEventAndTheDiskAfterItNone) {
    Initialize();
    const std::vector<PI::CObject> before = Topology();
    fs::remove_all(tree.Root() / "sys" / "block" / "sda");
    transport->RemoveDisk("/dev/sda");

    RunFirstWorkerCycle();
    const std::vector<PI::CObject> after = Topology();
    ASSERT_EQ(after.size(), 3u);
    EXPECT_EQ(after[2].GetID(), before[3].GetID());
    EXPECT_EQ(Text(after[2].FindProperty(PI::PROP_NAME)), "ACME HD500 (2)");
    const std::vector<PI::CEvent> events = TakeEvents(before[0].GetID());
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_PNPREMOVE);
    EXPECT_EQ(events[0].GetID(), before[2].GetID());
    EXPECT_EQ(events[0].GetPlaceHolder2(), "1");
    EXPECT_EQ(Sql("SELECT DEVICE, SERIAL_NUMBER FROM PhysicalDisk;"), "2|SER-B\n");
    EXPECT_EQ(Sql("SELECT COUNT(*) FROM Partition;"), "0\n");
}

TEST_F(AhciPlugin, ReadsSmartDataOnlyOnceWithinFiveMinutes) {
    Initialize();
    RunFirstWorkerCycle();
    EXPECT_EQ(transport->SmartReads("/dev/sda"), 1u);
}

TEST_F(AhciPlugin, KeepsIdsAndChangeCountsOfObjectsThatDidNotChange) {
    Initialize();
    const std::vector<PI::CObject> before = Topology();
    RunFirstWorkerCycle();
    const std::vector<PI::CObject> after = Topology();
    ASSERT_EQ(after.size(), before.size());
    for (std::size_t i = 0; i < after.size(); ++i) {
        EXPECT_EQ(after[i].GetID(), before[i].GetID()) << i;
        EXPECT_EQ(after[i].GetChangeCount(), before[i].GetChangeCount()) << i;
        EXPECT_EQ(after[i].GetParents(), before[i].GetParents()) << i;
    }
    EXPECT_EQ(after[1].GetParents(), std::vector<std::uint64_t>{after[0].GetID()});
}

TEST_F(AhciPlugin, FirstWorkerCycleReportsDrivesInWarningAndBeyondTheirThresholds) {
    // Attribute 233 at 3 means 97 percent of the rated endurance used; 170 at 5 is the reserve.
    transport->SetSmartData("/dev/sda", Smart({{9, 100, 1000}, {170, 5, 0}, {233, 3, 0}}));
    Initialize();
    const std::vector<PI::CObject> objects = Topology();
    int status = 0;
    std::vector<int> choices;
    objects[2].FindProperty(PI::PROP_STATUS)->GetValue(status, choices);
    EXPECT_EQ(status, PI::VAL_AVAILABLE_SMART);
    objects[1].FindProperty(PI::PROP_STATUS)->GetValue(status, choices);
    EXPECT_EQ(status, PI::VAL_WARNING);

    RunFirstWorkerCycle();
    std::vector<int> numbers;
    for (const PI::CEvent& event : TakeEvents(objects[0].GetID())) {
        EXPECT_EQ(event.GetID(), objects[2].GetID());
        EXPECT_EQ(event.GetSeverity(), PI::SEVERITY_WARNING);
        numbers.push_back(event.GetMessageA());
    }
    EXPECT_EQ(numbers,
              (std::vector<int>{PI::EVT_SMART_ERROR, PI::EVT_PD_WEAR_LEVEL_COUNT_ABOVE_THRESHOLD,
                                PI::EVT_PD_RESERVED_CELLS_BELOW_THRESHOLD}));
    EXPECT_EQ(Sql("SELECT STATUS, RATED_ENDURANCE_PERCENT, REMAINING_RESERVE_SPACE FROM "
                  "PhysicalDisk WHERE DEVICE = 1; SELECT STATUS FROM Adapter;"),
              "AVAILABLE_SMART|97|5.0\nWARNING\n");
}

TEST_F(AhciPlugin, RelabellingAVolumeUpdatesItsRowInPlace) {
    std::string output;
    const auto label = [&](const std::string& text) {
        std::vector<std::string> lines;
        std::int32_t exitCode = -1;
        fs::resize_file(tree.Root() / "dev" / "sda1", 0);
        return TLXX::CSystem::ExecuteCommand(
                   fs::exists("/usr/sbin/mke2fs") ? "/usr/sbin/mke2fs" : "/sbin/mke2fs",
                   "-q -F -L " + text + " " + (tree.Root() / "dev" / "sda1").string() + " 1024",
                   lines, exitCode, std::chrono::seconds(30)) == 1 &&
               exitCode == 0;
    };
    if (!label("before")) {
        GTEST_SKIP() << "mke2fs is not available";
    }
    Initialize();
    const std::string row = Sql("SELECT ID, LABEL FROM Partition;");
    ASSERT_NE(row.find("|before"), std::string::npos) << row;
    ASSERT_TRUE(label("after"));
    RunFirstWorkerCycle();
    EXPECT_EQ(Sql("SELECT ID, LABEL FROM Partition;"), row.substr(0, row.find('|')) + "|after\n");
}

TEST_F(AhciPlugin, PollIntervalIsRefusedOutsideTwoTo255Seconds) {
    Initialize();
    const std::uint64_t plugin = Topology()[0].GetID();
    for (int refused : {0, 1, 256, 300}) {
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(refused, 2, 255, 1);
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &property), PI::ERR_INVALID_PARAMETER)
            << refused;
    }
    EXPECT_EQ(Topology()[0].GetChangeCount(), 0u);
    for (int taken : {2, 255, 45}) {
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(taken, 2, 255, 1);
        EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &property), PI::ERR_SUCCESS) << taken;
    }
    {
        // A value the settings file cannot take is not used either.
        PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
        property.SetValue(60, 2, 255, 1);
        VxTest::CFullDisk full;
        EXPECT_NE(api->Execute(PI::SET_PROPERTY, plugin, &property), PI::ERR_SUCCESS);
    }
    PI::CProperty read(PI::PROP_POLL_INTERVAL, false);
    ASSERT_EQ(api->Execute(PI::GET_PROPERTY, plugin, &read), PI::ERR_SUCCESS);
    int value = 0, minimum = 0, maximum = 0, step = 0;
    read.GetValue(value, minimum, maximum, step);
    EXPECT_EQ(value, 45);
    EXPECT_EQ(Topology()[0].GetChangeCount(), 3u);
    PI::CConfigFile settings;
    settings.SetFileName("plgsata.ini");
    std::string written;
    EXPECT_EQ(settings.ReadKeyValue("PollInterval", written, -1, -1), PI::ERR_SUCCESS);
    EXPECT_EQ(written, "45");

    PI::CProperty name(PI::PROP_NAME, false);
    name.SetValue("other");
    EXPECT_EQ(api->Execute(PI::SET_PROPERTY, plugin, &name), PI::ERR_INVALID_PROPERTY);
}

TEST_F(AhciPlugin, SettingThePollIntervalWakesTheCoreAtOnce) {
    Initialize();
    RunFirstWorkerCycle();
    int before = 0;
    {
        const std::lock_guard lock(gWakeups.lock);
        before = gWakeups.count;
    }
    PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
    property.SetValue(200, 2, 255, 1);
    ASSERT_EQ(api->Execute(PI::SET_PROPERTY, Topology()[0].GetID(), &property), PI::ERR_SUCCESS);
    std::unique_lock lock(gWakeups.lock);
    EXPECT_TRUE(gWakeups.changed.wait_for(lock, std::chrono::seconds(10),
                                          [&] { return gWakeups.count > before; }));
}

// A wake-up of the core that the test holds in a wait of the base library, as the core's own
// wake-up waits for its lock of the plugins' updates, until the test lets it go; whether a stop's
// interrupt broke that wait.
struct HeldWakeup {
    TLX::Threading::CEvent entered;
    TLX::Threading::CEvent release;
    std::atomic<bool> armed{false};
    std::atomic<bool> interrupted{false};
};
HeldWakeup* gHeldWakeup = nullptr;

int HoldWakeup(IPLUGINAPI* plugin) {
    CountWakeup(plugin);
    if (gHeldWakeup != nullptr && gHeldWakeup->armed.exchange(false)) {
        gHeldWakeup->entered.Set();
        try {
            gHeldWakeup->release.Wait(TLX::WAIT_FOREVER);
        } catch (unsigned) {
            gHeldWakeup->interrupted = true;
            throw;
        }
    }
    return 0;
}

// A stop that comes while the worker is in the core's wake-up, after a scan or after a new poll
// interval, never interrupts the core's own waits: the stop gives the worker up within its bounds
// instead, and the worker ends once the core has let it go.
TEST_F(AhciPlugin, AStopDuringTheCoresWakeUpLeavesTheCoresWaitsUninterrupted) {
    HeldWakeup held;
    held.entered.Init(false, true);
    held.release.Init(false, true);
    gHeldWakeup = &held;
    for (const bool afterPollInterval : {false, true}) {
        SCOPED_TRACE(afterPollInterval ? "the wake-up after a new poll interval"
                                       : "the wake-up after a scan");
        held.entered.Reset();
        held.release.Reset();
        held.interrupted = false;
        Initialize();
        api->m_NotifyFunction = &HoldWakeup;
        auto* plugin = static_cast<NAMESPACE_plgsata::IPLUGINAPI_IMPL*>(api);
        plugin->TheWorker().SetStopBounds(50, 50);
        held.armed = !afterPollInterval;
        RunFirstWorkerCycle();
        if (afterPollInterval) {
            const std::uint64_t pluginId = Topology()[0].GetID();
            held.armed = true;
            PI::CProperty property(PI::PROP_POLL_INTERVAL, true);
            property.SetValue(200, 2, 255, 1);
            ASSERT_EQ(api->Execute(PI::SET_PROPERTY, pluginId, &property), PI::ERR_SUCCESS);
        }
        ASSERT_EQ(held.entered.Wait(30000), 1U);
        EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        const bool abandoned = plugin->Abandoned();
        EXPECT_TRUE(abandoned) << "the stop interrupted the core's wake-up";
        IPLUGINAPI* kept = api;
        releaseIf(&api);
        held.release.Set();
        if (abandoned) {
            plugin->TheWorker().SetStopBounds(15000, 15000);
            EXPECT_EQ(kept->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
            EXPECT_FALSE(plugin->Abandoned());
            releaseIf(&kept);
        }
        EXPECT_FALSE(held.interrupted) << "the core's wait was interrupted";
    }
    gHeldWakeup = nullptr;
}

TEST_F(AhciPlugin, AdapterTakesTheNumberTheCoreGaveItsLocation) {
    Initialize();
    std::vector<PI::CAdapterID> numbered(2);
    numbered[0].SetAdapterNumber(-1);
    numbered[1].SetBus(4);
    numbered[1].SetAdapterNumber(5);
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), PI::ERR_SUCCESS);
    EXPECT_EQ(Text(Topology()[1].FindProperty(PI::PROP_NAME)),
              "Windows Advanced Host Controller Interface (0)");
    numbered.assign(1, PI::CAdapterID());
    numbered[0].SetAdapterNumber(2);
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), PI::ERR_SUCCESS);
    EXPECT_EQ(Text(Topology()[1].FindProperty(PI::PROP_NAME)),
              "Windows Advanced Host Controller Interface (2)");
}

TEST_F(AhciPlugin, AnswersOperationsItDoesNotOfferWithInvalidOperation) {
    Initialize();
    const std::vector<PI::CObject> objects = Topology();
    PI::COperation operation;
    operation.SetID(PI::OP_FORMAT_DEVICE);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, objects[1].GetID(), &operation),
              PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, objects[1].GetID(), &operation),
              PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, objects[2].GetID(), &operation),
              PI::ERR_INVALID_OPERATION);
    // The partitioned disk is in use, the other one free.
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, objects[2].GetID(), &operation),
              PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE);
    EXPECT_EQ(api->Execute(PI::CHECK_OPERATION, objects[3].GetID(), &operation), PI::ERR_SUCCESS);
    operation.SetID(PI::OP_UNDEFINED);
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, objects[0].GetID(), &operation),
              PI::ERR_INVALID_OPERATION);

    std::vector<PI::CProperty> properties(1);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTIES, 0x0131FFFFFFFFFFFFULL, &properties),
              PI::ERR_INVALID_OBJECT_ID);
    EXPECT_TRUE(properties.empty());
    EXPECT_EQ(api->Execute(11, 0, &properties), PI::ERR_INVALID_COMMAND);
    PI::CProperty missing(PI::PROP_STATUS, false);
    EXPECT_EQ(api->Execute(PI::GET_PROPERTY, objects[0].GetID(), &missing), PI::ERR_GENERAL);
}

// A disk whose IDENTIFY answer takes a while, as a slow drive's does, so that a scan is still
// running when the worker is asked to stop.
class CSlowTransport : public Platform::IAtaTransport {
public:
    explicit CSlowTransport(std::shared_ptr<Platform::IAtaTransport> inner)
        : m_Inner(std::move(inner)) {}

    std::unique_ptr<Platform::IAtaDisk> Open(const std::string& devicePath) override {
        auto disk = m_Inner->Open(devicePath);
        if (m_Slow && disk) {
            ++m_InScan;
            std::this_thread::sleep_for(std::chrono::milliseconds(600));
            --m_InScan;
        }
        return disk;
    }

    std::atomic<bool> m_Slow = false;
    std::atomic<int> m_InScan = 0;

private:
    std::shared_ptr<Platform::IAtaTransport> m_Inner;
};

TEST_F(AhciPlugin, DeinitializeReturnsOnlyAfterTheWorkerHasEnded) {
    auto slow = std::make_shared<CSlowTransport>(transport);
    Platform::SetAtaTransport(slow);
    Initialize();
    // The worker is given less time to stop than its scan takes, so it must be waited for.
    static_cast<NAMESPACE_plgsata::IPLUGINAPI_IMPL*>(api)->TheWorker().SetStopBounds(50);
    slow->m_Slow = true;
    std::vector<PI::CAdapterID> numbered;
    ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), PI::ERR_SUCCESS);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (slow->m_InScan == 0 && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_EQ(slow->m_InScan, 1);
    EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
    EXPECT_EQ(slow->m_InScan, 0);
    releaseIf(&api);
}

// A disk that does not answer its open while the test holds the gate closed: a scan that hangs
// in the kernel.
class CHangingTransport : public Platform::IAtaTransport {
public:
    explicit CHangingTransport(std::shared_ptr<Platform::IAtaTransport> inner)
        : m_Inner(std::move(inner)) {}

    std::unique_ptr<Platform::IAtaDisk> Open(const std::string& devicePath) override {
        ++opens;
        gate.Pass();
        return m_Inner->Open(devicePath);
    }

    VxTest::CGate gate;
    // The opens that reached the gate, held or passed.
    std::atomic<std::size_t> opens{0};

private:
    std::shared_ptr<Platform::IAtaTransport> m_Inner;
};

// Disks whose IDENTIFY fails (the pass-through refused, EIO, a time-out) or, with a mangling given,
// answers the words it makes of the disk's own, while the test has it so: the kernel still lists
// every disk and opens its node.
class CMisansweringTransport : public Platform::IAtaTransport {
public:
    using Mangling = std::function<void(Platform::IdentifyWords&)>;

    CMisansweringTransport(std::shared_ptr<Platform::IAtaTransport> inner, Mangling mangling)
        : m_Inner(std::move(inner)), m_Mangling(std::move(mangling)) {}

    std::unique_ptr<Platform::IAtaDisk> Open(const std::string& devicePath) override {
        std::unique_ptr<Platform::IAtaDisk> disk = m_Inner->Open(devicePath);
        if (!disk) {
            return disk;
        }
        return std::make_unique<CDisk>(std::move(disk), m_Mangling);
    }

private:
    class CDisk : public Platform::IAtaDisk {
    public:
        CDisk(std::unique_ptr<Platform::IAtaDisk> inner, const Mangling& mangling)
            : m_Inner(std::move(inner)), m_Mangling(mangling) {}
        bool IsSmartCapable() override { return m_Inner->IsSmartCapable(); }
        bool IdentifyDevice(Platform::IdentifyWords& words) override {
            if (!m_Mangling || !m_Inner->IdentifyDevice(words)) {
                return false;
            }
            m_Mangling(words);
            return true;
        }
        bool ReadSmartData(Platform::SmartSector& data) override {
            return m_Inner->ReadSmartData(data);
        }
        bool GetDiskLength(std::uint64_t& bytes) override { return m_Inner->GetDiskLength(bytes); }

    private:
        std::unique_ptr<Platform::IAtaDisk> m_Inner;
        const Mangling& m_Mangling;
    };

    std::shared_ptr<Platform::IAtaTransport> m_Inner;
    Mangling m_Mangling;
};

std::vector<PI::CObject> Drives(const std::vector<PI::CObject>& objects) {
    std::vector<PI::CObject> drives;
    std::copy_if(
        objects.begin(), objects.end(), std::back_inserter(drives),
        [](const PI::CObject& object) { return object.GetType() == PI::OBJ_PHYSICAL_DRIVE; });
    return drives;
}

// The checksum byte that makes the integrity word of these words right.
unsigned IntegrityChecksum(Platform::IdentifyWords words) {
    words[255] = 0xA5;
    unsigned sum = 0;
    for (const std::uint16_t word : words) {
        sum += (word & 0xFFu) + (word >> 8);
    }
    return (0x100 - (sum & 0xFF)) & 0xFF;
}

// IDENTIFY pages that describe no drive.
const std::vector<std::pair<const char*, CMisansweringTransport::Mangling>> NONSENSE_IDENTIFY = {
    {"all zeros", [](Platform::IdentifyWords& words) { words.fill(0); }},
    {"all ones", [](Platform::IdentifyWords& words) { words.fill(0xFFFF); }},
    {"integrity word with a wrong checksum",
     [](Platform::IdentifyWords& words) {
         words[255] =
             static_cast<std::uint16_t>(((IntegrityChecksum(words) + 1) & 0xFF) << 8 | 0xA5);
     }},
    {"no model",
     [](Platform::IdentifyWords& words) {
         std::fill(words.begin() + 27, words.begin() + 47, std::uint16_t{0x2020});
     }},
};

// The AHCI plugin through the hardware plugins' contract: the disk sdb is what comes, goes and is
// replaced (another serial behind the same device), a disk that does not answer its open the
// hanging call.
class AhciContract : public AhciPlugin {
public:
    static constexpr const char* kPlugin = "AHCI";
    static constexpr std::int32_t kDevice = PI::OBJ_PHYSICAL_DRIVE;
    static constexpr std::int32_t kAdded = PI::EVT_PNPADD_EX;
    static constexpr std::int32_t kRemoved = PI::EVT_PNPREMOVE;

protected:
    NAMESPACE_plgsata::IPLUGINAPI_IMPL& Plugin() {
        return *static_cast<NAMESPACE_plgsata::IPLUGINAPI_IMPL*>(api);
    }
    void StartPlugin() {
        Initialize();
        RunFirstWorkerCycle();
    }
    // Every scan that succeeds wakes the core.
    void Scan() {
        int before = 0;
        {
            const std::lock_guard lock(gWakeups.lock);
            before = gWakeups.count;
        }
        Plugin().RequestScan();
        std::unique_lock lock(gWakeups.lock);
        ASSERT_TRUE(gWakeups.changed.wait_for(lock, std::chrono::seconds(30),
                                              [&] { return gWakeups.count > before; }));
    }
    std::vector<PI::CObject> Objects() { return Topology(); }
    std::vector<PI::CEvent> TakeEvents() {
        return AhciPlugin::TakeEvents(Topology().front().GetID());
    }
    void AddDevice() {
        AddDisk("sdc", 3, "8:32");
        transport->AddDisk("/dev/sdc", Identify("ACME HD900", "SER-C", "FW3", false, false),
                           1048576);
    }
    void RemoveDevice() {
        fs::remove_all(tree.Root() / "sys" / "block" / "sdb");
        transport->RemoveDisk("/dev/sdb");
    }
    void ReplaceDevice() {
        transport->RemoveDisk("/dev/sdb");
        transport->AddDisk("/dev/sdb", Identify("ACME HD500", "SER-Z", "FW2", false, false),
                           500ULL * 1048576 * 1000);
    }
    // Every disk still listed fails its IDENTIFY, or answers one that makes no sense.
    void FailVendorLayer() {
        Platform::SetAtaTransport(std::make_shared<CMisansweringTransport>(transport, nullptr));
    }
    void GarbleVendorLayer() {
        Platform::SetAtaTransport(
            std::make_shared<CMisansweringTransport>(transport, NONSENSE_IDENTIFY.front().second));
    }
    void RecoverVendorLayer() { Platform::SetAtaTransport(transport); }
    void HangVendorLayer() {
        Plugin().TheWorker().SetStopBounds(50, 50);
        hanging = std::make_shared<CHangingTransport>(transport);
        hanging->gate.Close(true);
        Platform::SetAtaTransport(hanging);
        Plugin().RequestScan();
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (hanging->gate.Held() == 0 && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_GT(hanging->gate.Held(), 0);
    }
    // Once the disk answers, a later stop ends the worker.
    void ReleaseVendorLayer() {
        hanging->gate.Close(false);
        Plugin().TheWorker().SetStopBounds(PI::CPluginWorker::STOP_WAIT_MS);
        EXPECT_EQ(api->Execute(PI::DEINITIALIZE, 0, nullptr), PI::ERR_SUCCESS);
        EXPECT_FALSE(Plugin().Abandoned());
    }
    bool StopPlugin() { return api->Execute(PI::DEINITIALIZE, 0, nullptr) == PI::ERR_SUCCESS; }
    bool WorkerGivenUp() { return Plugin().Abandoned(); }
    void HangScan() {
        hanging = std::make_shared<CHangingTransport>(transport);
        hanging->gate.Close(true);
        Platform::SetAtaTransport(hanging);
        Plugin().RequestScan();
        ASSERT_TRUE(
            VxTest::Within(std::chrono::seconds(30), [this] { return hanging->gate.Held() > 0; }));
    }
    void LetVendorLayerGo() { hanging->gate.Close(false); }
    // No operation of the plugin reaches a disk: what holds the disks is the worker's scan, held
    // at a disk's open, and the future answers once that scan has ended and woken the core. The
    // other operation is one on the first disk.
    std::future<PI::_ERROR_CODE> BeginSlowOperation() {
        Plugin().SetOperationWait(50);
        disk = VxTest::OfType(Topology(), PI::OBJ_PHYSICAL_DRIVE)->GetID();
        int before = 0;
        {
            const std::lock_guard lock(gWakeups.lock);
            before = gWakeups.count;
        }
        HangScan();
        return std::async(std::launch::async, [before] {
            std::unique_lock lock(gWakeups.lock);
            return gWakeups.changed.wait_for(lock, std::chrono::seconds(30),
                                             [&] { return gWakeups.count > before; })
                       ? PI::ERR_SUCCESS
                       : PI::ERR_GENERAL;
        });
    }
    PI::_ERROR_CODE Operate(std::uint32_t command) {
        PI::COperation operation;
        operation.SetID(PI::OP_LOCATE_DEVICE);
        return api->Execute(command, disk, &operation);
    }
    std::size_t OperationsStarted() { return hanging->opens; }
    void EndSlowOperation() { hanging->gate.Close(false); }

    std::shared_ptr<CHangingTransport> hanging;
    std::uint64_t disk = 0;
};

// Each IDENTIFY that describes no drive keeps the drives as they were and is told once; the disks
// answering again bring no event and the same drives. An integrity word with its right checksum
// is a drive's own.
TEST_F(AhciContract, AnIdentifyThatMakesNoSenseKeepsTheDrives) {
    StartPlugin();
    TakeEvents();
    const std::vector<PI::CObject> before = Drives(Topology());
    ASSERT_EQ(before.size(), 2u);
    const auto serials = [this] {
        std::vector<std::string> values;
        for (const PI::CObject& drive : Drives(Topology())) {
            values.push_back(VxTest::Text(drive, PI::PROP_SERIAL_NUMBER));
        }
        return values;
    };
    const std::vector<std::string> known = serials();
    for (const auto& [kind, mangling] : NONSENSE_IDENTIFY) {
        SCOPED_TRACE(kind);
        Platform::SetAtaTransport(std::make_shared<CMisansweringTransport>(transport, mangling));
        Scan();
        const std::vector<PI::CEvent> events = TakeEvents();
        ASSERT_EQ(events.size(), 1u);
        EXPECT_EQ(events[0].GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
        EXPECT_EQ(serials(), known);
        RecoverVendorLayer();
        Scan();
        EXPECT_TRUE(TakeEvents().empty());
        EXPECT_EQ(serials(), known);
    }
    Platform::SetAtaTransport(
        std::make_shared<CMisansweringTransport>(transport, [](Platform::IdentifyWords& words) {
            words[255] = static_cast<std::uint16_t>(IntegrityChecksum(words) << 8 | 0xA5);
        }));
    Scan();
    EXPECT_TRUE(TakeEvents().empty());
    EXPECT_EQ(serials(), known);
}

// A disk that fails its IDENTIFY from the first scan on is left out, and found once it answers.
TEST_F(AhciContract, ADiskThatNeverAnsweredIsLeftOutUntilItAnswers) {
    Platform::SetAtaTransport(std::make_shared<CMisansweringTransport>(transport, nullptr));
    StartPlugin();
    EXPECT_TRUE(Drives(Topology()).empty());
    TakeEvents();
    RecoverVendorLayer();
    Scan();
    EXPECT_EQ(Drives(Topology()).size(), 2u);
    const std::vector<PI::CEvent> events = TakeEvents();
    EXPECT_EQ(
        std::count_if(events.begin(), events.end(),
                      [](const PI::CEvent& e) { return e.GetMessageA() == PI::EVT_PNPADD_EX; }),
        2);
}

} // namespace

namespace VxTest {
INSTANTIATE_TYPED_TEST_SUITE_P(Contract, HardwareContract, AhciContract);
} // namespace VxTest
