// The controller command transport: the frames of each path, the busy retry, and the BMIC, ATA,
// block and SMP commands built on the general SCSI command.
#include "sysc_ciss.h"

#include "Linux/ScDeviceIo_Linux.h"
#include "sysc_common.h"
#include "sysc_csmi.h"
#include "sysc_debug.h"
#include "sysc_frames.h"
#include "sysc_threads.h"

#include <cstring>

namespace {

constexpr SA_DWORD MAX_RETRIES = 10;
constexpr SA_DWORD DEVICE_NODE_SIZE = 260;
constexpr SA_DWORD LENT_SENSE_SIZE = 32;

SC_COMMAND_COMPLETION_HOOK g_CompletionHook = nullptr;

// What a command needs of its descriptor.
struct Target {
    SA_WORD protocol = 0;
    SA_BYTE address[SC_ADDRESS_SIZE] = {};
    char node[DEVICE_NODE_SIZE] = {};
};

bool ReadTarget(const DeviceDescriptor* descriptor, Target& target) {
    return _SC_GetProtocolInfo(descriptor, &target.protocol, target.address,
                               sizeof(target.address)) == 1 &&
           _SC_GetDeviceNode(descriptor, target.node, sizeof(target.node) - 1) == 1;
}

SA_BYTE CdbLength(const SC_SCSI_REQUEST& request) {
    return request.command_block_length > 16 ? 16 : request.command_block_length;
}

bool CopiesBack(SA_DWORD direction) {
    return direction == SC_DIRECTION_IN || direction == SC_DIRECTION_BOTH;
}

bool CopiesIn(SA_DWORD direction) {
    return direction == SC_DIRECTION_OUT || direction == SC_DIRECTION_BOTH;
}

// Protocol type 0: the CISS miniport frame.
bool SendCiss(SC_HANDLE handle, const Target& target, SC_SCSI_REQUEST& request) {
    SA_DWORD length = 0;
    SA_BYTE* frame = ScFrame::BuildCissFrame(target.address + 4, request, length);
    if (frame == nullptr) {
        request.result = 1;
        return false;
    }
    SA_DWORD returned = 0;
    request.result =
        _SC_SendIOCTL(handle, IOCTL_SCSI_MINIPORT, frame, length, frame, length, &returned);
    if (request.result == 0 && ScFrame::GetDWord(frame + ScFrame::SRB_RETURN_CODE) == 0) {
        if (CopiesBack(request.direction) && request.data_buffer != nullptr) {
            std::memcpy(request.data_buffer, frame + ScFrame::CISS_DATA, request.data_length);
        }
        request.scsi_status = frame[ScFrame::CISS_SCSI_STATUS];
        request.command_status = ScFrame::GetWord(frame + ScFrame::CISS_COMMAND_STATUS);
        SA_DWORD senseLength = frame[ScFrame::CISS_SENSE_LENGTH];
        if (senseLength > ScFrame::CISS_SENSE_SIZE) {
            senseLength = ScFrame::CISS_SENSE_SIZE;
        }
        request.sense_data_returned = senseLength;
        if (request.sense_data != nullptr) {
            std::memcpy(request.sense_data, frame + ScFrame::CISS_SENSE,
                        senseLength < request.sense_data_size ? senseLength
                                                              : request.sense_data_size);
        }
    }
    const bool sent = request.result == 0;
    SC_FREE(frame);
    return sent;
}

// Protocol types 2 and 3: CSMI SSP pass-through.
bool SendCsmi(SC_HANDLE handle, const Target& target, SC_SCSI_REQUEST& request) {
    SA_DWORD senseLength = 0;
    request.result = _SC_CsmiSspPassThrough(
        handle, target.address[0], target.address + 4, request.direction, request.command_block,
        CdbLength(request), request.data_buffer, request.data_length, request.sense_data,
        request.sense_data_size, &senseLength, &request.scsi_status);
    if (request.result == 0) {
        request.sense_data_returned = senseLength;
    }
    return request.result == 0;
}

// Protocol types 4 and above: SCSI pass-through to an operating-system disk.
bool SendPassThrough(SC_HANDLE handle, SC_SCSI_REQUEST& request) {
    SA_BYTE frame[ScFrame::SPTD_FRAME_SIZE];
    ScFrame::BuildPassThroughFrame(frame, request);
    SA_DWORD returned = 0;
    request.result = _SC_SendIOCTL(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, frame, sizeof(frame),
                                   frame, sizeof(frame), &returned);
    if (request.result == 0 && returned > ScFrame::SPTD_SIZE) {
        SA_DWORD senseLength = frame[ScFrame::SPTD_SENSE_LENGTH];
        if (senseLength > ScFrame::SPTD_SENSE_SIZE) {
            senseLength = ScFrame::SPTD_SENSE_SIZE;
        }
        request.sense_data_returned = senseLength;
        if (request.sense_data != nullptr) {
            std::memcpy(request.sense_data, frame + ScFrame::SPTD_SENSE,
                        senseLength < request.sense_data_size ? senseLength
                                                              : request.sense_data_size);
        }
    }
    request.scsi_status = frame[ScFrame::SPTD_SCSI_STATUS];
    return request.result == 0;
}

void LogCommand(const Target& target, const SC_SCSI_REQUEST& request, bool sent) {
    SA_BYTE cdb[16] = {};
    if (request.command_block != nullptr) {
        std::memcpy(cdb, request.command_block, CdbLength(request));
    }
    SA_BYTE sense[14] = {};
    if (request.sense_data != nullptr) {
        std::memcpy(sense, request.sense_data,
                    request.sense_data_size < sizeof(sense) ? request.sense_data_size
                                                            : sizeof(sense));
    }
    const SA_BYTE level = !sent || request.scsi_status != 0 ? 1 : 3;
    _SC_DebugPrint(
        level, 0,
        "SCSI(%u,%u[%u],%u):%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X => "
        "%s/%02X/%04X/%d/(%u/%u):%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X%02X\n",
        target.protocol, request.direction, request.data_length, request.command_block_length,
        cdb[0], cdb[1], cdb[2], cdb[3], cdb[4], cdb[5], cdb[6], cdb[7], cdb[8], cdb[9], cdb[10],
        cdb[11], cdb[12], cdb[13], cdb[14], cdb[15], sent ? "OK" : "FAILED", request.scsi_status,
        request.command_status, static_cast<int>(request.result), request.sense_data_returned,
        request.sense_data_size, sense[0], sense[1], sense[2], sense[3], sense[4], sense[5],
        sense[6], sense[7], sense[8], sense[9], sense[10], sense[11], sense[12], sense[13]);
}

// Runs the request on an open device through its protocol's path and logs it.
bool Execute(SC_HANDLE handle, const Target& target, SC_SCSI_REQUEST& request) {
    SA_BYTE lentSense[LENT_SENSE_SIZE] = {};
    const bool lend = request.sense_data == nullptr;
    if (lend) {
        request.sense_data = lentSense;
        request.sense_data_size = sizeof(lentSense);
    }
    request.sense_data_returned = request.sense_data_size;
    bool sent = false;
    switch (target.protocol) {
    case SC_PROTOCOL_CISS:
        sent = SendCiss(handle, target, request);
        break;
    case SC_PROTOCOL_AAC:
        // Linux's aacraid driver offers no pass-through of the adapter's interface.
        request.result = StorageCore::Platform::ERROR_UNSUPPORTED;
        break;
    case SC_PROTOCOL_PQI:
    case SC_PROTOCOL_CSMI:
        sent = SendCsmi(handle, target, request);
        break;
    default:
        sent = SendPassThrough(handle, request);
        break;
    }
    LogCommand(target, request, sent);
    if (lend) {
        request.sense_data = nullptr;
        request.sense_data_size = 0;
    }
    return sent;
}

// Opens the target's node, executes and closes; false with the open error as the result when
// the node cannot be opened.
bool SendToTarget(const Target& target, SC_SCSI_REQUEST& request) {
    SC_HANDLE handle = nullptr;
    request.result = _SC_OpenDevice(target.node, &handle, false);
    if (request.result != 0) {
        return false;
    }
    const bool sent = Execute(handle, target, request);
    _SC_CloseHandle(handle);
    return sent;
}

} // namespace

