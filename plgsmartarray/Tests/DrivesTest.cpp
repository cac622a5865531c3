// Arrays derived from the logical drives' bitmaps with the drives' roles, the logical and
// physical drive getters, the condition words and the ports, all against replies written at the
// controller's offsets.
#include "ControllerDataTestSupport.h"

#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_prop_port.h"
#include "sysc_common.h"

#include <functional>

using namespace StorageCoreTest;

namespace {

using Arrays = ControllerTest;
using LogicalDrives = ControllerTest;
using PhysicalDrives = ControllerTest;
using Conditions = ControllerTest;
using Ports = ControllerTest;

std::vector<SA_WORD> ArrayDrives(PCDA cda, SA_WORD array) {
    std::vector<SA_WORD> drives;
    for (SA_WORD ld = SA_EnumerateArrayLogicalDrives(cda, array, 0xFFFF); ld != 0xFFFF;
         ld = SA_EnumerateArrayLogicalDrives(cda, array, ld)) {
        drives.push_back(ld);
    }
    return drives;
}

std::vector<SA_BYTE> Roles(PCDA cda, SA_WORD count) {
    std::vector<SA_BYTE> roles;
    for (SA_WORD pd = 0; pd < count; ++pd) {
        roles.push_back(SA_GetPhysicalDriveRole(cda, pd));
    }
    return roles;
}

// A controller of the newer connector-based kind: each drive's connector and port modes come
// from the connector records (numbers 1, 2 internal named 1I and 2I, 3 external named 1E).
ControllerState PerConnectorController(std::uint8_t currentMode,
                                       const std::vector<std::uint8_t>& configured) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
        .U32(184, 0x100000)
        .U32(286, 0x1000)
        .U8(292, currentMode);
    Reply& parameters = state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340);
    for (std::size_t i = 0; i < configured.size(); ++i) {
        parameters.U8(208 + i, configured[i]);
    }
    state.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744)
        .Text(496 + 8, "1I")
        .Text(508 + 8, "2I")
        .Text(592 + 8, "1E")
        .U8(708 + 8, 1)
        .U8(740 + 8, 2)
        .U8(964 + 8, 3);
    return state;
}

} // namespace

TEST_F(Arrays, LogicalDrivesWithEqualDataBitmapsFormOneArrayInStartOrder) {
    ControllerState state = BaseController();
    for (std::uint16_t pd = 0; pd < 5; ++pd) {
        AddPhysicalDrive(state, pd).U8(114, 1);
    }
    AddLogicalDrive(state, {0, {0, 1}, 1000, 1000});
    AddLogicalDrive(state, {1, {0, 1}, 0, 1000});
    AddLogicalDrive(state, {2, {2, 3}, 0, 500, {4}});
    ASSERT_EQ(Start(state), 1);
    ASSERT_TRUE(SA_RequestArrayRecords(Cda()));
    EXPECT_EQ(Cda()->array_count, 2);
    EXPECT_EQ(ArrayDrives(Cda(), 0), (std::vector<SA_WORD>{1, 0}));
    EXPECT_EQ(ArrayDrives(Cda(), 1), (std::vector<SA_WORD>{2}));
    EXPECT_EQ(SA_GetLogicalDriveArray(Cda(), 0), 0);
    EXPECT_EQ(SA_GetLogicalDriveArray(Cda(), 2), 1);
    EXPECT_EQ(SA_GetArrayLogicalDrive(Cda(), 0, 1), 0);
    EXPECT_EQ(SA_EnumerateArrayLogicalDrives(Cda(), 1, 0), 0xFFFF) << "not in the array";
    EXPECT_EQ(Roles(Cda(), 5), (std::vector<SA_BYTE>{2, 2, 2, 2, 4}));
    EXPECT_EQ(SA_GetArrayDriveCounts(Cda(), 1), 0x0102u);
    EXPECT_EQ(SA_GetArraySpareType(Cda(), 1), 2);
    EXPECT_EQ(SA_GetArraySpareType(Cda(), 0), 0);
    EXPECT_EQ(SA_GetPhysicalDriveArray(Cda(), 4), 1);
    EXPECT_EQ(SA_GetControllerLogicalDriveCounts(Cda()), 3u);
    EXPECT_EQ(SA_GetControllerArrayCount(Cda(), 0xFF), 2);
    // Free space: two drives of 1,000,000 blocks with the last drive ending at block 2,000.
    EXPECT_EQ(SA_GetArraySize(Cda(), 0, 1), 2000000u);
    EXPECT_EQ(SA_GetArraySize(Cda(), 0, 3), 2u * (1000000 - 2000));
    EXPECT_EQ(SA_GetArraySize(Cda(), 0, 4), 2u * (1000000 - 2000) * 512);

    const unsigned commands = m_Sim.Commands();
    EXPECT_TRUE(SA_RequestArrayRecords(Cda()));
    EXPECT_EQ(SA_EnumerateControllerArrays(Cda(), 0), 1);
    EXPECT_EQ(m_Sim.Commands(), commands) << "a second derivation sends nothing";
}

