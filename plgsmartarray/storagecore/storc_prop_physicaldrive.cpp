// The physical drive getters, from the drive's record in the controller data area and its copy
// of the IDENTIFY PHYSICAL DEVICE reply (BMIC 0x15), and the few that read the controller afresh.
#include "storc_prop_physicaldrive.h"

#include "storc_cda_main.h"
#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_port.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"
#include "sysc_info.h"

#include <cstdio>
#include <cstring>

namespace {

SA_WORD PhysicalDriveBound(PCDA cda) {
    const SA_WORD bound =
        SA_Read16(cda->identify_controller_buffer, IdentifyController::PHYSICAL_DRIVE_BOUND);
    return bound < kMaxPhysicalDrivesSupported ? bound : kMaxPhysicalDrivesSupported;
}

const IdentifyPhysicalDriveCopy* Drive(PCDA cda, SA_WORD physicalDrive) {
    return _SA_PhysicalDriveIdentify(cda, physicalDrive);
}

void CopyTrimmed(const char* field, std::size_t length, char* buffer, std::size_t size) {
    _SA_CopyTrimmed(field, length, buffer, size - 1, true, true, true, true, 0);
}

// The text getters' entry: a missing buffer and a buffer too small are reported in the
// library's assertion form, anything else is zeroed; true when the field may be written.
bool PrepareText(char* buffer, std::size_t size, std::size_t minimum, const char* function,
                 int line, const char* nullExpression, const char* nullText,
                 const char* sizeExpression, const char* sizeText) {
    if (buffer == nullptr) {
        _SC_DebugPrint(1, 0, "%s:%d: Assertion `%s' failed: %s\n", function, line, nullExpression,
                       nullText);
        return false;
    }
    std::memset(buffer, 0, size);
    if (size < minimum) {
        _SC_DebugPrint(1, 0, "%s:%d: Assertion `%s' failed: %s\n", function, line, sizeExpression,
                       sizeText);
        return false;
    }
    return true;
}

#define SA_PREPARE_TEXT(buffer, size, minimum, nullExpression, nullText, sizeExpression, sizeText) \
    PrepareText(buffer, size, minimum, __func__, __LINE__, nullExpression, nullText,               \
                sizeExpression, sizeText)

SA_BYTE PopCount8(SA_BYTE value) {
    return static_cast<SA_BYTE>(_SA_CountSetBits32(value));
}

char* HexIdentifier(const SA_BYTE* bytes, std::size_t count, char* buffer, std::size_t size) {
    _SA_BytesToHexSafe(buffer, size, bytes, count);
    return buffer;
}

// "??" is what a controller reports for a connector it cannot name.
void AppendConnector(char* buffer, std::size_t size, const char* name) {
    SC_STRCOPY(buffer + std::strlen(buffer), size - std::strlen(buffer),
               std::strcmp(name, "??") == 0 ? "Unknown" : name);
}

void AppendNumber(char* buffer, std::size_t size, SA_BYTE value) {
    char text[8] = {};
    if (value == 255) {
        std::snprintf(text, sizeof(text), "Unknown");
    } else {
        std::snprintf(text, sizeof(text), "%u", value);
    }
    _SC_StrCat(buffer, size, text, __FILE__, __LINE__);
}

std::size_t LocationMinimum(SA_BYTE type, bool withBay) {
    return type == 1 ? (withBay ? 25u : 17u) : type == 2 ? 9u : 8u;
}

void BuildLocation(SA_BYTE type, bool withBay, const char* connector, SA_BYTE box, SA_BYTE bay,
                   char* buffer, std::size_t size) {
    if (type == 1 || type == 2) {
        AppendConnector(buffer, size, connector);
    }
    if (type == 1) {
        _SC_StrCat(buffer, size, ":", __FILE__, __LINE__);
    }
    if (type == 1 || type == 3) {
        AppendNumber(buffer, size, box);
    }
    if (withBay && (type == 1 || type == 4)) {
        if (type == 1) {
            _SC_StrCat(buffer, size, ":", __FILE__, __LINE__);
        }
        AppendNumber(buffer, size, bay);
    }
}

void Name(const char* field, std::size_t length, char* out, std::size_t outSize) {
    std::memset(out, 0, outSize);
    CopyTrimmed(field, length, out, outSize);
}

} // namespace

const IdentifyPhysicalDriveCopy* _SA_PhysicalDriveIdentify(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    if (physicalDrive >= kMaxPhysicalDrivesSupported ||
        !SA_RequestIdentifyPhysicalDriveBuffer(cda, physicalDrive)) {
        return nullptr;
    }
    return &cda->physical_drives[physicalDrive].identify_physical_drive_buffer;
}

bool _SA_IsPhysicalDeviceKnown(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return physicalDrive < kMaxPhysicalDrivesSupported && SA_RequestIdentifyControllerBuffer(cda) &&
           physicalDrive < PhysicalDriveBound(cda) && SA_RequestArrayRecords(cda) &&
           (cda->physical_drives[physicalDrive].flags & (kPdUsable | kPdMapped)) != 0;
}

SA_WORD SA_EnumerateControllerPhysicalDrives(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestIdentifyControllerBuffer(cda) || !SA_RequestArrayRecords(cda)) {
        return SA_NONE;
    }
    const SA_WORD bound = PhysicalDriveBound(cda);
    for (SA_DWORD pd = previous == SA_NONE ? 0u : previous + 1u; pd < bound; ++pd) {
        if ((cda->physical_drives[pd].flags & kPdUsable) != 0) {
            return static_cast<SA_WORD>(pd);
        }
    }
    return SA_NONE;
}

