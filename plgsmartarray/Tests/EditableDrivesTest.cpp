// Editable logical drives and arrays, and the geometry rules they lay drives out by: the checks'
// reason codes, the layout arithmetic, and what a commit makes of array changes.
#include "ControllerDataTestSupport.h"

#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_config_encryption.h"
#include "storc_config_logicaldrive.h"
#include "storc_prop_logicaldrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace StorageCoreTest;

namespace {

// The configurable controller of the editable configuration's tests: 1 MiB full stripes,
// extended drive maps, logical drive moves, an expansion-ability reply with expansion, strip and
// RAID migration, extension and transformations without a working cache, 4 MiB of
// transformation memory; unused logical drive numbers answer the template a controller gives.
ControllerState Controller(std::uint16_t drives) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
        .U32(192, 1)
        .U8(145, 0x40)
        .U8(122, 0x0C)
        .U32(184, 0x400000);
    state.Bmic(0x59, 118).U32(0, 0x2F).U32(4, 4096);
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

void AddExisting(ControllerState& state, const LogicalDrive& drive) {
    AddLogicalDrive(state, drive).U16(260, 384).U32(256, 652).U8(44, 32);
}

class EditableDrives : public ControllerTest {
protected:
    SA_WORD NewArray(std::vector<SA_WORD> drives) {
        const SA_WORD array = SA_CreateEditableArray(Cda());
        EXPECT_NE(array, SA_NONE);
        EXPECT_EQ(SA_AddEditableArrayDataDrives(Cda(), array, drives.data(),
                                                static_cast<SA_WORD>(drives.size()), 1),
                  1);
        return array;
    }
    SA_WORD NewLd(SA_WORD array, SA_BYTE level, SA_BYTE groups = 0, SA_DWORD strip = 128) {
        const SA_WORD ld = SA_CreateEditableLogicalDrive(Cda());
        EXPECT_EQ(SA_SetEditableLogicalDriveArray(Cda(), ld, array), 1);
        EXPECT_EQ(SA_SetEditableLogicalDriveRAIDLevel(Cda(), ld, level, groups, 0), 1);
        EXPECT_EQ(SA_SetEditableLogicalDriveStripSize(Cda(), ld, strip), 1);
        return ld;
    }
    SA_QWORD Size(SA_WORD ld, SA_BYTE kind) {
        SA_QWORD value = 0;
        EXPECT_EQ(SA_GetEditableLogicalDriveSize(Cda(), ld, kind, &value), 1) << int(kind);
        return value;
    }
    EDITABLE_CONFIGURATION* Config() { return Cda()->editable_configuration; }
    std::vector<SmartArrayTest::BmicWrite> WritesOf(std::uint8_t command) const {
        std::vector<SmartArrayTest::BmicWrite> found;
        for (const auto& write : m_Sim.Writes()) {
            if (write.command == command) {
                found.push_back(write);
            }
        }
        return found;
    }
};

} // namespace

TEST(GeometryRules, DriveCountsDataDrivesAndSizes) {
    struct Count {
        SA_WORD drives;
        SA_BYTE level;
        SA_BYTE groups;
        SA_BYTE valid;
        SA_WORD data;
    };
    const Count counts[] = {
        {2, kRaid1, 0, 1, 1},        {3, kRaid1, 0, 0, 1},  {3, kRaid10, 0, 0, 1},
        {4, kRaid10, 0, 1, 2},       {6, kRaid50, 2, 1, 4}, {6, kRaid50, 3, 0, 3},
        {3, kRaid5, 0, 1, 2},        {8, kRaid60, 2, 1, 4}, {3, kRaid1Triple, 0, 1, 1},
        {6, kRaid10Triple, 0, 1, 2}, {1, kRaid0, 0, 1, 1},  {4, kRaid6, 0, 1, 2},
    };
    for (const Count& c : counts) {
        EXPECT_EQ(__SA_IsDriveCountValidForRAIDLevel(nullptr, c.drives, c.level, c.groups), c.valid)
            << c.drives << " drives, level " << int(c.level) << ", " << int(c.groups) << " groups";
        EXPECT_EQ(__SA_GetDataDriveCount(c.drives, c.level, c.groups), c.data);
    }
    EXPECT_EQ(__SA_GetLogicalDriveAdjustedSize(33000, 32, false), 32640u) << "four cylinders";
    EXPECT_EQ(__SA_GetLogicalDriveAdjustedSize(600000000, 32, false), 600000000u);
    EXPECT_EQ(__SA_GetLogicalDriveAdjustedSize(33000, 32, true), 33000u);
    EXPECT_EQ(__SA_GetPhysicalDriveBlocksForSize(1000, 64, 3), 360u);
    EXPECT_EQ(__SA_GetLogicalDriveMaxUsableSize(3, 1000, 64, 0), 2920u);
    EXPECT_EQ(__SA_GetLogicalDriveMaxUsableSize(3, 1000, 64, 1), 3000u);
    EXPECT_EQ(__SA_GetLogicalDriveMaxUsableSize(3, 1000, 64, 2), 2880u);
    EXPECT_EQ(__SA_ConvertDriveSizeInBlocks(1001, 512, 4096), 126u);
}

