// Sockets on the loopback: connecting and refusals, time-outs, the peer's close, peeking, sending
// more than the socket holds, waits together with other handles, interrupts, address lists and the
// listener.
#include "Loopback.h"
#include "SocketTestSupport.h"
#include "TraceTestSupport.h"

#include "TlxThreadCB.h"

#include <atomic>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <memory>
#include <netinet/tcp.h>
#include <thread>
#include <vector>

using TLX::Exceptions::CErrorLog;
using TLX::Exceptions::NATIVE_ERROR;
using TLX::Sockets::CSocket;
using TLX::Sockets::CSocketAddr;
using TLX::Sockets::CSocketListener;
using TLX::Sockets::INVALID_SOCKET;
using TLX::Threading::CEvent;
using TLX::Threading::CWaiter;

namespace TlxTests {
namespace {

unsigned AddressPort(const CSocketAddr& list) {
    sockaddr_storage record{};
    list.GetAddress(record);
    return ntohs(reinterpret_cast<sockaddr_in*>(&record)->sin_port);
}

// ---- Address lists --------------------------------------------------------------------------

TEST(SocketAddr, EmptyHostResolvesToTheLoopbackAddressesIPv6First) {
    CSocketAddr list;
    ASSERT_EQ(list.Resolve(std::string(), 3173), 1u);
    ASSERT_GE(list.Count(), 1u);
    EXPECT_EQ(AddressText(list[list.Count() - 1]), "127.0.0.1");
    if (list.Count() > 1) {
        EXPECT_EQ(AddressText(list[0]), "0:0:0:0:0:0:0:1");
    }
    EXPECT_EQ(AddressPort(list), 3173u);
}

TEST(SocketAddr, HostThatDoesNotResolveRaisesInsteadOfBecomingLoopback) {
    CSocketAddr list;
    list.Resolve(std::string("127.0.0.1"), 80);
    CErrorLog log;
    // The resolver refuses a name with a blank before it asks any server.
    CaptureRaise(log, [&] { list.Resolve(std::string("no such host"), 3173); });
    EXPECT_EQ(log.GetError(), TLX::TLX_ERR_RESOLVE_HOST);
    EXPECT_STREQ(log.GetErrorMsg(0), "CSocketAddr::Resolve(no such host, 3173)\n");
    EXPECT_EQ(list.Count(), 0u);
}

TEST(SocketAddr, AddressTextHasEveryIPv6GroupAndTheIPv4Bytes) {
    struct {
        const char* host;
        const char* text;
    } cases[] = {
        {"::1", "0:0:0:0:0:0:0:1"},
        {"fe80::1:a2b", "fe80:0:0:0:0:0:1:a2b"},
        {"127.0.0.1", "127.0.0.1"},
        {"10.200.3.4", "10.200.3.4"},
        // A client reads the same whichever family its socket or the listener's has.
        {"::ffff:10.200.3.4", "10.200.3.4"},
        {"::ffff:127.0.0.1", "127.0.0.1"},
    };
    for (const auto& c : cases) {
        CSocketAddr list;
        list.Resolve(std::string(c.host), 1);
        EXPECT_EQ(AddressText(list), c.text) << c.host;
        TLX::Strings::CStringVar text;
        text = "old";
        list.GetAddress(text);
        EXPECT_STREQ(text.C_Str(), c.text) << c.host;
    }
}

TEST(SocketAddr, EmptyListHasNoAddressToGive) {
    CSocketAddr empty;
    sockaddr_storage record{};
    std::string text;
    EXPECT_EQ(RaisedCode([&] { empty.GetAddress(record); }), TLX::TLX_ERR_NO_ADDRESS_INFO);
    EXPECT_EQ(RaisedCode([&] { empty.GetAddress(text); }), TLX::TLX_ERR_NO_ADDRESS_INFO);
}

TEST(SocketAddr, ComparesAddressesButNotPorts) {
    CSocketAddr a, b, other, emptyA, emptyB;
    a.Resolve(std::string("127.0.0.1"), 1);
    b.Resolve(std::string("127.0.0.1"), 2);
    other.Resolve(std::string("127.0.0.2"), 1);
    EXPECT_TRUE(a == b);
    EXPECT_FALSE(a == other);
    EXPECT_FALSE(emptyA == emptyB);
}

TEST(SocketAddr, OneAddressOfAListKeepsThePort) {
    CSocketAddr list;
    list.Resolve(std::string(), 4711);
    for (size_t i = 0; i < list.Count(); ++i) {
        CSocketAddr one = list[i];
        EXPECT_EQ(one.Count(), 1u);
        EXPECT_EQ(AddressPort(one), 4711u);
    }
    EXPECT_EQ(list[list.Count()].Count(), 0u);
}

TEST(SocketAddr, RecordOfAnotherFamilyGivesAnEmptyList) {
    sockaddr_storage record{};
    record.ss_family = AF_UNIX;
    EXPECT_EQ(CSocketAddr(record).Count(), 0u);
}

// ---- Connecting -----------------------------------------------------------------------------

TEST(Socket, ConnectToAClosedPortRaisesTheRefusalAndLeavesNoHandle) {
    unsigned port = VxTest::FreePort();
    std::vector<std::pair<const char*, std::function<void(CSocket&)>>> ways = {
        {"Connect", [&](CSocket& s) { s.Connect(std::string("127.0.0.1"), port); }},
        {"ConnectLocal", [&](CSocket& s) { s.ConnectLocal(port); }},
    };
    for (auto& [name, connect] : ways) {
        CSocket socket;
        CErrorLog log;
        CaptureRaise(log, [&] { connect(socket); });
        NATIVE_ERROR native{};
        EXPECT_EQ(log.GetError(native), TLX::TLX_ERR_SOCKET_FUNCTION) << name;
        EXPECT_EQ(native.uModuleId, 2u) << name;
        EXPECT_EQ(native.uNumber, unsigned(ECONNREFUSED)) << name;
        EXPECT_EQ(socket.GetSocket(), INVALID_SOCKET) << name;
        EXPECT_TRUE(socket.IsClosed()) << name;
    }
}

TEST(Socket, ConnectWithAnEmptyListRaises) {
    CSocket socket;
    CSocketAddr empty;
    EXPECT_EQ(RaisedCode([&] { socket.Connect(empty); }), TLX::TLX_ERR_NO_ADDRESS_INFO);
    EXPECT_EQ(socket.GetSocket(), INVALID_SOCKET);
}

TEST(Socket, ConnectLocalReachesAListenerOnTheIPv4Loopback) {
    CRawListener listener;
    CSocket socket;
    EXPECT_EQ(socket.ConnectLocal(listener.Port()), 1u);
    CRawPeer peer(listener.Accept());
    ASSERT_GE(peer.Fd(), 0);
    EXPECT_TRUE(socket.IsConnected());
    EXPECT_EQ(socket.Write("hi", 2), 1u);
    EXPECT_EQ(peer.Receive(2), "hi");
}

TEST(Socket, EveryTransferNeedsAHandle) {
    CSocket socket;
    char buffer[4];
    std::vector<std::pair<const char*, std::function<void()>>> calls = {
        {"Read", [&] { socket.Read(buffer, sizeof buffer, nullptr); }},
        {"Write", [&] { socket.Write(buffer, sizeof buffer); }},
        {"TCP_NoSendDelay", [&] { socket.TCP_NoSendDelay(true); }},
        {"GetPeerAddr", [&] { socket.GetPeerAddr(); }},
        {"GetLocalAddr", [&] { socket.GetLocalAddr(); }},
    };
    for (auto& [name, call] : calls)
        EXPECT_EQ(RaisedCode(call), TLX::TLX_ERR_SOCKET_NOT_CONNECTED) << name;
}

// The descriptors this process holds open.
size_t OpenDescriptors() {
    size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        (void)entry;
        ++count;
    }
    return count;
}

// A socket whose attach fails leaves the handle to its caller, who closes it: the socket must not
// close it as well, or the second close takes whatever took the number meanwhile.
TEST(Socket, AnAttachThatFailsLeavesTheHandleToItsCaller) {
    int pipeEnds[2];
    ASSERT_EQ(::pipe(pipeEnds), 0);
    ::close(pipeEnds[1]);
    // A number that names no open descriptor now.
    const int gone = pipeEnds[0];
    ::close(gone);
    {
        CSocket socket;
        EXPECT_NE(RaisedCode([&] { socket.Attach(static_cast<uint64_t>(gone)); }), 0u);
        EXPECT_EQ(socket.GetSocket(), INVALID_SOCKET);
        // Another descriptor takes the number before the socket goes.
        ASSERT_EQ(::pipe(pipeEnds), 0);
        ASSERT_EQ(pipeEnds[0], gone);
    }
    EXPECT_EQ(::fcntl(gone, F_GETFD), 0) << "the socket closed its caller's descriptor";
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
}

TEST_F(LoopbackConnection, ConnectsOnlyOnce) {
    CSocketAddr list;
    list.Resolve(std::string("127.0.0.1"), m_Listener.Port());
    EXPECT_EQ(RaisedCode([&] { m_Socket.StartConnect(list); }),
              TLX::TLX_ERR_SOCKET_ALREADY_CONNECTED);
    EXPECT_EQ(RaisedCode([&] { m_Socket.Attach(0); }), TLX::TLX_ERR_SOCKET_ALREADY_CONNECTED);
}

TEST_F(LoopbackConnection, AddressesAreTheTwoEndsOfTheConnection) {
    CSocketAddr peer = m_Socket.GetPeerAddr();
    CSocketAddr local = m_Socket.GetLocalAddr();
    EXPECT_EQ(AddressText(peer), "127.0.0.1");
    EXPECT_EQ(AddressPort(peer), m_Listener.Port());
    sockaddr_in remote{};
    socklen_t length = sizeof remote;
    getpeername(m_Peer.Fd(), reinterpret_cast<sockaddr*>(&remote), &length);
    EXPECT_EQ(AddressPort(local), ntohs(remote.sin_port));
    EXPECT_EQ(m_Socket.TCP_NoSendDelay(false), 1u);
}

TEST_F(LoopbackConnection, NoSendDelayIsWhatWasLastAskedForOnEveryHandleTheSocketHas) {
    const auto noDelay = [](int descriptor) {
        int value = 0;
        socklen_t length = sizeof value;
        getsockopt(descriptor, IPPROTO_TCP, TCP_NODELAY, &value, &length);
        return value != 0;
    };
    const auto own = [&] { return noDelay(static_cast<int>(m_Socket.GetSocket())); };
    // A connect sets it on.
    EXPECT_TRUE(own());
    for (bool on : {false, false, true, true, false}) {
        ASSERT_EQ(m_Socket.TCP_NoSendDelay(on), 1u);
        EXPECT_EQ(own(), on);
    }
    // A new handle has what the system gave it, whatever was set on the last one.
    ASSERT_EQ(m_Socket.Close(), 1u);
    ASSERT_EQ(m_Socket.Connect(std::string("127.0.0.1"), m_Listener.Port()), 1u);
    ASSERT_TRUE(own());
    ASSERT_EQ(m_Socket.TCP_NoSendDelay(false), 1u);
    EXPECT_FALSE(own());
    ASSERT_EQ(m_Socket.TCP_NoSendDelay(true), 1u);
    const int accepted = m_Listener.Accept();
    ASSERT_GE(accepted, 0);
    ASSERT_FALSE(noDelay(accepted));
    ASSERT_EQ(m_Socket.Close(), 1u);
    ASSERT_EQ(m_Socket.Attach(static_cast<uint64_t>(accepted)), 1u);
    ASSERT_EQ(m_Socket.TCP_NoSendDelay(true), 1u);
    EXPECT_TRUE(noDelay(accepted));
    ASSERT_EQ(m_Socket.Close(), 1u);
    EXPECT_EQ(RaisedCode([&] { m_Socket.TCP_NoSendDelay(true); }),
              TLX::TLX_ERR_SOCKET_NOT_CONNECTED);
}

// A connection costs the process its one descriptor, however its socket waits: a port that holds
// thousands of slow clients would otherwise hold twice as many descriptors, half of them
// event objects of one socket each.
TEST_F(LoopbackConnection, ASocketHoldsNoDescriptorBesideItsConnection) {
    CRawListener listener;
    constexpr size_t COUNT = 64;
    std::vector<std::unique_ptr<CSocket>> clients;
    std::vector<std::unique_ptr<CSocket>> accepted;
    // The thread's doorbell, which its first wait that takes time makes.
    EXPECT_EQ(m_Socket.Wait(1), 130u);
    const size_t before = OpenDescriptors();
    for (size_t i = 0; i < COUNT; ++i) {
        clients.push_back(std::make_unique<CSocket>());
        clients.back()->SetTimeout(5000);
        ASSERT_EQ(clients.back()->Connect(std::string("127.0.0.1"), listener.Port()), 1u);
        const int served = listener.Accept();
        ASSERT_GE(served, 0);
        accepted.push_back(std::make_unique<CSocket>());
        ASSERT_EQ(accepted.back()->Attach(static_cast<uint64_t>(served)), 1u);
        // Each waits on its event once.
        accepted.back()->Wait(0);
        clients.back()->Wait(0);
    }
    EXPECT_EQ(OpenDescriptors() - before, 2 * COUNT);
}

// ---- Reading --------------------------------------------------------------------------------

TEST_F(LoopbackConnection, ReadRunsOutOfTheSocketsTimeout) {
    m_Socket.SetTimeout(50);
    char buffer[4];
    auto start = Clock::now();
    EXPECT_EQ(RaisedCode([&] { m_Socket.Read(buffer, sizeof buffer, nullptr); }),
              TLX::TLX_ERR_SOCKET_TIMEOUT);
    EXPECT_GE(MsSince(start), 50);
    EXPECT_LT(MsSince(start), 2000);
}

TEST_F(LoopbackConnection, TimeoutCountsAllWaitsOfOneRead) {
    m_Socket.SetTimeout(150);
    // Bytes trickle in, each well within the time-out, but all of them together take longer.
    std::thread sender([&] {
        for (int i = 0; i < 6; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(40));
            m_Peer.Send("x");
        }
    });
    char buffer[8];
    EXPECT_EQ(RaisedCode([&] { m_Socket.Read(buffer, sizeof buffer, nullptr); }),
              TLX::TLX_ERR_SOCKET_TIMEOUT);
    sender.join();
}

