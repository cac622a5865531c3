// The machine of the plugin's tests, the same for the whole program: its program directory (the
// object database, bin/plgcpuraid.ini and the VROC tool of version 7.5 live there), the loaded VROC
// drivers (/sys/module), the PCI storage controllers (read once per process), the disks below the
// VROC drivers with the sectors and log pages their drives answer, and the tool's state file.
//
// Below the drivers: the SATA RAID controller 0000:00:17.0 (iaStorB) with the disk sda, serial S1;
// the VMD controller 0000:5d:05.5 (iaVROC) with the NVMe disk nvme0n1 of controller nvme0, serial
// N1. The drives' answers come from recorded transports.
#pragma once

#include "AhciFixture.h"
#include "HardwarePluginFixture.h"
#include "VrocSimulator.h"

#include "Linux/TlxxNVMeTransport_Linux.h"

#include <gtest/gtest.h>

#include <memory>

namespace VrocTest {

class CTestMachine : public ::testing::Environment, public VxTest::PluginMachine {
public:
    static CVrocSimulator& Simulator() { return *simulator; }
    static NAMESPACE_plgsata::Platform::CRecordedAtaTransport& Ata() { return *ata; }
    static TLXX::Platform::CRecordedNVMeTransport& NVMe() { return *nvme; }

    // The loaded VROC drivers and their versions; an empty version unloads the driver.
    static void Drivers(const std::string& sata, const std::string& sSata, const std::string& vmd) {
        const struct {
            const char* name;
            const std::string& version;
        } drivers[] = {{"iaStorB", sata}, {"iaStorE", sSata}, {"iaVROC", vmd}};
        for (const auto& driver : drivers) {
            const std::filesystem::path folder = Tree().Root() / "sys/module" / driver.name;
            std::filesystem::remove_all(folder);
            if (!driver.version.empty()) {
                Tree().Write(std::string("sys/module/") + driver.name + "/version",
                             driver.version + "\n");
            }
        }
    }

    void SetUp() override {
        InstallTree("plgcpuraid");
        Tree()
            .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
            .PciDevice("0000:5d:05.5", "0x010400", "0x8086", "0x201d")
            .Write("proc/self/mountinfo", "")
            .Write("proc/swaps", "Filename Type Size Used Priority\n")
            .Link("sys/bus/pci/drivers/iaStorB/0000:00:17.0",
                  "../../../../devices/pci0000:00/0000:00:17.0")
            .Link("sys/bus/pci/drivers/iaVROC/0000:5d:05.5",
                  "../../../../devices/pci0000:5d/0000:5d:05.5");
        PlgSataTest::AddAhciDisk(Tree(), "sda", 1, "8:0");
        const std::string nvmeDevice = "devices/pci0000:5d/0000:5d:05.5/10000:01:00.0/nvme/nvme0";
        Tree()
            .Write("sys/" + nvmeDevice + "/serial", "N1        \n")
            .Link("sys/block/nvme0n1/device", "../../" + nvmeDevice)
            .Write("sys/block/nvme0n1/dev", "259:0\n")
            .Write("sys/block/nvme0n1/size", "1000\n")
            .Write("sys/block/nvme0n1/removable", "0\n")
            .Folder("sys/block/nvme0n1/holders");
        Tree().Install();
        Drivers("7.5.0.1152", "", "7.5.0.2014");
        ata = std::make_shared<NAMESPACE_plgsata::Platform::CRecordedAtaTransport>();
        NAMESPACE_plgsata::Platform::SetAtaTransport(ata);
        nvme = std::make_shared<TLXX::Platform::CRecordedNVMeTransport>();
        TLXX::Platform::SetNVMeTransport(nvme);
        simulator = std::make_unique<CVrocSimulator>(Bin());
        simulator->InstallTool("7.5");
    }
    void TearDown() override {
        TLXX::Platform::SetNVMeTransport(nullptr);
        NAMESPACE_plgsata::Platform::SetAtaTransport(nullptr);
        simulator.reset();
        RemoveTree();
    }

private:
    static inline std::unique_ptr<CVrocSimulator> simulator;
    static inline std::shared_ptr<NAMESPACE_plgsata::Platform::CRecordedAtaTransport> ata;
    static inline std::shared_ptr<TLXX::Platform::CRecordedNVMeTransport> nvme;
};

} // namespace VrocTest
