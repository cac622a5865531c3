// The security tests' command runner, test certificate authority and in-memory
// handshake.
#include "SecurityTestSupport.h"

#include <cstdio>
#include <cstdlib>
#include <stdexcept>

#include <sys/wait.h>

namespace TlxTests {

int RunCommand(const std::string& command, std::string* output) {
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe)
        return -1;
    std::string text;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0)
        text.append(buffer, n);
    int status = pclose(pipe);
    if (output)
        *output = text;
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

namespace {

void Must(const std::string& command) {
    if (RunCommand(command + " >/dev/null 2>&1") != 0)
        throw std::runtime_error("failed: " + command);
}

TEST_PKI MakePki(const VxTest::TempFolder& dir) {
    std::string d = dir.Path().string() + "/";
    dir.Write("ca.cnf", "basicConstraints=critical,CA:TRUE\n"
                        "keyUsage=critical,keyCertSign,cRLSign\n");
    dir.Write("leaf.cnf", "basicConstraints=CA:FALSE\n"
                          "subjectAltName=DNS:server.test,IP:127.0.0.1\n");
    Must("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=Test-Root -keyout " + d +
         "root.key -out " + d +
         "root.pem -addext basicConstraints=critical,CA:TRUE"
         " -addext keyUsage=critical,keyCertSign,cRLSign");
    Must("openssl req -newkey rsa:2048 -nodes -subj /CN=Test-Intermediate -keyout " + d +
         "inter.key -out " + d + "inter.csr");
    Must("openssl x509 -req -days 2 -in " + d + "inter.csr -CA " + d + "root.pem -CAkey " + d +
         "root.key -set_serial 2 -extfile " + d + "ca.cnf -out " + d + "inter.pem");
    Must("openssl req -newkey rsa:2048 -nodes -subj /C=JP/O=Test-Org/CN=server.test -keyout " + d +
         "leaf.key -out " + d + "leaf.csr");
    Must("openssl x509 -req -days 2 -in " + d + "leaf.csr -CA " + d + "inter.pem -CAkey " + d +
         "inter.key -set_serial 3 -extfile " + d + "leaf.cnf -out " + d + "leaf.pem");
    Must("openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=server.test -keyout " + d +
         "other.key -out " + d + "other.pem -addext subjectAltName=DNS:server.test");
    TEST_PKI pki;
    pki.RootCert = VxTest::TempFolder::Read(dir / "root.pem");
    pki.IntermediateCert = VxTest::TempFolder::Read(dir / "inter.pem");
    pki.ServerCert = VxTest::TempFolder::Read(dir / "leaf.pem");
    pki.ServerKey = VxTest::TempFolder::Read(dir / "leaf.key");
    pki.OtherCert = VxTest::TempFolder::Read(dir / "other.pem");
    pki.OtherKey = VxTest::TempFolder::Read(dir / "other.key");
    pki.RootFile = (dir / "root.pem").string();
    return pki;
}

} // namespace

const TEST_PKI& TestPki() {
    static VxTest::TempFolder dir;
    static const TEST_PKI pki = MakePki(dir);
    return pki;
}

bool Handshake(SSL* client, SSL* server) {
    BIO* clientEnd = nullptr;
    BIO* serverEnd = nullptr;
    if (!BIO_new_bio_pair(&clientEnd, 0, &serverEnd, 0))
        return false;
    SSL_set_bio(client, clientEnd, clientEnd);
    SSL_set_bio(server, serverEnd, serverEnd);
    bool done[2] = {false, false};
    SSL* ends[2] = {client, server};
    for (int round = 0; round < 100 && !(done[0] && done[1]); ++round) {
        for (int i = 0; i < 2; ++i) {
            if (done[i])
                continue;
            int result = SSL_do_handshake(ends[i]);
            if (result == 1) {
                done[i] = true;
                continue;
            }
            int error = SSL_get_error(ends[i], result);
            if (error != SSL_ERROR_WANT_READ && error != SSL_ERROR_WANT_WRITE)
                return false;
        }
    }
    return done[0] && done[1];
}

} // namespace TlxTests
