// Throwaway certificates made with the openssl command for a test's TLS peers: a test certificate
// authority, a server certificate it signed for localhost, 127.0.0.1 and ::1, one it signed for
// another name, and a self-signed one for localhost that no one trusts.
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

private:
    TempFolder m_Folder{"testcerts"};
};

} // namespace VxTest
