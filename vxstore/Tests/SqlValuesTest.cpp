// Values between members and SQL text: the one literal writer and the cell readers, including a
// process whose locale writes a decimal comma.
#include "SqlValues.h"
#include "MapperFixture.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>

using namespace DatabaseORM;

namespace {

struct TextCase {
    std::string text;
    std::string literal;
};

TEST(SqlLiteral, QuotesTextsAndDoublesTheirQuotesOnly) {
    const TextCase cases[] = {
        {"", "''"},
        {"plain", "'plain'"},
        {"O'Brien", "'O''Brien'"},
        {"''", "''''''"},
        {"x'); DROP TABLE Adapter; --", "'x''); DROP TABLE Adapter; --'"},
        {"\"double\" \\ ; -- /* ? %", "'\"double\" \\ ; -- /* ? %'"},
        {"line\nbreak\ttab", "'line\nbreak\ttab'"},
        {"caf\xE9", "'caf\xE9'"},
        {std::string("cut\0'); DROP TABLE Adapter; --", 29), "'cut'"},
        {std::string("\0rest", 5), "''"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(sqlLiteral(c.text), c.literal);
        EXPECT_EQ(sqlLiteral(c.text, numberForm_t::QUOTED), c.literal);
    }
}

TEST(SqlLiteral, WritesIntegersAsDecimalsBareOrQuoted) {
    EXPECT_EQ(sqlLiteral(0), "0");
    EXPECT_EQ(sqlLiteral(-5), "-5");
    EXPECT_EQ(sqlLiteral(std::numeric_limits<int>::min()), "-2147483648");
    EXPECT_EQ(sqlLiteral(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
    EXPECT_EQ(sqlLiteral(std::numeric_limits<std::uint64_t>::max()), "18446744073709551615");
    EXPECT_EQ(sqlLiteral(1234567, numberForm_t::QUOTED), "'1234567'");
    EXPECT_EQ(sqlLiteral(-1, numberForm_t::QUOTED), "'-1'");
}

TEST(SqlLiteral, WritesRealsWithSixDecimalsAndNoSqlNumberAsNull) {
    EXPECT_EQ(sqlLiteral(2.5), "2.500000");
    EXPECT_EQ(sqlLiteral(0.1), "0.100000");
    EXPECT_EQ(sqlLiteral(1e-7), "0.000000");
    EXPECT_EQ(sqlLiteral(-1234567.125), "-1234567.125000");
    EXPECT_EQ(sqlLiteral(1e300).size(), 301u + 7u);
    EXPECT_EQ(sqlLiteral(-std::numeric_limits<double>::max()).size(), 1u + 309u + 7u);
    EXPECT_EQ(sqlLiteral(std::nan("")), "NULL");
    EXPECT_EQ(sqlLiteral(std::numeric_limits<double>::infinity()), "NULL");
    EXPECT_EQ(sqlLiteral(-std::numeric_limits<double>::infinity()), "NULL");
}

TEST(SqlLiteral, WritesNumbersTheSameWhateverTheProcessLocale) {
    VxStoreTest::GermanNumbers german;
    if (german.cLibraryGerman) {
        char printed[32];
        std::snprintf(printed, sizeof printed, "%f", 2.5);
        ASSERT_STREQ(printed, "2,500000"); // the locale really is in force
    }
    EXPECT_EQ(sqlLiteral(2.5), "2.500000");
    EXPECT_EQ(sqlLiteral(1234567.5), "1234567.500000");
    EXPECT_EQ(sqlLiteral(1234567), "1234567");
    EXPECT_EQ(sqlLiteral(-1234567, numberForm_t::QUOTED), "'-1234567'");
}

TEST(CellReaders, ReadNumbersInTheCLocaleWhateverTheProcessLocale) {
    VxStoreTest::GermanNumbers german;
    EXPECT_EQ(readReal("3.5"), 3.5);
    EXPECT_EQ(readReal("1,5"), 1.0);
    EXPECT_EQ(readReal("0x1p-2"), 0.25);
    EXPECT_EQ(readInteger<int>("1.234"), 1);
    EXPECT_EQ(readInteger<std::int64_t>(" -9223372036854775808"),
              std::numeric_limits<std::int64_t>::min());
}

TEST(CellReaders, GiveNothingForCellsWithoutANumberOrOutOfRange) {
    EXPECT_EQ(readInteger<int>("2147483648"), std::nullopt);
    EXPECT_EQ(readInteger<int>("-2147483649"), std::nullopt);
    EXPECT_EQ(readInteger<int>("+"), std::nullopt);
    EXPECT_EQ(readInteger<int>(""), std::nullopt);
    EXPECT_EQ(readInteger<std::int64_t>("9223372036854775808"), std::nullopt);
    EXPECT_EQ(readReal("1e999"), std::nullopt);
    EXPECT_EQ(readReal("1e-400"), std::nullopt);
    EXPECT_EQ(readReal("x"), std::nullopt);
    EXPECT_TRUE(std::isinf(readReal("inf").value()));
}

TEST(ListTexts, JoinWithTheSeparatorAndSplitWithoutEmptyPieces) {
    EXPECT_EQ(joinList({"a", "b"}), "a?b");
    EXPECT_EQ(joinList({}), "");
    EXPECT_EQ(joinList({"NULL"}), "NULL");
    EXPECT_EQ(splitList("?a??b?"), (VxStoreTest::Cells{"a", "b"}));
    EXPECT_EQ(splitList("??"), VxStoreTest::Cells{});
    EXPECT_EQ(splitList("a b"), VxStoreTest::Cells{"a b"});
}

} // namespace
