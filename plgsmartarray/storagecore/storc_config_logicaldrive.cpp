// Logical drives in the editable configuration: geometry rules, commit steps, and the editable
// logical drive calls with their checks.
#include "storc_config_logicaldrive.h"

#include "storc_cda_main.h"
#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_config_encryption.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_utils.h"
#include "sysc_ciss.h"
#include "sysc_common.h"
#include "sysc_debug.h"
#include "sysc_frames.h"

#include <algorithm>
#include <cstring>
#include <ctime>
#include <vector>

namespace {

bool IsParityLevel(SA_BYTE level) {
    return level >= kRaid5 && level <= kRaid60;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Geometry rules.

namespace {

// The RAID level codes: how many copies of the data a level keeps (mirrors), how many parity
// drives each group gives up, whether it is built of parity groups, and the drive counts it
// accepts. The data drives, the full-stripe width and the drive-count rule all come from here.
struct RaidRule {
    SA_BYTE level;
    SA_BYTE copies;        // 1, or the mirror copies (2, 3)
    SA_BYTE parity;        // parity drives per group (or of the whole level)
    bool grouped;          // RAID 50 and 60: g >= 2 groups
    bool striped;          // the full stripe spans the drives (not a single mirror)
    SA_WORD minimumDrives; // at least
    SA_WORD exactDrives;   // exactly, 0 when any count from the minimum
    SA_WORD minimumPerGroup;
};

constexpr RaidRule kRaidRules[] = {
    {kRaid0, 1, 0, false, true, 1, 0, 0},        {kRaid1, 2, 0, false, false, 2, 2, 0},
    {kRaid10, 2, 0, false, true, 4, 0, 0},       {kRaid5, 1, 1, false, true, 3, 0, 0},
    {kRaid50, 1, 1, true, true, 6, 0, 3},        {kRaid6, 1, 2, false, true, 4, 0, 0},
    {kRaid60, 1, 2, true, true, 8, 0, 4},        {kRaid1Triple, 3, 0, false, false, 3, 3, 0},
    {kRaid10Triple, 3, 0, false, true, 6, 0, 0},
};

const RaidRule* Rule(SA_BYTE level) {
    for (const RaidRule& rule : kRaidRules) {
        if (rule.level == level) {
            return &rule;
        }
    }
    return nullptr;
}

} // namespace

SA_WORD __SA_GetDataDriveCount(SA_WORD n, SA_BYTE level, SA_BYTE g) {
    const RaidRule* rule = Rule(level);
    if (rule == nullptr) {
        return n;
    }
    if (rule->copies > 1) {
        return static_cast<SA_WORD>(n / rule->copies);
    }
    const unsigned parity = static_cast<unsigned>(rule->parity) * (rule->grouped ? g : 1u);
    return n >= parity ? static_cast<SA_WORD>(n - parity) : SA_WORD{0};
}

SA_WORD __SA_GetFullStripeWidth(SA_WORD n, SA_BYTE level, SA_BYTE g) {
    const RaidRule* rule = Rule(level);
    if (rule == nullptr) {
        return n;
    }
    if (!rule->striped) {
        return 1;
    }
    if (rule->grouped) {
        return g != 0 ? static_cast<SA_WORD>(n / g) : SA_WORD{0};
    }
    return static_cast<SA_WORD>(n / rule->copies);
}

SA_BYTE __SA_IsDriveCountValidForRAIDLevel(PCDA /*cda*/, SA_WORD n, SA_BYTE level, SA_BYTE g) {
    const RaidRule* rule = Rule(level);
    if (rule == nullptr || n < rule->minimumDrives ||
        (rule->exactDrives != 0 && n != rule->exactDrives)) {
        return 0;
    }
    if (rule->grouped) {
        return g >= 2 && n % g == 0 && n / g >= rule->minimumPerGroup ? 1 : 0;
    }
    return g == 0 && n % rule->copies == 0 ? 1 : 0;
}

SA_BYTE __SA_IsFullStripeSizeSupported(PCDA cda, SA_WORD drives, SA_BYTE level, SA_BYTE groups,
                                       SA_QWORD stripBytes) {
    if (!IsParityLevel(level)) {
        return 1;
    }
    return SA_GetControllerSizeLimit(cda, 1) >=
                   stripBytes * __SA_GetFullStripeWidth(drives, level, groups)
               ? 1
               : 0;
}

SA_QWORD __SA_GetPhysicalDriveBlocksForSize(SA_QWORD size, SA_QWORD strip, SA_WORD dataDrives) {
    const SA_QWORD w = strip * dataDrives;
    if (w == 0) {
        return 0;
    }
    return (size / w) * strip + std::min(strip, size % w);
}

SA_QWORD __SA_GetLogicalDriveMaxUsableSize(SA_WORD d, SA_QWORD b, SA_QWORD c, SA_BYTE mode) {
    if (c == 0) {
        SC_REPORT_ASSERTION_AT(0, "strip_size_blocks > 0", "0 strip size\n");
        return 0;
    }
    const SA_QWORD rest = b % c;
    switch (mode) {
    case 0:
        return rest + d * (b - rest);
    case 1:
        return d * b;
    default:
        return d * (b - rest);
    }
}

SA_QWORD __SA_GetLogicalDriveAdjustedSize(SA_QWORD size, SA_BYTE sectorsPerTrack, bool keep) {
    if (keep) {
        return size;
    }
    SA_QWORD s = sectorsPerTrack;
    if (s == 0) {
        SC_REPORT_ASSERTION("sectors_per_track > 0", "Invalid sectors/track\n");
        s = 32;
    }
    if (size < s * 16711425ull) {
        return size / (s * 255) * (s * 255);
    }
    return size;
}

SA_QWORD __SA_ConvertDriveSizeInBlocks(SA_QWORD size, SA_DWORD from, SA_DWORD to) {
    if (to == 0) {
        SC_REPORT_ASSERTION("target_block_size > 0", "Invalid target blocksize\n");
        return 0;
    }
    return (size * from + to - 1) / to;
}

namespace {

unsigned FloorLog2(SA_QWORD value) {
    unsigned e = 0;
    while (value > 1) {
        value >>= 1;
        ++e;
    }
    return e;
}

} // namespace

SA_BYTE __SA_GetEditableLogicalDriveMaxStripSize(PCDA cda, SA_WORD /*ld*/, SA_BYTE level,
                                                 SA_BYTE groups, SA_DWORD driveType,
                                                 SA_WORD dataDrives, SA_BYTE* minimum,
                                                 SA_BYTE* maximum, SA_BYTE* preferred) {
    const bool parity = IsParityLevel(level);
    const SA_QWORD minimumLimit = SA_GetControllerSizeLimit(cda, parity ? 8 : 7);
    SA_BYTE low = minimumLimit != 0 ? static_cast<SA_BYTE>(FloorLog2(minimumLimit)) : 13;
    SA_QWORD maximumLimit =
        SA_GetControllerSizeLimit(cda, level == kRaid5 || level == kRaid50   ? 4
                                       : level == kRaid6 || level == kRaid60 ? 5
                                                                             : 3);
    if ((driveType & 0x4) != 0) {
        const SA_QWORD nvme = SA_GetControllerSizeLimit(cda, 9);
        maximumLimit = std::min(maximumLimit, nvme);
    }
    SA_BYTE high = 20;
    if (maximumLimit != 0) {
        high = static_cast<SA_BYTE>(FloorLog2(maximumLimit));
        if (parity) {
            const SA_QWORD fullStripe = SA_GetControllerSizeLimit(cda, 1);
            if (fullStripe == 0) {
                SC_REPORT_ASSERTION("max_controller_strip_size_bytes > 0",
                                    "Error: Failed to determine max safe full stripe size\n");
            } else {
                // The drives that carry a full stripe: the data drives plus the parity ones.
                const SA_WORD width = __SA_GetFullStripeWidth(
                    static_cast<SA_WORD>(dataDrives + (level == kRaid5    ? 1
                                                       : level == kRaid6  ? 2
                                                       : level == kRaid50 ? groups
                                                                          : 2 * groups)),
                    level, groups);
                while (high > 0 && fullStripe < (static_cast<SA_QWORD>(width) << high)) {
                    --high;
                }
            }
        }
    }
    const SA_BYTE def = std::min<SA_BYTE>(high, (driveType & 0x4) != 0 ? 17 : 18);
    if (low == 0 || high == 0) {
        *minimum = *maximum = *preferred = 0;
        return 5;
    }
    *minimum = low;
    *maximum = high;
    *preferred = def;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// Commit steps.

namespace {

EDITABLE_CONFIGURATION* Config(PCDA cda) {
    return cda->editable_configuration;
}

EDITABLE_LOGICAL_DRIVE* EditableLd(const EDITABLE_CONFIGURATION* config, SA_WORD ld) {
    return config != nullptr && ld < kMaxLogicalDrivesSupported ? config->editable_ld_list[ld]
                                                                : nullptr;
}

EDITABLE_ARRAY* EditableArray(const EDITABLE_CONFIGURATION* config, SA_WORD array) {
    return config != nullptr && array < kMaxArrays ? config->editable_array_list[array] : nullptr;
}

void Put16(SA_BYTE* b, SA_DWORD at, SA_WORD v) {
    std::memcpy(b + at, &v, 2);
}
void Put32(SA_BYTE* b, SA_DWORD at, SA_DWORD v) {
    std::memcpy(b + at, &v, 4);
}
void Put64(SA_BYTE* b, SA_DWORD at, SA_QWORD v) {
    std::memcpy(b + at, &v, 8);
}
void SetMapBit(SA_BYTE* map, SA_WORD bit) {
    map[bit / 8] = static_cast<SA_BYTE>(map[bit / 8] | (1u << (bit % 8)));
}

// Writes the data and spare maps of a configuration buffer from the editable array.
void WriteDriveMaps(PCDA cda, const EDITABLE_CONFIGURATION* config,
                    const EDITABLE_LOGICAL_DRIVE* ld, const EDITABLE_ARRAY* array, SA_BYTE* buffer,
                    bool spares) {
    const bool noSpares =
        _SA_EditableRaidWord(ld) == 1 && config->controller_spare_activation_mode == 0;
    const SA_WORD n = ld->ld_number;
    if (SA_ControllerSupportsExtendedMirrorPairInfo(cda)) {
        const SA_WORD dataOffset = SA_Read16(buffer, 250);
        const SA_WORD spareOffset = SA_Read16(buffer, 252);
        const SA_WORD supported = SA_Read16(buffer, 260);
        const SA_DWORD bytes = supported / 8u;
        const bool dataOk =
            dataOffset != 0 && supported != 0 && dataOffset + bytes <= kLogicalDriveConfigLength;
        const bool spareOk =
            spareOffset != 0 && supported != 0 && spareOffset + bytes <= kLogicalDriveConfigLength;
        if (!dataOk) {
            _SC_DebugPrint(
                1, 0,
                "Ctrl missing extended data assignment map (off:%u) for ld %u supporting "
                "%u drives\n",
                dataOffset, n, supported);
        } else {
            std::memset(buffer + dataOffset, 0, bytes);
            for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
                const SA_WORD pd = array->data_drives[i];
                if (pd >= supported) {
                    SC_REPORT_ASSERTION("pd_number < max_pds",
                                        "Invalid pd number %u for extended data assignment map for "
                                        "ld %u\n",
                                        pd, n);
                    continue;
                }
                SetMapBit(buffer + dataOffset, pd);
            }
        }
        if (!spareOk) {
            _SC_DebugPrint(
                1, 0,
                "Ctrl missing extended spare assignment map (off:%u) for ld %u supporting "
                "%u drives\n",
                spareOffset, n, supported);
        } else {
            std::memset(buffer + spareOffset, 0, bytes);
            for (SA_WORD i = 0; spares && !noSpares && i < array->spare_drive_count; ++i) {
                const SA_WORD pd = array->spare_drives[i];
                if (pd >= supported) {
                    SC_REPORT_ASSERTION(
                        "pd_number < max_pds",
                        "Invalid pd number %u for extended spare assignment map for "
                        "ld %u\n",
                        pd, n);
                    continue;
                }
                SetMapBit(buffer + spareOffset, pd);
            }
        }
        return;
    }
    Put16(buffer, 250, 0);
    std::memset(buffer + 98, 0, 32);
    for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
        const SA_WORD pd = array->data_drives[i];
        if (pd >= 128) {
            SC_REPORT_ASSERTION("pd_number < 128",
                                "Invalid pd number %u for big data assignment map for ld %u\n", pd,
                                n);
            continue;
        }
        SetMapBit(buffer + 98, pd);
    }
    for (SA_WORD i = 0; spares && !noSpares && i < array->spare_drive_count; ++i) {
        const SA_WORD pd = array->spare_drives[i];
        if (pd >= 128) {
            SC_REPORT_ASSERTION("pd_number < 128",
                                "Invalid pd number for big spare assignment map for ld %u\n", n);
            continue;
        }
        SetMapBit(buffer + 114, pd);
    }
}

// Byte 26: auto-replace spares, and the I/O bypass bits.
void WriteArrayBits(PCDA cda, const EDITABLE_CONFIGURATION* config,
                    const EDITABLE_LOGICAL_DRIVE* ld, const EDITABLE_ARRAY* array,
                    SA_BYTE* buffer) {
    bool autoReplace = false;
    if (array->spare_drive_count > 0) {
        autoReplace =
            config->physical_drives[array->spare_drives[array->spare_drive_count - 1]].usage ==
            kUsageAutoReplaceSpare;
    }
    SA_BYTE b = buffer[26];
    b = static_cast<SA_BYTE>(autoReplace ? (b | 0x1) : (b & ~0x1));
    const bool bypass = ld->logical_drive_accelerator == 3;
    const SA_BYTE mask = SA_ControllerFeature0801_0_08(cda) ? 0x28 : 0x08;
    b = static_cast<SA_BYTE>(bypass ? (b | mask) : (b & ~mask));
    buffer[26] = b;
}

// RAID fields, size fields and the check byte.
void WriteGeometry(const EDITABLE_LOGICAL_DRIVE* ld, const EDITABLE_ARRAY* array, SA_BYTE* buffer) {
    const SA_BYTE level = ld->RAID_level;
    const SA_WORD n = array->data_drive_count;
    switch (level) {
    case kRaid0:
        buffer[6] = 2;
        Put16(buffer, 12, 0);
        break;
    case kRaid1:
    case kRaid10:
        buffer[6] = 2;
        Put16(buffer, 12, 2);
        break;
    case kRaid5:
    case kRaid50:
        buffer[6] = level == kRaid50 ? 7 : 2;
        Put16(buffer, 12, 3);
        break;
    case kRaid6:
    case kRaid60:
        buffer[6] = level == kRaid60 ? 7 : 2;
        Put16(buffer, 12, 5);
        break;
    case kRaid1Triple:
    case kRaid10Triple:
        buffer[6] = 2;
        Put16(buffer, 12, 6);
        break;
    default:
        break;
    }
    if (level >= kRaid0 && level <= kRaid10Triple) {
        SA_WORD width = 0;
        if (level == kRaid50 || level == kRaid60 || level == kRaid1Triple ||
            level == kRaid10Triple) {
            width =
                static_cast<SA_WORD>(n - __SA_GetDataDriveCount(n, level, ld->num_parity_groups));
        } else if (level == kRaid6) {
            width = 2;
        }
        Put16(buffer, 14, width);
    }
    Put16(buffer, 10, n);
    Put64(buffer, 16, ld->drive_size_blocks);
    Put16(buffer, 24, static_cast<SA_WORD>(ld->block_size_bytes));
    buffer[29] = level == kRaid50 || level == kRaid60 ? ld->num_parity_groups : 0;
    const SA_QWORD cylinders = std::min<SA_QWORD>(ld->drive_size_blocks / 8160, 0xFFFF);
    Put16(buffer, 30, static_cast<SA_WORD>(cylinders));
    buffer[32] = 0xFF;
    Put16(buffer, 35, 0xFFFF);
    buffer[38] = 8;
    Put16(buffer, 42, static_cast<SA_WORD>(cylinders));
    buffer[44] = ld->sectors_per_track;
    Put32(buffer, 46, 0);
    Put16(buffer, 50, static_cast<SA_WORD>(ld->strip_size_blocks));
    Put16(buffer, 52, 0);
    Put32(buffer, 66,
          ld->physical_drive_offset_block > 0xFFFFFFFFull
              ? 0xFFFFFFFF
              : static_cast<SA_DWORD>(ld->physical_drive_offset_block));
    Put64(buffer, 234, ld->physical_drive_offset_block);
    buffer[131] = 0;
    SA_BYTE sum = 0;
    for (int i = 30; i < 45; ++i) {
        sum = static_cast<SA_BYTE>(sum + buffer[i]);
    }
    buffer[45] = static_cast<SA_BYTE>(0x100 - sum);
}

// The whole create buffer of a new logical drive.
void FillCreateBuffer(PCDA cda, const EDITABLE_CONFIGURATION* config,
                      const EDITABLE_LOGICAL_DRIVE* ld, const EDITABLE_ARRAY* array,
                      SA_BYTE* buffer, bool spares) {
    Put32(buffer, 0, __SA_GenerateLogicalDriveSignature(ld->ld_number));
    Put16(buffer, 4, 2);
    SA_WORD dataDrives = 0;
    for (const EDITABLE_PHYSICAL_DRIVE& pd : config->physical_drives) {
        if (pd.usable_blocks != 0 && (pd.usage == 2 || pd.usage == 7)) {
            ++dataDrives;
        }
    }
    Put16(buffer, 8, dataDrives);
    WriteGeometry(ld, array, buffer);
    WriteArrayBits(cda, config, ld, array, buffer);
    buffer[28] =
        static_cast<SA_BYTE>((buffer[28] & ~0x3) | (ld->logical_drive_initialization_method & 0x3));
    Put16(buffer, 62, 0xFD00);
    Put16(buffer, 71, 1024);
    const bool luCache = (ld->flags & kEditableLDLUCache) != 0;
    buffer[73] = static_cast<SA_BYTE>(luCache ? (buffer[73] | 0x2) : (buffer[73] & ~0x2));
    SA_BYTE b82 = 16;
    if (SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        b82 = 20;
    } else if (SA_ControllerFeature0102_0_80(cda)) {
        b82 = 19;
    } else if ((SA_ControllerSupportedDriveKinds(cda) & 0x2) != 0) {
        b82 = 18;
    } else if ((SA_ControllerSupportedDriveKinds(cda) & 0x1) != 0) {
        b82 = 17;
    }
    buffer[82] = b82;
    Put16(buffer, 84, 0);
    buffer[86] = 9;
    buffer[87] = static_cast<SA_BYTE>((luCache ? 4 : 0) | 1);
    WriteDriveMaps(cda, config, ld, array, buffer, spares);
}

bool SendCreate(PCDA cda, const EDITABLE_CONFIGURATION* config, const EDITABLE_LOGICAL_DRIVE* ld,
                const EDITABLE_ARRAY* array, bool spares) {
    SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, ld->ld_number);
    if (buffer == nullptr) {
        return false;
    }
    FillCreateBuffer(cda, config, ld, array, buffer, spares);
    _SC_DebugPrint(
        2, 0,
        "Creating ld %u\n ->flags......0x%08X\n ->array......%u\n ->RAID.......%u\n "
        "->npg........%u\n ->strip......%u\n ->blocksize..%u\n ->pd_offset..%llu\n "
        "->pd_blocks..%llu\n ->size.......%llu\n ->accel......%u\n",
        ld->ld_number, static_cast<unsigned>(ld->flags), ld->editable_array_number, ld->RAID_level,
        ld->num_parity_groups, ld->strip_size_blocks, ld->block_size_bytes,
        static_cast<unsigned long long>(ld->physical_drive_offset_block),
        static_cast<unsigned long long>(ld->physical_drive_blocks_per_drive),
        static_cast<unsigned long long>(ld->drive_size_blocks), ld->logical_drive_accelerator);
    return SA_SetLogicalDriveConfiguration(cda, ld->ld_number, buffer);
}

} // namespace

