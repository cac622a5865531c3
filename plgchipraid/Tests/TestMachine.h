// The machine of the plugin's tests, the same for the whole program: its program directory (the
// object database and bin/plgchipraid.ini live there), its PCI storage controllers (two Marvell
// controllers on two PCI segments and an AHCI controller, which the controller list of the system
// services reads once per process) and the Marvell state file that the library's stand-in reads.
#pragma once

#include "HardwarePluginFixture.h"
#include "MarvellSimulator.h"

#include <gtest/gtest.h>

#include <memory>

namespace MarvellTest {

class CTestMachine : public ::testing::Environment, public VxTest::PluginMachine {
public:
    static CMarvellSimulator& Simulator() { return *simulator; }

    void SetUp() override {
        InstallTree("plgchipraid");
        Tree()
            .PciDevice("0000:00:17.0", "0x010601", "0x8086", "0xa102")
            .PciDevice("0000:05:00.0", "0x010601", "0x1b4b", "0x9230")
            .PciDevice("0001:03:00.0", "0x010601", "0x1b4b", "0x9230");
        Tree().Install();
        simulator = std::make_unique<CMarvellSimulator>(Root() / "mv_api.json");
        simulator->Install();
    }
    void TearDown() override {
        simulator.reset();
        RemoveTree();
    }

private:
    static inline std::unique_ptr<CMarvellSimulator> simulator;
};

} // namespace MarvellTest
