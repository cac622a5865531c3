// HTTPS on the service port, end to end over loopback: real TLS clients (openssl s_client, curl)
// share the one port with plain HTTP and binary clients; their requests count as secure (served
// where plain HTTP is redirected, the session cookie marked Secure); curl keeps its connection
// alive and finds its web session again by the cookie; silent or stalled clients and failed
// hand-shakes hold up nobody; and the certificate is taken from the settings before every
// hand-shake, while settings that cannot serve leave the previous certificate serving.
#include "DispatcherFixture.h"
#include "LoopbackSupport.h"

#include "TlxDelegates.h"
#include "TlxIniFile.h"
#include "TlxSocket.h"
#include "TlxSocketProtocol.h"
#include "TlxSsl.h"
#include "TlxSslSocket.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <future>
#include <iterator>
#include <limits>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using TLX::Sockets::CERTIFICATE_DATA;
using TLX::Sockets::CSocket;
using TLX::Sockets::CSslCertificate;
using TLX::Sockets::CSslKey;
using TLX::Sockets::CTlxSocketClient;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The settings keep PEM texts on one line with "|" for the line breaks.
std::string PemFromSetting(std::string text) {
    std::replace(text.begin(), text.end(), '|', '\n');
    return text;
}

// The first flight of a TLS client, as one sends it that never goes on with its hand-shake.
std::string ClientHello() {
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    SSL* ssl = SSL_new(context);
    BIO* in = BIO_new(BIO_s_mem());
    BIO* out = BIO_new(BIO_s_mem());
    SSL_set_bio(ssl, in, out);
    SSL_connect(ssl);
    char* data = nullptr;
    long length = BIO_get_mem_data(out, &data);
    std::string hello(data, static_cast<size_t>(length));
    SSL_free(ssl);
    SSL_CTX_free(context);
    return hello;
}

struct RUN_RESULT {
    int m_iExit = -1; // -1: killed at the time limit or ended by a signal
    std::string m_Output;
};

class ServicePortTest : public DispatcherTest {
protected:
    void TearDown() override {
        m_bStop = true;
        if (m_Acceptor.joinable())
            m_Acceptor.join();
        DispatcherTest::TearDown();
        ::unsetenv("SSL_CERT_FILE");
    }

    // Each hand-shake builds its TLS context afresh, trust store and all; an empty store keeps a
    // test of hundreds of hand-shakes within its time.
    void UseSmallTrustStore() {
        std::ofstream((m_Root / "store.pem").string()) << "";
        ::setenv("SSL_CERT_FILE", (m_Root / "store.pem").c_str(), 1);
    }

