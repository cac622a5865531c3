// Tests of the mapper's keyword texts: SQL that peers and stored schemas read depends on each
// byte, and the null test depends on exact comparison.
#include "MapperKeywords.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace {

struct KeywordCase {
    std::string_view keyword;
    std::string_view text;
};

TEST(MapperKeywords, HoldExactlyTheirTexts) {
    using namespace DatabaseORM;
    const KeywordCase cases[] = {
        {AUTOINCREMENT, "AUTOINCREMENT"},
        {DEFAULTVALUE, "DEFAULTVALUE"},
        {SEP, " "},
        {COMMA_SEP, ", "},
        {PRIMARY_KEY, "PRIMARY KEY"},
        {UNIQUE, "UNIQUE"},
        {NOT_NULL, "NOT NULL"},
        {NULL_TEXT, "NULL"},
        {SQL_NULL, "NULL"},
        {LIST_SEPARATOR, "?"},
        {FOREIGN_KEY, "FOREIGN KEY"},
        {ON_DELETE_CASCADE, "ON DELETE CASCADE"},
        {ON_UPDATE_NO_ACTION, "ON UPDATE NO ACTION"},
        {ON_DELETE_NO_ACTION, "ON DELETE NO ACTION"},
        {ON_DELETE_RESTRICT, "ON DELETE RESTRICT"},
        {ON_DELETE_SET_DEFAULT, "ON DELETE SET DEFAULT"},
        {ON_DELETE_SET_NULL, "ON DELETE SET NULL"},
        {ON_UPDATE_CASCADE, "ON UPDATE CASCADE"},
        {ON_UPDATE_RESTRICT, "ON UPDATE RESTRICT"},
        {ON_UPDATE_SET_DEFAULT, "ON UPDATE SET DEFAULT"},
        {ON_UPDATE_SET_NULL, "ON UPDATE SET NULL"},
    };
    for (const KeywordCase& c : cases) {
        EXPECT_EQ(c.keyword.size(), c.text.size()) << c.text;
        EXPECT_EQ(c.keyword, c.text);
    }
}

TEST(MapperKeywords, TellTheNullTextOnlyFromItsExactBytes) {
    EXPECT_TRUE(std::string("NULL") == DatabaseORM::NULL_TEXT);
    for (const char* other : {"null", "Null", " NULL", "NULL ", "NULL\n", "NUL", ""}) {
        EXPECT_FALSE(std::string(other) == DatabaseORM::NULL_TEXT) << '"' << other << '"';
    }
    EXPECT_FALSE(std::string("NULL\0", 5) == DatabaseORM::NULL_TEXT);
}

} // namespace
