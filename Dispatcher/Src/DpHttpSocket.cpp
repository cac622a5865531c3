// The line reader of one HTTP connection: request heads taken in without waiting until they have
// arrived within their bounds, lines and bodies read within the connection's time-outs, and the
// close after the last answer.
#include "DpHttpReq.h"

#include "DpDispatcher.h"
#include "DpHttpInternal.h"
#include "DpModule.h"

#include "TlxExceptions.h"
#include "TlxSslSocket.h"

#include <poll.h>

#include <algorithm>
#include <chrono>
#include <cstring>

namespace DP {

using TLX::Sockets::CSocket;
using TLX::Threading::CThrowState;
using namespace HttpInternal;

namespace {

// The base library's time-out of a socket wait.
constexpr unsigned ERR_TIMEOUT = TLX::TLX_ERR_SOCKET_TIMEOUT;

// Empty reads in a row that a body read takes before it gives up; each waits for the socket
// within its time-out, so this only ends a peer that keeps waking the socket without data.
constexpr unsigned BODY_RETRIES = 800;

} // namespace

namespace HttpInternal {

unsigned ReadNow(CSocket& socket, char* piece, size_t size, uint64_t& count) {
    // Whatever is there, without a wait: a TLS record that is not whole yet is waited for by the
    // intake, not here, where each slow client would hold its thread for the wait.
    constexpr unsigned READ_WAIT_MS = 0;
    CThrowState ts;
    count = 0;
    unsigned previous = socket.SetTimeout(READ_WAIT_MS);
    try {
        unsigned result = socket.Read(piece, size, &count);
        socket.SetTimeout(previous);
        return result;
    } catch (unsigned) {
        socket.SetTimeout(previous);
        TLX::Exceptions::CExceptionLog log = TLX_CONTINUE(ts);
        if (log.GetError() != ERR_TIMEOUT)
            return log.tryThrow(0);
        TLX::Exceptions::CErrorLog dropped;
        log >> dropped;
        return TLX::Sockets::URET_WouldBlock;
    }
}

} // namespace HttpInternal

const std::string& CHttpSocket::PeerGroup() {
    if (m_PeerGroup.empty())
        m_PeerGroup = DP::PeerGroup(static_cast<SOCKET_HANDLE>(m_Socket.GetSocket()));
    return m_PeerGroup;
}

bool CHttpSocket::PeerGone() {
    // The peer's end of the stream (its close, or a shutdown of its sending side) or a reset; a
    // client never ends its sending side while it waits for an answer.
    pollfd entry{static_cast<int>(m_Socket.GetSocket()), POLLRDHUP, 0};
    return ::poll(&entry, 1, 0) == 1 &&
           (entry.revents & (POLLRDHUP | POLLHUP | POLLERR | POLLNVAL)) != 0;
}

const std::string& CHttpSocket::PeerAddress() {
    if (m_PeerAddress.empty())
        m_Socket.GetPeerAddr().GetAddress(m_PeerAddress);
    return m_PeerAddress;
}

void CHttpSocket::StartHead() {
    m_RawHead.clear();
    m_Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Socket.GetTimeout());
}

namespace {

// The body the head declares, which the request waits for before it is served: 0 for a head that
// declares none, and for one that is refused (a length that is not plain digits, two that differ,
// one beyond the largest body, a transfer coding), whose answer needs no body. It looks at the
// head where it lies, without a copy of a line: every request of a kept connection passes here.
uint64_t DeclaredBody(std::string_view head) {
    uint64_t declared = 0;
    bool found = false;
    // The start line is no field.
    size_t start = head.find('\n');
    while (start != std::string_view::npos && start + 1 < head.size()) {
        ++start;
        size_t end = head.find('\n', start);
        std::string_view line =
            head.substr(start, end == std::string_view::npos ? end : end - start);
        start = end;
        if (!line.empty() && line.back() == '\r')
            line.remove_suffix(1);
        const size_t colon = line.find(':');
        if (colon == std::string_view::npos)
            continue;
        const std::string_view name = line.substr(0, colon);
        if (TLX::Http::EqualNoCase(name, "transfer-encoding"))
            return 0;
        if (!TLX::Http::EqualNoCase(name, "content-length"))
            continue;
        uint64_t length = 0;
        if (!TLX::Http::ParseContentLength(line.substr(colon + 1), length) ||
            (found && length != declared))
            return 0;
        declared = length;
        found = true;
    }
    return declared > CDLL_HttpReqBase::MAX_POST_DATA_SIZE ? 0 : declared;
}

} // namespace

