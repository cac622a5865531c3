// The base of the operation dialogs: a modal internal frame on the session pane for one operation
// of one object, holding the dialog's own content above a separator and a row of up to three
// buttons (Apply or OK, Clear, Cancel), and a nested loop that serves the client until a button
// handler ends the dialog or the session stops.
//
// A dialog is a local object of the action that opened it and is never linked into the session's
// context tree. It works on its own copies of the object and the operation: its loop serves the
// client, whose refreshes replace the topology the originals lived in, so nothing of the topology
// is kept across a wait. The core calls of its buttons run on the session's worker (RunOnWorker);
// the worker writes its results into the dialog's copy of the operation it ran.
#pragma once

#include "RuiActions.h"
#include "RuiActionsMenu.h"
#include "RuiContexts.h"

#include "PiObjects.h"

#include "SjtEvents.h"
#include "SjtHandles.h"

#include <cstdint>
#include <string>

namespace RUI {

class CMpx;
class CTabHost;

// Catalogue texts of the buttons.
inline constexpr std::int32_t TEXT_BUTTON_APPLY = 35517;
inline constexpr std::int32_t TEXT_BUTTON_CANCEL = 35518;
inline constexpr std::int32_t TEXT_BUTTON_CLEAR = 35520;
inline constexpr std::int32_t TEXT_BUTTON_CREATE = 35521;
inline constexpr std::int32_t TEXT_BUTTON_DELETE = 35522;
inline constexpr std::int32_t TEXT_BUTTON_OK = 35527;

// The frame's smallest height, and the tallest a display-only dialog grows.
inline constexpr int DIALOG_MIN_HEIGHT = 120;
inline constexpr int DIALOG_MAX_DISPLAY_HEIGHT = 500;

// The resolved name of an operation (its text id, else its id).
std::string OperationName(const PI::COperation& operation);

// The caption of an operation's dialog from its name: the menu text's "..." cut, then ":".
std::string DialogCaption(const std::string& operationName);

struct FRAME_SIZE {
    int width;
    int height;
};
// The preferred size of a dialog's frame: packed is its packed preferred size, decoration the
// frame's own size before it had content, title the width of its title. Never narrower than the
// title with the decoration; the decoration's height added; at least 120 high, and a display-only
// dialog at most 500.
FRAME_SIZE DialogFrameSize(FRAME_SIZE packed, FRAME_SIZE decoration, int titleWidth,
                           bool displayOnly);

class CCtx_OperationDialog : public CContextJT2MPX {
public:
    // object may be null (the dialog then has id 0); both are copied.
    CCtx_OperationDialog(ACTION_SESSION& session, const PI::CObject* object,
                         const PI::COperation& operation, bool displayOnly);
    // Takes a frame that is still on the pane off it.
    ~CCtx_OperationDialog() override;

    // Builds the frame with caption and the object's name as its title, content and the buttons,
    // sizes it, centres it on the session pane in its modal layer and makes it modal. It is not
    // shown yet.
    void BuildFrame(const std::string& caption, const SJT::PJComponent& content);
    // Shows the frame and serves the client until a handler clears m_bRunning or the session
    // stops; then the frame leaves the pane. Returns at once when no frame was built.
    void ShowModal();

    // The work of the buttons; the base ends the dialog.
    virtual void OnActionPerformed_Apply() { m_bRunning = false; }
    virtual void OnActionPerformed_Clear() { m_bRunning = false; }
    virtual void OnActionPerformed_Cancel() { m_bRunning = false; }

    // The listeners of the buttons.
    void OnApply(SJT::PActionEvent& event);
    void OnClear(SJT::PActionEvent& event);
    void OnCancel(SJT::PActionEvent& event);

    // Runs operation on the object of objectId on the session's worker, with the progress frame of
    // a long call, and copies the operation back as the core left it. The core's result.
    unsigned RunOnWorker(std::uint64_t objectId, PI::COperation& operation);
    // The same, then the error box for a result other than 0 (named after shownAs). The result.
    unsigned RunAndShowError(std::uint64_t objectId, PI::COperation& operation,
                             const PI::COperation& shownAs);
    // The confirmation box of operation for the dialog's object.
    bool Confirm(const PI::COperation& operation);

    CTabHost& Host() const;
    CMpx& Mpx() const;
    const SJT::LSessionPane& Pane() const { return m_Session.pane; }

    ACTION_SESSION& m_Session;
    bool m_bHasObject;
    PI::CObject m_Object;
    PI::COperation m_Operation;
    bool m_bDisplayOnly;
    bool m_bShowClear = false;
    bool m_bRunning = false;
    SJT::PJInternalFrame m_Frame;
    SJT::PJButton m_ButtonApply;
    SJT::PJButton m_ButtonClear;
    SJT::PJButton m_ButtonCancel;
};

// Opens the dialog or wizard of handler for the operation of object and returns when it has
// closed; false, with nothing shown, for a handler that has no dialog here.
bool OpenOperationDialog(OperationHandler handler, ACTION_SESSION& session,
                         const PI::CObject& object, const PI::COperation& operation);

} // namespace RUI