TEST_F(Arrays, SparesTakeTheirRoleFromTheLastLogicalDriveAndTheStatusMaps) {
    struct Case {
        const char* name;
        std::uint8_t byte26;
        bool inMapC; // drive 2 in the status map C
        std::vector<SA_BYTE> roles;
    };
    const Case cases[] = {
        {"auto-replace spares", 0x1, false, {2, 3, 3}},
        {"auto-replace spare in map C", 0x1, true, {2, 3, 3}},
        {"dedicated spares", 0, false, {2, 4, 4}},
        {"dedicated spare in map C", 0, true, {2, 4, 5}},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        for (std::uint16_t pd = 0; pd < 3; ++pd) {
            AddPhysicalDrive(state, pd).U8(114, 1);
        }
        Reply* status = nullptr;
        // Drive 1 is listed as data and as spare: it counts as a spare.
        AddLogicalDrive(state, {0, {0, 1}, 0, 1000, {1, 2}}, &status).U8(26, c.byte26);
        if (c.inMapC) {
            status->U16(1008, 2000).Bit(2000, 2);
        }
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(Roles(Cda(), 3), c.roles) << c.name;
    }
}

TEST_F(Arrays, ControllerModesDecideTheRolesOfDrivesOutsideArrays) {
    struct Case {
        const char* name;
        std::function<ControllerState()> controller;
        std::uint8_t driveMode;
        SA_BYTE role;
        SA_WORD arrays;
    };
    const Case cases[] = {
        {"RAID mode", [] { return BaseController(); }, 0, 1, 1},
        {"HBA mode",
         [] {
             ControllerState state = BaseController();
             state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(184, 0x2000000);
             state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340).U8(123, 0x08);
             return state;
         },
         0, 8, 0},
        {"mixed mode, drive exposed",
         [] {
             return PerConnectorController(2, {0, 0, 0});
         },
         1, 8, 1},
        {"mixed mode, connector configured for HBA",
         [] {
             return PerConnectorController(2, {1, 0, 0});
         },
         0, 9, 1},
        {"mixed mode, connector configured for RAID",
         [] {
             return PerConnectorController(2, {0, 0, 0});
         },
         0, 1, 1},
    };
    for (const Case& c : cases) {
        ControllerState state = c.controller();
        AddPhysicalDrive(state, 0).U8(114, 1).Text(112, "1I");
        AddPhysicalDrive(state, 1).U8(114, 1).Text(112, "1I");
        AddPhysicalDrive(state, 5).U8(114, 1).Text(112, "1I").U8(1946, c.driveMode);
        AddLogicalDrive(state, {0, {0, 1}});
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetPhysicalDriveRole(Cda(), 5), c.role) << c.name;
        EXPECT_EQ(SA_GetControllerTotalArrayCount(Cda()), c.arrays) << c.name;
    }
}

TEST_F(Arrays, SplitMirrorAndLUCacheArraysHaveTheirClasses) {
    struct Case {
        const char* name;
        std::uint8_t byte87;
        std::uint32_t partnerId;
        SA_BYTE kind;
        SA_BYTE dataRole;
        SA_WORD counterA, counterB, counterC;
        SA_BYTE member; // low nibble of the logical drive role
    };
    const Case cases[] = {
        {"plain", 0, 0, 0x1, 2, 1, 0, 0, 1},
        {"split-mirror member without a partner", 0x2, 0x9999, 0x40, 2, 0, 0, 1, 5},
        {"LU-cache volume", 0x4, 0, 0x2, 7, 0, 1, 0, 2},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        AddPhysicalDrive(state, 0).U8(114, 1);
        AddPhysicalDrive(state, 1).U8(114, 1);
        AddLogicalDrive(state, {0, {0, 1}}).U8(87, c.byte87).U32(58, c.partnerId);
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetArrayKind(Cda(), 0), c.kind) << c.name;
        EXPECT_EQ(SA_GetPhysicalDriveRole(Cda(), 0), c.dataRole) << c.name;
        EXPECT_EQ(SA_GetControllerDataArrayCount(Cda()), c.counterA) << c.name;
        EXPECT_EQ(SA_GetControllerLUCacheArrayCount(Cda()), c.counterB) << c.name;
        EXPECT_EQ(SA_GetControllerSplitMirrorArrayCount(Cda()), c.counterC) << c.name;
        EXPECT_EQ(SA_GetLogicalDriveRole(Cda(), 0) & 0x0F, c.member) << c.name;
    }
}

