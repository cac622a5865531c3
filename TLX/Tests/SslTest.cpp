// TLS contexts, keys and certificates: the security levels and their option parser, PEM texts in
// both forms, the server context, the session cache, and the peer check of client connections,
// with the openssl command as the peer that makes and opens keys and certificates.
#include "SecurityTestSupport.h"

#include "TlxSsl.h"
#include "TlxStrings.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/x509_vfy.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <memory>

using TLX::Sockets::CSslCertificate;
using TLX::Sockets::CSslContext;
using TLX::Sockets::CSslKey;
using TLX::Sockets::CSslSession;

namespace TlxTests {
namespace {

constexpr auto TLS = CSslContext::SSLM_TLS;

class Ssl : public ::testing::Test {
protected:
    static void SetUpTestSuite() { ASSERT_EQ(TLX::Sockets::InitSslLibrary(), 1u); }
    void TearDown() override { EXPECT_EQ(ERR_peek_error(), 0u) << "OpenSSL error queue not empty"; }
};

uint64_t FreshContextOptions() {
    SSL_CTX* context = SSL_CTX_new(TLS_method());
    uint64_t options = SSL_CTX_get_options(context);
    SSL_CTX_free(context);
    return options;
}

std::string CipherNames(SSL_CTX* context) {
    std::string names;
    STACK_OF(SSL_CIPHER)* ciphers = SSL_CTX_get_ciphers(context);
    for (int i = 0; i < sk_SSL_CIPHER_num(ciphers); ++i)
        names += std::string(SSL_CIPHER_get_name(sk_SSL_CIPHER_value(ciphers, i))) + ":";
    return names;
}

TEST_F(Ssl, Level4SetsTheNamedOptionsInTheirOrder) {
    struct CASE {
        const char* text;
        uint64_t added;
    } cases[] = {
        {"SSL_OP_ALL:!SSL_OP_TLSEXT_PADDING", SSL_OP_ALL & ~SSL_OP_TLSEXT_PADDING},
        {"  ssl_op_no_ticket\t", SSL_OP_NO_TICKET},
        {"SSL_OP_TLS_D5_BUG", 0},
        {"SSL_OP_NO_SSLv3:SSL_OP_NO_TICKET:!SSL_OP_NO_SSL_MASK", SSL_OP_NO_TICKET},
        {"!SSL_OP_NO_TICKET:SSL_OP_NO_TICKET", SSL_OP_NO_TICKET},
        {"SSL_OP_NO_ENCRYPT_THEN MAC", SSL_OP_NO_ENCRYPT_THEN_MAC},
        // The dispatcher's default option text.
        {"SSL_OP_ALL:!SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS:SSL_OP_NO_SSLv2:SSL_OP_NO_SSLv3",
         (SSL_OP_ALL & ~SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS) | SSL_OP_NO_SSLv3},
    };
    for (const CASE& c : cases) {
        CSslContext context;
        ASSERT_EQ(context.MakeContext(TLS, 4, "HIGH", c.text), 1u) << c.text;
        EXPECT_EQ(SSL_CTX_get_options(context), FreshContextOptions() | c.added) << c.text;
    }
}

TEST_F(Ssl, Level4RefusesAnOptionTextItCannotParse) {
    const char* empty = "ERROR : Parse SSLSecurityOptions - empty key not expected";
    struct CASE {
        const char* text;
        std::string message;
    } cases[] = {
        {"", empty},
        {"SSL_OP_ALL::SSL_OP_NO_TICKET", empty},
        {":SSL_OP_ALL", empty},
        {"SSL_OP_ALL:", empty},
        {"SSL_OP_ALL:   ", "ERROR : Parse SSLSecurityOptions - key     not found"},
        {"SSL_OP_NO_ENCRYPT_THEN_MAC",
         "ERROR : Parse SSLSecurityOptions - key SSL_OP_NO_ENCRYPT_THEN_MAC not found"},
        {"SSL_OP_ALL: bogus ", "ERROR : Parse SSLSecurityOptions - key  bogus  not found"},
    };
    for (const CASE& c : cases) {
        CSslContext context;
        RAISED raised = Raised([&] { context.MakeContext(TLS, 4, "HIGH", c.text); });
        EXPECT_EQ(raised.uCode, TLX::TLX_ERR_SESSION_CONTEXT_CREATE) << c.text;
        EXPECT_EQ(raised.Text, c.message) << c.text;
        EXPECT_NE(static_cast<SSL_CTX*>(context), nullptr) << "the new context stays held";
    }
}

TEST_F(Ssl, LevelsOtherThan1To4GetTheSettingsOfLevel0) {
    CSslContext level0;
    ASSERT_EQ(level0.MakeContext(TLS, 0, "", ""), 1u);
    for (unsigned level : {3u, 5u, 99u}) {
        CSslContext context;
        ASSERT_EQ(context.MakeContext(TLS, level, "ignored", "ignored"), 1u);
        EXPECT_EQ(CipherNames(context), CipherNames(level0)) << level;
        EXPECT_EQ(SSL_CTX_get_options(context), SSL_CTX_get_options(level0)) << level;
    }
}

TEST_F(Ssl, EveryLevelAcceptsTls12AndLaterOnly) {
    for (unsigned level : {0u, 1u, 2u, 4u}) {
        CSslContext context;
        ASSERT_EQ(context.MakeContext(TLS, level, "HIGH", "SSL_OP_ALL"), 1u) << level;
        EXPECT_EQ(SSL_CTX_get_min_proto_version(context), TLS1_2_VERSION) << level;
        EXPECT_EQ(SSL_CTX_get_options(context) & SSL_OP_ALL, SSL_OP_ALL) << level;
        EXPECT_NE(CipherNames(context), "") << level;
    }
}

TEST_F(Ssl, RefusedCipherListFailsWithOpensslsReasonAndKeepsTheNewContext) {
    CSslContext context;
    RAISED raised = Raised([&] { context.MakeContext(TLS, 4, "NO-SUCH-CIPHER", "SSL_OP_ALL"); });
    EXPECT_EQ(raised.uCode, TLX::TLX_ERR_SESSION_CONTEXT_CREATE);
    ASSERT_EQ(raised.Native.uModuleId, 4u);
    EXPECT_NE(static_cast<SSL_CTX*>(context), nullptr);

    // The TLS library's module record explains the native error.
    TLX::Strings::CStringVar text;
    TLX::Functions::GetModuleInfo(4)->GetErrorMsg(text, raised.Native.uNumber, 0);
    EXPECT_NE(std::string(text.C_Str()).find("no cipher match"), std::string::npos) << text.C_Str();
}

TEST_F(Ssl, CertificateReadsBackFromTheOneLineForm) {
    CSslCertificate certificate;
    ASSERT_EQ(certificate.Read(TestPki().ServerCert), 1u);
    std::string oneLine;
    ASSERT_EQ(certificate.Write(oneLine, 1), 1u);
    EXPECT_EQ(oneLine.find('\n'), std::string::npos);
    EXPECT_EQ(oneLine.back(), '|');

    CSslCertificate back;
    ASSERT_EQ(back.Read(oneLine), 1u);
    std::string pem;
    ASSERT_EQ(back.Write(pem, 0), 1u);
    EXPECT_EQ(pem, TestPki().ServerCert);

    std::string withHighBytes = pem;
    std::replace(withHighBytes.begin(), withHighBytes.end(), '\n', '\x80');
    ASSERT_EQ(back.Read(withHighBytes), 1u);
    EXPECT_EQ(X509_cmp(back, certificate), 0);
}

TEST_F(Ssl, TextWithoutCertificateLeavesTheHolderEmpty) {
    CSslCertificate certificate;
    ASSERT_EQ(certificate.Read(TestPki().ServerCert), 1u);
    RAISED raised = Raised([&] { certificate.Read("-----BEGIN CERTIFICATE-----|abc|"); });
    EXPECT_EQ(raised.uCode, TLX::TLX_ERR_BAD_CERT);
    EXPECT_EQ(raised.Native.uModuleId, 4u);
    EXPECT_EQ(static_cast<X509*>(certificate), nullptr);

    std::string text = "unchanged";
    EXPECT_EQ(Raised([&] { certificate.Write(text, 0); }).uCode, TLX::TLX_ERR_CERT_EXPORT);
    EXPECT_EQ(Raised([&] { certificate.GetSubjectName(text); }).uCode, TLX::TLX_ERR_CERT_INFO);
    EXPECT_EQ(text, "unchanged");
}

TEST_F(Ssl, NamesComeInOpensslsOneLineForm) {
    CSslCertificate certificate;
    ASSERT_EQ(certificate.Read(TestPki().ServerCert), 1u);
    std::string subject;
    std::string issuer;
    ASSERT_EQ(certificate.GetSubjectName(subject), 1u);
    ASSERT_EQ(certificate.GetIssuerName(issuer), 1u);
    EXPECT_EQ(subject, "/C=JP/O=Test-Org/CN=server.test");
    EXPECT_EQ(issuer, "/CN=Test-Intermediate");
}

TEST_F(Ssl, KeyWrittenWithAPassPhraseOpensOnlyWithIt) {
    CSslKey key;
    ASSERT_EQ(key.Read(TestPki().ServerKey, ""), 1u);
    std::string text;
    ASSERT_EQ(key.Write(text, "pass phrase", 1, nullptr), 1u);
    EXPECT_EQ(text.find('\n'), std::string::npos);
    EXPECT_NE(text.find("BEGIN ENCRYPTED PRIVATE KEY"), std::string::npos);

    CSslKey back;
    ASSERT_EQ(back.Read(text, "pass phrase"), 1u);
    EXPECT_EQ(EVP_PKEY_eq(back, key), 1);
    for (const char* wrong : {"wrong phrase", ""}) {
        RAISED raised = Raised([&] { back.Read(text, wrong); });
        EXPECT_EQ(raised.uCode, TLX::TLX_ERR_BAD_SSL_KEY) << wrong;
        EXPECT_EQ(raised.Native.uModuleId, 4u) << wrong;
        EXPECT_EQ(EVP_PKEY_eq(back, key), 1) << "the held key stays";
    }
}

TEST_F(Ssl, KeyWithoutPassPhraseIsWrittenInTheClear) {
    CSslKey key;
    ASSERT_EQ(key.Read(TestPki().ServerKey, ""), 1u);
    std::string text;
    ASSERT_EQ(key.Write(text, 0), 1u);
    EXPECT_NE(text.find("-----BEGIN PRIVATE KEY-----\n"), std::string::npos);
    CSslKey back;
    ASSERT_EQ(back.Read(text, "any phrase"), 1u);
    EXPECT_EQ(EVP_PKEY_eq(back, key), 1);
}

TEST_F(Ssl, OpensslOpensKeysWrittenWithAPassPhrase) {
    CSslKey key;
    ASSERT_EQ(key.Read(TestPki().ServerKey, ""), 1u);
    VxTest::TempFolder dir;
    struct CASE {
        const char* name;
        bool rsaForm;
        const EVP_CIPHER* cipher;
        const char* header;
    } cases[] = {
        {"pkcs8-default", false, nullptr, "BEGIN ENCRYPTED PRIVATE KEY"},
        {"pkcs8-aes128", false, EVP_aes_128_cbc(), "BEGIN ENCRYPTED PRIVATE KEY"},
        {"rsa-default", true, nullptr, "BEGIN RSA PRIVATE KEY"},
    };
    for (const CASE& c : cases) {
        std::string text;
        ASSERT_EQ(c.rsaForm ? key.WriteRSA(text, "s3cret phrase", 0, c.cipher)
                            : key.Write(text, "s3cret phrase", 0, c.cipher),
                  1u)
            << c.name;
        EXPECT_NE(text.find(c.header), std::string::npos) << c.name;
        std::string file = dir.Write(c.name, text).string();
        std::string opened;
        ASSERT_EQ(
            RunCommand("openssl pkey -in " + file + " -passin 'pass:s3cret phrase' 2>/dev/null",
                       &opened),
            0)
            << c.name;
        CSslKey reopened;
        ASSERT_EQ(reopened.Read(opened, ""), 1u) << c.name;
        EXPECT_EQ(EVP_PKEY_eq(reopened, key), 1) << c.name;
        EXPECT_NE(RunCommand("openssl pkey -in " + file + " -passin pass:wrong >/dev/null 2>&1"), 0)
            << c.name;
    }
}

TEST_F(Ssl, RsaFormNeedsAnRsaKey) {
    std::string ecKey;
    ASSERT_EQ(
        RunCommand("openssl genpkey -algorithm EC -pkeyopt ec_paramgen_curve:P-256 2>/dev/null",
                   &ecKey),
        0);
    CSslKey key;
    ASSERT_EQ(key.Read(ecKey, ""), 1u);
    std::string text;
    EXPECT_EQ(Raised([&] { key.WriteRSA(text, 0); }).uCode, TLX::TLX_ERR_SSL_KEY_EXPORT);
    EXPECT_EQ(key.Write(text, 0), 1u);
}

TEST_F(Ssl, NewKeyHoldsNothingToWrite) {
    CSslKey key;
    std::string text;
    EXPECT_EQ(Raised([&] { key.Write(text, 0); }).uCode, TLX::TLX_ERR_SSL_KEY_EXPORT);
}

// A whole RSA key of 2,048 bits with exponent 65,537 whose private half matches its public one.
void ExpectWholeRsaKey(const CSslKey& key) {
    EXPECT_TRUE(EVP_PKEY_is_a(key, "RSA"));
    EXPECT_EQ(EVP_PKEY_get_bits(key), 2048);
    BIGNUM* exponent = nullptr;
    ASSERT_EQ(EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &exponent), 1);
    EXPECT_EQ(BN_get_word(exponent), 65537u);
    BN_free(exponent);
    std::unique_ptr<EVP_PKEY_CTX, decltype(&EVP_PKEY_CTX_free)> check(
        EVP_PKEY_CTX_new(key, nullptr), EVP_PKEY_CTX_free);
    ASSERT_TRUE(check);
    EXPECT_EQ(EVP_PKEY_check(check.get()), 1);
}

TEST_F(Ssl, MadeKeyIsRsaWithTheAskedSizeAndExponent) {
    CSslKey key;
    ASSERT_EQ(key.MakeKey(2048, 65537), 1u);
    ExpectWholeRsaKey(key);
}

size_t ThreadsOfThisProcess() {
    return static_cast<size_t>(std::distance(std::filesystem::directory_iterator("/proc/self/task"),
                                             std::filesystem::directory_iterator()));
}

// Searches side by side give one whole key of the asked kind and leave no thread running, nor an
// error behind from the searches that were stopped (the fixture checks the error queue).
TEST_F(Ssl, KeyOfSearchesSideBySideIsOneWholeRsaKey) {
    for (unsigned searches : {0u, 1u, 2u, 4u}) {
        SCOPED_TRACE(searches);
        const size_t threads = ThreadsOfThisProcess();
        CSslKey key;
        ASSERT_EQ(key.MakeKey(2048, 65537, searches), 1u);
        EXPECT_EQ(ThreadsOfThisProcess(), threads);
        ExpectWholeRsaKey(key);
    }
}

TEST_F(Ssl, ServerContextNeedsTheKeyOfItsCertificate) {
    CSslKey key;
    CSslKey otherKey;
    CSslCertificate certificate;
    CSslCertificate intermediate;
    ASSERT_EQ(key.Read(TestPki().ServerKey, ""), 1u);
    ASSERT_EQ(otherKey.Read(TestPki().OtherKey, ""), 1u);
    ASSERT_EQ(certificate.Read(TestPki().ServerCert), 1u);
    ASSERT_EQ(intermediate.Read(TestPki().IntermediateCert), 1u);

    CSslContext context;
    EXPECT_EQ(context.MakeContext(TLS, key, certificate, intermediate, 0, "", ""), 1u);
    RAISED raised = Raised([&] {
        EXPECT_EQ(context.MakeContext(TLS, otherKey, certificate, intermediate, 0, "", ""), 0u);
    });
    EXPECT_EQ(raised.uCode, 0u);
}

TEST_F(Ssl, OnlyTheClientContextLoadsTheSystemsAuthorities) {
    CSslKey key;
    CSslCertificate certificate;
    CSslCertificate none;
    ASSERT_EQ(key.Read(TestPki().ServerKey, ""), 1u);
    ASSERT_EQ(certificate.Read(TestPki().ServerCert), 1u);
    auto trusted = [](const CSslContext& context) {
        return sk_X509_OBJECT_num(X509_STORE_get0_objects(SSL_CTX_get_cert_store(context)));
    };

    CSslContext server;
    ASSERT_EQ(server.MakeContext(TLS, key, certificate, none, 0, "", ""), 1u);
    EXPECT_EQ(trusted(server), 0);

    CSslContext client;
    ASSERT_EQ(client.MakeContext(TLS, 0, "", ""), 1u);
    X509_STORE* probe = X509_STORE_new();
    bool systemHasAuthorities = X509_STORE_set_default_paths(probe) == 1 &&
                                sk_X509_OBJECT_num(X509_STORE_get0_objects(probe)) > 0;
    X509_STORE_free(probe);
    ERR_clear_error();
    if (systemHasAuthorities) {
        EXPECT_GT(trusted(client), 0);
    }
}

TEST_F(Ssl, ContextOperationsNeedAContext) {
    CSslContext context;
    CSslKey key;
    CSslCertificate certificate;
    CSslSession session;
    EXPECT_EQ(Raised([&] { context.SetPrivateKey(key); }).uCode, TLX::TLX_ERR_NO_SESSION_CONTEXT);
    EXPECT_EQ(Raised([&] { context.SetCertificate(certificate); }).uCode,
              TLX::TLX_ERR_NO_SESSION_CONTEXT);
    EXPECT_EQ(Raised([&] { context.SetIntermCertificate(certificate); }).uCode,
              TLX::TLX_ERR_NO_SESSION_CONTEXT);
    EXPECT_EQ(Raised([&] { context.Add(session); }).uCode, TLX::TLX_ERR_NO_SESSION_CONTEXT);
    EXPECT_EQ(Raised([&] { context.NewConnection(1, "server.test"); }).uCode,
              TLX::TLX_ERR_NO_SESSION_CONTEXT);
}

// A server context with the test authority's server certificate and its intermediate, and a
// client context that trusts the test authority's root.
class PeerCheck : public Ssl {
protected:
    void SetUp() override {
        ASSERT_EQ(m_Key.Read(TestPki().ServerKey, ""), 1u);
        ASSERT_EQ(m_Certificate.Read(TestPki().ServerCert), 1u);
        ASSERT_EQ(m_Intermediate.Read(TestPki().IntermediateCert), 1u);
        ASSERT_EQ(m_Server.MakeContext(TLS, m_Key, m_Certificate, m_Intermediate, 0, "", ""), 1u);
        ASSERT_EQ(m_Client.MakeContext(TLS, 0, "", ""), 1u);
        ASSERT_EQ(m_Client.SetTrustedCAs(TestPki().RootFile.string()), 1u);
    }

