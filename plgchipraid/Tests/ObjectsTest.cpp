// The plugin's adapter, disks and logical drives built from the library's answers on a simulated
// machine: what they read from the records, what they show, which operations they allow, and the
// requests their operations send (checked against buffers written by hand).
#include "plgchipraidAdapter.h"
#include "plgchipraidLogicalDrive.h"
#include "plgchipraidPhysicalDrive.h"

#include "Linux/MvApi_Linux.h"
#include "PiConfigurationXml.h"
#include "Storage.h"
#include "TestMachine.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using namespace MarvellTest;
using NAMESPACE_plgchipraid::CCurrentDrives;
using NAMESPACE_plgchipraid::CMarvellAdapter;
using NAMESPACE_plgchipraid::CMarvellLogicalDrive;
using NAMESPACE_plgchipraid::CMarvellPhysicalDrive;

constexpr std::uint64_t FIRST_ID = 0x013C000000000100ULL;

class MarvellObjects : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_EQ(MV_API_Initialize(), 0); }
    void TearDown() override { MV_API_Finalize(); }

    // Writes the machine and builds its adapter's objects as a scan does.
    void Build(const std::vector<SimAdapter>& adapters, std::uint8_t index = 0) {
        SimMachine machine;
        machine.adapters = adapters;
        CTestMachine::Simulator().Write(machine);
        Rebuild(index);
    }
    void Rebuild(std::uint8_t index = 0) {
        std::uint8_t record[MvApi::ADAPTER_RECORD_SIZE] = {};
        MV_U8 count = 0;
        ASSERT_EQ(MV_Adapter_GetInfo(index, &count, record), 0);
        adapter = CMarvellAdapter::create(index, record, &current);
        adapter.SetID(FIRST_ID);
        disks.clear();
        drives.clear();
        std::vector<std::uint8_t> list(16 + adapter.m_MaxPhysicalDevices * MvApi::DISK_ENTRY_SIZE);
        MvApi::PutHeader(list.data(), 1, 0, adapter.m_MaxPhysicalDevices);
        ASSERT_EQ(MV_PD_GetHDInfo_Ext(index, list.data()), 0);
        for (std::size_t i = 0; i < MvApi::Get16(list.data(), 6); ++i) {
            disks.push_back(CMarvellPhysicalDrive::create(adapter, list.data() + 16 +
                                                                       i * MvApi::DISK_ENTRY_SIZE));
            disks.back().SetID(FIRST_ID + 1 + i);
        }
        list.assign(16 + adapter.m_MaxLogicalDrives * MvApi::LD_ENTRY_SIZE, 0);
        MvApi::PutHeader(list.data(), 1, 0, adapter.m_MaxLogicalDrives);
        ASSERT_EQ(MV_LD_GetInfo(index, list.data()), 0);
        for (std::size_t i = 0; i < MvApi::Get16(list.data(), 6); ++i) {
            drives.push_back(
                CMarvellLogicalDrive::create(adapter, list.data() + 16 + i * MvApi::LD_ENTRY_SIZE));
            drives.back().SetID(FIRST_ID + 50 + i);
        }
        for (CMarvellLogicalDrive& drive : drives) {
            drive.SetConfiguration(disks, drives);
        }
    }

    std::vector<std::string> Calls() const { return CTestMachine::Simulator().RequestCalls(); }
    const rapidjson::Value& LastRequest() {
        read = CTestMachine::Simulator().Read();
        const rapidjson::Value& requests = read["adapters"][0]["requests"];
        return requests[requests.Size() - 1];
    }

    static std::vector<std::int32_t> Ids(const std::vector<PI::CProperty>& properties) {
        std::vector<std::int32_t> ids;
        for (const PI::CProperty& property : properties) {
            ids.push_back(property.GetID());
        }
        return ids;
    }
    static int Choice(const std::vector<PI::CProperty>& properties, std::int32_t id) {
        for (const PI::CProperty& property : properties) {
            if (property.GetID() == id) {
                int value = 0;
                std::vector<int> choices;
                property.GetValue(value, choices);
                return value;
            }
        }
        return -1;
    }
    static std::string Text(const std::vector<PI::CProperty>& properties, std::int32_t id) {
        for (const PI::CProperty& property : properties) {
            if (property.GetID() == id) {
                std::string text;
                property.GetValue(text);
                return text;
            }
        }
        return "(none)";
    }

    PI::COperation Operation(std::int32_t id) const {
        PI::COperation operation;
        operation.SetID(id);
        return operation;
    }

    PI::COperation CreateRequest(std::int32_t level, std::vector<std::uint64_t> members,
                                 std::int32_t stripe, const char* name) const {
        PI::COperation operation = Operation(PI::OP_CREATE_LOGICAL_DRIVE);
        PI::CLogicalDrive drive;
        drive.SetRAIDLevel(level);
        drive.SetStripeSize(stripe);
        PI::CContainer container;
        for (std::uint64_t member : members) {
            container.AddDrive(PI::CDrive(member));
        }
        drive.SetContainers({container});
        operation.SetLogicalDrives({drive});
        if (name != nullptr) {
            PI::CProperty property(PI::PROP_NAME, true);
            property.SetValue(std::string(name));
            operation.SetProperties({property});
        }
        return operation;
    }

    std::vector<CMarvellPhysicalDrive> disks;
    std::vector<CMarvellLogicalDrive> drives;
    CCurrentDrives current{&disks, &drives};
    CMarvellAdapter adapter;
    rapidjson::Document read;
};

