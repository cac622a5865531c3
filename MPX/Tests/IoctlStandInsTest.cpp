// The device nodes' stand-ins of the AHCI disks and the NVMe controllers, as strict as the kernel:
// each is loaded into the test (its own copy of the calls it takes over, reached by name) on a
// simulator's machine, answers the commands the plugin sends, and refuses what the kernel's
// drivers refuse.
#include "AhciSimulator.h"
#include "NVMeSimulator.h"
#include "TlxxNVMe.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <linux/fs.h>
#include <linux/nvme_ioctl.h>
#include <scsi/sg.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdlib>
#include <string>

namespace {

using OpenFunction = int (*)(const char*, int, ...);
using CloseFunction = int (*)(int);
using IoctlFunction = int (*)(int, unsigned long, ...);

// A stand-in loaded on the machine of a tree, with the state file named by its variable.
struct StandIn {
    StandIn(const std::string& library, const std::filesystem::path& tree, const char* variable,
            const std::filesystem::path& state) {
        ::setenv("VX_STAND_IN_TREE", tree.c_str(), 1);
        ::setenv(variable, state.c_str(), 1);
        handle = ::dlopen((std::string(VX_VENDOR_STAND_INS) + "/" + library).c_str(),
                          RTLD_NOW | RTLD_LOCAL);
        ::unsetenv("VX_STAND_IN_TREE");
        ::unsetenv(variable);
        if (handle != nullptr) {
            open = reinterpret_cast<OpenFunction>(::dlsym(handle, "open"));
            close = reinterpret_cast<CloseFunction>(::dlsym(handle, "close"));
            ioctl = reinterpret_cast<IoctlFunction>(::dlsym(handle, "ioctl"));
        }
    }

    // The ioctl's result, or minus its errno value.
    int Control(int descriptor, unsigned long request, void* argument) const {
        const int result = ioctl(descriptor, request, argument);
        return result < 0 ? -errno : result;
    }

    void* handle = nullptr;
    OpenFunction open = nullptr;
    CloseFunction close = nullptr;
    IoctlFunction ioctl = nullptr;
};

class AhciIoctlStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = new PlgSataTest::CAhciSimulator;
        sim->Write({PlgSataTest::AHCI_FUNCTION}, Disks());
        standIn =
            new StandIn("ahci_ioctl.so", sim->Tree().Root(), "AHCI_IOCTL_STATE", sim->StateFile());
    }

    static std::vector<PlgSataTest::SimAtaDisk> Disks() {
        PlgSataTest::SimAtaDisk smart("sda", 1, "8:0");
        smart.identify = PlgSataTest::Identify("ACME HD500", "SER-A", "FW1", true, false);
        smart.smart = PlgSataTest::Smart({{194, 100, 41}});
        smart.bytes = 1048576;
        PlgSataTest::SimAtaDisk plain("sdb", 2, "8:16");
        plain.identify = PlgSataTest::Identify("ACME HD500", "SER-B", "FW1", false, false);
        return {smart, plain};
    }

    // The machine's tree goes; the library stays loaded, as a process keeps what it preloaded.
    static void TearDownTestSuite() { delete sim; }

    void SetUp() override {
        ASSERT_NE(standIn->handle, nullptr) << ::dlerror();
        for (const char* disk : {"sda", "sdb"}) {
            const std::string node = (sim->Tree().Root() / "dev" / disk).string();
            descriptors.push_back(standIn->open(node.c_str(), O_RDONLY | O_NONBLOCK));
            ASSERT_GE(descriptors.back(), 0) << node;
        }
    }

    void TearDown() override {
        for (int descriptor : descriptors)
            standIn->close(descriptor);
    }

    // SG_IO of an ATA PASS-THROUGH (16) PIO data-in command of one sector.
    static sg_io_hdr_t PassThrough(std::array<unsigned char, 16>& cdb, unsigned char command,
                                   unsigned char features, std::array<std::uint8_t, 512>& sector,
                                   std::array<unsigned char, 32>& sense) {
        cdb = {0x85, 4 << 1, 0x0E, 0, features, 0, 1, 0, 1, 0, 0x4F, 0, 0xC2, 0xA0, command, 0};
        sg_io_hdr_t header{};
        header.interface_id = 'S';
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        header.cmd_len = 16;
        header.cmdp = cdb.data();
        header.dxfer_len = static_cast<unsigned>(sector.size());
        header.dxferp = sector.data();
        header.mx_sb_len = static_cast<unsigned char>(sense.size());
        header.sbp = sense.data();
        return header;
    }

    static inline PlgSataTest::CAhciSimulator* sim = nullptr;
    static inline StandIn* standIn = nullptr;
    std::vector<int> descriptors;
};

