// The NVMe drives the kernel's own NVMe driver serves, one record per controller, with the raw
// data the adapter and drive objects are built from.
//
// A record holds three data blocks (Identify Controller, Identify Namespace of namespace 1, the
// SMART / health log); a new record has them zero-filled, and a query that fails leaves its block
// as it was. Every query opens the controller's device node itself through the system services'
// NVMe pass-through (read-only; Identify and Get Log Page only), so nothing else here opens a
// device.
#pragma once

#include "TlxxNVMe.h"

#include <cstdint>
#include <string>
#include <vector>

namespace NAMESPACE_plgflash {

// Vendor-specific log pages of vendor id 8086h.
inline constexpr std::uint8_t DUVUZ_TEMPERATURE_STATISTIC_LOG_PAGE = 0xC5;
inline constexpr std::uint8_t DUVUZ_LEGACY_SMART_LOG_PAGE = 0xCA;
inline constexpr std::uint8_t DUVUZ_DRIVE_MARKETING_LOG_PAGE = 0xDD;
inline constexpr std::size_t VENDOR_LOG_PAGE_SIZE = 512;

class NVMeDevice {
public:
    NVMeDevice() = default;
    NVMeDevice(std::string disk, std::string driverName, std::string controller);

    // The controller's first disk ("/dev/nvme0n1"), the operating system's device of the drive.
    std::string deviceName;
    // That disk in the numbering every part of the system shares ("Disk 3"), whose partitions
    // the drive shows.
    std::string diskName;
    // The controller's driver as sysfs names it ("nvme").
    std::string driver;
    // The controller's device node ("/dev/nvme0"), to which the queries go.
    std::string controllerPath;
    // The controller's own PCI address, from its sysfs node.
    std::int32_t segment = 0;
    std::int32_t bus = 0;
    std::int32_t device = 0;
    std::int32_t function = 0;

    TLXX::NVME_IDENTIFY_CONTROLLER identifyControllerData{};
    TLXX::NVME_IDENTIFY_NAMESPACE identifyNamespaceData{};
    TLXX::NVME_SMART_HEALTH_INFORMATION_LOG smartHealthInfo{};

    bool identifyController();
    bool identifyNamespace();
    bool getSMARTHealthInfo();
    // A 512-byte vendor page into the caller's buffer.
    bool getVendorSpecificLogPage(std::uint8_t pageId, void* buffer);

    // The three queries every scan runs, in order; false at the first that fails.
    bool queryAll();
    // What of the pages the queries answered describes no drive (a controller without serial or
    // model, as a page of zeros is; a namespace whose capacity or use exceeds its size); empty
    // when they make sense.
    std::string nonsense() const;

    // The PCI vendor id (Identify Controller bytes 0 and 1).
    std::uint16_t vendorId() const { return identifyControllerData.VID.Get(); }
    std::string serialNumber() const;
    std::string modelNumber() const;
    std::string firmwareRevision() const;
};

class NVMeDevices : public std::vector<NVMeDevice> {
public:
    // Empties the list and lists the NVMe controllers of the machine (see
    // Linux/plgflashScan_Linux.cpp); true when it found at least one.
    bool scan();
};

} // namespace NAMESPACE_plgflash
