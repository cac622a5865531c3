// Operations on physical drives: identification LEDs, forcing a drive offline, refresh and
// maintenance commands, and the drive stamp.
//
// A drive number reaches a command only after the controller data area has vouched for it: the
// LED block is indexed only below its own entry count and inside its 1,024 bytes, an LED is
// switched on only for a device the area knows, and every drive operation checks its drive
// against the area's record before the command is built.
#include "storc_oper_physicaldrive.h"

#include "storc_cda_main.h"
#include "storc_common.h"
#include "storc_config_array.h"
#include "storc_encryption.h"
#include "storc_features.h"
#include "storc_prop_physicaldrive.h"
#include "sysc_common.h"
#include "sysc_debug.h"

#include <cstring>

namespace {

constexpr SA_DWORD LED_DURATION = 0;
constexpr SA_DWORD LED_ELAPSED = 4;
constexpr SA_DWORD LED_CLEARED = 8;
constexpr SA_DWORD LED_CLEARED_LENGTH = 256;
constexpr SA_DWORD LED_ARRAY_OFFSET = 264;
constexpr SA_DWORD LED_ENTRY_COUNT = 266;
constexpr SA_DWORD LED_TOTAL_LENGTH = 268;

// The drive stamp's banner: printable, space-padded to 80 characters.
constexpr char STAMP_BANNER[] = "SMART ARRAY CONFIGURED PHYSICAL DRIVE";

// The byte of a drive in the LED block; none outside the entry count or the block.
SA_BYTE* LedByte(status_struct* status, SA_WORD physicalDrive) {
    if (status == nullptr || physicalDrive == SA_NONE ||
        physicalDrive >= SA_Read16(status->block, LED_ENTRY_COUNT)) {
        SC_REPORT_ASSERTION("pd_number < maint_op.wMaximumPhysicalDevicesSupported",
                            "Invalid pd number");
        return nullptr;
    }
    const SA_DWORD at = SA_Read16(status->block, LED_ARRAY_OFFSET) + physicalDrive;
    if (at >= kLedStatusLength) {
        SC_REPORT_ASSERTION("pd_number < maint_op.wMaximumPhysicalDevicesSupported",
                            "Invalid pd number");
        return nullptr;
    }
    return status->block + at;
}

bool LedOn(SA_BYTE value) {
    return (value & 0xF1) == 1;
}

SA_DWORD TimeLeft(const status_struct* status) {
    const SA_DWORD duration = SA_Read32(status->block, LED_DURATION);
    const SA_DWORD elapsed = SA_Read32(status->block, LED_ELAPSED);
    return duration > elapsed ? (duration - elapsed) / 10 : 0;
}

bool UsableConfigured(PCDA cda, SA_WORD physicalDrive) {
    return physicalDrive < kMaxPhysicalDrivesSupported && SA_RequestArrayRecords(cda) &&
           (cda->physical_drives[physicalDrive].flags & (kPdUsable | kPdConfigured)) ==
               (kPdUsable | kPdConfigured);
}

void MarkStale(PCDA cda, SA_WORD physicalDrive) {
    if (physicalDrive == SA_NONE) {
        for (PhysicalDriveRecord& record : cda->physical_drives) {
            record.flags &= static_cast<SA_WORD>(~kPdIdentifyValid);
        }
    } else if (physicalDrive < kMaxPhysicalDrivesSupported) {
        cda->physical_drives[physicalDrive].flags &= static_cast<SA_WORD>(~kPdIdentifyValid);
    }
}

} // namespace

status_struct* SA_GetPhysicalDriveLEDStatus(PCDA cda) {
    if (!_SA_IsCDA(cda)) {
        return nullptr;
    }
    auto* status = static_cast<status_struct*>(SC_MALLOC(sizeof(status_struct)));
    if (status == nullptr) {
        SC_REPORT_ASSERTION("led_status != NULL", "Unable to alloc struct for LED status");
        return nullptr;
    }
    std::memset(static_cast<void*>(status), 0, sizeof(status_struct));
    status->cda = cda;
    if (!_SA_BMICRead(cda->controller_descriptor, 0x17, 0, 0, status->block, kLedStatusLength)) {
        SC_REPORT_ASSERTION("success", "Sense Drive LEDs failed");
        std::memset(status->block, 0, kLedStatusLength);
        return status;
    }
    if (SA_Read16(status->block, LED_TOTAL_LENGTH) > kLedStatusLength - 1) {
        _SC_DebugPrint(2, 0, "LED information struct size is too small.");
    }
    const SA_WORD entries = SA_Read16(status->block, LED_ENTRY_COUNT);
    const SA_DWORD offset = SA_Read16(status->block, LED_ARRAY_OFFSET);
    for (SA_DWORD entry = 256; entry < entries && offset + entry < kLedStatusLength; ++entry) {
        status->block[offset + entry] = 0;
    }
    return status;
}

