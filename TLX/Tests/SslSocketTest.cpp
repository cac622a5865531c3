// The TLS socket against the openssl command: the server role answers s_client and refuses an old
// protocol, the client role checks s_server's certificate and name and resumes its session, and
// the ends of a connection (close notification, a dropped connection, a silent peer) come back as
// the socket's errors. Against a client of the test's own, whose records the test lays out, and
// with the socket's TLS calls counted: the flags after the hand-shake and after a read, split
// records, the byte before a close notification, a write after the peer closed and the shutdowns.
#include "Loopback.h"
#include "SslCallWatch.h"
#include "SslOwnClient.h"
#include "SslPeerSupport.h"
#include "TraceTestSupport.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/ssl.h>

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>

#include <atomic>
#include <chrono>
#include <csignal>
#include <thread>

namespace {

using namespace TlxTests;
using TLX::Sockets::CSocketAddr;
using TLX::Sockets::CSslContext;
using TLX::Sockets::CSslSession;
using TLX::Sockets::CSslSocket;

// OpenSSL's blocks of a TLS record buffer's size or more (a record holds up to 16 KB), counted
// from the program's start: OpenSSL takes its allocator only before its first block.
std::atomic<int> g_RecordSizedBlocks{0};
constexpr size_t RECORD_SIZED = 16384;
void* CountingMalloc(size_t size, const char*, int) {
    if (size >= RECORD_SIZED)
        ++g_RecordSizedBlocks;
    return malloc(size);
}
void* CountingRealloc(void* block, size_t size, const char*, int) {
    if (size >= RECORD_SIZED)
        ++g_RecordSizedBlocks;
    return realloc(block, size);
}
void CountingFree(void* block, const char*, int) {
    free(block);
}
const bool g_bCountingRecordBlocks =
    CRYPTO_set_mem_functions(CountingMalloc, CountingRealloc, CountingFree) == 1;

// The server role: a socket attached to a connection that s_client opened.
class ServerRole : public SslSocket {
protected:
    void SetUp() override { MakeServerContext(m_Context); }

    std::unique_ptr<CPeerProcess> StartClient(const std::string& options) {
        return std::make_unique<CPeerProcess>(
            "printf 'hello\\n' | timeout 10 openssl s_client -connect 127.0.0.1:" +
                std::to_string(m_Listener.Port()) + " -CAfile " + PkiFile("root.pem") +
                " -verify_return_error -ign_eof " + options,
            (m_Dir / "client.txt").string());
    }

    void AttachAccepted() {
        int fd = m_Listener.Accept();
        ASSERT_GE(fd, 0);
        m_Socket.SetTimeout(5000);
        ASSERT_EQ(m_Socket.Attach(static_cast<uint64_t>(fd)), 1u);
    }

