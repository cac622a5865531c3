// The logical drive getters, from the drive's record in the controller data area (configuration
// reply BMIC 0x50, identify reply BMIC 0x10, status copy BMIC 0x12, LU-cache copies BMIC 0xC1),
// and the progress calls that read the controller afresh.
#include "storc_prop_logicaldrive.h"

#include "storc_cda_main.h"
#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"

#include <cstring>

namespace {

bool InRange(SA_WORD logicalDrive) {
    return logicalDrive < kMaxLogicalDrivesSupported;
}

SA_WORD LogicalDriveBound(PCDA cda) {
    return SA_Read16(cda->identify_controller_buffer, IdentifyController::LOGICAL_DRIVE_BOUND);
}

// The drive's record when the drive exists (derivation and configuration read), else none.
LogicalDriveRecord* Existing(PCDA cda, SA_WORD logicalDrive) {
    if (!InRange(logicalDrive) || !SA_RequestArrayRecords(cda) ||
        !SA_RequestLogicalDriveConfigurationBuffer(cda, logicalDrive)) {
        return nullptr;
    }
    LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    return (record.flags & kLdExists) != 0 ? &record : nullptr;
}

SA_BYTE Status(PCDA cda, SA_WORD logicalDrive) {
    return static_cast<SA_BYTE>(SA_GetLogicalDriveStatus(cda, logicalDrive) & 0xFF);
}

bool MirroredLevel(SA_BYTE code) {
    return code == kRaid0 || code == kRaid1 || code == kRaid10 || code == kRaid1Triple ||
           code == kRaid10Triple;
}

// The blocks per member and size of a fresh configuration reply, the 0xFFFFFFFF rules applied.
SA_QWORD FreshBlocksPerMember(const SA_BYTE* configuration) {
    const SA_DWORD blocks = SA_Read32(configuration, 78);
    return blocks == 0xFFFFFFFF ? SA_Read64(configuration, 242) : blocks;
}

SA_QWORD FreshSize(const SA_BYTE* configuration) {
    const SA_DWORD blocks = SA_Read32(configuration, 74);
    return blocks == 0xFFFFFFFF ? SA_Read64(configuration, 16) : blocks;
}

SA_QWORD FreshBlocksLeft(const SA_BYTE* status) {
    return _SA_Select64BitCount(SA_Read32(status, 421), SA_Read64(status, 988));
}

// The surface status decides the parity initialization progress of a drive of a parity level.
SA_BYTE SurfaceProgress(const SA_BYTE* surface, SA_WORD logicalDrive, bool fresh) {
    const SA_DWORD table = SA_Read32(surface, 1394);
    if (table == 0 || table + 2u * logicalDrive + 2u > kSurfaceStatusLength) {
        return kProgressNotAvailable;
    }
    const SA_WORD entry = SA_Read16(surface, table + 2u * logicalDrive);
    const auto percent = [&]() -> SA_BYTE {
        if (SA_Read32(surface, 1430) < 1443) {
            return SA_Read16(surface, 1390) == logicalDrive ? surface[1392] : kProgressNotAvailable;
        }
        const SA_DWORD at = SA_Read32(surface, 1442) + logicalDrive;
        return at < kSurfaceStatusLength ? surface[at] : kProgressNotAvailable;
    };
    if ((entry & 0x2) != 0) {
        return 102;
    }
    if (fresh) {
        if ((entry & 0x1) != 0) {
            return 100;
        }
        return (entry & 0x200) != 0 ? percent() : 0;
    }
    if ((entry & 0x4) != 0) {
        return (entry & 0x1) != 0 ? 100 : 0;
    }
    if ((entry & 0x1) != 0) {
        return kProgressNotAvailable;
    }
    return percent();
}

// The fresh replies of one drive: status and configuration.
struct FreshReplies {
    SA_BYTE status[kLogicalDriveStatusLength];
    SA_BYTE configuration[kLogicalDriveConfigLength];
};

// Reads both replies afresh for a drive below 64 and the controller's bound; none on failure.
FreshReplies* ReadFresh(PCDA cda, SA_WORD logicalDrive) {
    if (!InRange(logicalDrive) || !SA_RequestIdentifyControllerBuffer(cda) ||
        logicalDrive >= LogicalDriveBound(cda)) {
        return nullptr;
    }
    auto* replies = static_cast<FreshReplies*>(SC_MALLOC(sizeof(FreshReplies)));
    if (replies == nullptr) {
        return nullptr;
    }
    if (!_SA_SenseLogicalDriveStatus(cda, logicalDrive, replies->status)) {
        SC_FREE(replies);
        return nullptr;
    }
    _SA_SenseLogicalDriveConfiguration(cda, logicalDrive, replies->configuration);
    return replies;
}

// A fresh progress: `zero` statuses give 0, `running` ones the block progress over the blocks
// per member (or the size).
SA_BYTE FreshProgress(PCDA cda, SA_WORD logicalDrive, SA_BYTE zero1, SA_BYTE zero2,
                      SA_BYTE running1, SA_BYTE running2, bool perMember) {
    SA_LOCK_CDA_OR_RETURN(cda, kProgressNotAvailable);
    FreshReplies* replies = ReadFresh(cda, logicalDrive);
    if (replies == nullptr) {
        return kProgressNotAvailable;
    }
    const SA_BYTE status = replies->status[0];
    SA_BYTE progress = kProgressNotAvailable;
    if (status == zero1 || status == zero2) {
        progress = 0;
    } else if (status == running1 || status == running2) {
        const SA_QWORD total = perMember ? FreshBlocksPerMember(replies->configuration)
                                         : FreshSize(replies->configuration);
        progress =
            __SA_CalcLogicalDriveBlockOperationProgress(total, FreshBlocksLeft(replies->status));
    }
    SC_FREE(replies);
    return progress;
}

// A cached progress, from the drive's record.
SA_BYTE CachedProgress(PCDA cda, SA_WORD logicalDrive, SA_BYTE zero1, SA_BYTE zero2,
                       SA_BYTE running1, SA_BYTE running2, bool perMember) {
    SA_LOCK_CDA_OR_RETURN(cda, kProgressNotAvailable);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr) {
        return kProgressNotAvailable;
    }
    const SA_BYTE status = Status(cda, logicalDrive);
    if (status == zero1 || status == zero2) {
        return 0;
    }
    if (status == running1 || status == running2) {
        return __SA_CalcLogicalDriveBlockOperationProgress(
            perMember ? record->blocks_per_member : record->size_blocks,
            SA_GetLogicalDriveBlocksLeft(cda, logicalDrive));
    }
    return kProgressNotAvailable;
}

} // namespace

