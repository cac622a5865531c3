// The machine of the plugin's tests, the same for the whole program: its program directory (the
// object database, bin/plgdcssd.ini, bin/CustomOpts.ini and the tool bin/isdct live there), its PCI
// storage functions and the state file that the tool's stand-in reads.
//
// The PCI functions (three of the SSDs' functions and an AHCI controller) are written when a test
// first asks for them: the system services read the machine's controllers once per process, and a
// test of a machine without the drives must come first.
#pragma once

#include "DcssdSimulator.h"
#include "HardwarePluginFixture.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

namespace DcssdTest {

class CTestMachine : public ::testing::Environment, public VxTest::PluginMachine {
public:
    static CDcssdSimulator& Simulator() { return *simulator; }
    // Puts the drives' PCI functions on the bus: two at 0000:5e:00.0 and 0000:5f:00.0 and a third
    // on segment 1, all behind an AHCI controller that is no drive of the plugin.
    static void InstallDevices() {
        Tree()
            .PciDevice("0000:00:17.0", "0x010601", "0x8086", "0xa102")
            .PciDevice("0000:5e:00.0", "0x010802", "0x8086", "0x0953")
            .PciDevice("0000:5f:00.0", "0x010802", "0x8086", "0x0a54")
            .PciDevice("0001:60:00.0", "0x010802", "0x8086", "0x0953");
    }

    // Takes a device's PCI function off the bus, as a card that is pulled: a listing that leaves
    // out a card whose function is still there is a partial answer, not the card gone.
    static void Unplug(const std::string& address) {
        std::filesystem::remove_all(Tree().Root() / "sys/bus/pci/devices" / address);
    }

    void SetUp() override {
        InstallTree("plgdcssd");
        CDcssdSimulator::InstallTool(Bin());
        Tree().Folder("sys/bus/pci/devices");
        Tree().Install();
        simulator = std::make_unique<CDcssdSimulator>(Root() / "isdct.json");
        simulator->Install();
    }
    void TearDown() override {
        simulator.reset();
        RemoveTree();
    }

private:
    static inline std::unique_ptr<CDcssdSimulator> simulator;
};

} // namespace DcssdTest
