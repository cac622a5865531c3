// What Linux shows of a controller's disks: their descriptors, geometry and partitions with the
// mount paths of the volumes on them.
//
// - The disks a controller presents are the SCSI devices with a disk below its PCI function; a
//   disk's identifiers come from the device identification page the kernel keeps (vpd_pg83),
//   else from INQUIRY through SG_IO; vendor and product from sysfs, the serial number from the
//   unit serial number page (vpd_pg80). Its bus kind is RAID for a logical volume of a RAID
//   controller (a raid_level other than "N/A"), ATA behind an ata port, SCSI otherwise.
// - Geometry: sector sizes and length from sysfs (queue/logical_block_size,
//   queue/physical_block_size, size); cylinders from the length at 255 heads of 63 sectors, the
//   geometry that disk drivers report for large disks; READ CAPACITY (16) through SG_IO.
// - Partitions: the disk's partition table as libblkid reads it from the device node.
// - Volumes: the mounted block devices of /proc/self/mountinfo; a partition is an extent of its
//   disk at its start, a device-mapper or md device one extent per member (slaves/).
#include "ScDiscovery_Linux.h"

#include "Linux/TlxxStorageDevices_Linux.h"
#include "Linux/TlxxSystemRoots_Linux.h"
#include "sysc_ciss.h"
#include "sysc_common.h"
#include "sysc_frames.h"
#include "sysc_info.h"
#include "sysc_platform.h"
#include "sysc_synchronization.h"

#include <blkid/blkid.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using StorageCore::Platform::CScsiDevice;

