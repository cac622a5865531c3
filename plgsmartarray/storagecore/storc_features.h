// What a controller can do. A newer controller describes its abilities in the pages of its
// SENSE FEATURE reply, an older one in bits of its IDENTIFY CONTROLLER reply: each test reads the
// page bit when the controller answers SENSE FEATURE and the identify bit otherwise. The simple
// tests are rows of one table (_SA_FeatureTests); the composed tests and the value calls build on
// them. Each call holds the controller lock while it reads.
#pragma once

#include "storc_cda.h"

// Simple tests.
bool SA_ControllerUses64BitBlockNumbers(PCDA cda);
bool SA_ControllerSupportsArrayDriveSwap(PCDA cda);
bool SA_ControllerSupportsHealArray(PCDA cda);
bool SA_ControllerSupportsAutoReplaceSpares(PCDA cda);
bool SA_ControllerSupportsCacheBackupInfo(PCDA cda);
bool SA_ControllerSupportsDriveFlagsFeature(PCDA cda);
bool SA_ControllerSupportsCarrierAuthentication(PCDA cda);
bool SA_ControllerReportsConnectorFlag(PCDA cda);
bool SA_ControllerSupportsSurvivalModeState(PCDA cda);
bool SA_ControllerSupportsDriveWriteCacheMode(PCDA cda);
bool SA_ControllerSupportsDriveWriteCachePolicy(PCDA cda);
bool SA_ControllerSupportsDriveWriteCachePolicyValue3(PCDA cda);
bool SA_ControllerSupportsEncryption(PCDA cda);
bool SA_ControllerSupportsEncryptionPage13(PCDA cda);
bool SA_ControllerSupportsFamilyID(PCDA cda);
bool SA_ControllerSupportsIOBypass(PCDA cda);
bool SA_ControllerSupportsInconsistencyEventNotification(PCDA cda);
bool SA_ControllerReportsBoxConnectorNames(PCDA cda);
bool SA_ControllerReportsConnectorNames(PCDA cda);
bool SA_ControllerSupportsNBWC(PCDA cda);
bool SA_ControllerSupportsTripleMirror(PCDA cda);
bool SA_ControllerSupportsNotifyOnAnyBroadcast(PCDA cda);
bool SA_ControllerSupportsSSDOverProvisioningOptimization(PCDA cda);
bool SA_ControllerSupportsRAID5(PCDA cda);
bool SA_ControllerSupportsErase(PCDA cda);
bool SA_ControllerSupportsSanitize(PCDA cda);
bool SA_ControllerSupportsSAM(PCDA cda);
bool SA_ControllerSupportsRapidParityInitialization(PCDA cda);
bool SA_ControllerSupportsRebuildPriority(PCDA cda);
bool SA_ControllerReportsPendingChangeFlags(PCDA cda);
bool SA_ControllerReportsDriveEncryption(PCDA cda);
bool SA_ControllerSupportsDriveRefresh(PCDA cda);
// The maintenance command (BMIC 0x9A) is the drive refresh's sibling: the controller that can
// re-examine drives on request answers both.
bool SA_ControllerSupportsDriveMaintenance(PCDA cda);
bool SA_ControllerSupportsExpansionAbility(PCDA cda);
bool SA_ControllerSupportsSurvivalPowerMode(PCDA cda);
bool SA_ControllerSupportsWCBT(PCDA cda);
bool SA_ControllerSupportsWaitForCacheRoom(PCDA cda);
bool SA_ControllerSupportsExtendedMirrorPairInfo(PCDA cda);
bool SA_ControllerReportsFullLengthModel(PCDA cda);
bool SA_ControllerSupportsExtendedDrivePages(PCDA cda);
bool SA_ControllerFeature0C01_1_01(PCDA cda);
bool SA_ControllerFeature0101_0_04(PCDA cda);
bool SA_ControllerFeature0101_0_10(PCDA cda);
bool SA_ControllerFeature0102_0_80(PCDA cda);
bool SA_ControllerFeature0201_0_02(PCDA cda);
bool SA_ControllerFeature0401_0_40(PCDA cda);
bool SA_ControllerFeature0701_0_02(PCDA cda);
bool SA_ControllerFeature0701_0_20(PCDA cda);
bool SA_ControllerSupportsFLS(PCDA cda);
bool SA_ControllerFeature0801_0_08(PCDA cda);
bool SA_ControllerFeature0A01_0_01(PCDA cda);
bool SA_ControllerFeature0C01_3_04(PCDA cda);
bool SA_ControllerFeature0C01_3_40(PCDA cda);
bool SA_ControllerFeature0C01_3_80(PCDA cda);
bool SA_ControllerFeature0C01_7_01(PCDA cda);
bool SA_ControllerFeature0D01_0_01(PCDA cda);
bool SA_ControllerSupportsPCIeOrdering(PCDA cda);
bool SA_ControllerFeature0E05_0_08(PCDA cda);
bool SA_ControllerFeature0E06_1_04(PCDA cda);
bool SA_ControllerFeature0201_3_03(PCDA cda);

