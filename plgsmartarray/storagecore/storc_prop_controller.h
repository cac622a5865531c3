// The controller's properties: texts, numbers and codes read from the cached replies of the
// controller data area. Each getter holds the controller lock, requests the replies it needs
// (so it may send their commands the first time) and answers a fixed not-available value when a
// reply cannot be had: 255 for 8-bit values, 0xFFFF for 16-bit ones, 0 for counts, an empty text.
// Text getters zero the caller's whole buffer first and return it.
#pragma once

#include "storc_cda.h"

// Texts.
char* SA_GetControllerVendorID(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerProductID(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerFamilyID(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerSerialNumber(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerWWN(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerFirmwareVersion(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerPendingFirmwareVersion(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerFirmwareCompileTimeStamp(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerHardwareRevision(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerDriverVersion(PCDA cda, char* buffer, std::size_t size);
// which: 1 primary, 2 secondary boot volume.
char* SA_GetControllerBootVolumeID(PCDA cda, SA_BYTE which, char* buffer, std::size_t size);
char* SA_GetControllerSlotNumber(PCDA cda, char* buffer, std::size_t size);
char* SA_GetControllerPCILocation(PCDA cda, char* buffer, std::size_t size);
// 2 product identifier starting with 'B', 1 with 'H', 0 with 'P', 3 otherwise.
SA_BYTE SA_GetControllerAdapterType(PCDA cda, char* buffer, std::size_t size);

// Identity numbers.
SA_DWORD SA_GetControllerPCIValue(PCDA cda, SA_BYTE kind);
SA_BYTE SA_GetControllerPCIGeneration(PCDA cda);
SA_BYTE SA_GetControllerPCIWidth(PCDA cda);
SA_DWORD SA_GetControllerPCIBandwidth(PCDA cda);
SA_DWORD SA_GetControllerSpinupParameter(PCDA cda, SA_BYTE kind);
SA_QWORD SA_GetControllerWWNValue(PCDA cda);
SA_BYTE SA_GetControllerClassValue(PCDA cda);
SA_WORD SA_GetControllerIdentifyWord143(PCDA cda);
SA_WORD SA_GetControllerIdentifyWord190(PCDA cda);
SA_DWORD SA_GetControllerIdentifyDword487(PCDA cda);
SA_DWORD SA_GetControllerIdentifyDword491(PCDA cda);
SA_BYTE SA_GetControllerCapabilityCode(PCDA cda);
// A local time value; -1 when unknown.
SA_INT64 SA_GetControllerDateTime(PCDA cda);

// Settings.
SA_BYTE SA_GetControllerDPO(PCDA cda);
SA_BYTE SA_GetControllerIRP(PCDA cda);
SA_BYTE SA_GetControllerInconsistencyEventNotification(PCDA cda);
SA_BYTE SA_GetControllerElevatorSort(PCDA cda);
SA_BYTE SA_GetControllerQueueDepth(PCDA cda);
SA_BYTE SA_GetControllerFLS(PCDA cda);
SA_BYTE SA_GetControllerRebuildPriority(PCDA cda);
SA_BYTE SA_GetControllerRebuildPriorityPercent(PCDA cda);
SA_BYTE SA_GetControllerExpandPriority(PCDA cda);
SA_BYTE SA_GetControllerExpandPriorityPercent(PCDA cda);
SA_BYTE SA_GetControllerSAM(PCDA cda);
SA_DWORD SA_GetControllerWCBT(PCDA cda);
SA_BYTE SA_GetControllerSanitizeLock(PCDA cda);
SA_BYTE SA_GetControllerNotifyOnAnyBroadcast(PCDA cda);
SA_WORD SA_GetControllerMNPDelay(PCDA cda);
SA_BYTE SA_GetControllerSurvivalPowerMode(PCDA cda);
SA_BYTE SA_GetControllerNBWC(PCDA cda);
SA_BYTE SA_GetControllerWaitForCacheRoom(PCDA cda);
SA_BYTE SA_GetControllerReadCachePercent(PCDA cda);
SA_WORD SA_GetControllerReadCachePercentRange(PCDA cda);
SA_BYTE SA_GetControllerDriveWriteCacheMode(PCDA cda);
SA_BYTE SA_GetControllerDriveTypeWriteCacheMode(PCDA cda, SA_BYTE type, SA_BYTE kind);
SA_BYTE SA_GetControllerOSBootableDriveCount(PCDA cda);
// -2 without the feature, -1 when the parameters cannot be read.
SA_INT32 SA_GetControllerWordSetting(PCDA cda);
SA_INT32 SA_GetControllerWordSettingLimit(PCDA cda);
SA_BYTE SA_GetControllerPCIeOrdering(PCDA cda);
SA_WORD SA_GetControllerSurfaceScanDelay(PCDA cda);
SA_BYTE SA_GetControllerSSAPriority(PCDA cda);
SA_BYTE SA_GetControllerPSSCount(PCDA cda);
SA_WORD SA_GetControllerI2CConfiguration(PCDA cda);
SA_BYTE SA_ControllerSupportsI2CConfiguration(PCDA cda);
// 1 copied; 2 no out; 3 not supported; 4 the reply cannot be read.
SA_BYTE SA_GetControllerOOBMessageInterface(PCDA cda, SA_BYTE out[4]);
SA_BYTE SA_GetControllerPendingOOBMessageInterface(PCDA cda, SA_BYTE out[4]);

// Cache, counts and others.
SA_WORD SA_GetControllerCacheSize(PCDA cda);
// The flash ROM's size in MB by the controller's generation: 32 for one that uses the long
// firmware version texts, 16 for an older one; 0 when its identify reply cannot be read.
SA_BYTE SA_GetControllerFlashROMSize(PCDA cda);
SA_WORD SA_GetControllerUsableCacheSize(PCDA cda);
SA_BYTE SA_GetControllerCacheStatusCode(PCDA cda);
SA_DWORD SA_GetControllerCacheSummary(PCDA cda);
SA_WORD SA_GetControllerPortCounts(PCDA cda);
SA_BYTE SA_GetControllerInternalPortCount(PCDA cda);
SA_BYTE SA_GetControllerExternalPortCount(PCDA cda);
SA_WORD SA_GetControllerPortCount(PCDA cda);
SA_DWORD SA_GetControllerLogicalDriveCounts(PCDA cda);
SA_WORD SA_GetControllerDataArrayCount(PCDA cda);
SA_WORD SA_GetControllerLUCacheArrayCount(PCDA cda);
SA_WORD SA_GetControllerSplitMirrorArrayCount(PCDA cda);
SA_WORD SA_GetControllerTotalArrayCount(PCDA cda);
SA_WORD SA_GetControllerArrayCount(PCDA cda, SA_BYTE filter);
SA_WORD SA_CountControllerPhysicalDrives(PCDA cda, SA_BYTE filter);
SA_WORD SA_GetControllerUnassignedDriveCount(PCDA cda);
SA_WORD SA_GetControllerDataDriveCount(PCDA cda);
SA_WORD SA_GetControllerLUCacheDriveCount(PCDA cda);
SA_WORD SA_GetControllerSpareDriveCount(PCDA cda);
SA_WORD SA_GetControllerHBADriveCount(PCDA cda);
SA_WORD SA_GetControllerPhysicalDriveCount(PCDA cda);
SA_WORD SA_GetControllerDeviceCount(PCDA cda);
SA_BYTE SA_ControllerHasLUCacheArray(PCDA cda);
SA_BYTE SA_ControllerHasEncryptionInfoDrive(PCDA cda);
SA_DWORD SA_GetControllerSensorCount(PCDA cda);
SA_DWORD SA_GetControllerSensorValue(PCDA cda, SA_DWORD index, SA_BYTE kind);
SA_DWORD _SA_GetControllerSensorKind0Value(PCDA cda, SA_DWORD index);
SA_DWORD _SA_GetControllerSensorKind1Value(PCDA cda, SA_DWORD index);
SA_DWORD _SA_GetControllerSensorKind2Value(PCDA cda, SA_DWORD index);
// kind 0 logical drives, 1 boot-candidate physical drives, 2 remote volumes.
SA_WORD SA_GetControllerBootVolume(PCDA cda, SA_BYTE which, SA_BYTE kind);
SA_WORD _SA_FindLogicalDriveByUniqueVolumeID(PCDA cda, const char* id);
SA_WORD _SA_FindPhysicalDriveByBootVolumeID(PCDA cda, const char* id);
SA_WORD _SA_FindRemoteVolumeByUniqueID(PCDA cda, const char* id);

inline constexpr std::size_t kManufacturingRecordSize = 69;
bool SA_GetControllerManufacturingInfo(PCDA cda, SA_BYTE record[kManufacturingRecordSize]);
// A new buffer the caller frees (_SC_Free): the 256 raw bytes for a non-zero board selector,
// else the 69-byte record.
SA_BYTE* SA_GetControllerManufacturingData(PCDA cda, SA_BYTE* selector, SA_BYTE* firstByte);

struct SA_TEMPERATURE_SENSOR_INFO {
    SA_DWORD value_4;
    SA_DWORD value_15;
    SA_BYTE byte_10;
    SA_DWORD value_23;
    SA_DWORD value_27;
    SA_DWORD value_31;
    SA_BYTE kind; // the entry's first byte
};
SA_TEMPERATURE_SENSOR_INFO* SA_GetControllerTemperatureSensorsInfo(PCDA cda, SA_DWORD* count);
void SA_FreeControllerTemperatureSensorsInfo(SA_TEMPERATURE_SENSOR_INFO* info);

// Modes and power.
SA_WORD SA_GetControllerModeInfo(PCDA cda);
SA_WORD SA_GetPowerModeInformation(PCDA cda);
bool SA_IsControllerInRAIDMode(PCDA cda);
bool SA_IsControllerInHBAMode(PCDA cda);
bool SA_IsControllerInMixedMode(PCDA cda);
bool SA_IsControllerModeUnknown(PCDA cda);
bool SA_IsControllerConfiguredForRAIDMode(PCDA cda);
bool SA_IsControllerConfiguredForHBAMode(PCDA cda);
bool SA_IsControllerConfiguredForMixedMode(PCDA cda);
bool SA_IsControllerConfiguredModeUnknown(PCDA cda);
bool SA_IsControllerPowerModeState0(PCDA cda);
bool SA_IsControllerPowerModeState1(PCDA cda);
bool SA_IsControllerPowerModeState2(PCDA cda);
bool SA_IsControllerPowerModeState3(PCDA cda);
bool SA_IsControllerPowerModeNotSet(PCDA cda);
bool SA_IsControllerPowerMode1(PCDA cda);
bool SA_IsControllerPowerMode2(PCDA cda);
bool SA_IsControllerPowerMode4(PCDA cda);
bool SA_ControllerHasOnlyPowerFlag0(PCDA cda);
bool SA_ControllerHasOnlyPowerFlag1(PCDA cda);
bool SA_ControllerHasOnlyPowerFlag2(PCDA cda);
bool SA_ControllerHasOnlyPowerFlag3(PCDA cda);
bool SA_ControllerHasOnlyPowerFlag4(PCDA cda);
bool SA_ControllerHasOnlyPowerFlag5(PCDA cda);

// Whether the controller uses the 32-character firmware version texts.
bool _SA_ControllerUsesLongVersionTexts(PCDA cda);