TEST_F(EditableDrives, TheLargestStripOfAWideRaid5FitsTheFullStripeLimit) {
    ASSERT_EQ(Start(Controller(9)), 1);
    SA_BYTE low = 0;
    SA_BYTE high = 0;
    SA_BYTE def = 0;
    // 9 drives, 8 of them data: 9 x 2^e must stay within 1 MiB.
    ASSERT_EQ(
        __SA_GetEditableLogicalDriveMaxStripSize(Cda(), 0, kRaid5, 0, 0x20, 8, &low, &high, &def),
        1);
    EXPECT_EQ(high, 16);
    EXPECT_EQ(low, 13);
    EXPECT_EQ(def, 16);
}

TEST_F(EditableDrives, ParityGroupChoicesOfTwelveDrives) {
    ASSERT_EQ(Start(Controller(12)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD array = NewArray({0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11});
    SA_BYTE count = 8;
    SA_BYTE list[8] = {};
    SA_BYTE preferred = 0;
    ASSERT_EQ(
        SA_GetEditableArrayParityGroupChoices(Cda(), array, kRaid60, &count, list, &preferred), 1);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(list[0], 2);
    EXPECT_EQ(list[1], 3);
    EXPECT_EQ(preferred, 2);
    count = 8;
    ASSERT_EQ(SA_GetEditableArrayParityGroupChoices(Cda(), array, kRaid5, &count, list, &preferred),
              1);
    EXPECT_EQ(count, 0);
}

TEST_F(EditableDrives, LogicalDriveNumbersRunOutAndAFreedOneComesBack) {
    ControllerState state = Controller(3);
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U16(152, 2);
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_CreateEditableLogicalDrive(Cda()), 0);
    EXPECT_EQ(SA_CreateEditableLogicalDrive(Cda()), 1);
    EXPECT_EQ(SA_CanCreateEditableLogicalDrive(Cda()), 5);
    EXPECT_EQ(SA_CreateEditableLogicalDrive(Cda()), SA_NONE);
    ASSERT_EQ(SA_DeleteEditableLogicalDrive(Cda(), 0), 1);
    EXPECT_EQ(SA_CreateEditableLogicalDrive(Cda()), 0);
    char label[80] = {};
    ASSERT_EQ(SA_GetEditableLogicalDriveLabel(Cda(), 0, label, sizeof(label)), 1);
    EXPECT_STREQ(label, "Logical Drive 1");
}

TEST_F(EditableDrives, ANewRaid5LogicalDriveTakesExactlyItsSizeBounds) {
    ASSERT_EQ(Start(Controller(3)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD ld = NewLd(NewArray({0, 1, 2}), kRaid5);
    // Granularity 1 MiB (2,048 blocks) over 1,000,000 blocks per drive: 576 + 2 x 999,424 =
    // 1,999,424 blocks, down to 245 cylinders of 8,160.
    EXPECT_EQ(Size(ld, kMaxCreatableSizeBlocks), 1999200u);
    EXPECT_EQ(Size(ld, kMinCreatableSizeBlocks), 32640u);
    EXPECT_EQ(Size(ld, kMaxCreatableSizeBytes), 1999200ull * 512);
    EXPECT_EQ(Size(ld, kBlockSizeBytes), 512u);
    SA_QWORD value = 0;
    EXPECT_EQ(SA_GetEditableLogicalDriveSize(Cda(), ld, kSizeBlocks, &value), 6) << "no size yet";
    EXPECT_EQ(SA_GetEditableLogicalDriveSize(Cda(), ld, 7, &value), 2) << "unknown kind";
    EXPECT_EQ(SA_CanSetEditableLogicalDriveSize(Cda(), ld, 0, 1999201), 9);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveSize(Cda(), ld, 0, 32639), 8);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveSize(Cda(), ld, 2, 40000), 7);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveSize(Cda(), ld, 0, 32640), 1);
    ASSERT_EQ(SA_SetEditableLogicalDriveSize(Cda(), ld, 0, 1999200), 1);
    EXPECT_EQ(Config()->editable_ld_list[ld]->physical_drive_blocks_per_drive,
              __SA_GetPhysicalDriveBlocksForSize(1999200, 128, 2));
}

