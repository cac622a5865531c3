// The catalogue as the library builds it: the sorted table and its fixed-up texts, the one order
// trace, the English resolution of every row (the result codes among them) and the fixed answers
// for ids without a row.
#include "NlsCatalogueRows.h"
#include "NlsTestSupport.h"

#include "TlxStrings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>

using TLX::Language_Support::CLanguageSupport;
using TLX::Language_Support::NLS_DEFAULT;
using TLX::Language_Support::nlsDefaults;
using namespace TlxTests;
using namespace TlxTests::NlsCatalogue;

namespace {

const char* const NOT_FOUND = "?: There is no information available!";

const NLS_DEFAULT* FindKey(const std::string& key) {
    auto it = std::find_if(nlsDefaults->begin(), nlsDefaults->end(),
                           [&](const NLS_DEFAULT& row) { return key == row.pKey; });
    return it == nlsDefaults->end() ? nullptr : &*it;
}

TEST(NlsCatalogueBuild, TableHoldsEveryRowInIdOrderWithTheSharedIdLast) {
    ASSERT_NE(nlsDefaults, nullptr);
    ASSERT_EQ(nlsDefaults->size(), 3475u);
    EXPECT_TRUE(
        std::is_sorted(nlsDefaults->begin(), nlsDefaults->end(),
                       [](const NLS_DEFAULT& a, const NLS_DEFAULT& b) { return a.uId < b.uId; }));
    EXPECT_EQ(nlsDefaults->front().uId, 1u);
    EXPECT_EQ((*nlsDefaults)[3473].uId, 2147483647u);
    EXPECT_EQ((*nlsDefaults)[3474].uId, 2147483647u);
    EXPECT_EQ((*nlsDefaults)[3472].uId, 50500u);
}

TEST(NlsCatalogueBuild, RowsMadeEmptyReadAsAQuestionMark) {
    for (const char* key : {"TABHDR_EMPTY", "OBJ_UNSPECIFIED", "PROP_UNSPECIFIED"}) {
        const NLS_DEFAULT* row = FindKey(key);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_STREQ(row->pText, "?") << key;
    }
    EXPECT_EQ(Resolve(35607), "?");
    EXPECT_EQ(Resolve(2147483647), "?");
}

TEST(NlsCatalogueBuild, BuildingTracesTheSharedIdOnceAndMakesTheSameTable) {
    InstallTree tree;
    TraceLines trace;
    tree.Rebuild();
    EXPECT_EQ(TraceLines::Count("nlsDefaults cannot be sorted by ID's"), 1u);
    ASSERT_NE(nlsDefaults, nullptr);
    EXPECT_EQ(nlsDefaults->size(), 3475u);

    // A second call keeps the table as it stands.
    const std::vector<NLS_DEFAULT>* before = nlsDefaults;
    const NLS_DEFAULT first = nlsDefaults->front();
    TLX::Language_Support::InitNlsDefaults();
    EXPECT_EQ(nlsDefaults, before);
    EXPECT_EQ(nlsDefaults->front().pKey, first.pKey);
}

TEST(NlsCatalogueBuild, EveryRowResolvesToItsEnglishText) {
    ThreadLanguage language(0);
    for (const Row& row : kAllRows) {
        const std::string expected = *row.text ? row.text : "?";
        EXPECT_EQ(Resolve(row.id), expected) << row.key;
    }
}

TEST(NlsCatalogueBuild, EveryResultCodeResolvesToItsTextInBothForms) {
    ThreadLanguage language(0);
    for (const Row& row : kErrorRows) {
        EXPECT_EQ(Resolve(row.id), row.text) << row.key;
        TLX::Strings::CStringVar text;
        CLanguageSupport::ResolveString(row.id, text, false);
        EXPECT_STREQ(text.C_Str(), row.text) << row.key;
    }
    EXPECT_EQ(Resolve(20000), "Unspecified error occurred.");
    EXPECT_EQ(Resolve(20002), "Invalid command.");
    EXPECT_EQ(Resolve(20174), "Linux utility 'mdadm' returned an error.");
    EXPECT_EQ(Resolve(20042), Resolve(20079));
    EXPECT_EQ(Resolve(20121), "Timeout");
    EXPECT_EQ(Resolve(20134), "Disk used by LMD");
}

TEST(NlsCatalogueBuild, IdsWithoutARowGetTheFixedAnswerAndATraceLine) {
    ThreadLanguage language(0);
    TraceLines trace;
    for (unsigned id :
         {0u, 6u, 9999u, 20169u, 20170u, 20171u, 20172u, 20173u, 50501u, 0xFFFFFFFFu}) {
        EXPECT_EQ(Resolve(id), NOT_FOUND) << id;
        EXPECT_EQ(Resolve(id, true), NOT_FOUND) << id;
    }
    const std::string threadId = [] {
        char hex[16];
        snprintf(hex, sizeof hex, "0x%x", TLX::Threading::CCurrentThread().GetThreadID());
        return std::string(hex);
    }();
    EXPECT_EQ(TraceLines::Count("NLS-Thread-ID=" + threadId +
                                " Language=en Label-ID=6\t??? not found ???"),
              2u);
    EXPECT_EQ(TraceLines::Count("Label-ID=0\t"), 2u);
}

} // namespace
