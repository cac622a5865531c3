// Tests of the drive status transition tables: the logical-drive rows, the physical-drive rule
// (classes, twins, severities) and the answers for changes that have no row.
#include "TlxxStateChange.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>
#include <vector>

using TLXX::CStateChange;
using TLXX::CStateChangeEvent;

namespace {

constexpr int32_t OPERATIONAL = 40093, DEGRADED = 40094, FAILED = 40095, REBUILDING = 40096,
                  GLOBAL_HOTSPARE = 40097, DEDICATED_HOTSPARE = 40098, AVAILABLE = 40099,
                  OFFLINE_SMART = 40034, OPERATIONAL_SMART = 40176, REBUILDING_SMART = 40177,
                  GLOBAL_HOTSPARE_SMART = 40178, DEDICATED_HOTSPARE_SMART = 40179,
                  AVAILABLE_SMART = 40180, FAILED_SMART = 40181, PARTIALLY_DEGRADED = 40242,
                  OFFLINE = 40261, SYSTEM = 40307, SYSTEM_SMART = 40308;

constexpr CStateChangeEvent Default{10000, 4};

const std::vector<int32_t> LogicalStatuses{OPERATIONAL, DEGRADED, FAILED, PARTIALLY_DEGRADED};

// Physical-drive statuses grouped by class; a class shares one event row and column.
const std::vector<std::vector<int32_t>> PhysicalClasses{
    {AVAILABLE, AVAILABLE_SMART},
    {FAILED, FAILED_SMART},
    {GLOBAL_HOTSPARE, GLOBAL_HOTSPARE_SMART, DEDICATED_HOTSPARE, DEDICATED_HOTSPARE_SMART},
    {REBUILDING, REBUILDING_SMART},
    {OPERATIONAL, OPERATIONAL_SMART},
    {OFFLINE, OFFLINE_SMART},
    {SYSTEM, SYSTEM_SMART},
};

bool operator==(const CStateChangeEvent& a, const CStateChangeEvent& b) {
    return a.m_EventId == b.m_EventId && a.m_Severity == b.m_Severity;
}

struct CRow {
    int32_t m_Old, m_New, m_EventId, m_Severity;
};

} // namespace

TEST(StatusTransitionLD, AnswersEveryChangeBetweenTwoDifferentStatuses) {
    const std::vector<CRow> rows{
        {OPERATIONAL, DEGRADED, 10412, 4},
        {OPERATIONAL, PARTIALLY_DEGRADED, 10413, 3},
        {OPERATIONAL, FAILED, 10414, 4},
        {DEGRADED, OPERATIONAL, 10415, 2},
        {DEGRADED, PARTIALLY_DEGRADED, 10417, 3},
        {DEGRADED, FAILED, 10418, 4},
        {PARTIALLY_DEGRADED, OPERATIONAL, 10419, 2},
        {PARTIALLY_DEGRADED, DEGRADED, 10420, 3},
        {PARTIALLY_DEGRADED, FAILED, 10422, 4},
        {FAILED, OPERATIONAL, 10423, 2},
        {FAILED, DEGRADED, 10424, 3},
        {FAILED, PARTIALLY_DEGRADED, 10425, 3},
    };
    for (const CRow& row : rows) {
        CStateChangeEvent event = Default;
        EXPECT_TRUE(TLXX::FindStatusTransitionLD({row.m_Old, row.m_New}, event))
            << row.m_Old << " -> " << row.m_New;
        EXPECT_EQ(event.m_EventId, row.m_EventId) << row.m_Old << " -> " << row.m_New;
        EXPECT_EQ(event.m_Severity, row.m_Severity) << row.m_Old << " -> " << row.m_New;
    }
}

TEST(StatusTransitionLD, LeavesTheCallersDefaultWhenThereIsNoRow) {
    std::vector<CStateChange> misses;
    for (int32_t status : LogicalStatuses) {
        misses.push_back({status, status});
        misses.push_back({status, OFFLINE});
        misses.push_back({OFFLINE, status});
        misses.push_back({REBUILDING, status});
    }
    for (const CStateChange& change : misses) {
        CStateChangeEvent event = Default;
        EXPECT_FALSE(TLXX::FindStatusTransitionLD(change, event))
            << change.m_OldState << " -> " << change.m_NewState;
        EXPECT_TRUE(event == Default);
    }
}

