// The logical drives of the hardware families from the command line as an administrator reads and
// keeps them: the dispatcher loads the core, which loads a family's plugin over its simulated
// controller (the Marvell library's stand-in, found by its soname, with its state file, the VROC
// tool's stand-in with its own). The listing of a logical drive names its member disks, and a
// written configuration holds them, so that its restore makes a lost drive again on the same disks.
#include "MarvellSimulator.h"
#include "VerbsSessionFixture.h"
#include "VrocSimulator.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <optional>
#include <regex>
#include <string>
#include <vector>

namespace DpTests {
namespace {

// Both controllers on the PCI bus and the VROC driver loaded, for the whole program: the system
// services read the controller list once per process. Each plugin takes only its own controller.
class FamilyMachine : public ::testing::Environment {
public:
    void SetUp() override {
        tree.emplace();
        tree->PciDevice("0000:06:00.0", "0x010601", "0x1b4b", "0x9230");
        tree->PciDevice("0000:00:17.0", "0x010400", "0x8086", "0x2826")
            .Write("sys/module/iaStorB/version", "7.5.0.1152\n");
        tree->Install();
    }
    void TearDown() override { tree.reset(); }

private:
    std::optional<CFixtureTree> tree;
};

const auto* const environment = ::testing::AddGlobalTestEnvironment(new FamilyMachine);

class FamilyVerbsTest : public VerbsSessionTest {
protected:
    // The plugin and what it needs beside it in the install tree, loaded by the core alone.
    void Install(const std::string& plugin, const std::vector<std::string>& more) {
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const std::string& file : more) {
            fs::copy_file(build / file, m_Root / "bin" / file);
        }
        fs::copy_file(build / (plugin + ".so"), m_Root / "bin" / (plugin + ".so"));
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=" << plugin << "\n";
        std::ofstream(m_Root / "bin" / (plugin + ".ini")) << "[Settings]\nPollInterval=2\n";
    }

    void StartFamily() {
        WriteSettings(Keys("vxstore,vxcore,vxverbs", m_MoreKeys),
                      ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                          ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                          ModuleSection("vxverbs", "vxverbs", 278, 0));
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            MPX::CDLL_Ecb_MPX* core = Core();
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    }

    // Waits for a condition that a scan of the plugin brings: a scan of the VROC tool runs it
    // three times, which a loaded machine may take long for. The bound only keeps a regression
    // from hanging the run.
    bool AwaitScan(const std::function<bool()>& condition) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(90);
        while (!PollUntil(condition)) {
            if (std::chrono::steady_clock::now() > limit)
                return false;
        }
        return true;
    }

