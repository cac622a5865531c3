// What the operating system shows of the controllers' disks and of other adapters: the disk
// descriptors with their identifiers, geometry, partitions and the mount paths of their volumes.
#include "StorageCoreTestSupport.h"

#include "SmartArraySimulator.h"
#include "storc_utils.h"
#include "sysc_info.h"

#include <cstring>
#include <filesystem>

using namespace StorageCoreTest;
using SmartArrayTest::CSmartArraySimulator;
using SmartArrayTest::Hex;

namespace {

const char* const MACHINE = R"({"controllers": [
  {"function": "0000:3b:00.0", "driver": "hpsa", "generic": "sg2", "address": "2:3:0:0",
   "disks": [
     {"name": "sdb", "address": "2:0:0:0", "dev": "8:16", "vendor": "HP",
      "model": "LOGICAL VOLUME", "serial": "PDNLH0BRH8Z1ZX", "raidLevel": "RAID 5",
      "vpd83": "0083002C 02010008 4850202020202020 01030010 600508B1001C4D2E0011223344556677 01130008 5000C500A1B2C3D4",
      "sectors": 160650, "physicalBlockSize": 4096},
     {"name": "sdc", "address": "2:0:1:0", "dev": "8:32", "vendor": "AB", "model": "CD",
      "serial": "S1", "raidLevel": "N/A", "vpd83": "0083000C 01020008 0011223344556677",
      "capacityExponent": 3},
     {"name": "sdd", "address": "2:0:2:0", "vendor": "HP", "model": "LOGICAL VOLUME",
      "vpd83": "00830014 01030008 600508B1001C0001 01020004 DEADBEEF", "vpd83InSysfs": false},
     {"name": "sde", "address": "2:0:3:0", "vendor": "HP", "model": "LOGICAL VOLUME",
      "vpd83": "00830010 0308000C 6E61612E3132333400000000"}]},
  {"function": "0000:00:17.0", "driver": "ahci", "class": "0x010601", "driverVersion": "3.0",
   "vendor": "0x8086", "device": "0xa352", "subsystemVendor": "0x1028",
   "subsystemDevice": "0x0869", "label": "Intel SATA", "generic": "sg0", "address": "0:0:0:0"},
  {"function": "0000:19:00.0", "driver": "ixgbe", "class": "0x020000", "generic": "sg8"}
]})";

class DiskViews : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        m_Sim.Load(MACHINE);
        const auto controllers = Drain(_SC_CreateControllerDescriptorList());
        ASSERT_EQ(controllers.size(), 1u);
        m_Controller = controllers[0];
    }

    std::vector<std::vector<std::uint8_t>> HostDisks() {
        return Drain(_SC_GetHostDiskDescriptors(AsDescriptor(m_Controller)));
    }

    // The descriptor of a disk of the controller by its node.
    std::vector<std::uint8_t> Disk(const std::string& node) {
        for (const auto& disk : HostDisks()) {
            if (TextEntry(AsDescriptor(disk), SC_TAG_DEVICE_NODE) == node) {
                return disk;
            }
        }
        ADD_FAILURE() << "no disk " << node;
        return {};
    }

    void WriteImage(const std::string& disk, const std::vector<std::uint8_t>& image) {
        m_Sim.Tree().Write("dev/" + disk, std::string(image.begin(), image.end()));
    }

    CSmartArraySimulator m_Sim;
    std::vector<std::uint8_t> m_Controller;
};

