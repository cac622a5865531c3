// The session's boxes around an operation, answered by the user at the scripted client: the
// confirmations of each type, the typed word asked again until it is right, the error box and the
// reboot message, after which the reboot is asked for once.
#include "RuiBoxes.h"

#include "SjtProxyClasses.h"
#include "SjtScriptedClient.h"
#include "SjtTsc_.h"

#include "PiIds.h"
#include "PiObjects.h"

#include "TlxLanguage.h"

#include <gtest/gtest.h>

#include <deque>
#include <functional>
#include <string>

namespace {

using SjtTests::ScriptedClient;

// A user who answers each dialog in turn: -2 closes it without a choice, 0 and 1 press yes or
// no, a text types it.
struct ANSWER {
    int button;
    const char* typed;
};

class BoxesTest : public ::testing::Test {
protected:
    BoxesTest() : m_Scope(m_Tsc) {
        m_Tsc.SetExchange(&m_Client);
        m_Tsc.SetBaseUrl(false, "127.0.0.1:3070", 2);
        m_Tsc.BeginInitScript();
        m_Pane.Create();
        m_Client.Run(m_Tsc.CompleteEvent());
        m_Tsc.BeginScript();
        m_Client.SetEventSource([this](ScriptedClient& c) {
            ScriptedClient::Object* optionPane = c.Latest("javax.swing.JOptionPane");
            if (!m_Answers.empty()) {
                const ANSWER answer = m_Answers.front();
                m_Answers.pop_front();
                if (answer.typed) {
                    ScriptedClient::Object* typed = c.NewObject("java.lang.String");
                    typed->value_object = true;
                    typed->text = answer.typed;
                    optionPane->members["getInputValue"] = typed;
                } else if (answer.button >= 0) {
                    ScriptedClient::Object* pressed = c.NewObject("java.lang.Integer");
                    pressed->value_object = true;
                    pressed->value = answer.button;
                    optionPane->members["getValue"] = pressed;
                }
            }
            ++m_Dialogs;
            ScriptedClient::Object* frame = c.Latest("javax.swing.JInternalFrame");
            ScriptedClient::Object* pane = c.Lookup(m_Pane.GetProxy()->m_JavaId);
            return ScriptedClient::EventBlock(
                6, pane->id, {"301", std::to_string(pane->id), std::to_string(frame->id)});
        });
    }
    ~BoxesTest() override {
        m_Client.Run(m_Tsc.CompleteEvent());
        EXPECT_TRUE(m_Client.Unrecognised().empty());
        EXPECT_TRUE(m_Client.Errors().empty());
    }

    std::string AllScripts() {
        std::string text;
        for (const std::string& script : m_Client.Scripts())
            text += script;
        return text + m_Tsc.Script();
    }

    static PI::COperation Operation(std::int32_t confirmationType) {
        PI::COperation operation;
        operation.SetID(PI::OP_START_REBUILD);
        operation.SetConfirmationType(confirmationType);
        operation.SetConfirmationID(35566);
        return operation;
    }

    SJT::Internals::CTsc_ m_Tsc;
    SJT::Internals::CTscScope m_Scope;
    ScriptedClient m_Client;
    SJT::LSessionPane m_Pane;
    std::deque<ANSWER> m_Answers;
    int m_Dialogs = 0;
};

TEST_F(BoxesTest, EachConfirmationTypeAsksAsItShould) {
    struct Case {
        const char* what;
        std::int32_t type;
        std::vector<ANSWER> answers;
        bool expected;
        int dialogs;
    };
    const Case cases[] = {
        {"no confirmation", 0, {}, true, 0},
        {"yes pressed", 2, {{0, nullptr}}, true, 1},
        {"no pressed", 2, {{1, nullptr}}, false, 1},
        {"closed", 2, {{-2, nullptr}}, false, 1},
        {"typed at once", 3, {{-1, "yes"}}, true, 1},
        {"typed wrong, then right", 3, {{-1, "Yes"}, {-1, "yes"}}, true, 2},
        {"typed wrong, then cancelled", 3, {{-1, "no"}, {-2, nullptr}}, false, 2},
    };
    PI::CObject object(1, 19012);
    for (const Case& c : cases) {
        m_Answers.assign(c.answers.begin(), c.answers.end());
        m_Dialogs = 0;
        EXPECT_EQ(RUI::ShowConfirmationBox(m_Pane, object, Operation(c.type)), c.expected)
            << c.what;
        EXPECT_EQ(m_Dialogs, c.dialogs) << c.what;
    }
    EXPECT_NE(AllScripts().find("setForeground(Color.RED)"), std::string::npos)
        << "a wrong word turns the prompt red";
}

// A plugin that sets only the confirmation's type: the box asks about the operation by its own
// text, never "Undefined event".
TEST_F(BoxesTest, AConfirmationWithoutItsTextAsksByTheOperationsText) {
    PI::COperation create;
    create.SetID(PI::OP_CREATE_LOGICAL_DRIVE);
    create.SetNlsID(35566);
    create.SetConfirmationType(2);
    m_Answers = {{0, nullptr}};
    EXPECT_TRUE(RUI::ShowConfirmationBox(m_Pane, PI::CObject(1, 19012), create));
    std::string expected;
    TLX::Language_Support::CLanguageSupport::ResolveString(35566, expected, false);
    ASSERT_FALSE(expected.empty());
    const std::string scripts = AllScripts();
    EXPECT_NE(scripts.find(expected), std::string::npos) << scripts;
    EXPECT_EQ(scripts.find("Undefined event"), std::string::npos) << scripts;
}

TEST_F(BoxesTest, APropertyConfirmationTakesTheTypedWordOnlyAtTheFirstTry) {
    PI::CProperty rate(PI::PROP_REBUILD_RATE, true);
    rate.SetConfirmationType(3);
    rate.SetConfirmationID(35566);
    m_Answers = {{-1, "Yes"}, {-1, "yes"}};
    EXPECT_FALSE(RUI::ShowConfirmationBox(m_Pane, {}, rate));
    EXPECT_EQ(m_Dialogs, 1);
}

TEST_F(BoxesTest, TheErrorBoxNamesTheActionAndTheError) {
    m_Answers = {{-2, nullptr}};
    PI::COperation operation = Operation(0);
    operation.SetNlsID(35566);
    EXPECT_FALSE(RUI::ShowOperationError(m_Pane, operation, PI::ERR_WRITE_ACCESS_DENIED));
    const std::string scripts = AllScripts();
    for (const char* expected : {"\"Execution error\"", "\"Action\"", "\"Error\""})
        EXPECT_NE(scripts.find(expected), std::string::npos) << expected;
}

TEST_F(BoxesTest, TheRebootIsAskedForOnceAfterTheMessageAndOnlyWhenDue) {
    int reboots = 0;
    m_Answers = {{-2, nullptr}};
    RUI::ShowRebootMessage(m_Pane, false, [&reboots] { ++reboots; });
    EXPECT_EQ(reboots, 0);
    m_Answers = {{-2, nullptr}};
    RUI::ShowRebootMessage(m_Pane, true, [&reboots, this] {
        EXPECT_EQ(m_Dialogs, 2) << "the message was closed before";
        ++reboots;
    });
    EXPECT_EQ(reboots, 1);
    EXPECT_NE(AllScripts().find("\"Reboot required\""), std::string::npos);
}

} // namespace
