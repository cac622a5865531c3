// The core's own objects on a running core with the test plugin: remote hosts through the test
// plugin standing for the remote-host plugin (and refused without it), settings changed through a
// client's SetProperty, a run-on-all operation filling the worker table, the deletion of a task
// through its operation, and the core's rows in the object database after a topology read.
#include "CoreTestSupport.h"

#include "DatabaseDAO.h"

#include "MPX.h"
#include "MpxHosts.h"
#include "MpxModule.h"
#include "MpxTasks.h"
#include "MpxWorkers.h"
#include "RaidDataModels.h"
#include "Scb.h"
#include "Storage.h"

#include "TlxCrypt.h"
#include "TlxModule.h"
#include "TlxXml.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <regex>
#include <string>
#include <thread>
#include <tuple>
#include <utility>
#include <vector>

namespace CoreTests {
namespace {

using MPX::gEcb;
using TLX::Threading::CSyncGuard;

std::uint64_t Core(std::uint64_t local) {
    return PI::MakeObjectID(MPX::MODULE_ID, local);
}

// A new daily patrol read of the test plugin's adapter, not due for a day, so that the scheduler
// leaves it alone.
PI::CTask NewPatrolReadTask() {
    PI::CTask task;
    task.SetObjectID(PI::MakeObjectID(320, 2));
    task.SetOperationID(PI::OP_START_PATROLREAD);
    task.SetRule(MPX::RULE_KIND_DAYS);
    task.SetEveryCount(1);
    const std::uint64_t tomorrow = TLX::Misc::now() + 24ull * 3600 * 1000;
    task.SetStartTime(tomorrow);
    task.SetNextTime(tomorrow);
    return task;
}

// Makes the task as another client with write access does, on the caller's thread.
PI::_ERROR_CODE MadeByAnotherClient(PI::CTask& task) {
    MPX::IMPX* other = nullptr;
    if (createMPX(&other, false) != PI::ERR_SUCCESS)
        return PI::ERR_GENERAL;
    MPX::CInstanceHolder holder(other);
    other->Initialize({"REST", 311, false});
    const PI::_ERROR_CODE access = static_cast<MPX::IMPX_IMPL*>(other)->GetWriteAccess();
    return access != PI::ERR_SUCCESS ? access : other->SetTaskInformation(task);
}

PI::CProperty Text(std::int32_t id, const std::string& value) {
    PI::CProperty property(id, true);
    property.SetValue(value);
    return property;
}

// A host request as the clients build it: one object with the host's properties.
PI::COperation HostRequest(std::int32_t operationId, const std::string& name,
                           std::vector<PI::CProperty> more = {}) {
    PI::CObject host;
    host.GetProperties().push_back(Text(PI::PROP_NAME, name));
    for (PI::CProperty& property : more) {
        host.GetProperties().push_back(property);
    }
    PI::COperation operation;
    operation.SetID(operationId);
    operation.SetAccessType(PI::ACCESS_WRITE);
    operation.GetObjects().push_back(host);
    return operation;
}

class CoreObjectsRunTest : public ::testing::Test {
protected:
    void Start(unsigned moduleId, const std::vector<PI::CTask>& tasks = {},
               const std::string& state = {}) {
        WriteText(Bin() / "plgtest.json", StateWith(moduleId, {2}, state));
        ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        {
            CSyncGuard sg;
            gEcb.m_TasksLock.Enter(sg);
            gEcb.m_Tasks = tasks;
        }
        {
            CSyncGuard sg;
            gEcb.m_ServerLock.Enter(sg);
            gEcb.m_HostObjects.clear();
            gEcb.m_HostContainer.GetChildren().clear();
        }
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        ASSERT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        MPX::IMPX* instance = nullptr;
        ASSERT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
        m_Holder.reset(instance);
        instance->Initialize({"REST", 311, false});
        m_Client = static_cast<MPX::IMPX_IMPL*>(instance);
    }
    void TearDown() override {
        m_Holder.reset();
        {
            CSyncGuard sg;
            gEcb.m_TasksLock.Enter(sg);
            gEcb.m_Tasks.clear();
        }
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
        EXPECT_EQ(m_Result, 133u);
    }

    PI::_ERROR_CODE Host(PI::COperation& operation) {
        return m_Client->ExecuteOperation(gEcb.m_HostContainer.GetID(), operation);
    }

    std::vector<std::string> HostNames() {
        CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        std::vector<std::string> names;
        for (const PI::CObject& host : gEcb.m_HostObjects) {
            std::string name;
            host.FindProperty(PI::PROP_NAME)->GetValue(name);
            names.push_back(name);
        }
        return names;
    }

