// External programs through posix_spawn: an argument vector, a pipe for standard output, and a
// deadline enforced with poll. The child gets its own process group, so that a time-out also ends
// whatever the program started and left holding the pipe.
#include "TlxxProcess_Linux.h"

#include "TlxxNativeHandle_Linux.h"

#include <cerrno>
#include <climits>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string_view>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace TLXX::Platform {
namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// Owns the spawn attributes and file actions for the length of one start.
class CSpawnSetup {
public:
    CSpawnSetup() {
        m_ActionsReady = posix_spawn_file_actions_init(&m_Actions) == 0;
        m_AttributesReady = posix_spawnattr_init(&m_Attributes) == 0;
    }
    CSpawnSetup(const CSpawnSetup&) = delete;
    CSpawnSetup& operator=(const CSpawnSetup&) = delete;
    ~CSpawnSetup() {
        if (m_ActionsReady) {
            posix_spawn_file_actions_destroy(&m_Actions);
        }
        if (m_AttributesReady) {
            posix_spawnattr_destroy(&m_Attributes);
        }
    }

    // Standard output (and standard error when merged) into the pipe, standard input from
    // /dev/null, nothing else inherited. The duplications come first: a service started without
    // descriptors 0 to 2 may have been given the pipe as one of them.
    bool Prepare(int pipeWriteEnd, bool mergeStandardError) {
        if (!m_ActionsReady || !m_AttributesReady) {
            return false;
        }
        sigset_t noSignals, allSignals;
        sigemptyset(&noSignals);
        sigfillset(&allSignals);
        sigdelset(&allSignals, SIGKILL);
        sigdelset(&allSignals, SIGSTOP);
        // The caller's blocked and ignored signals (a service ignores SIGPIPE) are not the
        // program's business; it starts with the default handling of every signal.
        return posix_spawn_file_actions_adddup2(&m_Actions, pipeWriteEnd, STDOUT_FILENO) == 0 &&
               (!mergeStandardError ||
                posix_spawn_file_actions_adddup2(&m_Actions, pipeWriteEnd, STDERR_FILENO) == 0) &&
               posix_spawn_file_actions_addopen(&m_Actions, STDIN_FILENO, "/dev/null", O_RDONLY,
                                                0) == 0 &&
               posix_spawn_file_actions_addclosefrom_np(&m_Actions, STDERR_FILENO + 1) == 0 &&
               posix_spawnattr_setflags(&m_Attributes, POSIX_SPAWN_SETPGROUP |
                                                           POSIX_SPAWN_SETSIGMASK |
                                                           POSIX_SPAWN_SETSIGDEF) == 0 &&
               posix_spawnattr_setpgroup(&m_Attributes, 0) == 0 &&
               posix_spawnattr_setsigmask(&m_Attributes, &noSignals) == 0 &&
               posix_spawnattr_setsigdefault(&m_Attributes, &allSignals) == 0;
    }

    const posix_spawn_file_actions_t* Actions() const { return &m_Actions; }
    const posix_spawnattr_t* Attributes() const { return &m_Attributes; }

private:
    posix_spawn_file_actions_t m_Actions{};
    posix_spawnattr_t m_Attributes{};
    bool m_ActionsReady = false;
    bool m_AttributesReady = false;
};

using Clock = std::chrono::steady_clock;

// Milliseconds left until the deadline, rounded up so that poll never wakes early.
int RemainingMilliseconds(Clock::time_point deadline) {
    const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now());
    if (left.count() <= 0) {
        return 0;
    }
    return left.count() > INT_MAX ? INT_MAX : static_cast<int>(left.count());
}

int ExitCodeOf(int status) {
    if (WIFEXITED(status)) {
        return WEXITSTATUS(status);
    }
    if (WIFSIGNALED(status)) {
        return EXIT_CODE_SIGNAL_BASE + WTERMSIG(status);
    }
    return -1;
}

// Waits for the program; with a deadline, kills its process group when the deadline passes.
// Returns the wait status, or -1 when the program cannot be waited for.
int WaitForProgram(pid_t pid, bool limited, Clock::time_point deadline, bool& timedOut) {
    int status = 0;
    for (;;) {
        const pid_t done = waitpid(pid, &status, limited && !timedOut ? WNOHANG : 0);
        if (done == pid) {
            return status;
        }
        if (done < 0 && errno != EINTR) {
            return -1;
        }
        if (done == 0) {
            // The program closed its output but runs on; look again shortly.
            if (Clock::now() >= deadline) {
                timedOut = true;
                kill(-pid, SIGKILL);
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        }
    }
}

} // namespace