    // Module A under "/a/" for HTTP and binary clients, plain HTTP allowed unless told otherwise;
    // the dispatcher makes its own certificate for "localhost", which is kept as the clients'
    // trusted certificate. Then every connection of the port is handed to the dispatcher, as the
    // service host does.
    void StartService(unsigned allowHttp = 1, unsigned restPort = 0) {
        std::string keys = Keys("A", "AllowHTTP=" + std::to_string(allowHttp));
        if (restPort != 0) {
            const std::string empty = "RESTPort=\n";
            keys.replace(keys.find(empty), empty.size(),
                         "RESTPort=" + std::to_string(restPort) + "\n");
        }
        WriteSettings(keys, ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 3));
        ASSERT_EQ(Start(), 1u);
        std::string certificate = Setting("SslCA");
        ASSERT_FALSE(certificate.empty());
        std::ofstream(Trusted().string()) << PemFromSetting(certificate);
        m_Acceptor = std::thread([this] { Accept(); });
    }

    fs::path Trusted() const { return m_Root / "trusted.pem"; }
    fs::path Settings() const { return m_Root / "bin" / "vxloader.ini"; }
    std::string Url(const std::string& scheme, const std::string& path) const {
        return scheme + "://localhost:" + std::to_string(m_Listener.Port()) + path;
    }

    std::string Setting(const std::string& key) const {
        TLX::INI_Files::CIniFile ini;
        ini.Read(Settings(), 2000);
        std::string value;
        ini["vxloader"][key].GetValue(value, "");
        return value;
    }

    // Stores key and certificate as another component of the service would.
    void StoreSettings(const std::string& key, const std::string& certificate) {
        TLX::INI_Files::CIniFile ini;
        ini.Lock(Settings(), 2000);
        ini["vxloader"]["SslKey"].SetValue(key);
        ini["vxloader"]["SslCA"].SetValue(certificate);
        ini.Flush(2000);
    }

    // Runs a program (no shell) with input on its standard input; its standard output and error
    // together. A program still running after 20 s is killed.
    RUN_RESULT Run(const std::vector<std::string>& arguments, const std::string& input = "") {
        fs::path in = m_Root / "program.in";
        fs::path out = m_Root / "program.out";
        std::ofstream(in.string(), std::ios::binary) << input;
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, in.c_str(), O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<std::string> copy = arguments;
        std::vector<char*> argv;
        for (std::string& a : copy)
            argv.push_back(a.data());
        argv.push_back(nullptr);
        pid_t pid = -1;
        int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        RUN_RESULT result;
        if (spawned != 0)
            return result;
        auto limit = std::chrono::steady_clock::now() + 20s;
        int status = 0;
        while (::waitpid(pid, &status, WNOHANG) != pid) {
            if (std::chrono::steady_clock::now() > limit) {
                ::kill(pid, SIGKILL);
                ::waitpid(pid, &status, 0);
                break;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (WIFEXITED(status))
            result.m_iExit = WEXITSTATUS(status);
        result.m_Output = ReadFile(out);
        return result;
    }

    // curl on loopback only, bounded in time, trusting the dispatcher's own certificate unless
    // told otherwise; the remaining arguments follow.
    RUN_RESULT Curl(const std::vector<std::string>& more, const fs::path& trusted = {}) {
        std::vector<std::string> arguments{
            "curl",       "-sS",
            "--max-time", "10",
            "--noproxy",  "*",
            "--resolve",  "localhost:" + std::to_string(m_Listener.Port()) + ":127.0.0.1",
            "--cacert",   (trusted.empty() ? Trusted() : trusted).string()};
        arguments.insert(arguments.end(), more.begin(), more.end());
        return Run(arguments);
    }

    // A client connected to the port and already handed to the dispatcher; reads on it give up
    // after 10 s.
    int RawClient() {
        unsigned before = m_uAccepted;
        int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        auto handed = std::chrono::steady_clock::now() + 5s;
        while (m_uAccepted == before && std::chrono::steady_clock::now() < handed)
            std::this_thread::sleep_for(5ms);
        EXPECT_GT(m_uAccepted, before) << "the connection was not handed over";
        return client;
    }

    // Whether the server ended the connection (after what it had to say) within 10 s.
    static bool ClosedByServer(int client) {
        char buffer[256];
        ssize_t n;
        while ((n = ::recv(client, buffer, sizeof(buffer), 0)) > 0) {
        }
        return n == 0 || errno == ECONNRESET;
    }

    std::string AskBinary(const std::string& text) {
        CSocket socket;
        socket.SetTimeout(10000);
        socket.Connect(std::string("127.0.0.1"), m_Listener.Port());
        CTlxSocketClient client;
        client.Attach(socket, MODULE_A);
        client.StartRequest(7);
        client << text;
        unsigned ack = 0;
        client.WaitForAck(ack);
        std::string answer;
        client >> answer;
        client.EndRequest();
        client.Close();
        return answer;
    }

    // Room for the floods of connections some tests make.
    CLoopbackListener m_Listener{"127.0.0.1", 1024};
    std::atomic<unsigned> m_uAccepted{0};

private:
    void Accept() {
        while (!m_bStop) {
            int accepted = m_Listener.Accept(20);
            if (accepted < 0)
                continue;
            ++m_uAccepted;
            m_pDispatcher->NewConnection(accepted);
        }
    }

    std::atomic<bool> m_bStop{false};
    std::thread m_Acceptor;
};

TEST_F(ServicePortTest, TlsPlainHttpAndBinaryClientsShareOnePort) {
    StartService();

    RUN_RESULT tls =
        Run({"openssl", "s_client", "-brief", "-ign_eof", "-connect",
             "127.0.0.1:" + std::to_string(m_Listener.Port()), "-CAfile", Trusted().string(),
             "-verify_return_error", "-verify_hostname", "localhost"},
            "GET /a/page HTTP/1.0\r\nHost: localhost\r\n\r\n");
    EXPECT_NE(tls.m_Output.find("Verification: OK"), std::string::npos) << tls.m_Output;
    EXPECT_NE(tls.m_Output.find("HTTP/1.0 200 OK\r\n"), std::string::npos) << tls.m_Output;
    EXPECT_NE(tls.m_Output.find("; Secure\r\n"), std::string::npos) << tls.m_Output;
    EXPECT_NE(tls.m_Output.find("\r\n\r\nA:/a/page:1"), std::string::npos) << tls.m_Output;

    RUN_RESULT plain = Curl({"-i", Url("http", "/a/page")});
    EXPECT_EQ(plain.m_iExit, 0) << plain.m_Output;
    EXPECT_NE(plain.m_Output.find("Set-Cookie: KOVA="), std::string::npos) << plain.m_Output;
    EXPECT_EQ(plain.m_Output.find("; Secure"), std::string::npos) << plain.m_Output;
    EXPECT_NE(plain.m_Output.find("\r\n\r\nA:/a/page:1"), std::string::npos) << plain.m_Output;

    EXPECT_EQ(AskBinary("hello"), "A:hello");
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 3u);
}

