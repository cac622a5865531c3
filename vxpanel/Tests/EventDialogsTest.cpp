// The event detail dialog and the log table dialog over a running core with the test plugin and
// the scripted client: the stored event of the selected row shown in full, the step to its
// neighbour moving the table's and the tree's selection; the adapter's NVRAM log as a table.
#include "DialogTestSession.h"

#include "RuiEventDialogs.h"

#include "PiIds.h"

#include <chrono>
#include <thread>

namespace {

using namespace RuiTests;

const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);

class EventDialogsTest : public DialogTest {
protected:
    // The rich fixture with the plugin's events queued for its first fetch, and an NVRAM log.
    static std::string State() {
        std::string state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
        state.replace(state.find("\"events\": []"), 12,
                      R"("events": [{"event": "EVT_BATTERY_FAILED", "severity": 4, "object": 30},
                                    {"event": "EVT_PD_ERR", "severity": 3, "object": 16,
                                     "placeholders": ["Disk 6"]}])");
        state.replace(state.find("\"name\": \"Test adapter 0\""), 0,
                      R"("nvramLog": "<Log><Entry Seq=\"1\" Time=\"2024-01-02\" )"
                      R"(Message=\"PI::35111\"/><Entry Seq=\"2\" Time=\"2024-01-03\" )"
                      R"(Message=\"fan\"/></Log>", )");
        return state;
    }
    // The core's stored events once both of the plugin's are among them.
    std::vector<PI::CEvent> StoredEvents() {
        std::vector<PI::CEvent> events;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            PI::COperation stored;
            stored.SetID(PI::OP_GET_STORED_EVENTS);
            EXPECT_EQ(Session().m_Mpx.ExecuteOperation(RUI::ID_MULTIPLEXER, stored),
                      PI::ERR_SUCCESS);
            events = stored.GetEvents();
            if (IndexOf(events, PI::EVT_PD_ERR) >= 0 &&
                IndexOf(events, PI::EVT_BATTERY_FAILED) >= 0)
                return events;
            if (std::chrono::steady_clock::now() > limit) {
                ADD_FAILURE() << "the plugin's events were not stored";
                return events;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static int IndexOf(const std::vector<PI::CEvent>& events, std::int32_t message) {
        for (size_t i = 0; i < events.size(); ++i)
            if (events[i].GetMessageA() == message)
                return static_cast<int>(i);
        return -1;
    }
    // The client's event table: row is selected, and its key cell holds key.
    void TableShows(int row, int key) {
        ScriptedClient::Object* table = ClientOf(Session().m_Window.m_EventTable);
        ASSERT_NE(table, nullptr);
        ClientOf(Session().m_Window.m_EventTable.getSelectionModel())
            ->answers["getMinSelectionIndex"] = row;
        ScriptedClient::Object* cell = m_Client.NewObject("java.lang.String");
        cell->value_object = true;
        cell->text = std::to_string(key);
        table->members["getValueAt"] = cell;
    }
    // The text the client was told last for a label or text area.
    std::string TextOf(const SJT::LObject& label) {
        const std::string call = LastCall(ClientOf(label), "setText(");
        return call.size() > 11 ? ScriptedClient::Unquote(call.substr(9, call.size() - 11)) : "";
    }
};

TEST_F(EventDialogsTest, TheSelectedRowsEventShowsInFullAndTheStepsMoveBothSelections) {
    Start("root", true, State());
    const std::vector<PI::CEvent> events = StoredEvents();
    const int disk = IndexOf(events, PI::EVT_PD_ERR);
    const int battery = IndexOf(events, PI::EVT_BATTERY_FAILED);
    ASSERT_GE(disk, 0);
    ASSERT_GE(battery, 0);
    ASSERT_EQ(Session().m_Window.m_Events.Counter(), 0u);
    // The session's event table reads the stored events again, so the client's table has the
    // rows the dialog reads (the bound only keeps a regression from hanging the run).
    Session().m_Window.m_bReadStoredEvents = true;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (Session().m_Window.m_Events.Rows().size() < 2 &&
           std::chrono::steady_clock::now() < limit) {
        Session().OnInvoke_MPXUpdate();
        Flush();
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    ASSERT_GE(Session().m_Window.m_Events.Rows().size(), 2u);

    PI::CObject* multiplexer = Session().m_Mpx.LookUp(RUI::ID_MULTIPLEXER, true);
    ASSERT_NE(multiplexer, nullptr);
    PI::COperation* stored = RUI::GetOperation(*multiplexer, PI::OP_GET_STORED_EVENTS);
    ASSERT_NE(stored, nullptr);
    RUI::CCtx_ShowEventDialog dialog(Session().m_ActionSession, *multiplexer, *stored);
    // The first row holds the disk's event; the step down reaches the battery's.
    TableShows(0, disk);
    struct SEEN {
        std::string severity, source, id, message;
        bool detailsShown;
    } first{}, second{};
    auto see = [this, &dialog](SEEN& seen) {
        seen.severity = TextOf(dialog.m_LabelSeverity);
        seen.source = TextOf(dialog.m_LabelSource);
        seen.id = TextOf(dialog.m_LabelId);
        seen.message = TextOf(dialog.m_TextMessage);
    };
    m_Steps.push_back([&](ScriptedClient&) {
        see(first);
        EXPECT_EQ(LastCall(ClientOf(dialog.m_ButtonNext), "setEnabled"), "setEnabled(false)")
            << "the first row has no row above";
        EXPECT_EQ(LastCall(ClientOf(dialog.m_ButtonPrevious), "setEnabled"), "setEnabled(true)");
        TableShows(0, battery);
        return ScriptedClient::EventBlock(
            1, dialog.m_ButtonPrevious.getModel().GetProxy()->m_JavaId, {"1001", "0"});
    });
    m_Steps.push_back([&](ScriptedClient& c) {
        see(second);
        return Answer(-2)(c);
    });
    dialog.BuildAndShow();
    Flush();
    EXPECT_EQ(dialog.m_EventCount, static_cast<int>(events.size()));
    EXPECT_EQ(first.severity, "Warning");
    EXPECT_EQ(first.id, std::to_string(PI::EVT_PD_ERR));
    EXPECT_NE(first.message.find("Disk 6"), std::string::npos) << first.message;
    EXPECT_EQ(second.severity, "Error");
    EXPECT_EQ(second.id, std::to_string(PI::EVT_BATTERY_FAILED));
    EXPECT_EQ(dialog.m_SelectedRow, 1);
    // The table's selection followed the step.
    EXPECT_EQ(LastCall(ClientOf(Session().m_Window.m_EventTable), "setRowSelectionInterval"),
              "setRowSelectionInterval(1, 1)");
    EXPECT_EQ(Count("\"Event view:\""), 1u);
}

TEST_F(EventDialogsTest, AStoredEventsFetchWithoutEventsShowsNothing) {
    Start("root", true);
    // A fetch that delivers no events: the plugin's own queue, which the core emptied.
    PI::CObject* plugin = Session().m_Mpx.LookUp(PI::MakeObjectID(PLUGIN, 1), true);
    ASSERT_NE(plugin, nullptr);
    PI::COperation* events = RUI::GetOperation(*plugin, PI::OP_GET_EVENTS);
    ASSERT_NE(events, nullptr);
    RUI::CCtx_ShowEventDialog dialog(Session().m_ActionSession, *plugin, *events);
    // No step is planned: a dialog would wait for one.
    dialog.BuildAndShow();
    Flush();
    EXPECT_EQ(Count("\"Event view:\""), 0u);
    EXPECT_EQ(m_Dialogs, 0);
}

TEST_F(EventDialogsTest, TheAdaptersNvramLogShowsAsATable) {
    Start("root", true, State());
    OpenActions(ADAPTER);
    ScriptedClient::Object* frame = nullptr;
    std::vector<ScriptedClient::Object*> columns;
    m_Steps.push_back(Choose(PI::OP_NVRAM_LOG));
    m_Steps.push_back([&](ScriptedClient& c) {
        frame = FrameTitled("NVRAM log: Test adapter 0");
        EXPECT_NE(frame, nullptr);
        columns = AllOf(frame, "javax.swing.table.TableColumn");
        return Press("OK")(c);
    });
    Act();
    ASSERT_EQ(columns.size(), 3u);
    EXPECT_EQ(LastCall(columns[0], "setPreferredWidth"), "setPreferredWidth(30)");
    EXPECT_EQ(LastCall(columns[1], "setPreferredWidth"), "setPreferredWidth(125)");
    EXPECT_EQ(LastCall(columns[2], "setPreferredWidth"), "setPreferredWidth(245)");
    EXPECT_NE(AllScripts().find("\"Message\""), std::string::npos) << "the PI:: cell's text";
    EXPECT_NE(AllScripts().find("\"fan\""), std::string::npos);
    // The narrow table is widened to 600.
    EXPECT_NE(AllScripts().find("new java.awt.Dimension(600, 0)"), std::string::npos);
    EXPECT_EQ(FrameTitled("NVRAM log:"), nullptr);
    EXPECT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_NVRAM_LOG).size(), 1u);
}

} // namespace
