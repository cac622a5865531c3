// The controller feature tests: the table of simple tests, answers from hand-written feature
// pages and identify bytes for both generations of controller, and the value calls (limits,
// status word and health, cache backup, online firmware activation, descriptor values).
#include "ControllerDataTestSupport.h"

#include "storc_features.h"
#include "storc_prop_controller.h"

#include <functional>
#include <map>
#include <set>

using namespace StorageCoreTest;

namespace {

using Features = ControllerTest;

// The simple tests by name, to hold each call to its row of the table.
const std::map<std::string, bool (*)(PCDA)>& Calls() {
    static const std::map<std::string, bool (*)(PCDA)> calls = {
        {"SA_ControllerUses64BitBlockNumbers", SA_ControllerUses64BitBlockNumbers},
        {"SA_ControllerSupportsArrayDriveSwap", SA_ControllerSupportsArrayDriveSwap},
        {"SA_ControllerSupportsAutoReplaceSpares", SA_ControllerSupportsAutoReplaceSpares},
        {"SA_ControllerSupportsCacheBackupInfo", SA_ControllerSupportsCacheBackupInfo},
        {"SA_ControllerSupportsDriveFlagsFeature", SA_ControllerSupportsDriveFlagsFeature},
        {"SA_ControllerSupportsCarrierAuthentication", SA_ControllerSupportsCarrierAuthentication},
        {"SA_ControllerReportsConnectorFlag", SA_ControllerReportsConnectorFlag},
        {"SA_ControllerSupportsSurvivalModeState", SA_ControllerSupportsSurvivalModeState},
        {"SA_ControllerSupportsDriveWriteCachePolicy", SA_ControllerSupportsDriveWriteCachePolicy},
        {"SA_ControllerSupportsEncryption", SA_ControllerSupportsEncryption},
        {"SA_ControllerSupportsEncryptionPage13", SA_ControllerSupportsEncryptionPage13},
        {"SA_ControllerSupportsFamilyID", SA_ControllerSupportsFamilyID},
        {"SA_ControllerSupportsIOBypass", SA_ControllerSupportsIOBypass},
        {"SA_ControllerSupportsInconsistencyEventNotification",
         SA_ControllerSupportsInconsistencyEventNotification},
        {"SA_ControllerReportsBoxConnectorNames", SA_ControllerReportsBoxConnectorNames},
        {"SA_ControllerReportsConnectorNames", SA_ControllerReportsConnectorNames},
        {"SA_ControllerSupportsNBWC", SA_ControllerSupportsNBWC},
        {"SA_ControllerSupportsTripleMirror", SA_ControllerSupportsTripleMirror},
        {"SA_ControllerSupportsNotifyOnAnyBroadcast", SA_ControllerSupportsNotifyOnAnyBroadcast},
        {"SA_ControllerSupportsSSDOverProvisioningOptimization",
         SA_ControllerSupportsSSDOverProvisioningOptimization},
        {"SA_ControllerSupportsRAID5", SA_ControllerSupportsRAID5},
        {"SA_ControllerSupportsErase", SA_ControllerSupportsErase},
        {"SA_ControllerSupportsSanitize", SA_ControllerSupportsSanitize},
        {"SA_ControllerSupportsSAM", SA_ControllerSupportsSAM},
        {"SA_ControllerSupportsRapidParityInitialization",
         SA_ControllerSupportsRapidParityInitialization},
        {"SA_ControllerSupportsRebuildPriority", SA_ControllerSupportsRebuildPriority},
        {"SA_ControllerReportsPendingChangeFlags", SA_ControllerReportsPendingChangeFlags},
        {"SA_ControllerReportsDriveEncryption", SA_ControllerReportsDriveEncryption},
        {"SA_ControllerSupportsDriveRefresh", SA_ControllerSupportsDriveRefresh},
        {"SA_ControllerSupportsExpansionAbility", SA_ControllerSupportsExpansionAbility},
        {"SA_ControllerSupportsSurvivalPowerMode", SA_ControllerSupportsSurvivalPowerMode},
        {"SA_ControllerSupportsWCBT", SA_ControllerSupportsWCBT},
        {"SA_ControllerSupportsExtendedMirrorPairInfo",
         SA_ControllerSupportsExtendedMirrorPairInfo},
        {"SA_ControllerReportsFullLengthModel", SA_ControllerReportsFullLengthModel},
        {"SA_ControllerSupportsExtendedDrivePages", SA_ControllerSupportsExtendedDrivePages},
        {"SA_ControllerFeature0C01_1_01", SA_ControllerFeature0C01_1_01},
        {"SA_ControllerFeature0101_0_10", SA_ControllerFeature0101_0_10},
        {"SA_ControllerFeature0102_0_80", SA_ControllerFeature0102_0_80},
        {"SA_ControllerFeature0201_0_02", SA_ControllerFeature0201_0_02},
        {"SA_ControllerFeature0401_0_40", SA_ControllerFeature0401_0_40},
        {"SA_ControllerFeature0701_0_02", SA_ControllerFeature0701_0_02},
        {"SA_ControllerFeature0701_0_20", SA_ControllerFeature0701_0_20},
        {"SA_ControllerSupportsFLS", SA_ControllerSupportsFLS},
        {"SA_ControllerFeature0801_0_08", SA_ControllerFeature0801_0_08},
        {"SA_ControllerFeature0A01_0_01", SA_ControllerFeature0A01_0_01},
        {"SA_ControllerFeature0C01_3_04", SA_ControllerFeature0C01_3_04},
        {"SA_ControllerFeature0C01_3_40", SA_ControllerFeature0C01_3_40},
        {"SA_ControllerFeature0C01_3_80", SA_ControllerFeature0C01_3_80},
        {"SA_ControllerFeature0C01_7_01", SA_ControllerFeature0C01_7_01},
        {"SA_ControllerFeature0D01_0_01", SA_ControllerFeature0D01_0_01},
        {"SA_ControllerSupportsPCIeOrdering", SA_ControllerSupportsPCIeOrdering},
        {"SA_ControllerFeature0E05_0_08", SA_ControllerFeature0E05_0_08},
        {"SA_ControllerFeature0E06_1_04", SA_ControllerFeature0E06_1_04},
    };
    return calls;
}

} // namespace

