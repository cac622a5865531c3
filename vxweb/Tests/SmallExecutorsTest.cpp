// The host, task, system and array executors: what they build, and their refusals through a
// running core and the test plugin.
#include "RunningCore.h"

#include "HTTPHandlers.h"

#include "CommandExecutorHost.h"
#include "CommandExecutorPD.h"
#include "CommandExecutorSystem.h"
#include "CommandExecutorTask.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

namespace {

using VXWEB::CommandExecutor;

TEST(HostExecutor, ANewHostCarriesOnlyWhatWasGiven) {
    const PI::CObject host = VXWEB::CommandExecutorHost::newHostObject("esx1", {});
    std::vector<int32_t> ids;
    for (const PI::CProperty& property : host.GetProperties())
        ids.push_back(property.GetID());
    EXPECT_EQ(ids,
              (std::vector<int32_t>{PI::PROP_NAME, PI::PROP_IP_ADDRESS, PI::PROP_FQDN,
                                    PI::PROP_TYPE, PI::PROP_STATUS, PI::PROP_ADDITIONAL_STATUS}));
    std::string type;
    host.FindProperty(PI::PROP_TYPE)->GetValue(type);
    EXPECT_EQ(type, "ESXi");
    EXPECT_TRUE(CommandExecutor::hasPropertyValue(*host.FindProperty(PI::PROP_STATUS),
                                                  PI::VAL_UNINITIALIZED));
    EXPECT_TRUE(CommandExecutor::hasPropertyValue(*host.FindProperty(PI::PROP_ADDITIONAL_STATUS),
                                                  PI::VAL_NO_INIT));

    VXWEB::CommandExecutorHost::HostSettings settings;
    settings.port = 443;
    settings.password = "secret";
    const PI::CObject full = VXWEB::CommandExecutorHost::newHostObject("esx1", settings);
    ASSERT_NE(full.FindProperty(PI::PROP_PASSWORD), nullptr);
    EXPECT_EQ(full.FindProperty(PI::PROP_PASSWORD)->GetSubType(), PI::SUBTYPE_PASSWORD);
    int port = 0, minimum = 0, maximum = 0, step = 0;
    full.FindProperty(PI::PROP_PORT_NUMBER)->GetValue(port, minimum, maximum, step);
    EXPECT_EQ(port, 443);
    // The one range of a host's port, which REST takes a port in.
    EXPECT_EQ(minimum, 1);
    EXPECT_EQ(maximum, 10000);
}

TEST(TaskExecutor, TakesTheOperationsOwnFrequencyAndTheTimeOfNow) {
    PI::CTask task;
    task.SetOperationID(PI::OP_START_PATROLREAD);
    VXWEB::CommandExecutorTask::Schedule schedule;
    schedule.masks[1] = 0x100;
    const auto before = std::chrono::duration_cast<std::chrono::seconds>(
                            std::chrono::system_clock::now().time_since_epoch())
                            .count();
    VXWEB::CommandExecutorTask::setTaskAttributes(task, schedule);
    EXPECT_EQ(task.GetRule(), 0x105u);
    EXPECT_EQ(task.GetEveryCount(), 1u);
    EXPECT_EQ(task.GetStartTime(), task.GetNextTime());
    EXPECT_GE(task.GetStartTime(), static_cast<uint64_t>(before) * 1000);
    EXPECT_EQ(task.GetStartTime() % 1000, 0u);

    PI::CTask other;
    other.SetOperationID(PI::OP_START_CHECK);
    schedule.startTime = 5000;
    VXWEB::CommandExecutorTask::setTaskAttributes(other, schedule);
    EXPECT_EQ(other.GetRule(), 0x104u);
    EXPECT_EQ(other.GetStartTime(), 5000u);
}

PI::COperation healResult(std::optional<uint64_t> failed, std::vector<uint64_t> available) {
    PI::COperation operation;
    operation.SetID(PI::OP_GET_COLLECTION_FOR_HEAL_ARRAY);
    if (failed) {
        PI::CProperty count(PI::PROP_LONG_PARAM, false);
        count.SetValue(*failed);
        operation.GetProperties().push_back(count);
    }
    if (!available.empty()) {
        PI::CProperty ids(PI::PROP_MULTI_LONG_PARAM, false);
        ids.SetValue(available);
        operation.GetProperties().push_back(ids);
    }
    return operation;
}

class SmallExecutorsCore : public VxWebTest::RunningCore {};

TEST_F(SmallExecutorsCore, HealArrayResultsSayWhetherTheDrivesSuffice) {
    VXWEB::CommandExecutorArray executor;
    EXPECT_EQ(executor.getHealArrayCollectionResult(healResult(2, {7, 8, 9})),
              R"({"availableHealPds":[7,8,9],"failedPdsNum":2,"healPossible":true})");
    EXPECT_EQ(executor.getHealArrayCollectionResult(healResult(0, {7})),
              R"({"availableHealPds":[7],"failedPdsNum":0,"healPossible":false})");
    EXPECT_EQ(executor.getHealArrayCollectionResult(healResult(1, {})),
              R"({"availableHealPds":null,"failedPdsNum":1,"healPossible":false})");
    PI::COperation odd = healResult(1, {});
    odd.GetProperties().push_back(PI::CProperty(PI::PROP_NAME, false));
    odd.GetProperties().back().SetValue(std::string("x"));
    try {
        executor.getHealArrayCollectionResult(odd);
        ADD_FAILURE() << "a text result is no heal result";
    } catch (const CommandExecutor::Error& error) {
        EXPECT_EQ(error.kind(), 7);
    }
}

TEST_F(SmallExecutorsCore, RefuseATaskTheObjectCannotRunAndAnUnknownObject) {
    VXWEB::CommandExecutorTask executor;
    try {
        executor.createTask(PluginObject(10), "locate", {});
        ADD_FAILURE() << "a drive offers no tasks";
    } catch (const CommandExecutor::Error& error) {
        EXPECT_EQ(error.kind(), 3);
        EXPECT_STREQ(error.what(),
                     "Create Task operation not supported for object ID: 0x14000000000000a");
    }
    try {
        executor.modifyTask(PluginObject(99), "start_patrol_read", {});
        ADD_FAILURE() << "no such object";
    } catch (const CommandExecutor::Error& error) {
        EXPECT_EQ(error.kind(), 1);
    }
}

} // namespace

