// The client interface without a running core: the instance limit and the creation throttle, the
// refusal while the core stops, the release, the login and logout of the remote user interface,
// the idle delay after the last client, write access, and the three ways clients fetch events.
#include "CoreTestSupport.h"

#include "MPX.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "Scb.h"

#include "DpFramework.h"

#include "TlxThreadCB.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace CoreTests {
namespace {

using MPX::gEcb;

// No logger switched on: the core may end its run when idle.
const std::string NO_LOGGING = "[Logging]\nSystemLogging=disabled\nFileLogging=disabled\n";

class ClientTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitCore(NO_LOGGING), 1u);
        MPX::SetClientClock(&m_Clock);
    }
    void TearDown() override {
        for (MPX::IMPX*& instance : m_Created) {
            releaseMPX(&instance);
        }
        MPX::SetClientClock(nullptr);
        gEcb.m_TerminatePending = false;
        gEcb.m_TerminateRun = false;
    }

    MPX::IMPX_IMPL* Create(const std::string& name, std::uint32_t moduleId, bool events) {
        MPX::IMPX* instance = nullptr;
        EXPECT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
        if (instance == nullptr) {
            return nullptr;
        }
        instance->Initialize({name, moduleId, events});
        m_Created.push_back(instance);
        return static_cast<MPX::IMPX_IMPL*>(instance);
    }

    // The events the core queued, taken out of its queue.
    static std::vector<PI::CEvent> TakeQueued() {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        std::vector<PI::CEvent> events;
        events.swap(gEcb.m_Events);
        return events;
    }

    PI::_ERROR_CODE Run(MPX::IMPX* instance, std::int32_t operationId) {
        PI::COperation operation;
        operation.SetID(operationId);
        return instance->ExecuteOperation(gEcb.m_MPXObject.GetID(), operation);
    }

    CTestClock m_Clock;
    std::vector<unsigned> m_Sleeps;
    std::vector<MPX::IMPX*> m_Created;
};

TEST_F(ClientTest, TwentySixInstancesAreGivenTheTwentySeventhIsRefusedUnlessUnlimited) {
    m_Clock.m_OnSleep = [this](unsigned ms) { m_Sleeps.push_back(ms); };
    for (int i = 0; i < 26; ++i) {
        MPX::IMPX* instance = nullptr;
        ASSERT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS) << i;
        m_Created.push_back(instance);
    }
    MPX::IMPX* refused = reinterpret_cast<MPX::IMPX*>(&m_Clock);
    EXPECT_EQ(createMPX(&refused, false), PI::ERR_TOO_MANY_INSTANCES);
    EXPECT_EQ(refused, nullptr);
    MPX::IMPX* unlimited = nullptr;
    EXPECT_EQ(createMPX(&unlimited, true), PI::ERR_SUCCESS);
    ASSERT_NE(unlimited, nullptr);
    m_Created.push_back(unlimited);
    EXPECT_EQ(gEcb.m_Instances.size(), 27u);
    // From the 16th instance on each creation waits a second more; from the 19th ten more.
    const std::vector<unsigned> expected = {1000,  2000,  3000,  14000, 15000, 16000,
                                            17000, 18000, 19000, 20000, 21000, 22000};
    EXPECT_EQ(m_Sleeps, expected);
}

