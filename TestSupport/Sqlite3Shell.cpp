#include "Sqlite3Shell.h"

#include "TempFolder.h"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <vector>

extern char** environ;

namespace VxStoreTest {

int startSqlite3(const std::string& database, const std::string& input,
                 const std::string& outputFile) {
    const std::string inputFile = outputFile + ".in";
    VxTest::WriteFile(inputFile, input);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, inputFile.c_str(), O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, outputFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    // Tests write beside a running service whose scans hold the write lock for a moment: the
    // shell waits for it (bounded) instead of failing with "database is locked".
    std::vector<std::string> args = {"sqlite3", "-batch", "-bail", "-cmd", ".timeout 10000"};
    args.push_back(database);
    std::vector<char*> argv;
    for (auto& arg : args) {
        argv.push_back(arg.data());
    }
    argv.push_back(nullptr);
    pid_t pid = 0;
    const int spawned = posix_spawnp(&pid, "sqlite3", &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) {
        throw std::runtime_error("cannot start sqlite3");
    }
    return pid;
}

int waitForShell(int pid) {
    int status = 0;
    if (::waitpid(pid, &status, 0) != pid) {
        throw std::runtime_error("waitpid failed");
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

ShellResult runSqlite3(const std::string& database, const std::string& input) {
    // A file of each call's own: threads of a test may ask the database at once.
    static std::atomic<unsigned> calls{0};
    const std::string outputFile =
        database + ".shell-output-" + std::to_string(::getpid()) + "-" + std::to_string(++calls);
    const int pid = startSqlite3(database, input, outputFile);
    const int exitCode = waitForShell(pid);
    ShellResult result{exitCode, VxTest::TempFolder::Read(outputFile)};
    std::filesystem::remove(outputFile);
    std::filesystem::remove(outputFile + ".in");
    return result;
}

} // namespace VxStoreTest
