// The GET resources over the object database that a running core fills from the test plugin, as
// in the service: the replies pass the resources' schemas, and reading leaves the write access of
// the core's clients as it was.
#include "Hublink.h"
#include "ReadReplies.h"
#include "RunningCore.h"

#include "DpFramework.h"
#include "MPX.h"
#include "MpxModule.h"
#include "REST.h"
#include "RequestFrame.h"
#include "Scb.h"
#include "Sessions.h"
#include "Sqlite3Shell.h"
#include "Storage.h"
#include "TempFolder.h"
#include "VxWebModule.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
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

    static std::size_t Instances() {
        TLX::Threading::CSyncGuard sg;
        MPX::EnterLock(gEcb.m_InstancesLock, sg, "test", "gEcb.m_InstancesLock");
        return gEcb.m_Instances.size();
    }

    // The body as sent, with the server's clock taken out.
    static std::string WithoutServerTime(Answer answer) {
        if (answer.json.IsObject() && answer.json.HasMember("serverTime"))
            answer.json.RemoveMember("serverTime");
        return VXWEB::toSortedJson(answer.json);
    }

    VxTest::TempFolder m_Dir;
};

TEST_F(ReadCoreTest, TheTestPluginsObjectsPassTheirSchemas) {
    const int adapter = FirstId("/adapters");
    ASSERT_GE(adapter, 0);
    const std::string base = "/adapters/" + std::to_string(adapter);
    const int pd = FirstId(base + "/pds");
    const int ld = FirstId(base + "/lds");
    const std::vector<VxWebTest::SchemaCase> replies = {
        {"list", "/adapters"},   {"adapter", base},
        {"list", base + "/pds"}, {"pd", base + "/pds/" + std::to_string(pd)},
        {"list", base + "/lds"}, {"ld", base + "/lds/" + std::to_string(ld)},
    };
    VxWebTest::ExpectRepliesPassTheirSchemas(replies, m_Dir.Path());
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

TEST_F(ReadCoreTest, AnswerThePluginTheLocalHostAndSeededFansAsStored) {
    ASSERT_GE(FirstId("/plugins"), 0);
    // No plugin here writes fans: two rows of an enclosure of the test plugin's adapter, written
    // beside the core with the sqlite3 shell.
    const auto seeded = VxStoreTest::runSqlite3(
        (CoreTests::Root() / "vxstore.db").string(),
        "INSERT INTO Fan (FAN_ID, GLOBAL_ADAPTER_NUMBER, HOST_ID, ENCLOSURE_ID, FAN_SPEED, NAME, "
        "STATUS) VALUES (1, 0, -1, 1, '3000 RPM', 'Fan 1', 'OK'), "
        "(2, 0, -1, 1, '3000 RPM', 'Fan 2', 'OK');\n");
    ASSERT_EQ(seeded.exitCode, 0) << seeded.output;
    const struct {
        std::string path;
        std::string body;
    } golden[] = {
        {"/plugins", R"([{"id":1,"name":"plgtest"}])"},
        {"/plugins/1", R"({"apiVersion":null,"id":1,"name":"plgtest","pollInterval":null,)"
                       R"("settableProperties":null,"showBbuEvents":null,"showTapeEvents":null,)"
                       R"("uniqueId":"plgtest:320","vendor":"plgtest","version":"1.0"})"},
        {"/plugins/1/id", R"({"id":"1"})"},
        {"/hosts/-1",
         R"({"additionalStatus":null,"clientCertificate":null,"clientKeyFile":null,)"
         R"("comment":null,"esxiInit":null,"esxiTime":null,"extraTimeout":null,)"
         R"("fqdn":null,"hostCertificate":null,"hostId":-1,"hostname":"localhost",)"
         R"("internalID":null,"ipAddress":null,"lastRTTimestamp":null,"localIP":null,)"
         R"("magicNumber":null,"osName":null,"passwd":null,"port":null,"scheme":null,)"
         R"("sslVerifypeer":null,"status":null,"uniqueId":null,"userCertificate":null,)"
         R"("userComment":null,"userKeyfile":null,"username":null})"},
        {"/adapters/0/fans",
         R"([{"encId":1,"id":1,"name":"Fan 1"},{"encId":1,"id":2,"name":"Fan 2"}])"},
        {"/adapters/0/enclosures/1/fans/2",
         R"({"deviceId":null,"enclosureId":1,"fanId":2,"fanSpeed":"3000 RPM",)"
         R"("globalAdapterNumber":0,"location":null,"name":"Fan 2","status":"OK",)"
         R"("uniqueId":null})"},
    };
    for (const auto& reply : golden) {
        const Answer answer = get(reply.path);
        EXPECT_EQ(answer.status, 200) << reply.path;
        EXPECT_EQ(WithoutServerTime(get(reply.path)), reply.body) << reply.path;
    }
    EXPECT_EQ(get("/hosts").status, 204);
    const std::vector<VxWebTest::SchemaCase> replies = {
        {"list", "/plugins"},
        {"plugin", "/plugins/1"},
        {"host", "/hosts/-1"},
        {"fan", "/adapters/0/enclosures/1/fans/1"},
        {"adapter-wide-list", "/adapters/0/fans"},
        {"sdt", "/sdt/tevra"},
    };
    VxWebTest::ExpectRepliesPassTheirSchemas(replies, m_Dir.Path());
}

TEST_F(ReadCoreTest, TheHealCollectionOfAnArrayIsTheCoresAnswer) {
    const int adapter = FirstId("/adapters");
    ASSERT_GE(adapter, 0);
    // The test plugin writes no array rows: the row of its degraded array (drive 14 of 13 and 14
    // failed), written beside the core with the sqlite3 shell.
    const auto seeded = VxStoreTest::runSqlite3(
        (CoreTests::Root() / "vxstore.db").string(),
        "INSERT INTO Array (GLOBAL_ADAPTER_NUMBER, HOST_ID, INTERNAL_ID, ARRAY_NUMBER, NAME, "
        "UNIQUE_ID) VALUES (" +
            std::to_string(adapter) + ", -1, " + std::to_string(PluginObject(20)) +
            ", 0, 'Array 20', 'array-20');\n");
    ASSERT_EQ(seeded.exitCode, 0) << seeded.output;
    std::string drives;
    for (std::uint64_t local : {10, 11, 12, 15})
        drives += (drives.empty() ? "" : ",") + std::to_string(PluginObject(local));
    const Answer answer =
        get("/adapters/" + std::to_string(adapter) + "/arrays/0/collectionForHealArray");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body,
              R"({"name":"GET_COLLECTION_FOR_HEAL_ARRAY","result":"{\"availableHealPds\":[)" +
                  drives + R"(],\"failedPdsNum\":1,\"healPossible\":true}","status":"DONE"})");
}

