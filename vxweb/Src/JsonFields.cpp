// The JSON field helpers: markers written as null, readers that refuse what does not fit.
#include "JsonFields.h"

#include <cpprest/json.h>
#include <rapidjson/encodedstream.h>
#include <rapidjson/memorystream.h>
#include <rapidjson/reader.h>

#include <algorithm>
#include <cmath>
#include <string_view>

namespace VXWEB {

namespace {

bool isTextMarker(const std::string& text) {
    return text.empty() || text == "NULL";
}

rapidjson::Value textValue(const std::string& text, JsonAllocator& allocator) {
    if (isTextMarker(text))
        return rapidjson::Value();
    return rapidjson::Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

void setMember(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
               rapidjson::Value value) {
    if (target.IsNull())
        target.SetObject();
    if (!target.IsObject())
        throw web::json::json_exception("not an object");
    const auto found = target.FindMember(
        rapidjson::Value(key.c_str(), static_cast<rapidjson::SizeType>(key.size())));
    if (found != target.MemberEnd()) {
        found->value = std::move(value);
        return;
    }
    target.AddMember(
        rapidjson::Value(key.c_str(), static_cast<rapidjson::SizeType>(key.size()), allocator),
        value, allocator);
}

// The number as a whole number within [lowest, highest]; throws for anything else.
template <class Result>
Result wholeNumber(const rapidjson::Value& value, long double lowest, long double highest) {
    if (!value.IsNumber())
        throw InvalidJSONValueException();
    if (value.IsInt64()) {
        const int64_t n = value.GetInt64();
        if (static_cast<long double>(n) < lowest || static_cast<long double>(n) > highest)
            throw InvalidJSONValueException();
        return static_cast<Result>(n);
    }
    if (value.IsUint64()) {
        const uint64_t n = value.GetUint64();
        if (static_cast<long double>(n) > highest)
            throw InvalidJSONValueException();
        return static_cast<Result>(n);
    }
    const double d = value.GetDouble();
    if (!std::isfinite(d) || std::trunc(d) != d || static_cast<long double>(d) < lowest ||
        static_cast<long double>(d) > highest)
        throw InvalidJSONValueException();
    return static_cast<Result>(d);
}

// Passes the reader's events on to the document while it counts how deep they nest; stops the
// reader at the first array or object beyond the limit.
class DepthLimit {
public:
    explicit DepthLimit(rapidjson::Document& document) : m_document(document) {}

    bool Null() { return m_document.Null(); }
    bool Bool(bool b) { return m_document.Bool(b); }
    bool Int(int i) { return m_document.Int(i); }
    bool Uint(unsigned u) { return m_document.Uint(u); }
    bool Int64(int64_t i) { return m_document.Int64(i); }
    bool Uint64(uint64_t u) { return m_document.Uint64(u); }
    // A number beyond a double's range arrives as infinity: no JSON text holds it, so no body does.
    bool Double(double d) { return std::isfinite(d) && m_document.Double(d); }
    bool RawNumber(const char* text, rapidjson::SizeType length, bool copy) {
        return m_document.RawNumber(text, length, copy);
    }
    bool String(const char* text, rapidjson::SizeType length, bool copy) {
        return m_document.String(text, length, copy);
    }
    bool Key(const char* text, rapidjson::SizeType length, bool copy) {
        return m_document.Key(text, length, copy);
    }
    bool StartObject() { return deeper() && m_document.StartObject(); }
    bool EndObject(rapidjson::SizeType members) {
        --m_depth;
        return m_document.EndObject(members);
    }
    bool StartArray() { return deeper() && m_document.StartArray(); }
    bool EndArray(rapidjson::SizeType elements) {
        --m_depth;
        return m_document.EndArray(elements);
    }

    bool tooDeep() const { return m_tooDeep; }

private:
    bool deeper() {
        m_tooDeep = ++m_depth > MAX_JSON_DEPTH;
        return !m_tooDeep;
    }

    rapidjson::Document& m_document;
    unsigned m_depth = 0;
    bool m_tooDeep = false;
};

} // namespace

JsonText readJsonText(std::string_view text, rapidjson::Document& document) {
    bool read = false;
    bool tooDeep = false;
    // The reader keeps its states on the heap: nesting costs no stack of the thread.
    auto generate = [&](rapidjson::Document& handler) {
        rapidjson::MemoryStream bytes(text.data(), text.size());
        rapidjson::EncodedInputStream<rapidjson::UTF8<>, rapidjson::MemoryStream> input(bytes);
        DepthLimit limit(handler);
        rapidjson::Reader reader;
        read = !reader.Parse<rapidjson::kParseIterativeFlag>(input, limit).IsError();
        tooDeep = limit.tooDeep();
        return read;
    };
    rapidjson::Document made;
    made.Populate(generate);
    if (!read)
        return tooDeep ? JsonText::TOO_DEEP : JsonText::NOT_JSON;
    document.Swap(made);
    return JsonText::READ;
}

void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  const std::string& text) {
    setMember(target, allocator, key, textValue(text, allocator));
}

void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  const char* text) {
    setJsonField(target, allocator, key, std::string(text ? text : ""));
}

