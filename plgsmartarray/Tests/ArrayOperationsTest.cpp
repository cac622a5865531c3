// Array operations on the controller (spares, spare type, closing gaps) and the immediate
// controller settings, on a simulated controller that keeps what its configuration writes say.
#include "ControllerDataTestSupport.h"

#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_features.h"
#include "storc_prop_logicaldrive.h"

#include <gtest/gtest.h>

#include <algorithm>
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

// SENSE FEATURE page 02/01: split mirrors (byte 0 0xC0, byte 3 0x03), extended drive maps
// (byte 1 0x08), RAID 1 (dword at 4 bit 0x02); with `triple`, triple mirrors (byte 3 0x10,
// dword bit 0x400).
void SplitMirrorFeatures(ControllerState& state, bool triple = false) {
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x80000000u);
    const std::vector<std::uint8_t> page = {0x02, 0x01,
                                            8,    0,
                                            0xC0, 0x08,
                                            0x00, static_cast<std::uint8_t>(triple ? 0x13 : 0x03),
                                            0x03, static_cast<std::uint8_t>(triple ? 0x04 : 0),
                                            0,    0};
    state.Bmic(Bmic::SENSE_FEATURE, 474, 0xFFFF0000).U16(2, page.size()).Bytes(4, page);
}

// Drives 0 and 1 mirror logical drive 0 (RAID 1, 1,000 blocks at block 0); logical drive number 1
// is free, with the map layout a controller answers for one.
ControllerState MirrorToSplit() {
    ControllerState state = BaseController();
    SplitMirrorFeatures(state);
    for (std::uint16_t pd = 0; pd < 2; ++pd) {
        AddPhysicalDrive(state, pd);
    }
    AddLogicalDrive(state, {0, {0, 1}, 0, 1000})
        .U16(260, 384)
        .U32(256, 652)
        .U64(16, 1000)
        .U32(74, 1000)
        .U16(12, 2)
        .U16(14, 1);
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, 0);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 1)
        .U16(250, 300)
        .U16(252, 360)
        .U16(260, 384);
    // Mirror pairs: drives 0 and 1 are partners; 32 drives covered, entries at 600.
    state.Bmic(0x5D, 1292, 0, 0).U16(512, 600).U16(514, 32).U32(516, 1292).U16(600, 1).U16(602, 0);
    state.Set("configurable", "true");
    return state;
}

constexpr std::uint32_t kSplitStamp = (2026u << 20) | (12u << 16) | (18u << 11) | (14u << 6) | 45u;

// A split mirror as a controller reports it: logical drive 0 on the primary's data drives and its
// backup, logical drive 1, on `backupDrives`, paired by their signatures (0x1000 and 0x1001); the
// backup carries the split marks (73 and 87) and the split's time stamp. `primaryTolerance` 2
// makes the primary a two-way mirror (of a triple mirror that was split).
ControllerState SplitPair(const std::vector<std::uint16_t>& primaryDrives,
                          const std::vector<std::uint16_t>& backupDrives,
                          std::uint16_t primaryTolerance = 0) {
    ControllerState state = BaseController();
    SplitMirrorFeatures(state, primaryTolerance != 0);
    for (std::uint16_t pd = 0; pd < primaryDrives.size() + backupDrives.size(); ++pd) {
        AddPhysicalDrive(state, pd);
    }
    AddLogicalDrive(state, {0, primaryDrives, 0, 1000})
        .U8(6, 2)
        .U16(12, primaryTolerance)
        .U16(14, primaryTolerance != 0 ? 1 : 0)
        .U64(16, 1000)
        .U32(58, 0x1001)
        .U32(74, 1000)
        .U32(256, 652)
        .U16(260, 384);
    AddLogicalDrive(state, {1, backupDrives, 0, 1000})
        .U8(6, 2)
        .U64(16, 1000)
        .U32(58, 0x1000)
        .U8(73, 0x2)
        .U32(74, 1000)
        .U8(82, 20)
        .U8(86, 9)
        .U8(87, 0x2)
        .U32(89, kSplitStamp)
        .U32(256, 652)
        .U16(260, 384);
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, 0);
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, 1);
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

