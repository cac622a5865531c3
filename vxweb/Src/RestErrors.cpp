// Error bodies and the reason phrases behind them.
#include "RestErrors.h"

namespace VXWEB {

const std::map<int, std::string>& statusPhrases() {
    // The phrases are those of the HTTP library's own answers, so an error body says what the
    // status line of the same code says. Clients compare some of them as texts.
    static const std::map<int, std::string> phrases{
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
    return phrases;
}

HandlerResult makeErrorResponse(int status) {
    rapidjson::Document body;
    const auto code = static_cast<web::http::status_code>(status);
    if (status == 204)
        return {code, std::move(body)};
    auto& allocator = body.GetAllocator();
    body.SetObject();
    body.AddMember("ErrorCode", status, allocator);
    const auto& phrases = statusPhrases();
    auto phrase = phrases.find(status);
    rapidjson::Value details;
    if (phrase == phrases.end())
        details.SetString("Unknow error code", allocator);
    else if (!phrase->second.empty())
        details.SetString(phrase->second.c_str(),
                          static_cast<rapidjson::SizeType>(phrase->second.size()), allocator);
    body.AddMember("ErrorDetails", details, allocator);
    body.AddMember("status", "ERROR", allocator);
    return {code, std::move(body)};
}

} // namespace VXWEB
