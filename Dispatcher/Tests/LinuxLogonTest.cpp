// Tests of logins and group answers against made-up accounts: pam_matrix checks the passwords of
// Tests/data/passdb for the service "vxservice", and nss_wrapper serves Tests/data/passwd and
// Tests/data/group (WrappedMain.cpp sets both up). In those files alice belongs to raidadmins and
// to "EXAMPLE\RaidUsers", bob belongs to the group of gid 0, erin has gid 0 as her primary group,
// carol may not use the service, and dave has a password but no account.
#include "AccountTestSupport.h"
#include "Linux/DpAccounts_Linux.h"

#include <gtest/gtest.h>
#include <security/pam_appl.h>

#include <string>
#include <string_view>
#include <vector>

namespace {

using AccountTestSupport::GroupNames;
using AccountTestSupport::IdGroupNames;
using DP::Linux::FindAccount;
using DP::Linux::Logon;
using namespace std::string_view_literals;

TEST(Logon, TheRightPasswordLogsTheAccountIn) {
    const auto result = Logon("alice", "alice-secret");
    ASSERT_TRUE(result.account) << result.reason;
    EXPECT_EQ(result.pamCode, PAM_SUCCESS);
    EXPECT_EQ(result.account->name, "alice");
    EXPECT_EQ(result.account->uid, 1001U);
    EXPECT_EQ(GroupNames(*result.account), IdGroupNames("alice"));
}

TEST(Logon, ADotAndBackslashNameTheLocalAccount) {
    const auto result = Logon(".\\alice", "alice-secret");
    ASSERT_TRUE(result.account) << result.reason;
    EXPECT_EQ(result.account->name, "alice");
}

TEST(Logon, RefusesWithoutAnAccount) {
    struct Case {
        const char* what;
        std::string_view user;
        std::string_view password;
        int pamCode;
    };
    const Case cases[] = {
        {"a wrong password", "alice", "wrong", PAM_AUTH_ERR},
        {"another user's password", "alice", "bob-secret", PAM_AUTH_ERR},
        {"an empty password", "alice", "", PAM_AUTH_ERR},
        {"a password that only begins right", "alice", "alice-secret\0x"sv, PAM_AUTH_ERR},
        {"a user PAM does not know", "zoe", "alice-secret", PAM_AUTH_ERR},
        {"no user name", "", "alice-secret", PAM_USER_UNKNOWN},
        {"a user name cut by a zero byte", "alice\0x"sv, "alice-secret", PAM_AUTH_ERR},
        {"an account that may not use the service", "carol", "carol-secret", PAM_PERM_DENIED},
        {"a password without an account", "dave", "dave-secret", PAM_USER_UNKNOWN},
    };
    for (const Case& c : cases) {
        const auto result = Logon(c.user, c.password);
        EXPECT_FALSE(result.account) << c.what;
        EXPECT_EQ(result.pamCode, c.pamCode) << c.what << ": " << result.reason;
        EXPECT_FALSE(result.reason.empty()) << c.what;
    }
}

// The check of a login that stands asks PAM's account management without the password: it finds
// the accounts that logged in, and refuses those that may not log in or have no account.
TEST(CheckLogon, AsksAgainWithoutThePassword) {
    const auto alice = DP::Linux::CheckLogon("alice");
    ASSERT_TRUE(alice.account) << alice.reason;
    EXPECT_EQ(GroupNames(*alice.account), IdGroupNames("alice"));
    const struct {
        std::string_view user;
        int pamCode;
    } refused[] = {
        {"carol", PAM_PERM_DENIED},
        {"dave", PAM_USER_UNKNOWN},
        {"", PAM_USER_UNKNOWN},
        {"alice\0x"sv, PAM_USER_UNKNOWN},
    };
    for (const auto& c : refused) {
        const auto result = DP::Linux::CheckLogon(c.user);
        EXPECT_FALSE(result.account) << c.user;
        EXPECT_EQ(result.pamCode, c.pamCode) << c.user << ": " << result.reason;
    }
}

TEST(CheckLogon, APasswordWithAnExclamationMarkInFrontIsLocked) {
    const struct {
        std::string_view password;
        bool locked;
    } cases[] = {{"!$6$salt$hash", true},
                 {"!", true},
                 {"!!", true},
                 {"$6$salt$hash", false},
                 {"*", false},
                 {"", false},
                 {"x", false},
                 {"$6$a!b", false}};
    for (const auto& c : cases)
        EXPECT_EQ(DP::Linux::PasswordLocked(c.password), c.locked) << c.password;
}

TEST(Logon, ReasonsNeverShowThePassword) {
    const auto result = Logon("alice", "Tr0ub4dor&3");
    ASSERT_FALSE(result.account);
    EXPECT_EQ(result.reason.find("Tr0ub4dor"), std::string::npos) << result.reason;
}

TEST(Accounts, GroupsAreThoseIdReports) {
    for (const char* user : {"root", "alice", "bob", "carol", "erin"}) {
        const auto account = FindAccount(user);
        ASSERT_TRUE(account) << user;
        EXPECT_EQ(GroupNames(*account), IdGroupNames(user)) << user;
    }
}

TEST(Accounts, AnAccountTheNameServiceDoesNotKnowIsNotFound) {
    EXPECT_FALSE(FindAccount("dave"));
    EXPECT_FALSE(FindAccount(""));
    EXPECT_FALSE(FindAccount("alice\0"sv));
    EXPECT_FALSE(FindAccount(static_cast<uid_t>(4242)));
}

TEST(Accounts, AdministratorsAreUidZeroAndMembersOfGidZero) {
    const struct {
        const char* user;
        bool administrator;
    } cases[] = {{"root", true}, {"bob", true}, {"erin", true}, {"alice", false}, {"carol", false}};
    for (const auto& c : cases) {
        const auto account = FindAccount(c.user);
        ASSERT_TRUE(account) << c.user;
        EXPECT_EQ(DP::Linux::IsAdministrator(*account), c.administrator) << c.user;
    }
}

TEST(Accounts, GroupMembershipComparesTheNameAfterTheDomainExactly) {
    const auto alice = FindAccount("alice");
    ASSERT_TRUE(alice);
    const struct {
        std::string_view group;
        bool member;
    } cases[] = {
        {"raidadmins", true},  {"RaidUsers", true},  {"alice", true},
        {"RaidAdmins", false}, {"raidusers", false}, {"EXAMPLE\\RaidUsers", false},
        {"", false},           {"root", false},      {"raidadmin", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DP::Linux::IsGroupMember(*alice, c.group), c.member) << c.group;
    }
}

TEST(Accounts, AccountsOfAUidAndOfItsNameAreTheSame) {
    const auto byName = FindAccount("bob");
    const auto byUid = FindAccount(static_cast<uid_t>(1002));
    ASSERT_TRUE(byName);
    ASSERT_TRUE(byUid);
    EXPECT_EQ(byUid->name, "bob");
    EXPECT_EQ(byUid->gid, byName->gid);
    EXPECT_EQ(GroupNames(*byUid), GroupNames(*byName));
}

} // namespace