// The PBSI setting is byte 0 of the I2C configuration, written at once with the rest of the
// configuration the controller has.
TEST_F(ArrayOperations, ThePBSIConfigurationIsCheckedAndWrittenAtOnce) {
    const auto oob = [](std::uint8_t outOfBand, std::uint8_t i2c) {
        ControllerState state = WithPages({Page(0x0E, 0x03, {0, outOfBand, i2c, 0})});
        state.Bmic(0x80, 4, 0x10000).U8(0, 1).U8(1, 7);
        return state;
    };
    const struct {
        const char* why;
        ControllerState state;
        SA_BYTE value;
        SA_BYTE reason;
    } cases[] = {
        {"no out-of-band interface for it", BaseController(), 2, 4},
        {"the controller cannot set it", oob(0x3, 0x1), 2, 3},
        {"the value it has", oob(0x3, 0x3), 1, 2},
        {"a new value", oob(0x3, 0x3), 2, 1},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(Start(c.state), 1) << c.why;
        EXPECT_EQ(SA_CanSetControllerPBSIConfiguration(Cda(), c.value), c.reason) << c.why;
        m_Sim.ClearLog();
        EXPECT_EQ(SA_SetControllerPBSIConfiguration(Cda(), c.value), c.reason == 1 ? 1 : 0)
            << c.why;
        const auto log = m_Sim.Log();
        const auto sent = std::find_if(log.begin(), log.end(), [](const auto& command) {
            return command.cdb.size() > 6 && command.cdb[0] == 0x27 && command.cdb[6] == 0x80;
        });
        ASSERT_EQ(sent != log.end(), c.reason == 1) << c.why;
        if (sent != log.end()) {
            EXPECT_EQ(sent->cdb[2], c.value) << "the value in the command's parameter";
            EXPECT_EQ(sent->cdb[1], 7) << "the index from the configuration it has";
        }
    }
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

TEST_F(ArrayOperations, SplittingAMirrorMakesABackupArrayOfTheOtherDrives) {
    const ControllerState state = MirrorToSplit();
    ASSERT_EQ(Start(state), 1);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 0);
    ASSERT_EQ(SA_CanCreateArraySplitMirrorBackup(Cda(), array), 0);
    const SA_WORD backup = SA_CreateArraySplitMirrorBackup(Cda(), array);
    ASSERT_NE(backup, SA_NONE);
    EXPECT_EQ(backup, SA_GetLogicalDriveArray(Cda(), 1)) << "the array of the new logical drive";
    EXPECT_NE(backup, SA_GetLogicalDriveArray(Cda(), 0));
    const auto splits = WritesOf(0x5E);
    ASSERT_EQ(splits.size(), 1u);
    const auto& split = splits[0].data;
    EXPECT_EQ(split[232], 1) << "the backup's number";
    EXPECT_EQ(split[73] & 0x2, 0x2);
    EXPECT_EQ(split[12], 0) << "the primary keeps no mirror";
    EXPECT_EQ(split[10], 1);
    EXPECT_EQ(split[300], 0x01) << "one drive of the pair";
    EXPECT_EQ(split[56], 1);
    const auto updates = WritesOf(0x51);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0].index, 1);
    EXPECT_EQ(updates[0].data[87] & 0x2, 0x2);
    EXPECT_EQ(updates[0].data[86], 9);
    EXPECT_EQ(updates[0].data[82], 20);
    const auto labels = WritesOf(0x57);
    ASSERT_EQ(labels.size(), 1u);
    EXPECT_EQ(std::string(labels[0].data.begin() + 4, labels[0].data.begin() + 19),
              "Logical Drive 2");
    EXPECT_EQ(SA_CanCreateArraySplitMirrorBackup(Cda(), SA_NONE), 8) << "no such data array";
}