bool SplitArguments(const std::string& text, CCommandLine& commandLine) {
    static constexpr std::string_view escapableInDoubleQuotes = "\"\\$`";
    CCommandLine result;
    std::string word;
    bool inWord = false;
    bool quoted = false; // a quoted or escaped 2>&1 is an ordinary argument
    auto finishWord = [&] {
        if (!inWord) {
            return;
        }
        if (!quoted && word == "2>&1") {
            result.m_MergeStandardError = true;
        } else {
            result.m_Arguments.push_back(word);
        }
        word.clear();
        inWord = false;
        quoted = false;
    };
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (IsBlank(c)) {
            finishWord();
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            if (end == std::string::npos) {
                return false;
            }
            word.append(text, i + 1, end - i - 1);
            quoted = true;
            i = end;
        } else if (c == '"') {
            quoted = true;
            for (++i;; ++i) {
                if (i >= text.size()) {
                    return false;
                }
                if (text[i] == '"') {
                    break;
                }
                if (text[i] == '\\' && i + 1 < text.size() &&
                    escapableInDoubleQuotes.find(text[i + 1]) != std::string_view::npos) {
                    ++i;
                }
                word += text[i];
            }
        } else if (c == '\\') {
            if (i + 1 >= text.size()) {
                return false;
            }
            word += text[++i];
            quoted = true;
        } else {
            word += c;
        }
    }
    finishWord();
    commandLine = std::move(result);
    return true;
}

bool RunProgram(const std::string& program, const CCommandLine& commandLine,
                std::chrono::milliseconds timeout,
                const std::function<void(const char* data, size_t size)>& sink, int& exitCode) {
    // A time-out beyond what the clock can count is no limit at all.
    const Clock::time_point start = Clock::now();
    const bool limited = timeout < std::chrono::duration_cast<std::chrono::milliseconds>(
                                       Clock::time_point::max() - start);
    const Clock::time_point deadline = limited ? start + timeout : Clock::time_point::max();

    int pipeEnds[2];
    if (pipe2(pipeEnds, O_CLOEXEC) != 0) {
        return false;
    }
    CNativeHandle readEnd(pipeEnds[0]);
    CNativeHandle writeEnd(pipeEnds[1]);

    std::vector<char*> argv;
    argv.push_back(const_cast<char*>(program.c_str()));
    for (const std::string& argument : commandLine.m_Arguments) {
        argv.push_back(const_cast<char*>(argument.c_str()));
    }
    argv.push_back(nullptr);

    pid_t pid = 0;
    int spawnError = 0;
    {
        CSpawnSetup setup;
        if (!setup.Prepare(writeEnd.Get(), commandLine.m_MergeStandardError)) {
            return false;
        }
        spawnError = posix_spawnp(&pid, program.c_str(), setup.Actions(), setup.Attributes(),
                                  argv.data(), environ);
    }
    writeEnd.Close();
    switch (spawnError) {
    case 0:
        break;
    case ENOENT:
    case ENOTDIR:
        exitCode = EXIT_CODE_NOT_FOUND;
        return true;
    case EACCES:
    case EPERM:
    case ENOEXEC:
    case EISDIR:
    case ELOOP:
    case ENAMETOOLONG:
    case ETXTBSY:
        exitCode = EXIT_CODE_NOT_EXECUTABLE;
        return true;
    default:
        return false;
    }

    bool timedOut = false;
    char buffer[16384];
    for (;;) {
        if (limited) {
            pollfd ready{readEnd.Get(), POLLIN, 0};
            const int polled = poll(&ready, 1, RemainingMilliseconds(deadline));
            if (polled < 0 && errno == EINTR) {
                continue;
            }
            // Without poll the deadline cannot be kept; end the program as on a time-out.
            if (polled <= 0) {
                timedOut = true;
                kill(-pid, SIGKILL);
                break;
            }
        }
        const ssize_t got = read(readEnd.Get(), buffer, sizeof buffer);
        if (got < 0 && errno == EINTR) {
            continue;
        }
        if (got <= 0) {
            break;
        }
        sink(buffer, static_cast<size_t>(got));
    }
    readEnd.Close();

    const int status = WaitForProgram(pid, limited, deadline, timedOut);
    exitCode = timedOut ? EXIT_CODE_TIMED_OUT : status < 0 ? -1 : ExitCodeOf(status);
    return true;
}

} // namespace TLXX::Platform
