// Helpers of the TLS socket tests: the openssl command run as a peer process on the loopback
// (stopped with its process group when the test ends), the files of the test certificate
// authority, and contexts for both roles built from it.
#pragma once

#include "SecurityTestSupport.h"
#include "SocketTestSupport.h"

#include "TlxSslSocket.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>

#include <chrono>
#include <string>
#include <thread>

namespace TlxTests {

// A shell command line running as a process group of its own, its output going to a file.
class CPeerProcess {
public:
    CPeerProcess(const std::string& command, const std::filesystem::path& output)
        : m_Output(output) {
        std::string line = command;
        std::string file = output.string();
        m_Pid = fork();
        if (m_Pid == 0) {
            setpgid(0, 0);
            int out = open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
            int in = open("/dev/null", O_RDONLY);
            dup2(in, 0);
            dup2(out, 1);
            dup2(out, 2);
            execl("/bin/sh", "sh", "-c", line.c_str(), static_cast<char*>(nullptr));
            _exit(127);
        }
    }
    CPeerProcess(const CPeerProcess&) = delete;
    CPeerProcess& operator=(const CPeerProcess&) = delete;
    ~CPeerProcess() { Stop(SIGTERM); }

    // Kills the process group and collects the process.
    void Stop(int signal) {
        if (m_Pid <= 0)
            return;
        kill(-m_Pid, signal);
        waitpid(m_Pid, nullptr, 0);
        m_Pid = -1;
    }

    // The exit code once the process ended within ms; -1 (and the process killed) otherwise.
    int Wait(int ms) {
        auto start = std::chrono::steady_clock::now();
        while (m_Pid > 0 &&
               std::chrono::steady_clock::now() - start < std::chrono::milliseconds(ms)) {
            int status = 0;
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        Stop(SIGKILL);
        return -1;
    }

    // Waits up to 5 s until the output holds text.
    bool WaitForOutput(const std::string& text) const {
        for (int i = 0; i < 500; ++i) {
            if (Output().find(text) != std::string::npos)
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return false;
    }

    std::string Output() const { return VxTest::TempFolder::Read(m_Output.string()); }

private:
    std::filesystem::path m_Output;
    pid_t m_Pid = -1;
};

// The test authority's files, as the openssl command takes them.
inline std::string PkiFile(const char* name) {
    return (TestPki().RootFile.parent_path() / name).string();
}

// The server context of the test authority's server certificate ("server.test", 127.0.0.1).
inline void MakeServerContext(TLX::Sockets::CSslContext& context) {
    TLX::Sockets::CSslKey key;
    TLX::Sockets::CSslCertificate certificate;
    TLX::Sockets::CSslCertificate intermediate;
    ASSERT_EQ(key.Read(TestPki().ServerKey, ""), 1u);
    ASSERT_EQ(certificate.Read(TestPki().ServerCert), 1u);
    ASSERT_EQ(intermediate.Read(TestPki().IntermediateCert), 1u);
    ASSERT_EQ(context.MakeContext(TLX::Sockets::CSslContext::SSLM_TLS, key, certificate,
                                  intermediate, 0, "", ""),
              1u);
}

// Everything a secure socket receives until the peer ends the connection, and the error that
// ended it (TLX_ERR_SOCKET_CLOSED_BY_PEER when the peer closed).
inline std::string ReadUntilClosed(TLX::Sockets::CSslSocket& socket, unsigned& endCode) {
    std::string text;
    endCode = Raised([&] {
                  char buffer[1024];
                  for (;;) {
                      uint64_t got = 0;
                      unsigned result = socket.Read(buffer, sizeof buffer, &got);
                      if (result == TLX::Sockets::URET_WouldBlock) {
                          socket.Wait();
                          continue;
                      }
                      if (result == TLX::Sockets::URET_PeerClosed)
                          return;
                      text.append(buffer, got);
                  }
              }).uCode;
    return text;
}

} // namespace TlxTests
