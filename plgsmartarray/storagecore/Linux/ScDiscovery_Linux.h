// The machine's controllers and disks as sysfs shows them, for discovery and the disk views.
//
// Controllers are the PCI functions bound to a driver (the links named by a PCI address in
// /sys/bus/pci/drivers/<driver>), in PCI address order. The SCSI devices of a function are the
// folders named by a SCSI address (host:channel:target:lun) below its folder, however deep the
// driver's transport nests them (hpsa hangs them below host/target, smartpqi's SAS transport
// below port and end-device folders); each may have a generic node (scsi_generic/sgN) and a disk
// (block/sdX). The controller's own device is the one of SCSI type 12 (storage array controller).
// All of it reads below the system roots of TLXX, so tests run on fixture trees.
#pragma once

#include "sysc_types.h"

#include <filesystem>
#include <string>
#include <vector>

namespace StorageCore::Platform {

struct CPciFunction {
    std::string address; // "0000:3b:00.0"
    std::string driver;  // as the kernel names it, "hpsa"
};

// Every PCI function bound to a driver, in address order.
std::vector<CPciFunction> BoundPciFunctions();

// The bound functions that are storage controllers (PCI base class 01h, floppy controllers
// excepted), in address order.
std::vector<CPciFunction> StorageAdapterFunctions();

struct CScsiDevice {
    std::string address; // "2:1:0:0"
    std::filesystem::path folder;
    int type = -1;       // SCSI peripheral device type, -1 when unknown
    std::string generic; // "sg2", empty without a generic node
    std::string disk;    // "sdb", empty without a disk
};

// The SCSI devices below a PCI function, in natural order of their addresses.
std::vector<CScsiDevice> ScsiDevicesBelow(const std::string& pciAddress);

// The folder of a SCSI device by its address (/sys/bus/scsi/devices/<address>); empty when
// there is none.
std::filesystem::path ScsiDeviceFolder(const std::string& scsiAddress);

} // namespace StorageCore::Platform
