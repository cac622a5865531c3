// Buffers for update, their writes, and the clear of the controller's configuration.
#include "storc_config_controller.h"

#include "storc_cda_main.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"

#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_config_encryption.h"
#include "storc_config_logicaldrive.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"

#include <cstddef>
#include <cstring>
#include <vector>

namespace {

bool LogicalDriveInRange(SA_WORD logicalDrive) {
    if (logicalDrive > 63) {
        _SC_DebugPrint(1, 0, "error: Request for ld out of range");
        return false;
    }
    return true;
}

// A zero-filled block; none after the row's assertion line (function name and source line of
// the call that wanted it).
SA_BYTE* NewBuffer(SA_DWORD size, const char* function, int line, const char* what) {
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(size));
    if (buffer == nullptr) {
        _SC_DebugPrint(
            1, 0, "%s:%d: Assertion `return_buffer != NULL' failed: Failed to allocate %s buffer\n",
            function, line, what);
        return nullptr;
    }
    std::memset(buffer, 0, size);
    return buffer;
}

// Sends a buffer with a BMIC write, frees it and clears the valid bits on success.
bool WriteAndFree(PCDA cda, SA_BYTE* buffer, SA_BYTE command, SA_DWORD parameter, SA_WORD index,
                  SA_DWORD length, SA_DWORD validBits) {
    if (buffer == nullptr) {
        return false;
    }
    if (!_SA_IsCDA(cda)) {
        SC_FREE(buffer);
        return false;
    }
    const CSaControllerLock lock(cda);
    const bool written =
        _SA_BMICWrite(cda->controller_descriptor, command, parameter, index, buffer, length);
    SC_FREE(buffer);
    if (written) {
        cda->buffer_valid &= ~validBits;
    }
    return written;
}

} // namespace

SA_BYTE* SA_GetControllerParametersBufferForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    SA_BYTE* buffer =
        NewBuffer(kControllerParametersLength, __func__, 2620, "CONTROLLER_PARAMETERS");
    if (buffer != nullptr && !_SA_BMICRead(cda->controller_descriptor, 0x64, 0, 0, buffer,
                                           kControllerParametersLength)) {
        _SC_DebugPrint(1, 0, "Sense ctrl params failed\n");
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

SA_BYTE* SA_GetControllerSurvivalPowerModeBufferForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    return NewBuffer(1, __func__, 2667, "SET_SURVIVAL_MODE");
}

SA_BYTE* SA_GetLabelLogicalDriveBufferForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    return NewBuffer(512, __func__, 2915, "LABEL_LOGICAL_DRIVE");
}

SA_BYTE* SA_GetLogicalDriveConfigurationBufferForUpdate(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return nullptr;
    }
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    SA_BYTE* buffer = NewBuffer(kLogicalDriveConfigLength, __func__, 2847, "LOGICAL_DRIVE_CONFIG");
    if (buffer != nullptr && !_SA_SenseLogicalDriveConfiguration(cda, logicalDrive, buffer)) {
        _SC_DebugPrint(1, 0, "Sense ld config failed\n");
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

SA_BYTE* SA_GetMNPDelayBufferForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    return NewBuffer(512, __func__, 2744, "MNP_DELAY");
}

SA_BYTE* SA_GetSurfaceStatusBufferForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    return NewBuffer(512, __func__, 2704, "SURFACE_DELAY");
}

SA_BYTE* SA_RequestOOBMessageInterfaceForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(8));
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(3162, "oob_message_interface != ((void *)0)",
                               "Failed to allocate OOB_MESSAGE_INTERFACE buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, 8);
    if (!_SA_BMICRead(cda->controller_descriptor, 0x80, 0x60000, 0, buffer, 8)) {
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

SA_BYTE* SA_RequestLUCacheConfigurationForUpdate(PCDA cda, SA_WORD logicalDrive) {
    if (!LogicalDriveInRange(logicalDrive)) {
        return nullptr;
    }
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    if ((SA_ControllerLUCacheSupport(cda) & 0x1) == 0) {
        return nullptr;
    }
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(512));
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(3261, "ld_buffer != ((void *)0)",
                               "Failed to allocate LU_CACHE_CREATE buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, 512);
    if (!_SA_RequestLUCacheInfoBuffer(cda, logicalDrive, 0, buffer, 512)) {
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

bool SA_SetControllerParametersBuffer(PCDA cda, SA_BYTE* buffer) {
    const SA_DWORD length = buffer == nullptr ? 0 : SA_Read32(buffer, 188);
    // The controller names what it takes; never more than the buffer holds.
    return WriteAndFree(cda, buffer, 0x63, 0, 0,
                        length > kControllerParametersLength ? kControllerParametersLength : length,
                        kValidIdentifyController | kValidControllerParameters);
}

bool SA_SetControllerSurvivalPowerModeBuffer(PCDA cda, SA_BYTE* buffer) {
    return WriteAndFree(cda, buffer, 0xEE, 2, 0, 1, kValidPowerModeInformation);
}

bool SA_SetMNPDelayBuffer(PCDA cda, SA_BYTE* buffer) {
    return WriteAndFree(cda, buffer, 0x62, 0, 0, 512, kValidMNPDelay);
}

bool SA_SetSurfaceScanBuffer(PCDA cda, SA_BYTE* buffer) {
    return WriteAndFree(cda, buffer, 0x60, 0, 0, 512, kValidSurfaceStatus);
}

bool SA_SetOOBMessageInterfaceBuffer(PCDA cda, SA_BYTE* buffer) {
    return WriteAndFree(cda, buffer, 0x80, 0x50000, 0, 8, kValidOOBMessageInterface);
}

bool SA_SetI2CConfiguration(PCDA cda, SA_BYTE* buffer) {
    if (buffer == nullptr) {
        return false;
    }
    if (!_SA_IsCDA(cda)) {
        SC_FREE(buffer);
        return false;
    }
    const CSaControllerLock lock(cda);
    const bool sent =
        _SA_BMICNoData(cda->controller_descriptor, 0x80, buffer[0] * 0x1000000u, buffer[1], 0);
    SC_FREE(buffer);
    return sent;
}

bool SA_SetLogicalDriveLabel(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer) {
    if (buffer == nullptr || !LogicalDriveInRange(logicalDrive)) {
        return false;
    }
    return WriteAndFree(cda, buffer, 0x57, 0, logicalDrive, 512, 0);
}

bool SA_SetPendingDiscoveryConfiguration(PCDA cda, const SA_BYTE* buffer) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (buffer == nullptr || (SA_GetControllerDiscoveryConfigurationSupport(cda) & 0x4) == 0) {
        return false;
    }
    SA_BYTE copy[kDiscoveryConfigurationLength];
    std::memcpy(copy, buffer, sizeof(copy));
    if (!_SA_BMICWrite(cda->controller_descriptor, 0x83, 2, 0, copy, sizeof(copy))) {
        return false;
    }
    cda->buffer_valid &= ~kValidPendingDiscoveryConfiguration;
    return true;
}

bool _SA_SendLUCacheCommand(PCDA cda, SA_WORD logicalDrive, SA_BYTE operation, SA_BYTE* buffer) {
    if (!LogicalDriveInRange(logicalDrive) || buffer == nullptr) {
        return false;
    }
    if (!_SA_IsCDA(cda)) {
        SC_FREE(buffer);
        return false;
    }
    const CSaControllerLock lock(cda);
    bool sent = false;
    if ((SA_ControllerLUCacheSupport(cda) & 0x1) != 0) {
        sent =
            _SA_BMICWrite(cda->controller_descriptor, 0xC0,
                          (static_cast<SA_DWORD>(operation) << 16) | logicalDrive, 1, buffer, 512);
    }
    SC_FREE(buffer);
    return sent;
}

bool SA_CreateLUCache(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer) {
    return _SA_SendLUCacheCommand(cda, logicalDrive, 1, buffer);
}

bool SA_DestroyLUCache(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer) {
    return _SA_SendLUCacheCommand(cda, logicalDrive, 2, buffer);
}

bool SA_ModifyLUCache(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer) {
    return _SA_SendLUCacheCommand(cda, logicalDrive, 5, buffer);
}

bool _SA_SendLogicalDriveCommand(PCDA cda, SA_WORD logicalDrive, SA_BYTE command, SA_BYTE* buffer) {
    if (!LogicalDriveInRange(logicalDrive) || buffer == nullptr) {
        return false;
    }
    if (!_SA_IsCDA(cda)) {
        SC_FREE(buffer);
        return false;
    }
    const CSaControllerLock lock(cda);
    SA_DWORD length = SA_Read32(buffer, 256);
    if (length == 0 || length > kLogicalDriveConfigLength) {
        // The reply names its own length; a buffer that names none or more is sent whole.
        length = kLogicalDriveConfigLength;
    }
    SA_DECODED_SENSE sense{};
    const bool sent = _SA_BMICWriteWithSense(cda->controller_descriptor, command, 0, logicalDrive,
                                             buffer, length, &sense);
    SC_FREE(buffer);
    return sent && sense.scsi_status != 2;
}

bool SA_SetLogicalDriveConfiguration(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer) {
    return _SA_SendLogicalDriveCommand(cda, logicalDrive, 0x51, buffer);
}

bool SA_SendTransformationCommand(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer) {
    return _SA_SendLogicalDriveCommand(cda, logicalDrive, 0x54, buffer);
}

bool SA_SendSplitMirrorCommand(PCDA cda, SA_WORD logicalDrive, SA_BYTE* buffer) {
    return _SA_SendLogicalDriveCommand(cda, logicalDrive, 0x5E, buffer);
}

SA_BYTE* SA_RequestI2ConfigurationForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(4));
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(3128, "i2c_info != ((void *)0)",
                               "Failed to allocate PBSI_CONFIGURATION buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, 4);
    if (!_SA_BMICRead(cda->controller_descriptor, 0x80, 0x10000, 0, buffer, 4)) {
        SC_FREE(buffer);
        return nullptr;
    }
    return buffer;
}

SA_BYTE* SA_GetCacheConfigStatusBufferForUpdate(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(kCacheConfigStatusLength));
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(2784, "return_buffer != NULL",
                               "Failed to allocate CACHE_CONFIG_STATUS buffer\n");
        return nullptr;
    }
    std::memset(buffer, 0, kCacheConfigStatusLength);
    if (!_SA_BMICRead(cda->controller_descriptor, 0xC1, 0, 0, buffer, kCacheConfigStatusLength)) {
        _SC_DebugPrint(1, 0, "Sense cache config status failed\n");
        SC_FREE(buffer);
        return nullptr;
    }
    if (SA_Read32(buffer, 16) > kCacheConfigStatusLength) {
        _SC_DebugPrint(2, 0, "Sense cache config status overflow\n");
    }
    return buffer;
}

bool SA_SetCacheConfigStatusBuffer(PCDA cda, SA_BYTE* buffer) {
    if (buffer == nullptr) {
        return false;
    }
    if (!_SA_IsCDA(cda)) {
        SC_FREE(buffer);
        return false;
    }
    const CSaControllerLock lock(cda);
    // The controller names the length of what it takes; never more than the buffer holds.
    SA_DWORD length = SA_Read32(buffer, 16);
    if (length > kCacheConfigStatusLength) {
        length = kCacheConfigStatusLength;
    }
    const bool written = _SA_BMICWrite(cda->controller_descriptor, 0xC0, 0, 0, buffer, length);
    SC_FREE(buffer);
    if (written) {
        cda->buffer_valid &=
            ~(kValidIdentifyController | kValidControllerParameters | kValidCacheConfigStatus);
        cda->second_valid &= ~kValidReadCachePercent;
    }
    return written;
}

SA_BYTE SA_ClearConfiguration(PCDA cda, SA_DWORD type, SA_DWORD value, SA_BYTE notify) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_BYTE request[512] = {};
    std::memcpy(request, &type, 4);
    std::memcpy(request + 4, &value, 4);
    if (!_SA_BMICWrite(cda->controller_descriptor, 0x6E, 0, 0, request, sizeof(request))) {
        return 0;
    }
    SA_BYTE* update = SA_GetCacheConfigStatusBufferForUpdate(cda);
    if (notify != 0) {
        _SC_RescanBus(cda->controller_descriptor);
    }
    if (update == nullptr) {
        SC_REPORT_ASSERTION_AT(2969, "update_buffer != ((void *)0)",
                               "Failed to get cache config status buffer\n");
        return 1;
    }
    const SA_BYTE maximum = SA_GetControllerMaxWriteCachePercent(cda, 0);
    const SA_WORD write = SA_Read16(update, 6);
    const SA_WORD total = SA_Read16(update, 38);
    if (maximum != 255 && write != 0 && total != 0) {
        const unsigned shift = update[217] & 0x1F;
        const SA_QWORD shiftedTotal = static_cast<SA_QWORD>(total) << shift;
        const SA_QWORD percent = (static_cast<SA_QWORD>(write) << shift) * 100 / shiftedTotal;
        SA_DWORD readShare = maximum >= 100 ? 0 : 100u - maximum;
        readShare = (readShare + 4) / 5 * 5;
        if (maximum < percent) {
            const auto read = static_cast<SA_WORD>((shiftedTotal * readShare / 100) >> shift);
            const auto remaining = static_cast<SA_WORD>(total - read);
            std::memcpy(update + 4, &read, 2);
            std::memcpy(update + 6, &remaining, 2);
        }
    }
    update[15] = static_cast<SA_BYTE>(update[15] & ~0x06);
    if (!SA_SetCacheConfigStatusBuffer(cda, update)) {
        _SC_DebugPrint(1, 0, "Set cache config failed\n");
    }
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The editable configuration.

