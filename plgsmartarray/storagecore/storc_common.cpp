// Condition summaries of drives and arrays. The reasons of the physical drive condition word
// are the rows of CONDITION_ROWS: each applied row contributes its bit, raises the level to at
// least its own and, where it says so, makes the drive unusable for configuration.
#include "storc_common.h"

#include "storc_cda_main.h"
#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_prop_port.h"
#include "storc_utils.h"

#include <cstring>

namespace {

constexpr SA_CONDITION_ROW CONDITION_ROWS[] = {
    {kPdUnsupported, "unsupported for configuration", 1, true},
    {kPdFailed, "failed", 3, true},
    {kPdFailedCode55, "failed (code 55)", 3, true},
    {kPdFailedCode20, "failed (code 20)", 3, true},
    {kPdFailedCode76, "failed (code 76)", 3, true},
    {kPdPredictiveFailure, "predictive failure", 2, false},
    {kPdWearPredictiveFailure, "predictive failure (wear)", 2, false},
    {kPdMigrating, "migrating", 1, false},
    {kPdFirmwareUpdateRequired, "firmware update required", 1, false},
    {kPdErasing, "erasing", 1, true},
    {kPdInvalidMetadata, "masked with invalid configuration metadata", 1, false},
    {kPdExposed, "exposed to the operating system", 1, false},
    {kPdRebuilding, "rebuilding", 1, false},
    {kPdRebuildQueued, "rebuild queued", 1, false},
};

// The drive's firmware revision sorts below its minimum good revision: trimmed texts compared
// byte by byte as signed characters, an empty revision below any other.
bool FirmwareBelowMinimum(const IdentifyPhysicalDriveCopy& copy) {
    char firmware[9] = {};
    char minimum[9] = {};
    _SA_CopyTrimmed(copy.sDriveFirmwareRevision, 8, firmware, 8, true, true, true, true, 0);
    _SA_CopyTrimmed(copy.sMinimumGoodFirmwareRevision, 8, minimum, 8, true, true, true, true, 0);
    for (std::size_t i = 0; i < sizeof(firmware); ++i) {
        const auto a = static_cast<signed char>(firmware[i]);
        const auto b = static_cast<signed char>(minimum[i]);
        if (a != b) {
            return a < b;
        }
        if (a == 0) {
            return false;
        }
    }
    return false;
}

bool IsRebuildDrive(const LogicalDriveStatusCopy& status, SA_WORD drive) {
    if (status.rebuild_drive == 255 && status.rebuild_drive_16 == 0xFFFF) {
        return drive < kMaxPhysicalDrivesSupported && status.map_d[drive] >= 1 &&
               status.map_d[drive] <= 99;
    }
    return drive == status.rebuild_drive || drive == status.rebuild_drive_16;
}

SA_BYTE StatusCode(PCDA cda, SA_WORD logicalDrive) {
    return static_cast<SA_BYTE>(SA_GetLogicalDriveStatus(cda, logicalDrive) & 0xFF);
}

bool ReasonsApply(PCDA cda, SA_WORD drive, const IdentifyPhysicalDriveCopy& copy, SA_DWORD& bits,
                  bool& alsoUnusable) {
    const SA_BYTE f1 = copy.flags;
    const SA_BYTE f2 = copy.more_flags;
    const SA_WORD x = copy.extra_flags;
    const SA_DWORD y = copy.misc_flags;
    const SA_QWORD blockSize = SA_GetPhysicalDriveSize(cda, drive, 5);
    const SA_DWORD type = SA_GetPhysicalDriveType(cda, drive);
    const SA_BYTE role = SA_GetPhysicalDriveRole(cda, drive);
    const SA_BYTE kinds = SA_ControllerSupportedDriveKinds(cda);
    if ((blockSize != 512 && !(blockSize == 4096 && (kinds & 0x1) != 0)) ||
        ((type & 0x4) != 0 && (kinds & 0x2) == 0) || copy.byte_1221 != 0) {
        bits |= kPdUnsupported;
    }
    if ((f1 & 0x3) == 0 && (x & 0x10) == 0) {
        switch (copy.failure_code) {
        case 55:
            bits |= kPdFailedCode55;
            break;
        case 20:
            bits |= kPdFailedCode20;
            break;
        case 76:
            bits |= kPdFailedCode76;
            break;
        default:
            bits |= kPdFailed;
            break;
        }
    }
    alsoUnusable = (f1 & 0x1) == 0 && (f1 & 0x2) != 0 && (x & 0x10) == 0;
    if ((f2 & 0x5) == 0x5 && (f2 & 0xA) != 0) {
        bits |= kPdPredictiveFailure;
    }
    if ((x & 0x600) == 0x600) {
        bits |= kPdWearPredictiveFailure;
    }
    if (role == kRoleTransformationTarget) {
        bits |= kPdMigrating;
    }
    if (FirmwareBelowMinimum(copy)) {
        bits |= kPdFirmwareUpdateRequired;
    }
    if ((x & 0x10) != 0) {
        bits |= kPdErasing;
    }
    if ((y & 0x80) != 0) {
        bits |= kPdInvalidMetadata;
    } else {
        bool exposed = false;
        if (SA_ControllerSupportsSenseFeature(cda) &&
            (_SA_FeatureByte(cda, 0x06, 0x01, 1) & 0x04) != 0) {
            exposed = (y & 0x4000) != 0;
        } else if (SA_ControllerSupportsPerConnectorModes(cda)) {
            exposed = (y & 0x100) != 0;
        } else if (role == kRoleExposed) {
            exposed = true;
        } else if (role == kRoleUnassigned) {
            const SA_WORD connector = SA_GetPhysicalDriveConnector(cda, drive);
            exposed = connector != SA_NONE && SA_IsConnectorInMixedMode(cda, connector);
        }
        if (exposed) {
            bits |= kPdExposed;
        }
    }
    const SA_WORD array = SA_GetPhysicalDriveArray(cda, drive);
    if (array != SA_NONE) {
        for (SA_WORD ld = SA_EnumerateArrayLogicalDrives(cda, array, SA_NONE); ld != SA_NONE;
             ld = SA_EnumerateArrayLogicalDrives(cda, array, ld)) {
            if (StatusCode(cda, ld) != kLdStatusRebuilding) {
                continue;
            }
            const LogicalDriveStatusCopy& status = cda->logical_drives[ld].status;
            if (IsRebuildDrive(status, drive)) {
                bits |= kPdRebuilding;
            }
            if (SA_BitSet(status.map_b, drive)) {
                bits |= kPdRebuildQueued;
            }
        }
    }
    return bits != 0;
}

} // namespace

