// The session table on a clock the test moves: the sliding idle time, the absolute lifetime, the
// bound per user and logout; lookups that share the table; and the client types of the login's
// client id.
#include "Sessions.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using VXWEB::CHTTPSession;
using VXWEB::CSessionTable;

class SessionTableTest : public ::testing::Test {
protected:
    SessionTableTest() : table([this] { return now; }) {
        VXWEB::SESSION_LIMITS limits;
        limits.m_lifetimeSeconds = 3600;
        limits.m_perUser = 2;
        table.setLimits(limits);
    }

    std::shared_ptr<CHTTPSession> login(const std::string& user, const std::string& token,
                                        const std::string& holder = "") {
        auto session = std::make_shared<CHTTPSession>();
        session->m_userName = user;
        session->m_holder = holder.empty() ? user : holder;
        session->m_token = token;
        session->m_role = 1;
        session->m_state = 1;
        table.addSession(session);
        return session;
    }

    int64_t now = 1000;
    CSessionTable table;
};

TEST_F(SessionTableTest, AcceptsATokenIdleFor300SecondsAndRefreshesIt) {
    login("alice", "T1");
    now += 300;
    ASSERT_NE(table.getSession("T1"), nullptr);
    now += 300;
    EXPECT_NE(table.getSession("T1"), nullptr);
}

TEST_F(SessionTableTest, RefusesATokenIdleFor301SecondsAndForgetsIt) {
    login("alice", "T1");
    now += 301;
    EXPECT_EQ(table.getSession("T1"), nullptr);
    EXPECT_EQ(table.size(), 0u);
}

TEST_F(SessionTableTest, RemovesIdleSessionsAtTheLookUpOfAnyToken) {
    login("alice", "T1");
    login("bob", "T2");
    now += 200;
    ASSERT_NE(table.getSession("T2"), nullptr);
    now += 101;
    EXPECT_EQ(table.getSession("unknown"), nullptr);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_NE(table.getSession("T2"), nullptr);
}

TEST_F(SessionTableTest, EndsASessionInUseAtItsLifetime) {
    login("alice", "T1");
    for (int i = 0; i < 12; ++i) {
        now += 299;
        ASSERT_NE(table.getSession("T1"), nullptr) << i;
    }
    now += 12;
    EXPECT_NE(table.getSession("T1"), nullptr);
    now += 1;
    EXPECT_EQ(table.getSession("T1"), nullptr);
}

TEST_F(SessionTableTest, KeepsTwoLoginsOfOneUserApart) {
    login("alice", "T1");
    now += 200;
    login("alice", "T2");
    now += 101;
    EXPECT_EQ(table.getSession("T1"), nullptr);
    EXPECT_NE(table.getSession("T2"), nullptr);
}

TEST_F(SessionTableTest, EndsTheOldestSessionOfAUserBeyondTheBound) {
    login("alice", "T1");
    login("alice", "T2");
    login("bob", "B1");
    login("alice", "T3");
    EXPECT_EQ(table.getSession("T1"), nullptr);
    EXPECT_NE(table.getSession("T2"), nullptr);
    EXPECT_NE(table.getSession("T3"), nullptr);
    EXPECT_NE(table.getSession("B1"), nullptr);
}

// The bound counts by holder, not by name: tokens of the user key that name the same issuer as an
// administrator's token never end the administrator's session.
TEST_F(SessionTableTest, CountsTheBoundPerHolderNeverAcrossHoldersOfOneName) {
    login("PLMO_CLIENT_UNATT", "A1", "admin key PLMO_CLIENT_UNATT");
    for (int i = 0; i < 5; ++i)
        login("PLMO_CLIENT_UNATT", "U" + std::to_string(i), "user key PLMO_CLIENT_UNATT");
    EXPECT_NE(table.getSession("A1"), nullptr);
    EXPECT_EQ(table.getSession("U2"), nullptr);
    EXPECT_NE(table.getSession("U3"), nullptr);
    EXPECT_NE(table.getSession("U4"), nullptr);
    EXPECT_EQ(table.size(), 3u);
}

TEST_F(SessionTableTest, EndsTheSessionsOfAHolderButThoseOfTheRoleItKeeps) {
    login("alice", "T1");
    login("bob", "B1");
    login("alice", "T2")->m_role = 2;
    EXPECT_EQ(table.removeHolder("alice", 2), 1u);
    EXPECT_EQ(table.getSession("T1"), nullptr);
    EXPECT_NE(table.getSession("T2"), nullptr);
    EXPECT_EQ(table.removeHolder("alice"), 1u);
    EXPECT_EQ(table.getSession("T2"), nullptr);
    EXPECT_NE(table.getSession("B1"), nullptr);
    EXPECT_EQ(table.removeHolder("alice"), 0u);
}

