// The editable configuration and its commit on a simulated controller that keeps what its
// configuration writes say: creation and the digest, the can-commit reasons, and the buffers a
// commit writes, held against golden buffers written by hand from the controller's layout.
#include "ControllerDataTestSupport.h"

#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_config_logicaldrive.h"
#include "storc_prop_logicaldrive.h"
#include "storc_utils.h"

#include <gtest/gtest.h>

#include <cstring>

using namespace StorageCoreTest;

namespace {

constexpr std::uint8_t SET_LOGICAL_DRIVE_CONFIG = 0x51;
constexpr std::uint8_t TRANSFORM_LOGICAL_DRIVE = 0x54;
constexpr std::uint8_t LABEL_LOGICAL_DRIVE = 0x57;
constexpr std::uint8_t CLEAR_CONFIGURATION = 0x6E;

// A controller that keeps its configuration: the base controller with a full-stripe limit of
// 1 MiB (identify dword 192, in MiB), extended drive maps (identify 145 bit 0x40), logical drive
// moves (identify 122 bits 0x0C), the expansion-ability reply (identify dword 184 bit 0x400000)
// that the tests fill as they need, and for each
// logical drive number the configuration reply a controller gives for an unused number: the
// extended maps at 300 (data) and 360 (spares), 384 drives, a length of 652.
ControllerState ConfigurableController(std::uint16_t drives) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
        .U32(192, 1)
        .U8(145, 0x40)
        .U8(122, 0x0C)
        .U32(184, 0x400000);
    state.Bmic(0x59, 118);
    for (std::uint16_t pd = 0; pd < drives; ++pd) {
        AddPhysicalDrive(state, pd);
    }
    for (std::uint16_t ld = 0; ld < 4; ++ld) {
        state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, ld)
            .U16(250, 300)
            .U16(252, 360)
            .U16(260, 384)
            .U32(256, 652);
    }
    state.Set("configurable", "true");
    return state;
}

// An existing logical drive of the configurable controller (RAID 0 over the drives).
void AddExistingLogicalDrive(ControllerState& state, const LogicalDrive& drive) {
    AddLogicalDrive(state, drive).U16(260, 384).U32(256, 652).U8(44, 32);
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, drive.number)
        .Text(30, "LD" + std::to_string(drive.number));
}

class EditableConfiguration : public ControllerTest {
protected:
    std::vector<SmartArrayTest::BmicWrite> WritesOf(std::uint8_t command) const {
        std::vector<SmartArrayTest::BmicWrite> found;
        for (const auto& write : m_Sim.Writes()) {
            if (write.command == command) {
                found.push_back(write);
            }
        }
        return found;
    }

    // The plugin's sequence for a new logical drive on new drives; its number.
    SA_WORD CreateOnNewDrives(const std::vector<SA_WORD>& drives, SA_BYTE level, SA_DWORD strip,
                              SA_QWORD size, const char* label) {
        const SA_WORD array = SA_CreateEditableArray(Cda());
        EXPECT_NE(array, SA_NONE);
        EXPECT_EQ(SA_AddEditableArrayDataDrives(Cda(), array, drives.data(),
                                                static_cast<SA_WORD>(drives.size()), 1),
                  1);
        const SA_WORD ld = SA_CreateEditableLogicalDrive(Cda());
        EXPECT_NE(ld, SA_NONE);
        EXPECT_EQ(SA_SetEditableLogicalDriveArray(Cda(), ld, array), 1);
        EXPECT_EQ(SA_SetEditableLogicalDriveRAIDLevel(Cda(), ld, level, 0, 0), 1);
        EXPECT_EQ(SA_SetEditableLogicalDriveStripSize(Cda(), ld, strip), 1);
        EXPECT_EQ(SA_SetEditableLogicalDriveSize(Cda(), ld, 0, size), 1);
        EXPECT_EQ(SA_SetEditableLogicalDriveLabel(Cda(), ld, label, std::strlen(label)), 1);
        EXPECT_EQ(SA_LockEditableLogicalDrive(Cda(), ld), 1);
        return ld;
    }
};

} // namespace

