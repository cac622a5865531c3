// The array derivation and the array properties.
//
// The derivation runs once per clear of the area (derived-state bit 0x1) and only ORs the
// cache-state codes in, so it relies on SA_ClearCDA having zeroed the records before. It calls
// nothing that needs the derivation itself: the split-mirror and encryption tests it makes read
// the drives' records directly.
#include "storc_config_array.h"

#include "storc_cda_main.h"
#include "storc_common.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_prop_port.h"
#include "storc_utils.h"

#include <cstring>

namespace {

const SA_BYTE* Identify(PCDA cda) {
    return cda->identify_controller_buffer;
}

SA_WORD PhysicalDriveBound(PCDA cda) {
    const SA_WORD bound = SA_Read16(Identify(cda), IdentifyController::PHYSICAL_DRIVE_BOUND);
    return bound < kMaxPhysicalDrivesSupported ? bound : kMaxPhysicalDrivesSupported;
}

SA_WORD LogicalDriveBound(PCDA cda) {
    const SA_WORD bound = SA_Read16(Identify(cda), IdentifyController::LOGICAL_DRIVE_BOUND);
    return bound < kMaxLogicalDrivesSupported ? bound : kMaxLogicalDrivesSupported;
}

// A bitmap of a reply at the offset the reply stores at `field`; all zero when the offset leads
// outside the reply.
void ReplyBitmap(const SA_BYTE* reply, SA_DWORD replyLength, SA_DWORD field,
                 SA_BYTE out[kDriveBitmapBytes]) {
    std::memset(out, 0, kDriveBitmapBytes);
    const SA_WORD offset = SA_Read16(reply, field);
    if (offset != 0 && offset + kDriveBitmapBytes <= replyLength) {
        std::memcpy(out, reply + offset, kDriveBitmapBytes);
    }
}

bool InIdentifyBitmap(PCDA cda, SA_DWORD field, SA_WORD drive) {
    const SA_WORD offset = SA_Read16(Identify(cda), field);
    return offset != 0 && offset + drive / 8u < kIdentifyControllerLength &&
           SA_BitSet(Identify(cda) + offset, drive);
}

SA_DWORD MemberState(const LogicalDriveRecord& record) {
    return record.flags & kLdMemberStateMask;
}

void SetMemberState(LogicalDriveRecord& record, SA_DWORD state) {
    record.flags = (record.flags & ~kLdMemberStateMask) | state;
}

bool InEnclosureMap(PCDA cda, SA_WORD drive) {
    if (!SA_RequestStorageEnclosureRecords(cda)) {
        return false;
    }
    for (const StorageEnclosureRecord& record : cda->se_record_list) {
        if ((record.flags & 0x1) == 0) {
            continue;
        }
        const SenseBusParametersCopy& copy = record.sense_bus_parameters_buffer;
        if (copy.drive_map_offset != 0) {
            if (drive < copy.drive_map_bits && SA_BitSet(copy.drive_map, drive)) {
                return true;
            }
        } else if (drive < 8 * sizeof(copy.drive_bay_map) && SA_BitSet(copy.drive_bay_map, drive)) {
            return true;
        }
    }
    return false;
}

void TakeLogicalDrives(PCDA cda, bool& taken) {
    const SA_WORD configured =
        SA_Read16(Identify(cda), IdentifyController::CONFIGURED_LOGICAL_DRIVES);
    const SA_WORD bound = LogicalDriveBound(cda);
    const SA_DWORD bitmapBytes = (PhysicalDriveBound(cda) + 7u) / 8u;
    SA_WORD count = 0;
    for (SA_WORD n = 0; n < bound && count < configured; ++n) {
        if (!SA_RequestLogicalDriveConfigurationBuffer(cda, n)) {
            continue;
        }
        LogicalDriveRecord& t = cda->logical_drives[n];
        if ((t.flags & kLdExists) == 0 || !SA_RequestSenseLogicalDriveStatusBuffer(cda, n)) {
            continue;
        }
        ++count;
        taken = true;
        const SA_BYTE* configuration = t.configuration;
        if ((configuration[87] & 0x4) != 0) {
            SetMemberState(t, kLdStateLUCacheVolume);
            ++cda->lu_cache_logical_drive_count;
        } else {
            ++cda->data_logical_drive_count;
            if ((configuration[87] & 0x2) != 0) {
                SetMemberState(t, kLdStateMirrorMember);
            }
        }
        SA_BYTE data[kDriveBitmapBytes];
        SA_BYTE spares[kDriveBitmapBytes];
        SA_BYTE transformation[kDriveBitmapBytes] = {};
        ReplyBitmap(configuration, kLogicalDriveConfigLength, 250, data);
        ReplyBitmap(configuration, kLogicalDriveConfigLength, 252, spares);
        if ((configuration[57] & 0x2) != 0 &&
            SA_RequestSecondLogicalDriveConfigurationBuffer(cda, n)) {
            ReplyBitmap(t.second_configuration, kLogicalDriveConfigLength, 250, transformation);
        }
        for (SA_DWORD i = 0; i < kDriveBitmapBytes; ++i) {
            transformation[i] = static_cast<SA_BYTE>(transformation[i] & ~data[i]);
        }
        const bool keepLargestStatus = SA_ControllerFeature0C01_3_04(cda);
        ArrayRecord* array = nullptr;
        for (SA_WORD a = 0; a < cda->array_count; ++a) {
            if (std::memcmp(cda->arrays[a].data_drive_bitmap, data, bitmapBytes) == 0) {
                array = &cda->arrays[a];
                t.array_number = a;
                break;
            }
        }
        if (array == nullptr) {
            if (cda->array_count >= kMaxArrays) {
                continue;
            }
            t.array_number = cda->array_count;
            array = &cda->arrays[cda->array_count++];
            array->block_size = t.block_size;
            std::memcpy(array->data_drive_bitmap, data, kDriveBitmapBytes);
        }
        if (array->logical_drive_count < kMaxLogicalDrivesSupported) {
            SA_WORD at = array->logical_drive_count;
            while (at > 0 && array->start_blocks[at - 1] > t.start_block) {
                array->logical_drives[at] = array->logical_drives[at - 1];
                array->start_blocks[at] = array->start_blocks[at - 1];
                array->blocks_per_member[at] = array->blocks_per_member[at - 1];
                --at;
            }
            array->logical_drives[at] = n;
            array->start_blocks[at] = t.start_block;
            array->blocks_per_member[at] = t.blocks_per_member;
            ++array->logical_drive_count;
        }
        if (keepLargestStatus && t.status.status_value > array->largest_status) {
            array->largest_status = t.status.status_value;
        }
        for (SA_DWORD i = 0; i < kDriveBitmapBytes; ++i) {
            array->spare_drive_bitmap[i] |= spares[i];
            array->status_map_a_union[i] |= t.status.map_a[i];
            array->status_map_c_union[i] |= t.status.map_c[i];
            array->transformation_bitmap[i] |=
                static_cast<SA_BYTE>(transformation[i] & ~array->data_drive_bitmap[i]);
        }
    }
}

void DecideMemberAndCacheStates(PCDA cda) {
    const SA_WORD configured =
        SA_Read16(Identify(cda), IdentifyController::CONFIGURED_LOGICAL_DRIVES);
    const SA_WORD bound = LogicalDriveBound(cda);
    const SA_BYTE* ccs = cda->cache_config_status_buffer;
    const SA_WORD cacheMap = SA_Read16(ccs, 9);
    SA_WORD visited = 0;
    for (SA_WORD n = 0; n < bound && visited < configured; ++n) {
        LogicalDriveRecord& t = cda->logical_drives[n];
        if ((t.flags & kLdExists) == 0) {
            continue;
        }
        ++visited;
        const SA_BYTE* configuration = t.configuration;
        const bool cachedOut = cacheMap != 0 && cacheMap + n / 8u < kCacheConfigStatusLength &&
                               SA_BitSet(ccs + cacheMap, n);
        const bool caching = ccs[8] == 0 && !cachedOut;
        if (MemberState(t) != kLdStateLUCacheVolume) {
            const SA_DWORD ownId = SA_Read32(configuration, 0);
            const SA_DWORD partnerId = SA_Read32(configuration, 58);
            const SA_WORD partner =
                partnerId != 0 ? _SA_FindLogicalDriveByPairIds(cda, ownId, partnerId) : SA_NONE;
            const bool member = MemberState(t) == kLdStateMirrorMember;
            SA_DWORD state = member ? kLdStateMirrorOrphan : kLdStatePlain;
            if (partner != SA_NONE && SA_RequestSenseLogicalDriveStatusBuffer(cda, partner) &&
                SA_LogicalDrivesAreSplitMirrorCompatible(cda, n, partner)) {
                const LogicalDriveRecord& p = cda->logical_drives[partner];
                const bool active = (p.configuration[73] & 0x2) != 0;
                const bool busy = SA_Read32(p.configuration, 89) != 0;
                if (member) {
                    state = active || busy || p.status.status == 1 ? kLdStateMirrorOrphan
                                                                   : kLdStateMirrorMember;
                } else {
                    state = active && busy ? kLdStatePartnerActive : kLdStatePlain;
                }
            }
            SetMemberState(t, state);
        }
        const bool luCached = (t.flags & kLdLUCacheAttached) != 0 &&
                              SA_RequestLUCacheStatusBuffer(cda, n) &&
                              (t.lu_cache_status[3] & 0x10) == 0 && (configuration[268] & 0x2) != 0;
        if (caching && !luCached) {
            t.flags |= 0x40000;
        } else if ((configuration[26] & 0x08) != 0) {
            t.flags |= 0x80000;
        } else if (luCached) {
            t.flags |= 0x60000;
        } else {
            t.flags |= 0x20000;
        }
    }
}

void DecideArrays(PCDA cda) {
    const SA_WORD bound = PhysicalDriveBound(cda);
    for (SA_WORD a = 0; a < cda->array_count; ++a) {
        ArrayRecord& array = cda->arrays[a];
        SA_QWORD block = array.block_size;
        for (SA_WORD pd = 0; pd < bound; ++pd) {
            if (SA_BitSet(array.data_drive_bitmap, pd) &&
                SA_RequestIdentifyPhysicalDriveBuffer(cda, pd)) {
                block =
                    _SA_LeastCommonMultiple(block, cda->physical_drives[pd].physical_block_size);
                if ((cda->physical_drives[pd].flags & kPdDriveFlagsFeature) != 0) {
                    array.flags |= 0x20;
                }
            }
        }
        array.alignment_ratio =
            array.block_size != 0 ? static_cast<SA_DWORD>(block / array.block_size) : 0;

        SA_BYTE w = 1;
        bool fix = false;
        bool c = false;
        bool all80000 = true;
        for (SA_WORD i = 0; i < array.logical_drive_count; ++i) {
            const LogicalDriveRecord& ld = cda->logical_drives[array.logical_drives[i]];
            const SA_DWORD state = MemberState(ld);
            if (i == 0) {
                w = state == kLdStateLUCacheVolume   ? 2
                    : state == kLdStatePartnerActive ? 3
                    : state == kLdStateMirrorMember  ? 4
                    : state == kLdStateMirrorOrphan  ? 5
                                                     : 1;
                fix = state == kLdStatePartnerActive;
            } else if (state == kLdStateMirrorOrphan) {
                w = 5;
            } else if (state == kLdStateMirrorMember) {
                if (w != 4 && w != 5) {
                    w = 4;
                }
            } else if (state == kLdStatePartnerActive && w != 3 && w != 4 && w != 5) {
                w = 1;
                fix = true;
            }
            c = (ld.configuration[26] & 0x1) == 0;
            all80000 = all80000 && (ld.flags & kLdCacheStateMask) == 0x80000;
        }
        bool correct = fix && w == 1;
        if (w == 3 || w == 4) {
            correct = true;
            if (array.logical_drive_count > 0) {
                const LogicalDriveRecord& first = cda->logical_drives[array.logical_drives[0]];
                const SA_WORD partner = _SA_FindLogicalDriveByPairIds(
                    cda, SA_Read32(first.configuration, 0), SA_Read32(first.configuration, 58));
                if (partner != SA_NONE) {
                    const SA_WORD other = cda->logical_drives[partner].array_number;
                    correct =
                        !(other < cda->array_count &&
                          cda->arrays[other].logical_drive_count == array.logical_drive_count);
                }
            }
        }
        if (correct) {
            const SA_DWORD state = w == 4 ? kLdStateMirrorOrphan : kLdStatePlain;
            w = w == 4 ? 5 : 1;
            for (SA_WORD i = 0; i < array.logical_drive_count; ++i) {
                SetMemberState(cda->logical_drives[array.logical_drives[i]], state);
            }
        }
        array.flags |= w;
        if (w == 2) {
            ++cda->array_counter_b;
        } else if (w == 4 || w == 5) {
            ++cda->array_counter_c;
        } else {
            ++cda->array_counter_a;
        }

        for (SA_WORD pd = 0; pd < bound; ++pd) {
            PhysicalDriveRecord& drive = cda->physical_drives[pd];
            const bool spare = SA_BitSet(array.spare_drive_bitmap, pd);
            if ((SA_BitSet(array.data_drive_bitmap, pd) ||
                 SA_BitSet(array.status_map_a_union, pd)) &&
                !spare) {
                drive.flags |= kPdInArray;
                drive.role = w == 2 ? kRoleLUCacheData : kRoleData;
            } else if (spare) {
                if (SA_RequestIdentifyPhysicalDriveBuffer(cda, pd)) {
                    drive.flags |= kPdInArray;
                    drive.role = !c                                        ? kRoleSpareAutoReplace
                                 : SA_BitSet(array.status_map_c_union, pd) ? kRoleSpareFailing
                                                                           : kRoleSpare;
                }
            } else if (SA_BitSet(array.transformation_bitmap, pd) &&
                       SA_RequestIdentifyPhysicalDriveBuffer(cda, pd)) {
                drive.flags |= kPdInArray;
                drive.role = kRoleTransformationTarget;
            }
        }
        array.flags |= all80000 ? 0x8 : 0x10;
    }
}

void DecidePhysicalDrives(PCDA cda, SA_WORD mode) {
    const SA_WORD bound = PhysicalDriveBound(cda);
    for (SA_WORD n = 0; n < bound; ++n) {
        PhysicalDriveRecord& drive = cda->physical_drives[n];
        const bool in1 = InIdentifyBitmap(cda, IdentifyController::FIRST_DRIVE_MAP, n);
        bool enc = InEnclosureMap(cda, n);
        if (!enc && in1 && SA_RequestIdentifyPhysicalDriveBuffer(cda, n) &&
            drive.identify_physical_drive_buffer.box_on_bus == 0) {
            enc = true;
        }
        if (!in1 && !enc) {
            if (InIdentifyBitmap(cda, IdentifyController::SECOND_DRIVE_MAP, n)) {
                drive.flags |= kPdMapped;
                if (SA_RequestIdentifyPhysicalDriveBuffer(cda, n) &&
                    drive.identify_physical_drive_buffer.rotational_speed != 0 &&
                    drive.identify_physical_drive_buffer.block_size != 0) {
                    drive.flags |= kPdConfigured;
                    if (drive.role == 0) {
                        drive.role = kRoleExposed;
                        drive.flags |= kPdInArray;
                    }
                }
            }
            continue;
        }
        drive.flags |= kPdUsable;
        if (in1) {
            drive.flags |= kPdConfigured;
        }
        if (enc) {
            drive.flags |= kPdInEnclosure;
        }
        if (!SA_RequestIdentifyPhysicalDriveBuffer(cda, n) || drive.role != 0) {
            continue;
        }
        const IdentifyPhysicalDriveCopy& copy = drive.identify_physical_drive_buffer;
        if (copy.byte_1221 != 0) {
            drive.role = kRoleReserved;
        } else {
            const SA_BYTE m = copy.drive_mode;
            if (mode == 2 || (mode == 4 && (m == 0 || m == 2))) {
                bool hba = SA_IsControllerConfiguredForHBAMode(cda);
                if (!hba && mode == 4) {
                    SA_CONNECTOR_INFO info{};
                    const SA_WORD connector = SA_GetPhysicalDriveConnector(cda, n);
                    hba = connector != SA_NONE &&
                          SA_GetControllerConnectorInfo(cda, connector, &info) &&
                          info.configured_mode == kConnectorModeHBA;
                }
                drive.role = hba ? kRoleUnassignedHBA : kRoleUnassigned;
            } else if (mode == 3 || (mode == 4 && m == 1)) {
                drive.role = kRoleExposed;
            }
        }
        if (drive.role != 0) {
            drive.flags |= kPdInArray;
        }
    }
}

bool ArrayValid(PCDA cda, SA_WORD array) {
    return SA_RequestArrayRecords(cda) && array < cda->array_count;
}

SA_WORD NextInBitmap(PCDA cda, const SA_BYTE* first, const SA_BYTE* second, SA_WORD previous) {
    const SA_WORD bound = PhysicalDriveBound(cda);
    for (SA_DWORD pd = previous == SA_NONE ? 0u : previous + 1u; pd < bound; ++pd) {
        if (SA_BitSet(first, pd) || (second != nullptr && SA_BitSet(second, pd))) {
            return static_cast<SA_WORD>(pd);
        }
    }
    return SA_NONE;
}

SA_DWORD CountBits(PCDA cda, const SA_BYTE* bitmap) {
    const SA_WORD bound = PhysicalDriveBound(cda);
    SA_DWORD count = 0;
    for (SA_WORD pd = 0; pd < bound; ++pd) {
        count += SA_BitSet(bitmap, pd) ? 1 : 0;
    }
    return count;
}

} // namespace

