// NVMe data structures of the NVM Express specification, revision 1.3: Identify Controller,
// Identify Namespace, the SMART / Health Information log page and Error Information log entries,
// with accessors that turn raw fields into numbers and texts, and the pass-through queries that
// read them from a drive.
//
// Pass-through queries fill these structures by copying the device's bytes into them, so they
// keep the device's byte layout exactly: every member is a byte or an array of bytes, there is no
// padding, and every offset is checked at compile time. Multi-byte fields are little-endian on the
// device and are read through TLittleEndian, which assembles the value byte by byte and so reads
// the same on any host. Bit fields are read through accessors named after the NVMe
// fields. The structures are plain aggregates: a copy copies every byte.
#pragma once

#include <cstddef>
#include <cstdint>

namespace TLXX {

// A little-endian unsigned integer of sizeof(T) bytes, without alignment.
template <typename T>
struct TLittleEndian {
    uint8_t m_Bytes[sizeof(T)];

    constexpr T Get() const {
        T value = 0;
        for (size_t i = sizeof(T); i > 0; --i) {
            value = static_cast<T>((value << 8) | m_Bytes[i - 1]);
        }
        return value;
    }
    constexpr void Set(T value) {
        for (size_t i = 0; i < sizeof(T); ++i) {
            m_Bytes[i] = static_cast<uint8_t>(value >> (8 * i));
        }
    }
    constexpr operator T() const { return Get(); }
};

using NVME_LE16 = TLittleEndian<uint16_t>;
using NVME_LE32 = TLittleEndian<uint32_t>;
using NVME_LE64 = TLittleEndian<uint64_t>;

// A 128-bit little-endian counter; the system reads its low 64 bits.
struct NVME_LE128 {
    NVME_LE64 Low;
    NVME_LE64 High;
};

// Status Field of a completion queue entry.
struct NVME_STATUS_FIELD {
    NVME_LE16 Raw;

    bool P() const { return (Raw.Get() & 0x1) != 0; }
    uint16_t SC() const { return static_cast<uint16_t>((Raw.Get() >> 1) & 0xFF); }
    uint8_t SCT() const { return static_cast<uint8_t>((Raw.Get() >> 9) & 0x7); }
    bool M() const { return (Raw.Get() & 0x4000) != 0; }
    bool DNR() const { return (Raw.Get() & 0x8000) != 0; }

    // True when status code and status code type are both 0; the other bits do not count.
    bool SuccessfulCompletion() const;
    // The NVM Express text of the status, "?" for a status it does not list.
    const char* sStatusCode() const;
    // "Generic Command Status", "Command Specific Status", "Media and Data Integrity Errors" or
    // "?".
    const char* sStatusCodeType() const;
};

// LBA Format data structure.
struct NVME_IDENTIFY_LBA_FORMAT_DATA {
    NVME_LE32 Raw;

    uint16_t MS() const { return static_cast<uint16_t>(Raw.Get() & 0xFFFF); }
    uint8_t LBADS() const { return static_cast<uint8_t>((Raw.Get() >> 16) & 0xFF); }
    uint8_t RP() const { return static_cast<uint8_t>((Raw.Get() >> 24) & 0x3); }

    // 2 to the power LBADS; 0 when LBADS is below 9 (no block is smaller than 512 bytes).
    uint64_t LBASize() const;
    // "Best", "Better", "Good" or "Degraded".
    const char* sRelativePerformance() const;
};

struct NVME_POWER_STATE_DESCRIPTOR {
    NVME_LE16 MP;
    uint8_t Reserved0;
    uint8_t Flags; // MXPS bit 0, NOPS bit 1
    NVME_LE32 ENLAT;
    NVME_LE32 EXLAT;
    uint8_t ReadThroughput;  // RRT bits 0 to 4
    uint8_t ReadLatency;     // RRL bits 0 to 4
    uint8_t WriteThroughput; // RWT bits 0 to 4
    uint8_t WriteLatency;    // RWL bits 0 to 4
    NVME_LE16 IDLP;
    uint8_t IdlePowerScale; // IPS bits 6 to 7
    uint8_t Reserved1;
    NVME_LE16 ACTP;
    uint8_t ActivePower; // APW bits 0 to 2, APS bits 6 to 7
    uint8_t Reserved2[9];

