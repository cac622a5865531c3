// Tabs and editors over objects made here, without a core: the text of a constant record, the
// object-name editor of a layout tab, whose type label follows a change of the object's type while
// its name stays, and the groups of a tab following the properties of their object.
#include "RuiEditors.h"
#include "RuiMpx.h"
#include "RuiTabs.h"
#include "RuiTreeTypes.h"

#include "SjtProxyClasses.h"
#include "SjtScriptedClient.h"
#include "SjtTsc_.h"

#include "PiIds.h"
#include "PiObjects.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <deque>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

namespace {

using SjtTests::ScriptedClient;

TEST(IntegerConst, ShowsItsValueAsTheRecordSays) {
    struct Case {
        std::int64_t value;
        std::uint8_t belowOne;
        std::uint8_t unavailable;
        std::uint32_t unit;
        const char* expected;
    };
    const Case cases[] = {
        {5, 0, 0, PI::NO_UNITS, "5"},
        {5, 0, 0, 21010, "5%"},
        {0, 1, 0, PI::NO_UNITS, "< 1"},
        {7, 0, 1, 21010, "Disk cannot be used"},
    };
    for (const Case& c : cases) {
        RUI::TAB_ELEMENT record;
        record.constValue = c.value;
        record.belowOne = c.belowOne;
        record.unavailable = c.unavailable;
        record.unitTextId = c.unit;
        EXPECT_EQ(RUI::IntegerConstText(record), c.expected) << c.value;
    }
}

TEST(ObjectName, ATypeChangeRenewsTheTypeLabelAndKeepsTheName) {
    SJT::Internals::CTsc_ tsc;
    SJT::Internals::CTscScope scope(tsc);
    ScriptedClient client;
    tsc.SetExchange(&client);
    tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
    tsc.BeginInitScript();
    {
        RUI::CTabHost host;
        RUI::CMpx mpx;
        RUI::TAB_PARAM param;
        param.host = &host;
        param.objectId = 1;
        RUI::CCtx_TabControl tab(param);
        const RUI::ELEMENT_DESC element{29900, 0x200, 0};
        RUI::TAB_ELEMENT group, record;
        record.element = &element;
        record.width = 2;
        record.propertyId = 29900;
        record.objectId = 2;
        PI::CProperty name(PI::PROP_NAME, false);
        name.SetValue(std::string("Disk 7"));
        record.newProperty = &name;
        auto* frame = new RUI::CCtx_TabGroup({&host, &tab, &group, 1});
        tab.AppendChild(frame);
        frame->m_Panel.Create();
        auto* editor = new RUI::CCtx_TypeObjectName({&host, &tab, &record, 2});
        frame->AppendChild(editor);

        PI::CObject before(2, 19012), after(2, 19007);
        before.SetChangeCount(1);
        after.SetChangeCount(2);
        RUI::TAB_CURSOR cursor;
        cursor.cachedId = 2;
        cursor.cachedCurrent = &before;
        cursor.cachedNew = &before;
        EXPECT_FALSE(editor->TopologyRefreshed(mpx, cursor));
        client.Run(tsc.CompleteEvent());
        tsc.BeginScript();
        const std::string typeText = client.Lookup(editor->m_TypeLabel.GetProxy()->m_JavaId)->text;
        const std::string nameText = client.Lookup(editor->m_NameLabel.GetProxy()->m_JavaId)->text;

        cursor.cachedNew = &after;
        cursor.changed = true;
        EXPECT_FALSE(editor->TopologyRefreshed(mpx, cursor));
        const std::string script = tsc.Script();
        client.Run(tsc.CompleteEvent());
        tsc.BeginScript();
        EXPECT_NE(script.find("setText"), std::string::npos) << script;
        EXPECT_EQ(client.Lookup(editor->m_NameLabel.GetProxy()->m_JavaId)->calls.size(), 0u)
            << "the name label keeps " << nameText;
        EXPECT_NE(client.Lookup(editor->m_TypeLabel.GetProxy()->m_JavaId)->calls.size(), 0u)
            << "the type label leaves " << typeText;
    }
    client.Run(tsc.CompleteEvent());
    EXPECT_TRUE(client.Unrecognised().empty());
    EXPECT_TRUE(client.Errors().empty());
}

// The groups of a tab follow the properties of its object: a group shows only while one of its
// properties is there, comes back at its place among the others, and a separator that stands first
// in its group is hidden.
class TabGroupsTest : public ::testing::Test {
protected:
    TabGroupsTest() : m_Scope(m_Tsc) {
        m_Tsc.SetExchange(&m_Client);
        m_Tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
        m_Tsc.BeginInitScript();
        m_Host.m_TabPane.Create();
        m_Host.m_pTabContainer = &m_Container;
    }
    ~TabGroupsTest() override {
        m_Container.DeleteAllChildren();
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty());
        EXPECT_TRUE(m_Client.Errors().empty());
    }