// A kept-alive HTTPS client of the test's own, one record for each piece it sends.
class CKeptTlsClient {
public:
    explicit CKeptTlsClient(unsigned port) {
        m_pContext = SSL_CTX_new(TLS_client_method());
        m_pSsl = SSL_new(m_pContext);
        m_hSocket = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        // Every blocking call ends within 10 s.
        timeval limit{10, 0};
        ::setsockopt(m_hSocket, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
        ::setsockopt(m_hSocket, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(port));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        m_bConnected =
            ::connect(m_hSocket, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0 &&
            SSL_set_fd(m_pSsl, m_hSocket) == 1 && SSL_connect(m_pSsl) == 1;
    }
    ~CKeptTlsClient() {
        SSL_free(m_pSsl);
        SSL_CTX_free(m_pContext);
        ::close(m_hSocket);
    }
    bool Connected() const { return m_bConnected; }
    bool Send(const std::string& piece) {
        return SSL_write(m_pSsl, piece.data(), static_cast<int>(piece.size())) ==
               static_cast<int>(piece.size());
    }
    // One answer: its head and as many bytes as its Content-Length tells.
    std::string Answer() {
        std::string answer;
        char bytes[4096];
        for (;;) {
            const size_t head = answer.find("\r\n\r\n");
            if (head != std::string::npos) {
                const size_t field = answer.find("Content-Length: ");
                if (field != std::string::npos && field < head &&
                    answer.size() >= head + 4 + std::stoul(answer.substr(field + 16)))
                    return answer;
            }
            const int got = SSL_read(m_pSsl, bytes, sizeof bytes);
            if (got <= 0)
                return answer;
            answer.append(bytes, static_cast<size_t>(got));
        }
    }

private:
    SSL_CTX* m_pContext = nullptr;
    SSL* m_pSsl = nullptr;
    int m_hSocket = -1;
    bool m_bConnected = false;
};

// A kept connection that idles in the intake gives back its record buffers there, and its next
// request is served from new ones: one that comes after the release, one whose head comes in two
// records with a release between them, and one sent at once that meets the release or not.
TEST_F(ServicePortTest, KeptTlsConnectionReleasedWhileIdleServesItsNextRequests) {
    StartService();
    m_pDispatcher->m_Intake.SetIdleAfter(std::chrono::milliseconds(0));
    CKeptTlsClient client(m_Listener.Port());
    ASSERT_TRUE(client.Connected());
    const std::string request = "GET /a/page HTTP/1.1\r\nHost: localhost\r\n\r\n";
    DP::CIntakeParts& intake = m_pDispatcher->m_Intake;
    // The one connection waits, and its idle action has run. After an answer, the wait of its
    // request has ended: the one waiting is the wait that the answer began. Beyond idle runs
    // counted before, when the connection may still be in its earlier wait.
    const auto released = [&](size_t runsBefore) {
        return PollUntil([&] {
            return intake.Count() == 1 && intake.IdlePending() == 0 &&
                   intake.IdleRuns() > runsBefore;
        });
    };
    for (int round = 0; round < 9; ++round) {
        if (round % 3 == 0) {
            // The first round follows the hand-shake's wait, which has no idle action.
            ASSERT_TRUE(round == 0 || released(0)) << round;
            ASSERT_TRUE(client.Send(request));
        } else if (round % 3 == 1) {
            ASSERT_TRUE(released(0)) << round;
            const size_t runs = intake.IdleRuns();
            ASSERT_TRUE(client.Send(request.substr(0, 20)));
            ASSERT_TRUE(released(runs)) << round;
            ASSERT_TRUE(client.Send(request.substr(20)));
        } else {
            ASSERT_TRUE(client.Send(request));
        }
        const std::string answer = client.Answer();
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << round << answer;
        EXPECT_NE(answer.find("\r\n\r\nA:/a/page:"), std::string::npos) << round << answer;
    }
}

// Stands for the REST listener while a change waits for the core: takes one request on one
// connection, tells that it came, and answers only when told to.
class HeldRestAnswer {
public:
    HeldRestAnswer() {
        m_Thread = std::thread([this] { Serve(); });
    }
    ~HeldRestAnswer() {
        Answer();
        m_Thread.join();
        if (m_hPeer >= 0)
            ::close(m_hPeer);
    }
    unsigned Port() const { return m_Listener.Port(); }
    // True once the request's head has come.
    bool RequestCame() { return m_Came.get_future().wait_for(30s) == std::future_status::ready; }
    void Answer() {
        if (!m_bAnswered.exchange(true))
            m_Go.set_value();
    }

private:
    void Serve() {
        m_hPeer = m_Listener.Accept();
        std::string head;
        char bytes[4096];
        while (m_hPeer >= 0 && head.find("\r\n\r\n") == std::string::npos) {
            const ssize_t got = ::recv(m_hPeer, bytes, sizeof bytes, 0);
            if (got <= 0)
                break;
            head.append(bytes, static_cast<size_t>(got));
        }
        m_Came.set_value();
        m_Go.get_future().wait();
        const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\ndone";
        if (m_hPeer >= 0)
            ::send(m_hPeer, answer.data(), answer.size(), MSG_NOSIGNAL);
    }

    CLoopbackListener m_Listener{"127.0.0.1", 4};
    std::promise<void> m_Came;
    std::promise<void> m_Go;
    std::atomic<bool> m_bAnswered{false};
    int m_hPeer = -1;
    std::thread m_Thread;
};

// A change forwarded to the REST listener waits there for the core, for longer than a kept
// connection's requests usually come apart: its client's connection holds no record buffers
// meanwhile, and the answer still reaches it whole.
TEST_F(ServicePortTest, KeptTlsConnectionGivesBackItsBuffersWhileItsChangeWaitsOnTheRestListener) {
    HeldRestAnswer rest;
    StartService(1, rest.Port());
    // No release of an idle connection comes between: only the forward's can be counted.
    m_pDispatcher->m_Intake.SetIdleAfter(std::chrono::hours(1));
    CKeptTlsClient client(m_Listener.Port());
    ASSERT_TRUE(client.Connected());
    const size_t before = TLX::Sockets::CSslSocket::BuffersReleased();
    ASSERT_TRUE(client.Send("PUT /api/v1/adapters/1 HTTP/1.1\r\nHost: localhost\r\n"
                            "Content-Length: 0\r\n\r\n"));
    ASSERT_TRUE(rest.RequestCame());
    EXPECT_EQ(TLX::Sockets::CSslSocket::BuffersReleased(), before + 1);
    rest.Answer();
    const std::string answer = client.Answer();
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 8), "\r\n\r\ndone") << answer;
}