TEST_F(LoopbackConnection, TimeoutZeroEndsTheFirstWait) {
    m_Socket.SetTimeout(0);
    char buffer[4];
    EXPECT_EQ(RaisedCode([&] { m_Socket.Read(buffer, sizeof buffer, nullptr); }),
              TLX::TLX_ERR_SOCKET_TIMEOUT);
}

TEST_F(LoopbackConnection, WaitReportsATimeoutAndWaitWithoutArgumentRaisesIt) {
    EXPECT_EQ(m_Socket.Wait(20), 130u);
    m_Socket.SetTimeout(20);
    EXPECT_EQ(RaisedCode([&] { m_Socket.Wait(); }), TLX::TLX_ERR_SOCKET_TIMEOUT);
}

TEST_F(LoopbackConnection, AWaitThatTakesNoTimeSeesWhatHasArrivedOnceTheThreadHasADoorbellToo) {
    // The first waits of a thread may come before its doorbell, which a wait that takes time
    // makes.
    EXPECT_EQ(m_Socket.Wait(0), 130u);
    EXPECT_EQ(m_Socket.Wait(20), 130u);
    EXPECT_EQ(m_Socket.Wait(0), 130u);
    m_Peer.Send("abc");
    EXPECT_EQ(m_Socket.Wait(0), 1u);
    EXPECT_TRUE(m_Socket.CanRead());
    char buffer[16];
    uint64_t count = 0;
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count), 1u);
    EXPECT_EQ(std::string(buffer, count), "abc");
    EXPECT_EQ(m_Socket.Wait(0), 130u);
}

