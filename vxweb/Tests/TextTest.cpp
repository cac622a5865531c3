// The shared text helpers: time stamps, program texts, Base64 and JSON text in name order; and
// the session tokens.
#include "POSTHandlers/POSTHandlerAuthentication.h"
#include "RestText.h"

#include <gtest/gtest.h>

#include <boost/date_time/posix_time/posix_time.hpp>

#include <cstdlib>
#include <ctime>
#include <set>
#include <string>

namespace {

using boost::posix_time::ptime;
using boost::posix_time::time_from_string;

// Runs the body with the process's time zone set to zone.
template <class Body>
void inZone(const char* zone, Body body) {
    const char* old = std::getenv("TZ");
    const std::string saved = old ? old : "";
    setenv("TZ", zone, 1);
    tzset();
    body();
    if (old)
        setenv("TZ", saved.c_str(), 1);
    else
        unsetenv("TZ");
    tzset();
}

TEST(Text, CountsMillisecondsFromTheEpoch) {
    EXPECT_EQ(ptimeFromEpochMilliseconds(0), time_from_string("1970-01-01 00:00:00"));
    EXPECT_EQ(ptimeFromEpochMilliseconds(1500), time_from_string("1970-01-01 00:00:01.500"));
}

TEST(Text, WritesTimesInLocalTimeWithoutFractions) {
    const ptime stamp = time_from_string("2021-03-04 05:06:07.890");
    inZone("UTC", [&] { EXPECT_EQ(VXWEB::timeToString(stamp), "2021-03-04 05:06:07"); });
    inZone("UTC-1", [&] { EXPECT_EQ(VXWEB::timeToString(stamp), "2021-03-04 06:06:07"); });
}

TEST(Text, RefusesTimesBefore1970) {
    EXPECT_THROW(VXWEB::timeToString(time_from_string("1969-12-31 23:59:59")), std::out_of_range);
}

TEST(Text, KeepsProgramTextsAsUtf8) {
    EXPECT_EQ(VXWEB::toStringT("/system/{field}"), "/system/{field}");
    EXPECT_EQ(VXWEB::toStringT("Gr\xC3\xBC\xC3\x9F"), "Gr\xC3\xBC\xC3\x9F");
}

TEST(Text, DecodesBase64OfBothAlphabets) {
    const struct {
        const char* text;
        bool url;
        bool valid;
        const char* bytes;
    } cases[] = {
        {"YWxpY2U6c2VjcmV0", false, true, "alice:secret"},
        {"YTpiOmM=", false, true, "a:b:c"},
        {"YQ==", false, true, "a"},
        {"YQ", false, false, ""},
        {"YQ", true, true, "a"},
        {"YQ==", true, false, ""},
        {"YQ=", true, false, ""},
        {"YR", true, false, ""},
        {"YWI", true, true, "ab"},
        {"YWJ", true, false, ""},
        {"_-8", true, true, "\xFF\xEF"},
        {"_-8", false, false, ""},
        {"+/8=", false, true, "\xFB\xFF"},
        {"Y=Q=", false, false, ""},
        {"Y", true, false, ""},
        {"", false, true, ""},
        {"YQ==\n", false, false, ""},
    };
    for (const auto& c : cases) {
        std::string bytes;
        EXPECT_EQ(VXWEB::decodeBase64(c.text, c.url, bytes), c.valid) << c.text;
        if (c.valid) {
            EXPECT_EQ(bytes, c.bytes) << c.text;
        }
    }
}

TEST(Text, WritesJsonMembersInNameOrder) {
    rapidjson::Document document;
    document.Parse(R"({"b":1,"a":{"z":[{"y":2,"x":3}],"c":null},"B":"t"})");
    EXPECT_EQ(VXWEB::toSortedJson(document),
              R"({"B":"t","a":{"c":null,"z":[{"x":3,"y":2}]},"b":1})");
}

TEST(Credentials, AreSplitAtTheFirstColonWhateverTheScheme) {
    const struct {
        const char* authorization;
        bool read;
        const char* user;
        const char* password;
    } cases[] = {
        {"Basic YWxpY2U6YWxpY2Utc2VjcmV0", true, "alice", "alice-secret"},
        {"Basic YWxpY2U6YTpiOmM=", true, "alice", "a:b:c"},
        {"Negotiate Ym9iOg==", true, "bob", ""},
        {"Basic YWxpY2U=", true, "", ""},
        {"Basic !!!!", true, "", ""},
        {"Basic  YWxpY2U6eA==", true, "", ""},
        {"YWxpY2U6eA==", false, "", ""},
    };
    for (const auto& c : cases) {
        std::string user, password;
        EXPECT_EQ(VXWEB::readCredentials(c.authorization, user, password), c.read)
            << c.authorization;
        EXPECT_EQ(user, c.user) << c.authorization;
        EXPECT_EQ(password, c.password) << c.authorization;
    }
}

TEST(SessionTokens, Are32LettersAndDigitsAndNeverRepeat) {
    std::set<std::string> seen;
    for (int i = 0; i < 1000; ++i) {
        const std::string token = VXWEB::generateToken();
        ASSERT_EQ(token.size(), 32u);
        for (char c : token)
            ASSERT_TRUE(std::isalnum(static_cast<unsigned char>(c))) << token;
        EXPECT_TRUE(seen.insert(token).second) << token;
    }
}

} // namespace