// The second controller sits on PCI segment 1: its location keeps the segment, so the two
// controllers of this machine neither share a location nor a global adapter number.
TEST_F(MarvellObjects, AdaptersAreLocatedOnTheirControllersSegmentIncluded) {
    Build({MirrorAdapter(), SimAdapter{}});
    EXPECT_EQ(adapter.m_UniqueID, "PCI:Bus=5&Device=0&Function=0");
    EXPECT_EQ(adapter.m_PCISegment, 0);
    EXPECT_EQ(adapter.m_PCIBus, 5);
    const std::int32_t first = adapter.m_GlobalAdapterNumber;
    Rebuild(1);
    EXPECT_EQ(adapter.m_UniqueID, "PCI:Segment=1&Bus=3&Device=0&Function=0");
    EXPECT_EQ(adapter.m_PCISegment, 1);
    EXPECT_NE(adapter.m_GlobalAdapterNumber, first);
    EXPECT_EQ(disks.empty(), true);
}

TEST_F(MarvellObjects, AdapterShowsItsRecordAndLeavesOutEmptyVersions) {
    SimAdapter plain = MirrorAdapter();
    plain.driverVersion = {0, 0, 0, 0};
    plain.maxDisks = 0;
    plain.maxDisksByte = 6;
    plain.subDeviceId = 0x00AB;
    Build({plain});
    std::vector<PI::CProperty> properties;
    ASSERT_EQ(adapter.GetAdapterProperties(properties, 1), PI::ERR_SUCCESS);
    EXPECT_EQ(Ids(properties),
              (std::vector<std::int32_t>{
                  PI::PROP_ADAPTER_NUMBER, PI::PROP_NAME, PI::PROP_PCI_SEGMENT, PI::PROP_PCI_BUS,
                  PI::PROP_PCI_DEVICE, PI::PROP_PCI_FUNCTION, PI::PROP_UNIQUE_ID, PI::PROP_VENDOR,
                  PI::PROP_PRODUCT, PI::PROP_SLOT, PI::PROP_VENDOR_ID, PI::PROP_DEVICE_ID,
                  PI::PROP_SUB_VENDOR_ID, PI::PROP_SUB_DEVICE_ID, PI::PROP_BIOS_VERSION,
                  PI::PROP_FIRMWARE_VERSION, PI::PROP_MAX_PHYSICAL_DEVICES,
                  PI::PROP_MAX_LOGICAL_DRIVES, PI::PROP_STATUS}));
    EXPECT_EQ(Text(properties, PI::PROP_NAME), "MIRAB KR200");
    EXPECT_EQ(Text(properties, PI::PROP_VENDOR), "Marvell Technology Group Ltd.");
    EXPECT_EQ(Text(properties, PI::PROP_DEVICE_ID), "0x9230");
    EXPECT_EQ(Text(properties, PI::PROP_SUB_DEVICE_ID), "0x00AB");
    EXPECT_EQ(Text(properties, PI::PROP_BIOS_VERSION), "1.0.0.12");
    EXPECT_EQ(Text(properties, PI::PROP_FIRMWARE_VERSION), "2.3.0.1010");
    EXPECT_EQ(Choice(properties, PI::PROP_STATUS), PI::VAL_OK);
    EXPECT_EQ(properties[0].GetNlsID(), PI::TITLE_ID);
    EXPECT_EQ(adapter.m_MaxPhysicalDevices, 6);
    EXPECT_TRUE(adapter.m_DriverVersion.empty());

    ASSERT_EQ(adapter.GetAdapterProperties(properties, PI::PROP_SLOT), PI::ERR_SUCCESS);
    ASSERT_EQ(properties.size(), 1u);
    std::uint64_t slot = 0;
    properties[0].GetValue(slot);
    EXPECT_EQ(slot, 3u);
    EXPECT_EQ(adapter.GetAdapterProperties(properties, PI::PROP_TEMPERATURE), PI::ERR_SUCCESS);
    EXPECT_TRUE(properties.empty());
    EXPECT_EQ(adapter.SetAdapterProperty(PI::CProperty(PI::PROP_NAME, true)),
              PI::ERR_INVALID_PROPERTY);

    RaidDataModels::Adapter record;
    adapter.SetDatabaseAdapterProperties(record);
    EXPECT_EQ(record.driverVersion, RaidDataModels::Adapter().driverVersion);
    EXPECT_EQ(record.status, "OK");
    EXPECT_EQ(record.vendorId, "0x1B4B");
    EXPECT_EQ(record.supportedRaidLevels, std::vector<std::string>{"RAID1"});
}

TEST_F(MarvellObjects, DiskNamesComeFromTheModelText) {
    const struct {
        const char* model;
        const char* vendor;
        const char* product;
        const char* name;
    } cases[] = {
        // A model whose first word names no maker reports no vendor: the whole model is the
        // product, and the name has no blank before it.
        {"ACME SSD1000", "", "ACME SSD1000", "ACME SSD1000 (0)"},
        {"  DUVUZ   SSDSC2KB480G8 ", "DUVUZ", "SSDSC2KB480G8", "DUVUZ SSDSC2KB480G8 (0)"},
        {"SSD1000", "", "SSD1000", "SSD1000 (0)"},
        {"", "", "", "  (0)"},
    };
    for (const auto& c : cases) {
        SimAdapter machine;
        machine.disks.resize(1);
        machine.disks[0].model = c.model;
        Build({machine});
        ASSERT_EQ(disks.size(), 1u);
        EXPECT_EQ(disks[0].m_Vendor, c.vendor) << c.model;
        EXPECT_EQ(disks[0].m_Product, c.product) << c.model;
        EXPECT_EQ(disks[0].m_Name, c.name) << c.model;
        std::vector<PI::CProperty> properties;
        disks[0].GetPhysicalDriveProperties(properties, 1);
        EXPECT_EQ(Text(properties, PI::PROP_VENDOR), *c.vendor ? c.vendor : "(none)") << c.model;
        EXPECT_EQ(disks[0].m_UniqueID, "PCI:Bus=5&Device=0&Function=0&PDID=0");
    }
}