void Put32(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value,
           std::size_t width = 4) {
    for (std::size_t i = 0; i < width; ++i) {
        bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}

struct MbrPartition {
    std::uint8_t type;
    std::uint32_t start;
    std::uint32_t sectors;
};

// A disk image of the given sectors with an MBR partition table.
std::vector<std::uint8_t> MbrImage(std::size_t sectors, const std::vector<MbrPartition>& parts) {
    std::vector<std::uint8_t> image(sectors * 512, 0);
    for (std::size_t i = 0; i < parts.size(); ++i) {
        const std::size_t entry = 446 + 16 * i;
        image[entry + 4] = parts[i].type;
        Put32(image, entry + 8, parts[i].start);
        Put32(image, entry + 12, parts[i].sectors);
    }
    image[510] = 0x55;
    image[511] = 0xAA;
    return image;
}

// A disk image with a GPT of `count` used entries, each one sector long, of the given type.
std::vector<std::uint8_t> GptImage(std::size_t count, const std::vector<std::uint8_t>& type,
                                   const std::vector<std::uint8_t>& firstId) {
    const std::size_t entrySectors = (count * 128 + 511) / 512;
    const std::size_t first = 2 + entrySectors;
    const std::size_t sectors = first + count + entrySectors + 2;
    std::vector<std::uint8_t> image(sectors * 512, 0);
    // The protective MBR.
    image[446 + 4] = 0xEE;
    Put32(image, 446 + 8, 1);
    Put32(image, 446 + 12, sectors - 1);
    image[510] = 0x55;
    image[511] = 0xAA;
    // The entries.
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t at = 1024 + 128 * i;
        std::copy(type.begin(), type.end(), image.begin() + static_cast<long>(at));
        std::vector<std::uint8_t> id = firstId;
        id[15] = static_cast<std::uint8_t>(id[15] + i);
        std::copy(id.begin(), id.end(), image.begin() + static_cast<long>(at + 16));
        Put32(image, at + 32, first + i, 8);
        Put32(image, at + 40, first + i, 8);
    }
    // The header.
    const std::string signature = "EFI PART";
    std::copy(signature.begin(), signature.end(), image.begin() + 512);
    Put32(image, 512 + 8, 0x00010000);
    Put32(image, 512 + 12, 92);
    Put32(image, 512 + 24, 1, 8);
    Put32(image, 512 + 32, sectors - 1, 8);
    Put32(image, 512 + 40, first, 8);
    Put32(image, 512 + 48, sectors - 2 - entrySectors, 8);
    image[512 + 56] = 0x11;
    Put32(image, 512 + 72, 2, 8);
    Put32(image, 512 + 80, count);
    Put32(image, 512 + 84, 128);
    Put32(image, 512 + 88, SA_ComputeCRC32(image.data() + 1024, count * 128));
    Put32(image, 512 + 16, SA_ComputeCRC32(image.data() + 512, 92));
    return image;
}

struct Partitions {
    SC_PARTITION** list = nullptr;
    SA_DWORD count = 0;
    explicit Partitions(const std::vector<std::uint8_t>& disk) {
        count = _SC_GetDiskPartitions(AsDescriptor(disk), &list);
    }
    Partitions(const Partitions&) = delete;
    Partitions& operator=(const Partitions&) = delete;
    ~Partitions() { _SC_FreePartitionList(&list); }
    std::string Paths(SA_DWORD i) const {
        return list[i]->mount_paths == nullptr ? "" : list[i]->mount_paths;
    }
};

} // namespace

TEST_F(DiskViews, EachDiskOfTheControllerGetsADescriptorWithItsIdentifiers) {
    const auto disks = HostDisks();
    ASSERT_EQ(disks.size(), 4u);
    // The whole descriptor of the disk with an EUI-64 identifier, written by hand.
    EXPECT_EQ(disks[1], Hex("5E00"
                            "00 0700 323A303A313A30"                       // 2:0:1:0
                            "01 0800 2F6465762F736463"                     // /dev/sdc
                            "02 0200 0400"                                 // pass-through
                            "05 0200 0B00"                                 // disk
                            "06 0200 0100"                                 // disk 1
                            "22 0200 0200"                                 // SCSI
                            "20 1200 5C5C2E5C506879736963616C447269766531" // \\.\PhysicalDrive1
                            "21 0900 42 0011223344556677"                  // 'B' and EUI-64
                            "23 0200 5331"                                 // S1
                            "24 0A00 4142202020202020 4344"));             // AB, six blanks, CD
    struct Expected {
        std::string node;
        std::vector<std::uint8_t> unique;
        std::uint64_t bus;
    } expected[] = {
        // The NAA designator of the target port ends the walk and stands.
        {"/dev/sdb", Hex("42 5000C500A1B2C3D4"), 4},
        {"/dev/sdc", Hex("42 0011223344556677"), 2},
        // No page in sysfs: INQUIRY, and its first NAA designator of the logical unit.
        {"/dev/sdd", Hex("42 600508B1001C0001"), 2},
        {"/dev/sde", Hex("53 6E61612E3132333400000000"), 2},
    };
    for (std::size_t i = 0; i < disks.size(); ++i) {
        const DeviceDescriptor* disk = AsDescriptor(disks[i]);
        EXPECT_EQ(TextEntry(disk, SC_TAG_DEVICE_NODE), expected[i].node);
        EXPECT_EQ(Entry(disk, SC_TAG_UNIQUE_ID), expected[i].unique) << expected[i].node;
        EXPECT_EQ(NumberEntry(disk, SC_TAG_BUS_KIND), expected[i].bus) << expected[i].node;
    }
    EXPECT_EQ(TextEntry(AsDescriptor(disks[0]), SC_TAG_VENDOR_PRODUCT), "HP      LOGICAL VOLUME");
    EXPECT_EQ(TextEntry(AsDescriptor(disks[0]), SC_TAG_SERIAL_NUMBER), "PDNLH0BRH8Z1ZX");
    // Without a serial number neither the serial nor the vendor and product entry is written.
    EXPECT_EQ(_SC_GetDescriptorEntryLength(AsDescriptor(disks[2]), SC_TAG_VENDOR_PRODUCT), 0);
    const auto log = m_Sim.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].node, "/dev/sdd");
    EXPECT_EQ(log[0].cdb, Hex("120183040000"));
    EXPECT_EQ(log[0].length, 1024u);
    EXPECT_EQ(log[0].timeout, 10);
}

