// Tests of account and group look-ups against this machine's own name service: the groups of each
// local account are the ones `id -Gn` reports, and root, not the unprivileged account 65534, is an
// administrator.
#include "AccountTestSupport.h"
#include "Linux/DpAccounts_Linux.h"

#include <gtest/gtest.h>
#include <pwd.h>

#include <string>
#include <vector>

namespace {

using AccountTestSupport::GroupNames;
using AccountTestSupport::IdGroupNames;
using DP::Linux::FindAccount;

// The accounts of the local account file, a few dozen at most.
std::vector<std::string> LocalAccounts() {
    std::vector<std::string> names;
    setpwent();
    for (passwd* entry = getpwent(); entry != nullptr && names.size() < 40; entry = getpwent()) {
        names.emplace_back(entry->pw_name);
    }
    endpwent();
    return names;
}

TEST(SystemAccounts, GroupsAreThoseIdReports) {
    const std::vector<std::string> names = LocalAccounts();
    ASSERT_FALSE(names.empty());
    for (const std::string& name : names) {
        const auto account = FindAccount(name);
        ASSERT_TRUE(account) << name;
        EXPECT_EQ(account->name, name);
        EXPECT_EQ(GroupNames(*account), IdGroupNames(name)) << name;
    }
}

TEST(SystemAccounts, RootIsAnAdministratorAndTheUnprivilegedAccountIsNot) {
    const auto root = FindAccount(static_cast<uid_t>(0));
    ASSERT_TRUE(root);
    EXPECT_TRUE(DP::Linux::IsAdministrator(*root));

    const auto nobody = FindAccount(static_cast<uid_t>(65534));
    ASSERT_TRUE(nobody) << "no account of uid 65534";
    EXPECT_EQ(nobody->uid, 65534U);
    EXPECT_FALSE(DP::Linux::IsAdministrator(*nobody));
    const auto byName = FindAccount(nobody->name);
    ASSERT_TRUE(byName);
    EXPECT_EQ(byName->uid, 65534U);
}

} // namespace
