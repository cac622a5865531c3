// The service an agent polls.
#include "AgentServiceFixture.h"

#include "MPX.h"
#include "Scb.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <sstream>

TLX::Misc::CModuleInfo& SNMP::RecordsModule() {
    return DpTests::MODULE_INFO;
}

namespace DpTests {

namespace fs = boost::filesystem;

void AgentServiceTest::SetUp() {
    DispatcherTest::SetUp();
    const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
    for (const char* library :
         {"vxcore.so", "vxstore.so", "vxplugin.so", "vxbasex.so", "vxsnmpsrc.so"}) {
        fs::create_symlink(build / library, m_Root / "bin" / library);
    }
    fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
    std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
    std::ofstream(m_Root / "DBG" / "trace.ini") << "[Trace]\n";
    std::ifstream fixture(PLGTEST_FIXTURES "/rich.json");
    std::stringstream text;
    text << fixture.rdbuf();
    std::ofstream(m_Root / "bin" / "plgtest.json") << text.str();
    WriteSettings(
        Keys("vxstore,vxcore,vxsnmpsrc", "Port=" + std::to_string(m_Listener.Port()) + "\n"),
        ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
            ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
            ModuleSection("vxsnmpsrc", "vxsnmpsrc", 267, m_ProviderStartMode));
    std::ofstream(m_Root / "bin" / "vxmibagent.ini")
        << "[Setup]\nPath=" << m_Root.string() << "\nVendorFile=" << (m_Root / "none").string()
        << "\n";
    StartService();
    m_Accepting = true;
    m_Acceptor = std::thread([this] {
        while (m_Accepting) {
            const int accepted = m_Listener.Accept(100);
            if (accepted < 0)
                continue;
            if (m_RejectConnections.load() > 0) {
                --m_RejectConnections;
                ::close(accepted);
                continue;
            }
            std::lock_guard<std::mutex> guard(m_DispatcherLock);
            if (m_pDispatcher)
                m_pDispatcher->NewConnection(accepted);
            else
                ::close(accepted);
        }
    });
}

void AgentServiceTest::TearDown() {
    m_Accepting = false;
    if (m_Acceptor.joinable())
        m_Acceptor.join();
    DispatcherTest::TearDown();
}

void AgentServiceTest::StartService() {
    {
        std::lock_guard<std::mutex> guard(m_DispatcherLock);
        ASSERT_EQ(Start(), 1u);
    }
    ASSERT_TRUE(PollUntil([&] {
        auto* core = static_cast<MPX::CDLL_Ecb_MPX*>(LoadedSymbol("vxcore.so", "_ZN3MPX4gEcbE"));
        return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
    }));
}

void AgentServiceTest::StopService() {
    std::lock_guard<std::mutex> guard(m_DispatcherLock);
    Stop();
    m_pDispatcher = nullptr;
}

std::unique_ptr<SNMP::CVelmarisRAIDAgent> AgentServiceTest::MakeAgent(unsigned retryMs,
                                                                      std::uint64_t holdFrom) {
    SNMP::AGENT_ENVIRONMENT environment;
    environment.moduleName = "vxmibagent";
    environment.modulePath = (m_Root / "bin" / "vxmibagent.so").string();
    environment.settingsPath = (m_Root / "bin" / "vxmibagent.ini").string();
    auto agent = std::make_unique<SNMP::CVelmarisRAIDAgent>(environment);
    agent->SetRetryInterval(retryMs);
    agent->SetStartTime(holdFrom);
    agent->AddMibRegion(Root(), "");
    int trapEvent = -1;
    SnmpApi::CSnmpOid region;
    EXPECT_TRUE(agent->ExtensionInit(0, &trapEvent, &region));
    return agent;
}

SnmpApi::CSnmpValue AgentServiceTest::Get(SNMP::CSnmpAgent& agent, const std::string& oid,
                                          int* status) {
    SnmpApi::SnmpVarBindList binds(1);
    SnmpApi::OidFromText(oid, binds[0].name);
    int error = 0;
    int index = 0;
    agent.ExtensionQuery(SnmpApi::PDU_GET, binds, error, index);
    if (status)
        *status = error;
    return binds[0].value;
}

bool AgentServiceTest::WaitForTables(SNMP::CVelmarisRAIDAgent& agent) {
    return PollUntil([&] { return agent.MibCount() == RICH_OBJECTS; });
}

int AgentServiceTest::RunCoreOperation(std::int32_t operation) {
    return RunOperation(0x0115000000000000ull, operation);
}

int AgentServiceTest::RunOperation(std::uint64_t object, std::int32_t operation) {
    using Create = PI::_ERROR_CODE (*)(MPX::IMPX**, bool);
    using Release = void (*)(MPX::IMPX**);
    auto create = reinterpret_cast<Create>(LoadedSymbol("vxcore.so", "createMPX"));
    auto release = reinterpret_cast<Release>(LoadedSymbol("vxcore.so", "releaseMPX"));
    if (!create || !release)
        return -1;
    MPX::IMPX* client = nullptr;
    if (create(&client, false) != PI::ERR_SUCCESS)
        return -1;
    client->Initialize({"agent test", 4999, false});
    PI::COperation op;
    op.SetID(operation);
    const int result = client->ExecuteOperation(object, op);
    release(&client);
    return result;
}

int AgentServiceTest::SetProperty(std::uint64_t object, PI::CProperty property) {
    using Create = PI::_ERROR_CODE (*)(MPX::IMPX**, bool);
    using Release = void (*)(MPX::IMPX**);
    auto create = reinterpret_cast<Create>(LoadedSymbol("vxcore.so", "createMPX"));
    auto release = reinterpret_cast<Release>(LoadedSymbol("vxcore.so", "releaseMPX"));
    if (!create || !release)
        return -1;
    MPX::IMPX* client = nullptr;
    if (create(&client, false) != PI::ERR_SUCCESS)
        return -1;
    client->Initialize({"agent test", 4999, false});
    PI::COperation force;
    force.SetID(PI::OP_FORCE_WRITE_ACCESS);
    int result = client->ExecuteOperation(0x0115000000000000ull, force);
    if (result == PI::ERR_SUCCESS)
        result = client->SetProperty(object, property);
    release(&client);
    return result;
}

} // namespace DpTests
