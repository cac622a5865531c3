// The event queue: which queued events reach the loggers and the client instances, and the row
// each queued event leaves in the object database.
#include "CoreTestSupport.h"

#include "RaidDataModels.h"
#include "Scb.h"
#include "Storage.h"

#include "TlxModule.h"
#include "TraceTestSupport.h"

#include <gtest/gtest.h>

namespace CoreTests {
namespace {

using MPX::gEcb;

PI::CEvent Event(std::int32_t message, std::uint64_t object = 1, const std::string& third = "",
                 std::uint64_t time = 0) {
    PI::CEvent event;
    event.SetMessage(message);
    event.SetID(object);
    event.SetPlaceHolder3(third);
    event.SetTimeStamp(time);
    return event;
}

std::vector<std::int32_t> Messages(const std::vector<PI::CEvent>& events) {
    std::vector<std::int32_t> messages;
    for (const PI::CEvent& event : events) {
        messages.push_back(event.GetMessageA());
    }
    return messages;
}

class EventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(InitCore(""), 1u);
        gEcb.m_RebootRequiredLogged = false;
        Introduce(m_Client, 272, true);
        Introduce(m_Snmp, 267, true);
        Introduce(m_Silent, 272, false);
        gEcb.m_Instances = {&m_Client, &m_Snmp, &m_Silent};
    }
    void TearDown() override { gEcb.m_Instances.clear(); }

    void Queue(const std::vector<PI::CEvent>& events) {
        for (const PI::CEvent& event : events) {
            gEcb.m_Events.push_back(event);
        }
    }

    MPX::IMPX_IMPL m_Client;
    MPX::IMPX_IMPL m_Snmp;
    MPX::IMPX_IMPL m_Silent;
};

TEST_F(EventsTest, EmptyQueueHandsOutNothing) {
    EXPECT_EQ(MPX::CDLL_Scb_MPX::LogEvents(), 0u);
    EXPECT_TRUE(gEcb.m_FileEvents.empty());
}

TEST_F(EventsTest, UnknownAndInternalEventsAreDroppedButCounted) {
    Queue({Event(10000), Event(10001), Event(10013)});
    EXPECT_EQ(MPX::CDLL_Scb_MPX::LogEvents(), 3u);
    EXPECT_TRUE(gEcb.m_Events.empty());
    EXPECT_EQ(Messages(gEcb.m_SystemEvents), std::vector<std::int32_t>{10013});
    EXPECT_EQ(Messages(gEcb.m_FileEvents), std::vector<std::int32_t>{10013});
    EXPECT_EQ(Messages(gEcb.m_MailEvents), std::vector<std::int32_t>{10013});
    EXPECT_EQ(Messages(m_Client.m_Events), std::vector<std::int32_t>{10013});
    EXPECT_TRUE(m_Silent.m_Events.empty());
}

TEST_F(EventsTest, TestTrapGoesOnlyToTheSnmpProvider) {
    Queue({Event(5)});
    MPX::CDLL_Scb_MPX::LogEvents();
    EXPECT_TRUE(gEcb.m_FileEvents.empty());
    EXPECT_TRUE(m_Client.m_Events.empty());
    EXPECT_EQ(Messages(m_Snmp.m_Events), std::vector<std::int32_t>{5});
}

TEST_F(EventsTest, OnlyTheFirstRebootRequiredIsHandedOutAndSetsTheStatus) {
    const std::uint64_t changes = gEcb.m_SystemObject.GetChangeCount();
    Queue({Event(10170), Event(10170)});
    MPX::CDLL_Scb_MPX::LogEvents();
    Queue({Event(10170)});
    MPX::CDLL_Scb_MPX::LogEvents();
    EXPECT_EQ(Messages(gEcb.m_FileEvents), std::vector<std::int32_t>{10170});
    EXPECT_EQ(gEcb.m_Status, MPX::STATUS_REBOOT_REQUIRED);
    EXPECT_EQ(gEcb.m_SystemObject.GetChangeCount(), changes + 1);
}

TEST_F(EventsTest, RepeatedSenseEventWithinTheDelayIsSuppressed) {
    const std::uint64_t now = TLX::Misc::now();
    gEcb.m_SenseEvents = {Event(10276, 7, "sense", now - 30000)};
    Queue({Event(10276, 7, "sense"), Event(10276, 7, "other"), Event(10276, 8, "sense")});
    MPX::CDLL_Scb_MPX::LogEvents();
    EXPECT_EQ(gEcb.m_FileEvents.size(), 2u);

    gEcb.m_FileEvents.clear();
    gEcb.m_SenseEvents = {Event(10276, 7, "sense", now - 61000)};
    Queue({Event(10276, 7, "sense")});
    MPX::CDLL_Scb_MPX::LogEvents();
    EXPECT_EQ(gEcb.m_FileEvents.size(), 1u);
}

