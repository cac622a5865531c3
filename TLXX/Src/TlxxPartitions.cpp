// The partitions of one disk, named "Disk N" by its disk number. The disk layer finds the
// volumes; this turns them into the records that the core, the plugins and the user interface
// store and show.
#include "TlxxSystemRecords.h"

#include "Linux/TlxxStorageDevices_Linux.h"

#include <cctype>
#include <charconv>
#include <utility>

namespace TLXX {
namespace {

// "Disk " (exactly, upper-case D) and a decimal number filling the rest of the name; white space
// before the number is allowed, anything after it is not.
bool ParseDiskNumber(const std::string& diskName, uint32_t& number) {
    static const std::string prefix = "Disk ";
    if (diskName.compare(0, prefix.size(), prefix) != 0) {
        return false;
    }
    size_t start = prefix.size();
    while (start < diskName.size() && std::isspace(static_cast<unsigned char>(diskName[start]))) {
        ++start;
    }
    if (start < diskName.size() && diskName[start] == '+') {
        ++start;
    }
    const char* end = diskName.data() + diskName.size();
    const auto [last, error] = std::from_chars(diskName.data() + start, end, number, 10);
    return error == std::errc() && last == end;
}

} // namespace

void KeepDiskNumbersIn(const std::string& file, bool ranBefore) {
    Platform::SetDiskNumberFile(file, ranBefore);
}

void KeepDiskNumbersIn(const std::string& file, bool ranBefore, VouchedDiskNumbers vouched) {
    Platform::SetDiskNumberFile(file, ranBefore, std::move(vouched));
}

void ForgetVouchedDiskNumbers() {
    Platform::ForgetVouchedDiskNumbers();
}

void CSystemPartitionTable::GetPartitions(std::vector<CSystemPartition>& partitions) const {
    partitions.clear();
    uint32_t number = 0;
    if (!ParseDiskNumber(m_DiskName, number)) {
        return;
    }
    const Platform::CSystemRoots roots = Platform::GetSystemRoots();
    std::string disk;
    std::vector<Platform::CDiskVolume> volumes;
    if (!Platform::FindDiskName(roots, number, disk) ||
        !Platform::ReadDiskVolumes(roots, disk, volumes)) {
        return;
    }
    for (const Platform::CDiskVolume& volume : volumes) {
        CSystemPartition partition;
        partition.m_Offset = static_cast<int64_t>(volume.m_Start);
        partition.m_Length = static_cast<int64_t>(volume.m_Size);
        CSystemPartition::ConvertToUTF8(volume.m_UsedBy, partition.m_MountPoint);
        CSystemPartition::ConvertToUTF8(volume.m_Label, partition.m_Label);
        partition.m_VolumePath = "/dev/" + volume.m_Name;
        partitions.push_back(std::move(partition));
    }
}

} // namespace TLXX