TEST_F(ServicePortTest, TlsClientIsServedWherePlainHttpIsRedirected) {
    StartService(0);
    RUN_RESULT plain = Curl({"-i", Url("http", "/a/page")});
    EXPECT_EQ(
        plain.m_Output.rfind("HTTP/1.1 301 Moved Permanently\r\nLocation: https://localhost:", 0),
        0u)
        << plain.m_Output;
    RUN_RESULT tls = Curl({Url("https", "/a/page")});
    EXPECT_EQ(tls.m_Output, "A:/a/page:1");
}

struct CURL_CASE {
    const char* m_Name;
    const char* m_Scheme;
    const char* m_Version;
};

class CurlSessionTest : public ServicePortTest, public ::testing::WithParamInterface<CURL_CASE> {};

TEST_P(CurlSessionTest, KeepsTheConnectionAndFindsItsSessionByTheCookie) {
    StartService();
    const CURL_CASE& c = GetParam();
    fs::path jar = m_Root / "cookies.txt";
    RUN_RESULT first = Curl({c.m_Version, "-H", "Connection: keep-alive", "-c", jar.string(), "-b",
                             jar.string(), Url(c.m_Scheme, "/a/page"), Url(c.m_Scheme, "/a/next")});
    EXPECT_EQ(first.m_iExit, 0) << first.m_Output;
    EXPECT_EQ(first.m_Output, "A:/a/page:1A:/a/next:2");
    EXPECT_EQ(m_uAccepted, 1u) << "both requests on one connection";

    // The jar keeps the cookie for the next run of the client, marked secure over TLS only.
    std::string cookies = ReadFile(jar);
    bool secure = std::string(c.m_Scheme) == "https";
    EXPECT_NE(cookies.find(std::string("\t/a/\t") + (secure ? "TRUE" : "FALSE") + "\t0\tKOVA\t"),
              std::string::npos)
        << cookies;
    RUN_RESULT again = Curl({c.m_Version, "-b", jar.string(), Url(c.m_Scheme, "/a/again")});
    EXPECT_EQ(again.m_Output, "A:/a/again:3");
    EXPECT_EQ(m_uAccepted, 2u);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Clients, CurlSessionTest,
                         ::testing::Values(CURL_CASE{"Https10", "https", "--http1.0"},
                                           CURL_CASE{"Https11", "https", "--http1.1"},
                                           CURL_CASE{"Http10", "http", "--http1.0"},
                                           CURL_CASE{"Http11", "http", "--http1.1"}),
                         [](const ::testing::TestParamInfo<CURL_CASE>& tested) {
                             return tested.param.m_Name;
                         });

TEST_F(ServicePortTest, HandShakesOfManyClientsRunAtOnce) {
    StartService();
    // curl otherwise waits for its first connection to learn whether it multiplexes, and a quick
    // first answer leaves the others that one connection to reuse.
    std::vector<std::string> arguments{"--parallel", "--parallel-immediate", "--parallel-max", "8"};
    for (int i = 0; i < 8; ++i)
        arguments.push_back(Url("https", "/a/" + std::to_string(i)));
    RUN_RESULT tls = Curl(arguments);
    EXPECT_EQ(tls.m_iExit, 0) << tls.m_Output;
    for (int i = 0; i < 8; ++i)
        EXPECT_NE(tls.m_Output.find("A:/a/" + std::to_string(i) + ":1"), std::string::npos)
            << tls.m_Output;
    EXPECT_EQ(m_uAccepted, 8u);
}