TEST_F(ArrayOperations, ASplitMirrorIsAPrimaryAndABackupThatReMirrorWhole) {
    ASSERT_EQ(Start(MirrorToSplit()), 1);
    const SA_WORD backup =
        SA_CreateArraySplitMirrorBackup(Cda(), SA_GetLogicalDriveArray(Cda(), 0));
    ASSERT_NE(backup, SA_NONE);
    const SA_WORD primary = SA_GetLogicalDriveArray(Cda(), 0);
    EXPECT_EQ(SA_GetArrayKind(Cda(), primary), kArrayKindPartnerActive);
    EXPECT_EQ(SA_GetArrayKind(Cda(), backup), kArrayKindSplitMirror);
    EXPECT_EQ(_SA_GetArraySplitMirrorBackupPartner(Cda(), primary), backup);
    EXPECT_EQ(SA_CanRemirrorArraySplitMirror(Cda(), backup), 5) << "not the primary";
    ASSERT_EQ(SA_CanRemirrorArraySplitMirror(Cda(), primary), 0);
    ASSERT_EQ(SA_RemirrorArraySplitMirror(Cda(), primary, 241), 1);
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), SA_NONE), 0);
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), 0), SA_NONE) << "the backup is gone";
    EXPECT_EQ(SA_GetArrayKind(Cda(), SA_GetLogicalDriveArray(Cda(), 0)), kArrayKindData);
    EXPECT_EQ(SA_GetLogicalDriveRAIDLevel(Cda(), 0) & 0xFF, kRaid1);
    EXPECT_EQ(SA_GetArrayDriveCounts(Cda(), SA_GetLogicalDriveArray(Cda(), 0)) & 0xFF, 2u);
}

TEST_F(ArrayOperations, ReMirrorAndRollBackWriteTheJoinedConfiguration) {
    struct Case {
        SA_BYTE operation;
        std::uint16_t written; // the logical drive rewritten
        std::uint16_t twin;    // its twin, which the controller removes
        std::uint8_t code;     // the operation byte
    };
    for (const Case& c : {Case{241, 0, 1, 2}, Case{240, 1, 0, 14}}) {
        SCOPED_TRACE(static_cast<int>(c.operation));
        ASSERT_EQ(Start(SplitPair({0}, {1})), 1);
        const SA_WORD primary = SA_GetLogicalDriveArray(Cda(), 0);
        const SA_WORD backup = SA_GetLogicalDriveArray(Cda(), 1);
        ASSERT_EQ(SA_GetArrayKind(Cda(), primary), kArrayKindPartnerActive);
        ASSERT_EQ(SA_GetArrayKind(Cda(), backup), kArrayKindSplitMirror);
        EXPECT_EQ(SA_RemirrorArraySplitMirror(Cda(), primary, 242), 0) << "no such operation";
        EXPECT_TRUE(WritesOf(0x5E).empty());
        ASSERT_EQ(SA_CanRemirrorArraySplitMirror(Cda(), primary), 0);
        ASSERT_EQ(SA_RemirrorArraySplitMirror(Cda(), primary, c.operation), 1);

        // The written drive as the controller held it, joined with its twin: both data drives,
        // a two-way mirror of the two arrays' drives, no pairing and no split marks left.
        Reply golden(652);
        golden.U32(0, 0x1000u + c.written)
            .U8(6, 2)
            .U16(10, 2)     // data drives of both arrays
            .U16(12, 2)     // two RAID 0 halves make a mirror
            .U64(16, 1000)  //
            .U16(24, 512)   //
            .U16(50, 128)   //
            .U8(56, c.code) // re-mirror 2, roll back 14
            .U32(74, 1000)  //
            .U32(78, 1000)  //
            .U8(82, 20)     //
            .U8(86, 9)      //
            .U16(232, c.twin)
            .U16(250, 300)
            .U16(252, 360)
            .U32(256, 652)
            .U16(260, 384)
            .U8(300, 0x03); // drives 0 and 1
        const auto joins = WritesOf(0x5E);
        ASSERT_EQ(joins.size(), 1u);
        EXPECT_EQ(joins[0].index, c.written);
        EXPECT_EQ(SmartArrayTest::HexText(joins[0].data), SmartArrayTest::HexText(golden.Data()));
        EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), SA_NONE), c.written);
        EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), c.written), SA_NONE);
        EXPECT_EQ(SA_GetArrayKind(Cda(), SA_GetLogicalDriveArray(Cda(), c.written)),
                  kArrayKindData);
    }
}