SA_DWORD __SA_GenerateLogicalDriveSignature(SA_WORD ld) {
    const std::tm* now = _SA_LocalTime(static_cast<SA_INT64>(std::time(nullptr)));
    if (now == nullptr) {
        SC_REPORT_ASSERTION("local_time != NULL", "Failed to get local time for ld signature\n");
        return 0;
    }
    return static_cast<SA_DWORD>(now->tm_sec & 0x3F) |
           (static_cast<SA_DWORD>(now->tm_min & 0x3F) << 6) |
           (static_cast<SA_DWORD>(now->tm_hour & 0x1F) << 12) |
           (static_cast<SA_DWORD>(now->tm_mday & 0x1F) << 17) |
           (static_cast<SA_DWORD>(now->tm_mon & 0xF) << 22) |
           (static_cast<SA_DWORD>(ld & 0x3F) << 26);
}

SA_DWORD _SA_GetPackedLocalTime() {
    const std::tm* now = _SA_LocalTime(static_cast<SA_INT64>(std::time(nullptr)));
    if (now == nullptr) {
        return 0;
    }
    return static_cast<SA_DWORD>(now->tm_min & 0x3F) |
           (static_cast<SA_DWORD>(now->tm_hour & 0x1F) << 6) |
           (static_cast<SA_DWORD>(now->tm_mday & 0x1F) << 11) |
           (static_cast<SA_DWORD>((now->tm_mon + 1) & 0xF) << 16) |
           (static_cast<SA_DWORD>((now->tm_year + 1900) & 0xFFF) << 20);
}

SA_BYTE __SA_CommitCreateLogicalDrive(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    const EDITABLE_ARRAY* array =
        ld != nullptr ? EditableArray(config, ld->editable_array_number) : nullptr;
    if (array == nullptr) {
        _SC_DebugPrint(1, 0, "Failed to create ld %u\n", n);
        return 0;
    }
    bool created = SendCreate(cda, config, ld, array, true);
    if (!created) {
        if (cda->array_count == 0 && ld->RAID_level == kRaid0 && array->spare_drive_count > 0) {
            _SC_DebugPrint(1, 0, "First attempt to create ld %u failed: Re-trying w/o spares...\n",
                           n);
            created = SendCreate(cda, config, ld, array, false);
            if (created) {
                __SA_CommitEditableControllerParameters(cda);
                ld->flags |= kEditableLDSparesChanged;
                _SC_DebugPrint(2, 0, "LD %u created w/o spares (pending later change)\n", n);
            } else {
                _SC_DebugPrint(1, 0, "Failed to create ld %u w/o spares\n", n);
            }
        } else {
            _SC_DebugPrint(1, 0, "Failed to create ld %u\n", n);
        }
    }
    if (created) {
        config->flags |= kEditCache;
    }
    return created ? 1 : 0;
}

SA_QWORD _SA_CommitNewLogicalDrives(PCDA cda, bool encrypted) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    SA_QWORD status = 0;
    for (SA_WORD n = 0; config != nullptr && n < kMaxLogicalDrivesSupported; ++n) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
        if (ld == nullptr || (ld->flags & kEditableLDNewDrive) == 0 ||
            ((ld->flags & kEditableLDEncrypt) != 0) != encrypted) {
            continue;
        }
        if (__SA_CommitCreateLogicalDrive(cda, n) != 1) {
            status |= encrypted ? 0x100 : 0x40;
        }
    }
    return status;
}

SA_BYTE __SA_DeleteLogicalDrive(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_WORD primary = SA_GetControllerBootVolume(cda, 1, 0);
    const SA_WORD secondary = SA_GetControllerBootVolume(cda, 2, 0);
    SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(cda, n);
    if (buffer == nullptr) {
        _SC_DebugPrint(1, 0, "Failed to delete ld %u\n", n);
        return 0;
    }
    Put16(buffer, 10, 0);
    _SC_DebugPrint(2, 0, "Deleting ld %u\n", n);
    if (!SA_SetLogicalDriveConfiguration(cda, n, buffer)) {
        _SC_DebugPrint(1, 0, "Failed to delete ld %u\n", n);
        return 0;
    }
    const SA_BYTE precedence =
        static_cast<SA_BYTE>((primary == n ? 1 : 0) | (secondary == n ? 2 : 0));
    if (precedence != 0) {
        static const SA_BYTE kNone[16] = {};
        __SA_SetBootableVolume(cda, precedence, kNone);
    }
    return 1;
}

SA_BYTE __SA_DestroyLUCacheLogicalDrive(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_BYTE* buffer = SA_RequestLUCacheConfigurationForUpdate(cda, n);
    _SC_DebugPrint(2, 0, "Deleting cache ld %u\n", n);
    return buffer != nullptr && SA_DestroyLUCache(cda, n, buffer) ? 1 : 0;
}

SA_BYTE __SA_DeleteAllLogicalDrives(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    bool all = true;
    std::vector<SA_WORD> drives;
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        drives.push_back(ld);
    }
    for (SA_WORD ld : drives) {
        if ((SA_GetLogicalDriveRole(cda, ld) & 0x0F) == 2 &&
            __SA_DestroyLUCacheLogicalDrive(cda, ld) != 1) {
            _SC_DebugPrint(1, 0, "Failed to destroy lu cache ld %u\n", ld);
        }
    }
    for (SA_WORD ld : drives) {
        if (__SA_DeleteLogicalDrive(cda, ld) != 1) {
            SC_REPORT_ASSERTION("success", "Failed to delete ld %u\n\n", ld);
            all = false;
        }
    }
    return all ? 1 : 0;
}

void _SA_WipeLogicalDrivePartitionSignatures(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, );
    if (n >= kMaxLogicalDrivesSupported || (SA_GetLogicalDriveRole(cda, n) & 0x0F) == 2 ||
        (SA_GetLogicalDriveEncryptionInfo(cda, n) & 0x1) != 0) {
        return;
    }
    switch (SA_GetLogicalDriveStatus(cda, n) & 0xFF) {
    case 1:
    case 2:
    case 6:
    case 7:
    case 11:
    case 14:
    case 15:
    case 18:
        return;
    default:
        break;
    }
    // The drive's disk as the operating system shows it: the block device whose identifier is the
    // drive's unique volume id, reached with SCSI pass-through on that device.
    DescriptorList* disks = SA_CreateStorageVolumeDescriptorList(cda);
    if (disks == nullptr) {
        return;
    }
    DeviceDescriptor* disk = SA_FindLogicalDriveVolumeDescriptor(cda, disks, n);
    _SC_DescriptorListFree(disks);
    char node[260] = {};
    const bool named = disk != nullptr && _SC_GetDeviceNode(disk, node, sizeof(node) - 1) == 1;
    _SC_FreeDescriptor(disk);
    SC_HANDLE handle = nullptr;
    if (!named || _SC_OpenDevice(node, &handle, false) != 0) {
        return;
    }
    const SA_WORD blockSize =
        cda->logical_drives[n].block_size != 0 ? cda->logical_drives[n].block_size : 512;
    std::vector<SA_BYTE> block(blockSize);
    const auto transfer = [&](SA_QWORD at, bool write) {
        SA_BYTE cdb[16] = {static_cast<SA_BYTE>(write ? 0x8A : 0x88)};
        for (int i = 0; i < 8; ++i) {
            cdb[2 + i] = static_cast<SA_BYTE>(at >> (56 - 8 * i));
        }
        cdb[13] = 1;
        SC_SCSI_REQUEST request;
        request.direction = write ? SC_DIRECTION_OUT : SC_DIRECTION_IN;
        request.timeout = 30;
        request.command_block = cdb;
        request.command_block_length = sizeof(cdb);
        request.data_buffer = block.data();
        request.data_length = blockSize;
        SA_BYTE frame[ScFrame::SPTD_FRAME_SIZE];
        ScFrame::BuildPassThroughFrame(frame, request);
        SA_DWORD returned = 0;
        return _SC_SendIOCTL(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, frame, sizeof(frame), frame,
                             sizeof(frame), &returned) == 0 &&
               frame[ScFrame::SPTD_SCSI_STATUS] == 0;
    };
    if (transfer(0, false) && blockSize >= 512 && block[510] == 0x55 && block[511] == 0xAA) {
        block[510] = 0xDE;
        block[511] = 0xAD;
        transfer(0, true);
    }
    if (transfer(1, false) && std::memcmp(block.data(), "EFI PART", 8) == 0) {
        const SA_QWORD alternate = SA_Read64(block.data(), 32);
        std::memcpy(block.data(), "DEADDEAD", 8);
        transfer(1, true);
        if (alternate > 1 && transfer(alternate, false) &&
            std::memcmp(block.data(), "EFI PART", 8) == 0) {
            std::memcpy(block.data(), "DEADDEAD", 8);
            transfer(alternate, true);
        }
    }
    _SC_CloseHandle(handle);
}

bool _SA_CommitLogicalDriveDeletions(PCDA cda, bool* empty) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return false;
    }
    for (SA_WORD i = 0; i < config->deleted_ld_count; ++i) {
        _SA_WipeLogicalDrivePartitionSignatures(cda, config->deleted_logical_drives[i]);
    }
    SA_WORD count = 0;
    for (SA_WORD ld = SA_EnumerateControllerLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerLogicalDrives(cda, ld)) {
        ++count;
    }
    bool ok = true;
    if (config->deleted_ld_count == count) {
        _SC_DebugPrint(2, 0, "Deleting all lds\n");
        if (cda->controller_class < 4) {
            ok = __SA_DeleteAllLogicalDrives(cda) == 1;
        } else {
            ok = SA_ClearConfiguration(cda, 1, 0xFFFFFFFF, 0) == 1;
        }
        *empty = true;
        return ok;
    }
    for (SA_WORD i = 0; i < config->deleted_ld_count; ++i) {
        const SA_WORD ld = config->deleted_logical_drives[i];
        if ((SA_GetLogicalDriveRole(cda, ld) & 0x0F) == 2 &&
            __SA_DestroyLUCacheLogicalDrive(cda, ld) != 1) {
            ok = false;
        }
    }
    for (SA_WORD i = 0; i < config->deleted_ld_count; ++i) {
        if (__SA_DeleteLogicalDrive(cda, config->deleted_logical_drives[i]) != 1) {
            ok = false;
        }
    }
    return ok;
}

SA_QWORD __SA_CommitEditableSpareDriveChanges(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x4);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    const EDITABLE_ARRAY* array =
        ld != nullptr ? EditableArray(config, ld->editable_array_number) : nullptr;
    SA_BYTE* buffer =
        array != nullptr ? SA_GetLogicalDriveConfigurationBufferForUpdate(cda, n) : nullptr;
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("ld_buffer != NULL", "Failed to get set ld config buffer\n");
        return 0x4;
    }
    SA_BYTE copy[kLogicalDriveConfigLength];
    std::memcpy(copy, buffer, sizeof(copy));
    Put16(buffer, 52, 0);
    std::memset(buffer + 114, 0, 16);
    if ((ld->flags & kEditableLDSparesChanged) != 0) {
        WriteDriveMaps(cda, config, ld, array, buffer, true);
        WriteArrayBits(cda, config, ld, array, buffer);
    }
    if (std::memcmp(buffer, copy, sizeof(copy)) == 0) {
        _SC_DebugPrint(2, 0, "No actual spare drive changes for ld %u\n", n);
        SC_FREE(buffer);
        return 0;
    }
    _SC_DebugPrint(2, 0, "Spare drive change for ld %u\n", n);
    if (SA_SetLogicalDriveConfiguration(cda, n, buffer)) {
        return 0;
    }
    bool sed = false;
    for (SA_WORD i = 0; i < array->spare_drive_count; ++i) {
        const SA_WORD pd = array->spare_drives[i];
        cda->physical_drives[pd].flags &= static_cast<SA_WORD>(~kPdIdentifyValid);
        if ((SA_GetPhysicalDriveEncryptionInfo(cda, pd) & 0x18) != 0) {
            sed = true;
        }
    }
    if (sed) {
        _SC_DebugPrint(
            1, 0, "Failed to add spare drive du to failed failed SED qualification to ld %u\n", n);
        return 0x100000;
    }
    _SC_DebugPrint(1, 0, "Failed to update spare drives for ld %u\n", n);
    return 0x4;
}

