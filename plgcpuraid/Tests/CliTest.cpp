// The VROC tool's listings and command line: the parser on hand-written listings, and the scan and
// the quoting against the tool's stand-in in a temporary install tree.
#include "plgcpuraidCli.h"

#include "TempFolder.h"
#include "TlxModule.h"
#include "TlxxSystem.h"
#include "VrocSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace {

using namespace NAMESPACE_plgcpuraid;
using namespace std::chrono_literals;
using Lines = std::vector<std::string>;

// One controller with an array of two disks holding one volume, and a third disk of its own.
const Lines CONTROLLERS = {
    "--CONTROLLER INFORMATION--",
    "Name: SATA",
    "Type: AHCI",
    "Supported RAID: 0,,1, 10",
    "Vendor ID: 8086",
    "Device ID: 2826",
    "Max Disks/Array: 8 disks",
    "Read Patrol: True",
    "Rebuild On Hot Insert: Maybe",
    "HW Revision: 3",
    "",
    "--ARRAY INFORMATION--",
    "Name: Array_0000",
    "Size: 1.82 TB",
    "Free: 12 GB",
    "Num Disks: 2",
    "Num Vols: 3",
    "Write Cache: sometimes",
    "--VOLUME INFORMATION--",
    "Name: Volume_0000",
    "Raid Level: 1",
    "Size: 100.00 GB",
    "StripeSize: 64 KB",
    "Num Disks: 2",
    "State: Rebuilding",
    "Details: 37% complete",
    "Initialized: True",
    "Block with media errors: 4",
    "Verification errors found: 5",
    "--END DEVICE INFORMATION--",
    "ID: 0-1-0-0",
    "Size: 447.13 GB",
    "Disk Type: SATA",
    "State: Normal",
    "Usage: Array member",
    "Serial Number: S1",
    "Model: DUVUZ SSDSC2KB480G8",
    "Logical sector size: 512 B",
    "--END DEVICE INFORMATION--",
    "ID: 0-2-0-0",
    "Serial Number: S2",
    "--END DEVICE INFORMATION--",
    "ID: 0-3-0-0",
    "Serial Number: S3",
    "Vmd Controller Number: 2",
    "Socket Number: x",
};
const Lines ARRAYS = {"--ARRAY INFORMATION--",
                      "Name: Array_0000",
                      "--VOLUMES IN ARRAY: Array_0000--",
                      "Name: Volume_0000",
                      "--DISKS IN ARRAY: Array_0000--",
                      "ID: 0-1-0-0",
                      "ID: 0-2-0-0"};
const Lines VOLUMES = {"--VOLUME INFORMATION--", "Name: Volume_0000",
                       "--DISKS IN VOLUME: Volume_0000--", "ID: 0-2-0-0", "ID: 0-1-0-0"};

