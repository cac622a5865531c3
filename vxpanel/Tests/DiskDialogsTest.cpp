// The dialogs of disks over a running core with the test plugin's rich fixture and the scripted
// client: copy-back sends the chosen disk's device number, replace-missing the missing member's
// array and row (the plugin's journal); a collection node cannot be chosen; the hot-spare dialog
// creates a global spare without a selection and a dedicated one for a chosen collection; the
// dedicated-spare dialog sends the chosen logical drive's number; the erase dialog its kind and
// flag; the actions menu opens them.
#include "DialogTestSession.h"

#include "RuiDiskDialogs.h"
#include "RuiMpx.h"

#include "PiIds.h"

#include <regex>

namespace {

using namespace RuiTests;

const std::uint64_t SPARE = PI::MakeObjectID(PLUGIN, 15);
const std::uint64_t FREE_DISK = PI::MakeObjectID(PLUGIN, 16);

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

} // namespace