    std::thread m_Run;
    std::atomic<unsigned> m_Result{0};
    MPX::CInstanceHolder m_Holder;
    MPX::IMPX_IMPL* m_Client = nullptr;
};

TEST_F(CoreObjectsRunTest, AHostIsAddedListedModifiedAndItsDuplicatesAreRefused) {
    Start(PI::REMOTE_HOST_MODULE_ID);
    PI::CProperty port(PI::PROP_PORT_NUMBER, true);
    port.SetValue(5989, 1, 10000, 1);
    PI::COperation add =
        HostRequest(PI::OP_ADD_SERVER, "esx1",
                    {Text(PI::PROP_FQDN, "esx1.example.com"), Text(PI::PROP_IP_ADDRESS, "10.0.0.5"),
                     port, Text(PI::PROP_USERNAME, "root"), Text(PI::PROP_PASSWORD, "hostpw"),
                     Text(PI::PROP_TYPE, "ESXi")});
    // Changes need write access.
    EXPECT_EQ(Host(add), PI::ERR_WRITE_ACCESS_DENIED);
    ASSERT_EQ(m_Client->GetWriteAccess(), PI::ERR_SUCCESS);
    ASSERT_EQ(Host(add), PI::ERR_SUCCESS);
    // The client gets the record back.
    ASSERT_EQ(add.GetObjects().size(), 1u);
    const PI::CObject& record = add.GetObjects().front();
    EXPECT_EQ(record.GetID() >> 48, 0x0202u);
    EXPECT_EQ(record.GetType(), PI::OBJ_HOST);
    EXPECT_EQ(record.GetParents(), std::vector<std::uint64_t>{gEcb.m_HostContainer.GetID()});
    EXPECT_EQ(HostNames(), std::vector<std::string>{"esx1"});

    const struct {
        const char* name;
        const char* why;
    } duplicates[] = {
        {"ESX1", "the name in other letter case"},
        {"ESX1.EXAMPLE.COM", "the qualified name"},
        {"10.0.0.5", "the address"},
        {"esx1.other.net", "the part before the first dot of the qualified name"},
    };
    for (const auto& d : duplicates) {
        PI::COperation again = HostRequest(PI::OP_ADD_SERVER, d.name);
        EXPECT_EQ(Host(again), PI::ERR_INVALID_PARAMETER) << d.why;
    }
    PI::COperation unnamed = HostRequest(PI::OP_ADD_SERVER, "");
    EXPECT_EQ(Host(unnamed), PI::ERR_INVALID_PARAMETER);
    PI::COperation two = HostRequest(PI::OP_ADD_SERVER, "esx2");
    two.GetObjects().push_back(two.GetObjects().front());
    EXPECT_EQ(Host(two), PI::ERR_INVALID_PARAMETER);
    EXPECT_EQ(HostNames(), std::vector<std::string>{"esx1"});

    // The list never shows the password.
    PI::COperation show;
    show.SetID(PI::OP_SHOW_SERVERS);
    show.GetProperties().push_back(Text(PI::PROP_STRING_PARAM, ""));
    ASSERT_EQ(Host(show), PI::ERR_SUCCESS);
    std::string xml;
    show.GetProperties().front().GetValue(xml);
    TLX::XML::xml_document document;
    ASSERT_TRUE(document.load_string(xml.c_str()));
    const TLX::XML::xml_node server = document.child("ServerList").child("Server");
    EXPECT_STREQ(server.attribute("Name").value(), "esx1");
    EXPECT_STREQ(server.attribute("Port").value(), "5989");
    EXPECT_STREQ(server.attribute("UserName").value(), "root");
    EXPECT_STREQ(server.attribute("HostType").value(), "ESXi");
    EXPECT_TRUE(server.attribute("Comment").empty());
    EXPECT_EQ(xml.find("hostpw"), std::string::npos);

    PI::COperation modify =
        HostRequest(PI::OP_MODIFY_SERVER, "ESX1", {Text(PI::HEADING_COMMENT, "rack 4")});
    ASSERT_EQ(Host(modify), PI::ERR_SUCCESS);
    EXPECT_EQ(modify.GetObjects().front().GetID(), record.GetID());
    {
        CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        ASSERT_EQ(gEcb.m_HostObjects.size(), 1u);
        std::string comment;
        ASSERT_NE(gEcb.m_HostObjects[0].FindProperty(PI::HEADING_COMMENT), nullptr);
        gEcb.m_HostObjects[0].FindProperty(PI::HEADING_COMMENT)->GetValue(comment);
        EXPECT_EQ(comment, "rack 4");
    }
    PI::COperation unknown = HostRequest(PI::OP_MODIFY_SERVER, "esx9");
    EXPECT_EQ(Host(unknown), PI::ERR_INVALID_PARAMETER);

    // Without status properties the verification text is empty.
    PI::COperation verify = HostRequest(PI::OP_VERIFY_SERVER, "esx1");
    verify.GetProperties().push_back(Text(PI::PROP_STRING_PARAM, "x"));
    ASSERT_EQ(Host(verify), PI::ERR_SUCCESS);
    std::string status;
    verify.GetProperties().front().GetValue(status);
    EXPECT_EQ(status, "");

    PI::COperation remove = HostRequest(PI::OP_DELETE_SERVER, "esx1");
    ASSERT_EQ(Host(remove), PI::ERR_SUCCESS);
    EXPECT_EQ(remove.GetObjects().front().GetID(), record.GetID());
}

// A host deleted before the core has read the plugin's topology again (a busy core) was never among
// the objects the core holds of the plugin: its record still leaves the list, and its row the
// database, once the plugin no longer reports it.
TEST_F(CoreObjectsRunTest, AHostDeletedBeforeTheCoreReadItLeavesTheListAndTheDatabase) {
    Start(PI::REMOTE_HOST_MODULE_ID);
    ASSERT_EQ(m_Client->GetWriteAccess(), PI::ERR_SUCCESS);
    {
        // The main loop waits for the plugins' lock while the host comes and goes. The save lock
        // comes first, in the core's order: the kept change of a host takes it, and so does a
        // scheduler pass before the plugins' lock.
        CSyncGuard save;
        gEcb.m_SaveConfigLock.Enter(save);
        CSyncGuard plugins;
        gEcb.m_PluginsLock.Enter(plugins);
        PI::COperation add = HostRequest(PI::OP_ADD_SERVER, "esx1");
        ASSERT_EQ(Host(add), PI::ERR_SUCCESS);
        PI::COperation remove = HostRequest(PI::OP_DELETE_SERVER, "esx1");
        ASSERT_EQ(Host(remove), PI::ERR_SUCCESS);
        EXPECT_EQ(HostNames(), std::vector<std::string>{"esx1"});
    }
    // The core's own row of the local host stays.
    auto rows = [] {
        return getDatabasePointer()
            ->getAll<RaidDataModels::Host>(
                DatabaseORM::is_equal(&RaidDataModels::Host::hostname, std::string("esx1")))
            .size();
    };
    // Both wake the main loop, which reads the plugin's topology at once; the bound only keeps a
    // regression from hanging the run.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((!HostNames().empty() || rows() != 0) && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(HostNames().empty());
    EXPECT_EQ(rows(), 0u);
    CSyncGuard hosts;
    gEcb.m_HostsLock.Enter(hosts);
    EXPECT_TRUE(gEcb.m_HostContainer.GetChildren().empty());
}

// A modify names the fields it changes: the record keeps every other field, and every read shows
// the record at once, also while the main loop has not read the remote-host plugin's objects again
// (their copy of the host is the one from before the change).
TEST_F(CoreObjectsRunTest, AModifyKeepsTheFieldsItDoesNotNameAndEveryReadShowsTheRecordAtOnce) {
    Start(PI::REMOTE_HOST_MODULE_ID);
    ASSERT_EQ(m_Client->GetWriteAccess(), PI::ERR_SUCCESS);
    PI::CProperty port(PI::PROP_PORT_NUMBER, true);
    port.SetValue(443, 1, 10000, 1);
    PI::COperation add =
        HostRequest(PI::OP_ADD_SERVER, "esx1",
                    {port, Text(PI::PROP_USERNAME, "root"), Text(PI::HEADING_COMMENT, "rack 1")});
    ASSERT_EQ(Host(add), PI::ERR_SUCCESS);
    const std::uint64_t id = add.GetObjects().front().GetID();
    // The main loop has read the plugin's objects with the host among them.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    const auto plugins = [&] {
        CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        return std::any_of(gEcb.m_CurrentObjects.begin(), gEcb.m_CurrentObjects.end(),
                           [&](const PI::CObject& o) { return o.GetID() == id; });
    };
    while (!plugins() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    ASSERT_TRUE(plugins());
    const auto text = [](const PI::CObject& host, std::int32_t property) {
        std::string value;
        if (const PI::CProperty* held = host.FindProperty(property))
            held->GetValue(value);
        return value;
    };
    const auto portOf = [](const PI::CObject& host) {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        if (const PI::CProperty* held = host.FindProperty(PI::PROP_PORT_NUMBER))
            held->GetValue(value, minimum, maximum, step);
        return value;
    };
    {
        // The main loop waits for the plugins' lock (the save lock first, in the core's order).
        CSyncGuard save;
        gEcb.m_SaveConfigLock.Enter(save);
        CSyncGuard held;
        gEcb.m_PluginsLock.Enter(held);
        PI::COperation modify =
            HostRequest(PI::OP_MODIFY_SERVER, "esx1", {Text(PI::HEADING_COMMENT, "rack 2")});
        ASSERT_EQ(Host(modify), PI::ERR_SUCCESS);
        PI::CObject read;
        ASSERT_EQ(m_Client->GetTreeObject(id, read, 0), PI::ERR_SUCCESS);
        EXPECT_EQ(text(read, PI::HEADING_COMMENT), "rack 2");
        EXPECT_EQ(text(read, PI::PROP_USERNAME), "root");
        EXPECT_EQ(portOf(read), 443);
        std::vector<PI::CObject> tree;
        ASSERT_EQ(m_Client->GetTopology(tree, 0), PI::ERR_SUCCESS);
        const auto shown = std::count_if(tree.begin(), tree.end(),
                                         [&](const PI::CObject& o) { return o.GetID() == id; });
        EXPECT_EQ(shown, 1) << "the host once, as the core keeps it";
        for (const PI::CObject& object : tree) {
            if (object.GetID() == id) {
                EXPECT_EQ(text(object, PI::HEADING_COMMENT), "rack 2");
            }
        }
    }
}

// Whether any property of the objects holds the text.
bool AnyPropertyHolds(const std::vector<PI::CObject>& objects, const std::string& text) {
    return std::any_of(objects.begin(), objects.end(), [&](const PI::CObject& object) {
        const auto& properties = object.GetProperties();
        return std::any_of(properties.begin(), properties.end(), [&](const PI::CProperty& p) {
            std::string value;
            return p.GetValue(value) == PI::ERR_SUCCESS && value.find(text) != std::string::npos;
        });
    });
}

// A host's password given in the clear, by each way a client gives it (an add, a modify, a write
// of the property): the record, the answer and every read of the tree hold it only in its stored
// form, and so do the remote-host plugin's own copies of its hosts, which report it as they were
// handed it; the plugin read the password from the stored form and logged in with it.
TEST_F(CoreObjectsRunTest, AHostsPasswordIsHeldStoredAloneAndThePluginLogsInWithIt) {
    enum class Given { ADD, MODIFY, SET_PROPERTY };
    const std::vector<std::tuple<Given, std::string, std::string>> cases{
        {Given::ADD, "esx1", "Host-pw-1"},
        {Given::MODIFY, "esx2", "Host-pw-2"},
        {Given::SET_PROPERTY, "esx3", "Host-pw-3"}};
    Start(PI::REMOTE_HOST_MODULE_ID, {},
          R"(, "hostPasswords": {"esx1": "Host-pw-1", "esx2": "Host-pw-2", "esx3": "Host-pw-3"})");
    ASSERT_EQ(m_Client->GetWriteAccess(), PI::ERR_SUCCESS);
    std::vector<std::uint64_t> ids;
    for (const auto& [given, name, secret] : cases) {
        SCOPED_TRACE(name);
        PI::COperation add =
            HostRequest(PI::OP_ADD_SERVER, name,
                        {Text(PI::PROP_PASSWORD, given == Given::ADD ? secret : "Other-pw-0")});
        ASSERT_EQ(Host(add), PI::ERR_SUCCESS);
        ids.push_back(add.GetObjects().front().GetID());
        EXPECT_FALSE(AnyPropertyHolds(add.GetObjects(), "-pw-")) << "the answer";
        if (given == Given::MODIFY) {
            PI::COperation modify =
                HostRequest(PI::OP_MODIFY_SERVER, name, {Text(PI::PROP_PASSWORD, secret)});
            ASSERT_EQ(Host(modify), PI::ERR_SUCCESS);
            EXPECT_FALSE(AnyPropertyHolds(modify.GetObjects(), "-pw-")) << "the answer";
        } else if (given == Given::SET_PROPERTY) {
            PI::CProperty password = Text(PI::PROP_PASSWORD, secret);
            ASSERT_EQ(m_Client->SetProperty(ids.back(), password), PI::ERR_SUCCESS);
        }
    }
    const auto status = [](const PI::CObject& host) {
        int value = 0;
        std::vector<int> choices;
        if (const PI::CProperty* held = host.FindProperty(PI::PROP_STATUS))
            held->GetValue(value, choices);
        return value;
    };
    // The main loop has read the plugin's objects with the hosts among them, and the host check
    // took their reports.
    const auto read = [&] {
        std::vector<PI::CObject> tree;
        m_Client->GetTopology(tree, 0);
        return tree;
    };
    const auto reported = [&](std::uint64_t id) {
        CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        return std::any_of(gEcb.m_CurrentObjects.begin(), gEcb.m_CurrentObjects.end(),
                           [&](const PI::CObject& o) { return o.GetID() == id; });
    };
    const auto connected = [&](std::uint64_t id) {
        const std::vector<PI::CObject> tree = read();
        return std::any_of(tree.begin(), tree.end(), [&](const PI::CObject& o) {
            return o.GetID() == id && status(o) == PI::VAL_OK;
        });
    };
    const auto all = [&] {
        return std::all_of(ids.begin(), ids.end(),
                           [&](std::uint64_t id) { return reported(id) && connected(id); });
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!all() && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    for (std::size_t k = 0; k < cases.size(); ++k) {
        SCOPED_TRACE(std::get<1>(cases[k]));
        EXPECT_TRUE(reported(ids[k]));
        EXPECT_TRUE(connected(ids[k])) << "the plugin logs in with the password of the stored form";
    }
    EXPECT_FALSE(AnyPropertyHolds(read(), "-pw-")) << "the tree";
    {
        CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        std::vector<PI::CObject> current;
        for (const PI::CObject& object : gEcb.m_CurrentObjects)
            current.push_back(object);
        EXPECT_FALSE(AnyPropertyHolds(current, "-pw-")) << "the plugins' objects";
    }
    CSyncGuard sg;
    gEcb.m_ServerLock.Enter(sg);
    ASSERT_EQ(gEcb.m_HostObjects.size(), cases.size());
    for (const auto& [given, name, secret] : cases) {
        SCOPED_TRACE(name);
        const auto record = std::find_if(
            gEcb.m_HostObjects.begin(), gEcb.m_HostObjects.end(), [&](const PI::CObject& host) {
                std::string held;
                return host.FindProperty(PI::PROP_NAME)->GetValue(held) == PI::ERR_SUCCESS &&
                       held == name;
            });
        ASSERT_NE(record, gEcb.m_HostObjects.end());
        std::string stored, password;
        ASSERT_NE(record->FindProperty(PI::PROP_PASSWORD), nullptr);
        record->FindProperty(PI::PROP_PASSWORD)->GetValue(stored);
        EXPECT_EQ(stored.rfind("ENC1(", 0), 0u) << stored;
        TLX::Crypt::CAES().Decrypt(stored, password);
        EXPECT_EQ(password, secret);
    }
}

TEST_F(CoreObjectsRunTest, WithoutTheRemoteHostPluginHostChangesAreRefused) {
    Start(320);
    ASSERT_EQ(m_Client->GetWriteAccess(), PI::ERR_SUCCESS);
    PI::COperation add = HostRequest(PI::OP_ADD_SERVER, "esx1");
    EXPECT_EQ(Host(add), PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_TRUE(HostNames().empty());
    // Through the system object as well.
    PI::COperation handle = HostRequest(PI::OP_HANDLE_HOST, "esx1");
    EXPECT_EQ(m_Client->ExecuteOperation(gEcb.m_SystemObject.GetID(), handle),
              PI::ERR_NO_SUPPORTED_HARDWARE);
    EXPECT_TRUE(HostNames().empty());
}

TEST(HostOrder, AddressesCompareByTheirNumbersAndNamesByTheirBytes) {
    auto host = [](const std::string& name) {
        PI::CObject object;
        object.GetProperties().push_back(Text(PI::PROP_NAME, name));
        return object;
    };
    const struct {
        const char* a;
        const char* b;
        bool less;
    } cases[] = {
        {"10.0.0.3", "10.0.0.20", true}, {"10.0.0.20", "10.0.0.3", false},
        {"fe80::2", "fe80::10", true},   {"esx-b", "esx-a", false},
        {"esx-a", "esx-b", true},        {"10.0.0.3", "10.0.0.3", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(MPX::HostLess(host(c.a), host(c.b)), c.less) << c.a << " < " << c.b;
    }
}

TEST_F(CoreObjectsRunTest, ASettingChangedByAClientNeedsWriteAccessAndRaisesTheChangeCount) {
    Start(320);
    PI::CProperty poll(PI::PROP_POLL_INTERVAL, true);
    poll.SetValue(9, 2, 255, 1);
    EXPECT_EQ(m_Client->SetProperty(gEcb.m_MPXObject.GetID(), poll), PI::ERR_WRITE_ACCESS_DENIED);
    ASSERT_EQ(m_Client->GetWriteAccess(), PI::ERR_SUCCESS);
    std::uint64_t before = 0;
    {
        CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        before = gEcb.m_MPXObject.GetChangeCount();
    }
    ASSERT_EQ(m_Client->SetProperty(gEcb.m_MPXObject.GetID(), poll), PI::ERR_SUCCESS);
    {
        CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        EXPECT_GT(gEcb.m_MPXObject.GetChangeCount(), before);
    }
    PI::CProperty read(PI::PROP_POLL_INTERVAL, false);
    ASSERT_EQ(m_Client->GetProperty(gEcb.m_MPXObject.GetID(), read), PI::ERR_SUCCESS);
    int value = 0, minimum = 0, maximum = 0, step = 0;
    read.GetValue(value, minimum, maximum, step);
    EXPECT_EQ(value, 9);
    EXPECT_NE(ReadText(Bin() / "vxcore.ini").find("PollInterval"), std::string::npos);
    // The write-access property tells the asking instance.
    PI::CProperty access(PI::PROP_WRITE_ACCESS, false);
    ASSERT_EQ(m_Client->GetProperty(gEcb.m_MPXObject.GetID(), access), PI::ERR_SUCCESS);
    bool held = false;
    access.GetValue(held);
    EXPECT_TRUE(held);
}

TEST_F(CoreObjectsRunTest, APatrolReadOnTheSystemFillsTheWorkerTableAndASecondStartIsBusy) {
    Start(320);
    PI::COperation start;
    start.SetID(PI::OP_START_PATROLREAD);
    PI::CProperty concurrent(PI::PROP_BOOLEAN_PARAM, true);
    concurrent.SetValue(true);
    // Without its flag the operation is refused.
    EXPECT_EQ(m_Client->ExecuteOperation(gEcb.m_SystemObject.GetID(), start),
              PI::ERR_INVALID_PARAMETER);
    start.GetProperties().push_back(concurrent);
    ASSERT_EQ(m_Client->ExecuteOperation(gEcb.m_SystemObject.GetID(), start), PI::ERR_SUCCESS);
    {
        CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        const MPX::WorkerJob& job = gEcb.m_WorkerJobs[MPX::JOB_PATROL_READ];
        EXPECT_EQ(job.m_Targets, std::vector<std::uint64_t>{PI::MakeObjectID(320, 2)});
        EXPECT_EQ(job.m_RunMode, PI::VAL_CONCURRENT);
    }
    if (MPX::JobWorkerRunning(MPX::JOB_PATROL_READ)) {
        EXPECT_EQ(m_Client->CheckOperation(gEcb.m_SystemObject.GetID(), start),
                  PI::ERR_ADAPTER_BUSY);
    }
    // Nothing to calibrate: the machine has no battery.
    PI::COperation recalibrate;
    recalibrate.SetID(PI::OP_RECALIBRATION);
    recalibrate.GetProperties().push_back(concurrent);
    EXPECT_EQ(m_Client->ExecuteOperation(gEcb.m_SystemObject.GetID(), recalibrate),
              PI::ERR_NO_SUPPORTED_HARDWARE);
}

TEST_F(CoreObjectsRunTest, DeleteTaskRemovesAnEditableTaskAndLeavesAFixedOne) {
    Start(320);
    ASSERT_EQ(m_Client->GetWriteAccess(), PI::ERR_SUCCESS);
    PI::CTask editable, fixed;
    editable.SetID(Core(40));
    editable.SetEditable(true);
    fixed.SetID(Core(41));
    fixed.SetEditable(false);
    // Each names its object as a stored task does: the core forgets a task without one whenever
    // it reads the tasks' properties, which its own threads may do at any time.
    for (PI::CTask* task : {&editable, &fixed}) {
        task->SetObjectPath("Adapter 2");
        task->SetObjectID(PI::MakeObjectID(320, 2));
        task->SetObjectIDInternal("PLGTEST:0");
    }
    // Added to what the start made: the core's own tasks (the snapshot's) may still be coming.
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks.push_back(editable);
        gEcb.m_Tasks.push_back(fixed);
    }
    PI::COperation remove;
    remove.SetID(PI::OP_DELETE_TASK);
    remove.SetAccessType(PI::ACCESS_WRITE);
    EXPECT_EQ(m_Client->ExecuteOperation(Core(41), remove), PI::ERR_SUCCESS);
    EXPECT_EQ(m_Client->ExecuteOperation(Core(40), remove), PI::ERR_SUCCESS);
    CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    const auto count = [&](std::uint64_t id) {
        return std::count_if(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                             [&](const PI::CTask& task) { return task.GetID() == id; });
    };
    EXPECT_EQ(count(Core(40)), 0);
    EXPECT_EQ(count(Core(41)), 1);
}

TEST_F(CoreObjectsRunTest, TheCoresRowsAreThereAfterTheStartWithTheTasksOfANewDatabase) {
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    for (auto remove : {+[](DatabaseORM::storage_t& s) { s.removeAll<RaidDataModels::Manager>(); },
                        +[](DatabaseORM::storage_t& s) { s.removeAll<RaidDataModels::Log>(); },
                        +[](DatabaseORM::storage_t& s) { s.removeAll<RaidDataModels::System>(); },
                        +[](DatabaseORM::storage_t& s) { s.removeAll<RaidDataModels::Task>(); }}) {
        remove(*storage);
    }
    MPX::ForgetDatabaseState();
    // A task the start finds in a database that has no row for it. It names its object as a
    // stored task does: the core forgets a task whose object it cannot find.
    PI::CTask task;
    task.SetID(Core(31));
    task.SetName("Check");
    task.SetObjectPath("Adapter 2");
    task.SetObjectID(PI::MakeObjectID(320, 2));
    task.SetObjectIDInternal("PLGTEST:0");
    Start(320, {task});
    // The rows follow the plugins' start, and a task's row may come before the core's own rows;
    // an event's row follows its write into the event log file: a bounded wait for all of them.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while ((storage->getAll<RaidDataModels::Task>().empty() ||
            storage->getAll<RaidDataModels::Event>().empty() ||
            storage->getAll<RaidDataModels::Log>().size() < 3u ||
            storage->getAll<RaidDataModels::Manager>().empty() ||
            storage->getAll<RaidDataModels::System>().empty()) &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(storage->getAll<RaidDataModels::Manager>().size(), 1u);
    EXPECT_EQ(storage->getAll<RaidDataModels::Log>().size(), 3u);
    EXPECT_EQ(storage->getAll<RaidDataModels::System>().size(), 1u);
    const auto tasks = storage->getAll<RaidDataModels::Task>();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].name, "Check");
    EXPECT_FALSE(storage->getAll<RaidDataModels::Event>().empty());
}

TEST_F(CoreObjectsRunTest, ATopologyReadWritesTheCoresRowsAndKeepsThemOneEach) {
    Start(320);
    // The core adds its snapshot task a moment after it is operational; the task list is set
    // below once that has happened, so that the core does not add to it meanwhile.
    auto taskCount = [] {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        return gEcb.m_Tasks.size();
    };
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (taskCount() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(taskCount(), 1u);
    std::vector<PI::CObject> tree;
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    const auto managers = storage->getAll<RaidDataModels::Manager>();
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0].name, "Velmaris Corvane");
    EXPECT_EQ(managers[0].status, "OPERATIONAL");
    const auto logs = storage->getAll<RaidDataModels::Log>();
    std::vector<std::string> types;
    for (const auto& log : logs) {
        types.push_back(log.logType);
    }
    std::sort(types.begin(), types.end());
    EXPECT_EQ(types, (std::vector<std::string>{"FILE_LOG", "MAIL_LOG", "SYSTEM_LOG"}));
    const auto systems = storage->getAll<RaidDataModels::System>();
    ASSERT_EQ(systems.size(), 1u);
    EXPECT_EQ(systems[0].internalId, static_cast<std::int64_t>(gEcb.m_SystemObject.GetID()));