namespace {

// Wipes credentials so that nothing of them stays in freed memory.
void Wipe(void* data, std::size_t size) {
    volatile auto* bytes = static_cast<volatile SA_BYTE*>(data);
    for (std::size_t i = 0; i < size; ++i) {
        bytes[i] = 0;
    }
}

void FreeRecords(EDITABLE_CONFIGURATION* config) {
    for (EDITABLE_LOGICAL_DRIVE*& ld : config->editable_ld_list) {
        if (ld != nullptr) {
            SC_FREE(ld);
            ld = nullptr;
        }
    }
    for (EDITABLE_ARRAY*& array : config->editable_array_list) {
        if (array != nullptr) {
            SC_FREE(array);
            array = nullptr;
        }
    }
}

void FreeConfiguration(EDITABLE_CONFIGURATION* config) {
    if (config == nullptr) {
        return;
    }
    FreeRecords(config);
    Wipe(config, sizeof(*config));
    SC_FREE(config);
}

EDITABLE_CONFIGURATION* NewConfiguration() {
    auto* config = static_cast<EDITABLE_CONFIGURATION*>(SC_MALLOC(sizeof(EDITABLE_CONFIGURATION)));
    if (config != nullptr) {
        std::memset(config, 0, sizeof(*config));
    }
    return config;
}

template <typename T>
T* NewRecord() {
    auto* record = static_cast<T*>(SC_MALLOC(sizeof(T)));
    if (record != nullptr) {
        std::memset(record, 0, sizeof(T));
    }
    return record;
}

SA_DWORD Crc(const void* data, std::size_t size) {
    return SA_ComputeCRC32(data, size);
}

void PopulateArray(PCDA cda, EDITABLE_CONFIGURATION* config, SA_WORD a) {
    auto* array = NewRecord<EDITABLE_ARRAY>();
    if (array == nullptr) {
        return;
    }
    const ArrayRecord& record = cda->arrays[a];
    array->editable_array_number = a;
    const SA_BYTE kind = SA_GetArrayKind(cda, a);
    if (kind == kArrayKindPartnerActive || kind == kArrayKindSplitMirror ||
        kind == kArrayKindSplitMirrorOrphan) {
        array->flags |= kEditableArraySplitMirror;
    } else if (kind == kArrayKindLUCache) {
        array->flags |= kEditableArrayLUCache;
    }
    if ((record.flags & 0x20) != 0) {
        array->flags |= kEditableArrayAttribute;
    }
    array->alignment_size_blocks = record.alignment_ratio;
    for (SA_WORD pd = 0; pd < kMaxPhysicalDrivesSupported; ++pd) {
        const bool data =
            SA_BitSet(record.data_drive_bitmap, pd) ||
            (SA_BitSet(record.status_map_a_union, pd) && !SA_BitSet(record.spare_drive_bitmap, pd));
        if (!data || array->data_drive_count >= kEditableMaxArrayDrives) {
            continue;
        }
        const PhysicalDriveRecord& drive = cda->physical_drives[pd];
        if (array->data_drive_count == 0) {
            array->common_drive_type = SA_GetPhysicalDriveType(cda, pd) & 0x77F;
            array->common_block_size = drive.logical_block_size;
            array->common_drive_size_blocks = drive.usable_blocks;
        } else if (drive.usable_blocks < array->common_drive_size_blocks) {
            array->common_drive_size_blocks = drive.usable_blocks;
        }
        array->data_drives[array->data_drive_count++] = pd;
    }
    for (SA_WORD pd = SA_EnumerateArraySpareDrives(cda, a, SA_NONE);
         pd != SA_NONE && array->spare_drive_count < kEditableMaxArrayDrives;
         pd = SA_EnumerateArraySpareDrives(cda, a, pd)) {
        array->spare_drives[array->spare_drive_count++] = pd;
    }
    config->editable_array_list[a] = array;
    ++config->editable_array_count;

    const SA_WORD count = SA_GetArrayLogicalDriveCount(cda, a);
    for (SA_WORD i = 0; i < count; ++i) {
        const SA_WORD n = SA_GetArrayLogicalDrive(cda, a, i);
        if (n >= kMaxLogicalDrivesSupported) {
            SC_REPORT_ASSERTION("ld_number < kMaxLogicalDrivesSupported", "ld number out of range");
            continue;
        }
        auto* ld = NewRecord<EDITABLE_LOGICAL_DRIVE>();
        if (ld == nullptr) {
            continue;
        }
        const LogicalDriveRecord& drive = cda->logical_drives[n];
        ld->flags = 0x3F9;
        const SA_DWORD encryption = SA_GetLogicalDriveEncryptionInfo(cda, n);
        if ((encryption & 0x1) != 0) {
            ld->flags |= kEditableLDEncrypt;
        }
        if (((encryption >> 8) & 0x3) == 1) {
            ld->flags |= kEditableLDVolatileKeys;
        }
        if (((encryption >> 10) & 0x3) == 1) {
            ld->flags |= kEditableLDVolatileKeysBackup;
        }
        const SA_BYTE role = SA_GetLogicalDriveRole(cda, n);
        switch (role & 0x0F) {
        case 2:
            ld->flags |= kEditableLDLUCache;
            break;
        case 3:
            ld->flags |= 0x100000;
            break;
        case 4:
            ld->flags |= 0x200000;
            break;
        case 5:
            ld->flags |= 0x400000;
            break;
        default:
            break;
        }
        ld->ld_number = n;
        ld->editable_array_number = a;
        ld->lu_cache_ld_number = SA_NONE;
        const SA_WORD level = SA_GetLogicalDriveRAIDLevel(cda, n);
        ld->RAID_level = static_cast<SA_BYTE>(level & 0xFF);
        ld->num_parity_groups = static_cast<SA_BYTE>(level >> 8);
        ld->strip_size_blocks = static_cast<SA_DWORD>(SA_GetLogicalDriveSize(cda, n, 2));
        ld->drive_size_blocks = SA_GetLogicalDriveSize(cda, n, 0);
        ld->block_size_bytes = drive.block_size;
        ld->physical_drive_offset_block = drive.start_block;
        ld->physical_drive_blocks_per_drive = drive.blocks_per_member;
        ld->sectors_per_track = drive.configuration[44];
        ld->logical_drive_accelerator = static_cast<SA_BYTE>(role >> 4);
        if (ld->logical_drive_accelerator == 3) {
            array->flags |= kEditableArrayIOBypass;
        }
        char label[80] = {};
        SA_GetLogicalDriveVolumeLabel(cda, n, label, sizeof(label));
        std::memcpy(ld->logical_drive_label, label, sizeof(ld->logical_drive_label));
        const SA_WORD partner = SA_GetLogicalDriveLUCachePartner(cda, n);
        if (partner != SA_NONE) {
            ld->lu_cache_ld_number = partner;
            const SA_WORD settings = SA_GetLogicalDriveCacheSettings(cda, n);
            ld->lu_cache_algorithm = static_cast<SA_BYTE>(settings & 0x7);
            const SA_WORD code = (settings >> 8) & 0x7;
            const SA_DWORD lineKiB = code == 1 ? 64 : code == 2 ? 128 : code == 4 ? 256 : 0;
            ld->lu_cache_line_size_blocks =
                ld->block_size_bytes != 0 ? lineKiB * 1024 / ld->block_size_bytes : 0;
            SA_BYTE policy = static_cast<SA_BYTE>((settings >> 5) & 0x3);
            if (policy == 0) {
                SC_REPORT_ASSERTION("requested_policy != 0",
                                    "Unable to determine requested lu cache write policy for ld "
                                    "%u\n",
                                    n);
                policy = static_cast<SA_BYTE>((settings >> 3) & 0x3);
                if (policy == 0) {
                    SC_REPORT_ASSERTION("actual_policy != 0",
                                        "Unable to determine actual lu cache write policy for ld "
                                        "%u\n",
                                        n);
                }
            }
            ld->lu_cache_policy = policy;
        }
        array->logical_drives[array->logical_drive_count++] = n;
        config->editable_ld_list[n] = ld;
        ++config->editable_ld_count;
        const SA_QWORD end = ld->physical_drive_offset_block + ld->physical_drive_blocks_per_drive;
        array->offset_to_creatable_space =
            _SA_GetNextLogicalDriveAlignedOffset(end, array->alignment_size_blocks);
    }
}

void PopulateSettings(PCDA cda, EDITABLE_CONFIGURATION* config) {
    config->controller_rebuild_priority = SA_GetControllerRebuildPriority(cda);
    config->controller_transformation_priority = SA_GetControllerExpandPriority(cda);
    config->controller_write_cache_bypass_threshold = SA_GetControllerWCBT(cda);
    config->controller_notify_on_any_broadcast = SA_GetControllerNotifyOnAnyBroadcast(cda);
    if (SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        if (SA_RequestSenseControllerParametersBuffer(cda)) {
            std::memcpy(config->controller_drive_write_cache_policy,
                        cda->sense_controller_parameters_buffer + 280, 6);
        }
    } else {
        config->controller_drive_write_cache_policy[0] = SA_GetControllerDriveWriteCacheMode(cda);
    }
    config->controller_spare_activation_mode = SA_GetControllerSAM(cda);
    config->controller_surface_scan_priority = SA_GetControllerSurfaceScanDelay(cda);
    config->controller_parallel_surface_scan_count = SA_GetControllerPSSCount(cda);
    config->controller_parity_RAID_DPO = SA_GetControllerDPO(cda);
    config->controller_RAID6x_IRP = SA_GetControllerIRP(cda);
    config->controller_inconsistency_event_notification =
        SA_GetControllerInconsistencyEventNotification(cda);
    config->controller_pd_elevator_sort = SA_GetControllerElevatorSort(cda);
    config->controller_max_drive_request_queue_depth = SA_GetControllerQueueDepth(cda);
    config->controller_fls_setting = SA_GetControllerFLS(cda);
    config->controller_mnp_analysis_delay = SA_GetControllerMNPDelay(cda);
    config->controller_survival_mode = SA_GetControllerSurvivalPowerMode(cda);
    config->controller_nbwc = SA_GetControllerNBWC(cda);
    config->controller_wait_for_cache_room = SA_GetControllerWaitForCacheRoom(cda);
    config->controller_read_cache_percent = SA_GetControllerReadCachePercent(cda);
    config->controller_sanitize_lock =
        static_cast<SA_BYTE>((SA_GetControllerSanitizeLock(cda) >> 4) & 0x0F);
}

void PopulateEncryption(PCDA cda, EDITABLE_CONFIGURATION* config) {
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    config->encryption = SA_GetControllerEncryptionMode(cda);
    if (config->encryption != 0) {
        config->flags |= kEditHasCryptoOfficerPassword | kEditHasMasterKey;
        if ((status & 0x800) != 0) {
            config->flags |= kEditPlaintextAllowed;
        }
        if ((status & 0x100) != 0) {
            config->flags |= kEditFirmwareLock;
        }
        if ((status & 0x1) != 0) {
            config->flags |= kEditEncryptionEnabled;
        }
        if ((status & 0x3000) == 0x3000) {
            config->encryption_boot_password_state = 1;
        } else if ((status & 0x1000) != 0) {
            config->encryption_boot_password_state = 2;
        }
        if (SA_RequestEncryptionPage3(cda)) {
            std::memcpy(config->recovery_question, cda->encryption_page3,
                        sizeof(config->recovery_question) - 1);
        }
        config->key_cache_settings = SA_GetControllerEncryptionKeyCacheSetting(cda);
    }
    config->encryption = (status & 0x10) != 0  ? 1
                         : (status & 0x2) != 0 ? 2
                         : (status & 0x8) != 0 ? 3
                                               : 0;
}

void PopulateBootVolumes(PCDA cda, EDITABLE_CONFIGURATION* config) {
    EDITABLE_BOOT_VOLUME* volumes[2] = {&config->controller_primary_boot_volume,
                                        &config->controller_secondary_boot_volume};
    for (SA_BYTE which = 1; which <= 2; ++which) {
        EDITABLE_BOOT_VOLUME& volume = *volumes[which - 1];
        volume.type = 0;
        volume.dev_number = SA_NONE;
        for (SA_BYTE type = 0; type <= 2; ++type) {
            const SA_WORD number = SA_GetControllerBootVolume(cda, which, type);
            if (number != SA_NONE) {
                volume.type = type;
                volume.dev_number = number;
                break;
            }
        }
    }
}

// Fills a zero-filled record from the controller as it is now.
void Populate(PCDA cda, EDITABLE_CONFIGURATION* config) {
    FreeRecords(config);
    std::memset(config, 0, sizeof(*config));
    SA_ReinitializeCDA(cda);
    SA_RequestArrayRecords(cda);
    for (SA_WORD pd = SA_EnumeratePhysicalDrives(cda, SA_NONE); pd != SA_NONE;
         pd = SA_EnumeratePhysicalDrives(cda, pd)) {
        if ((SA_GetPhysicalDriveType(cda, pd) & 0x30) == 0 ||
            (SA_GetPhysicalDriveCondition(cda, pd) & kPdUnusable) != 0) {
            continue;
        }
        const PhysicalDriveRecord& drive = cda->physical_drives[pd];
        EDITABLE_PHYSICAL_DRIVE& entry = config->physical_drives[pd];
        entry.usage = drive.role;
        entry.physical_block_size = drive.physical_block_size;
        entry.logical_block_size = drive.logical_block_size;
        entry.total_blocks = drive.total_blocks;
        entry.usable_blocks = drive.usable_blocks;
    }
    for (SA_WORD a = 0; a < cda->array_count && a < kMaxArrays; ++a) {
        PopulateArray(cda, config, a);
    }
    PopulateSettings(cda, config);
    PopulateEncryption(cda, config);
    PopulateBootVolumes(cda, config);
    config->commit_password_kind = 255;
    config->crc = _SA_EditableConfigurationDigest(config);
}

bool HasPendingLogicalDriveChanges(const EDITABLE_CONFIGURATION* config) {
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && ((ld->flags & kEditableLDNewDrive) != 0 ||
                              (ld->flags & (kEditableLDSparesChanged | kEditableLDLUCacheChanged |
                                            kEditableLDTransformation)) != 0 ||
                              (ld->flags & kEditableLDLabelUnchanged) == 0)) {
            return true;
        }
    }
    return false;
}

