// The test mail through the REST module over a running core: the mail settings put through REST
// reach the core, POST /logs/mail/testMail hands the mail to a real SMTP server (aiosmtpd on
// loopback, STARTTLS with a certificate of the test's own authority, a login), and the SMTP
// password shows in no reply, no trace line and not in clear in the core's settings file.
#include "RunningCore.h"
#include "SmtpTestPeer.h"
#include "TraceTestSupport.h"
#include "WriteRequests.h"

#include <gtest/gtest.h>

#include <chrono>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using VxWebTest::Answer;
using VxWebTest::send;
using web::http::methods;

const char* const USER = "raid";
const char* const PASSWORD = "Smtp-Secret-45";

class TestMailCore : public VxWebTest::RunningCore {
protected:
    void SetUp() override {
        RunningCore::SetUp();
        ASSERT_TRUE(m_peer.Running());
        // The core writes its rows at the run's start; the mail log's row names its object.
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (VxWebTest::get("/logs/mail").status != 200 &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        ASSERT_EQ(VxWebTest::get("/logs/mail").status, 200);
    }

    // A peer that offers STARTTLS and takes the one login; the mail settings bound the port to
    // 10000, so it listens below that.
    SmtpTest::CPeerOptions PeerOptions() const {
        SmtpTest::CPeerOptions options;
        options.m_Certificate = m_certificates.Certificate(SmtpTest::CTestCertificates::TRUSTED);
        options.m_Key = m_certificates.Key(SmtpTest::CTestCertificates::TRUSTED);
        options.m_Auth = std::string(USER) + ":" + PASSWORD;
        options.m_HighestPort = 10000;
        return options;
    }

    // Puts the mail settings through REST (the switch first: the core shows the others to its
    // clients only while mail logging is on), asks for the test mail and reads the mail log back;
    // every reply, in its order.
    std::vector<Answer> PutSettingsAndSendTheTestMail() {
        const std::pair<const char*, std::string> settings[] = {
            {"logging", R"("Enabled")"},
            {"smtpServer", R"("127.0.0.1")"},
            {"smtpPort", std::to_string(m_peer.Port())},
            {"smtpProtocol", R"("smtp")"},
            {"recipientEmailAddress", R"("admin@example.com")"},
            {"senderEmailAddress", R"("raid@example.com")"},
            {"senderDescription", R"("raidhost")"},
            {"username", std::string("\"") + USER + "\""},
            {"password", std::string("\"") + PASSWORD + "\""},
        };
        std::vector<Answer> answers;
        for (const auto& [field, value] : settings) {
            answers.push_back(send(methods::PUT, std::string("/logs/mail/") + field,
                                   R"({"value":)" + value + "}"));
            EXPECT_EQ(answers.back().status, 200) << field << ": " << answers.back().body;
        }
        answers.push_back(send(methods::POST, "/logs/mail/testMail"));
        answers.push_back(VxWebTest::get("/logs/mail"));
        answers.push_back(VxWebTest::get("/logs/mail/password"));
        return answers;
    }

    // The test mails the peer took: once mail logging is on, the mail logger may send the core's
    // error events to the same server.
    std::vector<SmtpTest::CReceivedMail> TestMails() const {
        std::vector<SmtpTest::CReceivedMail> mails = m_peer.Mails();
        std::erase_if(mails, [](const SmtpTest::CReceivedMail& mail) {
            return mail.m_Data.find("\r\nDescription: Test mail\r\n") == std::string::npos;
        });
        return mails;
    }

    SmtpTest::CTestCertificates m_certificates;
    SmtpTest::CSmtpPeer m_peer{PeerOptions()};
    SmtpTest::CTransportScope m_transport{m_certificates.CaFile()};
};

TEST_F(TestMailCore, TheTestMailReachesTheServerTheSettingsPutThroughRestName) {
    const std::vector<Answer> answers = PutSettingsAndSendTheTestMail();
    const Answer& sent = answers[answers.size() - 3];
    EXPECT_EQ(sent.status, 200) << sent.body;
    EXPECT_EQ(sent.body, R"({"name":"SEND_TEST_MAIL","result":null,"status":"DONE"})");

    const std::vector<SmtpTest::CReceivedMail> mails = TestMails();
    ASSERT_EQ(mails.size(), 1u);
    EXPECT_EQ(mails[0].m_From, "raid@example.com");
    EXPECT_EQ(mails[0].m_Recipients, std::vector<std::string>{"admin@example.com"});
    // The mail came with a login as the user put through REST (a line: the mechanism, the user).
    const std::vector<std::string> logins = m_peer.AuthAttempts();
    EXPECT_FALSE(logins.empty());
    for (const std::string& login : logins)
        EXPECT_TRUE(std::regex_match(login, std::regex(std::string("[A-Z]+ ") + USER))) << login;
    const std::string& data = mails[0].m_Data;
    EXPECT_NE(data.find("Subject: Velmaris Corvane Notification: Information\r\n"),
              std::string::npos)
        << data;
    EXPECT_NE(data.find("X-Priority: 4 (Low)"), std::string::npos) << data;
    // The body after the header's end, its blank lines as the mail logger wrote them.
    const std::regex body("\r\n\r\nVelmaris Corvane Notification:\r\n\r\nSystem: raidhost\r\n"
                          "Date: [0-9]{2}/[0-9]{2}/[0-9]{4}\r\nTime: [0-9]{2}:[0-9]{2}:[0-9]{2}\r\n"
                          "Severity: Information\r\nDescription: Test mail\r\n");
    EXPECT_TRUE(std::regex_search(data, body)) << data;
}

TEST_F(TestMailCore, TheSmtpPasswordShowsInNoReplyNoTraceAndNotInClearInTheSettingsFile) {
    // Every trace point of the REST module, the core, the plugin interface and the mail sender.
    TlxTests::OpenTrace trace("vxbase=0\nvxweb=4294967295\nvxcore=4294967295\n"
                              "vxplugin=4294967295\nvxbasex=4294967295\n");
    TlxTests::RingLines ring;
    const std::vector<Answer> answers = PutSettingsAndSendTheTestMail();
    const std::vector<std::string> lines = ring.Lines();
    ASSERT_EQ(TestMails().size(), 1u);

    const std::string user = USER;
    const std::string password = PASSWORD;
    // The password as it is sent, and as the login mechanisms carry it.
    const std::string secrets[] = {
        password,
        SmtpTest::Base64(password),
        SmtpTest::Base64(std::string(1, '\0') + user + '\0' + password),
        SmtpTest::Base64(user + '\0' + user + '\0' + password),
    };
    EXPECT_GT(ring.Count("PUT_handle_log_field"), 0u);
    EXPECT_GT(ring.Count("POST_handle_execute_log_operation"), 0u);
    for (const std::string& secret : secrets) {
        for (const Answer& answer : answers)
            EXPECT_EQ(answer.body.find(secret), std::string::npos) << answer.body;
        for (const std::string& line : lines)
            EXPECT_EQ(line.find(secret), std::string::npos) << line;
    }

    const std::string settings = CoreTests::ReadText(CoreTests::Bin() / "vxcore.ini");
    EXPECT_NE(settings.find("MailLogSMTPServerAuthLoginPasswordC"), std::string::npos) << settings;
    EXPECT_EQ(settings.find(password), std::string::npos) << settings;
}

} // namespace
