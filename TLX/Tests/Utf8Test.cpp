// UTF-8 conversions of the string classes and of standard strings, the hexadecimal dump, splitting
// and joining.
#include "TestModule.h"

#include "TlxStrings.h"
#include "TlxUtf8.h"

#include <cstring>
#include <iomanip>
#include <sstream>
#include <string>
#include <vector>

using TLX::Strings::CStringRef;
using TLX::Strings::CStringVar;
using TLX::Strings::CSubStringRef;

using TlxTests::RaisedCode;

namespace {

constexpr uint64_t POSERR = CSubStringRef::POSERR;

CStringRef Bytes(const std::string& bytes) {
    return CStringRef(bytes.c_str(), bytes.size());
}

TEST(Utf8, CountsCharactersAndRejectsBrokenText) {
    struct {
        std::string bytes;
        uint64_t count;
    } const cases[] = {
        {"", 0},
        {"abc", 3},
        {"\xC3\xA9", 1},
        {"caf\xC3\xA9!", 5},
        {"\xE2\x82\xAC", 1},
        {"\xF0\x9F\x98\x80", 1},
        {"\xFC\x80\x80\x80\x80\x80", 1},
        {"\xF8\x80\x80\x80\x80", 1},
        {"\xC3", POSERR},
        {"\x80", POSERR},
        {"a\xC3(", POSERR},
        {"\xE2\x82", POSERR},
        {"\xFE", POSERR},
        {"\xFF\x80", POSERR},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Bytes(c.bytes).UTF8Length(), c.count) << c.bytes;
        EXPECT_EQ(TLX::Strings::UTF8length(c.bytes), c.count) << c.bytes;
    }
}

TEST(Utf8, EncodesLatin1TextByteByByte) {
    std::string out = "old";
    TLX::Strings::ToUTF8(std::string("caf\xE9 \xFF"), out);
    EXPECT_EQ(out, "caf\xC3\xA9 \xC3\xBF");
    TLX::Strings::ToUTF8(std::string("a\0b", 3), out);
    EXPECT_EQ(out, "a");

    CStringVar s;
    s.CopyAsUTF8(Bytes("\xE9t\xE9"));
    EXPECT_STREQ(s.C_Str(), "\xC3\xA9t\xC3\xA9");
    EXPECT_EQ(s.Length(), 5u);
    EXPECT_EQ(Bytes("\xE9t\xE9").UTF8BufferSize(), 5u);

    // Converting the string's own text in place.
    s = "\xE0 la carte, \xE0 la mode";
    s.CopyAsUTF8(s);
    EXPECT_STREQ(s.C_Str(), "\xC3\xA0 la carte, \xC3\xA0 la mode");
    s.CopyAsUTF8(Bytes(""));
    EXPECT_STREQ(s.C_Str(), "");
}

TEST(Utf8, EncodesWideText) {
    std::string out;
    TLX::Strings::ToUTF8(L"A\u00E9\u20AC\U0001F600", out);
    EXPECT_EQ(out, "A\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
    // A surrogate pair handed over as two units is one character; a lone one has no form.
    const wchar_t pair[] = {0xD83D, 0xDE00, 0xDC00, L'x', 0};
    TLX::Strings::ToUTF8(pair, out);
    EXPECT_EQ(out, "\xF0\x9F\x98\x80x");

    CStringVar s;
    s = "old";
    s.CopyAsUTF8(L"\u00FCber");
    EXPECT_STREQ(s.C_Str(), "\xC3\xBC"
                            "ber");
    s.CopyAsUTF8(L"");
    EXPECT_STREQ(s.C_Str(), "");
}

TEST(Utf8, DecodesLatin1AndMarksWiderCharactersWithQuestionMarks) {
    TLX::Threading::CCallBackGuard guard;
    struct {
        std::string utf8;
        std::string latin1;
    } const cases[] = {
        {"caf\xC3\xA9", "caf\xE9"},
        {"\xC2\x80\xC3\xBF", "\x80\xFF"},
        // U+0100 and U+07FF do not fit in 8 bits; cutting them would give 0x00 and 0xFF.
        {"a\xC4\x80z", "a?z"},
        {"\xDF\xBF", "?"},
        // Overlong forms of ASCII would decode to control characters, here even a NUL.
        {"x\xC0\x80y", "x?y"},
        {"", ""},
    };
    for (const auto& c : cases) {
        CStringVar s;
        s = "old";
        EXPECT_EQ(s.CopyFromUTF8(Bytes(c.utf8)), 1u);
        EXPECT_EQ(std::string(s.C_Str(), s.Length()), c.latin1);
    }
}

TEST(Utf8, RefusesTextThatIsNotLatin1Utf8) {
    TLX::Threading::CCallBackGuard guard;
    for (const char* bytes : {"\xE2\x82\xAC", "ok\xC3", "\x80", "\xF0\x9F\x98\x80"}) {
        CStringVar s;
        s = "unchanged";
        EXPECT_EQ(RaisedCode([&] { s.CopyFromUTF8(Bytes(bytes)); }), TLX::TLX_ERR_NOT_UTF8)
            << bytes;
        EXPECT_STREQ(s.C_Str(), "unchanged");
    }
    // A caller that asked for results gets 0 and the error as the thread's last error log.
    TLX::Threading::CThrowState ts;
    ts.DisableThrow();
    CStringVar s;
    EXPECT_EQ(s.CopyFromUTF8(Bytes("\xE2\x82\xAC")), 0u);
    EXPECT_EQ(TLX::Threading::CCurrentThread().GetErrorLog().GetError(), TLX::TLX_ERR_NOT_UTF8);
}

TEST(Utf8, DumpsBytesInHexadecimalLines) {
    std::stringstream small;
    TLX::Strings::ByteStreamAppend("\x01\xAB", 2, small, 16);
    EXPECT_EQ(small.str(), "01 ab ");

    char bytes[20];
    for (int i = 0; i < 20; ++i)
        bytes[i] = static_cast<char>(i);
    std::stringstream out;
    TLX::Strings::ByteStreamAppend(bytes, sizeof bytes, out, 16);
    EXPECT_EQ(out.str(), "0x00 - 0x10: 00 01 02 03 04 05 06 07 08 09 0a 0b 0c 0d 0e 0f \n"
                         "0x10 - 0x20: 10 11 12 13 ");
    // The stream stays in hexadecimal with fill '0'.
    out.str("");
    out << std::setw(3) << 255;
    EXPECT_EQ(out.str(), "0ff");
}

TEST(Utf8, SplitsAtEveryDelimiterAndJoinsFromAnIndex) {
    using Pieces = std::vector<std::string>;
    EXPECT_EQ(TLX::Strings::tokenizeString(std::string("a,,b"), ","), (Pieces{"a", "", "b"}));
    EXPECT_EQ(TLX::Strings::tokenizeString("TLSv1.2:TLSv1.3;x", ":;"),
              (Pieces{"TLSv1.2", "TLSv1.3", "x"}));
    EXPECT_EQ(TLX::Strings::tokenizeString(",a,", ","), (Pieces{"", "a", ""}));

    Pieces parts{"a", "b", "c"};
    EXPECT_EQ(TLX::Strings::joinString(parts, 1), "bc");
    EXPECT_EQ(TLX::Strings::joinString(parts, 0), "abc");
    EXPECT_EQ(TLX::Strings::joinString(parts, 3), "");
    EXPECT_EQ(TLX::Strings::joinString(parts, 7), "");
}

} // namespace