TEST_F(Features, TableHoldsEverySimpleTestOnce) {
    std::size_t count = 0;
    const SA_FEATURE_TEST* rows = _SA_FeatureTests(&count);
    ASSERT_EQ(count, 53u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(names.insert(rows[i].name).second) << rows[i].name;
        EXPECT_EQ(Calls().count(rows[i].name), 1u) << rows[i].name;
    }
    struct Sample {
        const char* name;
        SA_BYTE page, subpage, byte;
        SA_DWORD mask;
        bool dword;
        SaIdentifyTest identify;
        SA_WORD offset;
        SA_DWORD identifyMask;
    };
    const Sample samples[] = {
        {"SA_ControllerUses64BitBlockNumbers", 0x06, 0x01, 0, 0x08, false, SaIdentifyTest::Dword,
         268, 0x200},
        {"SA_ControllerSupportsRAID5", 0x02, 0x01, 4, 0x08, true, SaIdentifyTest::DwordClear, 184,
         0x1},
        {"SA_ControllerSupportsSurvivalPowerMode", 0x09, 0x01, 1, 0x01, false,
         SaIdentifyTest::ByteNonZero, 128, 0xFF},
        {"SA_ControllerReportsConnectorNames", 0x05, 0x01, 0, 0x08, false, SaIdentifyTest::Ext286,
         286, 0x8000},
        {"SA_ControllerFeature0E06_1_04", 0x0E, 0x06, 1, 0x04, false, SaIdentifyTest::None, 0, 0},
    };
    for (const Sample& s : samples) {
        const SA_FEATURE_TEST* row = nullptr;
        for (std::size_t i = 0; i < count; ++i) {
            if (std::string(rows[i].name) == s.name) {
                row = &rows[i];
            }
        }
        ASSERT_NE(row, nullptr) << s.name;
        EXPECT_EQ(row->page, s.page) << s.name;
        EXPECT_EQ(row->subpage, s.subpage) << s.name;
        EXPECT_EQ(row->byte, s.byte) << s.name;
        EXPECT_EQ(row->mask, s.mask) << s.name;
        EXPECT_EQ(row->dword, s.dword) << s.name;
        EXPECT_EQ(row->identify, s.identify) << s.name;
        EXPECT_EQ(row->offset, s.offset) << s.name;
        EXPECT_EQ(row->identify_mask, s.identifyMask) << s.name;
    }
}

