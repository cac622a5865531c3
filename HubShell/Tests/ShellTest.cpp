// The front end against a provider of the test's own that answers from a script over the loopback:
// what it sends, what it prints, the codes it ends with, its prompts on a terminal, its local files
// and its certificate import.
#include "Loopback.h"
#include "ShellProgram.h"
#include "TempFolder.h"

#include "CliProtocol.h"
#include "LoopbackSupport.h"

#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxSocket.h"
#include "TlxSocketProtocol.h"
#include "TlxSsl.h"
#include "TlxThreadCB.h"

#include <gtest/gtest.h>
#include <optional>

#include <grp.h>
#include <pwd.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <fstream>
#include <sstream>
#include <thread>

namespace HubShellTests {

TLX::Misc::CModuleInfo MODULE_INFO(5390, "vxshell_test", "1.0", nullptr, nullptr);

namespace {

using DpTests::CLoopbackListener;

// One answer of the provider: a result, a confirmation at a level, or an acknowledgement code of
// no meaning.
struct REPLY {
    unsigned Ack = HUBVERBS::CLI_ACK_RESULT;
    std::string Text;
    unsigned Code = 0;
    int Level = 3;
};

// Serves one connection in a thread of its own: the command request is answered with the first
// reply, an answer request with the second.
class FakeProvider {
public:
    explicit FakeProvider(std::vector<REPLY> replies) : m_Replies(std::move(replies)) {
        m_Thread = std::thread([this] { Serve(); });
    }
    FakeProvider(const FakeProvider&) = delete;
    FakeProvider& operator=(const FakeProvider&) = delete;
    ~FakeProvider() { Join(); }

    unsigned Port() const { return m_Listener.Port(); }
    void Join() {
        if (m_Thread.joinable())
            m_Thread.join();
    }

    bool Connected = false;
    std::string Account;
    std::vector<std::string> Args;
    bool Answered = false;
    int AnswerLevel = 0;
    std::string Question;
    std::string Answer;

private:
    void Serve() {
        TLX::Threading::CCallBackGuard guard;
        const int accepted = m_Listener.Accept();
        if (accepted < 0)
            return;
        Connected = true;
        TLX::Threading::CThrowState ts;
        TLX::Sockets::CSocket socket;
        TLX::Sockets::CTlxSocketServer server;
        try {
            socket.Attach(static_cast<uint64_t>(accepted));
            socket.SetTimeout(10000);
            server.Attach(socket, HUBVERBS::MODULE_ID);
            for (const REPLY& reply : m_Replies) {
                unsigned code = 0;
                if (server.WaitForRequest(code) != 1)
                    break;
                if (code == HUBVERBS::CLI_REQ_COMMAND) {
                    unsigned count = 0;
                    server >> Account >> count;
                    Args.resize(count);
                    for (std::string& arg : Args)
                        server >> arg;
                } else {
                    Answered = true;
                    server >> AnswerLevel >> Question >> Answer;
                }
                server.SendAck(reply.Ack);
                if (reply.Ack == HUBVERBS::CLI_ACK_CONFIRM)
                    server << reply.Level << reply.Text << std::string();
                else
                    server << reply.Text << reply.Code;
                server.EndAck();
            }
            // Until the front end closes its side.
            unsigned code = 0;
            server.WaitForRequest(code);
        } catch (unsigned) {
            TLX_CONTINUE(ts).Clear();
        }
        socket.Close();
    }

    CLoopbackListener m_Listener;
    std::vector<REPLY> m_Replies;
    std::thread m_Thread;
};

class ShellTest : public ::testing::Test {
protected:
    void SetUp() override {
        TLX::Sockets::InitSslLibrary();
        m_Temp.emplace("vxshell");
        m_Root = m_Temp->Path().string();
        InstallShell(m_Root);
    }
    void TearDown() override { m_Temp.reset(); }

    // The keys after the one the dispatcher reads before its port, so that the port is read as
    // the service reads it.
    void WriteSettings(const std::string& keys) {
        std::ofstream(m_Root / "bin" / "vxloader.ini") << "[vxloader]\nDefaultPage=index.html\n"
                                                       << keys << "\n";
        fs::permissions(m_Root / "bin" / "vxloader.ini", fs::owner_read | fs::owner_write);
    }
    void UsePort(unsigned port) { WriteSettings("Port=" + std::to_string(port)); }

