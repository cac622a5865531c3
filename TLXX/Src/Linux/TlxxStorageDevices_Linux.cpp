// Storage controllers, disks and volumes read from sysfs, /proc/self/mountinfo, /proc/swaps and
// the volumes' own signatures (through libblkid).
//
// A volume counts as in use when anything builds on it, not only when it is mounted: the create
// rules of the core refuse disks whose volumes are in use, and a partition that backs swap, an
// LVM volume group or an md array holds live data although no file system of it is mounted.
#include "TlxxStorageDevices_Linux.h"

#include "TlxxAdminReport.h"
#include "TlxxConfigManager.h"
#include "TlxxKeptRecord.h"

#include <blkid/blkid.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <set>
#include <system_error>

namespace fs = std::filesystem;

namespace TLXX::Platform {
namespace {

constexpr uint32_t PCI_CLASS_MASS_STORAGE = 0x01;
constexpr uint32_t PCI_SUBCLASS_FLOPPY = 0x02;

bool ParseHex(const std::string& text, uint32_t& value) {
    const char* begin = text.data();
    const char* end = begin + text.size();
    if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
        begin += 2;
    }
    const auto [last, error] = std::from_chars(begin, end, value, 16);
    return error == std::errc() && last == end && begin != end;
}

bool ParseDecimal(const std::string& text, uint64_t& value) {
    const char* end = text.data() + text.size();
    const auto [last, error] = std::from_chars(text.data(), end, value, 10);
    return error == std::errc() && last == end && !text.empty();
}

bool ReadHexFile(const fs::path& file, uint32_t& value) {
    std::string line;
    return ReadFirstLine(file, line) && ParseHex(line, value);
}

bool ReadDecimalFile(const fs::path& file, uint64_t& value) {
    std::string line;
    return ReadFirstLine(file, line) && ParseDecimal(line, value);
}

std::string HexId(uint32_t value) {
    char text[16];
    std::snprintf(text, sizeof(text), "%04X", value & 0xFFFF);
    return text;
}

bool Exists(const fs::path& path) {
    std::error_code error;
    return fs::exists(fs::symlink_status(path, error));
}

std::vector<std::string> EntryNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    return names;
}

std::vector<std::string> Fields(const std::string& line) {
    std::vector<std::string> fields;
    size_t position = 0;
    while (position < line.size()) {
        const size_t start = line.find_first_not_of(" \t", position);
        if (start == std::string::npos) {
            break;
        }
        const size_t end = line.find_first_of(" \t", start);
        fields.push_back(line.substr(start, end == std::string::npos ? end : end - start));
        position = end == std::string::npos ? line.size() : end;
    }
    return fields;
}

