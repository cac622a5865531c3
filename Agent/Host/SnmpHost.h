// vxsnmphost: serves an extension agent library (vxmibagent) to net-snmp's snmpd as an AgentX
// subagent. It loads the library, calls its init entry points until they say it is done, registers
// each region the agent names with net-snmp's handler API, and runs the subagent loop on one
// thread: requests go to the agent's query entry point, queued traps (its trap event, an eventfd)
// go to the master as enterprise-specific traps in rounds between reads of the master's socket,
// a burst of them paced so that a trap sink with the kernel's default receive buffer takes them
// all (the first few go at once), and SIGTERM or SIGINT stops it: the agent is closed, its last
// traps are sent, and the host ends. The library is never unloaded.
//
// Answers are mapped onto SNMPv2 as a master expects them: noSuchName on GET becomes
// noSuchInstance, as does a cell the agent has no value for (NULL); a GETNEXT answer outside the
// region is left unanswered so that the master moves on; readOnly on SET becomes notWritable; a
// failed query becomes genErr. snmpd's restart is noticed by the AgentX ping, after which the
// subagent connects and registers again; while no master holds the session the agent keeps its
// traps, and they go once it is back.
#pragma once

#include "SnmpExtension.h"

#include <cstddef>
#include <string>
#include <sys/time.h>
#include <vector>

namespace SNMPHOST {

struct HOST_OPTIONS {
    std::string agentLibrary; // the agent library's path
    std::string agentxSocket; // the master's AgentX socket; empty: net-snmp's default
    unsigned pingSeconds = 5; // AgentX ping interval: how soon a restarted master is noticed
};

class CSnmpHost {
public:
    explicit CSnmpHost(const HOST_OPTIONS& options) : m_Options(options) {}
    CSnmpHost(const CSnmpHost&) = delete;
    CSnmpHost& operator=(const CSnmpHost&) = delete;

    // Runs until a stop signal; the exit code.
    int Run();

    // The request-list mapping, called by the net-snmp handler.
    int Handle(void* handler, void* registration, void* requestInfo, void* requests);
    // The AgentX session with the master began (true) or ended.
    void MasterConnected(bool connected);

private:
    bool LoadAgent();
    // Sends at most most queued traps, fewer where the pace of a burst asks it; true when more
    // may wait.
    bool SendQueuedTraps(size_t most);
    size_t TrapAllowance();
    timeval TrapWait() const;

    HOST_OPTIONS m_Options;
    PFN_SNMPEXTENSIONINIT m_Init = nullptr;
    PFN_SNMPEXTENSIONINITEX m_InitEx = nullptr;
    PFN_SNMPEXTENSIONQUERY m_Query = nullptr;
    PFN_SNMPEXTENSIONTRAP m_Trap = nullptr;
    PFN_SNMPEXTENSIONCLOSE m_Close = nullptr;
    int m_TrapEvent = -1;
    // Whether a master holds the AgentX session: only then are traps taken from the agent.
    bool m_Connected = false;
    // Set while the agent may hold traps beyond the last round: the loop then only looks at its
    // descriptors before the next round.
    bool m_TrapsWaiting = false;
    std::vector<SnmpApi::CSnmpOid> m_Regions;
    // The traps the pace allows at once, as of m_TokensAt (seconds of the monotonic clock).
    double m_TrapTokens = 0;
    double m_TokensAt = 0;
};

} // namespace SNMPHOST
