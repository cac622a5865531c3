// Connections of the service port over loopback: binary clients reach the module they name through
// the tagged protocol's handshake, refused and unknown openings are closed without a byte, a client
// that sends nothing delays no other connection, and HTTP clients reach web sessions of modules by
// the session cookie under the plain-HTTP policy; REST requests reach the REST listener of this
// machine and its answers come back.
#include "ChildProcess.h"
#include "DispatcherFixture.h"
#include "Loopback.h"
#include "LoopbackSupport.h"

#include "DpEcb.h"
#include "DpHttpReq.h"
#include "DpIntake.h"
#include "DpPortConnection.h"
#include "DpRestForward.h"
#include "DpScb.h"
#include "Linux/DpAccounts_Linux.h"
#include "TraceTestSupport.h"

#include "TlxSocket.h"
#include "TlxSocketProtocol.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <grp.h>
#include <ifaddrs.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <boost/filesystem/operations.hpp>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <latch>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace DpTests {
namespace {

using TLX::Sockets::CSocket;
using TLX::Sockets::CTlxSocketClient;
using VxTest::UnprivilegedConnections;

class ConnectionTest : public DispatcherTest {
protected:
    // Modules A and B, each with the given Protocol setting.
    void StartModules(unsigned protocolA = 2, unsigned protocolB = 2) {
        // A module that serves HTTP requests serves them under its private URL.
        const auto url = [](unsigned protocol, const char* path) {
            return (protocol & 1) != 0 ? std::string("PrivateURL=") + path + "\n" : std::string();
        };
        WriteSettings(
            Keys("A,B"),
            ModuleSection("A", "dptest_a", MODULE_A, 0, url(protocolA, "/a/"), protocolA) +
                ModuleSection("B", "dptest_b", MODULE_B, 0, url(protocolB, "/b/"), protocolB));
        ASSERT_EQ(Start(), 1u);
    }

    // Hands the next accepted connection to the dispatcher, as the service host does.
    void HandOver() {
        int accepted = m_Listener.Accept();
        ASSERT_GE(accepted, 0);
        ASSERT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    }

    // A raw client, already handed over; reads on it give up after 10 s.
    int RawClient() {
        int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        HandOver();
        return client;
    }

    // One request to the module over a new binary connection; the module's answer.
    std::string Ask(unsigned moduleId, const std::string& text) {
        CSocket socket;
        socket.SetTimeout(10000);
        socket.Connect(std::string("127.0.0.1"), m_Listener.Port());
        HandOver();
        CTlxSocketClient client;
        client.Attach(socket, moduleId);
        client.StartRequest(7);
        client << text;
        unsigned ack = 0;
        client.WaitForAck(ack);
        EXPECT_EQ(ack, 7u);
        std::string answer;
        client >> answer;
        client.EndRequest();
        client.Close();
        return answer;
    }

    CLoopbackListener m_Listener;
};

TEST_F(ConnectionTest, BinaryClientTalksToASessionOfTheModuleItNames) {
    StartModules();
    EXPECT_EQ(Ask(MODULE_B, "hello"), "B:hello");
    EXPECT_EQ(DpTest::Count("B:CreateSession"), 1u);
    EXPECT_EQ(DpTest::Count("B:Init(0)"), 1u);
    EXPECT_EQ(DpTest::Count("B:DealConnection"), 1u);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 0u);
    // The session ends with its connection and goes at the next idle check.
    EXPECT_TRUE(PollUntil([] { return DpTest::Count("B:ConnectionEnded") == 1; }));
    EXPECT_TRUE(PollUntil([&] { return Module(MODULE_B)->m_nSessions.Count() == 0; }));
}

TEST_F(ConnectionTest, EveryBinaryConnectionHasASessionOfItsOwn) {
    StartModules();
    EXPECT_EQ(Ask(MODULE_A, "one"), "A:one");
    EXPECT_EQ(Ask(MODULE_A, "two"), "A:two");
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 2u);
}

TEST_F(ConnectionTest, BinaryAnswerLeavesWithoutWaitingForTheClientsAcknowledgement) {
    StartModules();
    CSocket socket;
    socket.SetTimeout(10000);
    socket.Connect(std::string("127.0.0.1"), m_Listener.Port());
    int accepted = m_Listener.Accept();
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    CTlxSocketClient client;
    client.Attach(socket, MODULE_A);
    // An answer longer than the protocol's buffer leaves in pieces; without Nagle's delay the
    // pieces after the first do not wait for the client to acknowledge the first.
    int noDelay = 0;
    socklen_t length = sizeof(noDelay);
    ASSERT_EQ(::getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay, 1);
    const std::string text(4000, 'x');
    client.StartRequest(7);
    client << text;
    unsigned ack = 0;
    client.WaitForAck(ack);
    EXPECT_EQ(ack, 7u);
    std::string answer;
    client >> answer;
    client.EndRequest();
    client.Close();
    EXPECT_EQ(answer, "A:" + text);
}

struct REFUSED_CASE {
    const char* Name;
    std::string Opening;
    unsigned ProtocolA;
};

class RefusedOpeningTest : public ConnectionTest,
                           public ::testing::WithParamInterface<REFUSED_CASE> {};

TEST_P(RefusedOpeningTest, IsClosedWithoutAByteAndWithoutASession) {
    StartModules(GetParam().ProtocolA);
    int client = RawClient();
    // Well within the bound of the first bytes: the close comes at once, not at a bound's end.
    const timeval wait{5, 0};
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    const std::string& opening = GetParam().Opening;
    ASSERT_EQ(::send(client, opening.data(), opening.size(), 0),
              static_cast<ssize_t>(opening.size()));
    char byte = 0;
    errno = 0;
    ssize_t received = ::recv(client, &byte, 1, 0);
    EXPECT_LE(received, 0);
    EXPECT_NE(errno, EAGAIN) << "the connection stayed open";
    ::close(client);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 0u);
    EXPECT_EQ(DpTest::Count("B:CreateSession"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Openings, RefusedOpeningTest,
    ::testing::Values(
        // 4001 = 0x00000FA1; 0xA9 stands for the start of a version item.
        REFUSED_CASE{"UnknownModuleId", std::string("\x00\x00\x0F\xA9\xA9", 5), 2},
        REFUSED_CASE{"ModuleWithoutBinaryProtocol", std::string("\x00\x00\x0F\xA1\xA9", 5), 1},
        REFUSED_CASE{"ControlByte", std::string("\x01\x7Fgarbage\x02", 10), 2},
        REFUSED_CASE{"HighByteNoTlsStart", std::string("\xFF\xFE\x93garbage", 10), 2},
        REFUSED_CASE{"NoTokenFirst", "<?xml version", 2},
        REFUSED_CASE{"BlankFirst", " GET / HTTP/1.1\r\n\r\n", 2},
        REFUSED_CASE{"ControlByteInTheMethod", std::string("GE\x01T / HTTP/1.1", 16), 2},
        REFUSED_CASE{"MethodEndsInNoBlank", "GET\t/", 2},
        REFUSED_CASE{"EmptyLineThenGarbage", std::string("\r\n\x01\x02", 4), 2},
        REFUSED_CASE{"KnownModuleNoVersionTag", std::string("\x00\x00\x0F\xA1\x41\x42\x43", 7), 2},
        REFUSED_CASE{"KnownModuleKeepAliveForVersion", std::string("\x00\x00\x0F\xA1\x05", 5), 2},
        REFUSED_CASE{"KnownModuleIntegerForVersion", std::string("\x00\x00\x0F\xA1\xB1\x01\x00", 7),
                     2},
        REFUSED_CASE{"KnownModuleSmallIntForVersion", std::string("\x00\x00\x0F\xA1\xC1", 5), 2},
        REFUSED_CASE{"PartOfNoModulesId", std::string("\x00\x7F", 2), 2},
        REFUSED_CASE{"GarbageAfterTheOpening",
                     std::string("\x00\x00\x0F\xA1\xA9\x01\x00\x01\x02\x03", 10), 2}),
    [](const ::testing::TestParamInfo<REFUSED_CASE>& tested) { return tested.param.Name; });

// A client of a version the service does not speak is told so, and its connection ends with the
// answer: it held a thread of the pool until the client closed, or for the 10 s of the first
// bytes' bound.
TEST_F(ConnectionTest, VersionTheServiceDoesNotSpeakIsRefusedAndTheConnectionEndsAtOnce) {
    StartModules();
    int client = RawClient();
    const timeval wait{5, 0};
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    const std::string opening("\x00\x00\x0F\xA1\xA9\x01\x01", 7);
    ASSERT_EQ(::send(client, opening.data(), opening.size(), 0),
              static_cast<ssize_t>(opening.size()));
    std::string answer;
    char buffer[16];
    errno = 0;
    ssize_t received = 0;
    while ((received = ::recv(client, buffer, sizeof buffer, 0)) > 0)
        answer.append(buffer, static_cast<size_t>(received));
    EXPECT_EQ(answer, std::string("\xAA\x01\x01\x00", 4));
    EXPECT_EQ(received, 0) << "errno " << errno
                           << (errno == EAGAIN ? ": the connection stayed open" : "");
    ::close(client);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 0u);
}

TEST_F(ConnectionTest, ModuleIdIsComparedAsAWholeNumber) {
    // 0x01000FA1 ends in the bytes of module A's id.
    StartModules();
    int client = RawClient();
    const std::string opening("\x01\x00\x0F\xA1", 4);
    ::send(client, opening.data(), opening.size(), 0);
    ::close(client);
    EXPECT_EQ(Ask(MODULE_A, "x"), "A:x");
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 1u);
}

TEST_F(ConnectionTest, SilentClientDelaysNoOtherConnection) {
    StartModules();
    int silent = RawClient();
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(Ask(MODULE_A, "next"), "A:next");
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(3));
    ::close(silent);
}

TEST_F(ConnectionTest, SilentConnectionWritesNoTraceWhileItWaits) {
    StartModules();
    int silent = RawClient();
    // Its records are written when it arrives; while it waits for its first bytes, none.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    TlxTests::RingLines ring;
    std::this_thread::sleep_for(std::chrono::seconds(1));
    EXPECT_EQ(ring.Lines().size(), 0u) << ring.All();
    ::close(silent);
}

// Whether the service closed the client's connection within 10 s, without sending anything.
bool ClosedByTheService(int client) {
    pollfd entry{client, POLLIN, 0};
    char byte = 0;
    return ::poll(&entry, 1, 10000) == 1 && ::recv(client, &byte, 1, MSG_DONTWAIT) == 0;
}

TEST_F(ConnectionTest, SilentConnectionsOfOneAccountBeyondTheirBoundGiveWayOldestFirst) {
    StartModules();
    const size_t bound = DP::CDispatcher::MAX_SILENT_PER_GROUP;
    std::vector<int> clients;
    for (size_t i = 0; i < bound + 3; ++i)
        clients.push_back(RawClient());
    // The account's three oldest went, the rest wait.
    for (size_t i = 0; i < 3; ++i)
        EXPECT_TRUE(ClosedByTheService(clients[i])) << "silent connection " << i;
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->m_Intake.Count() == bound; }))
        << m_pDispatcher->m_Intake.Count();
    pollfd entry{clients[3], POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "the oldest within the bound stays";
    // One that has spoken and waits for the rest of its head no longer counts: the bound's
    // newcomers leave it alone.
    const int spoken = m_Listener.Connect();
    const std::string head = "GET / HTTP/1.1\r\n";
    ASSERT_EQ(::send(spoken, head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    HandOver();
    for (size_t i = 0; i < bound; ++i)
        clients.push_back(RawClient());
    entry = pollfd{spoken, POLLIN, 0};
    EXPECT_EQ(::poll(&entry, 1, 0), 0) << "the connection that spoke stays";
    // A connection of the same account that speaks is served.
    EXPECT_EQ(Ask(MODULE_A, "next"), "A:next");
    ::close(spoken);
    for (int client : clients)
        ::close(client);
}

TEST_F(ConnectionTest, BinaryConnectionDuringAStopGetsNoSession) {
    StartModules();
    m_pDispatcher->StartUnloadExtension();
    int client = RawClient();
    const std::string opening("\x00\x00\x0F\xA1\xA9", 5);
    ::send(client, opening.data(), opening.size(), 0);
    char byte = 0;
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    ::close(client);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 0u);
}

TEST_F(ConnectionTest, StopEndsABinaryConnectionWhoseModuleIgnoresIt) {
    StartModules();
    // After one request the client sends nothing: the module waits for its next request.
    CSocket socket;
    socket.SetTimeout(10000);
    socket.Connect(std::string("127.0.0.1"), m_Listener.Port());
    HandOver();
    CTlxSocketClient client;
    client.Attach(socket, MODULE_A);
    client.StartRequest(7);
    client << std::string("one");
    unsigned ack = 0;
    client.WaitForAck(ack);
    std::string answer;
    client >> answer;
    client.EndRequest();
    ASSERT_EQ(answer, "A:one");
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:DealConnection") == 1; }));
    auto start = std::chrono::steady_clock::now();
    Stop();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

// ---- RemoteAttach: binary attaches from the loopback only ---------------------------------------

struct REMOTE_ATTACH_CASE {
    const char* Name;
    unsigned ModuleId;
    const char* Setting;
    unsigned Expected;
};

class RemoteAttachSettingTest : public ConnectionTest,
                                public ::testing::WithParamInterface<REMOTE_ATTACH_CASE> {};

TEST_P(RemoteAttachSettingTest, DefaultsToLoopbackOnlyForTheInventoryModules) {
    const REMOTE_ATTACH_CASE& tested = GetParam();
    WriteSettings(Keys("M"), ModuleSection("M", "dptest_a", tested.ModuleId, 0, tested.Setting));
    ASSERT_EQ(Start(), 1u);
    ASSERT_NE(Module(tested.ModuleId), nullptr);
    EXPECT_EQ(Module(tested.ModuleId)->RemoteAttach, tested.Expected);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, RemoteAttachSettingTest,
    ::testing::Values(REMOTE_ATTACH_CASE{"SnmpProvider", 267, "", 0},
                      REMOTE_ATTACH_CASE{"AgentBridge", 290, "", 0},
                      REMOTE_ATTACH_CASE{"SnmpProviderOpened", 267, "RemoteAttach=1", 1},
                      REMOTE_ATTACH_CASE{"OtherModule", MODULE_A, "", 1},
                      REMOTE_ATTACH_CASE{"OtherModuleClosed", MODULE_A, "RemoteAttach=0", 0}),
    [](const ::testing::TestParamInfo<REMOTE_ATTACH_CASE>& tested) { return tested.param.Name; });

// Bounded polling without a fixture: true once the condition holds, false after 10 s.
bool Eventually(const std::function<bool()>& condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// What ended the waits of an intake, in order, by the number each wait was given.
class CWakes {
public:
    DP::CIntake::Callback Note(int which) {
        return [this, which](DP::CIntake::WOKEN why) {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Woken.emplace_back(which, why);
        };
    }
    size_t Count() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Woken.size();
    }
    std::vector<std::pair<int, DP::CIntake::WOKEN>> Woken() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_Woken;
    }

private:
    std::mutex m_Lock;
    std::vector<std::pair<int, DP::CIntake::WOKEN>> m_Woken;
};

TEST(Intake, AWaitRingsTheThreadOnlyWhenItsDeadlineComesBeforeTheThreadWakes) {
    using Clock = DP::CIntake::Clock;
    using DP::CIntake;
    DP::CIntake intake;
    int pairs[3][2];
    for (auto& pair : pairs)
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CWakes wakes;
    const auto start = Clock::now();
    // The thread waits for no deadline: the first wait rings it, and it sleeps towards that one.
    const size_t before = intake.Rings();
    ASSERT_TRUE(intake.Wait(pairs[0][0], start + std::chrono::seconds(60), wakes.Note(0)));
    EXPECT_EQ(intake.Rings(), before + 1);
    ASSERT_TRUE(Eventually([&] { return intake.WakeAt() <= start + std::chrono::seconds(61); }));
    // A later deadline, as a keep-alive connection's after its answer, leaves it asleep.
    ASSERT_TRUE(intake.Wait(pairs[1][0], start + std::chrono::seconds(120), wakes.Note(1)));
    EXPECT_EQ(intake.Rings(), before + 1);
    // An earlier one rings it, and its deadline passes as it should.
    ASSERT_TRUE(
        intake.Wait(pairs[2][0], Clock::now() + std::chrono::milliseconds(20), wakes.Note(2)));
    EXPECT_EQ(intake.Rings(), before + 2);
    ASSERT_TRUE(Eventually([&] { return wakes.Count() == 1; }));
    // The unrung wait is watched all the same.
    ASSERT_EQ(::send(pairs[1][1], "x", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(Eventually([&] { return wakes.Count() == 2; }));
    intake.Stop();
    const auto woken = wakes.Woken();
    ASSERT_EQ(woken.size(), 3u);
    EXPECT_EQ(woken[0], std::make_pair(2, CIntake::WOKEN::Deadline));
    EXPECT_EQ(woken[1], std::make_pair(1, CIntake::WOKEN::Ready));
    EXPECT_EQ(woken[2], std::make_pair(0, CIntake::WOKEN::Closed));
    for (auto& pair : pairs) {
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

// Kept-alive waits whose idle action brings their next request, as a request that arrives just
// as the connection's idle period ends: every wait's action runs once, before its callback, and
// never beside a callback of its descriptor, on whichever thread of the intake each runs.
TEST(Intake, IdleActionRunsOnceWhileItsWaitLastsAndNeverBesideTheWaitsCallback) {
    using DP::CIntake;
    constexpr int DESCRIPTORS = 8;
    constexpr int ROUNDS = 25;
    CIntake intake(4);
    intake.SetIdleAfter(CIntake::Clock::duration::zero());
    struct CONNECTION {
        int Pair[2] = {-1, -1};
        // Touched by the idle actions and the callbacks without a lock of their own.
        int Touches = 0;
        int Rounds = 0;
        std::atomic<int> Inside{0};
        std::atomic<int> Overlaps{0};
        std::atomic<int> NotReady{0};
        void Enter() {
            if (Inside.fetch_add(1) != 0)
                ++Overlaps;
            ++Touches;
        }
        void Leave() { Inside.fetch_sub(1); }
    };
    std::vector<CONNECTION> connections(DESCRIPTORS);
    std::atomic<int> finished{0};
    std::function<bool(CONNECTION&)> wait = [&](CONNECTION& connection) {
        const int touchesAtWait = connection.Touches;
        return intake.Wait(
            connection.Pair[0], CIntake::Clock::now() + std::chrono::seconds(60),
            [&, touchesAtWait](CIntake::WOKEN why) {
                connection.Enter();
                // Its idle action ran once since the wait began.
                if (why != CIntake::WOKEN::Ready || connection.Touches != touchesAtWait + 2)
                    ++connection.NotReady;
                char byte = 0;
                const bool read = ::recv(connection.Pair[0], &byte, 1, 0) == 1;
                connection.Leave();
                if (read && why == CIntake::WOKEN::Ready && ++connection.Rounds < ROUNDS &&
                    wait(connection))
                    return;
                ++finished;
            },
            [&] {
                connection.Enter();
                // The next request arrives as the action runs.
                ::send(connection.Pair[1], "x", 1, MSG_NOSIGNAL);
                connection.Leave();
            });
    };
    for (CONNECTION& connection : connections) {
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, connection.Pair), 0);
        ASSERT_TRUE(wait(connection));
    }
    ASSERT_TRUE(Eventually([&] { return finished.load() == DESCRIPTORS; }));
    intake.Stop();
    EXPECT_EQ(intake.IdleRuns(), size_t(DESCRIPTORS * ROUNDS));
    for (CONNECTION& connection : connections) {
        EXPECT_EQ(connection.Rounds, ROUNDS);
        EXPECT_EQ(connection.Touches, 2 * ROUNDS);
        EXPECT_EQ(connection.Overlaps.load(), 0);
        EXPECT_EQ(connection.NotReady.load(), 0);
        ::close(connection.Pair[0]);
        ::close(connection.Pair[1]);
    }
}

// A wait that ends before its idle period, by its peer or its deadline, runs no idle action:
// the connection may be gone by the time the period would end.
TEST(Intake, WaitEndedBeforeItsIdlePeriodRunsNoIdleAction) {
    using DP::CIntake;
    CIntake intake;
    int pairs[2][2];
    for (auto& pair : pairs)
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CWakes wakes;
    std::atomic<int> idle{0};
    intake.SetIdleAfter(std::chrono::hours(1));
    ASSERT_TRUE(intake.Wait(pairs[0][0], CIntake::Clock::now() + std::chrono::hours(2),
                            wakes.Note(0), [&] { ++idle; }));
    ASSERT_EQ(::send(pairs[0][1], "x", 1, MSG_NOSIGNAL), 1);
    // A deadline that comes before the idle period: the deadline ends the wait.
    ASSERT_TRUE(intake.Wait(pairs[1][0], CIntake::Clock::now(), wakes.Note(1), [&] { ++idle; }));
    ASSERT_TRUE(Eventually([&] { return wakes.Count() == 2; }));
    intake.Stop();
    EXPECT_EQ(idle.load(), 0);
    EXPECT_EQ(intake.IdleRuns(), 0u);
    auto woken = wakes.Woken();
    std::sort(woken.begin(), woken.end());
    ASSERT_EQ(woken.size(), 2u);
    EXPECT_EQ(woken[0], std::make_pair(0, CIntake::WOKEN::Ready));
    EXPECT_EQ(woken[1], std::make_pair(1, CIntake::WOKEN::Deadline));
    for (auto& pair : pairs) {
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

// Holds one descriptor's callback on its thread until another descriptor's callback has run, and
// checks that the other one ran meanwhile: on another thread of the intake. Bounded, so that an
// intake without such a thread fails the test instead of hanging it. announce: the held callback
// says first that it is about to wait long.
void OneCallbackHoldsWhileAnotherRuns(DP::CIntake& intake, bool announce = false) {
    using DP::CIntake;
    int slow[2], quick[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, slow), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, quick), 0);
    std::mutex lock;
    std::condition_variable changed;
    bool slowEntered = false, quickRan = false;
    // Stops the intake before what its callbacks use goes, also when a check gives up early.
    struct STOPPER {
        CIntake& Intake;
        int* Pairs[2];
        ~STOPPER() {
            Intake.Stop();
            for (int* pair : Pairs) {
                ::close(pair[0]);
                ::close(pair[1]);
            }
        }
    } stopper{intake, {slow, quick}};
    const auto deadline = CIntake::Clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(intake.Wait(slow[0], deadline, [&](CIntake::WOKEN) {
        if (announce)
            CIntake::BeforeLongWait();
        std::unique_lock<std::mutex> guard(lock);
        slowEntered = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::seconds(10), [&] { return quickRan; });
    }));
    ASSERT_TRUE(intake.Wait(quick[0], deadline, [&](CIntake::WOKEN) {
        std::lock_guard<std::mutex> guard(lock);
        quickRan = true;
        changed.notify_all();
    }));
    ASSERT_EQ(::send(slow[1], "x", 1, MSG_NOSIGNAL), 1);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return slowEntered; }));
    }
    const auto sent = std::chrono::steady_clock::now();
    ASSERT_EQ(::send(quick[1], "x", 1, MSG_NOSIGNAL), 1);
    {
        std::unique_lock<std::mutex> guard(lock);
        ASSERT_TRUE(changed.wait_for(guard, std::chrono::seconds(10), [&] { return quickRan; }));
    }
    // The slow callback let go only once the quick one had run: the quick one did not wait for
    // it.
    EXPECT_LT(std::chrono::steady_clock::now() - sent, std::chrono::seconds(9));
}

