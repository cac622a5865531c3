// Test support for the mail sender: a temporary folder, throwaway certificates
// (TestCertificates.h), and a real SMTP peer (aiosmtpd, driven by smtp_test_server.py) on loopback
// that records every message, envelope and AUTH attempt it sees.
#pragma once

#include "TempFolder.h"
#include "TestCertificates.h"
#include "TlxxSmtpInternals.h"
#include "TraceTestSupport.h"

#include <cstdint>
#include <mutex>
#include <string>
#include <sys/types.h>
#include <vector>

namespace SmtpTest {

// The throwaway certificates of the TLS tests.
using CTestCertificates = VxTest::CTestCertificates;

struct CPeerOptions {
    std::string m_Host = "127.0.0.1";
    std::string m_Certificate; // with m_Key: offers STARTTLS, or implicit TLS with m_ImplicitTls
    std::string m_Key;
    bool m_ImplicitTls = false;
    std::string m_Auth;          // "user:password" the peer accepts; empty: no AUTH
    std::string m_OnlyMechanism; // offer only this AUTH mechanism
    bool m_AuthWithoutTls = false;
    std::vector<std::string> m_Refused; // recipients answered with 550
    bool m_Stall = false;               // never answer the message data
    std::uint16_t m_HighestPort = 0;    // listen on a port no higher than this; 0: any
};

struct CReceivedMail {
    std::string m_From;
    std::vector<std::string> m_Recipients;
    std::string m_Data; // as received, CRLF line ends, dots unstuffed
};

class CSmtpPeer {
public:
    explicit CSmtpPeer(const CPeerOptions& options = CPeerOptions());
    ~CSmtpPeer();
    CSmtpPeer(const CSmtpPeer&) = delete;
    CSmtpPeer& operator=(const CSmtpPeer&) = delete;

    // False when the peer could not listen (for example on ::1 without IPv6).
    bool Running() const { return m_Port != 0; }
    std::uint16_t Port() const { return m_Port; }
    std::vector<CReceivedMail> Mails() const;
    // How often the mails received so far carry the line (without its CRLF) in their data.
    std::size_t Carried(const std::string& line) const;
    std::vector<std::string> AuthAttempts() const;
    // The message data the peer took and leaves unanswered (with m_Stall): a client that sent
    // them now waits for the answer.
    unsigned Stalled() const;

private:
    VxTest::TempFolder m_Records{"smtptest"};
    pid_t m_Pid = -1;
    int m_Input = -1;
    std::uint16_t m_Port = 0;
};

// Opens a trace with the library's trace points set to the given flags while it lives, and reads
// the records that reached the trace ring since.
class CTraceCapture {
public:
    explicit CTraceCapture(std::uint32_t flags);

    std::vector<std::string> Lines() const { return m_Ring.Lines(); }
    bool Contains(const std::string& text) const { return m_Ring.Count(text) != 0; }

private:
    TlxTests::OpenTrace m_Trace;
    TlxTests::RingLines m_Ring;
};

// Transport settings for a test (its own certificate authority, short time-outs), restored to the
// defaults when it ends.
class CTransportScope {
public:
    explicit CTransportScope(const std::string& caFile, long transferTimeoutMs = 10000);
    ~CTransportScope();
    CTransportScope(const CTransportScope&) = delete;
    CTransportScope& operator=(const CTransportScope&) = delete;
};

std::string Base64(const std::string& text);

// Splits received mail data into its lines without their CRLF ends.
std::vector<std::string> Lines(const std::string& data);

} // namespace SmtpTest
