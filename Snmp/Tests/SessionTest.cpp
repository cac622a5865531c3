// The provider loaded by the dispatcher beside the core and the test plugin's rich fixture, with
// agents attached over the loopback: the notice, the jobs and their records, the stop, the cap on
// sessions, peers off the loopback, and the core stopping under an attached agent.
#include "DispatcherFixture.h"
#include "LoopbackSupport.h"
#include "TraceTestSupport.h"

#include "MPX.h"
#include "Scb.h"
#include "Structure.h"

#include "TlxSocket.h"
#include "TlxSocketProtocol.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <poll.h>
#include <sys/socket.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

TLX::Misc::CModuleInfo& SNMP::RecordsModule() {
    return DpTests::MODULE_INFO;
}

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using TLX::Sockets::CSocket;
using TLX::Sockets::CTlxSocket;
using TLX::Sockets::CTlxSocketClient;

constexpr unsigned SNMP_MODULE = 267;

// An agent attached to the provider.
struct CAgent {
    CSocket socket;
    CTlxSocketClient client;

    // The change mask of the next notice, 0 when none comes within the time; keep-alives on the
    // way are passed over.
    std::uint64_t NextMask(unsigned ms = 10000) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
        for (;;) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                                  end - std::chrono::steady_clock::now())
                                  .count();
            if (left <= 0 || client.Wait(static_cast<unsigned>(left)) != 1)
                return 0;
            std::uint64_t mask = 0;
            client.GetEvents(mask);
            if (mask != 0)
                return mask;
        }
    }

    // The mask of a notice that came before the answer of the last request, 0 when none came.
    std::uint64_t NoticedMask() {
        std::uint64_t mask = 0;
        client.GetEvents(mask);
        return mask;
    }

    // Whether the next byte the provider sends within the time is a keep-alive; it stays unread.
    bool KeepAliveComes(int ms = 10000) {
        pollfd entry{static_cast<int>(socket.GetSocket()), POLLIN, 0};
        unsigned char byte = 0;
        return ::poll(&entry, 1, ms) == 1 && ::recv(entry.fd, &byte, 1, MSG_PEEK) == 1 &&
               byte == TLX::Sockets::CTlxSocket::STC_KeepAlive;
    }

    // One job: the answer code, the provider's MIB version, and what read takes of the answer.
    unsigned Job(unsigned job, const std::function<void(CTlxSocket&)>& read,
                 const std::vector<std::int32_t>& more = {}) {
        client.StartRequest(job);
        client << std::int32_t{1};
        for (std::int32_t item : more)
            client << item;
        unsigned ack = 99;
        client.WaitForAck(ack);
        if (ack == 1) {
            std::int32_t version = 0;
            client >> version;
            EXPECT_EQ(version, 1);
            read(client);
        }
        client.Skip();
        client.EndRequest();
        return ack;
    }

    template <class RECORD>
    RECORD Record(unsigned job) {
        RECORD record;
        EXPECT_EQ(Job(job, [&](CTlxSocket& s) { record.ReadData(s); }), 1u);
        return record;
    }

    std::int32_t Progress(std::int32_t adapter, std::int32_t drive) {
        std::int32_t progress = -1;
        EXPECT_EQ(Job(11, [&](CTlxSocket& s) { s >> progress; }, {adapter, drive}), 1u);
        return progress;
    }

    std::vector<SNMP::KOVA_EVENTINFO> Events() {
        std::vector<SNMP::KOVA_EVENTINFO> events;
        EXPECT_EQ(Job(9,
                      [&](CTlxSocket& s) {
                          std::int32_t count = 0;
                          s >> count;
                          SNMP::KOVA_EVENTINFO event;
                          for (std::int32_t i = 0; i < count; ++i) {
                              event.ReadData(s);
                              events.push_back(event);
                          }
                      }),
                  1u);
        return events;
    }
};

class SnmpSessionTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        for (const char* library :
             {"vxcore.so", "vxstore.so", "vxplugin.so", "vxbasex.so", "vxsnmpsrc.so"}) {
            fs::create_symlink(build / library, m_Root / "bin" / library);
        }
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
        std::ofstream(m_Root / "DBG" / "trace.ini")
            << "[Trace]\nvxloader=0xFFFFFFFF\nvxsnmpsrc=0x40000001\n";
        std::ifstream fixture(PLGTEST_FIXTURES "/rich.json");
        std::stringstream text;
        text << fixture.rdbuf();
        std::ofstream(m_Root / "bin" / "plgtest.json") << text.str();
        WriteSettings(
            Keys("vxstore,vxcore,vxsnmpsrc"),
            ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                ModuleSection("vxsnmpsrc", "vxsnmpsrc", SNMP_MODULE, m_ProviderStartMode));
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([&] {
            MPX::CDLL_Ecb_MPX* core = Core();
            return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
        }));
    }

    MPX::CDLL_Ecb_MPX* Core() {
        return static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
    }

    size_t CoreClients() { return Core()->m_Instances.size(); }

    // Wakes the provider's sessions as the core does when it has news for its clients.
    void WakeSessions() {
        MPX::CDLL_Ecb_MPX* core = Core();
        TLX::Threading::CSyncGuard guard;
        core->m_InstancesLock.Enter(guard);
        for (MPX::IMPX_IMPL* instance : core->m_Instances) {
            if (instance->m_ModuleID == SNMP_MODULE)
                instance->m_Wakeup.Set();
        }
    }

    // The trace line of the session's first core wake-up, once one was handled (the core wakes
    // its clients on its own, too); the events queued for the new client are fetched first, and
    // whatever the wake-up announced is fetched after it.
    std::string FirstWakeUp(CAgent& agent, const TlxTests::RingLines& ring) {
        agent.Events();
        WakeSessions();
        EXPECT_TRUE(PollUntil([&] { return ring.Count("Core wake-up") >= 1; })) << ring.All();
        EXPECT_EQ(agent.Record<SNMP::KOVA_CONTROLLERINFO>(3).GetNumberRaidControllers(), 2);
        agent.NoticedMask();
        for (const std::string& line : ring.Lines()) {
            if (line.find("Core wake-up") != std::string::npos)
                return line;
        }
        return "";
    }

    // The provider's silent interval, the provider loaded first; sessions that start later serve
    // with it.
    std::atomic<unsigned>* SilentInterval() {
        EXPECT_EQ(Load(SNMP_MODULE), 0u);
        return static_cast<std::atomic<unsigned>*>(
            LoadedSymbol("vxsnmpsrc.so", "_ZN4SNMP4CScb10m_SilentMsE"));
    }

    // An agent attached to the provider over the loopback, past its first notice.
    std::unique_ptr<CAgent> Attach() {
        auto agent = std::make_unique<CAgent>();
        agent->socket.SetTimeout(10000);
        agent->socket.Connect(std::string("127.0.0.1"), m_Listener.Port());
        HandOver(m_Listener.Accept());
        agent->client.Attach(agent->socket, SNMP_MODULE);
        EXPECT_EQ(agent->NextMask(), 2046u);
        return agent;
    }

    void HandOver(int accepted) {
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
    }

    // The provider's start mode: 0 loads it at the first attach, 1 with the service, as
    // installed, with its standing core client.
    unsigned m_ProviderStartMode = 0;
    CLoopbackListener m_Listener;
};

// The provider started with the service, as installed.
class SnmpStandingClientTest : public SnmpSessionTest {
protected:
    SnmpStandingClientTest() { m_ProviderStartMode = 1; }

    // The provider's core clients.
    std::vector<MPX::IMPX_IMPL*> ProviderClients() {
        MPX::CDLL_Ecb_MPX* core = Core();
        TLX::Threading::CSyncGuard guard;
        core->m_InstancesLock.Enter(guard);
        std::vector<MPX::IMPX_IMPL*> clients;
        for (MPX::IMPX_IMPL* instance : core->m_Instances) {
            if (instance->m_ModuleID == SNMP_MODULE)
                clients.push_back(instance);
        }
        return clients;
    }