void SA_FreePhysicalDriveLEDStatus(status_struct* status) {
    SC_FREE(status);
}

SA_DWORD SA_GetPhysicalDriveIdentificationLEDStatus(const status_struct* status,
                                                    SA_WORD physicalDrive) {
    const SA_BYTE* led = LedByte(const_cast<status_struct*>(status), physicalDrive);
    return led != nullptr && LedOn(*led) ? TimeLeft(status) : 0;
}

SA_DWORD SA_GetIdentificationLEDTimeLeft(const status_struct* status) {
    return status != nullptr ? TimeLeft(status) : 0;
}

void SA_SetPhysicalDriveIdentificationLEDStatus(status_struct* status, SA_WORD physicalDrive,
                                                bool on) {
    SA_BYTE* led = LedByte(status, physicalDrive);
    if (led == nullptr) {
        return;
    }
    if (on && !_SA_IsPhysicalDeviceKnown(status->cda, physicalDrive)) {
        SC_REPORT_ASSERTION("pd_number is a device of the controller", "Invalid pd number");
        return;
    }
    *led = on ? 1 : 0;
}

SA_WORD SA_EnumerateIdentifiedPhysicalDrives(const status_struct* status, SA_WORD previous) {
    if (status == nullptr) {
        return SA_NONE;
    }
    const SA_WORD entries = SA_Read16(status->block, LED_ENTRY_COUNT);
    const SA_DWORD offset = SA_Read16(status->block, LED_ARRAY_OFFSET);
    for (SA_DWORD pd = previous == SA_NONE ? 0u : previous + 1u;
         pd < entries && offset + pd < kLedStatusLength; ++pd) {
        if (LedOn(status->block[offset + pd])) {
            return static_cast<SA_WORD>(pd);
        }
    }
    return SA_NONE;
}

bool SA_ApplyPhysicalDriveIdentificationLEDs(status_struct* status, SA_DWORD seconds) {
    if (status == nullptr || !_SA_IsCDA(status->cda)) {
        return false;
    }
    const SA_DWORD duration = seconds == 0 ? 1 : seconds * 10;
    const SA_DWORD elapsed = 0;
    std::memcpy(status->block + LED_DURATION, &duration, 4);
    std::memcpy(status->block + LED_ELAPSED, &elapsed, 4);
    std::memset(status->block + LED_CLEARED, 0, LED_CLEARED_LENGTH);
    return _SA_BMICWrite(status->cda->controller_descriptor, 0x16, 0, 0, status->block,
                         kLedStatusLength);
}

SA_BYTE SA_CanForcePhysicalDriveOffline(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    if (!UsableConfigured(cda, physicalDrive)) {
        return 1;
    }
    if (SA_IsOnlineFirmwareActivationInProgress(cda, false)) {
        return 2;
    }
    return 0;
}

bool SA_ForcePhysicalDriveOffline(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (SA_CanForcePhysicalDriveOffline(cda, physicalDrive) != 0) {
        return false;
    }
    SA_BYTE request[512] = {};
    std::memcpy(request, &physicalDrive, 2);
    if (!_SA_BMICWrite(cda->controller_descriptor, 0xF1, 0, 0, request, sizeof(request))) {
        return false;
    }
    SA_ReinitializeCDA(cda);
    return true;
}

SA_BYTE SA_CanRefreshAllPhysicalDrives(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    if (!SA_ControllerSupportsDriveRefresh(cda)) {
        return 1;
    }
    bool encrypted = false;
    for (SA_WORD pd = SA_EnumerateControllerPhysicalDrives(cda, SA_NONE);
         pd != SA_NONE && !encrypted; pd = SA_EnumerateControllerPhysicalDrives(cda, pd)) {
        encrypted = (SA_GetPhysicalDriveEncryptionInfo(cda, pd) & 0x1) != 0;
    }
    if (!encrypted) {
        return 3;
    }
    return SA_IsOnlineFirmwareActivationInProgress(cda, false) ? 2 : 0;
}