bool SA_RequestArrayRecords(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((cda->derived_state & kDerivedArrays) != 0) {
        return true;
    }
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return false;
    }
    const SA_WORD mode = SA_GetControllerModeInfo(cda) & 0x7;
    cda->data_logical_drive_count = 0;
    cda->lu_cache_logical_drive_count = 0;
    cda->array_count = 0;
    cda->array_counter_a = 0;
    cda->array_counter_b = 0;
    cda->array_counter_c = 0;
    for (LogicalDriveRecord& record : cda->logical_drives) {
        record.array_number = SA_NONE;
    }
    if (mode == 2 || mode == 4) {
        bool taken = false;
        TakeLogicalDrives(cda, taken);
        if (taken && SA_RequestCacheConfigStatusBuffer(cda)) {
            DecideMemberAndCacheStates(cda);
        }
        DecideArrays(cda);
    }
    DecidePhysicalDrives(cda, mode);
    cda->derived_state |= kDerivedArrays;
    return true;
}

SA_WORD _SA_FindLogicalDriveByPairIds(PCDA cda, SA_DWORD ownId, SA_DWORD partnerId) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return SA_NONE;
    }
    const SA_WORD configured =
        SA_Read16(Identify(cda), IdentifyController::CONFIGURED_LOGICAL_DRIVES);
    const SA_WORD bound = LogicalDriveBound(cda);
    SA_WORD seen = 0;
    for (SA_WORD n = 0; n < bound && seen < configured; ++n) {
        if (!SA_RequestLogicalDriveConfigurationBuffer(cda, n) ||
            (cda->logical_drives[n].flags & kLdExists) == 0) {
            continue;
        }
        ++seen;
        const SA_BYTE* configuration = cda->logical_drives[n].configuration;
        if (SA_Read32(configuration, 0) == partnerId && SA_Read32(configuration, 58) == ownId) {
            return n;
        }
    }
    return SA_NONE;
}

