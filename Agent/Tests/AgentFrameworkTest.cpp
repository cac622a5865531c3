// The extension-agent framework over a small agent of the test's own: queries refused before the
// MIB is up, GETNEXT over failing objects and off the end of the region, SET's two phases, the
// regions, the one stop, the trap queue and the trap event; and the agent's debug trace file with
// its start banner.
#include "AgentDebug.h"
#include "AgentPlatform.h"
#include "SnmpAgent.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <poll.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace AgentTests {
namespace {

using SnmpApi::CSnmpOid;
using SnmpApi::SnmpVarBind;
using SnmpApi::SnmpVarBindList;

const std::string ROOT = "1.3.6.1.4.1.32473.2.49";

CSnmpOid Oid(const std::string& text) {
    CSnmpOid oid;
    EXPECT_TRUE(SnmpApi::OidFromText(text, oid)) << text;
    return oid;
}

class CTestAgent : public SNMP::CSnmpAgent {
public:
    explicit CTestAgent(const SNMP::AGENT_ENVIRONMENT& environment = {"testagent", "", ""})
        : SNMP::CSnmpAgent(environment) {}
    ~CTestAgent() override { ExtensionClose(); }

    void InitializeMib() override {
        std::unique_lock<std::mutex> lock(m_Lock);
        m_Released.wait(lock, [&] { return m_Release; });
        MibAddConstEntry(ROOT + ".1.1.0", "a", 1, SnmpApi::ASN_INTEGER, 0);
        MibAddVarTableEntry(
            ROOT + ".1.2.0", "broken", [](SnmpVarBind&, int) { return 5; }, {}, {}, {}, 0, 7, -1,
            -1, -1, -1);
        MibAddConstEntry(ROOT + ".1.3.0", "rw", 3, SnmpApi::ASN_INTEGER,
                         SNMP::MIB_ACCESS_READWRITE);
        MibAddConstEntry(ROOT + ".1.4.0", "last", "z", SnmpApi::ASN_OCTETSTRING, 0);
    }
    void CloseMib() override { ++m_Closed; }
    bool OnPreSnmpQuery(std::uint8_t, SnmpVarBindList&, int&, int&) override {
        ++m_Hooks;
        return true;
    }
    std::uint64_t TickCount() const override { return m_Ticks; }

    void Release() {
        {
            std::lock_guard<std::mutex> guard(m_Lock);
            m_Release = true;
        }
        m_Released.notify_all();
    }
    // Initialises with start reference 1000 and waits until queries are served.
    void Start() {
        int trapEvent = -1;
        CSnmpOid region;
        ASSERT_TRUE(ExtensionInit(1000, &trapEvent, &region));
        m_TrapEvent = trapEvent;
        EXPECT_EQ(SnmpApi::OidToText(region), ROOT);
        Release();
        for (int i = 0; i < 1000 && !RequestsEnabled(); ++i)
            usleep(5000);
        ASSERT_TRUE(RequestsEnabled());
    }

    std::mutex m_Lock;
    std::condition_variable m_Released;
    bool m_Release = false;
    int m_Closed = 0;
    int m_Hooks = 0;
    int m_TrapEvent = -1;
    std::uint64_t m_Ticks = 0;
};

class AgentFramework : public ::testing::Test {
protected:
    void SetUp() override { agent.AddMibRegion(ROOT, "RAID"); }

    bool Query(std::uint8_t type, SnmpVarBindList& binds, int& status, int& index) {
        return agent.ExtensionQuery(type, binds, status, index);
    }

