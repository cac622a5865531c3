// The event record of the installed service as its administrator meets it: one logging setting
// written on the command line leaves every log as it was after a restart; lines of the settings
// files that the reader cannot take are told at the start and kept by a rewrite; TLS settings whose
// key and certificate cannot serve are told at the start, while HTTPS serves a pair made for the
// run; a mail server that refuses one of two recipients still mails the other; a full file system
// under the event log file is told once, and once again when the file is written again, with no
// event lost; and a stop on a full disk leaves the events kept meanwhile in the file for the next
// start, or tells how many it could not write.
#include "ChildProcess.h"
#include "ServiceFixture.h"
#include "SmtpTestPeer.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <chrono>
#include <ctime>
#include <fstream>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace ServiceTests;

constexpr int EVT_PD_LOCATE_START = 11098;
constexpr int EVT_LOG_FILE_NOT_WRITTEN = 11115;
constexpr int EVT_LOG_FILE_WRITTEN_AGAIN = 11116;
constexpr int EVT_RECORD_WRITTEN_AGAIN = 11121;
constexpr int EVT_MAIL_RECIPIENT_REFUSED = 11117;

// The core's settings as the installation ships them, the test plugin alone behind the core.
std::string InstalledCoreSettings() {
    std::ifstream in(VX_SOURCE_DIR "/MPX/Install/vxcore.ini");
    std::ostringstream text;
    text << in.rdbuf();
    const std::string shipped = text.str();
    return shipped.substr(0, shipped.find("[Libraries]")) + "[Libraries]\nLibrary=plgtest\n";
}

class EventRecordTest : public ServiceTest {
protected:
    // The switch of a logger as the command line lists it ("Enabled", "Disabled").
    std::string Logging(const std::string& logger) const {
        const std::string shown = Shown(ShellOutput({"-l", logger}), "Logging");
        return shown.substr(0, shown.find(','));
    }

    // Locates a disk of the test plugin: one event.
    void Locate(const std::string& disk) {
        EXPECT_EQ(Shell({"-e", disk, "locate", "-quiet"}), 0) << disk;
    }

    // The certificate that a hand-shake on the service port gets, in PEM; empty when none got one.
    std::string ServedCertificate() const {
        const std::string port = Setting("vxloader.ini", "vxloader", "Port");
        const std::string command = std::string(VX_TEST_OPENSSL) +
                                    " s_client -connect 127.0.0.1:" + port +
                                    " -servername localhost </dev/null 2>/dev/null | " +
                                    VX_TEST_OPENSSL + " x509 2>/dev/null";
        int status = -1;
        return VxTest::Output({"/bin/sh", "-c", command}, status);
    }

    // The answer to a REST write of a mail setting (its field, a text value), as Https gives it.
    std::string PutMailSetting(const std::string& token, const std::string& field,
                               const std::string& value) const {
        return Https("/api/v1/logs/mail/" + field, {"-H", "Authorization: Bearer " + token, "-H",
                                                    "Content-Type: application/json", "-X", "PUT",
                                                    "--data", "{\"value\":\"" + value + "\"}"});
    }
};

// One logging key written on the command line, and the three loggers' switches after a restart.
struct LoggingKey {
    const char* name;
    const char* logger;
    const char* property;
    const char* value;
    const char* section; // where the key lands in vxcore.ini
    const char* key;
    const char* fileLog;
    const char* systemLog;
    const char* mailLog;
};

void PrintTo(const LoggingKey& key, std::ostream* out) {
    *out << key.name;
}

class LoggingKeyTest : public EventRecordTest, public ::testing::WithParamInterface<LoggingKey> {};

TEST_P(LoggingKeyTest, WrittenAloneLeavesEveryLogAsItWasAfterARestart) {
    const LoggingKey& c = GetParam();
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc) << InstalledCoreSettings();
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    ASSERT_EQ(Logging("21/1"), "Enabled");
    ASSERT_EQ(Logging("21/2"), "Enabled");
    ASSERT_EQ(Logging("21/5"), "Disabled");
    EXPECT_EQ(Shell({"-s", c.logger, c.property, c.value, "-quiet"}), 0)
        << ShellOutput({"-s", c.logger, c.property, c.value}) << ShellOutput({"-l", c.logger});
    EXPECT_FALSE(Setting("vxcore.ini", c.section, c.key).empty())
        << Read(m_Root / "bin/vxcore.ini");
    Kill();

    StartService();
    ASSERT_TRUE(Operational()) << Console();
    EXPECT_EQ(Logging("21/1"), c.fileLog) << Read(m_Root / "bin/vxcore.ini");
    EXPECT_EQ(Logging("21/2"), c.systemLog) << Read(m_Root / "bin/vxcore.ini");
    EXPECT_EQ(Logging("21/5"), c.mailLog) << Read(m_Root / "bin/vxcore.ini");
    // Where the file log stays on, an event of this run reaches the event log file.
    if (std::string(c.fileLog) == "Enabled") {
        Locate("64/10");
        const fs::path log =
            m_Root / "storage" / (std::string(c.key) == "FileName" ? c.value : "RAIDLog.xml");
        EXPECT_TRUE(Await([&] { return !LoggedLines(Read(log), EVT_PD_LOCATE_START).empty(); }))
            << Console();
    }
    Kill();
}

const LoggingKey LOGGING_KEYS[] = {
    {"FileSize", "21/1", "file_size", "7", "Logging", "FileSize", "Enabled", "Enabled", "Disabled"},
    {"FileLogLevel", "21/1", "log_level", "warning", "Logging", "FileLogLevel", "Enabled",
     "Enabled", "Disabled"},
    {"FileName", "21/1", "file_name", "Events.xml", "Logging", "FileName", "Enabled", "Enabled",
     "Disabled"},
    {"LogMethod", "21/1", "log_method", "round_robin", "Logging", "LogMethod", "Enabled", "Enabled",
     "Disabled"},
    {"FileRotate", "21/1", "max_save_files", "4", "Logging", "FileRotate", "Enabled", "Enabled",
     "Disabled"},
    {"TextFileLogging", "21/1", "text_format_additionally", "enabled", "Logging", "TextFileLogging",
     "Enabled", "Enabled", "Disabled"},
    {"FileLogging", "21/1", "logging", "disabled", "Logging", "FileLogging", "Disabled", "Enabled",
     "Disabled"},
    {"SystemLogLevel", "21/2", "log_level", "error", "Logging", "SystemLogLevel", "Enabled",
     "Enabled", "Disabled"},
    {"SystemLogging", "21/2", "logging", "disabled", "Logging", "SystemLogging", "Enabled",
     "Disabled", "Disabled"},
    {"MailLogging", "21/5", "logging", "enabled", "Logging", "MailLogging", "Enabled", "Enabled",
     "Enabled"},
};