SA_QWORD __SA_CommitEditableLogicalDriveAcceleratorChanges(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x8);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    const EDITABLE_ARRAY* array =
        ld != nullptr ? EditableArray(config, ld->editable_array_number) : nullptr;
    SA_BYTE* buffer =
        array != nullptr ? SA_GetLogicalDriveConfigurationBufferForUpdate(cda, n) : nullptr;
    if (buffer == nullptr) {
        _SC_DebugPrint(1, 0, "Set ld %u accel failed\n", n);
        return 0x8;
    }
    SA_BYTE copy[kLogicalDriveConfigLength];
    std::memcpy(copy, buffer, sizeof(copy));
    if ((ld->flags & kEditableLDAcceleratorChanged) != 0) {
        WriteArrayBits(cda, config, ld, array, buffer);
    }
    if (std::memcmp(buffer, copy, sizeof(copy)) == 0) {
        _SC_DebugPrint(2, 0, "No actual accel changes for ld %u\n", n);
        SC_FREE(buffer);
        return 0;
    }
    _SC_DebugPrint(2, 0, "Setting accel for ld %u\n", n);
    if (!SA_SetLogicalDriveConfiguration(cda, n, buffer)) {
        _SC_DebugPrint(1, 0, "Set ld %u accel failed\n", n);
        return 0x8;
    }
    return 0;
}

SA_QWORD __SA_CommitEditableLUCacheLogicalDriveChanges(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x20000);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 0x20000;
    }
    const SA_WORD data = ld->lu_cache_ld_number;
    if ((ld->flags & kEditableLDNewDrive) != 0) {
        auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(512));
        bool ok = false;
        if (buffer != nullptr) {
            std::memset(buffer, 0, 512);
            buffer[3] = ld->lu_cache_algorithm;
            buffer[4] = ld->lu_cache_policy;
            Put16(buffer, 5, data);
            Put32(buffer, 7, ld->lu_cache_line_size_blocks);
            buffer[75] = 3;
            _SC_DebugPrint(2, 0, "Creating lu cache ld %u (data ld:%u)\n", n, data);
            _SC_DebugPrint(2, 0, "Setting ld lu cache %u -> %u\n", data, n);
            ok = SA_CreateLUCache(cda, n, buffer);
        }
        if (!ok) {
            _SC_DebugPrint(1, 0,
                           "Failed to associate data ld %u and cache ld %u, deleting ld %u...\n",
                           data, n, n);
            __SA_DestroyLUCacheLogicalDrive(cda, n);
            __SA_DeleteLogicalDrive(cda, n);
            return 0x20000;
        }
        return 0;
    }
    if ((ld->flags & kEditableLDLUCacheChanged) != 0) {
        SA_BYTE* buffer = SA_RequestLUCacheConfigurationForUpdate(cda, n);
        if (buffer == nullptr) {
            _SC_DebugPrint(1, 0, "Failed to get PLU_CACHE_CREATE buffer\n");
            return 0x20000;
        }
        buffer[4] = ld->lu_cache_policy;
        _SC_DebugPrint(2, 0, "Modifying lu cache ld %u (data ld:%u)\n", n, data);
        if (!SA_ModifyLUCache(cda, n, buffer)) {
            return 0x20000;
        }
    }
    return 0;
}

SA_QWORD _SA_CommitEditableLogicalDriveLabels(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x1000);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    SA_QWORD status = 0;
    for (SA_WORD n = 0; config != nullptr && n < kMaxLogicalDrivesSupported; ++n) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
        if (ld == nullptr || (ld->flags & kEditableLDLabelUnchanged) != 0) {
            continue;
        }
        _SC_DebugPrint(2, 0, "Label ld %u\n", n);
        SA_BYTE* buffer = SA_GetLabelLogicalDriveBufferForUpdate(cda);
        if (buffer == nullptr) {
            SC_REPORT_ASSERTION("label_buffer != NULL", "Failed to get set ld label buffer\n");
            _SC_DebugPrint(1, 0, "Failed to label ld %u\n", n);
            status |= 0x1000;
            continue;
        }
        Put32(buffer, 0, 0xFFFFFFFF);
        std::memcpy(buffer + 4, ld->logical_drive_label, 64);
        _SC_DebugPrint(2, 0, "Setting ld %u label\n", n);
        if (!SA_SetLogicalDriveLabel(cda, n, buffer)) {
            _SC_DebugPrint(1, 0, "Set ld %u label failed\n", n);
            _SC_DebugPrint(1, 0, "Failed to label ld %u\n", n);
            status |= 0x1000;
        }
    }
    return status;
}

SA_QWORD __SA_CommitEditableTransformation(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x10000);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    const EDITABLE_ARRAY* array =
        ld != nullptr ? EditableArray(config, ld->editable_array_number) : nullptr;
    SA_BYTE* buffer =
        array != nullptr ? SA_GetLogicalDriveConfigurationBufferForUpdate(cda, n) : nullptr;
    if (buffer == nullptr) {
        _SC_DebugPrint(1, 0, "Failed to transform ld %u (id:0x08%X)\n", n, 0u);
        return 0x10000;
    }
    SA_BYTE copy[kLogicalDriveConfigLength];
    std::memcpy(copy, buffer, sizeof(copy));
    std::memset(buffer + 114, 0, 16);
    Put16(buffer, 52, 0);
    if ((ld->flags & kEditableLDAllChangeBits) == 0) {
        SC_REPORT_ASSERTION("transformation != 0",
                            "LD %u queued for transformation but operation/change unknown\n", n);
    } else {
        WriteDriveMaps(cda, config, ld, array, buffer, true);
        WriteGeometry(ld, array, buffer);
        WriteArrayBits(cda, config, ld, array, buffer);
        buffer[131] = 0;
    }
    if (std::memcmp(buffer, copy, sizeof(copy)) == 0) {
        _SC_DebugPrint(2, 0, "No actual transforms for ld %u\n", n);
        SC_FREE(buffer);
        return 0;
    }
    const LogicalDriveRecord& old = cda->logical_drives[n];
    _SC_DebugPrint(
        2, 0,
        "Transforming ld %u\n ->flags......0x%08X\n ->array......%u -> %u\n ->RAID.......%u "
        "-> %u\n ->npg........%u -> %u\n ->strip......%u -> %u\n ->blocksize..%u -> %u\n "
        "->pd_offset..%llu -> %llu\n ->pd_blocks..%llu -> %llu\n ->size.......%llu -> "
        "%llu\n ->accel......%u\n",
        n, static_cast<unsigned>(ld->flags), old.array_number, ld->editable_array_number,
        _SA_RaidLevelOfConfiguration(old.configuration), ld->RAID_level, old.configuration[29],
        ld->num_parity_groups, SA_Read16(old.configuration, 50), ld->strip_size_blocks,
        old.block_size, ld->block_size_bytes, static_cast<unsigned long long>(old.start_block),
        static_cast<unsigned long long>(ld->physical_drive_offset_block),
        static_cast<unsigned long long>(old.blocks_per_member),
        static_cast<unsigned long long>(ld->physical_drive_blocks_per_drive),
        static_cast<unsigned long long>(old.size_blocks),
        static_cast<unsigned long long>(ld->drive_size_blocks), ld->logical_drive_accelerator);
    if (!SA_SendTransformationCommand(cda, n, buffer)) {
        _SC_DebugPrint(1, 0, "Failed to transform ld %u (id:0x08%X)\n", n,
                       static_cast<unsigned>(ld->flags & kEditableLDTransformation));
        return 0x10000;
    }
    return 0;
}

SA_QWORD _SA_CommitEditableTransformations(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 0;
    }
    SA_QWORD status = 0;
    static const SA_QWORD kPasses[4] = {kEditableLDMove, kEditableLDEndDown, kEditableLDEndUp,
                                        kEditableLDStartUp | kEditableLDStartDown |
                                            kEditableLDSizeChange | kEditableLDMove |
                                            kEditableLDDrivesSwapped | kEditableLDDrivesAdded |
                                            kEditableLDDrivesRemoved | kEditableLDGeometryChange};
    for (int round = 0; round < 2; ++round) {
        for (int pass = 0; pass < 4; ++pass) {
            for (const EDITABLE_ARRAY* array : config->editable_array_list) {
                if (array == nullptr) {
                    continue;
                }
                std::vector<EDITABLE_LOGICAL_DRIVE*> lds;
                for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
                    EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
                    if (ld != nullptr) {
                        lds.push_back(ld);
                    }
                }
                std::stable_sort(lds.begin(), lds.end(), [pass](const auto* a, const auto* b) {
                    return pass == 2
                               ? a->physical_drive_offset_block > b->physical_drive_offset_block
                               : a->physical_drive_offset_block < b->physical_drive_offset_block;
                });
                for (EDITABLE_LOGICAL_DRIVE* ld : lds) {
                    const bool grows = (ld->flags & kEditableLDDrivesAdded) != 0;
                    if ((round == 0) == grows || (ld->flags & kPasses[pass]) == 0 ||
                        (ld->flags & kEditableLDNewDrive) != 0) {
                        continue;
                    }
                    status |= __SA_CommitEditableTransformation(cda, ld->ld_number);
                    ld->flags &= ~kEditableLDAllChangeBits;
                }
            }
        }
    }
    return status;
}

// ---------------------------------------------------------------------------------------------
// Shared tests and layout helpers of the editable logical drives and arrays.

SA_WORD _SA_EditableRaidWord(const EDITABLE_LOGICAL_DRIVE* ld) {
    return (ld->flags & kEditableLDRAIDChosen) != 0
               ? static_cast<SA_WORD>(ld->num_parity_groups * 256 + ld->RAID_level)
               : 255;
}

SA_QWORD _SA_GetEditableArrayNextOffset(const EDITABLE_CONFIGURATION* config,
                                        const EDITABLE_ARRAY* array) {
    const EDITABLE_LOGICAL_DRIVE* last = nullptr;
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr && (last == nullptr || ld->physical_drive_offset_block >
                                                     last->physical_drive_offset_block)) {
            last = ld;
        }
    }
    if (last == nullptr) {
        return 0;
    }
    return _SA_GetNextLogicalDriveAlignedOffset(last->physical_drive_offset_block +
                                                    last->physical_drive_blocks_per_drive,
                                                array->alignment_size_blocks);
}

namespace {

// The array's logical drives in offset order.
std::vector<EDITABLE_LOGICAL_DRIVE*> ByOffset(const EDITABLE_CONFIGURATION* config,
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

bool IsNew(const EDITABLE_LOGICAL_DRIVE* ld) {
    return (ld->flags & kEditableLDNewDrive) != 0;
}

bool ControllerStatusGood(PCDA cda) {
    return (SA_GetControllerStatusWord(cda) & 0xF) == 1;
}

bool CacheDisabled(PCDA cda) {
    const SA_DWORD bits = (SA_GetControllerStatusWord(cda) >> 4) & 0xF;
    return bits == 3 || bits == 4;
}

bool LUCacheArrayPresent(const EDITABLE_CONFIGURATION* config) {
    for (const EDITABLE_ARRAY* array : config->editable_array_list) {
        if (array != nullptr && (array->flags & kEditableArrayLUCache) != 0) {
            return true;
        }
    }
    return false;
}

// The controller's array that holds the editable array's logical drives; SA_NONE for a new one.
SA_WORD ControllerArray(PCDA cda, const EDITABLE_CONFIGURATION* config,
                        const EDITABLE_ARRAY* array) {
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr && !IsNew(ld) && _SA_LogicalDriveExists(cda, ld->ld_number)) {
            return cda->logical_drives[ld->ld_number].array_number;
        }
    }
    return SA_NONE;
}

// The array's condition: the controller's word for the array it has, with 0x4000 for an unlocked
// logical drive and 0x2000 for a queued transformation added; 1 healthy.
SA_DWORD ArrayCondition(PCDA cda, const EDITABLE_CONFIGURATION* config,
                        const EDITABLE_ARRAY* array) {
    SA_DWORD condition = 1;
    const SA_WORD controllerArray =
        (array->flags & kEditableArrayNew) != 0 ? SA_NONE : ControllerArray(cda, config, array);
    if (controllerArray != SA_NONE) {
        condition = SA_GetArrayCondition(cda, controllerArray);
    }
    SA_DWORD extra = 0;
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld == nullptr) {
            continue;
        }
        if ((ld->flags & kEditableLDLocked) == 0) {
            extra |= 0x4000;
        }
        if ((ld->flags & kEditableLDTransformation) != 0) {
            extra |= 0x2000;
        }
    }
    if (extra != 0) {
        condition = (condition == 1 ? 0 : condition) | extra;
    }
    return condition;
}

bool ArrayReady(PCDA cda, const EDITABLE_CONFIGURATION* config, const EDITABLE_ARRAY* array) {
    const SA_DWORD condition = ArrayCondition(cda, config, array);
    if (condition == 1) {
        return true;
    }
    if (condition != 0x2000) {
        return false;
    }
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr && (ld->flags & (kEditableLDMove | kEditableLDEncode)) != 0) {
            return false;
        }
    }
    return true;
}

bool ArrayHoldsNewLd(const EDITABLE_CONFIGURATION* config, const EDITABLE_ARRAY* array) {
    for (SA_WORD i = 0; i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[array->logical_drives[i]];
        if (ld != nullptr && IsNew(ld)) {
            return true;
        }
    }
    return false;
}

// The spare type of an array: 1 auto-replace, 2 dedicated, 0 none.
SA_BYTE SpareType(const EDITABLE_CONFIGURATION* config, const EDITABLE_ARRAY* array) {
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

SA_WORD DataDrives(const EDITABLE_ARRAY* array, const EDITABLE_LOGICAL_DRIVE* ld) {
    return __SA_GetDataDriveCount(array->data_drive_count, ld->RAID_level, ld->num_parity_groups);
}

// The space left behind the array's last logical drive, per drive.
SA_QWORD FreePerDrive(const EDITABLE_CONFIGURATION* config, const EDITABLE_ARRAY* array) {
    const SA_QWORD next = _SA_GetEditableArrayNextOffset(config, array);
    return array->common_drive_size_blocks > next ? array->common_drive_size_blocks - next : 0;
}

// Checks the existing logical drives that would move behind `ld` when it ends at `end`: the
// transformation check of each; 0 when all pass, 0xFF when they overflow the queue.
SA_BYTE FollowOnWalk(PCDA cda, const EDITABLE_CONFIGURATION* config, const EDITABLE_ARRAY* array,
                     const EDITABLE_LOGICAL_DRIVE* ld, SA_QWORD end) {
    SA_QWORD running = end;
    SA_DWORD queued = 0;
    for (EDITABLE_LOGICAL_DRIVE* other : ByOffset(config, array)) {
        if (other == ld || other->physical_drive_offset_block <= ld->physical_drive_offset_block) {
            continue;
        }
        running = _SA_GetNextLogicalDriveAlignedOffset(running, array->alignment_size_blocks);
        if (!IsNew(other) && running != other->physical_drive_offset_block) {
            SA_TRANSFORMATION_GEOMETRY geometry{};
            _SA_GetEditableLogicalDriveGeometry(cda, other->ld_number, &geometry);
            geometry.start_block = running;
            const SA_BYTE result =
                _SA_CanTransformEditableLogicalDrive(cda, other->ld_number, &geometry);
            if (result != 1) {
                return result;
            }
            if ((other->flags & kEditableLDTransformation) == 0) {
                ++queued;
            }
        }
        running += other->physical_drive_blocks_per_drive;
    }
    return _SA_GetTransformationQueueSize(cda) + queued > 64 ? 0xFF : 0;
}

// Maps a transformation answer onto a check's codes.
SA_BYTE MapTransform(SA_BYTE result, SA_BYTE memory, SA_BYTE cache, SA_BYTE geometry,
                     SA_BYTE other) {
    switch (result) {
    case 1:
        return 1;
    case 2:
        return memory;
    case 4:
        return cache;
    case 5:
        return geometry;
    default:
        return other;
    }
}

} // namespace

