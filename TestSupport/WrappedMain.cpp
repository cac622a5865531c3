// The main of the test programs that run under the test doubles of the system's account, login and
// host-name services: pam_wrapper and nss_wrapper. The wrappers work only when they are preloaded
// at the start of the process, so the program sets up their environment and starts itself afresh
// before it runs any test. The build names the wrappers and the files they serve (VX_WRAP_...):
// accounts and the PAM services for the login tests, a hosts file for the address look-ups. With
// VX_WRAP_OWN_ACCOUNTS the program serves copies of the PAM users and of the groups from a folder
// of its own, which its tests may change as an administrator changes the system's (both wrappers
// read their files again when they change), and removes the folder at its end. With
// VX_WRAP_OWN_NAMESPACES the program runs in a network namespace of its own (its loopback up) and
// with a /tmp of its own (in a mount namespace of its own, an empty folder of the system's /tmp,
// on the same file system, which the program's parent removes at the end): pam_wrapper keeps its
// services in one of a few /tmp/pam.X folders and takes another process's folder for a stale one
// now and then, so a program that meets no other's folder need not take turns with the other
// wrapped programs.
#include <gtest/gtest.h>

#ifdef VX_WRAP_OWN_NAMESPACES
#include "Loopback.h"

#include <cerrno>
#include <fcntl.h>
#include <sched.h>
#include <set>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#endif

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