TEST_F(ServicePortTest, SilentAndStalledClientsDelayNoTlsClient) {
    StartService();
    int silent = RawClient();
    // The start of a TLS record, and then nothing: the hand-shake waits for the rest.
    int stalled = RawClient();
    ASSERT_EQ(::send(stalled, "\x16\x03\x01", 3, MSG_NOSIGNAL), 3);

    auto start = std::chrono::steady_clock::now();
    RUN_RESULT tls = Curl({Url("https", "/a/page")});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    EXPECT_EQ(tls.m_Output, "A:/a/page:1");
    ::close(silent);
    ::close(stalled);
}

TEST_F(ServicePortTest, Tls12OffersOnlyForwardSecretAeadSuitesInTheServersOrder) {
    StartService();
    // The suite a TLS 1.2 client offering exactly these gets, or empty when the hand-shake fails.
    auto negotiated = [&](const std::string& suites) {
        RUN_RESULT run = Run({"openssl", "s_client", "-brief", "-tls1_2", "-cipher", suites,
                              "-connect", "127.0.0.1:" + std::to_string(m_Listener.Port())},
                             "");
        size_t at = run.m_Output.find("Ciphersuite: ");
        if (at == std::string::npos)
            return std::string();
        at += 13;
        return run.m_Output.substr(at, run.m_Output.find('\n', at) - at);
    };
    for (const char* refused : {"AES128-GCM-SHA256", "AES256-SHA256", "AES128-CCM8",
                                "ECDHE-RSA-AES128-SHA256", "DHE-RSA-AES128-GCM-SHA256"}) {
        SCOPED_TRACE(refused);
        EXPECT_EQ(negotiated(refused), "");
    }
    EXPECT_EQ(negotiated("ECDHE-RSA-CHACHA20-POLY1305"), "ECDHE-RSA-CHACHA20-POLY1305");
    // The client prefers the weaker suite; the server's order wins.
    EXPECT_EQ(negotiated("ECDHE-RSA-AES128-GCM-SHA256:ECDHE-RSA-AES256-GCM-SHA384"),
              "ECDHE-RSA-AES256-GCM-SHA384");
}

TEST_F(ServicePortTest, SilentClientsAndHalfHandShakesHoldNoThreadFromATlsClient) {
    AllowManyDescriptors();
    UseSmallTrustStore();
    StartService();
    const std::string hello = ClientHello();
    ASSERT_FALSE(hello.empty());
    std::vector<int> waiting;
    for (int i = 0; i < 200; ++i) {
        waiting.push_back(m_Listener.Connect());
        ::send(waiting.back(), hello.data(), hello.size(), MSG_NOSIGNAL);
    }
    for (int i = 0; i < 100; ++i) {
        waiting.push_back(m_Listener.Connect());
        ::send(waiting.back(), "GET /a/x HTTP/1.1\r\n", 18, MSG_NOSIGNAL);
    }
    // As many silent ones as one account may keep waiting.
    for (size_t i = 0; i < DP::CDispatcher::MAX_SILENT_PER_GROUP; ++i)
        waiting.push_back(m_Listener.Connect());
    // Each of them waits: for its first bytes, the rest of its hand-shake or its head.
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->m_Intake.Count() >= waiting.size(); }))
        << m_pDispatcher->m_Intake.Count() << " of " << waiting.size() << " wait";
    // A client queued behind the waiting ones would be served only when their 10 s examine
    // bound ends them; the bound here stays well below that, so a loaded machine cannot trip it.
    auto start = std::chrono::steady_clock::now();
    RUN_RESULT tls = Curl({Url("https", "/a/page")});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    EXPECT_EQ(tls.m_Output, "A:/a/page:1");
    for (int client : waiting)
        ::close(client);
}

