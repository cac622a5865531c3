#include "TestCertificates.h"

#include "ChildProcess.h"

#include <fstream>
#include <utility>
#include <vector>

namespace VxTest {

CTestCertificates::CTestCertificates() {
    const std::string openssl = VX_TEST_OPENSSL;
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
    request({"-x509", "-days", "2", "-subj", "/CN=Test CA", "-keyout", folder + "ca.key", "-out",
             folder + "ca.crt"});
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

} // namespace VxTest
