// The HTTP message layer: reason phrases, fields and their ambiguous forms, the bounds of a head as
// it arrives, answer heads, and bodies by length or in chunks.
#include "TlxHttp.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using TLX::Http::BodyState;
using TLX::Http::CHeadScanner;
using TLX::Http::FieldForm;
using TLX::Http::HEADER_FIELD;

TEST(Http, StatusLineCarriesTheStandardReasonPhraseOrNone) {
    EXPECT_EQ(TLX::Http::StatusLine("HTTP/1.1", 200), "HTTP/1.1 200 OK\r\n");
    EXPECT_EQ(TLX::Http::StatusLine("HTTP/1.0", 431),
              "HTTP/1.0 431 Request Header Fields Too Large\r\n");
    EXPECT_EQ(TLX::Http::StatusLine("HTTP/1.1", 299), "HTTP/1.1 299 \r\n");
}

struct FIELD_CASE {
    const char* pLine;
    FieldForm eForm;
    const char* pName;
    const char* pValue;
};

class FieldTest : public ::testing::TestWithParam<FIELD_CASE> {};

TEST_P(FieldTest, LineSplitsIntoNameAndValueOrIsRefused) {
    HEADER_FIELD field;
    EXPECT_EQ(TLX::Http::SplitField(GetParam().pLine, field), GetParam().eForm);
    EXPECT_EQ(field.m_Name, GetParam().pName);
    EXPECT_EQ(field.m_Value, GetParam().pValue);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FieldTest,
    ::testing::Values(FIELD_CASE{"Host: a.example", FieldForm::FIELD, "Host", "a.example"},
                      FIELD_CASE{"Host:\t a b ", FieldForm::FIELD, "Host", "a b "},
                      FIELD_CASE{"Empty:", FieldForm::FIELD, "Empty", ""},
                      FIELD_CASE{"Time: 12:30", FieldForm::FIELD, "Time", "12:30"},
                      FIELD_CASE{"no colon here", FieldForm::NO_COLON, "", ""},
                      FIELD_CASE{"Content-Length : 5", FieldForm::AMBIGUOUS, "", ""},
                      FIELD_CASE{"Content-Length\t: 5", FieldForm::AMBIGUOUS, "", ""},
                      FIELD_CASE{" continued: line", FieldForm::AMBIGUOUS, "", ""},
                      FIELD_CASE{"\tcontinued", FieldForm::AMBIGUOUS, "", ""}));

TEST(HeadScanner, FindsTheEndOfAHeadThatArrivesInPieces) {
    const std::string head = "GET / HTTP/1.1\r\nHost: a\r\n\r\nbody";
    const size_t end = head.find("\r\n\r\n") + 4;
    CHeadScanner scanner;
    std::string text;
    for (size_t i = 0; i < head.size(); ++i) {
        text += head[i];
        CHeadScanner::Result result = scanner.Scan(text);
        EXPECT_EQ(result, i + 1 < end ? CHeadScanner::MORE : CHeadScanner::COMPLETE) << i;
        if (result == CHeadScanner::COMPLETE)
            break;
    }
    scanner.Reset();
    EXPECT_EQ(scanner.Scan("GET / HTTP/1.0\n\n"), CHeadScanner::COMPLETE);
}

TEST(HeadScanner, PassesOverEmptyLinesBeforeTheStartLine) {
    CHeadScanner scanner;
    EXPECT_EQ(scanner.Scan("\r\n\n\r\n"), CHeadScanner::MORE);
    const std::string head = "\r\n\n\r\nGET / HTTP/1.1\r\n\r\n";
    EXPECT_EQ(scanner.Scan(head), CHeadScanner::COMPLETE);
    EXPECT_EQ(scanner.End(), head.size());
    // They count as lines of the head.
    scanner.Reset();
    EXPECT_EQ(scanner.Scan(std::string(TLX::Http::MAX_HEADER_LINES + 2, '\n')), CHeadScanner::OVER);
}

struct BEGINNING_CASE {
    const char* Name;
    std::string Bytes;
    bool Request;
};

