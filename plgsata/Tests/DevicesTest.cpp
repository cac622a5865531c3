// The Linux side of the AHCI plugin: which disks sit behind AHCI controllers in sysfs, and the
// kernel's pass-through on files that are not disks.
#include "Linux/AhciDevices_Linux.h"

#include "FixtureTree.h"

#include <gtest/gtest.h>

namespace {

namespace Platform = NAMESPACE_plgsata::Platform;

// A controller bound to a driver, and disks behind its ata ports.
void Controller(CFixtureTree& tree, const std::string& driver, const std::string& function,
                const std::vector<std::string>& disks) {
    const std::string folder = "devices/pci0000:00/" + function;
    tree.Folder("sys/" + folder)
        .Link("sys/bus/pci/drivers/" + driver + "/" + function, "../../../../" + folder)
        .Write("sys/bus/pci/drivers/" + driver + "/bind", "");
    int port = 1;
    for (const std::string& disk : disks) {
        const std::string device =
            folder + "/ata" + std::to_string(port++) + "/host0/target0:0:0/0:0:0:0";
        tree.Folder("sys/" + device).Link("sys/block/" + disk + "/device", "../../" + device);
    }
}

TEST(AhciDisks, TwoControllersGiveAllTheirDisksInDiskNumberOrder) {
    CFixtureTree tree;
    Controller(tree, "ahci", "0000:00:17.0", {"sdc", "sda"});
    Controller(tree, "ahci", "0000:00:1f.2", {"sdb", "sdd"});
    Controller(tree, "megaraid_sas", "0000:3b:00.0", {"sde"});
    // A disk whose path runs through the controller but not through an ata port.
    tree.Folder("sys/devices/pci0000:00/0000:00:17.0/usb1/1-1/host9/target9:0:0/9:0:0:0")
        .Link("sys/block/sdf/device",
              "../../devices/pci0000:00/0000:00:17.0/usb1/1-1/host9/target9:0:0/9:0:0:0");
    tree.Install();

    std::string driver;
    std::vector<std::int32_t> disks{7}; // appended to
    ASSERT_TRUE(Platform::EnumerateAHCIDisks(driver, disks));
    EXPECT_EQ(driver, "ahci");
    EXPECT_EQ(disks, (std::vector<std::int32_t>{7, 0, 2, 1, 3}));
    EXPECT_EQ(Platform::DiskDevicePath(3), "/dev/sdd");
    EXPECT_EQ(Platform::DiskDevicePath(6), "");
}

TEST(AhciDisks, DriverNameMatchesWithoutRegardToCaseButWhole) {
    const struct {
        const char* driver;
        bool found;
    } cases[] = {{"ahci", true}, {"AhCi", true}, {"ahci2", false}, {"xahci", false}};
    for (const auto& c : cases) {
        CFixtureTree tree;
        Controller(tree, c.driver, "0000:00:17.0", {"sda"});
        tree.Install();
        std::string driver = "unchanged";
        std::vector<std::int32_t> disks;
        EXPECT_EQ(Platform::EnumerateAHCIDisks(driver, disks), c.found) << c.driver;
        EXPECT_EQ(driver, c.found ? c.driver : "unchanged") << c.driver;
    }
}

TEST(AhciDisks, DriverVersionFallsBackToTheKernelRelease) {
    CFixtureTree tree;
    tree.Write("proc/sys/kernel/osrelease", "6.1.0-fixture\n").Install();
    EXPECT_EQ(Platform::DriverVersion("ahci"), "6.1.0-fixture");
    tree.Write("sys/module/ahci/version", "3.0\n");
    EXPECT_EQ(Platform::DriverVersion("ahci"), "3.0");
}

TEST(KernelPassThrough, OpensNothingMissingAndSendsNoCommandToAPlainFile) {
    CFixtureTree tree;
    tree.Write("dev/sda", std::string(4096, '\0')).Install();
    Platform::CSgIoAtaTransport transport;
    EXPECT_EQ(transport.Open("/dev/sdz"), nullptr);
    const auto disk = transport.Open("/dev/sda");
    ASSERT_NE(disk, nullptr);
    EXPECT_FALSE(disk->IsSmartCapable());
    Platform::IdentifyWords words{};
    EXPECT_FALSE(disk->IdentifyDevice(words));
}

} // namespace
