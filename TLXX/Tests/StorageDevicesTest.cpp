// Tests of the storage hardware read from sysfs: which PCI functions are storage controllers and
// where they sit, the one disk numbering, and the partition tables of disks with their mount
// points, labels and the uses (swap, device-mapper, md) that make a partition busy, and the UTF-8
// form of the texts that partitions carry.
#include "FixtureTree.h"
#include "FullDisk.h"
#include "Linux/TlxxStorageDevices_Linux.h"
#include "TempFolder.h"
#include "TlxxAdminReport.h"
#include "TlxxConfigManager.h"
#include "TlxxKeptRecord.h"
#include "TlxxSystemRecords.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <tuple>

using namespace TLXX;
namespace fs = std::filesystem;

namespace {

std::tuple<std::string, std::string, int32_t, int32_t, int32_t, int32_t> Fields(const CDevNode& n) {
    return {n.m_VendorID, n.m_DeviceID, n.m_Segment, n.m_Bus, n.m_Device, n.m_Function};
}

CSystemPartition Record(int64_t offset, int64_t length, const std::string& mountPoint,
                        const std::string& label, const std::string& volumePath) {
    CSystemPartition partition;
    partition.m_Offset = offset;
    partition.m_Length = length;
    partition.m_MountPoint = mountPoint;
    partition.m_Label = label;
    partition.m_VolumePath = volumePath;
    return partition;
}

std::vector<CSystemPartition> Partitions(const std::string& diskName) {
    std::vector<CSystemPartition> partitions(1, Record(1, 1, "stale", "stale", "stale"));
    CSystemPartitionTable(diskName).GetPartitions(partitions);
    return partitions;
}

} // namespace

TEST(StorageControllers, ListsMassStorageFunctionsWithTheirPciLocation) {
    CFixtureTree tree;
    tree.PciDevice("0000:00:17.0", "0x010601", "0x8086", "0xa352")      // SATA (AHCI)
        .PciDevice("0000:3b:00.0", "0x010802", "0x144d", "0xa808")      // NVMe
        .PciDevice("10000:01:00.0", "0x010400", "0x8086", "0x2826")     // RAID behind a VMD domain
        .PciDevice("0000:00:1f.4", "0x0c0500", "0x8086", "0xa323")      // SMBus: not storage
        .PciDevice("0000:00:1f.5", "0x010200", "0x8086", "0x1234")      // floppy: not listed
        .PciDevice("not-an-address", "0x010802", "0x144d", "0xa808")    // not a PCI function
        .Write("sys/bus/pci/devices/0000:18:00.0/class", "0x010700\n"); // ids unreadable

    std::vector<CDevNode> nodes(1); // appended to, not replaced
    ASSERT_TRUE(Platform::ReadStorageControllers(tree.Roots(), nodes));
    ASSERT_EQ(nodes.size(), 4u);
    std::sort(nodes.begin() + 1, nodes.end());
    EXPECT_EQ(Fields(nodes[1]), Fields({"8086", "A352", 0, 0, 23, 0}));
    EXPECT_EQ(Fields(nodes[2]), Fields({"144D", "A808", 0, 59, 0, 0}));
    EXPECT_EQ(Fields(nodes[3]), Fields({"8086", "2826", 65536, 1, 0, 0}));
}

TEST(StorageControllers, FailOnlyWhenThePciDeviceFolderCannotBeListed) {
    CFixtureTree tree;
    std::vector<CDevNode> nodes;
    EXPECT_FALSE(Platform::ReadStorageControllers(tree.Roots(), nodes));
    tree.Folder("sys/bus/pci/devices");
    EXPECT_TRUE(Platform::ReadStorageControllers(tree.Roots(), nodes));
    EXPECT_TRUE(nodes.empty());
}

