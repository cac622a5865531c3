// Clearing a controller's configuration option by option: what the test allows and why not, and
// that the clear reports only the options whose commands succeeded.
#include "ControllerDataTestSupport.h"

#include "storc_config_controller.h"
#include "storc_config_encryption.h"
#include "storc_prop_logicaldrive.h"

#include <gtest/gtest.h>

using namespace StorageCoreTest;

namespace {

// Logical drives 0 and 1 on drives 0-3 of a controller that keeps its configuration; with
// `encrypted`, encryption configured and enabled (identify 126 bit 0x02 support, flag word at
// 282 bits 0 and 11) and logical drive 0 encrypted (status byte 1026 bit 0).
ControllerState WithLogicalDrives(bool encrypted) {
    ControllerState state = BaseController();
    for (std::uint16_t pd = 0; pd < 4; ++pd) {
        AddPhysicalDrive(state, pd);
    }
    Reply* status = nullptr;
    AddLogicalDrive(state, {0, {0, 1}, 0, 1000}, &status);
    if (encrypted) {
        status->U8(1026, 1);
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(126, 0x02).U32(282, 0x801);
    }
    AddLogicalDrive(state, {1, {2, 3}, 0, 1000});
    state.Set("configurable", "true");
    return state;
}

class ClearConfiguration : public ControllerTest {
protected:
    unsigned WritesOf(std::uint8_t command, std::uint32_t parameter) const {
        unsigned count = 0;
        for (const auto& write : m_Sim.Writes()) {
            count += write.command == command && write.parameter == parameter ? 1 : 0;
        }
        return count;
    }
};

} // namespace

TEST_F(ClearConfiguration, WithoutLogicalDrivesThereIsNothingToRemove) {
    ASSERT_EQ(Start(BaseController()), 1);
    EXPECT_EQ(SA_CanClearConfiguration(Cda(), kClearConfigurationRemoveLogicalDrives), 0x20u);
    EXPECT_EQ(SA_DoClearConfiguration(Cda(), kClearConfigurationRemoveLogicalDrives), 0u);
    EXPECT_TRUE(m_Sim.Writes().empty());
}

TEST_F(ClearConfiguration, RemovingLogicalDrivesIsOneClearCommand) {
    ASSERT_EQ(Start(WithLogicalDrives(false)), 1);
    EXPECT_EQ(SA_CanClearConfiguration(Cda(), kClearConfigurationRemoveLogicalDrives),
              kClearConfigurationRemoveLogicalDrives);
    const unsigned rescans = m_Sim.Rescans();
    EXPECT_EQ(SA_DoClearConfiguration(Cda(), kClearConfigurationRemoveLogicalDrives),
              kClearConfigurationRemoveLogicalDrives);
    EXPECT_EQ(WritesOf(0x6E, 0), 1u);
    EXPECT_GT(m_Sim.Rescans(), rescans) << "the operating system is told";
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), SA_NONE), SA_NONE);
}

TEST_F(ClearConfiguration, AFailedClearIsNotReportedAsRun) {
    ControllerState state = WithLogicalDrives(false);
    state.Set("faults", R"([{"bmic": 110, "errno": 5}])");
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_CanClearConfiguration(Cda(), kClearConfigurationRemoveLogicalDrives),
              kClearConfigurationRemoveLogicalDrives);
    EXPECT_EQ(SA_DoClearConfiguration(Cda(), kClearConfigurationRemoveLogicalDrives), 0u);
    EXPECT_EQ(SA_EnumerateControllerLogicalDrives(Cda(), SA_NONE), 0) << "nothing was removed";
}

TEST_F(ClearConfiguration, EncryptionGoesTogetherWithTheLogicalDrives) {
    ASSERT_EQ(Start(WithLogicalDrives(true)), 1);
    // Alone, an encrypted logical drive needs the master key.
    EXPECT_EQ(SA_CanClearConfiguration(Cda(), kClearConfigurationRemoveEncryption), 0x800u);
    const SA_DWORD both =
        kClearConfigurationRemoveLogicalDrives | kClearConfigurationRemoveEncryption;
    EXPECT_EQ(SA_CanClearConfiguration(Cda(), both), both);
    // The simulated controller keeps its encryption flags, so the second clear's check still
    // sees a configuration, now without encrypted logical drives.
    EXPECT_EQ(SA_DoClearConfiguration(Cda(), both), both);
    EXPECT_EQ(WritesOf(0x6E, 0), 1u);
    EXPECT_EQ(WritesOf(0x1E, 18), 1u) << "the encryption configuration is cleared";
}

TEST_F(ClearConfiguration, ReasonsForTheOtherOptions) {
    ASSERT_EQ(Start(WithLogicalDrives(false)), 1);
    EXPECT_EQ(SA_CanClearConfiguration(Cda(), kClearConfigurationRemoveEncryption), 0x100u)
        << "no encryption support";
    EXPECT_EQ(SA_CanClearConfiguration(Cda(), kClearConfigurationClearNVRAM), 0x8000u);
    // No drive has invalid metadata, and this controller cannot clear it (0x80000 for each).
    EXPECT_EQ(SA_CanClearConfiguration(Cda(), kClearConfigurationClearPhysicalDriveCCM), 0x80000u);
    EXPECT_EQ(SA_DoClearConfiguration(Cda(), kClearConfigurationClearPhysicalDriveCCM), 0u);
}

TEST_F(ClearConfiguration, EncryptionWithoutEncryptedDrivesIsClearedOnlyWithoutAKey) {
    ControllerState state = WithLogicalDrives(false);
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(126, 0x02).U32(282, 0x801);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_CanClearControllerEncryptionSafe(Cda(), "MasterKey-0123", 15), 6);
    EXPECT_FALSE(SA_ClearControllerEncryptionSafe(Cda(), "MasterKey-0123", 15));
    EXPECT_EQ(SA_CanClearControllerEncryptionSafe(Cda(), nullptr, 0), 1);
    EXPECT_TRUE(SA_ClearControllerEncryptionSafe(Cda(), nullptr, 0));
    EXPECT_EQ(WritesOf(0x1E, 18), 1u);
}