TEST_F(LogicalDrives, RaidLevelAndSizesFollowTheConfiguration) {
    struct Case {
        const char* name;
        std::uint16_t tolerance;
        std::uint16_t width;
        std::uint8_t groupMode;
        std::uint8_t groups;
        std::uint16_t drives;
        SA_WORD level;
        SA_QWORD stripeBytes;
    };
    const Case cases[] = {
        {"RAID 0", 0, 0, 2, 0, 4, 1, 4 * 128 * 512},
        {"RAID 1", 2, 1, 2, 0, 2, 2, 128 * 512},
        {"RAID 1+0", 2, 2, 2, 0, 6, 3, 3 * 128 * 512},
        {"RAID 5", 3, 0, 2, 0, 4, 4, 3 * 128 * 512},
        {"RAID 50 of 2 groups", 3, 0, 7, 2, 8, 0x205, 196608},
        {"RAID 6", 5, 0, 2, 0, 6, 6, 4 * 128 * 512},
        {"RAID 60 of 2 groups", 5, 0, 7, 2, 8, 0x207, 2 * 128 * 512},
        {"RAID 1 triple", 6, 2, 2, 0, 3, 8, 128 * 512},
        {"RAID 10 triple", 6, 3, 2, 0, 6, 9, 2 * 128 * 512},
        {"triple mirror of several groups", 6, 3, 7, 2, 6, 0x2FF, 0},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        std::vector<std::uint16_t> drives;
        for (std::uint16_t pd = 0; pd < c.drives; ++pd) {
            AddPhysicalDrive(state, pd).U8(114, 1);
            drives.push_back(pd);
        }
        AddLogicalDrive(state, {0, drives})
            .U16(12, c.tolerance)
            .U16(14, c.width)
            .U8(6, c.groupMode)
            .U8(29, c.groups);
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetLogicalDriveRAIDLevel(Cda(), 0), c.level) << c.name;
        EXPECT_EQ(SA_GetLogicalDriveSize(Cda(), 0, 5), c.stripeBytes) << c.name;
        EXPECT_EQ(SA_GetLogicalDriveSize(Cda(), 0, 2), 128u) << c.name;
        EXPECT_EQ(SA_GetLogicalDriveSize(Cda(), 0, 0), 1000u * c.drives) << c.name;
        EXPECT_EQ(SA_GetLogicalDriveSize(Cda(), 0, 1), 512000u * c.drives) << c.name;
    }
}

