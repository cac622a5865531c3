// A machine with an AHCI controller, for the tests of the plugin and of the core that hosts it: the
// controller and its disks in a sysfs fixture tree, and the sectors a recorded transport serves
// for disks that are not there.
#pragma once

#include "Linux/AhciDevices_Linux.h"

#include "FixtureTree.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <tuple>
#include <vector>

namespace PlgSataTest {

namespace Platform = NAMESPACE_plgsata::Platform;

// The PCI function of the controller.
inline const std::string AHCI_FUNCTION = "0000:00:17.0";

// A controller bound to the kernel's driver (version 3.0), by default the one above, and the
// mount and swap lists the partition scan reads, both without entries.
inline void AddAhciController(CFixtureTree& tree, const std::string& function = AHCI_FUNCTION) {
    tree.Link("sys/bus/pci/drivers/ahci/" + function, "../../../../devices/pci0000:00/" + function)
        .Write("sys/bus/pci/drivers/ahci/bind", "")
        .Write("sys/module/ahci/version", "3.0\n")
        .Write("proc/self/mountinfo", "")
        .Write("proc/swaps", "Filename Type Size Used Priority\n");
}

// A disk behind the ata port of a controller, by default the one above, with its device number
// ("8:16").
inline void AddAhciDisk(CFixtureTree& tree, const std::string& name, int port,
                        const std::string& number, const std::string& function = AHCI_FUNCTION) {
    const std::string device = "devices/pci0000:00/" + function + "/ata" + std::to_string(port) +
                               "/host0/target0:0:0/0:0:0:0";
    tree.Folder("sys/" + device)
        .Link("sys/block/" + name + "/device", "../../" + device)
        .Write("sys/block/" + name + "/dev", number + "\n")
        .Write("sys/block/" + name + "/size", "1000\n")
        .Write("sys/block/" + name + "/removable", "0\n")
        .Folder("sys/block/" + name + "/holders");
}

// IDENTIFY words of a drive: model, serial and firmware as ATA strings (high byte first), SMART
// support in word 0 and the rotation rate in word 217 (1 for a drive without rotating media).
inline Platform::IdentifyWords Identify(const std::string& model, const std::string& serial,
                                        const std::string& firmware, bool smart, bool ssd) {
    Platform::IdentifyWords words{};
    const auto put = [&](const std::string& text, int first, int last) {
        std::string padded = text;
        padded.resize(static_cast<std::size_t>(2 * (last - first + 1)), ' ');
        for (int i = first; i <= last; ++i) {
            const std::size_t at = static_cast<std::size_t>(2 * (i - first));
            words[static_cast<std::size_t>(i)] =
                static_cast<std::uint16_t>((static_cast<unsigned char>(padded[at]) << 8) |
                                           static_cast<unsigned char>(padded[at + 1]));
        }
    };
    put(serial, 10, 19);
    put(firmware, 23, 26);
    put(model, 27, 46);
    words[0] = smart ? 0x0040 : 0;
    words[217] = ssd ? 1 : 7200;
    return words;
}

// The words with another rotation rate in word 217: 0 where the drive reports none, 1 for a
// medium that does not rotate, 0401h to FFFEh revolutions per minute, and the reserved values.
inline Platform::IdentifyWords WithRotationRate(Platform::IdentifyWords words, std::uint16_t rate) {
    words[217] = rate;
    return words;
}

// A SMART sector with attributes given as (id, current value, raw value).
inline Platform::SmartSector
Smart(const std::vector<std::tuple<int, int, std::uint64_t>>& attributes) {
    Platform::SmartSector sector{};
    std::size_t at = 2;
    for (const auto& [id, current, raw] : attributes) {
        sector[at] = static_cast<std::uint8_t>(id);
        sector[at + 3] = static_cast<std::uint8_t>(current);
        for (int b = 0; b < 6; ++b) {
            sector[at + 5 + static_cast<std::size_t>(b)] =
                static_cast<std::uint8_t>(raw >> (8 * b));
        }
        at += 12;
    }
    return sector;
}

} // namespace PlgSataTest