bool SA_LogicalDrivesAreSplitMirrorCompatible(PCDA cda, SA_WORD first, SA_WORD second) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_RequestIdentifyControllerBuffer(cda) ||
        !SA_RequestLogicalDriveConfigurationBuffer(cda, first) ||
        !SA_RequestLogicalDriveConfigurationBuffer(cda, second)) {
        return false;
    }
    const LogicalDriveRecord& a = cda->logical_drives[first];
    const LogicalDriveRecord& b = cda->logical_drives[second];
    const SA_WORD toleranceA = SA_Read16(a.configuration, 12);
    const SA_WORD toleranceB = SA_Read16(b.configuration, 12);
    const bool triple = SA_ControllerSupportsTripleMirror(cda);
    if (!(toleranceA == 0 && toleranceB == 0) &&
        !(triple &&
          ((toleranceA == 0 && toleranceB == 2) || (toleranceA == 2 && toleranceB == 0)))) {
        return false;
    }
    const auto dataBlocks = [triple](const LogicalDriveRecord& ld, SA_WORD tolerance) {
        const SA_QWORD blocks = SA_Read16(ld.configuration, 10) * ld.blocks_per_member;
        return triple && tolerance == 2 ? blocks / 2 : blocks;
    };
    if (dataBlocks(a, toleranceA) != dataBlocks(b, toleranceB) ||
        SA_Read16(a.configuration, 50) != SA_Read16(b.configuration, 50) ||
        a.configuration[44] != b.configuration[44] || a.start_block != b.start_block) {
        return false;
    }
    if (!SA_RequestCacheConfigStatusBuffer(cda)) {
        return false;
    }
    const SA_BYTE* ccs = cda->cache_config_status_buffer;
    if (ccs[8] == 0) {
        const SA_WORD map = SA_Read16(ccs, 9);
        const auto bit = [&](SA_WORD ld) {
            return map != 0 && map + ld / 8u < kCacheConfigStatusLength && SA_BitSet(ccs + map, ld);
        };
        if (bit(first) != bit(second)) {
            return false;
        }
    }
    if ((SA_GetControllerEncryptionStatus(cda) & 0x1) != 0) {
        const SA_DWORD ea = _SA_LogicalDriveEncryptionWord(cda, first);
        const SA_DWORD eb = _SA_LogicalDriveEncryptionWord(cda, second);
        if ((ea & 0x1) != (eb & 0x1)) {
            return false;
        }
        if ((ea & 0x1) != 0 &&
            ((ea & 0xFF) != (eb & 0xFF) || ((ea & 0x300) == 0x100) != ((eb & 0x300) == 0x100))) {
            return false;
        }
    }
    return true;
}

