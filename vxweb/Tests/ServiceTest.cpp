// vxweb loaded by the dispatcher from a test install tree, as the service runs it, and reached as
// clients reach it: curl through the service port (HTTPS, served by the module in the service's
// process), curl and openssl on the module's own listeners, and ss for what listens. Logins go to
// PAM through pam_wrapper and nss_wrapper with made-up accounts (Dispatcher/Tests/data); token
// logins use tokens that python3-jwt signs with the keys the module made for the installation.
#include "ChangedAccount.h"
#include "DispatcherFixture.h"
#include "Loopback.h"
#include "LoopbackSupport.h"
#include "ShellProgram.h"

#include "Linux/TlxxProcess_Linux.h"
#include "TlxIniFile.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace DpTests {
namespace {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

constexpr unsigned VXWEB_ID = 311;
const char FORM[] = "Content-Type: application/x-www-form-urlencoded";

// A port of 127.0.0.1 that nothing listens on now.

struct RESULT {
    int m_exit = -1;
    std::string m_output;
};

// The bound only ends a tool that hangs.
RESULT RunTool(const std::string& program, std::vector<std::string> arguments,
               bool mergeErrors = true, std::chrono::seconds bound = 20s) {
    TLXX::Platform::CCommandLine command;
    command.m_Arguments = std::move(arguments);
    command.m_MergeStandardError = mergeErrors;
    RESULT result;
    TLXX::Platform::RunProgram(
        program, command, bound,
        [&](const char* data, size_t size) { result.m_output.append(data, size); }, result.m_exit);
    return result;
}

// The status code of curl's last "-w" line.
int Status(const RESULT& result) {
    const size_t line = result.m_output.rfind('\n', result.m_output.size() - 2);
    return std::atoi(result.m_output.c_str() + (line == std::string::npos ? 0 : line + 1));
}

std::string Member(const std::string& json, const std::string& name) {
    std::smatch match;
    const std::regex pattern("\"" + name + "\":\"([^\"]*)\"");
    return std::regex_search(json, match, pattern) ? match[1].str() : std::string();
}

class VxWebServiceTest : public DispatcherTest {
protected:
    void SetUp() override {
        // The wrappers are loaded in this process already; the tools it starts (curl, openssl, ss,
        // python3) need none, and a wrapped tool would race the other wrapped processes for
        // pam_wrapper's few configuration folders and end before it runs.
        ::unsetenv("LD_PRELOAD");
        DispatcherTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        // vxweb reaches the core through its client interface: the libraries it needs lie beside
        // it.
        for (const char* library : {"vxweb.so", "vxstore.so", "vxcore.so", "vxplugin.so"})
            fs::create_symlink(build / library, m_Root / "bin" / library);
        m_restPort = VxTest::FreePort();
        m_httpsPort = VxTest::FreePort();
    }

    void TearDown() override {
        m_stop = true;
        if (m_acceptor.joinable())
            m_acceptor.join();
        DispatcherTest::TearDown();
    }

    // The dispatcher with vxweb started (after the modules named before it, whose sections come
    // first); connections of the service port are handed to it.
    void StartService(const std::string& moduleKeys = "", const std::string& modules = "vxweb",
                      const std::string& sectionsBefore = "",
                      const std::string& dispatcherKeys = "") {
        WriteSettings("DefaultPage=index.html\nDefaultComputerName=localhost\nModules=" + modules +
                          "\nRESTPort=" + std::to_string(m_restPort) +
                          "\nRaidAdminGroup=raidadmins\nRaidUserGroup=RaidUsers\n" + dispatcherKeys,
                      sectionsBefore +
                          ModuleSection("vxweb", "vxweb", VXWEB_ID, 1,
                                        "HttpsAddresses=127.0.0.1:" + std::to_string(m_httpsPort) +
                                            "\n" + OwnListener() + moduleKeys,
                                        0));
        ASSERT_EQ(Start(), 1u);
        ASSERT_TRUE(PollUntil([this] {
            return Listening(m_ownListener ? m_restPort : m_httpsPort);
        })) << "the REST listener did not open";
        std::string certificate = Setting("vxloader", "SslCA");
        std::replace(certificate.begin(), certificate.end(), '|', '\n');
        std::ofstream((m_Root / "trusted.pem").string()) << certificate;
        m_acceptor = std::thread([this] {
            while (!m_stop) {
                int accepted = m_service.Accept(20);
                if (accepted >= 0)
                    m_pDispatcher->NewConnection(accepted);
            }
        });
    }

    // The module's own plain listener on the loopback, which the tests of its frame reach
    // directly (the service port's requests never take it): named in the settings unless a test
    // clears m_ownListener.
    std::string OwnListener() const {
        return m_ownListener ? "HttpAddresses=127.0.0.1:" + std::to_string(m_restPort) + "\n"
                             : std::string();
    }

    static bool Listening(unsigned port) {
        CLoopbackListener address;
        int client = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        sockaddr_in record{};
        record.sin_family = AF_INET;
        record.sin_port = htons(static_cast<uint16_t>(port));
        ::inet_pton(AF_INET, "127.0.0.1", &record.sin_addr);
        const bool connected =
            ::connect(client, reinterpret_cast<sockaddr*>(&record), sizeof(record)) == 0;
        ::close(client);
        return connected;
    }

    std::string Setting(const std::string& section, const std::string& key,
                        const std::string& file = "vxloader.ini") const {
        TLX::INI_Files::CIniFile ini;
        ini.Read(m_Root / "bin" / file, 2000);
        std::string value;
        ini[section][key].GetValue(value, "");
        return value;
    }

    void SetGroup(const std::string& key, const std::string& group) {
        TLX::INI_Files::CIniFile ini;
        ini.Lock(m_Root / "bin" / "vxloader.ini", 2000);
        ini["vxloader"][key].SetValue(group);
        ini.Flush(2000);
    }

    // curl to a path of the service port (HTTPS), with the given further arguments; the output
    // ends with a line holding the status.
    RESULT Service(const std::string& path, std::vector<std::string> more) {
        return Curl("https://localhost:" + std::to_string(m_service.Port()) + path,
                    std::move(more));
    }

    RESULT Curl(const std::string& url, std::vector<std::string> more) {
        std::vector<std::string> arguments{
            "-sS",
            "--max-time",
            "10",
            "--noproxy",
            "*",
            "--resolve",
            "localhost:" + std::to_string(m_service.Port()) + ":127.0.0.1",
            "--resolve",
            "localhost:" + std::to_string(m_httpsPort) + ":127.0.0.1",
            "--cacert",
            (m_Root / "trusted.pem").string(),
            "-w",
            "\n%{http_code}\n"};
        arguments.insert(arguments.end(), more.begin(), more.end());
        arguments.push_back(url);
        return RunTool("curl", arguments);
    }

    // Logs the user on through the service port, from the loopback address given; the answer.
    RESULT Login(const std::string& user, const std::string& password,
                 const std::string& from = "127.0.0.1") {
        return Service("/api/v1/auth", {"--interface", from, "-u", user + ":" + password, "-H",
                                        FORM, "--data", "client_id=PLMO_CLIENT_CLI"});
    }

    // Logs the user on through the service port as the account of that uid (with no group).
    RESULT LoginAs(uid_t uid, const std::string& user, const std::string& password) {
        return RunTool("setpriv",
                       {"--reuid=" + std::to_string(uid), "--regid=" + std::to_string(uid),
                        "--clear-groups", "curl", "-sS", "-k", "--max-time", "10", "--noproxy", "*",
                        "-w", "\n%{http_code}\n", "-u", user + ":" + password, "-H", FORM, "--data",
                        "client_id=PLMO_CLIENT_CLI",
                        "https://127.0.0.1:" + std::to_string(m_service.Port()) + "/api/v1/auth"});
    }