SA_BYTE _SA_RaidLevelOfConfiguration(const SA_BYTE* configuration) {
    const SA_WORD tolerance = SA_Read16(configuration, 12);
    const SA_WORD width = SA_Read16(configuration, 14);
    const SA_BYTE groupMode = configuration[6];
    switch (tolerance) {
    case 0:
        return kRaid0;
    case 2:
        return width == 1 ? kRaid1 : kRaid10;
    case 3:
        return groupMode == 2 ? kRaid5 : kRaid50;
    case 5:
        return groupMode == 2 ? kRaid6 : kRaid60;
    case 6:
        if (groupMode != 2) {
            return kRaidUnknown;
        }
        return width <= 2 ? kRaid1Triple : kRaid10Triple;
    default:
        return kRaidUnknown;
    }
}

SA_WORD SA_EnumerateControllerLogicalDrives(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestIdentifyControllerBuffer(cda) || !SA_RequestArrayRecords(cda)) {
        return SA_NONE;
    }
    const SA_WORD bound = LogicalDriveBound(cda);
    for (SA_DWORD ld = previous == SA_NONE ? 0u : previous + 1u;
         ld < bound && ld < kMaxLogicalDrivesSupported; ++ld) {
        if ((cda->logical_drives[ld].flags & kLdExists) != 0) {
            return static_cast<SA_WORD>(ld);
        }
    }
    return SA_NONE;
}

