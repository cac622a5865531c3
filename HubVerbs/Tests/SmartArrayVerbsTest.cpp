// A logical drive created from the command line on a simulated Microsemi controller: the
// dispatcher loads the core, which loads the Microsemi plugin. The program exports the controller
// library's transport calls, so the plugin's copy of the library, loaded after the program, takes
// the program's transport: the controller simulator.
#include "PluginTestSupport.h"
#include "SmartArraySimulator.h"
#include "VerbsSessionFixture.h"

#include "Sqlite3Shell.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

namespace DpTests {
namespace {

using namespace SmartArrayPluginTest;

const std::string NO_RIGHTS = "Insufficient rights to perform this operation.\n";

// The configurable controller of the plugin's tests: drives 0 and 1 carry logical drives 0 and
// 1, drives 2 and 3 are unassigned; what the controller answers for new logical drives 2 and 3.
ControllerState Controller() {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
        .U8(145, 0x40)
        .U8(122, 0x0C)
        .U32(184, 0x400000)
        .U32(192, 1);
    state.Bmic(0x59, 118).U32(0, 0x2F).U32(4, 4096);
    for (std::uint16_t pd = 0; pd < 4; ++pd) {
        AddPhysicalDrive(state, pd)
            .Text(52, "SN-" + std::to_string(pd))
            .U64(2015, 0x5000C50000000100ULL + pd);
    }
    AddLogicalDrive(state, {0, {0, 1}, 0, 1000}).U16(260, 384).U32(256, 652);
    AddLogicalDrive(state, {1, {0, 1}, 1000, 1000})
        .U16(260, 384)
        .U32(256, 652)
        .U16(12, 2)
        .U16(14, 1);
    for (std::uint16_t ld = 2; ld < 4; ++ld) {
        state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, ld)
            .U16(250, 300)
            .U16(252, 360)
            .U16(260, 384)
            .U32(256, 652);
    }
    state.Set("configurable", "true");
    return state;
}

class SmartArrayVerbsTest : public VerbsSessionTest {
protected:
    void SetUp() override {
        VerbsSessionTest::SetUp();
        const fs::path build = fs::path(std::getenv("VX_BUILD_DIR")) / "bin";
        fs::copy_file(build / "plgsmartarray.so", m_Root / "bin" / "plgsmartarray.so");
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgsmartarray\n";
        std::ofstream(m_Root / "bin" / "plgsmartarray.ini") << "[Settings]\nPollInterval=255\n";
    }

    SmartArrayTest::CSmartArraySimulator m_Sim;
};

// Object n of the plugin (module 315) as the command line names it.
std::string Object(int number) {
    return "59/" + std::to_string(number);
}

TEST_F(SmartArrayVerbsTest, ALogicalDriveCreatedFromTheCommandLineReachesTheController) {
    m_Sim.Load(Controller().Json());
    WriteSettings(Keys("vxstore,vxcore,vxverbs", m_MoreKeys),
                  ModuleSection("vxstore", "vxstore", 312, 1, "", 0) +
                      ModuleSection("vxcore", "vxcore.dll", 277, 1, "", 0) +
                      ModuleSection("vxverbs", "vxverbs", 278, 0));
    ASSERT_EQ(Start(), 1u);
    ASSERT_TRUE(PollUntil([&] {
        MPX::CDLL_Ecb_MPX* core = Core();
        return core != nullptr && core->m_Status == MPX::STATUS_OPERATIONAL;
    }));
    // Ids: the plugin 0, the adapter 1, three ports, the array, the drives 0 to 3 (6 to 9), the
    // logical drives 0 and 1.
    auto client = Connect();
    const CliReply question =
        client->Command({"-c", Object(1), "raid=1", Object(8), Object(9), "name=newld"});
    if (question.Code == 4097u && question.Text(0) == NO_RIGHTS) {
        GTEST_SKIP() << "the core grants no forced write access";
    }
    ASSERT_EQ(question.Code, 4096u) << question.Text(0);
    // The plugin asks for the answer to be typed (confirmation type 3).
    const CliReply answer = client->Answer(3, question.Text(1), "yes");
    EXPECT_EQ(answer.Number(1), 0) << answer.Text(0);
    // The controller received the new logical drive with its label.
    const auto labelled = [&] {
        for (const SmartArrayTest::BmicWrite& write : m_Sim.Writes()) {
            const std::string data(write.data.begin(), write.data.end());
            if (write.command == 0x57 && data.find("newld") != std::string::npos) {
                return true;
            }
        }
        return false;
    };
    EXPECT_TRUE(PollUntil(labelled)) << "a label write of the new logical drive";
    // The worker's rescan writes the new logical drive's row.
    ASSERT_TRUE(PollUntil([&] {
        const VxStoreTest::ShellResult rows =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                    "SELECT COUNT(*) FROM LogicalDrive WHERE NAME = 'newld';\n");
        return rows.output == "1\n";
    }));
    Stop();
}

} // namespace
} // namespace DpTests
