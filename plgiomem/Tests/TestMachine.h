// The machine of the plugin's tests, the same for the whole program: its program directory (the
// object database and bin/plgiomem.ini live there), its PCI storage functions and the state file
// that the VSL library's stand-in reads.
//
// The PCI functions (two ioMemory devices of the first family, one of the second, and an AHCI
// controller) are written when a test first asks for them: the system services read the machine's
// controllers once per process, and a test of a machine without the devices must come first.
#pragma once

#include "HardwarePluginFixture.h"
#include "IoMemorySimulator.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace IoMemoryTest {

class CTestMachine : public ::testing::Environment, public VxTest::PluginMachine {
public:
    static CIoMemorySimulator& Simulator() { return *simulator; }
    // Puts the devices on the PCI bus.
    static void InstallDevices() {
        Tree()
            .PciDevice("0000:00:17.0", "0x010601", "0x8086", "0xa102")
            .PciDevice("0000:05:00.0", "0x018000", "0x1aed", "0x1005")
            .PciDevice("0000:06:00.0", "0x018000", "0x1aed", "0x1005")
            .PciDevice("0002:07:00.0", "0x018000", "0x1aed", "0x3001");
    }

    // Takes a device's PCI function off the bus, as a card that is pulled: a listing that leaves
    // out a card whose function is still there is a partial answer, not the card gone.
    static void Unplug(const std::string& address) {
        std::filesystem::remove_all(Tree().Root() / "sys/bus/pci/devices" / address);
    }

    void SetUp() override {
        InstallTree("plgiomem");
        Tree().Folder("sys/bus/pci/devices");
        Tree().Install();
        simulator = std::make_unique<CIoMemorySimulator>(Root() / "vsl_abstraction.json");
        simulator->Install();
    }
    void TearDown() override {
        simulator.reset();
        RemoveTree();
    }

private:
    static inline std::unique_ptr<CIoMemorySimulator> simulator;
};

} // namespace IoMemoryTest