    // What the trace files hold now (they are flushed once a second).
    std::string Traces() const {
        std::string traces;
        for (const auto& file : fs::directory_iterator(m_Root / "logs")) {
            std::ifstream in(file.path().string());
            traces.append(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        }
        return traces;
    }

    // The service over the core and the test plugin on its basic fixture, with bob's token in
    // admin once the adapters read; the id of the first adapter.
    std::string StartOverTheTestPlugin(const std::string& moduleKeys, std::string& admin) {
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        fs::create_symlink(build / "vxbasex.so", m_Root / "bin" / "vxbasex.so");
        fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
        std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
        std::ofstream((m_Root / "bin" / "plgtest.json").string()) << fixture.rdbuf();
        StartService(moduleKeys, "vxstore,vxcore,vxweb",
                     ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                         ModuleSection("vxcore", "vxcore", 277, 1, "", 0));
        admin = Member(Login("bob", "bob-secret").m_output, "access_token");
        RESULT adapters;
        EXPECT_TRUE(PollUntil([&] {
            adapters = Bearer("GET", "/api/v1/adapters", admin);
            return Status(adapters) == 200;
        }));
        std::smatch id;
        EXPECT_TRUE(std::regex_search(adapters.m_output, id, std::regex("\"id\":([0-9]+)")))
            << adapters.m_output;
        return id.empty() ? std::string() : id[1].str();
    }

    RESULT Bearer(const std::string& method, const std::string& path, const std::string& token) {
        return Service(path, {"-X", method, "-H", "Authorization: Bearer " + token});
    }

    // Tokens that python3-jwt signs with each of the keys, naming the issuer, for a minute.
    static std::vector<std::string> Signed(const std::vector<std::string>& keys,
                                           const std::string& issuer = "PLMO_CLIENT_UNATT") {
        std::vector<std::string> arguments{
            "-c",
            "import jwt, sys, time\n"
            "claims = {'iss': sys.argv[1], 'exp': int(time.time()) + 60}\n"
            "for key in sys.argv[2:]: print(jwt.encode(claims, key, algorithm='HS256'))\n",
            issuer};
        arguments.insert(arguments.end(), keys.begin(), keys.end());
        std::istringstream lines(RunTool("/usr/bin/python3", arguments, false).m_output);
        std::vector<std::string> tokens;
        for (std::string token; lines >> token;)
            tokens.push_back(token);
        EXPECT_EQ(tokens.size(), keys.size());
        tokens.resize(keys.size());
        return tokens;
    }

    RESULT TokenLogin(const std::string& jwt, const std::string& client = "PLMO_CLIENT_UNATT") {
        return Service("/api/v1/authJwt",
                       {"-H", FORM, "--data", "jwt=" + jwt + "&client_id=" + client});
    }

    unsigned m_restPort = 0;
    unsigned m_httpsPort = 0;
    bool m_ownListener = true;
    CLoopbackListener m_service;
    std::atomic<bool> m_stop{false};
    std::thread m_acceptor;
};

TEST_F(VxWebServiceTest, ListensInPlainHttpOnLoopbackOnly) {
    StartService();
    RESULT ss = RunTool("ss", {"-ltnH"});
    ASSERT_EQ(ss.m_exit, 0) << ss.m_output;
    std::vector<std::string> plain, https;
    std::istringstream lines(ss.m_output);
    std::string line;
    const std::regex local(R"(\s(\S+):(\d+)\s)");
    while (std::getline(lines, line)) {
        std::smatch match;
        if (!std::regex_search(line, match, local))
            continue;
        if (match[2] == std::to_string(m_restPort))
            plain.push_back(match[1]);
        if (match[2] == std::to_string(m_httpsPort))
            https.push_back(match[1]);
    }
    EXPECT_EQ(plain, std::vector<std::string>{"127.0.0.1"}) << ss.m_output;
    EXPECT_EQ(https, std::vector<std::string>{"127.0.0.1"}) << ss.m_output;
}

TEST_F(VxWebServiceTest, LogsPamAccountsOnWithTheRoleOfTheirGroups) {
    StartService();
    RESULT alice = Login("alice", "alice-secret");
    ASSERT_EQ(Status(alice), 200) << alice.m_output;
    EXPECT_EQ(Member(alice.m_output, "scope"), "admin");
    EXPECT_EQ(Member(alice.m_output, "token_type"), "bearer");
    EXPECT_TRUE(
        std::regex_search(alice.m_output, std::regex("\"access_token\":\"[A-Za-z0-9]{32}\"")))
        << alice.m_output;

    // bob is in group 0, an administrator whatever the settings name.
    SetGroup("RaidAdminGroup", "nogroup");
    RESULT bob = Login("bob", "bob-secret");
    EXPECT_EQ(Member(bob.m_output, "scope"), "admin") << bob.m_output;
    RESULT user = Login("alice", "alice-secret");
    EXPECT_EQ(Member(user.m_output, "scope"), "user") << user.m_output;

    SetGroup("RaidUserGroup", "");
    EXPECT_EQ(Status(Login("alice", "alice-secret")), 401);
    EXPECT_EQ(Status(Login("carol", "carol-secret")), 401);
    EXPECT_EQ(Status(Login("dave", "dave-secret")), 401);
    EXPECT_EQ(Status(Login("bob", "wrong")), 401);
}

TEST_F(VxWebServiceTest, RefusesLoginsWithoutFormOrCredentials) {
    StartService();
    const std::vector<std::vector<std::string>> refused{
        {"-u", "alice:alice-secret", "-H", std::string(FORM) + "; charset=UTF-8", "--data", "x"},
        {"-H", FORM, "--data", "username=alice&password=alice-secret"},
        {"-H", "Authorization: YWxpY2U6YWxpY2Utc2VjcmV0", "-H", FORM, "--data", "x"},
    };
    for (const auto& arguments : refused) {
        RESULT result = Service("/api/v1/auth", arguments);
        EXPECT_EQ(Status(result), 401) << arguments[3] << result.m_output;
        EXPECT_NE(result.m_output.find("\"ErrorDetails\":\"Unauthorized\""), std::string::npos)
            << result.m_output;
    }
    // Directly: the service port's forwarding gives a body without a type the form type.
    RESULT untyped = Curl("http://127.0.0.1:" + std::to_string(m_restPort) + "/api/v1/auth",
                          {"-u", "alice:alice-secret", "-H", "Content-Type:", "--data", "x=y"});
    EXPECT_EQ(Status(untyped), 401) << untyped.m_output;
}

TEST_F(VxWebServiceTest, HoldsACallerBackAfterRepeatedFailuresWithOneName) {
    StartService();
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(Status(Login("alice", "wrong")), 401);
    // The hold of the third failure is one second; a machine too busy to ask again within it
    // cannot tell the hold from its end.
    const auto third = std::chrono::steady_clock::now();
    EXPECT_EQ(Status(Login("alice", "wrong")), 401);
    // The same name from another account of this machine: the service port names the caller by
    // the account that owns the connection, and one caller's failures never keep another out.
    // Another address of the loopback is the same account, the same caller.
    if (::geteuid() == 0) {
        EXPECT_EQ(Status(LoginAs(65534, "alice", "alice-secret")), 200);
    }
    const int otherAddress = Status(Login("alice", "alice-secret", "127.0.0.2"));
    const int held = Status(Login("alice", "alice-secret"));
    if (std::chrono::steady_clock::now() - third < 900ms) {
        EXPECT_EQ(otherAddress, 401);
        EXPECT_EQ(held, 401);
    }
    EXPECT_EQ(Status(Login("bob", "bob-secret")), 200);
    const auto limit = std::chrono::steady_clock::now() + 5s;
    int status = 401;
    while (status != 200 && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(200ms);
        status = Status(Login("alice", "alice-secret"));
    }
    EXPECT_EQ(status, 200);
}

// Without a listener named in its settings the module listens nowhere: the service port's
// requests are served in the service, so no account of the machine reaches the module but
// through the port, whose bounds hold for every caller.
TEST_F(VxWebServiceTest, ListensNowhereOfItsOwnAndServesThePortsRequestsInTheService) {
    m_ownListener = false;
    StartService();
    EXPECT_FALSE(Listening(m_restPort)) << "a listener on RESTPort " << m_restPort;
    RESULT ss = RunTool("ss", {"-ltnH"});
    EXPECT_EQ(ss.m_output.find(":" + std::to_string(m_restPort) + " "), std::string::npos)
        << ss.m_output;
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    ASSERT_FALSE(admin.empty());
    const struct {
        const char* method;
        const char* path;
        int status;
    } cases[] = {
        {"GET", "/api/v1/system", 404},  {"PUT", "/api/v1/nothing", 404},
        {"DELETE", "/api/v1/x", 404},    {"PATCH", "/api/v1/x", 404},
        {"POST", "/api/v1/x", 404},      {"OPTIONS", "/api/v1/x", 200},
        {"HEAD", "/api/v1/system", 405},
    };
    for (const auto& c : cases) {
        RESULT result = c.method == std::string("HEAD")
                            ? Service(c.path, {"-I", "-H", "Authorization: Bearer " + admin})
                            : Bearer(c.method, c.path, admin);
        EXPECT_NE(result.m_output.find("\n" + std::to_string(c.status) + "\n"), std::string::npos)
            << c.method << " " << c.path << result.m_output;
    }
    EXPECT_EQ(Status(Bearer("PUT", "/api/v1/nothing", "nothing")), 401);
}

// The module's own listener believes no forwarded address, not even from the loopback: a fresh
// "X-Forwarded-For" on every failed login is the same caller all the same, held back.
TEST_F(VxWebServiceTest, AForgedForwardedAddressLiftsNoHoldOnTheModulesOwnListener) {
    StartService();
    const std::string url = "http://127.0.0.1:" + std::to_string(m_restPort) + "/api/v1/auth";
    auto login = [&](const std::string& credentials, int forged) {
        return Status(Curl(url, {"-u", credentials, "-H", FORM, "-H",
                                 "X-Forwarded-For: 10.9." + std::to_string(forged) + ".1", "--data",
                                 "client_id=PLMO_CLIENT_CLI"}));
    };
    for (int i = 0; i < 2; ++i)
        EXPECT_EQ(login("alice:wrong", i), 401);
    const auto third = std::chrono::steady_clock::now();
    EXPECT_EQ(login("alice:wrong", 2), 401);
    const int forged = login("alice:alice-secret", 3);
    if (std::chrono::steady_clock::now() - third < 900ms) {
        EXPECT_EQ(forged, 401);
    }
}

TEST_F(VxWebServiceTest, ChecksTokenAndRoleBeforeEveryRoute) {
    StartService();
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    SetGroup("RaidAdminGroup", "nogroup");
    const std::string user = Member(Login("alice", "alice-secret").m_output, "access_token");
    ASSERT_FALSE(admin.empty());
    ASSERT_FALSE(user.empty());

    const struct {
        const char* method;
        const char* path;
        const std::string* token;
        int status;
    } cases[] = {
        {"GET", "/api/v1/system", &user, 404},   {"GET", "/api/v1/system", &admin, 404},
        {"GET", "/api/v1/system", nullptr, 401}, {"PUT", "/api/v1/system", &user, 403},
        {"DELETE", "/api/v1/x", &user, 403},     {"PATCH", "/api/v1/x", &admin, 404},
        {"POST", "/api/v1/x", &user, 403},       {"POST", "/api/v1/x", &admin, 404},
    };
    for (const auto& c : cases) {
        RESULT result = Bearer(c.method, c.path, c.token ? *c.token : std::string("nothing"));
        EXPECT_EQ(Status(result), c.status) << c.method << " " << c.path << result.m_output;
    }
    RESULT lower = Service("/api/v1/system", {"-i", "-H", "Authorization: bearer " + admin});
    EXPECT_EQ(Status(lower), 401);
    EXPECT_NE(lower.m_output.find("WWW-Authenticate: Bearer realm=\"Velmaris Corvane\""),
              std::string::npos)
        << lower.m_output;
}

TEST_F(VxWebServiceTest, EndsASessionAtLogout) {
    StartService();
    const std::string token = Member(Login("bob", "bob-secret").m_output, "access_token");
    EXPECT_EQ(Status(Bearer("GET", "/api/v1/system", token)), 404);
    EXPECT_EQ(Status(Bearer("POST", "/api/v1/logout", token)), 204);
    EXPECT_EQ(Status(Bearer("GET", "/api/v1/system", token)), 401);
    EXPECT_EQ(Status(Bearer("POST", "/api/v1/logout", token)), 401);
}

TEST_F(VxWebServiceTest, LogsTokensSignedWithTheInstallationsKeysOn) {
    StartService();
    const fs::path keys = m_Root / "bin" / "vxweb.ini";
    struct stat info {};
    ASSERT_EQ(::stat(keys.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    const std::string admin = Setting("JWT", "AdminKey", "vxweb.ini");
    const std::string user = Setting("JWT", "UserKey", "vxweb.ini");
    EXPECT_TRUE(std::regex_match(admin, std::regex("[0-9a-f]{64}"))) << admin;
    EXPECT_TRUE(std::regex_match(user, std::regex("[0-9a-f]{64}"))) << user;
    EXPECT_NE(admin, user);

    RESULT made =
        RunTool("/usr/bin/python3",
                {"-c",
                 "import jwt, sys, time\n"
                 "claims = {'iss': 'PLMO_CLIENT_UNATT', 'exp': int(time.time()) + 60}\n"
                 "for key in sys.argv[1:]: print(jwt.encode(claims, key, algorithm='HS256'))\n",
                 admin, user, "factory"},
                false);
    std::istringstream lines(made.m_output);
    std::string adminToken, userToken, foreignToken;
    lines >> adminToken >> userToken >> foreignToken;
    ASSERT_FALSE(foreignToken.empty()) << made.m_output;

    auto tokenLogin = [&](const std::string& jwt, const std::string& client) {
        return Service("/api/v1/authJwt",
                       {"-H", FORM, "--data", "jwt=" + jwt + "&client_id=" + client});
    };
    EXPECT_EQ(Member(tokenLogin(adminToken, "PLMO_CLIENT_UNATT").m_output, "scope"), "admin");
    RESULT asUser = tokenLogin(userToken, "PLMO_CLIENT_UNATT");
    EXPECT_EQ(Member(asUser.m_output, "scope"), "user");
    EXPECT_EQ(Status(Bearer("GET", "/api/v1/system", Member(asUser.m_output, "access_token"))),
              404);
    EXPECT_EQ(Status(tokenLogin(foreignToken, "PLMO_CLIENT_UNATT")), 401);
    EXPECT_EQ(Status(tokenLogin(adminToken, "PLMO_CLIENT_CLI")), 401);
    EXPECT_EQ(Status(Service("/api/v1/authJwt", {"-H", FORM, "--data", "client_id=x"})), 401);
}

// The user key's holder logs on as often as it likes with the issuer of the administrator's
// token: the bound of sessions counts each key's tokens on their own, and the administrator's
// token keeps working.
TEST_F(VxWebServiceTest, LoginsWithTheUserKeyNeverEndTheSessionOfTheAdministratorKey) {
    StartService();
    const std::vector<std::string> tokens =
        Signed({Setting("JWT", "AdminKey", "vxweb.ini"), Setting("JWT", "UserKey", "vxweb.ini")});
    const RESULT admin = TokenLogin(tokens[0]);
    ASSERT_EQ(Member(admin.m_output, "scope"), "admin") << admin.m_output;
    const std::string adminSession = Member(admin.m_output, "access_token");
    // One more than the bound of 16 sessions.
    std::vector<std::string> users;
    for (int i = 0; i < 17; ++i) {
        const RESULT user = TokenLogin(tokens[1]);
        ASSERT_EQ(Member(user.m_output, "scope"), "user") << i << user.m_output;
        users.push_back(Member(user.m_output, "access_token"));
    }
    EXPECT_EQ(Status(Bearer("GET", "/api/v1/system", adminSession)), 404);
    EXPECT_EQ(Status(Bearer("PUT", "/api/v1/x", adminSession)), 404);
    // The user key's own sessions are still bound: its oldest gave way.
    EXPECT_EQ(Status(Bearer("GET", "/api/v1/system", users.front())), 401);
    EXPECT_EQ(Status(Bearer("GET", "/api/v1/system", users.back())), 404);
}

// A signature has one text: the "=" padding of Base64, whole, cut or escaped, is refused.
TEST_F(VxWebServiceTest, TakesATokensSignatureOnlyInItsOneUnpaddedForm) {
    StartService();
    const std::string token = Signed({Setting("JWT", "AdminKey", "vxweb.ini")})[0];
    ASSERT_FALSE(token.empty());
    for (const char* padding : {"=", "==", "%3D", "=&x=1"}) {
        const RESULT padded = TokenLogin(token + padding);
        EXPECT_EQ(Status(padded), 401) << padding << padded.m_output;
    }
    EXPECT_EQ(Member(TokenLogin(token).m_output, "scope"), "admin");
}

// Rights are asked again at every change: an account taken out of the administrators' group, and
// an account that may no longer log in, lose every session of their login at their next change.
TEST_F(VxWebServiceTest, TheTokensOfAnAccountThatLostItsRightAreRefusedFromItsNextChangeOn) {
    StartService();
    const std::string alice = Member(Login("alice", "alice-secret").m_output, "access_token");
    const std::string bob = Member(Login("bob", "bob-secret").m_output, "access_token");
    const std::string bobAgain = Member(Login("bob", "bob-secret").m_output, "access_token");
    for (const std::string* token : {&alice, &bob, &bobAgain})
        ASSERT_EQ(Status(Bearer("PUT", "/api/v1/x", *token)), 404);
    {
        ChangedAccount removed("NSS_WRAPPER_GROUP", "raidadmins:x:2001:alice",
                               "raidadmins:x:2001:");
        EXPECT_EQ(Status(Bearer("PUT", "/api/v1/x", alice)), 401);
        EXPECT_EQ(Status(Bearer("GET", "/api/v1/system", alice)), 401);
        // Still of RaidUserGroup, a new login reads.
        EXPECT_EQ(Member(Login("alice", "alice-secret").m_output, "scope"), "user");
        EXPECT_EQ(Status(Bearer("POST", "/api/v1/x", bob)), 404);

        ChangedAccount locked("PAM_MATRIX_PASSWD", "bob:bob-secret:vxservice",
                              "bob:bob-secret:othersvc");
        EXPECT_EQ(Status(Bearer("DELETE", "/api/v1/x", bob)), 401);
        EXPECT_EQ(Status(Bearer("GET", "/api/v1/system", bobAgain)), 401);
        EXPECT_EQ(Status(Login("bob", "bob-secret")), 401);
    }
    EXPECT_EQ(Member(Login("bob", "bob-secret").m_output, "scope"), "admin");
}

TEST_F(VxWebServiceTest, RefusesLargeOrChunkedBodiesBeforeTheLogin) {
    StartService();
    const fs::path body = m_Root / "body.bin";
    std::ofstream(body.string()) << std::string(2 * 1024 * 1024, 'a');
    const std::string data = "@" + body.string();
    RESULT https = Curl("https://localhost:" + std::to_string(m_httpsPort) + "/redfish/v1/auth",
                        {"-H", FORM, "--data-binary", data});
    EXPECT_EQ(Status(https), 413) << https.m_output.substr(0, 300);
    RESULT direct = Curl("http://127.0.0.1:" + std::to_string(m_restPort) + "/api/v1/auth",
                         {"-H", FORM, "--data-binary", data});
    EXPECT_EQ(Status(direct), 413) << direct.m_output.substr(0, 300);
    RESULT chunked = Curl("http://127.0.0.1:" + std::to_string(m_restPort) + "/api/v1/auth",
                          {"-H", FORM, "-H", "Transfer-Encoding: chunked", "--data", "x=y"});
    EXPECT_EQ(Status(chunked), 413) << chunked.m_output;
}

// The headers of curl's "-D -" output, one per line, without the status line.
std::string Header(const std::string& output, const std::string& name) {
    std::smatch match;
    const std::regex pattern("(^|\n)" + name + ": ([^\r\n]*)\r?\n", std::regex::icase);
    return std::regex_search(output, match, pattern) ? match[2].str() : std::string("(none)");
}

// Run with the REST module's trace off and on: a traced handler also walks the body it traces
// (masking its secrets) by recursion, one more walk that a body too deep must never reach.
class VxWebBadRequestTest : public VxWebServiceTest, public ::testing::WithParamInterface<bool> {};

TEST_P(VxWebBadRequestTest, RefusesBadRequestsBeforeAnyHandlerActsOnThem) {
    const bool traced = GetParam();
    if (traced)
        std::ofstream((m_Root / "DBG" / "trace.ini").string())
            << "[Trace]\n_FileTrace=1\nvxloader=0xFFFFFFFF\nvxweb=0xFFFFFFFF\n";
    StartService();
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    ASSERT_FALSE(admin.empty());
    // Nested brackets far deeper than a request thread's stack could follow by recursion; the
    // whole stays under the body limit.
    const fs::path deep = m_Root / "deep.json";
    std::ofstream(deep.string()) << std::string(400000, '[') << std::string(400000, ']');
    // Objects 50,000 deep: deep enough that the hosts' handler, reading them by recursion, would
    // end the service.
    const fs::path deepObjects = m_Root / "deep-objects.json";
    std::ofstream(deepObjects.string()) << [] {
        std::string text;
        for (int level = 0; level < 50000; ++level)
            text += "{\"a\":";
        return text + "1" + std::string(50000, '}');
    }();
    const fs::path deepData = m_Root / "deep-data.json";
    std::ofstream(deepData.string()) << R"({"URI":"/api/v1/system/name","CRUD":"PUT","DATA":)"
                                     << std::string(100000, '[') << std::string(100000, ']') << "}";
    const fs::path large = m_Root / "large.json";
    std::ofstream(large.string()) << std::string(2 * 1024 * 1024, ' ');
    const std::string nonIntegral =
        R"("ErrorDetails":"Malformed request: non integral uri element: 'invalid stoi argument'")";
    const std::string badRequest = R"({"ErrorCode":400,"ErrorDetails":"Bad Request")";
    const struct {
        const char* method;
        const char* path;
        std::string body; // a file to send, "@" and its path
        int status;
        std::string answer; // a part of the answer's body
    } cases[] = {
        {"PUT", "/api/v1/system/name", "@" + deep.string(), 400, badRequest},
        {"POST", "/api/v1/adapters/0/lds", "@" + deep.string(), 400, badRequest},
        {"POST", "/api/v1/redfishOp", "@" + deepData.string(), 400, badRequest},
        {"POST", "/api/v1/hosts", "@" + deepObjects.string(), 400, badRequest},
        {"DELETE", "/api/v1/adapters/0/lds/1'%20OR%20'1'='1", "", 404, nonIntegral},
        {"DELETE", "/api/v1/adapters/0/lds/-0", "", 404, nonIntegral},
        {"DELETE", "/api/v1/hosts/1x", "", 404, nonIntegral},
        {"GET", "/api/v1/adapters/3866626abc", "", 404,
         R"({"ErrorCode":404,"ErrorDetails":"Not Found","status":"ERROR"})"},
        // Answered by the service port itself, with the same error body.
        {"PUT", "/api/v1/system/name", "@" + large.string(), 413,
         R"({"ErrorCode":413,"ErrorDetails":"Request Entity Too Large","status":"ERROR"})"},
        {"GET", "/api/v1/system%00name", "", 400, badRequest},
        {"GET", "/api/v1", "", 404, R"({"ErrorCode":404,"ErrorDetails":"Not Found")"},
        {"GET", "/API/V1/system", "", 404, R"({"ErrorCode":404,"ErrorDetails":"Not Found")"},
        {"FOO", "/api/v1/system", "", 501, R"({"ErrorCode":501,"ErrorDetails":"Not Implemented")"},
    };
    for (const auto& c : cases) {
        std::vector<std::string> more{"-g", "-X", c.method, "-H", "Authorization: Bearer " + admin};
        if (!c.body.empty())
            more.insert(more.end(),
                        {"-H", "Content-Type: application/json", "--data-binary", c.body});
        more.insert(more.end(), {"-D", "-"});
        RESULT result = Service(c.path, more);
        EXPECT_EQ(Status(result), c.status) << c.method << " " << c.path << result.m_output;
        EXPECT_NE(result.m_output.find(c.answer), std::string::npos)
            << c.method << " " << c.path << result.m_output;
        EXPECT_EQ(Header(result.m_output, "Content-Type").rfind("application/json", 0), 0u)
            << c.method << " " << c.path << result.m_output;
    }
    // The port's own pages keep their answers.
    RESULT page = Service("/nothing/here.html", {"-D", "-"});
    EXPECT_EQ(Status(page), 404) << page.m_output;
    EXPECT_EQ(page.m_output.find("ErrorCode"), std::string::npos) << page.m_output;
    // The service lives on and answers as before.
    EXPECT_EQ(Status(Login("bob", "bob-secret")), 200);
    if (!traced)
        return;
    // The trace was on: a body that a handler reads is traced.
    Service("/api/v1/hosts", {"-X", "POST", "-H", "Authorization: Bearer " + admin, "-H",
                              "Content-Type: application/json", "--data", R"({"hosts":[]})"});
    EXPECT_TRUE(PollUntil([&] { return Traces().find("POST body: ") != std::string::npos; }))
        << "the body trace is not on";
}

INSTANTIATE_TEST_SUITE_P(TraceOffAndOn, VxWebBadRequestTest, ::testing::Bool(),
                         [](const ::testing::TestParamInfo<bool>& trace) {
                             return trace.param ? "Traced" : "Untraced";
                         });

TEST_F(VxWebServiceTest, ServesHttpsWithTheServiceCertificateFromTls12On) {
    StartService();
    const std::string address = "127.0.0.1:" + std::to_string(m_httpsPort);
    RESULT old = RunTool("openssl", {"s_client", "-brief", "-tls1_1", "-connect", address});
    EXPECT_NE(old.m_exit, 0) << old.m_output;
    RESULT current = RunTool("openssl", {"s_client", "-brief", "-tls1_2", "-connect", address});
    EXPECT_NE(current.m_output.find("Protocol version: TLSv1.2"), std::string::npos)
        << current.m_output;
    RESULT https = Curl("https://localhost:" + std::to_string(m_httpsPort) + "/redfish/v1/x", {});
    EXPECT_EQ(Status(https), 401) << https.m_output;
}

TEST_F(VxWebServiceTest, AnswersOptionsWithTheMethodsAndCrossOriginHeaders) {
    StartService();
    // On the REST listener, and through the service port, which passes OPTIONS on.
    for (const bool port : {false, true}) {
        RESULT options = port ? Service("/api/v1/anything", {"-i", "-X", "OPTIONS"})
                              : Curl("http://127.0.0.1:" + std::to_string(m_restPort) + "/anything",
                                     {"-i", "-X", "OPTIONS", "-H", "Connection: keep-alive"});
        EXPECT_EQ(Status(options), 200) << options.m_output;
        for (const char* header :
             {"Allow: ACL, CANCELUPLOAD", "Access-Control-Allow-Origin: *",
              "Access-Control-Allow-Methods: ACL", "Access-Control-Allow-Headers: Overwrite"})
            EXPECT_NE(options.m_output.find(header), std::string::npos)
                << header << options.m_output;
        EXPECT_EQ(options.m_output.find("Access-Control-Allow-Credentials"), std::string::npos);
        if (!port) {
            EXPECT_NE(options.m_output.find("Keep-Alive: timeout=10,max=100"), std::string::npos)
                << options.m_output;
        }
    }
    // The port's own pages know no OPTIONS.
    EXPECT_EQ(Status(Service("/index.html", {"-X", "OPTIONS"})), 501);
}

// The status a method gives by prefix, token and role when no table serves the path.
int MatrixStatus(const std::string& method, bool knownPrefix, int role) {
    if (method == "GET")
        return !knownPrefix ? 404 : role == 0 ? 401 : 404;
    if (method == "POST")
        return !knownPrefix ? 404 : role == 0 ? 401 : role == 2 ? 403 : 404;
    return role == 0 ? 401 : role == 2 ? 403 : !knownPrefix ? 406 : 404;
}

TEST_F(VxWebServiceTest, AnswersThePrefixTokenRoleAndMethodMatrixWithItsHeaders) {
    StartService();
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    SetGroup("RaidAdminGroup", "nogroup");
    const std::string user = Member(Login("alice", "alice-secret").m_output, "access_token");
    ASSERT_FALSE(admin.empty());
    ASSERT_FALSE(user.empty());
    const std::string listener = "https://localhost:" + std::to_string(m_httpsPort);
    const struct {
        std::string base;
        std::string prefix;
        bool known;
    } prefixes[] = {
        {"", "/api/v1", true}, // through the service port
        {listener, "/redfish/v1", true},
        {listener, "/other/v1", false},
    };
    const std::string* tokens[] = {nullptr, &admin, &user};
    for (const auto& prefix : prefixes) {
        for (int role = 0; role < 3; ++role) {
            for (const std::string method : {"GET", "POST", "PUT", "PATCH", "DELETE"}) {
                std::vector<std::string> more{"-D", "-", "-X", method};
                const std::string* token = tokens[role];
                if (token)
                    more.insert(more.end(), {"-H", "Authorization: Bearer " + *token});
                // A path that no table of any method serves.
                const std::string path = prefix.prefix + "/unserved/5";
                RESULT result =
                    prefix.base.empty() ? Service(path, more) : Curl(prefix.base + path, more);
                const std::string what = method + " " + path + " role " + std::to_string(role);
                const int expected = MatrixStatus(method, prefix.known, role);
                EXPECT_EQ(Status(result), expected) << what << result.m_output;
                EXPECT_EQ(Header(result.m_output, "Strict-Transport-Security"),
                          "max-age=63072000; includeSubDomains; preload")
                    << what << result.m_output;
                EXPECT_EQ(Header(result.m_output, "Content-Type"),
                          method == "POST" ? "application/json; charset=utf-8" : "application/json")
                    << what << result.m_output;
                EXPECT_EQ(Header(result.m_output, "WWW-Authenticate"),
                          expected == 401 ? "Bearer realm=\"Velmaris Corvane\"" : "(none)")
                    << what << result.m_output;
                EXPECT_NE(result.m_output.find("\"ErrorCode\":" + std::to_string(expected)),
                          std::string::npos)
                    << what << result.m_output;
            }
        }
    }
}

TEST_F(VxWebServiceTest, AnswersWithTheConnectionChallengeAndBodyRulesOfTheReplyWriters) {
    StartService();
    const std::string rest = "http://127.0.0.1:" + std::to_string(m_restPort);
    RESULT kept = Curl(rest + "/api/v1/system", {"-D", "-", "-H", "Connection: keep-alive"});
    EXPECT_EQ(Header(kept.m_output, "Connection"), "Keep-Alive") << kept.m_output;
    EXPECT_EQ(Header(kept.m_output, "Keep-Alive"), "timeout=10,max=100") << kept.m_output;
    for (const char* value : {"Keep-Alive", "close"}) {
        RESULT closed =
            Curl(rest + "/api/v1/system", {"-D", "-", "-H", std::string("connection: ") + value});
        EXPECT_EQ(Header(closed.m_output, "Connection"), "Close") << closed.m_output;
        EXPECT_EQ(Header(closed.m_output, "Keep-Alive"), "(none)") << closed.m_output;
    }
    RESULT none = Curl(rest + "/api/v1/system", {"-D", "-"});
    EXPECT_EQ(Header(none.m_output, "Keep-Alive"), "(none)") << none.m_output;

    RESULT login = Curl(rest + "/api/v1/auth",
                        {"-D", "-", "-u", "bob:wrong", "-H", FORM, "--data", "client_id=x"});
    EXPECT_EQ(Status(login), 401) << login.m_output;
    EXPECT_EQ(Header(login.m_output, "WWW-Authenticate"), "xBasic realm=\"Velmaris Corvane\"");
    RESULT jwt = Curl(rest + "/api/v1/authJwt", {"-D", "-", "-H", FORM, "--data", "jwt=x"});
    EXPECT_EQ(Header(jwt.m_output, "WWW-Authenticate"), "Bearer realm=\"Velmaris Corvane\"");

    const std::string token = Member(Login("bob", "bob-secret").m_output, "access_token");
    RESULT logout = Curl(rest + "/api/v1/logout",
                         {"-D", "-", "-X", "POST", "-H", "Authorization: Bearer " + token});
    EXPECT_EQ(Status(logout), 204) << logout.m_output;
    // The headers end with an empty line, and the status line of "-w" follows without a body.
    EXPECT_NE(logout.m_output.find("\r\n\r\n\n204\n"), std::string::npos) << logout.m_output;
    const std::string length = Header(logout.m_output, "Content-Length");
    EXPECT_TRUE(length == "(none)" || length == "0") << logout.m_output;
}

TEST_F(VxWebServiceTest, CompletesOrRefusesEveryOneOf64ConcurrentRedfishEnvelopes) {
    StartService();
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    ASSERT_FALSE(admin.empty());
    const std::string url = "http://127.0.0.1:" + std::to_string(m_restPort) + "/api/v1/redfishOp";
    std::vector<int> statuses(64, 0);
    std::vector<std::string> outputs(64);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < statuses.size(); ++i)
        clients.emplace_back([&, i] {
            const std::string body = R"({"URI":"/api/v1/adapters/)" + std::to_string(i) +
                                     R"(/lds","CRUD":"POST","DATA":{"RAIDType":"RAID5"}})";
            RESULT result = Curl(url, {"-H", "Authorization: Bearer " + admin, "-H",
                                       "Content-Type: application/json", "--data", body});
            statuses[i] = Status(result);
            outputs[i] = result.m_output;
        });
    for (std::thread& client : clients)
        client.join();
    for (size_t i = 0; i < statuses.size(); ++i) {
        EXPECT_TRUE(statuses[i] == 200 || statuses[i] == 503 || statuses[i] == 504)
            << i << ": " << outputs[i];
        // Each inner create reaches its handler, which finds no adapter in this install tree.
        if (statuses[i] == 200) {
            EXPECT_NE(outputs[i].find("\"response_status_code\":400"), std::string::npos)
                << outputs[i];
            EXPECT_NE(outputs[i].find("unexisting object: 'Adapter: adapterID: " +
                                      std::to_string(i) + ", host: -1'"),
                      std::string::npos)
                << outputs[i];
        }
    }
}

