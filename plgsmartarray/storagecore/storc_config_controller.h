// Buffers read for update from the controller and the writes that take them back: a fresh copy
// of the reply that holds a setting, owned by the caller (freed with _SC_Free) until a write call
// takes it; a write call always frees the buffer it is given and, on success, clears the valid
// bits of the cached copies it changed so that the next getter reads the new state.
#pragma once

#include "storc_cda.h"

// Buffers for update: a new zero-filled block (or none), read from the controller where the
// setting lives there, else left for the caller to fill.
SA_BYTE* SA_GetControllerParametersBufferForUpdate(PCDA cda);        // BMIC 0x64, 340 bytes
SA_BYTE* SA_GetControllerSurvivalPowerModeBufferForUpdate(PCDA cda); // 1 byte
SA_BYTE* SA_GetLabelLogicalDriveBufferForUpdate(PCDA cda);           // 512 bytes
SA_BYTE* SA_GetLogicalDriveConfigurationBufferForUpdate(PCDA cda, SA_WORD logicalDrive); // 652
SA_BYTE* SA_GetMNPDelayBufferForUpdate(PCDA cda);          // 512 bytes
SA_BYTE* SA_GetSurfaceStatusBufferForUpdate(PCDA cda);     // 512 bytes
SA_BYTE* SA_RequestOOBMessageInterfaceForUpdate(PCDA cda); // BMIC 0x80, 8 bytes
SA_BYTE* SA_RequestLUCacheConfigurationForUpdate(PCDA cda, SA_WORD logicalDrive); // 512 bytes

// Writes: true on success; each frees its buffer (none gives false without a command).
bool SA_SetControllerParametersBuffer(PCDA cda, SA_BYTE* buffer);
bool SA_SetControllerSurvivalPowerModeBuffer(PCDA cda, SA_BYTE* buffer);
bool SA_SetMNPDelayBuffer(PCDA cda, SA_BYTE* buffer);
bool SA_SetSurfaceScanBuffer(PCDA cda, SA_BYTE* buffer);
bool SA_SetOOBMessageInterfaceBuffer(PCDA cda, SA_BYTE* buffer);
bool SA_SetI2CConfiguration(PCDA cda, SA_BYTE* buffer);
// A logical drive number above 63 keeps the buffer (false).
bool SA_SetLogicalDriveLabel(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer);
// The caller's 98 bytes (not freed), only on a controller with pending discovery configurations.
bool SA_SetPendingDiscoveryConfiguration(PCDA cda, const SA_BYTE* buffer);

// Logical-drive commands: the LU cache operations (BMIC 0xC0) and the configuration commands
// (0x51 set, 0x54 transform, 0x5E split mirror), whose CHECK CONDITION counts as a failure.
bool _SA_SendLUCacheCommand(PCDA cda, SA_WORD logicalDrive, SA_BYTE operation, SA_BYTE* buffer);
bool SA_CreateLUCache(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer);
bool SA_DestroyLUCache(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer);
bool SA_ModifyLUCache(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer);
bool _SA_SendLogicalDriveCommand(PCDA cda, SA_WORD logicalDrive, SA_BYTE command, SA_BYTE* buffer);
bool SA_SetLogicalDriveConfiguration(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer);
bool SA_SendTransformationCommand(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer);
bool SA_SendSplitMirrorCommand(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer);

// The I2C configuration (BMIC 0x80, parameter 0x10000, 4 bytes); none when it cannot be read.
SA_BYTE* SA_RequestI2ConfigurationForUpdate(PCDA cda);
// The cache configuration status (BMIC 0xC1, 512 bytes); none when it cannot be read.
SA_BYTE* SA_GetCacheConfigStatusBufferForUpdate(PCDA cda);
// BMIC 0xC0 with the length the buffer names at 16; clears the cached identify, controller
// parameters, cache configuration status and read cache percent on success.
bool SA_SetCacheConfigStatusBuffer(PCDA cda, SA_BYTE* buffer);
// Clears the configuration (BMIC 0x6E: type, value) and puts the cache split back within the
// controller's limits; 0 when the clear command fails, else 1. The caller reinitialises the
// area afterwards.
SA_BYTE SA_ClearConfiguration(PCDA cda, SA_DWORD type, SA_DWORD value, SA_BYTE notify);