    CRawListener m_Listener;
    CSslContext m_Context;
    CSslSocket m_Socket;
};

TEST_F(ServerRole, AnswersTheHandshakeOfSClientAfterAPeekInTheClear) {
    auto client = StartClient("");
    AttachAccepted();

    unsigned char first = 0;
    ASSERT_EQ(m_Socket.Read(&first, 1, nullptr, CSslSocket::RM_PEEK), 1u);
    EXPECT_EQ(first, 0x16) << "a TLS handshake record, still in the socket";

    ASSERT_EQ(Raised([&] { m_Socket.MakeSecure(m_Context); }).uCode, 0u);
    EXPECT_TRUE(m_Socket.IsSecure());
    EXPECT_EQ(Raised([&] { m_Socket.MakeSecure(m_Context); }).uCode,
              TLX::TLX_ERR_SOCKET_ALREADY_SECURE);

    char line[6] = {};
    ASSERT_EQ(m_Socket.Read(line, sizeof line, nullptr), 1u);
    EXPECT_EQ(std::string(line, sizeof line), "hello\n");
    ASSERT_EQ(m_Socket.Write("world\n", 6), 1u);

    EXPECT_EQ(Raised([&] { m_Socket.Shutdown(CSslSocket::SM_SEND); }).uCode,
              TLX::TLX_ERR_BAD_SHUTDOWN_MODE);
    EXPECT_EQ(Raised([&] { m_Socket.Shutdown(CSslSocket::SM_SSL_NOTIFY); }).uCode, 0u);
    m_Socket.Close();

    EXPECT_EQ(client->Wait(5000), 0);
    std::string output = client->Output();
    EXPECT_NE(output.find("world"), std::string::npos) << output;
    EXPECT_NE(output.find("Verify return code: 0 (ok)"), std::string::npos) << output;
}

TEST_F(ServerRole, CheckNegotiationLeavesApplicationDataToRead) {
    auto client = StartClient("");
    AttachAccepted();
    ASSERT_EQ(Raised([&] { m_Socket.MakeSecure(m_Context); }).uCode, 0u);
    while (!m_Socket.CanRead())
        ASSERT_EQ(m_Socket.Wait(5000), 1u);
    EXPECT_EQ(Raised([&] { m_Socket.CheckNegotiation(); }).uCode, 0u);
    char line[6] = {};
    ASSERT_EQ(m_Socket.Read(line, sizeof line, nullptr), 1u);
    EXPECT_EQ(std::string(line, sizeof line), "hello\n");
}

// A client's request that comes in one segment with its last hand-shake record is taken in by the
// step that ends the hand-shake; the socket counts it as readable then, so a reader that learned
// of the arrival elsewhere (the port's intake) finds it without waiting for bytes that came.
TEST_F(ServerRole, RequestArrivingWithTheLastHandshakeRecordIsReadableAfterTheStep) {
    CRawPeer peer(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0));
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_Listener.Port()));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(peer.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    AttachAccepted();

    // The client's records go through memory, so the test decides what travels together.
    SSL_CTX* clientContext = SSL_CTX_new(TLS_client_method());
    ASSERT_NE(clientContext, nullptr);
    SSL* client = SSL_new(clientContext);
    BIO* fromServer = BIO_new(BIO_s_mem());
    BIO* toServer = BIO_new(BIO_s_mem());
    SSL_set_bio(client, fromServer, toServer);
    SSL_set_connect_state(client);
    const auto flush = [&] {
        char* bytes = nullptr;
        const long n = BIO_get_mem_data(toServer, &bytes);
        peer.Send(std::string(bytes, static_cast<size_t>(n)));
        (void)BIO_reset(toServer);
    };
    const auto awaitSocket = [&] {
        pollfd ready{static_cast<int>(m_Socket.GetSocket()), POLLIN, 0};
        return poll(&ready, 1, 5000) == 1;
    };

    EXPECT_EQ(SSL_do_handshake(client), -1);
    flush();
    ASSERT_TRUE(awaitSocket());
    unsigned step = 9;
    ASSERT_EQ(Raised([&] { step = m_Socket.HandshakeStep(m_Context); }).uCode, 0u);
    ASSERT_EQ(step, 0u) << "the server's flight is out and the client's last record awaited";
    int connected = -1;
    for (int i = 0; i < 50 && connected != 1; ++i) {
        const std::string flight = peer.ReceiveAll(100);
        BIO_write(fromServer, flight.data(), static_cast<int>(flight.size()));
        connected = SSL_do_handshake(client);
    }
    ASSERT_EQ(connected, 1);
    const std::string request = "GET / HTTP/1.1\r\n\r\n";
    ASSERT_EQ(SSL_write(client, request.data(), static_cast<int>(request.size())),
              static_cast<int>(request.size()));
    flush();

    for (int i = 0; i < 10 && step == 0; ++i) {
        ASSERT_TRUE(awaitSocket());
        ASSERT_EQ(Raised([&] { step = m_Socket.HandshakeStep(m_Context); }).uCode, 0u);
    }
    ASSERT_EQ(step, 1u);
    EXPECT_TRUE(m_Socket.IsSecure());
    EXPECT_NE(m_Socket.CanRead(), 0u);
    char text[64] = {};
    uint64_t got = 0;
    ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
    EXPECT_EQ(std::string(text, got), request);

    SSL_free(client);
    SSL_CTX_free(clientContext);
}

