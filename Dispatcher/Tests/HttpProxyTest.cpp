// Requests that name a server, over loopback with a running dispatcher: a "/proxy/" target that
// names this server is served here; one for another host is relayed only over TLS, with
// WorkAsProxy on, for a logged-in session, to an allowed host whose certificate the system trusts,
// and the relay then carries the bytes both ways. The launch file of the web client names the
// server it was asked from only when the request's Host is one of this server's names.
//
// The stand-in for the far server listens on 127.0.0.2, the connections to the dispatcher arrive
// at 127.0.0.1; the trust store of the relay is SSL_CERT_FILE, set for each test.
#include "DispatcherFixture.h"
#include "DpEcb.h"
#include "DpHttpReq.h"
#include "DpModule.h"
#include "DpScb.h"
#include "LoopbackSupport.h"
#include "RaisedCode.h"

#include "TlxSocket.h"
#include "TlxSsl.h"
#include "TlxSslSocket.h"
#include "TlxSync.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>

namespace DpTests {
namespace {

using DP::CHttpReq;
using DP::CHttpSocket;
using TLX::Sockets::CERTIFICATE_DATA;
using TLX::Sockets::CSslCertificate;
using TLX::Sockets::CSslContext;
using TLX::Sockets::CSslKey;
using TLX::Sockets::CSslSocket;
using TlxTests::RaisedCode;

constexpr char SESSION_COOKIE[] = "5E5510C0FFEE5E5510C0FFEE5E5510C0";
constexpr char FAR_HOST[] = "127.0.0.2";

// A key and a self-signed certificate naming an address; making keys is slow, so each is made once.
struct IDENTITY {
    CSslKey Key;
    CSslCertificate Certificate;

    explicit IDENTITY(const std::string& address) {
        Key.MakeKey(2048, 65537);
        CERTIFICATE_DATA data;
        data.m_Validity = 3600;
        data.m_CommonName = address;
        Certificate.MakeCertificate(data, Key, 0);
    }

    void ServerContext(CSslContext& context) {
        CSslCertificate none;
        context.MakeContext(CSslContext::SSLM_TLS, Key, Certificate, none, 0, "", "");
    }
};

class HttpProxyTest : public DispatcherTest {
protected:
    static void SetUpTestSuite() {
        TLX::Sockets::InitSslLibrary();
        s_Near = std::make_unique<IDENTITY>("127.0.0.1");
        s_Far = std::make_unique<IDENTITY>(FAR_HOST);
        s_Stranger = std::make_unique<IDENTITY>(FAR_HOST);
    }
    static void TearDownTestSuite() {
        s_Near.reset();
        s_Far.reset();
        s_Stranger.reset();
    }

    void SetUp() override {
        DispatcherTest::SetUp();
        std::string pem;
        s_Far->Certificate.Write(pem, 0);
        std::ofstream(m_Root / "trusted.pem") << pem;
        ::setenv("SSL_CERT_FILE", (m_Root / "trusted.pem").c_str(), 1);
    }

    void TearDown() override {
        ::unsetenv("SSL_CERT_FILE");
        DispatcherTest::TearDown();
    }

    // The dispatcher with the far listener's port as service port, and a web session of module A
    // named by SESSION_COOKIE.
    void StartDispatcher(unsigned workAsProxy, const std::string& proxyHosts) {
        WriteSettings(Keys("A", "Port=" + std::to_string(m_Far.Port()) + "\nWorkAsProxy=" +
                                    std::to_string(workAsProxy) + "\nProxyHosts=" + proxyHosts),
                      ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 1));
        ASSERT_EQ(Start(), 1u);
        TLX::Threading::CSyncGuard lock;
        DP::CEcb::m_ScbSync.Wait(lock, TLX::WAIT_FOREVER);
        auto* session = new DP::CScb(*Module(MODULE_A), 77);
        session->SetCookie(SESSION_COOKIE);
    }

