// The logins of the installed service's users as their clients make them: the service's PAM
// logins served by pam_wrapper from a file of passwords, and curl through the service port as an
// account of the machine, logging in through REST and through the terminal's login window. For the
// tests whose target names pam_wrapper (VX_PAM_WRAPPER) and the build's PAM services
// (VX_PAM_SERVICES, VX_PAM_SLOW_SERVICES).
#pragma once

#include "ChildProcess.h"
#include "ServiceFixture.h"

#include <boost/filesystem.hpp>

#include <grp.h>
#include <pwd.h>
#include <sys/types.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <regex>
#include <string>
#include <vector>

namespace ServiceTests {

// The environment of a service whose PAM logins pam_wrapper serves from pam_matrix's file of
// passwords (the PAM service the build writes for the dispatcher's tests); the accounts, their
// groups and the shadow file are the machine's. The sanitizer's runtime stays the first library.
// services: the folder of the PAM service, by default the one whose failures take no delay.
inline std::vector<std::string> PamWrapped(const std::string& program, const fs::path& passwords,
                                           const std::string& services = VX_PAM_SERVICES) {
    const std::string runtime = SanitizerRuntime(program);
    return {"LD_PRELOAD=" + (runtime.empty() ? "" : runtime + ":") + VX_PAM_WRAPPER,
            "PAM_WRAPPER=1", "PAM_WRAPPER_SERVICE_DIR=" + services,
            "PAM_MATRIX_PASSWD=" + passwords.string(),
            // pam_wrapper opens libpam with RTLD_DEEPBIND, which the sanitizers cannot follow;
            // the Debian 12 build reads its switch under uid_wrapper's name.
            "PAM_WRAPPER_DISABLE_DEEPBIND=1", "UID_WRAPPER_DISABLE_DEEPBIND=1"};
}

// curl through the port as the account of uid (root's when 0, in no group otherwise) with the
// arguments; its output.
inline std::string CurlAs(uid_t uid, const std::vector<std::string>& arguments) {
    std::vector<std::string> command{"/usr/bin/setpriv",
                                     "--reuid=" + std::to_string(uid),
                                     "--regid=" + std::to_string(uid),
                                     "--clear-groups",
                                     "/usr/bin/curl",
                                     "-sk",
                                     "--noproxy",
                                     "*",
                                     "--max-time",
                                     "10"};
    command.insert(command.end(), arguments.begin(), arguments.end());
    int status = -1;
    return VxTest::Output(command, status);
}

// The connect data of a login window that logs in by itself with these credentials.
inline std::string LoginData(const std::string& user, const std::string& password) {
    return "0\x01"
           "0\x01"
           "0\x01"
           "x\x01username=" +
           user + "\x01password=" + password + "\x01service=vxservice\x01";
}

// A password login of the terminal's login window as the account of uid makes it: the connect
// carries the credentials, and the window logs in by itself at its first request, whose answer
// tells how the login went (the failed-logon box, or the main session in the window's place).
// That answer, or what went wrong before it.
inline std::string GuiLoginAs(std::uint16_t port, uid_t uid, const std::string& user,
                              const std::string& password, const std::string& host = "127.0.0.1") {
    const std::string terminal = "https://" + host + ":" + std::to_string(port) + "/SJT/";
    const std::string connect = CurlAs(
        uid, {"-D", "-", "--data-binary", LoginData(user, password), terminal + "CtrlConnect.sjt"});
    std::smatch cookie;
    std::smatch window;
    if (!std::regex_search(connect, cookie, std::regex("Set-Cookie: KOVA=([0-9A-F]+);")) ||
        !std::regex_search(connect, window, std::regex("CreateSession\\([^,]*, ([0-9]+)\\)")))
        return "no login window: " + connect;
    return CurlAs(uid, {"-H", "Cookie: KOVA=" + cookie[1].str(),
                        terminal + window[1].str() + "/CtrlInit.sjt"});
}

// Whether the answer of GuiLoginAs opened the main session.
inline bool OpenedMainSession(const std::string& answer) {
    return answer.find("Login failed!") == std::string::npos &&
           std::regex_search(answer, std::regex("CreateSession\\([^,]*, [0-9]+\\)"));
}

// The status of a password login through REST as the account of uid, to the port at host, from
// the address source when given.
inline int RestLoginAs(std::uint16_t port, uid_t uid, const std::string& user,
                       const std::string& password, const std::string& host = "127.0.0.1",
                       const std::string& source = "") {
    std::vector<std::string> arguments{"-o",
                                       "/dev/null",
                                       "-w",
                                       "%{http_code}",
                                       "-u",
                                       user + ":" + password,
                                       "-H",
                                       "Content-Type: application/x-www-form-urlencoded",
                                       "--data",
                                       "client_id=PLMO_CLIENT_CLI",
                                       "https://" + host + ":" + std::to_string(port) +
                                           "/api/v1/auth"};
    if (!source.empty())
        arguments.insert(arguments.begin(), {"--interface", source});
    return std::atoi(CurlAs(uid, arguments).c_str());
}

// The PAM service of the tests' wrapped logins (with PAM's failure delay of 2 s when slow) copied
// into the tree, for a service with a /tmp of its own (m_bOwnTmp), where a build tree that lies in
// /tmp is out of sight; the folder to name to pam_wrapper.
inline std::string TreesPamService(const fs::path& root, bool slow) {
    fs::create_directories(root / "pam");
    fs::copy_file(std::string(slow ? VX_PAM_SLOW_SERVICES : VX_PAM_SERVICES) + "/vxservice",
                  root / "pam" / "vxservice");
    return (root / "pam").string();
}

// Accounts of the machine made for a test, in a group of their own, and removed with it. The
// group is the accounts' own, or with member one they belong to besides their own (which gpasswd
// -d can take away); an account with a password is locked by nothing but usermod -L (its password
// is pam_matrix's, the shadow file holds none that works).
class MachineAccounts {
public:
    enum class GROUP { Own, Member };
    MachineAccounts(const std::string& group, const std::vector<std::string>& names,
                    GROUP kind = GROUP::Own, bool password = false)
        : m_Group(group), m_Names(names) {
        Remove();
        int status = -1;
        m_Made = VxTest::Output({"/usr/sbin/groupadd", m_Group}, status);
        m_bMade = status == 0;
        for (const std::string& name : m_Names) {
            std::vector<std::string> add{"/usr/sbin/useradd", "-M", "-N", "-s",
                                         "/usr/sbin/nologin"};
            add.insert(add.end(), {kind == GROUP::Own ? "-g" : "-G", m_Group});
            if (password)
                add.insert(add.end(), {"-p", "*"});
            add.push_back(name);
            m_Made += VxTest::Output(add, status);
            m_bMade = m_bMade && status == 0;
        }
    }
    MachineAccounts(const MachineAccounts&) = delete;
    MachineAccounts& operator=(const MachineAccounts&) = delete;
    ~MachineAccounts() { Remove(); }

    bool Made(std::string& output) const {
        output = m_Made;
        return m_bMade;
    }

    // In a child process: becomes the account, with its groups.
    static bool Become(const std::string& name) {
        const passwd* account = ::getpwnam(name.c_str());
        return account != nullptr && ::initgroups(name.c_str(), account->pw_gid) == 0 &&
               ::setgid(account->pw_gid) == 0 && ::setuid(account->pw_uid) == 0;
    }

private:
    void Remove() {
        int status = -1;
        for (const std::string& name : m_Names)
            VxTest::Output({"/usr/sbin/userdel", name}, status);
        VxTest::Output({"/usr/sbin/groupdel", m_Group}, status);
    }

    std::string m_Group;
    std::vector<std::string> m_Names;
    std::string m_Made;
    bool m_bMade = false;
};

} // namespace ServiceTests