TEST_F(Features, EachSimpleTestAnswersItsOwnPageBit) {
    std::size_t count = 0;
    const SA_FEATURE_TEST* rows = _SA_FeatureTests(&count);
    for (std::size_t i = 0; i < count; ++i) {
        const SA_FEATURE_TEST& row = rows[i];
        std::vector<std::uint8_t> data(32, 0);
        data[row.byte] = static_cast<std::uint8_t>(row.mask);
        data[row.byte + 1u] = static_cast<std::uint8_t>(row.mask >> 8);
        if (row.mask2 != 0) {
            data[row.byte2] = row.mask2;
        }
        SA_BYTE length = 0;
        _SA_SenseFeatureField(nullptr, row.page, row.subpage, &length);
        data.resize(length);
        ASSERT_EQ(Start(WithPages({Page(row.page, row.subpage, data)})), 1) << row.name;
        EXPECT_TRUE(Calls().at(row.name)(Cda())) << row.name << " with its bit";
        ASSERT_EQ(
            Start(WithPages({Page(row.page, row.subpage, std::vector<std::uint8_t>(length))})), 1);
        EXPECT_FALSE(Calls().at(row.name)(Cda())) << row.name << " without its bit";
    }
}

TEST_F(Features, AnswersFollowThePagesOrTheIdentifyReply) {
    struct Case {
        const char* name;
        std::function<ControllerState()> controller;
        std::function<bool(PCDA)> test;
        bool expected;
    };
    const auto identify = [](std::size_t at, std::uint32_t value, bool dword = false) {
        return [=] {
            ControllerState state = BaseController();
            if (dword) {
                state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(at, value);
            } else {
                state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(at, value);
            }
            return state;
        };
    };
    const Case cases[] = {
        {"64-bit blocks from page 06/01",
         [] {
             return WithPages({Page(0x06, 0x01, {0x08, 0, 0})});
         },
         SA_ControllerUses64BitBlockNumbers, true},
        {"page 06/01 not returned, identify bit set",
         [] {
             ControllerState state = WithPages({Page(0x02, 0x01, {0, 0, 0, 0, 0, 0, 0, 0})});
             state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x80000200u);
             return state;
         },
         SA_ControllerUses64BitBlockNumbers, false},
        {"64-bit blocks from identify", identify(268, 0x200, true),
         SA_ControllerUses64BitBlockNumbers, true},
        {"triple mirror from both page conditions",
         [] {
             return WithPages({Page(0x02, 0x01, {0, 0, 0, 0x10, 0x00, 0x04, 0, 0})});
         },
         SA_ControllerSupportsTripleMirror, true},
        {"triple mirror without the second condition",
         [] {
             return WithPages({Page(0x02, 0x01, {0, 0, 0, 0x00, 0x00, 0x04, 0, 0})});
         },
         SA_ControllerSupportsTripleMirror, false},
        {"triple mirror from identify 123", identify(123, 0x03), SA_ControllerSupportsTripleMirror,
         true},
        {"triple mirror from half of identify 123", identify(123, 0x01),
         SA_ControllerSupportsTripleMirror, false},
        {"RAID 5 unless identify flag 0x1", identify(184, 0x1, true), SA_ControllerSupportsRAID5,
         false},
        {"RAID 5 on an older controller", [] { return BaseController(); },
         SA_ControllerSupportsRAID5, true},
        {"sanitize needs the extended identify fields", identify(286, 0x800, true),
         SA_ControllerSupportsSanitize, false},
        {"sanitize with them",
         [] {
             ControllerState state = BaseController();
             state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(184, 0x100000).U32(286, 0x800);
             return state;
         },
         SA_ControllerSupportsSanitize, true},
        {"wait for cache room from the cache status",
         [] {
             ControllerState state = BaseController();
             state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512).U8(230, 0x04);
             return state;
         },
         SA_ControllerSupportsWaitForCacheRoom, true},
        {"drive write cache mode", identify(145, 0x20), SA_ControllerSupportsDriveWriteCacheMode,
         true},
        {"RAID 6 from identify 117", identify(117, 0xC0),
         [](PCDA c) { return SA_ControllerSupportsRAIDLevel(c, 6); }, true},
        {"no RAID 6 from identify 117 of 0", [] { return BaseController(); },
         [](PCDA c) { return SA_ControllerSupportsRAIDLevel(c, 6); }, false},
        {"no RAID level in HBA mode",
         [] {
             ControllerState state = BaseController();
             state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(184, 0x2000000);
             state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340).U8(123, 0x08);
             return state;
         },
         [](PCDA c) { return SA_ControllerSupportsRAIDLevel(c, 1); }, false},
        {"code 5 on class 7", [] { return BaseController(); },
         [](PCDA c) { return SA_ControllerAcceptsCode(c, 5); }, true},
        {"code 7 nowhere", [] { return BaseController(); },
         [](PCDA c) { return SA_ControllerAcceptsCode(c, 7); }, false},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Start(c.controller()), 1) << c.name;
        EXPECT_EQ(c.test(Cda()), c.expected) << c.name;
    }
}

