// The head of an answer is written in one block, with its body when one is given, and a request's
// head is split into its lines with one block for the list: the service port does both for every
// request it passes on, from many threads at once, and each block is a turn at the allocator's
// arenas, which those threads share.
#include "AllocationCount.h"
#include "TlxHttp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TLX::Http::HEADER_FIELD;

TEST(HeadAllocations, AHeadAndItsBodyAreOneBlock) {
    // Names and values too long for a string's own room, as the REST answers' are.
    const std::vector<HEADER_FIELD> fields = {
        {"Access-Control-Allow-Origin", "*"},
        {"Access-Control-Allow-Methods", std::string(200, 'M')},
        {"Strict-Transport-Security", "max-age=63072000; includeSubDomains; preload"},
        {"Content-Type", "application/json"},
        {"Connection", "Keep-Alive"},
        {"Content-Length", "1500"}};
    const std::string start = "HTTP/1.1 200 OK";
    const std::string body(1500, 'b');
    const struct {
        const char* name;
        std::string_view body;
    } cases[] = {{"head alone", {}}, {"head and body", body}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t before = VxTest::AllocationsOfThisThread();
        const std::string head = TLX::Http::WriteHead(start, fields, c.body);
        EXPECT_EQ(VxTest::AllocationsOfThisThread() - before, 1u);
        std::string expected = start + "\r\n";
        for (const HEADER_FIELD& field : fields)
            expected += field.m_Name + ": " + field.m_Value + "\r\n";
        expected += "\r\n";
        expected += c.body;
        EXPECT_EQ(head, expected);
    }
}

TEST(HeadAllocations, TheFieldsOfTwoListsAreWrittenInOrderInOneBlock) {
    // Fields kept for many answers, then those of this answer.
    const std::vector<HEADER_FIELD> kept = {
        {"Access-Control-Allow-Methods", std::string(200, 'M')},
        {"Strict-Transport-Security", "max-age=63072000; includeSubDomains; preload"}};
    const std::vector<HEADER_FIELD> own = {{"Connection", "Keep-Alive"},
                                           {"Content-Length", "1500"}};
    std::vector<HEADER_FIELD> both = kept;
    both.insert(both.end(), own.begin(), own.end());
    const std::string body(1500, 'b');
    const std::size_t before = VxTest::AllocationsOfThisThread();
    const std::string head = TLX::Http::WriteHead("HTTP/1.1 200 OK", kept, own, body);
    EXPECT_EQ(VxTest::AllocationsOfThisThread() - before, 1u);
    EXPECT_EQ(head, TLX::Http::WriteHead("HTTP/1.1 200 OK", both, body));
}

TEST(HeadAllocations, AHeadWrittenOverALargerOneIsItsOwnAloneAndTakesNoBlock) {
    const std::vector<HEADER_FIELD> kept = {
        {"Strict-Transport-Security", "max-age=63072000; includeSubDomains; preload"}};
    const std::vector<HEADER_FIELD> large = {{"Content-Length", "9000"}};
    const std::vector<HEADER_FIELD> small = {{"Content-Length", "3"}};
    std::string head;
    TLX::Http::WriteHead(head, "HTTP/1.1 200 OK", kept, large, std::string(9000, 'l'));
    const std::size_t before = VxTest::AllocationsOfThisThread();
    TLX::Http::WriteHead(head, "HTTP/1.1 404 Not Found", kept, small, "abc");
    EXPECT_EQ(VxTest::AllocationsOfThisThread() - before, 0u);
    // Nothing of the larger answer shows through.
    EXPECT_EQ(head, TLX::Http::WriteHead("HTTP/1.1 404 Not Found", kept, small, "abc"));
}

TEST(HeadAllocations, AHeadsLinesTakeOneBlockForTheListAndOneForEachLongLine) {
    // Eight lines, each too long for a string's own room, the last without its line end.
    std::string head;
    for (int i = 0; i < 8; ++i)
        head += (i ? "\r\nX-Field-" : "GET /api/v1/adapters/") + std::to_string(i) + ": " +
                std::string(40, 'v');
    const std::size_t before = VxTest::AllocationsOfThisThread();
    const std::vector<std::string> lines = TLX::Http::HeadLines(head);
    EXPECT_EQ(VxTest::AllocationsOfThisThread() - before, 1u + 8u);
    ASSERT_EQ(lines.size(), 8u);
    EXPECT_EQ(lines[1], "X-Field-1: " + std::string(40, 'v'));
}

} // namespace
