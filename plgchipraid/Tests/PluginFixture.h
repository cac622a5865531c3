// The plugin's fixture: a fresh database and state file per test, the plugin created through its
// export with a counting wake-up hook that the core may hold, and the helpers the tests share
// (topology, worker cycles, events, SQL).
#pragma once

#include "plgchipraid.h"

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

namespace MarvellTest {

using namespace std::chrono_literals;
using NAMESPACE_plgchipraid::IPLUGINAPI_IMPL;

inline std::atomic<int> gWakeups{0};
// A core that takes its time over a wake-up: the worker is then still running after its cycle.
inline std::atomic<bool> gSlowWakeup{false};
inline std::atomic<bool> gInWakeup{false};
inline std::atomic<bool> gWakeupDone{false};
// While set, the core does not return from a wake-up until the test clears it; gHeld tells that a
// wake-up is being held.
inline std::atomic<bool> gHold{false};
inline std::atomic<bool> gHeld{false};
inline int CountWakeup(IPLUGINAPI*) {
    ++gWakeups;
    while (gHold) {
        gHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (gSlowWakeup) {
        gInWakeup = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(600));
        gWakeupDone = true;
    }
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

inline int Choice(const PI::CObject& object, std::int32_t id) {
    int value = -1;
    std::vector<int> choices;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(value, choices);
    }
    return value;
}

class MarvellPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (-1, 'localhost');");
        std::ofstream(CTestMachine::Bin() / "plgchipraid.ini") << "[Settings]\nPollInterval=255\n";
        std::filesystem::remove(CTestMachine::Simulator().StateFile());
        gWakeups = 0;
        gSlowWakeup = false;
        gInWakeup = false;
        gWakeupDone = false;
        gHold = false;
        gHeld = false;
    }

    void TearDown() override {
        Release();
    }

    void Release() {
        if (api != nullptr) {
            api->Execute(PI::DEINITIALIZE, 0, nullptr);
            releaseIf(&api);
        }
    }

    void Write(const std::vector<SimAdapter>& adapters, unsigned delayMs = 0) {
        SimMachine machine;
        machine.adapters = adapters;
        machine.delayMs = delayMs;
        CTestMachine::Simulator().Write(machine);
    }

    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) {
        EXPECT_EQ(createIf(&api), PI::ERR_SUCCESS);
        api->m_NotifyFunction = &CountWakeup;
        api->m_NotifyInvoker = &InvokeNotify;
        return api->Execute(PI::INITIALIZE, 0, &adapters);
    }

    // Initialises, numbers the adapters from 0 and waits for the worker's first cycle.
    void Start() {
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            adapters[i].SetAdapterNumber(static_cast<std::int32_t>(i));
        }
        const std::uint64_t before = PluginChangeCount();
        ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
        ASSERT_TRUE(Within(10s, [&] { return PluginChangeCount() > before; }));
    }

    IPLUGINAPI_IMPL& Plugin() {
        return *static_cast<IPLUGINAPI_IMPL*>(api);
    }

    std::vector<PI::CObject> Topology() {
        std::vector<PI::CObject> objects;
        EXPECT_EQ(api->Execute(PI::GET_TOPOLOGY, 0, &objects), PI::ERR_SUCCESS);
        return objects;
    }

    std::uint64_t PluginChangeCount() {
        const std::vector<PI::CObject> objects = Topology();
        return objects.empty() ? 0 : objects.front().GetChangeCount();
    }

    // Runs one more worker cycle and waits for its end.
    void Cycle() {
        const std::uint64_t before = PluginChangeCount();
        Plugin().RequestScan();
        ASSERT_TRUE(Within(10s, [&] { return PluginChangeCount() > before; }));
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

    std::vector<std::string> Associations() {
        return Sql("SELECT LD_UNIQUE_ID || ' ' || PD_UNIQUE_ID FROM PDLDAssociationClass "
                   "ORDER BY 1;");
    }

    std::shared_ptr<DatabaseORM::storage_t> database;
    IPLUGINAPI* api = nullptr;
};

} // namespace MarvellTest
