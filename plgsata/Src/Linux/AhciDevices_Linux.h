// The AHCI plugin's view of the machine on Linux: which disks sit behind the kernel's AHCI driver,
// and the ATA commands it sends them. Everything the plugin knows of the hardware comes through
// here; the rest of the plugin is the same on every platform.
//
// Controllers are the PCI functions bound to the driver, the links in
// /sys/bus/pci/drivers/ahci; their disks are the /sys/block/sd* entries whose device path runs
// through the controller's function and one of its ata ports. Disks are named by the system-wide
// disk number (TLXX's numbering), so "Disk N" means the same disk to every part of the system.
// All of it reads below the system roots of TLXX, so tests run on fixture trees.
//
// ATA commands go through a transport: the kernel's SCSI generic pass-through (SG_IO with ATA
// PASS-THROUGH (16)) on /dev/sdX opened read-only and non-blocking, each command bounded by a
// time-out; or a recorded transport that serves sectors recorded for disks that are not there.
// Only reading commands are ever sent: IDENTIFY DEVICE and SMART READ DATA.
#pragma once

#include "PiPluginApi.h"

#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace NAMESPACE_plgsata::Platform {

// The IDENTIFY DEVICE data, one 16-bit word per element as the drive sends it.
using IdentifyWords = std::array<std::uint16_t, 256>;
// The SMART READ DATA sector.
using SmartSector = std::array<std::uint8_t, 512>;

// The kernel drivers that mark an AHCI controller, compared without regard to case.
inline constexpr const char* AHCI_DRIVERS[] = {"ahci"};

// Appends the disk numbers of the disks behind every AHCI controller, controllers in address
// order and each controller's disks in disk-number order. The driver name becomes the name of the
// last driver that has a controller; it stays as it was when there is none. False when no AHCI
// controller is bound.
bool EnumerateAHCIDisks(std::string& driverName, std::vector<std::int32_t>& disks);

// The device node of a disk number ("/dev/sda"); empty when the number names no disk.
std::string DiskDevicePath(std::int32_t diskNumber);

// What the system keeps the disk number under (the kernel's world wide id) and the floor it was
// given from, for the plugin's record to keep beside the disk; false when the number names no
// disk.
bool SystemDisk(std::int32_t diskNumber, std::string& identity, std::uint32_t& floor);

// The version of the driver: the module's version, else the running kernel's release (a driver
// built into the kernel has no version of its own). Empty when neither can be read.
std::string DriverVersion(const std::string& driverName);

// One disk opened for ATA commands. Each call answers whether the drive answered.
class IAtaDisk {
public:
    virtual ~IAtaDisk() = default;
    // Whether the drive takes ATA commands through the pass-through at all.
    virtual bool IsSmartCapable() = 0;
    virtual bool IdentifyDevice(IdentifyWords& words) = 0;
    virtual bool ReadSmartData(SmartSector& data) = 0;
    // The length in bytes.
    virtual bool GetDiskLength(std::uint64_t& bytes) = 0;
};

class PI_PLUGIN_EXPORT IAtaTransport {
public:
    virtual ~IAtaTransport() = default;
    // The disk behind a device path; null when it cannot be opened.
    virtual std::unique_ptr<IAtaDisk> Open(const std::string& devicePath) = 0;
};

// The kernel's SCSI generic pass-through. A device path below /dev is taken below the device root.
class CSgIoAtaTransport : public IAtaTransport {
public:
    // Every command ends within this time, so a hung drive cannot hold a scan for ever.
    static constexpr unsigned COMMAND_TIMEOUT_MS = 10000;

    std::unique_ptr<IAtaDisk> Open(const std::string& devicePath) override;
};

// Disks made of recorded sectors. A path that is not one of its disks cannot be opened; a disk
// without a recorded SMART sector fails SMART READ DATA. Any thread may use it.
class PI_PLUGIN_EXPORT CRecordedAtaTransport : public IAtaTransport {
public:
    void AddDisk(const std::string& devicePath, const IdentifyWords& identify,
                 std::uint64_t lengthBytes);
    void SetSmartData(const std::string& devicePath, const SmartSector& data);
    void RemoveDisk(const std::string& devicePath);
    // How many SMART READ DATA commands the disk was sent.
    unsigned SmartReads(const std::string& devicePath) const;

    std::unique_ptr<IAtaDisk> Open(const std::string& devicePath) override;

private:
    friend class CRecordedAtaDisk;
    struct CDisk {
        IdentifyWords m_Identify{};
        std::uint64_t m_Length = 0;
        bool m_HasSmart = false;
        SmartSector m_Smart{};
        unsigned m_SmartReads = 0;
    };

    mutable std::mutex m_Lock;
    std::map<std::string, CDisk> m_Disks;
};

// The transport the scan uses; the kernel's unless replaced. Exported: a test in another program
// replaces the transport of the plugin the core loaded.
PI_PLUGIN_EXPORT std::shared_ptr<IAtaTransport> GetAtaTransport();
// Replaces the transport in use (null puts the kernel's back) and returns the one it replaced.
PI_PLUGIN_EXPORT std::shared_ptr<IAtaTransport>
SetAtaTransport(std::shared_ptr<IAtaTransport> transport);

} // namespace NAMESPACE_plgsata::Platform
