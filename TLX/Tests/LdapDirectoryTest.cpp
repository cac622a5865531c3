// LDAP look-ups against a real slapd on loopback: connecting over checked TLS, finding users,
// nested and circular groups, privileges through roles, and hostile names that must match only
// themselves. The directory is described in LdapTestSupport.cpp.
#include "LdapTestSupport.h"
#include "Loopback.h"
#include "TraceTestSupport.h"

#include "TlxCrypt.h"
#include "TlxLdap.h"

#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

using TLX::Ldap::CLDAPServer;
using TLX::Ldap::CLDAPServerInternalOnly;
using TlxTests::CSlapd;
using Strings = std::vector<std::string>;

const std::string USERS = ",dc=Users,dc=example,dc=com";

std::string Stored(const std::string& password) {
    std::string stored;
    TLX::Crypt::CAES().Encrypt(password, "1700000000000", stored);
    return stored;
}

// A record for a test directory: its address, its certificate authority and the service account,
// with the default bases and filter.
void Configure(CLDAPServer& server, const CSlapd& slapd) {
    server.SetServer("127.0.0.1");
    server.SetPortNumber(slapd.SecurePort());
    server.SetPortNumberNonSecure(slapd.PlainPort());
    server.SetCAFile(slapd.CAFile());
    server.SetUserName(CSlapd::ServicePrincipal());
    server.SetPassword(Stored(CSlapd::ServicePassword()));
    server.SetTimeOut(5000);
}

class LdapDirectory : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        try {
            s_pSlapd = new CSlapd;
        } catch (const std::exception& error) {
            s_StartError = error.what();
        }
    }
    static void TearDownTestSuite() {
        delete s_pSlapd;
        s_pSlapd = nullptr;
    }
    void SetUp() override { ASSERT_NE(nullptr, s_pSlapd) << s_StartError; }

    static void Configure(CLDAPServer& server) { ::Configure(server, *s_pSlapd); }

    static std::unique_ptr<CLDAPServerInternalOnly> Connected() {
        auto server = std::make_unique<CLDAPServerInternalOnly>("corp");
        Configure(*server);
        EXPECT_TRUE(server->Connect());
        return server;
    }

    static CSlapd* s_pSlapd;
    static std::string s_StartError;
};

CSlapd* LdapDirectory::s_pSlapd = nullptr;
std::string LdapDirectory::s_StartError;

TEST_F(LdapDirectory, FindsExactlyOneUserByAccountName) {
    auto server = Connected();
    struct CASE {
        const char* Name;
        std::string DN;
    } cases[] = {
        {"alice", "cn=Alice" + USERS},
        {"ALICE", "cn=Alice" + USERS},
        {"nobody", ""},
        {"twin", ""},
        {"", ""},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.DN, server->FindUser(c.Name)) << c.Name;
}

TEST_F(LdapDirectory, AHostileUserNameMatchesOnlyItselfLiterally) {
    auto server = Connected();
    struct CASE {
        std::string Name;
        std::string DN;
    } cases[] = {
        {"x*)(y", "cn=Star" + USERS},
        {"a%ub", "cn=Percent" + USERS},
        {"*", ""},
        {"x*", ""},
        {"*)(sAMAccountName=*", ""},
        {"alice)(|(sAMAccountName=*", ""},
        {"x\\2a)(y", ""},
        {std::string("alice\0", 6), ""},
    };
    for (const CASE& c : cases)
        EXPECT_EQ(c.DN, server->FindUser(c.Name)) << c.Name;
}

TEST_F(LdapDirectory, CollectsNestedGroupsBreadthFirst) {
    auto server = Connected();
    EXPECT_EQ((Strings{"cn=Operators" + USERS, "cn=Storage Staff" + USERS, "cn=All Staff" + USERS}),
              server->findMembersParentMembers(server->FindUser("bob")));
    EXPECT_EQ(Strings{}, server->findMembersParentMembers(server->FindUser("erin")));
}

TEST_F(LdapDirectory, AGroupCycleEndsWithEveryGroupOnce) {
    auto server = Connected();
    EXPECT_EQ((Strings{"cn=Loop A" + USERS, "cn=Loop B" + USERS, "cn=Loop C" + USERS}),
              server->findMembersParentMembers(server->FindUser("frank")));
}