TEST_F(MarvellObjects, DiskTemperatureComesFromAttribute190Or194) {
    const struct {
        std::vector<SimSmartAttribute> smart;
        unsigned temperature;
    } cases[] = {
        {{{194, 0, 36, 36, 0}}, 36},    {{{194, 0, 0, 0, 200}}, 0},
        {{{194, 0, 100, 100, 41}}, 41}, {{{190, 0, 60, 60, 40}}, 40},
        {{{190, 0, 60, 60, 140}}, 0},   {{{190, 0, 60, 60, 40}, {194, 0, 100, 100, 38}}, 38},
        {{{9, 0, 100, 100, 5000}}, 0},
    };
    for (const auto& c : cases) {
        SimAdapter machine;
        machine.disks.resize(1);
        machine.disks[0].smart = c.smart;
        Build({machine});
        EXPECT_EQ(disks.at(0).m_Temperature, c.temperature) << c.smart[0].id;
        std::vector<PI::CProperty> properties;
        disks[0].GetPhysicalDriveProperties(properties, PI::PROP_TEMPERATURE);
        EXPECT_EQ(properties.size(), c.temperature != 0 ? 1u : 0u);
    }
}

TEST_F(MarvellObjects, DiskStatusDecidesWhetherItCanBeConfigured) {
    const struct {
        unsigned raidStatus;
        bool queryFails;
        std::int32_t status;
        std::int32_t configurability;
    } cases[] = {
        {1, false, PI::VAL_AVAILABLE, PI::VAL_CAN_BE_CONFIGURED},
        {2, false, PI::VAL_OPERATIONAL, PI::VAL_CANNOT_BE_CONFIGURED},
        {8, false, PI::VAL_FAILED, PI::VAL_CANNOT_BE_CONFIGURED},
        {5, false, 0, PI::VAL_CANNOT_BE_CONFIGURED},
        {1, true, 0, PI::VAL_CANNOT_BE_CONFIGURED},
    };
    for (const auto& c : cases) {
        SimAdapter machine;
        machine.disks.resize(1);
        machine.disks[0].raidStatus = c.raidStatus;
        if (c.queryFails) {
            machine.disks[0].fail["MV_PD_GetHDRaidStatus"] = 1;
        }
        Build({machine});
        EXPECT_EQ(disks.at(0).m_Status, c.status) << c.raidStatus;
        EXPECT_EQ(disks[0].m_Configurability, c.configurability) << c.raidStatus;
        std::vector<PI::CProperty> properties;
        disks[0].GetPhysicalDriveProperties(properties, PI::PROP_STATUS);
        EXPECT_EQ(properties.size(), c.status != 0 ? 1u : 0u);
    }
}

TEST_F(MarvellObjects, DiskAndDriveActivitiesComeFromTheirBackgroundTasks) {
    const struct {
        SimActivity task;
        std::int32_t disk;
        std::int32_t drive;
    } cases[] = {
        {{0, 0, 0, 0}, PI::VAL_IDLE, PI::VAL_IDLE},
        {{1, 1, 30, 0}, PI::VAL_PATROLREADING, PI::VAL_REBUILDING},
        {{1, 3, 30, 0}, PI::VAL_PATROLREADPAUSED, PI::VAL_REBUILD_PAUSED},
        {{1, 4, 30, 0}, PI::VAL_PATROLREADPAUSED, PI::VAL_REBUILD_PAUSED},
        {{1, 2, 30, 0}, PI::VAL_IDLE, PI::VAL_IDLE},
        {{2, 1, 30, 0}, PI::VAL_IDLE, PI::VAL_MDCING},
        {{2, 4, 30, 0}, PI::VAL_IDLE, PI::VAL_MDC_PAUSED},
        {{2, 2, 30, 0}, PI::VAL_IDLE, PI::VAL_IDLE},
        {{8, 1, 30, 0}, PI::VAL_IDLE, PI::VAL_INITIALIZING},
        {{8, 3, 30, 0}, PI::VAL_IDLE, PI::VAL_INITIALIZATION_PAUSED},
        {{5, 1, 30, 0}, PI::VAL_IDLE, PI::VAL_IDLE},
    };
    for (const auto& c : cases) {
        SimAdapter machine = MirrorAdapter();
        machine.disks[2].bga = c.task;
        machine.logicalDrives[0].bga = c.task;
        Build({machine});
        const std::string label = std::to_string(c.task.kind) + "/" + std::to_string(c.task.state);
        EXPECT_EQ(disks.at(2).m_Activity, c.disk) << label;
        EXPECT_EQ(drives.at(0).m_Activity, c.drive) << label;
        // The progress is read whatever the activity.
        EXPECT_EQ(disks[2].m_Progress, c.task.kind == 0 ? 0 : 30) << label;
        EXPECT_EQ(drives[0].m_Progress, c.task.kind == 0 ? 0 : 30) << label;
    }
    SimAdapter machine = MirrorAdapter();
    machine.logicalDrives[0].fail["MV_LD_GetStatus"] = 1;
    machine.logicalDrives[0].bga = {1, 1, 30, 0};
    Build({machine});
    EXPECT_EQ(drives.at(0).m_Activity, PI::VAL_IDLE);
    EXPECT_EQ(drives[0].m_Progress, 0);
}

