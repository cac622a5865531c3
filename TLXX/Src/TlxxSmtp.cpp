// The mail object and the composition of its text: setters, recipient lists and the header and
// body lines that the transport hands to the server (TlxxSmtpTransport.cpp sends them).
//
// Composition writes "\n" as the only line end; the transport turns each into CR LF on the wire.
// Because of that a CR or LF inside a header value would start a new header line of the caller's
// choosing, so every value written into a header has its line breaks replaced by blanks, and
// addresses, which also go into the SMTP envelope, are refused outright when they hold anything
// that could end a command or break out of the angle brackets.
#include "TlxxSmtp.h"

#include "TlxxSmtpInternals.h"

#include <boost/uuid/random_generator.hpp>
#include <boost/uuid/uuid_io.hpp>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <locale>
#include <utility>

namespace TLXX {

using Internals::SMTP_TRACE_DETAIL;
using Internals::SMTP_TRACE_FLOW;
using Internals::SmtpTraceOn;
using Internals::SmtpTraceWrite;

namespace {

// Used when the random source fails, so that a mail still gets a well-formed Message-ID.
constexpr const char* FALLBACK_MESSAGE_ID = "94266460-aa18-11e9-a2a3-2a2ae2dbcce4";
// The domain of the Message-ID when the sender address has none.
constexpr const char* FALLBACK_MESSAGE_ID_DOMAIN = "@localhost";

std::string QualifiedName(const char* operation) {
    return std::string("TLXX::CSmtp::") + operation;
}

void TraceFlow(const char* operation, const std::string& text) {
    if (SmtpTraceOn(SMTP_TRACE_FLOW)) {
        SmtpTraceWrite(SMTP_TRACE_FLOW, QualifiedName(operation).c_str(), text);
    }
}

// An address goes between angle brackets into the envelope and the header: anything that could
// end the bracket, the command or the header line is refused, and so is any blank or control
// character, none of which a mail address may hold unquoted.
bool IsUsableAddress(const std::string& address) {
    if (address.empty()) {
        return false;
    }
    for (const char c : address) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte <= 0x20 || byte == 0x7F || c == '<' || c == '>') {
            return false;
        }
    }
    return true;
}

// A mail address as a server delivers it: a local part and a domain on either side of its last
// "@", usable in the envelope.
bool IsMailAddress(const std::string& address) {
    const std::size_t at = address.rfind('@');
    return IsUsableAddress(address) && at != std::string::npos && at != 0 &&
           at + 1 < address.size();
}

std::string WithoutLineBreaks(const std::string& text) {
    std::string value = text;
    for (char& c : value) {
        if (c == '\r' || c == '\n') {
            c = ' ';
        }
    }
    return value;
}

std::string Trimmed(const std::string& text) {
    const std::locale locale;
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && std::isspace(text[begin], locale)) {
        ++begin;
    }
    while (end > begin && std::isspace(text[end - 1], locale)) {
        --end;
    }
    return text.substr(begin, end - begin);
}

// The date in the form mail headers use, with English names whatever the process's locale, and
// the local offset from UTC including daylight saving time ("-0000" for UTC itself).
std::string DateText() {
    static constexpr const char* DAYS[] = {"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
    static constexpr const char* MONTHS[] = {"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
    tzset();
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%s,\t%02d %s %d %02d:%02d:%02d", DAYS[local.tm_wday],
                  local.tm_mday, MONTHS[local.tm_mon], local.tm_year + 1900, local.tm_hour,
                  local.tm_min, local.tm_sec);
    const long offset = local.tm_gmtoff;
    const long magnitude = std::labs(offset);
    char text[96];
    std::snprintf(text, sizeof text, "%s %c%02ld%02ld", stamp, offset > 0 ? '+' : '-',
                  magnitude / 3600, magnitude % 3600 / 60);
    return text;
}

std::string MessageId(const std::string& sender) {
    std::string id;
    try {
        boost::uuids::random_generator generator;
        id = boost::uuids::to_string(generator());
    } catch (const boost::uuids::entropy_error&) {
        id = FALLBACK_MESSAGE_ID;
    }
    const std::size_t at = sender.find('@');
    id += at == std::string::npos ? std::string(FALLBACK_MESSAGE_ID_DOMAIN) : sender.substr(at);
    return id;
}

std::string AddressLine(const char* name, const std::vector<CSmtp::Recipient>& recipients) {
    std::string line = name;
    for (std::size_t i = 0; i < recipients.size(); ++i) {
        if (i > 0) {
            line += ',';
        }
        line +=
            WithoutLineBreaks(recipients[i].m_DisplayName) + "<" + recipients[i].m_Address + ">";
    }
    return line + "\n";
}

} // namespace

CSmtp::Recipient::Recipient(const std::string& address, const std::string& displayName)
    : m_Address(address), m_DisplayName(displayName) {}