const SA_CONDITION_ROW* _SA_PhysicalDriveConditionRows(std::size_t* count) {
    if (count != nullptr) {
        *count = sizeof(CONDITION_ROWS) / sizeof(CONDITION_ROWS[0]);
    }
    return CONDITION_ROWS;
}

SA_DWORD SA_GetPhysicalDriveCondition(PCDA cda, SA_WORD physicalDrive) {
    constexpr SA_DWORD UNREADABLE = kPdFailed | 0x3 | kPdUnusable;
    SA_LOCK_CDA_OR_RETURN(cda, UNREADABLE);
    const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, physicalDrive);
    if (copy == nullptr || !SA_RequestArrayRecords(cda)) {
        return UNREADABLE;
    }
    SA_DWORD bits = 0;
    bool alsoUnusable = false;
    if (!ReasonsApply(cda, physicalDrive, *copy, bits, alsoUnusable)) {
        return 0;
    }
    SA_BYTE level = 1;
    bool unusable = alsoUnusable;
    for (const SA_CONDITION_ROW& row : CONDITION_ROWS) {
        if ((bits & row.bits) != 0) {
            level = row.level > level ? row.level : level;
            unusable = unusable || row.unusable;
        }
    }
    return bits | level | (unusable ? kPdUnusable : 0);
}

SA_DWORD SA_GetPhysicalDriveSeverity(PCDA cda, SA_WORD physicalDrive) {
    const SA_DWORD condition = SA_GetPhysicalDriveCondition(cda, physicalDrive);
    switch (condition & 0x3) {
    case 3:
        return 2 | (condition & ~0xFFu);
    case 2:
        return 1;
    default:
        return 0;
    }
}

SA_WORD SA_GetPhysicalDriveFailureCode(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 512);
    if (!_SA_IsPhysicalDriveUsable(cda, physicalDrive)) {
        return 256;
    }
    const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, physicalDrive);
    return copy != nullptr ? copy->failure_code : 512;
}

