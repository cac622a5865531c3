// The storage enclosure getters, from the compacted SENSE BUS PARAMETERS copies of the area.
#include "storc_prop_enclosure.h"

#include "storc_cda_main.h"
#include "storc_features.h"
#include "storc_prop_physicaldrive.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"

#include <cstddef>
#include <cstdio>
#include <cstring>

namespace {

constexpr SA_DWORD LIST_LIMIT = 16;
constexpr SA_BYTE UBM_BACKPLANE = 4;

// The valid record of an enclosure; none for a number above 15, an invalid record or records
// that cannot be read.
const SenseBusParametersCopy* Record(PCDA cda, SA_WORD enclosure) {
    if (enclosure >= kMaxStorageEnclosures || !SA_RequestStorageEnclosureRecords(cda) ||
        (cda->se_record_list[enclosure].flags & 0x1) == 0) {
        return nullptr;
    }
    return &cda->se_record_list[enclosure].sense_bus_parameters_buffer;
}

SA_BYTE Type(const SenseBusParametersCopy* record) {
    if (record == nullptr || record->sep_count == 0) {
        return 255;
    }
    switch (record->sep_type[0]) {
    case 0:
        return 0;
    case 1:
        return 1;
    case 2:
        return 2;
    case 3:
        return 3;
    case 4:
    case 5:
        return 5;
    case 6:
    case 7:
        return 4;
    case 10:
        return 6;
    default:
        return 255;
    }
}

SA_WORD WalkList(const SA_WORD* list, SA_DWORD count, SA_WORD previous) {
    if (count > LIST_LIMIT) {
        count = LIST_LIMIT;
    }
    if (previous == SA_NONE) {
        return count > 0 && list[0] != 0 ? list[0] : SA_NONE;
    }
    for (SA_DWORD i = 0; i + 1 < count; ++i) {
        if (list[i] == previous) {
            return list[i + 1] != 0 ? list[i + 1] : SA_NONE;
        }
    }
    return SA_NONE;
}

SA_BYTE PathBits(const SenseBusParametersCopy& record) {
    return static_cast<SA_BYTE>(record.path_p0 | record.path_p1 | record.path_p2 | record.path_p3);
}

// The string getters' shared shape: both argument messages are printed when they apply, then
// the buffer is zeroed and filled from the field of a valid record.
struct TextMessages {
    const char* nullExpression;
    const char* nullExplanation;
    const char* sizeExpression;
    const char* sizeExplanation;
    const char* inquiryExplanation; // none for fields that are not inquiry data
};

char* Text(const char* function, int line, PCDA cda, SA_WORD enclosure, char* buffer,
           std::size_t size, std::size_t limit, bool sizeAbove, const TextMessages& messages,
           std::size_t fieldOffset, std::size_t fieldLength, bool trim, bool ubmOnly) {
    if (buffer == nullptr) {
        _SC_DebugPrint(1, 0, "%s:%d: Assertion `%s' failed: %s\n", function, line,
                       messages.nullExpression, messages.nullExplanation);
    }
    const bool sizeOk = sizeAbove ? size > limit : size >= limit;
    if (!sizeOk) {
        _SC_DebugPrint(1, 0, "%s:%d: Assertion `%s' failed: %s\n", function, line,
                       messages.sizeExpression, messages.sizeExplanation);
    }
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    std::memset(buffer, 0, size);
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr || !sizeOk || (ubmOnly && Type(record) != UBM_BACKPLANE)) {
        return buffer;
    }
    if (messages.inquiryExplanation != nullptr && record->bInquiryValid == 0) {
        char explanation[64] = {};
        std::snprintf(explanation, sizeof(explanation), messages.inquiryExplanation, enclosure);
        _SC_DebugPrint(1, 0,
                       "%s:%d: Assertion `se_record_base->sense_bus_parameters_buffer."
                       "bInquiryValid' failed: %s\n",
                       function, line, explanation);
    }
    const auto* field = reinterpret_cast<const char*>(record) + fieldOffset;
    if (trim) {
        _SA_CopyTrimmed(field, fieldLength, buffer, size - 1, true, true, true, true, 0);
    } else {
        _SA_CopyTrimmed(field, fieldLength, buffer, size - 1, false, false, true, true, 0);
    }
    return buffer;
}

} // namespace