INSTANTIATE_TEST_SUITE_P(Keys, LoggingKeyTest, ::testing::ValuesIn(LOGGING_KEYS),
                         [](const auto& tested) { return std::string(tested.param.name); });

// Lines of the settings files that their reader cannot take (a section header without its "]", a
// quote that is not closed, a line that is neither a section, a key nor a comment) make the file
// one that does not read whole: the start tells it, naming the line; what the lines around them
// hold stays in force where nothing whole gives it; and nothing is written into the file, so that
// the lines stay for their owner to mend.
TEST_F(EventRecordTest,
       SettingsLinesTheReaderCannotTakeAreToldAsADamageAndNothingIsWrittenIntoThem) {
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << "[Logging\nFileSize=12\nMailLogSender=\"notices@example.com\nkeep this line\n"
           "[Libraries]\nLibrary=plgtest\n";
    std::string loader = Read(m_Root / "bin" / "vxloader.ini");
    const std::size_t header = loader.find("[vxloader]\n");
    const std::string loaderLine =
        std::to_string(std::count(loader.begin(), loader.begin() + header, '\n') + 2);
    loader.replace(header, 11, "[vxloader]\nloader line kept\n");
    std::ofstream(m_Root / "bin" / "vxloader.ini", std::ios::trunc) << loader;
    std::ofstream(m_Root / "DBG" / "trace.ini", std::ios::trunc) << "[Trace]\n_FileTrace=1\n";
    StartService();
    ASSERT_TRUE(Operational()) << Console();

    const std::string core = (m_Root / "bin" / "vxcore.ini").string();
    const std::string dispatcher = (m_Root / "bin" / "vxloader.ini").string();
    const std::string told[] = {
        "The settings file " + core +
            " could not be read whole: it is garbled (line 1 holds a section header without its "
            "\"]\")",
        "The settings file " + dispatcher + " could not be read whole: it is garbled (line " +
            loaderLine + " is neither a comment, a section nor a key and its value)"};
    const std::string console = Console();
    for (const std::string& text : told) {
        EXPECT_EQ(Occurrences(console, text), 1u) << text << "\n" << console;
    }
    // What is used instead: the section and the value as read.
    EXPECT_EQ(Shown(ShellOutput({"-l", "21/1"}), "File size").rfind("12 MB", 0), 0u)
        << ShellOutput({"-l", "21/1"});

    // A write through the command line is refused naming the file, and the first start's key is
    // not stored: both files keep their lines.
    const std::string before = Read(core);
    int status = 0;
    const std::string refused = ShellOutput({"-s", "21/1", "file_size", "7", "-quiet"}, &status);
    EXPECT_NE(status, 0) << refused;
    EXPECT_NE(refused.find("the settings file " + core), std::string::npos) << refused;
    EXPECT_EQ(Read(core), before);
    EXPECT_TRUE(Setting("vxloader.ini", "vxloader", "SslKey").empty());
    EXPECT_EQ(Read(dispatcher), loader);
    Kill();
}

// A certificate in the settings that does not load: the start says on the console, once, that the
// TLS set-up failed and why, beside the port it listens on.
TEST_F(EventRecordTest, ACertificateThatDoesNotLoadIsToldOnTheConsoleAtTheStart) {
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    Kill();
    ASSERT_FALSE(Setting("vxloader.ini", "vxloader", "SslCA").empty());
    TLX::INI_Files::CIniFile ini;
    ini.Lock(m_Root / "bin" / "vxloader.ini", 2000);
    ini["vxloader"]["SslCA"].SetValue(std::string("-----BEGIN CERTIFICATE-----|broken|"));
    ini.Flush(2000);
    fs::remove(m_Root / "service.out");

    StartService();
    ASSERT_TRUE(Operational()) << Console();
    const std::string text = "The TLS set-up failed: ";
    EXPECT_TRUE(Await([&] { return Console().find(text) != std::string::npos; })) << Console();
    EXPECT_EQ(Occurrences(Console(), text), 1u) << Console();
    EXPECT_NE(ConsoleLine(text).find("SslCA holds no certificate that can be read"),
              std::string::npos)
        << Console();
    EXPECT_NE(Console().find("listening on port"), std::string::npos) << Console();
    Kill();
}

// TLS set up by hand in vxloader.ini whose key and certificate cannot serve, or a pass phrase file
// that the service cannot read. The start tells why, once, on the console and in the system log,
// naming the setting or the file, with what HTTPS does instead: it serves a key and certificate
// made for this run, through which a client that trusts it reaches REST, while the command line
// answers as ever; the settings and the pass phrase file stay byte for byte as they were, for
// their owner to mend. A pass phrase file that reads again brings the stored pair back at the next
// hand-shake.
enum class HandMadeTls {
    CERTIFICATE_OF_ANOTHER_KEY,
    BROKEN_KEY,
    PASS_FILE_OF_ANOTHER_KEY,
    EXPIRED_CERTIFICATE,
    CERTIFICATE_NOT_YET_VALID,
    UNREADABLE_PASS_FILE,
    PASS_FILE_A_FOLDER,
};

struct HandMadeTlsCase {
    const char* name;
    HandMadeTls broken;
    const char* named; // what the report says is wrong
};

void PrintTo(const HandMadeTlsCase& c, std::ostream* out) {
    *out << c.name;
}

class HandMadeTlsTest : public EventRecordTest,
                        public ::testing::WithParamInterface<HandMadeTlsCase> {};