TEST_F(EventsTest, AClientThatNeverAsksKeepsTheNewestEventsOnly) {
    // The core at the default trace level: errors.
    TlxTests::OpenTrace trace("vxcore=0x40000000\n");
    TlxTests::RingLines ring;
    std::vector<PI::CEvent> events;
    for (std::uint64_t time = 1; time <= MPX::MAX_CLIENT_EVENTS + 5; ++time) {
        events.push_back(Event(10013, 1, "", time));
    }
    Queue(events);
    MPX::CDLL_Scb_MPX::LogEvents();
    Queue({Event(10014, 1, "", MPX::MAX_CLIENT_EVENTS + 6)});
    MPX::CDLL_Scb_MPX::LogEvents();
    ASSERT_EQ(m_Client.m_Events.size(), MPX::MAX_CLIENT_EVENTS);
    EXPECT_EQ(m_Client.m_Events.front().GetTimeStamp(), 7u);
    EXPECT_EQ(m_Client.m_Events.back().GetMessageA(), 10014);
    EXPECT_EQ(gEcb.m_FileEvents.size(), MPX::MAX_CLIENT_EVENTS + 6) << "the loggers get all";
    // Each receiver's run of losses is told once; a run after a fetch is told again.
    const std::string client = "The events of client 0x110 (";
    EXPECT_EQ(ring.Count(client), 1u) << ring.All();
    EXPECT_EQ(ring.Count("The events of client 0x10b ("), 1u) << ring.All();
    PI::COperation fetch;
    ASSERT_EQ(m_Client.GetEvents(fetch), PI::ERR_SUCCESS);
    ASSERT_EQ(fetch.GetEvents().size(), MPX::MAX_CLIENT_EVENTS);
    Queue(events);
    MPX::CDLL_Scb_MPX::LogEvents();
    EXPECT_EQ(ring.Count(client), 2u) << ring.All();
}

TEST_F(EventsTest, EveryEventOfAStartOfTheLargestMachineReachesEachClient) {
    // An event for each drive of 32 adapters of 256 drives, and those of the adapters.
    std::vector<PI::CEvent> events;
    for (std::uint64_t time = 1; time <= 32 * 256 + 64; ++time) {
        events.push_back(Event(10013, 1, "", time));
    }
    TlxTests::OpenTrace trace("vxcore=0x40000000\n");
    TlxTests::RingLines ring;
    Queue(events);
    MPX::CDLL_Scb_MPX::LogEvents();
    EXPECT_EQ(m_Client.m_Events.size(), events.size());
    EXPECT_EQ(m_Snmp.m_Events.size(), events.size());
    EXPECT_EQ(ring.Count("are full"), 0u) << ring.All();
}

TEST_F(EventsTest, RestartEventsAreHandedOutOnceAndNotToTheSnmpProvider) {
    gEcb.m_RestartEvents = {Event(10600)};
    MPX::CDLL_Scb_MPX::LogEvents();
    MPX::CDLL_Scb_MPX::LogEvents();
    EXPECT_EQ(Messages(gEcb.m_FileEvents), std::vector<std::int32_t>{10600});
    EXPECT_EQ(Messages(m_Client.m_Events), std::vector<std::int32_t>{10600});
    EXPECT_TRUE(m_Snmp.m_Events.empty());
    EXPECT_EQ(gEcb.m_RestartEvents.size(), 1u);
}

// A restart event appended after a client took the others (a plugin that failed its start, while
// the SNMP provider already asked) is kept in the event log file and gets its row all the same,
// each once.
TEST_F(EventsTest, ARestartEventAppendedAfterAClientTookTheOthersIsKeptOnce) {
    gEcb.m_RestartEventsTaken = false;
    gEcb.m_RestartEvents = {Event(10600, 1, "", 1)};
    PI::COperation taken;
    ASSERT_EQ(m_Client.GetRestartEvents(taken), PI::ERR_SUCCESS);
    ASSERT_EQ(taken.GetEvents().size(), 1u);
    gEcb.m_RestartEvents.push_back(Event(10680, 1, "", 2));
    MPX::CDLL_Scb_MPX::LogEvents();
    MPX::CDLL_Scb_MPX::LogEvents();
    ASSERT_EQ(Messages(gEcb.m_FileEvents), (std::vector<std::int32_t>{10600, 10680}));
    EXPECT_NE(gEcb.m_FileEvents[1].GetRecordID(), 0u);
    EXPECT_NE(gEcb.m_FileEvents[0].GetRecordID(), gEcb.m_FileEvents[1].GetRecordID());
    const auto rows = getDatabasePointer()->getAll<RaidDataModels::Event>(
        DatabaseORM::is_equal(&RaidDataModels::Event::eventId, std::string("10680")));
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(static_cast<std::uint64_t>(rows[0].id), gEcb.m_FileEvents[1].GetRecordID());
    gEcb.m_RestartEventsTaken = false;
}

// The row, which REST and the GUI show, comes once the event is handed to the event log file: a
// queued event is shown nowhere yet.
TEST_F(EventsTest, QueuedEventIsStoredAsARowOfTheEventTableOnceHandedToTheLog) {
    PI::CEvent event = Event(10013, PI::MakeObjectID(320, 2));
    event.SetSource("unit-test-source");
    event.SetSeverity(PI::SEVERITY_ERROR);
    {
        TLX::Threading::CSyncGuard sg;
        gEcb.m_EventsLock.Enter(sg);
        MPX::IMPX_IMPL::PushEvent(event);
    }
    EXPECT_EQ(gEcb.m_Events.size(), 1u);
    const auto query = [] {
        return getDatabasePointer()->getAll<RaidDataModels::Event>(
            DatabaseORM::is_equal(&RaidDataModels::Event::source, std::string("unit-test-source")));
    };
    EXPECT_TRUE(query().empty());
    const std::uint64_t id = gEcb.m_Events[0].GetRecordID();
    EXPECT_NE(id, 0u);
    MPX::CDLL_Scb_MPX::LogEvents();
    ASSERT_EQ(Messages(gEcb.m_FileEvents), std::vector<std::int32_t>{10013});
    EXPECT_EQ(gEcb.m_FileEvents[0].GetRecordID(), id);
    auto rows = query();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(static_cast<std::uint64_t>(rows[0].id), id);
    EXPECT_EQ(rows[0].eventId, "10013");
    EXPECT_EQ(rows[0].severity, "Error");
    EXPECT_NE(rows[0].message.find("BBU failed"), std::string::npos);
}

} // namespace
} // namespace CoreTests
