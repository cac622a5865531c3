// The back-off of repeated login failures of one user name from one caller, on a clock
// (milliseconds) the test moves.
#include "Login.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VXWEB::CLoginBackoff;

class LoginBackoffTest : public ::testing::Test {
protected:
    void fail(const std::string& name, int times, const std::string& address = HERE) {
        for (int i = 0; i < times; ++i)
            backoff.failed(address, name);
    }
    bool allowed(const std::string& name, const std::string& address = HERE) {
        return backoff.allowed(address, name);
    }

    static inline const std::string HERE = "192.0.2.10";

    int64_t now = 5000000;
    CLoginBackoff backoff{[this] { return now; }};
};

TEST_F(LoginBackoffTest, LetsAFewFailuresPassWithoutHold) {
    fail("alice", 2);
    EXPECT_TRUE(allowed("alice"));
    fail("alice", 1);
    EXPECT_FALSE(allowed("alice"));
    EXPECT_TRUE(allowed("bob"));
}

TEST_F(LoginBackoffTest, HoldsBackOnlyTheCallerWhoseFailuresTheyWere) {
    // Another caller's guesses never keep the account's owner out: one failure a minute from
    // anywhere would otherwise lock any named user out for good.
    fail("alice", 5, "198.51.100.7");
    EXPECT_FALSE(allowed("alice", "198.51.100.7"));
    EXPECT_TRUE(allowed("alice", HERE));
    EXPECT_TRUE(allowed("alice", "::1"));
    EXPECT_TRUE(allowed("bob", "198.51.100.7"));
    // A name and an address never spell another pair.
    fail("b", 3, "a");
    EXPECT_TRUE(allowed("", "ab"));
    EXPECT_FALSE(allowed("b", "a"));
    backoff.succeeded(HERE, "alice");
    EXPECT_FALSE(allowed("alice", "198.51.100.7"));
}

TEST_F(LoginBackoffTest, DoublesTheHoldUpToItsLongest) {
    const int64_t holds[] = {1, 2, 4, 8, 16, 32, 60, 60};
    for (int64_t hold : holds) {
        fail("alice", hold == 1 ? 3 : 1);
        EXPECT_FALSE(allowed("alice")) << hold;
        now += hold * 1000 - 1;
        EXPECT_FALSE(allowed("alice")) << hold;
        now += 1;
        EXPECT_TRUE(allowed("alice")) << hold;
    }
}

TEST_F(LoginBackoffTest, ForgetsFailuresAfterASuccess) {
    fail("alice", 5);
    backoff.succeeded(HERE, "alice");
    EXPECT_TRUE(allowed("alice"));
    fail("alice", 2);
    EXPECT_TRUE(allowed("alice"));
}

TEST_F(LoginBackoffTest, ForgetsOldFailures) {
    fail("alice", 2);
    now += CLoginBackoff::FORGET_AFTER * 1000 + 1;
    fail("alice", 1);
    EXPECT_TRUE(allowed("alice"));
}

TEST_F(LoginBackoffTest, KeepsABoundedNumberOfNames) {
    fail("alice", 3);
    for (size_t i = 0; i < CLoginBackoff::MAX_NAMES + 10; ++i) {
        now += 1;
        backoff.failed(HERE, "name" + std::to_string(i));
    }
    // The oldest names made room; the newest are still counted.
    EXPECT_TRUE(allowed("alice"));
    fail("name" + std::to_string(CLoginBackoff::MAX_NAMES + 9), 2);
    EXPECT_FALSE(allowed("name" + std::to_string(CLoginBackoff::MAX_NAMES + 9)));
}

} // namespace
