// The library's small shared functions.
#include "storc_utils.h"

#include "storc_config_controller.h"

#include "Linux/ScPlatform_Linux.h"
#include "storc_cda_main.h"
#include "sysc_debug.h"
#include "sysc_platform.h"
#include "sysc_synchronization.h"

#include <boost/crc.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The library treats the host as little-endian; the second flag records that a conversion ran.
// Both are written without a lock: the value written is always the same.
SA_BYTE g_HostLittleEndian = 1;
SA_BYTE g_ByteOrderChecked = 0;

void NoteByteOrder() {
    g_ByteOrderChecked = 1;
}

bool Passes(char c, bool allowAny, bool allowUnprintable) {
    const auto u = static_cast<unsigned char>(c);
    return (allowAny || std::isalnum(u) != 0) && (allowUnprintable || std::isprint(u) != 0);
}

bool IsBlank(char c) {
    return std::isspace(static_cast<unsigned char>(c)) != 0;
}

char Lower(char c) {
    return static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
}

} // namespace

void _SA_CopyTrimmed(const char* source, std::size_t sourceLength, char* destination,
                     std::size_t destinationSize, bool trimLeading, bool trimTrailing,
                     bool allowAny, bool allowUnprintable, char replacement) {
    if (destination == nullptr) {
        return;
    }
    std::memset(destination, 0, destinationSize);
    if (source == nullptr || sourceLength == 0) {
        return;
    }
    const auto filtered = [&](char c) {
        return Passes(c, allowAny, allowUnprintable) ? c : replacement;
    };
    std::size_t first = 0;
    if (trimLeading) {
        while (first < sourceLength && source[first] != 0 &&
               (filtered(source[first]) == 0 || IsBlank(filtered(source[first])))) {
            ++first;
        }
        if (first == sourceLength || source[first] == 0) {
            return;
        }
    }
    std::size_t end = sourceLength;
    while (end > first) {
        const char c = source[end - 1];
        if (c == 0 || (trimTrailing && (!Passes(c, allowAny, allowUnprintable) || IsBlank(c)))) {
            --end;
            continue;
        }
        break;
    }
    std::size_t written = 0;
    for (std::size_t i = first; i < end && written < destinationSize; ++i) {
        if (source[i] == 0) {
            break;
        }
        const char c = filtered(source[i]);
        if (c != 0) {
            destination[written++] = c;
        }
    }
}

char* _SA_UnsignedToString(SA_QWORD value, char* buffer, SA_DWORD base) {
    if (buffer == nullptr || base == 0) {
        return buffer;
    }
    if (base == 1) {
        std::memset(buffer, '1', value);
        buffer[value] = 0;
        return buffer;
    }
    char digits[65];
    std::size_t count = 0;
    do {
        const auto digit = static_cast<SA_DWORD>(value % base);
        digits[count++] = static_cast<char>(digit < 10 ? '0' + digit : 'A' + (digit - 10));
        value /= base;
    } while (value != 0 && count < sizeof(digits));
    for (std::size_t i = 0; i < count; ++i) {
        buffer[i] = digits[count - 1 - i];
    }
    buffer[count] = 0;
    return buffer;
}

char* _SA_ToDecimal(SA_QWORD value, char* buffer) {
    return _SA_UnsignedToString(value, buffer, 10);
}

char* _SA_ToBinary(SA_QWORD value, char* buffer) {
    return _SA_UnsignedToString(value, buffer, 2);
}

char* _SA_ToOctal(SA_QWORD value, char* buffer) {
    return _SA_UnsignedToString(value, buffer, 8);
}

char* _SA_ToHex(SA_QWORD value, char* buffer) {
    return _SA_UnsignedToString(value, buffer, 16);
}

char* _SA_SignedToDecimal(SA_INT64 value, char* buffer) {
    if (buffer == nullptr) {
        return buffer;
    }
    if (value < 0) {
        buffer[0] = '-';
        // The magnitude of the most negative value does not fit its own type.
        _SA_UnsignedToString(static_cast<SA_QWORD>(-(value + 1)) + 1, buffer + 1, 10);
        return buffer;
    }
    return _SA_UnsignedToString(static_cast<SA_QWORD>(value), buffer, 10);
}

void _SA_BytesToHexSafe(char* text, std::size_t size, const SA_BYTE* bytes, std::size_t count) {
    if (text == nullptr || bytes == nullptr || size < 2 * count + 1) {
        return;
    }
    std::memset(text, 0, count);
    std::size_t used = 0;
    for (std::size_t i = 0; i < count; ++i) {
        char digits[3];
        std::snprintf(digits, sizeof(digits), "%02X", bytes[i]);
        for (char digit : {digits[0], digits[1]}) {
            if (used + 1 < size) {
                text[used++] = digit;
            }
        }
    }
    text[2 * count] = 0;
}