    // The object with the properties of these ids (texts, shown to the GUI, not settable).
    PI::CObject Object(std::initializer_list<std::int32_t> ids) {
        PI::CObject object(7, 19012);
        object.SetChangeCount(++m_Changes);
        for (std::int32_t id : ids) {
            PI::CProperty property(id, false);
            property.SetValue(std::string("v") + std::to_string(id));
            property.SetSupportedClients(RUI::CLIENT_GUI);
            property.SetNlsID(id);
            object.GetProperties().push_back(property);
        }
        return object;
    }
    // One refresh of the tab from the previous object to next, its script run by the client.
    void Show(const PI::CObject& next) {
        // The shown properties live in the previous copy, as the session's current topology
        // holds them until the refresh pair ends.
        PI::CObject* previous = m_Objects.empty() ? nullptr : &m_Objects.back();
        m_Objects.push_back(next);
        m_pTab->TopologyRefreshed(m_Mpx, previous ? previous : &m_Objects.back(),
                                  &m_Objects.back());
        m_Client.Run(m_Tsc.CompleteEvent());
        m_Tsc.BeginScript();
    }
    // The box panel's components as the client holds them: group titles, "strut" for the gaps.
    std::string Box() {
        const ScriptedClient::Object* box =
            m_Client.Lookup(m_pTab->m_BoxPanel.GetProxy()->m_JavaId);
        std::string text;
        for (const ScriptedClient::Object* child : box->children) {
            auto border = child->members.find("setBorder");
            text += border != child->members.end() && border->second ? border->second->text
                                                                     : std::string("strut");
            text += "|";
        }
        return text;
    }

    SJT::Internals::CTsc_ m_Tsc;
    SJT::Internals::CTscScope m_Scope;
    ScriptedClient m_Client;
    RUI::CTabHost m_Host;
    RUI::CContextJT2MPX m_Container{&m_Host, 7};
    RUI::CMpx m_Mpx;
    RUI::CCtx_TabControl* m_pTab = nullptr;
    std::deque<PI::CObject> m_Objects;
    int m_Changes = 0;
};

TEST_F(TabGroupsTest, GroupsComeAndGoWithTheirPropertiesAtTheirPlace) {
    static const RUI::ELEMENT_DESC first[] = {{PI::PROP_NAME, 0x200, 0}};
    static const RUI::ELEMENT_DESC second[] = {{PI::PROP_VENDOR, 0x200, 0}};
    static const RUI::ELEMENT_DESC third[] = {{RUI::SEPARATOR_START, 0x200, 35627},
                                              {PI::PROP_PRODUCT, 0x200, 0},
                                              {RUI::SEPARATOR_END, 0, 0},
                                              {PI::PROP_SERIAL_NUMBER, 0x200, 0}};
    static const RUI::GROUP_DESC groups[] = {
        {35613, 1, first}, {35642, 1, second}, {35662, 4, third}, {35667, 0, nullptr}};
    RUI::TAB_PARAM param;
    param.host = &m_Host;
    param.groups = groups;
    param.groupCount = 4;
    param.objectId = 7;
    param.title = 35608;
    m_pTab = new RUI::CCtx_TabControl(param);
    m_Container.AppendChild(m_pTab);
    m_pTab->Initialize(param);
    m_Host.m_pCurrentTab = m_pTab;
    const std::string a = RUI::CatalogueText(35613), b = RUI::CatalogueText(35642),
                      c = RUI::CatalogueText(35662);

    Show(Object({PI::PROP_VENDOR, PI::PROP_PRODUCT}));
    EXPECT_EQ(Box(), b + "|strut|" + c + "|");
    const RUI::CContextJT2MPX* separator = nullptr;
    for (const RUI::CContextJT2MPX* group : m_pTab->m_Children)
        for (const RUI::CContextJT2MPX* child : group->m_Children)
            if (dynamic_cast<const RUI::CCtx_TabSeparator*>(child))
                separator = child;
    ASSERT_NE(separator, nullptr);
    EXPECT_FALSE(static_cast<const RUI::CCtx_TabSeparator*>(separator)->m_bVisible)
        << "the first component of its group hides its line";

    Show(Object({PI::PROP_NAME, PI::PROP_VENDOR, PI::PROP_PRODUCT}));
    EXPECT_EQ(Box(), a + "|" + b + "|strut|" + c + "|")
        << "the first group goes in first, without a gap before it";

    Show(Object({PI::PROP_NAME, PI::PROP_PRODUCT}));
    EXPECT_EQ(Box(), a + "|" + c + "|") << "the middle group goes with the gap before it";
    ASSERT_EQ(m_pTab->m_Children.size(), 2u);

    // A property no group lists lands in the last group, which appears for it.
    Show(Object({PI::PROP_NAME, PI::PROP_PRODUCT, PI::PROP_IRQ}));
    EXPECT_EQ(Box(), a + "|strut|" + c + "|strut|" + RUI::CatalogueText(35667) + "|");
}

