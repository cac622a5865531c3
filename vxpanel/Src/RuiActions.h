// The rules of the actions menu that need no window: which handler runs a chosen operation, when
// an entry is enabled, and which property carries the progress of an activity.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace RUI {

enum class OperationHandler {
    CREATE_WIZARD,
    MIGRATION_WIZARD,
    HANDLE_OPTIONS,
    SHOW_EVENT,
    HANDLE_FOREIGN_CONFIG,
    HANDLE_HOT_SPARE,
    HANDLE_TASK,
    HANDLE_HOST,
    HANDLE_GROUP,
    XML_TABLE,
    CREATE_DEDICATED_HOT_SPARE,
    CREATE_VOLUME,
    COPY_BACK,
    START_ERASE,
    DISK_SECURITY,
    REPLACE_MISSING,
    RUN_OPERATION,
    NOT_SUPPORTED,
};

// The handler of an operation with its parameter count; firstParameterType is the property type
// of its first parameter (0 without one).
OperationHandler ChooseOperationHandler(std::size_t parameterCount, std::int32_t operationId,
                                        std::int32_t firstParameterType);

// What the core said of an operation and its object, and the session's role, as an entry of the
// actions menu needs them.
struct ACTION_STATE {
    bool objectLocked;
    std::int32_t preCheck;   // 2: the operation can run now
    std::int32_t accessType; // 2: the operation needs write access
    bool admin;              // the session's user may have write access
};

// Whether an entry is enabled. The server asks the same question again before it runs the
// operation, so a client that enables a disabled entry on its own gains nothing.
bool IsActionEnabled(const ACTION_STATE& state);

// What follows the execution of an operation from the actions menu: the restart the operation
// asks for, its error, the success message it wants, or nothing.
enum class OperationFollowUp { NOTHING, REBOOT, SHOW_ERROR, SHOW_SUCCESS };
OperationFollowUp FollowUpOf(unsigned result, std::int32_t confirmationType);

// The catalogue text of an operation's success message (its confirmation id 1: "Action succeeded").
std::int32_t SuccessTextId(std::int32_t confirmationId);

// The restart an operation's REBOOT_REQUIRED asks for, once its message was shown: the system is
// asked for an orderly restart, and the service goes on until the system's shutdown stops it with
// SIGTERM, as every stop does (sessions ended, the object database written). Ending the process
// here, from a session's thread, would skip all of that.
void RebootServer();

// The progress property of an activity code, or 0 when the code has no progress bar.
std::int32_t ProgressPropertyOf(std::int32_t activityCode);

// The text of an activity's progress bar on the activities tab: "45%   [0:12:30 h]" with a
// remaining time longer than 7 characters, else "45%".
std::string ActivityBarText(std::int64_t progress, const std::string& remainingTime);

} // namespace RUI