    std::string Setting(const std::string& key) {
        TLX::INI_Files::CIniFile ini;
        ini.Read((m_Root / "bin" / "vxloader.ini").string(), 2000);
        std::string value;
        ini["vxloader"][key].GetValue(value, std::string());
        return value;
    }

    std::string File(const std::string& name) const { return (m_Root / name).string(); }

    std::optional<VxTest::TempFolder> m_Temp;

    fs::path m_Root;
};

TEST_F(ShellTest, SendsTheCommandLineAsTypedAndEndsWithTheProvidersCode) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "Invalid parameter 'x'.\n", 2}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-V", "x", "--user"});
    provider.Join();
    EXPECT_EQ(run.Code, 2);
    EXPECT_EQ(run.Output, "Invalid parameter 'x'.\n");
    EXPECT_EQ(provider.Account, "SYSTEM");
    EXPECT_EQ(provider.Args, (std::vector<std::string>{"-V", "x", "--user"}));
}

// A verbose listing of a large tree is one text of tens of megabytes, longer than the protocol's
// usual bound for one item.
TEST_F(ShellTest, ATextLongerThanTheProtocolsUsualBoundIsPrintedWhole) {
    std::string text;
    for (unsigned line = 0; text.size() <= TLX::Sockets::CTlxSocket::MAX_ITEM_LENGTH; ++line)
        text += "Disk " + std::to_string(line) + ", Status: OK\n";
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, text, 0}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-l", "all", "-verbose"});
    provider.Join();
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Output.size(), text.size());
    EXPECT_TRUE(run.Output == text) << run.Output.substr(0, 200);
}

TEST_F(ShellTest, VersionAloneIsAnsweredByTheProgramItselfAndWithMoreWordsByTheProvider) {
    UsePort(1);
    const RUN_RESULT alone = RunShell(m_Root, {"--version"});
    EXPECT_EQ(alone.Code, 0);
    EXPECT_EQ(alone.Output, "vxshell v7.10.2\n");

    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "", 0}});
    UsePort(provider.Port());
    EXPECT_EQ(RunShell(m_Root, {"-v", "all"}).Code, 0);
    provider.Join();
    EXPECT_EQ(provider.Args, (std::vector<std::string>{"-v", "all"}));
}

TEST_F(ShellTest, NoArgumentsSendAnEmptyList) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "Usage:\n", 2}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {});
    provider.Join();
    EXPECT_EQ(run.Code, 2);
    EXPECT_TRUE(provider.Connected);
    EXPECT_TRUE(provider.Args.empty());
}

// Mapping and binding libraries was most of a command's run: libcurl and libldap, with what they
// need, are opened by the service's mail, REST forwarding and directory logins alone, and the parts
// of the dispatcher and the base libraries the program uses are linked in.
TEST_F(ShellTest, ACommandLoadsOnlyTheLibrariesItUses) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "listed\n", 0}});
    UsePort(provider.Port());
    const std::string trace = File("loader");
    const RUN_RESULT run =
        RunShell(m_Root, {"-l"}, "", {}, {}, {"LD_DEBUG=files", "LD_DEBUG_OUTPUT=" + trace});
    provider.Join();
    ASSERT_EQ(run.Code, 0);
    std::string loaded;
    for (const fs::directory_entry& entry : fs::directory_iterator(m_Root)) {
        if (entry.path().filename().string().rfind("loader.", 0) == 0)
            loaded += ReadText(entry.path().string());
    }
    // The loader's own record of what it opened, at the start and later.
    ASSERT_NE(loaded.find("libcrypto"), std::string::npos) << loaded;
    for (const char* library : {"libcurl", "libldap", "vxbase.so", "vxbasex.so", "vxloader.so"})
        EXPECT_EQ(loaded.find(library), std::string::npos) << library;
}

