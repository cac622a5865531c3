// The property tabs of a running core over the test plugin's rich fixture, as the scripted client
// sees them: the adapter's general tab against its golden text, the value formats, a refresh
// that changes one value (one label update, nothing else), and a group that appears later at its
// place among the others.
#include "RuiEditors.h"
#include "RuiGuards.h"
#include "RuiModule.h"
#include "RuiMpx.h"
#include "RuiTabs.h"
#include "RuiTreeTypes.h"

#include "CoreTestSupport.h"
#include "SjtScriptedClient.h"

#include "MPX.h"
#include "PiIds.h"
#include "PiPluginApi.h"
#include "Scb.h"
#include "SjtProxyClasses.h"
#include "SjtTsc_.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <thread>

namespace {

using namespace CoreTests;
using SjtTests::ScriptedClient;

constexpr std::uint32_t PLUGIN = 320;
const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);

class TabTest : public ::testing::Test {
protected:
    TabTest() : m_Scope(m_Tsc) {
        m_Tsc.SetExchange(&m_Client);
        m_Tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
        m_Tsc.BeginInitScript();
        // A label's later text replaces the one it was made with.
        m_Client.AddShape(R"re(^(\$\d+)\.setText\("(.*)"\)$)re",
                          [](ScriptedClient& c, const std::smatch& m) {
                              ScriptedClient::Object* label = c.Need(m[1]);
                              label->text = ScriptedClient::Unquote(m[2]);
                              label->calls.push_back("setText");
                          });
    }

    // The rich fixture with two more adapter properties: a number shown in hexadecimal and a
    // float shown with one decimal (it goes to the catch-all group: no group lists it).
    void StartCore(const std::string& extra = {}) {
        std::string state = ReadText(PLGTEST_FIXTURES "/rich.json");
        const std::string anchor = "\"properties\": [";
        state.replace(state.find(anchor) + anchor.size(), 0,
                      R"({"id": "PROP_IRQ", "number": 255, "subType": 2},
                         {"id": "PROP_TEMPERATURE", "float": 1.26, "subType": 8},)" +
                          extra);
        WriteText(Bin() / "plgtest.json", state);
        ASSERT_EQ(InitCore("[Libraries]\nLibrary=plgtest\n"), 1u);
        m_Run = std::thread([this] { m_Result = MPX::RunCore(1, MPX::SystemClock()); });
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        while (MPX::gEcb.m_Status != MPX::STATUS_OPERATIONAL &&
               std::chrono::steady_clock::now() < limit)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        ASSERT_EQ(MPX::gEcb.m_Status, MPX::STATUS_OPERATIONAL);
        m_pMpx = std::make_unique<RUI::CMpx>();
        m_Host.m_pMpx = m_pMpx.get();
        m_Host.m_TabPane.Create();
        ASSERT_EQ(Mpx().Init("root", m_Waiter), 1u);
    }
    void TearDown() override {
        m_Root.DeleteAllChildren();
        // The session's client goes before the core stops, as a session ends before the service.
        m_pMpx.reset();
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty()) << Join(m_Client.Unrecognised());
        EXPECT_TRUE(m_Client.Errors().empty()) << Join(m_Client.Errors());
        if (m_Run.joinable()) {
            MPX::RequestStop();
            m_Run.join();
        }
    }

    // The adapter's tabs as the tree selection builds them, then one of them selected as the
    // tab pane's selection handler does it.
    void SelectAdapter(std::int32_t tab = 0) {
        Mpx().RefreshTopology(2);
        PI::CObject* adapter = Mpx().LookUp(ADAPTER, true);
        ASSERT_NE(adapter, nullptr);
        const RUI::TAB_LAYOUT& layout =
            RUI::GetTabLayout(RUI::GetTreeTypeInfo(adapter->GetType()).contextClass);
        RUI::RebuildTabs(m_Host, Mpx(), m_Root, nullptr, layout, adapter);
        ASSERT_NE(m_Host.m_pTabContainer, nullptr);
        RUI::SelectTab(m_Host, Mpx(), tab, adapter);
        Mpx().ReleaseOldTopology();
        Flush();
    }

    void SelectTab(std::int32_t tab) {
        PI::CObject* adapter = Mpx().LookUp(ADAPTER, true);
        RUI::SelectTab(m_Host, Mpx(), tab, adapter);
        Flush();
    }

    // One refresh pair over the tab container, as the session's refresh reaches the tabs.
    void Refresh() {
        Mpx().RefreshTopology(2);
        m_Root.TopologyRefreshed(Mpx(), nullptr, nullptr);
        Mpx().ReleaseOldTopology();
        Flush();
    }

    void Flush() {
        m_Client.Run(m_Tsc.CompleteEvent());
        m_Tsc.BeginScript();
    }

    static std::string Join(const std::vector<std::string>& lines) {
        std::string text;
        for (const std::string& line : lines)
            text += line + "\n";
        return text;
    }

    SJT::Internals::CTsc_ m_Tsc;
    SJT::Internals::CTscScope m_Scope;
    ScriptedClient m_Client;
    RUI::CTabHost m_Host;
    // The session's root context: the tab container hangs below it.
    RUI::CContextJT2MPX m_Root{&m_Host, 0};
    RUI::CMpx& Mpx() { return *m_pMpx; }

    std::unique_ptr<RUI::CMpx> m_pMpx;
    TLX::Threading::CWaiter m_Waiter;
    std::thread m_Run;
    std::atomic<unsigned> m_Result{0};
};

