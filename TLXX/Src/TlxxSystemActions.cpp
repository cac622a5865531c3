// The machine-wide actions of CSystem: speaker, restart, driver versions and PCI vendor names, each
// a thin front of the platform layer that keeps the callers' contract (no results, empty texts on
// failure).
#include "TlxxSystem.h"

#include "Linux/TlxxSystemActions_Linux.h"

namespace TLXX {

void CSystem::Beep(uint32_t frequency, uint32_t milliseconds) {
    Platform::SoundSpeaker(Platform::GetSystemRoots(), frequency, milliseconds);
}

void CSystem::Reboot() {
    Platform::RequestReboot();
}

void CSystem::GetModuleVersion(const std::string& name, std::string& version) {
    version.clear();
    std::string text;
    if (Platform::ReadModuleVersion(Platform::GetSystemRoots(), name, text)) {
        version = text.substr(0, text.find(' '));
    }
}

void CSystem::GetPciVendorName(uint16_t vendorId, std::string& name) {
    name.clear();
    std::string text;
    if (Platform::ReadPciVendorName(Platform::GetSystemRoots(), vendorId, text)) {
        name = text;
    }
}

} // namespace TLXX
