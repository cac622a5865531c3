// Delivery of a composed mail over SMTP through libcurl's easy interface: the server URL, the
// envelope, the TLS and authentication policy, the read callback that hands out the composed
// lines, the debug callback that copies the dialogue into the trace, and the mapping of libcurl's
// result codes to the sender's error codes.
//
// libcurl runs the dialogue itself (STARTTLS, SASL, the escaping of leading dots, the end-of-data
// mark). Its global initialisation belongs to the process's host (the dispatcher), not to a send.
//
// Security policy of a delivery:
// - the server's certificate must chain to a trusted authority and name the server;
// - once a user name is set, TLS is required: an offered-but-stripped STARTTLS must not turn into
//   a password sent in clear, so such a server gets no mail rather than plain-text credentials;
// - only the smtp and smtps schemes are used, and the host is checked before it enters the URL;
// - connect, reply and transfer time-outs bound every send, so a stalled server cannot block
//   the caller;
// - the trace of the dialogue never holds credentials, plain or Base64 (CDialogueTrace).
#include "TlxxSmtp.h"

#include "TlxxCurl.h"
#include "TlxxSmtpInternals.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>
#include <sys/socket.h>

namespace TLXX {

using Internals::SMTP_TRACE_DETAIL;
using Internals::SMTP_TRACE_FLOW;
using Internals::SmtpTraceOn;
using Internals::SmtpTraceWrite;

namespace {

constexpr const char* SEND_OPERATION = "TLXX::CSmtp::Send";

bool EqualsIgnoringCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::tolower(static_cast<unsigned char>(x)) ==
                      std::tolower(static_cast<unsigned char>(y));
           });
}

bool IsHostNameCharacter(char c) {
    const auto byte = static_cast<unsigned char>(c);
    // Bytes from 0x80 up belong to internationalised names, which libcurl converts itself.
    return std::isalnum(byte) || c == '-' || c == '.' || c == '_' || byte >= 0x80;
}

// The host as it goes into the URL: an IPv6 address in brackets (its zone's '%' escaped), a name
// as it stands. Anything that would change the URL's meaning (user info, path, query, another
// port) is refused with libcurl's own code for a malformed URL.
CURLcode UrlHost(const std::string& server, std::string& host) {
    if (server.empty()) {
        host = "localhost";
        return CURLE_OK;
    }
    std::string_view address = server;
    const bool bracketed = address.size() > 2 && address.front() == '[' && address.back() == ']';
    if (bracketed) {
        address = address.substr(1, address.size() - 2);
    }
    if (address.find(':') == std::string_view::npos) {
        if (bracketed || !std::all_of(address.begin(), address.end(), IsHostNameCharacter)) {
            return CURLE_URL_MALFORMAT;
        }
        host = address;
        return CURLE_OK;
    }
    const std::size_t zone = std::min(address.find('%'), address.size());
    const std::string_view numbers = address.substr(0, zone);
    const std::string_view zoneName = address.substr(std::min(zone + 1, address.size()));
    const bool numbersOk = std::all_of(numbers.begin(), numbers.end(), [](char c) {
        return std::isxdigit(static_cast<unsigned char>(c)) || c == ':' || c == '.';
    });
    const bool zoneOk =
        zone == address.size() ||
        (!zoneName.empty() && std::all_of(zoneName.begin(), zoneName.end(), IsHostNameCharacter));
    if (!numbersOk || !zoneOk) {
        return CURLE_URL_MALFORMAT;
    }
    host = "[" + std::string(numbers);
    if (zone != address.size()) {
        host += "%25" + std::string(zoneName);
    }
    host += "]";
    return CURLE_OK;
}

CURLcode ServerUrl(const std::string& scheme, const std::string& server, std::uint16_t port,
                   std::string& url) {
    if (!EqualsIgnoringCase(scheme, "smtp") && !EqualsIgnoringCase(scheme, "smtps")) {
        return CURLE_UNSUPPORTED_PROTOCOL;
    }
    std::string host;
    const CURLcode result = UrlHost(server, host);
    if (result == CURLE_OK) {
        url = scheme + "://" + host + ":" + std::to_string(port);
    }
    return result;
}