// Array properties.

SA_QWORD _SA_GetNextLogicalDriveAlignedOffset(SA_QWORD offset, SA_DWORD alignment) {
    if (alignment <= 1) {
        return offset;
    }
    return (offset + alignment - 1) / alignment * alignment;
}

SA_WORD SA_EnumerateControllerArraysOfKind(PCDA cda, SA_BYTE filter, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestArrayRecords(cda)) {
        return SA_NONE;
    }
    for (SA_DWORD a = previous == SA_NONE ? 0u : previous + 1u; a < cda->array_count; ++a) {
        if (filter == 0xFF || (SA_GetArrayKind(cda, static_cast<SA_WORD>(a)) & filter) != 0) {
            return static_cast<SA_WORD>(a);
        }
    }
    return SA_NONE;
}

SA_WORD SA_EnumerateControllerArrays(PCDA cda, SA_WORD previous) {
    return SA_EnumerateControllerArraysOfKind(cda, 0xFF, previous);
}

SA_WORD SA_EnumerateArrayDataDrives(PCDA cda, SA_WORD array, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!ArrayValid(cda, array)) {
        return SA_NONE;
    }
    return NextInBitmap(cda, cda->arrays[array].data_drive_bitmap, nullptr, previous);
}

SA_WORD SA_EnumerateArraySpareDrives(PCDA cda, SA_WORD array, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestIdentifyControllerBuffer(cda) || !ArrayValid(cda, array)) {
        return SA_NONE;
    }
    return NextInBitmap(cda, cda->arrays[array].spare_drive_bitmap, nullptr, previous);
}