SA_BYTE SA_CanRefreshPhysicalDrive(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 1);
    if (!SA_ControllerSupportsDriveRefresh(cda)) {
        return 2;
    }
    if (_SA_PhysicalDriveIdentify(cda, physicalDrive) == nullptr ||
        !UsableConfigured(cda, physicalDrive)) {
        return 1;
    }
    if ((SA_GetPhysicalDriveEncryptionInfo(cda, physicalDrive) & 0x1) == 0) {
        return 4;
    }
    return SA_IsOnlineFirmwareActivationInProgress(cda, false) ? 3 : 0;
}

namespace {

bool Refresh(PCDA cda, SA_WORD physicalDrive) {
    const bool sent =
        _SA_BMICRead(cda->controller_descriptor, 0x1F, static_cast<SA_DWORD>(physicalDrive) << 24,
                     physicalDrive & 0xFF00, nullptr, 0);
    if (sent) {
        MarkStale(cda, physicalDrive);
    }
    return sent;
}

} // namespace

bool SA_RefreshAllPhysicalDrives(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_CanRefreshAllPhysicalDrives(cda) == 0 && Refresh(cda, SA_NONE);
}

bool SA_RefreshPhysicalDrive(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_CanRefreshPhysicalDrive(cda, physicalDrive) == 0 && Refresh(cda, physicalDrive);
}

SA_BYTE SA_CanSendPhysicalDriveMaintenance(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 3);
    if (!SA_ControllerSupportsDriveMaintenance(cda)) {
        return 2;
    }
    if (physicalDrive != SA_NONE) {
        if (physicalDrive >= kMaxPhysicalDrivesSupported ||
            physicalDrive >= SA_Read16(cda->identify_controller_buffer,
                                       IdentifyController::PHYSICAL_DRIVE_BOUND) ||
            !(UsableConfigured(cda, physicalDrive) ||
              (cda->physical_drives[physicalDrive].flags & kPdMapped) != 0)) {
            return 3;
        }
    }
    return SA_IsOnlineFirmwareActivationInProgress(cda, false) ? 4 : 1;
}

bool SA_SendPhysicalDriveMaintenance(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (SA_CanSendPhysicalDriveMaintenance(cda, physicalDrive) != 1) {
        return false;
    }
    SA_BYTE request[8] = {};
    const SA_DWORD operation = 1;
    const SA_DWORD drive = physicalDrive == SA_NONE ? 0xFFFFFFFF : physicalDrive;
    std::memcpy(request, &operation, 4);
    std::memcpy(request + 4, &drive, 4);
    if (!_SA_BMICWrite(cda->controller_descriptor, 0x9A, 0, 0, request, sizeof(request))) {
        return false;
    }
    MarkStale(cda, physicalDrive);
    return true;
}

SA_BYTE SA_CanWritePhysicalDriveStamp(PCDA cda, SA_WORD physicalDrive, SA_BYTE mode) {
    if (mode != 1 && mode != 2) {
        return 2;
    }
    SA_LOCK_CDA_OR_RETURN(cda, 3);
    const IdentifyPhysicalDriveCopy* copy = _SA_PhysicalDriveIdentify(cda, physicalDrive);
    if (copy == nullptr || _SA_GetPhysicalDeviceClass(cda, physicalDrive) != 0 ||
        copy->drive_stamp == 0) {
        return 3;
    }
    const SA_DWORD condition = SA_GetPhysicalDriveCondition(cda, physicalDrive);
    const SA_DWORD level = condition & 0x3;
    if (((level == 2 || level == 3) && (condition & 0x800) == 0) ||
        (level == 1 && (condition & 0x3D0004) != 0)) {
        return 4;
    }
    return 1;
}

bool SA_WritePhysicalDriveStamp(PCDA cda, SA_WORD physicalDrive, SA_BYTE mode) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    if (SA_CanWritePhysicalDriveStamp(cda, physicalDrive, mode) != 1) {
        return false;
    }
    SA_BYTE payload[512] = {};
    SA_DWORD subcode = 0x10;
    if (mode == 1) {
        subcode = 0x84;
        std::memset(payload, ' ', 80);
        std::memcpy(payload, STAMP_BANNER, sizeof(STAMP_BANNER) - 1);
    }
    return _SA_BMICWrite(cda->controller_descriptor, 0xA0,
                         (static_cast<SA_DWORD>(physicalDrive) << 24) | (subcode << 8), 0, payload,
                         sizeof(payload));
}
