// The controller feature tests. The simple tests are the rows of FEATURE_TESTS: each names the
// sense-feature page bit it reads on a controller that answers SENSE FEATURE and the identify
// condition it reads on one that does not. A page the controller did not return reads as zeros,
// so its bits read as not supported even where an identify bit is set.
#include "storc_features.h"

#include "storc_cda_main.h"
#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_prop_port.h"
#include "storc_utils.h"
#include "sysc_debug.h"

#include <cstring>

namespace {

enum FeatureIndex : std::size_t {
    F_64BIT_BLOCKS,
    F_ARRAY_DRIVE_SWAP,
    F_AUTO_REPLACE_SPARES,
    F_CACHE_BACKUP_INFO,
    F_DRIVE_FLAGS,
    F_CARRIER_AUTHENTICATION,
    F_CONNECTOR_FLAG,
    F_SURVIVAL_MODE_STATE,
    F_DRIVE_WRITE_CACHE_POLICY,
    F_ENCRYPTION,
    F_ENCRYPTION_PAGE13,
    F_FAMILY_ID,
    F_IO_BYPASS,
    F_INCONSISTENCY_EVENT,
    F_BOX_CONNECTOR_NAMES,
    F_CONNECTOR_NAMES,
    F_NBWC,
    F_TRIPLE_MIRROR,
    F_NOTIFY_ON_ANY_BROADCAST,
    F_SSD_OVER_PROVISIONING,
    F_RAID5,
    F_ERASE,
    F_SANITIZE,
    F_SAM,
    F_RAPID_PARITY_INITIALIZATION,
    F_REBUILD_PRIORITY,
    F_PENDING_CHANGE_FLAGS,
    F_DRIVE_ENCRYPTION,
    F_DRIVE_REFRESH,
    F_EXPANSION_ABILITY,
    F_SURVIVAL_POWER_MODE,
    F_WCBT,
    F_EXTENDED_MIRROR_PAIR_INFO,
    F_FULL_LENGTH_MODEL,
    F_EXTENDED_DRIVE_PAGES,
    F_0C01_1_01,
    F_0101_0_10,
    F_0102_0_80,
    F_0201_0_02,
    F_0401_0_40,
    F_0701_0_02,
    F_0701_0_20,
    F_FLS,
    F_0801_0_08,
    F_0A01_0_01,
    F_0C01_3_04,
    F_0C01_3_40,
    F_0C01_3_80,
    F_0C01_7_01,
    F_0D01_0_01,
    F_PCIE_ORDERING,
    F_0E05_0_08,
    F_0E06_1_04,
    F_COUNT,
};

using I = SaIdentifyTest;

// name, page, subpage, data byte, mask, 32-bit, second byte and mask, identify test.
constexpr SA_FEATURE_TEST FEATURE_TESTS[] = {
    {"SA_ControllerUses64BitBlockNumbers", 0x06, 0x01, 0, 0x08, false, 0, 0, I::Dword, 268, 0x200},
    {"SA_ControllerSupportsArrayDriveSwap", 0x0C, 0x01, 1, 0x02, false, 0, 0, I::ByteAll, 118,
     0x30},
    {"SA_ControllerSupportsAutoReplaceSpares", 0x02, 0x01, 2, 0x01, false, 0, 0, I::Ext268, 268,
     0x40000},
    {"SA_ControllerSupportsCacheBackupInfo", 0x03, 0x01, 0, 0x02, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsDriveFlagsFeature", 0x05, 0x01, 1, 0x10, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsCarrierAuthentication", 0x06, 0x01, 2, 0x01, false, 0, 0, I::Dword, 268,
     0x4000},
    {"SA_ControllerReportsConnectorFlag", 0x0E, 0x0A, 0, 0x01, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsSurvivalModeState", 0x09, 0x01, 2, 0x08, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsDriveWriteCachePolicy", 0x06, 0x01, 1, 0x08, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsEncryption", 0x07, 0x01, 0, 0x01, false, 0, 0, I::Byte, 126, 0x02},
    {"SA_ControllerSupportsEncryptionPage13", 0x07, 0x01, 0, 0x40, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsFamilyID", 0x0C, 0x01, 3, 0x02, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsIOBypass", 0x08, 0x01, 0, 0x02, false, 0, 0, I::Dword, 268, 0x20000},
    {"SA_ControllerSupportsInconsistencyEventNotification", 0x0C, 0x01, 0, 0x10, false, 0, 0,
     I::None, 0, 0},
    {"SA_ControllerReportsBoxConnectorNames", 0x05, 0x01, 1, 0x01, false, 0, 0, I::Ext286, 286,
     0x02000000},
    {"SA_ControllerReportsConnectorNames", 0x05, 0x01, 0, 0x08, false, 0, 0, I::Ext286, 286,
     0x8000},
    {"SA_ControllerSupportsNBWC", 0x03, 0x01, 0, 0x01, false, 0, 0, I::Dword, 184, 0x08000000},
    {"SA_ControllerSupportsTripleMirror", 0x02, 0x01, 4, 0x400, true, 3, 0x10, I::ByteAll, 123,
     0x03},
    {"SA_ControllerSupportsNotifyOnAnyBroadcast", 0x0E, 0x05, 0, 0x02, true, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsSSDOverProvisioningOptimization", 0x02, 0x01, 1, 0x04, false, 0, 0,
     I::Ext286, 286, 0x04},
    {"SA_ControllerSupportsRAID5", 0x02, 0x01, 4, 0x08, true, 0, 0, I::DwordClear, 184, 0x1},
    {"SA_ControllerSupportsErase", 0x04, 0x01, 2, 0x01, false, 0, 0, I::Byte, 118, 0x01},
    {"SA_ControllerSupportsSanitize", 0x04, 0x01, 0, 0x04, false, 0, 0, I::Ext286, 286, 0x800},
    {"SA_ControllerSupportsSAM", 0x02, 0x01, 2, 0x04, false, 0, 0, I::Ext268, 268, 0x8000},
    {"SA_ControllerSupportsRapidParityInitialization", 0x04, 0x01, 0, 0x02, false, 0, 0, I::Dword,
     268, 0x800000},
    {"SA_ControllerSupportsRebuildPriority", 0x04, 0x01, 0, 0x20, false, 0, 0, I::Dword, 268,
     0x20000000},
    {"SA_ControllerReportsPendingChangeFlags", 0x0E, 0x04, 0, 0x02, true, 0, 0, I::None, 0, 0},
    {"SA_ControllerReportsDriveEncryption", 0x06, 0x01, 1, 0x10, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsDriveRefresh", 0x06, 0x01, 1, 0x20, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsExpansionAbility", 0x04, 0x01, 0, 0x01, false, 0, 0, I::Dword, 184,
     0x400000},
    {"SA_ControllerSupportsSurvivalPowerMode", 0x09, 0x01, 1, 0x01, false, 0, 0, I::ByteNonZero,
     128, 0xFF},
    {"SA_ControllerSupportsWCBT", 0x01, 0x01, 0, 0x08, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsExtendedMirrorPairInfo", 0x02, 0x01, 1, 0x08, false, 0, 0, I::Byte, 145,
     0x40},
    {"SA_ControllerReportsFullLengthModel", 0x06, 0x01, 1, 0x40, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsExtendedDrivePages", 0x06, 0x01, 1, 0x80, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0C01_1_01", 0x0C, 0x01, 1, 0x01, false, 0, 0, I::Byte, 118, 0x04},
    {"SA_ControllerFeature0101_0_10", 0x01, 0x01, 0, 0x10, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0102_0_80", 0x01, 0x02, 0, 0x80, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0201_0_02", 0x02, 0x01, 0, 0x02, false, 0, 0, I::Ext286, 286, 0x08},
    {"SA_ControllerFeature0401_0_40", 0x04, 0x01, 0, 0x40, false, 0, 0, I::Ext268, 268, 0x400000},
    {"SA_ControllerFeature0701_0_02", 0x07, 0x01, 0, 0x02, false, 0, 0, I::Byte, 126, 0x04},
    {"SA_ControllerFeature0701_0_20", 0x07, 0x01, 0, 0x20, false, 0, 0, I::Byte, 126, 0x40},
    {"SA_ControllerSupportsFLS", 0x08, 0x01, 0, 0x01, false, 0, 0, I::Dword, 268, 0x40000000},
    {"SA_ControllerFeature0801_0_08", 0x08, 0x01, 0, 0x08, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0A01_0_01", 0x0A, 0x01, 0, 0x01, false, 0, 0, I::Dword, 184, 0x04000000},
    {"SA_ControllerFeature0C01_3_04", 0x0C, 0x01, 3, 0x04, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0C01_3_40", 0x0C, 0x01, 3, 0x40, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0C01_3_80", 0x0C, 0x01, 3, 0x80, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0C01_7_01", 0x0C, 0x01, 7, 0x01, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0D01_0_01", 0x0D, 0x01, 0, 0x01, false, 0, 0, I::None, 0, 0},
    {"SA_ControllerSupportsPCIeOrdering", 0x0E, 0x05, 0, 0x04, true, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0E05_0_08", 0x0E, 0x05, 0, 0x08, true, 0, 0, I::None, 0, 0},
    {"SA_ControllerFeature0E06_1_04", 0x0E, 0x06, 1, 0x04, false, 0, 0, I::None, 0, 0},
};
static_assert(sizeof(FEATURE_TESTS) / sizeof(FEATURE_TESTS[0]) == F_COUNT);

const SA_BYTE* Identify(PCDA cda) {
    return cda->identify_controller_buffer;
}

SA_DWORD IdentifyDword(PCDA cda, SA_DWORD offset) {
    return SA_Read32(Identify(cda), offset);
}

bool Test(PCDA cda, std::size_t which) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const SA_FEATURE_TEST& t = FEATURE_TESTS[which];
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    if (SA_ControllerSupportsSenseFeature(cda)) {
        const SA_DWORD value = t.dword ? _SA_FeatureDword(cda, t.page, t.subpage, t.byte)
                                       : _SA_FeatureByte(cda, t.page, t.subpage, t.byte);
        return (value & t.mask) != 0 &&
               (t.mask2 == 0 || (_SA_FeatureByte(cda, t.page, t.subpage, t.byte2) & t.mask2) != 0);
    }
    switch (t.identify) {
    case I::None:
        return false;
    case I::Byte:
        return (Identify(cda)[t.offset] & t.identify_mask) != 0;
    case I::ByteAll:
        return (Identify(cda)[t.offset] & t.identify_mask) == t.identify_mask;
    case I::ByteNonZero:
        return Identify(cda)[t.offset] != 0;
    case I::Dword:
        return (IdentifyDword(cda, t.offset) & t.identify_mask) != 0;
    case I::DwordClear:
        return (IdentifyDword(cda, t.offset) & t.identify_mask) == 0;
    case I::Ext268:
        return _SA_IdentifyExtendedTo(cda, 268) &&
               (IdentifyDword(cda, t.offset) & t.identify_mask) != 0;
    case I::Ext286:
        return _SA_IdentifyExtendedTo(cda, 286) &&
               (IdentifyDword(cda, t.offset) & t.identify_mask) != 0;
    }
    return false;
}

bool SenseFeature(PCDA cda) {
    return SA_ControllerSupportsSenseFeature(cda);
}

// Whether the controller returned the page (its field carries the page's header).
bool PagePresent(PCDA cda, SA_BYTE page, SA_BYTE subpage) {
    if (!SA_RequestSenseFeatureBuffer(cda)) {
        return false;
    }
    const SA_BYTE* field = _SA_SenseFeatureField(cda, page, subpage, nullptr);
    return field != nullptr && field[0] == page && field[1] == subpage;
}

SA_BYTE Bit(SA_DWORD value, unsigned bit) {
    return static_cast<SA_BYTE>((value >> bit) & 1);
}

} // namespace

const SA_FEATURE_TEST* _SA_FeatureTests(std::size_t* count) {
    if (count != nullptr) {
        *count = F_COUNT;
    }
    return FEATURE_TESTS;
}

SA_BYTE _SA_FeatureByte(PCDA cda, SA_BYTE page, SA_BYTE subpage, SA_BYTE k) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_BYTE length = 0;
    const SA_BYTE* field = _SA_SenseFeatureField(cda, page, subpage, &length);
    if (field == nullptr || k >= length || !SA_RequestSenseFeatureBuffer(cda)) {
        return 0;
    }
    return field[4 + k];
}

SA_DWORD _SA_FeatureDword(PCDA cda, SA_BYTE page, SA_BYTE subpage, SA_BYTE k) {
    SA_DWORD value = 0;
    for (SA_BYTE i = 4; i > 0; --i) {
        value = (value << 8) | _SA_FeatureByte(cda, page, subpage, static_cast<SA_BYTE>(k + i - 1));
    }
    return value;
}

bool _SA_IdentifyExtendedTo(PCDA cda, SA_DWORD offset) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_RequestIdentifyControllerBuffer(cda) &&
           (IdentifyDword(cda, IdentifyController::FLAGS) & 0x100000) != 0 &&
           IdentifyDword(cda, IdentifyController::FIXED_LENGTH) > offset;
}