TEST_F(LdapDirectory, AGroupNameWithFilterCharactersMatchesOnlyItself) {
    auto server = Connected();
    const std::string grace = server->FindUser("grace");
    const Strings groups = server->findMembersParentMembers(grace);
    EXPECT_EQ((Strings{"cn=evil)(cn=*" + USERS, "cn=Evil Parent" + USERS}), groups);
    // The evil group's role is found by its DN in a member filter, and only its role.
    EXPECT_TRUE(
        server->FindPrivilege(grace, CLDAPServerInternalOnly::readOnlyPrivilegeCNGet(), groups));
    EXPECT_FALSE(
        server->FindPrivilege(grace, CLDAPServerInternalOnly::readWritePrivilegeCNGet(), groups));
}

TEST_F(LdapDirectory, DecidesPrivilegesThroughRolesGroupsAndNestedDeclarations) {
    auto server = Connected();
    struct CASE {
        const char* User;
        bool Read;
        bool Write;
    } cases[] = {
        {"alice", true, true},  // holds Admin, which nests Viewer
        {"bob", true, true},    // through two levels of groups
        {"carol", true, false}, // Viewer
        {"dave", true, false},  // Operator, which only nests Viewer
        {"erin", false, false}, // no role
        {"frank", false, true}, // group cycle, then a role cycle that still grants write
    };
    for (const CASE& c : cases) {
        const std::string dn = server->FindUser(c.User);
        ASSERT_FALSE(dn.empty()) << c.User;
        const Strings groups = server->findMembersParentMembers(dn);
        EXPECT_EQ(c.Read, server->FindPrivilege(
                              dn, CLDAPServerInternalOnly::readOnlyPrivilegeCNGet(), groups))
            << c.User;
        EXPECT_EQ(c.Write, server->FindPrivilege(
                               dn, CLDAPServerInternalOnly::readWritePrivilegeCNGet(), groups))
            << c.User;
    }
    // Bob's role comes from his groups only.
    EXPECT_FALSE(server->FindPrivilege(server->FindUser("bob"),
                                       CLDAPServerInternalOnly::readOnlyPrivilegeCNGet(), {}));
}

TEST_F(LdapDirectory, LooksUpNothingWhileDisconnected) {
    CLDAPServerInternalOnly server("corp");
    Configure(server);
    EXPECT_EQ("", server.FindUser("alice"));
    EXPECT_EQ(Strings{}, server.findMembersParentMembers("cn=Bob" + USERS));
    EXPECT_FALSE(server.FindPrivilege("cn=Alice" + USERS,
                                      CLDAPServerInternalOnly::readOnlyPrivilegeCNGet(), {}));
}

TEST_F(LdapDirectory, RefusesAServerCertificateItCannotCheck) {
    // The client library's own settings do not relax the check (they count when this test is the
    // first of its process to use the library, as under ctest).
    ASSERT_EQ(0, setenv("LDAPTLS_REQCERT", "never", 1));
    ASSERT_EQ(0, setenv("LDAPTLS_CACERT", s_pSlapd->CAFile().c_str(), 1));
    struct CASE {
        const char* Why;
        std::string Host;
        std::string CAFile;
        bool NonSecure;
        bool Connects;
    } cases[] = {
        {"trusted", "127.0.0.1", s_pSlapd->CAFile(), false, true},
        {"unrelated authority", "127.0.0.1", s_pSlapd->OtherCAFile(), false, false},
        {"unrelated authority, StartTLS too", "127.0.0.1", s_pSlapd->OtherCAFile(), true, false},
        {"system store", "127.0.0.1", "", false, false},
        {"name not in the certificate", "localhost", s_pSlapd->CAFile(), false, false},
        {"no such CA file", "127.0.0.1", "/nonexistent/ca.pem", false, false},
    };
    for (const CASE& c : cases) {
        CLDAPServerInternalOnly server("corp");
        Configure(server);
        server.SetServer(c.Host);
        server.SetCAFile(c.CAFile);
        server.SetNonSecure(c.NonSecure);
        EXPECT_EQ(c.Connects, server.Connect()) << c.Why;
        EXPECT_EQ(c.Connects, server.GetConnected()) << c.Why;
    }
    unsetenv("LDAPTLS_REQCERT");
    unsetenv("LDAPTLS_CACERT");
}

