// Delivery over SMTP against a real server on loopback: STARTTLS and implicit TLS with certificate
// checks, authentication only under TLS and never visible in the trace, refused recipients,
// stalled and absent servers, the allowed schemes and server texts, and the trace flags.
#include "Loopback.h"
#include "SmtpTestPeer.h"
#include "TlxxSmtp.h"

#include <gtest/gtest.h>

#include <chrono>
#include <memory>

using SmtpTest::CPeerOptions;
using SmtpTest::CSmtpPeer;
using SmtpTest::CTestCertificates;
using SmtpTest::CTraceCapture;
using SmtpTest::CTransportScope;
using TLXX::CSmtp;
using TLXX::Internals::SMTP_TRACE_DETAIL;
using TLXX::Internals::SMTP_TRACE_FLOW;

namespace {

const char* const USER = "mailuser7";
const char* const PASSWORD = "S3cret-pa55word";

class SmtpTransport : public ::testing::Test {
protected:
    static void SetUpTestSuite() { sCertificates = std::make_unique<CTestCertificates>(); }
    static void TearDownTestSuite() { sCertificates.reset(); }

    static CPeerOptions TlsPeer(const char* certificate = CTestCertificates::TRUSTED) {
        CPeerOptions options;
        options.m_Certificate = sCertificates->Certificate(certificate);
        options.m_Key = sCertificates->Key(certificate);
        return options;
    }

    static CSmtp MailTo(const CSmtpPeer& peer, const std::string& server = "127.0.0.1") {
        CSmtp mail;
        mail.SetServer(server, peer.Port());
        mail.SetFrom("sender@mail.example", "Storage Service");
        mail.AddTO("to@mail.example");
        mail.SetSubject("Test");
        mail.SetMessageBody("Body");
        return mail;
    }

    static std::unique_ptr<CTestCertificates> sCertificates;
};

std::unique_ptr<CTestCertificates> SmtpTransport::sCertificates;

} // namespace

TEST_F(SmtpTransport, DeliversOverStartTlsWhenTheCertificateIsTrusted) {
    CTransportScope transport(sCertificates->CaFile());
    CTraceCapture trace(SMTP_TRACE_DETAIL);
    CSmtpPeer peer(TlsPeer());
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);

    ASSERT_TRUE(mail.Send());

    EXPECT_EQ(CSmtp::CSMTP_ERROR_NONE, mail.GetLastError());
    EXPECT_EQ(1u, peer.Mails().size());
    EXPECT_TRUE(trace.Contains("CSmtp/cURL: => Send header STARTTLS"));
}

TEST_F(SmtpTransport, UntrustedOrMisnamedCertificatesGetNoMail) {
    struct Case {
        const char* m_Certificate;
        bool m_ImplicitTls;
        bool m_TestAuthorityTrusted;
    };
    const Case cases[] = {
        {CTestCertificates::UNTRUSTED, false, true},
        {CTestCertificates::MISNAMED, false, true},
        {CTestCertificates::UNTRUSTED, true, true},
        {CTestCertificates::TRUSTED, false, false}, // the platform's store knows no test authority
    };
    for (const Case& test : cases) {
        SCOPED_TRACE(std::string(test.m_Certificate) + (test.m_ImplicitTls ? " smtps" : " smtp"));
        CTransportScope transport(test.m_TestAuthorityTrusted ? sCertificates->CaFile() : "");
        CPeerOptions options = TlsPeer(test.m_Certificate);
        options.m_ImplicitTls = test.m_ImplicitTls;
        CSmtpPeer peer(options);
        ASSERT_TRUE(peer.Running());
        CSmtp mail = MailTo(peer);
        mail.SetProtocol(test.m_ImplicitTls ? "smtps" : "smtp");

        EXPECT_FALSE(mail.Send());

        EXPECT_TRUE(mail.GetLastError() == CSmtp::CSMTP_ERROR_HOSTNAME ||
                    mail.GetLastError() == CSmtp::CSMTP_ERROR_SSL)
            << mail.GetLastError();
        EXPECT_TRUE(peer.Mails().empty());
    }
}