SA_WORD SA_EnumerateControllerUsableLogicalDrives(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, previous); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        if (_SA_IsLogicalDriveUsable(cda, ld) != 0) {
            return ld;
        }
    }
    return SA_NONE;
}

SA_BYTE _SA_IsLogicalDriveUsable(PCDA cda, SA_WORD logicalDrive) {
    if (logicalDrive == SA_NONE) {
        return 0;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    switch (Status(cda, logicalDrive)) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 11:
    case 13:
    case 14:
    case 15:
        return 0;
    default:
        break;
    }
    const SA_BYTE member = SA_GetLogicalDriveRole(cda, logicalDrive) & 0x0F;
    return member == 1 || member == 3 ? 1 : 0;
}

SA_WORD SA_GetLogicalDriveArray(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    return record != nullptr ? record->array_number : SA_NONE;
}

SA_WORD SA_GetArrayLogicalDrive(PCDA cda, SA_WORD array, SA_WORD index) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestArrayRecords(cda) || array >= cda->array_count ||
        index >= cda->arrays[array].logical_drive_count) {
        return SA_NONE;
    }
    return cda->arrays[array].logical_drives[index];
}

SA_BYTE SA_GetLogicalDriveRole(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr) {
        return 0;
    }
    SA_BYTE member = 1;
    switch (record->flags & kLdMemberStateMask) {
    case kLdStateLUCacheVolume:
        member = 2;
        break;
    case kLdStatePartnerActive:
        member = 3;
        break;
    case kLdStateMirrorMember:
        member = 4;
        break;
    case kLdStateMirrorOrphan:
        member = 5;
        break;
    default:
        break;
    }
    SA_BYTE cache = 1;
    switch (record->flags & kLdCacheStateMask) {
    case 0x40000:
        cache = 2;
        break;
    case 0x60000:
        cache = 4;
        break;
    case 0x80000:
        cache = 3;
        break;
    default:
        break;
    }
    return static_cast<SA_BYTE>((cache << 4) | member);
}

SA_WORD SA_GetLogicalDriveRAIDLevel(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr) {
        return 0;
    }
    SA_WORD level = _SA_RaidLevelOfConfiguration(record->configuration);
    if (record->configuration[6] == 7) {
        level = static_cast<SA_WORD>(level | (record->configuration[29] << 8));
    }
    return level;
}

SA_QWORD SA_GetLogicalDriveSize(PCDA cda, SA_WORD logicalDrive, SA_BYTE kind) {
    if (!InRange(logicalDrive)) {
        SC_REPORT_ASSERTION("ld_number < kMaxLogicalDrivesSupported", "ld number out of range");
        return 0;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr) {
        return 0;
    }
    const SA_QWORD b = record->block_size;
    const SA_QWORD n = record->size_blocks;
    const SA_QWORD s = SA_Read16(record->configuration, 50);
    const SA_QWORD d = SA_Read16(record->configuration, 10);
    const SA_QWORD g = record->configuration[29];
    switch (kind) {
    case 0:
        return n;
    case 1:
        return n * b;
    case 2:
        return s;
    case 3:
        return s * b;
    case 4:
    case 5: {
        const SA_QWORD unit = kind == 4 ? 1 : b;
        switch (_SA_RaidLevelOfConfiguration(record->configuration)) {
        case kRaid0:
            return d * s * unit;
        case kRaid1:
        case kRaid10:
            return (d / 2) * s * unit;
        case kRaid5:
            return d >= 1 ? (d - 1) * s * unit : 0;
        case kRaid50:
            return g != 0 && d >= g ? ((d - g) / g) * s * unit : 0;
        case kRaid6:
            return d >= 2 ? (d - 2) * s * unit : 0;
        case kRaid60:
            return g != 0 && d >= 2 * g ? ((d - 2 * g) / g) * s * unit : 0;
        case kRaid1Triple:
        case kRaid10Triple:
            return (d / 3) * s * unit;
        default:
            return 0;
        }
    }
    default:
        return b;
    }
}