TEST(StatusTransitionPD, AnswersTheListedChanges) {
    const std::vector<CRow> rows{
        {AVAILABLE, AVAILABLE, 10277, 2},
        {AVAILABLE, AVAILABLE_SMART, 10277, 2},
        {REBUILDING_SMART, FAILED_SMART, 10466, 4},
        {SYSTEM, OFFLINE_SMART, 10765, 3},
        {OFFLINE, REBUILDING, 10504, 2},
        {OFFLINE_SMART, SYSTEM, 10798, 2},
        {AVAILABLE, OFFLINE, 10485, 3},
        {OPERATIONAL, OFFLINE, 10505, 3},
        {REBUILDING, OFFLINE_SMART, 10506, 3},
        {SYSTEM, REBUILDING, 10767, 2},
        {SYSTEM_SMART, OPERATIONAL, 10766, 2},
        {DEDICATED_HOTSPARE_SMART, SYSTEM, 10749, 2},
        {GLOBAL_HOTSPARE, DEDICATED_HOTSPARE, 10462, 2},
        {OPERATIONAL, FAILED, 10471, 4},
    };
    for (const CRow& row : rows) {
        CStateChangeEvent event = Default;
        ASSERT_TRUE(TLXX::FindStatusTransitionPD({row.m_Old, row.m_New}, event));
        EXPECT_EQ(event.m_EventId, row.m_EventId) << row.m_Old << " -> " << row.m_New;
        EXPECT_EQ(event.m_Severity, row.m_Severity) << row.m_Old << " -> " << row.m_New;
    }
}

TEST(StatusTransitionPD, TwinsShareTheEventAndTheNewClassSetsTheSeverity) {
    const int32_t severityInto[] = {2, 4, 2, 2, 2, 3, 2};
    std::set<int32_t> classPairIds;
    int answered = 0;
    for (size_t from = 0; from < PhysicalClasses.size(); ++from) {
        for (size_t to = 0; to < PhysicalClasses.size(); ++to) {
            CStateChangeEvent first = Default;
            ASSERT_TRUE(TLXX::FindStatusTransitionPD(
                {PhysicalClasses[from][0], PhysicalClasses[to][0]}, first));
            classPairIds.insert(first.m_EventId);
            for (int32_t oldStatus : PhysicalClasses[from]) {
                for (int32_t newStatus : PhysicalClasses[to]) {
                    CStateChangeEvent event = Default;
                    ASSERT_TRUE(TLXX::FindStatusTransitionPD({oldStatus, newStatus}, event));
                    ++answered;
                    EXPECT_EQ(event.m_EventId, first.m_EventId);
                    EXPECT_EQ(event.m_Severity, severityInto[to]);
                }
            }
        }
    }
    EXPECT_EQ(answered, 256);
    EXPECT_EQ(classPairIds.size(), 49u) << "every pair of classes has its own event";
}

TEST(StatusTransitionPD, EveryPairOfClassesHasTheEventNamedForIt) {
    std::map<int32_t, std::string> names;
#define NLS_ROW(id, key, text) names[id] = key;
#include "Nls/NlsEvents.inc"
#undef NLS_ROW
    // The classes of PhysicalClasses as the event names call them.
    const char* const classNames[] = {"AVAIL", "FAIL", "HS", "RBLD", "OP", "OFFL", "SYS"};
    int checked = 0;
    for (size_t from = 0; from < PhysicalClasses.size(); ++from) {
        for (size_t to = 0; to < PhysicalClasses.size(); ++to) {
            CStateChangeEvent event = Default;
            ASSERT_TRUE(TLXX::FindStatusTransitionPD(
                {PhysicalClasses[from][0], PhysicalClasses[to][0]}, event));
            EXPECT_EQ(names[event.m_EventId], std::string("EVT_PD_STATE_CHANGE_") +
                                                  classNames[from] + "_TO_" + classNames[to])
                << event.m_EventId;
            ++checked;
        }
    }
    EXPECT_EQ(checked, 49);
}

TEST(StatusTransitionPD, ConsultsOnlyItsOwnTable) {
    const std::vector<CStateChange> misses{
        {DEGRADED, FAILED}, {FAILED, PARTIALLY_DEGRADED}, {OPERATIONAL, 40000}, {0, 0}};
    for (const CStateChange& change : misses) {
        CStateChangeEvent event = Default;
        EXPECT_FALSE(TLXX::FindStatusTransitionPD(change, event));
        EXPECT_TRUE(event == Default);
    }
}

TEST(StateChange, OrdersByOldStatusThenNewStatus) {
    EXPECT_LT((CStateChange{1, 9}), (CStateChange{2, 0}));
    EXPECT_LT((CStateChange{2, -1}), (CStateChange{2, 0}));
    EXPECT_FALSE((CStateChange{2, 0}) < (CStateChange{2, 0}));
}