bool SA_ControllerUses64BitBlockNumbers(PCDA cda) {
    return Test(cda, F_64BIT_BLOCKS);
}
bool SA_ControllerSupportsArrayDriveSwap(PCDA cda) {
    return Test(cda, F_ARRAY_DRIVE_SWAP);
}
bool SA_ControllerSupportsHealArray(PCDA cda) {
    return SA_ControllerSupportsArrayDriveSwap(cda);
}
bool SA_ControllerSupportsAutoReplaceSpares(PCDA cda) {
    return Test(cda, F_AUTO_REPLACE_SPARES);
}
bool SA_ControllerSupportsCacheBackupInfo(PCDA cda) {
    return Test(cda, F_CACHE_BACKUP_INFO);
}
bool SA_ControllerSupportsDriveFlagsFeature(PCDA cda) {
    return Test(cda, F_DRIVE_FLAGS);
}
bool SA_ControllerSupportsCarrierAuthentication(PCDA cda) {
    return Test(cda, F_CARRIER_AUTHENTICATION);
}
bool SA_ControllerReportsConnectorFlag(PCDA cda) {
    return Test(cda, F_CONNECTOR_FLAG);
}
bool SA_ControllerSupportsSurvivalModeState(PCDA cda) {
    return Test(cda, F_SURVIVAL_MODE_STATE);
}
bool SA_ControllerSupportsDriveWriteCachePolicy(PCDA cda) {
    return Test(cda, F_DRIVE_WRITE_CACHE_POLICY);
}
bool SA_ControllerSupportsEncryption(PCDA cda) {
    return Test(cda, F_ENCRYPTION);
}
bool SA_ControllerSupportsEncryptionPage13(PCDA cda) {
    return Test(cda, F_ENCRYPTION_PAGE13);
}
bool SA_ControllerSupportsFamilyID(PCDA cda) {
    return Test(cda, F_FAMILY_ID);
}
bool SA_ControllerSupportsIOBypass(PCDA cda) {
    return Test(cda, F_IO_BYPASS);
}
bool SA_ControllerSupportsInconsistencyEventNotification(PCDA cda) {
    return Test(cda, F_INCONSISTENCY_EVENT);
}
bool SA_ControllerReportsBoxConnectorNames(PCDA cda) {
    return Test(cda, F_BOX_CONNECTOR_NAMES);
}
bool SA_ControllerReportsConnectorNames(PCDA cda) {
    return Test(cda, F_CONNECTOR_NAMES);
}
bool SA_ControllerSupportsNBWC(PCDA cda) {
    return Test(cda, F_NBWC);
}
bool SA_ControllerSupportsTripleMirror(PCDA cda) {
    return Test(cda, F_TRIPLE_MIRROR);
}
bool SA_ControllerSupportsNotifyOnAnyBroadcast(PCDA cda) {
    return Test(cda, F_NOTIFY_ON_ANY_BROADCAST);
}
bool SA_ControllerSupportsSSDOverProvisioningOptimization(PCDA cda) {
    return Test(cda, F_SSD_OVER_PROVISIONING);
}
bool SA_ControllerSupportsRAID5(PCDA cda) {
    return Test(cda, F_RAID5);
}
bool SA_ControllerSupportsErase(PCDA cda) {
    return Test(cda, F_ERASE);
}
bool SA_ControllerSupportsSanitize(PCDA cda) {
    return Test(cda, F_SANITIZE);
}
bool SA_ControllerSupportsSAM(PCDA cda) {
    return Test(cda, F_SAM);
}
bool SA_ControllerSupportsRapidParityInitialization(PCDA cda) {
    return Test(cda, F_RAPID_PARITY_INITIALIZATION);
}
bool SA_ControllerSupportsRebuildPriority(PCDA cda) {
    return Test(cda, F_REBUILD_PRIORITY);
}
bool SA_ControllerReportsPendingChangeFlags(PCDA cda) {
    return Test(cda, F_PENDING_CHANGE_FLAGS);
}
bool SA_ControllerReportsDriveEncryption(PCDA cda) {
    return Test(cda, F_DRIVE_ENCRYPTION);
}
bool SA_ControllerSupportsDriveRefresh(PCDA cda) {
    return Test(cda, F_DRIVE_REFRESH);
}
bool SA_ControllerSupportsDriveMaintenance(PCDA cda) {
    return SA_ControllerSupportsDriveRefresh(cda);
}
bool SA_ControllerSupportsExpansionAbility(PCDA cda) {
    return Test(cda, F_EXPANSION_ABILITY);
}
bool SA_ControllerSupportsSurvivalPowerMode(PCDA cda) {
    return Test(cda, F_SURVIVAL_POWER_MODE);
}
bool SA_ControllerSupportsWCBT(PCDA cda) {
    return Test(cda, F_WCBT);
}
bool SA_ControllerSupportsExtendedMirrorPairInfo(PCDA cda) {
    return Test(cda, F_EXTENDED_MIRROR_PAIR_INFO);
}
bool SA_ControllerReportsFullLengthModel(PCDA cda) {
    return Test(cda, F_FULL_LENGTH_MODEL);
}
bool SA_ControllerSupportsExtendedDrivePages(PCDA cda) {
    return Test(cda, F_EXTENDED_DRIVE_PAGES);
}
bool SA_ControllerFeature0C01_1_01(PCDA cda) {
    return Test(cda, F_0C01_1_01);
}
bool SA_ControllerFeature0101_0_10(PCDA cda) {
    return Test(cda, F_0101_0_10);
}
bool SA_ControllerFeature0102_0_80(PCDA cda) {
    return Test(cda, F_0102_0_80);
}
bool SA_ControllerFeature0201_0_02(PCDA cda) {
    return Test(cda, F_0201_0_02);
}
bool SA_ControllerFeature0401_0_40(PCDA cda) {
    return Test(cda, F_0401_0_40);
}
bool SA_ControllerFeature0701_0_02(PCDA cda) {
    return Test(cda, F_0701_0_02);
}
bool SA_ControllerFeature0701_0_20(PCDA cda) {
    return Test(cda, F_0701_0_20);
}
bool SA_ControllerSupportsFLS(PCDA cda) {
    return Test(cda, F_FLS);
}
bool SA_ControllerFeature0801_0_08(PCDA cda) {
    return Test(cda, F_0801_0_08);
}
bool SA_ControllerFeature0A01_0_01(PCDA cda) {
    return Test(cda, F_0A01_0_01);
}
bool SA_ControllerFeature0C01_3_04(PCDA cda) {
    return Test(cda, F_0C01_3_04);
}
bool SA_ControllerFeature0C01_3_40(PCDA cda) {
    return Test(cda, F_0C01_3_40);
}
bool SA_ControllerFeature0C01_3_80(PCDA cda) {
    return Test(cda, F_0C01_3_80);
}
bool SA_ControllerFeature0C01_7_01(PCDA cda) {
    return Test(cda, F_0C01_7_01);
}
bool SA_ControllerFeature0D01_0_01(PCDA cda) {
    return Test(cda, F_0D01_0_01);
}
bool SA_ControllerSupportsPCIeOrdering(PCDA cda) {
    return Test(cda, F_PCIE_ORDERING);
}
bool SA_ControllerFeature0E05_0_08(PCDA cda) {
    return Test(cda, F_0E05_0_08);
}
bool SA_ControllerFeature0E06_1_04(PCDA cda) {
    return Test(cda, F_0E06_1_04);
}

