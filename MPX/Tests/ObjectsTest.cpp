// The current object list: the status summary of the whole system, the search by id and the
// relation check of an object list.
#include "CoreTestSupport.h"

#include "Scb.h"

#include <gtest/gtest.h>

namespace CoreTests {
namespace {

using MPX::gEcb;

PI::CObject WithStatus(std::uint64_t id, std::int32_t type, int status) {
    PI::CObject object(id, type);
    PI::CProperty property(30017, false);
    property.SetValue(status, std::vector<int>{status});
    object.GetProperties().push_back(property);
    return object;
}

struct SummaryCase {
    const char* name;
    std::vector<PI::CObject> objects;
    std::int32_t adapter, logicalDrive, physicalDrive, system, localSystem;
};

class StatusSummary : public ::testing::TestWithParam<SummaryCase> {
protected:
    void SetUp() override { ASSERT_EQ(InitCore(""), 1u); }
    void TearDown() override { gEcb.m_Plugins.clear(); }
};

TEST_P(StatusSummary, FoldsTheStatusOfAdaptersAndDrives) {
    gEcb.m_Plugins.resize(1);
    gEcb.m_Plugins[0].m_Objects = GetParam().objects;
    TLX::Threading::CSyncGuard sg;
    gEcb.m_PluginsLock.Enter(sg);
    gEcb.GetCurrentObjects(false);
    EXPECT_EQ(gEcb.m_CurrentObjects.size(), GetParam().objects.size());
    EXPECT_EQ(gEcb.m_AdapterStatus, GetParam().adapter);
    EXPECT_EQ(gEcb.m_LogicalDriveStatus, GetParam().logicalDrive);
    EXPECT_EQ(gEcb.m_PhysicalDriveStatus, GetParam().physicalDrive);
    EXPECT_EQ(gEcb.m_SystemStatus, GetParam().system);
    EXPECT_EQ(gEcb.m_LocalSystemStatus, GetParam().localSystem);
}

const std::uint64_t LOCAL = PI::MakeObjectID(320, 2);
const std::uint64_t REMOTE = PI::MakeObjectID(296, 2);

INSTANTIATE_TEST_SUITE_P(
    Cases, StatusSummary,
    ::testing::Values(SummaryCase{"Nothing", {}, 40024, 40024, 40024, 40024, 40024},
                      SummaryCase{"WarningAdapterAndFailedDrive",
                                  {WithStatus(LOCAL, PI::OBJ_SAS_ADAPTER, 40150),
                                   WithStatus(LOCAL + 1, PI::OBJ_LOGICAL_DRIVE, 40095)},
                                  40150,
                                  40095,
                                  40024,
                                  40095,
                                  40095},
                      SummaryCase{"RebuildingDisk",
                                  {WithStatus(LOCAL, PI::OBJ_PHYSICAL_DRIVE, 40096)},
                                  40024,
                                  40024,
                                  40150,
                                  40150,
                                  40150},
                      SummaryCase{"DegradedLogicalDrive",
                                  {WithStatus(LOCAL, PI::OBJ_LOGICAL_DRIVE, 40094)},
                                  40024,
                                  40150,
                                  40024,
                                  40150,
                                  40150},
                      SummaryCase{"FailedRemoteAdapterCountsOnlyOverall",
                                  {WithStatus(REMOTE, PI::OBJ_SAS_ADAPTER, 40095)},
                                  40095,
                                  40024,
                                  40024,
                                  40095,
                                  40024}),
    [](const auto& tested) { return std::string(tested.param.name); });

TEST(FindObject, SearchesTheSortedList) {
    std::vector<PI::CObject> objects = {PI::CObject(5, 1), PI::CObject(9, 1), PI::CObject(12, 1)};
    PI::CObject* found = nullptr;
    EXPECT_EQ(MPX::IMPX_IMPL::FindObject(9, objects, found), PI::ERR_SUCCESS);
    EXPECT_EQ(found, &objects[1]);
    for (std::uint64_t id : {4u, 10u, 13u, 5u - 5u}) {
        EXPECT_EQ(MPX::IMPX_IMPL::FindObject(id, objects, found), PI::ERR_GENERAL) << id;
    }
    std::vector<PI::CObject> none;
    EXPECT_EQ(MPX::IMPX_IMPL::FindObject(1, none, found), PI::ERR_GENERAL);
}

TEST(ObjectConsistency, HoldsWhenEveryRelationNamesAnObjectAndStoresTheAlarmRequest) {
    ASSERT_EQ(InitCore(""), 1u);
    PI::CObject plugin(PI::MakeObjectID(320, 1), PI::OBJ_PLUGIN);
    PI::CObject adapter(PI::MakeObjectID(320, 2), PI::OBJ_SAS_ADAPTER);
    plugin.SetParents({gEcb.m_MPXObject.GetID()});
    plugin.SetChildren({adapter.GetID()});
    adapter.SetParents({plugin.GetID()});
    PI::CProperty alarm(30246, false);
    alarm.SetValue(true);
    adapter.GetProperties().push_back(alarm);
    EXPECT_TRUE(gEcb.CheckObjectConsistency({plugin, adapter}));
    EXPECT_TRUE(gEcb.m_RequestAlarm);

    // An object whose parent is not in the list.
    PI::CObject orphan(PI::MakeObjectID(320, 3), PI::OBJ_ENCLOSURE);
    orphan.SetParents({PI::MakeObjectID(320, 99)});
    EXPECT_FALSE(gEcb.CheckObjectConsistency({plugin, adapter, orphan}));
    EXPECT_TRUE(gEcb.m_RequestAlarm);

    EXPECT_TRUE(gEcb.CheckObjectConsistency({}));
    EXPECT_FALSE(gEcb.m_RequestAlarm);
}

} // namespace
} // namespace CoreTests
