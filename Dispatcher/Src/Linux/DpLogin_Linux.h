// The login object of this platform: a PAM login (or an account named without a password) whose
// account and groups, read when it is made and again at each recheck, answer the group questions.
// The group names of the settings are read when the object is created, so a change of
// "vxloader.ini" affects the logins made afterwards. An object belongs to one session and has no
// lock.
#pragma once

#include "DpLogin.h"
#include "DpLoginBackoff.h"
#include "Linux/DpAccounts_Linux.h"

#include "TlxExceptions.h"
#include "TlxStrings.h"

#include <optional>
#include <string>

namespace DP {

// The reason of a refused Logon by the native error it raised with (the PAM code): a wrong name
// or password, an account that may not log in now, or a system that could not check the login.
LOGIN_REFUSAL RefusalOfLogon(const TLX::Exceptions::NATIVE_ERROR& native);

class CLoginImp : public CLogin {
public:
    // Reads RaidAdminGroup and RaidUserGroup of "vxloader.ini" in that folder (both empty when
    // missing); errors of the settings reader are raised.
    explicit CLoginImp(const std::string& moduleFolder);

    // Logs the user on with the password (both UTF-8); 1, or raises: TLX_ERR_NOT_UTF8 or 0x21010012
    // for a text that is not UTF-8 of one to three bytes per character, 0x21010013 with the PAM
    // code when the login is refused.
    unsigned Logon(const TLX::Strings::CSubStringRef& userName,
                   const TLX::Strings::CSubStringRef& password);
    // Names the user without a password; the caller vouches for the name. Group questions answer
    // from the account of that name, or 129 when there is none. Result 1.
    unsigned SetUser(const TLX::Strings::CSubStringRef& userName);

    unsigned IsGroupMember(const TLX::Strings::CSubStringRef& groupName) override;
    unsigned IsAdminGroupMember() override;
    unsigned IsUserGroupMember() override;
    unsigned IsGroupMember() override;
    const TLX::Strings::CStringRef& GetUserName() override;
    unsigned Recheck() override;

private:
    // The account of the login with its groups; empty until a login or naming found one.
    std::optional<Linux::Account> m_Account;
    // Whether the login was made with a password, which a recheck asks PAM about again.
    bool m_WithPassword = false;
    TLX::Strings::CStringVar m_UserName;
    std::string m_AdminGroup;
    std::string m_UserGroup;
};

} // namespace DP
