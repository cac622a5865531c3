// The plugin's fixture: a fresh database and state file per test, the plugin created through its
// export with a counting wake-up hook, and the helpers the tests share (topology, worker cycles,
// events, operations, SQL).
#pragma once

#include "plgiomem.h"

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

namespace IoMemoryTest {

using namespace std::chrono_literals;
using NAMESPACE_plgiomem::IPLUGINAPI_IMPL;

inline constexpr std::uint64_t GB = 1000ULL * 1000 * 1000;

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

inline int Choice(const PI::CObject& object, std::int32_t id) {
    int value = -1;
    std::vector<int> choices;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(value, choices);
    }
    return value;
}

inline std::vector<int> Additional(const PI::CObject& object) {
    std::vector<int> values, choices;
    if (const PI::CProperty* property = object.FindProperty(PI::PROP_ADDITIONAL_STATUS)) {
        property->GetValue(values, choices);
    }
    return values;
}

inline std::vector<std::int32_t> Messages(const std::vector<PI::CEvent>& events) {
    std::vector<std::int32_t> messages;
    for (const PI::CEvent& event : events) {
        messages.push_back(event.GetMessageA());
    }
    return messages;
}

inline std::vector<std::int32_t> Ids(const std::vector<PI::COperation>& operations) {
    std::vector<std::int32_t> ids;
    for (const PI::COperation& operation : operations) {
        ids.push_back(operation.GetID());
    }
    return ids;
}

class FusionIOPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        CTestMachine::InstallDevices();
        database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (-1, 'localhost');");
        std::ofstream(CTestMachine::Bin() / "plgiomem.ini") << "[Settings]\nPollInterval=255\n";
        std::filesystem::remove(CTestMachine::Simulator().StateFile());
        gWakeups = 0;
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

    static void Write(const std::vector<SimDevice>& devices, std::uint64_t notReady = 0) {
        SimMachine machine;
        machine.devices = devices;
        machine.notReady = notReady;
        CTestMachine::Simulator().Write(machine);
    }
    static CIoMemorySimulator& Simulator() {
        return CTestMachine::Simulator();
    }

    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters, unsigned retryDelay = 5) {
        EXPECT_EQ(createIf(&api), PI::ERR_SUCCESS);
        api->m_NotifyFunction = &CountWakeup;
        api->m_NotifyInvoker = &InvokeNotify;
        Plugin().SetInitRetryDelay(retryDelay);
        return api->Execute(PI::INITIALIZE, 0, &adapters);
    }

    // Initialises, numbers the adapters from 0 and starts the worker.
    void Start() {
        std::vector<PI::CAdapterID> adapters;
        ASSERT_EQ(Initialize(adapters), PI::ERR_SUCCESS);
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            adapters[i].SetAdapterNumber(static_cast<std::int32_t>(i));
        }
        ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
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

    // Runs one full worker cycle and waits for its end.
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

    PI::_ERROR_CODE Check(std::uint64_t object, std::int32_t id) {
        PI::COperation operation;
        operation.SetID(id);
        return api->Execute(PI::CHECK_OPERATION, object, &operation);
    }
    PI::_ERROR_CODE Execute(std::uint64_t object, std::int32_t id,
                            const std::vector<PI::CProperty>& parameters = {}) {
        PI::COperation operation;
        operation.SetID(id);
        operation.SetProperties(parameters);
        return api->Execute(PI::EXECUTE_OPERATION, object, &operation);
    }

    std::vector<std::string> Sql(const std::string& query) {
        return database->dao->query(query);
    }

    std::shared_ptr<DatabaseORM::storage_t> database;
    IPLUGINAPI* api = nullptr;
};

} // namespace IoMemoryTest
