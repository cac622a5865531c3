// Test support for the mail sender: temporary folders, certificates and the loopback SMTP peer.
#include "SmtpTestPeer.h"

#include "ChildProcess.h"

#include <gtest/gtest.h>

#include "TlxxCurl.h"
#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>

namespace SmtpTest {

namespace {

std::string ReadFile(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    std::ostringstream text;
    text << file.rdbuf();
    return text.str();
}

std::vector<std::string> FileLines(const std::string& path) {
    std::vector<std::string> lines;
    std::ifstream file(path);
    for (std::string line; std::getline(file, line);) {
        lines.push_back(line);
    }
    return lines;
}

// The service host initialises libcurl once for the process; the tests stand in for it.
class CCurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { TLXX::Curl::Api().global_init(CURL_GLOBAL_ALL); }
    void TearDown() override { TLXX::Curl::Api().global_cleanup(); }
};

[[maybe_unused]] ::testing::Environment* const gCurlEnvironment =
    ::testing::AddGlobalTestEnvironment(new CCurlEnvironment);

} // namespace

CTraceCapture::CTraceCapture(std::uint32_t flags)
    : m_Trace("vxbasex=" + std::to_string(flags) + "\n") {}

CTransportScope::CTransportScope(const std::string& caFile, long transferTimeoutMs) {
    TLXX::Internals::CSmtpTransportSettings settings;
    settings.m_CaFile = caFile;
    settings.m_ConnectTimeoutMs = 5000;
    settings.m_ResponseTimeoutS = std::max(1L, transferTimeoutMs / 1000);
    settings.m_TransferTimeoutMs = transferTimeoutMs;
    TLXX::Internals::SetSmtpTransportSettings(settings);
}

CTransportScope::~CTransportScope() {
    TLXX::Internals::SetSmtpTransportSettings(TLXX::Internals::CSmtpTransportSettings());
}

CSmtpPeer::CSmtpPeer(const CPeerOptions& options) {
    std::vector<std::string> command = {SMTP_TEST_PYTHON, SMTP_TEST_SERVER_SCRIPT,
                                        "--host",         options.m_Host,
                                        "--records",      m_Records.Path().string()};
    if (!options.m_Certificate.empty()) {
        command.insert(command.end(), {"--cert", options.m_Certificate, "--key", options.m_Key});
    }
    if (options.m_ImplicitTls) {
        command.push_back("--implicit-tls");
    }
    if (!options.m_Auth.empty()) {
        command.insert(command.end(), {"--auth", options.m_Auth});
    }
    if (!options.m_OnlyMechanism.empty()) {
        command.insert(command.end(), {"--only-mechanism", options.m_OnlyMechanism});
    }
    if (options.m_AuthWithoutTls) {
        command.push_back("--auth-without-tls");
    }
    for (const std::string& refused : options.m_Refused) {
        command.insert(command.end(), {"--refuse", refused});
    }
    if (options.m_Stall) {
        command.push_back("--stall");
    }
    if (options.m_HighestPort != 0) {
        command.insert(command.end(), {"--highest-port", std::to_string(options.m_HighestPort)});
    }

    int input[2];
    int output[2];
    if (pipe2(input, O_CLOEXEC) != 0 || pipe2(output, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make pipes");
    }
    m_Pid = VxTest::Spawn(command, input[0], output[1]);
    close(input[0]);
    close(output[1]);
    m_Input = input[1];

    // The peer prints its port once it listens; it starts in well under the time allowed here.
    std::string answer;
    pollfd ready{output[0], POLLIN, 0};
    while (answer.find('\n') == std::string::npos && poll(&ready, 1, 15000) > 0) {
        char buffer[64];
        const ssize_t count = read(output[0], buffer, sizeof buffer);
        if (count <= 0) {
            break;
        }
        answer.append(buffer, static_cast<std::size_t>(count));
    }
    close(output[0]);
    if (answer.rfind("PORT ", 0) == 0) {
        m_Port = static_cast<std::uint16_t>(std::stoi(answer.substr(5)));
    }
}

CSmtpPeer::~CSmtpPeer() {
    close(m_Input);
    VxTest::Stop(m_Pid);
}

std::vector<CReceivedMail> CSmtpPeer::Mails() const {
    std::vector<CReceivedMail> mails;
    for (int n = 1;; ++n) {
        const std::string base = m_Records.Path().string() + "/mail-" + std::to_string(n);
        if (!std::filesystem::exists(base + ".eml")) {
            return mails;
        }
        mails.push_back(
            {ReadFile(base + ".from"), FileLines(base + ".rcpt"), ReadFile(base + ".eml")});
    }
}

std::size_t CSmtpPeer::Carried(const std::string& line) const {
    std::size_t count = 0;
    for (const CReceivedMail& mail : Mails()) {
        const std::vector<std::string> lines = Lines(mail.m_Data);
        count += static_cast<std::size_t>(std::count(lines.begin(), lines.end(), line));
    }
    return count;
}

std::vector<std::string> CSmtpPeer::AuthAttempts() const {
    return FileLines(m_Records.Path().string() + "/auth-attempts");
}

unsigned CSmtpPeer::Stalled() const {
    unsigned count = 0;
    while (std::filesystem::exists(m_Records.Path().string() + "/stalled-" +
                                   std::to_string(count + 1))) {
        ++count;
    }
    return count;
}

std::string Base64(const std::string& text) {
    static constexpr char DIGITS[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string encoded;
    std::size_t i = 0;
    for (; i + 2 < text.size(); i += 3) {
        const unsigned value = static_cast<unsigned char>(text[i]) << 16 |
                               static_cast<unsigned char>(text[i + 1]) << 8 |
                               static_cast<unsigned char>(text[i + 2]);
        for (int shift = 18; shift >= 0; shift -= 6) {
            encoded += DIGITS[(value >> shift) & 0x3F];
        }
    }
    if (i < text.size()) {
        unsigned value = static_cast<unsigned char>(text[i]) << 16;
        if (i + 1 < text.size()) {
            value |= static_cast<unsigned char>(text[i + 1]) << 8;
        }
        encoded += DIGITS[(value >> 18) & 0x3F];
        encoded += DIGITS[(value >> 12) & 0x3F];
        encoded += i + 1 < text.size() ? DIGITS[(value >> 6) & 0x3F] : '=';
        encoded += '=';
    }
    return encoded;
}

std::vector<std::string> Lines(const std::string& data) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (begin < data.size()) {
        std::size_t end = data.find("\r\n", begin);
        if (end == std::string::npos) {
            lines.push_back(data.substr(begin));
            break;
        }
        lines.push_back(data.substr(begin, end - begin));
        begin = end + 2;
    }
    return lines;
}

} // namespace SmtpTest
