// The authentication settings file "vxloader.xml": the conversion of the legacy layout, the file
// that start-up makes sure of, and the single-sign-on decision that start-up takes from it.
#include "DispatcherFixture.h"
#include "RaisedCode.h"
#include "RecordDamage.h"
#include "TempFolder.h"

#include "TlxCrypt.h"
#include "TlxXml.h"

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <fstream>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using TlxTests::RaisedCode;
using VxTest::TempFolder;

using EXPECTED_TEXTS = std::vector<std::pair<const char*, const char*>>;

// The text of the element at path below "/config"; "<missing>" when there is none.
std::string TextAt(const TLX::XML::xml_document& document, const std::string& path) {
    TLX::XML::xml_node node = document.select_node(("/config/" + path).c_str()).node();
    return node ? node.child_value() : "<missing>";
}

// The names of the document's top-level elements, in order.
std::vector<std::string> Roots(const TLX::XML::xml_document& document) {
    std::vector<std::string> names;
    for (TLX::XML::xml_node node : document.children())
        if (node.type() == TLX::XML::node_element)
            names.emplace_back(node.name());
    return names;
}

std::string Legacy(const std::string& cas, const std::string& ldap) {
    return "<?xml version=\"1.0\"?>\n<CONFIG>\n  <CAS " + cas + "/>\n  <LDAP " + ldap +
           "/>\n</CONFIG>\n";
}

class LegacyConversion : public ::testing::Test {
protected:
    // Writes the file, converts it and loads what the conversion left.
    void Convert(const std::string& text) {
        fs::path file = m_Folder.Write("vxloader.xml", text);
        EXPECT_EQ(m_Dispatcher.ConvertLegacyAuthSettings(file.string()), 0u);
        ASSERT_TRUE(m_Result.load_file(file.c_str()));
    }

    std::string File() const { return (m_Folder / "vxloader.xml").string(); }

    VxTest::TempFolder m_Folder;
    DP::CDispatcher m_Dispatcher;
    TLX::XML::xml_document m_Result;
};

struct CONVERSION_CASE {
    const char* pName;
    const char* pCas;
    const char* pLdap;
    EXPECTED_TEXTS Expected;
};

void PrintTo(const CONVERSION_CASE& c, std::ostream* os) {
    *os << c.pName;
}

class ConversionTable : public LegacyConversion,
                        public ::testing::WithParamInterface<CONVERSION_CASE> {};

TEST_P(ConversionTable, LegacyAttributesBecomeCurrentElements) {
    Convert(Legacy(GetParam().pCas, GetParam().pLdap));
    EXPECT_EQ(Roots(m_Result), std::vector<std::string>{"config"});
    for (const auto& [path, text] : GetParam().Expected)
        EXPECT_EQ(TextAt(m_Result, path), text) << path;
}

