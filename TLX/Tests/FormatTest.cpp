// Format streams: the field syntax, appended arguments, margins, hexadecimal dumps, positional
// texts and the handling of formatting errors.
#include "TestModule.h"

#include "TlxExceptions.h"
#include "TlxFormat.h"
#include "TlxStrings.h"
#include "TlxThreadCBInternal.h"

#include <string>

using TLX::Output_Streams::CChrStreamBuffer;
using TLX::Output_Streams::CFormatResortBuffer;
using TLX::Strings::CStringVar;

namespace {

template <class... A>
std::string Fmt(const char* fmt, const A&... args) {
    CStringVar s;
    (s.Format(fmt) << ... << args);
    return s.C_Str();
}

// The error a call leaves when it runs inside a catch block (exception mode 1).
template <class F>
unsigned ErrorInMode1(F&& call) {
    TLX::Threading::CThrowState ts;
    ts.DisableThrow();
    call();
    return TLX::Threading::CCurrentThread().GetErrorLog().GetError();
}

TEST(Format, FollowsTheFieldSyntax) {
    EXPECT_EQ(Fmt("Key=%s"), "Key=%s");
    EXPECT_EQ(Fmt("a%db", 5), "a5b");
    EXPECT_EQ(Fmt("x=", "abc", 7), "x=abc7");
    EXPECT_EQ(Fmt("%5d", 42), "42");
    EXPECT_EQ(Fmt("%+ 5d", 42), "   42");
    EXPECT_EQ(Fmt("%0*X", 4, 255), "00FF");
    EXPECT_EQ(Fmt("%05d|", 42), "00042|");
    EXPECT_EQ(Fmt("%- 5s|", "abcdefgh"), "abcde|");
    EXPECT_EQ(Fmt("%+ 3s|", "abcdef"), "abcdef|");
    EXPECT_EQ(Fmt("%- 5s|", "ab"), "ab   |");
    EXPECT_EQ(Fmt("%=.*s|", 7, "ab"), "..ab...|");
    EXPECT_EQ(Fmt("%= *s|", 3, "abcdef"), "abc|");
    EXPECT_EQ(Fmt("%-10s", "ab"), "ab");
    EXPECT_EQ(Fmt("%- 4s|", ""), "    |");
}

TEST(Format, RendersNumbersByTheirConversion) {
    EXPECT_EQ(Fmt("%d", 0xFFFFFFFFu), "-1");
    EXPECT_EQ(Fmt("%x", -1), "ffffffff");
    EXPECT_EQ(Fmt("%D", 0), "+0");
    EXPECT_EQ(Fmt("%D", -3), "-3");
    EXPECT_EQ(Fmt("%c", 65), "A");
    EXPECT_EQ(Fmt("%C", 'a'), "A");
    EXPECT_EQ(Fmt("%X %x", 0xABCu, 0xABCu), "ABC abc");
    EXPECT_EQ(Fmt("%o %b", 8, 5), "10 101");
    EXPECT_EQ(Fmt("%d", -5LL), "-5");
    EXPECT_EQ(Fmt("%x", 0x1234567890ULL), "1234567890");
    EXPECT_EQ(Fmt("%d", static_cast<short>(-2)), "-2");
    EXPECT_EQ(Fmt("%d", size_t(1) << 40), "1099511627776");
    EXPECT_EQ(
        Fmt("%p|%P", reinterpret_cast<const void*>(0xbeef), reinterpret_cast<const void*>(0xbeef)),
        "beef|BEEF");
}

TEST(Format, AppendsArgumentsBeyondTheFieldsByTheLastKind) {
    EXPECT_EQ(Fmt("%c", 65, 66), "AB");
    EXPECT_EQ(Fmt("%x:", 255, 255), "ff:255");
    EXPECT_EQ(Fmt("%d:", 1, -1), "1:-1");
    EXPECT_EQ(Fmt("", std::string("s"), reinterpret_cast<const void*>(0xAB)), "sab");
}

TEST(Format, UpperCasesTexts) {
    EXPECT_EQ(Fmt("%S|%s", "abc", "abc"), "ABC|abc");
    EXPECT_EQ(Fmt("%- 5S|", "ab"), "AB   |");
}

TEST(Format, WritesOnePercentForAPair) {
    EXPECT_EQ(Fmt("100%%"), "100%");
    EXPECT_EQ(Fmt("%d%%", 5), "5%");
    EXPECT_EQ(Fmt("%%%d", 5), "%5");
}

TEST(Format, IndentsContinuationLinesUnderTheField) {
    EXPECT_EQ(Fmt("abcd%!s", "a\nb"), "abcda\n    b");
    EXPECT_EQ(Fmt("Req: %!s|\nNext", "x\ny"), "Req: x\n     y|\nNext");
}

TEST(Format, ContinuesWithANewFormatText) {
    CStringVar s;
    s.Format("a=%d") << 1 >> ", b=%d" << 2;
    EXPECT_STREQ(s.C_Str(), "a=1, b=2");
}

TEST(Format, FormatsTextsOfAllKinds) {
    CStringVar var;
    var = "var";
    EXPECT_EQ(Fmt("%s %s %s", std::string("std"), var, var(1, 1)), "std var a");
}

TEST(Format, DumpsFewBytesOnOneLine) {
    EXPECT_EQ(Fmt("%h", "ABCDE"), "[0]: 41 42 43 44 45" + std::string(50 - 15, ' ') + "ABCDE\n");
    std::string hex16;
    for (char c = 'A'; c <= 'P'; ++c)
        hex16 += " " + Fmt("%X", c);
    EXPECT_EQ(Fmt("%h", "ABCDEFGHIJKLMNOP"), "[00]:" + hex16 + "  ABCDEFGHIJKLMNOP\n");
}

TEST(Format, DumpsARunOfOneByteAsOneMarkerLine) {
    unsigned char zeros[64] = {};
    std::string line = std::string(16 * 3, ' ');
    for (size_t i = 0; i < 16; ++i)
        line.replace(3 * i, 3, " 00");
    std::string expected = "[00]:" + line + "  " + std::string(16, '.') + "\n" + "[..]\n" +
                           "[30]:" + line + "  " + std::string(16, '.') + "\n";
    EXPECT_EQ(Fmt("%.*h", 64, static_cast<const void*>(zeros)), expected);
}

TEST(Format, StopsADumpAtTheWidthAndShowsTheLastLine) {
    unsigned char bytes[100];
    for (int i = 0; i < 100; ++i)
        bytes[i] = static_cast<unsigned char>(0x41 + i % 26);
    std::string dump = Fmt("%32.*h", 100, static_cast<const void*>(bytes));
    EXPECT_EQ(dump.find("[00]:"), 0u);
    EXPECT_NE(dump.find("\n[10]:"), std::string::npos);
    EXPECT_NE(dump.find("\n :  \n[60]: 53 54 55 56"), std::string::npos) << dump;
    EXPECT_EQ(dump.find("[20]"), std::string::npos);
}

TEST(Format, PutsPositionalFieldsInOrder) {
    CFormatResortBuffer resort;
    resort.Format("%2 before %1", "%s%s") << "A"
                                          << "B";
    CStringVar s;
    s = resort;
    EXPECT_STREQ(s.C_Str(), "B before A");

    CFormatResortBuffer percent;
    percent.Format("100%% of %1", "%s") << "x";
    s = percent;
    EXPECT_STREQ(s.C_Str(), "100% of x");

    CFormatResortBuffer literal;
    literal.Format("<%1>", "[%d]") << 7;
    CStringVar streamed;
    streamed.Format("%s") << literal;
    EXPECT_STREQ(streamed.C_Str(), "<[7]>");
}

TEST(Format, RefusesAPositionBeyondTheFields) {
    TLX::Threading::CCallBackGuard guard;
    CFormatResortBuffer resort;
    resort.Format("%3", "%s%s") << "A"
                                << "B";
    CStringVar s;
    EXPECT_EQ(TlxTests::RaisedCode([&] { s = resort; }), TLX::TLX_ERR_BAD_RESORT_MASK);
    EXPECT_EQ(ErrorInMode1([&] { s = resort; }), TLX::TLX_ERR_BAD_RESORT_MASK);
}

TEST(Format, RaisesAFormattingErrorOnACharacterBuffer) {
    TLX::Threading::CCallBackGuard guard;
    char array[64];
    CChrStreamBuffer buffer;
    buffer.SetBuffer(array, sizeof array);
    EXPECT_EQ(TlxTests::RaisedCode([&] { buffer.Format("%d") << "text"; }),
              TLX::TLX_ERR_STREAM_OUTPUT);

    buffer.Reset();
    EXPECT_EQ(ErrorInMode1([&] { buffer.Format("a%d") << "text"; }), TLX::TLX_ERR_STREAM_OUTPUT);
    EXPECT_STREQ(buffer.GetBuffer(), "a");
    // A failed buffer writes nothing more until it is reset.
    buffer.Format("more");
    EXPECT_STREQ(buffer.GetBuffer(), "a");
}

TEST(Format, FillsACallersArrayUpToItsSize) {
    TLX::Threading::CCallBackGuard guard;
    char array[8];
    CChrStreamBuffer buffer;
    buffer.SetBuffer(array, sizeof array);
    buffer.Format("%s") << "1234567";
    EXPECT_STREQ(buffer.GetBuffer(), "1234567");
    EXPECT_EQ(ErrorInMode1([&] { buffer.Format("8"); }), TLX::TLX_ERR_STREAM_OUTPUT);
    EXPECT_EQ(buffer.GetLength(), 7u);
}

TEST(Format, GrowsAnOwnedArrayInSteps) {
    CChrStreamBuffer buffer(16, 0);
    buffer.Format("%s") << std::string(40, 'x');
    EXPECT_EQ(buffer.GetLength(), 40u);
    char* text = nullptr;
    buffer >> text;
    EXPECT_EQ(std::string(text), std::string(40, 'x'));
    free(text);
    EXPECT_EQ(buffer.GetBuffer(), nullptr);
}

TEST(Format, ReusesTheThreadsStringBuffer) {
    TLX::Threading::CCallBackGuard guard;
    CStringVar a;
    a.Format("%d") << 1;
    auto* cached = TLX::Threading::CCurrentThread()->m_pFreeStreams;
    ASSERT_NE(cached, nullptr);
    CStringVar b;
    b.Format("%s") << a;
    EXPECT_EQ(TLX::Threading::CCurrentThread()->m_pFreeStreams, cached);
    EXPECT_STREQ(b.C_Str(), "1");
}

} // namespace
