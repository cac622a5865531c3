// The LDAP tests' slapd: its files, its start on free loopback ports and its stop.
#include "LdapTestSupport.h"
#include "Loopback.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <vector>

extern char** environ;

namespace TlxTests {

namespace {

const char* const SLAPD = "/usr/sbin/slapd";
const char* const SLAPADD = "/usr/sbin/slapadd";

// The attributes the look-ups use, as plain attributes: in slapd's own schema member would be a
// subtype of distinguishedName, and a filter on distinguishedName would also match every group
// that lists the DN as a member.
const char* const SCHEMA = R"(
attributetype ( 2.5.4.11 NAME 'ou' EQUALITY caseIgnoreMatch SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 )
attributetype ( 0.9.2342.19200300.100.1.25 NAME 'dc' EQUALITY caseIgnoreIA5Match
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.26 SINGLE-VALUE )
attributetype ( 2.5.4.31 NAME 'member' EQUALITY distinguishedNameMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )
attributetype ( 1.2.840.113556.1.2.102 NAME 'memberOf' EQUALITY distinguishedNameMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.12 )
attributetype ( 1.2.840.113556.1.4.221 NAME 'sAMAccountName' EQUALITY caseIgnoreMatch
  SYNTAX 1.3.6.1.4.1.1466.115.121.1.15 SINGLE-VALUE )
objectclass ( 1.3.6.1.4.1.32473.1.1 NAME 'directoryObject' SUP top STRUCTURAL
  MAY ( cn $ ou $ dc $ member $ memberOf $ sAMAccountName $ distinguishedName ) )
)";

// Users and groups below dc=Users (the default user search base); the role tree below ou=VLMS.
//   bob    -> Operators -> Storage Staff -> All Staff; Storage Staff holds the Admin role
//   alice  holds Admin herself; Admin grants ModifyRaidConfig and nests Viewer (AccessTolbex)
//   carol  holds Viewer; dave holds Operator, whose declaration only nests Viewer
//   frank  -> Loop A -> Loop B -> Loop C -> Loop A; Loop C holds Looper, whose declaration and
//          Looper Two's nest each other, and Looper Two grants ModifyRaidConfig
//   grace  -> "evil)(cn=*" -> Evil Parent; the evil group holds Viewer
//   erin   nothing; two users share the account name "twin"
const char* const DIRECTORY = R"(dn: dc=example,dc=com
objectClass: directoryObject
dc: example

dn: dc=Users,dc=example,dc=com
objectClass: directoryObject
dc: Users

dn: cn=Alice,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Alice
sAMAccountName: alice
distinguishedName: cn=Alice,dc=Users,dc=example,dc=com

dn: cn=Bob,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Bob
sAMAccountName: bob
distinguishedName: cn=Bob,dc=Users,dc=example,dc=com
memberOf: cn=Operators,dc=Users,dc=example,dc=com

dn: cn=Carol,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Carol
sAMAccountName: carol
distinguishedName: cn=Carol,dc=Users,dc=example,dc=com

dn: cn=Dave,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Dave
sAMAccountName: dave
distinguishedName: cn=Dave,dc=Users,dc=example,dc=com

dn: cn=Erin,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Erin
sAMAccountName: erin
distinguishedName: cn=Erin,dc=Users,dc=example,dc=com

dn: cn=Frank,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Frank
sAMAccountName: frank
distinguishedName: cn=Frank,dc=Users,dc=example,dc=com
memberOf: cn=Loop A,dc=Users,dc=example,dc=com

dn: cn=Grace,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Grace
sAMAccountName: grace
distinguishedName: cn=Grace,dc=Users,dc=example,dc=com
memberOf: cn=evil)(cn=*,dc=Users,dc=example,dc=com

dn: cn=Twin One,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Twin One
sAMAccountName: twin
distinguishedName: cn=Twin One,dc=Users,dc=example,dc=com

dn: cn=Twin Two,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Twin Two
sAMAccountName: twin
distinguishedName: cn=Twin Two,dc=Users,dc=example,dc=com

dn: cn=Star,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Star
sAMAccountName: x*)(y
distinguishedName: cn=Star,dc=Users,dc=example,dc=com

dn: cn=Percent,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Percent
sAMAccountName: a%ub
distinguishedName: cn=Percent,dc=Users,dc=example,dc=com

dn: cn=Operators,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Operators
distinguishedName: cn=Operators,dc=Users,dc=example,dc=com
member: cn=Bob,dc=Users,dc=example,dc=com
memberOf: cn=Storage Staff,dc=Users,dc=example,dc=com

dn: cn=Storage Staff,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Storage Staff
distinguishedName: cn=Storage Staff,dc=Users,dc=example,dc=com
member: cn=Operators,dc=Users,dc=example,dc=com
memberOf: cn=All Staff,dc=Users,dc=example,dc=com

dn: cn=All Staff,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: All Staff
distinguishedName: cn=All Staff,dc=Users,dc=example,dc=com
member: cn=Storage Staff,dc=Users,dc=example,dc=com

dn: cn=Loop A,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Loop A
distinguishedName: cn=Loop A,dc=Users,dc=example,dc=com
memberOf: cn=Loop B,dc=Users,dc=example,dc=com

dn: cn=Loop B,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Loop B
distinguishedName: cn=Loop B,dc=Users,dc=example,dc=com
memberOf: cn=Loop C,dc=Users,dc=example,dc=com

dn: cn=Loop C,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Loop C
distinguishedName: cn=Loop C,dc=Users,dc=example,dc=com
memberOf: cn=Loop A,dc=Users,dc=example,dc=com

dn: cn=evil)(cn=*,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: evil)(cn=*
distinguishedName: cn=evil)(cn=*,dc=Users,dc=example,dc=com
memberOf: cn=Evil Parent,dc=Users,dc=example,dc=com

dn: cn=Evil Parent,dc=Users,dc=example,dc=com
objectClass: directoryObject
cn: Evil Parent
distinguishedName: cn=Evil Parent,dc=Users,dc=example,dc=com

dn: ou=VLMS,dc=example,dc=com
objectClass: directoryObject
ou: VLMS

dn: ou=Departments,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
ou: Departments

dn: ou=Storage,ou=Departments,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
ou: Storage

dn: ou=AuthorizationRoles,ou=Storage,ou=Departments,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
ou: AuthorizationRoles

dn: cn=Admin,ou=AuthorizationRoles,ou=Storage,ou=Departments,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Admin
member: cn=Storage Staff,dc=Users,dc=example,dc=com
member: cn=Alice,dc=Users,dc=example,dc=com

dn: cn=Viewer,ou=AuthorizationRoles,ou=Storage,ou=Departments,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Viewer
member: cn=Carol,dc=Users,dc=example,dc=com
member: cn=evil)(cn=*,dc=Users,dc=example,dc=com

dn: cn=Operator,ou=AuthorizationRoles,ou=Storage,ou=Departments,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Operator
member: cn=Dave,dc=Users,dc=example,dc=com

dn: cn=Looper,ou=AuthorizationRoles,ou=Storage,ou=Departments,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Looper
member: cn=Loop C,dc=Users,dc=example,dc=com

dn: ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
ou: Declarations

dn: ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
ou: AuthorizationRoles

dn: cn=Admin,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Admin
member: cn=ModifyRaidConfig,ou=Tolbex,ou=Privileges,ou=Declarations,ou=VLMS,dc=example,dc=com
member: cn=Viewer,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com

dn: cn=Viewer,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Viewer
member: cn=AccessTolbex,ou=Tolbex,ou=Privileges,ou=Declarations,ou=VLMS,dc=example,dc=com

dn: cn=Operator,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Operator
member: cn=Viewer,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com

dn: cn=Looper,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Looper
member: cn=Looper Two,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com

dn: cn=Looper Two,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: Looper Two
member: cn=Looper,ou=AuthorizationRoles,ou=Declarations,ou=VLMS,dc=example,dc=com
member: cn=ModifyRaidConfig,ou=Tolbex,ou=Privileges,ou=Declarations,ou=VLMS,dc=example,dc=com

dn: ou=Privileges,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
ou: Privileges

dn: ou=Tolbex,ou=Privileges,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
ou: Tolbex

dn: cn=AccessTolbex,ou=Tolbex,ou=Privileges,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: AccessTolbex

dn: cn=ModifyRaidConfig,ou=Tolbex,ou=Privileges,ou=Declarations,ou=VLMS,dc=example,dc=com
objectClass: directoryObject
cn: ModifyRaidConfig
)";

