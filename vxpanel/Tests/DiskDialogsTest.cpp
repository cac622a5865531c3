// The dialogs of disks over a running core with the test plugin's rich fixture and the scripted
// client: copy-back sends the chosen disk's device number, replace-missing the missing member's
// array and row (the plugin's journal); a collection node cannot be chosen; the hot-spare dialog
// creates a global spare without a selection and a dedicated one for a chosen collection; the
// dedicated-spare dialog sends the chosen logical drive's number; the erase dialog its kind and
// flag; the foreign-configuration dialog shows each index, imports after its preview and clears
// (the plugin's state); the actions menu opens them.
#include "DialogTestSession.h"

#include "RuiDiskDialogs.h"
#include "RuiMpx.h"

#include "PiIds.h"

#include <algorithm>
#include <regex>

namespace {

using namespace RuiTests;

const std::uint64_t SPARE = PI::MakeObjectID(PLUGIN, 15);
const std::uint64_t FREE_DISK = PI::MakeObjectID(PLUGIN, 16);
const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);

// The rich fixture whose first adapter found the foreign configurations on its disks; its import
// asks for the typed word (the form that shows the preview); more: further entries of the state.
std::string WithForeignConfigurations(const std::string& configurations,
                                      const std::string& more = {}) {
    std::string state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
    const std::string name = R"("name": "Test adapter 0",)";
    state.replace(state.find(name), name.size(),
                  name + R"("foreignConfigurations": [)" + configurations + "],");
    const std::string step = R"("progressStep": 25,)";
    state.replace(state.find(step), step.size(),
                  step + R"("confirmations": [{"operation": "OP_IMPORT_FOREIGN_CONFIGURATION",
                                               "type": 3}],)" +
                      more);
    return state;
}
// Index 0: a RAID-1 of the free disks 16 and the SSD 17; index 1: a RAID-0 of two spans, one
// member missing, that the controller does not import.
const std::string TWO_CONFIGURATIONS =
    R"({"index": 0, "logicalDrives": [{"level": "VAL_RAID1", "spans": [{"drives": [16, 17]}]}]},
       {"index": 1, "importable": false,
        "logicalDrives": [{"level": "VAL_RAID0", "spans": [{"drives": [16]}, {"drives": [0]}]}]})";

class DiskDialogsTest : public DialogTest {
protected:
    PI::CObject Object(std::uint64_t id) {
        PI::CObject* object = Session().m_Mpx.LookUp(id, true);
        EXPECT_NE(object, nullptr) << std::hex << id;
        return object ? *object : PI::CObject();
    }
    static PI::COperation OperationOf(PI::CObject& object, std::int32_t id) {
        PI::COperation* operation = RUI::GetOperation(object, id);
        EXPECT_NE(operation, nullptr) << id;
        return operation ? *operation : PI::COperation();
    }
    // The user selects the node of that index in a dialog's tree (its path, which the server
    // made; looked up when the event goes out).
    STEP SelectNode(const RUI::CCtx_TreeOperationDialog& dialog, std::size_t index) {
        return [this, &dialog, index](ScriptedClient& c) {
            constexpr int TREE_SELECTION = 28;
            EXPECT_LT(index, dialog.m_Paths.size());
            if (index >= dialog.m_Paths.size())
                return std::string();
            return ScriptedClient::EventBlock(
                TREE_SELECTION, ClientOf(dialog.m_Tree)->id,
                {"", ScriptedClient::Escape(c.Reference(ClientOf(dialog.m_Paths[index]))), "",
                 "0"});
        };
    }
    // The user presses a button the dialog makes while it builds.
    STEP PressLater(const SJT::PJButton& button) {
        return [this, &button](ScriptedClient& c) { return Click(button.getModel())(c); };
    }
    STEP Check(std::function<void()> check, STEP then) {
        return [check, then](ScriptedClient& c) {
            check();
            return then(c);
        };
    }
    // The parameters of the plugin's one execution of operation, as its journal lists them.
    static std::string ExecutedParameters(std::int32_t operation) {
        const std::vector<std::string> lines = JournalLines("EXECUTE_OPERATION", operation);
        EXPECT_EQ(lines.size(), 1u) << Journal();
        if (lines.size() != 1)
            return "";
        const size_t begin = lines[0].find("\"parameters\":");
        return lines[0].substr(begin, lines[0].find("\"logicalDrives\"") - begin);
    }
    static std::string Parameter(std::int32_t id, const std::string& value) {
        return "\\{\"ID\":" + std::to_string(id) + ",\"Type\":[0-9]+,\"Value\":" + value;
    }
    static bool Holds(const std::string& text, const std::string& pattern) {
        return std::regex_search(text, std::regex(pattern));
    }
};

