// Every event the installed service has shown is kept in the event log file and reaches each
// receiver once across a kill -9: a RAID change killed at once after its DONE keeps its own event
// and is not taken for a change made while the service was down; the events kept before a kill
// that the mail and the system event log had not taken yet (after a change, and in a flood) are
// handed on once by the next start, with the mail server down before the kill; the events shown
// while the storage folder is full survive a kill at once after the space is back; and an event
// log file with a line or a block garbled keeps every other event listed and tells the damage.
// The receivers' table runs every receiver at its peer at once and counts, for each, the events it
// lost, got twice and got out of order: across a rotation next to a kill, a slow disk, a storage
// folder full past the room beside the log, a syslog daemon away and back, and a position lost in
// both its files; and the SNMP agent is back with its next try after a kill. A storage folder
// that never had the room refuses every change, naming why, and counts what it showed; a receiver
// configured for the first time is told of no lost position.
#include "ChildProcess.h"
#include "CliTestClient.h"
#include "ServiceFixture.h"
#include "SmtpTestPeer.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <map>
#include <memory>
#include <mutex>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;
using namespace ServiceTests;

constexpr int EVT_LD_CREATED = 10080;
constexpr int EVT_LD_DELETED = 10081;
constexpr int EVT_BATTERY_FAILED = 10013;
constexpr int EVT_PD_LOCATE_START = 11098;
constexpr int EVT_DISK_TIME_OUT = 10023;

// The InternalRecordID of each line.
std::vector<std::string> IdsOf(const std::vector<std::string>& lines) {
    std::vector<std::string> ids;
    const std::regex id("InternalRecordID=\"([0-9]+)\"");
    for (const std::string& line : lines) {
        std::smatch found;
        if (std::regex_search(line, found, id))
            ids.push_back(found[1]);
    }
    return ids;
}

class EventReceiversTest : public ServiceTest {
protected:
    fs::path Log() const { return InService(m_Root / "storage" / "RAIDLog.xml"); }

    std::vector<std::string> Logged(int eventId) const { return LoggedLines(Read(Log()), eventId); }

    // The ids of the Event table's rows (which REST lists), of one event or of all.
    std::vector<std::string> Rows(int eventId = 0) const {
        const std::string where =
            eventId == 0 ? "" : " WHERE EVENT_ID = '" + std::to_string(eventId) + "'";
        const std::string output =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                    "SELECT ID FROM Event" + where + " ORDER BY ID;\n")
                .output;
        std::vector<std::string> ids;
        std::istringstream lines(output);
        for (std::string line; std::getline(lines, line);)
            if (!line.empty())
                ids.push_back(line);
        return ids;
    }

    // A RAID-0 on the disk, and the last logical drive deleted again: one event each.
    void Create(const std::string& disk) {
        ASSERT_EQ(Shell({"-c", "64/2", "raid=0", disk, "-quiet"}), 0) << disk;
    }
    void DeleteLast() {
        ASSERT_EQ(Shell({"-e", "64/2", "delete_last_logical_drive", "-quiet"}), 0);
    }

    // The start's first events are in the log: the run is past its start.
    void StartAndAwaitTheLog() {
        StartService();
        ASSERT_TRUE(Operational()) << Console();
        ASSERT_TRUE(Await([&] {
            return Read(Log()).find("EventID=\"10921\"") != std::string::npos;
        })) << Console();
    }

    // A process killed at once, without a word.
    void KillAtOnce() {
        kill(m_Pid, SIGKILL);
        WaitForExit(60s);
    }

    // The text that the k-th event of the flood carries.
    static std::string Flooded(int k) { return "flood-" + std::to_string(k) + "-end"; }

    // The plugin's state with that many events of the name raised at its start, the first of them
    // the first-th of the flood.
    void Flood(int count, const std::string& event = "EVT_BATTERY_FAILED", int first = 0) const {
        std::ifstream in(PLGTEST_FIXTURES "/basic.json");
        std::ostringstream text;
        text << in.rdbuf();
        std::string state = text.str();
        std::string events = "\"events\": [";
        for (int k = first; k < first + count; ++k)
            events += std::string(k == first ? "" : ",") + R"({"event": ")" + event +
                      R"(", "severity": 4, "object": 2,)" + R"( "placeholders": ["flood-)" +
                      std::to_string(k) + R"(-end"]})";
        events += "]";
        const std::size_t at = state.find("\"events\"");
        ASSERT_NE(at, std::string::npos);
        const std::size_t end = state.find(']', at);
        state.replace(at, end + 1 - at, events);
        std::ofstream(m_Root / "bin" / "plgtest.json", std::ios::trunc) << state;
    }
};

// A RAID change answered DONE and killed at once: the next start finds its event in the log, once,
// and tells no change that came with a reboot.
TEST_F(EventReceiversTest, AChangeKilledAtOnceAfterItsDoneKeepsItsOwnEvent) {
    StartAndAwaitTheLog();
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        Create("64/1" + std::to_string(round == 2 ? 5 : round));
        KillAtOnce();
        StartAndAwaitTheLog();
        EXPECT_EQ(Logged(EVT_LD_CREATED).size(), static_cast<std::size_t>(round + 1))
            << Read(Log());
        DeleteLast();
        KillAtOnce();
        StartAndAwaitTheLog();
        EXPECT_EQ(Logged(EVT_LD_DELETED).size(), static_cast<std::size_t>(round + 1))
            << Read(Log());
    }
    const std::string log = Read(Log());
    EXPECT_EQ(log.find("after reboot"), std::string::npos) << log;
    // Each under an id of its own, and the new database lists them under it.
    for (const int event : {EVT_LD_CREATED, EVT_LD_DELETED}) {
        const std::vector<std::string> ids = IdsOf(Logged(event));
        EXPECT_EQ(std::set<std::string>(ids.begin(), ids.end()).size(), 3u);
        EXPECT_EQ(Rows(event), ids);
    }
    Kill();
}

// What the mail and the system event log had not taken before a kill -9: the mail server down
// while RAID changes are made (the last killed at once after its DONE), or while a flood of events
// comes; the next start, with the server up, mails each event the log holds once, and the system
// event log holds each once.
struct KilledReceivers {
    const char* name;
    int flood; // events the plugin raises at its start; 0: RAID changes
};

void PrintTo(const KilledReceivers& c, std::ostream* out) {
    *out << c.name;
}

class KilledReceiversTest : public EventReceiversTest,
                            public ::testing::WithParamInterface<KilledReceivers> {
protected:
    // Mail of information to a port where no server listens, or to the peer.
    void MailTo(std::uint16_t port) const {
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
            << "[Logging]\nMailLogging=Enabled\nMailLogLevel=1\nMailLogSMTPServer=127.0.0.1\n"
               "MailLogSMTPPort="
            << port << "\nMailLogRecipient=admin@example.com\n[Libraries]\nLibrary=plgtest\n";
    }
};