// The Help item of a property's name menu opens the property's help page, chosen at the client.
TEST(NameMenu, TheHelpItemOpensThePropertysHelpPage) {
    SJT::Internals::CTsc_ tsc;
    SJT::Internals::CTscScope scope(tsc);
    ScriptedClient client;
    tsc.SetExchange(&client);
    tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
    tsc.BeginInitScript();
    {
        RUI::CTabHost host;
        std::vector<std::pair<std::string, std::string>> opened;
        host.m_OpenUrl = [&opened](const std::string& window, const std::string& address) {
            opened.emplace_back(window, address);
        };
        RUI::CMpx mpx;
        RUI::TAB_PARAM param;
        param.host = &host;
        param.objectId = 1;
        RUI::CCtx_TabControl tab(param);
        const RUI::ELEMENT_DESC element{static_cast<std::uint32_t>(PI::PROP_VENDOR), 0x200, 0};
        RUI::TAB_ELEMENT group, record;
        record.element = &element;
        record.width = 2;
        record.propertyId = element.element;
        record.objectId = 1;
        PI::CProperty vendor(PI::PROP_VENDOR, false);
        vendor.SetValue(std::string("ACME"));
        vendor.SetHelpPathID(1);
        record.newProperty = &vendor;
        auto* frame = new RUI::CCtx_TabGroup({&host, &tab, &group, 1});
        tab.AppendChild(frame);
        frame->m_Panel.Create();
        auto* editor = new RUI::CCtx_TypeAsText({&host, &tab, &record, 1});
        frame->AppendChild(editor);
        RUI::TAB_CURSOR cursor;
        editor->TopologyRefreshed(mpx, cursor);
        record.property = &vendor;
        client.Run(tsc.CompleteEvent());
        tsc.BeginScript();
        ASSERT_TRUE(editor->m_HelpItem.IsValid());
        const std::int32_t model = editor->m_HelpItem.getModel().GetProxy()->m_JavaId;
        client.SetEventSource([model](ScriptedClient&) {
            return ScriptedClient::EventBlock(1, model, {"1001", "0"});
        });
        tsc.EventWait();
        client.SetEventSource(nullptr);
        ASSERT_EQ(opened.size(), 1u);
        EXPECT_EQ(opened[0].first, "Velmaris_Corvane_Help");
        EXPECT_EQ(opened[0].second.substr(opened[0].second.size() - 15), "/properties.htm")
            << opened[0].second;
    }
    client.Run(tsc.CompleteEvent());
    EXPECT_TRUE(client.Unrecognised().empty());
    EXPECT_TRUE(client.Errors().empty());
}

