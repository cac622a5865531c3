// Token verification against tokens that python3-jwt makes: each key, a foreign key, the algorithm
// "none", HS512, time claims in the past and the future, and issuers that do not fit.
#include "JWT.h"

#include "Linux/TlxxProcess_Linux.h"

#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <sstream>
#include <string>

namespace {

using VXWEB::JWT_SETTINGS;
using VXWEB::JWTAuthentication;

constexpr int64_t NOW = 1700000000;
// The system's Python, which has the python3-jwt package, whatever else PATH offers.
const char PYTHON[] = "/usr/bin/python3";
const char ADMIN_KEY[] = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
const char USER_KEY[] = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

// Every token of the table, made by python3-jwt, one "name token" line each.
const char MAKE_TOKENS[] = R"(
import jwt, sys
admin, user, now = sys.argv[1], sys.argv[2], int(sys.argv[3])
cli = {"iss": "PLMO_CLIENT_CLI", "exp": now + 60}
tokens = {
    "admin": jwt.encode(cli, admin, algorithm="HS256"),
    "user": jwt.encode(cli, user, algorithm="HS256"),
    "foreign": jwt.encode(cli, "another installation's key", algorithm="HS256"),
    "none": jwt.encode(cli, None, algorithm="none"),
    "hs512": jwt.encode(cli, admin, algorithm="HS512"),
    "expired": jwt.encode({"iss": "PLMO_CLIENT_CLI", "exp": now - 1}, admin, algorithm="HS256"),
    "expiresnow": jwt.encode({"iss": "PLMO_CLIENT_CLI", "exp": now}, admin, algorithm="HS256"),
    "noexp": jwt.encode({"iss": "PLMO_CLIENT_CLI"}, user, algorithm="HS256"),
    "nbffuture": jwt.encode(dict(cli, nbf=now + 1), admin, algorithm="HS256"),
    "iatfuture": jwt.encode(dict(cli, iat=now + 1), admin, algorithm="HS256"),
    "nbfpast": jwt.encode(dict(cli, nbf=now, iat=now - 5), user, algorithm="HS256"),
    "fraction": jwt.encode(dict(cli, exp=now + 60.5), admin, algorithm="HS256"),
    "stranger": jwt.encode({"iss": "SOMEONE", "exp": now + 60}, admin, algorithm="HS256"),
    "noiss": jwt.encode({"exp": now + 60}, admin, algorithm="HS256"),
    "html5": jwt.encode({"iss": "PLMO_CLIENT_HTML5", "exp": now + 60}, user, algorithm="HS256"),
    "emptykey": jwt.encode(cli, "", algorithm="HS256"),
    "day": jwt.encode(dict(cli, exp=now + 86400), admin, algorithm="HS256"),
    "daysecond": jwt.encode(dict(cli, exp=now + 86401), admin, algorithm="HS256"),
    "century": jwt.encode(dict(cli, exp=now + 100 * 365 * 86400), user, algorithm="HS256"),
}
for name, token in tokens.items():
    print(name, token)
)";

std::map<std::string, std::string> makeTokens() {
    TLXX::Platform::CCommandLine command;
    command.m_Arguments = {"-c", MAKE_TOKENS, ADMIN_KEY, USER_KEY, std::to_string(NOW)};
    std::string output;
    int exitCode = -1;
    TLXX::Platform::RunProgram(
        PYTHON, command, std::chrono::seconds(20),
        [&](const char* data, size_t size) { output.append(data, size); }, exitCode);
    EXPECT_EQ(exitCode, 0) << output;
    std::map<std::string, std::string> tokens;
    std::istringstream lines(output);
    std::string name, token;
    while (lines >> name >> token)
        tokens[name] = token;
    return tokens;
}

const std::map<std::string, std::string>& tokens() {
    static const std::map<std::string, std::string> made = makeTokens();
    return made;
}

int roleOf(const std::string& token, const std::string& clientId, JWT_SETTINGS settings = {}) {
    if (settings.m_adminKey.empty() && settings.m_userKey.empty()) {
        settings.m_adminKey = ADMIN_KEY;
        settings.m_userKey = USER_KEY;
    }
    JWTAuthentication verifier(token, settings, NOW);
    return verifier.verify(clientId);
}

