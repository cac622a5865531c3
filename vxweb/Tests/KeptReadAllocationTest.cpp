// A read whose answer is kept, answered in the process as the service port asks for it: the
// answer's header fields are the listener's, and a repeated read builds none of them again, since
// every block it takes is a turn at the allocator's arenas that the port's serving threads share.
#include "AllocationCount.h"
#include "DpRestForward.h"
#include "HandlerDatabase.h"
#include "REST.h"
#include "RequestFrame.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

using TLX::Http::HEADER_FIELD;

const char TOKEN[] = "KeptReadToken0000000000000000001";

class KeptReadAllocations : public VxWebTest::HandlerDatabaseTest {
protected:
    void SetUp() override {
        HandlerDatabaseTest::SetUp();
        auto session = std::make_shared<VXWEB::CHTTPSession>();
        session->m_userName = TOKEN;
        session->m_token = TOKEN;
        session->m_role = 2;
        VXWEB::REST::getInstance()->addSession(session);
    }

    // The read as the port hands it on, and what the port writes of the answer's header fields.
    static DP::REST_EXCHANGE Read(const std::string& target, const char* origin) {
        DP::REST_EXCHANGE exchange;
        exchange.Method = "GET";
        exchange.Target = target;
        exchange.Headers = {{"Host", "localhost:34246"},
                            {"Authorization", std::string("Bearer ") + TOKEN}};
        if (origin)
            exchange.Headers.push_back({"Origin", origin});
        return exchange;
    }
    static std::string Fields(const DP::REST_ANSWER& answer) {
        static const std::vector<HEADER_FIELD> none;
        return TLX::Http::WriteHead("", answer.KeptHeaders ? *answer.KeptHeaders : none,
                                    answer.Headers, {});
    }
};

TEST_F(KeptReadAllocations, ARepeatedReadKeepsTheListenersFieldsAndBuildsNoneOfThemAgain) {
    addAdapter(0, -1, 100, "9005", "Adapter zero");
    for (const char* origin : {static_cast<const char*>(nullptr), "https://gui.example"}) {
        SCOPED_TRACE(origin ? origin : "no origin");
        const DP::REST_EXCHANGE exchange = Read("/api/v1/adapters", origin);
        // The first read is answered by the full path, which keeps its answer; the second is
        // answered from what was kept.
        DP::REST_ANSWER full, kept;
        ASSERT_TRUE(VXWEB::serveInProcess(exchange, full));
        ASSERT_TRUE(VXWEB::serveInProcess(exchange, kept));
        ASSERT_EQ(kept.Status, 200u);
        EXPECT_EQ(Fields(kept), Fields(full));
        for (int round = 0; round < 2; ++round) {
            SCOPED_TRACE(round);
            DP::REST_ANSWER again;
            const std::size_t before = VxTest::AllocationsOfThisThread();
            ASSERT_TRUE(VXWEB::serveInProcess(exchange, again));
            // The read's own blocks (its target, its token, the look-up) are some six; building
            // the fields' names and values and their list took some fourteen more.
            EXPECT_LE(VxTest::AllocationsOfThisThread() - before, 8u);
            EXPECT_EQ(Fields(again), Fields(full));
            EXPECT_EQ(*again.KeptBody, *full.KeptBody);
        }
    }
}

TEST_F(KeptReadAllocations, ARepeatedReadOfALongAnswerTakesNoBlockBeyondTheThreadsCache) {
    // An answer far longer than a block of the thread's cache, as a list of many records is.
    for (int number = 0; number < 200; ++number)
        addAdapter(number, -1, 100 + number, "9005", "Adapter " + std::to_string(number));
    const DP::REST_EXCHANGE exchange = Read("/api/v1/adapters", "https://gui.example");
    DP::REST_ANSWER full, kept;
    ASSERT_TRUE(VXWEB::serveInProcess(exchange, full));
    ASSERT_TRUE(VXWEB::serveInProcess(exchange, kept));
    ASSERT_GT(full.KeptBody->size(), 4 * VxTest::THREAD_CACHE_MOST)
        << full.KeptBody->substr(0, 300);
    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        DP::REST_ANSWER again;
        const std::size_t before = VxTest::LargeAllocationsOfThisThread();
        ASSERT_TRUE(VXWEB::serveInProcess(exchange, again));
        EXPECT_EQ(VxTest::LargeAllocationsOfThisThread() - before, 0u);
        EXPECT_EQ(*again.KeptBody, *full.KeptBody);
    }
}

// Whether a read is an administrator's is told to the port, which keeps a reserve of its
// connections for administrators who have logged in: a read with the token of an administrator's
// session, whether its answer was kept or not, and never a read with a user's token or after one.
TEST_F(KeptReadAllocations, AReadWithAnAdministratorsTokenIsToldAsAnAdministrators) {
    addAdapter(0, -1, 100, "9005", "Adapter zero");
    const char ADMINISTRATOR[] = "KeptReadToken0000000000000000002";
    auto session = std::make_shared<VXWEB::CHTTPSession>();
    session->m_userName = ADMINISTRATOR;
    session->m_token = ADMINISTRATOR;
    session->m_role = 1;
    VXWEB::REST::getInstance()->addSession(session);
    DP::REST_EXCHANGE administrators = Read("/api/v1/adapters", nullptr);
    administrators.Headers[1].m_Value = std::string("Bearer ") + ADMINISTRATOR;
    const DP::REST_EXCHANGE users = Read("/api/v1/adapters", nullptr);
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "answer made" : "answer kept");
        DP::REST_ANSWER answer;
        ASSERT_TRUE(VXWEB::serveInProcess(administrators, answer));
        ASSERT_EQ(answer.Status, 200u);
        EXPECT_TRUE(answer.Administrator);
        DP::REST_ANSWER user;
        ASSERT_TRUE(VXWEB::serveInProcess(users, user));
        ASSERT_EQ(user.Status, 200u);
        EXPECT_FALSE(user.Administrator);
    }
}

} // namespace
