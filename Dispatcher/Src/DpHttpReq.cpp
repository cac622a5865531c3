// HTTP requests: the line reader of a connection, the parser of a request head with the relay of
// "/proxy/" targets, the access to query and body parameters, the answers, and the transfer form
// of requests and answers over the tagged protocol.
#include "DpHttpReq.h"

#include "DpDispatcher.h"
#include "DpEcb.h"
#include "DpModule.h"

#include "TlxExceptions.h"
#include "TlxHttp.h"
#include "TlxSsl.h"
#include "TlxSslSocket.h"
#include "TlxThreadCB.h"
#include "TlxXml.h"

#include <boost/filesystem.hpp>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <fstream>
#include <initializer_list>
#include <new>
#include <vector>

namespace DP {

using TLX::Http::EqualNoCase;
using TLX::Http::StatusLine;
using TLX::Sockets::CSocket;
using TLX::Sockets::CSocketAddr;
using TLX::Sockets::CTlxSocket;
using TLX::Strings::CStringVar;
using TLX::Strings::CSubStringRef;
using TLX::Threading::CSyncGuard;
using TLX::Threading::CThrowState;

const uint64_t CDLL_HttpReqBase::MAX_POST_DATA_SIZE = 1048576;

namespace {

constexpr unsigned RESULT_MISSING = 129;

std::string Lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// The next blank-separated token from pos on; pos moves past it.
std::string Token(const std::string& text, size_t& pos) {
    pos = text.find_first_not_of(' ', pos);
    if (pos == std::string::npos) {
        pos = text.size();
        return {};
    }
    size_t end = text.find(' ', pos);
    if (end == std::string::npos)
        end = text.size();
    std::string token = text.substr(pos, end - pos);
    pos = end;
    return token;
}

void Store(CStringVar& target, const std::string& value) {
    target = value.c_str();
}

// The value after key in the query text up to the next "&" (found by a plain substring search).
bool QueryValue(const std::string& query, const char* key, std::string& value) {
    size_t pos = query.find(key);
    if (pos == std::string::npos)
        return false;
    pos += std::strlen(key);
    value = query.substr(pos, query.find('&', pos) - pos);
    return true;
}

constexpr unsigned DP_ERR_ANSWER_TOO_LONG = 0x21010016;
constexpr unsigned DP_ERR_RELAY_REFUSED = 0x21010011;
// The base library's time-out of a socket wait.
constexpr unsigned ERR_TIMEOUT = 0x20010022;

constexpr char PROXY_PREFIX[] = "/proxy/";
// Empty reads in a row that a body read takes before it gives up; each waits for the socket
// within its time-out, so this only ends a peer that keeps waking the socket without data.
constexpr unsigned BODY_RETRIES = 800;
// After the answer that ends a connection, what the client still sends is discarded for at most
// this long and this much before the socket closes.
constexpr unsigned LINGER_MS = 2000;
constexpr uint64_t LINGER_BYTES = 1048576;
// Statuses that refuse a request head.
constexpr unsigned HTTP_BAD_REQUEST = 400;
constexpr unsigned HTTP_BODY_TOO_LARGE = 413;
constexpr unsigned HTTP_LINE_TOO_LONG = 414;
constexpr unsigned HTTP_HEADERS_TOO_LARGE = 431;
// The piece in which an answer is copied from the tagged socket to the connection.
constexpr size_t RESPONSE_PIECE = 19264;

// The bytes of an address, IPv4 also when it is written as an IPv4-mapped IPv6 address, so that a
// connection of a dual-stack listener compares equal with the IPv4 address of a name.
std::string AddressBytes(const CSocketAddr& address) {
    sockaddr_storage record{};
    address.GetAddress(record);
    if (record.ss_family == AF_INET) {
        const auto& in = reinterpret_cast<const sockaddr_in&>(record).sin_addr;
        return std::string(reinterpret_cast<const char*>(&in), sizeof(in));
    }
    const auto& in6 = reinterpret_cast<const sockaddr_in6&>(record).sin6_addr;
    const char* bytes = reinterpret_cast<const char*>(&in6);
    if (IN6_IS_ADDR_V4MAPPED(&in6))
        return std::string(bytes + 12, 4);
    return std::string(bytes, sizeof(in6));
}

// Whether a web session of this dispatcher carries the cookie value.
bool IsWebSessionCookie(const CStringVar& cookie) {
    if (cookie.Length() < 2)
        return false;
    CDispatcher* dp = pDP;
    CSyncGuard lock;
    CEcb::m_ScbSync.Wait(lock, 0xFFFFFFFF);
    return dp->m_WebScb.FindByCookie(cookie.C_Str()) != nullptr;
}

// What a relayed socket holds now: 1 with bytes, 131 for none, 134 at its end. A TLS socket told
// that records arrived waits inside the read when they carry no data (session tickets); a short
// time-out keeps that wait from stalling the other direction of the relay.
unsigned ReadNow(CSocket& socket, char* piece, size_t size, uint64_t& count) {
    constexpr unsigned READ_WAIT_MS = 1;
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

// Counts the bytes of an answer's header as they pass: where the empty line that ends it is.
class CHeaderEnd {
public:
    // How many of the n bytes still belong to the header.
    size_t Take(const char* data, size_t n) {
        static const char END[] = "\r\n\r\n";
        size_t i = 0;
        for (; i < n && m_uMatched < 4; ++i)
            m_uMatched = data[i] == END[m_uMatched] ? m_uMatched + 1 : (data[i] == '\r' ? 1 : 0);
        return i;
    }

private:
    unsigned m_uMatched = 0;
};

// What a header line may carry: control characters would end the line early and let request data
// write header lines of their own.
std::string HeaderValue(const char* text) {
    std::string value;
    for (const char* c = text; *c; ++c)
        if (static_cast<unsigned char>(*c) >= 0x20 && *c != 0x7F)
            value += *c;
    return value;
}

std::string HeaderValue(const CStringVar& text) {
    return HeaderValue(text.C_Str());
}

int64_t Now() {
    return static_cast<int64_t>(std::time(nullptr));
}

int HexDigit(char c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

} // namespace

void CHttpSocket::StartHead() {
    m_RawHead.clear();
    m_Deadline =
        std::chrono::steady_clock::now() + std::chrono::milliseconds(m_Socket.GetTimeout());
}

bool CHttpSocket::HeadArrived() {
    if (m_uPos < m_uCount) {
        // What the line reader holds comes first; the scan starts over.
        m_Pending =
            std::string(m_Buffer + m_uPos, m_uCount - m_uPos) + m_Pending.substr(m_uPendingPos);
        m_uPos = m_uCount = 0;
        m_uPendingPos = 0;
        m_HeadScanner.Reset();
    } else if (m_uPendingPos > 0) {
        m_Pending.erase(0, m_uPendingPos);
        m_uPendingPos = 0;
        m_HeadScanner.Reset();
    }
    bool closed = false;
    bool looked = false;
    for (;;) {
        // Every bound of a head, as ReadHeader checks it: lines, their number, their length.
        if (m_HeadScanner.Scan(m_Pending) != TLX::Http::CHeadScanner::MORE || closed) {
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
            TLX_RAISE(ts, 0x20010024, "Connection (%d)", m_uCID);
        }
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            m_Deadline - std::chrono::steady_clock::now());
        unsigned ms =
            static_cast<unsigned>(std::clamp<int64_t>(left.count(), 0, m_Socket.GetTimeout()));
        if (ms == 0 || m_Socket.Wait(ms) != 1)
            TLX_RAISE(ts, 0x20010022, "Connection (%d)", m_uCID);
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
            m_Socket.Shutdown(CSocket::SM_SEND);
            auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(LINGER_MS);
            char discard[BUFFER_SIZE];
            for (uint64_t total = 0; total < LINGER_BYTES;) {
                auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    end - std::chrono::steady_clock::now());
                if (left.count() <= 0 || m_Socket.Wait(static_cast<unsigned>(left.count())) != 1)
                    break;
                uint64_t count = 0;
                if (m_Socket.Read(discard, sizeof(discard), &count) ==
                    TLX::Sockets::URET_PeerClosed)
                    break;
                total += count;
            }
        }
    } catch (unsigned) {
        // A peer that is gone already needs no lingering; the socket closes anyway.
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_POLL, "Closing connection (%d) after its last answer\n%S", m_uCID, log);
    }
    m_Socket.Close();
}