namespace ScFrame {

SA_BYTE* BuildCissFrame(const SA_BYTE lun[8], const SC_SCSI_REQUEST& request, SA_DWORD& length) {
    SA_DWORD dataLength = request.data_length;
    if (request.direction == SC_DIRECTION_UNSPECIFIED && dataLength == 0) {
        dataLength = 8;
    }
    length = CISS_DATA + dataLength;
    auto* frame = static_cast<SA_BYTE*>(SC_MALLOC(length));
    if (frame == nullptr) {
        return nullptr;
    }
    std::memset(frame, 0, length);
    PutSrbHeader(frame, "CPQCISS", CISS_TIMEOUT, CISS_CONTROL_CODE, length);
    std::memcpy(frame + CISS_LUN, lun, 8);
    PutWord(frame + CISS_COMMAND_TIMEOUT, static_cast<SA_WORD>(CISS_TIMEOUT));
    frame[CISS_CDB_LENGTH] = CdbLength(request);
    if (request.command_block != nullptr) {
        std::memcpy(frame + CISS_CDB, request.command_block, CdbLength(request));
    }
    SA_DWORD direction = 0;
    if (request.direction == SC_DIRECTION_IN) {
        direction = CISS_DIRECTION_IN;
    } else if (CopiesIn(request.direction)) {
        direction = CISS_DIRECTION_OUT;
    } else if (request.direction == SC_DIRECTION_UNSPECIFIED) {
        direction = CISS_DIRECTION_UNSPECIFIED;
    }
    PutDWord(frame + CISS_DIRECTION, direction);
    if (CopiesIn(request.direction) && request.data_buffer != nullptr) {
        std::memcpy(frame + CISS_DATA, request.data_buffer, request.data_length);
    }
    return frame;
}

void BuildPassThroughFrame(SA_BYTE frame[SPTD_FRAME_SIZE], const SC_SCSI_REQUEST& request) {
    std::memset(frame, 0, SPTD_FRAME_SIZE);
    PutWord(frame + SPTD_LENGTH, static_cast<SA_WORD>(SPTD_SIZE));
    frame[SPTD_CDB_LENGTH] = CdbLength(request);
    frame[SPTD_SENSE_LENGTH] = static_cast<SA_BYTE>(SPTD_SENSE_SIZE);
    if (request.direction == SC_DIRECTION_IN) {
        frame[SPTD_DATA_IN] = SPTD_DATA_IN_CODE;
    } else if (CopiesIn(request.direction)) {
        frame[SPTD_DATA_IN] = SPTD_DATA_OUT;
    } else {
        frame[SPTD_DATA_IN] = SPTD_DATA_UNSPECIFIED;
    }
    PutDWord(frame + SPTD_DATA_LENGTH, request.data_length);
    // The request's time-out counts seconds, as the pass-through's own field does.
    PutDWord(frame + SPTD_TIMEOUT,
             request.timeout > 0 ? static_cast<SA_DWORD>(request.timeout) : 1);
    void* buffer = request.data_buffer;
    std::memcpy(frame + SPTD_DATA_BUFFER, &buffer, sizeof(buffer));
    PutDWord(frame + SPTD_SENSE_OFFSET, SPTD_SIZE);
    if (request.command_block != nullptr) {
        std::memcpy(frame + SPTD_CDB, request.command_block, CdbLength(request));
    }
}

} // namespace ScFrame

