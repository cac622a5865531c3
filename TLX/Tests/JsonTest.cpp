// JSON documents: parse failures, typed member lookup, members that outlive their parent object,
// and compact text that parses back to the same document.
#include "TlxJson.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>

using TLX::Json::JSONToString;
using TLX::Json::TJsonException;
using TLX::Json::TJsonObject;
using DataType = TLX::Json::TJsonObjectNS::TDataType;

namespace {

TEST(Json, TextsThatAreNoSingleJsonValueFailToParse) {
    for (const char* text : {"", "   ", "{} x", "{", "[1,]", "{\"a\" 1}", "nul"})
        EXPECT_THROW(TJsonObject::constructFromParse(text), TJsonException) << text;
    EXPECT_THROW(TJsonObject::constructFromParse(nullptr), TJsonException);
}

TEST(Json, EmptyObjectHasNoMembers) {
    TJsonObject root = TJsonObject::constructFromParse("{}");
    EXPECT_EQ(root.jsonValue_Get(), root.jsonDoc_Get().get());
    EXPECT_THROW(root.findMember("a", DataType::DT_ANY), TJsonException);
}

TEST(Json, MembersAreCheckedForTheAskedType) {
    TJsonObject root = TJsonObject::constructFromParse(
        R"({"n": 5, "d": 5.0, "s": "text", "o": {}, "a": [], "big": 3000000000, "e": 1e3})");
    struct CASE {
        const char* name;
        DataType::E type;
        bool found;
    } cases[] = {
        {"n", DataType::DT_INT, true},    {"n", DataType::DT_DOUBLE, false},
        {"d", DataType::DT_DOUBLE, true}, {"d", DataType::DT_INT, false},
        {"s", DataType::DT_STRING, true}, {"s", DataType::DT_OBJECT, false},
        {"o", DataType::DT_OBJECT, true}, {"o", DataType::DT_ARRAY, false},
        {"a", DataType::DT_ARRAY, true},  {"a", DataType::DT_OBJECT, false},
        {"big", DataType::DT_INT, false}, {"e", DataType::DT_DOUBLE, true},
        {"N", DataType::DT_ANY, false},   {"missing", DataType::DT_ANY, false},
    };
    for (const CASE& c : cases) {
        if (c.found)
            EXPECT_NO_THROW(root.findMember(c.name, c.type)) << c.name << " " << c.type;
        else
            EXPECT_THROW(root.findMember(c.name, c.type), TJsonException)
                << c.name << " " << c.type;
    }
    for (const char* name : {"n", "d", "s", "o", "a", "big", "e"}) {
        EXPECT_NO_THROW(root.findMember(name, DataType::DT_ANY)) << name;
        EXPECT_NO_THROW(root.findMember(name, static_cast<DataType::E>(7))) << name;
    }
    EXPECT_EQ(root.findMember("n", DataType::DT_INT).jsonValue_Get()->GetInt(), 5);
    EXPECT_STREQ(root.findMember("s", DataType::DT_STRING).jsonValue_Get()->GetString(), "text");
}

TEST(Json, MembersOutliveTheObjectTheyCameFrom) {
    TJsonObject inner = [] {
        TJsonObject root =
            TJsonObject::constructFromParse(R"({"outer": {"inner": {"value": "kept"}}})");
        TJsonObject outer = root.findMember("outer", DataType::DT_OBJECT);
        return outer.findMember("inner", DataType::DT_OBJECT);
    }();
    EXPECT_EQ(inner.jsonDoc_Get().use_count(), 2);
    EXPECT_STREQ(inner.findMember("value", DataType::DT_STRING).jsonValue_Get()->GetString(),
                 "kept");
}

TEST(Json, OnlyObjectsHaveMembers) {
    TJsonObject root = TJsonObject::constructFromParse(R"({"a": [1, 2], "s": "x"})");
    for (const char* name : {"a", "s"}) {
        TJsonObject member = root.findMember(name, DataType::DT_ANY);
        EXPECT_THROW(member.findMember("0", DataType::DT_ANY), TJsonException) << name;
    }
    EXPECT_THROW(TJsonObject::constructFromParse("[{\"a\": 1}]").findMember("a", DataType::DT_ANY),
                 TJsonException);
}

TEST(Json, ObjectOfAWholeDocumentLooksUpInItsRoot) {
    TJsonObject parsed = TJsonObject::constructFromParse(R"({"k": 1})");
    TJsonObject whole(parsed.jsonDoc_Get());
    EXPECT_EQ(whole.jsonValue_Get(), nullptr);
    EXPECT_EQ(whole.findMember("k", DataType::DT_INT).jsonValue_Get()->GetInt(), 1);
}

TEST(Json, MovedFromObjectIsEmpty) {
    TJsonObject first = TJsonObject::constructFromParse(R"({"k": 1})");
    TJsonObject second(std::move(first));
    EXPECT_EQ(first.jsonDoc_Get(), nullptr);
    EXPECT_EQ(first.jsonValue_Get(), nullptr);
    TJsonObject third = TJsonObject::constructFromParse("[]");
    third = std::move(second);
    EXPECT_EQ(second.jsonDoc_Get(), nullptr);
    EXPECT_EQ(third.findMember("k", DataType::DT_INT).jsonValue_Get()->GetInt(), 1);
}

TEST(Json, TextRoundTripsWithoutBlanks) {
    const char* text =
        " { \"name\" : \"a \\\"quoted\\\" \\u00e4\" , \"list\" : [ 1 , -2.5 , true , "
        "null , { } ] , \"nested\" : { \"big\" : 12345678901234 } } ";
    TJsonObject parsed = TJsonObject::constructFromParse(text);
    std::string compact = JSONToString(*parsed.jsonDoc_Get());
    EXPECT_EQ(compact, "{\"name\":\"a \\\"quoted\\\" \xC3\xA4\",\"list\":[1,-2.5,true,null,{}],"
                       "\"nested\":{\"big\":12345678901234}}");
    TJsonObject again = TJsonObject::constructFromParse(compact.c_str());
    EXPECT_EQ(JSONToString(*again.jsonDoc_Get()), compact);
    EXPECT_TRUE(*again.jsonDoc_Get() == *parsed.jsonDoc_Get());
}

} // namespace
