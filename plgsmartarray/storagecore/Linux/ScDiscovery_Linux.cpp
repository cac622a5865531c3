// Controllers, their SCSI devices and their drivers in sysfs.
#include "ScDiscovery_Linux.h"

#include "Linux/TlxxStorageDevices_Linux.h"
#include "Linux/TlxxSystemActions_Linux.h"
#include "Linux/TlxxSystemRoots_Linux.h"
#include "TlxxConfigManager.h"
#include "sysc_debug.h"
#include "sysc_info.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <regex>

namespace StorageCore::Platform {

namespace fs = std::filesystem;

namespace {

const std::regex& PciAddressPattern() {
    static const std::regex pattern("^[0-9a-fA-F]{4,}:[0-9a-fA-F]{2}:[0-9a-fA-F]{2}\\.[0-7]$");
    return pattern;
}

const std::regex& ScsiAddressPattern() {
    static const std::regex pattern("^[0-9]+:[0-9]+:[0-9]+:[0-9]+$");
    return pattern;
}

fs::path PciDeviceFolder(const std::string& address) {
    return TLXX::Platform::GetSystemRoots().m_Sys / "bus" / "pci" / "devices" / address;
}

// The first entry of a folder, empty when it has none.
std::string FirstEntry(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        names.push_back(it->path().filename().string());
    }
    std::sort(names.begin(), names.end(), TLXX::Platform::NaturalNameLess);
    return names.empty() ? std::string() : names.front();
}

bool ReadHex(const fs::path& file, SA_QWORD& value) {
    std::string line;
    if (!TLXX::Platform::ReadFirstLine(file, line) || line.empty()) {
        return false;
    }
    try {
        std::size_t used = 0;
        value = std::stoull(line, &used, 16);
        return used == line.size();
    } catch (const std::exception&) {
        return false;
    }
}

bool ReadDecimal(const fs::path& file, SA_QWORD& value) {
    std::string line;
    if (!TLXX::Platform::ReadFirstLine(file, line) || line.empty() ||
        !std::all_of(line.begin(), line.end(), [](char c) { return std::isdigit(c) != 0; })) {
        return false;
    }
    try {
        value = std::stoull(line);
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

bool CopyText(const std::string& text, char* destination, std::size_t size) {
    if (destination == nullptr || size == 0) {
        return false;
    }
    std::memset(destination, 0, size);
    if (text.size() + 1 > size) {
        return false;
    }
    std::memcpy(destination, text.data(), text.size());
    return true;
}

std::string DriverOf(const std::string& pciAddress) {
    for (const CPciFunction& function : BoundPciFunctions()) {
        if (function.address == pciAddress) {
            return function.driver;
        }
    }
    return std::string();
}

} // namespace

std::vector<CPciFunction> BoundPciFunctions() {
    std::vector<CPciFunction> functions;
    const fs::path drivers = TLXX::Platform::GetSystemRoots().m_Sys / "bus" / "pci" / "drivers";
    std::error_code error;
    for (fs::directory_iterator driver(drivers, error), end; !error && driver != end;
         driver.increment(error)) {
        std::error_code inner;
        for (fs::directory_iterator entry(driver->path(), inner), last; !inner && entry != last;
             entry.increment(inner)) {
            const std::string name = entry->path().filename().string();
            if (std::regex_match(name, PciAddressPattern())) {
                functions.push_back({name, driver->path().filename().string()});
            }
        }
    }
    std::sort(functions.begin(), functions.end(),
              [](const CPciFunction& a, const CPciFunction& b) { return a.address < b.address; });
    return functions;
}

std::vector<CPciFunction> StorageAdapterFunctions() {
    std::vector<TLXX::CDevNode> storage;
    TLXX::Platform::ReadStorageControllers(TLXX::Platform::GetSystemRoots(), storage);
    std::vector<CPciFunction> adapters;
    for (const CPciFunction& function : BoundPciFunctions()) {
        TLXX::CDevNode node;
        if (!TLXX::Platform::ParsePciAddress(function.address, node)) {
            continue;
        }
        const bool isStorage =
            std::any_of(storage.begin(), storage.end(), [&](const TLXX::CDevNode& other) {
                return !(other < node) && !(node < other);
            });
        if (isStorage) {
            adapters.push_back(function);
        }
    }
    return adapters;
}

std::vector<CScsiDevice> ScsiDevicesBelow(const std::string& pciAddress) {
    std::vector<CScsiDevice> devices;
    std::error_code error;
    // The function's own folder may be a link (as /sys/bus/pci/devices entries are); the walk
    // below it follows none, so it never wanders off through driver or subsystem links.
    fs::recursive_directory_iterator it(PciDeviceFolder(pciAddress), error), end;
    for (; !error && it != end; it.increment(error)) {
        if (it.depth() > 6) {
            it.disable_recursion_pending();
            continue;
        }
        const std::string name = it->path().filename().string();
        if (!it->is_directory() || it->is_symlink() ||
            !std::regex_match(name, ScsiAddressPattern())) {
            continue;
        }
        it.disable_recursion_pending();
        CScsiDevice device;
        device.address = name;
        device.folder = it->path();
        SA_QWORD type = 0;
        if (ReadDecimal(device.folder / "type", type)) {
            device.type = static_cast<int>(type);
        }
        device.generic = FirstEntry(device.folder / "scsi_generic");
        device.disk = FirstEntry(device.folder / "block");
        devices.push_back(std::move(device));
    }
    std::sort(devices.begin(), devices.end(), [](const CScsiDevice& a, const CScsiDevice& b) {
        return TLXX::Platform::NaturalNameLess(a.address, b.address);
    });
    return devices;
}

fs::path ScsiDeviceFolder(const std::string& scsiAddress) {
    if (!std::regex_match(scsiAddress, ScsiAddressPattern())) {
        return fs::path();
    }
    const fs::path folder =
        TLXX::Platform::GetSystemRoots().m_Sys / "bus" / "scsi" / "devices" / scsiAddress;
    std::error_code error;
    return fs::is_directory(folder, error) ? folder : fs::path();
}

} // namespace StorageCore::Platform

using namespace StorageCore::Platform;

bool _SC_GetDeviceInterfacePath(const char* instanceId, SA_DWORD kind, char* path,
                                std::size_t size) {
    if (path != nullptr) {
        std::memset(path, 0, size);
    }
    if (instanceId == nullptr) {
        return false;
    }
    std::string node;
    if (kind == 1) {
        const fs::path folder = ScsiDeviceFolder(instanceId);
        const std::string disk = folder.empty() ? std::string() : FirstEntry(folder / "block");
        if (!disk.empty()) {
            node = "/dev/" + disk;
        }
    } else {
        // The controller's own device, else any device of its host: the driver takes the
        // pass-through on every device of the host.
        const std::vector<CScsiDevice> devices = ScsiDevicesBelow(instanceId);
        const auto own = std::find_if(devices.begin(), devices.end(), [](const CScsiDevice& d) {
            return d.type == 12 && !d.generic.empty();
        });
        const auto any = std::find_if(devices.begin(), devices.end(),
                                      [](const CScsiDevice& d) { return !d.generic.empty(); });
        if (own != devices.end()) {
            node = "/dev/" + own->generic;
        } else if (any != devices.end()) {
            node = "/dev/" + any->generic;
        }
    }
    return !node.empty() && CopyText(node, path, size);
}

bool _SC_GetDriverServiceName(const char* instanceId, char* name, std::size_t size) {
    if (instanceId == nullptr) {
        return false;
    }
    std::string driver = DriverOf(instanceId);
    std::transform(driver.begin(), driver.end(), driver.begin(), [](char c) {
        return c >= 'a' && c <= 'z' ? static_cast<char>(c - 'a' + 'A') : c;
    });
    return !driver.empty() && CopyText(driver, name, size);
}

bool __GetDriverVersion(const char* instanceId, char* version, std::size_t size) {
    if (version == nullptr || size == 0) {
        return false;
    }
    std::memset(version, 0, size);
    const std::string driver = instanceId != nullptr ? DriverOf(instanceId) : std::string();
    std::string text;
    if (driver.empty() ||
        !TLXX::Platform::ReadModuleVersion(TLXX::Platform::GetSystemRoots(), driver, text)) {
        return false;
    }
    if (text.size() + 1 > size) {
        SC_REPORT_ASSERTION("driver_version_size > bufferSize",
                            "Destination for driver version not large enough\n");
    }
    std::memcpy(version, text.data(), std::min(text.size(), size - 1));
    return true;
}

bool _SC_GetPciIdentifiers(const char* instanceId, SA_QWORD* value) {
    if (value == nullptr) {
        return false;
    }
    *value = 0;
    if (instanceId == nullptr) {
        return false;
    }
    const fs::path folder = PciDeviceFolder(instanceId);
    SA_QWORD vendor = 0;
    SA_QWORD device = 0;
    SA_QWORD subsystemVendor = 0;
    SA_QWORD subsystemDevice = 0;
    if (!ReadHex(folder / "vendor", vendor) || !ReadHex(folder / "device", device) ||
        !ReadHex(folder / "subsystem_vendor", subsystemVendor) ||
        !ReadHex(folder / "subsystem_device", subsystemDevice)) {
        return false;
    }
    *value = ((vendor & 0xFFFF) << 48) | ((device & 0xFFFF) << 32) |
             ((subsystemVendor & 0xFFFF) << 16) | (subsystemDevice & 0xFFFF);
    return true;
}

bool _SC_GetPciLocation(const char* instanceId, SA_QWORD* value) {
    if (value == nullptr) {
        return false;
    }
    *value = 0;
    TLXX::CDevNode node;
    if (instanceId == nullptr || !TLXX::Platform::ParsePciAddress(instanceId, node)) {
        return false;
    }
    *value = ((static_cast<SA_QWORD>(node.m_Segment) & 0xFF) << 24) |
             ((static_cast<SA_QWORD>(node.m_Bus) & 0xFF) << 16) |
             ((static_cast<SA_QWORD>(node.m_Device) & 0xFF) << 8) |
             (static_cast<SA_QWORD>(node.m_Function) & 0xFF);
    return true;
}

bool _SC_GetSlot(const char* instanceId, char* kind, SA_DWORD* number) {
    char slotKind = 'S';
    SA_DWORD slotNumber = 0;
    bool found = false;
    if (instanceId != nullptr) {
        // A slot names the device's bus and device ("0000:3b:00") in its address file.
        const std::string address = instanceId;
        const std::string slotAddress = address.substr(0, address.rfind('.'));
        const fs::path slots = TLXX::Platform::GetSystemRoots().m_Sys / "bus" / "pci" / "slots";
        std::error_code error;
        for (fs::directory_iterator it(slots, error), end; !error && it != end && !found;
             it.increment(error)) {
            std::string line;
            SA_QWORD value = 0;
            const std::string name = it->path().filename().string();
            if (TLXX::Platform::ReadFirstLine(it->path() / "address", line) &&
                line == slotAddress && !name.empty() &&
                std::all_of(name.begin(), name.end(),
                            [](char c) { return std::isdigit(c) != 0; })) {
                value = std::stoull(name.substr(0, 9));
                slotNumber = static_cast<SA_DWORD>(value);
                slotKind = slotNumber > 255 ? 'T' : 'S';
                found = true;
            }
        }
        SA_QWORD index = 0;
        if (!found && ReadDecimal(PciDeviceFolder(address) / "index", index)) {
            // The firmware's number of an embedded device.
            slotKind = 'M';
            slotNumber = static_cast<SA_DWORD>(index & 0xFF);
            found = true;
        }
    }
    if (kind != nullptr) {
        *kind = slotKind;
    }
    if (number != nullptr) {
        *number = slotNumber;
    }
    return found;
}

bool _SC_GetAacControllerAddress(const char* /*devicePath*/, SA_BYTE* address, std::size_t size) {
    if (address != nullptr) {
        std::memset(address, 0, size);
    }
    return false;
}

bool __GetDeviceDescription(const char* instanceId, char* text, std::size_t size) {
    std::string label;
    if (text != nullptr) {
        std::memset(text, 0, size);
    }
    if (instanceId == nullptr ||
        !TLXX::Platform::ReadFirstLine(PciDeviceFolder(instanceId) / "label", label) ||
        label.empty()) {
        return false;
    }
    if (text == nullptr || label.size() + 1 > size) {
        SC_REPORT_ASSERTION(
            "(long long int)conversion_size < (long long int)device_description_size",
            "Buffer size (%lu) too small for GetDeviceDescription. Needed (%d)\n",
            static_cast<unsigned long>(size), static_cast<int>(label.size() + 1));
        return false;
    }
    std::memcpy(text, label.data(), label.size());
    return true;
}