SA_WORD SA_EnumerateControllerBootCandidatePhysicalDrives(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_ControllerSupportsPerConnectorModes(cda)) {
        return SA_NONE;
    }
    for (SA_WORD pd = SA_EnumerateControllerPhysicalDrives(cda, previous); pd != SA_NONE;
         pd = SA_EnumerateControllerPhysicalDrives(cda, pd)) {
        if (_SA_IsPhysicalDriveBootCandidate(cda, pd)) {
            return pd;
        }
    }
    return SA_NONE;
}

bool _SA_IsPhysicalDriveBootCandidate(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if ((SA_GetPhysicalDriveCondition(cda, physicalDrive) & 0x24001) != 0x20001) {
        return false;
    }
    char id[33] = {};
    SA_GetPhysicalDriveBootVolumeID(cda, physicalDrive, id, sizeof(id));
    return id[0] != 0 && std::strcmp(id, "00000000000000000000000000000000") != 0;
}

SA_WORD SA_EnumerateControllerEnclosureDevices(PCDA cda, SA_WORD previous) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestIdentifyControllerBuffer(cda) || !SA_RequestArrayRecords(cda)) {
        return SA_NONE;
    }
    const SA_WORD bound = PhysicalDriveBound(cda);
    for (SA_DWORD pd = previous == SA_NONE ? 0u : previous + 1u; pd < bound; ++pd) {
        if ((cda->physical_drives[pd].flags & kPdMapped) != 0 &&
            _SA_GetPhysicalDeviceClass(cda, static_cast<SA_WORD>(pd)) == 1) {
            return static_cast<SA_WORD>(pd);
        }
    }
    return SA_NONE;
}

char* SA_GetEnclosureFirmwareVersion(PCDA cda, SA_WORD device, char* buffer, std::size_t size) {
    return SA_GetPhysicalDriveFirmwareVersion(cda, device, buffer, size);
}

char* SA_GetEnclosureLocation(PCDA cda, SA_WORD device, SA_BYTE type, char* buffer,
                              std::size_t size) {
    return SA_GetPhysicalDriveLocation(cda, device, type, buffer, size);
}

char* SA_GetEnclosureModel(PCDA cda, SA_WORD device, char* buffer, std::size_t size) {
    return SA_GetPhysicalDriveModel(cda, device, buffer, size);
}

char* SA_GetEnclosureWWID(PCDA cda, SA_WORD device, char* buffer, std::size_t size, bool asHex) {
    return SA_GetPhysicalDriveWWID(cda, device, buffer, size, asHex);
}

SA_BYTE _SA_GetPhysicalDeviceClass(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 255;
    }
    switch (copy->device_type) {
    case 1:
    case 2:
    case 9:
    case 10:
        return 0;
    case 5:
        return 1;
    case 6:
        return 2;
    case 7:
        return 3;
    case 8:
        return 4;
    case 255:
        return 5;
    default:
        return 255;
    }
}

SA_DWORD SA_GetPhysicalDriveType(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || !SA_RequestArrayRecords(cda)) {
        return 0;
    }
    const SA_WORD flags = cda->physical_drives[physicalDrive].flags;
    SA_DWORD type = 0;
    switch (copy->device_type) {
    case 1:
        type = 0x2;
        break;
    case 2:
        type = 0x1;
        break;
    case 9:
        type = 0x14;
        break;
    case 10:
        type = 0x8;
        break;
    default:
        break;
    }
    if (copy->device_type != 9) {
        if (copy->rotational_speed == 1 && (copy->extra_flags & 0x20) != 0) {
            type |= 0x10;
        } else if (copy->rotational_speed != 0 || (flags & kPdConfigured) != 0) {
            type |= 0x20;
            if ((copy->misc_flags & 0x800) != 0) {
                type |= 0x100;
            } else if ((copy->misc_flags & 0x1000) != 0) {
                type |= 0x200;
            } else if ((copy->misc_flags & 0x2000) != 0) {
                type |= 0x400;
            }
        }
    }
    if ((flags & kPdConfigured) != 0) {
        type |= 0x80;
    }
    if ((flags & kPdInEnclosure) != 0) {
        type |= 0x1000;
    }
    if ((flags & kPdDriveFlagsFeature) != 0) {
        type |= 0x800;
    }
    return type;
}

SA_BYTE SA_GetPhysicalDriveRole(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (physicalDrive >= kMaxPhysicalDrivesSupported || !SA_RequestArrayRecords(cda)) {
        return 0;
    }
    return cda->physical_drives[physicalDrive].role;
}

SA_WORD SA_GetPhysicalDriveArray(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (physicalDrive >= kMaxPhysicalDrivesSupported || !SA_RequestArrayRecords(cda)) {
        return SA_NONE;
    }
    for (SA_WORD a = 0; a < cda->array_count; ++a) {
        if (SA_BitSet(cda->arrays[a].data_drive_bitmap, physicalDrive) ||
            SA_BitSet(cda->arrays[a].spare_drive_bitmap, physicalDrive)) {
            return a;
        }
    }
    return SA_NONE;
}

SA_QWORD SA_GetPhysicalDriveSize(PCDA cda, SA_WORD physicalDrive, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 0;
    }
    const PhysicalDriveRecord& record = cda->physical_drives[physicalDrive];
    const SA_QWORD block = record.logical_block_size;
    switch (kind) {
    case 1:
        return record.total_blocks;
    case 2:
        return record.total_blocks * block;
    case 3:
        return record.usable_blocks;
    case 4:
        return record.usable_blocks * block;
    case 5:
        return record.logical_block_size;
    case 6:
        return record.physical_block_size;
    case 7:
        return copy->reserved_blocks;
    case 8:
        return copy->reserved_blocks * block;
    default:
        return 0;
    }
}

