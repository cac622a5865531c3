// Global options, login and groups, the core client and its topology, and the command lookup.
#include "HubVerbs.h"

#include "DpLogin.h"
#include "DpLoginBackoff.h"

#include "TlxExceptions.h"

#include <algorithm>
#include <cctype>
#include <memory>

#include <strings.h>

namespace HUBVERBS {

namespace {

constexpr unsigned MEMBER = 1;

int RemoveFlag(std::vector<std::string>& args, const char* option, bool& flag) {
    int removed = 0;
    for (auto it = args.begin(); it != args.end();) {
        if (strcasecmp(it->c_str(), option) == 0) {
            it = args.erase(it);
            flag = true;
            ++removed;
        } else {
            ++it;
        }
    }
    return removed;
}

// A group question that raises counts as not being a member.
bool Member(const std::function<unsigned()>& question) {
    TLX::Threading::CThrowState ts;
    try {
        return question() == MEMBER;
    } catch (unsigned) {
        TLX_END_EXCEPTION(ts);
        return false;
    }
}

} // namespace

int CScb::ParseQuietOption() {
    return RemoveFlag(m_Args, "-quiet", m_Quiet);
}

int CScb::ParseVerboseOption() {
    return RemoveFlag(m_Args, "-verbose", m_Verbose);
}

int CScb::ParseDebugOption() {
    return RemoveFlag(m_Args, "-debug", m_Debug);
}

int CScb::ParseUserPWOption() {
    m_User.clear();
    m_Password.clear();
    int removed = 0;
    for (std::size_t i = 0; i < m_Args.size();) {
        std::string* target = nullptr;
        if (strcasecmp(m_Args[i].c_str(), "-u") == 0 ||
            strcasecmp(m_Args[i].c_str(), "--user") == 0)
            target = &m_User;
        else if (strcasecmp(m_Args[i].c_str(), "-p") == 0 ||
                 strcasecmp(m_Args[i].c_str(), "--password") == 0)
            target = &m_Password;
        if (target == nullptr) {
            ++i;
            continue;
        }
        m_Args.erase(m_Args.begin() + static_cast<std::ptrdiff_t>(i));
        ++removed;
        target->clear();
        if (i < m_Args.size() && m_Args[i].rfind('-', 0) != 0) {
            *target = m_Args[i];
            m_Args.erase(m_Args.begin() + static_cast<std::ptrdiff_t>(i));
            ++removed;
        }
    }
    return removed;
}

unsigned CScb::ParseAndCheckPreconditions() {
    m_Output.clear();
    // Login: a user name from the command line needs its password; without one the caller's own
    // account as the kernel names it, never the account word the front end sent.
    std::unique_ptr<DP::CLogin> login;
    // A login the system could not check (PAM or the name service failing, the caller's account
    // not to be established) is told as that: the user's password was not found wrong.
    bool systemFailed = false;
    if (!m_User.empty()) {
        if (m_Debug)
            m_Output += "'Normal' login: '" + m_User + "'/'**********'.\n";
        // The back-off of the caller's peer group holds a guesser back as it holds one of REST.
        DP::LOGIN_OUTCOME outcome;
        login.reset(DP::LoginOfCaller(*this, m_User, m_Password, m_CallerGroup, &outcome));
        systemFailed = outcome.refusal == DP::LOGIN_REFUSAL::SYSTEM_FAILED;
        // The password has served its purpose; it is not kept for the rest of the session.
        std::fill(m_Password.begin(), m_Password.end(), '\0');
        m_Password.clear();
    } else {
        if (m_Debug)
            m_Output += "Pseudo login: '" + m_Caller + "'.\n";
        if (!m_Caller.empty())
            login.reset(PseudoLogin(m_Caller));
        systemFailed = !login;
    }
    if (!login && systemFailed) {
        m_Output += "The system could not check the login now; please try again.\n";
        m_ExitCode = EXIT_LOGIN;
        return 0;
    }
    if (!login) {
        m_Output += "Login failed.\n";
        m_ExitCode = EXIT_LOGIN;
        return 0;
    }
    m_Admin = Member([&] { return login->IsGroupMember(); });
    if (m_Debug)
        m_Output += m_Admin ? "Member of Administrators group.\n"
                            : "Not a member of Administrators group.\n";
    if (!m_Admin) {
        m_Admin = Member([&] { return login->IsAdminGroupMember(); });
        if (m_Debug)
            m_Output += m_Admin ? "Member of RAID Administrators group.\n"
                                : "Not a member of RAID Administrators group.\n";
    }
    if (!m_Admin && !Member([&] { return login->IsUserGroupMember(); })) {
        m_Output += "Not a member of RAID Administrators or RAID Users group.\n";
        m_ExitCode = EXIT_LOGIN;
        return 0;
    }
    login.reset();

    // The core names its client by the account that logged in, not by the word the front end sent.
    m_Client = MPX::ClientInfo{m_User.empty() ? m_Caller : m_User, MODULE_ID, false};
    const PI::_ERROR_CODE created = createMPX(&m_Mpx, false);
    if (created != PI::ERR_SUCCESS || m_Mpx == nullptr) {
        if (m_Mpx != nullptr)
            releaseMPX(&m_Mpx);
        m_Mpx = nullptr;
        if (created == PI::ERR_SHUTTING_DOWN) {
            m_Output = "The service is shutting down.\n";
            m_ExitCode = EXIT_SHUTTING_DOWN;
        } else if (created == PI::ERR_TOO_MANY_INSTANCES) {
            m_Output = "Too many instances are already running.\n";
            m_ExitCode = EXIT_TOO_MANY;
        } else {
            m_Output = "createMPX failed.\n";
            m_ExitCode = EXIT_NO_MEMORY;
        }
        return 0;
    }
    if (m_Mpx->Initialize(m_Client) != PI::ERR_SUCCESS) {
        releaseMPX(&m_Mpx);
        m_Mpx = nullptr;
        m_Output = "MPX initialization failed.\n";
        m_ExitCode = EXIT_MPX_INIT;
        return 0;
    }
    const PI::_ERROR_CODE topology = ReadTree();
    if (topology != PI::ERR_SUCCESS) {
        releaseMPX(&m_Mpx);
        m_Mpx = nullptr;
        if (topology == PI::ERR_MEMORY_ERROR) {
            m_Output = "Memory allocation failed.\n";
            m_ExitCode = EXIT_NO_MEMORY;
        } else if (topology == PI::ERR_INITIALIZATION_IN_PROGRESS) {
            m_Output = "Database not yet initialized.\n";
            m_ExitCode = EXIT_DB_NOT_READY;
        } else {
            m_Output = "Database failed.\n";
            m_ExitCode = EXIT_DATABASE;
        }
        return 0;
    }
    const PI::CObject* treeMpx = nullptr;
    for (const PI::CObject* object : m_Tree->m_Objects) {
        if (object->GetType() == PI::OBJ_MULTIPLEXER)
            treeMpx = object;
        else if (object->GetType() == PI::OBJ_SYSTEM)
            m_TreeSystemObject = object;
    }
    if (treeMpx == nullptr || m_TreeSystemObject == nullptr) {
        releaseMPX(&m_Mpx);
        m_Mpx = nullptr;
        m_Output =
            treeMpx == nullptr ? "Could not find MPX object!\n" : "Could not find System object!\n";
        m_ExitCode = EXIT_FAILED;
        return 0;
    }
    const OptionEntry* matched = nullptr;
    if (!m_Args.empty()) {
        std::string word = m_Args.front();
        const bool isLong = word.size() >= 2 && word.compare(0, 2, "--") == 0;
        if (isLong)
            std::transform(word.begin(), word.end(), word.begin(),
                           [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        for (const OptionEntry& entry : m_Options) {
            if ((isLong ? entry.LongName : entry.ShortName) == word) {
                matched = &entry;
                break;
            }
        }
    }
    // The list verb only reads the shared tree; any other verb may change what it reads.
    if (matched == nullptr || matched->Handler != &CScb::List)
        HoldTree();
    if (m_Args.empty())
        return GeneralHelp();
    if (matched == nullptr) {
        GeneralHelp();
        return 0;
    }
    const std::string commandWord = m_Args.front();
    m_Args.erase(m_Args.begin());
    const auto n = static_cast<std::int32_t>(m_Args.size());
    if ((matched->MinArgs != -1 && n < matched->MinArgs) ||
        (matched->MaxArgs != -1 && n > matched->MaxArgs)) {
        m_Output += matched->MinArgs != -1 && n < matched->MinArgs
                        ? "Not enough parameters specified for this command.\n"
                        : "Too many parameters specified for this command.\n";
        m_ExitCode = EXIT_USAGE;
        Help(commandWord);
        return 0;
    }
    const unsigned result = CheckPreconditions(matched->Handler);
    if (m_ExitCode == EXIT_USAGE)
        Help(commandWord);
    return result;
}

unsigned CScb::CheckPreconditions(unsigned (CScb::*handler)()) {
    // Reading verbs (the write of a configuration reads too) leave another client's write
    // access alone.
    if (m_Admin && handler != &CScb::List && handler != &CScb::GetProperty &&
        handler != &CScb::WriteConfiguration &&
        handler != static_cast<unsigned (CScb::*)()>(&CScb::Help))
        m_WriteAccess = ForceWriteAccess();
    return (this->*handler)();
}

bool CScb::ForceWriteAccess() {
    if (m_MpxObject == nullptr)
        return false;
    for (const PI::COperation& operation : m_MpxObject->GetOperations()) {
        if (operation.GetID() != PI::OP_FORCE_WRITE_ACCESS)
            continue;
        PI::COperation copy = operation;
        return m_Mpx->ExecuteOperation(m_MpxObject->GetID(), copy) == PI::ERR_SUCCESS;
    }
    return false;
}

PI::_ERROR_CODE CScb::InWriteAccess(const std::function<PI::_ERROR_CODE()>& change) {
    if (!m_WriteAccess)
        return change();
    return MPX::ChangeInForcedWriteAccess(
        [this] { return ForceWriteAccess() ? PI::ERR_SUCCESS : PI::ERR_WRITE_ACCESS_DENIED; },
        change);
}

} // namespace HUBVERBS
