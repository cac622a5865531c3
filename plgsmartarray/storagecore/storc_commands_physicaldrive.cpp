// Commands to single physical drives through their descriptors, and the remote volumes.
#include "storc_commands_physicaldrive.h"

#include "storc_cda_main.h"
#include "storc_prop_physicaldrive.h"
#include "storc_utils.h"
#include "sysc_debug.h"

#include <cstring>

namespace {

bool Inquiry(PCDA cda, SA_WORD physicalDrive, bool evpd, SA_BYTE page, void* buffer,
             SA_WORD length) {
    const SA_BYTE cdb[6] = {0x12,
                            static_cast<SA_BYTE>(evpd ? 1 : 0),
                            page,
                            static_cast<SA_BYTE>(length >> 8),
                            static_cast<SA_BYTE>(length),
                            0};
    SC_SCSI_REQUEST request;
    request.direction = SC_DIRECTION_IN;
    request.command_block = cdb;
    request.command_block_length = sizeof(cdb);
    request.data_buffer = buffer;
    request.data_length = length;
    return SA_SendPhysicalDriveScsiCommand(cda, physicalDrive, &request);
}

bool NoData(PCDA cda, SA_WORD physicalDrive, const SA_BYTE cdb[6]) {
    SC_SCSI_REQUEST request;
    request.direction = SC_DIRECTION_UNSPECIFIED;
    request.command_block = cdb;
    request.command_block_length = 6;
    return SA_SendPhysicalDriveScsiCommand(cda, physicalDrive, &request);
}

} // namespace

const DeviceDescriptor* _SA_GetPhysicalDriveCommandDescriptor(PCDA cda, SA_WORD physicalDrive) {
    // Discovery would address any number; a command goes only to a device the area knows.
    if (!_SA_IsPhysicalDeviceKnown(cda, physicalDrive)) {
        return nullptr;
    }
    return SA_GetPhysicalDriveDescriptor(cda, physicalDrive);
}

bool SA_PhysicalDriveAcceptsAtaCommands(PCDA cda, SA_WORD physicalDrive) {
    const DeviceDescriptor* descriptor = _SA_GetPhysicalDriveCommandDescriptor(cda, physicalDrive);
    return descriptor != nullptr && _SC_CanSendAtaCommand(descriptor) == 1;
}

bool SA_PhysicalDriveAcceptsScsiCommands(PCDA cda, SA_WORD physicalDrive) {
    const DeviceDescriptor* descriptor = _SA_GetPhysicalDriveCommandDescriptor(cda, physicalDrive);
    return descriptor != nullptr && _SC_CanSendScsiCommand(descriptor) == 1;
}

bool SA_PhysicalDriveAcceptsSmpCommands(PCDA cda, SA_WORD physicalDrive) {
    const DeviceDescriptor* descriptor = _SA_GetPhysicalDriveCommandDescriptor(cda, physicalDrive);
    return descriptor != nullptr && _SC_CanSendSmpCommand(descriptor) == 1;
}

bool SA_SendPhysicalDriveScsiCommand(PCDA cda, SA_WORD physicalDrive, SC_SCSI_REQUEST* request) {
    const DeviceDescriptor* descriptor = _SA_GetPhysicalDriveCommandDescriptor(cda, physicalDrive);
    if (descriptor == nullptr || request == nullptr) {
        return false;
    }
    SA_BYTE sense[32] = {};
    const bool lend = request->sense_data == nullptr;
    if (lend) {
        request->sense_data = sense;
        request->sense_data_size = sizeof(sense);
    }
    const bool sent = _SC_SendScsiCommand(descriptor, request) == 0;
    if (lend) {
        request->sense_data = nullptr;
        request->sense_data_size = 0;
    }
    return sent;
}

bool SA_SendPhysicalDriveAtaCommand(PCDA cda, SA_WORD physicalDrive, SC_ATA_REQUEST* request) {
    const DeviceDescriptor* descriptor = _SA_GetPhysicalDriveCommandDescriptor(cda, physicalDrive);
    return descriptor != nullptr && request != nullptr &&
           _SC_SendAtaCommand(descriptor, request) == 0;
}

