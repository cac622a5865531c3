// The walk over sysfs: which controllers are the plugin's, in which order, with which disk and PCI
// address, and what a record's queries fill.
#include "NVMeSimulator.h"
#include "plgflashDevices.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

using NAMESPACE_plgflash::NVMeDevice;
using NAMESPACE_plgflash::NVMeDevices;
using PlgFlashTest::CNVMeSimulator;
using PlgFlashTest::SimDrive;

SimDrive Drive(const std::string& controller, const std::string& disk, const std::string& address,
               const std::string& serial) {
    SimDrive drive;
    drive.controller = controller;
    drive.disk = disk;
    drive.address = address;
    drive.serial = serial;
    return drive;
}

TEST(DeviceScan, ListsPcieControllersOfTheKernelDriverInNaturalOrder) {
    CNVMeSimulator machine;
    SimDrive fabric = Drive("nvme3", "nvme3n1", "0000:5e:00.0", "F");
    fabric.transport = "tcp";
    SimDrive vendorDriver = Drive("nvme4", "nvme4n1", "0000:5f:00.0", "V");
    vendorDriver.driver = "vfio-pci";
    SimDrive upperCase = Drive("nvme5", "nvme5n1", "10000:01:00.0", "U");
    upperCase.driver = "NVME";
    machine.Write({Drive("nvme10", "nvme10n1", "0000:3c:00.0", "B"), fabric, vendorDriver,
                   Drive("nvme2", "nvme2n1", "0000:3b:00.0", "A"), upperCase});

    NVMeDevices devices;
    ASSERT_TRUE(devices.scan());
    ASSERT_EQ(devices.size(), 3u);
    EXPECT_EQ(devices[0].controllerPath, "/dev/nvme2");
    EXPECT_EQ(devices[0].deviceName, "/dev/nvme2n1");
    EXPECT_EQ(devices[0].driver, "nvme");
    EXPECT_EQ(devices[0].bus, 0x3b);
    EXPECT_EQ(devices[1].controllerPath, "/dev/nvme5");
    EXPECT_EQ(devices[1].driver, "NVME");
    EXPECT_EQ(devices[1].segment, 0x10000);
    EXPECT_EQ(devices[1].bus, 1);
    EXPECT_EQ(devices[2].controllerPath, "/dev/nvme10");
    EXPECT_EQ(devices[2].bus, 0x3c);
}

TEST(DeviceScan, FindsNothingWithoutControllersOfTheKernelDriver) {
    CNVMeSimulator machine;
    NVMeDevices devices;
    devices.emplace_back();
    EXPECT_FALSE(devices.scan());
    EXPECT_TRUE(devices.empty());

    SimDrive raid = Drive("nvme0", "nvme0n1", "0000:3b:00.0", "R");
    raid.driver = "nvme-vendor";
    machine.Write({raid});
    EXPECT_FALSE(devices.scan());
}

TEST(DeviceScan, TakesTheLowestNamespaceAndTheMultipathHead) {
    CNVMeSimulator machine;
    machine.Write({Drive("nvme1", "nvme0n2", "0000:3b:00.0", "M")});
    // Paths of subsystem 0 through controller 1; the heads are the subsystem's disks.
    machine.Tree()
        .Folder("sys/class/nvme/nvme1/nvme0c1n2")
        .Folder("sys/class/nvme/nvme1/nvme0c1n1")
        .Folder("sys/class/nvme/nvme1/nvme0c1n10")
        .Disk("nvme0n1", "259:7", 100)
        .Disk("nvme0n10", "259:8", 100);

    NVMeDevices devices;
    ASSERT_TRUE(devices.scan());
    ASSERT_EQ(devices.size(), 1u);
    EXPECT_EQ(devices[0].deviceName, "/dev/nvme0n1");
    EXPECT_EQ(devices[0].controllerPath, "/dev/nvme1");
}

TEST(DeviceScan, SkipsAControllerWithoutADisk) {
    CNVMeSimulator machine;
    machine.Write({Drive("nvme0", "nvme0n1", "0000:3b:00.0", "A")});
    std::filesystem::remove_all(machine.Tree().Root() / "sys/block/nvme0n1");
    NVMeDevices devices;
    EXPECT_FALSE(devices.scan());
}

TEST(DeviceScan, ARecordReadsZeroUntilAQueryFillsItAndKeepsItWhenOneFails) {
    CNVMeSimulator machine;
    SimDrive drive = Drive("nvme0", "nvme0n1", "0000:3b:00.0", "SERIAL1");
    machine.Write({drive});
    NVMeDevices devices;
    ASSERT_TRUE(devices.scan());
    NVMeDevice& device = devices[0];
    const TLXX::NVME_IDENTIFY_CONTROLLER zero{};
    EXPECT_EQ(std::memcmp(&device.identifyControllerData, &zero, sizeof(zero)), 0);
    EXPECT_EQ(device.smartHealthInfo.CompositeTemperature.Get(), 0);

    ASSERT_TRUE(device.queryAll());
    EXPECT_EQ(device.serialNumber(), "SERIAL1");
    EXPECT_EQ(device.vendorId(), 0x144D);
    EXPECT_EQ(device.smartHealthInfo.CompositeTemperature.Get(), 318);
    EXPECT_EQ(device.identifyNamespaceData.LBASize(), 512u);

    drive.temperatureK = 330;
    drive.fail = {"smart"};
    machine.Write({drive});
    EXPECT_FALSE(device.queryAll());
    EXPECT_EQ(device.smartHealthInfo.CompositeTemperature.Get(), 318);
}

} // namespace
