// vxsnmpsrc: the SNMP data provider (module 267). Its one client, the SNMP extension agent,
// attaches a binary connection to the module; for each connection a session opens a client of the
// core, reads the object tree into the records (DBAccess.h), announces news with an events mark
// and answers the agent's numbered jobs with records:
//
//     job 1..8   the status group, controller table and count, logical-drive table and count,
//                physical-device table and count, contents table, as of the last full read
//     job 9      the pending events that the last full read covers, then taken from the list
//     job 11     the progress of one logical drive's activity (adapter and drive number follow)
//     other      answer code 0, nothing else
//
// Every positive answer is code 1, the provider's MIB version (1) and the job's items. The session
// re-reads the tree at the first core wake-up, at every wake-up that brings events and at the first
// one after a silent hour (which also sends a keep-alive), and ends with mask 1 when it is stopped.
//
// With the service the module starts a server session that holds one standing core client: the
// events the core raises while no agent is attached (a start-up, a change before the agent is
// back) queue for it and are kept, at most m_KeptBound, the oldest dropped with one trace line for
// each run of losses. The first connection borrows that client with its kept events, so that its
// agent receives them as traps; further connections at the same time open clients of their own.
//
// The module hands out the whole inventory and the event stream, and each session holds a core
// client outside the core's client limit: the dispatcher accepts its attaches from the loopback
// only unless its settings say otherwise, and the module serves at most MAX_SESSIONS at a time.
#pragma once

#include "DBAccess.h"

#include "DpFramework.h"

#include "TlxModule.h"
#include "TlxSync.h"

#include <atomic>
#include <mutex>

namespace TLX::Sockets {
class CTlxSocketServer;
}

namespace SNMP {

inline constexpr unsigned MODULE_ID = 267;
// The sessions served at once; a further attach is closed before it costs a core client.
inline constexpr unsigned MAX_SESSIONS = 4;

class CScb : public DP::CDLL_Scb, public CSnmpDB {
public:
    // The stop event is made with the session: the dispatcher can reach the session to stop it
    // (a module unloaded while an agent attaches) before the session's Init has run, and a stop
    // set then must not be undone by a later Init.
    explicit CScb(DP::CScb& scb) : DP::CDLL_Scb(scb) {
        m_StopEvent.Init(false, true);
        m_Lent.Init(false, false);
    }
    CScb(const CScb&) = delete;
    CScb& operator=(const CScb&) = delete;
    ~CScb() override = default;

    using DP::CDLL_Scb::Init;
    // The server session, started with the service: it holds the standing core client (below).
    unsigned Init() override { return 1; }
    unsigned Init(const DP::SESSION_PARAM& param) override;
    unsigned DealConnection(TLX::Sockets::CTlxSocketServer& server) override;
    unsigned Run(unsigned autoStart) override;
    void StopSession() override;

    // The sessions that serve a connection now.
    static std::atomic<unsigned> m_nServing;
    // How long a connection may stay silent before the session sends a keep-alive and re-reads
    // at the next core wake-up: an hour, read when a session starts serving; tests shorten it.
    static std::atomic<unsigned> m_SilentMs;
    // How long an attached agent may take for its first request or poll of its events: 30
    // seconds, read when a session starts serving; tests shorten it.
    static std::atomic<unsigned> m_FirstRequestMs;
    // The most events the standing client keeps while no agent is attached (the agent's own
    // bound of held traps); beyond it the oldest are dropped. Tests lower it.
    static std::atomic<unsigned> m_KeptBound;

private:
    // The core client of a connection: the standing one when it is free, with the events it
    // kept, else one of its own. Given back at the end, with the events not yet sent.
    void TakeCoreClient();
    void GiveBackCoreClient();
    // The server session: the standing client's events into the kept list, within the bound.
    void KeepEvents();
    void Bound();
    unsigned Serve(TLX::Sockets::CTlxSocketServer& server);
    void Answer(TLX::Sockets::CTlxSocketServer& server, unsigned job);
    // After the stop notice: until the agent has fetched the mask, closed, or a moment passed.
    void AwaitStopFetched(TLX::Sockets::CTlxSocketServer& server);
    // Events and restart events into the pending list.
    void ReadAllEvents();
    // The agent holds the events last sent: the traps' kept position moves past them.
    void ConfirmEvents();

    TLX::Threading::CEvent m_StopEvent;
    // A connection's session: it holds the standing client. The server session: set at each
    // lend and give-back of its client; whether a run of losses has been told.
    bool m_Borrowed = false;
    TLX::Threading::CEvent m_Lent;
    bool m_Dropping = false;
    // The pending events read before the last full read: the tables show their changes.
    size_t m_Covered = 0;
    // The events of the last job 9 answer, with their record ids, until the agent shows that it
    // read it.
    std::vector<KOVA_EVENTINFO> m_Sent;
    std::vector<std::uint64_t> m_SentIds;
};

class CEcb : public DP::CDLL_Ecb {
public:
    CEcb() : DP::CDLL_Ecb(MODULE_ID) {}
    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override { return new CScb(*scb); }
    // The dispatcher refuses an attach beyond these before it answers it: the agent counts it
    // as refused instead of as a connection that was lost at once.
    unsigned MaxSessions() const override { return MAX_SESSIONS; }
};

} // namespace SNMP
