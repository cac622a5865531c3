// The controller getters. cp is the controller-parameters reply (BMIC 0x64), ccs the cache
// configuration status (BMIC 0xC1), ssp the subsystem parameters (BMIC 0x66); offsets are the
// replies' own.
#include "storc_prop_controller.h"

#include "storc_cda_main.h"
#include "storc_commands_physicaldrive.h"
#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_prop_port.h"
#include "storc_utils.h"
#include "sysc_common.h"
#include "sysc_debug.h"

#include <cstdio>
#include <cstring>

namespace {

const SA_BYTE* Identify(PCDA cda) {
    return cda->identify_controller_buffer;
}

SA_DWORD FixedLength(PCDA cda) {
    return SA_Read32(Identify(cda), IdentifyController::FIXED_LENGTH);
}

SA_DWORD IdentifyFlags(PCDA cda) {
    return SA_Read32(Identify(cda), IdentifyController::FLAGS);
}

const SA_BYTE* Cp(PCDA cda) {
    return cda->sense_controller_parameters_buffer;
}

const SA_BYTE* Ccs(PCDA cda) {
    return cda->cache_config_status_buffer;
}

void CopyTrimmed(const SA_BYTE* field, std::size_t length, char* buffer, std::size_t size) {
    _SA_CopyTrimmed(reinterpret_cast<const char*>(field), length, buffer, size - 1, true, true,
                    true, true, 0);
}

bool WithDrives(PCDA cda) {
    return SA_GetControllerLogicalDriveCounts(cda) != 0;
}

// The library's habit for a text destination: a missing buffer is reported, anything else is
// zeroed before a word is written.
bool Prepare(char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        return false;
    }
    std::memset(buffer, 0, size);
    return true;
}

} // namespace

bool _SA_ControllerUsesLongVersionTexts(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_RequestIdentifyControllerBuffer(cda) && (IdentifyFlags(cda) & 0x100000) != 0 &&
           FixedLength(cda) > 286 &&
           (SA_Read32(Identify(cda), IdentifyController::EXTENDED) & 0x20000000) != 0;
}

// Texts.

char* SA_GetControllerVendorID(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(642, "vendor_id_buffer != NULL",
                               "Destination for ctrl vendor ID NULL\n");
        return buffer;
    }
    if (size <= 8) {
        SC_REPORT_ASSERTION_AT(643,
                               "buffer_size > sizeof(cda->identify_controller_buffer.sVendorID)",
                               "Destination for ctrl vendor ID not large enough\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (SA_RequestIdentifyControllerBuffer(cda)) {
        CopyTrimmed(Identify(cda) + 200, 8, buffer, size);
    }
    return buffer;
}

char* SA_GetControllerProductID(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(596, "product_id_buffer != NULL",
                               "Destination for ctrl product ID NULL\n");
        return buffer;
    }
    if (size <= 16) {
        SC_REPORT_ASSERTION_AT(597,
                               "buffer_size > sizeof(cda->identify_controller_buffer.sProductID)",
                               "Destination for ctrl product ID not large enough\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (SA_RequestIdentifyControllerBuffer(cda)) {
        CopyTrimmed(Identify(cda) + 208, 16, buffer, size);
    }
    return buffer;
}

char* SA_GetControllerFamilyID(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(617, "family_id_buffer != NULL",
                               "Destination for ctrl family ID NULL\n");
        return buffer;
    }
    if (size <= 32) {
        SC_REPORT_ASSERTION_AT(618,
                               "buffer_size > sizeof(cda->identify_controller_buffer.sFamilyID)",
                               "Destination for ctrl family ID not large enough\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (SA_RequestIdentifyControllerBuffer(cda) && SA_ControllerSupportsFamilyID(cda)) {
        CopyTrimmed(Identify(cda) + 389, 32, buffer, size);
    }
    return buffer;
}

char* SA_GetControllerSerialNumber(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(975, "serial_number_buffer != NULL",
                               "Destination for ctrl s/n NULL\n");
        return buffer;
    }
    if (size <= 32) {
        SC_REPORT_ASSERTION_AT(
            976,
            "buffer_size > sizeof(cda->sense_subsystem_parameters_buffer.sControllerSerialNumber)",
            "Destination for ctrl s/n not large enough\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (SA_RequestSenseSubsystemParametersBuffer(cda)) {
        const SA_BYTE* serial = cda->sense_subsystem_parameters_buffer + 44;
        for (std::size_t i = 0; i < 32 && serial[i] >= 32 && serial[i] <= 126; ++i) {
            buffer[i] = static_cast<char>(serial[i]);
        }
    }
    return buffer;
}

char* SA_GetControllerWWN(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(2197, "wwn_buffer != NULL", "Destination for ctrl WWN NULL\n");
        return buffer;
    }
    if (size <= 16) {
        SC_REPORT_ASSERTION_AT(
            2198, "buffer_size > 2*sizeof(((PCDA)0)->sense_subsystem_parameters_buffer.bPortName)",
            "Destination for ctrl WWN not large enough\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (SA_RequestSenseSubsystemParametersBuffer(cda)) {
        _SA_BytesToHexSafe(buffer, size, cda->sense_subsystem_parameters_buffer + 36, 8);
    }
    return buffer;
}

namespace {

char* FirmwareVersion(PCDA cda, char* buffer, std::size_t size, SA_DWORD shortOffset,
                      SA_DWORD longOffset, int sizeLine) {
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return buffer;
    }
    const bool longTexts = _SA_ControllerUsesLongVersionTexts(cda);
    const SA_DWORD length = longTexts ? 32 : 4;
    if (size <= length) {
        _SC_DebugPrint(1, 0,
                       "%s:%d: Assertion `buffer_size > firmware_str_len' failed: Destination for "
                       "ctrl fw (%u) version not large enough (%u)\n",
                       sizeLine == 848 ? "SA_GetControllerFirmwareVersion"
                                       : "SA_GetControllerPendingFirmwareVersion",
                       sizeLine, static_cast<unsigned>(size), length);
        return buffer;
    }
    CopyTrimmed(Identify(cda) + (longTexts ? longOffset : shortOffset), length, buffer, size);
    return buffer;
}

} // namespace

char* SA_GetControllerFirmwareVersion(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(820, "firmware_version_buffer != NULL",
                               "Destination for ctrl fw version NULL\n");
        return buffer;
    }
    return FirmwareVersion(cda, buffer, size, IdentifyController::RUNNING_FIRMWARE, 325, 848);
}

char* SA_GetControllerPendingFirmwareVersion(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(868, "firmware_version_buffer != NULL",
                               "Destination for pending ctrl fw version NULL\n");
        return buffer;
    }
    return FirmwareVersion(cda, buffer, size, IdentifyController::PENDING_FIRMWARE, 455, 890);
}