    // A client of the dispatcher's port that sends request, over TLS when secure, and collects
    // the answer until the connection ends.
    std::thread Client(bool secure, const std::string& request, std::string& answer) {
        return std::thread([this, secure, request, &answer] {
            RaisedCode([&] {
                CSslSocket socket;
                socket.SetTimeout(5000);
                socket.Connect(std::string("127.0.0.1"), m_NearListener.Port());
                CSslContext context;
                if (secure) {
                    context.MakeContext(CSslContext::SSLM_TLS, 0, "", "");
                    context.AddTrustedCertificate(s_Near->Certificate);
                    socket.MakeSecure(context);
                }
                // The body follows later, so that it crosses the relay rather than arriving with
                // the head.
                size_t head = request.find("\r\n\r\n") + 4;
                socket.Write(request.data(), head);
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                if (head < request.size())
                    socket.Write(request.data() + head, request.size() - head);
                Collect(socket, answer, [](const std::string&) { return false; });
            });
        });
    }

    // Reads into received until done says so or the peer ends.
    template <class DONE>
    static void Collect(CSslSocket& socket, std::string& received, DONE done) {
        char buffer[4096];
        while (!done(received)) {
            uint64_t count = 0;
            unsigned result = socket.Read(buffer, sizeof(buffer), &count);
            if (result == TLX::Sockets::URET_PeerClosed)
                break;
            if (result == TLX::Sockets::URET_Ok)
                received.append(buffer, count);
            else if (socket.Wait(5000) != 1)
                break;
        }
    }

    // The dispatcher's end of the client's connection, secured when secure.
    void AcceptNear(bool secure) {
        int accepted = m_NearListener.Accept();
        ASSERT_GE(accepted, 0);
        m_Near.Attach(static_cast<uint64_t>(accepted));
        m_Near.SetTimeout(5000);
        if (secure) {
            CSslContext context;
            s_Near->ServerContext(context);
            ASSERT_EQ(RaisedCode([&] { m_Near.MakeSecure(context); }), 0u);
        }
    }

    // The far server: takes one TLS connection as identity, collects a request whose body ends
    // with "ping", answers reply and closes.
    std::thread FarServer(IDENTITY& identity, const std::string& reply, std::string& received) {
        return std::thread([this, &identity, reply, &received] {
            int accepted = m_Far.Accept(5000);
            if (accepted < 0)
                return;
            CSslSocket socket;
            socket.Attach(static_cast<uint64_t>(accepted));
            socket.SetTimeout(5000);
            RaisedCode([&] {
                CSslContext context;
                identity.ServerContext(context);
                socket.MakeSecure(context);
                Collect(socket, received, [](const std::string& bytes) {
                    return bytes.size() >= 4 && bytes.compare(bytes.size() - 4, 4, "ping") == 0;
                });
                socket.Write(reply.data(), reply.size());
                socket.Shutdown(CSslSocket::SM_BOTH);
            });
        });
    }

    bool FarWasCalled() { return m_Far.Accept(0) >= 0; }

    static std::unique_ptr<IDENTITY> s_Near;
    static std::unique_ptr<IDENTITY> s_Far;
    // Names the far address too, but is trusted by nobody.
    static std::unique_ptr<IDENTITY> s_Stranger;

