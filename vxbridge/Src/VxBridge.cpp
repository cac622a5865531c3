// The module's control block and the session loop of one agent connection.
//
// Every request gets its answer, also an unknown job and an event request whose read failed (an
// empty document): an agent waits for the answer of each request, and an unanswered one would
// also leave the connection in a state in which the next request ends the session.
#include "VxBridge.h"

#include "TlxExceptions.h"
#include "TlxSocketProtocol.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

namespace VXBRIDGE {

namespace {

constexpr unsigned SESSION_WAIT_MS = 3600 * 1000;
// After a stop the agent has this long to ask for its events and so get the shutdown mark. The
// dispatcher stops whatever still runs some eleven seconds after its stop request, so the grace
// is counted once from the stop, not from every later wake-up.
constexpr unsigned STOP_GRACE_MS = 5 * 1000;

constexpr unsigned WAIT_CONNECTION = 1;
constexpr unsigned WAIT_CORE = 2;
constexpr unsigned WAIT_STOP = 3;
constexpr unsigned WAIT_TIMEOUT = 130;

constexpr unsigned REQUEST_STARTED = 1;
constexpr unsigned REQUEST_NONE = 130;
constexpr unsigned REQUEST_WOULD_BLOCK = 131;
constexpr unsigned REQUEST_CLOSED = 133;

const std::string AGENT_RECEIVER = "agentBridge";

// Says hello while the library loads and bye while it unloads; the database's storage is taken
// with it and kept until the unload.
CEcb moduleEcb;
struct CStorageAtLoad {
    CStorageAtLoad() { DefaultCoreAccess(); }
} storageAtLoad;

} // namespace

DP::CDLL_Scb* CEcb::CreateSession(DP::CScb* scb) {
    TLX_TRACE(TRC_SESSIONS, "ENTER CreateSession()");
    return new CScb(*scb);
}

void CEcb::DeleteSession(DP::CDLL_Scb* session) {
    TLX_TRACE(TRC_SESSIONS, "ENTER DeleteSession()");
    delete session;
    TLX_TRACE(TRC_SESSIONS, "LEAVE DeleteSession()");
}

unsigned CScb::Init(const DP::SESSION_PARAM&) {
    // The first agent's session serves the agents' kept position: after a restart it gets what
    // the event log file holds after it, the events no agent had taken.
    m_Hublink.m_Receiver = AGENT_RECEIVER;
    m_StopEvent.Init(false, false);
    m_GraceInterrupt.Init();
    return 1;
}

void CScb::StopSession() {
    m_StopEvent.Set();
}

void CScb::Watch(TLX::Sockets::CTlxSocketServer& connection, TLX::Threading::CWaiter& waiter) {
    m_Wakeup = m_Hublink.m_pMPX->GetWakeupEvent();
    waiter.Clear();
    waiter << static_cast<TLX::Threading::CWaitHandle>(connection)
           << static_cast<TLX::Threading::CWaitHandle>(m_Wakeup)
           << static_cast<TLX::Threading::CWaitHandle>(m_StopEvent);
}

unsigned CScb::Wait(TLX::Threading::CWaiter& waiter, unsigned ms) {
    TLX::Threading::CThrowState ts;
    try {
        return waiter.Wait(ms, false);
    } catch (unsigned) {
        TLX::Exceptions::CExceptionLog log = TLX_CONTINUE(ts);
        if (log.GetError() != TLX::TLX_ERR_WAIT_INTERRUPT)
            return log.tryThrow(0);
        TLX::Exceptions::CErrorLog dropped;
        log >> dropped;
        TLX_TRACE(TRC_SESSION, "The wait was interrupted: the service stops");
        return WAIT_STOP;
    }
}

void CScb::Answer(TLX::Sockets::CTlxSocketServer& connection, CXmlAnswer& answer) {
    connection.SendAck(ACK_ANSWER);
    connection << answer.TakeText();
    connection << static_cast<unsigned>(answer.m_Status);
    connection.EndAck();
}

bool CScb::HandleJob(TLX::Sockets::CTlxSocketServer& connection, unsigned job,
                     TLX::Threading::CWaiter& waiter) {
    if (job == JOB_COMMAND) {
        m_Hublink.m_XMLCmd.Read(connection);
        TLX_TRACE(TRC_SESSION, "Command: %s", m_Hublink.m_XMLCmd.m_Received);
        m_Hublink.m_XMLAnswer.Clear();
        bool reopened = false;
        if (m_Hublink.RefreshTopology(reopened) == 1) {
            if (reopened)
                Watch(connection, waiter);
            m_Hublink.AnswerCommand(m_Hublink.m_XMLCmd.Command());
        }
        Answer(connection, m_Hublink.m_XMLAnswer);
        return true;
    }
    if (job == REQ_EVENT) {
        TLX_TRACE(TRC_SESSION, "REQ_EVENT: ");
        m_Hublink.m_XMLEvents.Clear();
        if (m_ShutDown) {
            m_Hublink.m_XMLEvents.m_Document.append_child("ZeltRaid_ShutDown");
            Answer(connection, m_Hublink.m_XMLEvents);
            return false;
        }
        const unsigned read = m_Hublink.ReadEvents();
        if (read != 1) {
            TLX_TRACE(TRC_SESSION, "ReadEvents failed (%d); answered with an empty document", read);
            m_Hublink.m_XMLEvents.Clear();
        }
        Answer(connection, m_Hublink.m_XMLEvents);
        // Kept once the answer has gone: a kill before the write hands these on once more, and
        // never loses one.
        if (read == 1)
            m_Hublink.EventsAnswered();
        return true;
    }
    TLX_TRACE(TRC_SESSION, "Unknown job %d; answered with an empty document", job);
    connection.Skip();
    CXmlAnswer empty;
    Answer(connection, empty);
    return true;
}

unsigned CScb::DealConnection(TLX::Sockets::CTlxSocketServer& connection) {
    TLX_TRACE(TRC_SESSION,
              "=========================\nStart DealConnection.\n=========================");
    TLX::Threading::CThrowState ts;
    try {
        if (m_Hublink.OpenMPX() != 1 || !m_Hublink.HoldsMPX())
            return 0;
        TLX::Threading::CWaitInterval interval(SESSION_WAIT_MS);
        TLX::Threading::CWaiter waiter;
        Watch(connection, waiter);
        // Installed at the stop: the dispatcher's interrupt would end every later wait at once.
        TLX::Threading::CInterruptGuard grace;
        bool running = true;
        while (running) {
            const unsigned waited = Wait(waiter, interval);
            TLX_TRACE(TRC_SESSION, "Wait result %d", waited);
            if (waited == WAIT_CONNECTION) {
                unsigned job = 0;
                const unsigned checked = connection.CheckRequest(job);
                if (checked == REQUEST_STARTED) {
                    running = HandleJob(connection, job, waiter);
                } else if (checked == REQUEST_CLOSED) {
                    connection.Close();
                    running = false;
                    TLX_TRACE(TRC_SESSION, "client has closed connection...");
                } else if (checked != REQUEST_NONE && checked != REQUEST_WOULD_BLOCK) {
                    TLX_TRACE(TRC_SESSION, "CheckRequest: %d", checked);
                }
            } else if (waited == WAIT_CORE) {
                connection.SetEvents(EVENT_CORE);
            } else if (waited == WAIT_STOP && !m_ShutDown) {
                connection.SetEvents(EVENT_STOPPING);
                m_ShutDown = true;
                grace.SetWaitInterrupt(m_GraceInterrupt);
                interval.Restart(STOP_GRACE_MS);
            } else if (waited == WAIT_TIMEOUT && m_ShutDown) {
                connection.Close();
                running = false;
                TLX_TRACE(TRC_SESSION, "...emergency stop - closed connection...");
            }
            if (!m_ShutDown)
                interval.Restart(SESSION_WAIT_MS);
        }
        m_Hublink.ReleaseMPX();
        m_Wakeup = TLX::Threading::CEvent();
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRC_SESSION, "DealConnection TLX_Catch!!");
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERROR_LOG, "ErrorLog from TLX_Catch\n\n%S\n", log);
        m_Hublink.ReleaseMPX();
        m_Wakeup = TLX::Threading::CEvent();
        return 0;
    }
}

} // namespace VXBRIDGE
