// The storage enclosures (boxes and backplanes) of a controller, from the SENSE BUS PARAMETERS
// copies of the controller data area: enumeration, their drives and SCSI enclosure processors,
// identification texts, paths, the health summary and the data of UBM backplanes. Enclosure
// numbers run 0-15; each call holds the controller lock.
#pragma once

#include "storc_cda.h"

SA_WORD SA_EnumerateStorageEnclosures(PCDA cda, SA_WORD previous);
SA_WORD SA_EnumerateStorageEnclosurePhysicalDrives(PCDA cda, SA_WORD enclosure, SA_WORD previous);
SA_WORD SA_GetStorageEnclosurePhysicalDriveCount(PCDA cda, SA_WORD enclosure);
SA_WORD SA_GetStorageEnclosureBayDrive(PCDA cda, SA_WORD enclosure, SA_BYTE bay);
SA_WORD SA_EnumerateStorageEnclosureSEPs(PCDA cda, SA_WORD enclosure, SA_WORD previous);
SA_WORD SA_EnumerateStorageEnclosureDevices(PCDA cda, SA_WORD enclosure, SA_WORD previous);
// kind 1 the reported count, 2 drives, 3 SEPs, 4 devices of the second list.
SA_WORD SA_GetStorageEnclosureCount(PCDA cda, SA_WORD enclosure, SA_BYTE kind);
SA_BYTE SA_GetStorageEnclosureType(PCDA cda, SA_WORD enclosure);
SA_BYTE SA_GetStorageEnclosureFlagState(PCDA cda, SA_WORD enclosure);
SA_WORD SA_GetStorageEnclosureStatus(PCDA cda, SA_WORD enclosure);
SA_BYTE SA_GetStorageEnclosurePathCount(PCDA cda, SA_WORD enclosure);
SA_WORD SA_GetStorageEnclosurePathInfo(PCDA cda, SA_WORD enclosure);
// kind 1 connector:box, 2 connector, 3 box.
char* SA_GetStorageEnclosurePathName(PCDA cda, SA_WORD enclosure, SA_BYTE path, SA_BYTE kind,
                                     char* buffer, std::size_t size);
char* SA_GetStorageEnclosureVendorID(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size);
char* SA_GetStorageEnclosureProductID(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size);
char* SA_GetStorageEnclosureSerialNumber(PCDA cda, SA_WORD enclosure, char* buffer,
                                         std::size_t size);
char* SA_GetUBMBackplanePartNumber(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size);
char* SA_GetUBMBackplaneProductString(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size);
char* SA_GetUBMBackplaneVersion(PCDA cda, SA_WORD enclosure, char* buffer, std::size_t size);
SA_WORD SA_GetUBMBackplaneValue16(PCDA cda, SA_WORD enclosure);
SA_DWORD SA_GetUBMBackplaneValue32(PCDA cda, SA_WORD enclosure);
SA_BYTE SA_GetUBMBackplaneBoxOnPort(PCDA cda, SA_WORD enclosure);
SA_INT32 SA_GetUBMBackplaneVersionNumber(PCDA cda, SA_WORD enclosure);