TEST(VrocListing, ParsesTheThreeListingsIntoLinkedRecords) {
    VROCCLIDevices devices;
    ASSERT_TRUE(devices.parseCtrl(CONTROLLERS));
    ASSERT_TRUE(devices.parseArraysDisks(ARRAYS));
    ASSERT_TRUE(devices.parseVolumesDisks(VOLUMES));
    devices.checkCounts();

    ASSERT_EQ(devices.m_VROCCLIControllers.size(), 1u);
    const VROCCLIController& controller = devices.m_VROCCLIControllers[0];
    EXPECT_EQ(controller.type, "AHCI");
    EXPECT_EQ(controller.supportedRaid, (Lines{"0", "1", " 10"}));
    EXPECT_EQ(controller.vendorId, 0x8086);
    EXPECT_EQ(controller.maxDisksPerArray, 8);
    EXPECT_TRUE(controller.readPatrol);
    EXPECT_FALSE(controller.rebuildOnHotInsert);
    EXPECT_EQ(controller.arrays, (Lines{"Array_0000"}));
    EXPECT_EQ(controller.volumes, (Lines{"Volume_0000"}));
    EXPECT_EQ(controller.disks, (Lines{"0-1-0-0", "0-2-0-0", "0-3-0-0"}));

    const VROCCLIArray& array = devices.m_VROCCLIArrays.at(0);
    EXPECT_DOUBLE_EQ(array.size, 1.82);
    EXPECT_EQ(array.sizeUnit, "TB");
    EXPECT_EQ(array.freeSizeUnit, "GB");
    EXPECT_TRUE(array.writeCache) << "a word that is no boolean leaves the default";
    EXPECT_EQ(array.numOfVolumes, 1u) << "the count follows the listed members";
    EXPECT_EQ(array.disks, (Lines{"0-1-0-0", "0-2-0-0"}));

    const VROCCLIVolume& volume = devices.m_VROCCLIVolumes.at(0);
    EXPECT_EQ(volume.arrayName, "Array_0000");
    EXPECT_EQ(volume.progress, 37);
    EXPECT_TRUE(volume.initialized);
    EXPECT_EQ(volume.mediaErrorBlocks, 4);
    EXPECT_EQ(volume.verificationErrors, 5);
    EXPECT_EQ(volume.disks, (Lines{"0-2-0-0", "0-1-0-0"}));

    const VROCCLIDisk& disk = devices.m_VROCCLIDisks.at(0);
    EXPECT_EQ(disk.idNumbers[1], 1);
    EXPECT_EQ(disk.logicalSectorSize, 512);
    EXPECT_EQ(disk.arrayName, "Array_0000");
    EXPECT_EQ(disk.volumes, (Lines{"Volume_0000"}));
    EXPECT_EQ(devices.m_VROCCLIDisks.at(2).vmdControllerNumber, 2);
    EXPECT_EQ(devices.m_VROCCLIDisks.at(2).socketNumber, 0) << "a rejected number reads as 0";
    EXPECT_TRUE(devices.m_VROCCLIDisks.at(2).arrayName.empty());
}

TEST(VrocListing, RefusesWhatCannotBeTheTool) {
    const struct {
        const char* what;
        Lines controllers, arrays, volumes;
    } cases[] = {
        {"a banner without a colon", {"Duvuz VROC CLI", "--CONTROLLER INFORMATION--"}, {}, {}},
        {"three numbers in a disk ID",
         {"--CONTROLLER INFORMATION--", "Name: SATA", "--END DEVICE INFORMATION--", "ID: 0-1-0"},
         {},
         {}},
        {"a piece of a disk ID that is no number",
         {"--CONTROLLER INFORMATION--", "Name: SATA", "--END DEVICE INFORMATION--", "ID: 0-1-x-0"},
         {},
         {}},
        {"an array the controllers did not list",
         CONTROLLERS,
         {"--ARRAY INFORMATION--", "Name: Array_0009"},
         {}},
        {"a volume the controllers did not list",
         CONTROLLERS,
         {"--ARRAY INFORMATION--", "Name: Array_0000", "--VOLUMES IN ARRAY: Array_0000--",
          "Name: Volume_0009"},
         {}},
        {"a disk the controllers did not list",
         CONTROLLERS,
         ARRAYS,
         {"--VOLUME INFORMATION--", "Name: Volume_0000", "--DISKS IN VOLUME: Volume_0000--",
          "ID: 9-9-9-9"}},
    };
    for (const auto& entry : cases) {
        VROCCLIDevices devices;
        const bool parsed = devices.parseCtrl(entry.controllers) &&
                            devices.parseArraysDisks(entry.arrays) &&
                            devices.parseVolumesDisks(entry.volumes);
        EXPECT_FALSE(parsed) << entry.what;
    }
}

