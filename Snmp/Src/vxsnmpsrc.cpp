// The module record, its message file and errors, and the session: the serving loop of one agent
// connection and the answers to its jobs.
#include "vxsnmpsrc.h"

#include "TlxExceptions.h"
#include "TlxLanguage.h"
#include "TlxSocketProtocol.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <algorithm>
#include <array>
#include <cstddef>

namespace SNMP {

namespace {

using TLX::Language_Support::CLanguageSupport;
using TLX::Threading::CThrowState;

struct ERROR_TEXT {
    unsigned uCode;
    const char* pText;
};

// The built-in texts stand in the order of the module's message file, which looks them up by
// position; the error list is derived from the same table.
constexpr ERROR_TEXT ERROR_TEXTS[] = {
    {ERR_SNMPSRC_GENERAL, "General error in the vxsnmpsrc-library"},
    {ERR_MPX_GENERAL, "General error in the vxcore-library"},
    {ERR_MPX_MEMORY, "Memory error in the vxcore-library"},
    {ERR_MPX_SHUTDOWN, "Shutdown requested in the vxcore-library"},
    {ERR_MPX_INSTANCES, "Too many instances in the vxcore-library"},
    {ERR_WRONG_INDEX, "Wrong index"},
    {ERR_SNMPAGENT_GENERAL, "General error in the vxsnmpagent-library"},
};
constexpr size_t TEXT_COUNT = std::size(ERROR_TEXTS);

constexpr std::array<const char*, TEXT_COUNT> MakeStrings() {
    std::array<const char*, TEXT_COUNT> strings{};
    for (size_t i = 0; i < TEXT_COUNT; ++i)
        strings[i] = ERROR_TEXTS[i].pText;
    return strings;
}

constexpr std::array<CLanguageSupport::ERROR_MSG_LIST, TEXT_COUNT + 1> MakeErrorList() {
    std::array<CLanguageSupport::ERROR_MSG_LIST, TEXT_COUNT + 1> list{};
    for (size_t i = 0; i < TEXT_COUNT; ++i)
        list[i] = {ERROR_TEXTS[i].uCode, i};
    return list;
}

constexpr auto STRINGS = MakeStrings();
constexpr auto ERROR_LIST = MakeErrorList();

// Defined before the record in this one unit, so the message file exists when the record names it.
CLanguageSupport::CLngFile gLngFile("vxsnmpsrc.nls", CLanguageSupport::Default_Language_ID, "utf-8",
                                    1, STRINGS.data(), STRINGS.size());

} // namespace

TLX::Misc::CModuleInfo moduleInfo(MODULE_ID, "vxsnmpsrc", "P:7.10.2 F:7.10.2", &gLngFile,
                                  ERROR_LIST.data());

TLX::Misc::CModuleInfo& RecordsModule() {
    return moduleInfo;
}

namespace {

constexpr unsigned TRC_SNMP = 0x1;

// A full hour without traffic forces a fresh read at the next core wake-up.
constexpr unsigned SILENT_HOUR_MS = 3600000;
// An agent sends its first request at once; one that has sent none after this long holds a seat
// of the few the provider has, and its session ends, as the port ends any binary client's.
constexpr unsigned FIRST_REQUEST_MS = 30000;
// The provider's MIB version, which opens every positive answer.
constexpr std::int32_t MIB_VERSION = 1;
// Notices: every job has news (bits 1 to 10), and the session ends (bit 0).
constexpr std::uint64_t MASK_ALL_JOBS = 2046;
constexpr std::uint64_t MASK_STOPPING = 1;
constexpr std::uint64_t MASK_EVENTS_JOB = std::uint64_t{1} << 9;
// How long a stopping session waits for the agent to fetch the stop.
constexpr unsigned STOP_GRACE_MS = 2000;
// The error of a request state the session does not know.
constexpr unsigned ERR_UNEXPECTED_STATUS = 999;

constexpr unsigned WAIT_SOCKET = 1;
constexpr unsigned WAIT_CORE = 2;
constexpr unsigned WAIT_STOP = 3;
constexpr unsigned WAIT_TIMEOUT = 130;

constexpr unsigned REQUEST = 1;
constexpr unsigned EVENTS_POLLED = 130;
constexpr unsigned NOTHING_YET = 131;
constexpr unsigned CLOSED = 133;

// The core's bound of an instance's events, which is also the agent's bound of held traps.
constexpr unsigned KEPT_EVENTS = MPX::MAX_CLIENT_EVENTS;
// Losses of kept events are told at the default trace level.
constexpr unsigned TRC_LOSS = 0x40000000;
// The receiver whose kept position in the event log file the standing client serves: what the log
// holds after it, the agent had not fetched.
const std::string TRAP_RECEIVER = "snmpTrap";
// How long the server session waits before it asks the core for its client again.
constexpr unsigned STANDING_RETRY_MS = 1000;

CEcb moduleEcb;

// The standing client's holder: the server session while it runs, null otherwise; and whether a
// connection's session has borrowed its client.
struct CStanding {
    std::mutex m_Lock;
    CScb* m_pHolder = nullptr;
    bool m_Lent = false;
};
CStanding gStanding;

} // namespace

std::atomic<unsigned> CScb::m_nServing{0};
std::atomic<unsigned> CScb::m_SilentMs{SILENT_HOUR_MS};
std::atomic<unsigned> CScb::m_FirstRequestMs{FIRST_REQUEST_MS};
std::atomic<unsigned> CScb::m_KeptBound{KEPT_EVENTS};

unsigned CScb::Init(const DP::SESSION_PARAM&) {
    return 1;
}

void CScb::StopSession() {
    m_StopEvent.Set();
}

unsigned CScb::DealConnection(TLX::Sockets::CTlxSocketServer& server) {
    if (++m_nServing > MAX_SESSIONS) {
        --m_nServing;
        TLX_TRACE(TRC_SNMP, "Connection refused: %d sessions are served already", MAX_SESSIONS);
        server.Close();
        return 1;
    }
    struct CLeave {
        ~CLeave() { --m_nServing; }
    } leave;
    return Serve(server);
}

void CScb::ConfirmEvents() {
    if (m_SentIds.empty())
        return;
    const std::uint64_t taken = *std::max_element(m_SentIds.begin(), m_SentIds.end());
    m_Sent.clear();
    m_SentIds.clear();
    if (m_pMPX != nullptr && m_pMPX->EventsTaken(taken) != PI::ERR_SUCCESS)
        TLX_TRACE(TRC_LOSS, "The position of the traps in the event log could not be kept");
}

void CScb::ReadAllEvents() {
    ReadEvents(m_Events, &m_EventIds);
    ReadRestartEvents(m_Events, &m_EventIds);
}

namespace {

// The service's stop interrupts the waits of connection threads, soon after it has stopped the
// sessions: should the interrupt come first, it stands for the session's own stop (stopResult).
unsigned WaitServing(TLX::Threading::CWaiter& waiter, unsigned ms,
                     unsigned stopResult = WAIT_STOP) {
    CThrowState ts;
    try {
        return waiter.Wait(ms, false);
    } catch (unsigned) {
        TLX::Exceptions::CExceptionLog log = TLX_CONTINUE(ts);
        if (log.GetError() != TLX::TLX_ERR_WAIT_INTERRUPT)
            return log.tryThrow();
        log.Clear();
        return stopResult;
    }
}

// Keeps the service's stop from interrupting the waits of the calling thread while it lives: for
// the short, bounded steps of a session's end (giving the core client back, the agent's fetch of
// the stop), which an interrupt would cut off half-done.
class CUninterrupted {
public:
    CUninterrupted() : m_Previous(m_Thread.SetWaitInterrupt(nullptr)) {
        m_Thread.ClearInterrupt(WAIT_INTERRUPT_BIT);
    }
    CUninterrupted(const CUninterrupted&) = delete;
    CUninterrupted& operator=(const CUninterrupted&) = delete;
    ~CUninterrupted() { m_Thread.SetWaitInterrupt(m_Previous); }

private:
    static constexpr unsigned WAIT_INTERRUPT_BIT = 2;
    const TLX::Threading::CCurrentThread m_Thread;
    TLX::Threading::CWaitInterrupt m_Previous;
};

} // namespace

unsigned CScb::Serve(TLX::Sockets::CTlxSocketServer& server) {
    CThrowState ts;
    try {
        TLX_TRACE(TRC_SNMP, "Start DealConnection");
        TakeCoreClient();
        ReadData();
        m_Covered = m_Events.size();
        TLX::Threading::CWaitInterval interval(m_SilentMs);
        // Until the agent's first request or poll of its events.
        TLX::Threading::CWaitInterval firstRequest(m_FirstRequestMs);
        bool requested = false;
        // Held here, so the event outlives a client released under the wait; without a client
        // it is an event no one sets.
        TLX::Threading::CEvent wakeup;
        if (m_pMPX)
            wakeup = m_pMPX->GetWakeupEvent();
        else
            wakeup.Init(false, false);
        TLX::Threading::CWaiter waiter;
        waiter << static_cast<TLX::Threading::CWaitHandle>(server)
               << static_cast<TLX::Threading::CWaitHandle>(wakeup)
               << static_cast<TLX::Threading::CWaitHandle>(m_StopEvent);
        server.SetEvents(MASK_ALL_JOBS);
        bool firstPass = true;
        for (bool serving = true; serving;) {
            const unsigned waited = WaitServing(
                waiter, requested ? unsigned(interval)
                                  : std::min(unsigned(interval), unsigned(firstRequest)));
            switch (waited) {
            case WAIT_SOCKET: {
                unsigned job = 0;
                const unsigned status = server.CheckRequest(job);
                if (status == REQUEST || status == EVENTS_POLLED)
                    requested = true;
                // The agent reads each answer whole before it sends again: whatever it sends now
                // shows that it holds the events of the last one.
                if (status == REQUEST || status == EVENTS_POLLED || status == CLOSED)
                    ConfirmEvents();
                if (status == REQUEST) {
                    std::int32_t agentVersion = 0;
                    server >> agentVersion;
                    Answer(server, job);
                } else if (status == CLOSED) {
                    server.Close();
                    serving = false;
                    break;
                } else if (status != EVENTS_POLLED && status != NOTHING_YET) {
                    TLX_RAISE(ts, ERR_UNEXPECTED_STATUS, "Unerwarteter Status 0x%08X", status);
                }
                interval.Restart();
                break;
            }
            case WAIT_CORE: {
                ReadAllEvents();
                const bool news = firstPass || m_Events.size() > m_Covered || m_Resync;
                if (news) {
                    ReadData();
                    m_Covered = m_Events.size();
                    server.SetEvents(MASK_ALL_JOBS);
                    m_Resync = false;
                    firstPass = false;
                }
                TLX_TRACE(TRC_SNMP, "Core wake-up: %d events pending%s", m_Events.size(),
                          news ? ", the tables read again and announced" : "");
                break;
            }
            case WAIT_STOP: {
                server.SetEvents(MASK_STOPPING);
                // The core client goes first: the core's own stop waits for its clients.
                const CUninterrupted uninterrupted;
                GiveBackCoreClient();
                AwaitStopFetched(server);
                serving = false;
                break;
            }
            case WAIT_TIMEOUT:
                if (!requested && unsigned(firstRequest) == 0)
                    break;
                TLX_TRACE(TRC_SNMP, "The connection was silent: keep-alive");
                m_Resync = true;
                server.SendKeepAlive();
                interval.Restart();
                break;
            default:
                TLX_TRACE(TRC_SNMP, "Unexpected wait result %d", waited);
                break;
            }
            // Whatever woke the session: wake-ups of the core or bytes that make no request do
            // not lengthen the bound.
            if (serving && !requested && unsigned(firstRequest) == 0) {
                TLX_TRACE(TRC_SNMP, "No request within %d ms of the attach: the connection ends",
                          unsigned(m_FirstRequestMs));
                server.Close();
                serving = false;
            }
        }
        GiveBackCoreClient();
        TLX_TRACE(TRC_SNMP, "End DealConnection");
        return 1;
    } catch (unsigned) {
        // The core client goes with the connection, not later with the session: the core's stop
        // waits for its clients.
        {
            const CUninterrupted uninterrupted;
            GiveBackCoreClient();
        }
        return TLX_THROW_NEXT(ts);
    }
}

void CScb::TakeCoreClient() {
    {
        const std::lock_guard<std::mutex> guard(gStanding.m_Lock);
        CScb* holder = gStanding.m_pHolder;
        if (holder != nullptr && !gStanding.m_Lent && holder->m_pMPX != nullptr) {
            gStanding.m_Lent = true;
            m_Borrowed = true;
            m_pMPX = holder->m_pMPX;
            m_Events = std::move(holder->m_Events);
            holder->m_Events.clear();
            m_EventIds = std::move(holder->m_EventIds);
            holder->m_EventIds.clear();
            holder->m_Dropping = false;
            holder->m_Lent.Set();
            TLX_TRACE(TRC_SNMP, "The standing core client is lent with %d kept events",
                      m_Events.size());
            return;
        }
    }
    OpenMPX();
}

void CScb::GiveBackCoreClient() {
    if (!m_Borrowed) {
        CloseMPX();
        return;
    }
    const std::lock_guard<std::mutex> guard(gStanding.m_Lock);
    m_Borrowed = false;
    gStanding.m_Lent = false;
    CScb* holder = gStanding.m_pHolder;
    if (holder == nullptr) {
        // The server session has ended meanwhile: the client is released here.
        CloseMPX();
        return;
    }
    // What the agent did not fetch is kept for the next one.
    m_Topology.clear();
    m_pMPX = nullptr;
    // The events sent that the agent never showed it had come first.
    m_Events.insert(m_Events.begin(), m_Sent.begin(), m_Sent.end());
    m_EventIds.insert(m_EventIds.begin(), m_SentIds.begin(), m_SentIds.end());
    m_Sent.clear();
    m_SentIds.clear();
    holder->m_Events.insert(holder->m_Events.begin(), m_Events.begin(), m_Events.end());
    m_Events.clear();
    holder->m_EventIds.insert(holder->m_EventIds.begin(), m_EventIds.begin(), m_EventIds.end());
    m_EventIds.clear();
    holder->Bound();
    holder->m_Lent.Set();
    TLX_TRACE(TRC_SNMP, "The standing core client is given back with %d events",
              holder->m_Events.size());
}

void CScb::Bound() {
    const size_t bound = m_KeptBound;
    if (m_Events.size() <= bound)
        return;
    if (!m_Dropping)
        TLX_TRACE(TRC_LOSS, "More than %d events kept for the agent: the oldest are dropped",
                  bound);
    m_Dropping = true;
    const auto dropped = static_cast<std::ptrdiff_t>(m_Events.size() - bound);
    m_Events.erase(m_Events.begin(), m_Events.begin() + dropped);
    m_EventIds.erase(m_EventIds.begin(), m_EventIds.begin() + dropped);
}

void CScb::KeepEvents() {
    CThrowState ts;
    try {
        // The core's object, whose operations fetch the events, is found by a full read; the
        // objects themselves are not kept.
        if (!m_Multiplexer) {
            ReadData();
            m_Topology.clear();
            m_Topology.shrink_to_fit();
        }
        ReadAllEvents();
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_SNMP, "The standing client could not fetch its events:\n%S", log);
    }
    Bound();
    TLX_TRACE(TRC_SNMP, "Events kept for the agent: %d", m_Events.size());
}

