// The layout tabs as a logged-in session shows them, over a running core with the test plugin's
// rich fixture (the logical drives below their adapter) and the scripted client: the array layout
// of the degraded logical drive lists its members with the share each gives it; the disk layout
// of a member draws the logical drive's segment; the scheduler layout shows an object's status
// table. Each is built anew at every refresh while it is shown.
#include "WindowTestSession.h"

#include "RuiEditors.h"
#include "RuiLayoutTabs.h"

#include "PiIds.h"

namespace {

using namespace RuiTests;

const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);
const std::uint64_t DATA_DRIVE = PI::MakeObjectID(PLUGIN, 23);
const std::uint64_t MEMBER = PI::MakeObjectID(PLUGIN, 12);

class LayoutTabsTest : public WindowTest {
protected:
    static std::string State() {
        std::string state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
        state.replace(state.find("\"progressStep\""), 0, "\"logicalDrivesBelowAdapter\": true, ");
        return state;
    }
    // The object selected and its last tab (the layout tab) shown.
    void ShowTheLayoutOf(std::uint64_t object) {
        m_Steps.push_back(SelectNode(object));
        Act();
        ASSERT_FALSE(TabTitles().empty());
        m_Steps.push_back(SelectTab(static_cast<int>(TabTitles().size()) - 1));
        Act();
        ASSERT_NE(Session().m_pCurrentTab, nullptr);
    }
    // The texts of the client's objects below the current tab's panel (borders included).
    std::set<std::string> Shown() {
        std::set<std::string> texts;
        auto* tab = static_cast<RUI::CCtx_TabControl*>(Session().m_pCurrentTab);
        std::set<ScriptedClient::Object*> seen;
        std::function<void(ScriptedClient::Object*)> walk = [&](ScriptedClient::Object* object) {
            if (!object || !seen.insert(object).second)
                return;
            texts.insert(object->text);
            for (ScriptedClient::Object* child : object->children)
                walk(child);
            for (const auto& member : object->members)
                walk(member.second);
        };
        walk(ClientOf(tab->m_OuterPanel));
        return texts;
    }
    std::string Since(size_t scripts) const {
        std::string text;
        for (size_t i = scripts; i < m_Client.Scripts().size(); ++i)
            text += m_Client.Scripts()[i];
        return text;
    }
};