SA_DWORD _SC_SendIOCTL(SC_HANDLE handle, SA_DWORD code, void* in, SA_DWORD inSize, void* out,
                       SA_DWORD outSize, SA_DWORD* returned) {
    for (SA_DWORD retries = 0;; ++retries) {
        const SA_DWORD error =
            StorageCore::Platform::DeviceControl(handle, code, in, inSize, out, outSize, returned);
        if (error == 0 || !StorageCore::Platform::IsBusy(error)) {
            return error;
        }
        _SC_DebugPrint(1, 0, "Device BUSY (%u/%u)\n", retries + 1, MAX_RETRIES);
        if (retries >= MAX_RETRIES) {
            SC_REPORT_ASSERTION("numRetries < MAX_RETRIES",
                                "  Device BUSY for too long, bailing out...\n");
            return SC_ERROR_BUSY;
        }
        // 1, 2, 4, 8 and then 10 seconds: 75 seconds over the ten retries.
        const SA_DWORD seconds = retries < 4 ? 1u << retries : 10;
        _SC_DebugPrint(1, 0, "  will retry command in %u seconds\n", seconds);
        _SC_Sleep(seconds * 1000);
    }
}

int _SC_SendScsiCommand(const DeviceDescriptor* descriptor, SC_SCSI_REQUEST* request) {
    if (request == nullptr) {
        return 1;
    }
    Target target;
    bool sent = false;
    if (!ReadTarget(descriptor, target)) {
        _SC_DebugPrint(1, 0, "Unable to decode protocol type, protocol address, or device node\n");
        request->result = 1;
    } else {
        SA_BYTE cdb[16] = {};
        const SA_BYTE* callers = request->command_block;
        if (target.protocol == SC_PROTOCOL_AAC && callers != nullptr &&
            request->command_block_length > 0 && callers[0] == 0xC2) {
            // The AAC interface knows REPORT LOGICAL LUNS by another operation code.
            std::memcpy(cdb, callers, CdbLength(*request));
            cdb[0] = 0xC4;
            request->command_block = cdb;
        }
        sent = SendToTarget(target, *request);
        request->command_block = callers;
    }
    if (g_CompletionHook != nullptr) {
        g_CompletionHook(request);
    }
    return sent ? 0 : 1;
}

