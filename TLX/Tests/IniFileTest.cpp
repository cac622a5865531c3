// INI files: the file syntax, the write-back layout, getters and setters, and the lock-file
// protocol between objects and between processes, including lock files left behind by ended
// processes.
#include "TempFolder.h"

#include "TestModule.h"
#include <boost/filesystem.hpp>

#include "TlxIniFile.h"
#include "TlxModule.h"

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>
#include <vector>

using TLX::INI_Files::CIniFile;
using TLX::INI_Files::CIniKey;
using TLX::INI_Files::CIniList;
using TLX::INI_Files::CIniSection;

using TlxTests::RaisedCode;

namespace {

constexpr unsigned FOREVER = 0xFFFFFFFF;

std::vector<std::string> Values(const CIniKey& key) {
    CIniList list;
    std::vector<std::string> values;
    if (key.GetValue(list) != 1)
        return values;
    for (uint64_t i = 0; i < list.Count(); ++i) {
        std::string v;
        list.GetValue(v);
        values.push_back(v);
    }
    return values;
}

std::vector<std::string> Names(CIniFile& ini) {
    std::vector<std::string> names;
    for (CIniSection s = ini.First(); s != ini.End(); ++s) {
        std::string name;
        s.Name(name);
        names.push_back(name);
    }
    return names;
}

class IniFile : public TlxTests::WithThreadCB {
protected:
    // Loads text for reading, or for update.
    CIniFile& Load(const std::string& text, bool update = false) {
        m_Folder.Write("test.ini", text);
        if (update)
            m_Ini.Lock(Path(), 2000);
        else
            m_Ini.Read(Path(), 2000);
        return m_Ini;
    }
    boost::filesystem::path Path() const { return m_Folder / "test.ini"; }
    std::string FileText() const { return VxTest::TempFolder::Read(Path()); }
    bool LockFileExists() const { return boost::filesystem::exists(m_Folder / "test.ini.lck"); }
    // Loads text for update and writes it back.
    std::string RoundTrip(const std::string& text) {
        Load(text, true);
        m_Ini.Flush(2000);
        return FileText();
    }