TEST_F(VxWebServiceTest, NeverTracesTheSecretsOfARequest) {
    std::ofstream((m_Root / "DBG" / "trace.ini").string())
        << "[Trace]\n_FileTrace=1\nvxloader=0xFFFFFFFF\nvxweb=0xFFFFFFFF\n";
    StartService();
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    ASSERT_FALSE(admin.empty());
    const std::string canary = "Canary7Secret";
    const std::string secrets =
        R"("password":"Canary7Secret","passwd":"Canary7Secret",)"
        R"("seckey":"Canary7Secret","oldseckey":"Canary7Secret",)"
        R"("key":"Canary7Secret","jwt":"Canary7Secret",)"
        R"("evo_rail_password":"Canary7Secret","PassWord":["Canary7Secret"])";
    const std::string bodies[] = {
        "{\"URI\":\"/api/v1/hosts\",\"CRUD\":\"POST\",\"DATA\":{" + secrets + "}}",
        "{\"URI\":\"/api/v1/hosts\",\"CRUD\":\"POST\"," + secrets +
            ",\"DATA\":{\"hosts\":[{\"user\":{" + secrets + "}}]}}",
        R"({"URI":"/api/v1/manager/smtpPassword","CRUD":"PUT","DATA":{"value":"Canary7Secret"}})",
        R"({"URI":"/api/v1/manager/importCertificate","CRUD":"POST","DATA":{"key":{"pem":"Canary7Secret"}}})",
    };
    const std::string rest = "http://127.0.0.1:" + std::to_string(m_restPort);
    for (const std::string& body : bodies) {
        RESULT result =
            Curl(rest + "/api/v1/redfishOp", {"-H", "Authorization: Bearer " + admin, "-H",
                                              "Content-Type: application/json", "--data", body});
        EXPECT_EQ(Status(result), 200) << result.m_output;
    }
    EXPECT_EQ(Status(Login("bob", canary)), 401);
    EXPECT_EQ(Status(Service("/api/v1/authJwt", {"-H", FORM, "--data", "jwt=" + canary})), 401);

    // Read the trace files until the records looked for are there.
    std::string traces;
    PollUntil([&] {
        traces = Traces();
        return traces.find("POST body: ") != std::string::npos &&
               traces.find("Redfish operation /api/v1/manager/smtpPassword chose PUT") !=
                   std::string::npos;
    });
    EXPECT_NE(traces.find("POST body: "), std::string::npos) << "the body trace is not on";
    EXPECT_NE(traces.find("Redfish operation /api/v1/manager/smtpPassword chose PUT"),
              std::string::npos);
    EXPECT_EQ(traces.find(canary), std::string::npos) << traces;
}