TEST_F(LogicalDrives, IdentifiersLabelAndProgressComeFromTheirReplies) {
    ControllerState state = BaseController();
    AddPhysicalDrive(state, 0).U8(114, 1);
    AddPhysicalDrive(state, 1).U8(114, 1);
    Reply* status = nullptr;
    AddLogicalDrive(state, {0, {0, 1}, 0, 1000}, &status);
    std::vector<std::uint8_t> label(64, 0);
    const std::string text("Data\0Volume  ", 13);
    std::copy(text.begin(), text.begin() + 13, label.begin());
    label[4] = 0;
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, 0)
        .U16(6, 1024)
        .U8(8, 255)
        .U8(20, 32)
        .Bytes(30, label)
        .Bytes(102, {0x60, 0x05, 0x08, 0xB1, 0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72, 0x83,
                     0x94, 0xA5, 0xB6});
    status->U8(0, 5).U32(421, 250);
    ASSERT_EQ(Start(state), 1);
    char buffer[80] = {};
    EXPECT_STREQ(SA_GetLogicalDriveUniqueVolumeID(Cda(), 0, buffer, 33),
                 "600508B1001C2D3E4F5061728394A5B6");
    EXPECT_STREQ(SA_GetLogicalDriveVolumeLabel(Cda(), 0, buffer, sizeof(buffer)), "Data Volume  ");
    EXPECT_STREQ(SA_GetLogicalDriveVolumeLabel(Cda(), 0, buffer, 64), "");
    EXPECT_EQ(SA_GetLogicalDriveGeometry(Cda(), 0), (1024u << 16) | (255u << 8) | 32u);
    EXPECT_EQ(SA_GetLogicalDriveStatus(Cda(), 0), 5);
    EXPECT_EQ(SA_GetLogicalDriveRebuildProgress(Cda(), 0), 75);
    EXPECT_EQ(SA_GetLogicalDriveExpansionProgress(Cda(), 0), 101);
    EXPECT_EQ(SA_GetLogicalDriveSeverity(Cda(), 0), 1);
    EXPECT_EQ(SA_ReadLogicalDriveRebuildProgress(Cda(), 0), 75);
    EXPECT_EQ(SA_GetLogicalDriveBlocksLeft(Cda(), 0), 250u);

    // A drive that does not exist answers nothing of drive 0.
    EXPECT_EQ(SA_GetLogicalDriveRAIDLevel(Cda(), 3), 0);
    EXPECT_EQ(SA_GetLogicalDriveArray(Cda(), 3), 0xFFFF);
    EXPECT_EQ(SA_GetLogicalDriveRebuildProgress(Cda(), 3), 101);
    EXPECT_STREQ(SA_GetLogicalDriveUniqueVolumeID(Cda(), 3, buffer, 33), "");
}

TEST_F(LogicalDrives, BlockProgressRules) {
    EXPECT_EQ(__SA_CalcLogicalDriveBlockOperationProgress(1000, 1000), 0);
    EXPECT_EQ(__SA_CalcLogicalDriveBlockOperationProgress(1000, 0), 100);
    EXPECT_EQ(__SA_CalcLogicalDriveBlockOperationProgress(1000, 333), 66);
    const Messages messages(1);
    EXPECT_EQ(__SA_CalcLogicalDriveBlockOperationProgress(0, 0), 101);
    EXPECT_TRUE(messages.Contains("Failed to determine pd blocks of ld"));
    EXPECT_EQ(__SA_CalcLogicalDriveBlockOperationProgress(100, 200), 0);
    EXPECT_TRUE(messages.Contains("Recovering more blocks than on disk"));
}

TEST_F(LogicalDrives, RaidGroupsFollowTheMirrorPairTable) {
    struct Case {
        const char* name;
        std::uint16_t tolerance;
        std::uint16_t width;
        std::uint8_t groupMode;
        std::uint8_t groups;
        std::vector<std::uint16_t> table; // per data drive: partner or group
        SA_DWORD result;
        std::vector<std::vector<SA_WORD>> expected;
    };
    const Case cases[] = {
        {"RAID 1+0 of six drives", 2, 2, 2, 0, {1, 0, 3, 2, 5, 4}, 3, {{0, 1}, {2, 3}, {4, 5}}},
        {"RAID 60 of two groups",
         5,
         0,
         7,
         2,
         {0, 1, 0, 1, 0, 1, 0, 1},
         0x200,
         {{0, 2, 4, 6}, {1, 3, 5, 7}}},
        {"a group number past the groups", 5, 0, 7, 2, {0, 1, 0, 1, 0, 9, 0, 1}, 0, {}},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        std::vector<std::uint16_t> drives;
        Reply& pairs = state.Bmic(0x5D, 1292, 0, 0);
        for (std::uint16_t pd = 0; pd < c.table.size(); ++pd) {
            AddPhysicalDrive(state, pd).U8(114, 1);
            drives.push_back(pd);
            pairs.U16(2 * pd, c.table[pd]);
        }
        AddLogicalDrive(state, {0, drives})
            .U16(12, c.tolerance)
            .U16(14, c.width)
            .U8(6, c.groupMode)
            .U8(29, c.groups);
        ASSERT_EQ(Start(state), 1) << c.name;
        const Messages messages(1);
        SA_RAID_GROUP_INFO* info = nullptr;
        EXPECT_EQ(SA_CreateLogicalDriveRaidGroupEnumerator(Cda(), 0, &info), c.result) << c.name;
        std::vector<std::vector<SA_WORD>> groups;
        for (SA_DWORD g = 0; info != nullptr && g < info->group_count; ++g) {
            std::vector<SA_WORD> members;
            const bool mirror = info->raid_level == 3;
            for (SA_WORD pd = mirror ? SA_EnumerateRaidGroupMirrorDrives(info, g, 0xFFFF)
                                     : SA_EnumerateRaidGroupParityDrives(info, g, 0xFFFF);
                 pd != 0xFFFF; pd = mirror ? SA_EnumerateRaidGroupMirrorDrives(info, g, pd)
                                           : SA_EnumerateRaidGroupParityDrives(info, g, pd)) {
                members.push_back(pd);
            }
            groups.push_back(members);
        }
        EXPECT_EQ(groups, c.expected) << c.name;
        EXPECT_EQ(info == nullptr, c.result == 0) << c.name;
        SA_DestroyLogicalDriveRaidGroupEnumerator(info);
    }
}