TEST_F(ArrayOperations, ReMirroringTheTwoWayHalfOfATripleMirrorMakesItTripleAgain) {
    ASSERT_EQ(Start(SplitPair({0, 1}, {2}, 2)), 1);
    ASSERT_TRUE(SA_ControllerSupportsTripleMirror(Cda()));
    const SA_WORD primary = SA_GetLogicalDriveArray(Cda(), 0);
    ASSERT_EQ(SA_GetArrayKind(Cda(), primary), kArrayKindPartnerActive);
    ASSERT_EQ(SA_RemirrorArraySplitMirror(Cda(), primary, 241), 1);
    Reply golden(652);
    golden.U32(0, 0x1000)
        .U8(6, 2)
        .U16(10, 3)    // data drives of both arrays
        .U16(12, 6)    // triple mirror
        .U16(14, 2)    // (3 × 2) / 3
        .U64(16, 1000) //
        .U16(24, 512)  //
        .U16(50, 128)  //
        .U8(56, 2)     // re-mirror
        .U32(74, 1000) //
        .U32(78, 1000) //
        .U8(82, 20)    //
        .U8(86, 9)     //
        .U16(232, 1)   // the backup's drive
        .U16(250, 300)
        .U16(252, 360)
        .U32(256, 652)
        .U16(260, 384)
        .U8(300, 0x07); // drives 0, 1 and 2
    const auto joins = WritesOf(0x5E);
    ASSERT_EQ(joins.size(), 1u);
    EXPECT_EQ(SmartArrayTest::HexText(joins[0].data), SmartArrayTest::HexText(golden.Data()));
}

TEST_F(ArrayOperations, AReMirrorNeedsASoundBackupOfTheSameShape) {
    // The backup is larger than the primary: the two are no split pair at all, so the primary is
    // a plain data array.
    ControllerState larger = SplitPair({0}, {1});
    larger.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 1).U32(74, 2000).U32(78, 2000);
    ASSERT_EQ(Start(larger), 1);
    EXPECT_EQ(SA_CanRemirrorArraySplitMirror(Cda(), SA_GetLogicalDriveArray(Cda(), 0)), 5);
    EXPECT_EQ(SA_RemirrorArraySplitMirror(Cda(), SA_GetLogicalDriveArray(Cda(), 0), 241), 0);
    // With the controller's cache off, the backup writes through its own cache (26 bit 3) while
    // the primary does not: a primary and a backup, but no twins to join.
    ControllerState cached = SplitPair({0}, {1});
    cached.Bmic(Bmic::CACHE_CONFIG_STATUS, 512).U8(8, 1);
    cached.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 1).U8(26, 0x08);
    ASSERT_EQ(Start(cached), 1);
    ASSERT_EQ(SA_GetArrayKind(Cda(), SA_GetLogicalDriveArray(Cda(), 0)), kArrayKindPartnerActive);
    EXPECT_EQ(SA_CanRemirrorArraySplitMirror(Cda(), SA_GetLogicalDriveArray(Cda(), 0)), 7);
    // The primary still carries the split mark: the backup is not sound and no array pairs.
    ControllerState marked = SplitPair({0}, {1});
    marked.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 0).U8(73, 0x2);
    ASSERT_EQ(Start(marked), 1);
    EXPECT_EQ(SA_GetArrayKind(Cda(), SA_GetLogicalDriveArray(Cda(), 1)),
              kArrayKindSplitMirrorOrphan);
    EXPECT_EQ(_SA_GetArraySplitMirrorBackupPartner(Cda(), SA_GetLogicalDriveArray(Cda(), 0)),
              SA_NONE);
    EXPECT_TRUE(WritesOf(0x5E).empty());
}