    CTestAgent agent;
};

TEST_F(AgentFramework, QueriesBeforeTheMibIsUpAreRefusedWithoutTheHooks) {
    int trapEvent = -1;
    CSnmpOid region;
    ASSERT_TRUE(agent.ExtensionInit(0, &trapEvent, &region));
    SnmpVarBindList binds{{Oid(ROOT + ".1.1.0"), {}}};
    int status = 0;
    int index = 0;
    EXPECT_TRUE(Query(SnmpApi::PDU_GET, binds, status, index));
    EXPECT_EQ(status, SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME);
    EXPECT_EQ(index, 1);
    EXPECT_EQ(agent.m_Hooks, 0);
    agent.Release();
}

TEST_F(AgentFramework, GetNextSkipsFailingObjectsAndLeavesTheRegionAtTheEnd) {
    agent.Start();
    SnmpVarBindList binds{{Oid(ROOT + ".1.1.0"), {}}, {Oid(ROOT + ".1.4.0"), {}}};
    SnmpApi::ValueFromInt(binds[1].value, 77, SnmpApi::ASN_INTEGER);
    int status = -1;
    int index = -1;
    EXPECT_TRUE(Query(SnmpApi::PDU_GETNEXT, binds, status, index));
    EXPECT_EQ(status, 0);
    EXPECT_EQ(SnmpApi::OidToText(binds[0].name), ROOT + ".1.3.0");
    EXPECT_EQ(binds[0].value.number, 3);
    // Behind the last object: the region's end, the value untouched.
    EXPECT_EQ(SnmpApi::OidToText(binds[1].name), "1.3.6.1.4.1.32473.2.50");
    EXPECT_EQ(binds[1].value.number, 77);
    EXPECT_EQ(agent.m_Hooks, 1);
}

TEST_F(AgentFramework, SetChecksEveryBindingBeforeItChangesOne) {
    agent.Start();
    struct Case {
        std::vector<std::string> oids;
        bool result;
        int status;
        int index;
    } cases[] = {
        {{".1.9.0", ".1.3.0"}, false, SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME, 1},
        {{".1.3.0", ".1.1.0"}, true, SnmpApi::SNMP_ERRORSTATUS_READONLY, 2},
        {{".1.3.0"}, true, 0, 0},
    };
    for (const Case& c : cases) {
        SnmpVarBindList binds;
        for (const std::string& oid : c.oids) {
            binds.push_back({Oid(ROOT + oid), {}});
            SnmpApi::ValueFromInt(binds.back().value, 9, SnmpApi::ASN_INTEGER);
        }
        int status = -1;
        int index = -1;
        EXPECT_EQ(Query(SnmpApi::PDU_SET, binds, status, index), c.result) << c.oids[0];
        EXPECT_EQ(status, c.status) << c.oids[0];
        EXPECT_EQ(index, c.index) << c.oids[0];
        SnmpVarBindList read{{Oid(ROOT + ".1.3.0"), {}}};
        Query(SnmpApi::PDU_GET, read, status, index);
        // Only the last case, whose check passed, changed the value.
        EXPECT_EQ(read[0].value.number, c.status == 0 ? 9 : 3) << c.oids[0];
    }
    SnmpVarBindList binds{{Oid(ROOT + ".1.1.0"), {}}};
    int status = -1;
    int index = -1;
    EXPECT_FALSE(Query(0xA5, binds, status, index));
    EXPECT_EQ(status, 0);
}

TEST_F(AgentFramework, RegionsAreHandedOutOnceAndTheAgentStopsOnce) {
    agent.AddMibRegion(ROOT + ".7", "");
    agent.Start();
    CSnmpOid region;
    EXPECT_TRUE(agent.ExtensionInitEx(&region));
    EXPECT_EQ(SnmpApi::OidToText(region), ROOT + ".7");
    EXPECT_FALSE(agent.ExtensionInitEx(&region));
    EXPECT_TRUE(region.empty());
    agent.ExtensionClose();
    agent.ExtensionClose();
    EXPECT_EQ(agent.m_Closed, 1);
    // Stopped: queries are refused, the MIB is gone.
    SnmpVarBindList binds{{Oid(ROOT + ".1.1.0"), {}}};
    int status = 0;
    int index = 0;
    EXPECT_TRUE(agent.ExtensionQuery(SnmpApi::PDU_GET, binds, status, index));
    EXPECT_EQ(status, SnmpApi::SNMP_ERRORSTATUS_NOSUCHNAME);
    EXPECT_EQ(agent.MibCount(), 0u);
}

TEST_F(AgentFramework, TrapsReachTheHostInTheirOrderAfterTheTrapEvent) {
    agent.Start();
    CSnmpOid enterprise;
    int generic = 0;
    int specific = 0;
    std::uint32_t stamp = 0;
    SnmpVarBindList binds{{Oid("1.2"), {}}};
    EXPECT_FALSE(agent.ExtensionTrap(enterprise, generic, specific, stamp, binds));
    EXPECT_TRUE(enterprise.empty());
    EXPECT_TRUE(binds.empty());

    pollfd readable{agent.m_TrapEvent, POLLIN, 0};
    EXPECT_EQ(::poll(&readable, 1, 0), 0);
    SnmpVarBindList two(2);
    two[0].name = Oid(ROOT + ".2.1.1.0");
    for (int number : {10012, 2, 3})
        EXPECT_TRUE(agent.CreateTrap(ROOT + ".2", number, number == 2 ? nullptr : &two));
    EXPECT_EQ(::poll(&readable, 1, 0), 1);
    agent.m_Ticks = 50000;
    for (int number : {10012, 2, 3}) {
        ASSERT_TRUE(agent.ExtensionTrap(enterprise, generic, specific, stamp, binds));
        EXPECT_EQ(SnmpApi::OidToText(enterprise), ROOT + ".2");
        EXPECT_EQ(generic, 6);
        EXPECT_EQ(specific, number);
        EXPECT_EQ(binds.size(), number == 2 ? 0u : 2u);
        EXPECT_EQ(stamp, 4000u);
    }
    EXPECT_FALSE(agent.ExtensionTrap(enterprise, generic, specific, stamp, binds));
}

TEST_F(AgentFramework, AFullTrapQueueDropsItsOldestTrapsWithOneTraceLine) {
    VxTest::TempFolder temp("vxagent");
    const std::string trace = temp.File("agent.log");
    temp.Write("agent.ini",
               "[Debug]\nFileDebugLevel=1\nTraceFileLimit=10\nTraceFile=" + trace + "\n");
    SNMP::gDebug.Init("testagent", temp.File("agent.ini"), false);
    agent.Start();
    const int queued = static_cast<int>(SNMP::CSnmpAgent::MAX_QUEUED_TRAPS) + 3;
    for (int number = 1; number <= queued; ++number)
        ASSERT_TRUE(agent.CreateTrap(ROOT + ".2", number, nullptr));
    CSnmpOid enterprise;
    int generic = 0;
    int specific = 0;
    std::uint32_t stamp = 0;
    SnmpVarBindList binds;
    std::vector<int> handed;
    while (agent.ExtensionTrap(enterprise, generic, specific, stamp, binds))
        handed.push_back(specific);
    SNMP::gDebug.Init("", "", false);
    ASSERT_EQ(handed.size(), SNMP::CSnmpAgent::MAX_QUEUED_TRAPS);
    EXPECT_EQ(handed.front(), 4);
    EXPECT_EQ(handed.back(), queued);
    const std::string text = VxTest::TempFolder::Read(trace);
    const std::string line = "oldest traps dropped";
    const size_t first = text.find(line);
    EXPECT_NE(first, std::string::npos) << text;
    EXPECT_EQ(text.find(line, first + 1), std::string::npos) << text;
}

TEST(AgentDebug, TraceFileIsPrivateNeverFollowsALinkAndMovesAsideAtItsLimit) {
    VxTest::TempFolder temp("vxagent");
    const std::string trace = temp.File("agent.log");
    temp.Write("agent.ini",
               "[Debug]\nFileDebugLevel=3\nTraceFileLimit=1\nTimeStampOn=1\nTraceFile=" + trace +
                   "\n");
    SNMP::CDebug debug;
    debug.Init("vxmibagent", temp.File("agent.ini"), false);
    ASSERT_TRUE(debug.IsOn());
    debug.Trace(3, "\n\nabc %d", 7);
    debug.Trace(4, "\nnot written");
    std::string text = VxTest::TempFolder::Read(trace);
    EXPECT_EQ(text.substr(0, 3), "\n\n[");
    EXPECT_NE(text.find("] abc 7"), std::string::npos) << text;
    EXPECT_EQ(text.find("not written"), std::string::npos);
    struct stat info {};
    ASSERT_EQ(::stat(trace.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // At the limit the file becomes "<name>.txt" and a new one begins.
    temp.Write("agent.log", std::string(1 << 20, 'x'));
    debug.Trace(1, "\nfresh");
    EXPECT_EQ(VxTest::TempFolder::Read(trace + ".txt").size(), 1u << 20);
    EXPECT_NE(VxTest::TempFolder::Read(trace).find("fresh"), std::string::npos);

    // A link in the trace file's place is not written through.
    ::unlink(trace.c_str());
    temp.Write("target", "");
    ASSERT_EQ(::symlink(temp.File("target").c_str(), trace.c_str()), 0);
    debug.Trace(1, "\nsecret");
    EXPECT_EQ(VxTest::TempFolder::Read(temp.File("target")), "");
}

TEST(AgentDebug, StartBannerNamesTheModuleTheMachineItsSystemAndTheAgentsFiles) {
    VxTest::TempFolder temp("vxagent");
    const std::string trace = temp.File("agent.log");
    temp.Write("agent.ini", "[Debug]\nFileDebugLevel=2\nTraceFile=" + trace + "\n");
    std::filesystem::create_directories(temp / "root/etc");
    temp.Write("root/etc/os-release", "NAME=\"Fixture\"\nPRETTY_NAME=\"Fixture Linux 9\"\n");
    const std::string root = SNMP::SetSystemRoot(temp.File("root"));
    SNMP::gDebug.Init("testagent", temp.File("agent.ini"), false);
    CTestAgent agent({"testagent", "/opt/vx/bin/testagent.so", temp.File("agent.ini")});
    agent.WriteStartBanner();
    SNMP::gDebug.Init("", "", false);
    SNMP::SetSystemRoot(root);

    // Each line begins with its line feed: the last one is ended here.
    const std::string text = VxTest::TempFolder::Read(trace) + "\n";
    EXPECT_EQ(text.find("\n\n*** SNMP agent module \"testagent\" loaded ***\n"), 0u) << text;
    utsname names{};
    ASSERT_EQ(::uname(&names), 0);
    // Each line's label stands right-aligned before its colon.
    const std::pair<std::string, std::string> lines[] = {
        {"Computer name", SNMP::ComputerName()},
        {"Operating system", "Fixture Linux 9"},
        {"OS platform", names.machine},
        {"Agent description", SNMP::AgentDescription()},
        {"Company name", SNMP::AgentCompany()},
        {"Agent version", SNMP::AgentVersion()},
        {"Encoding", "MBC"},
        {"Build date/time", SNMP::AgentBuildTime()},
        {"Module path", "/opt/vx/bin/testagent.so"},
        {"Settings file", temp.File("agent.ini")},
    };
    for (const auto& [label, value] : lines) {
        EXPECT_FALSE(value.empty()) << label;
        EXPECT_NE(
            text.find("\n" + std::string(17 - label.size(), ' ') + label + ": " + value + "\n"),
            std::string::npos)
            << label << "\n"
            << text;
    }
}

} // namespace
} // namespace AgentTests