TEST_F(ServerRole, RefusesTls11) {
    // The client's own security level would keep it from offering TLS 1.1 at all.
    auto client = StartClient("-tls1_1 -cipher DEFAULT@SECLEVEL=0");
    AttachAccepted();

    RAISED raised = Raised([&] { m_Socket.MakeSecure(m_Context); });
    EXPECT_EQ(raised.uCode, TLX::TLX_ERR_SOCKET_FUNCTION);
    EXPECT_EQ(raised.Native.uModuleId, 4u);
    EXPECT_EQ(ERR_GET_REASON(raised.Native.uNumber), SSL_R_UNSUPPORTED_PROTOCOL);
    EXPECT_FALSE(m_Socket.IsSecure());

    EXPECT_NE(client->Wait(5000), 0);
    EXPECT_NE(client->Output().find("alert protocol version"), std::string::npos)
        << client->Output();
}

TEST_F(ServerRole, HandshakeWithASilentPeerEndsAtTheTimeOut) {
    CSslSocket client;
    client.SetTimeout(300);
    CSocketAddr address;
    ASSERT_EQ(address.Resolve("127.0.0.1", m_Listener.Port()), 1u);
    ASSERT_EQ(client.Connect(address), 1u);
    EXPECT_EQ(client.GetPeerName(), "127.0.0.1");

    CSslContext context;
    ASSERT_EQ(context.MakeContext(CSslContext::SSLM_TLS, 0, "", ""), 1u);
    auto start = Clock::now();
    EXPECT_EQ(Raised([&] { client.MakeSecure(context); }).uCode, TLX::TLX_ERR_SOCKET_TIMEOUT);
    EXPECT_GE(MsSince(start), 250);
    EXPECT_LT(MsSince(start), 3000);
}