SA_WORD SA_GetPhysicalDriveUnsupportedReason(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if ((SA_GetPhysicalDriveCondition(cda, physicalDrive) & kPdUnsupported) == 0) {
        return 0;
    }
    const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, physicalDrive);
    return copy != nullptr ? copy->unsupported_reason : 0;
}

bool _SA_IsPhysicalDriveInControllerMaps(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (physicalDrive >= kMaxPhysicalDrivesSupported || !SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    const SA_BYTE* id = cda->identify_controller_buffer;
    for (SA_DWORD field :
         {IdentifyController::FIRST_DRIVE_MAP, IdentifyController::SECOND_DRIVE_MAP}) {
        const SA_WORD offset = SA_Read16(id, field);
        if (offset != 0 && offset + physicalDrive / 8u < kIdentifyControllerLength &&
            SA_BitSet(id + offset, physicalDrive)) {
            return true;
        }
    }
    return false;
}

bool _SA_IsPhysicalDriveUsable(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return physicalDrive < kMaxPhysicalDrivesSupported && SA_RequestIdentifyControllerBuffer(cda) &&
           physicalDrive < SA_Read16(cda->identify_controller_buffer,
                                     IdentifyController::PHYSICAL_DRIVE_BOUND) &&
           SA_RequestArrayRecords(cda) &&
           (cda->physical_drives[physicalDrive].flags & kPdUsable) != 0;
}

bool _SA_IsPhysicalDriveSupported(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, physicalDrive);
    return copy != nullptr && copy->byte_1221 == 0;
}

SA_BYTE SA_CanClearPhysicalDriveConfiguration(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 6;
    }
    if (!SA_RequestArrayRecords(cda) || _SA_PhysicalDriveIdentify(cda, physicalDrive) == nullptr) {
        return 2;
    }
    if (!SA_ControllerFeature0201_0_02(cda)) {
        return 3;
    }
    if ((SA_GetControllerEncryptionStatus(cda) & 0x20) != 0) {
        return 4;
    }
    if ((SA_GetPhysicalDriveCondition(cda, physicalDrive) & kPdInvalidMetadata) == 0) {
        return 5;
    }
    return 1;
}

SA_BYTE SA_ClearPhysicalDriveConfiguration(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanClearPhysicalDriveConfiguration(cda, physicalDrive) != 1) {
        return 0;
    }
    const SA_BYTE result = SA_ClearConfiguration(cda, 2, physicalDrive, 0);
    SA_ReinitializeCDA(cda);
    return result;
}

SA_WORD SA_GetLogicalDriveStatus(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!_SA_LogicalDriveExists(cda, logicalDrive) ||
        !SA_RequestSenseLogicalDriveStatusBuffer(cda, logicalDrive)) {
        return 0;
    }
    const LogicalDriveStatusCopy& status = cda->logical_drives[logicalDrive].status;
    SA_WORD word = status.status;
    if (word == 0 && (status.byte_538 & 0x80) != 0) {
        word = kLdStatusErasing;
    }
    if (status.byte_537 != 0) {
        word |= 0x100;
    }
    if (status.byte_535 != 0) {
        word |= 0x200;
    }
    return word;
}

SA_BYTE SA_GetLogicalDriveSeverity(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE status = StatusCode(cda, logicalDrive);
    if ((status >= 3 && status <= 9) || status == 18 || status == 19 || status == 20 ||
        status == 28 || status == 29 || (SA_GetLogicalDriveRole(cda, logicalDrive) & 0x0F) == 5) {
        return 1;
    }
    if (status == 1 || status == 15 || status == 21 || status == 24 || status == 27 ||
        status == 30) {
        return 2;
    }
    return 0;
}

SA_QWORD _SA_Select64BitCount(SA_DWORD value32, SA_QWORD value64) {
    return value32 == 0xFFFFFFFF && value64 != 0 ? value64 : value32;
}

SA_QWORD SA_GetLogicalDriveBlocksLeft(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (logicalDrive >= kMaxLogicalDrivesSupported ||
        !SA_RequestSenseLogicalDriveStatusBuffer(cda, logicalDrive)) {
        return 0;
    }
    const LogicalDriveStatusCopy& status = cda->logical_drives[logicalDrive].status;
    return _SA_Select64BitCount(status.blocks_left, status.blocks_left_64);
}