// Composed tests.
bool SA_ControllerSupportsDPO(PCDA cda);
bool SA_ControllerSupportsIRP(PCDA cda);
bool SA_ControllerSupportsQueueDepth(PCDA cda);
bool SA_ControllerSupportsDriveWearReporting(PCDA cda, SA_WORD physicalDrive);
bool SA_ControllerSupportsPSSCount(PCDA cda);
bool SA_ControllerSupportsPerConnectorModes(PCDA cda);
bool SA_ControllerFeatureModeInfoBit7(PCDA cda);
bool SA_ControllerSupportsPowerMode1(PCDA cda);
bool SA_ControllerSupportsPowerMode2(PCDA cda);
bool SA_ControllerSupportsPowerMode4(PCDA cda);
bool SA_ControllerHasFixedPowerMode(PCDA cda);
bool SA_ControllerFeatureIdentify290(PCDA cda, SA_BYTE kind);
bool SA_ControllerAcceptsCode(PCDA cda, SA_BYTE code);
bool SA_ControllerSupportsRAIDLevel(PCDA cda, SA_BYTE raidLevel);

// Value calls.
SA_BYTE SA_ControllerSupportedDriveKinds(PCDA cda);
SA_WORD SA_ControllerLUCacheSupport(PCDA cda);
bool SA_ControllerSupportsLUCacheWritePolicy(PCDA cda, SA_BYTE raidLevel, SA_BYTE policy);
SA_QWORD SA_ControllerEncryptionKeyCacheSupport(PCDA cda);
SA_QWORD SA_GetControllerEncryptionFeatureMask(PCDA cda);
SA_WORD SA_GetControllerMaxLogicalDrives(PCDA cda);
SA_WORD SA_GetControllerMaxPhysicalDrives(PCDA cda);
SA_WORD SA_GetControllerMaxDrivesPerArray(PCDA cda);
SA_WORD SA_GetControllerMaxSparesPerArray(PCDA cda);
SA_BYTE SA_GetControllerMaxPSSCount(PCDA cda);
SA_BYTE SA_GetControllerOOBInterfaceSupport(PCDA cda);
SA_WORD SA_GetControllerFeatureValues0501(PCDA cda);
SA_BYTE SA_ControllerPowerModeSupport(PCDA cda);
SA_BYTE SA_ControllerSupportsSanitizeLock(PCDA cda);
SA_BYTE SA_ControllerOnlineFirmwareActivationSupport(PCDA cda);
SA_BYTE SA_GetControllerDiscoveryConfigurationSupport(PCDA cda);
SA_WORD SA_GetControllerDriveSupportWord(PCDA cda);
inline constexpr SA_DWORD kControllerSupportsArrayDriveSwap = 0x40000000;
inline constexpr SA_DWORD kControllerSupportsLogicalDriveMove = 0x80000000;
SA_DWORD SA_ControllerSupportsTransformations(PCDA cda);
SA_DWORD SA_GetControllerExpansionLimit(PCDA cda);
SA_WORD SA_GetControllerRAIDLevelDriveLimits(PCDA cda, SA_BYTE raidLevel);
SA_QWORD SA_GetControllerSizeLimit(PCDA cda, SA_BYTE kind);
SA_DWORD SA_GetControllerStatusWord(PCDA cda);
SA_BYTE SA_GetControllerHealth(PCDA cda);
SA_BYTE SA_GetControllerOverallHealth(PCDA cda);
SA_BYTE SA_GetControllerCacheBackupState(PCDA cda);