void WriteText(const std::filesystem::path& file, const std::string& text) {
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out)
        throw std::runtime_error("cannot write " + file.string());
}

// Runs a program without a shell, its output appended to log; throws unless it exits with 0.
void Run(const std::vector<std::string>& arguments, const std::filesystem::path& log) {
    std::vector<char*> argv;
    for (const std::string& argument : arguments)
        argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    pid_t pid = -1;
    const int spawned = posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    if (spawned != 0 || waitpid(pid, &status, 0) != pid || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        throw std::runtime_error("failed: " + arguments[0] + " " + arguments[1] + ", see " +
                                 log.string());
}

bool Accepts(unsigned port) {
    const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    const bool connected =
        connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return connected;
}

} // namespace

CSlapd::CSlapd() {
    m_Dir = m_Folder.Path();
    MakeFiles();
    // Another process may take a port between its choice and slapd's bind: try again.
    for (int attempt = 0; attempt < 5; ++attempt)
        if (Start())
            return;
    throw std::runtime_error("slapd did not start, see " + (m_Dir / "slapd.log").string());
}

CSlapd::~CSlapd() {
    Stop();
}

void CSlapd::MakeFiles() {
    const std::filesystem::path log = m_Dir / "setup.log";
    auto path = [this](const char* name) { return (m_Dir / name).string(); };
    for (const char* name : {"ca", "other-ca"}) {
        Run({"openssl",
             "req",
             "-x509",
             "-newkey",
             "ec",
             "-pkeyopt",
             "ec_paramgen_curve:prime256v1",
             "-nodes",
             "-days",
             "2",
             "-subj",
             std::string("/CN=LDAP-Test-") + name,
             "-keyout",
             path(name) + ".key",
             "-out",
             path(name) + ".pem",
             "-addext",
             "basicConstraints=critical,CA:TRUE",
             "-addext",
             "keyUsage=critical,keyCertSign,cRLSign"},
            log);
    }
    WriteText(m_Dir / "server.cnf",
              "basicConstraints=CA:FALSE\nsubjectAltName=DNS:ldap.test,IP:127.0.0.1\n");
    Run({"openssl", "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
         "-subj", "/CN=ldap.test", "-keyout", path("server.key"), "-out", path("server.csr")},
        log);
    Run({"openssl", "x509", "-req", "-days", "2", "-in", path("server.csr"), "-CA", path("ca.pem"),
         "-CAkey", path("ca.key"), "-set_serial", "2", "-extfile", path("server.cnf"), "-out",
         path("server.pem")},
        log);

    WriteText(m_Dir / "schema.conf", SCHEMA);
    WriteText(m_Dir / "directory.ldif", DIRECTORY);
    const std::string config[] = {
        "include " + path("schema.conf"),
        "pidfile " + path("slapd.pid"),
        "modulepath /usr/lib/ldap",
        "moduleload back_mdb",
        "TLSCACertificateFile " + path("ca.pem"),
        "TLSCertificateFile " + path("server.pem"),
        "TLSCertificateKeyFile " + path("server.key"),
        "database mdb",
        "maxsize 10485760",
        "suffix \"dc=example,dc=com\"",
        std::string("rootdn \"") + ServicePrincipal() + "\"",
        std::string("rootpw ") + ServicePassword(),
        "directory " + path("db"),
        "access to * by users read by anonymous auth",
    };
    std::string text;
    for (const std::string& line : config)
        text += line + "\n";
    WriteText(m_Dir / "slapd.conf", text);
    std::filesystem::create_directory(m_Dir / "db");
    Run({SLAPADD, "-q", "-f", path("slapd.conf"), "-l", path("directory.ldif")}, log);
}