TEST_F(LoopbackConnection, ReadWithCountReportsWhatIsThere) {
    char buffer[16];
    uint64_t count = 99;
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count), 131u);
    EXPECT_EQ(count, 0u);
    m_Peer.Send("abc");
    ASSERT_EQ(m_Socket.Wait(5000), 1u);
    EXPECT_TRUE(m_Socket.CanRead());
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count), 1u);
    EXPECT_EQ(std::string(buffer, count), "abc");
    EXPECT_FALSE(m_Socket.CanRead());
}

TEST_F(LoopbackConnection, ReadTracesEachReceiveUnderTheDetailFlag) {
    OpenTrace trace("vxbase=0x40\n");
    RingLines ring;
    char buffer[4];
    uint64_t count = 0;
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count), 131u);
    m_Peer.Send("abcd");
    ASSERT_EQ(m_Socket.Wait(5000), 1u);
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, nullptr), 1u);

    EXPECT_EQ(ring.Count("Before recv() to read 4 bytes, ReadMode 0"), 2u);
    EXPECT_EQ(ring.Count("::GetLastError = " + std::to_string(EAGAIN)), 1u);
    EXPECT_EQ(ring.Count("After recv() we have read -1 bytes, CheckBlocking() return 131"), 1u);
    EXPECT_EQ(ring.Count("URET_WouldBlock iteration = 1"), 1u);
    EXPECT_EQ(ring.Count("After recv() we have read 4 bytes, CheckBlocking() return 1"), 1u);
    EXPECT_EQ(ring.Count("OK, we have read all (4) bytes"), 1u);
}