bool CHttpSocket::RequestArrived(bool look) {
    if (m_uPos < m_uCount) {
        // What the line reader holds comes first; the scan starts over.
        m_Pending =
            std::string(m_Buffer + m_uPos, m_uCount - m_uPos) + m_Pending.substr(m_uPendingPos);
        m_uPos = m_uCount = 0;
        m_uPendingPos = 0;
        m_HeadScanner.Reset();
        m_uRequestSize = 0;
    } else if (m_uPendingPos > 0) {
        m_Pending.erase(0, m_uPendingPos);
        m_uPendingPos = 0;
        m_HeadScanner.Reset();
        m_uRequestSize = 0;
    }
    bool closed = false;
    bool looked = !look;
    for (;;) {
        if (m_uRequestSize == 0) {
            // Every bound of a head, as ReadHeader checks it: lines, their number, their length.
            const auto scanned = m_HeadScanner.Scan(m_Pending);
            if (scanned == TLX::Http::CHeadScanner::OVER) {
                m_HeadScanner.Reset();
                return true;
            }
            if (scanned == TLX::Http::CHeadScanner::COMPLETE) {
                const size_t head = m_HeadScanner.End();
                m_uRequestSize = head + DeclaredBody(std::string_view(m_Pending).substr(0, head));
                m_HeadScanner.Reset();
                // The body has its own time from the end of the head on, as each of its reads
                // had before it was taken in here.
                m_BodyDue = std::chrono::steady_clock::now() +
                            std::chrono::milliseconds(m_Socket.GetTimeout());
            }
        }
        if ((m_uRequestSize != 0 && m_Pending.size() >= m_uRequestSize) || closed) {
            m_uRequestSize = 0;
            m_HeadScanner.Reset();
            return true;
        }
        char piece[BUFFER_SIZE];
        uint64_t count = 0;
        unsigned result = ReadNow(m_Socket, piece, sizeof(piece), count);
        if (result == TLX::Sockets::URET_PeerClosed) {
            closed = true;
        } else if (count == 0) {
            // The socket learns what arrived only from a wait of its own; one that takes no time
            // tells it once.
            if (looked || m_Socket.Wait(0) != 1)
                return false;
            looked = true;
        }
        m_Pending.append(piece, count);
    }
}

std::optional<std::chrono::steady_clock::time_point> CHttpSocket::BodyDue() const {
    if (m_uRequestSize == 0)
        return std::nullopt;
    return m_BodyDue;
}

bool CHttpSocket::RequestBegun() const {
    return HasUnread();
}

void CHttpSocket::Fill(unsigned retries) {
    CThrowState ts;
    if (m_uPendingPos < m_Pending.size()) {
        size_t take = std::min(BUFFER_SIZE, m_Pending.size() - m_uPendingPos);
        std::memcpy(m_Buffer, m_Pending.data() + m_uPendingPos, take);
        m_Buffer[take] = 0;
        m_uCount = take;
        m_uPos = 0;
        m_uPendingPos += take;
        if (m_uPendingPos == m_Pending.size()) {
            m_Pending.clear();
            m_uPendingPos = 0;
        }
        return;
    }
    unsigned empty = 0;
    for (;;) {
        uint64_t count = 0;
        unsigned result = m_Socket.Read(m_Buffer, BUFFER_SIZE, &count);
        if (result == TLX::Sockets::URET_Ok && count > 0) {
            m_Buffer[count] = 0;
            m_uCount = count;
            m_uPos = 0;
            return;
        }
        if (result == TLX::Sockets::URET_PeerClosed || ++empty > retries) {
            TLX_TRACE(TRC_ERRORS,
                      "No we have enough from this lazy socket after %d retries so we assume that "
                      "she is dead!",
                      empty);
            TLX_RAISE(ts, TLX::TLX_ERR_SOCKET_CLOSED_BY_PEER, "Connection (%d)", m_uCID);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_Deadline - std::chrono::steady_clock::now());
        unsigned ms =
            static_cast<unsigned>(std::clamp<int64_t>(left.count(), 0, m_Socket.GetTimeout()));
        if (ms == 0 || m_Socket.Wait(ms) != 1)
            TLX_RAISE(ts, TLX::TLX_ERR_SOCKET_TIMEOUT, "Connection (%d)", m_uCID);
    }
}

