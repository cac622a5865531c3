// Commands sent straight to a physical drive or the expander in front of it, through the drive's
// device descriptor and the command transport (SCSI, ATA pass-through, SMP), and the remote
// volumes of the controller. The drive calls take the descriptor from the controller data area,
// never from the caller, and fail without it.
#pragma once

#include "storc_cda.h"
#include "sysc_ciss.h"

bool SA_PhysicalDriveAcceptsAtaCommands(PCDA cda, SA_WORD physicalDrive);
bool SA_PhysicalDriveAcceptsScsiCommands(PCDA cda, SA_WORD physicalDrive);
bool SA_PhysicalDriveAcceptsSmpCommands(PCDA cda, SA_WORD physicalDrive);
const DeviceDescriptor* _SA_GetPhysicalDriveCommandDescriptor(PCDA cda, SA_WORD physicalDrive);
bool SA_SendPhysicalDriveScsiCommand(PCDA cda, SA_WORD physicalDrive, SC_SCSI_REQUEST* request);
bool SA_SendPhysicalDriveAtaCommand(PCDA cda, SA_WORD physicalDrive, SC_ATA_REQUEST* request);
bool SA_SendPhysicalDriveSmpCommand(PCDA cda, SA_WORD physicalDrive, SC_SMP_REQUEST* request);
bool _SA_SendPhysicalDriveInquiryCommand(PCDA cda, SA_WORD physicalDrive, bool evpd, SA_BYTE page,
                                         void* buffer, SA_WORD length);
bool SA_GetPhysicalDriveInquiryData(PCDA cda, SA_WORD physicalDrive, void* buffer, SA_WORD length);
bool SA_GetPhysicalDriveVpdPage(PCDA cda, SA_WORD physicalDrive, SA_BYTE page, void* buffer,
                                SA_WORD length);
bool SA_StartStopPhysicalDrive(PCDA cda, SA_WORD physicalDrive, SA_BYTE immediate, SA_BYTE start);
bool SA_TestPhysicalDriveUnitReady(PCDA cda, SA_WORD physicalDrive);

SA_WORD SA_GetRemoteVolumeCount(PCDA cda);
char* SA_GetRemoteVolumeUniqueID(PCDA cda, SA_WORD volume, char* buffer, std::size_t size);
bool SA_RemoteVolumeHasUniqueID(PCDA cda, SA_WORD volume);
