// vxshell: the command-line front end of the service. One run checks that the caller may use the
// service, handles the program's own options (version, certificate import, the local output file
// of a write command, the local file of a restore) and hands every other command line unchanged to
// the command provider (module 278) through the service port. It prints what the provider answers,
// asks for the one confirmation the provider may want and ends with the provider's result code, or
// with a code of its own when it fails before or around the exchange.
//
// The program sits at the install root; the dispatcher's settings are "bin/vxloader.ini" beside it
// and the message files are in "NLS". It is single-threaded and writes only the dispatcher's
// settings (certificate import) and the user's output file (write command).
#include "CliProtocol.h"
#include "DpSettings.h"
#include "DpTlsSetup.h"
#include "Linux/DpAccounts_Linux.h"

#include "TlxExceptions.h"
#include "TlxIniFile.h"
#include "TlxModule.h"
#include "TlxSettingsFile.h"
#include "TlxSocket.h"
#include "TlxSocketProtocol.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"
#include "TlxUtf8.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <langinfo.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <clocale>
#include <cstring>
#include <fstream>
#include <iostream>
#include <iterator>
#include <optional>
#include <sstream>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <strings.h>

namespace HUBSHELL {

TLX::Misc::CModuleInfo moduleInfo(279, "vxshell", "P:7.10.2 F:7.10.2", nullptr, nullptr);

namespace {

namespace fs = boost::filesystem;
using TLX::Exceptions::CErrorLog;
using TLX::Threading::CThrowState;

constexpr unsigned TRC_INFO = 0x20000000;
constexpr unsigned TRC_ERRORS = 0x40000000;

constexpr const char* VERSION = "7.10.2";
constexpr unsigned INI_TIMEOUT = 2000;
constexpr std::uint16_t DEFAULT_PORT = DP::Settings::DEFAULT_PORT;
// Failed connects and failed attachments count together; each is followed by a pause.
constexpr unsigned ATTEMPTS = 7;
constexpr auto ATTEMPT_PAUSE = std::chrono::milliseconds(100);
constexpr unsigned WAIT_MS = 90 * 1000;
// A restore sends the whole configuration, which the provider checks and applies before it answers.
constexpr unsigned RESTORE_WAIT_MS = 360 * 1000;
// The provider's text is a whole listing or configuration in one string: a verbose listing of
// every object takes about 5 KB a drive, some 40 MB at 8,000 drives, beyond the protocol's usual
// bound for one item. The text arrives piecewise, so only what the service really sent is held.
constexpr uint64_t MAX_TEXT_LENGTH = uint64_t{1} << 30;

// Exit codes of the program's own; the provider's pass through unchanged.
constexpr int EXIT_OK = 0;
constexpr int EXIT_COMMUNICATION = 8;
constexpr int EXIT_LOGIN = 14;
constexpr int EXIT_FILE = 17;
constexpr int EXIT_WRITE = 19;

constexpr const char* COMMUNICATION_FAILED = "Communication with Core Service failed.\n";
constexpr const char* CONFIRM_PROMPT = "Type YES to confirm ";

struct Result {
    std::string Text;
    unsigned Code = 0;
};

Result CommunicationFailed() {
    return {COMMUNICATION_FAILED, EXIT_COMMUNICATION};
}

// Where the program finds its files: the settings folder "bin/" (with its trailing "/") and the
// message files, both below the folder of the program file.
struct Folders {
    std::string Settings;
    fs::path Nls;
};

Folders FindFolders() {
    fs::path program;
    TLX::Misc::CTlxApplication::GetProcessPath(program);
    const fs::path root = program.parent_path();
    return {(root / "bin").string() + "/", root / "NLS"};
}

// The whole content of a file; empty when it cannot be opened.
std::optional<std::string> ReadWholeFile(const std::string& name) {
    std::ifstream in(name);
    if (!in)
        return std::nullopt;
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// One whitespace-delimited word of standard input; empty when the input has ended.
std::string ReadWord() {
    std::cout.flush();
    std::string word;
    if (!(std::cin >> word))
        word.clear();
    return word;
}

bool ConfirmedWithYes() {
    std::cout << CONFIRM_PROMPT;
    return strcasecmp(ReadWord().c_str(), "yes") == 0;
}

// Whether a group name converts to the wide text the group look-up of the original platform
// compared with: one- to three-byte UTF-8 sequences only.
bool ConvertibleGroupName(const std::string& name) {
    for (std::size_t i = 0; i < name.size();) {
        const auto lead = static_cast<unsigned char>(name[i]);
        std::size_t follow = 0;
        if (lead < 0x80)
            follow = 0;
        else if (lead >= 0xC0 && lead <= 0xDF)
            follow = 1;
        else if (lead >= 0xE0 && lead <= 0xEF)
            follow = 2;
        else
            return false;
        if (name.size() - i - 1 < follow)
            return false;
        for (std::size_t k = 1; k <= follow; ++k) {
            if ((static_cast<unsigned char>(name[i + k]) & 0xC0) != 0x80)
                return false;
        }
        i += follow + 1;
    }
    return true;
}

// The caller's rights. Administrators (uid 0, members of gid 0) and members of the groups that
// the settings name (RaidAdminGroup, RaidUserGroup) are admitted; the provider then decides what
// each of them may do. Where the settings cannot be read whole by the caller (the file is the
// service account's, mode 0600, or it is damaged, and its last whole form is the service's too),
// the check is the provider's alone, which reads them as the service does, and the port is the
// default one.
enum class ADMISSION { ADMITTED, UNCHECKED, REFUSED };

struct AccessCheck {
    ADMISSION Admission = ADMISSION::REFUSED;
    int Error = 0; // why a caller was refused, an errno value
};

bool SettingsUnreadable(const std::string& settingsFolder) {
    const std::string file = settingsFolder + "vxloader.ini";
    return (::access(file.c_str(), R_OK) != 0 && errno == EACCES) ||
           !TLX::INI_Files::SettingsDamage(file).empty();
}

// Raises the base library's error when the settings cannot be read.
AccessCheck CheckAccess(const std::string& settingsFolder) {
    std::optional<DP::Linux::Account> account;
    try {
        account = DP::Linux::FindAccount(::geteuid());
    } catch (const std::system_error& error) {
        return {ADMISSION::REFUSED, error.code().value()};
    }
    if (!account)
        return {ADMISSION::REFUSED, ENOENT};
    TLX_TRACE(TRC_INFO, "Retrieving Group information from the access token!");
    if (DP::Linux::IsAdministrator(*account))
        return {ADMISSION::ADMITTED, 0};
    if (SettingsUnreadable(settingsFolder))
        return {ADMISSION::UNCHECKED, 0};
    std::string adminGroup, userGroup;
    DP::Settings::ReadLoginGroups(settingsFolder, adminGroup, userGroup);
    if (!ConvertibleGroupName(adminGroup) || !ConvertibleGroupName(userGroup))
        return {ADMISSION::REFUSED, EILSEQ};
    if (DP::Linux::IsGroupMember(*account, adminGroup) ||
        DP::Linux::IsGroupMember(*account, userGroup))
        return {ADMISSION::ADMITTED, 0};
    return {ADMISSION::REFUSED, EACCES};
}

// The service port by the dispatcher's own rules, so that the command line finds the service on
// the port it listens on whatever the settings hold: a port that is no TCP port, or settings that
// do not read, give the port the service takes then.
unsigned ReadPort(const std::string& settingsFolder) {
    std::uint16_t port = DEFAULT_PORT;
    unsigned localOnly = 1;
    DP::Settings::ReadListenSettings(settingsFolder, port, localOnly);
    return port;
}

// The provider's user option with a name, but no password word after its password option: the
// password is asked for without echo and put into the arguments, so that it never stands on the
// command line. "-" as the password word asks for it as well.
bool IsOption(const std::string& arg, const char* shortForm, const char* longForm) {
    return strcasecmp(arg.c_str(), shortForm) == 0 || strcasecmp(arg.c_str(), longForm) == 0;
}

bool NeedsPassword(const std::vector<std::string>& args, std::size_t& passwordAt) {
    bool user = false;
    std::optional<std::size_t> option;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (IsOption(args[i], "-u", "--user") && i + 1 < args.size() && args[i + 1][0] != '-')
            user = true;
        else if (IsOption(args[i], "-p", "--password"))
            option = i;
    }
    if (!user)
        return false;
    if (!option) {
        passwordAt = args.size();
        return true;
    }
    const std::size_t word = *option + 1;
    if (word < args.size() && args[word] != "-" && args[word].rfind('-', 0) != 0)
        return false;
    passwordAt = word;
    return true;
}

// The echo goes off before the prompt shows, and without flushing the input: a user who types as
// soon as the prompt appears would otherwise see the password echoed and have it thrown away, and
// the program would wait for a line that had already come.
std::string ReadPassword() {
    termios saved{};
    const bool terminal = ::isatty(STDIN_FILENO) && ::tcgetattr(STDIN_FILENO, &saved) == 0;
    if (terminal) {
        termios quiet = saved;
        quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
        ::tcsetattr(STDIN_FILENO, TCSANOW, &quiet);
    }
    std::cout << "Password: ";
    std::cout.flush();
    std::string password;
    std::getline(std::cin >> std::ws, password);
    if (terminal) {
        ::tcsetattr(STDIN_FILENO, TCSANOW, &saved);
        std::cout << '\n';
    }
    return password;
}

void AskForPassword(std::vector<std::string>& args) {
    std::size_t at = 0;
    if (!NeedsPassword(args, at))
        return;
    std::string password = ReadPassword();
    if (at == args.size()) {
        args.emplace_back("-p");
        args.push_back(std::move(password));
    } else if (at < args.size() && args[at] == "-") {
        args[at] = std::move(password);
    } else {
        args.insert(args.begin() + static_cast<std::ptrdiff_t>(at), std::move(password));
    }
}

void Wipe(std::vector<std::string>& args) {
    for (std::string& arg : args)
        std::fill(arg.begin(), arg.end(), '\0');
}

// The provider's text as a terminal shows it: control characters (texts of devices may hold any
// byte) print as '?'; line ends and tabs stay. On a UTF-8 terminal a well-formed UTF-8 sequence
// (the service keeps the texts of devices as UTF-8) shows as the character it is, and any other
// byte of the service's 8-bit text is taken as ISO 8859-1 and converted.
std::string ForTerminal(const std::string& text, bool utf8) {
    std::string shown;
    shown.reserve(text.size());
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t sequence =
            utf8 ? TLX::Strings::ValidUTF8Prefix(std::string_view(text).substr(at)) : 0;
        if (sequence > 1) {
            // U+0080 to U+009F, the C1 controls, are C2 80 to C2 9F.
            const bool control = sequence == 2 && static_cast<unsigned char>(text[at]) == 0xC2 &&
                                 static_cast<unsigned char>(text[at + 1]) < 0xA0;
            shown += control ? std::string("?") : text.substr(at, sequence);
            at += sequence;
            continue;
        }
        const char c = text[at++];
        const auto byte = static_cast<unsigned char>(c);
        const bool control =
            (byte < 0x20 && c != '\n' && c != '\t') || (byte >= 0x7F && byte < 0xA0);
        if (control) {
            shown += '?';
        } else if (utf8 && byte >= 0x80) {
            std::string converted;
            TLX::Strings::ToUTF8(std::string(1, c), converted);
            shown += converted;
        } else {
            shown += c;
        }
    }
    return shown;
}

class Console {
public:
    Console() {
        m_bTerminal = ::isatty(STDOUT_FILENO) == 1;
        if (m_bTerminal && std::setlocale(LC_CTYPE, "") != nullptr)
            m_bUtf8 = std::strcmp(nl_langinfo(CODESET), "UTF-8") == 0;
    }
    // A text of the provider, unchanged when the output is not a terminal.
    void Print(const std::string& text) const {
        const std::string shown = m_bTerminal ? ForTerminal(text, m_bUtf8) : text;
        std::cout.write(shown.data(), static_cast<std::streamsize>(shown.size()));
        std::cout.flush();
    }

private:
    bool m_bTerminal = false;
    bool m_bUtf8 = false;
};

void TraceCaught(const char* what, CThrowState& ts) {
    CErrorLog log;
    TLX_CONTINUE(ts) >> log;
    TLX_TRACE(TRC_ERRORS, what, log);
}

// Connects to the service port and attaches to the provider, at most ATTEMPTS times.
bool ConnectAndAttach(TLX::Sockets::CSocket& socket, TLX::Sockets::CTlxSocketClient& client,
                      unsigned port, unsigned waitMs) {
    for (unsigned attempt = 0; attempt < ATTEMPTS; ++attempt) {
        unsigned connected = 0;
        {
            CThrowState ts;
            try {
                connected = socket.ConnectLocal(port);
            } catch (unsigned) {
                TraceCaught("Catch Sock.ConnectLocal: %S", ts);
            }
        }
        if (connected == 1) {
            socket.SetTimeout(waitMs);
            CThrowState ts;
            try {
                if (client.Attach(socket, HUBVERBS::MODULE_ID) == 1)
                    return true;
            } catch (unsigned) {
                TraceCaught("Catch PSock.Attach: %S", ts);
            }
            socket.Close();
        }
        std::this_thread::sleep_for(ATTEMPT_PAUSE);
    }
    return false;
}

Result ReadResult(TLX::Sockets::CTlxSocketClient& client) {
    Result result;
    client >> result.Text >> result.Code;
    client.EndRequest();
    return result;
}

// One command and at most one confirmation. An acknowledgement the program does not know means
// that the two sides no longer understand each other: the run ends as a failed exchange.
Result Exchange(TLX::Sockets::CTlxSocketClient& client, const std::vector<std::string>& args,
                const Console& console) {
    CThrowState ts;
    try {
        std::string account;
        TLX::Strings::ToUTF8(L"SYSTEM", account);
        client.StartRequest(HUBVERBS::CLI_REQ_COMMAND);
        client << account << static_cast<unsigned>(args.size());
        for (const std::string& arg : args)
            client << arg;
        unsigned ack = 0;
        client.WaitForAck(ack);
        Result result;
        if (ack == HUBVERBS::CLI_ACK_CONFIRM) {
            int level = 0;
            std::string question, answer;
            client >> level >> question >> answer;
            client.EndRequest();
            console.Print(question);
            if (level == 2)
                std::cout << "Type Y to confirm ";
            else if (level == 3)
                std::cout << CONFIRM_PROMPT;
            answer = ReadWord();
            client.StartRequest(HUBVERBS::CLI_REQ_ANSWER);
            client << level << question << answer;
            client.WaitForAck(ack);
            result = ReadResult(client);
        } else if (ack == HUBVERBS::CLI_ACK_RESULT) {
            result = ReadResult(client);
        } else {
            TLX_TRACE(TRC_ERRORS, "Unknown acknowledgement %d", ack);
            result = CommunicationFailed();
        }
        client.Close();
        return result;
    } catch (unsigned) {
        TraceCaught("Catch: %S", ts);
        client.Close();
        return CommunicationFailed();
    }
}

Result SendToProvider(unsigned port, const std::vector<std::string>& args, unsigned waitMs,
                      const Console& console) {
    TLX::Sockets::CSocket socket;
    TLX::Sockets::CTlxSocketClient client;
    if (!ConnectAndAttach(socket, client, port, waitMs))
        return CommunicationFailed();
    client.SetMaxItemLength(MAX_TEXT_LENGTH);
    Result result = Exchange(client, args, console);
    socket.Close();
    return result;
}

int Refuse(int error) {
    std::cout << "Login failed (" << error << ").\n";
    return EXIT_LOGIN;
}

int ImportCertificate(const std::string& settingsFolder, const std::vector<std::string>& files) {
    static const char* const what[] = {"certificate file ", "private key file ",
                                       "intermediate certificate file "};
    std::string texts[3];
    for (std::size_t i = 0; i < files.size(); ++i) {
        std::optional<std::string> text = ReadWholeFile(files[i]);
        if (!text) {
            std::cout << "Could not open " << what[i] << files[i] << " for reading.\n";
            return EXIT_FILE;
        }
        texts[i] = std::move(*text);
    }
    std::cout << "Are you sure to import new certificate?\n";
    if (!ConfirmedWithYes())
        return HUBVERBS::CLI_EXIT_NOT_CONFIRMED;
    // The settings file is the service account's; nobody else may replace the server's key.
    if (::geteuid() != 0) {
        std::cout << "Certificate import failed.\n";
        return EXIT_FILE;
    }
    CThrowState ts;
    try {
        DP::CServerTls tls;
        tls.Configure(settingsFolder, {});
        tls.Import(texts[1], texts[0], texts[2]);
        return EXIT_OK;
    } catch (unsigned) {
        CErrorLog log;
        TLX_CONTINUE(ts) >> log;
        TLX_TRACE(TRC_ERRORS, "Catch: %S", log);
        std::cout << "Certificate import failed: " << TLXX::ShortErrorText(log) << ".\n";
        return EXIT_FILE;
    }
}

// Asks before an existing regular file is replaced; CLI_EXIT_NOT_CONFIRMED with proceed false when
// the user declines.
int CheckOverwrite(const std::string& path, bool& proceed) {
    proceed = true;
    struct stat info {};
    if (::lstat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode))
        return EXIT_OK;
    if ((info.st_mode & 0222) == 0 || ::faccessat(AT_FDCWD, path.c_str(), W_OK, AT_EACCESS) != 0) {
        std::cout << "Cannot open file for writing.\n";
        proceed = false;
        return EXIT_FILE;
    }
    std::cout << "Are you sure to overwrite \"" << path << "\"?\n";
    proceed = ConfirmedWithYes();
    return proceed ? EXIT_OK : HUBVERBS::CLI_EXIT_NOT_CONFIRMED;
}