    // Queues events for the provider's one core client as the core's distribution does, wakes
    // it, and waits until the provider has kept them.
    void Raise(const std::vector<std::string>& texts, const TlxTests::RingLines& ring) {
        const std::vector<MPX::IMPX_IMPL*> clients = ProviderClients();
        ASSERT_EQ(clients.size(), 1u);
        const size_t kept = ring.Count("Events kept for the agent");
        {
            TLX::Threading::CSyncGuard guard;
            clients[0]->m_EventsLock.Enter(guard);
            for (const std::string& text : texts) {
                PI::CEvent event;
                event.SetMessage(PI::EVT_REBUILD_FINISHED);
                event.SetPlaceHolder1(text);
                clients[0]->m_Events.push_back(event);
            }
        }
        clients[0]->m_Wakeup.Set();
        // Fetched from the core, and a fetch ended since; an attach waits for a fetch that runs.
        ASSERT_TRUE(PollUntil([&] {
            TLX::Threading::CSyncGuard guard;
            clients[0]->m_EventsLock.Enter(guard);
            return clients[0]->m_Events.empty() && ring.Count("Events kept for the agent") > kept;
        })) << ring.All();
    }

    static std::vector<std::string> Texts(const std::vector<SNMP::KOVA_EVENTINFO>& events) {
        std::vector<std::string> texts;
        for (const SNMP::KOVA_EVENTINFO& event : events)
            texts.push_back(event.GetPlaceHolder1());
        return texts;
    }
};

// Events raised while no agent is attached reach the next agent that attaches, the newest within
// the bound; the agent's session borrows the standing client and gives it back, with what its
// agent did not fetch.
TEST_F(SnmpStandingClientTest, EventsWithoutAnAgentAreKeptForTheNextOneWithinTheBound) {
    auto* bound = static_cast<std::atomic<unsigned>*>(
        LoadedSymbol("vxsnmpsrc.so", "_ZN4SNMP4CScb11m_KeptBoundE"));
    ASSERT_NE(bound, nullptr);
    bound->store(3);
    ASSERT_TRUE(PollUntil([&] { return ProviderClients().size() == 1; }));
    TlxTests::RingLines ring;
    Raise({"1", "2", "3", "4"}, ring);
    Raise({"5"}, ring);

    auto agent = Attach();
    EXPECT_EQ(ProviderClients().size(), 1u);
    EXPECT_EQ(Texts(agent->Events()), (std::vector<std::string>{"3", "4", "5"}));
    // One line for the run of losses, at the default trace level.
    EXPECT_EQ(ring.Count("the oldest are dropped"), 1u) << ring.All();
    for (const std::string& line : ring.Lines()) {
        if (line.find("the oldest are dropped") != std::string::npos) {
            EXPECT_NE(line.find("**F40000000**"), std::string::npos) << line;
        }
    }
    // While the agent is attached, its session reads the events itself; one the tables the agent
    // was given do not show yet waits until the core's wake-up has had them read again.
    const std::vector<MPX::IMPX_IMPL*> clients = ProviderClients();
    {
        TLX::Threading::CSyncGuard guard;
        clients[0]->m_EventsLock.Enter(guard);
        PI::CEvent event;
        event.SetMessage(PI::EVT_REBUILD_FINISHED);
        event.SetPlaceHolder1("6");
        clients[0]->m_Events.push_back(event);
    }
    EXPECT_TRUE(agent->Events().empty());
    clients[0]->m_Wakeup.Set();
    std::vector<std::string> got;
    EXPECT_TRUE(PollUntil([&] {
        for (const std::string& text : Texts(agent->Events()))
            got.push_back(text);
        return !got.empty();
    }));
    EXPECT_EQ(got, std::vector<std::string>{"6"});
    // A second agent at the same time has a client of its own, which gets only later events.
    auto second = Attach();
    EXPECT_EQ(ProviderClients().size(), 2u);
    EXPECT_TRUE(second->Events().empty());
    second->client.Close();
    ASSERT_TRUE(PollUntil([&] { return ProviderClients().size() == 1; }));

    // The first agent goes; the client stays and keeps the events for the next one.
    agent->client.Close();
    ASSERT_TRUE(PollUntil([&] { return ring.Count("is given back") == 1; })) << ring.All();
    EXPECT_EQ(ProviderClients().size(), 1u);
    Raise({"7"}, ring);
    auto next = Attach();
    EXPECT_EQ(Texts(next->Events()), std::vector<std::string>{"7"});
    next->client.Close();
}