namespace {

constexpr std::size_t DEVICE_NODE_SIZE = 260;
constexpr SA_DWORD MBR_PARTITION_LIMIT = 4;
constexpr SA_DWORD GPT_PARTITION_LIMIT = 128;
constexpr const char* LDM_PARTITION_TYPE = "af9b60a0-1431-4f62-bc68-3311714a69ad";

bool ReadFile(const fs::path& file, std::vector<SA_BYTE>& bytes) {
    std::string text;
    if (!TLXX::Platform::ReadTextFile(file, text)) {
        return false;
    }
    bytes.assign(text.begin(), text.end());
    return true;
}

bool ReadNumber(const fs::path& file, SA_QWORD& value) {
    std::string line;
    if (!TLXX::Platform::ReadFirstLine(file, line) || line.empty() ||
        line.find_first_not_of("0123456789") != std::string::npos) {
        return false;
    }
    value = std::stoull(line);
    return true;
}

std::string Trimmed(const std::string& text) {
    std::string result(text.size(), 0);
    result.resize(_SC_TrimText(result.data(), result.size(), text.c_str(), text.size()));
    return result;
}

// Sends one command through SCSI pass-through on an open disk; the frame comes back with the
// device's answer. True when it was carried and the device reported GOOD status.
bool PassThrough(SC_HANDLE handle, const SA_BYTE* cdb, SA_BYTE cdbLength, void* data,
                 SA_DWORD length, SA_INT32 timeout, SA_BYTE (&frame)[ScFrame::SPTD_FRAME_SIZE]) {
    SC_SCSI_REQUEST request;
    request.direction = SC_DIRECTION_IN;
    request.timeout = timeout;
    request.command_block = cdb;
    request.command_block_length = cdbLength;
    request.data_buffer = data;
    request.data_length = length;
    ScFrame::BuildPassThroughFrame(frame, request);
    SA_DWORD returned = 0;
    return _SC_SendIOCTL(handle, IOCTL_SCSI_PASS_THROUGH_DIRECT, frame, sizeof(frame), frame,
                         sizeof(frame), &returned) == 0 &&
           frame[ScFrame::SPTD_SCSI_STATUS] == 0;
}

struct Identifier {
    char kind = 0;
    std::vector<SA_BYTE> bytes;
};

// The identifier of a device identification page: an NAA designator of 8 or 16 bytes (the walk
// stops at one associated with the target port), else the first SCSI name string or EUI-64.
bool IdentifierOfPage(const std::vector<SA_BYTE>& page, Identifier& identifier) {
    if (page.size() < 4) {
        return false;
    }
    const std::size_t end = std::min<std::size_t>(page.size(), 4u + ((page[2] << 8) | page[3]));
    const auto walk = [&](auto&& visit) {
        for (std::size_t at = 4; at + 4 <= end;) {
            const std::size_t length = page[at + 3];
            if (at + 4 + length > end) {
                return;
            }
            if (!visit(page[at + 1] & 0x0F, (page[at + 1] >> 4) & 0x03, page.data() + at + 4,
                       length)) {
                return;
            }
            at += 4 + length;
        }
    };
    bool found = false;
    walk([&](int type, int association, const SA_BYTE* data, std::size_t length) {
        if (type == 3 && (length == 8 || length == 16)) {
            identifier = {'B', std::vector<SA_BYTE>(data, data + length)};
            found = true;
            return association != 1;
        }
        return true;
    });
    if (!found) {
        walk([&](int type, int, const SA_BYTE* data, std::size_t length) {
            if (type == 8 || type == 2) {
                identifier = {type == 8 ? 'S' : 'B', std::vector<SA_BYTE>(data, data + length)};
                found = true;
                return false;
            }
            return true;
        });
    }
    return found;
}

// The identifier through INQUIRY when the kernel keeps no page: the first designator whose
// second byte is 3 (an NAA designator of the logical unit).
bool IdentifierByInquiry(SC_HANDLE handle, Identifier& identifier) {
    std::vector<SA_BYTE> page(1024, 0);
    const SA_BYTE cdb[6] = {0x12, 0x01, 0x83, 0x04, 0x00, 0x00};
    SA_BYTE frame[ScFrame::SPTD_FRAME_SIZE];
    if (!PassThrough(handle, cdb, sizeof(cdb), page.data(), static_cast<SA_DWORD>(page.size()), 10,
                     frame)) {
        return false;
    }
    const std::size_t pageLength = static_cast<std::size_t>((page[2] << 8) | page[3]);
    if (pageLength >= 1020) {
        return false;
    }
    for (std::size_t at = 4; at + 4 <= 4 + pageLength;) {
        const std::size_t length = page[at + 3];
        if (at + 4 + length > 4 + pageLength) {
            break;
        }
        if (page[at + 1] == 3) {
            identifier = {'B',
                          std::vector<SA_BYTE>(page.begin() + static_cast<long>(at) + 4,
                                               page.begin() + static_cast<long>(at + 4 + length))};
            return true;
        }
        at += 4 + length;
    }
    return false;
}

// The text of a unit serial number page.
std::string SerialOfPage(const std::vector<SA_BYTE>& page) {
    if (page.size() < 4) {
        return std::string();
    }
    const std::size_t end = std::min<std::size_t>(page.size(), 4u + ((page[2] << 8) | page[3]));
    return Trimmed(std::string(page.begin() + 4, page.begin() + static_cast<long>(end)));
}

SA_WORD BusKind(const fs::path& deviceFolder) {
    std::string raidLevel;
    if (TLXX::Platform::ReadFirstLine(deviceFolder / "raid_level", raidLevel) &&
        !raidLevel.empty() && raidLevel != "N/A") {
        return 4;
    }
    // The device's place in the device tree, below the sysfs root: a disk behind an ata port
    // hangs below its ataN folder.
    std::error_code error;
    const fs::path real = fs::canonical(deviceFolder, error);
    const fs::path root = fs::canonical(TLXX::Platform::GetSystemRoots().m_Sys, error);
    for (const fs::path& part : real.lexically_relative(root)) {
        if (part.string().rfind("ata", 0) == 0) {
            return 1;
        }
    }
    return 2;
}

std::string BlockName(const DeviceDescriptor* disk) {
    char node[DEVICE_NODE_SIZE] = {};
    if (_SC_GetDeviceNode(disk, node, sizeof(node) - 1) != 1) {
        return std::string();
    }
    return fs::path(node).filename().string();
}

// Parses a GUID text into the on-disk byte order: the first three groups little-endian.
void ParseGuid(const char* text, SA_BYTE (&guid)[16]) {
    std::memset(guid, 0, sizeof(guid));
    if (text == nullptr) {
        return;
    }
    std::string hex;
    for (const char* c = text; *c != 0; ++c) {
        if (*c != '-') {
            hex += *c;
        }
    }
    if (hex.size() != 32 || hex.find_first_not_of("0123456789abcdefABCDEF") != std::string::npos) {
        return;
    }
    SA_BYTE bytes[16];
    for (std::size_t i = 0; i < 16; ++i) {
        bytes[i] = static_cast<SA_BYTE>(std::stoul(hex.substr(2 * i, 2), nullptr, 16));
    }
    static const int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    for (std::size_t i = 0; i < 16; ++i) {
        guid[i] = bytes[order[i]];
    }
}

// A block device of sysfs: a disk, a partition of one, or a virtual device.
struct BlockDevice {
    std::string name;
    std::string disk;   // the partition's disk, empty for a whole device
    SA_QWORD start = 0; // 512-byte sectors
};

struct Extent {
    SA_DWORD disk = 0;
    SA_QWORD offset = 0; // bytes
    std::string paths;
};

// Every block device by its device number and by its name.
void ReadBlockDevices(std::map<std::string, BlockDevice>& byNumber,
                      std::map<std::string, BlockDevice>& byName) {
    const fs::path block = TLXX::Platform::GetSystemRoots().m_Sys / "block";
    std::error_code error;
    for (fs::directory_iterator it(block, error), end; !error && it != end; it.increment(error)) {
        const std::string name = it->path().filename().string();
        std::string number;
        if (TLXX::Platform::ReadFirstLine(it->path() / "dev", number)) {
            byNumber[number] = {name, "", 0};
        }
        byName[name] = {name, "", 0};
        std::error_code inner;
        for (fs::directory_iterator part(it->path(), inner), last; !inner && part != last;
             part.increment(inner)) {
            SA_QWORD start = 0;
            std::string partNumber;
            if (!fs::exists(part->path() / "partition") ||
                !ReadNumber(part->path() / "start", start)) {
                continue;
            }
            const BlockDevice partition{part->path().filename().string(), name, start};
            if (TLXX::Platform::ReadFirstLine(part->path() / "dev", partNumber)) {
                byNumber[partNumber] = partition;
            }
            byName[partition.name] = partition;
        }
    }
}

bool DiskNumber(const std::string& name, SA_DWORD& number) {
    std::uint32_t value = 0;
    if (!TLXX::Platform::FindDiskNumber(TLXX::Platform::GetSystemRoots(), name, value)) {
        return false;
    }
    number = value;
    return true;
}

// The extents of the volume on a block device.
void ExtentsOf(const BlockDevice& device, const std::map<std::string, BlockDevice>& byName,
               const std::string& paths, std::vector<Extent>& extents) {
    const auto add = [&](const BlockDevice& member) {
        Extent extent;
        const std::string& disk = member.disk.empty() ? member.name : member.disk;
        if (DiskNumber(disk, extent.disk)) {
            extent.offset = member.start * 512;
            extent.paths = paths;
            extents.push_back(std::move(extent));
        }
    };
    if (!device.disk.empty()) {
        add(device);
        return;
    }
    const fs::path slaves =
        TLXX::Platform::GetSystemRoots().m_Sys / "block" / device.name / "slaves";
    std::vector<std::string> members;
    std::error_code error;
    for (fs::directory_iterator it(slaves, error), end; !error && it != end; it.increment(error)) {
        members.push_back(it->path().filename().string());
    }
    std::sort(members.begin(), members.end(), TLXX::Platform::NaturalNameLess);
    if (members.empty()) {
        add(device);
        return;
    }
    for (const std::string& member : members) {
        const auto found = byName.find(member);
        if (found != byName.end()) {
            add(found->second);
        }
    }
}

char* CopyPaths(const std::string& text) {
    auto* copy = static_cast<char*>(SC_MALLOC(text.size() + 1));
    if (copy != nullptr) {
        std::memcpy(copy, text.c_str(), text.size() + 1);
    }
    return copy;
}

void SetPaths(SC_PARTITION& partition, const std::string& text) {
    char* copy = CopyPaths(text);
    if (copy == nullptr) {
        return;
    }
    SC_FREE(partition.mount_paths);
    partition.mount_paths = copy;
    partition.mount_paths_length = text.size();
}

// Gives each partition of the disk the mount paths of the volumes on it, under the volume-list
// lock. True when any volume lies on the disk.
bool MapVolumes(SA_DWORD diskNumber, bool dynamic, SC_PARTITION** partitions, SA_DWORD count) {
    SC_LOCK* lock = _SC_GetVolumeListLock();
    if (_SC_MutexEnter(lock) == 0) {
        return false;
    }
    // The volumes: mounted block devices, each with its mount points joined in mount order.
    std::vector<std::pair<std::string, std::string>> volumes;
    for (const TLXX::Platform::CMount& mount :
         TLXX::Platform::ReadMounts(TLXX::Platform::GetSystemRoots())) {
        auto volume = std::find_if(volumes.begin(), volumes.end(),
                                   [&](const auto& v) { return v.first == mount.m_DeviceNumber; });
        if (volume == volumes.end()) {
            volumes.emplace_back(mount.m_DeviceNumber, mount.m_MountPoint);
        } else {
            volume->second += "," + mount.m_MountPoint;
        }
    }
    std::map<std::string, BlockDevice> byNumber;
    std::map<std::string, BlockDevice> byName;
    ReadBlockDevices(byNumber, byName);
    std::vector<Extent> extents;
    for (const auto& [number, paths] : volumes) {
        const auto device = byNumber.find(number);
        if (device != byNumber.end()) {
            ExtentsOf(device->second, byName, paths, extents);
        }
    }
    bool any = false;
    for (const Extent& extent : extents) {
        if (extent.disk != diskNumber) {
            continue;
        }
        any = true;
        for (SA_DWORD i = 0; i < count; ++i) {
            SC_PARTITION& partition = *partitions[i];
            if (dynamic) {
                if (extent.offset >= partition.starting_offset &&
                    extent.offset < partition.starting_offset + partition.length) {
                    SetPaths(partition,
                             partition.mount_paths == nullptr
                                 ? "Dyn:" + extent.paths
                                 : std::string(partition.mount_paths) + "," + extent.paths);
                }
            } else if (partition.starting_offset == extent.offset) {
                SetPaths(partition, extent.paths);
                break;
            }
        }
    }
    _SC_MutexLeave(lock);
    return any;
}

} // namespace