void _SA_BytesToHex(char* text, const SA_BYTE* bytes, std::size_t count) {
    if (text == nullptr || bytes == nullptr) {
        return;
    }
    std::memset(text, 0, count);
    static const char hex[] = "0123456789ABCDEF";
    for (std::size_t i = 0; i < count; ++i) {
        text[2 * i] = hex[bytes[i] >> 4];
        text[2 * i + 1] = hex[bytes[i] & 0x0F];
    }
    text[2 * count] = 0;
}

bool _SA_IsDecimalString(const char* text) {
    if (text == nullptr || text[0] == 0) {
        return false;
    }
    for (const char* c = text; *c != 0; ++c) {
        if (*c < '0' || *c > '9') {
            return false;
        }
    }
    return true;
}

long _SA_FindFirstOf(const char* text, const char* set, std::size_t start) {
    if (text == nullptr || set == nullptr) {
        return -1;
    }
    return _SA_FindFirstOfSafe(text, std::strlen(text) + 1, set, std::strlen(set) + 1, start);
}

long _SA_FindFirstOfSafe(const char* text, std::size_t textSize, const char* set,
                         std::size_t setSize, std::size_t start) {
    if (text == nullptr || set == nullptr) {
        return -1;
    }
    const std::size_t textLength = strnlen(text, textSize);
    const std::size_t setLength = strnlen(set, setSize);
    if (textLength == 0 || setLength == 0 || start >= textLength) {
        return -1;
    }
    for (std::size_t i = start; i < textLength; ++i) {
        if (std::memchr(set, text[i], setLength) != nullptr) {
            return static_cast<long>(i);
        }
    }
    return -1;
}

int _SA_CompareNoCase(const char* first, const char* second) {
    return _SA_CompareNoCaseN(first, second, static_cast<std::size_t>(-1));
}

int _SA_CompareNoCaseN(const char* first, const char* second, std::size_t count) {
    if (first == nullptr || second == nullptr) {
        return first == second ? 0 : (first == nullptr ? -1 : 1);
    }
    for (std::size_t i = 0; i < count && first[i] != 0; ++i) {
        const int difference = Lower(first[i]) - Lower(second[i]);
        if (difference != 0) {
            return difference;
        }
    }
    return 0;
}

char* SA_GetLetterNameSafe(char* buffer, std::size_t size, SA_DWORD number) {
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    // Letters least significant first, then reversed in place.
    std::size_t length = 0;
    SA_QWORD n = number;
    while (length + 1 < size) {
        buffer[length++] = static_cast<char>('A' + n % 26);
        if (n < 26) {
            break;
        }
        n = n / 26 - 1;
    }
    buffer[length] = 0;
    std::reverse(buffer, buffer + length);
    return buffer;
}

char* SA_GetLetterName(char* buffer, SA_DWORD number) {
    // A 32-bit number has at most seven letters.
    return SA_GetLetterNameSafe(buffer, 8, number);
}

bool SA_GetDefaultLogicalDriveLabel(SA_WORD logicalDrive, char* buffer, std::size_t size) {
    if (buffer == nullptr || size < 20) {
        return false;
    }
    std::snprintf(buffer, size, "Logical Drive %u", static_cast<unsigned>(logicalDrive) + 1);
    return true;
}

SA_QWORD _SA_GreatestCommonDivisor(SA_QWORD a, SA_QWORD b) {
    if (a == 0 || b == 0) {
        return 0;
    }
    // Subtracting the smaller number until both are equal; the remainder does the subtractions
    // of one run at once, so a large quotient costs no time.
    while (a != b) {
        if (a > b) {
            a = a % b == 0 ? b : a % b;
        } else {
            b = b % a == 0 ? a : b % a;
        }
    }
    return a;
}

SA_QWORD _SA_LeastCommonMultiple(SA_QWORD a, SA_QWORD b) {
    if (a == 0 || b == 0) {
        return 0;
    }
    return a * b / _SA_GreatestCommonDivisor(a, b);
}

SA_DWORD _SA_CountSetBits(const SA_BYTE* bytes, std::size_t length) {
    SA_DWORD count = 0;
    for (std::size_t i = 0; bytes != nullptr && i < length; ++i) {
        count += static_cast<SA_DWORD>(__builtin_popcount(bytes[i]));
    }
    return count;
}

SA_WORD _SA_CountSetBits32(SA_DWORD value) {
    return static_cast<SA_WORD>(__builtin_popcount(value));
}