    bool MXPS() const { return (Flags & 0x1) != 0; }
    bool NOPS() const { return (Flags & 0x2) != 0; }
    uint8_t RRT() const { return ReadThroughput & 0x1F; }
    uint8_t RRL() const { return ReadLatency & 0x1F; }
    uint8_t RWT() const { return WriteThroughput & 0x1F; }
    uint8_t RWL() const { return WriteLatency & 0x1F; }
    uint8_t IPS() const { return static_cast<uint8_t>(IdlePowerScale >> 6); }
    uint8_t APW() const { return ActivePower & 0x7; }
    uint8_t APS() const { return static_cast<uint8_t>(ActivePower >> 6); }
};

// Identify Namespace data structure (CNS 00h).
struct NVME_IDENTIFY_NAMESPACE {
    NVME_LE64 NSZE;
    NVME_LE64 NCAP;
    NVME_LE64 NUSE;
    uint8_t NSFEAT;
    uint8_t NLBAF; // zero-based
    uint8_t FLBAS; // bits 0 to 3 the format in use, bit 4 metadata at the end of the data
    uint8_t MC;
    uint8_t DPC;
    uint8_t DPS;
    uint8_t NMIC;
    uint8_t RESCAP;
    uint8_t FPI;
    uint8_t DLFEAT;
    NVME_LE16 NAWUN;
    NVME_LE16 NAWUPF;
    NVME_LE16 NACWU;
    NVME_LE16 NABSN;
    NVME_LE16 NABO;
    NVME_LE16 NABSPF;
    NVME_LE16 NOIOB;
    NVME_LE128 NVMCAP;
    uint8_t Reserved0[40];
    uint8_t NGUID[16];
    uint8_t EUI64[8];
    NVME_IDENTIFY_LBA_FORMAT_DATA LBAF[16];
    uint8_t Reserved1[192];
    uint8_t VS[3712];

    // NVMCAP when the device reports it, else the namespace size (or, when that is 0, its
    // capacity) in blocks times the block size of the format in use.
    uint64_t Capacity() const;
    // The block size of the format in use; 0 when FLBAS names a format beyond NLBAF.
    uint64_t LBASize() const;
};

// Identify Controller data structure (CNS 01h).
struct NVME_IDENTIFY_CONTROLLER {
    NVME_LE16 VID;
    NVME_LE16 SSVID;
    uint8_t SN[20];
    uint8_t MN[40];
    uint8_t FR[8];
    uint8_t RAB;
    uint8_t IEEE[3];
    uint8_t CMIC;
    uint8_t MDTS;
    NVME_LE16 CNTLID;
    NVME_LE32 VER;
    NVME_LE32 RTD3R;
    NVME_LE32 RTD3E;
    NVME_LE32 OAES;
    NVME_LE32 CTRATT;
    uint8_t Reserved0[12];
    uint8_t FGUID[16];
    uint8_t Reserved1[112];
    uint8_t ManagementInterface[16];
    NVME_LE16 OACS;
    uint8_t ACL;
    uint8_t AERL;
    uint8_t FRMW;
    uint8_t LPA;
    uint8_t ELPE;
    uint8_t NPSS;
    uint8_t AVSCC;
    uint8_t APSTA;
    NVME_LE16 WCTEMP;
    NVME_LE16 CCTEMP;
    NVME_LE16 MTFA;
    NVME_LE32 HMPRE;
    NVME_LE32 HMMIN;
    NVME_LE128 TNVMCAP;
    NVME_LE128 UNVMCAP;
    NVME_LE32 RPMBS;
    NVME_LE16 EDSTT;
    uint8_t DSTO;
    uint8_t FWUG;
    NVME_LE16 KAS;
    NVME_LE16 HCTMA;
    NVME_LE16 MNTMT;
    NVME_LE16 MXTMT;
    NVME_LE32 SANICAP;
    uint8_t Reserved2[180];
    uint8_t SQES;
    uint8_t CQES;
    NVME_LE16 MAXCMD;
    NVME_LE32 NN;
    NVME_LE16 ONCS;
    NVME_LE16 FUSES;
    uint8_t FNA;
    uint8_t VWC;
    NVME_LE16 AWUN;
    NVME_LE16 AWUPF;
    uint8_t NVSCC;
    uint8_t Reserved3;
    NVME_LE16 ACWU;
    uint8_t Reserved4[2];
    NVME_LE32 SGLS;
    uint8_t Reserved5[228];
    uint8_t SUBNQN[256];
    uint8_t Reserved6[768];
    uint8_t Fabrics[256];
    NVME_POWER_STATE_DESCRIPTOR PSD[32];
    uint8_t VS[1024];

    // TNVMCAP when the device reports it, else the capacity of the given namespace; 0 when there
    // is none.
    uint64_t Capacity(const NVME_IDENTIFY_NAMESPACE* identifyNamespace) const;