// The base64 body of a PEM text, whatever its line breaks ("\n" or the settings' "|").
std::string PemBody(const std::string& pem) {
    const std::size_t begin = pem.find("-----", pem.find("-----BEGIN") + 10);
    const std::size_t end = pem.find("-----END");
    if (begin == std::string::npos || end == std::string::npos || end < begin)
        return {};
    std::string body;
    for (char c : pem.substr(begin + 5, end - begin - 5))
        if (std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '/' || c == '=')
            body += c;
    return body;
}

TEST_P(HandMadeTlsTest, IsToldAtTheStartAndHttpsServesAKeyAndCertificateMadeForTheRun) {
    const HandMadeTlsCase& c = GetParam();
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    Kill();
    std::string key = Setting("vxloader.ini", "vxloader", "SslKey");
    std::string certificate = Setting("vxloader.ini", "vxloader", "SslCA");
    ASSERT_FALSE(key.empty());
    ASSERT_FALSE(certificate.empty());
    const std::string stored = certificate;
    const fs::path pass = m_Root / "bin" / "vxloader.pass";
    const std::string passPhrase = Read(pass);
    const VxTest::CTestCertificates others;
    // A valid key in the clear with its certificate, signed by an authority, as an administrator
    // sets them.
    const auto signedPair = [&](const char* name) {
        key = Read(others.Key(name));
        certificate = Read(others.Certificate(name));
        std::replace(key.begin(), key.end(), '\n', '|');
        std::replace(certificate.begin(), certificate.end(), '\n', '|');
    };
    switch (c.broken) {
    case HandMadeTls::CERTIFICATE_OF_ANOTHER_KEY:
        certificate = Read(others.Certificate(VxTest::CTestCertificates::TRUSTED));
        std::replace(certificate.begin(), certificate.end(), '\n', '|');
        break;
    case HandMadeTls::BROKEN_KEY: {
        // The stored key cut short, as a copy that lost its second half.
        const std::string end = key.substr(key.rfind("-----END"));
        key = key.substr(0, key.size() / 2) + "|" + end;
        break;
    }
    case HandMadeTls::PASS_FILE_OF_ANOTHER_KEY:
        std::ofstream(pass.string(), std::ios::trunc) << "0123456789abcdefghijklmn";
        break;
    case HandMadeTls::EXPIRED_CERTIFICATE:
        signedPair(VxTest::CTestCertificates::EXPIRED);
        break;
    case HandMadeTls::CERTIFICATE_NOT_YET_VALID:
        signedPair(VxTest::CTestCertificates::NOT_YET_VALID);
        break;
    case HandMadeTls::UNREADABLE_PASS_FILE:
        fs::permissions(pass, fs::no_perms);
        m_bNoFileOverride = true;
        break;
    case HandMadeTls::PASS_FILE_A_FOLDER:
        fs::remove(pass);
        fs::create_directory(pass);
        break;
    }
    SetLoaderKeys({{"SslKey", key}, {"SslCA", certificate}});
    const std::string settings = Read(m_Root / "bin" / "vxloader.ini");
    const std::string passFile = fs::is_regular_file(pass) ? Read(pass) : std::string();
    fs::remove(m_Root / "service.out");

    StartService();
    ASSERT_TRUE(Operational()) << Console();
    const std::string port = Setting("vxloader.ini", "vxloader", "Port");
    const std::string instead =
        "HTTPS on port " + port + " serves a key and certificate made for this run";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(instead).empty(); })) << Console();
    const std::string report = ConsoleLine(instead);
    EXPECT_NE(report.find(c.named), std::string::npos) << report;
    EXPECT_EQ(Occurrences(Console(), instead), 1u) << Console();
    EXPECT_TRUE(Await([&] { return SystemLogHolds(report); })) << report;

    // The certificate made for the run is the one served; a client that trusts it reaches REST.
    const std::string served = ServedCertificate();
    ASSERT_NE(served.find("-----BEGIN CERTIFICATE-----"), std::string::npos) << Console();
    EXPECT_NE(PemBody(served), PemBody(certificate));
    EXPECT_NE(PemBody(served), PemBody(stored));
    std::ofstream((m_Root / "trusted.pem").string(), std::ios::trunc) << served;
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << TokenLogin(SignedToken());
    EXPECT_TRUE(Status(Https("/api/v1/adapters", {"-H", "Authorization: Bearer " + token}), '2'));

    // Nothing of the administrator's is written over: the settings, the pass phrase file, and
    // the folder in its place.
    EXPECT_EQ(Read(m_Root / "bin" / "vxloader.ini"), settings);
    if (c.broken == HandMadeTls::PASS_FILE_A_FOLDER) {
        EXPECT_TRUE(fs::is_directory(pass));
        EXPECT_TRUE(fs::is_empty(pass));
    } else {
        EXPECT_EQ(Read(pass), passFile);
    }
    if (c.broken == HandMadeTls::UNREADABLE_PASS_FILE) {
        EXPECT_EQ(fs::status(pass).permissions(), fs::no_perms);
    }

    // A pass phrase file that reads again: the next hand-shake serves the stored pair.
    if (c.broken == HandMadeTls::UNREADABLE_PASS_FILE ||
        c.broken == HandMadeTls::PASS_FILE_A_FOLDER) {
        if (c.broken == HandMadeTls::PASS_FILE_A_FOLDER) {
            fs::remove(pass);
            std::ofstream(pass.string()) << passPhrase;
        }
        fs::permissions(pass, fs::owner_read | fs::owner_write);
        EXPECT_EQ(PemBody(ServedCertificate()), PemBody(stored)) << Console();
        EXPECT_EQ(Read(m_Root / "bin" / "vxloader.ini"), settings);
    }
    Kill();
}