bool _SA_RepackEditableArray(EDITABLE_CONFIGURATION* config, EDITABLE_ARRAY* array, SA_QWORD from,
                             SA_QWORD start) {
    bool movedExisting = false;
    SA_QWORD running = start;
    for (EDITABLE_LOGICAL_DRIVE* ld : ByOffset(config, array)) {
        if (ld->physical_drive_offset_block < from) {
            continue;
        }
        const SA_QWORD offset =
            _SA_GetNextLogicalDriveAlignedOffset(running, array->alignment_size_blocks);
        if (offset != ld->physical_drive_offset_block) {
            ld->physical_drive_offset_block = offset;
            movedExisting = movedExisting || !IsNew(ld);
            _SC_DebugPrint(2, 0, "Setting ld %u sizing: { off:%llu, pd-size:%llu, ld-size:%llu }\n",
                           ld->ld_number, static_cast<unsigned long long>(offset),
                           static_cast<unsigned long long>(ld->physical_drive_blocks_per_drive),
                           static_cast<unsigned long long>(ld->drive_size_blocks));
        }
        running = offset + ld->physical_drive_blocks_per_drive;
    }
    return movedExisting;
}

// ---------------------------------------------------------------------------------------------
// Change detection and transformation feasibility.

SA_BYTE _SA_GetEditableLogicalDriveGeometry(PCDA cda, SA_WORD n, SA_TRANSFORMATION_GEOMETRY* g) {
    *g = SA_TRANSFORMATION_GEOMETRY{};
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 0;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    g->array = ld->editable_array_number;
    g->array_drive_count = array != nullptr ? array->data_drive_count : 0;
    g->block_size = ld->block_size_bytes;
    g->level = ld->RAID_level;
    g->groups = ld->num_parity_groups;
    g->strip_blocks = ld->strip_size_blocks;
    g->size_blocks = ld->drive_size_blocks;
    g->start_block = ld->physical_drive_offset_block;
    g->data_drives = __SA_GetDataDriveCount(g->array_drive_count, g->level, g->groups);
    g->blocks_per_drive = ld->physical_drive_blocks_per_drive;
    return 0;
}

SA_BYTE _SA_GetLogicalDriveGeometry(PCDA cda, SA_WORD n, SA_TRANSFORMATION_GEOMETRY* g) {
    *g = SA_TRANSFORMATION_GEOMETRY{};
    if (!_SA_LogicalDriveExists(cda, n)) {
        return 0;
    }
    const LogicalDriveRecord& record = cda->logical_drives[n];
    const SA_WORD level = SA_GetLogicalDriveRAIDLevel(cda, n);
    g->array = record.array_number;
    g->array_drive_count = SA_Read16(record.configuration, 10);
    g->block_size = record.block_size;
    g->level = static_cast<SA_BYTE>(level & 0xFF);
    g->groups = static_cast<SA_BYTE>(level >> 8);
    g->strip_blocks = SA_Read16(record.configuration, 50);
    g->size_blocks = record.size_blocks;
    g->start_block = record.start_block;
    g->data_drives = __SA_GetDataDriveCount(g->array_drive_count, g->level, g->groups);
    g->blocks_per_drive = record.blocks_per_member;
    return 1;
}

SA_BYTE _SA_CanTransformEditableLogicalDrive(PCDA cda, SA_WORD n,
                                             const SA_TRANSFORMATION_GEOMETRY* g) {
    if (n >= kMaxLogicalDrivesSupported || n >= SA_GetControllerMaxLogicalDrives(cda) ||
        !SA_RequestArrayRecords(cda)) {
        return 6;
    }
    const SA_QWORD dataDrives = __SA_GetDataDriveCount(g->array_drive_count, g->level, g->groups);
    const SA_QWORD blocks = __SA_GetPhysicalDriveBlocksForSize(g->size_blocks, g->strip_blocks,
                                                               static_cast<SA_WORD>(dataDrives));
    SA_TRANSFORMATION_GEOMETRY current{};
    if (_SA_GetLogicalDriveGeometry(cda, n, &current) != 1) {
        return 1;
    }
    if ((SA_ControllerSupportsTransformations(cda) & 0x20) == 0 &&
        SA_GetControllerCacheBackupState(cda) != 3) {
        return 4;
    }
    const SA_QWORD limit = SA_GetControllerExpansionLimit(cda);
    if (current.strip_blocks != g->strip_blocks) {
        const SA_QWORD oldWidth = static_cast<SA_QWORD>(current.strip_blocks) * current.data_drives;
        const SA_QWORD newWidth = static_cast<SA_QWORD>(g->strip_blocks) * dataDrives;
        if (limit < std::max(current.block_size, g->block_size) *
                        _SA_LeastCommonMultiple(oldWidth, newWidth)) {
            return 2;
        }
    } else if (limit < static_cast<SA_QWORD>(g->block_size) * dataDrives * g->strip_blocks) {
        return 2;
    }
    if (current.array == g->array && g->start_block > current.start_block &&
        blocks < current.blocks_per_drive) {
        return 3;
    }
    return __SA_IsFullStripeSizeSupported(cda, g->array_drive_count, g->level, g->groups,
                                          static_cast<SA_QWORD>(g->strip_blocks) * g->block_size) ==
                   1
               ? 1
               : 5;
}

void _SA_UpdateEditableLogicalDriveChanges(PCDA cda, SA_WORD n) {
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr || !_SA_LogicalDriveExists(cda, n)) {
        return;
    }
    ld->flags &= ~kEditableLDAllChangeBits;
    if ((ld->flags & kEditableLDEncrypt) != 0 &&
        (SA_GetLogicalDriveEncryptionInfo(cda, n) & 0x1) == 0) {
        ld->flags |=
            (ld->flags & kEditableLDEncryptKeepData) != 0 ? kEditableLDEncode : kEditableLDRekey;
    }
    const LogicalDriveRecord& record = cda->logical_drives[n];
    if (ld->drive_size_blocks != record.size_blocks) {
        ld->flags |= kEditableLDSizeChange;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    SA_WORD sameArrayLd = SA_NONE;
    for (SA_WORD i = 0; array != nullptr && i < array->logical_drive_count; ++i) {
        const EDITABLE_LOGICAL_DRIVE* other = config->editable_ld_list[array->logical_drives[i]];
        if (other != nullptr && !IsNew(other) && _SA_LogicalDriveExists(cda, other->ld_number) &&
            other->ld_number != n) {
            sameArrayLd = other->ld_number;
        }
    }
    const bool sameArray = array != nullptr &&
                           (sameArrayLd == SA_NONE ||
                            cda->logical_drives[sameArrayLd].array_number == record.array_number) &&
                           ControllerArray(cda, config, array) == record.array_number;
    if (sameArray) {
        const SA_QWORD oldEnd = record.start_block + record.blocks_per_member;
        const SA_QWORD newEnd =
            ld->physical_drive_offset_block + ld->physical_drive_blocks_per_drive;
        if (newEnd < oldEnd) {
            ld->flags |= kEditableLDEndDown;
        } else if (newEnd > oldEnd) {
            ld->flags |= kEditableLDEndUp;
        }
        if (ld->physical_drive_offset_block < record.start_block) {
            ld->flags |= kEditableLDStartDown;
        } else if (ld->physical_drive_offset_block > record.start_block) {
            ld->flags |= kEditableLDStartUp;
        }
        const ArrayRecord& controllerArray = cda->arrays[record.array_number];
        SA_WORD added = 0;
        for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
            if (!SA_BitSet(controllerArray.data_drive_bitmap, array->data_drives[i])) {
                ++added;
            }
        }
        SA_WORD removed = 0;
        for (SA_WORD pd = 0; pd < kMaxPhysicalDrivesSupported; ++pd) {
            if (!SA_BitSet(controllerArray.data_drive_bitmap, pd)) {
                continue;
            }
            bool kept = false;
            for (SA_WORD i = 0; i < array->data_drive_count && !kept; ++i) {
                kept = array->data_drives[i] == pd;
            }
            removed = static_cast<SA_WORD>(removed + (kept ? 0 : 1));
        }
        if (added != 0 && removed != 0) {
            ld->flags |= kEditableLDDrivesSwapped;
        }
        if (added > removed) {
            ld->flags |= kEditableLDDrivesAdded;
        } else if (removed > added) {
            ld->flags |= kEditableLDDrivesRemoved;
        }
    } else {
        ld->flags |= kEditableLDMove;
    }
    const SA_WORD level = SA_GetLogicalDriveRAIDLevel(cda, n);
    if ((level & 0xFF) != ld->RAID_level || (level >> 8) != ld->num_parity_groups ||
        SA_Read16(record.configuration, 50) != ld->strip_size_blocks) {
        ld->flags |= kEditableLDGeometryChange;
    }
}