TEST_F(LayoutTabsTest, TheArrayLayoutListsTheMembersWithTheirShares) {
    Start("root", true, State());
    ShowTheLayoutOf(DATA_DRIVE);
    auto* tab = dynamic_cast<RUI::CCtx_TabArrayLayout*>(Session().m_pCurrentTab);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->m_Children.size(), 1u) << "one group";
    // The group's record, then the array: a separator, each member's name and its share, the end.
    std::vector<std::uint32_t> ids;
    std::vector<std::uint64_t> objects;
    for (const RUI::TAB_ELEMENT& record : tab->m_Elements) {
        ids.push_back(record.propertyId);
        objects.push_back(record.objectId);
    }
    const std::uint32_t name = PI::PROP_NAME, share = PI::PROP_CONFIGURABLE_SIZE;
    EXPECT_EQ(ids, (std::vector<std::uint32_t>{0, RUI::SEPARATOR_START, name, share, name, share,
                                               name, share, RUI::SEPARATOR_END}));
    EXPECT_EQ(objects[2], MEMBER);
    EXPECT_EQ(tab->m_Elements[3].constValue, 100) << "a member with no used size counts whole";
    const std::set<std::string> shown = Shown();
    for (const char* text : {"Overview", "Disk 2", "Disk 3", "Disk 4", "Used capacity"})
        EXPECT_TRUE(shown.count(text)) << text;

    // A member's go-to button selects its node in the tree.
    auto* memberName = dynamic_cast<RUI::CCtx_TypeObjectName*>(
        tab->m_Children.front()->m_Children.front()->m_Children.front());
    ASSERT_NE(memberName, nullptr);
    ASSERT_TRUE(memberName->m_GotoButton.IsValid());
    m_Steps.push_back(Click(memberName->m_GotoButton.getModel()));
    Act();
    auto* member = static_cast<RUI::CCtx_TreeObject*>(
        RUI::CContextJT2MPX::FindByObjectId(Session().m_pSystemContext, MEMBER));
    ASSERT_NE(member, nullptr);
    const std::vector<std::string>& calls = ClientOf(Session().m_Tree)->calls;
    ASSERT_GE(calls.size(), 2u);
    EXPECT_EQ(calls[calls.size() - 2].rfind("setSelectionPath(", 0), 0u);
    EXPECT_EQ(calls.back().rfind("scrollPathToVisible(", 0), 0u);

    // Each refresh builds the tab anew.
    const RUI::CContextJT2MPX* group = tab->m_Children.front();
    Session().OnInvoke_MPXUpdate();
    Flush();
    ASSERT_EQ(tab->m_Children.size(), 1u);
    EXPECT_NE(tab->m_Children.front(), group);
    EXPECT_TRUE(Shown().count("Disk 4"));

    // A member the configuration names with id 0 (missing) shows "Disk" and "--" without a
    // go-to button and without a share.
    PI::CObject changed = *Session().m_Mpx.LookUp(DATA_DRIVE, true);
    PI::CProperty* configuration = nullptr;
    for (PI::CProperty& property : changed.GetProperties())
        if (property.GetID() == PI::PROP_CONFIGURATION)
            configuration = &property;
    ASSERT_NE(configuration, nullptr);
    TLX::XML::xml_document document;
    configuration->GetValue(document);
    PI::CLogicalDrive layout(document);
    layout.GetContainers().front().GetDrives()[1] = PI::CDrive(0);
    layout.WriteXML(document);
    configuration->SetValue(document);
    tab->TopologyRefreshed(Session().m_Mpx, &changed, &changed);
    Flush();
    ASSERT_EQ(tab->m_Elements.size(), 8u);
    const RUI::TAB_ELEMENT& missing = tab->m_Elements[4];
    EXPECT_EQ(missing.objectId, 0u);
    EXPECT_EQ(missing.width, 5);
    EXPECT_EQ(tab->m_Elements[5].objectId, PI::MakeObjectID(PLUGIN, 14)) << "the next member";
    const std::set<std::string> after = Shown();
    EXPECT_TRUE(after.count("--"));
    EXPECT_TRUE(after.count("Disk"));
    EXPECT_FALSE(after.count("Disk 3"));
}

TEST_F(LayoutTabsTest, TheDiskLayoutDrawsTheLogicalDrivesSegment) {
    Start("root", true, State());
    ShowTheLayoutOf(MEMBER);
    auto* tab = dynamic_cast<RUI::CCtx_TabDiskLayout*>(Session().m_pCurrentTab);
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->m_Elements.size(), 3u) << "the group, the drive's capacity and the chart";
    const RUI::TAB_ELEMENT& chart = tab->m_Elements[2];
    ASSERT_TRUE(chart.chartData.IsValid());
    EXPECT_EQ(chart.chartData.GetCount(), 6) << "0, the total, the unit, one segment";
    EXPECT_NE(AllScripts().find("\"Data (1) RAID-5\""), std::string::npos) << AllScripts();
}

// None of the static layouts has a scheduler tab; one over the adapter shows its status property
// as the table editor's, and an object without status builds nothing.
TEST_F(LayoutTabsTest, TheSchedulerLayoutShowsTheStatusTable) {
    Start("root", true, State());
    m_Steps.push_back(SelectNode(ADAPTER));
    Act();
    PI::CObject* adapter = Session().m_Mpx.LookUp(ADAPTER, true);
    ASSERT_NE(adapter, nullptr);
    RUI::TAB_PARAM param;
    param.host = &Session();
    param.kind = RUI::TAB_SCHEDULER_LAYOUT;
    param.objectId = ADAPTER;
    param.title = 35613;
    auto* tab = new RUI::CCtx_TabSchedulerLayout(param);
    Session().m_pTabContainer->AppendChild(tab);
    tab->Initialize(param);
    Session().m_pCurrentTab = tab;
    tab->TopologyRefreshed(Session().m_Mpx, adapter, adapter);
    Flush();
    ASSERT_EQ(tab->m_Elements.size(), 2u);
    EXPECT_EQ(tab->m_Elements[1].property, RUI::GetPropertyN(*adapter, PI::PROP_STATUS, 0));
    EXPECT_EQ(tab->m_Children.size(), 1u);

    PI::CObject bare = *adapter;
    bare.GetProperties().clear();
    tab->TopologyRefreshed(Session().m_Mpx, &bare, &bare);
    Flush();
    EXPECT_TRUE(tab->m_Children.empty());
}

} // namespace