const HandMadeTlsCase HAND_MADE_TLS[] = {
    {"CertificateOfAnotherKey", HandMadeTls::CERTIFICATE_OF_ANOTHER_KEY,
     "the key in SslKey does not belong to the certificate in SslCA"},
    {"BrokenKey", HandMadeTls::BROKEN_KEY, "the key in SslKey opens neither"},
    {"PassFileOfAnotherKey", HandMadeTls::PASS_FILE_OF_ANOTHER_KEY, "nor with the pass phrase in "},
    {"ExpiredCertificate", HandMadeTls::EXPIRED_CERTIFICATE,
     "the certificate in SslCA expired on 2020-02-01 00:00:00 UTC"},
    {"CertificateNotYetValid", HandMadeTls::CERTIFICATE_NOT_YET_VALID,
     "the certificate in SslCA is not valid before 2100-01-01 00:00:00 UTC"},
    {"UnreadablePassFile", HandMadeTls::UNREADABLE_PASS_FILE,
     "vxloader.pass cannot be read (Permission denied): the key stored in the settings does not "
     "open without it, and no key is stored in its place; the file is left as it is"},
    {"PassFileAFolder", HandMadeTls::PASS_FILE_A_FOLDER,
     "vxloader.pass cannot be read (Is a directory): the key stored in the settings does not "
     "open without it, and no key is stored in its place; the file is left as it is"},
};

INSTANTIATE_TEST_SUITE_P(Settings, HandMadeTlsTest, ::testing::ValuesIn(HAND_MADE_TLS),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A key and certificate imported through the command line or REST that cannot serve: a
// certificate outside its dates, and any pair while the pass phrase file does not read. Each import
// is refused naming the setting or the file, and the settings and the pass phrase file stay as
// they were.
TEST_F(EventRecordTest, AnImportThatCannotServeIsRefusedThroughTheCommandLineAndRest) {
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Console();
    const VxTest::CTestCertificates certificates;
    const fs::path pass = m_Root / "bin" / "vxloader.pass";
    const fs::path kept = m_Root / "bin" / "vxloader.pass.kept";
    const std::string settings = Read(m_Root / "bin" / "vxloader.ini");
    const std::string passPhrase = Read(pass);
    const struct {
        const char* pair;
        bool passFileAFolder;
        const char* told;
    } cases[] = {
        {VxTest::CTestCertificates::EXPIRED, false,
         "the certificate in SslCA expired on 2020-02-01 00:00:00 UTC"},
        {VxTest::CTestCertificates::NOT_YET_VALID, false,
         "the certificate in SslCA is not valid before 2100-01-01 00:00:00 UTC"},
        {VxTest::CTestCertificates::TRUSTED, true, "vxloader.pass cannot be read (Is a directory)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.pair);
        if (c.passFileAFolder) {
            fs::rename(pass, kept);
            fs::create_directory(pass);
        }
        const std::string certificate = certificates.Certificate(c.pair);
        const std::string key = certificates.Key(c.pair);
        int status = -1;
        const std::string shell =
            VxTest::Output({"/bin/sh", "-c", "echo yes | \"$0\" -i \"$1\" \"$2\"",
                            (m_Root / "vxshell").string(), certificate, key},
                           status);
        EXPECT_EQ(status, 17) << shell;
        EXPECT_NE(shell.find(c.told), std::string::npos) << shell;
        const auto json = [&](const std::string& file) {
            std::string text;
            for (char ch : Read(file))
                text += ch == '\n' ? std::string("\\n") : std::string(1, ch);
            return text;
        };
        const std::string put =
            Https("/api/v1/manager/importCertificate",
                  {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                   "-X", "POST", "--data",
                   "{\"cert\":\"" + json(certificate) + "\",\"key\":\"" + json(key) + "\"}"});
        EXPECT_FALSE(Status(put, '2')) << put;
        EXPECT_NE(put.find(c.told), std::string::npos) << put;
        EXPECT_EQ(Read(m_Root / "bin" / "vxloader.ini"), settings);
        if (c.passFileAFolder) {
            EXPECT_TRUE(fs::is_empty(pass));
            fs::remove(pass);
            fs::rename(kept, pass);
        }
        EXPECT_EQ(Read(pass), passPhrase);
    }
    Kill();
}

// Mail to two recipients through a server that refuses one of them at RCPT: the other gets every
// event, and the refusal is told once, on the console and as an event to the other receivers.
TEST_F(EventRecordTest, ARecipientTheServerRefusesLeavesTheOtherOneItsMailAndIsToldOnce) {
    SmtpTest::CPeerOptions options;
    options.m_HighestPort = 10000;
    options.m_Refused = {"gone@example.com"};
    const SmtpTest::CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << "[Logging]\nMailLogging=Enabled\nMailLogLevel=1\nMailLogSMTPServer=127.0.0.1\n"
           "MailLogSMTPPort="
        << peer.Port()
        << "\nMailLogRecipient=admin@example.com,gone@example.com\n[Libraries]\nLibrary=plgtest\n";
    StartService();
    ASSERT_TRUE(Operational()) << Console();

    // Two mails at least: the refusal is told with the first only.
    const auto locates = [&] {
        std::size_t count = 0;
        for (const SmtpTest::CReceivedMail& mail : peer.Mails())
            count += Occurrences(mail.m_Data, "EventID: " + std::to_string(EVT_PD_LOCATE_START));
        return count;
    };
    Locate("64/10");
    ASSERT_TRUE(Await([&] { return locates() == 1; })) << Console();
    Locate("64/11");
    ASSERT_TRUE(Await([&] { return locates() == 2; })) << Console();
    const std::vector<SmtpTest::CReceivedMail> mails = peer.Mails();
    ASSERT_GE(mails.size(), 2u);
    for (const SmtpTest::CReceivedMail& mail : mails)
        EXPECT_EQ(mail.m_Recipients, std::vector<std::string>{"admin@example.com"});

    const std::string refused = "refuses the recipient gone@example.com";
    EXPECT_EQ(Occurrences(Console(), refused), 1u) << Console();
    EXPECT_EQ(Occurrences(Console(), "E-mail notifications cannot be delivered"), 0u) << Console();
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    EXPECT_TRUE(Await([&] {
        return LoggedLines(Read(log), EVT_MAIL_RECIPIENT_REFUSED).size() == 1;
    })) << Read(log);
    Kill();
    EXPECT_EQ(LoggedLines(Read(log), EVT_MAIL_RECIPIENT_REFUSED).size(), 1u) << Read(log);
}

// The core's settings with mail on, at that level (1 information, 3 errors), to the peer, with
// that server and recipient.
std::string MailSettings(const std::string& server, std::uint16_t port,
                         const std::string& recipient, int level = 1) {
    return "[Logging]\nMailLogging=Enabled\nMailLogLevel=" + std::to_string(level) +
           "\nMailLogSMTPServer=" + server + "\nMailLogSMTPPort=" + std::to_string(port) +
           "\nMailLogRecipient=" + recipient + "\n[Libraries]\nLibrary=plgtest\n";
}

// How often the peer's mails carry the event.
std::size_t MailedTimes(const SmtpTest::CSmtpPeer& peer, int eventId) {
    return peer.Carried("EventID: " + std::to_string(eventId));
}

// A mail setting with which no mail can go out, set through the command line and through REST: each
// is refused with an error that names the setting and says why, and the settings, their file and
// the mail stay as they were.
TEST_F(EventRecordTest, AMailSettingWithWhichNoMailCanGoOutIsRefusedThroughTheCommandLineAndRest) {
    SmtpTest::CPeerOptions options;
    options.m_HighestPort = 10000;
    const SmtpTest::CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << MailSettings("127.0.0.1", peer.Port(), "admin@example.com");
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Console();
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};

    const struct {
        const char* word;  // the command line's
        const char* field; // REST's
        const char* value;
        const char* named;
        const char* why;
        const char* code;
    } cases[] = {
        {"recipient_email_address", "recipientEmailAddress", "root", "Recipient E-mail address",
         "Undefined recipient mail.", "SMTP_NO_RECIPIENT_MAIL"},
        {"recipient_email_address", "recipientEmailAddress", "admin@example.com;root",
         "Recipient E-mail address", "Undefined recipient mail.", "SMTP_NO_RECIPIENT_MAIL"},
        {"recipient_email_address", "recipientEmailAddress", "", "Recipient E-mail address",
         "Need at least one recipient.", "SMTP_NO_RECIPIENTS"},
        {"smtp_server", "smtpServer", "", "SMTP server", "Invalid parameter.", "INVALID_PARAMETER"},
    };
    const fs::path settings = m_Root / "bin" / "vxcore.ini";
    const std::string before = Read(settings);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " \"" + c.value + "\"");
        int status = 0;
        const std::string shell = ShellOutput({"-s", "21/5", c.word, c.value}, &status);
        EXPECT_NE(status, 0) << shell;
        EXPECT_NE(shell.find("'" + std::string(c.named) + "'"), std::string::npos) << shell;
        EXPECT_NE(shell.find(std::string("was not set: ") + c.why), std::string::npos) << shell;
        const std::string put = PutMailSetting(token, c.field, c.value);
        EXPECT_FALSE(Status(put, '2')) << put;
        EXPECT_EQ(Member(put, "name"), std::string("SET_PROPERTY (") + c.field + ")") << put;
        EXPECT_EQ(Member(put, "MPXErrorDetails"), c.code) << put;
        EXPECT_EQ(Read(settings), before);
    }
    const std::string listed = ShellOutput({"-l", "21/5"});
    EXPECT_EQ(Shown(listed, "Recipient E-mail address"), "admin@example.com, settable") << listed;
    EXPECT_EQ(Shown(listed, "SMTP server"), "127.0.0.1, settable") << listed;
    const std::string read = Https("/api/v1/logs/mail", bearer);
    EXPECT_EQ(Member(read, "recipientEmailAddress"), "admin@example.com") << read;
    EXPECT_EQ(Member(read, "smtpServer"), "127.0.0.1") << read;
    Locate("64/10");
    EXPECT_TRUE(Await([&] { return MailedTimes(peer, EVT_PD_LOCATE_START) == 1; })) << Console();
    Kill();
}