// The RAID word of an editable logical drive: groups x 256 + level once chosen, else 255.
SA_WORD RaidWord(const EDITABLE_LOGICAL_DRIVE* ld) {
    return (ld->flags & kEditableLDRAIDChosen) != 0
               ? static_cast<SA_WORD>(ld->num_parity_groups * 256 + ld->RAID_level)
               : 255;
}

// Whether some array with logical drives and spares needs predictive spare activation: it holds
// only RAID 0 logical drives, or one with auto-replace spares.
bool SparesNeedPredictiveActivation(const EDITABLE_CONFIGURATION* config) {
    for (const EDITABLE_ARRAY* array : config->editable_array_list) {
        if (array == nullptr || array->logical_drive_count == 0 || array->spare_drive_count == 0) {
            continue;
        }
        SA_WORD raid0 = 0;
        for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
            const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
            if (ld != nullptr && RaidWord(ld) == 1) {
                ++raid0;
            }
        }
        if (raid0 == 0) {
            continue;
        }
        if (raid0 == array->logical_drive_count) {
            return true;
        }
        for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
            const SA_BYTE usage = config->physical_drives[array->spare_drives[i]].usage;
            if (usage >= 3 && usage <= 5) {
                if (usage == kUsageAutoReplaceSpare) {
                    return true;
                }
                break;
            }
        }
    }
    return false;
}

} // namespace

SA_DWORD _SA_EditableConfigurationDigest(const EDITABLE_CONFIGURATION* config) {
    SA_DWORD crc = Crc(config, offsetof(EDITABLE_CONFIGURATION, crc));
    for (const EDITABLE_ARRAY* array : config->editable_array_list) {
        if (array != nullptr) {
            crc ^= Crc(array, sizeof(*array));
        }
    }
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr) {
            crc ^= Crc(ld, sizeof(*ld));
        }
    }
    return crc;
}

SA_DWORD _SA_GetTransformationQueueSize(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_DWORD size = 0;
    if (SA_RequestExpansionAbilityBuffer(cda) &&
        SA_Read32(cda->expansion_ability_buffer, 48) > 53) {
        size = cda->expansion_ability_buffer[53];
    }
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config != nullptr) {
        for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
            if (ld != nullptr && (ld->flags & kEditableLDTransformation) != 0) {
                ++size;
            }
        }
    }
    return size;
}

SA_BYTE SA_CanCreateEditableConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    if (cda->editable_configuration != nullptr) {
        return 2;
    }
    if (SA_IsControllerInMixedMode(cda)) {
        for (SA_WORD pd = SA_EnumeratePhysicalDrives(cda, SA_NONE); pd != SA_NONE;
             pd = SA_EnumeratePhysicalDrives(cda, pd)) {
            const SA_WORD flags = cda->physical_drives[pd].flags;
            if ((flags & kPdUsable) != 0 && (flags & kPdConnectorModeDiffers) != 0) {
                return 3;
            }
        }
    }
    const SA_DWORD status = SA_GetControllerStatusWord(cda);
    const SA_QWORD encryption = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0xF) != 1 || (status >> 24) != 1 || (encryption & 0x20020) != 0) {
        return 4;
    }
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 5;
    }
    return 1;
}

SA_BYTE SA_CreateEditableConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanCreateEditableConfiguration(cda) != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = NewConfiguration();
    if (config == nullptr) {
        SC_REPORT_ASSERTION("editable_config != NULL", "Failed to allocate editable config\n");
        return 0;
    }
    Populate(cda, config);
    cda->commit_status = 0;
    cda->editable_configuration = config;
    _SC_DebugPrint(3, 0, "Editable config %p created (crc 0x%08X, %u arrays, %u lds)\n",
                   static_cast<void*>(config), config->crc, config->editable_array_count,
                   config->editable_ld_count);
    return 1;
}

void SA_DestroyEditableConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, );
    FreeConfiguration(cda->editable_configuration);
    cda->editable_configuration = nullptr;
}

SA_BYTE _SA_CanCommitEditableConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if (SA_IsOnlineFirmwareActivationInProgress(cda, true)) {
        return 11;
    }
    if (config->encryption != 0 && (config->flags & kEditHasCryptoOfficerPassword) == 0) {
        return 6;
    }
    if (config->encryption != 0 && (config->flags & kEditHasMasterKey) == 0) {
        return 7;
    }
    if (config->controller_spare_activation_mode != 1 && SparesNeedPredictiveActivation(config)) {
        return 9;
    }
    const bool pending = HasPendingLogicalDriveChanges(config);
    if (pending) {
        for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
            if (ld != nullptr && (ld->flags & kEditableLDNewDrive) != 0 &&
                (ld->flags & kEditableLDLocked) == 0) {
                return 4;
            }
        }
        for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
            if (ld == nullptr || (ld->flags & kEditableLDLUCache) == 0) {
                continue;
            }
            const SA_WORD pair = ld->lu_cache_ld_number;
            if (pair > 63 || config->editable_ld_list[pair] == nullptr ||
                config->editable_ld_list[pair]->lu_cache_ld_number != ld->ld_number) {
                return 10;
            }
        }
    }
    const SA_DWORD queue = _SA_GetTransformationQueueSize(cda);
    if (queue > 64) {
        SC_REPORT_ASSERTION("transformation_queue_size <= 64",
                            "Number of queued transformations exceeds max supported");
        return 3;
    }
    if (pending || config->deleted_ld_count > 0 || (config->flags & 0x3FFFF) != 0 || queue >= 1) {
        return 1;
    }
    return 3;
}

SA_BYTE SA_CanCommitEditableConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const SA_BYTE result = _SA_CanCommitEditableConfiguration(cda);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (result == 1 && (config->flags & kEditEncryptionBits) != 0 &&
        SA_GetControllerEncryptionMode(cda) >= 2 && config->encryption >= 2) {
        return 8;
    }
    return result;
}

SA_BYTE SA_CanCommitEncryptedEditableConfigurationSafe(PCDA cda, SA_BYTE kind, const char* password,
                                                       std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 2;
    }
    if (kind != 0 && (config->flags & kEditCryptoOfficerLogin) != 0) {
        return 17;
    }
    if ((config->flags & kEditEncryptionBits) != 0 &&
        SA_VerifyEncryptionPasswordSafe(cda, kind, password, size) != 1) {
        return 18;
    }
    return _SA_CanCommitEditableConfiguration(cda);
}

SA_BYTE SA_CanCommitEncryptedEditableConfiguration(PCDA cda, SA_BYTE kind, const char* password) {
    return SA_CanCommitEncryptedEditableConfigurationSafe(
        cda, kind, password, password == nullptr ? 0 : std::strlen(password) + 1);
}

SA_QWORD SA_GetEditableConfigurationCommitStatus(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return cda->commit_status;
}

namespace {

// The commit sequence: every step runs, each failure ORs its bit into the status word.
SA_BYTE CommitSequence(PCDA cda, SA_BYTE kind, const char* password, std::size_t size) {
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    _SC_DebugPrint(3, 0, "Committing editable config %p (flags 0x%08X)\n",
                   static_cast<void*>(config), config->flags);
    // What is about to be written, for whoever reads the trace after a failed commit.
    SA_DumpEditableConfiguration(cda, 3);
    SA_QWORD& status = cda->commit_status;
    bool empty = SA_Read16(cda->identify_controller_buffer,
                           IdentifyController::CONFIGURED_LOGICAL_DRIVES) == 0;
    config->commit_password_kind = kind;
    std::memset(config->commit_password, 0, sizeof(config->commit_password));
    if (password != nullptr) {
        for (std::size_t i = 0; i < 16 && i < size && password[i] != 0; ++i) {
            config->commit_password[i] = password[i];
        }
    }

    if (config->deleted_ld_count > 0) {
        if (!_SA_CommitLogicalDriveDeletions(cda, &empty)) {
            status |= 0x1;
        }
    }
    if (config->editable_ld_count > 0) {
        status |= __SA_CommitEditableControllerParameters(cda);
    }
    if (empty) {
        config->flags |= kEditControllerParameters | kEditMNPDelay;
        if (config->editable_ld_count > 0) {
            config->flags |= kEditSurfaceScan;
        }
    }
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld == nullptr || (ld->flags & kEditableLDNewDrive) != 0) {
            continue;
        }
        if ((ld->flags & kEditableLDSparesChanged) != 0) {
            status |= __SA_CommitEditableSpareDriveChanges(cda, ld->ld_number);
        }
        if ((ld->flags & kEditableLDAcceleratorChanged) != 0 &&
            ld->logical_drive_accelerator != 3) {
            status |= __SA_CommitEditableLogicalDriveAcceleratorChanges(cda, ld->ld_number);
        }
    }

    const SA_QWORD encryptionStatus = SA_GetControllerEncryptionStatus(cda);
    const bool configured = (encryptionStatus & 0x1) != 0 && (encryptionStatus & 0x8) != 0;
    if (!configured) {
        status |= _SA_CommitNewLogicalDrives(cda, false);
        status |= __SA_CommitEditableEncryptionConfiguration(cda);
        status |= _SA_CommitNewLogicalDrives(cda, true);
    } else if (config->encryption == 0) {
        status |= __SA_CommitEditableEncryptionConfiguration(cda);
        status |= _SA_CommitNewLogicalDrives(cda, false);
    } else if ((encryptionStatus & 0x800) != 0) {
        status |= _SA_CommitNewLogicalDrives(cda, false);
        status |= _SA_CommitRekeyNewLogicalDrivesAsPlaintext(cda);
        status |= __SA_CommitEditableEncryptionConfiguration(cda);
        status |= _SA_CommitNewLogicalDrives(cda, true);
    } else {
        status |= __SA_CommitEditableEncryptionConfiguration(cda);
        status |= _SA_CommitNewLogicalDrives(cda, false);
        status |= _SA_CommitRekeyNewLogicalDrivesAsPlaintext(cda);
        status |= _SA_CommitNewLogicalDrives(cda, true);
    }
    if (SA_GetControllerEncryptionMode(cda) != 0 && config->encryption != 0) {
        status |= _SA_CommitEncodeDiscardingData(cda);
    }
    status |= _SA_CommitVolatileKeysAndDisable(cda);
    status |= _SA_CommitEditableLogicalDriveLabels(cda);

    if ((config->flags & kEditSurvivalMode) != 0) {
        status |= __SA_CommitEditableControllerSurvivalMode(cda);
    }
    if ((config->flags & kEditControllerParameters) != 0) {
        status |= __SA_CommitEditableControllerParameters(cda);
    }
    if ((config->flags & kEditSurfaceScan) != 0) {
        status |= __SA_CommitEditableControllerSurfaceScan(cda);
    }
    if ((config->flags & kEditMNPDelay) != 0) {
        status |= __SA_CommitEditableControllerMNPDelay(cda);
    }
    if ((config->flags & kEditCache) != 0 && _SA_ControllerAcceptsCacheConfiguration(cda)) {
        status |= __SA_CommitEditableControllerCacheConfig(cda);
    }
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld == nullptr) {
            continue;
        }
        const bool isNew = (ld->flags & kEditableLDNewDrive) != 0;
        if ((ld->flags & kEditableLDSparesChanged) != 0) {
            status |= __SA_CommitEditableSpareDriveChanges(cda, ld->ld_number);
        }
        if ((ld->flags & kEditableLDAcceleratorChanged) != 0 &&
            ld->logical_drive_accelerator == 3 && !isNew) {
            status |= __SA_CommitEditableLogicalDriveAcceleratorChanges(cda, ld->ld_number);
        }
        if ((ld->flags & kEditableLDLUCache) != 0) {
            status |= __SA_CommitEditableLUCacheLogicalDriveChanges(cda, ld->ld_number);
        }
    }
    status |= _SA_CommitEncodeAndRekey(cda);
    status |= _SA_CommitEditableTransformations(cda);

    _SC_RescanBus(cda->controller_descriptor);
    SA_ReinitializeCDA(cda);
    SA_DestroyEditableConfiguration(cda);
    return status == 0 ? 1 : 3;
}

} // namespace