char* SA_GetPhysicalDriveSerialNumber(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                      std::size_t size) {
    if (SA_PREPARE_TEXT(buffer, size, 41, "serial_number_buffer != NULL",
                        "Destination for pd s/n NULL", "buffer_size > 40",
                        "Destination for pd s/n not large enough")) {
        SA_LOCK_CDA_OR_RETURN(cda, buffer);
        if (const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive)) {
            CopyTrimmed(copy->sDriveSerialNumber, sizeof(copy->sDriveSerialNumber), buffer, size);
        }
    }
    return buffer;
}

char* SA_GetPhysicalDriveFirmwareVersion(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                         std::size_t size) {
    if (SA_PREPARE_TEXT(buffer, size, 9, "firmware_version_buffer != NULL",
                        "Destination for pd fw version NULL", "buffer_size > 8",
                        "Destination for pd fw version not large enough")) {
        SA_LOCK_CDA_OR_RETURN(cda, buffer);
        if (const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive)) {
            CopyTrimmed(copy->sDriveFirmwareRevision, sizeof(copy->sDriveFirmwareRevision), buffer,
                        size);
        }
    }
    return buffer;
}

char* SA_GetPhysicalDriveMinFirmwareVersion(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                            std::size_t size) {
    if (SA_PREPARE_TEXT(buffer, size, 9, "firmware_version_buffer != NULL",
                        "Destination for pd minimum fw version NULL", "buffer_size > 8",
                        "Destination for pd minimum fw version not large enough")) {
        SA_LOCK_CDA_OR_RETURN(cda, buffer);
        if (const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive)) {
            CopyTrimmed(copy->sMinimumGoodFirmwareRevision,
                        sizeof(copy->sMinimumGoodFirmwareRevision), buffer, size);
        }
    }
    return buffer;
}

char* SA_GetPhysicalDriveModel(PCDA cda, SA_WORD physicalDrive, char* buffer, std::size_t size) {
    if (SA_PREPARE_TEXT(buffer, size, 49, "model_buffer != NULL", "Destination for pd model NULL",
                        "buffer_size > 48", "Destination for pd model not large enough")) {
        SA_LOCK_CDA_OR_RETURN(cda, buffer);
        if (const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive)) {
            CopyTrimmed(copy->sFullLengthDeviceModel, sizeof(copy->sFullLengthDeviceModel), buffer,
                        size);
        }
    }
    return buffer;
}

char* SA_GetPhysicalDriveVendorID(PCDA cda, SA_WORD physicalDrive, char* buffer, std::size_t size) {
    if (SA_PREPARE_TEXT(buffer, size, 9, "vendor_buffer != NULL", "Destination for pd vendor NULL",
                        "buffer_size >= 9", "Destination for pd vendor not large enough")) {
        SA_LOCK_CDA_OR_RETURN(cda, buffer);
        if (const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive)) {
            CopyTrimmed(copy->sFullLengthDeviceModel, 8, buffer, size);
        }
    }
    return buffer;
}

char* SA_GetPhysicalDriveProductID(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                   std::size_t size) {
    if (SA_PREPARE_TEXT(buffer, size, 41, "product_buffer != NULL",
                        "Destination for pd product NULL", "buffer_size >= 41",
                        "Destination for pd product not large enough")) {
        SA_LOCK_CDA_OR_RETURN(cda, buffer);
        if (const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive)) {
            CopyTrimmed(copy->sFullLengthDeviceModel + 8, 40, buffer, size);
        }
    }
    return buffer;
}

char* SA_GetPhysicalDriveWWID(PCDA cda, SA_WORD physicalDrive, char* buffer, std::size_t size,
                              bool asHex) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("wwid_buffer != NULL", "Destination for pd WWID NULL\n");
        return buffer;
    }
    std::memset(buffer, 0, size);
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (physicalDrive >= kMaxPhysicalDrivesSupported || !SA_RequestIdentifyControllerBuffer(cda) ||
        physicalDrive >= PhysicalDriveBound(cda) || !SA_RequestArrayRecords(cda)) {
        return buffer;
    }
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return buffer;
    }
    if (asHex) {
        std::size_t length = sizeof(copy->bWWID);
        while (length > 8 && copy->bWWID[length - 1] == 0) {
            --length;
        }
        if (size <= 2 * length) {
            SC_REPORT_ASSERTION("buffer_size > 2 * wwid_length",
                                "Destination for pd WWID (hex string) not large enough\n");
            return buffer;
        }
        return HexIdentifier(copy->bWWID, length, buffer, size);
    }
    if (size < sizeof(copy->bWWID)) {
        SC_REPORT_ASSERTION("buffer_size >= sizeof(bWWID)",
                            "Destination for pd WWID (binary) may not be large enough\n");
    }
    std::memcpy(buffer, copy->bWWID, size < sizeof(copy->bWWID) ? size : sizeof(copy->bWWID));
    return buffer;
}

char* SA_GetPhysicalDriveBootVolumeID(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                      std::size_t size) {
    if (buffer == nullptr) {
        return buffer;
    }
    std::memset(buffer, 0, size);
    if (size <= 32) {
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive)) {
        HexIdentifier(copy->bDeviceUniqueID, sizeof(copy->bDeviceUniqueID), buffer, size);
    }
    return buffer;
}