SA_DWORD SA_GetLogicalDriveGeometry(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (Existing(cda, logicalDrive) == nullptr ||
        !SA_RequestIdentifyLogicalDriveBuffer(cda, logicalDrive)) {
        return 0;
    }
    const SA_BYTE* identify = cda->logical_drives[logicalDrive].identify_logical_drive_buffer;
    return (static_cast<SA_DWORD>(SA_Read16(identify, 6)) << 16) |
           (static_cast<SA_DWORD>(identify[8]) << 8) | identify[20];
}

SA_WORD SA_GetLogicalDriveCacheSettings(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr || logicalDrive >= LogicalDriveBound(cda)) {
        return 0;
    }
    const SA_BYTE* configuration = record->configuration;
    SA_WORD settings =
        static_cast<SA_WORD>((configuration[273] & 0x7) | ((configuration[274] & 0x3) << 3));
    if (SA_RequestLUCacheConfigurationBuffer(cda, logicalDrive)) {
        const SA_BYTE* cache = record->lu_cache_configuration;
        settings = static_cast<SA_WORD>(settings | ((cache[13] & 0x3) << 5));
        const SA_QWORD line = static_cast<SA_QWORD>(SA_Read32(cache, 7)) * record->block_size;
        const SA_WORD code = line == 65536 ? 1 : line == 131072 ? 2 : line == 262144 ? 4 : 0;
        settings = static_cast<SA_WORD>(settings | (code << 8));
    }
    return settings;
}

SA_WORD SA_GetLogicalDriveLUCachePartner(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr || record->configuration[268] == 0) {
        return SA_NONE;
    }
    const SA_WORD partner = SA_Read16(record->configuration, 271);
    return partner < kMaxLogicalDrivesSupported && Existing(cda, partner) != nullptr ? partner
                                                                                     : SA_NONE;
}

bool SA_GetLogicalDriveLUCacheStatistics(PCDA cda, SA_WORD logicalDrive,
                                         _SA_LU_CACHE_STATISTICS* statistics) {
    if (statistics == nullptr) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (Existing(cda, logicalDrive) == nullptr ||
        !SA_RequestLUCacheStatusBuffer(cda, logicalDrive)) {
        return false;
    }
    const SA_BYTE* status = cda->logical_drives[logicalDrive].lu_cache_status;
    SA_QWORD* c = statistics->counters;
    const bool extended = SA_Read16(status, 0) > 98;
    c[0] = SA_Read64(status, 8);
    c[1] = SA_Read64(status, 16);
    c[2] = SA_Read64(status, 24);
    c[3] = SA_Read64(status, 32);
    if (extended) {
        c[4] = SA_Read64(status, 92);
        c[5] = SA_Read64(status, 76);
    } else {
        c[5] = c[1] + c[2] + c[3];
    }
    c[6] = SA_Read64(status, 40);
    c[7] = SA_Read64(status, 48);
    c[8] = SA_Read64(status, 56);
    c[9] = SA_Read64(status, 64);
    if (extended) {
        c[10] = SA_Read64(status, 100);
        c[11] = SA_Read64(status, 84);
    } else {
        c[11] = c[7] + c[8] + c[9];
    }
    return true;
}

SA_WORD SA_GetLogicalDriveSplitMirrorPartner(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr || !SA_RequestSenseLogicalDriveStatusBuffer(cda, logicalDrive)) {
        return SA_NONE;
    }
    const SA_DWORD ownId = SA_Read32(record->configuration, 0);
    const SA_DWORD pairedId = SA_Read32(record->configuration, 58);
    if (pairedId == 0) {
        return SA_NONE;
    }
    const SA_WORD configured =
        SA_Read16(cda->identify_controller_buffer, IdentifyController::CONFIGURED_LOGICAL_DRIVES);
    SA_WORD seen = 0;
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE);
         ld != SA_NONE && seen < configured; ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        ++seen;
        const SA_BYTE* other = cda->logical_drives[ld].configuration;
        if (ld != logicalDrive && SA_Read32(other, 0) == pairedId &&
            SA_Read32(other, 58) == ownId) {
            return ld;
        }
    }
    return SA_NONE;
}

