#include "ChildProcess.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <spawn.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace VxTest {

pid_t Spawn(const std::vector<std::string>& arguments, int input, int output, bool quiet,
            bool mergeErrors) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    if (input >= 0) {
        posix_spawn_file_actions_adddup2(&actions, input, STDIN_FILENO);
    }
    if (output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDOUT_FILENO);
    }
    if (mergeErrors && output >= 0) {
        posix_spawn_file_actions_adddup2(&actions, output, STDERR_FILENO);
    } else if (quiet) {
        posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    }
    pid_t pid = -1;
    const int error = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (error != 0) {
        throw std::runtime_error("cannot start " + arguments[0]);
    }
    return pid;
}

void Run(const std::vector<std::string>& arguments) {
    const pid_t pid = Spawn(arguments, -1, -1, true);
    int status = 0;
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::runtime_error("failed: " + arguments[0] + " " + arguments[1]);
    }
}

namespace {

std::string Collect(const std::vector<std::string>& arguments, int& status, bool mergeErrors) {
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) {
        throw std::runtime_error("cannot make a pipe");
    }
    const pid_t pid = Spawn(arguments, -1, ends[1], true, mergeErrors);
    close(ends[1]);
    std::string output;
    char buffer[4096];
    for (ssize_t n; (n = read(ends[0], buffer, sizeof buffer)) > 0;) {
        output.append(buffer, static_cast<size_t>(n));
    }
    close(ends[0]);
    int result = 0;
    while (waitpid(pid, &result, 0) < 0 && errno == EINTR) {
    }
    status = WIFEXITED(result) ? WEXITSTATUS(result) : -1;
    return output;
}

} // namespace

std::string Output(const std::vector<std::string>& arguments, int& status) {
    return Collect(arguments, status, false);
}

std::string OutputWithErrors(const std::vector<std::string>& arguments, int& status) {
    return Collect(arguments, status, true);
}

void PutOnPath(const std::string& folder) {
    const char* variable = std::getenv("PATH");
    const std::string path = variable != nullptr ? variable : "";
    if ((":" + path + ":").find(":" + folder + ":") != std::string::npos) {
        return;
    }
    const std::string changed = path.empty() ? folder : folder + ":" + path;
    ::setenv("PATH", changed.c_str(), 1);
}

void Stop(pid_t pid) {
    kill(pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < deadline) {
        if (waitpid(pid, nullptr, WNOHANG) == pid) {
            return;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    kill(pid, SIGKILL);
    waitpid(pid, nullptr, 0);
}

} // namespace VxTest
