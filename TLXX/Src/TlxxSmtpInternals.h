// What the mail sender keeps behind its class: the trace hook through which every trace line of the
// sender passes, and the transport settings that bound a delivery in time and name the trusted
// certificate authorities.
//
// The trace hook stands where the base library's trace records go: SmtpTraceOn tests a trace-flag
// bit of the library, SmtpTraceWrite writes one line of a qualified operation under that bit. Until
// it is wired to the trace facility the flags are 0 and nothing is written, unless a sink has been
// installed (the tests install one to read the lines).
//
// The transport settings are process-wide. The defaults suit a real mail server; the tests shorten
// the time-outs and trust a certificate authority of their own.
#pragma once

#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

namespace TLXX::Internals {

constexpr std::uint32_t SMTP_TRACE_FLOW = 0x2;    // ENTER and LEAVE lines
constexpr std::uint32_t SMTP_TRACE_DETAIL = 0x10; // recipients and the SMTP dialogue

bool SmtpTraceOn(std::uint32_t flag);
void SmtpTraceWrite(std::uint32_t flag, const char* operation, const std::string& text,
                    std::source_location where = std::source_location::current());

using SmtpTraceSink =
    std::function<void(std::uint32_t flag, const std::string& operation, const std::string& text)>;
// Sets the trace flags and the sink that receives every line written under them.
void SetSmtpTraceSink(std::uint32_t flags, SmtpTraceSink sink);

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