// The editable configuration: a private copy of the controller's configuration (settings,
// arrays, logical drives, the use of each physical drive, encryption settings) that the change
// calls edit and the commit writes to the controller as a whole. At most one per controller,
// hanging off the data area; every record is zero-filled when made so that the digest of two
// copies of the same controller state is the same.
inline constexpr SA_WORD kEditableMaxArrayDrives = 128;

// Change bits of the configuration's flags.
inline constexpr SA_DWORD kEditControllerParameters = 0x1;
inline constexpr SA_DWORD kEditSurfaceScan = 0x2;
inline constexpr SA_DWORD kEditMNPDelay = 0x4;
inline constexpr SA_DWORD kEditCache = 0x8;
inline constexpr SA_DWORD kEditSurvivalMode = 0x10;
inline constexpr SA_DWORD kEditEncryptionBits = 0x3FFE0; // bits 5 to 17
inline constexpr SA_DWORD kEditCryptoOfficerLogin = 0x40000;
inline constexpr SA_DWORD kEditHasCryptoOfficerPassword = 0x80000;
inline constexpr SA_DWORD kEditHasMasterKey = 0x100000;
inline constexpr SA_DWORD kEditPlaintextAllowed = 0x200000;
inline constexpr SA_DWORD kEditEncryptionEnabled = 0x400000;
inline constexpr SA_DWORD kEditFirmwareLock = 0x800000;

// Usage codes of the physical drive table.
inline constexpr SA_BYTE kUsageUnassigned = 1;
inline constexpr SA_BYTE kUsageData = 2;
inline constexpr SA_BYTE kUsageAutoReplaceSpare = 3;
inline constexpr SA_BYTE kUsageDedicatedSpare = 4;
inline constexpr SA_BYTE kUsageTakenOut = 6;

// Array flags.
inline constexpr SA_WORD kEditableArrayNew = 0x1;
inline constexpr SA_WORD kEditableArrayHasNewLD = 0x2;
inline constexpr SA_WORD kEditableArrayIOBypass = 0x4;
inline constexpr SA_WORD kEditableArraySplitMirror = 0x8;
inline constexpr SA_WORD kEditableArrayLUCache = 0x10;
inline constexpr SA_WORD kEditableArrayAttribute = 0x20;

// Logical drive flags.
inline constexpr SA_QWORD kEditableLDLocked = 0x1;
inline constexpr SA_QWORD kEditableLDNewDrive = 0x2;
inline constexpr SA_QWORD kEditableLDRAIDChosen = 0x8;
inline constexpr SA_QWORD kEditableLDFromController = 0x10;
inline constexpr SA_QWORD kEditableLDStripChosen = 0x20;
inline constexpr SA_QWORD kEditableLDSizeChosen = 0x40;
inline constexpr SA_QWORD kEditableLDPlaced = 0x80;
inline constexpr SA_QWORD kEditableLDArrayAssigned = 0x100;
inline constexpr SA_QWORD kEditableLDLabelUnchanged = 0x200;
inline constexpr SA_QWORD kEditableLDSparesChanged = 0x400;
inline constexpr SA_QWORD kEditableLDAcceleratorChanged = 0x800;
inline constexpr SA_QWORD kEditableLDLUCacheChanged = 0x1000;
inline constexpr SA_QWORD kEditableLDVolatileKeysChanged = 0x2000;
inline constexpr SA_QWORD kEditableLDEncrypt = 0x4000;
inline constexpr SA_QWORD kEditableLDEncryptKeepData = 0x8000;
inline constexpr SA_QWORD kEditableLDRekey = 0x10000;
inline constexpr SA_QWORD kEditableLDVolatileKeys = 0x20000;
inline constexpr SA_QWORD kEditableLDVolatileKeysBackup = 0x40000;
inline constexpr SA_QWORD kEditableLDLUCache = 0x80000;
inline constexpr SA_QWORD kEditableLDMemberStates = 0x700000;
inline constexpr SA_QWORD kEditableLDTransformation = 0xFF800000;    // 0x800000 to 0x80000000
inline constexpr SA_QWORD kEditableLDAllChangeBits = 0x3FF800000ull; // with the end moves
inline constexpr SA_QWORD kEditableLDStartUp = 0x800000;
inline constexpr SA_QWORD kEditableLDStartDown = 0x1000000;
inline constexpr SA_QWORD kEditableLDSizeChange = 0x2000000;
inline constexpr SA_QWORD kEditableLDMove = 0x4000000;
inline constexpr SA_QWORD kEditableLDDrivesSwapped = 0x8000000;
inline constexpr SA_QWORD kEditableLDDrivesAdded = 0x10000000;
inline constexpr SA_QWORD kEditableLDDrivesRemoved = 0x20000000;
inline constexpr SA_QWORD kEditableLDGeometryChange = 0x40000000;
inline constexpr SA_QWORD kEditableLDEncode = 0x80000000;
inline constexpr SA_QWORD kEditableLDEndDown = 0x100000000ull;
inline constexpr SA_QWORD kEditableLDEndUp = 0x200000000ull;