char* SA_GetControllerFirmwareCompileTimeStamp(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(929, "timestamp_buffer != NULL",
                               "Destination for ctrl fw timestamp NULL\n");
        return buffer;
    }
    if (size <= 24) {
        SC_REPORT_ASSERTION_AT(
            930, "buffer_size > sizeof(cda->identify_controller_buffer.sFirmwareCompileTimeStamp)",
            "Destination for ctrl fw timestamp not large enough\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (SA_RequestIdentifyControllerBuffer(cda)) {
        std::memcpy(buffer, Identify(cda) + 244, 24);
    }
    return buffer;
}

char* SA_GetControllerHardwareRevision(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(950, "hardware_revision_buffer != NULL",
                               "Destination for ctrl hw rev NULL\n");
        return buffer;
    }
    if (size <= 1) {
        SC_REPORT_ASSERTION_AT(951, "buffer_size > 1",
                               "Destination for ctrl hw rev not large enough\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (SA_RequestIdentifyControllerBuffer(cda)) {
        const SA_BYTE revision = Identify(cda)[40];
        if (revision >= 'A' && revision <= 'Z') {
            buffer[0] = static_cast<char>(revision);
        }
    }
    return buffer;
}

char* SA_GetControllerDriverVersion(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(1868, "driver_version_buffer != NULL",
                               "Destination for driver version is NULL\n");
        return buffer;
    }
    if (size <= 32) {
        SC_REPORT_ASSERTION_AT(
            1869,
            "buffer_size > sizeof(((PCDA)0)->sense_subsystem_parameters_buffer.sDriverVersion)",
            "Destination for driver version is too small\n");
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (!SA_RequestSenseSubsystemParametersBuffer(cda)) {
        return buffer;
    }
    if (SA_Read32(cda->sense_subsystem_parameters_buffer, 704) <= 1712) {
        SC_REPORT_ASSERTION_AT(
            1876, "cda->sense_subsystem_parameters_buffer.dwTotalStructureLength > 1712",
            "Driver version info is not published by this ctrl\n");
        return buffer;
    }
    if (size <= 32) {
        SC_REPORT_ASSERTION_AT(
            1877,
            "buffer_size > (sizeof(((PCDA)0)->sense_subsystem_parameters_buffer.sDriverVersion))",
            "Destination for driver version info not large enough\n");
        return buffer;
    }
    CopyTrimmed(cda->sense_subsystem_parameters_buffer + 1712, 32, buffer, size);
    return buffer;
}

char* SA_GetControllerBootVolumeID(PCDA cda, SA_BYTE which, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(1832, "boot_volume_buffer != NULL",
                               "Destination for ctrl boot volume ID NULL\n");
        return buffer;
    }
    if (size <= 32) {
        SC_REPORT_ASSERTION_AT(
            1833,
            "buffer_size > 2*sizeof(cda->sense_controller_parameters_buffer.primary_boot_lun)",
            "Destination for ctrl primary boot volume ID too small\n");
        SC_REPORT_ASSERTION_AT(
            1834,
            "buffer_size > 2*sizeof(cda->sense_controller_parameters_buffer.secondary_boot_lun)",
            "Destination for ctrl secondary boot volume ID too small\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if ((which == 1 || which == 2) && SA_RequestIdentifyControllerBuffer(cda) &&
        (IdentifyFlags(cda) & 0x10000000) != 0 && SA_RequestSenseControllerParametersBuffer(cda)) {
        _SA_BytesToHexSafe(buffer, size, Cp(cda) + (which == 1 ? 156 : 172), 16);
    }
    return buffer;
}

char* SA_GetControllerSlotNumber(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(666, "slot_number_buffer != NULL",
                               "Destination for ctrl slot number NULL\n");
        return buffer;
    }
    if (size < sizeof("UNKNOWN")) {
        SC_REPORT_ASSERTION_AT(667, "buffer_size >= sizeof(\"UNKNOWN\")",
                               "Destination for ctrl slot number not large enough\n");
        return buffer;
    }
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (SA_RequestIdentifyControllerBuffer(cda)) {
        SA_DWORD slot = 0;
        bool reported = false;
        if (FixedLength(cda) > 453) {
            slot = SA_Read16(Identify(cda), 453);
            reported = slot != 0xFFFF;
        } else {
            slot = Identify(cda)[189];
            reported = slot != 255;
        }
        if (reported) {
            if (SA_ControllerFeature0A01_0_01(cda) && slot == 31) {
                std::snprintf(buffer, size, "0b");
            } else {
                std::snprintf(buffer, size, "%u", slot);
            }
            return buffer;
        }
    }
    char kind = 0;
    SA_DWORD number = 0;
    if (_SC_GetDescriptorEntry(cda->controller_descriptor, SC_TAG_SLOT_KIND, &kind, sizeof(kind)) ==
            0 &&
        (kind == 'S' || kind == 'M') &&
        _SC_GetDescriptorEntry(cda->controller_descriptor, SC_TAG_SLOT_NUMBER, &number,
                               sizeof(number)) == 0) {
        std::snprintf(buffer, size, "%u", number);
    } else {
        std::snprintf(buffer, size, "UNKNOWN");
    }
    return buffer;
}

char* SA_GetControllerPCILocation(PCDA cda, char* buffer, std::size_t size) {
    if (!Prepare(buffer, size)) {
        SC_REPORT_ASSERTION_AT(743, "location_buffer != NULL",
                               "Destination for PCI location NULL\n");
        return buffer;
    }
    if (size <= 16) {
        SC_REPORT_ASSERTION_AT(744, "buffer_size > 16",
                               "Destination for ctrl PCI location not large enough\n");
        return buffer;
    }
    if (!_SA_IsCDA(cda)) {
        return buffer;
    }
    SA_QWORD location = 0;
    if (_SC_GetDescriptorEntry(cda->controller_descriptor, SC_TAG_PCI_LOCATION, &location,
                               sizeof(location)) != 0) {
        std::snprintf(buffer, size, "UNKNOWN");
    } else {
        std::snprintf(buffer, size, "%u:%u:%u.%u", static_cast<unsigned>((location >> 24) & 0xFF),
                      static_cast<unsigned>((location >> 16) & 0xFF),
                      static_cast<unsigned>((location >> 8) & 0xFF),
                      static_cast<unsigned>(location & 0xFF));
    }
    return buffer;
}

SA_BYTE SA_GetControllerAdapterType(PCDA cda, char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION_AT(796, "adapter_type_buffer != NULL",
                               "Destination for ctrl adapter type NULL\n");
        return 3;
    }
    if (size == 0) {
        SC_REPORT_ASSERTION_AT(797, "buffer_size > 0", "Empty buffer for adapter type\n");
        return 3;
    }
    SA_GetControllerProductID(cda, buffer, size);
    switch (buffer[0]) {
    case 'B':
        return 2;
    case 'H':
        return 1;
    case 'P':
        return 0;
    default:
        return 3;
    }
}

// Identity numbers.