SA_WORD SA_EnumerateStorageEnclosures(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    for (SA_DWORD i = previous == SA_NONE ? 0u : previous + 1u; i < kMaxStorageEnclosures; ++i) {
        if (Record(cda, static_cast<SA_WORD>(i)) != nullptr) {
            return static_cast<SA_WORD>(i);
        }
    }
    return SA_NONE;
}

SA_WORD SA_EnumerateStorageEnclosurePhysicalDrives(PCDA cda, SA_WORD enclosure, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr) {
        return SA_NONE;
    }
    const SA_DWORD bits = record->drive_map_bits < 8 * kDriveBitmapBytes ? record->drive_map_bits
                                                                         : 8 * kDriveBitmapBytes;
    for (SA_DWORD pd = previous == SA_NONE ? 0u : previous + 1u; pd < bits; ++pd) {
        if (SA_BitSet(record->drive_map, pd)) {
            return static_cast<SA_WORD>(pd);
        }
    }
    return SA_NONE;
}

SA_WORD SA_GetStorageEnclosurePhysicalDriveCount(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_WORD count = 0;
    for (SA_WORD pd = SA_EnumerateStorageEnclosurePhysicalDrives(cda, enclosure, SA_NONE);
         pd != SA_NONE; pd = SA_EnumerateStorageEnclosurePhysicalDrives(cda, enclosure, pd)) {
        ++count;
    }
    return count;
}

SA_WORD SA_GetStorageEnclosureBayDrive(PCDA cda, SA_WORD enclosure, SA_BYTE bay) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    for (SA_WORD pd = SA_EnumerateStorageEnclosurePhysicalDrives(cda, enclosure, SA_NONE);
         pd != SA_NONE; pd = SA_EnumerateStorageEnclosurePhysicalDrives(cda, enclosure, pd)) {
        const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, pd);
        if (copy != nullptr && copy->bay_in_box == bay) {
            return pd;
        }
    }
    return SA_NONE;
}

SA_WORD SA_EnumerateStorageEnclosureSEPs(PCDA cda, SA_WORD enclosure, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr) {
        return SA_NONE;
    }
    if (record->sep_count == 0) {
        SC_REPORT_ASSERTION("sep_count > 0", "Zero SEP count for enclosure %u\n", enclosure);
        return SA_NONE;
    }
    return WalkList(record->sep_numbers, record->sep_count, previous);
}

SA_WORD SA_EnumerateStorageEnclosureDevices(PCDA cda, SA_WORD enclosure, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    return record != nullptr ? WalkList(record->device_numbers, record->device_count, previous)
                             : SA_NONE;
}

SA_WORD SA_GetStorageEnclosureCount(PCDA cda, SA_WORD enclosure, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (enclosure >= kMaxStorageEnclosures) {
        return 0;
    }
    if (kind == 1) {
        return SA_RequestStorageEnclosureRecords(cda)
                   ? cda->se_record_list[enclosure].sense_bus_parameters_buffer.count_266
                   : 0;
    }
    if (kind == 2) {
        return SA_GetStorageEnclosurePhysicalDriveCount(cda, enclosure);
    }
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr) {
        return 0;
    }
    if (kind == 3) {
        return record->sep_count;
    }
    return kind == 4 ? record->device_count : 0;
}

SA_BYTE SA_GetStorageEnclosureType(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    return Type(Record(cda, enclosure));
}

SA_BYTE SA_GetStorageEnclosureFlagState(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr) {
        return 255;
    }
    const SA_WORD flags = SA_Read16(record->drive_bay_map, 0);
    return (flags & 0x2) != 0 ? 0 : (flags & 0x1) != 0 ? 1 : 2;
}

