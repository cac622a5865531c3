// The GET resources over the object database that a running core fills from the test plugin, as
// in the service: the replies pass the resources' schemas, and reading leaves the write access of
// the core's clients as it was.
#include "ReadReplies.h"
#include "RunningCore.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using CoreTests::Bin;
using MPX::gEcb;
using VxWebTest::Answer;
using VxWebTest::get;

class ReadCoreTest : public VxWebTest::RunningCore {
protected:
    // The first list item's id of a list path, once the plugin's rows are there (five seconds).
    static int FirstId(const std::string& path) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        Answer answer = get(path);
        while (answer.status != 200 && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            answer = get(path);
        }
        EXPECT_EQ(answer.status, 200) << path;
        if (answer.status != 200 || !answer.json.IsArray() || answer.json.Empty() ||
            !answer.json[0]["id"].IsInt())
            return -1;
        return answer.json[0]["id"].GetInt();
    }

    VxStoreTest::TempDir m_Dir;
};

TEST_F(ReadCoreTest, TheTestPluginsObjectsPassTheirSchemas) {
    const int adapter = FirstId("/adapters");
    ASSERT_GE(adapter, 0);
    const std::string base = "/adapters/" + std::to_string(adapter);
    const int pd = FirstId(base + "/pds");
    const int ld = FirstId(base + "/lds");
    const struct {
        std::string schema;
        std::string path;
    } replies[] = {
        {"list", "/adapters"},   {"adapter", base},
        {"list", base + "/pds"}, {"pd", base + "/pds/" + std::to_string(pd)},
        {"list", base + "/lds"}, {"ld", base + "/lds/" + std::to_string(ld)},
    };
    std::vector<std::string> arguments;
    int number = 0;
    for (const auto& reply : replies) {
        const Answer answer = get(reply.path);
        ASSERT_EQ(answer.status, 200) << reply.path;
        const std::string file = m_Dir.file("reply" + std::to_string(number++) + ".json");
        std::ofstream(file) << answer.body;
        arguments.push_back(reply.schema + "=" + file);
    }
    EXPECT_EQ(VxWebTest::validate(arguments, m_Dir.file("checker.txt")), "");
}

TEST_F(ReadCoreTest, AReadLeavesAnotherClientsWriteAccessInPlace) {
    MPX::IMPX_IMPL* holder = Client("gui", 278);
    MPX::IMPX_IMPL* other = Client("cli", 279);
    ASSERT_TRUE(holder && other);
    ASSERT_EQ(Run(holder, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    const int adapter = FirstId("/adapters");
    ASSERT_GE(adapter, 0);
    EXPECT_EQ(get("/adapters/" + std::to_string(adapter)).status, 200);
    EXPECT_EQ(get("/adapters/" + std::to_string(adapter) + "/pds").status, 200);
    EXPECT_TRUE(holder->m_WriteAccess);
    EXPECT_EQ(Run(other, PI::OP_GET_WRITE_ACCESS), PI::ERR_WRITE_ACCESS_DENIED);
}

} // namespace