TEST_F(AhciIoctlStandIn, AnswersIdentifyAndSmartAndAbortsEveryOtherCommand) {
    const struct {
        const char* what;
        std::size_t disk;
        unsigned char command, features;
        unsigned char status;
    } cases[] = {
        {"IDENTIFY DEVICE", 0, 0xEC, 0, 0},
        {"SMART READ DATA", 0, 0xB0, 0xD0, 0},
        {"SMART READ DATA of a disk without SMART", 1, 0xB0, 0xD0, 2},
        {"SMART RETURN STATUS", 0, 0xB0, 0xDA, 2},
        {"SECURITY ERASE UNIT", 0, 0xF4, 0, 2},
        {"WRITE SECTORS", 0, 0x30, 0, 2},
    };
    for (const auto& entry : cases) {
        SCOPED_TRACE(entry.what);
        std::array<unsigned char, 16> cdb{};
        std::array<std::uint8_t, 512> sector{};
        std::array<unsigned char, 32> sense{};
        sg_io_hdr_t header = PassThrough(cdb, entry.command, entry.features, sector, sense);
        ASSERT_EQ(standIn->Control(descriptors[entry.disk], SG_IO, &header), 0);
        EXPECT_EQ(header.status, entry.status);
        EXPECT_EQ(header.driver_status, entry.status == 0 ? 0 : 0x08);
        if (entry.status != 0) {
            EXPECT_EQ(sense[2] & 0x0F, 0x0B); // ABORTED COMMAND
        }
    }
    // The serial number in words 10 to 19 of IDENTIFY, each word sent low byte first, and the
    // temperature in the SMART table.
    std::array<unsigned char, 16> cdb{};
    std::array<std::uint8_t, 512> sector{};
    std::array<unsigned char, 32> sense{};
    sg_io_hdr_t header = PassThrough(cdb, 0xEC, 0, sector, sense);
    ASSERT_EQ(standIn->Control(descriptors[0], SG_IO, &header), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&sector[20]), 6), "ES-R A");
    header = PassThrough(cdb, 0xB0, 0xD0, sector, sense);
    ASSERT_EQ(standIn->Control(descriptors[0], SG_IO, &header), 0);
    EXPECT_EQ(sector[2], 194);
    EXPECT_EQ(sector[7], 41);
}

// A disk whose IDENTIFY fails answers it EIO and still answers its other commands; the other
// disk answers as before.
TEST_F(AhciIoctlStandIn, FailsTheIdentifyOfADiskWhoseStateSaysSo) {
    std::vector<PlgSataTest::SimAtaDisk> disks = Disks();
    disks[1].failIdentify = true;
    sim->Write({PlgSataTest::AHCI_FUNCTION}, disks);
    std::array<unsigned char, 16> cdb{};
    std::array<std::uint8_t, 512> sector{};
    std::array<unsigned char, 32> sense{};
    sg_io_hdr_t header = PassThrough(cdb, 0xEC, 0, sector, sense);
    EXPECT_EQ(standIn->Control(descriptors[1], SG_IO, &header), -EIO);
    header = PassThrough(cdb, 0xEC, 0, sector, sense);
    EXPECT_EQ(standIn->Control(descriptors[0], SG_IO, &header), 0);
    EXPECT_EQ(header.status, 0);
    std::uint64_t bytes = 0;
    EXPECT_EQ(standIn->Control(descriptors[1], BLKGETSIZE64, &bytes), 0);
    sim->Write({PlgSataTest::AHCI_FUNCTION}, Disks());
    header = PassThrough(cdb, 0xEC, 0, sector, sense);
    EXPECT_EQ(standIn->Control(descriptors[1], SG_IO, &header), 0);
}

TEST_F(AhciIoctlStandIn, RefusesWhatTheBlockLayerRefuses) {
    std::array<unsigned char, 16> cdb{};
    std::array<std::uint8_t, 512> sector{};
    std::array<unsigned char, 32> sense{};
    sg_io_hdr_t header = PassThrough(cdb, 0xEC, 0, sector, sense);
    header.interface_id = 'Q';
    EXPECT_EQ(standIn->Control(descriptors[0], SG_IO, &header), -ENOSYS);
    header = PassThrough(cdb, 0xEC, 0, sector, sense);
    header.cmd_len = 17;
    EXPECT_EQ(standIn->Control(descriptors[0], SG_IO, &header), -EINVAL);
    EXPECT_EQ(standIn->Control(descriptors[0], SG_IO, nullptr), -EFAULT);
    EXPECT_EQ(standIn->Control(descriptors[0], BLKGETSIZE64, nullptr), -EFAULT);
    std::uint64_t bytes = 0;
    EXPECT_EQ(standIn->Control(descriptors[0], BLKGETSIZE64, &bytes), 0);
    EXPECT_EQ(bytes, 1048576u);
    int version = 0;
    EXPECT_EQ(standIn->Control(descriptors[0], SG_GET_VERSION_NUM, &version), 0);
    EXPECT_GE(version, 30000);
    EXPECT_EQ(standIn->Control(descriptors[0], NVME_IOCTL_ADMIN_CMD, &version), -ENOTTY);
}