char* SA_GetPhysicalDriveUniqueVolumeID(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                        std::size_t size) {
    if (!SA_PREPARE_TEXT(buffer, size, 33, "unique_volume_id_buffer != NULL",
                         "Destination for pd unique volume ID NULL", "buffer_size >= 33",
                         "Destination for pd unique volume ID not large enough")) {
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return buffer;
    }
    static const SA_BYTE zeros[8] = {};
    static const SA_BYTE spaces[8] = {' ', ' ', ' ', ' ', ' ', ' ', ' ', ' '};
    const SA_BYTE* tail = copy->bDeviceUniqueID + 8;
    const bool whole = (SA_GetPhysicalDriveType(cda, physicalDrive) & 0x4) != 0 &&
                       std::memcmp(tail, zeros, 8) != 0 && std::memcmp(tail, spaces, 8) != 0;
    return HexIdentifier(copy->bDeviceUniqueID, whole ? 16 : 8, buffer, size);
}

SA_BYTE SA_GetPhysicalDriveBootVolumeFlags(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!_SA_IsPhysicalDriveBootCandidate(cda, physicalDrive)) {
        return 0;
    }
    char id[33] = {};
    char primary[33] = {};
    char secondary[33] = {};
    SA_GetPhysicalDriveBootVolumeID(cda, physicalDrive, id, sizeof(id));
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

SA_BYTE SA_GetPhysicalDriveCurrentTemperature(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    return copy != nullptr ? copy->current_temperature : 0;
}

SA_BYTE SA_GetPhysicalDriveMaximumTemperature(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    return copy != nullptr ? copy->maximum_temperature : 0;
}

SA_BYTE SA_GetPhysicalDriveTemperatureThreshold(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    return copy != nullptr ? copy->temperature_threshold : 255;
}

SA_WORD SA_ReadPhysicalDriveTemperatures(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (physicalDrive >= kMaxPhysicalDrivesSupported) {
        return 0;
    }
    auto* reply = static_cast<SA_BYTE*>(SC_MALLOC(kIdentifyPhysicalDeviceLength));
    if (reply == nullptr) {
        return 0;
    }
    SA_WORD temperatures = 0;
    if (_SA_IdentifyPhysicalDevice(cda, physicalDrive, reply)) {
        temperatures = static_cast<SA_WORD>((reply[1794] << 8) | reply[1792]);
    }
    SC_FREE(reply);
    return temperatures;
}

SA_DWORD SA_GetPhysicalDriveRotationalSpeed(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || copy->device_type > 2 || copy->rotational_speed < 2) {
        return 0;
    }
    return (copy->rotational_speed + 50) / 100 * 100;
}

SA_WORD SA_GetPhysicalDrivePowerOnHours(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_ControllerSupportsDriveWearReporting(cda, physicalDrive)) {
        return 0;
    }
    return Drive(cda, physicalDrive)->power_on_hours;
}

SA_WORD SA_GetPhysicalDriveEnduranceUsed(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0xFFFF);
    if (!SA_ControllerSupportsDriveWearReporting(cda, physicalDrive)) {
        return 0xFFFF;
    }
    const SA_WORD used = Drive(cda, physicalDrive)->endurance_used;
    return (used & 0x8000) != 0 ? 100 : static_cast<SA_WORD>(used / 100);
}

SA_BYTE SA_GetPhysicalDriveCarrierApplicationVersion(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    return copy != nullptr && copy->carrier_authentication_state == 1
               ? copy->carrier_application_version
               : 0;
}

SA_BYTE SA_GetPhysicalDriveCarrierAuthenticationStatus(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || !SA_ControllerSupportsCarrierAuthentication(cda)) {
        return 0;
    }
    switch (copy->carrier_authentication_state) {
    case 0:
        return 3;
    case 1:
        return 1;
    case 2:
        return 2;
    default:
        return 0;
    }
}

SA_BYTE SA_GetPhysicalDriveSanitizeLock(PCDA cda, SA_WORD physicalDrive) {
    if (physicalDrive >= kMaxPhysicalDrivesSupported) {
        return 3;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 3);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || !SA_RequestIdentifyControllerBuffer(cda) ||
        physicalDrive >= PhysicalDriveBound(cda) || SA_ControllerSupportsSanitizeLock(cda) == 0) {
        return 3;
    }
    return (copy->extended_state >> 2) & 0x0F;
}

SA_BYTE SA_GetPhysicalDriveExtendedStateLowBits(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (physicalDrive >= kMaxPhysicalDrivesSupported || !SA_RequestIdentifyControllerBuffer(cda) ||
        physicalDrive >= PhysicalDriveBound(cda) || !SA_RequestArrayRecords(cda) ||
        (SA_GetPhysicalDriveType(cda, physicalDrive) & 0x2) == 0) {
        return 0;
    }
    return Drive(cda, physicalDrive)->extended_state & 0x3;
}

SA_WORD SA_GetPhysicalDriveEraseMethods(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || !SA_RequestArrayRecords(cda)) {
        return 0;
    }
    SA_CONNECTOR_INFO info{};
    const SA_WORD connector = SA_GetPhysicalDriveConnector(cda, physicalDrive);
    const bool known = connector != SA_NONE &&
                       SA_GetControllerConnectorInfo(cda, connector, &info) &&
                       info.current_mode <= 2;
    const SA_BYTE m = info.current_mode;
    bool eraseAllowed = false;
    bool sanitizeAllowed = false;
    if (known) {
        SA_BYTE length = 0;
        const SA_BYTE* page = _SA_SenseFeatureField(cda, 0x04, 0x02, &length);
        const bool present = SA_RequestSenseFeatureBuffer(cda) && page != nullptr &&
                             page[0] == 0x04 && page[1] == 0x02;
        if (present) {
            eraseAllowed = (_SA_FeatureByte(cda, 0x04, 0x02, 0) >> m & 0x1) != 0;
            sanitizeAllowed = (_SA_FeatureByte(cda, 0x04, 0x02, 1) >> m & 0x1) != 0;
        } else {
            eraseAllowed = m == 0;
            sanitizeAllowed = m == 0;
        }
    }
    SA_WORD methods = 0;
    if (SA_ControllerSupportsErase(cda) && eraseAllowed) {
        methods |= 0x7;
    }
    const SA_BYTE s = copy->sanitize_support;
    if (SA_ControllerSupportsSanitize(cda) && cda->controller_class > 3 && (s & 0x80) == 0 &&
        sanitizeAllowed) {
        if ((s & 0x40) != 0) {
            methods |= 0x8000;
        }
        if ((s & 0x01) != 0) {
            methods |= (s & 0x10) != 0 ? 0x18 : 0x8;
        }
        if ((s & 0x02) != 0) {
            methods |= (s & 0x10) != 0 ? 0x60 : 0x20;
        }
        if ((s & 0x04) != 0) {
            methods |= (s & 0x10) != 0 ? 0x180 : 0x80;
        }
    }
    return methods;
}