TEST_F(DiskDialogsTest, CopyBackSendsTheChosenDisksDeviceNumber) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject spare = Object(SPARE);
    RUI::CCtx_OperationCopyBack dialog(Session().m_ActionSession, spare,
                                       OperationOf(spare, PI::OP_START_COPY_BACK));
    std::vector<std::uint64_t> candidates;
    std::string enabled;
    m_Steps.push_back([&](ScriptedClient& c) {
        candidates = dialog.m_CandidateIds;
        EXPECT_EQ(LastCall(ClientOf(dialog.m_ButtonApply), "setEnabled"), "setEnabled(false)");
        return SelectNode(dialog, 1)(c);
    });
    m_Steps.push_back(
        Check([&] { enabled = LastCall(ClientOf(dialog.m_ButtonApply), "setEnabled"); },
              PressLater(dialog.m_ButtonApply)));
    dialog.BuildAndShow();
    Flush();
    // The adapter's other free disks: 16 and the SSD 17 (device 7).
    EXPECT_EQ(candidates, (std::vector<std::uint64_t>{FREE_DISK, PI::MakeObjectID(PLUGIN, 17)}));
    EXPECT_EQ(enabled, "setEnabled(true)");
    EXPECT_TRUE(
        Holds(ExecutedParameters(PI::OP_START_COPY_BACK), Parameter(PI::PROP_LONG_PARAM, "7")))
        << Journal();
    EXPECT_NE(Count("\"Start copyback: "), 0u) << "the caption without the menu's dots";
}

TEST_F(DiskDialogsTest, ReplaceMissingSendsTheMembersArrayAndRowAndRefusesACollection) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject disk = Object(FREE_DISK);
    RUI::CCtx_OperationReplaceMissing dialog(Session().m_ActionSession, disk,
                                             OperationOf(disk, PI::OP_REPLACE_MISSING));
    std::string afterCollection, afterSlot;
    // The tree: the collection of "Data" (array 22, the second array) with its members 12, 13
    // and the failed 14 as "--".
    m_Steps.push_back([&](ScriptedClient& c) {
        EXPECT_EQ(dialog.m_Nodes.size(), 4u);
        return SelectNode(dialog, 0)(c);
    });
    m_Steps.push_back(
        Check([&] { afterCollection = LastCall(ClientOf(dialog.m_ButtonApply), "setEnabled"); },
              SelectNode(dialog, 3)));
    m_Steps.push_back(
        Check([&] { afterSlot = LastCall(ClientOf(dialog.m_ButtonApply), "setEnabled"); },
              PressLater(dialog.m_ButtonApply)));
    dialog.BuildAndShow();
    Flush();
    EXPECT_EQ(afterCollection, "setEnabled(false)") << "a collection is no member";
    EXPECT_EQ(afterSlot, "setEnabled(true)");
    EXPECT_NE(Count("\"Data (1)\""), 0u) << "the collection is named by its logical drive";
    const std::string parameters = ExecutedParameters(PI::OP_REPLACE_MISSING);
    EXPECT_TRUE(Holds(parameters, Parameter(PI::PROP_ARRAY_NUMBER, "1"))) << parameters;
    EXPECT_TRUE(Holds(parameters, Parameter(PI::PROP_ROW_NUMBER, "2"))) << parameters;
    const std::string state = CoreTests::ReadText(CoreTests::Bin() / "plgtest.json");
    EXPECT_TRUE(Holds(state, R"("id": 22,\s*"drives": \[\s*12,\s*13,\s*16\s*\])")) << state;
}