TEST_P(KilledReceiversTest, EachEventKeptBeforeTheKillIsHandedOnOnceAfterTheStart) {
    const KilledReceivers& c = GetParam();
    SmtpTest::CPeerOptions options;
    options.m_HighestPort = 10000;
    const SmtpTest::CSmtpPeer peer(options);
    ASSERT_TRUE(peer.Running());
    const std::uint16_t down = static_cast<std::uint16_t>(VxTest::FreePort());
    MailTo(down);
    int event = EVT_LD_CREATED;
    std::size_t raised = 0;
    if (c.flood != 0) {
        event = EVT_BATTERY_FAILED;
        Flood(c.flood);
        StartService();
        // Killed as soon as the log holds the last of them.
        ASSERT_TRUE(Await([&] {
            return Read(Log()).find(Flooded(c.flood - 1)) != std::string::npos;
        })) << Console();
        KillAtOnce();
        raised = static_cast<std::size_t>(c.flood);
        // The plugin raises them once.
        Flood(0);
    } else {
        StartAndAwaitTheLog();
        for (const char* disk : {"64/10", "64/11", "64/12", "64/15"}) {
            Create(disk);
            DeleteLast();
        }
        KillAtOnce();
        raised = 4;
    }
    ASSERT_GE(Logged(event).size(), raised) << Console();
    MailTo(peer.Port());
    StartAndAwaitTheLog();
    const std::size_t logged = Logged(event).size();
    EXPECT_EQ(logged, raised);
    const std::string carried = "EventID: " + std::to_string(event);
    EXPECT_TRUE(Await([&] { return peer.Carried(carried) >= logged; }))
        << peer.Carried(carried) << Console();
    // Once: an event mailed after them finds them mailed no more often.
    ASSERT_EQ(Shell({"-e", "64/10", "locate", "-quiet"}), 0);
    EXPECT_TRUE(Await(
        [&] { return peer.Carried("EventID: " + std::to_string(EVT_PD_LOCATE_START)) == 1; }));
    EXPECT_EQ(peer.Carried(carried), logged);
    // The system event log holds each once: the flood's by their texts, the changes' (which
    // read alike) by their number.
    const std::string store = Read(m_Root / "bin" / "vxsystemlog.evt");
    if (c.flood != 0) {
        EXPECT_TRUE(Await([&] { return SystemLogHolds(Flooded(c.flood - 1)); }));
        const std::string held = Read(m_Root / "bin" / "vxsystemlog.evt");
        std::size_t once = 0;
        for (int k = 0; k < c.flood; ++k)
            once += Occurrences(held, Flooded(k)) == 1 ? 1 : 0;
        EXPECT_EQ(once, static_cast<std::size_t>(c.flood));
    } else {
        const std::regex description("Description=\"([^\"]+)\"");
        std::smatch found;
        const std::string line = Logged(event).at(0);
        ASSERT_TRUE(std::regex_search(line, found, description)) << line;
        EXPECT_EQ(Occurrences(store, found[1]), logged) << found[1];
    }
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Kills, KilledReceiversTest,
                         ::testing::Values(KilledReceivers{"AtOnceAfterTheLastDone", 0},
                                           KilledReceivers{"InAFlood", 2000}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The peers of the SNMP traps and of the agent bridge: snmptrapd behind snmpd and the agent host,
// and an agent's session on the bridge.
class ReceiverPeersTest : public EventReceiversTest {
protected:
    void TearDown() override {
        for (pid_t* pid : {&m_Host, &m_Snmpd, &m_TrapDaemon}) {
            if (*pid > 0)
                VxTest::Stop(*pid);
            *pid = -1;
        }
        if (m_PeersLog >= 0)
            ::close(m_PeersLog);
        if (HasFailure() && !m_Snmp.empty())
            std::cerr << Read(m_Snmp / "peers.log") << Read(m_Snmp / "snmpd.log");
        EventReceiversTest::TearDown();
    }

    // snmptrapd as the sink of snmpd, the AgentX master, and (with host) the agent's host of the
    // tree, whose agent reaches the service on its port.
    void StartSnmpPeers(bool host = true) {
        const fs::path build = std::getenv("VX_BUILD_DIR");
        for (const char* library : {"vxmibagent.so", "vxsnmpapi.so"})
            VxTest::PlaceBuilt((build / "bin" / library).string(),
                               (m_Root / "bin" / library).string());
        VxTest::PlaceBuilt((build / "vxsnmphost").string(), (m_Root / "vxsnmphost").string());
        std::ofstream(m_Root / "bin" / "vxmibagent.ini")
            << "[Setup]\nPath=" << m_Root.string() << "\nVendorFile=" << (m_Root / "none").string()
            << "\n";
        m_Snmp = m_Root / "snmp";
        fs::create_directories(m_Snmp / "state");
        ::setenv("SNMP_PERSISTENT_DIR", (m_Snmp / "state").c_str(), 1);
        ::setenv("SNMPCONFPATH", m_Snmp.c_str(), 1);
        ::setenv("MIBS", "", 1);
        const std::string socket = (m_Snmp / "agentx.sock").string();
        std::ofstream(m_Snmp / "snmpd.conf")
            << "agentAddress udp:127.0.0.1:" << VxTest::FreePort() << "\nmaster agentx\n"
            << "agentXSocket " << socket << "\nagentXPerms 0600 0700\nagentXTimeout 5\n"
            << "rocommunity public 127.0.0.1\ntrap2sink 127.0.0.1:"
            << (m_TrapPort = VxTest::FreePort()) << " public\n";
        std::ofstream(m_Snmp / "snmptrapd.conf") << "disableAuthorization yes\n";
        // Sized for the flood's burst, as a manager that receives one sizes it.
        std::ofstream(m_Snmp / "snmp.conf") << "serverRecvBuf 4194304\n";
        m_PeersLog =
            ::open((m_Snmp / "peers.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        m_TrapDaemon = VxTest::Spawn(
            {"/usr/sbin/snmptrapd", "-f", "-c", (m_Snmp / "snmptrapd.conf").string(), "-On", "-Lf",
             Traps().string(), "udp:127.0.0.1:" + std::to_string(m_TrapPort)},
            -1, m_PeersLog);
        ASSERT_TRUE(Await([&] { return Read(Traps()).find("NET-SNMP") != std::string::npos; }));
        m_Snmpd = VxTest::Spawn(
            {"/usr/sbin/snmpd", "-f", "-C", "-c", (m_Snmp / "snmpd.conf").string(), "-Lf",
             (m_Snmp / "snmpd.log").string(), "-p", (m_Snmp / "snmpd.pid").string()},
            -1, m_PeersLog);
        ASSERT_TRUE(Await([&] { return fs::exists(socket); }));
        if (host)
            StartHost();
    }

    // The agent's host, which serves the agent library to snmpd.
    void StartHost() {
        m_Host = VxTest::Spawn({(m_Root / "vxsnmphost").string(), "--agentx",
                                (m_Snmp / "agentx.sock").string(), "--ping", "1"},
                               -1, m_PeersLog);
    }

    fs::path Traps() const { return m_Snmp / "traps.log"; }
    // The traps of an event number that snmptrapd received: the notification ROOT.2.0.<number>.
    std::size_t TrapsOf(int number) const {
        return Occurrences(Read(Traps()), ".2.0." + std::to_string(number) + "\t");
    }

    // An agent of the bridge on the service port, past the handshake.
    std::unique_ptr<HubVerbsTests::CliTestClient> AttachAgent() const {
        const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_port = htons(static_cast<std::uint16_t>(std::stoi(ServedPort())));
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
            ::close(fd);
            return nullptr;
        }
        auto agent = std::make_unique<HubVerbsTests::CliTestClient>(fd);
        agent->Handshake(290);
        return agent;
    }
    // One event request: the event document, added to what the agent received.
    std::string TakeEvents(HubVerbsTests::CliTestClient& agent) {
        agent.Send(std::string("\x88\x01\x01", 3));
        const std::string document = agent.Reply().Text(0);
        m_Received += document;
        return document;
    }
    std::size_t Received(int number) const {
        return Occurrences(m_Received, "<Event Type=\"" + std::to_string(number) + "\"");
    }
    // The agents' kept position as its record holds it.
    std::uint64_t AgentsPosition() const {
        const std::string record = Read(InService(m_Root / "storage" / "agentBridgePosition.txt"));
        return std::strtoull(record.c_str(), nullptr, 10);
    }
    // The highest id of the events of that number in the log.
    std::uint64_t LastLoggedId(int number) const {
        std::uint64_t last = 0;
        for (const std::string& id : IdsOf(Logged(number)))
            last = std::max<std::uint64_t>(last, std::stoull(id));
        return last;
    }

    fs::path m_Snmp;
    unsigned m_TrapPort = 0;
    int m_PeersLog = -1;
    pid_t m_TrapDaemon = -1, m_Snmpd = -1, m_Host = -1;
    std::string m_Received;
};

// The SNMP traps and the agent bridge across a kill -9 of the service, at their peers. The events
// raised before the kill that their receiver had not taken reach the peer once after the start, and
// those it had taken are not handed on again.
class PeersAfterAKillTest : public ReceiverPeersTest,
                            public ::testing::WithParamInterface<KilledReceivers> {};

using TrapsAfterAKillTest = PeersAfterAKillTest;

TEST_P(TrapsAfterAKillTest, EachEventBecomesOneTrapAfterTheStart) {
    const KilledReceivers& c = GetParam();
    StartSnmpPeers();
    int event = EVT_LD_CREATED;
    if (c.flood != 0) {
        event = EVT_BATTERY_FAILED;
        // A run before, whose agent took its events: the flood's start has a position to go on
        // from.
        StartAndAwaitTheLog();
        ASSERT_TRUE(Await([&] { return TrapsOf(2) >= 1; })) << Read(Traps());
        kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(60s), 0);
        Flood(c.flood);
        StartService();
        // Killed as soon as the log holds the last of them, while the agent takes them.
        ASSERT_TRUE(Await([&] {
            return Read(Log()).find(Flooded(c.flood - 1)) != std::string::npos;
        })) << Console();
        KillAtOnce();
        Flood(0);
    } else {
        StartAndAwaitTheLog();
        // The agent attached: the traps of the first changes go before the kill.
        ASSERT_TRUE(Await([&] { return TrapsOf(2) >= 1; })) << Read(Traps());
        for (const char* disk : {"64/10", "64/11", "64/12", "64/15"}) {
            Create(disk);
            DeleteLast();
        }
        KillAtOnce();
    }
    const std::size_t raised = c.flood != 0 ? static_cast<std::size_t>(c.flood) : 4;
    ASSERT_EQ(Logged(event).size(), raised) << Console();
    StartAndAwaitTheLog();
    if (c.flood != 0) {
        ASSERT_TRUE(Await([&] { return TrapsOf(event) >= raised; }))
            << TrapsOf(event) << "\n"
            << Read(InService(m_Root / "storage" / "snmpTrapPosition.txt"));
    } else {
        ASSERT_TRUE(Await([&] {
            return TrapsOf(EVT_LD_CREATED) >= raised && TrapsOf(EVT_LD_DELETED) >= raised;
        })) << Read(Traps());
    }
    // Once: a trap made after them finds them no more often.
    Create("64/10");
    ASSERT_TRUE(Await([&] { return TrapsOf(EVT_LD_CREATED) >= (c.flood != 0 ? 1u : raised + 1); }));
    const std::string traps = Read(Traps());
    if (c.flood != 0) {
        std::size_t once = 0;
        for (int k = 0; k < c.flood; ++k)
            once += Occurrences(traps, Flooded(k)) == 1 ? 1 : 0;
        EXPECT_EQ(once, raised);
        EXPECT_EQ(TrapsOf(event), raised);
    } else {
        EXPECT_EQ(TrapsOf(EVT_LD_CREATED), raised + 1);
        EXPECT_EQ(TrapsOf(EVT_LD_DELETED), raised);
    }
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Kills, TrapsAfterAKillTest,
                         ::testing::Values(KilledReceivers{"AtOnceAfterTheLastDone", 0},
                                           KilledReceivers{"InAFlood", 2000}),
                         [](const auto& tested) { return std::string(tested.param.name); });

using AgentEventsAfterAKillTest = PeersAfterAKillTest;

// An agent that took the first changes' events and not those of the changes killed at once after
// their last DONE (or of a flood at the start): after the start its new session gets what it had
// not taken, once, and nothing it had.
TEST_P(AgentEventsAfterAKillTest, TheAgentGetsWhatItHadNotTakenOnce) {
    const KilledReceivers& c = GetParam();
    VxTest::PlaceBuilt((fs::path(std::getenv("VX_BUILD_DIR")) / "bin" / "vxbridge.so").string(),
                       (m_Root / "bin" / "vxbridge.so").string());
    const int event = c.flood != 0 ? EVT_DISK_TIME_OUT : EVT_LD_CREATED;
    StartAndAwaitTheLog();
    auto agent = AttachAgent();
    ASSERT_TRUE(agent);
    TakeEvents(*agent);
    Create("64/10");
    DeleteLast();
    // Taken, and the agents' position written past them.
    ASSERT_TRUE(Await([&] {
        TakeEvents(*agent);
        return Received(EVT_LD_CREATED) == 1 && Received(EVT_LD_DELETED) == 1 &&
               AgentsPosition() >= LastLoggedId(EVT_LD_DELETED);
    })) << m_Received;
    std::size_t raised = 2;
    if (c.flood != 0) {
        raised = static_cast<std::size_t>(c.flood);
        kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(60s), 0);
        agent.reset();
        Flood(c.flood, "EVT_DISK_TIME_OUT");
        StartService();
        // The agent back as soon as the port serves, taking what comes, until the log holds the
        // flood's last event; then its position is written past what it took, and the kill
        // follows at once.
        ASSERT_TRUE(Await([&] {
            agent = AttachAgent();
            return agent != nullptr;
        }));
        std::uint64_t taken = 0;
        ASSERT_TRUE(Await([&] {
            const std::string document = TakeEvents(*agent);
            const std::regex flooded("flood-([0-9]+)-end");
            for (auto it = std::sregex_iterator(document.begin(), document.end(), flooded);
                 it != std::sregex_iterator(); ++it)
                taken = std::max<std::uint64_t>(taken, std::stoull((*it)[1]) + 1);
            return Read(Log()).find(Flooded(c.flood - 1)) != std::string::npos;
        }));
        const std::string log = Read(Log());
        std::uint64_t takenId = 0;
        if (taken != 0) {
            for (const std::string& line : Logged(event))
                if (line.find(Flooded(static_cast<int>(taken) - 1)) != std::string::npos)
                    takenId = std::stoull(IdsOf({line}).at(0));
        }
        ASSERT_TRUE(Await([&] { return AgentsPosition() >= takenId; }));
        KillAtOnce();
        Flood(0);
    } else {
        Create("64/11");
        DeleteLast();
        Create("64/12");
        DeleteLast();
        KillAtOnce();
        raised = 3;
    }
    agent.reset();
    StartAndAwaitTheLog();
    ASSERT_TRUE(Await([&] {
        agent = AttachAgent();
        return agent != nullptr;
    }));
    ASSERT_TRUE(Await([&] {
        TakeEvents(*agent);
        return Received(event) >= raised && (c.flood != 0 || Received(EVT_LD_DELETED) >= raised);
    })) << m_Received;
    // Once: an event the agent takes after them finds them no more often.
    Create("64/15");
    ASSERT_TRUE(Await([&] {
        TakeEvents(*agent);
        return Received(EVT_LD_CREATED) >= (c.flood != 0 ? 2u : raised + 1);
    })) << m_Received;
    if (c.flood != 0) {
        std::size_t once = 0;
        for (int k = 0; k < c.flood; ++k)
            once += Occurrences(m_Received, ">" + Flooded(k) + "<") == 1 ? 1 : 0;
        EXPECT_EQ(once, raised);
        EXPECT_EQ(Received(event), raised);
    } else {
        EXPECT_EQ(Received(EVT_LD_CREATED), raised + 1);
        EXPECT_EQ(Received(EVT_LD_DELETED), raised);
    }
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Kills, AgentEventsAfterAKillTest,
                         ::testing::Values(KilledReceivers{"AtOnceAfterTheLastDone", 0},
                                           KilledReceivers{"InAFlood", 2000}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The receivers' table: the installed service with every receiver at its real peer at once (the
// event log files, the Event table and REST's list, the mail at an SMTP peer, syslog at a daemon
// of the test's own on /dev/log, the SNMP traps through snmpd and the agent's host to snmptrapd,
// and an agent on the bridge), each counted for the events it lost, got twice and got out of
// order: across a kill next to a rotation of the event log, a kill during changes on a disk whose
// every fsync takes 10 ms, a storage folder full past the room beside the log, a syslog daemon
// away and back, and a position lost in both its files. Before a kill every receiver that could
// take events is away (the mail server down, the daemon gone, no agent), so that no hand-off is
// cut between its peer and its position: each event must then come once.
class EventQueueTest : public ReceiverPeersTest {
protected:
    void SetUp() override {
        ReceiverPeersTest::SetUp();
        VxTest::PlaceBuilt((fs::path(std::getenv("VX_BUILD_DIR")) / "bin" / "vxbridge.so").string(),
                           (m_Root / "bin" / "vxbridge.so").string());
        SmtpTest::CPeerOptions options;
        options.m_HighestPort = 10000;
        m_Smtp.emplace(options);
        ASSERT_TRUE(m_Smtp->Running());
        m_MailDown = static_cast<std::uint16_t>(VxTest::FreePort());
    }

    void TearDown() override {
        m_Syslog.Stop();
        ReceiverPeersTest::TearDown();
    }

    // The core's settings: mail of every event to the peer (or to a port where none listens), the
    // system log of every event, and the event log's size in MiB with one numbered file.
    void Settings(bool mailUp, int fileSize = 10) const {
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
            << "[Logging]\nMailLogging=Enabled\nMailLogLevel=1\nMailLogSMTPServer=127.0.0.1\n"
               "MailLogSMTPPort="
            << (mailUp ? m_Smtp->Port() : m_MailDown)
            << "\nMailLogRecipient=admin@example.com\nSystemLogging=Enabled\nSystemLogLevel=1\n"
               "FileSize="
            << fileSize << "\nFileRotate=1\n[Libraries]\nLibrary=plgtest\n";
    }

    // The syslog daemon is there, or away (what it received stays).
    void SyslogUp() { ASSERT_TRUE(m_Syslog.Listen(m_Root / "syslog")); }
    void SyslogAway() { m_Syslog.Stop(false); }

    // Starts the service with the tree's socket as its /dev/log; on a slow disk, with every fsync
    // of the service 10 ms long.
    void Start(bool slowDisk = false) {
        std::string prefix;
        if (slowDisk) {
            const std::string runtime = SanitizerRuntime((m_Root / "vxservice").string());
            prefix = "/usr/bin/env LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") +
                     (fs::path(VX_VENDOR_STAND_INS) / "slow_sync.so").string();
        }
        if (!StartWithOwnDevLog({}, prefix))
            GTEST_SKIP() << "no mount namespace of the test's own can be made here";
        ASSERT_TRUE(Operational()) << Console();
        // The start's record, in whichever file of the log a rotation at the start left it.
        const std::string started = "EventID=\"10921\"";
        ASSERT_TRUE(Await([&] { return Occurrences(Queue(), started) > m_Starts; })) << Console();
        m_Starts = Occurrences(Queue(), started);
    }

    // The names of a folder's files, for a failure's message.
    std::string Listing(const fs::path& folder) const {
        std::string names;
        boost::system::error_code error;
        for (fs::directory_iterator it(InService(folder), error), end; !error && it != end;
             it.increment(error))
            names += it->path().filename().string() + "\n";
        return names;
    }

    // Every file of the event log, the oldest first.
    std::string Queue() const {
        std::string all;
        for (int n = 20; n >= 1; --n)
            all += Read(InService(m_Root / "storage" / ("RAIDLog" + std::to_string(n) + ".xml")));
        return all + Read(Log());
    }

    // A receiver as the test finds it at its peer: what it received in its order, how it names
    // the k-th event of the flood (%d), and how it marks an event of a number (%d).
    struct CReceiver {
        std::string name;
        std::string text;
        std::string flooded;
        std::string numbered;
        // The bridge forwards only the events the management agents know: no locates.
        bool locates = true;
    };
    std::vector<CReceiver> Receivers() {
        std::string mail, syslog;
        for (const SmtpTest::CReceivedMail& received : m_Smtp->Mails())
            mail += received.m_Data;
        for (const std::string& datagram : m_Syslog.Received())
            syslog += datagram + "\n";
        if (m_Agent)
            TakeAgentsEvents();
        return {{"event log", Queue(), "InternalUse1=\"flood-%d-end\"", "EventID=\"%d\""},
                {"mail", mail, "flood-%d-end", "EventID: %d"},
                {"syslog", syslog, "flood-%d-end", "[0x%08X]"},
                {"traps", Read(Traps()), "flood-%d-end", ".2.0.%d\t"},
                {"agent bridge", m_Received, ">flood-%d-end<", "<Event Type=\"%d\"", false}};
    }

    static std::string Filled(const std::string& pattern, unsigned long value) {
        char text[160];
        std::snprintf(text, sizeof text, pattern.c_str(), value);
        return text;
    }

    // What a receiver lost, got twice and got out of order of the flood's events first to last.
    struct CTally {
        std::size_t lost = 0, twice = 0, disorder = 0;
        bool operator==(const CTally&) const = default;
    };
    static CTally TallyFlood(const CReceiver& receiver, int first, int last) {
        const std::string pattern = receiver.flooded;
        const std::size_t at = pattern.find("%d");
        const std::regex found(std::regex_replace(pattern.substr(0, at),
                                                  std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)") +
                               "([0-9]+)" +
                               std::regex_replace(pattern.substr(at + 2),
                                                  std::regex(R"([.^$|()\[\]{}*+?\\])"), R"(\$&)"));
        std::map<int, int> seen;
        CTally tally;
        int highest = -1;
        for (auto it = std::sregex_iterator(receiver.text.begin(), receiver.text.end(), found);
             it != std::sregex_iterator(); ++it) {
            const int k = std::stoi((*it)[1]);
            if (k < first || k > last)
                continue;
            if (seen[k]++ != 0) {
                ++tally.twice;
                continue;
            }
            tally.disorder += k < highest ? 1 : 0;
            highest = std::max(highest, k);
        }
        tally.lost = static_cast<std::size_t>(last - first + 1) - seen.size();
        return tally;
    }

    // The locates and stops of a drive that its clients were answered DONE for, in their order
    // (true: a locate), and the one in flight at a kill, whose answer never came.
    struct CDrive {
        int id = 0;
        std::vector<bool> done;
        std::optional<bool> inFlight;
    };
    // What a receiver lost, got twice and got out of order of a drive's locates: the events of its
    // drive ("Disk <device>"), in order, are to be the answered ones, the one in flight after them
    // or not.
    static CTally TallyLocates(const CReceiver& receiver, const CDrive& drive) {
        if (!receiver.locates)
            return {};
        std::vector<bool> got;
        const std::string disk = "Disk " + std::to_string(drive.id - 10);
        // Each receiver carries the drive's name after the event's number, before the next event.
        const std::string start =
            Filled(receiver.numbered, receiver.name == "syslog" ? 0x20000000u + 11098 : 11098u);
        const std::string stop =
            Filled(receiver.numbered, receiver.name == "syslog" ? 0x20000000u + 11099 : 11099u);
        for (std::size_t at = 0; at < receiver.text.size();) {
            const std::size_t a = receiver.text.find(start, at), b = receiver.text.find(stop, at);
            const std::size_t next = std::min(a, b);
            if (next == std::string::npos)
                break;
            const bool locate = next == a;
            const std::size_t after = next + (locate ? start.size() : stop.size());
            const std::size_t end =
                std::min({receiver.text.find(start, after), receiver.text.find(stop, after),
                          receiver.text.size()});
            const std::string body = receiver.text.substr(after, end - after);
            if (body.find("(" + disk + ")") != std::string::npos ||
                body.find(">" + disk + "<") != std::string::npos ||
                body.find("\"" + disk + "\"") != std::string::npos)
                got.push_back(locate);
            at = after;
        }
        CTally tally;
        std::vector<bool> expected = drive.done;
        if (drive.inFlight && got.size() > expected.size())
            expected.push_back(*drive.inFlight);
        std::size_t k = 0;
        for (; k < std::min(got.size(), expected.size()) && got[k] == expected[k]; ++k) {
        }
        tally.lost = drive.done.size() > k ? drive.done.size() - k : 0;
        // What follows the answered ones in another order: a locate or stop twice over.
        for (std::size_t n = k; n < got.size(); ++n)
            ++(n > 0 && got[n] == got[n - 1] ? tally.twice : tally.disorder);
        return tally;
    }

    // Waits until every receiver holds every event of the flood first to last and the locates the
    // drives' clients were answered for, then checks that a locate after them comes once to each,
    // and that no receiver got any of them twice or out of order.
    void ExpectEachOnce(int first, int last, const std::vector<CDrive>& drives = {}) {
        const auto lostAny = [&] {
            for (const CReceiver& receiver : Receivers()) {
                if (last >= first && TallyFlood(receiver, first, last).lost != 0)
                    return true;
                for (const CDrive& drive : drives)
                    if (TallyLocates(receiver, drive).lost != 0)
                        return true;
            }
            return false;
        };
        const bool arrived = Await([&] { return !lostAny(); }, 120s);
        // Once: the events handed on after them find them no more often.
        CDrive marker{15, {}, std::nullopt};
        for (const CDrive& drive : drives)
            if (drive.id == marker.id)
                marker = drive;
        const bool locate = marker.done.empty() || !marker.done.back();
        if (arrived && Shell({"-e", "64/15", locate ? "locate" : "stop_location", "-quiet"}) == 0)
            marker.done.push_back(locate);
        std::vector<CDrive> all = drives;
        all.erase(std::remove_if(all.begin(), all.end(),
                                 [](const CDrive& drive) { return drive.id == 15; }),
                  all.end());
        all.push_back(marker);
        Await([&] {
            for (const CReceiver& receiver : Receivers())
                if (TallyLocates(receiver, marker).lost != 0)
                    return false;
            return true;
        });
        std::ostringstream table;
        bool whole = arrived;
        for (const CReceiver& receiver : Receivers()) {
            CTally sum;
            if (last >= first)
                sum = TallyFlood(receiver, first, last);
            for (const CDrive& drive : all) {
                const CTally one = TallyLocates(receiver, drive);
                sum.lost += one.lost;
                sum.twice += one.twice;
                sum.disorder += one.disorder;
            }
            table << receiver.name << ": lost " << sum.lost << ", twice " << sum.twice
                  << ", out of order " << sum.disorder << "\n";
            whole = whole && sum == CTally{};
        }
        EXPECT_TRUE(whole) << table.str() << Console();
    }

    // The ids of the flood's last events that the log holds, which the start puts back into the
    // Event table: REST lists them, and so do the table's rows.
    void ExpectTheLastListed(int last, int count) {
        std::vector<std::string> ids;
        const std::string queue = Queue();
        for (int k = last - count + 1; k <= last; ++k) {
            const std::regex line("<Event [^\n]*InternalUse1=\"flood-" + std::to_string(k) +
                                  "-end\"[^\n]*InternalRecordID=\"([0-9]+)\"");
            std::smatch found;
            ASSERT_TRUE(std::regex_search(queue, found, line)) << k;
            ids.push_back(found[1]);
        }
        std::string token;
        const std::string listed = RestThrough(token, "GET", "/events");
        const std::vector<std::string> rows = Rows();
        std::size_t missing = 0, unlisted = 0;
        for (const std::string& id : ids) {
            missing += std::find(rows.begin(), rows.end(), id) == rows.end() ? 1 : 0;
            unlisted += listed.find("\"id\":" + id + ",") == std::string::npos &&
                                listed.find("\"id\":\"" + id + "\"") == std::string::npos
                            ? 1
                            : 0;
        }
        EXPECT_EQ(missing, 0u) << "of the Event table's rows";
        EXPECT_EQ(unlisted, 0u) << listed.substr(0, 2000);
    }

    // Every receiver back after a kill: the mail server up, the daemon there, the agent's host and
    // an agent on the bridge attached.
    void StartWithEveryReceiver(bool host = true) {
        Settings(true, m_FileSize);
        SyslogUp();
        if (host && m_Host <= 0)
            StartHost();
        Start();
        ASSERT_TRUE(Await([&] { return (m_Agent = AttachAgent()) != nullptr; }));
    }

    // What the attached agent takes now. A session the service closed while the agent sat idle
    // (a hundred command lines on a loaded machine outlast the bridge's idle time) is attached
    // again, as an agent does, and goes on from the position the bridge kept.
    void TakeAgentsEvents() {
        try {
            TakeEvents(*m_Agent);
            return;
        } catch (const std::runtime_error&) {
            m_Agent.reset();
        }
        ASSERT_TRUE(Await([&] { return (m_Agent = AttachAgent()) != nullptr; }));
        TakeEvents(*m_Agent);
    }

    // A first run with every receiver, so that each keeps a position, killed once each holds one;
    // then every receiver goes away: the mail server down, the daemon gone, the agents detached.
    void EstablishPositions() {
        StartSnmpPeers(false);
        StartWithEveryReceiver();
        const fs::path storage = m_Root / "storage";
        ASSERT_TRUE(Await([&] {
            TakeEvents(*m_Agent);
            return TrapsOf(2) >= 1 && Read(InService(storage / "agentBridgePosition.txt")) != "" &&
                   fs::exists(InService(storage / "snmpTrapPosition.txt")) &&
                   fs::exists(InService(storage / "syslogPosition.txt")) &&
                   fs::exists(InService(storage / "mailBacklog.xml"));
        })) << Listing(storage)
            << Read(Traps()) << Console();
        KillAtOnce();
        m_Agent.reset();
        VxTest::Stop(m_Host);
        m_Host = -1;
        SyslogAway();
        Settings(false, m_FileSize);
    }

    std::optional<SmtpTest::CSmtpPeer> m_Smtp;
    std::uint16_t m_MailDown = 0;
    CSyslogDaemon m_Syslog;
    std::unique_ptr<HubVerbsTests::CliTestClient> m_Agent;
    int m_FileSize = 10;
    // The start records the log held after the last start.
    std::size_t m_Starts = 0;
};

// A burst kept in a log past its size when a kill comes, whose next start rotates it into its
// numbered file before the agent's host and an agent on the bridge take up what they had not
// taken: each receiver gets the burst once, in its order, and the Event table lists its last
// events.
TEST_F(EventQueueTest, AKillAfterABurstWhenTheNextStartRotatesHandsEachEventOnOnce) {
    constexpr int BURST = 7000;
    EstablishPositions();
    Flood(BURST, "EVT_DISK_TIME_OUT");
    Start();
    ASSERT_TRUE(Await([&] { return Read(Log()).find(Flooded(BURST - 1)) != std::string::npos; }))
        << Console();
    KillAtOnce();
    Flood(0);
    ASSERT_GT(fs::file_size(Log()), 2u * 1048576u) << "the start is to find the log past its size";
    m_FileSize = 2;
    Settings(true, m_FileSize);
    SyslogUp();
    Start();
    // Rotated at the start's first write; the agents come after it.
    ASSERT_TRUE(Await([&] {
        return Read(m_Root / "storage" / "RAIDLog1.xml").find(Flooded(BURST - 1)) !=
               std::string::npos;
    }));
    StartHost();
    ASSERT_TRUE(Await([&] { return (m_Agent = AttachAgent()) != nullptr; }));
    ExpectEachOnce(0, BURST - 1);
    ExpectTheLastListed(BURST - 1, 50);
    Kill();
}

// The log a little below its size, and one locate answered DONE that brings it past, whose pass
// rotates it; a kill at once after the answer. The next start hands that locate's event, and
// every event before it, to each receiver once.
TEST_F(EventQueueTest, ASingleDoneChangeThatRotatesInItsPassIsHandedOnOnce) {
    m_FileSize = 2;
    EstablishPositions();
    const std::size_t established = Read(Log()).size();
    // A first start measures the lines of the flood and what a start logs beside them (more on a
    // loaded machine, where the receivers that are away are tried more often), so that the next
    // one leaves the log a few lines below its size.
    constexpr int MEASURED = 400;
    Flood(MEASURED, "EVT_DISK_TIME_OUT");
    Start();
    ASSERT_TRUE(
        Await([&] { return Read(Log()).find(Flooded(MEASURED - 1)) != std::string::npos; }));
    KillAtOnce();
    // The longest line, and a digit more for the flood's number and for the id.
    std::size_t lineBytes = 0, floodBytes = 0;
    for (const std::string& line : LoggedLines(Read(Log()), EVT_DISK_TIME_OUT)) {
        lineBytes = std::max(lineBytes, line.size() + 1 + 2);
        floodBytes += line.size() + 1;
    }
    const std::size_t size = Read(Log()).size();
    ASSERT_GE(size, established + floodBytes) << Listing(m_Root / "storage");
    // Twice what the first start logged beside its flood, for the next start's own events.
    const std::size_t startBytes = 2 * (size - established - floodBytes);
    ASSERT_LT(size + startBytes, 2u * 1048576u);
    const int more = static_cast<int>((2 * 1048576 - size - startBytes) / lineBytes) - 16;
    ASSERT_GT(more, 0);
    Flood(more, "EVT_DISK_TIME_OUT", MEASURED);
    Start();
    const int last = MEASURED + more - 1;
    ASSERT_TRUE(Await([&] { return Queue().find(Flooded(last)) != std::string::npos; }))
        << size << " bytes, " << more << " lines of " << lineBytes << " more\n"
        << Listing(m_Root / "storage");
    Flood(0);
    ASSERT_FALSE(fs::exists(m_Root / "storage" / "RAIDLog1.xml"))
        << Read(Log()).size() << " bytes in the log after " << size << " and " << more
        << " lines of " << lineBytes << " more\n"
        << Listing(m_Root / "storage");
    // Locates and stops until one of them rotates the log in its pass; the kill follows its DONE.
    CDrive drive{10, {}, std::nullopt};
    while (!fs::exists(m_Root / "storage" / "RAIDLog1.xml") && drive.done.size() < 200) {
        const bool locate = drive.done.empty() || !drive.done.back();
        ASSERT_EQ(Shell({"-e", "64/10", locate ? "locate" : "stop_location", "-quiet"}), 0);
        drive.done.push_back(locate);
    }
    KillAtOnce();
    ASSERT_TRUE(fs::exists(m_Root / "storage" / "RAIDLog1.xml"));
    StartWithEveryReceiver();
    ExpectEachOnce(0, last, {drive});
    Kill();
}

// Three clients locate and stop six drives, a fourth sets the adapter's rebuild rate, on a disk
// whose every fsync takes 10 ms; a kill comes while they go on. After the start, each receiver
// has every locate and stop the clients were answered DONE for, once and in order, and the rate
// is the one last answered DONE (or the one in flight).
TEST_F(EventQueueTest, DoneAnswersOfLocatesAndSettingsOnASlowDiskAreHandedOnAfterAKill) {
    EstablishPositions();
    Start(true);
    std::vector<CDrive> drives;
    for (int id = 10; id <= 15; ++id)
        drives.push_back({id, {}, std::nullopt});
    std::mutex lock;
    std::atomic<bool> killed{false};
    std::atomic<int> answered{0};
    std::vector<std::thread> clients;
    // Ended and joined on every way out, a failed assertion's too.
    const std::shared_ptr<void> joined(nullptr, [&](void*) {
        killed = true;
        for (std::thread& client : clients)
            if (client.joinable())
                client.join();
    });
    for (int c = 0; c < 3; ++c)
        clients.emplace_back([&, c] {
            for (int round = 0; !killed; ++round) {
                CDrive& drive = drives[static_cast<std::size_t>(2 * c + round % 2)];
                bool locate = false;
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    locate = drive.done.empty() || !drive.done.back();
                    drive.inFlight = locate;
                }
                const int code = Shell({"-e", "64/" + std::to_string(drive.id),
                                        locate ? "locate" : "stop_location", "-quiet"});
                const std::lock_guard<std::mutex> guard(lock);
                if (code != 0)
                    return;
                drive.done.push_back(locate);
                drive.inFlight.reset();
                ++answered;
            }
        });
    std::atomic<int> rate{-1}, rateInFlight{-1};
    std::string refusal;
    clients.emplace_back([&] {
        for (int value = 31; !killed; ++value) {
            rateInFlight = value % 100;
            int status = -1;
            const std::string said = ShellOutput(
                {"-s", "64/2", "rebuild_rate", std::to_string(value % 100), "-quiet"}, &status);
            if (status != 0) {
                const std::lock_guard<std::mutex> guard(lock);
                refusal = said;
                return;
            }
            rate = value % 100;
        }
    });
    ASSERT_TRUE(Await([&] { return answered >= 60 && rate >= 0; }))
        << answered << " answered, rate " << rate << ": " << [&] {
               const std::lock_guard<std::mutex> guard(lock);
               return refusal;
           }();
    KillAtOnce();
    killed = true;
    for (std::thread& client : clients)
        client.join();
    StartWithEveryReceiver();
    ExpectEachOnce(0, -1, drives);
    const std::string shown = ShellOutput({"-g", "64/2", "rebuild_rate"});
    EXPECT_TRUE(shown == std::to_string(rate) + " %\n" ||
                shown == std::to_string(rateInFlight) + " %\n")
        << shown << " after " << rate << " (" << rateInFlight << " in flight)";
    Kill();
}

