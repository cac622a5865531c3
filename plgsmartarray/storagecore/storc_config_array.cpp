// The array derivation and the array properties.
//
// The derivation runs once per clear of the area (derived-state bit 0x1) and only ORs the
// cache-state codes in, so it relies on SA_ClearCDA having zeroed the records before. It calls
// nothing that needs the derivation itself: the split-mirror and encryption tests it makes read
// the drives' records directly.
#include "storc_config_array.h"

#include "storc_cda_main.h"
#include "storc_common.h"
#include "storc_config_controller.h"
#include "storc_config_encryption.h"
#include "storc_config_logicaldrive.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_prop_port.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"

#include <algorithm>
#include <cstring>
#include <vector>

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

// ---------------------------------------------------------------------------------------------
// Editable arrays.

namespace {

EDITABLE_CONFIGURATION* Config(PCDA cda) {
    return cda->editable_configuration;
}

EDITABLE_ARRAY* EditableArray(const EDITABLE_CONFIGURATION* config, SA_WORD array) {
    return config != nullptr && array < kMaxArrays ? config->editable_array_list[array] : nullptr;
}

bool InTable(const EDITABLE_CONFIGURATION* config, SA_WORD pd) {
    return pd < kMaxPhysicalDrivesSupported && config->physical_drives[pd].usable_blocks != 0;
}

SA_DWORD DriveAlignment(const EDITABLE_CONFIGURATION* config, SA_WORD pd) {
    const EDITABLE_PHYSICAL_DRIVE& drive = config->physical_drives[pd];
    if (drive.logical_block_size == 0 || drive.physical_block_size == 0) {
        _SC_DebugPrint(1, 0, "Unknown logical/physical blocksize for PD %u\n", pd);
        return 1;
    }
    return static_cast<SA_DWORD>(
        _SA_LeastCommonMultiple(drive.logical_block_size, drive.physical_block_size) /
        drive.logical_block_size);
}

// 0xFF fully compatible; cleared bits: 0x1 speed, 0x2 media, 0x4 interface, 0x8 block size,
// 0x10 attribute.
SA_BYTE Compatibility(PCDA cda, const EDITABLE_CONFIGURATION* config, SA_WORD pd, SA_DWORD type,
                      SA_DWORD blockSize, bool attribute) {
    SA_BYTE answer = 0xFF;
    const SA_DWORD own = SA_GetPhysicalDriveType(cda, pd);
    if (((own ^ type) & 0x700) != 0) {
        answer &= static_cast<SA_BYTE>(~0x1);
    }
    if (((own ^ type) & 0x70) != 0) {
        answer &= static_cast<SA_BYTE>(~0x2);
    }
    if (((own ^ type) & 0xF) != 0) {
        answer &= static_cast<SA_BYTE>(~0x4);
    }
    if (config->physical_drives[pd].logical_block_size != blockSize) {
        answer &= static_cast<SA_BYTE>(~0x8);
    }
    if (((cda->physical_drives[pd].flags & kPdDriveFlagsFeature) != 0) != attribute) {
        answer &= static_cast<SA_BYTE>(~0x10);
    }
    return answer;
}

SA_BYTE CompatibilityReason(SA_BYTE answer, SA_BYTE blockSize, SA_BYTE attribute, SA_BYTE other) {
    if ((answer & 0x8) == 0) {
        return blockSize;
    }
    if ((answer & 0x10) == 0) {
        return attribute;
    }
    return other;
}

std::vector<EDITABLE_LOGICAL_DRIVE*> LdsByOffset(const EDITABLE_CONFIGURATION* config,
                                                 const EDITABLE_ARRAY* array) {
    std::vector<EDITABLE_LOGICAL_DRIVE*> lds;
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr) {
            lds.push_back(ld);
        }
    }
    std::stable_sort(lds.begin(), lds.end(), [](const auto* a, const auto* b) {
        return a->physical_drive_offset_block < b->physical_drive_offset_block;
    });
    return lds;
}

SA_BYTE RaidLevelForAddedDrives(PCDA cda, SA_BYTE level, SA_WORD k) {
    const auto parity = [cda, k]() {
        return k > 1 && SA_ControllerSupportsRAIDLevel(cda, kRaid6) ? kRaid6 : kRaid5;
    };
    switch (level) {
    case kRaid1:
    case kRaid10:
        return k % 2 == 0 ? kRaid10 : parity();
    case kRaid1Triple:
    case kRaid10Triple:
        return k % 3 == 0 ? kRaid10Triple : parity();
    default:
        return level;
    }
}

// The parity groups after adding (sign 1) or removing (-1) k drives; 0 when none fits.
SA_BYTE GroupsAfter(PCDA cda, SA_BYTE level, SA_BYTE g, SA_WORD n, SA_WORD k, int sign,
                    SA_BYTE option) {
    if (g == 0) {
        return 0;
    }
    const int total = static_cast<int>(n) + sign * static_cast<int>(k);
    if (total <= 0) {
        return 0;
    }
    if ((option == 1 || option == 3) && k % g == 0 &&
        __SA_IsDriveCountValidForRAIDLevel(cda, static_cast<SA_WORD>(total), level, g) == 1) {
        return g;
    }
    const SA_WORD size = static_cast<SA_WORD>(n / g);
    if ((option == 2 || option == 3) && size != 0 && k % size == 0) {
        const int groups = static_cast<int>(g) + sign * static_cast<int>(k / size);
        if (groups > 0 &&
            __SA_IsDriveCountValidForRAIDLevel(cda, static_cast<SA_WORD>(total), level,
                                               static_cast<SA_BYTE>(groups)) == 1) {
            return static_cast<SA_BYTE>(groups);
        }
    }
    return 0;
}

SA_QWORD SmallestDataDrive(const EDITABLE_CONFIGURATION* config, const EDITABLE_ARRAY* array) {
    SA_QWORD smallest = 0;
    for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
        const SA_QWORD size = config->physical_drives[array->data_drives[i]].usable_blocks;
        if (i == 0 || size < smallest) {
            smallest = size;
        }
    }
    return smallest;
}

bool ArrayHoldsNew(const EDITABLE_CONFIGURATION* config, const EDITABLE_ARRAY* array) {
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr && (ld->flags & kEditableLDNewDrive) != 0) {
            return true;
        }
    }
    return false;
}

// A sorted copy of a drive list; false when it had duplicates.
bool SortedUnique(const SA_WORD* drives, SA_WORD count, std::vector<SA_WORD>& sorted) {
    sorted.assign(drives, drives + count);
    std::sort(sorted.begin(), sorted.end());
    return std::adjacent_find(sorted.begin(), sorted.end()) == sorted.end();
}

SA_DWORD EditableArrayCondition(PCDA cda, const EDITABLE_CONFIGURATION* config,
                                const EDITABLE_ARRAY* array) {
    SA_DWORD condition = 1;
    if ((array->flags & kEditableArrayNew) == 0) {
        for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
            const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
            if (ld != nullptr && (ld->flags & kEditableLDNewDrive) == 0 &&
                _SA_LogicalDriveExists(cda, ld->ld_number)) {
                condition =
                    SA_GetArrayCondition(cda, cda->logical_drives[ld->ld_number].array_number);
                break;
            }
        }
    }
    SA_DWORD extra = 0;
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr && (ld->flags & kEditableLDLocked) == 0) {
            extra |= 0x4000;
        }
        if (ld != nullptr && (ld->flags & kEditableLDTransformation) != 0) {
            extra |= 0x2000;
        }
    }
    return extra != 0 ? ((condition == 1 ? 0 : condition) | extra) : condition;
}

// Lays the array's logical drives out from offset 0 for its data drives (levels and groups already
// set): blocks per drive and offsets.
void Relayout(const EDITABLE_CONFIGURATION* config, EDITABLE_ARRAY* array) {
    SA_QWORD running = 0;
    for (EDITABLE_LOGICAL_DRIVE* ld : LdsByOffset(config, array)) {
        ld->physical_drive_blocks_per_drive = __SA_GetPhysicalDriveBlocksForSize(
            ld->drive_size_blocks, ld->strip_size_blocks,
            __SA_GetDataDriveCount(array->data_drive_count, ld->RAID_level, ld->num_parity_groups));
        ld->physical_drive_offset_block = running;
        running = _SA_GetNextLogicalDriveAlignedOffset(
            running + ld->physical_drive_blocks_per_drive, array->alignment_size_blocks);
    }
}

} // namespace

SA_BYTE SA_CanCreateEditableArray(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    if (config->editable_ld_count >= SA_GetControllerMaxLogicalDrives(cda) ||
        config->editable_array_count >= kMaxArrays) {
        return 3;
    }
    for (SA_WORD pd = 0; pd < kMaxPhysicalDrivesSupported; ++pd) {
        if (InTable(config, pd) && config->physical_drives[pd].usage == kUsageUnassigned) {
            return 1;
        }
    }
    return 4;
}

SA_WORD SA_CreateEditableArray(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const SA_BYTE check = SA_CanCreateEditableArray(cda);
    _SC_DebugPrint(3, 0, "%s(%p):%u\n", __func__, static_cast<void*>(cda), check);
    if (check != 1) {
        return SA_NONE;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    auto* array = static_cast<EDITABLE_ARRAY*>(SC_MALLOC(sizeof(EDITABLE_ARRAY)));
    if (array == nullptr) {
        return SA_NONE;
    }
    std::memset(array, 0, sizeof(*array));
    array->flags = kEditableArrayNew;
    array->editable_array_number = config->editable_array_count;
    array->alignment_size_blocks = 1;
    config->editable_array_list[config->editable_array_count] = array;
    return config->editable_array_count++;
}

SA_BYTE SA_CanDeleteEditableArray(PCDA cda, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_ARRAY* array = a <= 63 ? EditableArray(config, a) : nullptr;
    if (array == nullptr) {
        return 3;
    }
    SA_BYTE answer = 1;
    for (SA_WORD i = 0; i < array->logical_drive_count && answer == 1; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr && (ld->flags & kEditableLDNewDrive) != 0) {
            answer = 4;
        }
    }
    if ((array->flags & (kEditableArrayNew | kEditableArrayLUCache)) == 0) {
        for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
            if ((SA_GetPhysicalDriveEncryptionInfo(cda, array->data_drives[i]) & 0x80) != 0) {
                return 9;
            }
        }
    }
    return answer;
}

SA_BYTE SA_DeleteEditableArray(PCDA cda, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanDeleteEditableArray(cda, a);
    _SC_DebugPrint(3, 0, "%s(%p, %u):%u\n", __func__, static_cast<void*>(cda), a, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_ARRAY* array = config->editable_array_list[a];
    while (array->logical_drive_count > 0) {
        const SA_WORD n = array->logical_drives[array->logical_drive_count - 1];
        EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
        if (ld != nullptr) {
            if ((ld->flags & kEditableLDNewDrive) == 0) {
                config->deleted_logical_drives[config->deleted_ld_count++] = n;
            }
            if (ld->lu_cache_ld_number != SA_NONE) {
                EDITABLE_LOGICAL_DRIVE* pair =
                    ld->lu_cache_ld_number < kMaxLogicalDrivesSupported
                        ? config->editable_ld_list[ld->lu_cache_ld_number]
                        : nullptr;
                if (pair == nullptr) {
                    _SC_DebugPrint(1, 0,
                                   (ld->flags & kEditableLDLUCache) != 0
                                       ? "Failed to find data ld %u of lu cache ld %u\n"
                                       : "Failed to find cache ld %u of lu data ld %u\n",
                                   ld->lu_cache_ld_number, n);
                } else {
                    pair->lu_cache_ld_number = SA_NONE;
                    if ((ld->flags & kEditableLDLUCache) != 0) {
                        pair->lu_cache_policy = 0;
                    } else {
                        pair->flags |= kEditableLDLUCacheChanged;
                    }
                }
            }
            SC_FREE(ld);
            config->editable_ld_list[n] = nullptr;
            --config->editable_ld_count;
        }
        --array->logical_drive_count;
    }
    for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
        config->physical_drives[array->data_drives[i]].usage = kUsageUnassigned;
    }
    for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
        config->physical_drives[array->spare_drives[i]].usage = kUsageUnassigned;
    }
    for (EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
        if (ld != nullptr && ld->editable_array_number != SA_NONE &&
            ld->editable_array_number > a) {
            --ld->editable_array_number;
        }
    }
    SC_FREE(array);
    for (SA_WORD i = a; i + 1 < config->editable_array_count; ++i) {
        config->editable_array_list[i] = config->editable_array_list[i + 1];
        if (config->editable_array_list[i] != nullptr) {
            --config->editable_array_list[i]->editable_array_number;
        }
    }
    config->editable_array_list[config->editable_array_count - 1] = nullptr;
    --config->editable_array_count;
    return 1;
}

