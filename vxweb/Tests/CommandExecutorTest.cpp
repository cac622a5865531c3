// The command executor over a running core and the test plugin: its client instance, look-ups,
// write access, operations with their check retries and properties set from text.
#include "RunningCore.h"

#include "CommandExecutor.h"
#include "ImpxStub.h"

#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace {

using VXWEB::CommandExecutor;
using Error = VXWEB::CommandExecutor::Error;

// Runs the call and gives back the executor error it throws (kind -1 when it throws none).
template <class Call>
Error failure(Call call) {
    try {
        call();
    } catch (const Error& error) {
        return error;
    }
    return Error(-1, "no error");
}

TEST(CommandExecutorNames, NormalizeDisplayTextsInTwoForms) {
    const struct {
        const char* text;
        const char* underscored;
        const char* compact;
    } cases[] = {
        {"Create logical drive...", "create_logical_drive", "createlogicaldrive"},
        {"Start BGI", "start_bgi", "startbgi"},
        {"No read-ahead", "no_readahead", "noreadahead"},
        {"Read/Write (cache) [x]_y", "read_write_cache_xy", "readwritecachexy"},
    };
    for (const auto& c : cases) {
        std::string underscored, compact;
        CommandExecutor::normalizeName(c.text, underscored, compact);
        EXPECT_EQ(underscored, c.underscored) << c.text;
        EXPECT_EQ(compact, c.compact) << c.text;
    }
}

TEST(CommandExecutorNames, ReadOnlyOperationsNeedNoWriteAccess) {
    for (int id : {50007, 50095, 50107, 50132, 50145, 50150})
        EXPECT_FALSE(CommandExecutor::needsWriteAccess(id)) << id;
    EXPECT_TRUE(CommandExecutor::needsWriteAccess(50000));
    EXPECT_EQ(CommandExecutor::getMPXErrorString(20125), "MPX shutdown in progress");
    EXPECT_EQ(CommandExecutor::getMPXErrorString(20126), "To many MPX instances");
    EXPECT_EQ(CommandExecutor::getMPXErrorString(20000), "MPX error: 20000");
}

PI::CProperty textProperty(uint64_t minimum, uint64_t maximum, bool password = false) {
    PI::CProperty property(PI::PROP_NAME, true);
    property.SetValue(std::string());
    property.SetMinStringLength(minimum);
    property.SetMaxStringLength(maximum);
    if (password)
        property.SetSubType(PI::SUBTYPE_PASSWORD);
    return property;
}

PI::CProperty rangeProperty(int minimum, int maximum) {
    PI::CProperty property(PI::PROP_REBUILD_RATE, true);
    property.SetValue(minimum, minimum, maximum, 1);
    return property;
}

// The rebuild rate an executor reads of the object given; -1 when it finds no such property.
int RebuildRateOf(CommandExecutor& executor, std::uint64_t object) {
    PI::CObject* found = executor.findObject(object);
    PI::CProperty* rate = found ? CommandExecutor::getProperty(*found, "rebuild_rate") : nullptr;
    if (!rate)
        return -1;
    int value = 0, minimum = 0, maximum = 0, step = 0;
    rate->GetValue(value, minimum, maximum, step);
    return value;
}