SA_WORD SA_EnumerateArrayDrives(PCDA cda, SA_WORD array, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!ArrayValid(cda, array)) {
        return SA_NONE;
    }
    return NextInBitmap(cda, cda->arrays[array].data_drive_bitmap,
                        cda->arrays[array].spare_drive_bitmap, previous);
}

SA_WORD SA_EnumerateArrayLogicalDrives(PCDA cda, SA_WORD array, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!ArrayValid(cda, array)) {
        return SA_NONE;
    }
    const ArrayRecord& record = cda->arrays[array];
    if (previous == SA_NONE) {
        return record.logical_drive_count > 0 ? record.logical_drives[0] : SA_NONE;
    }
    for (SA_WORD i = 0; i + 1 < record.logical_drive_count; ++i) {
        if (record.logical_drives[i] == previous) {
            return record.logical_drives[i + 1];
        }
    }
    return SA_NONE;
}

SA_WORD SA_GetArrayLogicalDriveCount(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return ArrayValid(cda, array) ? cda->arrays[array].logical_drive_count : 0;
}

SA_BYTE SA_GetArrayKind(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!ArrayValid(cda, array)) {
        return 0;
    }
    switch (cda->arrays[array].flags & 0x7) {
    case 1:
        return kArrayKindData;
    case 2:
        return kArrayKindLUCache;
    case 3:
        return kArrayKindPartnerActive;
    case 4:
        return kArrayKindSplitMirror;
    case 5:
        return kArrayKindSplitMirrorOrphan;
    default:
        return 0;
    }
}