SA_BYTE SA_CanAddEditableArrayDataDrives(PCDA cda, SA_WORD a, const SA_WORD* drives, SA_WORD count,
                                         SA_BYTE option) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_ARRAY* array = a <= 63 ? EditableArray(config, a) : nullptr;
    if (array == nullptr) {
        return 3;
    }
    if (drives == nullptr || count == 0) {
        return 5;
    }
    std::vector<SA_WORD> sorted;
    if (!SortedUnique(drives, count, sorted)) {
        return 6;
    }
    const bool hasData = array->data_drive_count > 0;
    const bool luCache = (array->flags & kEditableArrayLUCache) != 0;
    SA_DWORD type = array->common_drive_type;
    SA_DWORD blockSize = array->common_block_size;
    bool attribute = (array->flags & kEditableArrayAttribute) != 0;
    const SA_WORD bound = SA_GetControllerMaxPhysicalDrives(cda);
    if (!hasData) {
        if (drives[0] >= kMaxPhysicalDrivesSupported || drives[0] >= bound) {
            return 7;
        }
        type = SA_GetPhysicalDriveType(cda, drives[0]);
        blockSize = config->physical_drives[drives[0]].logical_block_size;
        attribute = (cda->physical_drives[drives[0]].flags & kPdDriveFlagsFeature) != 0;
    }
    for (SA_WORD i = 0; i < count; ++i) {
        const SA_WORD pd = drives[i];
        if (pd >= kMaxPhysicalDrivesSupported || pd >= bound) {
            return 7;
        }
        const SA_BYTE compatibility = Compatibility(cda, config, pd, type, blockSize, attribute);
        if (compatibility != 0xFF) {
            return CompatibilityReason(compatibility, 11, 29, 10);
        }
        if (array->data_drive_count + count > SA_GetControllerMaxDrivesPerArray(cda)) {
            return 12;
        }
        if (luCache && (SA_GetPhysicalDriveType(cda, pd) & 0x810) != 0x10) {
            return 27;
        }
        if (luCache && config->physical_drives[pd].logical_block_size != 512) {
            return 11;
        }
        const SA_DWORD condition = SA_GetPhysicalDriveCondition(cda, pd);
        if ((condition & kPdUnusable) != 0 || !InTable(config, pd)) {
            return 13;
        }
        if ((condition & kPdPredictiveFailure) != 0 &&
            config->controller_spare_activation_mode == 1) {
            return 30;
        }
        if (config->physical_drives[pd].usage != kUsageUnassigned) {
            return 8;
        }
        if (hasData && array->logical_drive_count > 0 &&
            config->physical_drives[pd].usable_blocks < array->common_drive_size_blocks) {
            return 9;
        }
    }
    const SA_DWORD condition = EditableArrayCondition(cda, config, array);
    if ((condition & 0x4000) != 0) {
        return 14;
    }
    if (condition != 1 && condition != 0x2000) {
        return 20;
    }
    if ((array->flags & kEditableArraySplitMirror) != 0 ||
        (luCache && (array->flags & kEditableArrayNew) == 0)) {
        return 17;
    }
    bool existing = false;
    SA_WORD unqueued = 0;
    const SA_WORD total = static_cast<SA_WORD>(array->data_drive_count + count);
    for (const EDITABLE_LOGICAL_DRIVE* ld : LdsByOffset(config, array)) {
        SA_BYTE groups = ld->num_parity_groups;
        if (groups > 1) {
            if (option < 1 || option > 3) {
                return 4;
            }
            groups =
                GroupsAfter(cda, ld->RAID_level, groups, array->data_drive_count, count, 1, option);
            if (groups == 0) {
                return 23;
            }
        }
        const SA_BYTE level = RaidLevelForAddedDrives(cda, ld->RAID_level, count);
        if (level != ld->RAID_level && !SA_ControllerSupportsRAIDLevel(cda, level)) {
            return 16;
        }
        if (__SA_IsDriveCountValidForRAIDLevel(cda, total, level, groups) != 1) {
            return 23;
        }
        if ((ld->flags & kEditableLDNewDrive) != 0) {
            continue;
        }
        existing = true;
        if ((level != ld->RAID_level || groups != ld->num_parity_groups) &&
            (SA_ControllerSupportsTransformations(cda) & 0x4) == 0) {
            return 16;
        }
        SA_TRANSFORMATION_GEOMETRY g{};
        _SA_GetEditableLogicalDriveGeometry(cda, ld->ld_number, &g);
        g.array_drive_count = total;
        g.level = level;
        g.groups = groups;
        const SA_BYTE t = _SA_CanTransformEditableLogicalDrive(cda, ld->ld_number, &g);
        if (t != 1) {
            return t == 2 ? 21 : t == 4 ? 28 : t == 5 ? 31 : 20;
        }
        if ((ld->flags & kEditableLDTransformation) == 0) {
            ++unqueued;
        }
    }
    if (existing) {
        for (const EDITABLE_ARRAY* other : config->editable_array_list) {
            if (other != nullptr && (other->flags & kEditableArrayLUCache) != 0) {
                return 25;
            }
        }
        if ((SA_ControllerSupportsTransformations(cda) & 0x1) == 0) {
            return 16;
        }
        if (unqueued > 64 - std::min<SA_DWORD>(_SA_GetTransformationQueueSize(cda), 64)) {
            return 22;
        }
        if ((SA_GetControllerStatusWord(cda) & 0xF) != 1) {
            return 18;
        }
        const SA_DWORD cache = (SA_GetControllerStatusWord(cda) >> 4) & 0xF;
        if (cache == 3 || cache == 4) {
            return 19;
        }
        if (ArrayHoldsNew(config, array)) {
            return 26;
        }
    }
    return 1;
}

SA_BYTE SA_AddEditableArrayDataDrives(PCDA cda, SA_WORD a, const SA_WORD* drives, SA_WORD count,
                                      SA_BYTE option) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanAddEditableArrayDataDrives(cda, a, drives, count, option);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %p, %zu, %u):%u\n", __func__, static_cast<void*>(cda), a,
                   static_cast<const void*>(drives), static_cast<std::size_t>(count), option,
                   check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_ARRAY* array = config->editable_array_list[a];
    const SA_WORD oldCount = array->data_drive_count;
    if (oldCount == 0) {
        const SA_WORD first = drives[0];
        array->common_drive_type = SA_GetPhysicalDriveType(cda, first) & 0x77F;
        array->alignment_size_blocks = DriveAlignment(config, first);
        array->common_block_size = config->physical_drives[first].logical_block_size;
        if (array->common_block_size == 0) {
            _SC_DebugPrint(1, 0, "Unknown logical blocksize for PD %u\n", first);
            array->common_block_size = 512;
        }
        if ((cda->physical_drives[first].flags & kPdDriveFlagsFeature) != 0) {
            array->flags |= kEditableArrayAttribute;
        }
    }
    for (SA_WORD i = 0; i < count && array->data_drive_count < kEditableMaxArrayDrives; ++i) {
        array->alignment_size_blocks = static_cast<SA_DWORD>(_SA_LeastCommonMultiple(
            array->alignment_size_blocks, DriveAlignment(config, drives[i])));
        config->physical_drives[drives[i]].usage = kUsageData;
        array->data_drives[array->data_drive_count++] = drives[i];
    }
    array->common_drive_size_blocks = SmallestDataDrive(config, array);
    for (EDITABLE_LOGICAL_DRIVE* ld : LdsByOffset(config, array)) {
        ld->RAID_level = RaidLevelForAddedDrives(cda, ld->RAID_level, count);
        if (ld->num_parity_groups > 1) {
            ld->num_parity_groups =
                GroupsAfter(cda, ld->RAID_level, ld->num_parity_groups, oldCount, count, 1, option);
        }
    }
    Relayout(config, array);
    _SA_ValidateEditableBootVolumes(cda);
    _SA_UpdateAllEditableLogicalDriveChanges(cda);
    return 1;
}

SA_BYTE SA_CanRemoveEditableArrayDataDrives(PCDA cda, SA_WORD a, const SA_WORD* drives,
                                            SA_WORD count, SA_BYTE option) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_ARRAY* array = a <= 63 ? EditableArray(config, a) : nullptr;
    if (array == nullptr) {
        return 3;
    }
    if (drives == nullptr || count == 0) {
        return 5;
    }
    std::vector<SA_WORD> sorted;
    if (!SortedUnique(drives, count, sorted)) {
        return 6;
    }
    for (SA_WORD pd : sorted) {
        bool member = false;
        for (SA_WORD i = 0; i < array->data_drive_count && !member; ++i) {
            member = array->data_drives[i] == pd;
        }
        if (pd > 383 || !member) {
            return 7;
        }
    }
    const SA_WORD remaining = static_cast<SA_WORD>(array->data_drive_count - count);
    if (array->spare_drive_count > 0 && remaining == 0) {
        return 20;
    }
    const SA_DWORD condition = EditableArrayCondition(cda, config, array);
    if ((condition & 0x4000) != 0) {
        return 8;
    }
    if (condition != 1 && condition != 0x2000) {
        return 15;
    }
    if ((array->flags & kEditableArraySplitMirror) != 0 ||
        ((array->flags & kEditableArrayLUCache) != 0 && (array->flags & kEditableArrayNew) == 0)) {
        return 11;
    }
    if (remaining == 0 && array->logical_drive_count > 0) {
        return 18;
    }
    bool existing = false;
    SA_QWORD running = 0;
    for (EDITABLE_LOGICAL_DRIVE* ld : LdsByOffset(config, array)) {
        SA_BYTE groups = ld->num_parity_groups;
        if (groups > 1) {
            if (option < 1 || option > 3) {
                return 4;
            }
            groups = GroupsAfter(cda, ld->RAID_level, groups, array->data_drive_count, count, -1,
                                 option);
            if (groups == 0) {
                return 18;
            }
        }
        // Mirrors that keep exactly one pair or one triple become plain mirrors; the removal
        // relies on the check having done so.
        if (ld->RAID_level == kRaid10 && remaining == 2) {
            ld->RAID_level = kRaid1;
        } else if (ld->RAID_level == kRaid10Triple && remaining == 3) {
            ld->RAID_level = kRaid1Triple;
        }
        if (__SA_IsDriveCountValidForRAIDLevel(cda, remaining, ld->RAID_level, groups) != 1) {
            return 18;
        }
        const SA_QWORD blocks = __SA_GetPhysicalDriveBlocksForSize(
            ld->drive_size_blocks, ld->strip_size_blocks,
            __SA_GetDataDriveCount(remaining, ld->RAID_level, groups));
        const SA_QWORD start = running;
        running = start + blocks;
        if (running > array->common_drive_size_blocks) {
            return 12;
        }
        if ((ld->flags & kEditableLDNewDrive) != 0) {
            continue;
        }
        existing = true;
        SA_TRANSFORMATION_GEOMETRY g{};
        _SA_GetEditableLogicalDriveGeometry(cda, ld->ld_number, &g);
        g.array_drive_count = remaining;
        g.groups = groups;
        g.start_block = start;
        g.blocks_per_drive = blocks;
        const SA_BYTE t = _SA_CanTransformEditableLogicalDrive(cda, ld->ld_number, &g);
        if (t != 1) {
            return t == 2 ? 16 : t == 4 ? 21 : t == 5 ? 9 : 15;
        }
    }
    if (existing) {
        if ((SA_ControllerSupportsTransformations(cda) & 0x1) == 0) {
            return 10;
        }
        for (const EDITABLE_ARRAY* other : config->editable_array_list) {
            if (other != nullptr && (other->flags & kEditableArrayLUCache) != 0) {
                return 19;
            }
        }
        if (_SA_GetTransformationQueueSize(cda) + array->logical_drive_count > 64) {
            return 17;
        }
        if ((SA_GetControllerStatusWord(cda) & 0xF) != 1) {
            return 13;
        }
        const SA_DWORD cache = (SA_GetControllerStatusWord(cda) >> 4) & 0xF;
        if (cache == 3 || cache == 4) {
            return 14;
        }
    }
    return 1;
}

