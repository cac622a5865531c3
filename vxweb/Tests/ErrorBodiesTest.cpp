// Error bodies: the phrase table against the HTTP library's own phrases, and the bodies of known,
// unknown and special codes.
#include "RestErrors.h"
#include "RestText.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

namespace {

// The library's phrases, taken from its own table of status codes.
const std::map<int, std::string>& libraryPhrases() {
    static const std::map<int, std::string> phrases{
#define _PHRASES
#define DAT(name, code, phrase) {code, phrase},
#include <cpprest/details/http_constants.dat>
#undef DAT
#undef _PHRASES
    };
    return phrases;
}

TEST(ErrorBodies, UseTheLibrarysPhraseForEveryCodeItKnows) {
    std::map<int, std::string> expected = libraryPhrases();
    EXPECT_EQ(expected.size(), 58u);
    expected[0] = "";
    EXPECT_EQ(VXWEB::statusPhrases(), expected);
}

TEST(ErrorBodies, CarryCodePhraseAndError) {
    const struct {
        int code;
        const char* phrase;
    } cases[] = {
        {404, "Not Found"},
        {401, "Unauthorized"},
        {403, "Forbidden"},
        {406, "Not Acceptable"},
        {500, "Internal Error"},
        {408, "Request Time-out"},
        {414, "Request Uri Too Large"},
        {418, "Unknow error code"},
        {102, "Unknow error code"},
        {200, "OK"},
    };
    for (const auto& c : cases) {
        auto [status, body] = VXWEB::makeErrorResponse(c.code);
        EXPECT_EQ(status, c.code);
        EXPECT_EQ(VXWEB::toSortedJson(body), "{\"ErrorCode\":" + std::to_string(c.code) +
                                                 ",\"ErrorDetails\":\"" + c.phrase +
                                                 "\",\"status\":\"ERROR\"}");
    }
}

TEST(ErrorBodies, WriteTheEmptyPhraseOfCodeZeroAsNull) {
    auto [status, body] = VXWEB::makeErrorResponse(0);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(VXWEB::toSortedJson(body),
              "{\"ErrorCode\":0,\"ErrorDetails\":null,\"status\":\"ERROR\"}");
}

TEST(ErrorBodies, GiveNoBodyForNoContent) {
    auto [status, body] = VXWEB::makeErrorResponse(204);
    EXPECT_EQ(status, 204);
    EXPECT_TRUE(body.IsNull());
}

} // namespace
