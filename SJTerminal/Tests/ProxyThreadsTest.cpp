// Sessions on eight threads at once: each builds and drops objects of its own while all of them
// copy and drop handles on the shared prototypes and constants. Under ThreadSanitizer a counted
// shared proxy is a data race; without it, a count that went wrong frees a constant.
#include "SjtTestSupport.h"

#include <atomic>
#include <thread>
#include <vector>

namespace SjtTests {
namespace {

using namespace SJT;
using namespace SJT::Internals;

TEST(ProxyThreads, SessionsOnEightThreadsShareTheConstantsAndNullHandles) {
    constexpr int kThreads = 8;
    constexpr int kRounds = 200;
    std::atomic<int> ready{0};
    std::atomic<int> failures{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&] {
            CTsc_ tsc;
            CTscScope scope(tsc);
            ScriptedClient client;
            tsc.SetExchange(&client);
            tsc.BeginInitScript();
            ++ready;
            while (ready.load() < kThreads) {
            }
            for (int round = 0; round < kRounds; ++round) {
                PJSplitPane split;
                Make(split);
                PJPanel left;
                Make(left);
                split.add(left, PJSplitPane::LEFT);
                PString copy = PJSplitPane::RIGHT;
                PInteger layer = PJLayeredPane::FRAME_CONTENT_LAYER;
                PJLayeredPane pane;
                Make(pane);
                pane.add(split, layer);
                const PJPanel& null = CNull();
                PJPanel nothing = null;
                copy.Release();
                if (round % 50 == 49)
                    client.Run(tsc.CompleteEvent()), tsc.BeginScript();
            }
            client.Run(tsc.CompleteEvent());
            if (!client.Unrecognised().empty() || !client.Errors().empty())
                ++failures;
        });
    }
    for (std::thread& thread : threads)
        thread.join();
    EXPECT_EQ(failures.load(), 0);
    // The constants are still whole and uncounted.
    EXPECT_EQ(PJSplitPane::RIGHT.GetProxy()->m_RefCount, 1);
    EXPECT_EQ(PJLayeredPane::FRAME_CONTENT_LAYER.GetProxy()->m_RefCount, 1);
    EXPECT_EQ(PJSplitPane::RIGHT.GetProxy()->m_Kind, CJavaProxy::CONSTANT);
    EXPECT_EQ(PJPanel_::Prototype().m_RefCount, 1);
}

TEST(ProxyThreads, AConstantHandleOutlivesEveryReleaseOfItsCopies) {
    for (int i = 0; i < 3; ++i) {
        PString copy = PJScrollPane::VIEWPORT;
        // A copy counts nothing on the shared proxy.
        EXPECT_EQ(PJScrollPane::VIEWPORT.GetProxy()->m_RefCount, 1);
        copy.Release();
        EXPECT_TRUE(PJScrollPane::VIEWPORT.IsValid());
        EXPECT_EQ(copy.GetProxy(), &PString_::Prototype());
    }
    EXPECT_EQ(PJScrollPane::VIEWPORT.GetProxy()->m_RefCount, 1);
}

} // namespace
} // namespace SjtTests
