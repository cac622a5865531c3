// The disk security dialog over a running core with the test plugin and the scripted client: a
// 7-character key is refused with "Invalid property." and nothing is sent, an 8-character one
// enables the security; a new identifier is sent only with the current key, and the controller
// refuses a wrong one; the keys never reach a script. "Manage group..." shows no window.
#include "DialogTestSession.h"

#include "RuiDiskSecurity.h"
#include "RuiMpx.h"

#include "PiIds.h"

#include <regex>

namespace {

using namespace RuiTests;

const std::uint64_t ADAPTER = PI::MakeObjectID(PLUGIN, 2);
const std::string KEY = "S3cretKey!", OTHER = "Wr0ngKey!";

class DiskSecurityTest : public DialogTest {
protected:
    static std::string Secured() {
        std::string state = CoreTests::ReadText(PLGTEST_FIXTURES "/rich.json");
        state.replace(state.find("\"name\": \"Test adapter 0\""), 0,
                      R"("diskSecurity": {"keyId": "first", "key": ")" + KEY + R"("}, )");
        return state;
    }
    PI::CObject Object(std::uint64_t id) {
        PI::CObject* object = Session().m_Mpx.LookUp(id, true);
        EXPECT_NE(object, nullptr);
        return object ? *object : PI::CObject();
    }
    static PI::COperation OperationOf(PI::CObject& object, std::int32_t id) {
        PI::COperation* operation = RUI::GetOperation(object, id);
        EXPECT_NE(operation, nullptr) << id;
        return operation ? *operation : PI::COperation();
    }
    // The user types into the dialog's rows (as the client reports them) and presses the button.
    STEP Type(RUI::CCtx_OperationHandleDiskSecurity& dialog, std::vector<std::string> rows) {
        return [this, &dialog, rows](ScriptedClient& c) {
            for (std::size_t i = 0; i < rows.size() && i < dialog.m_Fields.size(); ++i)
                ClientOf(dialog.m_Fields[i])->text = rows[i];
            return Click(dialog.m_ButtonApply.getModel())(c);
        };
    }
    static std::string State() { return CoreTests::ReadText(CoreTests::Bin() / "plgtest.json"); }
};

TEST_F(DiskSecurityTest, ASevenCharacterKeyIsRefusedAndAnEightCharacterOneEnables) {
    Start("root", true);
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    RUI::CCtx_OperationHandleDiskSecurity dialog(Session().m_ActionSession, adapter,
                                                 OperationOf(adapter, PI::OP_SET_DISK_SECURITY));
    m_Steps.push_back(Type(dialog, {"mykeys", "", "1234567", "1234567"}));
    // The error box: "Invalid property."; the dialog stays.
    m_Steps.push_back([this](ScriptedClient& c) {
        EXPECT_NE(AllScripts().find("Invalid property."), std::string::npos);
        EXPECT_NE(FrameTitled("Enable disk security:"), nullptr) << "the dialog stays open";
        return Answer(-2)(c);
    });
    m_Steps.push_back(Type(dialog, {"mykeys", "", "12345678", "12345678"}));
    dialog.BuildAndShow();
    Flush();
    EXPECT_EQ(JournalLines("EXECUTE_OPERATION", PI::OP_SET_DISK_SECURITY).size(), 1u)
        << "only the valid key is sent";
    EXPECT_TRUE(std::regex_search(
        State(), std::regex(R"("diskSecurity": \{\s*"keyId": "mykeys",\s*"key": "12345678")")))
        << State();
    EXPECT_EQ(AllScripts().find("12345678"), std::string::npos) << "no key reaches a script";
}

TEST_F(DiskSecurityTest, ANewIdentifierNeedsTheCurrentKeyAndTheControllerChecksIt) {
    Start("root", true, Secured());
    ASSERT_TRUE(Session().RequestWriteAccess());
    PI::CObject adapter = Object(ADAPTER);
    {
        // Only the identifier changed, without the current key: refused before anything is sent.
        RUI::CCtx_OperationHandleDiskSecurity dialog(
            Session().m_ActionSession, adapter, OperationOf(adapter, PI::OP_HANDLE_DISK_SECURITY));
        m_Steps.push_back(Type(dialog, {"second"}));
        m_Steps.push_back(Answer(-2));
        m_Steps.push_back(
            [&](ScriptedClient& c) { return Click(dialog.m_ButtonCancel.getModel())(c); });
        dialog.BuildAndShow();
        Flush();
        EXPECT_EQ(m_Dialogs, 1);
        EXPECT_TRUE(JournalLines("EXECUTE_OPERATION", PI::OP_MODIFY_DISK_SECURITY).empty());
    }
    {
        // A wrong current key: the controller refuses, the error is shown, nothing changes.
        RUI::CCtx_OperationHandleDiskSecurity dialog(
            Session().m_ActionSession, adapter, OperationOf(adapter, PI::OP_HANDLE_DISK_SECURITY));
        m_Steps.push_back(Type(dialog, {"second", OTHER}));
        m_Steps.push_back(Answer(-2));
        dialog.BuildAndShow();
        Flush();
        const std::vector<std::string> refused =
            JournalLines("EXECUTE_OPERATION", PI::OP_MODIFY_DISK_SECURITY);
        ASSERT_EQ(refused.size(), 1u);
        EXPECT_NE(refused[0].find("\"result\":" + std::to_string(PI::ERR_INVALID_PARAMETER)),
                  std::string::npos)
            << refused[0];
        EXPECT_NE(State().find("\"keyId\": \"first\""), std::string::npos);
    }
    {
        RUI::CCtx_OperationHandleDiskSecurity dialog(
            Session().m_ActionSession, adapter, OperationOf(adapter, PI::OP_HANDLE_DISK_SECURITY));
        m_Steps.push_back(Type(dialog, {"second", KEY}));
        dialog.BuildAndShow();
        Flush();
        EXPECT_NE(State().find("\"keyId\": \"second\""), std::string::npos) << State();
        EXPECT_NE(State().find("\"key\": \"" + KEY + "\""), std::string::npos);
    }
    EXPECT_EQ(AllScripts().find(KEY), std::string::npos) << "the key never reaches a script";
}

TEST_F(DiskSecurityTest, ManageGroupShowsNoWindow) {
    Start("root", true);
    PI::CObject adapter = Object(ADAPTER);
    PI::COperation group;
    group.SetID(PI::OP_HANDLE_GROUP);
    EXPECT_TRUE(RUI::OpenOperationDialog(RUI::OperationHandler::HANDLE_GROUP,
                                         Session().m_ActionSession, adapter, group));
    Flush();
    EXPECT_EQ(AllScripts().find("JInternalFrame(\"Manage group"), std::string::npos);
}

} // namespace