// A disk's controller is where the kernel shows it now: the address of the device its block entry
// names, read at every call; a disk whose device has no PCI address, and a name that is no entry
// of sys/block, have none.
TEST(StorageControllers, ADisksPciFunctionIsTheAddressOfItsControllerNow) {
    CFixtureTree tree;
    tree.Link("sys/block/nvme0n1/device", "../../devices/nvme0")
        .Write("sys/devices/nvme0/address", "0000:5e:00.0\n")
        .Disk("sda", "8:0", 100);
    CDevNode node;
    ASSERT_TRUE(Platform::DiskPciFunction(tree.Roots(), "nvme0n1", node));
    EXPECT_EQ(Fields(node), Fields({"", "", 0, 0x5e, 0, 0}));
    tree.Write("sys/devices/nvme0/address", "0001:61:00.2\n");
    ASSERT_TRUE(Platform::DiskPciFunction(tree.Roots(), "nvme0n1", node));
    EXPECT_EQ(Fields(node), Fields({"", "", 1, 0x61, 0, 2}));
    for (const char* name : {"sda", "nvme1n1", "", "..", "nvme0n1/../nvme0n1"}) {
        EXPECT_FALSE(Platform::DiskPciFunction(tree.Roots(), name, node)) << name;
    }
}

TEST(StorageControllers, RealEnumerationRunsOnThisMachine) {
    std::vector<CDevNode> nodes;
    if (!fs::exists("/sys/bus/pci/devices")) {
        GTEST_SKIP() << "no PCI bus in sysfs";
    }
    ASSERT_TRUE(Platform::ReadStorageControllers(Platform::CSystemRoots(), nodes));
    for (const CDevNode& node : nodes) {
        EXPECT_EQ(node.m_VendorID.size(), 4u);
        EXPECT_EQ(node.m_DeviceID.size(), 4u);
        EXPECT_GE(node.m_Bus, 0);
    }
}

TEST(DiskNumbers, CountBlockEntriesWithADeviceLinkInNaturalNameOrder) {
    CFixtureTree tree;
    for (const char* disk : {"sdb", "sda", "sdaa", "nvme10n1", "nvme2n1", "vda"}) {
        tree.Disk(disk, "8:0", 100);
    }
    for (const char* virtualDevice : {"loop0", "dm-0", "md127", "zram0"}) {
        tree.Folder(std::string("sys/block/") + virtualDevice);
    }
    tree.Link("sys/block/sdc/device", "../../devices/gone"); // a dangling link still counts

    const std::vector<std::string> expected = {"nvme2n1", "nvme10n1", "sda", "sdaa",
                                               "sdb",     "sdc",      "vda"};
    std::vector<std::string> names;
    uint32_t next = 0;
    for (const Platform::CNumberedDisk& disk : Platform::NumberDisks(tree.Roots())) {
        EXPECT_EQ(disk.m_Number, next++) << disk.m_Name;
        names.push_back(disk.m_Name);
    }
    EXPECT_EQ(names, expected);
    uint32_t number = 99;
    EXPECT_TRUE(Platform::FindDiskNumber(tree.Roots(), "sdb", number));
    EXPECT_EQ(number, 4u);
    EXPECT_FALSE(Platform::FindDiskNumber(tree.Roots(), "loop0", number));
    EXPECT_EQ(number, 4u);
}

// A disk keeps its number while it is listed and while it is not; one that comes takes the lowest
// number no disk ever held, so a disk that comes or goes never moves another, and a disk that went
// has its own number again when it comes back, whoever looked meanwhile.
TEST(DiskNumbers, StayWithTheirDisksAndANewDiskTakesANumberNoDiskEverHeld) {
    CFixtureTree tree;
    for (const char* disk : {"nvme0n1", "sda", "sdb", "sdc"}) {
        tree.Disk(disk, "8:0", 100);
    }
    const auto numbers = [&] {
        std::vector<std::pair<uint32_t, std::string>> listed;
        for (const Platform::CNumberedDisk& disk : Platform::NumberDisks(tree.Roots())) {
            listed.emplace_back(disk.m_Number, disk.m_Name);
        }
        return listed;
    };
    using Listed = std::vector<std::pair<uint32_t, std::string>>;
    EXPECT_EQ(numbers(), (Listed{{0, "nvme0n1"}, {1, "sda"}, {2, "sdb"}, {3, "sdc"}}));
    const struct {
        const char* what;
        std::function<void()> change;
        Listed expected;
    } steps[] = {
        {"the NVMe drive goes",
         [&] { fs::remove_all(tree.Root() / "sys/block/nvme0n1"); },
         {{1, "sda"}, {2, "sdb"}, {3, "sdc"}}},
        {"a disk in the middle goes",
         [&] { fs::remove_all(tree.Root() / "sys/block/sdb"); },
         {{1, "sda"}, {3, "sdc"}}},
        {"two come, named before the others: the one that went has its own, the new one a number "
         "nobody held",
         [&] {
             tree.Disk("nvme1n1", "259:0", 100);
             tree.Disk("nvme0n1", "259:1", 100);
         },
         {{0, "nvme0n1"}, {1, "sda"}, {3, "sdc"}, {4, "nvme1n1"}}},
        {"one more comes after the highest",
         [&] { tree.Disk("sdd", "8:48", 100); },
         {{0, "nvme0n1"}, {1, "sda"}, {3, "sdc"}, {4, "nvme1n1"}, {5, "sdd"}}},
        {"the disk of the middle comes back",
         [&] { tree.Disk("sdb", "8:16", 100); },
         {{0, "nvme0n1"}, {1, "sda"}, {2, "sdb"}, {3, "sdc"}, {4, "nvme1n1"}, {5, "sdd"}}},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(numbers(), step.expected) << step.what;
    }
    uint32_t number = 99;
    EXPECT_TRUE(Platform::FindDiskNumber(tree.Roots(), "sdc", number));
    EXPECT_EQ(number, 3u);
    std::string name;
    EXPECT_TRUE(Platform::FindDiskName(tree.Roots(), 4, name));
    EXPECT_EQ(name, "nvme1n1");
    EXPECT_FALSE(Platform::FindDiskName(tree.Roots(), 6, name));
}