unsigned CHttpReq::ReadHeader(unsigned retries) {
    CThrowState ts;
    // A line that runs over its bound is refused by what it is part of.
    unsigned tooLong = HTTP_LINE_TOO_LONG;
    try {
        m_uRefusal = 0;
        m_iDeclaredLength = -1;
        m_bKeepAlive = 0;
        m_uContentLength = 0;
        for (CStringVar* text : std::initializer_list<CStringVar*>{
                 &m_Host, &m_Server, &m_Language, &m_AcceptLanguage, &m_UserAgent, &m_Cookie,
                 &m_IfModifiedSince, &m_HttpVersion, &m_Parameter, &m_RequestURI})
            *text = "";
        m_bNoCASLogout = 0;
        m_bFlag2 = 0;
        m_bBodyTaken = false;
        m_bHeadOnly = false;
        m_bBuffered = false;

        m_pSocket->StartHead();
        std::string line;
        m_pSocket->ReadLn(line, retries);
        // A NUL would cut the path short wherever it is used as a C string.
        if (line.find('\0') != std::string::npos) {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "NUL in the request line");
        }
        size_t pos = 0;
        std::string method = Lower(Token(line, pos));
        m_bHeadOnly = method == "head";
        if (method == "get" || method == "head" || method == "delete")
            m_bPostData = 0;
        else if (method == "post" || method == "put" || method == "patch")
            m_bPostData = 1;
        else
            return URET_BadHeader;
        std::string target = Token(line, pos);
        std::string version = Token(line, pos);
        std::transform(version.begin(), version.end(), version.begin(),
                       [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
        if (target.empty()) {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "No target in the request line");
        }
        if (version != "HTTP/1.0" && version != "HTTP/1.1" && version != "HTTP/2") {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Version %s", version.c_str());
        }
        Store(m_HttpVersion, version);
        // HTTP/1.1 keeps the connection open unless the client asks to close it; the others close
        // it unless the client asks to keep it.
        m_bKeepAlive = version == "HTTP/1.1" ? 1 : 0;

        std::string relayHost;
        if (target.rfind(PROXY_PREFIX, 0) == 0) {
            size_t start = std::strlen(PROXY_PREFIX);
            size_t slash = target.find('/', start);
            if (slash == std::string::npos || slash == start) {
                m_uRefusal = HTTP_BAD_REQUEST;
                TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Proxy target without host and path");
            }
            std::string host = target.substr(start, slash - start);
            CDispatcher* dp = pDP;
            // Whose name a host is, only a running dispatcher knows.
            if (!dp)
                TLX_RAISE(ts, DP_ERR_RELAY_REFUSED, "No dispatcher");
            // The policy comes before any look-up: a name that may not be relayed to is resolved
            // only when it is one of this server's own, so a client cannot make the service ask
            // a name server about names of its choosing.
            bool relayAllowed =
                IsSecure() && dp->m_Settings.WorkAsProxy != 0 &&
                std::any_of(dp->m_Settings.ProxyHosts.begin(), dp->m_Settings.ProxyHosts.end(),
                            [&](const std::string& allowed) { return EqualNoCase(allowed, host); });
            if (!relayAllowed && !IsOwnName(host))
                TLX_RAISE(ts, DP_ERR_RELAY_REFUSED,
                          "Host=%s: relaying needs TLS, WorkAsProxy and the host in ProxyHosts",
                          host);
            if (NamesThisConnection(host)) {
                target.erase(0, slash);
            } else {
                if (!relayAllowed)
                    TLX_RAISE(ts, DP_ERR_RELAY_REFUSED,
                              "Host=%s: relaying needs TLS, WorkAsProxy and the host in ProxyHosts",
                              host);
                relayHost = host;
            }
        }

        size_t query = target.find('?');
        // The one escape that decodes to a NUL.
        if (target.substr(0, query).find("%00") != std::string::npos) {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "NUL in the path");
        }
        Store(m_RequestURI, target.substr(0, query));
        DecodeURL(m_RequestURI);
        if (query != std::string::npos) {
            std::string parameters = target.substr(query + 1);
            Store(m_Parameter, parameters);
            std::string value;
            if (QueryValue(parameters, "ticket=", value))
                Store(m_Ticket, value);
            if (QueryValue(parameters, "ang=", value))
                Store(m_Language, value);
            if (QueryValue(parameters, "server=", value))
                Store(m_Server, value);
        }

        tooLong = HTTP_HEADERS_TOO_LARGE;
        for (unsigned count = 0;; ++count) {
            m_pSocket->ReadLn(line, retries);
            if (line.empty())
                break;
            if (count == MAX_HEADER_LINES) {
                m_uRefusal = HTTP_HEADERS_TOO_LARGE;
                TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "More than %d header lines", MAX_HEADER_LINES);
            }
            HeaderLine(line);
        }
        if (!relayHost.empty()) {
            // The session cookie comes with the header lines: a relay is for a logged-in user.
            if (!IsWebSessionCookie(m_Cookie))
                TLX_RAISE(ts, DP_ERR_RELAY_REFUSED, "Relaying needs a web session");
            // Nothing of a relayed request is for this server.
            m_RequestURI = "";
            m_Parameter = "";
            m_Cookie = "";
            return Relay(relayHost);
        }
        return 1;
    } catch (unsigned) {
        TLX::Exceptions::CExceptionLog log = TLX_CONTINUE(ts);
        if (m_uRefusal == 0 && log.GetError() == DP_ERR_HTTP_HEADER)
            m_uRefusal = tooLong;
        else if (m_uRefusal == 0 && log.GetError() == DP_ERR_POST_TOO_LARGE)
            m_uRefusal = HTTP_BODY_TOO_LARGE;
        return log.tryThrow(0);
    }
}