TEST_F(ShellTest, WithoutAServiceItTriesSevenTimesAndEndsWithCodeEight) {
    const VxTest::RefusingPort refusing;
    UsePort(refusing.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-l"});
    EXPECT_EQ(run.Code, 8);
    EXPECT_EQ(run.Output, "Communication with Core Service failed.\n");
}

TEST_F(ShellTest, RefusedAttachmentsCountAsAttemptsUpToSeven) {
    CLoopbackListener listener;
    UsePort(listener.Port());
    int attempts = 0;
    const RUN_RESULT run = RunShell(m_Root, {"-l"}, "", [&] {
        // Each connection is closed at once, as a dispatcher does that refuses the module.
        for (int accepted = listener.Accept(); accepted >= 0; accepted = listener.Accept(3000)) {
            ++attempts;
            ::close(accepted);
        }
    });
    EXPECT_EQ(attempts, 7);
    EXPECT_EQ(run.Code, 8);
    EXPECT_EQ(run.Output, "Communication with Core Service failed.\n");
}

TEST_F(ShellTest, AnUnknownAcknowledgementEndsWithCodeEightNotAsSuccess) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT + 1, "", 0}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-l"});
    EXPECT_EQ(run.Code, 8);
    EXPECT_EQ(run.Output, "Communication with Core Service failed.\n");
}

struct CONFIRM_CASE {
    const char* Name;
    int Level;
    const char* Prompt;
    const char* Typed;
    const char* Sent;
};

class ConfirmTest : public ShellTest, public ::testing::WithParamInterface<CONFIRM_CASE> {};

TEST_P(ConfirmTest, TheQuestionIsShownWithItsPromptAndTheTypedWordGoesBackUnchanged) {
    const CONFIRM_CASE& c = GetParam();
    FakeProvider provider({{HUBVERBS::CLI_ACK_CONFIRM, "Deleting 64/21.\nDelete it?\n", 0, c.Level},
                           {HUBVERBS::CLI_ACK_RESULT, "Done.\n", 0}});
    UsePort(provider.Port());
    TerminalSession terminal(m_Root, {"-e", "64/21", "delete"});
    ASSERT_TRUE(terminal.Expect(std::string("Deleting 64/21.\r\nDelete it?\r\n") + c.Prompt))
        << terminal.Screen();
    terminal.Type(c.Typed);
    ASSERT_TRUE(terminal.Expect("Done.\r\n")) << terminal.Screen();
    EXPECT_EQ(terminal.Finish(), 0);
    provider.Join();
    EXPECT_TRUE(provider.Answered);
    EXPECT_EQ(provider.AnswerLevel, c.Level);
    EXPECT_EQ(provider.Question, "Deleting 64/21.\nDelete it?\n");
    EXPECT_EQ(provider.Answer, c.Sent);
}

INSTANTIATE_TEST_SUITE_P(
    Levels, ConfirmTest,
    ::testing::Values(CONFIRM_CASE{"LevelTwoAsksForY", 2, "Type Y to confirm ", "Y\n", "Y"},
                      CONFIRM_CASE{"LevelThreeAsksForYes", 3, "Type YES to confirm ", "no\n", "no"},
                      CONFIRM_CASE{"OtherLevelsAskWithoutPrompt", 5, "", "  yes  \n", "yes"}),
    [](const ::testing::TestParamInfo<CONFIRM_CASE>& tested) { return tested.param.Name; });

TEST_F(ShellTest, AQuestionAtTheEndOfTheInputSendsAnEmptyAnswer) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_CONFIRM, "Delete it?\n", 0, 3},
                           {HUBVERBS::CLI_ACK_RESULT, "Answer was ''. Abort.", 0}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-e", "64/21", "delete"});
    provider.Join();
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Output, "Delete it?\nType YES to confirm Answer was ''. Abort.");
    EXPECT_TRUE(provider.Answered);
    EXPECT_EQ(provider.Answer, "");
}

TEST_F(ShellTest, AMissingPasswordIsAskedForWithoutEcho) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "", 0}});
    UsePort(provider.Port());
    TerminalSession terminal(m_Root, {"-u", "admin", "-l"});
    ASSERT_TRUE(terminal.Expect("Password: ")) << terminal.Screen();
    terminal.Type("s3cret word\n");
    EXPECT_EQ(terminal.Finish(), 0);
    provider.Join();
    EXPECT_EQ(terminal.Screen().find("s3cret"), std::string::npos) << terminal.Screen();
    EXPECT_EQ(provider.Args, (std::vector<std::string>{"-u", "admin", "-l", "-p", "s3cret word"}));
}

// Typed before the prompt showed, as a quick user or a paste does: the line is kept for the
// question, where flushing the input when the echo went off threw it away and left the program
// waiting for a password that had already come.
TEST_F(ShellTest, APasswordTypedBeforeThePromptIsKept) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "", 0}});
    UsePort(provider.Port());
    TerminalSession terminal(m_Root, {"-u", "admin", "-l"});
    terminal.Type("early bird\n");
    EXPECT_EQ(terminal.Finish(), 0) << terminal.Screen();
    provider.Join();
    EXPECT_EQ(provider.Args, (std::vector<std::string>{"-u", "admin", "-l", "-p", "early bird"}));
}

