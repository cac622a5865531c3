// Error bodies and the reason phrases behind them.
#include "RestErrors.h"

#include "RestStatusPhrases.h"

namespace VXWEB {

const std::map<int, std::string>& statusPhrases() {
    static const std::map<int, std::string> phrases = [] {
        std::map<int, std::string> made;
        for (const NameTables::Entry& entry : RestStatusPhraseMap)
            made.emplace(entry.code, std::string(entry.name));
        return made;
    }();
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
    rapidjson::Value details;
    if (!RestStatusPhraseMap.contains(status)) {
        details.SetString(REST_UNKNOWN_STATUS, allocator);
    } else if (const std::string_view phrase = RestStatusPhraseMap[status]; !phrase.empty()) {
        details.SetString(phrase.data(), static_cast<rapidjson::SizeType>(phrase.size()),
                          allocator);
    }
    body.AddMember("ErrorDetails", details, allocator);
    body.AddMember("status", "ERROR", allocator);
    return {code, std::move(body)};
}

} // namespace VXWEB