// A bar chart appears once its data holds more than two entries, beside its name.
TEST(BeamChart, AppearsOnceItsDataHoldsMoreThanTwoEntries) {
    SJT::Internals::CTsc_ tsc;
    SJT::Internals::CTscScope scope(tsc);
    ScriptedClient client;
    tsc.SetExchange(&client);
    tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
    tsc.BeginInitScript();
    {
        RUI::CTabHost host;
        RUI::CMpx mpx;
        RUI::TAB_PARAM param;
        param.host = &host;
        param.objectId = 1;
        RUI::CCtx_TabControl tab(param);
        const RUI::ELEMENT_DESC element{29902, 0x400, 35644};
        RUI::TAB_ELEMENT group, record;
        record.element = &element;
        record.width = 4;
        record.propertyId = element.element;
        SJT::TLArray<SJT::PInteger> data;
        data.Create();
        data << SJT::PInteger(10) << SJT::PInteger(20);
        record.chartData = data;
        auto* frame = new RUI::CCtx_TabGroup({&host, &tab, &group, 1});
        tab.AppendChild(frame);
        frame->m_Panel.Create();
        auto* chart = new RUI::CCtx_TypeBeamChart({&host, &tab, &record, 0});
        frame->AppendChild(chart);
        RUI::TAB_CURSOR cursor;
        EXPECT_FALSE(chart->TopologyRefreshed(mpx, cursor));
        EXPECT_FALSE(chart->m_Chart.IsValid()) << "two entries show no chart";
        data << SJT::PInteger(30);
        EXPECT_FALSE(chart->TopologyRefreshed(mpx, cursor));
        EXPECT_TRUE(chart->m_Chart.IsValid());
        EXPECT_NE(tsc.Script().find("BeamChart"), std::string::npos) << tsc.Script();
    }
    client.Run(tsc.CompleteEvent());
    EXPECT_TRUE(client.Unrecognised().empty());
    EXPECT_TRUE(client.Errors().empty());
}

TEST(TableEditor, WidthAndHeightStayWithinTheirLimits) {
    EXPECT_EQ(RUI::TableEditorWidth(800, 300, 0), 440);
    EXPECT_EQ(RUI::TableEditorWidth(500, 300, 0), 300) << "never narrower than 300";
    EXPECT_EQ(RUI::TableEditorWidth(4000, 100, 0), 1840) << "never wider than 1840";
    EXPECT_EQ(RUI::TableEditorHeight(3, 70), 3 * 16 + 22);
    EXPECT_EQ(RUI::TableEditorHeight(30, 70), 422) << "rows beyond the limit scroll";
    EXPECT_EQ(RUI::TableEditorHeight(3, 500), 422);
}

// A table document's editor builds its columns and rows once and fills the rows again only when
// the document's text changed.
TEST(TableEditor, RefillsItsRowsOnlyWhenTheDocumentChanged) {
    SJT::Internals::CTsc_ tsc;
    SJT::Internals::CTscScope scope(tsc);
    ScriptedClient client;
    tsc.SetExchange(&client);
    tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
    tsc.BeginInitScript();
    {
        RUI::CTabHost host;
        RUI::CMpx mpx;
        RUI::TAB_PARAM param;
        param.host = &host;
        param.objectId = 1;
        RUI::CCtx_TabControl tab(param);
        const RUI::ELEMENT_DESC element{29903, 0x400, 0};
        RUI::TAB_ELEMENT group, record;
        record.element = &element;
        record.width = 4;
        record.propertyId = element.element;
        auto document = [](const char* rows) {
            TLX::XML::xml_document parsed;
            EXPECT_TRUE(parsed.load_string(
                (std::string(R"(<T><Header Type="direct" a="Name" b="State"/>)") + rows + "</T>")
                    .c_str()));
            PI::CProperty table(PI::PROP_NAME, false);
            table.SetValue(parsed);
            return table;
        };
        PI::CProperty first = document(R"(<Entry a="one" b="ok"/><Entry a="two" b="ok"/>)");
        PI::CProperty same = document(R"(<Entry a="one" b="ok"/><Entry a="two" b="ok"/>)");
        PI::CProperty other = document(R"(<Entry a="three" b="failed"/>)");
        auto* frame = new RUI::CCtx_TabGroup({&host, &tab, &group, 1});
        tab.AppendChild(frame);
        frame->m_Panel.Create();
        auto* table = new RUI::CCtx_TypeTable({&host, &tab, &record, 0});
        frame->AppendChild(table);
        RUI::TAB_CURSOR cursor;
        // What a refresh sent: its queries take round trips, so its statements may span scripts.
        auto sent = [&] {
            std::string text;
            for (const std::string& script : client.Scripts())
                text += script;
            return text + tsc.Script();
        };
        auto refresh = [&](const PI::CProperty& next) {
            record.newProperty = &next;
            client.Run(tsc.CompleteEvent());
            tsc.BeginScript();
            const size_t mark = sent().size();
            EXPECT_FALSE(table->TopologyRefreshed(mpx, cursor));
            record.property = &next;
            return sent().substr(mark);
        };
        const std::string built = refresh(first);
        EXPECT_EQ(table->m_ColumnCount, 2u);
        EXPECT_EQ(table->m_RowCount, 2u);
        EXPECT_NE(built.find("\"Name\""), std::string::npos) << built;
        EXPECT_EQ(refresh(same).find("addRow"), std::string::npos) << "the same text: no refill";
        const std::string changed = refresh(other);
        EXPECT_NE(changed.find("addRow"), std::string::npos) << changed;
        EXPECT_EQ(table->m_RowCount, 1u);
    }
    client.Run(tsc.CompleteEvent());
    EXPECT_TRUE(client.Unrecognised().empty());
    EXPECT_TRUE(client.Errors().empty());
}

