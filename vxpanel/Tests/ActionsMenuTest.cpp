// The actions menu over a running core with the test plugin's rich fixture, seen by the scripted
// client: the failed disk's popup offers its operations with the ones that cannot run greyed; a
// read-only session that forges the event of a greyed entry reaches no plugin (the plugin's
// journal shows no execution); an administrator's choice runs on the worker and the menu's
// entries go with it.
#include "AsyncTestSession.h"
#include "RuiActionsMenu.h"
#include "RuiGuards.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabs.h"
#include "SpannedLevelsTree.h"

#include "CoreTestSupport.h"
#include "SjtScriptedClient.h"

#include "MPX.h"
#include "PiIds.h"
#include "PiPluginApi.h"
#include "Scb.h"
#include "SjtProxyClasses.h"
#include "SjtTsc_.h"

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace CoreTests;
using RuiTests::SessionOnTestThread;
using SjtTests::ScriptedClient;

constexpr std::uint32_t PLUGIN = 320;
const std::uint64_t FAILED_DISK = PI::MakeObjectID(PLUGIN, 14);
const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);

class ActionsMenuTest : public ::testing::Test {
protected:
    ActionsMenuTest() : m_Scope(m_Tsc) {
        m_Tsc.SetExchange(&m_Client);
        m_Tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
        m_Tsc.BeginInitScript();
        m_Async.m_Pane.Create();
        m_Async.m_pCall = &m_Call;
        m_Async.m_bStartAtOnce = true;
        m_Popup.Create();
    }
    void StartCore(const char* user, bool admin, const std::string& state = {}) {
        WriteText(Bin() / "plgtest.json",
                  state.empty() ? ReadText(PLGTEST_FIXTURES "/rich.json") : state);
        ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        m_Run = std::thread([] { MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MPX::gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(MPX::gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        m_pMpx = std::make_unique<RUI::CMpx>();
        ASSERT_EQ(m_pMpx->Init(user, m_Waiter), 1u);
        ASSERT_EQ(m_pMpx->RefreshTopology(2), 1u);
        m_pMpx->ReleaseOldTopology();
        m_Host.m_pMpx = m_pMpx.get();
        m_Host.m_bAdmin = admin;
        m_Host.m_pCurrentTreeContext = &m_Disk;
        m_Session.host = &m_Host;
        m_Session.pane = m_Async.m_Pane;
        m_Session.call = &m_Call;
        m_Session.popupLock = &m_bPopupLock;
    }
    void TearDown() override {
        m_Menu.DeleteAllChildren();
        m_Host.m_pCurrentTreeContext = nullptr;
        m_Async.Join();
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty());
        EXPECT_TRUE(m_Client.Errors().empty());
        m_pMpx.reset();
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
    }

    static std::string Journal() {
        const auto path = Bin() / "plgtest.journal";
        return boost::filesystem::exists(path) ? ReadText(path) : std::string();
    }
    RUI::CCtx_Action* ActionOf(std::int32_t operation) {
        for (RUI::CContextJT2MPX* child : m_Menu.m_Children) {
            auto* action = static_cast<RUI::CCtx_Action*>(child);
            if (action->m_OperationId == operation)
                return action;
        }
        return nullptr;
    }
    // The user at the client chooses the entry: its action event reaches the session.
    void Choose(const RUI::CCtx_Action& action) {
        m_Actions = m_Menu.m_Children.size();
        const std::int32_t model = action.m_MenuEntry.getModel().GetProxy()->m_JavaId;
        m_Client.SetEventSource([model](ScriptedClient&) {
            return ScriptedClient::EventBlock(1, model, {"1001", "0"});
        });
        m_Tsc.EventWait();
        m_Client.SetEventSource(nullptr);
    }
    // The rich fixture whose first adapter lets no drive mix kinds of disks; without its two free
    // disks (a SAS disk and the SATA SSD) when freeDisks is false.
    static std::string AdapterThatMixesNothing(bool freeDisks) {
        std::string state = ReadText(PLGTEST_FIXTURES "/rich.json");
        const std::string anchor = "\"properties\": [";
        state.replace(state.find(anchor) + anchor.size(), 0,
                      R"({"id": "PROP_TYPE_MIX_IN_LD", "number": 0},
                         {"id": "PROP_TYPE_SSD_HDD_MIX_IN_LD", "number": 0},)");
        if (!freeDisks) {
            // Disks 16 and 17 close the first adapter's list of physical drives.
            const std::size_t first = state.find("\"id\": 16,");
            const std::size_t end = state.find("\"arrays\"", first);
            state.replace(state.rfind(",", state.rfind("{", first)),
                          state.rfind("]", end) - state.rfind(",", state.rfind("{", first)), "\n");
        }
        return state;
    }
    // Whether the first adapter's Actions menu, for a session with write access, offers Create.
    bool CreateOffered() {
        TakeWriteAccess();
        m_Host.m_pCurrentTreeContext = &m_Adapter;
        m_Menu.BuildPopupMenu(m_Popup, false);
        Flush();
        RUI::CCtx_Action* create = ActionOf(PI::OP_CREATE_LOGICAL_DRIVE);
        EXPECT_NE(create, nullptr);
        return create && create->m_IsEnabled;
    }
    void TakeWriteAccess() {
        bool access = false;
        ASSERT_TRUE(RUI::RequestWriteAccess(
            *m_pMpx, true, access,
            {[] { return true; }, [](const PI::COperation&, unsigned) {},
             [this](std::uint64_t id, PI::COperation& operation) {
                 return static_cast<unsigned>(m_pMpx->ExecuteOperation(id, operation));
             }}));
        m_Host.m_Window.m_bWriteAccess = access;
    }
    void Flush() {
        m_Client.Run(m_Tsc.CompleteEvent());
        m_Tsc.BeginScript();
    }

    SJT::Internals::CTsc_ m_Tsc;
    SJT::Internals::CTscScope m_Scope;
    ScriptedClient m_Client;
    SessionOnTestThread m_Async;
    RUI::CAsyncCall m_Call{m_Async};
    RUI::CTabHost m_Host;
    RUI::CContextJT2MPX m_Disk{&m_Host, FAILED_DISK};
    RUI::CContextJT2MPX m_Adapter{&m_Host, ADAPTER};
    RUI::ACTION_SESSION m_Session;
    RUI::CCtx_ActionsMenu m_Menu{&m_Host, RUI::ID_SYSTEM, m_Session};
    bool m_bPopupLock = false;
    size_t m_Actions = 0;
    SJT::PJPopupMenu m_Popup;
    std::unique_ptr<RUI::CMpx> m_pMpx;
    TLX::Threading::CWaiter m_Waiter;
    std::thread m_Run;
};

TEST_F(ActionsMenuTest, TheDisksPopupOffersItsOperationsAndHelp) {
    StartCore("root", true);
    m_Menu.BuildPopupMenu(m_Popup, false);
    Flush();
    EXPECT_FALSE(m_bPopupLock);
    ASSERT_NE(ActionOf(PI::OP_START_REBUILD), nullptr);
    ASSERT_NE(ActionOf(PI::OP_LOCATE_DEVICE), nullptr);
    const ScriptedClient::Object* popup = m_Client.Lookup(m_Popup.GetProxy()->m_JavaId);
    ASSERT_NE(popup, nullptr);
    // One entry per action, a separator and Help.
    ASSERT_GE(popup->children.size(), m_Menu.m_Children.size() + 1);
    EXPECT_EQ(popup->children.back()->text, "Help");
    EXPECT_TRUE(ActionOf(PI::OP_START_REBUILD)->m_IsEnabled) << "the failed disk can rebuild";
}

TEST_F(ActionsMenuTest, AReadOnlySessionForgingAGreyedEntryReachesNoPlugin) {
    StartCore("bob", false);
    m_Menu.BuildPopupMenu(m_Popup, false);
    Flush();
    RUI::CCtx_Action* rebuild = ActionOf(PI::OP_START_REBUILD);
    ASSERT_NE(rebuild, nullptr);
    EXPECT_FALSE(rebuild->m_IsEnabled) << "greyed for a user without write rights";
    const ScriptedClient::Object* entry =
        m_Client.Lookup(rebuild->m_MenuEntry.GetProxy()->m_JavaId);
    ASSERT_NE(entry, nullptr);
    ASSERT_FALSE(entry->calls.empty());
    EXPECT_EQ(entry->calls.back(), "setEnabled(false)") << "the client greys the entry";
    const std::string before = Journal();
    // Even as if the session held write access, so that no question stands in the way: the
    // client sends the entry's event anyway.
    m_Host.m_Window.m_bWriteAccess = true;
    Choose(*rebuild);
    EXPECT_EQ(m_Menu.m_Children.size(), m_Actions) << "a refused choice changes nothing";
    EXPECT_EQ(Journal().find("EXECUTE_OPERATION"), std::string::npos) << Journal();
    EXPECT_EQ(Journal(), before);
}

TEST_F(ActionsMenuTest, AnAdministratorsChoiceRunsOnTheWorkerAndTheEntriesGo) {
    StartCore("root", true);
    TakeWriteAccess();
    m_Menu.BuildPopupMenu(m_Popup, false);
    Flush();
    RUI::CCtx_Action* rebuild = ActionOf(PI::OP_START_REBUILD);
    ASSERT_NE(rebuild, nullptr);
    Choose(*rebuild);
    m_Async.Join();
    EXPECT_NE(Journal().find("EXECUTE_OPERATION"), std::string::npos) << Journal();
    EXPECT_TRUE(m_Menu.m_Children.empty()) << "the entries of the menu that was open go";
}

// Test adapter 0 has two free disks, a SAS disk and a SATA SSD, which the adapter's mix properties
// keep out of one drive together: each alone makes a drive, so Create is offered (the wizard
// refuses a mix, as the command line does). Without free disks it is greyed.
TEST_F(ActionsMenuTest, CreateIsOfferedWhereSomeFreeDisksMakeADriveThoughNotAllMix) {
    StartCore("root", true, AdapterThatMixesNothing(true));
    EXPECT_TRUE(CreateOffered());
}

TEST_F(ActionsMenuTest, CreateIsGreyedWithoutAFreeDisk) {
    StartCore("root", true, AdapterThatMixesNothing(false));
    EXPECT_FALSE(CreateOffered());
}

// The adapter offers RAID-10 beside RAID-0, 1, 5 and 6, and the free SATA SSD brings its free
// disks to RAID-10's four: its level information must come whole for Create to be offered, in both
// layouts of the tree.
TEST_F(ActionsMenuTest, CreateIsOfferedWhereAFreeSsdAmongSasDisksReachesASpannedLevel) {
    StartCore("root", true, RuiTests::SpannedLevelsTree(false));
    EXPECT_TRUE(CreateOffered());
    MPX::CREATE_INFORMATION request;
    request.objects = &m_pMpx->Topology();
    request.adapterId = ADAPTER;
    ASSERT_EQ(m_pMpx->Core()->GetRaidLevelInformation(request, true), PI::ERR_SUCCESS);
    ASSERT_EQ(request.levels.size(), 5u);
    EXPECT_EQ(request.levels.back().GetID(), PI::VAL_RAID10);
    EXPECT_TRUE(request.levels.back().GetConfigurable());
}

TEST_F(ActionsMenuTest, CreateIsOfferedWhereAFreeSsdReachesASpannedLevelBelowTheAdapter) {
    StartCore("root", true, RuiTests::SpannedLevelsTree(true));
    EXPECT_TRUE(CreateOffered());
}

} // namespace
