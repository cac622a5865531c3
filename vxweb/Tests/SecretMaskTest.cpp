// The mask of secrets in traced request bodies: every secret member at any depth, the value of a
// password property, and an envelope's DATA as a value or as JSON text.
#include "SecretMask.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using VXWEB::maskedBodyText;

std::string masked(const std::string& body, const std::string& path = "/hosts") {
    rapidjson::Document document;
    document.Parse(body.c_str());
    EXPECT_FALSE(document.HasParseError()) << body;
    return maskedBodyText(document, path);
}

TEST(SecretMask, HidesEverySecretMemberAtAnyDepth) {
    const struct {
        std::string body, path, expected;
    } cases[] = {
        {R"({"hostname":"h","password":"s","port":1})", "/hosts",
         R"({"hostname":"h","password":"********","port":1})"},
        {R"({"Passwd":"s","SECKEY":"s","oldseckey":"s","key":{"pem":"s"},"jwt":"s"})", "/x",
         R"({"Passwd":"********","SECKEY":"********","jwt":"********","key":"********",)"
         R"("oldseckey":"********"})"},
        {R"({"list":[{"evo_rail_password":"s"},{"smtpPassword":["s"]}]})", "/x",
         R"({"list":[{"evo_rail_password":"********"},{"smtpPassword":"********"}]})"},
        {R"({"value":"s"})", "/manager/smtpPassword", R"({"value":"********"})"},
        {R"({"value":"s"})", "/manager/smtpServer", R"({"value":"s"})"},
        {R"({"URI":"/api/v1/hosts","DATA":{"password":"s","name":"n"}})", "/redfishOp",
         R"({"DATA":{"name":"n","password":"********"},"URI":"/api/v1/hosts"})"},
        {R"({"URI":"/api/v1/manager/smtpPassword","DATA":{"value":"s"}})", "/redfishOp",
         R"({"DATA":{"value":"********"},"URI":"/api/v1/manager/smtpPassword"})"},
        {R"({"URI":"/api/v1/hosts","DATA":"{\"password\":\"s\"}"})", "/redfishOp",
         R"({"DATA":"{\"password\":\"********\"}","URI":"/api/v1/hosts"})"},
        {R"({"keyboard":"k","monkey":"m"})", "/x", R"({"keyboard":"k","monkey":"m"})"},
    };
    for (const auto& c : cases)
        EXPECT_EQ(masked(c.body, c.path), c.expected) << c.body;
}

} // namespace
