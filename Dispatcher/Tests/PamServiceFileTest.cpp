// Tests of the PAM file that is shipped (pam/vxservice): with the system's own common-auth and
// common-account, pam_unix checks alice's password against the hash that nss_wrapper serves from
// Tests/data/passwd (WrappedMain.cpp sets both up).
#include "Linux/DpAccounts_Linux.h"

#include <gtest/gtest.h>

namespace {

TEST(ShippedPamService, LetsTheRightPasswordInAndKeepsAWrongOneOut) {
    const auto right = DP::Linux::Logon("alice", "alice-secret");
    ASSERT_TRUE(right.account) << right.reason;
    EXPECT_EQ(right.account->name, "alice");

    const auto wrong = DP::Linux::Logon("alice", "alice-secreT");
    EXPECT_FALSE(wrong.account);
    EXPECT_FALSE(wrong.reason.empty());
}

} // namespace