struct EDITABLE_BOOT_VOLUME {
    SA_BYTE type; // 0 logical drive, 1 physical drive, 2 remote volume
    SA_WORD dev_number;
};

struct EDITABLE_PHYSICAL_DRIVE {
    SA_BYTE usage;
    SA_WORD physical_block_size;
    SA_WORD logical_block_size;
    SA_QWORD total_blocks;
    SA_QWORD usable_blocks; // 0: not in the table
};

struct EDITABLE_ARRAY {
    SA_WORD flags;
    SA_WORD editable_array_number;
    SA_DWORD common_drive_type;
    SA_DWORD common_block_size;
    SA_DWORD alignment_size_blocks;
    SA_QWORD common_drive_size_blocks;
    SA_QWORD offset_to_creatable_space;
    SA_WORD data_drive_count;
    SA_WORD spare_drive_count;
    SA_WORD logical_drive_count;
    SA_WORD data_drives[kEditableMaxArrayDrives];
    SA_WORD spare_drives[kEditableMaxArrayDrives];
    SA_WORD logical_drives[kMaxLogicalDrivesSupported];
};

struct EDITABLE_LOGICAL_DRIVE {
    SA_QWORD flags;
    SA_WORD ld_number;
    SA_WORD editable_array_number;
    SA_WORD lu_cache_ld_number;
    SA_BYTE lu_cache_policy;
    SA_BYTE lu_cache_algorithm;
    SA_DWORD lu_cache_line_size_blocks;
    SA_BYTE RAID_level;
    SA_BYTE num_parity_groups;
    SA_DWORD strip_size_blocks;
    SA_DWORD block_size_bytes;
    SA_QWORD physical_drive_offset_block;
    SA_QWORD physical_drive_blocks_per_drive;
    SA_QWORD drive_size_blocks;
    SA_BYTE sectors_per_track;
    SA_BYTE logical_drive_accelerator;
    SA_BYTE logical_drive_initialization_method;
    char logical_drive_label[64];
};