SA_QWORD SA_GetLogicalDriveLUCacheValue(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (logicalDrive >= kMaxLogicalDrivesSupported || !SA_RequestIdentifyControllerBuffer(cda) ||
        logicalDrive >=
            SA_Read16(cda->identify_controller_buffer, IdentifyController::LOGICAL_DRIVE_BOUND) ||
        !SA_RequestLUCacheStatusBuffer(cda, logicalDrive)) {
        return 0;
    }
    const SA_BYTE* status = cda->logical_drives[logicalDrive].lu_cache_status;
    return (static_cast<SA_QWORD>(SA_Read32(status, 104)) << 32) + SA_Read32(status, 0);
}

SA_WORD SA_GetLogicalDriveLUCacheState(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (logicalDrive >= kMaxLogicalDrivesSupported) {
        return 0;
    }
    const LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    SA_WORD state =
        SA_RequestLUCacheStatusBuffer(cda, logicalDrive) ? record.lu_cache_status[3] : 0;
    if (SA_RequestLUCacheConfigurationBuffer(cda, logicalDrive)) {
        state = static_cast<SA_WORD>(state | ((record.lu_cache_configuration[14] & 0x7) << 8));
    }
    return state;
}

SA_WORD SA_GetLogicalDriveSurfaceStatusValue(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!_SA_LogicalDriveExists(cda, logicalDrive) ||
        StatusCode(cda, logicalDrive) == kLdStatusFailed ||
        (SA_GetLogicalDriveRAIDLevel(cda, logicalDrive) & 0xFF) == kRaid0 ||
        !SA_RequestSurfaceStatusBuffer(cda)) {
        return 0;
    }
    const SA_BYTE* surface = cda->surface_status_buffer;
    const SA_DWORD table = SA_Read32(surface, 1394);
    const SA_DWORD at = table + 2u * logicalDrive;
    if (table == 0 || logicalDrive >= SA_Read16(surface, 1426) || at + 2 > kSurfaceStatusLength) {
        return 0;
    }
    return SA_Read16(surface, at);
}

void _SA_InvalidateSurfaceStatus(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, );
    cda->buffer_valid &= ~kValidSurfaceStatus;
}

bool _SA_LogicalDriveExists(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return logicalDrive < kMaxLogicalDrivesSupported && SA_RequestIdentifyControllerBuffer(cda) &&
           SA_RequestArrayRecords(cda) &&
           logicalDrive < SA_Read16(cda->identify_controller_buffer,
                                    IdentifyController::LOGICAL_DRIVE_BOUND) &&
           SA_RequestLogicalDriveConfigurationBuffer(cda, logicalDrive) &&
           (cda->logical_drives[logicalDrive].flags & kLdExists) != 0;
}

SA_DWORD _SA_LogicalDriveStatusToArrayCondition(SA_BYTE status) {
    switch (status) {
    case 1:
    case 30:
        return 0x2;
    case 15:
        return 0x20;
    case 18:
    case 19:
        return 0x200;
    case 4:
    case 5:
        return 0x400;
    case 10:
    case 12:
        return 0x800;
    case 22:
    case 23:
    case 25:
    case 26:
        return 0x1000;
    case 11:
    case 20:
    case 24:
        return 0x10000;
    case 3:
        return 0x80000;
    case 28:
    case 29:
        return 0x100000;
    default:
        return 0;
    }
}

