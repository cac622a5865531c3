// The front end as the tests run it: a copy of the built program at the root of a test's install
// tree (the program finds its settings below its own folder), started with pipes or on a pseudo
// terminal. Every wait is bounded: a program that hangs is killed and the test fails.
#pragma once

#include <gtest/gtest.h>

#include <boost/filesystem/operations.hpp>
#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

namespace HubShellTests {

namespace fs = boost::filesystem;

// How long a run of the program may take before the test gives up on it.
inline constexpr std::chrono::seconds RUN_LIMIT{30};

// The whole content of a file; empty when it cannot be read.
inline std::string ReadText(const std::string& path) {
    std::ifstream in(path);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Puts the program at the root of the tree and every library of the build tree into its bin/
// (as links), beside the settings the test writes there.
inline void InstallShell(const fs::path& root) {
    const char* build = std::getenv("VX_BUILD_DIR");
    ASSERT_NE(build, nullptr) << "VX_BUILD_DIR names the build tree";
    fs::create_directories(root / "bin");
    fs::permissions(root, fs::owner_all | fs::group_read | fs::group_exe | fs::others_read |
                              fs::others_exe);
    fs::copy_file(fs::path(build) / "vxshell", root / "vxshell",
                  fs::copy_option::overwrite_if_exists);
    for (const fs::directory_entry& entry : fs::directory_iterator(fs::path(build) / "bin")) {
        const fs::path target = root / "bin" / entry.path().filename();
        if (entry.path().extension() == ".so" && !fs::exists(fs::symlink_status(target)))
            fs::create_symlink(entry.path(), target);
    }
}

struct RUN_RESULT {
    std::string Output;
    int Code = -1; // the exit code; -1 when the program did not end by itself
};

// What the child does before it becomes the program (for example take another account); system
// calls only, no allocation.
using ChildSetup = std::function<void()>;

// The program's command line and environment, made before the fork: a child of a process with
// threads (the tests' dispatcher) may not allocate, since another thread may have held the
// allocator's lock at the fork.
class ShellCommand {
public:
    ShellCommand(const fs::path& root, const std::vector<std::string>& args,
                 std::vector<std::string> environment)
        : m_Program((root / "vxshell").string()), m_Args(args), m_Env(std::move(environment)) {
        for (const char* keep : {"PATH", "ASAN_OPTIONS", "UBSAN_OPTIONS"}) {
            if (const char* value = std::getenv(keep))
                m_Env.push_back(std::string(keep) + "=" + value);
        }
        m_Argv.push_back(m_Program.data());
        for (std::string& arg : m_Args)
            m_Argv.push_back(arg.data());
        m_Argv.push_back(nullptr);
        for (std::string& entry : m_Env)
            m_Envp.push_back(entry.data());
        m_Envp.push_back(nullptr);
    }
    ShellCommand(const ShellCommand&) = delete;
    ShellCommand& operator=(const ShellCommand&) = delete;

    // In the child: becomes the program, or ends the child.
    [[noreturn]] void Exec() const {
        ::execve(m_Program.c_str(), m_Argv.data(), m_Envp.data());
        ::_exit(127);
    }

private:
    std::string m_Program;
    std::vector<std::string> m_Args;
    std::vector<std::string> m_Env;
    std::vector<char*> m_Argv;
    std::vector<char*> m_Envp;
};

// Waits for the child's end until the deadline, then kills it.
inline int WaitForChild(pid_t child, std::chrono::steady_clock::time_point deadline) {
    int status = 0;
    while (::waitpid(child, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            ::kill(child, SIGKILL);
            ::waitpid(child, &status, 0);
            return -1;
        }
        ::usleep(5000);
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Runs the program with input on its standard input and collects its standard output.
// whileRunning runs in the test while the program runs (to serve its connection, say);
// environment adds variables to the program's own.
inline RUN_RESULT RunShell(const fs::path& root, const std::vector<std::string>& args,
                           const std::string& input = "",
                           const std::function<void()>& whileRunning = {},
                           const ChildSetup& setup = {},
                           const std::vector<std::string>& environment = {}) {
    std::vector<std::string> variables{"LANG=C"};
    variables.insert(variables.end(), environment.begin(), environment.end());
    const ShellCommand command(root, args, std::move(variables));
    int in[2], out[2];
    if (::pipe2(in, O_CLOEXEC) != 0 || ::pipe2(out, O_CLOEXEC) != 0)
        return {};
    const pid_t child = ::fork();
    if (child == 0) {
        ::dup2(in[0], STDIN_FILENO);
        ::dup2(out[1], STDOUT_FILENO);
        if (setup)
            setup();
        command.Exec();
    }
    ::close(in[0]);
    ::close(out[1]);
    if (!input.empty())
        (void)!::write(in[1], input.data(), input.size());
    ::close(in[1]);
    if (whileRunning)
        whileRunning();
    const auto deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    RUN_RESULT result;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < deadline) {
        pollfd entry{out[0], POLLIN, 0};
        if (::poll(&entry, 1, 100) != 1)
            continue;
        const ssize_t n = ::read(out[0], buffer, sizeof(buffer));
        if (n <= 0)
            break;
        result.Output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    result.Code = WaitForChild(child, deadline);
    return result;
}

// The program on a pseudo terminal, driven line by line as a user would.
class TerminalSession {
public:
    TerminalSession(const fs::path& root, const std::vector<std::string>& args,
                    const std::string& language = "C") {
        const ShellCommand command(root, args, {"LANG=" + language, "LC_ALL=" + language});
        m_Child = ::forkpty(&m_Master, nullptr, nullptr, nullptr);
        if (m_Child == 0)
            command.Exec();
        m_Deadline = std::chrono::steady_clock::now() + RUN_LIMIT;
    }
    TerminalSession(const TerminalSession&) = delete;
    TerminalSession& operator=(const TerminalSession&) = delete;
    ~TerminalSession() {
        if (m_Child > 0 && !m_bEnded)
            WaitForChild(m_Child, std::chrono::steady_clock::now());
        if (m_Master >= 0)
            ::close(m_Master);
    }

    // Reads until the screen shows text (at most 10 s); whether it did.
    bool Expect(const std::string& text) {
        const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (m_Screen.find(text, m_Seen) == std::string::npos) {
            if (std::chrono::steady_clock::now() > limit || !ReadSome(100))
                return m_Screen.find(text, m_Seen) != std::string::npos;
        }
        m_Seen = m_Screen.find(text, m_Seen) + text.size();
        return true;
    }
    void Type(const std::string& line) { (void)!::write(m_Master, line.data(), line.size()); }
    // Reads to the program's end; its exit code.
    int Finish() {
        while (std::chrono::steady_clock::now() < m_Deadline && ReadSome(100)) {
        }
        m_bEnded = true;
        return WaitForChild(m_Child, m_Deadline);
    }
    // Everything the terminal showed, the typed text echoed where echo was on.
    const std::string& Screen() const { return m_Screen; }

private:
    // False once the program closed the terminal.
    bool ReadSome(int ms) {
        pollfd entry{m_Master, POLLIN, 0};
        if (::poll(&entry, 1, ms) != 1)
            return true;
        char buffer[4096];
        const ssize_t n = ::read(m_Master, buffer, sizeof(buffer));
        if (n <= 0)
            return false;
        m_Screen.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    pid_t m_Child = -1;
    int m_Master = -1;
    bool m_bEnded = false;
    std::string m_Screen;
    std::size_t m_Seen = 0;
    std::chrono::steady_clock::time_point m_Deadline;
};

} // namespace HubShellTests
