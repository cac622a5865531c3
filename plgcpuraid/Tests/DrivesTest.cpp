// The drives below the VROC drivers: which operating-system disks the plugin finds below the
// drivers, and what it reads from the drives themselves (IDENTIFY and SMART of SATA disks through
// the ATA pass-through, the health and vendor log pages of NVMe drives), down to their endurance.
#include "Linux/VrocDisks_Linux.h"
#include "PluginFixture.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using namespace VrocTest;
using TLXX::Platform::CNVMeAdminCommand;

TEST(VrocDisks, FindsTheDisksBelowTheVrocDriversOnly) {
    std::vector<NAMESPACE_plgcpuraid::CSystemDisk> disks;
    CTestMachine::Ata().AddDisk(
        "/dev/sda", PlgSataTest::Identify("DUVUZ SSDSC2BB480G7", "S1", "FW01", true, true),
        1000 * 512);
    ASSERT_TRUE(NAMESPACE_plgcpuraid::FindVROCDisks(disks));
    ASSERT_EQ(disks.size(), 2u);
    // Controllers in address order; disks numbered as every part of the system numbers them.
    EXPECT_EQ(disks[0].m_BlockName, "sda");
    EXPECT_EQ(disks[0].m_DeviceNumber, 1);
    EXPECT_EQ(disks[0].m_SerialNumber, "S1") << "from the drive's IDENTIFY data";
    EXPECT_EQ(disks[0].m_Driver, "iaStorB");
    EXPECT_EQ(disks[1].m_BlockName, "nvme0n1");
    EXPECT_EQ(disks[1].m_DeviceNumber, 0);
    EXPECT_EQ(disks[1].m_SerialNumber, "N1") << "from sysfs, trimmed";
    EXPECT_EQ(disks[1].m_Driver, "iaVROC");

    EXPECT_TRUE(NAMESPACE_plgcpuraid::IsVROCDriver("IASTORB"));
    EXPECT_TRUE(NAMESPACE_plgcpuraid::IsVROCDriver("iavroc"));
    EXPECT_FALSE(NAMESPACE_plgcpuraid::IsVROCDriver("iaStorBx"));
    EXPECT_FALSE(NAMESPACE_plgcpuraid::IsVROCDriver("ahci"));
    CTestMachine::Ata().RemoveDisk("/dev/sda");
}

class VrocDrives : public VrocPlugin {
protected:
    void TearDown() override {
        VrocPlugin::TearDown();
        CTestMachine::Ata().RemoveDisk("/dev/sda");
    }

    std::string Row(const std::string& columns) {
        const std::vector<std::string> rows = Sql("SELECT " + columns + " FROM PhysicalDisk;");
        return rows.empty() ? "" : rows.front();
    }
};

TEST_F(VrocDrives, ASataDiskShowsItsIdentifyAndSmartData) {
    SimController controller;
    SimDisk disk = Disk("0-1-0-0", "S1", "Pass through");
    disk.model = "DUVUZ SSDSC2BB480G7";
    controller.disks = {disk};
    CTestMachine::Simulator().Write({controller});
    CTestMachine::Ata().AddDisk(
        "/dev/sda", PlgSataTest::Identify("DUVUZ SSDSC2BB480G7", "S1", "FW01", true, true),
        1000 * 512);
    // Temperature from attribute 194's current value (its raw byte is 0), then from 190's raw
    // byte, which comes after it; hours, writes, wear and spare for the drive-life figures.
    CTestMachine::Ata().SetSmartData("/dev/sda", PlgSataTest::Smart({{194, 35, 0},
                                                                     {190, 60, 41},
                                                                     {9, 100, 1000},
                                                                     {241, 100, 2000000000},
                                                                     {233, 90, 0},
                                                                     {170, 95, 0}}));
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    const PI::CObject* drive = nullptr;
    const std::vector<PI::CObject> objects = Topology();
    for (const PI::CObject& object : objects) {
        if (object.GetType() == PI::OBJ_PHYSICAL_DRIVE) {
            drive = &object;
        }
    }
    ASSERT_NE(drive, nullptr);
    EXPECT_EQ(Text(*drive, PI::PROP_FIRMWARE_VERSION), "FW01");
    int media = 0;
    std::vector<int> choices;
    drive->FindProperty(PI::PROP_MEDIA_TYPE)->GetValue(media, choices);
    EXPECT_EQ(media, PI::VAL_SSD);
    float temperature = 0;
    ASSERT_NE(drive->FindProperty(PI::PROP_TEMPERATURE), nullptr);
    drive->FindProperty(PI::PROP_TEMPERATURE)->GetValue(temperature);
    EXPECT_EQ(temperature, 41.0f);
    std::uint64_t hours = 0;
    drive->FindProperty(PI::PROP_POWERON_HOURS)->GetValue(hours);
    EXPECT_EQ(hours, 1000u);
    EXPECT_NE(drive->FindProperty(PI::PROP_ESTIMATED_LIFETIME), nullptr);
    EXPECT_EQ(Row("FW_VERSION || ' ' || MEDIA_TYPE || ' ' || TEMPERATURE || ' ' || POWER_ON_HOURS "
                  "|| ' ' || RATED_ENDURANCE_PERCENT || ' ' || REMAINING_RESERVE_SPACE || ' ' || "
                  "TOTAL_DATA_WRITTEN"),
              "FW01 SSD 41 1000 10 95.0 " + std::to_string(2000000000ULL * 512 / 1024) + ".0");
}