SA_BYTE SA_RemoveEditableArrayDataDrives(PCDA cda, SA_WORD a, const SA_WORD* drives, SA_WORD count,
                                         SA_BYTE option) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanRemoveEditableArrayDataDrives(cda, a, drives, count, option);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %p, %zu, %u):%u\n", __func__, static_cast<void*>(cda), a,
                   static_cast<const void*>(drives), static_cast<std::size_t>(count), option,
                   check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_ARRAY* array = config->editable_array_list[a];
    const SA_WORD oldCount = array->data_drive_count;
    for (SA_WORD i = 0; i < count; ++i) {
        SA_WORD at = 0;
        while (at < array->data_drive_count && array->data_drives[at] != drives[i]) {
            ++at;
        }
        if (at >= array->data_drive_count) {
            SC_REPORT_ASSERTION("array_count < editable_array->data_drive_count",
                                "INTERNAL ERROR: Failed to find drive to remove\n");
            continue;
        }
        array->data_drives[at] = array->data_drives[--array->data_drive_count];
        config->physical_drives[drives[i]].usage =
            cda->physical_drives[drives[i]].role == kRoleUnassigned ? kUsageUnassigned
                                                                    : kUsageTakenOut;
    }
    array->alignment_size_blocks = 1;
    for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
        array->alignment_size_blocks = static_cast<SA_DWORD>(_SA_LeastCommonMultiple(
            array->alignment_size_blocks, DriveAlignment(config, array->data_drives[i])));
    }
    bool existing = false;
    for (EDITABLE_LOGICAL_DRIVE* ld : LdsByOffset(config, array)) {
        if (ld->num_parity_groups > 1) {
            ld->num_parity_groups = GroupsAfter(cda, ld->RAID_level, ld->num_parity_groups,
                                                oldCount, count, -1, option);
        }
        existing = existing || (ld->flags & kEditableLDNewDrive) == 0;
    }
    Relayout(config, array);
    if (existing) {
        _SA_UpdateAllEditableLogicalDriveChanges(cda);
    }
    return 1;
}

SA_BYTE SA_CanAddEditableArraySpareDrive(PCDA cda, SA_WORD a, SA_BYTE type, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, a);
    if (array == nullptr || array->data_drive_count == 0) {
        return 5;
    }
    SA_BYTE answer = 1;
    const SA_DWORD condition = EditableArrayCondition(cda, config, array);
    if (condition == 1 || condition == 0x8) {
        if (array->spare_drive_count >= SA_GetControllerMaxDrivesPerArray(cda)) {
            answer = 9;
        } else if ((array->flags & (kEditableArraySplitMirror | kEditableArrayLUCache)) != 0) {
            answer = 21;
        }
    } else {
        answer = 15;
    }
    for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
        if ((SA_GetPhysicalDriveCondition(cda, array->spare_drives[i]) & 0x3) == 0x3) {
            answer = 16;
        }
    }
    if (answer != 1) {
        return answer;
    }
    const SA_BYTE current = SA_GetEditableArraySpareType(cda, a);
    if (type == 0) {
        if (current == 0) {
            return 10;
        }
        type = current;
    }
    if (type != 1 && type != 2) {
        return 11;
    }
    if (current != 0 && type != current) {
        return 14;
    }
    if (type == 1 && !SA_ControllerSupportsAutoReplaceSpares(cda)) {
        return 20;
    }
    if (pd >= kMaxPhysicalDrivesSupported || !InTable(config, pd)) {
        return 4;
    }
    const SA_DWORD driveCondition = SA_GetPhysicalDriveCondition(cda, pd);
    if ((driveCondition & kPdPredictiveFailure) != 0 &&
        config->controller_spare_activation_mode == 1) {
        return 23;
    }
    if ((driveCondition & kPdUnusable) != 0) {
        return 4;
    }
    const SA_BYTE usage = config->physical_drives[pd].usage;
    if (type == 1 && usage != kUsageUnassigned) {
        return 3;
    }
    if (type == 2 && usage != kUsageUnassigned && usage != kUsageDedicatedSpare) {
        return 17;
    }
    if (config->controller_spare_activation_mode != 1 && array->logical_drive_count > 0) {
        SA_WORD raid0 = 0;
        for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
            const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
            if (ld != nullptr && _SA_EditableRaidWord(ld) == 1) {
                ++raid0;
            }
        }
        if (raid0 == array->logical_drive_count) {
            return 12;
        }
        if (raid0 > 0 && type == 1) {
            return 13;
        }
    }
    const SA_BYTE compatibility =
        Compatibility(cda, config, pd, array->common_drive_type, array->common_block_size,
                      (array->flags & kEditableArrayAttribute) != 0);
    if (compatibility != 0xFF) {
        return CompatibilityReason(compatibility, 7, 22, 6);
    }
    if (config->physical_drives[pd].usable_blocks < array->common_drive_size_blocks) {
        return 8;
    }
    for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
        if (array->spare_drives[i] == pd) {
            return 18;
        }
    }
    return 1;
}

SA_BYTE SA_AddEditableArraySpareDrive(PCDA cda, SA_WORD a, SA_BYTE type, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanAddEditableArraySpareDrive(cda, a, type, pd);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u, %u):%u\n", __func__, static_cast<void*>(cda), a, type, pd,
                   check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_ARRAY* array = config->editable_array_list[a];
    if (type == 0) {
        type = SA_GetEditableArraySpareType(cda, a);
    }
    config->physical_drives[pd].usage = type == 1 ? kUsageAutoReplaceSpare : kUsageDedicatedSpare;
    array->spare_drives[array->spare_drive_count++] = pd;
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr) {
            ld->flags |= kEditableLDSparesChanged;
        }
    }
    _SA_ValidateEditableBootVolumes(cda);
    return 1;
}

SA_BYTE SA_CanRemoveEditableArraySpareDrive(PCDA cda, SA_WORD a, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, a);
    if (array == nullptr) {
        return 3;
    }
    const SA_DWORD condition = EditableArrayCondition(cda, config, array);
    if (condition != 1 && condition != 0x8) {
        return 4;
    }
    if ((array->flags & (kEditableArraySplitMirror | kEditableArrayLUCache)) != 0) {
        return 6;
    }
    for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
        if (array->spare_drives[i] == pd) {
            return 1;
        }
    }
    return 3;
}

SA_BYTE SA_RemoveEditableArraySpareDrive(PCDA cda, SA_WORD a, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanRemoveEditableArraySpareDrive(cda, a, pd);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u):%u\n", __func__, static_cast<void*>(cda), a, pd, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_ARRAY* array = config->editable_array_list[a];
    SA_WORD at = 0;
    while (at < array->spare_drive_count && array->spare_drives[at] != pd) {
        ++at;
    }
    for (; at + 1 < array->spare_drive_count; ++at) {
        array->spare_drives[at] = array->spare_drives[at + 1];
    }
    --array->spare_drive_count;
    config->physical_drives[pd].usage = kUsageUnassigned;
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr) {
            ld->flags |= kEditableLDSparesChanged;
        }
    }
    return 1;
}

SA_BYTE SA_CanSetEditableArrayIOBypass(PCDA cda, SA_WORD a, SA_INT32 on) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, a);
    if (array == nullptr) {
        return 3;
    }
    if ((on != 0) == ((array->flags & kEditableArrayIOBypass) != 0)) {
        return 4;
    }
    if ((array->flags & kEditableArrayLUCache) != 0) {
        return 11;
    }
    if (!SA_ControllerSupportsIOBypass(cda)) {
        return 5;
    }
    if (array->data_drive_count == 0) {
        return 7;
    }
    if (on != 0 && (array->common_drive_type & 0x10) == 0) {
        return 6;
    }
    if ((array->flags & kEditableArraySplitMirror) != 0) {
        return 14;
    }
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr && ld->lu_cache_ld_number != SA_NONE) {
            return 12;
        }
    }
    if ((array->flags & kEditableArrayNew) == 0) {
        const SA_DWORD condition = EditableArrayCondition(cda, config, array);
        if ((condition & 0x2) != 0) {
            return 13;
        }
        if ((condition & 0x1800) != 0) {
            return 8;
        }
        if ((condition & 0x400) != 0) {
            return 9;
        }
        if ((condition & 0x200) != 0) {
            return 10;
        }
    }
    return 1;
}

SA_BYTE SA_SetEditableArrayIOBypass(PCDA cda, SA_WORD a, SA_INT32 on) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableArrayIOBypass(cda, a, on);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %d):%u\n", __func__, static_cast<void*>(cda), a, on, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_ARRAY* array = config->editable_array_list[a];
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr) {
            ld->flags |= kEditableLDAcceleratorChanged;
            ld->logical_drive_accelerator = on != 0 ? 3 : 1;
        }
    }
    array->flags = static_cast<SA_WORD>(on != 0 ? (array->flags | kEditableArrayIOBypass)
                                                : (array->flags & ~kEditableArrayIOBypass));
    config->flags |= kEditCache;
    return 1;
}

SA_WORD SA_EnumerateEditableArrays(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return SA_NONE;
    }
    for (SA_WORD a = previous == SA_NONE ? 0 : static_cast<SA_WORD>(previous + 1);
         a < config->editable_array_count; ++a) {
        if (config->editable_array_list[a] != nullptr) {
            return a;
        }
    }
    return SA_NONE;
}

namespace {

SA_WORD NextInList(const SA_WORD* list, SA_WORD count, SA_WORD previous) {
    if (previous == SA_NONE) {
        return count > 0 ? list[0] : SA_NONE;
    }
    for (SA_WORD i = 0; i < count; ++i) {
        if (list[i] == previous) {
            return i + 1 < count ? list[i + 1] : SA_NONE;
        }
    }
    return SA_NONE;
}

} // namespace

SA_WORD SA_EnumerateEditableArrayDataDrives(PCDA cda, SA_WORD a, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_ARRAY* array = EditableArray(Config(cda), a);
    return array != nullptr ? NextInList(array->data_drives, array->data_drive_count, previous)
                            : SA_NONE;
}

SA_WORD SA_EnumerateEditableArraySpareDrives(PCDA cda, SA_WORD a, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_ARRAY* array = EditableArray(Config(cda), a);
    return array != nullptr ? NextInList(array->spare_drives, array->spare_drive_count, previous)
                            : SA_NONE;
}

SA_WORD SA_EnumerateEditableArrayLogicalDrives(PCDA cda, SA_WORD a, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_ARRAY* array = EditableArray(Config(cda), a);
    return array != nullptr
               ? NextInList(array->logical_drives, array->logical_drive_count, previous)
               : SA_NONE;
}

