// The main of a test program whose host names come from its own hosts file: nss_wrapper serves the
// file (VX_WRAP_HOSTS), so that a name resolves to many addresses, or "localhost" to both loopback
// addresses, on any machine and without asking a name server. The wrapper works only when it is
// preloaded at the start of the process, so the program starts itself afresh under it first.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <unistd.h>

namespace {

void Append(const char* name, const std::string& value, char separator) {
    const char* old = std::getenv(name);
    const std::string joined =
        old != nullptr && *old != '\0' ? std::string(old) + separator + value : value;
    setenv(name, joined.c_str(), 1);
}

} // namespace

int main(int argc, char** argv) {
    if (std::getenv("VX_HOSTS_WRAPPED") == nullptr) {
        Append("LD_PRELOAD", VX_WRAP_PRELOAD, ':');
        setenv("NSS_WRAPPER_HOSTS", VX_WRAP_HOSTS, 1);
        // The wrapper comes before the sanitizer runtime in the library list; it replaces no
        // function the sanitizer needs to see first.
        Append("ASAN_OPTIONS", "verify_asan_link_order=0", ':');
        setenv("VX_HOSTS_WRAPPED", "1", 1);
        execv("/proc/self/exe", argv);
        std::perror("execv /proc/self/exe");
        return 1;
    }
    testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