TEST_F(EditableDrives, ChoosingTheRaidLevelAgainUndoesStripAndSize) {
    ASSERT_EQ(Start(Controller(3)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD ld = NewLd(NewArray({0, 1, 2}), kRaid5);
    ASSERT_EQ(SA_SetEditableLogicalDriveSize(Cda(), ld, 0, 100000), 1);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveRAIDLevel(Cda(), ld, kRaid5, 0), 8) << "same level";
    EXPECT_EQ(SA_CanSetEditableLogicalDriveRAIDLevel(Cda(), ld, kRaid10, 0), 7) << "3 drives";
    ASSERT_EQ(SA_SetEditableLogicalDriveRAIDLevel(Cda(), ld, kRaid0, 0, 0), 1);
    EXPECT_EQ(SA_CanLockEditableLogicalDrive(Cda(), ld), 6);
    EXPECT_EQ(SA_GetEditableLogicalDriveFlags(Cda(), ld), 0x1u | 0x80 | 0x100);
}

TEST_F(EditableDrives, StripSizesArePowersOfTwoWithinTheLimits) {
    ASSERT_EQ(Start(Controller(2)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD array = NewArray({0, 1});
    const SA_WORD ld = SA_CreateEditableLogicalDrive(Cda());
    ASSERT_EQ(SA_SetEditableLogicalDriveArray(Cda(), ld, array), 1);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveStripSize(Cda(), ld, 128), 5) << "no level yet";
    ASSERT_EQ(SA_SetEditableLogicalDriveRAIDLevel(Cda(), ld, kRaid1, 0, 0), 1);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveStripSize(Cda(), ld, 96), 8);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveStripSize(Cda(), ld, 16), 1) << "8 KiB, exponent 13";
    EXPECT_EQ(SA_CanSetEditableLogicalDriveStripSize(Cda(), ld, 8), 7);
}

TEST_F(EditableDrives, LabelsArePrintableAndFitSixtyFourCharacters) {
    ASSERT_EQ(Start(Controller(2)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD ld = NewLd(NewArray({0, 1}), kRaid1);
    struct Case {
        std::string text;
        SA_BYTE result;
    };
    const Case cases[] = {
        {std::string(64, 'x'), 1},
        {std::string(65, 'x'), 8},
        {std::string("abc\0d", 5), 6},
        {std::string("abc\0\0", 5), 1},
        {"a\tb", 6},
        {"", 7},
        {std::string("\0\0", 2), 7},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SA_CanSetEditableLogicalDriveLabel(Cda(), ld, c.text.data(), c.text.size()),
                  c.result)
            << c.text.size() << " characters";
    }
}

TEST_F(EditableDrives, BothInitializationBitsRefusedCombineTheirReasons) {
    ControllerState state = Controller(2);
    // SSD over-provisioning optimization supported (extended identify dword 286 bit 0x04) on an
    // array of spinning drives (9); rapid parity initialization unsupported (6).
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(184, 0x500000).U32(286, 0x04);
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD ld = NewLd(NewArray({0, 1}), kRaid1);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveInitializationMethod(Cda(), ld, 0x3), 15);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveInitializationMethod(Cda(), ld, 0x2), 9);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveInitializationMethod(Cda(), ld, 0x0), 1);
}

TEST_F(EditableDrives, WhichDrivesMayJoinAnArray) {
    ControllerState state = Controller(5);
    AddPhysicalDrive(state, 4).U32(4, 500000); // smaller than the others
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD first = NewArray({0, 1});
    const SA_WORD twice[] = {2, 2};
    EXPECT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), first, twice, 2, 1), 6);
    const SA_WORD taken[] = {1};
    const SA_WORD second = SA_CreateEditableArray(Cda());
    EXPECT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), second, taken, 1, 1), 8);
    const SA_WORD small[] = {4};
    EXPECT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), first, small, 1, 1), 1)
        << "no logical drive yet";
    NewLd(first, kRaid1);
    EXPECT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), first, small, 1, 1), 9);
    EXPECT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), first, nullptr, 0, 1), 5);
}

TEST_F(EditableDrives, AddingDrivesToAMirrorChangesItsLevel) {
    struct Case {
        const char* name;
        std::vector<SA_WORD> added;
        bool raid6;
        SA_BYTE level;
    };
    const Case cases[] = {
        {"two drives", {2, 3}, false, kRaid10},
        {"one drive", {2}, false, kRaid5},
        {"three drives with RAID 6", {2, 3, 4}, true, kRaid6},
        {"three drives without RAID 6", {2, 3, 4}, false, kRaid5},
    };
    for (const Case& c : cases) {
        ControllerState state = Controller(5);
        if (c.raid6) {
            state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(117, 0xC0);
        }
        ASSERT_EQ(Start(state), 1) << c.name;
        ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
        const SA_WORD array = NewArray({0, 1});
        const SA_WORD ld = NewLd(array, kRaid1);
        ASSERT_EQ(SA_SetEditableLogicalDriveSize(Cda(), ld, 0, 81600), 1);
        const SA_WORD unlocked = c.added[0];
        EXPECT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), array, &unlocked, 1, 1), 14)
            << "an unlocked logical drive on the array";
        ASSERT_EQ(SA_LockEditableLogicalDrive(Cda(), ld), 1);
        ASSERT_EQ(SA_AddEditableArrayDataDrives(Cda(), array, c.added.data(),
                                                static_cast<SA_WORD>(c.added.size()), 1),
                  1)
            << c.name;
        const EDITABLE_LOGICAL_DRIVE* record = Config()->editable_ld_list[ld];
        EXPECT_EQ(record->RAID_level, c.level) << c.name;
        EXPECT_EQ(record->physical_drive_offset_block, 0u) << c.name;
        EXPECT_EQ(record->physical_drive_blocks_per_drive,
                  __SA_GetPhysicalDriveBlocksForSize(
                      81600, 128,
                      __SA_GetDataDriveCount(static_cast<SA_WORD>(2 + c.added.size()), c.level, 0)))
            << c.name;
        SA_DestroyEditableConfiguration(Cda());
    }
}

