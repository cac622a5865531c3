// The agent's settings file as the agent's start reads it: damaged in each way an administrator
// meets it between a stop and a start, it is told once by name with what the agent takes instead,
// the values before the damage are the file's and the rest come from its installed default.
#include "AgentSettings.h"
#include "RecordDamage.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <string>

namespace AgentTests {
namespace {

using VxTest::RecordDamage;

// The half of the file falls into the key PWait: the debug level before it is the file's own.
const std::string SETTINGS = "[Debug]\n"
                             "FileDebugLevel=3\n"
                             "[CurrentVersion]\n"
                             "PWait=a-value-that-the-half-of-the-file-falls-into\n"
                             "[Setup]\n"
                             "VendorFile=/etc/own-vendor.ini\n";
const std::string SHIPPED = "[Debug]\n"
                            "FileDebugLevel=0\n"
                            "[CurrentVersion]\n"
                            "PWait=60\n"
                            "[Setup]\n"
                            "VendorFile=/etc/vqVendor.ini\n";

class AgentSettingsDamage : public ::testing::TestWithParam<RecordDamage> {};

TEST_P(AgentSettingsDamage, IsToldOnceAndTheInstalledDefaultGivesWhatItLost) {
    const VxTest::TempFolder folder("agent-settings");
    const std::string file = folder.File("vxmibagent.ini");
    folder.Write("vxmibagent.ini", SETTINGS);
    folder.Write("vxmibagent.ini.default", SHIPPED);
    ASSERT_LT(SETTINGS.find("PWait="), SETTINGS.size() / 2);
    ASSERT_GT(SETTINGS.find("[Setup]"), SETTINGS.size() / 2);
    VxTest::Damage(file, GetParam());

    SNMP::CAgentSettings settings;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(settings.Read(file));
    const std::string console = ::testing::internal::GetCapturedStderr();
    std::string problem;
    switch (GetParam()) {
    case RecordDamage::CUT:
        problem = "it is cut short (its last line lacks its line end)";
        break;
    case RecordDamage::GARBLED:
        problem = "it is garbled (line 4 holds bytes of no text)";
        break;
    case RecordDamage::UNREADABLE:
        problem = std::string("it cannot be read (") + std::strerror(ELOOP) + ")";
        break;
    default:
        problem = VxTest::KeptRecordProblem(GetParam());
    }
    EXPECT_NE(console.find("vxmibagent: The settings file " + file +
                           " could not be read whole: " + problem + "; the agent takes "),
              std::string::npos)
        << console;
    EXPECT_NE(console.find(file + ".default"), std::string::npos) << console;
    const bool partRead = GetParam() == RecordDamage::CUT || GetParam() == RecordDamage::GARBLED;
    EXPECT_EQ(settings.GetNumber("Debug", "FileDebugLevel"), partRead ? 3u : 0u);
    EXPECT_EQ(settings.GetNumber("CurrentVersion", "PWait"), 60u);
    EXPECT_EQ(settings.GetText("Setup", "VendorFile"), "/etc/vqVendor.ini");

    // The dynamic update reads it again: the same damage is not told again.
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(settings.Read(file));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

INSTANTIATE_TEST_SUITE_P(Damages, AgentSettingsDamage, ::testing::ValuesIn(VxTest::RECORD_DAMAGES),
                         [](const auto& tested) { return VxTest::TestName(tested.param); });

// A file that the service reads (its own settings, for the port) is never told by the agent.
TEST(AgentSettings, AFileReadWithoutTellingIsNotToldButReadTheSameWay) {
    const VxTest::TempFolder folder("agent-settings");
    const std::string file = folder.File("vxloader.ini");
    folder.Write("vxloader.ini", "");
    folder.Write("vxloader.ini.default", "[vxloader]\nPort=3173\n");
    SNMP::CAgentSettings settings;
    ::testing::internal::CaptureStderr();
    ASSERT_TRUE(settings.Read(file, false));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
    EXPECT_EQ(settings.GetNumber("vxloader", "Port"), 3173u);
}

// The file and its installed default both gone, which no install leaves: told once, and the
// built-in defaults hold.
TEST(AgentSettings, AFileGoneWithItsInstalledDefaultIsTold) {
    const VxTest::TempFolder folder("agent-settings");
    const std::string file = folder.File("vxmibagent.ini");
    SNMP::CAgentSettings settings;
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(settings.Read(file));
    const std::string console = ::testing::internal::GetCapturedStderr();
    EXPECT_NE(console.find("vxmibagent: The settings file " + file +
                           " could not be read whole: it is not there; the agent takes the "
                           "built-in defaults"),
              std::string::npos)
        << console;
    EXPECT_NE(console.find(file + ".default is not there"), std::string::npos) << console;
    EXPECT_EQ(settings.GetNumber("CurrentVersion", "PWait"), std::nullopt);
    ::testing::internal::CaptureStderr();
    EXPECT_FALSE(settings.Read(file));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

} // namespace
} // namespace AgentTests
