// The rules of the operation dialogs that need no window.
#include "RuiEventDialogs.h"
#include "RuiIcons.h"
#include "RuiOperationDialog.h"
#include "RuiWizard.h"

#include "PiIds.h"

#include <gtest/gtest.h>

namespace {

using namespace RUI;

TEST(DialogCaption, CutsOnlyTheMenuTextsDots) {
    const struct {
        const char* name;
        const char* caption;
    } cases[] = {
        {"Start copyback...", "Start copyback:"},
        {"Manage hot spare...", "Manage hot spare:"},
        // A name without the dots keeps its last letters.
        {"Enable disk security", "Enable disk security:"},
        {"...", ":"},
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

TEST(WizardSizes, TheCapacitySpinnerKeepsItsLimitsInItsUnit) {
    constexpr std::uint64_t MB = 2048, GB = 2097152;
    const struct {
        std::uint64_t value, minimum, maximum;
        int unit;
        SPINNER_RANGE expected;
    } cases[] = {
        // A minimum below one MB shows 1 MB, not 0.
        {0, 1000, 100 * MB, SIZE_MB, {1, 1, 100}},
        // The value is at least the minimum.
        {5 * GB, 10 * GB, 20 * GB, SIZE_GB, {10, 10, 20}},
        // A maximum beyond 2147483647 units shows 2147483647.
        {MB, MB, (std::uint64_t{1} << 33) * MB, SIZE_MB, {1, 1, 2147483647}},
        {6, 2, 4000, SIZE_KB, {3, 1, 2000}},
        // No minimum: 0 stays 0, a value of 0 is 1.
        {0, 0, 8 * GB, SIZE_GB, {1, 0, 8}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.value << " " << c.minimum << " " << c.maximum);
        const SPINNER_RANGE range = CapacitySpinnerRange(c.value, c.minimum, c.maximum, c.unit);
        EXPECT_EQ(range.value, c.expected.value);
        EXPECT_EQ(range.minimum, c.expected.minimum);
        EXPECT_EQ(range.maximum, c.expected.maximum);
    }
}

TEST(WizardSizes, TheRequestsSizeFollowsTheUnitBoxByShifts) {
    const struct {
        std::uint64_t size;
        std::uint32_t from, to;
        std::uint64_t expected;
    } cases[] = {
        {4096, UNIT_BLOCKS, UNIT_KB, 2048}, {4096, UNIT_NONE, UNIT_MB, 2},
        {3, UNIT_MB, UNIT_KB, 3072},        {3, UNIT_GB, UNIT_KB, 3145728},
        {2048, UNIT_MB, UNIT_GB, 2},        {2047, UNIT_MB, UNIT_GB, 1},
        {5, UNIT_GB, UNIT_MB, 5120},        {7, UNIT_KB, UNIT_KB, 7},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ConvertSize(c.size, c.from, c.to), c.expected)
            << c.size << " " << c.from << " -> " << c.to;
    // MB to GB and back stays within the shifts' rounding.
    EXPECT_EQ(ConvertSize(ConvertSize(10240, UNIT_MB, UNIT_GB), UNIT_GB, UNIT_MB), 10240u);
    EXPECT_EQ(BlocksOf(3, UNIT_MB), 6144u);
    EXPECT_EQ(BlocksOf(3, UNIT_NONE), 3u);
}

TEST(WizardLayout, TheTextsOfSizesAndTheLayoutRoot) {
    EXPECT_EQ(UsableSizeText(1024), ": 1024(MB)");
    EXPECT_EQ(UsableSizeText(1025), ": 1025(MB) / 1(GB)");
    EXPECT_EQ(SegmentSizeText(953869ull * 2048), "953869 / 931");
    EXPECT_EQ(KilobytesOf(4096, static_cast<std::int32_t>(UNIT_BLOCKS)), 2048u);
    EXPECT_EQ(KilobytesOf(2, static_cast<std::int32_t>(UNIT_GB)), 2097152u);
    EXPECT_EQ(KilobytesOf(9, static_cast<std::int32_t>(UNIT_KB)), 9u);
    EXPECT_EQ(LayoutRootText("RAID-5", 3 * 1048576ull), "RAID-5 (3072MB / 3GB)");
}

} // namespace
