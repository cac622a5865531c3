// The CAS server settings in the XML settings file, and the connection test against a TLS
// responder of the test's own on the loopback that sends its answer in pieces.
#include "Loopback.h"
#include "SslPeerSupport.h"

#include "TlxCas.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

namespace {

using namespace TlxTests;
using TLX::Ldap::CCASServer;

CCASServer Read(const std::string& xml, bool* found = nullptr) {
    TLX::XML::xml_document document;
    EXPECT_TRUE(document.load_string(xml.c_str()));
    CCASServer cas;
    cas.SetURILogin("/kept");
    bool result = cas.ReadFromXML(document);
    if (found)
        *found = result;
    return cas;
}

std::string Cas(const std::string& children) {
    return "<config><authentication><cas>" + children + "</cas></authentication></config>";
}

TEST(CasSettings, MissingElementsKeepTheirValuesAndEmptyOnesGetTheDefaults) {
    CCASServer cas = Read(Cas("<server>cas.example</server><port>8443</port>"
                              "<contextRoot></contextRoot><uriServiceValidate/>"));
    EXPECT_EQ(cas.GetServer(), "cas.example");
    EXPECT_EQ(cas.GetPortNumber(), 8443u);
    EXPECT_EQ(cas.GetContextRoot(), "/cas");
    EXPECT_EQ(cas.GetURILogin(), "/kept");
    EXPECT_EQ(cas.GetURIServiceValidate(), "/validate");

    cas = Read(Cas("<server></server><uriLogin/><uriLogin>/second</uriLogin><Server>x</Server>"));
    EXPECT_EQ(cas.GetServer(), "0.0.0.0");
    EXPECT_EQ(cas.GetURILogin(), "/second") << "the later of two elements wins";
}

TEST(CasSettings, PortMustBeADecimalNumberOf32Bits) {
    struct CASE {
        const char* text;
        unsigned port;
    } cases[] = {
        {"8443", 8443},       {"  443", 443}, {"", 3170},
        {"https", 3170},      {"443x", 3170}, {"443 ", 3170},
        {"-1", 3170},         {"+443", 3170}, {"4294967295", 0xFFFFFFFFu},
        {"4294967296", 3170},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(Read(Cas(std::string("<port>") + c.text + "</port>")).GetPortNumber(), c.port)
            << '"' << c.text << '"';
}

TEST(CasSettings, WithoutTheCasElementNothingIsRead) {
    bool found = true;
    CCASServer cas = Read("<config><authentication/></config>", &found);
    EXPECT_FALSE(found);
    EXPECT_EQ(cas.GetURILogin(), "/kept");
}

TEST(CasSettings, WrittenSettingsReadBackEqualAndReplaceTheOldOnes) {
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_string("<config><ldap/><authentication><old/></authentication>"
                                     "<roles/></config>"));
    CCASServer written;
    written.SetServer("cas.example");
    written.SetPortNumber(8443);
    written.SetContextRoot("/sso");
    written.SetURILogin("/in");
    written.SetURIServiceValidate("/serviceValidate");
    ASSERT_TRUE(written.WriteToXML(document));
    ASSERT_TRUE(written.WriteToXML(document));

    EXPECT_EQ(document.select_nodes("/config/authentication").size(), 1u);
    EXPECT_FALSE(document.select_node("/config/authentication/old"));
    EXPECT_TRUE(document.select_node("/config/ldap"));
    EXPECT_TRUE(document.select_node("/config/roles"));
    EXPECT_STREQ(document.child("config").last_child().name(), "authentication");

    CCASServer read;
    ASSERT_TRUE(read.ReadFromXML(document));
    EXPECT_TRUE(read == written);
    CCASServer copy(read);
    EXPECT_TRUE(copy == written);
    copy.SetContextRoot("/SSO");
    EXPECT_FALSE(copy == written) << "case matters";
}

TEST(CasSettings, WithoutConfigNothingIsWritten) {
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_string("<settings/>"));
    CCASServer cas;
    EXPECT_FALSE(cas.WriteToXML(document));
    EXPECT_FALSE(document.child("settings").first_child());
}