char* SA_GetLogicalDriveUniqueVolumeID(PCDA cda, SA_WORD logicalDrive, char* buffer,
                                       std::size_t size) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("unique_volume_id_buffer != NULL",
                            "Destination for ld unique volume ID NULL");
        return buffer;
    }
    std::memset(buffer, 0, size);
    if (size <= 32) {
        SC_REPORT_ASSERTION("buffer_size > 32",
                            "Destination for ld unique volume ID not large enough");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (Existing(cda, logicalDrive) != nullptr &&
        SA_RequestIdentifyLogicalDriveBuffer(cda, logicalDrive)) {
        _SA_BytesToHexSafe(buffer, size,
                           cda->logical_drives[logicalDrive].identify_logical_drive_buffer + 102,
                           16);
    }
    return buffer;
}

char* SA_GetLogicalDriveVolumeLabel(PCDA cda, SA_WORD logicalDrive, char* buffer,
                                    std::size_t size) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("volume_label_buffer != NULL", "Destination for ld volume label NULL");
        return buffer;
    }
    std::memset(buffer, 0, size);
    if (size <= 64) {
        SC_REPORT_ASSERTION("buffer_size > 64", "Destination for ld volume label not large enough");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (Existing(cda, logicalDrive) == nullptr ||
        !SA_RequestIdentifyLogicalDriveBuffer(cda, logicalDrive)) {
        return buffer;
    }
    const SA_BYTE* label = cda->logical_drives[logicalDrive].identify_logical_drive_buffer + 30;
    bool printableSeen = false;
    for (std::size_t i = 64; i > 0; --i) {
        const SA_BYTE c = label[i - 1];
        if (c >= 0x20 && c <= 0x7E) {
            buffer[i - 1] = static_cast<char>(c);
            printableSeen = true;
        } else {
            buffer[i - 1] = printableSeen ? ' ' : '\0';
        }
    }
    return buffer;
}

SA_BYTE SA_GetLogicalDriveBootVolumeFlags(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    char id[33] = {};
    char primary[33] = {};
    char secondary[33] = {};
    SA_GetLogicalDriveUniqueVolumeID(cda, logicalDrive, id, sizeof(id));
    SA_GetControllerBootVolumeID(cda, 1, primary, sizeof(primary));
    SA_GetControllerBootVolumeID(cda, 2, secondary, sizeof(secondary));
    SA_BYTE flags = 0;
    if (primary[0] != 0 && std::strcmp(id, primary) == 0) {
        flags |= 0x1;
    }
    if (secondary[0] != 0 && std::strcmp(id, secondary) == 0) {
        flags |= 0x2;
    }
    return flags;
}

SA_BYTE SA_IsLogicalDriveParityInitialized(PCDA cda, SA_WORD logicalDrive) {
    const SA_BYTE status = Status(cda, logicalDrive);
    return status != kLdStatusParityInitializing && status != kLdStatusParityInitializationPending
               ? 1
               : 0;
}

SA_BYTE __SA_CalcLogicalDriveBlockOperationProgress(SA_QWORD blocksToRecover, SA_QWORD blocksLeft) {
    if (blocksToRecover < blocksLeft) {
        SC_REPORT_ASSERTION("blocks_to_recover >= blocks_left",
                            "Recovering more blocks than on disk");
    }
    if (blocksToRecover == 0) {
        SC_REPORT_ASSERTION("blocks_to_recover > 0", "Failed to determine pd blocks of ld");
        return kProgressNotAvailable;
    }
    const SA_QWORD done =
        blocksToRecover - (blocksLeft < blocksToRecover ? blocksLeft : blocksToRecover);
    const SA_QWORD percent =
        done <= ~0ull / 100 ? done * 100 / blocksToRecover : done / (blocksToRecover / 100);
    if (percent > 100) {
        SC_REPORT_ASSERTION("percent <= 100", "Invalid progress percent");
        return kProgressNotAvailable;
    }
    return static_cast<SA_BYTE>(percent);
}

