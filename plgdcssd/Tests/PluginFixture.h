// The plugin's fixture: a fresh database and settings per test, the plugin created through its
// export with a counting wake-up hook, cycles on the test's thread, and the helpers the tests share
// (topology, events, SQL).
#pragma once

#include "plgdcssd.h"

#include "Storage.h"
#include "TestMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" PI::_ERROR_CODE createIf(IPLUGINAPI** out);
extern "C" void releaseIf(IPLUGINAPI** api);

namespace DcssdTest {

using namespace std::chrono_literals;
using NAMESPACE_plgdcssd::IPLUGINAPI_IMPL;

inline std::atomic<int> gWakeups{0};
inline int CountWakeup(IPLUGINAPI*) {
    ++gWakeups;
    return 0;
}
inline int InvokeNotify(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin) {
    return function(plugin);
}

template <class Condition>
bool Within(std::chrono::milliseconds limit, Condition condition) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!condition()) {
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(10ms);
    }
    return true;
}

inline const PI::CObject* OfType(const std::vector<PI::CObject>& objects, std::int32_t type,
                                 std::size_t index = 0) {
    for (const PI::CObject& object : objects) {
        if (object.GetType() == type && index-- == 0) {
            return &object;
        }
    }
    return nullptr;
}

inline std::string Text(const PI::CObject& object, std::int32_t id) {
    std::string text;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(text);
    }
    return text;
}

inline std::uint64_t Number(const PI::CObject& object, std::int32_t id) {
    std::uint64_t value = 0;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(value);
    }
    return value;
}

inline int Choice(const PI::CObject& object, std::int32_t id) {
    int value = -1;
    std::vector<int> choices;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(value, choices);
    }
    return value;
}

inline std::vector<std::int32_t> Messages(const std::vector<PI::CEvent>& events) {
    std::vector<std::int32_t> messages;
    for (const PI::CEvent& event : events) {
        messages.push_back(event.GetMessageA());
    }
    return messages;
}

inline std::vector<std::uint64_t> Ids(const std::vector<PI::CObject>& objects) {
    std::vector<std::uint64_t> ids;
    for (const PI::CObject& object : objects) {
        ids.push_back(object.GetID());
    }
    return ids;
}

class DcssdPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        CTestMachine::InstallDevices();
        CDcssdSimulator::InstallTool(CTestMachine::Bin());
        database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (-1, 'localhost');");
        std::ofstream(CTestMachine::Bin() / "plgdcssd.ini") << "[Settings]\nPollInterval=255\n";
        std::filesystem::remove(CTestMachine::Bin() / "CustomOpts.ini");
        gWakeups = 0;
    }

    void TearDown() override {
        if (api != nullptr) {
            api->Execute(PI::DEINITIALIZE, 0, nullptr);
            releaseIf(&api);
        }
    }

    static CDcssdSimulator& Simulator() {
        return CTestMachine::Simulator();
    }

    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) {
        EXPECT_EQ(createIf(&api), PI::ERR_SUCCESS);
        api->m_NotifyFunction = &CountWakeup;
        api->m_NotifyInvoker = &InvokeNotify;
        Plugin().SetRefreshPause(0);
        ::testing::internal::CaptureStdout();
        const PI::_ERROR_CODE result = api->Execute(PI::INITIALIZE, 0, &adapters);
        console = ::testing::internal::GetCapturedStdout();
        return result;
    }
    // Initialises with the drives and numbers the adapters from 0, as the core does, without
    // starting the worker.
    void Start(const std::vector<SimDrive>& drives) {
        Simulator().Write(drives);
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            adapters[i].SetAdapterNumber(static_cast<std::int32_t>(i));
        }
        numbered = adapters;
        Simulator().ClearRuns();
    }
    // Starts the worker as the core's SET_ADAPTER_IDS does.
    void StartWorker() {
        ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &numbered), 0);
    }

    IPLUGINAPI_IMPL& Plugin() {
        return *static_cast<IPLUGINAPI_IMPL*>(api);
    }

    // One cycle on the test's thread, a full scan or a health refresh; whether it wakes the core.
    bool FullScan() {
        bool due = true;
        return Plugin().Cycle(due);
    }
    bool Refresh(bool* scanStillDue = nullptr) {
        bool due = false;
        const bool wake = Plugin().Cycle(due);
        if (scanStillDue != nullptr) {
            *scanStillDue = due;
        }
        return wake;
    }

    std::vector<PI::CObject> Topology() {
        std::vector<PI::CObject> objects;
        EXPECT_EQ(api->Execute(PI::GET_TOPOLOGY, 0, &objects), PI::ERR_SUCCESS);
        return objects;
    }

    std::vector<PI::CEvent> Events() {
        PI::COperation fetch;
        fetch.SetID(PI::OP_GET_EVENTS);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Topology().front().GetID(), &fetch),
                  PI::ERR_SUCCESS);
        return fetch.GetEvents();
    }

    std::vector<std::string> Sql(const std::string& query) {
        return database->dao->query(query);
    }

    std::shared_ptr<DatabaseORM::storage_t> database;
    IPLUGINAPI* api = nullptr;
    std::string console;
    std::vector<PI::CAdapterID> numbered;
};

} // namespace DcssdTest