// Each start is a machine of its own (the numbering of a process is per system root) with the
// disks of the wwids given, named sda, sdb, ... in their order: the disks listed with their
// numbers.
namespace {
using Listed = std::vector<std::pair<uint32_t, std::string>>;
Listed StartWith(const std::vector<std::string>& wwids) {
    CFixtureTree tree;
    char name[] = "sda";
    for (const std::string& wwid : wwids) {
        tree.Disk(name, "8:0", 100);
        tree.Write(std::string("sys/devices/fixture/") + name + "/wwid", wwid + "\n");
        ++name[2];
    }
    Listed listed;
    for (const Platform::CNumberedDisk& disk : Platform::NumberDisks(tree.Roots())) {
        listed.emplace_back(disk.m_Number, disk.m_Name);
    }
    return listed;
}
} // namespace

// A disk missing at a start keeps its number over that start and the next ones: the numbering file
// of each start still holds it, a disk that comes meanwhile takes a number no disk held, and the
// missing disk has its own again when it comes back.
TEST(DiskNumbers, ADiskMissingOverStartsKeepsItsNumberForItsReturn) {
    const VxTest::TempFolder storage("disk-numbers");
    const std::string file = storage.File("diskNumbers.txt");
    Platform::SetDiskNumberFile(file);
    struct Reset {
        ~Reset() { Platform::SetDiskNumberFile(""); }
    } reset;
    EXPECT_EQ(StartWith({"naa.A", "naa.B", "naa.C"}), (Listed{{0, "sda"}, {1, "sdb"}, {2, "sdc"}}));
    EXPECT_EQ(StartWith({"naa.A", "naa.C"}), (Listed{{0, "sda"}, {2, "sdb"}}));
    EXPECT_EQ(StartWith({"naa.A", "naa.C", "naa.D"}), (Listed{{0, "sda"}, {2, "sdb"}, {3, "sdc"}}));
    EXPECT_EQ(StartWith({"naa.B", "naa.A", "naa.C", "naa.D"}),
              (Listed{{0, "sdb"}, {1, "sda"}, {2, "sdc"}, {3, "sdd"}}));
}

