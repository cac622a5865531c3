// The Marvell RAID management library as the plugin calls it: the calls, their buffers and the
// byte layout of every record the plugin reads or writes. The vendor's library is not available
// here; the library built from MvApi_Linux.cpp (libmv_api.so, for the tests only) answers these
// calls from a JSON state file instead (see there), so this header is the one description of the
// layout that both sides use.
//
// Every call answers one byte: 0 is success (MV_API_Initialize fails only with 1). Adapters are
// addressed by an index from 0, drives by 16-bit ids. Records are little-endian. A query buffer
// starts with a 16-byte header:
//   byte 1        request kind (1 list, 2 one object)
//   uint16 at 2   first id (list: first entry)
//   uint16 at 4   number of entries requested
//   uint16 at 6   number of entries returned (filled by the library)
// and its entries follow at byte 16. A caller sizes each buffer for the number it requests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

extern "C" {

typedef std::uint8_t MV_U8;
typedef std::uint16_t MV_U16;

MV_U8 MV_API_Initialize(void);
// A text naming the library's version; owned by the library.
const char* MV_API_Version(void);
MV_U8 MV_API_Finalize(void);
MV_U8 MV_Adapter_GetCount(void);
// One adapter record (MvApi::ADAPTER_RECORD_SIZE bytes); count is set to the records written.
MV_U8 MV_Adapter_GetInfo(MV_U8 adapter, MV_U8* count, void* record);
// Disk entries (MvApi::DISK_ENTRY_SIZE bytes each) behind a list header.
MV_U8 MV_PD_GetHDInfo_Ext(MV_U8 adapter, void* buffer);
// Logical-drive entries (MvApi::LD_ENTRY_SIZE bytes each) behind a list header.
MV_U8 MV_LD_GetInfo(MV_U8 adapter, void* buffer);
// At most maxAttributes SMART attributes of a disk (MvApi::SmartBufferSize(maxAttributes) bytes).
MV_U8 MV_PD_GET_SMART_INFO(MV_U8 adapter, MV_U16 disk, MV_U8 maxAttributes, void* buffer);
// A disk's RAID status (MvApi::RAID_STATUS_SIZE bytes, header kind 2, the disk's id, 1).
MV_U8 MV_PD_GetHDRaidStatus(MV_U8 adapter, void* buffer);
// A disk's background activity (MvApi::DISK_BGA_SIZE bytes, header kind 2, the disk's id, 1).
MV_U8 MV_PD_GetBGAStatus(MV_U8 adapter, void* buffer);
// A logical drive's background activity (MvApi::LD_STATUS_SIZE bytes, kind 2, its id, 1).
MV_U8 MV_LD_GetStatus(MV_U8 adapter, void* buffer);
// A logical drive's configuration record (MvApi::LD_CONFIG_BUFFER_SIZE bytes, kind 1, its id, 1).
MV_U8 MV_LD_GetConfig(MV_U8 adapter, void* buffer);
// Writes a configuration record (MvApi::LD_CONFIG_RECORD_SIZE bytes) to a logical drive.
MV_U8 MV_LD_SetConfig(MV_U8 adapter, MV_U16 logicalDrive, const void* record);
// Creates a logical drive from a create request (MvApi::CREATE_REQUEST_SIZE bytes).
MV_U8 MV_LD_Create(MV_U8 adapter, const void* request);
MV_U8 MV_LD_Delete(MV_U8 adapter, MV_U16 logicalDrive, MV_U8 flags);
MV_U8 MV_LD_StartRebuild(MV_U8 adapter, MV_U16 logicalDrive, MV_U16 spareDisk);
MV_U8 MV_LD_StartConsistencyCheck(MV_U8 adapter, MV_U16 logicalDrive, MV_U8 fix);
// Controls the running background task: MvApi::BGA_PAUSE, BGA_RESUME or BGA_STOP.
MV_U8 MV_LD_BGAControl(MV_U8 adapter, MV_U16 logicalDrive, MV_U8 control);
// Takes at most maxEvents new event records (MvApi::EVENT_RECORD_SIZE bytes each) off the
// adapter's log; count is set to the records written.
MV_U8 MV_EVT_GetEvent(MV_U8 adapter, MV_U8 maxEvents, MV_U8* count, void* buffer);

} // extern "C"

