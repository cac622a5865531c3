// Tests of the machine-wide actions: the restart runs the configured commands without a shell
// until one succeeds (recorded by a stand-in script, never the real ones), the speaker keeps its
// pace where it cannot sound, and driver versions come from the loaded modules' version files.
#include "FixtureTree.h"
#include "Linux/TlxxSystemActions_Linux.h"
#include "TlxxSystem.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <sstream>

using TLXX::CSystem;
using TLXX::Platform::CSystemCommand;
namespace fs = std::filesystem;

namespace {

// Replaces the restart commands for one test, so that no test can restart the machine.
class RebootCommands : public ::testing::Test {
protected:
    void SetUp() override {
        m_Previous = TLXX::Platform::SetRebootCommands({});
        m_Calls = m_Tree.Root() / "calls";
    }
    void TearDown() override { TLXX::Platform::SetRebootCommands(m_Previous); }

    // A program that appends its name and arguments, one per line, to the calls file and ends
    // with the exit code.
    std::string Recorder(const std::string& name, int exitCode) {
        const std::string path = (m_Tree.Root() / name).string();
        m_Tree.Write(name, "#!/bin/sh\nprintf '%s\\n' \"$(basename \"$0\")\" \"$@\" >> '" +
                               m_Calls.string() + "'\nexit " + std::to_string(exitCode) + "\n");
        fs::permissions(path, fs::perms::owner_all);
        return path;
    }

    std::string Calls() const {
        std::ifstream stream(m_Calls);
        std::ostringstream text;
        text << stream.rdbuf();
        return text.str();
    }

    CFixtureTree m_Tree;
    fs::path m_Calls;
    std::vector<CSystemCommand> m_Previous;
};

} // namespace

TEST(RebootDefaults, AskSystemdThenShutdownWithTheReason) {
    const std::vector<CSystemCommand> commands = TLXX::Platform::GetRebootCommands();
    ASSERT_EQ(commands.size(), 2u);
    EXPECT_EQ(commands[0].m_Program, "systemctl");
    EXPECT_EQ(
        commands[0].m_Arguments,
        (std::vector<std::string>{"reboot", "--no-ask-password",
                                  "--message=Rebooting system due to RAID configuration changes"}));
    EXPECT_EQ(commands[1].m_Program, "shutdown");
    EXPECT_EQ(commands[1].m_Arguments,
              (std::vector<std::string>{"-r", "now",
                                        "Rebooting system due to RAID configuration changes"}));
}

TEST_F(RebootCommands, RunsTheCommandsInOrderUntilOneSucceeds) {
    const std::string injected = "--message=a; touch '" + (m_Tree.Root() / "ran").string() + "'";
    TLXX::Platform::SetRebootCommands({
        {(m_Tree.Root() / "missing").string(), {"reboot"}},
        {Recorder("refuses", 1), {"reboot", injected}},
        {Recorder("restarts", 0), {"-r", "now"}},
        {Recorder("never", 0), {"-r"}},
    });
    CSystem::Reboot();
    EXPECT_EQ(Calls(), "refuses\nreboot\n" + injected + "\nrestarts\n-r\nnow\n");
    // The arguments reach the program as words; nothing in them is run.
    EXPECT_FALSE(fs::exists(m_Tree.Root() / "ran"));
}

TEST_F(RebootCommands, ReportsWhenNoCommandSucceeds) {
    TLXX::Platform::SetRebootCommands({{Recorder("refuses", 1), {}}});
    EXPECT_FALSE(TLXX::Platform::RequestReboot());
    EXPECT_EQ(Calls(), "refuses\n");
}

TEST(Speaker, KeepsThePaceWhereItCannotSound) {
    CFixtureTree tree;
    tree.Write("dev/tty0", "not a console\n"); // the speaker call fails on it
    tree.Install();
    for (const uint32_t frequency : {440u, 0u, 40000u}) {
        const auto start = std::chrono::steady_clock::now();
        CSystem::Beep(frequency, 30);
        EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(30))
            << frequency;
    }
    fs::remove(tree.Root() / "dev" / "tty0"); // no console at all
    const auto start = std::chrono::steady_clock::now();
    CSystem::Beep(3520, 20);
    EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(20));
}

TEST(ModuleVersion, ReadsTheLoadedModulesVersionUpToItsFirstBlank) {
    CFixtureTree tree;
    tree.Write("sys/module/ahci/version", "3.0\n")
        .Write("sys/module/megaraid_sas/version", "07.719.03.00-rc1 (build 7)\n")
        .Write("sys/module/nvme_core/version", "1.0\n")
        .Folder("sys/module/nvme/parameters") // loaded, states no version
        .Write("sys/module/empty/version", "\n");
    tree.Install();
    const struct {
        const char* m_Name;
        const char* m_Version;
    } cases[] = {
        {"ahci", "3.0"},
        {"AHCI", "3.0"}, // without regard to case
        {"megaraid_sas", "07.719.03.00-rc1"},
        {"nvme-core", "1.0"}, // '-' and '_' name the same module
        {"nvme", ""},
        {"empty", ""},
        {"stornvme", ""},
        {"ahc", ""},
        {"", ""},
        {"../module/ahci", ""},
    };
    for (const auto& c : cases) {
        std::string version = "stale";
        CSystem::GetModuleVersion(c.m_Name, version);
        EXPECT_EQ(version, c.m_Version) << c.m_Name;
    }
}

TEST(PciVendorName, IsTheVendorsLineOfThePciIdListAndEmptyWithoutOne) {
    CFixtureTree tree;
    tree.Write("usr/share/misc/pci.ids", "# comment 1b36  Not a vendor\n"
                                         "1af4  Red Hat, Inc.\n"
                                         "\t1af4  Virtio device of no vendor line\n"
                                         "1b36  Red Hat, Inc.\n"
                                         "\t0010  QEMU NVM Express Controller\n"
                                         "144d  Samsung Electronics Co Ltd  \r\n"
                                         "abcd  \n"
                                         "C 01  Mass storage controller\n");
    tree.Install();
    const struct {
        std::uint16_t m_Id;
        const char* m_Name;
    } cases[] = {
        {0x1b36, "Red Hat, Inc."},
        {0x144d, "Samsung Electronics Co Ltd"}, // trailing blanks and a carriage return cut
        {0x0010, ""},                           // a device of a vendor, not a vendor
        {0xabcd, ""},                           // a line without a name
        {0x0001, ""},
    };
    for (const auto& c : cases) {
        std::string name = "stale";
        CSystem::GetPciVendorName(c.m_Id, name);
        EXPECT_EQ(name, c.m_Name) << std::hex << c.m_Id;
    }
    // The other place Debian's list may stand, when the first is not there.
    std::filesystem::remove(tree.Root() / "usr" / "share" / "misc" / "pci.ids");
    tree.Write("usr/share/hwdata/pci.ids", "15b7  Sandisk Corp\n");
    std::string name;
    CSystem::GetPciVendorName(0x15b7, name);
    EXPECT_EQ(name, "Sandisk Corp");
    std::filesystem::remove(tree.Root() / "usr" / "share" / "hwdata" / "pci.ids");
    CSystem::GetPciVendorName(0x15b7, name);
    EXPECT_EQ(name, "");
}