// The output of a write command holds the whole configuration: the file is the owner's alone, and
// a link in its place is not followed, so that the text cannot be steered into another file.
int WriteOutputFile(const std::string& path, const std::string& text) {
    const int file =
        ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (file < 0) {
        std::cout << "Could not open file for writing.\n";
        return EXIT_FILE;
    }
    std::size_t written = 0;
    while (written < text.size()) {
        const ssize_t n = ::write(file, text.data() + written, text.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            break;
        written += static_cast<std::size_t>(n);
    }
    const bool complete = written == text.size() && ::fchmod(file, 0600) == 0;
    if (::close(file) != 0 || !complete) {
        std::cout << "Could not write file.\n";
        return EXIT_WRITE;
    }
    return EXIT_OK;
}

int Run(const std::vector<std::string>& given) {
    const Folders folders = FindFolders();
    TLX::Misc::pTlxApp->SetNlsSearchPath(folders.Nls);
    const Console console;

    AccessCheck access;
    {
        CThrowState ts;
        try {
            access = CheckAccess(folders.Settings);
        } catch (unsigned) {
            TraceCaught("Catch: %S", ts);
            std::cout << COMMUNICATION_FAILED;
            return EXIT_COMMUNICATION;
        }
    }
    if (access.Admission == ADMISSION::REFUSED)
        return Refuse(access.Error);

    const std::string first = given.empty() ? std::string() : given[0];
    if (given.size() == 1 && (first == "-v" || first == "--version")) {
        std::cout << "vxshell v" << VERSION << '\n';
        return EXIT_OK;
    }
    if ((given.size() == 3 || given.size() == 4) && (first == "-i" || first == "--import"))
        return ImportCertificate(folders.Settings, {given.begin() + 1, given.end()});

    std::vector<std::string> args;
    std::string outputFile;
    unsigned waitMs = WAIT_MS;
    if (given.size() >= 2 && (first == "-w" || first == "--write")) {
        args.assign(given.begin(), given.begin() + 2);
        auto rest = given.begin() + 2;
        if (given.size() >= 3 && given[2].rfind('-', 0) != 0) {
            outputFile = given[2];
            ++rest;
        }
        args.insert(args.end(), rest, given.end());
        if (!outputFile.empty()) {
            bool proceed = true;
            const int code = CheckOverwrite(outputFile, proceed);
            if (!proceed)
                return code;
        }
    } else if (given.size() >= 2 && (first == "-r" || first == "--restore")) {
        std::optional<std::string> content = ReadWholeFile(given[1]);
        if (!content) {
            std::cout << "Could not open file " << given[1] << " for reading.\n";
            return EXIT_FILE;
        }
        args.emplace_back("-r");
        args.push_back(std::move(*content));
        args.insert(args.end(), given.begin() + 2, given.end());
        waitMs = RESTORE_WAIT_MS;
    } else {
        args = given;
    }
    AskForPassword(args);

    const unsigned port =
        access.Admission != ADMISSION::UNCHECKED ? ReadPort(folders.Settings) : DEFAULT_PORT;
    const Result result = SendToProvider(port, args, waitMs, console);
    Wipe(args);
    if (result.Code == 0 && !outputFile.empty())
        return WriteOutputFile(outputFile, result.Text);
    console.Print(result.Text);
    return static_cast<int>(result.Code);
}

} // namespace
} // namespace HUBSHELL

int main(int argc, char** argv) {
    TLX::Threading::CCallBackGuard guard;
    const std::vector<std::string> args(argv + 1, argv + argc);
    const int code = HUBSHELL::Run(args);
    std::cout.flush();
    return code;
}
