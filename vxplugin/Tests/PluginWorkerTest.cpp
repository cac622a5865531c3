// A plugin's worker: each of its events and the poll interval wake the cycle with their kind, the
// stop request ends the loop, and its stop ends a worker that waits, interrupts one that does not
// end by itself, and gives up, bounded, on one that does not end even then. And the state of a
// plugin's vendor layer, whose failure is told once.
#include "PiPluginWorker.h"
#include "PiVendorLayer.h"

#include "TlxSync.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

using namespace std::chrono_literals;

constexpr unsigned SIGNALLED = 1;

struct CEvents {
    CEvents() {
        force.Init(false, false);
        stop.Init(false, true);
        privateEvent.Init(false, false);
        seen.Init(false, false);
    }
    TLX::Threading::CEvent force, stop, privateEvent;
    // Set after each cycle.
    TLX::Threading::CEvent seen;
    std::mutex lock;
    std::vector<PI::WorkerWake> wakes;

    std::vector<PI::WorkerWake> Wakes() {
        const std::lock_guard guard(lock);
        return wakes;
    }
};

TEST(PluginWorker, EachEventAndTheIntervalWakeTheCycleWithTheirKind) {
    CEvents events;
    PI::CPluginWorker worker(events.force, events.stop, events.privateEvent);
    std::atomic<unsigned> interval{3600000};
    ASSERT_TRUE(worker.Start([&] {
        worker.Loop(
            [&](PI::WorkerWake wake) {
                {
                    const std::lock_guard guard(events.lock);
                    events.wakes.push_back(wake);
                }
                events.seen.Set();
            },
            [&] { return interval.load(); }, 3600000);
    }));
    EXPECT_TRUE(worker.Running());
    events.force.Set();
    ASSERT_EQ(events.seen.Wait(10000), SIGNALLED);
    events.privateEvent.Set();
    ASSERT_EQ(events.seen.Wait(10000), SIGNALLED);
    // The next wait after a wake-up lasts the interval the plugin gives then.
    interval = 1;
    events.force.Set();
    ASSERT_EQ(events.seen.Wait(10000), SIGNALLED);
    ASSERT_EQ(events.seen.Wait(10000), SIGNALLED);
    interval = 3600000;
    const std::vector<PI::WorkerWake> wakes = events.Wakes();
    ASSERT_GE(wakes.size(), 4u);
    EXPECT_EQ(wakes[0], PI::WorkerWake::Forced);
    EXPECT_EQ(wakes[1], PI::WorkerWake::Private);
    EXPECT_EQ(wakes[2], PI::WorkerWake::Forced);
    EXPECT_EQ(wakes[3], PI::WorkerWake::Interval);
    EXPECT_TRUE(worker.Stop(10000, 10000));
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(worker.Abandoned());
}

// A cycle that waits for something that does not come (a lock, the core) ends at the interrupt.
TEST(PluginWorker, ACycleThatWaitsIsInterruptedAndTheWorkerJoined) {
    CEvents events;
    TLX::Threading::CEvent never;
    never.Init(false, true);
    std::atomic<bool> passed{false};
    PI::CPluginWorker worker(events.force, events.stop, events.privateEvent);
    ASSERT_TRUE(worker.Start([&] {
        worker.Loop(
            [&](PI::WorkerWake) {
                events.seen.Set();
                never.Wait(TLX::WAIT_FOREVER);
                passed = true;
            },
            [] { return 3600000u; }, 0);
    }));
    ASSERT_EQ(events.seen.Wait(10000), SIGNALLED);
    EXPECT_TRUE(worker.Stop(50, 10000));
    EXPECT_FALSE(passed);
    EXPECT_FALSE(worker.Running());
    EXPECT_FALSE(worker.Abandoned());
}

// A cycle in a call that no interrupt reaches (a vendor library that never returns) is given up
// on after both bounds; it can still end later, and the worker object then goes.
TEST(PluginWorker, ACycleThatNeverEndsIsAbandonedAfterTheBounds) {
    CEvents events;
    std::atomic<bool> letGo{false};
    auto worker =
        std::make_unique<PI::CPluginWorker>(events.force, events.stop, events.privateEvent);
    ASSERT_TRUE(worker->Start([&] {
        worker->Loop(
            [&](PI::WorkerWake) {
                events.seen.Set();
                while (!letGo) {
                    std::this_thread::sleep_for(1ms);
                }
            },
            [] { return 3600000u; }, 0);
    }));
    ASSERT_EQ(events.seen.Wait(10000), SIGNALLED);
    auto stopped = std::async(std::launch::async, [&] { return worker->Stop(20, 20); });
    ASSERT_EQ(stopped.wait_for(60s), std::future_status::ready);
    EXPECT_FALSE(stopped.get());
    EXPECT_TRUE(worker->Abandoned());
    EXPECT_TRUE(worker->Running());
    letGo = true;
    // The stop request is still set: the loop ends after the cycle.
    EXPECT_TRUE(worker->Stop(10000, 10000));
    EXPECT_FALSE(worker->Abandoned());
}

