// The physical drives and enclosure devices behind a controller: enumeration, identity texts,
// sizes, temperatures and wear, paths and PHYs with their link rates, location text, flags,
// erase status and descriptor. Every call reads the drive's record in the controller data area,
// above all its copy of the IDENTIFY PHYSICAL DEVICE reply, under the controller lock; a drive
// whose copy cannot be had answers the call's not-available value.
#pragma once

#include "storc_cda.h"

inline constexpr SA_WORD kAnyPhyNumber = 0xFFFE;

SA_WORD SA_EnumerateControllerPhysicalDrives(PCDA cda, SA_WORD previous);
SA_WORD SA_EnumerateControllerBootCandidatePhysicalDrives(PCDA cda, SA_WORD previous);
bool _SA_IsPhysicalDriveBootCandidate(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_EnumerateControllerEnclosureDevices(PCDA cda, SA_WORD previous);
char* SA_GetEnclosureFirmwareVersion(PCDA cda, SA_WORD device, char* buffer, std::size_t size);
char* SA_GetEnclosureLocation(PCDA cda, SA_WORD device, SA_BYTE type, char* buffer,
                              std::size_t size);
char* SA_GetEnclosureModel(PCDA cda, SA_WORD device, char* buffer, std::size_t size);
char* SA_GetEnclosureWWID(PCDA cda, SA_WORD device, char* buffer, std::size_t size, bool asHex);

// 0 disk drive, 1 enclosure processor, 2-5 other devices, 255 unknown.
SA_BYTE _SA_GetPhysicalDeviceClass(PCDA cda, SA_WORD physicalDrive);
SA_DWORD SA_GetPhysicalDriveType(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveRole(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDriveArray(PCDA cda, SA_WORD physicalDrive);
// kind 1 total blocks, 2 total bytes, 3 usable blocks, 4 usable bytes, 5 logical block size,
// 6 physical block size, 7 reserved blocks, 8 reserved bytes.
SA_QWORD SA_GetPhysicalDriveSize(PCDA cda, SA_WORD physicalDrive, SA_BYTE kind);
char* SA_GetPhysicalDriveSerialNumber(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                      std::size_t size);
char* SA_GetPhysicalDriveFirmwareVersion(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                         std::size_t size);
char* SA_GetPhysicalDriveMinFirmwareVersion(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                            std::size_t size);
char* SA_GetPhysicalDriveModel(PCDA cda, SA_WORD physicalDrive, char* buffer, std::size_t size);
char* SA_GetPhysicalDriveVendorID(PCDA cda, SA_WORD physicalDrive, char* buffer, std::size_t size);
char* SA_GetPhysicalDriveProductID(PCDA cda, SA_WORD physicalDrive, char* buffer, std::size_t size);
char* SA_GetPhysicalDriveWWID(PCDA cda, SA_WORD physicalDrive, char* buffer, std::size_t size,
                              bool asHex);
char* SA_GetPhysicalDriveBootVolumeID(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                      std::size_t size);
char* SA_GetPhysicalDriveUniqueVolumeID(PCDA cda, SA_WORD physicalDrive, char* buffer,
                                        std::size_t size);
SA_BYTE SA_GetPhysicalDriveBootVolumeFlags(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveCurrentTemperature(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveMaximumTemperature(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveTemperatureThreshold(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_ReadPhysicalDriveTemperatures(PCDA cda, SA_WORD physicalDrive);
SA_DWORD SA_GetPhysicalDriveRotationalSpeed(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDrivePowerOnHours(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDriveEnduranceUsed(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveCarrierApplicationVersion(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveCarrierAuthenticationStatus(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveSanitizeLock(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveExtendedStateLowBits(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDriveEraseMethods(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDriveBoxIndex(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDrivePhyCount(PCDA cda, SA_WORD physicalDrive);
SA_DWORD SA_GetPhysicalDriveControllerPhyRange(PCDA cda, SA_WORD physicalDrive);
SA_BYTE _SA_GetPhysicalDevicePhyConnectedDeviceType(PCDA cda, SA_WORD physicalDrive, SA_WORD phy);
SA_DWORD SA_GetPhysicalDevicePhyLinkRate(PCDA cda, SA_WORD physicalDrive, SA_WORD phy);
SA_BYTE SA_GetPhysicalDevicePathCount(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDevicePathInfo(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDevicePhyMap(PCDA cda, SA_WORD physicalDrive, SA_BYTE mapType);
bool SA_HasPhysicalDriveRedundantPaths(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_EnumeratePhysicalDrivePorts(PCDA cda, SA_WORD physicalDrive, SA_WORD connector);
SA_WORD SA_GetPhysicalDrivePathConnectorIndex(PCDA cda, SA_WORD physicalDrive, SA_WORD index);
SA_WORD SA_GetPhysicalDriveConnector(PCDA cda, SA_WORD physicalDrive);
SA_WORD SA_GetPhysicalDriveConnectorNumber(PCDA cda, SA_WORD physicalDrive);
SA_WORD _SA_GetPhysicalDriveConnectorByName(PCDA cda, SA_WORD physicalDrive);
SA_WORD _SA_GetPhysicalDriveConnectorByNumber(PCDA cda, SA_WORD physicalDrive);
// type 1 connector:box:bay, 2 connector, 3 box, 4 bay.
char* SA_GetPhysicalDevicePathName(PCDA cda, SA_WORD physicalDrive, SA_BYTE path, SA_BYTE type,
                                   char* buffer, std::size_t size);
char* SA_GetPhysicalDriveLocation(PCDA cda, SA_WORD physicalDrive, SA_BYTE type, char* buffer,
                                  std::size_t size);

// An 8-byte flag set (bit n in bit n mod 8 of byte n / 8), 56 bits defined.
inline constexpr SA_DWORD kPhysicalDriveFlagCount = 56;
SA_BYTE* SA_GetPhysicalDriveFlagsInfo(PCDA cda, SA_WORD physicalDrive);
void SA_FreePhysicalDriveFlagsInfo(void* buffer);
bool SA_IsPhysicalDriveFlagSet(const SA_BYTE* flags, SA_DWORD bit);

SA_DWORD SA_GetPhysicalDriveEraseStatus(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_ReadPhysicalDriveEraseProgress(PCDA cda, SA_WORD physicalDrive);
void SA_InvalidateEraseStatus(PCDA cda);
// Owned by the area.
const DeviceDescriptor* SA_GetPhysicalDriveDescriptor(PCDA cda, SA_WORD physicalDrive);
SA_BYTE SA_GetPhysicalDriveMoreFlagsState(PCDA cda, SA_WORD physicalDrive);

struct SA_DRIVE_INFORMATION_PAGE {
    SA_WORD word_202;
    SA_WORD word_206;
    SA_QWORD qword_88;
    SA_WORD word_158;
    SA_WORD word_160;
    SA_WORD word_162;
    SA_WORD word_200;
    SA_DWORD dword_80;
    SA_DWORD dword_104;
    SA_DWORD dword_182;
    SA_WORD word_198;
    SA_DWORD dword_166;
    SA_WORD word_152;
    SA_DWORD dword_208;
    SA_DWORD dword_84;
    SA_DWORD dword_108;
    SA_DWORD dword_178;
    SA_QWORD qword_72;
    SA_QWORD qword_96;
    SA_QWORD qword_112;
    SA_QWORD qword_120;
    SA_WORD word_150;
    SA_WORD word_156;
    SA_DWORD dword_68_by_60;
};
SA_BYTE SA_GetPhysicalDriveInformationPage(PCDA cda, SA_WORD physicalDrive,
                                           SA_DRIVE_INFORMATION_PAGE* page);
bool _SA_PhysicalDriveHasExtendedPage(PCDA cda, SA_WORD physicalDrive);
SA_BYTE* SA_ReadPhysicalDriveExtendedPage(PCDA cda, SA_WORD physicalDrive, SA_BYTE* selector);
SA_BYTE SA_PrimePhysicalDriveRecord(PCDA cda, SA_WORD physicalDrive);

// Whether the drive number names a device of the controller that the area knows (in its drive
// maps, below its bound): the only numbers that commands on a caller's behalf may carry.
bool _SA_IsPhysicalDeviceKnown(PCDA cda, SA_WORD physicalDrive);

// The drive's identify copy when it can be had (requesting it), else none.
const IdentifyPhysicalDriveCopy* _SA_PhysicalDriveIdentify(PCDA cda, SA_WORD physicalDrive);
