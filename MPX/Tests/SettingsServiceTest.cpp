// The settings of the installed service as its administrator meets them: values written by hand
// that are not used as they stand are told at the start, naming the key, the value and what is used
// instead, and every setter refuses them; a command line that changed nothing ends with a code
// other than 0; and a port that the service does not take falls back to one where the command line,
// REST and the GUI all reach it.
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

// vxcore.ini and vxloader.ini written by hand with values that are not used as they stand: numbers
// outside their property's range, words that are none of the switch's or choice's, file and folder
// names the core cannot use, blanks dropped between two words, a REST port that is no port, an
// address the REST module cannot listen on. The start tells each once, on the console and in the
// system log, naming the file, the key, the value and what is used instead; the service uses that
// (the command line lists it), the events of the run reach the event log file under the name used
// instead, and the command line and REST refuse each value where a client can set it.
TEST_F(SettingsTest, ValuesWrittenByHandThatAreNotUsedAsTheyStandAreToldAndRefusedByEverySetter) {
    const struct {
        const char* file;
        const char* section;
        const char* key;
        const char* written;
        const char* told;
        const char* object; // where the command line lists and sets it, when a client can
        const char* shown;  // its listing's field
        const char* used;   // how the listing begins
        const char* word;   // the command line's
        const char* rest;   // the REST resource of the field
        const char* json;   // the value as REST is given it
    } cases[] = {
        {"vxcore.ini", "Config", "PollInterval", "0",
         "PollInterval \"0\" lies outside 2 to 255; 2 is used", "21/0", "Poll interval", "2 s",
         "poll_interval", "/manager/pollInterval", "0"},
        {"vxcore.ini", "Config", "BackupName", "/proc/saved.xml",
         "BackupName \"/proc/saved.xml\" is no file name of letters, digits, \"-\", \"_\" and "
         "\".\" in the storage folder; RAIDConfiguration.xml is used",
         "21/0", "Backup file", "RAIDConfiguration.xml", "backup_file", "/manager/backupFile",
         "\"/proc/saved.xml\""},
        {"vxcore.ini", "Config", "SenseLogDelay", "30",
         "SenseLogDelay \"30\" lies outside 0 to 10; 10 is used", "21/0", "Sense log delay",
         "10 min", "sense_log_delay", "/manager/senseLogDelay", "30"},
        {"vxcore.ini", "Config", "DisplayRPM", "sometimes",
         "DisplayRPM \"sometimes\" is neither enabled nor disabled; enabled is used", nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr},
        {"vxcore.ini", "Config", "StoragePath", "relative/folder",
         "StoragePath \"relative/folder\" is no absolute path of an existing folder; ", nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr},
        {"vxcore.ini", "Logging", "TextFileLogging", "yes",
         "TextFileLogging \"yes\" is neither enabled nor disabled; disabled is used", "21/1",
         "Text format (additionally)", "Disabled", "text_format_additionally",
         "/logs/file/textLogging", "\"yes\""},
        {"vxcore.ini", "Logging", "FileName", "Events+1.xml",
         "FileName \"Events+1.xml\" is no file name of letters, digits, \"-\", \"_\" and \".\" in "
         "the storage folder; RAIDLog.xml is used",
         "21/1", "File name", "RAIDLog.xml", "file_name", "/logs/file/fileName",
         "\"Events+1.xml\""},
        {"vxcore.ini", "Logging", "FileSize", "1",
         "FileSize \"1\" lies outside 2 to 255; 2 is used", "21/1", "File size", "2 MB",
         "file_size", "/logs/file/fileSize", "1"},
        {"vxcore.ini", "Logging", "LogMethod", "circular",
         "LogMethod \"circular\" is neither Rotation nor RoundRobin; Rotation is used", "21/1",
         "Log method", "Rotation", "log_method", "/logs/file/logMethod", "\"circular\""},
        {"vxcore.ini", "Logging", "FileRotate", "0",
         "FileRotate \"0\" lies outside 1 to 10; 1 is used", "21/1", "Max. save files", "1",
         "max_save_files", "/logs/file/maxSaveFiles", "0"},
        {"vxcore.ini", "Logging", "FileLogLevel", "9",
         "FileLogLevel \"9\" lies outside 0 to 3; 3 is used", "21/1", "Log level", "Error",
         "log_level", "/logs/file/logLevel", "9"},
        {"vxcore.ini", "Logging", "MailLogSMTPPort", "99999",
         "MailLogSMTPPort \"99999\" lies outside 1 to 65535; 25 is used", "21/5", "SMTP port", "25",
         "smtp_port", "/logs/mail/smtpPort", "99999"},
        {"vxcore.ini", "Logging", "MailLogSMTPProtocol", "smtpx",
         "MailLogSMTPProtocol \"smtpx\" is neither smtp nor smtps; smtp is used", "21/5",
         "SMTP protocol", "smtp", "smtp_protocol", "/logs/mail/smtpProtocol", "\"smtpx\""},
        {"vxcore.ini", "Logging", "MailLogRecipient", "admin@example.com other@example.com",
         "the blanks inside the value of MailLogRecipient are dropped, as they are outside "
         "quotes: it is read as \"admin@example.comother@example.com\"",
         "21/5", "Recipient E-mail address", "admin@example.comother@example.com",
         "recipient_email_address", "/logs/mail/recipientEmailAddress",
         "\"admin@example.com other@example.com\""},
        {"vxloader.ini", "vxloader", "AllowHTTP", "3",
         "AllowHTTP \"3\" is none of 0, 1 and 2; 0 is used", nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr},
        {"vxloader.ini", "vxloader", "ClientSecurity", "3",
         "ClientSecurity \"3\" is none of 0, 1, 2 and 4; 0 is used", nullptr, nullptr, nullptr,
         nullptr, nullptr, nullptr},
        {"vxloader.ini", "vxloader", "RESTPort", "abc",
         "RESTPort \"abc\" is no TCP port; 34246 is used", nullptr, nullptr, nullptr, nullptr,
         nullptr, nullptr},
        {"vxloader.ini", "vxweb", "SessionLifetime", "5",
         "SessionLifetime \"5\" is no whole number of 300 to 604800; 28800 is used", nullptr,
         nullptr, nullptr, nullptr, nullptr, nullptr},
        {"vxloader.ini", "vxweb", "HttpsAddresses", "*",
         "HttpsAddresses \"*\" is no address of this machine with a port of 1 to 65535; no "
         "listener is opened for it",
         nullptr, nullptr, nullptr, nullptr, nullptr, nullptr},
    };
    {
        TLX::INI_Files::CIniFile loader;
        loader.Lock(m_Root / "bin" / "vxloader.ini", 2000);
        for (const auto& c : cases)
            if (std::string(c.file) == "vxloader.ini")
                loader[c.section][c.key].SetValue(std::string(c.written));
        loader.Flush(2000);
    }
    std::string core = "[Config]\n";
    for (const char* section : {"Config", "Logging"}) {
        if (std::string(section) == "Logging")
            core += "[Logging]\nMailLogging=enabled\nMailLogSMTPServer=127.0.0.1\n";
        for (const auto& c : cases)
            if (std::string(c.file) == "vxcore.ini" && std::string(c.section) == section)
                core += std::string(c.key) + "=" + c.written + "\n";
    }
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << core << "[Libraries]\nLibrary=plgtest\n";
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Console();

    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        const std::string line = ConsoleLine(c.told);
        EXPECT_FALSE(line.empty()) << Console();
        EXPECT_EQ(line.rfind((m_Root / "bin" / c.file).string(), 0), 0u) << line;
        EXPECT_EQ(Console().find(c.told), Console().rfind(c.told)) << "told once";
        EXPECT_TRUE(Await([&] { return SystemLogHolds(line); })) << line;
        if (c.object == nullptr)
            continue;
        const std::string listed = ShellOutput({"-l", c.object});
        EXPECT_EQ(Shown(listed, c.shown).rfind(c.used, 0), 0u) << listed;
        const std::string settings = Read(m_Root / "bin" / "vxcore.ini");
        int status = 0;
        const std::string shell =
            ShellOutput({"-s", c.object, c.word, c.written, "-quiet"}, &status);
        EXPECT_NE(status, 0) << shell;
        const std::string put =
            Https("/api/v1" + std::string(c.rest),
                  {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                   "-X", "PUT", "--data", std::string("{\"value\":") + c.json + "}"});
        EXPECT_FALSE(Status(put, '2')) << put;
        EXPECT_EQ(Read(m_Root / "bin" / "vxcore.ini"), settings);
    }
    // REST reads the event log file used instead (it showed none).
    const std::string file = Https("/api/v1/logs/file", {"-H", "Authorization: Bearer " + token});
    EXPECT_EQ(Member(file, "fileName"), (m_Root / "storage" / "RAIDLog.xml").string()) << file;
    // The events of the run reach the event log file under the name used instead.
    EXPECT_EQ(Shell({"-e", "64/10", "locate", "-quiet"}), 0);
    EXPECT_TRUE(Await([&] {
        return Read(m_Root / "storage" / "RAIDLog.xml").find("EventID=\"11098\"") !=
               std::string::npos;
    })) << Console();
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