// Tests whose conditions do not take the table's shape.

bool SA_ControllerSupportsDriveWriteCacheMode(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_RequestIdentifyControllerBuffer(cda) && (Identify(cda)[145] & 0x20) != 0 &&
           (IdentifyDword(cda, IdentifyController::FLAGS) & 0x4000) == 0;
}

bool SA_ControllerSupportsDriveWriteCachePolicyValue3(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_ControllerSupportsDriveWriteCachePolicy(cda) &&
           (_SA_FeatureByte(cda, 0x06, 0x01, 2) & 0x02) != 0;
}

bool SA_ControllerSupportsWaitForCacheRoom(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_RequestCacheConfigStatusBuffer(cda) &&
           (cda->cache_config_status_buffer[230] & 0x04) != 0;
}

bool SA_ControllerFeature0101_0_04(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    if (SenseFeature(cda)) {
        return (_SA_FeatureByte(cda, 0x01, 0x01, 0) & 0x04) != 0;
    }
    if (_SA_IdentifyExtendedTo(cda, 286)) {
        return (IdentifyDword(cda, IdentifyController::EXTENDED) & 0x80) != 0;
    }
    return SA_RequestCacheConfigStatusBuffer(cda) && cda->cache_config_status_buffer[210] != 0;
}

bool SA_ControllerFeature0201_3_03(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    if (SenseFeature(cda)) {
        return _SA_FeatureByte(cda, 0x02, 0x01, 0) >= 0xC0 &&
               (_SA_FeatureByte(cda, 0x02, 0x01, 3) & 0x03) == 0x03;
    }
    return Identify(cda)[118] >= 0xC0 && (Identify(cda)[122] & 0xC0) == 0xC0;
}