TEST_F(DiskDialogsTest, TheHotSpareDialogCreatesAGlobalSpareOrADedicatedOneForACollection) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    {
        PI::CObject disk = Object(FREE_DISK);
        RUI::CCtx_OperationHandleHotSpare dialog(Session().m_ActionSession, disk,
                                                 OperationOf(disk, PI::OP_HANDLE_HOTSPARE));
        m_Steps.push_back([&](ScriptedClient& c) {
            EXPECT_TRUE(dialog.m_bCanCreateGlobal);
            EXPECT_TRUE(dialog.m_bCanCreateDedicated);
            EXPECT_FALSE(dialog.m_bCanDeleteGlobal);
            return PressLater(dialog.m_ButtonApply)(c);
        });
        dialog.BuildAndShow();
        Flush();
        EXPECT_NE(Count("If you select a logical drive collection"), 0u);
        EXPECT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_CREATE_GLOBAL_HOTSPARE).size(), 1u)
            << "no collection chosen: a global spare";
    }
    {
        PI::CObject disk = Object(PI::MakeObjectID(PLUGIN, 17));
        RUI::CCtx_OperationHandleHotSpare dialog(Session().m_ActionSession, disk,
                                                 OperationOf(disk, PI::OP_HANDLE_HOTSPARE));
        // The collections: the mirror System (logical drive 0) and the RAID-5 Data (1).
        m_Steps.push_back([&](ScriptedClient& c) {
            EXPECT_EQ(dialog.m_References, (std::vector<std::uint64_t>{0, 1}));
            return SelectNode(dialog, 2)(c);
        });
        m_Steps.push_back(PressLater(dialog.m_ButtonApply));
        dialog.BuildAndShow();
        Flush();
        EXPECT_TRUE(Holds(ExecutedParameters(PI::OP_CREATE_DEDICATED_HOTSPARE),
                          Parameter(PI::PROP_LONG_PARAM, "1")));
    }
}

TEST_F(DiskDialogsTest, TheDedicatedSpareDialogSendsTheChosenLogicalDrivesNumber) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    OpenActions(FREE_DISK);
    std::string label;
    m_Steps.push_back(Choose(PI::OP_CREATE_DEDICATED_HOTSPARE));
    m_Steps.push_back([&](ScriptedClient& c) {
        ScriptedClient::Object* frame = FrameTitled("Create dedicated hot spare:");
        EXPECT_NE(frame, nullptr);
        ScriptedClient::Object* box = c.Latest("javax.swing.JComboBox");
        EXPECT_NE(box, nullptr);
        if (box)
            box->answers["getSelectedIndex"] = 1;
        return Press("Apply")(c);
    });
    Act();
    EXPECT_NE(Count("\"Logical drive:\""), 0u);
    EXPECT_TRUE(Holds(ExecutedParameters(PI::OP_CREATE_DEDICATED_HOTSPARE),
                      Parameter(PI::PROP_LONG_PARAM, "1")))
        << "the second candidate, Data";
}

