// The main of the test programs that run under the test doubles of the system's account, login and
// host-name services: pam_wrapper and nss_wrapper. The wrappers work only when they are preloaded
// at the start of the process, so the program sets up their environment and starts itself afresh
// before it runs any test. The build names the wrappers and the files they serve (VX_WRAP_...):
// accounts and the PAM services for the login tests, a hosts file for the address look-ups. With
// VX_WRAP_OWN_ACCOUNTS the program serves copies of the PAM users and of the groups from a folder
// of its own, which its tests may change as an administrator changes the system's (both wrappers
// read their files again when they change), and removes the folder at its end.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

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

void Append(const char* name, const std::string& value, char separator) {
    const char* old = std::getenv(name);
    const std::string joined =
        old != nullptr && *old != '\0' ? std::string(old) + separator + value : value;
    setenv(name, joined.c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("VX_WRAPPED") == nullptr) {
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
