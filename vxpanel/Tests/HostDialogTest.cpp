// The host dialog over a running core with the test plugin and a remote-host copy of it, seen by
// the scripted client: "Add server" sends a new ESXi host with its defaults and its password,
// which the tree and the snapshot files hold only in its stored form and with which the host
// connects; "Manage host..." shows the password as the mask, sends a changed port and leaves the
// stored password as it was; the password never reaches a script; and each field of the core
// README's table of the changes that name their fields, changed in the dialog alone, leaves every
// other field of the host as it was, also one another client changed while the dialog was open.
#include "DialogTestSession.h"

#include "RuiHostDialog.h"
#include "RuiMpx.h"
#include "RuiValueText.h"

#include "PiIds.h"
#include "TlxCrypt.h"

#include <boost/filesystem/operations.hpp>

#include <chrono>
#include <fstream>
#include <map>
#include <regex>
#include <thread>

namespace {

using namespace RuiTests;

const std::string SECRET = "Secret-1";

class HostDialogTest : public DialogTest {
protected:
    // The remote-host plugin's host esx1 takes the password SECRET.
    void StartWithRemoteHosts() {
        CoreTests::WriteText(
            CoreTests::Bin() / "plgtestb.json",
            R"({"moduleId": 296, "name": "plgremote", "hostPasswords": {"esx1": ")" + SECRET +
                R"("}})");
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
    // The password of the stored form the tree holds; the text itself, marked, when it holds
    // another form.
    static std::string PasswordOf(const PI::CObject& host) {
        const std::string stored = TextOf(host, PI::PROP_PASSWORD);
        if (stored.empty())
            return stored;
        if (stored.rfind("ENC1(", 0) != 0)
            return "not stored: " + stored;
        std::string password;
        TLX::Crypt::CAES().Decrypt(stored, password);
        return password;
    }
    // The snapshot files (the snapshot, its copy, the numbered copies) that hold the text.
    static std::vector<std::string> SnapshotsHolding(const std::string& text) {
        std::vector<std::string> holding;
        const auto storage = CoreTests::Root() / "storage";
        if (!boost::filesystem::exists(storage))
            return holding;
        for (boost::filesystem::directory_iterator it(storage), end; it != end; ++it)
            if (it->path().filename().string().rfind("snapshot", 0) == 0 &&
                CoreTests::ReadText(it->path()).find(text) != std::string::npos)
                holding.push_back(it->path().filename().string());
        return holding;
    }
    static int StatusOf(const PI::CObject& host) {
        int status = 0;
        std::vector<int> choices;
        if (const PI::CProperty* property = host.FindProperty(PI::PROP_STATUS))
            property->GetValue(status, choices);
        return status;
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

    // An add filled with the rows and the port that the dialog refuses: its error box shows the
    // text told, the user closes it and cancels, and no add reaches the remote-host plugin.
    void RefusedAdd(std::vector<std::string> rows, int port, const std::string& told) {
        PI::CObject system = *Session().m_Mpx.LookUp(RUI::ID_SYSTEM, true);
        PI::COperation* add = RUI::GetOperation(system, PI::OP_ADD_SERVER);
        ASSERT_NE(add, nullptr);
        RUI::CCtx_OperationHandleHost dialog(Session().m_ActionSession, system, *add);
        const std::size_t before = AllScripts().size();
        m_Steps.push_back(Fill(dialog, std::move(rows), port));
        m_Steps.push_back([this, before, told](ScriptedClient& c) {
            EXPECT_NE(AllScripts().find(told, before), std::string::npos);
            return Answer(-2)(c);
        });
        m_Steps.push_back(
            [&](ScriptedClient& c) { return Click(dialog.m_ButtonCancel.getModel())(c); });
        dialog.BuildAndShow();
        Flush();
        const std::string remote = RemoteJournal();
        EXPECT_EQ(remote.find("\"operation\":" + std::to_string(PI::OP_ADD_SERVER)),
                  std::string::npos)
            << remote;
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

    // The tree holds the password only in its stored form, the snapshot files not at all; the
    // remote-host plugin logged in with it.
    PI::CObject host = *added;
    const std::string storedPassword = TextOf(host, PI::PROP_PASSWORD);
    EXPECT_EQ(storedPassword.rfind("ENC1(", 0), 0u) << storedPassword;
    EXPECT_EQ(PasswordOf(host), SECRET);
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const PI::CObject* connected = HostNamed("esx1");
    while (connected && StatusOf(*connected) != PI::VAL_OK &&
           std::chrono::steady_clock::now() < limit)
        connected = HostNamed("esx1");
    ASSERT_NE(connected, nullptr);
    EXPECT_EQ(StatusOf(*connected), PI::VAL_OK) << "the host connects with its password";
    EXPECT_EQ(TextOf(*connected, PI::PROP_PASSWORD), storedPassword);
    // The add was answered once the snapshot kept it.
    EXPECT_TRUE(boost::filesystem::exists(CoreTests::Root() / "storage" / "snapshot.xml"));
    EXPECT_EQ(SnapshotsHolding(SECRET), std::vector<std::string>());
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
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    const PI::CObject* changed = HostNamed("esx1");
    while (changed && NumberOf(*changed, PI::PROP_PORT_NUMBER) != 5988 &&
           std::chrono::steady_clock::now() < until)
        changed = HostNamed("esx1");
    ASSERT_NE(changed, nullptr);
    EXPECT_EQ(NumberOf(*changed, PI::PROP_PORT_NUMBER), 5988u);
    EXPECT_EQ(TextOf(*changed, PI::PROP_PASSWORD), storedPassword)
        << "the unchanged field sent no mask";
    EXPECT_EQ(StatusOf(*changed), PI::VAL_OK) << "the host still connects with its password";
    EXPECT_EQ(AllScripts().find(SECRET), std::string::npos)
        << "the password never reaches a script";
    EXPECT_EQ(SnapshotsHolding(SECRET), std::vector<std::string>());
}

// The rows of a remote host in the core README's table: the GUI row's name and the value the
// command line's word gives the field.
std::vector<std::pair<std::string, std::string>> TableRows() {
    std::ifstream in(VX_SOURCE_DIR "/MPX/README.md");
    std::vector<std::pair<std::string, std::string>> rows;
    const std::regex row(R"(^\| remote host \| [^|]+ \| [^|]+ \| `[a-z]+=([^`]*)` \| ([^|]+) \|)");
    for (std::string line; std::getline(in, line);) {
        std::smatch found;
        if (std::regex_search(line, found, row)) {
            std::string gui = found[2];
            gui.erase(gui.find_last_not_of(' ') + 1);
            rows.emplace_back(gui, found[1]);
        }
    }
    return rows;
}

// The dialog's rows by the names the table gives them: their place among the text fields (-1 for
// the port's spinner) and the host's property.
struct DIALOG_ROW {
    const char* name;
    int field;
    std::int32_t property;
};
constexpr DIALOG_ROW kDialogRows[] = {
    {"Port number", -1, PI::PROP_PORT_NUMBER},
    {"Username", 2, PI::PROP_USERNAME},
    {"Password", 3, PI::PROP_PASSWORD},
    {"Host certificate", 4, PI::PROP_HOST_CERTIFICATE},
    {"Client certificate", 5, PI::PROP_CLIENT_CERTIFICATE},
    {"Client key file", 6, PI::PROP_CLIENT_KEY_FILE},
    {"Comment", 7, 35125},
};

TEST_F(HostDialogTest, EachFieldChangedInTheDialogAloneLeavesEveryOtherFieldAsItWas) {
    StartWithRemoteHosts();
    const auto rows = TableRows();
    ASSERT_EQ(rows.size(), std::size(kDialogRows)) << "the table's rows of a remote host";
    PI::CObject system = *Session().m_Mpx.LookUp(RUI::ID_SYSTEM, true);
    PI::COperation* add = RUI::GetOperation(system, PI::OP_ADD_SERVER);
    ASSERT_NE(add, nullptr);
    {
        RUI::CCtx_OperationHandleHost dialog(Session().m_ActionSession, system, *add);
        m_Steps.push_back(Fill(
            dialog,
            {"esx4", "", "root", "pw-1", "/etc/passwd", "/etc/group", "/etc/services", "rack-1"},
            443));
        dialog.BuildAndShow();
        Flush();
    }
    ASSERT_NE(HostNamed("esx4"), nullptr);
    const auto value = [](const PI::CObject& host, const DIALOG_ROW& row) {
        if (row.property == PI::PROP_PASSWORD)
            return PasswordOf(host);
        return row.field < 0 ? std::to_string(NumberOf(host, row.property))
                             : TextOf(host, row.property);
    };
    const auto fields = [&](const PI::CObject& host) {
        std::map<std::string, std::string> shown;
        for (const DIALOG_ROW& row : kDialogRows)
            shown[row.name] = value(host, row);
        return shown;
    };
    std::map<std::string, std::string> before = fields(*HostNamed("esx4"));
    EXPECT_EQ(before["Port number"], "443");
    for (const auto& [name, given] : rows) {
        SCOPED_TRACE(name);
        const auto row = std::find_if(std::begin(kDialogRows), std::end(kDialogRows),
                                      [&](const DIALOG_ROW& r) { return name == r.name; });
        ASSERT_NE(row, std::end(kDialogRows)) << "the dialog has no row of that name";
        PI::CObject host = *HostNamed("esx4");
        PI::COperation* manage = RUI::GetOperation(host, PI::OP_HANDLE_HOST);
        ASSERT_NE(manage, nullptr);
        RUI::CCtx_OperationHandleHost dialog(Session().m_ActionSession, host, *manage);
        m_Steps.push_back([&, row, given](ScriptedClient& c) {
            // Another client changes the comment while the dialog is open, unless the dialog's
            // own change is the comment.
            if (row->property != 35125) {
                PI::COperation other;
                other.SetID(PI::OP_MODIFY_SERVER);
                PI::CObject named(0, PI::OBJ_HOST);
                PI::CProperty hostName(PI::PROP_NAME, true);
                hostName.SetValue(std::string("esx4"));
                PI::CProperty comment(35125, true);
                comment.SetValue("by another " + name);
                named.SetProperties({hostName, comment});
                other.SetObjects({named});
                EXPECT_EQ(
                    Session().m_Mpx.Core()->ExecuteOperation(MPX::MULTIPLEXER_OBJECT_ID, other),
                    PI::ERR_SUCCESS);
                before["Comment"] = "by another " + name;
            }
            std::vector<std::string> typed(8);
            if (row->field >= 0)
                typed[static_cast<std::size_t>(row->field)] = given;
            const int port = row->field < 0 ? std::stoi(given) : std::stoi(before["Port number"]);
            return Fill(dialog, typed, port)(c);
        });
        dialog.BuildAndShow();
        Flush();
        before[row->name] = given;
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(30);
        const PI::CObject* changed = HostNamed("esx4");
        while (changed && fields(*changed) != before && std::chrono::steady_clock::now() < limit)
            changed = HostNamed("esx4");
        ASSERT_NE(changed, nullptr);
        EXPECT_EQ(fields(*changed), before);
    }
    for (const char* password : {"pw-1", "pw-2"})
        EXPECT_EQ(SnapshotsHolding(password), std::vector<std::string>()) << password;
}

TEST_F(HostDialogTest, AHostWithoutANameIsRefusedAndNothingIsSent) {
    StartWithRemoteHosts();
    RefusedAdd({"", "", "root"}, 5989, "Invalid property.");
}

} // namespace

namespace {

// A port outside the one range of a host's port, which the spinner keeps to, is refused by the
// dialog with an error box and never sent, where it was sent as the nearest port of the range.
TEST_F(HostDialogTest, APortOutsideItsRangeIsRefusedAndNothingIsSent) {
    StartWithRemoteHosts();
    for (const int port : {0, MPX::HOST_PORT_MAXIMUM + 1, 70000}) {
        SCOPED_TRACE(port);
        RefusedAdd({"esx9", "", "root"}, port, "Invalid parameter");
    }
}

} // namespace
