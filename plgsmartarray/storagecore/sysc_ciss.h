// The controller command transport: every SCSI command block (REPORT LUNS, BMIC READ and WRITE,
// INQUIRY, block reads and writes, ATA pass-through) and SMP frame of the library, addressed by a
// device descriptor. The descriptor's protocol type picks the path (CISS miniport, AAC interface,
// CSMI pass-through, plain SCSI pass-through to a disk); every path ends in _SC_SendIOCTL, which
// retries while the device reports busy (up to 10 retries over 75 seconds, then SC_ERROR_BUSY).
//
// The transport keeps no state between commands: each one opens the device node, sends and
// closes it. Commands to one controller are serialised by its caller, under the controller lock.
#pragma once

#include "sysc_descriptorlist.h"
#include "sysc_types.h"

struct SC_DEVICE;
using SC_HANDLE = SC_DEVICE*;

// I/O control codes.
inline constexpr SA_DWORD IOCTL_SCSI_MINIPORT = 0x4D008;
inline constexpr SA_DWORD IOCTL_SCSI_PASS_THROUGH_DIRECT = 0x4D014;
inline constexpr SA_DWORD IOCTL_SCSI_RESCAN_BUS = 0x4101C;

// Transfer directions of the requests.
inline constexpr SA_DWORD SC_DIRECTION_IN = 0;
inline constexpr SA_DWORD SC_DIRECTION_OUT = 2;
inline constexpr SA_DWORD SC_DIRECTION_BOTH = 4; // written, then read back
inline constexpr SA_DWORD SC_DIRECTION_UNSPECIFIED = 5;

struct SC_SCSI_REQUEST {
    SA_DWORD direction = SC_DIRECTION_IN;
    SA_INT32 timeout = 0; // seconds; used only by the SCSI pass-through path
    const SA_BYTE* command_block = nullptr;
    SA_BYTE command_block_length = 0; // at most 16 are sent
    void* data_buffer = nullptr;
    SA_DWORD data_length = 0;
    SA_DWORD result = 0; // 0, the operating system's error, or a path's own status
    SA_WORD command_status = 0;
    SA_BYTE scsi_status = 0;
    SA_BYTE* sense_data = nullptr;
    SA_DWORD sense_data_size = 0;
    SA_DWORD sense_data_returned = 0;
};

struct SC_BMIC_REQUEST {
    SA_DWORD direction = SC_DIRECTION_IN; // 0 read, anything else write
    SA_INT32 timeout = 0;
    SA_BYTE bmic_command = 0;
    SA_DWORD command_parameter = 0; // command bytes 2-5, most significant byte first
    SA_BYTE command_byte1 = 0;
    SA_BYTE command_byte9 = 0;
    void* data_buffer = nullptr;
    SA_DWORD data_length = 0;
    SA_DWORD result = 0;
    SA_WORD command_status = 0;
    SA_BYTE scsi_status = 0;
    SA_BYTE* sense_data = nullptr;
    SA_DWORD sense_data_size = 0;
    SA_DWORD transfer_length_override = 0; // command bytes 7-8 when not 0
    SA_DWORD sense_data_returned = 0;
};

// Task-file registers of an ATA command: the previous registers hold bits 15-8, the current ones
// bits 7-0.
struct SC_ATA_REQUEST {
    SA_DWORD direction = SC_DIRECTION_IN;
    SA_INT32 timeout = 0;
    struct {
        SA_BYTE features = 0, count = 0, lba_low = 0, lba_mid = 0, lba_high = 0;
    } previous;
    struct {
        SA_BYTE features = 0, count = 0, lba_low = 0, lba_mid = 0, lba_high = 0, device = 0,
                command = 0;
    } current;
    struct {
        SA_BYTE error = 0, count_15_8 = 0, count_7_0 = 0, lba_31_24 = 0, lba_7_0 = 0, lba_39_32 = 0,
                lba_15_8 = 0, lba_47_40 = 0, lba_23_16 = 0, device = 0, status = 0;
    } returned;
    SA_BYTE sense_response_code = 0;
    void* data_buffer = nullptr;
    SA_DWORD data_length = 0;
    SA_DWORD result = 0;
    SA_WORD command_status = 0;
    SA_BYTE scsi_status = 0;
    SA_BYTE* sense_data = nullptr;
    SA_DWORD sense_data_size = 0;
};

