// Every event the installed service has shown is kept in the event log file and reaches each
// receiver once across a kill -9: a RAID change killed at once after its DONE keeps its own event
// and is not taken for a change made while the service was down; the events kept before a kill
// that the mail and the system event log had not taken yet (after a change, and in a flood) are
// handed on once by the next start, with the mail server down before the kill; the events shown
// while the storage folder is full survive a kill at once after the space is back; and an event
// log file with a line or a block garbled keeps every other event listed and tells the damage.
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
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <memory>
#include <regex>
#include <set>
#include <sstream>
#include <string>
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

    // The plugin's state with that many events of the name raised at its start.
    void Flood(int count, const std::string& event = "EVT_BATTERY_FAILED") const {
        std::ifstream in(PLGTEST_FIXTURES "/basic.json");
        std::ostringstream text;
        text << in.rdbuf();
        std::string state = text.str();
        std::string events = "\"events\": [";
        for (int k = 0; k < count; ++k)
            events += std::string(k == 0 ? "" : ",") + R"({"event": ")" + event +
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

// The SNMP traps and the agent bridge across a kill -9 of the service, at their peers: snmptrapd
// behind snmpd and the agent host, and an agent's session on the bridge. The events raised before
// the kill that their receiver had not taken reach the peer once after the start, and those it had
// taken are not handed on again.
class PeersAfterAKillTest : public KilledReceiversTest {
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
        KilledReceiversTest::TearDown();
    }

    // snmptrapd as the sink of snmpd, the AgentX master, and the agent's host of the tree, whose
    // agent reaches the service on its port.
    void StartSnmpPeers() {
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
        m_Host = VxTest::Spawn(
            {(m_Root / "vxsnmphost").string(), "--agentx", socket, "--ping", "1"}, -1, m_PeersLog);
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
