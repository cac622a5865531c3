// The controllers' drivers on Linux: what stands where the library's control frames meet the
// operating system.
//
// Linux's hpsa and smartpqi drivers take controller commands through the CCISS pass-through
// ioctls (CCISS_PASSTHRU, and CCISS_BIG_PASSTHRU for more than 65,535 bytes) on any SCSI device
// of the controller's host, and rescan their buses on CCISS_REGNEWD; disks take SCSI commands
// through SG_IO. DeviceControl maps the library's frames one to one onto them:
// - a CISS miniport frame ("CPQCISS", control code 2) becomes one CCISS pass-through: LUN
//   address, command block, direction, time-out and data in; SCSI status, sense, command status
//   out;
// - a CSMI SSP pass-through frame (code 24, the path of PQI controllers) becomes the same, with
//   the frame's LUN; command statuses other than success, target status and underrun set the
//   frame's return code to failed;
// - a SCSI pass-through direct frame becomes one SG_IO, its time-out counted in seconds, and
//   reports the disk's SCSI address as path, target and LUN;
// - IOCTL_SCSI_RESCAN_BUS becomes CCISS_REGNEWD.
// Every other frame (the other CSMI requests, SMP, the AAC and NVMe interfaces) answers
// EOPNOTSUPP: Linux's drivers give no such path. A busy device answers EBUSY, which drives the
// transport's busy retry.
//
// The kernel sits behind IDeviceTransport, so that the controller simulator of the tests can take
// its place; a device path below /dev is opened below the system roots' device root.
#pragma once

#include "sysc_ciss.h"
#include "sysc_types.h"

#include <cerrno>
#include <memory>
#include <string>

namespace StorageCore::Platform {

// The CCISS directions.
inline constexpr SA_BYTE CISS_XFER_NONE = 0;
inline constexpr SA_BYTE CISS_XFER_WRITE = 1;
inline constexpr SA_BYTE CISS_XFER_READ = 2;

// CCISS command statuses that the translation tells apart.
inline constexpr SA_WORD CISS_CMD_SUCCESS = 0;
inline constexpr SA_WORD CISS_CMD_TARGET_STATUS = 1;
inline constexpr SA_WORD CISS_CMD_DATA_UNDERRUN = 2;

// One CCISS pass-through: what the driver's IOCTL_Command_struct carries.
struct CCissCommand {
    SA_BYTE lun[8] = {};
    SA_BYTE cdb[16] = {};
    SA_BYTE cdbLength = 0;
    SA_BYTE direction = CISS_XFER_NONE;
    SA_WORD timeout = 0; // seconds
    SA_BYTE* data = nullptr;
    SA_DWORD length = 0;
    // Answered by the controller.
    SA_BYTE scsiStatus = 0;
    SA_BYTE senseLength = 0;
    SA_WORD commandStatus = 0;
    SA_DWORD residual = 0;
    SA_BYTE sense[32] = {};
};

// One SCSI command to a disk: what SG_IO carries.
struct CScsiCommand {
    enum Direction { NONE, TO_DEVICE, FROM_DEVICE };
    SA_BYTE cdb[16] = {};
    SA_BYTE cdbLength = 0;
    Direction direction = NONE;
    SA_DWORD timeoutMs = 0;
    SA_BYTE* data = nullptr;
    SA_DWORD length = 0;
    // Answered by the device.
    SA_BYTE status = 0;
    SA_BYTE senseLength = 0;
    SA_BYTE sense[32] = {};
    SA_DWORD residual = 0;
    // The disk's SCSI address.
    SA_BYTE channel = 0;
    SA_BYTE target = 0;
    SA_BYTE lun = 0;
};

// The drivers' side. Results are errno values; EBUSY means the device is busy.
class IDeviceTransport {
public:
    virtual ~IDeviceTransport() = default;
    virtual int Open(const std::string& devicePath, bool readOnly, int& handle) = 0;
    virtual void Close(int handle) = 0;
    virtual int CissPassthru(int handle, CCissCommand& command) = 0;
    virtual int RescanBus(int handle) = 0;
    virtual int ScsiGeneric(int handle, CScsiCommand& command) = 0;
};

// The kernel's ioctls on the device nodes.
class CKernelDeviceTransport : public IDeviceTransport {
public:
    int Open(const std::string& devicePath, bool readOnly, int& handle) override;
    void Close(int handle) override;
    int CissPassthru(int handle, CCissCommand& command) override;
    int RescanBus(int handle) override;
    int ScsiGeneric(int handle, CScsiCommand& command) override;
};

// The transport in use: the kernel's unless replaced. Exported, so that a test in another program
// replaces the transport of the plugin the core loaded.
SC_EXPORT std::shared_ptr<IDeviceTransport> GetDeviceTransport();
// Replaces the transport (none puts the kernel's back) and returns the one it replaced. Devices
// opened before keep the transport that opened them.
SC_EXPORT std::shared_ptr<IDeviceTransport>
SetDeviceTransport(std::shared_ptr<IDeviceTransport> transport);

// One I/O control on an open device, without retries: 0 or an errno value.
SA_DWORD DeviceControl(SC_HANDLE handle, SA_DWORD code, void* in, SA_DWORD inSize, void* out,
                       SA_DWORD outSize, SA_DWORD* returned);

// Whether an error of DeviceControl means the device is busy.
bool IsBusy(SA_DWORD error);

// The error of a path that Linux does not have.
inline constexpr SA_DWORD ERROR_UNSUPPORTED = EOPNOTSUPP;

} // namespace StorageCore::Platform
