// The two display-only dialogs: the event detail dialog, which shows one stored event of the event
// table in full and steps to its neighbours (keeping the table's and the tree's selection in step),
// and the log table dialog, which runs a log operation (NVRAM, bad block or sense log) whose one
// text parameter receives an XML document and shows that document as a table.
#pragma once

#include "RuiOperationDialog.h"
#include "RuiStringTable.h"

#include <cstdint>
#include <string>

namespace RUI {

// The parts of an event as the detail dialog shows them.
struct EVENT_DETAIL {
    std::string severity;
    unsigned icon;
    // The host name and a colon before the source when they differ; "Unknown" without a source.
    std::string source;
};
EVENT_DETAIL DescribeEvent(const PI::CEvent& event);

// The index into the stored events of a table row's running number (its key cell's text): the
// number less the rows' event-number base, modulo 100; a key that is no number counts as 0.
unsigned StoredEventIndex(const std::string& keyText, unsigned base);

class CCtx_ShowEventDialog : public CCtx_OperationDialog {
public:
    CCtx_ShowEventDialog(ACTION_SESSION& session, const PI::CObject& object,
                         const PI::COperation& operation)
        : CCtx_OperationDialog(session, &object, operation, true) {}

    // Fetches the stored events and shows the event of the table's lowest selected row; returns
    // when the user has closed it. Nothing is shown without events; a failed fetch shows the
    // operation's error.
    void BuildAndShow();
    // The fields of the selected row's event and the step buttons' states.
    void PrepareDialogValues();
    // The step buttons: Next goes one row up the table, Previous one row down; the table's and
    // the tree's selection follow.
    void OnActionPerformed_Up(SJT::PActionEvent& event);
    void OnActionPerformed_Down(SJT::PActionEvent& event);
    void Step(int by);

    SJT::PJPanel m_Panel;
    SJT::PJLabel m_LabelIcon;
    SJT::PJLabel m_LabelSeverity;
    SJT::PJLabel m_LabelDate;
    SJT::PJLabel m_LabelSource;
    SJT::PJLabel m_LabelId;
    SJT::PJTextArea m_TextMessage;
    SJT::PJTextArea m_TextDetails;
    SJT::PJLabel m_LabelDetails;
    SJT::PJButton m_ButtonNext;
    SJT::PJButton m_ButtonPrevious;
    int m_EventCount = 0;
    int m_SelectedRow = 0;
};

// Fills table from a log document: every Entry element (anywhere) is a row, the attributes of the
// first Entry name the columns, a cell "PI::<id>" shows the catalogue text of the id. 0; 20000,
// with the table untouched, when an attribute of the first Entry is not a known column. A
// document without Entry leaves the table untouched too. The title is set from the operation.
unsigned XMLTableToStringTable(const std::string& xml, CStringTable& table,
                               std::int32_t operationId);

class CCtx_ShowXmlStringAsTable : public CCtx_OperationDialog {
public:
    CCtx_ShowXmlStringAsTable(ACTION_SESSION& session, const PI::CObject& object,
                              const PI::COperation& operation)
        : CCtx_OperationDialog(session, &object, operation, true) {}

    // Runs the log operation and shows its document as a table until OK.
    void BuildAndShow();
};

// The event table's double click: the stored events of the core's object in the detail dialog.
void ShowEventDetail(ACTION_SESSION& session);

} // namespace RUI