unsigned CHttpReq::SendRefusal() {
    m_bKeepAlive = 0;
    m_bHeadOnly = false;
    // Nothing of the refused head counts: no cookie goes back, and the version is one this server
    // speaks.
    m_Cookie = "";
    m_HttpVersion = "HTTP/1.1";
    SendResponse("", 0, m_uRefusal, "text/html", 0);
    m_pSocket->CloseAfterAnswer();
    return 1;
}

bool CHttpReq::IsOwnName(const std::string& host) {
    CDispatcher* dp = pDP;
    if (EqualNoCase(host, "localhost") || EqualNoCase(host, dp->m_Settings.DefaultComputerName) ||
        EqualNoCase(host, dp->m_WebScb.m_FQDN.C_Str()))
        return true;
    // An address literal needs no name server.
    in6_addr address{};
    std::string bare = host.size() > 2 && host.front() == '[' && host.back() == ']'
                           ? host.substr(1, host.size() - 2)
                           : host;
    return inet_pton(AF_INET, bare.c_str(), &address) == 1 ||
           inet_pton(AF_INET6, bare.c_str(), &address) == 1;
}

bool CHttpReq::NamesThisConnection(const std::string& host) {
    CSocketAddr addresses;
    addresses.Resolve(host, pDP.load()->m_Settings.Port);
    std::string local = AddressBytes(m_pSocket->Socket().GetLocalAddr());
    for (size_t i = 0; i < addresses.Count(); ++i)
        if (AddressBytes(addresses[i]) == local)
            return true;
    return false;
}