SA_BYTE SA_CommitEditableConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_CanCommitEditableConfiguration(cda) != 1) {
        return 2;
    }
    EDITABLE_CONFIGURATION* now = NewConfiguration();
    if (now == nullptr) {
        SC_REPORT_ASSERTION("secondary_config != NULL",
                            "Failed to allocate secondary editable config\n");
        _SC_DebugPrint(1, 0, "Could not test editable config crc\n");
        return 4;
    }
    Populate(cda, now);
    const bool same = now->crc == cda->editable_configuration->crc;
    FreeConfiguration(now);
    if (!same) {
        _SC_DebugPrint(1, 0, "Editable config crc check failed\n");
        return 4;
    }
    const SA_BYTE result = CommitSequence(cda, 255, nullptr, 0);
    _SC_DebugPrint(3, 0, "%s(%p):%u/%llx\n", __func__, static_cast<void*>(cda), result,
                   static_cast<unsigned long long>(cda->commit_status));
    return result;
}

SA_BYTE SA_CommitEncryptedEditableConfigurationSafe(PCDA cda, SA_BYTE kind, const char* password,
                                                    std::size_t size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_CanCommitEncryptedEditableConfigurationSafe(cda, kind, password, size) != 1) {
        return 2;
    }
    return CommitSequence(cda, kind, password, size);
}

SA_BYTE SA_CommitEncryptedEditableConfiguration(PCDA cda, SA_BYTE kind, const char* password) {
    return SA_CommitEncryptedEditableConfigurationSafe(
        cda, kind, password, password == nullptr ? 0 : std::strlen(password) + 1);
}

// ---------------------------------------------------------------------------------------------
// Commit steps of the controller settings.

namespace {

void Put16(SA_BYTE* buffer, SA_DWORD at, SA_WORD value) {
    std::memcpy(buffer + at, &value, 2);
}

void Put32(SA_BYTE* buffer, SA_DWORD at, SA_DWORD value) {
    std::memcpy(buffer + at, &value, 4);
}

void SetBit(SA_BYTE& byte, SA_BYTE mask, bool on) {
    byte = static_cast<SA_BYTE>(on ? (byte | mask) : (byte & ~mask));
}

// The 16-byte unique id of an editable boot volume; false when it cannot be read.
bool BootVolumeId(PCDA cda, const EDITABLE_BOOT_VOLUME& volume, SA_BYTE id[16]) {
    std::memset(id, 0, 16);
    if (volume.dev_number == SA_NONE) {
        return true;
    }
    switch (volume.type) {
    case 0:
        if (volume.dev_number < kMaxLogicalDrivesSupported &&
            SA_RequestIdentifyLogicalDriveBuffer(cda, volume.dev_number)) {
            std::memcpy(
                id, cda->logical_drives[volume.dev_number].identify_logical_drive_buffer + 102, 16);
            return true;
        }
        return false;
    case 1: {
        if (volume.dev_number >= kMaxPhysicalDrivesSupported) {
            return false;
        }
        auto* reply = static_cast<SA_BYTE*>(SC_MALLOC(kIdentifyPhysicalDeviceLength));
        if (reply == nullptr) {
            return false;
        }
        const bool read = _SA_IdentifyPhysicalDevice(cda, volume.dev_number, reply);
        if (read) {
            std::memcpy(id, reply + 2015, 16);
        }
        SC_FREE(reply);
        return read;
    }
    case 2:
        if (!SA_RequestRemoteVolumeRecords(cda) || volume.dev_number >= cda->remote_volume_count) {
            _SC_DebugPrint(1, 0, "Invalid remote volume number %u\n", volume.dev_number);
            return false;
        }
        std::memcpy(id, cda->remote_volumes[volume.dev_number].device_unique_id, 16);
        return true;
    default:
        return false;
    }
}

// Sends an updated buffer when it differs from its copy; frees it otherwise.
template <typename Send>
bool SendIfChanged(SA_BYTE* buffer, const SA_BYTE* copy, SA_DWORD length, const char* setting,
                   const char* noChanges, Send send) {
    if (std::memcmp(buffer, copy, length) == 0) {
        _SC_DebugPrint(2, 0, "%s", noChanges);
        SC_FREE(buffer);
        return true;
    }
    _SC_DebugPrint(2, 0, "%s", setting);
    return send(buffer);
}

} // namespace

SA_QWORD __SA_CommitEditableControllerParameters(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_BYTE* buffer = SA_GetControllerParametersBufferForUpdate(cda);
    if (config == nullptr || buffer == nullptr) {
        SC_REPORT_ASSERTION("ctrl_param_buffer != NULL",
                            "Failed to get ctrl param buffer for config\n");
        if (buffer != nullptr) {
            SC_FREE(buffer);
        }
        return 0x2;
    }
    SA_BYTE copy[kControllerParametersLength];
    std::memcpy(copy, buffer, sizeof(copy));
    SetBit(buffer[125], 0x80, config->controller_spare_activation_mode == 1);
    if (SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        std::memcpy(buffer + 280, config->controller_drive_write_cache_policy, 6);
    } else {
        SetBit(buffer[125], 0x01, config->controller_drive_write_cache_policy[0] == 1);
    }
    SetBit(buffer[5], 0x08, config->controller_parity_RAID_DPO == 0);
    SetBit(buffer[5], 0x04, config->controller_RAID6x_IRP == 0);
    SetBit(buffer[5], 0x10, config->controller_inconsistency_event_notification == 1);
    const bool rebuildPriority = SA_ControllerSupportsRebuildPriority(cda);
    switch (config->controller_rebuild_priority) {
    case 0:
        buffer[14] = rebuildPriority ? 64 : 0;
        break;
    case 1:
        buffer[14] = rebuildPriority ? 72 : 64;
        break;
    case 2:
        buffer[14] = 76;
        break;
    case 3:
        buffer[14] = 118;
        break;
    default:
        break;
    }
    switch (config->controller_transformation_priority) {
    case 0:
        buffer[15] = 0;
        break;
    case 1:
        buffer[15] = 64;
        break;
    case 2:
        buffer[15] = 118;
        break;
    default:
        break;
    }
    buffer[10] = config->controller_pd_elevator_sort == 1 ? 1 : 0;
    static const SA_WORD kQueueDepths[] = {0xFFFF, 2, 4, 8, 16, 32};
    if (config->controller_max_drive_request_queue_depth <= 5) {
        Put16(buffer, 6, kQueueDepths[config->controller_max_drive_request_queue_depth]);
    }
    if (config->controller_fls_setting <= 5) {
        Put16(buffer, 204, config->controller_fls_setting);
    }
    Put32(buffer, 224,
          config->controller_write_cache_bypass_threshold == 0
              ? 65
              : config->controller_write_cache_bypass_threshold);
    if (config->controller_sanitize_lock <= 2) {
        buffer[279] =
            static_cast<SA_BYTE>((buffer[279] & 0x0F) | (config->controller_sanitize_lock << 4));
    }
    if (config->controller_notify_on_any_broadcast == 2 ||
        config->controller_notify_on_any_broadcast == 3) {
        SA_DWORD word = SA_Read32(buffer, 200);
        word =
            config->controller_notify_on_any_broadcast == 3 ? (word | 0x4000) : (word & ~0x4000u);
        Put32(buffer, 200, word);
    }
    SA_BYTE id[16];
    if ((config->controller_bootable_volume_flags & 0x1) != 0 &&
        BootVolumeId(cda, config->controller_primary_boot_volume, id)) {
        std::memcpy(buffer + 156, id, 16);
    }
    if ((config->controller_bootable_volume_flags & 0x2) != 0 &&
        BootVolumeId(cda, config->controller_secondary_boot_volume, id)) {
        std::memcpy(buffer + 172, id, 16);
    }
    const bool done = SendIfChanged(
        buffer, copy, sizeof(copy), "Setting ctrl params\n", "No changes for ctrl params\n",
        [cda](SA_BYTE* b) { return SA_SetControllerParametersBuffer(cda, b); });
    if (!done) {
        _SC_DebugPrint(1, 0, "Set ctrl params failed\n");
        return 0x2;
    }
    return 0;
}

bool _SA_ControllerAcceptsCacheConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (SA_ControllerSupportsSenseFeature(cda)) {
        return SA_RequestSenseFeatureBuffer(cda) && SA_ControllerFeature0101_0_04(cda);
    }
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    const SA_BYTE* id = cda->identify_controller_buffer;
    return (SA_Read32(id, IdentifyController::FLAGS) & 0x100000) != 0 &&
           SA_Read32(id, IdentifyController::FIXED_LENGTH) > 286 &&
           (SA_Read32(id, IdentifyController::EXTENDED) & 0x80) == 0;
}

SA_QWORD __SA_CommitEditableControllerCacheConfig(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x8000);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_BYTE* buffer = SA_GetCacheConfigStatusBufferForUpdate(cda);
    if (config == nullptr || buffer == nullptr) {
        SC_REPORT_ASSERTION("cache_config_buffer != NULL",
                            "Failed to get cache config status buffer\n");
        if (buffer != nullptr) {
            SC_FREE(buffer);
        }
        return 0x8000;
    }
    SA_BYTE copy[kCacheConfigStatusLength];
    std::memcpy(copy, buffer, sizeof(copy));
    SetBit(buffer[15], 0x02, config->controller_nbwc == 0);
    SetBit(buffer[15], 0x04, config->controller_wait_for_cache_room == 1);
    const SA_WORD total = SA_Read16(buffer, 38);
    const unsigned shift = buffer[217] & 0x1F;
    SA_DWORD percent = config->controller_read_cache_percent;
    bool split = true;
    if (percent == 255) {
        percent = buffer[226];
        split = percent % 5 != 0;
        percent = (percent + 4) / 5 * 5;
    }
    const auto setShares = [&](SA_QWORD readPercent) {
        const SA_QWORD shifted = static_cast<SA_QWORD>(total) << shift;
        const auto read = static_cast<SA_WORD>((shifted * readPercent / 100) >> shift);
        Put16(buffer, 4, read);
        Put16(buffer, 6, static_cast<SA_WORD>(total - read));
    };
    if (split && percent <= 100) {
        setShares(percent);
    }
    buffer[8] = 1;
    const SA_WORD mapOffset = SA_Read16(buffer, 9);
    const SA_WORD mapBytes = static_cast<SA_WORD>(SA_Read16(buffer, 20) / 8);
    const bool map = mapOffset != 0 && mapOffset + mapBytes <= kCacheConfigStatusLength;
    if (map) {
        std::memset(buffer + mapOffset, 0xFF, mapBytes);
        Put32(buffer, 0, 0);
    } else {
        Put32(buffer, 0, 0xFFFFFFFF);
    }
    bool anyLogicalDrive = false;
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld == nullptr) {
            continue;
        }
        anyLogicalDrive = true;
        if (ld->logical_drive_accelerator != 2 && ld->logical_drive_accelerator != 4) {
            continue;
        }
        const SA_WORD n = ld->ld_number;
        if (map) {
            if (n / 8u < mapBytes) {
                buffer[mapOffset + n / 8] =
                    static_cast<SA_BYTE>(buffer[mapOffset + n / 8] & ~(1u << (n % 8)));
            }
        } else if (n < 32) {
            Put32(buffer, 0, SA_Read32(buffer, 0) & ~(1u << n));
        }
    }
    if (anyLogicalDrive) {
        bool allCacheless = true;
        if (map) {
            for (SA_WORD i = 0; i < mapBytes; ++i) {
                allCacheless = allCacheless && buffer[mapOffset + i] == 0xFF;
            }
        } else {
            allCacheless = SA_Read32(buffer, 0) == 0xFFFFFFFF;
        }
        if (allCacheless) {
            setShares(100);
        } else {
            buffer[8] = 0;
        }
    }
    if (SA_Read16(buffer, 40) == 0 && config->controller_nbwc != 0 && SA_Read16(buffer, 6) != 0) {
        setShares(100);
    }
    const bool done = SendIfChanged(
        buffer, copy, sizeof(copy), "Setting cache config\n", "No changes for cache config\n",
        [cda](SA_BYTE* b) { return SA_SetCacheConfigStatusBuffer(cda, b); });
    if (!done) {
        _SC_DebugPrint(1, 0, "Set cache config failed\n");
        return 0x8000;
    }
    return 0;
}

