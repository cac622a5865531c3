// The AHCI controllers and their disks in sysfs, and ATA commands through SG_IO.
#include "AhciDevices_Linux.h"

#include "Linux/TlxxOSRelease_Linux.h"
#include "Linux/TlxxStorageDevices_Linux.h"
#include "Linux/TlxxSystemRoots_Linux.h"
#include "TlxxSystem.h"

#include <fcntl.h>
#include <linux/fs.h>
#include <scsi/sg.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <regex>

namespace NAMESPACE_plgsata::Platform {

namespace fs = std::filesystem;

namespace {

bool EqualNoCase(const std::string& left, const std::string& right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::tolower(static_cast<unsigned char>(a)) ==
                      std::tolower(static_cast<unsigned char>(b));
           });
}

bool IsAhciDriver(const std::string& name) {
    return std::any_of(std::begin(AHCI_DRIVERS), std::end(AHCI_DRIVERS),
                       [&](const char* driver) { return EqualNoCase(name, driver); });
}

// The PCI functions bound to a driver: the links named by a PCI address in its folder (the
// folder also holds bind, unbind, new_id and the module link).
std::vector<std::string> BoundFunctions(const fs::path& driverFolder) {
    static const std::regex address("^[0-9a-fA-F]{4,}:[0-9a-fA-F]{2}:[0-9a-fA-F]{2}\\.[0-7]$");
    std::vector<std::string> functions;
    std::error_code error;
    for (fs::directory_iterator it(driverFolder, error), end; !error && it != end;
         it.increment(error)) {
        const std::string name = it->path().filename().string();
        if (std::regex_match(name, address)) {
            functions.push_back(name);
        }
    }
    std::sort(functions.begin(), functions.end());
    return functions;
}

// Whether the device path of a block device runs through the PCI function and then one of its
// ata ports ("/sys/devices/pci0000:00/0000:00:17.0/ata3/host2/...").
bool BehindAtaPort(const fs::path& devicePath, const std::string& function) {
    bool afterFunction = false;
    for (const fs::path& part : devicePath) {
        const std::string name = part.string();
        if (afterFunction) {
            return name.rfind("ata", 0) == 0;
        }
        afterFunction = name == function;
    }
    return false;
}

// The ATA PASS-THROUGH (16) command block of a PIO data-in command that reads one sector.
std::array<std::uint8_t, 16> AtaReadSector(std::uint8_t command, std::uint8_t features,
                                           std::uint8_t lbaMid, std::uint8_t lbaHigh) {
    std::array<std::uint8_t, 16> cdb{};
    cdb[0] = 0x85;     // ATA PASS-THROUGH (16)
    cdb[1] = 4 << 1;   // protocol: PIO data-in
    cdb[2] = 0x0E;     // data from the device, length in sectors, in the sector count field
    cdb[4] = features; // features (7:0)
    cdb[6] = 1;        // sector count (7:0)
    cdb[8] = 1;        // LBA low: the sector number register of the command block
    cdb[10] = lbaMid;  // LBA mid
    cdb[12] = lbaHigh; // LBA high
    cdb[13] = 0xA0;    // device
    cdb[14] = command; // command
    return cdb;
}

class CSgIoAtaDisk : public IAtaDisk {
public:
    explicit CSgIoAtaDisk(int descriptor) : m_Descriptor(descriptor) {}
    CSgIoAtaDisk(const CSgIoAtaDisk&) = delete;
    CSgIoAtaDisk& operator=(const CSgIoAtaDisk&) = delete;
    ~CSgIoAtaDisk() override { ::close(m_Descriptor); }

    bool IsSmartCapable() override {
        int version = 0;
        return ::ioctl(m_Descriptor, SG_GET_VERSION_NUM, &version) == 0;
    }

    bool IdentifyDevice(IdentifyWords& words) override {
        std::array<std::uint8_t, 512> sector{};
        if (!ReadSector(AtaReadSector(0xEC, 0, 0, 0), sector)) {
            return false;
        }
        for (std::size_t i = 0; i < words.size(); ++i) {
            words[i] = static_cast<std::uint16_t>(sector[2 * i] | (sector[2 * i + 1] << 8));
        }
        return true;
    }

