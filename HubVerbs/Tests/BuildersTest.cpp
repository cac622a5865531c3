// The exec verb's builders of servers, formatting and disk security over the words of a command.
#include "CmdBuilders.h"
#include "HubVerbs.h"

#include <gtest/gtest.h>

#include <utility>

namespace {

using HUBVERBS::BuildContext;

struct Command {
    explicit Command(std::vector<std::string> args) : Args(std::move(args)) {}
    std::vector<std::string> Args;
    std::string Output = "before\n";
    std::int32_t ExitCode = 0;
    BuildContext Context() { return BuildContext{Args, Output, ExitCode}; }
};

std::string TextOf(const PI::CObject& object, std::int32_t id) {
    std::string text;
    const PI::CProperty* property = object.FindProperty(id);
    if (property != nullptr)
        property->GetValue(text);
    return text;
}

TEST(Builders, AServerWithoutAPortGetsPort5989AndEveryPropertyOfAHost) {
    for (const char* port : {""}) {
        std::vector<std::string> args{"name=esx1.example.com", "username=root", "password=secret",
                                      "comment=lab"};
        if (*port != '\0')
            args.push_back(port);
        Command c(args);
        PI::COperation operation;
        ASSERT_EQ(HUBVERBS::BuildServer(c.Context(), operation), 1u) << c.Output;
        ASSERT_EQ(operation.GetObjects().size(), 1u);
        const PI::CObject& host = operation.GetObjects()[0];
        EXPECT_EQ(host.GetType(), PI::OBJ_HOST);
        ASSERT_EQ(host.GetProperties().size(), 13u);
        EXPECT_EQ(TextOf(host, PI::PROP_NAME), "esx1.example.com");
        EXPECT_EQ(TextOf(host, PI::PROP_USERNAME), "root");
        EXPECT_EQ(TextOf(host, 35125), "lab");
        EXPECT_EQ(host.FindProperty(PI::PROP_PASSWORD)->GetSubType(), 4);
        int value = 0, minimum = 0, maximum = 0, step = 0;
        host.FindProperty(PI::PROP_PORT_NUMBER)->GetValue(value, minimum, maximum, step);
        EXPECT_EQ(value, 5989);
        EXPECT_EQ(maximum, 10000);
        EXPECT_EQ(TextOf(host, PI::PROP_TYPE), "ESXi");
        EXPECT_EQ(c.Output, "before\n");
    }
}

// A port outside the one range of a host's port, 0 among them, is refused with that range, never
// kept as another port (0 became 5989).
TEST(Builders, APortOutsideItsRangeIsRefusedNamingTheRange) {
    for (const char* port : {"port=0", "port=10001", "port=70000"}) {
        SCOPED_TRACE(port);
        Command c({"name=esx1.example.com", port});
        PI::COperation operation;
        EXPECT_EQ(HUBVERBS::BuildServer(c.Context(), operation), 0u);
        EXPECT_TRUE(operation.GetObjects().empty());
        EXPECT_EQ(c.ExitCode, 13);
        EXPECT_EQ(c.Output,
                  "before\nPort number '" + std::string(port) + "' out of range [1 - 10000].\n");
    }
}

// A modify names the server and the fields its words give, each once: the core keeps the others.
TEST(Builders, AServerModifyCarriesTheNameAndTheFieldsItsWordsGiveAlone) {
    const struct {
        std::vector<std::string> args;
        std::vector<std::int32_t> properties;
    } cases[] = {
        {{"name=esx1", "comment=lab"}, {PI::PROP_NAME, 35125}},
        {{"name=esx1", "port=444"}, {PI::PROP_NAME, PI::PROP_PORT_NUMBER}},
        {{"name=esx1", "username=admin", "password=secret"},
         {PI::PROP_NAME, PI::PROP_USERNAME, PI::PROP_PASSWORD}},
    };
    for (const auto& each : cases) {
        Command c(each.args);
        PI::COperation operation;
        operation.SetID(PI::OP_MODIFY_SERVER);
        ASSERT_EQ(HUBVERBS::BuildServer(c.Context(), operation), 1u) << c.Output;
        ASSERT_EQ(operation.GetObjects().size(), 1u);
        std::vector<std::int32_t> sent;
        for (const PI::CProperty& property : operation.GetObjects()[0].GetProperties())
            sent.push_back(property.GetID());
        EXPECT_EQ(sent, each.properties) << each.args.back();
    }
    // A modify that names no field would change nothing: it is refused.
    Command none({"name=esx1"});
    PI::COperation operation;
    operation.SetID(PI::OP_MODIFY_SERVER);
    EXPECT_EQ(HUBVERBS::BuildServer(none.Context(), operation), 0u);
    EXPECT_EQ(none.Output, "No field of the server to change specified.\n");
    EXPECT_EQ(none.ExitCode, 2);
}

struct FAILURE_CASE {
    unsigned (*Builder)(BuildContext, PI::COperation&);
    std::vector<std::string> Args;
    const char* Output;
};

TEST(Builders, AMissingOrRepeatedWordAndWordsLeftOverAreUsageErrors) {
    using namespace HUBVERBS;
    for (const FAILURE_CASE& f : {
             FAILURE_CASE{&BuildServer, {"port=1"}, "No server name specified.\n"},
             FAILURE_CASE{&BuildServer, {"name=a", "name=b"}, "Server name specified too often.\n"},
             FAILURE_CASE{&BuildServer,
                          {"name=a", "username=x", "username=y"},
                          "User name specified too often.\n"},
             FAILURE_CASE{&BuildServer,
                          {"name=a", "colour=red"},
                          "before\nToo many parameters specified for this command.\n"},
             FAILURE_CASE{&BuildDeleteServer, {}, "No server name specified.\n"},
             FAILURE_CASE{&BuildFormatDevice, {}, "No formatting specified.\n"},
             FAILURE_CASE{&BuildSetDiskSecurity, {"id=1"}, "No security key specified.\n"},
             FAILURE_CASE{&BuildSetDiskSecurity,
                          {"securitykey=Key-0ne!", "securitykey=Key-Tw0!"},
                          "Security key specified too often.\n"},
             FAILURE_CASE{&BuildModifyDiskSecurity,
                          {"securitykey=N3w-Key!"},
                          "No security key specified.\n"},
             FAILURE_CASE{
                 &BuildModifyDiskSecurity, {"id=1", "oldsecuritykey=old"}, "Invalid syntax.\n"},
         }) {
        Command c(f.Args);
        PI::COperation operation;
        EXPECT_EQ(f.Builder(c.Context(), operation), 0u) << f.Output;
        EXPECT_EQ(c.Output, f.Output);
        EXPECT_EQ(c.ExitCode, 2) << f.Output;
    }
}

TEST(Builders, ModifyDiskSecurityTakesTheIdAloneOrTheOldKeyWithANewKeyOrPassphrase) {
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"id=7"},
          std::vector<std::string>{"oldsecuritykey=old", "securitykey=N3w-Key!"},
          std::vector<std::string>{"oldsecuritykey=old", "passphrase=Many-words-4"}}) {
        Command c(args);
        PI::COperation operation;
        for (std::int32_t id :
             {35037, 35036, 35038, static_cast<std::int32_t>(PI::PROP_PASSWORD)}) {
            PI::CProperty parameter(id, true);
            parameter.SetValue(std::string());
            operation.GetProperties().push_back(parameter);
        }
        ASSERT_EQ(HUBVERBS::BuildModifyDiskSecurity(c.Context(), operation), 1u) << c.Output;
        std::string old;
        operation.GetProperties()[2].GetValue(old);
        EXPECT_EQ(old, args[0] == "id=7" ? "" : "old");
    }
}

