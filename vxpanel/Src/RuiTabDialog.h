// The settings dialog of one group of a settings tab: a modal frame ("Edit: " and the object's
// name) with the input editors of the group's elements, OK and Cancel. OK reads and checks every
// entry; when something changed, the apply box lists each change (parameter, current, desired,
// state) and offers Apply and Cancel. Apply writes the changes into the core one after another,
// each after its own confirmation, on the session's worker (RuiSettingsApply.h), and shows each
// outcome; after a failure only OK is left, which closes both.
//
// The dialog is a local object of its opener and is never linked into the session's context tree.
// It keeps its own copy of the object and points its copied records into that copy, so the
// session's refreshes while it is open (its modal loops serve the client) cannot leave it with
// properties of a released generation.
#pragma once

#include "RuiSettingsApply.h"
#include "RuiTabs.h"

#include "PiObjects.h"

#include "SjtEvents.h"
#include "SjtHandles.h"

#include <cstdint>
#include <vector>

namespace RUI {

class CCtx_TabDialog : public CCtx_TabRoot {
public:
    // param: the session, the tab's tree context, kind TAB_DIALOG and the object's id.
    explicit CCtx_TabDialog(const TAB_PARAM& param);
    ~CCtx_TabDialog() override;

    // Copies the records from first to end (the group's) and the object, builds the editors and
    // shows the frame modally. False, with nothing shown, when the object has gone.
    bool Initialize(const TAB_ELEMENT* first, const TAB_ELEMENT* end);
    // Serves the client until the dialog closes: true when Apply ran. Without a frame (Initialize
    // found no object) it returns false at once: there is nothing that could close it.
    bool RunModal();

    // Builds the group's editors over the dialog's copy of the object; raises ERR_LAYOUT when the
    // records do not form one group.
    bool TopologyRefreshed(CMpx& mpx, PI::CObject* current, PI::CObject* next) override;
    void AddComponent(const SJT::PJComponent& component, CContextJT2MPX* group) override;
    // Raises ERR_GENERAL: the dialog's content is never taken out.
    void RemoveComponent(const SJT::PJComponent& component, CContextJT2MPX* group) override;
    const SJT::PGridBagConstraints& GetConstraints() override;
    const SJT::PJPanel& GetContentContainer() override { return m_BoxPanel; }
    const SJT::PJPanel& GetOuterContainer() override { return m_FramePanel; }
    void CreateContentPane() override;

    void OnActionPerformed_ButtonOk(SJT::PActionEvent& event);
    void OnActionPerformed_ButtonCancel(SJT::PActionEvent& event);
    void OnActionPerformed_ButtonApply(SJT::PActionEvent& event);

    // The steps of the buttons: OK's check and collection (a failed check leaves the editor's
    // message and keeps the dialog), Cancel, and Apply's writes.
    void Ok();
    void Cancel() { m_bOpen = false; }
    void Apply();
    // Fills the apply box's table from the change list (passwords as the mask) and keeps the
    // changes for Apply.
    void FillApplyTable();

    bool m_bOpen = false;
    bool m_bApplied = false;
    PI::CObject m_Object;
    SJT::PJInternalFrame m_Frame;
    SJT::PJPanel m_FramePanel;
    SJT::PJPanel m_ButtonPanel;
    // The apply box.
    SJT::PJInternalFrame m_ApplyFrame;
    SJT::PJLabel m_ApplyLabel;
    SJT::PJScrollPane m_ApplyScrollPane;
    SJT::PJTable m_ApplyTable;
    SJT::PDefaultTableModel m_ApplyModel;
    SJT::PJPanel m_ApplyButtons;
    SJT::PJPanel m_GlassPane;
    std::vector<TAB_ELEMENT*> m_Changes;
    // The changes as the apply box lists them and Apply writes them: the shown property and the
    // one with the entry.
    std::vector<SETTING_CHANGE> m_SettingChanges;

private:
    // Shows the apply box over the hidden dialog and serves the client until it closes; Cancel
    // shows the dialog again.
    void ShowApplySettingsBox();
    const SJT::LSessionPane& Pane() const;
};

} // namespace RUI