SA_WORD SA_EnumerateEditableArrayCandidateDrives(PCDA cda, SA_WORD a, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_ARRAY* array = a <= 63 ? EditableArray(config, a) : nullptr;
    if (array == nullptr) {
        return SA_NONE;
    }
    for (SA_WORD pd = previous == SA_NONE ? 0 : static_cast<SA_WORD>(previous + 1);
         pd < kMaxPhysicalDrivesSupported; ++pd) {
        if ((cda->physical_drives[pd].flags & kPdUsable) == 0 || !InTable(config, pd) ||
            config->physical_drives[pd].usage != kUsageUnassigned ||
            (SA_GetPhysicalDriveCondition(cda, pd) & kPdUnusable) != 0) {
            continue;
        }
        if (array->data_drive_count > 0 &&
            (config->physical_drives[pd].usable_blocks < array->common_drive_size_blocks ||
             Compatibility(cda, config, pd, array->common_drive_type, array->common_block_size,
                           (array->flags & kEditableArrayAttribute) != 0) != 0xFF)) {
            continue;
        }
        return pd;
    }
    return SA_NONE;
}

SA_WORD SA_GetEditableArrayFlags(PCDA cda, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_ARRAY* array = EditableArray(Config(cda), a);
    if (array == nullptr) {
        return 0;
    }
    return static_cast<SA_WORD>(((array->flags & kEditableArrayNew) != 0 ? 0x1 : 0) |
                                ((array->flags & kEditableArrayIOBypass) != 0 ? 0x2 : 0) |
                                ((array->flags & kEditableArrayLUCache) != 0 ? 0x4 : 0) |
                                ((array->flags & kEditableArrayAttribute) != 0 ? 0x8 : 0));
}

SA_QWORD SA_GetEditableArraySize(PCDA cda, SA_WORD a, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_ARRAY* array = EditableArray(config, a);
    if (array == nullptr) {
        return 0;
    }
    const SA_QWORD next = _SA_GetEditableArrayNextOffset(config, array);
    const SA_QWORD free =
        array->common_drive_size_blocks > next ? array->common_drive_size_blocks - next : 0;
    switch (kind) {
    case 1:
        return array->data_drive_count * array->common_drive_size_blocks;
    case 2:
        return array->data_drive_count * array->common_drive_size_blocks * array->common_block_size;
    case 3:
        return free * array->data_drive_count;
    case 4:
        return free * array->data_drive_count * array->common_block_size;
    case 5:
        return array->common_block_size;
    default:
        return 0;
    }
}

SA_QWORD SA_GetEditableArrayNextLogicalDriveOffset(PCDA cda, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_ARRAY* array = EditableArray(config, a);
    return array != nullptr ? _SA_GetEditableArrayNextOffset(config, array) : 0;
}

SA_BYTE SA_GetEditableArraySpareType(PCDA cda, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_ARRAY* array = EditableArray(config, a);
    if (array == nullptr) {
        return 0;
    }
    for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
        const SA_BYTE usage = config->physical_drives[array->spare_drives[i]].usage;
        if (usage == kUsageAutoReplaceSpare) {
            return 1;
        }
        if (usage == kUsageDedicatedSpare || usage == 5) {
            return 2;
        }
    }
    return 0;
}

SA_QWORD SA_GetEditableArrayTransformationBits(PCDA cda, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_ARRAY* array = EditableArray(config, a);
    SA_QWORD bits = 0;
    for (SA_WORD i = 0; array != nullptr && i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr) {
            bits |= ld->flags & kEditableLDTransformation;
        }
    }
    return bits;
}

// ---------------------------------------------------------------------------------------------
// Array operations on the controller.

namespace {

bool ControllerBusy(PCDA cda) {
    return SA_IsOnlineFirmwareActivationInProgress(cda, false);
}

bool StatusGood(PCDA cda) {
    return (SA_GetControllerStatusWord(cda) & 0xF) == 1;
}

bool CacheOff(PCDA cda) {
    const SA_DWORD bits = (SA_GetControllerStatusWord(cda) >> 4) & 0xF;
    return bits == 3 || bits == 4;
}

bool DriveFailed(PCDA cda, SA_WORD pd) {
    return (SA_GetPhysicalDriveCondition(cda, pd) & 0x3) == 0x3;
}

bool LUCacheArrayOnController(PCDA cda) {
    for (SA_WORD a = SA_EnumerateControllerArrays(cda, SA_NONE); a != SA_NONE;
         a = SA_EnumerateControllerArrays(cda, a)) {
        if (SA_GetArrayKind(cda, a) == kArrayKindLUCache) {
            return true;
        }
    }
    return false;
}

std::vector<SA_WORD> ArrayLogicalDrives(PCDA cda, SA_WORD array) {
    std::vector<SA_WORD> lds;
    if (SA_RequestArrayRecords(cda) && array < cda->array_count) {
        const ArrayRecord& record = cda->arrays[array];
        lds.assign(record.logical_drives, record.logical_drives + record.logical_drive_count);
    }
    return lds;
}

// A against B's drive type, logical block size and attribute flag.
SA_BYTE DrivesCompatibility(PCDA cda, SA_WORD a, SA_WORD b) {
    SA_BYTE answer = 0xFF;
    const SA_DWORD own = SA_GetPhysicalDriveType(cda, a);
    const SA_DWORD other = SA_GetPhysicalDriveType(cda, b);
    if (((own ^ other) & 0x700) != 0) {
        answer &= static_cast<SA_BYTE>(~0x1);
    }
    if (((own ^ other) & 0x70) != 0) {
        answer &= static_cast<SA_BYTE>(~0x2);
    }
    if (((own ^ other) & 0xF) != 0) {
        answer &= static_cast<SA_BYTE>(~0x4);
    }
    if (SA_GetPhysicalDriveSize(cda, a, 5) != SA_GetPhysicalDriveSize(cda, b, 5)) {
        answer &= static_cast<SA_BYTE>(~0x8);
    }
    if (((cda->physical_drives[a].flags ^ cda->physical_drives[b].flags) & kPdDriveFlagsFeature) !=
        0) {
        answer &= static_cast<SA_BYTE>(~0x10);
    }
    return answer;
}

SA_WORD SmallestArrayDrive(PCDA cda, SA_WORD array) {
    SA_WORD smallest = SA_NONE;
    SA_QWORD size = 0;
    for (SA_WORD pd = SA_EnumerateArrayDataDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArrayDataDrives(cda, array, pd)) {
        const SA_QWORD own = SA_GetPhysicalDriveSize(cda, pd, 3);
        if (smallest == SA_NONE || own < size) {
            smallest = pd;
            size = own;
        }
    }
    return smallest;
}

void ClearFailedDrivesFromMap(PCDA cda, SA_BYTE* map, SA_DWORD bytes) {
    const SA_WORD bound = SA_GetControllerMaxPhysicalDrives(cda);
    for (SA_WORD pd = 0; pd < bound && pd / 8u < bytes; ++pd) {
        if (SA_BitSet(map, pd) && DriveFailed(cda, pd)) {
            map[pd / 8] = static_cast<SA_BYTE>(map[pd / 8] & ~(1u << (pd % 8)));
        }
    }
}

void ChangeBit(SA_BYTE* map, SA_WORD bit, bool set) {
    map[bit / 8] = static_cast<SA_BYTE>(set ? (map[bit / 8] | (1u << (bit % 8)))
                                            : (map[bit / 8] & ~(1u << (bit % 8))));
}

// Sets or clears a drive in a logical drive's spare (data) map under the map rules; false when
// the drive cannot be placed.
bool EditMap(PCDA cda, SA_BYTE* buffer, SA_WORD ld, SA_WORD pd, bool set, bool spare,
             const char* function) {
    if (SA_ControllerSupportsExtendedMirrorPairInfo(cda)) {
        const SA_WORD offset = SA_Read16(buffer, spare ? 252 : 250);
        const SA_WORD covered = SA_Read16(buffer, 260);
        if (SA_Read16(buffer, 250) == 0 || (spare && SA_Read16(buffer, 252) == 0) || covered == 0 ||
            offset + covered / 8u > kLogicalDriveConfigLength) {
            _SC_DebugPrint(
                1, 0,
                "Ctrl missing extended %s assignment map (off:%u) for ld %u supporting %u drives\n",
                spare ? "spare" : "data", offset, ld, covered);
            return false;
        }
        ClearFailedDrivesFromMap(cda, buffer + offset, covered / 8u);
        std::memset(buffer + 98, 0, spare ? 32 : 16);
        if (pd >= covered) {
            _SC_DebugPrint(1, 0, "Invalid pd number %u for extended %s assignment map for ld %u\n",
                           pd, spare ? "spare" : "data", ld);
            return false;
        }
        ChangeBit(buffer + offset, pd, set);
        return true;
    }
    if (pd >= 128) {
        if (spare) {
            SC_REPORT_ASSERTION_IN(function,
                                   "pd_number < 8 * sizeof(ld_buffer->pbBigSpareAssignmentMap)",
                                   "Invalid pd number for big spare assignment map\n");
        } else {
            _SC_DebugPrint(1, 0, "Invalid pd number %u for big data assignment map for ld %u\n", pd,
                           ld);
        }
        return false;
    }
    SA_BYTE* map = buffer + (spare ? 114 : 98);
    ClearFailedDrivesFromMap(cda, map, 16);
    std::memset(buffer + 250, 0, spare ? 4 : 2);
    ChangeBit(map, pd, set);
    return true;
}

// The per-LD rewrite loop: 1 all done, 3 some, 2 none; refreshes the area after a success.
template <typename Change>
SA_BYTE RewriteEach(PCDA cda, SA_WORD array, const char* missing, Change change) {
    bool any = false;
    bool failed = false;
    for (SA_WORD ld : ArrayLogicalDrives(cda, array)) {
        SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, ld);
        int outcome = -1; // -1 failed, 0 skipped, 1 done
        if (buffer == nullptr) {
            _SC_DebugPrint(1, 0, "%s", missing);
        } else {
            outcome = change(ld, buffer);
        }
        if (outcome < 0) {
            failed = true;
            if (!any) {
                return 2;
            }
        } else if (outcome > 0) {
            any = true;
        }
    }
    if (any) {
        SA_ReinitializeCDA(cda);
    }
    return !any ? 2 : failed ? 3 : 1;
}

} // namespace

SA_BYTE _SA_ArrayHasSharedSpare(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestArrayRecords(cda) || array >= cda->array_count) {
        return 0;
    }
    for (SA_WORD pd = SA_EnumerateArraySpareDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArraySpareDrives(cda, array, pd)) {
        for (SA_WORD other = 0; other < cda->array_count; ++other) {
            if (other != array && SA_BitSet(cda->arrays[other].spare_drive_bitmap, pd)) {
                return 1;
            }
        }
    }
    return 0;
}

SA_BYTE SA_CanAddArraySpareDrive(PCDA cda, SA_WORD array, SA_BYTE type, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (ControllerBusy(cda)) {
        return 22;
    }
    if (!SA_RequestIdentifyControllerBuffer(cda) || !SA_RequestArrayRecords(cda) ||
        array >= cda->array_count) {
        return 2;
    }
    const SA_DWORD condition = SA_GetArrayCondition(cda, array);
    if (condition != 1 && condition != 0x8) {
        return 14;
    }
    if (SA_GetArrayKind(cda, array) != kArrayKindData) {
        return 18;
    }
    const SA_DWORD counts = SA_GetArrayDriveCounts(cda, array);
    const SA_DWORD spares = (counts >> 8) & 0xFF;
    if ((counts & 0xFF) + spares + ((counts >> 16) & 0xFF) >=
        SA_GetControllerMaxDrivesPerArray(cda)) {
        return 7;
    }
    if (spares >= SA_GetControllerMaxSparesPerArray(cda)) {
        return 8;
    }
    if (type > 2) {
        return 10;
    }
    const SA_BYTE current = SA_GetArraySpareType(cda, array);
    if (type == 0) {
        if (spares == 0) {
            return 9;
        }
        type = current;
    }
    if (type == 1 && !SA_ControllerSupportsAutoReplaceSpares(cda)) {
        return 17;
    }
    if (current != 0 && type != current) {
        return 13;
    }
    const SA_BYTE role = SA_GetPhysicalDriveRole(cda, pd);
    if (type == 1 && role != kRoleUnassigned) {
        return 3;
    }
    if (type == 2 && role != kRoleUnassigned && role != kRoleSpare) {
        return 15;
    }
    const SA_DWORD driveCondition = SA_GetPhysicalDriveCondition(cda, pd);
    if ((driveCondition & kPdUnusable) != 0) {
        return 21;
    }
    if (SA_GetControllerSAM(cda) != 1) {
        const std::vector<SA_WORD> lds = ArrayLogicalDrives(cda, array);
        std::size_t raid0 = 0;
        for (SA_WORD ld : lds) {
            raid0 += SA_GetLogicalDriveRAIDLevel(cda, ld) == kRaid0 ? 1 : 0;
        }
        if (lds.empty() || raid0 == lds.size()) {
            return 11;
        }
        if (raid0 > 0 && type == 1) {
            return 12;
        }
    } else if ((driveCondition & kPdPredictiveFailure) != 0) {
        return 20;
    }
    const SA_WORD smallest = SmallestArrayDrive(cda, array);
    if (smallest == SA_NONE) {
        SC_REPORT_ASSERTION("smallest_array_pd_number != 0xFFFF", "Array with no drives?\n");
        return 4;
    }
    const SA_BYTE compatibility = DrivesCompatibility(cda, pd, smallest);
    if (compatibility != 0xFF) {
        return (compatibility & 0x8) == 0 ? 5 : (compatibility & 0x10) == 0 ? 19 : 4;
    }
    if (SA_GetPhysicalDriveSize(cda, pd, 3) < SA_GetPhysicalDriveSize(cda, smallest, 3)) {
        return 6;
    }
    if (SA_BitSet(cda->arrays[array].spare_drive_bitmap, pd)) {
        return 16;
    }
    return 1;
}