TEST_F(LoopbackConnection, StatusLinesLeaveTheReceiveDetailsOut) {
    // What a default file trace turns on for the base library.
    OpenTrace trace("vxbase=0x60000000\n");
    RingLines ring;
    char buffer[4];
    uint64_t count = 0;
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count), 131u);
    m_Peer.Send("abcd");
    ASSERT_EQ(m_Socket.Wait(5000), 1u);
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, nullptr), 1u);

    EXPECT_EQ(ring.Count("Before recv()"), 0u) << ring.All();
    EXPECT_EQ(ring.Count("After recv()"), 0u) << ring.All();
}

TEST_F(LoopbackConnection, BytesLeftAfterAReceiveWakeTheNextWait) {
    m_Peer.Send("hello");
    ASSERT_EQ(m_Socket.Wait(5000), 1u);
    char buffer[8];
    uint64_t count = 0;
    ASSERT_EQ(m_Socket.Read(buffer, 2, &count), 1u);
    EXPECT_FALSE(m_Socket.CanRead());
    EXPECT_EQ(m_Socket.Wait(1000), 1u);
    EXPECT_TRUE(m_Socket.CanRead());
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count), 1u);
    EXPECT_EQ(std::string(buffer, count), "llo");
    EXPECT_EQ(m_Socket.Wait(30), 130u);
}