SA_DWORD SA_GetControllerPCIValue(PCDA cda, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 0;
    }
    const SA_BYTE* id = Identify(cda);
    const SA_DWORD fixed = FixedLength(cda);
    switch (kind) {
    case 1:
        if (fixed <= 365) {
            SC_REPORT_ASSERTION_AT(1932,
                                   "cda->identify_controller_buffer.dwFixedStructureLength > 365",
                                   "Ctrl does not report PCI vendor/device id values\n");
            return 0;
        }
        return (static_cast<SA_DWORD>(SA_Read16(id, 367)) << 16) | SA_Read16(id, 365);
    case 2:
        if (fixed <= 369) {
            SC_REPORT_ASSERTION_AT(1941,
                                   "cda->identify_controller_buffer.dwFixedStructureLength > 369",
                                   "Ctrl does not report PCI SS vendor/device id values\n");
            return 0;
        }
        return (static_cast<SA_DWORD>(SA_Read16(id, 371)) << 16) | SA_Read16(id, 369);
    case 3:
        if (fixed <= 373) {
            SC_REPORT_ASSERTION_AT(1950,
                                   "cda->identify_controller_buffer.dwFixedStructureLength > 373",
                                   "Ctrl does not report PCI max link rate value\n");
            return 0;
        }
        return SA_Read32(id, 373);
    case 4:
        if (fixed <= 377) {
            SC_REPORT_ASSERTION_AT(1958,
                                   "cda->identify_controller_buffer.dwFixedStructureLength > 377",
                                   "Ctrl does not report PCI max link width value\n");
            return 0;
        }
        return SA_Read32(id, 377);
    case 5:
        if (fixed <= 290) {
            SC_REPORT_ASSERTION_AT(1966,
                                   "cda->identify_controller_buffer.dwFixedStructureLength > 290",
                                   "Ctrl does not report PCI generation value\n");
            return 0;
        }
        return id[290];
    case 6:
        if (fixed <= 291) {
            SC_REPORT_ASSERTION_AT(1974,
                                   "cda->identify_controller_buffer.dwFixedStructureLength > 291",
                                   "Ctrl does not report PCI width value\n");
            return 0;
        }
        return id[291];
    default:
        _SC_DebugPrint(1, 0, "Invalid pci_value parameter.\n");
        return 0;
    }
}

SA_BYTE SA_GetControllerPCIGeneration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda) ? Identify(cda)[290] : 0;
}

SA_BYTE SA_GetControllerPCIWidth(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda) ? Identify(cda)[291] : 0;
}

SA_DWORD SA_GetControllerPCIBandwidth(PCDA cda) {
    static const SA_DWORD perLane[] = {250, 500, 985, 1969};
    const SA_BYTE generation = SA_GetControllerPCIGeneration(cda);
    const SA_BYTE width = SA_GetControllerPCIWidth(cda);
    if (generation < 1 || generation > 4) {
        return 0;
    }
    return width * perLane[generation - 1];
}

SA_DWORD SA_GetControllerSpinupParameter(PCDA cda, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 0;
    }
    if (FixedLength(cda) <= 361) {
        SC_REPORT_ASSERTION_AT(1900, "cda->identify_controller_buffer.dwFixedStructureLength > 361",
                               "Spinup params are not published by this ctrl\n");
        return 0;
    }
    if (kind == 1) {
        return SA_Read32(Identify(cda), 357);
    }
    if (kind == 2) {
        return SA_Read32(Identify(cda), 361);
    }
    _SC_DebugPrint(1, 0, "Invalid pci_value parameter.\n");
    return 0;
}

SA_QWORD SA_GetControllerWWNValue(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestSenseSubsystemParametersBuffer(cda)
               ? SA_Read64(cda->sense_subsystem_parameters_buffer, 36)
               : 0;
}

SA_BYTE SA_GetControllerClassValue(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (cda->controller_class >= 4 && cda->controller_class <= 6) {
        return 16;
    }
    return cda->controller_class == 7 || cda->controller_class == 8 ? 32 : 0;
}

SA_WORD SA_GetControllerIdentifyWord143(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda) ? SA_Read16(Identify(cda), 143) : 0;
}

SA_WORD SA_GetControllerIdentifyWord190(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda) && !_SA_ControllerUsesLongVersionTexts(cda)
               ? SA_Read16(Identify(cda), 190)
               : 0;
}

SA_DWORD SA_GetControllerIdentifyDword487(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda) && FixedLength(cda) > 487
               ? SA_Read32(Identify(cda), 487)
               : 0;
}

SA_DWORD SA_GetControllerIdentifyDword491(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestIdentifyControllerBuffer(cda) && FixedLength(cda) > 491
               ? SA_Read32(Identify(cda), 491)
               : 0;
}

SA_BYTE SA_GetControllerCapabilityCode(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 255;
    }
    if ((IdentifyFlags(cda) & 0x100000) != 0 && FixedLength(cda) > 268) {
        return SA_Read16(Identify(cda), IdentifyController::CAPABILITY) & 0x3;
    }
    return 254;
}

SA_INT64 SA_GetControllerDateTime(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, -1);
    if (!SA_RequestSenseControllerParametersBuffer(cda) || SA_Read32(Cp(cda), 188) <= 255) {
        return -1;
    }
    std::tm time{};
    time.tm_year = static_cast<int>(SA_Read32(Cp(cda), 228) * 100 + SA_Read32(Cp(cda), 232)) - 1900;
    time.tm_mon = static_cast<int>(SA_Read32(Cp(cda), 236)) - 1;
    time.tm_mday = static_cast<int>(SA_Read32(Cp(cda), 240));
    time.tm_hour = static_cast<int>(SA_Read32(Cp(cda), 244));
    time.tm_min = static_cast<int>(SA_Read32(Cp(cda), 248));
    time.tm_sec = static_cast<int>(SA_Read32(Cp(cda), 252));
    time.tm_isdst = -1;
    return _SC_MakeTime(&time);
}

// Settings.

SA_BYTE SA_GetControllerDPO(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_ControllerSupportsDPO(cda) || !WithDrives(cda) ||
        !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    return (Cp(cda)[5] & 0x08) == 0 ? 1 : 0;
}

SA_BYTE SA_GetControllerIRP(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_ControllerSupportsIRP(cda) || !WithDrives(cda) ||
        !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    return (Cp(cda)[5] & 0x04) == 0 ? 1 : 0;
}

SA_BYTE SA_GetControllerInconsistencyEventNotification(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_ControllerSupportsInconsistencyEventNotification(cda) ||
        !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    return (Cp(cda)[5] >> 4) & 0x1;
}

SA_BYTE SA_GetControllerElevatorSort(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!WithDrives(cda) || !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    return Cp(cda)[10] != 0 ? 1 : 0;
}

SA_BYTE SA_GetControllerQueueDepth(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_ControllerSupportsQueueDepth(cda) || !WithDrives(cda) ||
        !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    switch (SA_Read16(Cp(cda), 6)) {
    case 2:
        return 1;
    case 4:
        return 2;
    case 8:
        return 3;
    case 16:
        return 4;
    case 32:
        return 5;
    default:
        return 0;
    }
}

SA_BYTE SA_GetControllerFLS(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!WithDrives(cda) || !SA_RequestIdentifyControllerBuffer(cda) ||
        !SA_ControllerSupportsFLS(cda) || !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    const SA_WORD fls = SA_Read16(Cp(cda), 204);
    return fls >= 1 && fls <= 5 ? static_cast<SA_BYTE>(fls) : 0;
}

