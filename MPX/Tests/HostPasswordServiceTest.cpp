// A remote host's password on the installed service, where the remote-host plugin (a copy of the
// test plugin, module 296) logs in to the host's CIM server with the password it is handed: given
// through the command line and through REST, on an add and on a modify, the password is in no file
// of the installation (the snapshot, its copy, the numbered copies, the database, the trace, the
// console) but in its stored form, which decrypts to it, and the adapter's connection record
// (VerifyName) holds it; the host connects with it after the change, after a stop and a start and
// after a kill at once. A snapshot of an earlier release, with a password in the clear and one in
// the older stored form, is taken up once: told, written with the stored form (its numbered copies
// too), and its hosts connect.
#include "ServiceFixture.h"
#include "TlxCrypt.h"
#include "TlxSecrets.h"

#include <gtest/gtest.h>

#include <signal.h>

#include <fstream>
#include <regex>
#include <string>
#include <vector>

namespace {

using namespace ServiceTests;
using namespace std::chrono_literals;

constexpr const char* ESX1 = "esx1.example.com";
constexpr const char* ESX2 = "esx2.example.com";

class HostPasswordTest : public ServiceTest {
protected:
    void SetUp() override {
        ServiceTest::SetUp();
        const fs::path build = std::getenv("VX_BUILD_DIR");
        fs::copy_file(build / "bin" / "plgtest.so", m_Root / "bin" / "plgtestb.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini", std::ios::trunc)
            << "[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n";
        // The test reads the stored forms with the installation's secrets.
        TLX::Crypt::CSecrets::SetFile((m_Root / "bin" / "vxsecrets.ini").string());
    }

    // The remote-host plugin: the passwords its hosts take, and an adapter of the first host.
    void RemoteHosts(const std::string& first, const std::string& second) const {
        std::ofstream(m_Root / "bin" / "plgtestb.json", std::ios::trunc)
            << R"({"moduleId": 296, "name": "plgremote", "hostPasswords": {")" << ESX1 << R"(": ")"
            << first << R"(", ")" << ESX2 << R"(": ")" << second << R"("},
                  "adapters": [{"id": 2, "type": "OBJ_SAS_ADAPTER", "name": "Remote adapter",
                                "pci": [0, 9, 0, 0], "properties": [
                                  {"id": "PROP_HOSTNAME", "text": ")"
            << ESX1 << R"("}]}]})";
    }

    void Start() {
        StartService();
        ASSERT_TRUE(Operational()) << Console();
    }

    std::string Rest(const std::string& method, const std::string& path,
                     const std::string& body = {}) {
        return RestThrough(m_Token, method, path, body);
    }

    // The REST id of the host.
    std::string HostId(const std::string& name) {
        const std::string hosts = Rest("GET", "/hosts");
        std::smatch found;
        if (!std::regex_search(hosts, found,
                               std::regex(R"(\{"id":([0-9]+),"name":")" + name + "\"")))
            return "?";
        return found[1];
    }

    // Whether the core shows the host connected, as the remote-host plugin reported it.
    bool Connected(const std::string& name) const {
        return ShellOutput({"-e", "21/0", "verify_server", "name=" + name}).find("Status: OK") !=
               std::string::npos;
    }

    // Every file of the installation that holds the text, but the remote-host plugin's state,
    // which stands for the hosts' own accounts, and the programs and libraries.
    std::vector<std::string> FilesHolding(const std::string& text) const {
        std::vector<std::string> holding;
        for (fs::recursive_directory_iterator it(m_Root), end; it != end; ++it) {
            if (!fs::is_regular_file(it->symlink_status()) ||
                it->path() == m_Root / "bin" / "plgtestb.json")
                continue;
            const std::string content = Read(it->path());
            if (content.rfind("\x7f"
                              "ELF",
                              0) != 0 &&
                content.find(text) != std::string::npos)
                holding.push_back(it->path().lexically_relative(m_Root).string());
        }
        return holding;
    }

    // The password attribute of the host in the snapshot file, decrypted; the text itself, marked,
    // when it is no stored form.
    std::string KeptPassword(const std::string& file, const std::string& name) const {
        const std::string snapshot = Read(m_Root / "storage" / file);
        std::smatch found;
        if (!std::regex_search(
                snapshot, found,
                std::regex("<Host Name=\"" + name + "\"[^>]* Password=\"([^\"]*)\"")))
            return "no host";
        return Decrypted(found[1]);
    }

    static std::string Decrypted(const std::string& stored) {
        if (stored.rfind("ENC1(", 0) != 0)
            return "not stored: " + stored;
        std::string password;
        TLX::Crypt::CAES().Decrypt(stored, password);
        return password;
    }

    // The password of the host's connection record on its adapter, in the configuration the
    // command line writes.
    std::string RecordedPassword(const std::string& name) const {
        const std::string written = ShellOutput({"-w", "21/3"});
        std::smatch found;
        if (!std::regex_search(written, found,
                               std::regex("<SASadapter [^>]*Hostname=\"" + name +
                                          "\"[^>]* VerifyName=\"([^\"]*)\"")))
            return "no record";
        std::vector<std::string> fields;
        std::istringstream record(Decrypted(found[1]));
        for (std::string field; std::getline(record, field, ':');)
            fields.push_back(field);
        return fields.size() >= 2 ? fields[1] : "no fields";
    }

    void Restart(bool kill) {
        ::kill(m_Pid, kill ? SIGKILL : SIGTERM);
        ASSERT_EQ(WaitForExit(120s), kill ? -1 : 0) << Console();
        m_Token.clear();
        Start();
    }

    std::string m_Token;
};