TEST_F(SmtpTransport, AuthenticatesUnderTlsAndNeverTracesCredentials) {
    const std::pair<const char*, long> cases[] = {
        {"PLAIN", 1}, {"PLAIN", 0}, {"LOGIN", 1}, {"LOGIN", 0}};
    const std::string user = USER;
    const std::string password = PASSWORD;
    const std::string secrets[] = {
        user,
        password,
        SmtpTest::Base64(user),
        SmtpTest::Base64(password),
        SmtpTest::Base64(std::string(1, '\0') + user + '\0' + password),
        SmtpTest::Base64(user + '\0' + user + '\0' + password),
    };
    CTransportScope transport(sCertificates->CaFile());
    for (const auto& [mechanism, initialResponse] : cases) {
        SCOPED_TRACE(std::string(mechanism) + (initialResponse ? " with" : " without") +
                     " initial response");
        CTraceCapture trace(SMTP_TRACE_FLOW | SMTP_TRACE_DETAIL);
        CPeerOptions options = TlsPeer();
        options.m_Auth = user + ":" + password;
        options.m_OnlyMechanism = mechanism;
        CSmtpPeer peer(options);
        ASSERT_TRUE(peer.Running());
        CSmtp mail = MailTo(peer);
        mail.SetUserName(user);
        mail.SetPassword(password);
        mail.Set_CURLOPT_SASL_IR(initialResponse);

        ASSERT_TRUE(mail.Send());

        EXPECT_EQ(1u, peer.Mails().size());
        EXPECT_EQ(std::vector<std::string>{std::string(mechanism) + " " + user},
                  peer.AuthAttempts());
        EXPECT_TRUE(trace.Contains(std::string("=> Send header AUTH ") + mechanism));
        EXPECT_TRUE(trace.Contains("<= Recv header 235"));
        for (const std::string& line : trace.Lines()) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(std::string::npos, line.find(secret)) << line;
            }
        }
    }
}

TEST_F(SmtpTransport, RefusesToAuthenticateWithoutTls) {
    CTransportScope transport(sCertificates->CaFile());
    CPeerOptions options;
    options.m_Auth = std::string(USER) + ":" + PASSWORD;
    options.m_AuthWithoutTls = true;
    CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.SetUserName(USER);
    mail.SetPassword(PASSWORD);

    EXPECT_FALSE(mail.Send());

    EXPECT_EQ(CSmtp::CSMTP_ERROR_SSL, mail.GetLastError());
    EXPECT_TRUE(peer.AuthAttempts().empty());
    EXPECT_TRUE(peer.Mails().empty());
}

TEST_F(SmtpTransport, WrongPasswordIsAnAuthenticationFailure) {
    CTransportScope transport(sCertificates->CaFile());
    CPeerOptions options = TlsPeer();
    options.m_Auth = std::string(USER) + ":" + PASSWORD;
    CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.SetUserName(USER);
    mail.SetPassword("wrong");

    EXPECT_FALSE(mail.Send());

    EXPECT_EQ(CSmtp::CSMTP_ERROR_AUTH_AUTHENTICATION_FAILED, mail.GetLastError());
    EXPECT_TRUE(peer.Mails().empty());
}

TEST_F(SmtpTransport, DeliversOverImplicitTlsWithTheSmtpsScheme) {
    CTransportScope transport(sCertificates->CaFile());
    CPeerOptions options = TlsPeer();
    options.m_ImplicitTls = true;
    options.m_Auth = std::string(USER) + ":" + PASSWORD;
    CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.SetProtocol("smtps");
    mail.SetUserName(USER);
    mail.SetPassword(PASSWORD);

    ASSERT_TRUE(mail.Send());

    EXPECT_EQ(1u, peer.Mails().size());
    EXPECT_EQ(1u, peer.AuthAttempts().size());
}