// The indented command lines of the README's section on REST, in their order.
std::vector<std::string> ReadmeRestCommands() {
    std::ifstream readme(VX_README);
    std::vector<std::string> commands;
    bool inSection = false;
    for (std::string line; std::getline(readme, line);) {
        if (line.rfind("## ", 0) == 0)
            inSection = line == "## Using the REST interface";
        else if (inSection && line.rfind("    ", 0) == 0)
            commands.push_back(line.substr(4));
    }
    return commands;
}

std::string ReplaceAll(std::string text, const std::string& from, const std::string& to) {
    for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
        text.replace(at, from.size(), to);
    return text;
}

TEST_F(VxWebServiceTest, TheReadmesLoginsReadAndChangeDoWhatItSays) {
    // The core over the test plugin beside the REST module, as the installed service runs them.
    const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
    for (const char* library : {"vxbasex.so"})
        fs::create_symlink(build / library, m_Root / "bin" / library);
    fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
    std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
    std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
    std::ofstream((m_Root / "bin" / "plgtest.json").string()) << fixture.rdbuf();
    StartService("", "vxstore,vxcore,vxweb",
                 ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                     ModuleSection("vxcore", "vxcore", 277, 1, "", 0));

    // The core's first scan has written the adapters.
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    ASSERT_TRUE(PollUntil([&] { return Status(Bearer("GET", "/api/v1/adapters", admin)) == 200; }));

    const std::vector<std::string> commands = ReadmeRestCommands();
    ASSERT_EQ(commands.size(), 9u);
    // The two logins, each followed by the read and the change; the README's port, files and
    // account are this test's.
    const std::vector<std::string> passwordLogin(commands.begin(), commands.begin() + 4);
    const std::vector<std::string> tokenLogin(commands.begin() + 4, commands.begin() + 7);
    const std::vector<std::string> useIt(commands.begin() + 7, commands.end());
    for (const bool token : {false, true}) {
        // The system's Python, which has python3-jwt, whatever else PATH offers.
        std::string script = "set -e\nexport PATH=/usr/bin:$PATH\ncd " + m_Root.string() + "\n";
        std::vector<std::string> lines = passwordLogin;
        if (token)
            lines.insert(lines.end(), tokenLogin.begin(), tokenLogin.end());
        lines.insert(lines.end(), useIt.begin(), useIt.end());
        for (std::string line : lines) {
            line =
                ReplaceAll(line, "localhost:3173", "localhost:" + std::to_string(m_service.Port()));
            line =
                ReplaceAll(line, "vx.pem",
                           "trusted.pem --resolve localhost:" + std::to_string(m_service.Port()) +
                               ":127.0.0.1");
            line = ReplaceAll(line, "install/bin/", "bin/");
            if (line.rfind("user=", 0) == 0)
                line = token ? "user=nobody password=none" : "user=bob password=bob-secret";
            script += line + "\necho \"[$?]\"\n";
        }
        // The password login of the token's run fails; the token login after it must stand alone.
        if (token)
            script = ReplaceAll(script, "set -e\n", "");
        RESULT ran = RunTool("/bin/bash", {"-c", script});
        SCOPED_TRACE(token ? "token login" : "password login");
        EXPECT_EQ(ran.m_exit, 0) << ran.m_output;
        // The adapters, and the change done.
        EXPECT_NE(ran.m_output.find(R"("name":"Test adapter 0")"), std::string::npos)
            << ran.m_output;
        EXPECT_NE(ran.m_output.find(
                      R"j({"name":"SET_PROPERTY (pollInterval)","result":null,"status":"DONE"})j"),
                  std::string::npos)
            << ran.m_output;
    }
    // The change reached the core: its settings hold the new interval.
    EXPECT_EQ(Setting("Config", "PollInterval", "vxcore.ini"), "20");
}