TEST_F(MarvellObjects, DriveStatusStripeAndLevelFollowTheirTables) {
    const struct {
        unsigned status;
        unsigned stripe;
        unsigned level;
        std::int32_t shownStatus;
        std::int32_t shownStripe;
        std::int32_t shownLevel;
    } cases[] = {
        {0, 64, 1, PI::VAL_OPERATIONAL, PI::VAL_64K, PI::VAL_RAID1},
        {1, 16, 1, PI::VAL_DEGRADED, PI::VAL_16K, PI::VAL_RAID1},
        {3, 1024, 1, PI::VAL_FAILED, PI::VAL_1M, PI::VAL_RAID1},
        {4, 512, 1, PI::VAL_FAILED, PI::VAL_512K, PI::VAL_RAID1},
        {6, 32, 1, PI::VAL_DEGRADED, PI::VAL_32K, PI::VAL_RAID1},
        {10, 128, 1, PI::VAL_DEGRADED, PI::VAL_128K, PI::VAL_RAID1},
        {255, 256, 1, PI::VAL_INVALID, PI::VAL_256K, PI::VAL_RAID1},
        {2, 48, 5, 0, 0, 0},
    };
    for (const auto& c : cases) {
        SimAdapter machine = MirrorAdapter();
        machine.logicalDrives[0].status = c.status;
        machine.logicalDrives[0].stripeKB = c.stripe;
        machine.logicalDrives[0].raidLevel = c.level;
        Build({machine});
        std::vector<PI::CProperty> properties;
        drives.at(0).GetLogicalDriveProperties(properties, 1);
        EXPECT_EQ(Choice(properties, PI::PROP_STATUS), c.shownStatus ? c.shownStatus : -1)
            << c.status;
        EXPECT_EQ(Choice(properties, PI::PROP_STRIPESIZE), c.shownStripe ? c.shownStripe : -1)
            << c.stripe;
        EXPECT_EQ(Choice(properties, PI::PROP_RAID_LEVEL), c.shownLevel ? c.shownLevel : -1);
    }
    RaidDataModels::LD record;
    drives[0].SetDatabaseLDProperties(record);
    EXPECT_EQ(record.status, RaidDataModels::LD().status);
    EXPECT_EQ(record.stripeSize, RaidDataModels::LD().stripeSize);
    EXPECT_EQ(record.activity, "IDLE");
}

// The library's logical-drive entry names no members: the members of the adapter's only drive are
// its RAID-member disks (operational), neither the free nor the failed ones. The configuration
// document holds them as one span.
TEST_F(MarvellObjects, LayoutListsTheRaidMembersOfTheAdaptersOnlyDrive) {
    SimAdapter machine = MirrorAdapter();
    SimDisk failed = machine.disks[2];
    failed.id = 3;
    failed.raidStatus = 8;
    machine.disks.push_back(failed);
    Build({machine});
    const auto members = [](const PI::CLogicalDrive& layout) {
        std::vector<std::uint64_t> ids;
        for (const PI::CDrive& drive : layout.GetContainers().at(0).GetDrives()) {
            ids.push_back(drive.GetID());
            EXPECT_EQ(drive.GetUsedSize(), 1000ULL * 1024 * 2048);
            EXPECT_EQ(drive.GetStartAddress(), 0u);
        }
        return ids;
    };
    EXPECT_EQ(members(drives.at(0).GetLogicalDriveConfiguration(disks, drives)),
              (std::vector<std::uint64_t>{FIRST_ID + 1, FIRST_ID + 2}));
    const std::string document =
        "<?xml version=\"1.0\"?>\n"
        "<LogicalDriveConfiguration Size=\"0\" Units=\"1\" SpanCount=\"1\" SpanSize=\"2\">\n"
        "\t<Containers>\n"
        "\t\t<Container>\n"
        "\t\t\t<Drive ObjectID=\"88946092640567553\" StartAddress=\"0\" UsedSize=\"2097152000\" "
        "/>\n"
        "\t\t\t<Drive ObjectID=\"88946092640567554\" StartAddress=\"0\" UsedSize=\"2097152000\" "
        "/>\n"
        "\t\t</Container>\n"
        "\t</Containers>\n"
        "</LogicalDriveConfiguration>\n";
    EXPECT_EQ(drives[0].GetConfigurationText(), document);
    // The property hands out the same document.
    std::vector<PI::CProperty> properties;
    drives[0].GetLogicalDriveProperties(properties, PI::PROP_CONFIGURATION);
    ASSERT_EQ(properties.size(), 1u);
    TLX::XML::xml_document shown;
    ASSERT_EQ(properties[0].GetValue(shown), PI::ERR_SUCCESS);
    EXPECT_EQ(PI::XmlDocumentText(shown), document);
    // Every reader of the property gets the layout back from it.
    const PI::CLogicalDrive back(shown);
    EXPECT_EQ(members(back), (std::vector<std::uint64_t>{FIRST_ID + 1, FIRST_ID + 2}));
    EXPECT_EQ(back.GetContainers(),
              drives[0].GetLogicalDriveConfiguration(disks, drives).GetContainers());

    // A member that fails leaves the layout; a drive whose members all failed has an empty one.
    disks[0].m_Status = PI::VAL_FAILED;
    EXPECT_EQ(members(drives[0].GetLogicalDriveConfiguration(disks, drives)),
              (std::vector<std::uint64_t>{FIRST_ID + 2}));
    disks[1].m_Status = PI::VAL_FAILED;
    drives[0].SetConfiguration(disks, drives);
    EXPECT_EQ(drives[0].GetConfigurationText(),
              "<?xml version=\"1.0\"?>\n"
              "<LogicalDriveConfiguration Size=\"0\" Units=\"1\" SpanCount=\"1\" SpanSize=\"0\">\n"
              "\t<Containers>\n"
              "\t\t<Container />\n"
              "\t</Containers>\n"
              "</LogicalDriveConfiguration>\n");
}

