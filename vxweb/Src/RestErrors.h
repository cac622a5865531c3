// The JSON error body of every answer that reports a failure by its status alone: "ErrorCode",
// "ErrorDetails" (the status's reason phrase) and "status" "ERROR".
#pragma once

#include "RouterFunction.h"

#include <map>
#include <string>

namespace VXWEB {

// The status with its error body; 204 gives a null value (the answer has no body). The phrase of
// a code that the table does not hold is "Unknow error code"; code 0 has an empty phrase, written
// as null. Never throws.
HandlerResult makeErrorResponse(int status);

// The reason phrases of the error bodies, by status code (RestStatusPhrases.h, shared with the
// service port).
const std::map<int, std::string>& statusPhrases();

} // namespace VXWEB