TEST_F(DiskViews, ADiskWhosePropertiesCannotBeReadGetsNoDescriptor) {
    std::filesystem::remove(m_Sim.Tree().Root() /
                            "sys/bus/pci/devices/0000:3b:00.0/host2/target2:0:3/2:0:3:0/model");
    const auto disks = HostDisks();
    ASSERT_EQ(disks.size(), 3u);
    EXPECT_EQ(TextEntry(AsDescriptor(disks.back()), SC_TAG_DEVICE_NODE), "/dev/sdd");
}

TEST_F(DiskViews, GeometryComesFromTheDisksSizesAndReadCapacity) {
    struct Case {
        std::string node;
        std::string fault;
        SC_DISK_GEOMETRY expected;
    };
    SC_DISK_GEOMETRY sdb;
    sdb.valid = 0x3F;
    sdb.length = 160650ull * 512;
    sdb.logical_sector_size = 512;
    sdb.physical_sector_size = 4096;
    sdb.cylinders = 10;
    sdb.tracks_per_cylinder = 255;
    sdb.sectors_per_track = 63;
    SC_DISK_GEOMETRY sdc;
    sdc.valid = 0x1FF;
    sdc.length = 2048 * 512;
    sdc.logical_sector_size = 512;
    sdc.physical_sector_size = 4096;
    sdc.tracks_per_cylinder = 255;
    sdc.sectors_per_track = 63;
    sdc.target = 1;
    // The physical sector size of sysfs stands when READ CAPACITY (16) fails.
    const Case cases[] = {{"/dev/sdb", R"("faults": [{"cdb": "9E", "errno": 5}])", sdb},
                          {"/dev/sdc", "", sdc}};
    for (const Case& c : cases) {
        if (!c.fault.empty()) {
            std::string machine = MACHINE;
            const std::string anchor = R"("name": "sdb",)";
            machine.replace(machine.find(anchor), anchor.size(), anchor + c.fault + ",");
            m_Sim.Load(machine);
        }
        const std::vector<std::uint8_t> disk = Disk(c.node);
        SC_DISK_GEOMETRY geometry;
        EXPECT_EQ(_SC_GetDiskGeometry(AsDescriptor(disk), &geometry), 1);
        EXPECT_EQ(geometry.valid, c.expected.valid) << c.node;
        EXPECT_EQ(geometry.length, c.expected.length) << c.node;
        EXPECT_EQ(geometry.logical_sector_size, c.expected.logical_sector_size) << c.node;
        EXPECT_EQ(geometry.physical_sector_size, c.expected.physical_sector_size) << c.node;
        EXPECT_EQ(geometry.cylinders, c.expected.cylinders) << c.node;
        EXPECT_EQ(geometry.tracks_per_cylinder, c.expected.tracks_per_cylinder) << c.node;
        EXPECT_EQ(geometry.sectors_per_track, c.expected.sectors_per_track) << c.node;
        EXPECT_EQ(geometry.target, c.expected.target) << c.node;
        EXPECT_EQ(m_Sim.Log().back().cdb, Hex("9E10 0000000000000000 00000020 0000")) << c.node;
    }
}

TEST_F(DiskViews, ABasicDiskGivesThePathsOfAVolumeToThePartitionItStartsAt) {
    WriteImage("sdb", MbrImage(2048, {{0x83, 63, 500}, {0x07, 600, 1000}}));
    m_Sim.Tree()
        .Partition("sdb", "sdb1", 1, "8:17", 63, 500)
        .Partition("sdb", "sdb2", 2, "8:18", 600, 1000)
        .Write("proc/self/mountinfo",
               "22 1 253:0 / / rw,relatime shared:1 - ext4 /dev/mapper/root rw\n"
               "36 22 8:18 / /mnt/data rw,relatime shared:2 - ntfs /dev/sdb2 rw\n"
               "37 22 8:18 / /srv/my\\040data rw,relatime shared:2 - ntfs /dev/sdb2 rw\n");
    const Partitions partitions(Disk("/dev/sdb"));
    ASSERT_EQ(partitions.count, 2u);
    EXPECT_EQ(partitions.list[2], nullptr);
    EXPECT_EQ(partitions.list[0]->kind, SC_PARTITION_MBR);
    EXPECT_EQ(partitions.list[0]->number, 1u);
    EXPECT_EQ(partitions.list[0]->starting_offset, 63u * 512);
    EXPECT_EQ(partitions.list[0]->length, 500u * 512);
    EXPECT_EQ(partitions.Paths(0), "");
    EXPECT_EQ(partitions.Paths(1), "/mnt/data,/srv/my data");
    EXPECT_EQ(partitions.list[1]->mount_paths_length, std::strlen("/mnt/data,/srv/my data"));
}

