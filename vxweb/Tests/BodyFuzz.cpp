// A libFuzzer target for the reader of request bodies (scripts/fuzz.sh builds and runs it). The
// input is a body as a client sends it. Besides no crash and no sanitizer report (a body nested
// deeper than a stack can follow must not overflow one), it checks what the reader promises: what
// it reads nests no deeper than its limit, what it refuses as too deep does nest deeper, the text
// of what it read reads back as a value of the same shape, and the masked trace text of a body is
// JSON again. (Numbers may come back a last digit apart: the reader is not exact for every double.)
#include "JsonFields.h"
#include "RestText.h"
#include "SecretMask.h"

#include <rapidjson/document.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

namespace {

void Check(bool condition) {
    if (!condition)
        std::abort();
}

// How deep arrays and objects nest in a value, walked without recursion.
unsigned Depth(const rapidjson::Value& root) {
    unsigned deepest = 0;
    std::vector<std::pair<const rapidjson::Value*, unsigned>> open{{&root, 0}};
    while (!open.empty()) {
        auto [value, depth] = open.back();
        open.pop_back();
        if (value->IsArray()) {
            deepest = std::max(deepest, depth + 1);
            for (const rapidjson::Value& element : value->GetArray())
                open.emplace_back(&element, depth + 1);
        } else if (value->IsObject()) {
            deepest = std::max(deepest, depth + 1);
            for (const auto& member : value->GetObject())
                open.emplace_back(&member.value, depth + 1);
        }
    }
    return deepest;
}

// The deepest nesting of brackets outside strings, as far as the text goes.
unsigned BracketDepth(std::string_view text) {
    unsigned depth = 0, deepest = 0;
    bool inString = false, escaped = false;
    for (char c : text) {
        if (inString) {
            if (escaped)
                escaped = false;
            else if (c == '\\')
                escaped = true;
            else if (c == '"')
                inString = false;
        } else if (c == '"') {
            inString = true;
        } else if (c == '[' || c == '{') {
            deepest = std::max(deepest, ++depth);
        } else if ((c == ']' || c == '}') && depth > 0) {
            --depth;
        }
    }
    return deepest;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    rapidjson::Document body;
    const VXWEB::JsonText read = VXWEB::readJsonText(text, body);
    if (read == VXWEB::JsonText::TOO_DEEP) {
        Check(BracketDepth(text) > VXWEB::MAX_JSON_DEPTH);
        return 0;
    }
    if (read == VXWEB::JsonText::NOT_JSON) {
        Check(body.IsNull());
        return 0;
    }
    Check(Depth(body) <= VXWEB::MAX_JSON_DEPTH);
    const std::string written = VXWEB::toSortedJson(body);
    rapidjson::Document again;
    Check(VXWEB::readJsonText(written, again) == VXWEB::JsonText::READ);
    Check(again.GetType() == body.GetType() && Depth(again) == Depth(body));
    // The trace of a body, whatever secrets and envelopes it holds, and of a secret setting.
    for (const char* path : {"/api/v1/redfishOp", "/api/v1/manager/smtpPassword"}) {
        rapidjson::Document masked;
        Check(VXWEB::readJsonText(VXWEB::maskedBodyText(body, path), masked) ==
              VXWEB::JsonText::READ);
    }
    return 0;
}