// A TLS responder with the test authority's certificate for 127.0.0.1: it takes one request and
// sends its answer in the given pieces, pausing between them.
class CasTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(TLX::Sockets::InitSslLibrary(), 1u); }

    void SetUp() override {
        MakeServerContext(m_Context);
        // The test's client trusts the system's authorities, which here are the test's own.
        const char* previous = std::getenv("SSL_CERT_FILE");
        m_PreviousCertFile = previous ? previous : "";
        m_HadCertFile = previous != nullptr;
        setenv("SSL_CERT_FILE", TestPki().RootFile.c_str(), 1);
        m_Cas.SetServer("127.0.0.1");
        m_Cas.SetPortNumber(m_Listener.Port());
    }
    void TearDown() override {
        if (m_Responder.joinable())
            m_Responder.join();
        if (m_HadCertFile)
            setenv("SSL_CERT_FILE", m_PreviousCertFile.c_str(), 1);
        else
            unsetenv("SSL_CERT_FILE");
    }

    void Respond(std::vector<std::string> pieces) {
        m_Responder = std::thread([this, pieces] {
            // The client may be gone before the close notification: the responder's errors end
            // here.
            Raised([&] {
                TLX::Sockets::CSslSocket socket;
                socket.SetTimeout(5000);
                int fd = m_Listener.Accept();
                if (fd < 0)
                    return;
                socket.Attach(static_cast<uint64_t>(fd));
                socket.MakeSecure(m_Context);
                char buffer[1024];
                while (m_Request.find("\r\n\r\n") == std::string::npos) {
                    uint64_t got = 0;
                    if (socket.Read(buffer, sizeof buffer, &got) == TLX::Sockets::URET_WouldBlock)
                        socket.Wait();
                    m_Request.append(buffer, got);
                }
                // The last piece goes out with the close notification right behind it.
                for (size_t i = 0; i < pieces.size(); ++i) {
                    if (i)
                        std::this_thread::sleep_for(std::chrono::milliseconds(30));
                    socket.Write(pieces[i].data(), pieces[i].size());
                }
                socket.Shutdown(TLX::Sockets::CSslSocket::SM_SSL_NOTIFY);
                socket.Close();
            });
        });
    }

    // The last error of a failed test.
    static std::string LastError() {
        TLX::Exceptions::CErrorLog& log = TLX::Threading::CCurrentThread().GetErrorLog();
        const char* text = log.GetErrorMsg(0);
        char code[16];
        std::snprintf(code, sizeof code, "0x%08X ", log.GetError());
        return code + std::string(text ? text : "");
    }

    TLX::Threading::CCallBackGuard m_Guard;
    CRawListener m_Listener;
    TLX::Sockets::CSslContext m_Context;
    CCASServer m_Cas;
    std::thread m_Responder;
    std::string m_Request;
    std::string m_PreviousCertFile;
    bool m_HadCertFile = false;
};

TEST_F(CasTest, SendsAWellFormedRequestWithAHostHeader) {
    Respond({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nno\n"});
    EXPECT_EQ(m_Cas.TestConnection(), 1u);
    m_Responder.join();
    std::string host = "127.0.0.1:" + std::to_string(m_Listener.Port());
    std::string local;
    TLX::Misc::hostname(local);
    EXPECT_EQ(m_Request, "GET https://" + host + "/cas/validate?service=https://" + local +
                             "&ticket=definitely_invalid HTTP/1.1\r\n"
                             "Host: " +
                             host + "\r\nConnection: close\r\n\r\n");
}

TEST_F(CasTest, JudgesTheWholeAnswerWhateverPiecesItCameIn) {
    const std::string xmlHead = "HTTP/1.1 200 OK\r\nContent-Type: text/xml\r\n"
                                "Transfer-Encoding: chunked\r\n\r\n";
    const std::string padding(700, ' ');
    auto chunk = [](const std::string& text) {
        char size[16];
        std::snprintf(size, sizeof size, "%zx\r\n", text.size());
        return size + text + "\r\n";
    };
    const std::string success = "<cas:serviceResponse xmlns:cas='http://www.yale.edu/tp/cas'>"
                                "<cas:authenticationSuccess/></cas:serviceResponse>\n";
    const std::string chunkedFailure =
        chunk("<cas:serviceResponse xmlns:cas='http://www.yale.edu/tp/cas'>") +
        chunk("<cas:authenticationFailure code='INVALID_TICKET'>no</cas:authenticationFailure>") +
        chunk("</cas:serviceResponse>\n") + "0\r\n\r\n";
    struct CASE {
        const char* what;
        const char* validatePath;
        std::vector<std::string> pieces;
        unsigned expected;
    } cases[] = {
        {"plain no after a long header, by length",
         "/validate",
         {"HTTP/1.1 200 OK\r\nX-Padding: " + padding + "\r\nContent-Length: 4\r\n", "\r\n", "n",
          "o\r\n"},
         1},
        {"plain no, up to the server's close",
         "/validate",
         {"HTTP/1.1 200 OK\r\n\r\n", "no", "\n"},
         1},
        {"plain yes",
         "/validate",
         {"HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n", "yes\nuser\n"},
         135},
        {"plain no with bare line feeds", "/validate", {"HTTP/1.1 200 OK\n\n", "no\n"}, 135},
        {"XML failure in chunks",
         "/serviceValidate",
         {xmlHead, chunkedFailure.substr(0, 20), chunkedFailure.substr(20, 50),
          chunkedFailure.substr(70)},
         1},
        {"XML success",
         "/serviceValidate",
         {"HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(success.size()) + "\r\n\r\n",
          success},
         135},
        {"an HTML error page",
         "/serviceValidate",
         {"HTTP/1.1 404 Not Found\r\nContent-Length: 20\r\n\r\n", "<html>missing</html>"},
         135},
    };
    for (const CASE& c : cases) {
        m_Request.clear();
        m_Cas.SetURIServiceValidate(c.validatePath);
        Respond(c.pieces);
        EXPECT_EQ(m_Cas.TestConnection(), c.expected) << c.what << ": " << LastError();
        m_Responder.join();
    }
}

TEST_F(CasTest, UnverifiedOrUnreachableServerFails) {
    unsetenv("SSL_CERT_FILE");
    Respond({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\nno\n"});
    EXPECT_EQ(m_Cas.TestConnection(), 135u) << "the test authority is not trusted";
    m_Responder.join();

    m_Cas.SetPortNumber(VxTest::FreePort());
    EXPECT_EQ(m_Cas.TestConnection(), 135u);
}

TEST(CasSettings, UnconfiguredServerFailsAtOnce) {
    CCASServer cas;
    auto start = Clock::now();
    EXPECT_EQ(cas.TestConnection(), 135u);
    EXPECT_LT(MsSince(start), 100);
}

} // namespace