TEST_F(LoopbackConnection, ReadWithoutCountCollectsAllBytes) {
    std::thread sender([&] {
        m_Peer.Send("hel");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_Peer.Send("lo");
    });
    char buffer[5];
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, nullptr), 1u);
    sender.join();
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST_F(LoopbackConnection, PeerCloseGives134AndThenTheClosedSocketError) {
    m_Peer.Send("xy");
    m_Peer.Close();
    char buffer[8];
    ASSERT_EQ(m_Socket.Read(buffer, 2, nullptr), 1u);
    EXPECT_EQ(std::string(buffer, 2), "xy");
    uint64_t count = 0;
    unsigned result = m_Socket.Read(buffer, sizeof buffer, &count);
    for (int i = 0; result == 131 && i < 100; ++i) {
        m_Socket.Wait(50);
        result = m_Socket.Read(buffer, sizeof buffer, &count);
    }
    EXPECT_EQ(result, 134u);
    EXPECT_TRUE(m_Socket.IsClosed());
    EXPECT_TRUE(m_Socket.CanRead());
    EXPECT_EQ(RaisedCode([&] { m_Socket.Read(buffer, sizeof buffer, &count); }),
              TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER);
}

TEST_F(LoopbackConnection, ReadWithoutCountRaisesWhenThePeerCloses) {
    m_Peer.Send("x");
    m_Peer.Close();
    char buffer[4];
    EXPECT_EQ(RaisedCode([&] { m_Socket.Read(buffer, sizeof buffer, nullptr); }),
              TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER);
}

