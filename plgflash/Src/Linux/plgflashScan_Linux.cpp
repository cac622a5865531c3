// The walk over the machine's NVMe controllers, on sysfs.
//
// The controllers are the entries nvme<N> of /sys/class/nvme, taken in natural name order (nvme10
// after nvme2). A controller is kept when its transport is "pcie" and its PCI function is bound
// to the kernel's own driver "nvme" (compared without regard to case), so drives behind a vendor
// driver, a RAID driver or a fabric are not ours. Its disk is the block device of its
// lowest-numbered namespace: "nvme0n1" below the controller, or, with native multipath, the path
// "nvme0c1n1" whose disk is the head "nvme0n1" of the subsystem. The disk must carry a disk
// number (Linux/TlxxStorageDevices_Linux.h), as only disks of the common numbering are shown. The
// PCI address is the controller's own ("address" of its sysfs node), so every adapter has the one
// of its own function.
#include "plgflashDevices.h"
#include "plgflashModule.h"

#include "Linux/TlxxStorageDevices_Linux.h"
#include "Linux/TlxxSystemRoots_Linux.h"
#include "TlxTrace.h"
#include "TlxxConfigManager.h"

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <optional>
#include <regex>
#include <system_error>

namespace NAMESPACE_plgflash {

namespace fs = std::filesystem;
using TLXX::Platform::CSystemRoots;

namespace {

bool EqualsIgnoringCase(const std::string& left, const std::string& right) {
    return left.size() == right.size() &&
           std::equal(left.begin(), left.end(), right.begin(), [](char a, char b) {
               return std::toupper(static_cast<unsigned char>(a)) ==
                      std::toupper(static_cast<unsigned char>(b));
           });
}

// The controllers' names in natural order.
std::vector<std::string> ListControllers(const fs::path& folder) {
    static const std::regex name("nvme[0-9]+");
    std::vector<std::string> names;
    std::error_code error;
    for (fs::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (std::regex_match(entry, name)) {
            names.push_back(entry);
        }
    }
    std::sort(names.begin(), names.end(), TLXX::Platform::NaturalNameLess);
    return names;
}

// The driver bound to the controller's PCI function; empty when there is none.
std::string DriverOf(const fs::path& controller) {
    std::error_code error;
    const fs::path target = fs::read_symlink(controller / "device" / "driver", error);
    return error ? std::string() : target.filename().string();
}

// The block name of the controller's lowest-numbered namespace that is a disk of the numbering.
std::optional<std::string> FirstDisk(const CSystemRoots& roots, const fs::path& controller) {
    // nvme<subsystem>n<namespace> or, for a multipath path, nvme<subsystem>c<controller>n<ns>.
    static const std::regex name("nvme([0-9]+)(c[0-9]+)?n([0-9]+)");
    std::optional<std::string> best;
    unsigned long bestNamespace = 0;
    std::error_code error;
    for (fs::directory_iterator it(controller, error), end; !error && it != end;
         it.increment(error)) {
        const std::string entry = it->path().filename().string();
        std::smatch match;
        if (!std::regex_match(entry, match, name)) {
            continue;
        }
        const std::string disk = "nvme" + match[1].str() + "n" + match[3].str();
        const unsigned long nsid = std::stoul(match[3].str());
        std::uint32_t number = 0;
        if ((!best || nsid < bestNamespace) &&
            TLXX::Platform::FindDiskNumber(roots, disk, number)) {
            best = disk;
            bestNamespace = nsid;
        }
    }
    return best;
}

} // namespace

bool NVMeDevices::scan() {
    TLX_TRACE(TRC_ENTRY, "ENTER NVMeDevices::scan()");
    clear();
    const CSystemRoots roots = TLXX::Platform::GetSystemRoots();
    const fs::path folder = roots.m_Sys / "class" / "nvme";
    for (const std::string& name : ListControllers(folder)) {
        const fs::path controller = folder / name;
        std::string transport;
        if (!TLXX::Platform::ReadFirstLine(controller / "transport", transport) ||
            transport != "pcie") {
            continue;
        }
        const std::string driver = DriverOf(controller);
        if (!EqualsIgnoringCase(driver, "nvme")) {
            continue;
        }
        std::string address;
        TLXX::CDevNode location;
        if (!TLXX::Platform::ReadFirstLine(controller / "address", address) ||
            !TLXX::Platform::ParsePciAddress(address, location)) {
            continue;
        }
        const std::optional<std::string> disk = FirstDisk(roots, controller);
        if (!disk) {
            continue;
        }
        NVMeDevice record("/dev/" + *disk, driver, "/dev/" + name);
        std::uint32_t number = 0;
        if (TLXX::Platform::FindDiskNumber(roots, *disk, number)) {
            record.diskName = "Disk " + std::to_string(number);
        }
        record.segment = location.m_Segment;
        record.bus = location.m_Bus;
        record.device = location.m_Device;
        record.function = location.m_Function;
        TLX_TRACE(TRC_DETAIL, "Detected NVMe device. deviceName: %s, driver: %s",
                  record.deviceName.c_str(), record.driver.c_str());
        push_back(std::move(record));
    }
    const bool found = !empty();
    TLX_TRACE(TRC_ENTRY, "LEAVE NVMeDevices::scan() -> ret %d", found ? 1 : 0);
    return found;
}

} // namespace NAMESPACE_plgflash