SA_BYTE SA_GetControllerRebuildPriority(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!WithDrives(cda) || !SA_RequestIdentifyControllerBuffer(cda) ||
        !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    const SA_BYTE r = Cp(cda)[14];
    if (SA_ControllerSupportsRebuildPriority(cda)) {
        return r <= 64 ? 0 : r <= 75 ? 1 : r <= 117 ? 2 : 3;
    }
    return r == 0 ? 0 : r <= 117 ? 1 : 3;
}

SA_BYTE SA_GetControllerRebuildPriorityPercent(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (SA_GetControllerRebuildPriority(cda) == 255) {
        return 255;
    }
    const SA_BYTE r = Cp(cda)[14];
    return r < 118 ? static_cast<SA_BYTE>(r * 100 / 118) : 100;
}

SA_BYTE SA_GetControllerExpandPriority(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!WithDrives(cda) || !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    if (SA_ControllerFeature0A01_0_01(cda) && !(SA_RequestExpansionAbilityBuffer(cda) &&
                                                (SA_Read32(cda->expansion_ability_buffer, 4) != 0 ||
                                                 (cda->expansion_ability_buffer[0] & 0x20) != 0))) {
        return 255;
    }
    const SA_BYTE e = Cp(cda)[15];
    return e == 0 ? 0 : e <= 117 ? 1 : 2;
}

SA_BYTE SA_GetControllerExpandPriorityPercent(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (SA_GetControllerExpandPriority(cda) == 255) {
        return 255;
    }
    const SA_BYTE e = Cp(cda)[15];
    return e > 118 ? 100 : static_cast<SA_BYTE>(e * 100 / 118);
}

SA_BYTE SA_GetControllerSAM(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!WithDrives(cda) || !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    return SA_ControllerSupportsSAM(cda) ? (Cp(cda)[125] >> 7) & 0x1 : 0;
}

SA_DWORD SA_GetControllerWCBT(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!WithDrives(cda) || !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 0;
    }
    const SA_DWORD threshold = SA_Read32(Cp(cda), 224);
    return threshold == 0 ? 65 : threshold;
}

SA_BYTE SA_GetControllerSanitizeLock(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x33);
    if (SA_ControllerSupportsSanitizeLock(cda) == 0) {
        return 0;
    }
    if (!SA_RequestSenseFeatureBuffer(cda) || !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 0x33;
    }
    const SA_BYTE s = Cp(cda)[279];
    const SA_BYTE low = (s & 0x0F) <= 2 ? (s & 0x0F) : 3;
    const SA_BYTE high = s <= 15 ? 0 : (s >> 4) == 1 || (s >> 4) == 2 ? (s >> 4) : 3;
    return static_cast<SA_BYTE>((high << 4) | low);
}

SA_BYTE SA_GetControllerNotifyOnAnyBroadcast(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_ControllerSupportsNotifyOnAnyBroadcast(cda)) {
        return 1;
    }
    if (!SA_RequestSenseControllerParametersBuffer(cda)) {
        return 0;
    }
    return static_cast<SA_BYTE>(2 + ((SA_Read32(Cp(cda), 200) >> 14) & 0x1));
}

SA_WORD SA_GetControllerMNPDelay(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0xFFFF);
    if (!WithDrives(cda) || !SA_RequestMNPDelayBuffer(cda)) {
        return 0xFFFF;
    }
    const SA_WORD delay = SA_Read16(cda->mnp_delay_buffer, 4);
    return delay < 1441 ? delay : 0xFFFF;
}

SA_BYTE SA_GetControllerSurvivalPowerMode(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_ControllerSupportsSurvivalPowerMode(cda) ||
        !SA_RequestPowerModeInformationBuffer(cda)) {
        return 255;
    }
    const SA_BYTE mode = cda->power_mode_information_buffer[16];
    return mode <= 1 ? mode : 255;
}

SA_BYTE SA_GetControllerNBWC(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!WithDrives(cda) || !SA_RequestCacheConfigStatusBuffer(cda) ||
        !SA_ControllerSupportsNBWC(cda)) {
        return 255;
    }
    return (Ccs(cda)[15] & 0x02) == 0 ? 1 : 0;
}

SA_BYTE SA_GetControllerWaitForCacheRoom(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_RequestCacheConfigStatusBuffer(cda) || !SA_ControllerSupportsWaitForCacheRoom(cda)) {
        return 255;
    }
    return (Ccs(cda)[15] >> 2) & 0x1;
}

SA_BYTE SA_GetControllerReadCachePercent(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if ((cda->second_valid & kValidReadCachePercent) != 0) {
        return cda->read_cache_percent;
    }
    cda->read_cache_percent = 255;
    const bool readable = SA_RequestCacheConfigStatusBuffer(cda);
    if (readable && WithDrives(cda)) {
        const SA_BYTE* ccs = Ccs(cda);
        const unsigned shift = ccs[217] & 0x1F;
        const SA_QWORD t = static_cast<SA_QWORD>(SA_Read16(ccs, 38)) << shift;
        const SA_QWORD r = static_cast<SA_QWORD>(SA_Read16(ccs, 4)) << shift;
        const SA_QWORD w = static_cast<SA_QWORD>(SA_Read16(ccs, 6)) << shift;
        if (t != 0 && r + w == t) {
            SA_QWORD p = r * 100 / t;
            p = (p + 4) / 5 * 5;
            const auto minimum =
                static_cast<SA_BYTE>(SA_GetControllerReadCachePercentRange(cda) & 0xFF);
            if (SA_GetControllerNBWC(cda) == 1 && p < minimum && minimum != 101) {
                p = minimum;
            }
            if (p > 100) {
                SC_REPORT_ASSERTION_AT(2066, "cda->read_cache_percent <= 100",
                                       "Invalid read cache percent\n");
            }
            cda->read_cache_percent = static_cast<SA_BYTE>(p);
        }
    }
    if (readable && cda->read_cache_percent != 255) {
        cda->second_valid |= kValidReadCachePercent;
    }
    return cda->read_cache_percent;
}

SA_WORD SA_GetControllerReadCachePercentRange(PCDA cda) {
    const SA_BYTE maximum = SA_GetControllerMaxWriteCachePercent(cda, 0);
    if (maximum == 255) {
        return 0x6565;
    }
    SA_DWORD minimum = maximum >= 100 ? 0 : 100u - maximum;
    minimum = (minimum + 4) / 5 * 5;
    return static_cast<SA_WORD>(0x6400 + minimum);
}

SA_BYTE SA_GetControllerDriveWriteCacheMode(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        const SA_BYTE types = (SA_ControllerSupportedDriveKinds(cda) & 0x2) != 0 ? 6 : 4;
        bool allOne = true;
        bool allTwo = true;
        for (SA_BYTE t = 0; t < types; ++t) {
            const SA_BYTE mode = SA_GetControllerDriveTypeWriteCacheMode(cda, t, 0);
            allOne = allOne && mode == 1;
            allTwo = allTwo && mode == 2;
        }
        return allOne ? 1 : allTwo ? 2 : 255;
    }
    if (!WithDrives(cda) || !SA_ControllerSupportsDriveWriteCacheMode(cda) ||
        !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    return (Cp(cda)[125] & 0x01) != 0 ? 1 : 2;
}