unsigned CHttpReq::Relay(const std::string& host) {
    CThrowState ts;
    try {
        CDispatcher* dp = pDP;
        CSocket& near = m_pSocket->Socket();
        TLX_TRACE(TRC_HTTP, "Relay of a request to %s", host);
        TLX::Sockets::CSslSocket remote;
        remote.SetTimeout(RELAY_CONNECT_TIMEOUT);
        remote.Connect(host, dp->m_Settings.Port);
        // A context of the client role: the far end's chain is checked against the system's
        // trust store and its certificate has to name host.
        TLX::Sockets::CSslContext context;
        context.MakeContext(TLX::Sockets::CSslContext::SSLM_TLS, dp->m_Settings.ClientSecurity,
                            dp->m_Settings.SslCiphers.c_str(), dp->m_Settings.SslOptions.c_str());
        remote.MakeSecure(context);
        remote.SetTimeout(near.GetTimeout());
        remote.Write(m_pSocket->RawHead().data(), m_pSocket->RawHead().size());
        std::string unread = m_pSocket->TakeUnread();
        if (!unread.empty())
            remote.Write(unread.data(), unread.size());
        CopyBothWays(remote);
        TLX_TRACE(TRC_HTTP, "Relay to %s ended", host);
        // The connection is finished: nothing may follow the relayed answer on it.
        m_pSocket->Close();
        return URET_ProxyConnection;
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "Relay to %s failed", host);
        return TLX_THROW_NEXT(ts);
    }
}

void CHttpReq::CopyBothWays(CSocket& remote) {
    CThrowState ts;
    CSocket& near = m_pSocket->Socket();
    try {
        TLX::Threading::CWaiter waiter;
        waiter << near << remote;
        char piece[RELAY_PIECE];
        for (;;) {
            bool moved = false;
            for (auto [from, to] : {std::pair<CSocket*, CSocket*>{&near, &remote},
                                    std::pair<CSocket*, CSocket*>{&remote, &near}}) {
                uint64_t count = 0;
                unsigned result = ReadNow(*from, piece, sizeof(piece), count);
                if (result == TLX::Sockets::URET_PeerClosed)
                    return;
                if (result == TLX::Sockets::URET_Ok && count > 0) {
                    to->Write(piece, count);
                    moved = true;
                }
            }
            if (!moved && waiter.Wait(near.GetTimeout(), false) == TLX::Sockets::URET_Timeout) {
                TLX_TRACE(TRC_HTTP, "Relay silent on both sides for %d ms", near.GetTimeout());
                return;
            }
        }
    } catch (unsigned) {
        // A side that fails ends the relay as one that closes does.
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_HTTP, "Relay ended by an error\n%S", log);
    }
}

void CHttpReq::HeaderLine(const std::string& line) {
    CThrowState ts;
    // A name that another reader could take differently from this one (blanks before the colon,
    // a continued line) might hide a length from it or show it one: refused, as HTTP asks.
    TLX::Http::HEADER_FIELD field;
    TLX::Http::FieldForm form = TLX::Http::SplitField(line, field);
    if (form == TLX::Http::FieldForm::AMBIGUOUS) {
        m_uRefusal = HTTP_BAD_REQUEST;
        TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Header line %s", line.substr(0, 64));
    }
    if (form == TLX::Http::FieldForm::NO_COLON)
        return;
    const std::string name = Lower(field.m_Name);
    const std::string& value = field.m_Value;
    if (name == "transfer-encoding") {
        // No transfer coding is decoded here: the body would be read as the next request.
        m_uRefusal = HTTP_BAD_REQUEST;
        TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Transfer-Encoding %s", value);
    } else if (name == "accept-language") {
        Store(m_AcceptLanguage, value);
    } else if (name == "user-agent") {
        Store(m_UserAgent, value);
    } else if (name == "host") {
        Store(m_Host, value);
    } else if (name == "if-modified-since") {
        Store(m_IfModifiedSince, value);
    } else if (name == "connection") {
        // Only an explicit choice changes what the request's version implies.
        size_t pos = 0;
        std::string option = Lower(Token(value, pos));
        if (!option.empty() && option.back() == ',')
            option.pop_back();
        if (option == "close")
            m_bKeepAlive = 0;
        else if (option == "keep-alive")
            m_bKeepAlive = 1;
    } else if (name == "content-length") {
        long long length = std::atoll(value.c_str());
        if (length < 0)
            length = 0;
        // Two lengths that differ leave open where the body ends, and a reader in front of this
        // one may have taken the other.
        if (m_iDeclaredLength >= 0 && m_iDeclaredLength != length) {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Content-Length %d after %d",
                      static_cast<int64_t>(length), m_iDeclaredLength);
        }
        m_iDeclaredLength = length;
        if (static_cast<uint64_t>(length) > MAX_POST_DATA_SIZE)
            TLX_RAISE(ts, DP_ERR_POST_TOO_LARGE, "Size declared by the HTTP-header: %d",
                      static_cast<int64_t>(length));
        m_uContentLength = static_cast<uint64_t>(length);
    } else if (name == "cookie") {
        size_t at = value.find("KOVA=");
        if (at != std::string::npos) {
            size_t start = at + 5;
            std::string cookie = value.substr(start, value.find(' ', start) - start);
            if (!cookie.empty() && cookie.back() == ';')
                cookie.pop_back();
            Store(m_Cookie, cookie);
        }
    }
}