    // A task made after the first synchronisation gets its row; one deleted loses it.
    PI::CTask task;
    task.SetID(Core(30));
    task.SetName("Patrol read");
    // A task always names its operation; one left undefined would match the regular round's
    // argument and be run at once.
    task.SetOperationID(PI::OP_START_PATROLREAD);
    task.SetObjectPath("Adapter 2");
    task.SetObjectID(PI::MakeObjectID(320, 2));
    task.SetObjectIDInternal("PLGTEST:0");
    // Not due for a day: the core's scheduler would otherwise run it at once, and its failed run
    // would count an error before the rows are read.
    const std::uint64_t tomorrow = TLX::Misc::now() + 24ull * 3600 * 1000;
    task.SetStartTime(tomorrow);
    task.SetNextTime(tomorrow);
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks = {task};
    }
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    const auto tasks = storage->getAll<RaidDataModels::Task>();
    ASSERT_EQ(tasks.size(), 1u);
    EXPECT_EQ(tasks[0].name, "Patrol read");
    EXPECT_EQ(tasks[0].status, "OK");
    {
        CSyncGuard sg;
        gEcb.m_TasksLock.Enter(sg);
        gEcb.m_Tasks.clear();
    }
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    EXPECT_TRUE(storage->getAll<RaidDataModels::Task>().empty());
    EXPECT_EQ(storage->getAll<RaidDataModels::Manager>().size(), 1u);
    EXPECT_EQ(storage->getAll<RaidDataModels::Manager>()[0].id, managers[0].id);
}

