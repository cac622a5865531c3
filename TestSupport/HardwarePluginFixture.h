// What the hardware plugins' test fixtures share: the program tree a plugin is installed in, a core
// that counts the plugin's wake-ups (and can hold one), a fresh object database per test, the
// plugin created through its export, and the waits and reads the tests make on it (topology, worker
// cycles, events, SQL). A plugin's own fixture derives from PluginFixture with its implementation
// class and adds only its machine and its vendor layer; these are also the members the hardware
// contract (PluginContract.h) asks for that every plugin answers the same way.
//
// A test program holds one plugin, so the wake-up counters are the program's.
#pragma once

#include "FixtureTree.h"
#include "PiObjects.h"
#include "PiPluginApi.h"
#include "Storage.h"
#include "TempFolder.h"

#include "TlxModule.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

extern "C" PI::_ERROR_CODE createIf(IPLUGINAPI** out);
extern "C" void releaseIf(IPLUGINAPI** api);

namespace VxTest {

using namespace std::chrono_literals;

// The program directory of a plugin's tests, the same for the whole program: the object database
// and bin/ (its settings, a tool) live there, and the system's files (PCI functions, /sys, /proc)
// come from a fixture tree. A plugin's machine installs its devices and its vendor layer's stand-in
// on it.
class PluginMachine {
public:
    static std::filesystem::path Root() { return root; }
    static std::filesystem::path Bin() { return root / "bin"; }
    static CFixtureTree& Tree() { return *tree; }

protected:
    static void InstallTree(const char* plugin) {
        folder = std::make_unique<TempFolder>(plugin);
        root = folder->Path();
        std::filesystem::create_directories(root / "bin");
        TLX::Misc::CTlxApplication::SetProgramDirectory(root.string());
        tree = std::make_unique<CFixtureTree>();
    }
    static void RemoveTree() {
        tree.reset();
        folder.reset();
    }

private:
    static inline std::unique_ptr<TempFolder> folder;
    static inline std::filesystem::path root;
    static inline std::unique_ptr<CFixtureTree> tree;
};

inline std::atomic<int> gWakeups{0};
// While set, the core does not return from a wake-up until the test clears it; gHeld tells that a
// wake-up is being held.
inline std::atomic<bool> gHold{false};
inline std::atomic<bool> gHeld{false};
// What a plugin's fixture adds to every wake-up after the hold (none unless it sets one).
inline void (*gOnWakeup)() = nullptr;

inline int CountWakeup(IPLUGINAPI*) {
    ++gWakeups;
    while (gHold) {
        gHeld = true;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (gOnWakeup != nullptr) {
        gOnWakeup();
    }
    return 0;
}
inline int InvokeNotify(IPLUGINAPI::NotifyFunction function, IPLUGINAPI* plugin) {
    return function(plugin);
}

// A gate that a stand-in's call passes: while the test holds it closed, a call that meets it waits
// (and is counted) until the test opens it, as a call into a device that hangs does.
class CGate {
public:
    void Pass() {
        std::unique_lock lock(m_Lock);
        if (m_Closed) {
            ++m_Held;
            m_Opened.wait(lock, [this] { return !m_Closed; });
        }
    }
    void Close(bool closed) {
        {
            const std::lock_guard lock(m_Lock);
            m_Closed = closed;
        }
        m_Opened.notify_all();
    }
    int Held() {
        const std::lock_guard lock(m_Lock);
        return m_Held;
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Opened;
    bool m_Closed = false;
    int m_Held = 0;
};

// Whether the condition holds within the limit; the limit only ends a test that would hang.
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

inline std::vector<std::int32_t> Ids(const std::vector<PI::COperation>& operations) {
    std::vector<std::int32_t> ids;
    for (const PI::COperation& operation : operations) {
        ids.push_back(operation.GetID());
    }
    return ids;
}

template <class Impl>
class PluginFixture : public ::testing::Test {
protected:
    // How long a wait for a worker's cycle may last before the test is taken as hung.
    static constexpr std::chrono::milliseconds kCycleBound = 30s;

    // A fresh database with the host's row, the plugin's settings at a poll interval no test
    // reaches (its cycles come when the test asks for them), and a core that answers at once.
    void PrepareService(const std::filesystem::path& settings) {
        database = getDatabasePointer();
        ASSERT_TRUE(database);
#define VX_TABLE(Model, table) database->dao->query(std::string("DELETE FROM ") + table + ";");
#include "ObjectDatabaseSchema.def"
        database->dao->query("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (-1, 'localhost');");
        std::ofstream(settings) << "[Settings]\nPollInterval=255\n";
        gWakeups = 0;
        gHold = false;
        gHeld = false;
        gOnWakeup = nullptr;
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

    // Creates the plugin through its export, wired to the counting core.
    void Create() {
        ASSERT_EQ(createIf(&api), PI::ERR_SUCCESS);
        api->m_NotifyFunction = &CountWakeup;
        api->m_NotifyInvoker = &InvokeNotify;
    }

    // Numbers the adapters from 0, as the core does.
    static void NumberAdapters(std::vector<PI::CAdapterID>& adapters) {
        for (std::size_t i = 0; i < adapters.size(); ++i) {
            adapters[i].SetAdapterNumber(static_cast<std::int32_t>(i));
        }
    }

    // Hands the plugin its numbered adapters, which starts its worker, and waits for the worker's
    // first cycle.
    void StartScanning(std::vector<PI::CAdapterID>& adapters) {
        const std::uint64_t before = PluginChangeCount();
        ASSERT_EQ(api->Execute(PI::SET_ADAPTER_IDS, 0, &adapters), PI::ERR_SUCCESS);
        ASSERT_TRUE(Within(kCycleBound, [&] { return PluginChangeCount() > before; }));
    }

    Impl& Plugin() {
        return *static_cast<Impl*>(api);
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
        ASSERT_TRUE(Within(kCycleBound, [&] { return PluginChangeCount() > before; }));
    }

    std::vector<PI::CEvent> Events() {
        PI::COperation fetch;
        fetch.SetID(PI::OP_GET_EVENTS);
        EXPECT_EQ(api->Execute(PI::EXECUTE_OPERATION, Topology().front().GetID(), &fetch),
                  PI::ERR_SUCCESS);
        return fetch.GetEvents();
    }

    // CHECK_OPERATION or EXECUTE_OPERATION of the operation on the object, its answer.
    PI::_ERROR_CODE Operation(std::uint32_t command, std::uint64_t object, std::int32_t id) {
        PI::COperation operation;
        operation.SetID(id);
        return api->Execute(command, object, &operation);
    }

    std::vector<std::string> Sql(const std::string& query) {
        return database->dao->query(query);
    }

    // The members of the hardware contract that every plugin answers alike.
    std::vector<PI::CObject> Objects() {
        return Topology();
    }
    std::vector<PI::CEvent> TakeEvents() {
        return Events();
    }
    bool StopPlugin() {
        return api->Execute(PI::DEINITIALIZE, 0, nullptr) == PI::ERR_SUCCESS;
    }

    std::shared_ptr<DatabaseORM::storage_t> database;
    IPLUGINAPI* api = nullptr;
};

} // namespace VxTest