    VxTest::TempFolder m_Folder;
    CIniFile m_Ini;
};

TEST_F(IniFile, WritesTheExampleSectionBackByteForByte) {
    const std::string source = "[Section]\n"
                               ";section comment\n"
                               ";second line\n"
                               "Key=\"some value\";key comment\n"
                               "ListKey=first,second,third,fourth,fifth,sixth,seventh,eighth,ninth"
                               ";list comment\n"
                               "N=1\n";
    const std::string expected = "[Section]\r\n"
                                 " ;section comment\r\n"
                                 " ;second line\r\n"
                                 "\r\n"
                                 "     Key = \"some value\"" +
                                 std::string(37, ' ') +
                                 ";key comment\r\n"
                                 " ListKey = first, second, third, fourth, fifth, sixth,\r\n"
                                 "         + seventh, eighth, ninth" +
                                 std::string(27, ' ') +
                                 ";list comment\r\n"
                                 "       N = 1\r\n"
                                 "\r\n";
    EXPECT_EQ(RoundTrip(source), expected);
    // Comments stand in column 60, 51 columns right of the '=' in column 9.
    EXPECT_EQ(expected.find(";key"), expected.find("Key =") + 55);
    // The layout is stable: writing the written file again changes nothing.
    EXPECT_EQ(RoundTrip(expected), expected);
    EXPECT_FALSE(LockFileExists());
}

TEST_F(IniFile, ReadsNamesAndValuesAsTheSyntaxSays) {
    CIniFile& ini = Load("top = 1\n"
                         "[My Section]\n"
                         "plain = some value\n"
                         "quoted = \"some value\"\n"
                         "list = a, b,, c\n"
                         "a,b = x=y\n"
                         "inner = \"say \"\"hi\"\"; ok\"\n"
                         "dup = first\n"
                         "dup = second\n"
                         "long = one,\n"
                         "  + two\n"
                         "open = \"unterminated\n"
                         "+ lost\n"
                         "[\"Quoted Name\"] ignored = text\n"
                         "[my section]\n"
                         "merged = yes\n"
                         "[]\n"
                         "late = 2\n");
    EXPECT_EQ(Names(ini), (std::vector<std::string>{"", "MySection", "Quoted Name"}));
    CIniSection s = ini["mysection"];
    std::string v;
    EXPECT_EQ(s["plain"].GetValue(v), 1u);
    EXPECT_EQ(v, "somevalue");
    s["quoted"].GetValue(v);
    EXPECT_EQ(v, "some value");
    EXPECT_EQ(Values(s["list"]), (std::vector<std::string>{"a", "b", "", "c"}));
    EXPECT_EQ(s["list"].Count(), 4u);
    s["a,b"].GetValue(v);
    EXPECT_EQ(v, "x=y");
    s["inner"].GetValue(v);
    EXPECT_EQ(v, "say \"hi\"; ok");
    s["DUP"].GetValue(v);
    EXPECT_EQ(v, "first");
    EXPECT_EQ(Values(s["long"]), (std::vector<std::string>{"one", "two"}));
    s["open"].GetValue(v);
    EXPECT_EQ(v, "unterminated");
    s["merged"].GetValue(v);
    EXPECT_EQ(v, "yes");
    // Every key line was read, "dup" twice; "+ lost" was an entry of its own, and no key.
    EXPECT_EQ(s.Count(), 10u);
    EXPECT_EQ(Values(ini[""]["top"]), std::vector<std::string>{"1"});
    EXPECT_EQ(Values(ini[""]["late"]), std::vector<std::string>{"2"});
}

// The lines the reader cannot take as they stand are told with their line and what is used
// instead, in both modes, and never with a value (it may be a secret); a line it passes over is
// written back as it stood, also when the key above it changes or goes.
TEST_F(IniFile, TellsTheLinesItCannotTakeAndKeepsThoseItPassesOver) {
    const std::string text = "; settings\n"
                             "[Logging\n"
                             "FileSize = 7\n"
                             "Password = \"secret word\n"
                             "  stray words, no key \r\n"
                             "FileRotate = 3\n"
                             "[Config]\n"
                             "another stray ; with a comment\n"
                             "PollInterval = 5\n";
    const std::vector<std::string> told = {
        "line 2: the section header lacks its \"]\": it is read as the section [Logging]",
        "line 4: a quote is not closed: the value of Password is read up to the line end",
        "line 5: it is neither a section, a key (it holds no \"=\") nor a comment: it is passed "
        "over, and kept as it stands when the file is written",
        "line 8: it is neither a section, a key (it holds no \"=\") nor a comment: it is passed "
        "over, and kept as it stands when the file is written"};
    for (const bool update : {false, true}) {
        SCOPED_TRACE(update ? "update" : "read");
        CIniFile& ini = Load(text, update);
        EXPECT_EQ(ini.Problems(), told);
        for (const std::string& problem : ini.Problems())
            EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
        std::string value;
        ini["Logging"]["Password"].GetValue(value);
        EXPECT_EQ(value, "secret word");
        EXPECT_EQ(Values(ini["Logging"]["FileSize"]), std::vector<std::string>{"7"});
        EXPECT_EQ(Values(ini["Config"]["PollInterval"]), std::vector<std::string>{"5"});
        EXPECT_EQ(ini["Logging"].Count(), 3u);
    }
    m_Ini["Logging"]["Password"].SetValue(std::string("other"));
    m_Ini["Logging"]["FileRotate"].Remove();
    m_Ini["Config"]["PollInterval"].SetValue(6);
    m_Ini.Flush(2000);
    EXPECT_EQ(FileText(), " ; settings\r\n"
                          "\r\n"
                          "\r\n"
                          "[Logging]\r\n"
                          " FileSize = 7\r\n"
                          " Password = other\r\n"
                          "  stray words, no key\r\n"
                          "\r\n"
                          "[Config]\r\n"
                          "another stray ; with a comment\r\n"
                          " PollInterval = 6\r\n"
                          "\r\n");
    // The written file is told only of the lines it keeps, and keeps them again.
    const std::string written = FileText();
    Load(written, true);
    ASSERT_EQ(m_Ini.Problems().size(), 2u);
    EXPECT_EQ(m_Ini.Problems()[0].rfind("line 7: it is neither", 0), 0u) << m_Ini.Problems()[0];
    EXPECT_EQ(m_Ini.Problems()[1].rfind("line 10: it is neither", 0), 0u) << m_Ini.Problems()[1];
    m_Ini.Flush(2000);
    EXPECT_EQ(FileText(), written);
    Load("[S]\nK = 1\n");
    EXPECT_TRUE(m_Ini.Problems().empty());
}

// Blanks outside quotes are dropped inside names and values, as the file's syntax has it; where
// that joins two words the reader tells it, naming the key and, unless it may be a secret, the
// value as read. Blanks around the "=", beside a comma, around a section's name inside its
// brackets, before a comment, at a line end and inside quotes join nothing and are not told.
TEST_F(IniFile, TellsTheBlanksItDropsBetweenTwoWordsOfANameOrAValue) {
    const std::string dropped = "line 2: the blanks inside ";
    const struct {
        const char* lines;
        std::string told;
    } cases[] = {
        {"MailLogRecipient = a@b c@d",
         dropped + "the value of MailLogRecipient are dropped, as they are outside quotes: it is "
                   "read as \"a@bc@d\"; quote the value to keep them"},
        {"List = a b, c",
         dropped + "the value of List are dropped, as they are outside quotes: it is read as "
                   "\"ab,c\"; quote the value to keep them"},
        {"Mixed = a \"b\"",
         dropped + "the value of Mixed are dropped, as they are outside quotes: it is read as "
                   "\"ab\"; quote the value to keep them"},
        {"LoginPassword = secret word",
         dropped + "the value of LoginPassword are dropped, as they are outside quotes: it is "
                   "read as one word; quote the value to keep them"},
        {"My Key = 1",
         dropped + "a key's name are dropped, as they are outside quotes: it is read as the key "
                   "MyKey"},
        {"[My Section]",
         dropped + "the section name are dropped, as they are outside quotes: it is read as the "
                   "section [MySection]"},
        {"[ Spaced ]", ""},
        {"Quoted = \" a b \"", ""},
        {"Listed = a , b ,c ; a comment", ""},
        {"Trailing = value   \r", ""},
        {"Wrapped = first,\n         + second", ""},
        {"Continued = first\n+second", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.lines);
        for (const bool update : {false, true}) {
            CIniFile& ini = Load(std::string("[S]\n") + c.lines + "\n", update);
            EXPECT_EQ(ini.Problems(), c.told.empty() ? std::vector<std::string>{}
                                                     : std::vector<std::string>{c.told});
            for (const std::string& problem : ini.Problems())
                EXPECT_EQ(problem.find("secret"), std::string::npos) << problem;
        }
    }
}

TEST_F(IniFile, KeepsATabInsideQuotesButNoOtherControlCharacter) {
    Load("[S]\nquoted = \"a\tb\x01\x7F c\"\nplain = a\tb\n");
    std::string quoted, plain;
    m_Ini["S"]["quoted"].GetValue(quoted);
    m_Ini["S"]["plain"].GetValue(plain);
    EXPECT_EQ(quoted, "a\tb c");
    EXPECT_EQ(plain, "ab");
}

TEST_F(IniFile, ReadsLineEndsByteOrderMarksAndNulBytesAsBytes) {
    Load("[S]\r\nK = 1\r\nL = \"a b\"\r\n");
    std::string crlf;
    m_Ini["S"]["L"].GetValue(crlf);
    EXPECT_EQ(crlf, "a b");
    EXPECT_EQ(Values(m_Ini["S"]["K"]), std::vector<std::string>{"1"});

    // The mark is part of the first entry's text, which is then no header.
    Load("\xEF\xBB\xBF[S]\nK = 1\n");
    EXPECT_EQ(Names(m_Ini), std::vector<std::string>{""});

    Load(std::string("[S]\nK = 1\n\0L = 2\n", 16));
    EXPECT_EQ(m_Ini["S"].Count(), 1u);
}

TEST_F(IniFile, AttachesCommentLinesOnlyWhenLoadedForUpdate) {
    const std::string text = ";file comment\n"
                             "[S]\n"
                             "K = a,\n"
                             ";between\n"
                             "+ b\n";
    Load(text);
    EXPECT_EQ(Values(m_Ini["S"]["K"]), (std::vector<std::string>{"a", ""}));
    EXPECT_EQ(Names(m_Ini), std::vector<std::string>{"S"});

    // The unnamed section holds the file comment: the comment, an empty line after it and one
    // that ends the section.
    EXPECT_EQ(RoundTrip(text), " ;file comment\r\n"
                               "\r\n"
                               "\r\n"
                               "[S]\r\n"
                               " K = a, b" +
                                   std::string(45, ' ') +
                                   ";between\r\n"
                                   "\r\n");
}

TEST_F(IniFile, ReadsNumbersWithBaseDetectionAndRaisesOnBadOnes) {
    CIniFile& ini = Load("[N]\n"
                         "hex = 0x1F\n"
                         "oct = 017\n"
                         "dec = 42 ; the answer\n"
                         "neg = -1\n"
                         "big = 99999999999\n"
                         "bad = 12ab\n"
                         "list = 1, 2\n"
                         "empty =\n");
    CIniSection n = ini["N"];
    unsigned u = 0;
    int i = 0;
    unsigned long long ull = 0;
    long long ll = 0;
    EXPECT_EQ(n["hex"].GetValue(u), 1u);
    EXPECT_EQ(u, 31u);
    n["oct"].GetValue(u);
    EXPECT_EQ(u, 15u);
    n["dec"].GetValue(i);
    EXPECT_EQ(i, 42);
    n["neg"].GetValue(u);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    n["neg"].GetValue(i);
    EXPECT_EQ(i, -1);
    n["neg"].GetValue(ll);
    EXPECT_EQ(ll, -1);
    n["big"].GetValue(u);
    EXPECT_EQ(u, 0xFFFFFFFFu);
    n["big"].GetValue(ull);
    EXPECT_EQ(ull, 99999999999ull);
    n["empty"].GetValue(u);
    EXPECT_EQ(u, 0u);

    EXPECT_EQ(RaisedCode([&] { n["bad"].GetValue(u); }), TLX::TLX_ERR_BAD_NUMBER_CHAR);
    EXPECT_EQ(RaisedCode([&] { n["list"].GetValue(u); }), TLX::TLX_ERR_INI_KEY_IS_LIST);
    EXPECT_EQ(RaisedCode([&] { n["list"].GetValue(u, 5u); }), TLX::TLX_ERR_INI_KEY_IS_LIST);
    std::string text;
    EXPECT_EQ(RaisedCode([&] { n["list"].GetValue(text, std::string("x")); }),
              TLX::TLX_ERR_INI_KEY_IS_LIST);
    EXPECT_EQ(RaisedCode([&] { n["missing"].GetValue(u); }), TLX::TLX_ERR_INI_KEY_NOT_FOUND);
    EXPECT_EQ(RaisedCode([&] { CIniKey().GetValue(u); }), TLX::TLX_ERR_PREVIOUS_ERROR);
    EXPECT_EQ(RaisedCode([&] { CIniKey().SetValue(1); }), TLX::TLX_ERR_PREVIOUS_ERROR);
    EXPECT_EQ(RaisedCode([&] { CIniSection().Remove(); }), TLX::TLX_ERR_PREVIOUS_ERROR);

    // Texts without a value, or holding a list, give 129 and nothing.
    text = "old";
    EXPECT_EQ(n["list"].GetValue(text), 129u);
    EXPECT_EQ(text, "");
    EXPECT_EQ(n["missing"].GetValue(text), 129u);
    CIniList list;
    EXPECT_EQ(n["missing"].GetValue(list), 129u);
    EXPECT_EQ(list.Count(), 0u);

    // A caller that asked for results gets 0 instead of the exception.
    TLX::Threading::CThrowState ts;
    ts.DisableThrow();
    EXPECT_EQ(n["bad"].GetValue(u), 0u);
    EXPECT_EQ(TLX::Threading::CCurrentThread().GetErrorLog().GetError(),
              TLX::TLX_ERR_BAD_NUMBER_CHAR);
}

TEST_F(IniFile, WritesDefaultsOnlyWhenAskedTo) {
    Load("[S]\nX = 1\n", true);
    unsigned value = 0;
    EXPECT_EQ(m_Ini["S"]["Plain"].GetValue(value, 5u), 129u);
    EXPECT_EQ(value, 5u);
    EXPECT_EQ(m_Ini["S"]["Implicit"].ImpSet().GetValue(value, 5u), 129u);
    std::string text;
    EXPECT_EQ(m_Ini["S"]["Text"].ImpSet().GetValue(text, std::string("dflt")), 129u);
    EXPECT_EQ(m_Ini["S"]["HexDefault"].Hex().ImpSet().GetValue(value, 255u), 129u);
    m_Ini.Flush(2000);
    EXPECT_EQ(FileText(), "[S]\r\n"
                          "          X = 1\r\n"
                          "   Implicit = 5\r\n"
                          "       Text = dflt\r\n"
                          " HexDefault = 0xFF\r\n"
                          "\r\n");
}

TEST_F(IniFile, WritesValuesSoThatTheyReadBackAsTheSyntaxSays) {
    CIniFile& ini = Load("[S]\nOld = 1 ; dropped with a new value\n", true);
    CIniSection s = ini["S"];
    s["Old"].SetValue(2);
    s["Quoted"].SetValue(std::string("say \"hi\" now"));
    s["Comma"].SetValue(std::string("a,b"));
    s["Semicolon"].SetValue(std::string("x;y"));
    s["Hex"].Hex().SetValue(255u);
    s["Negative"].SetValue(-5);
    s["Big"].SetValue(18446744073709551615ull);
    s["Empty"].SetValue(std::string());
    CIniList list;
    list.AddValue(std::string("one"));
    list.Hex().AddValue(16u);
    list.AddValue(std::string());
    list.AddValue(std::string("two words"));
    s["List"].SetValue(list);
    ini.Flush(2000);
    EXPECT_EQ(FileText(), "[S]\r\n"
                          "       Old = 2\r\n"
                          "    Quoted = \"say \"\"hi\"\" now\"\r\n"
                          "     Comma = a,b\r\n"
                          " Semicolon = x;y\r\n"
                          "       Hex = 0xFF\r\n"
                          "  Negative = -5\r\n"
                          // "%d" writes the 64 bits signed; they read back the same.
                          "       Big = -1\r\n"
                          "     Empty =\r\n"
                          "      List = one, 0x10,, \"two words\"\r\n"
                          "\r\n");

    ini.Lock(Path(), 2000);
    std::string v;
    ini["S"]["Quoted"].GetValue(v);
    EXPECT_EQ(v, "say \"hi\" now");
    EXPECT_EQ(Values(ini["S"]["Comma"]), (std::vector<std::string>{"a", "b"}));
    EXPECT_EQ(Values(ini["S"]["Semicolon"]), std::vector<std::string>{"x"});
    int negative = 0;
    ini["S"]["Negative"].GetValue(negative);
    EXPECT_EQ(negative, -5);
    unsigned long long big = 0;
    ini["S"]["Big"].GetValue(big);
    EXPECT_EQ(big, 18446744073709551615ull);
    EXPECT_EQ(Values(ini["S"]["List"]), (std::vector<std::string>{"one", "0x10", "", "two words"}));
    // In update mode what followed the ';' is the key's comment.
    ini.Flush(2000);
    EXPECT_NE(FileText().find(" Semicolon = x" + std::string(48, ' ') + ";y\r\n"),
              std::string::npos);
}

TEST_F(IniFile, WrapsLongListsAndLongComments) {
    CIniFile& ini = Load("[S]\n", true);
    CIniList list;
    list.AddValue(std::string(60, 'a'));
    list.AddValue(std::string("b"));
    list.AddValue(std::string("c"));
    ini["S"]["K"].SetValue(list);
    ini.Flush(2000);
    EXPECT_EQ(FileText(), "[S]\r\n"
                          " K = " +
                              std::string(60, 'a') +
                              ",\r\n"
                              "   + b, c\r\n"
                              "\r\n");

    // A comment line longer than 55 characters goes below the value.
    std::string longComment(56, 'c');
    EXPECT_EQ(RoundTrip("[S]\nK = v ;" + longComment + "\n;short\n"), "[S]\r\n"
                                                                      " K = v \r\n"
                                                                      "   ;" +
                                                                          longComment +
                                                                          "\r\n"
                                                                          "   ;short\r\n"
                                                                          "\r\n");
}

TEST_F(IniFile, WalksAndRemovesSectionsAndKeys) {
    CIniFile& ini = Load("[A]\na1 = 1\na2 = 2\na3 = 3\n[B]\nb1 = 1\n[C]\n", true);
    EXPECT_EQ(ini.Count(), 3u);
    CIniSection a = ini["A"];
    std::vector<std::string> keys;
    for (CIniKey k = a.First(); k != a.End(); ++k) {
        std::string name;
        k.Name(name);
        keys.push_back(name);
    }
    EXPECT_EQ(keys, (std::vector<std::string>{"a1", "a2", "a3"}));

    CIniKey k = a["a2"];
    EXPECT_EQ(k.Remove(), 1u);
    TLX::Strings::CStringVar name;
    k.Name(name);
    EXPECT_STREQ(name.C_Str(), "a3");
    EXPECT_EQ(a.Count(), 2u);
    a["a3"].Remove();
    a["a4"].SetValue(4);

    CIniSection b = ini["B"];
    EXPECT_EQ(b.Remove(), 1u);
    b.Name(name);
    EXPECT_STREQ(name.C_Str(), "C");
    EXPECT_EQ(ini.Count(), 2u);
    ini.Flush(2000);
    // The empty section C is not written.
    EXPECT_EQ(FileText(), "[A]\r\n a1 = 1\r\n a4 = 4\r\n\r\n");
}

TEST_F(IniFile, ReadsListsByPosition) {
    CIniFile& ini = Load("[S]\nL = 10, 0x20, x\n");
    CIniList list;
    ASSERT_EQ(ini["S"]["L"].GetValue(list), 1u);
    EXPECT_EQ(list.Count(), 3u);
    unsigned u = 0;
    list.GetValue(u);
    EXPECT_EQ(u, 10u);
    list[1].GetValue(u);
    EXPECT_EQ(u, 32u);
    EXPECT_EQ(RaisedCode([&] { list.GetValue(u); }), TLX::TLX_ERR_BAD_NUMBER_CHAR);
    EXPECT_EQ(RaisedCode([&] { list.GetValue(u); }), TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS);
    EXPECT_EQ(RaisedCode([&] { list[3]; }), TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS);
    TLX::Strings::CStringVar text;
    list[0].GetValue(text);
    EXPECT_STREQ(text.C_Str(), "10");

    CIniList copy;
    copy = list;
    EXPECT_EQ(copy.Count(), 3u);
    list.Clear();
    EXPECT_EQ(list.Count(), 0u);
    EXPECT_EQ(RaisedCode([&] { list.GetValue(u); }), TLX::TLX_ERR_INDEX_OUT_OF_BOUNDS);
}

TEST_F(IniFile, FlushLeavesTheFileAloneWithoutSectionsAndEmptiesItWithEmptyOnes) {
    m_Folder.Write("test.ini", "[S]\nK = 1\n");
    m_Ini.Lock(Path(), 2000);
    m_Ini["S"].Remove();
    EXPECT_EQ(m_Ini.Flush(2000), 1u);
    EXPECT_EQ(FileText(), "[S]\nK = 1\n");
    EXPECT_FALSE(LockFileExists());

    m_Ini.Lock(Path(), 2000);
    m_Ini["S"]["K"].Remove();
    m_Ini.Flush(2000);
    EXPECT_EQ(FileText(), "");

    EXPECT_EQ(RaisedCode([&] { m_Ini.Flush(2000); }), TLX::TLX_ERR_INI_NOT_WRITABLE);
    m_Ini.Read(Path(), 2000);
    EXPECT_EQ(RaisedCode([&] { m_Ini.Flush(2000); }), TLX::TLX_ERR_INI_NOT_WRITABLE);
}

TEST_F(IniFile, CreatesNewFilesReadableOnlyByTheirOwner) {
    ASSERT_EQ(m_Ini.Create(Path()), 1u);
    EXPECT_TRUE(LockFileExists());
    m_Ini["vxloader"]["Port"].SetValue(3173);
    m_Ini.Flush(2000);
    EXPECT_EQ(FileText(), "[vxloader]\r\n Port = 3173\r\n\r\n");
    struct stat st;
    ASSERT_EQ(stat(Path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    // Nothing is left beside the file.
    EXPECT_EQ(std::distance(boost::filesystem::directory_iterator(m_Folder.Path()),
                            boost::filesystem::directory_iterator()),
              1);
}

TEST_F(IniFile, ReportsMissingFilesAndWaitsForWritersThatHoldTheLock) {
    EXPECT_EQ(RaisedCode([&] { m_Ini.Read(Path(), 2000); }), TLX::TLX_ERR_INI_MISSING);
    EXPECT_EQ(RaisedCode([&] { m_Ini.Lock(Path(), 2000); }), TLX::TLX_ERR_INI_MISSING);
    EXPECT_FALSE(LockFileExists());

    CIniFile writer;
    writer.Create(Path());
    uint64_t start = TLX::Functions::GetTickTime(1000);
    EXPECT_EQ(RaisedCode([&] { m_Ini.Read(Path(), 100); }), TLX::TLX_ERR_INI_TIMEOUT);
    EXPECT_GE(TLX::Functions::GetTickTime(1000) - start, 100u);
    start = TLX::Functions::GetTickTime(1000);
    EXPECT_EQ(RaisedCode([&] { m_Ini.Lock(Path(), 0); }), TLX::TLX_ERR_INI_TIMEOUT);
    EXPECT_LT(TLX::Functions::GetTickTime(1000) - start, 50u);
    EXPECT_EQ(RaisedCode([&] { CIniFile().Create(Path()); }), TLX::TLX_ERR_INI_IO);

    writer["S"]["K"].SetValue(1);
    writer.Flush(2000);
    EXPECT_EQ(m_Ini.Lock(Path(), 0), 1u);
    EXPECT_EQ(Values(m_Ini["S"]["K"]), std::vector<std::string>{"1"});
}

TEST_F(IniFile, DiscardingAnUpdateImageReleasesTheLockAndKeepsTheFile) {
    m_Folder.Write("test.ini", "[S]\nK = 1\n");
    {
        CIniFile ini;
        ini.Lock(Path(), 2000);
        ini["S"]["K"].SetValue(2);
        EXPECT_TRUE(LockFileExists());
    }
    EXPECT_FALSE(LockFileExists());
    EXPECT_EQ(FileText(), "[S]\nK = 1\n");
}

// Runs body in a child process; the child's exit code is body's result.
template <class F>
pid_t InChild(F body) {
    pid_t pid = fork();
    if (pid == 0) {
        int code = 1;
        {
            TLX::Threading::CCallBackGuard guard;
            try {
                code = body();
            } catch (unsigned) {
                code = 2;
            }
        }
        _exit(code);
    }
    return pid;
}

int ExitCode(pid_t pid) {
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST_F(IniFile, KeepsOtherWritersChangesUnderTheLock) {
    m_Folder.Write("test.ini", "[Counter]\nValue = 0\n");
    const std::string path = Path().string();
    constexpr unsigned ROUNDS = 150;
    auto writer = [path](const char* own) {
        return [path, own] {
            CIniFile ini;
            for (unsigned i = 0; i < ROUNDS; ++i) {
                ini.Lock(boost::filesystem::path(path), 10000);
                unsigned value = 0;
                ini["Counter"]["Value"].GetValue(value);
                ini["Counter"]["Value"].SetValue(value + 1);
                ini["Counter"][own].SetValue(i + 1);
                ini.Flush(2000);
                // Readers meanwhile see the old file or the new one, never a missing one.
                CIniFile reader;
                reader.Read(boost::filesystem::path(path), 2000);
            }
            return 0;
        };
    };
    pid_t first = InChild(writer("First"));
    pid_t second = InChild(writer("Second"));
    ASSERT_EQ(ExitCode(first), 0);
    ASSERT_EQ(ExitCode(second), 0);

    m_Ini.Read(Path(), 2000);
    unsigned value = 0;
    m_Ini["Counter"]["Value"].GetValue(value);
    EXPECT_EQ(value, 2 * ROUNDS);
    m_Ini["Counter"]["First"].GetValue(value);
    EXPECT_EQ(value, ROUNDS);
    m_Ini["Counter"]["Second"].GetValue(value);
    EXPECT_EQ(value, ROUNDS);
    EXPECT_FALSE(LockFileExists());
}

TEST_F(IniFile, RecoversALockFileLeftByAnEndedProcess) {
    m_Folder.Write("test.ini", "[S]\nK = 1\n");
    const std::string path = Path().string();
    // The child ends while it holds the lock, without releasing it.
    pid_t crashed = InChild([path] {
        auto* ini = new CIniFile;
        ini->Lock(boost::filesystem::path(path), 2000);
        _exit(0);
        return 0;
    });
    ASSERT_EQ(ExitCode(crashed), 0);
    ASSERT_TRUE(LockFileExists());

    uint64_t start = TLX::Functions::GetTickTime(1000);
    ASSERT_EQ(m_Ini.Lock(Path(), 2000), 1u);
    EXPECT_LT(TLX::Functions::GetTickTime(1000) - start, 1000u);
    m_Ini["S"]["K"].SetValue(2);
    m_Ini.Flush(2000);
    EXPECT_FALSE(LockFileExists());
    EXPECT_EQ(Values(m_Ini["S"]["K"]), std::vector<std::string>{"2"});

    // A reader that finds the file missing does not wait for a stale lock either.
    boost::filesystem::remove(Path());
    pid_t crashedCreator = InChild([path] {
        auto* ini = new CIniFile;
        ini->Create(boost::filesystem::path(path));
        _exit(0);
        return 0;
    });
    ASSERT_EQ(ExitCode(crashedCreator), 0);
    ASSERT_TRUE(LockFileExists());
    EXPECT_EQ(RaisedCode([&] { m_Ini.Read(Path(), 2000); }), TLX::TLX_ERR_INI_MISSING);
    EXPECT_FALSE(LockFileExists());
}

TEST_F(IniFile, WaitsForALiveOwnerInAnotherProcess) {
    m_Folder.Write("test.ini", "[S]\nK = 1\n");
    const std::string path = Path().string();
    int ready[2];
    int release[2];
    ASSERT_EQ(pipe(ready), 0);
    ASSERT_EQ(pipe(release), 0);
    pid_t owner = InChild([&] {
        CIniFile ini;
        ini.Lock(boost::filesystem::path(path), 2000);
        char c = 1;
        if (write(ready[1], &c, 1) != 1 || read(release[0], &c, 1) != 1)
            return 3;
        ini["S"]["K"].SetValue(7);
        ini.Flush(2000);
        return 0;
    });
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    EXPECT_EQ(RaisedCode([&] { m_Ini.Lock(Path(), 100); }), TLX::TLX_ERR_INI_TIMEOUT);
    ASSERT_EQ(write(release[1], &c, 1), 1);
    EXPECT_EQ(m_Ini.Lock(Path(), FOREVER), 1u);
    EXPECT_EQ(Values(m_Ini["S"]["K"]), std::vector<std::string>{"7"});
    EXPECT_EQ(ExitCode(owner), 0);
    for (int fd : {ready[0], ready[1], release[0], release[1]})
        close(fd);
}

} // namespace