TEST_F(Features, ValueCallsReadTheirFields) {
    struct Case {
        const char* name;
        std::function<ControllerState()> controller;
        std::function<SA_QWORD(PCDA)> value;
        SA_QWORD expected;
    };
    const auto counts = [](std::uint16_t a, std::uint32_t flags) {
        return [=] {
            ControllerState state = BaseController();
            state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U16(228, a).U32(184, flags);
            return state;
        };
    };
    const auto sizeLimit = [](SA_BYTE kind) {
        return [=](PCDA c) { return SA_GetControllerSizeLimit(c, kind); };
    };
    const Case cases[] = {
        {"size limit of no block count", counts(0, 0), sizeLimit(3), 1048576},
        {"size limit of 0xFFFF blocks", counts(0xFFFF, 0), sizeLimit(3), 1048576},
        {"size limit of 100 blocks", counts(100, 0), sizeLimit(3), 51200},
        {"size limit of 600 blocks with the feature", counts(600, 0x04000000), sizeLimit(3),
         262144},
        {"cache line limits by default", counts(0, 0), sizeLimit(6), 8192},
        {"RAID 1+0 drives of 9",
         [] {
             ControllerState state = BaseController();
             state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U16(158, 9);
             return state;
         },
         [](PCDA c) { return SA_GetControllerRAIDLevelDriveLimits(c, 3); }, 0x0408},
        {"RAID 10 triple of 16", [] { return BaseController(); },
         [](PCDA c) { return SA_GetControllerRAIDLevelDriveLimits(c, 9); }, 0x060F},
        {"LU cache of an older controller",
         [] {
             ControllerState state = BaseController();
             state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(124, 0x80).U8(125, 2);
             return state;
         },
         SA_ControllerLUCacheSupport, 0x10F},
        {"LU cache from page 01/02",
         [] {
             std::vector<std::uint8_t> data(20, 0);
             data[0] = 0x20;
             data[2] = 2;
             data[19] = 0x6;
             return WithPages({Page(0x01, 0x02, data)});
         },
         SA_ControllerLUCacheSupport, 0x070D},
        {"power modes from page 09/01",
         [] {
             return WithPages({Page(0x09, 0x01, {0x07, 0, 0})});
         },
         SA_ControllerPowerModeSupport, 7},
        {"discovery kinds from page 0E/07",
         [] {
             std::vector<std::uint8_t> data(19, 0);
             data[16] = 0x1B;
             return WithPages({Page(0x0E, 0x07, data)});
         },
         SA_GetControllerDiscoveryConfigurationSupport, 0x0B},
        {"drive support word of an older controller with 64-bit blocks",
         [] {
             ControllerState state = BaseController();
             state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x200);
             return state;
         },
         SA_GetControllerDriveSupportWord, 0x200},
        {"spares per array in RAID mode", [] { return BaseController(); },
         SA_GetControllerMaxSparesPerArray, 15},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Start(c.controller()), 1) << c.name;
        EXPECT_EQ(c.value(Cda()), c.expected) << c.name;
    }
}

TEST_F(Features, TransformationsKeepAConflictingBitAndReportIt) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(184, 0x400000).U8(118, 0x30);
    state.Bmic(0x59, 118).U32(0, 0x80000003u).U32(4, 2);
    ASSERT_EQ(Start(state), 1);
    const Messages messages(1);
    EXPECT_EQ(SA_ControllerSupportsTransformations(Cda()), 0xC0000003u);
    EXPECT_TRUE(
        messages.Contains("Controller reported a bit which conflicts with an internal bit"));
    EXPECT_EQ(SA_GetControllerExpansionLimit(Cda()), 2048u);
}