// Unlimited instances (each GUI session holds one) neither take an ordinary client's place nor
// make it wait: beside 30 of them the command line gets its instance at once, and 26 ordinary
// instances are still given. An unlimited creation counts every instance and waits.
TEST_F(ClientTest, UnlimitedInstancesNeitherCrowdOutNorSlowDownOrdinaryClients) {
    m_Clock.m_OnSleep = [this](unsigned ms) { m_Sleeps.push_back(ms); };
    for (int i = 0; i < 30; ++i) {
        MPX::IMPX* session = nullptr;
        ASSERT_EQ(createMPX(&session, true), PI::ERR_SUCCESS) << i;
        m_Created.push_back(session);
    }
    ASSERT_EQ(m_Sleeps.size(), 15u);
    m_Sleeps.clear();
    for (int i = 0; i < 15; ++i) {
        MPX::IMPX* client = nullptr;
        ASSERT_EQ(createMPX(&client, false), PI::ERR_SUCCESS) << i;
        m_Created.push_back(client);
    }
    EXPECT_TRUE(m_Sleeps.empty());
    for (int i = 15; i < 26; ++i) {
        MPX::IMPX* client = nullptr;
        ASSERT_EQ(createMPX(&client, false), PI::ERR_SUCCESS) << i;
        m_Created.push_back(client);
    }
    MPX::IMPX* refused = nullptr;
    EXPECT_EQ(createMPX(&refused, false), PI::ERR_TOO_MANY_INSTANCES);
    EXPECT_EQ(gEcb.m_Instances.size(), 56u);
}

