// The JSON field helpers: markers written as null, non-finite numbers as null, readers that refuse
// what does not fit their type, the member order of answers and bodies, the appender.
#include "JsonFields.h"
#include "RestText.h"

#include <cpprest/json.h>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>

namespace {

using namespace VXWEB;

rapidjson::Document parse(const std::string& text) {
    rapidjson::Document document;
    document.Parse(text.c_str());
    EXPECT_FALSE(document.HasParseError()) << text;
    return document;
}

template <class Value>
std::string made(const Value& value) {
    return toSortedJson(makeJsonField("v", value));
}

TEST(JsonFields, WriteTheMarkersOfUnsetValuesAsNull) {
    EXPECT_EQ(made(NULL_INT_MARKER), R"({"v":null})");
    EXPECT_EQ(made(0), R"({"v":0})");
    EXPECT_EQ(made(-1), R"({"v":-1})");
    EXPECT_EQ(made(NULL_UINT64_MARKER), R"({"v":null})");
    EXPECT_EQ(made(uint64_t{0}), R"({"v":0})");
    EXPECT_EQ(made(1.1754943508222875e-38), R"({"v":null})");
    EXPECT_EQ(made(0.0), R"({"v":0.0})");
    EXPECT_EQ(made(std::string("NULL")), R"({"v":null})");
    EXPECT_EQ(made(std::string()), R"({"v":null})");
    EXPECT_EQ(made(std::string("null")), R"({"v":"null"})");
    EXPECT_EQ(made(false), R"({"v":false})");
    EXPECT_EQ(made(std::vector<std::string>{"a", "NULL", "", "b"}), R"({"v":["a",null,null,"b"]})");
    EXPECT_EQ(made(std::vector<std::string>{}), R"({"v":null})");
}

TEST(JsonFields, WriteNumbersJsonCannotHoldAsNull) {
    for (double number : {std::nan(""), std::numeric_limits<double>::infinity(),
                          -std::numeric_limits<double>::infinity()})
        EXPECT_EQ(made(number), R"({"v":null})") << number;
    // A value that reached a body some other way is still written as valid JSON.
    rapidjson::Document body;
    body.SetObject();
    body.AddMember("v", std::nan(""), body.GetAllocator());
    EXPECT_EQ(toSortedJson(body), R"({"v":null})");
}

// Device texts are kept byte for byte in the database; an answer carries them as valid UTF-8.
TEST(JsonFields, WriteTextsThatAreNotUtf8WithTheirBytesReplaced) {
    EXPECT_EQ(made(std::string("ACME\xFF SSD")), "{\"v\":\"ACME\xEF\xBF\xBD SSD\"}");
    EXPECT_EQ(made(std::vector<std::string>{"caf\xE9", "\xC3\xA4"}),
              "{\"v\":[\"caf\xEF\xBF\xBD\",\"\xC3\xA4\"]}");
    rapidjson::Document body;
    body.SetObject();
    rapidjson::Value name("n\xFF", body.GetAllocator());
    rapidjson::Value text("x", body.GetAllocator());
    body.AddMember(name, text, body.GetAllocator());
    EXPECT_EQ(toSortedJson(body), "{\"n\xEF\xBF\xBD\":\"x\"}");
}

TEST(JsonFields, CopyJsonArraysAndStringsAsTheirMakerAndSetterAllow) {
    EXPECT_EQ(made(parse("[1]")), R"({"v":[1]})");
    EXPECT_EQ(made(parse("[]")), R"({"v":null})");
    EXPECT_THROW(makeJsonField("v", parse(R"("text")")), web::json::json_exception);

    rapidjson::Document target;
    setJsonField(target, "v", parse(R"("text")"));
    EXPECT_EQ(toSortedJson(target), R"({"v":"text"})");
    setJsonField(target, "v", parse(R"("")"));
    EXPECT_EQ(toSortedJson(target), R"({"v":null})");
    EXPECT_THROW(setJsonField(target, "v", parse("5")), web::json::json_exception);
}

TEST(JsonFields, SetMembersIntoObjectsAndListThemByName) {
    rapidjson::Document target;
    setJsonField(target, "status", "ERROR");
    setJsonField(target, "name", "op");
    setJsonField(target, "ErrorDetails", "why");
    setJsonField(target, "name", "other");
    EXPECT_EQ(toSortedJson(target), R"({"ErrorDetails":"why","name":"other","status":"ERROR"})");
    rapidjson::Document array = parse("[1]");
    EXPECT_THROW(setJsonField(array, "v", 1), web::json::json_exception);
}

TEST(JsonFields, ReadOnlyWholeNumbersThatFitTheirType) {
    const struct {
        const char* json;
        bool intFits, uintFits, uint64Fits;
    } cases[] = {
        {"3", true, true, true},
        {"-3", true, false, false},
        {"3.0", true, true, true},
        {"3.9", false, false, false},
        {"-3.9", false, false, false},
        {"2147483647", true, true, true},
        {"2147483648", false, true, true},
        {"-2147483648", true, false, false},
        {"4294967295", false, true, true},
        {"4294967297", false, false, true},
        {"9223372036854775808.0", false, false, true},
        {"18446744073709551615", false, false, true},
        {"1e300", false, false, false},
        {"true", false, false, false},
        {"null", false, false, false},
        {R"("5")", false, false, false},
    };
    for (const auto& c : cases) {
        const rapidjson::Document value = parse(c.json);
        if (c.intFits)
            EXPECT_NO_THROW(getJsonInt(value)) << c.json;
        else
            EXPECT_THROW(getJsonInt(value), InvalidJSONValueException) << c.json;
        if (c.uintFits)
            EXPECT_NO_THROW(getJsonUInt(value)) << c.json;
        else
            EXPECT_THROW(getJsonUInt(value), InvalidJSONValueException) << c.json;
        if (c.uint64Fits)
            EXPECT_NO_THROW(getJsonUInt64(value)) << c.json;
        else
            EXPECT_THROW(getJsonUInt64(value), InvalidJSONValueException) << c.json;
    }
    EXPECT_EQ(getJsonInt(parse("-2147483648")), INT32_MIN);
    EXPECT_EQ(getJsonUInt(parse("4294967295")), UINT32_MAX);
    EXPECT_EQ(getJsonUInt64(parse("9223372036854775808.0")), 9223372036854775808ull);
    EXPECT_EQ(getJsonUInt64(parse("18446744073709551615")), UINT64_MAX);
}

TEST(JsonFields, ReadBooleansTextsListsAndPairsOfTheirTypeOnly) {
    EXPECT_TRUE(getJsonBool(parse("true")));
    EXPECT_THROW(getJsonBool(parse("1")), InvalidJSONValueException);
    EXPECT_EQ(getJsonString(parse(R"("a b")")), "a b");
    EXPECT_THROW(getJsonString(parse("null")), InvalidJSONValueException);
    EXPECT_EQ(getJsonIntArray(parse("[1,2,3]")), (std::vector<int>{1, 2, 3}));
    EXPECT_TRUE(getJsonIntArray(parse("[]")).empty());
    EXPECT_THROW(getJsonIntArray(parse(R"([1,"x"])")), InvalidJSONValueException);
    EXPECT_THROW(getJsonIntArray(parse("[1,4294967297]")), InvalidJSONValueException);
    const auto pairs = getJsonStringPairs(parse(R"({"b":"2","a":"1"})"));
    ASSERT_EQ(pairs.size(), 2u);
    EXPECT_EQ(pairs[0], (std::pair<std::string, std::string>{"a", "1"}));
    EXPECT_EQ(pairs[1], (std::pair<std::string, std::string>{"b", "2"}));
    EXPECT_THROW(getJsonStringPairs(parse(R"({"a":1})")), InvalidJSONValueException);
}

TEST(JsonFields, AppendToNullAndArraysOnly) {
    rapidjson::Document array;
    appendJsonValue(array, array.GetAllocator(), parse("1"));
    EXPECT_EQ(toSortedJson(array), "[1]");
    appendJsonValue(array, array.GetAllocator(), parse(R"("x")"));
    EXPECT_EQ(toSortedJson(array), R"([1,"x"])");
    rapidjson::Document object = parse("{}");
    EXPECT_THROW(appendJsonValue(object, object.GetAllocator(), parse("1")),
                 web::json::json_exception);
}

TEST(JsonFields, ReadNoTextWhoseNumberADoubleCannotHold) {
    // A number past a double's range reads as infinity, which no JSON text can carry back out.
    for (const char* text :
         {"1e400", "[-1e400]", R"({"value":-22333333000000000000000000000000e295})"}) {
        rapidjson::Document document;
        EXPECT_EQ(readJsonText(text, document), JsonText::NOT_JSON) << text;
        EXPECT_TRUE(document.IsNull()) << text;
    }
    rapidjson::Document largest;
    ASSERT_EQ(readJsonText("1.7976931348623157e308", largest), JsonText::READ);
    EXPECT_EQ(largest.GetDouble(), 1.7976931348623157e308);
}

} // namespace
