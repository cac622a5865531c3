// The rows of the event list: the cells of one event, the order of a fetch, the cap of 100 rows
// with their objects, and the key that finds a row's object after the client sorted the table.
#include "RuiEvents.h"
#include "RuiMpx.h"

#include "PiObjects.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using RUI::CEventList;

PI::CEvent Event(std::int32_t severity, std::uint64_t object, std::uint64_t sequence = 0) {
    PI::CEvent event;
    event.SetSeverity(severity);
    event.SetID(object);
    event.SetMessage(10171);
    event.SetSource("vm");
    event.SetTimeStamp(1700000000999);
    event.SetSequenceNumber(sequence);
    return event;
}

TEST(EventList, TheColumnsStandAsTheTableGivesThem) {
    ASSERT_EQ(RUI::EVENT_COLUMN_COUNT, 6u);
    EXPECT_EQ(RUI::EVENT_COLUMNS[0].header, 35690u);
    EXPECT_EQ(RUI::EVENT_COLUMNS[0].renderer, RUI::EventRenderer::LABEL_WITH_SEVERITY_ICONS);
    EXPECT_EQ(RUI::EVENT_COLUMNS[1].renderer, RUI::EventRenderer::DATE);
    EXPECT_EQ(RUI::EVENT_COLUMNS[4].preferred, 760);
    EXPECT_EQ(RUI::EVENT_COLUMNS[5].maximum, 0);
}

TEST(EventList, OneEventsCells) {
    CEventList list;
    PI::CEvent event = Event(5, 0, 7);
    event.SetHostName("remote");
    event.SetPlaceHolder1("alice");
    event.SetPlaceHolder2("vxpanel");
    const std::vector<RUI::EventRow> rows = list.Add({event}, false);
    ASSERT_EQ(rows.size(), 1u);
    // An unknown severity shows the debug icon and its number.
    EXPECT_EQ(rows[0][0], "0\t5");
    // The sequence number goes into the milliseconds, within the same second.
    EXPECT_EQ(rows[0][1], std::to_string(1700000000999 - 1000 + 7));
    EXPECT_EQ(rows[0][2], "remote: vm");
    EXPECT_EQ(rows[0][3], "10171");
    EXPECT_NE(rows[0][4].find("alice"), std::string::npos) << rows[0][4];
    // Without a source object the event belongs to the file log.
    EXPECT_EQ(list.Objects(), std::vector<std::uint64_t>{RUI::ID_FILE_LOG});
    EXPECT_EQ(list.Selected(), RUI::ID_FILE_LOG);
    EXPECT_EQ(CEventList::SeverityCell(4).substr(0, 2), "1\t");
    EXPECT_EQ(CEventList::SeverityCell(3).substr(0, 2), "3\t");
    EXPECT_EQ(CEventList::SeverityCell(2).substr(0, 2), "2\t");
    EXPECT_EQ(CEventList::SeverityCell(1).substr(0, 2), "0\t");
}

TEST(EventList, StoredEventsShowTheirSavedTextAndKeepTheirOrder) {
    CEventList list;
    PI::CEvent saved = Event(2, 0x10);
    saved.SetPlaceHolder6("the text as it was logged");
    list.Add({saved, Event(3, 0x11)}, true);
    ASSERT_EQ(list.Rows().size(), 2u);
    // Each new row goes on top: the last event of the fetch is the first row.
    EXPECT_EQ(list.Rows()[1][4], "the text as it was logged");
    EXPECT_EQ(list.Rows()[0][0].substr(0, 2), "3\t");
}

TEST(EventList, AfterAHundredAndOneEventsTheOldestRowAndItsObjectAreGone) {
    CEventList list;
    for (std::uint64_t i = 1; i <= 100; ++i)
        list.Add({Event(2, i)}, false);
    EXPECT_EQ(list.Rows().size(), 100u);
    EXPECT_EQ(list.Objects().back(), 1u);
    list.Add({Event(2, 101)}, false);
    ASSERT_EQ(list.Rows().size(), 100u);
    ASSERT_EQ(list.Objects().size(), 100u);
    EXPECT_EQ(list.Objects().front(), 101u);
    EXPECT_EQ(list.Objects().back(), 2u);
    // Every row's key finds its own object, whatever order the client shows the rows in.
    for (size_t row = 0; row < list.Rows().size(); ++row)
        EXPECT_EQ(list.ObjectOfKey(static_cast<unsigned>(std::stoul(list.Rows()[row][5]))),
                  list.Objects()[row])
            << row;
}

} // namespace
