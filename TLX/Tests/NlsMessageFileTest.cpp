// Module message files: the search along the NLS search path, the languages of a file and their
// encodings, the refusal of damaged files without allocating what their counts claim, and the
// error-text lookup of a module record, which must answer even when its file is damaged.
#include "NlsTestSupport.h"
#include "TestModule.h"

#include "TlxExceptions.h"
#include "TlxStrings.h"

#include <gtest/gtest.h>

#include <atomic>
#include <new>
#include <string>
#include <vector>

using TLX::Language_Support::CLanguageStrg;
using TLX::Language_Support::CLanguageSupport;
using CLngFile = CLanguageSupport::CLngFile;
using LNGDATA = CLanguageSupport::LNGDATA;
using namespace TlxTests;

// The largest table the reader asked for: the reader allocates its language tables with the
// non-throwing array new, which this program replaces to watch the sizes.
namespace {
std::atomic<size_t> g_LargestArray{0};
}

void* operator new[](std::size_t size, const std::nothrow_t&) noexcept {
    size_t seen = g_LargestArray.load();
    while (size > seen && !g_LargestArray.compare_exchange_weak(seen, size)) {
    }
    try {
        return ::operator new[](size);
    } catch (...) {
        return nullptr;
    }
}

namespace {

const unsigned EN = LngId("en");
const unsigned DE = LngId("de");
const unsigned FR = LngId("fr");
const unsigned IT = LngId("it");
const unsigned CORRUPTED = TLX::TLX_ERR_LANGUAGE_FILE_CORRUPTED;

const char* const kBuiltIn[] = {"Disk failed",
                                "Gr\xC3\xBC\xC3\x9F"
                                "e",
                                "Third"};

struct Language {
    unsigned id;
    unsigned mode;
    std::vector<std::string> strings;
    bool lastUnterminated = false;
};

std::string BigEndian(size_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16),
            static_cast<char>(value >> 8), static_cast<char>(value)};
}

// The bytes of a message file with these languages, blocks behind the headers in their order.
std::string MessageFile(unsigned count, const std::vector<Language>& languages) {
    std::string headers = BigEndian(0x25031961) + BigEndian(count) + BigEndian(languages.size());
    std::string blocks;
    size_t offset = 12 + 48 * languages.size();
    for (const Language& language : languages) {
        std::string block;
        for (const std::string& s : language.strings)
            block += s + '\0';
        if (language.lastUnterminated)
            block.pop_back();
        std::string encoding = language.mode == 1 ? "utf-8" : "iso-8859-1";
        encoding.resize(32, '\0');
        headers += BigEndian(language.id) + BigEndian(offset + blocks.size()) +
                   BigEndian(block.size()) + BigEndian(language.mode) + encoding;
        blocks += block;
    }
    return headers + blocks;
}

const std::vector<Language> kLanguages = {
    {DE,
     1,
     {"Platte ausgefallen",
      "Gr\xC3\xA4\xC3\x9F"
      "e",
      "Dritte"}},
    {FR, 2, {}},
    {EN, 1, {"never", "used", "here"}},
};

// Runs the calling thread in a language and gives the strings of a descriptor's answer.
struct Answer {
    const LNGDATA* data;
    std::string text;  // string 1, converted
    unsigned referred; // the conversion's result
};

Answer AskIn(CLngFile& file, unsigned lngId) {
    ThreadLanguage language(lngId);
    LNGDATA& data = file.GetLngData();
    TLX::Strings::CStringVar text;
    unsigned referred = CLanguageStrg(data, 1).UTF8ToChar(text, 1);
    return {&data, text.C_Str(), referred};
}

class NlsMessageFile : public ::testing::Test {
protected:
    NlsMessageFile() { SetSearchPath(m_Folder.Path().string()); }
    ~NlsMessageFile() override { SetSearchPath(""); }

    static void SetSearchPath(const std::string& path) {
        TLX::Misc::pTlxApp->SetNlsSearchPath(boost::filesystem::path(path));
    }

    VxTest::TempFolder m_Folder;
    TLX::Threading::CCallBackGuard m_Guard;
};

TEST_F(NlsMessageFile, WithoutAFileEveryLanguageGetsTheBuiltInStrings) {
    CLngFile file("absent.nls", EN, "utf-8", 1, kBuiltIn, 3);
    for (unsigned lngId : {0u, EN, DE, FR})
        EXPECT_EQ(AskIn(file, lngId).data, &file.GetDefaultLngData()) << lngId;
    EXPECT_EQ(AskIn(file, DE).text, "Gr\xFC\xDF"
                                    "e");
}

