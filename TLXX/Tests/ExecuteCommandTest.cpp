// Tests of running outside programs: the split of argument texts into words, output cut into
// lines, exit codes (missing program, signals, time-outs), merged standard error, and that no
// text handed over as arguments is ever run by a shell.
#include "Linux/TlxxProcess_Linux.h"
#include "TempFolder.h"
#include "TlxxSystem.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

using TLXX::CSystem;
using TLXX::Platform::CCommandLine;
using namespace std::chrono_literals;
namespace fs = std::filesystem;

namespace {

std::vector<std::string> Lines(const std::string& program, const std::string& arguments,
                               int32_t& exitCode) {
    std::vector<std::string> lines{"stale"};
    EXPECT_EQ(CSystem::ExecuteCommand(program, arguments, lines, exitCode), 1u)
        << program << " " << arguments;
    return lines;
}

} // namespace

TEST(SplitArguments, SplitsWordsByQuotingRulesOnly) {
    struct {
        const char* m_Text;
        std::vector<std::string> m_Words;
        bool m_Merge;
    } cases[] = {
        {"", {}, false},
        {"  a b\t\tc \n", {"a", "b", "c"}, false},
        {R"("a b" 'c d')", {"a b", "c d"}, false},
        {R"(a"b c"d)", {"ab cd"}, false},
        {R"("" '')", {"", ""}, false},
        {R"("a\"b" "\$x" "\n" "\\")", {"a\"b", "$x", "\\n", "\\"}, false},
        {R"('a\"b')", {"a\\\"b"}, false},
        {R"(a\ b \$HOME)", {"a b", "$HOME"}, false},
        {R"('it''s')", {"its"}, false},
        {"$(touch f) `id` ; | & > < * ~",
         {"$(touch", "f)", "`id`", ";", "|", "&", ">", "<", "*", "~"},
         false},
        {"delete -f -intelssd 3 2>&1", {"delete", "-f", "-intelssd", "3"}, true},
        {R"("2>&1" 2\>\&1 2>&1x)", {"2>&1", "2>&1", "2>&1x"}, false},
    };
    for (const auto& c : cases) {
        CCommandLine line;
        ASSERT_TRUE(TLXX::Platform::SplitArguments(c.m_Text, line)) << c.m_Text;
        EXPECT_EQ(line.m_Arguments, c.m_Words) << c.m_Text;
        EXPECT_EQ(line.m_MergeStandardError, c.m_Merge) << c.m_Text;
    }
}

TEST(SplitArguments, RejectsUnclosedQuotesAndATrailingBackslash) {
    for (const char* text : {R"(a "b c)", "a 'b c", R"(a b\)", R"("a\")"}) {
        CCommandLine line;
        line.m_Arguments = {"kept"};
        EXPECT_FALSE(TLXX::Platform::SplitArguments(text, line)) << text;
        EXPECT_EQ(line.m_Arguments, std::vector<std::string>{"kept"});
    }
}

TEST(ExecuteCommand, RunsNoPartOfTheArgumentsAsACommand) {
    VxTest::TempFolder folder("vxbasex");
    const std::string f = (folder.Path() / "f").string();
    const std::string arguments = "$(touch " + f + "1) `touch " + f + "2` ; touch " + f +
                                  "3 | touch " + f + "4 && touch " + f + "5 > " + f + "6";
    std::string output;
    ASSERT_EQ(CSystem::ExecuteCommand("echo", arguments, output), 1u);
    EXPECT_EQ(output, arguments) << "echo prints its words as it got them";
    int32_t exitCode = -1;
    Lines("touch " + f + "7; echo", "x", exitCode);
    EXPECT_EQ(exitCode, 127);
    EXPECT_TRUE(fs::is_empty(folder.Path()))
        << "something ran: " << fs::begin(fs::directory_iterator(folder.Path()))->path();
}

TEST(ExecuteCommand, AMissingProgramGivesExitCode127AndNoOutput) {
    int32_t exitCode = 0;
    EXPECT_TRUE(Lines("/nonexistent/vx-tool", "-I -c", exitCode).empty());
    EXPECT_EQ(exitCode, 127);
    EXPECT_TRUE(Lines("vx-tool-that-is-nowhere-in-path", "", exitCode).empty());
    EXPECT_EQ(exitCode, 127);
    std::string output = "stale";
    EXPECT_EQ(CSystem::ExecuteCommand("/nonexistent/vx-tool", "", output), 1u);
    EXPECT_TRUE(output.empty());
}

