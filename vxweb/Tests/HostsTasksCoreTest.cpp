// Remote hosts and scheduled tasks through REST over a running core: the test plugin, and a second
// copy of it as the remote-host plugin. What a POST creates is listed at once, a change is read
// back, and a deletion takes the row away.
#include "RunningCore.h"
#include "WriteRequests.h"

#include "PiIds.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <string>
#include <thread>

namespace {

using VxWebTest::Answer;
using VxWebTest::get;
using VxWebTest::send;
using web::http::methods;

// Polls the condition for at most ten seconds.
template <class Condition>
bool Eventually(Condition condition) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= limit)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return true;
}

class RemoteHosts : public VxWebTest::RunningCore {
protected:
    std::string CoreSettings() override {
        CoreTests::WriteText(CoreTests::Bin() / "plgtestb.json",
                             R"({"moduleId": 296, "name": "plgremote"})");
        std::remove((CoreTests::Bin() / "plgtestb.journal").c_str());
        return "[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n";
    }
};

TEST_F(RemoteHosts, AnAddedHostIsListedAtOnceChangedAndRemoved) {
    EXPECT_EQ(get("/hosts").status, 204);
    const Answer added = send(methods::POST, "/hosts",
                              R"({"hostname":"esx1.example.com","port":5990,"username":"root",)"
                              R"("password":"Host-pw-1","comment":"rack 4"})");
    ASSERT_EQ(added.status, 200) << added.body;

    const Answer listed = get("/hosts");
    ASSERT_EQ(listed.status, 200) << listed.body;
    ASSERT_TRUE(listed.json.IsArray() && listed.json.Size() == 1) << listed.body;
    EXPECT_EQ(listed.json[0]["name"].GetString(), std::string("esx1.example.com"));
    const std::string path = "/hosts/" + std::to_string(listed.json[0]["id"].GetInt());
    const Answer host = get(path);
    ASSERT_EQ(host.status, 200) << host.body;
    EXPECT_EQ(host.json["port"].GetString(), std::string("5990"));
    EXPECT_EQ(host.json["username"].GetString(), std::string("root"));
    EXPECT_EQ(host.json["userComment"].GetString(), std::string("rack 4"));
    EXPECT_TRUE(host.json["passwd"].IsNull());
    // The row names the core's record of the host.
    EXPECT_EQ(host.json["internalID"].GetUint64() >> 48, 0x0202u) << host.body;
    for (const RaidDataModels::Host& row : getDatabasePointer()->getAll<RaidDataModels::Host>())
        EXPECT_EQ(row.password.find("Host-pw"), std::string::npos) << row.hostname;

    const Answer changed =
        send(methods::PUT, path, R"({"hostname":"esx1.example.com","comment":"rack 5"})");
    ASSERT_EQ(changed.status, 200) << changed.body;
    EXPECT_EQ(get(path + "/userComment").body, R"({"userComment":"rack 5"})");
    EXPECT_EQ(get(path + "/port").body, R"({"port":"5990"})");

    const Answer removed = send(methods::DEL, path);
    ASSERT_EQ(removed.status, 200) << removed.body;
    // The host leaves with the core's record, once the plugin no longer reports it.
    EXPECT_TRUE(Eventually([] { return get("/hosts").status == 204; }));
    EXPECT_EQ(get(path).status, 204);
}

} // namespace