TEST(CommandExecutorValues, AreCheckedAgainstTheirPropertysTypeAndLimits) {
    const std::string rangeMessage = "Invalid range property value, property: rate, value: %s";
    const struct {
        PI::CProperty property;
        std::string value;
        int kind; // -1: accepted
        std::string message;
    } cases[] = {
        {textProperty(0, 15), std::string(15, 'a'), -1, ""},
        {textProperty(0, 15), std::string(16, 'a'), 2,
         "Invalid string property value, property: rate, value: aaaaaaaaaaaaaaaa. Value must not "
         "be longer than 15 characters long"},
        {textProperty(4, 15), "abc", 2,
         "Invalid string property value, property: rate, value: abc. Value must be at least 4 "
         "characters long"},
        {textProperty(8, 15, true), "secret", 2,
         "Invalid string property value, property: rate, value: ********. Value must be at least "
         "8 characters long"},
        {rangeProperty(2, 255), "2", -1, ""},
        {rangeProperty(2, 255), "255", -1, ""},
        {rangeProperty(2, 255), " 12", -1, ""},
        {rangeProperty(2, 255), "256", 2,
         "Invalid range property value, property: rate, value: 256. Value must be in range [2, "
         "255]"},
        {rangeProperty(2, 255), "1", 2,
         "Invalid range property value, property: rate, value: 1. Value must be in range [2, 255]"},
        {rangeProperty(2, 255), "12abc", 2,
         "Invalid range property value, property: rate, value: 12abc"},
        {rangeProperty(2, 255), "12 ", 2,
         "Invalid range property value, property: rate, value: 12 "},
        {rangeProperty(2, 255), "", 2, "Invalid range property value, property: rate, value: "},
    };
    for (const auto& c : cases) {
        PI::CProperty property = c.property;
        const Error error =
            failure([&] { CommandExecutor::convertPropertyValue(property, "rate", c.value); });
        EXPECT_EQ(error.kind(), c.kind) << c.value;
        if (c.kind != -1) {
            EXPECT_EQ(std::string(error.what()), c.message);
        }
    }
}

TEST(CommandExecutorValues, TakeTruthWordsNumbersAndChoiceTexts) {
    PI::CProperty flag(PI::PROP_NAME, true);
    flag.SetValue(false);
    for (const char* word : {"TRUE", "Yes"}) {
        CommandExecutor::convertPropertyValue(flag, "flag", word);
        bool value = false;
        flag.GetValue(value);
        EXPECT_TRUE(value) << word;
    }
    CommandExecutor::convertPropertyValue(flag, "flag", "no");
    bool value = true;
    flag.GetValue(value);
    EXPECT_FALSE(value);
    EXPECT_STREQ(failure([&] { CommandExecutor::convertPropertyValue(flag, "flag", "1"); }).what(),
                 "Invalid boolean property value, property: flag, value: 1");

    PI::CProperty number(PI::PROP_NAME, true);
    number.SetValue(std::uint64_t{0});
    EXPECT_EQ(failure([&] { CommandExecutor::convertPropertyValue(number, "n", "0x10"); }).kind(),
              2);
    EXPECT_EQ(failure([&] { CommandExecutor::convertPropertyValue(number, "n", "-1"); }).kind(), 2);
    CommandExecutor::convertPropertyValue(number, "n", "18446744073709551615");
    std::uint64_t read = 0;
    number.GetValue(read);
    EXPECT_EQ(read, UINT64_MAX);

    PI::CProperty choice(PI::PROP_NAME, true);
    choice.SetValue(PI::VAL_ENABLED, std::vector<int>{PI::VAL_ENABLED, PI::VAL_NO_READAHEAD});
    for (const char* text : {"no_readahead", "NoReadAhead", "NO_READAHEAD"}) {
        CommandExecutor::convertPropertyValue(choice, "c", text);
        EXPECT_TRUE(CommandExecutor::hasPropertyValue(choice, PI::VAL_NO_READAHEAD)) << text;
        choice.SetValue(PI::VAL_ENABLED, std::vector<int>{PI::VAL_ENABLED, PI::VAL_NO_READAHEAD});
    }
    EXPECT_STREQ(failure([&] { CommandExecutor::convertPropertyValue(choice, "c", "x"); }).what(),
                 "Invalid choice property value, property: c, value: x");

    PI::CProperty ids(PI::PROP_NAME, true);
    ids.SetValue(std::vector<std::uint64_t>{1});
    const Error unsupported =
        failure([&] { CommandExecutor::convertPropertyValue(ids, "ids", "1"); });
    EXPECT_EQ(unsupported.kind(), 7);
    EXPECT_STREQ(unsupported.what(), "Unsupported property type, property: ids, type: 10");
}

class CommandExecutorCore : public VxWebTest::RunningCore {};

