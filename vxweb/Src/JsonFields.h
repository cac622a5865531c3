// The JSON field helpers of the REST handlers: makers that return an object of one member, setters
// that put one member into a value, readers that take one typed value out of a request body, and
// an appender for arrays.
//
// A value that the object database holds as not set is written as null, whatever its type: the
// 32-bit integer 0x80000000, the unsigned 64-bit value with all bits set, the double 2^-126, the
// text "NULL" and the empty text, the empty list of texts and the empty JSON array. A double that
// is not finite is written as null too: JSON has no number for it, and a client must not receive
// a body it cannot parse.
//
// Readers refuse what does not fit their type exactly: null, another JSON type, a fraction, or a
// number outside the range of the result. A request never acts on a number that was wrapped or
// cut on its way in (drive 4294967297 is not drive 1).
//
// Answers list the members of every object in name order whatever the order they were set in
// (toSortedJson), and getJsonStringPairs gives the members of a body in that same order.
//
// Text from outside (request bodies, the data of a Redfish envelope, the parts of a token) is read
// with readJsonText: without recursion on the stack, and never deeper than MAX_JSON_DEPTH arrays
// and objects, so that every later walk of the document (masking, copying, writing) stays shallow.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <type_traits>
#include <utility>
#include <vector>

namespace VXWEB {

using JsonAllocator = rapidjson::Document::AllocatorType;

// Arrays and objects nested in one another that a text from outside may hold; no body of this
// interface comes near it.
inline constexpr unsigned MAX_JSON_DEPTH = 64;

enum class JsonText { READ, NOT_JSON, TOO_DEEP };

// Reads one JSON value that is the whole text (white space around it allowed) into document. On
// NOT_JSON and TOO_DEEP the document is left null.
JsonText readJsonText(std::string_view text, rapidjson::Document& document);

// Thrown by the readers for null, a wrong type or a number that does not fit; carries no text,
// the handler names the parameter itself.
class InvalidJSONValueException {};

// The markers of values that are not set.
inline constexpr int NULL_INT_MARKER = static_cast<int>(0x80000000u);
inline constexpr uint64_t NULL_UINT64_MARKER = UINT64_MAX;
inline constexpr double NULL_DOUBLE_MARKER = 1.1754943508222875e-38;

// Setters: the member named by key becomes what the value gives (null for its marker); a null
// target becomes an object first, a member of that name is replaced. A target that is neither null
// nor an object throws web::json::json_exception "not an object".
void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  const std::string& text);
void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  const char* text);
void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  int number);
void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  double number);
void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  uint64_t number);
void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  bool flag);
void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  const std::vector<std::string>& list);
// A non-empty array is copied, an empty one gives null; otherwise a non-empty string is copied,
// the empty string gives null, and any other type throws json_exception "not a string".
void setJsonField(rapidjson::Value& target, JsonAllocator& allocator, const std::string& key,
                  const rapidjson::Value& value);

// The same on a document, with its own allocator.
template <class Value>
void setJsonField(rapidjson::Document& target, const std::string& key, const Value& value) {
    setJsonField(target, target.GetAllocator(), key, value);
}

// Makers: a new object with the one member the setter of the same type would set. The JSON value
// maker takes arrays only; any other type throws json_exception "not an array".
rapidjson::Document makeJsonValueField(const std::string& key, const rapidjson::Value& value);
template <class Value>
rapidjson::Document makeJsonField(const std::string& key, const Value& value) {
    if constexpr (std::is_base_of_v<rapidjson::Value, Value>) {
        return makeJsonValueField(key, value);
    } else {
        rapidjson::Document made;
        setJsonField(made, made.GetAllocator(), key, value);
        return made;
    }
}

// Readers.
bool getJsonBool(const rapidjson::Value& value);
int getJsonInt(const rapidjson::Value& value);
uint32_t getJsonUInt(const rapidjson::Value& value);
uint64_t getJsonUInt64(const rapidjson::Value& value);
std::string getJsonString(const rapidjson::Value& value);
std::vector<int> getJsonIntArray(const rapidjson::Value& value);
// Member names and texts of an object whose every member is a string, in member name order.
std::vector<std::pair<std::string, std::string>> getJsonStringPairs(const rapidjson::Value& value);

// A copy of the value at the end of the array; a null target becomes an array first, any other
// type throws json_exception "not an array".
void appendJsonValue(rapidjson::Value& array, JsonAllocator& allocator,
                     const rapidjson::Value& value);

} // namespace VXWEB