SA_BYTE SA_GetControllerDriveTypeWriteCacheMode(PCDA cda, SA_BYTE type, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_ControllerSupportsDriveWriteCachePolicy(cda)) {
        if (type > 5) {
            return 255;
        }
        return kind == 0 ? SA_GetControllerDriveWriteCacheMode(cda) : kind <= 2 ? 0 : 255;
    }
    const SA_BYTE types = (SA_ControllerSupportedDriveKinds(cda) & 0x2) != 0 ? 6 : 4;
    if (type >= types || kind > 2 || !SA_RequestSenseControllerParametersBuffer(cda)) {
        return 255;
    }
    bool portMode = false;
    if (kind == 0) {
        portMode = SA_ControllerConnectorModeCapability(cda, 0) != 0 ||
                   SA_ControllerConnectorModeCapability(cda, 2) != 0;
    } else if (kind == 1) {
        portMode = SA_ControllerConnectorModeCapability(cda, 2) != 0;
    } else {
        portMode = SA_ControllerConnectorModeCapability(cda, 1) != 0;
    }
    if (!portMode) {
        return 255;
    }
    const SA_BYTE value = (Cp(cda)[280 + type] >> (2 * kind)) & 0x3;
    if (value == 3 && !SA_ControllerSupportsDriveWriteCachePolicyValue3(cda)) {
        return 255;
    }
    return value;
}

SA_BYTE SA_GetControllerOSBootableDriveCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestSenseControllerParametersBuffer(cda) ? Cp(cda)[223] : 0;
}

SA_INT32 SA_GetControllerWordSetting(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, -1);
    if (!SA_ControllerFeature0E05_0_08(cda)) {
        return -2;
    }
    return SA_RequestSenseControllerParametersBuffer(cda) ? SA_Read16(Cp(cda), 286) : -1;
}

SA_INT32 SA_GetControllerWordSettingLimit(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, -1);
    if (!SA_ControllerFeature0E05_0_08(cda)) {
        return -2;
    }
    return SA_RequestSenseControllerParametersBuffer(cda) ? SA_Read16(Cp(cda), 288) : -1;
}

SA_BYTE SA_GetControllerPCIeOrdering(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0x11);
    if (!SA_ControllerSupportsPCIeOrdering(cda)) {
        return 0;
    }
    if (!SA_RequestSenseControllerParametersBuffer(cda)) {
        return 0x11;
    }
    const auto code = [](SA_BYTE value) -> SA_BYTE { return value == 0 ? 2 : value == 1 ? 3 : 1; };
    return static_cast<SA_BYTE>((code(Cp(cda)[291]) << 4) | code(Cp(cda)[290]));
}

SA_WORD SA_GetControllerSurfaceScanDelay(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0xFFFF);
    if (!WithDrives(cda) || !SA_RequestSurfaceStatusBuffer(cda)) {
        return 0xFFFF;
    }
    return SA_Read16(cda->surface_status_buffer, 100);
}

SA_BYTE SA_GetControllerSSAPriority(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    const SA_WORD delay = SA_GetControllerSurfaceScanDelay(cda);
    if (delay == 0) {
        return 0;
    }
    if (delay == 1) {
        return 100;
    }
    if (delay <= 300) {
        return static_cast<SA_BYTE>((14849 - 49 * delay) / 149);
    }
    if (delay == 0xFFFF) {
        return WithDrives(cda) ? 1 : 255;
    }
    return 1;
}

SA_BYTE SA_GetControllerPSSCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!WithDrives(cda) || !SA_RequestSurfaceStatusBuffer(cda)) {
        return 0;
    }
    const SA_BYTE count = cda->surface_status_buffer[1447];
    return count > cda->surface_status_buffer[1446] ? 0 : count;
}

SA_WORD SA_GetControllerI2CConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0xFFFF);
    if ((SA_ControllerSupportsI2CConfiguration(cda) & 0x1) == 0 ||
        (SA_GetControllerOOBInterfaceSupport(cda) & 0x1) == 0) {
        return 0xFFFF;
    }
    SA_BYTE* configuration = SA_RequestI2ConfigurationForUpdate(cda);
    if (configuration == nullptr) {
        return 0xFFFF;
    }
    const SA_WORD value = configuration[0];
    SC_FREE(configuration);
    return value;
}

SA_BYTE SA_ControllerSupportsI2CConfiguration(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (SA_ControllerSupportsSenseFeature(cda)) {
        return _SA_FeatureByte(cda, 0x0E, 0x03, 2);
    }
    return _SC_GetProtocolType(cda->controller_descriptor) == SC_PROTOCOL_AAC ? 1 : 0;
}

namespace {

SA_BYTE OOBMessageInterface(PCDA cda, SA_BYTE out[4], SA_DWORD offset) {
    if (out == nullptr) {
        return 2;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 4);
    if ((SA_GetControllerOOBInterfaceSupport(cda) & 0x10) == 0) {
        return 3;
    }
    if (!SA_RequestOOBMessageInterfaceBuffer(cda)) {
        return 4;
    }
    std::memcpy(out, cda->oob_message_interface_buffer + offset, 4);
    return 1;
}

} // namespace

SA_BYTE SA_GetControllerOOBMessageInterface(PCDA cda, SA_BYTE out[4]) {
    return OOBMessageInterface(cda, out, 0);
}

SA_BYTE SA_GetControllerPendingOOBMessageInterface(PCDA cda, SA_BYTE out[4]) {
    return OOBMessageInterface(cda, out, 4);
}

// Cache, counts and others.

SA_WORD SA_GetControllerCacheSize(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestCacheConfigStatusBuffer(cda) ? SA_Read16(Ccs(cda), 38) : 0;
}

SA_BYTE SA_GetControllerFlashROMSize(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 0;
    }
    return _SA_ControllerUsesLongVersionTexts(cda) ? 32 : 16;
}

SA_WORD SA_GetControllerUsableCacheSize(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestCacheConfigStatusBuffer(cda)) {
        return 0;
    }
    const SA_WORD total = SA_Read16(Ccs(cda), 38);
    const SA_WORD reserved = SA_Read16(Ccs(cda), 218);
    return reserved < total ? static_cast<SA_WORD>(total - reserved) : 0;
}

SA_BYTE SA_GetControllerCacheStatusCode(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 255);
    if (!SA_RequestCacheConfigStatusBuffer(cda) || SA_Read32(Ccs(cda), 24) <= 256 ||
        Ccs(cda)[256] >= 4) {
        return 255;
    }
    return Ccs(cda)[256];
}

SA_DWORD SA_GetControllerCacheSummary(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestCacheConfigStatusBuffer(cda)) {
        return 0;
    }
    return ((0x100u + _SA_CountSetBits32(SA_Read16(Ccs(cda), 208))) << 16) |
           (static_cast<SA_DWORD>(_SA_CountSetBits32(SA_Read16(Ccs(cda), 228))) << 8) |
           SA_Read16(Ccs(cda), 40);
}