TEST_F(PhysicalDrives, IdentityTextsAndIdentifiers) {
    ControllerState state = BaseController();
    AddPhysicalDrive(state, 2)
        .U8(114, 2)
        .U8(115, 5)
        .Text(112, "1I")
        .Text(52, "   ZC12AB34      ")
        .Text(92, "HPD3    ")
        .Text(12, "HP      MB2000GDUNV")
        .Bytes(142, {0x50, 0x00, 0xC5, 0x00, 0xA1, 0xB2, 0xC3, 0xD4})
        .Bytes(2015, {0x50, 0x00, 0xC5, 0x00, 0xA1, 0xB2, 0xC3, 0xD4});
    AddPhysicalDrive(state, 3).U8(114, 255).U8(115, 5).Text(112, "1I").Bytes(
        142, std::vector<std::uint8_t>(20, 0x11));
    ASSERT_EQ(Start(state), 1);
    struct Case {
        const char* name;
        std::function<char*(char*, std::size_t)> getter;
        std::size_t size;
        std::string expected;
    };
    PCDA cda = Cda();
    const Case cases[] = {
        {"serial",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveSerialNumber(cda, 2, b, n); }, 41,
         "ZC12AB34"},
        {"serial in 40 bytes",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveSerialNumber(cda, 2, b, n); }, 40,
         ""},
        {"firmware",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveFirmwareVersion(cda, 2, b, n); },
         9, "HPD3"},
        {"model", [&](char* b, std::size_t n) { return SA_GetPhysicalDriveModel(cda, 2, b, n); },
         49, "HP      MB2000GDUNV"},
        {"vendor",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveVendorID(cda, 2, b, n); }, 9,
         "HP"},
        {"product",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveProductID(cda, 2, b, n); }, 41,
         "MB2000GDUNV"},
        {"WWID with 12 zero bytes",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveWWID(cda, 2, b, n, true); }, 41,
         "5000C500A1B2C3D4"},
        {"WWID of 20 bytes",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveWWID(cda, 3, b, n, true); }, 41,
         std::string(40, '1')},
        {"unique volume id of 8 bytes",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveUniqueVolumeID(cda, 2, b, n); },
         33, "5000C500A1B2C3D4"},
        {"location",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveLocation(cda, 2, 1, b, n); }, 25,
         "1I:2:5"},
        {"location in 24 bytes",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveLocation(cda, 2, 1, b, n); }, 24,
         ""},
        {"location with an unknown box",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveLocation(cda, 3, 1, b, n); }, 25,
         "1I:Unknown:5"},
        {"connector",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveLocation(cda, 2, 2, b, n); }, 9,
         "1I"},
        {"bay",
         [&](char* b, std::size_t n) { return SA_GetPhysicalDriveLocation(cda, 2, 4, b, n); }, 8,
         "5"},
    };
    for (const Case& c : cases) {
        std::vector<char> buffer(c.size + 1, 'x');
        c.getter(buffer.data(), c.size);
        EXPECT_EQ(std::string(buffer.data(), strnlen(buffer.data(), c.size)), c.expected) << c.name;
    }
}