TEST(Intake, ACallbackThatTakesLongDelaysNoOtherDescriptorsCallback) {
    DP::CIntake intake(2);
    ASSERT_EQ(intake.Threads(), 2u);
    OneCallbackHoldsWhileAnotherRuns(intake);
}

TEST(Intake, CallbacksThatAllStayGetAnotherThreadButAnIdleIntakeNone) {
    DP::CIntake intake(1, std::chrono::milliseconds(20));
    // Idle for several watch periods: its thread waits, so it needs no other.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(intake.Threads(), 1u);
    // Only a thread the watch adds can run the second callback.
    OneCallbackHoldsWhileAnotherRuns(intake);
    EXPECT_EQ(intake.Threads(), 2u);
}

TEST(Intake, AnIdleIntakesWatchSleepsAndACallbackThatStaysWakesIt) {
    DP::CIntake intake(1, std::chrono::milliseconds(20));
    // No callback runs: the watch waits for one instead of waking every period.
    ASSERT_TRUE(Eventually([&] { return intake.WatchAsleep(); }));
    // A callback that stays wakes it, and it adds the thread that runs the second one.
    OneCallbackHoldsWhileAnotherRuns(intake);
    EXPECT_EQ(intake.Threads(), 2u);
}

// Serves one event of a new descriptor and waits for its callback.
void ServeOne(DP::CIntake& intake) {
    int pair[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CWakes wakes;
    const bool waiting =
        intake.Wait(pair[0], DP::CIntake::Clock::now() + std::chrono::seconds(60), wakes.Note(0));
    const bool sent = waiting && ::send(pair[1], "x", 1, MSG_NOSIGNAL) == 1;
    const bool served = sent && Eventually([&] { return wakes.Count() == 1; });
    ::close(pair[0]);
    ::close(pair[1]);
    ASSERT_TRUE(waiting);
    ASSERT_TRUE(sent);
    ASSERT_TRUE(served);
}

TEST(Intake, ThreadsBackFromTheirCallbacksStandAsideWhileAnotherWaitsForEvents) {
    // A watch that never comes in the test.
    DP::CIntake intake(3, std::chrono::seconds(60));
    EXPECT_EQ(intake.StandingAside(), 0u);
    // Each event is served by a thread that waited; back from it, a thread stands aside while
    // another waits, and the last one waits again. A thread that has not reached its first wait
    // yet takes no event: events come until two stand aside.
    ASSERT_TRUE(Eventually([&] {
        ServeOne(intake);
        return ::testing::Test::HasFatalFailure() || intake.StandingAside() == 2;
    }));
    ASSERT_FALSE(::testing::Test::HasFatalFailure());
    EXPECT_EQ(intake.Threads(), 3u);
    // The one that waits serves what comes.
    ASSERT_NO_FATAL_FAILURE(ServeOne(intake));
    EXPECT_EQ(intake.StandingAside(), 2u);
    // The stop ends the threads that stand aside too: it returns.
    intake.Stop();
    EXPECT_EQ(intake.StandingAside(), 0u);
}

TEST(Intake, ACallbackAboutToWaitLongLeavesTheEventsToAnotherThread) {
    struct Case {
        unsigned Threads;
        // Threads the intake has once the held callback has let go.
        size_t After;
    };
    // One thread: another is started; two, one of them standing aside: that one is called.
    for (const Case tested : {Case{1, 2}, Case{2, 2}}) {
        SCOPED_TRACE(tested.Threads);
        DP::CIntake intake(tested.Threads, std::chrono::seconds(60));
        if (tested.Threads == 2) {
            ASSERT_TRUE(Eventually([&] {
                ServeOne(intake);
                return ::testing::Test::HasFatalFailure() || intake.StandingAside() == 1;
            }));
            ASSERT_FALSE(::testing::Test::HasFatalFailure());
        }
        // Outside a callback of an intake nothing happens.
        DP::CIntake::BeforeLongWait();
        EXPECT_EQ(intake.Threads(), tested.Threads);
        OneCallbackHoldsWhileAnotherRuns(intake, true);
        EXPECT_EQ(intake.Threads(), tested.After);
    }
}

TEST(Intake, ADescriptorThatWaitsAgainAfterItsPeerSpokeKeepsOnlyItsNewDeadline) {
    using Clock = DP::CIntake::Clock;
    using DP::CIntake;
    CIntake intake(1);
    int pairs[2][2];
    for (auto& pair : pairs)
        ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair), 0);
    CWakes wakes;
    // As a keep-alive connection: a short first deadline, a request in time, then the wait for
    // the next request with a long one.
    ASSERT_TRUE(
        intake.Wait(pairs[0][0], Clock::now() + std::chrono::milliseconds(30), wakes.Note(0)));
    ASSERT_EQ(::send(pairs[0][1], "x", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(Eventually([&] { return wakes.Count() == 1; }));
    char byte;
    ASSERT_EQ(::recv(pairs[0][0], &byte, 1, 0), 1);
    ASSERT_TRUE(intake.Wait(pairs[0][0], Clock::now() + std::chrono::seconds(60), wakes.Note(0)));
    // A marker whose deadline comes after the first one: once it has passed, so has the first.
    ASSERT_TRUE(
        intake.Wait(pairs[1][0], Clock::now() + std::chrono::milliseconds(60), wakes.Note(1)));
    ASSERT_TRUE(Eventually([&] { return wakes.Count() == 2; }));
    EXPECT_EQ(intake.Count(), 1u);
    intake.Stop();
    const auto woken = wakes.Woken();
    ASSERT_EQ(woken.size(), 3u);
    EXPECT_EQ(woken[0], std::make_pair(0, CIntake::WOKEN::Ready));
    EXPECT_EQ(woken[1], std::make_pair(1, CIntake::WOKEN::Deadline));
    EXPECT_EQ(woken[2], std::make_pair(0, CIntake::WOKEN::Closed));
    for (auto& pair : pairs) {
        ::close(pair[0]);
        ::close(pair[1]);
    }
}

TEST(Intake, ADescriptorNumberClosedAfterItsWaitAndTakenByAnotherSocketIsWatchedAfresh) {
    using Clock = DP::CIntake::Clock;
    using DP::CIntake;
    CIntake intake(1);
    int first[2], second[2];
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, first), 0);
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, second), 0);
    CWakes wakes;
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    // A wait that ends ready leaves its descriptor registered; then the connection closes it.
    ASSERT_TRUE(intake.Wait(first[0], deadline, wakes.Note(0)));
    ASSERT_EQ(::send(first[1], "x", 1, MSG_NOSIGNAL), 1);
    ASSERT_TRUE(Eventually([&] { return wakes.Count() == 1; }));
    const int number = first[0];
    ::close(first[0]);
    ::close(first[1]);
    // The same number, now another socket's: a wait on it must watch that socket, and a wait on
    // the number again after it spoke must too.
    ASSERT_EQ(::dup3(second[0], number, O_CLOEXEC), number);
    for (int round = 1; round <= 2; ++round) {
        ASSERT_TRUE(intake.Wait(number, deadline, wakes.Note(round)));
        ASSERT_EQ(::send(second[1], "y", 1, MSG_NOSIGNAL), 1);
        ASSERT_TRUE(Eventually([&] { return wakes.Count() == size_t(round) + 1; }));
        char byte;
        ASSERT_EQ(::recv(number, &byte, 1, 0), 1);
    }
    intake.Stop();
    const auto woken = wakes.Woken();
    ASSERT_EQ(woken.size(), 3u);
    for (int round = 0; round < 3; ++round)
        EXPECT_EQ(woken[round], std::make_pair(round, CIntake::WOKEN::Ready));
    for (int descriptor : {number, second[0], second[1]})
        ::close(descriptor);
}

// Socket pairs whose first ends sit on free descriptor numbers of one residue, so that they wait
// in a chosen part of an intake of that many parts. Closes them all when it goes.
class CPartPairs {
public:
    // count pairs whose first ends are numbers that leave residue when divided by parts.
    CPartPairs(size_t count, unsigned parts, unsigned residue) {
        int number = static_cast<int>(600 + residue);
        while (m_Ends.size() < count) {
            int pair[2];
            if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0)
                return;
            while (::fcntl(number, F_GETFD) != -1)
                number += static_cast<int>(parts);
            ::dup3(pair[0], number, O_CLOEXEC);
            ::close(pair[0]);
            m_Ends.emplace_back(number, pair[1]);
            number += static_cast<int>(parts);
        }
    }
    CPartPairs(const CPartPairs&) = delete;
    CPartPairs& operator=(const CPartPairs&) = delete;
    ~CPartPairs() {
        for (auto [waiting, peer] : m_Ends) {
            ::close(waiting);
            ::close(peer);
        }
    }
    size_t Size() const { return m_Ends.size(); }
    int Waiting(size_t i) const { return m_Ends[i].first; }
    bool Speak(size_t i) const { return ::send(m_Ends[i].second, "x", 1, MSG_NOSIGNAL) == 1; }
    // Takes what the peer said, so that the descriptor waits quietly again.
    bool Hear(size_t i) const {
        char byte;
        return ::recv(m_Ends[i].first, &byte, 1, 0) == 1;
    }

private:
    std::vector<std::pair<int, int>> m_Ends;
};

// Callbacks that stay until released, counting those that entered.
class CHeldCallbacks {
public:
    DP::CIntake::Callback Hold() {
        return [this](DP::CIntake::WOKEN) {
            std::unique_lock<std::mutex> guard(m_Lock);
            ++m_uEntered;
            m_Changed.notify_all();
            m_Changed.wait_for(guard, std::chrono::seconds(10), [this] { return m_bReleased; });
        };
    }
    void Release() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_bReleased = true;
        m_Changed.notify_all();
    }
    size_t Entered() {
        std::lock_guard<std::mutex> guard(m_Lock);
        return m_uEntered;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    size_t m_uEntered = 0;
    bool m_bReleased = false;
};

// Lets the held callbacks go and stops the intake before what its callbacks use goes, also when a
// check gives up early.
struct RELEASE_AND_STOP {
    DP::CIntakeParts& Intake;
    CHeldCallbacks& Held;
    ~RELEASE_AND_STOP() {
        Held.Release();
        Intake.Stop();
    }
};