SC_COMMAND_COMPLETION_HOOK _SC_SetCommandCompletionHook(SC_COMMAND_COMPLETION_HOOK hook) {
    const SC_COMMAND_COMPLETION_HOOK previous = g_CompletionHook;
    g_CompletionHook = hook;
    return previous;
}

int _SC_SendBmicCommand(const DeviceDescriptor* descriptor, SC_BMIC_REQUEST* request) {
    if (request == nullptr) {
        return 1;
    }
    Target target;
    if (!ReadTarget(descriptor, target)) {
        request->result = 1;
        return 1;
    }
    const SA_DWORD transfer = request->transfer_length_override != 0
                                  ? request->transfer_length_override
                                  : (request->data_length & 0xFFFF);
    const SA_BYTE cdb[10] = {
        static_cast<SA_BYTE>(request->direction == SC_DIRECTION_IN ? 0x26 : 0x27),
        request->command_byte1,
        static_cast<SA_BYTE>(request->command_parameter >> 24),
        static_cast<SA_BYTE>(request->command_parameter >> 16),
        static_cast<SA_BYTE>(request->command_parameter >> 8),
        static_cast<SA_BYTE>(request->command_parameter),
        request->bmic_command,
        static_cast<SA_BYTE>(transfer >> 8),
        static_cast<SA_BYTE>(transfer),
        request->command_byte9,
    };
    SC_SCSI_REQUEST scsi;
    scsi.direction = request->direction;
    scsi.timeout = request->timeout;
    scsi.command_block = cdb;
    scsi.command_block_length = sizeof(cdb);
    scsi.data_buffer = request->data_buffer;
    scsi.data_length = request->data_length;
    scsi.sense_data = request->sense_data;
    scsi.sense_data_size = request->sense_data_size;
    const bool sent = SendToTarget(target, scsi);
    request->result = scsi.result;
    request->sense_data_returned = scsi.sense_data_returned;
    request->scsi_status = scsi.scsi_status;
    request->command_status = scsi.command_status;
    return sent ? 0 : 1;
}