TEST(VrocListing, KeepsLinesWithoutTheirRecordAway) {
    VROCCLIDevices devices;
    // A volume header straight after a controller keeps the controller section: its name opens
    // another controller. Lines before any record touch nothing.
    ASSERT_TRUE(devices.parseCtrl(
        {"Type: AHCI", "--ARRAY INFORMATION--", "Size: 1 GB", "--END DEVICE INFORMATION--",
         "Serial Number: S9", "--CONTROLLER INFORMATION--", "Name: SATA: first",
         "--VOLUME INFORMATION--", "Name: Volume_0000", "State: Normal", "Details: 40% complete"}));
    ASSERT_EQ(devices.m_VROCCLIControllers.size(), 2u);
    EXPECT_EQ(devices.m_VROCCLIControllers[0].name, "SATA: first");
    EXPECT_EQ(devices.m_VROCCLIControllers[1].name, "Volume_0000");
    EXPECT_TRUE(devices.m_VROCCLIArrays.empty());
    EXPECT_TRUE(devices.m_VROCCLIDisks.empty());
}

class VrocTool : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(folder.Path() / "bin");
        TLX::Misc::CTlxApplication::SetProgramDirectory(folder.Path().string());
        simulator.InstallTool("7.5");
    }
    void TearDown() override { TLX::Misc::CTlxApplication::SetProgramDirectory(""); }

    static VrocTest::SimController Machine() {
        VrocTest::SimController controller;
        VrocTest::SimDisk first;
        VrocTest::SimDisk second;
        second.id = "0-2-0-0";
        second.serial = "S2";
        VrocTest::SimDisk third;
        third.id = "0-3-0-0";
        third.serial = "S3";
        controller.disks = {first, second, third};
        VrocTest::SimArray array;
        array.disks = {"0-1-0-0", "0-2-0-0"};
        array.volumes = {VrocTest::SimVolume()};
        controller.arrays = {array};
        return controller;
    }

    VxTest::TempFolder folder{"plgcpuraid"};
    VrocTest::CVrocSimulator simulator{folder.Path() / "bin"};
};

TEST_F(VrocTool, ScanReadsTheToolOfTheDriverVersion) {
    simulator.Write({Machine()});
    VROCCLIDevices devices;
    ASSERT_TRUE(devices.scan("7.5", 30s));
    ASSERT_EQ(devices.m_VROCCLIControllers.size(), 1u);
    EXPECT_EQ(devices.m_VROCCLIArrays.at(0).disks, (Lines{"0-1-0-0", "0-2-0-0"}));
    EXPECT_EQ(devices.m_VROCCLIVolumes.at(0).disks, (Lines{"0-1-0-0", "0-2-0-0"}));
    EXPECT_EQ(devices.m_VROCCLIDisks.size(), 3u);

    EXPECT_FALSE(devices.scan("7.6", 30s)) << "no tool runs for an unsupported version";
    EXPECT_FALSE(devices.scan("7.7", 30s)) << "the tool of 7.7 is not installed";
}

TEST_F(VrocTool, ScanFailsOnGarbageAndOnAToolThatDoesNotEnd) {
    simulator.Write({Machine()}, {{"-I -a", "garbage", "Duvuz VROC CLI 7.5"}});
    VROCCLIDevices devices;
    EXPECT_FALSE(devices.scan("7.5", 30s));

    simulator.SetFaults({{"-I -v", "hang", ""}});
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(devices.scan("7.5", 300ms));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 30s);

    simulator.SetFaults({});
    EXPECT_TRUE(devices.scan("7.5", 30s));
}