SA_WORD SA_GetStorageEnclosureStatus(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr) {
        return 0;
    }
    const SA_BYTE h0 = record->health[0];
    const SA_BYTE h1 = record->health[1];
    const SA_BYTE h2 = record->health[2];
    SA_WORD status = 0x30;
    if ((h2 & 0x1) != 0) {
        status = (h0 & 0x2) != 0 ? 0x23 : (h0 & 0x10) != 0 ? 0x12 : 0;
    }
    if ((h2 & 0x8) == 0) {
        status = static_cast<SA_WORD>(status + 0x40);
    } else if ((h0 & 0x8) != 0) {
        status = static_cast<SA_WORD>(status + 0x82);
    }
    if ((h2 & 0x2) == 0) {
        status = static_cast<SA_WORD>(status + 0x0C);
    } else if ((h1 & 0x2) != 0) {
        status = static_cast<SA_WORD>(status + 0x0B);
    } else if ((h1 & 0x1) != 0) {
        status = static_cast<SA_WORD>(status + 6);
    }
    if (record->path_p0 != 0 || record->path_p1 != 0) {
        if (record->path_p1 != 0) {
            status = static_cast<SA_WORD>(status + 0x202);
        } else if ((record->connection_info & 0x6000) != 0) {
            status = static_cast<SA_WORD>(status + 0x102);
        }
    }
    return status;
}

SA_BYTE SA_GetStorageEnclosurePathCount(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    return record != nullptr ? static_cast<SA_BYTE>(_SA_CountSetBits32(PathBits(*record))) : 0;
}

SA_WORD SA_GetStorageEnclosurePathInfo(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr) {
        return 0;
    }
    SA_WORD info = static_cast<SA_WORD>((record->path_p1 << 8) | record->path_p2);
    if (record->active_path_index < 8) {
        info = static_cast<SA_WORD>(info | (1u << record->active_path_index));
    } else {
        SC_REPORT_ASSERTION("active_path_index < 8",
                            "Invalid active path index (%u) for enclosure %u\n",
                            record->active_path_index, enclosure);
    }
    return info;
}

char* SA_GetStorageEnclosurePathName(PCDA cda, SA_WORD enclosure, SA_BYTE path, SA_BYTE kind,
                                     char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        SC_REPORT_ASSERTION("path_name_buffer && buffer_size > 0",
                            "Invalid buffer for device path\n");
        return buffer;
    }
    std::memset(buffer, 0, size);
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr || size <= 27 || path >= 8 ||
        path >= SA_GetStorageEnclosurePathCount(cda, enclosure) || kind < 1 || kind > 3) {
        return buffer;
    }
    if (kind == 1 || kind == 2) {
        char name[9] = {};
        if (SA_ControllerReportsConnectorNames(cda)) {
            _SA_CopyTrimmed(record->path_connector_names[path], 8, name, 8, true, true, true, true,
                            0);
        }
        if (name[0] == 0) {
            _SA_CopyTrimmed(record->path_connectors[path], 2, name, 8, true, true, true, true, 0);
        }
        SC_STRCOPY(buffer, size, std::strcmp(name, "??") == 0 ? "Unknown" : name);
    }
    if (kind == 1) {
        _SC_StrCat(buffer, size, ":", __FILE__, __LINE__);
    }
    if (kind == 1 || kind == 3) {
        char box[8] = {};
        const SA_BYTE number = record->path_boxes[path];
        if (number == 255) {
            std::snprintf(box, sizeof(box), "Unknown");
        } else {
            std::snprintf(box, sizeof(box), "%u", number);
        }
        _SC_StrCat(buffer, size, box, __FILE__, __LINE__);
    }
    return buffer;
}

char* SA_GetStorageEnclosureVendorID(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size) {
    static const TextMessages messages = {"vendor_id_buffer != NULL",
                                          "Destination for enclosure vendor ID NULL",
                                          "buffer_size > sizeof(((BOX_INQUIRY_DATA*)0)->sVendorID)",
                                          "Destination for enclosure vendor ID not large enough",
                                          "Inquiry data for enclosure %u is not valid"};
    return Text(__func__, __LINE__, cda, enclosure, buffer, size, 8, true, messages,
                offsetof(SenseBusParametersCopy, head) + 8, 8, true, false);
}