SA_BYTE SA_AddArraySpareDrive(PCDA cda, SA_WORD array, SA_BYTE type, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_CanAddArraySpareDrive(cda, array, type, pd) != 1) {
        return 2;
    }
    if (type == 0) {
        type = SA_GetArraySpareType(cda, array);
    }
    const bool predictive = SA_GetControllerSAM(cda) == 1;
    const SA_BYTE result = RewriteEach(
        cda, array,
        "SA_AddArraySpareDrive:0: Assertion `ld_buffer != ((void *)0)' failed: Failed to get set "
        "config buffer to add "
        "spare\n",
        [&](SA_WORD ld, SA_BYTE* buffer) {
            if (!predictive && SA_GetLogicalDriveRAIDLevel(cda, ld) == kRaid0) {
                SC_FREE(buffer);
                return 0;
            }
            buffer[52] = buffer[53] = buffer[54] = buffer[55] = 0;
            if (!EditMap(cda, buffer, ld, pd, true, true, "SA_AddArraySpareDrive")) {
                SC_FREE(buffer);
                return -1;
            }
            buffer[26] = static_cast<SA_BYTE>(type == 1 ? (buffer[26] | 0x1) : (buffer[26] & ~0x1));
            return SA_SetLogicalDriveConfiguration(cda, ld, buffer) ? 1 : -1;
        });
    if (result != 2) {
        _SA_ClearBootVolumeRole(cda, 1, pd);
        SA_ReinitializeCDA(cda);
    }
    return result;
}

SA_BYTE SA_CanRemoveArraySpareDrive(PCDA cda, SA_WORD array, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (ControllerBusy(cda)) {
        return 5;
    }
    if (!SA_RequestArrayRecords(cda) || array >= cda->array_count) {
        return 2;
    }
    const SA_DWORD condition = SA_GetArrayCondition(cda, array);
    if (condition != 1 && condition != 0x8) {
        return 3;
    }
    if (SA_GetArrayKind(cda, array) != kArrayKindData) {
        return 4;
    }
    return pd < kMaxPhysicalDrivesSupported && SA_BitSet(cda->arrays[array].spare_drive_bitmap, pd)
               ? 1
               : 2;
}

SA_BYTE SA_RemoveArraySpareDrive(PCDA cda, SA_WORD array, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_CanRemoveArraySpareDrive(cda, array, pd) != 1) {
        return 2;
    }
    return RewriteEach(
        cda, array,
        "SA_RemoveArraySpareDrive:0: Assertion `ld_buffer != ((void *)0)' failed: Failed to get ld "
        "config buffer\n\n",
        [&](SA_WORD ld, SA_BYTE* buffer) {
            buffer[52] = buffer[53] = buffer[54] = buffer[55] = 0;
            if (!EditMap(cda, buffer, ld, pd, false, true, "SA_RemoveArraySpareDrive")) {
                SC_FREE(buffer);
                return -1;
            }
            return SA_SetLogicalDriveConfiguration(cda, ld, buffer) ? 1 : -1;
        });
}

SA_BYTE SA_CanChangeArraySpareType(PCDA cda, SA_WORD array, SA_BYTE type) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    if (ControllerBusy(cda)) {
        return 7;
    }
    if (((SA_GetArrayDriveCounts(cda, array) >> 8) & 0xFF) == 0) {
        return 1;
    }
    if (type == SA_GetArraySpareType(cda, array)) {
        return 2;
    }
    if (type == 1) {
        if (!SA_ControllerSupportsAutoReplaceSpares(cda)) {
            return 4;
        }
        if (_SA_ArrayHasSharedSpare(cda, array) != 0) {
            return 5;
        }
    } else if (type != 2) {
        return 3;
    }
    if (type == 1 && SA_GetControllerSAM(cda) != 1) {
        for (SA_WORD ld : ArrayLogicalDrives(cda, array)) {
            if (SA_GetLogicalDriveRAIDLevel(cda, ld) == kRaid0) {
                return 6;
            }
        }
    }
    return SA_GetArrayCondition(cda, array) == 1 ? 0 : 8;
}

SA_BYTE SA_ChangeArraySpareType(PCDA cda, SA_WORD array, SA_BYTE type) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (SA_CanChangeArraySpareType(cda, array, type) != 0) {
        return 2;
    }
    return RewriteEach(
        cda, array, "Failed to get ld config buffer\n", [&](SA_WORD ld, SA_BYTE* buffer) {
            buffer[26] = static_cast<SA_BYTE>(type == 1 ? (buffer[26] | 0x1) : (buffer[26] & ~0x1));
            const bool sent = SA_SetLogicalDriveConfiguration(cda, ld, buffer);
            cda->logical_drives[ld].flags &= ~kLdConfigValid;
            return sent ? 1 : -1;
        });
}

SA_BYTE SA_CanHealArrayWithPhysicalDrive(PCDA cda, SA_WORD array, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 12);
    if (!SA_RequestArrayRecords(cda) || !SA_RequestIdentifyControllerBuffer(cda) || array > 63 ||
        array >= SA_GetControllerMaxLogicalDrives(cda) || array >= cda->array_count || pd > 383 ||
        pd >= SA_GetControllerMaxPhysicalDrives(cda)) {
        return 12;
    }
    const ArrayRecord& record = cda->arrays[array];
    if (record.logical_drive_count == 0) {
        return 26;
    }
    if (SA_GetPhysicalDriveRole(cda, pd) != kRoleUnassigned) {
        return 7;
    }
    if ((SA_GetPhysicalDriveCondition(cda, pd) & kPdUnusable) != 0) {
        return 8;
    }
    const SA_WORD last = static_cast<SA_WORD>(record.logical_drive_count - 1);
    if (SA_GetPhysicalDriveSize(cda, pd, 3) <
        record.start_blocks[last] + record.blocks_per_member[last]) {
        return 9;
    }
    const SA_WORD first = SA_EnumerateArrayDataDrives(cda, array, SA_NONE);
    if (first == SA_NONE) {
        SC_REPORT_ASSERTION("array_pd_number != 0xFFFF", "Failed to get a pd of array\n");
        return 11;
    }
    const SA_BYTE compatibility = DrivesCompatibility(cda, pd, first);
    if (compatibility != 0xFF) {
        return (compatibility & 0x8) == 0 ? 10 : (compatibility & 0x10) == 0 ? 20 : 11;
    }
    return 1;
}

SA_BYTE SA_CanHealArray(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count) {
    SA_LOCK_CDA_OR_RETURN(cda, 15);
    if (ControllerBusy(cda)) {
        return 24;
    }
    if (!SA_RequestArrayRecords(cda) || array > 63 || array >= cda->array_count) {
        return 15;
    }
    if (!SA_ControllerSupportsHealArray(cda)) {
        return 4;
    }
    if (LUCacheArrayOnController(cda)) {
        return 19;
    }
    if ((SA_GetArrayCondition(cda, array) & 0x3E00) != 0) {
        return 5;
    }
    if (!StatusGood(cda)) {
        return 16;
    }
    if (CacheOff(cda)) {
        return 17;
    }
    std::vector<SA_WORD> sorted;
    if (drives != nullptr && !SortedUnique(drives, count, sorted)) {
        return 18;
    }
    const SA_DWORD failed = (SA_GetArrayDriveCounts(cda, array) >> 24) & 0xFF;
    if (failed == 0) {
        return 2;
    }
    if (drives == nullptr || count < failed) {
        return 13;
    }
    if (count > failed) {
        return 14;
    }
    const SA_BYTE kind = SA_GetArrayKind(cda, array);
    if (kind == kArrayKindSplitMirror || kind == 0) {
        return 25;
    }
    for (SA_WORD ld : ArrayLogicalDrives(cda, array)) {
        const SA_WORD level = SA_GetLogicalDriveRAIDLevel(cda, ld);
        if (kind == kArrayKindPartnerActive && level != kRaid1 && level != kRaid10) {
            return 6;
        }
        if ((SA_GetLogicalDriveStatus(cda, ld) & 0xFF) != 1) {
            SA_TRANSFORMATION_GEOMETRY geometry{};
            _SA_GetLogicalDriveGeometry(cda, ld, &geometry);
            const SA_BYTE t = _SA_CanTransformEditableLogicalDrive(cda, ld, &geometry);
            if (t != 1) {
                return t == 2 ? 3 : t == 4 ? 22 : 21;
            }
        }
    }
    for (SA_WORD i = 0; i < count; ++i) {
        const SA_BYTE answer = SA_CanHealArrayWithPhysicalDrive(cda, array, drives[i]);
        if (answer != 1) {
            return answer;
        }
    }
    if ((SA_GetControllerEncryptionStatus(cda) & 0x1) != 0) {
        for (SA_WORD ld : ArrayLogicalDrives(cda, array)) {
            if ((SA_GetLogicalDriveStatus(cda, ld) & 0xFF) == 1 &&
                (SA_GetLogicalDriveEncryptionInfo(cda, ld) & 0xFF) != 1) {
                return 23;
            }
        }
    }
    return 1;
}

SA_BYTE SA_HealArrayWithLoginSafe(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count,
                                  SA_BYTE kind, const char* password, std::size_t length) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanHealArray(cda, array, drives, count);
    const bool rekey = check == 23;
    if (rekey) {
        if (kind > 1) {
            return 3;
        }
        if ((SA_GetEncryptionAccountPermissions(cda, kind) & 0x40) == 0) {
            return 4;
        }
        if (password == nullptr || length == 0 ||
            SA_VerifyEncryptionPasswordSafe(cda, kind, password, length) != 1) {
            return 5;
        }
    } else if (check != 1) {
        return 0;
    }
    char authorisation[17] = {};
    if (rekey) {
        std::memcpy(authorisation, password, std::min<std::size_t>(strnlen(password, length), 16));
    }
    bool any = false;
    bool failedAny = false;
    for (SA_WORD ld : ArrayLogicalDrives(cda, array)) {
        SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, ld);
        bool ok = buffer != nullptr;
        if (ok) {
            std::memset(buffer + 46, 0, 4);
            for (SA_WORD i = 0; i < count && ok; ++i) {
                ok = EditMap(cda, buffer, ld, drives[i], true, false, "SA_HealArrayWithLoginSafe");
            }
            if (!ok) {
                SC_FREE(buffer);
            } else if ((SA_GetLogicalDriveStatus(cda, ld) & 0xFF) == 1) {
                ok = SA_SetLogicalDriveConfiguration(cda, ld, buffer);
                if (!ok) {
                    SC_REPORT_ASSERTION("success", "Failed to heal ld %u of array %u\n", ld, array);
                } else if (rekey && (SA_GetLogicalDriveEncryptionInfo(cda, ld) & 0xFF) != 1) {
                    ok = _SA_RekeyDevice(cda, kind, authorisation, 16, ld);
                    if (!ok) {
                        SC_REPORT_ASSERTION("success", "Failed to rekey-heal ld %u of array %u\n",
                                            ld, array);
                    }
                }
            } else {
                ok = SA_SendTransformationCommand(cda, ld, buffer);
                if (!ok) {
                    SC_REPORT_ASSERTION("success", "Failed to heal degraded ld %u of array %u\n",
                                        ld, array);
                }
            }
        }
        if (!ok) {
            failedAny = true;
            if (!any) {
                break;
            }
        } else {
            any = true;
        }
    }
    volatile char* wipe = authorisation;
    for (std::size_t i = 0; i < sizeof(authorisation); ++i) {
        wipe[i] = 0;
    }
    if (any) {
        for (SA_WORD i = 0; i < count; ++i) {
            _SA_ClearBootVolumeRole(cda, 1, drives[i]);
        }
        SA_ReinitializeCDA(cda);
    }
    return !any ? 0 : failedAny ? 1 : 2;
}

