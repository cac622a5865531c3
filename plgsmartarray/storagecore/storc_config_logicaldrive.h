// Logical drives in the editable configuration: the geometry rules by which a logical drive is
// laid out on the drives of an array, the editable logical drive calls with their checks, and
// the commit steps that turn the edited records into the controller's configuration commands.
//
// Every call takes the controller's data area first and holds its controller lock. The change
// calls run their check (the Can call of the same name) first and change nothing unless it gives
// 1; no call but the commit steps sends a command.
#pragma once

#include "storc_config_controller.h"

// Geometry rules (pure arithmetic; the controller only supplies its limits).
SA_WORD __SA_GetDataDriveCount(SA_WORD drives, SA_BYTE level, SA_BYTE groups);
SA_WORD __SA_GetFullStripeWidth(SA_WORD drives, SA_BYTE level, SA_BYTE groups);
SA_BYTE __SA_IsDriveCountValidForRAIDLevel(PCDA cda, SA_WORD drives, SA_BYTE level, SA_BYTE groups);
SA_BYTE __SA_IsFullStripeSizeSupported(PCDA cda, SA_WORD drives, SA_BYTE level, SA_BYTE groups,
                                       SA_QWORD stripBytes);
SA_QWORD __SA_GetPhysicalDriveBlocksForSize(SA_QWORD size, SA_QWORD stripBlocks,
                                            SA_WORD dataDrives);
SA_QWORD __SA_GetLogicalDriveMaxUsableSize(SA_WORD dataDrives, SA_QWORD blocksPerDrive,
                                           SA_QWORD stripBlocks, SA_BYTE mode);
SA_QWORD __SA_GetLogicalDriveAdjustedSize(SA_QWORD size, SA_BYTE sectorsPerTrack, bool keep);
SA_QWORD __SA_ConvertDriveSizeInBlocks(SA_QWORD size, SA_DWORD from, SA_DWORD to);
// 1, or 5 when the controller's limits are unknown (all three exponents then 0).
SA_BYTE __SA_GetEditableLogicalDriveMaxStripSize(PCDA cda, SA_WORD logicalDrive, SA_BYTE level,
                                                 SA_BYTE groups, SA_DWORD driveType,
                                                 SA_WORD dataDrives, SA_BYTE* minimum,
                                                 SA_BYTE* maximum, SA_BYTE* preferred);
// 1; 2 no configuration; 3 no array; 4 array without data drives; 5 a pointer missing.
SA_BYTE SA_GetEditableArrayParityGroupChoices(PCDA cda, SA_WORD array, SA_BYTE level,
                                              SA_BYTE* count, SA_BYTE* list, SA_BYTE* preferred);

// Editable logical drives.
SA_BYTE SA_CanCreateEditableLogicalDrive(PCDA cda);
SA_WORD SA_CreateEditableLogicalDrive(PCDA cda);
SA_BYTE SA_CanDeleteEditableLogicalDrive(PCDA cda, SA_WORD ld);
SA_BYTE SA_DeleteEditableLogicalDrive(PCDA cda, SA_WORD ld);
SA_BYTE SA_CanLockEditableLogicalDrive(PCDA cda, SA_WORD ld);
SA_BYTE SA_LockEditableLogicalDrive(PCDA cda, SA_WORD ld);
SA_BYTE SA_CanSetEditableLogicalDriveArray(PCDA cda, SA_WORD ld, SA_WORD array);
SA_BYTE SA_SetEditableLogicalDriveArray(PCDA cda, SA_WORD ld, SA_WORD array);
SA_BYTE SA_CanSetEditableLogicalDriveRAIDLevel(PCDA cda, SA_WORD ld, SA_BYTE level, SA_BYTE groups);
SA_BYTE SA_SetEditableLogicalDriveRAIDLevel(PCDA cda, SA_WORD ld, SA_BYTE level, SA_BYTE groups,
                                            SA_INT32 applyDefaults);
SA_BYTE SA_CanSetEditableLogicalDriveStripSize(PCDA cda, SA_WORD ld, SA_DWORD stripBlocks);
SA_BYTE SA_SetEditableLogicalDriveStripSize(PCDA cda, SA_WORD ld, SA_DWORD stripBlocks);
// unit 0 blocks, 1 bytes.
SA_BYTE SA_CanSetEditableLogicalDriveSize(PCDA cda, SA_WORD ld, SA_BYTE unit, SA_QWORD size);
SA_BYTE SA_SetEditableLogicalDriveSize(PCDA cda, SA_WORD ld, SA_BYTE unit, SA_QWORD size);
SA_BYTE SA_CanSetEditableLogicalDriveLabel(PCDA cda, SA_WORD ld, const char* text,
                                           std::size_t length);
