// Machine-wide actions and facts: an orderly restart, the PC speaker, the versions of loaded
// kernel modules and the names of PCI vendors.
//
// A restart goes through the system's own reboot command, never a raw reboot call, so that
// services stop and file systems are synced in order. The commands are a setting so that tests
// (and sites without systemd) can replace them; a test must never run the real ones.
#pragma once

#include "TlxxSystemRoots_Linux.h"

#include <cstdint>
#include <string>
#include <vector>

namespace TLXX::Platform {

struct CSystemCommand {
    std::string m_Program; // searched in PATH when it holds no slash
    std::vector<std::string> m_Arguments;
};

// The restart commands in use: systemctl reboot, then shutdown -r for systems without systemd,
// each with the reason "Rebooting system due to RAID configuration changes".
std::vector<CSystemCommand> GetRebootCommands();

// Replaces the restart commands and returns the ones it replaced.
std::vector<CSystemCommand> SetRebootCommands(std::vector<CSystemCommand> commands);

// Runs the restart commands in order, without a shell, until one ends with exit code 0; true
// when one did. A command that runs longer than a minute is stopped and counts as failed. Their
// output is discarded.
bool RequestReboot();

// Sounds the PC speaker at the frequency (37 to 32767 Hz) for the duration, through KIOCSOUND on
// the console below the device root (tty0, else console). Where the speaker cannot sound (no
// console, no right to use it, a frequency out of range) it stays silent; either way the call
// returns when the duration has passed, so a caller that alternates tones keeps its pace.
void SoundSpeaker(const CSystemRoots& roots, uint32_t frequency, uint32_t milliseconds);

// The text of /sys/module/<module>/version of a loaded module whose name equals the given one
// without regard to case ('-' and '_' count as one, as the kernel treats them); false when no
// such module is loaded or it has no version.
bool ReadModuleVersion(const CSystemRoots& roots, const std::string& module, std::string& version);

// The name the PCI ID repository gives a vendor id (Debian's pci.ids: usr/share/misc/pci.ids, or
// usr/share/hwdata/pci.ids, beside the root of /etc, as lspci reads it); false when neither file
// names it.
bool ReadPciVendorName(const CSystemRoots& roots, uint16_t vendorId, std::string& name);

} // namespace TLXX::Platform
