// The task resource: the core's scheduled tasks, one task, one member of a task. The Task table
// serves the whole service: no host variant, no parent.
#include "GETHandlers.h"
#include "ReadFrame.h"
#include "RestErrors.h"

#include "MpxTasks.h"
#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow TASK_ROWS[] = {
    member("id", "ID"),
    member("internalID", "INTERNAL_ID"),
    member("name", "NAME"),
    member("objectPath", "OBJECT_PATH"),
    member("objectIdInternal", "OBJECT_ID_INTERNAL"),
    member("operationId", "OPERATION_ID"),
    member("operation", "OPERATION"),
    member("objectId", "OBJECT_ID"),
    member("start", "START"),
    timeText("startTime", "START"),
    member("next", "NEXT"),
    timeText("nextTime", "NEXT"),
    member("last", "LAST"),
    member("rule", "RULE"),
    member("every", "EVERY"),
    member("errors", "ERRORS"),
    member("isEditable", "IS_EDITABLE"),
    member("status", "STATUS"),
};
// A task asked for by its id either is there or is not found: "no content" would tell a script
// that holds a deleted task's id that the request succeeded.
constexpr ReadResource<Task> TASK{"Task", TASK_ROWS, "ID", "NAME", nullptr, true, true};

// The Task table at a start holds the last run's tasks once the core has taken them in: a read
// waits for them, as the core's own reads do, and is answered 503 when a start holds them back.
bool lastRunTasksListed() {
    return MPX::AwaitLastRunTasks();
}

std::vector<Task> taskRows(const CReadPath& path) {
    // The id as read: a number outside 16 bits is another task's id, never a wrapped one.
    const int task = path.id(1);
    return readStorage()->readAll<Task>(is_equal(&Task::id, task));
}

} // namespace

HandlerResult GET_handle_task(const web::http::http_request& request) {
    if (!lastRunTasksListed())
        return makeErrorResponse(503);
    return readObject(request, TASK, taskRows);
}

HandlerResult GET_handle_task_field(const web::http::http_request& request) {
    if (!lastRunTasksListed())
        return makeErrorResponse(503);
    return readField(request, TASK, taskRows);
}

HandlerResult GET_handle_all_tasks(const web::http::http_request& request) {
    if (!lastRunTasksListed())
        return makeErrorResponse(503);
    return readList(
        request, TASK, [](const CReadPath&) { return readStorage()->getAll<Task>(); }, true);
}

RouterFunction& taskGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/tasks/{tid}"), GET_handle_task)
            .route(makeGetRouteKey("/tasks/{tid}/{field}"), GET_handle_task_field)
            .route(makeGetRouteKey("/tasks"), GET_handle_all_tasks);
    return routes;
}

} // namespace VXWEB