// Clients that trickle a body, that keep sending after the answer that refused their head, or that
// stop within the opening of a binary client hold no thread while they wait for their bytes, which
// the intake takes in: 200 of each, more than the pool and the intake have threads, and a TLS
// client is served while they trickle on. Before, a body was read on a thread within 40 s per
// read, the close after a refusal waited on its thread for what the client still sent, and a
// binary opening cut short woke the intake and a thread of the pool again and again for 10 s.
TEST_F(ServicePortTest, SlowBodiesLingeringClientsAndHalfOpeningsHoldNoThread) {
    AllowManyDescriptors();
    UseSmallTrustStore();
    StartService();
    const struct {
        const char* name;
        std::string sent;
        bool trickles;
    } kinds[] = {
        {"a body that trickles",
         "POST /a/x HTTP/1.1\r\nHost: x\r\nContent-Length: 100000\r\n\r\nab", true},
        {"a refused head whose client goes on sending",
         "POST /a/x HTTP/1.1\r\nHost: x\r\nContent-Length: +5\r\n\r\n", true},
        {"half the opening of a binary client", std::string("\x00\x00", 2), false},
    };
    std::vector<int> waiting;
    std::vector<int> trickling;
    for (const auto& kind : kinds)
        for (int i = 0; i < 200; ++i) {
            waiting.push_back(m_Listener.Connect());
            ASSERT_GE(waiting.back(), 0) << kind.name;
            ASSERT_EQ(::send(waiting.back(), kind.sent.data(), kind.sent.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(kind.sent.size()))
                << kind.name;
            if (kind.trickles)
                trickling.push_back(waiting.back());
        }
    std::atomic<bool> stop{false};
    std::thread trickle([&] {
        while (!stop) {
            for (int client : trickling)
                ::send(client, "x", 1, MSG_NOSIGNAL | MSG_DONTWAIT);
            std::this_thread::sleep_for(200ms);
        }
    });
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->m_Intake.Count() >= waiting.size(); }))
        << m_pDispatcher->m_Intake.Count() << " of " << waiting.size() << " wait";
    // The trickles go on for longer than a refused client lingers without a byte (2 s), and the
    // bound stays below the examine bound of 10 s, after which the half openings would end.
    for (int round = 0; round < 3; ++round) {
        auto start = std::chrono::steady_clock::now();
        RUN_RESULT tls = Curl({Url("https", "/a/page")});
        EXPECT_LT(std::chrono::steady_clock::now() - start, 6s) << "round " << round;
        EXPECT_EQ(tls.m_Output, "A:/a/page:1") << "round " << round;
    }
    stop = true;
    trickle.join();
    for (int client : waiting)
        ::close(client);
}

// A binary client that stops within its opening waits in the intake until the rest of it comes:
// it is not looked at again meanwhile. Before, each woke the intake and a thread of the pool again
// and again until its examine bound of 10 s ended it.
TEST_F(ServicePortTest, AHalfOpeningOfABinaryClientIsLookedAtOnlyWhenItsBytesCome) {
    AllowManyDescriptors();
    UseSmallTrustStore();
    StartService();
    std::vector<int> waiting;
    // Of a whole module id, as many as one caller may have binary sessions of the module.
    const std::pair<std::string, int> openings[] = {{std::string("\x00", 1), 60},
                                                    {std::string("\x00\x00\x0F", 3), 60},
                                                    {std::string("\x00\x00\x0F\xA1", 4), 16}};
    for (const auto& [sent, count] : openings)
        for (int i = 0; i < count; ++i) {
            waiting.push_back(m_Listener.Connect());
            ASSERT_EQ(::send(waiting.back(), sent.data(), sent.size(), MSG_NOSIGNAL),
                      static_cast<ssize_t>(sent.size()));
        }
    ASSERT_TRUE(PollUntil([&] {
        return m_pDispatcher->m_Intake.Count() >= waiting.size() &&
               m_pDispatcher->m_uQueuedConnections == 0;
    }));
    const uint64_t waits = m_pDispatcher->m_Intake.WaitsBegun();
    // While a client is served, none of them is looked at again.
    RUN_RESULT tls = Curl({Url("https", "/a/page")});
    EXPECT_EQ(tls.m_Output, "A:/a/page:1");
    EXPECT_LE(m_pDispatcher->m_Intake.WaitsBegun() - waits, 10u) << "waits of the half openings";
    // The rest of an opening makes its client attach.
    const std::string rest("\xA9\x01\x00", 3);
    ASSERT_EQ(::send(waiting.back(), rest.data(), rest.size(), MSG_NOSIGNAL), 3);
    char answer[3];
    pollfd entry{waiting.back(), POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 10000), 1);
    EXPECT_GT(::recv(waiting.back(), answer, sizeof answer, 0), 0) << "the attach's answer";
    for (int client : waiting)
        ::close(client);
}

// Jobs of the dispatcher's pool that hold its threads until the test lets them go, one by one;
// every one goes, however the test ends, before they do.
class CHeldThreads {
public:
    CHeldThreads() = default;
    CHeldThreads(const CHeldThreads&) = delete;
    CHeldThreads& operator=(const CHeldThreads&) = delete;
    ~CHeldThreads() {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_uReleases = std::numeric_limits<unsigned>::max() / 2;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_uHolding == 0; });
    }

    void Hold() {
        std::unique_lock<std::mutex> lock(m_Lock);
        ++m_uHolding;
        m_Changed.notify_all();
        m_Changed.wait(lock, [this] { return m_uReleases > 0; });
        --m_uReleases;
        --m_uHolding;
        m_Changed.notify_all();
    }
    void Release(unsigned threads) {
        std::lock_guard<std::mutex> lock(m_Lock);
        m_uReleases += threads;
        m_Changed.notify_all();
    }
    unsigned Holding() {
        std::lock_guard<std::mutex> lock(m_Lock);
        return m_uHolding;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    unsigned m_uHolding = 0;
    unsigned m_uReleases = 0;
};