SA_DWORD SA_ComputeCRC32(const void* data, std::size_t length) {
    boost::crc_32_type crc;
    if (data != nullptr) {
        crc.process_bytes(data, length);
    }
    return crc.checksum();
}

SA_BYTE SA_ComputeCRC8(const void* data, std::size_t length) {
    boost::crc_optimal<8, 0x07, 0x00, 0x00, false, false> crc;
    if (data != nullptr) {
        crc.process_bytes(data, length);
    }
    return crc.checksum();
}

void _SA_RemoveDuplicateRecords(void* records, SA_DWORD* count, std::size_t recordSize,
                                SA_RECORD_PREDICATE predicate) {
    if (records == nullptr || count == nullptr || *count == 0 || recordSize == 0 ||
        predicate == nullptr) {
        return;
    }
    auto* bytes = static_cast<SA_BYTE*>(records);
    const auto at = [&](SA_DWORD index) { return bytes + index * recordSize; };
    std::vector<SA_BYTE> temporary(recordSize);
    for (SA_DWORD i = 0; i < *count; ++i) {
        SA_DWORD j = i + 1;
        while (j < *count) {
            if (predicate(at(i), at(j)) != 0) {
                ++j;
                continue;
            }
            // Moves the duplicate to the end, one swap at a time, so the others keep their order.
            for (SA_DWORD k = j; k + 1 < *count; ++k) {
                std::memcpy(temporary.data(), at(k), recordSize);
                std::memcpy(at(k), at(k + 1), recordSize);
                std::memcpy(at(k + 1), temporary.data(), recordSize);
            }
            --*count;
        }
    }
}

SA_BYTE SA_IsHostLittleEndian() {
    NoteByteOrder();
    return g_HostLittleEndian;
}

SA_WORD SA_Swap16(SA_WORD value) {
    return static_cast<SA_WORD>((value >> 8) | (value << 8));
}

SA_DWORD SA_Swap32(SA_DWORD value) {
    return __builtin_bswap32(value);
}

SA_QWORD SA_Swap64(SA_QWORD value) {
    return __builtin_bswap64(value);
}

SA_WORD SA_HostToBigEndian16(SA_WORD value) {
    NoteByteOrder();
    return SA_Swap16(value);
}

SA_DWORD SA_HostToBigEndian32(SA_DWORD value) {
    NoteByteOrder();
    return SA_Swap32(value);
}

SA_QWORD SA_HostToBigEndian64(SA_QWORD value) {
    NoteByteOrder();
    return SA_Swap64(value);
}

SA_WORD SA_HostToLittleEndian16(SA_WORD value) {
    NoteByteOrder();
    return value;
}

SA_DWORD SA_HostToLittleEndian32(SA_DWORD value) {
    NoteByteOrder();
    return value;
}

SA_QWORD SA_HostToLittleEndian64(SA_QWORD value) {
    NoteByteOrder();
    return value;
}

std::tm* _SA_LocalTime(SA_INT64 time) {
    static std::tm result;
    SC_LOCK* lock = _SC_GetTimeLock();
    if (_SC_MutexEnter(lock) == 0) {
        return nullptr;
    }
    const bool converted = StorageCore::Platform::LocalTime(time, result);
    _SC_MutexLeave(lock);
    return converted ? &result : nullptr;
}

void _SA_HexDump(std::FILE* file, const void* data, std::size_t length) {
    if (file == nullptr || data == nullptr || length == 0) {
        return;
    }
    const auto* bytes = static_cast<const SA_BYTE*>(data);
    const std::size_t lines = (length + 15) / 16;
    int width = 1;
    for (std::size_t last = 16 * (lines - 1); last >= 16; last /= 16) {
        ++width;
    }
    std::fprintf(file, "0F 0E 0D 0C OB 0A 09 08 07 06 05 04 03 02 01 00 | %*s | 0123456789ABCDEF\n",
                 width, "");
    std::fprintf(file, "-- -- -- -- -- -- -- -- -- -- -- -- -- -- -- -- | %s | ----------------\n",
                 std::string(static_cast<std::size_t>(width), '-').c_str());
    for (std::size_t offset = 0; offset < length; offset += 16) {
        const std::size_t count = std::min<std::size_t>(16, length - offset);
        for (std::size_t k = count; k < 16; ++k) {
            std::fputs("   ", file);
        }
        for (std::size_t k = count; k > 0; --k) {
            std::fprintf(file, "%02X ", bytes[offset + k - 1]);
        }
        std::fprintf(file, "| %0*zX | ", width, offset);
        for (std::size_t k = 0; k < count; ++k) {
            const SA_BYTE c = bytes[offset + k];
            std::fputc(c >= 32 && c <= 126 ? c : '.', file);
        }
        for (std::size_t k = count; k < 16; ++k) {
            std::fputc(' ', file);
        }
        std::fputc('\n', file);
    }
}