TEST(Builders, ACustomFormatNeedsASize) {
    Command c({"formatting=custom"});
    PI::COperation operation;
    PI::CProperty formatting(PI::PROP_FORMATTING, true);
    formatting.SetValue(PI::VAL_MAXIMUM_CAPACITY, {PI::VAL_MAXIMUM_CAPACITY, PI::VAL_CUSTOM});
    operation.GetProperties().push_back(formatting);
    PI::CProperty size(PI::PROP_SIZE, true);
    size.SetValue(100, 10, 100, 1);
    operation.GetProperties().push_back(size);
    EXPECT_EQ(HUBVERBS::BuildFormatDevice(c.Context(), operation), 0u);
    EXPECT_EQ(c.Output, "No size specified.\n");
    EXPECT_EQ(c.ExitCode, 2);
}

TEST(Builders, ALogSenseCommandTakesOnePageNumberUpTo255) {
    struct CASE {
        std::vector<std::string> Args;
        unsigned Result;
        const char* Output;
    };
    for (const CASE& c :
         {CASE{{"255"}, 1, "before\n"}, CASE{{"+0"}, 1, "before\n"},
          CASE{{"256"}, 0, "argument should be integer [0-255]\n"},
          CASE{{"-1"}, 0, "argument should be integer [0-255]\n"},
          CASE{{"1", "2"}, 0, "One argument expected\n"}, CASE{{}, 0, "One argument expected\n"}}) {
        Command command(c.Args);
        PI::COperation operation;
        EXPECT_EQ(HUBVERBS::BuildLogSense(command.Context(), operation), c.Result);
        EXPECT_EQ(command.Output, c.Output);
        EXPECT_EQ(command.ExitCode, c.Result == 1 ? 0 : 2);
        EXPECT_EQ(operation.GetProperties().size(), c.Result);
    }
}

} // namespace