// Mail settings written by hand with which no mail can go out: the start tells it once, on the
// console and in the system log, naming the setting; the events raised meanwhile are kept, as for
// a server that is down, and mailed once the setting is mended through the command line or REST,
// or by hand in the file after a stop or a kill once they were kept, and the start after it: each
// once.
enum class Mend { SHELL, REST, FILE_AFTER_STOP, FILE_AFTER_KILL };

struct HandMadeMailCase {
    const char* name;
    const char* server;
    const char* recipient;
    const char* named;
    const char* word;  // the setting mended, the command line's word
    const char* field; // REST's
    const char* key;   // and the settings file's
    const char* mended;
    Mend mend;
};

void PrintTo(const HandMadeMailCase& c, std::ostream* out) {
    *out << c.name;
}

class HandMadeMailTest : public EventRecordTest,
                         public ::testing::WithParamInterface<HandMadeMailCase> {};

TEST_P(HandMadeMailTest, IsToldAtTheStartAndTheEventsMeanwhileAreMailedOnceItIsMended) {
    const HandMadeMailCase& c = GetParam();
    SmtpTest::CPeerOptions options;
    options.m_HighestPort = 10000;
    const SmtpTest::CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    // Mail of errors only: no event of the start passes, so only the start can tell the problem.
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << MailSettings(c.server, peer.Port(), c.recipient, 3);
    // The mail logger's passes are traced with its details.
    std::ofstream(m_Root / "DBG" / "trace.ini", std::ios::trunc)
        << "[Trace]\n_FileTrace=1\nvxcore=0x1b\nvxloader=0x20\n";
    StartService();
    ASSERT_TRUE(Operational()) << Console();
    const std::string told = "E-mail notifications cannot be sent: ";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    const std::string report = ConsoleLine(told);
    EXPECT_NE(report.find(c.named), std::string::npos) << report;
    EXPECT_TRUE(Await([&] { return SystemLogHolds(report); })) << report;

    // Mail of the locates too, which are information.
    EXPECT_EQ(Shell({"-s", "21/5", "log_level", "information", "-quiet"}), 0);
    Locate("64/10");
    Locate("64/11");
    const fs::path log = m_Root / "storage" / "RAIDLog.xml";
    ASSERT_TRUE(Await([&] { return LoggedLines(Read(log), EVT_PD_LOCATE_START).size() == 2; }))
        << Read(log);
    // Two passes of the mail logger that began after the events were handed to it.
    const std::string kept = "events kept until the mail settings are mended";
    const std::size_t passes = Occurrences(Trace(), kept);
    ASSERT_TRUE(Await([&] { return Occurrences(Trace(), kept) >= passes + 2; })) << Console();
    EXPECT_TRUE(peer.Mails().empty());

    switch (c.mend) {
    case Mend::REST: {
        const std::string token = RestSession();
        ASSERT_FALSE(token.empty()) << Console();
        const std::string put = PutMailSetting(token, c.field, c.mended);
        EXPECT_TRUE(Status(put, '2')) << put;
        break;
    }
    case Mend::SHELL:
        EXPECT_EQ(Shell({"-s", "21/5", c.word, c.mended, "-quiet"}), 0);
        break;
    case Mend::FILE_AFTER_STOP:
    case Mend::FILE_AFTER_KILL: {
        // Kept beside the event log file, the events outlive the run.
        const fs::path backlog = m_Root / "storage" / "mailBacklog.xml";
        ASSERT_TRUE(Await([&] {
            return LoggedLines(Read(backlog), EVT_PD_LOCATE_START).size() == 2;
        })) << Read(backlog);
        if (c.mend == Mend::FILE_AFTER_KILL) {
            Kill();
        } else {
            kill(m_Pid, SIGTERM);
            ASSERT_EQ(WaitForExit(60s), 0) << Console();
        }
        SetKeys("vxcore.ini", "Logging", {{c.key, c.mended}});
        StartService();
        ASSERT_TRUE(Operational()) << Console();
        break;
    }
    }
    EXPECT_TRUE(Await([&] { return MailedTimes(peer, EVT_PD_LOCATE_START) == 2; })) << Console();
    if (c.mend == Mend::SHELL || c.mend == Mend::REST) {
        EXPECT_TRUE(Await([&] {
            return Console().find("E-mail notifications are delivered again") != std::string::npos;
        })) << Console();
        EXPECT_EQ(Occurrences(Console(), told), 1u) << Console();
    }
    // Once: a later event mailed after them finds them mailed no more often.
    Locate("64/12");
    EXPECT_TRUE(Await([&] { return MailedTimes(peer, EVT_PD_LOCATE_START) == 3; })) << Console();
    EXPECT_EQ(MailedTimes(peer, EVT_PD_LOCATE_START), 3u);
    Kill();
}

