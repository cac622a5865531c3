// The session's boxes around the execution of an operation: the confirmation an operation or a
// property change asks for (yes or no, or the typed word "yes"), the error box of a failed
// operation and the reboot message. Each is an internal dialog on the session pane and returns when
// the user has closed it, serving the session's events meanwhile.
#pragma once

#include "SjtHandles.h"

#include <functional>
#include <string>
#include <vector>

namespace PI {
class CObject;
class COperation;
class CProperty;
} // namespace PI

namespace RUI {

// Whether the user lets the operation run: type 2 asks yes or no, type 3 wants the word "yes"
// typed (asked again, with the prompt in red, until it is typed or the dialog is cancelled), other
// types ask nothing. extra (the file-name field of writing the configuration) stands between the
// text and the prompt; processPath names the published files' folder for that text.
bool ShowConfirmationBox(const SJT::LSessionPane& pane, const PI::CObject& object,
                         const PI::COperation& operation, const SJT::PJComponent& extra,
                         const std::string& processPath);
bool ShowConfirmationBox(const SJT::LSessionPane& pane, const PI::CObject& object,
                         const PI::COperation& operation);

// The same for the change of a property (its list gives the name for "%1"); type 3 accepts only
// the exact word at the first try.
bool ShowConfirmationBox(const SJT::LSessionPane& pane, const std::vector<PI::CProperty>& list,
                         const PI::CProperty& property);

// "Execution error" with the operation's name and the error's text. Always false.
bool ShowOperationError(const SJT::LSessionPane& pane, const PI::COperation& operation,
                        unsigned error);

// The reboot message; with rebootNow, once it is closed, reboot asks the system for the restart
// (the service itself goes on until the system's shutdown stops it).
void ShowRebootMessage(const SJT::LSessionPane& pane, bool rebootNow,
                       const std::function<void()>& reboot);

} // namespace RUI