// The server session: takes the standing client as soon as the core gives one, and keeps its
// events while no connection has borrowed it, until the service stops.
unsigned CScb::Run(unsigned) {
    CThrowState ts;
    try {
        TLX_TRACE(TRC_SNMP, "Start of the standing core client");
        TLX::Threading::CWaiter stop;
        stop << static_cast<TLX::Threading::CWaitHandle>(m_StopEvent);
        for (bool held = false; !held;) {
            {
                // The client is opened, holds the traps' position and has taken up what the log
                // holds after it under the lock: an agent that attaches meanwhile waits for it
                // and borrows it with those events. One that took a client of its own then would
                // get none of them, and its traps would move no position.
                const std::lock_guard<std::mutex> guard(gStanding.m_Lock);
                CThrowState opening;
                try {
                    OpenMPX(TRAP_RECEIVER);
                    KeepEvents();
                    gStanding.m_pHolder = this;
                    held = true;
                } catch (unsigned) {
                    TLX::Exceptions::CErrorLog log;
                    TLX_CONTINUE(opening) >> log;
                    TLX_TRACE(TRC_SNMP, "No standing core client yet:\n%S", log);
                    CloseMPX();
                }
            }
            if (!held && WaitServing(stop, STANDING_RETRY_MS, 1) == 1)
                return 0;
        }
        TLX::Threading::CEvent wakeup = m_pMPX->GetWakeupEvent();
        // While the client is lent its wake-ups are the borrower's.
        constexpr unsigned CORE_WOKE = 1, LENT_OR_BACK = 2, STOPPED = 3;
        TLX::Threading::CWaiter idle;
        idle << static_cast<TLX::Threading::CWaitHandle>(wakeup)
             << static_cast<TLX::Threading::CWaitHandle>(m_Lent)
             << static_cast<TLX::Threading::CWaitHandle>(m_StopEvent);
        TLX::Threading::CWaiter lent;
        lent << static_cast<TLX::Threading::CWaitHandle>(m_Lent)
             << static_cast<TLX::Threading::CWaitHandle>(m_StopEvent);
        for (bool running = true; running;) {
            bool borrowed = false;
            {
                const std::lock_guard<std::mutex> guard(gStanding.m_Lock);
                borrowed = gStanding.m_Lent;
            }
            const unsigned waited = borrowed ? WaitServing(lent, TLX::WAIT_FOREVER, STOPPED - 1) + 1
                                             : WaitServing(idle, TLX::WAIT_FOREVER, STOPPED);
            const std::lock_guard<std::mutex> guard(gStanding.m_Lock);
            switch (waited) {
            case CORE_WOKE:
                // A wake-up taken just as the client was lent is the borrower's.
                if (gStanding.m_Lent)
                    wakeup.Set();
                else
                    KeepEvents();
                break;
            case LENT_OR_BACK:
                // Given back: what queued meanwhile is kept at once.
                if (!gStanding.m_Lent)
                    KeepEvents();
                break;
            case STOPPED:
                running = false;
                break;
            default:
                break;
            }
        }
        const CUninterrupted uninterrupted;
        const std::lock_guard<std::mutex> guard(gStanding.m_Lock);
        gStanding.m_pHolder = nullptr;
        if (gStanding.m_Lent) {
            // The borrower releases it when its connection ends.
            m_pMPX = nullptr;
        }
        CloseMPX();
        TLX_TRACE(TRC_SNMP, "End of the standing core client, %d kept events lost",
                  m_Events.size());
        return 0;
    } catch (unsigned) {
        {
            const CUninterrupted uninterrupted;
            const std::lock_guard<std::mutex> guard(gStanding.m_Lock);
            if (gStanding.m_pHolder == this)
                gStanding.m_pHolder = nullptr;
            if (gStanding.m_Lent)
                m_pMPX = nullptr;
            CloseMPX();
        }
        return TLX_THROW_NEXT(ts);
    }
}