// The pause counts the instances of the creation's own caller: two read-only accounts' agent
// sessions slow their own next ones, never root's or a third account's, and the core's own
// instances of no known caller count among themselves.
TEST_F(ClientTest, ACallersManyInstancesMakeOnlyThatCallersNextCreationWait) {
    m_Clock.m_OnSleep = [this](unsigned ms) { m_Sleeps.push_back(ms); };
    const auto create = [this](const std::string& caller, bool unlimited) {
        const DP::CCallerScope scope(caller);
        m_Sleeps.clear();
        MPX::IMPX* instance = nullptr;
        EXPECT_EQ(createMPX(&instance, unlimited), PI::ERR_SUCCESS) << caller;
        m_Created.push_back(instance);
        return m_Sleeps;
    };
    for (const char* reader : {"uid 1001", "uid 1002"})
        for (int i = 0; i < 15; ++i)
            ASSERT_TRUE(create(reader, true).empty()) << reader << " " << i;
    ASSERT_EQ(gEcb.m_Instances.size(), 30u);
    const struct {
        const char* caller;
        bool unlimited;
        std::vector<unsigned> sleeps;
    } cases[] = {
        // The 16th and 17th of one caller wait one and two seconds.
        {"uid 1001", true, {1000}},
        {"uid 1001", true, {2000}},
        {"uid 1002", true, {1000}},
        // Root, an administrator of the GUI and another account wait for nobody's.
        {"uid 0", true, {}},
        {"account:root", true, {}},
        {"uid 1003", true, {}},
        // An ordinary creation of the same caller counts its ordinary instances only.
        {"uid 1001", false, {}},
        // 34 instances of named callers: the core's own go on without a pause.
        {"", true, {}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(create(c.caller, c.unlimited), c.sleeps)
            << c.caller << (c.unlimited ? " unlimited" : " ordinary");
    // The thread's caller ends with its scope.
    EXPECT_EQ(DP::CCallerScope::Current(), "");
    for (int i = 0; i < 14; ++i)
        ASSERT_TRUE(create("", true).empty()) << i;
    EXPECT_EQ(create("", true), std::vector<unsigned>{1000});
    // The 19th of a caller (its ordinary instance among them) waits ten seconds more.
    EXPECT_EQ(create("uid 1001", true), std::vector<unsigned>{14000});
}

TEST_F(ClientTest, EveryCreationIsRefusedOnceTheCoreStops) {
    MPX::RequestStop();
    for (bool unlimited : {false, true}) {
        MPX::IMPX* instance = nullptr;
        EXPECT_EQ(createMPX(&instance, unlimited), PI::ERR_SHUTTING_DOWN);
        EXPECT_EQ(instance, nullptr);
    }
    EXPECT_TRUE(gEcb.m_Instances.empty());
}

TEST_F(ClientTest, ReleaseEmptiesThePointerAndAHolderReleasesOnEveryWayOut) {
    releaseMPX(nullptr);
    MPX::IMPX* none = nullptr;
    releaseMPX(&none);

    MPX::IMPX* instance = nullptr;
    ASSERT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
    releaseMPX(&instance);
    EXPECT_EQ(instance, nullptr);
    EXPECT_TRUE(gEcb.m_Instances.empty());

    // A client whose work fails half-way (its connection dropped) still gives its instance back.
    auto work = [] {
        MPX::IMPX* held = nullptr;
        if (createMPX(&held, false) != PI::ERR_SUCCESS) {
            return;
        }
        MPX::CInstanceHolder holder(held);
        EXPECT_EQ(gEcb.m_Instances.size(), 1u);
        throw std::runtime_error("connection dropped");
    };
    EXPECT_THROW(work(), std::runtime_error);
    EXPECT_TRUE(gEcb.m_Instances.empty());
}

TEST_F(ClientTest, TheWakeUpEventAndTheHandleAreOneEventThatOneWaitTakes) {
    MPX::IMPX_IMPL* client = Create("cli", 278, false);
    ASSERT_NE(client, nullptr);
    TLX::Threading::CEvent wakeup = client->GetWakeupEvent();
    TLX::Threading::CWaiter waiter;
    waiter << client->GetHandle();
    EXPECT_EQ(waiter.Wait(0, false), 130u);
    wakeup.Set();
    EXPECT_EQ(waiter.Wait(0, false), 1u);
    EXPECT_EQ(wakeup.Wait(0), 130u);
    client->m_Wakeup.Set();
    EXPECT_EQ(wakeup.Wait(0), 1u);
    waiter.Clear();
}

TEST_F(ClientTest, TheTreeIsUsableWhileTheCoreStartsAndEmptyOnceItFailed) {
    MPX::IMPX_IMPL* client = Create("cli", 278, false);
    ASSERT_NE(client, nullptr);
    std::vector<PI::CObject> tree(3);
    ASSERT_EQ(gEcb.m_Status, MPX::STATUS_INITIALIZING);
    EXPECT_EQ(client->GetTopology(tree, 0x4), PI::ERR_INITIALIZATION_IN_PROGRESS);
    ASSERT_EQ(tree.size(), 6u);
    EXPECT_EQ(tree[0].GetID(), gEcb.m_MPXObject.GetID());
    const std::vector<std::uint64_t> logs = {
        gEcb.m_SchedulerObject.GetID(), gEcb.m_FileLogObject.GetID(),
        gEcb.m_SystemLogObject.GetID(), gEcb.m_MailLogObject.GetID()};
    EXPECT_EQ(tree[0].GetChildren(), logs);

    for (std::int32_t status : {MPX::STATUS_FAILED, MPX::STATUS_TERMINATING}) {
        gEcb.m_Status = status;
        EXPECT_EQ(client->GetTopology(tree, 0x4), PI::ERR_GENERAL);
        EXPECT_TRUE(tree.empty());
    }
}

TEST_F(ClientTest, WithSingleSignOnTheCasAndDirectoryServersSitUnderTheSystemObject) {
    MPX::IMPX_IMPL* client = Create("cli", 278, false);
    ASSERT_NE(client, nullptr);
    const std::uint64_t directory = PI::MakeObjectID(MPX::MODULE_ID, 9);
    gEcb.m_CASState = MPX::VALUE_ENABLED;
    gEcb.m_LDAPObjects = {PI::CObject(directory, PI::OBJ_LDAP_SERVER)};
    std::vector<PI::CObject> tree;
    EXPECT_EQ(client->GetTopology(tree, 0x4), PI::ERR_INITIALIZATION_IN_PROGRESS);
    gEcb.m_CASState = MPX::VALUE_DISABLED;
    gEcb.m_LDAPObjects.clear();
    auto find = [&tree](std::uint64_t id) {
        return std::find_if(tree.begin(), tree.end(),
                            [id](const PI::CObject& o) { return o.GetID() == id; });
    };
    ASSERT_NE(find(gEcb.m_CASObject.GetID()), tree.end());
    ASSERT_NE(find(directory), tree.end());
    const auto& children = find(gEcb.m_SystemObject.GetID())->GetChildren();
    EXPECT_EQ(children, (std::vector<std::uint64_t>{gEcb.m_CASObject.GetID(), directory,
                                                    gEcb.m_MPXObject.GetID()}));
    EXPECT_EQ(find(directory)->GetParents(),
              std::vector<std::uint64_t>{gEcb.m_SystemObject.GetID()});

    EXPECT_EQ(client->GetTopology(tree, 0x4), PI::ERR_INITIALIZATION_IN_PROGRESS);
    EXPECT_EQ(find(gEcb.m_CASObject.GetID()), tree.end());
}

TEST_F(ClientTest, OnlyTheRemoteUserInterfaceLogsInAndOut) {
    MPX::IMPX_IMPL* rest = Create("REST", 311, false);
    MPX::IMPX_IMPL* user = Create("operator", MPX::REMOTE_UI_MODULE_ID, true);
    ASSERT_TRUE(rest && user);
    std::vector<PI::CEvent> events = TakeQueued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_LOGIN);
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_INFORMATION);
    EXPECT_EQ(events[0].GetID(), gEcb.m_SystemObject.GetID());
    EXPECT_EQ(events[0].GetPlaceHolder1(), "operator");
    EXPECT_FALSE(events[0].GetSource().empty());

    for (MPX::IMPX*& instance : m_Created) {
        releaseMPX(&instance);
    }
    events = TakeQueued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_LOGOUT);
    EXPECT_EQ(events[0].GetPlaceHolder1(), "operator");
}

