// Strings: growth rule, borrowing, aliasing, comparisons, searches and replacements.
#include "TestModule.h"

#include "TlxLanguage.h"
#include "TlxStrings.h"

#include <cstdlib>
#include <string>

using TLX::Misc::CNull;
using TLX::Strings::CStringAlias;
using TLX::Strings::CStringEx;
using TLX::Strings::CStringRef;
using TLX::Strings::CStringVar;
using TLX::Strings::CSubStringRef;
using TLX::Strings::TString;

namespace {

constexpr uint64_t POSERR = CSubStringRef::POSERR;

CStringRef Ref(const char* text) {
    return CStringRef(text, strlen(text));
}

// A view of the first n characters of text, not followed by a NUL when n < strlen(text).
CSubStringRef View(const char* text, size_t n) {
    return Ref(text)(0, n);
}

TEST(Strings, GrowsByTheDoublingRuleInBlocksOf16) {
    CStringVar s;
    EXPECT_EQ(s.Capacity(), 7u);
    EXPECT_STREQ(s.C_Str(), "");
    s = "1234567";
    EXPECT_EQ(s.Capacity(), 7u);
    s += '8';
    EXPECT_EQ(s.Capacity(), 15u);
    EXPECT_STREQ(s.C_Str(), "12345678");

    CStringVar t;
    t = "1234567";
    t += "abcdefghij";
    EXPECT_EQ(t.Capacity(), 31u);
    EXPECT_STREQ(t.C_Str(), "1234567abcdefghij");
}

TEST(Strings, GrowsBy4KiBStepsAbove8KiB) {
    CStringVar s;
    // Room for 10,239 characters in a fresh string is a block of 10,240 bytes.
    memset(s.Lock(10239), 'x', 10000);
    s.Unlock(10000);
    ASSERT_EQ(s.Capacity(), 10239u);
    s << std::string(300, 'z');
    EXPECT_EQ(s.Capacity(), 16383u);
    EXPECT_EQ(s.Length(), 10300u);
}

TEST(Strings, TStringHoldsNPlus7InlineThenMovesToTheHeap) {
    TString<32> s;
    EXPECT_EQ(s.Capacity(), 39u);
    for (int i = 0; i < 39; ++i)
        s += 'a';
    EXPECT_EQ(s.Capacity(), 39u);
    s += 'b';
    EXPECT_EQ(s.Capacity(), 79u);
    EXPECT_EQ(s.Length(), 40u);
    EXPECT_EQ(s[39], 'b');
    EXPECT_EQ(TString<64>().Capacity(), 71u);
    EXPECT_EQ(TString<2048>().Capacity(), 2055u);
    EXPECT_EQ(TString<16384>().Capacity(), 16391u);
}

TEST(Strings, BorrowsANulTerminatedTextUntilItsFirstChange) {
    char text[] = "borrowed";
    CStringVar s(Ref(text));
    EXPECT_EQ(s.Capacity(), 0u);
    EXPECT_EQ(s.C_Str(), text);
    s += "!";
    EXPECT_STREQ(s.C_Str(), "borrowed!");
    EXPECT_STREQ(text, "borrowed");
    EXPECT_NE(s.C_Str(), text);

    CStringVar w(Ref(text));
    w[0] = 'B';
    EXPECT_STREQ(w.C_Str(), "Borrowed");
    EXPECT_STREQ(text, "borrowed");
}

TEST(Strings, CopiesAViewThatDoesNotEndAtANul) {
    CStringVar s(View("abcdef", 3));
    EXPECT_EQ(s.Capacity(), 7u);
    EXPECT_STREQ(s.C_Str(), "abc");
    CStringEx e(Ref("abc"));
    EXPECT_EQ(e.Capacity(), 7u);
    EXPECT_STREQ(e.C_Str(), "abc");
}

TEST(Strings, CopyConstructionOwnsItsText) {
    CStringVar source;
    source = "short";
    CStringVar copy(source);
    source = "other";
    EXPECT_STREQ(copy.C_Str(), "short");
    EXPECT_NE(copy.Capacity(), 0u);
}

TEST(Strings, RefusesToGrowBeyond64MiCharacters) {
    TLX::Threading::CCallBackGuard guard;
    CStringVar s;
    s.Set('x', 0x4000001);
    ASSERT_GT(s.Capacity(), 0x4000000u);
    s.Cut(1);
    try {
        s += "y";
        FAIL() << "no exception";
    } catch (unsigned) {
        TLX::Threading::CThrowState ts;
        TLX::Exceptions::CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        EXPECT_EQ(log.GetError(), TLX::TLX_ERR_MAX_COUNT);
    }
    EXPECT_STREQ(s.C_Str(), "x");
}

TEST(Strings, AssigningAnEmptyOrNullTextEmptiesTheString) {
    for (const char* empty : {"", static_cast<const char*>(nullptr)}) {
        CStringVar s;
        s = "abc";
        s = empty;
        EXPECT_EQ(s.Length(), 0u);
        EXPECT_STREQ(s.C_Str(), "");
    }
}

TEST(Strings, FreeExtraReturnsToTheInlineBufferWhenTheTextFits) {
    CStringVar s;
    s << std::string(100, 'a');
    s.Cut(3).FreeExtra();
    EXPECT_EQ(s.Capacity(), 7u);
    EXPECT_STREQ(s.C_Str(), "aaa");

    CStringVar t;
    t << std::string(100, 'a');
    t.Cut(20).FreeExtra();
    EXPECT_EQ(t.Capacity(), 31u);
    EXPECT_EQ(t.Length(), 20u);
}

TEST(Strings, ComparesViewsAndTexts) {
    EXPECT_EQ(View("abcd", 3).Compare(View("abcd", 4)), -1);
    EXPECT_LT(View("abcd", 3).Compare("abcd"), 0);
    EXPECT_EQ(Ref("ABC").Compare(Ref("abc"), CSubStringRef::IGNORE_CASE), 0);
    EXPECT_EQ(View("ABCx", 3).Compare(View("abc", 3), CSubStringRef::IGNORE_CASE), 0);
    EXPECT_EQ(Ref("abc").Compare("abd"), -1);
    EXPECT_EQ(Ref("b").Compare("a"), 1);

    CSubStringRef ab1 = View("abc", 2);
    CSubStringRef ab2 = View("abd", 2);
    EXPECT_TRUE(ab1 == ab2);
    EXPECT_FALSE(ab1 != ab2);
    EXPECT_TRUE(ab1 == "ab");
    EXPECT_FALSE(ab1 == "abc");
    EXPECT_TRUE(View("a", 1) == 'a');
}

TEST(Strings, CutsSubViewsToTheText) {
    CSubStringRef abcd = Ref("abcd");
    EXPECT_EQ(abcd(5, 3).Length(), 0u);
    EXPECT_TRUE(abcd(1, 100) == "bcd");
    EXPECT_TRUE(abcd(2) == "cd");
}

TEST(Strings, FindsCharactersAndPatterns) {
    CSubStringRef abcbc = View("abcbcd", 5);
    EXPECT_EQ(abcbc.Find(View("bcx", 2), 0), 1u);
    EXPECT_EQ(abcbc.Find(View("ccx", 2), 0), POSERR);
    EXPECT_EQ(abcbc.Find(View("bcx", 2), 2), 3u);
    EXPECT_EQ(Ref("hello world").Find("wor"), 6u);
    EXPECT_EQ(Ref("hello").Find('l', 3), 3u);
    EXPECT_EQ(Ref("hello").Find('z'), POSERR);

    CSubStringRef path = Ref("C:\\a\\b");
    EXPECT_EQ(path.FindLast('\\', 0), 4u);
    EXPECT_EQ(path.FindLast('\\', 5), POSERR);

    EXPECT_EQ(Ref("  x").SpanExcluding(" "), 2u);
    EXPECT_EQ(Ref("ab").SpanIncluding(" "), POSERR);
    EXPECT_EQ(Ref("ab c").SpanIncluding(" "), 2u);
    EXPECT_EQ(Ref("").SpanExcluding(" "), POSERR);
}

TEST(Strings, ReplacesPartsOfAString) {
    struct Case {
        size_t pos, len;
        const char* with;
        const char* result;
    };
    for (const Case& c : {Case{1, 1, "XYZ", "aXYZc"}, Case{1, 1, "", "ac"}, Case{0, 3, "", ""},
                          Case{2, 0, "-", "ab-c"}}) {
        CStringVar s;
        s = "abc";
        s(c.pos, c.len) = c.with;
        EXPECT_STREQ(s.C_Str(), c.result) << c.pos << "," << c.len << " " << c.with;
        EXPECT_EQ(s.Length(), strlen(c.result));
    }

    CStringVar s;
    s = "abc";
    s(0, 3) = s(1, 2);
    EXPECT_STREQ(s.C_Str(), "bc");

    CStringVar grown;
    grown = "abc";
    grown(1, 1) = "0123456789012345678901234567890123456789";
    EXPECT_STREQ(grown.C_Str(), "a0123456789012345678901234567890123456789c");
}

TEST(Strings, ReplacesInABorrowedStringWithoutWritingTheBorrowedText) {
    char text[] = "abc";
    CStringVar s(Ref(text));
    s(1, 1) = 'X';
    EXPECT_STREQ(s.C_Str(), "aXc");
    EXPECT_STREQ(text, "abc");
    s(1, 1).ToUpper();
    s(0, 1).ToUpper();
    EXPECT_STREQ(s.C_Str(), "AXc");
}

TEST(Strings, SetsCutsAndChangesCase) {
    CStringVar s;
    s = "abcdef";
    s.Set('x', 3);
    EXPECT_STREQ(s.C_Str(), "xxxdef");
    s.Set('y', 8);
    EXPECT_STREQ(s.C_Str(), "yyyyyyyy");
    s.Cut(2).ToUpper();
    EXPECT_STREQ(s.C_Str(), "YY");
    s.Cut(5);
    EXPECT_EQ(s.Length(), 2u);
    s = "A\\b\\C";
    s.FixSlashes().ToLower(1);
    EXPECT_STREQ(s.C_Str(), "A/b/c");
}

TEST(Strings, LocksRoomForDirectWrites) {
    CStringVar s;
    s = "ab";
    char* p = s.Lock(20);
    memcpy(p, "cdef", 5);
    s.Unlock(0);
    EXPECT_STREQ(s.C_Str(), "abcdef");
    p = s.Lock(3, 1);
    memcpy(p, "xyz", 3);
    s.Unlock(3);
    EXPECT_STREQ(s.C_Str(), "xyz");
}

TEST(Strings, AppendsItsOwnTextWhileMovingToTheHeap) {
    CStringVar s;
    s = "abcdef";
    s += s.C_Str();
    EXPECT_STREQ(s.C_Str(), "abcdefabcdef");
    s += s.C_Str() + 6;
    EXPECT_STREQ(s.C_Str(), "abcdefabcdefabcdef");
}

TEST(Strings, AnAliasGrowsTheAliasedString) {
    CStringVar v;
    v = "ab";
    {
        CStringAlias alias(v);
        EXPECT_EQ(v.Length(), 0u);
        alias += "cdefghijklmnopqrstuvwxyz";
        EXPECT_STREQ(alias.C_Str(), "abcdefghijklmnopqrstuvwxyz");
    }
    EXPECT_STREQ(v.C_Str(), "abcdefghijklmnopqrstuvwxyz");
    EXPECT_EQ(v.Length(), 26u);
    EXPECT_GE(v.Capacity(), 26u);
}

TEST(Strings, HandsTheHeapBlockOverWhenMovedOut) {
    CStringVar s;
    s << std::string(50, 'q');
    const char* block = s.C_Str();
    TString<128> target;
    s >> target;
    EXPECT_EQ(target.C_Str(), block);
    EXPECT_EQ(s.Length(), 0u);
    EXPECT_EQ(s.Capacity(), 7u);
    // The large inline buffer takes the text back on the next growth that fits it.
    target += "rrrrrrrrrrrrrrrrrrrr";
    EXPECT_EQ(target.Capacity(), 135u);
    EXPECT_EQ(target.Length(), 70u);

    CStringVar small;
    small = "abc";
    char* out = nullptr;
    small >> out;
    EXPECT_STREQ(out, "abc");
    EXPECT_EQ(small.Length(), 0u);
    free(out);
}

TEST(Strings, DuplicatesOntoTheHeap) {
    auto ref = Ref("hello world")(0, 5).Dup();
    ASSERT_TRUE(ref.IsValid());
    EXPECT_STREQ(ref->C_Str(), "hello");
    auto copy = ref;
    ref.Delete();
    EXPECT_FALSE(ref.IsValid());
    copy = CNull();

    auto var = Ref("abc").Dup(40);
    EXPECT_GE(var->Capacity(), 40u);
    EXPECT_STREQ(var->C_Str(), "abc");
    *var += "defghijklmnopqrstuvwxyz0123456789ABCDEFGHIJKLMNOPQRSTUVWXYZ";
    EXPECT_EQ(var->Length(), 62u);
    var.Delete();
}

TEST(Strings, ConvertsMessageTextsFromUtf8) {
    using TLX::Language_Support::CLanguageStrg;
    using TLX::Language_Support::CLanguageSupport;
    static const char* const utf8Strings[] = {"caf\xC3\xA9", "\xE2\x82\xAC 5", "ok"};
    static CLanguageSupport::CLngFile utf8File("strings-utf8.nls", 0x656E, "utf-8", 1, utf8Strings,
                                               3);
    const CLanguageSupport::LNGDATA& utf8 = utf8File.GetDefaultLngData();
    CStringVar s(CLanguageStrg(utf8, 0));
    EXPECT_STREQ(s.C_Str(), "caf\xE9");
    // Above U+00FF: a question mark, never a cut byte.
    s = CLanguageStrg(utf8, 1);
    EXPECT_STREQ(s.C_Str(), "? 5");
    s += CLanguageStrg(utf8, 2);
    EXPECT_STREQ(s.C_Str(), "? 5ok");

    static const char* const localStrings[] = {"local"};
    static CLanguageSupport::CLngFile localFile("strings-local.nls", 0x656E, "", 0, localStrings,
                                                1);
    TString<512> borrowed(CLanguageStrg(localFile.GetDefaultLngData(), 0));
    EXPECT_EQ(borrowed.Capacity(), 0u);
    EXPECT_EQ(borrowed.C_Str(), localStrings[0]);

    const CLanguageSupport::LNGDATA referring{0x6465, 0, 0, 2, nullptr, &utf8File, "utf-8"};
    CStringVar r;
    EXPECT_EQ(CLanguageStrg(referring, 0).UTF8ToChar(r, 1), 1u);
    EXPECT_STREQ(r.C_Str(), "caf\xE9");
}

TEST(Strings, FormatsOntoTheCurrentText) {
    CStringVar s;
    s = "a";
    s.Format("%d") << 5;
    EXPECT_STREQ(s.C_Str(), "a5");
}

} // namespace