// libcurl's result codes as the callers of the sender know them.
CSmtp::CSmtpError TransferError(CURLcode code) {
    switch (static_cast<int>(code)) {
    case 0:
        return CSmtp::CSMTP_ERROR_NONE;
    case 16:
    case 22:
    case 23:
    case 25:
    case 26:
    case 28:
    case 34:
    case 36:
    case 37:
    case 47:
    case 52:
    case 65:
    case 81:
    case 89:
    case 92:
        return CSmtp::CSMTP_ERROR_STREAM;
    case 3:
    case 5:
    case 6:
    case 60:
        return CSmtp::CSMTP_ERROR_HOSTNAME;
    case 4:
    case 41:
        return CSmtp::CSMTP_ERROR_NOT_IMPLEMENTED;
    case 21:
    case 63:
        return CSmtp::CSMTP_ERROR_EXCEEDED_STORAGE;
    case 2:
    case 42:
    case 43:
    case 48:
    case 49:
    case 75:
    case 76:
    case 88:
        return CSmtp::CSMTP_ERROR_IN_PROCESSING;
    case 70:
        return CSmtp::CSMTP_ERROR_INSUFFICIENT_STORAGE;
    case 61:
        return CSmtp::CSMTP_ERROR_BAD_SEQUENCE_OF_COMMAND;
    case 27:
        return CSmtp::CSMTP_ERROR_OUT_OF_MEMORY;
    case 7:
        return CSmtp::CSMTP_ERROR_CONNECTION_REFUSED;
    case 9:
    case 67:
        return CSmtp::CSMTP_ERROR_AUTH_AUTHENTICATION_FAILED;
    case 35:
    case 53:
    case 54:
    case 55:
    case 56:
    case 58:
    case 59:
    case 64:
    case 66:
    case 77:
    case 80:
    case 82:
    case 83:
    case 91:
        return CSmtp::CSMTP_ERROR_SSL;
    default:
        return CSmtp::CSMTP_ERROR_UNEXPECTED_CODE;
    }
}

struct CurlHandleRelease {
    void operator()(CURL* handle) const { Curl::Api().easy_cleanup(handle); }
};
struct CurlListRelease {
    void operator()(curl_slist* list) const { Curl::Api().slist_free_all(list); }
};
using CurlHandle = std::unique_ptr<CURL, CurlHandleRelease>;
using CurlList = std::unique_ptr<curl_slist, CurlListRelease>;

void AppendRecipients(CurlList& list, const std::vector<CSmtp::Recipient>& recipients) {
    for (const CSmtp::Recipient& recipient : recipients) {
        const std::string entry = "<" + recipient.m_Address + ">";
        curl_slist* extended = Curl::Api().slist_append(list.get(), entry.c_str());
        if (extended == nullptr) {
            throw std::bad_alloc();
        }
        list.release();
        list.reset(extended);
    }
}

} // namespace

// Where the read callback stands in the composed lines during one send.
struct CSmtp::CReadCursor {
    std::uint64_t m_Line = 0;
    std::size_t m_Offset = 0;
    const CSmtp* m_Smtp = nullptr;
};

// Keeps credentials out of the trace. The authentication exchange runs from the AUTH command the
// client sends up to the server's first reply that is not a 334 challenge; within it the AUTH line
// shows its mechanism only (an initial response may follow it) and every other line the client
// sends is masked, whatever the mechanism.
//
// It also follows the envelope: libcurl sends one RCPT command at a time and waits for its reply,
// so the reply after a RCPT line is that recipient's, and one that is no 2xx refuses it.
struct CSmtp::CDialogueTrace {
    bool m_InAuthentication = false;
    std::string m_Recipient; // the recipient whose RCPT awaits its reply
    std::vector<std::string> m_Refused;

