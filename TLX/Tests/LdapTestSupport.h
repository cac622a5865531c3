// The LDAP tests' directory server: Debian's slapd, started by the tests on free loopback ports
// from a temporary folder that holds its configuration, a schema shaped like the directories the
// product serves (sAMAccountName, memberOf and distinguishedName as plain attributes), a small
// directory with users, nested and circular groups and the product's role tree, and a test
// certificate authority made with the openssl command. Never the system's slapd.
#pragma once

#include "TempFolder.h"

#include <sys/types.h>

#include <filesystem>
#include <string>

namespace TlxTests {

class CSlapd {
public:
    // Starts slapd and waits until both ports accept; throws std::runtime_error when it does not
    // come up.
    CSlapd();
    CSlapd(const CSlapd&) = delete;
    CSlapd& operator=(const CSlapd&) = delete;
    // Stops it and removes the folder.
    ~CSlapd();

    // LDAP over TLS.
    unsigned SecurePort() const { return m_SecurePort; }
    // Plain LDAP, for StartTLS.
    unsigned PlainPort() const { return m_PlainPort; }
    // The certificate authority that signed the server's certificate (for ldap.test and
    // 127.0.0.1).
    std::string CAFile() const { return (m_Dir / "ca.pem").string(); }
    // An unrelated certificate authority.
    std::string OtherCAFile() const { return (m_Dir / "other-ca.pem").string(); }

    static const char* ServicePrincipal() { return "cn=service,dc=example,dc=com"; }
    static const char* ServicePassword() { return "Service-Secret-1"; }

private:
    void MakeFiles();
    bool Start();
    void Stop();

    // Removed with everything in it when the object goes, also when its construction fails.
    VxTest::TempFolder m_Folder{"vxslapd"};
    std::filesystem::path m_Dir;
    unsigned m_SecurePort = 0;
    unsigned m_PlainPort = 0;
    pid_t m_Pid = -1;
};

} // namespace TlxTests
