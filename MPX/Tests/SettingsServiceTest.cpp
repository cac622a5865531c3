// The settings of the installed service as its administrator meets them: a command line that
// changed nothing ends with a code other than 0, and a port that the service does not take falls
// back to one where the command line, REST and the GUI all reach it.
#include "ChildProcess.h"
#include "ServiceFixture.h"
#include "TestCertificates.h"

#include "CliProtocol.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <utility>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace ServiceTests;

class SettingsTest : public ServiceTest {
protected:
    // A restart that does not wait: a kill spares the test the dispatcher's hold of a stop in the
    // first seconds after a start.
    void Kill() {
        kill(m_Pid, SIGKILL);
        WaitForExit(60s);
    }

    // Sets keys of the dispatcher's section, as an administrator edits the file.
    void SetLoaderKeys(const std::vector<std::pair<std::string, std::string>>& keys) const {
        TLX::INI_Files::CIniFile ini;
        ini.Lock(m_Root / "bin" / "vxloader.ini", 2000);
        for (const auto& [key, value] : keys)
            ini["vxloader"][key].SetValue(value);
        ini.Flush(2000);
    }

    // The command line with the arguments and that typed on its input; its output, and its exit
    // code in status.
    std::string Typed(const std::vector<std::string>& args, const std::string& typed,
                      int& status) const {
        std::vector<std::string> command{"/bin/sh", "-c", "printf %s \"$0\" | \"$@\"", typed,
                                         (m_Root / "vxshell").string()};
        command.insert(command.end(), args.begin(), args.end());
        return VxTest::Output(command, status);
    }
};

// Commands that change nothing, each in the way a script meets it: a confirmation answered with
// another word or not at all, the command line's own questions (a certificate import, the
// overwrite of an output file), an object or property that is not there, a value the core refuses
// or that lies outside the property's range, a property that is not settable. Each ends with a
// code other than 0 and leaves the settings as they were; a set that is done ends with 0.
TEST_F(SettingsTest, ACommandThatChangesNothingEndsWithACodeOtherThanZero) {
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    const VxTest::CTestCertificates certificates;
    const std::string certificate = certificates.Certificate(VxTest::CTestCertificates::TRUSTED);
    const std::string key = certificates.Key(VxTest::CTestCertificates::TRUSTED);
    const std::string written = (m_Root / "configuration.txt").string();
    std::ofstream(written) << "kept";
    const struct {
        const char* name;
        std::vector<std::string> args;
        const char* typed;
        int code;
        const char* said;
    } cases[] = {
        {"ConfirmationAnsweredNo",
         {"-s", "21/3", "admin_group", "nobody"},
         "n\n",
         HUBVERBS::CLI_EXIT_NOT_CONFIRMED,
         "Answer was 'n'. Abort."},
        {"ConfirmationNotAnswered",
         {"-s", "21/3", "admin_group", "nobody"},
         "",
         HUBVERBS::CLI_EXIT_NOT_CONFIRMED,
         "Answer was ''. Abort."},
        {"ImportNotConfirmed",
         {"-i", certificate, key},
         "no\n",
         HUBVERBS::CLI_EXIT_NOT_CONFIRMED,
         "Are you sure to import new certificate?"},
        {"OverwriteNotConfirmed",
         {"-w", "all", written},
         "n\n",
         HUBVERBS::CLI_EXIT_NOT_CONFIRMED,
         "Are you sure to overwrite"},
        {"UnknownProperty", {"-s", "21/0", "no_such_property", "5"}, "", 3, "not found"},
        {"UnknownObject", {"-s", "99/9", "poll_interval", "5"}, "", 3, "not found"},
        {"ValueTheCoreRefuses",
         {"-s", "21/1", "file_name", "/proc/RAIDLog.xml", "-quiet"},
         "",
         1,
         "was not set: "},
        {"ValueOutOfRange", {"-s", "21/0", "poll_interval", "1"}, "", 13, "out of range [2 - 255]"},
        {"PropertyNotSettable", {"-s", "64/10", "name", "x"}, "", 6, "is not settable"},
        {"SetDone", {"-s", "21/0", "poll_interval", "5", "-quiet"}, "", 0, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string loader = Read(m_Root / "bin" / "vxloader.ini");
        const std::string core = Read(m_Root / "bin" / "vxcore.ini");
        int status = -1;
        const std::string output = Typed(c.args, c.typed, status);
        EXPECT_EQ(status, c.code) << output;
        EXPECT_NE(output.find(c.said), std::string::npos) << output;
        EXPECT_EQ(Read(written), "kept");
        EXPECT_EQ(Read(m_Root / "bin" / "vxloader.ini"), loader);
        if (c.code != 0) {
            EXPECT_EQ(Read(m_Root / "bin" / "vxcore.ini"), core);
        }
    }
    EXPECT_EQ(Setting("vxcore.ini", "Config", "PollInterval"), "5");
    Kill();
}

// A Port in vxloader.ini that the service does not take (0, beyond the TCP ports, no number): the
// start tells it, naming the key, the value and the port used instead, and on that port the
// command line, REST and the GUI's connect are all answered. The service runs in a network of the
// test's own, where no other program holds that port.
class PortFallbackTest : public SettingsTest, public ::testing::WithParamInterface<const char*> {};

TEST_P(PortFallbackTest, TheCommandLineRestAndTheGuiReachTheServiceOnThePortItFallsBackTo) {
    std::string why;
    if (!VxTest::OwnNetwork(why))
        GTEST_SKIP() << why;
    const fs::path build = std::getenv("VX_BUILD_DIR");
    for (const char* library : {"vqterm.so", "vxpanel.so"})
        fs::copy_file(build / "bin" / library, m_Root / "bin" / library);
    fs::copy_file(VX_SOURCE_DIR "/SJTerminal/Install/vqterm.ini", m_Root / "bin" / "vqterm.ini");
    SetLoaderKeys({{"Port", GetParam()}});
    m_ServedPort = "3173";
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    const std::string told =
        std::string("Port ") + (std::string(GetParam()) == "abc" ? "\"" : "") + GetParam();
    const std::string report = ConsoleLine(told);
    EXPECT_NE(report.find("3173 is used instead"), std::string::npos) << Console();
    EXPECT_TRUE(Await([&] { return SystemLogHolds(report); })) << report;

    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Console();
    EXPECT_TRUE(Status(Https("/api/v1/adapters", {"-H", "Authorization: Bearer " + token}), '2'));
    const std::string connect = Https("/SJT/CtrlConnect.sjt", {});
    EXPECT_TRUE(Status(connect, '2')) << connect;
    EXPECT_NE(connect.find("Main.CreateSession"), std::string::npos) << connect;
    EXPECT_EQ(Setting("vxloader.ini", "vxloader", "Port"), GetParam());
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Ports, PortFallbackTest, ::testing::Values("0", "70000", "abc"),
                         [](const auto& tested) { return std::string("Port_") + tested.param; });

} // namespace