// Root's connection is served ahead of another account's hand-shakes: with every thread of the
// pool taken, another account's 200 clients send their first flights, which wait for a thread,
// and then root's curl asks for a page. One thread comes free: root's hand-shake and request go
// first, and root has its answer while most of the others still wait for the server's first
// flight. Served in the order of their arrival, every one of them had its flight before root's
// hand-shake began.
TEST_F(ServicePortTest, RootsConnectionIsServedAheadOfAnotherAccountsHandShakes) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "another account's clients need root";
    AllowManyDescriptors();
    UseSmallTrustStore();
    StartService();
    const std::string hello = ClientHello();
    ASSERT_FALSE(hello.empty());
    CHeldThreads held;
    for (unsigned i = 0; i <= DP::CDispatcher::POOL_THREADS; ++i)
        m_pDispatcher->m_ThrPool.Enqueue(
            TLX::Delegates_and_Calls::TDelegate<TLX::Delegates_and_Calls::CCall>(
                &held, &CHeldThreads::Hold));
    ASSERT_TRUE(PollUntil([&] { return held.Holding() == DP::CDispatcher::POOL_THREADS + 1; }));
    // The other account's clients, in a process of that account: once asked, it tells how many
    // of them have the server's first flight.
    constexpr unsigned CLIENTS = 200;
    int ready[2], ask[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(ask), 0);
    const pid_t other = ::fork();
    if (other == 0) {
        ::close(ready[0]);
        ::close(ask[1]);
        if (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0)
            ::_exit(3);
        std::vector<int> clients;
        for (unsigned i = 0; i < CLIENTS; ++i) {
            clients.push_back(m_Listener.Connect());
            ::send(clients.back(), hello.data(), hello.size(), MSG_NOSIGNAL);
        }
        char byte = 1;
        if (::write(ready[1], &byte, 1) != 1 || ::read(ask[0], &byte, 1) != 1)
            ::_exit(4);
        unsigned answered = 0;
        for (int client : clients) {
            pollfd entry{client, POLLIN, 0};
            answered += ::poll(&entry, 1, 0) == 1 ? 1u : 0u;
        }
        (void)!::write(ready[1], &answered, sizeof answered);
        ::pause();
        ::_exit(0);
    }
    ASSERT_GT(other, 0);
    ::close(ready[1]);
    ::close(ask[0]);
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->m_uQueuedConnections >= CLIENTS; }))
        << m_pDispatcher->m_uQueuedConnections << " of the other account's clients queued";
    auto root = std::async(std::launch::async, [&] { return Curl({Url("https", "/a/page")}); });
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->m_uQueuedConnections >= CLIENTS + 1; }))
        << "root's connection was not queued";
    held.Release(1);
    const RUN_RESULT page = root.get();
    EXPECT_EQ(page.m_Output, "A:/a/page:1");
    unsigned answered = CLIENTS;
    ASSERT_EQ(::write(ask[1], &byte, 1), 1);
    ASSERT_EQ(::read(ready[0], &answered, sizeof answered), static_cast<ssize_t>(sizeof answered));
    std::printf("[ measured ] %u of the other account's %u hand-shakes had the server's first "
                "flight when root had its page\n",
                answered, CLIENTS);
    EXPECT_LT(answered, CLIENTS / 2);
    ::kill(other, SIGKILL);
    ::waitpid(other, nullptr, 0);
    ::close(ready[0]);
    ::close(ask[1]);
}

// A TLS client whose request is refused while it is still sending it, and that reads only once it
// has sent all, as openssl's s_client does with a token of a megabyte, gets its answer: it sends
// the rest for three seconds, at a pace that never lets it stop. The end of a secure connection
// after such an answer closed it at once, and the client's next write met the reset.
TEST_F(ServicePortTest, ARefusedTlsClientStillSendingGetsItsAnswerOnceItHasSentAll) {
    StartService();
    // A write that meets the reset fails instead of ending the test.
    struct SIGPIPE_IGNORED {
        void (*previous)(int) = std::signal(SIGPIPE, SIG_IGN);
        ~SIGPIPE_IGNORED() { std::signal(SIGPIPE, previous); }
    } ignored;
    SSL_CTX* context = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(context, nullptr);
    for (const RefusedWhileSending& request : RequestsRefusedWhileSending()) {
        const int client = RawClient();
        SSL* ssl = SSL_new(context);
        SSL_set_fd(ssl, client);
        ASSERT_EQ(SSL_connect(ssl), 1) << request.name;
        ExpectTheRefusalOnceAllIsSent(
            request,
            [&](const std::string& data) {
                return SSL_write(ssl, data.data(), static_cast<int>(data.size())) ==
                       static_cast<int>(data.size());
            },
            [&](char* buffer, std::size_t size) {
                return static_cast<long>(SSL_read(ssl, buffer, static_cast<int>(size)));
            });
        SSL_free(ssl);
        ::close(client);
    }
    SSL_CTX_free(context);
}