SA_BYTE SA_GetLogicalDriveParityInitializationProgress(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, kProgressNotAvailable);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr) {
        return kProgressNotAvailable;
    }
    const SA_BYTE status = Status(cda, logicalDrive);
    if (status == kLdStatusParityInitializationPending) {
        return 0;
    }
    if (status == kLdStatusParityInitializing) {
        return __SA_CalcLogicalDriveBlockOperationProgress(
            record->blocks_per_member, SA_GetLogicalDriveBlocksLeft(cda, logicalDrive));
    }
    const SA_BYTE level = _SA_RaidLevelOfConfiguration(record->configuration);
    if (MirroredLevel(level) || status == kLdStatusFailed || !SA_RequestSurfaceStatusBuffer(cda)) {
        return kProgressNotAvailable;
    }
    return SurfaceProgress(cda->surface_status_buffer, logicalDrive, false);
}

SA_BYTE SA_GetLogicalDriveRebuildProgress(PCDA cda, SA_WORD logicalDrive) {
    return CachedProgress(cda, logicalDrive, kLdStatusReadyForRebuild, kLdStatusReadyForRebuild,
                          kLdStatusRebuilding, kLdStatusRebuilding, true);
}

SA_BYTE SA_GetLogicalDriveExpansionProgress(PCDA cda, SA_WORD logicalDrive) {
    return CachedProgress(cda, logicalDrive, kLdStatusQueuedForExpansion,
                          kLdStatusQueuedForExpansion, kLdStatusExpanding, kLdStatusExpanding,
                          false);
}

SA_BYTE SA_GetLogicalDriveEncryptionProgress(PCDA cda, SA_WORD logicalDrive) {
    return CachedProgress(cda, logicalDrive, 25, 26, 22, 23, false);
}

SA_BYTE SA_ReadLogicalDriveRebuildProgress(PCDA cda, SA_WORD logicalDrive) {
    return FreshProgress(cda, logicalDrive, kLdStatusReadyForRebuild, kLdStatusReadyForRebuild,
                         kLdStatusRebuilding, kLdStatusRebuilding, true);
}

SA_BYTE SA_ReadLogicalDriveExpansionProgress(PCDA cda, SA_WORD logicalDrive) {
    return FreshProgress(cda, logicalDrive, kLdStatusQueuedForExpansion,
                         kLdStatusQueuedForExpansion, kLdStatusExpanding, kLdStatusExpanding,
                         false);
}

SA_BYTE SA_ReadLogicalDriveEncryptionProgress(PCDA cda, SA_WORD logicalDrive) {
    return FreshProgress(cda, logicalDrive, 25, 26, 22, 23, false);
}

SA_BYTE SA_ReadLogicalDriveRapidParityInitializationProgress(PCDA cda, SA_WORD logicalDrive) {
    return FreshProgress(cda, logicalDrive, kLdStatusParityInitializationPending,
                         kLdStatusParityInitializationPending, kLdStatusParityInitializing,
                         kLdStatusParityInitializing, true);
}

SA_BYTE SA_ReadLogicalDriveParityInitializationProgress(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, kProgressNotAvailable);
    if (Existing(cda, logicalDrive) == nullptr) {
        return kProgressNotAvailable;
    }
    FreshReplies* replies = ReadFresh(cda, logicalDrive);
    if (replies == nullptr) {
        return kProgressNotAvailable;
    }
    const SA_BYTE status = replies->status[0];
    SA_BYTE progress = kProgressNotAvailable;
    if (status == kLdStatusParityInitializationPending) {
        progress = 0;
    } else if (status == kLdStatusParityInitializing) {
        progress = __SA_CalcLogicalDriveBlockOperationProgress(
            FreshBlocksPerMember(replies->configuration), FreshBlocksLeft(replies->status));
    } else if (status == 0 &&
               !MirroredLevel(_SA_RaidLevelOfConfiguration(replies->configuration))) {
        auto* surface = static_cast<SA_BYTE*>(SC_MALLOC(kSurfaceStatusLength));
        if (surface != nullptr) {
            std::memset(surface, 0, kSurfaceStatusLength);
            if (_SA_BMICRead(cda->controller_descriptor, 0x70, 0, 0, surface,
                             kSurfaceStatusLength)) {
                progress = SurfaceProgress(surface, logicalDrive, true);
            }
            SC_FREE(surface);
        }
    }
    SC_FREE(replies);
    return progress;
}

