// REST forwarding through libcurl: the REST listener is always 127.0.0.1 on the configured port,
// so nothing from the request can point the connection at another host; hop-by-hop headers are
// dropped both ways and the answer is sent on with a Content-Length of its own, so chunked, closing
// and 1xx-preceded answers all reach the client as one plain answer.
#include "DpRestForward.h"

#include "DpModule.h"

#include "TlxExceptions.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace DP {

using TLX::Sockets::CSocket;
using TLX::Threading::CThrowState;

namespace {

constexpr long CONNECT_TIMEOUT_MS = 10000;
// No byte from the REST listener for this long ends the wait.
constexpr long IDLE_TIMEOUT_S = 10;
constexpr size_t MAX_ANSWER_HEAD = 65536;
constexpr size_t MAX_ANSWER_BODY = 64 * 1024 * 1024;

bool SameName(const std::string& a, const char* b) {
    size_t n = std::char_traits<char>::length(b);
    if (a.size() != n)
        return false;
    for (size_t i = 0; i < n; ++i)
        if (std::tolower(static_cast<unsigned char>(a[i])) !=
            std::tolower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

// Headers that say who the client is: only this server may say that.
bool Forwarding(const std::string& name) {
    static const char* const names[] = {"Forwarded",         "X-Forwarded-For",  "X-Forwarded-Host",
                                        "X-Forwarded-Proto", "X-Forwarded-Port", "X-Real-IP"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* n) { return SameName(name, n); });
}

// A decoded path as a URL path: bytes other than the unreserved ones, the sub-delimiters, ':',
// '@' and '/' in "%XX" form.
std::string EncodedPath(const std::string& path) {
    static const char SAFE[] = "-._~!$&'()*+,;=:@/";
    std::string encoded;
    char hex[4];
    for (char c : path) {
        auto byte = static_cast<unsigned char>(c);
        if (std::isalnum(byte) || (byte != 0 && std::strchr(SAFE, c))) {
            encoded += c;
        } else {
            std::snprintf(hex, sizeof(hex), "%%%02X", byte);
            encoded += hex;
        }
    }
    return encoded;
}

bool HopByHop(const std::string& name) {
    static const char* const names[] = {"Connection",
                                        "Keep-Alive",
                                        "Transfer-Encoding",
                                        "TE",
                                        "Trailer",
                                        "Upgrade",
                                        "Proxy-Connection",
                                        "Proxy-Authorization",
                                        "Content-Length",
                                        "Host",
                                        "Expect"};
    return std::any_of(std::begin(names), std::end(names),
                       [&](const char* n) { return SameName(name, n); });
}

std::string Trim(const std::string& text) {
    size_t begin = text.find_first_not_of(" \t\r\n");
    if (begin == std::string::npos)
        return "";
    return text.substr(begin, text.find_last_not_of(" \t\r\n") - begin + 1);
}

bool Printable(const std::string& text) {
    return std::all_of(text.begin(), text.end(), [](char c) {
        return static_cast<unsigned char>(c) > 0x20 && static_cast<unsigned char>(c) != 0x7F;
    });
}

struct ANSWER {
    unsigned Status = 0;
    std::string Reason;
    std::vector<std::string> Headers;
    size_t HeadSize = 0;
    std::string Body;
};

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<ANSWER*>(user);
    size_t n = size * count;
    answer->HeadSize += n;
    if (answer->HeadSize > MAX_ANSWER_HEAD)
        return 0;
    std::string line = Trim(std::string(data, n));
    if (line.rfind("HTTP/", 0) == 0) {
        // A new status line: whatever came before belonged to an interim (1xx) answer.
        answer->Headers.clear();
        size_t code = line.find(' ');
        answer->Status = code == std::string::npos ? 0 : std::atoi(line.c_str() + code + 1);
        size_t reason = code == std::string::npos ? code : line.find(' ', code + 1);
        answer->Reason = reason == std::string::npos ? "" : Trim(line.substr(reason + 1));
    } else if (!line.empty()) {
        answer->Headers.push_back(line);
    }
    return n;
}

size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* answer = static_cast<ANSWER*>(user);
    size_t n = size * count;
    if (answer->Body.size() + n > MAX_ANSWER_BODY)
        return 0;
    answer->Body.append(data, n);
    return n;
}

struct CURL_FREE {
    void operator()(curl_slist* list) const { curl_slist_free_all(list); }
};

} // namespace

CRestConnection::~CRestConnection() {
    if (m_pCurl)
        curl_easy_cleanup(static_cast<CURL*>(m_pCurl));
}