TEST_F(SmtpTransport, RefusedRecipientFailsTheWholeMail) {
    CPeerOptions options;
    options.m_Refused = {"refused@mail.example"};
    CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.AddCC("refused@mail.example");

    EXPECT_FALSE(mail.Send());

    EXPECT_NE(CSmtp::CSMTP_ERROR_NONE, mail.GetLastError());
    EXPECT_TRUE(peer.Mails().empty());
}

// Asked to, the sender mails the recipients the server takes and names the one it refused with
// the server's reply; with every recipient refused the mail fails as before.
TEST_F(SmtpTransport, RefusedRecipientLeavesTheOthersTheirMailWhenAskedTo) {
    CPeerOptions options;
    options.m_Refused = {"refused@mail.example"};
    CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);
    mail.AddTO("refused@mail.example");
    mail.AddCC("cc@mail.example");
    mail.SetSendToAccepted(true);

    EXPECT_TRUE(mail.Send());

    EXPECT_EQ(CSmtp::CSMTP_ERROR_NONE, mail.GetLastError());
    EXPECT_EQ(mail.RefusedRecipients(),
              std::vector<std::string>{"refused@mail.example: 550 5.1.1 Mailbox unavailable"});
    ASSERT_EQ(1u, peer.Mails().size());
    EXPECT_EQ(peer.Mails()[0].m_Recipients,
              (std::vector<std::string>{"to@mail.example", "cc@mail.example"}));

    CSmtp alone;
    alone.SetServer("127.0.0.1", peer.Port());
    alone.SetFrom("sender@mail.example", "Storage Service");
    alone.AddTO("refused@mail.example");
    alone.SetSubject("Test");
    alone.SetMessageBody("Body");
    alone.SetSendToAccepted(true);
    EXPECT_FALSE(alone.Send());
    EXPECT_EQ(alone.RefusedRecipients().size(), 1u);
    EXPECT_EQ(1u, peer.Mails().size());
}

TEST_F(SmtpTransport, StalledServerEndsInATimeOut) {
    CTransportScope transport(sCertificates->CaFile(), 1500);
    CPeerOptions options;
    options.m_Stall = true;
    CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer);

    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(mail.Send());
    const auto elapsed = std::chrono::steady_clock::now() - start;

    EXPECT_EQ(CSmtp::CSMTP_ERROR_STREAM, mail.GetLastError());
    EXPECT_LT(elapsed, std::chrono::seconds(8));
}

TEST_F(SmtpTransport, AbsentServerIsConnectionRefused) {
    CSmtp mail;
    mail.SetServer("127.0.0.1", VxTest::FreePort());
    mail.SetFrom("sender@mail.example");
    mail.AddTO("to@mail.example");

    EXPECT_FALSE(mail.Send());

    EXPECT_EQ(CSmtp::CSMTP_ERROR_CONNECTION_REFUSED, mail.GetLastError());
}

TEST_F(SmtpTransport, UsesOnlyTheSmtpSchemes) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    const std::string redirect = "smtp://127.0.0.1:" + std::to_string(peer.Port()) + "/#";
    for (const std::string& scheme : {std::string("http"), std::string("ftp"), redirect}) {
        SCOPED_TRACE(scheme);
        CTraceCapture trace(SMTP_TRACE_DETAIL);
        CSmtp mail = MailTo(peer, "localhost.invalid");
        mail.SetProtocol(scheme);
        EXPECT_FALSE(mail.Send());
        EXPECT_EQ(CSmtp::CSMTP_ERROR_UNEXPECTED_CODE, mail.GetLastError());
        EXPECT_FALSE(trace.Contains("CSmtp/cURL"));
    }
    EXPECT_TRUE(peer.Mails().empty());

    CSmtp mail = MailTo(peer);
    mail.SetProtocol("SMTP");
    EXPECT_TRUE(mail.Send());
    EXPECT_EQ(1u, peer.Mails().size());
}