SA_WORD SA_GetPhysicalDriveBoxIndex(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0xFFFF);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    return copy != nullptr ? copy->box_index : 0xFFFF;
}

SA_WORD SA_GetPhysicalDrivePhyCount(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    return copy != nullptr ? copy->phy_count : 0;
}

SA_DWORD SA_GetPhysicalDriveControllerPhyRange(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0xFFFFFFFF);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 0xFFFFFFFF;
    }
    SA_DWORD lowest = 0xFFFF;
    SA_DWORD highest = 0xFFFF;
    for (SA_DWORD bit = 0; bit < 8 * sizeof(copy->controller_phy_map); ++bit) {
        if (SA_BitSet(copy->controller_phy_map, bit)) {
            lowest = lowest == 0xFFFF ? bit : lowest;
            highest = bit;
        }
    }
    return (highest << 16) | lowest;
}

SA_BYTE _SA_GetPhysicalDevicePhyConnectedDeviceType(PCDA cda, SA_WORD physicalDrive, SA_WORD phy) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 255;
    }
    if (phy >= copy->phy_count || phy >= 256) {
        SC_REPORT_ASSERTION("phy_number < phy_count", "Invalid phy number parameter");
        return 255;
    }
    const SA_BYTE type = copy->connected_device_type[phy];
    return type <= 9 ? type : 255;
}

SA_DWORD SA_GetPhysicalDevicePhyLinkRate(PCDA cda, SA_WORD physicalDrive, SA_WORD phy) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 0;
    }
    const SA_DWORD protocol =
        (SA_GetPhysicalDriveType(cda, physicalDrive) & 0x4) != 0 ? 0x20000000 : 0x10000000;
    const SA_DWORD phys = copy->phy_count < 256 ? copy->phy_count : 256;
    SA_DWORD maximum = 0;
    SA_DWORD negotiated = 0;
    SA_DWORD physical = 0;
    if (phy == kAnyPhyNumber) {
        const auto pick = [phys](const SA_BYTE* table) -> SA_DWORD {
            for (SA_DWORD p = 0; p < phys; ++p) {
                if (table[p] >= 8 && table[p] <= 12) {
                    return table[p];
                }
            }
            return phys > 0 ? table[phys - 1] : 0;
        };
        maximum = pick(copy->max_link_rate);
        negotiated = pick(copy->negotiated_link_rate);
        physical = pick(copy->negotiated_physical_link_rate);
    } else if (phy < phys) {
        maximum = copy->max_link_rate[phy];
        negotiated = copy->negotiated_link_rate[phy];
        physical = copy->negotiated_physical_link_rate[phy];
    } else {
        SC_REPORT_ASSERTION("phy_number < phy_count", "Invalid phy number parameter");
        SC_REPORT_ASSERTION("phy_number < phy_count", "Invalid phy number param");
    }
    return protocol | (maximum << 16) | (negotiated << 8) | physical;
}

SA_BYTE SA_GetPhysicalDevicePathCount(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 0;
    }
    return PopCount8(static_cast<SA_BYTE>(copy->redundant_path_present_map |
                                          copy->redundant_path_failure_map | copy->active_path_map |
                                          copy->second_present_map));
}

namespace {

SA_BYTE ActivePaths(const IdentifyPhysicalDriveCopy& copy, SA_WORD physicalDrive) {
    SA_BYTE map = copy.active_path_map;
    if (copy.bActivePathNumber < 8) {
        map = static_cast<SA_BYTE>(map | (1u << copy.bActivePathNumber));
    } else {
        SC_REPORT_ASSERTION("active_path_number < 8",
                            "Invalid active path index (%u) in identify for pd %u",
                            copy.bActivePathNumber, physicalDrive);
    }
    return map;
}

} // namespace

SA_WORD SA_GetPhysicalDevicePathInfo(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 0;
    }
    return static_cast<SA_WORD>((copy->redundant_path_failure_map << 8) |
                                ActivePaths(*copy, physicalDrive));
}

SA_BYTE SA_GetPhysicalDevicePhyMap(PCDA cda, SA_WORD physicalDrive, SA_BYTE mapType) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 0;
    }
    switch (mapType) {
    case 1:
        return ActivePaths(*copy, physicalDrive);
    case 2:
        return static_cast<SA_BYTE>(copy->second_present_map | copy->redundant_path_present_map);
    case 3:
        return copy->redundant_path_failure_map;
    default:
        _SC_DebugPrint(1, 0, "Invalid map_type parameter.");
        return 0;
    }
}

bool SA_HasPhysicalDriveRedundantPaths(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return false;
    }
    const auto present =
        static_cast<SA_BYTE>(copy->redundant_path_present_map | copy->second_present_map);
    return PopCount8(static_cast<SA_BYTE>(present & ~copy->redundant_path_failure_map)) > 1;
}

