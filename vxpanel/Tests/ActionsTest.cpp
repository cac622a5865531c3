// The rules of the actions menu and of the activities that need no window.
#include "RuiActions.h"

#include "PiIds.h"
#include "PiTypes.h"

#include "TempFolder.h"
#include "TlxxSystemActions_Linux.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using namespace RUI;

TEST(OperationHandlers, DispatchByParameterCountAndOperation) {
    struct Case {
        std::size_t parameters;
        std::int32_t operation;
        std::int32_t firstType;
        OperationHandler expected;
    };
    const Case cases[] = {
        {0, PI::OP_CREATE_LOGICAL_DRIVE, 0, OperationHandler::CREATE_WIZARD},
        {0, PI::OP_MIGRATE_LOGICAL_DRIVE, 0, OperationHandler::MIGRATION_WIZARD},
        {0, PI::OP_ADD_SERVER, 0, OperationHandler::HANDLE_HOST},
        {0, PI::OP_HANDLE_HOST, 0, OperationHandler::HANDLE_HOST},
        {0, PI::OP_START_ERASE, 0, OperationHandler::RUN_OPERATION},
        {1, PI::OP_START_ERASE, PI::TYPE_CHOICE, OperationHandler::START_ERASE},
        {2, PI::OP_START_ERASE, PI::TYPE_CHOICE, OperationHandler::START_ERASE},
        {1, PI::OP_NVRAM_LOG, PI::TYPE_STRING, OperationHandler::XML_TABLE},
        {1, PI::OP_SENSE_LOG, PI::TYPE_XML_DOCUMENT, OperationHandler::NOT_SUPPORTED},
        {1, PI::OP_CREATE_LOGICAL_DRIVE, PI::TYPE_STRING, OperationHandler::RUN_OPERATION},
        {2, PI::OP_REPLACE_MISSING, PI::TYPE_LONG, OperationHandler::REPLACE_MISSING},
        {3, PI::OP_SET_DISK_SECURITY, PI::TYPE_STRING, OperationHandler::DISK_SECURITY},
        {3, PI::OP_START_ERASE, PI::TYPE_STRING, OperationHandler::NOT_SUPPORTED},
        {4, PI::OP_MODIFY_DISK_SECURITY, PI::TYPE_STRING, OperationHandler::DISK_SECURITY},
        {4, PI::OP_SET_DISK_SECURITY, PI::TYPE_STRING, OperationHandler::NOT_SUPPORTED},
        {5, PI::OP_HANDLE_DISK_SECURITY, PI::TYPE_STRING, OperationHandler::NOT_SUPPORTED},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << c.parameters << " parameters, operation " << c.operation);
        EXPECT_EQ(ChooseOperationHandler(c.parameters, c.operation, c.firstType), c.expected);
    }
}

TEST(ActionEntries, EnabledOnlyWhenThePreCheckAllowsAndTheRoleFits) {
    struct Case {
        ACTION_STATE state;
        bool expected;
    };
    const Case cases[] = {
        {{false, 2, 1, false}, true},  {{false, 2, 2, true}, true},
        {{false, 2, 2, false}, false}, // write access needs the admin role
        {{false, 1, 1, true}, false},  // the core's check refused it
        {{true, 2, 1, true}, false},   // a locked object offers nothing
    };
    for (const auto& c : cases) {
        EXPECT_EQ(IsActionEnabled(c.state), c.expected)
            << c.state.objectLocked << c.state.preCheck << c.state.accessType << c.state.admin;
    }
}

TEST(OperationFollowUps, RebootErrorOrSuccessMessage) {
    EXPECT_EQ(FollowUpOf(PI::ERR_REBOOT_REQUIRED, PI::CONFIRMATION_OK), OperationFollowUp::REBOOT);
    EXPECT_EQ(FollowUpOf(PI::ERR_WRITE_ACCESS_DENIED, PI::CONFIRMATION_OK),
              OperationFollowUp::SHOW_ERROR);
    EXPECT_EQ(FollowUpOf(PI::ERR_SUCCESS, PI::CONFIRMATION_OK), OperationFollowUp::SHOW_SUCCESS);
    EXPECT_EQ(FollowUpOf(PI::ERR_SUCCESS, PI::CONFIRMATION_WARNING), OperationFollowUp::NOTHING);
    EXPECT_EQ(SuccessTextId(1), 22099);
    EXPECT_EQ(SuccessTextId(22082), 22082);
}

// The reboot asks the system once and leaves the service running: it ends only when the system's
// shutdown sends SIGTERM. The child stands for the service; it reports through a pipe that the
// reboot call returned, which a process that ended itself could never do.
TEST(Reboot, AsksTheSystemOnceAndTheServiceStaysUpUntilSigterm) {
    VxTest::TempFolder folder("vxpanel-reboot");
    const std::string calls = folder.File("reboot-calls");
    const auto previous =
        TLXX::Platform::SetRebootCommands({{"/bin/sh", {"-c", "echo reboot >> \"$0\"", calls}}});
    int report[2];
    ASSERT_EQ(pipe(report), 0);
    const pid_t service = fork();
    ASSERT_GE(service, 0);
    if (service == 0) {
        close(report[0]);
        RebootServer();
        const char returned = 'r';
        if (write(report[1], &returned, 1) != 1)
            _exit(3);
        for (;;)
            pause();
    }
    close(report[1]);
    char returned = 0;
    EXPECT_EQ(read(report[0], &returned, 1), 1) << "the reboot must not end the service";
    close(report[0]);
    EXPECT_EQ(VxTest::TempFolder::Read(calls), "reboot\n");
    int status = 0;
    EXPECT_EQ(waitpid(service, &status, WNOHANG), 0) << "the service is still running";
    kill(service, SIGTERM);
    ASSERT_EQ(waitpid(service, &status, 0), service);
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    TLXX::Platform::SetRebootCommands(previous);
}

TEST(Activities, PausedActivitiesShareTheProgressOfTheRunningOnes) {
    EXPECT_EQ(ProgressPropertyOf(PI::VAL_REBUILDING), PI::PROP_REBUILD_PROGRESS);
    EXPECT_EQ(ProgressPropertyOf(PI::VAL_REBUILD_PAUSED), PI::PROP_REBUILD_PROGRESS);
    EXPECT_EQ(ProgressPropertyOf(PI::VAL_CHECKING), PI::PROP_CHECK_PROGRESS);
    EXPECT_EQ(ProgressPropertyOf(PI::VAL_PATROLREAD_ACTIVE), PI::PROP_PATROLREAD_PROGRESS);
    EXPECT_EQ(ProgressPropertyOf(PI::VAL_VERIFYINGFIXING), PI::PROP_VERIFYFIX_PROGRESS);
    EXPECT_EQ(ProgressPropertyOf(PI::VAL_ERASING), PI::PROP_ERASE_PROGRESS);
    // A code without a progress property shows its label alone.
    EXPECT_EQ(ProgressPropertyOf(PI::VAL_REBUILDING + 1), 0);
}

TEST(Activities, BarShowsTheRemainingTimeOnlyWhenItSaysSomething) {
    EXPECT_EQ(ActivityBarText(45, "0:12:30 h"), "45%   [0:12:30 h]");
    EXPECT_EQ(ActivityBarText(45, "1:00 h"), "45%");
    EXPECT_EQ(ActivityBarText(7, "1234567"), "7%");
    EXPECT_EQ(ActivityBarText(100, "12345678"), "100%   [12345678]");
}

} // namespace