TEST_F(ReadCoreTest, TheCasRouteOpensAndGivesBackOneCoreClient) {
    const std::size_t before = Instances();
    const Answer answer = get("/manager/cas");
    EXPECT_EQ(answer.status, 200);
    EXPECT_EQ(answer.body, R"({"CAS":"WORKS"})");
    EXPECT_EQ(Instances(), before);
}

TEST_F(ReadCoreTest, TheSnapshotIsTheAgentsFullObjectList) {
    ASSERT_GE(FirstId("/adapters"), 0);
    const Answer answer = get("/sdt/tevra");
    ASSERT_EQ(answer.status, 200);
    ASSERT_TRUE(answer.json["SDT"].IsString()) << answer.body;
    const std::string document = answer.json["SDT"].GetString();
    EXPECT_EQ(document.rfind("<?xml version=\"1.0\"?>\n<vxbridge Version=\"2\" "
                             "ReadSocket=\"permanent\">\n\t<System ",
                             0),
              0u)
        << document;
    EXPECT_NE(document.find("\t\t<Adapter Nr=\""), std::string::npos) << document;
    EXPECT_NE(document.find("<RAIDCapabilities NrOfProperties="), std::string::npos);
    // The same document as the agent bridge's own listing (read again while the core adds its
    // snapshot task between the two, a moment after it became operational).
    std::string served = document;
    std::string listing;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    do {
        VXBRIDGE::CHublink hublink;
        listing.clear();
        hublink.GetSDT(listing);
        if (listing == served)
            break;
        const Answer again = get("/sdt/tevra");
        served = again.json["SDT"].IsString() ? again.json["SDT"].GetString() : std::string();
    } while (std::chrono::steady_clock::now() < limit);
    EXPECT_EQ(served, listing);
}