TEST_F(PhysicalDrives, NumbersTypesAndFlags) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x1000);
    AddPhysicalDrive(state, 0)
        .U8(114, 1)
        .U16(194, 2)
        .U8(1224 + 1, 10)
        .U8(2031 + 1, 11)
        .U8(2287 + 1, 10)
        .U16(1222, 0x400 | 0x10)
        .U16(1860, 2500)
        .U16(1858, 1234)
        .U8(1792, 31)
        .U8(1794, 45)
        .U8(101, 1)
        .U32(1932, 0x8001)
        .Bit(162, 4)
        .Bit(162, 9);
    AddPhysicalDrive(state, 1).U8(114, 1).U16(1222, 0x400).U16(1860, 0x8000);
    AddPhysicalDrive(state, 2).U8(114, 1).U32(116, 1).U16(1222, 0x20);
    state.Bmic(0xE5, 1432).U32(0, 16).U32(12, 16 + 768).U16(8, 384).U16(16, 0x3A22);
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(118, 0x01);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_GetPhysicalDevicePhyLinkRate(Cda(), 0, kAnyPhyNumber),
              0x10000000u | (11u << 16) | (10u << 8) | 10u);
    EXPECT_EQ(SA_GetPhysicalDriveEnduranceUsed(Cda(), 0), 25);
    EXPECT_EQ(SA_GetPhysicalDriveEnduranceUsed(Cda(), 1), 100);
    EXPECT_EQ(SA_GetPhysicalDrivePowerOnHours(Cda(), 0), 1234);
    EXPECT_EQ(SA_GetPhysicalDriveEnduranceUsed(Cda(), 2), 0xFFFF) << "no wear data reported";
    EXPECT_EQ(SA_GetPhysicalDriveCurrentTemperature(Cda(), 0), 31);
    EXPECT_EQ(SA_GetPhysicalDriveMaximumTemperature(Cda(), 0), 45);
    EXPECT_EQ(SA_GetPhysicalDriveRotationalSpeed(Cda(), 0), 7200u);
    EXPECT_EQ(SA_GetPhysicalDriveType(Cda(), 0), 0x2u | 0x20u | 0x80u);
    EXPECT_EQ(SA_GetPhysicalDriveType(Cda(), 2), 0x2u | 0x10u | 0x80u) << "solid state";
    EXPECT_EQ(SA_GetPhysicalDriveControllerPhyRange(Cda(), 0), (9u << 16) | 4u);
    EXPECT_EQ(SA_GetPhysicalDriveSize(Cda(), 0, 2), 512000000u);
    // Erase entry of drive 0: state 2, method (0x22 >> 5) & 7 = 1, percent 0x3A.
    EXPECT_EQ(SA_GetPhysicalDriveEraseStatus(Cda(), 0), (0x3Au << 16) | 0x102u);
    SA_BYTE* flags = SA_GetPhysicalDriveFlagsInfo(Cda(), 0);
    ASSERT_NE(flags, nullptr);
    std::vector<SA_DWORD> set;
    for (SA_DWORD bit = 0; bit < 64; ++bit) {
        if (SA_IsPhysicalDriveFlagSet(flags, bit)) {
            set.push_back(bit);
        }
    }
    // Stamp, flags 0x1, extra flags 0x10 and 0x400, miscellaneous flags 0x1 and 0x8000.
    EXPECT_EQ(set, (std::vector<SA_DWORD>{0, 1, 23, 29, 40, 55}));
    SA_FreePhysicalDriveFlagsInfo(flags);
}

TEST_F(Conditions, PhysicalDriveConditionWordPerState) {
    struct Case {
        const char* name;
        std::function<void(Reply&)> drive;
        SA_DWORD condition;
        SA_DWORD severity;
    };
    const Case cases[] = {
        {"good", [](Reply&) {}, 0, 0},
        {"520-byte blocks", [](Reply& r) { r.U16(2, 520); }, 0x80000 | 0x4 | 1, 0},
        {"failed with code 20", [](Reply& r) { r.U8(103, 0x0).U8(102, 20); }, 0x400000 | 0x4 | 3,
         2 | 0x400000},
        {"failed with code 55", [](Reply& r) { r.U8(103, 0x0).U8(102, 55); }, 0x200 | 0x4 | 3,
         2 | 0x200},
        {"predictive failure", [](Reply& r) { r.U8(104, 0x7); }, 0x800 | 2, 1},
        {"firmware below the minimum", [](Reply& r) { r.Text(92, "A").Text(1764, "B"); },
         0x10000 | 1, 0},
        {"empty firmware", [](Reply& r) { r.U8(92, 0).Text(1764, "B"); }, 0x10000 | 1, 0},
        {"erasing", [](Reply& r) { r.U16(1222, 0x10); }, 0x4000 | 0x4 | 1, 0},
        {"masked metadata", [](Reply& r) { r.U32(1932, 0x80); }, 0x40000 | 1, 0},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        Reply& drive = AddPhysicalDrive(state, 0).U8(114, 1).U8(103, 0x1).Text(92, "B");
        c.drive(drive);
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetPhysicalDriveCondition(Cda(), 0), c.condition) << c.name;
        EXPECT_EQ(SA_GetPhysicalDriveSeverity(Cda(), 0), c.severity) << c.name;
    }
    EXPECT_EQ(SA_GetPhysicalDriveCondition(Cda(), 7), 0x107u) << "a drive without identify data";

    std::size_t count = 0;
    const SA_CONDITION_ROW* rows = _SA_PhysicalDriveConditionRows(&count);
    EXPECT_EQ(count, 14u);
    EXPECT_EQ(rows[1].bits, 0x100u);
    EXPECT_EQ(rows[1].level, 3);
    EXPECT_TRUE(rows[1].unusable);
    EXPECT_EQ(rows[5].bits, 0x800u);
    EXPECT_FALSE(rows[5].unusable);
}

