// Logins with -u/-p over made-up accounts: pam_matrix checks the passwords of
// Dispatcher/Tests/data/passdb and nss_wrapper serves the accounts and groups beside it
// (the wrapped main of the test-support folder). alice belongs to raidadmins, bob to the group of
// gid 0.
#include "VerbsSessionFixture.h"

namespace DpTests {
namespace {

class VerbsLoginTest : public VerbsSessionTest {
protected:
    void SetUp() override {
        m_MoreKeys = "RaidAdminGroup=raidadmins\nRaidUserGroup=RaidUsers\n";
        VerbsSessionTest::SetUp();
    }
};

TEST_F(VerbsLoginTest, AUserAndPasswordLogInThatAccountAndThePasswordIsNeverShown) {
    StartService();
    struct CASE {
        std::vector<std::string> Args;
        std::string Output;
        int Code;
    };
    for (const CASE& c :
         {CASE{{"-u", "alice", "-p", "alice-secret", "-v"}, "", 0},
          CASE{{"--USER", "alice", "--password", "alice-secret", "-l", "-debug"},
               "'Normal' login: 'alice'/'**********'.\n"
               "Not a member of Administrators group.\n"
               "Member of RAID Administrators group.\n21/3: System, '",
               0},
          CASE{{"-u", "alice", "-p", "not-her-secret", "-v", "-debug"},
               "'Normal' login: 'alice'/'**********'.\nLogin failed.\n",
               14},
          CASE{{"-u", "alice", "-v"}, "Login failed.\n", 14},
          CASE{{"-u", "mallory", "-p", "alice-secret", "-v"}, "Login failed.\n", 14}}) {
        const CliReply reply = Run(c.Args);
        ASSERT_EQ(reply.Code, 4097u);
        EXPECT_EQ(reply.Text(0).substr(0, c.Output.size()), c.Output) << c.Args[1];
        EXPECT_EQ(reply.Number(1), c.Code) << c.Args[1];
        EXPECT_EQ(reply.Text(0).find("secret"), std::string::npos);
    }
    Stop();
}

TEST_F(VerbsLoginTest, AnAccountOfTheAdministratorsGroupNeedsNoRaidGroup) {
    StartService();
    const CliReply reply = Run({"-u", "bob", "-p", "bob-secret", "-l", "-debug"});
    EXPECT_EQ(reply.Number(1), 0) << reply.Text(0);
    // The system object is named by the machine.
    EXPECT_EQ(reply.Text(0).rfind("'Normal' login: 'bob'/'**********'.\n"
                                  "Member of Administrators group.\n21/3: System, '",
                                  0),
              0u)
        << reply.Text(0);
    Stop();
}

// alice as a member of the user group only: the administrators' group is one she is not in.
class VerbsUserGroupTest : public VerbsSessionTest {
protected:
    void SetUp() override {
        m_MoreKeys = "RaidAdminGroup=nogroup\nRaidUserGroup=raidadmins\n";
        VerbsSessionTest::SetUp();
    }
};

TEST_F(VerbsUserGroupTest, AMemberOfTheUserGroupWritesTheConfigurationButCannotRestoreIt) {
    StartService();
    const CliReply write = Run({"-u", "alice", "-p", "alice-secret", "-w", "21/3"});
    EXPECT_EQ(write.Number(1), 0) << write.Text(0);
    EXPECT_EQ(write.Text(0).rfind("<?xml", 0), 0u) << write.Text(0);
    EXPECT_NE(write.Text(0).find("<Logicaldrive Name=\"System\""), std::string::npos);
    const CliReply adapter = Run({"-u", "alice", "-p", "alice-secret", "-w", "64/2"});
    EXPECT_EQ(adapter.Number(1), 0) << adapter.Text(0);
    const CliReply restore =
        Run({"-u", "alice", "-p", "alice-secret", "-r", "-quiet", write.Text(0)});
    EXPECT_EQ(restore.Number(1), 16) << restore.Text(0);
    Stop();
}

} // namespace
} // namespace DpTests