// With two drives on one adapter, nothing tells which RAID-member disk is in which: neither
// layout names a disk of the other, nor any.
TEST_F(MarvellObjects, TwoDrivesOnOneAdapterNameNoMembers) {
    SimAdapter machine = MirrorAdapter();
    SimDisk other = machine.disks[2];
    other.id = 3;
    other.raidStatus = 2;
    machine.disks.push_back(other);
    machine.disks[2].raidStatus = 2;
    SimLogicalDrive second;
    second.id = 1;
    second.members = {2, 3};
    machine.logicalDrives.push_back(second);
    Build({machine});
    ASSERT_EQ(drives.size(), 2u);
    for (const CMarvellLogicalDrive& drive : drives) {
        EXPECT_TRUE(drive.MembersIn(disks, drives).empty());
        EXPECT_TRUE(drive.GetLogicalDriveConfiguration(disks, drives)
                        .GetContainers()
                        .at(0)
                        .GetDrives()
                        .empty());
    }
    // Once one is gone, the other's members are known again.
    drives.pop_back();
    EXPECT_EQ(drives[0].MembersIn(disks, drives).size(), 4u);
}

TEST_F(MarvellObjects, DriveOperationsAreAllowedByStatusAndActivity) {
    const std::int32_t O = PI::VAL_OPERATIONAL, D = PI::VAL_DEGRADED;
    const struct {
        std::int32_t operation;
        std::int32_t status;
        std::int32_t activity;
        bool spare;
        PI::_ERROR_CODE answer;
    } cases[] = {
        {PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION, D, PI::VAL_REBUILDING, false, PI::ERR_SUCCESS},
        {PI::OP_DELETE, O, PI::VAL_IDLE, false, PI::ERR_SUCCESS},
        {PI::OP_DELETE, O, PI::VAL_MDCING, false, PI::ERR_LOGICALDRIVE_BUSY},
        {PI::OP_START_MDC, O, PI::VAL_IDLE, false, PI::ERR_SUCCESS},
        {PI::OP_START_MDC, D, PI::VAL_IDLE, false, PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL},
        {PI::OP_START_MDC, O, PI::VAL_INITIALIZING, false, PI::ERR_LOGICALDRIVE_BUSY},
        {PI::OP_CANCEL_MDC, O, PI::VAL_MDC_PAUSED, false, PI::ERR_SUCCESS},
        {PI::OP_CANCEL_MDC, O, PI::VAL_IDLE, false, PI::ERR_INVALID_OPERATION},
        {PI::OP_PAUSE_MDC, O, PI::VAL_MDCING, false, PI::ERR_SUCCESS},
        {PI::OP_PAUSE_MDC, O, PI::VAL_MDC_PAUSED, false, PI::ERR_INVALID_OPERATION},
        {PI::OP_CONTINUE_MDC, O, PI::VAL_MDC_PAUSED, false, PI::ERR_SUCCESS},
        {PI::OP_CONTINUE_MDC, D, PI::VAL_MDC_PAUSED, false, PI::ERR_LOGICALDRIVE_NOT_OPERATIONAL},
        {PI::OP_START_REBUILD, O, PI::VAL_IDLE, true, PI::ERR_LOGICALDRIVE_NOT_DEGRADED},
        {PI::OP_START_REBUILD, D, PI::VAL_IDLE, true, PI::ERR_SUCCESS},
        {PI::OP_START_REBUILD, D, PI::VAL_IDLE, false, PI::ERR_NO_PHYSICALDRIVES},
        {PI::OP_START_REBUILD, D, PI::VAL_REBUILDING, true, PI::ERR_LOGICALDRIVE_BUSY},
        {PI::OP_CANCEL_REBUILD, D, PI::VAL_REBUILD_PAUSED, false, PI::ERR_SUCCESS},
        {PI::OP_CANCEL_REBUILD, D, PI::VAL_IDLE, false, PI::ERR_INVALID_OPERATION},
        {PI::OP_PAUSE_REBUILD, D, PI::VAL_REBUILDING, false, PI::ERR_SUCCESS},
        {PI::OP_PAUSE_REBUILD, O, PI::VAL_REBUILDING, false, PI::ERR_LOGICALDRIVE_NOT_DEGRADED},
        {PI::OP_CONTINUE_REBUILD, D, PI::VAL_REBUILD_PAUSED, false, PI::ERR_SUCCESS},
        {PI::OP_CONTINUE_REBUILD, D, PI::VAL_REBUILDING, false, PI::ERR_INVALID_OPERATION},
        {PI::OP_LOCATE_DEVICE, O, PI::VAL_IDLE, false, PI::ERR_INVALID_OPERATION},
    };
    Build({MirrorAdapter()});
    for (const auto& c : cases) {
        CMarvellLogicalDrive drive = drives.at(0);
        drive.m_Status = c.status;
        drive.m_Activity = c.activity;
        disks.at(2).m_Configurability =
            c.spare ? PI::VAL_CAN_BE_CONFIGURED : PI::VAL_CANNOT_BE_CONFIGURED;
        PI::COperation operation = Operation(c.operation);
        EXPECT_EQ(drive.CheckLogicalDriveOperation(operation), c.answer)
            << c.operation << " " << c.status << " " << c.activity;
    }
}

