// The controller's arrays. The controller reports logical drives, not arrays: the library
// derives its arrays from the logical drives' replies (logical drives with identical data-drive
// bitmaps form one array), and in the same pass each logical drive's member and cache state,
// each array's status class and each physical drive's role. The derivation runs at most once
// between two clears of the controller data area; every call here runs it first.
#pragma once

#include "storc_cda.h"

// Physical drive roles.
inline constexpr SA_BYTE kRoleUnassigned = 1;
inline constexpr SA_BYTE kRoleData = 2;
inline constexpr SA_BYTE kRoleSpareAutoReplace = 3;
inline constexpr SA_BYTE kRoleSpare = 4;
inline constexpr SA_BYTE kRoleSpareFailing = 5;
inline constexpr SA_BYTE kRoleTransformationTarget = 6;
inline constexpr SA_BYTE kRoleLUCacheData = 7;
inline constexpr SA_BYTE kRoleExposed = 8;
inline constexpr SA_BYTE kRoleUnassignedHBA = 9;
inline constexpr SA_BYTE kRoleReserved = 10;

// Array kinds (status classes 1-5).
inline constexpr SA_BYTE kArrayKindData = 0x1;
inline constexpr SA_BYTE kArrayKindLUCache = 0x2;
inline constexpr SA_BYTE kArrayKindPartnerActive = 0x10;
inline constexpr SA_BYTE kArrayKindSplitMirror = 0x20;
inline constexpr SA_BYTE kArrayKindSplitMirrorOrphan = 0x40;

// True when the derivation has run.
bool SA_RequestArrayRecords(PCDA cda);
SA_WORD _SA_FindLogicalDriveByPairIds(PCDA cda, SA_DWORD ownId, SA_DWORD partnerId);
bool SA_LogicalDrivesAreSplitMirrorCompatible(PCDA cda, SA_WORD first, SA_WORD second);

SA_WORD SA_EnumerateControllerArraysOfKind(PCDA cda, SA_BYTE filter, SA_WORD previous);
SA_WORD SA_EnumerateControllerArrays(PCDA cda, SA_WORD previous);
SA_WORD SA_EnumerateArrayDataDrives(PCDA cda, SA_WORD array, SA_WORD previous);
SA_WORD SA_EnumerateArraySpareDrives(PCDA cda, SA_WORD array, SA_WORD previous);
SA_WORD SA_EnumerateArrayDrives(PCDA cda, SA_WORD array, SA_WORD previous);
SA_WORD SA_EnumerateArrayLogicalDrives(PCDA cda, SA_WORD array, SA_WORD previous);
SA_WORD SA_GetArrayLogicalDriveCount(PCDA cda, SA_WORD array);
SA_BYTE SA_GetArrayKind(PCDA cda, SA_WORD array);
SA_BYTE SA_GetArrayFlagsCode(PCDA cda, SA_WORD array);
// Byte 0 data drives, 1 spares, 2 transformation drives, 3 status-map-A drives.
SA_DWORD SA_GetArrayDriveCounts(PCDA cda, SA_WORD array);
// kind 1 total blocks, 2 total bytes, 3 free blocks, 4 free bytes, 5 block size.
SA_QWORD SA_GetArraySize(PCDA cda, SA_WORD array, SA_BYTE kind);
SA_WORD SA_GetArrayBlockSize(PCDA cda, SA_WORD array);
SA_BYTE SA_GetArrayDriveTypeFlags(PCDA cda, SA_WORD array);
SA_BYTE SA_GetArraySpareType(PCDA cda, SA_WORD array);
SA_WORD SA_GetArraySplitMirrorPartner(PCDA cda, SA_WORD array);

// The first block at or after offset that is a multiple of the alignment.
SA_QWORD _SA_GetNextLogicalDriveAlignedOffset(SA_QWORD offset, SA_DWORD alignment);

