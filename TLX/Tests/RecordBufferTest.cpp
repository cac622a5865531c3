// The record buffers that each thread keeps for OpenSSL, in a program that asks for them before
// OpenSSL's first block, as the service does: which blocks are kept and served again, one a
// thread, freed when the thread ends; and a connection secured as the service port secures its
// connections, which gives its buffers back after every record and, on a thread that served it
// before, takes none from the allocator anew.
#include "SslOwnClient.h"

#include <openssl/crypto.h>

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <thread>

namespace {

using namespace TlxTests;
using TLX::Sockets::RecordBuffersTaken;
using TLX::Sockets::ThreadKeepsRecordBuffer;

const bool g_bKept = TLX::Sockets::KeepRecordBuffers();

// Runs what is given on a thread of its own, which starts without a kept buffer.
template <typename F>
void OnNewThread(F&& work) {
    std::thread([&] {
        TLX::Threading::CCallBackGuard guard;
        ASSERT_FALSE(ThreadKeepsRecordBuffer());
        work();
    }).join();
}

TEST(RecordBuffers, AreKeptWhenAskedForBeforeOpenSslsFirstBlock) {
    EXPECT_TRUE(g_bKept);
    EXPECT_TRUE(TLX::Sockets::RecordBuffersKept());
}

TEST(RecordBuffers, AThreadKeepsOneBlockOfARecordsSizeAndServesAnyRecordBufferFromIt) {
    // OpenSSL 3's read and write buffers, and the bounds of what counts as one. A block a little
    // larger than a record buffer is kept as well when freed: it serves any of them.
    const struct {
        size_t size;
        bool record;
        bool kept;
    } cases[] = {{100, false, false},  {16383, false, false}, {16384, true, true},
                 {16584, true, true},  {16712, true, true},   {17408, true, true},
                 {17409, false, true}, {65536, false, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.size);
        OnNewThread([&] {
            const size_t taken = RecordBuffersTaken();
            void* first = OPENSSL_malloc(c.size);
            ASSERT_NE(first, nullptr);
            EXPECT_EQ(RecordBuffersTaken(), taken + (c.record ? 1 : 0));
            OPENSSL_free(first);
            EXPECT_EQ(ThreadKeepsRecordBuffer(), c.kept);
            if (!c.kept)
                return;
            // Whichever buffer comes next, the kept block serves it, whole.
            for (size_t next : {size_t{16712}, size_t{16584}, size_t{17408}}) {
                char* again = static_cast<char*>(OPENSSL_malloc(next));
                EXPECT_EQ(again, first);
                EXPECT_FALSE(ThreadKeepsRecordBuffer());
                again[next - 1] = 'x';
                OPENSSL_free(again);
            }
            EXPECT_EQ(RecordBuffersTaken(), taken + (c.record ? 1 : 0));
        });
    }
}

TEST(RecordBuffers, AThreadKeepsOneAndGivesTheRestBack) {
    OnNewThread([] {
        void* first = OPENSSL_malloc(16712);
        void* second = OPENSSL_malloc(16584);
        const long long held = HeapInUse();
        OPENSSL_free(first);
        OPENSSL_free(second);
        EXPECT_TRUE(ThreadKeepsRecordBuffer());
        // One block of a record's size went back to the allocator, the other stays kept (the
        // thread's first keep takes a few bytes for the end of its thread).
        const long long freed = held - HeapInUse();
        EXPECT_GT(freed, 16384);
        EXPECT_LT(freed, 2 * 16384);
    });
}

TEST(RecordBuffers, AThreadThatEndsFreesTheBlockItKept) {
    const long long before = HeapInUse();
    OnNewThread([] {
        OPENSSL_free(OPENSSL_malloc(16712));
        EXPECT_TRUE(ThreadKeepsRecordBuffer());
    });
    EXPECT_LT(HeapInUse() - before, 4096);
}

// The service port's connection secured step by step.
class KeptRecordBuffers : public StepwiseOwnClient {};

TEST_F(KeptRecordBuffers,
       ASecuredConnectionGivesItsBuffersBackAfterEveryRecordToTheThreadServingIt) {
    ASSERT_TRUE(g_bKept);
    ASSERT_TRUE(m_Socket.IsSecure());
    Exchange("request 1", "answer 1");
    // The port's threads take a connection's requests in turns. A thread that has served it keeps
    // the buffer the connection gave back; its next requests take none from the allocator.
    for (int thread = 0; thread < 3; ++thread) {
        SCOPED_TRACE(thread);
        OnNewThread([&] {
            const size_t taken = RecordBuffersTaken();
            for (int request = 0; request < 3; ++request) {
                Exchange("request " + std::to_string(request), "answer " + std::to_string(request));
                EXPECT_TRUE(ThreadKeepsRecordBuffer()) << request;
            }
            EXPECT_EQ(RecordBuffersTaken(), taken + 1);
        });
    }
}

} // namespace