TEST_F(EditableDrives, ParityGroupsFollowTheOptionWhenDrivesAreAdded) {
    ControllerState state = Controller(9);
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(119, 0x08); // RAID 50
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD array = NewArray({0, 1, 2, 3, 4, 5});
    const SA_WORD ld = NewLd(array, kRaid50, 2, 64);
    ASSERT_EQ(SA_SetEditableLogicalDriveSize(Cda(), ld, 0, 81600), 1);
    ASSERT_EQ(SA_LockEditableLogicalDrive(Cda(), ld), 1);
    const SA_WORD added[] = {6, 7, 8};
    EXPECT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), array, added, 3, 1), 23);
    EXPECT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), array, added, 3, 4), 4);
    ASSERT_EQ(SA_AddEditableArrayDataDrives(Cda(), array, added, 3, 2), 1);
    EXPECT_EQ(Config()->editable_ld_list[ld]->num_parity_groups, 3);
}

TEST_F(EditableDrives, RemovingDrivesOfAFourDriveRaid10MakesItAMirrorInTheCheck) {
    ASSERT_EQ(Start(Controller(4)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD array = NewArray({0, 1, 2, 3});
    const SA_WORD ld = NewLd(array, kRaid10);
    ASSERT_EQ(SA_SetEditableLogicalDriveSize(Cda(), ld, 0, 81600), 1);
    const SA_WORD removed[] = {2, 3};
    EXPECT_EQ(SA_CanRemoveEditableArrayDataDrives(Cda(), array, removed, 2, 1), 8) << "unlocked";
    EXPECT_EQ(Config()->editable_ld_list[ld]->RAID_level, kRaid10);
    ASSERT_EQ(SA_LockEditableLogicalDrive(Cda(), ld), 1);
    // The check makes the remaining pair a RAID 1 before it tests the drive count, and the
    // removal relies on that.
    EXPECT_EQ(SA_CanRemoveEditableArrayDataDrives(Cda(), array, removed, 2, 1), 1);
    EXPECT_EQ(Config()->editable_ld_list[ld]->RAID_level, kRaid1);
    ASSERT_EQ(SA_RemoveEditableArrayDataDrives(Cda(), array, removed, 2, 1), 1);
    EXPECT_EQ(Config()->editable_array_list[array]->data_drive_count, 2);
    EXPECT_EQ(Config()->physical_drives[2].usage, kUsageUnassigned);
}

TEST_F(EditableDrives, DeletingAnArrayRenumbersTheOnesAbove) {
    ASSERT_EQ(Start(Controller(6)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD a0 = NewArray({0, 1});
    const SA_WORD a1 = NewArray({2, 3});
    const SA_WORD a2 = NewArray({4, 5});
    ASSERT_EQ(a2, 2);
    SA_WORD ld = SA_CreateEditableLogicalDrive(Cda());
    ASSERT_EQ(SA_SetEditableLogicalDriveArray(Cda(), ld, a2), 1);
    EXPECT_EQ(SA_CanDeleteEditableArray(Cda(), a0), 1);
    EXPECT_EQ(SA_CanDeleteEditableArray(Cda(), a2), 4) << "it holds a new logical drive";
    ASSERT_EQ(SA_DeleteEditableArray(Cda(), a0), 1);
    EXPECT_EQ(Config()->editable_array_count, 2);
    EXPECT_EQ(Config()->editable_array_list[0]->editable_array_number, 0);
    EXPECT_EQ(Config()->editable_array_list[1]->editable_array_number, 1);
    EXPECT_EQ(Config()->editable_ld_list[ld]->editable_array_number, 1);
    EXPECT_EQ(SA_EnumerateEditableArrayDataDrives(Cda(), 0, SA_NONE), 2);
    EXPECT_EQ(Config()->physical_drives[0].usage, kUsageUnassigned);
    (void)a1;
}

TEST_F(EditableDrives, SparesTakeTheArraysTypeAndIOBypassCannotBeSwitchedTwice) {
    ControllerState state = Controller(6);
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x20000); // I/O bypass support
    for (std::uint16_t pd = 0; pd < 2; ++pd) {
        AddPhysicalDrive(state, pd).U32(116, 1).U16(1222, 0x20); // solid state
    }
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD array = NewArray({2, 3});
    const SA_WORD ld = NewLd(array, kRaid1);
    ASSERT_EQ(SA_SetEditableLogicalDriveSize(Cda(), ld, 0, 81600), 1);
    EXPECT_EQ(SA_CanAddEditableArraySpareDrive(Cda(), array, 2, 5), 15) << "unlocked";
    ASSERT_EQ(SA_LockEditableLogicalDrive(Cda(), ld), 1);
    EXPECT_EQ(SA_CanAddEditableArraySpareDrive(Cda(), array, 0, 5), 10) << "no spare type yet";
    EXPECT_EQ(SA_CanAddEditableArraySpareDrive(Cda(), array, 2, 1), 6) << "solid state";
    ASSERT_EQ(SA_AddEditableArraySpareDrive(Cda(), array, 2, 5), 1);
    EXPECT_EQ(SA_GetEditableArraySpareType(Cda(), array), 2);
    EXPECT_EQ(SA_CanAddEditableArraySpareDrive(Cda(), array, 0, 5), 18) << "already its spare";
    ASSERT_EQ(SA_AddEditableArraySpareDrive(Cda(), array, 0, 4), 1);
    EXPECT_EQ(Config()->physical_drives[4].usage, kUsageDedicatedSpare);
    ASSERT_EQ(SA_RemoveEditableArraySpareDrive(Cda(), array, 5), 1);
    EXPECT_EQ(SA_EnumerateEditableArraySpareDrives(Cda(), array, SA_NONE), 4);
    EXPECT_NE(Config()->editable_ld_list[ld]->flags & kEditableLDSparesChanged, 0u);

    EXPECT_EQ(SA_CanSetEditableArrayIOBypass(Cda(), array, 1), 6) << "spinning drives";
    EXPECT_EQ(SA_CanSetEditableArrayIOBypass(Cda(), array, 0), 4) << "already off";
    const SA_WORD ssd = SA_CreateEditableArray(Cda());
    EXPECT_EQ(SA_CanSetEditableArrayIOBypass(Cda(), ssd, 1), 7) << "no data drives";
    const SA_WORD solid[] = {0, 1};
    ASSERT_EQ(SA_AddEditableArrayDataDrives(Cda(), ssd, solid, 2, 1), 1);
    ASSERT_EQ(SA_SetEditableArrayIOBypass(Cda(), ssd, 1), 1);
    EXPECT_EQ(SA_CanSetEditableArrayIOBypass(Cda(), ssd, 1), 4) << "the second time";
    EXPECT_EQ(SA_GetEditableArrayFlags(Cda(), ssd), 0x1 | 0x2);
}

TEST_F(EditableDrives, GrowingAnArrayTransformsItsLogicalDrivesOnTheController) {
    ControllerState state = Controller(3);
    AddExisting(state, {0, {0, 1}, 0, 40800});
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD added[] = {2};
    ASSERT_EQ(SA_CanAddEditableArrayDataDrives(Cda(), 0, added, 1, 1), 1);
    ASSERT_EQ(SA_AddEditableArrayDataDrives(Cda(), 0, added, 1, 1), 1);
    const EDITABLE_LOGICAL_DRIVE* ld = Config()->editable_ld_list[0];
    EXPECT_NE(ld->flags & kEditableLDDrivesAdded, 0u);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    const auto transforms = WritesOf(0x54);
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0].data[10], 3) << "three data drives";
    EXPECT_EQ(transforms[0].data[300], 0x07) << "drives 0, 1 and 2 in the data map";
    EXPECT_EQ(SA_EnumerateArrayDataDrives(Cda(), SA_GetLogicalDriveArray(Cda(), 0), 1), 2)
        << "the controller's array holds drive 2";
}

TEST_F(EditableDrives, SwappingADataDriveMovesTheLogicalDrivesToTheNewOne) {
    ControllerState state = Controller(3);
    AddExisting(state, {0, {0, 1}, 0, 40800});
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_CanSwapEditableArrayDataDrive(Cda(), 0, 2, 1), 5) << "drive 2 is no data drive";
    EXPECT_EQ(SA_CanSwapEditableArrayDataDrive(Cda(), 0, 1, 0), 11) << "drive 0 is in use";
    EXPECT_EQ(SA_CanSwapEditableArrayDataDrive(Cda(), 0, 1, 2), 17) << "no drive swap support";
    SA_DestroyEditableConfiguration(Cda());
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(118, 0x30);
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_SwapEditableArrayDataDrive(Cda(), 0, 1, 2), 1);
    EXPECT_NE(Config()->editable_ld_list[0]->flags & kEditableLDDrivesSwapped, 0u);
    EXPECT_EQ(Config()->physical_drives[1].usage, kUsageTakenOut) << "it was a data drive";
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    const auto transforms = WritesOf(0x54);
    ASSERT_EQ(transforms.size(), 1u);
    EXPECT_EQ(transforms[0].data[300], 0x05) << "drives 0 and 2";
}