// Editable arrays of the editable configuration. Each holds the controller lock; each change call
// runs its check first (same arguments) and changes nothing unless it gives 1. Drive lists are
// 16-bit physical drive numbers; the parity-group option is 1 keep the number of groups, 2 keep
// the group size, 3 try both.
SA_BYTE SA_CanCreateEditableArray(PCDA cda);
SA_WORD SA_CreateEditableArray(PCDA cda);
// 1; 2 no configuration; 3 no room for another logical drive or array; 4 no unassigned
// solid-state drive of 512-byte blocks; 5 one exists; 6 not supported; 7 the controller's cache
// cannot give up its read share or is not backed; 8 an array is busy rebuilding, expanding or
// transforming.
SA_BYTE SA_CanCreateEditableLUCacheArray(PCDA cda);
// The new array's number (0xFFFF refused). The read share of the cache drops to its least.
SA_WORD SA_CreateEditableLUCacheArray(PCDA cda);
SA_BYTE SA_CanDeleteEditableArray(PCDA cda, SA_WORD array);
SA_BYTE SA_DeleteEditableArray(PCDA cda, SA_WORD array);
SA_BYTE SA_CanAddEditableArrayDataDrives(PCDA cda, SA_WORD array, const SA_WORD* drives,
                                         SA_WORD count, SA_BYTE option);
SA_BYTE SA_AddEditableArrayDataDrives(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count,
                                      SA_BYTE option);
SA_BYTE SA_CanRemoveEditableArrayDataDrives(PCDA cda, SA_WORD array, const SA_WORD* drives,
                                            SA_WORD count, SA_BYTE option);
SA_BYTE SA_RemoveEditableArrayDataDrives(PCDA cda, SA_WORD array, const SA_WORD* drives,
                                         SA_WORD count, SA_BYTE option);
// type 0 the array's current spare type, 1 auto-replace, 2 dedicated.
SA_BYTE SA_CanAddEditableArraySpareDrive(PCDA cda, SA_WORD array, SA_BYTE type, SA_WORD drive);
SA_BYTE SA_AddEditableArraySpareDrive(PCDA cda, SA_WORD array, SA_BYTE type, SA_WORD drive);
SA_BYTE SA_CanRemoveEditableArraySpareDrive(PCDA cda, SA_WORD array, SA_WORD drive);
SA_BYTE SA_RemoveEditableArraySpareDrive(PCDA cda, SA_WORD array, SA_WORD drive);
SA_BYTE SA_CanSetEditableArrayIOBypass(PCDA cda, SA_WORD array, SA_INT32 on);
SA_BYTE SA_SetEditableArrayIOBypass(PCDA cda, SA_WORD array, SA_INT32 on);
SA_WORD SA_EnumerateEditableArrays(PCDA cda, SA_WORD previous);
SA_WORD SA_EnumerateEditableArrayDataDrives(PCDA cda, SA_WORD array, SA_WORD previous);
SA_WORD SA_EnumerateEditableArraySpareDrives(PCDA cda, SA_WORD array, SA_WORD previous);
SA_WORD SA_EnumerateEditableArrayLogicalDrives(PCDA cda, SA_WORD array, SA_WORD previous);
SA_WORD SA_EnumerateEditableArrayCandidateDrives(PCDA cda, SA_WORD array, SA_WORD previous);
// 0x1 new, 0x2 I/O bypass, 0x4 LU cache array, 0x8 attribute flag.
SA_WORD SA_GetEditableArrayFlags(PCDA cda, SA_WORD array);
// The editable array's condition word (as SA_GetArrayCondition's); 0 without the array.
SA_DWORD SA_GetEditableArrayCondition(PCDA cda, SA_WORD array);
// The drives of the editable configuration's table, in number order; 0xFFFF after the last.
SA_WORD SA_EnumerateEditablePhysicalDrives(PCDA cda, SA_WORD previous);
// The drive's usage code in the table (1 unassigned, 2 data, 3 auto-replace and 4 dedicated
// spare, 6 taken out); 0 without it.
SA_BYTE SA_GetEditablePhysicalDriveUsage(PCDA cda, SA_WORD drive);
// Data drives in bits 0-7, spares in 8-15, failed data drives in 24-31.
SA_DWORD SA_GetEditableArrayPhysicalDriveCounts(PCDA cda, SA_WORD array);
// The array's logical drives by their offset on the drives, the lowest first.
SA_WORD SA_EnumerateEditableArrayLogicalDrivesByOffset(PCDA cda, SA_WORD array, SA_WORD previous);
// kind 1 data blocks, 2 bytes, 3 free blocks, 4 free bytes, 5 block size.
SA_QWORD SA_GetEditableArraySize(PCDA cda, SA_WORD array, SA_BYTE kind);
SA_QWORD SA_GetEditableArrayNextLogicalDriveOffset(PCDA cda, SA_WORD array);
SA_BYTE SA_GetEditableArraySpareType(PCDA cda, SA_WORD array);
SA_QWORD SA_GetEditableArrayTransformationBits(PCDA cda, SA_WORD array);