unsigned CRestConnection::Forward(CHttpReq& request, uint16_t port, const std::string& path) {
    CThrowState ts;
    try {
        // The request line and the end-to-end headers as the client sent them.
        const std::string& raw = request.m_pSocket->RawHead();
        std::vector<std::string> lines;
        for (size_t begin = 0; begin < raw.size();) {
            size_t end = raw.find('\n', begin);
            if (end == std::string::npos)
                end = raw.size();
            std::string line = raw.substr(begin, end - begin);
            if (!line.empty() && line.back() == '\r')
                line.pop_back();
            if (!line.empty())
                lines.push_back(line);
            begin = end + 1;
        }
        std::string method, target;
        if (!lines.empty()) {
            size_t space = lines[0].find(' ');
            size_t second = space == std::string::npos ? space : lines[0].find(' ', space + 1);
            if (second != std::string::npos) {
                method = lines[0].substr(0, space);
                target = lines[0].substr(space + 1, second - space - 1);
            }
        }
        if (method.empty() || target.empty() || target[0] != '/' || !Printable(method) ||
            !Printable(target))
            return request.BadRequest();
        size_t query = target.find('?');
        target = EncodedPath(path) + (query == std::string::npos ? "" : target.substr(query));

        std::string body(request.m_bPostData ? request.m_uContentLength : 0, '\0');
        if (!body.empty())
            request.ReadData(body.data(), body.size());

        std::unique_ptr<curl_slist, CURL_FREE> headers;
        auto add = [&](const std::string& header) {
            curl_slist* next = curl_slist_append(headers.get(), header.c_str());
            if (next) {
                (void)headers.release();
                headers.reset(next);
            }
        };
        add("Host: localhost:" + std::to_string(port));
        // libcurl adds neither of these unless told: the body goes as it came.
        add("Expect:");
        add("Transfer-Encoding:");
        for (size_t i = 1; i < lines.size(); ++i) {
            size_t colon = lines[i].find(':');
            std::string name = Trim(lines[i].substr(0, colon));
            if (colon == std::string::npos || HopByHop(name) || Forwarding(name))
                continue;
            add(lines[i]);
        }
        std::string peer;
        request.m_pSocket->Socket().GetPeerAddr().GetAddress(peer);
        add("X-Forwarded-For: " + peer);

        ANSWER answer;
        if (!m_pCurl)
            m_pCurl = curl_easy_init();
        if (!m_pCurl)
            return request.SendResponse("", 0, 502, "text/html", 0);
        // Options of the previous request go; its connection stays for this one.
        curl_easy_reset(static_cast<CURL*>(m_pCurl));
        std::string url = "http://127.0.0.1:" + std::to_string(port) + target;
        CURL* c = static_cast<CURL*>(m_pCurl);
        curl_easy_setopt(c, CURLOPT_URL, url.c_str());
        curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http");
        curl_easy_setopt(c, CURLOPT_NOPROXY, "*");
        curl_easy_setopt(c, CURLOPT_PATH_AS_IS, 1L);
        curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(c, CURLOPT_CUSTOMREQUEST, method.c_str());
        if (method == "HEAD")
            curl_easy_setopt(c, CURLOPT_NOBODY, 1L);
        if (!body.empty() || request.m_bPostData) {
            curl_easy_setopt(c, CURLOPT_POSTFIELDS, body.data());
            curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
        }
        curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
        curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, CONNECT_TIMEOUT_MS);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_LIMIT, 1L);
        curl_easy_setopt(c, CURLOPT_LOW_SPEED_TIME, IDLE_TIMEOUT_S);
        curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, OnHeader);
        curl_easy_setopt(c, CURLOPT_HEADERDATA, &answer);
        curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, OnBody);
        curl_easy_setopt(c, CURLOPT_WRITEDATA, &answer);
        CURLcode result = curl_easy_perform(c);
        if (result == CURLE_OPERATION_TIMEDOUT) {
            TLX_TRACE(TRC_ERRORS, "REST server did not answer %s", target.c_str());
            return request.SendResponse("", 0, 504, "text/html", 0);
        }
        if (result != CURLE_OK || answer.Status < 200 || answer.Status > 999) {
            TLX_TRACE(TRC_ERRORS, "No answer from the REST server for %s: %s", target.c_str(),
                      curl_easy_strerror(result));
            return request.SendResponse("", 0, 502, "text/html", 0);
        }

        std::string head = std::string(request.m_HttpVersion.C_Str()) + " " +
                           std::to_string(answer.Status) + " " + answer.Reason + "\r\n";
        for (const std::string& line : answer.Headers) {
            size_t colon = line.find(':');
            if (colon == std::string::npos || HopByHop(Trim(line.substr(0, colon))))
                continue;
            head += line + "\r\n";
        }
        head += std::string("Connection: ") + (request.m_bKeepAlive ? "Keep-Alive" : "Close") +
                "\r\nContent-Length: " + std::to_string(answer.Body.size()) + "\r\n\r\n";
        TLX_TRACE(TRC_POLL, "DealRequest() forwarded %s: %d", target.c_str(), answer.Status);
        CSocket& client = request.m_pSocket->Socket();
        client.Write(head.data(), head.size());
        if (method != "HEAD" && !answer.Body.empty())
            client.Write(answer.Body.data(), answer.Body.size());
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace DP
