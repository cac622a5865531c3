// Discovery: the controllers the library can drive, each described by a device descriptor, the
// descriptors of the logical drives and physical devices behind a controller (from the
// controller's own LUN reports), and what the operating system shows of the controllers' disks
// and of other storage adapters.
//
// Every returned list is a new DescriptorList that the caller frees with _SC_DescriptorListFree;
// it may be empty but is never none (unless the list itself cannot be allocated).
//
// On Linux a controller is a PCI function bound to one of the library's drivers (hpsa for the
// CISS family, smartpqi for PQI controllers; aacraid adapters are looked at but left out, as
// their interface has no path on Linux). Its instance identifier is the PCI address
// ("0000:3b:00.0"); its device node the generic SCSI node of the controller's own device on its
// SCSI host ("/dev/sg2"). A disk's instance identifier is its SCSI address ("2:1:0:0").
#pragma once

#include "sysc_descriptorlist.h"
#include "sysc_types.h"

// Controller discovery.
DescriptorList* _SC_CreateControllerDescriptorList();
void _SC_GetControllerDescriptorList(DescriptorList* list);

// The device node of a device instance: kind 1 the disk node of a disk ("/dev/sdb"), any other
// kind the storage-port node of a controller. True when it fits in size (terminating zero
// included); the path is zero-filled first.
bool _SC_GetDeviceInterfacePath(const char* instanceId, SA_DWORD kind, char* path,
                                std::size_t size);
// The name of the device's driver in upper case; false when it has none or it does not fit.
bool _SC_GetDriverServiceName(const char* instanceId, char* name, std::size_t size);
// The version of the device's driver, at most size - 1 characters, always terminated; empty
// when it cannot be read.
bool __GetDriverVersion(const char* instanceId, char* version, std::size_t size);
// Vendor in bits 63-48, device in 47-32, subsystem vendor in 31-16, subsystem device in 15-0; 0
// when any of them cannot be read.
bool _SC_GetPciIdentifiers(const char* instanceId, SA_QWORD* value);
// Segment in bits 31-24, bus 23-16, device 15-8, function 7-0.
bool _SC_GetPciLocation(const char* instanceId, SA_QWORD* value);
// Where the device sits: 'S' or 'T' (above 255) and its slot number, 'M' and its position among
// the embedded devices, or 'S' and 0 when neither is known (false).
bool _SC_GetSlot(const char* instanceId, char* kind, SA_DWORD* number);
// The AAC adapter query; Linux's aacraid driver does not answer it, so it is always false there.
bool _SC_GetAacControllerAddress(const char* devicePath, SA_BYTE* address, std::size_t size);

// The controller status word of a CSMI controller-status reply (64 bytes).
SA_DWORD _SC_ControllerStatusWord(const SA_BYTE* reply);

// The controller's LUN reports as newly allocated buffers (the caller frees them with _SC_Free),
// none on failure. Entries of 24 bytes follow an 8-byte header whose first four bytes hold the
// list length, big-endian.
SA_BYTE* _SC_ReportLogicalLuns(const DeviceDescriptor* controller);
SA_BYTE* _SC_ReportPhysicalLuns(const DeviceDescriptor* controller);

DescriptorList* _SC_GetLogicalDriveDescriptors(const DeviceDescriptor* controller,
                                               const SA_WORD* numbers, SA_WORD count);
DescriptorList* _SC_GetPhysicalDeviceDescriptors(const DeviceDescriptor* controller);
DescriptorList* _SC_GetPhysicalDriveDescriptors(const DeviceDescriptor* controller,
                                                const SA_WORD* numbers, SA_WORD count);
DescriptorList* _SC_GetDevicesByTypeDescriptors(const DeviceDescriptor* controller,
                                                const SA_WORD* numbers, SA_WORD count,
                                                const SA_BYTE* types, SA_WORD typeCount);
DescriptorList* _SC_GetEnclosureDescriptors(const DeviceDescriptor* controller,
                                            const SA_WORD* numbers, SA_WORD count);