// A disk is numbered by the world wide id its device states, not by its name: two disks that come
// back under each other's names keep their numbers. The numbering file brings the last run's
// numbers: they are the first claim of their disks, the number of a disk of the last run that is
// not there goes to no other disk, and it is that disk's again when it comes back.
TEST(DiskNumbers, FollowTheDisksIdAndTheLastRunsNumbersAreTheFirstClaim) {
    CFixtureTree tree;
    const auto id = [&](const std::string& disk, const std::string& wwid) {
        tree.Write("sys/devices/fixture/" + disk + "/wwid", wwid + "\n");
    };
    for (const auto& [disk, wwid] : {std::pair{"sda", "naa.A"}, std::pair{"sdb", "naa.B"},
                                     std::pair{"sdc", "t10.ATA     DISK C"}}) {
        tree.Disk(disk, "8:0", 100);
        id(disk, wwid);
    }
    tree.Disk("nvme0n1", "259:0", 100); // states no id: known by its name
    const fs::path file = tree.Root() / "diskNumbers.txt";
    std::ofstream(file) << "0 wwid:naa.B\n1 wwid:naa.A\n2 wwid:naa.X\n5 name:nvme0n1\n";
    Platform::SetDiskNumberFile(file.string());
    struct Reset {
        ~Reset() { Platform::SetDiskNumberFile(""); }
    } reset;
    using Listed = std::vector<std::pair<uint32_t, std::string>>;
    const auto numbers = [&] {
        Listed listed;
        for (const Platform::CNumberedDisk& disk : Platform::NumberDisks(tree.Roots())) {
            listed.emplace_back(disk.m_Number, disk.m_Name);
        }
        return listed;
    };
    const struct {
        const char* what;
        std::function<void()> change;
        Listed expected;
    } steps[] = {
        {"the start: the last run's disks take their numbers, the new one the lowest that no disk "
         "of the last run holds",
         [] {},
         {{0, "sdb"}, {1, "sda"}, {3, "sdc"}, {5, "nvme0n1"}}},
        {"two disks come back under each other's names",
         [&] {
             id("sda", "naa.B");
             id("sdb", "naa.A");
         },
         {{0, "sda"}, {1, "sdb"}, {3, "sdc"}, {5, "nvme0n1"}}},
        {"a new disk passes the missing disk's number",
         [&] {
             tree.Disk("sdd", "8:48", 100);
             id("sdd", "naa.D");
         },
         {{0, "sda"}, {1, "sdb"}, {3, "sdc"}, {4, "sdd"}, {5, "nvme0n1"}}},
        {"the missing disk comes back",
         [&] {
             tree.Disk("sde", "8:64", 100);
             id("sde", "naa.X");
         },
         {{0, "sda"}, {1, "sdb"}, {2, "sde"}, {3, "sdc"}, {4, "sdd"}, {5, "nvme0n1"}}},
        {"two paths to one unit state the same id",
         [&] {
             tree.Disk("sdf", "8:80", 100);
             id("sdf", "naa.D");
         },
         {{0, "sda"}, {1, "sdb"}, {2, "sde"}, {3, "sdc"}, {4, "sdd"}, {5, "nvme0n1"}, {6, "sdf"}}},
    };
    for (const auto& step : steps) {
        step.change();
        EXPECT_EQ(numbers(), step.expected) << step.what;
    }
    const CKeptRecord::CContent kept = CKeptRecord(file.string()).Read();
    EXPECT_TRUE(kept.whole);
    EXPECT_FALSE(kept.rewrite);
    EXPECT_EQ(kept.body, "5 name:nvme0n1\n6 name:sdf\n1 wwid:naa.A\n0 wwid:naa.B\n4 wwid:naa.D\n"
                         "2 wwid:naa.X\n3 wwid:t10.ATA     DISK C\n");
}

// The numbering file damaged between two starts (here cut and changed, then removed: the kept
// record's own tests go through every state): the start tells it, naming the file, and every disk
// has the number it had, from the copy, also while another disk is new; the file is whole again
// after it.
TEST(DiskNumbers, ADamagedFileIsToldAndTheNumbersComeFromItsCopy) {
    const VxTest::TempFolder storage("disk-numbers");
    const std::string file = storage.File("diskNumbers.txt");
    Platform::SetDiskNumberFile(file);
    struct Reset {
        ~Reset() { Platform::SetDiskNumberFile(""); }
    } reset;
    TakeDamagedRecords();
    ASSERT_EQ(StartWith({"naa.A", "naa.B", "naa.C"}), (Listed{{0, "sda"}, {1, "sdb"}, {2, "sdc"}}));
    ASSERT_EQ(StartWith({"naa.A", "naa.C"}), (Listed{{0, "sda"}, {2, "sdb"}}));
    const struct {
        const char* what;
        std::function<void()> damage;
        const char* problem;
    } damages[] = {
        {"cut to one changed line",
         [&] { std::ofstream(file, std::ios::trunc) << "0 wwid:naa.C\n"; }, "it is cut short"},
        {"removed", [&] { fs::remove(file); }, "it is not there"},
    };
    for (const auto& damage : damages) {
        SCOPED_TRACE(damage.what);
        damage.damage();
        Platform::SetDiskNumberFile(file);
        EXPECT_EQ(StartWith({"naa.D", "naa.C", "naa.B"}),
                  (Listed{{1, "sdc"}, {2, "sdb"}, {3, "sda"}}));
        const std::vector<CDamagedRecord> told = TakeDamagedRecords();
        ASSERT_EQ(told.size(), 1u);
        EXPECT_EQ(told[0].file, file);
        EXPECT_EQ(told[0].problem, damage.problem);
        EXPECT_TRUE(CKeptRecord(file).Read().whole);
        EXPECT_TRUE(TakeDamagedRecords().empty());
    }
}