TEST_F(LoopbackConnection, PeekLeavesTheBytesAndTheReadableBit) {
    m_Peer.Send("hello");
    ASSERT_EQ(m_Socket.Wait(5000), 1u);
    char buffer[5];
    uint64_t count = 0;
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count, CSocket::RM_PEEK), 1u);
    EXPECT_EQ(std::string(buffer, count), "hello");
    EXPECT_TRUE(m_Socket.CanRead());
    memset(buffer, 0, sizeof buffer);
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, nullptr), 1u);
    EXPECT_EQ(std::string(buffer, 5), "hello");
}

TEST_F(LoopbackConnection, PeekWithoutCountWaitsUntilAllBytesAreThere) {
    std::thread sender([&] {
        m_Peer.Send("he");
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_Peer.Send("llo");
    });
    char buffer[5];
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, nullptr, CSocket::RM_PEEK), 1u);
    sender.join();
    EXPECT_EQ(std::string(buffer, 5), "hello");
    uint64_t count = 0;
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count), 1u);
    EXPECT_EQ(std::string(buffer, count), "hello");
}

// ---- Writing --------------------------------------------------------------------------------

TEST_F(LoopbackConnection, WriteWaitsForRoomUntilEverythingIsSent) {
    std::string data(4 * 1024 * 1024, '\0');
    for (size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 131 + i / 4096);
    std::string received;
    std::thread reader([&] {
        // Slow at first, so that the sender meets a full socket.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        received = m_Peer.Receive(data.size(), 20000);
    });
    EXPECT_EQ(m_Socket.Write(data.data(), data.size()), 1u);
    reader.join();
    EXPECT_TRUE(received == data);
}

TEST_F(LoopbackConnection, WriteWithCountStopsWhenTheSocketIsFull) {
    std::string data(32 * 1024 * 1024, 'z');
    uint64_t count = 0;
    EXPECT_EQ(m_Socket.Write(data.data(), data.size(), &count), 1u);
    EXPECT_GT(count, 0u);
    EXPECT_LT(count, data.size());
}

TEST_F(LoopbackConnection, WriteAfterShuttingDownTheSendingSideRaises) {
    m_Socket.Shutdown(CSocket::SM_SEND);
    EXPECT_EQ(RaisedCode([&] { m_Socket.Write("x", 1); }), TLX::TLX_ERR_SOCKET_FUNCTION);
    EXPECT_TRUE(m_Peer.SeesEnd());
}

// ---- Waiting together with other handles ----------------------------------------------------