TEST_F(SnmpSessionTest, AgentGetsTheRecordsOfTheCoresObjects) {
    auto agent = Attach();
    const auto status = agent->Record<SNMP::KOVA_STATUS>(1);
    EXPECT_EQ(status.GetControllers(), 1);
    EXPECT_EQ(status.GetLogicalDrives(), 2);
    EXPECT_EQ(status.GetPhysicalDevices(), 3);
    EXPECT_EQ(status.GetOverall(), 2);

    const auto controllers = agent->Record<SNMP::KOVA_ADAPTERTABLE>(2).GetEntries();
    ASSERT_EQ(controllers.size(), 2u);
    EXPECT_EQ(controllers[0].GetNr(), 1);
    EXPECT_EQ(controllers[0].GetDisplayName(), "Test adapter 0");
    EXPECT_EQ(controllers[0].GetModelName(), "TestRAID 9460");
    EXPECT_EQ(controllers[0].GetFirmwareRevision(), "5.140.00-3319");
    EXPECT_EQ(controllers[0].GetBusLocation(), "PCI:Bus=59&Device=0&Function=0");
    EXPECT_EQ(controllers[0].GetInterface(), 6);
    EXPECT_EQ(controllers[0].GetNumberPhysDisks(), 8);
    EXPECT_EQ(controllers[0].GetNumberLogicalDrives(), 2);
    EXPECT_EQ(controllers[0].GetBBUStatus(), 1);
    EXPECT_EQ(controllers[0].GetBBUStatusEx(), 1);
    EXPECT_EQ(controllers[1].GetSerialNo(), "TA0000002");
    EXPECT_EQ(controllers[1].GetBBUStatusEx(), 2);
    EXPECT_EQ(agent->Record<SNMP::KOVA_CONTROLLERINFO>(3).GetNumberRaidControllers(), 2);

    const auto drives = agent->Record<SNMP::KOVA_LOGICALDRIVETABLE>(4).GetEntries();
    ASSERT_EQ(drives.size(), 3u);
    EXPECT_EQ(drives[1].GetName(), "Data");
    EXPECT_EQ(drives[1].GetRaidLevelStr(), "RAID-5");
    EXPECT_EQ(drives[1].GetStatus(), 3);
    EXPECT_EQ(drives[1].GetNr(), 2);
    EXPECT_EQ(drives[1].GetStripeSize(), 262144);
    EXPECT_EQ(drives[2].GetCtrlNr(), 2);
    EXPECT_EQ(drives[2].GetRaidLevel(), 2);
    EXPECT_EQ(agent->Record<SNMP::KOVA_LOGICALDRIVEINFO>(5).GetNumberLogicalDrives(), 3);

    const auto devices = agent->Record<SNMP::KOVA_PHYSICALDEVICETABLE>(6).GetEntries();
    ASSERT_EQ(devices.size(), 12u);
    EXPECT_EQ(devices[4].GetSerialNumber(), "Z1W0A005");
    EXPECT_EQ(devices[4].GetStatus(), 5);
    EXPECT_EQ(devices[4].GetConfiguredDisk(), 2);
    EXPECT_EQ(devices[0].GetStatus(), 3);
    EXPECT_EQ(devices[6].GetConfiguredDisk(), 1);
    EXPECT_EQ(devices[7].GetMediaType(), 3);
    EXPECT_EQ(agent->Record<SNMP::KOVA_PHYSICALDEVICEINFO>(7).GetNumberPhysicalDevices(), 12);

    const auto rows = agent->Record<SNMP::KOVA_LOGICALDRIVECONTENTSTABLE>(8).GetEntries();
    ASSERT_EQ(rows.size(), 7u);
    EXPECT_EQ(rows[4].GetLogicalDriveNr(), 2);
    EXPECT_EQ(rows[4].GetNr(), 3);
    EXPECT_EQ(rows[4].GetIdx(), 14);

    agent->Events();
    EXPECT_TRUE(agent->Events().empty());
    for (unsigned unknown : {0u, 10u, 12u})
        EXPECT_EQ(agent->Job(unknown, [](CTlxSocket&) {}), 0u) << unknown;
    EXPECT_EQ(agent->Progress(1, 1), 100);
    EXPECT_EQ(agent->Progress(3, 1), 0);

    // The service stops: the agent is told with bit 0 of the mask, and its core client goes.
    const size_t clients = CoreClients();
    m_pDispatcher->StartUnloadExtension();
    // A notice of news may come first: the core's own stop wakes the session too.
    std::uint64_t mask = agent->NextMask();
    if ((mask & 1) == 0)
        mask = agent->NextMask();
    EXPECT_EQ(mask & 1, 1u);
    EXPECT_TRUE(PollUntil([&] { return CoreClients() == clients - 1; }));
}