INSTANTIATE_TEST_SUITE_P(
    Files, ConversionTable,
    ::testing::Values(
        CONVERSION_CASE{
            "EveryAttribute",
            R"(enabled="YES" server="sso.example.net" port="8443" baseURL="/sso")",
            R"(server="dir.example.net" port="10636" nonSecure="yes" nonSecurePort="10389")"
            R"( baseDN="DC=corp,DC=net" roleDN="OU=Roles" userSearchBase="OU=People,DC=corp,DC=net")"
            R"( userSearchFilter="uid=%u" username="CN=reader,DC=corp,DC=net")",
            {{"authentication/cas/server", "sso.example.net"},
             {"authentication/cas/port", "8443"},
             {"authentication/cas/contextRoot", "/sso"},
             {"authentication/cas/uriLogin", "/login"},
             {"authentication/cas/uriServiceValidate", "/validate"},
             {"authorization/ldapServer/domain", ""},
             {"authorization/ldapServer/server", "dir.example.net"},
             {"authorization/ldapServer/port", "10636"},
             {"authorization/ldapServer/nonSecure", "true"},
             {"authorization/ldapServer/portNonSecure", "10389"},
             {"authorization/ldapServer/baseDN", "DC=corp,DC=net"},
             {"authorization/ldapServer/velmarisRDN", "OU=Roles"},
             {"authorization/ldapServer/userSearchBase", "OU=People,DC=corp,DC=net"},
             {"authorization/ldapServer/userSearchFilter", "uid=%u"},
             {"authorization/ldapServer/securityPrincipal", "CN=reader,DC=corp,DC=net"},
             {"authorization/ldapServer/securityCredentials", ""}}},
        CONVERSION_CASE{"EmptyOrMissingAttributesKeepTheDefaults",
                        R"(enabled="yes" server="" port="" baseURL="")",
                        R"(server="" port="" nonSecurePort="" roleDN="" userSearchFilter="")"
                        R"( username="" password="")",
                        {{"authentication/cas/server", "0.0.0.0"},
                         {"authentication/cas/port", "3170"},
                         {"authentication/cas/contextRoot", "/cas"},
                         {"authorization/ldapServer/server", "0.0.0.0"},
                         {"authorization/ldapServer/port", "636"},
                         {"authorization/ldapServer/nonSecure", "false"},
                         {"authorization/ldapServer/portNonSecure", "389"},
                         {"authorization/ldapServer/velmarisRDN", "OU=VLMS"},
                         {"authorization/ldapServer/userSearchFilter", "sAMAccountName=%u"},
                         {"authorization/ldapServer/securityPrincipal", ""},
                         {"authorization/ldapServer/securityCredentials", ""}}},
        // Not the LDAP defaults: a port that is no number falls back to the CAS default.
        CONVERSION_CASE{"PortsThatAreNoNumbersGive3170",
                        R"(enabled="yes" port="84a3")",
                        R"(port="ldaps" nonSecurePort="-389")",
                        {{"authentication/cas/port", "3170"},
                         {"authorization/ldapServer/port", "3170"},
                         {"authorization/ldapServer/portNonSecure", "3170"}}},
        CONVERSION_CASE{"NonSecureIsOnlyLowerCaseYes",
                        R"(enabled="yes")",
                        R"(nonSecure="Yes")",
                        {{"authorization/ldapServer/nonSecure", "false"}}},
        CONVERSION_CASE{"NonSecureTrueIsNotYes",
                        R"(enabled="yes")",
                        R"(nonSecure="true")",
                        {{"authorization/ldapServer/nonSecure", "false"}}}),
    [](const ::testing::TestParamInfo<CONVERSION_CASE>& tested) { return tested.param.pName; });

TEST_F(LegacyConversion, LegacyPasswordIsStoredInTheCurrentForm) {
    const std::string password = "Directory pass 1!";
    std::string legacy;
    ASSERT_EQ(TLX::Crypt::CRijndael().Encrypt(password, legacy), 1u);
    Convert(Legacy(R"(enabled="yes")", "password=\"" + legacy + "\""));

    std::string stored = TextAt(m_Result, "authorization/ldapServer/securityCredentials");
    EXPECT_EQ(stored.rfind("ENC1(", 0), 0u) << stored;
    std::string back;
    ASSERT_EQ(TLX::Crypt::CAES().Decrypt(stored, back), 1u);
    EXPECT_EQ(back, password);
}

TEST_F(LegacyConversion, PasswordInTheCurrentFormIsTakenAsItStands) {
    std::string stored;
    ASSERT_EQ(TLX::Crypt::CAES().Encrypt("secret", "1700000000000", stored), 1u);
    Convert(Legacy(R"(enabled="yes")", "password=\"" + stored + "\""));
    EXPECT_EQ(TextAt(m_Result, "authorization/ldapServer/securityCredentials"), stored);
}

TEST_F(LegacyConversion, DamagedLegacyPasswordRaisesAndWritesNothing) {
    const std::string text = Legacy(R"(enabled="yes" server="sso")", R"(password="QUJD")");
    m_Folder.Write("vxloader.xml", text);
    EXPECT_EQ(RaisedCode([&] { m_Dispatcher.ConvertLegacyAuthSettings(File()); }),
              TLX::TLX_ERR_GENERAL);
    EXPECT_EQ(VxTest::TempFolder::Read(File()), text);
}

TEST_F(LegacyConversion, ConvertedFileIsWholeTabIndentedAndPrivate) {
    fs::path file = m_Folder.Write("vxloader.xml", Legacy(R"(enabled="yes")", ""));
    ::chmod(file.c_str(), 0644);
    m_Dispatcher.ConvertLegacyAuthSettings(File());

    std::string text = VxTest::TempFolder::Read(file);
    EXPECT_NE(text.find("\n\t<authentication>\n\t\t<cas>\n\t\t\t<server>"), std::string::npos)
        << text;
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    // The new text was written beside the file and renamed over it: nothing else is left.
    std::vector<std::string> names;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_Folder.Path()))
        names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{"vxloader.xml"});
}

class UnconvertedFiles : public LegacyConversion,
                         public ::testing::WithParamInterface<const char*> {};