TEST_F(NlsMessageFile, EachLanguageGetsItsOwnBlockOrTheBuiltInStrings) {
    m_Folder.Write("mod.nls", MessageFile(3, kLanguages));
    CLngFile file("mod.nls", EN, "utf-8", 1, kBuiltIn, 3);

    const Answer de = AskIn(file, DE);
    EXPECT_EQ(de.data->uLngId, DE);
    EXPECT_STREQ(de.data->szEncoding, "utf-8");
    EXPECT_EQ(de.text, "Gr\xE4\xDF"
                       "e");
    EXPECT_EQ(de.referred, 0u);
    EXPECT_STREQ(CLanguageStrg(*de.data, 0).Native(), "Platte ausgefallen");

    const Answer fr = AskIn(file, FR);
    EXPECT_EQ(fr.data->uLngId, FR);
    EXPECT_EQ(fr.text, "Gr\xFC\xDF"
                       "e");
    EXPECT_EQ(fr.referred, 1u);

    for (unsigned lngId : {0u, EN, IT})
        EXPECT_EQ(AskIn(file, lngId).data, &file.GetDefaultLngData()) << lngId;
}

TEST_F(NlsMessageFile, SearchTakesTheFirstFolderThatHoldsTheFile) {
    VxTest::TempFolder first;
    VxTest::TempFolder second;
    second.Write("mod.nls", MessageFile(3, kLanguages));
    SetSearchPath(first.Path().string() + ";;" + second.Path().string());
    CLngFile file("mod.nls", EN, "utf-8", 1, kBuiltIn, 3);
    EXPECT_EQ(AskIn(file, DE).data->uLngId, DE);

    first.Write("mod.nls", MessageFile(3, {{DE, 1, {"a", "erste", "c"}}}));
    CLngFile again("mod.nls", EN, "utf-8", 1, kBuiltIn, 3);
    EXPECT_EQ(AskIn(again, DE).text, "erste");
}

TEST_F(NlsMessageFile, AnEmptySearchPathIsSearchedAgainOnTheNextCall) {
    m_Folder.Write("mod.nls", MessageFile(3, kLanguages));
    SetSearchPath("");
    CLngFile file("mod.nls", EN, "utf-8", 1, kBuiltIn, 3);
    EXPECT_EQ(AskIn(file, DE).data, &file.GetDefaultLngData());
    SetSearchPath(m_Folder.Path().string());
    EXPECT_EQ(AskIn(file, DE).data->uLngId, DE);
}

TEST_F(NlsMessageFile, DamagedFilesAreRefusedWithoutAllocatingWhatTheyClaim) {
    const std::string good = MessageFile(3, kLanguages);
    const auto withWord = [&](size_t offset, unsigned value) {
        std::string bytes = good;
        bytes.replace(offset, 4, BigEndian(value));
        return bytes;
    };
    struct Case {
        const char* what;
        std::string bytes;
    };
    const Case cases[] = {
        {"magic in little-endian order", withWord(0, 0x61190325)},
        {"one string more than the module has", MessageFile(4, kLanguages)},
        {"one string fewer than the module has", MessageFile(2, kLanguages)},
        {"one byte longer", good + '\0'},
        {"one byte shorter", good.substr(0, good.size() - 1)},
        {"one language more than the headers", withWord(8, 4)},
        {"one language fewer than the headers", withWord(8, 2)},
        {"a huge language count", withWord(8, 0xFFFFFFFF)},
        {"a block beyond the end of the file", withWord(12 + 8, 0xFFFFFF00)},
        {"an unknown mode", withWord(12 + 12, 7)},
        {"shorter than the file header", good.substr(0, 6)},
    };
    for (const Case& c : cases) {
        m_Folder.Write("bad.nls", c.bytes);
        CLngFile file("bad.nls", EN, "utf-8", 1, kBuiltIn, 3);
        g_LargestArray = 0;
        ThreadLanguage language(DE);
        EXPECT_EQ(RaisedCode([&] { file.GetLngData(); }), CORRUPTED) << c.what;
        EXPECT_LT(g_LargestArray.load(), c.bytes.size() * 2) << c.what;
        // The search is over: the module goes on with its built-in strings.
        EXPECT_EQ(&file.GetLngData(), &file.GetDefaultLngData()) << c.what;
    }
}

TEST_F(NlsMessageFile, ABlockWithoutAllItsStringsIsRefusedEachTimeItIsAskedFor) {
    const Language blocks[] = {
        {DE, 1, {"a", "b", "c"}, true},
        {DE, 1, {"a", "b"}},
    };
    for (const Language& block : blocks) {
        m_Folder.Write("block.nls", MessageFile(3, {block, {IT, 1, {"x", "y", "z"}}}));
        CLngFile file("block.nls", EN, "utf-8", 1, kBuiltIn, 3);
        ThreadLanguage language(DE);
        EXPECT_EQ(RaisedCode([&] { file.GetLngData(); }), CORRUPTED) << block.strings.size();
        EXPECT_EQ(RaisedCode([&] { file.GetLngData(); }), CORRUPTED) << block.strings.size();
        EXPECT_EQ(AskIn(file, IT).text, "y");
    }
}

