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
    // Dates of one's choice take the authority's own command, with its small database.
    std::ofstream(folder + "dated.cnf")
        << "[ca]\ndefault_ca = dated\n[dated]\ndatabase = " << folder
        << "index.txt\nnew_certs_dir = " << folder << "\nserial = " << folder
        << "serial\npolicy = any\ndefault_md = sha256\n[any]\ncommonName = supplied\n";
    std::ofstream(folder + "index.txt");
    std::ofstream(folder + "serial") << "10\n";
    std::ofstream(folder + "dated.ext") << localNames << "\nextendedKeyUsage=serverAuth\n";
    const struct {
        const char* name;
        const char* from;
        const char* until;
    } dated[] = {{EXPIRED, "20200101000000Z", "20200201000000Z"},
                 {NOT_YET_VALID, "21000101000000Z", "21000201000000Z"}};
    for (const auto& d : dated) {
        request({"-subj", std::string("/CN=") + d.name, "-keyout", Key(d.name), "-out",
                 folder + d.name + ".csr"});
        Run({openssl,
             "ca",
             "-batch",
             "-config",
             folder + "dated.cnf",
             "-cert",
             folder + "ca.crt",
             "-keyfile",
             folder + "ca.key",
             "-startdate",
             d.from,
             "-enddate",
             d.until,
             "-extfile",
             folder + "dated.ext",
             "-notext",
             "-in",
             folder + d.name + ".csr",
             "-out",
             Certificate(d.name)});
    }
}

std::string CTestCertificates::Certificate(const std::string& name) const {
    return m_Folder.Path().string() + "/" + name + ".crt";
}

std::string CTestCertificates::Key(const std::string& name) const {
    return m_Folder.Path().string() + "/" + name + ".key";
}

} // namespace VxTest