CSmtp::Recipient::~Recipient() = default;

CSmtp::CSmtp()
    : m_LastError(CSMTP_ERROR_NONE), m_From(std::string(), std::string()), m_Protocol("smtp"),
      m_Port(25), m_XPriority(CSMTP_XPRIORITY_NORMAL), m_SaslIr(1) {}

CSmtp::~CSmtp() = default;

void CSmtp::SetFrom(const std::string& address, const std::string& displayName) {
    m_From.m_Address = address;
    m_From.m_DisplayName = displayName;
}

void CSmtp::SetFrom(const std::string& address) {
    m_From.m_Address = address;
}

void CSmtp::SetReplyTo(const std::string& text) {
    m_ReplyTo = text;
}

void CSmtp::SetSubject(const std::string& text) {
    m_Subject = text;
}

void CSmtp::SetMessageBody(const std::string& text) {
    m_MessageBody = text;
}

void CSmtp::SetXMailer(const std::string& text) {
    m_XMailer = text;
}

void CSmtp::SetXPriority(CSmtpXPriority priority) {
    m_XPriority = priority;
}

void CSmtp::SetServer(const std::string& host, std::uint16_t port) {
    m_Server = host;
    m_Port = port;
}

void CSmtp::SetProtocol(const std::string& scheme) {
    m_Protocol = scheme;
}

void CSmtp::SetUserName(const std::string& text) {
    m_UserName = text;
}

void CSmtp::SetPassword(const std::string& text) {
    m_Password = text;
}

void CSmtp::SetAbortCheck(std::function<bool()> abort) {
    m_Abort = std::move(abort);
}

void CSmtp::SetSendToAccepted(bool accepted) {
    m_SendToAccepted = accepted;
}

void CSmtp::Set_CURLOPT_SASL_IR(long value) {
    m_SaslIr = static_cast<std::int32_t>(value);
}

bool CSmtp::AddTO(const std::string& address, const std::string& displayName) {
    return AddOne(m_To, "AddTO", address, displayName);
}

bool CSmtp::AddCC(const std::string& address, const std::string& displayName) {
    return AddOne(m_CC, "AddCC", address, displayName);
}

bool CSmtp::AddBCC(const std::string& address, const std::string& displayName) {
    return AddOne(m_BCC, "AddBCC", address, displayName);
}

bool CSmtp::AddTO(const std::string& recipients) {
    return AddList(m_To, "AddTO", recipients);
}

bool CSmtp::AddCC(const std::string& recipients) {
    return AddList(m_CC, "AddCC", recipients);
}

bool CSmtp::AddBCC(const std::string& recipients) {
    return AddList(m_BCC, "AddBCC", recipients);
}

std::vector<std::string> CSmtp::SplitList(const std::string& recipients) {
    std::vector<std::string> addresses;
    std::size_t begin = 0;
    while (begin <= recipients.size()) {
        std::size_t end = recipients.find_first_of(",;", begin);
        if (end == std::string::npos) {
            end = recipients.size();
        }
        std::string address = Trimmed(recipients.substr(begin, end - begin));
        if (!address.empty()) {
            addresses.push_back(std::move(address));
        }
        begin = end + 1;
    }
    return addresses;
}

CSmtp::CSmtpError CSmtp::CheckRecipients(const std::string& recipients, std::string& notAddress) {
    notAddress.clear();
    const std::vector<std::string> addresses = SplitList(recipients);
    if (addresses.empty()) {
        return CSMTP_ERROR_NO_RECIPIENTS;
    }
    const auto bad = std::find_if_not(addresses.begin(), addresses.end(), IsMailAddress);
    if (bad != addresses.end()) {
        notAddress = *bad;
        return CSMTP_ERROR_NO_RECIPIENT_MAIL;
    }
    return CSMTP_ERROR_NONE;
}

CSmtp::CSmtpError CSmtp::GetLastError() const {
    return m_LastError;
}

bool CSmtp::AddOne(std::vector<Recipient>& list, const char* operation, const std::string& address,
                   const std::string& displayName) {
    const std::string name = std::string("CSmtp::") + operation + " ()";
    TraceFlow(operation, "ENTER " + name);
    if (displayName.empty() || !IsUsableAddress(address)) {
        m_LastError = CSMTP_ERROR_NO_RECIPIENT_MAIL;
        TraceFlow(operation, "LEAVE " + name + " -> CSMTP_ERROR_NO_RECIPIENT_MAIL");
        return false;
    }
    if (SmtpTraceOn(SMTP_TRACE_DETAIL)) {
        SmtpTraceWrite(SMTP_TRACE_DETAIL, QualifiedName(operation).c_str(),
                       name + " add recipient " + address + "(" + displayName + ")");
    }
    list.emplace_back(address, displayName);
    TraceFlow(operation, "LEAVE " + name);
    return true;
}