TEST_F(VrocDrives, ASataDiskThatDoesNotAnswerHasNoDriveData) {
    SimController controller;
    controller.disks = {Disk("0-1-0-0", "S1", "Pass through")};
    CTestMachine::Simulator().Write({controller});
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    EXPECT_EQ(Row("MEDIA_TYPE || ' ' || IFNULL(TEMPERATURE, '-') || ' ' || "
                  "IFNULL(POWER_ON_HOURS, '-')"),
              "UNKNOWN - -");
}

// A pass-through disk's operating-system disk: its partitions, their rows, and what they make of
// the drive.
TEST_F(VrocDrives, APassThroughDiskCarriesThePartitionsOfItsDisk) {
    SimController controller;
    controller.disks = {Disk("0-1-0-0", "S1", "Pass through")};
    CTestMachine::Simulator().Write({controller});
    CTestMachine::Ata().AddDisk(
        "/dev/sda", PlgSataTest::Identify("DUVUZ SSDSC2BB480G7", "S1", "FW01", true, true),
        1000 * 512);
    CTestMachine::Tree().Partition("sda", "sda1", 1, "8:1", 2048, 4096);
    CTestMachine::Tree().Partition("sda", "sda2", 2, "8:2", 8192, 4096);
    Start();
    EXPECT_EQ(
        Sql("SELECT VOLUME_PATH || ' ' || OFFSET || ' ' || LENGTH FROM Partition ORDER BY 1;"),
        (std::vector<std::string>{"/dev/sda1 2048 4096", "/dev/sda2 8192 4096"}));
    EXPECT_EQ(Row("STATUS || ' ' || CONFIGURABILITY"), "OPERATIONAL CANNOT_BE_CONFIGURED");

    // A partition that went takes its row with it; one that stays keeps its row.
    std::filesystem::remove_all(CTestMachine::Tree().Root() / "sys/block/sda/sda2");
    Cycle();
    EXPECT_EQ(Sql("SELECT VOLUME_PATH FROM Partition;"), (std::vector<std::string>{"/dev/sda1"}));
    std::filesystem::remove_all(CTestMachine::Tree().Root() / "sys/block/sda/sda1");
    Cycle();
    EXPECT_TRUE(Sql("SELECT VOLUME_PATH FROM Partition;").empty());
    EXPECT_EQ(Row("STATUS || ' ' || CONFIGURABILITY"), "AVAILABLE CAN_BE_CONFIGURED");
}

std::vector<std::uint8_t> Page(std::initializer_list<std::pair<std::size_t, std::uint8_t>> bytes) {
    std::vector<std::uint8_t> page(512, 0);
    for (const auto& [at, value] : bytes) {
        page[at] = value;
    }
    return page;
}