TEST_F(LoopbackConnection, SocketInAWaitListWakesTheWaiterWhenDataArrives) {
    CEvent never;
    never.Init(false, true);
    CWaiter waiter;
    waiter << never << m_Socket;
    // A connected socket with nothing to report keeps the wait asleep.
    EXPECT_EQ(waiter.Wait(30, false), 130u);
    std::thread sender([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        m_Peer.Send("!");
    });
    EXPECT_EQ(waiter.Wait(5000, false), 2u);
    sender.join();
    EXPECT_TRUE(m_Socket.CanRead());
    // The event was taken with the wait; unread data does not wake the next one.
    EXPECT_EQ(waiter.Wait(30, false), 130u);
}

TEST_F(LoopbackConnection, PeerCloseWakesTheWaiterAndLeavesTheSocketReadable) {
    CWaiter waiter;
    waiter << m_Socket;
    m_Peer.Close();
    EXPECT_EQ(waiter.Wait(5000, false), 1u);
    EXPECT_TRUE(m_Socket.CanRead());
    char buffer[4];
    uint64_t count = 0;
    EXPECT_EQ(m_Socket.Read(buffer, sizeof buffer, &count), 134u);
}

TEST_F(LoopbackConnection, ThreadInterruptEndsAWaitingRead) {
    unsigned code = 0;
    std::atomic<bool> reading{false};
    CTestThread reader([&] {
        char buffer[4];
        reading = true;
        code = RaisedCode([&] { m_Socket.Read(buffer, sizeof buffer, nullptr); });
    });
    while (!reading)
        std::this_thread::yield();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    reader.Block()->Cancel();
    reader.Join();
    EXPECT_EQ(code, TLX::TLX_ERR_THREAD_INTERRUPT);
}

// ---- Listener -------------------------------------------------------------------------------

TEST(SocketListener, AcceptHandsTheConnectionToAnAttachedSocket) {
    CSocketAddr address;
    address.Resolve(std::string("127.0.0.1"), VxTest::FreePort());
    CSocketListener listener;
    ASSERT_EQ(listener.StartListen(address), 1u);
    EXPECT_EQ(RaisedCode([&] { listener.StartListen(address); }),
              TLX::TLX_ERR_SOCKET_ALREADY_CONNECTED);
    CSocket client;
    ASSERT_EQ(client.Connect(std::string("127.0.0.1"), AddressPort(address)), 1u);
    ASSERT_EQ(listener.Wait(5000), 1u);
    EXPECT_TRUE(listener.CanAccept());
    CSocket server;
    ASSERT_EQ(listener.Accept(server), 1u);
    EXPECT_FALSE(listener.CanAccept());
    EXPECT_TRUE(server.IsConnected());
    EXPECT_EQ(server.Write("ping", 4), 1u);
    char buffer[4];
    EXPECT_EQ(client.Read(buffer, 4, nullptr), 1u);
    EXPECT_EQ(std::string(buffer, 4), "ping");
}

TEST(SocketListener, ListensAgainAfterStopping) {
    CSocketAddr address;
    address.Resolve(std::string("127.0.0.1"), VxTest::FreePort());
    CSocketListener listener;
    ASSERT_EQ(listener.StartListen(address), 1u);
    EXPECT_EQ(listener.StopListen(), 1u);
    EXPECT_EQ(listener.StartListen(address), 1u);
    CSocket client;
    EXPECT_EQ(client.Connect(address), 1u);
}

TEST(SocketListener, RefusesToWaitOrAcceptWithoutListening) {
    CSocketListener listener;
    CSocket socket;
    uint64_t handle = 0;
    EXPECT_EQ(RaisedCode([&] { listener.Wait(0); }), TLX::TLX_ERR_SOCKET_NOT_LISTENING);
    EXPECT_EQ(RaisedCode([&] { listener.Accept(socket); }), TLX::TLX_ERR_SOCKET_NOT_LISTENING);
    EXPECT_EQ(RaisedCode([&] { listener.Accept(handle); }), TLX::TLX_ERR_SOCKET_NOT_LISTENING);
}

} // namespace
} // namespace TlxTests
