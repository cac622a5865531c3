// The bridge object's commands, core access, events and RAID capabilities over a core of the
// tests' own.
#include "FakeCore.h"

#include "Hublink.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace BridgeTests {

namespace {

constexpr const char* DECLARATION = "<?xml version=\"1.0\"?>\n";

class Bridge : public ::testing::Test {
protected:
    void SetUp() override {
        FakeAccess::Reset(&m_Core);
        PI::CObject multiplexer = Object(1, PI::OBJ_MULTIPLEXER);
        multiplexer.GetOperations().push_back(
            PI::COperation(PI::OP_GET_EVENTS, 6, 1, 1, 1, false, 0, 1, 1));
        m_Core.m_Objects = {multiplexer, Object(2, PI::OBJ_SYSTEM, {}, {10}),
                            Object(10, PI::OBJ_SAS_ADAPTER, {Text(PI::PROP_NAME, "A")})};
    }

    std::string Answer(const std::string& received) {
        m_Hublink.m_XMLCmd.Take(received);
        m_Hublink.AnswerCommand(m_Hublink.m_XMLCmd.Command());
        return m_Hublink.m_XMLAnswer.Text();
    }

    FakeCore m_Core;
    VXBRIDGE::CHublink m_Hublink{FakeAccess::Access()};
};

// ---- commands -----------------------------------------------------------------------------------

TEST_F(Bridge, AnAnswerTakenForSendingLeavesNoDocumentBehind) {
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    const std::string listing = Answer("ListAll");
    ASSERT_NE(listing.find("<Adapter "), std::string::npos) << listing;
    // The session sends the text it takes; what it keeps until the next command is empty.
    EXPECT_EQ(m_Hublink.m_XMLAnswer.TakeText(), listing);
    EXPECT_EQ(m_Hublink.m_XMLAnswer.Text(), DECLARATION);
    EXPECT_FALSE(m_Hublink.m_XMLAnswer.m_Document.first_child());
}

TEST_F(Bridge, CommandWordBareOrWrappedInOneElement) {
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    const std::string full = Answer("ListAll");
    EXPECT_NE(full.find("<Adapter "), std::string::npos) << full;
    EXPECT_NE(full.find("NrOfProperties="), std::string::npos) << "the full form";
    const struct {
        const char* received;
        bool full;
    } cases[] = {
        {"<VLMCmd>ListAll</VLMCmd>", true},
        {"<Command Source=\"agent\">ListAll</Command>", true},
        {"listall", false},
        {"ListAll ", false},
        {"<VLMCmd>", false},
        {"<VLMCmd></VLMCmd>", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Answer(c.received), c.full ? full : DECLARATION) << c.received;
    const std::string shortForm = Answer("<a>List</a>");
    EXPECT_NE(shortForm.find("<Adapter "), std::string::npos);
    EXPECT_EQ(shortForm.find("NrOfProperties="), std::string::npos);
    EXPECT_EQ(Answer("ReadSocket"),
              std::string(DECLARATION) + "<vxbridge Version=\"2\" ReadSocket=\"permanent\" />\n");
}

TEST_F(Bridge, CommandTextNeverBecomesMarkup) {
    // The word of the command element is the inner text as it stands: an agent cannot close the
    // element and open one with attributes of its choice.
    const std::string received =
        "<VLMCmd>ListAll</VLMCmd><VLMCmd PD0Status=\"9\" BBU0Status=\"5\">List</VLMCmd>";
    m_Hublink.m_XMLCmd.Take(received);
    EXPECT_EQ(m_Hublink.m_XMLCmd.m_Inner,
              "ListAll</VLMCmd><VLMCmd PD0Status=\"9\" BBU0Status=\"5\">List");
    EXPECT_EQ(m_Hublink.m_XMLCmd.Command(), m_Hublink.m_XMLCmd.m_Inner);
    const pugi::xpath_node_set commands = m_Hublink.m_XMLCmd.m_Document.select_nodes("//VLMCmd");
    ASSERT_EQ(commands.size(), 1u);
    EXPECT_FALSE(commands[0].node().first_attribute());
    EXPECT_EQ(Answer(received), DECLARATION);
}

// ---- the core -----------------------------------------------------------------------------------

TEST_F(Bridge, OpensTheCoreAsTheAgentBridge) {
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    EXPECT_EQ(m_Core.m_Client.m_ClientName, "vxbridge");
    EXPECT_EQ(m_Core.m_Client.m_ModuleID, 290u);
    EXPECT_TRUE(m_Core.m_Client.m_EventsWanted);
    EXPECT_EQ(m_Core.m_TopologyFlags, 4u);
    ASSERT_NE(m_Hublink.m_pSystemObject, nullptr);
    EXPECT_EQ(m_Hublink.m_pSystemObject->GetID(), 2u);
    EXPECT_EQ(m_Hublink.m_pMPXObject->GetID(), 1u);
}

TEST_F(Bridge, CoreThatIsStillStartingCountsAsReady) {
    m_Core.m_TopologyResults = {PI::ERR_INITIALIZATION_IN_PROGRESS,
                                PI::ERR_INITIALIZATION_IN_PROGRESS};
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    ASSERT_EQ(m_Hublink.GetMPXTopology(), 1u);
    EXPECT_NE(Answer("List").find("<Adapter "), std::string::npos);
}

TEST_F(Bridge, FailedOpeningsHoldNoInterface) {
    const struct {
        const char* what;
        PI::_ERROR_CODE create;
        PI::_ERROR_CODE initialize;
        std::vector<PI::_ERROR_CODE> reads;
        bool withoutSystem;
        int released;
    } cases[] = {
        {"service stopping", PI::ERR_SHUTTING_DOWN, PI::ERR_SUCCESS, {}, false, 0},
        {"initialisation refused", PI::ERR_SUCCESS, PI::ERR_GENERAL, {}, false, 1},
        {"topology refused",
         PI::ERR_SUCCESS,
         PI::ERR_SUCCESS,
         {PI::ERR_MEMORY_ERROR, PI::ERR_MEMORY_ERROR},
         false,
         1},
        {"no system object", PI::ERR_SUCCESS, PI::ERR_SUCCESS, {}, true, 1},
    };
    for (const auto& c : cases) {
        SetUp();
        FakeAccess::CreateResult = c.create;
        m_Core.m_InitializeResult = c.initialize;
        m_Core.m_TopologyResults = c.reads;
        if (c.withoutSystem)
            m_Core.m_Objects.erase(m_Core.m_Objects.begin() + 1);
        VXBRIDGE::CHublink hublink(FakeAccess::Access());
        EXPECT_EQ(hublink.OpenMPX(), 0u) << c.what;
        EXPECT_FALSE(hublink.HoldsMPX()) << c.what;
        EXPECT_EQ(FakeAccess::Released, c.released) << c.what;
        std::string text = "kept";
        hublink.GetSDT(text);
        EXPECT_EQ(text, "kept") << c.what;
    }
}

TEST_F(Bridge, FailedTopologyReadOpensTheCoreAgainAtTheNextCommand) {
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    m_Core.m_TopologyResults = {PI::ERR_GENERAL};
    bool reopened = true;
    EXPECT_EQ(m_Hublink.RefreshTopology(reopened), 0u);
    EXPECT_FALSE(reopened);
    EXPECT_FALSE(m_Hublink.HoldsMPX());
    EXPECT_EQ(FakeAccess::Released, 1);
    EXPECT_EQ(m_Hublink.ReadEvents(), 0u) << "no interface, no events";

    EXPECT_EQ(m_Hublink.RefreshTopology(reopened), 1u);
    EXPECT_TRUE(reopened);
    EXPECT_EQ(FakeAccess::Created, 2);
    EXPECT_NE(Answer("List").find("<Adapter "), std::string::npos);
    EXPECT_EQ(m_Hublink.RefreshTopology(reopened), 1u);
    EXPECT_FALSE(reopened);
    EXPECT_EQ(FakeAccess::Created, 2);
}

TEST_F(Bridge, ServiceDataIsTheFullListing) {
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    const std::string listing = Answer("ListAll");
    VXBRIDGE::CHublink service(FakeAccess::Access());
    std::string text;
    service.GetSDT(text);
    EXPECT_EQ(text, listing);
    service.GetSDT(text);
    EXPECT_EQ(text, listing);
    EXPECT_EQ(FakeAccess::Created, 2) << "the second request uses the interface it holds";
}

TEST_F(Bridge, GivesTheInterfaceBackWhenDestroyed) {
    {
        VXBRIDGE::CHublink hublink(FakeAccess::Access());
        ASSERT_EQ(hublink.OpenMPX(), 1u);
    }
    EXPECT_EQ(FakeAccess::Released, 1);
}

// ---- events -------------------------------------------------------------------------------------

PI::CEvent Event(std::int32_t number, std::uint64_t time, const std::string& first = "") {
    PI::CEvent event;
    event.SetMessage(number);
    event.SetTimeStamp(time);
    event.SetSeverity(PI::SEVERITY_WARNING);
    event.SetSource("plgtest");
    event.SetPlaceHolder1(first);
    return event;
}

std::vector<std::string> Written(const VXBRIDGE::CXmlAnswer& events) {
    std::vector<std::string> written;
    for (const pugi::xml_node& event : events.m_Document.children("Event")) {
        written.push_back(std::string(event.attribute("Type").value()) + "@" +
                          event.child("Time").text().get() + event.child("Info1").text().get());
    }
    return written;
}

TEST_F(Bridge, EventsSortedOnceEachAndOnlyTheForwardedOnes) {
    const struct {
        const char* what;
        std::vector<PI::CEvent> delivered;
        std::vector<std::string> written;
    } cases[] = {
        {"identical neighbours once", {Event(10080, 5, "x"), Event(10080, 5, "x")}, {"10080@5x"}},
        {"same time, differing: both, in delivery order",
         {Event(10081, 5, "b"), Event(10080, 5, "a")},
         {"10081@5b", "10080@5a"}},
        {"ascending time",
         {Event(10024, 9), Event(10025, 3), Event(10024, 6)},
         {"10025@3", "10024@6", "10024@9"}},
        {"equal once sorted",
         {Event(10080, 1), Event(10081, 2), Event(10080, 1)},
         {"10080@1", "10081@2"}},
        {"only forwarded numbers",
         {Event(10038, 1), Event(10039, 2), Event(11112, 3), Event(11113, 4), Event(10042, 5)},
         {"10038@1", "11112@3"}},
    };
    for (const auto& c : cases) {
        ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
        m_Core.m_Events = c.delivered;
        m_Hublink.m_XMLEvents.Clear();
        EXPECT_EQ(m_Hublink.ReadEvents(), 1u) << c.what;
        EXPECT_EQ(Written(m_Hublink.m_XMLEvents), c.written) << c.what;
        m_Hublink.ReleaseMPX();
    }
    EXPECT_EQ(m_Core.m_Executed.back(), std::make_pair(std::uint64_t{1}, std::int32_t{50002}));
}

TEST_F(Bridge, EventElement) {
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    PI::CEvent event = Event(10029, 1700000000123ULL);
    event.SetPlaceHolder1("");
    // A unit of the message tables and a device's name are UTF-8 already; an older text is not.
    event.SetPlaceHolder2("75 \xC2\xB0"
                          "C");
    event.SetPlaceHolder3("Caf\xE9");
    event.SetPlaceHolder4("Gr\xC3\xBC\xC3\x9F "
                          "\xFF");
    event.SetSource("Adapter 0");
    m_Core.m_Events = {event};
    ASSERT_EQ(m_Hublink.ReadEvents(), 1u);
    EXPECT_EQ(m_Hublink.m_XMLEvents.Text(), std::string(DECLARATION) +
                                                "<Event Type=\"10029\" Severity=\"3\">\n"
                                                "\t<Time>1700000000123</Time>\n"
                                                "\t<Info1 />\n"
                                                "\t<Info2>75 \xC2\xB0"
                                                "C</Info2>\n"
                                                "\t<Info3>Caf\xC3\xA9</Info3>\n"
                                                "\t<Info4>Gr\xC3\xBC\xC3\x9F \xC3\xBF</Info4>\n"
                                                "\t<Info5 />\n"
                                                "\t<Info6 />\n"
                                                "\t<Source>Adapter 0</Source>\n"
                                                "</Event>\n");
    m_Hublink.m_XMLEvents.Clear();
    ASSERT_EQ(m_Hublink.ReadEvents(), 1u);
    EXPECT_EQ(m_Hublink.m_XMLEvents.Text(), DECLARATION) << "everything was fetched before";
}

TEST_F(Bridge, FailedEventReadsAnswerTheirCause) {
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    m_Core.m_ExecuteResult = PI::ERR_GENERAL;
    m_Core.m_Events = {Event(10080, 1)};
    EXPECT_EQ(m_Hublink.ReadEvents(), static_cast<unsigned>(PI::ERR_GENERAL));
    EXPECT_EQ(m_Hublink.m_XMLEvents.Text(), DECLARATION);
    // A tree whose multiplexer offers no event query.
    m_Core.m_Objects.front().GetOperations().clear();
    ASSERT_EQ(m_Hublink.GetMPXTopology(), 1u);
    EXPECT_EQ(m_Hublink.ReadEvents(), 0u);
}

// ---- RAID capabilities --------------------------------------------------------------------------

PI::CLevel Level(int id, const std::vector<int>& stripes, int defaultStripe = 0) {
    PI::CLevel level(id);
    level.SetStripeSizes(stripes);
    level.SetDefaultStripeSize(defaultStripe);
    level.SetMinMemberCount(2);
    level.SetMaxMemberCount(32);
    level.SetMinSecondary(1);
    level.SetMaxSecondary(8);
    level.SetMinSize(100);
    level.SetMaxSize(5000);
    return level;
}

TEST_F(Bridge, RaidCapabilitiesOfTheAdaptersLevels) {
    PI::CLevel raid0 = Level(PI::VAL_RAID0, {PI::VAL_64K, PI::VAL_1M}, PI::VAL_64K);
    PI::CProperty write(PI::PROP_WRITE_MODE, false);
    write.SetValue(40158, {40158, 40159});
    PI::CProperty read(PI::PROP_READ_MODE, false);
    read.SetValue(40086, {40086});
    PI::CProperty unflagged(PI::PROP_CACHE_MODE, false);
    unflagged.SetValue(40088, {40088});
    unflagged.SetSupportedClients(PI::CLIENT_GUI);
    raid0.SetProperties({write, read, unflagged, Text(PI::PROP_NAME, "passed over")});
    raid0.SetHint(20100);
    m_Core.m_Levels[10] = {raid0, Level(40009, {}), Level(40021, {PI::VAL_64K})};
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    pugi::xml_document document;
    document.load_string(Answer("List").c_str());
    const pugi::xml_node adapter = document.select_node("//Adapter").node();
    const pugi::xml_node capabilities = adapter.child("RAIDCapabilities");
    EXPECT_EQ(std::string(capabilities.attribute("NrOfProperties").value()), "2");
    const pugi::xml_node first = capabilities.child("RAIDType");
    EXPECT_EQ(std::string(first.attribute("Type").value()), "RAID-0");
    EXPECT_EQ(std::string(first.attribute("NrOfProperties").value()), "12");
    const struct {
        const char* element;
        const char* text;
    } children[] = {
        {"Type", "RAID-0"},
        {"StripeSizes", "1048576, 65536"},
        {"MinimumNumberOfDisks", "2"},
        {"MaximumNumberOfDisks", "32"},
        {"MinimumNumberOfSpans", "1"},
        {"MaximumNumberOfSpans", "8"},
        {"DefaultStripeSize", "65536"},
        {"SupportedWriteMode", "\"Write Back\", \"Write Through\""},
        {"SupportedReadMode", "\"ReadAhead\""},
        {"MinimumLogicalDriveSize", "100"},
        {"MaximumLogicalDriveSize", "5000"},
        {"Hints", "\"VariableRaid6StripeSize\""},
    };
    std::vector<std::string> order;
    for (const pugi::xml_node& child : first.children())
        order.push_back(child.name());
    std::vector<std::string> expected;
    for (const auto& c : children) {
        expected.push_back(c.element);
        EXPECT_EQ(std::string(first.child(c.element).text().get()), c.text) << c.element;
    }
    EXPECT_EQ(order, expected);
    const pugi::xml_node second = first.next_sibling("RAIDType");
    EXPECT_EQ(std::string(second.child("StripeSizes").text().get()), "");
    EXPECT_EQ(std::string(second.child("DefaultStripeSize").text().get()), "0");
    EXPECT_EQ(std::string(second.child("Hints").text().get()), "");
    EXPECT_FALSE(second.next_sibling("RAIDType")) << "Concatenation is no RAID level";
    EXPECT_EQ(std::string(adapter.child("SupportedRAIDTypes").text().get()), "RAID-0, RAID-1");
    EXPECT_EQ(std::string(adapter.child("SupportedStripeSizes").text().get()), "1048576, 65536");
}

TEST_F(Bridge, RaidCapabilitiesWithoutRaidLevels) {
    m_Core.m_Levels[10] = {Level(40021, {PI::VAL_64K}), Level(40022, {})};
    ASSERT_EQ(m_Hublink.OpenMPX(), 1u);
    pugi::xml_document document;
    document.load_string(Answer("List").c_str());
    const pugi::xml_node adapter = document.select_node("//Adapter").node();
    EXPECT_EQ(std::string(adapter.child("RAIDCapabilities").attribute("NrOfProperties").value()),
              "0");
    EXPECT_FALSE(adapter.child("RAIDCapabilities").child("RAIDType"));
    EXPECT_EQ(std::string(adapter.child("SupportedStripeSizes").text().get()), "");
}

TEST(SizeText, BytesOfASizeText) {
    const struct {
        const char* text;
        std::uint32_t bytes;
    } cases[] = {{"512B", 512},    {"64K", 65536},     {"1M", 1048576}, {"16M", 16777216},
                 {"undefined", 0}, {"64 K", 0},        {"K", 0},        {"64KB", 0},
                 {"", 0},          {"99999999999K", 0}};
    for (const auto& c : cases)
        EXPECT_EQ(VXBRIDGE::SizeFromText(c.text), c.bytes) << c.text;
}

TEST(SizeText, ChoicesOfAChoiceOnly) {
    PI::CProperty choice(PI::PROP_WRITE_MODE, false);
    choice.SetValue(40159, {40158, 40159});
    EXPECT_EQ(VXBRIDGE::ChoiceListText(choice), "\"Write Back\", \"Write Through\"");
    PI::CProperty several(PI::PROP_WRITE_MODE, false);
    several.SetValue(std::vector<int>{40158}, std::vector<int>{40158, 40159});
    EXPECT_EQ(VXBRIDGE::ChoiceListText(several), "");
}

} // namespace

} // namespace BridgeTests