TEST_F(NlsMessageFile, SixteenThreadsAskingFirstShareOneLoadedBlock) {
    m_Folder.Write("mod.nls", MessageFile(3, kLanguages));
    CLngFile file("mod.nls", EN, "utf-8", 1, kBuiltIn, 3);
    std::vector<const LNGDATA*> data(16);
    std::vector<const char* const*> strings(16);
    std::vector<std::string> texts(16);
    AskTogether(16, DE, [&](int i) {
        data[i] = &file.GetLngData();
        strings[i] = data[i]->ppStrings;
        texts[i] = CLanguageStrg(*data[i], 2).Native();
    });
    for (int i = 0; i < 16; ++i) {
        EXPECT_EQ(data[i], data[0]);
        EXPECT_EQ(strings[i], strings[0]);
        EXPECT_EQ(texts[i], "Dritte");
    }
}

TEST_F(NlsMessageFile, ModulesSharingAFolderEachReadTheirOwnFile) {
    const char* const otherStrings[] = {"one", "two", "three", "four", "five"};
    m_Folder.Write("first.nls", MessageFile(3, kLanguages));
    m_Folder.Write("second.nls", MessageFile(5, {{DE, 0, {"eins", "zwei", "drei", "vier", "f"}}}));
    CLngFile first("first.nls", EN, "utf-8", 1, kBuiltIn, 3);
    CLngFile second("second.nls", EN, "utf-8", 1, otherStrings, 5);
    EXPECT_EQ(AskIn(first, DE).text, "Gr\xE4\xDF"
                                     "e");
    EXPECT_EQ(AskIn(second, DE).text, "zwei");
}

// A module with messages of its own, as other libraries declare theirs.
class MessageModule {
public:
    static constexpr unsigned ID = 5001;
    static constexpr unsigned FAILED = 0x20000000 | ID << 16 | 1;

    explicit MessageModule(const char* fileName)
        : m_File(fileName, EN, "utf-8", 1, kBuiltIn, 3),
          m_Record(ID, "NlsTestModule", "1.0", &m_File, m_Errors) {}

    std::string ErrorText(unsigned code, unsigned raw = 0) const {
        TLX::Strings::CStringVar text;
        m_Record.GetErrorMsg(text, code, raw);
        return text.C_Str();
    }

private:
    const CLanguageSupport::ERROR_MSG_LIST m_Errors[2] = {{FAILED, 1}, {0, 0}};
    CLngFile m_File;
    TLX::Misc::CModuleInfo m_Record;
};

TEST_F(NlsMessageFile, ErrorTextsComeFromTheModulesFileInTheThreadsLanguage) {
    m_Folder.Write("module.nls", MessageFile(3, kLanguages));
    MessageModule module("module.nls");
    ThreadLanguage language(DE);
    EXPECT_EQ(module.ErrorText(MessageModule::FAILED), "Gr\xE4\xDF"
                                                       "e");
    EXPECT_EQ(module.ErrorText(MessageModule::FAILED, 1), "Gr\xC3\xA4\xC3\x9F"
                                                          "e");
    EXPECT_EQ(module.ErrorText(MessageModule::FAILED + 1),
              "No information available for this error!");
}

TEST_F(NlsMessageFile, ErrorTextsOfADamagedFileAreTheBuiltInOnesAndLeaveTheLastErrorAlone) {
    m_Folder.Write("module.nls", MessageFile(4, kLanguages));
    MessageModule module("module.nls");
    ThreadLanguage language(DE);
    TraceLines trace;
    // The error being reported when its text is looked up.
    {
        TLX::Threading::CThrowState ts;
        try {
            TLX_RAISE(ts, MessageModule::FAILED, "");
        } catch (unsigned) {
            TLX_END_EXCEPTION(ts);
        }
    }
    ASSERT_EQ(TLX::Threading::CCurrentThread().GetErrorLog().GetError(), MessageModule::FAILED);

    EXPECT_EQ(module.ErrorText(MessageModule::FAILED), "Gr\xFC\xDF"
                                                       "e");
    EXPECT_EQ(TLX::Threading::CCurrentThread().GetErrorLog().GetError(), MessageModule::FAILED);
    EXPECT_EQ(TraceLines::Count("NLS: message file " + (m_Folder / "module.nls").string() +
                                " not usable (error 0x2001000A)"),
              1u);
}

} // namespace