TEST_F(ShellTest, ADashAsThePasswordIsAskedForAndAGivenOneIsSentAsItIs) {
    {
        FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "", 0}});
        UsePort(provider.Port());
        EXPECT_EQ(RunShell(m_Root, {"--user", "admin", "-p", "-", "-l"}, "pw\n").Code, 0);
        provider.Join();
        EXPECT_EQ(provider.Args, (std::vector<std::string>{"--user", "admin", "-p", "pw", "-l"}));
    }
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "", 0}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-u", "admin", "-p", "given", "-l"});
    provider.Join();
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(provider.Args, (std::vector<std::string>{"-u", "admin", "-p", "given", "-l"}));
}

TEST_F(ShellTest, OnATerminalControlCharactersShowAsQuestionMarksAndLatinOneAsUtf8) {
    const std::string text = "Disk 'A\x1b[2J\x9b"
                             "B\xe9\xb5'\tok\n";
    {
        FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, text, 0}});
        UsePort(provider.Port());
        TerminalSession terminal(m_Root, {"-l"}, "C.UTF-8");
        EXPECT_EQ(terminal.Finish(), 0);
        EXPECT_EQ(terminal.Screen(), "Disk 'A?[2J?B\xc3\xa9\xc2\xb5'\tok\r\n");
    }
    {
        FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, text, 0}});
        UsePort(provider.Port());
        TerminalSession terminal(m_Root, {"-l"}, "C");
        EXPECT_EQ(terminal.Finish(), 0);
        EXPECT_EQ(terminal.Screen(), "Disk 'A?[2J?B\xe9\xb5'\tok\r\n");
    }
    // Into a pipe the text goes unchanged.
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, text, 0}});
    UsePort(provider.Port());
    EXPECT_EQ(RunShell(m_Root, {"-l"}).Output, text);
}

// The service keeps device texts as UTF-8 (an undecodable byte already replaced by U+FFFD): on a
// UTF-8 terminal each well-formed sequence shows as its character, a C1 control among them as '?',
// and a byte that starts no sequence is still the ISO 8859-1 character.
TEST_F(ShellTest, OnAUtf8TerminalUtf8TextShowsAsItsCharactersAndOtherBytesAsLatinOne) {
    const struct {
        std::string text;
        std::string screen;
    } cases[] = {
        {"Model: ACME\xEF\xBF\xBD SSD\n", "Model: ACME\xEF\xBF\xBD SSD\r\n"},
        {"Price: \xE2\x82\xAC 5, caf\xC3\xA9\n", "Price: \xE2\x82\xAC 5, caf\xC3\xA9\r\n"},
        {"Name: \xF0\x9F\x98\x80\n", "Name: \xF0\x9F\x98\x80\r\n"},
        {"C1: \xC2\x9B[2J\n", "C1: ?[2J\r\n"},
        {"Latin: \xE9t\xE9 \xB0"
         "C\n",
         "Latin: \xC3\xA9t\xC3\xA9 \xC2\xB0"
         "C\r\n"},
        {"Cut: \xE2\x82 \xED\xA0\x80\n", "Cut: \xC3\xA2? \xC3\xAD\xC2\xA0?\r\n"},
    };
    for (const auto& c : cases) {
        FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, c.text, 0}});
        UsePort(provider.Port());
        TerminalSession terminal(m_Root, {"-l"}, "C.UTF-8");
        EXPECT_EQ(terminal.Finish(), 0) << c.text;
        EXPECT_EQ(terminal.Screen(), c.screen) << c.text;
    }
}

TEST_F(ShellTest, AWriteKeepsItsOutputInANewFileOfTheOwnerAlone) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "[Configuration]\nA=1\n", 0}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-w", "all", File("saved.txt"), "-q"});
    provider.Join();
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Output, "");
    EXPECT_EQ(provider.Args, (std::vector<std::string>{"-w", "all", "-q"}));
    EXPECT_EQ(ReadText(File("saved.txt")), "[Configuration]\nA=1\n");
    struct stat info {};
    ASSERT_EQ(::stat(File("saved.txt").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0600u);
}