TEST_F(LdapDirectory, WithoutACAFileTrustsTheSystemStore) {
    // OpenSSL's variable names the system store; here it holds the test authority.
    ASSERT_EQ(0, setenv("SSL_CERT_FILE", s_pSlapd->CAFile().c_str(), 1));
    CLDAPServerInternalOnly server("corp");
    Configure(server);
    server.SetCAFile("");
    EXPECT_TRUE(server.Connect());
    unsetenv("SSL_CERT_FILE");
}

TEST_F(LdapDirectory, FallsBackToStartTlsOnThePlainPortOnlyWhenAllowed) {
    CLDAPServerInternalOnly server("corp");
    Configure(server);
    server.SetPortNumber(VxTest::FreePort());
    EXPECT_FALSE(server.Connect());
    server.SetNonSecure(true);
    EXPECT_TRUE(server.Connect());
    EXPECT_EQ("cn=Alice" + USERS, server.FindUser("alice"));
}

TEST_F(LdapDirectory, RefusesAWrongOrDamagedPassword) {
    struct CASE {
        const char* Why;
        std::string Stored;
    } cases[] = {
        {"wrong password", Stored("Service-Secret-2")},
        {"damaged stored text", "ENC1(AAAAAAAAAAAAAAAAAAAAAA==)"},
        {"password in clear", CSlapd::ServicePassword()},
        {"no password", ""},
    };
    for (const CASE& c : cases) {
        CLDAPServerInternalOnly server("corp");
        Configure(server);
        server.SetPassword(c.Stored);
        EXPECT_FALSE(server.Connect()) << c.Why;
        EXPECT_FALSE(server.GetConnected()) << c.Why;
        EXPECT_EQ(135u, server.TestConnection()) << c.Why;
    }
}

TEST_F(LdapDirectory, TracesEachStepOfAConnectionButNeverThePassword) {
    TlxTests::OpenTrace trace("vxbase=0x60000000\n");
    TlxTests::RingLines ring;
    CLDAPServerInternalOnly server("corp");
    Configure(server);
    ASSERT_TRUE(server.Connect());
    server.Disconnect();
    server.SetPassword(Stored("Service-Secret-2"));
    EXPECT_FALSE(server.Connect());
    server.SetPassword("ENC1(AAAAAAAAAAAAAAAAAAAAAA==)");
    EXPECT_FALSE(server.Connect());
    server.SetPortNumber(s_pSlapd->PlainPort());
    server.SetNonSecure(false);
    EXPECT_FALSE(server.Connect());

    const std::string open = "Open connection 127.0.0.1:" + std::to_string(s_pSlapd->SecurePort());
    EXPECT_EQ(ring.Count(open), 3u);
    EXPECT_EQ(ring.Count("Connection established"), 3u);
    EXPECT_EQ(ring.Count("Bind successful"), 1u);
    EXPECT_EQ(ring.Count("call ldap_unbind_s"), 1u);
    EXPECT_EQ(ring.Count("**F40000000**"), 3u);
    EXPECT_EQ(ring.Count("Bind failed with error code 49"), 1u);
    EXPECT_EQ(ring.Count("Stored password cannot be decrypted"), 1u);
    EXPECT_EQ(ring.Count("Open connection failed"), 1u);
    EXPECT_EQ(ring.Count(CSlapd::ServicePassword()), 0u);
    EXPECT_EQ(ring.Count("Service-Secret-2"), 0u);
}

TEST_F(LdapDirectory, TracesTheSearchesOfAUserAndItsPrivileges) {
    auto server = Connected();
    TlxTests::OpenTrace trace("vxbase=0x20000000\n");
    TlxTests::RingLines ring;
    const std::string dn = server->FindUser("carol");
    ASSERT_FALSE(dn.empty());
    EXPECT_TRUE(server->FindPrivilege(dn, CLDAPServerInternalOnly::readOnlyPrivilegeCNGet(), {}));

    EXPECT_EQ(ring.Count("FindUser: userSearchBase = " + server->GetUserSearchBase() + "\n"), 1u);
    EXPECT_EQ(ring.Count("FindUser: userSearchFilter = sAMAccountName=carol\n"), 1u);
    EXPECT_EQ(ring.Count("FindUser: found 1 user entries"), 1u);
    EXPECT_EQ(ring.Count("FindPrivilege: departmentsSearchFilter = member=" + dn + "\n"), 1u);
    EXPECT_EQ(ring.Count("FindPrivilege: found 1 department entries"), 1u);
    EXPECT_EQ(ring.Count("FindPrivilege: group dn = "), 1u);
    EXPECT_EQ(ring.Count("FindPrivilege: accessRole = cn=accesstolbex,ou=tolbex,"), 1u);
    EXPECT_EQ(ring.Count("FindPrivilege: privilege[0] = "), 1u);
}