TEST_F(EditableDrives, ANewSpareOfAnExistingArrayIsWrittenOnce) {
    ControllerState state = Controller(3);
    AddExisting(state, {0, {0, 1}, 0, 40800});
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 0).U16(12, 2).U16(14, 1); // RAID 1
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_AddEditableArraySpareDrive(Cda(), 0, 2, 2), 1);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    const auto writes = WritesOf(0x51);
    ASSERT_EQ(writes.size(), 1u) << "the second spare step finds nothing left to change";
    EXPECT_EQ(writes[0].data[360], 0x04) << "drive 2 in the spare map";
    EXPECT_EQ(SA_EnumerateArraySpareDrives(Cda(), SA_GetLogicalDriveArray(Cda(), 0), SA_NONE), 2);
}

TEST_F(EditableDrives, DeletingAnArrayDeletesItsLogicalDrivesOnTheController) {
    ControllerState state = Controller(4);
    AddExisting(state, {0, {0, 1}, 0, 40800});
    AddExisting(state, {1, {2, 3}, 0, 40800});
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 1);
    ASSERT_EQ(SA_DeleteEditableArray(Cda(), array), 1);
    EXPECT_EQ(Config()->physical_drives[2].usage, kUsageUnassigned);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1);
    const auto deletes = WritesOf(0x51);
    ASSERT_EQ(deletes.size(), 1u);
    EXPECT_EQ(deletes[0].index, 1);
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), SA_NONE), 0);
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), 0), SA_NONE);
}

