// Catalogue languages from the language XML files of an install tree: which files become
// languages, what their root elements give the list, how a thread's language and the English
// fallback resolve, how translated texts are decoded and checked, and that a language is loaded
// once however many threads ask for it first.
#include "NlsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/syscall.h>
#include <unistd.h>

#include <set>
#include <string>
#include <thread>
#include <vector>

using TLX::Language_Support::CLanguageSupport;
using namespace TlxTests;

namespace {

const unsigned EN = LngId("en");
const unsigned DE = LngId("de");
const unsigned FR = LngId("fr");

// Ids and English texts of rows the tests translate.
const unsigned INVALID_COMMAND = 20002;  // "Invalid command."
const unsigned INVALID_PROPERTY = 20004; // "Invalid property."
const unsigned ACCESS_EVENT = 10002;     // "... revoked by user %1 (%2)"
const unsigned INPUT_TOO_SHORT = 35603;  // "You have to enter at least %d characters!"
const unsigned PROGRESS_EVENT = 12219;   // "... virtual disk %2 is %3% done"
const unsigned TABHDR_EMPTY = 35607;     // made empty, reads "?"

// The languages of the list, entry by entry.
std::vector<unsigned> ListedIds() {
    std::vector<unsigned> ids;
    std::string image;
    std::string name;
    for (unsigned i = 0;; ++i) {
        unsigned index = i;
        unsigned id = CLanguageSupport::GetLanguageID(index);
        if (index != i)
            break;
        ids.push_back(id);
    }
    return ids;
}

class NlsLanguages : public ::testing::Test {
protected:
    InstallTree m_Tree;
};

TEST_F(NlsLanguages, WithoutALanguageFolderOnlyEnglishIsListed) {
    boost::filesystem::remove(m_Tree.Nls());
    m_Tree.Rebuild();
    EXPECT_EQ(ListedIds(), std::vector<unsigned>{EN});

    std::string image = "unchanged";
    std::string name = "unchanged";
    EXPECT_EQ(CLanguageSupport::GetImagePath(0, image, name), EN);
    EXPECT_EQ(image, "public/SJT/images/en.gif");
    EXPECT_EQ(name, "English");
    image = name = "unchanged";
    EXPECT_EQ(CLanguageSupport::GetImagePath(1, image, name), 0u);
    EXPECT_EQ(image, "unchanged");
    EXPECT_EQ(name, "unchanged");

    unsigned index = 1;
    EXPECT_EQ(CLanguageSupport::GetLanguageID(index), EN);
    EXPECT_EQ(index, 0u);
    std::string help;
    CLanguageSupport::GetHelpPath(0, help);
    EXPECT_EQ(help, "public/help/en");
}

TEST_F(NlsLanguages, OnlyTwoLetterXmlFileNamesAreOffered) {
    for (const char* file : {"de", "fr", "readme", "deu", "d1"})
        m_Tree.Write(std::string(file) + ".xml", LanguageXml(LanguageRoot(file)));
    m_Tree.Write("DE.xml", LanguageXml(LanguageRoot("it")));
    m_Tree.Write("es.XML", LanguageXml(LanguageRoot("es")));
    m_Tree.Rebuild();
    const std::vector<unsigned> ids = ListedIds();
    ASSERT_EQ(ids.size(), 4u);
    EXPECT_EQ(ids[0], EN);
    EXPECT_EQ(std::set<unsigned>(ids.begin() + 1, ids.end()),
              (std::set<unsigned>{DE, FR, LngId("it")}));
}

TEST_F(NlsLanguages, LanguageIdComesFromTheFileFoldedToLowerCase) {
    m_Tree.Write("xx.xml", LanguageXml(LanguageRoot("DE")));
    m_Tree.Rebuild();
    EXPECT_EQ(ListedIds(), (std::vector<unsigned>{EN, DE}));
}

TEST_F(NlsLanguages, FilesThatGiveNoLanguageLeaveFreeEntriesAtTheEnd) {
    TraceLines trace;
    m_Tree.Write("aa.xml", LanguageXml("VERSION=\"1\""));
    m_Tree.Write("bb.xml", "<LOCALE LANGUAGEID=\"de\"");
    m_Tree.Write("cc.xml", "<?xml version=\"1.0\"?><OTHER LANGUAGEID=\"de\"/>");
    m_Tree.Write("fr.xml", LanguageXml(LanguageRoot("fr")));
    m_Tree.Rebuild();
    EXPECT_EQ(ListedIds(), (std::vector<unsigned>{EN, FR, 0, 0, 0}));
    std::string image;
    std::string name;
    EXPECT_EQ(CLanguageSupport::GetImagePath(2, image, name), 0u);
    EXPECT_EQ(TraceLines::Count("LANGUAGEID not found " + (m_Tree.Nls() / "aa.xml").string()), 1u);
    EXPECT_EQ(TraceLines::Count("Bad xmlfile " + (m_Tree.Nls() / "bb.xml").string()), 1u);
    EXPECT_EQ(TraceLines::Count("LOCALE not found " + (m_Tree.Nls() / "cc.xml").string()), 1u);
    EXPECT_EQ(TraceLines::Count("NLS: found: fr"), 1u);
}

TEST_F(NlsLanguages, ALanguageMissingItsImagePathIsListedWithoutItAndStillTranslates) {
    TraceLines trace;
    m_Tree.Write("de.xml",
                 LanguageXml("LANGUAGEID=\"de\" VERSION=\"1\" HELPPATH=\"public/help/de\"",
                             {{"ERR_INVALID_COMMAND", "Ungültiger Befehl."}}));
    m_Tree.Rebuild();
    std::string image = "x";
    std::string name = "x";
    EXPECT_EQ(CLanguageSupport::GetImagePath(1, image, name), DE);
    EXPECT_EQ(image, "");
    EXPECT_EQ(name, "");
    std::string help;
    CLanguageSupport::GetHelpPath(DE, help);
    EXPECT_EQ(help, "public/help/en");
    EXPECT_EQ(TraceLines::Count("IMAGEPATH not found"), 1u);

    ThreadLanguage language(DE);
    EXPECT_EQ(Resolve(INVALID_COMMAND), "Ungültiger Befehl.");
}

TEST_F(NlsLanguages, ThreadsResolveInTheirLanguageWithEnglishForTheRest) {
    m_Tree.Write("de.xml",
                 LanguageXml(LanguageRoot("de"), {{"ERR_INVALID_COMMAND", "Ungültiger Befehl."}}));
    m_Tree.Rebuild();
    {
        ThreadLanguage language(DE);
        EXPECT_EQ(Resolve(INVALID_COMMAND), "Ungültiger Befehl.");
        EXPECT_EQ(Resolve(INVALID_PROPERTY), "Invalid property.");
        EXPECT_EQ(Resolve(TABHDR_EMPTY), "?");
        EXPECT_EQ(Resolve(INVALID_COMMAND, true), "Invalid command.");
        std::string help;
        CLanguageSupport::GetHelpPath(0, help);
        EXPECT_EQ(help, "public/help/de");
    }
    {
        ThreadLanguage language(0);
        EXPECT_EQ(Resolve(INVALID_COMMAND), "Invalid command.");
    }
    {
        // A language that the list lacks is English, but a missing id is traced under its name.
        TraceLines trace;
        ThreadLanguage language(FR);
        EXPECT_EQ(Resolve(INVALID_COMMAND), "Invalid command.");
        EXPECT_EQ(Resolve(6), "?: There is no information available!");
        EXPECT_EQ(TraceLines::Count("Language=fr Label-ID=6\t??? not found ???"), 1u);
    }
}

TEST_F(NlsLanguages, AFileDeclaringEnglishIsListedButNeverUsed) {
    m_Tree.Write("zz.xml",
                 LanguageXml(LanguageRoot("en"), {{"ERR_INVALID_COMMAND", "Overridden."}}));
    m_Tree.Rebuild();
    EXPECT_EQ(ListedIds(), (std::vector<unsigned>{EN, EN}));
    ThreadLanguage language(EN);
    EXPECT_EQ(Resolve(INVALID_COMMAND), "Invalid command.");
}

TEST_F(NlsLanguages, TranslatedTextsAreDecodedAndOnlyKnownKeysCount) {
    struct Case {
        const char* key;
        const char* attribute; // as written in the file
        unsigned id;
        const char* expected;
    };
    const Case cases[] = {
        {"ERR_INVALID_COMMAND", "Zeile\\nzwei\\r", INVALID_COMMAND, "Zeile\nzwei\r"},
        {"ERR_INVALID_PROPERTY", "a &amp;lt;b&amp;gt; &amp;apos;c&amp;apos; &amp;quot;d&amp;quot;",
         INVALID_PROPERTY, "a <b> 'c' \"d\""},
        {"ERR_INVALID_OPERATION", "eins\nzwei\tdrei", 20005, "eins zwei drei"},
        {"ERR_INVALID_PARAMETER", "", 20006, "Invalid parameter."},
        {"ERR_GENERAL", "erst", 20000, "zweit"},
        {"ERR_GENERAL", "zweit", 20000, "zweit"},
        {"PSEUDO_OBJ_ERR_MEMORY_ERROR", "nie", 20007, "Memory allocation failed."},
        {"ERR_NO_SUCH_KEY", "nie", 20008, "Invalid object ID."},
        {"err_invalid_object_type", "nie", 20009, "Invalid object type."},
    };
    std::vector<std::pair<std::string, std::string>> texts;
    for (const Case& c : cases)
        texts.emplace_back(c.key, c.attribute);
    m_Tree.Write("de.xml", LanguageXml(LanguageRoot("de"), texts));
    m_Tree.Rebuild();
    ThreadLanguage language(DE);
    for (const Case& c : cases)
        EXPECT_EQ(Resolve(c.id), c.expected) << c.key << " = " << c.attribute;
}

TEST_F(NlsLanguages, TranslationsMustKeepTheEnglishPlaceholders) {
    struct Case {
        const char* key;
        const char* translation;
        unsigned id;
        bool kept;
    };
    const Case cases[] = {
        {"EVT_WRITEACCESS_REVOKED", "Schreibzugriff entzogen (%2) von %1", ACCESS_EVENT, true},
        {"WRN_InputTooShort", "Mindestens %d Zeichen, 100% sicher!", INPUT_TOO_SHORT, true},
        {"EVT_MV_CODE_LD_FIX_PROGRESS", "Adapter %1: Platte %2 zu %3% fertig", PROGRESS_EVENT,
         true},
        {"ERR_INVALID_COMMAND", "Befehl %s ungültig", INVALID_COMMAND, false},
        {"ERR_INVALID_PROPERTY", "Eigenschaft %1", INVALID_PROPERTY, false},
        {"ERR_INVALID_OPERATION", "Operation 100% ungültig", 20005, true},
        {"EVT_DISK_ONLINE", "Adapter %1: Platte online", 10021, false},
        {"WRN_InputNeeded", "Leer", 35602, false},
    };
    std::vector<std::pair<std::string, std::string>> texts;
    std::vector<std::string> englishTexts;
    for (const Case& c : cases) {
        texts.emplace_back(c.key, c.translation);
        englishTexts.push_back(Resolve(c.id));
    }

    m_Tree.Write("de.xml", LanguageXml(LanguageRoot("de"), texts));
    m_Tree.Rebuild();
    TraceLines trace;
    ThreadLanguage language(DE);
    for (size_t i = 0; i < std::size(cases); ++i)
        EXPECT_EQ(Resolve(cases[i].id), cases[i].kept ? cases[i].translation : englishTexts[i])
            << cases[i].translation;
    EXPECT_EQ(TraceLines::Count("placeholders differ from English"), 4u);
}

TEST_F(NlsLanguages, ALanguageIsLoadedOnItsFirstUseOnly) {
    m_Tree.Write("de.xml", LanguageXml(LanguageRoot("de")));
    TraceLines trace;
    m_Tree.Rebuild();
    EXPECT_EQ(TraceLines::Count("NLS: Loading language"), 0u);
    ThreadLanguage language(DE);
    Resolve(INVALID_COMMAND);
    Resolve(INVALID_PROPERTY);
    EXPECT_EQ(TraceLines::Count("NLS: Loading language: de"), 1u);
}

TEST_F(NlsLanguages, SixteenThreadsAskingFirstLoadTheLanguageOnce) {
    m_Tree.Write("de.xml",
                 LanguageXml(LanguageRoot("de"), {{"ERR_INVALID_COMMAND", "Ungültiger Befehl."}}));
    m_Tree.Rebuild();
    TraceLines trace;
    std::vector<std::string> results(16);
    AskTogether(16, DE, [&](int i) { results[i] = Resolve(INVALID_COMMAND); });
    EXPECT_EQ(TraceLines::Count("NLS: Loading language: de"), 1u);
    for (const std::string& result : results)
        EXPECT_EQ(result, "Ungültiger Befehl.");
}

// Runs body on a thread whose effective user cannot read what only root may: the thread takes
// another effective user id (the raw system call changes the calling thread alone) and gives it
// back before it ends.
template <class F>
void RunUnprivileged(F body) {
    std::thread([&] {
        bool switched = geteuid() == 0 && syscall(SYS_setresuid, -1, 65534, -1) == 0;
        body();
        if (switched)
            syscall(SYS_setresuid, -1, 0, -1);
    }).join();
}

TEST_F(NlsLanguages, AnUnreadableLanguageFolderLeavesEnglish) {
    m_Tree.Write("de.xml", LanguageXml(LanguageRoot("de")));
    boost::filesystem::permissions(m_Tree.Nls(), boost::filesystem::no_perms);
    TraceLines trace;
    RunUnprivileged([&] { m_Tree.Rebuild(); });
    boost::filesystem::permissions(m_Tree.Nls(), boost::filesystem::owner_all);
    EXPECT_EQ(ListedIds(), std::vector<unsigned>{EN});
    EXPECT_EQ(TraceLines::Count("NLS: cannot list " + m_Tree.Nls().string()), 1u);
    ThreadLanguage language(DE);
    EXPECT_EQ(Resolve(INVALID_COMMAND), "Invalid command.");
}

} // namespace