// Composed tests.

bool SA_ControllerSupportsDPO(PCDA cda) {
    return SA_ControllerSupportsRAID5(cda) && SA_ControllerFeature0C01_1_01(cda);
}

bool SA_ControllerSupportsIRP(PCDA cda) {
    return (SA_ControllerSupportsRAIDLevel(cda, 6) || SA_ControllerSupportsRAIDLevel(cda, 7)) &&
           SA_ControllerFeature0C01_1_01(cda);
}

bool SA_ControllerSupportsQueueDepth(PCDA cda) {
    return SA_ControllerFeature0C01_1_01(cda);
}

bool SA_ControllerSupportsDriveWearReporting(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    const bool controller =
        SenseFeature(cda) ? (_SA_FeatureByte(cda, 0x06, 0x01, 0) & 0x02) != 0
                          : (IdentifyDword(cda, IdentifyController::CAPABILITY) & 0x1000) != 0;
    const IdentifyPhysicalDriveCopy* drive = _SA_PhysicalDriveIdentify(cda, physicalDrive);
    return controller && drive != nullptr && (drive->extra_flags & 0x400) != 0;
}

bool SA_ControllerSupportsPSSCount(PCDA /*cda*/) {
    return true;
}

bool SA_ControllerSupportsPerConnectorModes(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x100) != 0;
}

bool SA_ControllerFeatureModeInfoBit7(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x80) != 0;
}

bool SA_ControllerSupportsPowerMode1(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0x800) != 0;
}

bool SA_ControllerSupportsPowerMode2(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0x1000) != 0;
}

bool SA_ControllerSupportsPowerMode4(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0x2000) != 0;
}

bool SA_ControllerHasFixedPowerMode(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0x3800) == 0;
}

bool SA_ControllerFeatureIdentify290(PCDA cda, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return kind == 1 && SA_RequestIdentifyControllerBuffer(cda) && Identify(cda)[290] != 0;
}

bool SA_ControllerAcceptsCode(PCDA cda, SA_BYTE code) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    switch (code) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 6:
    case 17:
    case 18:
    case 19:
        return true;
    case 5:
        return cda->controller_class > 2;
    default:
        return false;
    }
}

bool SA_ControllerSupportsRAIDLevel(PCDA cda, SA_BYTE raidLevel) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    const bool sf = SenseFeature(cda);
    if (sf && !SA_RequestSenseFeatureBuffer(cda)) {
        return false;
    }
    const SA_WORD mode = SA_GetControllerModeInfo(cda);
    if ((mode & 0x7) == 3 || ((mode >> 3) & 0x7) == 3) {
        return false;
    }
    const SA_DWORD levels = _SA_FeatureDword(cda, 0x02, 0x01, 4);
    const SA_BYTE byte3 = _SA_FeatureByte(cda, 0x02, 0x01, 3);
    switch (raidLevel) {
    case 1:
        return !sf || (levels & 0x01) != 0;
    case 2:
    case 3:
        return !sf || (levels & 0x02) != 0;
    case 4:
        return SA_ControllerSupportsRAID5(cda);
    case 5:
        return sf ? (levels & 0x80) != 0 && (byte3 & 0x04) != 0 : (Identify(cda)[119] & 0x08) != 0;
    case 6:
        return sf ? (levels & 0x10) != 0 : static_cast<SA_BYTE>(Identify(cda)[117] + 64) < 10;
    case 7:
        return sf ? (levels & 0x100) != 0 && (byte3 & 0x08) != 0 : (Identify(cda)[119] & 0x20) != 0;
    case 8:
    case 9:
        return SA_ControllerSupportsTripleMirror(cda);
    default:
        return false;
    }
}

// Value calls.

SA_BYTE SA_ControllerSupportedDriveKinds(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SenseFeature(cda)) {
        return 0;
    }
    SA_BYTE kinds = 0;
    if ((_SA_FeatureByte(cda, 0x02, 0x01, 1) & 0x20) != 0) {
        kinds |= 0x1;
    }
    if ((_SA_FeatureByte(cda, 0x0D, 0x01, 0) & 0x02) != 0) {
        kinds |= 0x2;
    }
    return kinds;
}

SA_WORD SA_ControllerLUCacheSupport(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 0;
    }
    if (SenseFeature(cda)) {
        const SA_BYTE b0 = _SA_FeatureByte(cda, 0x01, 0x02, 0);
        const SA_BYTE b1 = _SA_FeatureByte(cda, 0x01, 0x02, 1);
        const SA_BYTE b2 = _SA_FeatureByte(cda, 0x01, 0x02, 2);
        const SA_BYTE b19 = _SA_FeatureByte(cda, 0x01, 0x02, 19);
        SA_WORD support = static_cast<SA_WORD>(Bit(b0, 5) | (Bit(b1, 0) << 1));
        if (b2 == 1) {
            support |= 0x4;
        } else if (b2 == 2) {
            support |= 0xC;
        }
        if ((support & 0x1) != 0) {
            support |= static_cast<SA_WORD>((b19 | 1) << 8);
        }
        return support;
    }
    const SA_BYTE i124 = Identify(cda)[124];
    const SA_BYTE i125 = Identify(cda)[125];
    const bool bit7 = (i124 & 0x80) != 0;
    SA_WORD v = 0;
    if (i125 == 1) {
        v = bit7 ? 6 : 4;
    } else if (i125 == 2) {
        v = bit7 ? 14 : 12;
    } else if (bit7) {
        v = 2;
    }
    return v != 0 ? static_cast<SA_WORD>(v | 0x101) : 0;
}