TEST_F(LdapDirectory, ConnectsOnceUntilDisconnected) {
    CLDAPServerInternalOnly server("corp");
    Configure(server);
    ASSERT_TRUE(server.Connect());
    // Connected: no second bind, so the changed password is not tried.
    server.SetPassword(Stored("Service-Secret-2"));
    EXPECT_TRUE(server.Connect());
    server.Disconnect();
    EXPECT_FALSE(server.GetConnected());
    EXPECT_FALSE(server.Connect());
    server.Disconnect();
}

TEST_F(LdapDirectory, TestConnectionBindsAndLeavesTheServerDisconnected) {
    CLDAPServerInternalOnly server("corp");
    Configure(server);
    EXPECT_EQ(1u, server.TestConnection());
    EXPECT_FALSE(server.GetConnected());
    ASSERT_TRUE(server.Connect());
    EXPECT_EQ(1u, server.TestConnection());
    EXPECT_FALSE(server.GetConnected());
}

TEST_F(LdapDirectory, ACopyHoldsTheSettingsButNotTheConnection) {
    auto server = Connected();
    CLDAPServerInternalOnly copy(*server);
    EXPECT_FALSE(copy.GetConnected());
    EXPECT_TRUE(copy == *server);
    EXPECT_TRUE(server->GetConnected());
    ASSERT_TRUE(copy.Connect());
    copy = *server;
    EXPECT_FALSE(copy.GetConnected());
}

// A loopback listener whose connections the kernel accepts but nobody ever answers.
class CSilentListener {
public:
    CSilentListener() : m_Fd(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {
        sockaddr_in address{};
        address.sin_family = AF_INET;
        address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t length = sizeof address;
        if (bind(m_Fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
            listen(m_Fd, 8) != 0 ||
            getsockname(m_Fd, reinterpret_cast<sockaddr*>(&address), &length) != 0)
            throw std::runtime_error("listener failed");
        m_Port = ntohs(address.sin_port);
    }
    CSilentListener(const CSilentListener&) = delete;
    CSilentListener& operator=(const CSilentListener&) = delete;
    ~CSilentListener() { close(m_Fd); }

    unsigned Port() const { return m_Port; }
    bool SomeoneConnected() const {
        const int peer = accept(m_Fd, nullptr, nullptr);
        if (peer < 0)
            return false;
        close(peer);
        return true;
    }

private:
    int m_Fd;
    unsigned m_Port = 0;
};

TEST(LdapConnection, GivesUpOnAServerThatNeverAnswers) {
    CSilentListener listener;
    CLDAPServerInternalOnly server("corp");
    server.SetServer("127.0.0.1");
    server.SetPortNumber(listener.Port());
    server.SetNonSecure(true);
    server.SetPortNumberNonSecure(listener.Port());
    server.SetTimeOut(300);
    const auto start = std::chrono::steady_clock::now();
    EXPECT_FALSE(server.Connect());
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
    EXPECT_TRUE(listener.SomeoneConnected());
}

TEST(LdapConnection, SurvivesAServerThatGoesAway) {
    auto slapd = std::make_unique<CSlapd>();
    CLDAPServerInternalOnly server("corp");
    Configure(server, *slapd);
    ASSERT_TRUE(server.Connect());
    slapd.reset();
    // Requests to the closed connection fail instead of ending the process with SIGPIPE.
    EXPECT_EQ("", server.FindUser("alice"));
    server.Disconnect();
    EXPECT_FALSE(server.Connect());
}

TEST(LdapConnection, TestingAServerThatIsNotConfiguredSendsNothing) {
    // 0.0.0.0 would reach this machine's listener if a connection were tried.
    CSilentListener listener;
    CLDAPServerInternalOnly server("corp");
    server.SetPortNumber(listener.Port());
    server.SetNonSecure(true);
    server.SetPortNumberNonSecure(listener.Port());
    server.SetTimeOut(300);
    EXPECT_EQ(135u, server.TestConnection());
    EXPECT_FALSE(listener.SomeoneConnected());
    server.SetServer("localhost");
    EXPECT_EQ(135u, server.TestConnection());
    EXPECT_TRUE(listener.SomeoneConnected());
}

} // namespace