// The status line, the end-to-end header lines and the body of a "curl -i" answer: the fields of
// the connection and the length are each hop's own.
std::string EndToEnd(const std::string& answer) {
    std::string kept;
    size_t start = 0;
    const size_t headEnd = answer.find("\r\n\r\n");
    if (headEnd == std::string::npos)
        return answer;
    while (start < headEnd) {
        const size_t end = answer.find("\r\n", start);
        const std::string line = answer.substr(start, end - start);
        const std::string name = line.substr(0, line.find(':'));
        if (name != "Connection" && name != "Keep-Alive" && name != "Content-Length" &&
            name != "Transfer-Encoding")
            kept += line + "\n";
        start = end + 2;
    }
    return kept + answer.substr(headEnd);
}

TEST_F(VxWebServiceTest, ReadsOfTheServicePortAreAnsweredInTheServiceAsTheListenerAnswersThem) {
    std::ofstream((m_Root / "DBG" / "trace.ini").string())
        << "[Trace]\n_FileTrace=1\nvxloader=0x80\n";
    const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
    fs::create_symlink(build / "vxbasex.so", m_Root / "bin" / "vxbasex.so");
    fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
    std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
    std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
    std::ofstream((m_Root / "bin" / "plgtest.json").string()) << fixture.rdbuf();
    StartService("CorsOrigins=https://panel.example\n", "vxstore,vxcore,vxweb",
                 ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                     ModuleSection("vxcore", "vxcore", 277, 1, "", 0));
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    RESULT adapters;
    ASSERT_TRUE(PollUntil([&] {
        adapters = Bearer("GET", "/api/v1/adapters", admin);
        return Status(adapters) == 200;
    }));
    std::smatch id;
    ASSERT_TRUE(std::regex_search(adapters.m_output, id, std::regex("\"id\":([0-9]+)")))
        << adapters.m_output;
    const std::string adapter = "/api/v1/adapters/" + id[1].str();

    const std::string bearer = "Authorization: Bearer " + admin;
    const std::string origin = "Origin: https://panel.example";
    const struct {
        std::string path;
        std::vector<std::string> headers;
        int status;
    } cases[] = {
        {"/api/v1/adapters", {bearer}, 200},
        {adapter, {bearer, origin}, 200},
        {adapter, {bearer, "Origin: https://elsewhere.example"}, 200},
        {adapter + "/pds?expand=1", {bearer}, 200},
        {adapter + "/pds/", {"authorization:  Bearer " + admin + "  "}, 200},
        {"/api/v1/nothing/here", {bearer}, 404},
        {"/api/v1/adapters", {}, 401},
        {"/api/v1/adapters", {"Authorization: Bearer forged", origin}, 401},
        {"/api/v1/adapters", {bearer, "Authorization: Bearer forged"}, 401},
        {"/api/v1/adapters", {"Authorization: Basic " + admin}, 401},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        std::vector<std::string> arguments{"-i"};
        for (const std::string& header : c.headers) {
            arguments.push_back("-H");
            arguments.push_back(header);
        }
        const RESULT forwarded = Service(c.path, arguments);
        const RESULT listener =
            Curl("http://127.0.0.1:" + std::to_string(m_restPort) + c.path, arguments);
        EXPECT_EQ(Status(forwarded), c.status) << forwarded.m_output;
        EXPECT_EQ(EndToEnd(forwarded.m_output), EndToEnd(listener.m_output));
        // Read again, from the bytes kept by the reads before: the same answer, and the same
        // refusal without a valid token.
        const RESULT again = Service(c.path, arguments);
        EXPECT_EQ(EndToEnd(again.m_output), EndToEnd(listener.m_output));
    }
    // The reads were answered in the service, and so is a change.
    EXPECT_EQ(Status(Bearer("PUT", "/api/v1/nothing", admin)), 404);
    const std::string read = "answered " + adapter + "/pds?expand=1 in the service: 200";
    EXPECT_TRUE(PollUntil([&] {
        const std::string traces = Traces();
        return traces.find(read) != std::string::npos &&
               traces.find("answered /api/v1/nothing in the service: 404") != std::string::npos;
    })) << Traces();
}