    CLoopbackListener m_NearListener{"127.0.0.1"};
    CLoopbackListener m_Far{FAR_HOST};
    CSslSocket m_Near;
    CHttpSocket m_Reader{m_Near, 1};
    CHttpReq m_Request{&m_Reader};
};

std::unique_ptr<IDENTITY> HttpProxyTest::s_Near;
std::unique_ptr<IDENTITY> HttpProxyTest::s_Far;
std::unique_ptr<IDENTITY> HttpProxyTest::s_Stranger;

std::string RelayRequest(const std::string& cookie) {
    return std::string("POST /proxy/") + FAR_HOST + "/a/x HTTP/1.1\r\nHost: me\r\n" +
           (cookie.empty() ? "" : "Cookie: KOVA=" + cookie + "\r\n") +
           "Content-Length: 4\r\n\r\nping";
}

struct LOCAL_TARGET {
    const char* Name;
    const char* Target;
    const char* Uri;
    const char* Parameter;
};

class LocalProxyTargetTest : public HttpProxyTest,
                             public ::testing::WithParamInterface<LOCAL_TARGET> {};

TEST_P(LocalProxyTargetTest, IsServedHereWithoutTheProxyPart) {
    StartDispatcher(0, "");
    int client = m_NearListener.Connect();
    std::string request = std::string("GET ") + GetParam().Target + " HTTP/1.1\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    AcceptNear(false);
    EXPECT_EQ(m_Request.ReadHeader(3), 1u);
    EXPECT_STREQ(m_Request.m_RequestURI.C_Str(), GetParam().Uri);
    EXPECT_STREQ(m_Request.m_Parameter.C_Str(), GetParam().Parameter);
    ::close(client);
}

INSTANTIATE_TEST_SUITE_P(
    Targets, LocalProxyTargetTest,
    ::testing::Values(LOCAL_TARGET{"ByAddress", "/proxy/127.0.0.1/a/x?y=1", "/a/x", "y=1"},
                      LOCAL_TARGET{"ByName", "/proxy/localhost/", "/", ""}),
    [](const ::testing::TestParamInfo<LOCAL_TARGET>& tested) { return tested.param.Name; });

TEST_F(HttpProxyTest, NameThatMayNotBeRelayedToIsNotLookedUp) {
    // "127.1" is no address literal, but the resolver reads it as 127.0.0.1, the address this
    // connection arrives at: had it been looked up, the request would be served here.
    StartDispatcher(0, "");
    int client = m_NearListener.Connect();
    std::string request = "GET /proxy/127.1/a/x HTTP/1.1\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    AcceptNear(false);
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), 0x21010011u);
    ::close(client);
}

TEST_F(HttpProxyTest, TargetWithoutPathAfterTheHostIsABadHeader) {
    StartDispatcher(1, FAR_HOST);
    int client = m_NearListener.Connect();
    std::string request = "GET /proxy/127.0.0.1 HTTP/1.1\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    AcceptNear(false);
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), DP::DP_ERR_HTTP_HEADER);
    ::close(client);
}

struct REFUSED_RELAY {
    const char* Name;
    bool Secure;
    unsigned WorkAsProxy;
    const char* ProxyHosts;
    const char* Cookie;
};

class RefusedRelayTest : public HttpProxyTest,
                         public ::testing::WithParamInterface<REFUSED_RELAY> {};

TEST_P(RefusedRelayTest, RaisesAndNeverReachesTheFarHost) {
    const REFUSED_RELAY& c = GetParam();
    StartDispatcher(c.WorkAsProxy, c.ProxyHosts);
    std::string answer;
    std::thread client = Client(c.Secure, RelayRequest(c.Cookie), answer);
    AcceptNear(c.Secure);
    EXPECT_EQ(RaisedCode([&] { m_Request.ReadHeader(3); }), 0x21010011u);
    m_Near.Close();
    client.join();
    EXPECT_EQ(answer, "");
    EXPECT_FALSE(FarWasCalled());
}

INSTANTIATE_TEST_SUITE_P(
    Relays, RefusedRelayTest,
    ::testing::Values(REFUSED_RELAY{"PlainConnection", false, 1, FAR_HOST, SESSION_COOKIE},
                      REFUSED_RELAY{"WorkAsProxyOff", true, 0, FAR_HOST, SESSION_COOKIE},
                      REFUSED_RELAY{"NoSessionCookie", true, 1, FAR_HOST, ""},
                      REFUSED_RELAY{"UnknownSession", true, 1, FAR_HOST, "0123456789ABCDEF"},
                      REFUSED_RELAY{"HostNotAllowed", true, 1, "127.0.0.3,far.example",
                                    SESSION_COOKIE},
                      REFUSED_RELAY{"NoHostAllowed", true, 1, "", SESSION_COOKIE}),
    [](const ::testing::TestParamInfo<REFUSED_RELAY>& tested) { return tested.param.Name; });

TEST_F(HttpProxyTest, RelayToATrustedHostCarriesBytesBothWaysAndEndsTheConnection) {
    StartDispatcher(1, std::string("far.example,") + FAR_HOST);
    std::string request = RelayRequest(SESSION_COOKIE);
    std::string reply = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\npong";
    std::string received;
    std::string answer;
    std::thread far = FarServer(*s_Far, reply, received);
    std::thread client = Client(true, request, answer);
    AcceptNear(true);
    unsigned result = 0;
    EXPECT_EQ(RaisedCode([&] { result = m_Request.ReadHeader(3); }), 0u);
    EXPECT_EQ(result, CHttpReq::URET_ProxyConnection);
    far.join();
    client.join();
    EXPECT_EQ(received, request);
    EXPECT_EQ(answer, reply);
    EXPECT_FALSE(m_Near.IsConnected());
}

