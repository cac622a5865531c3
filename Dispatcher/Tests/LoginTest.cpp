// The framework's logins as a module sees them, from its session object over a running
// dispatcher: pam_matrix checks the passwords of Tests/data/passdb and nss_wrapper serves
// Tests/data/passwd and Tests/data/group (WrappedMain.cpp). alice belongs to raidadmins and to
// "EXAMPLE\RaidUsers", bob to the group of gid 0, carol only to her own group; nobody (uid 65534)
// is the account a loopback client runs as.
#include "DispatcherFixture.h"

#include "DpFramework.h"
#include "DpLogin.h"
#include "DpLoginBackoff.h"
#include "DpModule.h"
#include "DpScb.h"

#include "TlxExceptions.h"

#include <boost/filesystem/operations.hpp>

#include <arpa/inet.h>
#include <grp.h>
#include <netinet/in.h>
#include <poll.h>
#include <security/pam_appl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DpTests {
namespace {

using LoginPtr = std::unique_ptr<DP::CLogin>;

class CLoginScb : public DP::CDLL_Scb {
public:
    using DP::CDLL_Scb::CDLL_Scb;
    void StopSession() override {}
};

TLX::Strings::CStringRef Ref(const char* text) {
    return TLX::Strings::CStringRef(text, std::strlen(text));
}

class FrameworkLogin : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        WriteSettings(Keys("", "RaidAdminGroup=raidadmins\nRaidUserGroup=RaidUsers\n"));
        ASSERT_EQ(Start(), 1u);
        m_pSession = std::make_unique<CLoginScb>(m_pDispatcher->m_WebScb);
    }

    std::unique_ptr<CLoginScb> m_pSession;
};

void ExpectAnswers(const char* what, DP::CLogin& login, const char* groupName, unsigned named,
                   unsigned admin, unsigned user, unsigned administrator) {
    SCOPED_TRACE(what);
    EXPECT_EQ(login.IsGroupMember(Ref(groupName)), named);
    EXPECT_EQ(login.IsAdminGroupMember(), admin);
    EXPECT_EQ(login.IsUserGroupMember(), user);
    EXPECT_EQ(login.IsGroupMember(), administrator);
}

TEST_F(FrameworkLogin, TheRightPasswordGivesALoginWithTheNameAsGiven) {
    const LoginPtr login(m_pSession->Login(std::string(".\\alice"), std::string("alice-secret")));
    ASSERT_TRUE(login);
    EXPECT_STREQ(login->GetUserName().C_Str(), ".\\alice");
    ExpectAnswers("alice", *login, "alice", 1, 1, 1, 129);
}

TEST_F(FrameworkLogin, GroupAnswersComeFromTheAccountsGroups) {
    const struct {
        const char* user;
        const char* password;
        const char* group;
        unsigned named, admin, user_, administrator;
    } cases[] = {
        {"alice", "alice-secret", "RaidAdmins", 129, 1, 1, 129},
        {"alice", "alice-secret", "", 129, 1, 1, 129},
        {"bob", "bob-secret", "root", 1, 129, 129, 1},
    };
    for (const auto& c : cases) {
        const LoginPtr login(m_pSession->Login(Ref(c.user), Ref(c.password)));
        ASSERT_TRUE(login) << c.user;
        ExpectAnswers(c.user, *login, c.group, c.named, c.admin, c.user_, c.administrator);
    }
}

// A refused login leaves its error, from which a module tells its user the reason: a wrong name
// or password, an account that may not log in, or a system that could not check the login (the
// settings with the login groups gone for a moment).
TEST_F(FrameworkLogin, AFailedLoginGivesNoneAndLeavesItsError) {
    using DP::LOGIN_REFUSAL;
    // What the settings reader gives beside its error is its own matter.
    constexpr unsigned ANY_NATIVE = ~0u;
    const boost::filesystem::path settings = m_Root / "bin" / "vxloader.ini";
    const boost::filesystem::path away = m_Root / "bin" / "vxloader.ini.away";
    const struct {
        const char* what;
        std::string user;
        std::string password;
        unsigned error;
        unsigned pamCode; // the native error of a refused login (PAM's code)
        LOGIN_REFUSAL refusal;
        bool withoutSettings = false;
    } cases[] = {
        {"a wrong password", "alice", "wrong", DP::DP_ERR_LOGON_FAILED, PAM_AUTH_ERR,
         LOGIN_REFUSAL::WRONG_CREDENTIALS},
        {"an unknown user", "mallory", "secret", DP::DP_ERR_LOGON_FAILED, PAM_AUTH_ERR,
         LOGIN_REFUSAL::WRONG_CREDENTIALS},
        {"an account that may not use the service", "carol", "carol-secret",
         DP::DP_ERR_LOGON_FAILED, PAM_PERM_DENIED, LOGIN_REFUSAL::ACCOUNT_BARRED},
        {"a user name that is not UTF-8", "al\xC3", "alice-secret", TLX::TLX_ERR_NOT_UTF8, 0,
         LOGIN_REFUSAL::WRONG_CREDENTIALS},
        {"a password with a four-byte character", "alice", "alice-\xF0\x9F\x94\x91",
         DP::DP_ERR_UTF8_TOO_LONG, 0, LOGIN_REFUSAL::WRONG_CREDENTIALS},
        {"the settings with the login groups gone, and their last whole form", "alice",
         "alice-secret", TLX::TLX_ERR_INI_MISSING, ANY_NATIVE, LOGIN_REFUSAL::SYSTEM_FAILED, true},
    };
    // Gone with their last whole form, which would give the groups otherwise.
    const boost::filesystem::path lastWhole = settings.string() + ".whole";
    const boost::filesystem::path lastWholeAway = lastWhole.string() + ".away";
    for (const auto& c : cases) {
        TLX::Exceptions::CErrorLog& last = TLX::Threading::CCurrentThread().GetErrorLog();
        last.Clear();
        if (c.withoutSettings) {
            boost::filesystem::rename(settings, away);
            boost::filesystem::rename(lastWhole, lastWholeAway);
        }
        EXPECT_EQ(m_pSession->Login(c.user, c.password), nullptr) << c.what;
        if (c.withoutSettings) {
            boost::filesystem::rename(away, settings);
            boost::filesystem::rename(lastWholeAway, lastWhole);
        }
        TLX::Exceptions::NATIVE_ERROR native{};
        EXPECT_EQ(last.GetError(native), c.error) << c.what;
        if (c.pamCode != ANY_NATIVE) {
            EXPECT_EQ(native.uNumber, c.pamCode) << c.what;
        }
        EXPECT_EQ(DP::RefusalOfLastLogin(), c.refusal) << c.what;
    }
}

