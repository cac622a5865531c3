// Kept-alive REST reads through the service port, answered by a server of this process from a body
// and header fields it keeps: once the connection and the serving thread have what they need, a
// read takes no block larger than the allocator's per-thread cache. Such a block is a turn at the
// arenas, which the port's serving threads share, and under many clients they queue there.
#include "AllocationCount.h"
#include "DispatcherFixture.h"
#include "Loopback.h"
#include "LoopbackSupport.h"

#include "DpRestForward.h"

#include <sys/socket.h>
#include <unistd.h>

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace DpTests {
namespace {

using TLX::Http::HEADER_FIELD;

// Where a serving thread stood when the server was called on it: the blocks beyond the cache it
// had taken so far.
struct SERVED {
    std::thread::id Thread;
    std::size_t Large;
};

// The kept bytes the server answers with, one answer's body per case, and the reads it served.
struct KEPT {
    std::shared_ptr<const std::string> Body;
    std::shared_ptr<const std::vector<HEADER_FIELD>> Fields;
    std::mutex Sync;
    // Room made beforehand: the server takes no block for its tally.
    std::vector<SERVED> Served;
};

KEPT& Kept() {
    static KEPT kept;
    return kept;
}

bool ServeKept(const DP::REST_EXCHANGE&, DP::REST_ANSWER& answer) noexcept {
    KEPT& kept = Kept();
    std::lock_guard<std::mutex> lock(kept.Sync);
    kept.Served.push_back({std::this_thread::get_id(), VxTest::LargeAllocationsOfThisThread()});
    answer.Status = 200;
    answer.Reason = "OK";
    answer.KeptHeaders = kept.Fields;
    answer.KeptBody = kept.Body;
    return true;
}

class KeptAnswerAllocations : public DispatcherTest {
protected:
    void SetUp() override {
        DispatcherTest::SetUp();
        WriteSettings("DefaultPage=index.html\nRESTPort=" + std::to_string(m_Rest.Port()) +
                          "\nDefaultComputerName=localhost\nModules=A\nAllowHTTP=1\n",
                      ModuleSection("A", "dptest_a", MODULE_A, 0, "PrivateURL=/a/", 1));
        ASSERT_EQ(Start(), 1u);
        // Fields as long as the REST answers' own.
        Kept().Fields = std::make_shared<const std::vector<HEADER_FIELD>>(std::vector<HEADER_FIELD>{
            {"Access-Control-Allow-Headers", "Authorization, Content-Type, Accept"},
            {"Access-Control-Allow-Methods", "GET, POST, PUT, PATCH, DELETE, OPTIONS"},
            {"Content-Type", "application/json"},
            {"Strict-Transport-Security", "max-age=63072000; includeSubDomains; preload"}});
        DP::ServeRestInProcess(static_cast<uint16_t>(m_Rest.Port()), ServeKept);
    }
    void TearDown() override {
        DP::EndRestInProcess(ServeKept);
        DispatcherTest::TearDown();
    }

    // A kept-alive connection to the port, handed over as the service host does.
    int Connect() {
        int client = m_Listener.Connect();
        EXPECT_GE(client, 0);
        int accepted = m_Listener.Accept();
        EXPECT_GE(accepted, 0);
        EXPECT_EQ(m_pDispatcher->NewConnection(accepted), 1u);
        return client;
    }

    // One read on the connection; the whole answer, read until its body's end into room made
    // beforehand, so that the client's own blocks are not counted.
    const std::string& Read(int client, size_t length) {
        static const char REQUEST[] = "GET /api/v1/adapters HTTP/1.1\r\nHost: localhost\r\n"
                                      "Authorization: Bearer KeptAnswerToken000000000000001\r\n"
                                      "Connection: keep-alive\r\n\r\n";
        ::send(client, REQUEST, sizeof(REQUEST) - 1, MSG_NOSIGNAL);
        std::string& answer = m_Answer;
        answer.clear();
        char piece[1024];
        while (answer.size() < length) {
            ssize_t n = ::recv(client, piece, sizeof(piece), 0);
            if (n <= 0)
                break;
            answer.append(piece, static_cast<size_t>(n));
        }
        return answer;
    }

    CLoopbackListener m_Listener;
    std::string m_Answer = std::string(65536, '\0');
    // Nothing listens there: only the server of this process can answer.
    const VxTest::RefusingPort m_Rest;
};

// More than twice the most threads the intake runs.
constexpr unsigned READS = 2 * 64 + 8;

TEST_F(KeptAnswerAllocations, AKeptReadTakesNoBlockBeyondTheThreadsCacheAndSendsItsBytesAsKept) {
    // A body in the head's write, one past the cache's blocks, and one after a larger answer on
    // the same connection, whose bytes must not show through.
    const struct {
        const char* name;
        size_t length;
        char fill;
    } cases[] = {{"small", 200, 's'}, {"large", 9000, 'l'}, {"small after large", 300, 'a'}};
    const int client = Connect();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string body(c.length, c.fill);
        std::string expected = "HTTP/1.1 200 OK\r\n";
        for (const HEADER_FIELD& field : *Kept().Fields)
            expected += field.m_Name + ": " + field.m_Value + "\r\n";
        expected += "Connection: Keep-Alive\r\nContent-Length: " + std::to_string(c.length) +
                    "\r\n\r\n" + body;
        {
            std::lock_guard<std::mutex> lock(Kept().Sync);
            Kept().Body = std::make_shared<const std::string>(body);
            Kept().Served.clear();
            Kept().Served.reserve(READS);
        }
        for (unsigned read = 0; read < READS; ++read)
            ASSERT_EQ(Read(client, expected.size()), expected) << read;
        // The port's threads take the reads in turns. A thread's first answer may make what it
        // keeps; from its second serve to its last, its answers took no block beyond the cache.
        std::map<std::thread::id, std::vector<std::size_t>> byThread;
        {
            std::lock_guard<std::mutex> lock(Kept().Sync);
            ASSERT_EQ(Kept().Served.size(), READS);
            for (const SERVED& served : Kept().Served)
                byThread[served.Thread].push_back(served.Large);
        }
        unsigned compared = 0;
        for (const auto& [thread, large] : byThread)
            if (large.size() >= 3) {
                EXPECT_EQ(large.back() - large[1], 0u) << large.size() << " reads on a thread";
                ++compared;
            }
        // More reads than the intake ever has threads: one of them took several.
        EXPECT_GT(compared, 0u);
    }
    ::close(client);
}

} // namespace
} // namespace DpTests