SA_QWORD __SA_CommitEditableControllerSurvivalMode(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x2000);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_BYTE* buffer = SA_GetControllerSurvivalPowerModeBufferForUpdate(cda);
    if (config == nullptr || buffer == nullptr) {
        SC_REPORT_ASSERTION("power_mode_buffer != NULL", "Failed to get power mode buffer\n");
        if (buffer != nullptr) {
            SC_FREE(buffer);
        }
        return 0x2000;
    }
    buffer[0] = config->controller_survival_mode != 0 ? 1 : 0;
    _SC_DebugPrint(2, 0, "Setting power mode config\n");
    if (!SA_SetControllerSurvivalPowerModeBuffer(cda, buffer)) {
        _SC_DebugPrint(1, 0, "Set power mode config failed\n");
        return 0x2000;
    }
    return 0;
}

SA_QWORD __SA_CommitEditableControllerSurfaceScan(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x4000);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_BYTE* buffer = SA_GetSurfaceStatusBufferForUpdate(cda);
    if (config == nullptr || buffer == nullptr) {
        SC_REPORT_ASSERTION("surface_buffer != NULL", "Failed to get surface scan buffer\n");
        if (buffer != nullptr) {
            SC_FREE(buffer);
        }
        return 0x4000;
    }
    Put16(buffer, 0,
          config->controller_surface_scan_priority > 300
              ? 30
              : config->controller_surface_scan_priority);
    buffer[2] = config->controller_parallel_surface_scan_count == 0
                    ? 1
                    : config->controller_parallel_surface_scan_count;
    _SC_DebugPrint(2, 0, "Setting surface scan settings\n");
    if (!SA_SetSurfaceScanBuffer(cda, buffer)) {
        _SC_DebugPrint(1, 0, "Set surface scan failed\n");
        return 0x4000;
    }
    return 0;
}

SA_QWORD __SA_CommitEditableControllerMNPDelay(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x2);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    SA_BYTE* buffer = SA_GetMNPDelayBufferForUpdate(cda);
    if (config == nullptr || buffer == nullptr) {
        SC_REPORT_ASSERTION("mnp_buffer != NULL", "Failed to get MNP delay buffer\n");
        if (buffer != nullptr) {
            SC_FREE(buffer);
        }
        return 0x2;
    }
    Put16(buffer, 0,
          config->controller_mnp_analysis_delay == 0xFFFF ? 60
                                                          : config->controller_mnp_analysis_delay);
    _SC_DebugPrint(2, 0, "Setting MNP settings\n");
    if (!SA_SetMNPDelayBuffer(cda, buffer)) {
        _SC_DebugPrint(1, 0, "Set MNP failed\n");
        return 0x2;
    }
    return 0;
}

SA_BYTE __SA_SetBootableVolume(PCDA cda, SA_BYTE precedence, const SA_BYTE id[16]) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_BYTE* buffer = SA_GetControllerParametersBufferForUpdate(cda);
    if (buffer == nullptr) {
        return 0;
    }
    SA_BYTE copy[kControllerParametersLength];
    std::memcpy(copy, buffer, sizeof(copy));
    if (precedence == 1 || precedence == 3) {
        std::memcpy(buffer + 156, id, 16);
    }
    if (precedence == 2 || precedence == 3) {
        std::memcpy(buffer + 172, id, 16);
    }
    if (std::memcmp(buffer, copy, sizeof(copy)) == 0) {
        _SC_DebugPrint(2, 0, "No change to precedence:%u boot volumes\n", precedence);
        SC_FREE(buffer);
        return 1;
    }
    if (!SA_SetControllerParametersBuffer(cda, buffer)) {
        _SC_DebugPrint(1, 0, "Failed to set precedence:%u boot volumes\n", precedence);
        return 0;
    }
    return 1;
}

void _SA_ValidateEditableBootVolumes(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, );
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return;
    }
    for (EDITABLE_BOOT_VOLUME* volume :
         {&config->controller_primary_boot_volume, &config->controller_secondary_boot_volume}) {
        if (volume->dev_number == SA_NONE) {
            continue;
        }
        bool gone = false;
        if (volume->type == 0) {
            gone = volume->dev_number >= kMaxLogicalDrivesSupported ||
                   config->editable_ld_list[volume->dev_number] == nullptr;
        } else if (volume->type == 1) {
            const SA_WORD pd = volume->dev_number;
            gone = pd >= kMaxPhysicalDrivesSupported ||
                   (config->physical_drives[pd].usage != 1 &&
                    config->physical_drives[pd].usage != 10) ||
                   !_SA_IsPhysicalDriveBootCandidate(cda, pd);
        }
        if (gone) {
            volume->dev_number = SA_NONE;
            config->flags |= kEditControllerParameters;
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Immediate controller settings.

namespace {

bool BootVolumeSelectionSupported(PCDA cda) {
    return SA_RequestIdentifyControllerBuffer(cda) &&
           (SA_Read32(cda->identify_controller_buffer, IdentifyController::FLAGS) & 0x10000000) !=
               0;
}

} // namespace

SA_BYTE SA_CanClearControllerBootVolume(PCDA cda, SA_BYTE precedence) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 4;
    }
    if (!BootVolumeSelectionSupported(cda)) {
        return 2;
    }
    return precedence >= 1 && precedence <= 3 ? 1 : 3;
}

SA_BYTE SA_DoClearControllerBootVolume(PCDA cda, SA_BYTE precedence) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanClearControllerBootVolume(cda, precedence) != 1) {
        return 0;
    }
    static const SA_BYTE kNone[16] = {};
    return __SA_SetBootableVolume(cda, precedence, kNone);
}

SA_BYTE SA_CanSetControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type, SA_WORD number) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 8;
    }
    if (!BootVolumeSelectionSupported(cda)) {
        return 2;
    }
    if (precedence < 1 || precedence > 3) {
        return 3;
    }
    switch (type) {
    case 0:
        return _SA_IsLogicalDriveUsable(cda, number) == 1 ? 1 : 5;
    case 1:
        if (!SA_ControllerSupportsPerConnectorModes(cda)) {
            return 4;
        }
        return _SA_IsPhysicalDriveBootCandidate(cda, number) ? 1 : 6;
    case 2:
        return SA_RequestRemoteVolumeRecords(cda) && number < cda->remote_volume_count ? 1 : 7;
    default:
        return 4;
    }
}

SA_BYTE SA_DoSetControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type, SA_WORD number) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanSetControllerBootVolume(cda, precedence, type, number) != 1) {
        return 0;
    }
    SA_BYTE id[16] = {};
    if (type == 0) {
        if (!SA_RequestIdentifyLogicalDriveBuffer(cda, number)) {
            return 0;
        }
        std::memcpy(id, cda->logical_drives[number].identify_logical_drive_buffer + 102, 16);
    } else if (type == 1) {
        const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, number);
        if (copy == nullptr) {
            return 0;
        }
        std::memcpy(id, copy->bDeviceUniqueID, 16);
    } else {
        std::memcpy(id, cda->remote_volumes[number].device_unique_id, 16);
    }
    return __SA_SetBootableVolume(cda, precedence, id);
}

SA_BYTE _SA_ClearBootVolumeRole(PCDA cda, SA_BYTE type, SA_WORD number) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const bool primary = SA_GetControllerBootVolume(cda, 1, type) == number;
    const bool secondary = SA_GetControllerBootVolume(cda, 2, type) == number;
    if (!primary && !secondary) {
        return 1;
    }
    return SA_DoClearControllerBootVolume(cda, primary && secondary ? 3 : primary ? 1 : 2);
}

SA_BYTE SA_CanChangeControllerMode(PCDA cda, SA_BYTE mode) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (mode > 2) {
        return 2;
    }
    if (SA_ControllerConnectorModeCapability(cda, mode) == 0) {
        return 4;
    }
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 64;
    }
    const SA_WORD info = SA_GetControllerModeInfo(cda);
    if (((info >> 3) & 0x7) == mode + 2u) {
        return 8;
    }
    if (mode == 1 && (info & 0x7) != 3) {
        const bool encryption = (SA_GetControllerEncryptionStatus(cda) & 0x8) != 0;
        if (SA_Read16(cda->identify_controller_buffer,
                      IdentifyController::CONFIGURED_LOGICAL_DRIVES) != 0) {
            return encryption ? 48 : 16;
        }
        if (encryption) {
            return 32;
        }
    }
    return 1;
}

SA_BYTE SA_DoChangeControllerMode(PCDA cda, SA_BYTE mode) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanChangeControllerMode(cda, mode) != 1) {
        return 0;
    }
    const SA_WORD info = SA_GetControllerModeInfo(cda);
    SA_BYTE* buffer = SA_GetControllerParametersBufferForUpdate(cda);
    bool sent = false;
    if (buffer != nullptr) {
        bool filled = true;
        if ((info & 0x100) != 0) {
            std::memset(buffer + 207, mode, 16);
        } else if ((info & 0x80) != 0) {
            if (mode != 2) {
                buffer[123] = static_cast<SA_BYTE>((buffer[123] & ~0x0C) | (mode == 1 ? 0x08 : 0));
            }
        } else if ((info & 0x40) != 0) {
            buffer[123] = static_cast<SA_BYTE>((buffer[123] & ~0x0C) | (mode == 1 ? 0x0C : 0));
        } else {
            filled = false;
        }
        if (filled) {
            sent = SA_SetControllerParametersBuffer(cda, buffer);
        } else {
            SC_FREE(buffer);
        }
    }
    if (sent && mode == 0) {
        for (SA_WORD pd = SA_EnumerateMappedPhysicalDrives(cda, SA_NONE); pd != SA_NONE;
             pd = SA_EnumerateMappedPhysicalDrives(cda, pd)) {
            _SA_ClearBootVolumeRole(cda, 1, pd);
        }
    }
    SA_ReinitializeCDA(cda);
    return sent ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Clear configuration.

SA_DWORD SA_CanClearConfiguration(PCDA cda, SA_DWORD options) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 0x80000000;
    }
    SA_DWORD result = 0;
    if ((options & kClearConfigurationRemoveLogicalDrives) != 0) {
        if (SA_IsControllerInHBAMode(cda) || SA_IsControllerConfiguredForHBAMode(cda)) {
            result |= 0x40;
        } else if (SA_RequestIdentifyControllerBuffer(cda) &&
                   SA_Read16(cda->identify_controller_buffer,
                             IdentifyController::CONFIGURED_LOGICAL_DRIVES) != 0) {
            result |= kClearConfigurationRemoveLogicalDrives;
        } else {
            result |= 0x20;
        }
    }
    if ((options & kClearConfigurationRemoveEncryption) != 0) {
        const SA_BYTE r = SA_CanClearControllerEncryptionSafe(cda, nullptr, 0);
        if (r == 2) {
            result |= 0x100;
        } else if (r == 3) {
            result |= 0x200;
        } else if ((result & kClearConfigurationRemoveLogicalDrives) != 0) {
            result |= kClearConfigurationRemoveEncryption;
        } else if (r == 5) {
            result |= 0x1000;
        } else if (r == 4) {
            result |= 0x800;
        } else {
            result |= kClearConfigurationRemoveEncryption;
        }
    }
    if ((options & kClearConfigurationClearNVRAM) != 0) {
        // The controller's pages carry no capability for it that this library knows.
        result |= 0x8000;
    }
    if ((options & kClearConfigurationClearPhysicalDriveCCM) != 0) {
        result |= 0x10000;
        for (SA_WORD pd = SA_EnumeratePhysicalDrives(cda, SA_NONE); pd != SA_NONE;
             pd = SA_EnumeratePhysicalDrives(cda, pd)) {
            result &= ~0x10000u;
            switch (SA_CanClearPhysicalDriveConfiguration(cda, pd)) {
            case 1:
                result |= kClearConfigurationClearPhysicalDriveCCM;
                break;
            case 4:
                result |= 0x40000;
                break;
            case 5:
                result |= 0x20000;
                break;
            case 3:
                result |= 0x80000;
                break;
            default:
                break;
            }
        }
    }
    return result;
}