TEST_F(FrameworkLogin, APseudoLoginAnswersFromTheNamedAccount) {
    const LoginPtr alice(m_pSession->PseudoLogin(std::string("alice")));
    ASSERT_TRUE(alice);
    ExpectAnswers("alice", *alice, "raidadmins", 1, 1, 1, 129);

    const LoginPtr unknown(m_pSession->PseudoLogin(std::string("zoe")));
    ASSERT_TRUE(unknown);
    EXPECT_STREQ(unknown->GetUserName().C_Str(), "zoe");
    ExpectAnswers("an unknown user", *unknown, "zoe", 129, 129, 129, 129);
}

TEST_F(FrameworkLogin, NoUserIsAnAdministratorByTheNameSystem) {
    for (const char* name : {"SYSTEM", "system", "NT AUTHORITY\\SYSTEM"}) {
        const LoginPtr login(m_pSession->PseudoLogin(std::string(name)));
        ASSERT_TRUE(login);
        ExpectAnswers(name, *login, "raidadmins", 129, 129, 129, 129);
    }
}

TEST_F(FrameworkLogin, ALoopbackClientIsTheAccountItRunsAsWhateverItSays) {
    if (geteuid() != 0)
        GTEST_SKIP() << "running a client as uid 65534 needs root";
    const int listener = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
    ASSERT_EQ(listen(listener, 1), 0);
    socklen_t length = sizeof address;
    getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length);

    const pid_t client = fork();
    if (client == 0) {
        // The client claims to be alice; only the kernel's owner of its socket counts, which is
        // the uid that made the socket.
        if (setgroups(0, nullptr) != 0 || setgid(65534) != 0 || setuid(65534) != 0)
            _exit(2);
        const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            write(fd, "alice", 5) != 5)
            _exit(2);
        char byte;
        while (read(fd, &byte, 1) > 0) {
        }
        _exit(0);
    }
    pollfd waiting{listener, POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 10000), 1);
    const int connection = accept4(listener, nullptr, nullptr, SOCK_CLOEXEC);
    close(listener);
    ASSERT_GE(connection, 0);

    const std::string caller = m_pSession->LocalCaller(connection);
    close(connection);
    int status = 0;
    waitpid(client, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    EXPECT_EQ(caller, "nobody");
    const LoginPtr login(m_pSession->PseudoLogin(caller));
    ASSERT_TRUE(login);
    ExpectAnswers("nobody", *login, "nogroup", 1, 129, 129, 129);
}

TEST_F(FrameworkLogin, ASocketWithoutALoopbackPeerHasNoCaller) {
    int pair[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, pair), 0);
    EXPECT_EQ(m_pSession->LocalCaller(pair[0]), "");
    close(pair[0]);
    close(pair[1]);
}

} // namespace
} // namespace DpTests

namespace DpTests {
namespace {

// The order in which the system checks logins: with every turn taken, a login that names an
// administrator goes before every other that waits, however many came before it, and the others
// go in the order they came. Before, every login went to PAM at once, and a crowd's logins from
// many networks held an administrator's behind their password hashing for seconds.
TEST(LoginOrder, AnAdministratorsLoginGoesBeforeEveryOtherThatWaitsAndTheOthersInTheirOrder) {
    DP::CLoginOrder order(1);
    std::mutex lock;
    std::vector<std::string> went;
    auto holder = std::make_unique<DP::CLoginOrder::Turn>(order, false);
    std::vector<std::thread> logins;
    const auto login = [&](const std::string& name, bool first) {
        logins.emplace_back([&, name, first] {
            const DP::CLoginOrder::Turn turn(order, first);
            std::lock_guard<std::mutex> guard(lock);
            went.push_back(name);
        });
        // Each waits before the next comes.
        while (order.Waiting() < logins.size())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    login("reader 1", false);
    login("reader 2", false);
    login("root", true);
    login("reader 3", false);
    login("admin", true);
    holder.reset();
    for (std::thread& thread : logins)
        thread.join();
    EXPECT_EQ(went,
              (std::vector<std::string>{"root", "admin", "reader 1", "reader 2", "reader 3"}));
    EXPECT_EQ(order.Waiting(), 0u);
}

// As many checks as the order allows run at once; one more waits until one of them ends.
TEST(LoginOrder, AsManyChecksRunAtOnceAsTheOrderAllows) {
    DP::CLoginOrder order(2);
    auto first = std::make_unique<DP::CLoginOrder::Turn>(order, false);
    const DP::CLoginOrder::Turn second(order, true);
    bool third = false;
    std::thread waiting([&] {
        const DP::CLoginOrder::Turn turn(order, true);
        third = true;
    });
    while (order.Waiting() == 0)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_FALSE(third);
    first.reset();
    waiting.join();
    EXPECT_TRUE(third);
}

} // namespace
} // namespace DpTests