    bool ReadSmartData(SmartSector& data) override {
        return ReadSector(AtaReadSector(0xB0, 0xD0, 0x4F, 0xC2), data);
    }

    bool GetDiskLength(std::uint64_t& bytes) override {
        return ::ioctl(m_Descriptor, BLKGETSIZE64, &bytes) == 0;
    }

private:
    bool ReadSector(std::array<std::uint8_t, 16> cdb, std::array<std::uint8_t, 512>& sector) {
        std::array<std::uint8_t, 32> sense{};
        sg_io_hdr_t header{};
        header.interface_id = 'S';
        header.dxfer_direction = SG_DXFER_FROM_DEV;
        header.cmd_len = static_cast<unsigned char>(cdb.size());
        header.cmdp = cdb.data();
        header.dxfer_len = static_cast<unsigned>(sector.size());
        header.dxferp = sector.data();
        header.mx_sb_len = sense.size();
        header.sbp = sense.data();
        header.timeout = CSgIoAtaTransport::COMMAND_TIMEOUT_MS;
        if (::ioctl(m_Descriptor, SG_IO, &header) != 0) {
            return false;
        }
        return header.status == 0 && header.host_status == 0 && (header.driver_status & 0x0F) == 0;
    }

    int m_Descriptor;
};

} // namespace

class CRecordedAtaDisk : public IAtaDisk {
public:
    CRecordedAtaDisk(CRecordedAtaTransport& transport, std::string path)
        : m_Transport(transport), m_Path(std::move(path)) {}

    bool IsSmartCapable() override {
        const std::lock_guard lock(m_Transport.m_Lock);
        return Find() != nullptr;
    }

    bool IdentifyDevice(IdentifyWords& words) override {
        const std::lock_guard lock(m_Transport.m_Lock);
        const auto* disk = Find();
        if (disk != nullptr) {
            words = disk->m_Identify;
        }
        return disk != nullptr;
    }

    bool ReadSmartData(SmartSector& data) override {
        const std::lock_guard lock(m_Transport.m_Lock);
        auto* disk = Find();
        if (disk == nullptr) {
            return false;
        }
        ++disk->m_SmartReads;
        if (disk->m_HasSmart) {
            data = disk->m_Smart;
        }
        return disk->m_HasSmart;
    }

    bool GetDiskLength(std::uint64_t& bytes) override {
        const std::lock_guard lock(m_Transport.m_Lock);
        const auto* disk = Find();
        if (disk != nullptr) {
            bytes = disk->m_Length;
        }
        return disk != nullptr;
    }

private:
    CRecordedAtaTransport::CDisk* Find() {
        const auto it = m_Transport.m_Disks.find(m_Path);
        return it == m_Transport.m_Disks.end() ? nullptr : &it->second;
    }

    CRecordedAtaTransport& m_Transport;
    std::string m_Path;
};

bool EnumerateAHCIDisks(std::string& driverName, std::vector<std::int32_t>& disks) {
    const TLXX::Platform::CSystemRoots roots = TLXX::Platform::GetSystemRoots();
    std::vector<std::pair<std::string, std::string>> controllers; // driver, PCI function
    std::error_code error;
    for (fs::directory_iterator it(roots.m_Sys / "bus" / "pci" / "drivers", error), end;
         !error && it != end; it.increment(error)) {
        const std::string driver = it->path().filename().string();
        if (IsAhciDriver(driver)) {
            for (const std::string& function : BoundFunctions(it->path())) {
                controllers.emplace_back(driver, function);
            }
        }
    }
    if (controllers.empty()) {
        return false;
    }
    std::sort(controllers.begin(), controllers.end(),
              [](const auto& a, const auto& b) { return a.second < b.second; });
    const std::vector<TLXX::Platform::CNumberedDisk> blockDisks =
        TLXX::Platform::NumberDisks(roots);
    for (const auto& [driver, function] : controllers) {
        driverName = driver;
        for (const TLXX::Platform::CNumberedDisk& disk : blockDisks) {
            if (disk.m_Name.rfind("sd", 0) != 0) {
                continue;
            }
            const fs::path device =
                fs::canonical(roots.m_Sys / "block" / disk.m_Name / "device", error);
            if (!error && BehindAtaPort(device, function)) {
                disks.push_back(static_cast<std::int32_t>(disk.m_Number));
            }
        }
    }
    return true;
}

