// The kept answers of the database's reads: an answer is found only for the database and state
// it was read at, the bounds hold, and readers and writers of the table may run at once.
#include "KeptAnswers.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

namespace {

using DatabaseWrapper::DatabaseDAO;
using VXWEB::CKeptAnswers;

CKeptAnswers::Answer answerOf(const std::string& text) {
    return {200, std::make_shared<const std::string>(text)};
}

TEST(KeptAnswers, AnAnswerIsFoundOnlyForItsDatabaseAndState) {
    const auto dao = std::make_shared<DatabaseDAO>("kept-a.db");
    const auto other = std::make_shared<DatabaseDAO>("kept-b.db");
    CKeptAnswers kept;
    kept.keep("/adapters", dao, {1, 7}, answerOf("[1]"));
    const struct {
        const char* target;
        const DatabaseDAO* dao;
        DatabaseDAO::DataVersion version;
        bool found;
    } cases[] = {
        {"/adapters", dao.get(), {1, 7}, true},    {"/adapters", dao.get(), {1, 8}, false},
        {"/adapters", dao.get(), {2, 7}, false},   {"/adapters", other.get(), {1, 7}, false},
        {"/adapters/1", dao.get(), {1, 7}, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.target);
        const auto found = kept.find(c.target, c.dao, c.version);
        ASSERT_EQ(found.has_value(), c.found);
        if (found) {
            EXPECT_EQ(*found->body, "[1]");
        }
    }
    // A new answer of the target takes the place of the one before.
    kept.keep("/adapters", dao, {1, 8}, answerOf("[2]"));
    EXPECT_FALSE(kept.find("/adapters", dao.get(), {1, 7}));
    ASSERT_TRUE(kept.find("/adapters", dao.get(), {1, 8}));
    EXPECT_EQ(*kept.find("/adapters", dao.get(), {1, 8})->body, "[2]");
}

TEST(KeptAnswers, PastTheBoundOfTargetsWhatIsKeptStartsAnew) {
    const auto dao = std::make_shared<DatabaseDAO>("kept-a.db");
    CKeptAnswers kept;
    for (std::size_t i = 0; i < CKeptAnswers::MAX_TARGETS; ++i)
        kept.keep("/pds/" + std::to_string(i), dao, {1, 1}, answerOf("{}"));
    EXPECT_TRUE(kept.find("/pds/0", dao.get(), {1, 1}));
    kept.keep("/pds/new", dao, {1, 1}, answerOf("{}"));
    EXPECT_FALSE(kept.find("/pds/0", dao.get(), {1, 1}));
    EXPECT_TRUE(kept.find("/pds/new", dao.get(), {1, 1}));
}

// Readers keep sending a body that a writer replaced or dropped meanwhile; the sanitizers see a
// reader that reads the table while it changes, or a body freed under a reader.
TEST(KeptAnswers, ReadersAndWritersMayRunAtOnce) {
    const auto dao = std::make_shared<DatabaseDAO>("kept-a.db");
    CKeptAnswers kept;
    constexpr int TARGETS = 64, ROUNDS = 2000;
    std::atomic<int> writersLeft{2};
    std::atomic<long> found{0};
    std::vector<std::thread> threads;
    for (int w = 0; w < 2; ++w)
        threads.emplace_back([&, w] {
            for (int r = 0; r < ROUNDS; ++r) {
                const int target = (r * 7 + w) % TARGETS;
                kept.keep("/t/" + std::to_string(target), dao, {1, r % 3},
                          answerOf(std::string(static_cast<std::size_t>(64 + target),
                                               w == 0 ? 'a' : 'b')));
            }
            --writersLeft;
        });
    for (int reader = 0; reader < 4; ++reader)
        threads.emplace_back([&, reader] {
            // Every reader reads while the writers write, and at least once after.
            bool last = false;
            for (int r = 0; !last; ++r) {
                last = writersLeft == 0;
                for (int v = 0; v < 3; ++v) {
                    const auto answer = kept.find("/t/" + std::to_string((r + reader) % TARGETS),
                                                  dao.get(), {1, v});
                    if (answer) {
                        const std::string& body = *answer->body;
                        ASSERT_GE(body.size(), 64u);
                        EXPECT_EQ(body.find_first_not_of(body[0]), std::string::npos);
                        ++found;
                    }
                }
            }
        });
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_GT(found, 0);
}

} // namespace