TEST_F(EditableConfiguration, OneCopyAtATimeAndANewOneAfterDestroy) {
    ASSERT_EQ(Start(ConfigurableController(3)), 1);
    EXPECT_EQ(SA_CanCreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_CanCreateEditableConfiguration(Cda()), 2);
    EXPECT_EQ(SA_CreateEditableConfiguration(Cda()), 0);
    SA_DestroyEditableConfiguration(Cda());
    SA_DestroyEditableConfiguration(Cda()); // harmless without one
    EXPECT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
}

TEST_F(EditableConfiguration, ACommitWithoutChangesIsRefusedAndKeepsTheCopy) {
    ASSERT_EQ(Start(ConfigurableController(3)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_CanCommitEditableConfiguration(Cda()), 3);
    EXPECT_EQ(SA_CommitEditableConfiguration(Cda()), 2);
    EXPECT_NE(Cda()->editable_configuration, nullptr);
    EXPECT_TRUE(m_Sim.Writes().empty());
}

TEST_F(EditableConfiguration, AnUnlockedNewLogicalDriveBlocksTheCommit) {
    ASSERT_EQ(Start(ConfigurableController(3)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD array = SA_CreateEditableArray(Cda());
    const SA_WORD drives[] = {0, 1};
    ASSERT_EQ(SA_AddEditableArrayDataDrives(Cda(), array, drives, 2, 1), 1);
    const SA_WORD ld = SA_CreateEditableLogicalDrive(Cda());
    ASSERT_EQ(SA_SetEditableLogicalDriveArray(Cda(), ld, array), 1);
    EXPECT_EQ(SA_CanCommitEditableConfiguration(Cda()), 4);
    ASSERT_EQ(SA_SetEditableLogicalDriveRAIDLevel(Cda(), ld, kRaid1, 0, 1), 1);
    EXPECT_EQ(SA_LockEditableLogicalDrive(Cda(), ld), 1);
    EXPECT_EQ(SA_CanCommitEditableConfiguration(Cda()), 1);
}

TEST_F(EditableConfiguration, TwoCopiesOfOneControllerStateHaveOneDigest) {
    ControllerState state = ConfigurableController(6);
    AddExistingLogicalDrive(state, {0, {0, 1}, 0, 40000});
    AddExistingLogicalDrive(state, {1, {2, 3}, 0, 40000});
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_DWORD first = Cda()->editable_configuration->crc;
    SA_DestroyEditableConfiguration(Cda());
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(Cda()->editable_configuration->crc, first);
    EXPECT_EQ(_SA_EditableConfigurationDigest(Cda()->editable_configuration), first);
    // An edit does not change the digest: it describes the controller as it was.
    ASSERT_EQ(SA_SetEditableLogicalDriveLabel(Cda(), 0, "New", 3), 1);
    EXPECT_EQ(Cda()->editable_configuration->crc, first);
}

TEST_F(EditableConfiguration, AControllerChangedSinceCreationRefusesTheCommit) {
    ControllerState state = ConfigurableController(4);
    AddExistingLogicalDrive(state, {0, {0, 1}, 0, 40000});
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_SetEditableLogicalDriveLabel(Cda(), 0, "New", 3), 1);
    // Another tool adds a logical drive meanwhile.
    AddExistingLogicalDrive(state, {1, {2, 3}, 0, 40000});
    Reload(state);
    const Messages messages(1);
    EXPECT_EQ(SA_CommitEditableConfiguration(Cda()), 4);
    EXPECT_TRUE(messages.Contains("Editable config crc check failed"));
    EXPECT_NE(Cda()->editable_configuration, nullptr) << "the copy stays for the caller";
    EXPECT_TRUE(WritesOf(LABEL_LOGICAL_DRIVE).empty());
}

TEST_F(EditableConfiguration, CreatingARaid5LogicalDriveWritesTheGoldenBuffers) {
    ASSERT_EQ(Start(ConfigurableController(3)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD ld = CreateOnNewDrives({0, 1, 2}, kRaid5, 128, 100000, "Data");
    ASSERT_EQ(ld, 0);
    EXPECT_EQ(SA_CanCommitEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    EXPECT_EQ(Cda()->editable_configuration, nullptr) << "the commit destroys the copy";

    // 100,000 blocks round down to 12 cylinders of 8,160 blocks: 97,920 blocks, 0x17E80.
    Reply golden(652);
    golden
        .U16(4, 2)       // create
        .U8(6, 2)        // group mode
        .U16(8, 3)       // drives in use as data drives
        .U16(10, 3)      // data drives of the array
        .U16(12, 3)      // fault tolerance of RAID 5
        .U64(16, 97920)  // size
        .U16(24, 512)    // block size
        .U16(30, 12)     // cylinders
        .U8(32, 0xFF)    //
        .U16(35, 0xFFFF) //
        .U8(38, 8)       //
        .U16(42, 12)     // cylinders
        .U8(44, 32)      // sectors per track
        .U8(45, 0xC3)    // 12 + 255 + 255 + 255 + 8 + 12 + 32 + 0xC3 = 0 modulo 256
        .U16(50, 128)    // strip
        .U16(62, 0xFD00) //
        .U16(71, 1024)   //
        .U8(82, 16)      // a controller without drive write cache policies or drive kinds
        .U8(86, 9)       //
        .U8(87, 1)       //
        .U16(250, 300)   // extended data map
        .U16(252, 360)   // extended spare map
        .U32(256, 652)   // length
        .U16(260, 384)   // drives the maps cover
        .U8(300, 0x07);  // drives 0, 1, 2
    const auto creates = WritesOf(SET_LOGICAL_DRIVE_CONFIG);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].index, 0);
    ASSERT_EQ(creates[0].data.size(), 652u);
    EXPECT_EQ(creates[0].data[3] >> 2, 0) << "signature bits 26-31: the logical drive number";
    std::vector<std::uint8_t> sent = creates[0].data;
    std::fill_n(sent.begin(), 4, 0);
    EXPECT_EQ(SmartArrayTest::HexText(sent), SmartArrayTest::HexText(golden.Data()));
    int sum = 0;
    for (int i = 30; i <= 45; ++i) {
        sum += creates[0].data[static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(sum % 256, 0);

    Reply label(512);
    label.U32(0, 0xFFFFFFFF).Text(4, "Data");
    const auto labels = WritesOf(LABEL_LOGICAL_DRIVE);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(labels[0].index, 0);
    EXPECT_EQ(labels[0].data, label.Data());

    // The controller had no logical drive: MNP delay (unknown: 60) and surface scan (unknown
    // priority: 30, one parallel scan) are written as well.
    const auto mnp = WritesOf(0x62);
    ASSERT_EQ(mnp.size(), 1u);
    EXPECT_EQ(mnp[0].data[0] | (mnp[0].data[1] << 8), 60);
    const auto surface = WritesOf(0x60);
    ASSERT_EQ(surface.size(), 1u);
    EXPECT_EQ(surface[0].data[0] | (surface[0].data[1] << 8), 30);
    EXPECT_EQ(surface[0].data[2], 1);

    // The controller now has the drive.
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), SA_NONE), 0);
    EXPECT_EQ(SA_GetLogicalDriveRAIDLevel(Cda(), 0), kRaid5);
    EXPECT_EQ(SA_GetLogicalDriveSize(Cda(), 0, 0), 97920u);
    char text[80] = {};
    EXPECT_STREQ(SA_GetLogicalDriveVolumeLabel(Cda(), 0, text, sizeof(text)), "Data");
    EXPECT_EQ(SA_CreateEditableConfiguration(Cda()), 1) << "a new copy after a finished commit";
}

TEST_F(EditableConfiguration, DeletingTheMiddleLogicalDriveMovesTheLastOneDown) {
    ControllerState state = ConfigurableController(2);
    AddExistingLogicalDrive(state, {0, {0, 1}, 0, 40000});
    AddExistingLogicalDrive(state, {1, {0, 1}, 40000, 40000});
    AddExistingLogicalDrive(state, {2, {0, 1}, 80000, 40000});
    // Expansion, transformations without a working cache; 1 MiB of transformation memory.
    state.Bmic(0x59, 118).U32(0, 0x21).U32(4, 1024);
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_CanDeleteEditableLogicalDrive(Cda(), 1), 1);
    ASSERT_EQ(SA_DeleteEditableLogicalDrive(Cda(), 1), 1);
    const EDITABLE_CONFIGURATION* config = Cda()->editable_configuration;
    ASSERT_EQ(config->deleted_ld_count, 1);
    EXPECT_EQ(config->deleted_logical_drives[0], 1);
    EXPECT_EQ(config->editable_ld_list[2]->physical_drive_offset_block, 40000u);
    EXPECT_NE(config->editable_ld_list[2]->flags & kEditableLDStartDown, 0u);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    const auto deletes = WritesOf(SET_LOGICAL_DRIVE_CONFIG);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].index, 1);
    const auto moves = WritesOf(TRANSFORM_LOGICAL_DRIVE);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].index, 2);
    const auto& data = moves[0].data;
    EXPECT_EQ(data[66] | (data[67] << 8) | (data[68] << 16) | (data[69] << 24), 40000);
    EXPECT_EQ(SA_GetLogicalDriveRAIDLevel(Cda(), 1), 0) << "logical drive 1 is gone";
}

