// Clients of a running core with the test plugin: the client's own copy of the merged tree with
// its object paths, property changes with and without write access, operations that reach the
// plugin, the plugin's events in the queues of the clients that asked for them, and clients that
// race for write access. The core runs on its own thread on the system's clock, as in the service;
// run under ThreadSanitizer too.
#include "CoreTestSupport.h"

#include "MPX.h"
#include "MpxModule.h"
#include "Scb.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <latch>
#include <mutex>
#include <sstream>
#include <thread>

namespace CoreTests {
namespace {

using MPX::gEcb;

const std::uint32_t PLUGIN = 320;
const std::uint64_t PLUGIN_OBJECT = PI::MakeObjectID(PLUGIN, 1);
const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);
const std::uint64_t ENCLOSURE = PI::MakeObjectID(PLUGIN, 3);
const std::uint64_t DRIVE = PI::MakeObjectID(PLUGIN, 10);
const std::uint64_t OTHER_DRIVE = PI::MakeObjectID(PLUGIN, 11);
const std::uint64_t LOGICAL_DRIVE = PI::MakeObjectID(PLUGIN, 21);

// In a client's copy or in the core's current objects.
template <class Objects>
const PI::CObject* Find(const Objects& objects, std::uint64_t id) {
    auto found = std::find_if(objects.begin(), objects.end(),
                              [id](const PI::CObject& o) { return o.GetID() == id; });
    return found == objects.end() ? nullptr : &*found;
}

bool Contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

std::string Name(const PI::CObject& object) {
    std::string name;
    if (const PI::CProperty* property = object.FindProperty(PI::PROP_NAME)) {
        property->GetValue(name);
    }
    return name;
}

int RebuildRate(const PI::CProperty& property) {
    int value = 0, minimum = 0, maximum = 0, step = 0;
    property.GetValue(value, minimum, maximum, step);
    return value;
}

class ClientRunTest : public ::testing::Test {
protected:
    // The test plugin's state of the run.
    virtual std::string State() const { return BasicState(); }

    // The tasks the run starts with. The start-up's evaluation of the last run makes the default
    // tasks only when it finds none, after the core is already operational: a test that wants its
    // own tasks hands them over before the start rather than racing that evaluation.
    virtual std::vector<PI::CTask> StartTasks() const { return {}; }

    void SetUp() override {
        WriteText(Bin() / "plgtest.json", State());
        ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        {
            TLX::Threading::CSyncGuard sg;
            gEcb.m_TasksLock.Enter(sg);
            gEcb.m_Tasks = StartTasks();
        }
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
    }
    void TearDown() override {
        m_Clients.clear();
        {
            TLX::Threading::CSyncGuard sg;
            gEcb.m_TasksLock.Enter(sg);
            gEcb.m_Tasks.clear();
        }
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
        EXPECT_EQ(m_Result, 133u);
    }

    MPX::IMPX_IMPL* Client(const std::string& name, std::uint32_t moduleId, bool events) {
        MPX::IMPX* instance = nullptr;
        EXPECT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
        if (instance == nullptr) {
            return nullptr;
        }
        m_Clients.emplace_back(instance);
        instance->Initialize({name, moduleId, events});
        return static_cast<MPX::IMPX_IMPL*>(instance);
    }

    static PI::_ERROR_CODE Run(MPX::IMPX* client, std::int32_t operationId) {
        PI::COperation operation;
        operation.SetID(operationId);
        return client->ExecuteOperation(gEcb.m_MPXObject.GetID(), operation);
    }

