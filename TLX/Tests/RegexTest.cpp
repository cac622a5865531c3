// The regular-expression wrapper with the patterns the system uses: whole-text matches, first
// matches anywhere, groups, bare POSIX classes and case folding.
#include "TlxRegex.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

using TLX::Regex;

namespace {

const char* const IPV4 = "^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}"
                         "([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$";
const char* const IPV6 =
    "^(::|(([[:xdigit:]]{1,4}):){7}(([[:xdigit:]]{1,4}))|(:(:([[:xdigit:]]{1,4})){1,6})|((([[:"
    "xdigit:]]{1,4}):){1,6}:)|((([[:xdigit:]]{1,4}):)(:([[:xdigit:]]{1,4})){1,6})|((([[:xdigit:]]{"
    "1,4}):){2}(:([[:xdigit:]]{1,4})){1,5})|((([[:xdigit:]]{1,4}):){3}(:([[:xdigit:]]{1,4})){1,4})|"
    "((([[:xdigit:]]{1,4}):){4}(:([[:xdigit:]]{1,4})){1,3})|((([[:xdigit:]]{1,4}):){5}(:([[:"
    "xdigit:]]{1,4})){1,2}))$";

TEST(Regex, MatchesWholeTextsWithTheSystemsPatterns) {
    struct {
        const char* pattern;
        unsigned flags;
        const char* text;
        bool matches;
    } const cases[] = {
        {"^[:alpha:]{2}\\.xml$", 0, "en.xml", true},
        {"^[:alpha:]{2}\\.xml$", 0, "de.xml", true},
        {"^[:alpha:]{2}\\.xml$", 0, "eng.xml", false},
        {"^[:alpha:]{2}\\.xml$", 0, "e1.xml", false},
        {"^[:alpha:]{2}\\.xml$", 0, "enXxml", false},
        {"^.+\\.lck$", 0, "vxloader.ini.lck", true},
        {"^.+\\.lck$", 0, ".lck", false},
        {"lck", 0, "a.lck", false},
        {"^([:digit:]+)$", Regex::IGNORECASE, "4096", true},
        {"^([:digit:]+)$", Regex::IGNORECASE, "40 96", false},
        {"^([:digit:]+(kb|mb))$", Regex::IGNORECASE, "64KB", true},
        {"^([:digit:]+(kb|mb))$", 0, "64KB", false},
        {"^([:digit:]+(kb|mb))$", 0, "64kb", true},
        {"^([:digit:]|[:alpha:]|-|_|\\.)+$", 0, "host-1_a.example", true},
        {"^([:digit:]|[:alpha:]|-|_|\\.)+$", 0, "host 1", false},
        {"^PCI(.*)VEN_([:xdigit:]{4})&DEV_([:xdigit:]{4})(.*)", 0,
         "PCI\\VEN_8086&DEV_2822&SUBSYS_0", true},
        {"[a\\-c]", 0, "-", true},
        {"[a\\-c]", 0, "b", false},
        {"[^]x]+", 0, "ab", true},
        {"[^]x]+", 0, "a]", false},
        {"(\\d*)([BKM])", 0, "512B", true},
        {IPV4, 0, "192.168.0.1", true},
        {IPV4, 0, "256.1.1.1", false},
        {IPV4, 0, "1.2.3", false},
        {IPV4, 0, "01.2.3.4", false},
        {IPV6, 0, "::", true},
        {IPV6, 0, "::1", true},
        {IPV6, 0, "fe80::1", true},
        {IPV6, 0, "2001:db8:0:0:0:0:0:1", true},
        {IPV6, 0, "localhost", false},
        {IPV6, 0, "1.2.3.4", false},
        {"^abc$", 0, "ABC", false},
        {"^abc$", Regex::IGNORECASE, "ABC", true},
    };
    for (const auto& c : cases) {
        Regex expression(c.pattern, c.flags);
        ASSERT_TRUE(expression.IsValid()) << c.pattern;
        EXPECT_EQ(expression.MatchExact(c.text), c.matches) << c.pattern << " / " << c.text;
    }
}

TEST(Regex, GivesTheGroupsOfAMatch) {
    static const Regex keyValue("^(.+)=(.+)$");
    Regex::MatchResult result;
    ASSERT_TRUE(keyValue.MatchExact("a=b=c", result));
    ASSERT_EQ(result.GroupCount(), 2u);
    EXPECT_EQ(result.GetGroup(0), "a=b=c");
    EXPECT_EQ(result.GetGroup(1), "a=b");
    EXPECT_EQ(result.GetGroup(2), "c");
    EXPECT_EQ(result.GetStart(2), 4u);
    EXPECT_EQ(result.GetEnd(2), 5u);
    try {
        result.GetGroup(3);
        FAIL() << "no exception";
    } catch (const std::out_of_range& e) {
        EXPECT_STREQ(e.what(), "Out of range");
    }

    // A group that took no part is empty and has no position.
    Regex optional("^(a)?(b)$");
    ASSERT_TRUE(optional.MatchExact("b", result));
    EXPECT_EQ(result.GetGroup(1), "");
    EXPECT_EQ(result.GetStart(1), Regex::MatchResult::NPOS);

    EXPECT_FALSE(keyValue.MatchExact("novalue", result));
    EXPECT_FALSE(result.IsMatched());
    EXPECT_EQ(result.GroupCount(), 0u);
}

TEST(Regex, FindsTheFirstMatchAnywhere) {
    static const Regex stored("ENC1i\\(([^)]*)\\)SAL1i\\(([^)]*)\\)");
    Regex::MatchResult result;
    ASSERT_TRUE(stored.Search("pre ENC1i(abc=)SAL1i(salt) ENC1i(x)SAL1i(y)", result));
    EXPECT_EQ(result.GetGroup(1), "abc=");
    EXPECT_EQ(result.GetGroup(2), "salt");
    EXPECT_EQ(result.GetStart(), 4u);
    EXPECT_FALSE(stored.MatchExact("pre ENC1i(abc=)SAL1i(salt)"));

    Regex rejected("\r\n\r\nno[\r\n]+");
    EXPECT_TRUE(rejected.Search("HTTP/1.1 200 OK\r\nServer: x\r\n\r\nno\r\n\r\n"));
    EXPECT_FALSE(rejected.Search("HTTP/1.1 200 OK\r\n\r\nyes\r\nuser\r\n"));
}

TEST(Regex, AnchorsAndDotStayWithinTheWholeText) {
    EXPECT_FALSE(Regex("^b$").Search("a\nb\nc"));
    EXPECT_TRUE(Regex("^a").Search("a\nb"));
    EXPECT_FALSE(Regex("^.+$").MatchExact("a\nb"));
    EXPECT_FALSE(Regex("^.+\\.lck$").MatchExact("a.lck\n"));
}

TEST(Regex, APatternThatDoesNotCompileMatchesNothing) {
    for (const char* broken : {"(", "[a-", "a{2,1}", "*"}) {
        Regex expression(broken);
        EXPECT_FALSE(expression.IsValid()) << broken;
        EXPECT_FALSE(expression.MatchExact("")) << broken;
        EXPECT_FALSE(expression.Search("(")) << broken;
    }
}

TEST(Regex, IsSharedByThreadsOnceCompiled) {
    static const Regex ipv4(IPV4);
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([&, t] {
            for (int i = 0; i < 500; ++i) {
                std::string address = std::to_string(t) + ".1.2." + std::to_string(i);
                if (ipv4.MatchExact(address) != (i < 256))
                    ++wrong;
            }
        });
    }
    for (auto& thread : threads)
        thread.join();
    EXPECT_EQ(wrong, 0);
}

} // namespace