TEST_F(ServerRole, HandshakeOfAPeerTricklingItsHelloEndsAtTheTimeOut) {
    // A TLS record header and then a byte every 50 ms: every single wait is short, the whole
    // hand-shake is not.
    std::atomic<bool> stop{false};
    std::thread peer([&] {
        CRawPeer raw;
        raw.Take(socket(AF_INET, SOCK_STREAM, 0));
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<uint16_t>(m_Listener.Port()));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (connect(raw.Fd(), reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
            return;
        raw.Send(std::string("\x16\x03\x01\x02\x00", 5));
        for (int i = 0; i < 100 && !stop; ++i) {
            raw.Send(std::string(1, '\x01'));
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
    });
    int fd = m_Listener.Accept();
    ASSERT_GE(fd, 0);
    m_Socket.SetTimeout(400);
    ASSERT_EQ(m_Socket.Attach(static_cast<uint64_t>(fd)), 1u);
    auto start = Clock::now();
    EXPECT_EQ(Raised([&] { m_Socket.MakeSecure(m_Context); }).uCode, TLX::TLX_ERR_SOCKET_TIMEOUT);
    EXPECT_LT(MsSince(start), 2000);
    stop = true;
    peer.join();
}

TEST_F(OwnClient, SocketIsWritableOnceTheHandshakeIsDone) {
    EXPECT_NE(m_Socket.CanWrite(), 0u);
    uint64_t sent = 0;
    EXPECT_EQ(m_Socket.Write("hello", 5, &sent), TLX::Sockets::URET_Ok);
    EXPECT_EQ(sent, 5u);
    char text[5] = {};
    EXPECT_EQ(SSL_read(m_pClient, text, sizeof text), 5);
    EXPECT_EQ(std::string(text, sizeof text), "hello");
}

TEST_F(OwnClient, CountedReadWithoutTheReadableFlagMakesNoTlsCall) {
    Send({"a"});
    WaitUntilReadable();
    char text[4] = {};
    uint64_t got = 0;
    ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
    ASSERT_EQ(got, 1u);
    // Everything was read, so the flag went with it; new bytes do not set it until a wait.
    EXPECT_EQ(m_Socket.CanRead(), 0u);
    Send({"b"});
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    {
        CSslCallWatch watch;
        got = 9;
        EXPECT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_WouldBlock);
        EXPECT_EQ(got, 0u);
        EXPECT_EQ(watch.Reads(), 0);
    }
    WaitUntilReadable();
    ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
    EXPECT_EQ(std::string(text, got), "b");
}

TEST_F(OwnClient, ReadableSeenByAWaitOfTheCallersOwnIsReadAtOnceAndLeavesTheEventTrue) {
    Send({"a"});
    WaitUntilReadable();
    char text[4] = {};
    uint64_t got = 0;
    ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
    ASSERT_EQ(m_Socket.CanRead(), 0u);
    // The caller's own wait on the descriptor sees the next record; the socket's event is not
    // asked.
    Send({"b"});
    pollfd own{static_cast<int>(m_Socket.GetSocket()), POLLIN, 0};
    ASSERT_EQ(poll(&own, 1, 5000), 1);
    m_Socket.SeenReadable();
    {
        CSslCallWatch watch;
        got = 0;
        ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
        EXPECT_EQ(std::string(text, got), "b");
        EXPECT_GT(watch.Reads(), 0);
    }
    // The arrival the event was never asked about has been read: it reports nothing now, and
    // the next record as always.
    EXPECT_EQ(m_Socket.CanRead(), 0u);
    EXPECT_NE(m_Socket.Wait(0), 1u);
    EXPECT_EQ(m_Socket.CanRead(), 0u);
    Send({"c"});
    WaitUntilReadable();
    ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
    EXPECT_EQ(std::string(text, got), "c");
    // A socket without a handle has nothing to read, whatever a caller saw.
    m_Socket.Close();
    m_Socket.SeenReadable();
    EXPECT_EQ(m_Socket.CanRead(), 0u);
}

TEST_F(OwnClient, RecordSplitIntoItsFirstByteAndTheRestIsReadInOneCall) {
    Send({"h", "ello"});
    WaitUntilReadable();
    char text[5] = {};
    uint64_t got = 0;
    ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
    EXPECT_EQ(std::string(text, got), "hello");

    // Without a count as well, and one byte alone is all a one-byte read wants.
    Send({"w", "orld", "!"});
    ASSERT_EQ(m_Socket.Read(text, sizeof text, nullptr), TLX::Sockets::URET_Ok);
    EXPECT_EQ(std::string(text, sizeof text), "world");
    ASSERT_EQ(m_Socket.Read(text, 1, nullptr), TLX::Sockets::URET_Ok);
    EXPECT_EQ(text[0], '!');
}

TEST_F(OwnClient, CountedReadKeepsTheByteThatCameRightBeforeTheCloseNotification) {
    Send({"x"});
    ASSERT_EQ(SSL_shutdown(m_pClient), 0);
    WaitUntilReadable();
    char text[16] = {};
    uint64_t got = 0;
    ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
    EXPECT_EQ(std::string(text, got), "x");
    EXPECT_EQ(Raised([&] { m_Socket.Read(text, sizeof text, &got); }).uCode,
              TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER);
    EXPECT_EQ(Raised([&] { m_Socket.Write("y", 1); }).uCode, TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER);
}

TEST_F(OwnClient, CountedWriteAfterThePeerClosedReturnsPeerClosed) {
    Send({"x"});
    ASSERT_EQ(SSL_shutdown(m_pClient), 0);
    m_Peer.Close();
    WaitUntilReadable();
    char text[16] = {};
    uint64_t got = 0;
    ASSERT_EQ(m_Socket.Read(text, sizeof text, &got), TLX::Sockets::URET_Ok);
    ASSERT_EQ(got, 1u);
    // The first writes may still find room in the connection; the one after its reset cannot.
    unsigned result = TLX::Sockets::URET_Ok;
    for (int i = 0; i < 50 && result == TLX::Sockets::URET_Ok; ++i) {
        uint64_t sent = 0;
        result = m_Socket.Write("data", 4, &sent);
        if (result == TLX::Sockets::URET_Ok)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(result, TLX::Sockets::URET_PeerClosed);
    EXPECT_NE(m_Socket.CanWrite(), 0u);
}

// What the client reads once the socket shut down and closed: true when a close notification came.
bool ClientSeesCloseNotification(SSL* client) {
    char byte;
    int result = SSL_read(client, &byte, 1);
    return result == 0 && SSL_get_error(client, result) == SSL_ERROR_ZERO_RETURN;
}

TEST_F(OwnClient, ConnectionIdleAfterARequestAndItsAnswerHoldsNoRecordBuffers) {
    CSslCallWatch watch;
    Send({"request"});
    WaitUntilReadable();
    char text[16] = {};
    uint64_t got = 0;
    ASSERT_EQ(m_Socket.Read(text, 7, &got), TLX::Sockets::URET_Ok);
    ASSERT_EQ(std::string(text, got), "request");
    ASSERT_EQ(m_Socket.Write("answer", 6), TLX::Sockets::URET_Ok);
    ASSERT_EQ(SSL_read(m_pClient, text, sizeof text), 6);
    SSL* server = watch.Writer();
    ASSERT_NE(server, nullptr);
    // Whatever freeing the connection's buffers gives back, it held while idle; a read and a
    // write buffer of one record each would be over 30 KB.
    const long long before = HeapInUse();
    ASSERT_EQ(SSL_free_buffers(server), 1);
    EXPECT_LT(before - HeapInUse(), 4096);
}

// Where the threads keep no record buffers (this program gives OpenSSL an allocator of its own);
// RecordBufferTest.cpp holds the connection where they do.
TEST_F(StepwiseOwnClient, KeptConnectionKeepsItsRecordBuffersUntilReleasedWhenIdle) {
    ASSERT_TRUE(g_bCountingRecordBlocks);
    ASSERT_FALSE(TLX::Sockets::RecordBuffersKept());
    ASSERT_TRUE(m_Socket.IsSecure());
    Exchange("request 1", "answer 1");
    // The next request of a busy connection takes no record buffer anew, nor its answer.
    const int kept = g_RecordSizedBlocks.load();
    Exchange("request 2", "answer 2");
    EXPECT_EQ(g_RecordSizedBlocks.load(), kept);

    // Idle: both buffers, a read and a write buffer of a record each, go back.
    const long long before = HeapInUse();
    ASSERT_TRUE(m_Socket.ReleaseBuffers());
    EXPECT_GT(before - HeapInUse(), 2 * 16384);
    // Its next request takes them anew and is served whole.
    Exchange("request 3", "answer 3");
    EXPECT_GT(g_RecordSizedBlocks.load(), kept);
}

TEST_F(OwnClient, QuietShutdownSendsNoCloseNotificationInOneCall) {
    {
        CSslCallWatch watch;
        EXPECT_EQ(m_Socket.Shutdown(CSslSocket::SM_SSL_QUIET), 1u);
        EXPECT_EQ(watch.Shutdowns(), 1);
    }
    m_Socket.Close();
    EXPECT_FALSE(ClientSeesCloseNotification(m_pClient));
}

TEST_F(OwnClient, NotifyingShutdownSendsTheCloseNotification) {
    EXPECT_EQ(m_Socket.Shutdown(CSslSocket::SM_SSL_NOTIFY), 1u);
    m_Socket.Close();
    EXPECT_TRUE(ClientSeesCloseNotification(m_pClient));
}

TEST_F(OwnClient, ShutdownGivesUpAfterSixCalls) {
    CSslCallWatch watch;
    // An answer that asks for the call again, twenty times: more than the socket may make.
    watch.AnswerShutdown(2, 20);
    EXPECT_EQ(m_Socket.Shutdown(CSslSocket::SM_BOTH), 1u);
    EXPECT_EQ(watch.Shutdowns(), 6);
}

// The client role against s_server, which serves a status page that tells whether the session
// was new or resumed.
class ClientRole : public SslSocket {
protected:
    void SetUp() override {
        m_Port = VxTest::FreePort();
        m_Server = std::make_unique<CPeerProcess>(
            "exec timeout 30 openssl s_server -accept 127.0.0.1:" + std::to_string(m_Port) +
                " -cert " + PkiFile("leaf.pem") + " -key " + PkiFile("leaf.key") + " -cert_chain " +
                PkiFile("inter.pem") + " -www",
            (m_Dir / "server.txt").string());
        ASSERT_TRUE(m_Server->WaitForOutput("ACCEPT")) << m_Server->Output();
        ASSERT_EQ(m_Trusting.MakeContext(CSslContext::SSLM_TLS, 0, "", ""), 1u);
        ASSERT_EQ(m_Trusting.SetTrustedCAs(TestPki().RootFile.string()), 1u);
        ASSERT_EQ(m_Address.Resolve("127.0.0.1", m_Port), 1u);
    }

    // The status page that s_server sends for a request.
    std::string Get(CSslSocket& socket) {
        const std::string request = "GET / HTTP/1.0\r\n\r\n";
        EXPECT_EQ(socket.Write(request.data(), request.size()), 1u);
        unsigned endCode = 0;
        std::string page = ReadUntilClosed(socket, endCode);
        EXPECT_EQ(endCode, TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER);
        return page;
    }

    unsigned m_Port = 0;
    std::unique_ptr<CPeerProcess> m_Server;
    CSslContext m_Trusting;
    CSocketAddr m_Address;
};

TEST_F(ClientRole, ConnectsToATrustedServerAndResumesItsSession) {
    CSslSession session;
    {
        CSslSocket socket;
        socket.SetTimeout(5000);
        ASSERT_EQ(socket.Connect(m_Address), 1u);
        ASSERT_EQ(Raised([&] { socket.MakeSecure(m_Trusting); }).uCode, 0u);
        std::string page = Get(socket);
        EXPECT_NE(page.find("HTTP/1.0 200 ok"), std::string::npos) << page;
        EXPECT_NE(page.find("New, "), std::string::npos) << page;
        ASSERT_EQ(socket.Close(session), 1u);
        ASSERT_NE(static_cast<SSL_SESSION*>(session), nullptr);
    }
    CSslSocket socket;
    socket.SetTimeout(5000);
    ASSERT_EQ(socket.Connect(m_Address), 1u);
    ASSERT_EQ(Raised([&] { socket.MakeSecure(m_Trusting, session); }).uCode, 0u);
    std::string page = Get(socket);
    EXPECT_NE(page.find("Reused, "), std::string::npos) << page;
}

TEST_F(ClientRole, RefusesAnUntrustedOrWronglyNamedServer) {
    CSslContext systemTrust;
    ASSERT_EQ(systemTrust.MakeContext(CSslContext::SSLM_TLS, 0, "", ""), 1u);
    struct CASE {
        const char* what;
        CSslContext* context;
        std::string host;
    } cases[] = {
        {"a server that the system's authorities do not vouch for", &systemTrust, "127.0.0.1"},
        {"a certificate without the name connected to", &m_Trusting, "localhost"},
    };
    for (const CASE& c : cases) {
        CSslSocket socket;
        socket.SetTimeout(5000);
        ASSERT_EQ(socket.Connect(c.host, m_Port), 1u) << c.what;
        EXPECT_EQ(socket.GetPeerName(), c.host) << c.what;
        RAISED raised = Raised([&] { socket.MakeSecure(*c.context); });
        EXPECT_EQ(raised.uCode, TLX::TLX_ERR_SOCKET_FUNCTION) << c.what;
        EXPECT_EQ(ERR_GET_REASON(raised.Native.uNumber), SSL_R_CERTIFICATE_VERIFY_FAILED) << c.what;
        EXPECT_FALSE(socket.IsSecure()) << c.what;
    }
}

TEST_F(ClientRole, ConnectionDroppedWithoutCloseNotificationIsClosedByPeer) {
    CSslSocket socket;
    socket.SetTimeout(5000);
    ASSERT_EQ(socket.Connect(m_Address), 1u);
    ASSERT_EQ(Raised([&] { socket.MakeSecure(m_Trusting); }).uCode, 0u);
    m_Server->Stop(SIGKILL);

    // With the detail and error traces of the base library on.
    OpenTrace trace("vxbase=0x40000040\n");
    RingLines ring;
    char buffer[16];
    EXPECT_EQ(Raised([&] { socket.Read(buffer, sizeof buffer, nullptr); }).uCode,
              TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER);
    EXPECT_EQ(ring.Count("Unexpected EOF from the peer happend"), 1u) << ring.All();
    EXPECT_EQ(ring.Count("Begin Read() on socket=0x"), 1u) << ring.All();
}

// Writes to a connection whose peer was killed, with SIGPIPE handled as given, until a write
// raises; its code. The process survives it either way.
unsigned WriteToAKilledPeer(CSslSocket& socket, CPeerProcess& server, void (*handler)(int)) {
    struct sigaction wanted {};
    struct sigaction previous {};
    wanted.sa_handler = handler;
    sigaction(SIGPIPE, &wanted, &previous);
    server.Stop(SIGKILL);
    // The peer's socket closes when the last process of its group has gone, which a loaded
    // machine may take a while over; until then the writes only fill the socket's buffers.
    const std::string piece(1024, 'x');
    unsigned code = 0;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (code == 0 && std::chrono::steady_clock::now() < end) {
        code = Raised([&] { socket.Write(piece.data(), piece.size()); }).uCode;
        if (code == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    sigaction(SIGPIPE, &previous, nullptr);
    return code;
}

TEST_F(ClientRole, WriteToAKilledPeerRaisesWhenSigpipeWouldEndTheProcess) {
    CSslSocket socket;
    socket.SetTimeout(5000);
    ASSERT_EQ(socket.Connect(m_Address), 1u);
    ASSERT_EQ(Raised([&] { socket.MakeSecure(m_Trusting); }).uCode, 0u);
    EXPECT_NE(WriteToAKilledPeer(socket, *m_Server, SIG_DFL), 0u);
}

TEST_F(ClientRole, WriteToAKilledPeerRaisesWhenSigpipeIsIgnored) {
    CSslSocket socket;
    socket.SetTimeout(5000);
    ASSERT_EQ(socket.Connect(m_Address), 1u);
    ASSERT_EQ(Raised([&] { socket.MakeSecure(m_Trusting); }).uCode, 0u);
    EXPECT_NE(WriteToAKilledPeer(socket, *m_Server, SIG_IGN), 0u);
}

TEST_F(ClientRole, ClosedSocketRaisesNotConnectedAndCanConnectAgain) {
    CSslSocket socket;
    socket.SetTimeout(5000);
    ASSERT_EQ(socket.Connect(m_Address), 1u);
    ASSERT_EQ(Raised([&] { socket.MakeSecure(m_Trusting); }).uCode, 0u);
    ASSERT_EQ(socket.Close(), 1u);
    char buffer[4];
    EXPECT_EQ(Raised([&] { socket.Read(buffer, sizeof buffer, nullptr); }).uCode,
              TLX::TLX_ERR_SOCKET_NOT_CONNECTED);
    EXPECT_EQ(Raised([&] { socket.Write("x", 1); }).uCode, TLX::TLX_ERR_SOCKET_NOT_CONNECTED);

    ASSERT_EQ(socket.Connect(m_Address), 1u);
    ASSERT_EQ(Raised([&] { socket.MakeSecure(m_Trusting); }).uCode, 0u);
    EXPECT_NE(Get(socket).find("HTTP/1.0 200 ok"), std::string::npos);
}

} // namespace