    // The addresses of the tree's lines that name an object of the kind, in tree order; waits
    // until there are that many.
    std::vector<std::string> AwaitListed(const std::string& kind, std::size_t count) {
        std::vector<std::string> addresses;
        AwaitScan([&] {
            addresses.clear();
            const std::string tree = Run({"-l"}).Text(0);
            const std::regex line("([0-9a-f]+/[0-9]+): " + kind);
            for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line);
                 it != std::sregex_iterator(); ++it) {
                addresses.push_back((*it)[1]);
            }
            return addresses.size() >= count;
        });
        return addresses;
    }

    // The listing of a logical drive shows its one container with the disks whose serial numbers
    // are given, as their addresses in the tree.
    void ExpectMembers(const std::string& logicalDrive, const std::vector<std::string>& serials) {
        std::string disks;
        for (const std::string& address : AwaitListed("Disk", serials.size())) {
            const std::string text = Run({"-l", address}).Text(0);
            for (const std::string& serial : serials) {
                if (text.find(": " + serial + "\n") != std::string::npos) {
                    disks += address + " ";
                }
            }
        }
        const std::string listing = Run({"-l", logicalDrive}).Text(0);
        EXPECT_NE(listing.find("   Containers: 1\n   Disks: " + std::to_string(serials.size()) +
                               " --> ( " + disks + ") \n"),
                  std::string::npos)
            << listing;
        // Every property of the family's objects, the core's own on the logical drive too, shows
        // a value the command line can read.
        const std::string all = Run({"-l", "all"}).Text(0);
        EXPECT_NE(all.find("Logical drive"), std::string::npos) << all;
        EXPECT_EQ(all.find("invalid"), std::string::npos) << all;
    }

    // Writes the configuration, lets the family lose its logical drive and restores the
    // configuration: the drive comes back on the disks whose serial numbers are given.
    void ExpectRestoredAfterLoss(const std::function<void()>& lose,
                                 const std::vector<std::string>& serials) {
        const CliReply backup = Run({"-w", "21/3"});
        ASSERT_EQ(backup.Number(1), 0) << backup.Text(0);
        // The written configuration holds the members of the logical drive, each named by its
        // disk's unique id.
        const std::string& written = backup.Text(0);
        std::size_t members = 0;
        for (std::size_t at = written.find("<Drive ID="); at != std::string::npos;
             at = written.find("<Drive ID=", at + 1)) {
            members += written.compare(written.find(' ', at + 10), 10, " UniqueID=") == 0 ? 1 : 0;
        }
        EXPECT_EQ(members, serials.size()) << written;

        lose();
        ASSERT_TRUE(AwaitScan(
            [&] { return Run({"-l"}).Text(0).find(": Logical drive") == std::string::npos; }));
        auto client = Connect();
        const CliReply question = client->Command({"-r", backup.Text(0)});
        ASSERT_EQ(question.Code, 4096u) << question.Text(0);
        const CliReply restored = client->Answer(3, question.Text(1), "yes");
        EXPECT_EQ(restored.Number(1), 0) << restored.Text(0);
        const std::vector<std::string> drives = AwaitListed("Logical drive", 1);
        ASSERT_EQ(drives.size(), 1u);
        ExpectMembers(drives[0], serials);
    }
};

TEST_F(FamilyVerbsTest, AMarvellLogicalDriveIsListedWithItsMembersAndRestoredOnThem) {
    MarvellTest::CMarvellSimulator simulator((m_Root / "bin" / "mv_api.json").string());
    MarvellTest::SimMachine machine;
    machine.adapters = {MarvellTest::MirrorAdapter()};
    simulator.Write(machine);
    // The library's stand-in, found by its soname on the tests' loader path, reads this state
    // file; no thread of a core runs yet.
    simulator.Install();
    Install("plgchipraid", {});
    StartFamily();
    const std::vector<std::string> drives = AwaitListed("Logical drive", 1);
    ASSERT_EQ(drives.size(), 1u);
    ExpectMembers(drives[0], {"S0", "S1"});
    ExpectRestoredAfterLoss(
        [&] {
            MarvellTest::SimMachine lost = machine;
            lost.adapters[0].logicalDrives.clear();
            for (MarvellTest::SimDisk& disk : lost.adapters[0].disks) {
                disk.raidStatus = 1;
            }
            simulator.Write(lost);
        },
        {"S0", "S1"});
    Stop();
}

TEST_F(FamilyVerbsTest, AVrocVolumeIsListedWithItsMembersAndRestoredOnThem) {
    VrocTest::CVrocSimulator simulator((m_Root / "bin").string());
    simulator.InstallTool("7.5");
    const VrocTest::SimController controller = VrocTest::MirroredController();
    simulator.Write({controller});
    Install("plgcpuraid", {});
    StartFamily();
    const std::vector<std::string> drives = AwaitListed("Logical drive", 1);
    ASSERT_EQ(drives.size(), 1u);
    ExpectMembers(drives[0], {"S1", "S2"});
    ExpectRestoredAfterLoss(
        [&] {
            VrocTest::SimController lost = controller;
            lost.arrays.clear();
            for (VrocTest::SimDisk& disk : lost.disks) {
                disk.usage = "Pass through";
            }
            simulator.Write({lost});
        },
        {"S1", "S2"});
    Stop();
}

} // namespace
} // namespace DpTests