bool SA_ControllerSupportsLUCacheWritePolicy(PCDA cda, SA_BYTE raidLevel, SA_BYTE policy) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    bool flag = false;
    SA_BYTE b = 0;
    SA_BYTE c = 0;
    if (SenseFeature(cda)) {
        flag = (_SA_FeatureByte(cda, 0x01, 0x02, 1) & 0x01) != 0;
        b = _SA_FeatureByte(cda, 0x01, 0x02, 0);
        c = _SA_FeatureByte(cda, 0x01, 0x02, 2);
    } else {
        flag = (Identify(cda)[124] & 0x80) != 0;
        b = Identify(cda)[124];
        c = Identify(cda)[125];
    }
    if (!flag || !((policy == 3 && c == 2) || (policy == 2 && (c == 1 || c == 2)))) {
        return false;
    }
    if ((raidLevel == 1 && (b & 0x01) != 0) ||
        ((raidLevel == 2 || raidLevel == 3) && (b & 0x02) != 0)) {
        return true;
    }
    if (raidLevel == 4 && policy == 3) {
        return (b & 0x10) != 0;
    }
    if ((raidLevel == 4 || raidLevel == 5) && policy == 2 && (b & 0x04) != 0) {
        return true;
    }
    return (raidLevel == 6 || raidLevel == 7) && (b & 0x08) != 0;
}

SA_QWORD SA_ControllerEncryptionKeyCacheSupport(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestEncryptionPage1(cda)) {
        SC_REPORT_ASSERTION("SA_RequestEncryptionPage1(cda)", "Failed to get local kek attributes");
        return 0;
    }
    const SA_BYTE* page = cda->encryption_page1;
    const SA_DWORD flags = SA_Read32(page, 0);
    if ((flags & 0x1) == 0) {
        return 0;
    }
    SA_QWORD support = 0;
    if ((flags & 0x2) != 0) {
        support |= (static_cast<SA_QWORD>(SA_Read16(page, 6)) << 16) | SA_Read16(page, 4);
    }
    if ((flags & 0x4) != 0) {
        support |= ((static_cast<SA_QWORD>(SA_Read16(page, 12)) << 16) | SA_Read16(page, 10)) << 32;
    }
    return support;
}

SA_QWORD SA_GetControllerEncryptionFeatureMask(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_ControllerSupportsEncryption(cda)) {
        return 0;
    }
    if (!SA_ControllerSupportsEncryptionPage13(cda)) {
        SA_QWORD mask = ~0ull;
        if (!SA_RequestEncryptionPage1(cda) || (SA_Read32(cda->encryption_page1, 0) & 0x1) == 0) {
            mask &= ~(1ull << 15);
        }
        if (!SA_ControllerFeature0701_0_02(cda)) {
            mask &= ~(1ull << 21);
        }
        return mask;
    }
    if (!SA_RequestEncryptionPage13(cda)) {
        return 0;
    }
    // Page 13: a 32-bit count of bitmap bytes, then the bitmap.
    const SA_DWORD bytes = SA_Read32(cda->encryption_page13, 0);
    const SA_DWORD used = bytes < 8 ? bytes : 8;
    SA_QWORD mask = 0;
    for (SA_DWORD i = 0; i < used * 8; ++i) {
        if (SA_BitSet(cda->encryption_page13 + 4, i)) {
            mask |= 1ull << i;
        }
    }
    return mask;
}

SA_WORD SA_GetControllerMaxLogicalDrives(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda)
               ? SA_Read16(Identify(cda), IdentifyController::LOGICAL_DRIVE_BOUND)
               : 0;
}

SA_WORD SA_GetControllerMaxPhysicalDrives(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda)
               ? SA_Read16(Identify(cda), IdentifyController::PHYSICAL_DRIVE_BOUND)
               : 0;
}

SA_WORD SA_GetControllerMaxDrivesPerArray(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda)
               ? SA_Read16(Identify(cda), IdentifyController::MAX_DRIVES_PER_ARRAY)
               : 0;
}

SA_WORD SA_GetControllerMaxSparesPerArray(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_WORD drives = SA_GetControllerMaxDrivesPerArray(cda);
    const SA_WORD mode = SA_GetControllerModeInfo(cda) & 0x7;
    return (mode == 2 || mode == 4) && drives > 0 ? static_cast<SA_WORD>(drives - 1) : 0;
}

SA_BYTE SA_GetControllerMaxPSSCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestSurfaceStatusBuffer(cda) ? cda->surface_status_buffer[1446] : 0;
}

SA_BYTE SA_GetControllerOOBInterfaceSupport(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SenseFeature(cda)) {
        return _SA_FeatureByte(cda, 0x0E, 0x03, 1);
    }
    return _SC_GetProtocolType(cda->controller_descriptor) == SC_PROTOCOL_AAC ? 3 : 0;
}

SA_WORD SA_GetControllerFeatureValues0501(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SenseFeature(cda) || (_SA_FeatureByte(cda, 0x05, 0x01, 1) & 0x02) == 0) {
        return 0;
    }
    const SA_BYTE low = _SA_FeatureByte(cda, 0x05, 0x01, 2);
    return static_cast<SA_WORD>((_SA_FeatureByte(cda, 0x05, 0x01, 3) << 8) | (low < 8 ? 0 : low));
}

SA_BYTE SA_ControllerPowerModeSupport(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 0;
    }
    if (SenseFeature(cda)) {
        const SA_BYTE b0 = _SA_FeatureByte(cda, 0x09, 0x01, 0);
        return static_cast<SA_BYTE>(((b0 & 0x01) << 2) | ((b0 >> 1) & 0x03));
    }
    return Identify(cda)[128] & 0x07;
}

SA_BYTE SA_ControllerSupportsSanitizeLock(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SenseFeature(cda) && (_SA_FeatureByte(cda, 0x04, 0x02, 2) & 0x01) != 0 ? 3 : 0;
}

SA_BYTE SA_ControllerOnlineFirmwareActivationSupport(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SenseFeature(cda) ? _SA_FeatureByte(cda, 0x0E, 0x06, 1) & 0x03 : 0;
}

SA_BYTE SA_GetControllerDiscoveryConfigurationSupport(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SenseFeature(cda) ? _SA_FeatureByte(cda, 0x0E, 0x07, 16) & 0x0F : 0;
}