TEST_F(VxWebServiceTest, ReadsAreServedWhileEveryChangeThreadWaits) {
    StartService("HandlerThreads=1\nChangeThreads=1\n");
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    ASSERT_FALSE(admin.empty());
    // A change whose body never comes holds the one thread of the changes.
    const int stalled = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(m_restPort));
    ::inet_pton(AF_INET, "127.0.0.1", &address.sin_addr);
    ASSERT_EQ(::connect(stalled, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string head = "PUT /api/v1/system/name HTTP/1.1\r\nHost: localhost\r\n"
                             "Authorization: Bearer " +
                             admin +
                             "\r\nContent-Type: application/json\r\nContent-Length: 100\r\n\r\n{";
    ASSERT_EQ(::send(stalled, head.data(), head.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(head.size()));
    // The reads have threads of their own: a read does not wait for the change, on the
    // listener itself nor through the service port.
    RESULT read = Curl("http://127.0.0.1:" + std::to_string(m_restPort) + "/api/v1/system",
                       {"-H", "Authorization: Bearer " + admin});
    EXPECT_EQ(Status(read), 404) << read.m_output;
    read = Bearer("GET", "/api/v1/system", admin);
    EXPECT_EQ(Status(read), 404) << read.m_output;
    ::close(stalled);
}

// Reads of the service port and of the listener are answered from the bytes kept for the
// database's state: a read again gets the same bytes, kept, and a read after a write, made through
// the core by the plugin or by another process on the file, never gets the bytes read before it.
TEST_F(VxWebServiceTest, AReadAfterAWriteNeverGetsTheBytesKeptBeforeIt) {
    std::ofstream((m_Root / "DBG" / "trace.ini").string()) << "[Trace]\n_FileTrace=1\nvxweb=0x1\n";
    std::string admin;
    const std::string adapterId = StartOverTheTestPlugin("", admin);
    ASSERT_FALSE(adapterId.empty());
    const std::string adapter = "/api/v1/adapters/" + adapterId;
    const std::string database = (m_Root / "vxstore.db").string();
    ASSERT_TRUE(fs::exists(database));
    const auto rate = [&](int value) -> std::function<bool()> {
        return [&, value] {
            return Status(Service(adapter + "/rebuildRate",
                                  {"-X", "PUT", "-H", "Authorization: Bearer " + admin, "-H",
                                   "Content-Type: application/json", "--data",
                                   "{\"value\":" + std::to_string(value) + "}"})) == 200;
        };
    };
    const auto sql = [&](const std::string& statement) -> std::function<bool()> {
        return [&, statement] { return RunTool("sqlite3", {database, statement}).m_exit == 0; };
    };
    const struct {
        const char* name;
        std::function<RESULT(const std::string&)> read;
    } readers[] = {
        {"listener",
         [&](const std::string& path) {
             return Curl("http://127.0.0.1:" + std::to_string(m_restPort) + path,
                         {"-H", "Authorization: Bearer " + admin});
         }},
        {"service port", [&](const std::string& path) { return Bearer("GET", path, admin); }},
    };
    const struct {
        std::string path;
        std::function<bool()> write;
        std::string written;
    } cases[] = {
        {adapter, rate(41), "\"rebuildRate\":41"},
        {adapter + "/rebuildRate", rate(42), "{\"rebuildRate\":42}"},
        {adapter + "/pds",
         sql("UPDATE PhysicalDisk SET NAME = 'Renamed disk' WHERE SERIAL_NUMBER = 'Z1W0A003';"),
         "\"name\":\"Renamed disk\""},
        {adapter + "/lds", sql("UPDATE LogicalDrive SET NAME = 'Renamed drive';"),
         "\"name\":\"Renamed drive\""},
        {"/api/v1/adapters", sql("UPDATE Adapter SET NAME = 'Renamed adapter';"),
         "\"name\":\"Renamed adapter\""},
    };
    // The listener's read again of a path that the service port has not read is answered from
    // the bytes it kept, once the core's first writes are done.
    const std::string kept =
        "GET " + adapter.substr(std::string("/api/v1").size()) + " answered from the kept bytes";
    EXPECT_TRUE(PollUntil([&] {
        return Status(readers[0].read(adapter)) == 200 && Traces().find(kept) != std::string::npos;
    })) << Traces();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.path);
        for (const auto& reader : readers) {
            SCOPED_TRACE(reader.name);
            const RESULT first = reader.read(c.path);
            ASSERT_EQ(Status(first), 200) << first.m_output;
            EXPECT_EQ(first.m_output.find(c.written), std::string::npos) << first.m_output;
            EXPECT_EQ(reader.read(c.path).m_output, first.m_output);
        }
        // A change answers that the core is still starting until the core has made its tree.
        ASSERT_TRUE(PollUntil(c.write));
        for (const auto& reader : readers) {
            SCOPED_TRACE(reader.name);
            const RESULT after = reader.read(c.path);
            EXPECT_EQ(Status(after), 200) << after.m_output;
            EXPECT_NE(after.m_output.find(c.written), std::string::npos) << after.m_output;
        }
    }
}