class RequestBeginningTest : public ::testing::TestWithParam<BEGINNING_CASE> {};

TEST_P(RequestBeginningTest, IsTakenOnlyWhereARequestLineCanFollow) {
    EXPECT_EQ(TLX::Http::MayBeginRequest(GetParam().Bytes), GetParam().Request);
}

INSTANTIATE_TEST_SUITE_P(
    Beginnings, RequestBeginningTest,
    ::testing::Values(BEGINNING_CASE{"Nothing", "", true},
                      BEGINNING_CASE{"PartOfAMethod", "GE", true},
                      BEGINNING_CASE{"RequestLine", "GET /a HTTP/1.1", true},
                      BEGINNING_CASE{"OtherToken", "M-SEARCH * HTTP/1.1", true},
                      BEGINNING_CASE{"EmptyLinesFirst", "\r\n\nget /", true},
                      BEGINNING_CASE{"HalfAnEmptyLine", "\r", true},
                      BEGINNING_CASE{"BlankFirst", " GET /", false},
                      BEGINNING_CASE{"TabAfterTheMethod", "GET\t/", false},
                      BEGINNING_CASE{"CrWithoutLineFeed", "\rGET /", false},
                      BEGINNING_CASE{"ControlByte", std::string("\x01GET", 4), false},
                      BEGINNING_CASE{"NulInTheMethod", std::string("GE\0T /", 6), false},
                      BEGINNING_CASE{"HighByte", "\xC3\xA9T /", false},
                      BEGINNING_CASE{"Markup", "<html>", false}),
    [](const ::testing::TestParamInfo<BEGINNING_CASE>& tested) { return tested.param.Name; });

TEST(HeadScanner, RefusesALongLineAndTooManyLinesBeforeTheHeadEnds) {
    CHeadScanner scanner;
    EXPECT_EQ(scanner.Scan(std::string(TLX::Http::MAX_LINE_LENGTH + 2, 'a')), CHeadScanner::MORE);
    scanner.Reset();
    EXPECT_EQ(scanner.Scan(std::string(TLX::Http::MAX_LINE_LENGTH + 3, 'a')), CHeadScanner::OVER);

    std::string head = "GET / HTTP/1.1\r\n";
    for (unsigned i = 0; i < TLX::Http::MAX_HEADER_LINES; ++i)
        head += "A: b\r\n";
    scanner.Reset();
    EXPECT_EQ(scanner.Scan(head), CHeadScanner::MORE);
    EXPECT_EQ(scanner.Scan(head + "A: b\r\n"), CHeadScanner::OVER);
}

TEST(AnswerHead, SplitsTheStatusLineAndFindsFieldsByName) {
    TLX::Http::ANSWER_HEAD head;
    ASSERT_TRUE(TLX::Http::ParseAnswerHead(
        "HTTP/1.1 404 Not  Found \r\ncontent-length: 12\r\nbad line\r\nX: 1\n", head));
    EXPECT_EQ(head.m_Version, "HTTP/1.1");
    EXPECT_EQ(head.m_uStatus, 404u);
    EXPECT_EQ(head.m_Reason, "Not  Found");
    ASSERT_EQ(head.m_Fields.size(), 2u);
    ASSERT_NE(head.Find("Content-Length"), nullptr);
    EXPECT_EQ(*head.Find("Content-Length"), "12");
    EXPECT_EQ(head.Find("Y"), nullptr);
    EXPECT_FALSE(TLX::Http::ParseAnswerHead("GET / HTTP/1.1\r\n", head));
}

TEST(AnswerHead, WrittenFieldsAreReadBackAsTheyWere) {
    std::vector<HEADER_FIELD> fields = {{"Content-Type", "text/plain"}, {"X-Empty", ""}};
    std::string text = TLX::Http::WriteHead("HTTP/1.1 200 OK", fields);
    EXPECT_EQ(text, "HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\nX-Empty: \r\n\r\n");
    TLX::Http::ANSWER_HEAD head;
    ASSERT_TRUE(TLX::Http::ParseAnswerHead(text, head));
    ASSERT_EQ(head.m_Fields.size(), 2u);
    EXPECT_EQ(head.m_Fields[0].m_Value, "text/plain");
    EXPECT_EQ(head.m_Fields[1].m_Value, "");
}

