// The task dialog.
#include "RuiTaskDialog.h"

#include "RuiBoxes.h"
#include "RuiJavaTexts.h"
#include "RuiMpx.h"
#include "RuiTabs.h"

#include "MPX.h"
#include "PiIds.h"

#include "TlxModule.h"
#include "TlxxSystemTime.h"

#include <algorithm>

namespace RUI {

namespace {

constexpr std::int32_t TEXT_FIRST_FREQUENCY = 35709, TEXT_NOW = 35706, TEXT_LATER = 35707,
                       TEXT_ON_DAY = 35725, TEXT_ON_THE = 35724, TEXT_FIRST_WEEK = 35727,
                       TEXT_MONDAY = 35732, TEXT_JANUARY = 35739, TEXT_STOP = 40302,
                       TEXT_SKIP = 40301, TEXT_TASK = 35661, TEXT_EXCEPTIONS = 30336,
                       TEXT_FREQUENCY = 35702, TEXT_START = 35703, TEXT_RECURRENCE = 35704,
                       TEXT_WEEKDAYS = 35705, TEXT_MONTHS = 35722, TEXT_NO_ACTION = 35701,
                       TEXT_HOURS = 21005, TEXT_MINUTES = 21004;
constexpr std::int32_t CONFIRM_CREATE_TASK = 22085, CONFIRM_MODIFY = 22087, CONFIRM_DELETE = 22086;
constexpr unsigned ERR_START_LATER = 20124;
constexpr int NORTHWEST = 18, FILL_BOTH = 1, FILL_NONE = 0, ETCHED_LOWERED = 1;

// The frequency entries: the "Every" label, the unit, and which panels show.
struct FREQUENCY_VIEW {
    std::int32_t every;
    std::int32_t unit;
    bool dayMode, weekdays, months, filler;
};
constexpr FREQUENCY_VIEW kFrequencies[] = {
    {35715, 35718, false, false, false, true}, {35715, 35719, false, false, false, true},
    {35716, 35720, false, false, false, true}, {35715, 35721, false, true, false, false},
    {35716, 35722, true, false, false, true},  {35717, 35723, true, false, true, false},
};
// The months without a 31st day; February is the first.
constexpr int kShortMonths[] = {1, 3, 5, 8, 10};

SJT::PGridBagConstraints Cell(int x, int y, int width, int fill, double wx, double wy) {
    SJT::PGridBagConstraints constraints;
    constraints.Create();
    constraints.Set({x, y, width, 1, NORTHWEST, fill, wx, wy});
    SJT::PInsets insets;
    insets.Create(5, 5, 5, 5);
    constraints->insets = insets;
    return constraints;
}

SJT::PJPanel TitledPanel(std::int32_t title) {
    SJT::PGridBagLayout grid;
    grid.Create();
    SJT::PJPanel panel;
    panel.Create(grid);
    if (title != 0)
        panel.setBorder(SJT::PBorderFactory::createTitledBorder(
            SJT::PBorderFactory::createEtchedBorder(ETCHED_LOWERED), CatalogueText(title)));
    return panel;
}

TLXX::CSystemDate_Win LocalDate(std::uint64_t moment) {
    TLXX::CSystemDate_Win date;
    TLXX::CSystemTime_Win::GetDate(moment, date);
    return date;
}

// The number the client answered (0 when it named none).
int AnsweredNumber(const SJT::LObjectRef& answer) {
    if (!answer.IsValid())
        return 0;
    const SJT::LObject& value = answer.GetObject();
    return value.IsValid() ? static_cast<const SJT::PNumber&>(value).intValue() : 0;
}

bool Selected(const SJT::PAbstractButton& button) {
    SJT::PBoolean selected;
    button.isSelected(selected);
    return selected.booleanValue();
}

int SelectedIndex(const SJT::PJComboBox& box) {
    SJT::PInteger index;
    box.getSelectedIndex(index);
    return index.intValue();
}

} // namespace

std::uint64_t DefaultTaskRule(std::int32_t operationId) {
    switch (operationId) {
    case PI::OP_START_PATROLREAD:
        return 5;
    case PI::OP_RECALIBRATION:
        return 6;
    case PI::OP_START_CHECK:
    case PI::OP_START_MDC:
        return 4;
    default:
        return 0;
    }
}

bool IsSchedulableCheck(unsigned result) {
    switch (result) {
    case 0:
    case 20001:
    case 20020:
    case 20030:
    case 20031:
    case 20049:
    case 20115:
    case 20129:
        return true;
    default:
        return false;
    }
}

CCtx_OperationHandleTask::~CCtx_OperationHandleTask() {
    if (m_DateChooser.IsValid())
        m_DateChooser.RemovePropertyChangeListener();
}

bool CCtx_OperationHandleTask::LoadTask(std::int32_t operationId) {
    PI::CTask task;
    task.SetID(m_ObjID);
    task.SetOperationID(operationId);
    if (Mpx().Core()->GetTaskInformation(task) == PI::ERR_SUCCESS) {
        m_Task = task;
        return true;
    }
    m_Task = PI::CTask();
    m_Task.SetObjectID(m_ObjID);
    m_Task.SetEditable(true);
    m_Task.SetOperationID(operationId);
    m_Task.SetRule(DefaultTaskRule(operationId));
    return false;
}

void CCtx_OperationHandleTask::CollectTaskOperations(std::uint64_t objectId, bool& nowPossible,
                                                     int children) {
    CMpx& mpx = Mpx();
    PI::CObject* object = mpx.LookUp(objectId, true);
    if (!object)
        return;
    const PI::CObject copy = *object;
    for (const PI::COperation& offered : copy.GetOperations()) {
        if (!offered.GetIntervalStartable() ||
            (offered.GetSupportedClients() & (CLIENT_GUI | CLIENT_GUI_TOO)) == 0)
            continue;
        PI::COperation checked = offered;
        const auto result = static_cast<unsigned>(mpx.Core()->CheckOperation(objectId, checked));
        if (!IsSchedulableCheck(result) &&
            !(m_bExisting && offered.GetID() == m_Task.GetOperationID()))
            continue;
        if (result != 0 && result != 20030 && children <= 0)
            nowPossible = false;
        if (std::find(m_OperationIDs.begin(), m_OperationIDs.end(), offered.GetID()) ==
            m_OperationIDs.end()) {
            m_OperationBox.addItem(Text(CatalogueText(offered.GetID())));
            m_OperationIDs.push_back(offered.GetID());
        }
    }
    if (children != 0)
        for (std::uint64_t child : copy.GetChildren())
            CollectTaskOperations(child, nowPossible, children);
}

void CCtx_OperationHandleTask::BuildAndShow() {
    m_bExisting = LoadTask(0);
    m_bShowClear = m_bExisting;
    bool nowPossible = true;
    m_OperationBox.Create();
    CollectTaskOperations(m_Task.GetObjectID(), nowPossible, 0);
    if (m_OperationIDs.empty())
        m_bShowClear = false;
    if (!m_bExisting && !m_OperationIDs.empty()) {
        m_Task.SetOperationID(m_OperationIDs.front());
        m_Task.SetRule(DefaultTaskRule(m_OperationIDs.front()));
    }

    SJT::PJPanel content = TitledPanel(0);
    SJT::PJPanel task = TitledPanel(TEXT_TASK), exceptions = TitledPanel(TEXT_EXCEPTIONS),
                 frequency = TitledPanel(TEXT_FREQUENCY), start = TitledPanel(TEXT_START);
    m_RecurrencePanel = TitledPanel(TEXT_RECURRENCE);
    m_DayModePanel = TitledPanel(0);
    m_WeekdayPanel = TitledPanel(TEXT_WEEKDAYS);
    m_MonthPanel = TitledPanel(TEXT_MONTHS);
    m_Filler = TitledPanel(0);

    m_FrequencyBox.Create();
    for (int i = 0; i < 6; ++i)
        m_FrequencyBox.addItem(Text(CatalogueText(TEXT_FIRST_FREQUENCY + i)));
    m_Now.Create(CatalogueText(TEXT_NOW));
    m_Later.Create(CatalogueText(TEXT_LATER));
    m_StartGroup.Create();
    m_StartGroup.add(m_Now);
    m_StartGroup.add(m_Later);
    m_OnDay.Create(CatalogueText(TEXT_ON_DAY));
    m_OnThe.Create(CatalogueText(TEXT_ON_THE));
    m_DayModeGroup.Create();
    m_DayModeGroup.add(m_OnDay);
    m_DayModeGroup.add(m_OnThe);
    m_WeekOfMonthBox.Create();
    for (int i = 0; i < 5; ++i)
        m_WeekOfMonthBox.addItem(Text(CatalogueText(TEXT_FIRST_WEEK + i)));
    m_WeekdayBox.Create();
    for (int i = 0; i < 7; ++i)
        m_WeekdayBox.addItem(Text(CatalogueText(TEXT_MONDAY + i)));
    m_ErrorBoxes[0].Create(CatalogueText(TEXT_STOP));
    m_ErrorBoxes[1].Create(CatalogueText(TEXT_SKIP));
    for (int i = 0; i < 7; ++i)
        m_WeekdayBoxes[static_cast<std::size_t>(i)].Create(CatalogueText(TEXT_MONDAY + i));
    for (int i = 0; i < 12; ++i)
        m_MonthBoxes[static_cast<std::size_t>(i)].Create(CatalogueText(TEXT_JANUARY + i));
    m_DayModel.Create(1, 1, 31, 1);
    m_DaySpinner.Create(m_DayModel);
    m_HourModel.Create(0, 0, 23, 1);
    m_HourSpinner.Create(m_HourModel);
    m_MinuteModel.Create(0, 0, 59, 1);
    m_MinuteSpinner.Create(m_MinuteModel);
    m_EveryModel.Create(1, 1, 100, 1);
    m_EverySpinner.Create(m_EveryModel);
    m_DateEditor.Create();
    m_DateChooser.Create(m_DateEditor);
    m_EveryLabel.Create("");
    m_UnitLabel.Create("");

    // The panels.
    task.add(m_OperationBox, Cell(0, 0, 1, FILL_BOTH, 1, 0));
    exceptions.add(m_ErrorBoxes[0], Cell(0, 0, 1, FILL_NONE, 1, 0));
    exceptions.add(m_ErrorBoxes[1], Cell(0, 1, 1, FILL_NONE, 1, 0));
    frequency.add(m_FrequencyBox, Cell(0, 0, 1, FILL_BOTH, 1, 0));
    start.add(m_Now, Cell(0, 0, 1, FILL_NONE, 0, 0));
    start.add(m_Later, Cell(0, 1, 1, FILL_NONE, 0, 0));
    start.add(m_DateChooser, Cell(1, 1, 1, FILL_BOTH, 1, 0));
    start.add(m_HourSpinner, Cell(2, 1, 1, FILL_NONE, 0, 0));
    SJT::PJLabel hours, minutes;
    hours.Create(CatalogueText(TEXT_HOURS));
    minutes.Create(CatalogueText(TEXT_MINUTES));
    start.add(hours, Cell(3, 1, 1, FILL_NONE, 0, 0));
    start.add(m_MinuteSpinner, Cell(4, 1, 1, FILL_NONE, 0, 0));
    start.add(minutes, Cell(5, 1, 1, FILL_NONE, 0, 0));
    m_DayModePanel.add(m_OnDay, Cell(0, 0, 1, FILL_NONE, 0, 0));
    m_DayModePanel.add(m_DaySpinner, Cell(1, 0, 1, FILL_NONE, 0, 0));
    m_DayModePanel.add(m_OnThe, Cell(0, 1, 1, FILL_NONE, 0, 0));
    m_DayModePanel.add(m_WeekOfMonthBox, Cell(1, 1, 1, FILL_NONE, 0, 0));
    m_DayModePanel.add(m_WeekdayBox, Cell(2, 1, 1, FILL_NONE, 0, 0));
    m_RecurrencePanel.add(m_EveryLabel, Cell(0, 0, 1, FILL_NONE, 0, 0));
    m_RecurrencePanel.add(m_EverySpinner, Cell(1, 0, 1, FILL_NONE, 0, 0));
    m_RecurrencePanel.add(m_UnitLabel, Cell(2, 0, 1, FILL_NONE, 0, 0));
    m_RecurrencePanel.add(m_DayModePanel, Cell(3, 0, 1, FILL_BOTH, 1, 0));
    for (int i = 0; i < 7; ++i)
        m_WeekdayPanel.add(m_WeekdayBoxes[static_cast<std::size_t>(i)],
                           Cell(i < 5 ? i : i - 5, i < 5 ? 0 : 1, 1, FILL_NONE, 0, 0));
    for (int i = 0; i < 12; ++i)
        m_MonthPanel.add(m_MonthBoxes[static_cast<std::size_t>(i)],
                         Cell(i / 3, i % 3, 1, FILL_NONE, 0, 0));
    content.add(task, Cell(0, 0, 1, FILL_BOTH, 1, 0));
    content.add(exceptions, Cell(1, 0, 1, FILL_BOTH, 1, 0));
    content.add(frequency, Cell(0, 1, 1, FILL_BOTH, 1, 0));
    content.add(start, Cell(1, 1, 1, FILL_BOTH, 1, 0));
    content.add(m_RecurrencePanel, Cell(0, 2, 2, FILL_BOTH, 1, 0));
    content.add(m_WeekdayPanel, Cell(0, 3, 2, FILL_BOTH, 1, 1));
    content.add(m_MonthPanel, Cell(0, 3, 2, FILL_BOTH, 1, 1));
    content.add(m_Filler, Cell(0, 3, 2, FILL_BOTH, 1, 1));
    content.setPreferredSize(660, 360);

    ShowTask(nowPossible);
    BuildFrame(DialogCaption(OperationName(m_Operation)), content);
    if (m_OperationIDs.empty()) {
        m_OperationBox.addItem(Text(CatalogueText(TEXT_NO_ACTION)));
        m_OperationBox.setEnabled(false);
        m_ButtonApply.setVisible(false);
    } else if (m_bExisting) {
        m_ButtonApply.setText(CatalogueText(TEXT_BUTTON_OK));
        m_ButtonClear.setText(CatalogueText(TEXT_BUTTON_DELETE));
        m_bDeleteEnabled = true;
        if (m_Task.GetID() == m_ObjID)
            m_OperationBox.setEnabled(false);
    } else {
        m_ButtonApply.setText(CatalogueText(TEXT_BUTTON_CREATE));
        if (m_ButtonClear.IsValid())
            m_ButtonClear.setEnabled(false);
    }
    m_FrequencyBox.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_OperationHandleTask::OnActionPerformed_Frequency>(this);
    m_OperationBox.SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
        .Bind<&CCtx_OperationHandleTask::OnActionPerformed_Operation>(this);
    for (const SJT::PJComboBox* box : {&m_WeekOfMonthBox, &m_WeekdayBox})
        box->SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CCtx_OperationHandleTask::OnActionPerformed_WeekOfMonth>(this);
    for (const SJT::PJRadioButton* mode : {&m_OnDay, &m_OnThe})
        mode->SetActionListener(SJT::PActionEvent::ACTION_PERFORMED)
            .Bind<&CCtx_OperationHandleTask::OnActionPerformed_DayMode>(this);
    m_DayModel.SetChangeListener().Bind<&CCtx_OperationHandleTask::OnStateChanged_Day>(this);
    for (const SJT::PSpinnerNumberModel* model : {&m_HourModel, &m_MinuteModel})
        model->SetChangeListener().Bind<&CCtx_OperationHandleTask::OnStateChanged_Time>(this);
    m_DateChooser.SetPropertyChangeListener()
        .Bind<&CCtx_OperationHandleTask::OnPropertyChange_DateChooser>(this);
    ShowModal();
}

void CCtx_OperationHandleTask::ShowTask(bool nowPossible) {
    const auto at =
        std::find(m_OperationIDs.begin(), m_OperationIDs.end(), m_Task.GetOperationID());
    if (at != m_OperationIDs.end())
        m_OperationBox.setSelectedIndex(static_cast<int>(at - m_OperationIDs.begin()));
    if (!m_bExisting && nowPossible) {
        m_Now.setEnabled(true);
        m_Now.setSelected(true);
    } else {
        m_Later.setSelected(true);
        m_Now.setEnabled(nowPossible);
    }
    const std::uint64_t rule = m_Task.GetRule();
    m_ErrorBoxes[0].setSelected((rule & RULE_NO_STOP_AFTER_ERRORS) == 0);
    m_ErrorBoxes[1].setSelected((rule & RULE_SKIP_ON_ERROR) != 0);
    const std::uint64_t week = rule >> 24 & 0xF;
    if (week >= 1 && week <= 5) {
        m_WeekOfMonthBox.setSelectedIndex(static_cast<int>(week) - 1);
        m_OnThe.setSelected(true);
    } else {
        m_OnDay.setSelected(true);
    }
    const std::uint64_t days = rule >> 4 & 0x7F, months = rule >> 12 & 0xFFF;
    for (int i = 0; i < 7; ++i)
        if (days >> i & 1) {
            m_WeekdayBox.setSelectedIndex(i);
            break;
        }
    std::uint64_t reference = TLX::Misc::now() + (nowPossible ? 0 : DAY_MS);
    const TLXX::CSystemDate_Win today = LocalDate(reference);
    const auto todaysDay = (today.m_DayOfWeek + 6) % 7;
    for (std::size_t i = 0; i < 7; ++i)
        m_WeekdayBoxes[i].setSelected((days >> i & 1) != 0 ||
                                      ((!m_bExisting || days == 0) && i == todaysDay));
    for (std::size_t i = 0; i < 12; ++i)
        m_MonthBoxes[i].setSelected((months >> i & 1) != 0 ||
                                    ((!m_bExisting || months == 0) && i == today.m_Month - 1));
    const std::uint32_t every = m_Task.GetEveryCount();
    m_EveryModel.setValue(
        SJT::PInteger(static_cast<int>(std::clamp<std::uint32_t>(every, 1, 100))));
    const std::uint64_t day = rule >> 32 & 0xFF;
    m_DayModel.setValue(SJT::PInteger(m_bExisting && day >= 1 && day <= 31
                                          ? static_cast<int>(day)
                                          : static_cast<int>(today.m_Day)));
    if (m_bExisting)
        reference = m_Task.GetNextTime();
    const TLXX::CSystemDate_Win when = LocalDate(reference);
    m_HourModel.setValue(SJT::PInteger(static_cast<int>(when.m_Hour)));
    m_MinuteModel.setValue(SJT::PInteger(static_cast<int>(when.m_Minute)));
    SJT::PDate date;
    date.Create(reference);
    m_DateChooser.setDate(date);
    const int entry = FrequencyEntryOfRule(rule);
    m_FrequencyBox.setSelectedIndex(entry);
    // The entry the server selects is shown at once (the client's report of it changes nothing).
    ShowFrequency(entry);
}

void CCtx_OperationHandleTask::ShowFrequency(int entry) {
    const bool known = entry >= 0 && entry < static_cast<int>(std::size(kFrequencies));
    if (known) {
        const FREQUENCY_VIEW& view = kFrequencies[entry];
        m_EveryLabel.setText(CatalogueText(view.every));
        m_UnitLabel.setText(CatalogueText(view.unit));
    }
    m_RecurrencePanel.setVisible(known);
    m_DayModePanel.setVisible(known && kFrequencies[known ? entry : 0].dayMode);
    m_WeekdayPanel.setVisible(known && kFrequencies[known ? entry : 0].weekdays);
    m_MonthPanel.setVisible(known && kFrequencies[known ? entry : 0].months);
    m_Filler.setVisible(known && kFrequencies[known ? entry : 0].filler);
}

void CCtx_OperationHandleTask::OnActionPerformed_Frequency(SJT::PActionEvent&) {
    ShowFrequency(SelectedIndex(m_FrequencyBox));
}

void CCtx_OperationHandleTask::OnActionPerformed_Operation(SJT::PActionEvent&) {
    SelectTaskOperation(SelectedIndex(m_OperationBox));
}

void CCtx_OperationHandleTask::SelectTaskOperation(int entry) {
    if (entry < 0 || static_cast<std::size_t>(entry) >= m_OperationIDs.size())
        return;
    const std::int32_t id = m_OperationIDs[static_cast<std::size_t>(entry)];
    m_bExisting = LoadTask(id);
    m_Task.SetName(CatalogueText(id));
    CMpx& mpx = Mpx();
    PI::CObject* object = mpx.LookUp(m_ObjID, true);
    PI::COperation* operation = object ? GetOperation(*object, id) : nullptr;
    if (!operation)
        return;
    PI::COperation checked = *operation;
    const auto result = static_cast<unsigned>(mpx.Core()->CheckOperation(m_ObjID, checked));
    ShowTask(result == 0 || result == 20030);
    m_ButtonApply.setText(CatalogueText(m_bExisting ? TEXT_BUTTON_OK : TEXT_BUTTON_CREATE));
    if (m_bShowClear && m_ButtonClear.IsValid()) {
        m_bDeleteEnabled = m_bExisting;
        m_ButtonClear.setEnabled(m_bExisting);
    }
}

void CCtx_OperationHandleTask::EnableMonthsForDay(int day) {
    for (int month : kShortMonths) {
        const bool reachable = day <= 29 || (day == 30 && month != 1);
        if (!reachable)
            m_MonthBoxes[static_cast<std::size_t>(month)].setSelected(false);
        m_MonthBoxes[static_cast<std::size_t>(month)].setEnabled(reachable);
    }
}

void CCtx_OperationHandleTask::OnActionPerformed_WeekOfMonth(SJT::PActionEvent&) {
    m_OnThe.setSelected(true);
    EnableMonthsForDay(1);
}

void CCtx_OperationHandleTask::OnStateChanged_Day(SJT::PChangeEvent&) {
    m_OnDay.setSelected(true);
    SJT::LObjectRef day;
    m_DayModel.getValue(day);
    EnableMonthsForDay(AnsweredNumber(day));
}

void CCtx_OperationHandleTask::OnActionPerformed_DayMode(SJT::PActionEvent&) {
    if (Selected(m_OnDay)) {
        SJT::LObjectRef day;
        m_DayModel.getValue(day);
        EnableMonthsForDay(AnsweredNumber(day));
    } else {
        EnableMonthsForDay(1);
    }
}

void CCtx_OperationHandleTask::OnStateChanged_Time(SJT::PChangeEvent&) {
    m_Later.setSelected(true);
}

void CCtx_OperationHandleTask::OnPropertyChange_DateChooser(SJT::PPropertyChangeEvent&) {
    m_Later.setSelected(true);
}

TASK_FORM CCtx_OperationHandleTask::ReadForm() {
    TASK_FORM form;
    form.frequency = SelectedIndex(m_FrequencyBox);
    form.stopAfterErrors = Selected(m_ErrorBoxes[0]);
    form.skipOnError = Selected(m_ErrorBoxes[1]);
    form.startNow = Selected(m_Now);
    for (std::size_t i = 0; i < 7; ++i)
        form.weekdays[i] = Selected(m_WeekdayBoxes[i]);
    for (std::size_t i = 0; i < 12; ++i)
        form.months[i] = Selected(m_MonthBoxes[i]);
    form.onDay = !Selected(m_OnThe);
    SJT::LObjectRef day, hour, minute, date;
    m_DayModel.getValue(day);
    m_HourModel.getValue(hour);
    m_MinuteModel.getValue(minute);
    m_DateChooser.getDate(date);
    form.day = std::clamp(AnsweredNumber(day), 1, 31);
    form.hour = std::clamp(AnsweredNumber(hour), 0, 23);
    form.minute = std::clamp(AnsweredNumber(minute), 0, 59);
    form.week = std::clamp(SelectedIndex(m_WeekOfMonthBox), 0, 4);
    form.weekday = std::clamp(SelectedIndex(m_WeekdayBox), 0, 6);
    if (date.IsValid() && date.GetObject().IsValid()) {
        SJT::PDate chosen;
        date.Cast(chosen);
        SJT::PLong time;
        chosen.getTime(time);
        form.hasDate = true;
        form.date = static_cast<std::uint64_t>(time.longValue());
    }
    return form;
}

void CCtx_OperationHandleTask::OnActionPerformed_Apply() {
    if (m_OperationIDs.empty())
        return;
    PI::COperation confirmation = m_Operation;
    confirmation.SetConfirmationID(m_bShowClear && m_Task.GetID() != 0 && m_bDeleteEnabled
                                       ? CONFIRM_MODIFY
                                       : CONFIRM_CREATE_TASK);
    if (!Confirm(confirmation))
        return;
    const int entry = std::max(SelectedIndex(m_OperationBox), 0);
    const std::int32_t id = m_OperationIDs[std::min<std::size_t>(static_cast<std::size_t>(entry),
                                                                 m_OperationIDs.size() - 1)];
    m_Task.SetOperationID(id);
    m_Task.SetName(CatalogueText(id));
    SJT::LObjectRef every;
    m_EveryModel.getValue(every);
    m_Task.SetEveryCount(static_cast<std::uint32_t>(std::clamp(AnsweredNumber(every), 1, 100)));
    TASK_FORM form = ReadForm();
    const TASK_FORM shown = form;
    // A start now needs the operation and the core's word that it can run now.
    CMpx& mpx = Mpx();
    StartCheck check = StartCheck::RUNS;
    PI::CObject* object = mpx.LookUp(m_Task.GetObjectID(), true);
    PI::COperation* operation = object ? GetOperation(*object, id) : nullptr;
    if (!operation) {
        check = StartCheck::GONE;
    } else if (form.startNow) {
        PI::COperation checked = *operation;
        const auto result =
            static_cast<unsigned>(mpx.Core()->CheckOperation(m_Task.GetObjectID(), checked));
        check = result == 0 || result == 20030 ? StartCheck::RUNS : StartCheck::LATER;
    }
    const SCHEDULE schedule =
        ComputeSchedule(form, TLX::Misc::now(), id != 0, check, m_Task.GetRule());
    if (schedule.abandoned)
        return;
    // What the schedule changed in the form stays visible.
    for (std::size_t i = 0; i < 7; ++i)
        if (form.weekdays[i] != shown.weekdays[i])
            m_WeekdayBoxes[i].setSelected(form.weekdays[i]);
    for (std::size_t i = 0; i < 12; ++i)
        if (form.months[i] != shown.months[i])
            m_MonthBoxes[i].setSelected(form.months[i]);
    if (schedule.deferred) {
        m_HourModel.setValue(SJT::PInteger(form.hour));
        m_MinuteModel.setValue(SJT::PInteger(form.minute));
        SJT::PDate date;
        date.Create(form.date);
        m_DateChooser.setDate(date);
        m_Later.setSelected(true);
        ShowOperationError(Pane(), *operation, ERR_START_LATER);
    }
    m_Task.SetRule(schedule.rule);
    m_Task.SetStartTime(schedule.start);
    m_Task.SetNextTime(schedule.start);
    m_Task.SetErrorCount(0);
    m_Task.SetChangeCount(m_Task.GetChangeCount() + 1);
    SubmitTask(m_Task, 0);
    m_DateChooser.RemovePropertyChangeListener();
    m_bRunning = false;
}

unsigned CCtx_OperationHandleTask::SubmitTask(PI::CTask& task, unsigned children) {
    CMpx& mpx = Mpx();
    PI::CObject* object = mpx.LookUp(task.GetObjectID(), true);
    if (!object)
        return 0;
    const PI::CObject copy = *object;
    unsigned result = 0;
    for (const PI::COperation& offered : copy.GetOperations()) {
        if (offered.GetID() != task.GetOperationID())
            continue;
        PI::COperation checked = offered;
        const auto c = static_cast<unsigned>(mpx.Core()->CheckOperation(copy.GetID(), checked));
        if (IsSchedulableCheck(c) || c == 20105) {
            result = static_cast<unsigned>(mpx.Core()->SetTaskInformation(task));
            break;
        }
        result = c;
    }
    if (children != 0) {
        for (std::uint64_t child : copy.GetChildren()) {
            task.SetID(0);
            task.SetObjectID(child);
            result = SubmitTask(task, children);
        }
    }
    return result;
}

void CCtx_OperationHandleTask::OnActionPerformed_Clear() {
    PI::COperation confirmation = m_Operation;
    confirmation.SetConfirmationID(CONFIRM_DELETE);
    if (!Confirm(confirmation))
        return;
    Mpx().Core()->DeleteTask(m_Task);
    m_DateChooser.RemovePropertyChangeListener();
    m_bRunning = false;
}

void CCtx_OperationHandleTask::OnActionPerformed_Cancel() {
    m_DateChooser.RemovePropertyChangeListener();
    m_bRunning = false;
}

} // namespace RUI
