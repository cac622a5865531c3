// The text table's storage and bounds, and the reading of table text into columns and rows.
#include "RuiStringTable.h"

#include "PiIds.h"

#include <gtest/gtest.h>

namespace {

using namespace RUI;

TLX::XML::xml_document Parsed(const char* text) {
    TLX::XML::xml_document document;
    EXPECT_TRUE(document.load_string(text));
    return document;
}

TEST(StringTable, StoresByColumnAndRefusesAddressesOutOfBounds) {
    CStringTable table;
    ASSERT_EQ(table.Initialize(2, 3), 0u);
    EXPECT_EQ(table.AddHeading(1, 35120), 0u);
    EXPECT_EQ(table.AddEntry(1, 2, "last"), 0u);
    EXPECT_EQ(table.AddEntry(0, 0, "first"), 0u);

    struct Case {
        int column;
        int row;
    };
    for (const Case c : {Case{2, 0}, Case{0, 3}, Case{-1, 0}, Case{0, -1}}) {
        std::string text = "unchanged";
        EXPECT_EQ(table.AddEntry(c.column, c.row, "x"), 20000u) << c.column << "," << c.row;
        EXPECT_EQ(table.GetEntry(c.column, c.row, text), 20000u);
        EXPECT_EQ(text, "unchanged");
    }
    int heading = -1;
    EXPECT_EQ(table.GetHeading(2, heading), 20000u);
    EXPECT_EQ(heading, -1);
    EXPECT_EQ(table.GetHeading(1, heading), 0u);
    EXPECT_EQ(heading, 35120);

    std::string text;
    EXPECT_EQ(table.GetEntry(1, 2, text), 0u);
    EXPECT_EQ(text, "last");

    // Fewer rows keep the texts at their storage positions: entry (1, 0) is now storage slot 2.
    ASSERT_EQ(table.Initialize(2, 2), 0u);
    EXPECT_EQ(table.GetEntry(0, 0, text), 0u);
    EXPECT_EQ(text, "first");
    EXPECT_EQ(table.GetEntry(1, 2, text), 20000u);
}

TEST(StringTable, LogOperationsNameTheirCaption) {
    EXPECT_EQ(LogTableCaption(PI::OP_NVRAM_LOG), 35202);
    EXPECT_EQ(LogTableCaption(PI::OP_BADBLOCK_LOG), 35200);
    EXPECT_EQ(LogTableCaption(PI::OP_SENSE_LOG), 35203);
    EXPECT_EQ(LogTableCaption(PI::OP_CREATE_LOGICAL_DRIVE), 0);
}

TEST(TableText, HeaderNamesTheColumnsDirectlyOrThroughTheCatalogue) {
    const auto byId = ReadTableColumns(Parsed(
        R"(<Partitions><Header h1="35120" Type="id" d2="35121"/><Entry a="1"/></Partitions>)"));
    ASSERT_EQ(byId.size(), 2u);
    EXPECT_FALSE(byId[0].date);
    EXPECT_TRUE(byId[1].date);
    EXPECT_NE(byId[0].heading, "35120");
    EXPECT_FALSE(byId[0].heading.empty());

    const auto direct =
        ReadTableColumns(Parsed(R"(<T><Header Type="direct" a="Name" dWhen="Date"/></T>)"));
    ASSERT_EQ(direct.size(), 2u);
    EXPECT_EQ(direct[0].heading, "Name");
    EXPECT_EQ(direct[1].heading, "Date");
    EXPECT_TRUE(direct[1].date);

    EXPECT_TRUE(ReadTableColumns(Parsed(R"(<T><Header a="Name"/></T>)")).empty());
    EXPECT_TRUE(ReadTableColumns(Parsed(R"(<T><Entry a="1"/></T>)")).empty());
}

TEST(TableText, RowsCarryTheirStatusIconOnTheFirstCell) {
    const auto rows = ReadTableRows(Parsed(R"(<Log>
        <Entry a="disk 1" Status="ok"/>
        <Entry a="disk 2" Status="Error" b="x"/>
        <Entry a="disk 3" Status="Uninitialized"/>
        <Entry a="disk 4" Status="strange"/>
        <Entry id1="40000" Status="Error"/>
        <Entry a="1" b="2" c="3" d="4" e="5"/>
    </Log>)"));
    ASSERT_EQ(rows.size(), 6u);
    EXPECT_EQ(rows[0], (std::vector<std::string>{"2\tdisk 1", "ok"}));
    EXPECT_EQ(rows[1], (std::vector<std::string>{"1\tdisk 2", "Error", "x"}));
    EXPECT_EQ(rows[2][0], "4\tdisk 3");
    EXPECT_EQ(rows[3][0], "disk 4");
    EXPECT_EQ(rows[4], (std::vector<std::string>{"Enabled", "Error"}));
    EXPECT_EQ(rows[5].size(), 5u);
}

} // namespace