void _SA_UpdateAllEditableLogicalDriveChanges(PCDA cda) {
    const EDITABLE_CONFIGURATION* config = Config(cda);
    for (SA_WORD n = 0; config != nullptr && n < kMaxLogicalDrivesSupported; ++n) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
        if (ld != nullptr && !IsNew(ld)) {
            _SA_UpdateEditableLogicalDriveChanges(cda, n);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// Editable logical drives.

SA_BYTE SA_CanCreateEditableLogicalDrive(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    if (config->editable_ld_count >= SA_GetControllerMaxLogicalDrives(cda)) {
        return 5;
    }
    bool room = false;
    for (const EDITABLE_PHYSICAL_DRIVE& pd : config->physical_drives) {
        room = room || (pd.usable_blocks != 0 && pd.usage == kUsageUnassigned);
    }
    for (const EDITABLE_ARRAY* array : config->editable_array_list) {
        room = room ||
               (array != nullptr && FreePerDrive(config, array) * array->data_drive_count > 32768);
    }
    if (!room) {
        return 4;
    }
    if ((SA_GetControllerEncryptionStatus(cda) & 0x20) != 0) {
        return 7;
    }
    return 1;
}

SA_WORD SA_CreateEditableLogicalDrive(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const SA_BYTE check = SA_CanCreateEditableLogicalDrive(cda);
    _SC_DebugPrint(3, 0, "%s(%p):%u\n", __func__, static_cast<void*>(cda), check);
    if (check != 1) {
        return SA_NONE;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    auto* ld = static_cast<EDITABLE_LOGICAL_DRIVE*>(SC_MALLOC(sizeof(EDITABLE_LOGICAL_DRIVE)));
    if (ld == nullptr) {
        return SA_NONE;
    }
    std::memset(ld, 0, sizeof(*ld));
    const SA_WORD bound =
        std::min<SA_WORD>(SA_GetControllerMaxLogicalDrives(cda), kMaxLogicalDrivesSupported);
    SA_WORD n = 0;
    while (n < bound && config->editable_ld_list[n] != nullptr) {
        ++n;
    }
    if (n >= bound) {
        SC_FREE(ld);
        return SA_NONE;
    }
    ld->flags = kEditableLDNewDrive | kEditableLDLabelUnchanged;
    if ((config->flags & kEditEncryptionEnabled) != 0) {
        ld->flags |= kEditableLDEncrypt;
    }
    ld->ld_number = n;
    ld->editable_array_number = SA_NONE;
    ld->lu_cache_ld_number = SA_NONE;
    ld->block_size_bytes = 512;
    ld->sectors_per_track = 32;
    char label[20] = {};
    if (SA_GetDefaultLogicalDriveLabel(n, label, sizeof(label))) {
        std::memcpy(ld->logical_drive_label, label, std::min<std::size_t>(std::strlen(label), 63));
        ld->flags &= ~kEditableLDLabelUnchanged;
    }
    config->editable_ld_list[n] = ld;
    ++config->editable_ld_count;
    return n;
}

SA_BYTE SA_CanDeleteEditableLogicalDrive(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr || (ld->lu_cache_ld_number != SA_NONE &&
                          EditableLd(config, ld->lu_cache_ld_number) == nullptr)) {
        return 3;
    }
    const bool existing = !IsNew(ld);
    if (existing && (SA_GetLogicalDriveStatus(cda, n) & 0xFF) == 28) {
        return 19;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    if (existing && array != nullptr && (ld->flags & kEditableLDLUCache) == 0) {
        for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
            if ((SA_GetPhysicalDriveEncryptionInfo(cda, array->data_drives[i]) & 0x80) != 0) {
                return 19;
            }
        }
    }
    if (array == nullptr) {
        return 1;
    }
    const std::vector<EDITABLE_LOGICAL_DRIVE*> order = ByOffset(config, array);
    const bool last = !order.empty() && order.back() == ld;
    if (existing && (ld->flags & kEditableLDLUCache) != 0 && !last) {
        return 15;
    }
    if (existing && !last) {
        if ((SA_ControllerSupportsTransformations(cda) & kControllerSupportsLogicalDriveMove) ==
            0) {
            return 7;
        }
        if (ArrayHoldsNewLd(config, array)) {
            return 6;
        }
        const SA_DWORD condition = ArrayCondition(cda, config, array);
        if (condition == 1) {
            if (!ControllerStatusGood(cda)) {
                return 8;
            }
            if (CacheDisabled(cda)) {
                return 9;
            }
        } else if (!ArrayReady(cda, config, array)) {
            return 10;
        }
        if (LUCacheArrayPresent(config)) {
            return 13;
        }
        const SA_BYTE walk = FollowOnWalk(cda, config, array, ld, ld->physical_drive_offset_block);
        if (walk == 0xFF) {
            return 12;
        }
        if (walk != 0) {
            return MapTransform(walk, 11, 18, 11, 10);
        }
    }
    return 1;
}

SA_BYTE SA_DeleteEditableLogicalDrive(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanDeleteEditableLogicalDrive(cda, n);
    _SC_DebugPrint(3, 0, "%s(%p, %u):%u\n", __func__, static_cast<void*>(cda), n, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
    EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    if (!IsNew(ld)) {
        config->deleted_logical_drives[config->deleted_ld_count++] = n;
    }
    if (array != nullptr) {
        const std::size_t index =
            _SA_FindEditableArrayLogicalDrive(cda, ld->editable_array_number, n);
        const SA_QWORD from = ld->physical_drive_offset_block;
        if (index == static_cast<std::size_t>(-1) || array->logical_drive_count == 0) {
            SC_REPORT_ASSERTION("ld_index != (size_t)-1 && editable_array->logical_drive_count > 0",
                                "Could not find the ld in the array.\n");
        } else {
            array->logical_drives[index] = array->logical_drives[array->logical_drive_count - 1];
            --array->logical_drive_count;
        }
        bool moved = false;
        const std::vector<EDITABLE_LOGICAL_DRIVE*> rest = ByOffset(config, array);
        const bool wasLast = rest.empty() || rest.back()->physical_drive_offset_block < from;
        if (wasLast) {
            if (!IsNew(ld)) {
                array->offset_to_creatable_space =
                    array->offset_to_creatable_space > ld->physical_drive_blocks_per_drive
                        ? array->offset_to_creatable_space - ld->physical_drive_blocks_per_drive
                        : 0;
            }
        } else {
            moved = _SA_RepackEditableArray(config, array, from, from);
        }
        array->flags &= static_cast<SA_WORD>(~kEditableArrayHasNewLD);
        if (ArrayHoldsNewLd(config, array)) {
            array->flags |= kEditableArrayHasNewLD;
        }
        if (moved) {
            _SA_UpdateAllEditableLogicalDriveChanges(cda);
        }
    }
    if (ld->lu_cache_ld_number != SA_NONE) {
        EDITABLE_LOGICAL_DRIVE* pair = EditableLd(config, ld->lu_cache_ld_number);
        if (pair == nullptr) {
            SC_REPORT_ASSERTION("data_ld != NULL", "Failed to find data ld %u of lu cache ld %u\n",
                                ld->lu_cache_ld_number, n);
        } else if ((ld->flags & kEditableLDLUCache) != 0) {
            pair->lu_cache_ld_number = SA_NONE;
            pair->lu_cache_policy = 0;
        } else {
            pair->lu_cache_ld_number = SA_NONE;
            pair->flags |= kEditableLDLUCacheChanged;
        }
    }
    SC_FREE(ld);
    config->editable_ld_list[n] = nullptr;
    --config->editable_ld_count;
    _SA_ValidateEditableBootVolumes(cda);
    return 1;
}

SA_BYTE SA_CanLockEditableLogicalDrive(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 3);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 3;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 4;
    }
    if ((ld->flags & kEditableLDLocked) != 0) {
        return 2;
    }
    if ((ld->flags & kEditableLDArrayAssigned) == 0) {
        return 4;
    }
    if ((ld->flags & kEditableLDRAIDChosen) == 0) {
        return 5;
    }
    if ((ld->flags & kEditableLDStripChosen) == 0) {
        return 6;
    }
    if ((ld->flags & kEditableLDSizeChosen) == 0) {
        return 7;
    }
    if ((ld->flags & kEditableLDLUCache) != 0 &&
        (ld->lu_cache_ld_number == SA_NONE || ld->lu_cache_policy == 0)) {
        return 8;
    }
    return 1;
}

SA_BYTE SA_LockEditableLogicalDrive(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanLockEditableLogicalDrive(cda, n);
    _SC_DebugPrint(3, 0, "%s(%p, %u):%u\n", __func__, static_cast<void*>(cda), n, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
    if (ld->logical_drive_accelerator == 0) {
        if (SA_CanSetEditableLogicalDriveAccelerator(cda, n, 3) == 1) {
            SA_SetEditableLogicalDriveAccelerator(cda, n, 3);
        } else if (SA_CanSetEditableLogicalDriveAccelerator(cda, n, 2) == 1) {
            SA_SetEditableLogicalDriveAccelerator(cda, n, 2);
        }
    }
    EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    if (array != nullptr && array->logical_drive_count == 1 && ld->logical_drive_accelerator == 3) {
        array->flags |= kEditableArrayIOBypass;
    }
    ld->flags |= kEditableLDLocked;
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveArray(PCDA cda, SA_WORD n, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr || (!IsNew(ld) && ld->editable_array_number == SA_NONE)) {
        return 3;
    }
    const EDITABLE_ARRAY* target = a <= 63 ? EditableArray(config, a) : nullptr;
    if (target == nullptr) {
        return 4;
    }
    if (target->data_drive_count == 0) {
        return 5;
    }
    const bool isNew = IsNew(ld);
    const EDITABLE_ARRAY* own = EditableArray(config, ld->editable_array_number);
    if (isNew) {
        if ((ld->flags & kEditableLDLocked) != 0) {
            return 9;
        }
        if (ld->editable_array_number != SA_NONE) {
            return ld->editable_array_number == a ? 20 : 8;
        }
    } else if (own != nullptr && own->data_drive_count != target->data_drive_count) {
        return 16;
    }
    if (ld->editable_array_number == a) {
        return 20;
    }
    const SA_DWORD c = ArrayCondition(cda, config, target);
    const SA_QWORD o = _SA_GetEditableArrayNextOffset(config, target);
    if ((c & 0x4000) != 0) {
        return 10;
    }
    const bool moveSupported =
        (SA_ControllerSupportsTransformations(cda) & kControllerSupportsLogicalDriveMove) != 0;
    if (c != 1 && c != 0x200) {
        if (isNew && (o < target->offset_to_creatable_space || (c & ~0x3A02u) != 0)) {
            return 12;
        }
        if (!isNew) {
            if (c != 0x2000) {
                return 12;
            }
            if (LUCacheArrayPresent(config)) {
                return 22;
            }
            if (!moveSupported) {
                return 14;
            }
        }
    } else if (isNew) {
        if (o < target->offset_to_creatable_space) {
            return 7;
        }
    } else {
        if (LUCacheArrayPresent(config)) {
            return 22;
        }
        if (!moveSupported) {
            return 14;
        }
    }
    if (!isNew) {
        if (own != nullptr && (ArrayCondition(cda, config, own) & 0x4000) != 0) {
            return 10;
        }
        if (own != nullptr && !ArrayReady(cda, config, own)) {
            return 12;
        }
        if (!ControllerStatusGood(cda)) {
            return 17;
        }
        if (CacheDisabled(cda)) {
            return 18;
        }
    }
    if ((target->flags & kEditableArraySplitMirror) != 0 ||
        (!isNew && ((own != nullptr &&
                     (own->flags & (kEditableArraySplitMirror | kEditableArrayLUCache)) != 0) ||
                    (target->flags & kEditableArrayLUCache) != 0))) {
        return 15;
    }
    if (isNew) {
        if (o < target->offset_to_creatable_space) {
            return 7;
        }
        if (target->common_drive_size_blocks < o + 32768) {
            return 6;
        }
    } else {
        if (ld->block_size_bytes != target->common_block_size) {
            return 25;
        }
        if (ld->drive_size_blocks <
            __SA_GetLogicalDriveAdjustedSize(32768, ld->sectors_per_track, false)) {
            return 24;
        }
        const SA_QWORD room =
            target->common_drive_size_blocks > o ? target->common_drive_size_blocks - o : 0;
        const SA_QWORD largest = __SA_GetLogicalDriveAdjustedSize(
            __SA_GetLogicalDriveMaxUsableSize(DataDrives(target, ld), room, ld->strip_size_blocks,
                                              0),
            32, false);
        if (ld->drive_size_blocks > largest) {
            return 6;
        }
        if (own != nullptr && ArrayHoldsNewLd(config, own)) {
            return 11;
        }
        SA_TRANSFORMATION_GEOMETRY g{};
        _SA_GetEditableLogicalDriveGeometry(cda, n, &g);
        g.array = a;
        g.array_drive_count = target->data_drive_count;
        g.block_size = target->common_block_size;
        g.start_block = o;
        const SA_BYTE t =
            MapTransform(_SA_CanTransformEditableLogicalDrive(cda, n, &g), 19, 26, 27, 12);
        if (t != 1) {
            return t;
        }
        if (own != nullptr) {
            const SA_BYTE walk =
                FollowOnWalk(cda, config, own, ld, ld->physical_drive_offset_block);
            if (walk == 0xFF) {
                return 21;
            }
            if (walk != 0) {
                return MapTransform(walk, 19, 26, 27, 12);
            }
        }
    }
    if (_SA_EditableRaidWord(ld) == 1 && SpareType(config, target) == 1 &&
        config->controller_spare_activation_mode != 1) {
        return 28;
    }
    return 1;
}

SA_BYTE SA_SetEditableLogicalDriveArray(PCDA cda, SA_WORD n, SA_WORD a) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveArray(cda, n, a);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u):%u\n", __func__, static_cast<void*>(cda), n, a, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
    EDITABLE_ARRAY* target = config->editable_array_list[a];
    if (IsNew(ld)) {
        target->flags |= kEditableArrayHasNewLD;
        ld->physical_drive_offset_block = _SA_GetEditableArrayNextOffset(config, target);
        target->logical_drives[target->logical_drive_count++] = n;
        ld->flags |= kEditableLDPlaced | kEditableLDArrayAssigned;
        ld->editable_array_number = a;
        ld->block_size_bytes = target->common_block_size;
        if ((target->flags & kEditableArrayLUCache) != 0) {
            ld->flags |= kEditableLDLUCache;
            ld->logical_drive_accelerator = 1;
            ld->lu_cache_line_size_blocks = 128;
            ld->lu_cache_algorithm = (SA_ControllerLUCacheSupport(cda) & 0x8) != 0 ? 2 : 1;
        } else if ((target->flags & kEditableArrayIOBypass) != 0) {
            ld->logical_drive_accelerator = 3;
        }
        return 1;
    }
    EDITABLE_ARRAY* own = config->editable_array_list[ld->editable_array_number];
    const SA_QWORD oldOffset = ld->physical_drive_offset_block;
    if (const std::size_t at = _SA_FindEditableArrayLogicalDrive(cda, ld->editable_array_number, n);
        at != static_cast<std::size_t>(-1)) {
        own->logical_drives[at] = own->logical_drives[own->logical_drive_count - 1];
        --own->logical_drive_count;
    }
    ld->physical_drive_offset_block = _SA_GetEditableArrayNextOffset(config, target);
    target->logical_drives[target->logical_drive_count++] = n;
    ld->editable_array_number = a;
    if (ld->block_size_bytes != target->common_block_size) {
        ld->drive_size_blocks = __SA_ConvertDriveSizeInBlocks(
            ld->drive_size_blocks, ld->block_size_bytes, target->common_block_size);
        ld->physical_drive_blocks_per_drive = __SA_GetPhysicalDriveBlocksForSize(
            ld->drive_size_blocks, ld->strip_size_blocks, DataDrives(target, ld));
        ld->block_size_bytes = target->common_block_size;
    }
    if ((target->flags & kEditableArrayIOBypass) != 0) {
        ld->logical_drive_accelerator = 3;
    } else if (ld->logical_drive_accelerator == 3) {
        ld->logical_drive_accelerator = 1;
    }
    _SA_RepackEditableArray(config, own, oldOffset, oldOffset);
    ld->flags |= kEditableLDSparesChanged;
    _SA_UpdateAllEditableLogicalDriveChanges(cda);
    return 1;
}

// ---------------------------------------------------------------------------------------------
// LU cache arithmetic.

namespace {

// The controller's LU cache information reply: its cache memory as two 32-bit counters at 3 and
// 7, then one 7-byte limit record per algorithm (1 to 4) from 11 on.
constexpr std::size_t kLUCacheMemoryAt = 3;
constexpr std::size_t kLUCacheLimitsAt = 11;
constexpr std::size_t kLUCacheLimitSize = 7;
constexpr SA_QWORD kLUCacheMinimumBytes = 17179869184ull; // 16 GiB

struct CLUCacheLimits {
    SA_BYTE bytesPerLine;        // controller memory each cache line takes
    SA_WORD overhead;            // controller memory the cache takes besides its lines
    SA_BYTE cacheLinesExponent;  // the lines of an LU cache LD at most
    SA_BYTE cachedLinesExponent; // the lines a cached data LD may span at most
};

// All 0 without the controller's LU cache information.
CLUCacheLimits LUCacheLimits(PCDA cda, SA_BYTE algorithm) {
    CLUCacheLimits limits{};
    if (algorithm < 1 || algorithm > 4 || !SA_RequestLUCacheInformationBuffer(cda)) {
        return limits;
    }
    const SA_BYTE* record =
        cda->lu_cache_information_buffer + kLUCacheLimitsAt + kLUCacheLimitSize * (algorithm - 1u);
    limits.bytesPerLine = record[0];
    limits.overhead = static_cast<SA_WORD>(record[1] | (record[2] << 8));
    limits.cacheLinesExponent = record[4];
    limits.cachedLinesExponent = record[5];
    return limits;
}

SA_QWORD LUCacheMemory(PCDA cda) {
    if (!SA_RequestLUCacheInformationBuffer(cda)) {
        return 0;
    }
    return static_cast<SA_QWORD>(SA_Read32(cda->lu_cache_information_buffer, kLUCacheMemoryAt)) +
           SA_Read32(cda->lu_cache_information_buffer, kLUCacheMemoryAt + 4);
}

// 2^e lines; 64 stands for no limit, 0 for none.
SA_QWORD LinesOf(SA_BYTE exponent) {
    if (exponent == 0) {
        return 0;
    }
    return exponent >= 56 ? (1ull << 56) - 1 : 1ull << exponent;
}

// Line size codes: 1 64 KiB, 2 128 KiB, 4 256 KiB.
SA_QWORD LineBytesOf(SA_BYTE code) {
    return static_cast<SA_QWORD>(code) * 65536;
}

bool LineCodeSupported(PCDA cda, SA_BYTE code) {
    return ((SA_ControllerLUCacheSupport(cda) >> 8) & code) != 0;
}

// The largest LU cache LD of an algorithm with lines of `line` blocks.
SA_QWORD MaxLUCacheSize(PCDA cda, SA_BYTE algorithm, SA_DWORD line) {
    if (algorithm > 3) {
        _SC_DebugPrint(1, 0, "Invalid cache algorithm %u\n", algorithm);
        return 0;
    }
    const SA_QWORD lines = std::min(_SA_GetAvailableEditableLUCacheLines(cda, algorithm),
                                    LinesOf(LUCacheLimits(cda, algorithm).cacheLinesExponent));
    return __SA_GetLogicalDriveAdjustedSize(line * lines, 32, false);
}

// The largest data LD an LU cache LD of this algorithm and line size may cache.
SA_QWORD MaxCachedSize(PCDA cda, SA_BYTE algorithm, SA_DWORD line) {
    return __SA_GetLogicalDriveAdjustedSize(
        line * LinesOf(LUCacheLimits(cda, algorithm).cachedLinesExponent), 32, false);
}

// The drives an LD's stripe spans on its array.
SA_WORD ArrayDrives(const EDITABLE_CONFIGURATION* config, const EDITABLE_LOGICAL_DRIVE* ld) {
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    return array != nullptr ? array->data_drive_count : 0;
}

// The LU cache LD of a pair: the LD itself, or the one a data LD names.
EDITABLE_LOGICAL_DRIVE* CacheOfPair(const EDITABLE_CONFIGURATION* config,
                                    EDITABLE_LOGICAL_DRIVE* ld) {
    if ((ld->flags & kEditableLDLUCache) != 0) {
        return ld;
    }
    EDITABLE_LOGICAL_DRIVE* pair = ld->lu_cache_ld_number < kMaxLogicalDrivesSupported
                                       ? EditableLd(config, ld->lu_cache_ld_number)
                                       : nullptr;
    return pair != nullptr && (pair->flags & kEditableLDLUCache) != 0 ? pair : nullptr;
}

// The first supported line size, smallest first, from which a strip fits the level: the strip
// in bytes and the line size code; 0 strip when none does.
SA_QWORD LUCacheDefaultStrip(PCDA cda, SA_WORD n, SA_BYTE level, SA_BYTE groups, SA_BYTE* code) {
    for (const SA_BYTE c : {SA_BYTE{1}, SA_BYTE{2}, SA_BYTE{4}}) {
        if (!LineCodeSupported(cda, c)) {
            continue;
        }
        const SA_QWORD strip =
            __SA_GetEditableLUCacheStripSizeFromStripe(cda, n, LineBytesOf(c), level, groups);
        if (strip != 0) {
            *code = c;
            return strip;
        }
    }
    *code = 0;
    return 0;
}

} // namespace

