// The task dialog over a running core with the test plugin and the scripted client: a new task
// of the adapter's patrol read starts as a monthly one and is created in the core's task list with
// the rule of the form; opened again it is the existing task (OK and Delete), and Delete removes
// it.
#include "DialogTestSession.h"

#include "RuiMpx.h"
#include "RuiTaskDialog.h"

#include "MPX.h"
#include "PiIds.h"

namespace {

using namespace RuiTests;

const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);

class TaskDialogTest : public DialogTest {
protected:
    // The core's task of the adapter's patrol read, if it has one.
    bool CoreTask(PI::CTask& task) {
        task = PI::CTask();
        task.SetID(ADAPTER);
        task.SetOperationID(PI::OP_START_PATROLREAD);
        return Session().m_Mpx.Core()->GetTaskInformation(task) == PI::ERR_SUCCESS;
    }
    // The user sets the form: the frequency entry, a start later at 03:15 on day 7, and presses
    // the first button; the confirmation is answered yes.
    STEP FillAndPress(RUI::CCtx_OperationHandleTask& dialog, int frequency) {
        return [this, &dialog, frequency](ScriptedClient& c) {
            ClientOf(dialog.m_FrequencyBox)->answers["getSelectedIndex"] = frequency;
            ClientOf(dialog.m_Later)->answers["isSelected"] = 1;
            ClientOf(dialog.m_ErrorBoxes[0])->answers["isSelected"] = 1;
            for (auto [model, value] :
                 {std::pair{&dialog.m_HourModel, 3}, std::pair{&dialog.m_MinuteModel, 15},
                  std::pair{&dialog.m_DayModel, 7}, std::pair{&dialog.m_EveryModel, 1}}) {
                ScriptedClient::Object* number = c.NewObject("java.lang.Integer");
                number->value_object = true;
                number->value = value;
                ClientOf(*model)->members["getValue"] = number;
            }
            return Click(dialog.m_ButtonApply.getModel())(c);
        };
    }
};

TEST_F(TaskDialogTest, APatrolReadTaskIsCreatedMonthlyAndDeletedAgain) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CTask task;
    ASSERT_FALSE(CoreTask(task));
    PI::CObject adapter = *Session().m_Mpx.LookUp(ADAPTER, true);
    PI::COperation* manage = RUI::GetOperation(adapter, PI::OP_HANDLE_TASK);
    ASSERT_NE(manage, nullptr) << "the core offers a task for the patrol read";
    {
        RUI::CCtx_OperationHandleTask dialog(Session().m_ActionSession, adapter, *manage);
        std::string frequency;
        m_Steps.push_back([&](ScriptedClient& c) {
            EXPECT_FALSE(dialog.m_bExisting);
            frequency = LastCall(ClientOf(dialog.m_FrequencyBox), "setSelectedIndex");
            return FillAndPress(dialog, 4)(c);
        });
        m_Steps.push_back(Answer(0));
        dialog.BuildAndShow();
        Flush();
        EXPECT_EQ(frequency, "setSelectedIndex(4)") << "a patrol read is monthly";
    }
    ASSERT_TRUE(CoreTask(task));
    EXPECT_EQ(task.GetRule() & 0xF, 5u);
    EXPECT_EQ(task.GetRule() >> 32 & 0xFF, 7u) << "on day 7";
    EXPECT_EQ(task.GetRule() & RUI::RULE_NO_STOP_AFTER_ERRORS, 0u);

    {
        RUI::CCtx_OperationHandleTask dialog(Session().m_ActionSession, adapter, *manage);
        std::vector<std::string> buttons;
        m_Steps.push_back([&](ScriptedClient& c) {
            EXPECT_TRUE(dialog.m_bExisting);
            return Click(dialog.m_ButtonClear.getModel())(c);
        });
        m_Steps.push_back(Answer(0));
        dialog.BuildAndShow();
        Flush();
    }
    EXPECT_FALSE(CoreTask(task)) << "Delete removed the task";
}

TEST_F(TaskDialogTest, AnObjectWithoutSchedulableOperationsOffersNone) {
    Start("root", true);
    // The battery offers nothing that runs on a schedule.
    PI::CObject battery = *Session().m_Mpx.LookUp(PI::MakeObjectID(PLUGIN, 30), true);
    PI::COperation manage;
    manage.SetID(PI::OP_HANDLE_TASK);
    manage.SetNlsID(PI::OP_HANDLE_TASK);
    RUI::CCtx_OperationHandleTask dialog(Session().m_ActionSession, battery, manage);
    m_Steps.push_back([&](ScriptedClient& c) {
        EXPECT_TRUE(dialog.m_OperationIDs.empty());
        EXPECT_EQ(LastCall(ClientOf(dialog.m_ButtonApply), "setVisible"), "setVisible(false)");
        return Click(dialog.m_ButtonCancel.getModel())(c);
    });
    dialog.BuildAndShow();
    Flush();
    EXPECT_NE(AllScripts().find("No action selectable yet!"), std::string::npos);
}

} // namespace