// The numbering file lost in every copy, or damaged in both, where the service ran before: the
// start tells each file, and every disk numbered then takes a number past any the lost file can
// have held, so that no REST id or name read before finds another disk by it; the floor is kept,
// and a disk new at a later start passes it too. At a first start nothing is told and numbers
// begin at 0.
TEST(DiskNumbers, AFileLostInEveryCopyGivesNoNumberItCanHaveHeldAgain) {
    const auto both = [](const std::function<void(const std::string&)>& change) {
        return [change](const std::string& file) {
            change(file);
            change(file + ".copy");
        };
    };
    const struct {
        const char* what;
        std::function<void(const std::string&)> lose;
        bool ranBefore;
        const char* problem; // told of each file; none: nothing told
        Listed first;
        Listed later;
    } cases[] = {
        {"lost in every copy after a run", both([](const std::string& f) { fs::remove(f); }), true,
         "it is not there", Listed{{1024, "sda"}, {1025, "sdb"}},
         Listed{{1024, "sda"}, {1025, "sdb"}, {1026, "sdc"}}},
        {"damaged in both files after a run",
         both([](const std::string& f) { std::ofstream(f, std::ios::trunc) << "\x01 not it\n"; }),
         true, "", Listed{{1024, "sda"}, {1025, "sdb"}},
         Listed{{1024, "sda"}, {1025, "sdb"}, {1026, "sdc"}}},
        {"never written: the first start", both([](const std::string& f) { fs::remove(f); }), false,
         nullptr, Listed{{0, "sda"}, {1, "sdb"}}, Listed{{0, "sda"}, {1, "sdb"}, {2, "sdc"}}},
    };
    struct Reset {
        ~Reset() { Platform::SetDiskNumberFile(""); }
    } reset;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const VxTest::TempFolder storage("disk-numbers");
        const std::string file = storage.File("diskNumbers.txt");
        Platform::SetDiskNumberFile(file);
        TakeDamagedRecords();
        ASSERT_EQ(StartWith({"naa.A", "naa.B", "naa.C"}),
                  (Listed{{0, "sda"}, {1, "sdb"}, {2, "sdc"}}));
        c.lose(file);
        Platform::SetDiskNumberFile(file, c.ranBefore);
        EXPECT_EQ(StartWith({"naa.C", "naa.D"}), c.first);
        const std::vector<CDamagedRecord> told = TakeDamagedRecords();
        if (c.problem == nullptr) {
            EXPECT_TRUE(told.empty());
        } else {
            ASSERT_EQ(told.size(), 2u);
            for (const CDamagedRecord& record : told) {
                EXPECT_TRUE(record.file == file || record.file == file + ".copy") << record.file;
                if (*c.problem != 0) {
                    EXPECT_EQ(record.problem, c.problem);
                }
            }
        }
        // Whole again at the next start, which keeps the floor.
        Platform::SetDiskNumberFile(file, true);
        EXPECT_EQ(StartWith({"naa.C", "naa.D", "naa.E"}), c.later);
        EXPECT_TRUE(TakeDamagedRecords().empty());
    }
}

