// The module's settings from "vxloader.ini" (listener addresses, limits, origins) and the token
// keys that each installation makes for itself.
#include "REST.h"
#include "TempFolder.h"

#include "Linux/TlxxEventLogSettings_Linux.h"

#include <gtest/gtest.h>
#include <optional>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

namespace fs = boost::filesystem;

class RestSettingsTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_Temp.emplace("vxweb");
        m_folder = m_Temp->Path().string();
        // What the module reports to the system event log stays in the folder.
        TLXX::Platform::SetSyslogSocketPath(folder() + "syslog");
        TLXX::Platform::SetEventStorePath(folder() + "events.evt");
    }
    void TearDown() override {
        TLXX::Platform::SetSyslogSocketPath("");
        TLXX::Platform::SetEventStorePath("");
        m_Temp.reset();
    }

    std::string folder() const { return m_folder.string() + "/"; }
    void write(const std::string& file, const std::string& text) {
        std::ofstream(folder() + file) << text;
    }

    std::optional<VxTest::TempFolder> m_Temp;

    fs::path m_folder;
};

std::string describe(const VXWEB::LISTENER_ADDRESS& address) {
    return (address.m_https ? "https " : "http ") + address.m_host + ":" +
           std::to_string(address.m_port);
}

// The service port's requests take no listener: only the addresses named open one.
TEST_F(RestSettingsTest, NameOnlyTheListedAddressesAndRefuseWildcardAddresses) {
    write("vxloader.ini", "[vxloader]\nRESTPort=8080\n[vxweb]\n"
                          "HttpAddresses=10.0.0.5, 0.0.0.0, +\n"
                          "HttpsAddresses=127.0.0.2:9443,[::1],*:443,[::]:443,host:1:2,h:99999\n");
    VXWEB::REST_SETTINGS settings = VXWEB::readSettings(folder());
    std::vector<std::string> listeners;
    for (const auto& address : settings.m_listeners)
        listeners.push_back(describe(address));
    EXPECT_EQ(listeners, (std::vector<std::string>{"http 10.0.0.5:8080", "https 127.0.0.2:9443",
                                                   "https [::1]:8080"}));
}

TEST_F(RestSettingsTest, KeepTheirDefaultsWhereMissingOrDamaged) {
    write("vxloader.ini", "[vxloader]\nRESTPort=\n[vxweb]\nSessionLifetime=ten\n"
                          "SessionsPerUser=0\nHandlerThreads=4\nCorsOrigins=\n");
    VXWEB::REST_SETTINGS settings = VXWEB::readSettings(folder());
    EXPECT_EQ(settings.m_restPort, 34246);
    EXPECT_TRUE(settings.m_listeners.empty());
    EXPECT_EQ(settings.m_sessions.m_lifetimeSeconds, 8 * 3600);
    EXPECT_EQ(settings.m_sessions.m_perUser, 16u);
    EXPECT_EQ(settings.m_handlerThreads, 4u);
    // The changes have a pool of their own, of eight threads unless the settings say otherwise.
    EXPECT_EQ(settings.m_changeThreads, 8u);
    EXPECT_EQ(settings.m_handlerQueue, 256u);
    EXPECT_TRUE(settings.m_jwtRequireExp);
    EXPECT_EQ(settings.m_jwtMaxLifetime, 86400);
    EXPECT_TRUE(settings.m_corsOrigins.empty());
}

TEST_F(RestSettingsTest, ReadCrossOriginListsAndTheExpiryRule) {
    write("vxloader.ini", "[vxloader]\n[vxweb]\nCorsOrigins=https://a.example, https://b.example\n"
                          "JwtRequireExp=0\nJwtMaxLifetime=600\n");
    VXWEB::REST_SETTINGS settings = VXWEB::readSettings(folder());
    EXPECT_EQ(settings.m_corsOrigins,
              (std::vector<std::string>{"https://a.example", "https://b.example"}));
    EXPECT_FALSE(settings.m_jwtRequireExp);
    EXPECT_EQ(settings.m_jwtMaxLifetime, 600);
}