// A read keeps the core's rows until it has read all of the core's objects, while a client's new
// task has its row written before the answer: the read's task list, taken before the new task
// came, reaches the table after the new task's row and leaves that row where it is.
TEST_F(CoreObjectsRunTest, ARowsOfAReadThatTookTheTaskListBeforeANewTaskLeaveTheNewTasksRow) {
    Start(320);
    std::vector<PI::CObject> tree;
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    const auto rowsOf = [&](std::uint64_t id) {
        return storage
            ->getAll<RaidDataModels::Task>(
                DatabaseORM::is_equal(&RaidDataModels::Task::internalId, id))
            .size();
    };
    PI::CTask task = NewPatrolReadTask();
    {
        MPX::CCoreRows kept;
        PI::CObject scheduler;
        {
            CSyncGuard sg;
            gEcb.m_CurrentObjectsLock.Enter(sg);
            scheduler = gEcb.m_SchedulerObject;
        }
        ASSERT_EQ(m_Client->SetMPXDatabaseProperties(scheduler), PI::ERR_SUCCESS);
        // Another client makes a task meanwhile, on a thread that keeps no rows.
        PI::_ERROR_CODE made = PI::ERR_GENERAL;
        std::thread([&] { made = MadeByAnotherClient(task); }).join();
        ASSERT_EQ(made, PI::ERR_SUCCESS);
        ASSERT_EQ(rowsOf(task.GetID()), 1u);
    }
    EXPECT_EQ(rowsOf(task.GetID()), 1u);
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    EXPECT_EQ(rowsOf(task.GetID()), 1u);
}