TEST_F(DiskDialogsTest, TheEraseDialogSendsTheChosenKindAndTheTickedFlag) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject disk = Object(FREE_DISK);
    RUI::CCtx_OperationStartErase dialog(Session().m_ActionSession, disk,
                                         OperationOf(disk, PI::OP_START_ERASE));
    m_Steps.push_back([&](ScriptedClient& c) {
        EXPECT_EQ(dialog.m_RadioButtons.size(), 3u);
        if (dialog.m_RadioButtons.size() == 3)
            ClientOf(dialog.m_RadioButtons[1])->answers["isSelected"] = 1;
        ClientOf(dialog.m_CheckBox)->answers["isSelected"] = 1;
        return PressLater(dialog.m_ButtonApply)(c);
    });
    dialog.BuildAndShow();
    Flush();
    const std::string parameters = ExecutedParameters(PI::OP_START_ERASE);
    EXPECT_TRUE(Holds(parameters, Parameter(PI::PROP_CHOICE_PARAM, std::to_string(PI::VAL_2PASS))))
        << parameters;
    EXPECT_TRUE(Holds(parameters, Parameter(PI::PROP_BOOLEAN_PARAM, "true"))) << parameters;
}

TEST_F(DiskDialogsTest, TheActionsMenuOpensTheCopyBackDialogAndCancelRunsNothing) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    OpenActions(SPARE);
    m_Steps.push_back(Choose(PI::OP_START_COPY_BACK));
    m_Steps.push_back([this](ScriptedClient& c) {
        EXPECT_NE(FrameTitled("Start copyback: "), nullptr);
        return Press("Cancel")(c);
    });
    Act();
    EXPECT_EQ(FrameTitled("Start copyback:"), nullptr);
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_START_COPY_BACK).empty());
}

TEST_F(DiskDialogsTest, TheForeignConfigurationDialogShowsEachIndexWithWhatItAllows) {
    Start("root", true,
          WithForeignConfigurations(TWO_CONFIGURATIONS,
                                    R"("failures": [{"command": 10,
                                                     "operation": "OP_READ_FOREIGN_CONFIGURATION",
                                                     "result": "ERR_GENERAL", "count": 1,
                                                     "after": 2}],)"));
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_OperationHandleForeignConfig dialog(
        Session().m_ActionSession, adapter,
        OperationOf(adapter, PI::OP_HANDLE_FOREIGN_CONFIGURATION));
    struct VIEW {
        int item;          // the combo box's item the user picks (-1: the first view)
        std::size_t nodes; // below the adapter
        std::vector<std::string> texts;
        bool import, clear;
    };
    // The merged view is the preview of importing both: the adapter's System and Data, the two
    // foreign drives and the spare 15.
    const std::vector<VIEW> views = {
        {-1,
         16,
         {"System (0) : RAID-1", "-- : RAID-0", "Span", "Disk 5 : Global hot spare"},
         true,
         true},
        {0, 3, {"-- : RAID-1", "Disk 6", "Disk 7"}, true, true},
        {1, 5, {"-- : RAID-0", "Span", "--"}, false, true},
        // The controller fails the third read: nothing shown, and neither button, whatever the
        // read before left in the flags.
        {0, 0, {}, false, false},
    };
    std::vector<std::string> failures;
    auto check = [&](const VIEW& view) {
        const std::string at = " (item " + std::to_string(view.item) + ")";
        if (dialog.m_Nodes.size() != view.nodes)
            failures.push_back("nodes " + std::to_string(dialog.m_Nodes.size()) + at);
        std::string texts;
        for (const SJT::LMutableTreeNode& node : dialog.m_Nodes)
            texts += ClientOf(node)->text + "|";
        for (const std::string& text : view.texts)
            if (texts.find(text) == std::string::npos)
                failures.push_back("no node \"" + text + "\" in " + texts + at);
        const std::string import = view.import ? "setEnabled(true)" : "setEnabled(false)";
        const std::string clear = view.clear ? "setEnabled(true)" : "setEnabled(false)";
        if (LastCall(ClientOf(dialog.m_ButtonApply), "setEnabled") != import)
            failures.push_back("Import not " + import + at);
        if (LastCall(ClientOf(dialog.m_ButtonClear), "setEnabled") != clear)
            failures.push_back("Clear not " + clear + at);
    };
    std::string shown;
    // Each view is checked, then the user picks the next item; after the last one, Cancel.
    for (std::size_t i = 0; i < views.size(); ++i)
        m_Steps.push_back([&, i](ScriptedClient& c) {
            check(views[i]);
            if (i == 0)
                shown = LastCall(ClientOf(dialog.m_ComboBox), "setSelectedIndex");
            if (i + 1 == views.size())
                return PressLater(dialog.m_ButtonCancel)(c);
            ClientOf(dialog.m_ComboBox)->answers["getSelectedIndex"] = views[i + 1].item;
            return Click(dialog.m_ComboBox)(c);
        });
    dialog.BuildAndShow();
    Flush();
    EXPECT_EQ(dialog.m_ConfigIndices, (std::vector<std::uint64_t>{0, 1, 255}));
    EXPECT_EQ(failures, std::vector<std::string>{});
    EXPECT_EQ(shown, "setSelectedIndex(2)") << "the combo box shows the merged view it starts on";
    EXPECT_NE(Count("\"all (merged)\""), 0u);
    EXPECT_NE(Count("\"Manage foreign configuration: "), 0u) << "the caption";
    // Cancel: nothing imported or cleared.
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_IMPORT_FOREIGN_CONFIGURATION).empty());
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_CLEAR_FOREIGN_CONFIGURATION).empty());
    const std::string state = CoreTests::ReadText(CoreTests::Bin() / "plgtest.json");
    EXPECT_TRUE(Holds(state, R"("index": 0[^]*"index": 1)")) << state;
}

