// The certificate import of the manager: pairs made by the openssl program, the dispatcher's
// settings file and pass phrase in a test install tree.
#include "POSTHandlers/POSTHandlerManager.h"
#include "RestText.h"
#include "TempFolder.h"

#include "TlxExceptions.h"
#include "TlxModule.h"
#include "TlxSsl.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

const char PASS_PHRASE[] = "abcdefghijklmnopqrstuvwx";

// Escapes a PEM text for a JSON string.
std::string jsonText(const std::string& text) {
    std::string escaped;
    for (char c : text)
        escaped += c == '\n' ? std::string("\\n") : std::string(1, c);
    return escaped;
}

class ImportCertificate : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_Dir.Path() / "bin");
        std::ofstream(m_Dir.Path() / "bin" / "vxloader.pass") << PASS_PHRASE;
        std::ofstream(m_Dir.Path() / "bin" / "vxloader.ini") << "[vxloader]\nPort=3000\n";
        TLX::Misc::CTlxApplication::SetProgramDirectory(m_Dir.Path().string());
        for (const char* pair : {"a", "b"})
            ASSERT_TRUE(makePair(pair)) << pair;
    }
    void TearDown() override { TLX::Misc::CTlxApplication::SetProgramDirectory(""); }

    // A key and a self-signed certificate from the openssl program.
    bool makePair(const std::string& name) {
        const std::string key = m_Dir.File(name + ".key"), certificate = m_Dir.File(name + ".crt");
        std::vector<std::string> arguments{
            "openssl", "req",  "-x509",     "-newkey", "rsa:2048",    "-nodes", "-keyout",
            key,       "-out", certificate, "-subj",   "/CN=" + name, "-days",  "1"};
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
        pid_t pid = 0;
        const int spawned = posix_spawnp(&pid, "openssl", &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        int status = 0;
        return spawned == 0 && waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
               WEXITSTATUS(status) == 0;
    }

    std::string pem(const std::string& file) {
        return jsonText(VxTest::TempFolder::Read(m_Dir.File(file)));
    }

    std::pair<int, std::string> import(const std::string& body) {
        web::http::http_request request(web::http::methods::POST);
        request.set_request_uri(web::uri("/manager/importCertificate"));
        request.headers().set_content_type("application/json");
        request.set_body(body);
        VXWEB::HandlerResult result = VXWEB::POST_handle_import_certificate(request);
        return {std::get<0>(result), VXWEB::toSortedJson(std::get<1>(result))};
    }

    std::string settings() {
        return VxTest::TempFolder::Read(m_Dir.Path() / "bin" / "vxloader.ini");
    }

    VxTest::TempFolder m_Dir;
};

TEST_F(ImportCertificate, RefusesAKeyOfAnotherCertificateAndStoresNothing) {
    const auto [status, reply] =
        import(R"({"cert": ")" + pem("a.crt") + R"(", "key": ")" + pem("b.key") + R"("})");
    EXPECT_EQ(status, 400) << reply;
    EXPECT_NE(reply.find("the key does not belong to the certificate"), std::string::npos);
    EXPECT_EQ(settings().find("SslKey"), std::string::npos);
}

TEST_F(ImportCertificate, StoresAMatchingPairWithTheKeyEncrypted) {
    const auto [status, reply] =
        import(R"({"cert": ")" + pem("a.crt") + R"(", "KEY": ")" + pem("a.key") + R"("})");
    ASSERT_EQ(status, 200) << reply;
    EXPECT_EQ(reply, R"({"name":"IMPORT_CERTIFICATE","result":null,"status":"DONE"})");
    const std::string stored = settings();
    EXPECT_NE(stored.find("SslCA = \"-----BEGIN CERTIFICATE-----|"), std::string::npos) << stored;
    EXPECT_NE(stored.find("ENCRYPTED PRIVATE KEY"), std::string::npos) << stored;
    EXPECT_EQ(stored.find(VxTest::TempFolder::Read(m_Dir.File("a.key")).substr(40, 40)),
              std::string::npos);

    // The stored key opens with the dispatcher's pass phrase and no other.
    const auto start = stored.find("SslKey = \"") + 10;
    const std::string key = stored.substr(start, stored.find('"', start) - start);
    // A caller that asks for results gets 0 instead of the exception.
    TLX::Threading::CThrowState ts;
    ts.DisableThrow();
    TLX::Sockets::CSslKey opened;
    EXPECT_NE(opened.Read(key, PASS_PHRASE), 0u);
    EXPECT_EQ(opened.Read(key, "another pass phrase 1234"), 0u);
}

// Settings that do not read whole (emptied, cut short beside their installed default) would lose
// what they lack when written: the import is refused, naming the file and what is wrong with it,
// and the file stays as it is.
TEST_F(ImportCertificate, RefusesSettingsThatDoNotReadWholeAndWritesNothing) {
    std::ofstream(m_Dir.Path() / "bin" / "vxloader.ini.default") << "[vxloader]\nPort=3173\n";
    const std::string file = (m_Dir.Path() / "bin" / "vxloader.ini").string();
    for (const std::string& text : {std::string(), std::string("[vxloader]\nPort=30")}) {
        SCOPED_TRACE(text.empty() ? "emptied" : "cut short");
        std::ofstream(file, std::ios::trunc) << text;
        const auto [status, reply] =
            import(R"({"cert": ")" + pem("a.crt") + R"(", "key": ")" + pem("a.key") + R"("})");
        EXPECT_EQ(status, 500) << reply;
        EXPECT_NE(reply.find(file + " could not be read whole (it is "), std::string::npos)
            << reply;
        EXPECT_EQ(settings(), text);
    }
}

TEST_F(ImportCertificate, NamesTheMissingMemberAndTheUnreadableText) {
    EXPECT_NE(import(R"({"other": 1})").second.find("missing mandatory paramter 'cert'"),
              std::string::npos);
    EXPECT_NE(import(R"({"cert": "x"})").second.find("missing mandatory paramter 'key'"),
              std::string::npos);
    EXPECT_NE(import(R"({"cert": "x", "key": "y"})").second.find("Invalid certificate data"),
              std::string::npos);
    const auto [status, reply] = import(R"({"cert": ")" + pem("a.crt") + R"(", "key": "secret"})");
    EXPECT_EQ(status, 400);
    EXPECT_NE(reply.find("Invalid key data"), std::string::npos);
    EXPECT_EQ(reply.find("secret"), std::string::npos);
}

} // namespace