const HandMadeMailCase HAND_MADE_MAIL[] = {
    {"RecipientWithoutDomain", "127.0.0.1", "root",
     "MailLogRecipient names \"root\", which is no mail address", "recipient_email_address",
     "recipientEmailAddress", "MailLogRecipient", "admin@example.com", Mend::SHELL},
    {"NoRecipient", "127.0.0.1", "", "MailLogRecipient names no recipient",
     "recipient_email_address", "recipientEmailAddress", "MailLogRecipient", "admin@example.com",
     Mend::REST},
    {"NoServer", "", "admin@example.com", "MailLogSMTPServer names no SMTP server", "smtp_server",
     "smtpServer", "MailLogSMTPServer", "127.0.0.1", Mend::SHELL},
    {"RecipientMendedInTheFileAfterAStop", "127.0.0.1", "root",
     "MailLogRecipient names \"root\", which is no mail address", "recipient_email_address",
     "recipientEmailAddress", "MailLogRecipient", "admin@example.com", Mend::FILE_AFTER_STOP},
    {"ServerMendedInTheFileAfterAKill", "", "admin@example.com",
     "MailLogSMTPServer names no SMTP server", "smtp_server", "smtpServer", "MailLogSMTPServer",
     "127.0.0.1", Mend::FILE_AFTER_KILL},
};

INSTANTIATE_TEST_SUITE_P(Settings, HandMadeMailTest, ::testing::ValuesIn(HAND_MADE_MAIL),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The event log file on a file system of its own, which the test fills and empties again: the
// service runs in a mount namespace of its own with a small tmpfs as its storage folder, which the
// test reaches through the service's /proc root.
class FullDiskTest : public EventRecordTest {
protected:
    // Starts the service with the tmpfs mounted at the folder, with space for the room beside the
    // event log at the start; false where the system allows no mount namespace.
    bool StartOnSmallFileSystem(const fs::path& folder) {
        int status = -1;
        VxTest::OutputWithErrors(
            {"/usr/bin/unshare", "--mount", "--propagation", "private", "true"}, status);
        if (status != 0)
            return false;
        const std::string script = "set -e\n"
                                   "mount -t tmpfs -o size=4m,mode=0700 vxtest-full \"$2\"\n"
                                   "exec \"$1/vxservice\"\n";
        std::vector<std::string> words{
            "/usr/bin/unshare", "--mount",      "--propagation", "private",
            "/bin/sh",          "-c",           script,          "sh",
            m_Root.string(),    folder.string()};
        return SpawnService(words);
    }

    // The folder as the service sees it.
    fs::path Seen(const fs::path& path) const {
        return fs::path("/proc/" + std::to_string(m_Pid) + "/root") / path;
    }

    // Whether the room beside the event log of the folder is made, whole: a change on the full
    // disk is kept there (a disk without it refuses every change).
    bool RoomMade(const fs::path& folder) const {
        boost::system::error_code error;
        return fs::file_size(Seen(folder / "RAIDLog.xml.room"), error) == 1048576;
    }

    // A small file system at the folder that outlives the service's runs. False where the system
    // allows no mount namespace.
    bool HoldSmallFileSystem(const fs::path& folder, const std::string& size) {
        return m_Held.Hold({folder}, size, m_Root / "held");
    }

    // Starts the service in the holder's mount namespace.
    void StartInHeldFileSystem() { StartService(); }

    // The folder as the holder of the small file system sees it.
    fs::path Held(const fs::path& path) const { return m_Held.Held(path); }

    // The ids of the Event table's rows of that event, in order.
    std::vector<std::string> EventRows(int eventId) const {
        const std::string output =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                    "SELECT ID FROM Event WHERE EVENT_ID = '" +
                                        std::to_string(eventId) + "' ORDER BY ID;\n")
                .output;
        std::vector<std::string> ids;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                ids.push_back(line);
        return ids;
    }

    // The storage folder "events" of the tree, which the settings name, with the trace as
    // installed and, with textLog, the text log beside the event log file.
    fs::path StorageOfItsOwn(bool textLog = false) const {
        const fs::path storage = m_Root / "events";
        fs::create_directories(storage);
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
            << "[Config]\nStoragePath=" << storage.string() << "\n[Logging]\nFileName=RAIDLog.xml\n"
            << (textLog ? "TextFileLogging=enabled\n" : "") << "[Libraries]\nLibrary=plgtest\n";
        std::ofstream(m_Root / "DBG" / "trace.ini", std::ios::trunc) << "[Trace]\n_FileTrace=1\n";
        return storage;
    }

    static void Fill(const fs::path& file) { CHeldFolders::Fill(file); }
};

