// Row conversion: which member each cell reaches and what a cell of each value type becomes,
// SQL NULL and unreadable cells included.
#include "MapperFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

using namespace DatabaseORM;
using VxStoreTest::Cells;

namespace {

// One column of each value type, in an order that differs from the map's list order, and one
// member that no column names.
struct Sample {
    std::string text = "unset";
    int number = 1;
    std::vector<std::string> list{"unset"};
    std::int64_t big = 1;
    double real = 1.0;
    int outside = 99;
};

using SampleColumns = std::vector<std::shared_ptr<column_t<Sample>>>;

template <class Member>
std::shared_ptr<column_t<Sample>> sampleColumn(const std::string& name, Member Sample::*member) {
    auto column = std::make_shared<column_t<Sample>>(name);
    column->typeCode = fieldTypeOf_v<Member>;
    RaidDataModels::dbModelFieldsMap<Sample>::getInstance()->addField(name, member);
    return column;
}

const SampleColumns& sampleColumns() {
    static const SampleColumns columns = {
        sampleColumn("TEXT", &Sample::text), sampleColumn("NUMBER", &Sample::number),
        sampleColumn("LIST", &Sample::list), sampleColumn("BIG", &Sample::big),
        sampleColumn("REAL", &Sample::real)};
    return columns;
}

Sample convert(const Cells& row) {
    const storage_t storage("unused.db");
    return storage.rowToModel<Sample>(row, sampleColumns(),
                                      *RaidDataModels::dbModelFieldsMap<Sample>::getInstance());
}

Sample convertOne(fieldType_t kind, const std::string& cell) {
    Cells row = {"t", "2", "l", "3", "4.5"};
    const std::size_t position[] = {0, 2, 1, 3, 4}; // by fieldType_t code
    row[position[kind]] = cell;
    return convert(row);
}

struct IntCase {
    std::string cell;
    std::int64_t expected;
};

TEST(RowConversion, ReadsIntegersAsDecimalsAndTheRestAsTheirNullMarker) {
    const IntCase ints[] = {{"NULL", RaidDataModels::NULL_INT},
                            {"null", RaidDataModels::NULL_INT},
                            {" NULL", RaidDataModels::NULL_INT},
                            {"42", 42},
                            {" -7", -7},
                            {"12abc", 12},
                            {"", RaidDataModels::NULL_INT},
                            {"abc", RaidDataModels::NULL_INT},
                            {"2147483647", 2147483647},
                            {"2147483648", RaidDataModels::NULL_INT},
                            {"-2147483648", -2147483648LL}};
    for (const auto& c : ints) {
        EXPECT_EQ(convertOne(FIELD_INT, c.cell).number, c.expected) << c.cell;
    }
    const IntCase bigs[] = {{"9223372036854775807", INT64_MAX},
                            {"9223372036854775808", RaidDataModels::NULL_INT64},
                            {"-9223372036854775808", INT64_MIN},
                            {"NULL", -1},
                            {"-1", -1},
                            {"-2147483648", -2147483648LL},
                            {"1.8446744071562068e+19", 1}};
    for (const auto& c : bigs) {
        EXPECT_EQ(convertOne(FIELD_INT64, c.cell).big, c.expected) << c.cell;
    }
}

TEST(RowConversion, ReadsRealsWithAPointAndTheRestAsTheNullMarker) {
    const std::pair<std::string, double> cases[] = {{"3.5", 3.5},
                                                    {"2.5V", 2.5},
                                                    {"1,5", 1.0},
                                                    {"1e999", RaidDataModels::NULL_DOUBLE},
                                                    {"NULL", RaidDataModels::NULL_DOUBLE},
                                                    {"x", RaidDataModels::NULL_DOUBLE}};
    for (const auto& [cell, expected] : cases) {
        EXPECT_EQ(convertOne(FIELD_REAL, cell).real, expected) << cell;
    }
}

TEST(RowConversion, KeepsTextsAsTheyAreAndSplitsListsWithoutEmptyPieces) {
    EXPECT_EQ(convertOne(FIELD_TEXT, "NULL").text, "NULL");
    EXPECT_EQ(convertOne(FIELD_TEXT, "").text, "");
    EXPECT_EQ(convertOne(FIELD_TEXT, "  padded  ").text, "  padded  ");
    const std::pair<std::string, Cells> lists[] = {
        {"a?b", {"a", "b"}}, {"?a??b?", {"a", "b"}},    {"", {}},        {"??", {}},
        {"NULL", {"NULL"}},  {"NULL?x", {"NULL", "x"}}, {"a b", {"a b"}}};
    for (const auto& [cell, expected] : lists) {
        EXPECT_EQ(convertOne(FIELD_LIST, cell).list, expected) << cell;
    }
}

TEST(RowConversion, GivesEachCellToTheMemberOfItsColumnAndLeavesOthersAlone) {
    const Sample sample = convert({"text", "5", "a?b", "6", "7.25"});
    EXPECT_EQ(sample.text, "text");
    EXPECT_EQ(sample.number, 5);
    EXPECT_EQ(sample.list, (Cells{"a", "b"}));
    EXPECT_EQ(sample.big, 6);
    EXPECT_EQ(sample.real, 7.25);
    EXPECT_EQ(sample.outside, 99);
}

TEST(RowConversion, LeavesMembersBeyondAShortRowAtTheirDefaults) {
    const Sample sample = convert({"text", "5"});
    EXPECT_EQ(sample.number, 5);
    EXPECT_EQ(sample.list, Cells{"unset"});
    EXPECT_EQ(sample.big, 1);
}

} // namespace