SA_WORD SA_GetControllerPortCounts(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestSenseSubsystemParametersBuffer(cda)) {
        return 0;
    }
    const SA_BYTE* ssp = cda->sense_subsystem_parameters_buffer;
    return static_cast<SA_WORD>((ssp[493] << 8) | ssp[492]);
}

SA_BYTE SA_GetControllerInternalPortCount(PCDA cda) {
    return static_cast<SA_BYTE>(SA_GetControllerPortCounts(cda) & 0xFF);
}

SA_BYTE SA_GetControllerExternalPortCount(PCDA cda) {
    return static_cast<SA_BYTE>(SA_GetControllerPortCounts(cda) >> 8);
}

SA_WORD SA_GetControllerPortCount(PCDA cda) {
    const SA_WORD counts = SA_GetControllerPortCounts(cda);
    return static_cast<SA_WORD>((counts & 0xFF) + (counts >> 8));
}

SA_DWORD SA_GetControllerLogicalDriveCounts(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestArrayRecords(cda)) {
        return 0;
    }
    return (static_cast<SA_DWORD>(cda->lu_cache_logical_drive_count & 0xFFF) << 12) |
           (cda->data_logical_drive_count & 0xFFF);
}

SA_WORD SA_GetControllerDataArrayCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestArrayRecords(cda) ? cda->array_counter_a : 0;
}

SA_WORD SA_GetControllerLUCacheArrayCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestArrayRecords(cda) ? cda->array_counter_b : 0;
}

SA_WORD SA_GetControllerSplitMirrorArrayCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestArrayRecords(cda) ? cda->array_counter_c : 0;
}

SA_WORD SA_GetControllerTotalArrayCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestArrayRecords(cda)) {
        return 0;
    }
    return static_cast<SA_WORD>(cda->array_counter_a + cda->array_counter_b + cda->array_counter_c);
}

SA_WORD SA_GetControllerArrayCount(PCDA cda, SA_BYTE filter) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_WORD count = 0;
    for (SA_WORD a = SA_EnumerateControllerArraysOfKind(cda, filter, SA_NONE); a != SA_NONE;
         a = SA_EnumerateControllerArraysOfKind(cda, filter, a)) {
        ++count;
    }
    return count;
}

SA_WORD SA_CountControllerPhysicalDrives(PCDA cda, SA_BYTE filter) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_WORD count = 0;
    for (SA_WORD pd = SA_EnumerateControllerPhysicalDrives(cda, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateControllerPhysicalDrives(cda, pd)) {
        const SA_BYTE role = SA_GetPhysicalDriveRole(cda, pd);
        SA_BYTE bit = 0;
        switch (role) {
        case 1:
        case 9:
            bit = 0x1;
            break;
        case 2:
        case 6:
            bit = 0x2;
            break;
        case 7:
            bit = 0x4;
            break;
        case 3:
        case 4:
        case 5:
            bit = 0x8;
            break;
        case 8:
            bit = 0x10;
            break;
        default:
            break;
        }
        if (filter == 255 || (filter & bit) != 0) {
            ++count;
        }
    }
    return count;
}

SA_WORD SA_GetControllerUnassignedDriveCount(PCDA cda) {
    return SA_CountControllerPhysicalDrives(cda, 0x1);
}
SA_WORD SA_GetControllerDataDriveCount(PCDA cda) {
    return SA_CountControllerPhysicalDrives(cda, 0x2);
}
SA_WORD SA_GetControllerLUCacheDriveCount(PCDA cda) {
    return SA_CountControllerPhysicalDrives(cda, 0x4);
}
SA_WORD SA_GetControllerSpareDriveCount(PCDA cda) {
    return SA_CountControllerPhysicalDrives(cda, 0x8);
}
SA_WORD SA_GetControllerHBADriveCount(PCDA cda) {
    return SA_CountControllerPhysicalDrives(cda, 0x10);
}
SA_WORD SA_GetControllerPhysicalDriveCount(PCDA cda) {
    return SA_CountControllerPhysicalDrives(cda, 255);
}

SA_WORD SA_GetControllerDeviceCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    SA_WORD count = SA_GetControllerPhysicalDriveCount(cda);
    for (SA_WORD pd = SA_EnumerateMappedPhysicalDrives(cda, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateMappedPhysicalDrives(cda, pd)) {
        ++count;
    }
    return count;
}

SA_BYTE SA_ControllerHasLUCacheArray(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    for (SA_WORD a = SA_EnumerateControllerArrays(cda, SA_NONE); a != SA_NONE;
         a = SA_EnumerateControllerArrays(cda, a)) {
        if (SA_GetArrayKind(cda, a) == kArrayKindLUCache) {
            return 1;
        }
    }
    return 0;
}

SA_BYTE SA_ControllerHasEncryptionInfoDrive(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    for (SA_WORD pd = SA_EnumerateControllerPhysicalDrives(cda, SA_NONE); pd != SA_NONE;
         pd = SA_EnumerateControllerPhysicalDrives(cda, pd)) {
        if ((SA_GetPhysicalDriveEncryptionInfo(cda, pd) & 0x1) != 0) {
            return 1;
        }
    }
    return 0;
}

namespace {

constexpr SA_DWORD SENSOR_HEAD = 12;
constexpr SA_DWORD SENSOR_ENTRY = 47;

// A value of one entry of a fresh controller sensor reply; 0 for an index beyond the count.
SA_DWORD SensorValue(PCDA cda, SA_DWORD index, SA_BYTE kind) {
    SA_BYTE* reply = SA_GetControllerSensorInfoBuffer(cda);
    if (reply == nullptr) {
        return 0;
    }
    SA_DWORD value = 0;
    if (index < SA_Read32(reply, 0)) {
        const SA_BYTE* entry = reply + SENSOR_HEAD + SENSOR_ENTRY * index;
        value = kind == 0 ? entry[10] : kind == 1 ? SA_Read32(entry, 4) : SA_Read32(entry, 15);
    }
    SC_FREE(reply);
    return value;
}

} // namespace

SA_DWORD SA_GetControllerSensorCount(PCDA cda) {
    SA_BYTE* reply = SA_GetControllerSensorInfoBuffer(cda);
    if (reply == nullptr) {
        return 0;
    }
    const SA_DWORD count = SA_Read32(reply, 0);
    SC_FREE(reply);
    return count;
}

SA_DWORD SA_GetControllerSensorValue(PCDA cda, SA_DWORD index, SA_BYTE kind) {
    switch (kind) {
    case 0:
        return _SA_GetControllerSensorKind0Value(cda, index);
    case 1:
        return _SA_GetControllerSensorKind1Value(cda, index);
    case 2:
        return _SA_GetControllerSensorKind2Value(cda, index);
    default:
        return 0;
    }
}