TEST_F(SessionTableTest, EndsASessionAtLogout) {
    login("alice", "T1");
    EXPECT_TRUE(table.removeSession("T1"));
    EXPECT_FALSE(table.removeSession("T1"));
    EXPECT_EQ(table.getSession("T1"), nullptr);
}

TEST_F(SessionTableTest, MatchesWholeTokensOnly) {
    login("alice", "T1");
    EXPECT_EQ(table.getSession(""), nullptr);
    EXPECT_EQ(table.getSession("T"), nullptr);
    EXPECT_EQ(table.getSession("T1 "), nullptr);
    EXPECT_EQ(table.getSession("t1"), nullptr);
}

// Every request with a token looks its session up: while every session is live, no look-up takes
// the table for itself, so that the service's threads never queue behind one another there.
TEST_F(SessionTableTest, LookUpsWhileEverySessionIsLiveLeaveTheTableShared) {
    login("alice", "T1");
    login("bob", "T2");
    const size_t before = table.changes();
    for (int i = 0; i < 3; ++i) {
        now += 200;
        ASSERT_NE(table.getSession("T1"), nullptr) << i;
        ASSERT_NE(table.getSession("T2"), nullptr) << i;
        EXPECT_EQ(table.getSession("unknown"), nullptr);
        EXPECT_EQ(table.getSession(""), nullptr);
    }
    EXPECT_EQ(table.changes(), before);
    // Once one has ended, the next look-up removes it, and only that one takes the table.
    now += 200;
    ASSERT_NE(table.getSession("T1"), nullptr);
    EXPECT_EQ(table.changes(), before);
    now += 101;
    ASSERT_NE(table.getSession("T1"), nullptr);
    EXPECT_EQ(table.changes(), before + 1);
    EXPECT_EQ(table.size(), 1u);
    EXPECT_EQ(table.getSession("T2"), nullptr);
    EXPECT_EQ(table.changes(), before + 1);
}

// Lookups of one session at once, each at its own time, while other sessions end at logout: each
// finds it, and the session keeps the latest of their times, not whichever wrote last.
TEST(SessionTable, LookUpsAtOnceKeepTheLatestTimeOfUse) {
    std::atomic<int64_t> clock{1000};
    VXWEB::CSessionTable table([&clock] { return clock.fetch_add(1); });
    VXWEB::SESSION_LIMITS limits;
    limits.m_idleSeconds = 1 << 30;
    limits.m_lifetimeSeconds = 1 << 30;
    limits.m_perUser = 1000;
    table.setLimits(limits);
    auto login = [&](const std::string& user, const std::string& token) {
        auto session = std::make_shared<CHTTPSession>();
        session->m_userName = user;
        session->m_token = token;
        table.addSession(session);
        return session;
    };
    const auto session = login("alice", "T1");
    constexpr int OTHERS = 200;
    for (int i = 0; i < OTHERS; ++i)
        login("bob", "B" + std::to_string(i));
    constexpr int THREADS = 4;
    constexpr int LOOKUPS = 2000;
    std::atomic<int> missed{0};
    std::vector<std::thread> readers;
    for (int t = 0; t < THREADS; ++t)
        readers.emplace_back([&] {
            for (int i = 0; i < LOOKUPS; ++i)
                if (table.getSession("T1") != session)
                    ++missed;
        });
    std::atomic<int> removed{0};
    std::thread other([&] {
        for (int i = 0; i < OTHERS; ++i)
            removed += table.removeSession("B" + std::to_string(i));
    });
    for (std::thread& reader : readers)
        reader.join();
    other.join();
    EXPECT_EQ(missed.load(), 0);
    EXPECT_EQ(removed.load(), OTHERS);
    EXPECT_EQ(table.size(), 1u);
    // Only the lookups read the clock meanwhile: its last reading is the session's time.
    EXPECT_EQ(session->m_lastAccess.load(), clock.load() - 1);
}

TEST(ClientTypes, AreTakenFromTheExactClientId) {
    const struct {
        const char* id;
        int type;
    } cases[] = {
        {"PLMO_CLIENT_HTML5", 1},
        {"PLMO_CLIENT_CLI", 2},
        {"PLMO_CLIENT_QIRN", 3},
        {"PLMO_CLIENT_UNATT", 4},
        {"plmo_client_cli", 0},
        {"PLMO_CLIENT_CLI ", 0},
        {"", 0},
        {"PLMO%5FCLIENT_CLI", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(VXWEB::getClientType(c.id), c.type) << c.id;
}

} // namespace
