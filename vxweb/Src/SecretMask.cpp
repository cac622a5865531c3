// The mask of secrets in traced request bodies.
#include "SecretMask.h"

#include "JsonFields.h"
#include "RestText.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace VXWEB {

namespace {

const char MASK[] = "********";

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

std::string lastSegment(const std::string& path) {
    std::string trimmed = path.substr(0, path.find_first_of("?#"));
    while (!trimmed.empty() && trimmed.back() == '/')
        trimmed.pop_back();
    const size_t slash = trimmed.rfind('/');
    return slash == std::string::npos ? trimmed : trimmed.substr(slash + 1);
}

void mask(rapidjson::Value& value, rapidjson::Document::AllocatorType& allocator,
          bool valueIsSecret) {
    if (value.IsArray()) {
        for (auto& element : value.GetArray())
            mask(element, allocator, false);
        return;
    }
    if (!value.IsObject())
        return;
    std::string uri;
    const auto uriMember = value.FindMember("URI");
    if (uriMember != value.MemberEnd() && uriMember->value.IsString())
        uri = uriMember->value.GetString();
    for (auto& member : value.GetObject()) {
        const std::string name(member.name.GetString(), member.name.GetStringLength());
        const bool dataIsSecret = name == "DATA" && isSecretSetting(lastSegment(uri));
        if (isSecretName(name) || (valueIsSecret && name == "value")) {
            member.value.SetString(MASK, allocator);
        } else if (name == "DATA" && member.value.IsString()) {
            // DATA written as JSON text is masked as the value it holds.
            rapidjson::Document data;
            if (readJsonText(
                    std::string_view(member.value.GetString(), member.value.GetStringLength()),
                    data) != JsonText::READ) {
                continue;
            }
            mask(data, data.GetAllocator(), dataIsSecret);
            const std::string text = toSortedJson(data);
            member.value.SetString(text.c_str(), static_cast<rapidjson::SizeType>(text.size()),
                                   allocator);
        } else {
            mask(member.value, allocator, dataIsSecret);
        }
    }
}

} // namespace

bool isSecretName(const std::string& name) {
    static const std::array<const char*, 7> names{"password", "passwd", "seckey",       "oldseckey",
                                                  "key",      "jwt",    "clientkeyfile"};
    const std::string folded = lower(name);
    return std::find(names.begin(), names.end(), folded) != names.end() ||
           folded.find("password") != std::string::npos ||
           folded.find("passwd") != std::string::npos;
}

bool isSecretSetting(const std::string& name) {
    // The settings that decide who may log in, named with or without underscores.
    static const std::array<const char*, 3> logins{"admingroup", "usergroup", "singlesignon"};
    std::string folded = lower(name);
    folded.erase(std::remove(folded.begin(), folded.end(), '_'), folded.end());
    return isSecretName(name) || std::find(logins.begin(), logins.end(), folded) != logins.end();
}

std::string maskedBodyText(const rapidjson::Value& body, const std::string& path) {
    rapidjson::Document copy;
    copy.CopyFrom(body, copy.GetAllocator());
    mask(copy, copy.GetAllocator(), isSecretSetting(lastSegment(path)));
    return toSortedJson(copy);
}

} // namespace VXWEB
