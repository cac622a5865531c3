// The agent served through net-snmp end to end, on the loopback: the service (core, test plugin,
// SNMP data provider) in this process, then snmptrapd writing to a file, snmpd as the AgentX master
// (its socket in the test's folder, a read-only community and a trap sink) and vxsnmphost. A walk
// of the root matches the golden walk of the rich fixture, a bulk walk the same; a SET fails with
// notWritable; the core's test trap reaches snmptrapd; a restarted snmpd gets the agent back; a
// stopped service takes the progress cells away until it returns; the host's stop sends the
// agent's last trap.
#include "AgentServiceFixture.h"
#include "ChildProcess.h"
#include "Loopback.h"
#include "TempFolder.h"

#include "PiIds.h"

#include <boost/filesystem/operations.hpp>

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <fstream>
#include <future>
#include <regex>
#include <set>
#include <sstream>
#include <sys/wait.h>
#include <thread>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;

class AgentE2ETest : public AgentServiceTest {
protected:
    void SetUp() override {
        AgentServiceTest::SetUp();
        const fs::path build(std::getenv("VX_BUILD_DIR"));
        for (const char* library : {"vxmibagent.so", "vxsnmpapi.so", "vxbase.so"}) {
            if (!fs::exists(m_Root / "bin" / library))
                fs::create_symlink(build / "bin" / library, m_Root / "bin" / library);
        }
        fs::copy_file(build / "vxsnmphost", m_Root / "vxsnmphost");
        m_Snmp = m_Root / "snmp";
        fs::create_directories(m_Snmp);
        // net-snmp's programs keep their state and find their settings in the test's folder only;
        // the state goes to a folder of its own, since snmpd writes it under its settings' name.
        fs::create_directories(m_Snmp / "state");
        ::setenv("SNMP_PERSISTENT_DIR", (m_Snmp / "state").c_str(), 1);
        ::setenv("SNMPCONFPATH", m_Snmp.c_str(), 1);
        ::setenv("MIBS", "", 1);
        m_UdpPort = VxTest::FreePort();
        m_TrapPort = VxTest::FreePort();
        m_Socket = (m_Snmp / "agentx.sock").string();
        std::ofstream(m_Snmp / "snmpd.conf")
            << "agentAddress udp:127.0.0.1:" << m_UdpPort << "\nmaster agentx\nagentXSocket "
            << m_Socket << "\nagentXPerms 0600 0700\nagentXTimeout 5\n"
            << "rocommunity public 127.0.0.1\n"
            // A community that may write reaches the agent, which refuses every SET itself.
            << "rwcommunity private 127.0.0.1 " << Root() << "\n"
            << "trap2sink 127.0.0.1:" << m_TrapPort << " public\n";
        std::ofstream(m_Snmp / "snmptrapd.conf") << "disableAuthorization yes\n";
        // A trap sink sized for a burst, as a manager that receives one sizes it: the datagrams a
        // slow moment of snmptrapd leaves in its socket must not overflow the default buffer.
        if (m_LargeSinkBuffer)
            std::ofstream(m_Snmp / "snmp.conf") << "serverRecvBuf 4194304\n";
        if (m_AgentTrace)
            std::ofstream(m_Root / "bin" / "vxmibagent.ini", std::ios::app)
                << "[Debug]\nFileDebugLevel=3\nTraceFile=" << AgentTrace() << "\n";
        m_Log =
            ::open((m_Snmp / "peers.log").c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);

        std::vector<std::string> trapDaemon = {"/usr/sbin/snmptrapd",
                                               "-f",
                                               "-c",
                                               (m_Snmp / "snmptrapd.conf").string(),
                                               "-On",
                                               "-Lf",
                                               Traps(),
                                               "udp:127.0.0.1:" + std::to_string(m_TrapPort)};
        m_TrapDaemon = VxTest::Spawn(trapDaemon, -1, m_Log);
        ASSERT_TRUE(
            Within(30, [&] { return Read(Traps()).find("NET-SNMP") != std::string::npos; }));
        StartSnmpd();
        if (m_StartHost)
            m_Host = VxTest::Spawn(
                {(m_Root / "vxsnmphost").string(), "--agentx", m_Socket, "--ping", "1"}, -1, m_Log);
    }

