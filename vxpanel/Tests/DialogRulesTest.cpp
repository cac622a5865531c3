// The rules of the operation dialogs that need no window.
#include "RuiEventDialogs.h"
#include "RuiIcons.h"
#include "RuiOperationDialog.h"

#include "PiIds.h"

#include <gtest/gtest.h>

namespace {

using namespace RUI;

TEST(DialogCaption, CutsTheMenuTextsDotsOnlyFromNamesLongerThanTwo) {
    const struct {
        const char* name;
        const char* caption;
    } cases[] = {
        {"Start copyback...", "Start copyback:"},
        {"Manage hot spare...", "Manage hot spare:"},
        {"abc", ":"},
        {"ab", "ab:"},
        {"a", "a:"},
        {"", ":"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(DialogCaption(c.name), c.caption) << c.name;
}

TEST(DialogFrameSize, KeepsTheTitleInViewAndTheHeightWithinItsBounds) {
    const struct {
        FRAME_SIZE packed;
        FRAME_SIZE decoration;
        int title;
        bool displayOnly;
        FRAME_SIZE expected;
    } cases[] = {
        // A small content is 120 high.
        {{200, 40}, {10, 30}, 50, false, {200, 120}},
        // The decoration's height is added.
        {{200, 300}, {10, 30}, 50, false, {200, 330}},
        // A long title widens the frame to the title and the decoration.
        {{200, 300}, {10, 30}, 400, false, {410, 330}},
        // A tall display-only dialog stops at 500; a normal one has no upper limit.
        {{300, 800}, {10, 30}, 50, true, {300, 500}},
        {{300, 800}, {10, 30}, 50, false, {300, 830}},
        {{300, 10}, {10, 30}, 50, true, {300, 120}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.packed.width << "x" << c.packed.height << " title "
                                          << c.title << (c.displayOnly ? " display" : ""));
        const FRAME_SIZE size = DialogFrameSize(c.packed, c.decoration, c.title, c.displayOnly);
        EXPECT_EQ(size.width, c.expected.width);
        EXPECT_EQ(size.height, c.expected.height);
    }
}

TEST(EventDetail, ShowsTheSeverityAndWhereTheEventCameFrom) {
    const struct {
        std::int32_t severity;
        const char* host;
        const char* source;
        const char* text;
        unsigned icon;
        const char* shownSource;
    } cases[] = {
        {1, "", "ctrl", "Debug", ICON_DEBUG, "ctrl"},
        {2, "srv1", "srv1", "Informational", ICON_INFO, "srv1"},
        {3, "srv1", "ctrl", "Warning", ICON_WARNING, "srv1: ctrl"},
        {4, "srv1", "", "Error", ICON_ERROR, "Unknown"},
        {5, "", "ctrl", "5", ICON_DEBUG, "ctrl"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.severity);
        PI::CEvent event;
        event.SetSeverity(c.severity);
        event.SetHostName(c.host);
        event.SetSource(c.source);
        const EVENT_DETAIL detail = DescribeEvent(event);
        EXPECT_EQ(detail.severity, c.text);
        EXPECT_EQ(detail.icon, c.icon);
        EXPECT_EQ(detail.source, c.shownSource);
    }
}

TEST(EventDetail, TheRowsRunningNumberFindsItsStoredEvent) {
    EXPECT_EQ(StoredEventIndex("0", 0), 0u);
    EXPECT_EQ(StoredEventIndex("  7", 0), 7u) << "leading blanks are skipped";
    EXPECT_EQ(StoredEventIndex("7", 5), 2u);
    EXPECT_EQ(StoredEventIndex("3", 5), 98u) << "the base wraps at 100";
    EXPECT_EQ(StoredEventIndex("x", 0), 0u) << "no number counts as 0";
}

TEST(LogTable, TheFirstEntryNamesTheColumnsAndPiCellsShowTheirText) {
    CStringTable table;
    ASSERT_EQ(XMLTableToStringTable(R"(<Log><Entry Seq="1" Time="t1" Message="PI::35111"/>
                                          <Entry Seq="2" Time="t2" Message="disk gone"/></Log>)",
                                    table, PI::OP_NVRAM_LOG),
              0u);
    EXPECT_EQ(table.m_CaptionId, 35202);
    ASSERT_EQ(table.m_Column, 3u);
    ASSERT_EQ(table.m_Row, 2u);
    int heading = 0;
    std::vector<int> headings;
    for (int c = 0; c < 3; ++c) {
        table.GetHeading(c, heading);
        headings.push_back(heading);
    }
    EXPECT_EQ(headings, (std::vector<int>{35114, 35119, 35111}));
    std::string cell;
    table.GetEntry(2, 0, cell);
    EXPECT_EQ(cell, "Message");
    table.GetEntry(2, 1, cell);
    EXPECT_EQ(cell, "disk gone");
    table.GetEntry(0, 1, cell);
    EXPECT_EQ(cell, "2");
}

TEST(LogTable, AnUnknownColumnOrNoEntryLeavesTheTableEmptyUnderItsTitle) {
    const struct {
        const char* xml;
        std::int32_t operation;
        unsigned result;
        int caption;
    } cases[] = {
        {R"(<Log><Entry Seq="1" Foo="x"/></Log>)", PI::OP_SENSE_LOG, 20000, 35203},
        {R"(<Log/>)", PI::OP_BADBLOCK_LOG, 0, 35200},
        {R"(<Log><Entry/></Log>)", PI::OP_NVRAM_LOG, 0, 35202},
        {"not xml", PI::OP_START_ERASE, 0, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.xml);
        CStringTable table;
        EXPECT_EQ(XMLTableToStringTable(c.xml, table, c.operation), c.result);
        EXPECT_EQ(table.m_CaptionId, c.caption);
        EXPECT_EQ(table.m_Column, 0u);
        EXPECT_EQ(table.m_Row, 0u);
    }
}

TEST(LogTable, ALaterEntryWithMoreCellsThanColumnsIsAnError) {
    CStringTable table;
    EXPECT_THROW(XMLTableToStringTable(R"(<Log><Entry Seq="1"/><Entry Seq="2" Time="t"/></Log>)",
                                       table, PI::OP_NVRAM_LOG),
                 unsigned);
}

} // namespace
