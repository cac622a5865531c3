// What the mail sender keeps behind its class: the writer of its trace records, and the transport
// settings that bound a delivery in time and name the trusted certificate authorities.
//
// The sender's trace records belong to the library's module and name the source "TLXX/Src/ESmtp"
// rather than the file that wrote them. Callers test the flag in the module's trace points before
// they build a record's text (SmtpTraceOn), so a sender without trace builds none.
//
// The transport settings are process-wide. The defaults suit a real mail server; the tests shorten
// the time-outs and trust a certificate authority of their own.
#pragma once

#include <cstdint>
#include <string>

namespace TLXX::Internals {

constexpr std::uint32_t SMTP_TRACE_FLOW = 0x2;    // ENTER and LEAVE lines
constexpr std::uint32_t SMTP_TRACE_DETAIL = 0x10; // recipients and the SMTP dialogue

// The source file that the sender's trace records name.
constexpr const char* SMTP_TRACE_FILE = "TLXX/Src/ESmtp";

// True when the library's trace points hold the flag.
bool SmtpTraceOn(std::uint32_t flag);
// Writes one trace record of the library under the flag; operation is the qualified name
// ("TLXX::CSmtp::Send"), the text is taken as it stands. The line is the caller's (the builtin
// rather than std::source_location, which the fuzz build's clang does not offer).
void SmtpTraceWrite(std::uint32_t flag, const char* operation, const std::string& text,
                    int line = __builtin_LINE());

// The transfer time-out bounds the dialogue up to the server's last reply. The reply to the
// parting QUIT is awaited when the transfer handle is released, outside that time-out, so each
// single reply is bounded as well (libcurl counts that one in whole seconds).
struct CSmtpTransportSettings {
    long m_ConnectTimeoutMs = 30000;   // TCP connection and TLS handshake
    long m_ResponseTimeoutS = 60;      // each reply of the server
    long m_TransferTimeoutMs = 120000; // the whole dialogue
    std::string m_CaFile;              // empty: the platform's trust store
};

CSmtpTransportSettings GetSmtpTransportSettings();
void SetSmtpTransportSettings(const CSmtpTransportSettings& settings);

} // namespace TLXX::Internals