    void TearDown() override {
        for (pid_t* pid : {&m_Host, &m_Snmpd, &m_TrapDaemon}) {
            if (*pid > 0)
                VxTest::Stop(*pid);
            *pid = -1;
        }
        if (m_Log >= 0)
            ::close(m_Log);
        if (HasFailure())
            std::cerr << Read((m_Snmp / "peers.log").string()) << Read(Traps())
                      << Read((m_Snmp / "snmpd.log").string());
        AgentServiceTest::TearDown();
    }

    void StartSnmpd() {
        fs::remove(m_Socket);
        m_Snmpd = VxTest::Spawn(
            {"/usr/sbin/snmpd", "-f", "-C", "-c", (m_Snmp / "snmpd.conf").string(), "-Lf",
             (m_Snmp / "snmpd.log").string(), "-p", (m_Snmp / "snmpd.pid").string()},
            -1, m_Log);
        ASSERT_TRUE(Within(30, [&] { return fs::exists(m_Socket); }));
    }

    std::string Traps() const { return (m_Snmp / "traps.log").string(); }
    std::string AgentTrace() const { return (m_Snmp / "agent.trace").string(); }

    // How often the text occurs in the file.
    static size_t Occurrences(const std::string& file, const std::string& text) {
        return Count(Read(file), text);
    }
    static size_t Count(const std::string& all, const std::string& text) {
        size_t count = 0;
        for (size_t at = all.find(text); at != std::string::npos; at = all.find(text, at + 1))
            ++count;
        return count;
    }

    // The trap of an event number, as snmptrapd writes it: the notification's OID, then a tab.
    static std::string TrapOf(int number) {
        return "OID: ." + Root() + ".2.0." + std::to_string(number) + "\t";
    }