int _SC_SendAtaCommand(const DeviceDescriptor* descriptor, SC_ATA_REQUEST* request) {
    if (request == nullptr) {
        return 1;
    }
    const SA_WORD protocol = _SC_GetProtocolType(descriptor);
    if (protocol == SC_PROTOCOL_SCSI || protocol > 6) {
        request->result = static_cast<SA_DWORD>(-1);
        return 1;
    }
    SA_BYTE ataProtocol = 3; // non-data
    if (request->direction == SC_DIRECTION_IN) {
        ataProtocol = 4; // PIO data-in
    } else if (CopiesIn(request->direction)) {
        ataProtocol = 5; // PIO data-out
    }
    const SA_BYTE cdb[16] = {
        0x85,
        static_cast<SA_BYTE>((ataProtocol << 1) | 1),
        static_cast<SA_BYTE>(request->direction == SC_DIRECTION_IN ? 0x2E : 0x26),
        request->previous.features,
        request->current.features,
        request->previous.count != 0 ? request->previous.count
                                     : static_cast<SA_BYTE>(request->data_length >> 17),
        request->current.count != 0 ? request->current.count
                                    : static_cast<SA_BYTE>(request->data_length >> 9),
        request->previous.lba_low,
        request->current.lba_low,
        request->previous.lba_mid,
        request->current.lba_mid,
        request->previous.lba_high,
        request->current.lba_high,
        request->current.device,
        request->current.command,
        0,
    };
    SA_BYTE sense[32] = {};
    SC_SCSI_REQUEST scsi;
    scsi.direction = request->direction;
    scsi.timeout = request->timeout;
    scsi.command_block = cdb;
    scsi.command_block_length = sizeof(cdb);
    scsi.data_buffer = request->data_buffer;
    scsi.data_length = request->data_length;
    scsi.sense_data = sense;
    scsi.sense_data_size = sizeof(sense);
    const int result = _SC_SendScsiCommand(descriptor, &scsi);
    if (request->sense_data != nullptr) {
        std::memcpy(request->sense_data, sense,
                    request->sense_data_size < sizeof(sense) ? request->sense_data_size
                                                             : sizeof(sense));
    }
    request->result = scsi.result;
    request->command_status = scsi.command_status;
    request->scsi_status = scsi.scsi_status;
    request->returned = {};
    request->sense_response_code = static_cast<SA_BYTE>(sense[0] & 0x7F);
    auto& registers = request->returned;
    if (request->sense_response_code == 0x70 || request->sense_response_code == 0x71) {
        registers.error = sense[3];
        registers.status = sense[4];
        registers.device = sense[5];
        registers.count_7_0 = sense[6];
        if (sense[7] >= 4) {
            registers.lba_47_40 = sense[8];
            registers.lba_23_16 = sense[9];
            registers.lba_15_8 = sense[10];
            registers.lba_7_0 = sense[11];
        }
    } else if ((request->sense_response_code == 0x72 || request->sense_response_code == 0x73) &&
               sense[7] != 0 && sense[8] == 9 && sense[9] == 12) {
        registers.error = sense[11];
        registers.count_15_8 = sense[12];
        registers.count_7_0 = sense[13];
        registers.lba_31_24 = sense[14];
        registers.lba_7_0 = sense[15];
        registers.lba_39_32 = sense[16];
        registers.lba_15_8 = sense[17];
        registers.lba_47_40 = sense[18];
        registers.lba_23_16 = sense[19];
        registers.device = sense[20];
        registers.status = sense[21];
    }
    return result;
}

int _SC_AtaCommandSucceeded(const SA_BYTE* sense, int senseValid) {
    if (senseValid == 0 || sense == nullptr) {
        return 0;
    }
    const SA_BYTE code = static_cast<SA_BYTE>(sense[0] & 0x7F);
    if ((code == 0x72 || code == 0x73) && sense[7] != 0 && sense[8] == 9 && sense[9] == 12) {
        return (sense[21] & 1) == 0 ? 1 : 0;
    }
    if (code == 0x70 || code == 0x71) {
        return (sense[4] & 1) == 0 ? 1 : 0;
    }
    return code == 0 ? 1 : 0;
}

int _SC_ReadWriteBlocks(const DeviceDescriptor* descriptor, SC_BLOCK_REQUEST* request) {
    if (request == nullptr) {
        return 1;
    }
    SA_WORD protocol = 0;
    SA_BYTE address[SC_ADDRESS_SIZE] = {};
    if (_SC_GetProtocolInfo(descriptor, &protocol, address, sizeof(address)) != 1 ||
        (address[3] & SC_ADDRESS_CONTROLLER) == 0 || request->block_size == 0 ||
        (address[3] & (SC_ADDRESS_PHYSICAL | SC_ADDRESS_LOGICAL)) == 0) {
        request->result = 1;
        return 1;
    }
    if (protocol == SC_PROTOCOL_AAC) {
        // Drives behind an AAC adapter are reached through the adapter's own interface, which
        // Linux's driver does not pass on.
        request->result = StorageCore::Platform::ERROR_UNSUPPORTED;
        return 1;
    }
    const SA_QWORD first = request->first_block;
    const SA_DWORD count = request->byte_count / request->block_size;
    const bool read = request->direction == SC_DIRECTION_IN;
    const SA_BYTE cdb[16] = {
        static_cast<SA_BYTE>(read ? 0x88 : 0x8A),
        0,
        static_cast<SA_BYTE>(first >> 56),
        static_cast<SA_BYTE>(first >> 48),
        static_cast<SA_BYTE>(first >> 40),
        static_cast<SA_BYTE>(first >> 32),
        static_cast<SA_BYTE>(first >> 24),
        static_cast<SA_BYTE>(first >> 16),
        static_cast<SA_BYTE>(first >> 8),
        static_cast<SA_BYTE>(first),
        static_cast<SA_BYTE>(count >> 24),
        static_cast<SA_BYTE>(count >> 16),
        static_cast<SA_BYTE>(count >> 8),
        static_cast<SA_BYTE>(count),
        0,
        0,
    };
    SC_SCSI_REQUEST scsi;
    scsi.direction = read ? SC_DIRECTION_IN : SC_DIRECTION_OUT;
    scsi.command_block = cdb;
    scsi.command_block_length = sizeof(cdb);
    scsi.data_buffer = request->data_buffer;
    scsi.data_length = request->byte_count;
    const int result = _SC_SendScsiCommand(descriptor, &scsi);
    request->result = scsi.result;
    if (result == 0 && scsi.scsi_status != 0) {
        // A block that the drive refused was neither read nor written.
        request->result = scsi.scsi_status;
        return 1;
    }
    return result;
}