struct SC_BLOCK_REQUEST {
    SA_DWORD direction = SC_DIRECTION_IN; // 0 read, anything else write
    SA_QWORD first_block = 0;
    void* data_buffer = nullptr;
    SA_DWORD byte_count = 0;
    SA_WORD block_size = 0;
    SA_DWORD result = 0;
};

struct SC_SMP_REQUEST {
    SA_BYTE phy_identifier = 0;
    SA_BYTE port_identifier = 0;
    SA_BYTE destination_sas_address[8] = {};
    SA_BYTE frame_type = 0; // replaced by the response's frame type
    SA_BYTE function = 0;   // replaced by the response's function
    SA_BYTE request_byte2 = 0;
    SA_BYTE request_byte3 = 0;
    const void* request_data = nullptr;
    SA_DWORD request_length = 0; // at most 1,016 bytes are carried
    SA_BYTE function_result = 0;
    SA_BYTE response_byte3 = 0;
    void* response_buffer = nullptr;
    SA_DWORD response_size = 0; // at most 1,016 bytes are returned
    SA_DWORD result = 0;
};

// Opens a device node for reading and writing (reading only when readOnly), existing objects
// only: 0, or the operating system's error with the handle left invalid (none).
SA_DWORD _SC_OpenDevice(const char* path, SC_HANDLE* handle, bool readOnly);
void _SC_CloseHandle(SC_HANDLE handle);
// One synchronous I/O control with the busy retry: 0 or the operating system's error.
SA_DWORD _SC_SendIOCTL(SC_HANDLE handle, SA_DWORD code, void* in, SA_DWORD inSize, void* out,
                       SA_DWORD outSize, SA_DWORD* returned);

// Results: 0 success, 1 failure (the request's result tells why).
int _SC_SendScsiCommand(const DeviceDescriptor* descriptor, SC_SCSI_REQUEST* request);
int _SC_SendBmicCommand(const DeviceDescriptor* descriptor, SC_BMIC_REQUEST* request);
int _SC_SendAtaCommand(const DeviceDescriptor* descriptor, SC_ATA_REQUEST* request);
int _SC_ReadWriteBlocks(const DeviceDescriptor* descriptor, SC_BLOCK_REQUEST* request);
int _SC_SendSmpCommand(const DeviceDescriptor* descriptor, SC_SMP_REQUEST* request);
// 0 when the driver rescanned its buses.
int _SC_RescanBus(const DeviceDescriptor* descriptor);

// Called with the request after every general SCSI command, success or not.
using SC_COMMAND_COMPLETION_HOOK = void (*)(const SC_SCSI_REQUEST* request);
SC_COMMAND_COMPLETION_HOOK _SC_SetCommandCompletionHook(SC_COMMAND_COMPLETION_HOOK hook);

// 1 when the device is the controller or reached through it, 2 when not, 3 for no descriptor.
SA_BYTE _SC_CanSendAtaCommand(const DeviceDescriptor* descriptor);
SA_BYTE _SC_CanSendScsiCommand(const DeviceDescriptor* descriptor);
// 1 for an expander (kind 5) behind a protocol of types 1, 2, 3, 5 or 6; 2 when not; 3 for none.
SA_BYTE _SC_CanSendSmpCommand(const DeviceDescriptor* descriptor);
// Whether the sense data of an ATA pass-through tell of success.
int _SC_AtaCommandSucceeded(const SA_BYTE* sense, int senseValid);

// Controllers of the NVMe and AAC families, which Linux's drivers give no path to: both report
// EOPNOTSUPP.
struct SC_NVME_REQUEST {
    SA_DWORD direction = SC_DIRECTION_IN;
    SA_INT32 timeout = 0;
    SA_BYTE command[64] = {};
    SA_DWORD queue_identifier = 0;
    void* data_buffer = nullptr;
    SA_DWORD data_length = 0;
    SA_DWORD result = 0;
};
int _SC_SendNvmeCommand(const DeviceDescriptor* descriptor, SC_NVME_REQUEST* request);
int _SC_SendAacSetting(const DeviceDescriptor* descriptor, SA_BYTE value);
