// Array operations on the controller (spares, spare type, closing gaps) and the immediate
// controller settings, on a simulated controller that keeps what its configuration writes say.
#include "ControllerDataTestSupport.h"

#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_prop_logicaldrive.h"

#include <gtest/gtest.h>

#include <ctime>

using namespace StorageCoreTest;

namespace {

// Drives 0 and 1 carry logical drive 0 (RAID 0, blocks 0-999 on each drive) and logical drive 1
// (RAID 1, from `secondStart`); drives 2 and 3 are unassigned. Extended maps, logical drive moves
// and transformations without a working cache, as the editable configuration's tests have them.
ControllerState TwoLogicalDrives(std::uint32_t secondStart = 1000) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
        .U8(145, 0x40)
        .U8(122, 0x0C)
        .U32(184, 0x400000)
        .U32(192, 1);
    state.Bmic(0x59, 118).U32(0, 0x2F).U32(4, 4096);
    for (std::uint16_t pd = 0; pd < 4; ++pd) {
        AddPhysicalDrive(state, pd);
    }
    AddLogicalDrive(state, {0, {0, 1}, 0, 1000}).U16(260, 384).U32(256, 652);
    AddLogicalDrive(state, {1, {0, 1}, secondStart, 1000})
        .U16(260, 384)
        .U32(256, 652)
        .U16(12, 2) // mirrored
        .U16(14, 1);
    state.Set("configurable", "true");
    return state;
}

class ArrayOperations : public ControllerTest {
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
};

} // namespace

TEST_F(ArrayOperations, ADedicatedSpareLeavesRaid0LogicalDrivesAlone) {
    ASSERT_EQ(Start(TwoLogicalDrives()), 1);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 0);
    ASSERT_NE(array, SA_NONE);
    EXPECT_EQ(SA_CanAddArraySpareDrive(Cda(), array, 0, 2), 9) << "type 0 without spares";
    EXPECT_EQ(SA_CanAddArraySpareDrive(Cda(), array, 3, 2), 10);
    EXPECT_EQ(SA_CanAddArraySpareDrive(Cda(), array, 1, 2), 17) << "no auto-replace support";
    ASSERT_EQ(SA_CanAddArraySpareDrive(Cda(), array, 2, 2), 1);
    ASSERT_EQ(SA_AddArraySpareDrive(Cda(), array, 2, 2), 1);
    const auto writes = WritesOf(0x51);
    ASSERT_EQ(writes.size(), 1u) << "the RAID 0 logical drive is not rewritten";
    EXPECT_EQ(writes[0].index, 1);
    EXPECT_EQ(writes[0].data[360], 0x04) << "drive 2 in the extended spare map";
    EXPECT_EQ(writes[0].data[26] & 0x1, 0) << "dedicated";
    EXPECT_EQ(SA_EnumerateArraySpareDrives(Cda(), SA_GetLogicalDriveArray(Cda(), 1), SA_NONE), 2)
        << "the controller has the spare";
    EXPECT_EQ(SA_CanAddArraySpareDrive(Cda(), SA_GetLogicalDriveArray(Cda(), 1), 2, 2), 16)
        << "already its spare";
}

TEST_F(ArrayOperations, RemovingASpareClearsItsBitInEveryLogicalDrive) {
    ControllerState state = TwoLogicalDrives();
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 0).Bit(360, 3);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 1).Bit(360, 3);
    ASSERT_EQ(Start(state), 1);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 0);
    EXPECT_EQ(SA_CanRemoveArraySpareDrive(Cda(), array, 2), 2) << "not its spare";
    ASSERT_EQ(SA_CanRemoveArraySpareDrive(Cda(), array, 3), 1);
    ASSERT_EQ(SA_RemoveArraySpareDrive(Cda(), array, 3), 1);
    const auto writes = WritesOf(0x51);
    ASSERT_EQ(writes.size(), 2u);
    EXPECT_EQ(writes[0].data[360], 0);
    EXPECT_EQ(writes[1].data[360], 0);
    EXPECT_EQ(SA_EnumerateArraySpareDrives(Cda(), SA_GetLogicalDriveArray(Cda(), 0), SA_NONE),
              SA_NONE);
}

TEST_F(ArrayOperations, ClosingAGapMovesTheLogicalDriveBehindIt) {
    ASSERT_EQ(Start(TwoLogicalDrives(5000)), 1);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 0);
    ASSERT_EQ(SA_GetArrayCondition(Cda(), array), 0x40u);
    ASSERT_EQ(SA_CanCloseArrayGaps(Cda(), array), 1);
    ASSERT_EQ(SA_CloseArrayGaps(Cda(), array), 2);
    const auto moves = WritesOf(0x54);
    ASSERT_EQ(moves.size(), 1u);
    EXPECT_EQ(moves[0].index, 1);
    const auto& data = moves[0].data;
    EXPECT_EQ(data[66] | (data[67] << 8) | (data[68] << 16) | (data[69] << 24), 1000);
    EXPECT_EQ(data[234] | (data[235] << 8), 1000);
    EXPECT_EQ(SA_CanCloseArrayGaps(Cda(), SA_GetLogicalDriveArray(Cda(), 0)), 3) << "no gap left";
}

TEST_F(ArrayOperations, ASpareTypeChangeRewritesEachLogicalDrive) {
    ControllerState state = TwoLogicalDrives();
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 0).Bit(360, 3);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 1).Bit(360, 3);
    ASSERT_EQ(Start(state), 1);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 0);
    EXPECT_EQ(SA_CanChangeArraySpareType(Cda(), array, 2), 2) << "already dedicated";
    EXPECT_EQ(SA_CanChangeArraySpareType(Cda(), array, 1), 4) << "no auto-replace support";
    EXPECT_EQ(SA_ChangeArraySpareType(Cda(), array, 1), 2);
    EXPECT_TRUE(WritesOf(0x51).empty());
}