TEST_F(VxWebServiceTest, ConcurrentChangesOfTheModuleNeverTakeEachOthersWriteAccess) {
    std::string admin;
    const std::string adapterId = StartOverTheTestPlugin("", admin);
    ASSERT_FALSE(adapterId.empty());
    const std::string url = "http://127.0.0.1:" + std::to_string(m_restPort) + "/api/v1/adapters/" +
                            adapterId + "/rebuildRate";
    // The rows are there before the core has made its first tree, and a change meanwhile answers
    // that the core is still starting: the clients begin once the core takes a change.
    ASSERT_TRUE(PollUntil([&] {
        return Status(Service("/api/v1/adapters/" + adapterId + "/rebuildRate",
                              {"-X", "PUT", "-H", "Authorization: Bearer " + admin, "-H",
                               "Content-Type: application/json", "--data", R"({"value":40})"})) ==
               200;
    }));

    // Clients sharing one login, each setting the rate again and again on a connection of its
    // own: every change forces write access for a client instance of its own, and each of them
    // is done.
    constexpr size_t CLIENTS = 12, CHANGES = 16;
    std::vector<RESULT> results(CLIENTS);
    std::vector<std::thread> clients;
    for (size_t i = 0; i < CLIENTS; ++i)
        clients.emplace_back([&, i] {
            std::vector<std::string> arguments{"-sS",
                                               "--noproxy",
                                               "*",
                                               "-X",
                                               "PUT",
                                               "-H",
                                               "Authorization: Bearer " + admin,
                                               "-H",
                                               "Content-Type: application/json",
                                               "--data",
                                               R"({"value":)" + std::to_string(40 + i) + "}",
                                               "-w",
                                               "\nstatus %{http_code}\n"};
            arguments.insert(arguments.end(), CHANGES, url);
            results[i] = RunTool("curl", arguments, true, 300s);
        });
    for (std::thread& client : clients)
        client.join();
    const std::regex status("status ([0-9]+)");
    for (size_t i = 0; i < CLIENTS; ++i) {
        const std::string& output = results[i].m_output;
        std::vector<std::string> statuses;
        for (auto it = std::sregex_iterator(output.begin(), output.end(), status);
             it != std::sregex_iterator(); ++it)
            statuses.push_back((*it)[1].str());
        EXPECT_EQ(statuses, std::vector<std::string>(CHANGES, "200")) << output;
    }
}

