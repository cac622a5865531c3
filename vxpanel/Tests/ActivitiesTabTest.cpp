// The activities tab of an adapter as a logged-in session shows it, over a running core with the
// test plugin's rich fixture (the logical drives below their adapter, the activities held where
// they are) and the scripted client: the adapter's patrol read and the rebuild of a logical drive
// stand in the "Overview" group with their bars; a refresh without change keeps the group; an
// activity that ends rebuilds the group, and when the last one ends the tab leaves the tab pane.
// An adapter without activities shows no activities tab.
#include "WindowTestSession.h"

#include "RuiTabActivities.h"

#include "PiIds.h"

namespace {

using namespace RuiTests;

const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);
const std::uint64_t QUIET_ADAPTER = PI::MakeObjectID(PLUGIN, 40);

class ActivitiesTabTest : public WindowTest {
protected:
    // The rich fixture with the adapter's patrol read at 40 % and, when rebuilding, the failed
    // disk's rebuild at 20 % (the logical drive "Data" shows it); neither moves on while the test
    // runs.
    static std::string State(bool rebuilding) {
        std::string state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
        state.replace(state.find("\"progressStep\""), 0,
                      "\"logicalDrivesBelowAdapter\": true, \"progressIntervalMs\": 3600000, ");
        const std::string adapter = "\"name\": \"Test adapter 0\",";
        state.replace(state.find(adapter) + adapter.size(), 0,
                      " \"patrolRead\": {\"active\": true, \"progress\": 40},");
        if (rebuilding) {
            const std::string disk = "\"serialNumber\": \"Z1W0A005\",";
            state.replace(state.find(disk) + disk.size(), 0, " \"rebuildProgress\": 20,");
        }
        return state;
    }
    RUI::CCtx_TabActivities* Tab() {
        return dynamic_cast<RUI::CCtx_TabActivities*>(Session().m_pCurrentTab);
    }
    // Another client of the core cancels the adapter's patrol read; the session refreshes until
    // the adapter's activity has gone (the bound only keeps a regression from hanging the run).
    void CancelThePatrolRead() {
        ASSERT_EQ(m_Other.Init("admin2", m_OtherWaiter), 1u);
        ASSERT_EQ(m_Other.RefreshTopology(2), 1u);
        m_Other.ReleaseOldTopology();
        PI::COperation operation;
        operation.SetID(PI::OP_GET_WRITE_ACCESS);
        ASSERT_EQ(m_Other.ExecuteOperation(RUI::ID_MULTIPLEXER, operation), PI::ERR_SUCCESS);
        operation.SetID(PI::OP_CANCEL_PATROLREAD);
        ASSERT_EQ(m_Other.ExecuteOperation(ADAPTER, operation), PI::ERR_SUCCESS);
        const auto running = [this] {
            PI::CObject* adapter = Session().m_Mpx.LookUp(ADAPTER, true);
            const PI::CProperty* activity =
                adapter ? RUI::GetPropertyN(*adapter, PI::PROP_ACTIVITY, 0) : nullptr;
            return activity && RUI::IsActivityRunning(*activity);
        };
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        Session().OnInvoke_MPXUpdate();
        while (running() && std::chrono::steady_clock::now() < limit) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
            Session().OnInvoke_MPXUpdate();
        }
        Flush();
        ASSERT_FALSE(running());
    }
    std::string Since(size_t scripts) const {
        std::string text;
        for (size_t i = scripts; i < m_Client.Scripts().size(); ++i)
            text += m_Client.Scripts()[i];
        return text;
    }

    RUI::CMpx m_Other;
    TLX::Threading::CWaiter m_OtherWaiter;
};

TEST_F(ActivitiesTabTest, TheOverviewShowsEachActivityWithItsBarAndKeepsItsGroup) {
    Start("root", true, State(true));
    m_Steps.push_back(SelectNode(ADAPTER));
    Act();
    EXPECT_EQ(TabTitles(),
              (std::vector<std::string>{"General", "Settings", "Background activities"}));
    m_Steps.push_back(SelectTab(2));
    Act();
    RUI::CCtx_TabActivities* tab = Tab();
    ASSERT_NE(tab, nullptr);
    ASSERT_EQ(tab->m_Children.size(), 1u) << "one group: the adapter's own";
    // The adapter heads its group; its patrol read and the drive's rebuild follow.
    ASSERT_EQ(tab->m_List.entries.size(), 3u);
    EXPECT_EQ(tab->m_List.entries[0].objectId, ADAPTER);
    EXPECT_EQ(tab->m_List.entries[1].objectId, ADAPTER);
    EXPECT_EQ(tab->m_List.entries[2].objectId, PI::MakeObjectID(PLUGIN, 23));
    const std::string shown = AllScripts();
    EXPECT_NE(shown.find("\"Overview\""), std::string::npos);
    EXPECT_NE(shown.find("\"40%\""), std::string::npos) << shown;
    EXPECT_NE(shown.find("\"20%\""), std::string::npos);
    EXPECT_NE(shown.find("\"Data (1)\""), std::string::npos);

    // Nothing changed: the group and its components stay.
    const RUI::CContextJT2MPX* group = tab->m_Children.front();
    const size_t before = m_Client.Scripts().size();
    Session().OnInvoke_MPXUpdate();
    Flush();
    ASSERT_EQ(Tab(), tab);
    ASSERT_EQ(tab->m_Children.size(), 1u);
    EXPECT_EQ(tab->m_Children.front(), group);
    EXPECT_EQ(Since(before).find("\"Overview\""), std::string::npos) << Since(before);

    // The patrol read ends: the group has other members now and is built anew with the rebuild
    // alone.
    CancelThePatrolRead();
    ASSERT_EQ(tab->m_Children.size(), 1u);
    EXPECT_NE(tab->m_Children.front(), group);
    ASSERT_EQ(tab->m_List.entries.size(), 2u);
    EXPECT_EQ(tab->m_List.entries[1].objectId, PI::MakeObjectID(PLUGIN, 23));
    EXPECT_EQ(TabTitles(),
              (std::vector<std::string>{"General", "Settings", "Background activities"}));
}

TEST_F(ActivitiesTabTest, TheTabLeavesThePaneWhenTheLastActivityEnds) {
    Start("root", true, State(false));
    m_Steps.push_back(SelectNode(ADAPTER));
    Act();
    m_Steps.push_back(SelectTab(2));
    Act();
    ASSERT_NE(Tab(), nullptr);
    EXPECT_EQ(Tab()->m_Children.size(), 1u);
    CancelThePatrolRead();
    EXPECT_TRUE(Tab()->m_Children.empty());
    EXPECT_TRUE(Tab()->m_List.entries.empty());
    EXPECT_EQ(TabTitles(), (std::vector<std::string>{"General", "Settings"}));
}

TEST_F(ActivitiesTabTest, AnAdapterWithoutActivitiesHasNoActivitiesTab) {
    Start("root", true, State(false));
    m_Steps.push_back(SelectNode(QUIET_ADAPTER));
    Act();
    ASSERT_NE(Session().m_pTabContainer, nullptr);
    EXPECT_EQ(TabTitles(), (std::vector<std::string>{"General", "Settings"}));
}

} // namespace