TEST(IntakeParts, ADescriptorWaitsInThePartOfItsNumberAndAHeldPartHoldsUpOnlyItsOwn) {
    using Clock = DP::CIntake::Clock;
    using DP::CIntake;
    CPartPairs even(2, 2, 0), odd(1, 2, 1);
    ASSERT_EQ(even.Size() + odd.Size(), 3u);
    CHeldCallbacks held;
    CWakes wakes;
    // A watch that never comes in the test: each part keeps its one thread.
    DP::CIntakeParts intake(2, 1, std::chrono::seconds(60));
    RELEASE_AND_STOP stopper{intake, held};
    ASSERT_EQ(intake.Parts(), 2u);
    ASSERT_EQ(intake.Threads(), 2u);
    EXPECT_EQ(&intake.PartOf(even.Waiting(0)), &intake.PartOf(even.Waiting(1)));
    EXPECT_NE(&intake.PartOf(even.Waiting(0)), &intake.PartOf(odd.Waiting(0)));
    const auto deadline = Clock::now() + std::chrono::seconds(60);
    ASSERT_TRUE(intake.Wait(even.Waiting(0), deadline, held.Hold()));
    ASSERT_TRUE(intake.Wait(even.Waiting(1), deadline, wakes.Note(1)));
    ASSERT_TRUE(intake.Wait(odd.Waiting(0), deadline, wakes.Note(2)));
    EXPECT_EQ(intake.Count(), 3u);
    ASSERT_TRUE(even.Speak(0));
    ASSERT_TRUE(Eventually([&] { return held.Entered() == 1; }));
    // The even part's one thread is held: the odd part serves its descriptor all the same, and
    // the even part's other descriptor waits for its own thread.
    ASSERT_TRUE(even.Speak(1));
    ASSERT_TRUE(odd.Speak(0));
    ASSERT_TRUE(Eventually([&] { return wakes.Count() == 1; }));
    EXPECT_EQ(wakes.Woken()[0], std::make_pair(2, CIntake::WOKEN::Ready));
    held.Release();
    ASSERT_TRUE(Eventually([&] { return wakes.Count() == 2; }));
    EXPECT_EQ(wakes.Woken()[1], std::make_pair(1, CIntake::WOKEN::Ready));
    EXPECT_EQ(intake.Count(), 0u);
    // A close ends the waits of every part.
    ASSERT_TRUE(even.Hear(1));
    ASSERT_TRUE(odd.Hear(0));
    ASSERT_TRUE(intake.Wait(even.Waiting(1), deadline, wakes.Note(3)));
    ASSERT_TRUE(intake.Wait(odd.Waiting(0), deadline, wakes.Note(4)));
    EXPECT_EQ(intake.Count(), 2u);
    intake.Close();
    EXPECT_EQ(intake.Count(), 0u);
    const auto woken = wakes.Woken();
    ASSERT_EQ(woken.size(), 4u);
    EXPECT_EQ(woken[2].second, CIntake::WOKEN::Closed);
    EXPECT_EQ(woken[3].second, CIntake::WOKEN::Closed);
    EXPECT_FALSE(intake.Wait(odd.Waiting(0), deadline, wakes.Note(5)));
}

// An intake of the default size leaves a processor in four to the rest of the machine, and never
// fewer than one part, or more than half the bound of threads.
TEST(IntakeParts, ByDefaultThereArePartsForThreeInFourProcessors) {
    const struct {
        unsigned Processors, Parts;
    } cases[] = {{0, 1}, {1, 1},   {2, 2},   {3, 3},   {4, 3},
                 {8, 6}, {15, 12}, {16, 12}, {42, 32}, {64, 32}};
    for (const auto& c : cases)
        EXPECT_EQ(DP::CIntakeParts::DefaultParts(c.Processors), c.Parts) << c.Processors;
    DP::CIntakeParts intake;
    EXPECT_EQ(intake.Parts(), DP::CIntakeParts::DefaultParts(std::thread::hardware_concurrency()));
    EXPECT_EQ(intake.Threads(), intake.Parts());
    intake.Stop();
}

TEST(IntakeParts, APartWhoseCallbacksStayGrowsOnlyWithinTheBoundThatAllPartsShare) {
    using DP::CIntake;
    // 21 parts of three threads: one thread short of the bound of 64.
    const auto period = std::chrono::milliseconds(20);
    CPartPairs first(5, 21, 0), second(1, 21, 1);
    ASSERT_EQ(first.Size() + second.Size(), 6u);
    CHeldCallbacks held;
    CWakes wakes;
    DP::CIntakeParts intake(21, 3, period);
    RELEASE_AND_STOP stopper{intake, held};
    ASSERT_EQ(intake.Parts(), 21u);
    ASSERT_EQ(intake.Threads(), 63u);
    const auto deadline = CIntake::Clock::now() + std::chrono::seconds(60);
    for (size_t i = 0; i < first.Size(); ++i) {
        ASSERT_TRUE(intake.Wait(first.Waiting(i), deadline, held.Hold()));
        ASSERT_TRUE(first.Speak(i));
    }
    // The first part's three threads stay in callbacks; its watch adds the one thread the bound
    // leaves, and no other however long the callbacks stay.
    ASSERT_TRUE(Eventually([&] { return held.Entered() == 4; }));
    std::this_thread::sleep_for(period * 10);
    EXPECT_EQ(held.Entered(), 4u);
    EXPECT_EQ(intake.Threads(), 64u);
    // The other parts' threads serve their descriptors meanwhile.
    ASSERT_TRUE(intake.Wait(second.Waiting(0), deadline, wakes.Note(1)));
    ASSERT_TRUE(second.Speak(0));
    EXPECT_TRUE(Eventually([&] { return wakes.Count() == 1; }));
    // Threads let go take the rest.
    held.Release();
    EXPECT_TRUE(Eventually([&] { return held.Entered() == 5; }));
    // Asked for more parts than the bound leaves room for, the intake makes fewer.
    DP::CIntakeParts crowded(100, 3, period);
    EXPECT_EQ(crowded.Threads(), crowded.Parts() * 3);
    EXPECT_LE(crowded.Threads(), 64u);
    crowded.Stop();
}

// Seventy callbacks that wait long for their module (the long polls and control requests of a crowd
// of GUI sessions), more than the bound of threads: each gets a thread, and the port's other
// clients still get theirs while all of them wait.
TEST(IntakeParts, CallbacksInLongWaitsLeaveTheBoundsThreadsToThePortsOtherClients) {
    using DP::CIntake;
    constexpr size_t WAITS = 70;
    CPartPairs waiting(WAITS, 1, 0), other(1, 1, 0);
    ASSERT_EQ(waiting.Size() + other.Size(), WAITS + 1);
    std::mutex lock;
    std::condition_variable changed;
    size_t entered = 0;
    bool released = false;
    CWakes wakes;
    DP::CIntakeParts intake(1, 2, std::chrono::milliseconds(20));
    struct RELEASE {
        DP::CIntakeParts& Intake;
        std::mutex& Lock;
        std::condition_variable& Changed;
        bool& Released;
        ~RELEASE() {
            {
                std::lock_guard<std::mutex> guard(Lock);
                Released = true;
            }
            Changed.notify_all();
            Intake.Stop();
        }
    } release{intake, lock, changed, released};
    const auto deadline = CIntake::Clock::now() + std::chrono::seconds(60);
    for (size_t i = 0; i < waiting.Size(); ++i) {
        ASSERT_TRUE(intake.Wait(waiting.Waiting(i), deadline, [&](CIntake::WOKEN) {
            CIntake::BeforeLongWait();
            std::unique_lock<std::mutex> guard(lock);
            ++entered;
            changed.notify_all();
            changed.wait(guard, [&] { return released; });
        }));
        ASSERT_TRUE(waiting.Speak(i));
    }
    EXPECT_TRUE(Eventually([&] {
        std::lock_guard<std::mutex> guard(lock);
        return entered == WAITS;
    }));
    ASSERT_TRUE(intake.Wait(other.Waiting(0), deadline, wakes.Note(1)));
    ASSERT_TRUE(other.Speak(0));
    EXPECT_TRUE(Eventually([&] { return wakes.Count() == 1; }));
}

TEST(LoopbackAddressTest, OnlyTheLoopbackAddressesOfEitherFamilyCount) {
    struct Case {
        int family;
        const char* address;
        bool loopback;
    };
    const Case cases[] = {
        {AF_INET, "127.0.0.1", true},
        {AF_INET, "127.8.9.10", true},
        {AF_INET, "10.0.0.1", false},
        {AF_INET, "128.0.0.1", false},
        {AF_INET6, "::1", true},
        {AF_INET6, "::ffff:127.0.0.1", true},
        {AF_INET6, "::ffff:10.0.0.1", false},
        {AF_INET6, "2001:db8::1", false},
        {AF_INET6, "::", false},
    };
    for (const Case& tested : cases) {
        sockaddr_storage address{};
        address.ss_family = static_cast<sa_family_t>(tested.family);
        void* bytes = tested.family == AF_INET
                          ? static_cast<void*>(&reinterpret_cast<sockaddr_in&>(address).sin_addr)
                          : static_cast<void*>(&reinterpret_cast<sockaddr_in6&>(address).sin6_addr);
        ASSERT_EQ(::inet_pton(tested.family, tested.address, bytes), 1) << tested.address;
        EXPECT_EQ(DP::Linux::IsLoopbackAddress(address), tested.loopback) << tested.address;
    }
    sockaddr_storage local{};
    local.ss_family = AF_UNIX;
    EXPECT_FALSE(DP::Linux::IsLoopbackAddress(local));
}

// A peer that is not on the loopback, without sending anything off this machine: the dispatcher
// is handed one end of a local stream pair, whose peer has no loopback address.
class LoopbackOnlyAttachTest : public ConnectionTest {
protected:
    void StartModuleA(const std::string& remoteAttach) {
        WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 0, remoteAttach));
        ASSERT_EQ(Start(), 1u);
    }

    // The client's end of a pair whose other end the dispatcher serves.
    int PairClient() {
        int ends[2] = {-1, -1};
        EXPECT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
        timeval limit{10, 0};
        ::setsockopt(ends[0], SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
        EXPECT_EQ(m_pDispatcher->NewConnection(ends[1]), 1u);
        return ends[0];
    }
};

TEST_F(LoopbackOnlyAttachTest, AttachOffTheLoopbackIsClosedWithoutASession) {
    StartModuleA("RemoteAttach=0");
    int client = PairClient();
    const std::string opening("\x00\x00\x0F\xA1\xA9\x01\x00", 7);
    ASSERT_EQ(::send(client, opening.data(), opening.size(), 0),
              static_cast<ssize_t>(opening.size()));
    char byte = 0;
    errno = 0;
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    EXPECT_NE(errno, EAGAIN) << "the connection stayed open";
    ::close(client);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 0u);
    EXPECT_FALSE(Mapped("dptest_a.so"));
    // A loopback peer is served as before.
    EXPECT_EQ(Ask(MODULE_A, "local"), "A:local");
}

// The start of an opening that can name no module this peer may attach ends at once; it waited
// for the rest of its module id for the 10 s of the first bytes.
TEST_F(LoopbackOnlyAttachTest, HalfOpeningOffTheLoopbackIsClosedAtOnceWhereNoModuleTakesIt) {
    StartModuleA("RemoteAttach=0");
    int client = PairClient();
    const timeval wait{5, 0};
    ASSERT_EQ(::setsockopt(client, SOL_SOCKET, SO_RCVTIMEO, &wait, sizeof wait), 0);
    ASSERT_EQ(::send(client, "\0\0", 2, 0), 2);
    char byte = 0;
    errno = 0;
    EXPECT_LE(::recv(client, &byte, 1, 0), 0);
    EXPECT_NE(errno, EAGAIN) << "the connection stayed open";
    ::close(client);
    EXPECT_FALSE(Mapped("dptest_a.so"));
}

TEST_F(LoopbackOnlyAttachTest, OpenedModuleServesAPeerOffTheLoopback) {
    StartModuleA("RemoteAttach=1");
    CSocket socket;
    socket.SetTimeout(10000);
    socket.Attach(static_cast<uint64_t>(PairClient()));
    CTlxSocketClient client;
    client.Attach(socket, MODULE_A);
    client.StartRequest(7);
    client << std::string("pair");
    unsigned ack = 0;
    client.WaitForAck(ack);
    std::string answer;
    client >> answer;
    client.EndRequest();
    client.Close();
    EXPECT_EQ(answer, "A:pair");
}

// The openings of binary clients for modules A and B: the id, then the version item.
const std::string OPENING_A("\x00\x00\x0F\xA1\xA9\x01\x00", 7);
const std::string OPENING_B("\x00\x00\x0F\xA2\xA9\x01\x00", 7);

// Sends the opening on a raw client: true when the server answers the hand-shake, false when it
// closes the connection without a byte.
bool AttachRaw(int client, const std::string& opening = OPENING_A) {
    if (::send(client, opening.data(), opening.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(opening.size()))
        return false;
    char reply[3];
    return ::recv(client, reply, sizeof(reply), MSG_WAITALL) == sizeof(reply);
}

// Sends request 7 with the text (shorter than 256 bytes) on an attached raw client: the text of
// the module's answer; empty when the server closed the connection instead, or sent nothing for
// the client's 10 s.
std::string RawRequest(int client, const std::string& text) {
    // The request's code, the string item, the end of the request.
    const std::string request = std::string("\x88\x07\x98", 3) + static_cast<char>(text.size()) +
                                text + std::string("\x01", 1);
    if (::send(client, request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return {};
    // The acknowledgement with the code, the string item, the end of the answer.
    unsigned char head[4] = {};
    if (::recv(client, head, sizeof(head), MSG_WAITALL) != sizeof(head) || head[0] != 0x90 ||
        head[1] != 7 || head[2] != 0x98)
        return {};
    std::string answer(head[3], '\0');
    unsigned char end = 0;
    if (::recv(client, answer.data(), answer.size(), MSG_WAITALL) !=
            static_cast<ssize_t>(answer.size()) ||
        ::recv(client, &end, 1, 0) != 1 || end != 0x02)
        return {};
    return answer;
}

// Starts a request whose text never arrives whole: the module reads it, and its session does not
// wait for a request.
bool StartUnfinishedRequest(int client) {
    const std::string request("\x88\x07\x98\x05"
                              "ab",
                              6);
    return ::send(client, request.data(), request.size(), MSG_NOSIGNAL) ==
           static_cast<ssize_t>(request.size());
}

TEST_F(ConnectionTest, AttachedClientThatSendsNoRequestIsClosedWithoutASession) {
    StartModules();
    m_pDispatcher->m_uBinaryRequestMs = 200;
    int client = RawClient();
    ASSERT_TRUE(AttachRaw(client));
    char byte = 0;
    // The client reads for at most 10 s; the server closes well before.
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the connection stayed open";
    ::close(client);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 0u);
    EXPECT_TRUE(PollUntil([&] { return m_pDispatcher->m_Intake.Count() == 0; }));
}

TEST_F(ConnectionTest, SilentAttachedClientsHoldNoThreadOfOtherClients) {
    AllowManyDescriptors();
    // More silent clients than the pool has threads, all of one caller and without a bound.
    WriteSettings(Keys("A,B", "MaxBinarySessions=0\nAllowHTTP=1"),
                  ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 3) +
                      ModuleSection("B", "dptest_b", MODULE_B, 0));
    ASSERT_EQ(Start(), 1u);
    std::vector<int> silent;
    for (int i = 0; i < 200; ++i) {
        silent.push_back(RawClient());
        ASSERT_TRUE(AttachRaw(silent.back())) << i;
    }
    EXPECT_EQ(Ask(MODULE_B, "next"), "B:next");
    int web = RawClient();
    const std::string get = "GET /a/page HTTP/1.0\r\n\r\n";
    ::send(web, get.data(), get.size(), MSG_NOSIGNAL);
    EXPECT_NE(ReceiveAll(web).find("A:/a/page"), std::string::npos);
    ::close(web);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 1u) << "only the web session made one";
    for (int client : silent)
        ::close(client);
}

TEST_F(ConnectionTest, CallerAtItsBoundOfBinarySessionsIsRefusedOthersAreNot) {
    WriteSettings(Keys("A", "MaxBinarySessions=2"), ModuleSection("A", "dptest_a", MODULE_A, 0));
    ASSERT_EQ(Start(), 1u);
    int first = RawClient();
    int second = RawClient();
    ASSERT_TRUE(AttachRaw(first));
    ASSERT_TRUE(AttachRaw(second));
    // Both are in the middle of a request: neither waits for one, none can give way.
    ASSERT_TRUE(StartUnfinishedRequest(first));
    ASSERT_TRUE(StartUnfinishedRequest(second));
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->IdleBinarySessions() == 0; }));
    int third = RawClient();
    EXPECT_FALSE(AttachRaw(third)) << "a third session of the same caller";
    ::close(third);
    if (::geteuid() == 0) {
        // Another account on this machine is not held up by this one's sessions.
        pid_t child = ::fork();
        if (child == 0) {
            if (::setgid(65534) != 0 || ::setuid(65534) != 0)
                ::_exit(3);
            int other = m_Listener.Connect();
            ::_exit(other >= 0 && AttachRaw(other) ? 0 : 1);
        }
        HandOver();
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    }
    // A session that ends makes room for the next.
    ::close(first);
    EXPECT_TRUE(PollUntil([&] {
        int next = RawClient();
        bool attached = AttachRaw(next);
        ::close(next);
        return attached;
    }));
    ::close(second);
}

TEST_F(ConnectionTest, CallerAtItsBoundDropsItsOldestSessionThatWaitsForARequest) {
    WriteSettings(Keys("A", "MaxBinarySessions=2"), ModuleSection("A", "dptest_a", MODULE_A, 0));
    ASSERT_EQ(Start(), 1u);
    // Two sessions attached that never send a request.
    int first = RawClient();
    int second = RawClient();
    ASSERT_TRUE(AttachRaw(first));
    ASSERT_TRUE(AttachRaw(second));
    // The newest gets in and is served; the oldest silent one is closed for it.
    int third = RawClient();
    ASSERT_TRUE(AttachRaw(third)) << "the newest session of a caller at its bound";
    EXPECT_EQ(RawRequest(third, "x"), "A:x");
    char byte = 0;
    EXPECT_EQ(::recv(first, &byte, 1, 0), 0) << "the oldest silent session ends";
    EXPECT_EQ(RawRequest(second, "y"), "A:y") << "the other one stays";
    for (int client : {first, second, third})
        ::close(client);
}