DescriptorList* _SC_GetHostDiskDescriptors(const DeviceDescriptor* controller) {
    DescriptorList* list = _SC_DescriptorListCreate();
    char instanceId[200] = {};
    if (list == nullptr || _SC_GetDescriptorEntry(controller, SC_TAG_INSTANCE_ID, instanceId,
                                                  sizeof(instanceId) - 1) != 0) {
        return list;
    }
    for (const CScsiDevice& device : StorageCore::Platform::ScsiDevicesBelow(instanceId)) {
        if (!device.disk.empty()) {
            __ProcessStorageVolume(controller, device.address.c_str(), 200, list);
        }
    }
    return list;
}

void __ProcessStorageVolume(const DeviceDescriptor* /*controller*/, const char* instanceId,
                            std::size_t size, DescriptorList* list) {
    if (instanceId == nullptr || list == nullptr) {
        return;
    }
    const std::string id(instanceId, _SC_StrNLen(instanceId, size));
    char path[DEVICE_NODE_SIZE] = {};
    if (!_SC_GetDeviceInterfacePath(id.c_str(), 1, path, sizeof(path))) {
        return;
    }
    SC_HANDLE handle = nullptr;
    if (_SC_OpenDevice(path, &handle, true) != 0) {
        return;
    }
    const fs::path folder = StorageCore::Platform::ScsiDeviceFolder(id);
    const std::string blockName = fs::path(path).filename().string();
    SA_DWORD diskNumber = 0;
    const bool numbered = DiskNumber(blockName, diskNumber);
    const std::string diskName =
        numbered ? "\\\\.\\PhysicalDrive" + std::to_string(diskNumber) : std::string();

    Identifier identifier;
    std::vector<SA_BYTE> page;
    const bool haveIdentifier = ReadFile(folder / "vpd_pg83", page)
                                    ? IdentifierOfPage(page, identifier)
                                    : IdentifierByInquiry(handle, identifier);
    std::string vendor;
    std::string product;
    if (TLXX::Platform::ReadFirstLine(folder / "vendor", vendor) &&
        TLXX::Platform::ReadFirstLine(folder / "model", product)) {
        std::string serial;
        std::vector<SA_BYTE> serialPage;
        if (ReadFile(folder / "vpd_pg80", serialPage)) {
            serial = SerialOfPage(serialPage);
        }
        CDescriptorBuilder builder;
        builder.Text(SC_TAG_INSTANCE_ID, id)
            .Text(SC_TAG_DEVICE_NODE, path)
            .Word(SC_TAG_PROTOCOL_TYPE, SC_PROTOCOL_SCSI)
            .Word(SC_TAG_DEVICE_KIND, SC_KIND_DISK)
            .Word(SC_TAG_INDEX, numbered ? static_cast<SA_WORD>(diskNumber) : SA_WORD{0xFFFF})
            .Word(SC_TAG_BUS_KIND, BusKind(folder))
            .Text(SC_TAG_DISK_NAME, diskName);
        if (haveIdentifier) {
            std::string unique(1, identifier.kind);
            unique.append(identifier.bytes.begin(), identifier.bytes.end());
            builder.Text(SC_TAG_UNIQUE_ID, unique);
        }
        const std::string trimmedProduct = Trimmed(product);
        if (!trimmedProduct.empty() && !serial.empty()) {
            std::string vendorProduct = Trimmed(vendor);
            vendorProduct.resize(std::max<std::size_t>(vendorProduct.size(), 8), ' ');
            builder.Text(SC_TAG_SERIAL_NUMBER, serial)
                .Text(SC_TAG_VENDOR_PRODUCT, vendorProduct + trimmedProduct);
        }
        DeviceDescriptor* descriptor = builder.Finish();
        if (descriptor != nullptr) {
            _SC_DescriptorListAppend(list, descriptor);
        }
    }
    _SC_CloseHandle(handle);
}

