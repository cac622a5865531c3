// The installed service with the VROC plugin alone behind the core, on a machine whose SATA RAID
// controller the VROC tool's stand-in describes.
#pragma once

#include "ServiceFixture.h"
#include "VrocSimulator.h"

#include <functional>
#include <vector>

namespace ServiceTests {

class VrocServiceTest : public FamilyServiceTest {
protected:
    // The family's plugin alone, its stand-in in place with the controllers given (the mirrored
    // one of the simulator when none); started, its objects listed. machine, when given, adds to
    // the machine's tree before the start.
    void StartVroc(const VrocTest::CVrocSimulator& vroc,
                   const std::function<void()>& machine = nullptr,
                   const std::vector<VrocTest::SimController>& controllers = {}) {
        Install("plgcpuraid", "ToolFolder=" + (m_Root / "bin").string() + "\n");
        m_Sim.Load(R"({"controllers": []})");
        m_Sim.Tree()
            .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
            .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
        if (machine)
            machine();
        vroc.InstallTool("7.5");
        vroc.Write(controllers.empty() ? std::vector{VrocTest::MirroredController()} : controllers);
        StartOnTree();
        ASSERT_TRUE(Operational()) << Read(m_Root / "service.out");
        std::size_t volumes = 0, disks = 0;
        for (const VrocTest::SimController& controller :
             controllers.empty() ? std::vector{VrocTest::MirroredController()} : controllers) {
            disks += controller.disks.size();
            for (const VrocTest::SimArray& array : controller.arrays)
                volumes += array.volumes.size();
        }
        ASSERT_TRUE(Await([&] {
            return Addresses("Logical drive").size() == volumes &&
                   Addresses("Disk").size() == disks;
        })) << ShellOutput({"-l", "all"})
            << Read(m_Root / "service.out");
    }
};

} // namespace ServiceTests