unsigned CHttpSocket::ReadLn(std::string& line, unsigned retries) {
    CThrowState ts;
    try {
        line.clear();
        for (;;) {
            if (m_uPos >= m_uCount)
                Fill(retries);
            const char* start = m_Buffer + m_uPos;
            size_t available = m_uCount - m_uPos;
            const char* feed = static_cast<const char*>(std::memchr(start, '\n', available));
            size_t take = feed ? static_cast<size_t>(feed - start) : available;
            if (line.size() + take > MAX_LINE_LENGTH + 1)
                TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Line longer than %d characters",
                          MAX_LINE_LENGTH);
            line.append(start, take);
            size_t used = take + (feed ? 1 : 0);
            m_RawHead.append(start, used);
            m_uPos += used;
            if (feed)
                break;
        }
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.size() > MAX_LINE_LENGTH)
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Line longer than %d characters", MAX_LINE_LENGTH);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpSocket::Read(void* destination, uint64_t n) {
    CThrowState ts;
    try {
        auto* target = static_cast<char*>(destination);
        while (n > 0) {
            if (m_uPos >= m_uCount) {
                // A body is bounded by the time-out of each read, not by the head's.
                m_Deadline = std::chrono::steady_clock::now() +
                             std::chrono::milliseconds(m_Socket.GetTimeout());
                // Clients often send the body in a write of its own after the head.
                Fill(BODY_RETRIES);
            }
            size_t take = static_cast<size_t>(std::min<uint64_t>(n, m_uCount - m_uPos));
            std::memcpy(target, m_Buffer + m_uPos, take);
            m_uPos += take;
            target += take;
            n -= take;
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

std::string CHttpSocket::TakeUnread() {
    std::string unread(m_Buffer + m_uPos, m_uCount - m_uPos);
    unread += m_Pending.substr(m_uPendingPos);
    m_uPos = m_uCount;
    m_Pending.clear();
    m_uPendingPos = 0;
    return unread;
}

unsigned CHttpSocket::Close() {
    CThrowState ts;
    if (!m_Socket.IsConnected())
        return 1;
    m_Socket.SetTimeout(3000);
    try {
        m_Socket.Shutdown(CSocket::SM_BOTH);
    } catch (unsigned) {
        // A peer that is gone already cannot take part in the shutdown; the socket closes anyway.
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_POLL, "Shutdown of connection (%d) failed\n%S", m_uCID, log);
    }
    m_Socket.Close();
    return 1;
}

void CHttpSocket::CloseAfterAnswer() {
    CThrowState ts;
    try {
        if (m_Socket.IsConnected()) {
            // TLS has no end of one side that leaves the other open: a secure connection's end
            // is the close, and its client learns that the answer is whole from the answer's own
            // length and "Connection: Close". A shutdown of its sending side raised, and the
            // connection closed at once under a client that was still sending.
            auto* secured = dynamic_cast<TLX::Sockets::CSslSocket*>(&m_Socket);
            if (!secured || !secured->IsSecure())
                m_Socket.Shutdown(CSocket::SM_SEND);
            // The connection waits for what the client still sends in the intake, without a
            // thread (Linger).
            m_bLinger = true;
            m_uLingered = 0;
            return;
        }
    } catch (unsigned) {
        // A peer that is gone already needs no lingering; the socket closes anyway.
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_POLL, "Closing connection (%d) after its last answer\n%S", m_uCID, log);
    }
    m_Socket.Close();
}

bool CHttpSocket::Linger() {
    CThrowState ts;
    try {
        char discard[BUFFER_SIZE];
        while (m_uLingered < LINGER_BYTES) {
            uint64_t count = 0;
            if (ReadNow(m_Socket, discard, sizeof(discard), count) == TLX::Sockets::URET_PeerClosed)
                return false;
            if (count == 0)
                return true;
            m_uLingered += count;
        }
    } catch (unsigned) {
        // A peer that is gone needs no lingering.
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_POLL, "Connection (%d) ended while it lingered\n%S", m_uCID, log);
    }
    return false;
}

} // namespace DP