// A file lost in every copy, or damaged in both, takes back what the disks' records vouch for
// (each disk's identity with its number, and the floor numbers were given from): every disk
// vouched for keeps its number, and a disk new then takes one past twice the highest of every
// number vouched for and every floor of an earlier loss, so that a second loss gives no number
// the first one gave, also of a disk that went before it.
TEST(DiskNumbers, AFileLostInEveryCopyTakesBackTheNumbersTheDisksRecordsVouchFor) {
    struct Reset {
        ~Reset() { Platform::SetDiskNumberFile(""); }
    } reset;
    const VxTest::TempFolder storage("disk-numbers");
    const std::string file = storage.File("diskNumbers.txt");
    Platform::SetDiskNumberFile(file);
    ASSERT_EQ(StartWith({"naa.A", "naa.B"}), (Listed{{0, "sda"}, {1, "sdb"}}));
    const struct {
        const char* what;
        bool damaged;
        CVouchedDiskNumbers vouched;
        std::vector<std::string> disks;
        Listed listed;
    } losses[] = {
        {"lost in every copy",
         false,
         {{{"wwid:naa.A", 0}, {"wwid:naa.B", 1}}, 0},
         {"naa.A", "naa.B", "naa.C"},
         Listed{{0, "sda"}, {1, "sdb"}, {1024, "sdc"}}},
        {"lost again, the disk numbered past the first loss gone",
         false,
         {{{"wwid:naa.A", 0}, {"wwid:naa.B", 1}}, 1024},
         {"naa.A", "naa.B", "naa.D"},
         Listed{{0, "sda"}, {1, "sdb"}, {2048, "sdc"}}},
        {"damaged in both files",
         true,
         {{{"wwid:naa.A", 0}, {"wwid:naa.D", 2048}}, 2048},
         {"naa.A", "naa.D", "naa.E"},
         Listed{{0, "sda"}, {2048, "sdb"}, {4098, "sdc"}}},
    };
    for (const auto& loss : losses) {
        SCOPED_TRACE(loss.what);
        for (const std::string& lost : {file, file + ".copy"}) {
            if (loss.damaged) {
                std::ofstream(lost, std::ios::trunc) << "\x01 not it\n";
            } else {
                fs::remove(lost);
            }
        }
        Platform::SetDiskNumberFile(file, true, [&] { return loss.vouched; });
        EXPECT_EQ(StartWith(loss.disks), loss.listed);
        TakeDamagedRecords();
    }
}

// A disk seen for the first time while the file cannot be written (a full disk) waits unlisted,
// and the disks the file holds are listed as they were; every look tries the file again, and once
// it is written the disk is listed with the number it holds. A start meanwhile (a kill -9 before
// the file could be written) may give that number to another disk: it was never listed.
TEST(DiskNumbers, ADiskWhoseNumberCannotBeWrittenIsListedOnceItIs) {
    const VxTest::TempFolder storage("disk-numbers");
    const std::string file = storage.File("diskNumbers.txt");
    Platform::SetDiskNumberFile(file);
    struct Reset {
        ~Reset() { Platform::SetDiskNumberFile(""); }
    } reset;
    CFixtureTree tree;
    const auto add = [&](const std::string& disk, const std::string& wwid) {
        tree.Disk(disk, "8:0", 100);
        tree.Write("sys/devices/fixture/" + disk + "/wwid", wwid + "\n");
    };
    const auto numbers = [&] {
        Listed listed;
        for (const Platform::CNumberedDisk& disk : Platform::NumberDisks(tree.Roots())) {
            listed.emplace_back(disk.m_Number, disk.m_Name);
        }
        return listed;
    };
    add("sda", "naa.A");
    add("sdb", "naa.B");
    ASSERT_EQ(numbers(), (Listed{{0, "sda"}, {1, "sdb"}}));
    uint32_t number = 0;
    add("sdc", "naa.C");
    {
        const VxTest::CFullDisk full;
        EXPECT_EQ(numbers(), (Listed{{0, "sda"}, {1, "sdb"}}));
        EXPECT_EQ(numbers(), (Listed{{0, "sda"}, {1, "sdb"}}));
        EXPECT_FALSE(Platform::FindDiskNumber(tree.Roots(), "sdc", number));
    }
    EXPECT_EQ(numbers(), (Listed{{0, "sda"}, {1, "sdb"}, {2, "sdc"}}));
    EXPECT_NE(CKeptRecord(file).Read().body.find("2 wwid:naa.C\n"), std::string::npos);

    add("sdd", "naa.D");
    {
        const VxTest::CFullDisk full;
        EXPECT_EQ(numbers(), (Listed{{0, "sda"}, {1, "sdb"}, {2, "sdc"}}));
        EXPECT_FALSE(Platform::FindDiskNumber(tree.Roots(), "sdd", number));
    }
    // Killed before the file could take it: the next start gives the number to the disk it meets
    // first, which no caller saw on the other.
    Platform::SetDiskNumberFile(file);
    EXPECT_EQ(StartWith({"naa.E", "naa.A", "naa.B", "naa.C", "naa.D"}),
              (Listed{{0, "sdb"}, {1, "sdc"}, {2, "sdd"}, {3, "sda"}, {4, "sde"}}));
}