TEST_F(EditableDrives, ADeletedLogicalDriveLeavesItsArraysListToTheLastOne) {
    ControllerState state = Controller(2);
    AddExisting(state, {0, {0, 1}, 0, 40800});
    AddExisting(state, {1, {0, 1}, 40800, 40800});
    AddExisting(state, {2, {0, 1}, 81600, 40800});
    ASSERT_EQ(Start(state), 1);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 0);
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), array, 0), static_cast<std::size_t>(-1))
        << "no editable configuration";
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), array, 0), 0u);
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), array, 1), 1u);
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), array, 2), 2u);
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), array, 3), static_cast<std::size_t>(-1));
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), 5, 0), static_cast<std::size_t>(-1))
        << "no such array";
    ASSERT_EQ(SA_CanDeleteEditableLogicalDrive(Cda(), 0), 1);
    ASSERT_EQ(SA_DeleteEditableLogicalDrive(Cda(), 0), 1);
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), array, 0), static_cast<std::size_t>(-1));
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), array, 2), 0u) << "the last takes its place";
    EXPECT_EQ(_SA_FindEditableArrayLogicalDrive(Cda(), array, 1), 1u);
}

namespace {

// Drives 0 and 1 of 100,000,000 blocks carry logical drive 0 (80,000,000 blocks), drives 2 and
// 3 are unassigned solid-state ones of 40,000,000; the controller caches logical drives on an LU
// cache array (64 KiB lines, write policy 2 on RAID 0), its cache is backed and gives writes all
// of itself, and its LU cache memory is 8 MiB: algorithm 1 costs 16 bytes a line and 4,096 bytes
// besides, a cache LD holds at most 2^22 lines and caches at most 2^24.
ControllerState LUCacheController(bool supported) {
    ControllerState state = Controller(0);
    for (std::uint16_t pd = 0; pd < 2; ++pd) {
        AddPhysicalDrive(state, pd).U32(4, 100000000);
    }
    AddExisting(state, {0, {0, 1}, 0, 40000000});
    for (std::uint16_t pd = 2; pd < 4; ++pd) {
        // A rotation speed of 1 and its flag mark a solid-state drive.
        AddPhysicalDrive(state, pd).U32(4, 40000000).U32(116, 1).U16(1222, 0x20);
    }
    if (supported) {
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(124, 0x81).U8(125, 1);
    }
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512)
        .U8(210, 1)
        .U16(38, 1024)
        .U16(6, 1024)
        .U16(40, 1)
        .U16(42, 1);
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 39, 0x30000, 1)
        .U32(3, 8u << 20)
        .U8(11, 16)
        .U16(12, 4096)
        .U8(15, 22)
        .U8(16, 24);
    return state;
}

} // namespace