TEST_F(DiskDialogsTest, AForeignImportRunsOnlyOnceItsPreviewIsConfirmed) {
    Start("root", true, WithForeignConfigurations(TWO_CONFIGURATIONS));
    ASSERT_TRUE(Session().RequestWriteAccess());
    OpenActions(ADAPTER);
    EXPECT_EQ(ActionOf(PI::OP_READ_FOREIGN_CONFIGURATION), nullptr) << "a step has no entry";
    EXPECT_EQ(ActionOf(PI::OP_IMPORT_FOREIGN_CONFIGURATION), nullptr) << "a step has no entry";
    std::size_t declined = 0;
    bool stayed = false;
    m_Steps.push_back(Choose(PI::OP_HANDLE_FOREIGN_CONFIGURATION));
    // The user picks index 0 and presses Import.
    m_Steps.push_back([this](ScriptedClient& c) {
        ScriptedClient::Object* box = c.Latest("javax.swing.JComboBox");
        EXPECT_NE(box, nullptr);
        if (!box)
            return std::string();
        box->answers["getSelectedIndex"] = 0;
        return ScriptedClient::EventBlock(1, box->id, {"1001", "0"});
    });
    // The first button of the dialog, relabelled "Import".
    auto import = [this](ScriptedClient&) {
        ScriptedClient::Object* frame = FrameTitled("Manage foreign configuration: ");
        EXPECT_NE(frame, nullptr);
        const std::vector<ScriptedClient::Object*> buttons =
            frame ? AllOf(frame, "javax.swing.JButton") : std::vector<ScriptedClient::Object*>();
        EXPECT_FALSE(buttons.empty());
        if (buttons.empty() || !buttons[0]->members["getModel"])
            return std::string();
        return ScriptedClient::EventBlock(1, buttons[0]->members["getModel"]->id, {"1001", "0"});
    };
    m_Steps.push_back(import);
    // The confirmation holds the preview; the user closes it without the word.
    m_Steps.push_back([&](ScriptedClient& c) {
        declined = JournalLines("EXECUTE_OPERATION", PI::OP_IMPORT_FOREIGN_CONFIGURATION).size();
        return Answer(-2)(c);
    });
    m_Steps.push_back([&](ScriptedClient& c) {
        stayed = FrameTitled("Manage foreign configuration: ") != nullptr;
        return import(c);
    });
    m_Steps.push_back([this](ScriptedClient& c) {
        ScriptedClient::Object* optionPane = c.Latest("javax.swing.JOptionPane");
        EXPECT_NE(optionPane, nullptr);
        if (optionPane) {
            ScriptedClient::Object* typed = c.NewObject("java.lang.String");
            typed->value_object = true;
            typed->text = "yes";
            optionPane->members["getInputValue"] = typed;
        }
        return Answer(-1)(c);
    });
    Act();
    EXPECT_NE(Count("\"Import\""), 0u) << "the first button's label";
    EXPECT_EQ(declined, 0u) << "nothing runs before the word is typed";
    EXPECT_TRUE(stayed) << "a declined import leaves the dialog open";
    EXPECT_EQ(FrameTitled("Manage foreign configuration: "), nullptr) << "the import ends it";
    // The preview of index 0 in the confirmation: the adapter's drives and the imported RAID-1.
    const std::vector<std::string> previews =
        JournalLines("EXECUTE_OPERATION", PI::OP_READ_FOREIGN_CONFIGURATION_AFTER_IMPORT);
    EXPECT_TRUE(std::any_of(previews.begin(), previews.end(), [&](const std::string& line) {
        return Holds(line, Parameter(PI::PROP_LONG_PARAM, "0"));
    })) << Journal();
    EXPECT_TRUE(Holds(ExecutedParameters(PI::OP_IMPORT_FOREIGN_CONFIGURATION),
                      Parameter(PI::PROP_LONG_PARAM, "0")))
        << Journal();
    const std::string state = CoreTests::ReadText(CoreTests::Bin() / "plgtest.json");
    EXPECT_TRUE(Holds(state, R"("level": "VAL_RAID1",[^}]*"drives": \[\s*16,\s*17\s*\])")) << state;
    EXPECT_FALSE(Holds(state, R"("index": 0)")) << "index 0 is imported, index 1 stays";
    EXPECT_TRUE(Holds(state, R"("index": 1)")) << state;
}