struct SA_CACHE_BACKUP_INFO {
    SA_WORD values[8]; // reply bytes 2-17
    SA_BYTE first_byte;
};
SA_BYTE SA_GetControllerCacheBackupInfo(PCDA cda, SA_CACHE_BACKUP_INFO* info);
SA_QWORD SA_GetControllerPendingChangeFlags(PCDA cda);

struct SA_CACHE_STATUS_RECORD {
    SA_BYTE byte_232;
    SA_WORD word_233;
    SA_DWORD dword_235;
    SA_DWORD dword_239;
    SA_BYTE byte_243;
    SA_BYTE byte_244;
    SA_WORD word_245;
    SA_BYTE byte_247;
};
SA_BYTE SA_GetControllerCacheStatusRecord(PCDA cda, SA_CACHE_STATUS_RECORD* record);
SA_BYTE _SA_GetControllerExtendedPageSelector(PCDA cda);
SA_BYTE SA_ControllerConnectorModeCapability(PCDA cda, SA_BYTE kind);

struct SA_OFA_STATUS {
    SA_BYTE status;
    SA_BYTE percent; // 101: not available
    SA_WORD value16;
    SA_DWORD value32;
};
SA_BYTE SA_GetControllerOnlineFirmwareActivationStatus(PCDA cda, SA_OFA_STATUS* status);
void SA_InvalidateOnlineFirmwareActivationStatus(PCDA cda);
bool SA_IsOnlineFirmwareActivationInProgress(PCDA cda, bool refresh);
bool SA_IsOnlineFirmwareActivationStarted(PCDA cda, bool refresh);
// 0 copied, 1 absent, 2 the buffer is too small; tag 0xFF is the whole descriptor.
int SA_GetControllerDescriptorValue(PCDA cda, SA_BYTE tag, void* buffer, std::size_t size);
SA_WORD SA_GetControllerDescriptorValueLength(PCDA cda, SA_BYTE tag);

// The table of simple tests: each answers the bits of a sense-feature page when the controller
// answers SENSE FEATURE, and an identify condition otherwise.
enum class SaIdentifyTest : SA_BYTE {
    None,    // no identify condition: false
    Byte,    // identify byte & mask
    ByteAll, // (identify byte & mask) == mask
    ByteNonZero,
    Dword,      // identify dword & mask
    DwordClear, // not (identify dword & mask)
    Ext268,     // the extended identify fields reach 268, and identify dword & mask
    Ext286,     // they reach 286, and identify dword & mask
};
struct SA_FEATURE_TEST {
    const char* name;
    SA_BYTE page;
    SA_BYTE subpage;
    SA_BYTE byte;
    SA_DWORD mask;
    bool dword; // the 32-bit value at data byte `byte`
    // A second page condition of the same page, ANDed in when its mask is not 0.
    SA_BYTE byte2;
    SA_BYTE mask2;
    SaIdentifyTest identify;
    SA_WORD offset;
    SA_DWORD identify_mask;
};
const SA_FEATURE_TEST* _SA_FeatureTests(std::size_t* count);
// Data byte k of a sense-feature page (0 for a page not returned or not known); the pages are
// requested when needed.
SA_BYTE _SA_FeatureByte(PCDA cda, SA_BYTE page, SA_BYTE subpage, SA_BYTE k);
SA_DWORD _SA_FeatureDword(PCDA cda, SA_BYTE page, SA_BYTE subpage, SA_BYTE k);
// Whether the controller's identify reply carries the fields up to 268 or 286.
bool _SA_IdentifyExtendedTo(PCDA cda, SA_DWORD offset);
