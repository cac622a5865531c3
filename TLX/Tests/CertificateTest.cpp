// Self-signed certificates: what the openssl command reads from a made certificate (names,
// alternative names, extensions, serial number, validity), the re-signing of a held certificate,
// the list of alternative names, and a client that verifies the made certificate by its names.
#include "SecurityTestSupport.h"

#include "TlxSsl.h"
#include "TlxSslInternal.h"

#include <openssl/err.h>

#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <memory>
#include <set>
#include <string>

using TLX::Internals::CAltNames;
using TLX::Sockets::CERTIFICATE_DATA;
using TLX::Sockets::CSslCertificate;
using TLX::Sockets::CSslContext;
using TLX::Sockets::CSslKey;

namespace TlxTests {
namespace {

// One RSA key made by MakeKey for all tests: making keys is slow.
class Certificate : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(TLX::Sockets::InitSslLibrary(), 1u);
        s_Key = new CSslKey;
        ASSERT_EQ(s_Key->MakeKey(2048, 65537), 1u);
    }
    static void TearDownTestSuite() {
        delete s_Key;
        s_Key = nullptr;
    }
    void TearDown() override { EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL error queue not empty"; }

    // The dispatcher's record, with the given common name.
    static CERTIFICATE_DATA ServerData(const std::string& commonName) {
        CERTIFICATE_DATA data;
        data.m_Validity = 94608000;
        data.m_Version = 2;
        data.m_CommonName = commonName;
        data.m_OrgUnit = "Velmaris Corvane";
        data.m_Organization = "Velmaris";
        data.m_IssuerCommonName = "Corvane";
        data.m_Country = "JP";
        data.m_CertType = "server";
        data.m_Comment = "Velmaris Corvane server certificate";
        return data;
    }

    // What "openssl x509 -text" shows of the certificate.
    static std::string OpensslText(const CSslCertificate& certificate) {
        std::string pem;
        EXPECT_EQ(certificate.Write(pem, 0), 1u);
        VxTest::TempFolder dir;
        dir.Write("cert.pem", pem);
        std::string text;
        EXPECT_EQ(RunCommand("openssl x509 -noout -text -in " + (dir / "cert.pem").string(), &text),
                  0);
        return text;
    }

    static bool Contains(const std::string& text, const std::string& part) {
        return text.find(part) != std::string::npos;
    }

    static CSslKey* s_Key;
};

CSslKey* Certificate::s_Key = nullptr;

TEST_F(Certificate, GivenNameBecomesCommonNameAndAlternativeName) {
    CERTIFICATE_DATA data = ServerData("server.example");
    CSslCertificate certificate;
    ASSERT_EQ(certificate.MakeCertificate(data, *s_Key, 0), 1u);
    EXPECT_EQ(data.m_CommonName, "https://server.example");

    std::string text = OpensslText(certificate);
    EXPECT_TRUE(Contains(text, "Version: 3 (0x2)")) << text;
    EXPECT_TRUE(Contains(text, "Subject: C = JP, O = Velmaris, OU = Velmaris Corvane, "
                               "CN = https://server.example"))
        << text;
    EXPECT_TRUE(Contains(text, "Issuer: C = JP, O = Velmaris, OU = Velmaris Corvane, "
                               "CN = https://server.example"))
        << text;
    EXPECT_TRUE(Contains(text, "X509v3 Subject Alternative Name: \n"
                               "                DNS:server.example\n"))
        << text;
    EXPECT_TRUE(Contains(text, "Netscape Cert Type: \n                SSL Server")) << text;
    EXPECT_TRUE(Contains(text, "Velmaris Corvane server certificate")) << text;
    EXPECT_TRUE(Contains(text, "Signature Algorithm: sha256WithRSAEncryption")) << text;

    std::string subject;
    ASSERT_EQ(certificate.GetSubjectName(subject), 1u);
    EXPECT_EQ(subject, "/C=JP/O=Velmaris/OU=Velmaris Corvane/CN=https://server.example");
}

TEST_F(Certificate, GivenAddressBecomesAnAddressEntry) {
    CERTIFICATE_DATA data = ServerData("192.0.2.7");
    CSslCertificate certificate;
    ASSERT_EQ(certificate.MakeCertificate(data, *s_Key, 0), 1u);
    EXPECT_TRUE(Contains(OpensslText(certificate), "                IP Address:192.0.2.7\n"));
}

TEST_F(Certificate, IssuerFieldsStandInForEmptySubjectFields) {
    CERTIFICATE_DATA data = ServerData("server.example");
    data.m_Organization.clear();
    data.m_OrgUnit.clear();
    data.m_IssuerOrganization = "Issuer Org";
    data.m_IssuerOrgUnit = "Issuer Unit";
    data.m_Locality = "Town";
    data.m_State = "Region";
    CSslCertificate certificate;
    ASSERT_EQ(certificate.MakeCertificate(data, *s_Key, 0), 1u);
    std::string subject;
    ASSERT_EQ(certificate.GetSubjectName(subject), 1u);
    EXPECT_EQ(subject,
              "/C=JP/ST=Region/L=Town/O=Issuer Org/OU=Issuer Unit/CN=https://server.example");
}

TEST_F(Certificate, VersionBelow3CarriesNoExtensions) {
    for (int version : {0, 1}) {
        CERTIFICATE_DATA data = ServerData("server.example");
        data.m_Version = version;
        CSslCertificate certificate;
        ASSERT_EQ(certificate.MakeCertificate(data, *s_Key, 0), 1u);
        std::string text = OpensslText(certificate);
        EXPECT_FALSE(Contains(text, "X509v3 extensions")) << version;
        EXPECT_FALSE(Contains(text, "DNS:")) << version;
    }
}

TEST_F(Certificate, SerialNumberHas72BitsOfWhich71RandomAndValidityCountsFromNow) {
    CERTIFICATE_DATA data = ServerData("server.example");
    data.m_Validity = 3600;
    std::set<std::string> serials;
    for (int i = 0; i < 20; ++i) {
        CSslCertificate certificate;
        ASSERT_EQ(certificate.MakeCertificate(data, *s_Key, 0), 1u);
        data.m_CommonName = "server.example";
        BIGNUM* serial = ASN1_INTEGER_to_BN(X509_get0_serialNumber(certificate), nullptr);
        EXPECT_EQ(BN_num_bits(serial), 72);
        char* hex = BN_bn2hex(serial);
        serials.insert(hex);
        OPENSSL_free(hex);
        BN_free(serial);
        int days = 0;
        int seconds = 0;
        ASSERT_EQ(ASN1_TIME_diff(&days, &seconds, X509_get0_notBefore(certificate),
                                 X509_get0_notAfter(certificate)),
                  1);
        EXPECT_EQ(days * 86400 + seconds, 3600);
        EXPECT_LE(X509_cmp_current_time(X509_get0_notBefore(certificate)), 0);
    }
    EXPECT_EQ(serials.size(), 20u);
}

TEST_F(Certificate, MachineNamesAreListedOnceEach) {
    CERTIFICATE_DATA data = ServerData("");
    CSslCertificate certificate;
    ASSERT_EQ(certificate.MakeCertificate(data, *s_Key, 0), 1u);
    EXPECT_EQ(data.m_CommonName.rfind("https://", 0), 0u) << data.m_CommonName;

    char host[256] = {};
    ASSERT_EQ(gethostname(host, sizeof host - 1), 0);
    std::string hostName = std::string(host).substr(0, std::string(host).find('.'));
    std::transform(hostName.begin(), hostName.end(), hostName.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });

    std::string text = OpensslText(certificate);
    size_t start = text.find("X509v3 Subject Alternative Name: \n");
    ASSERT_NE(start, std::string::npos) << text;
    size_t first = text.find_first_not_of(' ', text.find('\n', start) + 1);
    std::string names = ", " + text.substr(first, text.find('\n', first) - first) + ",";
    for (const std::string& entry :
         {"DNS:" + hostName, std::string("DNS:localhost"), std::string("IP Address:127.0.0.1"),
          std::string("IP Address:0:0:0:0:0:0:0:1")}) {
        size_t at = names.find(", " + entry + ",");
        ASSERT_NE(at, std::string::npos) << entry << " in " << names;
        EXPECT_EQ(names.find(", " + entry + ",", at + 1), std::string::npos)
            << entry << " twice in " << names;
    }
}

TEST_F(Certificate, ValidityZeroResignsTheHeldCertificateWithTheKey) {
    CSslCertificate certificate;
    CERTIFICATE_DATA data = ServerData("server.example");
    data.m_Validity = 0;
    EXPECT_EQ(Raised([&] { certificate.MakeCertificate(data, *s_Key, 0); }).uCode,
              TLX::TLX_ERR_SSL_CA_ALLOC);

    ASSERT_EQ(certificate.Read(TestPki().OtherCert), 1u);
    std::string subjectBefore;
    ASSERT_EQ(certificate.GetSubjectName(subjectBefore), 1u);
    ASSERT_EQ(certificate.MakeCertificate(data, *s_Key, 0), 1u);
    EXPECT_EQ(data.m_CommonName, "server.example");
    std::string subjectAfter;
    ASSERT_EQ(certificate.GetSubjectName(subjectAfter), 1u);
    EXPECT_EQ(subjectAfter, subjectBefore);
    EXPECT_EQ(X509_verify(certificate, *s_Key), 1) << "signed by the new key";
    EXPECT_EQ(X509_check_private_key(certificate, *s_Key), 1) << "carries the new public key";
}