SA_WORD SA_GetControllerDriveSupportWord(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_WORD word = 0;
    if (SenseFeature(cda)) {
        const SA_BYTE x = _SA_FeatureByte(cda, 0x04, 0x02, 1);
        const SA_BYTE y = _SA_FeatureByte(cda, 0x04, 0x02, 0);
        word = static_cast<SA_WORD>(Bit(x, 0) | (Bit(x, 2) << 1) | (Bit(x, 1) << 2) |
                                    (Bit(y, 0) << 3) | (Bit(y, 2) << 4) | (Bit(y, 1) << 5) |
                                    (Bit(_SA_FeatureByte(cda, 0x06, 0x01, 1), 0) << 6) |
                                    (Bit(_SA_FeatureByte(cda, 0x05, 0x01, 0), 0) << 8) |
                                    (Bit(_SA_FeatureByte(cda, 0x0E, 0x05, 0), 0) << 10));
        if ((_SA_FeatureByte(cda, 0x09, 0x01, 1) & 0x07) == 3) {
            word |= 0x80;
        }
    }
    if (SA_ControllerUses64BitBlockNumbers(cda)) {
        word |= 0x200;
    }
    return word;
}

SA_DWORD SA_ControllerSupportsTransformations(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_DWORD transformations =
        SA_RequestExpansionAbilityBuffer(cda) ? SA_Read32(cda->expansion_ability_buffer, 0) : 0;
    if ((transformations &
         (kControllerSupportsLogicalDriveMove | kControllerSupportsArrayDriveSwap)) != 0) {
        SC_REPORT_ASSERTION("!(transformations & (kControllerSupportsLogicalDriveMove | "
                            "kControllerSupportsArrayDriveSwap))",
                            "Controller reported a bit which conflicts with an internal bit");
    }
    if (SA_ControllerSupportsArrayDriveSwap(cda)) {
        transformations |= kControllerSupportsArrayDriveSwap;
    }
    bool move = false;
    if (SenseFeature(cda)) {
        move = (_SA_FeatureByte(cda, 0x0C, 0x01, 1) & 0x08) != 0 &&
               (_SA_FeatureByte(cda, 0x0C, 0x01, 2) & 0x02) != 0;
    } else if (SA_RequestIdentifyControllerBuffer(cda)) {
        move = (Identify(cda)[122] & 0x0C) == 0x0C;
    }
    if (move) {
        transformations |= kControllerSupportsLogicalDriveMove;
    }
    return transformations;
}

SA_DWORD SA_GetControllerExpansionLimit(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestExpansionAbilityBuffer(cda)) {
        return 0;
    }
    const SA_DWORD field = SA_Read32(cda->expansion_ability_buffer, 4);
    if (SenseFeature(cda) && (_SA_FeatureByte(cda, 0x0C, 0x01, 0) & 0x02) == 0 && field >= 64) {
        return 0xFFFF;
    }
    return field * 1024;
}

SA_WORD SA_GetControllerRAIDLevelDriveLimits(PCDA cda, SA_BYTE raidLevel) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 0;
    }
    const SA_BYTE m = Identify(cda)[IdentifyController::MAX_DRIVES_PER_ARRAY];
    if (m == 0) {
        return 0;
    }
    const SA_BYTE even = static_cast<SA_BYTE>(m & ~1u);
    const SA_BYTE thirds = static_cast<SA_BYTE>(m - m % 3);
    const auto limits = [](SA_BYTE minimum, SA_BYTE maximum) {
        return static_cast<SA_WORD>((minimum << 8) | maximum);
    };
    switch (raidLevel) {
    case 1:
        return limits(1, m);
    case 2:
        return limits(2, even);
    case 3:
        return limits(4, even);
    case 4:
        return limits(3, m);
    case 5:
        return limits(6, even);
    case 6:
        return limits(4, m);
    case 7:
        return limits(8, even);
    case 8:
        return limits(3, thirds);
    case 9:
        return limits(6, thirds);
    default:
        return 0;
    }
}

SA_QWORD SA_GetControllerSizeLimit(PCDA cda, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const bool identify = SA_RequestIdentifyControllerBuffer(cda);
    const auto clamp = [](SA_QWORD r) { return r >= 1 && r <= 1048576 ? r : 1048576; };
    switch (kind) {
    case 1:
        return identify ? static_cast<SA_QWORD>(IdentifyDword(cda, 192)) << 20 : 0;
    case 2:
    case 3:
    case 4:
    case 5: {
        if (!identify) {
            return clamp(0);
        }
        const SA_WORD a = SA_Read16(Identify(cda), 228);
        const SA_WORD b = SA_Read16(Identify(cda), 230);
        const SA_WORD c = SA_Read16(Identify(cda), 232);
        SA_QWORD r = 0;
        if (kind == 3) {
            r = SA_ControllerFeature0A01_0_01(cda) && a > 511 ? 262144 : a * 512ull;
        } else if (kind == 4) {
            r = b * 512ull;
        } else if (kind == 5) {
            r = c * 512ull;
        } else {
            r = a != 0xFFFF ? a * 512ull : 0;
            if (b != 0xFFFF && b * 512ull > r) {
                r = b * 512ull;
            }
            if (c != 0xFFFF && c * 512ull > r) {
                r = c * 512ull;
            }
        }
        return clamp(r);
    }
    case 6:
    case 7:
    case 8: {
        SA_WORD r = 8192;
        SA_WORD w = 8192;
        if (identify) {
            const bool reported = SenseFeature(cda) && PagePresent(cda, 0x02, 0x01)
                                      ? (_SA_FeatureByte(cda, 0x02, 0x01, 1) & 0x40) != 0
                                      : _SA_IdentifyExtendedTo(cda, 286) &&
                                            (IdentifyDword(cda, 286) & 0x1000000) != 0;
            if (reported) {
                r = static_cast<SA_WORD>((SA_Read16(Identify(cda), 385) / 2) * 1024);
                w = static_cast<SA_WORD>((SA_Read16(Identify(cda), 387) / 2) * 1024);
            }
        }
        return kind == 6 ? (r < w ? r : w) : kind == 7 ? r : w;
    }
    case 9:
        if ((SA_ControllerSupportedDriveKinds(cda) & 0x2) != 0 && PagePresent(cda, 0x0D, 0x01)) {
            const SA_WORD field = static_cast<SA_WORD>(_SA_FeatureByte(cda, 0x0D, 0x01, 2) |
                                                       (_SA_FeatureByte(cda, 0x0D, 0x01, 3) << 8));
            return static_cast<SA_QWORD>(field) << 10;
        }
        return 0;
    case 10:
    case 11:
    case 12:
    case 13: {
        if ((_SA_FeatureByte(cda, 0x01, 0x02, 0) & 0x40) != 0) {
            static const SA_BYTE at[] = {11, 3, 15, 7};
            return static_cast<SA_QWORD>(_SA_FeatureDword(cda, 0x01, 0x02, at[kind - 10])) * 1024;
        }
        return kind == 13 ? 8192 : 65536;
    }
    default:
        return 0;
    }
}

