// The RAID agent: SNMP::CVelmarisRAIDAgent, the concrete agent of vxmibagent. It keeps the last
// records of the SNMP data provider (module 267), builds the RAID MIB from them (KovaMib.def),
// owns the poll thread that talks to the provider over the service port on the loopback, answers
// the live progress column through that thread, and turns the provider's events and its own state
// changes into traps, held back after start while the management services' listener is not up.
//
// Threads: the host's thread runs queries (and the progress reads inside them); the framework's
// main thread runs InitializeMib and CloseMib; the poll thread is the only writer of the records,
// and rebuilds MIB parts under the query lock. A progress read waits at most PROGRESS_WAIT_MS for
// the poll thread: the query lock it holds is the one a rebuild needs, and a host whose answers
// stay out drops the whole subtree. CloseMib ends the poll thread by its terminate event and a wait
// interrupt, so even a thread blocked on a silent provider ends at once.
#pragma once

#include "SnmpAgent.h"
#include "Structure.h"

#include "TlxSync.h"

#include <atomic>
#include <condition_variable>
#include <map>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>
#include <vector>

namespace SNMP {

// ROOT: the RAID MIB's region; the enterprise number is a build setting.
std::string RootOid();

// Agent status values.
enum : int { AGENT_STATUS_OK = 1, AGENT_STATUS_FAILED = 3, AGENT_STATUS_NO_THREAD = 4 };
// The agent's own traps.
enum : int { TRAP_CONNECTED = 2, TRAP_ENDED = 3, TRAP_CONNECTION_LOST = 4 };

class CVelmarisRAIDAgent : public CSnmpAgent {
public:
    static constexpr unsigned PROVIDER_MODULE = 267;
    static constexpr unsigned FIRST_CONNECT_MS = 1000;
    static constexpr unsigned RETRY_MS = 30000;
    // The wait between connection attempts.
    static constexpr unsigned RECONNECT_MS = 2000;
    static constexpr unsigned PROGRESS_WAIT_MS = 250;

    explicit CVelmarisRAIDAgent(const AGENT_ENVIRONMENT& environment);
    ~CVelmarisRAIDAgent() override;

    void InitializeMib() override;
    void CloseMib() override;

    // The rebuilds, each under the query lock.
    bool InsertAgentInfo();
    bool RebuildStatus();
    bool RebuildControllerTable();
    bool RebuildControllerCount();
    bool RebuildLogicalDriveTable();
    bool RebuildLogicalDriveCount();
    bool RebuildPhysicalDeviceTable();
    bool RebuildPhysicalDeviceCount();
    // The progress reads that gave up after PROGRESS_WAIT_MS, before the provider answered or
    // failed: a silent provider holds a read no longer than that.
    std::uint64_t ProgressReadsGivenUp();
    bool RebuildContentsTable();

    // Traps: made now, or held while the start-up hold is on.
    void SendTrap(const KOVA_EVENTINFO& event);
    void QueueTrap(const KOVA_EVENTINFO& event);
    // One step of the start-up hold (the poll thread's idle time-out).
    void HoldStep();
    // Whether a process of that name runs (its name compared without case).
    static bool IsProcessRunning(const std::string& name);

    int AgentStatus() const { return m_AgentStatus.load(); }
    unsigned PortNumber() const { return m_PortNumber; }
    std::uint64_t StartTime() const { return m_StartTime; }
    void SetStartTime(std::uint64_t ms) { m_StartTime = ms; }
    unsigned ASRunning() const { return m_ASRunning; }
    int ASIniting() const { return m_ASIniting; }
    size_t HeldTraps() const { return m_HeldTraps.size(); }
    // The connected idle time-out (RETRY_MS), and the wait between connection attempts when
    // shorter than RECONNECT_MS; tests shorten it.
    void SetRetryInterval(unsigned ms) { m_RetryMs = ms; }

    // The records as last read (the poll thread writes them).
    KOVA_STATUS m_Status;
    KOVA_ADAPTERTABLE m_ControllerTable;
    KOVA_CONTROLLERINFO m_ControllerInfo;
    KOVA_LOGICALDRIVETABLE m_LogicalDriveTable;
    KOVA_LOGICALDRIVEINFO m_LogicalDriveInfo;
    KOVA_PHYSICALDEVICETABLE m_PhysicalDeviceTable;
    KOVA_PHYSICALDEVICEINFO m_PhysicalDeviceInfo;
    KOVA_LOGICALDRIVECONTENTSTABLE m_ContentsTable;

private:
    void ReadSettings();
    void Thread_PollHandler();
    // One job from 1 to 9 over the client, then its rebuild.
    void ServeJob(class CPollConnection& connection, unsigned job);
    void ServeProgress(CPollConnection& connection);
    int fGetProgress(SnmpApi::SnmpVarBind& bind, int mode);
    std::optional<std::int32_t> ReadProgress(std::int32_t adapter, std::int32_t drive);
    // Ends a waiting progress read with no value.
    void FailProgress();

    unsigned m_PortNumber = 3173;
    unsigned m_RetryMs = RETRY_MS;
    std::atomic<int> m_AgentStatus{0};
    std::uint64_t m_StartTime = 0;
    unsigned m_ASRunning = 60000;
    int m_ASIniting = 180000;
    std::vector<KOVA_EVENTINFO> m_HeldTraps;
    std::string m_ComputerName;
    // The service keeps which events the agent has fetched once each answer has gone out, so a
    // service killed between an answer and that write hands the answer's events on once more
    // when the agent is back. The events of the last answer that brought any (the poll thread's),
    // and of the connection before this one with how many of them a new connection has brought
    // again, in their order: those are passed over, not made traps twice.
    std::vector<KOVA_EVENTINFO> m_LastEvents;
    std::vector<KOVA_EVENTINFO> m_Repeatable;
    size_t m_Repeated = 0;

    TLX::Threading::CEvent m_ProgressRequest;
    TLX::Threading::CEvent m_Terminate;
    TLX::Threading::CWaitInterrupt m_PollInterrupt;
    std::thread m_PollThread;
    // Set while the poll thread waits in its request loop, the one place it serves progress.
    std::atomic<bool> m_Serving{false};

    // The progress slot: the read in flight and its answer, matched by sequence number so that an
    // answer that comes after its reader gave up is not taken for the next read.
    std::mutex m_ProgressLock;
    std::condition_variable m_ProgressAnswered;
    std::int32_t m_ProgressAdapter = 0;
    std::int32_t m_ProgressDrive = 0;
    std::uint64_t m_ProgressAsked = 0;
    std::uint64_t m_ProgressDone = 0;
    std::uint64_t m_ProgressGivenUp = 0;
    std::optional<std::int32_t> m_ProgressValue;
    std::map<std::pair<std::int32_t, std::int32_t>, std::int32_t> m_LastProgress;
};

} // namespace SNMP