TEST(ExecuteCommand, AProgramThatCannotRunGivesExitCode126) {
    VxTest::TempFolder folder("vxbasex");
    const fs::path script = folder.Path() / "tool";
    std::ofstream(script) << "#!/bin/sh\necho hi\n";
    fs::permissions(script, fs::perms::owner_read | fs::perms::owner_write);
    int32_t exitCode = 0;
    // Without any execute bit not even root may run it.
    EXPECT_TRUE(Lines(script.string(), "", exitCode).empty());
    EXPECT_EQ(exitCode, 126);
    EXPECT_TRUE(Lines(folder.Path().string(), "", exitCode).empty());
    EXPECT_EQ(exitCode, 126);
}

TEST(ExecuteCommand, ReportsTheExitStatusAndSignals) {
    const struct {
        const char* m_Arguments;
        int32_t m_ExitCode;
    } cases[] = {{"-c 'exit 0'", 0},
                 {"-c 'exit 3'", 3},
                 {"-c 'exit 255'", 255},
                 {"-c 'kill -9 $$'", 137},
                 {"-c 'kill -TERM $$'", 143}};
    for (const auto& c : cases) {
        int32_t exitCode = -1;
        Lines("/bin/sh", c.m_Arguments, exitCode);
        EXPECT_EQ(exitCode, c.m_ExitCode) << c.m_Arguments;
    }
}

TEST(ExecuteCommand, CutsTheOutputIntoLinesWithoutUnprintableCharacters) {
    std::string text;
    ASSERT_EQ(CSystem::ExecuteCommand("printf", R"('abc\r\ndef\r\n')", text), 1u);
    EXPECT_EQ(text, "abcdef");
    int32_t exitCode = -1;
    EXPECT_EQ(Lines("printf", R"('abc\r\ndef\r\n')", exitCode),
              (std::vector<std::string>{"abc", "def"}));
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(Lines("printf", R"('a\tb\001c\n\nlast')", exitCode),
              (std::vector<std::string>{"abc", "", "last"}));
    std::vector<std::string> lines;
    EXPECT_EQ(CSystem::ExecuteCommand("printf", R"('x\ny\n')", lines), 1u);
    EXPECT_EQ(lines, (std::vector<std::string>{"x", "y"}));
}

TEST(ExecuteCommand, SplitsLongLinesAfter1023Characters) {
    int32_t exitCode = -1;
    const std::vector<std::string> long1500 = Lines("printf", R"('%1500s\n' x)", exitCode);
    ASSERT_EQ(long1500.size(), 2u);
    EXPECT_EQ(long1500[0].size(), 1023u);
    EXPECT_EQ(long1500[1].size(), 477u);
    EXPECT_EQ(long1500[1].back(), 'x');

    const std::vector<std::string> exact = Lines("printf", R"('%1023s\n' x)", exitCode);
    ASSERT_EQ(exact.size(), 2u);
    EXPECT_EQ(exact[0].size(), 1023u);
    EXPECT_EQ(exact[1], "") << "the line break that did not fit stays as an empty entry";
}

TEST(ExecuteCommand, MergesStandardErrorOnlyWhenAsked) {
    int32_t exitCode = -1;
    EXPECT_EQ(Lines("/bin/sh", "-c 'echo out; echo err >&2'", exitCode),
              std::vector<std::string>{"out"});
    EXPECT_EQ(Lines("/bin/sh", "-c 'echo out; echo err >&2' 2>&1", exitCode),
              (std::vector<std::string>{"out", "err"}));
    EXPECT_EQ(Lines("echo", "'2>&1'", exitCode), std::vector<std::string>{"2>&1"});
}

TEST(ExecuteCommand, GivesTheProgramNoInputAndNoOtherDescriptors) {
    const int spare = open("/dev/null", O_RDONLY);
    ASSERT_GE(spare, 0);
    ASSERT_EQ(dup2(spare, 57), 57) << "a descriptor without close-on-exec";
    int32_t exitCode = -1;
    EXPECT_TRUE(Lines("cat", "", exitCode).empty());
    EXPECT_EQ(exitCode, 0);
    EXPECT_EQ(
        Lines("/bin/sh", "-c 'test -e /proc/self/fd/57 && echo leaked || echo clean'", exitCode),
        std::vector<std::string>{"clean"});
    close(57);
    close(spare);
}

// Whether the process ended (or is a zombie that nobody reaped yet) within the time.
bool EndsWithin(pid_t pid, std::chrono::milliseconds time) {
    const auto limit = std::chrono::steady_clock::now() + time;
    for (;;) {
        std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
        std::string line;
        if (!std::getline(stat, line)) {
            return true;
        }
        // The state follows the program name, which is in parentheses.
        const size_t close = line.rfind(')');
        if (close != std::string::npos && close + 2 < line.size() &&
            (line[close + 2] == 'Z' || line[close + 2] == 'X')) {
            return true;
        }
        if (std::chrono::steady_clock::now() >= limit) {
            return false;
        }
        std::this_thread::sleep_for(20ms);
    }
}