SA_WORD SA_EnumeratePhysicalDrivePorts(PCDA cda, SA_WORD physicalDrive, SA_WORD connector) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (physicalDrive >= kMaxPhysicalDrivesSupported || !SA_RequestIdentifyControllerBuffer(cda) ||
        physicalDrive >= PhysicalDriveBound(cda)) {
        return SA_NONE;
    }
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return SA_NONE;
    }
    SA_WORD indexes[4];
    for (SA_DWORD path = 0; path < 4; ++path) {
        const SA_BYTE number = copy->path_connector_numbers[path];
        indexes[path] = number == kInvalidConnectorNumber
                            ? SA_NONE
                            : SA_GetControllerConnectorIndex(cda, number);
    }
    SA_DWORD start = 0;
    if (connector != SA_NONE) {
        start = 4;
        for (SA_DWORD path = 0; path < 4; ++path) {
            if (indexes[path] == connector) {
                start = path + 1;
                break;
            }
        }
    }
    for (SA_DWORD path = start; path < 4; ++path) {
        if (indexes[path] != SA_NONE && indexes[path] != connector) {
            return indexes[path];
        }
    }
    return SA_NONE;
}

SA_WORD SA_GetPhysicalDrivePathConnectorIndex(PCDA cda, SA_WORD physicalDrive, SA_WORD index) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || !SA_ControllerSupportsPerConnectorModes(cda)) {
        return SA_NONE;
    }
    const SA_DWORD paths = copy->phy_count < 4 ? copy->phy_count : 4;
    if (index == SA_NONE) {
        for (SA_DWORD path = 0; path < paths; ++path) {
            if (copy->path_connector_numbers[path] != kInvalidConnectorNumber) {
                return copy->path_connector_numbers[path];
            }
        }
        return SA_NONE;
    }
    if (index >= paths || copy->path_connector_numbers[index] == kInvalidConnectorNumber) {
        return SA_NONE;
    }
    return copy->path_connector_numbers[index];
}

SA_WORD _SA_GetPhysicalDriveConnectorByName(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return SA_NONE;
    }
    char name[9] = {};
    if (SA_ControllerReportsConnectorNames(cda)) {
        if (copy->bActivePathNumber >= 8) {
            return SA_NONE;
        }
        Name(copy->connector_names[copy->bActivePathNumber], 8, name, sizeof(name));
    } else {
        Name(copy->connector, sizeof(copy->connector), name, sizeof(name));
    }
    if (name[0] == 0) {
        return SA_NONE;
    }
    const SA_WORD connectors = SA_GetControllerPortCount(cda);
    for (SA_WORD i = 0; i < connectors; ++i) {
        SA_CONNECTOR_INFO info{};
        char connectorName[9] = {};
        if (SA_GetControllerConnectorInfo(cda, i, &info)) {
            Name(info.name, 8, connectorName, sizeof(connectorName));
            if (std::strcmp(name, connectorName) == 0) {
                return i;
            }
        }
    }
    return SA_NONE;
}

SA_WORD _SA_GetPhysicalDriveConnectorByNumber(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || !_SA_ControllerHasConnectorPortData(cda)) {
        return SA_NONE;
    }
    if (copy->bActivePathNumber >= 4) {
        _SC_DebugPrint(1, 0, "Active path index (%u) out of range for pd %u",
                       copy->bActivePathNumber, physicalDrive);
        return SA_NONE;
    }
    const SA_BYTE number = copy->path_connector_numbers[copy->bActivePathNumber];
    const SA_WORD connectors = SA_GetControllerPortCount(cda);
    for (SA_WORD i = 0; i < connectors; ++i) {
        SA_CONNECTOR_INFO info{};
        if (SA_GetControllerConnectorInfo(cda, i, &info) && info.connector_number == number) {
            return i;
        }
    }
    return SA_NONE;
}

SA_WORD SA_GetPhysicalDriveConnector(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    if (!SA_RequestIdentifyControllerBuffer(cda) ||
        !SA_RequestSenseSubsystemParametersBuffer(cda)) {
        return SA_NONE;
    }
    const SA_WORD byName = _SA_GetPhysicalDriveConnectorByName(cda, physicalDrive);
    return byName != SA_NONE ? byName : _SA_GetPhysicalDriveConnectorByNumber(cda, physicalDrive);
}

SA_WORD SA_GetPhysicalDriveConnectorNumber(PCDA cda, SA_WORD physicalDrive) {
    return SA_GetPhysicalDriveConnector(cda, physicalDrive);
}

char* SA_GetPhysicalDevicePathName(PCDA cda, SA_WORD physicalDrive, SA_BYTE path, SA_BYTE type,
                                   char* buffer, std::size_t size) {
    if (buffer == nullptr || size == 0) {
        SC_REPORT_ASSERTION("path_name_buffer && buffer_size > 0",
                            "Invalid buffer for device path");
        return buffer;
    }
    std::memset(buffer, 0, size);
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || path >= 8 || path >= SA_GetPhysicalDevicePathCount(cda, physicalDrive)) {
        return buffer;
    }
    const bool withBay = _SA_GetPhysicalDeviceClass(cda, physicalDrive) == 0;
    if (size < LocationMinimum(type, withBay)) {
        return buffer;
    }
    char connector[9] = {};
    if (SA_ControllerReportsConnectorNames(cda)) {
        Name(copy->connector_names[path], 8, connector, sizeof(connector));
    }
    if (connector[0] == 0) {
        Name(copy->path_connectors[path], 2, connector, sizeof(connector));
    }
    BuildLocation(type, withBay, connector, copy->path_boxes[path], copy->bay_in_box, buffer, size);
    return buffer;
}