SA_DWORD SA_DoClearConfiguration(PCDA cda, SA_DWORD options) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_DWORD allowed =
        options & SA_CanClearConfiguration(cda, options) &
        (kClearConfigurationRemoveLogicalDrives | kClearConfigurationRemoveEncryption |
         kClearConfigurationClearNVRAM | kClearConfigurationClearPhysicalDriveCCM);
    // Only an option whose commands succeeded is reported as run, so that a caller never takes a
    // failed clear for a done one.
    SA_DWORD done = 0;
    bool ran = false;
    if ((allowed & kClearConfigurationRemoveLogicalDrives) != 0) {
        ran = true;
        for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
             ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
            _SA_WipeLogicalDrivePartitionSignatures(cda, ld);
        }
        const SA_BYTE removed = cda->controller_class < 4
                                    ? __SA_DeleteAllLogicalDrives(cda)
                                    : SA_ClearConfiguration(cda, 1, 0xFFFFFFFF, 1);
        if (removed == 1) {
            done |= kClearConfigurationRemoveLogicalDrives;
        }
    }
    if ((allowed & kClearConfigurationRemoveEncryption) != 0) {
        if (ran) {
            SA_ReinitializeCDA(cda);
        }
        ran = true;
        if (SA_ClearControllerEncryptionSafe(cda, nullptr, 0)) {
            done |= kClearConfigurationRemoveEncryption;
        }
    }
    if ((allowed & kClearConfigurationClearNVRAM) != 0) {
        ran = true;
        if (SA_ClearConfiguration(cda, 4, 0xFFFFFFFF, 1) == 1) {
            done |= kClearConfigurationClearNVRAM;
        }
    }
    if ((allowed & kClearConfigurationClearPhysicalDriveCCM) != 0) {
        std::vector<SA_WORD> drives;
        for (SA_WORD pd = SA_EnumeratePhysicalDrives(cda, SA_NONE); pd != SA_NONE;
             pd = SA_EnumeratePhysicalDrives(cda, pd)) {
            if (SA_CanClearPhysicalDriveConfiguration(cda, pd) == 1) {
                drives.push_back(pd);
            }
        }
        ran = true;
        bool all = !drives.empty();
        for (SA_WORD pd : drives) {
            all = SA_ClearPhysicalDriveConfiguration(cda, pd) == 1 && all;
        }
        if (all) {
            done |= kClearConfigurationClearPhysicalDriveCCM;
        }
    }
    if (ran) {
        SA_ReinitializeCDA(cda);
    }
    return done;
}

// ---------------------------------------------------------------------------------------------
// Editable controller settings.

namespace {

bool NoLogicalDrives(const EDITABLE_CONFIGURATION* config) {
    return config->editable_ld_count == 0;
}

bool CacheUnusable(PCDA cda) {
    return !SA_RequestCacheConfigStatusBuffer(cda) || cda->cache_config_status_buffer[210] == 0;
}

bool BackupPowerDown(PCDA cda) {
    const SA_DWORD bits = (SA_GetControllerStatusWord(cda) >> 4) & 0xF;
    return bits == 3 || bits == 4;
}

bool HBAMode(PCDA cda) {
    return SA_IsControllerInHBAMode(cda) || SA_IsControllerConfiguredForHBAMode(cda);
}

// Whether some editable logical drive is a plain data drive that uses the controller's cache.
bool CachedLogicalDrive(const EDITABLE_CONFIGURATION* config) {
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && (ld->flags & (kEditableLDLUCache | kEditableLDMemberStates)) == 0 &&
            ld->logical_drive_accelerator != 3 && ld->logical_drive_accelerator != 4) {
            return true;
        }
    }
    return false;
}

SA_BYTE DriveKindCount(PCDA cda) {
    return (SA_ControllerSupportedDriveKinds(cda) & 0x2) != 0 ? 6 : 4;
}

bool TypeHasConnector(PCDA cda, SA_BYTE type) {
    const bool raid = SA_ControllerConnectorModeCapability(cda, 0) != 0;
    const bool hba = SA_ControllerConnectorModeCapability(cda, 1) != 0;
    const bool mixed = SA_ControllerConnectorModeCapability(cda, 2) != 0;
    switch (type) {
    case 0:
        return mixed || raid;
    case 1:
        return mixed;
    case 2:
        return hba;
    default:
        return raid || hba || mixed;
    }
}

// Logs and applies a change whose check gave `check`.
template <typename Apply>
SA_BYTE Apply1(PCDA cda, const char* name, SA_DWORD argument, SA_BYTE check, Apply apply) {
    _SC_DebugPrint(3, 0, "%s(%p, %u):%u\n", name, static_cast<void*>(cda), argument, check);
    if (check != 1) {
        return 0;
    }
    apply(*cda->editable_configuration);
    return 1;
}

} // namespace

#define SA_EDITABLE_CONFIG_OR(code)                                                                \
    SA_LOCK_CDA_OR_RETURN(cda, code);                                                              \
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;                            \
    if (config == nullptr) {                                                                       \
        return code;                                                                               \
    }

SA_BYTE SA_CanChangeEditableControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type,
                                                 SA_WORD number) {
    SA_EDITABLE_CONFIG_OR(2);
    if (!SA_RequestIdentifyControllerBuffer(cda) ||
        (SA_Read32(cda->identify_controller_buffer, IdentifyController::FLAGS) & 0x10000000) == 0) {
        return 6;
    }
    if (precedence < 1 || precedence > 3) {
        return 3;
    }
    if (type > 2) {
        return 4;
    }
    if (number == SA_NONE) {
        return 5;
    }
    if (type == 1) {
        const SA_BYTE usage =
            number < kMaxPhysicalDrivesSupported ? config->physical_drives[number].usage : 0;
        if ((usage != 1 && usage != 10) || !SA_ControllerSupportsPerConnectorModes(cda) ||
            !_SA_IsPhysicalDriveBootCandidate(cda, number)) {
            return 7;
        }
    } else if (type == 2) {
        if (!SA_RequestRemoteVolumeRecords(cda) || number >= cda->remote_volume_count) {
            return 9;
        }
    } else {
        const EDITABLE_LOGICAL_DRIVE* ld =
            number < kMaxLogicalDrivesSupported ? config->editable_ld_list[number] : nullptr;
        if (ld == nullptr || (ld->flags & (kEditableLDLUCache | 0x600000)) != 0) {
            return 8;
        }
    }
    const auto is = [&](const EDITABLE_BOOT_VOLUME& v) {
        return v.type == type && v.dev_number == number;
    };
    const bool primary = is(config->controller_primary_boot_volume);
    const bool secondary = is(config->controller_secondary_boot_volume);
    if ((precedence == 1 && primary) || (precedence == 2 && secondary) ||
        (precedence == 3 && primary && secondary)) {
        return 10;
    }
    return 1;
}

SA_BYTE SA_ChangeEditableControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type,
                                              SA_WORD number) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanChangeEditableControllerBootVolume(cda, precedence, type, number);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u, %u):%u\n", __func__, static_cast<void*>(cda), precedence,
                   type, number, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (precedence == 1 || precedence == 3) {
        config->controller_primary_boot_volume = {type, number};
        config->controller_bootable_volume_flags |= 0x1;
    }
    if (precedence == 2 || precedence == 3) {
        config->controller_secondary_boot_volume = {type, number};
        config->controller_bootable_volume_flags |= 0x2;
    }
    config->flags |= kEditControllerParameters;
    return 1;
}

SA_BYTE SA_CanClearEditableControllerBootVolume(PCDA cda, SA_BYTE precedence) {
    SA_EDITABLE_CONFIG_OR(2);
    if (!SA_RequestIdentifyControllerBuffer(cda) ||
        (SA_Read32(cda->identify_controller_buffer, IdentifyController::FLAGS) & 0x10000000) == 0) {
        return 5;
    }
    if (precedence < 1 || precedence > 3) {
        return 3;
    }
    const bool primaryNone = config->controller_primary_boot_volume.dev_number == SA_NONE;
    const bool secondaryNone = config->controller_secondary_boot_volume.dev_number == SA_NONE;
    if ((precedence == 1 && primaryNone) || (precedence == 2 && secondaryNone) ||
        (precedence == 3 && primaryNone && secondaryNone)) {
        return 4;
    }
    return 1;
}