SA_DWORD _SA_GetControllerSensorKind0Value(PCDA cda, SA_DWORD index) {
    return SensorValue(cda, index, 0);
}
SA_DWORD _SA_GetControllerSensorKind1Value(PCDA cda, SA_DWORD index) {
    return SensorValue(cda, index, 1);
}
SA_DWORD _SA_GetControllerSensorKind2Value(PCDA cda, SA_DWORD index) {
    return SensorValue(cda, index, 2);
}

SA_WORD _SA_FindLogicalDriveByUniqueVolumeID(PCDA cda, const char* id) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    for (SA_WORD ld = SA_EnumerateControllerUsableLogicalDrives(cda, SA_NONE); ld != SA_NONE;
         ld = SA_EnumerateControllerUsableLogicalDrives(cda, ld)) {
        char text[33] = {};
        if (std::strcmp(SA_GetLogicalDriveUniqueVolumeID(cda, ld, text, sizeof(text)), id) == 0) {
            return ld;
        }
    }
    return SA_NONE;
}

SA_WORD _SA_FindPhysicalDriveByBootVolumeID(PCDA cda, const char* id) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    for (SA_WORD pd = SA_EnumerateControllerBootCandidatePhysicalDrives(cda, SA_NONE);
         pd != SA_NONE; pd = SA_EnumerateControllerBootCandidatePhysicalDrives(cda, pd)) {
        char text[33] = {};
        if (std::strcmp(SA_GetPhysicalDriveBootVolumeID(cda, pd, text, sizeof(text)), id) == 0) {
            return pd;
        }
    }
    return SA_NONE;
}

SA_WORD _SA_FindRemoteVolumeByUniqueID(PCDA cda, const char* id) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    const SA_WORD count = SA_GetRemoteVolumeCount(cda);
    for (SA_WORD volume = 0; volume < count; ++volume) {
        char text[33] = {};
        if (std::strcmp(SA_GetRemoteVolumeUniqueID(cda, volume, text, sizeof(text)), id) == 0) {
            return volume;
        }
    }
    return SA_NONE;
}

SA_WORD SA_GetControllerBootVolume(PCDA cda, SA_BYTE which, SA_BYTE kind) {
    SA_LOCK_CDA_OR_RETURN(cda, SA_NONE);
    char id[33] = {};
    SA_GetControllerBootVolumeID(cda, which, id, sizeof(id));
    if (id[0] == 0) {
        return SA_NONE;
    }
    switch (kind) {
    case 0:
        return _SA_FindLogicalDriveByUniqueVolumeID(cda, id);
    case 1:
        return _SA_FindPhysicalDriveByBootVolumeID(cda, id);
    case 2:
        return _SA_FindRemoteVolumeByUniqueID(cda, id);
    default:
        return SA_NONE;
    }
}

namespace {

void FillManufacturingRecord(const SA_BYTE* data, SA_BYTE record[kManufacturingRecordSize]) {
    std::memset(record, 0, kManufacturingRecordSize);
    std::memcpy(record, data, 8);
    std::memcpy(record + 8, data + 8, 15);
    std::memcpy(record + 24, data + 23, 15);
    std::memcpy(record + 40, data + 38, 12);
    record[52] = data[50];
    std::memcpy(record + 53, data + 51, 15);
}

} // namespace

bool SA_GetControllerManufacturingInfo(PCDA cda, SA_BYTE record[kManufacturingRecordSize]) {
    if (record == nullptr) {
        return false;
    }
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (_SA_GetControllerExtendedPageSelector(cda) != 0 ||
        !SA_RequestManufacturingDataBuffer(cda)) {
        return false;
    }
    FillManufacturingRecord(cda->manufacturing_data_buffer, record);
    return true;
}

SA_BYTE* SA_GetControllerManufacturingData(PCDA cda, SA_BYTE* selector, SA_BYTE* firstByte) {
    if (selector == nullptr || firstByte == nullptr) {
        return nullptr;
    }
    SA_LOCK_CDA_OR_RETURN(cda, nullptr);
    if (!SA_RequestManufacturingDataBuffer(cda)) {
        return nullptr;
    }
    const SA_BYTE board = _SA_GetControllerExtendedPageSelector(cda);
    const std::size_t size =
        board != 0 ? sizeof(cda->manufacturing_data_buffer) : kManufacturingRecordSize;
    auto* data = static_cast<SA_BYTE*>(SC_MALLOC(size));
    if (data == nullptr) {
        return nullptr;
    }
    if (board != 0) {
        std::memcpy(data, cda->manufacturing_data_buffer, size);
        *selector = board;
        *firstByte = cda->manufacturing_data_buffer[0];
    } else {
        FillManufacturingRecord(cda->manufacturing_data_buffer, data);
        *selector = 0;
        *firstByte = 0;
    }
    return data;
}

SA_TEMPERATURE_SENSOR_INFO* SA_GetControllerTemperatureSensorsInfo(PCDA cda, SA_DWORD* count) {
    if (count == nullptr) {
        return nullptr;
    }
    *count = 0;
    SA_BYTE* reply = SA_GetControllerSensorInfoBuffer(cda);
    if (reply == nullptr) {
        SC_REPORT_ASSERTION_AT(2602, "sense_buffer != ((void *)0)",
                               "Failed to get controller sensor info\n");
        return nullptr;
    }
    const SA_DWORD sensors = SA_Read32(reply, 0);
    if (sensors == 0) {
        SC_REPORT_ASSERTION_AT(2606, "sense_buffer->number_of_sensors > 0",
                               "No controller temp sensors found\n");
    }
    SA_DWORD valid = 0;
    for (SA_DWORD i = 0; i < sensors; ++i) {
        if (reply[SENSOR_HEAD + SENSOR_ENTRY * i] != 255) {
            ++valid;
        }
    }
    if (valid == 0) {
        SC_REPORT_ASSERTION_AT(2618, "valid_sensor_count > 0",
                               "No valid controller temp sensors found\n");
        SC_FREE(reply);
        return nullptr;
    }
    auto* info = static_cast<SA_TEMPERATURE_SENSOR_INFO*>(
        SC_MALLOC(sizeof(SA_TEMPERATURE_SENSOR_INFO) * valid));
    if (info == nullptr) {
        SC_REPORT_ASSERTION_AT(2622, "temperature_sensor_info != ((void *)0)",
                               "Failed to allocate controller temp sensor info\n");
        SC_FREE(reply);
        return nullptr;
    }
    SA_DWORD filled = 0;
    for (SA_DWORD i = 0; i < sensors; ++i) {
        const SA_BYTE* entry = reply + SENSOR_HEAD + SENSOR_ENTRY * i;
        if (entry[0] == 255) {
            continue;
        }
        info[filled++] = SA_TEMPERATURE_SENSOR_INFO{
            SA_Read32(entry, 4),  SA_Read32(entry, 15), entry[10], SA_Read32(entry, 23),
            SA_Read32(entry, 27), SA_Read32(entry, 31), entry[0]};
    }
    *count = valid;
    SC_FREE(reply);
    return info;
}

void SA_FreeControllerTemperatureSensorsInfo(SA_TEMPERATURE_SENSOR_INFO* info) {
    SC_FREE(info);
}