// A read keeps the core's rows until it has read all of the core's objects, while a client's change
// of a setting has the manager's row written before its answer: the read's row, built before the
// change, reaches the table after the change's row and leaves the change in it. Before, the row
// handed over last was written, and a read right after a done change saw the value before it.
TEST_F(CoreObjectsRunTest, RowsOfAReadBuiltBeforeAChangedSettingLeaveTheChangedRow) {
    Start(320);
    std::vector<PI::CObject> tree;
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    const auto pollInterval = [&] {
        const auto managers = storage->getAll<RaidDataModels::Manager>();
        return managers.size() == 1 ? managers[0].pollInterval : -1;
    };
    PI::CObject manager;
    {
        CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        manager = gEcb.m_MPXObject;
    }
    int before = 0;
    {
        CSyncGuard config;
        gEcb.m_ConfigLock.Enter(config);
        before = static_cast<int>(gEcb.m_PollInterval);
    }
    const int changed = before == 9 ? 10 : 9;
    {
        MPX::CCoreRows kept;
        ASSERT_EQ(m_Client->SetMPXDatabaseProperties(manager), PI::ERR_SUCCESS);
        // Another client changes the setting meanwhile, on a thread that keeps no rows: its row is
        // written before it goes on.
        std::thread([&] {
            {
                CSyncGuard config;
                gEcb.m_ConfigLock.Enter(config);
                gEcb.m_PollInterval = static_cast<std::uint32_t>(changed);
            }
            EXPECT_EQ(m_Client->SetMPXDatabaseProperties(manager), PI::ERR_SUCCESS);
        }).join();
        ASSERT_EQ(pollInterval(), changed);
    }
    EXPECT_EQ(pollInterval(), changed) << "the read's row, built before the change";
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    EXPECT_EQ(pollInterval(), changed);
}