TEST_F(ConnectionTest, CallerAtItsBoundDropsItsOldestSessionSilentAfterARequest) {
    // Module A keeps its thread for the whole conversation: after its answer it waits for the
    // next request itself.
    WriteSettings(Keys("A", "MaxBinarySessions=2"), ModuleSection("A", "dptest_a", MODULE_A, 0));
    ASSERT_EQ(Start(), 1u);
    int first = RawClient();
    int second = RawClient();
    ASSERT_TRUE(AttachRaw(first));
    ASSERT_TRUE(AttachRaw(second));
    ASSERT_EQ(RawRequest(first, "x"), "A:x");
    ASSERT_EQ(RawRequest(second, "x"), "A:x");
    int third = RawClient();
    ASSERT_TRUE(AttachRaw(third)) << "the newest session of a caller at its bound";
    EXPECT_EQ(RawRequest(third, "x"), "A:x");
    char byte = 0;
    EXPECT_EQ(::recv(first, &byte, 1, 0), 0) << "the oldest session silent after its request ends";
    EXPECT_EQ(RawRequest(second, "y"), "A:y") << "the other one stays";
    EXPECT_TRUE(PollUntil([] { return DpTest::Count("A:ConnectionEnded") == 1; }));
    for (int client : {first, second, third})
        ::close(client);
}

TEST_F(ConnectionTest, SessionsOfOneModuleLeaveTheCallerRoomInAnother) {
    WriteSettings(Keys("A,B", "MaxBinarySessions=2"),
                  ModuleSection("A", "dptest_a", MODULE_A, 0) +
                      ModuleSection("B", "dptest_b", MODULE_B, 0));
    ASSERT_EQ(Start(), 1u);
    int first = RawClient();
    int second = RawClient();
    ASSERT_TRUE(AttachRaw(first));
    ASSERT_TRUE(AttachRaw(second));
    ASSERT_TRUE(StartUnfinishedRequest(first));
    ASSERT_TRUE(StartUnfinishedRequest(second));
    ASSERT_TRUE(PollUntil([&] { return m_pDispatcher->IdleBinarySessions() == 0; }));
    int third = RawClient();
    EXPECT_FALSE(AttachRaw(third)) << "a third session of the same caller and module";
    ::close(third);
    // An agent that holds its bound of one module leaves the same account's command line in.
    int other = RawClient();
    EXPECT_TRUE(AttachRaw(other, OPENING_B)) << "the same caller on another module";
    for (int client : {first, second, other})
        ::close(client);
}

// ---- Binary clients silent after a request
// -------------------------------------------------------

class SilentAfterARequestTest : public ConnectionTest {
protected:
    // Module A keeps its thread for the whole conversation and serves web sessions too; module B
    // answers one request at a time and waits waitB for the next. No bound per caller.
    // more: further keys of the dispatcher's section.
    void StartModules(unsigned waitB, const std::string& more = "") {
        AllowManyDescriptors();
        DpTest::BEHAVIOUR oneAtATime;
        oneAtATime.uRequestWaitMs = waitB;
        DpTest::SetBehaviour(MODULE_B, oneAtATime);
        WriteSettings(Keys("A,B", "MaxBinarySessions=0\nAllowHTTP=1" + more),
                      ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 3) +
                          ModuleSection("B", "dptest_b", MODULE_B, 0));
        ASSERT_EQ(Start(), 1u);
    }

    // A plain-HTTP request to module A's web session is answered.
    void ExpectWebAnswer() {
        int web = RawClient();
        const std::string get = "GET /a/page HTTP/1.0\r\n\r\n";
        ::send(web, get.data(), get.size(), MSG_NOSIGNAL);
        EXPECT_NE(ReceiveAll(web).find("A:/a/page"), std::string::npos);
        ::close(web);
    }

    void TearDown() override {
        for (int client : m_Silent)
            ::close(client);
        ConnectionTest::TearDown();
    }

    // An account (uid 65534) with a session that keeps its thread on every connection it can get
    // holds all but the reserve of those threads, and root still gets every one of the reserve.
    void ExpectTheLastHeldThreadsLeftToRoot();

    std::vector<int> m_Silent;
};

TEST_F(SilentAfterARequestTest, SessionsThatAnswerOneRequestAtATimeHoldNoThreadBetweenRequests) {
    StartModules(60000);
    // More silent sessions than the pool has threads, each after one request.
    for (int i = 0; i < 200; ++i) {
        m_Silent.push_back(RawClient());
        ASSERT_TRUE(AttachRaw(m_Silent.back(), OPENING_B)) << i;
        ASSERT_EQ(RawRequest(m_Silent.back(), "one"), "B:one:1") << i;
    }
    // Neither a new binary session nor an HTTP client waits for them.
    EXPECT_EQ(Ask(MODULE_A, "next"), "A:next");
    ExpectWebAnswer();
    // Each goes on in its own session where it stopped.
    EXPECT_EQ(RawRequest(m_Silent.front(), "two"), "B:two:2");
    EXPECT_EQ(RawRequest(m_Silent.back(), "two"), "B:two:2");
    EXPECT_EQ(DpTest::Count("B:CreateSession"), 200u);
    // Sessions end with their connections.
    for (int client : m_Silent)
        ::close(client);
    m_Silent.clear();
    EXPECT_TRUE(PollUntil([&] { return Module(MODULE_B)->m_nSessions.Count() == 0; }));
}

TEST_F(SilentAfterARequestTest, ASessionSilentForLongerThanItsModulesWaitIsClosed) {
    // Far below the first request's bound of 30 s.
    StartModules(200);
    int client = RawClient();
    ASSERT_TRUE(AttachRaw(client, OPENING_B));
    ASSERT_EQ(RawRequest(client, "one"), "B:one:1");
    char byte = 0;
    // The client reads for at most 10 s; the server closes well before.
    EXPECT_EQ(::recv(client, &byte, 1, 0), 0) << "the connection stayed open";
    ::close(client);
    EXPECT_TRUE(PollUntil([&] { return Module(MODULE_B)->m_nSessions.Count() == 0; }));
    EXPECT_TRUE(PollUntil([&] { return m_pDispatcher->m_Intake.Count() == 0; }));
}

TEST_F(SilentAfterARequestTest, SessionsThatKeepTheirThreadAreBoundAcrossCallersLeavingThePool) {
    StartModules(60000);
    const unsigned bound = DP::CDispatcher::MAX_HELD_BINARY_SESSIONS;
    ASSERT_LT(bound, DP::CDispatcher::POOL_THREADS);
    // Each session of module A keeps a thread while its client is silent after a request. Those
    // beyond the bound are closed instead of answered, whoever their caller.
    for (unsigned i = 0; i < 200; ++i) {
        m_Silent.push_back(RawClient());
        ASSERT_TRUE(AttachRaw(m_Silent.back())) << i;
        ASSERT_EQ(RawRequest(m_Silent.back(), "x"), i < bound ? "A:x" : "") << i;
    }
    // The rest of the pool serves the others.
    int other = RawClient();
    ASSERT_TRUE(AttachRaw(other, OPENING_B));
    EXPECT_EQ(RawRequest(other, "y"), "B:y:1");
    ::close(other);
    ExpectWebAnswer();
    // A session that ends makes room for the next.
    ::close(m_Silent.front());
    m_Silent.erase(m_Silent.begin());
    EXPECT_TRUE(PollUntil([&] {
        int next = RawClient();
        bool served = AttachRaw(next) && RawRequest(next, "again") == "A:again";
        ::close(next);
        return served;
    }));
}

// What became of a client's connection: open (the service waits for it), or closed by the service
// (reset, or ended with what it sent before, which reply takes).
bool OpenNow(int client) {
    pollfd entry{client, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 0;
}

bool ClosedWithin10s(int client, std::string* reply = nullptr) {
    pollfd entry{client, POLLIN, 0};
    std::string got;
    for (char buffer[256]; ::poll(&entry, 1, 10000) == 1;) {
        const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
        if (n <= 0) {
            if (reply)
                *reply = got;
            return true;
        }
        got.append(buffer, static_cast<size_t>(n));
    }
    return false;
}

// Connections beyond the budget take the place of connections that wait for their peer: of the
// group that holds at least two more than the newcomer's, or else of the newcomer's own group, the
// one that has waited longest first. An administrator's connections (root's here) take the reserve
// and, beyond it, the place of a group's connection; no other connection takes theirs.
TEST_F(ConnectionTest, ConnectionsBeyondTheBudgetTakeThePlaceOfTheGroupHoldingTheMost) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "clients of other accounts need root";
    StartModules();
    DP::CDispatcher& dp = *m_pDispatcher;
    dp.m_uConnectionBudget = 20;
    dp.m_uAdministratorReserve = 4;
    const auto handOver = [this] { HandOver(); };
    const unsigned port = m_Listener.Port();
    std::vector<int> many = UnprivilegedConnections(port, 12, handOver, 65534);
    std::vector<int> few = UnprivilegedConnections(port, 4, handOver, 65533);
    ASSERT_EQ(many.size(), 12u);
    ASSERT_EQ(few.size(), 4u);
    EXPECT_EQ(dp.GroupConnections(), 16u);
    // The few's next takes the place of the many's oldest, and no other.
    std::vector<int> more = UnprivilegedConnections(port, 1, handOver, 65533);
    ASSERT_EQ(more.size(), 1u);
    EXPECT_TRUE(ClosedWithin10s(many[0])) << "the oldest connection of the group that holds most";
    for (size_t i = 1; i < many.size(); ++i)
        EXPECT_TRUE(OpenNow(many[i])) << "connection " << i << " of the group that holds most";
    for (int client : few)
        EXPECT_TRUE(OpenNow(client)) << "a connection of the group that holds fewer";
    // The many's own next one, with no group two beyond it, takes the place of its own oldest.
    std::vector<int> own = UnprivilegedConnections(port, 1, handOver, 65534);
    ASSERT_EQ(own.size(), 1u);
    EXPECT_TRUE(ClosedWithin10s(many[1])) << "the group's own oldest";
    for (int client : few)
        EXPECT_TRUE(OpenNow(client)) << "a connection of another group";
    EXPECT_EQ(dp.GroupConnections(), 16u);
    // Root's connections take the reserve, and then the place of a group's connection.
    std::vector<int> root;
    for (int i = 0; i < 6; ++i)
        root.push_back(RawClient());
    EXPECT_EQ(dp.AdministratorConnections(), 6u);
    EXPECT_EQ(dp.GroupConnections(), 14u);
    EXPECT_TRUE(ClosedWithin10s(many[2]));
    EXPECT_TRUE(ClosedWithin10s(many[3]));
    for (int client : root)
        EXPECT_TRUE(OpenNow(client)) << "root's connection";
    // Another account's connection takes none of root's.
    std::vector<int> after = UnprivilegedConnections(port, 1, handOver, 65532);
    ASSERT_EQ(after.size(), 1u);
    for (int client : root)
        EXPECT_TRUE(OpenNow(client)) << "root's connection beside another account's";
    EXPECT_TRUE(ClosedWithin10s(many[4]));
    for (const std::vector<int>* clients : {&many, &few, &more, &own, &root, &after})
        for (int client : *clients)
            ::close(client);
}

// A connection whose request has begun and that gives way is told that the service is busy; one
// that has sent nothing is reset.
TEST_F(ConnectionTest, AConnectionThatGivesWayInItsRequestIsToldTheServiceIsBusy) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "clients of other accounts need root";
    StartModules();
    DP::CDispatcher& dp = *m_pDispatcher;
    dp.m_uConnectionBudget = 2;
    dp.m_uAdministratorReserve = 1;
    const auto handOver = [this] { HandOver(); };
    const unsigned port = m_Listener.Port();
    std::vector<int> begun = UnprivilegedConnections(port, 1, handOver, 65534);
    ASSERT_EQ(begun.size(), 1u);
    const uint64_t waits = dp.m_Intake.WaitsBegun();
    const std::string head = "GET / HTTP/1.1\r\nHost: x\r\n";
    ASSERT_EQ(::send(begun[0], head.data(), head.size(), 0), static_cast<ssize_t>(head.size()));
    // It waits for the rest of its head.
    ASSERT_TRUE(
        PollUntil([&] { return dp.m_Intake.WaitsBegun() > waits && dp.m_Intake.Count() == 1; }));
    std::vector<int> silent = UnprivilegedConnections(port, 1, handOver, 65533);
    ASSERT_EQ(silent.size(), 1u);
    std::string told;
    ASSERT_TRUE(ClosedWithin10s(begun[0], &told));
    EXPECT_EQ(told.substr(0, 12), "HTTP/1.1 503") << told;
    // The silent one gives way to the next in turn, reset without a word.
    std::vector<int> next = UnprivilegedConnections(port, 1, handOver, 65532);
    ASSERT_EQ(next.size(), 1u);
    char byte = 0;
    pollfd entry{silent[0], POLLIN, 0};
    ASSERT_EQ(::poll(&entry, 1, 10000), 1);
    EXPECT_EQ(::recv(silent[0], &byte, 1, 0), -1);
    EXPECT_EQ(errno, ECONNRESET);
    for (const std::vector<int>* clients : {&begun, &silent, &next})
        for (int client : *clients)
            ::close(client);
}

// Where the callers of a row of the wider groups' table connect from: a crowd of networks of one
// holder (the network's number fills the gap), a person of a network elsewhere (the host's number
// fills it), and a caller of a third holder.
struct WIDER_ROW {
    const char* name;
    int family;
    const char* crowd;
    const char* person;
    const char* elsewhere;
};

void PrintTo(const WIDER_ROW& row, std::ostream* out) {
    *out << row.name;
}

class WiderGroupTest : public ConnectionTest, public ::testing::WithParamInterface<WIDER_ROW> {
protected:
    static std::string Filled(const char* format, int number) {
        std::string text = format;
        text.replace(text.find("%d"), 2, std::to_string(number));
        return text;
    }

    // The addresses on the loopback device of a network of the test's own, and a listener of the
    // row's family on all of them.
    void Listen(const std::vector<std::string>& addresses) {
        std::string why;
        ASSERT_TRUE(VxTest::OwnNetwork(why)) << why;
        const bool v6 = GetParam().family == AF_INET6;
        for (const std::string& address : addresses) {
            int status = -1;
            std::vector<std::string> command{
                "/sbin/ip", "addr", "add", address + (v6 ? "/128" : "/32"), "dev", "lo"};
            if (v6)
                command.push_back("nodad");
            const std::string said = VxTest::OutputWithErrors(command, status);
            ASSERT_EQ(status, 0) << address << ": " << said;
        }
        m_iListener = ::socket(GetParam().family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_storage any{};
        any.ss_family = static_cast<sa_family_t>(GetParam().family);
        ASSERT_EQ(::bind(m_iListener, reinterpret_cast<sockaddr*>(&any),
                         v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in)),
                  0);
        ASSERT_EQ(::listen(m_iListener, 64), 0);
        socklen_t length = sizeof any;
        ::getsockname(m_iListener, reinterpret_cast<sockaddr*>(&any), &length);
        m_uPort = ntohs(v6 ? reinterpret_cast<sockaddr_in6&>(any).sin6_port
                           : reinterpret_cast<sockaddr_in&>(any).sin_port);
    }

    // A connection from the address to itself, handed over as the service host does; -1 when the
    // dispatcher refused it.
    int From(const std::string& address) {
        const bool v6 = GetParam().family == AF_INET6;
        sockaddr_storage at{};
        at.ss_family = static_cast<sa_family_t>(GetParam().family);
        const socklen_t length = v6 ? sizeof(sockaddr_in6) : sizeof(sockaddr_in);
        if (v6) {
            ::inet_pton(AF_INET6, address.c_str(), &reinterpret_cast<sockaddr_in6&>(at).sin6_addr);
        } else {
            ::inet_pton(AF_INET, address.c_str(), &reinterpret_cast<sockaddr_in&>(at).sin_addr);
        }
        const int client = ::socket(GetParam().family, SOCK_STREAM | SOCK_CLOEXEC, 0);
        EXPECT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&at), length), 0) << address;
        (v6 ? reinterpret_cast<sockaddr_in6&>(at).sin6_port
            : reinterpret_cast<sockaddr_in&>(at).sin_port) = htons(static_cast<uint16_t>(m_uPort));
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&at), length), 0) << address;
        pollfd entry{m_iListener, POLLIN, 0};
        EXPECT_EQ(::poll(&entry, 1, 10000), 1);
        const int accepted = ::accept4(m_iListener, nullptr, nullptr, SOCK_CLOEXEC);
        if (m_pDispatcher->NewConnection(accepted) == 0) {
            ::close(accepted);
            ::close(client);
            return -1;
        }
        m_Clients.push_back(client);
        return client;
    }

    void TearDown() override {
        for (int client : m_Clients)
            ::close(client);
        if (m_iListener >= 0)
            ::close(m_iListener);
        ConnectionTest::TearDown();
    }

    int m_iListener = -1;
    unsigned m_uPort = 0;
    std::vector<int> m_Clients;
};

