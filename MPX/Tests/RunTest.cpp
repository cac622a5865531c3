// The core's run with the test plugin in its install tree and a clock the test advances: start-up
// to OPERATIONAL with the plugin's objects under the system object, plugins that fail, the
// numbering of the adapters of two plugins, the main loop's wake-ups, its stop and its idle stop,
// and the shutdown with client instances.
#include "CoreTestSupport.h"

#include "MpxHosts.h"
#include "MpxModule.h"
#include "MpxSnapshot.h"
#include "RaidDataModels.h"
#include "Scb.h"
#include "Storage.h"
#include "TlxLanguage.h"
#include "TlxXml.h"

#include <boost/filesystem/operations.hpp>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <future>
#include <sstream>
#include <thread>

namespace CoreTests {
namespace {

using MPX::gEcb;

const std::string ONE_PLUGIN = "[Libraries]\nLibrary=plgtest\n";

const PI::CObject* CurrentObject(std::uint64_t id) {
    for (const PI::CObject& object : gEcb.m_CurrentObjects) {
        if (object.GetID() == id) {
            return &object;
        }
    }
    return nullptr;
}

bool Contains(const std::vector<std::uint64_t>& ids, std::uint64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
}

// The adapters a plugin was handed with SET_ADAPTER_IDS: "bus:number" in the order given.
std::vector<std::string> NumberedAdapters(const std::string& journal) {
    std::vector<std::string> found;
    std::istringstream lines(ReadText(Bin() / journal));
    std::string line;
    while (std::getline(lines, line)) {
        rapidjson::Document entry;
        entry.Parse(line.c_str());
        if (entry.HasParseError() ||
            std::string(entry["command"].GetString()) != "SET_ADAPTER_IDS") {
            continue;
        }
        for (const auto& adapter : entry["adapters"].GetArray()) {
            found.push_back(std::to_string(adapter["pci"][1].GetInt()) + ":" +
                            std::to_string(adapter["number"].GetInt()));
        }
    }
    return found;
}

class RunTest : public ::testing::Test {
protected:
    void SetUp() override {
        WriteText(Bin() / "plgtest.json", BasicState());
        WriteText(Bin() / "plgtestb.json", StateWith(321, {7}));
    }
};

TEST_F(RunTest, CoreBecomesOperationalWithThePluginsObjectsUnderTheSystemObject) {
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    const std::uint64_t pluginObject = PI::MakeObjectID(320, 1);
    bool checked = false;
    CTestClock clock([&](CTestClock&, unsigned wait, unsigned) {
        if (wait != 1) {
            return;
        }
        checked = true;
        EXPECT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        EXPECT_EQ(gEcb.m_PluginCount, 1u);
        const PI::CObject* plugin = CurrentObject(pluginObject);
        ASSERT_NE(plugin, nullptr);
        EXPECT_TRUE(Contains(plugin->GetParents(), gEcb.m_MPXObject.GetID()));
        EXPECT_TRUE(Contains(gEcb.m_MPXObject.GetChildren(), pluginObject));
        EXPECT_TRUE(Contains(gEcb.m_SystemObject.GetChildren(), gEcb.m_MPXObject.GetID()));
        EXPECT_GT(gEcb.m_CurrentObjects.size(), 10u);
        EXPECT_TRUE(Mapped("plgtest.so"));
        auto hosts = getDatabasePointer()->getAll<RaidDataModels::Host>(
            DatabaseORM::is_equal(&RaidDataModels::Host::hostname, std::string("localhost")));
        EXPECT_EQ(hosts.size(), 1u);
        MPX::RequestStop();
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    EXPECT_TRUE(checked);
    EXPECT_EQ(gEcb.m_Status, MPX::STATUS_TERMINATING);
    EXPECT_EQ(gEcb.m_PluginCount, 0u);
    EXPECT_FALSE(Mapped("plgtest.so"));
}

TEST_F(RunTest, PluginsThatFailAreUnloadedAndTheirHolderGoesToTheNextLibrary) {
    // The first refuses INITIALIZE, the second is not installed, the third starts.
    WriteText(Bin() / "plgtest.json",
              StateWith(320, {5},
                        ", \"failures\": [{\"command\": 1, \"result\": "
                        "\"ERR_API_INITIALIZATION_FAILED\", \"count\": -1}]"));
    ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\nLibrary=plgmissing\nLibrary=plgtestb\n"), 1u);
    CTestClock clock([&](CTestClock&, unsigned wait, unsigned) {
        if (wait == 1) {
            EXPECT_EQ(gEcb.m_PluginCount, 1u);
            ASSERT_EQ(gEcb.m_Plugins.size(), 3u);
            EXPECT_EQ(gEcb.m_Plugins[0].m_LibraryName, "plgtestb");
            EXPECT_EQ(gEcb.m_Plugins[0].m_ModuleID, 321u);
            EXPECT_EQ(gEcb.m_Plugins[1].m_API, nullptr);
            EXPECT_FALSE(Mapped("plgtest.so"));
            EXPECT_TRUE(Mapped("plgtestb.so"));
            EXPECT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
            MPX::RequestStop();
        }
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    EXPECT_FALSE(Mapped("plgtestb.so"));
}

TEST_F(RunTest, AdaptersOfTwoPluginsAreNumberedInTheCoresOrderAndHandedToBoth) {
    WriteText(Bin() / "plgtest.json", StateWith(320, {5}));
    WriteText(Bin() / "plgtestb.json", StateWith(321, {9, 2}));
    ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n"), 1u);
    CTestClock clock([](CTestClock&, unsigned, unsigned) { MPX::RequestStop(); });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    const std::vector<std::string> expected = {"2:0", "5:1", "9:2"};
    EXPECT_EQ(NumberedAdapters("plgtest.journal"), expected);
    EXPECT_EQ(NumberedAdapters("plgtestb.journal"), expected);
}

TEST_F(RunTest, StartAndStopOfTwoPluginsWithoutClientsNeverSleep) {
    WriteText(Bin() / "plgtest.json", StateWith(320, {5}));
    WriteText(Bin() / "plgtestb.json", StateWith(321, {9}));
    ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n"), 1u);
    CTestClock clock([](CTestClock&, unsigned, unsigned) { MPX::RequestStop(); });
    std::vector<unsigned> sleeps;
    clock.m_OnSleep = [&](unsigned ms) { sleeps.push_back(ms); };
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    // The plugins start once the loggers' threads are started, whether they run yet or not (the
    // events wait in their queues), and each is unloaded when its DeInitialize returns.
    EXPECT_EQ(sleeps, std::vector<unsigned>{});
}

TEST_F(RunTest, PluginWakeUpFetchesItsEventsAndHandsThemToTheLoggers) {
    WriteText(Bin() / "plgtest.json",
              StateWith(320, {5},
                        ", \"events\": [{\"event\": \"EVT_BATTERY_FAILED\", "
                        "\"severity\": 4, \"object\": 2}]"));
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    CTestClock clock([&](CTestClock&, unsigned wait, unsigned) {
        if (wait == 3) {
            MPX::RequestStop();
        }
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    // The event log file, which the defaults switch on, has them once the run has ended.
    const std::vector<std::int32_t> logged = LoggedEvents();
    // The plugin's event woke the loop (result 1); its next wait is the 5 s of a plugin wake.
    ASSERT_GE(clock.m_Results.size(), 2u);
    EXPECT_EQ(clock.m_Results[0], 1u);
    EXPECT_EQ(clock.m_Waits[1], 5000u);
    EXPECT_TRUE(std::find(logged.begin(), logged.end(), PI::EVT_BATTERY_FAILED) != logged.end());
    EXPECT_TRUE(std::find(logged.begin(), logged.end(), PI::EVT_CORVANE_STARTED) != logged.end());
}

// The GET_EVENTS operations in a plugin's journal.
unsigned EventFetches(const std::string& journal) {
    unsigned count = 0;
    std::istringstream lines(ReadText(Bin() / journal));
    std::string line;
    while (std::getline(lines, line)) {
        count += line.find("\"operation\":50002") != std::string::npos ? 1 : 0;
    }
    return count;
}

TEST_F(RunTest, WakeUpsOfOnePluginBeforeTheLoopRunsFetchItsEventsOnce) {
    WriteText(Bin() / "plgtest.json",
              StateWith(320, {5},
                        ", \"events\": [{\"event\": \"EVT_BATTERY_FAILED\", "
                        "\"severity\": 4, \"object\": 2}]"));
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    CTestClock clock([](CTestClock&, unsigned wait, unsigned) {
        if (wait == 1) {
            // The plugin woke the core at its INITIALIZE; it does so again, and one that is not
            // loaded wakes it too.
            struct : IPLUGINAPI {
                PI::_ERROR_CODE Execute(std::uint32_t, std::uint64_t, void*) override {
                    return PI::ERR_SUCCESS;
                }
            } plugin;
            plugin.m_ModuleID = 320;
            MPX::IMPX_IMPL::Wakeup(&plugin);
            plugin.m_ModuleID = 999;
            MPX::IMPX_IMPL::Wakeup(&plugin);
        } else if (wait == 3) {
            MPX::RequestStop();
        }
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    EXPECT_EQ(EventFetches("plgtest.journal"), 1u);
}

TEST_F(RunTest, TimeOutRefreshesPropertiesEveryMinute) {
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    CTestClock clock([](CTestClock&, unsigned wait, unsigned) {
        if (wait == 4) {
            MPX::RequestStop();
        }
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    // The start event wakes the loop first; then the minute runs out and is started again.
    ASSERT_GE(clock.m_Waits.size(), 4u);
    EXPECT_EQ(clock.m_Waits[1], 60000u);
    EXPECT_EQ(clock.m_Results[1], 130u);
    EXPECT_EQ(clock.m_Waits[2], 60000u);
}

TEST_F(RunTest, IdleStopEndsTheLoopWithoutWaitsThatReturnAtOnce) {
    ASSERT_EQ(InitCore(""), 1u);
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ConfigLock.Enter(sg);
        gEcb.m_TerminateDelay = 150;
    }
    CTestClock clock;
    EXPECT_EQ(MPX::RunCore(1, clock), 1u);
    EXPECT_FALSE(clock.m_LimitReached);
    // 150 s run out in waits of at most a minute; only the last wait, which ends the loop, is 0.
    const std::vector<unsigned> expected = {60000, 60000, 30000, 0};
    EXPECT_EQ(std::vector<unsigned>(clock.m_Waits.begin() + 1, clock.m_Waits.end()), expected);
    EXPECT_LE(gEcb.m_TerminateDelay, 0);
}

TEST_F(RunTest, RunAfterAnIdleStopStartsThePluginsAgainUnderTheSameCoreObjects) {
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    auto setDelay = [](std::int32_t seconds) {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ConfigLock.Enter(sg);
        gEcb.m_TerminateDelay = seconds;
    };
    setDelay(30);
    CTestClock idle;
    EXPECT_EQ(MPX::RunCore(1, idle), 1u);
    EXPECT_FALSE(Mapped("plgtest.so"));

    // A new client gives the core its run again.
    setDelay(MPX::NO_TERMINATE_DELAY);
    const std::uint64_t pluginObject = PI::MakeObjectID(320, 1);
    CTestClock again([&](CTestClock&, unsigned wait, unsigned) {
        if (wait == 1) {
            EXPECT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
            EXPECT_TRUE(Mapped("plgtest.so"));
            const auto& children = gEcb.m_MPXObject.GetChildren();
            EXPECT_EQ(std::count(children.begin(), children.end(), pluginObject), 1);
            MPX::RequestStop();
        }
    });
    EXPECT_EQ(MPX::RunCore(0, again), 133u);
}

TEST_F(RunTest, StopWithAClientInstanceWaitsUntilTheInstanceIsReleased) {
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    MPX::IMPX_IMPL instance;
    Introduce(instance, 272, true);
    gEcb.m_Instances.push_back(&instance);
    unsigned polls = 0;
    CTestClock clock([](CTestClock&, unsigned, unsigned) { MPX::RequestStop(); });
    clock.m_OnSleep = [&](unsigned ms) {
        if (ms == 50 && ++polls == 3) {
            TLX::Threading::CSyncGuard sg;
            gEcb.m_InstancesLock.Enter(sg);
            gEcb.m_Instances.clear();
        }
    };
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    EXPECT_TRUE(gEcb.m_TerminatePending);
    EXPECT_TRUE(gEcb.m_TerminateRun);
    EXPECT_EQ(polls, 3u);
    EXPECT_EQ(instance.m_Wakeup.Wait(0), 1u);
}

TEST_F(RunTest, StopWithAnInstanceThatStaysEndsAfterFourHundredPolls) {
    ASSERT_EQ(InitCore(""), 1u);
    MPX::IMPX_IMPL instance;
    Introduce(instance, 272, true);
    gEcb.m_Instances.push_back(&instance);
    unsigned polls = 0;
    CTestClock clock([](CTestClock&, unsigned, unsigned) { MPX::RequestStop(); });
    clock.m_OnSleep = [&](unsigned ms) { polls += ms == 50 ? 1 : 0; };
    EXPECT_EQ(MPX::RunCore(1, clock), 1u);
    EXPECT_EQ(polls, 400u);
    gEcb.m_Instances.clear();
}

TEST_F(RunTest, TheHostCheckTakesOverTheHostStatesAndPublishesTheHostTable) {
    // The test plugin stands for the remote-host plugin; the server list names one host.
    std::string state = BasicState();
    state.replace(state.find("\"moduleId\": 320"), 15, "\"moduleId\": 296");
    WriteText(Bin() / "plgtest.json", state);
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    WriteText(Bin() / "server.xml",
              "<ServerList><Server Name=\"esx01.example\" Port=\"5989\"/></ServerList>");
    struct CForget {
        // The install tree is the process's: the next test's run must not find the host.
        ~CForget() {
            boost::system::error_code ignored;
            boost::filesystem::remove(Bin() / "server.xml", ignored);
        }
    } forget;
    std::atomic<unsigned> result{0};
    std::thread run([&] { result = MPX::RunCore(1, MPX::SystemClock()); });
    // The run ends on every way out of the test.
    struct CStop {
        std::thread& m_Run;
        ~CStop() {
            if (m_Run.joinable()) {
                MPX::RequestStop();
                m_Run.join();
            }
        }
    } stop{run};
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gEcb.m_Status != MPX::STATUS_OPERATIONAL && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
    std::uint64_t host = 0;
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        ASSERT_EQ(gEcb.m_HostObjects.size(), 1u);
        host = gEcb.m_HostObjects[0].GetID();
    }
    const auto status = [host] {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        int value = 0;
        std::vector<int> choices;
        for (const PI::CObject& record : gEcb.m_HostObjects) {
            if (record.GetID() == host && record.FindProperty(PI::PROP_STATUS) != nullptr) {
                record.FindProperty(PI::PROP_STATUS)->GetValue(value, choices);
            }
        }
        return value;
    };
    EXPECT_EQ(status(), PI::VAL_UNINITIALIZED);
    {
        // The plugin reaches the host: its status becomes OK.
        TLX::Threading::CSyncGuard sg;
        gEcb.m_PluginsLock.Enter(sg);
        PI::CProperty reached(PI::PROP_STATUS, false);
        reached.SetValue(static_cast<int>(PI::VAL_OK),
                         {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_ERROR, PI::VAL_INITIALIZING,
                          PI::VAL_UNINITIALIZED});
        ASSERT_EQ(gEcb.m_Plugins[0].Execute(PI::SET_PROPERTY, host, &reached), PI::ERR_SUCCESS);
        MPX::checkESXiServers_MPX(true, false);
    }
    EXPECT_EQ(status(), PI::VAL_OK);
    std::string table;
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_HostsLock.Enter(sg);
        const PI::CProperty* managed = gEcb.m_HostContainer.FindProperty(PI::PROP_MANAGED_SERVERS);
        ASSERT_NE(managed, nullptr);
        TLX::XML::xml_document document;
        ASSERT_EQ(managed->GetValue(document), PI::ERR_SUCCESS);
        TLX::XML::xml_writer_string writer(table);
        document.save(writer, "", TLX::XML::format_raw | TLX::XML::format_no_declaration);
    }
    // The additional status is still "No initialization", which the table names.
    EXPECT_EQ(table, "<Hosts><Header Type=\"id\" s1=\"30007\" s2=\"30157\" s3=\"30156\" "
                     "s4=\"30017\"/><Entry string1=\"esx01.example\" string2=\"\" "
                     "string3=\"\" string4=\"No initialization\" Status=\"OK\"/></Hosts>");
    MPX::RequestStop();
    run.join();
    EXPECT_EQ(result, 133u);
}

// The test plugin standing for the remote-host plugin, with the one host of the server list. The
// run is on a clock the test advances: the steps run on the core's own thread between two rounds
// of the main loop, so no round runs meanwhile.
class RemoteHostRunTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string state = BasicState();
        state.replace(state.find("\"moduleId\": 320"), 15, "\"moduleId\": 296");
        WriteText(Bin() / "plgtest.json", state);
        ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
        {
            TLX::Threading::CSyncGuard sg;
            gEcb.m_ServerLock.Enter(sg);
            gEcb.m_HostObjects.clear();
            gEcb.m_HostContainer.GetChildren().clear();
        }
        WriteText(Bin() / "server.xml",
                  "<ServerList><Server Name=\"esx01.example\" Port=\"5989\"/></ServerList>");
    }
    void TearDown() override {
        // The install tree is the process's: the next test's run must not find the host.
        boost::system::error_code ignored;
        boost::filesystem::remove(Bin() / "server.xml", ignored);
    }

    // The core's record of the one host.
    static PI::CObject Record() {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_ServerLock.Enter(sg);
        return gEcb.m_HostObjects.size() == 1 ? gEcb.m_HostObjects[0] : PI::CObject();
    }

    static int Status(const PI::CObject& host) {
        int value = 0;
        std::vector<int> choices;
        if (const PI::CProperty* status = host.FindProperty(PI::PROP_STATUS)) {
            status->GetValue(value, choices);
        }
        return value;
    }

    // The host table of the container, without its header.
    static std::string Entries() {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_HostsLock.Enter(sg);
        const PI::CProperty* managed = gEcb.m_HostContainer.FindProperty(PI::PROP_MANAGED_SERVERS);
        TLX::XML::xml_document document;
        if (managed == nullptr || managed->GetValue(document) != PI::ERR_SUCCESS) {
            return "no table";
        }
        std::string entries;
        for (TLX::XML::xml_node entry : document.child("Hosts").children("Entry")) {
            TLX::XML::xml_writer_string writer(entries);
            entry.print(writer, "", TLX::XML::format_raw);
        }
        return entries;
    }

    static std::uint64_t SystemChangeCount() {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_CurrentObjectsLock.Enter(sg);
        return gEcb.m_SystemObject.GetChangeCount();
    }

    // What the remote-host plugin reports of the host from now on: the record as the core built
    // it, with that status, first additional status and children, its change count raised when
    // that is news. The plugin then wakes the core, as the remote-host plugin does when a host's
    // state changed.
    void Report(const PI::CObject& record, int status, int additional,
                const std::vector<std::uint64_t>& children = {}) {
        PI::CObject host = record;
        std::vector<int> choices;
        int ignored = 0;
        PI::CProperty* held = nullptr;
        ASSERT_EQ(MPX::IMPX_IMPL::FindProperty(host, PI::PROP_STATUS, held), PI::ERR_SUCCESS);
        held->GetValue(ignored, choices);
        held->SetValue(status, choices);
        ASSERT_EQ(MPX::IMPX_IMPL::FindProperty(host, PI::PROP_ADDITIONAL_STATUS, held),
                  PI::ERR_SUCCESS);
        std::vector<int> values;
        held->GetValue(values, choices);
        held->SetValue(std::vector<int>{additional}, choices);
        host.SetChildren(children);
        if (m_Reported.GetID() != host.GetID()) {
            m_Reported = record;
        }
        host.SetChangeCount(m_Reported.GetChangeCount());
        if (!(host == m_Reported)) {
            host.IncrementChangeCount();
        }
        m_Reported = host;
        PI::COperation modify;
        modify.SetID(PI::OP_MODIFY_SERVER);
        modify.SetObjects({host});
        TLX::Threading::CSyncGuard sg;
        gEcb.m_PluginsLock.Enter(sg);
        ASSERT_EQ(
            gEcb.m_Plugins[0].Execute(PI::EXECUTE_OPERATION, gEcb.m_HostContainer.GetID(), &modify),
            PI::ERR_SUCCESS);
    }

    // The plugin reports another status of the host without waking the core.
    static void ReportQuietly(std::uint64_t host, int status) {
        PI::CProperty property(PI::PROP_STATUS, false);
        property.SetValue(status, {PI::VAL_OK, PI::VAL_WARNING, PI::VAL_ERROR, PI::VAL_INITIALIZING,
                                   PI::VAL_UNINITIALIZED});
        TLX::Threading::CSyncGuard sg;
        gEcb.m_PluginsLock.Enter(sg);
        ASSERT_EQ(gEcb.m_Plugins[0].Execute(PI::SET_PROPERTY, host, &property), PI::ERR_SUCCESS);
    }

    // The plugin's reads of its hosts with its own command, from its journal.
    static unsigned HostReads() {
        unsigned count = 0;
        std::istringstream lines(ReadText(Bin() / "plgtest.journal"));
        for (std::string line; std::getline(lines, line);) {
            count += line.rfind("{\"command\":\"11\",", 0) == 0 ? 1 : 0;
        }
        return count;
    }

    // A save of the snapshot reads the topology with the fourth flag, and so takes the hosts'
    // states over, whenever the snapshot writer or the main loop runs one: a thread of the test
    // holds the save locks meanwhile, which the saves only try.
    class CNoSaves {
    public:
        CNoSaves() {
            std::promise<void> held;
            std::future<void> taken = held.get_future();
            std::future<void> released = m_Release.get_future();
            m_Holder =
                std::thread([held = std::move(held), released = std::move(released)]() mutable {
                    TLX::Threading::CSyncGuard save, local;
                    gEcb.m_SaveConfigLock.Enter(save);
                    gEcb.m_SaveLocalConfigLock.Enter(local);
                    held.set_value();
                    released.wait();
                });
            taken.wait();
        }
        CNoSaves(const CNoSaves&) = delete;
        CNoSaves& operator=(const CNoSaves&) = delete;
        ~CNoSaves() {
            m_Release.set_value();
            m_Holder.join();
        }

    private:
        std::promise<void> m_Release;
        std::thread m_Holder;
    };

    PI::CObject m_Reported;

    // The check as the periodic refresh runs it, under the plugins' lock.
    static bool CheckWithUpdate() {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_PluginsLock.Enter(sg);
        return MPX::checkESXiServers_MPX(true, false);
    }
};

// The entry of the one host with the status word and the additional text, if any.
std::string Entry(const char* status, const std::string& additional = "") {
    return "<Entry string1=\"esx01.example\" string2=\"\" string3=\"\"" +
           (additional.empty() ? std::string() : " string4=\"" + additional + "\"") + " Status=\"" +
           status + "\"/>";
}

TEST_F(RemoteHostRunTest, AWakeTakesTheHostStatesOverAndTheRefreshAlsoUpdatesThePlugin) {
    CNoSaves saves;
    unsigned phase = 0;
    std::uint64_t counted = 0;
    CTestClock clock([&](CTestClock& c, unsigned, unsigned) {
        const unsigned last = c.m_Results.empty() ? 0 : c.m_Results.back();
        const PI::CObject record = Record();
        switch (phase) {
        case 0:
            ASSERT_EQ(Status(record), PI::VAL_UNINITIALIZED);
            counted = SystemChangeCount();
            Report(record, PI::VAL_OK, PI::VAL_NORMAL);
            phase = 1;
            break;
        case 1:
            // The wake was served: the record and the table have the state, and nothing else
            // counts a change.
            if (last != 1) {
                break;
            }
            EXPECT_EQ(Status(record), PI::VAL_OK);
            EXPECT_EQ(Entries(), Entry("OK"));
            EXPECT_EQ(SystemChangeCount(), counted);
            // The host fails and comes back with a warning before the next refresh, without a
            // wake: the refresh of the properties sees only the last state, the plugin's object
            // count tells of both.
            ReportQuietly(record.GetID(), PI::VAL_ERROR);
            ReportQuietly(record.GetID(), PI::VAL_WARNING);
            phase = 2;
            break;
        case 2:
            // The periodic refresh found the change: the record has it, the plugin's objects
            // were updated and the core's objects count the change once.
            if (last != 130u) {
                break;
            }
            EXPECT_EQ(Status(record), PI::VAL_WARNING);
            EXPECT_EQ(Entries(), Entry("Warning"));
            EXPECT_EQ(SystemChangeCount(), counted + 1);
            counted = SystemChangeCount();
            phase = 3;
            break;
        case 3:
            // A refresh without a change of the host counts none.
            if (last != 130u) {
                break;
            }
            EXPECT_EQ(SystemChangeCount(), counted);
            MPX::RequestStop();
            phase = 4;
            break;
        default:
            break;
        }
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    EXPECT_FALSE(clock.m_LimitReached);
    EXPECT_EQ(phase, 4u);
}

TEST_F(RemoteHostRunTest, TheHostTableNamesEachReportedHostByItsStatusAndItsAdditionalStatus) {
    std::string notConnected;
    TLX::Language_Support::CLanguageSupport::ResolveString(40477, notConnected, false);
    ASSERT_FALSE(notConnected.empty());
    const struct {
        const char* what;
        int status;
        int additional;
        std::vector<std::uint64_t> children;
        std::string entry;
        bool applied;
    } cases[] = {
        {"reached, normal", PI::VAL_OK, PI::VAL_NORMAL, {}, Entry("OK"), true},
        {"the same again", PI::VAL_OK, PI::VAL_NORMAL, {}, Entry("OK"), false},
        {"a status no host has",
         PI::VAL_OPERATIONAL,
         PI::VAL_NORMAL_INIT,
         {},
         Entry("Uninitialized"),
         true},
        {"not connected", PI::VAL_WARNING, 40477, {}, Entry("Warning", notConnected), true},
        {"an adapter found",
         PI::VAL_WARNING,
         40477,
         {PI::MakeObjectID(296, 7)},
         Entry("Warning", notConnected),
         true},
        {"failed",
         PI::VAL_ERROR,
         40477,
         {PI::MakeObjectID(296, 7)},
         Entry("Error", notConnected),
         true},
        {"connecting",
         PI::VAL_INITIALIZING,
         PI::VAL_NORMAL,
         {PI::MakeObjectID(296, 7)},
         Entry("Initializing"),
         true},
    };
    CNoSaves saves;
    bool checked = false;
    CTestClock clock([&](CTestClock&, unsigned wait, unsigned) {
        if (wait != 1) {
            return;
        }
        checked = true;
        const PI::CObject built = Record();
        for (const auto& c : cases) {
            Report(built, c.status, c.additional, c.children);
            const std::uint64_t counted = SystemChangeCount();
            EXPECT_EQ(CheckWithUpdate(), c.applied) << c.what;
            // A change the plugin's objects took over counts for the core's objects.
            EXPECT_EQ(SystemChangeCount(), counted + (c.applied ? 1 : 0)) << c.what;
            EXPECT_EQ(Entries(), c.entry) << c.what;
            const PI::CObject record = Record();
            EXPECT_EQ(Status(record), c.status) << c.what;
            EXPECT_EQ(record.GetChildren(), c.children) << c.what;
        }
        MPX::RequestStop();
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    EXPECT_TRUE(checked);
}

TEST_F(RemoteHostRunTest, AClientsReadTakesTheHostStatesOverWithTheFourthFlagInThePluginsOwnForm) {
    CNoSaves saves;
    bool checked = false;
    CTestClock clock([&](CTestClock&, unsigned wait, unsigned) {
        if (wait != 1) {
            return;
        }
        checked = true;
        MPX::IMPX* instance = nullptr;
        ASSERT_EQ(createMPX(&instance, false), PI::ERR_SUCCESS);
        MPX::CInstanceHolder holder(instance);
        instance->Initialize({"REST", 311, false});
        const std::uint64_t host = Record().GetID();
        const auto hostIn = [host](const std::vector<PI::CObject>& objects) {
            auto found = std::find_if(objects.begin(), objects.end(),
                                      [host](const PI::CObject& o) { return o.GetID() == host; });
            return found == objects.end() ? PI::CObject() : *found;
        };
        // No round of the main loop runs meanwhile: each read asks the plugin itself.
        const unsigned reads = HostReads();
        ReportQuietly(host, PI::VAL_OK);
        std::vector<PI::CObject> objects;
        ASSERT_EQ(instance->GetTopology(objects, 0), PI::ERR_SUCCESS);
        EXPECT_EQ(Status(hostIn(objects)), PI::VAL_OK);
        EXPECT_EQ(Entries(), Entry("OK", "No initialization"));
        EXPECT_EQ(HostReads(), reads);
        ReportQuietly(host, PI::VAL_WARNING);
        ASSERT_EQ(instance->GetTopology(objects, 0x4), PI::ERR_SUCCESS);
        EXPECT_EQ(Status(hostIn(objects)), PI::VAL_WARNING);
        EXPECT_EQ(Entries(), Entry("Warning", "No initialization"));
        EXPECT_EQ(HostReads(), reads + 1);
        // The restore of the hosts asks that way before it counts the states of the hosts it
        // already has: the host that is OK again fails it no more.
        ReportQuietly(host, PI::VAL_OK);
        MPX::IMPX_IMPL restorer;
        MPX::SetHostAddPause(0);
        EXPECT_EQ(MPX::RestoreHosts(restorer, "<VelmarisCorvane/>"), PI::ERR_SUCCESS);
        EXPECT_EQ(HostReads(), reads + 2);
        EXPECT_EQ(Status(Record()), PI::VAL_OK);
        MPX::RequestStop();
    });
    EXPECT_EQ(MPX::RunCore(1, clock), 133u);
    EXPECT_TRUE(checked);
}

TEST_F(RunTest, StopBeforeTheRunStartsLeavesItAtOnce) {
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    MPX::RequestStop();
    CTestClock clock;
    EXPECT_EQ(MPX::RunCore(1, clock), 1u);
    EXPECT_TRUE(clock.m_Waits.empty());
    EXPECT_FALSE(Mapped("plgtest.so"));
}

// Plugins wake the core from their own threads and a client queues events while the loop runs on
// the system's clock; run under ThreadSanitizer too.
TEST_F(RunTest, WakeUpsFromPluginThreadsAndAStopFromAnotherThreadMeetTheLoop) {
    ASSERT_EQ(InitCore(ONE_PLUGIN), 1u);
    std::atomic<unsigned> result{0};
    std::thread run([&] { result = MPX::RunCore(1, MPX::SystemClock()); });
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (gEcb.m_Status != MPX::STATUS_OPERATIONAL && std::chrono::steady_clock::now() < limit) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_EQ(gEcb.m_Status, MPX::STATUS_OPERATIONAL);
    std::atomic<bool> busy{true};
    std::vector<std::thread> plugins;
    for (unsigned t = 0; t < 4; ++t) {
        plugins.emplace_back([&busy] {
            struct : IPLUGINAPI {
                PI::_ERROR_CODE Execute(std::uint32_t, std::uint64_t, void*) override {
                    return PI::ERR_SUCCESS;
                }
            } plugin;
            plugin.m_ModuleID = 320;
            while (busy) {
                MPX::CallPluginNotify(&MPX::IMPX_IMPL::Wakeup, &plugin);
                std::this_thread::sleep_for(std::chrono::microseconds(200));
            }
        });
    }
    // A client queues events meanwhile, as the client interface does, while the loop counts them.
    plugins.emplace_back([&busy] {
        while (busy) {
            {
                TLX::Threading::CSyncGuard sg;
                gEcb.m_EventsLock.Enter(sg);
                gEcb.m_Events.push_back(PI::CEvent());
            }
            gEcb.m_MPXEvent.Set();
            std::this_thread::sleep_for(std::chrono::microseconds(100));
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    busy = false;
    for (std::thread& t : plugins) {
        t.join();
    }
    std::thread stopper([] { MPX::RequestStop(); });
    stopper.join();
    run.join();
    EXPECT_EQ(result, 133u);
    EXPECT_FALSE(Mapped("plgtest.so"));
}

} // namespace
} // namespace CoreTests