// The core is operational before its start has taken the last run's tasks in. A client's new task
// that comes meanwhile waits for them: the start's snapshot task is the first task of every
// start, and a task made before would take a number of the last run and have a snapshot written
// over the last run's before it was read.
// Holds the start just before it takes the last run's tasks in, from its making until Release (or
// its end).
class CHeldStart {
public:
    CHeldStart() {
        MPX::SetBeforeLastRunHook([this] {
            std::unique_lock<std::mutex> guard(m_Lock);
            m_Held = true;
            m_Changed.notify_all();
            m_Changed.wait(guard, [this] { return m_Released; });
        });
    }
    CHeldStart(const CHeldStart&) = delete;
    CHeldStart& operator=(const CHeldStart&) = delete;
    ~CHeldStart() {
        Release();
        MPX::SetBeforeLastRunHook({});
    }
    // Whether the start has come to the hold.
    bool Reached() {
        std::unique_lock<std::mutex> guard(m_Lock);
        return m_Changed.wait_for(guard, std::chrono::seconds(60), [this] { return m_Held; });
    }
    void Release() {
        std::lock_guard<std::mutex> guard(m_Lock);
        m_Released = true;
        m_Changed.notify_all();
    }

private:
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    bool m_Held = false;
    bool m_Released = false;
};