SA_BYTE SA_GetControllerMaxWriteCachePercent(CDA* cda, SA_BYTE mode) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_RequestCacheConfigStatusBuffer(cda) || cda->cache_config_status_buffer[210] == 0) {
        return 255;
    }
    const SA_WORD total = SA_Read16(cda->cache_config_status_buffer, 38);
    const SA_WORD reserved = SA_Read16(cda->cache_config_status_buffer, 218);
    if (total == 0) {
        return 255;
    }
    // While an editable configuration exists (mode 1), a copy without no-battery write cache
    // leaves the whole cache to writing.
    if (mode == 1 && cda->editable_configuration != nullptr &&
        cda->editable_configuration->controller_nbwc == 0) {
        return 100;
    }
    return static_cast<SA_BYTE>(reserved >= total ? 0u : (total - reserved) * 100u / total);
}

// ---------------------------------------------------------------------------------------------
// The editable configuration in the diagnostic output. It holds no credential: the encryption
// settings appear only as their kind and the boot password's state.

void SA_DumpEditableConfiguration(CDA* cda, SA_BYTE level) {
    SA_DWORD mask = 0;
    if (!_SC_DebugIsEnabled(level, 0, &mask)) {
        return;
    }
    SA_LOCK_CDA_OR_RETURN(cda, );
    // The controller lock first, as every caller that prints under it takes them.
    _SC_DebugLock();
    const auto line = [level, mask](const char* format, auto... values) {
        _SC_DebugPrintUnlocked(level, mask, format, values...);
    };
    const EDITABLE_CONFIGURATION* config = cda->editable_configuration;
    if (config == nullptr) {
        line("No editable configuration\n");
        _SC_DebugUnlock();
        return;
    }
    line("EDITABLE_CONFIGURATION:\n");
    line("  crc: 0x%08x\n", static_cast<unsigned>(config->crc));
    line("  flags: 0x%08x\n", static_cast<unsigned>(config->flags));
    const struct {
        const char* name;
        unsigned value;
    } settings[] = {
        {"controller_rebuild_priority", config->controller_rebuild_priority},
        {"controller_transformation_priority", config->controller_transformation_priority},
        {"controller_spare_activation_mode", config->controller_spare_activation_mode},
        {"controller_write_cache_bypass_threshold",
         config->controller_write_cache_bypass_threshold},
        {"controller_sanitize_lock", config->controller_sanitize_lock},
        {"controller_notify_on_any_broadcast", config->controller_notify_on_any_broadcast},
        {"controller_surface_scan_priority", config->controller_surface_scan_priority},
        {"controller_parallel_surface_scan_count", config->controller_parallel_surface_scan_count},
        {"controller_parity_RAID_DPO", config->controller_parity_RAID_DPO},
        {"controller_RAID6x_IRP", config->controller_RAID6x_IRP},
        {"controller_pd_elevator_sort", config->controller_pd_elevator_sort},
        {"controller_max_drive_request_queue_depth",
         config->controller_max_drive_request_queue_depth},
        {"controller_fls_setting", config->controller_fls_setting},
        {"controller_mnp_analysis_delay", config->controller_mnp_analysis_delay},
        {"controller_survival_mode", config->controller_survival_mode},
        {"controller_nbwc", config->controller_nbwc},
        {"controller_read_cache_percent", config->controller_read_cache_percent},
    };
    for (const auto& setting : settings) {
        line("  %s: %u\n", setting.name, setting.value);
    }
    line("  controller_drive_write_cache_policy: [ ");
    for (const SA_BYTE policy : config->controller_drive_write_cache_policy) {
        line("%02x ", static_cast<unsigned>(policy));
    }
    line("]\n");
    line("  encryption: %u\n", static_cast<unsigned>(config->encryption));
    line("  encryption_boot_password_state: %u\n",
         static_cast<unsigned>(config->encryption_boot_password_state));
    line("  editable_array_count: %u\n", static_cast<unsigned>(config->editable_array_count));
    line("  editable_ld_count: %u\n", static_cast<unsigned>(config->editable_ld_count));
    line("  deleted_ld_count: %u\n", static_cast<unsigned>(config->deleted_ld_count));
    line("  deleted_logical_drives: [ ");
    for (SA_WORD i = 0; i < config->deleted_ld_count && i < kMaxLogicalDrivesSupported; ++i) {
        line("%u ", static_cast<unsigned>(config->deleted_logical_drives[i]));
    }
    line("]\n");
    line("  controller_bootable_volume_flags: %u\n",
         static_cast<unsigned>(config->controller_bootable_volume_flags));
    for (const auto& [name, volume] :
         {std::pair{"controller_primary_boot_volume", &config->controller_primary_boot_volume},
          std::pair{"controller_secondary_boot_volume",
                    &config->controller_secondary_boot_volume}}) {
        line("  %s:\n", name);
        line("    %s.type: %u\n", name, static_cast<unsigned>(volume->type));
        line("    %s.dev_number: %u\n", name, static_cast<unsigned>(volume->dev_number));
    }
    const auto list = [&line](const char* name, const SA_WORD* entries, SA_WORD count,
                              SA_WORD most) {
        line("      %s: [ ", name);
        for (SA_WORD i = 0; i < count && i < most; ++i) {
            line("%u ", static_cast<unsigned>(entries[i]));
        }
        line("]\n");
    };
    line("  editable_array_list: [\n");
    for (int slot = 0; slot < static_cast<int>(kMaxArrays); ++slot) {
        const EDITABLE_ARRAY* array = config->editable_array_list[slot];
        if (array == nullptr) {
            continue;
        }
        line("    %i:\n", slot);
        line("      flags: 0x%04x\n", static_cast<unsigned>(array->flags));
        line("      editable_array_number: %u\n",
             static_cast<unsigned>(array->editable_array_number));
        line("      common_drive_type: %u\n", static_cast<unsigned>(array->common_drive_type));
        line("      common_block_size: %u\n", static_cast<unsigned>(array->common_block_size));
        line("      alignment_size_blocks: %u\n",
             static_cast<unsigned>(array->alignment_size_blocks));
        line("      common_drive_size_blocks: %llu\n",
             static_cast<unsigned long long>(array->common_drive_size_blocks));
        line("      offset_to_creatable_space: %llu\n",
             static_cast<unsigned long long>(array->offset_to_creatable_space));
        line("      data_drive_count: %u\n", static_cast<unsigned>(array->data_drive_count));
        line("      spare_drive_count: %u\n", static_cast<unsigned>(array->spare_drive_count));
        line("      logical_drive_count: %u\n", static_cast<unsigned>(array->logical_drive_count));
        list("data_drives", array->data_drives, array->data_drive_count, kEditableMaxArrayDrives);
        list("spare_drives", array->spare_drives, array->spare_drive_count,
             kEditableMaxArrayDrives);
        list("logical_drives", array->logical_drives, array->logical_drive_count,
             kMaxLogicalDrivesSupported);
    }
    line("  ]\n");
    line("  editable_ld_list: [\n");
    for (int slot = 0; slot < static_cast<int>(kMaxLogicalDrivesSupported); ++slot) {
        const EDITABLE_LOGICAL_DRIVE* ld = config->editable_ld_list[slot];
        if (ld == nullptr) {
            continue;
        }
        line("    %i:\n", slot);
        line("      flags: 0x%016llx\n", static_cast<unsigned long long>(ld->flags));
        const struct {
            const char* name;
            unsigned long long value;
        } fields[] = {
            {"ld_number", ld->ld_number},
            {"editable_array_number", ld->editable_array_number},
            {"lu_cache_ld_number", ld->lu_cache_ld_number},
            {"lu_cache_policy", ld->lu_cache_policy},
            {"lu_cache_algorithm", ld->lu_cache_algorithm},
            {"lu_cache_line_size_blocks", ld->lu_cache_line_size_blocks},
            {"RAID_level", ld->RAID_level},
            {"num_parity_groups", ld->num_parity_groups},
            {"strip_size_blocks", ld->strip_size_blocks},
            {"block_size_bytes", ld->block_size_bytes},
            {"physical_drive_offset_block", ld->physical_drive_offset_block},
            {"physical_drive_blocks_per_drive", ld->physical_drive_blocks_per_drive},
            {"drive_size_blocks", ld->drive_size_blocks},
            {"sectors_per_track", ld->sectors_per_track},
            {"logical_drive_accelerator", ld->logical_drive_accelerator},
            {"logical_drive_initialization_method", ld->logical_drive_initialization_method},
        };
        for (const auto& field : fields) {
            line("      %s: %llu\n", field.name, field.value);
        }
        line("      logical_drive_label: [ ");
        for (const char c : ld->logical_drive_label) {
            line("%02x ", static_cast<unsigned>(static_cast<unsigned char>(c)));
        }
        line("]\n");
    }
    line("  ]\n");
    _SC_DebugUnlock();
}