// Modes and power.

SA_WORD SA_GetControllerModeInfo(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestIdentifyControllerBuffer(cda)) {
        return 0;
    }
    const SA_BYTE* id = Identify(cda);
    const SA_DWORD flags = IdentifyFlags(cda);
    const bool extended = (flags & 0x100000) != 0 && FixedLength(cda) > 286;
    SA_WORD word = 0;
    if (extended && cda->controller_class >= 5 &&
        (SA_Read16(id, IdentifyController::EXTENDED) & 0x1000) != 0) {
        word |= 0x100;
    }
    if (!SA_ControllerSupportsSenseFeature(cda) && (flags & 0x2000000) != 0) {
        word |= 0x40;
        if (extended && (id[IdentifyController::EXTENDED] & 0x20) != 0) {
            word |= 0x80;
        }
    }
    const SA_BYTE mode = id[IdentifyController::CURRENT_MODE];
    if ((word & 0x100) != 0) {
        word |= mode == 0 ? 2 : mode == 1 ? 3 : mode == 2 ? 4 : 1;
        const SA_WORD connectors = SA_GetControllerPortCount(cda);
        if (connectors == 0) {
            SC_REPORT_ASSERTION_AT(163, "num_connectors > 0",
                                   "Failed to get number of connectors\n");
            return static_cast<SA_WORD>(word | 0x08);
        }
        bool allHBA = true;
        bool allRAID = true;
        for (SA_WORD i = 0; i < connectors; ++i) {
            SA_CONNECTOR_INFO info{};
            if (!SA_GetControllerConnectorInfo(cda, i, &info)) {
                return static_cast<SA_WORD>(word | 0x08);
            }
            allHBA = allHBA && info.configured_mode == kConnectorModeHBA;
            allRAID = allRAID && info.configured_mode == kConnectorModeRAID;
        }
        return static_cast<SA_WORD>(word | (allHBA ? 0x18 : allRAID ? 0x10 : 0x20));
    }
    if ((word & 0x80) != 0) {
        word |= mode == 0 ? 2 : mode == 1 ? 3 : 1;
        if (SA_RequestSenseControllerParametersBuffer(cda)) {
            const SA_BYTE setting = Cp(cda)[123];
            word |= (setting & 0x08) != 0 ? 0x18 : (setting & 0x04) != 0 ? 0x20 : 0x10;
        }
        return word;
    }
    if ((word & 0x40) != 0) {
        SA_RequestSenseControllerParametersBuffer(cda);
        return static_cast<SA_WORD>(word | ((Cp(cda)[123] & 0x0C) != 0 ? 0x1B : 0x12));
    }
    return 0x12;
}

SA_WORD SA_GetPowerModeInformation(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    const SA_BYTE supported = SA_ControllerPowerModeSupport(cda) & 0x7;
    if (supported == 0) {
        return 0;
    }
    SA_WORD word = static_cast<SA_WORD>(supported << 11);
    if (SA_RequestPowerModeInformationBuffer(cda)) {
        const SA_BYTE* info = cda->power_mode_information_buffer;
        const SA_DWORD state = SA_Read32(info, 4);
        word |= state == 1 ? 1 : state == 2 ? 2 : state == 4 ? 3 : 0;
        const SA_DWORD setting = SA_Read32(info, 0);
        word |= setting == 1 ? 0x4 : setting == 2 ? 0x8 : setting == 4 ? 0xC : 0;
        word |= static_cast<SA_WORD>((SA_Read32(info, 8) & 0x7F) << 4);
    }
    const auto highest = [&]() -> SA_WORD {
        return (word & 0x2000) != 0 ? 3 : (word & 0x1000) != 0 ? 2 : (word & 0x800) != 0 ? 1 : 0;
    };
    SA_WORD survival = 0;
    if (cda->controller_class == 4) {
        if ((word & 0x2000) != 0) {
            survival = 3;
        } else {
            SC_REPORT_ASSERTION_AT(1127, "power_mode_info & 0x2000",
                                   "Expected controller to support max power mode\n");
            survival = highest();
        }
    } else if (SA_RequestSurvivalModeStateBuffer(cda)) {
        const SA_BYTE state = cda->survival_mode_state_buffer[0];
        if ((state & 0x2) != 0 && (word & 0x1000) != 0) {
            survival = 2;
        } else if ((state & 0x4) != 0 && (word & 0x2000) != 0) {
            survival = 3;
        } else if ((state & 0x1) != 0 && (word & 0x800) != 0) {
            survival = 1;
        } else {
            survival = highest();
        }
    } else {
        survival = highest();
    }
    return static_cast<SA_WORD>(word | (survival << 14));
}

bool SA_IsControllerInRAIDMode(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x7) == 2;
}
bool SA_IsControllerInHBAMode(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x7) == 3;
}
bool SA_IsControllerInMixedMode(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x7) == 4;
}
bool SA_IsControllerModeUnknown(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x7) == 1;
}
bool SA_IsControllerConfiguredForRAIDMode(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x38) == 0x10;
}
bool SA_IsControllerConfiguredForHBAMode(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x38) == 0x18;
}
bool SA_IsControllerConfiguredForMixedMode(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x38) == 0x20;
}
bool SA_IsControllerConfiguredModeUnknown(PCDA cda) {
    return (SA_GetControllerModeInfo(cda) & 0x38) == 0x08;
}
bool SA_IsControllerPowerModeState0(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0x3) == 0;
}
bool SA_IsControllerPowerModeState1(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0x3) == 1;
}
bool SA_IsControllerPowerModeState2(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0x3) == 2;
}
bool SA_IsControllerPowerModeState3(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0x3) == 3;
}
bool SA_IsControllerPowerModeNotSet(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0xC) == 0;
}
bool SA_IsControllerPowerMode1(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0xC) == 0x4;
}
bool SA_IsControllerPowerMode2(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0xC) == 0x8;
}
bool SA_IsControllerPowerMode4(PCDA cda) {
    return (SA_GetPowerModeInformation(cda) & 0xC) == 0xC;
}
namespace {
bool OnlyPowerFlag(PCDA cda, SA_WORD flag) {
    return (SA_GetPowerModeInformation(cda) & 0x7F0) == flag;
}
} // namespace
bool SA_ControllerHasOnlyPowerFlag0(PCDA cda) {
    return OnlyPowerFlag(cda, 0x10);
}
bool SA_ControllerHasOnlyPowerFlag1(PCDA cda) {
    return OnlyPowerFlag(cda, 0x20);
}
bool SA_ControllerHasOnlyPowerFlag2(PCDA cda) {
    return OnlyPowerFlag(cda, 0x40);
}
bool SA_ControllerHasOnlyPowerFlag3(PCDA cda) {
    return OnlyPowerFlag(cda, 0x80);
}
bool SA_ControllerHasOnlyPowerFlag4(PCDA cda) {
    return OnlyPowerFlag(cda, 0x100);
}
bool SA_ControllerHasOnlyPowerFlag5(PCDA cda) {
    return OnlyPowerFlag(cda, 0x200);
}