struct EDITABLE_CONFIGURATION {
    SA_DWORD flags;
    SA_BYTE controller_rebuild_priority;
    SA_BYTE controller_transformation_priority;
    SA_BYTE controller_spare_activation_mode;
    SA_DWORD controller_write_cache_bypass_threshold;
    SA_BYTE controller_sanitize_lock;
    SA_BYTE controller_notify_on_any_broadcast;
    EDITABLE_BOOT_VOLUME controller_primary_boot_volume;
    EDITABLE_BOOT_VOLUME controller_secondary_boot_volume;
    SA_BYTE controller_bootable_volume_flags;
    SA_WORD controller_surface_scan_priority;
    SA_BYTE controller_parallel_surface_scan_count;
    SA_BYTE controller_parity_RAID_DPO;
    SA_BYTE controller_RAID6x_IRP;
    SA_BYTE controller_inconsistency_event_notification;
    SA_BYTE controller_pd_elevator_sort;
    SA_BYTE controller_max_drive_request_queue_depth;
    SA_BYTE controller_fls_setting;
    SA_WORD controller_mnp_analysis_delay;
    SA_BYTE controller_survival_mode;
    SA_BYTE controller_nbwc;
    SA_BYTE controller_wait_for_cache_room;
    SA_BYTE controller_read_cache_percent;
    SA_BYTE controller_drive_write_cache_policy[6];
    SA_BYTE encryption; // 0 none, 1 express local, 2 local key management, 3 remote
    // The editable encryption settings; credentials are wiped when the record goes.
    char crypto_officer_password[17];
    char user_password[17];
    char master_key[65];
    char recovery_question[257];
    char recovery_answer[65];
    SA_BYTE encryption_boot_password_state;
    char boot_password[33];
    SA_QWORD key_cache_settings;
    SA_WORD editable_array_count;
    SA_WORD editable_ld_count;
    SA_WORD deleted_ld_count;
    SA_WORD deleted_logical_drives[kMaxLogicalDrivesSupported];
    EDITABLE_PHYSICAL_DRIVE physical_drives[kMaxPhysicalDrivesSupported];
    SA_DWORD crc; // the digest covers everything above
    EDITABLE_ARRAY* editable_array_list[kMaxArrays];
    EDITABLE_LOGICAL_DRIVE* editable_ld_list[kMaxLogicalDrivesSupported];
    SA_BYTE commit_password_kind; // 255 none, 0 crypto officer, 1 user
    char commit_password[17];
};

// Reasons: 1 may be created; 2 one exists; 3 a drive runs another mode than its connector; 4 the
// controller's status or encryption state forbids it; 5 a firmware activation is running.
SA_BYTE SA_CanCreateEditableConfiguration(PCDA cda);
SA_BYTE SA_CreateEditableConfiguration(PCDA cda);
void SA_DestroyEditableConfiguration(PCDA cda);
SA_BYTE _SA_CanCommitEditableConfiguration(PCDA cda);
SA_BYTE SA_CanCommitEditableConfiguration(PCDA cda);
// 1 done, 2 refused, 3 some steps failed (see the status word), 4 the controller changed.
SA_BYTE SA_CommitEditableConfiguration(PCDA cda);
SA_BYTE SA_CanCommitEncryptedEditableConfigurationSafe(PCDA cda, SA_BYTE kind, const char* password,
                                                       std::size_t size);
SA_BYTE SA_CanCommitEncryptedEditableConfiguration(PCDA cda, SA_BYTE kind, const char* password);
SA_BYTE SA_CommitEncryptedEditableConfigurationSafe(PCDA cda, SA_BYTE kind, const char* password,
                                                    std::size_t size);
SA_BYTE SA_CommitEncryptedEditableConfiguration(PCDA cda, SA_BYTE kind, const char* password);
SA_QWORD SA_GetEditableConfigurationCommitStatus(PCDA cda);

// The digest of a record as population leaves it.
SA_DWORD _SA_EditableConfigurationDigest(const EDITABLE_CONFIGURATION* config);
// Transformations already queued on the controller plus those the copy adds.
SA_DWORD _SA_GetTransformationQueueSize(PCDA cda);

// Commit steps of the controller settings: each sends its buffer only when the edited values
// change it; 0 when done (or nothing to send), else the step's commit status bit.
SA_QWORD __SA_CommitEditableControllerParameters(PCDA cda);
SA_QWORD __SA_CommitEditableControllerCacheConfig(PCDA cda);
SA_QWORD __SA_CommitEditableControllerSurvivalMode(PCDA cda);
SA_QWORD __SA_CommitEditableControllerSurfaceScan(PCDA cda);
SA_QWORD __SA_CommitEditableControllerMNPDelay(PCDA cda);
bool _SA_ControllerAcceptsCacheConfiguration(PCDA cda);
// Writes a boot volume (precedence 1, 2 or 3) with a 16-byte volume id (zeros clear it).
SA_BYTE __SA_SetBootableVolume(PCDA cda, SA_BYTE precedence, const SA_BYTE id[16]);
// Drops boot-volume choices that name a logical drive no longer in the copy or a physical drive
// that can no longer boot.
void _SA_ValidateEditableBootVolumes(PCDA cda);