TEST_F(MarvellObjects, DriveOperationsSendTheirControlCodes) {
    SimAdapter machine = MirrorAdapter();
    machine.logicalDrives[0].status = 1;
    machine.logicalDrives[0].bga = {1, 1, 10, 0};
    Build({machine});
    const struct {
        std::int32_t operation;
        const char* call;
        const char* field;
        unsigned value;
    } cases[] = {
        {PI::OP_PAUSE_REBUILD, "MV_LD_BGAControl", "control", 2},
        {PI::OP_CONTINUE_REBUILD, "MV_LD_BGAControl", "control", 3},
        {PI::OP_PAUSE_MDC, "MV_LD_BGAControl", "control", 2},
        {PI::OP_CONTINUE_MDC, "MV_LD_BGAControl", "control", 3},
        {PI::OP_CANCEL_MDC, "MV_LD_BGAControl", "control", 4},
        {PI::OP_START_MDC, "MV_LD_StartConsistencyCheck", "fix", 1},
        {PI::OP_CANCEL_REBUILD, "MV_LD_BGAControl", "control", 4},
        {PI::OP_START_REBUILD, "MV_LD_StartRebuild", "disk", 2},
        {PI::OP_DELETE, "MV_LD_Delete", "flags", 0},
    };
    for (const auto& c : cases) {
        PI::COperation operation = Operation(c.operation);
        EXPECT_EQ(drives.at(0).ExecuteLogicalDriveOperation(operation), PI::ERR_SUCCESS)
            << c.operation;
        const rapidjson::Value& request = LastRequest();
        EXPECT_STREQ(request["call"].GetString(), c.call) << c.operation;
        EXPECT_EQ(request["logicalDrive"].GetUint(), 0u);
        EXPECT_EQ(request[c.field].GetUint(), c.value) << c.operation;
    }
    // The drive is gone now: the library refuses, and the answer says so.
    PI::COperation operation = Operation(PI::OP_START_MDC);
    EXPECT_EQ(drives[0].ExecuteLogicalDriveOperation(operation), PI::ERR_COMMAND_ERROR);
    operation = Operation(PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION);
    EXPECT_EQ(drives[0].ExecuteLogicalDriveOperation(operation), PI::ERR_SUCCESS);
    EXPECT_EQ(operation.GetLogicalDrives().size(), 1u);

    // A rebuild without a free disk asks the library nothing.
    const std::size_t before = Calls().size();
    disks.at(2).m_Configurability = PI::VAL_CANNOT_BE_CONFIGURED;
    operation = Operation(PI::OP_START_REBUILD);
    EXPECT_EQ(drives[0].ExecuteLogicalDriveOperation(operation), PI::ERR_NO_PHYSICALDRIVES);
    EXPECT_EQ(Calls().size(), before);
}

TEST_F(MarvellObjects, RenameWritesTheNameIntoTheConfigurationRecord) {
    SimAdapter machine = MirrorAdapter();
    machine.logicalDrives[0].settings = {1, 2, 3, 4, 5, 6, 7, 8};
    Build({machine});
    const auto rename = [&](const std::string& name) {
        PI::CProperty property(PI::PROP_NAME, true);
        property.SetValue(name);
        return drives.at(0).SetLogicalDriveProperty(property);
    };
    const std::string settings = "0102030405060708";
    ASSERT_EQ(rename("Sixteen chars ok"), PI::ERR_SUCCESS);
    EXPECT_STREQ(LastRequest()["bytes"].GetString(),
                 (settings + "5369787465656e206368617273206f6b").c_str());
    ASSERT_EQ(rename("A name of twenty chs"), PI::ERR_SUCCESS);
    EXPECT_STREQ(LastRequest()["bytes"].GetString(),
                 (settings + "41206e616d65206f66207477656e7479").c_str());
    ASSERT_EQ(rename("Short"), PI::ERR_SUCCESS);
    EXPECT_STREQ(LastRequest()["bytes"].GetString(),
                 (settings + "53686f72740000000000000000000000").c_str());
    EXPECT_EQ(drives[0].SetLogicalDriveProperty(PI::CProperty(PI::PROP_STRIPESIZE, true)),
              PI::ERR_INVALID_PROPERTY);

    // A configuration answer of two records is not taken: nothing is written.
    CTestMachine::Simulator().Update([](rapidjson::Document& document) {
        document["adapters"][0]["logicalDrives"][0]["configCount"].SetUint(2);
    });
    const std::size_t before = Calls().size();
    EXPECT_EQ(rename("Other"), PI::ERR_COMMAND_ERROR);
    EXPECT_EQ(Calls().size(), before);
}