SA_QWORD _SA_GetAvailableEditableLUCacheLines(PCDA cda, SA_BYTE algorithm) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if ((SA_ControllerLUCacheSupport(cda) & 0x1) == 0 || algorithm < 1 || algorithm > 4) {
        return 0;
    }
    SA_QWORD memory = LUCacheMemory(cda);
    if (const EDITABLE_CONFIGURATION* config = Config(cda)) {
        for (const EDITABLE_LOGICAL_DRIVE* ld : config->editable_ld_list) {
            if (ld == nullptr || (ld->flags & (kEditableLDLUCache | kEditableLDLocked)) !=
                                     (kEditableLDLUCache | kEditableLDLocked)) {
                continue;
            }
            if (ld->lu_cache_line_size_blocks == 0) {
                SC_REPORT_ASSERTION("editable_ld->lu_cache_line_size_blocks > (SA_DWORD)0",
                                    "LD missing lu cache line size\n");
                continue;
            }
            const CLUCacheLimits used = LUCacheLimits(cda, ld->lu_cache_algorithm);
            const SA_QWORD taken =
                ld->drive_size_blocks / ld->lu_cache_line_size_blocks * used.bytesPerLine +
                used.overhead;
            memory = memory > taken ? memory - taken : 0;
        }
    }
    const CLUCacheLimits limits = LUCacheLimits(cda, algorithm);
    if (limits.bytesPerLine == 0) {
        SC_REPORT_ASSERTION("lu_limits->bBytesPerCacheLine > 0", "Unknown bytes per cache line\n");
        return 0;
    }
    return limits.overhead < memory ? (memory - limits.overhead) / limits.bytesPerLine : 0;
}

SA_QWORD __SA_GetEditableLUCacheStripSizeFromStripe(PCDA cda, SA_WORD n, SA_QWORD stripe,
                                                    SA_BYTE level, SA_BYTE groups) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    const SA_WORD drives = ld != nullptr ? ArrayDrives(config, ld) : 0;
    if (!IsParityLevel(level)) {
        return stripe;
    }
    const SA_QWORD minimum = SA_GetControllerSizeLimit(cda, 13);
    if (minimum == 0) {
        SC_REPORT_ASSERTION("min_lu_stripsize > 0",
                            "Unable to get min lu cache strip size support\n");
        return 0;
    }
    const SA_QWORD data = __SA_GetDataDriveCount(drives, level, groups);
    const SA_QWORD largest = SA_GetControllerSizeLimit(cda, 11);
    for (SA_QWORD m = minimum; m <= largest; m *= 2) {
        if (data * m == stripe) {
            return m;
        }
    }
    return 0;
}

namespace {

// The size kinds of an LD on its array, without the tests of the getter.
SA_QWORD SizeOfKind(PCDA cda, const EDITABLE_CONFIGURATION* config,
                    const EDITABLE_LOGICAL_DRIVE* ld, const EDITABLE_ARRAY* array, SA_BYTE kind) {
    const SA_DWORD blockSize = array->common_block_size != 0 ? array->common_block_size : 512;
    const SA_WORD d = DataDrives(array, ld);
    const SA_BYTE s = ld->sectors_per_track != 0 ? ld->sectors_per_track : 32;
    const bool luCache = (ld->flags & kEditableLDLUCache) != 0;
    const EDITABLE_LOGICAL_DRIVE* pair = ld->lu_cache_ld_number < kMaxLogicalDrivesSupported
                                             ? EditableLd(config, ld->lu_cache_ld_number)
                                             : nullptr;
    SA_QWORD granularityBytes = SA_GetControllerSizeLimit(cda, 2);
    if (luCache) {
        const SA_QWORD line = SA_GetControllerSizeLimit(cda, 11);
        granularityBytes =
            (SA_ControllerLUCacheSupport(cda) & 0x400) != 0 && line <= 262144 ? 262144 : line;
    }
    const SA_QWORD granularity = std::max<SA_QWORD>(granularityBytes / blockSize, 1);
    // An LU cache LD holds no more lines than the controller's cache memory gives it, nor more
    // than the LD it caches; a cached LD no more than its cache can span.
    const auto capped = [&](SA_QWORD size) {
        if (luCache) {
            size = std::min(
                size, MaxLUCacheSize(cda, ld->lu_cache_algorithm, ld->lu_cache_line_size_blocks));
            if (pair != nullptr && (pair->flags & kEditableLDSizeChosen) != 0) {
                size = std::min(size, pair->drive_size_blocks);
            }
        } else if (pair != nullptr) {
            size = std::min(size, MaxCachedSize(cda, pair->lu_cache_algorithm,
                                                pair->lu_cache_line_size_blocks));
        }
        return size;
    };
    const SA_QWORD luMinimum = kLUCacheMinimumBytes / blockSize;
    const auto maxCreatable = [&] {
        const SA_QWORD room =
            array->common_drive_size_blocks > ld->physical_drive_offset_block
                ? array->common_drive_size_blocks - ld->physical_drive_offset_block
                : 0;
        return capped(__SA_GetLogicalDriveAdjustedSize(
            __SA_GetLogicalDriveMaxUsableSize(d, room, granularity, 0), s, false));
    };
    const auto minCreatable = [&] {
        const SA_QWORD plain = __SA_GetLogicalDriveAdjustedSize(32768, s, false);
        return luCache ? luMinimum : pair != nullptr ? std::max(plain, luMinimum) : plain;
    };
    const auto maxExtendable = [&] {
        SA_QWORD freed = 0;
        SA_QWORD previousEnd =
            ld->physical_drive_offset_block + ld->physical_drive_blocks_per_drive;
        for (const EDITABLE_LOGICAL_DRIVE* other : ByOffset(config, array)) {
            if (other->physical_drive_offset_block <= ld->physical_drive_offset_block) {
                continue;
            }
            if (other->physical_drive_offset_block > previousEnd) {
                freed += other->physical_drive_offset_block - previousEnd;
            }
            previousEnd =
                other->physical_drive_offset_block + other->physical_drive_blocks_per_drive;
        }
        freed += FreePerDrive(config, array);
        const SA_QWORD strip = std::max<SA_QWORD>(SA_GetControllerSizeLimit(cda, 2) / blockSize, 1);
        return capped(ld->drive_size_blocks +
                      __SA_GetLogicalDriveAdjustedSize(
                          __SA_GetLogicalDriveMaxUsableSize(d, freed, strip, 0), s, false));
    };
    const auto minExtendable = [&]() -> SA_QWORD {
        const SA_QWORD size =
            IsNew(ld) ? minCreatable() : SA_GetLogicalDriveSize(cda, ld->ld_number, 0);
        return luCache || pair != nullptr ? std::max(size, luMinimum) : size;
    };
    switch (kind) {
    case kSizeBlocks:
        return ld->drive_size_blocks;
    case kSizeBytes:
        return ld->drive_size_blocks * ld->block_size_bytes;
    case kStripSizeBlocks:
        return ld->strip_size_blocks;
    case kStripSizeBytes:
        return static_cast<SA_QWORD>(ld->strip_size_blocks) * ld->block_size_bytes;
    case kMaxCreatableSizeBytes:
        return maxCreatable() * blockSize;
    case kMaxCreatableSizeBlocks:
        return maxCreatable();
    case kMaxCreatableSizePhysicalDriveBlocks:
        return __SA_GetPhysicalDriveBlocksForSize(maxCreatable(), ld->strip_size_blocks, d);
    case kMinCreatableSizeBlocks:
        return minCreatable();
    case kMinCreatableSizeBytes:
        return minCreatable() * blockSize;
    case kMaxExtendableSizeBytes:
        return maxExtendable() * blockSize;
    case kMaxExtendableSizeBlocks:
        return maxExtendable();
    case kMinExtendableSizeBytes:
        return minExtendable() * blockSize;
    case kMinExtendableSizeBlocks:
        return minExtendable();
    default:
        return 0;
    }
}

// Common tests of the geometry changes of an existing logical drive.
SA_BYTE ExistingGeometryTests(PCDA cda, const EDITABLE_CONFIGURATION* config,
                              const EDITABLE_ARRAY* array, SA_BYTE splitCode, SA_BYTE newLdCode,
                              SA_BYTE readyCode, SA_BYTE statusCode, SA_BYTE cacheCode) {
    if ((array->flags & (kEditableArraySplitMirror | kEditableArrayLUCache)) != 0) {
        return splitCode;
    }
    if (ArrayHoldsNewLd(config, array)) {
        return newLdCode;
    }
    if (!ArrayReady(cda, config, array)) {
        return readyCode;
    }
    if (!ControllerStatusGood(cda)) {
        return statusCode;
    }
    if (CacheDisabled(cda)) {
        return cacheCode;
    }
    return 1;
}

// The geometry check of an existing LD at a new level, groups, strip or size, with the walk of
// the LDs behind it.
SA_BYTE TransformTests(PCDA cda, const EDITABLE_CONFIGURATION* config, const EDITABLE_ARRAY* array,
                       const EDITABLE_LOGICAL_DRIVE* ld, const SA_TRANSFORMATION_GEOMETRY& g,
                       SA_BYTE memory, SA_BYTE cache, SA_BYTE geometry, SA_BYTE other,
                       SA_BYTE tooMany) {
    const SA_BYTE t = MapTransform(_SA_CanTransformEditableLogicalDrive(cda, ld->ld_number, &g),
                                   memory, cache, geometry, other);
    if (t != 1) {
        return t;
    }
    if (g.blocks_per_drive != ld->physical_drive_blocks_per_drive) {
        const SA_BYTE walk =
            FollowOnWalk(cda, config, array, ld, g.start_block + g.blocks_per_drive);
        if (walk == 0xFF) {
            return tooMany;
        }
        if (walk != 0) {
            return MapTransform(walk, memory, cache, geometry, other);
        }
    }
    return 1;
}

} // namespace

SA_BYTE SA_GetEditableLogicalDriveStripSizeLimits(PCDA cda, SA_WORD n, SA_BYTE* minimum,
                                                  SA_BYTE* maximum, SA_BYTE* preferred) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    const EDITABLE_ARRAY* array =
        ld != nullptr ? EditableArray(config, ld->editable_array_number) : nullptr;
    if (array == nullptr) {
        return 3;
    }
    if ((ld->flags & kEditableLDRAIDChosen) == 0) {
        return 4;
    }
    if ((ld->flags & kEditableLDLUCache) != 0) {
        return 6;
    }
    SA_BYTE low = 0;
    SA_BYTE high = 0;
    SA_BYTE def = 0;
    const SA_BYTE result = __SA_GetEditableLogicalDriveMaxStripSize(
        cda, n, ld->RAID_level, ld->num_parity_groups, array->common_drive_type,
        DataDrives(array, ld), &low, &high, &def);
    if (minimum != nullptr) {
        *minimum = low;
    }
    if (maximum != nullptr) {
        *maximum = high;
    }
    if (preferred != nullptr) {
        *preferred = def;
    }
    return result;
}

SA_BYTE SA_GetEditableLogicalDriveSize(PCDA cda, SA_WORD n, SA_BYTE kind, SA_QWORD* out) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    if (out != nullptr) {
        *out = 0;
    }
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (config == nullptr || out == nullptr) {
        return 2;
    }
    if (ld == nullptr) {
        return 3;
    }
    if (kind == kBlockSizeBytes) {
        *out = ld->block_size_bytes;
        return 1;
    }
    if (kind > kMinExtendableSizeBlocks ||
        (kind > kStripSizeBytes && kind < kMaxCreatableSizeBytes)) {
        return 2;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    if (array == nullptr) {
        return 3;
    }
    if ((ld->flags & kEditableLDRAIDChosen) == 0) {
        return 4;
    }
    if ((ld->flags & kEditableLDStripChosen) == 0) {
        return 5;
    }
    if ((kind == kSizeBlocks || kind == kSizeBytes) && (ld->flags & kEditableLDSizeChosen) == 0) {
        return 6;
    }
    *out = SizeOfKind(cda, config, ld, array, kind);
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveRAIDLevel(PCDA cda, SA_WORD n, SA_BYTE level, SA_BYTE groups) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 3;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    const bool same = (ld->flags & kEditableLDRAIDChosen) != 0 && ld->RAID_level == level &&
                      (!IsParityLevel(level) || ld->num_parity_groups == groups);
    if (IsNew(ld)) {
        if ((ld->flags & kEditableLDLocked) != 0) {
            return 3;
        }
        if (array == nullptr) {
            return 4;
        }
        if (same) {
            return 8;
        }
        const bool luCache = (ld->flags & kEditableLDLUCache) != 0;
        const auto policyDenied = [&] {
            if (ld->lu_cache_policy == 0) {
                return !SA_ControllerSupportsLUCacheWritePolicy(cda, level, 3) &&
                       !SA_ControllerSupportsLUCacheWritePolicy(cda, level, 2);
            }
            return !SA_ControllerSupportsLUCacheWritePolicy(cda, level, ld->lu_cache_policy);
        };
        if (!SA_ControllerSupportsRAIDLevel(cda, level) || (luCache && policyDenied())) {
            return 6;
        }
        if (__SA_IsDriveCountValidForRAIDLevel(cda, array->data_drive_count, level, groups) != 1) {
            return 7;
        }
        const SA_WORD d = __SA_GetDataDriveCount(array->data_drive_count, level, groups);
        if (luCache) {
            SA_BYTE code = 0;
            const SA_QWORD strip = LUCacheDefaultStrip(cda, n, level, groups, &code);
            if (strip == 0) {
                return 7;
            }
            if (__SA_IsFullStripeSizeSupported(cda, array->data_drive_count, level, groups,
                                               strip) != 1) {
                return 9;
            }
        } else {
            SA_BYTE low = 0;
            SA_BYTE high = 0;
            SA_BYTE def = 0;
            if (__SA_GetEditableLogicalDriveMaxStripSize(
                    cda, n, level, groups, array->common_drive_type, d, &low, &high, &def) != 1 ||
                __SA_IsFullStripeSizeSupported(cda, array->data_drive_count, level, groups,
                                               1ull << low) != 1) {
                return 9;
            }
        }
        const SA_DWORD blockSize = array->common_block_size != 0 ? array->common_block_size : 512;
        const SA_QWORD mib = 1048576 / blockSize;
        const SA_QWORD perDrive = d != 0 ? (32768 + d - 1) / d : 32768;
        const SA_QWORD need = (perDrive + mib - 1) / mib * mib;
        if (ld->physical_drive_blocks_per_drive + FreePerDrive(config, array) < need) {
            return 10;
        }
    } else {
        if ((SA_ControllerSupportsTransformations(cda) & 0x4) == 0) {
            return 12;
        }
        if (LUCacheArrayPresent(config)) {
            return 18;
        }
        if (array == nullptr || !SA_ControllerSupportsRAIDLevel(cda, level)) {
            return 6;
        }
        if (__SA_IsDriveCountValidForRAIDLevel(cda, array->data_drive_count, level, groups) != 1) {
            return 7;
        }
        if (same) {
            return 8;
        }
        const SA_BYTE common = ExistingGeometryTests(cda, config, array, 15, 19, 16, 13, 14);
        if (common != 1) {
            return common;
        }
        const SA_QWORD blocks = __SA_GetPhysicalDriveBlocksForSize(
            ld->drive_size_blocks, ld->strip_size_blocks,
            __SA_GetDataDriveCount(array->data_drive_count, level, groups));
        if (blocks > ld->physical_drive_blocks_per_drive + FreePerDrive(config, array)) {
            return 10;
        }
        SA_TRANSFORMATION_GEOMETRY g{};
        _SA_GetEditableLogicalDriveGeometry(cda, n, &g);
        g.level = level;
        g.groups = groups;
        g.blocks_per_drive = blocks;
        const SA_BYTE t = TransformTests(cda, config, array, ld, g, 9, 20, 9, 16, 17);
        if (t != 1) {
            return t;
        }
    }
    if (level == kRaid0 && SpareType(config, array) == 1 &&
        config->controller_spare_activation_mode != 1) {
        return 21;
    }
    return 1;
}

