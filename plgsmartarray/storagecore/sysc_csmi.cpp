// CSMI requests: the frames of the controller queries and of SSP and SMP pass-through.
#include "sysc_csmi.h"

#include "sysc_common.h"
#include "sysc_debug.h"
#include "sysc_frames.h"

#include <cstring>

namespace {

SA_DWORD Request(SC_HANDLE handle, const char* signature, SA_DWORD code, void* buffer,
                 SA_DWORD length) {
    if (buffer == nullptr || length < ScFrame::SRB_HEADER_LENGTH) {
        return 1;
    }
    auto* frame = static_cast<SA_BYTE*>(buffer);
    ScFrame::PutSrbHeader(frame, signature, ScFrame::CSMI_TIMEOUT, code, length);
    SA_DWORD returned = 0;
    return _SC_SendIOCTL(handle, IOCTL_SCSI_MINIPORT, frame, length, frame, length, &returned);
}

SA_DWORD ZeroedRequest(SC_HANDLE handle, bool cpq, SA_DWORD code, SA_BYTE* buffer,
                       SA_DWORD length) {
    if (buffer == nullptr) {
        return 1;
    }
    std::memset(buffer, 0, length);
    return cpq ? _SC_CpqCsmiRequest(handle, code, buffer, length)
               : _SC_CsmiRequest(handle, code, buffer, length);
}

SA_BYTE SspFlags(SA_DWORD direction) {
    switch (direction) {
    case SC_DIRECTION_IN:
        return ScFrame::SSP_FLAG_READ;
    case SC_DIRECTION_OUT:
    case SC_DIRECTION_BOTH:
        return ScFrame::SSP_FLAG_WRITE;
    case SC_DIRECTION_UNSPECIFIED:
        return ScFrame::SSP_FLAG_UNSPECIFIED;
    default:
        return 0;
    }
}

} // namespace

namespace ScFrame {

SA_BYTE* BuildSspFrame(SA_BYTE phy, const SA_BYTE address[8], SA_DWORD direction,
                       const SA_BYTE* command, SA_BYTE commandLength, const void* data,
                       SA_DWORD dataLength, SA_DWORD& length) {
    length = SSP_DATA + dataLength;
    auto* frame = static_cast<SA_BYTE*>(SC_MALLOC(length));
    if (frame == nullptr) {
        return nullptr;
    }
    std::memset(frame, 0, length);
    const SA_BYTE cdbLength = commandLength > 16 ? 16 : commandLength;
    frame[SSP_PHY] = phy;
    frame[SSP_PORT] = 0xFF;
    frame[SSP_CONNECTION_RATE] = 0;
    std::memcpy(frame + SSP_SAS_ADDRESS, address, 8);
    std::memcpy(frame + SSP_LUN, address, 8);
    frame[SSP_CDB_LENGTH] = cdbLength;
    if (command != nullptr) {
        std::memcpy(frame + SSP_CDB, command, cdbLength);
    }
    PutDWord(frame + SSP_FLAGS, SspFlags(direction));
    PutDWord(frame + SSP_DATA_LENGTH, dataLength);
    if ((direction == SC_DIRECTION_OUT || direction == SC_DIRECTION_BOTH) && data != nullptr) {
        std::memcpy(frame + SSP_DATA, data, dataLength);
    }
    return frame;
}

SA_BYTE* BuildSmpFrame(SA_BYTE phy, SA_BYTE port, const SA_BYTE sasAddress[8],
                       const SA_BYTE header[4], const void* requestData, SA_DWORD requestLength) {
    auto* frame = static_cast<SA_BYTE*>(SC_MALLOC(SMP_BUFFER_SIZE));
    if (frame == nullptr) {
        return nullptr;
    }
    std::memset(frame, 0, SMP_BUFFER_SIZE);
    const SA_DWORD carried = requestLength < SMP_DATA_MAXIMUM ? requestLength : SMP_DATA_MAXIMUM;
    frame[SMP_PHY] = phy;
    frame[SMP_PORT] = port;
    frame[SMP_CONNECTION_RATE] = 0;
    if (sasAddress != nullptr) {
        std::memcpy(frame + SMP_SAS_ADDRESS, sasAddress, 8);
    }
    PutDWord(frame + SMP_REQUEST_LENGTH, requestLength);
    std::memcpy(frame + SMP_REQUEST_HEADER, header, 4);
    if (requestData != nullptr) {
        std::memcpy(frame + SMP_REQUEST_DATA, requestData, carried);
    }
    return frame;
}

} // namespace ScFrame