bool SA_SendPhysicalDriveSmpCommand(PCDA cda, SA_WORD physicalDrive, SC_SMP_REQUEST* request) {
    if (request == nullptr || !SA_PhysicalDriveAcceptsSmpCommands(cda, physicalDrive)) {
        return false;
    }
    char wwid[41] = {};
    SA_GetEnclosureWWID(cda, physicalDrive, wwid, sizeof(wwid), false);
    std::memcpy(request->destination_sas_address, wwid, 8);
    return _SC_SendSmpCommand(_SA_GetPhysicalDriveCommandDescriptor(cda, physicalDrive), request) ==
           0;
}

bool _SA_SendPhysicalDriveInquiryCommand(PCDA cda, SA_WORD physicalDrive, bool evpd, SA_BYTE page,
                                         void* buffer, SA_WORD length) {
    return Inquiry(cda, physicalDrive, evpd, page, buffer, length);
}

bool SA_GetPhysicalDriveInquiryData(PCDA cda, SA_WORD physicalDrive, void* buffer, SA_WORD length) {
    if (buffer == nullptr || length < 5) {
        return false;
    }
    if (!Inquiry(cda, physicalDrive, false, 0, buffer, 5)) {
        return false;
    }
    const SA_DWORD wanted = static_cast<const SA_BYTE*>(buffer)[4] + 5u;
    return Inquiry(cda, physicalDrive, false, 0, buffer,
                   static_cast<SA_WORD>(wanted < length ? wanted : length));
}

bool SA_GetPhysicalDriveVpdPage(PCDA cda, SA_WORD physicalDrive, SA_BYTE page, void* buffer,
                                SA_WORD length) {
    if (buffer == nullptr || length < 4) {
        return false;
    }
    if (!Inquiry(cda, physicalDrive, true, page, buffer, 4)) {
        return false;
    }
    const auto* head = static_cast<const SA_BYTE*>(buffer);
    const SA_DWORD wanted = ((static_cast<SA_DWORD>(head[2]) << 8) | head[3]) + 4u;
    return Inquiry(cda, physicalDrive, true, page, buffer,
                   static_cast<SA_WORD>(wanted < length ? wanted : length));
}

bool SA_StartStopPhysicalDrive(PCDA cda, SA_WORD physicalDrive, SA_BYTE immediate, SA_BYTE start) {
    const SA_BYTE cdb[6] = {0x1B, immediate, 0, 0, start, 0};
    return NoData(cda, physicalDrive, cdb);
}

bool SA_TestPhysicalDriveUnitReady(PCDA cda, SA_WORD physicalDrive) {
    const SA_BYTE cdb[6] = {0, 0, 0, 0, 0, 0};
    return NoData(cda, physicalDrive, cdb);
}

SA_WORD SA_GetRemoteVolumeCount(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    return SA_RequestRemoteVolumeRecords(cda) ? cda->remote_volume_count : 0;
}

char* SA_GetRemoteVolumeUniqueID(PCDA cda, SA_WORD volume, char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        SC_REPORT_ASSERTION("volume_id_buffer != NULL",
                            "Destination for remote volume unique ID NULL\n");
        return buffer;
    }
    if (size <= 32) {
        SC_REPORT_ASSERTION("buffer_size > 2*sizeof(((RemoteVolumeRecord*)0)->device_unique_id)",
                            "Destination for remote volume unique volume ID not large enough\n");
    }
    if (size == 0) {
        return buffer;
    }
    std::memset(buffer, 0, size);
    SA_LOCK_CDA_OR_RETURN(cda, buffer);
    if (size > 32 && SA_RequestRemoteVolumeRecords(cda) && volume < cda->remote_volume_count) {
        _SA_BytesToHexSafe(buffer, size, cda->remote_volumes[volume].device_unique_id, 16);
    }
    return buffer;
}

bool SA_RemoteVolumeHasUniqueID(PCDA cda, SA_WORD volume) {
    SA_LOCK_CDA_OR_RETURN(cda, false);
    return SA_RequestRemoteVolumeRecords(cda) && volume < cda->remote_volume_count &&
           cda->remote_volumes[volume].device_unique_id[0] != 0;
}