TEST(DiskNumbers, NaturalOrderComparesDigitRunsAsNumbers) {
    const std::vector<std::pair<std::string, std::string>> ordered = {
        {"sda", "sdb"},          {"sdaa", "sdz"}, {"sda", "sda1"}, {"nvme2n1", "nvme10n1"},
        {"nvme1n2", "nvme1n10"}, {"a01", "a1"},   {"a1", "a02"},   {"x9y", "x10"},
    };
    for (const auto& [lower, higher] : ordered) {
        EXPECT_TRUE(Platform::NaturalNameLess(lower, higher)) << lower << " < " << higher;
        EXPECT_FALSE(Platform::NaturalNameLess(higher, lower)) << higher << " > " << lower;
    }
    EXPECT_FALSE(Platform::NaturalNameLess("sda", "sda"));
}

class PartitionTable : public ::testing::Test {
protected:
    void SetUp() override {
        // Disk 0: sda, a partitioned disk with one partition of each kind of use.
        m_Tree.Disk("sda", "8:0", 10000000)
            .Partition("sda", "sda1", 1, "8:1", 2048, 1048576)
            .Partition("sda", "sda2", 2, "8:2", 1050624, 2097152)
            .Partition("sda", "sda3", 3, "8:3", 3147776, 409600)
            .Partition("sda", "sda10", 10, "8:10", 3557376, 2048)
            .Partition("sda", "sda4", 4, "8:4", 3559424, 2048)
            .Partition("sda", "sda5", 5, "8:5", 3561472, 2048)
            .Folder("sys/block/sda/queue")
            .Folder("sys/block/sda/sda3/holders/dm-0")
            .Folder("sys/block/sda/sda4/holders/md127");
        // Disk 1: sdb, removable: its volumes never count.
        m_Tree.Disk("sdb", "8:16", 4000)
            .Write("sys/block/sdb/removable", "1\n")
            .Partition("sdb", "sdb1", 1, "8:17", 2048, 1000);
        // Disk 2: sdc, whole disk held by an md array. Disk 3: sdd, empty. Disk 4: vda, a file
        // system on the whole disk, mounted as the root.
        m_Tree.Disk("sdc", "8:32", 5000).Folder("sys/block/sdc/holders/md0");
        m_Tree.Disk("sdd", "8:48", 6000);
        m_Tree.Disk("vda", "254:0", 7000);
        m_Tree.Folder("sys/block/loop0");

        m_Tree.Write("proc/self/mountinfo",
                     "22 28 0:21 / /proc rw,relatime - proc proc rw\n"
                     "28 1 254:0 / / rw,relatime - ext4 /dev/vda rw\n"
                     "40 28 8:1 /sub /srv/bound rw shared:5 - ext4 /dev/sda1 rw\n"
                     "41 28 8:1 / /boot\\040efi rw shared:5 master:1 - ext4 /dev/sda1 rw\n"
                     "42 28 8:17 / /media/stick rw - vfat /dev/sdb1 rw\n");
        m_Tree.Write("proc/swaps",
                     "Filename\t\t\t\tType\t\tSize\t\tUsed\t\tPriority\n"
                     "/dev/sda2                               partition\t1048572\t\t0\t\t-2\n"
                     "/swap\\040file                          file\t\t1024\t\t0\t\t-3\n");
        m_Tree.Install();
    }

    CFixtureTree m_Tree;
};

TEST_F(PartitionTable, ListsPartitionsInOrderWithWhatUsesThem) {
    const std::vector<CSystemPartition> expected = {
        Record(2048, 1048576, "/boot efi", "", "/dev/sda1"), // mounted: its root's mount point
        Record(1050624, 2097152, "[SWAP]", "", "/dev/sda2"),
        Record(3147776, 409600, "[dm-0]", "", "/dev/sda3"), // LVM or another dm target on it
        Record(3559424, 2048, "[md127]", "", "/dev/sda4"),
        Record(3561472, 2048, "", "", "/dev/sda5"),
        Record(3557376, 2048, "", "", "/dev/sda10"),
    };
    EXPECT_EQ(Partitions("Disk 0"), expected);
}