TEST_F(FullDiskTest, AFullFileSystemUnderTheEventLogFileIsToldOnceAndAgainWhenItIsWritten) {
    const fs::path storage = StorageOfItsOwn();
    if (!StartOnSmallFileSystem(storage))
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    ASSERT_TRUE(Operational()) << Console();
    const fs::path log = Seen(storage / "RAIDLog.xml");
    ASSERT_TRUE(Await([&] { return Read(log).find("EventID=\"10921\"") != std::string::npos; }))
        << Console();
    ASSERT_TRUE(Await([&] { return RoomMade(storage); }));

    const fs::path filler = Seen(storage / "filler");
    Fill(filler);
    const std::string before = Read(log);
    const std::string full = "cannot be written (No space left on device)";
    Locate("64/10");
    ASSERT_TRUE(Await([&] { return Console().find(full) != std::string::npos; })) << Console();
    Locate("64/11");
    Locate("64/12");
    // The passes that keep failing tell nothing more, and the file stays as it was.
    ASSERT_TRUE(TraceShows("could not write", 10s));
    EXPECT_EQ(Read(log), before);

    fs::remove(filler);
    // The event log file's own notice: the snapshot beside it is told written again too.
    const std::string again = "RAIDLog.xml is written again";
    ASSERT_TRUE(Await([&] { return Console().find(again) != std::string::npos; })) << Console();
    Locate("64/13");
    ASSERT_TRUE(Await([&] { return LoggedLines(Read(log), EVT_PD_LOCATE_START).size() == 4; }))
        << Read(log);
    const std::string console = Console();
    EXPECT_EQ(Occurrences(console, full), 1u) << console;
    EXPECT_EQ(Occurrences(console, again), 1u) << console;
    EXPECT_EQ(Occurrences(Trace(), "cannot be written (No space left on device), its events"), 1u);

    // Every event in the order it was raised, the notices among them, each once.
    const std::string text = Read(log);
    EXPECT_EQ(LoggedLines(text, EVT_LOG_FILE_NOT_WRITTEN).size(), 1u) << text;
    EXPECT_EQ(LoggedLines(text, EVT_LOG_FILE_WRITTEN_AGAIN).size(), 1u) << text;
    EXPECT_EQ(LoggedLines(text, EVT_PD_LOCATE_START).size(), 4u) << text;
    std::vector<std::uint64_t> times;
    const std::regex stamp("Timestamp=\"([0-9]+)\"");
    for (auto it = std::sregex_iterator(text.begin(), text.end(), stamp);
         it != std::sregex_iterator(); ++it)
        times.push_back(std::stoull((*it)[1]));
    EXPECT_TRUE(std::is_sorted(times.begin(), times.end())) << text;
    EXPECT_LT(text.find("EventID=\"" + std::to_string(EVT_LOG_FILE_NOT_WRITTEN) + "\""),
              text.find("EventID=\"" + std::to_string(EVT_LOG_FILE_WRITTEN_AGAIN) + "\""));
    Kill();
}

// The records the core keeps on the storage folder while a full file system holds their writes:
// the snapshot, at a change of the task list, and the mail backlog, at an event that waits for the
// mail (its server does not answer). Each is told once that it cannot be written and once that it
// is written again, on the console and as an event, when the room is back.
TEST_F(FullDiskTest, TheSnapshotAndTheMailBacklogAreToldWrittenAgainWhenTheFileSystemHasRoom) {
    const fs::path storage = m_Root / "events";
    fs::create_directories(storage);
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << "[Config]\nStoragePath=" << storage.string()
        << "\n[Logging]\nMailLogging=Enabled\nMailLogLevel=3\nMailLogSMTPServer=127.0.0.1\n"
           "MailLogSMTPPort="
        << VxTest::FreePort() << "\nMailLogRecipient=admin@example.com\n"
        << "[Libraries]\nLibrary=plgtest\n";
    if (!StartOnSmallFileSystem(storage))
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    ASSERT_TRUE(Operational()) << Console();
    const std::string token = RestSession();
    ASSERT_FALSE(token.empty()) << Console();
    const std::string adapter =
        VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                "SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter LIMIT 1;\n")
            .output;
    ASSERT_FALSE(adapter.empty());
    // A patrol read of the adapter a day ahead, every three days.
    const auto task = [&] {
        const std::time_t seconds = std::time(nullptr) + 86400;
        std::tm local{};
        localtime_r(&seconds, &local);
        char tomorrow[32];
        std::strftime(tomorrow, sizeof tomorrow, "%Y-%m-%d %H:%M", &local);
        return Https("/api/v1/tasks",
                     {"-H", "Authorization: Bearer " + token, "-H",
                      "Content-Type: application/json", "-X", "POST", "--data",
                      R"({"objectType":"adapter","adapterID":)" +
                          adapter.substr(0, adapter.find('\n')) +
                          R"(,"operation":"start_patrol_read","frequency":3,"startTime":")" +
                          tomorrow + R"("})"});
    };
    const std::string snapshot = (storage / "snapshot.xml").string();
    const std::string backlog = (storage / "mailBacklog.xml").string();
    const std::string unwritten = " cannot be written: No space left on device";

    ASSERT_TRUE(Await([&] { return RoomMade(storage); }));
    const fs::path filler = Seen(storage / "filler");
    Fill(filler);
    Locate("64/10");
    ASSERT_TRUE(Await([&] {
        return Console().find("The record " + backlog + unwritten) != std::string::npos;
    })) << Console();
    EXPECT_FALSE(Status(task(), '2'));
    ASSERT_TRUE(Await([&] {
        return Console().find("The record " + snapshot + unwritten) != std::string::npos;
    })) << Console();

    fs::remove(filler);
    EXPECT_TRUE(Status(task(), '2')) << Console();
    Locate("64/11");
    for (const std::string& record : {snapshot, backlog}) {
        SCOPED_TRACE(record);
        const std::string again = "The record " + record + " is written again.";
        EXPECT_TRUE(Await([&] { return Console().find(again) != std::string::npos; })) << Console();
        EXPECT_EQ(Occurrences(Console(), again), 1u) << Console();
        EXPECT_EQ(Occurrences(Console(), "The record " + record + unwritten), 1u) << Console();
        const std::string count = "SELECT COUNT(*) FROM Event WHERE EVENT_ID = '" +
                                  std::to_string(EVT_RECORD_WRITTEN_AGAIN) +
                                  "' AND MESSAGE LIKE '%" + record + "%';\n";
        EXPECT_TRUE(Await([&] {
            return VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), count).output == "1\n";
        })) << Console();
    }
    Kill();
}