// A crowd of more networks of one holder than the budget has places (/24s of one /16, /48s of one
// /32) takes its newcomers' places from its own networks, one after the other, never from a person
// whose network lies elsewhere, however many of its networks come that held none; the person's
// next connection and a caller of a third holder take a place of the crowd's. Before, a newcomer
// of a network that held none took the place of the group holding the most, whichever that was:
// the person's, whose two connections were more than any network of the crowd held.
TEST_P(WiderGroupTest, ACrowdOfNetworksOfOneHolderTakesNoPlaceOfAPersonsNetworkElsewhere) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a network of the test's own needs root";
    const WIDER_ROW& row = GetParam();
    constexpr int CROWD = 14;
    constexpr int NEWCOMERS = 10;
    std::vector<std::string> addresses{Filled(row.person, 1), Filled(row.person, 2),
                                       Filled(row.person, 3), row.elsewhere};
    for (int network = 1; network <= CROWD + NEWCOMERS; ++network)
        addresses.push_back(Filled(row.crowd, network));
    Listen(addresses);
    if (HasFatalFailure())
        return;
    StartModules();
    DP::CDispatcher& dp = *m_pDispatcher;
    dp.m_uConnectionBudget = 20;
    dp.m_uAdministratorReserve = 4;
    const std::vector<int> person{From(Filled(row.person, 1)), From(Filled(row.person, 2))};
    std::vector<int> crowd;
    for (int network = 1; network <= CROWD; ++network)
        crowd.push_back(From(Filled(row.crowd, network)));
    for (int client : person)
        ASSERT_GE(client, 0);
    for (int client : crowd)
        ASSERT_GE(client, 0);
    ASSERT_EQ(dp.GroupConnections(), 16u) << "the budget is spent";
    const auto closedOfTheCrowd = [&] {
        return std::count_if(crowd.begin(), crowd.end(),
                             [](int client) { return !OpenNow(client); });
    };
    for (int network = CROWD + 1; network <= CROWD + NEWCOMERS; ++network) {
        SCOPED_TRACE(Filled(row.crowd, network));
        ASSERT_GE(From(Filled(row.crowd, network)), 0) << "a newcomer of the crowd is let in";
        const long gone = network - CROWD;
        EXPECT_TRUE(PollUntil([&] { return closedOfTheCrowd() >= gone; }))
            << "a connection of the crowd gives way";
        for (int client : person)
            ASSERT_TRUE(OpenNow(client)) << "the person's connection";
    }
    EXPECT_EQ(closedOfTheCrowd(), NEWCOMERS);
    // The crowd's own oldest gave way: each of its networks holds one at most.
    for (int i = 0; i < NEWCOMERS; ++i)
        EXPECT_FALSE(OpenNow(crowd[static_cast<size_t>(i)])) << "the crowd's connection " << i;
    // The person's next connection and a caller of a third holder each take a place of the crowd's.
    ASSERT_GE(From(Filled(row.person, 3)), 0);
    ASSERT_GE(From(row.elsewhere), 0);
    EXPECT_TRUE(PollUntil([&] { return closedOfTheCrowd() >= NEWCOMERS + 2; }));
    for (int client : person)
        EXPECT_TRUE(OpenNow(client)) << "the person's connection";
    EXPECT_EQ(dp.GroupConnections(), 16u);
}

INSTANTIATE_TEST_SUITE_P(Families, WiderGroupTest,
                         ::testing::Values(WIDER_ROW{"Slash24sOfOneSlash16", AF_INET, "10.80.%d.1",
                                                     "10.81.1.%d", "10.82.1.1"},
                                           WIDER_ROW{"Slash48sOfOneSlash32", AF_INET6,
                                                     "fd80:0:%d::1", "fd81:0:1::%d", "fd82::1"}),
                         [](const ::testing::TestParamInfo<WIDER_ROW>& row) {
                             return std::string(row.param.name);
                         });

void SilentAfterARequestTest::ExpectTheLastHeldThreadsLeftToRoot() {
    const unsigned bound = DP::CDispatcher::MAX_HELD_BINARY_SESSIONS;
    const unsigned reserve = DP::CDispatcher::HELD_BINARY_RESERVE;
    ASSERT_GT(reserve, 0u);
    m_Silent = UnprivilegedConnections(m_Listener.Port(), bound, [this] { HandOver(); });
    ASSERT_EQ(m_Silent.size(), bound);
    unsigned held = 0;
    for (int client : m_Silent)
        if (AttachRaw(client) && RawRequest(client, "x") == "A:x")
            ++held;
    EXPECT_EQ(held, bound - reserve);
    for (unsigned i = 0; i < reserve; ++i) {
        m_Silent.push_back(RawClient());
        ASSERT_TRUE(AttachRaw(m_Silent.back())) << i;
        EXPECT_EQ(RawRequest(m_Silent.back(), "root"), "A:root") << i;
    }
}

TEST_F(SilentAfterARequestTest, UnprivilegedAccountsLeaveTheLastHeldThreadsToRoot) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a client of uid 65534 needs root";
    StartModules(60000);
    ExpectTheLastHeldThreadsLeftToRoot();
}

TEST_F(SilentAfterARequestTest, ReadOnlyAccountsLeaveTheLastHeldThreadsToRootToo) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a client of uid 65534 needs root";
    // uid 65534's own group is the read-only one.
    const group* own = ::getgrgid(65534);
    ASSERT_NE(own, nullptr);
    StartModules(60000, "\nRaidUserGroup=" + std::string(own->gr_name));
    ExpectTheLastHeldThreadsLeftToRoot();
}

class RaidAccountsTest : public ConnectionTest, public ::testing::WithParamInterface<unsigned> {};

TEST_P(RaidAccountsTest, InventoryModulesAttachOnlyRootAndTheRaidGroups) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "a client of uid 65534 needs root";
    const unsigned id = GetParam();
    WriteSettings(Keys("M"), ModuleSection("M", "dptest_a", id, 0));
    ASSERT_EQ(Start(), 1u);
    const char opening[7] = {0, 0, static_cast<char>(id >> 8), static_cast<char>(id & 0xFF), '\xA9',
                             1, 0};
    const std::string open(opening, sizeof(opening));
    std::vector<int> nobody = UnprivilegedConnections(m_Listener.Port(), 1, [this] { HandOver(); });
    ASSERT_EQ(nobody.size(), 1u);
    // The refusal is the attach's: the opening gets no answer.
    EXPECT_EQ(AttachRaw(nobody[0], open), id == MODULE_A) << "an account of no RAID group";
    ::close(nobody[0]);
    // Root is let in (the SNMP data provider is loaded at its attach, which the stand-in library
    // under its id cannot be).
    if (id == 267)
        return;
    int root = RawClient();
    EXPECT_TRUE(AttachRaw(root, open));
    ::close(root);
}

INSTANTIATE_TEST_SUITE_P(Modules, RaidAccountsTest, ::testing::Values(267u, 290u, MODULE_A));

// Clients that ask at once for the last seats below the administrators' reserve, of a module's
// own bound of attached sessions and of the threads that binary sessions keep: exactly as many
// pass as seats were left below the reserve, however their asks interleave, and root still takes
// the reserve. Before, each ask read the count and took its seat in two steps, so that a read-only
// account's four attaches at once all passed and took the SNMP provider's administrators' seat.
TEST_F(ConnectionTest, SeatsAskedForAtOnceNeverPassIntoTheAdministratorsReserve) {
    WriteSettings(Keys("A"), ModuleSection("A", "dptest_a", MODULE_A, 0));
    ASSERT_EQ(Start(), 1u);
    DP::CDispatcher& dp = *m_pDispatcher;
    std::vector<std::unique_ptr<DP::CPortConnection>> held;
    // A connection of a peer off this machine, which is never an administrator.
    const auto unprivileged = [&](unsigned moduleId) {
        held.push_back(std::make_unique<DP::CPortConnection>(
            ::socket(AF_INET, SOCK_STREAM, 0), static_cast<unsigned>(held.size()), "192.0.2.1"));
        held.back()->m_uModuleId = moduleId;
        return held.back().get();
    };
    // AT_ONCE asks released together; how many passed.
    constexpr unsigned AT_ONCE = 8;
    const auto atOnce = [&](unsigned moduleId,
                            const std::function<bool(DP::CPortConnection&)>& ask) {
        std::vector<DP::CPortConnection*> asking;
        for (unsigned i = 0; i < AT_ONCE; ++i)
            asking.push_back(unprivileged(moduleId));
        std::latch go(AT_ONCE);
        std::atomic<unsigned> passed{0};
        std::vector<std::thread> threads;
        for (DP::CPortConnection* connection : asking)
            threads.emplace_back([&, connection] {
                go.arrive_and_wait();
                if (ask(*connection))
                    ++passed;
            });
        for (std::thread& thread : threads)
            thread.join();
        return passed.load();
    };
    // Root's own loopback connection; its client end stays open, since the kernel tells the
    // caller from it.
    std::vector<int> rootClients;
    const auto root = [&](unsigned moduleId) {
        rootClients.push_back(m_Listener.Connect());
        held.push_back(
            std::make_unique<DP::CPortConnection>(m_Listener.Accept(), 1000, std::string()));
        held.back()->m_uModuleId = moduleId;
        return held.back().get();
    };

    // The SNMP data provider's bound of four, in many rounds (a module id each), since two asks
    // meet in the old gap only now and then.
    constexpr unsigned ATTACHES = 4;
    const auto attach = [&](DP::CPortConnection& connection) {
        return dp.AdmitAttach(connection, ATTACHES);
    };
    for (unsigned round = 0; round < 50; ++round) {
        const unsigned moduleId = 0x7000 + round;
        for (unsigned i = 0; i + 1 < ATTACHES - DP::CDispatcher::ATTACH_RESERVE; ++i)
            ASSERT_TRUE(attach(*unprivileged(moduleId))) << round << " " << i;
        ASSERT_EQ(atOnce(moduleId, attach), 1u) << "round " << round;
    }
    if (::geteuid() == 0) {
        EXPECT_TRUE(attach(*root(0x7000))) << "root's attach of the reserved seat";
    }

    const unsigned threads = DP::CDispatcher::MAX_HELD_BINARY_SESSIONS;
    const unsigned reserve = DP::CDispatcher::HELD_BINARY_RESERVE;
    const auto hold = [&](DP::CPortConnection& connection) {
        return dp.HoldBinaryThread(connection);
    };
    for (unsigned i = 0; i + 1 < threads - reserve; ++i)
        ASSERT_TRUE(hold(*unprivileged(MODULE_A))) << i;
    EXPECT_EQ(atOnce(MODULE_A, hold), 1u) << "binary sessions that keep their thread";
    EXPECT_EQ(atOnce(MODULE_A, hold), 0u) << "binary sessions that keep their thread";
    if (::geteuid() == 0) {
        EXPECT_TRUE(hold(*root(MODULE_A))) << "root's held thread";
    }
    for (int client : rootClients)
        ::close(client);
}

// An IPv4 address of this machine that is not a loopback one, or empty.
std::string OwnAddress() {
    ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0)
        return {};
    std::string found;
    for (ifaddrs* a = list; a && found.empty(); a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET)
            continue;
        const auto& in = reinterpret_cast<const sockaddr_in*>(a->ifa_addr)->sin_addr;
        char text[INET_ADDRSTRLEN] = {};
        if ((ntohl(in.s_addr) >> 24) != 127 && ::inet_ntop(AF_INET, &in, text, sizeof(text)))
            found = text;
    }
    ::freeifaddrs(list);
    return found;
}

TEST_F(ConnectionTest, PeerOffThisMachineHoldsNoMoreConnectionsThanItsBound) {
    // A peer address that is not a loopback one, on a connection that stays on this machine.
    std::string own = OwnAddress();
    if (own.empty())
        GTEST_SKIP() << "no address besides the loopback ones";
    WriteSettings(Keys("A", "MaxPeerConnections=2"), ModuleSection("A", "dptest_a", MODULE_A, 0));
    ASSERT_EQ(Start(), 1u);
    auto connectFrom = [&](const std::string& from) {
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in source{};
        source.sin_family = AF_INET;
        ::inet_pton(AF_INET, from.c_str(), &source.sin_addr);
        EXPECT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&source), sizeof(source)), 0);
        sockaddr_in target{};
        target.sin_family = AF_INET;
        target.sin_port = htons(static_cast<uint16_t>(m_Listener.Port()));
        ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
        EXPECT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0);
        int accepted = m_Listener.Accept();
        unsigned taken = m_pDispatcher->NewConnection(accepted);
        if (!taken)
            ::close(accepted);
        return std::pair<int, unsigned>(client, taken);
    };
    auto first = connectFrom(own);
    auto second = connectFrom(own);
    auto third = connectFrom(own);
    EXPECT_EQ(first.second, 1u);
    EXPECT_EQ(second.second, 1u);
    EXPECT_EQ(third.second, 0u);
    // Loopback peers are not bound.
    std::vector<std::pair<int, unsigned>> local;
    for (int i = 0; i < 3; ++i) {
        local.push_back(connectFrom("127.0.0.1"));
        EXPECT_EQ(local.back().second, 1u);
    }
    // A connection that ends makes room for the next.
    ::close(first.first);
    ASSERT_TRUE(PollUntil([&] {
        auto next = connectFrom(own);
        ::close(next.first);
        return next.second == 1u;
    }));
    for (auto client : {second, third})
        ::close(client.first);
    for (auto client : local)
        ::close(client.first);
}

class HttpConnectionTest : public ConnectionTest {
protected:
    // Module A under "/a/" over HTTP; AllowHTTP as given.
    void StartHttp(unsigned allowHttp) {
        WriteSettings(Keys("A", "AllowHTTP=" + std::to_string(allowHttp)),
                      ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 1));
        ASSERT_EQ(Start(), 1u);
    }

    // Sends the requests on one connection and returns everything until the server closes.
    std::string Exchange(const std::string& requests) {
        int client = RawClient();
        ::send(client, requests.data(), requests.size(), MSG_NOSIGNAL);
        std::string answer;
        char buffer[4096];
        for (ssize_t n; (n = ::recv(client, buffer, sizeof(buffer), 0)) > 0;)
            answer.append(buffer, static_cast<size_t>(n));
        ::close(client);
        return answer;
    }
};

TEST_F(HttpConnectionTest, NewWebSessionIsFoundAgainByItsCookie) {
    StartHttp(1);
    std::string first = Exchange("GET /a/page HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    std::smatch cookie;
    ASSERT_TRUE(std::regex_search(
        first, cookie,
        std::regex("\r\nSet-Cookie: KOVA=([0-9A-F]{32}); Path=/a/; HttpOnly; SameSite=Strict\r\n")))
        << first;
    EXPECT_EQ(first.substr(first.size() - 11), "A:/a/page:1");
    std::string again =
        "GET /a/next HTTP/1.1\r\nConnection: keep-alive\r\nCookie: KOVA=" + cookie[1].str() +
        "\r\n\r\n";
    std::string second = Exchange(again + again.substr(0, again.find("keep-alive")) + "close\r\n" +
                                  again.substr(again.find("keep-alive") + 12));
    EXPECT_EQ(second.find("Set-Cookie"), std::string::npos) << second;
    EXPECT_NE(second.find("A:/a/next:2"), std::string::npos) << second;
    EXPECT_NE(second.find("A:/a/next:3"), std::string::npos) << second;
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 1u);
}

TEST_F(HttpConnectionTest, PlainHttpIsRedirectedWhenNotAllowedAndABodyRefused) {
    StartHttp(0);
    std::string get = Exchange("GET /a/page?x=1 HTTP/1.1\r\nHost: localhost:3173\r\n\r\n");
    EXPECT_EQ(get.rfind("HTTP/1.1 301 Moved Permanently\r\nLocation: "
                        "https://localhost:3173/a/page\r\n"
                        "Content-Length: 0\r\n\r\n",
                        0),
              0u)
        << get;
    std::string post =
        Exchange("POST /a/page HTTP/1.1\r\nContent-Length: 1\r\nConnection: close\r\n\r\nx");
    EXPECT_EQ(post.rfind("HTTP/1.1 403 Forbidden\r\n", 0), 0u) << post;
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 0u);
}

TEST_F(HttpConnectionTest, RedirectTakesTheHostFieldOnlyWhereItNamesThisMachine) {
    StartHttp(0);
    // The fixture's server name is localhost, on the default port; the client comes to 127.0.0.1.
    const std::string own = "https://localhost:3173/a/page";
    const struct {
        const char* host;
        std::string location;
    } cases[] = {
        {"localhost:3173", "https://localhost:3173/a/page"},
        {"LOCALHOST", "https://LOCALHOST/a/page"},
        {"127.0.0.1:8443", "https://127.0.0.1:8443/a/page"},
        // This machine, but not the address the client came to.
        {"[::1]:3173", own},
        {"evil.example:444", own},
        {"localhost.evil.example", own},
        {"192.0.2.7:3173", own},
        {"localhost:0", own},
        {"localhost:65536", own},
        {"localhost:3173@evil.example", own},
        {"localhost/evil", own},
        {"[::1]evil", own},
        {"", own},
    };
    for (const auto& c : cases) {
        const std::string field = *c.host ? std::string("Host: ") + c.host + "\r\n" : "";
        const std::string get =
            Exchange("GET /a/page HTTP/1.1\r\n" + field + "Connection: close\r\n\r\n");
        EXPECT_EQ(
            get.rfind("HTTP/1.1 301 Moved Permanently\r\nLocation: " + c.location + "\r\n", 0), 0u)
            << c.host << ": " << get;
    }
}

TEST_F(HttpConnectionTest, RedirectOfAKeepAliveConnectionEndsWhereItsLengthSays) {
    StartHttp(0);
    int client = RawClient();
    const std::string request = "GET /a/x HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";
    for (int round = 0; round < 2; ++round) {
        ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
        std::string answer = ReceiveAll(client, 1000);
        EXPECT_EQ(answer.rfind("HTTP/1.1 301 Moved Permanently\r\n", 0), 0u) << answer;
        EXPECT_NE(answer.find("\r\nContent-Length: 0\r\n\r\n"), std::string::npos) << answer;
    }
    ::close(client);
}

