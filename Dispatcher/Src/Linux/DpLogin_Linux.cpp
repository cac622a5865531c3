// The login object over the system's accounts: PAM checks the password, the name service gives the
// account and its groups, and the group questions answer from that snapshot until a recheck takes
// a new one. A refused login is
// raised with the PAM code and its reason goes to the trace; the password never does.
#include "Linux/DpLogin_Linux.h"

#include "DpModule.h"
#include "DpSettings.h"

#include "TlxExceptions.h"
#include "TlxTrace.h"

#include <security/pam_appl.h>

#include <exception>
#include <string_view>
#include <utility>

namespace DP {

using TLX::Strings::CStringRef;
using TLX::Strings::CSubStringRef;
using TLX::Threading::CThrowState;

namespace {

constexpr unsigned MEMBER = 1;
constexpr unsigned NOT_MEMBER = 129;
// The source of the native error of a refused login: PAM codes, which no module of this system
// names, so the error log shows the number.
constexpr unsigned PAM_ERROR_SOURCE = 0x5041;

std::string_view View(const CSubStringRef& text) {
    return {text.data(), text.size()};
}

// Texts that reach the system must be UTF-8 whose characters take one to three bytes.
void CheckUtf8(const CSubStringRef& text) {
    CThrowState ts;
    if (text.UTF8Length() == CSubStringRef::POSERR)
        TLX_RAISE(ts, TLX::TLX_ERR_NOT_UTF8, "");
    for (size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xF0) == 0xF0)
            TLX_RAISE(ts, DP_ERR_UTF8_TOO_LONG, "");
    }
}

unsigned Answer(bool member) {
    return member ? MEMBER : NOT_MEMBER;
}

} // namespace

LOGIN_REFUSAL RefusalOfLogon(const TLX::Exceptions::NATIVE_ERROR& native) {
    if (native.uModuleId != PAM_ERROR_SOURCE)
        return LOGIN_REFUSAL::SYSTEM_FAILED;
    switch (static_cast<int>(native.uNumber)) {
    case PAM_AUTH_ERR:
    case PAM_USER_UNKNOWN:
    case PAM_MAXTRIES:
    case PAM_CRED_INSUFFICIENT:
        return LOGIN_REFUSAL::WRONG_CREDENTIALS;
    // The account check after the password, and a conversation that asks more than it.
    case PAM_ACCT_EXPIRED:
    case PAM_PERM_DENIED:
    case PAM_NEW_AUTHTOK_REQD:
    case PAM_AUTHTOK_EXPIRED:
    case PAM_CONV_ERR:
        return LOGIN_REFUSAL::ACCOUNT_BARRED;
    default:
        // PAM not set up or failing (PAM_SERVICE_ERR, PAM_SYSTEM_ERR, PAM_ABORT, ...), the
        // directory behind it out of reach (PAM_AUTHINFO_UNAVAIL), the name service failing.
        return LOGIN_REFUSAL::SYSTEM_FAILED;
    }
}

CLoginImp::CLoginImp(const std::string& moduleFolder) {
    Settings::ReadLoginGroups(moduleFolder, m_AdminGroup, m_UserGroup);
}

unsigned CLoginImp::Logon(const CSubStringRef& userName, const CSubStringRef& password) {
    CThrowState ts;
    m_UserName = userName;
    CheckUtf8(userName);
    CheckUtf8(password);
    Linux::LogonResult result = Linux::Logon(View(userName), View(password));
    if (!result.account) {
        TLX_TRACE(TRC_ERRORS, "Logon of user %s refused: %s", m_UserName.C_Str(),
                  result.reason.c_str());
        TLX_RAISE_NATIVE(ts, DP_ERR_LOGON_FAILED,
                         (TLX::Exceptions::NATIVE_ERROR{PAM_ERROR_SOURCE,
                                                        static_cast<unsigned>(result.pamCode)}),
                         "User=%s (%s)", m_UserName.C_Str(), result.reason.c_str());
    }
    m_Account = std::move(result.account);
    m_WithPassword = true;
    return 1;
}

unsigned CLoginImp::Recheck() {
    if (!m_Account)
        return NOT_MEMBER;
    const std::string name = m_Account->name;
    if (m_WithPassword) {
        Linux::LogonResult result = Linux::CheckLogon(name);
        m_Account = std::move(result.account);
        if (!m_Account)
            TLX_TRACE(TRC_ERRORS, "Login of user %s no longer stands: %s", m_UserName.C_Str(),
                      result.reason.c_str());
    } else {
        try {
            m_Account = Linux::FindAccount(name);
        } catch (const std::exception& e) {
            m_Account.reset();
            TLX_TRACE(TRC_ERRORS, "Account of user %s not read again: %s", m_UserName.C_Str(),
                      e.what());
        }
    }
    return Answer(m_Account.has_value());
}

unsigned CLoginImp::SetUser(const CSubStringRef& userName) {
    m_UserName = userName;
    m_Account.reset();
    m_WithPassword = false;
    try {
        m_Account = Linux::FindAccount(View(userName));
    } catch (const std::exception& e) {
        TLX_TRACE(TRC_ERRORS, "Account of user %s not read: %s", m_UserName.C_Str(), e.what());
    }
    if (!m_Account)
        TLX_TRACE(TRC_ERRORS, "User %s has no account; no group answers for it",
                  m_UserName.C_Str());
    return 1;
}

unsigned CLoginImp::IsGroupMember(const CSubStringRef& groupName) {
    if (!m_Account || groupName.size() == 0)
        return NOT_MEMBER;
    TLX_TRACE(TRC_LOGIN_GROUPS, "Retrieving Group information from the access token!");
    return Answer(Linux::IsGroupMember(*m_Account, View(groupName)));
}

unsigned CLoginImp::IsAdminGroupMember() {
    return IsGroupMember(CStringRef(m_AdminGroup.c_str(), m_AdminGroup.size()));
}

unsigned CLoginImp::IsUserGroupMember() {
    return IsGroupMember(CStringRef(m_UserGroup.c_str(), m_UserGroup.size()));
}

unsigned CLoginImp::IsGroupMember() {
    return Answer(m_Account && Linux::IsAdministrator(*m_Account));
}

const CStringRef& CLoginImp::GetUserName() {
    return m_UserName;
}

} // namespace DP
