// The service an agent polls: a dispatcher of the test's install tree with the core, the test
// plugin over its rich fixture and the SNMP data provider, served on a loopback port whose
// connections a thread of the fixture hands to the dispatcher, as the service host does. The
// settings make that port the agent's (bin/vxloader.ini), and the agent's settings file
// (bin/vxmibagent.ini) keeps the management services' hold off.
#pragma once

#include "DispatcherFixture.h"
#include "LoopbackSupport.h"

#include "KOVA_MIB.h"
#include "PiObjects.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <thread>

namespace DpTests {

// The MIB's objects over the rich fixture: the agent information and the seven scalars, then two
// controllers, twelve devices, three logical drives and seven contents rows.
inline constexpr size_t RICH_OBJECTS = 4 + 7 + 2 * 28 + 12 * 31 + 3 * 20 + 7 * 8;

class AgentServiceTest : public DispatcherTest {
public:
    // A GET of one object through the query entry: its value, NULL when it has none.
    static SnmpApi::CSnmpValue Get(SNMP::CSnmpAgent& agent, const std::string& oid,
                                   int* status = nullptr);

protected:
    void SetUp() override;
    void TearDown() override;

    // Starts the service (again) and waits until the core runs.
    void StartService();
    // Stops the service as the host does.
    void StopService();
    // Connections accepted while the count is above 0 are closed at once, before the dispatcher
    // sees them.
    std::atomic<int> m_RejectConnections{0};

    // A RAID agent of the install tree, initialised; the MIB has the provider's tables once
    // WaitForTables returned true.
    // holdFrom: the start of the traps' start-up hold (0: no hold).
    std::unique_ptr<SNMP::CVelmarisRAIDAgent> MakeAgent(unsigned retryMs = 30000,
                                                        std::uint64_t holdFrom = 0);
    bool WaitForTables(SNMP::CVelmarisRAIDAgent& agent);
    // Executes an operation of the core's own object through a client of the core.
    int RunCoreOperation(std::int32_t operation);
    // Executes an operation of an object through a client of the core, as a manager's command
    // does.
    int RunOperation(std::uint64_t object, std::int32_t operation);
    // Sets a property of an object through a client of the core that has taken write access, as
    // a manager's change does.
    int SetProperty(std::uint64_t object, PI::CProperty property);

    static std::string Root() { return SNMP::RootOid(); }

    CLoopbackListener m_Listener;
    // The provider's start mode: 1 (as installed) starts it with the service, with its standing
    // core client; 0 loads it at the first attach.
    unsigned m_ProviderStartMode = 1;

private:
    std::mutex m_DispatcherLock;
    std::atomic<bool> m_Accepting{false};
    std::thread m_Acceptor;
};

} // namespace DpTests
