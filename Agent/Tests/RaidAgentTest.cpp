// The RAID agent against the SNMP data provider of a running service (the test plugin's rich
// fixture): its MIB is the provider's records under the 98 objects of the layout, the core's test
// trap becomes a trap, the agent's status follows the connection, and, against a provider that
// falls silent, progress reads stay bounded and the stop still ends the poll thread.
#include "AgentPlatform.h"
#include "AgentServiceFixture.h"
#include "Loopback.h"
#include "TempFolder.h"

#include "PiIds.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <sstream>
#include <thread>

namespace DpTests {
namespace {

using SnmpApi::CSnmpOid;
using SnmpApi::SnmpVarBind;

// The object a MIB OID belongs to: the scalar itself, or the table column of a cell.
std::string ObjectOf(const CSnmpOid& oid, size_t rootLength) {
    std::vector<std::uint32_t> rest(oid.ids.begin() + static_cast<std::ptrdiff_t>(rootLength),
                                    oid.ids.end());
    CSnmpOid suffix;
    const bool table = rest.size() > 4 && rest[2] >= 2 && rest[3] == 1;
    suffix.ids.assign(rest.begin(), table ? rest.begin() + 5 : rest.end());
    return SnmpApi::OidToText(suffix);
}

class RaidAgentTest : public AgentServiceTest {};

TEST_F(RaidAgentTest, MibHoldsTheProvidersRecordsUnderTheLayoutsObjects) {
    auto agent = MakeAgent();
    ASSERT_TRUE(WaitForTables(*agent));

    CSnmpOid root;
    SnmpApi::OidFromText(Root(), root);
    std::set<std::string> objects;
    SnmpVarBind bind{root, {}};
    int status = 0;
    std::string name;
    size_t cells = 0;
    while (agent->MibGetVarbind(bind, SnmpApi::PDU_GETNEXT, status, name)) {
        objects.insert(ObjectOf(bind.name, root.ids.size()) + " " + name);
        ++cells;
    }
    EXPECT_EQ(cells, RICH_OBJECTS);
    std::ifstream golden(AGENT_TEST_DATA "/mib-objects.txt");
    std::set<std::string> expected;
    for (std::string line; std::getline(golden, line);)
        expected.insert(line);
    ASSERT_EQ(expected.size(), 98u);
    EXPECT_EQ(objects, expected);

    const std::string r = Root();
    EXPECT_EQ(Get(*agent, r + ".1.3.4.0").number, 2);
    EXPECT_EQ(Get(*agent, r + ".1.4.1.0").number, 2);
    EXPECT_EQ(Get(*agent, r + ".1.4.2.1.2.1").bytes, "TestRAID 9460");
    EXPECT_EQ(Get(*agent, r + ".1.4.2.1.21.2").bytes, "TA0000002");
    EXPECT_EQ(Get(*agent, r + ".1.5.1.0").number, 12);
    EXPECT_EQ(Get(*agent, r + ".1.6.1.0").number, 3);
    EXPECT_EQ(Get(*agent, r + ".1.6.2.1.11.1.2").bytes, "Data");
    EXPECT_EQ(Get(*agent, r + ".1.6.2.1.6.1.2").bytes, "RAID-5");
    EXPECT_EQ(Get(*agent, r + ".1.6.2.1.10.1.2").number, 3);
    EXPECT_EQ(Get(*agent, r + ".1.1.4.0").bytes.rfind("Build: ", 0), 0u);
    // The progress cell is read live from the provider.
    const SnmpApi::CSnmpValue progress = Get(*agent, r + ".1.6.2.1.9.1.1");
    EXPECT_EQ(progress.type, SnmpApi::ASN_INTEGER);
    EXPECT_EQ(progress.number, 100);

    // Nothing of the MIB takes a SET.
    for (const char* oid : {".1.6.2.1.9.1.1", ".1.3.4.0", ".1.4.2.1.2.1"}) {
        SnmpApi::SnmpVarBindList binds(1);
        SnmpApi::OidFromText(r + oid, binds[0].name);
        SnmpApi::ValueFromInt(binds[0].value, 1, SnmpApi::ASN_INTEGER);
        int error = 0;
        int index = 0;
        EXPECT_TRUE(agent->ExtensionQuery(SnmpApi::PDU_SET, binds, error, index));
        EXPECT_EQ(error, SnmpApi::SNMP_ERRORSTATUS_READONLY) << oid;
        EXPECT_EQ(index, 1);
    }
}

TEST_F(RaidAgentTest, TestTrapOfTheCoreBecomesAnEnterpriseTrapWithEightVariables) {
    auto agent = MakeAgent();
    ASSERT_TRUE(WaitForTables(*agent));
    CSnmpOid enterprise;
    int generic = 0;
    int specific = 0;
    std::uint32_t stamp = 0;
    SnmpApi::SnmpVarBindList binds;
    // The agent's own trap of the connection comes first.
    ASSERT_TRUE(agent->ExtensionTrap(enterprise, generic, specific, stamp, binds));
    EXPECT_EQ(specific, SNMP::TRAP_CONNECTED);

    ASSERT_EQ(RunCoreOperation(PI::OP_SEND_TEST_TRAP), 0);
    const std::time_t before = std::time(nullptr);
    ASSERT_TRUE(PollUntil(
        [&] { return agent->ExtensionTrap(enterprise, generic, specific, stamp, binds); }));
    EXPECT_EQ(SnmpApi::OidToText(enterprise), Root() + ".2");
    EXPECT_EQ(generic, 6);
    EXPECT_EQ(specific, PI::EVT_TEST_TRAP);
    ASSERT_EQ(binds.size(), 8u);
    for (unsigned i = 0; i < 8; ++i) {
        EXPECT_EQ(SnmpApi::OidToText(binds[i].name),
                  Root() + ".2.1." + std::to_string(i + 1) + ".0");
        EXPECT_EQ(binds[i].value.type, i == 1 ? SnmpApi::ASN_INTEGER : SnmpApi::ASN_OCTETSTRING);
    }
    EXPECT_FALSE(binds[0].value.bytes.empty());
    EXPECT_GE(binds[1].value.number, before - 5);
    EXPECT_LE(binds[1].value.number, before + 5);
}

TEST_F(RaidAgentTest, StatusFollowsTheConnectionAlsoAfterALateAttach) {
    // The first attempt finds no service: the agent fails, then attaches.
    m_RejectConnections = 1;
    auto agent = MakeAgent(200);
    ASSERT_TRUE(PollUntil([&] { return agent->AgentStatus() == SNMP::AGENT_STATUS_FAILED; }));
    ASSERT_TRUE(WaitForTables(*agent));
    ASSERT_TRUE(PollUntil([&] { return agent->AgentStatus() == SNMP::AGENT_STATUS_OK; }));
    const std::string progress = Root() + ".1.6.2.1.9.1.1";
    EXPECT_EQ(Get(*agent, progress).type, SnmpApi::ASN_INTEGER);

    // The service stops: the status leaves OK and the progress has no value; its return brings
    // both back.
    StopService();
    ASSERT_TRUE(PollUntil([&] { return agent->AgentStatus() == SNMP::AGENT_STATUS_FAILED; }));
    int status = -1;
    EXPECT_EQ(Get(*agent, progress, &status).type, SnmpApi::ASN_NULL);
    EXPECT_EQ(status, 0);
    StartService();
    ASSERT_TRUE(PollUntil([&] { return agent->AgentStatus() == SNMP::AGENT_STATUS_OK; }));
    EXPECT_TRUE(PollUntil([&] { return Get(*agent, progress).type == SnmpApi::ASN_INTEGER; }));
}

TEST_F(RaidAgentTest, AServiceThatReturnsIsFoundAgainWithinSeconds) {
    // The intervals as installed; a refused first attempt and a stop of the service are each
    // followed by an attach well within the time-out of a connected agent.
    m_RejectConnections = 1;
    auto agent = MakeAgent(SNMP::CVelmarisRAIDAgent::RETRY_MS);
    ASSERT_TRUE(PollUntil([&] { return agent->AgentStatus() == SNMP::AGENT_STATUS_FAILED; }));
    ASSERT_TRUE(PollUntil([&] { return agent->AgentStatus() == SNMP::AGENT_STATUS_OK; }));
    StopService();
    ASSERT_TRUE(PollUntil([&] { return agent->AgentStatus() == SNMP::AGENT_STATUS_FAILED; }));
    StartService();
    EXPECT_TRUE(PollUntil([&] { return agent->AgentStatus() == SNMP::AGENT_STATUS_OK; }));
}

TEST_F(RaidAgentTest, WhileTrapsAreHeldALostConnectionIsStillReportedAtOnce) {
    auto agent = MakeAgent(30000, static_cast<std::uint64_t>(std::time(nullptr)) * 1000);
    ASSERT_TRUE(WaitForTables(*agent));
    EXPECT_EQ(agent->HeldTraps(), 1u);
    StopService();
    CSnmpOid enterprise;
    int generic = 0;
    int specific = 0;
    std::uint32_t stamp = 0;
    SnmpApi::SnmpVarBindList binds;
    ASSERT_TRUE(PollUntil(
        [&] { return agent->ExtensionTrap(enterprise, generic, specific, stamp, binds); }));
    EXPECT_EQ(specific, SNMP::TRAP_CONNECTION_LOST);
    EXPECT_EQ(agent->HeldTraps(), 1u);
}

// A provider of the test's own on a loopback port: it attaches the one agent that connects and
// then runs its script over the connection's bytes. The connection stays open until the provider
// goes, so an agent waiting for an answer the script never sends stays waiting.
class CScriptedProvider {
public:
    explicit CScriptedProvider(std::function<void(CScriptedProvider&)> script) {
        m_Thread = std::thread([this, script = std::move(script)] {
            m_Peer = m_Listener.Accept();
            if (m_Peer < 0)
                return;
            Take(7);
            Send(std::string("\xA9\x01\x00", 3));
            script(*this);
        });
    }
    ~CScriptedProvider() {
        m_Thread.join();
        if (m_Peer >= 0)
            ::close(m_Peer);
    }
    unsigned Port() const { return m_Listener.Port(); }