TEST_F(ShellTest, AWriteWhoseThirdWordIsAnOptionKeepsNoFile) {
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "[Configuration]\n", 0}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"--write", "all", "-q"});
    provider.Join();
    EXPECT_EQ(run.Output, "[Configuration]\n");
    EXPECT_EQ(provider.Args, (std::vector<std::string>{"--write", "all", "-q"}));
}

TEST_F(ShellTest, AnExistingFileIsReplacedOnlyAfterYes) {
    std::ofstream(File("saved.txt")) << "old";
    {
        FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "new", 0}});
        UsePort(provider.Port());
        const RUN_RESULT declined = RunShell(m_Root, {"-w", "all", File("saved.txt")}, "y\n");
        EXPECT_EQ(declined.Code, HUBVERBS::CLI_EXIT_NOT_CONFIRMED);
        EXPECT_EQ(declined.Output,
                  "Are you sure to overwrite \"" + File("saved.txt") + "\"?\nType YES to confirm ");
        EXPECT_EQ(ReadText(File("saved.txt")), "old");
    }
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "new", 0}});
    UsePort(provider.Port());
    EXPECT_EQ(RunShell(m_Root, {"-w", "all", File("saved.txt")}, "YeS\n").Code, 0);
    EXPECT_EQ(ReadText(File("saved.txt")), "new");
}

TEST_F(ShellTest, AReadOnlyFileIsRefusedBeforeTheServiceIsAsked) {
    CLoopbackListener listener;
    UsePort(listener.Port());
    std::ofstream(File("saved.txt")) << "old";
    fs::permissions(File("saved.txt"), fs::owner_read);
    const RUN_RESULT run = RunShell(m_Root, {"-w", "all", File("saved.txt")});
    EXPECT_EQ(run.Code, 17);
    EXPECT_EQ(run.Output, "Cannot open file for writing.\n");
    EXPECT_LT(listener.Accept(0), 0);
    EXPECT_EQ(ReadText(File("saved.txt")), "old");
}

TEST_F(ShellTest, ALinkInPlaceOfTheOutputFileIsNotFollowed) {
    std::ofstream(File("target.txt")) << "keep";
    fs::create_symlink(File("target.txt"), File("saved.txt"));
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "[Configuration]\n", 0}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-w", "all", File("saved.txt")});
    EXPECT_EQ(run.Code, 17);
    EXPECT_EQ(run.Output, "Could not open file for writing.\n");
    EXPECT_EQ(ReadText(File("target.txt")), "keep");
}

TEST_F(ShellTest, AFailedWriteCommandPrintsItsTextAndLeavesTheFileAlone) {
    std::ofstream(File("saved.txt")) << "old";
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "Database failed.\n", 11}});
    UsePort(provider.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-w", "all", File("saved.txt")}, "yes\n");
    EXPECT_EQ(run.Code, 11);
    EXPECT_EQ(run.Output, "Are you sure to overwrite \"" + File("saved.txt") +
                              "\"?\nType YES to confirm Database failed.\n");
    EXPECT_EQ(ReadText(File("saved.txt")), "old");
}

TEST_F(ShellTest, ARestoreSendsTheFilesContentInPlaceOfItsName) {
    std::ofstream(File("config.txt")) << "[Configuration]\nA=1\n";
    FakeProvider provider({{HUBVERBS::CLI_ACK_RESULT, "", 0}});
    UsePort(provider.Port());
    EXPECT_EQ(RunShell(m_Root, {"--restore", File("config.txt"), "-q"}).Code, 0);
    provider.Join();
    EXPECT_EQ(provider.Args, (std::vector<std::string>{"-r", "[Configuration]\nA=1\n", "-q"}));
}

TEST_F(ShellTest, ARestoreOfAMissingFileEndsWithCodeSeventeenWithoutAsking) {
    CLoopbackListener listener;
    UsePort(listener.Port());
    const RUN_RESULT run = RunShell(m_Root, {"-r", File("none.txt")});
    EXPECT_EQ(run.Code, 17);
    EXPECT_EQ(run.Output, "Could not open file " + File("none.txt") + " for reading.\n");
    EXPECT_LT(listener.Accept(0), 0);
}