// Raid groups.

namespace {

void FreeGroups(SA_RAID_GROUP_INFO* info) {
    if (info == nullptr) {
        return;
    }
    for (SA_DWORD g = 0; info->groups != nullptr && g < info->group_count; ++g) {
        SC_FREE(info->groups[g].drives);
    }
    SC_FREE(info->groups);
    SC_FREE(info);
}

// The drive's entry in the mirror pair table (its partner, or its group); none when the table
// does not reach it.
SA_WORD PairEntry(const SA_BYTE* pairs, SA_DWORD size, SA_DWORD table, SA_WORD drive) {
    const SA_DWORD at = table + 2u * drive;
    return at + 2 <= size ? SA_Read16(pairs, at) : SA_NONE;
}

bool Fill(PCDA cda, SA_WORD array, SA_BYTE level, const SA_BYTE* pairs, SA_DWORD size,
          SA_DWORD table, SA_RAID_GROUP_INFO* info, SA_DWORD perGroup) {
    if (level == kRaid10) {
        if (perGroup != 2) {
            SC_REPORT_ASSERTION("drives_per_group == 2", "Invalid raid group count for RAID 10");
            return false;
        }
        bool placed[kMaxPhysicalDrivesSupported] = {};
        SA_DWORD group = 0;
        for (SA_WORD pd = SA_EnumerateArrayDataDrives(cda, array, SA_NONE); pd != SA_NONE;
             pd = SA_EnumerateArrayDataDrives(cda, array, pd)) {
            if (placed[pd]) {
                continue;
            }
            const SA_WORD partner = PairEntry(pairs, size, table, pd);
            if (group >= info->group_count || partner >= kMaxPhysicalDrivesSupported ||
                placed[partner]) {
                SC_REPORT_ASSERTION("group < num_groups", "Internal error");
                return false;
            }
            SA_RAID_GROUP& g = info->groups[group++];
            g.drives[g.drive_count++] = pd;
            g.drives[g.drive_count++] = partner;
            placed[pd] = true;
            placed[partner] = true;
        }
        return true;
    }
    for (SA_WORD pd = SA_EnumerateArrayDataDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArrayDataDrives(cda, array, pd)) {
        const SA_WORD group = PairEntry(pairs, size, table, pd);
        if (group >= info->group_count || info->groups[group].drive_count >= perGroup) {
            SC_REPORT_ASSERTION("group < num_groups", "Internal error");
            return false;
        }
        SA_RAID_GROUP& g = info->groups[group];
        g.drives[g.drive_count++] = pd;
    }
    return true;
}

} // namespace