// The storage folder full while three clients locate and stop drives, past what the room beside
// the log holds: the changes it cannot keep are refused before they are made, the others are
// answered DONE; a kill while the folder is full, the space back, the start: each receiver has
// every change answered DONE, once and in order.
TEST_F(EventQueueTest, AStorageFolderFullPastItsRoomRefusesWhatItCannotKeep) {
    const fs::path storage = m_Root / "storage";
    fs::create_directories(storage);
    if (!m_Held.Hold({storage}, "4m", m_Root / "held"))
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    EstablishPositions();
    Start();
    ASSERT_TRUE(Await([&] {
        boost::system::error_code error;
        return fs::file_size(InService(storage / "RAIDLog.xml.room"), error) == 1048576;
    }));
    const fs::path filler = InService(storage / "filler");
    CHeldFolders::Fill(filler);
    std::vector<CDrive> drives;
    for (int id = 10; id <= 15; ++id)
        drives.push_back({id, {}, std::nullopt});
    std::mutex lock;
    std::atomic<int> refused{0}, answered{0};
    std::vector<std::thread> clients;
    const std::shared_ptr<void> joined(nullptr, [&](void*) {
        refused = 1000;
        for (std::thread& client : clients)
            if (client.joinable())
                client.join();
    });
    // Beyond what the room takes (a third of a MiB, some 800 of these events), where every change
    // was taken before.
    constexpr int ENOUGH = 1200;
    for (int c = 0; c < 3; ++c)
        clients.emplace_back([&, c] {
            for (int round = 0; refused < 10 && answered < ENOUGH; ++round) {
                CDrive& drive = drives[static_cast<std::size_t>(2 * c + round % 2)];
                bool locate = false;
                {
                    const std::lock_guard<std::mutex> guard(lock);
                    locate = drive.done.empty() || !drive.done.back();
                }
                const int code = Shell({"-e", "64/" + std::to_string(drive.id),
                                        locate ? "locate" : "stop_location", "-quiet"});
                const std::lock_guard<std::mutex> guard(lock);
                if (code != 0) {
                    ++refused;
                    continue;
                }
                drive.done.push_back(locate);
                ++answered;
            }
        });
    for (std::thread& client : clients)
        client.join();
    KillAtOnce();
    EXPECT_GE(refused, 10) << answered << " answered DONE, none refused";
    fs::remove(filler);
    StartWithEveryReceiver();
    ExpectEachOnce(0, -1, drives);
    Kill();
}

