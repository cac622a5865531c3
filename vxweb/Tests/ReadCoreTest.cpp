// The GET resources over the object database that a running core fills from the test plugin, as
// in the service: the replies pass the resources' schemas, and reading leaves the write access of
// the core's clients as it was.
#include "CoreTestSupport.h"
#include "ReadReplies.h"

#include "MPX.h"
#include "MpxModule.h"
#include "REST.h"
#include "Scb.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "TempFolder.h"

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

class ReadCoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        CoreTests::WriteText(Bin() / "plgtest.json", CoreTests::BasicState());
        ASSERT_EQ(CoreTests::InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        VXWEB::REST::getInstance()->setStorage(getDatabasePointer());
    }
    void TearDown() override {
        VXWEB::REST::getInstance()->setStorage(nullptr);
        for (MPX::IMPX*& client : m_Clients)
            releaseMPX(&client);
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
        EXPECT_EQ(m_Result, 133u);
    }

    MPX::IMPX_IMPL* Client(const std::string& name, std::uint32_t moduleId) {
        MPX::IMPX* instance = nullptr;
        EXPECT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
        if (instance == nullptr)
            return nullptr;
        m_Clients.push_back(instance);
        instance->Initialize({name, moduleId, false});
        return static_cast<MPX::IMPX_IMPL*>(instance);
    }

    static PI::_ERROR_CODE Run(MPX::IMPX* client, std::int32_t operationId) {
        PI::COperation operation;
        operation.SetID(operationId);
        return client->ExecuteOperation(gEcb.m_MPXObject.GetID(), operation);
    }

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

    std::thread m_Run;
    unsigned m_Result = 0;
    std::vector<MPX::IMPX*> m_Clients;
    VxTest::TempFolder m_Dir;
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
        const std::string file = m_Dir.File("reply" + std::to_string(number++) + ".json");
        std::ofstream(file) << answer.body;
        arguments.push_back(reply.schema + "=" + file);
    }
    EXPECT_EQ(VxWebTest::validate(arguments, m_Dir.File("checker.txt")), "");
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
