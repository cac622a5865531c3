// The logical drives of a controller: enumeration, RAID level and raid groups, sizes, caches,
// identifiers and label, and the progress of background operations. Every call reads the drive's
// record in the controller data area (filled on first use) under the controller lock; the Read
// progress calls read the controller afresh. A drive that does not exist answers the call's
// not-available value (0xFFFF, 0, 101 or an empty text), never an earlier drive's data.
#pragma once

#include "storc_cda.h"

// RAID level codes.
inline constexpr SA_BYTE kRaid0 = 1;
inline constexpr SA_BYTE kRaid1 = 2;
inline constexpr SA_BYTE kRaid10 = 3;
inline constexpr SA_BYTE kRaid5 = 4;
inline constexpr SA_BYTE kRaid50 = 5;
inline constexpr SA_BYTE kRaid6 = 6;
inline constexpr SA_BYTE kRaid60 = 7;
inline constexpr SA_BYTE kRaid1Triple = 8;
inline constexpr SA_BYTE kRaid10Triple = 9;
inline constexpr SA_BYTE kRaidUnknown = 255;
inline constexpr SA_BYTE kProgressNotAvailable = 101;

SA_WORD SA_EnumerateControllerLogicalDrives(PCDA cda, SA_WORD previous);
SA_WORD SA_EnumerateControllerUsableLogicalDrives(PCDA cda, SA_WORD previous);
SA_BYTE _SA_IsLogicalDriveUsable(PCDA cda, SA_WORD logicalDrive);
SA_WORD SA_GetLogicalDriveArray(PCDA cda, SA_WORD logicalDrive);
SA_WORD SA_GetArrayLogicalDrive(PCDA cda, SA_WORD array, SA_WORD index);
SA_BYTE SA_GetLogicalDriveRole(PCDA cda, SA_WORD logicalDrive);
SA_WORD SA_GetLogicalDriveRAIDLevel(PCDA cda, SA_WORD logicalDrive);
// kind 0 blocks, 1 bytes, 2 strip blocks, 3 strip bytes, 4 full-stripe data blocks, 5 its
// bytes, 6 and above the block size.
SA_QWORD SA_GetLogicalDriveSize(PCDA cda, SA_WORD logicalDrive, SA_BYTE kind);
SA_DWORD SA_GetLogicalDriveGeometry(PCDA cda, SA_WORD logicalDrive);
SA_WORD SA_GetLogicalDriveCacheSettings(PCDA cda, SA_WORD logicalDrive);
SA_WORD SA_GetLogicalDriveLUCachePartner(PCDA cda, SA_WORD logicalDrive);

struct _SA_LU_CACHE_STATISTICS {
    SA_QWORD counters[12];
};
bool SA_GetLogicalDriveLUCacheStatistics(PCDA cda, SA_WORD logicalDrive,
                                         _SA_LU_CACHE_STATISTICS* statistics);
SA_WORD SA_GetLogicalDriveSplitMirrorPartner(PCDA cda, SA_WORD logicalDrive);
char* SA_GetLogicalDriveUniqueVolumeID(PCDA cda, SA_WORD logicalDrive, char* buffer,
                                       std::size_t size);
char* SA_GetLogicalDriveVolumeLabel(PCDA cda, SA_WORD logicalDrive, char* buffer, std::size_t size);
SA_BYTE SA_GetLogicalDriveBootVolumeFlags(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_IsLogicalDriveParityInitialized(PCDA cda, SA_WORD logicalDrive);

// Progress in percent 0-100 (102: see the parity initialization rules), 101 not available.
SA_BYTE __SA_CalcLogicalDriveBlockOperationProgress(SA_QWORD blocksToRecover, SA_QWORD blocksLeft);
SA_BYTE SA_GetLogicalDriveParityInitializationProgress(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_GetLogicalDriveRebuildProgress(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_GetLogicalDriveExpansionProgress(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_GetLogicalDriveEncryptionProgress(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_ReadLogicalDriveRebuildProgress(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_ReadLogicalDriveExpansionProgress(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_ReadLogicalDriveEncryptionProgress(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_ReadLogicalDriveRapidParityInitializationProgress(PCDA cda, SA_WORD logicalDrive);
SA_BYTE SA_ReadLogicalDriveParityInitializationProgress(PCDA cda, SA_WORD logicalDrive);

// The raid groups of a RAID 1+0, 50, 60 or 10 triple-mirror drive; the caller frees them with
// SA_DestroyLogicalDriveRaidGroupEnumerator.
struct SA_RAID_GROUP {
    SA_DWORD drive_count;
    SA_WORD* drives;
};
struct SA_RAID_GROUP_INFO {
    SA_RAID_GROUP* groups;
    SA_DWORD group_count;
    SA_BYTE raid_level;
};
SA_DWORD SA_CreateLogicalDriveRaidGroupEnumerator(PCDA cda, SA_WORD logicalDrive,
                                                  SA_RAID_GROUP_INFO** info);
void SA_DestroyLogicalDriveRaidGroupEnumerator(SA_RAID_GROUP_INFO* info);
SA_WORD _SA_EnumerateRaidGroupDrives(const SA_RAID_GROUP_INFO* info, SA_DWORD group,
                                     SA_WORD physicalDrive);
SA_WORD SA_EnumerateRaidGroupMirrorDrives(const SA_RAID_GROUP_INFO* info, SA_DWORD group,
                                          SA_WORD physicalDrive);
SA_WORD SA_EnumerateRaidGroupParityDrives(const SA_RAID_GROUP_INFO* info, SA_DWORD group,
                                          SA_WORD physicalDrive);

// The RAID level code of a configuration reply (without the parity-group count).
SA_BYTE _SA_RaidLevelOfConfiguration(const SA_BYTE* configuration);