char* SA_GetStorageEnclosureProductID(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size) {
    static const TextMessages messages = {
        "product_id_buffer != NULL", "Destination for enclosure product ID NULL",
        "buffer_size > sizeof(((BOX_INQUIRY_DATA*)0)->sProductID)",
        "Destination for storage product ID not large enough",
        "Inquiry data for se %u is not valid"};
    return Text(__func__, __LINE__, cda, enclosure, buffer, size, 16, true, messages,
                offsetof(SenseBusParametersCopy, head) + 16, 16, true, false);
}

char* SA_GetStorageEnclosureSerialNumber(PCDA cda, SA_WORD enclosure, char* buffer,
                                         std::size_t size) {
    static const TextMessages messages = {
        "serial_num_id_buffer != NULL", "Destination for enclosure s/n NULL",
        "buffer_size > sizeof(((SENSE_BUS_PARAMETERS*)0)->sChassisSerialNumber)",
        "Destination for enclosure s/n not large enough", nullptr};
    return Text(__func__, __LINE__, cda, enclosure, buffer, size, 40, true, messages,
                offsetof(SenseBusParametersCopy, sChassisSerialNumber), 40, true, false);
}

char* SA_GetUBMBackplanePartNumber(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size) {
    static const TextMessages messages = {
        "part_number_buffer != NULL", "Destination for UBM part number NULL",
        "buffer_size >= sizeof(cda->se_record_list[se_number].sense_bus_parameters_buffer."
        "ubmBackplaneInfo.sPartNumber) + 1",
        "Destination for UBM part number not large enough", nullptr};
    return Text(__func__, __LINE__, cda, enclosure, buffer, size, 33, false, messages,
                offsetof(SenseBusParametersCopy, ubmBackplaneInfo) + 8, 32, false, true);
}

char* SA_GetUBMBackplaneProductString(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size) {
    static const TextMessages messages = {
        "product_string_buffer != NULL", "Destination for UBM backplane product string NULL",
        "buffer_size >= sizeof(cda->se_record_list[se_number].sense_bus_parameters_buffer."
        "ubmBackplaneInfo.sProductString) + 1",
        "Destination for UBM backplane product string not large enough", nullptr};
    return Text(__func__, __LINE__, cda, enclosure, buffer, size, 33, false, messages,
                offsetof(SenseBusParametersCopy, ubmBackplaneInfo) + 40, 32, true, true);
}

char* SA_GetUBMBackplaneVersion(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("ubm_version_buffer != NULL",
                            "Destination for UBM backplane version NULL\n");
    }
    if (size < 8) {
        SC_REPORT_ASSERTION("buffer_size >= kMinGetUBMBackplaneVersionBufferLength",
                            "Destination for UBM backplane version not large enough\n");
    }
    if (buffer == nullptr || size == 0) {
        return buffer;
    }
    std::memset(buffer, 0, size);
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record != nullptr && size >= 8 && Type(record) == UBM_BACKPLANE) {
        const SA_BYTE major = record->ubmBackplaneInfo[0];
        const SA_BYTE minor = record->ubmBackplaneInfo[1];
        std::snprintf(buffer, size, minor < 10 ? "%u.0%u" : "%u.%u", major, minor);
    }
    return buffer;
}

SA_WORD SA_GetUBMBackplaneValue16(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    return Type(record) == UBM_BACKPLANE ? SA_Read16(record->ubmBackplaneInfo, 2) : 0;
}

SA_DWORD SA_GetUBMBackplaneValue32(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 0xFFFFFFFF);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    return Type(record) == UBM_BACKPLANE ? SA_Read32(record->ubmBackplaneInfo, 4) : 0xFFFFFFFF;
}

SA_BYTE SA_GetUBMBackplaneBoxOnPort(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr) {
        return 255;
    }
    return Type(record) == UBM_BACKPLANE ? record->box_on_port : 254;
}

SA_INT32 SA_GetUBMBackplaneVersionNumber(PCDA cda, SA_WORD enclosure) {
    SA_LOCK_CDA_OR_RETURN(cda, -1);
    const SenseBusParametersCopy* record = Record(cda, enclosure);
    if (record == nullptr) {
        return -1;
    }
    if (Type(record) != UBM_BACKPLANE) {
        return -2;
    }
    return (record->ubmBackplaneInfo[0] << 8) | record->ubmBackplaneInfo[1];
}