SA_BYTE SA_GetArrayFlagsCode(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!ArrayValid(cda, array)) {
        return 0;
    }
    const SA_BYTE flags = cda->arrays[array].flags & 0x18;
    return flags == 0x8 ? 1 : flags == 0x10 ? 2 : 0;
}

SA_DWORD SA_GetArrayDriveCounts(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!ArrayValid(cda, array)) {
        return 0;
    }
    const ArrayRecord& record = cda->arrays[array];
    const SA_DWORD data = CountBits(cda, record.data_drive_bitmap) + record.extra_drive_count;
    const SA_DWORD spares = CountBits(cda, record.spare_drive_bitmap);
    const SA_DWORD transformation = CountBits(cda, record.transformation_bitmap);
    const SA_DWORD mapA = CountBits(cda, record.status_map_a_union) + record.extra_drive_count;
    return (data & 0xFF) | ((spares & 0xFF) << 8) | ((transformation & 0xFF) << 16) |
           ((mapA & 0xFF) << 24);
}

SA_QWORD SA_GetArraySize(PCDA cda, SA_WORD array, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!ArrayValid(cda, array)) {
        return 0;
    }
    const ArrayRecord& record = cda->arrays[array];
    if (kind == 5) {
        return record.block_size;
    }
    SA_QWORD n = 0;
    SA_QWORD s = 0;
    for (SA_WORD pd = SA_EnumerateArrayDataDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArrayDataDrives(cda, array, pd)) {
        const SA_QWORD usable = SA_GetPhysicalDriveSize(cda, pd, 3);
        s = n == 0 || usable < s ? usable : s;
        ++n;
    }
    if (kind == 1 || kind == 2) {
        return kind == 2 ? n * s * record.block_size : n * s;
    }
    if (kind == 3 || kind == 4) {
        SA_QWORD e = 0;
        if (record.logical_drive_count > 0) {
            const SA_WORD last = static_cast<SA_WORD>(record.logical_drive_count - 1);
            e = _SA_GetNextLogicalDriveAlignedOffset(
                record.start_blocks[last] + record.blocks_per_member[last], record.alignment_ratio);
            e = e < s ? e : s;
        }
        const SA_QWORD free = n * (s - e);
        return kind == 4 ? free * record.block_size : free;
    }
    return n * s;
}