// A stop while the disk under the event log file is full: the events kept meanwhile (the
// locates, the notice that the file cannot be written, the stop) go into the room the service
// kept beside the file, and the next start, with room again, has each of them once in the file
// and in the Event table under its id; a disk that was full from the start, with no room kept,
// refuses the locates and makes the stop tell how many of its events were not written, on the
// console, in the trace and in the system event log. With the text log beside the file, and that
// log unwritable for a reason of its own (a change of it that cannot be finished), the room goes to
// the file first, and the events the text log lacks are neither counted nor told as unwritten.
struct FullStop {
    const char* name;
    bool fullFromTheStart;
    bool textLogFails;
};

void PrintTo(const FullStop& stop, std::ostream* out) {
    *out << stop.name;
}

class FullDiskStopTest : public FullDiskTest, public ::testing::WithParamInterface<FullStop> {};

TEST_P(FullDiskStopTest, EveryEventKeptOnAFullDiskIsInTheFileAfterTheStopOrCountedAtIt) {
    const fs::path storage = StorageOfItsOwn(GetParam().textLogFails);
    if (!HoldSmallFileSystem(storage, "4m"))
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    const fs::path filler = Held(storage / "filler");
    const fs::path log = Held(storage / "RAIDLog.xml");
    const fs::path textLogChange = Held(storage / "RAIDLog.txt.redo");
    if (GetParam().fullFromTheStart)
        Fill(filler);
    StartInHeldFileSystem();
    ASSERT_TRUE(Operational()) << Console();
    if (!GetParam().fullFromTheStart) {
        ASSERT_TRUE(Await([&] {
            boost::system::error_code error;
            return Read(log).find("EventID=\"10921\"") != std::string::npos &&
                   fs::file_size(Held(storage / "RAIDLog.xml.room"), error) == 1048576 &&
                   (!GetParam().textLogFails ||
                    Read(Held(storage / "RAIDLog.txt")).find("10921") != std::string::npos);
        })) << Console();
        Fill(filler);
        // A folder where the change would be read from: every write of the text log fails.
        if (GetParam().textLogFails)
            fs::create_directory(textLogChange);
    }
    const std::vector<std::string> disks{"64/10", "64/11", "64/12", "64/13", "64/15"};
    // A disk full from the start has no room for a change's events: each locate is refused.
    const bool refused = GetParam().fullFromTheStart;
    for (const std::string& disk : disks)
        EXPECT_EQ(Shell({"-e", disk, "locate", "-quiet"}) != 0, refused) << disk;
    ASSERT_TRUE(Await([&] {
        return Console().find("cannot be written (No space left on device)") != std::string::npos;
    })) << Console();
    // The events have their rows, and so their ids, as they are raised.
    std::vector<std::string> ids;
    ASSERT_TRUE(Await([&] {
        return (ids = EventRows(EVT_PD_LOCATE_START)).size() == (refused ? 0 : disks.size());
    }));
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0) << Console();

    if (GetParam().fullFromTheStart) {
        const std::regex told("cannot be written at the stop \\(No space left on device\\): "
                              "([0-9]+) kept events were not written");
        std::smatch count;
        const std::string console = Console();
        ASSERT_TRUE(std::regex_search(console, count, told)) << console;
        // The start, the notice and the stop.
        EXPECT_GE(std::stoul(count[1]), 3u) << console;
        EXPECT_NE(Trace().find("kept events were not written"), std::string::npos);
        EXPECT_NE(Read(m_Root / "bin" / "vxsystemlog.evt")
                      .find(count[1].str() + " events kept for the event log file"),
                  std::string::npos);
        return;
    }
    EXPECT_NE(Console().find("the room kept for it took"), std::string::npos) << Console();
    EXPECT_EQ(Console().find("were not written"), std::string::npos) << Console();
    EXPECT_FALSE(SystemLogHolds("events kept for the event log file"));
    fs::remove(filler);
    fs::remove(textLogChange);
    StartInHeldFileSystem();
    ASSERT_TRUE(Operational()) << Console();
    const std::string text = Read(log);
    const std::vector<std::string> logged = LoggedLines(text, EVT_PD_LOCATE_START);
    ASSERT_EQ(logged.size(), disks.size()) << text;
    for (std::size_t k = 0; k < ids.size(); ++k)
        EXPECT_NE(logged[k].find("InternalRecordID=\"" + ids[k] + "\""), std::string::npos)
            << logged[k];
    EXPECT_EQ(LoggedLines(text, EVT_LOG_FILE_NOT_WRITTEN).size(), 1u) << text;
    EXPECT_EQ(LoggedLines(text, 10922).size(), 1u) << text;
    // The new database takes them in from the file, each once under its id.
    EXPECT_EQ(EventRows(EVT_PD_LOCATE_START), ids);
}

INSTANTIATE_TEST_SUITE_P(Disks, FullDiskStopTest,
                         ::testing::Values(FullStop{"FullAfterTheStart", false, false},
                                           FullStop{"FullFromTheStart", true, false},
                                           FullStop{"FullAfterTheStartWithAFailingTextLog", false,
                                                    true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
