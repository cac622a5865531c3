// Operations on physical drives: identification LEDs for a time, forcing a drive offline, the
// two maintenance commands that make the controller re-examine drives, and the drive stamp.
// Each operation has a check of the same name with Can; the operation runs its check first and
// changes nothing when it refuses. Drives are named by the numbers the controller data area
// knows: every drive number is checked against the area (or the LED block's own entry count)
// before a command carries it.
#pragma once

#include "storc_cda.h"

inline constexpr SA_DWORD kLedStatusLength = 1024;
// The LED block exchanged with the controller (BMIC 0x17 read, 0x16 write) and the area it came
// from; the caller owns it until SA_FreePhysicalDriveLEDStatus.
struct status_struct {
    SA_BYTE block[kLedStatusLength];
    PCDA cda;
};

status_struct* SA_GetPhysicalDriveLEDStatus(PCDA cda);
void SA_FreePhysicalDriveLEDStatus(status_struct* status);
SA_DWORD SA_GetPhysicalDriveIdentificationLEDStatus(const status_struct* status,
                                                    SA_WORD physicalDrive);
SA_DWORD SA_GetIdentificationLEDTimeLeft(const status_struct* status);
void SA_SetPhysicalDriveIdentificationLEDStatus(status_struct* status, SA_WORD physicalDrive,
                                                bool on);
SA_WORD SA_EnumerateIdentifiedPhysicalDrives(const status_struct* status, SA_WORD previous);
bool SA_ApplyPhysicalDriveIdentificationLEDs(status_struct* status, SA_DWORD seconds);

SA_BYTE SA_CanForcePhysicalDriveOffline(PCDA cda, SA_WORD physicalDrive);
bool SA_ForcePhysicalDriveOffline(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_CanRefreshAllPhysicalDrives(PCDA cda);
SA_BYTE SA_CanRefreshPhysicalDrive(PCDA cda, SA_WORD physicalDrive);
bool SA_RefreshAllPhysicalDrives(PCDA cda);
bool SA_RefreshPhysicalDrive(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_CanSendPhysicalDriveMaintenance(PCDA cda, SA_WORD physicalDrive);
bool SA_SendPhysicalDriveMaintenance(PCDA cda, SA_WORD physicalDrive);
// mode 1 writes the stamp, 2 clears it.
SA_BYTE SA_CanWritePhysicalDriveStamp(PCDA cda, SA_WORD physicalDrive, SA_BYTE mode);
bool SA_WritePhysicalDriveStamp(PCDA cda, SA_WORD physicalDrive, SA_BYTE mode);