SA_BYTE SA_SetEditableLogicalDriveLabel(PCDA cda, SA_WORD ld, const char* text, std::size_t length);
SA_BYTE SA_CanSetEditableLogicalDriveInitializationMethod(PCDA cda, SA_WORD ld, SA_BYTE method);
SA_BYTE SA_SetEditableLogicalDriveInitializationMethod(PCDA cda, SA_WORD ld, SA_BYTE method);
SA_BYTE SA_CanSetEditableLogicalDriveAccelerator(PCDA cda, SA_WORD ld, SA_BYTE accelerator);
SA_BYTE SA_SetEditableLogicalDriveAccelerator(PCDA cda, SA_WORD ld, SA_BYTE accelerator);

// LU cache pairs. The setters answer 2 when applied and 1 when refused (their check says why).
// Check reasons of the pairing: 3 the data LD is missing or on an array that cannot be cached;
// 4 the cache LD is missing or not an LU cache LD; 5, 6 the cache LD has no array or no RAID
// level; 7 the data LD has no array; 8 its array bypasses the cache; 9 already paired so; 10, 17
// one of them is paired with another LD; 11, 12 a write policy the cache cannot take; 13, 14 a
// data LD too large or too small to cache; 16, 21 the cache LD on the controller is not sound;
// 18 the data LD's blocks are not 512 bytes; 19 its drives cannot be cached; 20 the data LD
// smaller than its cache.
SA_BYTE SA_CanSetEditableLogicalDriveLUCache(PCDA cda, SA_WORD dataLd, SA_WORD cacheLd,
                                             SA_BYTE policy);
SA_BYTE SA_SetEditableLogicalDriveLUCache(PCDA cda, SA_WORD dataLd, SA_WORD cacheLd,
                                          SA_BYTE policy);
// Line size codes 1 (64 KiB), 2 (128 KiB), 4 (256 KiB); set on the cache LD of a pair and on its
// data LD.
SA_BYTE SA_CanSetEditableLogicalDriveLUCacheLineSize(PCDA cda, SA_WORD ld, SA_BYTE code);
SA_BYTE SA_SetEditableLogicalDriveLUCacheLineSize(PCDA cda, SA_WORD ld, SA_BYTE code);
// The paired LD when it names this one back, else 0xFFFF.
SA_WORD SA_GetEditableLogicalDriveLUCachePair(PCDA cda, SA_WORD ld);
SA_BYTE SA_GetEditableLogicalDriveLUCachePolicy(PCDA cda, SA_WORD ld);
// The line size code, 0 when the line is none of them.
SA_BYTE SA_GetEditableLogicalDriveLUCacheLineSize(PCDA cda, SA_WORD ld);
// The cache lines the controller's LU cache memory still has for an algorithm (1 to 4), after
// the locked LU cache LDs of the editable configuration.
SA_QWORD _SA_GetAvailableEditableLUCacheLines(PCDA cda, SA_BYTE algorithm);
// The strip of an LU cache LD whose stripe is `stripe` bytes: the stripe for a level without
// parity; for a parity level the power-of-two strip (from the controller's least LU cache strip
// up to its largest) that fills the stripe with the data drives of the LD's array; 0 when none
// does.
SA_QWORD __SA_GetEditableLUCacheStripSizeFromStripe(PCDA cda, SA_WORD ld, SA_QWORD stripe,
                                                    SA_BYTE level, SA_BYTE groups);

SA_WORD SA_EnumerateEditableLogicalDrives(PCDA cda, SA_WORD previous);
SA_WORD SA_GetEditableLogicalDriveArray(PCDA cda, SA_WORD ld);
SA_WORD SA_GetEditableLogicalDriveRAIDLevel(PCDA cda, SA_WORD ld);
SA_BYTE SA_GetEditableLogicalDriveAccelerator(PCDA cda, SA_WORD ld);
SA_BYTE SA_GetEditableLogicalDriveLabel(PCDA cda, SA_WORD ld, char* buffer, std::size_t size);
SA_BYTE SA_GetEditableLogicalDriveType(PCDA cda, SA_WORD ld);
SA_DWORD SA_GetEditableLogicalDriveFlags(PCDA cda, SA_WORD ld);

