// The plugin's fixture: a fresh database and tool state per test, the plugin created through its
// export with a counting wake-up hook, and the helpers the tests share (topology, worker cycles,
// events, object ids, SQL).
#pragma once

#include "plgcpuraid.h"

#include "Storage.h"
#include "TestMachine.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

extern "C" PI::_ERROR_CODE createIf(IPLUGINAPI** out);
extern "C" void releaseIf(IPLUGINAPI** api);

namespace VrocTest {

using namespace std::chrono_literals;
using NAMESPACE_plgcpuraid::IPLUGINAPI_IMPL;
using Args = std::vector<std::string>;

inline std::atomic<int> gWakeups{0};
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

inline std::string Text(const PI::CObject& object, std::int32_t id) {
    std::string text;
    if (const PI::CProperty* property = object.FindProperty(id)) {
        property->GetValue(text);
    }
    return text;
}

inline SimDisk Disk(const std::string& id, const std::string& serial, const std::string& usage) {
    SimDisk disk;
    disk.id = id;
    disk.serial = serial;
    disk.usage = usage;
    return disk;
}

// The SATA controller: an array of S1 and S2 with a mirror on it, and S3, a disk of its own.
inline SimController SataController() {
    SimController controller;
    controller.disks = {Disk("0-1-0-0", "S1", "Array member"),
                        Disk("0-2-0-0", "S2", "Array member"),
                        Disk("0-3-0-0", "S3", "Pass through")};
    SimArray array;
    array.disks = {"0-1-0-0", "0-2-0-0"};
    array.volumes = {SimVolume()};
    controller.arrays = {array};
    return controller;
}

class VrocPlugin : public ::testing::Test {
protected:
    void SetUp() override {
        database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (-1, 'localhost');");
        std::ofstream(CTestMachine::Bin() / "plgcpuraid.ini") << "[Settings]\nPollInterval=255\n";
        CTestMachine::Drivers("7.5.0.1152", "", "7.5.0.2014");
        CTestMachine::Simulator().Write({SataController()});
        gWakeups = 0;
        gHold = false;
    }

    void TearDown() override {
        if (api != nullptr) {
            api->Execute(PI::DEINITIALIZE, 0, nullptr);
            releaseIf(&api);
        }
    }

    PI::_ERROR_CODE Initialize(std::vector<PI::CAdapterID>& adapters) {
        EXPECT_EQ(createIf(&api), PI::ERR_SUCCESS);
        api->m_NotifyFunction = &CountWakeup;
        api->m_NotifyInvoker = &InvokeNotify;
        Plugin().SetToolTimeout(toolTimeout);
        ::testing::internal::CaptureStdout();
        const PI::_ERROR_CODE result = api->Execute(PI::INITIALIZE, 0, &adapters);
        console = ::testing::internal::GetCapturedStdout();
        return result;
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
        ASSERT_TRUE(Within(30s, [&] { return PluginChangeCount() > before; }));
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
        ASSERT_TRUE(Within(30s, [&] { return PluginChangeCount() > before; }));
    }

    std::vector<PI::CEvent> Events() {
        PI::COperation fetch;
        fetch.SetID(PI::OP_GET_EVENTS);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Topology().front().GetID(), &fetch),
                  PI::ERR_SUCCESS);
        return fetch.GetEvents();
    }

    // The id of the object of that type whose NAME property is the name.
    std::uint64_t Id(std::int32_t type, const std::string& name) {
        for (const PI::CObject& object : Topology()) {
            if (object.GetType() == type &&
                (name.empty() || Text(object, PI::PROP_NAME).find(name) != std::string::npos)) {
                return object.GetID();
            }
        }
        ADD_FAILURE() << "no object named " << name;
        return 0;
    }

    std::vector<std::string> Sql(const std::string& query) {
        return database->dao->query(query);
    }

    std::shared_ptr<DatabaseORM::storage_t> database;
    IPLUGINAPI* api = nullptr;
    std::string console;
    std::chrono::milliseconds toolTimeout = 30s;
};

} // namespace VrocTest