std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        lines.push_back(text.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

// /proc/swaps: a heading, then one line per active swap area, its path first.
std::set<std::string> ReadSwaps(const CSystemRoots& roots) {
    std::set<std::string> swaps;
    std::string text;
    if (!ReadTextFile(roots.m_Proc / "swaps", text)) {
        return swaps;
    }
    const std::vector<std::string> lines = Lines(text);
    for (size_t i = 1; i < lines.size(); ++i) {
        const std::vector<std::string> fields = Fields(lines[i]);
        if (!fields.empty()) {
            swaps.insert(UnescapeKernelPath(fields[0]));
        }
    }
    return swaps;
}

struct CSignature {
    std::string m_Type;
    std::string m_Label;
};

// The file-system (or swap, LVM, RAID member) signature of a block device, read by libblkid.
// A device that cannot be opened or carries no single clear signature gives nothing.
CSignature ProbeSignature(const fs::path& device) {
    CSignature signature;
    blkid_probe probe = blkid_new_probe_from_filename(device.c_str());
    if (probe == nullptr) {
        return signature;
    }
    blkid_probe_enable_superblocks(probe, 1);
    blkid_probe_set_superblocks_flags(probe, BLKID_SUBLKS_TYPE | BLKID_SUBLKS_LABEL);
    if (blkid_do_safeprobe(probe) == 0) {
        const char* value = nullptr;
        size_t length = 0;
        if (blkid_probe_lookup_value(probe, "TYPE", &value, &length) == 0 && value != nullptr) {
            signature.m_Type = value;
        }
        if (blkid_probe_lookup_value(probe, "LABEL", &value, &length) == 0 && value != nullptr) {
            signature.m_Label = value;
        }
    }
    blkid_free_probe(probe);
    return signature;
}

class CUsage {
public:
    explicit CUsage(const CSystemRoots& roots)
        : m_Mounts(ReadMounts(roots)), m_Swaps(ReadSwaps(roots)) {}

    // See CDiskVolume::m_UsedBy. The block folder is the volume's folder in sysfs.
    std::string UsedBy(const std::string& name, const fs::path& blockFolder,
                       const std::string& signatureType) const {
        std::string deviceNumber;
        ReadFirstLine(blockFolder / "dev", deviceNumber);
        const std::string devicePath = "/dev/" + name;
        // A file system mounted in several places (bind mounts) is named by a mount of its
        // root, where there is one.
        const CMount* found = nullptr;
        for (const CMount& mount : m_Mounts) {
            const bool same = (!deviceNumber.empty() && mount.m_DeviceNumber == deviceNumber) ||
                              mount.m_Source == devicePath;
            if (same && (found == nullptr || (found->m_Root != "/" && mount.m_Root == "/"))) {
                found = &mount;
            }
        }
        if (found != nullptr) {
            return found->m_MountPoint;
        }
        if (m_Swaps.count(devicePath) != 0) {
            return "[SWAP]";
        }
        std::vector<std::string> holders = EntryNames(blockFolder / "holders");
        if (!holders.empty()) {
            std::sort(holders.begin(), holders.end(), NaturalNameLess);
            std::string text = "[";
            for (size_t i = 0; i < holders.size(); ++i) {
                text += (i == 0 ? "" : ",") + holders[i];
            }
            return text + "]";
        }
        if (signatureType == "LVM2_member" || signatureType == "linux_raid_member") {
            return "[" + signatureType + "]";
        }
        return {};
    }

private:
    std::vector<CMount> m_Mounts;
    std::set<std::string> m_Swaps;
};

} // namespace

// /proc/self/mountinfo: "id parent major:minor root mount-point options [optional...] - type
// source super-options".
std::vector<CMount> ReadMounts(const CSystemRoots& roots) {
    std::vector<CMount> mounts;
    std::string text;
    if (!ReadTextFile(roots.m_Proc / "self" / "mountinfo", text)) {
        return mounts;
    }
    for (const std::string& line : Lines(text)) {
        const std::vector<std::string> fields = Fields(line);
        const auto separator = std::find(fields.begin(), fields.end(), "-");
        if (fields.size() < 6 || separator == fields.end() || separator - fields.begin() < 6 ||
            fields.end() - separator < 3) {
            continue;
        }
        mounts.push_back({fields[2], UnescapeKernelPath(fields[3]), UnescapeKernelPath(fields[4]),
                          UnescapeKernelPath(*(separator + 2))});
    }
    return mounts;
}

bool ParsePciAddress(const std::string& name, CDevNode& node) {
    const size_t dot = name.rfind('.');
    const size_t secondColon = name.rfind(':');
    if (dot == std::string::npos || secondColon == std::string::npos || secondColon == 0 ||
        dot < secondColon) {
        return false;
    }
    const size_t firstColon = name.rfind(':', secondColon - 1);
    if (firstColon == std::string::npos) {
        return false;
    }
    uint32_t domain = 0;
    uint32_t bus = 0;
    uint32_t device = 0;
    uint32_t function = 0;
    if (!ParseHex(name.substr(0, firstColon), domain) ||
        !ParseHex(name.substr(firstColon + 1, secondColon - firstColon - 1), bus) ||
        !ParseHex(name.substr(secondColon + 1, dot - secondColon - 1), device) ||
        !ParseHex(name.substr(dot + 1), function) || domain > 0x7FFFFFFF) {
        return false;
    }
    node.m_Segment = static_cast<int32_t>(domain);
    node.m_Bus = static_cast<int32_t>(bus);
    node.m_Device = static_cast<int32_t>(device);
    node.m_Function = static_cast<int32_t>(function);
    return true;
}