TEST_F(SnmpSessionTest, FirstCoreWakeUpAnnouncesLaterOnesOnlyWithNews) {
    TlxTests::RingLines ring;
    auto agent = Attach();
    // The first wake-up reads the tables again and announces them (its notice may have gone out
    // with the first one, when the core woke the session on its own right after the attach).
    EXPECT_NE(FirstWakeUp(*agent, ring).find("announced"), std::string::npos) << ring.All();

    // A later wake-up without events: once it is handled, the answer to the next request comes
    // with nothing announced before it.
    const size_t handled = ring.Count("Core wake-up");
    WakeSessions();
    ASSERT_TRUE(PollUntil([&] { return ring.Count("Core wake-up") > handled; })) << ring.All();
    EXPECT_EQ(agent->Record<SNMP::KOVA_CONTROLLERINFO>(3).GetNumberRaidControllers(), 2);
    EXPECT_EQ(agent->NoticedMask(), 0u) << ring.All();
}

TEST_F(SnmpSessionTest, SilentConnectionGetsAKeepAliveAndTheNextWakeUpReadsAgain) {
    std::atomic<unsigned>* silent = SilentInterval();
    ASSERT_NE(silent, nullptr);
    // The library may stay mapped for the next test: the hour comes back.
    struct CRestore {
        std::atomic<unsigned>& interval;
        unsigned value;
        ~CRestore() { interval = value; }
    } restore{*silent, silent->exchange(200)};
    EXPECT_EQ(restore.value, 3600000u);

    TlxTests::RingLines ring;
    auto agent = Attach();
    FirstWakeUp(*agent, ring);
    // Nothing from the agent for the interval: a keep-alive; the next wake-up reads the tables
    // again and announces them, though it brings no events.
    EXPECT_TRUE(agent->KeepAliveComes());
    WakeSessions();
    EXPECT_EQ(agent->NextMask(), 2046u) << ring.All();
    EXPECT_EQ(agent->Record<SNMP::KOVA_CONTROLLERINFO>(3).GetNumberRaidControllers(), 2);
}

