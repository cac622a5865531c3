// The control frames that the transport hands to the controllers' drivers, byte by byte. The
// library builds them (sysc_ciss, sysc_csmi) and the platform's driver layer reads them, so both
// take their offsets from here. Multi-byte fields are little-endian unless named big-endian.
//
// Every miniport frame starts with the 28-byte SRB control header: 0-3 header length (28), 4-11
// signature (ASCII, zero-padded), 12-15 time-out in seconds, 16-19 control code, 20-23 return
// code (written by the driver), 24-27 length of the data behind the header.
#pragma once

#include "sysc_ciss.h"
#include "sysc_types.h"

#include <cstring>

namespace ScFrame {

inline constexpr SA_DWORD SRB_HEADER_LENGTH = 28;
inline constexpr SA_DWORD SRB_SIGNATURE = 4;
inline constexpr SA_DWORD SRB_TIMEOUT = 12;
inline constexpr SA_DWORD SRB_CONTROL_CODE = 16;
inline constexpr SA_DWORD SRB_RETURN_CODE = 20;
inline constexpr SA_DWORD SRB_LENGTH = 24;

// CISS miniport frame: signature "CPQCISS", control code 2, time-out 180; 148 + L bytes, L the
// data length (8 for a command without data and without a direction).
inline constexpr SA_DWORD CISS_CONTROL_CODE = 2;
inline constexpr SA_DWORD CISS_TIMEOUT = 180;
inline constexpr SA_DWORD CISS_LENGTH_BIAS = 120;    // the SRB length is L + 120
inline constexpr SA_DWORD CISS_LUN = 28;             // 8 bytes
inline constexpr SA_DWORD CISS_COMMAND_TIMEOUT = 36; // 16 bits, 180
inline constexpr SA_DWORD CISS_CDB_LENGTH = 38;
inline constexpr SA_DWORD CISS_CDB = 40;       // 16 bytes
inline constexpr SA_DWORD CISS_DIRECTION = 56; // 32 bits: 1 in, 2 out, 4 unspecified, 0 none
inline constexpr SA_DWORD CISS_SCSI_STATUS = 76;
inline constexpr SA_DWORD CISS_SENSE_LENGTH = 77;
inline constexpr SA_DWORD CISS_COMMAND_STATUS = 78; // 16 bits
inline constexpr SA_DWORD CISS_SENSE = 92;          // 40 bytes
inline constexpr SA_DWORD CISS_SENSE_SIZE = 40;
inline constexpr SA_DWORD CISS_DATA = 148;
inline constexpr SA_DWORD CISS_DIRECTION_IN = 1;
inline constexpr SA_DWORD CISS_DIRECTION_OUT = 2;
inline constexpr SA_DWORD CISS_DIRECTION_UNSPECIFIED = 4;

// CSMI requests: SRB header, time-out 60, signature "CPQCSMI" (CISS family, codes 1-3),
// "CSMIALL" (codes 1-3 of every other driver) or "CSMISAS" (all other codes).
inline constexpr SA_DWORD CSMI_TIMEOUT = 60;
inline constexpr SA_DWORD CSMI_DRIVER_INFO = 1;
inline constexpr SA_DWORD CSMI_CONTROLLER_CONFIG = 2;
inline constexpr SA_DWORD CSMI_CONTROLLER_STATUS = 3;
inline constexpr SA_DWORD CSMI_PHY_INFO = 20;
inline constexpr SA_DWORD CSMI_SMP_PASSTHRU = 23;
inline constexpr SA_DWORD CSMI_SSP_PASSTHRU = 24;
inline constexpr SA_DWORD CSMI_SET_VALUE = 37;
inline constexpr SA_DWORD CSMI_SET_VALUE_NO_LENGTH = 38;

// CSMI SSP pass-through (code 24): 368 + data length bytes.
inline constexpr SA_DWORD SSP_PHY = 28;
inline constexpr SA_DWORD SSP_PORT = 29; // 0xFF, any port
inline constexpr SA_DWORD SSP_CONNECTION_RATE = 30;
inline constexpr SA_DWORD SSP_SAS_ADDRESS = 32; // 8 bytes
inline constexpr SA_DWORD SSP_LUN = 40;         // 8 bytes
inline constexpr SA_DWORD SSP_CDB_LENGTH = 48;
inline constexpr SA_DWORD SSP_CDB = 52;           // 16 bytes
inline constexpr SA_DWORD SSP_FLAGS = 68;         // 32 bits: 1 read, 2 write, 4 unspecified
inline constexpr SA_DWORD SSP_DATA_LENGTH = 96;   // 32 bits
inline constexpr SA_DWORD SSP_DATA_PRESENT = 104; // 2: sense data present
inline constexpr SA_DWORD SSP_SCSI_STATUS = 105;
inline constexpr SA_DWORD SSP_RESPONSE_LENGTH = 106; // 16 bits, big-endian
inline constexpr SA_DWORD SSP_RESPONSE = 108;        // 256 bytes
inline constexpr SA_DWORD SSP_RESPONSE_SIZE = 256;
inline constexpr SA_DWORD SSP_TRANSFERRED = 364; // 32 bits
inline constexpr SA_DWORD SSP_DATA = 368;
inline constexpr SA_DWORD SSP_FLAG_READ = 1;
inline constexpr SA_DWORD SSP_FLAG_WRITE = 2;
inline constexpr SA_DWORD SSP_FLAG_UNSPECIFIED = 4;
inline constexpr SA_BYTE SSP_SENSE_PRESENT = 2;
// The CSMI return code of a request the driver could not carry out.
inline constexpr SA_DWORD CSMI_STATUS_FAILED = 1;

// CSMI SMP pass-through (code 23): 2,092 bytes.
inline constexpr SA_DWORD SMP_BUFFER_SIZE = 2092;
inline constexpr SA_DWORD SMP_PHY = 28;
inline constexpr SA_DWORD SMP_PORT = 29;
inline constexpr SA_DWORD SMP_CONNECTION_RATE = 30;
inline constexpr SA_DWORD SMP_SAS_ADDRESS = 32;
inline constexpr SA_DWORD SMP_REQUEST_LENGTH = 40;
inline constexpr SA_DWORD SMP_REQUEST_HEADER = 44;
inline constexpr SA_DWORD SMP_REQUEST_DATA = 48;
inline constexpr SA_DWORD SMP_DATA_MAXIMUM = 1016;
inline constexpr SA_DWORD SMP_CONNECTION_STATUS = 1064;
inline constexpr SA_DWORD SMP_RESPONSE_COUNT = 1068;
inline constexpr SA_DWORD SMP_RESPONSE_HEADER = 1072;
inline constexpr SA_DWORD SMP_RESPONSE_DATA = 1076;

// Sizes of the other CSMI buffers.
inline constexpr SA_DWORD CONTROLLER_STATUS_SIZE = 64;
inline constexpr SA_DWORD DRIVER_INFO_SIZE = 204;
inline constexpr SA_DWORD CONTROLLER_CONFIG_SIZE_CPQ = 196;
inline constexpr SA_DWORD CONTROLLER_CONFIG_SIZE = 208;
inline constexpr SA_DWORD PHY_INFO_SIZE = 2080;
inline constexpr SA_DWORD SET_VALUE_SIZE = 100;

// SCSI pass-through direct (IOCTL_SCSI_PASS_THROUGH_DIRECT): the 56-byte structure of the
// operating system followed by a 32-byte sense area, 88 bytes in and out.
inline constexpr SA_DWORD SPTD_SIZE = 56;
inline constexpr SA_DWORD SPTD_FRAME_SIZE = 88;
inline constexpr SA_DWORD SPTD_LENGTH = 0; // 16 bits, 56
inline constexpr SA_DWORD SPTD_SCSI_STATUS = 2;
inline constexpr SA_DWORD SPTD_PATH = 3;
inline constexpr SA_DWORD SPTD_TARGET = 4;
inline constexpr SA_DWORD SPTD_LUN = 5;
inline constexpr SA_DWORD SPTD_CDB_LENGTH = 6;
inline constexpr SA_DWORD SPTD_SENSE_LENGTH = 7;
inline constexpr SA_DWORD SPTD_DATA_IN = 8; // 1 in, 0 out, 2 unspecified
inline constexpr SA_DWORD SPTD_DATA_LENGTH = 12;
inline constexpr SA_DWORD SPTD_TIMEOUT = 16;
inline constexpr SA_DWORD SPTD_DATA_BUFFER = 24; // the caller's buffer, a pointer
inline constexpr SA_DWORD SPTD_SENSE_OFFSET = 32;
inline constexpr SA_DWORD SPTD_CDB = 36;
inline constexpr SA_DWORD SPTD_SENSE = 56;
inline constexpr SA_DWORD SPTD_SENSE_SIZE = 32;
inline constexpr SA_BYTE SPTD_DATA_OUT = 0;
inline constexpr SA_BYTE SPTD_DATA_IN_CODE = 1;
inline constexpr SA_BYTE SPTD_DATA_UNSPECIFIED = 2;

inline void PutWord(SA_BYTE* at, SA_WORD value) {
    at[0] = static_cast<SA_BYTE>(value);
    at[1] = static_cast<SA_BYTE>(value >> 8);
}
inline void PutDWord(SA_BYTE* at, SA_DWORD value) {
    for (int i = 0; i < 4; ++i) {
        at[i] = static_cast<SA_BYTE>(value >> (8 * i));
    }
}
inline SA_WORD GetWord(const SA_BYTE* at) {
    return static_cast<SA_WORD>(at[0] | (at[1] << 8));
}
inline SA_DWORD GetDWord(const SA_BYTE* at) {
    return static_cast<SA_DWORD>(at[0]) | (static_cast<SA_DWORD>(at[1]) << 8) |
           (static_cast<SA_DWORD>(at[2]) << 16) | (static_cast<SA_DWORD>(at[3]) << 24);
}

// Fills the SRB header of a frame of the given total length.
inline void PutSrbHeader(SA_BYTE* frame, const char* signature, SA_DWORD timeout,
                         SA_DWORD controlCode, SA_DWORD totalLength) {
    PutDWord(frame, SRB_HEADER_LENGTH);
    std::memset(frame + SRB_SIGNATURE, 0, 8);
    if (signature != nullptr) {
        std::memcpy(frame + SRB_SIGNATURE, signature, std::strlen(signature));
    }
    PutDWord(frame + SRB_TIMEOUT, timeout);
    PutDWord(frame + SRB_CONTROL_CODE, controlCode);
    PutDWord(frame + SRB_LENGTH, totalLength - SRB_HEADER_LENGTH);
}

// Whether a frame carries a signature.
inline bool HasSignature(const SA_BYTE* frame, const char* signature) {
    char present[9] = {};
    std::memcpy(present, frame + SRB_SIGNATURE, 8);
    return std::strcmp(present, signature) == 0;
}

// The CISS frame of a command to the device at a LUN address: a heap block (SC_FREE) of the
// returned length, none when out of memory.
SA_BYTE* BuildCissFrame(const SA_BYTE lun[8], const SC_SCSI_REQUEST& request, SA_DWORD& length);
// The CSMI SSP pass-through frame of a command: a heap block of the returned length.
SA_BYTE* BuildSspFrame(SA_BYTE phy, const SA_BYTE address[8], SA_DWORD direction,
                       const SA_BYTE* command, SA_BYTE commandLength, const void* data,
                       SA_DWORD dataLength, SA_DWORD& length);
// The CSMI SMP pass-through frame of a request (SMP_BUFFER_SIZE bytes, SC_FREE): the request
// length as given, its data cut at SMP_DATA_MAXIMUM bytes; none when out of memory.
SA_BYTE* BuildSmpFrame(SA_BYTE phy, SA_BYTE port, const SA_BYTE sasAddress[8],
                       const SA_BYTE header[4], const void* requestData, SA_DWORD requestLength);
// The SCSI pass-through direct frame of a command (88 bytes) into the caller's buffer.
void BuildPassThroughFrame(SA_BYTE frame[SPTD_FRAME_SIZE], const SC_SCSI_REQUEST& request);

} // namespace ScFrame
