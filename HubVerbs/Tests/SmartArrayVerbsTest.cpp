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
    m_Sim.Load(ConfigurableController().Json());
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
