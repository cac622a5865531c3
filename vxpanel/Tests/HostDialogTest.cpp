// The host dialog over a running core with the test plugin and a remote-host copy of it, seen by
// the scripted client: "Add server" sends a new ESXi host with its defaults; "Manage host..."
// shows the password as the mask, sends a changed port and leaves the stored password as it was;
// the password never reaches a script.
#include "DialogTestSession.h"

#include "RuiHostDialog.h"
#include "RuiMpx.h"
#include "RuiValueText.h"

#include "PiIds.h"

#include <chrono>
#include <thread>

namespace {

using namespace RuiTests;

const std::string SECRET = "Secret-1";

class HostDialogTest : public DialogTest {
protected:
    void StartWithRemoteHosts() {
        CoreTests::WriteText(CoreTests::Bin() / "plgtestb.json",
                             R"({"moduleId": 296, "name": "plgremote"})");
        Start("root", true, {}, "[Libraries]\nLibrary=plgtest\nLibrary=plgtestb\n");
        ASSERT_TRUE(Session().RequestWriteAccess());
    }
    // The host of that name once a refresh has brought it; null when none came.
    const PI::CObject* HostNamed(const std::string& name) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        for (;;) {
            Session().OnInvoke_MPXUpdate();
            Flush();
            for (const PI::CObject& object : Session().m_Mpx.Topology()) {
                std::string text;
                const PI::CProperty* label = object.FindProperty(PI::PROP_NAME);
                if (object.GetType() == PI::OBJ_HOST && label && label->GetValue(text) == 0 &&
                    text == name)
                    return &object;
            }
            if (std::chrono::steady_clock::now() > limit)
                return nullptr;
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }
    static std::string RemoteJournal() {
        const auto journal = CoreTests::Bin() / "plgtestb.journal";
        return boost::filesystem::exists(journal) ? CoreTests::ReadText(journal) : std::string();
    }
    static std::string TextOf(const PI::CObject& object, std::int32_t id) {
        std::string text;
        if (const PI::CProperty* property = object.FindProperty(id))
            property->GetValue(text);
        return text;
    }
    // A number, or the value of a range (the port).
    static std::uint64_t NumberOf(const PI::CObject& object, std::int32_t id) {
        std::uint64_t number = 0;
        int value = 0, minimum = 0, maximum = 0, step = 0;
        if (const PI::CProperty* property = object.FindProperty(id)) {
            if (property->GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS)
                return static_cast<std::uint64_t>(value);
            property->GetValue(number);
        }
        return number;
    }
    // The user fills the rows (name, address, username, password ...) and presses the first
    // button.
    STEP Fill(RUI::CCtx_OperationHandleHost& dialog, std::vector<std::string> rows, int port) {
        return [this, &dialog, rows, port](ScriptedClient& c) {
            for (std::size_t i = 0; i < rows.size() && i < dialog.m_Fields.size(); ++i)
                if (!rows[i].empty())
                    ClientOf(dialog.m_Fields[i])->text = rows[i];
            ScriptedClient::Object* value = c.NewObject("java.lang.Integer");
            value->value_object = true;
            value->value = port;
            ClientOf(dialog.m_PortModel)->members["getValue"] = value;
            return Click(dialog.m_ButtonApply.getModel())(c);
        };
    }
};

TEST_F(HostDialogTest, AddingSendsANewEsxiHostAndManagingKeepsItsPasswordOffTheClient) {
    StartWithRemoteHosts();
    PI::CObject system = *Session().m_Mpx.LookUp(RUI::ID_SYSTEM, true);
    {
        PI::COperation* add = RUI::GetOperation(system, PI::OP_ADD_SERVER);
        ASSERT_NE(add, nullptr);
        RUI::CCtx_OperationHandleHost dialog(Session().m_ActionSession, system, *add);
        bool nameShown = true;
        m_Steps.push_back([&](ScriptedClient& c) {
            nameShown = LastCall(ClientOf(dialog.m_Fields[0]), "setVisible") != "setVisible(false)";
            EXPECT_EQ(LastCall(ClientOf(dialog.m_Fields[1]), "setVisible"), "setVisible(false)")
                << "the address row is never shown";
            return Fill(dialog, {"esx1", "", "root", SECRET}, 5989)(c);
        });
        dialog.BuildAndShow();
        Flush();
        EXPECT_TRUE(nameShown);
    }
    const PI::CObject* added = HostNamed("esx1");
    ASSERT_NE(added, nullptr) << "the core lists the new host";
    EXPECT_NE(RemoteJournal().find("\"operation\":" + std::to_string(PI::OP_ADD_SERVER)),
              std::string::npos)
        << "the remote-host plugin got the host";
    EXPECT_EQ(TextOf(*added, PI::PROP_TYPE), "ESXi");
    EXPECT_EQ(NumberOf(*added, PI::PROP_PORT_NUMBER), 5989u);
    EXPECT_EQ(TextOf(*added, PI::PROP_USERNAME), "root");

    PI::CObject host = *added;
    const std::string storedPassword = TextOf(host, PI::PROP_PASSWORD);
    EXPECT_EQ(storedPassword, SECRET) << "the core keeps the password as it was sent";
    {
        PI::COperation* manage = RUI::GetOperation(host, PI::OP_HANDLE_HOST);
        ASSERT_NE(manage, nullptr);
        RUI::CCtx_OperationHandleHost dialog(Session().m_ActionSession, host, *manage);
        std::string shown;
        m_Steps.push_back([&](ScriptedClient& c) {
            shown = ClientOf(dialog.m_Fields[3])->text;
            EXPECT_EQ(LastCall(ClientOf(dialog.m_Fields[0]), "setVisible"), "setVisible(false)")
                << "a host's name is not edited";
            return Fill(dialog, {}, 5988)(c);
        });
        dialog.BuildAndShow();
        Flush();
        EXPECT_EQ(shown, RUI::PASSWORD_MASK) << "the field starts with the mask";
    }
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const PI::CObject* changed = HostNamed("esx1");
    while (changed && NumberOf(*changed, PI::PROP_PORT_NUMBER) != 5988 &&
           std::chrono::steady_clock::now() < limit)
        changed = HostNamed("esx1");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(NumberOf(*changed, PI::PROP_PORT_NUMBER), 5988u);
    EXPECT_EQ(TextOf(*changed, PI::PROP_PASSWORD), storedPassword)
        << "the unchanged field sent no mask";
    EXPECT_NE(TextOf(*changed, PI::PROP_PASSWORD), RUI::PASSWORD_MASK);
    EXPECT_EQ(AllScripts().find(SECRET), std::string::npos)
        << "the password never reaches a script";
}

TEST_F(HostDialogTest, AHostWithoutANameIsRefusedAndNothingIsSent) {
    StartWithRemoteHosts();
    PI::CObject system = *Session().m_Mpx.LookUp(RUI::ID_SYSTEM, true);
    PI::COperation* add = RUI::GetOperation(system, PI::OP_ADD_SERVER);
    ASSERT_NE(add, nullptr);
    RUI::CCtx_OperationHandleHost dialog(Session().m_ActionSession, system, *add);
    m_Steps.push_back(Fill(dialog, {"", "", "root"}, 5989));
    m_Steps.push_back([this](ScriptedClient& c) {
        EXPECT_NE(AllScripts().find("Invalid property."), std::string::npos);
        return Answer(-2)(c);
    });
    m_Steps.push_back(
        [&](ScriptedClient& c) { return Click(dialog.m_ButtonCancel.getModel())(c); });
    dialog.BuildAndShow();
    Flush();
    const std::string remote = RemoteJournal();
    EXPECT_EQ(remote.find("\"operation\":" + std::to_string(PI::OP_ADD_SERVER)), std::string::npos)
        << remote;
}

} // namespace