TEST_F(DiskDialogsTest, TheOnlyForeignConfigurationIsReadByItsOwnIndexAndCleared) {
    // One configuration, of index 3: no merged view, and the first view reads index 3.
    Start("root", true,
          WithForeignConfigurations(
              R"({"index": 3, "logicalDrives": [{"level": "VAL_RAID1",
                                                 "spans": [{"drives": [16, 17]}]}]})"));
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_OperationHandleForeignConfig dialog(
        Session().m_ActionSession, adapter,
        OperationOf(adapter, PI::OP_HANDLE_FOREIGN_CONFIGURATION));
    std::size_t nodes = 0;
    std::string import;
    m_Steps.push_back([&](ScriptedClient& c) {
        nodes = dialog.m_Nodes.size();
        import = LastCall(ClientOf(dialog.m_ButtonApply), "setEnabled");
        ClientOf(dialog.m_ComboBox)->answers["getSelectedIndex"] = 0;
        return PressLater(dialog.m_ButtonClear)(c);
    });
    dialog.BuildAndShow();
    Flush();
    EXPECT_EQ(dialog.m_ConfigIndices, (std::vector<std::uint64_t>{3}));
    EXPECT_EQ(nodes, 3u) << "the RAID-1 of 16 and 17";
    EXPECT_EQ(import, "setEnabled(true)");
    EXPECT_TRUE(Holds(ExecutedParameters(PI::OP_CLEAR_FOREIGN_CONFIGURATION),
                      Parameter(PI::PROP_LONG_PARAM, "3")))
        << Journal();
    const std::string state = CoreTests::ReadText(CoreTests::Bin() / "plgtest.json");
    EXPECT_FALSE(Holds(state, R"("index": 3)")) << state;
    EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_IMPORT_FOREIGN_CONFIGURATION).empty());
}

} // namespace