int _SC_GetDiskGeometry(const DeviceDescriptor* disk, SC_DISK_GEOMETRY* geometry) {
    if (geometry == nullptr) {
        return 1;
    }
    *geometry = SC_DISK_GEOMETRY();
    char node[DEVICE_NODE_SIZE] = {};
    SC_HANDLE handle = nullptr;
    if (_SC_GetDeviceNode(disk, node, sizeof(node) - 1) != 1 ||
        _SC_OpenDevice(node, &handle, true) != 0) {
        return 1;
    }
    const fs::path folder = TLXX::Platform::GetSystemRoots().m_Sys / "block" / BlockName(disk);
    SA_QWORD logical = 0;
    SA_QWORD sectors = 0;
    const bool haveLength = ReadNumber(folder / "size", sectors);
    if (ReadNumber(folder / "queue" / "logical_block_size", logical) && logical > 0 && haveLength) {
        geometry->logical_sector_size = logical;
        geometry->tracks_per_cylinder = 255;
        geometry->sectors_per_track = 63;
        geometry->cylinders = sectors * 512 / (255 * 63 * logical);
        geometry->valid |= SC_GEOMETRY_LOGICAL_SECTOR | SC_GEOMETRY_CYLINDERS | SC_GEOMETRY_TRACKS |
                           SC_GEOMETRY_SECTORS;
    }
    if (haveLength) {
        geometry->length = sectors * 512;
        geometry->valid |= SC_GEOMETRY_LENGTH;
    }
    if ((geometry->valid & SC_GEOMETRY_LOGICAL_SECTOR) != 0) {
        geometry->physical_sector_size = geometry->logical_sector_size;
        geometry->valid |= SC_GEOMETRY_PHYSICAL_SECTOR;
    }
    SA_QWORD physical = 0;
    if (ReadNumber(folder / "queue" / "physical_block_size", physical) &&
        physical > geometry->physical_sector_size && (physical & (physical - 1)) == 0) {
        geometry->physical_sector_size = physical;
    }
    const SA_BYTE cdb[16] = {0x9E, 0x10, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 32, 0, 0};
    SA_BYTE capacity[32] = {};
    SA_BYTE frame[ScFrame::SPTD_FRAME_SIZE];
    if (PassThrough(handle, cdb, sizeof(cdb), capacity, sizeof(capacity), 1, frame)) {
        const SA_BYTE exponent = capacity[13] & 0x0F;
        const SA_QWORD blockLength = (static_cast<SA_QWORD>(capacity[8]) << 24) |
                                     (static_cast<SA_QWORD>(capacity[9]) << 16) |
                                     (static_cast<SA_QWORD>(capacity[10]) << 8) | capacity[11];
        if (exponent != 0) {
            geometry->physical_sector_size = (SA_QWORD{1} << exponent) * blockLength;
        }
        geometry->path = frame[ScFrame::SPTD_PATH];
        geometry->target = frame[ScFrame::SPTD_TARGET];
        geometry->lun = frame[ScFrame::SPTD_LUN];
        geometry->valid |= SC_GEOMETRY_PATH | SC_GEOMETRY_TARGET | SC_GEOMETRY_LUN;
    }
    _SC_CloseHandle(handle);
    return 1;
}