TEST_F(HostPasswordTest, APasswordGivenOnTheCommandLineOrThroughRestIsKeptOnlyStoredAndConnects) {
    RemoteHosts("pw-1-b", "pw-2-b");
    Start();
    if (HasFatalFailure())
        return;
    int status = -1;
    const std::string added =
        ShellOutput({"-e", "21/0", "add_server", std::string("name=") + ESX1, "port=443",
                     "username=root", "password=pw-1-a", "comment=first"},
                    &status);
    ASSERT_EQ(status, 0) << added;
    ASSERT_NE(
        Rest("POST", "/hosts",
             std::string(R"({"hostname":")") + ESX2 + R"(","username":"root","password":"pw-2-a"})")
            .find("\"DONE\""),
        std::string::npos);
    // The hosts take other passwords: the plugin was handed these, and could not log in.
    EXPECT_TRUE(Await([&] {
        return ShellOutput({"-e", "21/0", "verify_server", std::string("name=") + ESX1})
                   .find("Status: Error") != std::string::npos;
    })) << ShellOutput({"-e", "21/0", "verify_server", std::string("name=") + ESX1});
    EXPECT_FALSE(Connected(ESX2));
    EXPECT_EQ(KeptPassword("snapshot.xml", ESX1), "pw-1-a");
    EXPECT_EQ(KeptPassword("snapshot.xml", ESX2), "pw-2-a");

    ShellOutput({"-e", "21/0", "modify_server", std::string("name=") + ESX1, "password=pw-1-b"},
                &status);
    ASSERT_EQ(status, 0);
    ASSERT_NE(Rest("PUT", "/hosts/" + HostId(ESX2),
                   std::string(R"({"hostname":")") + ESX2 + R"(","password":"pw-2-b"})")
                  .find("\"DONE\""),
              std::string::npos);
    for (const char* host : {ESX1, ESX2})
        EXPECT_TRUE(Await([&] { return Connected(host); })) << host;

    const auto keptOnlyStored = [&](const char* when) {
        SCOPED_TRACE(when);
        for (const char* password : {"pw-1-a", "pw-1-b", "pw-2-a", "pw-2-b"})
            EXPECT_EQ(FilesHolding(password), std::vector<std::string>()) << password;
        for (const char* file : {"snapshot.xml", "snapshot.xml.copy"}) {
            EXPECT_EQ(KeptPassword(file, ESX1), "pw-1-b") << file;
            EXPECT_EQ(KeptPassword(file, ESX2), "pw-2-b") << file;
        }
        EXPECT_EQ(RecordedPassword(ESX1), "pw-1-b");
    };
    keptOnlyStored("after the changes");
    // REST and the host listing show no password, the tree only the mask.
    EXPECT_EQ(Rest("GET", "/hosts/" + HostId(ESX1)).find("password"), std::string::npos);
    EXPECT_EQ(ShellOutput({"-e", "21/0", "show_server_list"}).find("assword"), std::string::npos);

    Restart(false);
    if (HasFatalFailure())
        return;
    for (const char* host : {ESX1, ESX2})
        EXPECT_TRUE(Await([&] { return Connected(host); })) << "after a restart: " << host;
    EXPECT_TRUE(fs::exists(m_Root / "storage" / "snapshot1.xml"));
    keptOnlyStored("after a restart");

    Restart(true);
    if (HasFatalFailure())
        return;
    for (const char* host : {ESX1, ESX2})
        EXPECT_TRUE(Await([&] { return Connected(host); })) << "after a kill: " << host;
    keptOnlyStored("after a kill");
}

// The snapshot as the previous release wrote it (no check line, no copy) and its numbered copy:
// the first host's password in the clear, the second's in the older stored form.
TEST_F(HostPasswordTest, AnEarlierReleasesSnapshotIsTakenUpOnceAndItsHostsConnect) {
    RemoteHosts("pw-clear-1", "pw-older-2");
    std::string older;
    TLX::Crypt::CRijndael().Encrypt("pw-older-2", older);
    const std::string earlier =
        "<?xml version=\"1.0\"?>\n<VelmarisCorvane Version=\"7.10.2\" Date=\"2027/01/02\" "
        "Time=\"12:29:57\">\n\t<System Name=\"vm\">\n\t\t<Hosts>\n"
        "\t\t\t<Host Name=\"" +
        std::string(ESX1) +
        "\" IPaddress=\"\" Portnumber=\"5989\" Username=\"root\" Password=\"pw-clear-1\" "
        "Comment=\"rack0\" Type=\"ESXi\" />\n"
        "\t\t\t<Host Name=\"" +
        ESX2 + "\" IPaddress=\"\" Portnumber=\"5989\" Username=\"root\" Password=\"" + older +
        "\" Type=\"ESXi\" />\n\t\t</Hosts>\n\t</System>\n</VelmarisCorvane>\n";
    fs::create_directories(m_Root / "storage");
    for (const char* file : {"snapshot.xml", "snapshot1.xml"}) {
        std::ofstream(m_Root / "storage" / file) << earlier;
        fs::permissions(m_Root / "storage" / file, fs::owner_read | fs::owner_write);
    }
    Start();
    if (HasFatalFailure())
        return;
    for (const char* host : {ESX1, ESX2})
        EXPECT_TRUE(Await([&] { return Connected(host); })) << host;
    // Told once for each file that held them, on the console.
    const std::string told = ConsoleLine("snapshot.xml holds the passwords of remote hosts");
    EXPECT_NE(told.find(std::string(ESX1) + " in the clear"), std::string::npos) << Console();
    EXPECT_NE(told.find(std::string(ESX2) + " in the older stored form"), std::string::npos)
        << Console();
    EXPECT_NE(ConsoleLine("snapshot2.xml holds the passwords of remote hosts"), "") << Console();
    // The start's save writes the snapshot and its copy with the stored forms; the numbered
    // copies, the earlier snapshots, are written with them at once.
    EXPECT_TRUE(Await([&] {
        return FilesHolding("pw-clear-1").empty() && FilesHolding(older).empty() &&
               fs::exists(m_Root / "storage" / "snapshot.xml.copy");
    })) << testing::PrintToString(FilesHolding("pw-clear-1"))
        << testing::PrintToString(FilesHolding(older));
    for (const char* file :
         {"snapshot.xml", "snapshot.xml.copy", "snapshot1.xml", "snapshot2.xml"}) {
        EXPECT_EQ(KeptPassword(file, ESX1), "pw-clear-1") << file;
        EXPECT_EQ(KeptPassword(file, ESX2), "pw-older-2") << file;
    }
    EXPECT_EQ(FilesHolding("pw-older-2"), std::vector<std::string>());
    EXPECT_EQ(RecordedPassword(ESX1), "pw-clear-1");

    fs::remove(m_Root / "service.out");
    Restart(false);
    if (HasFatalFailure())
        return;
    for (const char* host : {ESX1, ESX2})
        EXPECT_TRUE(Await([&] { return Connected(host); })) << "after a restart: " << host;
    EXPECT_EQ(ConsoleLine("holds the passwords of remote hosts"), "") << Console();
}

} // namespace