    static std::string Read(const std::string& file) {
        std::ifstream in(file);
        std::stringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Polls the condition every 100 ms for at most seconds.
    static bool Within(int seconds, const std::function<bool()>& condition) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
        while (!condition()) {
            if (std::chrono::steady_clock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return true;
    }

    // A net-snmp tool against snmpd: its output, or "" when it failed.
    std::string Tool(const std::string& tool, const std::vector<std::string>& more,
                     const std::string& community = "public") {
        std::vector<std::string> arguments{"/usr/bin/" + tool,
                                           "-v2c",
                                           "-c",
                                           community,
                                           "-On",
                                           "-t",
                                           "5",
                                           "-r",
                                           "0",
                                           "127.0.0.1:" + std::to_string(m_UdpPort)};
        arguments.insert(arguments.end(), more.begin(), more.end());
        int status = -1;
        std::string out = VxTest::Output(arguments, status);
        return status == 0 ? out : "";
    }

    // The walk with the values that depend on the build and the machine masked.
    std::string Masked(const std::string& walk) const {
        const std::string root = "." + Root();
        std::regex build("^(\\" + root + "\\.1\\.1\\.4\\.0 = ).*$", std::regex::multiline);
        std::regex hosts("^(\\" + root + "\\.1\\.4\\.2\\.1\\.26\\.[0-9]+ = ).*$",
                         std::regex::multiline);
        std::string masked = std::regex_replace(walk, build, "$1*");
        masked = std::regex_replace(masked, hosts, "$1*");
        return std::regex_replace(masked, std::regex(root.substr(1)), "ROOT");
    }

    // The MIB objects a walk went through: each scalar, and the column of each table cell.
    std::set<std::string> WalkedObjects(const std::string& walk) const {
        std::set<std::string> objects;
        std::istringstream lines(walk);
        const std::string root = "." + Root() + ".";
        for (std::string line; std::getline(lines, line);) {
            if (line.rfind(root, 0) != 0)
                continue;
            std::vector<std::string> ids;
            std::istringstream oid(line.substr(root.size(), line.find(' ') - root.size()));
            for (std::string id; std::getline(oid, id, '.');)
                ids.push_back(id);
            const bool cell = ids.size() > 4 && ids[2] != "1" && ids[3] == "1";
            std::string object;
            for (size_t i = 0; i < (cell ? 5 : ids.size()); ++i)
                object += (i ? "." : "") + ids[i];
            objects.insert(object);
        }
        return objects;
    }

    // The first column of the golden list of the MIB's objects.
    static std::set<std::string> GoldenObjects() {
        std::set<std::string> objects;
        std::istringstream lines(Read(AGENT_TEST_DATA "/mib-objects.txt"));
        for (std::string line; std::getline(lines, line);)
            objects.insert(line.substr(0, line.find(' ')));
        return objects;
    }

    static size_t Lines(const std::string& text) {
        return static_cast<size_t>(std::count(text.begin(), text.end(), '\n'));
    }

    // Whether SetUp starts the host of the RAID agent, and whether the agent writes its trace
    // (AgentTrace) at the level that shows each trap it queues.
    bool m_StartHost = true;
    bool m_AgentTrace = false;
    // Whether snmptrapd gets a receive buffer for bursts, or keeps the kernel's default.
    bool m_LargeSinkBuffer = true;
    fs::path m_Snmp;
    std::string m_Socket;
    unsigned m_UdpPort = 0;
    unsigned m_TrapPort = 0;
    int m_Log = -1;
    pid_t m_TrapDaemon = -1;
    pid_t m_Snmpd = -1;
    pid_t m_Host = -1;
};

TEST_F(AgentE2ETest, ManagersReadTheMibAndReceiveTheTraps) {
    std::string walk;
    ASSERT_TRUE(Within(60, [&] {
        walk = Tool("snmpwalk", {Root()});
        return Lines(walk) == RICH_OBJECTS;
    })) << walk;
    const std::string golden = Read(AGENT_TEST_DATA "/rich-walk.txt");
    EXPECT_EQ(Masked(walk), golden);
    EXPECT_EQ(WalkedObjects(walk), GoldenObjects());
    EXPECT_EQ(Tool("snmpbulkwalk", {"-Cr25", Root()}), walk);

    // With the MIB module the build writes, a manager's walk names every object.
    int walked = -1;
    const std::string named =
        VxTest::Output({"/usr/bin/snmpwalk", "-v2c", "-c", "public", "-t", "5", "-r", "0", "-M",
                        std::string(std::getenv("VX_BUILD_DIR")) + "/snmp", "-m", "ZELT-MIB",
                        "127.0.0.1:" + std::to_string(m_UdpPort), "ZELT-MIB::zeltMib"},
                       walked);
    EXPECT_EQ(walked, 0);
    EXPECT_EQ(Lines(named), RICH_OBJECTS);
    std::istringstream namedLines(named);
    for (std::string line; std::getline(namedLines, line);)
        EXPECT_EQ(line.rfind("ZELT-MIB::zelt", 0), 0u) << line;
    EXPECT_NE(named.find("ZELT-MIB::zeltCtrlModelName.1 = STRING: "), std::string::npos) << named;

    // Every object refuses a SET; the read-only community is refused by snmpd itself.
    const std::string progress = Root() + ".1.6.2.1.9.1.1";
    const auto set = [&](const std::string& community, const std::string& oid) {
        int status = -1;
        const std::string out = VxTest::OutputWithErrors(
            {"/usr/bin/snmpset", "-v2c", "-c", community, "-On", "-t", "5", "-r", "0",
             "127.0.0.1:" + std::to_string(m_UdpPort), oid, "i", "5"},
            status);
        EXPECT_NE(status, 0) << oid;
        return out;
    };
    EXPECT_NE(set("private", progress).find("notWritable"), std::string::npos);
    EXPECT_NE(set("private", Root() + ".1.3.4.0").find("notWritable"), std::string::npos);
    EXPECT_NE(set("public", progress).find("noAccess"), std::string::npos);

    // The core's test trap reaches the trap sink.
    ASSERT_EQ(RunCoreOperation(PI::OP_SEND_TEST_TRAP), 0);
    const std::string testTrap = Root() + ".2.0.5";
    EXPECT_TRUE(Within(30, [&] { return Read(Traps()).find(testTrap) != std::string::npos; }))
        << Read(Traps());

    // snmpd restarts: the host finds it again and registers the agent once more.
    VxTest::Stop(m_Snmpd);
    StartSnmpd();
    EXPECT_TRUE(Within(30, [&] { return Lines(Tool("snmpwalk", {Root()})) == RICH_OBJECTS; }));

    // The service stops: the progress cells lose their values until it is back.
    StopService();
    EXPECT_TRUE(Within(30, [&] {
        return Tool("snmpget", {progress}).find("No Such Instance") != std::string::npos;
    }));
    StartService();
    EXPECT_TRUE(Within(
        90, [&] { return Tool("snmpget", {progress}).find("INTEGER: 100") != std::string::npos; }));

    // The host's stop sends the agent's last trap.
    VxTest::Stop(m_Host);
    m_Host = -1;
    EXPECT_TRUE(
        Within(30, [&] { return Read(Traps()).find(Root() + ".2.0.3") != std::string::npos; }));
}

// The host and its agent start only when the test says so.
class AgentLateAttachTest : public AgentE2ETest {
protected:
    AgentLateAttachTest() { m_StartHost = false; }
};

// The service restarts and raises an event before any agent is attached; the agent that attaches
// later turns it into a trap all the same.
TEST_F(AgentLateAttachTest, AnEventRaisedBeforeTheAgentAttachesBecomesATrapOnceItDoes) {
    StopService();
    // The battery's plugin reports a failure as it starts.
    const fs::path state = m_Root / "bin" / "plgtest.json";
    const std::string fixture = Read(state.string());
    std::smatch events;
    ASSERT_TRUE(std::regex_search(fixture, events, std::regex("\"events\"\\s*:\\s*\\[\\s*\\]")));
    std::ofstream(state) << events.prefix()
                         << R"("events": [{"event": "EVT_BATTERY_FAILED", "severity": 4, )"
                            R"("object": 30, "placeholders": ["Test adapter 0"]}])"
                         << events.suffix();
    StartService();
    // The core hands its test trap only to the provider's clients: there is one already.
    ASSERT_EQ(RunCoreOperation(PI::OP_SEND_TEST_TRAP), 0);
    const std::string testTrap = Root() + ".2.0.5";
    const std::string batteryTrap = Root() + ".2.0." + std::to_string(PI::EVT_BATTERY_FAILED);
    const std::string connected = Root() + ".2.0.2";
    EXPECT_EQ(Read(Traps()).find(connected), std::string::npos) << Read(Traps());

    m_Host = VxTest::Spawn({(m_Root / "vxsnmphost").string(), "--agentx", m_Socket, "--ping", "1"},
                           -1, m_Log);
    EXPECT_TRUE(Within(60, [&] {
        const std::string traps = Read(Traps());
        return traps.find(connected) != std::string::npos &&
               traps.find(testTrap) != std::string::npos &&
               traps.find(batteryTrap) != std::string::npos;
    })) << Read(Traps());
    // Once: the provider's session took the kept event, it was not sent twice.
    EXPECT_TRUE(Within(30, [&] { return Lines(Tool("snmpwalk", {Root()})) == RICH_OBJECTS; }));
    const std::string traps = Read(Traps());
    EXPECT_EQ(traps.find(testTrap), traps.rfind(testTrap)) << traps;
    EXPECT_EQ(traps.find(batteryTrap), traps.rfind(batteryTrap)) << traps;
}

// More events than a start of the largest machine raises (an event for each of 32 x 256 drives,
// and those of the adapters and the service).
constexpr int BURST_EVENTS = 8300;

// A start raises a burst of events before any agent is attached: each becomes one trap at the
// sink, none lost on the way through the core, the provider, the agent, the host and snmpd.
TEST_F(AgentLateAttachTest, EveryEventOfAStartBurstBecomesExactlyOneTrap) {
    StopService();
    const fs::path state = m_Root / "bin" / "plgtest.json";
    const std::string fixture = Read(state.string());
    std::smatch events;
    ASSERT_TRUE(std::regex_search(fixture, events, std::regex("\"events\"\\s*:\\s*\\[\\s*\\]")));
    const auto mark = [](int n) {
        char text[32];
        std::snprintf(text, sizeof(text), "\"burst-%05d\"", n);
        return std::string(text);
    };
    std::string burst;
    for (int n = 0; n < BURST_EVENTS; ++n) {
        burst +=
            std::string(n ? ", " : "") +
            R"({"event": "EVT_BATTERY_FAILED", "severity": 4, "object": 30, "placeholders": [)" +
            mark(n) + "]}";
    }
    std::ofstream(state) << events.prefix() << "\"events\": [" << burst << "]" << events.suffix();
    StartService();
    m_Host = VxTest::Spawn({(m_Root / "vxsnmphost").string(), "--agentx", m_Socket, "--ping", "1"},
                           -1, m_Log);

    const std::string batteryTrap = TrapOf(PI::EVT_BATTERY_FAILED);
    size_t received = 0;
    EXPECT_TRUE(Within(300,
                       [&] {
                           received = Occurrences(Traps(), batteryTrap);
                           return received >= static_cast<size_t>(BURST_EVENTS);
                       }))
        << received << " of " << BURST_EVENTS << " traps received";
    const std::string traps = Read(Traps());
    int missing = 0;
    int repeated = 0;
    for (int n = 0; n < BURST_EVENTS; ++n) {
        const std::string text = mark(n);
        const size_t first = traps.find(text);
        if (first == std::string::npos)
            ++missing;
        else if (traps.find(text, first + 1) != std::string::npos)
            ++repeated;
    }
    EXPECT_EQ(missing, 0);
    EXPECT_EQ(repeated, 0);
    EXPECT_EQ(Occurrences(Traps(), batteryTrap), static_cast<size_t>(BURST_EVENTS));
}

// The agent writes its trace, so the test sees when it has queued a trap.
class AgentTracedTest : public AgentE2ETest {
protected:
    AgentTracedTest() {
        m_AgentTrace = true;
        m_StartHost = false;
    }
    // The host, its messages in the peers' log.
    void StartHost() {
        m_Host =
            VxTest::Spawn({(m_Root / "vxsnmphost").string(), "--agentx", m_Socket, "--ping", "1"},
                          -1, m_Log, false, true);
    }
};

// The rich fixture's adapters (plgtest's module 320) and their logical drives.
constexpr std::uint64_t FIRST_ADAPTER = (320ull << 48) | 2;
constexpr std::uint64_t SECOND_ADAPTER = (320ull << 48) | 40;

// snmpd is killed; a logical drive is deleted and the core's test trap sent while it is down, and
// the agent turns both into traps meanwhile: once snmpd is back and the host has registered again,
// both reach the sink, each once.
TEST_F(AgentTracedTest, ChangesMadeWhileSnmpdIsDownBecomeTrapsOnceItIsBack) {
    StartHost();
    ASSERT_TRUE(Within(60, [&] { return Lines(Tool("snmpwalk", {Root()})) == RICH_OBJECTS; }));
    const std::string deletedTrap = TrapOf(PI::EVT_LOGICALDRIVE_DELETED);
    const std::string testTrap = TrapOf(PI::EVT_TEST_TRAP);
    ASSERT_EQ(Occurrences(Traps(), deletedTrap), 0u);
    ASSERT_EQ(Occurrences(Traps(), testTrap), 0u);

    const std::string disconnected = "AgentX master disconnected us";
    const std::string peers = (m_Snmp / "peers.log").string();
    const size_t disconnects = Occurrences(peers, disconnected);
    ::kill(m_Snmpd, SIGKILL);
    ::waitpid(m_Snmpd, nullptr, 0);
    m_Snmpd = -1;
    ASSERT_TRUE(Within(60, [&] { return Occurrences(peers, disconnected) > disconnects; }))
        << Read(peers);

    const std::string queued = "CreateTrap(): queue trap parameters";
    const size_t before = Occurrences(AgentTrace(), queued);
    ASSERT_EQ(RunOperation(FIRST_ADAPTER, PI::OP_DELETE_LAST_LOGICAL_DRIVE), 0);
    ASSERT_EQ(RunCoreOperation(PI::OP_SEND_TEST_TRAP), 0);
    // Both are the agent's traps now, while no master holds the host's session.
    ASSERT_TRUE(Within(60, [&] { return Occurrences(AgentTrace(), queued) >= before + 2; }))
        << Read(AgentTrace());

    StartSnmpd();
    EXPECT_TRUE(Within(60, [&] {
        return Occurrences(Traps(), deletedTrap) >= 1 && Occurrences(Traps(), testTrap) >= 1;
    })) << Read(Traps());
    // The MIB shows the change the trap announced.
    EXPECT_NE(Tool("snmpget", {Root() + ".1.6.1.0"}).find("INTEGER: 2"), std::string::npos);
    EXPECT_EQ(Occurrences(Traps(), deletedTrap), 1u) << Read(Traps());
    EXPECT_EQ(Occurrences(Traps(), testTrap), 1u) << Read(Traps());
}

// The service restarts and a logical drive is deleted as soon as it runs, three times: a manager
// that reads the MIB when the trap comes reads the count the trap announced, at once.
TEST_F(AgentE2ETest, AManagerThatReadsTheMibOnATrapReadsTheStateItAnnounced) {
    ASSERT_TRUE(Within(60, [&] { return Lines(Tool("snmpwalk", {Root()})) == RICH_OBJECTS; }));
    const std::string count = Root() + ".1.6.1.0";
    ASSERT_NE(Tool("snmpget", {count}).find("INTEGER: 3"), std::string::npos);
    const std::string deletedTrap = TrapOf(PI::EVT_LOGICALDRIVE_DELETED);
    const std::uint64_t adapters[] = {FIRST_ADAPTER, FIRST_ADAPTER, SECOND_ADAPTER};
    for (size_t round = 0; round < std::size(adapters); ++round) {
        StopService();
        StartService();
        ASSERT_EQ(RunOperation(adapters[round], PI::OP_DELETE_LAST_LOGICAL_DRIVE), 0);
        ASSERT_TRUE(Within(60, [&] { return Occurrences(Traps(), deletedTrap) > round; }))
            << Read(Traps());
        const std::string left = "INTEGER: " + std::to_string(2 - round);
        // One read as the trap comes, no second chance.
        const std::string read = Tool("snmpget", {count});
        EXPECT_NE(read.find(left), std::string::npos) << "round " << round << ": " << read;
        const std::string column = "." + Root() + ".1.6.2.1.1";
        const std::string rows = Tool("snmpwalk", {column});
        EXPECT_EQ(Count(rows, column + "."), 2 - round) << "round " << round << ": " << rows;
    }
}

// A change's pass still reads the plugin's topology, which the plugin holds, while another
// client's change wakes every client of the core: the deletion's trap comes only with the tables
// that show it, and a manager that reads the MIB on it reads two logical drives.
TEST_F(AgentE2ETest, ATrapComesOnlyWithTheTablesThatShowItsChange) {
    StopService();
    const std::string release = (m_Root / "topology.release").string();
    std::ofstream(release) << "";
    const fs::path state = m_Root / "bin" / "plgtest.json";
    std::string text = Read(state.string());
    const std::string none = "\"delays\": []";
    ASSERT_NE(text.find(none), std::string::npos);
    text.replace(text.find(none), none.size(),
                 R"("delays": [{"command": 4, "milliseconds": 60000, "until": ")" + release +
                     "\"}]");
    std::ofstream(state) << text;
    StartService();
    ASSERT_TRUE(Within(60, [&] { return Lines(Tool("snmpwalk", {Root()})) == RICH_OBJECTS; }));
    const std::string count = Root() + ".1.6.1.0";
    ASSERT_NE(Tool("snmpget", {count}).find("INTEGER: 3"), std::string::npos);

    // The pass of the deletion fetches its events, then holds in the topology read.
    fs::remove(release);
    const std::string journal = (m_Root / "bin" / "plgtest.journal").string();
    const std::string eventFetch = "\"operation\":50002";
    const size_t fetches = Occurrences(journal, eventFetch);
    std::future<int> removed = std::async(std::launch::async, [&] {
        return RunOperation(FIRST_ADAPTER, PI::OP_DELETE_LAST_LOGICAL_DRIVE);
    });
    const bool held = Within(60, [&] { return Occurrences(journal, eventFetch) > fetches; });
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(61, 0, 100, 1);
    const int set = held ? SetProperty(FIRST_ADAPTER, rate) : -1;
    std::ofstream(release) << "";
    ASSERT_TRUE(held);
    ASSERT_EQ(set, 0);
    ASSERT_EQ(removed.get(), 0);

    const std::string deletedTrap = TrapOf(PI::EVT_LOGICALDRIVE_DELETED);
    ASSERT_TRUE(Within(60, [&] { return Occurrences(Traps(), deletedTrap) == 1; }))
        << Read(Traps());
    const std::string read = Tool("snmpget", {count});
    EXPECT_NE(read.find("INTEGER: 2"), std::string::npos) << read;
}

// The flood agent's objects under ROOT.1 (FloodAgent.cpp).
constexpr size_t FLOOD_OBJECTS = 200;
constexpr unsigned long FLOOD_TRAPS = 10000;

// The host serves the flood agent, started by the test, instead of the RAID agent.
class AgentFloodTest : public AgentE2ETest {
protected:
    AgentFloodTest() { m_StartHost = false; }
};

TEST_F(AgentFloodTest, ABurstOfTrapsLeavesSnmpdAndTheHostAnswering) {
    const std::string outTraps = "1.3.6.1.2.1.11.29.0";
    const auto sent = [&] {
        const std::string value = Tool("snmpget", {"-Oqv", outTraps});
        return value.empty() ? 0ul : std::stoul(value);
    };
    // snmpd's start trap went to the sink before.
    const unsigned long before = sent();
    ASSERT_GT(before, 0ul);

    ::setenv("VX_TEST_TRAPS", std::to_string(FLOOD_TRAPS).c_str(), 1);
    m_Host = VxTest::Spawn(
        {(m_Root / "vxsnmphost").string(), "--agentx", m_Socket, "--ping", "1", "--agent",
         (fs::path(std::getenv("VX_BUILD_DIR")) / "bin/vxflood_agent.so").string()},
        -1, m_Log);
    ::unsetenv("VX_TEST_TRAPS");
    // While the traps go through snmpd, it answers for its own MIB and, once the host has
    // registered the agent, for the agent. A loaded machine may be slow, never silent.
    int walks = 0;
    int ownFailed = 0;
    int agentFailed = 0;
    bool registered = false;
    unsigned long count = 0;
    EXPECT_TRUE(
        Within(300,
               [&] {
                   const bool own = Lines(Tool("snmpwalk", {"-t", "30", "1.3.6.1.2.1.1"})) > 5;
                   const bool agent =
                       Lines(Tool("snmpbulkwalk", {"-t", "30", Root() + ".1"})) == FLOOD_OBJECTS;
                   ++walks;
                   registered = registered || agent;
                   ownFailed += own ? 0 : 1;
                   agentFailed += registered && !agent ? 1 : 0;
                   count = std::max(sent(), before) - before;
                   return count >= FLOOD_TRAPS && registered;
               }))
        << count << " traps sent";
    EXPECT_EQ(count, FLOOD_TRAPS);
    EXPECT_EQ(ownFailed, 0) << walks << " walks";
    EXPECT_EQ(agentFailed, 0) << walks << " walks";
}

// Debian's snmptrapd as it is shipped, with the kernel's default receive buffer: the host paces
// the traps of a burst so that it receives every one, burst after burst.
class AgentStockSinkTest : public AgentE2ETest {
protected:
    AgentStockSinkTest() {
        m_StartHost = false;
        m_LargeSinkBuffer = false;
    }
};

// A start of the largest machine: 32 adapters of 256 drives, an event for each.
constexpr unsigned long STOCK_BURST = 8192;
constexpr int STOCK_BURSTS = 2;

TEST_F(AgentStockSinkTest, EveryTrapOfRepeatedBurstsReachesASinkWithTheDefaultBuffer) {
    const std::string outTraps = "1.3.6.1.2.1.11.29.0";
    const auto sent = [&] {
        const std::string value = Tool("snmpget", {"-Oqv", outTraps});
        return value.empty() ? 0ul : std::stoul(value);
    };
    // Each flood trap carries the text in all of its eight bindings.
    const auto received = [&] { return Occurrences(Traps(), "controller 3 appeared") / 8; };
    for (int burst = 1; burst <= STOCK_BURSTS; ++burst) {
        SCOPED_TRACE("burst " + std::to_string(burst));
        const unsigned long before = sent();
        ::setenv("VX_TEST_TRAPS", std::to_string(STOCK_BURST).c_str(), 1);
        const auto start = std::chrono::steady_clock::now();
        m_Host = VxTest::Spawn(
            {(m_Root / "vxsnmphost").string(), "--agentx", m_Socket, "--ping", "1", "--agent",
             (fs::path(std::getenv("VX_BUILD_DIR")) / "bin/vxflood_agent.so").string()},
            -1, m_Log);
        ::unsetenv("VX_TEST_TRAPS");
        // snmpd has sent them all once its count is up; the sink has them a moment later, or not.
        unsigned long relayed = 0;
        ASSERT_TRUE(Within(120,
                           [&] {
                               relayed = sent() - before;
                               return relayed >= STOCK_BURST;
                           }))
            << relayed << " traps relayed";
        const size_t expected = static_cast<size_t>(burst) * STOCK_BURST;
        size_t got = 0;
        Within(10, [&] { return (got = received()) >= expected; });
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(
            std::chrono::steady_clock::now() - start);
        EXPECT_EQ(got, expected) << expected - std::min(got, expected) << " traps of burst "
                                 << burst << " lost; the burst took " << took.count() << " ms";
        VxTest::Stop(m_Host);
        m_Host = -1;
    }
}

} // namespace
} // namespace DpTests