    // The next count bytes from the agent; fewer when it closed.
    std::string Take(size_t count) {
        std::string bytes(count, '\0');
        size_t got = 0;
        while (got < count) {
            const ssize_t n = ::recv(m_Peer, bytes.data() + got, count - got, 0);
            if (n <= 0)
                break;
            got += static_cast<size_t>(n);
        }
        bytes.resize(got);
        return bytes;
    }
    void Send(const std::string& bytes) {
        ::send(m_Peer, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    }

private:
    CLoopbackListener m_Listener;
    int m_Peer = -1;
    std::thread m_Thread;
};

// A RAID agent of a temporary install tree with the management services' hold off: with a port,
// it polls the provider there once initialised; without one, no service stands behind it.
class CLoneAgent {
public:
    explicit CLoneAgent(unsigned port = 0)
        : m_Temp("vxagent"),
          m_Agent((
              port == 0
                  ? m_Temp.Path()
                  : m_Temp.Write("vxloader.ini", "[vxloader]\nPort=" + std::to_string(port) + "\n"),
              m_Temp.Write("vxmibagent.ini", "[Setup]\nVendorFile=" + m_Temp.File("none") + "\n"),
              SNMP::AGENT_ENVIRONMENT{"vxmibagent", m_Temp.File("vxmibagent.so"),
                                      m_Temp.File("vxmibagent.ini")})) {}