std::string ShortClass(const std::string& cls) {
    const size_t dot = cls.rfind('.');
    return dot == std::string::npos ? cls : cls.substr(dot + 1);
}

// What the user sees of a component: panels by their border's title, a name menu by its name
// followed by a colon, labels by their text, separators as a line; struts, fillers and scroll
// panes only through what they hold.
void Outline(const ScriptedClient::Object* object, int depth, std::string& text) {
    const std::string cls = ShortClass(object->cls);
    const std::string indent(static_cast<size_t>(depth) * 2, ' ');
    auto border = object->members.find("setBorder");
    const std::string title =
        border != object->members.end() && border->second ? border->second->text : "";
    int inner = depth;
    if (cls == "JMenuBar") {
        for (const ScriptedClient::Object* menu : object->children)
            text += indent + menu->text + ":\n";
        return;
    }
    if (cls == "JLabel") {
        text += indent + "  " + object->text + "\n";
        return;
    }
    if (cls == "JSeparator" || cls == "TitledSeparator" || cls == "LTitledSeparator") {
        text += indent + "--- " + object->text + "\n";
        return;
    }
    if ((cls == "JPanel" || cls == "LPanel") && !title.empty()) {
        text += indent + "[" + title + "]\n";
        inner = depth + 1;
    }
    for (const ScriptedClient::Object* child : object->children)
        Outline(child, inner, text);
}

std::string TabOutline(const ScriptedClient& client) {
    const ScriptedClient::Object* pane = client.Latest("javax.swing.JTabbedPane");
    std::string text;
    if (!pane)
        return text;
    for (const ScriptedClient::Object* tab : pane->children) {
        auto title = tab->members.find("tabTitle");
        text += "Tab " +
                (title != tab->members.end() && title->second ? title->second->text : "?") + "\n";
        Outline(tab, 1, text);
    }
    return text;
}

TEST_F(TabTest, AdapterGeneralTabMatchesItsGoldenText) {
    StartCore();
    SelectAdapter();
    const std::string golden = ReadText(VXPANEL_TEST_DATA "/adapter-general-tab.txt");
    EXPECT_EQ(TabOutline(m_Client), golden) << TabOutline(m_Client);
}

// Each value is shown as the tabs format it: hexadecimal for a number of that kind, one decimal
// for a float of that kind, a range's value with its unit.
TEST_F(TabTest, ShowsTheValueFormatsOfTheirKinds) {
    StartCore();
    SelectAdapter();
    const std::string outline = TabOutline(m_Client);
    for (const char* expected : {"  0xFF\n", "  1.3\n", "  5.140.00-3319\n"})
        EXPECT_NE(outline.find(expected), std::string::npos) << expected << " in\n" << outline;
}

// A refresh whose object did not change sends no statement at all; a changed setting changes its
// label and nothing else.
TEST_F(TabTest, RefreshSendsOnlyTheLabelsWhoseValueChanged) {
    StartCore();
    SelectAdapter(1);
    ASSERT_NE(TabOutline(m_Client).find("  30 (%)\n"), std::string::npos) << TabOutline(m_Client);
    const size_t scripts = m_Client.Scripts().size();
    Refresh();
    ASSERT_EQ(m_Client.Scripts().size(), scripts + 1);
    EXPECT_EQ(m_Client.Scripts().back().find("setText"), std::string::npos)
        << m_Client.Scripts().back();
    EXPECT_EQ(m_Client.Scripts().back().find("new "), std::string::npos)
        << m_Client.Scripts().back();

    bool access = false;
    ASSERT_TRUE(RUI::RequestWriteAccess(
        Mpx(), true, access,
        {[] { return true; }, [](const PI::COperation&, unsigned) {},
         [this](std::uint64_t id, PI::COperation& operation) {
             return static_cast<unsigned>(Mpx().ExecuteOperation(id, operation));
         }}));
    PI::CProperty rate = RUI::GetProperty(*Mpx().LookUp(ADAPTER, true), PI::PROP_REBUILD_RATE);
    int value = 0, minimum = 0, maximum = 0, step = 0;
    rate.GetValue(value, minimum, maximum, step);
    rate.SetValue(55, minimum, maximum, step);
    ASSERT_EQ(Mpx().SetProperty(ADAPTER, rate), 0);
    // The session's wake-ups come until the core holds the new rate; each runs a refresh.
    std::string outline;
    for (int wakeUps = 0; wakeUps < 20; ++wakeUps) {
        Refresh();
        outline = TabOutline(m_Client);
        if (outline.find("  55 (%)\n") != std::string::npos)
            break;
        ASSERT_EQ(m_Waiter.Wait(30000, false), 1u);
    }
    EXPECT_NE(outline.find("  55 (%)\n"), std::string::npos) << outline;
    EXPECT_EQ(outline.find("  30 (%)\n"), std::string::npos) << outline;
    const std::string& script = m_Client.Scripts().back();
    EXPECT_NE(script.find("setText(\"55 (%)\")"), std::string::npos) << script;
    EXPECT_EQ(script.find("new "), std::string::npos) << script;
}