// The stand-in's listings as the tool's grammar has them, byte for byte.
TEST_F(VrocTool, TheStandInPrintsTheListingsInTheToolsGrammar) {
    VrocTest::SimController controller;
    VrocTest::SimDisk disk;
    controller.disks = {disk};
    VrocTest::SimArray array;
    array.disks = {"0-1-0-0"};
    VrocTest::SimVolume volume;
    volume.raidLevel = "0";
    volume.details = "";
    array.volumes = {volume};
    controller.arrays = {array};
    simulator.Write({controller});
    const auto run = [](const char* arguments) {
        std::string output;
        std::vector<std::string> lines;
        EXPECT_EQ(TLXX::CSystem::ExecuteCommand(ToolPath("7.5"), arguments, lines), 1u);
        for (const std::string& line : lines) {
            output += line + "\n";
        }
        return output;
    };
    EXPECT_EQ(run("-I -c"), "--CONTROLLER INFORMATION--\n"
                            "Name: SATA\n"
                            "Type: AHCI\n"
                            "Supported RAID: 0,1,10\n"
                            "Vendor ID: 8086\n"
                            "Device ID: 2826\n"
                            "Max Disks/Array: 6\n"
                            "Read Patrol: False\n"
                            "Rebuild On Hot Insert: False\n"
                            "\n"
                            "--ARRAY INFORMATION--\n"
                            "Name: Array_0000\n"
                            "Size: 894.25 GB\n"
                            "Free: 694.25 GB\n"
                            "Num Disks: 1\n"
                            "Num Vols: 1\n"
                            "Write Cache: True\n"
                            "\n"
                            "--VOLUME INFORMATION--\n"
                            "Name: Volume_0000\n"
                            "Raid Level: 0\n"
                            "Size: 100.00 GB\n"
                            "StripeSize: 64 KB\n"
                            "Num Disks: 1\n"
                            "State: Normal\n"
                            "Details: \n"
                            "System: False\n"
                            "Initialized: True\n"
                            "Cache Policy: Off\n"
                            "Block with media errors: 0\n"
                            "Verification errors found: 0\n"
                            "\n"
                            "--END DEVICE INFORMATION--\n"
                            "ID: 0-1-0-0\n"
                            "Type: Disk\n"
                            "Disk Type: SATA\n"
                            "Size: 447.13 GB\n"
                            "State: Normal\n"
                            "Usage: Pass through\n"
                            "Serial Number: S1\n"
                            "Model: DUVUZ SSDSC2KB480G8\n"
                            "Logical sector size: 512 B\n"
                            "\n");
    EXPECT_EQ(run("-I -a"), "--ARRAY INFORMATION--\n"
                            "Name: Array_0000\n"
                            "Size: 894.25 GB\n"
                            "Free: 694.25 GB\n"
                            "Num Disks: 1\n"
                            "Num Vols: 1\n"
                            "Write Cache: True\n"
                            "\n"
                            "--VOLUMES IN ARRAY: Array_0000--\n"
                            "Name: Volume_0000\n"
                            "\n"
                            "--DISKS IN ARRAY: Array_0000--\n"
                            "ID: 0-1-0-0\n"
                            "\n");
    EXPECT_EQ(run("-I -v"), "--VOLUME INFORMATION--\n"
                            "Name: Volume_0000\n"
                            "Raid Level: 0\n"
                            "Size: 100.00 GB\n"
                            "StripeSize: 64 KB\n"
                            "Num Disks: 1\n"
                            "State: Normal\n"
                            "Details: \n"
                            "System: False\n"
                            "Initialized: True\n"
                            "Cache Policy: Off\n"
                            "Block with media errors: 0\n"
                            "Verification errors found: 0\n"
                            "\n"
                            "--DISKS IN VOLUME: Volume_0000--\n"
                            "ID: 0-1-0-0\n"
                            "\n");
}

TEST_F(VrocTool, AQuotedNameReachesTheToolAsOneArgument) {
    simulator.Write({Machine()});
    const std::string name = "Vol $(touch pwned) \"quoted\" 'single' `tick` \\back; & | >x";
    std::string output;
    ASSERT_EQ(
        TLXX::CSystem::ExecuteCommand(ToolPath("7.5"), "-M -D " + QuoteArgument(name), output), 1u);
    ASSERT_EQ(simulator.Commands().size(), 1u);
    EXPECT_EQ(simulator.Commands()[0], (Lines{"-M", "-D", name}));
    EXPECT_FALSE(std::filesystem::exists(folder.Path() / "pwned"));
    EXPECT_FALSE(std::filesystem::exists("x"));
}

} // namespace