TEST_F(ServicePortTest, FloodOfOneByteConnectionsLeavesTheNextClientServedAtOnce) {
    AllowManyDescriptors();
    UseSmallTrustStore();
    StartService();
    for (int i = 0; i < 1000; ++i) {
        int client = m_Listener.Connect();
        ASSERT_GE(client, 0);
        ::send(client, "\x16", 1, MSG_NOSIGNAL);
        ::close(client);
    }
    // As above: queued behind the flood, the client would wait for the examine bound of 10 s.
    auto start = std::chrono::steady_clock::now();
    RUN_RESULT tls = Curl({Url("https", "/a/page")});
    EXPECT_LT(std::chrono::steady_clock::now() - start, 6s);
    EXPECT_EQ(tls.m_Output, "A:/a/page:1");
}

TEST_F(ServicePortTest, FailedHandShakeEndsOnlyItsOwnConnection) {
    StartService();
    int client = RawClient();
    const std::string garbage = "\x16garbage that is no TLS record\r\n\r\n";
    ASSERT_EQ(::send(client, garbage.data(), garbage.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(garbage.size()));
    auto start = std::chrono::steady_clock::now();
    EXPECT_TRUE(ClosedByServer(client));
    EXPECT_LT(std::chrono::steady_clock::now() - start, 4s);
    ::close(client);

    RUN_RESULT tls = Curl({Url("https", "/a/page")});
    EXPECT_EQ(tls.m_Output, "A:/a/page:1");
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 1u);
}

// A key and a certificate for "localhost" that are not the dispatcher's; the key in the form the
// service stores keys, encrypted under its pass phrase.
struct OTHER_PAIR {
    std::string m_Key;
    std::string m_Certificate;
};

OTHER_PAIR MakeOtherPair(const std::string& passPhrase) {
    CSslKey key;
    key.MakeKey(2048, 65537);
    CERTIFICATE_DATA data;
    data.m_Validity = 3600;
    data.m_CommonName = "localhost";
    data.m_Organization = "Customer";
    data.m_Country = "DE";
    CSslCertificate certificate;
    certificate.MakeCertificate(data, key, 0);
    OTHER_PAIR pair;
    key.Write(pair.m_Key, passPhrase, 1, nullptr);
    certificate.Write(pair.m_Certificate, 1);
    return pair;
}

TEST_F(ServicePortTest, SettingsThatCannotServeLeaveThePreviousCertificateServing) {
    StartService();
    std::string key = Setting("SslKey");
    std::string certificate = Setting("SslCA");
    OTHER_PAIR other = MakeOtherPair(ReadFile(m_Root / "bin" / "vxloader.pass"));
    struct Case {
        const char* m_Name;
        std::string m_Key;
        std::string m_Certificate;
    };
    for (const Case& c :
         {Case{"CertificateOfAnotherKey", key, other.m_Certificate},
          Case{"NoCertificate", key,
               "-----BEGIN CERTIFICATE-----|garbage|-----END CERTIFICATE-----|"},
          Case{"KeyThatDoesNotOpen", "-----BEGIN PRIVATE KEY-----|garbage|", certificate},
          Case{"NothingAtAll", "", ""}}) {
        SCOPED_TRACE(c.m_Name);
        StoreSettings(c.m_Key, c.m_Certificate);
        RUN_RESULT tls = Curl({Url("https", "/a/" + std::string(c.m_Name))});
        EXPECT_EQ(tls.m_iExit, 0) << tls.m_Output;
        EXPECT_EQ(tls.m_Output, "A:/a/" + std::string(c.m_Name) + ":1");
    }
}

TEST_F(ServicePortTest, NextHandShakePresentsThePairNewlyStoredInTheSettings) {
    StartService();
    OTHER_PAIR other = MakeOtherPair(ReadFile(m_Root / "bin" / "vxloader.pass"));
    StoreSettings(other.m_Key, other.m_Certificate);
    fs::path renewed = m_Root / "renewed.pem";
    std::ofstream(renewed.string()) << PemFromSetting(other.m_Certificate);

    RUN_RESULT old = Curl({Url("https", "/a/page")});
    EXPECT_EQ(old.m_iExit, 60) << "the old certificate is no longer presented: " << old.m_Output;
    RUN_RESULT now = Curl({Url("https", "/a/page")}, renewed);
    EXPECT_EQ(now.m_Output, "A:/a/page:1");
}

} // namespace
} // namespace DpTests