    // The text fields, cleaned: control characters become blanks, double quotes and bytes from
    // 7Fh up become underscores, a zero byte ends the text, and trailing blanks are cut. Each
    // accessor writes its one buffer of the library and returns it, so the next call of the same
    // accessor, on any controller, overwrites the text: copy it before that, and do not call one
    // accessor from two threads at once.
    const char* sSerialNumber() const;
    const char* sModelNumber() const;
    const char* sFirmwareRevision() const;
    const char* sNVMSubsystemNVMeQualifiedName() const;

private:
    static char* TrimString(char* destination, const uint8_t* source, uint16_t count);
};

// SMART / Health Information log page (log identifier 02h).
struct NVME_SMART_HEALTH_INFORMATION_LOG {
    // Bits of the critical-warning byte.
    static constexpr uint8_t WARNING_AVAILABLE_SPARE = 0x01;
    static constexpr uint8_t WARNING_TEMPERATURE = 0x02;
    static constexpr uint8_t WARNING_RELIABILITY_DEGRADED = 0x04;
    static constexpr uint8_t WARNING_READ_ONLY = 0x08;
    static constexpr uint8_t WARNING_VOLATILE_MEMORY_BACKUP = 0x10;

    uint8_t CriticalWarningByte;
    NVME_LE16 CompositeTemperature; // kelvin
    uint8_t AvailableSpare;
    uint8_t AvailableSpareThreshold;
    uint8_t PercentageUsed;
    uint8_t Reserved0[26];
    NVME_LE128 DataUnitsRead;
    NVME_LE128 DataUnitsWritten;
    NVME_LE128 HostReadCommands;
    NVME_LE128 HostWriteCommands;
    NVME_LE128 ControllerBusyTime;
    NVME_LE128 PowerCycles;
    NVME_LE128 PowerOnHours;
    NVME_LE128 UnsafeShutdowns;
    NVME_LE128 MediaErrors;
    NVME_LE128 ErrorInformationLogEntries;
    NVME_LE32 WarningCompositeTemperatureTime;
    NVME_LE32 CriticalCompositeTemperatureTime;
    NVME_LE16 TemperatureSensor[8];
    NVME_LE32 ThermalTransitionCount1;
    NVME_LE32 ThermalTransitionCount2;
    NVME_LE32 ThermalTotalTime1;
    NVME_LE32 ThermalTotalTime2;
    uint8_t Reserved1[280];

    uint8_t CriticalWarning() const { return CriticalWarningByte; }
};

// Error Information log entry (log identifier 01h).
struct NVME_ERROR_INFORMATION_LOG_ENTRY {
    NVME_LE64 ErrorCount;
    NVME_LE16 SQID;
    NVME_LE16 CMDID;
    NVME_STATUS_FIELD Status;
    NVME_LE16 ParameterErrorLocation;
    NVME_LE64 LBA;
    NVME_LE32 NamespaceId;
    uint8_t VendorSpecificInfoAvailable;
    uint8_t Reserved0[3];
    NVME_LE64 CommandSpecificInfo;
    uint8_t Reserved1[24];

    uint8_t ErrorByte() const { return static_cast<uint8_t>(ParameterErrorLocation.Get() & 0xFF); }
    uint8_t ErrorBit() const {
        return static_cast<uint8_t>((ParameterErrorLocation.Get() >> 8) & 0x7);
    }
};

// Pass-through queries: each sends one admin command to the NVMe drive behind the device path
// (a device node such as /dev/nvme0) and copies the answer into the caller's structure, which is
// left untouched unless the result is 0. Results: 0 on success; NVME_QUERY_BAD_LENGTH when the
// drive answered with less data than the structure needs; EINVAL for a null argument; otherwise
// the errno value of the failing step (ENOENT for a device that does not exist, EACCES without
// the right to administer the drive, EIO when the drive rejects the command). Log pages are
// read for all namespaces (NSID FFFFFFFFh). Any thread may call them, also for one drive at once.
inline constexpr uint32_t NVME_QUERY_BAD_LENGTH = 24;

// Identify Controller (CNS 01h), 4,096 bytes.
uint32_t NVMeStorageQueryPropertyIdentifyController(const char* devicePath,
                                                    NVME_IDENTIFY_CONTROLLER* identifyController);

// Identify Namespace (CNS 00h) of namespace 1, 4,096 bytes.
uint32_t NVMeStorageQueryPropertyIdentifyNamespace(const char* devicePath,
                                                   NVME_IDENTIFY_NAMESPACE* identifyNamespace);

// The SMART / Health Information log page (02h), 512 bytes.
uint32_t NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo(
    const char* devicePath, NVME_SMART_HEALTH_INFORMATION_LOG* smartHealthInfo);

// The Error Information log page (01h): up to 64 entries of 64 bytes into the array, which must
// have room for 64; the entry count becomes the number of whole entries answered. On failure the
// count is left as it was.
uint32_t NVMeStorageQueryPropertyGetLogPageErrorInfo(const char* devicePath, uint32_t& entryCount,
                                                     NVME_ERROR_INFORMATION_LOG_ENTRY* entries);

// A vendor-specific log page with the given identifier, 512 bytes into the buffer.
uint32_t NVMeStorageQueryPropertyGetVendorSpecificLogPage(const char* devicePath, uint8_t pageId,
                                                          void* buffer);

} // namespace TLXX