SA_DWORD _SC_CpqCsmiRequest(SC_HANDLE handle, SA_DWORD code, void* buffer, SA_DWORD length) {
    return Request(handle, "CPQCSMI", code, buffer, length);
}

SA_DWORD _SC_CsmiRequest(SC_HANDLE handle, SA_DWORD code, void* buffer, SA_DWORD length) {
    return Request(handle, code >= 1 && code <= 3 ? "CSMIALL" : "CSMISAS", code, buffer, length);
}

SA_DWORD _SC_CpqCsmiGetControllerStatus(SC_HANDLE handle, SA_BYTE* buffer) {
    return ZeroedRequest(handle, true, ScFrame::CSMI_CONTROLLER_STATUS, buffer,
                         ScFrame::CONTROLLER_STATUS_SIZE);
}

SA_DWORD _SC_CsmiGetControllerStatus(SC_HANDLE handle, SA_BYTE* buffer) {
    return ZeroedRequest(handle, false, ScFrame::CSMI_CONTROLLER_STATUS, buffer,
                         ScFrame::CONTROLLER_STATUS_SIZE);
}

SA_DWORD _SC_CpqCsmiGetDriverInfo(SC_HANDLE handle, SA_BYTE* buffer) {
    return ZeroedRequest(handle, true, ScFrame::CSMI_DRIVER_INFO, buffer,
                         ScFrame::DRIVER_INFO_SIZE);
}

SA_DWORD _SC_CsmiGetDriverInfo(SC_HANDLE handle, SA_BYTE* buffer) {
    return ZeroedRequest(handle, false, ScFrame::CSMI_DRIVER_INFO, buffer,
                         ScFrame::DRIVER_INFO_SIZE);
}

SA_DWORD _SC_CpqCsmiGetControllerConfig(SC_HANDLE handle, SA_BYTE* buffer) {
    return ZeroedRequest(handle, true, ScFrame::CSMI_CONTROLLER_CONFIG, buffer,
                         ScFrame::CONTROLLER_CONFIG_SIZE_CPQ);
}

SA_DWORD _SC_CsmiGetControllerConfig(SC_HANDLE handle, SA_BYTE* buffer) {
    return ZeroedRequest(handle, false, ScFrame::CSMI_CONTROLLER_CONFIG, buffer,
                         ScFrame::CONTROLLER_CONFIG_SIZE);
}

SA_DWORD _SC_CsmiSspPassThrough(SC_HANDLE handle, SA_BYTE phy, const SA_BYTE address[8],
                                SA_DWORD direction, const SA_BYTE* command, SA_BYTE commandLength,
                                void* data, SA_DWORD dataLength, SA_BYTE* sense, SA_DWORD senseSize,
                                SA_DWORD* senseLength, SA_BYTE* scsiStatus) {
    SA_DWORD length = 0;
    SA_BYTE* frame = ScFrame::BuildSspFrame(phy, address, direction, command, commandLength, data,
                                            dataLength, length);
    if (frame == nullptr) {
        return 1;
    }
    SA_DWORD result = _SC_CsmiRequest(handle, ScFrame::CSMI_SSP_PASSTHRU, frame, length);
    if (scsiStatus != nullptr) {
        *scsiStatus = frame[ScFrame::SSP_SCSI_STATUS];
    }
    if (result == 0 && ScFrame::GetDWord(frame + ScFrame::SRB_RETURN_CODE) != 0) {
        result = 1;
    } else if (result == 0) {
        if ((direction == SC_DIRECTION_IN || direction == SC_DIRECTION_BOTH) && data != nullptr) {
            const SA_DWORD transferred = ScFrame::GetDWord(frame + ScFrame::SSP_TRANSFERRED);
            std::memcpy(data, frame + ScFrame::SSP_DATA,
                        transferred < dataLength ? transferred : dataLength);
        }
        SA_DWORD copied = 0;
        if (frame[ScFrame::SSP_DATA_PRESENT] == ScFrame::SSP_SENSE_PRESENT) {
            copied = static_cast<SA_DWORD>((frame[ScFrame::SSP_RESPONSE_LENGTH] << 8) |
                                           frame[ScFrame::SSP_RESPONSE_LENGTH + 1]);
            if (copied > ScFrame::SSP_RESPONSE_SIZE) {
                copied = ScFrame::SSP_RESPONSE_SIZE;
            }
            if (copied > senseSize || sense == nullptr) {
                copied = sense == nullptr ? 0 : senseSize;
            }
            if (copied > 0) {
                std::memcpy(sense, frame + ScFrame::SSP_RESPONSE, copied);
            }
        }
        if (senseLength != nullptr) {
            *senseLength = copied;
        }
    }
    SC_FREE(frame);
    return result;
}

