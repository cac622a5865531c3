// Starting an external program and reading its standard output, without a shell.
//
// Plugins drive outside tools with argument texts into which names chosen by users (volume names,
// for one) are pasted. Handing such a text to /bin/sh would let a name run commands of its own,
// so the text is split into words here, by quoting rules alone, and the program gets those words
// as its argument vector: nothing in a word is expanded, substituted, globbed or redirected. The
// one shell form that callers rely on, a separate word 2>&1, is honoured: it merges the program's
// standard error into the output that is read.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace TLXX::Platform {

struct CCommandLine {
    std::vector<std::string> m_Arguments;
    bool m_MergeStandardError = false;
};

// Splits an argument text into words. Blanks, tabs and line breaks separate words. Inside single
// quotes every character stands for itself; inside double quotes a backslash keeps its meaning
// only before ", \, $ and `; outside quotes a backslash takes the next character literally.
// Quoted and unquoted pieces next to each other form one word, and "" is an empty word. An
// unquoted word 2>&1 is not an argument but sets m_MergeStandardError. Every other character,
// $ ( ) ` ; | & < > * ? ~ included, is ordinary text. False, with the command line unchanged,
// when a quote is not closed or the text ends in a lone backslash.
bool SplitArguments(const std::string& text, CCommandLine& commandLine);

// Exit codes of programs that did not end by themselves, as a shell reports them.
constexpr int EXIT_CODE_NOT_EXECUTABLE = 126;
constexpr int EXIT_CODE_NOT_FOUND = 127;
constexpr int EXIT_CODE_TIMED_OUT = 124;
constexpr int EXIT_CODE_SIGNAL_BASE = 128;

// Runs the program (searched in PATH when it holds no slash) with the given arguments, standard
// input from /dev/null and standard error inherited unless merged, and hands every piece of its
// standard output to the sink until the output ends. Then waits for the program and sets the exit
// code: its exit status; 128 + n when signal n ended it; 127 when the program does not exist; 126
// when it exists but cannot be run; 124 when the time-out ran out first, in which case the
// program and everything it started in its process group are killed; -1 when the program cannot
// be waited for (a process that ignores SIGCHLD has its children reaped for it). The time-out
// counts from the start; milliseconds::max() waits for ever. False only when no process could be
// made at all (no pipe, no memory, too many processes); the exit code is then untouched.
bool RunProgram(const std::string& program, const CCommandLine& commandLine,
                std::chrono::milliseconds timeout,
                const std::function<void(const char* data, size_t size)>& sink, int& exitCode);

} // namespace TLXX::Platform