// Waits until that many changes wait for the last run's tasks, at most a minute.
bool ChangesAwait(std::size_t count) {
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (MPX::LastRunTasksAwaited() < count && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    return MPX::LastRunTasksAwaited() >= count;
}

TEST_F(CoreObjectsRunTest, ANewTaskThatComesBeforeTheLastRunsTasksAreInWaitsForThem) {
    CHeldStart held;
    Start(320);
    ASSERT_TRUE(held.Reached());
    PI::CTask task = NewPatrolReadTask();
    std::atomic<bool> done{false};
    PI::_ERROR_CODE made = PI::ERR_GENERAL;
    std::thread creator([&] {
        made = MadeByAnotherClient(task);
        done = true;
    });
    // The create has come: it waits, or (were it let through) it has made its task.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!done && MPX::LastRunTasksAwaited() == 0 && std::chrono::steady_clock::now() < limit)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(done);
    held.Release();
    creator.join();
    ASSERT_EQ(made, PI::ERR_SUCCESS);
    CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    ASSERT_EQ(gEcb.m_Tasks.size(), 2u);
    EXPECT_EQ(gEcb.m_Tasks[0].GetOperationID(), PI::OP_WRITE_SNAPSHOT);
    EXPECT_EQ(gEcb.m_Tasks[0].GetID() & MPX::TASK_NUMBER_MASK, MPX::TASK_FIRST_NUMBER);
    EXPECT_GT(task.GetID(), gEcb.m_Tasks[0].GetID());
    EXPECT_EQ(gEcb.m_Tasks[1].GetID(), task.GetID());
}

// Two clients that make one task at the same moment (both let go when the start has the last
// run's tasks in) get one task: the second would run the operation twice at every due time, and
// the Task table holds one row of a name on an object.
TEST_F(CoreObjectsRunTest, OfTwoClientsThatMakeTheSameTaskAtOnceOneMakesIt) {
    CHeldStart held;
    Start(320);
    ASSERT_TRUE(held.Reached());
    PI::CTask first = NewPatrolReadTask();
    PI::CTask second = NewPatrolReadTask();
    PI::_ERROR_CODE made[2] = {PI::ERR_GENERAL, PI::ERR_GENERAL};
    std::thread one([&] { made[0] = MadeByAnotherClient(first); });
    std::thread other([&] { made[1] = m_Client->SetTaskInformation(second); });
    EXPECT_TRUE(ChangesAwait(2));
    held.Release();
    one.join();
    other.join();
    EXPECT_EQ(std::count(std::begin(made), std::end(made), PI::ERR_SUCCESS), 1);
    EXPECT_EQ(std::count(std::begin(made), std::end(made), PI::ERR_INVALID_PARAMETER), 1);
    CSyncGuard sg;
    gEcb.m_TasksLock.Enter(sg);
    EXPECT_EQ(std::count_if(gEcb.m_Tasks.begin(), gEcb.m_Tasks.end(),
                            [](const PI::CTask& task) {
                                return task.GetOperationID() == PI::OP_START_PATROLREAD;
                            }),
              1);
}

TEST_F(CoreObjectsRunTest, ATopologyReadWritesACoreRowOnlyWhenItsValuesChanged) {
    Start(320);
    std::vector<PI::CObject> tree;
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    // The core's rows, as any thread writes them from here on.
    std::mutex seenLock;
    std::vector<std::string> seen;
    DatabaseWrapper::DatabaseDAO::setQueryObserver([&](const std::string& sql) {
        static const std::regex coreRow(R"(^(UPDATE|INSERT)\W+(INTO\W+)?(Manager|Log|System)\b)");
        if (std::regex_search(sql, coreRow)) {
            std::lock_guard<std::mutex> lock(seenLock);
            seen.push_back(sql);
        }
    });
    auto written = [&] {
        std::lock_guard<std::mutex> lock(seenLock);
        return std::exchange(seen, {});
    };
    // The start's own changes (its status among them) may still reach the rows for a moment; once
    // they have, a read finds every row as it would write it. Without the comparison every read
    // writes all five rows again, and no read is quiet.
    bool quiet = false;
    for (int i = 0; i < 50 && !quiet; ++i) {
        written();
        ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
        quiet = written().empty();
    }
    EXPECT_TRUE(quiet);

    // A changed setting is written once, by whichever read or change comes first; the rows are
    // written under one lock, so the one after it finds the row as it would write it.
    ASSERT_EQ(m_Client->GetWriteAccess(), PI::ERR_SUCCESS);
    written();
    PI::CProperty poll(PI::PROP_POLL_INTERVAL, true);
    poll.SetValue(9, 2, 255, 1);
    ASSERT_EQ(m_Client->SetProperty(gEcb.m_MPXObject.GetID(), poll), PI::ERR_SUCCESS);
    ASSERT_EQ(m_Client->GetTopology(tree, 0x4), PI::ERR_SUCCESS);
    DatabaseWrapper::DatabaseDAO::setQueryObserver({});
    const std::vector<std::string> changed = written();
    ASSERT_EQ(changed.size(), 1u);
    EXPECT_EQ(changed[0].rfind("UPDATE", 0), 0u) << changed[0];
    EXPECT_NE(changed[0].find("Manager"), std::string::npos) << changed[0];
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    const auto managers = storage->getAll<RaidDataModels::Manager>();
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0].pollInterval, 9);
}

