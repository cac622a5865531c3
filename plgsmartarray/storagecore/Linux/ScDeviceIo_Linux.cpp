// The library's control frames mapped onto the CCISS pass-through and SG_IO ioctls.
#include "ScDeviceIo_Linux.h"

#include "Linux/TlxxSystemRoots_Linux.h"
#include "sysc_frames.h"

#include <fcntl.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cstring>
#include <mutex>
#include <new>

// The kernel's header defines BYTE, WORD and DWORD as macros; nothing below the include uses
// those names.
#include <linux/cciss_ioctl.h>

struct SC_DEVICE {
    std::shared_ptr<StorageCore::Platform::IDeviceTransport> transport;
    int handle = -1;
};

namespace StorageCore::Platform {

namespace {

std::mutex g_TransportLock;
std::shared_ptr<IDeviceTransport> g_Transport;

// A CISS frame: one CCISS pass-through.
SA_DWORD CissControl(IDeviceTransport& transport, int handle, SA_BYTE* frame, SA_DWORD size) {
    const SA_DWORD srbLength = ScFrame::GetDWord(frame + ScFrame::SRB_LENGTH);
    if (size < ScFrame::CISS_DATA || srbLength < ScFrame::CISS_LENGTH_BIAS ||
        srbLength - ScFrame::CISS_LENGTH_BIAS > size - ScFrame::CISS_DATA) {
        return EINVAL;
    }
    const SA_DWORD dataLength = srbLength - ScFrame::CISS_LENGTH_BIAS;
    CCissCommand command;
    std::memcpy(command.lun, frame + ScFrame::CISS_LUN, 8);
    command.cdbLength = frame[ScFrame::CISS_CDB_LENGTH] > 16 ? 16 : frame[ScFrame::CISS_CDB_LENGTH];
    std::memcpy(command.cdb, frame + ScFrame::CISS_CDB, 16);
    command.timeout = ScFrame::GetWord(frame + ScFrame::CISS_COMMAND_TIMEOUT);
    switch (ScFrame::GetDWord(frame + ScFrame::CISS_DIRECTION)) {
    case ScFrame::CISS_DIRECTION_IN:
        command.direction = CISS_XFER_READ;
        break;
    case ScFrame::CISS_DIRECTION_OUT:
        command.direction = CISS_XFER_WRITE;
        break;
    default:
        command.direction = CISS_XFER_NONE;
        break;
    }
    if (command.direction != CISS_XFER_NONE) {
        command.data = frame + ScFrame::CISS_DATA;
        command.length = dataLength;
    }
    const int error = transport.CissPassthru(handle, command);
    if (error != 0) {
        return static_cast<SA_DWORD>(error);
    }
    const SA_BYTE senseLength =
        command.senseLength > sizeof(command.sense) ? sizeof(command.sense) : command.senseLength;
    frame[ScFrame::CISS_SCSI_STATUS] = command.scsiStatus;
    frame[ScFrame::CISS_SENSE_LENGTH] = senseLength;
    ScFrame::PutWord(frame + ScFrame::CISS_COMMAND_STATUS, command.commandStatus);
    std::memset(frame + ScFrame::CISS_SENSE, 0, ScFrame::CISS_SENSE_SIZE);
    std::memcpy(frame + ScFrame::CISS_SENSE, command.sense, senseLength);
    ScFrame::PutDWord(frame + ScFrame::SRB_RETURN_CODE, 0);
    return 0;
}

// A CSMI SSP pass-through frame: the same CCISS pass-through, addressed by the frame's LUN.
SA_DWORD SspControl(IDeviceTransport& transport, int handle, SA_BYTE* frame, SA_DWORD size) {
    if (size < ScFrame::SSP_DATA) {
        return EINVAL;
    }
    const SA_DWORD dataLength = ScFrame::GetDWord(frame + ScFrame::SSP_DATA_LENGTH);
    if (dataLength > size - ScFrame::SSP_DATA) {
        return EINVAL;
    }
    CCissCommand command;
    std::memcpy(command.lun, frame + ScFrame::SSP_LUN, 8);
    command.cdbLength = frame[ScFrame::SSP_CDB_LENGTH] > 16 ? 16 : frame[ScFrame::SSP_CDB_LENGTH];
    std::memcpy(command.cdb, frame + ScFrame::SSP_CDB, 16);
    command.timeout = static_cast<SA_WORD>(ScFrame::GetDWord(frame + ScFrame::SRB_TIMEOUT));
    switch (ScFrame::GetDWord(frame + ScFrame::SSP_FLAGS)) {
    case ScFrame::SSP_FLAG_READ:
        command.direction = CISS_XFER_READ;
        break;
    case ScFrame::SSP_FLAG_WRITE:
        command.direction = CISS_XFER_WRITE;
        break;
    default:
        command.direction = CISS_XFER_NONE;
        break;
    }
    if (command.direction != CISS_XFER_NONE) {
        command.data = frame + ScFrame::SSP_DATA;
        command.length = dataLength;
    }
    const int error = transport.CissPassthru(handle, command);
    if (error != 0) {
        return static_cast<SA_DWORD>(error);
    }
    const bool carried = command.commandStatus == CISS_CMD_SUCCESS ||
                         command.commandStatus == CISS_CMD_TARGET_STATUS ||
                         command.commandStatus == CISS_CMD_DATA_UNDERRUN;
    const SA_BYTE senseLength =
        command.senseLength > sizeof(command.sense) ? sizeof(command.sense) : command.senseLength;
    frame[ScFrame::SSP_SCSI_STATUS] = command.scsiStatus;
    frame[ScFrame::SSP_DATA_PRESENT] = senseLength > 0 ? ScFrame::SSP_SENSE_PRESENT : 0;
    frame[ScFrame::SSP_RESPONSE_LENGTH] = 0;
    frame[ScFrame::SSP_RESPONSE_LENGTH + 1] = senseLength;
    std::memcpy(frame + ScFrame::SSP_RESPONSE, command.sense, senseLength);
    const SA_DWORD residual = command.residual < command.length ? command.residual : command.length;
    ScFrame::PutDWord(frame + ScFrame::SSP_TRANSFERRED, command.length - residual);
    ScFrame::PutDWord(frame + ScFrame::SRB_RETURN_CODE, carried ? 0 : ScFrame::CSMI_STATUS_FAILED);
    return 0;
}

// A SCSI pass-through direct frame: one SG_IO on the disk.
SA_DWORD PassThroughControl(IDeviceTransport& transport, int handle, SA_BYTE* frame, SA_DWORD size,
                            SA_DWORD* returned) {
    if (size < ScFrame::SPTD_FRAME_SIZE) {
        return EINVAL;
    }
    CScsiCommand command;
    command.cdbLength = frame[ScFrame::SPTD_CDB_LENGTH] > 16 ? 16 : frame[ScFrame::SPTD_CDB_LENGTH];
    std::memcpy(command.cdb, frame + ScFrame::SPTD_CDB, 16);
    command.length = ScFrame::GetDWord(frame + ScFrame::SPTD_DATA_LENGTH);
    std::memcpy(&command.data, frame + ScFrame::SPTD_DATA_BUFFER, sizeof(command.data));
    command.timeoutMs = ScFrame::GetDWord(frame + ScFrame::SPTD_TIMEOUT) * 1000;
    if (command.length == 0 || command.data == nullptr) {
        command.direction = CScsiCommand::NONE;
        command.length = 0;
    } else if (frame[ScFrame::SPTD_DATA_IN] == ScFrame::SPTD_DATA_IN_CODE) {
        command.direction = CScsiCommand::FROM_DEVICE;
    } else if (frame[ScFrame::SPTD_DATA_IN] == ScFrame::SPTD_DATA_OUT) {
        command.direction = CScsiCommand::TO_DEVICE;
    } else {
        command.direction = CScsiCommand::NONE;
        command.length = 0;
    }
    const int error = transport.ScsiGeneric(handle, command);
    if (error != 0) {
        return static_cast<SA_DWORD>(error);
    }
    const SA_BYTE senseLength = command.senseLength > ScFrame::SPTD_SENSE_SIZE
                                    ? ScFrame::SPTD_SENSE_SIZE
                                    : command.senseLength;
    frame[ScFrame::SPTD_SCSI_STATUS] = command.status;
    frame[ScFrame::SPTD_PATH] = command.channel;
    frame[ScFrame::SPTD_TARGET] = command.target;
    frame[ScFrame::SPTD_LUN] = command.lun;
    frame[ScFrame::SPTD_SENSE_LENGTH] = senseLength;
    std::memcpy(frame + ScFrame::SPTD_SENSE, command.sense, senseLength);
    if (returned != nullptr) {
        *returned = ScFrame::SPTD_SIZE + senseLength;
    }
    return 0;
}

} // namespace

int CKernelDeviceTransport::Open(const std::string& devicePath, bool readOnly, int& handle) {
    const std::string file = TLXX::Platform::GetSystemRoots().DevicePath(devicePath).string();
    handle = ::open(file.c_str(), (readOnly ? O_RDONLY : O_RDWR) | O_NONBLOCK | O_CLOEXEC);
    return handle < 0 ? errno : 0;
}

void CKernelDeviceTransport::Close(int handle) {
    ::close(handle);
}

int CKernelDeviceTransport::CissPassthru(int handle, CCissCommand& command) {
    ErrorInfo_struct* errorInfo = nullptr;
    IOCTL_Command_struct small{};
    BIG_IOCTL_Command_struct big{};
    RequestBlock_struct* request = nullptr;
    LUNAddr_struct* lun = nullptr;
    unsigned long code = 0;
    void* argument = nullptr;
    if (command.length <= 0xFFFF) {
        small.buf_size = static_cast<__u16>(command.length);
        small.buf = command.length > 0 ? command.data : nullptr;
        request = &small.Request;
        lun = &small.LUN_info;
        errorInfo = &small.error_info;
        code = CCISS_PASSTHRU;
        argument = &small;
    } else {
        big.buf_size = command.length;
        big.malloc_size = command.length < MAX_KMALLOC_SIZE ? command.length : MAX_KMALLOC_SIZE;
        big.buf = command.data;
        request = &big.Request;
        lun = &big.LUN_info;
        errorInfo = &big.error_info;
        code = CCISS_BIG_PASSTHRU;
        argument = &big;
    }
    std::memcpy(lun->LunAddrBytes, command.lun, 8);
    request->CDBLen = command.cdbLength;
    request->Type.Type = TYPE_CMD;
    request->Type.Attribute = ATTR_SIMPLE;
    request->Type.Direction = command.direction & 3;
    request->Timeout = command.timeout;
    std::memcpy(request->CDB, command.cdb, sizeof(request->CDB));
    if (::ioctl(handle, code, argument) != 0) {
        return errno;
    }
    command.scsiStatus = errorInfo->ScsiStatus;
    command.senseLength = errorInfo->SenseLen;
    command.commandStatus = errorInfo->CommandStatus;
    command.residual = errorInfo->ResidualCnt;
    std::memcpy(command.sense, errorInfo->SenseInfo, sizeof(command.sense));
    return 0;
}

int CKernelDeviceTransport::RescanBus(int handle) {
    return ::ioctl(handle, CCISS_REGNEWD) != 0 ? errno : 0;
}

int CKernelDeviceTransport::ScsiGeneric(int handle, CScsiCommand& command) {
    sg_io_hdr_t header{};
    header.interface_id = 'S';
    switch (command.direction) {
    case CScsiCommand::FROM_DEVICE:
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        break;
    case CScsiCommand::TO_DEVICE:
        header.dxfer_direction = SG_DXFER_TO_DEV;
        break;
    default:
        header.dxfer_direction = SG_DXFER_NONE;
        break;
    }
    header.cmd_len = command.cdbLength;
    header.cmdp = command.cdb;
    header.dxfer_len = command.length;
    header.dxferp = command.length > 0 ? command.data : nullptr;
    header.mx_sb_len = sizeof(command.sense);
    header.sbp = command.sense;
    header.timeout = command.timeoutMs;
    if (::ioctl(handle, SG_IO, &header) != 0) {
        return errno;
    }
    if (header.host_status != 0) {
        // The command never reached the device.
        return EIO;
    }
    command.status = header.status;
    command.senseLength = header.sb_len_wr;
    command.residual = static_cast<SA_DWORD>(header.resid);
    sg_scsi_id id{};
    if (::ioctl(handle, SG_GET_SCSI_ID, &id) == 0) {
        command.channel = static_cast<SA_BYTE>(id.channel);
        command.target = static_cast<SA_BYTE>(id.scsi_id);
        command.lun = static_cast<SA_BYTE>(id.lun);
    }
    return 0;
}

std::shared_ptr<IDeviceTransport> GetDeviceTransport() {
    const std::lock_guard lock(g_TransportLock);
    if (!g_Transport) {
        g_Transport = std::make_shared<CKernelDeviceTransport>();
    }
    return g_Transport;
}

std::shared_ptr<IDeviceTransport> SetDeviceTransport(std::shared_ptr<IDeviceTransport> transport) {
    const std::lock_guard lock(g_TransportLock);
    std::shared_ptr<IDeviceTransport> previous = std::move(g_Transport);
    g_Transport = std::move(transport);
    return previous;
}

bool IsBusy(SA_DWORD error) {
    return error == EBUSY;
}

SA_DWORD DeviceControl(SC_HANDLE handle, SA_DWORD code, void* in, SA_DWORD inSize, void* out,
                       SA_DWORD outSize, SA_DWORD* returned) {
    if (returned != nullptr) {
        *returned = 0;
    }
    if (handle == nullptr || !handle->transport) {
        return EBADF;
    }
    IDeviceTransport& transport = *handle->transport;
    if (code == IOCTL_SCSI_RESCAN_BUS) {
        return static_cast<SA_DWORD>(transport.RescanBus(handle->handle));
    }
    // The frames serve for input and output alike.
    if (in == nullptr || out == nullptr || outSize < inSize) {
        return EINVAL;
    }
    if (in != out) {
        std::memcpy(out, in, inSize);
    }
    auto* frame = static_cast<SA_BYTE*>(out);
    SA_DWORD result = ERROR_UNSUPPORTED;
    if (code == IOCTL_SCSI_MINIPORT && inSize >= ScFrame::SRB_HEADER_LENGTH) {
        const SA_DWORD control = ScFrame::GetDWord(frame + ScFrame::SRB_CONTROL_CODE);
        if (ScFrame::HasSignature(frame, "CPQCISS") && control == ScFrame::CISS_CONTROL_CODE) {
            result = CissControl(transport, handle->handle, frame, inSize);
        } else if ((ScFrame::HasSignature(frame, "CSMIALL") ||
                    ScFrame::HasSignature(frame, "CSMISAS")) &&
                   control == ScFrame::CSMI_SSP_PASSTHRU) {
            result = SspControl(transport, handle->handle, frame, inSize);
        }
        if (result == 0 && returned != nullptr) {
            *returned = inSize;
        }
    } else if (code == IOCTL_SCSI_PASS_THROUGH_DIRECT) {
        result = PassThroughControl(transport, handle->handle, frame, inSize, returned);
    }
    return result;
}

} // namespace StorageCore::Platform

SA_DWORD _SC_OpenDevice(const char* path, SC_HANDLE* handle, bool readOnly) {
    if (handle == nullptr) {
        return EINVAL;
    }
    *handle = nullptr;
    if (path == nullptr || path[0] == 0) {
        return ENOENT;
    }
    auto* device = new (std::nothrow) SC_DEVICE;
    if (device == nullptr) {
        return ENOMEM;
    }
    device->transport = StorageCore::Platform::GetDeviceTransport();
    const int error = device->transport->Open(path, readOnly, device->handle);
    if (error != 0) {
        delete device;
        return static_cast<SA_DWORD>(error);
    }
    *handle = device;
    return 0;
}

void _SC_CloseHandle(SC_HANDLE handle) {
    if (handle == nullptr) {
        return;
    }
    handle->transport->Close(handle->handle);
    delete handle;
}