std::string DiskDevicePath(std::int32_t diskNumber) {
    std::string name;
    if (diskNumber < 0 ||
        !TLXX::Platform::FindDiskName(TLXX::Platform::GetSystemRoots(),
                                      static_cast<std::uint32_t>(diskNumber), name)) {
        return {};
    }
    return "/dev/" + name;
}

bool SystemDisk(std::int32_t diskNumber, std::string& identity, std::uint32_t& floor) {
    TLXX::Platform::CNumberedDisk disk;
    if (diskNumber < 0 ||
        !TLXX::Platform::FindNumberedDisk(TLXX::Platform::GetSystemRoots(),
                                          static_cast<std::uint32_t>(diskNumber), disk)) {
        return false;
    }
    identity = disk.m_Identity;
    floor = disk.m_Floor;
    return true;
}

std::string DriverVersion(const std::string& driverName) {
    std::string version;
    TLXX::CSystem::GetModuleVersion(driverName, version);
    if (version.empty()) {
        TLXX::Platform::CKernelIdentity kernel;
        if (TLXX::Platform::ReadKernelIdentity(TLXX::Platform::GetSystemRoots(), kernel)) {
            version = kernel.m_Release;
        }
    }
    return version;
}

std::unique_ptr<IAtaDisk> CSgIoAtaTransport::Open(const std::string& devicePath) {
    const fs::path file = TLXX::Platform::GetSystemRoots().DevicePath(devicePath);
    const int descriptor = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (descriptor < 0) {
        return nullptr;
    }
    return std::make_unique<CSgIoAtaDisk>(descriptor);
}

void CRecordedAtaTransport::AddDisk(const std::string& devicePath, const IdentifyWords& identify,
                                    std::uint64_t lengthBytes) {
    const std::lock_guard lock(m_Lock);
    CDisk& disk = m_Disks[devicePath];
    disk.m_Identify = identify;
    disk.m_Length = lengthBytes;
}

void CRecordedAtaTransport::SetSmartData(const std::string& devicePath, const SmartSector& data) {
    const std::lock_guard lock(m_Lock);
    CDisk& disk = m_Disks[devicePath];
    disk.m_HasSmart = true;
    disk.m_Smart = data;
}

void CRecordedAtaTransport::RemoveDisk(const std::string& devicePath) {
    const std::lock_guard lock(m_Lock);
    m_Disks.erase(devicePath);
}

unsigned CRecordedAtaTransport::SmartReads(const std::string& devicePath) const {
    const std::lock_guard lock(m_Lock);
    const auto it = m_Disks.find(devicePath);
    return it == m_Disks.end() ? 0 : it->second.m_SmartReads;
}

std::unique_ptr<IAtaDisk> CRecordedAtaTransport::Open(const std::string& devicePath) {
    const std::lock_guard lock(m_Lock);
    if (m_Disks.count(devicePath) == 0) {
        return nullptr;
    }
    return std::make_unique<CRecordedAtaDisk>(*this, devicePath);
}

namespace {

std::mutex gTransportLock;
std::shared_ptr<IAtaTransport> gTransport;

} // namespace

std::shared_ptr<IAtaTransport> GetAtaTransport() {
    const std::lock_guard lock(gTransportLock);
    if (!gTransport) {
        gTransport = std::make_shared<CSgIoAtaTransport>();
    }
    return gTransport;
}

std::shared_ptr<IAtaTransport> SetAtaTransport(std::shared_ptr<IAtaTransport> transport) {
    const std::lock_guard lock(gTransportLock);
    std::shared_ptr<IAtaTransport> previous = std::move(gTransport);
    gTransport = transport ? std::move(transport) : std::make_shared<CSgIoAtaTransport>();
    return previous ? previous : std::make_shared<CSgIoAtaTransport>();
}

} // namespace NAMESPACE_plgsata::Platform
