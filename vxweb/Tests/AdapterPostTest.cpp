// The adapter POST resources against a running core and the test plugin.
#include "ReadReplies.h"
#include "RunningCore.h"

#include "HTTPHandlers.h"
#include "POSTHandlers/POSTHandlerAdapter.h"
#include "RestText.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

namespace {

class AdapterPost : public VxWebTest::RunningCore {
protected:
    void SetUp() override {
        RunningCore::SetUp();
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Adapter < 0 && std::chrono::steady_clock::now() < limit) {
            try {
                m_Adapter = VXWEB::getAdapter(PluginObject(2)).globalAdapterNumber;
            } catch (const std::exception&) {
                std::this_thread::sleep_for(std::chrono::milliseconds(20));
            }
        }
        ASSERT_GE(m_Adapter, 0);
    }

    std::pair<int, std::string>
    post(VXWEB::HandlerResult (*handler)(const web::http::http_request&), const std::string& word,
         const std::string& body) {
        web::http::http_request request(web::http::methods::POST);
        request.set_request_uri(web::uri("/adapters/" + std::to_string(m_Adapter) + "/" + word));
        request.headers().set_content_type("application/json");
        request.set_body(body);
        VXWEB::HandlerResult result = handler(request);
        return {std::get<0>(result), VXWEB::toSortedJson(std::get<1>(result))};
    }

    int m_Adapter = -1;
};

TEST_F(AdapterPost, StartsAPatrolReadAndScansWithoutTakingWriteAccessForTheScan) {
    MPX::IMPX_IMPL* holder = Client("gui", 278);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(Run(holder, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    const auto [patrol, patrolReply] =
        post(VXWEB::POST_handle_execute_adapter_operation, "patrolRead", "");
    EXPECT_EQ(patrol, 200) << patrolReply;
    EXPECT_EQ(patrolReply, R"({"name":"START_PATROLREAD","result":null,"status":"DONE"})");
    EXPECT_FALSE(holder->m_WriteAccess);
    const auto [other, otherReply] = post(VXWEB::POST_handle_execute_adapter_operation, "x", "");
    EXPECT_EQ(other, 501) << otherReply;
}

TEST_F(AdapterPost, ChecksTheDiskSecurityKeyAndNeverShowsIt) {
    const struct {
        const char* body;
        const char* reply;
    } refusals[] = {
        {R"({"secID": "k1"})", "Malformed request: missing mandatory parameter 'seckey'"},
        {R"({"SECKEY": "weak"})",
         "Malformed request: invalid parameter 'seckey' (too weak password)"},
        {R"({"seckey": "Str0ngKey!", "seckey": "Str0ngKey?"})",
         "Malformed request: duplicated parameter 'seckey'"},
        {R"({"seckey": "Str0ngKey!", "secID": ""})", "Malformed parameter: 'secID' with value: \""},
        {R"({"seckey": 12345})", "Malformed parameter: 'seckey' with value: \\\"********\\\""},
        {R"({"seckey": "Str0ngKey!", "colour": 1})", "Invalid: parameter 'colour'"},
    };
    for (const auto& refusal : refusals) {
        const auto [status, reply] =
            post(VXWEB::POST_handle_diskSecurity, "diskSecurity", refusal.body);
        EXPECT_EQ(status, 400) << refusal.body;
        EXPECT_NE(reply.find(refusal.reply), std::string::npos) << reply;
        EXPECT_EQ(reply.find("Str0ngKey"), std::string::npos) << reply;
        EXPECT_EQ(reply.find("12345"), std::string::npos) << reply;
    }
}

TEST_F(AdapterPost, ImportsOnlyAForeignConfigurationTheAdapterHas) {
    const auto [absent, absentReply] =
        post(VXWEB::POST_handle_foreign_configuration, "foreignConfiguration", R"({"x": 1})");
    EXPECT_EQ(absent, 400);
    EXPECT_NE(absentReply.find("Incorrect foreign configuration GUID (mandatory parameter) '-1'!"),
              std::string::npos)
        << absentReply;
    const auto [unknown, unknownReply] =
        post(VXWEB::POST_handle_foreign_configuration, "foreignConfiguration", R"({"guID": 5})");
    EXPECT_EQ(unknown, 400);
    EXPECT_NE(unknownReply.find("Malformed request: invalid foreign GUID '5'"), std::string::npos)
        << unknownReply;
}

TEST_F(AdapterPost, AnswersTheCreationCapabilitiesAsAText) {
    const auto [status, reply] = post(VXWEB::POST_handle_adapter_data_collections,
                                      "getRaidLevelInformation", R"({"pdIDs": [], "pdIDs": [0]})");
    EXPECT_EQ(status, 200) << reply;
    EXPECT_NE(reply.find(R"("name":"GET_RAID_LEVEL_INFORMATION")"), std::string::npos);
    EXPECT_NE(reply.find(R"("result":"{\"Adapter\":)"), std::string::npos) << reply;
    const auto [wrong, wrongReply] = post(VXWEB::POST_handle_adapter_data_collections,
                                          "getRaidLevelInformation", R"({"pdIDs": "0"})");
    EXPECT_EQ(wrong, 400);
    EXPECT_NE(wrongReply.find(R"(Malformed parameter: 'pdIDs' with value: \"0\")"),
              std::string::npos)
        << wrongReply;
}

} // namespace
