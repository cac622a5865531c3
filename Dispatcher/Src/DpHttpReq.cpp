// The parser of a request head: the request line with the "/proxy/" targets, the header lines
// with the rules that keep a reader in front of this one from taking the head differently, and the
// statuses that refuse a head.
#include "DpHttpReq.h"

#include "DpDispatcher.h"
#include "DpHttpInternal.h"
#include "DpModule.h"
#include "DpPortConnection.h"

#include "TlxExceptions.h"
#include "TlxHttp.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>
#include <string_view>

namespace DP {

using TLX::Http::EqualNoCase;
using TLX::Strings::CStringVar;
using TLX::Threading::CThrowState;
using namespace HttpInternal;

namespace {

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

// The value after key in the query text up to the next "&" (found by a plain substring search).
bool QueryValue(const std::string& query, const char* key, std::string& value) {
    size_t pos = query.find(key);
    if (pos == std::string::npos)
        return false;
    pos += std::strlen(key);
    value = query.substr(pos, query.find('&', pos) - pos);
    return true;
}

constexpr unsigned DP_ERR_RELAY_REFUSED = 0x21010011;

constexpr char PROXY_PREFIX[] = "/proxy/";

// Statuses that refuse a request head.
constexpr unsigned HTTP_BAD_REQUEST = 400;
constexpr unsigned HTTP_BODY_TOO_LARGE = 413;
constexpr unsigned HTTP_LINE_TOO_LONG = 414;
constexpr unsigned HTTP_HEADERS_TOO_LARGE = 431;

} // namespace

const uint64_t CDLL_HttpReqBase::MAX_POST_DATA_SIZE = 1048576;

bool CHttpReq::RestTarget(const std::string& target) {
    static const char PREFIX[] = "/api/v1";
    const size_t length = sizeof(PREFIX) - 1;
    if (target.size() < length || !EqualNoCase(target.substr(0, length), PREFIX))
        return false;
    return target.size() == length || std::strchr("/?#", target[length]) != nullptr;
}

CHttpContext* CHttpReq::Context() const {
    return m_pContext ? m_pContext : pDP.load();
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
        m_bRestTarget = false;
        m_bOptions = false;
        m_RawPath.clear();

        m_pSocket->StartHead();
        std::string line;
        m_pSocket->ReadLn(line, retries);
        // Empty lines before the request line are passed over, as many as a head may hold.
        for (unsigned passed = 0; line.empty() && passed < TLX::Http::MAX_HEADER_LINES; ++passed)
            m_pSocket->ReadLn(line, retries);
        {
            size_t at = 0;
            Token(line, at);
            m_bRestTarget = m_bForModule || RestTarget(Token(line, at));
        }
        // A NUL would cut the path short wherever it is used as a C string; a bare CR is a line
        // end to some readers.
        if (line.find_first_of(std::string_view("\0\r", 2)) != std::string::npos) {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "NUL or CR in the request line");
        }
        if (!TLX::Http::MayBeginRequest(line)) {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "No method at the start of the request line");
        }
        size_t pos = 0;
        std::string method = Lower(Token(line, pos));
        m_bHeadOnly = method == "head";
        m_bOptions = method == "options";
        if (method == "get" || method == "head" || method == "delete")
            m_bPostData = 0;
        else if (method == "post" || method == "put" || method == "patch" || m_bOptions)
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
        if (!m_bForModule && target.rfind(PROXY_PREFIX, 0) == 0) {
            size_t start = std::strlen(PROXY_PREFIX);
            size_t slash = target.find('/', start);
            if (slash == std::string::npos || slash == start) {
                m_uRefusal = HTTP_BAD_REQUEST;
                TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Proxy target without host and path");
            }
            std::string host = target.substr(start, slash - start);
            CHttpContext* context = Context();
            // Whose name a host is, only a running dispatcher knows.
            if (!context)
                TLX_RAISE(ts, DP_ERR_RELAY_REFUSED, "No dispatcher");
            const Settings::DISPATCHER_SETTINGS& settings = context->HttpSettings();
            // The policy comes before any look-up: a name that may not be relayed to is resolved
            // only when it is one of this server's own, so a client cannot make the service ask
            // a name server about names of its choosing.
            bool relayAllowed =
                IsSecure() && settings.WorkAsProxy != 0 &&
                std::any_of(settings.ProxyHosts.begin(), settings.ProxyHosts.end(),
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
        m_RawPath = target.substr(0, query);
        Store(m_RequestURI, m_RawPath);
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
            CHttpContext* context = Context();
            if (!context || !context->HasWebSession(m_Cookie.C_Str()))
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
    SendError(m_uRefusal);
    m_pSocket->CloseAfterAnswer();
    return 1;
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
    // A bare CR ends the line for some readers behind this one, a NUL the text for others: the
    // value would carry a field of its own past this reader.
    if (line.find_first_of(std::string_view("\0\r", 2)) != std::string::npos) {
        m_uRefusal = HTTP_BAD_REQUEST;
        TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "NUL or CR in header line %s", line.substr(0, 64));
    }
    const std::string name = Lower(field.m_Name);
    const std::string& value = field.m_Value;
    if (name == "transfer-encoding") {
        // No transfer coding is decoded here: the body would be read as the next request.
        m_uRefusal = m_bForModule ? HTTP_BODY_TOO_LARGE : HTTP_BAD_REQUEST;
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
        // A length that is not plain digits, or two lengths that differ, leave open where the
        // body ends, and a reader in front of this one may have taken another end.
        uint64_t length = 0;
        if (!TLX::Http::ParseContentLength(value, length)) {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Content-Length %s", value.substr(0, 64));
        }
        if (length > MAX_POST_DATA_SIZE)
            TLX_RAISE(ts, DP_ERR_POST_TOO_LARGE, "Size declared by the HTTP-header: %d",
                      static_cast<int64_t>(std::min<uint64_t>(length, INT64_MAX)));
        if (m_iDeclaredLength >= 0 && static_cast<uint64_t>(m_iDeclaredLength) != length) {
            m_uRefusal = HTTP_BAD_REQUEST;
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Content-Length %d after %d",
                      static_cast<int64_t>(length), m_iDeclaredLength);
        }
        m_iDeclaredLength = static_cast<int64_t>(length);
        m_uContentLength = length;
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

std::string CDLL_HttpReqBase::PeerGroup() {
    if (auto* self = dynamic_cast<CHttpReq*>(this); self && self->m_pSocket)
        return self->m_pSocket->PeerGroup();
    return PeerGroupOfAddress(m_ClientAddress.C_Str());
}

bool CDLL_HttpReqBase::FromAdministrator() {
    auto* self = dynamic_cast<CHttpReq*>(this);
    CDispatcher* dispatcher = pDP.load();
    return self && self->m_pSocket && dispatcher &&
           dispatcher->PrivilegedCaller(
               static_cast<SOCKET_HANDLE>(self->m_pSocket->Socket().GetSocket()), false);
}

bool CDLL_HttpReqBase::ClientGone() {
    auto* self = dynamic_cast<CHttpReq*>(this);
    return self && self->m_pSocket && self->m_pSocket->PeerGone();
}

bool CDLL_HttpReqBase::NamesAnAdministrator(const std::string& userName) {
    CDispatcher* dispatcher = pDP.load();
    return dispatcher && dispatcher->AdministratorName(userName);
}

size_t CDLL_HttpReqBase::LoginWindowBound() {
    CDispatcher* dispatcher = pDP.load();
    return dispatcher ? dispatcher->m_uLoginWindows
                      : CDispatcher::LoginWindows(CDispatcher::ConnectionBudget(1024),
                                                  CDispatcher::LongWaits(1024));
}

uint64_t CDLL_HttpReqBase::Park(unsigned ms) {
    auto* self = dynamic_cast<CHttpReq*>(this);
    CDispatcher* dispatcher = pDP.load();
    if (!self || !self->m_pSocket || !self->m_pSocket->m_pConnection || !dispatcher)
        return 0;
    CPortConnection& connection = *self->m_pSocket->m_pConnection;
    if (connection.m_pHttp)
        connection.m_pHttp->m_ParkDeadline =
            std::chrono::steady_clock::now() + std::chrono::milliseconds(ms);
    m_uParkKey = dispatcher->Park(connection);
    return m_uParkKey;
}

void CDLL_HttpReqBase::WakeParked(uint64_t key) {
    if (CDispatcher* dispatcher = pDP.load(); dispatcher && key != 0)
        dispatcher->WakeParked(key);
}

std::string CDLL_HttpReqBase::ShareGroupOf(const std::string& peerGroup) {
    return ShareGroup(peerGroup);
}

void CDLL_HttpReqBase::ServedAnAdministrator() {
    if (auto* self = dynamic_cast<CHttpReq*>(this); self && self->m_pSocket)
        self->m_pSocket->ServedAnAdministrator();
}

} // namespace DP