TEST_F(ReadCoreTest, AThousandSnapshotsHoldOneCoreClientAtATimeAndGiveAllBack) {
    const std::size_t before = Instances();
    std::atomic<bool> done{false};
    std::size_t most = before;
    std::thread watcher([&] {
        while (!done) {
            most = std::max(most, Instances());
            std::this_thread::yield();
        }
    });
    std::atomic<int> answered{0};
    std::vector<std::thread> readers;
    for (int reader = 0; reader < 4; ++reader) {
        readers.emplace_back([&] {
            for (int read = 0; read < 250; ++read) {
                const Answer answer = get("/sdt/tevra");
                if (answer.status == 200 && answer.json["SDT"].IsString())
                    ++answered;
            }
        });
    }
    for (std::thread& reader : readers)
        reader.join();
    done = true;
    watcher.join();
    EXPECT_EQ(answered, 1000);
    EXPECT_EQ(Instances(), before);
    EXPECT_LE(most, before + 1);
}

TEST_F(ReadCoreTest, AStoppedCoreAnswersTheCasRoute500AndTheSnapshotNull) {
    MPX::RequestStop();
    m_Run.join();
    const Answer cas = get("/manager/cas");
    EXPECT_EQ(cas.status, 500);
    EXPECT_EQ(cas.body, R"({"ErrorCode":20125,"ErrorDetails":"The service is shutting down."})");
    const Answer snapshot = get("/sdt/tevra");
    EXPECT_EQ(snapshot.status, 200);
    EXPECT_EQ(snapshot.body, R"({"SDT":null})");
}

// A request's core client is its token holder's: the core's pause for a crowd of new clients
// slows the request of the holder that holds fifteen instances already, and no other holder's.
TEST_F(ReadCoreTest, ARequestsCoreClientCountsAmongTheInstancesOfItsTokensHolder) {
    std::mutex lock;
    std::vector<unsigned> sleeps;
    CoreTests::CTestClock clock;
    clock.m_OnSleep = [&](unsigned ms) {
        std::lock_guard<std::mutex> guard(lock);
        sleeps.push_back(ms);
    };
    MPX::SetClientClock(&clock);
    const struct {
        const char* token;
        const char* holder;
    } holders[] = {{"HolderToken000000000000000000001", "account:alice"},
                   {"HolderToken000000000000000000002", "user key:PLMO_CLIENT_UNATT"}};
    for (const auto& h : holders) {
        auto session = std::make_shared<VXWEB::CHTTPSession>();
        session->m_userName = h.holder;
        session->m_holder = h.holder;
        session->m_token = h.token;
        session->m_role = 2;
        VXWEB::REST::getInstance()->addSession(session);
    }
    {
        const DP::CCallerScope alice("account:alice");
        for (int i = 0; i < 15; ++i)
            Client("alice's request " + std::to_string(i), VXWEB::MODULE_ID);
    }
    const auto casRead = [&](const char* token) {
        {
            std::lock_guard<std::mutex> guard(lock);
            sleeps.clear();
        }
        web::http::http_request request(web::http::methods::GET);
        request.set_request_uri(web::uri("/api/v1/manager/cas"));
        request.headers().add("Authorization", std::string("Bearer ") + token);
        EXPECT_EQ(std::get<0>(VXWEB::methodDispatchers.at(web::http::methods::GET)(request)), 200)
            << token;
        std::lock_guard<std::mutex> guard(lock);
        return sleeps;
    };
    EXPECT_EQ(casRead(holders[0].token), std::vector<unsigned>{1000});
    EXPECT_TRUE(casRead(holders[1].token).empty());
    MPX::SetClientClock(nullptr);
    for (const auto& h : holders)
        VXWEB::REST::getInstance()->removeSession(h.token);
}

} // namespace
