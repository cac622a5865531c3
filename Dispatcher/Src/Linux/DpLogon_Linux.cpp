// Logins with a user name and a password through PAM. Nobody sits at the other end of the
// conversation: a password prompt is answered with the password given, messages are ignored, and
// any other question (a one-time code, a new password) fails the login. Like a network logon, a
// login authenticates and checks the account (expired, locked, outside its hours) but opens no
// session and sets no credentials. A login that stands is checked again the same way, without
// its password.
#include "Linux/DpAccounts_Linux.h"

#include <security/pam_appl.h>
#include <shadow.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace DP::Linux {

namespace {

// The failure delay PAM asked for on this thread (PAM_FAIL_DELAY): PAM calls this in place of its
// own sleep.
thread_local unsigned t_FailDelayUs = 0;

void KeepFailDelay(int status, unsigned delayUs, void*) {
    if (status != PAM_SUCCESS)
        t_FailDelayUs = std::max(t_FailDelayUs, delayUs);
}

struct Conversation {
    std::string_view password;
    // A check without the password has none to give: a prompt fails it.
    bool answersPrompts = true;
};

void Discard(pam_response* answers, int count) {
    for (int i = 0; i < count; ++i) {
        if (answers[i].resp != nullptr) {
            explicit_bzero(answers[i].resp, std::strlen(answers[i].resp));
            std::free(answers[i].resp);
        }
    }
    std::free(answers);
}

// The PAM conversation. The answers are PAM's to free, and PAM wipes passwords before it does.
int Converse(int count, const pam_message** messages, pam_response** responses, void* data) {
    if (count <= 0 || count > PAM_MAX_NUM_MSG) {
        return PAM_CONV_ERR;
    }
    const auto& conversation = *static_cast<const Conversation*>(data);
    const std::string_view password = conversation.password;
    auto* answers = static_cast<pam_response*>(std::calloc(count, sizeof(pam_response)));
    if (answers == nullptr) {
        return PAM_BUF_ERR;
    }
    for (int i = 0; i < count; ++i) {
        switch (messages[i]->msg_style) {
        case PAM_PROMPT_ECHO_OFF: {
            if (!conversation.answersPrompts) {
                Discard(answers, count);
                return PAM_CONV_ERR;
            }
            auto* copy = static_cast<char*>(std::malloc(password.size() + 1));
            if (copy == nullptr) {
                Discard(answers, count);
                return PAM_BUF_ERR;
            }
            std::memcpy(copy, password.data(), password.size());
            copy[password.size()] = '\0';
            answers[i].resp = copy;
            break;
        }
        case PAM_ERROR_MSG:
        case PAM_TEXT_INFO:
            break;
        default:
            Discard(answers, count);
            return PAM_CONV_ERR;
        }
    }
    *responses = answers;
    return PAM_SUCCESS;
}

// Ends the PAM transaction with the status of its last step, however the login leaves.
class PamTransaction {
public:
    PamTransaction() = default;
    PamTransaction(const PamTransaction&) = delete;
    PamTransaction& operator=(const PamTransaction&) = delete;
    ~PamTransaction() {
        if (m_Handle != nullptr) {
            pam_end(m_Handle, m_Status);
        }
    }