SA_DWORD _SC_CsmiSmpPassThrough(SC_HANDLE handle, SA_BYTE phy, SA_BYTE port,
                                const SA_BYTE sasAddress[8], SA_BYTE* frameType, SA_BYTE* function,
                                SA_BYTE byte2, SA_BYTE byte3, const void* requestData,
                                SA_DWORD requestLength, SA_BYTE* functionResult, SA_BYTE* byte3Out,
                                void* response, SA_DWORD responseSize) {
    const SA_BYTE header[4] = {frameType != nullptr ? *frameType : SA_BYTE{0},
                               function != nullptr ? *function : SA_BYTE{0}, byte2, byte3};
    SA_BYTE* frame =
        ScFrame::BuildSmpFrame(phy, port, sasAddress, header, requestData, requestLength);
    if (frame == nullptr) {
        return 1;
    }
    const SA_DWORD result =
        _SC_CsmiRequest(handle, ScFrame::CSMI_SMP_PASSTHRU, frame, ScFrame::SMP_BUFFER_SIZE);
    if (result == 0) {
        if (frameType != nullptr) {
            *frameType = frame[ScFrame::SMP_RESPONSE_HEADER];
        }
        if (function != nullptr) {
            *function = frame[ScFrame::SMP_RESPONSE_HEADER + 1];
        }
        if (functionResult != nullptr) {
            *functionResult = frame[ScFrame::SMP_RESPONSE_HEADER + 2];
        }
        if (byte3Out != nullptr) {
            *byte3Out = frame[ScFrame::SMP_RESPONSE_HEADER + 3];
        }
        if (response != nullptr) {
            std::memcpy(response, frame + ScFrame::SMP_RESPONSE_DATA,
                        responseSize < ScFrame::SMP_DATA_MAXIMUM ? responseSize
                                                                 : ScFrame::SMP_DATA_MAXIMUM);
        }
    }
    SC_FREE(frame);
    return result;
}

SA_DWORD _SC_CsmiSetValue(SC_HANDLE handle, const SA_BYTE value[8], SA_DWORD flag) {
    SA_BYTE frame[ScFrame::SET_VALUE_SIZE] = {};
    if (value != nullptr) {
        std::memcpy(frame + ScFrame::SRB_HEADER_LENGTH, value, 8);
    }
    return _SC_CsmiRequest(handle,
                           flag != 0 ? ScFrame::CSMI_SET_VALUE : ScFrame::CSMI_SET_VALUE_NO_LENGTH,
                           frame, sizeof(frame));
}

void _SC_GetCsmiDeviceDescriptors(const DeviceDescriptor* adapter, DescriptorList* list) {
    char node[260] = {};
    SA_WORD index = 0;
    SA_DWORD code = 1;
    SC_HANDLE handle = nullptr;
    if (list == nullptr) {
        return;
    }
    if (_SC_GetDeviceNode(adapter, node, sizeof(node) - 1) != 1 ||
        _SC_GetDescriptorEntry(adapter, SC_TAG_INDEX, &index, sizeof(index)) != 0 ||
        (code = _SC_OpenDevice(node, &handle, false)) != 0) {
        _SC_DebugPrint(1, 0, "Node open failed. Code: 0x%08X\n", code);
        return;
    }
    auto* phyInfo = static_cast<SA_BYTE*>(SC_MALLOC(ScFrame::PHY_INFO_SIZE));
    if (phyInfo != nullptr) {
        std::memset(phyInfo, 0, ScFrame::PHY_INFO_SIZE);
        const SA_DWORD result =
            _SC_CsmiRequest(handle, ScFrame::CSMI_PHY_INFO, phyInfo, ScFrame::PHY_INFO_SIZE);
        if (result != 0) {
            _SC_DebugPrint(1, 0, "CSMI GetPhyInfo failed. ReturnCode: 0x%08X\n", result);
        }
        // Linux's drivers answer no PHY information and no SMP frames, so no adapter of this
        // system gets past this point: the walk of its PHYs and expanders is not built here.
        SC_FREE(phyInfo);
    }
    _SC_CloseHandle(handle);
}