class NVMeIoctlStandIn : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        sim = new PlgFlashTest::CNVMeSimulator;
        PlgFlashTest::SimDrive drive;
        drive.serial = "S3NX0K900001";
        sim->Write({drive});
        standIn = new StandIn("nvme_ioctl.so", sim->Tree().Root(), "NVME_IOCTL_STATE",
                              sim->Tree().Root() / "nvme-state.json");
    }

    static void TearDownTestSuite() { delete sim; }

    void SetUp() override {
        ASSERT_NE(standIn->handle, nullptr) << ::dlerror();
        const std::string node = (sim->Tree().Root() / "dev" / "nvme0").string();
        descriptor = standIn->open(node.c_str(), O_RDONLY);
        ASSERT_GE(descriptor, 0) << node;
    }

    void TearDown() override { standIn->close(descriptor); }

    static inline PlgFlashTest::CNVMeSimulator* sim = nullptr;
    static inline StandIn* standIn = nullptr;
    int descriptor = -1;
};

TEST_F(NVMeIoctlStandIn, AnswersTheDrivesAdminCommandsAndRefusesWhatTheDriverRefuses) {
    std::array<std::uint8_t, 4096> data{};
    const auto command = [&](unsigned char opcode, unsigned cdw10) {
        nvme_admin_cmd request{};
        request.opcode = opcode;
        request.cdw10 = cdw10;
        request.addr = reinterpret_cast<std::uintptr_t>(data.data());
        request.data_len = static_cast<unsigned>(data.size());
        return request;
    };
    nvme_admin_cmd identify = command(0x06, 1);
    ASSERT_EQ(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, &identify), 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&data[4]), 12), "S3NX0K900001");
    nvme_admin_cmd health = command(0x02, 0x02 | (127u << 16));
    EXPECT_EQ(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, &health), 0);
    // A command the drive does not know completes with an error status; one with flags, or
    // with data and no buffer, is refused by the driver.
    nvme_admin_cmd format = command(0x80, 0);
    EXPECT_GT(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, &format), 0);
    nvme_admin_cmd flagged = command(0x06, 1);
    flagged.flags = 1;
    EXPECT_EQ(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, &flagged), -EINVAL);
    nvme_admin_cmd unbuffered = command(0x06, 1);
    unbuffered.addr = 0;
    EXPECT_EQ(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, &unbuffered), -EFAULT);
    EXPECT_EQ(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, nullptr), -EFAULT);
    EXPECT_EQ(standIn->Control(descriptor, NVME_IOCTL_ID, nullptr), -ENOTTY);
}

TEST_F(NVMeIoctlStandIn, AControllerThatLeftTheStateAnswersNoDevice) {
    sim->Write({});
    std::array<std::uint8_t, 4096> data{};
    nvme_admin_cmd identify{};
    identify.opcode = 0x06;
    identify.cdw10 = 1;
    identify.addr = reinterpret_cast<std::uintptr_t>(data.data());
    identify.data_len = static_cast<unsigned>(data.size());
    EXPECT_EQ(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, &identify), -ENODEV);
    PlgFlashTest::SimDrive drive;
    drive.serial = "S3NX0K900001";
    sim->Write({drive});
}

// A controller whose pages are garbled answers an Identify Controller of zeros and a namespace
// whose capacity exceeds its size, each with success.
TEST_F(NVMeIoctlStandIn, AGarbledControllerAnswersPagesThatDescribeNoDrive) {
    PlgFlashTest::SimDrive drive;
    drive.serial = "S3NX0K900001";
    drive.garble = {"controller", "namespace"};
    sim->Write({drive});
    std::array<std::uint8_t, 4096> data{};
    data.fill(0xAA);
    nvme_admin_cmd identify{};
    identify.opcode = 0x06;
    identify.cdw10 = 1;
    identify.addr = reinterpret_cast<std::uintptr_t>(data.data());
    identify.data_len = static_cast<unsigned>(data.size());
    EXPECT_EQ(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, &identify), 0);
    EXPECT_TRUE(std::all_of(data.begin(), data.end(), [](std::uint8_t b) { return b == 0; }));
    identify.cdw10 = 0;
    identify.nsid = 1;
    EXPECT_EQ(standIn->Control(descriptor, NVME_IOCTL_ADMIN_CMD, &identify), 0);
    const auto* ns = reinterpret_cast<const TLXX::NVME_IDENTIFY_NAMESPACE*>(data.data());
    EXPECT_GT(ns->NCAP.Get(), ns->NSZE.Get());
    drive.garble.clear();
    sim->Write({drive});
}

} // namespace
