// Condition summaries of drives and arrays: the physical drive condition word, the logical
// drive status word, the array condition word and their severities (0 good, 1 warning, 2
// critical), and the two operations that act on such conditions (clearing a drive whose
// configuration metadata is masked as invalid, re-enabling a failed logical drive). Every call
// holds the controller lock.
#pragma once

#include "storc_cda.h"

// Physical drive condition word: bits 0-1 the level, bit 2 unusable, then the reasons.
inline constexpr SA_DWORD kPdUnusable = 0x4;
inline constexpr SA_DWORD kPdFailed = 0x100;
inline constexpr SA_DWORD kPdFailedCode55 = 0x200;
inline constexpr SA_DWORD kPdPredictiveFailure = 0x800;
inline constexpr SA_DWORD kPdWearPredictiveFailure = 0x1000;
inline constexpr SA_DWORD kPdMigrating = 0x2000;
inline constexpr SA_DWORD kPdErasing = 0x4000;
inline constexpr SA_DWORD kPdFirmwareUpdateRequired = 0x10000;
inline constexpr SA_DWORD kPdExposed = 0x20000;
inline constexpr SA_DWORD kPdInvalidMetadata = 0x40000;
inline constexpr SA_DWORD kPdUnsupported = 0x80000;
inline constexpr SA_DWORD kPdRebuilding = 0x100000;
inline constexpr SA_DWORD kPdRebuildQueued = 0x200000;
inline constexpr SA_DWORD kPdFailedCode20 = 0x400000;
inline constexpr SA_DWORD kPdFailedCode76 = 0x800000;

SA_DWORD SA_GetPhysicalDriveCondition(PCDA cda, SA_WORD physicalDrive);
SA_DWORD SA_GetPhysicalDriveSeverity(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDriveFailureCode(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDriveUnsupportedReason(PCDA cda, SA_WORD physicalDrive);
bool _SA_IsPhysicalDriveInControllerMaps(PCDA cda, SA_WORD physicalDrive);
bool _SA_IsPhysicalDriveUsable(PCDA cda, SA_WORD physicalDrive);
bool _SA_IsPhysicalDriveSupported(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_CanClearPhysicalDriveConfiguration(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_ClearPhysicalDriveConfiguration(PCDA cda, SA_WORD physicalDrive);

// Logical drive status codes.
inline constexpr SA_BYTE kLdStatusFailed = 1;
inline constexpr SA_BYTE kLdStatusReadyForRebuild = 4;
inline constexpr SA_BYTE kLdStatusRebuilding = 5;
inline constexpr SA_BYTE kLdStatusExpanding = 10;
inline constexpr SA_BYTE kLdStatusQueuedForExpansion = 12;
inline constexpr SA_BYTE kLdStatusErasing = 15;
inline constexpr SA_BYTE kLdStatusParityInitializing = 18;
inline constexpr SA_BYTE kLdStatusParityInitializationPending = 19;
inline constexpr SA_BYTE kLdStatusLocked = 20;

SA_WORD SA_GetLogicalDriveStatus(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_GetLogicalDriveSeverity(PCDA cda, SA_WORD logicalDrive);
SA_QWORD SA_GetLogicalDriveBlocksLeft(PCDA cda, SA_WORD logicalDrive);
SA_QWORD _SA_Select64BitCount(SA_DWORD value32, SA_QWORD value64);
SA_QWORD SA_GetLogicalDriveLUCacheValue(PCDA cda, SA_WORD logicalDrive);
SA_WORD SA_GetLogicalDriveLUCacheState(PCDA cda, SA_WORD logicalDrive);
SA_WORD SA_GetLogicalDriveSurfaceStatusValue(PCDA cda, SA_WORD logicalDrive);
void _SA_InvalidateSurfaceStatus(PCDA cda);
bool _SA_LogicalDriveExists(PCDA cda, SA_WORD logicalDrive);

SA_DWORD _SA_LogicalDriveStatusToArrayCondition(SA_BYTE status);
SA_DWORD SA_GetArrayCondition(PCDA cda, SA_WORD array);
SA_BYTE SA_GetArraySeverityBase(PCDA cda, SA_WORD array);
SA_BYTE SA_GetArraySeverity(PCDA cda, SA_WORD array);
SA_BYTE SA_CanReenableLogicalDrive(PCDA cda, SA_WORD logicalDrive);
bool SA_ReenableLogicalDrive(PCDA cda, SA_WORD logicalDrive);

// The table of the physical drive condition word: the reasons, their level and whether they
// make the drive unusable.
struct SA_CONDITION_ROW {
    SA_DWORD bits;
    const char* reason;
    SA_BYTE level; // at least
    bool unusable;
};
const SA_CONDITION_ROW* _SA_PhysicalDriveConditionRows(std::size_t* count);