TEST_F(ClientTest, TheLastReleaseLetsAnIdleCoreEndItsRun) {
    gEcb.m_TerminateDelay = 12;
    MPX::IMPX_IMPL* first = Create("a", 311, false);
    Create("b", 311, false);
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(gEcb.m_TerminateDelay, MPX::NO_TERMINATE_DELAY);
    releaseMPX(&m_Created[0]);
    EXPECT_EQ(gEcb.m_TerminateDelay, MPX::NO_TERMINATE_DELAY);
    releaseMPX(&m_Created[1]);
    EXPECT_EQ(gEcb.m_TerminateDelay, 300);
}

TEST_F(ClientTest, AStopThatWaitsForClientsEndsTheRunWithTheLastRelease) {
    Create("a", 311, false);
    MPX::RequestStop();
    EXPECT_TRUE(gEcb.m_TerminatePending);
    EXPECT_FALSE(gEcb.m_TerminateRun);
    releaseMPX(&m_Created[0]);
    EXPECT_TRUE(gEcb.m_TerminateRun);
}

TEST_F(ClientTest, WriteAccessHasOneHolderAndForcingItRaisesItsEvent) {
    MPX::IMPX_IMPL* a = Create("alice", 278, true);
    MPX::IMPX_IMPL* b = Create("bob", 311, true);
    ASSERT_TRUE(a && b);
    TakeQueued();
    const std::uint64_t changes = gEcb.m_MPXObject.GetChangeCount();
    const std::uint64_t plugged = PI::MakeObjectID(320, 2);
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);

    EXPECT_EQ(Run(a, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    EXPECT_EQ(Run(a, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    EXPECT_EQ(Run(b, PI::OP_GET_WRITE_ACCESS), PI::ERR_WRITE_ACCESS_DENIED);
    EXPECT_EQ(b->SetProperty(plugged, rate), PI::ERR_WRITE_ACCESS_DENIED);
    EXPECT_EQ(b->SetProperty(gEcb.m_SystemObject.GetID(), rate), PI::ERR_WRITE_ACCESS_DENIED);
    PI::COperation changing(PI::OP_LOCATE_DEVICE, 1, PI::ACCESS_WRITE, 1, 1, false, 0, 1, 1);
    EXPECT_EQ(b->ExecuteOperation(plugged, changing), PI::ERR_WRITE_ACCESS_DENIED);
    // Reads need no write access (no plugin serves the object here).
    EXPECT_EQ(b->GetProperty(plugged, rate), PI::ERR_INVALID_OBJECT_ID);
    EXPECT_TRUE(TakeQueued().empty());

    EXPECT_EQ(Run(b, PI::OP_FORCE_WRITE_ACCESS), PI::ERR_SUCCESS);
    EXPECT_TRUE(b->m_WriteAccess);
    EXPECT_FALSE(a->m_WriteAccess);
    EXPECT_EQ(a->SetProperty(plugged, rate), PI::ERR_WRITE_ACCESS_DENIED);
    std::vector<PI::CEvent> events = TakeQueued();
    ASSERT_EQ(events.size(), 1u);
    EXPECT_EQ(events[0].GetMessageA(), PI::EVT_WRITEACCESS_REVOKED);
    EXPECT_EQ(events[0].GetSeverity(), PI::SEVERITY_WARNING);
    EXPECT_EQ(events[0].GetID(), gEcb.m_MPXObject.GetID());
    EXPECT_EQ(events[0].GetPlaceHolder1(), "bob");

    // Forcing again, with no other holder, raises no event.
    EXPECT_EQ(Run(b, PI::OP_FORCE_WRITE_ACCESS), PI::ERR_SUCCESS);
    EXPECT_TRUE(TakeQueued().empty());
    EXPECT_EQ(Run(b, PI::OP_RELEASE_WRITE_ACCESS), PI::ERR_SUCCESS);
    EXPECT_EQ(Run(a, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
    // Get, get, force, release, get: the multiplexer changed five times for the clients.
    EXPECT_EQ(gEcb.m_MPXObject.GetChangeCount(), changes + 5);

    // A holder that goes leaves write access free.
    releaseMPX(&m_Created[0]);
    EXPECT_EQ(Run(b, PI::OP_GET_WRITE_ACCESS), PI::ERR_SUCCESS);
}

TEST_F(ClientTest, TasksAnswerTheirOwnChecksAndResetTheirErrorCounters) {
    MPX::IMPX_IMPL* client = Create("cli", 278, false);
    ASSERT_NE(client, nullptr);
    auto task = [](std::uint64_t number, std::uint32_t errors, std::int32_t status, bool editable,
                   std::uint64_t object) {
        PI::CTask t;
        t.SetID(PI::MakeObjectID(MPX::MODULE_ID, number));
        t.SetErrorCount(errors);
        t.SetStatus(status);
        t.SetEditable(editable);
        t.SetObjectID(object);
        return t;
    };
    const std::uint64_t plugged = PI::MakeObjectID(320, 2);
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks = {task(20, 2, PI::VAL_OK, true, plugged),
                        task(21, 2, PI::VAL_MISSING, false, plugged),
                        task(22, 0, PI::VAL_OK, true, gEcb.m_MPXObject.GetID())};
    }
    struct Case {
        std::uint64_t number;
        std::int32_t operation;
        PI::_ERROR_CODE expected;
    };
    // No plugin serves owner 320 here: what goes on to a plugin answers ERR_INVALID_OBJECT_ID.
    const Case cases[] = {
        {20, PI::OP_RESET_ERROR_COUNTERS, PI::ERR_SUCCESS},
        {20, PI::OP_DELETE_TASK, PI::ERR_SUCCESS},
        {20, PI::OP_LOCATE_DEVICE, PI::ERR_INVALID_OBJECT_ID},
        {21, PI::OP_RESET_ERROR_COUNTERS, PI::ERR_INVALID_OBJECT_ID},
        {21, PI::OP_HANDLE_TASK, PI::ERR_INVALID_OBJECT_ID},
        {22, PI::OP_START_PATROLREAD, PI::ERR_SUCCESS},
        {23, PI::OP_HANDLE_TASK, PI::ERR_INVALID_OBJECT_ID},
        {23, PI::OP_HANDLE_HOST, PI::ERR_SUCCESS},
    };
    for (const Case& c : cases) {
        PI::COperation operation;
        operation.SetID(c.operation);
        EXPECT_EQ(client->CheckOperation(PI::MakeObjectID(MPX::MODULE_ID, c.number), operation),
                  c.expected)
            << c.number << " " << c.operation;
    }

    const std::uint64_t scheduler = gEcb.m_SchedulerObject.GetChangeCount();
    PI::COperation reset;
    reset.SetID(PI::OP_RESET_ERROR_COUNTERS);
    // A core without a run keeps no snapshot: the reset is kept here.
    MPX::SetTaskKeeper([](const std::vector<PI::CTask>&) { return true; });
    for (std::uint64_t number : {20, 21}) {
        EXPECT_EQ(client->ExecuteOperation(PI::MakeObjectID(MPX::MODULE_ID, number), reset),
                  PI::ERR_SUCCESS);
    }
    MPX::SetTaskKeeper(nullptr);
    EXPECT_EQ(gEcb.m_Tasks[0].GetErrorCount(), 0u);
    EXPECT_EQ(gEcb.m_Tasks[0].GetChangeCount(), 1u);
    // A missing task keeps its count; the scheduler changed for the clients all the same.
    EXPECT_EQ(gEcb.m_Tasks[1].GetErrorCount(), 2u);
    EXPECT_EQ(gEcb.m_SchedulerObject.GetChangeCount(), scheduler + 2);
    gEcb.m_Tasks.clear();
}

TEST_F(ClientTest, ATaskOnACoreObjectRunsThroughAnInstanceOfTheCoresOwn) {
    Create("cli", 278, false);
    PI::COperation operation;
    operation.SetID(PI::OP_GET_WRITE_ACCESS);
    EXPECT_EQ(MPX::IMPX_IMPL::ExecuteTask(gEcb.m_MPXObject.GetID(), operation), PI::ERR_SUCCESS);
    EXPECT_EQ(gEcb.m_Instances.size(), 1u);
    operation.SetID(PI::OP_LOCATE_DEVICE);
    EXPECT_EQ(MPX::IMPX_IMPL::ExecuteTask(PI::MakeObjectID(320, 2), operation),
              PI::ERR_INVALID_OBJECT_ID);
}

TEST_F(ClientTest, EventsComeInTimeOrderOnceAndOnlyToClientsThatAskedForThem) {
    MPX::IMPX_IMPL* wants = Create("snmp", MPX::SNMP_MODULE_ID, true);
    MPX::IMPX_IMPL* other = Create("REST", 311, false);
    ASSERT_TRUE(wants && other);
    TakeQueued();
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        int n = 0;
        for (std::uint64_t time : {30, 10, 20, 10}) {
            PI::CEvent event;
            event.SetMessage(PI::EVT_PD_LOCATE_START);
            event.SetTimeStamp(time);
            event.SetPlaceHolder1(std::to_string(++n));
            gEcb.m_Events.push_back(event);
        }
    }
    MPX::CDLL_Scb_MPX::LogEvents();

    PI::COperation fetch;
    fetch.SetID(PI::OP_GET_EVENTS);
    fetch.GetEvents().resize(3);
    ASSERT_EQ(wants->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
    std::vector<std::string> order;
    for (const PI::CEvent& event : fetch.GetEvents()) {
        order.push_back(std::to_string(event.GetTimeStamp()) + "/" + event.GetPlaceHolder1());
    }
    EXPECT_EQ(order, (std::vector<std::string>{"10/2", "10/4", "20/3", "30/1"}));
    ASSERT_EQ(wants->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
    EXPECT_TRUE(fetch.GetEvents().empty());
    ASSERT_EQ(other->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
    EXPECT_TRUE(fetch.GetEvents().empty());
}

// The events distributed while the SNMP data provider has no client yet (it is loaded after the
// core has started) go to its first client that asks for events, the newest within the bound.
TEST_F(ClientTest, EventsBeforeTheSnmpProvidersFirstClientAreHandedToIt) {
    MPX::IMPX_IMPL* early = Create("REST", 311, true);
    ASSERT_TRUE(early);
    TakeQueued();
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        for (std::size_t n = 0; n < MPX::MAX_CLIENT_EVENTS + 2; ++n) {
            PI::CEvent event;
            event.SetMessage(PI::EVT_PD_LOCATE_START);
            event.SetTimeStamp(n);
            gEcb.m_Events.push_back(event);
        }
    }
    MPX::CDLL_Scb_MPX::LogEvents();
    // Only a client that asks for events takes them.
    MPX::IMPX_IMPL* silent = Create("snmp", MPX::SNMP_MODULE_ID, false);
    MPX::IMPX_IMPL* first = Create("snmp", MPX::SNMP_MODULE_ID, true);
    MPX::IMPX_IMPL* second = Create("snmp", MPX::SNMP_MODULE_ID, true);
    ASSERT_TRUE(silent && first && second);
    PI::COperation fetch;
    fetch.SetID(PI::OP_GET_EVENTS);
    ASSERT_EQ(first->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
    ASSERT_EQ(fetch.GetEvents().size(), MPX::MAX_CLIENT_EVENTS);
    EXPECT_EQ(fetch.GetEvents().front().GetTimeStamp(), 2u);
    for (MPX::IMPX_IMPL* other : {silent, second}) {
        ASSERT_EQ(other->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
        EXPECT_TRUE(fetch.GetEvents().empty());
    }
    // Later events go to the clients there are, as before.
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        PI::CEvent event;
        event.SetMessage(PI::EVT_PD_LOCATE_START);
        gEcb.m_Events.push_back(event);
    }
    MPX::CDLL_Scb_MPX::LogEvents();
    for (MPX::IMPX_IMPL* other : {first, second}) {
        ASSERT_EQ(other->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
        EXPECT_EQ(fetch.GetEvents().size(), 1u);
    }
    EXPECT_TRUE(gEcb.m_EarlySnmpEvents.empty());
}

TEST_F(ClientTest, RestartEventsGoToTheFirstClientThatAsksOnly) {
    MPX::IMPX_IMPL* first = Create("first", 272, true);
    MPX::IMPX_IMPL* second = Create("second", 272, true);
    ASSERT_TRUE(first && second);
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_RestartEventsLock.Enter(sg);
        gEcb.m_RestartEvents.clear();
        for (std::uint64_t time : {20, 10}) {
            PI::CEvent event;
            event.SetTimeStamp(time);
            gEcb.m_RestartEvents.push_back(event);
        }
    }
    PI::COperation fetch;
    fetch.SetID(PI::OP_GET_RESTART_EVENTS);
    ASSERT_EQ(first->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
    ASSERT_EQ(fetch.GetEvents().size(), 2u);
    EXPECT_EQ(fetch.GetEvents()[0].GetTimeStamp(), 10u);
    EXPECT_EQ(second->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
    EXPECT_TRUE(fetch.GetEvents().empty());
}

class StoredEventsTest : public ClientTest {
protected:
    void SetUp() override {
        ClientTest::SetUp();
        m_File = Root() / "RAIDLog-test.xml";
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ConfigLock.Enter(sg);
        gEcb.m_LogFilePath = m_File.string();
    }

    std::vector<PI::CEvent> Fetch(const std::string& text) {
        WriteText(m_File, text);
        MPX::IMPX_IMPL* client = Create("cli", 278, false);
        PI::COperation fetch;
        fetch.SetID(PI::OP_GET_STORED_EVENTS);
        EXPECT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
        return fetch.GetEvents();
    }

    boost::filesystem::path m_File;
};

TEST_F(StoredEventsTest, TheLastHundredEventLinesComeInFileOrder) {
    std::string text = "<EventLog>\n";
    for (int n = 1; n <= 250; ++n) {
        text += "<Event EventID=\"" + std::to_string(n) + "\" Severity=\"ERROR\" Host=\"h\"/>\n";
    }
    text += "</EventLog>\n";
    const std::vector<PI::CEvent> events = Fetch(text);
    ASSERT_EQ(events.size(), 100u);
    EXPECT_EQ(events.front().GetMessageA(), 151);
    EXPECT_EQ(events.back().GetMessageA(), 250);
    EXPECT_EQ(events.front().GetSeverity(), PI::SEVERITY_ERROR);
}

TEST_F(StoredEventsTest, EachAttributeBecomesItsField) {
    struct Case {
        std::string line;
        std::int32_t message, severity;
        std::uint64_t time;
        std::string placeholder1, placeholder6, host, details;
    };
    const Case cases[] = {
        {R"(<Event EventID="10733" Source="core" Severity="INFORMATION" Timestamp="1700000000000" Description="Old text"/>)",
         10733, 2, 1700000000000, "", "Old text", "", ""},
        {R"(<Event EventID="12" Severity="WARNING" Timestamp="5" Host="h1" InternalUse1="p1" Description="d" Details="x"/>)",
         12, 3, 5, "p1", "", "h1", "x"},
        {R"(<Event EventID="1" Severity="error"/>)", 1, 1, 0, "", "", "", ""},
    };
    for (const Case& c : cases) {
        const std::vector<PI::CEvent> events = Fetch("<EventLog>\n" + c.line + "\n</EventLog>\n");
        ASSERT_EQ(events.size(), 1u) << c.line;
        const PI::CEvent& e = events[0];
        EXPECT_EQ(e.GetMessageA(), c.message) << c.line;
        EXPECT_EQ(e.GetSeverity(), c.severity) << c.line;
        EXPECT_EQ(e.GetTimeStamp(), c.time) << c.line;
        EXPECT_EQ(e.GetPlaceHolder1(), c.placeholder1) << c.line;
        EXPECT_EQ(e.GetPlaceHolder6(), c.placeholder6) << c.line;
        EXPECT_EQ(e.GetHostName(), c.host) << c.line;
        EXPECT_EQ(e.GetDetails(), c.details) << c.line;
        EXPECT_EQ(e.GetID(), 0u) << c.line;
    }
}

// A line that holds no whole event (junk, a number that is none, a line cut short) is passed
// over: it neither becomes an event of no kind dated 1970 nor hides the events around it.
TEST_F(StoredEventsTest, ALineThatHoldsNoWholeEventIsPassedOver) {
    for (const std::string& damaged : std::vector<std::string>{
             R"(<Event EventID="12a" Severity="DEBUG" Timestamp="5"/>)",
             R"(<Event EventID="12" Severity="DEBUG" Timestamp="5x"/>)", R"(<Event broken)",
             R"(<Event EventID="12" Timestamp="5"/><Event EventID="13" Timestamp="6"/>)",
             std::string("\x01\xff junk <Event EventID=\"12\" Timestamp=\"5\"/>")}) {
        const std::vector<PI::CEvent> events =
            Fetch("<EventLog>\n<Event EventID=\"7\" Timestamp=\"1\"/>\n" + damaged +
                  "\n<Event EventID=\"8\" Timestamp=\"2\"/>\n</EventLog>\n");
        ASSERT_EQ(events.size(), 2u) << damaged;
        EXPECT_EQ(events[0].GetMessageA(), 7) << damaged;
        EXPECT_EQ(events[1].GetMessageA(), 8) << damaged;
    }
}

TEST_F(StoredEventsTest, AMissingFileGivesNoEvents) {
    boost::system::error_code ignored;
    boost::filesystem::remove(m_File, ignored);
    MPX::IMPX_IMPL* client = Create("cli", 278, false);
    PI::COperation fetch;
    fetch.SetID(PI::OP_GET_STORED_EVENTS);
    fetch.GetEvents().resize(2);
    EXPECT_EQ(client->ExecuteOperation(gEcb.m_MPXObject.GetID(), fetch), PI::ERR_SUCCESS);
    EXPECT_TRUE(fetch.GetEvents().empty());
}

} // namespace
} // namespace CoreTests