// Immediate controller settings: written at once, each after its check.
// Boot volumes: precedence 1 primary, 2 secondary, 3 both; type 0 logical drive, 1 physical
// drive, 2 remote volume.
SA_BYTE SA_CanClearControllerBootVolume(PCDA cda, SA_BYTE precedence);
SA_BYTE SA_DoClearControllerBootVolume(PCDA cda, SA_BYTE precedence);
SA_BYTE SA_CanSetControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type, SA_WORD number);
SA_BYTE SA_DoSetControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type, SA_WORD number);
// Stops a drive being the controller's boot volume of that type (1 when nothing to do).
SA_BYTE _SA_ClearBootVolumeRole(PCDA cda, SA_BYTE type, SA_WORD number);
// Port mode: 0 RAID, 1 HBA, 2 Mixed.
SA_BYTE SA_CanChangeControllerMode(PCDA cda, SA_BYTE mode);
SA_BYTE SA_DoChangeControllerMode(PCDA cda, SA_BYTE mode);

// Clear configuration, option by option.
inline constexpr SA_DWORD kClearConfigurationRemoveLogicalDrives = 0x1;
inline constexpr SA_DWORD kClearConfigurationRemoveEncryption = 0x4;
inline constexpr SA_DWORD kClearConfigurationClearNVRAM = 0x8;
inline constexpr SA_DWORD kClearConfigurationClearPhysicalDriveCCM = 0x10;
// An option's own bit: allowed; the other bits give the reasons.
SA_DWORD SA_CanClearConfiguration(PCDA cda, SA_DWORD options);
// The bits of the options that were run and succeeded.
SA_DWORD SA_DoClearConfiguration(PCDA cda, SA_DWORD options);

// Editable controller settings: for each a check (reasons; 1 allowed, 2 no editable
// configuration), a change call (1 changed, 0 refused) and a getter of the edited value.
SA_BYTE SA_CanChangeEditableControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type,
                                                 SA_WORD number);
SA_BYTE SA_ChangeEditableControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type,
                                              SA_WORD number);