// An object with two running activities shows both with their bars; a refresh moves the bar of
// the activity whose progress changed, and only that one.
TEST(ActivityBars, EachActivitysBarFollowsItsOwnProgress) {
    SJT::Internals::CTsc_ tsc;
    SJT::Internals::CTscScope scope(tsc);
    ScriptedClient client;
    tsc.SetExchange(&client);
    tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
    tsc.BeginInitScript();
    {
        RUI::CTabHost host;
        RUI::CMpx mpx;
        RUI::TAB_PARAM param;
        param.host = &host;
        param.objectId = 4;
        RUI::CCtx_TabControl tab(param);
        const RUI::ELEMENT_DESC element{static_cast<std::uint32_t>(PI::PROP_ACTIVITY), 0x200, 0};
        RUI::TAB_ELEMENT group, record;
        record.element = &element;
        record.width = 2;
        record.propertyId = element.element;
        record.objectId = 4;
        auto object = [](int rebuild, int check) {
            PI::CObject made(4, 19017);
            PI::CProperty activity(PI::PROP_ACTIVITY, false);
            activity.SetValue(std::vector<int>{PI::VAL_REBUILDING, PI::VAL_CHECKING},
                              std::vector<int>{PI::VAL_REBUILDING, PI::VAL_CHECKING});
            PI::CProperty first(PI::PROP_REBUILD_PROGRESS, false),
                second(PI::PROP_CHECK_PROGRESS, false);
            first.SetValue(rebuild, 0, 100, 1);
            second.SetValue(check, 0, 100, 1);
            made.SetProperties({activity, first, second});
            return made;
        };
        const PI::CObject before = object(10, 40), after = object(10, 70);
        auto* frame = new RUI::CCtx_TabGroup({&host, &tab, &group, 4});
        tab.AppendChild(frame);
        frame->m_Panel.Create();
        auto* editor = new RUI::CCtx_TypeActivity({&host, &tab, &record, 4});
        frame->AppendChild(editor);
        RUI::TAB_CURSOR cursor;
        cursor.cachedId = 4;
        cursor.cachedNew = const_cast<PI::CObject*>(&before);
        record.newProperty = &before.GetProperties()[0];
        EXPECT_FALSE(editor->TopologyRefreshed(mpx, cursor));
        record.property = record.newProperty;
        ASSERT_EQ(editor->m_Bars.size(), 2u);
        client.Run(tsc.CompleteEvent());
        tsc.BeginScript();

        cursor.cachedCurrent = const_cast<PI::CObject*>(&before);
        cursor.cachedNew = const_cast<PI::CObject*>(&after);
        cursor.changed = true;
        record.newProperty = &after.GetProperties()[0];
        EXPECT_FALSE(editor->TopologyRefreshed(mpx, cursor));
        ASSERT_EQ(editor->m_Bars.size(), 2u) << "the same activities keep their boxes";
        const std::string script = tsc.Script();
        client.Run(tsc.CompleteEvent());
        tsc.BeginScript();
        // A bar's value goes to its model: the model that now shows 70 showed the check's 40.
        int moved = 0;
        for (std::int32_t id = 1; id < 1000; ++id) {
            const ScriptedClient::Object* model = client.Lookup(id);
            if (!model || std::count(model->calls.begin(), model->calls.end(), "setValue(70)") == 0)
                continue;
            ++moved;
            EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), "setValue(40)"), 1)
                << script;
            EXPECT_EQ(std::count(model->calls.begin(), model->calls.end(), "setValue(10)"), 0)
                << "the rebuild's bar keeps its value";
        }
        EXPECT_EQ(moved, 1) << script;
    }
    client.Run(tsc.CompleteEvent());
    EXPECT_TRUE(client.Unrecognised().empty());
    EXPECT_TRUE(client.Errors().empty());
}

} // namespace