TEST_F(SnmpSessionTest, AnAgentWithoutAFirstRequestLosesItsSessionAfterTheBound) {
    EXPECT_EQ(Load(SNMP_MODULE), 0u);
    auto* bound = static_cast<std::atomic<unsigned>*>(
        LoadedSymbol("vxsnmpsrc.so", "_ZN4SNMP4CScb16m_FirstRequestMsE"));
    ASSERT_NE(bound, nullptr);
    TlxTests::RingLines ring;
    // An agent that asks at once, under the bound of 30 seconds.
    auto asking = Attach();
    asking->Events();
    // The library may stay mapped for the next test: the 30 seconds come back.
    struct CRestore {
        std::atomic<unsigned>& bound;
        unsigned value;
        ~CRestore() { bound = value; }
    } restore{*bound, bound->exchange(300)};
    EXPECT_EQ(restore.value, 30000u);
    // A session that starts now has a bound of 300 ms; its client sends the attach and nothing
    // more, not even the fetch of the notice the provider sends first.
    CSocket silent;
    silent.SetTimeout(10000);
    silent.Connect(std::string("127.0.0.1"), m_Listener.Port());
    HandOver(m_Listener.Accept());
    const std::string opening("\x00\x00\x01\x0B\xA9\x01\x00", 7);
    const int descriptor = static_cast<int>(silent.GetSocket());
    ASSERT_EQ(::send(descriptor, opening.data(), opening.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(opening.size()));
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    ssize_t got = 1;
    // What it was sent comes, then the end.
    while (got > 0 && std::chrono::steady_clock::now() < end) {
        pollfd entry{descriptor, POLLIN, 0};
        char byte = 0;
        got = ::poll(&entry, 1, 10000) == 1 ? ::recv(descriptor, &byte, 1, 0) : 1;
    }
    EXPECT_EQ(got, 0) << ring.All();
    EXPECT_EQ(ring.Count("No request within"), 1u) << ring.All();
    // The agent that asked keeps its session.
    asking->Events();
    EXPECT_EQ(ring.Count("No request within"), 1u) << ring.All();
}

TEST_F(SnmpSessionTest, SessionsBeyondTheCapAndPeersOffTheLoopbackCostNoCoreClient) {
    const size_t clients = CoreClients();
    std::vector<std::unique_ptr<CAgent>> agents;
    for (int i = 0; i < 4; ++i)
        agents.push_back(Attach());
    EXPECT_EQ(CoreClients(), clients + 4);

    TlxTests::RingLines ring;
    // A fifth agent's attach is refused: closed without its answer, so that the agent counts it
    // as refused, not as a connection lost at once.
    int fifth = m_Listener.Connect();
    HandOver(m_Listener.Accept());
    const std::string handshake("\x00\x00\x01\x0B\xA9\x01\x00", 7);
    ::send(fifth, handshake.data(), handshake.size(), 0);
    EXPECT_EQ(ReceiveAll(fifth, 10000), "");
    ::close(fifth);

    // A peer that has no loopback address: one end of a local stream pair.
    int ends[2] = {-1, -1};
    ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends), 0);
    HandOver(ends[1]);
    ::send(ends[0], handshake.data(), handshake.size(), 0);
    EXPECT_EQ(ReceiveAll(ends[0], 10000), "");
    ::close(ends[0]);

    EXPECT_EQ(CoreClients(), clients + 4);
    EXPECT_EQ(ring.Count("serves 4 sessions, its most"), 1u) << ring.All();
    EXPECT_EQ(ring.Count("not on the loopback"), 1u) << ring.All();
    // The sessions that were served go on.
    EXPECT_EQ(agents[0]->Record<SNMP::KOVA_CONTROLLERINFO>(3).GetNumberRaidControllers(), 2);
    // One that ends makes room for the next.
    agents.pop_back();
    bool attached = false;
    for (int round = 0; round < 500 && !attached; ++round) {
        int next = m_Listener.Connect();
        HandOver(m_Listener.Accept());
        ::send(next, handshake.data(), handshake.size(), 0);
        char answer[3] = {};
        attached = ::recv(next, answer, sizeof(answer), MSG_WAITALL) == sizeof(answer);
        ::close(next);
        if (!attached)
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    EXPECT_TRUE(attached);
}

TEST_F(SnmpSessionTest, CoreStoppingUnderAnAttachedAgent) {
    auto agent = Attach();
    MPX::CDLL_Ecb_MPX* core = Core();
    core->m_StopRequest.Set();
    ASSERT_TRUE(PollUntil([&] { return core->m_Status == MPX::STATUS_TERMINATING; }));
    // The core's stop wakes its clients, which may re-read the tree once.
    while (agent->NextMask(500) != 0) {
    }
    // A plugin's last event reaches the session while the core stops: the session reads the tree
    // again and finds no objects; the core wakes it again and again while it waits for its clients.
    MPX::IMPX_IMPL* snmp = nullptr;
    for (MPX::IMPX_IMPL* instance : core->m_Instances)
        snmp = instance->m_ModuleID == SNMP_MODULE ? instance : snmp;
    ASSERT_NE(snmp, nullptr);
    {
        TLX::Threading::CSyncGuard guard;
        snmp->m_EventsLock.Enter(guard);
        PI::CEvent event;
        event.SetMessage(PI::EVT_REBUILD_FINISHED);
        snmp->m_Events.push_back(event);
    }
    snmp->m_Wakeup.Set();
    EXPECT_EQ(agent->NextMask(), 2046u);
    const auto events = agent->Events();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessage(), PI::EVT_REBUILD_FINISHED);
    for (int i = 0; i < 3; ++i) {
        EXPECT_TRUE(agent->Events().empty());
        EXPECT_EQ(agent->Record<SNMP::KOVA_CONTROLLERINFO>(3).GetNumberRaidControllers(), 2);
    }
    agent->client.Close();
}

} // namespace
} // namespace DpTests