SA_BYTE SA_HealArray(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count) {
    return SA_HealArrayWithLoginSafe(cda, array, drives, count, 255, nullptr, 0);
}

SA_BYTE SA_HealArrayWithLogin(PCDA cda, SA_WORD array, const SA_WORD* drives, SA_WORD count,
                              SA_BYTE kind, const char* password) {
    return SA_HealArrayWithLoginSafe(cda, array, drives, count, kind, password,
                                     password == nullptr ? 0 : std::strlen(password) + 1);
}

SA_BYTE SA_CanCloseArrayGaps(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (ControllerBusy(cda)) {
        return 13;
    }
    if (!SA_RequestArrayRecords(cda) || array > 63 || array >= cda->array_count) {
        return 2;
    }
    if ((SA_ControllerSupportsTransformations(cda) & kControllerSupportsLogicalDriveMove) == 0) {
        return 10;
    }
    if (LUCacheArrayOnController(cda)) {
        return 11;
    }
    if (SA_GetArrayKind(cda, array) != kArrayKindData) {
        return 4;
    }
    const SA_DWORD condition = SA_GetArrayCondition(cda, array);
    if (condition != 0x40) {
        if ((condition & 0x3E00) != 0) {
            return 5;
        }
        return condition == 1 ? 3 : 6;
    }
    if (!StatusGood(cda)) {
        return 7;
    }
    if (CacheOff(cda)) {
        return 8;
    }
    const ArrayRecord& record = cda->arrays[array];
    SA_QWORD running = 0;
    bool moving = false;
    for (SA_WORD i = 0; i < record.logical_drive_count; ++i) {
        const SA_WORD ld = record.logical_drives[i];
        if (record.start_blocks[i] != running) {
            moving = true;
        }
        if (moving) {
            SA_TRANSFORMATION_GEOMETRY geometry{};
            _SA_GetLogicalDriveGeometry(cda, ld, &geometry);
            geometry.start_block = running;
            const SA_BYTE t = _SA_CanTransformEditableLogicalDrive(cda, ld, &geometry);
            if (t != 1) {
                return t == 2 || t == 5 ? 9 : t == 4 ? 12 : 6;
            }
        }
        running = _SA_GetNextLogicalDriveAlignedOffset(running + record.blocks_per_member[i],
                                                       record.alignment_ratio);
    }
    if (!moving) {
        SC_REPORT_ASSERTION("first_impacted_ld_number != 0xFFFF",
                            "Failed to determine which ld is the start of a gap\n");
        return 3;
    }
    return 1;
}

SA_BYTE SA_CloseArrayGaps(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanCloseArrayGaps(cda, array) != 1) {
        return 0;
    }
    const ArrayRecord record = cda->arrays[array];
    SA_QWORD running = 0;
    bool any = false;
    for (SA_WORD i = 0; i < record.logical_drive_count; ++i) {
        const SA_WORD ld = record.logical_drives[i];
        SA_QWORD start = record.start_blocks[i];
        if (start != running) {
            SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, ld);
            bool ok = false;
            if (buffer == nullptr) {
                _SC_DebugPrint(1, 0, "Set config for ld %u failed\n", ld);
            } else {
                std::memcpy(buffer + 234, &running, 8);
                const SA_DWORD low =
                    running > 0xFFFFFFFFull ? 0xFFFFFFFF : static_cast<SA_DWORD>(running);
                std::memcpy(buffer + 66, &low, 4);
                ok = SA_SendTransformationCommand(cda, ld, buffer);
                if (!ok) {
                    SC_REPORT_ASSERTION("success", "Failed to reposition ld %u of array %u\n", ld,
                                        array);
                }
            }
            if (!ok) {
                if (any) {
                    SA_ReinitializeCDA(cda);
                }
                return any ? 1 : 0;
            }
            any = true;
            start = running;
        }
        running = _SA_GetNextLogicalDriveAlignedOffset(start + record.blocks_per_member[i],
                                                       record.alignment_ratio);
    }
    SA_ReinitializeCDA(cda);
    return 2;
}

SA_WORD SA_EnumerateArrayLogicalDrivesByStartBlock(PCDA cda, SA_WORD array, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const std::vector<SA_WORD> lds = ArrayLogicalDrives(cda, array); // in order of start block
    if (previous == SA_NONE) {
        return lds.empty() ? SA_NONE : lds.front();
    }
    const auto it = std::find(lds.begin(), lds.end(), previous);
    return it == lds.end() || it + 1 == lds.end() ? SA_NONE : *(it + 1);
}

SA_WORD SA_EnumerateArrayLogicalDrivesByStartBlockReverse(PCDA cda, SA_WORD array,
                                                          SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    std::vector<SA_WORD> lds = ArrayLogicalDrives(cda, array);
    std::reverse(lds.begin(), lds.end());
    if (previous == SA_NONE) {
        return lds.empty() ? SA_NONE : lds.front();
    }
    const auto it = std::find(lds.begin(), lds.end(), previous);
    return it == lds.end() || it + 1 == lds.end() ? SA_NONE : *(it + 1);
}

SA_BYTE SA_CanSwapEditableArrayDataDrive(PCDA cda, SA_WORD a, SA_WORD oldDrive, SA_WORD newDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_ARRAY* array = a <= 63 ? EditableArray(config, a) : nullptr;
    if (array == nullptr) {
        return 3;
    }
    SA_WORD at = SA_NONE;
    for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
        if (array->data_drives[i] == oldDrive) {
            at = i;
        }
    }
    if (at == SA_NONE) {
        return 5;
    }
    if (array->spare_drive_count > 0) {
        SA_QWORD smallestData = 0;
        for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
            const SA_WORD pd = i == at ? newDrive : array->data_drives[i];
            const SA_QWORD size =
                pd < kMaxPhysicalDrivesSupported ? config->physical_drives[pd].usable_blocks : 0;
            smallestData = i == 0 || size < smallestData ? size : smallestData;
        }
        for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
            if (config->physical_drives[array->spare_drives[i]].usable_blocks < smallestData) {
                return 20;
            }
        }
    }
    if (!InTable(config, newDrive)) {
        return 6;
    }
    if ((array->flags & kEditableArraySplitMirror) != 0 ||
        ((array->flags & kEditableArrayLUCache) != 0 && (array->flags & kEditableArrayNew) == 0)) {
        return 4;
    }
    if (config->physical_drives[newDrive].usage != kUsageUnassigned) {
        return 11;
    }
    if ((SA_GetPhysicalDriveCondition(cda, newDrive) & kPdUnusable) != 0) {
        return 10;
    }
    const SA_DWORD condition = EditableArrayCondition(cda, config, array);
    if (condition != 1 && condition != 0x2000) {
        return 14;
    }
    if (!StatusGood(cda)) {
        return 12;
    }
    if (CacheOff(cda)) {
        return 13;
    }
    const SA_BYTE compatibility =
        Compatibility(cda, config, newDrive, array->common_drive_type, array->common_block_size,
                      (array->flags & kEditableArrayAttribute) != 0);
    if (compatibility != 0xFF) {
        return CompatibilityReason(compatibility, 8, 22, 7);
    }
    SA_QWORD highestEnd = 0;
    bool existing = false;
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld == nullptr || (ld->flags & kEditableLDNewDrive) != 0 ||
            !_SA_LogicalDriveExists(cda, ld->ld_number)) {
            continue;
        }
        const LogicalDriveRecord& record = cda->logical_drives[ld->ld_number];
        highestEnd = std::max(highestEnd, record.start_block + record.blocks_per_member);
    }
    if (config->physical_drives[newDrive].usable_blocks < highestEnd) {
        return 9;
    }
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld == nullptr || (ld->flags & kEditableLDNewDrive) != 0) {
            continue;
        }
        existing = true;
        SA_TRANSFORMATION_GEOMETRY geometry{};
        _SA_GetEditableLogicalDriveGeometry(cda, ld->ld_number, &geometry);
        const SA_BYTE t = _SA_CanTransformEditableLogicalDrive(cda, ld->ld_number, &geometry);
        if (t != 1) {
            return t == 2 ? 15 : t == 4 ? 21 : t == 5 ? 16 : 14;
        }
    }
    if (existing) {
        if ((SA_ControllerSupportsTransformations(cda) & kControllerSupportsArrayDriveSwap) == 0) {
            return 17;
        }
        for (const EDITABLE_ARRAY* other : config->editable_array_list) {
            if (other != nullptr && (other->flags & kEditableArrayLUCache) != 0) {
                return 19;
            }
        }
        if (_SA_GetTransformationQueueSize(cda) + array->logical_drive_count > 64) {
            return 18;
        }
    }
    return 1;
}

SA_BYTE SA_SwapEditableArrayDataDrive(PCDA cda, SA_WORD a, SA_WORD oldDrive, SA_WORD newDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSwapEditableArrayDataDrive(cda, a, oldDrive, newDrive);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u, %u):%u\n", __func__, static_cast<void*>(cda), a, oldDrive,
                   newDrive, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_ARRAY* array = config->editable_array_list[a];
    for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
        if (array->data_drives[i] == oldDrive) {
            array->data_drives[i] = newDrive;
        }
    }
    if (array->data_drive_count == 1) {
        array->common_drive_type = SA_GetPhysicalDriveType(cda, newDrive) & 0x77F;
        array->common_block_size = config->physical_drives[newDrive].logical_block_size;
    }
    array->common_drive_size_blocks = SmallestDataDrive(config, array);
    config->physical_drives[newDrive].usage = kUsageData;
    config->physical_drives[oldDrive].usage =
        cda->physical_drives[oldDrive].role == kRoleUnassigned ? kUsageUnassigned : kUsageTakenOut;
    _SA_UpdateAllEditableLogicalDriveChanges(cda);
    _SA_ValidateEditableBootVolumes(cda);
    return 1;
}

SA_BYTE SA_CanActivateArraySplitMirrorBackup(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    SA_BYTE answer = 0;
    const SA_BYTE kind = SA_GetArrayKind(cda, array);
    if (ControllerBusy(cda)) {
        answer = 5;
    } else if (kind != kArrayKindSplitMirror && kind != kArrayKindSplitMirrorOrphan) {
        answer = 4;
    } else if (!StatusGood(cda)) {
        answer = 1;
    } else if (!SA_ControllerFeature0401_0_40(cda)) {
        answer = 2;
    } else if (SA_GetArrayCondition(cda, array) != 1) {
        answer = 3;
    }
    return LUCacheArrayOnController(cda) ? 6 : answer;
}