TEST_F(EditableConfiguration, AFailedStepIsRecordedAndTheLaterStepsStillRun) {
    ControllerState state = ConfigurableController(3);
    state.Set("faults", R"([{"bmic": 87, "errno": 5}])"); // every label write fails
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    CreateOnNewDrives({0, 1}, kRaid1, 128, 50000, "Mirror");
    EXPECT_EQ(SA_CommitEditableConfiguration(Cda()), 3);
    EXPECT_EQ(SA_GetEditableConfigurationCommitStatus(Cda()), 0x1000u) << "labels";
    EXPECT_EQ(WritesOf(SET_LOGICAL_DRIVE_CONFIG).size(), 1u) << "the drive was created";
    EXPECT_EQ(WritesOf(0x62).size(), 1u) << "the settings after the labels were written";
    EXPECT_EQ(Cda()->editable_configuration, nullptr);
    EXPECT_EQ(SA_GetLogicalDriveRAIDLevel(Cda(), 0), kRaid1);
}

TEST_F(EditableConfiguration, DeletingTheLastLogicalDriveOnlyFreesItsSpace) {
    ControllerState state = ConfigurableController(2);
    AddExistingLogicalDrive(state, {0, {0, 1}, 0, 40000});
    AddExistingLogicalDrive(state, {1, {0, 1}, 40000, 40000});
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const EDITABLE_ARRAY* array = Cda()->editable_configuration->editable_array_list[0];
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(array->offset_to_creatable_space, 80000u);
    ASSERT_EQ(SA_DeleteEditableLogicalDrive(Cda(), 1), 1);
    EXPECT_EQ(array->offset_to_creatable_space, 40000u);
    EXPECT_EQ(Cda()->editable_configuration->editable_ld_list[0]->physical_drive_offset_block, 0u);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1);
    const auto deletes = WritesOf(SET_LOGICAL_DRIVE_CONFIG);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].index, 1);
    EXPECT_EQ(deletes[0].data[10] | (deletes[0].data[11] << 8), 0) << "no data drives: deleted";
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), 0), SA_NONE) << "the controller lost it";
}