// A crowd of clients reading the tree at once (GUI sessions after a change, the command line among
// them): the core's rows that every read writes are written without the core's locks, so that a
// slow write holds up no log-in, log-out or read of another client, and the reads that come while
// a write runs share the next pass over the rows, which writes the newest of them.
TEST_F(CoreObjectsRunTest, ReadsAtOnceShareOnePassOverTheCoresRowsAndHoldNoLockOfTheCore) {
    Start(320);
    std::vector<PI::CObject> first;
    ASSERT_EQ(m_Client->GetTopology(first, 0x4), PI::ERR_SUCCESS);
    std::mutex lock;
    std::condition_variable changed;
    bool entered = false;
    bool released = false;
    int passes = 0;
    // The first pass from now on is held, as a slow database holds it, until the test lets it go.
    MPX::SetCoreRowsPassHook([&] {
        std::unique_lock<std::mutex> guard(lock);
        ++passes;
        if (entered) {
            return;
        }
        entered = true;
        changed.notify_all();
        changed.wait_for(guard, std::chrono::minutes(2), [&] { return released; });
    });
    const auto release = [&] {
        std::lock_guard<std::mutex> guard(lock);
        released = true;
        changed.notify_all();
    };
    std::atomic<bool> heldRead{false};
    std::thread holder([&] {
        std::vector<PI::CObject> tree;
        heldRead = m_Client->GetTopology(tree, 0x4) == PI::ERR_SUCCESS;
    });
    {
        std::unique_lock<std::mutex> guard(lock);
        EXPECT_TRUE(changed.wait_for(guard, std::chrono::seconds(60), [&] { return entered; }));
    }
    // The held pass holds none of the core's locks (another thread of the core may hold one for a
    // moment): another client's log-in and log-out, the command line's among them, go on.
    const auto takes = [](TLX::Threading::Native_OS::CCriticalSection& coreLock) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            CSyncGuard guard;
            if (coreLock.TryEnter(&guard) == 1) {
                return true;
            }
            if (std::chrono::steady_clock::now() > limit) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    };
    EXPECT_TRUE(takes(gEcb.m_CurrentObjectsLock));
    EXPECT_TRUE(takes(gEcb.m_ConfigLock));
    auto login = std::async(std::launch::async, [] {
        MPX::IMPX* other = nullptr;
        if (createMPX(&other, false) != PI::ERR_SUCCESS) {
            return false;
        }
        other->Initialize({"root", 278, false});
        releaseMPX(&other);
        return true;
    });
    EXPECT_EQ(login.wait_for(std::chrono::seconds(30)), std::future_status::ready);
    // A setting changes while the pass is held: the reads from now on have the new row.
    {
        CSyncGuard config;
        gEcb.m_ConfigLock.Enter(config);
        gEcb.m_PollInterval = 9;
    }
    constexpr int READS = 8;
    const std::size_t before = MPX::CoreRowReadsWaiting();
    std::vector<MPX::CInstanceHolder> others(READS);
    std::vector<std::thread> readers;
    std::atomic<int> read{0};
    for (MPX::CInstanceHolder& holderOfOther : others) {
        MPX::IMPX* other = nullptr;
        ASSERT_EQ(createMPX(&other, false), PI::ERR_SUCCESS);
        holderOfOther.reset(other);
        other->Initialize({"REST", 311, false});
        readers.emplace_back([&, other] {
            std::vector<PI::CObject> tree;
            if (other->GetTopology(tree, 0x4) == PI::ERR_SUCCESS) {
                ++read;
            }
        });
    }
    // Each has handed its rows over and waits for the next pass, behind the held one.
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (MPX::CoreRowReadsWaiting() < before + READS &&
           std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_GE(MPX::CoreRowReadsWaiting(), before + READS);
    release();
    for (std::thread& reader : readers) {
        reader.join();
    }
    holder.join();
    login.wait();
    MPX::SetCoreRowsPassHook({});
    EXPECT_TRUE(heldRead);
    EXPECT_EQ(read, READS);
    // One pass after the held one wrote the rows of all eight reads (a read of the core's own
    // that came after the release may have had one more).
    {
        std::lock_guard<std::mutex> guard(lock);
        EXPECT_LE(passes, 3);
    }
    auto storage = getDatabasePointer();
    ASSERT_TRUE(storage);
    const auto managers = storage->getAll<RaidDataModels::Manager>();
    ASSERT_EQ(managers.size(), 1u);
    EXPECT_EQ(managers[0].pollInterval, 9);
}

} // namespace
} // namespace CoreTests