TEST_F(Conditions, ArrayConditionAndReenabling) {
    struct Case {
        const char* name;
        std::uint8_t status;
        std::uint8_t byte537;
        std::uint32_t secondStart;
        SA_DWORD condition;
        SA_BYTE reenable;
    };
    const Case cases[] = {
        {"healthy", 0, 0, 1000, 1, 2},
        {"failed, re-enable allowed", 1, 1, 1000, 0x2, 1},
        {"failed with a gap", 1, 1, 1500, 0x2 | 0x40, 4},
        {"failed, no reason", 1, 0, 1000, 0x2, 5},
        {"rebuilding", 5, 0, 1000, 0x400, 2},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        AddPhysicalDrive(state, 0).U8(114, 1);
        AddPhysicalDrive(state, 1).U8(114, 1);
        Reply* status = nullptr;
        AddLogicalDrive(state, {0, {0, 1}, 0, 1000}, &status);
        status->U8(0, c.status).U8(537, c.byte537);
        AddLogicalDrive(state, {1, {0, 1}, c.secondStart, 1000});
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetArrayCondition(Cda(), 0), c.condition) << c.name;
        EXPECT_EQ(SA_CanReenableLogicalDrive(Cda(), 0), c.reenable) << c.name;
    }
    m_Sim.ClearLog();
    ASSERT_EQ(SA_CanReenableLogicalDrive(Cda(), 0), 2);
    EXPECT_FALSE(SA_ReenableLogicalDrive(Cda(), 0));
    EXPECT_TRUE(m_Sim.Log().empty()) << "a refused re-enable sends nothing";
}

TEST_F(Conditions, ReenablingSendsTheCommandOfTheDrivesStatus) {
    ControllerState state = BaseController();
    AddPhysicalDrive(state, 0).U8(114, 1);
    AddPhysicalDrive(state, 1).U8(114, 1);
    Reply* status = nullptr;
    AddLogicalDrive(state, {0, {0, 1}}, &status);
    status->U8(0, 1).U8(537, 1);
    ASSERT_EQ(Start(state), 1);
    m_Sim.ClearLog();
    EXPECT_TRUE(SA_ReenableLogicalDrive(Cda(), 0));
    std::vector<std::vector<std::uint8_t>> writes;
    for (const auto& cdb : Cdbs()) {
        if (cdb[0] == 0x27) {
            writes.push_back(cdb);
        }
    }
    EXPECT_EQ(writes, (std::vector<std::vector<std::uint8_t>>{
                          SmartArrayTest::Hex("27 00 00 00 00 00 52 00 00 00")}));
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::IDENTIFY_CONTROLLER), 2u) << "the area is read again";
}