TEST_F(EditableConfiguration, DeletingEveryLogicalDriveIsOneClearOnThisGeneration) {
    ControllerState state = ConfigurableController(4);
    AddExistingLogicalDrive(state, {0, {0, 1}, 0, 40000});
    AddExistingLogicalDrive(state, {1, {2, 3}, 0, 40000});
    ASSERT_EQ(Start(state), 1);
    ASSERT_GE(Cda()->controller_class, 4);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_DeleteEditableLogicalDrive(Cda(), 0), 1);
    ASSERT_EQ(SA_DeleteEditableLogicalDrive(Cda(), 1), 1);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1);
    const auto clears = WritesOf(CLEAR_CONFIGURATION);
    ASSERT_EQ(clears.size(), 1u);
    EXPECT_EQ(clears[0].data[0], 1) << "type 1";
    EXPECT_EQ(clears[0].data[4], 0xFF) << "value 0xFFFFFFFF";
    EXPECT_TRUE(WritesOf(SET_LOGICAL_DRIVE_CONFIG).empty());
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), SA_NONE), SA_NONE);
}

TEST_F(EditableConfiguration, GrowingALogicalDriveIsATransformationOfItsSize) {
    ControllerState state = ConfigurableController(2);
    AddExistingLogicalDrive(state, {0, {0, 1}, 0, 40800});
    // Expansion, strip-size and RAID-level migration, extension; transformations without a
    // working cache (0x20); 4 MiB of transformation memory.
    state.Bmic(0x59, 118).U32(0, 0x2F).U32(4, 4096);
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512).U32(16, 512);
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const EDITABLE_LOGICAL_DRIVE* ld = Cda()->editable_configuration->editable_ld_list[0];
    ASSERT_NE(ld, nullptr);
    ASSERT_EQ(ld->drive_size_blocks, 81600u);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveSize(Cda(), 0, 0, 81600), 12) << "unchanged";
    EXPECT_EQ(SA_CanSetEditableLogicalDriveSize(Cda(), 0, 1, 81600ull * 512), 12) << "in bytes";
    const SA_BYTE check = SA_CanSetEditableLogicalDriveSize(Cda(), 0, 0, 163200);
    ASSERT_EQ(check, 1);
    ASSERT_EQ(SA_SetEditableLogicalDriveSize(Cda(), 0, 0, 163200), 1);
    EXPECT_NE(ld->flags & kEditableLDSizeChange, 0u);
    EXPECT_NE(ld->flags & kEditableLDEndUp, 0u);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    const auto transforms = WritesOf(TRANSFORM_LOGICAL_DRIVE);
    ASSERT_EQ(transforms.size(), 1u);
    const auto& data = transforms[0].data;
    std::uint64_t size = 0;
    for (int i = 7; i >= 0; --i) {
        size = (size << 8) | data[16 + static_cast<std::size_t>(i)];
    }
    EXPECT_EQ(size, 163200u);
    EXPECT_EQ(SA_GetLogicalDriveSize(Cda(), 0, 0), 163200u) << "the controller took it";

    // The whole buffer: the configuration the controller gave, with the new geometry.
    std::vector<std::uint8_t> golden(652, 0);
    const auto put = [&golden](std::size_t at, std::initializer_list<std::uint8_t> bytes) {
        std::copy(bytes.begin(), bytes.end(), golden.begin() + static_cast<std::ptrdiff_t>(at));
    };
    // As read: identifier, member count, block size, strip, start, size and blocks per member,
    // the map offsets, drives supported, length, sectors per track, the data map.
    put(0, {0x00, 0x10, 0x00, 0x00});
    put(10, {0x02, 0x00});
    put(24, {0x00, 0x02});
    put(44, {0x20});
    put(50, {0x80, 0x00});
    put(74, {0xC0, 0x3E, 0x01, 0x00});
    put(78, {0x60, 0x9F, 0x00, 0x00});
    put(250, {0x2C, 0x01, 0x68, 0x01});
    put(256, {0x8C, 0x02, 0x00, 0x00, 0x80, 0x01});
    put(300, {0x03});
    // Rewritten: RAID 0 with two members, the new size of 163,200 blocks, 20 cylinders of 8,160
    // (at 30 and 42) with the fixed head fields, and the check byte that makes 30 to 45 sum to 0.
    put(6, {0x02});
    put(16, {0x80, 0x7D, 0x02, 0x00, 0x00, 0x00, 0x00, 0x00});
    put(30, {0x14, 0x00, 0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00, 0x08});
    put(42, {0x14, 0x00, 0x20, 0xB3});
    EXPECT_EQ(data, golden);
}