// Size kinds of SA_GetEditableLogicalDriveSize.
inline constexpr SA_BYTE kSizeBlocks = 0;
inline constexpr SA_BYTE kSizeBytes = 1;
inline constexpr SA_BYTE kStripSizeBlocks = 2;
inline constexpr SA_BYTE kStripSizeBytes = 3;
inline constexpr SA_BYTE kBlockSizeBytes = 16;
inline constexpr SA_BYTE kMaxCreatableSizeBytes = 32;
inline constexpr SA_BYTE kMaxCreatableSizeBlocks = 33;
inline constexpr SA_BYTE kMaxCreatableSizePhysicalDriveBlocks = 34;
inline constexpr SA_BYTE kMinCreatableSizeBlocks = 35;
inline constexpr SA_BYTE kMinCreatableSizeBytes = 36;
inline constexpr SA_BYTE kMaxExtendableSizeBytes = 37;
inline constexpr SA_BYTE kMaxExtendableSizeBlocks = 38;
inline constexpr SA_BYTE kMinExtendableSizeBytes = 39;
inline constexpr SA_BYTE kMinExtendableSizeBlocks = 40;
// 1 answered; 2 unknown kind or no configuration; 3 no array; 4 no RAID level; 5 no strip size;
// 6 no size chosen.
SA_BYTE SA_GetEditableLogicalDriveSize(PCDA cda, SA_WORD ld, SA_BYTE kind, SA_QWORD* out);
// 1; 2 no configuration; 3 no array; 4 RAID level not chosen; 5 limits unknown; 6 LU cache.
SA_BYTE SA_GetEditableLogicalDriveStripSizeLimits(PCDA cda, SA_WORD ld, SA_BYTE* minimum,
                                                  SA_BYTE* maximum, SA_BYTE* preferred);

// Change detection and feasibility of transformations of logical drives the controller has.
void _SA_UpdateEditableLogicalDriveChanges(PCDA cda, SA_WORD ld);
void _SA_UpdateAllEditableLogicalDriveChanges(PCDA cda);
// 1 possible, 2 not enough transformation memory, 3 not possible in place, 4 needs a working
// cache, 5 geometry not supported, 6 bad number.
struct SA_TRANSFORMATION_GEOMETRY {
    SA_WORD array;
    SA_WORD array_drive_count;
    SA_DWORD block_size;
    SA_BYTE level;
    SA_BYTE groups;
    SA_DWORD strip_blocks;
    SA_QWORD size_blocks;
    SA_QWORD start_block;
    SA_DWORD data_drives;
    SA_QWORD blocks_per_drive;
};
SA_BYTE _SA_GetEditableLogicalDriveGeometry(PCDA cda, SA_WORD ld,
                                            SA_TRANSFORMATION_GEOMETRY* geometry);
SA_BYTE _SA_GetLogicalDriveGeometry(PCDA cda, SA_WORD ld, SA_TRANSFORMATION_GEOMETRY* geometry);
SA_BYTE _SA_CanTransformEditableLogicalDrive(PCDA cda, SA_WORD ld,
                                             const SA_TRANSFORMATION_GEOMETRY* geometry);

// The logical drive's RAID word in the editable record: groups x 256 + level, 255 unchosen.
SA_WORD _SA_EditableRaidWord(const EDITABLE_LOGICAL_DRIVE* ld);
// The next offset of an editable array: the aligned end of its last logical drive, 0 without.
SA_QWORD _SA_GetEditableArrayNextOffset(const EDITABLE_CONFIGURATION* config,
                                        const EDITABLE_ARRAY* array);
// Lays the logical drives of an array that lie behind `from` (by offset) out again one behind
// the other, the first at `start`; true when one that the controller has moved.
bool _SA_RepackEditableArray(EDITABLE_CONFIGURATION* config, EDITABLE_ARRAY* array, SA_QWORD from,
                             SA_QWORD start);

// Commit steps.
SA_BYTE __SA_CommitCreateLogicalDrive(PCDA cda, SA_WORD ld);
SA_BYTE __SA_DeleteLogicalDrive(PCDA cda, SA_WORD ld);
SA_BYTE __SA_DeleteAllLogicalDrives(PCDA cda);
SA_BYTE __SA_DestroyLUCacheLogicalDrive(PCDA cda, SA_WORD ld);
// Marks the partition tables of a logical drive's disk as gone (MBR signature, both GPT headers).
void _SA_WipeLogicalDrivePartitionSignatures(PCDA cda, SA_WORD ld);
// The deletions of the commit; *empty becomes true when every logical drive went.
bool _SA_CommitLogicalDriveDeletions(PCDA cda, bool* empty);
SA_QWORD _SA_CommitNewLogicalDrives(PCDA cda, bool encrypted);
SA_QWORD __SA_CommitEditableSpareDriveChanges(PCDA cda, SA_WORD ld);
SA_QWORD __SA_CommitEditableLogicalDriveAcceleratorChanges(PCDA cda, SA_WORD ld);
SA_QWORD __SA_CommitEditableLUCacheLogicalDriveChanges(PCDA cda, SA_WORD ld);
SA_QWORD _SA_CommitEditableLogicalDriveLabels(PCDA cda);
SA_QWORD __SA_CommitEditableTransformation(PCDA cda, SA_WORD ld);
SA_QWORD _SA_CommitEditableTransformations(PCDA cda);
SA_DWORD __SA_GenerateLogicalDriveSignature(SA_WORD ld);
SA_DWORD _SA_GetPackedLocalTime();