namespace {

PI::CLogicalDrive entry(int32_t level, uint64_t id) {
    PI::CLogicalDrive made;
    made.SetRAIDLevel(level);
    made.SetID(id);
    return made;
}

TEST_F(SmallExecutorsCore, CollectionsOfADriveAnswerAsJsonTexts) {
    // The drive rows reach the object database soon after the start.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    bool rows = false;
    while (!rows && std::chrono::steady_clock::now() < limit) {
        try {
            VXWEB::getPD(PluginObject(10));
            VXWEB::getLD(PluginObject(21));
            rows = true;
        } catch (const std::exception&) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
    }
    ASSERT_TRUE(rows);
    VXWEB::CommandExecutorPD executor;

    PI::COperation spares;
    spares.SetID(PI::OP_GET_COLLECTION_FOR_ARRAY_HOTSPARE);
    EXPECT_EQ(executor.getArrayHotspareCollectionString(&spares),
              R"({"autoReplaceSparableArrays":null,"dedicatedSparableArrays":null})");
    spares.SetLogicalDrives({entry(PI::VAL_RAID0, 2), entry(PI::VAL_RAID0, 2),
                             entry(PI::VAL_RAID1, 5), entry(PI::VAL_RAID5, 7)});
    EXPECT_EQ(executor.getArrayHotspareCollectionString(&spares),
              R"({"autoReplaceSparableArrays":[5],"dedicatedSparableArrays":[2]})");

    PI::COperation copyBack;
    copyBack.SetID(PI::OP_GET_COLLECTION_FOR_COPY_BACK);
    EXPECT_EQ(executor.getCopyBackCollectionString(&copyBack), "null");
    PI::CProperty ids(PI::PROP_MULTI_LONG_PARAM, false);
    ids.SetValue(std::vector<uint64_t>{});
    copyBack.GetProperties().push_back(ids);
    EXPECT_EQ(executor.getCopyBackCollectionString(&copyBack), R"({"pdsCollection":null})");
    copyBack.GetProperties()[0].SetValue(std::vector<uint64_t>{PluginObject(10)});
    EXPECT_EQ(executor.getCopyBackCollectionString(&copyBack),
              R"({"pdsCollection":[{"id":0,"name":"Disk 0"}]})");
    copyBack.GetProperties()[0].SetValue(std::vector<uint64_t>{PluginObject(77)});
    try {
        executor.getCopyBackCollectionString(&copyBack);
        ADD_FAILURE() << "a drive without a row";
    } catch (const CommandExecutor::Error& error) {
        EXPECT_EQ(error.kind(), 7);
        EXPECT_NE(std::string(error.what()).find("object not found in database"), std::string::npos)
            << error.what();
    }

    PI::COperation missing;
    missing.SetID(PI::OP_GET_COLLECTION_FOR_REPLACE_MISSING);
    PI::CLogicalDrive layout;
    layout.SetAssociatedLogicalDrives({PluginObject(21)});
    PI::CContainer container;
    container.AddDrive(PI::CDrive(0));
    container.AddDrive(PI::CDrive(PluginObject(10)));
    layout.SetContainers({container});
    missing.SetLogicalDrives({layout});
    const std::string replace = executor.getReplaceMissingCollectionString(&missing);
    EXPECT_NE(replace.find(R"("PDs":[{"id":null,"name":"--","replaceable":1},)"
                           R"({"id":0,"name":"Disk 0","replaceable":0}])"),
              std::string::npos)
        << replace;
}

} // namespace