SA_DWORD SA_GetControllerStatusWord(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 2;
    }
    const SA_BYTE* id = Identify(cda);
    const SA_WORD configured = SA_Read16(id, IdentifyController::CONFIGURED_LOGICAL_DRIVES);
    SA_DWORD s = (IdentifyDword(cda, IdentifyController::CAPABILITY) & 0x100) != 0 ? 3 : 1;
    if (SA_RequestCacheConfigStatusBuffer(cda)) {
        const SA_BYTE* ccs = cda->cache_config_status_buffer;
        const SA_DWORD c = SA_Read32(ccs, 32);
        const SA_WORD n = SA_Read16(ccs, 36);
        const bool q = (id[121] & 0x6) == 0x6 && (ccs[250] & 0x1) != 0 && configured != 0;
        if ((c & 0x1) != 0) {
            s |= 0x10;
        } else if ((c & 0x6) != 0) {
            s |= (c & 0x2) != 0 ? 0x30 : 0x40;
            if ((n == 0 || n == 17 || n == 18) && !q) {
                s = (c & 0x2) != 0 ? 0x34 : 0x44;
            }
            s |= static_cast<SA_DWORD>(n & 0xFF) << 8;
        } else {
            s |= 0x20;
        }
        if ((c & 0x8) != 0) {
            s |= 0x10000;
        }
        if ((c & 0x10) != 0) {
            s |= 0x20000;
        }
        if ((c & 0x80000) != 0) {
            s &= ~0xAu;
            s |= 0x5;
        }
        if ((c & 0x20000) != 0) {
            s |= 0x40000;
        }
        if ((c & ~0xB101Fu) != 0) {
            s |= 0x100000;
        }
        if (q) {
            s |= 0x200000;
        }
    }
    if ((IdentifyDword(cda, IdentifyController::EXTENDED) & 0x10000000) != 0) {
        s &= ~0x9u;
        s |= 0x6;
    }
    if ((IdentifyDword(cda, IdentifyController::CAPABILITY) & 0x8000000) != 0) {
        s |= 0x80000;
    }
    if (configured != 0 && SA_RequestArrayRecords(cda)) {
        const SA_WORD flags234 = SA_Read16(id, 234);
        bool stopped = false;
        bool offline = false;
        for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
             ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
            const SA_BYTE status = static_cast<SA_BYTE>(SA_GetLogicalDriveStatus(cda, ld));
            if (status == 6 || status == 7 || (flags234 & 0x800) != 0) {
                s |= 0x10000000;
                offline = true;
            }
            if ((cda->logical_drives[ld].flags & kLdConfigByte82Above20) != 0) {
                s |= 0x2000000;
                stopped = true;
                break;
            }
        }
        if ((flags234 & 0x1000) != 0) {
            s |= 0x20000000;
        }
        if (!stopped && (flags234 & 0x1000) == 0 && !offline) {
            s |= 0x1000000;
        }
    } else {
        s |= 0x1000000;
    }
    return s;
}

SA_BYTE SA_GetControllerHealth(PCDA cda) {
    const SA_DWORD w = SA_GetControllerStatusWord(cda);
    const SA_DWORD state = w & 0xF;
    const SA_DWORD byte2 = (w >> 16) & 0xFF;
    if ((state >= 2 && state <= 6) || byte2 == 16 || byte2 == 32 || (w >> 24) != 1) {
        return 2;
    }
    const SA_DWORD cache = (w >> 4) & 0xF;
    if ((cache != 1 && cache != 2) || byte2 == 1 || byte2 == 2 || byte2 == 4 || byte2 == 8) {
        return 1;
    }
    return 0;
}

SA_BYTE SA_GetControllerOverallHealth(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_GetControllerHealth(cda));
    SA_BYTE health = SA_GetControllerHealth(cda);
    for (SA_WORD a = SA_EnumerateControllerArrays(cda, SA_NONE); a != SA_NONE;
         a = SA_EnumerateControllerArrays(cda, a)) {
        health |= SA_GetArraySeverity(cda, a);
    }
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        health |= SA_GetLogicalDriveSeverity(cda, ld);
    }
    for (SA_WORD pd = SA_EnumerateControllerPhysicalDrives(cda, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateControllerPhysicalDrives(cda, pd)) {
        health |= static_cast<SA_BYTE>(SA_GetPhysicalDriveSeverity(cda, pd) & 0xFF);
    }
    return health;
}

SA_BYTE SA_GetControllerCacheBackupState(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    if (!SA_RequestCacheConfigStatusBuffer(cda)) {
        return 1;
    }
    const SA_BYTE* ccs = cda->cache_config_status_buffer;
    const SA_WORD units = SA_Read16(ccs, 40);
    if (units == 0) {
        return 1;
    }
    if (SA_Read16(ccs, 208) != 0) {
        return 0;
    }
    if ((SA_Read32(ccs, 32) & 0x6) != 0) {
        const SA_WORD code = SA_Read16(ccs, 36);
        return code == 1 || code == 12 ? 2 : 3;
    }
    const SA_WORD present = _SA_CountSetBits32(SA_Read16(ccs, 42));
    if ((SA_Read32(ccs, 24) >= 229 && present < _SA_CountSetBits32(SA_Read16(ccs, 228))) ||
        present < units) {
        return 2;
    }
    return 3;
}

SA_BYTE SA_GetControllerCacheBackupInfo(PCDA cda, SA_CACHE_BACKUP_INFO* info) {
    if (info == nullptr) {
        return 5;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 3);
    if (!SA_RequestCacheConfigStatusBuffer(cda) ||
        SA_Read16(cda->cache_config_status_buffer, 40) == 0) {
        return 3;
    }
    if (!SA_ControllerSupportsCacheBackupInfo(cda)) {
        return 2;
    }
    SA_BYTE reply[512] = {};
    if (!_SA_BMICRead(cda->controller_descriptor, 0xBF, 0, 0, reply, sizeof(reply))) {
        return 4;
    }
    for (SA_DWORD i = 0; i < 8; ++i) {
        info->values[i] = SA_Read16(reply, 2 + 2 * i);
    }
    info->first_byte = reply[0];
    return 1;
}