TEST_F(Certificate, ClientTrustingTheMadeCertificateVerifiesItByItsNames) {
    CERTIFICATE_DATA data = ServerData("");
    CSslCertificate certificate;
    CSslCertificate none;
    ASSERT_EQ(certificate.MakeCertificate(data, *s_Key, 0), 1u);
    CSslContext server;
    ASSERT_EQ(server.MakeContext(CSslContext::SSLM_TLS, *s_Key, certificate, none, 0, "", ""), 1u);
    CSslContext client;
    ASSERT_EQ(client.MakeContext(CSslContext::SSLM_TLS, 0, "", ""), 1u);
    ASSERT_EQ(client.AddTrustedCertificate(certificate), 1u);

    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };
    for (const char* peer : {"localhost", "127.0.0.1", "::1"}) {
        std::unique_ptr<SSL, SslFree> clientEnd(client.NewConnection(1, peer));
        std::unique_ptr<SSL, SslFree> serverEnd(server.NewConnection(0, ""));
        EXPECT_TRUE(Handshake(clientEnd.get(), serverEnd.get())) << peer;
        EXPECT_EQ(SSL_get_verify_result(clientEnd.get()), X509_V_OK) << peer;
        ERR_clear_error();
    }
}

TEST(CertificateAltNames, KeepsEachWholeNameAndAddressOnce) {
    CAltNames names;
    EXPECT_TRUE(names.AddName("host.example"));
    EXPECT_TRUE(names.AddName("host"));
    EXPECT_FALSE(names.AddName("host"));
    EXPECT_TRUE(names.AddName("ost"));
    EXPECT_FALSE(names.AddName(""));
    EXPECT_TRUE(names.AddAddress("10.0.0.10"));
    EXPECT_TRUE(names.AddAddress("10.0.0.1"));
    EXPECT_FALSE(names.AddAddress("10.0.0.1"));
    EXPECT_TRUE(names.AddAddress("0:0:0:0:0:0:0:1"));
    EXPECT_FALSE(names.AddAddress("::1"));
    EXPECT_FALSE(names.AddAddress("not-an-address"));
    EXPECT_EQ(names.Text(),
              "DNS:host.example,DNS:host,DNS:ost,IP:10.0.0.10,IP:10.0.0.1,IP:0:0:0:0:0:0:0:1");
}

} // namespace
} // namespace TlxTests