void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  int number) {
    setMember(target, allocator, key,
              number == NULL_INT_MARKER ? rapidjson::Value() : rapidjson::Value(number));
}

void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  double number) {
    const bool unset = number == NULL_DOUBLE_MARKER || !std::isfinite(number);
    setMember(target, allocator, key, unset ? rapidjson::Value() : rapidjson::Value(number));
}

void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  uint64_t number) {
    setMember(target, allocator, key,
              number == NULL_UINT64_MARKER ? rapidjson::Value() : rapidjson::Value(number));
}

void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  bool flag) {
    setMember(target, allocator, key, rapidjson::Value(flag));
}

void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  const std::vector<std::string>& list) {
    rapidjson::Value value;
    if (!list.empty()) {
        value.SetArray();
        for (const std::string& text : list)
            value.PushBack(textValue(text, allocator), allocator);
    }
    setMember(target, allocator, key, std::move(value));
}

void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  const rapidjson::Value& value) {
    rapidjson::Value member;
    if (value.IsArray()) {
        if (!value.Empty())
            member.CopyFrom(value, allocator);
    } else if (value.IsString()) {
        if (value.GetStringLength() > 0)
            member.CopyFrom(value, allocator);
    } else {
        throw web::json::json_exception("not a string");
    }
    setMember(target, allocator, key, std::move(member));
}

rapidjson::Document makeJsonValueField(const std::string& key, const rapidjson::Value& value) {
    if (!value.IsArray())
        throw web::json::json_exception("not an array");
    rapidjson::Document made;
    setJsonField(made, made.GetAllocator(), key, value);
    return made;
}

bool getJsonBool(const rapidjson::Value& value) {
    if (!value.IsBool())
        throw InvalidJSONValueException();
    return value.GetBool();
}

int getJsonInt(const rapidjson::Value& value) {
    return wholeNumber<int>(value, INT32_MIN, INT32_MAX);
}

uint32_t getJsonUInt(const rapidjson::Value& value) {
    return wholeNumber<uint32_t>(value, 0, UINT32_MAX);
}

uint64_t getJsonUInt64(const rapidjson::Value& value) {
    return wholeNumber<uint64_t>(value, 0, static_cast<long double>(UINT64_MAX));
}

std::string getJsonString(const rapidjson::Value& value) {
    if (!value.IsString())
        throw InvalidJSONValueException();
    return std::string(value.GetString(), value.GetStringLength());
}

std::vector<int> getJsonIntArray(const rapidjson::Value& value) {
    if (!value.IsArray())
        throw InvalidJSONValueException();
    std::vector<int> numbers;
    for (const auto& element : value.GetArray())
        numbers.push_back(getJsonInt(element));
    return numbers;
}

std::vector<std::pair<std::string, std::string>> getJsonStringPairs(const rapidjson::Value& value) {
    if (!value.IsObject())
        throw InvalidJSONValueException();
    std::vector<std::pair<std::string, std::string>> pairs;
    for (const auto& member : value.GetObject())
        pairs.emplace_back(std::string(member.name.GetString(), member.name.GetStringLength()),
                           getJsonString(member.value));
    std::stable_sort(pairs.begin(), pairs.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    return pairs;
}

void appendJsonValue(rapidjson::Value& array, JsonAllocator& allocator,
                     const rapidjson::Value& value) {
    if (array.IsNull())
        array.SetArray();
    if (!array.IsArray())
        throw web::json::json_exception("not an array");
    array.PushBack(rapidjson::Value(value, allocator), allocator);
}

} // namespace VXWEB