bool PciFunctionPresent(const CSystemRoots& roots, int32_t segment, int32_t bus, int32_t device,
                        int32_t function) {
    if (segment < 0 || bus < 0 || device < 0 || function < 0) {
        return false;
    }
    char name[64];
    std::snprintf(name, sizeof name, "%04x:%02x:%02x.%x", static_cast<unsigned>(segment),
                  static_cast<unsigned>(bus), static_cast<unsigned>(device),
                  static_cast<unsigned>(function));
    std::error_code error;
    return fs::is_directory(roots.m_Sys / "bus" / "pci" / "devices" / name, error);
}

bool DiskPciFunction(const CSystemRoots& roots, const std::string& blockName, CDevNode& node) {
    if (blockName.empty() || blockName == "." || blockName == ".." ||
        blockName.find('/') != std::string::npos) {
        return false;
    }
    std::string address;
    return ReadFirstLine(roots.m_Sys / "block" / blockName / "device" / "address", address) &&
           ParsePciAddress(address, node);
}

bool ReadStorageControllers(const CSystemRoots& roots, std::vector<CDevNode>& nodes) {
    const fs::path folder = roots.m_Sys / "bus" / "pci" / "devices";
    std::error_code error;
    fs::directory_iterator it(folder, error);
    if (error) {
        return false;
    }
    for (fs::directory_iterator end; !error && it != end; it.increment(error)) {
        const fs::path device = it->path();
        CDevNode node;
        uint32_t pciClass = 0;
        uint32_t vendor = 0;
        uint32_t deviceId = 0;
        if (!ParsePciAddress(device.filename().string(), node) ||
            !ReadHexFile(device / "class", pciClass) ||
            ((pciClass >> 16) & 0xFF) != PCI_CLASS_MASS_STORAGE ||
            ((pciClass >> 8) & 0xFF) == PCI_SUBCLASS_FLOPPY ||
            !ReadHexFile(device / "vendor", vendor) || !ReadHexFile(device / "device", deviceId)) {
            continue;
        }
        node.m_VendorID = HexId(vendor);
        node.m_DeviceID = HexId(deviceId);
        nodes.push_back(std::move(node));
    }
    return true;
}

