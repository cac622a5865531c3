// The machine's storage hardware as sysfs shows it: the PCI storage controllers, the disks and
// their numbering, and what lies on each disk (partitions, mounts, swap, device-mapper and md
// holders, labels).
//
// Disk numbers: the disks are the /sys/block entries that have a device link (real hardware, not
// loop, dm, md or zram devices). A disk is the same disk by its world wide id (the wwid sysfs
// shows for it), not by the name the kernel gives it, which goes to whichever disk the kernel
// finds first; a disk without such an id is known by its name. A disk keeps its number for good:
// while it is listed, while it is not (a look that does not list it frees nothing, whoever looks),
// and across starts (see SetDiskNumberFile). A disk seen for the first time takes the lowest
// number that no disk ever seen holds (new disks in natural name order; past a floor after the
// file of numbers was lost), so that an NVMe drive or another disk coming or going, two disks
// that come back under each other's names, a disk missing over any number of starts or a restart
// never move the number of a disk, nor give a disk's number to another. Every part of the system
// that names a disk by number uses NumberDisks, so that "Disk 2" means the same disk everywhere.
#pragma once

#include "TlxxSystemRecords.h"
#include "TlxxSystemRoots_Linux.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TLXX {

class CDevNode;

namespace Platform {

// Appends one node per PCI mass-storage controller (PCI base class 01h; floppy controllers, which
// are not storage controllers of this system, excepted) below the sysfs root: vendor and device
// id as four upper-case hexadecimal digits, segment (the PCI domain), bus, device and function.
// A device whose files cannot be read is left out. False when the PCI device folder cannot be
// listed at all.
bool ReadStorageControllers(const CSystemRoots& roots, std::vector<CDevNode>& nodes);

// A PCI address as sysfs names it, domain:bus:device.function in hexadecimal ("0000:3b:00.0";
// the domain may have more than four digits), into the node's segment, bus, device and function.
bool ParsePciAddress(const std::string& name, CDevNode& node);

// Whether the machine shows a PCI function at the address now (its folder in
// /sys/bus/pci/devices, read anew at every call): the device of a plugin whose vendor left it out
// of a listing may still be there.
bool PciFunctionPresent(const CSystemRoots& roots, int32_t segment, int32_t bus, int32_t device,
                        int32_t function);

// The PCI function of the controller of a disk ("nvme0n1"), as sysfs shows it now: the address of
// the device its block entry's device link names (an NVMe namespace's controller), read anew at
// every call, so that a card that took another's place is found where it sits. false for a disk
// whose device names no PCI address, or a name that is not one of sys/block.
bool DiskPciFunction(const CSystemRoots& roots, const std::string& blockName, CDevNode& node);

// One mount of /proc/self/mountinfo, its paths with the kernel's escapes undone.
struct CMount {
    std::string m_DeviceNumber; // major:minor
    std::string m_Root;         // the folder of the file system that is mounted
    std::string m_MountPoint;
    std::string m_Source;
};

// The mounts of the process's mount namespace, in the order the kernel lists them.
std::vector<CMount> ReadMounts(const CSystemRoots& roots);

// A disk and its number.
struct CNumberedDisk {
    uint32_t m_Number = 0;
    std::string m_Name; // block name, "sda", "nvme0n1"
    // What the number is kept under ("wwid:..." for the kernel's world wide id, else "name:sda"),
    // and the lowest number a disk seen for the first time takes now: what the record of the
    // disk's plugin keeps beside it (CVouchedDiskNumbers), so that a file of numbers lost in every
    // copy is rebuilt.
    std::string m_Identity;
    uint32_t m_Floor = 0;
};

// The file that keeps the numbers from one run of the service to the next (a kept record,
// TlxxKeptRecord.h: a copy beside it, a damaged one told as it is read): read at the next look
// after it is set, and rewritten whenever a disk is numbered for the first time; it holds every
// disk's number, also of those not listed now. Each is its disk's own in every later run, and
// given to no other disk. A disk numbered for the first time is listed once the file holds its
// number: while it cannot be written, every look tries again, and the disk waits unlisted, so
// that no number a caller saw can go to another disk after a restart. ranBefore: the service ran
// there before, so that a file found in no copy at all was lost, not never written: that is told,
// and every disk then takes a number past any the lost file can have held (as after a file
// damaged in part), from then on. Empty (the default): numbers last for the process.
void SetDiskNumberFile(const std::string& file, bool ranBefore = false,
                       VouchedDiskNumbers vouched = {});
// Lets go of the function SetDiskNumberFile was given, the file kept.
void ForgetVouchedDiskNumbers();

// The disks listed now, by ascending number (numbers of disks gone leave gaps).
std::vector<CNumberedDisk> NumberDisks(const CSystemRoots& roots);

// The disk number of a block name; false when it is not a disk.
bool FindDiskNumber(const CSystemRoots& roots, const std::string& blockName, uint32_t& number);

// The block name of the disk with that number; false when no listed disk has it.
bool FindDiskName(const CSystemRoots& roots, uint32_t number, std::string& blockName);
// The listed disk with that number, with what its number is kept under; false when none has it.
bool FindNumberedDisk(const CSystemRoots& roots, uint32_t number, CNumberedDisk& disk);

// One piece of a disk that holds data: a partition, or the whole disk when it has no partitions
// but carries a file system or is in use itself.
struct CDiskVolume {
    std::string m_Name;   // block name, "sda1"
    uint64_t m_Start = 0; // 512-byte sectors from the start of the disk
    uint64_t m_Size = 0;  // 512-byte sectors
    // Where the volume is in use: the first mount point of its file system; else "[SWAP]" for
    // active swap; else the holders that build on it, "[dm-0]" for LVM or another device-mapper
    // target, "[md127]" for an md array; else, for a member of a volume group or array that is
    // not active, its signature type in brackets ("[LVM2_member]", "[linux_raid_member]").
    // Empty when nothing uses it.
    std::string m_UsedBy;
    std::string m_Label; // file-system label as stored, empty when there is none
};

// The volumes of a disk, partitions in partition-number order. A removable disk gives none, as
// only fixed disks carry volumes here. False when the disk does not exist.
bool ReadDiskVolumes(const CSystemRoots& roots, const std::string& disk,
                     std::vector<CDiskVolume>& volumes);

} // namespace Platform
} // namespace TLXX
