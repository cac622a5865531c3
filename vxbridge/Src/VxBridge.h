// vxbridge: the agent bridge (module 290). A management agent attaches a binary connection to
// module 290; the connection is one session with one bridge object (Hublink.h) and one client
// interface of the core. The agent sends command texts (job 0: "ListAll", "List", "ReadSocket",
// bare or wrapped in one element) and event requests (job 1); every request is answered with
// acknowledgement 4097, one XML text and the number 0. Between requests the session waits on the
// connection, the core's wake-up event and its stop event, and tells the agent through the
// connection's event bits: 2 when the core woke it, 1 when the service stops; after a stop the
// next event request gets the shutdown mark and the session ends (5 s without one end it too).
#pragma once

#include "DpFramework.h"
#include "Hublink.h"

#include "TlxSync.h"

namespace TLX::Sockets {
class CTlxSocketServer;
}

namespace TLX::Threading {
class CWaiter;
}

namespace VXBRIDGE {

// Job ids and the acknowledgement of the agent protocol.
inline constexpr unsigned JOB_COMMAND = 0;
inline constexpr unsigned REQ_EVENT = 1;
inline constexpr unsigned ACK_ANSWER = 4097;
// Event bits of the connection.
inline constexpr std::uint64_t EVENT_STOPPING = 1;
inline constexpr std::uint64_t EVENT_CORE = 2;

class CScb : public DP::CDLL_Scb {
public:
    explicit CScb(DP::CScb& scb) : DP::CDLL_Scb(scb) {}
    CScb(const CScb&) = delete;
    CScb& operator=(const CScb&) = delete;
    ~CScb() override = default;

    using DP::CDLL_Scb::Init;
    unsigned Init(const DP::SESSION_PARAM& param) override;
    unsigned DealConnection(TLX::Sockets::CTlxSocketServer& connection) override;
    void StopSession() override;

    TLX::Threading::CEvent m_StopEvent;
    bool m_ShutDown = false;
    CHublink m_Hublink;

private:
    // One request; false when the session ends after it.
    bool HandleJob(TLX::Sockets::CTlxSocketServer& connection, unsigned job,
                   TLX::Threading::CWaiter& waiter);
    // One wait of the loop; the dispatcher's interrupt at a stop reads as the stop event.
    unsigned Wait(TLX::Threading::CWaiter& waiter, unsigned ms);
    // Waits on the connection, the held interface's wake-up event and the stop event.
    void Watch(TLX::Sockets::CTlxSocketServer& connection, TLX::Threading::CWaiter& waiter);
    // Sends the answer and gives its document up (CXmlAnswer::TakeText).
    static void Answer(TLX::Sockets::CTlxSocketServer& connection, CXmlAnswer& answer);

    TLX::Threading::CEvent m_Wakeup;
    // The session's own wait interrupt after a stop, never set.
    TLX::Threading::CWaitInterrupt m_GraceInterrupt;
};

class CEcb : public DP::CDLL_Ecb {
public:
    CEcb() : DP::CDLL_Ecb(MODULE_ID) {}
    DP::CDLL_Scb* CreateSession(DP::CScb* scb) override;
    void DeleteSession(DP::CDLL_Scb* session) override;
};

} // namespace VXBRIDGE