SA_BYTE SA_CanClearEditableControllerBootVolume(PCDA cda, SA_BYTE precedence);
SA_BYTE SA_ClearEditableControllerBootVolume(PCDA cda, SA_BYTE precedence);
SA_BYTE SA_CanChangeEditableControllerDPO(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerDPO(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerDriveWriteCacheMode(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerDriveWriteCacheMode(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerDriveWriteCachePolicy(PCDA cda, SA_BYTE kind, SA_BYTE type,
                                                            SA_BYTE policy);
SA_BYTE SA_ChangeEditableControllerDriveWriteCachePolicy(PCDA cda, SA_BYTE kind, SA_BYTE type,
                                                         SA_BYTE policy);
SA_BYTE SA_CanChangeEditableControllerElevatorSort(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerElevatorSort(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerExpandPriority(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerExpandPriority(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerFLS(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerFLS(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerIRP(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerIRP(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerInconsistencyEventNotification(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerInconsistencyEventNotification(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerMNPDelay(PCDA cda, SA_WORD value);
SA_BYTE SA_ChangeEditableControllerMNPDelay(PCDA cda, SA_WORD value);
SA_BYTE SA_CanChangeEditableControllerNBWC(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerNBWC(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerNotifyOnAnyBroadcast(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerNotifyOnAnyBroadcast(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerPSSCount(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerPSSCount(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerQueueDepth(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerQueueDepth(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerReadCachePercent(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerReadCachePercent(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerRebuildPriority(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerRebuildPriority(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerSAM(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerSAM(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerSSAPriority(PCDA cda, SA_WORD value);
SA_BYTE SA_ChangeEditableControllerSSAPriority(PCDA cda, SA_WORD value);
SA_BYTE SA_CanChangeEditableControllerSanitizeLock(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerSanitizeLock(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerSurvivalPowerMode(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerSurvivalPowerMode(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanChangeEditableControllerWCBT(PCDA cda, SA_DWORD value);
SA_BYTE SA_ChangeEditableControllerWCBT(PCDA cda, SA_DWORD value);
SA_BYTE SA_CanChangeEditableControllerWaitForCacheRoom(PCDA cda, SA_BYTE value);
SA_BYTE SA_ChangeEditableControllerWaitForCacheRoom(PCDA cda, SA_BYTE value);

SA_WORD SA_GetEditableControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type);
SA_BYTE SA_GetEditableControllerDPO(PCDA cda);
SA_BYTE SA_GetEditableControllerDriveWriteCacheMode(PCDA cda);
SA_BYTE SA_GetEditableControllerDriveWriteCachePolicy(PCDA cda, SA_BYTE kind, SA_BYTE type);
SA_BYTE SA_GetEditableControllerElevatorSort(PCDA cda);
SA_BYTE SA_GetEditableControllerExpandPriority(PCDA cda);
SA_BYTE SA_GetEditableControllerFLS(PCDA cda);
SA_BYTE SA_GetEditableControllerIRP(PCDA cda);
SA_BYTE SA_GetEditableControllerInconsistencyEventNotification(PCDA cda);
SA_BYTE SA_GetEditableControllerNBWC(PCDA cda);
SA_BYTE SA_GetEditableControllerQueueDepth(PCDA cda);
SA_BYTE SA_GetEditableControllerReadCachePercent(PCDA cda);
SA_BYTE SA_GetEditableControllerRebuildPriority(PCDA cda);
SA_BYTE SA_GetEditableControllerSAM(PCDA cda);
SA_BYTE SA_GetEditableControllerSurvivalPowerMode(PCDA cda);
SA_BYTE SA_GetEditableControllerWaitForCacheRoom(PCDA cda);
SA_WORD SA_GetEditableControllerMNPDelay(PCDA cda);
SA_WORD SA_GetEditableControllerSSAPriority(PCDA cda);
SA_BYTE SA_GetEditableControllerNotifyOnAnyBroadcast(PCDA cda);
SA_BYTE SA_GetEditableControllerPSSCount(PCDA cda);
SA_DWORD SA_GetEditableControllerWCBT(PCDA cda);
SA_BYTE SA_GetEditableControllerSanitizeLock(PCDA cda);
// Low byte the smallest allowed read-cache percentage, high byte the largest (100); 0x6565 when
// the limits are unknown.
SA_WORD SA_GetEditableControllerReadCachePercentRange(PCDA cda);
// The out-of-band message interface (4-byte setting: mode, then its parameters).
SA_BYTE SA_CanChangeControllerOOBMessageInterface(PCDA cda, const SA_BYTE* setting);
SA_BYTE SA_DoChangeControllerOOBMessageInterface(PCDA cda, SA_BYTE* setting);
// PCIe ordering: 0 strict, 1 relaxed.
SA_BYTE SA_CanChangeControllerPCIeOrdering(PCDA cda, SA_BYTE ordering);
SA_BYTE SA_DoChangeControllerPCIeOrdering(PCDA cda, SA_BYTE ordering);
// Power mode 1, 2 or 4.
SA_BYTE SA_CanChangeControllerPowerMode(PCDA cda, SA_BYTE mode);
SA_BYTE SA_DoChangeControllerPowerMode(PCDA cda, SA_BYTE mode);
// 1; 2 the value it has; 3 the controller cannot set it; 4 no out-of-band interface for it; 5 a
// firmware activation is running. The setter writes it at once.
SA_BYTE SA_CanSetControllerPBSIConfiguration(PCDA cda, SA_BYTE value);
SA_BYTE SA_SetControllerPBSIConfiguration(PCDA cda, SA_BYTE value);
SA_BYTE SA_CanSetControllerOSBootableDriveCount(PCDA cda, SA_BYTE count);
SA_BYTE SA_SetControllerOSBootableDriveCount(PCDA cda, SA_BYTE count);
// 0 allowed (unlike the other checks); 1 unsupported, 2 same, 3 above the maximum, 4 unreadable.
SA_BYTE SA_CanSetControllerParameter286(PCDA cda, SA_WORD value);
SA_BYTE SA_SetControllerParameter286(PCDA cda, SA_WORD value);
// Sets the controller's clock from a time value (the local time of it); 0 when not sent.
SA_BYTE SA_SetControllerDateTime(PCDA cda, SA_INT64 time);
