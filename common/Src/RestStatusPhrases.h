// The reason phrases of the REST interface's error bodies, by status code, and the body itself:
// {"ErrorCode": code, "ErrorDetails": phrase, "status": "ERROR"}. The REST module answers with it,
// and so does the service port for the requests under "/api/v1" that it answers itself (a body too
// large, a head it refuses, a path no module serves, a REST listener it cannot reach), so that a
// client reads one kind of error body whoever answered. The phrases are the HTTP library's own;
// code 0 has the empty phrase.
#pragma once

#include "NameTable.h"

#include <string>

namespace NameTables::Lists {
inline constexpr Entry RestStatusPhrases[] = {
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {207, "Multi-Status"},
    {208, "Already Reported"},
    {226, "IM Used"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {305, "Use Proxy"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {402, "Payment Required"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {407, "Proxy Authentication Required"},
    {408, "Request Time-out"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Request Entity Too Large"},
    {414, "Request Uri Too Large"},
    {415, "Unsupported Media Type"},
    {416, "Requested range not satisfiable"},
    {417, "Expectation Failed"},
    {421, "Misdirected Request"},
    {422, "Unprocessable Entity"},
    {423, "Locked"},
    {424, "Failed Dependency"},
    {426, "Upgrade Required"},
    {428, "Precondition Required"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {451, "Unavailable For Legal Reasons"},
    {500, "Internal Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Time-out"},
    {505, "HTTP Version not supported"},
    {506, "Variant Also Negotiates"},
    {507, "Insufficient Storage"},
    {508, "Loop Detected"},
    {510, "Not Extended"},
    {511, "Network Authentication Required"},
    {0, ""},
};
} // namespace NameTables::Lists

inline constexpr auto RestStatusPhraseMap =
    NameTables::Make<NameTables::Lists::RestStatusPhrases>();
static_assert(RestStatusPhraseMap.size() == 59);

// The phrase written for a code that the table does not hold.
inline constexpr char REST_UNKNOWN_STATUS[] = "Unknow error code";

// The error body of the status as compact JSON text, its members in name order (the phrases need
// no escaping: they are plain ASCII without quotes or backslashes).
inline std::string RestErrorBodyText(int status) {
    std::string details;
    if (!RestStatusPhraseMap.contains(status))
        details = std::string("\"") + REST_UNKNOWN_STATUS + "\"";
    else if (RestStatusPhraseMap[status].empty())
        details = "null";
    else
        details = "\"" + std::string(RestStatusPhraseMap[status]) + "\"";
    return "{\"ErrorCode\":" + std::to_string(status) + ",\"ErrorDetails\":" + details +
           ",\"status\":\"ERROR\"}";
}
