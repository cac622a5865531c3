// On a machine that holds a family's devices but not its vendor's software (the VROC tool, the
// PCIe SSD data-centre tool, the Fusion-io VSL library), the installed service starts without
// that family's plugin, which says once on the console that the software is not installed and
// nothing more: no "adapter count is 0", which tells a machine without the devices (the VROC
// plugin said nothing, the PCIe SSD and Fusion-io plugins only that).
#include "ServiceFixture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using namespace ServiceTests;

struct MissingCase {
    const char* name;
    const char* plugin;
    const char* told;
};

void PrintTo(const MissingCase& tested, std::ostream* out) {
    *out << tested.name;
}

class MissingVendorTest : public FamilyServiceTest,
                          public ::testing::WithParamInterface<MissingCase> {};

TEST_P(MissingVendorTest, APluginWhoseVendorSoftwareIsMissingSaysSoOnceAndLeavesItselfOut) {
    const std::string plugin = GetParam().plugin;
    // The tool's folder is there, empty.
    const fs::path empty = m_Root / "vendor";
    fs::create_directories(empty);
    Install(plugin, "ToolFolder=" + empty.string() + "\n");
    m_Sim.Load(R"({"controllers": []})");
    if (plugin == "plgcpuraid") {
        m_Sim.Tree()
            .PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
            .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
    } else if (plugin == "plgdcssd") {
        m_Sim.Tree()
            .PciDevice("0000:5e:00.0", "0x010802", "0x8086", "0x0953")
            .Write("sys/devices/fixture/nvme0/address", "0000:5e:00.0\n")
            .Link("sys/block/nvme0n1/device", "../../devices/fixture/nvme0");
    } else {
        m_Sim.Tree().PciDevice("0000:07:00.0", "0x018000", "0x1aed", "0x1005");
    }
    // The system loader's own folders and the tree's, as on a machine where the service is
    // installed: no vendor stand-in among them.
    ::unsetenv("LD_LIBRARY_PATH");
    const char* path = std::getenv("PATH");
    const std::string saved = path != nullptr ? path : "";
    ::setenv("PATH", "/usr/bin:/bin", 1);
    StartOnTree();
    ::setenv("PATH", saved.c_str(), 1);
    ASSERT_TRUE(Operational()) << Console();
    const std::string told = plugin + ":  Initialize:  " + GetParam().told + " is not installed (";
    // The plugin's start has ended once the core took up the plugins: its line is there then.
    ASSERT_TRUE(Await([&] { return Console().find(told) != std::string::npos; })) << Console();
    const std::string output = Console();
    EXPECT_EQ(Occurrences(output, told), 1u) << output;
    EXPECT_EQ(output.find(plugin + ":  Initialize:  adapter count"), std::string::npos) << output;
}

INSTANTIATE_TEST_SUITE_P(
    Families, MissingVendorTest,
    ::testing::Values(MissingCase{"VROC", "plgcpuraid", "the VROC tool"},
                      MissingCase{"PCIeSSD", "plgdcssd", "the SSD data-centre tool"},
                      MissingCase{"Fusionio", "plgiomem",
                                  "the VSL management library libvsl_abstraction.so"}),
    [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