namespace {

// What names a disk itself rather than the name the kernel gave it this time: the world wide id
// that the kernel reads from the device (VPD page 83h of a SCSI or ATA disk, an NVMe namespace's
// identifiers). A disk without one is known by its name, as is the second of two disks that
// state the same id (two paths to one unit).
std::string DiskIdentity(const fs::path& disk) {
    std::string id;
    for (const fs::path& file : {disk / "wwid", disk / "device" / "wwid"}) {
        if (ReadFirstLine(file, id) && !id.empty()) {
            return "wwid:" + id;
        }
    }
    return {};
}

struct CDiskNumbering {
    // The identity of every disk seen, listed now or not, and of every disk of the last runs: its
    // number, which no other disk takes.
    std::map<std::string, uint32_t> m_Numbers;
    // The disks numbered whose numbers the file does not hold yet: they are not listed until it
    // does, so that no number is known outside the process before the next start knows it too.
    std::set<std::string> m_Unwritten;
    // The file is to be written again: it was found damaged or missing.
    bool m_Rewrite = false;
    std::string m_LoadedFrom; // the file the last runs' numbers came from
    // The lowest number a disk seen for the first time takes: past any a file lost in every copy,
    // or in part, can have held, from the start that found it so on.
    uint32_t m_Floor = 0;
};

// The numbers a file lost in every copy may have held: a disk numbered after the loss takes none
// below, so that no REST id or name read before finds another disk by it.
constexpr uint32_t LOST_DISK_NUMBERS = 1024;
// The line of the file that keeps the floor; no number line begins so.
constexpr std::string_view FLOOR_LINE = "floor ";

std::mutex gNumberingLock;
std::string gNumberFile;                           // gNumberingLock
bool gNumberFileRanBefore = false;                 // gNumberingLock
VouchedDiskNumbers gVouchedNumbers;                // gNumberingLock
std::optional<CKeptRecord> gNumberRecord;          // of gNumberFile, gNumberingLock
std::map<std::string, CDiskNumbering> gNumberings; // per sys root, gNumberingLock

// The floor the last run kept ("floor <number>"); 0 without one.
uint32_t ParseFloor(const std::string& text) {
    for (size_t start = 0; start < text.size();) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        uint64_t floor = 0;
        if (line.rfind(FLOOR_LINE, 0) == 0 && ParseDecimal(line.substr(FLOOR_LINE.size()), floor) &&
            floor <= UINT32_MAX / 2) {
            return static_cast<uint32_t>(floor);
        }
    }
    return 0;
}

// The numbers of the last run: "<number> <identity>" a line.
std::map<std::string, uint32_t> ParseNumbers(const std::string& text) {
    std::map<std::string, uint32_t> numbers;
    std::set<uint32_t> seen;
    size_t start = 0;
    while (start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) {
            end = text.size();
        }
        const std::string line = text.substr(start, end - start);
        start = end + 1;
        const size_t blank = line.find(' ');
        uint64_t number = 0;
        if (blank == std::string::npos || blank + 1 == line.size() ||
            !ParseDecimal(line.substr(0, blank), number) || number > UINT32_MAX ||
            !seen.insert(static_cast<uint32_t>(number)).second) {
            continue;
        }
        numbers.emplace(line.substr(blank + 1), static_cast<uint32_t>(number));
    }
    return numbers;
}

// Writes the numbers of the numbering to the file; the disks numbered meanwhile are listed from
// then on. A file that cannot be written is told by the record once until it is written again, and
// tried again at every look.
void WriteNumbers(CDiskNumbering& numbering) {
    std::string text;
    if (numbering.m_Floor != 0) {
        text += std::string(FLOOR_LINE) + std::to_string(numbering.m_Floor) + "\n";
    }
    for (const auto& [identity, number] : numbering.m_Numbers) {
        text += std::to_string(number) + " " + identity + "\n";
    }
    if (gNumberRecord->Write(text)) {
        numbering.m_Unwritten.clear();
        numbering.m_Rewrite = false;
    }
}

} // namespace

void SetDiskNumberFile(const std::string& file, bool ranBefore, VouchedDiskNumbers vouched) {
    const std::lock_guard<std::mutex> guard(gNumberingLock);
    gNumberFile = file;
    gNumberFileRanBefore = ranBefore;
    gVouchedNumbers = std::move(vouched);
    if (file.empty()) {
        gNumberRecord.reset();
    } else {
        gNumberRecord.emplace(file, "a disk seen for the first time is listed once its number is "
                                    "written");
    }
}

void ForgetVouchedDiskNumbers() {
    const std::lock_guard<std::mutex> guard(gNumberingLock);
    gVouchedNumbers = {};
}

