// The queries of an NVMe record through the system services' pass-through.
#include "plgflashDevices.h"

#include <utility>

namespace NAMESPACE_plgflash {

NVMeDevice::NVMeDevice(std::string disk, std::string driverName, std::string controller)
    : deviceName(std::move(disk)), driver(std::move(driverName)),
      controllerPath(std::move(controller)) {}

bool NVMeDevice::identifyController() {
    return TLXX::NVMeStorageQueryPropertyIdentifyController(controllerPath.c_str(),
                                                            &identifyControllerData) == 0;
}

bool NVMeDevice::identifyNamespace() {
    return TLXX::NVMeStorageQueryPropertyIdentifyNamespace(controllerPath.c_str(),
                                                           &identifyNamespaceData) == 0;
}

bool NVMeDevice::getSMARTHealthInfo() {
    return TLXX::NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo(controllerPath.c_str(),
                                                                   &smartHealthInfo) == 0;
}

bool NVMeDevice::getVendorSpecificLogPage(std::uint8_t pageId, void* buffer) {
    return TLXX::NVMeStorageQueryPropertyGetVendorSpecificLogPage(controllerPath.c_str(), pageId,
                                                                  buffer) == 0;
}

bool NVMeDevice::queryAll() {
    return identifyController() && identifyNamespace() && getSMARTHealthInfo();
}

std::string NVMeDevice::nonsense() const {
    if (serialNumber().empty() || modelNumber().empty()) {
        return "Identify Controller names no serial or model";
    }
    const std::uint64_t size = identifyNamespaceData.NSZE.Get();
    const std::uint64_t capacity = identifyNamespaceData.NCAP.Get();
    if (capacity > size || identifyNamespaceData.NUSE.Get() > capacity) {
        return "Identify Namespace gives a capacity or use beyond the namespace's size";
    }
    return {};
}

// The accessors share one buffer of the library each: the text is copied at once.
std::string NVMeDevice::serialNumber() const {
    return identifyControllerData.sSerialNumber();
}

std::string NVMeDevice::modelNumber() const {
    return identifyControllerData.sModelNumber();
}

std::string NVMeDevice::firmwareRevision() const {
    return identifyControllerData.sFirmwareRevision();
}

} // namespace NAMESPACE_plgflash