// Array operations on the controller: each rewrites the configuration of every logical drive of
// the array at once (no editable configuration). Actions answer 1 all logical drives done, 2
// refused or nothing done, 3 some done (spares, spare type); heal and close gaps answer 2 done,
// 1 partly, 0 refused or nothing done.
SA_BYTE SA_CanAddArraySpareDrive(PCDA cda, SA_WORD array, SA_BYTE type, SA_WORD drive);
SA_BYTE SA_AddArraySpareDrive(PCDA cda, SA_WORD array, SA_BYTE type, SA_WORD drive);
SA_BYTE SA_CanRemoveArraySpareDrive(PCDA cda, SA_WORD array, SA_WORD drive);
SA_BYTE SA_RemoveArraySpareDrive(PCDA cda, SA_WORD array, SA_WORD drive);
// 0 allowed.
SA_BYTE SA_CanChangeArraySpareType(PCDA cda, SA_WORD array, SA_BYTE type);
SA_BYTE SA_ChangeArraySpareType(PCDA cda, SA_WORD array, SA_BYTE type);
SA_BYTE SA_CanHealArray(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count);
SA_BYTE SA_CanHealArrayWithPhysicalDrive(PCDA cda, SA_WORD array, SA_WORD drive);
SA_BYTE SA_HealArray(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count);
// 3, 4, 5: the login is unusable (kind, permissions, password).
SA_BYTE SA_HealArrayWithLoginSafe(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count,
                                  SA_BYTE kind, const char* password, std::size_t length);
SA_BYTE SA_HealArrayWithLogin(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count,
                              SA_BYTE kind, const char* password);
SA_BYTE SA_CanCloseArrayGaps(PCDA cda, SA_WORD array);
SA_BYTE SA_CloseArrayGaps(PCDA cda, SA_WORD array);
SA_WORD SA_EnumerateArrayLogicalDrivesByStartBlock(PCDA cda, SA_WORD array, SA_WORD previous);
SA_WORD SA_EnumerateArrayLogicalDrivesByStartBlockReverse(PCDA cda, SA_WORD array,
                                                          SA_WORD previous);
SA_BYTE _SA_ArrayHasSharedSpare(PCDA cda, SA_WORD array);
SA_BYTE SA_CanSwapEditableArrayDataDrive(PCDA cda, SA_WORD array, SA_WORD oldDrive,
                                         SA_WORD newDrive);
SA_BYTE SA_SwapEditableArrayDataDrive(PCDA cda, SA_WORD array, SA_WORD oldDrive, SA_WORD newDrive);
// Activating a split-mirror backup array: 0 allowed; the action answers 1 when at least one
// logical drive was activated.
SA_BYTE SA_CanActivateArraySplitMirrorBackup(PCDA cda, SA_WORD array);
SA_BYTE SA_ActivateArraySplitMirrorBackup(PCDA cda, SA_WORD array);
// Split mirrors: splitting a mirrored array into a primary and a backup (0 allowed; the new backup
// array, 0xFFFF on failure), and joining them again (operation 241 re-mirror, 240 roll back).
SA_WORD _SA_GetArraySplitMirrorBackupPartner(PCDA cda, SA_WORD array);
// Two logical drives that can be the two halves of a split mirror: RAID 0 both (or RAID 0 and a
// two-way mirror with triple-mirror support), with equal size, strip, cache state, start block and
// encryption.
bool _SA_AreSplitMirrorLogicalDrivesPaired(PCDA cda, SA_WORD first, SA_WORD second);
SA_BYTE SA_CanCreateArraySplitMirrorBackup(PCDA cda, SA_WORD array);
SA_WORD SA_CreateArraySplitMirrorBackup(PCDA cda, SA_WORD array);
SA_BYTE SA_CanRemirrorArraySplitMirror(PCDA cda, SA_WORD array);
SA_BYTE SA_RemirrorArraySplitMirror(PCDA cda, SA_WORD array, SA_BYTE operation);