SA_DWORD SA_GetArrayCondition(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    if (!SA_RequestArrayRecords(cda) || array >= cda->array_count) {
        return 1;
    }
    const ArrayRecord& record = cda->arrays[array];
    const SA_WORD bound =
        SA_Read16(cda->identify_controller_buffer, IdentifyController::PHYSICAL_DRIVE_BOUND);
    SA_DWORD condition = 0;
    if (record.largest_status != 0) {
        condition |= 0x4;
    }
    SA_QWORD end = 0;
    if (record.logical_drive_count > 0) {
        const SA_WORD last = static_cast<SA_WORD>(record.logical_drive_count - 1);
        end = record.start_blocks[last] + record.blocks_per_member[last];
    }
    for (SA_WORD pd = 0; pd < bound && pd < kMaxPhysicalDrivesSupported; ++pd) {
        const bool spare = SA_BitSet(record.spare_drive_bitmap, pd);
        if (SA_BitSet(record.status_map_a_union, pd)) {
            condition |= spare ? 0x8 : 0x4;
        }
        if (SA_BitSet(record.status_map_c_union, pd)) {
            condition |= 0x100;
        }
        if (SA_BitSet(record.data_drive_bitmap, pd) && !spare) {
            const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, pd);
            if (copy != nullptr && (copy->extra_flags & 0x10) != 0) {
                condition |= 0x10;
            }
        }
        if (spare && SA_GetPhysicalDriveSize(cda, pd, 1) < end) {
            condition |= 0x80;
        }
    }
    for (SA_WORD i = 0; i < record.logical_drive_count; ++i) {
        const SA_WORD ld = record.logical_drives[i];
        condition |= _SA_LogicalDriveStatusToArrayCondition(StatusCode(cda, ld));
        if (i > 0) {
            const SA_QWORD previousEnd =
                record.start_blocks[i - 1] + record.blocks_per_member[i - 1];
            const SA_QWORD start = record.start_blocks[i];
            if (start < previousEnd || start - previousEnd > record.alignment_ratio) {
                condition |= 0x40;
            }
        }
        const SA_DWORD encryption = SA_GetLogicalDriveEncryptionInfo(cda, ld);
        if ((encryption & 0x100) != 0 && (encryption & 0x400) == 0 &&
            ((encryption >> 12) & 0xF) != 1) {
            condition |= 0x20000;
        }
        if (SA_GetLogicalDriveLUCacheState(cda, ld) == 32) {
            condition |= 0x40000;
        }
    }
    if (record.block_size != 512 && record.block_size != 4096) {
        condition |= 0x8000;
    }
    return condition != 0 ? condition : 1;
}

SA_BYTE SA_GetArraySeverityBase(PCDA cda, SA_WORD array) {
    const SA_DWORD condition = SA_GetArrayCondition(cda, array);
    if ((condition & 0x80006) != 0) {
        return 2;
    }
    if ((condition & 0x1002F0) != 0 || SA_GetArrayKind(cda, array) == kArrayKindSplitMirrorOrphan) {
        return 1;
    }
    return 0;
}

SA_BYTE SA_GetArraySeverity(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_BYTE severity = SA_GetArraySeverityBase(cda, array);
    for (SA_WORD ld = SA_EnumerateArrayLogicalDrives(cda, array, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateArrayLogicalDrives(cda, array, ld)) {
        severity |= SA_GetLogicalDriveSeverity(cda, ld);
    }
    for (SA_WORD pd = SA_EnumerateArrayDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArrayDrives(cda, array, pd)) {
        severity |= static_cast<SA_BYTE>(SA_GetPhysicalDriveSeverity(cda, pd) & 0xFF);
    }
    return severity;
}

SA_BYTE SA_CanReenableLogicalDrive(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 8;
    }
    if ((SA_GetLogicalDriveRole(cda, logicalDrive) & 0x0F) == 4) {
        return 3;
    }
    const SA_WORD status = SA_GetLogicalDriveStatus(cda, logicalDrive);
    if ((status & 0xFF) != kLdStatusFailed) {
        return 2;
    }
    const SA_DWORD condition =
        SA_GetArrayCondition(cda, SA_GetLogicalDriveArray(cda, logicalDrive));
    SA_BYTE result = 5;
    if ((status & 0x100) != 0) {
        result = (condition & ~0x82u) == 0 ? 1 : 4;
    } else if ((status & 0x200) != 0) {
        result = (condition & 0x200) != 0 ? 6 : 1;
    }
    if (result == 1 && (SA_GetLogicalDriveEncryptionInfo(cda, logicalDrive) & 0x1) != 0 &&
        (SA_GetControllerEncryptionStatus(cda) & 0x21) == 0x21) {
        result = 7;
    }
    return result;
}

bool SA_ReenableLogicalDrive(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (SA_CanReenableLogicalDrive(cda, logicalDrive) != 1) {
        return false;
    }
    const SA_BYTE command =
        (SA_GetLogicalDriveStatus(cda, logicalDrive) & 0x100) != 0 ? 0x52 : 0xE0;
    if (!_SA_BMICNoData(cda->controller_descriptor, command, 0, logicalDrive, 0)) {
        return false;
    }
    SA_ReinitializeCDA(cda);
    return true;
}
