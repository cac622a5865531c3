// HTTP request reading: the line reader of a connection, the parser of a request head, and the
// access to query and body parameters.
#include "DpHttpReq.h"

#include "DpModule.h"

#include "TlxExceptions.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace DP {

using TLX::Sockets::CSocket;
using TLX::Strings::CStringVar;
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

// The rest of the line from its next non-blank character.
std::string Rest(const std::string& text, size_t pos) {
    pos = text.find_first_not_of(' ', pos);
    return pos == std::string::npos ? std::string() : text.substr(pos);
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

void CHttpSocket::Fill(unsigned retries) {
    CThrowState ts;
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
                Fill(0);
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

unsigned CHttpReq::ReadHeader(unsigned retries) {
    CThrowState ts;
    try {
        m_bKeepAlive = 0;
        m_uContentLength = 0;
        for (CStringVar* text : std::initializer_list<CStringVar*>{
                 &m_Host, &m_Server, &m_Language, &m_AcceptLanguage, &m_UserAgent, &m_Cookie,
                 &m_IfModifiedSince, &m_HttpVersion, &m_Parameter, &m_RequestURI})
            *text = "";
        m_bNoCASLogout = 0;
        m_bFlag2 = 0;
        m_bBodyTaken = false;

        m_pSocket->StartHead();
        std::string line;
        m_pSocket->ReadLn(line, retries);
        size_t pos = 0;
        std::string method = Lower(Token(line, pos));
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
        if (target.empty())
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "No target in the request line");
        if (version != "HTTP/1.0" && version != "HTTP/1.1" && version != "HTTP/2")
            TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "Version %s", version.c_str());
        Store(m_HttpVersion, version);

        size_t query = target.find('?');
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

        for (unsigned count = 0;; ++count) {
            m_pSocket->ReadLn(line, retries);
            if (line.empty())
                break;
            if (count == MAX_HEADER_LINES)
                TLX_RAISE(ts, DP_ERR_HTTP_HEADER, "More than %d header lines", MAX_HEADER_LINES);
            HeaderLine(line);
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

void CHttpReq::HeaderLine(const std::string& line) {
    CThrowState ts;
    size_t pos = 0;
    std::string name = Lower(Token(line, pos));
    if (name == "accept-language:") {
        Store(m_AcceptLanguage, Rest(line, pos));
    } else if (name == "user-agent:") {
        Store(m_UserAgent, Rest(line, pos));
    } else if (name == "host:") {
        Store(m_Host, Rest(line, pos));
    } else if (name == "if-modified-since:") {
        Store(m_IfModifiedSince, Rest(line, pos));
    } else if (name == "connection:") {
        m_bKeepAlive = Lower(Token(line, pos)) == "keep-alive" ? 1 : 0;
    } else if (name == "content-length:") {
        long long length = std::atoll(Token(line, pos).c_str());
        if (length < 0)
            length = 0;
        if (static_cast<uint64_t>(length) > MAX_POST_DATA_SIZE)
            TLX_RAISE(ts, DP_ERR_POST_TOO_LARGE, "Size declared by the HTTP-header: %d",
                      static_cast<int64_t>(length));
        m_uContentLength = static_cast<uint64_t>(length);
    } else if (name == "cookie:") {
        size_t at = line.find("KOVA=", pos);
        if (at != std::string::npos) {
            size_t start = at + 5;
            std::string value = line.substr(start, line.find(' ', start) - start);
            if (!value.empty() && value.back() == ';')
                value.pop_back();
            Store(m_Cookie, value);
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
    m_pSocket->Read(body.data(), body.size());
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
        m_pSocket->Read(destination, n);
        m_uContentLength -= n;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CHttpReq::IsSecure() {
    return m_pSocket->Socket().IsSecure();
}

} // namespace DP