TEST_F(EditableDrives, AnLUCacheArrayNeedsSupportAnUnassignedSolidStateDriveAndIsTheOnlyOne) {
    ASSERT_EQ(Start(LUCacheController(false)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_CanCreateEditableLUCacheArray(Cda()), 6) << "not supported";
    SA_DestroyEditableConfiguration(Cda());

    ASSERT_EQ(Start(LUCacheController(true)), 1);
    EXPECT_EQ(SA_CanCreateEditableLUCacheArray(Cda()), 2) << "no editable configuration";
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    // Both solid-state drives taken by an ordinary array leave none for the cache.
    const SA_WORD ordinary = NewArray({2, 3});
    EXPECT_EQ(SA_CanCreateEditableLUCacheArray(Cda()), 4);
    ASSERT_EQ(SA_DeleteEditableArray(Cda(), ordinary), 1);
    EXPECT_EQ(SA_CanCreateEditableLUCacheArray(Cda()), 1);
    const SA_WORD cache = SA_CreateEditableLUCacheArray(Cda());
    ASSERT_NE(cache, SA_NONE);
    EXPECT_EQ(SA_GetEditableArrayFlags(Cda(), cache) & 0x4, 0x4) << "an LU cache array";
    EXPECT_EQ(SA_CanCreateEditableLUCacheArray(Cda()), 5) << "one already";
    EXPECT_EQ(SA_CreateEditableLUCacheArray(Cda()), SA_NONE);
}

// The controller's logical drive and a new LU cache LD on its own array become a pair; the
// commit creates the cache LD and then the cache with the pair's settings.
TEST_F(EditableDrives, ANewLUCachePairIsCreatedAtCommit) {
    ASSERT_EQ(Start(LUCacheController(true)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    const SA_WORD data = 0;
    const SA_WORD cacheArray = SA_CreateEditableLUCacheArray(Cda());
    ASSERT_NE(cacheArray, SA_NONE);
    const SA_WORD drives[] = {2, 3};
    ASSERT_EQ(SA_AddEditableArrayDataDrives(Cda(), cacheArray, drives, 2, 1), 1);
    const SA_WORD cache = SA_CreateEditableLogicalDrive(Cda());
    ASSERT_EQ(SA_SetEditableLogicalDriveArray(Cda(), cache, cacheArray), 1);
    EXPECT_EQ(SA_GetEditableLogicalDriveType(Cda(), cache), 2) << "an LU cache LD";
    EXPECT_EQ(SA_CanSetEditableLogicalDriveLUCache(Cda(), data, cache, 2), 6) << "no level yet";
    ASSERT_EQ(SA_SetEditableLogicalDriveRAIDLevel(Cda(), cache, kRaid0, 0, 0), 1);
    // The strip and the line come from the level: one 64 KiB line, a RAID 0 stripe of it.
    EXPECT_EQ(Size(cache, kStripSizeBlocks), 128u);
    EXPECT_EQ(SA_GetEditableLogicalDriveLUCacheLineSize(Cda(), cache), 1);
    // An LU cache LD is at least 16 GiB and lays out in 64 KiB steps.
    EXPECT_EQ(Size(cache, kMinCreatableSizeBlocks), 33554432u);
    ASSERT_EQ(SA_SetEditableLogicalDriveSize(Cda(), cache, 0, 41943040), 1);

    const struct {
        SA_WORD data;
        SA_WORD cache;
        SA_BYTE policy;
        SA_BYTE reason;
    } refused[] = {
        {data, data, 2, 4},   // the cache is no LU cache LD
        {cache, cache, 2, 3}, // the data LD is on the LU cache array
        {data, cache, 1, 12}, // no such write policy
        {data, cache, 3, 11}, // a policy the controller does not take on RAID 0
        {70, cache, 2, 3},
    };
    for (const auto& c : refused) {
        EXPECT_EQ(SA_CanSetEditableLogicalDriveLUCache(Cda(), c.data, c.cache, c.policy), c.reason)
            << c.data << " " << c.cache << " " << int(c.policy);
        EXPECT_EQ(SA_SetEditableLogicalDriveLUCache(Cda(), c.data, c.cache, c.policy), 1)
            << "refused";
    }
    EXPECT_EQ(SA_GetEditableLogicalDriveLUCachePair(Cda(), data), SA_NONE);
    EXPECT_EQ(SA_CanLockEditableLogicalDrive(Cda(), cache), 8) << "an LU cache LD without pair";

    ASSERT_EQ(SA_SetEditableLogicalDriveLUCache(Cda(), data, cache, 2), 2);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveLUCache(Cda(), data, cache, 2), 9) << "paired so";
    EXPECT_EQ(SA_GetEditableLogicalDriveLUCachePair(Cda(), data), cache);
    EXPECT_EQ(SA_GetEditableLogicalDriveLUCachePair(Cda(), cache), data);
    EXPECT_EQ(SA_GetEditableLogicalDriveLUCachePolicy(Cda(), data), 2);
    EXPECT_EQ(SA_GetEditableLogicalDriveLUCacheLineSize(Cda(), data), 1) << "the cache's line";
    EXPECT_EQ(SA_GetEditableLogicalDriveAccelerator(Cda(), data), 4) << "the LU cache";
    // The line sizes the controller has: 64 KiB only, which the pair has already.
    EXPECT_EQ(SA_CanSetEditableLogicalDriveLUCacheLineSize(Cda(), data, 3), 6);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveLUCacheLineSize(Cda(), data, 2), 7);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveLUCacheLineSize(Cda(), cache, 1), 8);
    // The cache memory is the cap: (8 MiB - 4,096) / 16 lines of 128 blocks, in cylinders,
    // below the LD it caches and the room of its drives.
    const SA_QWORD lines = ((8ull << 20) - 4096) / 16;
    EXPECT_EQ(_SA_GetAvailableEditableLUCacheLines(Cda(), 1), lines);
    EXPECT_EQ(Size(cache, kMaxCreatableSizeBlocks),
              __SA_GetLogicalDriveAdjustedSize(lines * 128, 32, false));
    EXPECT_LT(Size(cache, kMaxCreatableSizeBlocks), 80000000u);

    EXPECT_EQ(SA_CanLockEditableLogicalDrive(Cda(), data), 2) << "the controller's, locked";
    ASSERT_EQ(SA_LockEditableLogicalDrive(Cda(), cache), 1);
    // A locked cache LD takes its lines out of the memory.
    EXPECT_EQ(_SA_GetAvailableEditableLUCacheLines(Cda(), 1),
              ((8ull << 20) - (Size(cache, kSizeBlocks) / 128 * 16 + 4096) - 4096) / 16);
    ASSERT_EQ(SA_CanCommitEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1);

    std::vector<SmartArrayTest::BmicWrite> creates = WritesOf(0x51);
    ASSERT_EQ(creates.size(), 1u);
    EXPECT_EQ(creates[0].index, cache);
    ASSERT_GT(creates[0].data.size(), 87u);
    EXPECT_EQ(creates[0].data[73] & 0x2, 0x2) << "an LU cache LD";
    EXPECT_EQ(creates[0].data[87], 5);
    const std::vector<SmartArrayTest::BmicWrite> caches = WritesOf(0xC0);
    ASSERT_EQ(caches.size(), 1u);
    EXPECT_EQ(caches[0].parameter, (1u << 16) | cache) << "create the cache of the cache LD";
    std::vector<std::uint8_t> golden(512, 0);
    golden[3] = 1; // algorithm
    golden[4] = 2; // write policy
    golden[5] = static_cast<std::uint8_t>(data);
    golden[6] = 0;
    golden[7] = 128; // line size in blocks, 32 bits
    golden[75] = 3;
    EXPECT_EQ(caches[0].data, golden);
}