TEST_F(ArrayOperations, HBAModeIsRefusedWhileLogicalDrivesExist) {
    ControllerState state = TwoLogicalDrives();
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_CanChangeControllerMode(Cda(), 3), 2);
    // Without connectors that support a mode the change is refused with 4.
    EXPECT_EQ(SA_CanChangeControllerMode(Cda(), 1), 4);
    EXPECT_EQ(SA_DoChangeControllerMode(Cda(), 1), 0);
    EXPECT_TRUE(WritesOf(0x63).empty());
}

TEST_F(ArrayOperations, ImmediateSettingsCheckTheirValuesAndWriteTheParameters) {
    ASSERT_EQ(Start(BaseController()), 1);
    SA_BYTE oob[4] = {1, 0x25, 0, 0};
    EXPECT_EQ(SA_CanChangeControllerOOBMessageInterface(Cda(), oob), 5) << "low three bits are 5";
    oob[0] = 3;
    EXPECT_EQ(SA_CanChangeControllerOOBMessageInterface(Cda(), oob), 4);
    EXPECT_EQ(SA_CanChangeControllerOOBMessageInterface(Cda(), nullptr), 2);
    EXPECT_EQ(SA_CanSetControllerParameter286(Cda(), 1), 1) << "unsupported answers 1, allowed 0";
    EXPECT_EQ(SA_CanChangeControllerPCIeOrdering(Cda(), 1), 2);

    EXPECT_EQ(SA_CanSetControllerOSBootableDriveCount(Cda(), 0), 2) << "already 0";
    ASSERT_EQ(SA_SetControllerOSBootableDriveCount(Cda(), 2), 1);
    std::tm when{};
    when.tm_year = 2026 - 1900;
    when.tm_mon = 11;
    when.tm_mday = 18;
    when.tm_hour = 12;
    when.tm_min = 34;
    when.tm_sec = 56;
    when.tm_isdst = -1;
    ASSERT_EQ(SA_SetControllerDateTime(Cda(), static_cast<SA_INT64>(std::mktime(&when))), 1);
    EXPECT_EQ(SA_SetControllerDateTime(Cda(), -1), 0);
    const auto parameters = WritesOf(0x63);
    ASSERT_EQ(parameters.size(), 2u);
    EXPECT_EQ(parameters[0].data[223], 2);
    const auto& clock = parameters[1].data;
    const auto at = [&](std::size_t offset) { return clock[offset] | (clock[offset + 1] << 8); };
    EXPECT_EQ(at(228), 20);
    EXPECT_EQ(at(232), 26);
    EXPECT_EQ(at(236), 12);
    EXPECT_EQ(at(240), 18);
    EXPECT_EQ(at(244), 12);
    EXPECT_EQ(at(248), 34);
    EXPECT_EQ(at(252), 56);
}

TEST_F(ArrayOperations, OnlyABackupArrayIsActivated) {
    ControllerState state = TwoLogicalDrives();
    AddLogicalDrive(state, {2, {2, 3}, 0, 1000})
        .U16(260, 384)
        .U32(256, 652)
        .U8(87, 0x2); // a backup
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_CanActivateArraySplitMirrorBackup(Cda(), SA_GetLogicalDriveArray(Cda(), 0)), 4)
        << "a data array";
    const SA_WORD backup = SA_GetLogicalDriveArray(Cda(), 2);
    ASSERT_NE(backup, SA_NONE);
    EXPECT_EQ(SA_CanActivateArraySplitMirrorBackup(Cda(), backup), 2)
        << "without the activation feature";
    EXPECT_EQ(SA_ActivateArraySplitMirrorBackup(Cda(), backup), 0);
    EXPECT_TRUE(WritesOf(0x51).empty());
}

TEST_F(ArrayOperations, HealingNeedsOneNewDriveForEachLostOne) {
    ControllerState state = TwoLogicalDrives();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(118, 0x30); // drive swap and heal
    AddPhysicalDrive(state, 3).U32(4, 1500);                  // smaller than the array's end
    // Drive 1 is lost: both logical drives name it in their status map A.
    for (std::uint16_t ld = 0; ld < 2; ++ld) {
        state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, ld).U16(1004, 2000).Bit(2000, 1);
    }
    ASSERT_EQ(Start(state), 1);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 0);
    ASSERT_EQ((SA_GetArrayDriveCounts(Cda(), array) >> 24) & 0xFF, 1u) << "one lost drive";
    const SA_WORD two[] = {2, 3};
    EXPECT_EQ(SA_CanHealArray(Cda(), array, two, 2), 14);
    EXPECT_EQ(SA_CanHealArrayWithPhysicalDrive(Cda(), array, 3), 9) << "smaller than the end";
    const SA_WORD twice[] = {2, 2};
    EXPECT_EQ(SA_CanHealArray(Cda(), array, twice, 2), 18);
    const SA_WORD one[] = {2};
    ASSERT_EQ(SA_CanHealArray(Cda(), array, one, 1), 1);
    EXPECT_EQ(SA_HealArray(Cda(), array, one, 1), 2);
    const auto heals = WritesOf(0x54);
    ASSERT_EQ(heals.size(), 2u) << "both degraded logical drives";
    EXPECT_EQ(heals[0].data[300] & 0x04, 0x04) << "drive 2 joins the data map";
}