TEST(BodyFraming, LengthAndChunkedComeFromTheirFields) {
    auto framing = TLX::Http::FramingOf({{"content-length", "42"}});
    EXPECT_TRUE(framing.m_bHasLength);
    EXPECT_EQ(framing.m_uLength, 42u);
    EXPECT_FALSE(framing.m_bChunked);
    framing =
        TLX::Http::FramingOf({{"Transfer-Encoding", "gzip, Chunked"}, {"Content-Length", "x"}});
    EXPECT_TRUE(framing.m_bChunked);
    EXPECT_FALSE(framing.m_bHasLength);
}

TEST(ContentLength, OnlyDigitsOrAListOfOneNumberGiveALength) {
    const struct {
        const char* value;
        bool valid;
        uint64_t length;
    } cases[] = {
        {"0", true, 0},         {"173", true, 173},
        {"0000173", true, 173}, {"5, 5", true, 5},
        {"5,5 ,  5", true, 5},  {"9999999999999999999", true, 9999999999999999999u},
        {"", false, 0},         {"-1", false, 0},
        {"+0", false, 0},       {"abc", false, 0},
        {"0x10", false, 0},     {"1 2", false, 0},
        {"0, 173", false, 0},   {"5,", false, 0},
        {",5", false, 0},       {"5;5", false, 0},
        {"1e3", false, 0},      {"10000000000000000000", false, 0},
    };
    for (const auto& c : cases) {
        uint64_t length = 77;
        EXPECT_EQ(TLX::Http::ParseContentLength(c.value, length), c.valid) << c.value;
        if (c.valid) {
            EXPECT_EQ(length, c.length) << c.value;
        }
    }
}

struct CHUNKED_CASE {
    const char* pName;
    std::string Text;
    BodyState eState;
    const char* pBody;
};

class ChunkedTest : public ::testing::TestWithParam<CHUNKED_CASE> {};

TEST_P(ChunkedTest, DecodesTheChunksThatAreWhole) {
    std::string body;
    EXPECT_EQ(TLX::Http::DecodeChunked(GetParam().Text, body), GetParam().eState);
    EXPECT_EQ(body, GetParam().pBody);
}

INSTANTIATE_TEST_SUITE_P(
    Bodies, ChunkedTest,
    ::testing::Values(
        CHUNKED_CASE{"Whole", "3\r\nabc\r\nA;ext=1\r\n0123456789\r\n0\r\n\r\n", BodyState::COMPLETE,
                     "abc0123456789"},
        CHUNKED_CASE{"LastChunkWithoutTrailer", "1\r\nx\r\n0\r\n", BodyState::COMPLETE, "x"},
        CHUNKED_CASE{"CutInAChunk", "3\r\nabc\r\n5\r\nab", BodyState::INCOMPLETE, "abc"},
        CHUNKED_CASE{"CutInASizeLine", "3\r\nabc\r\n1", BodyState::INCOMPLETE, "abc"},
        CHUNKED_CASE{"NoSize", "x\r\nabc\r\n", BodyState::BROKEN, ""},
        CHUNKED_CASE{"DataLongerThanItsSize", "2\r\nabc\r\n0\r\n\r\n", BodyState::BROKEN, ""},
        CHUNKED_CASE{"SizeBeyond64Bits", "10000000000000000\r\n", BodyState::BROKEN, ""},
        CHUNKED_CASE{"HugeSizeWaitsForItsData", "ffffffffffffffff\r\nab", BodyState::INCOMPLETE,
                     ""},
        CHUNKED_CASE{"EndlessSizeLine", std::string(TLX::Http::MAX_LINE_LENGTH + 1, '1'),
                     BodyState::BROKEN, ""}),
    [](const ::testing::TestParamInfo<CHUNKED_CASE>& tested) { return tested.param.pName; });

} // namespace