SA_DWORD _SC_GetDiskPartitions(const DeviceDescriptor* disk, SC_PARTITION*** partitions) {
    if (partitions == nullptr) {
        return 0;
    }
    *partitions = nullptr;
    char node[DEVICE_NODE_SIZE] = {};
    if (_SC_GetDeviceNode(disk, node, sizeof(node) - 1) != 1) {
        return 0;
    }
    const std::string file = TLXX::Platform::GetSystemRoots().DevicePath(node).string();
    const std::unique_ptr<blkid_struct_probe, void (*)(blkid_probe)> probe(
        blkid_new_probe_from_filename(file.c_str()), blkid_free_probe);
    if (!probe) {
        return 0;
    }
    blkid_partlist list = blkid_probe_get_partitions(probe.get());
    blkid_parttable table = list != nullptr ? blkid_partlist_get_table(list) : nullptr;
    const char* style = table != nullptr ? blkid_parttable_get_type(table) : nullptr;
    if (style == nullptr) {
        return 0;
    }
    const bool gpt = std::strcmp(style, "gpt") == 0;
    if (!gpt && std::strcmp(style, "dos") != 0) {
        return 0;
    }
    const int available = blkid_partlist_numof_partitions(list);
    if (available < 0 ||
        static_cast<SA_DWORD>(available) > (gpt ? GPT_PARTITION_LIMIT : MBR_PARTITION_LIMIT)) {
        return 0;
    }
    auto** array = static_cast<SC_PARTITION**>(
        SC_MALLOC((static_cast<std::size_t>(available) + 1) * sizeof(SC_PARTITION*)));
    if (array == nullptr) {
        return 0;
    }
    SA_DWORD count = 0;
    bool dynamic = false;
    for (int i = 0; i < available; ++i) {
        blkid_partition entry = blkid_partlist_get_partition(list, i);
        const blkid_loff_t start = blkid_partition_get_start(entry);
        const blkid_loff_t size = blkid_partition_get_size(entry);
        if (size <= 0 || start < 0) {
            continue;
        }
        auto* partition = static_cast<SC_PARTITION*>(SC_MALLOC(sizeof(SC_PARTITION)));
        if (partition == nullptr) {
            continue;
        }
        *partition = SC_PARTITION();
        partition->kind = gpt ? SC_PARTITION_GPT : SC_PARTITION_MBR;
        partition->number = static_cast<SA_DWORD>(blkid_partition_get_partno(entry));
        partition->starting_offset = static_cast<SA_QWORD>(start) * 512;
        partition->length = static_cast<SA_QWORD>(size) * 512;
        if (gpt) {
            ParseGuid(blkid_partition_get_uuid(entry), partition->partition_id);
            ParseGuid(blkid_partition_get_type_string(entry), partition->partition_type);
            const char* type = blkid_partition_get_type_string(entry);
            dynamic = dynamic || (type != nullptr && strcasecmp(type, LDM_PARTITION_TYPE) == 0);
        } else {
            dynamic = dynamic || blkid_partition_get_type(entry) == 0x42;
        }
        array[count++] = partition;
    }
    array[count] = nullptr;
    SA_WORD diskNumber = 0xFFFF;
    if (count > 0 &&
        _SC_GetDescriptorEntry(disk, SC_TAG_INDEX, &diskNumber, sizeof(diskNumber)) == 0) {
        MapVolumes(diskNumber, dynamic, array, count);
    }
    *partitions = array;
    return count;
}

void _SC_FreePartitionList(SC_PARTITION*** partitions) {
    if (partitions == nullptr || *partitions == nullptr) {
        return;
    }
    for (SC_PARTITION** entry = *partitions; *entry != nullptr; ++entry) {
        SC_FREE((*entry)->mount_paths);
        SC_FREE(*entry);
    }
    SC_FREE(*partitions);
    *partitions = nullptr;
}