TEST_F(CommandExecutorCore, FindsObjectsByIdAndAdaptersOnly) {
    CommandExecutor executor;
    const PI::CObject* multiplexer = executor.findObject(MPX::MULTIPLEXER_OBJECT_ID);
    ASSERT_NE(multiplexer, nullptr);
    EXPECT_EQ(multiplexer->GetType(), PI::OBJ_MULTIPLEXER);
    EXPECT_EQ(executor.findObject(0), nullptr);
    EXPECT_EQ(executor.findObject(UINT64_MAX), nullptr);
    ASSERT_NE(executor.findObject(PluginObject(2)), nullptr);
    EXPECT_EQ(executor.getAdapter(PluginObject(2))->GetID(), PluginObject(2));
    const Error drive = failure([&] { executor.getAdapter(PluginObject(10)); });
    EXPECT_EQ(drive.kind(), 1);
    EXPECT_STREQ(drive.what(), "Object ID: 0x14000000000000a is not an adapter.");
    EXPECT_STREQ(failure([&] { executor.getAdapter(PluginObject(99)); }).what(),
                 "Adapter ID: 0x140000000000063 not found.");
}

TEST_F(CommandExecutorCore, FindsOperationsByTheirLowerCaseNamesOnly) {
    CommandExecutor executor;
    PI::CObject& adapter = *executor.findObject(PluginObject(2));
    for (const char* name : {"create_logical_drive", "createlogicaldrive"}) {
        PI::COperation* found = CommandExecutor::getOperation(adapter, name);
        ASSERT_NE(found, nullptr) << name;
        EXPECT_EQ(found->GetID(), PI::OP_CREATE_LOGICAL_DRIVE);
    }
    EXPECT_EQ(CommandExecutor::getOperation(adapter, "Create_Logical_Drive"), nullptr);
    ASSERT_NE(CommandExecutor::getProperty(adapter, "rebuild_rate"), nullptr);
}

TEST_F(CommandExecutorCore, ReleasesItsClientInstanceWhenDestroyed) {
    // No other client comes or goes while the test runs.
    const auto clients = [] { return MPX::gEcb.m_Instances.size(); };
    const auto before = clients();
    {
        CommandExecutor executor;
        EXPECT_EQ(clients(), before + 1);
    }
    EXPECT_EQ(clients(), before);
}

TEST_F(CommandExecutorCore, RefusesConstructionWhileTheCoreStops) {
    StopCore();
    const Error error = failure([] { CommandExecutor executor; });
    EXPECT_EQ(error.kind(), 6);
    EXPECT_EQ(error.coreCode(), 20125);
    EXPECT_STREQ(error.what(), "MPX shutdown in progress");
}

