// The server's TLS context: a configured key and certificate are used, a key given in the clear is
// stored again encrypted, a missing pair is replaced by a self-signed certificate for this host,
// and a reload with a bad pair keeps the context that works.
#include "DispatcherFixture.h"
#include "DpTlsSetup.h"
#include "TempFolder.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxSecrets.h"

#include <gtest/gtest.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <optional>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using DP::CServerTls;
using TLX::Sockets::CERTIFICATE_DATA;
using TLX::Sockets::CSslCertificate;
using TLX::Sockets::CSslKey;

std::string ReadFile(const fs::path& file) {
    std::ifstream in(file.string(), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string IniValue(const fs::path& ini, const std::string& key) {
    TLX::INI_Files::CIniFile file;
    file.Read(ini, 2000);
    std::string value;
    file["vxloader"][key].GetValue(value, "");
    return value;
}

// A customer's key (in the clear) and certificate, both in the one-line form of the settings.
struct Pair {
    std::string m_Key;
    std::string m_Certificate;
};

Pair MakePair(const std::string& name, bool own = false) {
    CSslKey key;
    key.MakeKey(2048, 65537);
    CERTIFICATE_DATA data;
    data.m_Validity = 3600;
    data.m_CommonName = name;
    data.m_OrgUnit = "Customer Unit";
    data.m_Organization = "Customer";
    data.m_Country = "DE";
    if (own) {
        data.m_OrgUnit = "Velmaris Corvane";
        data.m_State = DP::OWN_CERTIFICATE_STATE;
    }
    CSslCertificate certificate;
    certificate.MakeCertificate(data, key, 0);
    Pair pair;
    key.Write(pair.m_Key, 1);
    certificate.Write(pair.m_Certificate, 1);
    return pair;
}

// The subject of the certificate a context presents.
std::string Subject(const CServerTls::Context& context) {
    X509* certificate = SSL_CTX_get0_certificate(*context);
    if (!certificate)
        return "";
    char text[512];
    X509_NAME_oneline(X509_get_subject_name(certificate), text, sizeof text);
    return text;
}

class TlsSetupTest : public ::testing::Test {
protected:
    void SetUp() override {
        TLX::Sockets::InitSslLibrary();
        m_Temp.emplace("vxtls");
        m_Root = m_Temp->Path().string();
        m_Tls.Configure(m_Root.string() + "/", DP::TLS_PROFILE{});
    }
    void TearDown() override { m_Temp.reset(); }

    void WriteSettings(const std::string& key, const std::string& certificate) {
        TLX::INI_Files::CIniFile ini;
        ini.Create(m_Root / "vxloader.ini");
        ini["vxloader"]["Port"].SetValue(3173u);
        ini["vxloader"]["SslKey"].SetValue(key);
        ini["vxloader"]["SslCA"].SetValue(certificate);
        ini.Flush(2000);
    }
    unsigned Init(const std::string& key, const std::string& certificate) {
        WriteSettings(key, certificate);
        return m_Tls.Init(key, certificate, "", "", "host.example", 3173);
    }
    // Reload's error code, 0 when it succeeded.
    unsigned Reload() {
        TLX::Threading::CThrowState ts;
        try {
            EXPECT_EQ(m_Tls.Reload(), 1u);
            return 0;
        } catch (unsigned) {
            TLX::Exceptions::CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            return log.GetError();
        }
    }
    std::string Stored(const std::string& key) const {
        return IniValue(m_Root / "vxloader.ini", key);
    }

    std::optional<VxTest::TempFolder> m_Temp;

    fs::path m_Root;
    CServerTls m_Tls;
};

TEST_F(TlsSetupTest, ConfiguredPairIsUsedAndItsClearKeyStoredEncrypted) {
    Pair pair = MakePair("customer.example");
    ASSERT_EQ(Init(pair.m_Key, pair.m_Certificate), 1u);

    ASSERT_TRUE(m_Tls.Current());
    EXPECT_NE(Subject(m_Tls.Current()).find("customer.example"), std::string::npos);
    EXPECT_EQ(Stored("SslCA"), pair.m_Certificate);
    EXPECT_NE(Stored("SslKey").find("ENCRYPTED PRIVATE KEY"), std::string::npos);

    struct stat info {};
    ASSERT_EQ(::stat((m_Root / "vxloader.pass").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    // The next start opens the stored key with the kept pass phrase and changes nothing.
    std::string storedKey = Stored("SslKey");
    CServerTls next;
    next.Configure(m_Root.string() + "/", DP::TLS_PROFILE{});
    ASSERT_EQ(next.Init(storedKey, pair.m_Certificate, "", "", "host.example", 3173), 1u);
    EXPECT_EQ(Stored("SslKey"), storedKey);
    EXPECT_EQ(Subject(next.Current()), Subject(m_Tls.Current()));
}

TEST_F(TlsSetupTest, NoneConfiguredMakesASelfSignedCertificateForThisHost) {
    ASSERT_EQ(Init("", ""), 1u);
    ASSERT_TRUE(m_Tls.Current());
    std::string certificate = Stored("SslCA");
    ASSERT_FALSE(certificate.empty());
    EXPECT_NE(Stored("SslKey").find("ENCRYPTED PRIVATE KEY"), std::string::npos);

    std::replace(certificate.begin(), certificate.end(), '|', '\n');
    fs::path pem = m_Root / "server.pem";
    std::ofstream(pem.string()) << certificate;
    fs::path text = m_Root / "server.txt";
    std::string command =
        "openssl x509 -noout -text -in '" + pem.string() + "' > '" + text.string() + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
    std::string shown = ReadFile(text);

    std::string host, domain;
    TLX::Functions::GetDnsName(host, domain);
    EXPECT_NE(shown.find("DNS:" + host), std::string::npos) << shown;
    EXPECT_NE(shown.find("DNS:localhost"), std::string::npos) << shown;
    EXPECT_NE(shown.find("O = Tarvesk Limited"), std::string::npos) << shown;
    EXPECT_NE(shown.find("Velmaris Corvane server certificate"), std::string::npos) << shown;
}

TEST_F(TlsSetupTest, ShippedSettingsKeepEachCommentWithItsEntryWhenTheCertificateIsStored) {
    fs::copy_file(VX_SHIPPED_SETTINGS, m_Root / "vxloader.ini");
    ASSERT_EQ(m_Tls.Init("", "", "", "", "host.example", 3173), 1u);
    ASSERT_FALSE(Stored("SslCA").empty());
    std::ifstream in((m_Root / "vxloader.ini").string());
    std::vector<std::string> lines;
    // The lines without their blanks: the writer aligns keys and values.
    for (std::string line; std::getline(in, line);) {
        line.erase(
            std::remove_if(line.begin(), line.end(), [](char c) { return c == ' ' || c == '\r'; }),
            line.end());
        lines.push_back(line);
    }
    // The entry a comment belongs to: the one on its line, or the one above its lines.
    auto entryOf = [&](std::string comment) -> std::string {
        comment.erase(std::remove(comment.begin(), comment.end(), ' '), comment.end());
        for (size_t i = 0; i < lines.size(); ++i) {
            size_t at = lines[i].find(";" + comment);
            if (at == std::string::npos)
                continue;
            if (at > 0)
                return lines[i].substr(0, at);
            for (size_t j = i; j-- > 0;)
                if (!lines[j].empty() && lines[j][0] != ';')
                    return lines[j];
            return "";
        }
        return "(missing)";
    };
    EXPECT_EQ(entryOf("Only connections from this machine"), "LocalConnections=1");
    EXPECT_EQ(entryOf("Empty: the REST module's default port"), "RESTPort=");
    EXPECT_EQ(entryOf("The object database module"), "[vxstore]");
    EXPECT_EQ(entryOf("Hosts (comma-separated)"), "ProxyHosts=");
}

TEST_F(TlsSetupTest, OwnCertificateIsRenewedOnlyWhenItNoLongerNamesTheServer) {
    struct Case {
        std::string m_Named;
        bool m_Renewed;
    };
    for (const Case& c : {Case{"host.example", false}, Case{"old-name.example", true}}) {
        SCOPED_TRACE(c.m_Named);
        // Stored as the service stores it: the key under the kept pass phrase.
        Pair own = MakePair(c.m_Named, true);
        // A first start keeps a pass phrase.
        ASSERT_EQ(Init("", ""), 1u);
        CSslKey key;
        key.Read(own.m_Key, "");
        std::string encrypted;
        key.Write(encrypted, ReadFile(m_Root / "vxloader.pass"), 1, nullptr);
        ASSERT_EQ(Init(encrypted, own.m_Certificate), 1u);
        EXPECT_EQ(Stored("SslCA") != own.m_Certificate, c.m_Renewed);
        EXPECT_EQ(Subject(m_Tls.Current()).find("Tarvesk") != std::string::npos, c.m_Renewed);
    }
}

TEST_F(TlsSetupTest, ReloadKeepsTheWorkingContextWhenTheSettingsHoldABadPair) {
    Pair pair = MakePair("customer.example");
    ASSERT_EQ(Init(pair.m_Key, pair.m_Certificate), 1u);
    CServerTls::Context working = m_Tls.Current();
    std::string storedKey = Stored("SslKey");

    // A certificate of another key, and a text that is no certificate at all.
    Pair other = MakePair("other.example");
    WriteSettings(storedKey, other.m_Certificate);
    EXPECT_EQ(Reload(), 0u);
    EXPECT_EQ(m_Tls.Current(), working);

    WriteSettings(storedKey, "-----BEGIN CERTIFICATE-----|garbage|-----END CERTIFICATE-----|");
    EXPECT_EQ(Reload(), TLX::TLX_ERR_BAD_CERT);
    EXPECT_EQ(m_Tls.Current(), working);
}

// Settings whose key and certificate cannot serve together: a key and certificate made for the
// run serve, the settings stay as they were written, the problem names the setting, and the first
// reload after the settings are mended takes them up.
TEST_F(TlsSetupTest, SettingsThatCannotServeLeaveAPairMadeForTheRunAndAreTakenUpOnceMended) {
    Pair pair = MakePair("customer.example");
    ASSERT_EQ(Init(pair.m_Key, pair.m_Certificate), 1u);
    const std::string storedKey = Stored("SslKey");
    const std::string phrase = ReadFile(m_Root / "vxloader.pass");
    const std::string keyUnread = "the key in SslKey opens neither in the clear nor with the pass "
                                  "phrase in " +
                                  (m_Root / "vxloader.pass").string();
    const struct {
        const char* name;
        std::string key;
        std::string certificate;
        std::string passPhrase;
        std::string problem;
    } cases[] = {
        {"certificate of another key", storedKey, MakePair("other.example").m_Certificate, phrase,
         "the key in SslKey does not belong to the certificate in SslCA"},
        {"key cut short", storedKey.substr(0, storedKey.size() / 2) + "|", pair.m_Certificate,
         phrase, keyUnread},
        {"pass phrase of another key", storedKey, pair.m_Certificate, "0123456789abcdefghijklmn",
         keyUnread},
        {"no certificate", storedKey, "-----BEGIN CERTIFICATE-----|garbage|", phrase,
         "SslCA holds no certificate that can be read"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::ofstream((m_Root / "vxloader.pass").string(), std::ios::trunc) << c.passPhrase;
        WriteSettings(c.key, c.certificate);
        const std::string written = ReadFile(m_Root / "vxloader.ini");
        CServerTls start;
        start.Configure(m_Root.string() + "/", DP::TLS_PROFILE{});
        ASSERT_EQ(start.Init(c.key, c.certificate, "", "", "host.example", 3173), 1u);
        ASSERT_TRUE(start.Current());
        EXPECT_NE(Subject(start.Current()).find("Tarvesk"), std::string::npos)
            << Subject(start.Current());
        EXPECT_NE(start.SettingsProblem().find(c.problem), std::string::npos)
            << start.SettingsProblem();
        EXPECT_EQ(ReadFile(m_Root / "vxloader.ini"), written);
        EXPECT_EQ(ReadFile(m_Root / "vxloader.pass"), c.passPhrase);
    }

    // The pair made for the run serves until the settings change; then they serve.
    std::ofstream((m_Root / "vxloader.pass").string(), std::ios::trunc) << phrase;
    WriteSettings(storedKey, MakePair("other.example").m_Certificate);
    CServerTls start;
    start.Configure(m_Root.string() + "/", DP::TLS_PROFILE{});
    ASSERT_EQ(start.Init(storedKey, Stored("SslCA"), "", "", "host.example", 3173), 1u);
    const CServerTls::Context made = start.Current();
    ASSERT_EQ(start.Reload(), 1u);
    EXPECT_EQ(start.Current(), made);
    WriteSettings(storedKey, pair.m_Certificate);
    ASSERT_EQ(start.Reload(), 1u);
    EXPECT_NE(Subject(start.Current()).find("customer.example"), std::string::npos);
}

// Settings without a pair, which the start cannot store the pair it made into: another writer
// holds the file beyond the start's wait. The pair made serves the run, and the reloads of the
// hand-shakes that follow find the file holding what it held at the start: they build nothing,
// rather than taking the settings' missing pair for a change at every hand-shake.
TEST_F(TlsSetupTest, PairMadeThatCouldNotBeStoredServesAndTheReloadsLeaveIt) {
    WriteSettings("", "");
    const std::string written = ReadFile(m_Root / "vxloader.ini");
    {
        TLX::INI_Files::CIniFile other;
        ASSERT_EQ(other.Lock(m_Root / "vxloader.ini", 2000), 1u);
        ASSERT_EQ(m_Tls.Init("", "", "", "", "host.example", 3173), 1u);
    }
    const CServerTls::Context made = m_Tls.Current();
    ASSERT_TRUE(made);
    EXPECT_NE(Subject(made).find("Tarvesk"), std::string::npos) << Subject(made);
    EXPECT_NE(m_Tls.SettingsProblem(), "");
    EXPECT_EQ(ReadFile(m_Root / "vxloader.ini"), written);
    EXPECT_EQ(Reload(), 0u);
    EXPECT_EQ(Reload(), 0u);
    EXPECT_EQ(m_Tls.Current(), made);
}

TEST_F(TlsSetupTest, ReloadSwapsInAGoodPairWhileHandShakesKeepTheirSnapshot) {
    Pair pair = MakePair("customer.example");
    ASSERT_EQ(Init(pair.m_Key, pair.m_Certificate), 1u);
    CServerTls::Context snapshot = m_Tls.Current();

    // Another component stores a new pair, encrypted as the service stores keys.
    Pair renewed = MakePair("renewed.example");
    CSslKey key;
    key.Read(renewed.m_Key, "");
    std::string encrypted;
    key.Write(encrypted, ReadFile(m_Root / "vxloader.pass"), 1, nullptr);
    WriteSettings(encrypted, renewed.m_Certificate);

    ASSERT_EQ(Reload(), 0u);
    EXPECT_NE(Subject(m_Tls.Current()).find("renewed.example"), std::string::npos);
    EXPECT_NE(Subject(snapshot).find("customer.example"), std::string::npos);
}

TEST_F(TlsSetupTest, ReloadOfUnchangedSettingsKeepsTheContextItBuilt) {
    Pair pair = MakePair("customer.example");
    ASSERT_EQ(Init(pair.m_Key, pair.m_Certificate), 1u);
    CServerTls::Context built = m_Tls.Current();
    ASSERT_EQ(Reload(), 0u);
    EXPECT_EQ(m_Tls.Current(), built);

    // The file written again with the same texts, and with another key beside them.
    std::string storedKey = Stored("SslKey");
    WriteSettings(storedKey, pair.m_Certificate);
    ASSERT_EQ(Reload(), 0u);
    EXPECT_EQ(m_Tls.Current(), built);
    {
        TLX::INI_Files::CIniFile ini;
        ini.Lock(m_Root / "vxloader.ini", 2000);
        ini["vxloader"]["Port"].SetValue(3174u);
        ini.Flush(2000);
    }
    ASSERT_EQ(Reload(), 0u);
    EXPECT_EQ(m_Tls.Current(), built);
}

// The start-up's key is made beside the loading of the modules: a hand-shake or a reload that comes
// meanwhile waits for it instead of finding no context, or settings without a key.
TEST_F(TlsSetupTest, HandShakeAndReloadDuringTheStartWaitForItsContext) {
    WriteSettings("", "");
    m_Tls.Starting();
    unsigned reloaded = ~0u;
    CServerTls::Context during;
    std::thread handShake([&] {
        reloaded = Reload();
        during = m_Tls.Current();
    });
    ASSERT_EQ(m_Tls.Init("", "", "", "", "host.example", 3173), 1u);
    m_Tls.Started();
    handShake.join();
    EXPECT_EQ(reloaded, 0u);
    ASSERT_TRUE(during);
    EXPECT_EQ(during, m_Tls.Current());
    EXPECT_FALSE(Stored("SslCA").empty());
}

// A pass phrase file that is missing while the settings do not read whole, or one that was
// emptied, may be the only phrase of a key the settings lost: no phrase is written in its place,
// and a pair made for the run serves.
TEST_F(TlsSetupTest, NoPassPhraseIsWrittenOverAnEmptiedFileOrWhileTheSettingsDoNotReadWhole) {
    const fs::path pass = m_Root / "vxloader.pass";
    for (const auto& [keepFile, emptied] :
         {std::pair{true, false}, std::pair{true, true}, std::pair{false, true}}) {
        SCOPED_TRACE(std::string(keepFile ? "settings not whole" : "settings whole") +
                     (emptied ? ", the file emptied" : ", the file missing"));
        fs::remove(pass);
        if (emptied)
            std::ofstream(pass.string()).flush();
        WriteSettings("", "");
        CServerTls tls;
        tls.Configure(m_Root.string() + "/", DP::TLS_PROFILE{}, keepFile);
        ASSERT_EQ(tls.Init("", "", "", "", "host.example", 3173), 1u);
        EXPECT_TRUE(tls.Current());
        EXPECT_EQ(fs::exists(pass), emptied);
        if (emptied) {
            EXPECT_EQ(ReadFile(pass), "");
        }
    }
}

// An import into a settings file that does not read whole (emptied, cut) would lose what the file
// lacks: it is refused, naming the file and what is wrong with it, and the file stays as it is.
TEST_F(TlsSetupTest, AnImportIntoSettingsThatDoNotReadWholeIsRefusedAndWritesNothing) {
    const Pair pair = MakePair("customer.example");
    std::ofstream((m_Root / "vxloader.ini.default").string()) << "[vxloader]\nPort=3173\n";
    for (const std::string& text : {std::string(), std::string("[vxloader]\nPort=31")}) {
        SCOPED_TRACE(text.empty() ? "emptied" : "cut short");
        const fs::path file = m_Root / "vxloader.ini";
        { std::ofstream(file.string(), std::ios::binary | std::ios::trunc) << text; }
        TLX::Threading::CThrowState ts;
        std::string told;
        try {
            m_Tls.Import(pair.m_Key, pair.m_Certificate, "");
        } catch (unsigned) {
            TLX::Exceptions::CErrorLog log;
            TLX_CONTINUE(ts) >> log;
            told = log.GetLogCount() > 0 && log.GetErrorMsg(0) ? log.GetErrorMsg(0) : "?";
        }
        EXPECT_NE(told.find(file.string() + " could not be read whole (it is "), std::string::npos)
            << told;
        EXPECT_EQ(VxTest::TempFolder::Read(file), text);
    }
}

class TlsStartUpTest : public DispatcherTest {};

TEST_F(TlsStartUpTest, StartUpBuildsTheContextAndStoresTheCertificateItMade) {
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    // Stored once the start has ended, before any hand-shake waited for it.
    EXPECT_FALSE(IniValue(m_Root / "bin" / "vxloader.ini", "SslCA").empty());
    EXPECT_TRUE(m_pDispatcher->m_SslContext.Current());
}

// The installation's secrets are the file in its bin folder, as the base library of a real
// installation finds them.
class InstallationSecretsTest : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        m_Secrets = m_Root / "bin" / "vxsecrets.ini";
        TLX::Crypt::CSecrets::SetFile(m_Secrets.string());
    }
    void TearDown() override {
        DispatcherTest::TearDown();
        TLX::Crypt::CSecrets::SetFile("");
    }

    fs::path m_Secrets;
};

TEST_F(InstallationSecretsTest, FirstStartMakesSecretsOfItsOwnReadableByTheServiceOnly) {
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    ASSERT_TRUE(fs::exists(m_Secrets));
    struct stat status {};
    ASSERT_EQ(::stat(m_Secrets.c_str(), &status), 0);
    EXPECT_EQ(status.st_mode & 0777, 0600u);
    using TLX::Crypt::CSecrets;
    const std::string key = CSecrets::Get(CSecrets::SI_STORED_PASSWORD_KEY).Value();
    const std::string phrase = CSecrets::Get(CSecrets::SI_KEY_PASS_PHRASE).Value();
    EXPECT_EQ(key.size(), 32u);
    EXPECT_EQ(CSecrets::Get(CSecrets::SI_STORED_PASSWORD_IV_PREFIX).Value().size(), 7u);
    // Not the built-in values: those are the same in every installation.
    TLX::Crypt::CSecrets::SetFile((m_Root / "none.ini").string());
    EXPECT_NE(CSecrets::Get(CSecrets::SI_STORED_PASSWORD_KEY).Value(), key);
    EXPECT_NE(CSecrets::Get(CSecrets::SI_KEY_PASS_PHRASE).Value(), phrase);
    TLX::Crypt::CSecrets::SetFile(m_Secrets.string());

    // The next start keeps them, and opens the key the first one stored under them.
    const std::string certificate = IniValue(m_Root / "bin" / "vxloader.ini", "SslCA");
    const std::string secrets = VxTest::TempFolder::Read(m_Secrets);
    Stop();
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(VxTest::TempFolder::Read(m_Secrets), secrets);
    EXPECT_TRUE(m_pDispatcher->m_SslContext.Current());
    EXPECT_EQ(IniValue(m_Root / "bin" / "vxloader.ini", "SslCA"), certificate);
}

TEST_F(InstallationSecretsTest, InstallationThatRanBeforeWithoutThemKeepsTheBuiltInSecrets) {
    // A start from before the file: what it stored is stored under the built-in secrets.
    TLX::Crypt::CSecrets::SetFile((m_Root / "elsewhere" / "vxsecrets.ini").string());
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    Stop();
    const std::string certificate = IniValue(m_Root / "bin" / "vxloader.ini", "SslCA");
    ASSERT_FALSE(certificate.empty());
    TLX::Crypt::CSecrets::SetFile(m_Secrets.string());
    ASSERT_EQ(Start(), 1u);
    EXPECT_FALSE(fs::exists(m_Secrets));
    EXPECT_TRUE(m_pDispatcher->m_SslContext.Current());
    EXPECT_EQ(IniValue(m_Root / "bin" / "vxloader.ini", "SslCA"), certificate);
}

} // namespace
} // namespace DpTests