const char* CHttpReq::DecodeURL(CStringVar& text) {
    std::string decoded;
    const char* in = text.C_Str();
    size_t length = text.Length();
    for (size_t i = 0; i < length; ++i) {
        int high = 0;
        int low = 0;
        if (in[i] == '+') {
            decoded += ' ';
        } else if (in[i] == '%' && i + 2 < length && (high = HexDigit(in[i + 1])) >= 0 &&
                   (low = HexDigit(in[i + 2])) >= 0) {
            decoded += static_cast<char>(high * 16 + low);
            i += 2;
        } else {
            decoded += in[i];
        }
    }
    text.Cut(0).Cat(decoded.data(), decoded.size());
    return text.C_Str();
}

void CHttpReq::TakeBody() {
    CThrowState ts;
    if (m_bBodyTaken || m_bPostData == 0 || m_uContentLength == 0)
        return;
    std::string body(m_uContentLength, '\0');
    ReadBody(body.data(), body.size());
    m_uContentLength = 0;
    m_bBodyTaken = true;
    if (body.find('\0') != std::string::npos)
        TLX_RAISE(ts, DP_ERR_POST_LENGTH_MISMATCH, "");
    // The body's parameters follow the query's as parameters of their own: without the separator
    // the query's last value would run on into the body's first name.
    if (m_Parameter.Length() > 0 && m_Parameter[m_Parameter.Length() - 1] != '&')
        m_Parameter += '&';
    m_Parameter << body;
}

