// The handler table of the actions menu, the enabled rule of its entries and the activity table.
#include "RuiActions.h"

#include "PiIds.h"
#include "PiTypes.h"
#include "TlxxSystem.h"

#include <cstdio>

namespace RUI {

namespace {

constexpr std::int32_t ANY = -1;

// The names the handler table uses: the operation ids and ANY.
namespace Ops {
using namespace PI;
constexpr std::int32_t ANY = -1;
// The options dialog's operation has no entry in the catalogue: no plugin offers it by name.
constexpr std::int32_t OP_HANDLE_OPTIONS = 50041;
} // namespace Ops

struct HandlerRow {
    std::size_t parameters;
    std::int32_t operation;
    OperationHandler handler;
};

constexpr HandlerRow kHandlers[] = {
#define RUI_OPERATION_HANDLER(count, op, handler) {count, Ops::op, OperationHandler::handler},
#include "RuiOperationHandlers.def"
#undef RUI_OPERATION_HANDLER
};

struct ActivityRow {
    std::int32_t code;
    std::int32_t progress;
};

constexpr ActivityRow kActivities[] = {
#define RUI_ACTIVITY(code, progress) {PI::code, PI::progress},
#include "RuiActivities.def"
#undef RUI_ACTIVITY
};

} // namespace

OperationHandler ChooseOperationHandler(std::size_t parameterCount, std::int32_t operationId,
                                        std::int32_t firstParameterType) {
    if (parameterCount > 4)
        return OperationHandler::NOT_SUPPORTED;
    for (const auto& row : kHandlers) {
        if (row.parameters != parameterCount ||
            (row.operation != operationId && row.operation != ANY))
            continue;
        if (row.handler == OperationHandler::XML_TABLE && firstParameterType != PI::TYPE_STRING)
            return OperationHandler::NOT_SUPPORTED;
        return row.handler;
    }
    return OperationHandler::NOT_SUPPORTED;
}

bool IsActionEnabled(const ACTION_STATE& state) {
    if (state.objectLocked || state.preCheck != 2)
        return false;
    return state.accessType != 2 || state.admin;
}

OperationFollowUp FollowUpOf(unsigned result, std::int32_t confirmationType) {
    if (result == PI::ERR_REBOOT_REQUIRED)
        return OperationFollowUp::REBOOT;
    if (result != PI::ERR_SUCCESS)
        return OperationFollowUp::SHOW_ERROR;
    return confirmationType == PI::CONFIRMATION_OK ? OperationFollowUp::SHOW_SUCCESS
                                                   : OperationFollowUp::NOTHING;
}

std::int32_t SuccessTextId(std::int32_t confirmationId) {
    constexpr std::int32_t ACTION_SUCCEEDED = 22099;
    return confirmationId == 1 ? ACTION_SUCCEEDED : confirmationId;
}

void RebootServer() {
    TLXX::CSystem::Reboot();
}

std::int32_t ProgressPropertyOf(std::int32_t activityCode) {
    for (const auto& row : kActivities) {
        if (row.code == activityCode)
            return row.progress;
    }
    return 0;
}

std::string ActivityBarText(std::int64_t progress, const std::string& remainingTime) {
    char text[64];
    std::snprintf(text, sizeof text, "%lld%%", static_cast<long long>(progress));
    std::string bar = text;
    if (remainingTime.size() > 7)
        bar += "   [" + remainingTime + "]";
    return bar;
}

} // namespace RUI