TEST_F(SmtpTransport, RefusesServerTextsThatWouldChangeTheUrl) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    const std::string port = std::to_string(peer.Port());
    const std::string servers[] = {"user@127.0.0.1", "127.0.0.1/path", "127.0.0.1?query",
                                   "127.0.0.1#",     "127.0.0.1 ",     "127.0.0.1:" + port,
                                   "[127.0.0.1]",    "::1%",           "::1]:" + port + "/x"};
    for (const std::string& server : servers) {
        SCOPED_TRACE(server);
        CSmtp mail = MailTo(peer, server);
        EXPECT_FALSE(mail.Send());
        EXPECT_EQ(CSmtp::CSMTP_ERROR_HOSTNAME, mail.GetLastError());
    }
    EXPECT_TRUE(peer.Mails().empty());
}

TEST_F(SmtpTransport, ReachesAnIpv6ServerAddressInBrackets) {
    CPeerOptions options;
    options.m_Host = "::1";
    CSmtpPeer peer(options);
    if (!peer.Running()) {
        GTEST_SKIP() << "no IPv6 loopback";
    }
    for (const char* server : {"::1", "[::1]", "0:0:0:0:0:0:0:1"}) {
        SCOPED_TRACE(server);
        CSmtp mail = MailTo(peer, server);
        EXPECT_TRUE(mail.Send()) << mail.GetLastError();
    }
    EXPECT_EQ(3u, peer.Mails().size());
}

TEST_F(SmtpTransport, EmptyServerMeansTheLocalMachine) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    CSmtp mail = MailTo(peer, "");

    ASSERT_TRUE(mail.Send());

    EXPECT_EQ(1u, peer.Mails().size());
}

TEST_F(SmtpTransport, TracesEachKindOfLineUnderItsOwnFlag) {
    CSmtpPeer peer;
    ASSERT_TRUE(peer.Running());
    for (const std::uint32_t flags : {SMTP_TRACE_FLOW, SMTP_TRACE_DETAIL}) {
        SCOPED_TRACE(flags);
        CTraceCapture trace(flags);
        CSmtp mail = MailTo(peer);
        mail.AddCC("copy@mail.example", "Copy Reader");
        ASSERT_TRUE(mail.Send());

        const bool flow = flags == SMTP_TRACE_FLOW;
        EXPECT_EQ(flow, trace.Contains("ENTER CSmtp::Send ()"));
        EXPECT_EQ(flow, trace.Contains("**F0002**"));
        EXPECT_EQ(!flow, trace.Contains("**F0010**"));
        // Each record names the library, the qualified operation and the sender's source.
        EXPECT_EQ(flow, trace.Contains("vxbasex::TLXX::CSmtp::Send:TLXX/Src/ESmtp@"));
        EXPECT_EQ(!flow, trace.Contains("vxbasex::TLXX::CSmtp::SmtpTrace:TLXX/Src/ESmtp@"));
        EXPECT_EQ(flow, trace.Contains("LEAVE CSmtp::Send ()"));
        EXPECT_EQ(flow, trace.Contains("LEAVE CSmtp::FormatMessageBody ()"));
        EXPECT_EQ(flow, trace.Contains("ENTER CSmtp::AddCC ()"));
        EXPECT_EQ(!flow, trace.Contains("CSmtp::AddCC () add recipient copy@mail.example(Copy "
                                        "Reader)"));
        EXPECT_EQ(!flow, trace.Contains("CSmtp/cURL: <= Recv header 220"));
        EXPECT_EQ(!flow,
                  trace.Contains("CSmtp/cURL: => Send header MAIL FROM:<sender@mail.example>"));
        EXPECT_EQ(!flow, trace.Contains("CSmtp/cURL: => Send data "));
    }
}