SA_BYTE SA_ClearEditableControllerBootVolume(PCDA cda, SA_BYTE precedence) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, precedence,
                  SA_CanClearEditableControllerBootVolume(cda, precedence),
                  [precedence](EDITABLE_CONFIGURATION& c) {
                      if (precedence == 1 || precedence == 3) {
                          c.controller_primary_boot_volume.dev_number = SA_NONE;
                          c.controller_bootable_volume_flags |= 0x1;
                      }
                      if (precedence == 2 || precedence == 3) {
                          c.controller_secondary_boot_volume.dev_number = SA_NONE;
                          c.controller_bootable_volume_flags |= 0x2;
                      }
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerDPO(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (!SA_ControllerSupportsDPO(cda)) {
        return 6;
    }
    if (value > 1) {
        return 3;
    }
    if (NoLogicalDrives(config)) {
        return 4;
    }
    return value == config->controller_parity_RAID_DPO ? 5 : 1;
}

SA_BYTE SA_ChangeEditableControllerDPO(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerDPO(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_parity_RAID_DPO = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerDriveWriteCacheMode(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        return SA_CanChangeEditableControllerDriveWriteCachePolicy(cda, 255, 0, value);
    }
    if (value != 1 && value != 2) {
        return 5;
    }
    if (NoLogicalDrives(config)) {
        return 6;
    }
    if (!SA_ControllerSupportsDriveWriteCacheMode(cda)) {
        return 3;
    }
    return value == config->controller_drive_write_cache_policy[0] ? 4 : 1;
}

SA_BYTE SA_ChangeEditableControllerDriveWriteCacheMode(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        return SA_ChangeEditableControllerDriveWriteCachePolicy(cda, 255, 0, value);
    }
    return Apply1(cda, __func__, value,
                  SA_CanChangeEditableControllerDriveWriteCacheMode(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_drive_write_cache_policy[0] = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerDriveWriteCachePolicy(PCDA cda, SA_BYTE kind, SA_BYTE type,
                                                            SA_BYTE policy) {
    SA_EDITABLE_CONFIG_OR(2);
    if (kind != 255) {
        return 7;
    }
    if (!SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        if (type != 0) {
            return 8;
        }
        return SA_CanChangeEditableControllerDriveWriteCacheMode(cda, policy);
    }
    if (type > 2 && type != 255) {
        return 8;
    }
    if (!TypeHasConnector(cda, type)) {
        return 10;
    }
    if (policy > (SA_ControllerSupportsDriveWriteCachePolicyValue3(cda) ? 3 : 2)) {
        return 5;
    }
    return 1;
}

SA_BYTE SA_ChangeEditableControllerDriveWriteCachePolicy(PCDA cda, SA_BYTE kind, SA_BYTE type,
                                                         SA_BYTE policy) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        return type == 0 && kind == 255
                   ? SA_ChangeEditableControllerDriveWriteCacheMode(cda, policy)
                   : 0;
    }
    const SA_BYTE check =
        SA_CanChangeEditableControllerDriveWriteCachePolicy(cda, kind, type, policy);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u, %u):%u\n", __func__, static_cast<void*>(cda), kind, type,
                   policy, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    const SA_BYTE kinds = DriveKindCount(cda);
    for (SA_BYTE k = 0; k < kinds; ++k) {
        for (SA_BYTE t = 0; t < 3; ++t) {
            if (type == 255 || type == t) {
                SA_BYTE& byte = config->controller_drive_write_cache_policy[k];
                byte =
                    static_cast<SA_BYTE>((byte & ~(0x3 << (2 * t))) | ((policy & 0x3) << (2 * t)));
            }
        }
    }
    config->flags |= kEditControllerParameters;
    return 1;
}

namespace {

// The common shape of the simple settings: value limit, support, logical drives, sameness.
SA_BYTE SimpleCheck(const EDITABLE_CONFIGURATION* config, bool tooLarge, SA_BYTE tooLargeCode,
                    bool supported, SA_BYTE unsupportedCode, SA_BYTE noLdCode, bool same,
                    SA_BYTE sameCode) {
    if (tooLarge) {
        return tooLargeCode;
    }
    if (!supported) {
        return unsupportedCode;
    }
    if (NoLogicalDrives(config)) {
        return noLdCode;
    }
    return same ? sameCode : 1;
}

} // namespace

SA_BYTE SA_CanChangeEditableControllerElevatorSort(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    return SimpleCheck(config, value > 1, 3, true, 0, 4,
                       value == config->controller_pd_elevator_sort, 5);
}

SA_BYTE SA_ChangeEditableControllerElevatorSort(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerElevatorSort(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_pd_elevator_sort = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerExpandPriority(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    const SA_BYTE common = SimpleCheck(config, value > 2, 3, true, 0, 4,
                                       value == config->controller_transformation_priority, 5);
    if (common != 1) {
        return common;
    }
    if (SA_ControllerFeature0A01_0_01(cda) && (!SA_RequestExpansionAbilityBuffer(cda) ||
                                               (SA_Read32(cda->expansion_ability_buffer, 4) == 0 &&
                                                (cda->expansion_ability_buffer[0] & 0x20) == 0))) {
        return 6;
    }
    return 1;
}

SA_BYTE SA_ChangeEditableControllerExpandPriority(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerExpandPriority(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_transformation_priority = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerFLS(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    return SimpleCheck(config, value > 5, 3, true, 0, 4, value == config->controller_fls_setting,
                       5);
}

SA_BYTE SA_ChangeEditableControllerFLS(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerFLS(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_fls_setting = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerIRP(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    return SimpleCheck(config, value > 1, 3, SA_ControllerSupportsIRP(cda), 4, 5,
                       value == config->controller_RAID6x_IRP, 6);
}

SA_BYTE SA_ChangeEditableControllerIRP(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerIRP(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_RAID6x_IRP = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerInconsistencyEventNotification(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    return SimpleCheck(config, value > 1, 3,
                       SA_ControllerSupportsInconsistencyEventNotification(cda), 4, 5,
                       value == config->controller_inconsistency_event_notification, 6);
}

SA_BYTE SA_ChangeEditableControllerInconsistencyEventNotification(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value,
                  SA_CanChangeEditableControllerInconsistencyEventNotification(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_inconsistency_event_notification = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerMNPDelay(PCDA cda, SA_WORD value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (NoLogicalDrives(config)) {
        return 4;
    }
    if (value == config->controller_mnp_analysis_delay) {
        return 5;
    }
    return value > 1440 ? 3 : 1;
}

SA_BYTE SA_ChangeEditableControllerMNPDelay(PCDA cda, SA_WORD value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerMNPDelay(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_mnp_analysis_delay = value;
                      c.flags |= kEditMNPDelay;
                  });
}

SA_BYTE SA_CanChangeEditableControllerNBWC(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (value > 1) {
        return 4;
    }
    if (!SA_ControllerSupportsNBWC(cda)) {
        return 3;
    }
    if (HBAMode(cda)) {
        return 7;
    }
    if (CacheUnusable(cda)) {
        return 8;
    }
    if (BackupPowerDown(cda)) {
        return 10;
    }
    if (NoLogicalDrives(config)) {
        return 5;
    }
    if (!CachedLogicalDrive(config)) {
        return 13;
    }
    if (value == config->controller_nbwc) {
        return 6;
    }
    if (value == 1 && config->controller_read_cache_percent != 255) {
        const SA_WORD range = SA_GetControllerReadCachePercentRange(cda);
        if ((range & 0xFF) != 101 && (config->controller_read_cache_percent < (range & 0xFF) ||
                                      config->controller_read_cache_percent > (range >> 8))) {
            return 12;
        }
    }
    return 1;
}

SA_BYTE SA_ChangeEditableControllerNBWC(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerNBWC(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_nbwc = value;
                      c.flags |= kEditCache;
                  });
}

SA_BYTE SA_CanChangeEditableControllerNotifyOnAnyBroadcast(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (value != 2 && value != 3) {
        return 3;
    }
    if (value == config->controller_notify_on_any_broadcast) {
        return 5;
    }
    return SA_ControllerSupportsNotifyOnAnyBroadcast(cda) ? 1 : 4;
}

SA_BYTE SA_ChangeEditableControllerNotifyOnAnyBroadcast(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value,
                  SA_CanChangeEditableControllerNotifyOnAnyBroadcast(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_notify_on_any_broadcast = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerPSSCount(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    const SA_BYTE maximum = SA_GetControllerMaxPSSCount(cda);
    return SimpleCheck(config, value == 0 || (maximum != 0 && value > maximum), 3,
                       SA_ControllerSupportsPSSCount(cda), 4, 5,
                       value == config->controller_parallel_surface_scan_count, 6);
}

SA_BYTE SA_ChangeEditableControllerPSSCount(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerPSSCount(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_parallel_surface_scan_count = value;
                      c.flags |= kEditSurfaceScan;
                  });
}

SA_BYTE SA_CanChangeEditableControllerQueueDepth(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    const SA_BYTE common =
        SimpleCheck(config, value > 5, 3, true, 0, 4,
                    value == config->controller_max_drive_request_queue_depth, 5);
    if (common != 1) {
        return common;
    }
    return SA_ControllerSupportsQueueDepth(cda) ? 1 : 6;
}

SA_BYTE SA_ChangeEditableControllerQueueDepth(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerQueueDepth(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_max_drive_request_queue_depth = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_WORD SA_GetEditableControllerReadCachePercentRange(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x6565);
    const SA_BYTE maximum = SA_GetControllerMaxWriteCachePercent(cda, 1);
    if (maximum == 255) {
        return 0x6565;
    }
    SA_DWORD minimum = maximum >= 100 ? 0 : 100u - maximum;
    minimum = (minimum + 4) / 5 * 5;
    return static_cast<SA_WORD>(0x6400 + minimum);
}

SA_BYTE SA_CanChangeEditableControllerReadCachePercent(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (HBAMode(cda)) {
        return 6;
    }
    if (CacheUnusable(cda)) {
        return 8;
    }
    if (BackupPowerDown(cda)) {
        return 11;
    }
    for (const EDITABLE_ARRAY* array : config->editable_array_list) {
        if (array != nullptr && (array->flags & kEditableArrayLUCache) != 0) {
            return 10;
        }
    }
    if (SA_GetControllerCacheBackupState(cda) != 3 && config->controller_nbwc != 0 &&
        value != 100) {
        return 7;
    }
    if (value % 5 != 0 || value > 100) {
        return 3;
    }
    const SA_WORD range = SA_GetEditableControllerReadCachePercentRange(cda);
    if (value < (range & 0xFF) || value > (range >> 8)) {
        return 12;
    }
    if (value == config->controller_read_cache_percent) {
        return 5;
    }
    if (NoLogicalDrives(config)) {
        return 4;
    }
    for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && ld->logical_drive_accelerator == 2) {
            return 1;
        }
    }
    return 9;
}

SA_BYTE SA_ChangeEditableControllerReadCachePercent(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerReadCachePercent(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_read_cache_percent = value;
                      c.flags |= kEditCache;
                  });
}

SA_BYTE SA_CanChangeEditableControllerRebuildPriority(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (value > 3) {
        return 3;
    }
    if (value == 2 && !SA_ControllerSupportsRebuildPriority(cda)) {
        return 4;
    }
    if (NoLogicalDrives(config)) {
        return 6;
    }
    return value == config->controller_rebuild_priority ? 5 : 1;
}

SA_BYTE SA_ChangeEditableControllerRebuildPriority(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerRebuildPriority(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_rebuild_priority = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerSAM(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (value > 1 || !SA_RequestArrayRecords(cda) ||
        (value == 1 && !SA_ControllerSupportsSAM(cda))) {
        return 3;
    }
    if (NoLogicalDrives(config)) {
        return 8;
    }
    if (value == config->controller_spare_activation_mode) {
        return 7;
    }
    if (value == 1) {
        for (const EDITABLE_ARRAY* array : config->editable_array_list) {
            if (array == nullptr ||
                (array->flags & (kEditableArrayNew | kEditableArrayHasNewLD)) == 0) {
                continue;
            }
            for (SA_WORD i = 0; i < array->data_drive_count + array->spare_drive_count; ++i) {
                const SA_WORD pd = i < array->data_drive_count
                                       ? array->data_drives[i]
                                       : array->spare_drives[i - array->data_drive_count];
                if ((SA_GetPhysicalDriveCondition(cda, pd) & kPdPredictiveFailure) != 0) {
                    return 9;
                }
            }
        }
    }
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        if ((SA_GetLogicalDriveStatus(cda, ld) & 0xFF) == 20) {
            return 10;
        }
    }
    for (SA_WORD a = 0; a < cda->array_count; ++a) {
        if ((SA_GetArrayCondition(cda, a) & 0x1800) != 0) {
            return 4;
        }
    }
    if (config->controller_spare_activation_mode == 1) {
        for (SA_WORD a = 0; a < cda->array_count; ++a) {
            if ((SA_GetArrayCondition(cda, a) & 0x100) == 0) {
                continue;
            }
            for (SA_WORD ld = SA_EnumerateArrayLogicalDrives(cda, a, SA_NONE); ld != SA_NONE;
                 ld = SA_EnumerateArrayLogicalDrives(cda, a, ld)) {
                if (SA_GetLogicalDriveRAIDLevel(cda, ld) == 1) {
                    return 5;
                }
            }
        }
    }
    if (value == 0) {
        for (const EDITABLE_ARRAY* array : config->editable_array_list) {
            if (array == nullptr) {
                continue;
            }
            bool autoReplace = false;
            for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
                const SA_BYTE usage = config->physical_drives[array->spare_drives[i]].usage;
                if (usage >= 3 && usage <= 5) {
                    autoReplace = usage == kUsageAutoReplaceSpare;
                    break;
                }
            }
            for (SA_WORD i = 0; autoReplace && i < array->logical_drive_count; ++i) {
                const EDITABLE_LOGICAL_DRIVE* ld =
                    config->editable_ld_list[array->logical_drives[i]];
                if (ld != nullptr && RaidWord(ld) == 1) {
                    return 6;
                }
            }
        }
    }
    return 1;
}

SA_BYTE SA_ChangeEditableControllerSAM(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerSAM(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_spare_activation_mode = value;
                      c.flags |= kEditControllerParameters;
                      // RAID 0 logical drives get spares only with predictive activation: rewrite
                      // theirs.
                      for (const EDITABLE_ARRAY* array : c.editable_array_list) {
                          if (array == nullptr || array->spare_drive_count == 0) {
                              continue;
                          }
                          for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
                              EDITABLE_LOGICAL_DRIVE* ld =
                                  c.editable_ld_list[array->logical_drives[i]];
                              if (ld != nullptr && RaidWord(ld) == 1) {
                                  ld->flags |= kEditableLDSparesChanged;
                              }
                          }
                      }
                  });
}

SA_BYTE SA_CanChangeEditableControllerSSAPriority(PCDA cda, SA_WORD value) {
    SA_EDITABLE_CONFIG_OR(2);
    return SimpleCheck(config, value > 300, 3, true, 0, 4,
                       value == config->controller_surface_scan_priority, 5);
}

SA_BYTE SA_ChangeEditableControllerSSAPriority(PCDA cda, SA_WORD value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerSSAPriority(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_surface_scan_priority = value;
                      c.flags |= kEditSurfaceScan;
                  });
}

SA_BYTE SA_CanChangeEditableControllerSanitizeLock(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (value > 2) {
        return 3;
    }
    if (value == config->controller_sanitize_lock) {
        return 5;
    }
    const SA_BYTE support = SA_ControllerSupportsSanitizeLock(cda);
    if (support == 0 || (value == 1 && (support & 0x1) == 0) ||
        (value == 2 && (support & 0x2) == 0)) {
        return 4;
    }
    return 1;
}

SA_BYTE SA_ChangeEditableControllerSanitizeLock(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerSanitizeLock(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_sanitize_lock = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerSurvivalPowerMode(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (value > 1) {
        return 4;
    }
    if (!SA_ControllerSupportsSurvivalPowerMode(cda)) {
        return 3;
    }
    // The survival-mode bits of the controller's power feature page: switchable (bit 1) and not
    // fixed (bit 2).
    const SA_BYTE bits =
        SA_ControllerSupportsSenseFeature(cda) ? _SA_FeatureByte(cda, 0x09, 0x01, 2) : 0;
    if (!SA_ControllerSupportsSenseFeature(cda) || (bits & 0x2) == 0 || (bits & 0x4) != 0) {
        return 6;
    }
    return value == config->controller_survival_mode ? 5 : 1;
}

SA_BYTE SA_ChangeEditableControllerSurvivalPowerMode(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerSurvivalPowerMode(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_survival_mode = value;
                      c.flags |= kEditSurvivalMode;
                  });
}

SA_BYTE SA_CanChangeEditableControllerWCBT(PCDA cda, SA_DWORD value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (!SA_ControllerSupportsWCBT(cda)) {
        return 4;
    }
    if (value < 1 || value > 65) {
        return 3;
    }
    if (NoLogicalDrives(config)) {
        return 5;
    }
    if (value == config->controller_write_cache_bypass_threshold) {
        return 6;
    }
    if (BackupPowerDown(cda) && ((SA_GetControllerStatusWord(cda) >> 8) & 0xFF) != 26) {
        return 7;
    }
    return 1;
}

SA_BYTE SA_ChangeEditableControllerWCBT(PCDA cda, SA_DWORD value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerWCBT(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_write_cache_bypass_threshold = value;
                      c.flags |= kEditControllerParameters;
                  });
}

SA_BYTE SA_CanChangeEditableControllerWaitForCacheRoom(PCDA cda, SA_BYTE value) {
    SA_EDITABLE_CONFIG_OR(2);
    if (value > 1) {
        return 4;
    }
    if (!SA_ControllerSupportsWaitForCacheRoom(cda)) {
        return 3;
    }
    if (HBAMode(cda)) {
        return 7;
    }
    if (CacheUnusable(cda)) {
        return 8;
    }
    if (BackupPowerDown(cda)) {
        return 10;
    }
    if (NoLogicalDrives(config)) {
        return 5;
    }
    if (!CachedLogicalDrive(config)) {
        return 11;
    }
    return value == config->controller_wait_for_cache_room ? 6 : 1;
}

SA_BYTE SA_ChangeEditableControllerWaitForCacheRoom(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return Apply1(cda, __func__, value, SA_CanChangeEditableControllerWaitForCacheRoom(cda, value),
                  [value](EDITABLE_CONFIGURATION& c) {
                      c.controller_wait_for_cache_room = value;
                      c.flags |= kEditCache;
                  });
}

#undef SA_EDITABLE_CONFIG_OR

namespace {

template <typename T>
T Edited(PCDA cda, T EDITABLE_CONFIGURATION::*field, T none) {
    SA_LOCK_CDA_OR_RETURN(cda, none);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    return config != nullptr ? config->*field : none;
}

} // namespace

SA_WORD SA_GetEditableControllerBootVolume(PCDA cda, SA_BYTE precedence, SA_BYTE type) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr || (precedence != 1 && precedence != 2)) {
        return SA_NONE;
    }
    const EDITABLE_BOOT_VOLUME& volume = precedence == 1 ? config->controller_primary_boot_volume
                                                         : config->controller_secondary_boot_volume;
    return volume.type == type ? volume.dev_number : SA_NONE;
}

SA_BYTE SA_GetEditableControllerDPO(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_parity_RAID_DPO, 255);
}

SA_BYTE SA_GetEditableControllerDriveWriteCacheMode(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 255;
    }
    if (!SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        return config->controller_drive_write_cache_policy[0];
    }
    bool allOne = true;
    bool allTwo = true;
    for (SA_BYTE k = 0; k < DriveKindCount(cda); ++k) {
        const SA_BYTE policy = config->controller_drive_write_cache_policy[k] & 0x3;
        allOne = allOne && policy == 1;
        allTwo = allTwo && policy == 2;
    }
    return allOne ? 1 : allTwo ? 2 : 255;
}

SA_BYTE SA_GetEditableControllerDriveWriteCachePolicy(PCDA cda, SA_BYTE kind, SA_BYTE type) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        return 255;
    }
    if (!SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        if (kind >= 6 || type > 2) {
            return 255;
        }
        return type == 0 ? config->controller_drive_write_cache_policy[0] : 0;
    }
    if (kind >= DriveKindCount(cda) || type >= 3 || !TypeHasConnector(cda, type)) {
        return 255;
    }
    const SA_BYTE policy = (config->controller_drive_write_cache_policy[kind] >> (2 * type)) & 0x3;
    return policy == 3 && !SA_ControllerSupportsDriveWriteCachePolicyValue3(cda) ? 255 : policy;
}

