// What the security tests share: the error a call raised, a temporary folder, the openssl command
// as the real peer, a test certificate authority made by that command, and a TLS handshake
// between two connection objects over a pair of memory streams.
#pragma once

#include "TempFolder.h"
#include "TestModule.h"

#include "TlxExceptions.h"

#include <openssl/ssl.h>

#include <filesystem>
#include <string>

namespace TlxTests {

// The error a call raised under the throw-state protocol: code, native error and the raise
// site's text (without its line end); code 0 when nothing was raised.
struct RAISED {
    unsigned uCode = 0;
    TLX::Exceptions::NATIVE_ERROR Native{0, 0};
    std::string Text;
};

template <class F>
RAISED Raised(F&& call) {
    // The thread keeps its control block, and with it the raised error, until the catch below.
    TLX::Threading::CCallBackGuard guard;
    RAISED raised;
    try {
        call();
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        raised.uCode = log.GetError(raised.Native);
        if (const char* text = log.GetErrorMsg(0))
            raised.Text = text;
        while (!raised.Text.empty() && raised.Text.back() == '\n')
            raised.Text.pop_back();
    }
    return raised;
}

// Runs a command line of the shell; its exit code, and its standard output in output.
int RunCommand(const std::string& command, std::string* output = nullptr);

// A certificate authority made by the openssl command: root, intermediate, and a server
// certificate for "server.test" and 127.0.0.1 signed by the intermediate; and an unrelated
// self-signed certificate for "server.test". Made once per test program.
struct TEST_PKI {
    std::string RootCert;
    std::string IntermediateCert;
    std::string ServerCert;
    std::string ServerKey;
    std::string OtherCert;
    std::string OtherKey;
    std::filesystem::path RootFile;
};
const TEST_PKI& TestPki();

// Runs the handshake of a client and a server connection over a pair of memory streams; true when
// both ends finished it.
bool Handshake(SSL* client, SSL* server);

} // namespace TlxTests