    // Drive 2 of controller 1 in the MIB: its progress cell is PROGRESS_OF_DRIVE_2.
    void AddDrive() {
        m_Agent.AddMibRegion(SNMP::RootOid(), "");
        SNMP::KOVA_LOGICALDRIVEENTRY drive;
        drive.SetCtrlNr(1);
        drive.SetNr(2);
        m_Agent.m_LogicalDriveTable.GetEntries().push_back(drive);
        m_Agent.RebuildLogicalDriveTable();
    }

    // The specific numbers of the traps queued so far; the last trap's bindings into binds.
    std::vector<int> Traps(SnmpApi::SnmpVarBindList* last = nullptr) {
        std::vector<int> numbers;
        CSnmpOid enterprise;
        int generic = 0;
        int specific = 0;
        std::uint32_t stamp = 0;
        SnmpApi::SnmpVarBindList binds;
        while (m_Agent.ExtensionTrap(enterprise, generic, specific, stamp, binds)) {
            EXPECT_EQ(SnmpApi::OidToText(enterprise), SNMP::RootOid() + ".2");
            EXPECT_EQ(generic, 6);
            numbers.push_back(specific);
            if (last)
                *last = binds;
        }
        return numbers;
    }

    VxTest::TempFolder m_Temp;
    SNMP::CVelmarisRAIDAgent m_Agent;
};

// The agent finds the service on the port the dispatcher takes for the Port setting: one that is
// no TCP port, or no number, gives the port the service falls back to.
TEST(RaidAgent, TakesThePortOfTheSettingsAsTheDispatcherTakesIt) {
    const std::pair<const char*, unsigned> cases[] = {
        {"4000", 4000}, {"0", 3173}, {"70000", 3173}, {"abc", 3173}};
    for (const auto& [written, port] : cases) {
        VxTest::TempFolder temp("vxagent");
        temp.Write("vxloader.ini", std::string("[vxloader]\nPort=") + written + "\n");
        temp.Write("vxmibagent.ini", "[Setup]\nVendorFile=" + temp.File("none") + "\n");
        const SNMP::CVelmarisRAIDAgent agent(SNMP::AGENT_ENVIRONMENT{
            "vxmibagent", temp.File("vxmibagent.so"), temp.File("vxmibagent.ini")});
        EXPECT_EQ(agent.PortNumber(), port) << written;
    }
}

const std::string PROGRESS_OF_DRIVE_2 = SNMP::RootOid() + ".1.6.2.1.9.1.2";

TEST(RaidAgent, ProgressReadsAreBoundedAndTheStopEndsAPollThreadStuckOnASilentProvider) {
    // The provider announces job 1 and never answers it.
    std::promise<std::string> asked;
    CScriptedProvider provider([&](CScriptedProvider& peer) {
        peer.Send("\x03");
        peer.Take(1);
        peer.Send("\xA0\x02");
        asked.set_value(peer.Take(4));
    });
    CLoneAgent polling(provider.Port());
    polling.AddDrive();
    SNMP::CVelmarisRAIDAgent& agent = polling.m_Agent;
    EXPECT_EQ(agent.PortNumber(), provider.Port());
    int trapEvent = -1;
    CSnmpOid region;
    ASSERT_TRUE(agent.ExtensionInit(0, &trapEvent, &region));
    // Job 1 with the agent's MIB version, then the wait for the answer that never comes.
    EXPECT_EQ(asked.get_future().get(), std::string("\x88\x01\xC1\x01", 4));

    // The read gives up without a value instead of holding the query lock for good: by its own
    // bound, not by the end of the connection.
    int status = -1;
    const SnmpApi::CSnmpValue progress = AgentServiceTest::Get(agent, PROGRESS_OF_DRIVE_2, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(progress.type, SnmpApi::ASN_NULL);
    EXPECT_EQ(agent.ProgressReadsGivenUp(), 1u);

    agent.ExtensionClose();
    EXPECT_EQ(polling.Traps(), (std::vector<int>{SNMP::TRAP_CONNECTED, SNMP::TRAP_ENDED}));
}

TEST(RaidAgent, ProgressReadThatGetsNoAnswerInTimeGivesTheDrivesLastValue) {
    // The provider answers job 11 for drive 2 of controller 1 with 40 until it is told to fall
    // silent; then it takes one more request and leaves it unanswered.
    std::atomic<bool> answering{true};
    std::atomic<int> asked{0};
    CScriptedProvider provider([&](CScriptedProvider& peer) {
        while (peer.Take(6) == std::string("\x88\x0B\xC1\xC1\xC2\x01", 6)) {
            ++asked;
            if (!answering)
                return;
            peer.Send(std::string("\x90\x01\xC1\xB0\x28\x02", 6));
        }
    });
    CLoneAgent polling(provider.Port());
    polling.AddDrive();
    SNMP::CVelmarisRAIDAgent& agent = polling.m_Agent;
    int trapEvent = -1;
    CSnmpOid region;
    ASSERT_TRUE(agent.ExtensionInit(0, &trapEvent, &region));

    // Read until an answer came in time: before the agent attached, or on a loaded machine, a
    // read may give up first.
    SnmpApi::CSnmpValue progress;
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (progress.type != SnmpApi::ASN_INTEGER && std::chrono::steady_clock::now() < end)
        progress = AgentServiceTest::Get(agent, PROGRESS_OF_DRIVE_2);
    ASSERT_EQ(progress.type, SnmpApi::ASN_INTEGER);
    EXPECT_EQ(progress.number, 40);

    // The provider falls silent: the next read asks it, gives up and answers the last value.
    answering = false;
    const int before = asked;
    int status = -1;
    progress = AgentServiceTest::Get(agent, PROGRESS_OF_DRIVE_2, &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(progress.type, SnmpApi::ASN_INTEGER);
    EXPECT_EQ(progress.number, 40);
    const auto taken = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (asked == before && std::chrono::steady_clock::now() < taken)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_EQ(asked, before + 1);

    agent.ExtensionClose();
    EXPECT_EQ(polling.Traps(), (std::vector<int>{SNMP::TRAP_CONNECTED, SNMP::TRAP_ENDED}));
}

SNMP::KOVA_EVENTINFO Event(std::int32_t message, const std::string& host = "") {
    SNMP::KOVA_EVENTINFO event;
    event.SetMessage(message);
    event.SetHostName(host);
    event.SetPlaceHolder1("first");
    event.SetPlaceHolder6("sixth");
    return event;
}

TEST(RaidAgent, TrapsCarryTheEventsHostOrTheComputersNameAndItsPlaceholders) {
    CLoneAgent lone;
    EXPECT_EQ(lone.m_Agent.StartTime(), 0u);
    lone.m_Agent.SendTrap(Event(10012));
    SnmpApi::SnmpVarBindList binds;
    EXPECT_EQ(lone.Traps(&binds), std::vector<int>{10012});
    ASSERT_EQ(binds.size(), 8u);
    EXPECT_EQ(binds[0].value.bytes, SNMP::ComputerName());
    EXPECT_EQ(binds[2].value.bytes, "first");
    EXPECT_EQ(binds[3].value.type, SnmpApi::ASN_OCTETSTRING);
    EXPECT_TRUE(binds[3].value.bytes.empty());
    EXPECT_EQ(binds[7].value.bytes, "sixth");
    lone.m_Agent.SendTrap(Event(10012, "srv7"));
    lone.Traps(&binds);
    EXPECT_EQ(binds[0].value.bytes, "srv7");
}

TEST(RaidAgent, HeldTrapsGoOutInOrderAtTheSeventhReadyTimeOut) {
    CLoneAgent lone;
    SNMP::CVelmarisRAIDAgent& agent = lone.m_Agent;
    const auto now = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
    // Started a moment ago and no listener: nothing moves.
    agent.SetStartTime(now);
    agent.QueueTrap(Event(11));
    agent.QueueTrap(Event(12));
    agent.HoldStep();
    EXPECT_EQ(agent.ASIniting(), 180000);

    // Past the listener's time: the countdown runs, and the seventh step sends the queue.
    agent.SetStartTime(now - 70000);
    for (int step = 1; step <= 6; ++step) {
        agent.HoldStep();
        EXPECT_EQ(agent.HeldTraps(), 2u) << step;
        EXPECT_TRUE(lone.Traps().empty()) << step;
    }
    agent.HoldStep();
    EXPECT_EQ(agent.HeldTraps(), 0u);
    EXPECT_EQ(agent.StartTime(), 0u);
    EXPECT_EQ(lone.Traps(), (std::vector<int>{11, 12}));
}

// The system root of the agent's platform queries, pointed at a folder of the test's while it
// lives.
class CSystemRoot {
public:
    explicit CSystemRoot(const std::string& root) : m_Previous(SNMP::SetSystemRoot(root)) {}
    CSystemRoot(const CSystemRoot&) = delete;
    CSystemRoot& operator=(const CSystemRoot&) = delete;
    ~CSystemRoot() { SNMP::SetSystemRoot(m_Previous); }

private:
    std::string m_Previous;
};

TEST(RaidAgent, TrapsAreHeldOnlyWhileTheVendorFilesServicesAreInstalled) {
    struct Case {
        const char* vendorFile; // nullptr: none
        const char* unit;       // the systemd unit installed below the root, nullptr: none
        const char* waits;      // the [CurrentVersion] lines of the agent's settings
        bool held;
        unsigned running;
        int initing;
    };
    const Case cases[] = {
        // Without a vendor file the waits are not even read.
        {nullptr, "etc/systemd/system/Velmaris Services", "PWait=90\nIWait=20\n", false, 60000,
         180000},
        // A vendor file without a name line names the default services.
        {"[Vendor]\nservicename=alpha\n", "lib/systemd/system/Velmaris Services",
         "PWait=90\nIWait=20\n", true, 90000, 20000},
        // The first name line counts; waits of 0 keep their defaults.
        {"ServiceName=alpha\nServiceName=beta\n", "usr/lib/systemd/system/alpha",
         "PWait=0\nIWait=0\n", true, 60000, 180000},
        {"ServiceName=alpha\nServiceName=beta\n", "etc/systemd/system/beta", "PWait=90\n", false,
         60000, 180000},
        // An empty name names no services.
        {"ServiceName=\n", "etc/systemd/system/Velmaris Services", "PWait=90\n", false, 60000,
         180000},
        {"ServiceName=alpha\n", nullptr, "PWait=90\n", false, 60000, 180000},
    };
    for (const Case& tested : cases) {
        VxTest::TempFolder temp("vxagent");
        std::filesystem::create_directories(temp / "root/etc/systemd/system");
        if (tested.unit) {
            const std::filesystem::path unit = temp / (std::string("root/") + tested.unit);
            std::filesystem::create_directories(unit.parent_path());
            VxTest::WriteFile(unit.string() + ".service", "[Unit]\n");
        }
        if (tested.vendorFile)
            temp.Write("vqVendor.ini", tested.vendorFile);
        temp.Write("vxmibagent.ini", "[Setup]\nVendorFile=" + temp.File("vqVendor.ini") +
                                         "\n[CurrentVersion]\n" + tested.waits);
        const CSystemRoot root(temp.File("root"));
        const auto before = static_cast<std::uint64_t>(std::time(nullptr)) * 1000;
        SNMP::CVelmarisRAIDAgent agent(SNMP::AGENT_ENVIRONMENT{
            "vxmibagent", temp.File("vxmibagent.so"), temp.File("vxmibagent.ini")});
        const std::string which = std::string(tested.vendorFile ? tested.vendorFile : "(none)") +
                                  " " + (tested.unit ? tested.unit : "(none)");
        EXPECT_EQ(agent.StartTime() != 0, tested.held) << which;
        if (tested.held) {
            EXPECT_GE(agent.StartTime(), before) << which;
        }
        EXPECT_EQ(agent.ASRunning(), tested.running) << which;
        EXPECT_EQ(agent.ASIniting(), tested.initing) << which;
    }
}

TEST(AgentPlatform, TheSystemsNameAndItsUnitsAreReadBelowTheSystemRoot) {
    struct Case {
        const char* file;
        const char* text;
        const char* name;
    };
    const Case cases[] = {
        {"etc/os-release", "NAME=Fixture\nPRETTY_NAME=\"Fixture Linux 9 (test)\"\n",
         "Fixture Linux 9 (test)"},
        {"etc/os-release", "ID=fixture\nNAME='Fixture'\n", "Fixture"},
        {"usr/lib/os-release", "PRETTY_NAME=Vendor Linux\n", "Vendor Linux"},
        {"etc/hostname", "fixture\n", "Linux"},
    };
    for (const Case& tested : cases) {
        VxTest::TempFolder temp("vxroot");
        const std::filesystem::path file = temp / tested.file;
        std::filesystem::create_directories(file.parent_path());
        VxTest::WriteFile(file, tested.text);
        const CSystemRoot root(temp.Path().string());
        EXPECT_EQ(SNMP::OperatingSystemName(), tested.name) << tested.file << " " << tested.text;
    }

    VxTest::TempFolder temp("vxroot");
    std::filesystem::create_directories(temp / "usr/lib/systemd/system");
    temp.Write("usr/lib/systemd/system/snmpd.service", "[Unit]\n");
    const CSystemRoot root(temp.Path().string());
    EXPECT_TRUE(SNMP::IsServiceInstalled("snmpd"));
    EXPECT_FALSE(SNMP::IsServiceInstalled("snmptrapd"));
    EXPECT_FALSE(SNMP::IsServiceInstalled("../../usr/lib/systemd/system/snmpd"));
    EXPECT_FALSE(SNMP::IsServiceInstalled(""));
}

TEST(AgentPlatform, ATrapListenerIsFoundByItsNameInAnyCase) {
    VxTest::TempFolder proc("vxproc");
    for (const char* pid : {"42", "7", "self"})
        std::filesystem::create_directory(proc / pid);
    proc.Write("42/comm", "TrapWatch.exe\n");
    proc.Write("7/comm", "snmpd\n");
    proc.Write("self/comm", "trapwatch.exe\n");
    EXPECT_TRUE(SNMP::ProcessRunning("trapwatch.exe", proc.Path().string()));
    EXPECT_TRUE(SNMP::ProcessRunning("SNMPD", proc.Path().string()));
    EXPECT_FALSE(SNMP::ProcessRunning("trapwatch", proc.Path().string()));
    EXPECT_FALSE(SNMP::ProcessRunning("trapwatch.exe", proc.File("missing")));
}

} // namespace
} // namespace DpTests