// The rows of the plugin are in the database from its start, before the core has taken its first
// topology and can take a change: the command line's listing waits for the core, as a change
// does, so that a change right after it lists every object is done.
TEST_F(VxWebServiceTest, AChangeRightAfterTheCommandLineListsEveryObjectIsDone) {
    const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
    fs::create_symlink(build / "vxbasex.so", m_Root / "bin" / "vxbasex.so");
    fs::copy_file(build / "plgtest.so", m_Root / "bin" / "plgtest.so");
    HubShellTests::InstallShell(m_Root);
    std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
    // The plugin's topology is held until the test lets it go: the core is still starting.
    const fs::path release = m_Root / "release-topology";
    std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
    std::stringstream text;
    text << fixture.rdbuf();
    std::string state = text.str();
    state.replace(state.find("\"failures\": []"), 15,
                  R"("failures": [], "delays": [{"command": 4, "milliseconds": 60000, "until": ")" +
                      release.string() + R"("}],)");
    std::ofstream((m_Root / "bin" / "plgtest.json").string()) << state;
    StartService("", "vxstore,vxcore,vxverbs,vxweb",
                 ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                     ModuleSection("vxcore", "vxcore", 277, 1, "", 0) +
                     ModuleSection("vxverbs", "vxverbs", 278, 0),
                 "Port=" + std::to_string(m_service.Port()) + "\n");
    const std::string admin = Member(Login("bob", "bob-secret").m_output, "access_token");
    ASSERT_FALSE(admin.empty());
    RESULT adapters;
    ASSERT_TRUE(PollUntil([&] {
        adapters = Bearer("GET", "/api/v1/adapters", admin);
        return adapters.m_output.find("Test adapter 0") != std::string::npos;
    })) << adapters.m_output;
    std::smatch id;
    ASSERT_TRUE(std::regex_search(adapters.m_output, id, std::regex("\"id\":([0-9]+)")));
    const auto change = [&] {
        return Service("/api/v1/adapters/" + id[1].str() + "/rebuildRate",
                       {"-X", "PUT", "-H", "Authorization: Bearer " + admin, "-H",
                        "Content-Type: application/json", "--data", R"({"value":40})"});
    };

    // The REST reads show the adapter, but the core is still starting: the listing says so, as
    // the change does.
    const HubShellTests::RUN_RESULT early = HubShellTests::RunShell(m_Root, {"-l"});
    EXPECT_EQ(early.Code, 20) << early.Output;
    EXPECT_EQ(early.Output, "Database not yet initialized.\n");
    const RESULT refused = change();
    EXPECT_EQ(Status(refused), 500) << refused.m_output;
    EXPECT_NE(refused.m_output.find("MPX initialization in progress"), std::string::npos)
        << refused.m_output;

    std::ofstream(release.string()) << "go\n";
    HubShellTests::RUN_RESULT listed;
    ASSERT_TRUE(PollUntil([&] {
        listed = HubShellTests::RunShell(m_Root, {"-l"});
        return listed.Code != 20;
    })) << listed.Output;
    EXPECT_EQ(listed.Code, 0) << listed.Output;
    EXPECT_NE(listed.Output.find("64/14: Disk, 'Disk 4'"), std::string::npos) << listed.Output;
    const RESULT done = change();
    EXPECT_EQ(Status(done), 200) << done.m_output;
    EXPECT_NE(done.m_output.find(R"("status":"DONE")"), std::string::npos) << done.m_output;
}

// The command line's password logins pass the back-off of the REST logins: a caller's failed
// guesses hold it back on both, while another account of the machine stays free.
TEST_F(VxWebServiceTest, CommandLinePasswordLoginsAreHeldBackAsRestLoginsAre) {
    HubShellTests::InstallShell(m_Root);
    StartService("", "vxverbs,vxweb", ModuleSection("vxverbs", "vxverbs", 278, 0),
                 "Port=" + std::to_string(m_service.Port()) + "\n");
    const auto shell = [&](const std::string& password) {
        return HubShellTests::RunShell(m_Root, {"-u", "alice", "-p", password, "-l"}).Output;
    };
    for (int i = 0; i < 2; ++i)
        EXPECT_NE(shell("wrong").find("Login failed."), std::string::npos);
    const auto third = std::chrono::steady_clock::now();
    EXPECT_NE(shell("wrong").find("Login failed."), std::string::npos);
    const int rest = Status(Login("alice", "alice-secret"));
    const bool restHeld = std::chrono::steady_clock::now() - third < 900ms;
    const std::string right = shell("alice-secret");
    if (std::chrono::steady_clock::now() - third < 900ms) {
        EXPECT_NE(right.find("Login failed."), std::string::npos) << right;
    }
    if (restHeld) {
        EXPECT_EQ(rest, 401);
    }
    if (::geteuid() == 0) {
        EXPECT_EQ(Status(LoginAs(65534, "alice", "alice-secret")), 200);
    }
    // The hold ends, and the right password is taken again.
    std::string output;
    EXPECT_TRUE(PollUntil([&] {
        output = shell("alice-secret");
        return output.find("Login failed.") == std::string::npos;
    })) << output;
}

TEST_F(VxWebServiceTest, ClosesItsPortsWhenTheServiceStops) {
    StartService();
    m_stop = true;
    m_acceptor.join();
    Stop();
    EXPECT_FALSE(Listening(m_restPort));
    EXPECT_FALSE(Listening(m_httpsPort));
    EXPECT_FALSE(Mapped("vxweb.so"));
}

} // namespace
} // namespace DpTests