TEST_F(Ports, ConnectorsAreInternalThenExternal) {
    ControllerState state = PerConnectorController(0, {0, 1, 2});
    state.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744)
        .U64(496, 0xF)
        .U64(592, 0xF0)
        .Bytes(708, {0x50, 0x01, 0x43, 0x80, 0, 0, 0, 1})
        .U8(708 + 10, 0x3)
        .U8(708 + 11, 10)
        .U8(964 + 10, 0)
        .U8(964 + 11, 11);
    ASSERT_EQ(Start(state), 1);
    SA_CONNECTOR_INFO info{};
    ASSERT_TRUE(SA_GetControllerConnectorInfo(Cda(), 0, &info));
    EXPECT_EQ(info.is_external, 0u);
    EXPECT_STREQ(info.name, "1I");
    EXPECT_EQ(info.connector_number, 1);
    EXPECT_EQ(info.configured_mode, 0);
    EXPECT_EQ(info.raid_mode_supported, 1u);
    EXPECT_EQ(info.hba_mode_supported, 1u);
    EXPECT_EQ(info.mixed_mode_supported, 0u);
    EXPECT_EQ(info.sas_address[0], 0x50);
    ASSERT_TRUE(SA_GetControllerConnectorInfo(Cda(), 2, &info));
    EXPECT_EQ(info.is_external, 1u);
    EXPECT_STREQ(info.name, "1E");
    EXPECT_EQ(info.configured_mode, 2);
    EXPECT_EQ(info.mixed_mode_supported, 1u) << "no mode-support bits: every mode";
    const Messages messages(1);
    EXPECT_FALSE(SA_GetControllerConnectorInfo(Cda(), 3, &info));
    EXPECT_TRUE(messages.Contains("Requested port (index:65535) does not exist\n"));
    EXPECT_EQ(SA_GetControllerConnectorIndex(Cda(), 3), 2);
    EXPECT_EQ(SA_GetControllerConnectorLaneCount(Cda(), 0), 4);
    EXPECT_EQ(SA_GetControllerConnectorBandwidth(Cda(), 0, 2), 240u * 65536 + 1);
    EXPECT_EQ(SA_GetControllerConnectorBandwidth(Cda(), 0, 3), 0u);
    EXPECT_TRUE(SA_IsConnectorConfiguredForHBAMode(Cda(), 1));
}

TEST_F(Ports, WithoutConnectorDataTheControllerModeApplies) {
    ASSERT_EQ(Start(BaseController()), 1);
    SA_CONNECTOR_INFO info{};
    ASSERT_TRUE(SA_GetControllerConnectorInfo(Cda(), 1, &info));
    EXPECT_EQ(info.connector_number, 1) << "the index";
    EXPECT_EQ(info.current_mode, 0);
    EXPECT_EQ(info.configured_mode, 0);
    EXPECT_EQ(info.mixed_mode_supported, 0u);
}

TEST_F(Ports, DiscoveryProtocolsCountDevicesOnTheirLanes) {
    std::vector<std::uint8_t> data(19, 0);
    data[16] = 0x0B; // active, pending and default configurations
    data[18] = 0x07;
    data[1] = 0x80 | 0x07;
    ControllerState state = PerConnectorController(0, {0, 0, 0});
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x80000000u);
    state.Bmic(Bmic::SENSE_FEATURE, 474, 0xFFFF0000)
        .U16(2, 23)
        .Bytes(4, {0x0E, 0x07, 19, 0})
        .Bytes(8, data);
    state.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744).U64(496, 0xFFF);
    state.Bmic(0x83, 98, 0).U8(0, 3).U8(6 * 1 + 2, 7).U8(6 * 1 + 4, 4);
    state.Bmic(0x83, 98, 3).U8(0, 3).U8(6 * 1 + 2, 7).U8(6 * 1 + 4, 4);
    state.Bmic(0x83, 98, 1).U8(0, 3).U8(6 * 1 + 2, 5);
    ASSERT_EQ(Start(state), 1);
    SA_BYTE result[2] = {};
    EXPECT_EQ(SA_GetConnectorActiveDiscoveryProtocol(Cda(), 0, result), 0);
    EXPECT_EQ(result[0], 7);
    EXPECT_EQ(result[1], 255) << "12 lanes at 4 per device";
    EXPECT_EQ(SA_GetConnectorDefaultDiscoveryProtocol(Cda(), 0, result), 0);
    EXPECT_EQ(result[1], 0) << "no device count from the default configuration";
    EXPECT_EQ(SA_GetConnectorPendingDiscoveryProtocol(Cda(), 0, result), 0);
    EXPECT_EQ(result[0], 255) << "protocol 5 is not one the library knows";
    EXPECT_EQ(SA_GetConnectorDiscoveryProtocolSupport(Cda(), 0), 0x87);
    // 12 lanes: 3 devices of 4 lanes do not count, 6 of 2 neither, 12 of 1 neither.
    EXPECT_EQ(SA_GetConnectorSupportedDeviceCounts(Cda(), 0), 0);
    EXPECT_EQ(SA_GetConnectorActiveDiscoveryProtocol(Cda(), 0, nullptr), 1);
}