int _SC_SendSmpCommand(const DeviceDescriptor* descriptor, SC_SMP_REQUEST* request) {
    if (request == nullptr) {
        return 1;
    }
    Target target;
    if (!ReadTarget(descriptor, target)) {
        request->result = 1;
        return 1;
    }
    if (target.protocol != SC_PROTOCOL_PQI && target.protocol != SC_PROTOCOL_CSMI) {
        // No SMP path through the CISS or AAC interfaces of Linux's drivers.
        request->result = StorageCore::Platform::ERROR_UNSUPPORTED;
        return 1;
    }
    SC_HANDLE handle = nullptr;
    request->result = _SC_OpenDevice(target.node, &handle, false);
    if (request->result != 0) {
        return 1;
    }
    request->result = _SC_CsmiSmpPassThrough(
        handle, request->phy_identifier, request->port_identifier, request->destination_sas_address,
        &request->frame_type, &request->function, request->request_byte2, request->request_byte3,
        request->request_data, request->request_length, &request->function_result,
        &request->response_byte3, request->response_buffer, request->response_size);
    _SC_CloseHandle(handle);
    return request->result == 0 ? 0 : 1;
}

int _SC_RescanBus(const DeviceDescriptor* descriptor) {
    char node[DEVICE_NODE_SIZE] = {};
    if (_SC_GetDeviceNode(descriptor, node, sizeof(node) - 1) != 1) {
        return 1;
    }
    SC_HANDLE handle = nullptr;
    SA_DWORD result = _SC_OpenDevice(node, &handle, false);
    if (result == 0) {
        SA_DWORD returned = 0;
        result = _SC_SendIOCTL(handle, IOCTL_SCSI_RESCAN_BUS, nullptr, 0, nullptr, 0, &returned);
        _SC_CloseHandle(handle);
    }
    return result == 0 ? 0 : 1;
}

SA_BYTE _SC_CanSendAtaCommand(const DeviceDescriptor* descriptor) {
    return _SC_CanSendScsiCommand(descriptor);
}

SA_BYTE _SC_CanSendScsiCommand(const DeviceDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return SC_ANSWER_INVALID;
    }
    SA_WORD protocol = 0;
    SA_BYTE address[SC_ADDRESS_SIZE] = {};
    if (_SC_GetProtocolInfo(descriptor, &protocol, address, sizeof(address)) != 1) {
        _SC_DebugPrint(1, 0, "Unable to obtain protocol info.\n");
        return SC_ANSWER_NO;
    }
    return (address[3] & SC_ADDRESS_CONTROLLER) != 0 ? SC_ANSWER_YES : SC_ANSWER_NO;
}

SA_BYTE _SC_CanSendSmpCommand(const DeviceDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return SC_ANSWER_INVALID;
    }
    SA_WORD protocol = 0;
    SA_BYTE address[SC_ADDRESS_SIZE] = {};
    SA_WORD kind = 0;
    if (_SC_GetProtocolInfo(descriptor, &protocol, address, sizeof(address)) != 1 ||
        _SC_GetDescriptorEntry(descriptor, SC_TAG_DEVICE_KIND, &kind, sizeof(kind)) != 0) {
        return SC_ANSWER_NO;
    }
    const bool smpProtocol =
        protocol == 1 || protocol == 2 || protocol == 3 || protocol == 5 || protocol == 6;
    return kind == 5 && smpProtocol ? SC_ANSWER_YES : SC_ANSWER_NO;
}

int _SC_SendNvmeCommand(const DeviceDescriptor* /*descriptor*/, SC_NVME_REQUEST* request) {
    if (request != nullptr) {
        request->result = StorageCore::Platform::ERROR_UNSUPPORTED;
    }
    return 1;
}

int _SC_SendAacSetting(const DeviceDescriptor* /*descriptor*/, SA_BYTE /*value*/) {
    return 1;
}