// What the editable configuration tells of its drives and arrays: the drives of its table and
// their use, an array's drive counts and condition, its logical drives by their place.
TEST_F(EditableDrives, TheTablesDrivesAndTheArraysCountsAndConditions) {
    ControllerState state = Controller(4);
    // Logical drive 1 first on drives 0 and 1, logical drive 0 behind it; drive 1 has failed.
    AddExisting(state, {0, {0, 1}, 40000, 40000});
    AddExisting(state, {1, {0, 1}, 0, 40000});
    state.Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, 1u << 24, 0).U8(103, 0).U8(102, 9);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_EnumerateEditablePhysicalDrives(Cda(), SA_NONE), SA_NONE) << "no configuration";
    EXPECT_EQ(SA_GetEditableArrayPhysicalDriveCounts(Cda(), 0), 0u);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    std::vector<SA_WORD> walked;
    for (SA_WORD pd = SA_EnumerateEditablePhysicalDrives(Cda(), SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateEditablePhysicalDrives(Cda(), pd)) {
        walked.push_back(pd);
    }
    EXPECT_EQ(walked, (std::vector<SA_WORD>{0, 2, 3})) << "a failed drive has no usable blocks";
    const SA_WORD fresh = NewArray({2});
    ASSERT_EQ(SA_AddEditableArraySpareDrive(Cda(), fresh, 2, 3), 1);

    const struct {
        SA_WORD drive;
        SA_BYTE usage;
    } usages[] = {{0, kUsageData}, {1, 0}, {2, kUsageData}, {3, kUsageDedicatedSpare}, {200, 0}};
    for (const auto& c : usages) {
        EXPECT_EQ(SA_GetEditablePhysicalDriveUsage(Cda(), c.drive), c.usage) << c.drive;
    }
    const struct {
        SA_WORD array;
        SA_DWORD counts;
        SA_DWORD condition;
    } arrays[] = {
        // Two data drives, one of them failed; its logical drives are sound.
        {0, 0x01000002, 1},
        {fresh, 0x00000101, 1},
        {static_cast<SA_WORD>(fresh + 1), 0, 0},
    };
    for (const auto& c : arrays) {
        EXPECT_EQ(SA_GetEditableArrayPhysicalDriveCounts(Cda(), c.array), c.counts) << c.array;
        EXPECT_EQ(SA_GetEditableArrayCondition(Cda(), c.array), c.condition) << c.array;
    }
    std::vector<SA_WORD> byOffset;
    for (SA_WORD ld = SA_EnumerateEditableArrayLogicalDrivesByOffset(Cda(), 0, SA_NONE);
         ld != SA_NONE; ld = SA_EnumerateEditableArrayLogicalDrivesByOffset(Cda(), 0, ld)) {
        byOffset.push_back(ld);
    }
    EXPECT_EQ(byOffset, (std::vector<SA_WORD>{1, 0}));
    EXPECT_EQ(SA_EnumerateEditableArrayLogicalDrivesByOffset(Cda(), 0, 7), SA_NONE)
        << "not one of the array's";
}