    // Fetches events until one with that number came, or five seconds passed.
    static std::vector<PI::CEvent> EventsUntil(MPX::IMPX* client, std::int32_t message) {
        std::vector<PI::CEvent> events;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (std::chrono::steady_clock::now() < limit) {
            PI::COperation fetch;
            fetch.SetID(PI::OP_GET_EVENTS);
            EXPECT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
            events.insert(events.end(), fetch.GetEvents().begin(), fetch.GetEvents().end());
            if (std::any_of(events.begin(), events.end(), [message](const PI::CEvent& e) {
                    return e.GetMessageA() == message;
                })) {
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return events;
    }

    std::thread m_Run;
    std::atomic<unsigned> m_Result{0};
    std::vector<MPX::CInstanceHolder> m_Clients;
};

const std::uint64_t SCHEDULED_TASK = PI::MakeObjectID(MPX::MODULE_ID, 20);

// A run that starts with one scheduled task on the adapter.
class ClientWithATaskRunTest : public ClientRunTest {
protected:
    std::vector<PI::CTask> StartTasks() const override {
        PI::CTask scheduled;
        scheduled.SetID(SCHEDULED_TASK);
        // A task whose object is gone would leave the tree.
        scheduled.SetObjectID(ADAPTER);
        scheduled.SetObjectIDInternal("adapter");
        return {scheduled};
    }
};

TEST_F(ClientWithATaskRunTest, AClientReadsItsOwnCopyOfTheMergedTreeWithObjectPaths) {
    MPX::IMPX_IMPL* client = Client("REST", 311, false);
    ASSERT_NE(client, nullptr);
    const std::uint64_t task = SCHEDULED_TASK;
    std::vector<PI::CObject> tree;
    ASSERT_EQ(client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    EXPECT_TRUE(std::is_sorted(tree.begin(), tree.end(),
                               [](const auto& a, const auto& b) { return a.GetID() < b.GetID(); }));

    const PI::CObject* system = Find(tree, gEcb.m_SystemObject.GetID());
    const PI::CObject* multiplexer = Find(tree, gEcb.m_MPXObject.GetID());
    const PI::CObject* plugin = Find(tree, PLUGIN_OBJECT);
    const PI::CObject* adapter = Find(tree, ADAPTER);
    const PI::CObject* drive = Find(tree, DRIVE);
    ASSERT_TRUE(system && multiplexer && plugin && adapter && drive);
    EXPECT_TRUE(Contains(system->GetChildren(), ADAPTER));
    EXPECT_TRUE(Contains(system->GetChildren(), multiplexer->GetID()));
    EXPECT_EQ(adapter->GetParents(), std::vector<std::uint64_t>{system->GetID()});
    EXPECT_TRUE(Contains(multiplexer->GetChildren(), PLUGIN_OBJECT));
    EXPECT_TRUE(Contains(multiplexer->GetChildren(), gEcb.m_SchedulerObject.GetID()));
    // Tasks sit under the scheduler.
    const PI::CObject* scheduler = Find(tree, gEcb.m_SchedulerObject.GetID());
    ASSERT_TRUE(scheduler && Find(tree, task));
    EXPECT_EQ(scheduler->GetChildren(), std::vector<std::uint64_t>{task});
    EXPECT_EQ(Find(tree, task)->GetParents(), std::vector<std::uint64_t>{scheduler->GetID()});
    EXPECT_EQ(Find(tree, task)->GetType(), PI::OBJ_TASK);
    EXPECT_EQ(plugin->GetParents(), std::vector<std::uint64_t>{multiplexer->GetID()});
    EXPECT_TRUE(plugin->GetChildren().empty());
    // Below the adapter the plugin's own links stay.
    EXPECT_TRUE(Contains(adapter->GetChildren(), DRIVE));
    EXPECT_TRUE(Contains(drive->GetParents(), ENCLOSURE));
    // No remote host is configured: no container for them.
    EXPECT_EQ(Find(tree, gEcb.m_HostContainer.GetID()), nullptr);
    // The core serves the configuration operations of every adapter.
    const auto& operations = adapter->GetOperations();
    EXPECT_TRUE(std::any_of(operations.begin(), operations.end(), [](const PI::COperation& o) {
        return o.GetID() == PI::OP_WRITE_CONFIGURATION_TO_STRING;
    }));

    // The copy is the client's own: changing it changes nothing in the core.
    tree.clear();
    std::vector<PI::CObject> again;
    ASSERT_EQ(client->GetTopology(again, 0x4), PI::ERR_SUCCESS);
    const PI::CObject* logical = Find(again, LOGICAL_DRIVE);
    ASSERT_NE(logical, nullptr);
    const auto& properties = logical->GetProperties();
    EXPECT_EQ(
        std::count_if(properties.begin(), properties.end(),
                      [](const PI::CProperty& p) { return p.GetID() == PI::PROP_PARTITIONS; }),
        1);

    std::string path;
    ASSERT_EQ(MPX::IMPX_IMPL::GetObjectPath(DRIVE, path), PI::ERR_SUCCESS);
    EXPECT_EQ(path, Name(*Find(again, ADAPTER)) + " : " + Name(*Find(again, DRIVE)));
    ASSERT_EQ(MPX::IMPX_IMPL::GetObjectPath(ADAPTER, path), PI::ERR_SUCCESS);
    EXPECT_EQ(path, "Test adapter 0");
    ASSERT_EQ(MPX::IMPX_IMPL::GetObjectPath(PI::MakeObjectID(PLUGIN, 999), path), PI::ERR_SUCCESS);
    EXPECT_EQ(path, "");
    PI::CObject* found = nullptr;
    ASSERT_EQ(MPX::IMPX_IMPL::FindParentAdapter(DRIVE, again, found), PI::ERR_SUCCESS);
    EXPECT_EQ(found->GetID(), ADAPTER);
}

// Every client copies the tree: a drive's operations, which the core adds nothing to, stay the
// list the plugin's drives share, in one client's copy and in the next; an adapter's copy takes
// the operations the core adds as its own.
TEST_F(ClientRunTest, ClientsCopiesOfTheTreeShareTheOperationsTheCoreAddsNothingTo) {
    MPX::IMPX_IMPL* client = Client("REST", 311, false);
    MPX::IMPX_IMPL* other = Client("CLI", 312, false);
    ASSERT_TRUE(client && other);
    std::vector<PI::CObject> tree, again;
    ASSERT_EQ(client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    ASSERT_EQ(other->GetTopology(again, 0x4), PI::ERR_SUCCESS);
    const PI::CObject* drive = Find(tree, DRIVE);
    const PI::CObject* otherDrive = Find(tree, OTHER_DRIVE);
    const PI::CObject* driveAgain = Find(again, DRIVE);
    ASSERT_TRUE(drive && otherDrive && driveAgain);
    ASSERT_FALSE(drive->GetOperations().empty());
    EXPECT_TRUE(drive->SharesOperationsWith(*otherDrive));
    EXPECT_TRUE(drive->SharesOperationsWith(*driveAgain));
    const PI::CObject* adapter = Find(tree, ADAPTER);
    const PI::CObject* adapterAgain = Find(again, ADAPTER);
    ASSERT_TRUE(adapter && adapterAgain);
    EXPECT_FALSE(adapter->SharesOperationsWith(*adapterAgain));
    EXPECT_EQ(adapter->GetOperations(), adapterAgain->GetOperations());
}

TEST_F(ClientRunTest, FlagsRaiseChangeCountsAndLeaveOutOrKeepOnlyNetworkObjects) {
    MPX::IMPX_IMPL* client = Client("REST", 311, false);
    ASSERT_NE(client, nullptr);
    std::vector<PI::CObject> before, after, only, both;
    ASSERT_EQ(client->GetTopology(before, 0x4), PI::ERR_SUCCESS);
    ASSERT_EQ(client->GetTopology(after, 0x104), PI::ERR_SUCCESS);
    EXPECT_EQ(Find(after, ADAPTER)->GetChangeCount(), Find(before, ADAPTER)->GetChangeCount() + 1);
    // The test plugin has no network objects: "only" keeps none of its objects.
    ASSERT_EQ(client->GetTopology(only, 0x1), PI::ERR_SUCCESS);
    EXPECT_EQ(Find(only, ADAPTER), nullptr);
    ASSERT_EQ(client->GetTopology(both, 0x3), PI::ERR_SUCCESS);
    EXPECT_NE(Find(both, ADAPTER), nullptr);
}

TEST_F(ClientRunTest, APropertySetNeedsWriteAccessAndThenReachesThePlugin) {
    MPX::IMPX_IMPL* holder = Client("alice", 278, false);
    MPX::IMPX_IMPL* other = Client("bob", 278, false);
    ASSERT_TRUE(holder && other);
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    ASSERT_EQ(other->GetProperty(ADAPTER, rate), PI::ERR_SUCCESS);
    EXPECT_EQ(RebuildRate(rate), 30);
    rate.SetValue(55, 0, 100, 1);
    EXPECT_EQ(holder->SetProperty(ADAPTER, rate), PI::ERR_WRITE_ACCESS_DENIED);

    ASSERT_EQ(Run(holder, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    EXPECT_EQ(other->SetProperty(ADAPTER, rate), PI::ERR_WRITE_ACCESS_DENIED);
    MPX::CCurrentObjects::Shared listBefore;
    {
        TLX::Threading::CSyncGuard objects;
        gEcb.m_CurrentObjectsLock.Enter(objects);
        listBefore = gEcb.m_CurrentObjects.Share();
    }
    EXPECT_EQ(holder->SetProperty(ADAPTER, rate), PI::ERR_SUCCESS);
    {
        // The core's list shares the holder's adapter made anew; a list a reader took before
        // still shows the old value.
        TLX::Threading::CSyncGuard plugins;
        gEcb.m_PluginsLock.Enter(plugins);
        TLX::Threading::CSyncGuard objects;
        gEcb.m_CurrentObjectsLock.Enter(objects);
        const PI::CObject* shown = MPX::FindInList(*gEcb.m_CurrentObjects.Share(), ADAPTER);
        ASSERT_NE(shown, nullptr);
        EXPECT_EQ(shown, Find(gEcb.m_Plugins[0].m_Objects, ADAPTER));
        EXPECT_EQ(RebuildRate(*shown->FindProperty(PI::PROP_REBUILD_RATE)), 55);
        const PI::CObject* old = MPX::FindInList(*listBefore, ADAPTER);
        ASSERT_NE(old, nullptr);
        EXPECT_EQ(RebuildRate(*old->FindProperty(PI::PROP_REBUILD_RATE)), 30);
    }
    PI::CProperty read(PI::PROP_REBUILD_RATE, false);
    ASSERT_EQ(other->GetProperty(ADAPTER, read), PI::ERR_SUCCESS);
    EXPECT_EQ(RebuildRate(read), 55);
    // The read took nothing from the holder.
    EXPECT_EQ(Run(other, PI::OP_GET_WRITE_ACCESS), PI::ERR_WRITE_ACCESS_DENIED);
    // The plugin's refusal comes back unchanged and leaves the core's copy as it was.
    rate.SetValue(555, 0, 1000, 1);
    EXPECT_EQ(holder->SetProperty(ADAPTER, rate), PI::ERR_INVALID_PARAMETER);
    TLX::Threading::CSyncGuard sg;
    gEcb.m_PluginsLock.Enter(sg);
    const PI::CObject* cached = Find(gEcb.m_Plugins[0].m_Objects, ADAPTER);
    ASSERT_NE(cached, nullptr);
    EXPECT_EQ(RebuildRate(*cached->FindProperty(PI::PROP_REBUILD_RATE)), 55);
}

TEST_F(ClientRunTest, EveryReaderSeesASetValueAtOnceAndTheNextSetIsNoRepeat) {
    MPX::IMPX_IMPL* writer = Client("alice", 278, false);
    MPX::IMPX_IMPL* reader = Client("bob", 311, false);
    ASSERT_TRUE(writer && reader);
    ASSERT_EQ(Run(writer, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    const auto alarmIn = [](MPX::IMPX_IMPL* client) {
        std::vector<PI::CObject> tree;
        EXPECT_EQ(client->GetTopology(tree, 0), PI::ERR_SUCCESS);
        const PI::CObject* adapter = Find(tree, ADAPTER);
        int value = -1;
        if (adapter != nullptr && adapter->FindProperty(PI::PROP_ALARM_CONTROL) != nullptr) {
            std::vector<int> choices;
            adapter->FindProperty(PI::PROP_ALARM_CONTROL)->GetValue(value, choices);
        }
        return value;
    };
    // Each set starts from the tree as the writer reads it then, as the command line does; the
    // plugin raises no event for a setting, so nothing but the set itself can bring the change.
    for (const int wanted : {PI::VAL_DISABLED, PI::VAL_ENABLED, PI::VAL_DISABLED}) {
        std::vector<PI::CObject> tree;
        ASSERT_EQ(writer->GetTopology(tree, 0), PI::ERR_SUCCESS);
        PI::CProperty alarm = *Find(tree, ADAPTER)->FindProperty(PI::PROP_ALARM_CONTROL);
        int current = 0;
        std::vector<int> choices;
        alarm.GetValue(current, choices);
        ASSERT_NE(current, wanted) << "the tree still shows the value before the last set";
        alarm.SetValue(wanted, choices);
        ASSERT_EQ(writer->SetProperty(ADAPTER, alarm), PI::ERR_SUCCESS);
        EXPECT_EQ(alarmIn(writer), wanted);
        EXPECT_EQ(alarmIn(reader), wanted);
        PI::CProperty read(PI::PROP_ALARM_CONTROL, false);
        ASSERT_EQ(reader->GetProperty(ADAPTER, read), PI::ERR_SUCCESS);
        int fetched = 0;
        read.GetValue(fetched, choices);
        EXPECT_EQ(fetched, wanted);
    }
}

TEST_F(ClientRunTest, ReadersShareOneCopyOfTheTreeUntilItChangesAndAnOldCopyStaysWhole) {
    MPX::IMPX_IMPL* writer = Client("alice", 278, false);
    MPX::IMPX_IMPL* reader = Client("bob", 311, false);
    MPX::IMPX_IMPL* another = Client("carol", 311, false);
    ASSERT_TRUE(writer && reader && another);
    ASSERT_EQ(Run(writer, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    int prepared = 0;
    const MPX::TopologyPreparation count = [&prepared](std::vector<PI::CObject>&) { ++prepared; };
    // Readers of one state share one copy, which is the tree a read of its own gives; the
    // writer's is another, as the core's objects show it its write access. The main loop takes
    // up changes on its own time (the write access just taken among them): the reads count once
    // a read after them still gets the first one's copy, so that no change came between.
    MPX::SharedTopology first, second, writers;
    std::vector<PI::CObject> own;
    int preparedOnce = 0;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    for (bool unchanged = false; !unchanged && std::chrono::steady_clock::now() < limit;) {
        ASSERT_EQ(reader->GetSharedTopology(first, 0x4, count), PI::ERR_SUCCESS);
        ASSERT_TRUE(first);
        preparedOnce = prepared;
        second = writers = first;
        ASSERT_EQ(another->GetSharedTopology(second, 0x4, count), PI::ERR_SUCCESS);
        ASSERT_EQ(reader->GetTopology(own, 0x4), PI::ERR_SUCCESS);
        ASSERT_EQ(writer->GetSharedTopology(writers, 0x4, count), PI::ERR_SUCCESS);
        MPX::SharedTopology again = first;
        ASSERT_EQ(reader->GetSharedTopology(again, 0x4, count), PI::ERR_SUCCESS);
        unchanged = again == first;
    }
    EXPECT_EQ(second, first);
    EXPECT_EQ(first->m_Objects, own);
    EXPECT_NE(writers, first);
    // The one preparation of the writer's copy.
    EXPECT_EQ(prepared, preparedOnce + 1);
    // Other flags make a copy of their own.
    MPX::SharedTopology other = first;
    ASSERT_EQ(reader->GetSharedTopology(other, 0, count), PI::ERR_SUCCESS);
    EXPECT_NE(other, first);

    // A change gives the next reader a new copy with the change, and the old copy stays whole.
    const std::vector<PI::CObject> before = first->m_Objects;
    PI::CProperty rate = *Find(first->m_Objects, ADAPTER)->FindProperty(PI::PROP_REBUILD_RATE);
    const int old = RebuildRate(rate);
    rate.SetValue(old + 7, 0, 100, 1);
    ASSERT_EQ(writer->SetProperty(ADAPTER, rate), PI::ERR_SUCCESS);
    MPX::SharedTopology changed = first;
    const int preparedBefore = prepared;
    ASSERT_EQ(reader->GetSharedTopology(changed, 0x4, count), PI::ERR_SUCCESS);
    ASSERT_NE(changed, first);
    EXPECT_EQ(prepared, preparedBefore + 1);
    EXPECT_EQ(RebuildRate(*Find(changed->m_Objects, ADAPTER)->FindProperty(PI::PROP_REBUILD_RATE)),
              old + 7);
    EXPECT_EQ(first->m_Objects, before);
    EXPECT_EQ(RebuildRate(*Find(first->m_Objects, ADAPTER)->FindProperty(PI::PROP_REBUILD_RATE)),
              old);

    // A change of the core's own objects alone (the write access given back) is a change too.
    ASSERT_EQ(Run(writer, PI::OP_RELEASE_WRITE_ACCESS), PI::ERR_SUCCESS);
    MPX::SharedTopology released = changed;
    ASSERT_EQ(reader->GetSharedTopology(released, 0x4, count), PI::ERR_SUCCESS);
    EXPECT_NE(released, changed);
}

TEST_F(ClientRunTest, AReadOfTheCoresOwnObjectsKeepsNoRoomForThePluginsObjects) {
    MPX::IMPX_IMPL* reader = Client("bob", 311, false);
    ASSERT_NE(reader, nullptr);
    MPX::SharedTopology tree;
    ASSERT_EQ(reader->GetSharedTopology(tree, 0x4, nullptr), PI::ERR_SUCCESS);
    ASSERT_TRUE(tree);
    ASSERT_GT(tree->m_Objects.size(), tree->m_CoreObjects.size() + 10);
    // The copy is kept as long as its readers hold it: its list of the core's objects holds them
    // and at most one more.
    EXPECT_LE(tree->m_CoreObjects.capacity(), tree->m_CoreObjects.size() + 1);
}

TEST_F(ClientRunTest, AnOperationReachesThePluginAndItsEventsOnlyTheClientsThatAskedForThem) {
    MPX::IMPX_IMPL* gui = Client("operator", MPX::REMOTE_UI_MODULE_ID, true);
    MPX::IMPX_IMPL* rest = Client("REST", 311, false);
    ASSERT_TRUE(gui && rest);
    PI::COperation locate;
    locate.SetID(PI::OP_LOCATE_DEVICE);
    EXPECT_EQ(rest->CheckOperation(DRIVE, locate), PI::ERR_SUCCESS);
    EXPECT_EQ(rest->ExecuteOperation(DRIVE, locate), PI::ERR_SUCCESS);
    EXPECT_EQ(rest->ExecuteOperation(PI::MakeObjectID(999, 2), locate), PI::ERR_INVALID_OBJECT_ID);

    // A due task's operation is checked and executed by the plugin.
    PI::COperation stop;
    stop.SetID(PI::OP_STOP_LOCATE_DEVICE);
    EXPECT_EQ(MPX::IMPX_IMPL::ExecuteTask(DRIVE, stop), PI::ERR_SUCCESS);

    std::vector<std::string> journal;
    std::istringstream lines(ReadText(Bin() / "plgtest.journal"));
    for (std::string line; std::getline(lines, line);) {
        rapidjson::Document entry;
        entry.Parse(line.c_str());
        if (!entry.HasParseError() && entry.HasMember("operation") &&
            (entry["operation"].GetInt() == PI::OP_LOCATE_DEVICE ||
             entry["operation"].GetInt() == PI::OP_STOP_LOCATE_DEVICE)) {
            journal.push_back(std::string(entry["command"].GetString()) + " " +
                              std::to_string(entry["operation"].GetInt()) + " " +
                              std::to_string(entry["object"].GetUint64()) + " " +
                              std::to_string(entry["result"].GetInt()));
        }
    }
    const std::string drive = " " + std::to_string(DRIVE) + " 0";
    const std::string locating = " " + std::to_string(PI::OP_LOCATE_DEVICE);
    const std::string unlocate = " " + std::to_string(PI::OP_STOP_LOCATE_DEVICE);
    EXPECT_EQ(journal, (std::vector<std::string>{"CHECK_OPERATION" + locating + drive,
                                                 "EXECUTE_OPERATION" + locating + drive,
                                                 "CHECK_OPERATION" + unlocate + drive,
                                                 "EXECUTE_OPERATION" + unlocate + drive}));

    const std::vector<PI::CEvent> events = EventsUntil(gui, PI::EVT_PD_LOCATE_START);
    std::vector<std::int32_t> messages;
    for (const PI::CEvent& event : events) {
        messages.push_back(event.GetMessageA());
    }
    // The login of the remote user interface's client comes before the plugin's event.
    auto login = std::find(messages.begin(), messages.end(), PI::EVT_LOGIN);
    auto located = std::find(messages.begin(), messages.end(), PI::EVT_PD_LOCATE_START);
    ASSERT_NE(located, messages.end());
    EXPECT_LT(login, located);
    PI::COperation fetch;
    fetch.SetID(PI::OP_GET_EVENTS);
    ASSERT_EQ(rest->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
    EXPECT_TRUE(fetch.GetEvents().empty());
}

// The test plugin's rebuilds move on as time passes, as a controller's do.
class RebuildRunTest : public ClientRunTest {
protected:
    std::string State() const override {
        std::string state = BasicState();
        state.insert(state.find('{') + 1, "\"progressIntervalMs\": 20, ");
        return state;
    }
};

TEST_F(RebuildRunTest, ARebuildRunsToItsEndWithoutAnyoneAskingForTheTree) {
    MPX::IMPX_IMPL* client = Client("alice", 278, false);
    ASSERT_NE(client, nullptr);
    ASSERT_EQ(Run(client, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    PI::COperation rebuild;
    rebuild.SetID(PI::OP_START_REBUILD);
    rebuild.SetAccessType(PI::ACCESS_WRITE);
    ASSERT_EQ(client->ExecuteOperation(PI::MakeObjectID(PLUGIN, 14), rebuild), PI::ERR_SUCCESS);
    // Nothing but the plugin's own wake-ups makes the core read the plugin's tree again; the
    // test only looks at the core's copy.
    const auto status = [] {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        const PI::CObject* drive = Find(gEcb.m_CurrentObjects, LOGICAL_DRIVE);
        int value = 0;
        std::vector<int> choices;
        if (drive != nullptr && drive->FindProperty(PI::PROP_STATUS) != nullptr) {
            drive->FindProperty(PI::PROP_STATUS)->GetValue(value, choices);
        }
        return value;
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (status() != PI::VAL_OPERATIONAL && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(status(), PI::VAL_OPERATIONAL);
}

TEST_F(ClientRunTest, TwoClientsRacingForWriteAccessGetOneWinner) {
    MPX::IMPX_IMPL* clients[] = {Client("a", 278, true), Client("b", 311, true)};
    ASSERT_TRUE(clients[0] && clients[1]);
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(40, 0, 100, 1);
    for (int round = 0; round < 50; ++round) {
        std::latch start(2);
        PI::_ERROR_CODE results[2] = {};
        PI::_ERROR_CODE sets[2] = {PI::ERR_SUCCESS, PI::ERR_SUCCESS};
        std::vector<std::thread> racers;
        for (int c = 0; c < 2; ++c) {
            racers.emplace_back([&, c] {
                PI::CProperty mine = rate;
                start.arrive_and_wait();
                results[c] = Run(clients[c], PI::OP_GET_WRITE_ACCESS);
                // The loser's change is refused; the winner's reaches the plugin, which writes
                // its state file each time, so only in the first rounds.
                if (results[c] != PI::ERR_SUCCESS || round < 5) {
                    sets[c] = clients[c]->SetProperty(ADAPTER, mine);
                }
            });
        }
        for (std::thread& racer : racers) {
            racer.join();
        }
        const int winners = (results[0] == PI::ERR_SUCCESS) + (results[1] == PI::ERR_SUCCESS);
        ASSERT_EQ(winners, 1) << "round " << round;
        const int winner = results[0] == PI::ERR_SUCCESS ? 0 : 1;
        EXPECT_EQ(results[1 - winner], PI::ERR_WRITE_ACCESS_DENIED);
        EXPECT_EQ(sets[winner], PI::ERR_SUCCESS);
        EXPECT_EQ(sets[1 - winner], PI::ERR_WRITE_ACCESS_DENIED);
        ASSERT_EQ(Run(clients[winner], PI::OP_RELEASE_WRITE_ACCESS), PI::ERR_SUCCESS);
    }
    // A forced take-over while the other holds it: the holder's client sees the revocation.
    ASSERT_EQ(Run(clients[0], PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    std::thread forcer([&] { EXPECT_EQ(Run(clients[1], PI::OP_FORCE_WRITE_ACCESS), 0); });
    forcer.join();
    const std::vector<PI::CEvent> events = EventsUntil(clients[0], PI::EVT_WRITEACCESS_REVOKED);
    EXPECT_TRUE(std::any_of(events.begin(), events.end(), [](const PI::CEvent& e) {
        return e.GetMessageA() == PI::EVT_WRITEACCESS_REVOKED && e.GetPlaceHolder1() == "b";
    }));
}

// Two administrators' clients that both force write access again for a refused change once took
// it from each other between the other's force and its change, turn after turn, until both gave up
// with "Write access denied.". A turn of one runs to its change before the other forces.
TEST_F(ClientRunTest, OneAdministratorsTurnToForceAgainRunsToItsChangeBeforeAnotherForces) {
    MPX::IMPX_IMPL* first = Client("a", 278, false);
    MPX::IMPX_IMPL* second = Client("b", 278, false);
    ASSERT_TRUE(first && second);
    ASSERT_EQ(Run(second, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    const auto set = [](MPX::IMPX_IMPL* client, int value) {
        PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
        rate.SetValue(value, 0, 100, 1);
        return client->SetProperty(ADAPTER, rate);
    };
    std::mutex lock;
    std::condition_variable changed;
    bool inTurn = false, secondRefused = false, goOn = false, forcedInTheTurn = false;
    const auto mark = [&](bool& flag) {
        const std::lock_guard<std::mutex> held(lock);
        flag = true;
        changed.notify_all();
    };
    PI::_ERROR_CODE results[2] = {PI::ERR_GENERAL, PI::ERR_GENERAL};
    // The first is refused (the second holds the access), forces, and holds its turn open.
    std::thread one([&] {
        results[0] = MPX::ChangeInForcedWriteAccess(
            [&] {
                const PI::_ERROR_CODE forced = Run(first, PI::OP_FORCE_WRITE_ACCESS);
                mark(inTurn);
                std::unique_lock<std::mutex> held(lock);
                changed.wait(held, [&] { return goOn; });
                return forced;
            },
            [&] { return set(first, 41); });
    });
    {
        std::unique_lock<std::mutex> held(lock);
        ASSERT_TRUE(changed.wait_for(held, std::chrono::seconds(60), [&] { return inTurn; }));
    }
    // The second, refused now, must wait for the first's turn to end before it forces.
    std::thread two([&] {
        results[1] = MPX::ChangeInForcedWriteAccess(
            [&] {
                {
                    const std::lock_guard<std::mutex> held(lock);
                    forcedInTheTurn = !goOn;
                }
                return Run(second, PI::OP_FORCE_WRITE_ACCESS);
            },
            [&] {
                const PI::_ERROR_CODE result = set(second, 42);
                if (result == PI::ERR_WRITE_ACCESS_DENIED)
                    mark(secondRefused);
                return result;
            });
    });
    {
        std::unique_lock<std::mutex> held(lock);
        ASSERT_TRUE(
            changed.wait_for(held, std::chrono::seconds(60), [&] { return secondRefused; }));
    }
    // A force of the second would follow its refusal at once; give it the room to show.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    mark(goOn);
    one.join();
    two.join();
    EXPECT_FALSE(forcedInTheTurn) << "the second forced between the first's force and its change";
    EXPECT_EQ(results[0], PI::ERR_SUCCESS);
    EXPECT_EQ(results[1], PI::ERR_SUCCESS);
    PI::CProperty read(PI::PROP_REBUILD_RATE, false);
    ASSERT_EQ(first->GetProperty(ADAPTER, read), PI::ERR_SUCCESS);
    EXPECT_EQ(RebuildRate(read), 42);
}

TEST_F(ClientRunTest, ACreateRequestIsCheckedAndCompletedBeforeThePluginCreatesTheDrive) {
    MPX::IMPX_IMPL* rest = Client("REST", 311, false);
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->GetWriteAccess(), PI::ERR_SUCCESS);
    std::vector<PI::CObject> objects;
    ASSERT_EQ(rest->GetTopology(objects, 0), PI::ERR_SUCCESS);

    MPX::CREATE_INFORMATION request;
    request.adapterId = ADAPTER;
    request.objects = &objects;
    // The logical drives of the copy carry their layouts as configurations.
    ASSERT_EQ(rest->AdaptContainerProperties(request), PI::ERR_SUCCESS);
    ASSERT_EQ(rest->GetRaidLevelInformation(request, false), PI::ERR_SUCCESS);
    // The adapter takes whole drives: the members of the degraded RAID1 are busy, the four
    // unused drives are free.
    EXPECT_FALSE(request.bMultipleSegments);
    const std::uint64_t driveBlocks = std::uint64_t{953869} * 2048;
    std::vector<std::uint64_t> free;
    for (const PI::CDrive& segment : request.segments) {
        if (segment.GetIsConfigurable()) {
            free.push_back(segment.GetID());
            EXPECT_EQ(segment.GetLogicalDrive(), 0u);
        } else {
            EXPECT_EQ(segment.GetLogicalDrive(), LOGICAL_DRIVE);
        }
    }
    const std::uint64_t second = PI::MakeObjectID(PLUGIN, 11);
    const std::uint64_t third = PI::MakeObjectID(PLUGIN, 12);
    EXPECT_EQ(free,
              (std::vector<std::uint64_t>{DRIVE, second, third, PI::MakeObjectID(PLUGIN, 15)}));
    ASSERT_EQ(request.levels.size(), 3u);
    for (const PI::CLevel& level : request.levels) {
        EXPECT_TRUE(level.GetConfigurable()) << level.GetID();
    }

    request.levelIndex = 1; // RAID1
    request.stripeSizeIndex = 0;
    ASSERT_EQ(rest->UpdateCreateInformation(request), PI::ERR_SUCCESS);
    request.logicalDrive.GetContainers().emplace_back();
    for (std::uint64_t id : {DRIVE, second, third}) {
        auto at = std::find_if(request.segments.begin(), request.segments.end(),
                               [id](const PI::CDrive& s) { return s.GetID() == id; });
        ASSERT_NE(at, request.segments.end());
        const auto index = static_cast<std::int64_t>(at - request.segments.begin());
        if (id == third) {
            // A mirror has two drives.
            EXPECT_EQ(rest->CheckDriveSegment(request, index, 0), PI::ERR_NOT_USABLE);
            EXPECT_EQ(request.detailCode,
                      static_cast<std::uint32_t>(PI::ERR_MAX_DRIVES_LOGICAL_DRIVE));
            break;
        }
        ASSERT_EQ(rest->CheckDriveSegment(request, index, 0), PI::ERR_SUCCESS);
        request.logicalDrive.GetContainers()[0].AddDrive(*at);
        EXPECT_EQ(rest->CheckDriveCounts(request),
                  id == DRIVE ? PI::ERR_LOGICALDRIVE_NOT_CREATEABLE : PI::ERR_SUCCESS);
    }
    EXPECT_EQ(request.driveCount, 2u);
    // A mirror of two whole drives holds one drive's blocks, counted in kilobytes.
    EXPECT_EQ(request.logicalDrive.GetSize(), driveBlocks / 2);
    EXPECT_EQ(rest->RoundSizeToStripe(request.logicalDrive), PI::ERR_SUCCESS);
    ASSERT_EQ(rest->PrepareLogicalDriveInformation(request), PI::ERR_SUCCESS);

    PI::COperation create;
    create.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    create.SetLogicalDrives({request.logicalDrive});
    ASSERT_EQ(rest->ExecuteOperation(ADAPTER, create), PI::ERR_SUCCESS);

    std::vector<std::uint64_t> journalled;
    std::istringstream lines(ReadText(Bin() / "plgtest.journal"));
    for (std::string line; std::getline(lines, line);) {
        rapidjson::Document entry;
        entry.Parse(line.c_str());
        if (entry.HasParseError() || !entry.HasMember("operation") ||
            entry["operation"].GetInt() != PI::OP_CREATE_LOGICAL_DRIVE ||
            std::string(entry["command"].GetString()) != "EXECUTE_OPERATION") {
            continue;
        }
        ASSERT_EQ(entry["logicalDrives"].Size(), 1u);
        TLX::XML::xml_document document;
        ASSERT_TRUE(document.load_string(entry["logicalDrives"][0].GetString()));
        const PI::CLogicalDrive sent(document);
        // The journal keeps the requested level and stripe size beside the layout document.
        EXPECT_EQ(document.first_child().attribute("RAIDLevel").as_int(), PI::VAL_RAID1);
        EXPECT_EQ(document.first_child().attribute("StripeSize").as_int(), PI::VAL_64K);
        for (const PI::CContainer& container : sent.GetContainers()) {
            for (const PI::CDrive& segment : container.GetDrives()) {
                journalled.push_back(segment.GetID());
                EXPECT_EQ(segment.GetUsedSize(), driveBlocks);
            }
        }
    }
    EXPECT_EQ(journalled, (std::vector<std::uint64_t>{DRIVE, second}));
}

// Disks that each break one of the core's migration rules for the degraded mirror of 953,869 MB
// disks (13 and 14): one too small for a member's share, one of another interface on an adapter
// that mixes none, one in use by another logical drive.
class MigrationRulesRunTest : public ClientRunTest {
protected:
    std::string State() const override {
        std::string state = BasicState();
        const auto insertAfter = [&state](const std::string& anchor, const std::string& text) {
            state.insert(state.find(anchor) + anchor.size(), text);
        };
        insertAfter(R"("properties": [)", R"({"id": "PROP_TYPE_MIX_IN_LD", "bool": false},)");
        insertAfter(R"("physicalDrives": [)",
                    R"({"id": 16, "device": 6, "serialNumber": "SMALL01", "sizeMB": 100000},
                       {"id": 17, "device": 7, "serialNumber": "SATA01", "sizeMB": 1907738,
                        "type": "VAL_SATA"},
                       {"id": 18, "device": 8, "serialNumber": "USED01", "sizeMB": 953869,
                        "status": "VAL_OPERATIONAL"},)");
        insertAfter(R"("arrays": [)", R"({"id": 25, "drives": [18]},)");
        insertAfter(R"("logicalDrives": [)",
                    R"({"id": 26, "number": 1, "name": "Other", "level": "VAL_RAID0",
                        "stripeSize": "VAL_64K", "sizeMB": 953869, "status": "VAL_OPERATIONAL",
                        "array": 25, "drives": [18]},)");
        return state;
    }

    // The plugin's checks of a migration, from its journal.
    static int MigrationChecks() {
        int count = 0;
        std::istringstream lines(ReadText(Bin() / "plgtest.journal"));
        for (std::string line; std::getline(lines, line);) {
            rapidjson::Document entry;
            entry.Parse(line.c_str());
            count += !entry.HasParseError() && entry.HasMember("operation") &&
                             entry["operation"].GetInt() == PI::OP_MIGRATE_LOGICAL_DRIVE &&
                             std::string(entry["command"].GetString()) == "CHECK_OPERATION"
                         ? 1
                         : 0;
        }
        return count;
    }
};

TEST_F(MigrationRulesRunTest, TheCoreRefusesADiskEachRuleBlocksBeforeThePluginIsAsked) {
    MPX::IMPX_IMPL* rest = Client("REST", 311, false);
    ASSERT_TRUE(rest);
    ASSERT_EQ(rest->GetWriteAccess(), PI::ERR_SUCCESS);
    const struct {
        const char* why;
        std::uint64_t added;
        PI::_ERROR_CODE expected;
    } cases[] = {
        {"too small for a member's share", 16, PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE},
        {"another interface, which the adapter mixes with none", 17,
         PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE},
        {"in use by another logical drive", 18, PI::ERR_PHYSICALDRIVE_NOT_AVAILABLE},
        {"free, large enough and of the members' kind; the members stay", 12, PI::ERR_SUCCESS},
    };
    for (const auto& c : cases) {
        PI::CLogicalDrive target;
        target.SetRAIDLevel(PI::VAL_RAID5);
        PI::CContainer members;
        for (std::uint64_t local : {std::uint64_t{13}, std::uint64_t{14}, c.added}) {
            members.AddDrive(PI::CDrive(PI::MakeObjectID(PLUGIN, local)));
        }
        target.SetContainers({members});
        PI::COperation migrate;
        migrate.SetID(PI::OP_MIGRATE_LOGICAL_DRIVE);
        migrate.SetAccessType(PI::ACCESS_WRITE);
        migrate.SetLogicalDrives({target});
        EXPECT_EQ(rest->CheckOperation(LOGICAL_DRIVE, migrate), c.expected) << c.why;
    }
    // Only the allowed disk reached the plugin.
    EXPECT_EQ(MigrationChecks(), 1);
}

// A locate that the plugin carries out for eight seconds, as a long operation on its hardware.
class SlowOperationTest : public ClientRunTest {
protected:
    // The locate runs until the test creates this file (at most a minute).
    boost::filesystem::path Release() const { return Bin() / "locate.release"; }

    std::string State() const override {
        std::string state = BasicState();
        state.replace(state.find("\"delays\": []"), 13,
                      R"("delays": [{"command": 10, "operation": "OP_LOCATE_DEVICE",
                                     "milliseconds": 60000, "until": ")" +
                          Release().string() + "\"}]");
        return state;
    }
};

TEST_F(SlowOperationTest, ALongOperationOnOneObjectHoldsUpNoWriteToAnother) {
    MPX::IMPX_IMPL* slow = Client("REST", 311, false);
    MPX::IMPX_IMPL* other = Client("command line", 278, false);
    ASSERT_TRUE(slow && other);
    ASSERT_EQ(Run(slow, PI::OP_FORCE_WRITE_ACCESS), PI::ERR_SUCCESS);
    PI::COperation locate;
    locate.SetID(PI::OP_LOCATE_DEVICE);
    locate.SetAccessType(PI::ACCESS_WRITE);
    std::future<PI::_ERROR_CODE> located =
        std::async(std::launch::async, [&] { return slow->ExecuteOperation(DRIVE, locate); });
    // Let the locate reach the plugin (a client's call in a plugin holds the calls' lock);
    // everything below happens while it runs there.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < limit && gEcb.m_PluginCallsLock.try_lock()) {
        gEcb.m_PluginCallsLock.unlock();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

    // A core setting, a property of another object, an operation on another drive and the tree.
    ASSERT_EQ(Run(other, PI::OP_FORCE_WRITE_ACCESS), PI::ERR_SUCCESS);
    PI::CProperty interval(PI::PROP_POLL_INTERVAL, true);
    interval.SetValue(9, 2, 255, 1);
    EXPECT_EQ(other->SetProperty(gEcb.m_MPXObject.GetID(), interval), PI::ERR_SUCCESS);
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(60, 0, 100, 1);
    EXPECT_EQ(other->SetProperty(ADAPTER, rate), PI::ERR_SUCCESS);
    PI::COperation stop;
    stop.SetID(PI::OP_STOP_LOCATE_DEVICE);
    stop.SetAccessType(PI::ACCESS_WRITE);
    EXPECT_EQ(other->ExecuteOperation(OTHER_DRIVE, stop), PI::ERR_SUCCESS);
    std::vector<PI::CObject> tree;
    EXPECT_EQ(other->GetTopology(tree, 0), PI::ERR_SUCCESS);
    EXPECT_EQ(located.wait_for(std::chrono::seconds(0)), std::future_status::timeout)
        << "the writes waited for the locate";
    // The locate ends once released, well before its bound.
    WriteText(Release(), "");
    ASSERT_EQ(located.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    EXPECT_EQ(located.get(), PI::ERR_SUCCESS);
}

// The GET_EVENTS operations in the test plugin's journal so far.
unsigned EventFetches() {
    unsigned count = 0;
    std::istringstream lines(ReadText(Bin() / "plgtest.journal"));
    std::string line;
    while (std::getline(lines, line)) {
        count += line.find("\"operation\":50002") != std::string::npos ? 1 : 0;
    }
    return count;
}

class SlowTopologyTest : public ClientRunTest {
protected:
    // A topology read waits while this file is missing (at most a minute); it is there for the
    // start.
    boost::filesystem::path Release() const { return Bin() / "topology.release"; }

    std::string State() const override {
        std::string state = BasicState();
        state.replace(state.find("\"delays\": []"), 13,
                      R"("delays": [{"command": 4, "milliseconds": 60000, "until": ")" +
                          Release().string() + "\"}]");
        return state;
    }
    void SetUp() override {
        WriteText(Release(), "");
        ClientRunTest::SetUp();
    }
    void TearDown() override {
        WriteText(Release(), "");
        ClientRunTest::TearDown();
    }
};

TEST_F(SlowTopologyTest, AChangeWaitsForNoTopologyReadOfTheCoresPass) {
    MPX::IMPX_IMPL* writer = Client("REST", 311, false);
    ASSERT_TRUE(writer);
    ASSERT_EQ(Run(writer, PI::OP_FORCE_WRITE_ACCESS), PI::ERR_SUCCESS);
    // The plugin wakes the core; its pass fetches the events and then reads the topology, which
    // the plugin holds until the release.
    boost::filesystem::remove(Release());
    const unsigned fetches = EventFetches();
    struct : IPLUGINAPI {
        PI::_ERROR_CODE Execute(std::uint32_t, std::uint64_t, void*) override {
            return PI::ERR_SUCCESS;
        }
    } plugin;
    plugin.m_ModuleID = PLUGIN;
    MPX::IMPX_IMPL::Wakeup(&plugin);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (EventFetches() == fetches && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    ASSERT_GT(EventFetches(), fetches);

    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetValue(61, 0, 100, 1);
    std::future<PI::_ERROR_CODE> set =
        std::async(std::launch::async, [&] { return writer->SetProperty(ADAPTER, rate); });
    const bool done = set.wait_for(std::chrono::seconds(30)) == std::future_status::ready;
    WriteText(Release(), "");
    ASSERT_TRUE(done) << "the change waited for the core's topology read";
    EXPECT_EQ(set.get(), PI::ERR_SUCCESS);
    // The pass that read the topology meanwhile keeps the value set.
    std::vector<PI::CObject> tree;
    ASSERT_EQ(writer->GetTopology(tree, 0), PI::ERR_SUCCESS);
    ASSERT_NE(Find(tree, ADAPTER), nullptr);
    EXPECT_EQ(RebuildRate(*Find(tree, ADAPTER)->FindProperty(PI::PROP_REBUILD_RATE)), 61);
}

// The plugin's pass after a change fetches its events, then reads its topology, which the plugin
// holds: a client that asks for events meanwhile gets none of that pass, and once it gets the
// event, the objects it reads show the change the event told of.
TEST_F(SlowTopologyTest, AnEventReachesClientsOnlyWithTheObjectsThatShowItsChange) {
    MPX::IMPX_IMPL* writer = Client("REST", 311, false);
    MPX::IMPX_IMPL* reader = Client("manager", 313, true);
    ASSERT_TRUE(writer && reader);
    ASSERT_EQ(Run(writer, PI::OP_FORCE_WRITE_ACCESS), PI::ERR_SUCCESS);
    const auto deleted = [](const std::vector<PI::CEvent>& events) {
        return std::any_of(events.begin(), events.end(), [](const PI::CEvent& e) {
            return e.GetMessageA() == PI::EVT_LOGICALDRIVE_DELETED;
        });
    };
    const auto fetch = [&] {
        PI::COperation events;
        events.SetID(PI::OP_GET_EVENTS);
        EXPECT_EQ(reader->ExecuteOperation(gEcb.m_MPXObject.GetID(), events), PI::ERR_SUCCESS);
        return events.GetEvents();
    };
    const auto shown = [&] {
        std::vector<PI::CObject> tree;
        EXPECT_EQ(reader->GetTopology(tree, 0), PI::ERR_SUCCESS);
        return Find(tree, LOGICAL_DRIVE) != nullptr;
    };
    fetch();
    ASSERT_TRUE(shown());

    boost::filesystem::remove(Release());
    const unsigned fetches = EventFetches();
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE_LAST_LOGICAL_DRIVE);
    std::future<PI::_ERROR_CODE> removed =
        std::async(std::launch::async, [&] { return writer->ExecuteOperation(ADAPTER, remove); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (EventFetches() == fetches && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    const bool held = EventFetches() > fetches;
    // The pass holds in the topology read now.
    const bool early = held && deleted(fetch()) && shown();
    WriteText(Release(), "");
    ASSERT_TRUE(held) << "the change's pass fetched no events";
    ASSERT_EQ(removed.get(), PI::ERR_SUCCESS);
    EXPECT_FALSE(early) << "the event came while the objects still showed the logical drive";
    std::vector<PI::CEvent> events = EventsUntil(reader, PI::EVT_LOGICALDRIVE_DELETED);
    EXPECT_TRUE(early || deleted(events));
    EXPECT_FALSE(shown());
}

} // namespace
} // namespace CoreTests