TEST_F(Features, OnlineFirmwareActivationStatusIsDecoded) {
    struct Case {
        std::uint8_t code;
        SA_BYTE status;
        SA_BYTE percent;
        bool inProgress;
    };
    const Case cases[] = {
        {0xFF, 0, 101, false},  {0xFD, 3, 42, true},   {0x01, 4, 42, true},
        {0xFB, 10, 101, false}, {0x07, 255, 42, true},
    };
    for (const Case& c : cases) {
        ControllerState state = WithPages({Page(0x0E, 0x06, {0, 0x01, 0, 0})});
        state.Bmic(0xD4, 16, 3).U8(0, c.code).U8(1, 42).U16(2, 0x1234).U32(4, 0x56789ABC);
        ASSERT_EQ(Start(state), 1);
        SA_OFA_STATUS status{};
        EXPECT_EQ(SA_GetControllerOnlineFirmwareActivationStatus(Cda(), &status), 1);
        EXPECT_EQ(status.status, c.status) << int(c.code);
        EXPECT_EQ(status.percent, c.percent) << int(c.code);
        EXPECT_EQ(status.value32, 0x56789ABCu);
        EXPECT_EQ(SA_IsOnlineFirmwareActivationInProgress(Cda(), false), c.inProgress)
            << int(c.code);
    }
    ASSERT_EQ(Start(BaseController()), 1);
    const unsigned reads = m_Sim.BmicCommands(0xD4);
    SA_OFA_STATUS status{};
    EXPECT_EQ(SA_GetControllerOnlineFirmwareActivationStatus(Cda(), &status), 1);
    EXPECT_EQ(status.status, 0) << "no activation without support";
    EXPECT_EQ(m_Sim.BmicCommands(0xD4), reads);
}

TEST_F(Features, StatusWordAndHealthFollowTheCacheAndTheLogicalDrives) {
    struct Case {
        const char* name;
        std::uint32_t capability; // identify 268
        std::uint32_t flags;      // cache status 32
        std::uint16_t code;       // cache status 36
        SA_DWORD word;
        SA_BYTE health;
    };
    const Case cases[] = {
        {"good, no cache", 0, 0, 0, 0x1000021, 0},
        {"cache enabled", 0, 0x1, 0, 0x1000011, 0},
        {"cache disabled with a reason", 0, 0x2, 5, 0x1000531, 1},
        {"cache disabled without one", 0, 0x2, 0, 0x1000034, 2},
        {"controller state 3", 0x100, 0, 0, 0x1000023, 2},
        {"unknown cache flag", 0, 0x40000000, 0, 0x1100021, 2},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, c.capability);
        state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512).U32(32, c.flags).U16(36, c.code);
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetControllerStatusWord(Cda()), c.word) << c.name;
        EXPECT_EQ(SA_GetControllerHealth(Cda()), c.health) << c.name;
    }
}

TEST_F(Features, CacheBackupStateAndDescriptorValues) {
    struct Case {
        const char* name;
        std::uint16_t units;
        std::uint16_t word208;
        std::uint32_t flags;
        std::uint16_t code;
        SA_BYTE expected;
    };
    const Case cases[] = {
        {"no backup unit", 0, 0, 0, 0, 1},           {"backup in use", 1, 1, 0, 0, 0},
        {"disabled with code 12", 1, 0, 0x2, 12, 2}, {"disabled otherwise", 1, 0, 0x4, 3, 3},
        {"fewer units present", 2, 0, 0, 0, 2},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512)
            .U16(40, c.units)
            .U16(208, c.word208)
            .U32(32, c.flags)
            .U16(36, c.code)
            .U16(42, 0x1);
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetControllerCacheBackupState(Cda()), c.expected) << c.name;
    }
    SA_QWORD location = 0;
    EXPECT_EQ(
        SA_GetControllerDescriptorValue(Cda(), SC_TAG_PCI_LOCATION, &location, sizeof(location)),
        0);
    EXPECT_EQ(location, 0x00030A01u);
    EXPECT_EQ(SA_GetControllerDescriptorValue(Cda(), 131, &location, sizeof(location)), 1);
    EXPECT_EQ(SA_GetControllerDescriptorValue(Cda(), SC_TAG_PCI_LOCATION, &location, 4), 2);
    std::vector<std::uint8_t> whole(SA_GetControllerDescriptorValueLength(Cda(), 0xFF));
    EXPECT_EQ(SA_GetControllerDescriptorValue(Cda(), 0xFF, whole.data(), whole.size() - 1), 2);
    EXPECT_EQ(SA_GetControllerDescriptorValue(Cda(), 0xFF, whole.data(), whole.size()), 0);
    EXPECT_EQ(whole, DescriptorBytes(Cda()->controller_descriptor));
}