// The syslog daemon goes away for a hundred locates and stops and comes back: it gets each of
// them once, in order, as every other receiver does.
TEST_F(EventQueueTest, EntriesRaisedWhileTheSyslogDaemonIsAwayReachItOnceItIsBack) {
    StartSnmpPeers();
    StartWithEveryReceiver(false);
    CDrive drive{10, {}, std::nullopt};
    SyslogAway();
    for (int n = 0; n < 100; ++n) {
        const bool locate = n % 2 == 0;
        ASSERT_EQ(Shell({"-e", "64/10", locate ? "locate" : "stop_location", "-quiet"}), 0);
        drive.done.push_back(locate);
    }
    SyslogUp();
    ExpectEachOnce(0, -1, {drive});
    Kill();
}

// The agent attached when a kill -9 comes: after the start it is back with its next try, every
// 2 s, well before a connected agent's idle time-out of 30 s would have passed, and the first
// trap after the start reaches snmptrapd.
TEST_F(EventQueueTest, TheAgentIsBackWithinItsRetryAfterAKill) {
    StartSnmpPeers();
    // Killed while the agent fetches a flood's events.
    Flood(3000, "EVT_DISK_TIME_OUT");
    StartWithEveryReceiver(false);
    ASSERT_TRUE(Await([&] { return TrapsOf(2) >= 1 && TrapsOf(EVT_DISK_TIME_OUT) >= 1; }))
        << Read(Traps());
    KillAtOnce();
    Flood(0);
    m_Agent.reset();
    Start();
    // Half the idle time-out: a try every 2 s has come several times by then.
    EXPECT_TRUE(Await([&] { return TrapsOf(2) >= 2; }, 15s)) << Read(Traps());
    ASSERT_EQ(Shell({"-e", "64/10", "locate", "-quiet"}), 0);
    EXPECT_TRUE(Await([&] { return TrapsOf(11098) >= 1; })) << Read(Traps());
    Kill();
}