std::vector<CNumberedDisk> NumberDisks(const CSystemRoots& roots) {
    const fs::path folder = roots.m_Sys / "block";
    std::vector<std::string> listed;
    for (std::string& name : EntryNames(folder)) {
        if (Exists(folder / name / "device")) {
            listed.push_back(std::move(name));
        }
    }
    std::sort(listed.begin(), listed.end(), NaturalNameLess);

    // The numbers given so far, per system root (the tests' fixture trees each have their own),
    // shared by every caller of the process under one lock.
    const std::lock_guard<std::mutex> guard(gNumberingLock);
    CDiskNumbering& numbering = gNumberings[folder.string()];
    if (!gNumberFile.empty() && numbering.m_LoadedFrom != gNumberFile) {
        // The last runs' numbers are their disks' own; a disk numbered already keeps the number it
        // has. A damaged file is told as it is read, and its numbers come from its copy.
        numbering.m_LoadedFrom = gNumberFile;
        const CKeptRecord::CContent kept = gNumberRecord->Read();
        numbering.m_Rewrite = kept.rewrite;
        numbering.m_Floor = std::max(numbering.m_Floor, ParseFloor(kept.body));
        CVouchedDiskNumbers vouched;
        if (kept.found ? !kept.whole : gNumberFileRanBefore) {
            // What the lost part held is not known: every disk the disks' records vouch for keeps
            // its number, and no number the lost part may have named is given again, past the
            // floor the last runs gave numbers from (a loss before this one) and every number
            // vouched for.
            if (gVouchedNumbers) {
                vouched = gVouchedNumbers();
            }
            uint32_t highest = std::max(numbering.m_Floor, vouched.floor);
            for (const auto& [identity, number] : vouched.numbers) {
                highest = std::max(highest, number < UINT32_MAX / 4 ? number + 1 : number);
            }
            numbering.m_Floor =
                std::max(LOST_DISK_NUMBERS, std::min<uint32_t>(highest, UINT32_MAX / 4) * 2);
            numbering.m_Rewrite = true;
        }
        if (!kept.found && gNumberFileRanBefore) {
            // Lost in every copy: told as a damaged record is, once for each file.
            for (const std::string& lost : {gNumberFile, gNumberFile + ".copy"}) {
                NoteDamagedRecord({lost, "it is not there",
                                   "neither it nor its copy nor its image in the object database "
                                   "is there: every disk takes a number past any it held"});
            }
        }
        std::set<uint32_t> held;
        for (const auto& [identity, number] : numbering.m_Numbers) {
            held.insert(number);
        }
        for (const auto& [identity, number] : ParseNumbers(kept.body)) {
            if (numbering.m_Numbers.count(identity) == 0 && held.insert(number).second) {
                numbering.m_Numbers.emplace(identity, number);
            }
        }
        for (const auto& [identity, number] : vouched.numbers) {
            if (numbering.m_Numbers.count(identity) == 0 && held.insert(number).second) {
                numbering.m_Numbers.emplace(identity, number);
            }
        }
    }
    std::vector<std::pair<std::string, std::string>> identities; // name, identity
    std::set<std::string> named;
    for (const std::string& name : listed) {
        std::string identity = DiskIdentity(folder / name);
        if (identity.empty() || !named.insert(identity).second) {
            identity = "name:" + name;
        }
        identities.emplace_back(name, std::move(identity));
    }
    // A disk that is not listed keeps its number all the same: a caller that lists the disks
    // while one of them is away (another plugin's scan, a start without it) frees nothing, and
    // the disk has its own number again whenever it comes back.
    std::set<uint32_t> taken;
    for (const auto& [identity, number] : numbering.m_Numbers) {
        taken.insert(number);
    }
    uint32_t next = numbering.m_Floor;
    for (const auto& [name, identity] : identities) {
        if (numbering.m_Numbers.count(identity) != 0) {
            continue;
        }
        while (taken.count(next) != 0) {
            ++next;
        }
        numbering.m_Numbers.emplace(identity, next);
        taken.insert(next);
        if (!gNumberFile.empty()) {
            numbering.m_Unwritten.insert(identity);
        }
    }
    if (!gNumberFile.empty() && (!numbering.m_Unwritten.empty() || numbering.m_Rewrite)) {
        WriteNumbers(numbering);
    } else if (!gNumberFile.empty()) {
        // A file that missed a write takes the numbers again as soon as it can.
        gNumberRecord->Mend();
    }

    std::vector<CNumberedDisk> disks;
    for (const auto& [name, identity] : identities) {
        if (numbering.m_Unwritten.count(identity) == 0) {
            disks.push_back(
                CNumberedDisk{numbering.m_Numbers[identity], name, identity, numbering.m_Floor});
        }
    }
    std::sort(disks.begin(), disks.end(), [](const CNumberedDisk& a, const CNumberedDisk& b) {
        return a.m_Number < b.m_Number;
    });
    return disks;
}