// Only the selected tab holds components: another tab's selection clears the previous one
// first, selecting the selected tab again sends nothing, and coming back rebuilds the same
// content from the kept records.
TEST_F(TabTest, SwitchingTabsClearsThePreviousAndRebuildsTheSameContent) {
    StartCore();
    SelectAdapter(0);
    const std::string general = TabOutline(m_Client);
    ASSERT_NE(general.find("Firmware version:"), std::string::npos) << general;

    const size_t scripts = m_Client.Scripts().size();
    SelectTab(0);
    ASSERT_EQ(m_Client.Scripts().size(), scripts + 1);
    EXPECT_EQ(m_Client.Scripts().back().find("add("), std::string::npos)
        << m_Client.Scripts().back();

    SelectTab(1);
    const std::string settings = TabOutline(m_Client);
    EXPECT_EQ(settings.find("Firmware version:"), std::string::npos) << settings;
    EXPECT_NE(settings.find("Rebuild rate:"), std::string::npos) << settings;
    ASSERT_EQ(m_Root.m_Children.size(), 1u);
    const auto* container = m_Root.m_Children.front();
    // General, settings, and the activities tab, which has no header while nothing runs.
    ASSERT_EQ(container->m_Children.size(), 3u);
    EXPECT_FALSE(static_cast<RUI::CCtx_TabControl*>(container->m_Children.back())->IsCreated());
    EXPECT_TRUE(container->m_Children.front()->m_Children.empty())
        << "the general tab keeps no groups while another tab is shown";

    SelectTab(0);
    EXPECT_EQ(TabOutline(m_Client), general);
}

// A new selection in the tree takes the old tabs and their headers away before the new ones.
TEST_F(TabTest, ANewTreeSelectionReplacesTheTabs) {
    StartCore();
    SelectAdapter(0);
    SelectAdapter(0);
    ASSERT_EQ(m_Root.m_Children.size(), 1u);
    const ScriptedClient::Object* pane = m_Client.Latest("javax.swing.JTabbedPane");
    ASSERT_NE(pane, nullptr);
    EXPECT_EQ(pane->children.size(), 2u);
    EXPECT_EQ(TabOutline(m_Client), ReadText(VXPANEL_TEST_DATA "/adapter-general-tab.txt"));
}