SA_BYTE SA_ActivateArraySplitMirrorBackup(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_CanActivateArraySplitMirrorBackup(cda, array) != 0) {
        return 0;
    }
    bool any = false;
    for (SA_WORD ld : ArrayLogicalDrives(cda, array)) {
        SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, ld);
        if (buffer == nullptr) {
            SC_REPORT_ASSERTION("ld_buffer != ((void *)0)",
                                "Failed to allocate buffer to activate split mirror of array\n");
            continue;
        }
        std::memset(buffer + 58, 0, 4);
        buffer[73] = static_cast<SA_BYTE>(buffer[73] & ~0x2);
        buffer[87] = static_cast<SA_BYTE>(buffer[87] & ~0x2);
        std::memset(buffer + 89, 0, 4);
        std::memset(buffer + 84, 0, 2);
        buffer[86] = 9;
        buffer[82] = 20;
        any = SA_SetLogicalDriveConfiguration(cda, ld, buffer) || any;
    }
    if (any) {
        _SC_RescanBus(cda->controller_descriptor);
        SA_ReinitializeCDA(cda);
    }
    return any ? 1 : 0;
}

// ---------------------------------------------------------------------------------------------
// Split mirrors.

namespace {

bool IsMirrorLevel(SA_WORD level) {
    return level == kRaid1 || level == kRaid10;
}

bool IsTripleLevel(SA_WORD level) {
    return level == kRaid1Triple || level == kRaid10Triple;
}

void PutWord32(SA_BYTE* buffer, std::size_t at, SA_DWORD value) {
    std::memcpy(buffer + at, &value, 4);
}

void PutWord16(SA_BYTE* buffer, std::size_t at, SA_WORD value) {
    std::memcpy(buffer + at, &value, 2);
}

} // namespace

bool _SA_AreSplitMirrorLogicalDrivesPaired(PCDA cda, SA_WORD first, SA_WORD second) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (first == second || !_SA_LogicalDriveExists(cda, first) ||
        !_SA_LogicalDriveExists(cda, second)) {
        return false;
    }
    const SA_WORD a = SA_GetLogicalDriveRAIDLevel(cda, first) & 0xFF;
    const SA_WORD b = SA_GetLogicalDriveRAIDLevel(cda, second) & 0xFF;
    const bool levels = (a == kRaid0 && b == kRaid0) ||
                        (SA_ControllerSupportsTripleMirror(cda) &&
                         ((a == kRaid0 && IsMirrorLevel(b)) || (b == kRaid0 && IsMirrorLevel(a))));
    return levels &&
           SA_GetLogicalDriveSize(cda, first, 0) == SA_GetLogicalDriveSize(cda, second, 0) &&
           SA_GetLogicalDriveSize(cda, first, 2) == SA_GetLogicalDriveSize(cda, second, 2) &&
           (SA_GetLogicalDriveRole(cda, first) >> 4) ==
               (SA_GetLogicalDriveRole(cda, second) >> 4) &&
           SA_Read32(cda->logical_drives[first].configuration, 66) ==
               SA_Read32(cda->logical_drives[second].configuration, 66) &&
           (SA_GetLogicalDriveEncryptionInfo(cda, first) & 0xFF) ==
               (SA_GetLogicalDriveEncryptionInfo(cda, second) & 0xFF);
}

SA_WORD _SA_GetArraySplitMirrorBackupPartner(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const std::vector<SA_WORD> own = ArrayLogicalDrives(cda, array);
    if (own.empty()) {
        return SA_NONE;
    }
    for (SA_WORD other = 0; other < cda->array_count; ++other) {
        if (other == array || SA_GetArrayKind(cda, other) != kArrayKindSplitMirror) {
            continue;
        }
        const std::vector<SA_WORD> theirs = ArrayLogicalDrives(cda, other);
        if (theirs.size() != own.size()) {
            continue;
        }
        for (SA_WORD d : own) {
            for (SA_WORD b : theirs) {
                if (!SA_RequestIdentifyLogicalDriveBuffer(cda, d) ||
                    !SA_RequestIdentifyLogicalDriveBuffer(cda, b)) {
                    continue;
                }
                const SA_BYTE* dc = cda->logical_drives[d].configuration;
                const SA_BYTE* bc = cda->logical_drives[b].configuration;
                if (SA_Read32(bc, 58) == SA_Read32(dc, 0) &&
                    SA_Read32(dc, 58) == SA_Read32(bc, 0) &&
                    _SA_AreSplitMirrorLogicalDrivesPaired(cda, d, b)) {
                    return other;
                }
            }
        }
    }
    return SA_NONE;
}

SA_BYTE SA_CanCreateArraySplitMirrorBackup(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (!SA_ControllerFeature0201_3_03(cda)) {
        return 2;
    }
    if (ControllerBusy(cda)) {
        return 10;
    }
    if (SA_GetArrayCondition(cda, array) != 1) {
        return 1;
    }
    if ((SA_GetControllerEncryptionStatus(cda) & 0x20) != 0) {
        return 9;
    }
    if (SA_GetArrayKind(cda, array) != kArrayKindData) {
        return 8;
    }
    const std::vector<SA_WORD> lds = ArrayLogicalDrives(cda, array);
    for (SA_WORD ld : lds) {
        const SA_DWORD info = SA_GetLogicalDriveEncryptionInfo(cda, ld);
        if (((info >> 8) & 0x3) == 1 || ((info >> 12) & 0xF) > 1) {
            return 6;
        }
        if (SA_GetLogicalDriveLUCachePartner(cda, ld) != SA_NONE) {
            return 11;
        }
    }
    const SA_WORD configured =
        SA_Read16(cda->identify_controller_buffer, IdentifyController::CONFIGURED_LOGICAL_DRIVES);
    const SA_WORD maximum = SA_GetControllerMaxLogicalDrives(cda);
    if (maximum < configured || static_cast<std::size_t>(maximum - configured) < lds.size()) {
        return 5;
    }
    bool twoWay = false;
    bool triple = false;
    for (SA_WORD ld : lds) {
        const SA_WORD level = SA_GetLogicalDriveRAIDLevel(cda, ld) & 0xFF;
        twoWay = twoWay || IsMirrorLevel(level);
        triple = triple || IsTripleLevel(level);
        if (!IsMirrorLevel(level) && !IsTripleLevel(level)) {
            return 4;
        }
    }
    if (twoWay && triple) {
        return 4;
    }
    if (triple && !SA_ControllerSupportsTripleMirror(cda)) {
        return 7;
    }
    return LUCacheArrayOnController(cda) ? 12 : 0;
}

SA_WORD SA_CreateArraySplitMirrorBackup(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (SA_CanCreateArraySplitMirrorBackup(cda, array) != 0) {
        return SA_NONE;
    }
    const std::vector<SA_WORD> lds = ArrayLogicalDrives(cda, array);
    if (lds.empty()) {
        SC_REPORT_ASSERTION("ld_number != 0xFFFF", "Failed to get first ld number of array\n");
        return SA_NONE;
    }
    SA_BYTE* pairs = SA_GetMirrorPairInfo(cda, lds.front());
    if (pairs == nullptr) {
        return SA_NONE;
    }
    const bool extended = SA_ControllerSupportsExtendedMirrorPairInfo(cda);
    const SA_WORD covered = SA_Read16(pairs, 514);
    const SA_WORD entriesAt = extended ? SA_Read16(pairs, 512) : 0;
    const auto partnerOf = [&](SA_WORD pd) -> SA_WORD {
        const std::size_t at = entriesAt + 2u * pd;
        return at + 2 <= 1292 ? SA_Read16(pairs, static_cast<SA_DWORD>(at)) : SA_NONE;
    };
    std::vector<SA_BYTE> split((covered + 7u) / 8u, 0);
    const bool triple = IsTripleLevel(SA_GetLogicalDriveRAIDLevel(cda, lds.front()) & 0xFF);
    std::vector<SA_BYTE> perGroup(covered / 3u + 1u, 0);
    for (SA_WORD pd = SA_EnumerateArrayDataDrives(cda, array, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateArrayDataDrives(cda, array, pd)) {
        if (pd >= covered) {
            continue;
        }
        const SA_WORD entry = partnerOf(pd);
        if (!triple) {
            if (entry >= covered || !SA_BitSet(split.data(), entry)) {
                split[pd / 8] = static_cast<SA_BYTE>(split[pd / 8] | (1u << (pd % 8)));
            }
        } else if (entry < covered / 3u && perGroup[entry] < 2) {
            ++perGroup[entry];
            split[pd / 8] = static_cast<SA_BYTE>(split[pd / 8] | (1u << (pd % 8)));
        }
    }
    SC_FREE(pairs);
    const SA_DWORD stamp = _SA_GetPackedLocalTime();
    const SA_WORD bound =
        std::min<SA_WORD>(SA_GetControllerMaxLogicalDrives(cda), kMaxLogicalDrivesSupported);
    SA_WORD candidate = 0;
    SA_WORD lastNew = SA_NONE;
    bool failed = false;
    for (SA_WORD ld : lds) {
        SA_WORD h = candidate;
        while (h < bound && _SA_LogicalDriveExists(cda, h)) {
            ++h;
        }
        SA_BYTE* buffer =
            h < bound ? SA_GetLogicalDriveConfigurationBufferForUpdate(cda, ld) : nullptr;
        if (buffer == nullptr) {
            _SC_DebugPrint(1, 0, "Fail to split ld %u\n", ld);
            failed = true;
            break;
        }
        PutWord16(buffer, 232, h);
        buffer[73] = static_cast<SA_BYTE>(buffer[73] | 0x2);
        PutWord16(buffer, 12, SA_Read16(buffer, 12) == 6 ? 2 : 0);
        PutWord16(buffer, 10, static_cast<SA_WORD>(_SA_CountSetBits(split.data(), split.size())));
        PutWord32(buffer, 52, 0);
        if (extended && SA_Read16(buffer, 250) != 0) {
            const SA_WORD ldCovered = SA_Read16(buffer, 260);
            const SA_WORD dataAt = SA_Read16(buffer, 250);
            const SA_WORD spareAt = SA_Read16(buffer, 252);
            if (ldCovered / 8u < split.size()) {
                SC_REPORT_ASSERTION(
                    "(BUFFER_MAX_PD_SUPPORTED(ld_buffer) / kBitsPerByte) >= "
                    "(SA_BYTE)(BUFFER_MAX_PD_SUPPORTED("
                    "drive_pair_info) / kBitsPerByte)",
                    "extended_drive_map size is smaller than new_drive_map size.\n");
            }
            const std::size_t mapBytes =
                std::min<std::size_t>(ldCovered / 8u, kLogicalDriveConfigLength - dataAt);
            std::memset(buffer + dataAt, 0, mapBytes);
            std::memcpy(buffer + dataAt, split.data(), std::min(mapBytes, split.size()));
            if (spareAt != 0 && spareAt + ldCovered / 8u <= kLogicalDriveConfigLength) {
                std::memset(buffer + spareAt, 0, ldCovered / 8u);
            }
        } else {
            if (split.size() > 16) {
                SC_REPORT_ASSERTION(
                    "sizeof(ld_buffer->pbBigDriveAssignmentMap) >= "
                    "(SA_BYTE)(BUFFER_MAX_PD_SUPPORTED("
                    "drive_pair_info) / kBitsPerByte)",
                    "BigDriveAssignmentMap size is smaller than new_drive_map size.\n");
            }
            std::memset(buffer + 98, 0, 16);
            std::memcpy(buffer + 98, split.data(), std::min<std::size_t>(split.size(), 16));
            std::memset(buffer + 114, 0, 16);
        }
        buffer[56] = 1;
        PutWord32(buffer, 58, __SA_GenerateLogicalDriveSignature(h));
        if (!SA_SendSplitMirrorCommand(cda, ld, buffer)) {
            _SC_DebugPrint(1, 0, "Fail to split ld %u\n", ld);
            failed = true;
            break;
        }
        SA_BYTE* backup = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, h);
        if (backup == nullptr) {
            _SC_DebugPrint(1, 0, "Failed to get configuration information for new ld %u\n", h);
            failed = true;
            break;
        }
        backup[87] = static_cast<SA_BYTE>(backup[87] | 0x2);
        PutWord32(backup, 89, stamp);
        PutWord16(backup, 84, 0);
        backup[86] = 9;
        backup[82] = 20;
        if (!SA_SetLogicalDriveConfiguration(cda, h, backup)) {
            _SC_DebugPrint(1, 0, "Failed to update information on backup ld %u\n", h);
            failed = true;
            break;
        }
        char label[20] = {};
        if (!SA_GetDefaultLogicalDriveLabel(h, label, sizeof(label))) {
            _SC_DebugPrint(1, 0, "Failed to get default ld label for backup ld %u\n", h);
        } else if (SA_BYTE* labelBuffer = SA_GetLabelLogicalDriveBufferForUpdate(cda);
                   labelBuffer == nullptr) {
            _SC_DebugPrint(1, 0, "Failed to get set default ld label buffer on backup ld %u\n", h);
        } else {
            PutWord32(labelBuffer, 0, 0xFFFFFFFF);
            std::memcpy(labelBuffer + 4, label, std::min<std::size_t>(std::strlen(label), 64));
            _SC_DebugPrint(2, 0, "Setting default backup ld %u label\n", h);
            if (!SA_SetLogicalDriveLabel(cda, h, labelBuffer)) {
                _SC_DebugPrint(1, 0, "Set default backup ld %u label failed\n", h);
            }
        }
        lastNew = h;
        candidate = static_cast<SA_WORD>(h + 1);
    }
    SA_ReinitializeCDA(cda);
    if (failed || lastNew == SA_NONE) {
        return SA_NONE;
    }
    return SA_GetLogicalDriveArray(cda, lastNew);
}