TEST_F(RestSettingsTest, MakeTokenKeysOnceInAFileOnlyTheServiceReads) {
    VXWEB::JWT_SETTINGS first = VXWEB::loadJwtKeys(folder());
    const std::regex key("[0-9a-f]{64}");
    EXPECT_TRUE(std::regex_match(first.m_adminKey, key)) << first.m_adminKey;
    EXPECT_TRUE(std::regex_match(first.m_userKey, key)) << first.m_userKey;
    EXPECT_NE(first.m_adminKey, first.m_userKey);
    struct stat info {};
    ASSERT_EQ(::stat((folder() + "vxweb.ini").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);

    VXWEB::JWT_SETTINGS again = VXWEB::loadJwtKeys(folder());
    EXPECT_EQ(again.m_adminKey, first.m_adminKey);
    EXPECT_EQ(again.m_userKey, first.m_userKey);
}

TEST_F(RestSettingsTest, ADamagedKeyFileIsReportedAndKeptAndNotReplaced) {
    const struct {
        const char* name;
        std::string text;
    } cases[] = {
        {"no settings at all", "this is no settings file\n"},
        {"binary", std::string("\x7f"
                               "ELF\x02\x01\x01\x00\xff\xfe[\x00=",
                               14)},
        {"cut in its section name", "[JW"},
        {"cut at the line end after its section", "[JWT]\n"},
        {"cut at the line end after its first key",
         "[JWT]\nAdminKey=" + std::string(64, 'a') + "\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = folder() + "vxweb.ini";
        { std::ofstream(file, std::ios::binary) << c.text; }
        ::testing::internal::CaptureStderr();
        VXWEB::JWT_SETTINGS keys = VXWEB::loadJwtKeys(folder());
        const std::string console = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(console.find("vxservice: The record " + file + " could not be read"),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find("kept as " + file + ".damaged"), std::string::npos) << console;
        // The run has keys of its own; the file and its copy hold what was there.
        EXPECT_EQ(keys.m_adminKey.size(), 64u);
        EXPECT_EQ(keys.m_userKey.size(), 64u);
        std::ifstream in(file, std::ios::binary), copy(file + ".damaged", std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), c.text);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(copy), {}), c.text);
        EXPECT_FALSE(fs::exists(file + ".lck"));
    }
}

// A key damaged by hand in an otherwise whole file: one that has not the form the module gives
// its keys is told, naming the file and the key (never its value), the damaged text is never a
// key of the run, and the file stays as it is; a blank inside a whole key is told and the key
// is used as the file holds it.
TEST_F(RestSettingsTest, AKeyWithoutTheFormTheModuleGivesItIsToldAndNeverUsed) {
    const std::string admin(64, 'a');
    const std::string user = std::string(32, '0') + std::string(32, 'f');
    const std::string half = admin.substr(0, 32);
    const struct {
        const char* name;
        std::string written;
        std::string used; // empty: a key of this run only
        const char* told;
    } cases[] = {
        {"a comment sign inside", half + "#<" + half.substr(2), "", "its AdminKey is no key"},
        {"cut to 32 digits", half, "", "its AdminKey is no key"},
        {"letters of no hexadecimal digit", half + "zz" + half.substr(2), "",
         "its AdminKey is no key"},
        {"a blank inside", half + " " + half, admin, "the blanks inside the value of AdminKey"},
    };
    const std::string file = folder() + "vxweb.ini";
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = "[JWT]\nAdminKey=" + c.written + "\nUserKey=" + user + "\n";
        { std::ofstream(file, std::ios::binary | std::ios::trunc) << text; }
        ::testing::internal::CaptureStderr();
        const VXWEB::JWT_SETTINGS keys = VXWEB::loadJwtKeys(folder());
        const std::string console = ::testing::internal::GetCapturedStderr();
        EXPECT_NE(console.find("vxservice: The record " + file + " could not be read whole: "),
                  std::string::npos)
            << console;
        EXPECT_NE(console.find(c.told), std::string::npos) << console;
        EXPECT_EQ(console.find(c.written), std::string::npos) << "the key's value is told";
        if (c.used.empty()) {
            EXPECT_NE(keys.m_adminKey, c.written);
            EXPECT_NE(keys.m_adminKey, admin);
            EXPECT_EQ(keys.m_adminKey.size(), 64u);
        } else {
            EXPECT_EQ(keys.m_adminKey, c.used);
        }
        // The whole key beside it is used, and the file stays as it is.
        EXPECT_EQ(keys.m_userKey, user);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), text);
    }
}

TEST_F(RestSettingsTest, KeepAnEmptiedKeyEmpty) {
    write("vxweb.ini", "[JWT]\nAdminKey=\n");
    VXWEB::JWT_SETTINGS keys = VXWEB::loadJwtKeys(folder());
    EXPECT_TRUE(keys.m_adminKey.empty());
    EXPECT_EQ(keys.m_userKey.size(), 64u);
    EXPECT_TRUE(VXWEB::loadJwtKeys(folder()).m_adminKey.empty());
}

} // namespace