TEST_F(HttpConnectionTest, SessionCookieOverPlainHttpIsRedirectedWhenPlainHttpIsNotAllowed) {
    StartHttp(1);
    std::string first = Exchange("GET /a/page HTTP/1.1\r\nHost: h\r\n\r\n");
    std::smatch cookie;
    ASSERT_TRUE(std::regex_search(first, cookie, std::regex("KOVA=([0-9A-F]{32})"))) << first;
    m_pDispatcher->m_Settings.AllowHTTP = 0;
    std::string again = Exchange(
        "GET /a/page HTTP/1.1\r\nHost: localhost\r\nCookie: KOVA=" + cookie[1].str() + "\r\n\r\n");
    EXPECT_EQ(
        again.rfind("HTTP/1.1 301 Moved Permanently\r\nLocation: https://localhost/a/page\r\n", 0),
        0u)
        << again;
    EXPECT_EQ(again.find("KOVA"), std::string::npos) << again;
    EXPECT_EQ(DpTest::Count("A:DealRequest"), 1u);
}

struct REFUSED_REQUEST {
    const char* Name;
    std::string Request;
    const char* StatusLine;
};

class RefusedRequestTest : public HttpConnectionTest,
                           public ::testing::WithParamInterface<REFUSED_REQUEST> {};