SA_BYTE SA_SetEditableLogicalDriveRAIDLevel(PCDA cda, SA_WORD n, SA_BYTE level, SA_BYTE groups,
                                            SA_INT32 applyDefaults) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveRAIDLevel(cda, n, level, groups);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u, %u, %d):%u\n", __func__, static_cast<void*>(cda), n, level,
                   groups, applyDefaults, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
    EDITABLE_ARRAY* array = config->editable_array_list[ld->editable_array_number];
    if (!IsNew(ld)) {
        ld->RAID_level = level;
        ld->num_parity_groups = groups;
        ld->physical_drive_blocks_per_drive = __SA_GetPhysicalDriveBlocksForSize(
            ld->drive_size_blocks, ld->strip_size_blocks, DataDrives(array, ld));
        if (array->logical_drive_count > 1) {
            _SA_RepackEditableArray(config, array, ld->physical_drive_offset_block + 1,
                                    ld->physical_drive_offset_block +
                                        ld->physical_drive_blocks_per_drive);
        }
        _SA_UpdateAllEditableLogicalDriveChanges(cda);
        return 1;
    }
    ld->RAID_level = level;
    ld->num_parity_groups = groups;
    ld->logical_drive_initialization_method = 0;
    ld->flags &= ~(kEditableLDStripChosen | kEditableLDSizeChosen);
    ld->flags |= kEditableLDRAIDChosen;
    if ((ld->flags & kEditableLDLUCache) != 0) {
        // The strip and the cache line follow from the level; the strip limits of a data LD do
        // not apply to it.
        SA_BYTE code = 0;
        const SA_QWORD strip = LUCacheDefaultStrip(cda, n, level, groups, &code);
        if (ld->block_size_bytes == 0) {
            SC_REPORT_ASSERTION("editable_ld->block_size_bytes > 0",
                                "Failed to get logical drive block size\n");
            ld->strip_size_blocks = 0;
            ld->lu_cache_line_size_blocks = 0;
        } else {
            ld->strip_size_blocks = static_cast<SA_DWORD>(strip / ld->block_size_bytes);
            ld->lu_cache_line_size_blocks =
                static_cast<SA_DWORD>(LineBytesOf(code) / ld->block_size_bytes);
        }
        ld->flags |= kEditableLDStripChosen;
    }
    if (applyDefaults == 0) {
        return 1;
    }
    if ((ld->flags & kEditableLDLUCache) == 0) {
        SA_BYTE low = 0;
        SA_BYTE high = 0;
        SA_BYTE def = 0;
        SA_GetEditableLogicalDriveStripSizeLimits(cda, n, &low, &high, &def);
        if (def < 9) {
            SC_REPORT_ASSERTION("default_strip_size_exp >= 9",
                                "Failed to get default strip size\n");
            ld->strip_size_blocks = 0;
        } else {
            ld->strip_size_blocks = static_cast<SA_DWORD>((1ull << def) / ld->block_size_bytes);
        }
        ld->flags |= kEditableLDStripChosen;
    }
    ld->drive_size_blocks = SizeOfKind(cda, config, ld, array, kMaxCreatableSizeBlocks);
    ld->physical_drive_blocks_per_drive =
        SizeOfKind(cda, config, ld, array, kMaxCreatableSizePhysicalDriveBlocks);
    ld->flags |= kEditableLDSizeChosen;
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveStripSize(PCDA cda, SA_WORD n, SA_DWORD strip) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 3;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    const bool isNew = IsNew(ld);
    if (isNew) {
        if ((ld->flags & kEditableLDLocked) != 0) {
            return 3;
        }
        if (array == nullptr) {
            return 4;
        }
        if ((ld->flags & kEditableLDRAIDChosen) == 0) {
            return 5;
        }
        if ((ld->flags & kEditableLDLUCache) != 0 ||
            ((ld->flags & kEditableLDStripChosen) != 0 && ld->strip_size_blocks == strip)) {
            return 6;
        }
    } else if ((ld->flags & kEditableLDLUCache) != 0 || array == nullptr) {
        return 6;
    }
    SA_BYTE low = 0;
    SA_BYTE high = 0;
    SA_BYTE def = 0;
    SA_GetEditableLogicalDriveStripSizeLimits(cda, n, &low, &high, &def);
    const SA_QWORD bytes = static_cast<SA_QWORD>(strip) * ld->block_size_bytes;
    if (low > high || bytes == 0 || (bytes & (bytes - 1)) != 0) {
        return 8;
    }
    const unsigned e = FloorLog2(bytes);
    if (e < low || e > high) {
        return 7;
    }
    if (!isNew) {
        if ((SA_ControllerSupportsTransformations(cda) & 0x2) == 0) {
            return 10;
        }
        if (LUCacheArrayPresent(config)) {
            return 18;
        }
        if (strip == ld->strip_size_blocks) {
            return 6;
        }
        const SA_BYTE common = ExistingGeometryTests(cda, config, array, 13, 19, 14, 11, 12);
        if (common != 1) {
            return common;
        }
        SA_TRANSFORMATION_GEOMETRY g{};
        _SA_GetEditableLogicalDriveGeometry(cda, n, &g);
        g.strip_blocks = strip;
        g.blocks_per_drive =
            __SA_GetPhysicalDriveBlocksForSize(ld->drive_size_blocks, strip, DataDrives(array, ld));
        if (g.blocks_per_drive >
            ld->physical_drive_blocks_per_drive + FreePerDrive(config, array)) {
            return 15;
        }
        const SA_BYTE t = TransformTests(cda, config, array, ld, g, 16, 20, 16, 14, 17);
        if (t != 1) {
            return t;
        }
    }
    return 1;
}

SA_BYTE SA_SetEditableLogicalDriveStripSize(PCDA cda, SA_WORD n, SA_DWORD strip) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveStripSize(cda, n, strip);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u):%u\n", __func__, static_cast<void*>(cda), n, strip, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
    if (IsNew(ld)) {
        ld->strip_size_blocks = strip;
        ld->drive_size_blocks = 0;
        ld->physical_drive_blocks_per_drive = 0;
        ld->flags &= ~kEditableLDSizeChosen;
        ld->flags |= kEditableLDStripChosen;
        return 1;
    }
    EDITABLE_ARRAY* array = config->editable_array_list[ld->editable_array_number];
    ld->strip_size_blocks = strip;
    ld->physical_drive_blocks_per_drive =
        __SA_GetPhysicalDriveBlocksForSize(ld->drive_size_blocks, strip, DataDrives(array, ld));
    if (array->logical_drive_count > 1) {
        _SA_RepackEditableArray(config, array, ld->physical_drive_offset_block + 1,
                                ld->physical_drive_offset_block +
                                    ld->physical_drive_blocks_per_drive);
    }
    _SA_UpdateAllEditableLogicalDriveChanges(cda);
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveSize(PCDA cda, SA_WORD n, SA_BYTE unit, SA_QWORD size) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 3;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    const bool unitValid = unit == 0 || (unit == 1 && ld->block_size_bytes != 0);
    const SA_QWORD blocks = unitValid && unit == 1 ? size / ld->block_size_bytes : size;
    if (IsNew(ld)) {
        if ((ld->flags & kEditableLDLocked) != 0) {
            return 3;
        }
        if (array == nullptr) {
            return 4;
        }
        if ((ld->flags & kEditableLDRAIDChosen) == 0) {
            return 5;
        }
        if ((ld->flags & kEditableLDStripChosen) == 0) {
            return 6;
        }
        if (!unitValid) {
            return 7;
        }
        if (blocks < SizeOfKind(cda, config, ld, array, kMinCreatableSizeBlocks)) {
            return 8;
        }
        if (blocks > SizeOfKind(cda, config, ld, array, kMaxCreatableSizeBlocks)) {
            return 9;
        }
        return 1;
    }
    if ((SA_ControllerSupportsTransformations(cda) & 0x8) == 0) {
        return 17;
    }
    if (LUCacheArrayPresent(config)) {
        return 20;
    }
    if (!unitValid || array == nullptr) {
        return 7;
    }
    const SA_QWORD rounded = __SA_GetLogicalDriveAdjustedSize(blocks, 32, false);
    if (rounded == ld->drive_size_blocks) {
        return 12;
    }
    if (blocks < SizeOfKind(cda, config, ld, array, kMinExtendableSizeBlocks)) {
        return 11;
    }
    if (blocks > SizeOfKind(cda, config, ld, array, kMaxExtendableSizeBlocks)) {
        return 9;
    }
    if (ArrayCondition(cda, config, array) == 1) {
        if (!ControllerStatusGood(cda)) {
            return 13;
        }
        if (CacheDisabled(cda)) {
            return 14;
        }
    } else if (!ArrayReady(cda, config, array)) {
        return 15;
    }
    if ((array->flags & (kEditableArraySplitMirror | kEditableArrayLUCache)) != 0) {
        return 16;
    }
    SA_TRANSFORMATION_GEOMETRY g{};
    _SA_GetEditableLogicalDriveGeometry(cda, n, &g);
    g.size_blocks = rounded;
    g.blocks_per_drive =
        __SA_GetPhysicalDriveBlocksForSize(rounded, ld->strip_size_blocks, DataDrives(array, ld));
    return TransformTests(cda, config, array, ld, g, 18, 21, 10, 15, 19);
}

SA_BYTE SA_SetEditableLogicalDriveSize(PCDA cda, SA_WORD n, SA_BYTE unit, SA_QWORD size) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveSize(cda, n, unit, size);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u, %llu):%u\n", __func__, static_cast<void*>(cda), n, unit,
                   static_cast<unsigned long long>(size), check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
    EDITABLE_ARRAY* array = config->editable_array_list[ld->editable_array_number];
    const SA_QWORD blocks = unit == 1 ? size / ld->block_size_bytes : size;
    ld->drive_size_blocks = __SA_GetLogicalDriveAdjustedSize(blocks, 32, false);
    ld->physical_drive_blocks_per_drive = __SA_GetPhysicalDriveBlocksForSize(
        ld->drive_size_blocks, ld->strip_size_blocks, DataDrives(array, ld));
    ld->flags |= kEditableLDSizeChosen;
    _SC_DebugPrint(2, 0, "Setting ld %u sizing: { off:%llu, pd-size:%llu, ld-size:%llu }\n", n,
                   static_cast<unsigned long long>(ld->physical_drive_offset_block),
                   static_cast<unsigned long long>(ld->physical_drive_blocks_per_drive),
                   static_cast<unsigned long long>(ld->drive_size_blocks));
    if (array->logical_drive_count > 1) {
        _SA_RepackEditableArray(config, array, ld->physical_drive_offset_block + 1,
                                ld->physical_drive_offset_block +
                                    ld->physical_drive_blocks_per_drive);
    }
    if (!IsNew(ld)) {
        _SA_UpdateAllEditableLogicalDriveChanges(cda);
    }
    _SC_DebugPrint(2, 0, "Next ld offset will be at %llu\n",
                   static_cast<unsigned long long>(_SA_GetEditableArrayNextOffset(config, array)));
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveLabel(PCDA cda, SA_WORD n, const char* text,
                                           std::size_t length) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 3;
    }
    if (text == nullptr || length == 0) {
        return 7;
    }
    if (ld->editable_array_number == SA_NONE) {
        return 5;
    }
    if ((ld->flags & kEditableLDLUCache) != 0) {
        return 9;
    }
    if (length >= 65) {
        return 8;
    }
    if (!IsNew(ld)) {
        const SA_BYTE status = static_cast<SA_BYTE>(SA_GetLogicalDriveStatus(cda, n) & 0xFF);
        if (status == 18 || status == 19) {
            return 10;
        }
    }
    if (SA_GetEditableLogicalDriveType(cda, n) != 1) {
        return 11;
    }
    std::size_t characters = 0;
    bool ended = false;
    for (std::size_t i = 0; i < length; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if (ended) {
            if (c != 0) {
                return 6;
            }
        } else if (c == 0) {
            ended = true;
        } else if (c < 32 || c > 126) {
            return 6;
        } else {
            ++characters;
        }
    }
    return characters == 0 ? 7 : 1;
}

SA_BYTE SA_SetEditableLogicalDriveLabel(PCDA cda, SA_WORD n, const char* text, std::size_t length) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveLabel(cda, n, text, length);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %p, %zu):%u\n", __func__, static_cast<void*>(cda), n,
                   static_cast<const void*>(text), length, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_LOGICAL_DRIVE* ld = Config(cda)->editable_ld_list[n];
    std::memset(ld->logical_drive_label, 0, sizeof(ld->logical_drive_label));
    std::memcpy(ld->logical_drive_label, text, length);
    ld->flags &= ~kEditableLDLabelUnchanged;
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveInitializationMethod(PCDA cda, SA_WORD n, SA_BYTE method) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr || (ld->flags & kEditableLDLocked) != 0) {
        return 3;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    if (array == nullptr) {
        return 4;
    }
    if ((ld->flags & kEditableLDRAIDChosen) == 0) {
        return 5;
    }
    if ((ld->flags & kEditableLDLUCache) != 0) {
        return 12;
    }
    if (ld->lu_cache_ld_number != SA_NONE) {
        return 13;
    }
    SA_BYTE overProvisioning = 0;
    if ((method & 0x2) != 0) {
        bool allNvme = array->data_drive_count > 0;
        for (SA_WORD i = 0; i < array->data_drive_count; ++i) {
            allNvme = allNvme && (SA_GetPhysicalDriveType(cda, array->data_drives[i]) & 0x4) != 0;
        }
        if (!SA_ControllerSupportsSSDOverProvisioningOptimization(cda)) {
            overProvisioning = 8;
        } else if ((array->common_drive_type & 0x10) == 0) {
            overProvisioning = 9;
        } else if (allNvme) {
            overProvisioning = 14;
        } else if (array->logical_drive_count > 1) {
            overProvisioning = 10;
        }
    }
    SA_BYTE rapid = 0;
    if ((method & 0x1) != 0) {
        bool nonParity = true;
        if (SA_ControllerSupportsSenseFeature(cda)) {
            nonParity = (_SA_FeatureByte(cda, 0x02, 0x01, 20) & 0x01) != 0;
        } else {
            nonParity = _SA_IdentifyExtendedTo(cda, 286) &&
                        (SA_Read32(cda->identify_controller_buffer, IdentifyController::EXTENDED) &
                         0x40000) != 0;
        }
        if (!SA_ControllerSupportsRapidParityInitialization(cda) ||
            (!IsParityLevel(ld->RAID_level) && !nonParity)) {
            rapid = 6;
        }
    }
    const SA_BYTE combined = static_cast<SA_BYTE>(overProvisioning | rapid);
    return combined == 0 ? 1 : combined;
}

SA_BYTE SA_SetEditableLogicalDriveInitializationMethod(PCDA cda, SA_WORD n, SA_BYTE method) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveInitializationMethod(cda, n, method);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u):%u\n", __func__, static_cast<void*>(cda), n, method,
                   check);
    if (check != 1) {
        return 0;
    }
    Config(cda)->editable_ld_list[n]->logical_drive_initialization_method = method;
    return 1;
}