// All addresses of the text are checked before any is added, so a list with one unusable address
// adds nothing rather than a part of what the caller meant.
bool CSmtp::AddList(std::vector<Recipient>& list, const char* operation,
                    const std::string& recipients) {
    const std::string name = std::string("CSmtp::") + operation + " ()";
    TraceFlow(operation, "ENTER " + name);
    const std::vector<std::string> addresses = SplitList(recipients);
    const bool usable =
        !recipients.empty() && std::all_of(addresses.begin(), addresses.end(), IsUsableAddress);
    if (!usable) {
        m_LastError = CSMTP_ERROR_NO_RECIPIENT_MAIL;
        TraceFlow(operation, "LEAVE " + name + " -> CSMTP_ERROR_NO_RECIPIENT_MAIL");
        return false;
    }
    for (const std::string& address : addresses) {
        if (SmtpTraceOn(SMTP_TRACE_DETAIL)) {
            SmtpTraceWrite(SMTP_TRACE_DETAIL, QualifiedName(operation).c_str(),
                           name + " add recipient " + address);
        }
        list.emplace_back(address, std::string());
    }
    TraceFlow(operation, "LEAVE " + name);
    return true;
}

// A second Send composes the mail afresh: the lines of an earlier Send are replaced, not appended
// to, so the same object sends the same mail again.
bool CSmtp::FormatHeader() {
    TraceFlow("FormatHeader", "ENTER CSmtp::FormatHeader ()");
    if (m_To.empty()) {
        m_LastError = CSMTP_ERROR_NO_RECIPIENTS;
        TraceFlow("FormatHeader",
                  "LEAVE CSmtp::FormatHeader () -> failed CSMTP_ERROR_NO_RECIPIENTS");
        return false;
    }
    if (!IsUsableAddress(m_From.m_Address)) {
        m_LastError = CSMTP_ERROR_NO_MAILFROM;
        TraceFlow("FormatHeader", "LEAVE CSmtp::FormatHeader () -> failed CSMTP_ERROR_NO_MAILFROM");
        return false;
    }
    m_Lines.clear();
    m_Lines.push_back("Date: " + DateText() + "\n");
    m_Lines.push_back("From: " + WithoutLineBreaks(m_From.m_DisplayName) + " <" + m_From.m_Address +
                      ">\n");
    if (!m_XMailer.empty()) {
        m_Lines.push_back("X-Mailer: " + WithoutLineBreaks(m_XMailer) + "\n");
    }
    if (!m_ReplyTo.empty()) {
        m_Lines.push_back("Reply-To: " + WithoutLineBreaks(m_ReplyTo) + "\n");
    }
    switch (m_XPriority) {
    case CSMTP_XPRIORITY_HIGH:
        m_Lines.push_back("X-Priority: 2 (High)\n");
        break;
    case CSMTP_XPRIORITY_LOW:
        m_Lines.push_back("X-Priority: 4 (Low)\n");
        break;
    default:
        m_Lines.push_back("X-Priority: 3 (Normal)\n");
        break;
    }
    m_Lines.push_back(AddressLine("To: ", m_To));
    if (!m_CC.empty()) {
        m_Lines.push_back(AddressLine("Cc: ", m_CC));
    }
    // Bcc recipients are named in the envelope only.
    m_Lines.push_back("Subject: " + WithoutLineBreaks(m_Subject) + "\n");
    m_Lines.push_back("Message-ID: <" + MessageId(m_From.m_Address) + ">\n");
    m_Lines.push_back("MIME-Version: 1.0\n");
    m_Lines.push_back("Content-type: text/plain; charset=US-ASCII\n");
    m_Lines.push_back("Content-Transfer-Encoding: 7bit\n");
    m_Lines.push_back("\n");
    TraceFlow("FormatHeader", "LEAVE CSmtp::FormatHeader ()");
    return true;
}

// Blank body lines are kept: they separate the paragraphs of a message (the events of a
// notification). Leading dots are left alone because libcurl escapes them on the wire. libcurl also
// turns every LF into CR LF, so a CR of the caller's own would reach the server as a bare CR, which
// SMTP forbids: a CR that ends a line goes with its LF (a body written with CR LF line ends arrives
// as written), and any other CR becomes a blank.
bool CSmtp::FormatMessageBody() {
    TraceFlow("FormatMessageBody", "ENTER CSmtp::FormatMessageBody ()");
    std::size_t begin = 0;
    while (begin < m_MessageBody.size()) {
        std::size_t end = m_MessageBody.find('\n', begin);
        if (end == std::string::npos) {
            end = m_MessageBody.size();
        }
        std::string line = m_MessageBody.substr(begin, end - begin);
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        m_Lines.push_back(WithoutLineBreaks(line) + "\n");
        begin = end + 1;
    }
    TraceFlow("FormatMessageBody", "LEAVE CSmtp::FormatMessageBody ()");
    return true;
}

} // namespace TLXX