bool CSlapd::Start() {
    m_SecurePort = VxTest::FreePort();
    do
        m_PlainPort = VxTest::FreePort();
    while (m_PlainPort == m_SecurePort);
    const std::string config = (m_Dir / "slapd.conf").string();
    const std::string urls = "ldaps://127.0.0.1:" + std::to_string(m_SecurePort) +
                             "/ ldap://127.0.0.1:" + std::to_string(m_PlainPort) + "/";
    const std::string log = (m_Dir / "slapd.log").string();
    const pid_t parent = getpid();
    m_Pid = fork();
    if (m_Pid < 0)
        throw std::runtime_error("fork failed");
    if (m_Pid == 0) {
        // slapd ends with the test, even when the test is killed.
        prctl(PR_SET_PDEATHSIG, SIGKILL);
        if (getppid() != parent)
            _exit(127);
        const int fd = open(log.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        dup2(fd, 1);
        dup2(fd, 2);
        execl(SLAPD, "slapd", "-f", config.c_str(), "-h", urls.c_str(), "-d", "0",
              static_cast<char*>(nullptr));
        _exit(127);
    }
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (std::chrono::steady_clock::now() < deadline) {
        int status = 0;
        if (waitpid(m_Pid, &status, WNOHANG) == m_Pid) {
            m_Pid = -1;
            return false;
        }
        if (Accepts(m_SecurePort) && Accepts(m_PlainPort))
            return true;
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    Stop();
    return false;
}

void CSlapd::Stop() {
    if (m_Pid <= 0)
        return;
    kill(m_Pid, SIGTERM);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    int status = 0;
    while (waitpid(m_Pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() > deadline) {
            kill(m_Pid, SIGKILL);
            waitpid(m_Pid, &status, 0);
            break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    m_Pid = -1;
}

} // namespace TlxTests