namespace {

#ifdef VX_WRAP_OWN_ACCOUNTS
// A folder of this run, with copies of the account files the build names.
std::string CopyAccounts() {
    const char* temporary = std::getenv("TMPDIR");
    std::string folder =
        std::string(temporary && *temporary ? temporary : "/tmp") + "/vx-accounts-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    namespace fs = std::filesystem;
    fs::copy_file(VX_WRAP_PASSDB, folder + "/passdb");
    fs::copy_file(VX_WRAP_GROUP, folder + "/group");
    return folder;
}
#endif

#ifdef VX_WRAP_OWN_NAMESPACES
// The folders right below the system's /tmp that hold what the program reads (its build tree, its
// sources, the folder it runs in), as when a CI clone lies in /tmp: the new /tmp has them again at
// the same place.
std::set<std::string> KeptInTmp() {
    namespace fs = std::filesystem;
    std::set<std::string> kept;
    std::error_code ignored;
    std::vector<fs::path> paths = {fs::read_symlink("/proc/self/exe", ignored),
                                   fs::current_path(ignored)};
    if (const char* build = std::getenv("VX_BUILD_DIR"))
        paths.push_back(fs::absolute(build, ignored));
#ifdef VX_WRAP_PASSDB
    paths.push_back(VX_WRAP_PASSDB);
#endif
    for (const fs::path& path : paths) {
        const fs::path normal = path.lexically_normal();
        auto part = normal.begin();
        if (part == normal.end() || *part != "/" || ++part == normal.end() || *part != "tmp" ||
            ++part == normal.end())
            continue;
        kept.insert(part->string());
    }
    return kept;
}

// Runs the program on in a child of its own namespaces and returns the child's exit status, once
// it has removed the child's /tmp; -1 in the child, where the program goes on.
int InOwnNamespaces() {
    std::string folder = "/tmp/vx-own-tmp-XXXXXX";
    if (::mkdtemp(folder.data()) == nullptr || ::chmod(folder.c_str(), 01777) != 0) {
        std::perror("a /tmp of its own");
        return 1;
    }
    const pid_t child = ::fork();
    if (child < 0) {
        std::perror("fork");
        return 1;
    }
    if (child == 0) {
        std::string why;
        if (!VxTest::OwnNetwork(why)) {
            std::fprintf(stderr, "%s\n", why.c_str());
            std::_Exit(1);
        }
        // The mounts of the new namespace stay its own: none reaches the system's.
        if (::unshare(CLONE_NEWNS) != 0 ||
            ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
            std::perror("a /tmp of its own");
            std::_Exit(1);
        }
        // What the program reads in the system's /tmp, held open before the new /tmp hides it.
        std::vector<std::pair<std::string, int>> kept;
        for (const std::string& name : KeptInTmp()) {
            const int held = ::open(("/tmp/" + name).c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
            if (held >= 0)
                kept.emplace_back(name, held);
        }
        if (::mount(folder.c_str(), "/tmp", nullptr, MS_BIND, nullptr) != 0) {
            std::perror("a /tmp of its own");
            std::_Exit(1);
        }
        for (const auto& [name, held] : kept) {
            const std::string place = "/tmp/" + name;
            if (::mkdir(place.c_str(), 0755) != 0 ||
                ::mount(("/proc/self/fd/" + std::to_string(held)).c_str(), place.c_str(), nullptr,
                        MS_BIND | MS_REC, nullptr) != 0) {
                std::perror(place.c_str());
                std::_Exit(1);
            }
            ::close(held);
        }
        return -1;
    }
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    std::error_code ignored;
    std::filesystem::remove_all(folder, ignored);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}
#endif

void Append(const char* name, const std::string& value, char separator) {
    const char* old = std::getenv(name);
    const std::string joined =
        old != nullptr && *old != '\0' ? std::string(old) + separator + value : value;
    setenv(name, joined.c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("VX_WRAPPED") == nullptr) {
#ifdef VX_WRAP_OWN_NAMESPACES
        if (const int parent = InOwnNamespaces(); parent >= 0)
            return parent;
#endif
        Append("LD_PRELOAD", VX_WRAP_PRELOAD, ':');
#ifdef VX_WRAP_PAM_SERVICES
        setenv("PAM_WRAPPER", "1", 1);
        setenv("PAM_WRAPPER_SERVICE_DIR", VX_WRAP_PAM_SERVICES, 1);
#ifdef VX_WRAP_OWN_ACCOUNTS
        const std::string accounts = CopyAccounts();
        setenv("VX_WRAP_ACCOUNTS", accounts.c_str(), 1);
        setenv("PAM_MATRIX_PASSWD", (accounts + "/passdb").c_str(), 1);
        setenv("NSS_WRAPPER_GROUP", (accounts + "/group").c_str(), 1);
#else
        setenv("PAM_MATRIX_PASSWD", VX_WRAP_PASSDB, 1);
        setenv("NSS_WRAPPER_GROUP", VX_WRAP_GROUP, 1);
#endif
        setenv("NSS_WRAPPER_PASSWD", VX_WRAP_PASSWD, 1);
        // pam_wrapper opens libpam, and nss_wrapper the C library for address look-ups, with
        // RTLD_DEEPBIND, which the sanitizers cannot follow; the Debian 12 build of pam_wrapper
        // reads its switch under uid_wrapper's name.
        setenv("PAM_WRAPPER_DISABLE_DEEPBIND", "1", 1);
        setenv("UID_WRAPPER_DISABLE_DEEPBIND", "1", 1);
        setenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1", 1);
#endif
#ifdef VX_WRAP_HOSTS
        setenv("NSS_WRAPPER_HOSTS", VX_WRAP_HOSTS, 1);
        // A name the file does not hold goes on to the C library's resolver, which nss_wrapper
        // would open with RTLD_DEEPBIND.
        setenv("NSS_WRAPPER_DISABLE_DEEPBIND", "1", 1);
#endif
        // The wrappers come before the sanitizer runtime in the library list; they replace no
        // function the sanitizer needs to see first.
        Append("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
#ifdef VX_WRAP_NO_LEAK_CHECK
        // LeakSanitizer's stop-the-world tracer crashes now and then at the exit of a program whose
        // HTTP library threads are still winding down, and fails a run whose tests passed.
        Append("ASAN_OPTIONS", "detect_leaks=0", ':');
#endif
        setenv("VX_WRAPPED", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv /proc/self/exe");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
#ifdef VX_WRAP_OWN_ACCOUNTS
    if (const char* accounts = std::getenv("VX_WRAP_ACCOUNTS")) {
        std::error_code ignored;
        std::filesystem::remove_all(accounts, ignored);
    }
#endif
    return result;
}
