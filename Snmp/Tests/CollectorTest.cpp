// The collector against a core of the test's own: the walk and its numbering, links and roll-up,
// the property maps, the event readers and the progress reader with its cache.
#include "DBAccess.h"
#include "SnmpMisc.h"
#include "TempFolder.h"

#include "PiPluginApi.h"
#include "TlxModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace SnmpTests {
namespace {

constexpr std::uint64_t CORE_OBJECT = 0x0115000000000000;
constexpr std::uint32_t PLUGIN = 320;

std::uint64_t Id(std::uint64_t number) {
    return PI::MakeObjectID(PLUGIN, number);
}

// A core of the test's own: the object lists its reads hand out in turn (the last one stays), the
// events of its event operations, and the properties it answers.
class CFakeCore : public MPX::IMPX {
public:
    std::vector<std::pair<PI::_ERROR_CODE, std::vector<PI::CObject>>> m_Reads;
    size_t m_ReadsDone = 0;
    std::map<std::int32_t, std::vector<PI::CEvent>> m_Events;
    std::vector<std::pair<std::uint64_t, std::int32_t>> m_Executed;
    std::map<std::pair<std::uint64_t, std::int32_t>, PI::CProperty> m_Properties;
    unsigned m_PropertyReads = 0;
    TLX::Threading::CEvent m_Wakeup;