char* SA_GetPhysicalDriveLocation(PCDA cda, SA_WORD physicalDrive, SA_BYTE type, char* buffer,
                                  std::size_t size) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("location_buffer != NULL", "Destination for device location NULL");
        return buffer;
    }
    std::memset(buffer, 0, size);
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return buffer;
    }
    const bool withBay = _SA_GetPhysicalDeviceClass(cda, physicalDrive) == 0 ||
                         (cda->physical_drives[physicalDrive].flags & kPdUsable) != 0;
    if (size < LocationMinimum(type, withBay)) {
        return buffer;
    }
    char connector[9] = {};
    if (SA_ControllerReportsBoxConnectorNames(cda)) {
        Name(copy->box_connector_name, 8, connector, sizeof(connector));
    } else if (SA_ControllerReportsConnectorNames(cda) && copy->bActivePathNumber < 8) {
        Name(copy->connector_names[copy->bActivePathNumber], 8, connector, sizeof(connector));
    }
    if (connector[0] == 0) {
        Name(copy->connector, 2, connector, sizeof(connector));
    }
    BuildLocation(type, withBay, connector, copy->box_on_bus, copy->bay_in_box, buffer, size);
    return buffer;
}

SA_BYTE* SA_GetPhysicalDriveFlagsInfo(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return nullptr;
    }
    auto* flags = static_cast<SA_BYTE*>(SC_MALLOC(8));
    if (flags == nullptr) {
        SC_REPORT_ASSERTION("flags_info != NULL", "Failed to alloc memory for flags of pd");
        return nullptr;
    }
    std::memset(flags, 0, 8);
    SA_DWORD bit = 0;
    const auto put = [&](bool value) {
        if (value) {
            flags[bit / 8] = static_cast<SA_BYTE>(flags[bit / 8] | (1u << (bit % 8)));
        }
        ++bit;
    };
    put(copy->drive_stamp != 0);
    put((copy->flags & 0x1) != 0);
    put((copy->flags & 0x2) != 0);
    for (unsigned mask : {0x1, 0x4, 0x2, 0x8, 0x10, 0x20, 0x40, 0x80}) {
        put((copy->more_flags & mask) != 0);
    }
    for (unsigned mask : {0x20, 0x40, 0x80}) {
        put((copy->yet_more_flags & mask) != 0);
    }
    for (unsigned mask : {0x8, 0x20, 0x40, 0x80}) {
        put((copy->even_more_flags & mask) != 0);
    }
    put(copy->byte_1221 != 0);
    for (unsigned mask : {0x1, 0x2, 0x4, 0x8, 0x10, 0x20, 0x40, 0x80, 0x100, 0x200, 0x400, 0x1000,
                          0x4000, 0x8000}) {
        put((copy->extra_flags & mask) != 0);
    }
    for (unsigned mask : {0x1, 0x2, 0x4, 0x10, 0x20, 0x40, 0x80}) {
        put((copy->sanitize_support & mask) != 0);
    }
    for (SA_DWORD k = 0; k < 16; ++k) {
        put((copy->misc_flags & (1u << k)) != 0);
    }
    return flags;
}

void SA_FreePhysicalDriveFlagsInfo(void* buffer) {
    SC_FREE(buffer);
}

bool SA_IsPhysicalDriveFlagSet(const SA_BYTE* flags, SA_DWORD bit) {
    return flags != nullptr && bit < kPhysicalDriveFlagCount && SA_BitSet(flags, bit);
}

namespace {

SA_DWORD DecodeEraseEntry(SA_WORD entry) {
    SA_DWORD state = entry & 0x7;
    if (state > 5) {
        state = 0;
    }
    const SA_DWORD percent = static_cast<SA_DWORD>((entry >> 8) & 0x7F) << 16;
    const SA_DWORD method = static_cast<SA_DWORD>(0x400 + ((entry >> 3) & 0x3) * 0x100);
    switch ((entry >> 5) & 0x7) {
    case 0:
        return percent | (state + 0x800);
    case 1:
        return percent | (state + 0x100);
    case 2:
        return percent | (state + 0x200);
    case 3:
        return percent | (state + 0x300);
    case 4:
        return percent | (state + method);
    case 5:
        return percent | (state + method + 0x10);
    default:
        return percent | state;
    }
}

} // namespace

SA_DWORD SA_GetPhysicalDriveEraseStatus(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr || (copy->extra_flags & 0x10) == 0 || !SA_RequestEraseStatusBlock(cda)) {
        return 0;
    }
    return DecodeEraseEntry(SA_Read16(cda->erase_status_block, 2u * physicalDrive));
}

SA_BYTE SA_ReadPhysicalDriveEraseProgress(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 101);
    if (physicalDrive >= kMaxPhysicalDrivesSupported) {
        return 101;
    }
    auto* reply = static_cast<SA_BYTE*>(SC_MALLOC(kIdentifyPhysicalDeviceLength));
    if (reply == nullptr) {
        return 101;
    }
    const bool erasing = _SA_IdentifyPhysicalDevice(cda, physicalDrive, reply) &&
                         (SA_Read16(reply, 1222) & 0x10) != 0;
    SC_FREE(reply);
    if (!erasing) {
        return 101;
    }
    SA_BYTE* status = SA_GetEraseStatusBuffer(cda, SA_NONE);
    if (status == nullptr) {
        return 101;
    }
    const SA_DWORD fixed = SA_Read32(status, 0);
    const SA_DWORD total = SA_Read32(status, 12);
    const SA_DWORD at = fixed + 2u * physicalDrive;
    SA_BYTE progress = 101;
    if (physicalDrive < SA_Read16(status, 8) && at + 2 <= total && at >= fixed) {
        const SA_DWORD decoded = DecodeEraseEntry(SA_Read16(status, at));
        switch (decoded & 0x7) {
        case 1:
            progress = 0;
            break;
        case 3:
            progress = 100;
            break;
        case 2:
            progress = static_cast<SA_BYTE>((decoded >> 16) & 0x7F);
            break;
        default:
            break;
        }
    }
    SC_FREE(status);
    return progress;
}