SA_BYTE SA_CanSetEditableLogicalDriveAccelerator(PCDA cda, SA_WORD n, SA_BYTE code) {
    SA_LOCK_CDA_OR_RETURN(cda, 3);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 3;
    }
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 2;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, ld->editable_array_number);
    if (array == nullptr) {
        return 4;
    }
    if ((ld->flags & kEditableLDLUCache) != 0 || ld->lu_cache_ld_number != SA_NONE) {
        return 13;
    }
    const bool alone = array->logical_drive_count == 1;
    const bool bypass = (array->flags & kEditableArrayIOBypass) != 0;
    switch (code) {
    case 2: {
        if (!alone && bypass) {
            return 7;
        }
        const bool cache =
            SA_RequestCacheConfigStatusBuffer(cda) && cda->cache_config_status_buffer[210] != 0 &&
            SA_GetControllerCacheSize(cda) != 0 && SA_GetControllerCacheSize(cda) != 0xFFFF;
        if (!cache) {
            return 6;
        }
        if (ld->logical_drive_accelerator == 2) {
            return 9;
        }
        break;
    }
    case 3:
        if (!SA_ControllerSupportsIOBypass(cda)) {
            return 6;
        }
        if (!alone && !bypass) {
            return 5;
        }
        if ((array->common_drive_type & 0x10) == 0) {
            return 8;
        }
        if (ld->logical_drive_accelerator == 3) {
            return 9;
        }
        break;
    case 1:
        if (!alone && bypass) {
            return 7;
        }
        if (ld->logical_drive_accelerator == 1) {
            return 9;
        }
        break;
    default:
        return 6;
    }
    if ((array->flags & kEditableArraySplitMirror) != 0) {
        return 16;
    }
    if (IsNew(ld)) {
        return 1;
    }
    const SA_DWORD condition = ArrayCondition(cda, config, array);
    if (code == 3 && (condition & 0x1800) != 0) {
        return 11;
    }
    if ((condition & 0x400) != 0) {
        return 12;
    }
    const SA_BYTE status = static_cast<SA_BYTE>(SA_GetLogicalDriveStatus(cda, n) & 0xFF);
    if (status == 1 || status == 30) {
        return 17;
    }
    if ((status == 18 || status == 19) && (code == 3 || ld->logical_drive_accelerator == 3)) {
        return 14;
    }
    return 1;
}

SA_BYTE SA_SetEditableLogicalDriveAccelerator(PCDA cda, SA_WORD n, SA_BYTE code) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveAccelerator(cda, n, code);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u):%u\n", __func__, static_cast<void*>(cda), n, code, check);
    if (check != 1) {
        return 0;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[n];
    ld->logical_drive_accelerator = code;
    if (!IsNew(ld) && (code == 3 || (SA_GetLogicalDriveRole(cda, n) >> 4) == 3)) {
        ld->flags |= kEditableLDAcceleratorChanged;
    }
    config->flags |= kEditCache;
    return 1;
}

SA_WORD SA_EnumerateEditableLogicalDrives(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return SA_NONE;
    }
    for (SA_WORD n = previous == SA_NONE ? 0 : static_cast<SA_WORD>(previous + 1);
         n < kMaxLogicalDrivesSupported; ++n) {
        if (config->editable_ld_list[n] != nullptr) {
            return n;
        }
    }
    return SA_NONE;
}

SA_WORD SA_GetEditableLogicalDriveArray(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(Config(cda), n);
    return ld != nullptr && (ld->flags & kEditableLDArrayAssigned) != 0 ? ld->editable_array_number
                                                                        : SA_NONE;
}

SA_WORD SA_GetEditableLogicalDriveRAIDLevel(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(Config(cda), n);
    return ld != nullptr ? _SA_EditableRaidWord(ld) : 255;
}

SA_BYTE SA_GetEditableLogicalDriveAccelerator(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(Config(cda), n);
    return ld != nullptr ? ld->logical_drive_accelerator : 0;
}

SA_BYTE SA_GetEditableLogicalDriveLabel(PCDA cda, SA_WORD n, char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("drive_label_buffer != NULL", "Destination for ld volume label NULL\n");
    } else if (size <= 64) {
        SC_REPORT_ASSERTION(
            "buffer_size > sizeof(((LogicalDriveRecord*)0)->identify_logical_drive_buffer."
            "sVolumeLabel)",
            "Destination for ld volume label not large enough\n");
    }
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    if (buffer == nullptr) {
        return 3;
    }
    if (size <= 64) {
        return 4;
    }
    std::memset(buffer, 0, size);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(config, n);
    if (ld == nullptr) {
        return 3;
    }
    std::memcpy(buffer, ld->logical_drive_label, 64);
    return 1;
}

SA_BYTE SA_GetEditableLogicalDriveType(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(Config(cda), n);
    if (ld == nullptr) {
        return 0;
    }
    if ((ld->flags & kEditableLDLUCache) != 0) {
        return 2;
    }
    if ((ld->flags & 0x100000) != 0) {
        return 3;
    }
    if ((ld->flags & 0x200000) != 0) {
        return 4;
    }
    if ((ld->flags & 0x400000) != 0) {
        return 5;
    }
    return 1;
}

SA_DWORD SA_GetEditableLogicalDriveFlags(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_LOGICAL_DRIVE* ld = EditableLd(Config(cda), n);
    if (ld == nullptr) {
        return 0;
    }
    SA_DWORD word = 0;
    if (IsNew(ld)) {
        word = 0x1 | ((ld->logical_drive_initialization_method & 0x3u) * 4);
        if ((ld->flags & kEditableLDArrayAssigned) == 0) {
            word |= 0x200;
        }
        if ((ld->flags & kEditableLDRAIDChosen) == 0) {
            word |= 0x40;
        }
        if ((ld->flags & kEditableLDStripChosen) == 0) {
            word |= 0x80;
        }
        if ((ld->flags & kEditableLDSizeChosen) == 0) {
            word |= 0x100;
        }
    } else {
        if ((ld->flags & kEditableLDTransformation) != 0) {
            word |= 0x10;
        }
        if ((ld->flags & kEditableLDEncode) != 0) {
            word |= 0x20;
        }
    }
    if ((ld->flags & kEditableLDLUCache) != 0 &&
        (ld->lu_cache_ld_number == SA_NONE || ld->lu_cache_policy == 0)) {
        word |= 0x2000;
    }
    if ((ld->flags & kEditableLDLocked) != 0) {
        word |= 0x2;
    }
    if ((ld->flags & kEditableLDEncrypt) != 0) {
        word |= 0x400;
    }
    if ((ld->flags & kEditableLDVolatileKeys) != 0) {
        word |= 0x800;
    }
    if ((ld->flags & kEditableLDVolatileKeysBackup) != 0) {
        word |= 0x1000;
    }
    return word;
}

SA_BYTE SA_GetEditableArrayParityGroupChoices(PCDA cda, SA_WORD a, SA_BYTE level, SA_BYTE* count,
                                              SA_BYTE* list, SA_BYTE* preferred) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    if (count == nullptr || list == nullptr || preferred == nullptr || *count == 0) {
        return 5;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, a);
    if (array == nullptr) {
        return 3;
    }
    if (array->data_drive_count == 0) {
        return 4;
    }
    const SA_BYTE capacity = *count;
    std::memset(list, 0, capacity);
    SA_BYTE found = 0;
    const SA_WORD n = array->data_drive_count;
    if (level == kRaid50 || level == kRaid60) {
        const SA_WORD minimumDrives = level == kRaid50 ? 6 : 8;
        const SA_WORD perGroup = level == kRaid50 ? 3 : 4;
        for (SA_WORD g = 2; g < n && g < 255 && found < capacity; ++g) {
            if (n >= minimumDrives && n % g == 0 && n / g >= perGroup) {
                list[found++] = static_cast<SA_BYTE>(g);
            }
        }
    }
    *preferred = found > 0 ? list[0] : 0;
    *count = found;
    return 1;
}

// ---------------------------------------------------------------------------------------------
// LU cache pairs: an LU cache LD on the LU cache array and the data LD it caches.

namespace {

EDITABLE_LOGICAL_DRIVE* LdBelow64(const EDITABLE_CONFIGURATION* config, SA_WORD n) {
    return n < kMaxLogicalDrivesSupported ? EditableLd(config, n) : nullptr;
}

bool SizeChosen(const EDITABLE_LOGICAL_DRIVE* ld) {
    return (ld->flags & kEditableLDSizeChosen) != 0;
}

} // namespace

SA_BYTE SA_CanSetEditableLogicalDriveLUCache(PCDA cda, SA_WORD dataLd, SA_WORD cacheLd,
                                             SA_BYTE policy) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    const EDITABLE_LOGICAL_DRIVE* data = LdBelow64(config, dataLd);
    if (data == nullptr) {
        return 3;
    }
    const EDITABLE_LOGICAL_DRIVE* cache = LdBelow64(config, cacheLd);
    if (cache == nullptr || (cache->flags & kEditableLDLUCache) == 0) {
        return 4;
    }
    if (EditableArray(config, cache->editable_array_number) == nullptr) {
        return 5;
    }
    if ((cache->flags & kEditableLDRAIDChosen) == 0) {
        return 6;
    }
    const EDITABLE_ARRAY* array = EditableArray(config, data->editable_array_number);
    if (array == nullptr) {
        return 7;
    }
    if ((array->flags & (kEditableArraySplitMirror | kEditableArrayLUCache)) != 0) {
        return 3;
    }
    if (data->block_size_bytes != 512) {
        return 18;
    }
    if ((array->flags & kEditableArrayIOBypass) != 0) {
        return 8;
    }
    if (data->lu_cache_ld_number == cacheLd && cache->lu_cache_ld_number == dataLd &&
        cache->lu_cache_policy == policy) {
        return 9;
    }
    if (cache->lu_cache_ld_number != SA_NONE && cache->lu_cache_ld_number != dataLd) {
        return 10;
    }
    if (data->lu_cache_ld_number != SA_NONE && data->lu_cache_ld_number != cacheLd) {
        return 17;
    }
    if (policy != 2 && policy != 3) {
        return 12;
    }
    const bool existingCache = !IsNew(cache);
    if (!(existingCache && policy == 2) &&
        !SA_ControllerSupportsLUCacheWritePolicy(cda, cache->RAID_level, policy)) {
        return 11;
    }
    if (existingCache) {
        const SA_WORD status = SA_GetLogicalDriveStatus(cda, cacheLd);
        if (status != 0 && status != 23 && status != 24 && status != 26) {
            return 16;
        }
    }
    if (SizeChosen(data)) {
        if (data->drive_size_blocks >
            MaxCachedSize(cda, cache->lu_cache_algorithm, cache->lu_cache_line_size_blocks)) {
            return 13;
        }
        if (data->drive_size_blocks < kLUCacheMinimumBytes / data->block_size_bytes) {
            return 14;
        }
    }
    if ((array->flags & kEditableArrayAttribute) != 0) {
        return 19;
    }
    if (SizeChosen(data) && SizeChosen(cache) &&
        data->drive_size_blocks < cache->drive_size_blocks) {
        return 20;
    }
    if (existingCache && (SA_GetLogicalDriveLUCacheState(cda, cacheLd) & (0x1 | 0x20)) == 0) {
        return 21;
    }
    return 1;
}

SA_BYTE SA_SetEditableLogicalDriveLUCache(PCDA cda, SA_WORD dataLd, SA_WORD cacheLd,
                                          SA_BYTE policy) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveLUCache(cda, dataLd, cacheLd, policy);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u, %u):%u\n", __func__, static_cast<void*>(cda), dataLd,
                   cacheLd, policy, check);
    if (check != 1) {
        return 1;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* data = config->editable_ld_list[dataLd];
    EDITABLE_LOGICAL_DRIVE* cache = config->editable_ld_list[cacheLd];
    data->lu_cache_ld_number = cacheLd;
    cache->lu_cache_ld_number = dataLd;
    data->lu_cache_policy = policy;
    cache->lu_cache_policy = policy;
    data->lu_cache_algorithm = cache->lu_cache_algorithm;
    data->lu_cache_line_size_blocks = cache->lu_cache_line_size_blocks;
    data->logical_drive_accelerator = 4;
    data->flags |= kEditableLDLUCacheChanged;
    cache->flags |= kEditableLDLUCacheChanged;
    return 2;
}

SA_BYTE SA_CanSetEditableLogicalDriveLUCacheLineSize(PCDA cda, SA_WORD n, SA_BYTE code) {
    SA_LOCK_CDA_OR_RETURN(cda, 2);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    if (config == nullptr) {
        return 2;
    }
    EDITABLE_LOGICAL_DRIVE* named = LdBelow64(config, n);
    const EDITABLE_LOGICAL_DRIVE* cache = named != nullptr ? CacheOfPair(config, named) : nullptr;
    if (cache == nullptr) {
        return 3;
    }
    if (cache->block_size_bytes == 0) {
        _SC_DebugPrint(1, 0, "Unexpected 0 blocksize for ld %u\n", n);
        return 3;
    }
    if ((cache->flags & kEditableLDLocked) != 0) {
        return 4;
    }
    if ((cache->flags & kEditableLDRAIDChosen) == 0) {
        return 5;
    }
    if (code != 1 && code != 2 && code != 4) {
        return 6;
    }
    if (!LineCodeSupported(cda, code)) {
        return 7;
    }
    const SA_QWORD bytes = LineBytesOf(code);
    const auto line = static_cast<SA_DWORD>(bytes / cache->block_size_bytes);
    if (line == cache->lu_cache_line_size_blocks) {
        return 8;
    }
    if (SizeChosen(cache) &&
        (MaxLUCacheSize(cda, cache->lu_cache_algorithm, line) < cache->drive_size_blocks ||
         line * LinesOf(LUCacheLimits(cda, cache->lu_cache_algorithm).cacheLinesExponent) <
             cache->drive_size_blocks)) {
        return 9;
    }
    if (__SA_GetEditableLUCacheStripSizeFromStripe(cda, cache->ld_number, bytes, cache->RAID_level,
                                                   cache->num_parity_groups) == 0) {
        return 10;
    }
    return 1;
}

SA_BYTE SA_SetEditableLogicalDriveLUCacheLineSize(PCDA cda, SA_WORD n, SA_BYTE code) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    const SA_BYTE check = SA_CanSetEditableLogicalDriveLUCacheLineSize(cda, n, code);
    _SC_DebugPrint(3, 0, "%s(%p, %u, %u):%u\n", __func__, static_cast<void*>(cda), n, code, check);
    if (check != 1) {
        return 1;
    }
    EDITABLE_CONFIGURATION* config = Config(cda);
    EDITABLE_LOGICAL_DRIVE* cache = CacheOfPair(config, config->editable_ld_list[n]);
    const SA_QWORD bytes = LineBytesOf(code);
    const auto line = static_cast<SA_DWORD>(bytes / cache->block_size_bytes);
    cache->lu_cache_line_size_blocks = line;
    if (EDITABLE_LOGICAL_DRIVE* data = LdBelow64(config, cache->lu_cache_ld_number)) {
        data->lu_cache_line_size_blocks = line;
    }
    cache->strip_size_blocks = static_cast<SA_DWORD>(
        __SA_GetEditableLUCacheStripSizeFromStripe(cda, cache->ld_number, bytes, cache->RAID_level,
                                                   cache->num_parity_groups) /
        cache->block_size_bytes);
    return 2;
}

SA_WORD SA_GetEditableLogicalDriveLUCachePair(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = config != nullptr ? LdBelow64(config, n) : nullptr;
    const EDITABLE_LOGICAL_DRIVE* pair =
        ld != nullptr ? LdBelow64(config, ld->lu_cache_ld_number) : nullptr;
    return pair != nullptr && pair->lu_cache_ld_number == n ? ld->lu_cache_ld_number : SA_NONE;
}

SA_BYTE SA_GetEditableLogicalDriveLUCachePolicy(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = config != nullptr ? LdBelow64(config, n) : nullptr;
    return ld != nullptr ? ld->lu_cache_policy : 0;
}

SA_BYTE SA_GetEditableLogicalDriveLUCacheLineSize(PCDA cda, SA_WORD n) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const EDITABLE_CONFIGURATION* config = Config(cda);
    const EDITABLE_LOGICAL_DRIVE* ld = config != nullptr ? LdBelow64(config, n) : nullptr;
    if (ld == nullptr) {
        return 0;
    }
    const SA_QWORD bytes =
        static_cast<SA_QWORD>(ld->lu_cache_line_size_blocks) * ld->block_size_bytes;
    for (const SA_BYTE code : {SA_BYTE{1}, SA_BYTE{2}, SA_BYTE{4}}) {
        if (bytes == LineBytesOf(code)) {
            return code;
        }
    }
    return 0;
}