    // keepDelay: a failure's delay is kept for the caller (TakeFailDelay) rather than slept here.
    int Start(const std::string& user, const pam_conv& conversation, bool keepDelay = false) {
        m_Status = pam_start(kPamService, user.c_str(), &conversation, &m_Handle);
        if (m_Status == PAM_SUCCESS && keepDelay) {
            void (*delay)(int, unsigned, void*) = &KeepFailDelay;
            pam_set_item(m_Handle, PAM_FAIL_DELAY, reinterpret_cast<const void*>(delay));
        }
        return m_Status;
    }
    int Authenticate() {
        return m_Status = pam_authenticate(m_Handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    }
    int CheckAccount() {
        return m_Status = pam_acct_mgmt(m_Handle, PAM_SILENT | PAM_DISALLOW_NULL_AUTHTOK);
    }
    // The user PAM settled on, which a module may have put in a canonical form.
    std::string User(const std::string& given) const {
        const void* item = nullptr;
        if (pam_get_item(m_Handle, PAM_USER, &item) == PAM_SUCCESS && item != nullptr) {
            return static_cast<const char*>(item);
        }
        return given;
    }
    std::string Text(int code) const { return pam_strerror(m_Handle, code); }

private:
    pam_handle_t* m_Handle = nullptr;
    int m_Status = PAM_SUCCESS;
};

LogonResult Refused(int pamCode, std::string reason) {
    LogonResult result;
    result.pamCode = pamCode;
    result.reason = std::move(reason);
    return result;
}

// The account that PAM settled on, with its groups from the name service.
LogonResult Found(const std::string& account) {
    LogonResult result;
    try {
        result.account = FindAccount(account);
    } catch (const std::system_error& error) {
        return Refused(PAM_AUTHINFO_UNAVAIL,
                       std::string("Account=") + account + ": " + error.what());
    }
    if (!result.account) {
        return Refused(PAM_USER_UNKNOWN, "The name service knows no account " + account);
    }
    result.pamCode = PAM_SUCCESS;
    return result;
}

// Whether the shadow database locks the password of the account. An account it does not hold (one
// of a directory, whose lock PAM's account check reports) is not locked here.
bool ShadowLocked(const std::string& account) {
    spwd entry{};
    std::vector<char> buffer(1024);
    for (;;) {
        spwd* found = nullptr;
        const int rc = getspnam_r(account.c_str(), &entry, buffer.data(), buffer.size(), &found);
        if (rc == ERANGE && buffer.size() < 1024 * 1024) {
            buffer.resize(buffer.size() * 2);
            continue;
        }
        return rc == 0 && found != nullptr && found->sp_pwdp != nullptr &&
               PasswordLocked(found->sp_pwdp);
    }
}

} // namespace

unsigned TakeFailDelay() {
    return std::exchange(t_FailDelayUs, 0u);
}

LogonResult Logon(std::string_view userName, std::string_view password) {
    std::string_view name = userName;
    if (name.starts_with(".\\")) {
        name.remove_prefix(2);
    }
    if (name.empty()) {
        return Refused(PAM_USER_UNKNOWN, "No user name");
    }
    // PAM takes C strings: a zero byte would cut a name or a password short.
    if (name.find('\0') != std::string_view::npos ||
        password.find('\0') != std::string_view::npos) {
        return Refused(PAM_AUTH_ERR, "User name or password holds a zero byte");
    }

    const std::string user(name);
    Conversation conversation{password};
    const pam_conv conv{&Converse, &conversation};
    PamTransaction pam;
    t_FailDelayUs = 0;
    if (const int rc = pam.Start(user, conv, true); rc != PAM_SUCCESS) {
        return Refused(rc, "pam_start: " + pam.Text(rc));
    }
    if (const int rc = pam.Authenticate(); rc != PAM_SUCCESS) {
        return Refused(rc, "pam_authenticate: " + pam.Text(rc));
    }
    if (const int rc = pam.CheckAccount(); rc != PAM_SUCCESS) {
        return Refused(rc, "pam_acct_mgmt: " + pam.Text(rc));
    }

    return Found(pam.User(user));
}

LogonResult CheckLogon(std::string_view accountName) {
    if (accountName.empty() || accountName.find('\0') != std::string_view::npos) {
        return Refused(PAM_USER_UNKNOWN, "No account name");
    }
    const std::string user(accountName);
    Conversation conversation{{}, false};
    const pam_conv conv{&Converse, &conversation};
    PamTransaction pam;
    if (const int rc = pam.Start(user, conv); rc != PAM_SUCCESS) {
        return Refused(rc, "pam_start: " + pam.Text(rc));
    }
    if (const int rc = pam.CheckAccount(); rc != PAM_SUCCESS) {
        return Refused(rc, "pam_acct_mgmt: " + pam.Text(rc));
    }
    const std::string account = pam.User(user);
    if (ShadowLocked(account)) {
        return Refused(PAM_PERM_DENIED, "The password of account " + account + " is locked");
    }
    return Found(account);
}

bool PasswordLocked(std::string_view shadowPassword) {
    return shadowPassword.starts_with('!');
}

} // namespace DP::Linux