DeviceDescriptor* _SC_GetLogicalDriveDescriptor(const DeviceDescriptor* controller, SA_WORD number);
DescriptorList* _SC_GetAllLogicalDriveDescriptors(const DeviceDescriptor* controller);

// The physical device type of a report entry as a device kind, and its controller drive number.
SA_WORD _SC_PhysicalDeviceKind(const SA_BYTE* entry);
SA_WORD _SC_PhysicalDriveNumber(const SA_BYTE* entry);

// Other adapters and the operating system's disks.

// Storage adapters whose driver is not one of the library's.
DescriptorList* _SC_CreateOtherAdapterDescriptorList();
void _SC_GetOtherAdapterDescriptorList(DescriptorList* list);
// The device's description, true when there is one and it fits.
bool __GetDeviceDescription(const char* instanceId, char* text, std::size_t size);
// One descriptor per disk that the controller presents to the operating system.
DescriptorList* _SC_GetHostDiskDescriptors(const DeviceDescriptor* controller);
// Builds and appends the descriptor of one such disk, named by its instance identifier.
void __ProcessStorageVolume(const DeviceDescriptor* controller, const char* instanceId,
                            std::size_t size, DescriptorList* list);
// Copies a text without its leading and trailing spaces, tabs, line feeds and carriage returns:
// its length, 0 for an empty or blank text. No terminating zero is added.
std::size_t _SC_TrimText(char* destination, std::size_t destinationSize, const char* text,
                         std::size_t maximum);

// Bits of SC_DISK_GEOMETRY::valid.
inline constexpr SA_WORD SC_GEOMETRY_LENGTH = 0x01;
inline constexpr SA_WORD SC_GEOMETRY_LOGICAL_SECTOR = 0x02;
inline constexpr SA_WORD SC_GEOMETRY_PHYSICAL_SECTOR = 0x04;
inline constexpr SA_WORD SC_GEOMETRY_CYLINDERS = 0x08;
inline constexpr SA_WORD SC_GEOMETRY_TRACKS = 0x10;
inline constexpr SA_WORD SC_GEOMETRY_SECTORS = 0x20;
inline constexpr SA_WORD SC_GEOMETRY_PATH = 0x40;
inline constexpr SA_WORD SC_GEOMETRY_TARGET = 0x80;
inline constexpr SA_WORD SC_GEOMETRY_LUN = 0x100;

struct SC_DISK_GEOMETRY {
    SA_WORD valid = 0;
    SA_QWORD length = 0; // bytes
    SA_QWORD logical_sector_size = 0;
    SA_QWORD physical_sector_size = 0;
    SA_QWORD cylinders = 0;
    SA_QWORD tracks_per_cylinder = 0;
    SA_QWORD sectors_per_track = 0;
    SA_BYTE path = 0;
    SA_BYTE target = 0;
    SA_BYTE lun = 0;
};

inline constexpr SA_BYTE SC_PARTITION_MBR = 1;
inline constexpr SA_BYTE SC_PARTITION_GPT = 2;

struct SC_PARTITION {
    SA_BYTE kind = 0;
    // GPT only, in the on-disk (mixed-endian) byte order of a GUID.
    SA_BYTE partition_id[16] = {};
    SA_BYTE partition_type[16] = {};
    SA_DWORD number = 0;
    SA_QWORD starting_offset = 0; // bytes
    SA_QWORD length = 0;          // bytes
    // The mount paths of the volume on the partition, joined by ","; none without a volume.
    char* mount_paths = nullptr;
    std::size_t mount_paths_length = 0;
};

// The geometry of a disk descriptor's device node; always 1.
int _SC_GetDiskGeometry(const DeviceDescriptor* disk, SC_DISK_GEOMETRY* geometry);
// A zero-terminated array of partition records of the disk with their mount paths; the count.
SA_DWORD _SC_GetDiskPartitions(const DeviceDescriptor* disk, SC_PARTITION*** partitions);
void _SC_FreePartitionList(SC_PARTITION*** partitions);