// The input editors of a settings dialog's group over the adapter: the user's entries are read
// from the client, the changed ones collected in element order and described for the apply box,
// and applying writes the entries into the dialog's copies of the properties.
TEST_F(TabTest, InputEditorsCollectDescribeAndApplyTheUsersEntries) {
    StartCore();
    Mpx().RefreshTopology(2);
    PI::CObject* adapter = Mpx().LookUp(ADAPTER, true);
    ASSERT_NE(adapter, nullptr);
    const RUI::TAB_LAYOUT& layout =
        RUI::GetTabLayout(RUI::GetTreeTypeInfo(adapter->GetType()).contextClass);
    ASSERT_GE(layout.tabCount, 2u);
    RUI::TAB_PARAM param;
    param.host = &m_Host;
    param.groups = layout.tabs[1].groups;
    param.groupCount = layout.tabs[1].groupCount;
    param.kind = RUI::TAB_DIALOG;
    param.objectId = ADAPTER;
    auto* dialog = new RUI::CCtx_TabSettings(param);
    m_Root.AppendChild(dialog);
    dialog->Initialize(param);
    m_Host.m_pCurrentTab = dialog;
    dialog->TopologyRefreshed(Mpx(), adapter, adapter);
    Flush();

    std::vector<RUI::CCtx_TabComponent*> editors;
    std::function<void(RUI::CContextJT2MPX*)> collect = [&](RUI::CContextJT2MPX* context) {
        for (RUI::CContextJT2MPX* child : context->m_Children) {
            if (auto* editor = dynamic_cast<RUI::CCtx_InputEditor*>(child))
                editors.push_back(editor);
            collect(child);
        }
    };
    collect(dialog);
    RUI::CCtx_TypeChoice* alarm = nullptr;
    RUI::CCtx_TypeRange* rate = nullptr;
    for (RUI::CCtx_TabComponent* editor : editors) {
        if (editor->m_pElement->propertyId == static_cast<std::uint32_t>(PI::PROP_ALARM_CONTROL))
            alarm = dynamic_cast<RUI::CCtx_TypeChoice*>(editor);
        if (editor->m_pElement->propertyId == static_cast<std::uint32_t>(PI::PROP_REBUILD_RATE))
            rate = dynamic_cast<RUI::CCtx_TypeRange*>(editor);
    }
    ASSERT_NE(alarm, nullptr) << "a choice gets a combo box";
    ASSERT_NE(rate, nullptr) << "a range of 101 values gets a spinner";
    ASSERT_TRUE(rate->m_Spinner.IsValid());

    // The user picks the second choice and enters 57.
    m_Client.Lookup(alarm->m_ComboBox.GetProxy()->m_JavaId)->answers["getSelectedIndex"] = 1;
    ScriptedClient::Object* entered = m_Client.NewObject("java.lang.Integer");
    entered->value_object = true;
    entered->value = 57;
    m_Client.Lookup(rate->m_SpinnerModel.GetProxy()->m_JavaId)->members["getValue"] = entered;

    for (RUI::CCtx_TabComponent* editor : editors)
        editor->ReadInput();
    std::vector<RUI::TAB_ELEMENT*> changes;
    for (RUI::CCtx_TabComponent* editor : editors)
        ASSERT_TRUE(editor->CollectChange(changes));
    ASSERT_EQ(changes.size(), 2u) << "only the two entries the user changed";
    std::string current, desired;
    alarm->DescribeChange(current, desired);
    EXPECT_EQ(current, "Enabled");
    EXPECT_EQ(desired, "Disabled");
    rate->DescribeChange(current, desired);
    EXPECT_EQ(current, "30 (%)");
    EXPECT_EQ(desired, "57 (%)");

    PI::CProperty rateCopy = *rate->m_pElement->property;
    rate->ApplyChange(rateCopy);
    int value = 0, minimum = 0, maximum = 0, step = 0;
    rateCopy.GetValue(value, minimum, maximum, step);
    EXPECT_EQ(value, 57);
    EXPECT_EQ(maximum, 100);
    // Applied, the entry is the shown value: the same entry is no change any more.
    changes.clear();
    rate->CollectChange(changes);
    EXPECT_TRUE(changes.empty());
    Mpx().ReleaseOldTopology();
}

// A password is never sent to the client: the settings tab shows the mask, and so does the
// text field of the dialog's editor.
TEST_F(TabTest, NoPasswordReachesAnyScript) {
    StartCore(R"({"id": "PROP_PASSWORD", "settable": true, "text": "s3cret-Pw", "subType": 4},)");
    SelectAdapter(1);
    ASSERT_NE(TabOutline(m_Client).find("**********"), std::string::npos) << TabOutline(m_Client);

    Mpx().RefreshTopology(2);
    PI::CObject* adapter = Mpx().LookUp(ADAPTER, true);
    ASSERT_NE(adapter, nullptr);
    const RUI::TAB_LAYOUT& layout =
        RUI::GetTabLayout(RUI::GetTreeTypeInfo(adapter->GetType()).contextClass);
    RUI::TAB_PARAM param;
    param.host = &m_Host;
    param.groups = layout.tabs[1].groups;
    param.groupCount = layout.tabs[1].groupCount;
    param.kind = RUI::TAB_DIALOG;
    param.objectId = ADAPTER;
    auto* dialog = new RUI::CCtx_TabSettings(param);
    m_Root.AppendChild(dialog);
    dialog->Initialize(param);
    m_Host.m_pCurrentTab = dialog;
    dialog->TopologyRefreshed(Mpx(), adapter, adapter);
    Mpx().ReleaseOldTopology();
    Flush();
    bool field = false;
    for (const std::string& script : m_Client.Scripts()) {
        EXPECT_EQ(script.find("s3cret-Pw"), std::string::npos) << script;
        field = field || script.find("JPasswordField") != std::string::npos;
    }
    EXPECT_TRUE(field) << "the dialog's editor is a password field";
}

} // namespace