    PI::_ERROR_CODE Initialize(const MPX::ClientInfo&) override { return PI::ERR_SUCCESS; }
    TLX::Threading::CEvent GetWakeupEvent() override { return m_Wakeup; }
    PI::_ERROR_CODE GetTopology(std::vector<PI::CObject>& objects, std::uint32_t) override {
        objects.clear();
        if (m_Reads.empty())
            return PI::ERR_GENERAL;
        const auto& read = m_Reads[std::min(m_ReadsDone++, m_Reads.size() - 1)];
        if (read.first == PI::ERR_SUCCESS || read.first == PI::ERR_INITIALIZATION_IN_PROGRESS)
            objects = read.second;
        return read.first;
    }
    PI::_ERROR_CODE GetProperty(std::uint64_t objectId, PI::CProperty& property) override {
        ++m_PropertyReads;
        auto found = m_Properties.find({objectId, property.GetID()});
        if (found == m_Properties.end())
            return PI::ERR_GENERAL;
        property = found->second;
        return PI::ERR_SUCCESS;
    }
    PI::_ERROR_CODE SetProperty(std::uint64_t, PI::CProperty&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE CheckOperation(std::uint64_t, PI::COperation&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t objectId, PI::COperation& operation) override {
        m_Executed.emplace_back(objectId, operation.GetID());
        operation.SetEvents(std::exchange(m_Events[operation.GetID()], {}));
        return PI::ERR_SUCCESS;
    }
    TLX::Threading::CWaitHandle GetHandle() override {
        return static_cast<TLX::Threading::CWaitHandle>(m_Wakeup);
    }
    PI::_ERROR_CODE GetDriveList(std::vector<PI::CObject>&, std::uint64_t,
                                 std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetLogicalDriveDrives(std::vector<PI::CObject>&, std::uint64_t,
                                          std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetRaidLevelInformation(MPX::CREATE_INFORMATION&, bool) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE AdaptContainerProperties(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    void TraceSegments(const std::vector<PI::CDrive>&, const std::string&) override {}
    PI::_ERROR_CODE AdaptContainer(MPX::CREATE_INFORMATION&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE UpdateCreateInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckDriveSegment(MPX::CREATE_INFORMATION&, std::int64_t,
                                      std::int64_t) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE checkCreateAllowed(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE allowedSegmentsForRaidLevel(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckSelectedDrives(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE CheckCreateInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE PrepareLogicalDriveInformation(MPX::CREATE_INFORMATION&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE RoundSizeToStripe(PI::CLogicalDrive&) override { return PI::ERR_GENERAL; }
    std::uint64_t GetFreeDrivesOfType(MPX::CREATE_INFORMATION&, const std::vector<PI::CDrive>&,
                                      std::uint64_t) override {
        return 0;
    }
    PI::_ERROR_CODE CheckDriveCounts(MPX::CREATE_INFORMATION&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE GetTaskInformation(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE SetTaskInformation(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE ChangeTask(std::uint64_t, const MPX::TaskChange&, PI::CTask&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE DeleteTask(PI::CTask&) override { return PI::ERR_GENERAL; }
    PI::_ERROR_CODE GetPartitionInformation(const std::string&,
                                            std::vector<PI::CPartition>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetPartitionInformation(const TLX::Strings::CStringRef&,
                                            std::vector<PI::CPartition>&) override {
        return PI::ERR_GENERAL;
    }
    PI::_ERROR_CODE GetGUIDIndexInformation(std::vector<PI::CObject>&, std::uint64_t,
                                            PI::_OPERATION_ID,
                                            std::vector<std::uint64_t>&) override {
        return PI::ERR_GENERAL;
    }
};

CFakeCore* gCore = nullptr;
unsigned gReleases = 0;

PI::_ERROR_CODE CreateFake(MPX::IMPX** instance, bool) {
    *instance = gCore;
    return PI::ERR_SUCCESS;
}

void ReleaseFake(MPX::IMPX** instance) {
    ++gReleases;
    *instance = nullptr;
}

// The collector over the fake core, on a clock of the test's.
class CTestDB : public SNMP::CSnmpDB {
public:
    CTestDB() : SNMP::CSnmpDB(CORE_ACCESS{&CreateFake, &ReleaseFake}) {}
    std::uint64_t NowMs() const override { return m_Now; }
    std::uint64_t m_Now = 1000000;
};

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

PI::CProperty Choice(std::int32_t id, int value) {
    PI::CProperty property(id, false);
    property.SetValue(value, std::vector<int>{value});
    return property;
}

PI::CProperty Range(std::int32_t id, int value) {
    PI::CProperty property(id, false);
    property.SetValue(value, 0, 100, 1);
    return property;
}

PI::CProperty Flag(std::int32_t id, bool value) {
    PI::CProperty property(id, false);
    property.SetValue(value);
    return property;
}

PI::CObject Object(std::uint64_t number, std::int32_t type, std::vector<PI::CProperty> properties,
                   std::vector<std::uint64_t> children = {}) {
    PI::CObject object(Id(number), type);
    object.SetProperties(properties);
    for (std::uint64_t child : children)
        object.GetChildren().push_back(Id(child));
    return object;
}

PI::CObject CoreObject() {
    PI::CObject core(CORE_OBJECT, PI::OBJ_MULTIPLEXER);
    core.SetOperations({PI::COperation(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1),
                        PI::COperation(PI::OP_GET_RESTART_EVENTS, 6, 1, 1, 1, false, 0, 1, 1)});
    return core;
}

// The core object and the objects, in ascending id order as the core hands them out.
std::vector<PI::CObject> Tree(std::vector<PI::CObject> objects) {
    objects.push_back(CoreObject());
    std::sort(objects.begin(), objects.end(),
              [](const PI::CObject& a, const PI::CObject& b) { return a.GetID() < b.GetID(); });
    return objects;
}

// A logical drive with its members in one span.
PI::CObject LogicalDrive(std::uint64_t number, int driveNumber, int state,
                         const std::vector<std::uint64_t>& members,
                         std::vector<PI::CProperty> more = {}) {
    PI::CLogicalDrive layout;
    PI::CContainer container;
    for (std::uint64_t member : members)
        container.AddDrive(PI::CDrive(Id(member)));
    layout.SetContainers({container});
    TLX::XML::xml_document document;
    layout.WriteXML(document);
    PI::CProperty configuration(PI::PROP_CONFIGURATION, false);
    configuration.SetValue(document);
    more.push_back(Text(PI::PROP_NAME, "LD"));
    more.push_back(Number(PI::PROP_LOGICAL_DRIVE_NUMBER, static_cast<std::uint64_t>(driveNumber)));
    more.push_back(Choice(PI::PROP_STATUS, state));
    more.push_back(configuration);
    return Object(number, PI::OBJ_LOGICAL_DRIVE, more);
}

PI::CObject Disk(std::uint64_t number, int state, std::vector<PI::CProperty> more = {}) {
    more.push_back(Choice(PI::PROP_STATUS, state));
    return Object(number, PI::OBJ_PHYSICAL_DRIVE, more);
}

class CollectorTest : public ::testing::Test {
protected:
    void SetUp() override {
        gCore = &m_Core;
        gReleases = 0;
        Settings("0");
    }
    void TearDown() override {
        TLX::Misc::CTlxApplication::SetProgramDirectory(boost::filesystem::path());
        gCore = nullptr;
    }
    // The provider's section of the loader's settings with this TOLVACompatibility.
    void Settings(const std::string& hostPrefix) {
        std::filesystem::create_directories(m_Folder / "bin");
        std::ofstream(m_Folder.File("bin/vxloader.ini"))
            << "[vxloader]\nModules=vxsnmpsrc\n[vxsnmpsrc]\nDLLName=vxsnmpsrc\nTOLVACompatibility="
            << hostPrefix << "\n";
        TLX::Misc::CTlxApplication::SetProgramDirectory(m_Folder.Path());
    }
    // A collector with its core client, after one full read of the objects.
    CTestDB& Read(std::vector<PI::CObject> objects) {
        m_Core.m_Reads.push_back({PI::ERR_SUCCESS, Tree(std::move(objects))});
        m_DB.emplace();
        m_DB->OpenMPX();
        EXPECT_EQ(m_DB->ReadData(), 1u);
        return *m_DB;
    }

    VxTest::TempFolder m_Folder{"vxsnmp"};
    CFakeCore m_Core;
    std::optional<CTestDB> m_DB;
};

// ---- the full read --------------------------------------------------------------------------

TEST_F(CollectorTest, ControllersAreNumberedInListOrderAndOnlyControllersCount) {
    CTestDB& db = Read({Object(2, PI::OBJ_SAS_ADAPTER, {Text(PI::PROP_NAME, "first")}),
                        Object(3, PI::OBJ_ENCLOSURE, {}), Object(4, PI::OBJ_FC_ADAPTER, {}),
                        Object(5, PI::OBJ_SATA_ADAPTER, {Text(PI::PROP_NAME, "second")})});
    const auto& entries = db.AdapterTable().GetEntries();
    ASSERT_EQ(entries.size(), 2u);
    EXPECT_EQ(entries[0].GetNr(), 1);
    EXPECT_EQ(entries[0].GetDisplayName(), "first");
    EXPECT_EQ(entries[0].GetInterface(), 6);
    EXPECT_EQ(entries[1].GetNr(), 2);
    EXPECT_EQ(entries[1].GetInterface(), 5);
    EXPECT_EQ(db.ControllerInfo().GetNumberRaidControllers(), 2);
}

TEST_F(CollectorTest, WalkLinksMembersToDevicesAndNumbersDevicesWithoutAddress) {
    CTestDB& db = Read({
        Object(2, PI::OBJ_SAS_ADAPTER, {}, {10, 11, 12, 13, 20, 21, 30}),
        Disk(10, PI::VAL_OPERATIONAL,
             {Number(PI::PROP_CHANNEL_NUMBER, 2), Number(PI::PROP_DEVICE_NUMBER, 5)}),
        Disk(11, PI::VAL_OPERATIONAL,
             {Number(PI::PROP_CHANNEL_NUMBER, 1), Number(PI::PROP_DEVICE_NUMBER, 6)}),
        // Channel 3 without a target: numbered, and no channel in use.
        Disk(12, PI::VAL_OPERATIONAL, {Number(PI::PROP_CHANNEL_NUMBER, 3)}),
        Disk(13, PI::VAL_AVAILABLE),
        // Two drives share disk 10; the second one is foreign.
        LogicalDrive(20, 0, PI::VAL_OPERATIONAL, {10, 11, 99}),
        LogicalDrive(21, 1, PI::VAL_OPERATIONAL, {10, 12}, {Flag(PI::PROP_FOREIGN_CONFIG, true)}),
        Object(30, PI::OBJ_BATTERY, {Choice(PI::PROP_STATUS, PI::VAL_CHARGING)}),
    });
    const auto& controller = db.AdapterTable().GetEntries().at(0);
    EXPECT_EQ(controller.GetNumberPhysDisks(), 4);
    EXPECT_EQ(controller.GetNumberLogicalDrives(), 1);
    EXPECT_EQ(controller.GetMaxChannelInUse(), 2);
    EXPECT_EQ(controller.GetBBUStatus(), 5);
    EXPECT_EQ(controller.GetBBUStatusEx(), 4);

    const auto& devices = db.PhysicalDeviceTable().GetEntries();
    ASSERT_EQ(devices.size(), 4u);
    EXPECT_EQ(devices[2].GetChannel(), 65000);
    EXPECT_EQ(devices[2].GetTarget(), 65000);
    EXPECT_EQ(devices[3].GetChannel(), 65001);
    EXPECT_EQ(devices[0].GetConfiguredDisk(), 2);
    EXPECT_EQ(devices[1].GetConfiguredDisk(), 2);
    // A member of the foreign drive only.
    EXPECT_EQ(devices[2].GetConfiguredDisk(), 2);
    EXPECT_EQ(devices[3].GetConfiguredDisk(), 1);

    const auto& drives = db.LogicalDriveTable().GetEntries();
    ASSERT_EQ(drives.size(), 1u);
    EXPECT_EQ(drives[0].GetNr(), 1);
    EXPECT_EQ(drives[0].GetCtrlNr(), 1);

    // Member 99 is not in the list: no row. The foreign drive's members stay.
    const auto& rows = db.ContentsTable().GetEntries();
    ASSERT_EQ(rows.size(), 4u);
    EXPECT_EQ(rows[0].GetLogicalDriveNr(), 1);
    EXPECT_EQ(rows[0].GetChannel(), 2);
    EXPECT_EQ(rows[0].GetTarget(), 5);
    EXPECT_EQ(rows[1].GetNr(), 2);
    EXPECT_EQ(rows[1].GetIdx(), 11);
    EXPECT_EQ(rows[2].GetLogicalDriveNr(), 2);
    EXPECT_EQ(rows[3].GetChannel(), 65000);
    EXPECT_EQ(rows[3].GetSpanNr(), 1);
}

struct STATE_CASE {
    int Controller;
    int LogicalDrive;
    int Disk;
    std::int32_t Overall;
};

TEST_F(CollectorTest, OverallStateRollsUpFromControllersDrivesAndDevices) {
    const STATE_CASE cases[] = {
        {PI::VAL_OK, PI::VAL_FAILED, PI::VAL_REBUILDING, 3},
        {PI::VAL_WARNING, PI::VAL_FAILED, PI::VAL_OPERATIONAL, 3},
        {PI::VAL_OK, PI::VAL_OPERATIONAL, PI::VAL_FAILED, 1},
        {PI::VAL_OK, PI::VAL_OPERATIONAL, PI::VAL_OPERATIONAL_SMART, 2},
        {PI::VAL_FAILED, PI::VAL_OPERATIONAL, PI::VAL_OPERATIONAL, 3},
        {PI::VAL_OK, PI::VAL_DEGRADED, PI::VAL_OPERATIONAL, 2},
        {PI::VAL_OK, PI::VAL_OPERATIONAL, PI::VAL_OPERATIONAL, 1},
    };
    for (const STATE_CASE& tested : cases) {
        m_Core.m_Reads.clear();
        m_Core.m_ReadsDone = 0;
        CTestDB& db = Read(
            {Object(2, PI::OBJ_SAS_ADAPTER, {Choice(PI::PROP_STATUS, tested.Controller)}, {10, 20}),
             Disk(10, tested.Disk), LogicalDrive(20, 0, tested.LogicalDrive, {10})});
        EXPECT_EQ(db.StatusRecord().GetOverall(), tested.Overall)
            << tested.Controller << " " << tested.LogicalDrive << " " << tested.Disk;
    }
}

TEST_F(CollectorTest, ReadWithoutObjectsOrCoreObjectKeepsTheRecords) {
    CTestDB& db =
        Read({Object(2, PI::OBJ_SAS_ADAPTER, {}, {20}), LogicalDrive(20, 0, PI::VAL_FAILED, {})});
    ASSERT_EQ(db.StatusRecord().GetOverall(), 3);
    m_Core.m_Reads.push_back({PI::ERR_GENERAL, {}});
    EXPECT_EQ(db.ReadData(), 1u);
    EXPECT_EQ(db.StatusRecord().GetOverall(), 3);
    EXPECT_EQ(db.AdapterTable().GetEntries().size(), 1u);
    m_Core.m_Reads.push_back({PI::ERR_SUCCESS, {Object(2, PI::OBJ_SAS_ADAPTER, {})}});
    EXPECT_EQ(db.ReadData(), static_cast<unsigned>(PI::ERR_SUCCESS));
    EXPECT_EQ(db.LogicalDriveTable().GetEntries().size(), 1u);
}

// ---- property maps --------------------------------------------------------------------------

TEST_F(CollectorTest, ControllerBusLocationFirmwareAndPropertiesForOtherClients) {
    struct Case {
        std::vector<PI::CProperty> properties;
        const char* shortForm;
        const char* longForm;
        std::int32_t segment;
    };
    const Case cases[] = {
        {{Number(PI::PROP_PCI_BUS, 3), Number(PI::PROP_PCI_DEVICE, 0),
          Number(PI::PROP_PCI_FUNCTION, 1)},
         "PCI:Bus=3&Device=0&Function=1",
         "PCI Bus 3, Device 0, Function 1",
         -1},
        {{Number(PI::PROP_PCI_SEGMENT, 0), Number(PI::PROP_PCI_BUS, 0),
          Number(PI::PROP_PCI_DEVICE, 31)},
         "PCI:Bus=0&Device=31",
         "PCI Bus 0, Device 31",
         0},
        {{Number(PI::PROP_PCI_SEGMENT, 2), Number(PI::PROP_PCI_SLOT, 4)},
         "PCI:Segment=2&Slot=4",
         "PCI Segment 2, Slot 4",
         2},
        {{}, "", "", -1},
    };
    CTestDB db;
    for (const Case& tested : cases) {
        SNMP::KOVA_ADAPTERENTRY entry;
        db.GetAdapterProperties(Object(2, PI::OBJ_SAS_ADAPTER, tested.properties), entry);
        EXPECT_EQ(entry.GetBusLocation(), tested.shortForm);
        EXPECT_EQ(entry.GetBusLocationText(), tested.longForm);
        EXPECT_EQ(entry.GetBusLocationSegment(), tested.segment);
    }
    PI::CProperty hidden = Text(PI::PROP_SERIAL_NUMBER, "hidden");
    hidden.SetSupportedClients(PI::CLIENT_COMMAND_LINE | PI::CLIENT_GUI);
    for (const auto& [package, firmware] :
         {std::pair<std::string, std::string>{"24.7", "1.2 (24.7)"}, {"", "1.2"}}) {
        SNMP::KOVA_ADAPTERENTRY entry;
        db.GetAdapterProperties(Object(2, PI::OBJ_SAS_ADAPTER,
                                       {Text(PI::PROP_FIRMWARE_VERSION, "1.2"),
                                        Text(PI::PROP_FIRMWARE_PACKAGE_VERSION, package), hidden}),
                                entry);
        EXPECT_EQ(entry.GetFirmwareRevision(), firmware);
        EXPECT_EQ(entry.GetSerialNo(), "");
        EXPECT_EQ(entry.GetBusLocationDevice(), -1);
    }
    // A device's text with a byte that is not UTF-8 reaches the table as valid UTF-8.
    SNMP::KOVA_ADAPTERENTRY entry;
    db.GetAdapterProperties(
        Object(2, PI::OBJ_SAS_ADAPTER, {Text(PI::PROP_PRODUCT, "ACME\xFF RAID")}), entry);
    EXPECT_EQ(entry.GetModelName(), "ACME\xEF\xBF\xBD RAID");
}

TEST_F(CollectorTest, LogicalDriveLevelsNamesAndStates) {
    struct Case {
        std::vector<PI::CProperty> properties;
        std::int32_t level;
        const char* levelText;
        std::int32_t status;
        std::int32_t nr;
        const char* displayName;
        std::int32_t state;
    };
    const Case cases[] = {
        {{Text(PI::PROP_NAME, "LD"), Number(PI::PROP_LOGICAL_DRIVE_NUMBER, 0),
          Choice(PI::PROP_RAID_LEVEL, PI::VAL_RAID5), Choice(PI::PROP_STATUS, PI::VAL_DEGRADED)},
         9,
         "RAID-5",
         3,
         1,
         "LD (0)",
         2},
        {{Text(PI::PROP_NAME, "C"), Number(PI::PROP_CACHECADE_NUMBER, 2),
          Choice(PI::PROP_RAID_LEVEL, PI::VAL_RAID1), Choice(PI::PROP_STATUS, PI::VAL_OPERATIONAL)},
         19,
         "RAID-1 (CacheCade)",
         2,
         3,
         "C (2)",
         1},
        {{Number(PI::PROP_CACHECADE_NUMBER, 0), Choice(PI::PROP_RAID_LEVEL, PI::VAL_RAID10),
          Choice(PI::PROP_STATUS, PI::VAL_OPERATIONAL)},
         6,
         "RAID-10",
         2,
         1,
         " (0)",
         1},
        // No state at all counts as the worst.
        {{Choice(PI::PROP_RAID_LEVEL, PI::VAL_RAID0)}, 2, "RAID-0", 1, 0, " (-1)", 3},
    };
    for (const Case& tested : cases) {
        CTestDB db;
        SNMP::KOVA_LOGICALDRIVEENTRY entry;
        db.GetLogDriveProperties(Object(20, PI::OBJ_LOGICAL_DRIVE, tested.properties), entry);
        EXPECT_EQ(entry.GetRaidLevel(), tested.level);
        EXPECT_EQ(entry.GetRaidLevelStr(), tested.levelText);
        EXPECT_EQ(entry.GetStatus(), tested.status);
        EXPECT_EQ(entry.GetNr(), tested.nr);
        EXPECT_EQ(entry.GetDisplayName(), tested.displayName);
        EXPECT_EQ(db.LogicalDrivesState(), tested.state);
    }
}

TEST_F(CollectorTest, DiskStatesErrorsSizesAndWrittenData) {
    PI::CProperty written(PI::PROP_BYTES_WRITTEN, false);
    written.SetValue(12.34f);
    written.SetUnits(PI::UNITS_TERRABYTE);
    CTestDB db;
    SNMP::KOVA_PHYSICALDEVICEENTRY disk;
    db.GetPhysDeviceProperties(
        Disk(10, PI::VAL_OPERATIONAL_SMART,
             {Number(PI::PROP_HARD_ERRORS, 2), Number(PI::PROP_MISC_ERRORS, 1),
              Number(PI::PROP_PFA_COUNT, 4), Number(PI::PROP_PHYSICAL_SIZE, 1048576),
              Choice(PI::PROP_ACTIVITY, PI::VAL_ERASING), Choice(PI::PROP_TYPE, PI::VAL_NVME),
              Range(PI::PROP_RATED_ENDURANCE_PERCENT, 97), written}),
        6, disk);
    EXPECT_EQ(disk.GetErrors(), 7);
    EXPECT_EQ(disk.GetCapacityMB(), 1048576);
    EXPECT_EQ(disk.GetCapacity(), 1024);
    EXPECT_EQ(disk.GetStatus(), 3);
    EXPECT_EQ(disk.GetStatusEx(), 20);
    EXPECT_EQ(disk.GetSmartStatus(), 2);
    EXPECT_EQ(disk.GetInterface(), 8);
    EXPECT_EQ(disk.GetSSDRatedWriteEndurance(), 97);
    EXPECT_EQ(disk.GetSSDTotalDataWritten(), "12.3 (TB)");
    EXPECT_EQ(db.PhysicalDevicesState(), 2);

    // A tape reports no state of its own and leaves the devices' state alone.
    CTestDB tapes;
    SNMP::KOVA_PHYSICALDEVICEENTRY tape;
    tape.SetType(3);
    tapes.GetPhysDeviceProperties(
        Object(11, PI::OBJ_TAPE, {Choice(PI::PROP_STATUS, PI::VAL_FAILED)}), 2, tape);
    EXPECT_EQ(tape.GetStatus(), 2);
    EXPECT_EQ(tape.GetSmartStatus(), 3);
    EXPECT_EQ(tape.GetInterface(), 2);
    EXPECT_EQ(tapes.PhysicalDevicesState(), 1);
}

TEST(ValueMaps, UnknownValuesTakeTheLastRow) {
    EXPECT_EQ(SNMP::MapStripeSize(PI::VAL_1K), 1024);
    EXPECT_EQ(SNMP::MapStripeSize(PI::VAL_16M), 16777216);
    EXPECT_EQ(SNMP::MapStripeSize(PI::VAL_RAID0), 512);
    EXPECT_EQ(SNMP::MapWriteMode(PI::VAL_ALWAYS_READ_WRITE), 8);
    EXPECT_EQ(SNMP::MapWriteMode(0), 1);
    EXPECT_EQ(SNMP::MapBatteryStatus(PI::VAL_VOLTAGE_PROBLEM), 4);
    EXPECT_EQ(SNMP::MapBatteryStatusEx(PI::VAL_VOLTAGE_PROBLEM), 6);
    EXPECT_EQ(SNMP::MapBatteryStatusEx(PI::VAL_OK), 1);
    EXPECT_EQ(SNMP::MapPhysDeviceStatus(PI::VAL_SHIELD).Severity, 3);
    EXPECT_EQ(SNMP::MapPhysDeviceStatus(0).Status, 1);
    EXPECT_EQ(SNMP::MapLogDriveStatus(PI::VAL_OFFLINE).StatusEx, 13);
}

// ---- events ---------------------------------------------------------------------------------

PI::CEvent Event(std::int32_t message, const std::string& host, const std::string& first) {
    PI::CEvent event;
    event.SetMessage(message);
    event.SetHostName(host);
    event.SetPlaceHolder(1, first);
    event.SetTimeStamp(77);
    return event;
}

// The events about the service itself: those never handed to the agent, and those whose first
// placeholder never names a host.
constexpr std::int32_t DROPPED_EVENTS[] = {
    PI::EVT_UNDEFINED, PI::EVT_UNKNOWN,         PI::EVT_INTERNAL,       PI::EVT_LOGIN,
    PI::EVT_LOGOUT,    PI::EVT_CORVANE_STARTED, PI::EVT_CORVANE_STOPPED};
constexpr std::int32_t PLAIN_EVENTS[] = {PI::EVT_WRITEACCESS_REVOKED,
                                         PI::EVT_REBOOT_REQUIRED,
                                         PI::EVT_CONFIGURATION_WRITTEN_TO_FILE,
                                         PI::EVT_TASK_PROBLEM,
                                         PI::EVT_TASK_START,
                                         PI::EVT_TASK_STOP,
                                         PI::EVT_TASK_POWER,
                                         PI::EVT_TASK_SKIP,
                                         PI::EVT_MAIL_SUCCESSFULLY_SENT,
                                         PI::EVT_LOG_CLEARED,
                                         PI::EVT_HOST_ERROR_STATUS,
                                         PI::EVT_HOST_OK_STATUS,
                                         PI::EVT_HOST_DELETED,
                                         PI::EVT_HOST_MODIFIED,
                                         PI::EVT_MAIL_NOT_DELIVERED,
                                         PI::EVT_LOG_FILE_NOT_WRITTEN,
                                         PI::EVT_LOG_FILE_WRITTEN_AGAIN,
                                         PI::EVT_MAIL_RECIPIENT_REFUSED,
                                         PI::EVT_RECORD_DAMAGED};

TEST_F(CollectorTest, EventReadersDropTheServiceEventsAndPrefixTheHostWhenSet) {
    // Every kind from a host, then an event of a device from a host and one without a host.
    std::vector<PI::CEvent> queued;
    for (std::int32_t message : DROPPED_EVENTS)
        queued.push_back(Event(message, "srv", "dropped"));
    std::vector<std::int32_t> expected;
    for (std::int32_t message : PLAIN_EVENTS) {
        queued.push_back(Event(message, "srv", "plain"));
        expected.push_back(message);
    }
    queued.push_back(Event(10400, "srv", "x"));
    queued.push_back(Event(10400, "", "y"));
    // A device's text with a byte that is not UTF-8 reaches the trap as valid UTF-8.
    queued.push_back(Event(10400, "", "ACME\xFF SSD"));
    expected.insert(expected.end(), {10400, 10400, 10400});
    for (const char* setting : {"1", "0"}) {
        Settings(setting);
        CTestDB& db = Read({});
        const bool prefixed = std::string(setting) == "1";
        for (std::int32_t operation : {PI::OP_GET_EVENTS, PI::OP_GET_RESTART_EVENTS}) {
            m_Core.m_Events[operation] = queued;
            std::vector<SNMP::KOVA_EVENTINFO> events;
            EXPECT_EQ(operation == PI::OP_GET_EVENTS ? db.ReadEvents(events)
                                                     : db.ReadRestartEvents(events),
                      1u);
            EXPECT_EQ(m_Core.m_Executed.back(), std::make_pair(CORE_OBJECT, operation));
            std::vector<std::int32_t> messages;
            for (const SNMP::KOVA_EVENTINFO& event : events)
                messages.push_back(event.GetMessage());
            ASSERT_EQ(messages, expected) << setting << " " << operation;
            for (size_t i = 0; i < std::size(PLAIN_EVENTS); ++i)
                EXPECT_EQ(events[i].GetPlaceHolder1(), "plain") << PLAIN_EVENTS[i];
            const SNMP::KOVA_EVENTINFO& fromHost = events[std::size(PLAIN_EVENTS)];
            EXPECT_EQ(fromHost.GetPlaceHolder1(), prefixed ? "[srv] x" : "x");
            EXPECT_EQ(fromHost.GetTimeStamp(), 77u);
            EXPECT_EQ(events[events.size() - 2].GetPlaceHolder1(), "y");
            EXPECT_EQ(events.back().GetPlaceHolder1(), "ACME\xEF\xBF\xBD SSD");
        }
        m_Core.m_Reads.clear();
        m_Core.m_ReadsDone = 0;
    }
}

TEST_F(CollectorTest, EventsAreReadFromTheCoreObjectAfterAReadThatFailed) {
    CTestDB& db = Read({Object(2, PI::OBJ_SAS_ADAPTER, {})});
    // The core stops: its object list is gone.
    m_Core.m_Reads.push_back({PI::ERR_SHUTTING_DOWN, {}});
    EXPECT_EQ(db.ReadData(), 1u);
    m_Core.m_Events[PI::OP_GET_EVENTS] = {Event(10400, "", "after")};
    std::vector<SNMP::KOVA_EVENTINFO> events;
    EXPECT_EQ(db.ReadEvents(events), 1u);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetPlaceHolder1(), "after");
    EXPECT_EQ(m_Core.m_Executed.back(),
              std::make_pair(CORE_OBJECT, std::int32_t{PI::OP_GET_EVENTS}));
}

TEST_F(CollectorTest, WithoutACoreClientThereAreNoEvents) {
    CTestDB db;
    EXPECT_EQ(db.ReadData(), 1u);
    std::vector<SNMP::KOVA_EVENTINFO> events;
    EXPECT_EQ(db.ReadEvents(events), 1u);
    EXPECT_EQ(db.ReadRestartEvents(events), 1u);
    EXPECT_TRUE(events.empty());
    EXPECT_TRUE(m_Core.m_Executed.empty());
}

// ---- progress -------------------------------------------------------------------------------

// Two controllers of the full read behind a further adapter it does not count; the second has a
// rebuilding drive below an array.
std::vector<PI::CObject> ProgressTree(int activity) {
    return {
        Object(2, PI::OBJ_FC_ADAPTER, {}, {21}),
        Object(3, PI::OBJ_SAS_ADAPTER, {}, {}),
        Object(4, PI::OBJ_SAS_ADAPTER, {}, {9}),
        Object(9, PI::OBJ_ARRAY, {}, {20}),
        LogicalDrive(20, 0, PI::VAL_DEGRADED, {}, {Choice(PI::PROP_ACTIVITY, activity)}),
        LogicalDrive(21, 0, PI::VAL_DEGRADED, {}, {Choice(PI::PROP_ACTIVITY, PI::VAL_REBUILDING)})};
}

TEST_F(CollectorTest, ProgressNamesTheControllerByTheNumberOfTheFullRead) {
    m_Core.m_Properties[{Id(20), PI::PROP_REBUILD_PROGRESS}] = Range(PI::PROP_REBUILD_PROGRESS, 40);
    m_Core.m_Properties[{Id(21), PI::PROP_REBUILD_PROGRESS}] = Range(PI::PROP_REBUILD_PROGRESS, 70);
    CTestDB& db = Read(ProgressTree(PI::VAL_REBUILDING));
    std::int32_t progress = -1;
    // Controller 2 of the full read is the third adapter of the list.
    EXPECT_EQ(db.ReadProgress(2, 1, progress), 1u);
    EXPECT_EQ(progress, 40);
    EXPECT_EQ(db.ReadProgress(1, 1, progress), 1u);
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(db.ReadProgress(3, 1, progress), 0u);
    EXPECT_EQ(progress, 0);
}

TEST_F(CollectorTest, ProgressStandsForSixtySecondsPerDrive) {
    m_Core.m_Properties[{Id(20), PI::PROP_REBUILD_PROGRESS}] = Range(PI::PROP_REBUILD_PROGRESS, 40);
    CTestDB& db = Read(ProgressTree(PI::VAL_REBUILDING));
    std::int32_t progress = 0;
    ASSERT_EQ(db.ReadProgress(2, 1, progress), 1u);
    EXPECT_EQ(progress, 40);
    m_Core.m_Properties[{Id(20), PI::PROP_REBUILD_PROGRESS}] = Range(PI::PROP_REBUILD_PROGRESS, 45);
    db.m_Now += 10000;
    db.ReadProgress(2, 1, progress);
    EXPECT_EQ(progress, 40);
    db.m_Now += 51000;
    db.ReadProgress(2, 1, progress);
    EXPECT_EQ(progress, 45);
    EXPECT_EQ(m_Core.m_PropertyReads, 2u);
    ASSERT_EQ(db.ProgressCache().size(), 1u);
    // A drive number that no drive carries, and drive 0: done, and nothing kept for them.
    EXPECT_EQ(db.ReadProgress(2, 2, progress), 1u);
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(db.ReadProgress(2, 0, progress), 1u);
    EXPECT_EQ(progress, 100);
    EXPECT_EQ(db.ProgressCache().size(), 1u);
}

TEST_F(CollectorTest, IdleDriveIsDoneAndForgetsItsProgress) {
    m_Core.m_Properties[{Id(20), PI::PROP_REBUILD_PROGRESS}] = Range(PI::PROP_REBUILD_PROGRESS, 40);
    CTestDB& db = Read(ProgressTree(PI::VAL_REBUILDING));
    std::int32_t progress = 0;
    db.ReadProgress(2, 1, progress);
    ASSERT_EQ(db.ProgressCache().size(), 1u);
    m_Core.m_Reads.push_back({PI::ERR_SUCCESS, Tree(ProgressTree(PI::VAL_IDLE))});
    db.ReadData();
    EXPECT_EQ(db.ReadProgress(2, 1, progress), 1u);
    EXPECT_EQ(progress, 100);
    EXPECT_TRUE(db.ProgressCache().empty());
    // An activity without a progress of its own.
    m_Core.m_Reads.push_back({PI::ERR_SUCCESS, Tree(ProgressTree(PI::VAL_PATROLREADING))});
    db.ReadData();
    EXPECT_EQ(db.ReadProgress(2, 1, progress), 0u);
    EXPECT_EQ(progress, 0);
}

TEST_F(CollectorTest, ClosingReleasesTheCoreClientOnce) {
    {
        CTestDB& db = Read({});
        EXPECT_EQ(db.CloseMPX(), 1u);
        EXPECT_EQ(gReleases, 1u);
    }
    m_DB.reset();
    EXPECT_EQ(gReleases, 1u);
    Read({});
    m_DB.reset();
    EXPECT_EQ(gReleases, 2u);
}

} // namespace
} // namespace SnmpTests
