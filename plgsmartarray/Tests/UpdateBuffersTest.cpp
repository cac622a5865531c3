// Buffers for update and the writes that take them back: what each write sends, what it makes
// the area read again, and that a write frees what it is given whatever happens.
#include "ControllerDataTestSupport.h"

#include "storc_config_controller.h"
#include "storc_prop_controller.h"
#include "sysc_common.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

using namespace StorageCoreTest;

namespace {

class UpdateBuffers : public ControllerTest {};

SA_BYTE* Block(std::size_t size, SA_BYTE fill) {
    auto* block = static_cast<SA_BYTE*>(SC_MALLOC(size));
    std::memset(block, fill, size);
    return block;
}

} // namespace

TEST_F(UpdateBuffers, EachWriteSendsItsCommandWithItsLengthAndParameter) {
    struct Case {
        const char* name;
        std::function<bool(PCDA, SA_BYTE*)> write;
        std::size_t size;
        std::uint8_t command;
        std::uint32_t parameter;
        std::uint16_t index;
        std::size_t sent;
    };
    const Case cases[] = {
        {"survival power mode", SA_SetControllerSurvivalPowerModeBuffer, 1, 0xEE, 2, 0, 1},
        {"MNP delay", SA_SetMNPDelayBuffer, 512, 0x62, 0, 0, 512},
        {"surface scan", SA_SetSurfaceScanBuffer, 512, 0x60, 0, 0, 512},
        {"out-of-band interface", SA_SetOOBMessageInterfaceBuffer, 8, 0x80, 0x50000, 0, 8},
        {"label of ld 5", [](PCDA cda, SA_BYTE* b) { return SA_SetLogicalDriveLabel(cda, 5, b); },
         512, 0x57, 0, 5, 512},
    };
    for (const Case& c : cases) {
        ASSERT_EQ(Start(BaseController()), 1) << c.name;
        const auto before = m_Sim.Writes().size();
        EXPECT_TRUE(c.write(Cda(), Block(c.size, 0x5A))) << c.name;
        const auto writes = m_Sim.Writes();
        ASSERT_EQ(writes.size(), before + 1) << c.name;
        const SmartArrayTest::BmicWrite& w = writes.back();
        EXPECT_EQ(w.command, c.command) << c.name;
        EXPECT_EQ(w.parameter, c.parameter) << c.name;
        EXPECT_EQ(w.index, c.index) << c.name;
        EXPECT_EQ(w.data, std::vector<std::uint8_t>(c.sent, 0x5A)) << c.name;
    }
}

TEST_F(UpdateBuffers, AWriteGivenNoBufferSendsNothing) {
    ASSERT_EQ(Start(BaseController()), 1);
    m_Sim.ClearLog();
    EXPECT_FALSE(SA_SetControllerParametersBuffer(Cda(), nullptr));
    EXPECT_FALSE(SA_SetCacheConfigStatusBuffer(Cda(), nullptr));
    EXPECT_FALSE(SA_SetMNPDelayBuffer(Cda(), nullptr));
    EXPECT_FALSE(SA_SetLogicalDriveConfiguration(Cda(), 0, nullptr));
    EXPECT_FALSE(SA_SetI2CConfiguration(Cda(), nullptr));
    EXPECT_TRUE(m_Sim.Log().empty());
}

TEST_F(UpdateBuffers, ControllerParametersAreWrittenWithTheirOwnLengthAndReadAgainAfterwards) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340).U32(188, 300).U8(14, 64);
    ASSERT_EQ(Start(state), 1);
    ASSERT_TRUE(SA_RequestSenseControllerParametersBuffer(Cda()));
    SA_BYTE* buffer = SA_GetControllerParametersBufferForUpdate(Cda());
    ASSERT_NE(buffer, nullptr);
    EXPECT_EQ(buffer[14], 64) << "a fresh copy of the controller's parameters";
    buffer[14] = 118;
    m_Sim.ClearLog();
    ASSERT_TRUE(SA_SetControllerParametersBuffer(Cda(), buffer));
    const auto writes = m_Sim.Writes();
    ASSERT_FALSE(writes.empty());
    EXPECT_EQ(writes.back().command, 0x63);
    EXPECT_EQ(writes.back().data.size(), 300u) << "the length the buffer names at 188";
    EXPECT_EQ(writes.back().data[14], 118);
    m_Sim.ClearLog();
    SA_GetControllerRebuildPriority(Cda());
    EXPECT_GE(m_Sim.BmicCommands(0x64), 1u) << "the parameters are read again";
    EXPECT_GE(m_Sim.BmicCommands(0x11), 1u) << "and so is IDENTIFY CONTROLLER";
}

TEST_F(UpdateBuffers, AFailedWriteLeavesTheCachedCopyValid) {
    ControllerState state = BaseController();
    state.Bmic(0x72, 16).U16(4, 30);
    state.Set("faults", R"([{"bmic": 98, "errno": 5}])");
    ASSERT_EQ(Start(state), 1);
    ASSERT_TRUE(SA_RequestMNPDelayBuffer(Cda()));
    const SA_DWORD valid = Cda()->buffer_valid;
    EXPECT_FALSE(SA_SetMNPDelayBuffer(Cda(), SA_GetMNPDelayBufferForUpdate(Cda())));
    EXPECT_EQ(Cda()->buffer_valid, valid);
}

TEST_F(UpdateBuffers, ALogicalDriveCommandAnsweredWithCheckConditionFails) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 2).U32(256, 652);
    state.Set("faults", R"([{"bmic": 81, "sense": "70000500000000000000000024000000"}])");
    ASSERT_EQ(Start(state), 1);
    SA_BYTE* buffer = SA_GetLogicalDriveConfigurationBufferForUpdate(Cda(), 2);
    ASSERT_NE(buffer, nullptr);
    m_Sim.ClearLog();
    EXPECT_FALSE(SA_SetLogicalDriveConfiguration(Cda(), 2, buffer));
    EXPECT_EQ(m_Sim.BmicCommands(0x51), 1u) << "the command was sent";
}

TEST_F(UpdateBuffers, LogicalDriveNumbersAboveTheLimitSendNothing) {
    ASSERT_EQ(Start(BaseController()), 1);
    const Messages messages(1);
    m_Sim.ClearLog();
    EXPECT_EQ(SA_GetLogicalDriveConfigurationBufferForUpdate(Cda(), 64), nullptr);
    SA_BYTE* label = Block(512, 0);
    EXPECT_FALSE(SA_SetLogicalDriveLabel(Cda(), 64, label));
    SC_FREE(label); // a refused label keeps its buffer
    EXPECT_TRUE(m_Sim.Log().empty());
    EXPECT_TRUE(messages.Contains("error: Request for ld out of range"));
}

TEST_F(UpdateBuffers, TheI2CConfigurationTravelsInTheCommandBlock) {
    ASSERT_EQ(Start(BaseController()), 1);
    m_Sim.ClearLog();
    SA_BYTE* buffer = Block(4, 0);
    buffer[0] = 3;
    buffer[1] = 7;
    SA_SetI2CConfiguration(Cda(), buffer);
    const auto log = m_Sim.Log();
    ASSERT_EQ(log.size(), 1u);
    EXPECT_EQ(log[0].cdb[6], 0x80);
    EXPECT_EQ(log[0].cdb[1], 7) << "index: byte 1 of the configuration";
    EXPECT_EQ(log[0].cdb[2], 3) << "parameter: byte 0 times 0x1000000 (big-endian in the block)";
    EXPECT_EQ(log[0].data.size(), 0u);
}
