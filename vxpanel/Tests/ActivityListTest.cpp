// The activity list of the activities tab: groups of entries, their erasure, and the records of a
// shown group.
#include "RuiActivityList.h"
#include "RuiTabActivities.h"

#include "PiIds.h"
#include "PiObjects.h"

#include <gtest/gtest.h>

namespace {

using namespace RUI;

ACTIVITY_LIST List(std::initializer_list<std::pair<std::uint64_t, std::uint64_t>> keysAndIds) {
    ACTIVITY_LIST list;
    for (const auto& [key, id] : keysAndIds) {
        ACTIVITY_ENTRY entry;
        entry.groupKey = key;
        entry.objectId = id;
        list.entries.push_back(std::move(entry));
    }
    list.refreshEnd = list.entries.size();
    return list;
}

TEST(ActivityList, ErasesOneGroupAndMovesTheRefreshEnd) {
    ACTIVITY_LIST list = List({{1, 1}, {1, 10}, {1, 11}, {2, 2}, {2, 20}});
    EXPECT_EQ(list.GroupEnd(0), 3u);
    EXPECT_EQ(list.GroupEnd(3), 5u);
    EXPECT_EQ(list.EraseGroup(1), 1u); // from an entry inside the run to its end
    ASSERT_EQ(list.entries.size(), 3u);
    EXPECT_EQ(list.entries[1].groupKey, 2u);
    EXPECT_EQ(list.refreshEnd, 3u);
    EXPECT_EQ(list.magic, ACTIVITY_LIST::MAGIC);
}

TEST(ActivityList, AGroupOfTwoActivitiesGetsFourRecordsEachBelowItsOwn) {
    ACTIVITY_LIST list = List({{7, 7}, {7, 70}, {7, 71}, {8, 8}, {8, 80}});
    ACTIVITY_DATA& data = BuildActivityGroup(list, 0, 3, 7, 19017, TAB_ACTIVITIES);
    EXPECT_EQ(list.entries[0].data.get(), &data);
    EXPECT_EQ(data.group.header, ACTIVITY_LIST::OVERVIEW) << "the tab's own object";
    ASSERT_EQ(data.records.size(), 9u);
    EXPECT_EQ(data.group.elementCount, 9u);
    EXPECT_EQ(data.records[0].element, nullptr);
    EXPECT_EQ(data.records[0].row, -1);
    const std::uint32_t ids[] = {SEPARATOR_START, 29900,
                                 static_cast<std::uint32_t>(PI::PROP_ACTIVITY), SEPARATOR_END};
    const std::int32_t widths[] = {3, 3, 2, 0};
    for (std::size_t i = 1; i < 9; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(data.records[i].row, static_cast<std::int32_t>(i - 1));
        EXPECT_EQ(data.records[i].propertyId, ids[(i - 1) % 4]);
        EXPECT_EQ(data.records[i].width, widths[(i - 1) % 4]);
        EXPECT_EQ(data.records[i].objectId, i <= 4 ? 70u : 71u);
        EXPECT_EQ(data.records[i].group, &data.group);
        ASSERT_NE(data.records[i].editorEntry, nullptr);
    }
    EXPECT_EQ(data.records[3].editorEntry->creates, EditorKind::ACTIVITY);
    EXPECT_EQ(data.records[1].editorEntry->creates, EditorKind::SEPARATOR);
    EXPECT_EQ(data.records[2].editorEntry->creates, EditorKind::OBJECT_NAME);

    ACTIVITY_DATA& other = BuildActivityGroup(list, 3, 5, 7, 19017, TAB_ACTIVITIES);
    EXPECT_EQ(other.group.header, 0u) << "groups of other keys have no title";
    EXPECT_EQ(other.records.size(), 5u);
}

// The collection's groups go into the list with a head each, up to 64 entries: a 65th running
// activity is left out, and a group starts only where its head and one activity fit.
TEST(ActivityList, GroupsGetAHeadAndTheListStopsAtSixtyFourEntries) {
    struct CASE {
        std::vector<std::size_t> activities; // per group
        std::vector<std::size_t> shown;      // per group, as the list holds them
    };
    const CASE cases[] = {
        {{1, 2}, {1, 2}},   {{0, 3}, {0, 3}}, // a group without activities gets no head
        {{63}, {63}},                         // 64 with its head
        {{64}, {63}},                         // the 65th entry is left out
        {{61, 5}, {61, 1}},                   // 62 entries, then one head and one activity fit
        {{62, 5}, {62, 0}}, // 63 entries: a head alone would not fit with an activity
    };
    for (const CASE& c : cases) {
        std::vector<ACTIVITY_GROUP> groups;
        for (std::size_t g = 0; g < c.activities.size(); ++g) {
            ACTIVITY_GROUP group;
            group.key = 100 + g;
            for (std::size_t i = 0; i < c.activities[g]; ++i) {
                ACTIVITY_ENTRY entry;
                entry.groupKey = group.key;
                entry.objectId = 1000 * (g + 1) + i;
                group.entries.push_back(std::move(entry));
            }
            groups.push_back(std::move(group));
        }
        ACTIVITY_LIST list;
        FillActivityList(groups, list);
        std::vector<std::size_t> shown(c.activities.size(), 0);
        for (std::size_t i = 0; i < list.entries.size(); i = list.GroupEnd(i)) {
            const std::uint64_t key = list.entries[i].groupKey;
            EXPECT_EQ(list.entries[i].objectId, key) << "the group's own entry heads it";
            shown[key - 100] = list.GroupEnd(i) - i - 1;
        }
        EXPECT_EQ(shown, c.shown);
        EXPECT_LE(list.entries.size(), ACTIVITY_LIST::MAX_ENTRIES);
        EXPECT_EQ(list.refreshEnd, list.entries.size());
    }
}

PI::CObject Rebuilding(std::uint64_t id, int progress) {
    PI::CObject drive(id, 19017);
    PI::CProperty activity(PI::PROP_ACTIVITY, false);
    activity.SetValue(int{PI::VAL_REBUILDING}, {PI::VAL_REBUILDING, PI::VAL_ENABLED});
    PI::CProperty rebuild(PI::PROP_REBUILD_PROGRESS, false);
    rebuild.SetValue(progress, 0, 100, 1);
    drive.GetProperties() = {activity, rebuild};
    return drive;
}

TEST(ActivityEditor, CodesAndProgressOfAnActivity) {
    const PI::CObject before = Rebuilding(5, 25), after = Rebuilding(5, 50);
    const PI::CProperty& activity = after.GetProperties()[0];
    EXPECT_EQ(ActivityCodes(activity), (std::vector<int>{PI::VAL_REBUILDING}));

    PI::CProperty two(PI::PROP_ACTIVITY, false);
    two.SetValue(std::vector<int>{PI::VAL_REBUILDING, PI::VAL_CHECKING},
                 std::vector<int>{PI::VAL_REBUILDING, PI::VAL_CHECKING});
    EXPECT_EQ(ActivityCodes(two).size(), 2u);
    EXPECT_FALSE(SameActivities(activity, two));
    EXPECT_TRUE(SameActivities(activity, before.GetProperties()[0]));
    PI::CProperty text(PI::PROP_ACTIVITY, false);
    text.SetValue("idle");
    EXPECT_TRUE(ActivityCodes(text).empty());

    PROGRESS progress;
    ASSERT_TRUE(GetProgress(after, &before, PI::VAL_REBUILDING, progress));
    EXPECT_EQ(progress.newest, 50);
    EXPECT_EQ(progress.current, 25);
    ASSERT_TRUE(GetProgress(after, nullptr, PI::VAL_REBUILDING, progress));
    EXPECT_EQ(progress.current, 50);
    EXPECT_FALSE(GetProgress(after, &before, PI::VAL_CHECKING, progress)) << "no such property";
    EXPECT_FALSE(GetProgress(after, &before, PI::VAL_ENABLED, progress)) << "no progress bar";
    // A plugin that gives the progress as a plain number.
    PI::CObject adapter(6, 19012);
    PI::CProperty patrol(PI::PROP_PATROLREAD_PROGRESS, false);
    patrol.SetValue(std::uint64_t{40});
    adapter.GetProperties() = {patrol};
    ASSERT_TRUE(GetProgress(adapter, nullptr, PI::VAL_PATROLREADING, progress));
    EXPECT_EQ(progress.newest, 40);

    // What counts as running: anything but IDLE first, a text that says something.
    EXPECT_TRUE(IsActivityRunning(activity));
    EXPECT_TRUE(IsActivityRunning(two));
    PI::CProperty idle(PI::PROP_ACTIVITY, false);
    idle.SetValue(int{PI::VAL_IDLE}, {PI::VAL_IDLE, PI::VAL_REBUILDING});
    EXPECT_FALSE(IsActivityRunning(idle));
    PI::CProperty none(PI::PROP_ACTIVITY, false);
    none.SetValue(std::vector<int>{}, std::vector<int>{PI::VAL_REBUILDING});
    EXPECT_FALSE(IsActivityRunning(none));
    PI::CProperty empty(PI::PROP_ACTIVITY, false);
    empty.SetValue("");
    EXPECT_FALSE(IsActivityRunning(empty));
    EXPECT_TRUE(IsActivityRunning(text)) << "a text that says something";
}

} // namespace