TEST_F(MarvellObjects, CreateSendsTheRequestOfTheFirstDriveAndContainer) {
    SimAdapter machine = MirrorAdapter();
    SimDisk fourth = machine.disks[2];
    fourth.id = 3;
    machine.disks.push_back(fourth);
    Build({machine});
    const std::uint64_t free1 = disks.at(2).GetID();
    const std::uint64_t free2 = disks.at(3).GetID();
    PI::COperation create = CreateRequest(PI::VAL_RAID1, {free1, free2}, PI::VAL_32K, "Mirror");
    ASSERT_EQ(adapter.CheckAdapterOperation(create), PI::ERR_SUCCESS);
    ASSERT_EQ(adapter.ExecuteAdapterOperation(create), PI::ERR_SUCCESS);
    // Level 1, two disks, 32 KB stripes, the disks 2 and 3, the name at 272.
    const std::string expected = "01020000"
                                 "2000" +
                                 std::string(20, '0') + "02000300" +
                                 std::string(2 * (272 - 20), '0') + "4d6972726f72" +
                                 std::string(2 * 18, '0');
    EXPECT_STREQ(LastRequest()["bytes"].GetString(), expected.c_str());

    const struct {
        std::int32_t level;
        std::vector<std::uint64_t> members;
        std::int32_t stripe;
        const char* name;
        PI::_ERROR_CODE answer;
        unsigned stripeSent;
        const char* nameSent;
    } cases[] = {
        {PI::VAL_RAID1, {free1}, PI::VAL_64K, nullptr, PI::ERR_SUCCESS, 64, "VD_R1_1"},
        {PI::VAL_RAID1,
         {free2},
         PI::VAL_128K,
         "A name of twenty chs",
         PI::ERR_SUCCESS,
         64,
         "A name of twenty"},
        {PI::VAL_RAID1,
         {free1, free2, FIRST_ID + 1},
         PI::VAL_64K,
         "x",
         PI::ERR_INVALID_PARAMETER,
         0,
         nullptr},
        {PI::VAL_RAID0, {free1, free2}, PI::VAL_64K, "x", PI::ERR_INVALID_RAIDLEVEL, 0, nullptr},
        {PI::VAL_RAID1,
         {free1, FIRST_ID + 99},
         PI::VAL_64K,
         "x",
         PI::ERR_INVALID_PARAMETER,
         0,
         nullptr},
        {PI::VAL_RAID1, {}, PI::VAL_64K, "x", PI::ERR_GENERAL, 0, nullptr},
    };
    for (const auto& c : cases) {
        const std::size_t before = Calls().size();
        PI::COperation operation = CreateRequest(c.level, c.members, c.stripe, c.name);
        const PI::_ERROR_CODE answer = adapter.ExecuteAdapterOperation(operation);
        if (c.nameSent == nullptr) {
            EXPECT_EQ(answer, c.answer);
            EXPECT_EQ(Calls().size(), before) << "no request for a refused create";
            continue;
        }
        // The library refuses disks that are members by now; what was sent is what counts.
        ASSERT_EQ(Calls().size(), before + 1);
        const rapidjson::Value& request = LastRequest();
        EXPECT_EQ(request["diskCount"].GetUint(), c.members.size());
        EXPECT_EQ(request["stripeKB"].GetUint(), c.stripeSent);
        EXPECT_STREQ(request["name"].GetString(), c.nameSent);
    }
    PI::COperation noDrive = Operation(PI::OP_CREATE_LOGICAL_DRIVE);
    EXPECT_EQ(adapter.ExecuteAdapterOperation(noDrive), PI::ERR_GENERAL);
}

TEST_F(MarvellObjects, AdapterChecksWantTwoFreeDisksAndIdleDrives) {
    Build({MirrorAdapter()});
    PI::COperation create = Operation(PI::OP_CREATE_LOGICAL_DRIVE);
    EXPECT_EQ(adapter.CheckAdapterOperation(create), PI::ERR_NO_PHYSICALDRIVES);
    disks.at(1).m_Configurability = PI::VAL_CAN_BE_CONFIGURED;
    EXPECT_EQ(adapter.CheckAdapterOperation(create), PI::ERR_SUCCESS);

    PI::COperation deleteAll = Operation(PI::OP_DELETE_ALL_LOGICAL_DRIVES);
    EXPECT_EQ(adapter.CheckAdapterOperation(deleteAll), PI::ERR_SUCCESS);
    EXPECT_EQ(deleteAll.GetConfirmationID(), PI::CONFIRM_DELETE_ALL_LOGICAL_DRIVES);
    drives.at(0).m_Activity = PI::VAL_REBUILDING;
    EXPECT_EQ(adapter.CheckAdapterOperation(deleteAll), PI::ERR_LOGICALDRIVE_BUSY);
    drives.clear();
    EXPECT_EQ(adapter.CheckAdapterOperation(deleteAll), PI::ERR_NO_LOGICALDRIVE_FOUND);
    EXPECT_EQ(adapter.ExecuteAdapterOperation(deleteAll), PI::ERR_SUCCESS);
    PI::COperation level = Operation(PI::OP_GET_RAID_LEVEL_INFORMATION);
    EXPECT_EQ(adapter.CheckAdapterOperation(level), PI::ERR_SUCCESS);
    PI::COperation other = Operation(PI::OP_DELETE);
    EXPECT_EQ(adapter.CheckAdapterOperation(other), PI::ERR_INVALID_OPERATION);
    EXPECT_EQ(adapter.ExecuteAdapterOperation(other), PI::ERR_INVALID_OPERATION);
}

TEST_F(MarvellObjects, DeleteAllGoesOnAfterAFailureAndSaysSo) {
    SimAdapter machine = MirrorAdapter();
    SimLogicalDrive second;
    second.id = 1;
    machine.logicalDrives.push_back(second);
    machine.logicalDrives[0].fail["MV_LD_Delete"] = 9;
    Build({machine});
    PI::COperation deleteAll = Operation(PI::OP_DELETE_ALL_LOGICAL_DRIVES);
    EXPECT_EQ(adapter.ExecuteAdapterOperation(deleteAll), PI::ERR_COMMAND_ERROR);
    EXPECT_EQ(Calls(), (std::vector<std::string>{"MV_LD_Delete", "MV_LD_Delete"}));
    const rapidjson::Document after = CTestMachine::Simulator().Read();
    ASSERT_EQ(after["adapters"][0]["logicalDrives"].Size(), 1u);
    EXPECT_EQ(after["adapters"][0]["logicalDrives"][0]["id"].GetUint(), 0u);
}

