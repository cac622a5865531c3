// The disks below the VROC drivers on Linux, and what the plugin reads from them directly.
//
// The VROC controllers are the PCI functions bound to one of the VROC drivers (iaStorB, iaStorE,
// iaVROC, compared without regard to case over the whole name): the links in
// /sys/bus/pci/drivers/<driver>. Their disks are the /sys/block entries whose device path runs
// through such a function; each is known by its disk number (TLXX's numbering, "Disk N"), its
// serial number (sysfs "device/serial" where the kernel shows one, else the IDENTIFY data of the
// drive) and its controller's driver. The tool names drives by serial number only, so the plugin
// finds a drive's disk here by that number.
//
// Drive data: SATA disks answer IDENTIFY DEVICE and SMART READ DATA through the AHCI plugin's ATA
// pass-through (SG_IO, plgsata/Src/Linux/AhciDevices_Linux.h); NVMe drives answer log pages through
// the system services' NVMe queries on their controller's device node. Everything reads below the
// system roots, so tests run on fixture trees with recorded transports.
//
// The drivers do not exist on Linux, so on a real machine the list is empty.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgcpuraid {

struct CSystemDisk {
    std::int32_t m_DeviceNumber = -1;
    std::string m_SerialNumber;
    std::string m_Driver;
    std::string m_BlockName;
};

// The VROC driver names.
bool IsVROCDriver(const std::string& name);

// The disks below the VROC controllers, controllers in address order; true when there is one.
bool FindVROCDisks(std::vector<CSystemDisk>& disks);

// A SATA disk's IDENTIFY DEVICE data (256 words) and SMART READ DATA sector; each false when the
// drive did not answer.
bool ReadIdentify(const CSystemDisk& disk, std::vector<std::uint8_t>& data);
bool ReadSmart(const CSystemDisk& disk, std::vector<std::uint8_t>& data);

// An NVMe drive's SMART / health log page (02h) and a vendor log page, 512 bytes each, and its
// firmware revision; each false when the drive did not answer.
bool ReadNVMeLogPage(const CSystemDisk& disk, std::uint8_t pageId, std::vector<std::uint8_t>& data);
bool ReadNVMeFirmware(const CSystemDisk& disk, std::string& firmware);

} // namespace NAMESPACE_plgcpuraid