TEST_F(HttpProxyTest, HostWithAnUntrustedCertificateGetsNoRequest) {
    StartDispatcher(1, FAR_HOST);
    std::string received;
    std::string answer;
    std::thread far = FarServer(*s_Stranger, "unexpected", received);
    std::thread client = Client(true, RelayRequest(SESSION_COOKIE), answer);
    AcceptNear(true);
    EXPECT_NE(RaisedCode([&] { m_Request.ReadHeader(3); }), 0u);
    m_Near.Close();
    far.join();
    client.join();
    EXPECT_EQ(received, "");
    EXPECT_EQ(answer, "");
}

struct LAUNCH_HOST {
    const char* Name;
    const char* Host;
    // The codebase's host and port; empty: this server's own name and port.
    const char* Codebase;
};

class LaunchFileTest : public HttpProxyTest, public ::testing::WithParamInterface<LAUNCH_HOST> {};

TEST_P(LaunchFileTest, NamesTheAskedServerOnlyWhenItIsThisOne) {
    StartDispatcher(0, "");
    const std::string original = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
                                 "<jnlp spec=\"1.0+\" codebase=\"https://old.example/\">\n"
                                 "\t<information />\n</jnlp>\n";
    boost::filesystem::path file = m_Root / "zeltraid.jnlp";
    std::ofstream(file.string(), std::ios::binary) << original;

    int client = m_NearListener.Connect();
    std::string request =
        std::string("GET /zeltraid.jnlp HTTP/1.1\r\nHost: ") + GetParam().Host + "\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    AcceptNear(false);
    ASSERT_EQ(m_Request.ReadHeader(3), 1u);
    ASSERT_EQ(m_Request.SendResponseFile(file.c_str(), "", 0), 1u);
    std::string answer = ReceiveAll(client, 300);
    ::close(client);

    std::string expected =
        *GetParam().Codebase ? GetParam().Codebase : "localhost:" + std::to_string(m_Far.Port());
    EXPECT_NE(answer.find("\r\nContent-Type: application/x-java-jnlp-file\r\n"), std::string::npos)
        << answer;
    EXPECT_NE(answer.find("<jnlp spec=\"1.0+\" codebase=\"https://" + expected + "/\">"),
              std::string::npos)
        << answer;
    size_t body = answer.find("\r\n\r\n") + 4;
    EXPECT_NE(answer.find("\r\nContent-Length: " + std::to_string(answer.size() - body) + "\r\n"),
              std::string::npos)
        << answer;
    std::ifstream in(file.string(), std::ios::binary);
    std::stringstream onDisk;
    onDisk << in.rdbuf();
    EXPECT_EQ(onDisk.str(), original);
}

INSTANTIATE_TEST_SUITE_P(
    Hosts, LaunchFileTest,
    ::testing::Values(LAUNCH_HOST{"ConfiguredName", "localhost:3173", "localhost:3173"},
                      LAUNCH_HOST{"NameInOtherCase", "LocalHost", "LocalHost"},
                      LAUNCH_HOST{"LocalAddress", "127.0.0.1:443", "127.0.0.1:443"},
                      LAUNCH_HOST{"OtherServer", "evil.example:3173", ""},
                      LAUNCH_HOST{"OtherAddress", "[::2]:3173", ""},
                      LAUNCH_HOST{"PortThatIsNoNumber", "localhost:3173/x", ""},
                      LAUNCH_HOST{"PortBeyondTheTcpPorts", "localhost:65536", ""},
                      LAUNCH_HOST{"PortZero", "localhost:0", ""}, LAUNCH_HOST{"NoHost", "", ""}),
    [](const ::testing::TestParamInfo<LAUNCH_HOST>& tested) { return tested.param.Name; });

} // namespace
} // namespace DpTests
