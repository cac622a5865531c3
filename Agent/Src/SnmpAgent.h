// The extension-agent framework: CSnmpAgent, the base of the concrete agent class, which is itself
// the MIB tree its callbacks work on. It serves the five entry points (SnmpExtension.h): the
// regions, the agent's main thread with its start and stop, the query over the MIB tree, and the
// trap queue that the host drains.
//
// Threads and locks: the host's thread calls the entry points; the main thread runs InitializeMib,
// waits for the shutdown and runs CloseMib; the agent class has threads of its own. The query lock
// serialises whole queries with each other and with the agent class's rebuilds; the tree lock is
// taken inside it (order: query lock, then tree lock). The trap-queue lock is taken alone.
#pragma once

#include "SnmpMibTree.h"

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

namespace SNMP {

// Where the agent library lives and what it is called.
struct AGENT_ENVIRONMENT {
    std::string moduleName;   // the library's file name without folder and extension
    std::string modulePath;   // the library's full path
    std::string settingsPath; // bin/<module name>.ini
};

// The agent's own texts, from the build: what it is, its maker and its version (characters that
// are not printable replaced by "?"), and the date and time of the build ("Mar 31 2022, 14:51:22").
std::string AgentDescription();
std::string AgentCompany();
std::string AgentVersion();
std::string AgentBuildTime();

// Lifecycle steps, reported to the trace.
enum AGENT_STATUS_CODE : int {
    STATUS_LOADED = 1,
    STATUS_INITIALIZING = 2,
    STATUS_STARTING = 3,
    STATUS_STARTED = 4,
    STATUS_STOPPING = 5,
    STATUS_STOPPED = 6,
    STATUS_UNLOADING = 7,
    STATUS_UNLOADED = 8,
    STATUS_EXCEPTION_INIT = 10,
    STATUS_EXCEPTION_INITIALIZEMIB = 11,
    STATUS_EXCEPTION_CLOSE = 12,
    STATUS_EXCEPTION_QUERY = 13,
    STATUS_EXCEPTION_TRAP = 14,
};

class CSnmpAgent : public CSnmpMibTree {
public:
    // The most traps the queue keeps for the host; a fuller queue drops its oldest.
    static constexpr size_t MAX_QUEUED_TRAPS = 10000;

    explicit CSnmpAgent(const AGENT_ENVIRONMENT& environment);
    ~CSnmpAgent() override;

    // Builds the MIB and starts the agent class's own work; once per main-thread cycle.
    virtual void InitializeMib() = 0;
    virtual void CloseMib() {}
    virtual std::string GetAgentName() const { return m_Environment.moduleName; }
    // False: the agent answered the query itself.
    virtual bool OnPreSnmpQuery(std::uint8_t, SnmpApi::SnmpVarBindList&, int&, int&) {
        return true;
    }
    virtual void OnPostSnmpQuery(std::uint8_t, SnmpApi::SnmpVarBindList&, int&, int&) {}
    // Adds the regions when none was added before Init; false when it cannot.
    virtual bool InitSupportedRegions() { return false; }

    // The entry points' bodies.
    bool ExtensionInit(std::uint32_t uptimeReference, int* trapEvent,
                       SnmpApi::CSnmpOid* firstRegion);
    bool ExtensionInitEx(SnmpApi::CSnmpOid* nextRegion);
    bool ExtensionQuery(std::uint8_t pduType, SnmpApi::SnmpVarBindList& binds, int& errorStatus,
                        int& errorIndex);
    bool ExtensionTrap(SnmpApi::CSnmpOid& enterprise, int& genericTrap, int& specificTrap,
                       std::uint32_t& timeStamp, SnmpApi::SnmpVarBindList& binds);
    // Stops the agent once, however often it is called.
    void ExtensionClose();

    // The start banner of the trace: module, machine, system, the agent's texts and its files.
    void WriteStartBanner() const;

    bool AddMibRegion(const std::string& oidText, const std::string& description);
    void SignalShutdown();
    void SetStatus(int code);
    // Queues a trap from any thread (the caller keeps binds) and fires the trap event.
    bool CreateTrap(const std::string& enterpriseText, int number,
                    const SnmpApi::SnmpVarBindList* binds);
    // The oldest queued trap; false when none is queued.
    bool ResolveTrap(SnmpApi::CSnmpOid& enterprise, int& number, SnmpApi::SnmpVarBindList& binds);

    const AGENT_ENVIRONMENT& Environment() const { return m_Environment; }
    const std::string& ModuleName() const { return m_Environment.moduleName; }
    bool RequestsEnabled() const { return m_RequestsEnabled.load(); }
    // Set while the agent is stopping or stopped; read by queries without a lock.
    bool ShuttingDown() const { return m_Shutdown.load(); }

protected:
    // Held by a query for its whole binding loop and by the agent class while it rebuilds.
    std::recursive_mutex m_QueryLock;
    // Milliseconds since system start (the trap time stamps' clock); a seam for tests.
    virtual std::uint64_t TickCount() const;

private:
    bool StartAgent();
    void StopAgent();
    void Thread_AgentMain();
    bool QueryLocked(std::uint8_t pduType, SnmpApi::SnmpVarBindList& binds, int& errorStatus,
                     int& errorIndex);

    struct TrapRecord {
        SnmpApi::CSnmpOid enterprise;
        int number = 0;
        SnmpApi::SnmpVarBindList binds;
    };

    AGENT_ENVIRONMENT m_Environment;
    std::mutex m_ShutdownLock;
    std::condition_variable m_ShutdownChanged;
    bool m_ShutdownSignalled = false;
    std::atomic<bool> m_Shutdown{false};
    std::atomic<bool> m_Closed{false};
    std::atomic<bool> m_RequestsEnabled{false};

    std::mutex m_TrapLock;
    std::deque<TrapRecord> m_TrapQueue;
    std::atomic<bool> m_TrapQueueUsed{false};
    // Set by the first trap dropped since the queue was last empty (under the trap-queue lock).
    bool m_TrapsDropping = false;
    int m_TrapEvent = -1;

    std::thread m_MainThread;
    SnmpApi::SnmpVarBindList m_Regions;
    std::uint32_t m_StartTimeReference = 0;
    size_t m_RegionCursor = 0;
};

} // namespace SNMP