TEST_P(UnconvertedFiles, AreLeftAsTheyAre) {
    m_Folder.Write("vxloader.xml", GetParam());
    EXPECT_EQ(m_Dispatcher.ConvertLegacyAuthSettings(File()), 0u);
    EXPECT_EQ(VxTest::TempFolder::Read(File()), GetParam());
}

INSTANTIATE_TEST_SUITE_P(
    Files, UnconvertedFiles,
    ::testing::Values(
        // CAS not enabled, or no CAS at all.
        R"(<CONFIG><CAS enabled="no" server="sso"/><LDAP server="dir"/></CONFIG>)",
        R"(<CONFIG><CAS server="sso"/><LDAP server="dir"/></CONFIG>)",
        R"(<CONFIG><LDAP server="dir"/></CONFIG>)",
        // No directory server.
        R"(<CONFIG><CAS enabled="yes" server="sso"/></CONFIG>)",
        // Not the legacy layout, or no XML.
        "<config><authentication><cas><server>sso</server></cas></authentication></config>",
        R"(<CONFIG><CAS enabled="yes"><LDAP/></CONFIG>)"));

TEST_F(LegacyConversion, MissingFileStaysMissing) {
    EXPECT_EQ(m_Dispatcher.ConvertLegacyAuthSettings(File()), 0u);
    EXPECT_FALSE(fs::exists(File()));
}

// What start-up leaves in "vxloader.xml" and decides about single sign-on.
struct STARTUP_CASE {
    const char* pName;
    const char* pFile; // null: no file
    // The top-level elements afterwards, and the texts below "/config".
    std::vector<std::string> Roots;
    EXPECTED_TEXTS Expected;
    bool bCASEnabled;
    unsigned uCASPort;
};

void PrintTo(const STARTUP_CASE& c, std::ostream* os) {
    *os << c.pName;
}

class AuthSettingsStartUp : public DispatcherTest,
                            public ::testing::WithParamInterface<STARTUP_CASE> {
protected:
    fs::path File() const { return m_Root / "bin" / "vxloader.xml"; }
};

TEST_P(AuthSettingsStartUp, ConvertsThenCreatesThenDecides) {
    WriteSettings(Keys(""));
    if (GetParam().pFile)
        std::ofstream(File().string()) << GetParam().pFile;
    ASSERT_EQ(Start(), 1u);

    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_file(File().c_str()));
    EXPECT_EQ(Roots(document), GetParam().Roots);
    for (const auto& [path, text] : GetParam().Expected)
        EXPECT_EQ(TextAt(document, path), text) << path;
    DP::CWebScb& web = m_pDispatcher->m_WebScb;
    EXPECT_EQ(web.m_bCASEnabled, GetParam().bCASEnabled);
    EXPECT_EQ(web.m_CASServer.GetPortNumber(), GetParam().uCASPort);
}

INSTANTIATE_TEST_SUITE_P(
    Files, AuthSettingsStartUp,
    ::testing::Values(
        STARTUP_CASE{
            "MissingFileGetsAnEmptyRoot", nullptr, {"config"}, {{"*", "<missing>"}}, false, 3170},
        STARTUP_CASE{"DamagedFileIsReplacedByAnEmptyRoot",
                     "<config><authentication><cas><server>sso</server>",
                     {"config"},
                     {{"*", "<missing>"}},
                     false,
                     3170},
        STARTUP_CASE{"UnconvertedLegacyFileGainsARootBesideItsOwn",
                     R"(<CONFIG><CAS enabled="no" server="sso"/><LDAP server="dir"/></CONFIG>)",
                     {"CONFIG", "config"},
                     {{"*", "<missing>"}},
                     false,
                     3170},
        // The decision reads the file the conversion wrote.
        STARTUP_CASE{"ConvertedLegacyServerIsUsed",
                     R"(<CONFIG><CAS enabled="YES" server="sso.example.net" port="8443"/>)"
                     R"(<LDAP server="dir.example.net" port="abc"/></CONFIG>)",
                     {"config"},
                     {{"authentication/cas/server", "sso.example.net"},
                      {"authorization/ldapServer/port", "3170"}},
                     true,
                     8443},
        STARTUP_CASE{"CurrentFileNamesTheServer",
                     "<config><authentication><cas><server>sso.example.net</server><port>8444"
                     "</port></cas></authentication></config>",
                     {"config"},
                     {},
                     true,
                     8444},
        STARTUP_CASE{"ServerOfZerosIsNoServer",
                     "<config><authentication><cas><server>0.0.0.0</server><port>8444</port>"
                     "</cas></authentication></config>",
                     {"config"},
                     {{"authentication/cas/server", "0.0.0.0"}},
                     false,
                     8444}),
    [](const ::testing::TestParamInfo<STARTUP_CASE>& tested) { return tested.param.pName; });