TEST_F(EditableConfiguration, ADeletedLogicalDriveLosesItsPartitionTablesThroughItsDisk) {
    ControllerState state = ConfigurableController(4);
    AddExistingLogicalDrive(state, {0, {0, 1}, 0, 40000});
    AddExistingLogicalDrive(state, {1, {2, 3}, 0, 40000});
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, 0)
        .Bytes(102, {0x60, 0x05, 0x08, 0xB1, 0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72, 0x83,
                     0x94, 0xA5, 0xB6});
    // The operating system's disk of logical drive 0 (found through sysfs by its identifier): an
    // MBR signature in block 0, the primary GPT header in block 1 naming its alternate in block
    // 4095.
    std::string mbr(1024, '0');
    mbr.replace(1020, 4, "55AA");
    std::string header = SmartArrayTest::HexText({'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'});
    header += std::string(48, '0') + "FF0F000000000000";
    const std::string alternate = SmartArrayTest::HexText({'E', 'F', 'I', ' ', 'P', 'A', 'R', 'T'});
    state.Set("disks", R"([{"name": "sdb", "address": "2:0:0:0", "vendor": "HP",
        "model": "LOGICAL VOLUME", "sectors": 4096,
        "vpd83": "00830014 01030010 600508B1001C2D3E4F5061728394A5B6",
        "blocks": {"0": ")" +
                           mbr + R"(", "1": ")" + header + R"(", "4095": ")" + alternate +
                           R"("}}])");
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_DeleteEditableLogicalDrive(Cda(), 0), 1);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1);
    std::vector<SmartArrayTest::SimCommand> writes;
    for (const auto& command : m_Sim.Log()) {
        if (command.disk && command.cdb[0] == 0x8A) {
            writes.push_back(command);
        }
    }
    ASSERT_EQ(writes.size(), 3u) << "block 0, the primary and the alternate GPT header";
    for (const auto& write : writes) {
        EXPECT_EQ(write.node, "/dev/sdb") << "SG_IO on the block device";
    }
    EXPECT_EQ(writes[0].data[510], 0xDE);
    EXPECT_EQ(writes[0].data[511], 0xAD);
    EXPECT_EQ(std::string(writes[1].data.begin(), writes[1].data.begin() + 8), "DEADDEAD");
    EXPECT_EQ(writes[2].cdb[9], 0xFF) << "block 4095";
    EXPECT_EQ(writes[2].cdb[8], 0x0F);
    EXPECT_EQ(std::string(writes[2].data.begin(), writes[2].data.begin() + 8), "DEADDEAD");
}