TEST_F(PartitionTable, GivesAWholeDiskThatHoldsDataAsOneVolume) {
    EXPECT_EQ(Partitions("Disk 2"),
              std::vector<CSystemPartition>{Record(0, 5000, "[md0]", "", "/dev/sdc")});
    EXPECT_EQ(Partitions("Disk 4"),
              std::vector<CSystemPartition>{Record(0, 7000, "/", "", "/dev/vda")});
    EXPECT_TRUE(Partitions("Disk 3").empty());
}

TEST_F(PartitionTable, ListsNothingOfARemovableDisk) {
    EXPECT_TRUE(Partitions("Disk 1").empty());
}

TEST_F(PartitionTable, AcceptsOnlyDiskAndADecimalNumber) {
    const std::vector<CSystemPartition> disk4 = {Record(0, 7000, "/", "", "/dev/vda")};
    for (const char* name : {"Disk 4", "Disk  4", "Disk \t4", "Disk 04", "Disk +4"}) {
        EXPECT_EQ(Partitions(name), disk4) << name;
    }
    for (const char* name : {"disk 4", "Disk4", "Disk ", "Disk", "Disk 4 ", "Disk 4x", "Disk x4",
                             "Disk -4", "Disk 5", "Disk 4294967296", "", "vda"}) {
        EXPECT_TRUE(Partitions(name).empty()) << name;
    }
}

TEST_F(PartitionTable, ReadsLabelsAsUtf8) {
    // A UTF-8 label stays as it is; a label in ISO 8859-1 is made UTF-8.
    if (!m_Tree.LabelledFileSystem("dev/sda5", "D\xC3\xA4t\xC3\xA4") ||
        !m_Tree.LabelledFileSystem("dev/sda10", "\xE9t\xE9")) {
        GTEST_SKIP() << "mke2fs cannot make a file system here";
    }
    const std::vector<CSystemPartition> partitions = Partitions("Disk 0");
    ASSERT_EQ(partitions.size(), 6u);
    EXPECT_EQ(partitions[4].m_Label, "D\xC3\xA4t\xC3\xA4");
    EXPECT_EQ(partitions[4].m_MountPoint, "");
    EXPECT_EQ(partitions[5].m_Label, "\xC3\xA9t\xC3\xA9");
}

TEST_F(PartitionTable, GivesAnUnpartitionedDiskWithAFileSystemAsOneVolume) {
    if (!m_Tree.LabelledFileSystem("dev/sdd", "whole")) {
        GTEST_SKIP() << "mke2fs cannot make a file system here";
    }
    EXPECT_EQ(Partitions("Disk 3"),
              std::vector<CSystemPartition>{Record(0, 6000, "", "whole", "/dev/sdd")});
}

TEST(Partitions, TextsThatAreNotUtf8AreTakenAsLatin1) {
    const struct {
        std::string m_Input;
        std::string m_Output;
    } cases[] = {
        {"", ""},
        {"/mnt/data", "/mnt/data"},
        {"D\xC3\xA4t\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80",
         "D\xC3\xA4t\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80"},
        {"\xE9t\xE9", "\xC3\xA9t\xC3\xA9"},                       // a lone ISO 8859-1 byte
        {"\xC3", "\xC3\x83"},                                     // cut sequence
        {"\xC0\x80", "\xC3\x80\xC2\x80"},                         // overlong form
        {"\xED\xA0\x80", "\xC3\xAD\xC2\xA0\xC2\x80"},             // surrogate
        {"\xF4\x90\x80\x80", "\xC3\xB4\xC2\x90\xC2\x80\xC2\x80"}, // above U+10FFFF
    };
    for (const auto& c : cases) {
        std::string output = "stale";
        CSystemPartition::ConvertToUTF8(c.m_Input, output);
        EXPECT_EQ(output, c.m_Output) << c.m_Input;
        std::string same = c.m_Input;
        CSystemPartition::ConvertToUTF8(same, same);
        EXPECT_EQ(same, c.m_Output) << c.m_Input;
    }
}

TEST(Partitions, RealDisksOfThisMachineList) {
    for (const Platform::CNumberedDisk& disk : Platform::NumberDisks(Platform::GetSystemRoots())) {
        for (const CSystemPartition& partition :
             Partitions("Disk " + std::to_string(disk.m_Number))) {
            EXPECT_EQ(partition.m_VolumePath.rfind("/dev/", 0), 0u) << partition.m_VolumePath;
            EXPECT_GE(partition.m_Length, 0);
        }
    }
}