namespace MvApi {

// The header of every query buffer.
inline constexpr std::size_t HEADER_SIZE = 16;
inline constexpr std::size_t HEADER_KIND = 1;
inline constexpr std::size_t HEADER_FIRST = 2;
inline constexpr std::size_t HEADER_REQUESTED = 4;
inline constexpr std::size_t HEADER_RETURNED = 6;
inline constexpr std::uint8_t KIND_LIST = 1;
inline constexpr std::uint8_t KIND_ONE = 2;

// Adapter record.
inline constexpr std::size_t ADAPTER_RECORD_SIZE = 128;
inline constexpr std::size_t ADAPTER_DRIVER_VERSION = 0;      // 4 x uint32
inline constexpr std::size_t ADAPTER_BIOS_VERSION = 16;       // 4 x uint16
inline constexpr std::size_t ADAPTER_FIRMWARE_VERSION = 24;   // 4 x uint16
inline constexpr std::size_t ADAPTER_SLOT = 52;               // uint32
inline constexpr std::size_t ADAPTER_VENDOR_ID = 64;          // uint16
inline constexpr std::size_t ADAPTER_SUB_VENDOR_ID = 66;      // uint16
inline constexpr std::size_t ADAPTER_DEVICE_ID = 68;          // uint16
inline constexpr std::size_t ADAPTER_SUB_DEVICE_ID = 70;      // uint16
inline constexpr std::size_t ADAPTER_MAX_DISKS_BYTE = 90;     // uint8, used when the next is 0
inline constexpr std::size_t ADAPTER_MAX_LOGICAL_DRIVES = 93; // uint8
inline constexpr std::size_t ADAPTER_MAX_DISKS = 104;         // uint16

// Disk entry.
inline constexpr std::size_t DISK_ENTRY_SIZE = 248;
inline constexpr std::size_t DISK_ID = 36;    // uint16
inline constexpr std::size_t DISK_MODEL = 76; // 40 bytes, blank-padded
inline constexpr std::size_t DISK_MODEL_SIZE = 40;
inline constexpr std::size_t DISK_SERIAL = 116; // 20 bytes
inline constexpr std::size_t DISK_SERIAL_SIZE = 20;
inline constexpr std::size_t DISK_FIRMWARE = 136; // 8 bytes
inline constexpr std::size_t DISK_FIRMWARE_SIZE = 8;
inline constexpr std::size_t DISK_SIZE_KB = 144; // uint64, kilobytes

// Logical-drive entry. It names no member disks: a disk's RAID status (MV_PD_GetHDRaidStatus)
// tells whether it belongs to a logical drive, not to which one.
inline constexpr std::size_t LD_ENTRY_SIZE = 312;
inline constexpr std::size_t LD_ID = 0;         // uint16
inline constexpr std::size_t LD_STATUS = 2;     // uint8
inline constexpr std::size_t LD_STRIPE_KB = 4;  // uint16
inline constexpr std::size_t LD_RAID_LEVEL = 6; // uint8, RAID_LEVEL_0 or RAID_LEVEL_1
inline constexpr std::size_t LD_SIZE_KB = 24;   // uint64, kilobytes
inline constexpr std::size_t LD_NAME = 32;      // zero-terminated text in 17 bytes
inline constexpr std::size_t LD_NAME_FIELD = 17;

// SMART attributes: uint16 count at 2, 48-byte attributes from 4.
inline constexpr std::size_t SMART_COUNT = 2;
inline constexpr std::size_t SMART_FIRST = 4;
inline constexpr std::size_t SMART_ATTRIBUTE_SIZE = 48;
inline constexpr std::size_t SMART_ID = 0;       // uint8
inline constexpr std::size_t SMART_FLAGS = 33;   // uint16
inline constexpr std::size_t SMART_CURRENT = 35; // uint8
inline constexpr std::size_t SMART_WORST = 36;   // uint8
inline constexpr std::size_t SMART_RAW = 37;     // 6 bytes
inline constexpr std::size_t SMART_RAW_SIZE = 6;
constexpr std::size_t SmartBufferSize(std::size_t attributes) {
    return SMART_FIRST + attributes * SMART_ATTRIBUTE_SIZE;
}

// A disk's RAID status.
inline constexpr std::size_t RAID_STATUS_SIZE = 24;
inline constexpr std::size_t RAID_STATUS = 20; // uint8

// A disk's background activity.
inline constexpr std::size_t DISK_BGA_SIZE = 80;
inline constexpr std::size_t DISK_BGA_PROGRESS = 18; // uint16
inline constexpr std::size_t DISK_BGA_KIND = 20;     // uint8
inline constexpr std::size_t DISK_BGA_STATE = 22;    // uint8

// A logical drive's background activity.
inline constexpr std::size_t LD_STATUS_SIZE = 24;
inline constexpr std::size_t LD_BGA_KIND = 17;     // uint8
inline constexpr std::size_t LD_BGA_PROGRESS = 18; // uint16
inline constexpr std::size_t LD_BGA_STATE = 20;    // uint8

// Background activity kinds and states.
inline constexpr std::uint8_t BGA_NONE = 0;
inline constexpr std::uint8_t BGA_REBUILD = 1; // of a logical drive; of a disk: media patrol
inline constexpr std::uint8_t BGA_CONSISTENCY_CHECK = 2;
inline constexpr std::uint8_t BGA_INITIALIZATION = 8;
inline constexpr std::uint8_t BGA_RUNNING = 1;
inline constexpr std::uint8_t BGA_PAUSED = 3;
inline constexpr std::uint8_t BGA_SUSPENDED = 4;
// MV_LD_BGAControl's codes.
inline constexpr std::uint8_t BGA_PAUSE = 2;
inline constexpr std::uint8_t BGA_RESUME = 3;
inline constexpr std::uint8_t BGA_STOP = 4;

// A logical drive's configuration record: 8 setting bytes, then the 16-byte name (not
// terminated when it fills the field). MV_LD_GetConfig answers it at byte 16.
inline constexpr std::size_t LD_CONFIG_BUFFER_SIZE = 40;
inline constexpr std::size_t LD_CONFIG_RECORD_SIZE = 24;
inline constexpr std::size_t LD_CONFIG_SETTINGS_SIZE = 8;
inline constexpr std::size_t LD_CONFIG_NAME = 8;
inline constexpr std::size_t LD_CONFIG_NAME_SIZE = 16;

// The create request.
inline constexpr std::size_t CREATE_REQUEST_SIZE = 296;
inline constexpr std::size_t CREATE_RAID_LEVEL = 0; // uint8
inline constexpr std::size_t CREATE_DISK_COUNT = 1; // uint8
inline constexpr std::size_t CREATE_RESERVED = 2;   // uint8
inline constexpr std::size_t CREATE_STRIPE_KB = 4;  // uint16
inline constexpr std::size_t CREATE_DISKS = 16;     // uint16 each
inline constexpr std::size_t CREATE_MAX_DISKS = 128;
inline constexpr std::size_t CREATE_NAME = 272; // 16 bytes
inline constexpr std::size_t CREATE_NAME_SIZE = 16;
inline constexpr std::uint8_t RAID_LEVEL_0 = 0;
inline constexpr std::uint8_t RAID_LEVEL_1 = 1;

// Event record.
inline constexpr std::size_t EVENT_RECORD_SIZE = 64;
inline constexpr std::size_t EVENT_CLASS = 0;       // uint16
inline constexpr std::size_t EVENT_CODE = 2;        // uint16
inline constexpr std::size_t EVENT_DEVICE = 8;      // uint16
inline constexpr std::size_t EVENT_SEVERITY = 10;   // uint8
inline constexpr std::size_t EVENT_SEQUENCE = 12;   // uint32
inline constexpr std::size_t EVENT_PARAMETERS = 16; // 4 x uint32
inline constexpr std::size_t EVENT_PARAMETER_COUNT = 4;

// Little-endian fields of a record.
inline std::uint64_t Get(const std::uint8_t* record, std::size_t offset, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | record[offset + i - 1];
    }
    return value;
}
inline std::uint8_t Get8(const std::uint8_t* record, std::size_t offset) {
    return record[offset];
}
inline std::uint16_t Get16(const std::uint8_t* record, std::size_t offset) {
    return static_cast<std::uint16_t>(Get(record, offset, 2));
}
inline std::uint32_t Get32(const std::uint8_t* record, std::size_t offset) {
    return static_cast<std::uint32_t>(Get(record, offset, 4));
}
inline std::uint64_t Get64(const std::uint8_t* record, std::size_t offset) {
    return Get(record, offset, 8);
}
inline void Put(std::uint8_t* record, std::size_t offset, std::size_t width, std::uint64_t value) {
    for (std::size_t i = 0; i < width; ++i) {
        record[offset + i] = static_cast<std::uint8_t>(value >> (8 * i));
    }
}
inline void Put16(std::uint8_t* record, std::size_t offset, std::uint64_t value) {
    Put(record, offset, 2, value);
}

// A text field: its bytes up to the first zero byte, at most the field's size.
inline std::string GetText(const std::uint8_t* record, std::size_t offset, std::size_t size) {
    const char* begin = reinterpret_cast<const char*>(record + offset);
    const void* zero = std::memchr(begin, 0, size);
    return std::string(begin, zero != nullptr ? static_cast<const char*>(zero) : begin + size);
}
// Copies a text into a field: at most the field's size, the rest zero.
inline void PutText(std::uint8_t* record, std::size_t offset, std::size_t size,
                    const std::string& text) {
    std::memset(record + offset, 0, size);
    std::memcpy(record + offset, text.data(), text.size() < size ? text.size() : size);
}

// A query header.
inline void PutHeader(std::uint8_t* buffer, std::uint8_t kind, std::uint16_t first,
                      std::uint16_t requested) {
    buffer[HEADER_KIND] = kind;
    Put16(buffer, HEADER_FIRST, first);
    Put16(buffer, HEADER_REQUESTED, requested);
}

} // namespace MvApi