void SA_InvalidateEraseStatus(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, );
    cda->buffer_valid &= ~kValidEraseStatus;
}

const DeviceDescriptor* SA_GetPhysicalDriveDescriptor(PCDA cda, SA_WORD physicalDrive) {
    if (physicalDrive >= kMaxPhysicalDrivesSupported) {
        return nullptr;
    }
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    PhysicalDriveRecord& record = cda->physical_drives[physicalDrive];
    if ((cda->derived_state & kDerivedPhysicalDriveDescriptors) == 0 ||
        record.descriptor == nullptr) {
        DescriptorList* list =
            _SC_GetPhysicalDriveDescriptors(cda->controller_descriptor, &physicalDrive, 1);
        DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(list);
        if (!_SC_DescriptorListIteratorIsDone(it)) {
            DeviceDescriptor* copy = _SC_CopyDescriptor(_SC_DescriptorListIteratorGet(it));
            if (copy != nullptr) {
                _SC_FreeDescriptor(record.descriptor);
                record.descriptor = copy;
            }
        }
        _SC_DescriptorListIteratorFree(it);
        _SC_DescriptorListFree(list);
    }
    if (record.descriptor == nullptr) {
        _SC_DebugPrint(1, 0, "Unable to get descriptor for pd number: %d", physicalDrive);
    }
    return record.descriptor;
}

SA_BYTE SA_GetPhysicalDriveMoreFlagsState(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 0;
    }
    return (copy->more_flags & 0x10) != 0 ? 1 : 2;
}

SA_BYTE SA_GetPhysicalDriveInformationPage(PCDA cda, SA_WORD physicalDrive,
                                           SA_DRIVE_INFORMATION_PAGE* page) {
    if (page == nullptr) {
        return 2;
    }
    if (physicalDrive >= kMaxPhysicalDrivesSupported) {
        return 3;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 5);
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    if (copy == nullptr) {
        return 5;
    }
    if (_SA_GetPhysicalDeviceClass(cda, physicalDrive) != 0 || copy->drive_stamp == 0) {
        return 3;
    }
    const SA_DWORD condition = SA_GetPhysicalDriveCondition(cda, physicalDrive);
    const SA_DWORD level = condition & 0x3;
    if ((condition & 0x800) == 0 &&
        (level == 2 || level == 3 || (level == 1 && (condition & 0x3D0004) != 0))) {
        return 4;
    }
    SA_BYTE reply[512] = {};
    if (!_SA_BMICRead(cda->controller_descriptor, 0xA0,
                      (static_cast<SA_DWORD>(physicalDrive) << 24) | 0x200, 0, reply,
                      sizeof(reply))) {
        return 5;
    }
    *page = SA_DRIVE_INFORMATION_PAGE{
        SA_Read16(reply, 202), SA_Read16(reply, 206), SA_Read64(reply, 88),
        SA_Read16(reply, 158), SA_Read16(reply, 160), SA_Read16(reply, 162),
        SA_Read16(reply, 200), SA_Read32(reply, 80),  SA_Read32(reply, 104),
        SA_Read32(reply, 182), SA_Read16(reply, 198), SA_Read32(reply, 166),
        SA_Read16(reply, 152), SA_Read32(reply, 208), SA_Read32(reply, 84),
        SA_Read32(reply, 108), SA_Read32(reply, 178), SA_Read64(reply, 72),
        SA_Read64(reply, 96),  SA_Read64(reply, 112), SA_Read64(reply, 120),
        SA_Read16(reply, 150), SA_Read16(reply, 156), SA_Read32(reply, 68) / 60};
    return 1;
}

bool _SA_PhysicalDriveHasExtendedPage(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (!SA_ControllerSupportsExtendedDrivePages(cda)) {
        return false;
    }
    const IdentifyPhysicalDriveCopy* copy = Drive(cda, physicalDrive);
    return copy != nullptr && copy->extended_page_selector == 1 &&
           _SA_FeatureByte(cda, 0x0E, 0x08, 0) == 1;
}

SA_BYTE* SA_ReadPhysicalDriveExtendedPage(PCDA cda, SA_WORD physicalDrive, SA_BYTE* selector) {
    if (selector == nullptr) {
        return nullptr;
    }
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    if (!_SA_PhysicalDriveHasExtendedPage(cda, physicalDrive)) {
        return nullptr;
    }
    const SA_BYTE pageSelector =
        cda->physical_drives[physicalDrive].identify_physical_drive_buffer.extended_page_selector;
    auto* page = static_cast<SA_BYTE*>(SC_MALLOC(64));
    if (page == nullptr) {
        return nullptr;
    }
    std::memset(page, 0, 64);
    if (!_SA_BMICRead(cda->controller_descriptor, 0x84,
                      (static_cast<SA_DWORD>(physicalDrive) << 24) | pageSelector,
                      physicalDrive & 0xFF00, page, 64)) {
        SC_FREE(page);
        return nullptr;
    }
    *selector = pageSelector;
    return page;
}

SA_BYTE SA_PrimePhysicalDriveRecord(PCDA cda, SA_WORD physicalDrive) {
    SA_RequestIdentifyPhysicalDriveBuffer(cda, physicalDrive);
    return 0;
}