// Callers other than root: the child takes the account "nobody" before it starts the program.
class OtherCallerTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        const passwd* nobody = ::getpwnam("nobody");
        if (::geteuid() != 0 || nobody == nullptr)
            GTEST_SKIP() << "needs root and the account nobody";
        m_Uid = nobody->pw_uid;
        m_Gid = nobody->pw_gid;
    }
    ChildSetup AsNobody() const {
        return [uid = m_Uid, gid = m_Gid] {
            gid_t groups[] = {gid};
            if (::setgroups(1, groups) != 0 || ::setgid(gid) != 0 || ::setuid(uid) != 0)
                ::_exit(126);
        };
    }
    void WriteReadableSettings(const std::string& keys) {
        WriteSettings(keys);
        fs::permissions(m_Root / "bin" / "vxloader.ini",
                        fs::owner_read | fs::owner_write | fs::group_read | fs::others_read);
    }
    std::string GroupOfNobody() const {
        std::string name;
        if (const group* entry = ::getgrgid(m_Gid))
            name = entry->gr_name;
        return name;
    }

    uid_t m_Uid = 0;
    gid_t m_Gid = 0;
};

TEST_F(OtherCallerTest, ACallerOutsideTheGroupsIsRefusedBeforeAnyOption) {
    WriteReadableSettings("RaidAdminGroup=storage-admins\nRaidUserGroup=storage-users");
    const RUN_RESULT run = RunShell(m_Root, {"-v"}, "", {}, AsNobody());
    EXPECT_EQ(run.Code, 14);
    EXPECT_EQ(run.Output, "Login failed (13).\n");
}

TEST_F(OtherCallerTest, MembersOfTheAdministratorOrUserGroupAreAdmittedByTheExactName) {
    const std::string own = GroupOfNobody();
    ASSERT_FALSE(own.empty());
    std::string upper = own;
    for (char& c : upper)
        c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    struct CASE {
        std::string Keys;
        int Code;
    };
    for (const CASE& c :
         {CASE{"RaidAdminGroup=" + own, 0}, CASE{"RaidUserGroup=" + own, 0},
          CASE{"RaidAdminGroup=" + upper, 14}, CASE{"RaidAdminGroup=CORP\\" + own, 14}}) {
        WriteReadableSettings(c.Keys);
        EXPECT_EQ(RunShell(m_Root, {"-v"}, "", {}, AsNobody()).Code, c.Code) << c.Keys;
    }
}

TEST_F(OtherCallerTest, AGroupSettingThatIsNoShortUtf8RefusesEveryoneButAdministrators) {
    for (const std::string& name : {std::string("gr\xff"
                                                "up"),
                                    std::string("\xf0\x9f\x98\x80")}) {
        WriteReadableSettings("RaidUserGroup=" + GroupOfNobody() + "\nRaidAdminGroup=" + name);
        const RUN_RESULT run = RunShell(m_Root, {"-v"}, "", {}, AsNobody());
        EXPECT_EQ(run.Code, 14);
        EXPECT_EQ(run.Output, "Login failed (84).\n");
        EXPECT_EQ(RunShell(m_Root, {"-v"}).Code, 0) << "root stays an administrator";
    }
}

TEST_F(OtherCallerTest, SettingsOnlyTheServiceMayReadLeaveTheRightsToTheProvider) {
    WriteSettings("RaidAdminGroup=storage-admins");
    const RUN_RESULT run = RunShell(m_Root, {"-v"}, "", {}, AsNobody());
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Output, "vxshell v7.10.2\n");
}

TEST_F(OtherCallerTest, OnlyRootImportsACertificate) {
    WriteReadableSettings("RaidUserGroup=" + GroupOfNobody());
    std::ofstream(File("cert.pem")) << "certificate";
    std::ofstream(File("key.pem")) << "key";
    fs::permissions(File("key.pem"), fs::owner_read | fs::others_read);
    const RUN_RESULT run =
        RunShell(m_Root, {"-i", File("cert.pem"), File("key.pem")}, "yes\n", {}, AsNobody());
    EXPECT_EQ(run.Code, 17);
    EXPECT_EQ(run.Output, "Are you sure to import new certificate?\nType YES to confirm "
                          "Certificate import failed.\n");
}

