// The fixtures of the service-level tests: the service host from an install tree whose default
// settings start the core with the test plugin, and the installed service with one family's plugin
// behind the core on a simulated machine.
#pragma once

#include "ChildProcess.h"
#include "Loopback.h"
#include "SmartArraySimulator.h"
#include "Sqlite3Shell.h"
#include "TempFolder.h"
#include "TlxIniFile.h"

#include <boost/filesystem.hpp>
#include <gtest/gtest.h>
#include <rapidjson/document.h>

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace ServiceTests {

namespace fs = boost::filesystem;
using namespace std::chrono_literals;

// Folders of a tree on small file systems of their own that outlive the service's runs: a holder
// keeps a mount namespace with a tmpfs at each folder, which every start of the service enters,
// and in which the test fills a folder, empties it again, and makes it read-only and writable
// again. The test reaches the folders' files through the holder's /proc root. A folder's files
// of before are copied onto its tmpfs as they are (a symbolic link stays one).
class CHeldFolders {
public:
    CHeldFolders() = default;
    CHeldFolders(const CHeldFolders&) = delete;
    CHeldFolders& operator=(const CHeldFolders&) = delete;
    ~CHeldFolders() {
        if (m_Holder > 0) {
            kill(m_Holder, SIGKILL);
            waitpid(m_Holder, nullptr, 0);
        }
    }

    // A tmpfs of that size ("4m") at each folder, which ready (a file the holder makes) says is
    // there; false where the system allows no mount namespace.
    bool Hold(const std::vector<fs::path>& folders, const std::string& size,
              const fs::path& ready) {
        std::string script =
            "set -e\n"
            "size=\"$1\"; ready=\"$2\"; shift 2\n"
            "for folder; do\n"
            "  mkdir -p \"$folder.before\"; cp -a \"$folder/.\" \"$folder.before/\"\n"
            "  mount -t tmpfs -o size=\"$size\",mode=0700 vxtest-held \"$folder\"\n"
            "  cp -a \"$folder.before/.\" \"$folder/\"; rm -rf \"$folder.before\"\n"
            "done\n"
            ": > \"$ready\"\n"
            "exec sleep 3600\n";
        std::vector<std::string> words{"/usr/bin/unshare",
                                       "--mount",
                                       "--propagation",
                                       "private",
                                       "/bin/sh",
                                       "-c",
                                       script,
                                       "sh",
                                       size,
                                       ready.string()};
        for (const fs::path& folder : folders)
            words.push_back(folder.string());
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        if (posix_spawn(&m_Holder, argv[0], nullptr, nullptr, argv.data(), environ) != 0) {
            m_Holder = -1;
            return false;
        }
        while (!fs::exists(ready)) {
            if (waitpid(m_Holder, nullptr, WNOHANG) == m_Holder) {
                m_Holder = -1;
                return false;
            }
            std::this_thread::sleep_for(10ms);
        }
        return true;
    }

    // The words that run the program in the holder's mount namespace.
    std::vector<std::string> Entering(const std::string& program) const {
        return {"/usr/bin/nsenter", "--mount=/proc/" + std::to_string(m_Holder) + "/ns/mnt", "--",
                program};
    }

    // The path as the holder sees it.
    fs::path Held(const fs::path& path) const {
        return fs::path("/proc/" + std::to_string(m_Holder) + "/root") / path;
    }

    // Makes the folder's file system read-only, or writable again; false when it did not change.
    bool ReadOnly(const fs::path& folder, bool readOnly) const {
        std::vector<std::string> words = Entering("/bin/mount");
        words.insert(words.end(), {"-o", readOnly ? "remount,ro" : "remount,rw", folder.string()});
        int status = -1;
        VxTest::OutputWithErrors(words, status);
        return status == 0;
    }

    // Fills the file system of the file with it, until a write fails for want of room.
    static void Fill(const fs::path& file) {
        const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        ASSERT_GE(fd, 0);
        const std::string block(4096, 'x');
        while (::write(fd, block.data(), block.size()) > 0) {
        }
        const int error = errno;
        ::close(fd);
        ASSERT_EQ(error, ENOSPC);
    }

    pid_t m_Holder = -1;
};

class ServiceTest : public ::testing::Test {
protected:
    void SetUp() override {
        NewTree();
        PlaceProgram();
        std::ifstream fixture(PLGTEST_FIXTURES "/basic.json");
        std::ofstream(m_Root / "bin" / "plgtest.json") << fixture.rdbuf();
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=plgtest\n";
        // The installed settings, on a port of the test's own.
        std::ifstream installed(VX_SOURCE_DIR "/Dispatcher/Install/vxloader.ini");
        std::ostringstream settings;
        settings << installed.rdbuf();
        std::string text = settings.str();
        const std::string port = "Port=3173";
        text.replace(text.find(port), port.size(), "Port=" + std::to_string(VxTest::FreePort()));
        const std::string restPort = "RESTPort=\n";
        text.replace(text.find(restPort), restPort.size(),
                     "RESTPort=" + std::to_string(VxTest::FreePort()) + "\n");
        // The caller administers the service by its own group, root or not.
        if (const group* own = ::getgrgid(::getgid()))
            text.replace(text.find("[vxloader]\n"), 11,
                         "[vxloader]\nRaidAdminGroup=" + std::string(own->gr_name) + "\n");
        std::ofstream(m_Root / "bin" / "vxloader.ini") << text;
        // The start page's shortcut, which the service points at its port: without it the
        // settings do not read whole, and the first start stores no key and certificate.
        fs::copy_file(VX_SOURCE_DIR "/Dispatcher/Install/Velmaris Corvane Start.url",
                      m_Root / "Velmaris Corvane Start.url");
        std::ofstream(m_Root / "DBG" / "trace.ini")
            << "[Trace]\n_FileTrace=1\nvxcore=0x13\nvxloader=0x20\n";
    }

    // The service host, the command line and the service's libraries of the build in the tree,
    // with the libraries given besides.
    void PlaceProgram(const std::vector<std::string>& more = {}) const {
        const fs::path build = std::getenv("VX_BUILD_DIR");
        // The host finds its install root through /proc/self/exe, so it is placed in the tree (a
        // hard link serves: the kernel names the path it was started by).
        VxTest::PlaceBuilt(build.string() + "/vxservice", m_Root.string() + "/vxservice");
        VxTest::PlaceBuilt(build.string() + "/vxshell", m_Root.string() + "/vxshell");
        std::vector<std::string> libraries{"vxloader.so", "vxbase.so",   "vxstore.so", "vxcore.so",
                                           "vxplugin.so", "vxbasex.so",  "plgtest.so", "vxweb.so",
                                           "vxverbs.so",  "vxsnmpsrc.so"};
        libraries.insert(libraries.end(), more.begin(), more.end());
        for (const std::string& library : libraries)
            VxTest::PlaceBuilt((build / "bin" / library).string(),
                               (m_Root / "bin" / library).string());
    }

    // An empty tree of the test's own, with its folders of settings and of trace files.
    void NewTree() {
        // LeakSanitizer's stop-the-world tracer crashes now and then at the exit of a service whose
        // HTTP library threads are still winding down, which turns a clean stop into exit code 1.
        // The service's modules are searched for leaks by the tests that run them in-process.
        const char* sanitizer = std::getenv("ASAN_OPTIONS");
        ::setenv("ASAN_OPTIONS",
                 ((sanitizer != nullptr && *sanitizer != '\0' ? std::string(sanitizer) + ":" : "") +
                  "detect_leaks=0")
                     .c_str(),
                 1);
        m_Temp.emplace("vxcore-service");
        m_Root = m_Temp->Path().string();
        fs::create_directories(m_Root / "bin");
        fs::create_directories(m_Root / "DBG");
        m_Temp->Roomy("logs");
    }

    void TearDown() override {
        if (m_Pid > 0) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, nullptr, 0);
        }
        m_Temp.reset();
    }

    // Waits for a condition the service brings (a scan of the plugin, a receiver's pass); the bound
    // only keeps a regression from hanging the run.
    static bool Await(const std::function<bool()>& condition,
                      std::chrono::steady_clock::duration limit = 90s) {
        for (const auto end = std::chrono::steady_clock::now() + limit;
             std::chrono::steady_clock::now() < end; std::this_thread::sleep_for(100ms)) {
            if (condition())
                return true;
        }
        return false;
    }

    // Everything the trace files hold.
    std::string Trace() const {
        std::string all;
        boost::system::error_code error;
        for (fs::recursive_directory_iterator it(m_Root / "logs", error), end; !error && it != end;
             it.increment(error)) {
            std::ifstream in(it->path().string());
            std::ostringstream text;
            text << in.rdbuf();
            all += text.str();
        }
        return all;
    }

    bool TraceShows(const std::string& text, std::chrono::seconds limit) const {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Trace().find(text) != std::string::npos) {
                return true;
            }
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    // The exit code, or -1 when the program did not exit normally within the limit.
    int WaitForExit(std::chrono::seconds limit) {
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (std::chrono::steady_clock::now() < end) {
            if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
                m_Pid = -1;
                return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
            }
            std::this_thread::sleep_for(50ms);
        }
        return -1;
    }

    // Starts the service, its output into the tree, with the variables given ("NAME=value") in
    // its environment besides the test's own.
    void StartService(const std::vector<std::string>& variables = {}) {
        std::string service = (m_Root / "vxservice").string();
        if (m_Held.m_Holder > 0) {
            // In the mount namespace of the held folders, every start of the test.
            ASSERT_TRUE(variables.empty() && m_SoftDescriptors == 0 && !m_bOwnTmp);
            ASSERT_TRUE(SpawnService(m_Held.Entering(service)));
            return;
        }
        // With m_SoftDescriptors the service starts with that soft limit of descriptors, as
        // systemd or a login shell starts it, and with m_HardDescriptors that hard limit, which
        // its own soft limit cannot pass; prlimit runs it in its own process.
        std::vector<std::string> words{service};
        if (m_SoftDescriptors != 0) {
            words = {"/usr/bin/prlimit",
                     "--nofile=" + std::to_string(m_SoftDescriptors) + ":" +
                         (m_HardDescriptors == 0 ? "" : std::to_string(m_HardDescriptors)),
                     "--", service};
        }
        // With m_bNoFileOverride a service started by root runs without the capabilities that
        // read and write past a file's mode (CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH), as a service
        // account does: a file of mode 000 is then unreadable to it.
        if (m_bNoFileOverride && ::geteuid() == 0) {
            words.insert(words.begin(),
                         {"/usr/bin/setpriv", "--inh-caps=-dac_override,-dac_read_search",
                          "--bounding-set=-dac_override,-dac_read_search", "--"});
        }
        std::vector<std::string> settings = variables;
        // With m_bOwnTmp the service runs in a mount namespace of its own whose /tmp is a folder
        // of the tree, the tree keeping its place: pam_wrapper keeps its services in one of a few
        // /tmp/pam.X folders and takes another process's folder for a stale one now and then, so
        // a service that meets no other program's folder need not take turns with the other
        // programs that log in through pam_wrapper. The variables are the service's alone (a
        // library they preload is none of the tools' that make the namespace).
        if (m_bOwnTmp) {
            words.insert(words.begin(), settings.begin(), settings.end());
            words.insert(words.begin(), "/usr/bin/env");
            settings.clear();
            const std::string script =
                "set -e\n"
                "own=\"$1/own-tmp\"; shift\n"
                "mkdir -p \"$own\"; chmod 1777 \"$own\"\n"
                "case \"$own\" in /tmp/*)\n"
                "  top=\"${own#/tmp/}\"; top=\"${top%%/*}\"\n"
                "  mkdir -p \"$own/$top\"; mount --rbind \"/tmp/$top\" \"$own/$top\";;\n"
                "esac\n"
                "mount --rbind \"$own\" /tmp\n"
                "exec \"$@\"\n";
            words.insert(words.begin(), {"/usr/bin/unshare", "--mount", "--propagation", "private",
                                         "/bin/sh", "-c", script, "sh", m_Root.string()});
        }
        std::vector<char*> envp;
        for (std::string& variable : settings)
            envp.push_back(variable.data());
        for (char** e = environ; *e != nullptr; ++e)
            envp.push_back(*e);
        envp.push_back(nullptr);
        ASSERT_TRUE(SpawnService(words, envp.data()));
    }

    // Starts the service in a mount namespace of its own whose /dev holds the host's nodes that
    // the service uses and the tree's socket "syslog" as /dev/log (a syslog daemon of the test's
    // own, CSyslogDaemon), inside the held folders' namespace while there are; false where the
    // system allows no mount namespace. The shell lines of before run in the namespace before the
    // service starts (with the tree's root as $1), and the words of prefix go before the service's
    // program. The host's /dev stays as it is.
    bool StartWithOwnDevLog(const std::string& before = {}, const std::string& prefix = {}) {
        int status = -1;
        VxTest::OutputWithErrors(
            {"/usr/bin/unshare", "--mount", "--propagation", "private", "true"}, status);
        if (status != 0)
            return false;
        const std::string script =
            "set -e\n"
            "host=\"$1/hostdev\"; mkdir -p \"$host\"; mount --rbind /dev \"$host\"\n"
            "mount -t tmpfs -o mode=0755 vxtest-dev /dev\n"
            "for node in null zero full random urandom tty; do\n"
            "  [ -e \"$host/$node\" ] || continue\n"
            "  : > /dev/$node; mount --bind \"$host/$node\" /dev/$node\n"
            "done\n"
            "mkdir /dev/pts /dev/shm\n"
            "mount --rbind \"$host/pts\" /dev/pts; mount --rbind \"$host/shm\" /dev/shm\n"
            "ln -s pts/ptmx /dev/ptmx; ln -s /proc/self/fd /dev/fd\n"
            "ln -s /proc/self/fd/0 /dev/stdin; ln -s /proc/self/fd/1 /dev/stdout\n"
            "ln -s /proc/self/fd/2 /dev/stderr\n"
            "ln -s \"$1/syslog\" /dev/log\n"
            "umount -l \"$host\"\n" +
            before + "exec " + prefix + " \"$1/vxservice\"\n";
        std::vector<std::string> words{"/usr/bin/unshare", "--mount", "--propagation", "private",
                                       "/bin/sh",          "-c",      script,          "sh",
                                       m_Root.string()};
        if (m_Held.m_Holder > 0) {
            std::vector<std::string> entering = m_Held.Entering(words.front());
            words.erase(words.begin());
            words.insert(words.begin(), entering.begin(), entering.end());
        }
        return SpawnService(words);
    }

    // Starts the program of the first word, with the others as its arguments and that
    // environment, as the service: its output goes to the tree's service.out and its process is
    // m_Pid. False when it did not start.
    bool SpawnService(std::vector<std::string> words, char* const* envp = environ) {
        std::vector<char*> argv;
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        const std::string output = (m_Root / "service.out").string();
        posix_spawn_file_actions_addopen(&actions, 1, output.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                         0600);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        const int spawned = posix_spawn(&m_Pid, argv[0], &actions, nullptr, argv.data(), envp);
        posix_spawn_file_actions_destroy(&actions);
        return spawned == 0;
    }

    // Runs the command line with the arguments; its exit code, or -1 when it did not end within
    // the limit (it is killed then). pid, when given, holds its process while it runs.
    int Shell(const std::vector<std::string>& args, std::chrono::seconds limit = 60s,
              std::atomic<pid_t>* pid = nullptr) {
        std::string program = (m_Root / "vxshell").string();
        std::vector<std::string> words = args;
        std::vector<char*> argv{program.data()};
        for (std::string& word : words)
            argv.push_back(word.data());
        argv.push_back(nullptr);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        pid_t shell = -1;
        const int spawned =
            posix_spawn(&shell, program.c_str(), &actions, nullptr, argv.data(), environ);
        posix_spawn_file_actions_destroy(&actions);
        if (spawned != 0)
            return -1;
        if (pid != nullptr)
            *pid = shell;
        const auto end = std::chrono::steady_clock::now() + limit;
        int status = 0;
        while (waitpid(shell, &status, WNOHANG) != shell) {
            if (std::chrono::steady_clock::now() > end) {
                kill(shell, SIGKILL);
                waitpid(shell, &status, 0);
                return -1;
            }
            std::this_thread::sleep_for(10ms);
        }
        if (pid != nullptr)
            *pid = -1;
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // What the command line prints for the arguments; status takes its exit code.
    std::string ShellOutput(const std::vector<std::string>& args, int* status = nullptr) const {
        std::vector<std::string> command{(m_Root / "vxshell").string()};
        command.insert(command.end(), args.begin(), args.end());
        int code = -1;
        std::string output = VxTest::Output(command, code);
        if (status != nullptr)
            *status = code;
        return output;
    }

    // The test plugin's state file with the first place of part replaced.
    void ChangeMachine(const std::string& part, const std::string& replacement) const {
        const fs::path machine = m_Root / "bin" / "plgtest.json";
        std::string fixture = Read(machine);
        ASSERT_NE(fixture.find(part), std::string::npos) << part;
        fixture.replace(fixture.find(part), part.size(), replacement);
        std::ofstream(machine.string()) << fixture;
    }

    // The test plugin's logical drives may cancel a consistency check on a schedule, so that the
    // core offers tasks for them beside the adapter's patrol read.
    void ScheduleTheChecksCancel() const {
        ChangeMachine("\"events\": []",
                      R"("confirmations": [{"operation": "OP_CANCEL_CHECK", "type": 1,
                                            "intervalStartable": true}],
                         "events": [])");
    }

    // The port the test's clients reach the service on: m_ServedPort, or the one the settings
    // name (a test that gives the service a port it does not take names the one it falls back
    // to).
    std::string ServedPort() const {
        return m_ServedPort.empty() ? Setting("vxloader.ini", "vxloader", "Port") : m_ServedPort;
    }

    // The restart of an administrator who does not wait: a kill spares the test the dispatcher's
    // hold of a stop in the first seconds after a start (the settings files hold every change a
    // client was told was done).
    void Kill() {
        kill(m_Pid, SIGKILL);
        WaitForExit(60s);
    }

    // Sets keys of a section of a settings file in bin, as an administrator edits the file.
    void SetKeys(const std::string& file, const std::string& section,
                 const std::vector<std::pair<std::string, std::string>>& keys) const {
        TLX::INI_Files::CIniFile ini;
        ini.Lock(m_Root / "bin" / file, 2000);
        for (const auto& [key, value] : keys)
            ini[section][key].SetValue(value);
        ini.Flush(2000);
    }

    // Sets keys of the dispatcher's section, as an administrator edits the file.
    void SetLoaderKeys(const std::vector<std::pair<std::string, std::string>>& keys) const {
        SetKeys("vxloader.ini", "vxloader", keys);
    }

    // What the service said on its console.
    std::string Console() const { return Read(m_Root / "service.out"); }

    // The line the console holds with that text, without the service's name in front; empty when
    // it holds none.
    std::string ConsoleLine(const std::string& part) const {
        std::istringstream lines(Console());
        for (std::string line; std::getline(lines, line);)
            if (line.find(part) != std::string::npos)
                return line.substr(line.rfind("vxservice: ", 0) == 0 ? 11 : 0);
        return {};
    }

    // Whether the system event log holds an entry with the text: the service's own store, which
    // the writer that sends each entry to syslog feeds with the same text.
    bool SystemLogHolds(const std::string& text) const {
        return Read(m_Root / "bin" / "vxsystemlog.evt").find(text) != std::string::npos;
    }

    // Waits until the command line lists the service's objects.
    // A REST read below the Marvell adapter's resource, by the adapter number its row holds.
    std::string MarvellAdapterRead(const std::string& below, const std::string& token) const {
        const std::string adapter =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(),
                                    "SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE PRODUCT = "
                                    "'MIRAB KR200';\n")
                .output;
        EXPECT_FALSE(adapter.empty());
        const std::string read =
            Https("/api/v1/adapters/" + adapter.substr(0, adapter.find('\n')) + below,
                  {"-H", "Authorization: Bearer " + token});
        EXPECT_EQ(read.substr(read.rfind('\n', read.size() - 2) + 1), "200\n") << read;
        return read;
    }

    // The Marvell plugin beside the test plugin in the tree, as a package of it installs it.
    void InstallMarvellPlugin() const {
        const fs::path build = std::getenv("VX_BUILD_DIR");
        VxTest::PlaceBuilt((build / "bin" / "plgchipraid.so").string(),
                           (m_Root / "bin" / "plgchipraid.so").string());
        std::ofstream(m_Root / "bin" / "vxcore.ini")
            << "[Libraries]\nLibrary=plgtest\nLibrary=plgchipraid\n";
    }

    bool Operational(std::chrono::seconds limit = 60s) {
        const auto end = std::chrono::steady_clock::now() + limit;
        while (std::chrono::steady_clock::now() < end) {
            if (Shell({"-l"}, limit) == 0)
                return true;
            std::this_thread::sleep_for(100ms);
        }
        return false;
    }

    std::string Read(const fs::path& file) const {
        std::ifstream in(file.string(), std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    std::string Setting(const std::string& file, const std::string& section,
                        const std::string& key) const {
        TLX::INI_Files::CIniFile ini;
        ini.Read(InService(m_Root / "bin" / file), 2000);
        std::string value;
        ini[section][key].GetValue(value, "");
        return value;
    }

    // curl through the service port, trusting the certificate the first start made; the answer's
    // body with the status on a line of its own after it.
    std::string Https(const std::string& path, const std::vector<std::string>& more,
                      int limitSeconds = 20) const {
        const fs::path trusted = m_Root / "trusted.pem";
        if (!fs::exists(trusted) && !m_bAnyCertificate) {
            std::string certificate = Setting("vxloader.ini", "vxloader", "SslCA");
            std::replace(certificate.begin(), certificate.end(), '|', '\n');
            std::ofstream(trusted.string()) << certificate;
        }
        const std::string port = ServedPort();
        std::string command =
            "curl -sS --max-time " + std::to_string(limitSeconds) +
            " --noproxy '*' --resolve localhost:" + port + ":127.0.0.1 " +
            (m_bAnyCertificate ? std::string("-k") : "--cacert '" + trusted.string() + "'") +
            " -w '\n%{http_code}\n'";
        for (const std::string& argument : more)
            command += " '" + argument + "'";
        command += " 'https://localhost:" + port + path + "' 2>&1";
        std::string answer;
        if (FILE* output = ::popen(command.c_str(), "r")) {
            char buffer[4096];
            for (std::size_t got; (got = std::fread(buffer, 1, sizeof(buffer), output)) > 0;)
                answer.append(buffer, got);
            ::pclose(output);
        }
        return answer;
    }

    // A JSON Web Token that the installation's key of that name (AdminKey, UserKey) signs for the
    // issuer, for five minutes (python3-jwt makes it).
    std::string SignedToken(const std::string& keyName = "AdminKey",
                            const std::string& issuer = "PLMO_CLIENT_UNATT") const {
        const std::string key = Setting("vxweb.ini", "JWT", keyName);
        const std::string sign =
            "/usr/bin/python3 -c 'import jwt, sys, time; print(jwt.encode({\"iss\": sys.argv[2], "
            "\"exp\": int(time.time()) + 300}, sys.argv[1], algorithm=\"HS256\"))' " +
            key + " " + issuer;
        std::string jwt;
        if (FILE* output = ::popen(sign.c_str(), "r")) {
            char buffer[1024] = {};
            jwt = std::fgets(buffer, sizeof(buffer), output) != nullptr ? buffer : "";
            ::pclose(output);
        }
        jwt.erase(jwt.find_last_not_of("\n") + 1);
        return jwt;
    }

    // The answer to a login with the token through the service port, as Https gives it.
    std::string TokenLogin(const std::string& jwt,
                           const std::string& client = "PLMO_CLIENT_UNATT") const {
        return Https("/api/v1/authJwt", {"-H", "Content-Type: application/x-www-form-urlencoded",
                                         "--data", "jwt=" + jwt + "&client_id=" + client});
    }

    // The session's token in a login's answer; empty when none opened.
    static std::string AccessToken(const std::string& answer) {
        const std::string member = "\"access_token\":\"";
        const std::size_t at = answer.find(member);
        if (at == std::string::npos)
            return {};
        return answer.substr(at + member.size(),
                             answer.find('"', at + member.size()) - at - member.size());
    }

    // A session of the REST interface through the service port, opened with a token that the
    // installation's administrator key signs; empty when none opened.
    std::string RestSession() const { return AccessToken(TokenLogin(SignedToken())); }

    // A REST request through a session of the administrator key, which is opened into token when
    // it holds none: the body, then the status on a line of its own.
    std::string RestThrough(std::string& token, const std::string& method, const std::string& path,
                            const std::string& body = {}) const {
        if (token.empty())
            Await([&] { return !(token = RestSession()).empty(); });
        std::vector<std::string> more{"-X", method, "-H", "Authorization: Bearer " + token};
        if (!body.empty())
            more.insert(more.end(), {"-H", "Content-Type: application/json", "--data", body});
        return Https("/api/v1" + path, more);
    }

    // The path as the service sees it: through the holder of the held folders while there are.
    fs::path InService(const fs::path& path) const {
        return m_Held.m_Holder > 0 ? m_Held.Held(path) : path;
    }

    std::optional<VxTest::TempFolder> m_Temp;

    fs::path m_Root;
    pid_t m_Pid = -1;
    rlim_t m_SoftDescriptors = 0;
    rlim_t m_HardDescriptors = 0;
    bool m_bOwnTmp = false;
    bool m_bNoFileOverride = false;
    std::string m_ServedPort;
    // Https trusts whatever certificate the service serves (one made for a run only).
    bool m_bAnyCertificate = false;
    // Folders of the tree on small file systems of their own (CHeldFolders::Hold), ended after
    // the service, as the fixture goes.
    CHeldFolders m_Held;
};

// A syslog daemon of the test's own: a datagram socket at a path, which takes no entry until the
// gate says so and then every one, in their order.
class CSyslogDaemon {
public:
    CSyslogDaemon() = default;
    CSyslogDaemon(const CSyslogDaemon&) = delete;
    CSyslogDaemon& operator=(const CSyslogDaemon&) = delete;
    ~CSyslogDaemon() { Stop(); }

    // Opens the socket at the path; false when it cannot be made.
    bool Listen(
        const fs::path& path, std::function<bool()> gate = [] { return true; }) {
        m_Socket = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        if (m_Socket < 0)
            return false;
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string name = path.string();
        if (name.size() >= sizeof address.sun_path)
            return false;
        std::memcpy(address.sun_path, name.c_str(), name.size() + 1);
        if (::bind(m_Socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0)
            return false;
        m_Path = path;
        m_Receiver = std::thread([this, gate = std::move(gate)] {
            while (!m_Stop && !gate())
                std::this_thread::sleep_for(50ms);
            while (!m_Stop) {
                pollfd ready{m_Socket, POLLIN, 0};
                if (::poll(&ready, 1, 100) <= 0)
                    continue;
                char buffer[4096];
                const ssize_t got = ::recv(m_Socket, buffer, sizeof buffer, 0);
                if (got > 0) {
                    const std::lock_guard<std::mutex> lock(m_Lock);
                    m_Received.emplace_back(buffer, static_cast<std::size_t>(got));
                }
            }
        });
        return true;
    }

    // The daemon goes away: its socket is closed and removed. What it received stays, unless it is
    // to be forgotten.
    void Stop(bool forget = true) {
        m_Stop = true;
        if (m_Receiver.joinable())
            m_Receiver.join();
        if (m_Socket >= 0)
            ::close(m_Socket);
        m_Socket = -1;
        m_Stop = false;
        if (forget) {
            const std::lock_guard<std::mutex> lock(m_Lock);
            m_Received.clear();
        }
        if (!m_Path.empty()) {
            boost::system::error_code error;
            fs::remove(m_Path, error);
        }
    }

    std::vector<std::string> Received() const {
        const std::lock_guard<std::mutex> lock(m_Lock);
        return m_Received;
    }

private:
    fs::path m_Path;
    int m_Socket = -1;
    std::atomic<bool> m_Stop{false};
    std::thread m_Receiver;
    mutable std::mutex m_Lock;
    std::vector<std::string> m_Received;
};

// The service with a syslog daemon of the test's own (ServiceTest::StartWithOwnDevLog).
class SyslogWitnessTest : public ServiceTest {
protected:
    void TearDown() override {
        StopListening();
        ServiceTest::TearDown();
    }

    // Closes the daemon's socket and forgets what it received; Listen opens it again.
    void StopListening() { m_Daemon.Stop(); }

    // The daemon's socket, which takes no entry until the gate says so and then every one.
    void Listen(std::function<bool()> gate = [] { return true; }) {
        ASSERT_TRUE(m_Daemon.Listen(m_Root / "syslog", std::move(gate)));
    }

    std::vector<std::string> Received() const { return m_Daemon.Received(); }

    CSyslogDaemon m_Daemon;
};

// The sanitizer runtime that the program needs, by its soname ("libasan.so.8"); empty for a
// program built without one.
inline std::string SanitizerRuntime(const std::string& program) {
    int status = -1;
    std::istringstream lines(VxTest::Output({VX_OBJDUMP, "-p", program}, status));
    for (std::string line; std::getline(lines, line);) {
        std::istringstream words(line);
        std::string tag, needed;
        if (words >> tag >> needed && tag == "NEEDED" &&
            (needed.rfind("libasan.so", 0) == 0 || needed.rfind("libtsan.so", 0) == 0))
            return needed;
    }
    return {};
}

// The installed service on a simulated machine, one family's plugin behind the core as it runs on
// the hardware: the system roots' stand-in, preloaded into the service, points its /sys and /dev
// at the machine's tree (the controller simulator's, which also holds the other families' PCI
// functions, unless a test names another), and a family's device nodes' stand-in answers the
// plugin's ioctls from its simulator's state.
inline std::string Shown(const std::string& listing, const std::string& name);
inline std::vector<std::string> LoggedLines(const std::string& log, int eventId);

class FamilyServiceTest : public ServiceTest {
protected:
    // Whether the event log came to hold the service's start record (10921). The file logger may
    // write it after the service answers, so a count of the events taken before it would count
    // the start among the events that a change brings.
    bool StartLogged() const {
        const fs::path log = m_Root / "storage" / "RAIDLog.xml";
        return Await([&] { return Read(log).find("EventID=\"10921\"") != std::string::npos; });
    }

    // The family's plugin, alone behind the core, with the settings given.
    void Install(const std::string& plugin, const std::string& settings) {
        const fs::path build = std::getenv("VX_BUILD_DIR");
        VxTest::PlaceBuilt((build / "bin" / (plugin + ".so")).string(),
                           (m_Root / "bin" / (plugin + ".so")).string());
        std::ofstream(m_Root / "bin" / "vxcore.ini") << "[Libraries]\nLibrary=" << plugin << "\n";
        std::ofstream(m_Root / "bin" / (plugin + ".ini")) << "[Settings]\nPollInterval=2\n"
                                                          << settings;
    }

    // Starts the service on the machine that the tree shows: the system roots' stand-in points
    // its /sys and /dev at the tree, and the device nodes' stand-ins given (their files among the
    // tests' stand-ins) answer its ioctls, with the settings of the environment given. A
    // sanitizer's runtime must be the first library of the process, ahead of every preloaded one
    // (AddressSanitizer refuses to run otherwise): it comes first in the list, so the plugin's
    // calls pass its interceptors, which check their memory, then the stand-ins, then the C
    // library. The stand-ins need the system services library of the tree.
    void StartOnMachine(const std::filesystem::path& tree, const std::vector<std::string>& standIns,
                        const std::vector<std::pair<std::string, std::string>>& environment) {
        const std::string runtime = SanitizerRuntime((m_Root / "vxservice").string());
        std::string preload =
            (runtime.empty() ? "" : runtime + ":") + (m_StandIns / "system_roots.so").string();
        for (const std::string& standIn : standIns)
            preload += ":" + (m_StandIns / standIn).string();
        const char* loaderPath = std::getenv("LD_LIBRARY_PATH");
        const std::string saved = loaderPath != nullptr ? loaderPath : "";
        ::setenv("LD_PRELOAD", preload.c_str(), 1);
        ::setenv("LD_LIBRARY_PATH", (m_Root / "bin").c_str(), 1);
        ::setenv("VX_STAND_IN_TREE", tree.c_str(), 1);
        for (const auto& [name, value] : environment)
            ::setenv(name.c_str(), value.c_str(), 1);
        StartService();
        ::unsetenv("LD_PRELOAD");
        ::unsetenv("VX_STAND_IN_TREE");
        for (const auto& [name, value] : environment)
            ::unsetenv(name.c_str());
        if (loaderPath != nullptr)
            ::setenv("LD_LIBRARY_PATH", saved.c_str(), 1);
        else
            ::unsetenv("LD_LIBRARY_PATH");
    }

    // On the Smart Array simulator's machine, its stand-in answering the controllers' ioctls.
    void StartWithStandIn() {
        StartOnMachine(m_Sim.Tree().Root(), {"smartarray_ioctl.so"},
                       {{"SMARTARRAY_IOCTL_STATE", m_Sim.StateFile().string()}});
    }

    // On the machine of the Smart Array simulator's tree, for a family whose vendor's software
    // has a stand-in of its own.
    void StartOnTree() { StartOnMachine(m_Sim.Tree().Root(), {}, {}); }

    // The addresses of the tree's objects of a kind ("Disk"), in tree order.
    std::vector<std::string> Addresses(const std::string& kind) {
        std::vector<std::string> found;
        const std::string tree = ShellOutput({"-l"});
        const std::regex line("([0-9a-f]+/[0-9]+): " + kind);
        for (auto it = std::sregex_iterator(tree.begin(), tree.end(), line);
             it != std::sregex_iterator(); ++it)
            found.push_back((*it)[1]);
        return found;
    }

    // The first line of a query's answer from the database.
    std::string Row(const std::string& query) const {
        const std::string output =
            VxStoreTest::runSqlite3((m_Root / "vxstore.db").string(), query + ";\n").output;
        return output.substr(0, output.find('\n'));
    }

    // One object, field by field: what the simulator holds, the command line's listing, the REST
    // answer and the database row. The command line shows the value followed by its unit (" MB")
    // where the field has one.
    struct Field {
        Field(std::string simulatedValue, std::string shellName, std::string restName,
              std::string columnName, std::string shellUnit = {})
            : simulated(std::move(simulatedValue)), shell(std::move(shellName)),
              rest(std::move(restName)), column(std::move(columnName)), unit(std::move(shellUnit)) {
        }
        std::string simulated, shell, rest, column, unit;
    };
    void Compare(const std::string& what, const std::string& listing, const std::string& answer,
                 const std::string& table, const std::string& where,
                 const std::vector<Field>& fields) const;

    // The plugin's poll interval (its library's name, the name REST lists it by) set through the
    // command line and then through REST: each reaches the plugin's settings file, its listing,
    // the REST read and its row.
    void SetsPollIntervalOnEveryPath(const std::string& library, const std::string& name,
                                     const std::string& token);

    // A drive that offers no operation: the operation through the command line and a locate of
    // the drive's REST resource ("/api/v1/adapters/N/pds/M") are refused.
    void RefusesOperations(const std::string& address, const std::string& operation,
                           const std::string& resource, const std::string& token) {
        int status = -1;
        const std::string shell = ShellOutput({"-e", address, operation, "-quiet"}, &status);
        EXPECT_NE(status, 0) << shell;
        const std::string rest =
            Https(resource + "/location", {"-H", "Authorization: Bearer " + token, "-X", "POST"});
        EXPECT_NE(rest.substr(rest.rfind('\n', rest.size() - 2) + 1).substr(0, 1), "2") << rest;
    }

    // Whether a second PCI Express adapter came: in its row, on the command line and, when an
    // event log file is named, in an arrival event there.
    bool SecondAdapterCame(const fs::path& log = {}) {
        return Await([&] {
            return Row("SELECT COUNT(*) FROM Adapter") == "2" &&
                   Addresses("PCI Express adapter").size() == 2 &&
                   (log.empty() || !LoggedLines(Read(log), EVT_CTRL_PNPADD).empty());
        });
    }

    // The adapter of that serial number, on that PCI bus, bears the name on the command line, in
    // REST and in its row.
    void NamedOnEveryPath(const std::string& name, const std::string& serial, int bus) {
        const std::string token = RestSession();
        ASSERT_FALSE(token.empty()) << Read(m_Root / "service.out");
        std::string address;
        for (const std::string& candidate : Addresses("PCI Express adapter"))
            if (Shown(ShellOutput({"-l", candidate}), "Serial number") == serial)
                address = candidate;
        ASSERT_FALSE(address.empty()) << ShellOutput({"-l", "all"});
        const std::string where = "BUS = " + std::to_string(bus);
        const std::string number = Row("SELECT GLOBAL_ADAPTER_NUMBER FROM Adapter WHERE " + where);
        Compare("adapter", ShellOutput({"-l", address}),
                Https("/api/v1/adapters/" + number, {"-H", "Authorization: Bearer " + token}),
                "Adapter", where,
                {{name, "Name", "name", "NAME"},
                 {serial, "Serial number", "serialNumber", "SERIAL_NUMBER"}});
    }

    static constexpr int EVT_CTRL_PNPADD = 11093;

    SmartArrayTest::CSmartArraySimulator m_Sim;
    // The folder of the vendors' stand-ins the service is started with: this build's, or an
    // earlier release's build that a test runs.
    fs::path m_StandIns = VX_VENDOR_STAND_INS;
};

// The value of a property in a listing of the command line ("   Serial number: X"), or "?".
inline std::string Shown(const std::string& listing, const std::string& name) {
    const std::size_t at = listing.find(" " + name + ": ");
    if (at == std::string::npos)
        return "?";
    const std::size_t from = at + name.size() + 3;
    return listing.substr(from, listing.find('\n', from) - from);
}

// The entries of the event log file's text with that event number, one line each, oldest first.
inline std::vector<std::string> LoggedLines(const std::string& log, int eventId) {
    std::vector<std::string> found;
    std::istringstream lines(log);
    const std::string id = "EventID=\"" + std::to_string(eventId) + "\"";
    for (std::string line; std::getline(lines, line);)
        if (line.find(id) != std::string::npos)
            found.push_back(line);
    return found;
}

// How often part stands in text, overlaps counted.
inline std::size_t Occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++count;
    return count;
}

// Whether the status line of an answer that Https gave starts with that digit ('2' for done).
inline bool Status(const std::string& answer, char digit) {
    return answer.substr(answer.rfind('\n', answer.size() - 2) + 1).substr(0, 1) ==
           std::string(1, digit);
}

// A member of a REST answer's JSON object as text (numbers as they are written), or "?".
inline std::string Member(const std::string& answer, const std::string& name) {
    rapidjson::Document document;
    document.Parse(answer.substr(0, answer.rfind('\n', answer.size() - 2)).c_str());
    if (document.HasParseError() || !document.IsObject() || !document.HasMember(name.c_str()))
        return "?";
    const rapidjson::Value& value = document[name.c_str()];
    if (value.IsString())
        return value.GetString();
    if (value.IsInt64())
        return std::to_string(value.GetInt64());
    if (value.IsUint64())
        return std::to_string(value.GetUint64());
    return value.IsNull() ? "null" : "?";
}

inline void FamilyServiceTest::Compare(const std::string& what, const std::string& listing,
                                       const std::string& answer, const std::string& table,
                                       const std::string& where,
                                       const std::vector<Field>& fields) const {
    for (const Field& field : fields) {
        SCOPED_TRACE(what + " " + field.shell);
        EXPECT_EQ(Shown(listing, field.shell), field.simulated + field.unit) << listing;
        EXPECT_EQ(Member(answer, field.rest), field.simulated) << answer;
        EXPECT_EQ(Row("SELECT " + field.column + " FROM " + table + " WHERE " + where),
                  field.simulated);
    }
}

inline void FamilyServiceTest::SetsPollIntervalOnEveryPath(const std::string& library,
                                                           const std::string& name,
                                                           const std::string& token) {
    const std::vector<std::string> bearer{"-H", "Authorization: Bearer " + token};
    const auto interval = [&] { return Setting(library + ".ini", "Settings", "PollInterval"); };
    std::string plugin;
    for (const std::string& address : Addresses("Plugin"))
        plugin = address;
    ASSERT_FALSE(plugin.empty());
    int status = -1;
    const std::string set = ShellOutput({"-s", plugin, "poll_interval", "7"}, &status);
    EXPECT_EQ(status, 0) << set;
    EXPECT_EQ(interval(), "7");
    EXPECT_TRUE(Await([&] {
        return Shown(ShellOutput({"-l", plugin}), "Poll interval").rfind("7 s ", 0) == 0;
    })) << ShellOutput({"-l", plugin});
    const std::string plugins = Https("/api/v1/plugins/", bearer);
    std::smatch id;
    const std::regex listed("\"id\":([0-9]+),\"name\":\"" + name + "\"");
    ASSERT_TRUE(std::regex_search(plugins, id, listed)) << plugins;
    // A done answer means that every read after it sees the new value: the row (read first, the
    // quickest look) and the REST read at once, each of several changes in a row.
    for (int value = 9; value <= 18; ++value) {
        SCOPED_TRACE(value);
        const std::string put =
            Https("/api/v1/plugins/" + id[1].str() + "/pollInterval",
                  {"-H", "Authorization: Bearer " + token, "-H", "Content-Type: application/json",
                   "-X", "PUT", "--data", "{\"value\":" + std::to_string(value) + "}"});
        EXPECT_EQ(Row("SELECT POLL_INTERVAL FROM Plugin"), std::to_string(value));
        EXPECT_EQ(put.substr(put.rfind('\n', put.size() - 2) + 1).substr(0, 1), "2") << put;
        EXPECT_EQ(interval(), std::to_string(value));
        EXPECT_EQ(Member(Https("/api/v1/plugins/" + id[1].str(), bearer), "pollInterval"),
                  std::to_string(value));
    }
    EXPECT_EQ(Shown(ShellOutput({"-l", plugin}), "Poll interval").rfind("18 s ", 0), 0u)
        << ShellOutput({"-l", plugin});
}

} // namespace ServiceTests