SA_BYTE SA_CanRemirrorArraySplitMirror(PCDA cda, SA_WORD array) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    if (ControllerBusy(cda)) {
        return 10;
    }
    if (!StatusGood(cda)) {
        return 9;
    }
    if (!SA_ControllerFeature0201_3_03(cda)) {
        return 2;
    }
    if (SA_GetArrayCondition(cda, array) != 1) {
        return 1;
    }
    if (SA_GetArrayKind(cda, array) == kArrayKindLUCache) {
        return 4;
    }
    if (SA_GetArrayKind(cda, array) != kArrayKindPartnerActive) {
        return 5;
    }
    const SA_WORD partner = _SA_GetArraySplitMirrorBackupPartner(cda, array);
    if (partner == SA_NONE) {
        return 7;
    }
    if (SA_GetArrayCondition(cda, partner) != 1) {
        return 1;
    }
    return LUCacheArrayOnController(cda) ? 11 : 0;
}

SA_BYTE SA_RemirrorArraySplitMirror(PCDA cda, SA_WORD array, SA_BYTE operation) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if ((operation != 240 && operation != 241) || SA_CanRemirrorArraySplitMirror(cda, array) != 0) {
        return 0;
    }
    const SA_WORD backup = _SA_GetArraySplitMirrorBackupPartner(cda, array);
    const SA_WORD rewritten = operation == 241 ? array : backup;
    const SA_WORD other = operation == 241 ? backup : array;
    const std::vector<SA_WORD> lds = ArrayLogicalDrives(cda, rewritten);
    const std::vector<SA_WORD> partners = ArrayLogicalDrives(cda, other);
    if (lds.empty() || partners.empty()) {
        return 0;
    }
    const SA_WORD drives = static_cast<SA_WORD>((SA_GetArrayDriveCounts(cda, array) & 0xFF) +
                                                (SA_GetArrayDriveCounts(cda, backup) & 0xFF));
    for (SA_WORD f : lds) {
        SA_WORD partner = SA_NONE;
        for (SA_WORD p : partners) {
            if (cda->logical_drives[p].start_block == cda->logical_drives[f].start_block) {
                partner = p;
            }
        }
        if (partner == SA_NONE) {
            return 0;
        }
        SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, f);
        SA_BYTE* theirs = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, partner);
        if (buffer == nullptr || theirs == nullptr) {
            if (buffer != nullptr) {
                SC_FREE(buffer);
            }
            if (theirs != nullptr) {
                SC_FREE(theirs);
            }
            return 0;
        }
        const SA_WORD dataAt = SA_Read16(buffer, 250);
        const SA_WORD theirAt = SA_Read16(theirs, 250);
        if (SA_ControllerSupportsExtendedMirrorPairInfo(cda) && dataAt != 0 && theirAt != 0) {
            const std::size_t bytes = SA_Read16(buffer, 260) / 8u;
            for (std::size_t i = 0; i < bytes && dataAt + i < kLogicalDriveConfigLength &&
                                    theirAt + i < kLogicalDriveConfigLength;
                 ++i) {
                buffer[dataAt + i] = static_cast<SA_BYTE>(buffer[dataAt + i] | theirs[theirAt + i]);
            }
        } else {
            for (std::size_t i = 0; i < 16; ++i) {
                buffer[98 + i] = static_cast<SA_BYTE>(buffer[98 + i] | theirs[98 + i]);
            }
        }
        SC_FREE(theirs);
        const SA_WORD ownLevel = SA_GetLogicalDriveRAIDLevel(cda, f) & 0xFF;
        const SA_WORD theirLevel = SA_GetLogicalDriveRAIDLevel(cda, partner) & 0xFF;
        if (IsMirrorLevel(ownLevel) || IsMirrorLevel(theirLevel)) {
            PutWord16(buffer, 12, 6);
            PutWord16(buffer, 14, static_cast<SA_WORD>(drives * 2 / 3));
        } else {
            PutWord16(buffer, 12, 2);
        }
        PutWord16(buffer, 232, partner);
        PutWord32(buffer, 58, 0);
        PutWord32(buffer, 89, 0);
        buffer[73] = static_cast<SA_BYTE>(buffer[73] & ~0x2);
        buffer[87] = static_cast<SA_BYTE>(buffer[87] & ~0x2);
        PutWord16(buffer, 84, 0);
        buffer[56] = operation == 241 ? 2 : 14;
        PutWord16(buffer, 10, drives);
        buffer[86] = 9;
        buffer[82] = 20;
        if (!SA_SendSplitMirrorCommand(cda, f, buffer)) {
            return 0;
        }
    }
    SA_ReinitializeCDA(cda);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// The LU cache array: the one array of solid-state drives whose logical drive caches a data
// logical drive.

SA_BYTE SA_CanCreateEditableLUCacheArray(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    if ((SA_ControllerLUCacheSupport(cda) & 0x2) == 0) {
        return 6;
    }
    if (config->editable_ld_count >= SA_GetControllerMaxLogicalDrives(cda) ||
        config->editable_array_count >= kMaxArrays) {
        return 3;
    }
    for (const EDITABLE_ARRAY* array : config->editable_array_list) {
        if (array != nullptr && (array->flags & kEditableArrayLUCache) != 0) {
            return 5;
        }
    }
    bool candidate = false;
    for (SA_WORD pd = 0; pd < kMaxPhysicalDrivesSupported && !candidate; ++pd) {
        candidate = InTable(config, pd) && config->physical_drives[pd].usage == kUsageUnassigned &&
                    (SA_GetPhysicalDriveType(cda, pd) & 0x810) == 0x10 &&
                    config->physical_drives[pd].logical_block_size == 512;
    }
    if (!candidate) {
        return 4;
    }
    // The cache takes the controller's memory: reads may keep no more than the least share.
    const SA_BYTE lowest = static_cast<SA_BYTE>(SA_GetEditableControllerReadCachePercentRange(cda));
    const bool readShareFits = config->controller_read_cache_percent == lowest ||
                               SA_CanChangeEditableControllerReadCachePercent(cda, lowest) == 1;
    if (!readShareFits || CacheOff(cda) || SA_GetControllerCacheBackupState(cda) != 3) {
        return 7;
    }
    for (const EDITABLE_ARRAY* array : config->editable_array_list) {
        if (array != nullptr &&
            (EditableArrayCondition(cda, config, array) & (0x800 | 0x1000 | 0x2000)) != 0) {
            return 8;
        }
    }
    return 1;
}

SA_WORD SA_CreateEditableLUCacheArray(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const SA_BYTE check = SA_CanCreateEditableLUCacheArray(cda);
    _SC_DebugPrint(3, 0, "%s(%p):%u\n", __func__, static_cast<void*>(cda), check);
    if (check != 1) {
        return SA_NONE;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    auto* array = static_cast<EDITABLE_ARRAY*>(SC_MALLOC(sizeof(EDITABLE_ARRAY)));
    if (array == nullptr) {
        return SA_NONE;
    }
    std::memset(array, 0, sizeof(*array));
    array->flags = kEditableArrayNew | kEditableArrayLUCache;
    array->editable_array_number = config->editable_array_count;
    array->alignment_size_blocks = 1;
    config->editable_array_list[config->editable_array_count] = array;
    const SA_BYTE lowest = static_cast<SA_BYTE>(SA_GetEditableControllerReadCachePercentRange(cda));
    if (config->controller_read_cache_percent != lowest) {
        config->controller_read_cache_percent = lowest;
        config->flags |= kEditCache;
    }
    return config->editable_array_count++;
}

// ---------------------------------------------------------------------------------------------
// The editable configuration's drives and arrays as its callers read them.

SA_DWORD SA_GetEditableArrayCondition(PCDA cda, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_ARRAY* array = config != nullptr ? EditableArray(config, a) : nullptr;
    return array != nullptr ? EditableArrayCondition(cda, config, array) : 0;
}

SA_WORD SA_EnumerateEditablePhysicalDrives(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr || !SA_RequestIdentifyControllerBuffer(cda)) {
        return SA_NONE;
    }
    const SA_WORD bound = PhysicalDriveBound(cda);
    for (SA_WORD pd = previous == SA_NONE ? 0 : static_cast<SA_WORD>(previous + 1); pd < bound;
         ++pd) {
        if (InTable(config, pd)) {
            return pd;
        }
    }
    return SA_NONE;
}

SA_BYTE SA_GetEditablePhysicalDriveUsage(PCDA cda, SA_WORD pd) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    return config != nullptr && pd < kMaxPhysicalDrivesSupported ? config->physical_drives[pd].usage
                                                                 : 0;
}

SA_DWORD SA_GetEditableArrayPhysicalDriveCounts(PCDA cda, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_ARRAY* array = config != nullptr ? EditableArray(config, a) : nullptr;
    if (array == nullptr) {
        return 0;
    }
    if (array->data_drive_count > kEditableMaxArrayDrives) {
        SC_REPORT_ASSERTION("editable_array->data_drive_count <= MAX_PDS_PER_ARRAY",
                            "The data drive count is greater than max pds per array.");
    }
    SA_DWORD failing = 0;
    const SA_WORD listed = std::min<SA_WORD>(array->data_drive_count, kEditableMaxArrayDrives);
    for (SA_WORD i = 0; i < listed; ++i) {
        failing += (SA_GetPhysicalDriveCondition(cda, array->data_drives[i]) & 0x100) != 0 ? 1 : 0;
    }
    return (array->data_drive_count & 0xFFu) | ((array->spare_drive_count & 0xFFu) << 8) |
           ((failing & 0xFFu) << 24);
}

SA_WORD SA_EnumerateEditableArrayLogicalDrivesByOffset(PCDA cda, SA_WORD a, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_ARRAY* array = config != nullptr ? EditableArray(config, a) : nullptr;
    if (array == nullptr) {
        return SA_NONE;
    }
    const std::vector<EDITABLE_LOGICAL_DRIVE*> ordered = LdsByOffset(config, array);
    auto next = ordered.begin();
    if (previous != SA_NONE) {
        next = std::find_if(
            ordered.begin(), ordered.end(),
            [previous](const EDITABLE_LOGICAL_DRIVE* ld) { return ld->ld_number == previous; });
        if (next != ordered.end()) {
            ++next;
        }
    }
    return next != ordered.end() ? (*next)->ld_number : SA_NONE;
}