// A receiver's position lost in its record and the record's copy while the service was down
// after a kill: the start tells it by the receiver's record, with where the receiver begins
// again; the other receivers get every event once.
struct LostPosition {
    const char* name;
    const char* record;
    const char* receiver;
};

void PrintTo(const LostPosition& c, std::ostream* out) {
    *out << c.name;
}

class LostPositionTest : public EventQueueTest,
                         public ::testing::WithParamInterface<LostPosition> {};

TEST_P(LostPositionTest, IsToldNamingTheReceiverAndWhereItBeginsAgain) {
    const LostPosition& c = GetParam();
    StartSnmpPeers();
    StartWithEveryReceiver(false);
    ASSERT_TRUE(Await([&] {
        TakeEvents(*m_Agent);
        return fs::exists(m_Root / "storage" / c.record) && TrapsOf(2) >= 1;
    }));
    KillAtOnce();
    m_Agent.reset();
    for (const std::string& file : {std::string(c.record), std::string(c.record) + ".copy"})
        fs::remove(m_Root / "storage" / file);
    Start();
    ASSERT_TRUE(Await([&] { return (m_Agent = AttachAgent()) != nullptr; }));
    const std::string told = "The record " + (m_Root / "storage" / c.record).string() +
                             " could not be read whole: it and its copy are missing; the events "
                             "after ";
    // Each receiver takes up its position as it begins: the bridge's with the agent's request.
    ASSERT_TRUE(Await([&] {
        TakeEvents(*m_Agent);
        return !ConsoleLine(told).empty();
    })) << Console();
    EXPECT_NE(ConsoleLine(told).find(std::string(" are handed to ") + c.receiver + ","),
              std::string::npos)
        << ConsoleLine(told);
    EXPECT_TRUE(Await([&] { return SystemLogHolds(told); }));
    // Told once, by the receiver that lost it.
    EXPECT_EQ(Occurrences(Console(), "it and its copy are missing"), 1u) << Console();
    Kill();
}

