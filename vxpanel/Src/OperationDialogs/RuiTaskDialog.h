// The task dialog ("Manage task..."): the scheduled task of an object, new or the one the core
// holds for it. The user picks the operation to schedule, the exception behaviour, the frequency,
// the start (now, or later at a date and time) and the recurrence; the first button hands the task
// to the core with the rule word and start of RuiTaskSchedule.h, the second deletes it. The core
// keeps the task list; the dialog calls it directly on the session's thread.
#pragma once

#include "RuiOperationDialog.h"
#include "RuiTaskSchedule.h"

#include "PiObjects.h"

#include <array>
#include <vector>

namespace RUI {

// The default rule of a new task of an operation (patrol read monthly, recalibration yearly,
// consistency check and MDC weekly; 0 for the others).
std::uint64_t DefaultTaskRule(std::int32_t operationId);

// The results of the core's check that let an operation be scheduled.
bool IsSchedulableCheck(unsigned result);

class CCtx_OperationHandleTask : public CCtx_OperationDialog {
public:
    CCtx_OperationHandleTask(ACTION_SESSION& session, const PI::CObject& object,
                             const PI::COperation& operation)
        : CCtx_OperationDialog(session, &object, operation, false) {}
    ~CCtx_OperationHandleTask() override;

    void BuildAndShow();
    // The operations of the object (and its children, with children) that may run on a schedule;
    // nowPossible falls when one cannot start now.
    void CollectTaskOperations(std::uint64_t objectId, bool& nowPossible, int children);
    // Hands the task to the core for the object's operation of the task; the core's result.
    unsigned SubmitTask(PI::CTask& task, unsigned children);
    // Reads the task the core holds for the dialog's object (and operation); false for a new one.
    bool LoadTask(std::int32_t operationId);
    // Fills the form's controls from the task's rule and times.
    void ShowTask(bool nowPossible);

    void OnActionPerformed_Apply() override;
    void OnActionPerformed_Clear() override;
    void OnActionPerformed_Cancel() override;
    // The handlers, and the steps they run.
    void OnActionPerformed_Frequency(SJT::PActionEvent& event);
    void OnActionPerformed_Operation(SJT::PActionEvent& event);
    void OnActionPerformed_WeekOfMonth(SJT::PActionEvent& event);
    void OnActionPerformed_DayMode(SJT::PActionEvent& event);
    void OnStateChanged_Day(SJT::PChangeEvent& event);
    void OnStateChanged_Time(SJT::PChangeEvent& event);
    void OnPropertyChange_DateChooser(SJT::PPropertyChangeEvent& event);
    void ShowFrequency(int entry);
    void SelectTaskOperation(int entry);
    // The month boxes a day of the month can reach (31: not the short months, 30: not February).
    void EnableMonthsForDay(int day);
    // The form as the client shows it (one round trip per control).
    TASK_FORM ReadForm();

    PI::CTask m_Task;
    std::vector<int> m_OperationIDs;
    bool m_bExisting = false;
    bool m_bDeleteEnabled = false;
    SJT::PJComboBox m_OperationBox, m_FrequencyBox, m_WeekOfMonthBox, m_WeekdayBox;
    SJT::PJRadioButton m_Now, m_Later, m_OnDay, m_OnThe;
    SJT::PButtonGroup m_StartGroup, m_DayModeGroup;
    SJT::PJTextFieldDateEditor m_DateEditor;
    SJT::PJDateChooser m_DateChooser;
    SJT::PJSpinner m_HourSpinner, m_MinuteSpinner, m_DaySpinner, m_EverySpinner;
    SJT::PSpinnerNumberModel m_HourModel, m_MinuteModel, m_DayModel, m_EveryModel;
    SJT::PJLabel m_EveryLabel, m_UnitLabel;
    SJT::PJPanel m_RecurrencePanel, m_DayModePanel, m_WeekdayPanel, m_MonthPanel, m_Filler;
    std::array<SJT::PJCheckBox, 2> m_ErrorBoxes;
    std::array<SJT::PJCheckBox, 7> m_WeekdayBoxes;
    std::array<SJT::PJCheckBox, 12> m_MonthBoxes;
};

} // namespace RUI