namespace {

// Well-formed text stays as it is; each maximal ill-formed part becomes one U+FFFD.
TEST(Utf8, ValidTextKeepsItsBytesAndEveryIllFormedPartBecomesOneReplacement) {
    const std::string R = "\xEF\xBF\xBD";
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"VD0 ioDrive2", "VD0 ioDrive2"},
        {std::string("a\0b", 3), std::string("a\0b", 3)},
        {"\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF",
         "\xC3\xA4 \xE2\x82\xAC \xF0\x9F\x98\x80 \xF4\x8F\xBF\xBF"},
        {"Disk\xFF", "Disk" + R},            // a byte that starts nothing
        {"\x80\xBF", R + R},                 // stray continuation bytes
        {"\xE4 x", R + " x"},                // a Latin-1 a-umlaut
        {"\xC0\xAF", R + R},                 // an overlong slash
        {"\xE0\x80\xAF", R + R + R},         // overlong three-byte form
        {"\xED\xA0\x80", R + R + R},         // a surrogate
        {"\xF4\x90\x80\x80", R + R + R + R}, // above U+10FFFF
        {"\xE2\x82", R},                     // cut short at the end
        {"\xE2\x82x", R + "x"},              // cut short before a letter
        {"\xF0\x9F\x98"
         "A\xC3",
         R + "A" + R},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TLX::Strings::ValidUTF8(c.in), c.out) << c.in;
        EXPECT_EQ(TLX::Strings::IsValidUTF8(c.in), c.in == c.out) << c.in;
        EXPECT_NE(TLX::Strings::UTF8length(TLX::Strings::ValidUTF8(c.in)), POSERR) << c.in;
    }
}

// The service's texts are UTF-8 where devices and the message tables gave them, ISO 8859-1 where
// older code did; each reads as the characters it was written as, and none is encoded twice.
TEST(Utf8, SystemTextKeepsItsUTF8AndTakesEveryOtherByteAsLatin1) {
    const struct {
        std::string in;
        std::string out;
    } cases[] = {
        {"", ""},
        {"plain", "plain"},
        {"75 \xC2\xB0"
         "C",
         "75 \xC2\xB0"
         "C"},
        {"Caf\xE9", "Caf\xC3\xA9"},
        {"\xE2\x82\xAC \xA4", "\xE2\x82\xAC \xC2\xA4"},
        {"\xEF\xBF\xBD", "\xEF\xBF\xBD"},
        {"\xE2\x82", "\xC3\xA2\xC2\x82"},
        {"\xC0\xAF", "\xC3\x80\xC2\xAF"},
        {std::string("a\0b", 3), "a"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TLX::Strings::SystemTextAsUTF8(c.in), c.out) << c.in;
        EXPECT_TRUE(TLX::Strings::IsValidUTF8(TLX::Strings::SystemTextAsUTF8(c.in))) << c.in;
    }
}

TEST(Utf8, ValidPrefixIsTheLengthOfTheWellFormedSequenceThatStartsTheText) {
    const struct {
        std::string in;
        std::size_t length;
    } cases[] = {
        {"", 0},     {"ab", 1},   {"\xC3\xA4x", 2}, {"\xE2\x82\xAC", 3}, {"\xF0\x9F\x98\x80", 4},
        {"\xFF", 0}, {"\xBF", 0}, {"\xE2\x82", 0},  {"\xED\xA0\x80", 0}, {"\xC0\xAF", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TLX::Strings::ValidUTF8Prefix(c.in), c.length) << c.in;
    }
}

} // namespace