TEST_F(CommandExecutorCore, LeavesOtherClientsWriteAccessForAMissingObjectOrARead) {
    MPX::IMPX_IMPL* holder = Client("gui", 278);
    ASSERT_NE(holder, nullptr);
    ASSERT_EQ(Run(holder, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    CommandExecutor executor;
    const Error missing =
        failure([&] { executor.executeOperation(PluginObject(99), PI::OP_LOCATE_DEVICE); });
    EXPECT_EQ(missing.kind(), 1);
    EXPECT_STREQ(missing.what(), "Object ID: 0x140000000000063 not found.");
    EXPECT_EQ(failure([&] { executor.setProperty(PluginObject(99), "rebuild_rate", "40"); }).kind(),
              1);
    executor.executeOperation(PluginObject(2), PI::OP_GET_RAID_LEVEL_INFORMATION);
    executor.executeOperation(PluginObject(10), PI::OP_LOCATE_DEVICE);
    EXPECT_TRUE(holder->m_WriteAccess);

    executor.executeOperation(PluginObject(10), PI::OP_CREATE_GLOBAL_HOTSPARE);
    EXPECT_FALSE(holder->m_WriteAccess);
}

TEST_F(CommandExecutorCore, SetsPropertiesByNameInAnyCase) {
    CommandExecutor executor;
    executor.setProperty(PluginObject(2), "Rebuild_Rate", "40");
    executor.setProperty(PluginObject(2), "alarm_control", "DISABLED");
    // The plugin holds the new values.
    rapidjson::Document state;
    state.Parse(CoreTests::ReadText(CoreTests::Bin() / "plgtest.json").c_str());
    ASSERT_TRUE(state.IsObject());
    const rapidjson::Value& properties = state["adapters"][0]["properties"];
    ASSERT_TRUE(properties.IsArray() && properties.Size() >= 2);
    EXPECT_EQ(properties[0]["range"][0].GetInt(), 40);
    EXPECT_STREQ(properties[1]["choice"]["value"].GetString(), "VAL_DISABLED");

    const Error range =
        failure([&] { executor.setProperty(PluginObject(2), "rebuild_rate", "101"); });
    EXPECT_EQ(range.kind(), 2);
    EXPECT_STREQ(range.what(), "Invalid range property value, property: rebuild_rate, value: 101. "
                               "Value must be in range [0, 100]");
    const Error fixed =
        failure([&] { executor.setProperty(PluginObject(2), "firmware_version", "2"); });
    EXPECT_EQ(fixed.kind(), 5);
    EXPECT_STREQ(fixed.what(),
                 "Property firmware_version not settable for object ID: 0x140000000000002");
    EXPECT_EQ(failure([&] { executor.setProperty(PluginObject(2), "nothing", "2"); }).kind(), 5);
}

TEST_F(CommandExecutorCore, LooksUpEachObjectAsTheTreeShowsItAndReadsItAgainAfterAChange) {
    // The core takes up its own objects (the tasks among them) on its own time: the look-ups
    // count once the tree read before them is the tree read after them.
    MPX::IMPX_IMPL* reader = Client("tree", 311);
    std::vector<PI::CObject> tree, after, looked;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    do {
        CommandExecutor lookups;
        ASSERT_EQ(reader->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
        looked.clear();
        for (const PI::CObject& object : tree) {
            const PI::CObject* found = lookups.findObject(object.GetID());
            ASSERT_NE(found, nullptr) << object.GetID();
            looked.push_back(*found);
        }
        ASSERT_EQ(reader->GetTopology(after, 0x4), PI::ERR_SUCCESS);
    } while (after != tree && std::chrono::steady_clock::now() < limit);
    ASSERT_GT(tree.size(), 10u);
    for (size_t i = 0; i < tree.size(); ++i) {
        // The multiplexer's properties show each client its own write access.
        if (tree[i].GetType() != PI::OBJ_MULTIPLEXER) {
            EXPECT_EQ(looked[i], tree[i]) << tree[i].GetID();
        }
        EXPECT_EQ(looked[i].GetParents(), tree[i].GetParents()) << tree[i].GetID();
        EXPECT_EQ(looked[i].GetChildren(), tree[i].GetChildren()) << tree[i].GetID();
        EXPECT_EQ(looked[i].GetOperations(), tree[i].GetOperations()) << tree[i].GetID();
    }
    CommandExecutor executor;
    PI::CObject* adapter = executor.findObject(PluginObject(2));
    ASSERT_NE(adapter, nullptr);
    EXPECT_EQ(executor.findObject(PluginObject(2)), adapter);
    // The set value shows in the object read after the change.
    executor.setProperty(PluginObject(2), "rebuild_rate", "41");
    EXPECT_EQ(RebuildRateOf(executor, PluginObject(2)), 41);
}

// A client instance of the running core that counts the objects read from it one by one.
class CountingCore : public CoreTests::ImpxStub {
public:
    explicit CountingCore(MPX::IMPX& core) : m_Core(core) {}

    PI::_ERROR_CODE Initialize(const MPX::ClientInfo& client) override {
        return m_Core.Initialize(client);
    }
    PI::_ERROR_CODE GetTreeObject(std::uint64_t objectId, PI::CObject& object,
                                  std::uint32_t flags) override {
        ++m_Reads[objectId];
        return m_Core.GetTreeObject(objectId, object, flags);
    }
    PI::_ERROR_CODE SetProperty(std::uint64_t objectId, PI::CProperty& property) override {
        return m_Core.SetProperty(objectId, property);
    }
    PI::_ERROR_CODE CheckOperation(std::uint64_t objectId, PI::COperation& operation) override {
        return m_Core.CheckOperation(objectId, operation);
    }
    PI::_ERROR_CODE ExecuteOperation(std::uint64_t objectId, PI::COperation& operation) override {
        return m_Core.ExecuteOperation(objectId, operation);
    }

    MPX::IMPX& m_Core;
    std::map<std::uint64_t, int> m_Reads;
};

class CountedExecutor : public CommandExecutor {
public:
    explicit CountedExecutor(MPX::IMPX& core) : CommandExecutor(core) {}
};

TEST_F(CommandExecutorCore, AChangeReadsTheMultiplexerOnceAndTheObjectItChangesOnce) {
    const struct {
        const char* change;
        std::uint64_t object;
        std::function<void(CommandExecutor&)> run;
    } cases[] = {
        {"property set", PluginObject(2),
         [](CommandExecutor& e) { e.setProperty(PluginObject(2), "rebuild_rate", "42"); }},
        {"locate", PluginObject(10),
         [](CommandExecutor& e) { e.executeOperation(PluginObject(10), PI::OP_LOCATE_DEVICE); }},
        {"hot spare", PluginObject(10),
         [](CommandExecutor& e) {
             e.executeOperation(PluginObject(10), PI::OP_CREATE_GLOBAL_HOTSPARE);
         }},
    };
    for (const auto& c : cases) {
        MPX::IMPX_IMPL* client = Client("counted", 311);
        ASSERT_NE(client, nullptr);
        CountingCore core(*client);
        {
            CountedExecutor executor(core);
            c.run(executor);
            EXPECT_EQ(core.m_Reads, (std::map<std::uint64_t, int>{{MPX::MULTIPLEXER_OBJECT_ID, 1},
                                                                  {c.object, 1}}))
                << c.change;
            // The object is read again, as the change left it.
            ASSERT_NE(executor.findObject(c.object), nullptr) << c.change;
            EXPECT_EQ(core.m_Reads[c.object], 2) << c.change;
        }
    }
    // The property set reached the plugin.
    CommandExecutor executor;
    EXPECT_EQ(RebuildRateOf(executor, PluginObject(2)), 42);
}

// Check refusals: three, after which the check passes; and one that never passes.
class CommandExecutorRefusals : public VxWebTest::RunningCore {
protected:
    std::string State() override {
        std::string state = CoreTests::BasicState();
        const std::string failures = R"("failures": [])";
        state.replace(state.find(failures), failures.size(),
                      R"("failures": [{"command": 9, "operation": "OP_LOCATE_DEVICE",
                          "result": "ERR_ADAPTER_BUSY", "count": 3},
                         {"command": 9, "operation": "OP_LOCATE_ENCLOSURE",
                          "result": "ERR_ADAPTER_BUSY", "count": -1}])");
        return state;
    }
};

TEST_F(CommandExecutorRefusals, RetryAChecksRefusalThreeTimesHalfASecondApart) {
    CommandExecutor executor;
    const auto start = std::chrono::steady_clock::now();
    executor.executeOperation(PluginObject(10), PI::OP_LOCATE_DEVICE);
    const auto took = std::chrono::steady_clock::now() - start;
    EXPECT_GE(took, std::chrono::milliseconds(1500));

    const Error refused =
        failure([&] { executor.executeOperation(PluginObject(3), PI::OP_LOCATE_ENCLOSURE); });
    EXPECT_EQ(refused.kind(), 4);
    EXPECT_EQ(refused.coreCode(), PI::ERR_ADAPTER_BUSY);
    int checks = 0, executes = 0;
    for (const std::string& line : Journal()) {
        if (line.find("\"operation\":" + std::to_string(PI::OP_LOCATE_ENCLOSURE)) ==
            std::string::npos)
            continue;
        checks += line.find("CHECK") != std::string::npos;
        executes += line.find("EXECUTE") != std::string::npos;
    }
    EXPECT_EQ(checks, 4);
    EXPECT_EQ(executes, 0);
}

} // namespace