TEST_F(MarvellObjects, RaidLevelInformationOffersTheMirrorThatCreateTakes) {
    Build({MirrorAdapter()});
    PI::COperation operation = Operation(PI::OP_GET_RAID_LEVEL_INFORMATION);
    ASSERT_EQ(adapter.ExecuteAdapterOperation(operation), PI::ERR_SUCCESS);
    ASSERT_EQ(operation.GetLevels().size(), 1u);
    const PI::CLevel& level = operation.GetLevels()[0];
    EXPECT_EQ(level.GetID(), PI::VAL_RAID1);
    EXPECT_EQ(level.GetMinMemberCount(), 2);
    EXPECT_EQ(level.GetMaxMemberCount(), 2);
    EXPECT_EQ(level.GetUnits(), PI::UNITS_BLOCK);
    EXPECT_EQ(level.GetStripeSizes(), (std::vector<int>{PI::VAL_32K, PI::VAL_64K}));
    EXPECT_EQ(level.GetDefaultStripeSize(), PI::VAL_64K);
    ASSERT_EQ(level.GetProperties().size(), 1u);
    EXPECT_EQ(level.GetProperties()[0].GetID(), PI::PROP_NAME);
    EXPECT_EQ(level.GetProperties()[0].GetMaxStringLength(), 15u);
}

TEST_F(MarvellObjects, RowsCarryTheOperationsTextAsPlainJson) {
    SimAdapter machine = MirrorAdapter();
    SimDisk fourth = machine.disks[2];
    fourth.id = 3;
    machine.disks.push_back(fourth);
    Build({machine});
    RaidDataModels::Adapter adapterRecord;
    adapter.SetDatabaseAdapterProperties(adapterRecord);
    EXPECT_EQ(adapterRecord.adapterOperations,
              R"({"operations":[{"name":"GET_RAID_LEVEL_INFORMATION","possible":true},)"
              R"({"name":"CREATE_LOGICAL_DRIVE","possible":true},)"
              R"({"name":"DELETE_ALL_LOGICAL_DRIVES","possible":true}],"tasks":[]})");
    EXPECT_EQ(adapterRecord.settableProperties, "[]");

    RaidDataModels::LD driveRecord;
    drives.at(0).SetDatabaseLDProperties(driveRecord);
    EXPECT_EQ(driveRecord.logicalDriveOperations,
              R"({"operations":[{"name":"START_MDC","possible":true},)"
              R"({"name":"CANCEL_MDC","possible":false},{"name":"PAUSE_MDC","possible":false},)"
              R"({"name":"CONTINUE_MDC","possible":false},)"
              R"({"name":"START_REBUILD","possible":false},)"
              R"({"name":"CANCEL_REBUILD","possible":false},)"
              R"({"name":"PAUSE_REBUILD","possible":false},)"
              R"({"name":"CONTINUE_REBUILD","possible":false},)"
              R"({"name":"DELETE","possible":true},)"
              R"({"name":"GET_LOGICAL_DRIVE_CONFIGURATION","possible":true}],)"
              R"("tasks":[{"name":"START_MDC","possible":true},)"
              R"({"name":"START_REBUILD","possible":false}]})");
    EXPECT_NE(driveRecord.settableProperties.find(std::to_string(PI::PROP_NAME)),
              std::string::npos);
    EXPECT_EQ(driveRecord.raidLevel, "RAID1");
    EXPECT_EQ(driveRecord.stripeSize, "64K");
    EXPECT_EQ(driveRecord.status, "OPERATIONAL");
    EXPECT_EQ(driveRecord.logicalSize, 1000 * 1024);

    RaidDataModels::PD diskRecord;
    disks.at(2).m_RemainingReserveSpace = 150;
    disks[2].m_Activity = PI::VAL_REBUILDING;
    disks[2].m_Progress = 40;
    disks[2].SetDatabasePDProperties(diskRecord);
    EXPECT_EQ(diskRecord.remainingReserveSpace, 100.0);
    EXPECT_EQ(diskRecord.activity, "REBUILDING");
    EXPECT_EQ(diskRecord.activityProgress, 40);
    EXPECT_EQ(diskRecord.configurability, "CAN_BE_CONFIGURED");
    EXPECT_EQ(diskRecord.type, "SATA");
    EXPECT_EQ(diskRecord.mediaType, "SSD");
    EXPECT_EQ(diskRecord.temperature, RaidDataModels::PD().temperature);
}

// A logical drive whose library gives all ones for its size has no size in its row, as on the
// command line; a reported size is stored.
TEST_F(MarvellObjects, ALogicalDriveSizeNoDeviceReportsStaysUnknownInItsRow) {
    for (const auto& [sizeKB, column] :
         {std::pair<std::uint64_t, std::string>{~std::uint64_t{0}, "NULL"},
          {1000ULL * 1024 * 1024, std::to_string(1000 * 1024)}}) {
        SimAdapter machine = MirrorAdapter();
        machine.logicalDrives[0].sizeKB = sizeKB;
        Build({machine});
        RaidDataModels::LD record;
        drives.at(0).SetDatabaseLDProperties(record);
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::LD::logicalSize), column)
            << sizeKB;
        EXPECT_EQ(DatabaseORM::storedLiteral(record, &RaidDataModels::LD::physicalSize), column)
            << sizeKB;
    }
}

} // namespace