SA_QWORD SA_GetControllerPendingChangeFlags(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_WORD power = SA_GetPowerModeInformation(cda);
    SA_QWORD flags = 0;
    if ((power & (1u << 4)) != 0) {
        flags |= 0x4;
    }
    if ((power & ((1u << 8) | (1u << 9))) != 0) {
        flags |= 0x2;
    }
    if ((power & (1u << 10)) != 0) {
        flags |= 0x1;
    }
    const SA_WORD connectors = SA_GetControllerPortCount(cda);
    for (SA_WORD i = 0; i < connectors; ++i) {
        SA_CONNECTOR_INFO info{};
        if (SA_GetControllerConnectorInfo(cda, i, &info) &&
            info.current_mode != info.configured_mode) {
            flags |= 0x8;
        }
        SA_BYTE active[2] = {};
        SA_BYTE pending[2] = {};
        if (SA_GetConnectorActiveDiscoveryProtocol(cda, i, active) == 0 &&
            SA_GetConnectorPendingDiscoveryProtocol(cda, i, pending) == 0 &&
            active[0] != pending[0]) {
            flags |= 0x20;
        }
    }
    SA_BYTE current[4] = {};
    SA_BYTE next[4] = {};
    if (SA_GetControllerOOBMessageInterface(cda, current) == 1 &&
        SA_GetControllerPendingOOBMessageInterface(cda, next) == 1 &&
        std::memcmp(current, next, sizeof(current)) != 0) {
        flags |= 0x10;
    }
    const SA_BYTE sanitize = SA_GetControllerSanitizeLock(cda);
    if ((sanitize & 0x0F) != (sanitize >> 4)) {
        flags |= 0x400;
    }
    if (SA_ControllerReportsPendingChangeFlags(cda) && SA_RequestIdentifyControllerBuffer(cda)) {
        const SA_DWORD g = IdentifyDword(cda, 527);
        static const std::pair<SA_DWORD, SA_QWORD> map[] = {
            {0x1, 0x40},  {0x2, 0x80},   {0x4, 0x4},    {0x8, 0x20},
            {0x10, 0x10}, {0x20, 0x200}, {0x40, 0x100}, {0x80000000, 0x1}};
        for (const auto& [bit, flag] : map) {
            if ((g & bit) != 0) {
                flags |= flag;
            }
        }
        if ((g & 0x7FFFFF80) != 0) {
            flags |= 1ull << 63;
        }
    }
    return flags;
}

SA_BYTE SA_GetControllerCacheStatusRecord(PCDA cda, SA_CACHE_STATUS_RECORD* record) {
    if (record == nullptr) {
        return 2;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    if (!SA_ControllerFeature0101_0_10(cda)) {
        return 3;
    }
    if (!SA_RequestCacheConfigStatusBuffer(cda)) {
        return 4;
    }
    const SA_BYTE* ccs = cda->cache_config_status_buffer;
    record->byte_232 = ccs[232];
    record->word_233 = SA_Read16(ccs, 233);
    record->dword_235 = SA_Read32(ccs, 235);
    record->dword_239 = SA_Read32(ccs, 239);
    record->byte_243 = ccs[243];
    record->byte_244 = ccs[244];
    record->word_245 = SA_Read16(ccs, 245);
    record->byte_247 = ccs[247];
    return 1;
}

SA_BYTE _SA_GetControllerExtendedPageSelector(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SenseFeature(cda) ? _SA_FeatureByte(cda, 0x0E, 0x08, 0) : 0;
}

SA_BYTE SA_ControllerConnectorModeCapability(PCDA cda, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (kind > 2) {
        return 0;
    }
    const SA_WORD connectors = SA_GetControllerPortCount(cda);
    for (SA_WORD i = 0; i < connectors; ++i) {
        SA_CONNECTOR_INFO info{};
        if (!SA_GetControllerConnectorInfo(cda, i, &info)) {
            continue;
        }
        const SA_DWORD supported = kind == 0   ? info.raid_mode_supported
                                   : kind == 1 ? info.hba_mode_supported
                                               : info.mixed_mode_supported;
        if (supported != 0) {
            return 1;
        }
    }
    return 0;
}

SA_BYTE SA_GetControllerOnlineFirmwareActivationStatus(PCDA cda, SA_OFA_STATUS* status) {
    if (status == nullptr) {
        SC_REPORT_ASSERTION("ofa_status != NULL", "Invalid OFA status buffer");
        return 0;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    *status = SA_OFA_STATUS{0, 101, 0, 0};
    if ((SA_ControllerOnlineFirmwareActivationSupport(cda) & 0x1) == 0) {
        return 1;
    }
    if (!SA_RequestOnlineFirmwareActivationStatusBuffer(cda)) {
        return 0;
    }
    const SA_BYTE* reply = cda->online_firmware_activation_status_buffer;
    SA_BYTE code = 255;
    switch (static_cast<signed char>(reply[0])) {
    case -1:
        code = 0;
        break;
    case -2:
        code = 1;
        break;
    case -4:
        code = 2;
        break;
    case -3:
        code = 3;
        break;
    case 1:
        code = 4;
        break;
    case 2:
        code = 5;
        break;
    case 3:
        code = 6;
        break;
    case 4:
        code = 7;
        break;
    case 5:
        code = 8;
        break;
    case 6:
        code = 9;
        break;
    case -5:
        code = 10;
        break;
    default:
        break;
    }
    status->status = code;
    if ((code >= 3 && code <= 9) || code == 255) {
        status->percent = reply[1];
    }
    status->value16 = SA_Read16(reply, 2);
    status->value32 = SA_Read32(reply, 4);
    return 1;
}

void SA_InvalidateOnlineFirmwareActivationStatus(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, );
    cda->buffer_valid &= ~kValidOnlineFirmwareActivation;
}

bool SA_IsOnlineFirmwareActivationInProgress(PCDA cda, bool refresh) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (refresh) {
        SA_InvalidateOnlineFirmwareActivationStatus(cda);
    }
    SA_OFA_STATUS status{};
    return SA_GetControllerOnlineFirmwareActivationStatus(cda, &status) == 1 && status.status > 2 &&
           status.status != 10;
}

bool SA_IsOnlineFirmwareActivationStarted(PCDA cda, bool refresh) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (refresh) {
        SA_InvalidateOnlineFirmwareActivationStatus(cda);
    }
    SA_OFA_STATUS status{};
    return SA_GetControllerOnlineFirmwareActivationStatus(cda, &status) == 1 && status.status > 3 &&
           status.status != 10;
}

int SA_GetControllerDescriptorValue(PCDA cda, SA_BYTE tag, void* buffer, std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    if (tag != 0xFF) {
        return _SC_GetDescriptorEntry(cda->controller_descriptor, tag, buffer, size);
    }
    const SA_WORD length = _SC_GetDescriptorLength(cda->controller_descriptor);
    if (buffer == nullptr || size < length) {
        return 2;
    }
    std::memcpy(buffer, cda->controller_descriptor, length);
    return 0;
}

SA_WORD SA_GetControllerDescriptorValueLength(PCDA cda, SA_BYTE tag) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return tag == 0xFF ? _SC_GetDescriptorLength(cda->controller_descriptor)
                       : _SC_GetDescriptorEntryLength(cda->controller_descriptor, tag);
}