bool FindDiskNumber(const CSystemRoots& roots, const std::string& blockName, uint32_t& number) {
    for (const CNumberedDisk& disk : NumberDisks(roots)) {
        if (disk.m_Name == blockName) {
            number = disk.m_Number;
            return true;
        }
    }
    return false;
}

bool FindNumberedDisk(const CSystemRoots& roots, uint32_t number, CNumberedDisk& found) {
    for (CNumberedDisk& disk : NumberDisks(roots)) {
        if (disk.m_Number == number) {
            found = std::move(disk);
            return true;
        }
    }
    return false;
}

bool FindDiskName(const CSystemRoots& roots, uint32_t number, std::string& blockName) {
    CNumberedDisk disk;
    if (!FindNumberedDisk(roots, number, disk)) {
        return false;
    }
    blockName = disk.m_Name;
    return true;
}

bool ReadDiskVolumes(const CSystemRoots& roots, const std::string& disk,
                     std::vector<CDiskVolume>& volumes) {
    volumes.clear();
    const fs::path diskFolder = roots.m_Sys / "block" / disk;
    std::error_code error;
    if (disk.empty() || disk.find('/') != std::string::npos ||
        !fs::is_directory(diskFolder, error)) {
        return false;
    }
    std::string removable;
    if (ReadFirstLine(diskFolder / "removable", removable) && removable == "1") {
        return true;
    }
    const CUsage usage(roots);

    struct CPartition {
        uint64_t m_Number;
        CDiskVolume m_Volume;
    };
    std::vector<CPartition> partitions;
    for (const std::string& name : EntryNames(diskFolder)) {
        const fs::path folder = diskFolder / name;
        CPartition partition;
        if (!ReadDecimalFile(folder / "partition", partition.m_Number) ||
            !ReadDecimalFile(folder / "start", partition.m_Volume.m_Start) ||
            !ReadDecimalFile(folder / "size", partition.m_Volume.m_Size)) {
            continue;
        }
        const CSignature signature = ProbeSignature(roots.m_Dev / name);
        partition.m_Volume.m_Name = name;
        partition.m_Volume.m_UsedBy = usage.UsedBy(name, folder, signature.m_Type);
        partition.m_Volume.m_Label = signature.m_Label;
        partitions.push_back(std::move(partition));
    }
    std::sort(partitions.begin(), partitions.end(),
              [](const CPartition& left, const CPartition& right) {
                  return left.m_Number < right.m_Number;
              });
    for (CPartition& partition : partitions) {
        volumes.push_back(std::move(partition.m_Volume));
    }

    if (partitions.empty()) {
        // A disk without partitions may still carry data of its own: a file system made on the
        // whole disk, a whole-disk LVM physical volume or RAID member, or swap.
        const CSignature signature = ProbeSignature(roots.m_Dev / disk);
        CDiskVolume whole;
        whole.m_Name = disk;
        whole.m_UsedBy = usage.UsedBy(disk, diskFolder, signature.m_Type);
        whole.m_Label = signature.m_Label;
        if ((!signature.m_Type.empty() || !whole.m_UsedBy.empty()) &&
            ReadDecimalFile(diskFolder / "size", whole.m_Size)) {
            volumes.push_back(std::move(whole));
        }
    }
    return true;
}

} // namespace TLXX::Platform