void PutLittleEndian(std::vector<std::uint8_t>& page, std::size_t at, std::uint64_t value) {
    for (std::size_t i = 0; i < 8; ++i) {
        page[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

TEST_F(VrocDrives, AnNVMeDriveShowsItsHealthAndEnduranceByTheRatedEnduranceList) {
    SimController vmd;
    vmd.name = "VMD";
    vmd.type = "VMD";
    vmd.deviceId = "201D";
    SimDisk disk = Disk("1-0-3-0", "N1", "Pass through");
    disk.diskType = "NVMe*";
    disk.model = "DUVUZ SSDPE2KX010T8C1";
    disk.rootPortOffset = "3";
    disk.slot = "7";
    disk.socket = "1";
    vmd.disks = {disk};
    CTestMachine::Simulator().Write({vmd});

    auto& nvme = CTestMachine::NVMe();
    nvme.AddDrive("/dev/nvme0");
    // 310 K composite temperature, 97 % spare, 960 TB written (2061584303 units of 512,000
    // bytes), 5000 hours; the vendor page's wear byte 3.
    std::vector<std::uint8_t> health = Page({{1, 0x36}, {2, 0x01}, {3, 97}});
    PutLittleEndian(health, 48, 2061584303ULL);
    PutLittleEndian(health, 128, 5000);
    nvme.Serve("/dev/nvme0", CNVMeAdminCommand{0x02, 0xFFFFFFFF, 0x007F0002, 0, 512}, health);
    nvme.Serve("/dev/nvme0", CNVMeAdminCommand{0x02, 0xFFFFFFFF, 0x007F00CA, 0, 512},
               Page({{27, 3}}));
    std::vector<std::uint8_t> identify(4096, 0);
    std::memcpy(identify.data() + 64, "NV01    ", 8);
    nvme.Serve("/dev/nvme0", CNVMeAdminCommand{0x06, 0, 1, 0, 4096}, identify);

    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    // 960 TB of a drive rated 1920 TB is half its endurance.
    EXPECT_EQ(Row("FW_VERSION || ' ' || TEMPERATURE || ' ' || POWER_ON_HOURS || ' ' || "
                  "RATED_ENDURANCE_PERCENT || ' ' || REMAINING_RESERVE_SPACE || ' ' || DEVICE || "
                  "' ' || SLOT || ' ' || SOCKET || ' ' || VMD_CONTROLLER_NUMBER"),
              "NV01 37 5000 50 97.0 7 7 1 1");
    const std::vector<PI::CObject> objects = Topology();
    const auto drive = std::find_if(objects.begin(), objects.end(), [](const PI::CObject& o) {
        return o.GetType() == PI::OBJ_PHYSICAL_DRIVE;
    });
    ASSERT_NE(drive, objects.end());
    int endurance = 0, minimum = 0, maximum = 0, step = 0;
    drive->FindProperty(PI::PROP_RATED_ENDURANCE_PERCENT)
        ->GetValue(endurance, minimum, maximum, step);
    EXPECT_EQ(endurance, 50);
    EXPECT_NE(drive->FindProperty(PI::PROP_ESTIMATED_LIFETIME), nullptr);
}

// A volume is made of drives of one media type: an HDD with a drive of unknown media is refused
// before the tool runs.
TEST_F(VrocDrives, ACreateOverDrivesOfTwoMediaTypesIsRefused) {
    SimController controller;
    controller.disks = {Disk("0-1-0-0", "S1", "Pass through"),
                        Disk("0-3-0-0", "S3", "Pass through")};
    CTestMachine::Simulator().Write({controller});
    CTestMachine::Ata().AddDisk(
        "/dev/sda", PlgSataTest::Identify("DUVUZ HDD1", "S1", "FW01", true, false), 1000 * 512);
    std::vector<PI::CAdapterID> adapters;
    ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
    EXPECT_EQ(Sql("SELECT MEDIA_TYPE FROM PhysicalDisk WHERE SERIAL_NUMBER = 'S1';"),
              std::vector<std::string>{"HDD"});
    PI::COperation create;
    create.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    PI::CLogicalDrive drive;
    drive.SetRAIDLevel(PI::VAL_RAID1);
    PI::CContainer container;
    container.AddDrive(PI::CDrive(Id(PI::OBJ_PHYSICAL_DRIVE, "0-1-0-0")));
    container.AddDrive(PI::CDrive(Id(PI::OBJ_PHYSICAL_DRIVE, "0-3-0-0")));
    drive.GetContainers().push_back(container);
    create.SetLogicalDrives({drive});
    EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Topology()[1].GetID(), &create),
              PI::ERR_NO_MIX_OF_DIFFERENT_MEDIA_TYPES_IN_LD);
    EXPECT_TRUE(CTestMachine::Simulator().Commands().empty());
}

} // namespace