// The worker is started by the vxplugin library for the plugin, by itself or by the frame's
// SET_ADAPTER_IDS: an abandoned worker keeps the plugin's library mapped, not vxplugin's.
TEST(PluginWorker, AnAbandonedWorkerKeepsThePluginsLibraryMapped) {
    const char* build = std::getenv("VX_BUILD_DIR");
    ASSERT_NE(build, nullptr);
    const std::string path = std::string(build) + "/bin/vxplugin_abandoned_thread.so";
    // The frame's start comes first: the library kept for a worker given up on stays mapped after
    // it, which would hide a second start that kept the wrong one.
    for (const char* starter : {"StartWorkerByFrame", "StartWorker"}) {
        SCOPED_TRACE(starter);
        void* library = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(library, nullptr) << dlerror();
        const auto start = reinterpret_cast<bool (*)()>(dlsym(library, starter));
        const auto stop = reinterpret_cast<bool (*)()>(dlsym(library, "StopWorker"));
        const auto letGo = reinterpret_cast<void (*)()>(dlsym(library, "LetWorkerGo"));
        const auto end = reinterpret_cast<bool (*)()>(dlsym(library, "EndWorker"));
        ASSERT_TRUE(start != nullptr && stop != nullptr && letGo != nullptr && end != nullptr);
        ASSERT_TRUE(start());
        EXPECT_FALSE(stop()) << "the worker was not abandoned";
        ASSERT_EQ(dlclose(library), 0);

        void* still = dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        ASSERT_NE(still, nullptr) << "the library was unmapped under its running worker";
        letGo();
        EXPECT_TRUE(end());
        dlclose(still);
    }
}

} // namespace

namespace {

// A failing vendor layer is told once for each time it starts failing.
TEST(VendorLayer, AFailureIsToldOnceUntilAScanSucceedsAgain) {
    PI::CVendorLayer layer("The tool");
    EXPECT_FALSE(layer.Failing());
    const std::optional<PI::CEvent> first = layer.Failed("exit code 1", 42, "Some-Plugin");
    ASSERT_TRUE(first.has_value());
    EXPECT_EQ(first->GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
    EXPECT_EQ(first->GetSeverity(), PI::SEVERITY_ERROR);
    EXPECT_EQ(first->GetID(), 42u);
    EXPECT_EQ(first->GetSource(), "Some-Plugin");
    EXPECT_EQ(first->GetPlaceHolder1(), "Some-Plugin");
    EXPECT_EQ(first->GetDetails(), "The tool fails: exit code 1");
    EXPECT_NE(first->GetTimeStamp(), 0u);
    EXPECT_TRUE(layer.Failing());
    EXPECT_FALSE(layer.Failed("exit code 2", 42, "Some-Plugin").has_value());
    layer.Answered();
    EXPECT_FALSE(layer.Failing());
    EXPECT_TRUE(layer.Failed("no listing", 42, "Some-Plugin").has_value());
}

// A start that could not read a part of the machine tells the core of each part with its own
// event, and the worker's first scan that fails on it again tells nothing more.
TEST(VendorLayer, EachPartThatTheStartCouldNotReadIsToldToTheCoreOnce) {
    struct CCore : IPLUGINAPI {
        PI::_ERROR_CODE Execute(std::uint32_t, std::uint64_t, void*) override {
            return PI::ERR_SUCCESS;
        }
        std::vector<std::pair<PI::CUnreadPart, PI::CEvent>> told;
    } plugin;
    PI::CVendorLayer layer("The library");
    PI::CKeptIdentities identities(314);
    // No core listens: the part is only the layer's failure.
    PI::UnreadAtStart(plugin, layer, identities, {}, "adapter 0 answered 1", 42, "Some-Plugin");
    EXPECT_TRUE(layer.Failing());
    plugin.m_StartUnreadFunction = [](IPLUGINAPI* core, const PI::CUnreadPart& part,
                                      const PI::CEvent& event) {
        static_cast<CCore*>(core)->told.emplace_back(part, event);
    };
    PI::UnreadAtStart(plugin, layer, identities, {}, "adapter 0 answered 1", 42, "Some-Plugin");
    PI::UnreadAtStart(plugin, layer, identities,
                      {"PCI:Bus=6&Device=0&Function=0", PI::OBJ_PHYSICAL_DRIVE},
                      "the disks of adapter 1 answered 1", 42, "Some-Plugin");
    ASSERT_EQ(plugin.told.size(), 2u);
    EXPECT_EQ(plugin.told[0].first.adapter, "");
    EXPECT_EQ(plugin.told[0].first.type, 0);
    EXPECT_EQ(plugin.told[0].second.GetDetails(), "The library fails: adapter 0 answered 1");
    EXPECT_EQ(plugin.told[1].first.adapter, "PCI:Bus=6&Device=0&Function=0");
    EXPECT_EQ(plugin.told[1].first.type, PI::OBJ_PHYSICAL_DRIVE);
    EXPECT_EQ(plugin.told[1].second.GetMessageA(), PI::EVT_CTLR_DRIVER_ERROR);
    EXPECT_EQ(plugin.told[1].second.GetID(), 42u);
    EXPECT_EQ(plugin.told[1].second.GetDetails(),
              "The library fails: the disks of adapter 1 answered 1");
    EXPECT_FALSE(layer.Failed("adapter 0 answered 1", 42, "Some-Plugin").has_value());
    layer.Answered();
    EXPECT_TRUE(layer.Failed("adapter 0 answered 1", 42, "Some-Plugin").has_value());
}

TEST(PluginWorker, OnlyOperationsThatChangeTheHardwareAskForAScan) {
    for (const std::int32_t id :
         {PI::OP_GET_EVENTS, PI::OP_GET_RAID_LEVEL_INFORMATION,
          PI::OP_GET_RAID_MIGRATION_INFORMATION, PI::OP_GET_LOGICAL_DRIVE_CONFIGURATION}) {
        EXPECT_FALSE(PI::ChangesHardware(id)) << id;
    }
    for (const std::int32_t id : {PI::OP_DELETE, PI::OP_CREATE_LOGICAL_DRIVE}) {
        EXPECT_TRUE(PI::ChangesHardware(id)) << id;
    }
}

} // namespace