// A key and a self-signed certificate, as PEM files of the test.
class ImportTest : public ShellTest {
protected:
    void SetUp() override {
        ShellTest::SetUp();
        if (::geteuid() != 0)
            GTEST_SKIP() << "the import needs root";
        TLX::Sockets::CSslKey key;
        key.MakeKey(2048, 65537);
        TLX::Sockets::CERTIFICATE_DATA data;
        data.m_Validity = 86400;
        data.m_Version = 2;
        data.m_CommonName = "import.test";
        data.m_CertType = "server";
        TLX::Sockets::CSslCertificate certificate;
        certificate.MakeCertificate(data, key, 3173);
        key.Write(m_Key, 0);
        certificate.Write(m_Certificate, 0);
        std::ofstream(File("key.pem")) << m_Key;
        std::ofstream(File("cert.pem")) << m_Certificate;
        std::ofstream(File("chain.pem")) << m_Certificate;
        WriteSettings("Port=1\nIntermediateCA=kept");
    }

    static std::string OneLine(std::string pem) {
        std::replace(pem.begin(), pem.end(), '\n', '|');
        return pem;
    }

    std::string m_Key;
    std::string m_Certificate;
};

TEST_F(ImportTest, AConfirmedImportStoresTheKeyEncryptedAndTheCertificates) {
    const RUN_RESULT run = RunShell(
        m_Root, {"--import", File("cert.pem"), File("key.pem"), File("chain.pem")}, "Yes\n");
    EXPECT_EQ(run.Code, 0);
    EXPECT_EQ(run.Output, "Are you sure to import new certificate?\nType YES to confirm ");
    EXPECT_EQ(Setting("SslCA"), OneLine(m_Certificate));
    EXPECT_EQ(Setting("IntermediateCA"), OneLine(m_Certificate));
    const std::string stored = Setting("SslKey");
    EXPECT_NE(stored.find("ENCRYPTED"), std::string::npos) << stored;
    // The service opens it with its pass phrase.
    const std::string phrase = ReadText(File("bin/vxloader.pass"));
    ASSERT_EQ(phrase.size(), 24u);
    TLX::Sockets::CSslKey key;
    EXPECT_EQ(key.Read(stored, phrase), 1u);
    std::string clear;
    key.Write(clear, 0);
    EXPECT_EQ(clear, m_Key);
}

TEST_F(ImportTest, WithoutAnIntermediateCertificateTheStoredOneStays) {
    EXPECT_EQ(RunShell(m_Root, {"-i", File("cert.pem"), File("key.pem")}, "yes\n").Code, 0);
    EXPECT_EQ(Setting("SslCA"), OneLine(m_Certificate));
    EXPECT_EQ(Setting("IntermediateCA"), "kept");
}

TEST_F(ImportTest, AnyOtherAnswerChangesNothing) {
    const RUN_RESULT run = RunShell(m_Root, {"-i", File("cert.pem"), File("key.pem")}, "y\n");
    EXPECT_EQ(run.Code, HUBVERBS::CLI_EXIT_NOT_CONFIRMED);
    EXPECT_EQ(run.Output, "Are you sure to import new certificate?\nType YES to confirm ");
    EXPECT_EQ(Setting("SslCA"), "");
    EXPECT_FALSE(fs::exists(File("bin/vxloader.pass")));
}

TEST_F(ImportTest, FilesThatAreMissingOrNoKeyEndWithCodeSeventeen) {
    struct CASE {
        std::vector<std::string> Args;
        std::string Output;
    };
    const std::string question = "Are you sure to import new certificate?\nType YES to confirm ";
    for (const CASE& c :
         {CASE{{"-i", File("none.pem"), File("key.pem")},
               "Could not open certificate file " + File("none.pem") + " for reading.\n"},
          CASE{{"-i", File("cert.pem"), File("none.pem")},
               "Could not open private key file " + File("none.pem") + " for reading.\n"},
          CASE{{"-i", File("cert.pem"), File("key.pem"), File("none.pem")},
               "Could not open intermediate certificate file " + File("none.pem") +
                   " for reading.\n"},
          CASE{{"-i", File("cert.pem"), File("cert.pem")},
               question + "Certificate import failed: "},
          CASE{{"-i", File("key.pem"), File("key.pem")},
               question + "Certificate import failed: "}}) {
        const RUN_RESULT run = RunShell(m_Root, c.Args, "yes\n");
        EXPECT_EQ(run.Code, 17) << c.Output;
        // A failed import says why after its colon.
        EXPECT_EQ(run.Output.substr(0, c.Output.size()), c.Output) << run.Output;
    }
    EXPECT_EQ(Setting("SslKey"), "");
}

} // namespace
} // namespace HubShellTests