TEST(ExecuteCommand, ATimeOutEndsTheProgramAndWhatItStarted) {
    const struct {
        const char* m_Arguments;
        std::vector<std::string> m_Lines;
    } cases[] = {
        {"-c 'echo started; sleep 30'", {"started"}},
        {"-c 'sleep 30 & echo left'", {"left"}},
        {"-c 'exec >/dev/null; sleep 30'", {}},
    };
    for (const auto& c : cases) {
        std::vector<std::string> lines;
        int32_t exitCode = -1;
        const auto start = std::chrono::steady_clock::now();
        ASSERT_EQ(CSystem::ExecuteCommand("/bin/sh", c.m_Arguments, lines, exitCode, 300ms), 1u);
        const auto took = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(lines, c.m_Lines) << c.m_Arguments;
        EXPECT_EQ(exitCode, 124) << c.m_Arguments;
        EXPECT_GE(took, 250ms) << c.m_Arguments;
        EXPECT_LT(took, 10s) << c.m_Arguments;
    }
    int32_t exitCode = -1;
    std::vector<std::string> lines;

    // A child the program started ends with it, though its parent was not waiting for it.
    VxTest::TempFolder folder("vxbasex");
    const std::string pidFile = (folder.Path() / "child").string();
    ASSERT_EQ(CSystem::ExecuteCommand("/bin/sh",
                                      "-c 'sleep 30 & echo $! >" + pidFile + "; echo left; wait'",
                                      lines, exitCode, 300ms),
              1u);
    EXPECT_EQ(exitCode, 124);
    pid_t child = 0;
    ASSERT_TRUE(std::ifstream(pidFile) >> child);
    EXPECT_TRUE(EndsWithin(child, 5s)) << "the program's child runs on";
    if (!EndsWithin(child, 0ms)) {
        kill(child, SIGKILL);
    }
    for (const std::chrono::milliseconds timeout :
         {std::chrono::milliseconds(10s), std::chrono::milliseconds::max() / 2}) {
        lines.clear();
        exitCode = -1;
        EXPECT_EQ(CSystem::ExecuteCommand("/bin/sh", "-c 'echo quick'", lines, exitCode, timeout),
                  1u);
        EXPECT_EQ(lines, std::vector<std::string>{"quick"});
        EXPECT_EQ(exitCode, 0);
    }
}

TEST(ExecuteCommand, AnUnclosedQuoteStartsNothing) {
    std::vector<std::string> lines{"stale"};
    int32_t exitCode = 77;
    EXPECT_EQ(CSystem::ExecuteCommand("echo", "'abc", lines, exitCode), 0u);
    EXPECT_TRUE(lines.empty());
    EXPECT_EQ(exitCode, 77);
    std::string output = "stale";
    EXPECT_EQ(CSystem::ExecuteCommand("echo", "\"abc", output), 0u);
    EXPECT_TRUE(output.empty());
}

TEST(ExecuteCommand, ThreadsRunCommandsAtTheSameTime) {
    constexpr int threadCount = 8;
    std::vector<std::vector<std::string>> results(threadCount);
    std::vector<int32_t> exitCodes(threadCount, -1);
    std::vector<std::thread> threads;
    for (int i = 0; i < threadCount; ++i) {
        threads.emplace_back([i, &results, &exitCodes] {
            for (int round = 0; round < 10; ++round) {
                CSystem::ExecuteCommand("/bin/sh",
                                        "-c 'echo " + std::to_string(i) + "; exit " +
                                            std::to_string(i) + "'",
                                        results[i], exitCodes[i]);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (int i = 0; i < threadCount; ++i) {
        EXPECT_EQ(results[i], std::vector<std::string>{std::to_string(i)});
        EXPECT_EQ(exitCodes[i], i);
    }
}

TEST(ExecuteCommand, LeavesNoDescriptorOpenAndNoChildUnreaped) {
    auto openDescriptors = [] {
        return std::distance(fs::directory_iterator("/proc/self/fd"), fs::directory_iterator());
    };
    const auto before = openDescriptors();
    for (const char* arguments : {"-c 'echo x'", "-c 'exit 4'", "-c 'sleep 30' 2>&1"}) {
        std::vector<std::string> lines;
        int32_t exitCode = -1;
        CSystem::ExecuteCommand("/bin/sh", arguments, lines, exitCode, 200ms);
    }
    int32_t exitCode = -1;
    Lines("/nonexistent/tool", "", exitCode);
    EXPECT_EQ(openDescriptors(), before);
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}