SA_WORD SA_GetArrayBlockSize(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    for (SA_WORD pd = SA_EnumerateArrayDataDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArrayDataDrives(cda, array, pd)) {
        const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, pd);
        const SA_QWORD total = cda->physical_drives[pd].total_blocks;
        if (copy != nullptr && (copy->flags & 0x1) != 0 && total != 0xFFFFFFFF && total != ~0ull) {
            return static_cast<SA_WORD>(SA_GetPhysicalDriveSize(cda, pd, 5));
        }
    }
    return 0;
}

SA_BYTE SA_GetArrayDriveTypeFlags(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    for (SA_WORD pd = SA_EnumerateArrayDataDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArrayDataDrives(cda, array, pd)) {
        const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, pd);
        if (copy == nullptr || (copy->flags & 0x1) == 0) {
            continue;
        }
        const SA_DWORD type = SA_GetPhysicalDriveType(cda, pd);
        SA_BYTE flags = (type & 0x10) != 0 ? 1 : (type & 0x20) != 0 ? 2 : 0;
        flags |= (type & 0x1) != 0 ? 0x4 : (type & 0x2) != 0 ? 0x8 : (type & 0x4) != 0 ? 0x10 : 0;
        return flags;
    }
    return 0;
}

SA_BYTE SA_GetArraySpareType(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    for (SA_WORD pd = SA_EnumerateArraySpareDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArraySpareDrives(cda, array, pd)) {
        const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, pd);
        if (copy == nullptr || (copy->flags & 0x1) == 0) {
            continue;
        }
        const SA_BYTE role = SA_GetPhysicalDriveRole(cda, pd);
        if (role == kRoleSpareAutoReplace) {
            return 1;
        }
        if (role == kRoleSpare || role == kRoleSpareFailing) {
            return 2;
        }
    }
    return 0;
}

SA_WORD SA_GetArraySplitMirrorPartner(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    for (SA_WORD ld = SA_EnumerateArrayLogicalDrives(cda, array, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateArrayLogicalDrives(cda, array, ld)) {
        const SA_WORD partner = SA_GetLogicalDriveSplitMirrorPartner(cda, ld);
        if (partner != SA_NONE) {
            const SA_WORD other = SA_GetLogicalDriveArray(cda, partner);
            return other < kMaxArrays ? other : SA_NONE;
        }
    }
    return SA_NONE;
}