INSTANTIATE_TEST_SUITE_P(
    Positions, LostPositionTest,
    ::testing::Values(LostPosition{"SystemLog", "systemLogPosition.txt", "the system event log"},
                      LostPosition{"Traps", "snmpTrapPosition.txt", "the SNMP traps"},
                      LostPosition{"Bridge", "agentBridgePosition.txt", "the agent bridge"},
                      LostPosition{"Mail", "mailBacklog.xml", "the e-mail notifications"}),
    [](const auto& tested) { return std::string(tested.param.name); });

// The mail, the SNMP traps and the agent bridge configured for the first time in an installation
// whose system event log kept its positions before, after a stop or a kill: each begins without a
// word of a lost position, and each takes the events; a position of theirs lost later is told.
struct FirstConfigured {
    const char* name;
    bool killed;
};

void PrintTo(const FirstConfigured& c, std::ostream* out) {
    *out << c.name;
}

class FirstConfiguredTest : public EventQueueTest,
                            public ::testing::WithParamInterface<FirstConfigured> {};

TEST_P(FirstConfiguredTest, AReceiverConfiguredForTheFirstTimeHasLostNoPosition) {
    const fs::path storage = m_Root / "storage";
    // The system event log alone: no mail, and neither the SNMP data provider nor the bridge.
    std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
        << "[Logging]\nSystemLogging=Enabled\nSystemLogLevel=1\n[Libraries]\nLibrary=plgtest\n";
    const auto modules = [&](const std::string& names) {
        SetKeys("vxloader.ini", "vxloader", {{"Modules", names}});
    };
    modules("vxstore,vxcore,vxweb,vxverbs,vqterm");
    SyslogUp();
    Start();
    ASSERT_TRUE(Await([&] {
        return fs::exists(storage / "systemLogPosition.txt") &&
               fs::exists(storage / "syslogPosition.txt");
    })) << Listing(storage);
    ASSERT_FALSE(fs::exists(storage / "mailBacklog.xml"));
    ASSERT_FALSE(fs::exists(storage / "snmpTrapPosition.txt"));
    ASSERT_FALSE(fs::exists(storage / "agentBridgePosition.txt"));
    if (GetParam().killed) {
        KillAtOnce();
    } else {
        kill(m_Pid, SIGTERM);
        ASSERT_EQ(WaitForExit(60s), 0) << Console();
    }
    SyslogAway();
    modules("vxstore,vxcore,vxweb,vxverbs,vqterm,vxsnmpsrc,vxbridge");
    StartSnmpPeers(false);
    StartWithEveryReceiver();
    const std::vector<const char*> records{"mailBacklog.xml", "snmpTrapPosition.txt",
                                           "agentBridgePosition.txt"};
    ASSERT_TRUE(Await([&] {
        // An agent the service closed is attached again.
        try {
            TakeEvents(*m_Agent);
        } catch (const std::exception&) {
            m_Agent = AttachAgent();
            return false;
        }
        for (const char* record : records)
            if (!fs::exists(storage / record))
                return false;
        return TrapsOf(2) >= 1 && !m_Smtp->Mails().empty();
    })) << Listing(storage)
        << Console();
    const std::string lost = "it and its copy are missing";
    EXPECT_EQ(Occurrences(Console(), lost), 0u) << Console();
    EXPECT_FALSE(SystemLogHolds(lost));
    // Lost now: told, by the receiver that kept it.
    KillAtOnce();
    m_Agent.reset();
    for (const std::string file : {"snmpTrapPosition.txt", "snmpTrapPosition.txt.copy"})
        fs::remove(storage / file);
    Start();
    const std::string told = "The record " + (storage / "snmpTrapPosition.txt").string() +
                             " could not be read whole: " + lost;
    EXPECT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    EXPECT_EQ(Occurrences(Console(), lost), 1u) << Console();
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Runs, FirstConfiguredTest,
                         ::testing::Values(FirstConfigured{"AfterAStop", false},
                                           FirstConfigured{"AfterAKill", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// The storage folder full while a RAID change is made and undone: both are answered DONE and
// listed; the space comes back and a kill follows at once, or the kill comes while the folder is
// still full: the next start has both events in the log and the Event table, under their ids.
struct FullThenKilled {
    const char* name;
    bool freedBeforeTheKill;
};

void PrintTo(const FullThenKilled& c, std::ostream* out) {
    *out << c.name;
}

class FullThenKilledTest : public EventReceiversTest,
                           public ::testing::WithParamInterface<FullThenKilled> {};

TEST_P(FullThenKilledTest, TheEventsShownWhileTheStorageWasFullSurvive) {
    const fs::path storage = m_Root / "storage";
    fs::create_directories(storage);
    if (!m_Held.Hold({storage}, "4m", m_Root / "held"))
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    StartAndAwaitTheLog();
    ASSERT_TRUE(Await([&] {
        boost::system::error_code error;
        return fs::file_size(InService(storage / "RAIDLog.xml.room"), error) == 1048576;
    }));
    const fs::path filler = InService(storage / "filler");
    CHeldFolders::Fill(filler);
    const std::string before = Read(Log());
    Create("64/10");
    DeleteLast();
    // Shown: the Event table lists both.
    ASSERT_EQ(Rows(EVT_LD_CREATED).size(), 1u);
    ASSERT_EQ(Rows(EVT_LD_DELETED).size(), 1u);
    const std::vector<std::string> shown{Rows(EVT_LD_CREATED)[0], Rows(EVT_LD_DELETED)[0]};
    EXPECT_EQ(Read(Log()), before) << "the full folder took no line";
    if (GetParam().freedBeforeTheKill)
        fs::remove(filler);
    KillAtOnce();
    fs::remove(filler);
    StartAndAwaitTheLog();
    EXPECT_EQ(IdsOf(Logged(EVT_LD_CREATED)), std::vector<std::string>{shown[0]}) << Read(Log());
    EXPECT_EQ(IdsOf(Logged(EVT_LD_DELETED)), std::vector<std::string>{shown[1]}) << Read(Log());
    EXPECT_EQ(Rows(EVT_LD_CREATED), std::vector<std::string>{shown[0]});
    EXPECT_EQ(Rows(EVT_LD_DELETED), std::vector<std::string>{shown[1]});
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Kills, FullThenKilledTest,
                         ::testing::Values(FullThenKilled{"AtOnceAfterTheSpaceIsBack", true},
                                           FullThenKilled{"WhileTheFolderIsFull", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// A storage folder that never had the room beside the log: full before the start, or with less
// space at the start than the room takes and full after it. Every change of a client (a locate and
// a setting through the command line, a locate through REST) is refused, naming why, and never
// seen; the events shown meanwhile (the hardware's at the plugin's start, the notice of the full
// folder) are counted, and the start after a kill, the space back, tells how many no file holds.
struct NoRoom {
    const char* name;
    bool fullBeforeTheStart;
};

void PrintTo(const NoRoom& c, std::ostream* out) {
    *out << c.name;
}

class NoRoomTest : public EventQueueTest, public ::testing::WithParamInterface<NoRoom> {
protected:
    // The log as the service names it.
    std::string LogPath() const { return (m_Root / "storage" / "RAIDLog.xml").string(); }

    // The events of the start the syslog daemon holds: the flood's, and the notice of the log
    // that cannot be written.
    bool Shown(int flood) {
        std::string syslog;
        for (const std::string& datagram : m_Syslog.Received())
            syslog += datagram + "\n";
        const CReceiver receiver{"syslog", syslog, "flood-%d-end", ""};
        return TallyFlood(receiver, 0, flood - 1).lost == 0 &&
               syslog.find("The event log file '" + LogPath() + "' cannot be written") !=
                   std::string::npos;
    }
};

TEST_P(NoRoomTest, RefusesEveryChangeNamingWhyAndTellsTheEventsShownAtTheNextStart) {
    const NoRoom& c = GetParam();
    const fs::path storage = m_Root / "storage";
    fs::create_directories(storage);
    if (!m_Held.Hold({storage}, "4m", m_Root / "held"))
        GTEST_SKIP() << "no mount namespace of the test's own can be made here";
    constexpr int FLOOD = 50;
    Settings(false);
    SyslogUp();
    const fs::path filler = InService(storage / "filler");
    const fs::path rest = InService(storage / "rest");
    if (c.fullBeforeTheStart) {
        Flood(FLOOD);
        CHeldFolders::Fill(filler);
        if (!StartWithOwnDevLog())
            GTEST_SKIP() << "no mount namespace of the test's own can be made here";
        ASSERT_TRUE(Operational()) << Console();
    } else {
        // A MiB left: the start writes its events, and the room, which takes one with as much
        // again to spare, is not made.
        struct statvfs disk {};
        ASSERT_EQ(statvfs(InService(storage).c_str(), &disk), 0);
        const std::uint64_t free = static_cast<std::uint64_t>(disk.f_bavail) * disk.f_frsize;
        ASSERT_GT(free, 2u * 1048576u);
        std::ofstream(filler.string(), std::ios::binary)
            << std::string(static_cast<std::size_t>(free - 1048576), 'x');
        Start();
        ASSERT_FALSE(fs::exists(InService(storage / "RAIDLog.xml.room")));
        CHeldFolders::Fill(rest);
    }
    const std::string rate = ShellOutput({"-g", "64/2", "rebuild_rate"});
    const std::string pd =
        VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                "SELECT GLOBAL_ADAPTER_NUMBER || '/pds/' || DEVICE FROM "
                                "PhysicalDisk ORDER BY DEVICE LIMIT 1;\n")
            .output;
    ASSERT_FALSE(pd.empty());
    const std::string why = "the event log file " + LogPath() +
                            " cannot be written (No space left on device) and no room beside it "
                            "could be made for the events of the change; nothing of the change is "
                            "done";
    for (const std::vector<std::string>& words :
         {std::vector<std::string>{"-e", "64/10", "locate"},
          std::vector<std::string>{"-e", "64/11", "locate"},
          std::vector<std::string>{"-s", "64/2", "rebuild_rate", rate == "40 %\n" ? "41" : "40"}}) {
        int status = 0;
        const std::string said = ShellOutput(words, &status);
        EXPECT_NE(status, 0) << words[1] << ": " << said;
        EXPECT_NE(said.find(why), std::string::npos) << said;
    }
    std::string token;
    const std::string located =
        RestThrough(token, "POST", "/adapters/" + pd.substr(0, pd.find('\n')) + "/location");
    EXPECT_EQ(Member(located, "status"), "ERROR") << located;
    EXPECT_NE(located.find(why), std::string::npos) << located;
    ASSERT_TRUE(Await([&] { return Shown(c.fullBeforeTheStart ? FLOOD : 0); })) << [&] {
        std::string syslog;
        for (const std::string& datagram : m_Syslog.Received())
            syslog += datagram + "\n";
        return syslog;
    }() << Console();
    // Never seen: no receiver has a locate, the setting stays.
    EXPECT_TRUE(Rows(EVT_PD_LOCATE_START).empty());
    EXPECT_EQ(ShellOutput({"-g", "64/2", "rebuild_rate"}), rate);
    KillAtOnce();
    fs::remove(filler);
    fs::remove(rest);
    Flood(0);
    Settings(false);
    Start();
    const std::string told = "The last run showed ";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    const std::string line = ConsoleLine(told);
    EXPECT_NE(line.find(" while the event log file " + LogPath() +
                        " could not be written and no room beside it could be made for them; it "
                        "ended before they were written, and no event log file holds them"),
              std::string::npos)
        << line;
    // The flood and the notice at least, and the start's own where the folder was full before it.
    EXPECT_GE(std::stoi(line.substr(told.size())), c.fullBeforeTheStart ? FLOOD + 1 : 1) << line;
    EXPECT_TRUE(Await([&] { return SystemLogHolds(told); }));
    EXPECT_EQ(Occurrences(Queue(), "EventID=\"11098\""), 0u);
    for (const CReceiver& receiver : Receivers())
        EXPECT_EQ(Occurrences(receiver.text,
                              Filled(receiver.numbered,
                                     receiver.name == "syslog" ? 0x20000000u + 11098 : 11098u)),
                  0u)
            << receiver.name;
    EXPECT_EQ(ShellOutput({"-g", "64/2", "rebuild_rate"}), rate);
    // Told once: a second start has nothing to tell.
    Kill();
    Start();
    EXPECT_EQ(Occurrences(Console(), told), 1u) << Console();
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Moments, NoRoomTest,
                         ::testing::Values(NoRoom{"FullBeforeTheStart", true},
                                           NoRoom{"FullAfterTheStart", false}),
                         [](const auto& tested) { return std::string(tested.param.name); });

// An event log file garbled between a stop and a start, its first and closing lines whole: one
// event line made junk, or a block in its middle overwritten. Every other event is listed under
// its id, the damage is told by name and kept aside, no event of no kind appears, and the log the
// passes go on with reads whole.
struct Garbled {
    const char* name;
    bool block;
};

void PrintTo(const Garbled& c, std::ostream* out) {
    *out << c.name;
}

class GarbledLogTest : public EventReceiversTest, public ::testing::WithParamInterface<Garbled> {};

TEST_P(GarbledLogTest, KeepsEveryOtherEventListedAndTellsTheDamage) {
    StartAndAwaitTheLog();
    for (const char* disk : {"64/10", "64/11", "64/12", "64/15"}) {
        ASSERT_EQ(Shell({"-e", disk, "locate", "-quiet"}), 0) << disk;
        Create(disk);
        DeleteLast();
    }
    ASSERT_TRUE(Await([&] { return Logged(EVT_PD_LOCATE_START).size() == 4; }));
    kill(m_Pid, SIGTERM);
    ASSERT_EQ(WaitForExit(60s), 0) << Console();

    std::vector<std::string> lines;
    {
        std::istringstream text(Read(Log()));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
    }
    ASSERT_GT(lines.size(), 8u);
    // The lines hit: one in the middle, or the middle third overwritten across line ends.
    std::set<std::size_t> hit;
    std::string garbled;
    const std::size_t middle = lines.size() / 2;
    if (GetParam().block) {
        std::string whole;
        std::vector<std::size_t> starts;
        for (const std::string& line : lines) {
            starts.push_back(whole.size());
            whole += line + "\n";
        }
        const std::size_t from = whole.size() / 3, to = 2 * whole.size() / 3;
        for (std::size_t k = 0; k < lines.size(); ++k)
            if (starts[k] + lines[k].size() >= from && starts[k] < to)
                hit.insert(k);
        for (std::size_t at = from; at < to; ++at)
            whole[at] = static_cast<char>('!' + at % 50);
        garbled = whole;
    } else {
        hit.insert(middle);
        lines[middle] = "<Event EventID=\"\x01\xfe junk";
        for (const std::string& line : lines)
            garbled += line + "\n";
    }
    ASSERT_FALSE(hit.count(0) != 0 || hit.count(lines.size() - 1) != 0);
    std::vector<std::string> untouched;
    for (std::size_t k = 1; k + 1 < lines.size(); ++k)
        if (hit.count(k) == 0)
            untouched.push_back(lines[k]);
    const std::vector<std::string> kept = IdsOf(untouched);
    std::ofstream(Log().string(), std::ios::trunc | std::ios::binary) << garbled;

    StartAndAwaitTheLog();
    // A block overwritten across line ends makes one line of those it hit.
    const std::string told = "The record " + Log().string() + " could not be read whole: line";
    ASSERT_TRUE(Await([&] { return !ConsoleLine(told).empty(); })) << Console();
    EXPECT_NE(ConsoleLine(told).find("no whole event; they are kept in"), std::string::npos)
        << Console();
    EXPECT_TRUE(Await([&] { return SystemLogHolds(told); }));
    // Every event around the damage, listed under its id.
    const std::vector<std::string> rows = Rows();
    for (const std::string& id : kept)
        EXPECT_NE(std::find(rows.begin(), rows.end(), id), rows.end()) << id;
    // No event of no kind dated 1970.
    const std::string none = VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                                     "SELECT COUNT(*) FROM Event WHERE EVENT_ID = "
                                                     "'0' OR EVENT_ID = '';\n")
                                 .output;
    EXPECT_EQ(none, "0\n");
    // The damaged lines kept aside; the log goes on whole.
    EXPECT_FALSE(Read(InService(m_Root / "storage" / "RAIDLog.xml.damaged")).empty());
    std::size_t created = 0;
    for (const std::string& line : untouched)
        created += line.find("EventID=\"10080\"") != std::string::npos ? 1 : 0;
    Create("64/10");
    ASSERT_TRUE(Await([&] { return Logged(EVT_LD_CREATED).size() == created + 1; })) << Read(Log());
    std::istringstream text(Read(Log()));
    std::getline(text, lines[0]);
    for (std::string line; std::getline(text, line);)
        EXPECT_TRUE(line.rfind("<Event ", 0) == 0 || line == "</EventLog>") << line;
    Kill();
}

INSTANTIATE_TEST_SUITE_P(Damage, GarbledLogTest,
                         ::testing::Values(Garbled{"OneLineMadeJunk", false},
                                           Garbled{"TheMiddleThirdOverwritten", true}),
                         [](const auto& tested) { return std::string(tested.param.name); });

} // namespace