// The commit writes what it is about to send to the trace, a line a message and in the order
// of the record; a level that prints nothing gets nothing.
TEST_F(EditableConfiguration, TheCommitDumpsTheConfigurationItWrites) {
    ASSERT_EQ(Start(ConfigurableController(3)), 1);
    {
        const Messages messages(3);
        SA_DumpEditableConfiguration(Cda(), 3);
        EXPECT_EQ(messages.All(), std::vector<std::string>{"No editable configuration\n"});
    }
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD ld = CreateOnNewDrives({0, 1}, kRaid1, 128, 50000, "Data");
    {
        const Messages quiet(2);
        SA_DumpEditableConfiguration(Cda(), 3);
        EXPECT_TRUE(quiet.All().empty());
    }
    const Messages messages(3);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1);
    const std::vector<std::string> all = messages.All();
    const auto at = [&all](const std::string& text) {
        return std::find(all.begin(), all.end(), text) - all.begin();
    };
    const auto head = at("EDITABLE_CONFIGURATION:\n");
    ASSERT_LT(head, static_cast<std::ptrdiff_t>(all.size()));
    EXPECT_EQ(all[static_cast<std::size_t>(head) + 1].rfind("  crc: 0x", 0), 0u);
    EXPECT_EQ(all[static_cast<std::size_t>(head) + 3].rfind("  controller_rebuild_priority: ", 0),
              0u)
        << "the settings follow the digest and the flags";
    const std::vector<std::string> inOrder = {
        "  editable_array_count: 1\n",
        "  editable_ld_count: 1\n",
        "  editable_array_list: [\n",
        "    0:\n",
        "      data_drives: [ ",
        "0 ",
        "1 ",
        "]\n",
        "  editable_ld_list: [\n",
        "      ld_number: " + std::to_string(ld) + "\n",
        "      RAID_level: " + std::to_string(kRaid1) + "\n",
        "      strip_size_blocks: 128\n",
        "      logical_drive_label: [ ",
        "44 ",
        "61 ",
        "74 ",
        "61 ",
    };
    std::ptrdiff_t last = head;
    for (const std::string& text : inOrder) {
        const auto found = std::find(all.begin() + last, all.end(), text) - all.begin();
        ASSERT_LT(found, static_cast<std::ptrdiff_t>(all.size())) << text;
        last = found;
    }
}