TEST_F(DiskViews, AVolumeSpanningPartitionsOfADynamicDiskMarksThemAll) {
    WriteImage("sdc", MbrImage(2048, {{0x42, 63, 500}, {0x42, 600, 1000}}));
    m_Sim.Tree()
        .Partition("sdc", "sdc1", 1, "8:33", 63, 500)
        .Partition("sdc", "sdc2", 2, "8:34", 600, 1000)
        .Write("sys/block/dm-0/dev", "253:1\n")
        .Folder("sys/block/dm-0/slaves/sdc1")
        .Folder("sys/block/dm-0/slaves/sdc2")
        .Write("proc/self/mountinfo", "40 1 253:1 / /vol rw - xfs /dev/dm-0 rw\n");
    const Partitions partitions(Disk("/dev/sdc"));
    ASSERT_EQ(partitions.count, 2u);
    EXPECT_EQ(partitions.Paths(0), "Dyn:/vol");
    EXPECT_EQ(partitions.Paths(1), "Dyn:/vol");
}

TEST_F(DiskViews, GptPartitionsCarryTheirIdentifiersAndTooManyGiveNone) {
    // The basic data type EBD0A0A2-B9E5-4433-87C0-68B6B72699C7 in its on-disk byte order.
    const std::vector<std::uint8_t> basicData = Hex("A2A0D0EBE5B9334487C068B6B72699C7");
    const std::vector<std::uint8_t> id = Hex("00112233445566778899AABBCCDDEE00");
    WriteImage("sdb", GptImage(2, basicData, id));
    {
        const Partitions partitions(Disk("/dev/sdb"));
        ASSERT_EQ(partitions.count, 2u);
        EXPECT_EQ(partitions.list[0]->kind, SC_PARTITION_GPT);
        EXPECT_EQ(std::vector<std::uint8_t>(partitions.list[0]->partition_type,
                                            partitions.list[0]->partition_type + 16),
                  basicData);
        EXPECT_EQ(std::vector<std::uint8_t>(partitions.list[1]->partition_id,
                                            partitions.list[1]->partition_id + 16),
                  Hex("00112233445566778899AABBCCDDEE01"));
        EXPECT_EQ(partitions.list[1]->starting_offset, 4u * 512);
    }
    WriteImage("sdc", GptImage(128, basicData, id));
    const Partitions most(Disk("/dev/sdc"));
    EXPECT_EQ(most.count, 128u);
    WriteImage("sde", GptImage(130, basicData, id));
    const Partitions tooMany(Disk("/dev/sde"));
    EXPECT_EQ(tooMany.count, 0u);
    WriteImage("sdd", std::vector<std::uint8_t>(4096, 0));
    const Partitions raw(Disk("/dev/sdd"));
    EXPECT_EQ(raw.count, 0u);
}

TEST_F(DiskViews, OtherAdaptersAreTheStorageControllersOfOtherDrivers) {
    const auto adapters = Drain(_SC_CreateOtherAdapterDescriptorList());
    ASSERT_EQ(adapters.size(), 1u);
    EXPECT_EQ(adapters[0], Hex("7B00"
                               "00 0C00 303030303A30303A31372E30"         // 0000:00:17.0
                               "01 0800 2F6465762F736730"                 // /dev/sg0
                               "02 0200 0100"                             // protocol 1
                               "03 1000 00000000000000000000000000000000" // no address
                               "05 0200 0E00"                             // kind 14
                               "06 0400 00000000"                         // 32-bit zero
                               "11 0300 332E30"                           // 3.0
                               "14 0A00 496E74656C2053415441"             // Intel SATA
                               "13 0400 00000000"                         // status 0
                               "40 0800 6908281052A38680"                 // 8086 A352 1028 0869
                               "41 0800 0017000000000000"                 // bus 0, device 17h
                               "42 0100 55"                               // slot kind U
                               "43 0400 00000000"));
}