    std::string Screen(curl_infotype kind, std::string_view text) {
        if (kind == CURLINFO_HEADER_IN) {
            if (m_InAuthentication && text.substr(0, 3) != "334") {
                m_InAuthentication = false;
            }
            // The last line of a reply has a blank (or nothing) after its code.
            if (!m_Recipient.empty() && text.size() >= 3 && (text.size() == 3 || text[3] != '-')) {
                if (text[0] != '2') {
                    std::string reply(text.substr(0, text.find_first_of("\r\n")));
                    m_Refused.push_back(m_Recipient + ": " + reply);
                }
                m_Recipient.clear();
            }
            return std::string(text);
        }
        if (kind != CURLINFO_HEADER_OUT) {
            return std::string(text);
        }
        const std::size_t contentEnd = text.find_first_of("\r\n");
        const std::string_view content = text.substr(0, contentEnd);
        // Only the line end itself is kept after a shown mechanism or a mask.
        const std::string_view rest =
            contentEnd == std::string_view::npos ? std::string_view() : text.substr(contentEnd);
        const std::string_view lineEnd = rest.substr(0, rest.find_first_not_of("\r\n"));
        const std::string_view verb = content.substr(0, content.find(' '));
        const std::size_t open = content.find('<');
        if (EqualsIgnoringCase(content.substr(0, 8), "RCPT TO:") &&
            open != std::string_view::npos) {
            const std::string_view address = content.substr(open + 1);
            m_Recipient = std::string(address.substr(0, address.find('>')));
        }
        if (EqualsIgnoringCase(verb, "AUTH")) {
            m_InAuthentication = true;
            const std::size_t mechanismEnd = content.find(' ', verb.size() + 1);
            return std::string(content.substr(0, mechanismEnd)) + std::string(lineEnd);
        }
        if (m_InAuthentication) {
            return "********" + std::string(lineEnd);
        }
        return std::string(text);
    }
};

bool CSmtp::Send() {
    if (SmtpTraceOn(SMTP_TRACE_FLOW)) {
        SmtpTraceWrite(SMTP_TRACE_FLOW, SEND_OPERATION, "ENTER CSmtp::Send ()");
    }
    m_Refused.clear();
    // What the handle points to is declared before it, so that it outlives the handle on every
    // way out of this function.
    CDialogueTrace dialogue;
    CReadCursor cursor;
    cursor.m_Smtp = this;
    CurlList recipients;
    const Curl::Functions& api = Curl::Api();
    CurlHandle handle(api.easy_init());
    if (!handle) {
        if (SmtpTraceOn(SMTP_TRACE_FLOW)) {
            const std::string why = Curl::LoadError();
            SmtpTraceWrite(SMTP_TRACE_FLOW, SEND_OPERATION,
                           "LEAVE CSmtp::Send () -> curl_easy_init failed" +
                               (why.empty() ? why : ": " + why));
        }
        m_LastError = CSMTP_ERROR_IN_PROCESSING;
        return false;
    }
    CURL* curl = handle.get();
    const Internals::CSmtpTransportSettings settings = Internals::GetSmtpTransportSettings();

    api.easy_setopt(curl, CURLOPT_DEBUGFUNCTION, &CSmtp::SmtpTrace);
    api.easy_setopt(curl, CURLOPT_DEBUGDATA, &dialogue);
    api.easy_setopt(curl, CURLOPT_VERBOSE, 1L);
    api.easy_setopt(curl, CURLOPT_CRLF, 1L);

    std::string url;
    const CURLcode urlResult = ServerUrl(m_Protocol, m_Server, m_Port, url);
    if (urlResult == CURLE_OK) {
        api.easy_setopt(curl, CURLOPT_URL, url.c_str());
    }
    api.easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "smtp,smtps");
    api.easy_setopt(curl, CURLOPT_USE_SSL,
                    static_cast<long>(m_UserName.empty() ? CURLUSESSL_TRY : CURLUSESSL_ALL));
    api.easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    api.easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!settings.m_CaFile.empty()) {
        api.easy_setopt(curl, CURLOPT_CAINFO, settings.m_CaFile.c_str());
    }
    // Time-outs without signals: the sender runs on threads of a multi-threaded service.
    api.easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    api.easy_setopt(curl, CURLOPT_CONNECTTIMEOUT_MS, settings.m_ConnectTimeoutMs);
    api.easy_setopt(curl, CURLOPT_SERVER_RESPONSE_TIMEOUT, settings.m_ResponseTimeoutS);
    api.easy_setopt(curl, CURLOPT_TIMEOUT_MS, settings.m_TransferTimeoutMs);
    if (m_Abort) {
        api.easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
        api.easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &CSmtp::CheckAbort);
        api.easy_setopt(curl, CURLOPT_XFERINFODATA, this);
    }
    if (!m_UserName.empty()) {
        api.easy_setopt(curl, CURLOPT_USERNAME, m_UserName.c_str());
        if (!m_Password.empty()) {
            api.easy_setopt(curl, CURLOPT_PASSWORD, m_Password.c_str());
        }
    }
    api.easy_setopt(curl, CURLOPT_SASL_IR, static_cast<long>(m_SaslIr));
    const std::string mailFrom = "<" + m_From.m_Address + ">";
    api.easy_setopt(curl, CURLOPT_MAIL_FROM, mailFrom.c_str());

    AppendRecipients(recipients, m_To);
    AppendRecipients(recipients, m_CC);
    AppendRecipients(recipients, m_BCC);
    api.easy_setopt(curl, CURLOPT_MAIL_RCPT, recipients.get());
    // CURLOPT_MAIL_RCPT_ALLOWFAILS (spelt ALLLOWFAILS before libcurl 8.2): libcurl then sends
    // the data when the server took at least one recipient.
    api.easy_setopt(curl, static_cast<CURLoption>(CURLOPTTYPE_LONG + 290),
                    m_SendToAccepted ? 1L : 0L);

    if (!FormatHeader()) {
        return false;
    }
    FormatMessageBody();

    api.easy_setopt(curl, CURLOPT_READFUNCTION, &CSmtp::ReadPayload);
    api.easy_setopt(curl, CURLOPT_READDATA, &cursor);
    api.easy_setopt(curl, CURLOPT_UPLOAD, 1L);
    // A server URL that was refused above is never connected to; its code is the result.
    const CURLcode result = urlResult == CURLE_OK ? api.easy_perform(curl) : urlResult;
    if (result == CURLE_ABORTED_BY_CALLBACK) {
        // libcurl keeps the connection for the parting QUIT, whose answer it awaits when the
        // handle is released; a delivery broken off waits for nothing more from that server.
        curl_socket_t socket = CURL_SOCKET_BAD;
        if (api.easy_getinfo(curl, CURLINFO_ACTIVESOCKET, &socket) == CURLE_OK &&
            socket != CURL_SOCKET_BAD) {
            ::shutdown(socket, SHUT_RDWR);
        }
    }
    handle.reset();
    recipients.reset();

    m_Refused = std::move(dialogue.m_Refused);
    m_LastError = TransferError(result);
    if (SmtpTraceOn(SMTP_TRACE_FLOW)) {
        SmtpTraceWrite(SMTP_TRACE_FLOW, SEND_OPERATION, "LEAVE CSmtp::Send ()");
    }
    return result == CURLE_OK;
}

