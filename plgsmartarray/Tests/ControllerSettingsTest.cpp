// Editable controller settings: their checks, and the controller parameters a commit writes.
#include "ControllerDataTestSupport.h"

#include "storc_config_controller.h"

#include <gtest/gtest.h>

#include <functional>

using namespace StorageCoreTest;

namespace {

// A configurable controller with one logical drive (drives 0 and 1), a cache whose split is
// known (100 units, 75 reserved) and no-battery write cache supported and off.
ControllerState WithLogicalDrive(bool knownSplit = true) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(184, 0x08000000);
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512)
        .U32(16, 512)
        .U8(15, 0x02)
        .U8(210, 1)
        .U16(38, knownSplit ? 100 : 0)
        .U16(218, 75);
    for (std::uint16_t pd = 0; pd < 2; ++pd) {
        AddPhysicalDrive(state, pd);
    }
    AddLogicalDrive(state, {0, {0, 1}, 0, 1000}).U16(260, 384).U32(256, 652);
    state.Set("configurable", "true");
    state.Set("writeBack", R"([{"write": 99, "read": 100}])");
    return state;
}

class ControllerSettings : public ControllerTest {};

} // namespace

TEST_F(ControllerSettings, NothingChangesWithoutAnEditableConfiguration) {
    ASSERT_EQ(Start(WithLogicalDrive()), 1);
    const std::function<SA_BYTE()> changes[] = {
        [&] { return SA_ChangeEditableControllerRebuildPriority(Cda(), 1); },
        [&] { return SA_ChangeEditableControllerSSAPriority(Cda(), 10); },
        [&] { return SA_ChangeEditableControllerMNPDelay(Cda(), 10); },
        [&] { return SA_ChangeEditableControllerElevatorSort(Cda(), 1); },
        [&] { return SA_ChangeEditableControllerReadCachePercent(Cda(), 50); },
        [&] { return SA_ClearEditableControllerBootVolume(Cda(), 1); },
    };
    for (const auto& change : changes) {
        EXPECT_EQ(change(), 0);
    }
    EXPECT_EQ(SA_CanChangeEditableControllerFLS(Cda(), 1), 2);
    EXPECT_EQ(SA_GetEditableControllerRebuildPriority(Cda()), 255);
    EXPECT_EQ(SA_GetEditableControllerMNPDelay(Cda()), 0xFFFF);
    EXPECT_EQ(SA_GetEditableControllerSanitizeLock(Cda()), 3);
}

TEST_F(ControllerSettings, MostSettingsNeedLogicalDrives) {
    ASSERT_EQ(Start(BaseController()), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_CanChangeEditableControllerRebuildPriority(Cda(), 1), 6);
    EXPECT_EQ(SA_CanChangeEditableControllerElevatorSort(Cda(), 1), 4);
    EXPECT_EQ(SA_CanChangeEditableControllerSSAPriority(Cda(), 10), 4);
    EXPECT_EQ(SA_CanChangeEditableControllerMNPDelay(Cda(), 2000), 4)
        << "logical drives before range";
    EXPECT_EQ(SA_CanChangeEditableControllerRebuildPriority(Cda(), 4), 3) << "range first";
}

TEST_F(ControllerSettings, RangesOfSurfaceScanMNPDelayAndReadCache) {
    ASSERT_EQ(Start(WithLogicalDrive()), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_CanChangeEditableControllerSSAPriority(Cda(), 300), 1);
    EXPECT_EQ(SA_CanChangeEditableControllerSSAPriority(Cda(), 301), 3);
    EXPECT_EQ(SA_CanChangeEditableControllerMNPDelay(Cda(), 1440), 1);
    EXPECT_EQ(SA_CanChangeEditableControllerMNPDelay(Cda(), 1441), 3);
    EXPECT_EQ(SA_GetEditableControllerReadCachePercentRange(Cda()), 0x6400)
        << "without no-battery write cache the whole cache may write";
    EXPECT_EQ(SA_CanChangeEditableControllerReadCachePercent(Cda(), 37), 3);
    EXPECT_EQ(SA_CanChangeEditableControllerReadCachePercent(Cda(), 105), 3);
}

TEST_F(ControllerSettings, UnknownCacheLimitsRefuseEveryReadCachePercentage) {
    ASSERT_EQ(Start(WithLogicalDrive(false)), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_GetEditableControllerReadCachePercentRange(Cda()), 0x6565);
    for (const int value : {0, 25, 50, 100}) {
        EXPECT_EQ(
            SA_CanChangeEditableControllerReadCachePercent(Cda(), static_cast<SA_BYTE>(value)), 12)
            << value;
    }
}

TEST_F(ControllerSettings, TheCommitWritesTheChangedParametersOnce) {
    ASSERT_EQ(Start(WithLogicalDrive()), 1);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_ChangeEditableControllerRebuildPriority(Cda(), 3), 1);
    ASSERT_EQ(SA_ChangeEditableControllerElevatorSort(Cda(), 1), 1);
    EXPECT_EQ(SA_GetEditableControllerRebuildPriority(Cda()), 3);
    ASSERT_EQ(SA_CanCommitEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    Reply golden(340);
    golden
        .U32(188, 340) // the controller's length
        .U8(10, 1)     // elevator sort on
        .U8(14, 118)   // rebuild priority 3
        .U32(224, 65); // an unknown write cache bypass threshold is written as 65
    std::vector<SmartArrayTest::BmicWrite> parameters;
    for (const auto& write : m_Sim.Writes()) {
        if (write.command == 0x63) {
            parameters.push_back(write);
        }
    }
    ASSERT_EQ(parameters.size(), 1u) << "a second step finds nothing left to change";
    EXPECT_EQ(SmartArrayTest::HexText(parameters[0].data), SmartArrayTest::HexText(golden.Data()));
}