// The agent learns of the stop only by fetching the mask after the notice: the session waits a
// moment for that fetch before the connection goes.
void CScb::AwaitStopFetched(TLX::Sockets::CTlxSocketServer& server) {
    CThrowState ts;
    try {
        TLX::Threading::CWaitInterval grace(STOP_GRACE_MS);
        TLX::Threading::CWaiter waiter;
        waiter << static_cast<TLX::Threading::CWaitHandle>(server);
        while (waiter.Wait(grace, false) == WAIT_SOCKET) {
            unsigned job = 0;
            const unsigned status = server.CheckRequest(job);
            if (status == EVENTS_POLLED || status == CLOSED)
                return;
            if (status == REQUEST) {
                server.Skip();
                server.SendAck(0);
                server.EndAck();
            }
        }
    } catch (unsigned) {
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_SNMP, "The agent did not fetch the stop:\n%S", log);
    }
}

void CScb::Answer(TLX::Sockets::CTlxSocketServer& server, unsigned job) {
    TLX_TRACE(TRC_SNMP, "Job %d", job);
    switch (job) {
    case 1:
    case 2:
    case 3:
    case 4:
    case 5:
    case 6:
    case 7:
    case 8:
        server.SendAck(1);
        server << MIB_VERSION;
        switch (job) {
        case 1:
            m_StatusRecord.writeData(server);
            break;
        case 2:
            m_AdapterTable.writeData(server);
            break;
        case 3:
            m_ControllerInfo.writeData(server);
            break;
        case 4:
            m_LogicalDriveTable.writeData(server);
            break;
        case 5:
            m_LogicalDriveInfo.writeData(server);
            break;
        case 6:
            m_PhysicalDeviceTable.writeData(server);
            break;
        case 7:
            m_PhysicalDeviceInfo.writeData(server);
            break;
        default:
            m_ContentsTable.writeData(server);
            break;
        }
        server.EndAck();
        break;
    case 9: {
        server.SendAck(1);
        // Only the events whose changes the tables the agent holds show: a manager that reads
        // the MIB on a trap reads the state the trap announced. Those read since the last full
        // read wait for the next wake-up, which reads the tables again and announces both.
        ReadAllEvents();
        const size_t covered = std::min(m_Covered, m_Events.size());
        server << MIB_VERSION << static_cast<std::int32_t>(covered);
        for (size_t i = 0; i < covered; ++i)
            m_Events[i].writeData(server);
        // Sent, and kept until the agent shows it read them (ConfirmEvents): a kill or a lost
        // connection before then hands them on again, never one less.
        m_Sent.insert(m_Sent.end(), m_Events.begin(),
                      m_Events.begin() + static_cast<std::ptrdiff_t>(covered));
        m_SentIds.insert(m_SentIds.end(), m_EventIds.begin(),
                         m_EventIds.begin() + static_cast<std::ptrdiff_t>(covered));
        m_Events.erase(m_Events.begin(), m_Events.begin() + static_cast<std::ptrdiff_t>(covered));
        m_EventIds.erase(m_EventIds.begin(),
                         m_EventIds.begin() + static_cast<std::ptrdiff_t>(covered));
        m_Covered = 0;
        server.EndAck();
        // The agent asks again for job 9 alone: the poll that comes first shows that it holds
        // this answer.
        if (covered != 0)
            server.SetEvents(MASK_EVENTS_JOB);
        break;
    }
    case 11: {
        std::int32_t adapter = 0, logicalDrive = 0, progress = 0;
        server >> adapter >> logicalDrive;
        ReadProgress(adapter, logicalDrive, progress);
        server.SendAck(1);
        server << MIB_VERSION << progress;
        server.EndAck();
        break;
    }
    default:
        server.Skip();
        server.SendAck(0);
        server.EndAck();
        break;
    }
}

} // namespace SNMP