SA_DWORD SA_CreateLogicalDriveRaidGroupEnumerator(PCDA cda, SA_WORD logicalDrive,
                                                  SA_RAID_GROUP_INFO** out) {
    if (out == nullptr) {
        return 0;
    }
    *out = nullptr;
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const LogicalDriveRecord* record = Existing(cda, logicalDrive);
    if (record == nullptr) {
        return 0;
    }
    const SA_BYTE level = _SA_RaidLevelOfConfiguration(record->configuration);
    if (level != kRaid10 && level != kRaid50 && level != kRaid60 && level != kRaid10Triple) {
        return 0;
    }
    SA_BYTE* pairs = SA_GetMirrorPairInfo(cda, logicalDrive);
    if (pairs == nullptr) {
        _SC_DebugPrint(1, 0, "Failed to get mirror pair info");
        return 0;
    }
    const SA_DWORD total = SA_Read32(pairs, 516);
    const SA_DWORD size = total > 1292 ? total : 1292;
    SA_DWORD table = 0;
    if (SA_ControllerSupportsExtendedMirrorPairInfo(cda)) {
        table = SA_Read16(pairs, 512);
        if (SA_Read16(pairs, 514) > kMaxPhysicalDrivesSupported) {
            _SC_DebugPrint(1, 0, "Get Mirror Pair Info supports more pd that we do");
        }
    }
    const SA_WORD array = record->array_number;
    const SA_DWORD drives = SA_GetArrayDriveCounts(cda, array) & 0xFF;
    SA_DWORD groups = 0;
    if (level == kRaid10) {
        groups = drives / 2;
    } else if (level == kRaid10Triple) {
        groups = drives / 3;
    } else {
        groups = record->configuration[29];
        if (groups == 0) {
            _SC_DebugPrint(1, 0, "Failed to determine npg for logical drive");
        }
    }
    if (groups == 0) {
        _SC_DebugPrint(1, 0, "Failed to get number of raid groups");
        SC_FREE(pairs);
        return 0;
    }
    const SA_DWORD perGroup = drives / groups;
    auto* info = static_cast<SA_RAID_GROUP_INFO*>(SC_MALLOC(sizeof(SA_RAID_GROUP_INFO)));
    if (info == nullptr) {
        _SC_DebugPrint(1, 0, "Failed to allocate raid group info");
        SC_FREE(pairs);
        return 0;
    }
    *info = SA_RAID_GROUP_INFO{nullptr, 0, level};
    info->groups = static_cast<SA_RAID_GROUP*>(SC_MALLOC(sizeof(SA_RAID_GROUP) * groups));
    bool ok = info->groups != nullptr;
    if (!ok) {
        _SC_DebugPrint(1, 0, "Failed to allocate raid groups");
    } else {
        std::memset(static_cast<void*>(info->groups), 0, sizeof(SA_RAID_GROUP) * groups);
        info->group_count = groups;
        for (SA_DWORD g = 0; ok && g < groups; ++g) {
            info->groups[g].drives =
                static_cast<SA_WORD*>(SC_MALLOC(sizeof(SA_WORD) * (perGroup > 0 ? perGroup : 1)));
            if (info->groups[g].drives == nullptr) {
                _SC_DebugPrint(1, 0, "Failed to allocate drives for raid group");
                ok = false;
            }
        }
    }
    ok = ok && Fill(cda, array, level, pairs, size, table, info, perGroup);
    SC_FREE(pairs);
    if (!ok) {
        FreeGroups(info);
        return 0;
    }
    *out = info;
    return level == kRaid50 || level == kRaid60 ? groups << 8 : groups;
}

void SA_DestroyLogicalDriveRaidGroupEnumerator(SA_RAID_GROUP_INFO* info) {
    FreeGroups(info);
}

SA_WORD _SA_EnumerateRaidGroupDrives(const SA_RAID_GROUP_INFO* info, SA_DWORD group,
                                     SA_WORD physicalDrive) {
    if (info == nullptr || group >= info->group_count || info->groups == nullptr) {
        return SA_NONE;
    }
    const SA_RAID_GROUP& g = info->groups[group];
    if (g.drives == nullptr || g.drive_count == 0) {
        return SA_NONE;
    }
    if (physicalDrive == SA_NONE) {
        return g.drives[0];
    }
    for (SA_DWORD i = 0; i + 1 < g.drive_count; ++i) {
        if (g.drives[i] == physicalDrive) {
            return g.drives[i + 1];
        }
    }
    return SA_NONE;
}

SA_WORD SA_EnumerateRaidGroupMirrorDrives(const SA_RAID_GROUP_INFO* info, SA_DWORD group,
                                          SA_WORD physicalDrive) {
    if (info == nullptr || (info->raid_level != kRaid10 && info->raid_level != kRaid10Triple)) {
        return SA_NONE;
    }
    return _SA_EnumerateRaidGroupDrives(info, group, physicalDrive);
}

SA_WORD SA_EnumerateRaidGroupParityDrives(const SA_RAID_GROUP_INFO* info, SA_DWORD group,
                                          SA_WORD physicalDrive) {
    if (info == nullptr || (info->raid_level != kRaid50 && info->raid_level != kRaid60)) {
        return SA_NONE;
    }
    return _SA_EnumerateRaidGroupDrives(info, group, physicalDrive);
}
