// The back-off of repeated login failures of one user name, on a clock (milliseconds) the test
// moves.
#include "Login.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VXWEB::CLoginBackoff;

class LoginBackoffTest : public ::testing::Test {
protected:
    void fail(const std::string& name, int times) {
        for (int i = 0; i < times; ++i)
            backoff.failed(name);
    }

    int64_t now = 5000000;
    CLoginBackoff backoff{[this] { return now; }};
};

TEST_F(LoginBackoffTest, LetsAFewFailuresPassWithoutHold) {
    fail("alice", 2);
    EXPECT_TRUE(backoff.allowed("alice"));
    fail("alice", 1);
    EXPECT_FALSE(backoff.allowed("alice"));
    EXPECT_TRUE(backoff.allowed("bob"));
}

TEST_F(LoginBackoffTest, DoublesTheHoldUpToItsLongest) {
    const int64_t holds[] = {1, 2, 4, 8, 16, 32, 60, 60};
    for (int64_t hold : holds) {
        fail("alice", hold == 1 ? 3 : 1);
        EXPECT_FALSE(backoff.allowed("alice")) << hold;
        now += hold * 1000 - 1;
        EXPECT_FALSE(backoff.allowed("alice")) << hold;
        now += 1;
        EXPECT_TRUE(backoff.allowed("alice")) << hold;
    }
}

TEST_F(LoginBackoffTest, ForgetsFailuresAfterASuccess) {
    fail("alice", 5);
    backoff.succeeded("alice");
    EXPECT_TRUE(backoff.allowed("alice"));
    fail("alice", 2);
    EXPECT_TRUE(backoff.allowed("alice"));
}

TEST_F(LoginBackoffTest, ForgetsOldFailures) {
    fail("alice", 2);
    now += CLoginBackoff::FORGET_AFTER * 1000 + 1;
    fail("alice", 1);
    EXPECT_TRUE(backoff.allowed("alice"));
}

TEST_F(LoginBackoffTest, KeepsABoundedNumberOfNames) {
    fail("alice", 3);
    for (size_t i = 0; i < CLoginBackoff::MAX_NAMES + 10; ++i) {
        now += 1;
        backoff.failed("name" + std::to_string(i));
    }
    // The oldest names made room; the newest are still counted.
    EXPECT_TRUE(backoff.allowed("alice"));
    fail("name" + std::to_string(CLoginBackoff::MAX_NAMES + 9), 2);
    EXPECT_FALSE(backoff.allowed("name" + std::to_string(CLoginBackoff::MAX_NAMES + 9)));
}

} // namespace