    // Connects a client connection for peerName to server; the client's verification result.
    bool Connect(CSslContext& client, const std::string& peerName, CSslContext& server,
                 long* verifyResult = nullptr, std::string* serverName = nullptr) {
        m_ClientEnd.reset(client.NewConnection(1, peerName));
        m_ServerEnd.reset(server.NewConnection(0, ""));
        bool connected = Handshake(m_ClientEnd.get(), m_ServerEnd.get());
        ERR_clear_error();
        if (verifyResult)
            *verifyResult = SSL_get_verify_result(m_ClientEnd.get());
        if (serverName) {
            const char* sent = SSL_get_servername(m_ServerEnd.get(), TLSEXT_NAMETYPE_host_name);
            *serverName = sent ? sent : "";
        }
        return connected;
    }

    struct SslFree {
        void operator()(SSL* ssl) const { SSL_free(ssl); }
    };

    CSslKey m_Key;
    CSslCertificate m_Certificate;
    CSslCertificate m_Intermediate;
    CSslContext m_Server;
    CSslContext m_Client;
    std::unique_ptr<SSL, SslFree> m_ClientEnd;
    std::unique_ptr<SSL, SslFree> m_ServerEnd;
};

TEST_F(PeerCheck, ClientAcceptsATrustedChainForItsName) {
    long result = -1;
    std::string sent;
    EXPECT_TRUE(Connect(m_Client, "server.test", m_Server, &result, &sent));
    EXPECT_EQ(result, X509_V_OK);
    EXPECT_EQ(sent, "server.test") << "server name indication";

    EXPECT_TRUE(Connect(m_Client, "127.0.0.1", m_Server, &result, &sent));
    EXPECT_EQ(result, X509_V_OK);
    EXPECT_EQ(sent, "") << "no server name indication for an address";
}

TEST_F(PeerCheck, ClientRefusesAPeerOfAnotherName) {
    struct CASE {
        const char* name;
        long result;
    } cases[] = {
        {"other.test", X509_V_ERR_HOSTNAME_MISMATCH},
        {"test", X509_V_ERR_HOSTNAME_MISMATCH},
        {"127.0.0.2", X509_V_ERR_IP_ADDRESS_MISMATCH},
    };
    for (const CASE& c : cases) {
        long result = X509_V_OK;
        EXPECT_FALSE(Connect(m_Client, c.name, m_Server, &result)) << c.name;
        EXPECT_EQ(result, c.result) << c.name;
    }
}

TEST_F(PeerCheck, ClientRefusesAnUntrustedPeer) {
    long result = X509_V_OK;
    CSslContext systemTrust;
    ASSERT_EQ(systemTrust.MakeContext(TLS, 0, "", ""), 1u);
    EXPECT_FALSE(Connect(systemTrust, "server.test", m_Server, &result));
    EXPECT_EQ(result, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);

    CSslKey otherKey;
    CSslCertificate other;
    CSslCertificate none;
    ASSERT_EQ(otherKey.Read(TestPki().OtherKey, ""), 1u);
    ASSERT_EQ(other.Read(TestPki().OtherCert), 1u);
    CSslContext selfSigned;
    ASSERT_EQ(selfSigned.MakeContext(TLS, otherKey, other, none, 0, "", ""), 1u);
    EXPECT_FALSE(Connect(m_Client, "server.test", selfSigned, &result));
    EXPECT_EQ(result, X509_V_ERR_DEPTH_ZERO_SELF_SIGNED_CERT);

    ASSERT_EQ(m_Client.AddTrustedCertificate(other), 1u);
    EXPECT_TRUE(Connect(m_Client, "server.test", selfSigned, &result));
}

TEST_F(PeerCheck, ServerWithoutItsIntermediateCannotBeVerified) {
    CSslCertificate none;
    CSslContext server;
    ASSERT_EQ(server.MakeContext(TLS, m_Key, m_Certificate, none, 0, "", ""), 1u);
    long result = X509_V_OK;
    EXPECT_FALSE(Connect(m_Client, "server.test", server, &result));
    EXPECT_EQ(result, X509_V_ERR_UNABLE_TO_GET_ISSUER_CERT_LOCALLY);
}

TEST_F(PeerCheck, ClientNeedsAPeerName) {
    EXPECT_EQ(Raised([&] { m_Client.NewConnection(1, ""); }).uCode, TLX::TLX_ERR_SSL_HANDLE_ALLOC);
}

TEST_F(PeerCheck, SessionAddedToAServersCacheIsResumedThere) {
    // A TLS 1.2 session without ticket, so that only the server's cache can resume it. A connection
    // freed before it was shut down makes its session unusable, so each one is marked shut down.
    auto connectTls12 = [&](CSslContext& server, SSL_SESSION* resume) {
        for (SSL* end : {m_ClientEnd.get(), m_ServerEnd.get()})
            if (end)
                SSL_set_shutdown(end, SSL_SENT_SHUTDOWN | SSL_RECEIVED_SHUTDOWN);
        m_ClientEnd.reset(m_Client.NewConnection(1, "server.test"));
        SSL_set_max_proto_version(m_ClientEnd.get(), TLS1_2_VERSION);
        SSL_set_options(m_ClientEnd.get(), SSL_OP_NO_TICKET);
        if (resume) {
            EXPECT_EQ(SSL_set_session(m_ClientEnd.get(), resume), 1);
        }
        m_ServerEnd.reset(server.NewConnection(0, ""));
        return Handshake(m_ClientEnd.get(), m_ServerEnd.get());
    };
    ASSERT_TRUE(connectTls12(m_Server, nullptr));
    CSslSession session;
    session.Attach(SSL_get1_session(m_ClientEnd.get()));
    SSL_SESSION* clientCopy = SSL_get1_session(m_ClientEnd.get());
    unsigned int idlen = 0;
    SSL_SESSION_get_id(clientCopy, &idlen);
    CSslContext other;
    ASSERT_EQ(other.MakeContext(TLS, m_Key, m_Certificate, m_Intermediate, 0, "", ""), 1u);
    ASSERT_TRUE(connectTls12(other, clientCopy));
    EXPECT_FALSE(SSL_session_reused(m_ClientEnd.get())) << "not yet in the other cache";

    ASSERT_EQ(other.Add(session), 1u);
    EXPECT_EQ(static_cast<SSL_SESSION*>(session), nullptr);
    ASSERT_TRUE(connectTls12(other, clientCopy));
    EXPECT_TRUE(SSL_session_reused(m_ClientEnd.get()));
    SSL_SESSION_free(clientCopy);

    EXPECT_EQ(Raised([&] { other.Add(session); }).uCode, TLX::TLX_ERR_SSL_SESSION_ADD);
}

} // namespace
} // namespace TlxTests