class AuthSettingsReader : public DispatcherTest {};

TEST_F(AuthSettingsReader, DamagedFileIsKeptBesideItsReplacement) {
    WriteSettings(Keys(""));
    const std::string text = "<config><authorization><ldapServer><server>dir";
    const fs::path file = m_Root / "bin" / "vxloader.xml";
    std::ofstream(file.string()) << text;
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(VxTest::TempFolder::Read(fs::path(file.string() + ".damaged")), text);
    EXPECT_EQ(fs::status(file.string() + ".damaged").permissions() & fs::all_all,
              fs::owner_read | fs::owner_write);
}

TEST_F(AuthSettingsReader, MissingFileLeavesNoDamagedCopy) {
    WriteSettings(Keys(""));
    ASSERT_EQ(Start(), 1u);
    EXPECT_FALSE(fs::exists(m_Root / "bin" / "vxloader.xml.damaged"));
}

TEST_F(AuthSettingsReader, DamagedLegacyPasswordEndsTheReadingBeforeTheFileIsTouched) {
    WriteSettings(Keys(""));
    const std::string text =
        R"(<CONFIG><CAS enabled="yes" server="sso"/><LDAP password="QUJD"/></CONFIG>)";
    std::ofstream((m_Root / "bin" / "vxloader.xml").string()) << text;
    ASSERT_EQ(Start(), 1u);
    EXPECT_EQ(VxTest::TempFolder::Read(m_Root / "bin" / "vxloader.xml"), text);
    EXPECT_FALSE(m_pDispatcher->m_WebScb.m_bCASEnabled);
    // The server's names come after the authentication settings and were not reached.
    EXPECT_EQ(m_pDispatcher->m_WebScb.m_FQDN.Length(), 0u);
}

// The file damaged in every way between a stop and a start, holding a directory server: the start
// tells it by name; one that reads but does not load is kept aside and replaced by one without its
// servers, one that cannot be read, or a folder, is left as it is; a removed one is made again.
class AuthSettingsDamage : public DispatcherTest,
                           public ::testing::WithParamInterface<VxTest::RecordDamage> {};

TEST_P(AuthSettingsDamage, IsToldAndWhatCannotBeReadIsLeftAsItIs) {
    using VxTest::RecordDamage;
    WriteSettings(Keys(""));
    const fs::path file = m_Root / "bin" / "vxloader.xml";
    std::ofstream(file.string())
        << "<config><authorization><ldapServer><domain>corp</domain><server>dir.example"
           "</server></ldapServer></authorization></config>\n";
    VxTest::Damage(file.string(), GetParam());
    const bool regular = fs::is_regular_file(fs::symlink_status(file));
    const std::string damaged = regular ? TempFolder::Read(file) : std::string();
    ::testing::internal::CaptureStderr();
    ASSERT_EQ(Start(), 1u);
    const std::string console = ::testing::internal::GetCapturedStderr();
    const std::string told =
        "vxservice: The settings file " + file.string() + " could not be read whole: ";
    if (GetParam() == RecordDamage::REMOVED) {
        // A start that is not known to be a later one makes the file without a word.
        EXPECT_EQ(console.find(told), std::string::npos) << console;
        EXPECT_TRUE(fs::is_regular_file(file));
        return;
    }
    EXPECT_NE(console.find(told), std::string::npos) << console;
    if (GetParam() == RecordDamage::UNREADABLE || GetParam() == RecordDamage::FOLDER) {
        EXPECT_NE(console.find("it is left as it is"), std::string::npos) << console;
        EXPECT_EQ(fs::is_directory(fs::symlink_status(file)), GetParam() == RecordDamage::FOLDER);
        EXPECT_EQ(fs::is_symlink(file), GetParam() == RecordDamage::UNREADABLE);
    } else {
        EXPECT_EQ(TempFolder::Read(fs::path(file.string() + ".damaged")), damaged);
        EXPECT_NE(TempFolder::Read(file), damaged);
    }
}

INSTANTIATE_TEST_SUITE_P(Damages, AuthSettingsDamage, ::testing::ValuesIn(VxTest::RECORD_DAMAGES),
                         [](const auto& tested) { return VxTest::TestName(tested.param); });

} // namespace
} // namespace DpTests
