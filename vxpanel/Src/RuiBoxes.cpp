// The session's boxes around an operation.
#include "RuiBoxes.h"

#include "RuiConfirmation.h"
#include "RuiJavaTexts.h"
#include "RuiTabs.h"

#include "PiIds.h"
#include "PiObjects.h"

namespace RUI {

namespace {

using SJT::PGridBagConstraints;
using SJT::PJOptionPane;

constexpr std::int32_t TEXT_ERROR_TITLE = 35541, TEXT_ACTION = 35542, TEXT_ERROR = 35543,
                       TEXT_CONFIRM_TITLE = 35560, TEXT_TYPE_YES = 35561, TEXT_REBOOT_TITLE = 35754,
                       TEXT_REBOOT_NOW = 35755, TEXT_REBOOT_LATER = 35756;
// The catalogue's text of an id left unset, "Undefined event".
constexpr std::int32_t UNDEFINED_TEXT = 1;
constexpr int ERROR_MESSAGE = 0, WARNING_MESSAGE = 2, QUESTION_MESSAGE = 3, YES_NO_OPTION = 0;
constexpr int LINE_START = 21, FILL_NONE = 0, FILL_BOTH = 1;

// The message of a dialog that shows several components one below the other.
const SJT::PObject& AsMessage(const SJT::LArray& parts) {
    return static_cast<const SJT::PObject&>(static_cast<const SJT::LObject&>(parts));
}

bool AskYesNo(const SJT::LSessionPane& pane, const std::string& text) {
    return PJOptionPane::showInternalConfirmDialog(pane, Text(text),
                                                   CatalogueText(TEXT_CONFIRM_TITLE), YES_NO_OPTION,
                                                   QUESTION_MESSAGE) == 0;
}

} // namespace

bool ShowConfirmationBox(const SJT::LSessionPane& pane, const PI::CObject& object,
                         const PI::COperation& operation, const SJT::PJComponent& extra,
                         const std::string& processPath) {
    // A plugin that sets only the confirmation's type leaves its text at id 1, "Undefined event":
    // the box then asks about the operation by its own text.
    const std::int32_t textId = operation.GetConfirmationID() > UNDEFINED_TEXT
                                    ? operation.GetConfirmationID()
                                    : operation.GetNlsID();
    const std::string text = OperationConfirmationText(
        CatalogueText(textId), object, extra.IsValid(), operation.GetConfirmationID(), processPath);
    switch (operation.GetConfirmationType()) {
    case CONFIRM_YES_NO:
        return AskYesNo(pane, text);
    case CONFIRM_TYPED: {
        const SJT::PJLabel prompt = Label(CatalogueText(TEXT_TYPE_YES));
        SJT::TLArray<SJT::PObject> parts;
        parts.Create();
        parts << Text(text);
        if (extra.IsValid())
            parts << extra;
        parts << prompt;
        for (;;) {
            const SJT::PString input = PJOptionPane::showInternalInputDialog(
                pane, AsMessage(parts), CatalogueText(TEXT_CONFIRM_TITLE), QUESTION_MESSAGE);
            if (!input.IsValid())
                return false;
            if (IsTypedAcceptance(input.GetText()))
                return true;
            prompt.setForeground(SJT::PColor::RED);
        }
    }
    default:
        return true;
    }
}

bool ShowConfirmationBox(const SJT::LSessionPane& pane, const PI::CObject& object,
                         const PI::COperation& operation) {
    return ShowConfirmationBox(pane, object, operation, SJT::PJComponent(), std::string());
}

bool ShowConfirmationBox(const SJT::LSessionPane& pane, const std::vector<PI::CProperty>& list,
                         const PI::CProperty& property) {
    const PI::CProperty* name = nullptr;
    for (const PI::CProperty& candidate : list)
        if (candidate.GetID() == PI::PROP_NAME)
            name = &candidate;
    const std::string text =
        PropertyConfirmationText(CatalogueText(property.GetConfirmationID()), name);
    switch (property.GetConfirmationType()) {
    case CONFIRM_YES_NO:
        return AskYesNo(pane, text);
    case CONFIRM_TYPED: {
        SJT::TLArray<SJT::PObject> parts;
        parts.Create();
        parts << Text(text) << Text(CatalogueText(TEXT_TYPE_YES));
        const SJT::PString input = PJOptionPane::showInternalInputDialog(
            pane, AsMessage(parts), CatalogueText(TEXT_CONFIRM_TITLE), QUESTION_MESSAGE);
        return input.IsValid() && IsTypedAcceptance(input.GetText());
    }
    default:
        return true;
    }
}

bool ShowOperationError(const SJT::LSessionPane& pane, const PI::COperation& operation,
                        unsigned error) {
    SJT::PJPanel panel;
    SJT::PGridBagLayout layout;
    layout.Create();
    panel.Create(layout);
    auto place = [&panel](const SJT::PComponent& component, int x, int y, int fill) {
        PGridBagConstraints constraints;
        constraints.Create();
        constraints.Set({x, y, 1, 1, LINE_START, fill, 0, 0});
        constraints->ipadx = 5;
        panel.add(component, constraints);
    };
    place(Label(CatalogueText(TEXT_ACTION)), 0, 0, FILL_NONE);
    place(Label(CatalogueText(operation.GetNlsID())), 1, 0, FILL_NONE);
    place(Label(CatalogueText(static_cast<std::int32_t>(error))), 1, 1, FILL_NONE);
    place(Label(CatalogueText(TEXT_ERROR)), 0, 1, FILL_NONE);
    SJT::PJPanel filler;
    filler.Create();
    place(filler, 2, 1, FILL_BOTH);
    PJOptionPane::showInternalMessageDialog(pane, panel, CatalogueText(TEXT_ERROR_TITLE),
                                            ERROR_MESSAGE);
    return false;
}

void ShowRebootMessage(const SJT::LSessionPane& pane, bool rebootNow,
                       const std::function<void()>& reboot) {
    PJOptionPane::showInternalMessageDialog(
        pane, Text(CatalogueText(rebootNow ? TEXT_REBOOT_NOW : TEXT_REBOOT_LATER)),
        CatalogueText(TEXT_REBOOT_TITLE), WARNING_MESSAGE);
    if (rebootNow && reboot)
        reboot();
}

} // namespace RUI
