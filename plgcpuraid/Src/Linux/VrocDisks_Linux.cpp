// The disks below the VROC drivers (VrocDisks_Linux.h).
#include "VrocDisks_Linux.h"

#include "Linux/AhciDevices_Linux.h"
#include "Linux/TlxxStorageDevices_Linux.h"
#include "Linux/TlxxSystemRoots_Linux.h"
#include "TlxxNVMe.h"

#include <boost/algorithm/string.hpp>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>

namespace NAMESPACE_plgcpuraid {

namespace fs = std::filesystem;

namespace {

constexpr const char* VROC_DRIVERS[] = {"iaStorB", "iaStorE", "iaVROC"};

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
    return functions;
}

bool Through(const fs::path& devicePath, const std::string& function) {
    return std::any_of(devicePath.begin(), devicePath.end(),
                       [&](const fs::path& part) { return part.string() == function; });
}

std::string Trimmed(std::string text) {
    boost::trim_if(text,
                   [](char c) { return c == '\0' || std::isspace(static_cast<unsigned char>(c)); });
    return text;
}

// The text of an ATA IDENTIFY string: two characters a word, the first in the high byte.
std::string AtaString(const std::vector<std::uint8_t>& identify, std::size_t offset,
                      std::size_t length) {
    std::string text;
    for (std::size_t i = offset; i + 1 < offset + length && i + 1 < identify.size(); i += 2) {
        text += static_cast<char>(identify[i + 1]);
        text += static_cast<char>(identify[i]);
    }
    return Trimmed(text);
}

bool IsNVMe(const CSystemDisk& disk) {
    return disk.m_BlockName.rfind("nvme", 0) == 0;
}

// The device node of an NVMe disk's controller: the folder its device link leads to
// (/sys/block/nvme0n1/device is .../nvme/nvme0).
std::string NVMeController(const CSystemDisk& disk) {
    std::error_code error;
    const fs::path device = fs::canonical(
        TLXX::Platform::GetSystemRoots().m_Sys / "block" / disk.m_BlockName / "device", error);
    return error ? std::string() : "/dev/" + device.filename().string();
}

} // namespace

bool IsVROCDriver(const std::string& name) {
    return std::any_of(std::begin(VROC_DRIVERS), std::end(VROC_DRIVERS),
                       [&](const char* driver) { return boost::iequals(name, driver); });
}

bool FindVROCDisks(std::vector<CSystemDisk>& disks) {
    disks.clear();
    const TLXX::Platform::CSystemRoots roots = TLXX::Platform::GetSystemRoots();
    std::vector<std::pair<std::string, std::string>> controllers; // PCI function, driver
    std::error_code error;
    for (fs::directory_iterator it(roots.m_Sys / "bus" / "pci" / "drivers", error), end;
         !error && it != end; it.increment(error)) {
        const std::string driver = it->path().filename().string();
        if (IsVROCDriver(driver)) {
            for (const std::string& function : BoundFunctions(it->path())) {
                controllers.emplace_back(function, driver);
            }
        }
    }
    std::sort(controllers.begin(), controllers.end());
    const std::vector<TLXX::Platform::CNumberedDisk> blockDisks =
        TLXX::Platform::NumberDisks(roots);
    for (const auto& [function, driver] : controllers) {
        for (const TLXX::Platform::CNumberedDisk& numbered : blockDisks) {
            const fs::path block = roots.m_Sys / "block" / numbered.m_Name;
            const fs::path device = fs::canonical(block / "device", error);
            if (error || !Through(device, function)) {
                continue;
            }
            CSystemDisk disk;
            disk.m_DeviceNumber = static_cast<std::int32_t>(numbered.m_Number);
            disk.m_Driver = driver;
            disk.m_BlockName = numbered.m_Name;
            std::ifstream serial(device / "serial");
            std::string text;
            if (serial && std::getline(serial, text)) {
                disk.m_SerialNumber = Trimmed(text);
            } else {
                std::vector<std::uint8_t> identify;
                if (ReadIdentify(disk, identify)) {
                    disk.m_SerialNumber = AtaString(identify, 20, 20);
                }
            }
            disks.push_back(disk);
        }
    }
    return !disks.empty();
}

bool ReadIdentify(const CSystemDisk& disk, std::vector<std::uint8_t>& data) {
    if (IsNVMe(disk)) {
        return false;
    }
    const auto transport = NAMESPACE_plgsata::Platform::GetAtaTransport();
    const auto opened = transport->Open("/dev/" + disk.m_BlockName);
    NAMESPACE_plgsata::Platform::IdentifyWords words{};
    if (!opened || !opened->IdentifyDevice(words)) {
        return false;
    }
    data.resize(512);
    for (std::size_t i = 0; i < words.size(); ++i) {
        data[2 * i] = static_cast<std::uint8_t>(words[i] & 0xFF);
        data[2 * i + 1] = static_cast<std::uint8_t>(words[i] >> 8);
    }
    return true;
}

bool ReadSmart(const CSystemDisk& disk, std::vector<std::uint8_t>& data) {
    if (IsNVMe(disk)) {
        return false;
    }
    const auto transport = NAMESPACE_plgsata::Platform::GetAtaTransport();
    const auto opened = transport->Open("/dev/" + disk.m_BlockName);
    NAMESPACE_plgsata::Platform::SmartSector sector{};
    if (!opened || !opened->ReadSmartData(sector)) {
        return false;
    }
    data.assign(sector.begin(), sector.end());
    return true;
}

bool ReadNVMeLogPage(const CSystemDisk& disk, std::uint8_t pageId,
                     std::vector<std::uint8_t>& data) {
    const std::string controller = NVMeController(disk);
    if (!IsNVMe(disk) || controller.empty()) {
        return false;
    }
    data.assign(512, 0);
    if (pageId == 0x02) {
        TLXX::NVME_SMART_HEALTH_INFORMATION_LOG log{};
        if (TLXX::NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo(controller.c_str(), &log) !=
            0) {
            return false;
        }
        static_assert(sizeof log == 512);
        std::memcpy(data.data(), &log, sizeof log);
        return true;
    }
    return TLXX::NVMeStorageQueryPropertyGetVendorSpecificLogPage(controller.c_str(), pageId,
                                                                  data.data()) == 0;
}

bool ReadNVMeFirmware(const CSystemDisk& disk, std::string& firmware) {
    const std::string controller = NVMeController(disk);
    if (!IsNVMe(disk) || controller.empty()) {
        return false;
    }
    auto identify = std::make_unique<TLXX::NVME_IDENTIFY_CONTROLLER>();
    if (TLXX::NVMeStorageQueryPropertyIdentifyController(controller.c_str(), identify.get()) != 0) {
        return false;
    }
    firmware =
        Trimmed(std::string(reinterpret_cast<const char*>(identify->FR), sizeof identify->FR));
    return true;
}

} // namespace NAMESPACE_plgcpuraid