// libcurl's progress call, at least once a second while a delivery runs.
int CSmtp::CheckAbort(void* sender, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
    return static_cast<CSmtp*>(sender)->m_Abort() ? 1 : 0;
}

// Hands out the composed lines in order; a line longer than libcurl's buffer goes out over several
// calls, and one call never mixes two lines.
std::size_t CSmtp::ReadPayload(char* buffer, std::size_t size, std::size_t count, void* cursor) {
    if (size == 0 || count == 0) {
        return 0;
    }
    auto& position = *static_cast<CReadCursor*>(cursor);
    const std::vector<std::string>& lines = position.m_Smtp->m_Lines;
    if (position.m_Line >= lines.size()) {
        return 0;
    }
    const std::string& line = lines[position.m_Line];
    const std::size_t length = std::min(size * count, line.size() - position.m_Offset);
    std::memcpy(buffer, line.data() + position.m_Offset, length);
    position.m_Offset += length;
    if (position.m_Offset >= line.size()) {
        ++position.m_Line;
        position.m_Offset = 0;
    }
    return length;
}

int CSmtp::SmtpTrace(CURL*, curl_infotype kind, char* data, std::size_t size, void* dialogue) {
    static constexpr const char* PREFIXES[] = {
        "CSmtp/cURL: ",
        "CSmtp/cURL: <= Recv header ",
        "CSmtp/cURL: => Send header ",
        "CSmtp/cURL: <= Recv data ",
        "CSmtp/cURL: => Send data ",
        "CSmtp/cURL: <= Recv SSL data ",
        "CSmtp/cURL: => Send SSL data ",
    };
    const auto index = static_cast<std::size_t>(kind);
    if (data == nullptr || dialogue == nullptr || index >= std::size(PREFIXES)) {
        return 0;
    }
    // The exchange is followed whether or not the flag is on, so that switching the trace on
    // during a send cannot show the rest of an exchange unmasked.
    const std::string text = static_cast<CDialogueTrace*>(dialogue)->Screen(
        kind, std::string_view(data, strnlen(data, size)));
    if (SmtpTraceOn(SMTP_TRACE_DETAIL)) {
        SmtpTraceWrite(SMTP_TRACE_DETAIL, "TLXX::CSmtp::SmtpTrace", PREFIXES[index] + text);
    }
    return 0;
}

} // namespace TLXX
