// Test support for the mail sender: temporary folders, certificates and the loopback SMTP peer.
// Child processes are started with an argument vector (no shell) and never outlive their owner.
#include "SmtpTestPeer.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <curl/curl.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <stdexcept>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace SmtpTest {

namespace {

// Starts a program with the given standard input and output (-1: inherited); a quiet one writes
// its diagnostics to /dev/null.
pid_t Spawn(const std::vector<std::string>& arguments, int input, int output, bool quiet = false) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    }
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    }
    if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

void Run(const std::vector<std::string>& arguments) {
    const pid_t pid = Spawn(arguments, -1, -1, true);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + arguments[0] + " " + arguments[1]);
    }
}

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

// Stops a child: first politely, then for certain, so a test never hangs on its peer.
void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

// The service host initialises libcurl once for the process; the tests stand in for it.
class CCurlEnvironment : public ::testing::Environment {
public:
    void SetUp() override { curl_global_init(CURL_GLOBAL_ALL); }
    void TearDown() override { curl_global_cleanup(); }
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

CTestCertificates::CTestCertificates() {
    const std::string openssl = SMTP_TEST_OPENSSL;
    const std::string folder = m_Folder.Path().string() + "/";
    const std::vector<std::string> ecKey = {"-newkey", "ec", "-pkeyopt",
                                            "ec_paramgen_curve:prime256v1", "-nodes"};
    auto request = [&](std::vector<std::string> arguments) {
        std::vector<std::string> command = {openssl, "req"};
        command.insert(command.end(), ecKey.begin(), ecKey.end());
        command.insert(command.end(), arguments.begin(), arguments.end());
        Run(command);
    };
    const std::string localNames = "subjectAltName=DNS:localhost,IP:127.0.0.1,IP:::1";
    request({"-x509", "-days", "2", "-subj", "/CN=Mail Test CA", "-keyout", folder + "ca.key",
             "-out", folder + "ca.crt"});
    request({"-x509", "-days", "2", "-subj", "/CN=localhost", "-addext", localNames, "-keyout",
             Key(UNTRUSTED), "-out", Certificate(UNTRUSTED)});
    const std::pair<const char*, std::string> signedOnes[] = {
        {TRUSTED, localNames}, {MISNAMED, "subjectAltName=DNS:other.invalid"}};
    for (const auto& [name, names] : signedOnes) {
        const std::string extensions = folder + name + ".ext";
        std::ofstream(extensions) << names << "\nextendedKeyUsage=serverAuth\n";
        request({"-subj", std::string("/CN=") + name, "-keyout", Key(name), "-out",
                 folder + name + ".csr"});
        Run({openssl, "x509", "-req", "-days", "2", "-in", folder + name + ".csr", "-CA",
             folder + "ca.crt", "-CAkey", folder + "ca.key", "-CAcreateserial", "-extfile",
             extensions, "-out", Certificate(name)});
    }
}

std::string CTestCertificates::Certificate(const std::string& name) const {
    return m_Folder.Path().string() + "/" + name + ".crt";
}

std::string CTestCertificates::Key(const std::string& name) const {
    return m_Folder.Path().string() + "/" + name + ".key";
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
    m_Pid = Spawn(command, input[0], output[1]);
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
    Stop(m_Pid);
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

std::vector<std::string> CSmtpPeer::AuthAttempts() const {
    return FileLines(m_Records.Path().string() + "/auth-attempts");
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