TEST(JwtTokens, GiveTheRoleOfTheirKeyOrNone) {
    const struct {
        const char* name;
        const char* clientId;
        int role;
    } cases[] = {
        {"admin", "PLMO_CLIENT_CLI", 1},
        {"user", "PLMO_CLIENT_CLI", 2},
        {"foreign", "PLMO_CLIENT_CLI", 0},
        {"none", "PLMO_CLIENT_CLI", 0},
        {"hs512", "PLMO_CLIENT_CLI", 0},
        {"expired", "PLMO_CLIENT_CLI", 0},
        {"expiresnow", "PLMO_CLIENT_CLI", 1},
        {"noexp", "PLMO_CLIENT_CLI", 0},
        {"nbffuture", "PLMO_CLIENT_CLI", 0},
        {"iatfuture", "PLMO_CLIENT_CLI", 0},
        {"nbfpast", "PLMO_CLIENT_CLI", 2},
        {"fraction", "PLMO_CLIENT_CLI", 0},
        {"stranger", "SOMEONE", 0},
        {"noiss", "PLMO_CLIENT_CLI", 0},
        {"html5", "PLMO_CLIENT_HTML5", 2},
        {"html5", "PLMO_CLIENT_CLI", 0},
        {"admin", "", 0},
    };
    ASSERT_EQ(tokens().size(), 19u);
    for (const auto& c : cases)
        EXPECT_EQ(roleOf(tokens().at(c.name), c.clientId), c.role) << c.name << " " << c.clientId;
}

TEST(JwtTokens, WithoutExpiryPassOnlyWhereTheSettingsAllowIt) {
    JWT_SETTINGS relaxed{ADMIN_KEY, USER_KEY, false};
    EXPECT_EQ(roleOf(tokens().at("noexp"), "PLMO_CLIENT_CLI", relaxed), 2);
    EXPECT_EQ(roleOf(tokens().at("expired"), "PLMO_CLIENT_CLI", relaxed), 0);
}

TEST(JwtTokens, ExpiringFurtherAheadThanTheLongestLifetimeAreRefused) {
    const struct {
        const char* name;
        int64_t longest;
        int role;
    } cases[] = {
        // The default lifetime, a day.
        {"day", JWT_SETTINGS{}.m_maxLifetimeSeconds, 1},
        {"daysecond", JWT_SETTINGS{}.m_maxLifetimeSeconds, 0},
        {"century", JWT_SETTINGS{}.m_maxLifetimeSeconds, 0},
        {"admin", 60, 1},
        {"admin", 59, 0},
        {"century", 31536000, 0},
    };
    for (const auto& c : cases) {
        JWT_SETTINGS settings{ADMIN_KEY, USER_KEY, true};
        settings.m_maxLifetimeSeconds = c.longest;
        EXPECT_EQ(roleOf(tokens().at(c.name), "PLMO_CLIENT_CLI", settings), c.role)
            << c.name << " " << c.longest;
    }
}

TEST(JwtTokens, SignedWithAnEmptyKeyAreRefusedWhereThatKeyIsEmpty) {
    JWT_SETTINGS noAdmin{"", USER_KEY, true};
    EXPECT_EQ(roleOf(tokens().at("emptykey"), "PLMO_CLIENT_CLI", noAdmin), 0);
    EXPECT_EQ(roleOf(tokens().at("admin"), "PLMO_CLIENT_CLI", noAdmin), 0);
    EXPECT_EQ(roleOf(tokens().at("user"), "PLMO_CLIENT_CLI", noAdmin), 2);
}

// The URL form of Base64 without padding, as the compact form writes a token's parts.
std::string base64url(const std::string& bytes) {
    static const char alphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string text;
    unsigned bits = 0, held = 0;
    for (unsigned char byte : bytes) {
        held = (held << 8) | byte;
        bits += 8;
        while (bits >= 6) {
            bits -= 6;
            text += alphabet[(held >> bits) & 0x3F];
        }
    }
    if (bits > 0)
        text += alphabet[(held << (6 - bits)) & 0x3F];
    return text;
}

TEST(JwtTokens, ThatAreNotCompactJsonAreRefused) {
    const std::string admin = tokens().at("admin");
    const std::string header = admin.substr(0, admin.find('.'));
    const std::string signature = admin.substr(admin.rfind('.') + 1);
    // A payload nested far deeper than a thread's stack could follow by recursion: a login that
    // needs no account must not be able to end the service.
    const std::string deep = base64url(std::string(300000, '['));
    for (const std::string& text :
         {std::string(""), std::string("abc"), std::string("a.b"), admin + ".x",
          header + ".bm90IGpzb24." + signature, header + ".$$$." + signature,
          header + "." + deep + "." + signature, deep + "." + deep + "." + signature})
        EXPECT_EQ(roleOf(text, "PLMO_CLIENT_CLI"), 0) << text.substr(0, 80);
}

TEST(JwtTokens, AreAcceptedInTheOneUnpaddedFormOfTheirSignatureOnly) {
    const std::string admin = tokens().at("admin");
    ASSERT_EQ(admin.size() - admin.rfind('.') - 1, 43u) << admin;
    EXPECT_EQ(roleOf(admin, "PLMO_CLIENT_CLI"), 1);
    // The same 32 bytes written another way: padded, or with the last character's two unused bits
    // set.
    static const std::string alphabet =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
    std::string unusedBits = admin;
    unusedBits.back() = alphabet[alphabet.find(admin.back()) ^ 1];
    for (const std::string& text : {admin + "=", admin + "==", unusedBits})
        EXPECT_EQ(roleOf(text, "PLMO_CLIENT_CLI"), 0) << text;
}

} // namespace