unsigned CHttpReq::GetQueryParam(const char* name, CStringVar& value, const char* defaultValue) {
    CThrowState ts;
    try {
        TakeBody();
        std::string parameters(m_Parameter.C_Str(), m_Parameter.Length());
        size_t nameLength = std::strlen(name);
        for (size_t pos = parameters.find(name); pos != std::string::npos;
             pos = parameters.find(name, pos + 1)) {
            size_t equals = pos + nameLength;
            if (equals < parameters.size() && parameters[equals] == '=') {
                size_t start = equals + 1;
                Store(value, parameters.substr(start, parameters.find('&', start) - start));
                DecodeURL(value);
                return 1;
            }
        }
        value = defaultValue;
        return RESULT_MISSING;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::GetQueryParam(const char* name, CStringVar& value) {
    CThrowState ts;
    try {
        if (GetQueryParam(name, value, "") != 1)
            TLX_RAISE(ts, DP_ERR_PARAMETER_MISSING, "CHttpReq::GetQueryParam(%s)", name);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::GetQueryParam(const char* name, unsigned& value, unsigned defaultValue) {
    CThrowState ts;
    try {
        TLX::Strings::TString<32> text;
        if (GetQueryParam(name, text, "") != 1) {
            value = defaultValue;
            return RESULT_MISSING;
        }
        value = static_cast<unsigned>(std::strtol(text.C_Str(), nullptr, 10));
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::GetQueryParam(const char* name, unsigned& value) {
    CThrowState ts;
    try {
        if (GetQueryParam(name, value, value) != 1)
            TLX_RAISE(ts, DP_ERR_PARAMETER_MISSING, "CHttpReq::GetQueryParam(%s)", name);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::ReadData(void* destination, uint64_t n) {
    CThrowState ts;
    try {
        if (m_bPostData == 0 || n > m_uContentLength)
            TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "%d : %d", static_cast<int64_t>(n),
                      static_cast<int64_t>(m_uContentLength));
        ReadBody(destination, n);
        m_uContentLength -= n;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::IsSecure() {
    return m_pSocket ? m_pSocket->Socket().IsSecure() : 0;
}

void CHttpReq::ReadBody(void* destination, uint64_t n) {
    CThrowState ts;
    if (!m_bBuffered) {
        m_pSocket->Read(destination, n);
        return;
    }
    if (n > m_uBufferSize - m_uBufferPos)
        TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "%d : %d", static_cast<int64_t>(n),
                  static_cast<int64_t>(m_uBufferSize - m_uBufferPos));
    std::memcpy(destination, m_pBuffer.get() + m_uBufferPos, n);
    m_uBufferPos += n;
}

void CHttpReq::ReserveBuffer(uint64_t size) {
    CThrowState ts;
    if (size <= m_uBufferSize)
        return;
    if (size > MAX_BUFFERED_ANSWER)
        TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "Buffer of %d bytes", static_cast<int64_t>(size));
    std::unique_ptr<char[]> buffer(new (std::nothrow) char[size]);
    if (!buffer)
        TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "Buffer of %d bytes", static_cast<int64_t>(size));
    if (m_uBufferSize > 0)
        std::memcpy(buffer.get(), m_pBuffer.get(), m_uBufferSize);
    m_pBuffer = std::move(buffer);
    m_uBufferSize = size;
}

unsigned CHttpReq::TransferRequest(CTlxSocket& socket) {
    CThrowState ts;
    try {
        socket << m_uUserValue << m_bPostData << m_uContentLength << m_bKeepAlive;
        for (const CStringVar* text :
             std::initializer_list<const CStringVar*>{&m_Host, &m_HttpVersion, &m_IfModifiedSince,
                                                      &m_Language, &m_Parameter, &m_RequestURI})
            socket << CSubStringRef(*text);
        std::vector<char> piece(static_cast<size_t>(std::min(m_uContentLength, TRANSFER_PIECE)));
        for (unsigned block = 0; m_uContentLength > 0; ++block) {
            uint64_t n = std::min(m_uContentLength, TRANSFER_PIECE);
            ReadBody(piece.data(), n);
            socket.Write(piece.data(), n, block);
            m_uContentLength -= n;
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

CDLL_HttpReq* CDLL_HttpReqBase::Read(CTlxSocket& socket) {
    CThrowState ts;
    try {
        std::unique_ptr<CHttpReq> request(new CHttpReq(nullptr));
        CHttpReq& r = *request;
        socket >> r.m_uUserValue >> r.m_bPostData >> r.m_uContentLength >> r.m_bKeepAlive;
        socket >> r.m_Host >> r.m_HttpVersion >> r.m_IfModifiedSince >> r.m_Language >>
            r.m_Parameter >> r.m_RequestURI;
        r.m_bBuffered = true;
        r.m_uBufferPos = 0;
        uint64_t length = r.m_uContentLength;
        if (length > MAX_POST_DATA_SIZE)
            TLX_RAISE(ts, DP_ERR_READ_BEYOND_DATA, "Size declared by the transfer form: %d",
                      static_cast<int64_t>(length));
        if (length > 0) {
            r.ReserveBuffer(length);
            // The body is one block sequence: one that ends early or runs on does not fit.
            uint64_t received = 0;
            unsigned result = socket.Read(r.m_pBuffer.get(), length, received);
            if (received != length || result == TLX::Sockets::URET_MoreData)
                TLX_RAISE(ts, DP_ERR_POST_LENGTH_MISMATCH, "%d : %d",
                          static_cast<int64_t>(received), static_cast<int64_t>(length));
        }
        return request.release();
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
}

unsigned CHttpReq::TransferResponse(CTlxSocket& socket) {
    CThrowState ts;
    try {
        if (m_bBuffered) {
            // A request that was never answered hands back an empty answer.
            static const char NONE[1] = {};
            socket.Write(m_pBuffer ? m_pBuffer.get() : NONE, m_uBufferPos, 0);
            return 1;
        }
        CSocket& connection = m_pSocket->Socket();
        std::vector<char> piece(RESPONSE_PIECE);
        CHeaderEnd header;
        unsigned result;
        do {
            uint64_t count = 0;
            result = socket.Read(piece.data(), piece.size(), count);
            // The answer to HEAD declares its body but carries only the header.
            size_t send = m_bHeadOnly ? header.Take(piece.data(), count) : count;
            if (send > 0)
                connection.Write(piece.data(), send);
        } while (result == TLX::Sockets::URET_MoreData);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

const char* CHttpReq::ContentType(const std::string& fileName) {
    static const struct {
        const char* Extension;
        const char* Type;
    } TYPES[] = {
        {".css", "text/css"},
        {".html", "text/html"},
        {".htm", "text/html"},
        {".shtml", "text/html"},
        {".js", "text/javascript"},
        {".sjt", "text/plain"},
        {".txt", "text/plain"},
        {".xml", "text/xml"},
        {".jar", "application/java-archive"},
        {".json", "application/json"},
        {".mdb", "application/msaccess"},
        {".xls", "application/msexcel"},
        {".doc", "application/msword"},
        {".exe", "application/octet-stream"},
        {".pdf", "application/pdf"},
        {".rtf", "application/rtf"},
        {".z", "application/x-compress"},
        {".tgz", "application/x-compressed"},
        {".gz", "application/x-compressed"},
        {".gzip", "application/x-gzip"},
        {".jnlp", "application/x-java-jnlp-file"},
        {".rar", "application/x-rar-compressed"},
        {".swf", "application/x-shockwave-flash"},
        {".tar", "application/x-tar"},
        {".zip", "application/x-zip-compressed"},
        {".ra", "audio/x-pn-realaudio"},
        {".ram", "audio/x-pn-realaudio"},
        {".wav", "audio/x-wav"},
        {".gif", "image/gif"},
        {".jpeg", "image/jpeg"},
        {".jpe", "image/jpeg"},
        {".jpg", "image/jpeg"},
        {".png", "image/png"},
        {".svg", "image/svg+xml"},
        {".ico", "image/x-icon"},
        {".avi", "video/avi"},
        {".mp3", "video/mpeg"},
        {".mpeg", "video/mpeg"},
        {".mpg", "video/mpeg"},
        {".mov", "video/quicktime"},
        {".qt", "video/quicktime"},
    };
    size_t dot = fileName.rfind('.');
    if (dot == std::string::npos)
        return "text/plain";
    std::string extension = fileName.substr(dot);
    for (const auto& entry : TYPES)
        if (extension == entry.Extension)
            return entry.Type;
    return "application/octet-stream";
}

std::string CHttpReq::TimeText(int64_t time) {
    static const char* const DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static const char* const MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                         "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    std::time_t t = static_cast<std::time_t>(time);
    std::tm tm{};
    gmtime_r(&t, &tm);
    char text[40];
    std::snprintf(text, sizeof(text), "%s, %02d %s %04d %02d:%02d:%02d GMT", DAYS[tm.tm_wday],
                  tm.tm_mday, MONTHS[tm.tm_mon], tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                  tm.tm_sec);
    return text;
}

void CHttpReq::SendHead(const std::string& head, uint64_t length) {
    m_uSendRemaining = length + head.size();
    m_uHeaderRemaining = head.size();
    if (m_bBuffered) {
        // The answer replaces the body, which has been read by now.
        ReserveBuffer(m_uSendRemaining);
        m_uBufferPos = 0;
        SendData(head.data(), head.size());
        return;
    }
    CSocket& socket = m_pSocket->Socket();
    // The header may wait for the body's first piece; the body's pieces go out at once.
    socket.TCP_NoSendDelay(false);
    SendData(head.data(), head.size());
    socket.TCP_NoSendDelay(true);
}

unsigned CHttpReq::SendResponseHeader(uint64_t length, unsigned status, const char* contentType,
                                      unsigned cacheSeconds) {
    CThrowState ts;
    try {
        std::string head = StatusLine(HeaderValue(m_HttpVersion), status);
        if (m_Cookie.Length() > 0) {
            std::string path = HeaderValue(m_CookiePath);
            // Scripts never see the cookie, other sites never send it, and over TLS it never
            // travels in the clear.
            std::string attributes = std::string("; HttpOnly; SameSite=Strict") +
                                     (IsSecure() ? "; Secure" : "") + "\r\n";
            if (std::strcmp(m_Cookie.C_Str(), "-") == 0)
                head += "Set-Cookie: KOVA=; Path=" + path + attributes;
            else
                head += "Set-Cookie: KOVA=" + HeaderValue(m_Cookie) + "; Path=" + path + attributes;
        }
        head += cacheSeconds != 0 ? "Cache-Control: public\r\nPragma: public\r\n"
                                  : "Cache-Control: no-store\r\nPragma: no-cache\r\n";
        if (m_Date.Length() == 0) {
            m_tResponse = Now();
            m_Date = TimeText(m_tResponse).c_str();
            m_LastModified = m_Date;
        }
        head += std::string("Connection: ") +
                (m_bKeepAlive ? "Keep-Alive\r\nKeep-Alive: timeout=30,max=999" : "Close") + "\r\n";
        head += "Date: " + HeaderValue(m_Date) + "\r\n";
        head += "Expires: " + TimeText(m_tResponse + cacheSeconds) + "\r\n";
        head += "Last-Modified: " + HeaderValue(m_LastModified) + "\r\n";
        head += "Content-Length: " + std::to_string(length) + "\r\n";
        head += "Server: KOVA\r\n"
                "Strict-Transport-Security: max-age=63072000; includeSubDomains; preload\r\n"
                "Content-Security-Policy: script-src https: 'self' 'unsafe-inline' "
                "'unsafe-eval'; default-src 'self'; img-src data: *; style-src 'unsafe-inline' *; "
                "font-src data: 'self'; connect-src 'self'\r\n"
                "X-Frame-Options: sameorigin\r\n";
        head += "Content-Type: " + HeaderValue(contentType) + "\r\n\r\n";
        SendHead(head, length);
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "Ups, something was wrong!");
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::SendData(const void* data, uint64_t length) {
    CThrowState ts;
    try {
        if (length > m_uSendRemaining)
            TLX_RAISE(ts, DP_ERR_ANSWER_TOO_LONG, "%d : %d", static_cast<int64_t>(length),
                      static_cast<int64_t>(m_uSendRemaining));
        m_uSendRemaining -= length;
        // The answer to HEAD declares its body but carries only the header.
        uint64_t send = m_bHeadOnly ? std::min(length, m_uHeaderRemaining) : length;
        m_uHeaderRemaining -= std::min(length, m_uHeaderRemaining);
        if (send == 0)
            return 1;
        if (m_bBuffered) {
            std::memcpy(m_pBuffer.get() + m_uBufferPos, data, send);
            m_uBufferPos += send;
        } else {
            m_pSocket->Socket().Write(data, send);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::SendResponse(const void* body, uint64_t length, unsigned status,
                                const char* contentType, unsigned cacheSeconds) {
    CThrowState ts;
    try {
        m_tResponse = Now();
        m_Date = TimeText(m_tResponse).c_str();
        m_LastModified = m_Date;
        SendResponseHeader(length, status, contentType, cacheSeconds);
        if (length > 0)
            SendData(body, length);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::SendResponseFile(const char* fileName, const char* contentType,
                                    unsigned cacheSeconds) {
    CThrowState ts;
    try {
        std::string name = fileName;
        if (name.find("..") != std::string::npos) {
            TLX_TRACE(TRC_ERRORS, "Sorry, reverse position is not allowed - URL=%s", fileName);
            TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "%s", fileName);
        }
        boost::system::error_code error;
        boost::filesystem::path path(name);
        if (!boost::filesystem::is_regular_file(path, error))
            TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "%s", fileName);
        uint64_t size = boost::filesystem::file_size(path, error);
        int64_t modified = static_cast<int64_t>(boost::filesystem::last_write_time(path, error));
        if (error)
            TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "%s", fileName);
        m_tResponse = Now();
        m_Date = TimeText(m_tResponse).c_str();
        // A file dated in the future is as new as the answer.
        m_LastModified = TimeText(std::min(modified, m_tResponse)).c_str();
        const char* type = *contentType ? contentType : ContentType(name);
        if (name.find("zeltraid.jnlp") != std::string::npos) {
            // The launch file names the server it was fetched from. That name is set in each
            // answer only: the file in the web folder stays as it is, whoever asks.
            TLX::XML::xml_document document;
            if (!document.load_file(name.c_str()))
                TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "%s", fileName);
            TLX::XML::xml_node jnlp = document.child("jnlp");
            if (jnlp) {
                std::string codebase = "https://" + CodebaseHost() + "/";
                TLX::XML::xml_attribute attribute = jnlp.attribute("codebase");
                if (!attribute)
                    attribute = jnlp.append_attribute("codebase");
                attribute.set_value(codebase.c_str());
            }
            std::string text;
            TLX::XML::xml_writer_string writer(text);
            document.save(writer, "\t", TLX::XML::format_default, TLX::XML::encoding_utf8);
            SendResponseHeader(text.size(), 200, type, cacheSeconds);
            SendData(text.data(), text.size());
            return 1;
        }
        std::ifstream file(name, std::ios::binary);
        if (!file)
            TLX_RAISE(ts, DP_ERR_FILE_ACCESS, "%s", fileName);
        SendResponseHeader(size, 200, type, cacheSeconds);
        std::string piece;
        for (uint64_t left = size; left > 0;) {
            uint64_t want = std::min(left, FILE_PIECE);
            piece.resize(want);
            file.read(piece.data(), static_cast<std::streamsize>(want));
            if (static_cast<uint64_t>(file.gcount()) != want)
                TLX_RAISE(ts, DP_ERR_IO, "%s", fileName);
            SendData(piece.data(), want);
            left -= want;
        }
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "Ups, something was wrong for sending of %s", fileName);
        TLX::Exceptions::CExceptionLog log = TLX_CONTINUE(ts);
        if (log.GetError() == DP_ERR_FILE_ACCESS) {
            TLX::Exceptions::CErrorLog dropped;
            log >> dropped;
            return BadRequest();
        }
        return log.tryThrow(0);
    }
}

std::string CHttpReq::CodebaseHost() {
    CDispatcher* dp = pDP;
    std::string host = m_Host.C_Str();
    // The Host header's name and port: "name", "name:port", "[address]" or "[address]:port".
    std::string name;
    std::string rest;
    bool valid = true;
    if (!host.empty() && host[0] == '[') {
        size_t close = host.find(']');
        valid = close != std::string::npos;
        if (valid) {
            name = host.substr(1, close - 1);
            rest = host.substr(close + 1);
        }
    } else {
        size_t colon = host.find(':');
        name = host.substr(0, colon);
        rest = colon == std::string::npos ? std::string() : host.substr(colon);
    }
    if (!rest.empty())
        valid =
            valid && rest[0] == ':' && rest.size() >= 2 && rest.size() <= 6 &&
            std::all_of(rest.begin() + 1, rest.end(), [](char c) { return c >= '0' && c <= '9'; });
    std::vector<std::string> names = {dp->m_Settings.DefaultComputerName,
                                      dp->m_WebScb.m_FQDN.C_Str()};
    if (m_pSocket) {
        std::string local;
        m_pSocket->Socket().GetLocalAddr().GetAddress(local);
        names.push_back(local);
        // A dual-stack listener reports an IPv4 client's connection in the IPv6 form.
        const std::string mapped = "::ffff:";
        if (EqualNoCase(local.substr(0, mapped.size()), mapped))
            names.push_back(local.substr(mapped.size()));
    }
    if (valid && !name.empty() &&
        std::any_of(names.begin(), names.end(),
                    [&](const std::string& own) { return EqualNoCase(own, name); }))
        return host;
    std::string own = dp->m_WebScb.m_FQDN.C_Str();
    if (own.empty())
        own = dp->m_Settings.DefaultComputerName;
    return own + ":" + std::to_string(dp->m_Settings.Port);
}

unsigned CHttpReq::SendRequestedFile() {
    CDispatcher* dp = pDP;
    std::string folder = dp->m_WebScb.m_WebPath.C_Str();
    std::string name = folder + m_RequestURI.C_Str();
    // A symbolic link inside the web folder may point anywhere: only a file that really lies in
    // the folder is served.
    boost::system::error_code error;
    boost::filesystem::path real = boost::filesystem::canonical(name, error);
    boost::filesystem::path root;
    if (!error)
        root = boost::filesystem::canonical(folder, error);
    if (error ||
        std::mismatch(root.begin(), root.end(), real.begin(), real.end()).first != root.end()) {
        TLX_TRACE(TRC_ERRORS, "File outside the web folder refused - URL=%s", m_RequestURI.C_Str());
        return BadRequest();
    }
    return SendResponseFile(name.c_str(), "", 3600);
}

unsigned CHttpReq::BadRequest() {
    return SendResponseHeader(0, 404, "text/html", 0);
}

unsigned CHttpReq::SendRedirectHeader(const char* target) {
    CThrowState ts;
    try {
        TLX_TRACE(TRC_HTTP, "SendRedirectHeader() - start Location=%s ", target);
        // The empty body is declared, so that a client keeping the connection knows where the
        // answer ends.
        std::string head = StatusLine(HeaderValue(m_HttpVersion), 301) +
                           "Location: " + HeaderValue(target) + "\r\nContent-Length: 0\r\n\r\n";
        SendHead(head, 0);
        return 1;
    } catch (unsigned) {
        TLX_TRACE(TRC_ERRORS, "Ups, something was wrong in SendRedirectHeader()!");
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace DP
