// Throwaway certificates made with the openssl command for a test's TLS peers: a test certificate
// authority, a server certificate it signed for localhost, 127.0.0.1 and ::1, one it signed for
// another name, a self-signed one for localhost that no one trusts, and two it signed for localhost
// whose dates leave out today: one that expired (valid from 2020-01-01 to 2020-02-01) and one not
// yet valid (from 2100-01-01).
#pragma once

#include "TempFolder.h"

#include <string>

namespace VxTest {

class CTestCertificates {
public:
    CTestCertificates();

    std::string CaFile() const { return m_Folder.File("ca.crt"); }
    std::string Certificate(const std::string& name) const;
    std::string Key(const std::string& name) const;

    static constexpr const char* TRUSTED = "server";
    static constexpr const char* MISNAMED = "misnamed";
    static constexpr const char* UNTRUSTED = "selfsigned";
    static constexpr const char* EXPIRED = "expired";
    static constexpr const char* NOT_YET_VALID = "future";

private:
    TempFolder m_Folder{"testcerts"};
};

} // namespace VxTest