TEST_P(RefusedRequestTest, IsAnsweredWithItsStatusAndTheConnectionCloses) {
    StartHttp(1);
    // Whatever follows the refused head is not served as a request of its own.
    std::string answer = Exchange(GetParam().Request + "GET /a/hidden HTTP/1.1\r\n\r\n");
    EXPECT_EQ(answer.rfind(GetParam().StatusLine, 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nConnection: Close\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nContent-Length: 0\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("hidden"), std::string::npos) << answer;
    EXPECT_EQ(DpTest::Count("A:DealRequest"), 0u);
}

INSTANTIATE_TEST_SUITE_P(
    Requests, RefusedRequestTest,
    ::testing::Values(
        REFUSED_REQUEST{"LongRequestLine", "GET /a/" + std::string(9000, 'x') + " HTTP/1.1\r\n\r\n",
                        "HTTP/1.1 414 URI Too Long\r\n"},
        REFUSED_REQUEST{"LongHeaderLine",
                        "GET /a/ HTTP/1.1\r\nX-Long: " + std::string(9000, 'x') + "\r\n\r\n",
                        "HTTP/1.1 431 Request Header Fields Too Large\r\n"},
        REFUSED_REQUEST{"BodyTooLarge",
                        "POST /a/ HTTP/1.1\r\nContent-Length: 2000000\r\n\r\n" +
                            std::string(100000, 'x'),
                        "HTTP/1.1 413 Content Too Large\r\n"},
        REFUSED_REQUEST{"TwoLengths",
                        "POST /a/ HTTP/1.1\r\nContent-Length: 0\r\nContent-Length: 31\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"ChunkedBody",
                        "POST /a/ HTTP/1.1\r\nTransfer-Encoding: chunked\r\n\r\n0\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"NulInThePath", "GET /a/x%00.html HTTP/1.0\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        // Lengths that other readers take as another number, or as none, each of which would
        // leave a different rest as the next request.
        REFUSED_REQUEST{"NegativeLength", "POST /a/ HTTP/1.1\r\nContent-Length: -1\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"SignedLength", "POST /a/ HTTP/1.1\r\nContent-Length: +0\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"LettersForALength", "PUT /a/ HTTP/1.1\r\nContent-Length: abc\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"HexLength", "POST /a/ HTTP/1.1\r\nContent-Length: 0x10\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"EmptyLength", "POST /a/ HTTP/1.1\r\nContent-Length:\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"ListOfDifferentLengths",
                        "POST /a/ HTTP/1.1\r\nContent-Length: 0, 27\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"LengthOnAGet", "GET /a/ HTTP/1.1\r\nContent-Length: 1 2\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        // A bare CR ends a line for some readers, a NUL a text for others.
        REFUSED_REQUEST{"BareCrInAValue", "GET /a/ HTTP/1.1\r\nX-A: a\rX-B: b\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"NulInAValue", std::string("GET /a/ HTTP/1.1\r\nX-A: a\0b\r\n\r\n", 30),
                        "HTTP/1.1 400 Bad Request\r\n"},
        REFUSED_REQUEST{"BareCrInTheRequestLine", "GET /a/x\ry HTTP/1.1\r\n\r\n",
                        "HTTP/1.1 400 Bad Request\r\n"}),
    [](const ::testing::TestParamInfo<REFUSED_REQUEST>& tested) { return tested.param.Name; });

struct SERVED_OPENING {
    const char* Name;
    std::string Requests;
    std::vector<unsigned> Statuses;
};

class ServedOpeningTest : public HttpConnectionTest,
                          public ::testing::WithParamInterface<SERVED_OPENING> {};

// What may begin a request is one rule, for the first bytes of a connection as for each request
// line: empty lines, then a method of token characters and a blank.
TEST_P(ServedOpeningTest, IsAnsweredRequestByRequest) {
    StartHttp(1);
    const std::string answer = Exchange(GetParam().Requests);
    std::vector<unsigned> statuses;
    // A module's answer ends in no line end: the next status line follows it at once.
    const std::regex status("HTTP/1\\.1 ([0-9]{3}) ");
    for (std::sregex_iterator it(answer.begin(), answer.end(), status), end; it != end; ++it)
        statuses.push_back(static_cast<unsigned>(std::stoul((*it)[1].str())));
    EXPECT_EQ(statuses, GetParam().Statuses) << answer;
}

INSTANTIATE_TEST_SUITE_P(
    Requests, ServedOpeningTest,
    ::testing::Values(
        SERVED_OPENING{
            "EmptyLineFirst", "\r\nGET /a/p HTTP/1.1\r\nConnection: close\r\n\r\n", {200}},
        SERVED_OPENING{"LineFeedFirst", "\nGET /a/p HTTP/1.1\r\nConnection: close\r\n\r\n", {200}},
        SERVED_OPENING{
            "EmptyLinesFirst", "\r\n\r\n\r\nGET /a/p HTTP/1.1\r\nConnection: close\r\n\r\n", {200}},
        SERVED_OPENING{"LowerCaseMethod", "get /a/p HTTP/1.1\r\nConnection: close\r\n\r\n", {200}},
        SERVED_OPENING{"UnknownMethod", "BREW /a/p HTTP/1.1\r\n\r\n", {501}},
        SERVED_OPENING{
            "EmptyLineAfterARequest",
            "GET /a/p HTTP/1.1\r\n\r\n\r\nGET /a/p HTTP/1.1\r\nConnection: close\r\n\r\n",
            {200, 200}},
        SERVED_OPENING{"BlankBeforeANextMethod",
                       "GET /a/p HTTP/1.1\r\n\r\n GET /a/p HTTP/1.1\r\n\r\n",
                       {200, 400}},
        SERVED_OPENING{"ControlByteInANextMethod",
                       "GET /a/p HTTP/1.1\r\n\r\nG\x01T /a/p HTTP/1.1\r\n\r\n",
                       {200, 400}}),
    [](const ::testing::TestParamInfo<SERVED_OPENING>& tested) { return tested.param.Name; });

// A client whose request is refused while it is still sending it, and that reads only once it has
// sent all, as openssl's s_client does with a token of a megabyte, gets its answer: it sends the
// rest for three seconds, at a pace that never lets it stop, and the connection is not reset under
// it. The close came two seconds after the answer, whatever the client was still sending, and the
// client's next write met the reset, so that a loaded machine, where a megabyte takes that long,
// lost the answers of the tokens of a megabyte.
TEST_F(HttpConnectionTest, ARefusedClientStillSendingGetsItsAnswerOnceItHasSentAll) {
    StartHttp(1);
    for (const RefusedWhileSending& request : RequestsRefusedWhileSending()) {
        const int client = RawClient();
        ExpectTheRefusalOnceAllIsSent(
            request,
            [&](const std::string& data) {
                return ::send(client, data.data(), data.size(), MSG_NOSIGNAL) ==
                       static_cast<ssize_t>(data.size());
            },
            [&](char* buffer, std::size_t size) { return ::recv(client, buffer, size, 0); });
        ::close(client);
    }
}

TEST_F(HttpConnectionTest, BodyOfARequestWhoseMethodTakesNoneIsReadByItsLength) {
    StartHttp(1);
    const std::string hidden = "GET /a/hidden HTTP/1.1\r\n\r\n";
    for (const char* method : {"GET", "DELETE", "HEAD"}) {
        std::string answer = Exchange(std::string(method) + " /a/one HTTP/1.1\r\nContent-Length: " +
                                      std::to_string(hidden.size()) + "\r\n\r\n" + hidden +
                                      "GET /a/two HTTP/1.1\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.find("hidden"), std::string::npos) << method << ": " << answer;
        EXPECT_NE(answer.find("A:/a/two"), std::string::npos) << method << ": " << answer;
    }
    EXPECT_EQ(DpTest::Count("A:DealRequest"), 6u);
}

TEST_F(HttpConnectionTest, FileOfTheWebFolderIsServedButNotOneALinkPointsOutTo) {
    StartHttp(1);
    boost::filesystem::create_directories(m_Root / "web" / "public");
    std::ofstream(m_Root / "web" / "public" / "ok.txt") << "inside";
    std::ofstream(m_Root / "secret.txt") << "outside";
    boost::filesystem::create_symlink(m_Root / "secret.txt", m_Root / "web" / "public" / "out.txt");
    boost::filesystem::create_symlink(m_Root, m_Root / "web" / "public" / "up");
    std::string ok = Exchange("GET /public/ok.txt HTTP/1.1\r\n\r\n");
    EXPECT_EQ(ok.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << ok;
    EXPECT_EQ(ok.substr(ok.size() - 6), "inside");
    for (const char* target : {"/public/out.txt", "/public/up/secret.txt"}) {
        SCOPED_TRACE(target);
        std::string answer = Exchange(std::string("GET ") + target + " HTTP/1.1\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer;
        EXPECT_EQ(answer.find("outside"), std::string::npos) << answer;
    }
}

TEST_F(HttpConnectionTest, AFileOfOnePieceLeavesWithItsHeadInOneWriteALargerOneInPieces) {
    StartHttp(1);
    boost::filesystem::create_directories(m_Root / "web" / "public");
    const std::string small(2048, 's');
    std::string large(2 * DP::CHttpReq::FILE_PIECE + 7, 'l');
    large.back() = 'e';
    std::ofstream(m_Root / "web" / "public" / "small.json") << small;
    std::ofstream(m_Root / "web" / "public" / "large.json") << large;
    int client = m_Listener.Connect();
    ASSERT_GE(client, 0);
    int accepted = m_Listener.Accept();
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    const struct {
        const char* method;
        const char* path;
        const std::string& body;
        bool sent;
    } cases[] = {{"GET", "/public/small.json", small, true},
                 {"HEAD", "/public/small.json", small, false},
                 {"GET", "/public/large.json", large, true},
                 {"GET", "/public/small.json", small, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.method) + " " + c.path);
        const std::uint32_t before = VxTest::DataSegmentsSent(accepted);
        const std::string request = std::string(c.method) + " " + c.path +
                                    " HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";
        ASSERT_EQ(::send(client, request.data(), request.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(request.size()));
        // The head, then as many bytes as it declares (none for HEAD).
        std::string answer;
        char buffer[65536];
        size_t end = std::string::npos;
        while ((end = answer.find("\r\n\r\n")) == std::string::npos) {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            ASSERT_GT(n, 0);
            answer.append(buffer, static_cast<size_t>(n));
        }
        const std::string head = answer.substr(0, end + 4);
        EXPECT_EQ(head.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << head;
        EXPECT_NE(head.find("\r\nContent-Length: " + std::to_string(c.body.size()) + "\r\n"),
                  std::string::npos)
            << head;
        const size_t want = head.size() + (c.sent ? c.body.size() : 0);
        while (answer.size() < want) {
            const ssize_t n = ::recv(client, buffer, sizeof(buffer), 0);
            ASSERT_GT(n, 0);
            answer.append(buffer, static_cast<size_t>(n));
        }
        EXPECT_EQ(answer.size(), want);
        EXPECT_TRUE(answer.compare(head.size(), std::string::npos, c.sent ? c.body : "") == 0);
        // A file of one piece goes in one segment with its head; a larger one in several.
        const std::uint32_t pieces = VxTest::DataSegmentsSent(accepted) - before;
        if (&c.body == &small)
            EXPECT_EQ(pieces, 1u);
        else
            EXPECT_GT(pieces, 1u);
    }
    ::close(client);
}

TEST_F(HttpConnectionTest, FullTableOfWebSessionsMakesRoomForANewClient) {
    StartHttp(1);
    m_pDispatcher->m_WebScb.m_uMaxWebSessions = 2;
    auto newSession = [&] {
        std::string answer = Exchange("GET /a/page HTTP/1.1\r\n\r\n");
        std::smatch cookie;
        EXPECT_TRUE(std::regex_search(answer, cookie, std::regex("KOVA=([0-9A-F]{32})"))) << answer;
        return cookie.empty() ? std::string() : cookie[1].str();
    };
    auto session = [&](const std::string& cookie) -> DP::CScb* {
        for (DP::CScb* s = m_pDispatcher->m_WebScb.m_pNext; s; s = s->m_pNext)
            if (cookie == s->m_Cookie.C_Str())
                return s;
        return nullptr;
    };
    std::string first = newSession();
    std::string second = newSession();
    std::string third = newSession();
    // The oldest session without a login made room; the others stay.
    EXPECT_EQ(session(first), nullptr);
    ASSERT_NE(session(second), nullptr);
    ASSERT_NE(session(third), nullptr);
    // Sessions in which a user logged on never give way.
    session(second)->m_bLoggedIn = true;
    session(third)->m_bLoggedIn = true;
    std::string full = Exchange("GET /a/page HTTP/1.1\r\n\r\n");
    EXPECT_EQ(full.rfind("HTTP/1.1 503 Service Unavailable\r\n", 0), 0u) << full;
    EXPECT_NE(session(second), nullptr);
    EXPECT_NE(session(third), nullptr);
}

TEST_F(HttpConnectionTest, ModuleThatMakesNoSessionEndsOnlyTheConnectionsThatAskedForOne) {
    WriteSettings(Keys("A,B", "AllowHTTP=1"),
                  ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 3) +
                      ModuleSection("B", "dptest_b", MODULE_B, 0));
    ASSERT_EQ(Start(), 1u);
    DpTest::BEHAVIOUR none;
    none.bNoSession = true;
    DpTest::SetBehaviour(MODULE_A, none);
    EXPECT_EQ(Exchange("GET /a/page HTTP/1.1\r\n\r\n"), "");
    // A binary client gets its session with its first request.
    int binary = RawClient();
    ASSERT_TRUE(AttachRaw(binary));
    const std::string request("\x88\x07\x01", 3);
    ::send(binary, request.data(), request.size(), MSG_NOSIGNAL);
    char byte = 0;
    EXPECT_LE(::recv(binary, &byte, 1, 0), 0);
    ::close(binary);
    EXPECT_EQ(DpTest::Count("A:CreateSession"), 2u);
    // The service goes on serving.
    EXPECT_EQ(Ask(MODULE_B, "still"), "B:still");
}

TEST_F(HttpConnectionTest, PlainHttpOfThisMachineOnlyServesAClientOfTheSameAddress) {
    StartHttp(2);
    // Same address at both ends: a client of this machine.
    std::string same = Exchange("GET /a/page HTTP/1.1\r\nHost: h\r\n\r\n");
    EXPECT_EQ(same.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << same;
    // From another loopback address the connection counts as coming from elsewhere.
    int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in source{};
    source.sin_family = AF_INET;
    ::inet_pton(AF_INET, "127.0.0.2", &source.sin_addr);
    ASSERT_EQ(::bind(client, reinterpret_cast<sockaddr*>(&source), sizeof(source)), 0);
    sockaddr_in target{};
    target.sin_family = AF_INET;
    target.sin_port = htons(static_cast<uint16_t>(m_Listener.Port()));
    ::inet_pton(AF_INET, "127.0.0.1", &target.sin_addr);
    ASSERT_EQ(::connect(client, reinterpret_cast<sockaddr*>(&target), sizeof(target)), 0);
    HandOver();
    const std::string request = "GET /a/page HTTP/1.1\r\nHost: localhost\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    std::string other = ReceiveAll(client);
    ::close(client);
    EXPECT_EQ(
        other.rfind("HTTP/1.1 301 Moved Permanently\r\nLocation: https://localhost/a/page\r\n", 0),
        0u)
        << other;
    EXPECT_EQ(DpTest::Count("A:DealRequest"), 1u);
}

TEST_F(HttpConnectionTest, PathOfNoModuleIs404AndAnUnknownMethod501) {
    StartHttp(1);
    EXPECT_EQ(Exchange("GET /b/ HTTP/1.0\r\n\r\n").rfind("HTTP/1.0 404 Not Found\r\n", 0), 0u);
    EXPECT_EQ(Exchange("BREW /a/ HTTP/1.1\r\n\r\n").rfind("HTTP/1.1 501 Not Implemented\r\n", 0),
              0u);
}

TEST_F(HttpConnectionTest, Http11ConnectionServesRequestsUntilTheClientClosesIt) {
    StartHttp(1);
    std::string kept = Exchange("GET /b/ HTTP/1.1\r\n\r\nGET /b/ HTTP/1.1\r\n\r\n"
                                "GET /b/ HTTP/1.1\r\nConnection: close\r\n\r\n");
    std::regex answer("HTTP/1.1 404 Not Found\r\n");
    EXPECT_EQ(std::distance(std::sregex_iterator(kept.begin(), kept.end(), answer),
                            std::sregex_iterator()),
              3)
        << kept;
    EXPECT_NE(kept.find("Connection: Keep-Alive\r\n"), std::string::npos) << kept;
    EXPECT_NE(kept.find("Connection: Close\r\n"), std::string::npos) << kept;

    // HTTP/1.0 ends the connection after its first answer.
    std::string closed = Exchange("GET /b/ HTTP/1.0\r\n\r\nGET /b/ HTTP/1.0\r\n\r\n");
    EXPECT_EQ(closed.find("HTTP/1.0 404 Not Found\r\n"), 0u) << closed;
    EXPECT_EQ(closed.find("HTTP/1.0 404", 1), std::string::npos) << closed;
}

// Requests that a module answers in its own time (a GUI client's long poll) and parks: each waits
// in the intake without a thread, however many wait, and is handed back to its module when the
// module wakes it, its wait ends, its client closes or sends more, its connection gives way to a
// newer one's, or the service stops; the module then answers it (or, its client gone, does not).
class ParkedRequestTest : public HttpConnectionTest {
public:
    void StopService() { Stop(); }

protected:
    void SetUp() override {
        HttpConnectionTest::SetUp();
        StartHttp(1);
        const std::string first =
            Exchange("GET /a/page HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        std::smatch found;
        ASSERT_TRUE(std::regex_search(first, found, std::regex("KOVA=([0-9A-F]{32});"))) << first;
        m_Cookie = found[1].str();
    }

    // A parked request of the web session on the client's connection, waiting ms.
    void SendPark(int client, unsigned ms) {
        const std::string park = "GET /a/park/" + std::to_string(ms) +
                                 " HTTP/1.1\r\nHost: h\r\nCookie: KOVA=" + m_Cookie + "\r\n\r\n";
        ASSERT_EQ(::send(client, park.data(), park.size(), MSG_NOSIGNAL),
                  static_cast<ssize_t>(park.size()));
    }

    // What the client receives until the text is there (or a minute has passed, or it closed).
    static std::string ReceiveUntil(int client, const std::string& text) {
        std::string got;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::minutes(1);
        pollfd entry{client, POLLIN, 0};
        while (got.find(text) == std::string::npos && std::chrono::steady_clock::now() < limit &&
               ::poll(&entry, 1, 1000) >= 0) {
            if ((entry.revents & POLLIN) == 0)
                continue;
            char buffer[512];
            const ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
            if (n <= 0)
                break;
            got.append(buffer, static_cast<size_t>(n));
        }
        return got;
    }

    std::string m_Cookie;
};

TEST_F(ParkedRequestTest, HundredsWaitWithoutAThreadAndEachIsAnsweredWhenItsModuleWakesIt) {
    const unsigned before = ThreadsNow();
    constexpr size_t PARKED = 300;
    std::vector<int> clients;
    for (size_t i = 0; i < PARKED; ++i) {
        clients.push_back(RawClient());
        SendPark(clients.back(), 600000);
    }
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Parked") == PARKED; }));
    // A waiting request would keep a thread of its own: hundreds of them.
    // (The pool keeps the threads that served the requests as they came.)
    EXPECT_LT(ThreadsNow(), before + PARKED / 2)
        << "threads beside " << PARKED << " parked requests";
    for (int client : clients)
        EXPECT_TRUE(OpenNow(client)) << "answered before its module woke it";
    for (uint64_t key : DpTest::TakeParked(MODULE_A))
        DP::CDLL_HttpReqBase::WakeParked(key);
    for (int client : clients)
        EXPECT_NE(ReceiveUntil(client, ":woken").find("A:/a/park/600000:woken"), std::string::npos);
    // The connection goes on with its next request.
    const std::string next =
        "GET /a/next HTTP/1.1\r\nCookie: KOVA=" + m_Cookie + "\r\nConnection: close\r\n\r\n";
    ASSERT_EQ(::send(clients[0], next.data(), next.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(next.size()));
    EXPECT_NE(ReceiveUntil(clients[0], "A:/a/next:").find("A:/a/next:"), std::string::npos);
    // A key woken once wakes nothing again.
    for (int client : clients)
        ::close(client);
}

struct PARK_END {
    const char* name;
    // What ends the wait, given the parked request's client.
    std::function<void(ParkedRequestTest&, int)> end;
    // What the module is called again with (nothing: the connection ends), and what the client
    // then receives.
    const char* resumed;
    const char* answer;
};

void PrintTo(const PARK_END& end, std::ostream* out) {
    *out << end.name;
}

class ParkedRequestEndTest : public ParkedRequestTest,
                             public ::testing::WithParamInterface<PARK_END> {};

TEST_P(ParkedRequestEndTest, HandsTheRequestBackToItsModuleOnce) {
    const int client = RawClient();
    SendPark(client, std::string(GetParam().name) == "ItsWaitEnds" ? 300 : 600000);
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Parked") == 1; }));
    GetParam().end(*this, client);
    if (*GetParam().resumed == 0) {
        // At the stop the connection ends with the others, and lets its session go with them.
        EXPECT_TRUE(ClosedWithin10s(client));
        EXPECT_EQ(DpTest::Count("A:DeleteSession"), 1u);
        ::close(client);
        return;
    }
    const std::string resumed = std::string("A:Resumed:") + GetParam().resumed;
    ASSERT_TRUE(PollUntil([&] { return DpTest::Count(resumed) == 1; }))
        << ::testing::PrintToString(DpTest::Events());
    if (*GetParam().answer != 0) {
        EXPECT_NE(ReceiveUntil(client, GetParam().answer).find(GetParam().answer),
                  std::string::npos);
    }
    // Handed back once: a wake after its end reaches nothing.
    for (uint64_t key : DpTest::TakeParked(MODULE_A))
        DP::CDLL_HttpReqBase::WakeParked(key);
    EXPECT_EQ(DpTest::Count("A:Resumed:woken") + DpTest::Count("A:Resumed:ends") +
                  DpTest::Count("A:Resumed:gone"),
              1u);
    ::close(client);
}

INSTANTIATE_TEST_SUITE_P(
    Ends, ParkedRequestEndTest,
    ::testing::Values(
        PARK_END{"ItsModuleWakesIt",
                 [](ParkedRequestTest&, int) {
                     for (uint64_t key : DpTest::TakeParked(MODULE_A))
                         DP::CDLL_HttpReqBase::WakeParked(key);
                 },
                 "woken", "A:/a/park/600000:woken"},
        PARK_END{"ItsWaitEnds", [](ParkedRequestTest&, int) {}, "woken", "A:/a/park/300:woken"},
        PARK_END{"ItsClientCloses",
                 [](ParkedRequestTest&, int client) { ::shutdown(client, SHUT_WR); }, "gone", ""},
        PARK_END{"ItsClientSendsMore",
                 [](ParkedRequestTest&, int client) {
                     const std::string more = "GET /b/ HTTP/1.1\r\n\r\n";
                     ::send(client, more.data(), more.size(), MSG_NOSIGNAL);
                 },
                 "ends", "404 Not Found"},
        PARK_END{"TheServiceStops", [](ParkedRequestTest& test, int) { test.StopService(); }, "",
                 ""}),
    [](const ::testing::TestParamInfo<PARK_END>& tested) { return tested.param.name; });

// A parked request's connection gives way to a newer one of another caller as one that waits for
// its next request does: its module answers it at once, and the answer ends the connection.
TEST_F(ParkedRequestTest, AParkedRequestWhoseConnectionGivesWayIsAnsweredAndTheConnectionEnds) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "clients of other accounts need root";
    DP::CDispatcher& dp = *m_pDispatcher;
    dp.m_uConnectionBudget = 2;
    dp.m_uAdministratorReserve = 1;
    const auto handOver = [this] { HandOver(); };
    const unsigned port = m_Listener.Port();
    std::vector<int> parked = UnprivilegedConnections(port, 1, handOver, 65534);
    ASSERT_EQ(parked.size(), 1u);
    SendPark(parked[0], 600000);
    ASSERT_TRUE(PollUntil([] { return DpTest::Count("A:Parked") == 1; }));
    std::vector<int> newer = UnprivilegedConnections(port, 1, handOver, 65533);
    ASSERT_EQ(newer.size(), 1u);
    std::string told;
    ASSERT_TRUE(ClosedWithin10s(parked[0], &told));
    EXPECT_NE(told.find("A:/a/park/600000:ends"), std::string::npos) << told;
    EXPECT_NE(told.find("Connection: Close"), std::string::npos) << told;
    EXPECT_EQ(DpTest::Count("A:Resumed:ends"), 1u);
    for (const std::vector<int>* clients : {&parked, &newer})
        for (int client : *clients)
            ::close(client);
}

class RestForwardTest : public HttpConnectionTest {
protected:
    // The dispatcher with the REST listener on restPort, plain HTTP allowed.
    void StartRest(unsigned restPort) {
        WriteSettings("DefaultPage=index.html\nRESTPort=" + std::to_string(restPort) +
                          "\nDefaultComputerName=localhost\nModules=A\nAllowHTTP=1\n",
                      ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 1));
        ASSERT_EQ(Start(), 1u);
    }
};

// Stands for the REST module: answers the requests it takes on loopback with the given answers in
// turn, keeping the requests and counting the connections they came on; closes after the last.
class RestResponder {
public:
    explicit RestResponder(std::vector<std::string> answers) : m_Answers(std::move(answers)) {
        m_Thread = std::thread([this] { Serve(); });
    }
    ~RestResponder() { m_Thread.join(); }

    unsigned Port() const { return m_Listener.Port(); }
    // Valid once the client has had the last answer.
    const std::vector<std::string>& Requests() const { return m_Requests; }
    unsigned Connections() const { return m_uConnections; }

private:
    void Serve() {
        int peer = -1;
        std::string pending;
        char buffer[4096];
        while (m_Requests.size() < m_Answers.size()) {
            if (peer < 0) {
                peer = m_Listener.Accept();
                if (peer < 0)
                    return;
                ++m_uConnections;
                pending.clear();
                timeval limit{10, 0};
                ::setsockopt(peer, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof(limit));
            }
            size_t end;
            ssize_t n = 1;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos &&
                   (n = ::recv(peer, buffer, sizeof(buffer), 0)) > 0)
                pending.append(buffer, static_cast<size_t>(n));
            if (n <= 0) {
                ::close(peer);
                peer = -1;
                continue;
            }
            std::smatch length;
            size_t body = 0;
            std::string head = pending.substr(0, end + 4);
            if (std::regex_search(head, length, std::regex("Content-Length: ([0-9]+)\r\n")))
                body = std::stoul(length[1].str());
            while (pending.size() < end + 4 + body &&
                   (n = ::recv(peer, buffer, sizeof(buffer), 0)) > 0)
                pending.append(buffer, static_cast<size_t>(n));
            m_Requests.push_back(pending.substr(0, end + 4 + body));
            pending.erase(0, end + 4 + body);
            const std::string& answer = m_Answers[m_Requests.size() - 1];
            ::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
        if (peer >= 0)
            ::close(peer);
    }

    std::vector<std::string> m_Answers;
    std::vector<std::string> m_Requests;
    unsigned m_uConnections = 0;
    CLoopbackListener m_Listener;
    std::thread m_Thread;
};

// Stands for the REST module to clients at once: every connection it accepts is served on a thread
// of its own, each request answered with its target as the body; counts the connections.
class RestEchoResponder {
public:
    RestEchoResponder() {
        m_Accepting = std::thread([this] {
            while (!m_bStop) {
                // The wait is the stop's bound, not a condition of the test.
                int peer = m_Listener.Accept(100);
                if (peer < 0)
                    continue;
                std::lock_guard<std::mutex> lock(m_Sync);
                m_Peers.push_back(peer);
                m_Serving.emplace_back([peer] { Serve(peer); });
            }
        });
    }
    ~RestEchoResponder() {
        m_bStop = true;
        m_Accepting.join();
        // A connection that the forward keeps is ended here, so that its thread sees the end.
        for (int peer : m_Peers)
            ::shutdown(peer, SHUT_RDWR);
        for (std::thread& thread : m_Serving)
            thread.join();
        for (int peer : m_Peers)
            ::close(peer);
    }

    unsigned Port() const { return m_Listener.Port(); }
    size_t Connections() {
        std::lock_guard<std::mutex> lock(m_Sync);
        return m_Peers.size();
    }

private:
    static void Serve(int peer) {
        std::string pending;
        char buffer[4096];
        for (;;) {
            size_t end;
            ssize_t n = 1;
            while ((end = pending.find("\r\n\r\n")) == std::string::npos &&
                   (n = ::recv(peer, buffer, sizeof(buffer), 0)) > 0)
                pending.append(buffer, static_cast<size_t>(n));
            if (n <= 0)
                return;
            const std::string line = pending.substr(0, pending.find("\r\n"));
            pending.erase(0, end + 4);
            const size_t from = line.find(' ') + 1;
            const std::string target = line.substr(from, line.find(' ', from) - from);
            const std::string answer =
                "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(target.size()) + "\r\n\r\n" +
                target;
            ::send(peer, answer.data(), answer.size(), MSG_NOSIGNAL);
        }
    }

    CLoopbackListener m_Listener;
    std::atomic<bool> m_bStop{false};
    std::mutex m_Sync;
    std::vector<int> m_Peers;
    std::vector<std::thread> m_Serving;
    std::thread m_Accepting;
};

TEST_F(RestForwardTest, RequestsOfClientsAtOnceEachGetTheirOwnAnswerOverNoMoreRestConnections) {
    constexpr int CLIENTS = 6;
    constexpr int ROUNDS = 5;
    RestEchoResponder rest;
    StartRest(rest.Port());
    std::atomic<int> right{0};
    std::vector<std::string> wrong(CLIENTS);
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c)
        clients.emplace_back([&, c] {
            // A new client connection for each request.
            for (int r = 0; r < ROUNDS; ++r) {
                const std::string target =
                    "/api/v1/c" + std::to_string(c) + "/r" + std::to_string(r);
                const std::string answer = Exchange("GET " + target +
                                                    " HTTP/1.1\r\nHost: h\r\nConnection: "
                                                    "close\r\n\r\n");
                if (answer.size() > target.size() + 4 &&
                    answer.compare(answer.size() - target.size() - 4, std::string::npos,
                                   "\r\n\r\n" + target) == 0)
                    ++right;
                else
                    wrong[static_cast<size_t>(c)] = answer;
            }
        });
    for (std::thread& client : clients)
        client.join();
    EXPECT_EQ(right.load(), CLIENTS * ROUNDS);
    for (const std::string& answer : wrong)
        EXPECT_EQ(answer, "");
    // No more REST connections than requests were in flight at most.
    EXPECT_LE(rest.Connections(), static_cast<size_t>(CLIENTS));
    EXPECT_GE(rest.Connections(), 1u);
}

TEST_F(RestForwardTest, RequestReachesTheRestListenerAndItsAnswerComesBack) {
    // An interim answer first, then a chunked one that the client receives in one piece.
    RestResponder rest({"HTTP/1.1 100 Continue\r\n\r\n"
                        "HTTP/1.1 201 Created\r\nX-Rest: yes\r\nTransfer-Encoding: chunked\r\n\r\n"
                        "3\r\nabc\r\n2\r\nde\r\n0\r\n\r\n"});
    StartRest(rest.Port());
    std::string answer = Exchange("POST /api/v1/items?id=3 HTTP/1.1\r\nHost: server:3173\r\n"
                                  "X-Token: t\r\nContent-Length: 5\r\nConnection: close\r\n\r\n"
                                  "hello");
    EXPECT_EQ(answer.rfind("HTTP/1.1 201 Created\r\n", 0), 0u) << answer;
    EXPECT_NE(answer.find("\r\nX-Rest: yes\r\n"), std::string::npos) << answer;
    EXPECT_NE(answer.find("\r\nContent-Length: 5\r\n"), std::string::npos) << answer;
    EXPECT_EQ(answer.find("chunked"), std::string::npos) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 9), "\r\n\r\nabcde") << answer;
    ASSERT_EQ(rest.Requests().size(), 1u);
    const std::string& request = rest.Requests()[0];
    EXPECT_EQ(request.rfind("POST /api/v1/items?id=3 HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nHost: localhost:" + std::to_string(rest.Port()) + "\r\n"),
              std::string::npos)
        << request;
    EXPECT_EQ(request.find("server:3173"), std::string::npos) << request;
    EXPECT_NE(request.find("\r\nX-Token: t\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.substr(request.size() - 9), "\r\n\r\nhello") << request;
}

TEST_F(RestForwardTest, RestCallsOfOneClientConnectionShareOneRestConnection) {
    // The second answer has no length: it ends where the REST listener closes.
    RestResponder rest({"HTTP/1.1 200 OK\r\nContent-Length: 3\r\n\r\none",
                        "HTTP/1.1 200 OK\r\nConnection: close\r\n\r\nsecond-at-close"});
    StartRest(rest.Port());
    std::string answer =
        Exchange("GET /api/v1/a HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n"
                 "GET /api/v1/b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_NE(answer.find("Content-Length: 3\r\n\r\noneHTTP/1.1 200 OK\r\n"), std::string::npos)
        << answer;
    const std::string last = "\r\nContent-Length: 15\r\n\r\nsecond-at-close";
    EXPECT_EQ(answer.substr(answer.size() - last.size()), last) << answer;
    ASSERT_EQ(rest.Requests().size(), 2u);
    EXPECT_EQ(rest.Requests()[1].rfind("GET /api/v1/b HTTP/1.1\r\n", 0), 0u);
    EXPECT_EQ(rest.Connections(), 1u);
}

TEST_F(RestForwardTest, ClientConnectionsOneAfterAnotherShareOneRestConnection) {
    const std::vector<std::string> paths = {"/api/v1/a", "/api/v1/b", "/api/v1/c"};
    std::vector<std::string> answers;
    for (const std::string& path : paths)
        answers.push_back("HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(path.size()) +
                          "\r\n\r\n" + path);
    RestResponder rest(answers);
    StartRest(rest.Port());
    for (const std::string& path : paths) {
        std::string answer =
            Exchange("GET " + path + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.substr(answer.size() - path.size() - 4), "\r\n\r\n" + path) << answer;
    }
    ASSERT_EQ(rest.Requests().size(), paths.size());
    EXPECT_EQ(rest.Connections(), 1u);
}

TEST_F(RestForwardTest, OnlyAResolvedPathUnderTheRestPrefixIsForwardedInItsResolvedForm) {
    RestResponder rest({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    StartRest(rest.Port());
    for (const char* target :
         {"/api/v1/../../admin", "/x%2fapi%2fv1/y", "/public/api/v1/../../secret", "/x/api/v1/y"}) {
        SCOPED_TRACE(target);
        std::string answer = Exchange(std::string("GET ") + target +
                                      " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 404 Not Found\r\n", 0), 0u) << answer;
    }
    std::string answer =
        Exchange("GET /api/v1/./a/..//it%65ms?q=%2F HTTP/1.1\r\nHost: h\r\nX-Forwarded-For: "
                 "6.6.6.6\r\nforwarded: for=6.6.6.6\r\nX-Real-IP: 6.6.6.6\r\n"
                 "Connection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    ASSERT_EQ(rest.Requests().size(), 1u);
    const std::string& request = rest.Requests()[0];
    EXPECT_EQ(request.rfind("GET /api/v1/items?q=%2F HTTP/1.1\r\n", 0), 0u) << request;
    EXPECT_NE(request.find("\r\nX-Forwarded-For: 127.0.0.1\r\n"), std::string::npos) << request;
    EXPECT_EQ(request.find("6.6.6.6"), std::string::npos) << request;
}

TEST_F(RestForwardTest, AnEscapedSlashStaysInItsSegmentAndEscapedDotsAreResolvedFirst) {
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    RestResponder rest({ok, ok, ok});
    StartRest(rest.Port());
    const struct {
        const char* sent;
        const char* forwarded;
    } cases[] = {
        // Decoded before the dots were resolved, this named logical drive 1.
        {"DELETE /api/v1/adapters/A/lds/0%2f..%2F1", "DELETE /api/v1/adapters/A/lds/0%2F..%2F1"},
        {"GET /api/v1/a/%2e%2E/it%65ms", "GET /api/v1/items"},
        {"GET /api/v1/tasks/%2E./0%2F..%2F1%20x", "GET /api/v1/0%2F..%2F1%20x"},
    };
    for (const auto& c : cases) {
        std::string answer =
            Exchange(std::string(c.sent) + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
        EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << c.sent << ": " << answer;
    }
    ASSERT_EQ(rest.Requests().size(), std::size(cases));
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(rest.Requests()[i].rfind(std::string(cases[i].forwarded) + " HTTP/1.1\r\n", 0),
                  0u)
            << rest.Requests()[i];
}

TEST_F(RestForwardTest, BodySentAfterItsHeadIsForwardedWhole) {
    RestResponder rest({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    StartRest(rest.Port());
    std::string body(100 * 1024, 'b');
    int client = RawClient();
    std::string head = "POST /api/v1/items HTTP/1.1\r\nHost: h\r\nConnection: close\r\n"
                       "Content-Length: " +
                       std::to_string(body.size()) + "\r\n\r\n";
    ::send(client, head.data(), head.size(), MSG_NOSIGNAL);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    ::send(client, body.data(), body.size(), MSG_NOSIGNAL);
    std::string answer = ReceiveAll(client);
    ::close(client);
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    ASSERT_EQ(rest.Requests().size(), 1u);
    EXPECT_EQ(rest.Requests()[0].substr(rest.Requests()[0].size() - body.size()), body);
}

TEST_F(RestForwardTest, AForwardedAnswerLeavesWithoutWaitingForTheClientsAcknowledgement) {
    RestResponder rest({"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok"});
    StartRest(rest.Port());
    int client = m_Listener.Connect();
    ASSERT_GE(client, 0);
    int accepted = m_Listener.Accept();
    ASSERT_GE(accepted, 0);
    ASSERT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    const std::string request =
        "GET /api/v1/items HTTP/1.1\r\nHost: h\r\nConnection: keep-alive\r\n\r\n";
    ::send(client, request.data(), request.size(), MSG_NOSIGNAL);
    std::string answer;
    char buffer[4096];
    ssize_t n = 1;
    while (answer.find("\r\n\r\nok") == std::string::npos &&
           (n = ::recv(client, buffer, sizeof(buffer), 0)) > 0)
        answer.append(buffer, static_cast<size_t>(n));
    ASSERT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    // The connection is kept: its socket is still the dispatcher's. Without Nagle's delay the
    // whole answer is on its way at once, not held behind a piece the client acknowledges late.
    int noDelay = 0;
    socklen_t length = sizeof(noDelay);
    ASSERT_EQ(::getsockopt(accepted, IPPROTO_TCP, TCP_NODELAY, &noDelay, &length), 0);
    EXPECT_EQ(noDelay, 1);
    ::close(client);
}

TEST_F(RestForwardTest, UnreachableRestListenerGives502) {
    const VxTest::RefusingPort refusing;
    StartRest(refusing.Port());
    std::string answer =
        Exchange("GET /api/v1/items HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    EXPECT_EQ(answer.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << answer;
}

// Stands for the REST module's server in the process: keeps what it was given and answers with a
// head that holds hop-by-hop fields of its own, or declines.
struct LOCAL_SERVER {
    std::mutex Sync;
    std::condition_variable Changed;
    std::vector<DP::REST_EXCHANGE> Taken;
    bool Decline = false;
    // While set, a request waits in the server until it is cleared.
    bool Hold = false;
    unsigned Inside = 0;
    // The requests are served for an administrator who has logged in.
    bool Administrator = false;
};

LOCAL_SERVER& Local() {
    static LOCAL_SERVER local;
    return local;
}

bool ServeLocally(const DP::REST_EXCHANGE& request, DP::REST_ANSWER& answer) noexcept {
    LOCAL_SERVER& local = Local();
    std::unique_lock<std::mutex> lock(local.Sync);
    local.Taken.push_back(request);
    ++local.Inside;
    local.Changed.notify_all();
    local.Changed.wait(lock, [&] { return !local.Hold; });
    --local.Inside;
    if (local.Decline)
        return false;
    answer.Status = 203;
    answer.Reason = "Served Here";
    answer.Headers = {{"Connection", "Close"},
                      {"Content-Length", "99"},
                      {"Keep-Alive", "timeout=1"},
                      {"X-Local", "yes"}};
    answer.Body = "local";
    answer.Administrator = local.Administrator;
    return true;
}

class LocalRestTest : public RestForwardTest {
protected:
    void SetUp() override {
        RestForwardTest::SetUp();
        std::lock_guard<std::mutex> lock(Local().Sync);
        Local().Taken.clear();
        Local().Decline = false;
        Local().Hold = false;
        Local().Administrator = false;
    }
    void TearDown() override {
        DP::EndRestInProcess(ServeLocally);
        RestForwardTest::TearDown();
    }
    std::string Get(const std::string& target) {
        return Exchange("GET " + target + " HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    }
};

TEST_F(LocalRestTest, AServerOfThisProcessForTheRestPortAnswersInsteadOfTheListener) {
    // Nothing listens on the port: only the server can answer.
    const VxTest::RefusingPort refusing;
    StartRest(refusing.Port());
    DP::ServeRestInProcess(static_cast<uint16_t>(refusing.Port()), ServeLocally);
    std::string answer = Exchange("GET /api/v1/./it%65ms?q=%2F HTTP/1.1\r\nHost: server:3173\r\n"
                                  "X-Token: t  \r\nX-Forwarded-For: 6.6.6.6\r\n"
                                  "Connection: keep-alive\r\n\r\n"
                                  "GET /api/v1/b HTTP/1.1\r\nHost: h\r\nConnection: close\r\n\r\n");
    // The server's own hop-by-hop fields go; the connection's and the length are the port's.
    const std::string one = "HTTP/1.1 203 Served Here\r\nX-Local: yes\r\n"
                            "Connection: Keep-Alive\r\nContent-Length: 5\r\n\r\nlocal";
    EXPECT_EQ(answer, one + "HTTP/1.1 203 Served Here\r\nX-Local: yes\r\nConnection: Close\r\n"
                            "Content-Length: 5\r\n\r\nlocal");
    std::lock_guard<std::mutex> lock(Local().Sync);
    ASSERT_EQ(Local().Taken.size(), 2u);
    const DP::REST_EXCHANGE& first = Local().Taken[0];
    EXPECT_EQ(first.Method, "GET");
    EXPECT_EQ(first.Target, "/api/v1/items?q=%2F");
    EXPECT_EQ(first.Body, "");
    std::vector<std::string> fields;
    for (const TLX::Http::HEADER_FIELD& field : first.Headers)
        fields.push_back(field.m_Name + ": " + field.m_Value);
    EXPECT_EQ(fields,
              (std::vector<std::string>{"Host: localhost:" + std::to_string(refusing.Port()),
                                        "X-Token: t  ", "X-Forwarded-For: 127.0.0.1"}));
}

TEST_F(LocalRestTest, TheListenerAnswersWhatTheServerDeclinesAndEveryRequestOnceItEnded) {
    RestResponder rest({"HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlist",
                        "HTTP/1.1 200 OK\r\nContent-Length: 4\r\n\r\nlist"});
    StartRest(rest.Port());
    DP::ServeRestInProcess(static_cast<uint16_t>(rest.Port()), ServeLocally);
    {
        std::lock_guard<std::mutex> lock(Local().Sync);
        Local().Decline = true;
    }
    // The request, body and all, reaches the listener as if no server were there.
    std::string answer = Exchange("POST /api/v1/items HTTP/1.1\r\nHost: h\r\nContent-Length: 5\r\n"
                                  "Connection: close\r\n\r\nhello");
    EXPECT_EQ(answer.rfind("HTTP/1.1 200 OK\r\n", 0), 0u) << answer;
    EXPECT_EQ(answer.substr(answer.size() - 8), "\r\n\r\nlist") << answer;
    {
        std::lock_guard<std::mutex> lock(Local().Sync);
        ASSERT_EQ(Local().Taken.size(), 1u);
        EXPECT_EQ(Local().Taken[0].Body, "hello");
        Local().Decline = false;
    }
    DP::EndRestInProcess(ServeLocally);
    answer = Get("/api/v1/items");
    EXPECT_EQ(answer.substr(answer.size() - 8), "\r\n\r\nlist") << answer;
    ASSERT_EQ(rest.Requests().size(), 2u);
    EXPECT_EQ(rest.Requests()[0].substr(rest.Requests()[0].size() - 9), "\r\n\r\nhello");
    std::lock_guard<std::mutex> lock(Local().Sync);
    EXPECT_EQ(Local().Taken.size(), 1u);
}

// A connection whose REST request was served for an administrator who has logged in (its token is
// an administrator's, as the REST module tells) takes a place of the administrators' reserve from
// then on: however many other groups come, it never gives way, where it gave way first as the
// connection of the group with the most.
TEST_F(LocalRestTest, AConnectionServedForALoggedInAdministratorNeverGivesWay) {
    if (::geteuid() != 0)
        GTEST_SKIP() << "clients of other accounts need root";
    const VxTest::RefusingPort refusing;
    StartRest(refusing.Port());
    DP::ServeRestInProcess(static_cast<uint16_t>(refusing.Port()), ServeLocally);
    DP::CDispatcher& dp = *m_pDispatcher;
    dp.m_uConnectionBudget = 2;
    dp.m_uAdministratorReserve = 1;
    {
        std::lock_guard<std::mutex> lock(Local().Sync);
        Local().Administrator = true;
    }
    const auto handOver = [this] { HandOver(); };
    std::vector<int> administrator = UnprivilegedConnections(m_Listener.Port(), 1, handOver, 65534);
    ASSERT_EQ(administrator.size(), 1u);
    const std::string request = "GET /api/v1/items HTTP/1.1\r\nHost: h\r\n\r\n";
    ASSERT_EQ(::send(administrator[0], request.data(), request.size(), 0),
              static_cast<ssize_t>(request.size()));
    std::string answer;
    char buffer[512];
    while (answer.find("\r\n\r\nlocal") == std::string::npos) {
        const ssize_t n = ::recv(administrator[0], buffer, sizeof buffer, 0);
        ASSERT_GT(n, 0) << answer;
        answer.append(buffer, static_cast<size_t>(n));
    }
    EXPECT_TRUE(PollUntil([&] { return dp.AdministratorConnections() == 1; }));
    EXPECT_EQ(dp.GroupConnections(), 0u);
    // Two other accounts: the second takes the place of the first's, never the administrator's.
    std::vector<int> first = UnprivilegedConnections(m_Listener.Port(), 1, handOver, 65533);
    std::vector<int> second = UnprivilegedConnections(m_Listener.Port(), 1, handOver, 65532);
    ASSERT_EQ(first.size(), 1u);
    ASSERT_EQ(second.size(), 1u);
    EXPECT_TRUE(ClosedWithin10s(first[0])) << "another account's connection";
    EXPECT_TRUE(OpenNow(administrator[0])) << "the administrator's connection";
    for (const std::vector<int>* clients : {&administrator, &first, &second})
        for (int client : *clients)
            ::close(client);
}

TEST_F(LocalRestTest, AServerForAnotherPortIsNotAsked) {
    const VxTest::RefusingPort refusing;
    StartRest(refusing.Port());
    DP::ServeRestInProcess(static_cast<uint16_t>(refusing.Port() + 1), ServeLocally);
    std::string answer = Get("/api/v1/items");
    EXPECT_EQ(answer.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << answer;
    std::lock_guard<std::mutex> lock(Local().Sync);
    EXPECT_TRUE(Local().Taken.empty());
}

TEST_F(LocalRestTest, EndingTheServerWaitsForTheRequestsInIt) {
    const VxTest::RefusingPort refusing;
    StartRest(refusing.Port());
    DP::ServeRestInProcess(static_cast<uint16_t>(refusing.Port()), ServeLocally);
    {
        std::lock_guard<std::mutex> lock(Local().Sync);
        Local().Hold = true;
    }
    std::string answer;
    std::thread client([&] { answer = Get("/api/v1/items"); });
    {
        std::unique_lock<std::mutex> lock(Local().Sync);
        ASSERT_TRUE(Local().Changed.wait_for(lock, std::chrono::seconds(10),
                                             [] { return Local().Inside == 1; }));
    }
    std::atomic<bool> ended{false};
    std::thread ending([&] {
        DP::EndRestInProcess(ServeLocally);
        ended = true;
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_FALSE(ended) << "the server's code could go while a request is in it";
    {
        std::lock_guard<std::mutex> lock(Local().Sync);
        Local().Hold = false;
        Local().Changed.notify_all();
    }
    ending.join();
    client.join();
    EXPECT_TRUE(ended);
    EXPECT_EQ(answer.substr(answer.size() - 9), "\r\n\r\nlocal") << answer;
    // Ended, the server is asked no more: nothing listens on the port.
    answer = Get("/api/v1/items");
    EXPECT_EQ(answer.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0), 0u) << answer;
}

// Requests from several clients at once while the server ends: each is answered by the server or,
// once it has ended, by the listener (none listens: 502); the end returns only when no request is
// in the server, and no request sent after it reaches the server.
TEST_F(LocalRestTest, AnEndAmongRequestsAtOnceWaitsForThoseInTheServerAndNoneReachesItAfter) {
    const VxTest::RefusingPort refusing;
    StartRest(refusing.Port());
    DP::ServeRestInProcess(static_cast<uint16_t>(refusing.Port()), ServeLocally);
    constexpr int CLIENTS = 4;
    // Each client asks until it sees the end, then twice more.
    constexpr int AFTER = 2;
    std::atomic<bool> ended{false};
    std::atomic<int> served{0}, refusedAfter{0}, servedAfter{0}, other{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < CLIENTS; ++c)
        clients.emplace_back([&] {
            for (int left = AFTER; left > 0;) {
                const bool after = ended.load();
                left -= after;
                const std::string answer = Get("/api/v1/items");
                if (answer.rfind("HTTP/1.1 203 Served Here\r\n", 0) == 0)
                    ++(after ? servedAfter : served);
                else if (answer.rfind("HTTP/1.1 502 Bad Gateway\r\n", 0) == 0)
                    refusedAfter += after;
                else
                    ++other;
            }
        });
    {
        std::unique_lock<std::mutex> lock(Local().Sync);
        ASSERT_TRUE(Local().Changed.wait_for(lock, std::chrono::seconds(30), [] {
            return Local().Taken.size() >= static_cast<size_t>(CLIENTS);
        }));
    }
    DP::EndRestInProcess(ServeLocally);
    {
        std::lock_guard<std::mutex> lock(Local().Sync);
        EXPECT_EQ(Local().Inside, 0u);
    }
    ended = true;
    for (std::thread& client : clients)
        client.join();
    EXPECT_GE(served.load(), CLIENTS);
    EXPECT_EQ(servedAfter.load(), 0);
    EXPECT_EQ(other.load(), 0);
    EXPECT_EQ(refusedAfter.load(), CLIENTS * AFTER);
}

} // namespace
} // namespace DpTests
