// Scheduled tasks: POST "/tasks" creates one (CREATE_TASK) on an adapter, logical drive or
// physical drive; PUT "/tasks/{tid}" replaces a task's schedule (MODIFY_TASK); DELETE
// "/tasks/{tid}" removes it (DELETE_TASK) and DELETE "/tasks/{tid}/errorCounter" resets its error
// counter (RESET_ERROR_COUNTERS).
//
// The schedule members are packed into the fields of the task's rule word: frequency code (bits
// 0-3), weekdays (bit 3 + d for weekday d, 1 to 7), months (bit 11 + m, 1 to 12), week of the
// month (bits 24-31), day of the month (bits 32-39), skip (bit 40) and no-stop (bit 41) after
// errors. "startTime" is a local date and time ("2026-12-18 10:20:30"; the month may be a name);
// a date that does not exist is refused. Task ids are 16-bit: an id outside -32768..32767 names
// no task.
#pragma once

#include "RouterFunction.h"
#include "WriteKit.h"

#include <optional>
#include <string>

namespace VXWEB {

RouterFunction& taskPostRoutes();
RouterFunction& taskPutRoutes();
RouterFunction& taskDeleteRoutes();

HandlerResult POST_handle_create_task(const web::http::http_request& request);
HandlerResult PUT_handle_modify_task(const web::http::http_request& request);
HandlerResult DEL_handle_execute_task_operation(const web::http::http_request& request);

// The start time of a task: milliseconds since 1970 of the local date and time, or nothing for a
// text that is no existing date with a time of day.
std::optional<uint64_t> taskStartTime(const std::string& text);

} // namespace VXWEB