SA_BYTE SA_GetEditableControllerElevatorSort(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_pd_elevator_sort, 255);
}
SA_BYTE SA_GetEditableControllerExpandPriority(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_transformation_priority, 255);
}
SA_BYTE SA_GetEditableControllerFLS(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_fls_setting, 255);
}
SA_BYTE SA_GetEditableControllerIRP(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_RAID6x_IRP, 255);
}
SA_BYTE SA_GetEditableControllerInconsistencyEventNotification(PCDA cda) {
    return Edited<SA_BYTE>(
        cda, &EDITABLE_CONFIGURATION::controller_inconsistency_event_notification, 255);
}
SA_BYTE SA_GetEditableControllerNBWC(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_nbwc, 255);
}
SA_BYTE SA_GetEditableControllerQueueDepth(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_max_drive_request_queue_depth,
                           255);
}
SA_BYTE SA_GetEditableControllerReadCachePercent(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_read_cache_percent, 255);
}
SA_BYTE SA_GetEditableControllerRebuildPriority(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_rebuild_priority, 255);
}
SA_BYTE SA_GetEditableControllerSAM(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_spare_activation_mode, 255);
}
SA_BYTE SA_GetEditableControllerSurvivalPowerMode(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_survival_mode, 255);
}
SA_BYTE SA_GetEditableControllerWaitForCacheRoom(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_wait_for_cache_room, 255);
}
SA_WORD SA_GetEditableControllerMNPDelay(PCDA cda) {
    return Edited<SA_WORD>(cda, &EDITABLE_CONFIGURATION::controller_mnp_analysis_delay, 0xFFFF);
}
SA_WORD SA_GetEditableControllerSSAPriority(PCDA cda) {
    return Edited<SA_WORD>(cda, &EDITABLE_CONFIGURATION::controller_surface_scan_priority, 0xFFFF);
}
SA_BYTE SA_GetEditableControllerNotifyOnAnyBroadcast(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_notify_on_any_broadcast, 0);
}
SA_BYTE SA_GetEditableControllerPSSCount(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_parallel_surface_scan_count, 0);
}
SA_DWORD SA_GetEditableControllerWCBT(PCDA cda) {
    return Edited<SA_DWORD>(cda, &EDITABLE_CONFIGURATION::controller_write_cache_bypass_threshold,
                            0);
}
SA_BYTE SA_GetEditableControllerSanitizeLock(PCDA cda) {
    return Edited<SA_BYTE>(cda, &EDITABLE_CONFIGURATION::controller_sanitize_lock, 3);
}

SA_BYTE SA_CanChangeControllerOOBMessageInterface(PCDA cda, const SA_BYTE* setting) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (setting == nullptr) {
        return 2;
    }
    const SA_BYTE mode = setting[0];
    if (mode != 0 && mode != 1 && mode != 2 && mode != 255) {
        return 4;
    }
    if (mode == 1 && (setting[1] & 0x7) > 4) {
        return 5;
    }
    if (mode == 2 && (setting[1] & 0x3) > 2) {
        return 6;
    }
    char vendor[16] = {};
    SA_GetControllerVendorID(cda, vendor, sizeof(vendor));
    if ((SA_GetControllerOOBInterfaceSupport(cda) & 0x10) == 0 || std::strcmp(vendor, "HPE") == 0) {
        return 3;
    }
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 7;
    }
    return (SA_GetControllerStatusWord(cda) & 0xF) == 1 ? 1 : 8;
}

SA_BYTE SA_DoChangeControllerOOBMessageInterface(PCDA cda, SA_BYTE* setting) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanChangeControllerOOBMessageInterface(cda, setting) != 1) {
        return 0;
    }
    SA_BYTE* buffer = SA_RequestOOBMessageInterfaceForUpdate(cda);
    if (buffer == nullptr) {
        return 0;
    }
    if (setting[0] == 0) {
        std::memset(buffer + 4, 0, 4);
    } else {
        setting[1] = static_cast<SA_BYTE>(setting[1] & (setting[0] == 1 ? 0x0F : 0x1F));
        std::memcpy(buffer + 4, setting, 4);
    }
    return SA_SetOOBMessageInterfaceBuffer(cda, buffer) ? 1 : 0;
}

SA_BYTE SA_CanChangeControllerPCIeOrdering(PCDA cda, SA_BYTE ordering) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (!SA_ControllerSupportsPCIeOrdering(cda)) {
        return 2;
    }
    if (ordering > 1) {
        return 4;
    }
    return SA_RequestSenseControllerParametersBuffer(cda) &&
                   cda->sense_controller_parameters_buffer[291] == ordering
               ? 3
               : 1;
}

SA_BYTE SA_DoChangeControllerPCIeOrdering(PCDA cda, SA_BYTE ordering) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanChangeControllerPCIeOrdering(cda, ordering) != 1) {
        return 0;
    }
    SA_BYTE* buffer = SA_GetControllerParametersBufferForUpdate(cda);
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("buffer != NULL",
                            "Failed to get buffer for controller PCIe ordering\n");
        return 0;
    }
    buffer[291] = ordering;
    if (!SA_SetControllerParametersBuffer(cda, buffer)) {
        _SC_DebugPrint(1, 0, "Failed to change controller PCIe ordering to %s\n",
                       ordering == 0 ? "strict" : "relaxed");
        return 0;
    }
    return 1;
}

SA_BYTE SA_CanChangeControllerPowerMode(PCDA cda, SA_BYTE mode) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 4;
    }
    const bool supported = (mode == 1 && SA_ControllerSupportsPowerMode1(cda)) ||
                           (mode == 2 && SA_ControllerSupportsPowerMode2(cda)) ||
                           (mode == 4 && SA_ControllerSupportsPowerMode4(cda));
    if (!supported) {
        return 2;
    }
    const SA_BYTE code = mode == 4 ? 3 : mode;
    return ((SA_GetPowerModeInformation(cda) >> 2) & 0x3) == code ? 3 : 1;
}

SA_BYTE SA_DoChangeControllerPowerMode(PCDA cda, SA_BYTE mode) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanChangeControllerPowerMode(cda, mode) != 1) {
        return 0;
    }
    SA_BYTE block[32] = {};
    block[0] = mode;
    if (!_SA_BMICWrite(cda->controller_descriptor, 0xEE, 0, 0, block, 4)) {
        return 0;
    }
    cda->buffer_valid &= ~kValidPowerModeInformation;
    return 1;
}

SA_BYTE SA_CanSetControllerOSBootableDriveCount(PCDA cda, SA_BYTE count) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 3;
    }
    return SA_GetControllerOSBootableDriveCount(cda) == count ? 2 : 1;
}

SA_BYTE SA_SetControllerOSBootableDriveCount(PCDA cda, SA_BYTE count) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanSetControllerOSBootableDriveCount(cda, count) != 1) {
        return 0;
    }
    SA_BYTE* buffer = SA_GetControllerParametersBufferForUpdate(cda);
    SA_BYTE result = 0;
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("buffer != NULL",
                            "Failed to get buffer for ctrl OS boot drive count buffer\n");
    } else {
        buffer[223] = count;
        result = SA_SetControllerParametersBuffer(cda, buffer) ? 1 : 0;
        if (result == 0) {
            _SC_DebugPrint(1, 0, "Failed to set number of OS bootable drives to %u\n", count);
        }
    }
    SA_ReinitializeCDA(cda);
    return result;
}

// The controller's PBSI setting: byte 0 of its I2C configuration.
SA_BYTE SA_CanSetControllerPBSIConfiguration(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 5);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 5;
    }
    if ((SA_GetControllerOOBInterfaceSupport(cda) & 0x2) == 0) {
        return 4;
    }
    if ((SA_ControllerSupportsI2CConfiguration(cda) & 0x2) == 0) {
        return 3;
    }
    return SA_GetControllerI2CConfiguration(cda) == value ? 2 : 1;
}

SA_BYTE SA_SetControllerPBSIConfiguration(PCDA cda, SA_BYTE value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanSetControllerPBSIConfiguration(cda, value) != 1) {
        return 0;
    }
    SA_BYTE* buffer = SA_RequestI2ConfigurationForUpdate(cda);
    if (buffer == nullptr) {
        return 0;
    }
    buffer[0] = value;
    const SA_BYTE result = SA_SetI2CConfiguration(cda, buffer) ? 1 : 0;
    if (result == 0) {
        _SC_DebugPrint(1, 0, "Failed to set the PBSI configuration to %u\n", value);
    }
    return result;
}

SA_BYTE SA_CanSetControllerParameter286(PCDA cda, SA_WORD value) {
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    if (!SA_ControllerFeature0E05_0_08(cda)) {
        return 1;
    }
    if (!SA_RequestSenseControllerParametersBuffer(cda)) {
        return 4;
    }
    const SA_BYTE* parameters = cda->sense_controller_parameters_buffer;
    if (value > SA_Read16(parameters, 288)) {
        return 3;
    }
    return value == SA_Read16(parameters, 286) ? 2 : 0;
}

SA_BYTE SA_SetControllerParameter286(PCDA cda, SA_WORD value) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanSetControllerParameter286(cda, value) != 0) {
        return 0;
    }
    SA_BYTE* buffer = SA_GetControllerParametersBufferForUpdate(cda);
    if (buffer == nullptr) {
        return 0;
    }
    Put16(buffer, 286, value);
    return SA_SetControllerParametersBuffer(cda, buffer) ? 1 : 0;
}

SA_BYTE SA_SetControllerDateTime(PCDA cda, SA_INT64 time) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (time == -1) {
        return 0;
    }
    SA_BYTE* buffer = SA_GetControllerParametersBufferForUpdate(cda);
    if (buffer == nullptr) {
        return 0;
    }
    const std::tm* local = _SA_LocalTime(time);
    if (SA_Read32(buffer, 188) <= 255 || local == nullptr) {
        SC_FREE(buffer);
        return 0;
    }
    const std::tm now = *local;
    const SA_DWORD year = static_cast<SA_DWORD>(now.tm_year + 1900);
    Put32(buffer, 228, year / 100);
    Put32(buffer, 232, year % 100);
    Put32(buffer, 236, static_cast<SA_DWORD>(now.tm_mon + 1));
    Put32(buffer, 240, static_cast<SA_DWORD>(now.tm_mday));
    Put32(buffer, 244, static_cast<SA_DWORD>(now.tm_hour));
    Put32(buffer, 248, static_cast<SA_DWORD>(now.tm_min));
    Put32(buffer, 252, static_cast<SA_DWORD>(now.tm_sec));
    return SA_SetControllerParametersBuffer(cda, buffer) ? 1 : 0;
}
