// The process-wide controller list and the searches in it. One lock guards the list: the
// emptiness test and the fill happen under it, so two first constructions on different threads
// cannot both fill the list, and a search never sees a fill half done.
#include "TlxxConfigManager.h"

#include "Linux/TlxxStorageDevices_Linux.h"

#include <algorithm>
#include <locale>
#include <mutex>
#include <tuple>

namespace TLXX {

std::vector<CDevNode> CConfigManager::m_Devices;

namespace {

std::mutex gDevicesLock;

// Equal length and equal characters after upper-casing in the global locale.
bool SameText(const std::string& left, const char* right, size_t rightLength) {
    if (left.size() != rightLength) {
        return false;
    }
    const std::locale locale;
    for (size_t i = 0; i < rightLength; ++i) {
        if (std::toupper(left[i], locale) != std::toupper(right[i], locale)) {
            return false;
        }
    }
    return true;
}

bool SameText(const std::string& left, const std::string& right) {
    return SameText(left, right.data(), right.size());
}

void ResetLocation(int32_t& segment, int32_t& bus, int32_t& device, int32_t& function) {
    segment = 0;
    bus = -1;
    device = -1;
    function = -1;
}

void CopyLocation(const CDevNode& node, int32_t& segment, int32_t& bus, int32_t& device,
                  int32_t& function) {
    segment = node.m_Segment;
    bus = node.m_Bus;
    device = node.m_Device;
    function = node.m_Function;
}

} // namespace

bool CDevNode::operator<(const CDevNode& other) const {
    return std::tie(m_Segment, m_Bus, m_Device, m_Function) <
           std::tie(other.m_Segment, other.m_Bus, other.m_Device, other.m_Function);
}

CConfigManager::CConfigManager() {
    std::lock_guard<std::mutex> guard(gDevicesLock);
    if (m_Devices.empty()) {
        Enumerate();
    }
}

CConfigManager& CConfigManager::operator=(const CConfigManager&) {
    return *this;
}

CConfigManager::~CConfigManager() = default;

bool CConfigManager::Enumerate() {
    const bool listed = Platform::ReadStorageControllers(Platform::GetSystemRoots(), m_Devices);
    std::sort(m_Devices.begin(), m_Devices.end());
    return listed;
}

bool CConfigManager::GetLocation(const std::string& vendorId, const std::string& deviceId,
                                 uint64_t index, int32_t& segment, int32_t& bus, int32_t& device,
                                 int32_t& function) const {
    ResetLocation(segment, bus, device, function);
    std::lock_guard<std::mutex> guard(gDevicesLock);
    uint64_t matches = 0;
    for (const CDevNode& node : m_Devices) {
        if (SameText(node.m_VendorID, vendorId) && SameText(node.m_DeviceID, deviceId) &&
            ++matches == index) {
            CopyLocation(node, segment, bus, device, function);
            return true;
        }
    }
    return false;
}

bool CConfigManager::GetLocation(const std::vector<std::string>& ids, uint64_t index,
                                 int32_t& segment, int32_t& bus, int32_t& device,
                                 int32_t& function) const {
    ResetLocation(segment, bus, device, function);
    std::lock_guard<std::mutex> guard(gDevicesLock);
    uint64_t matches = 0;
    for (const CDevNode& node : m_Devices) {
        for (const std::string& id : ids) {
            if (id.size() != 8) {
                continue;
            }
            if (SameText(node.m_VendorID, id.data(), 4) &&
                SameText(node.m_DeviceID, id.data() + 4, 4) && ++matches == index) {
                CopyLocation(node, segment, bus, device, function);
                return true;
            }
        }
    }
    return false;
}

} // namespace TLXX
