// The login of this platform: the dispatcher's PAM login and its account and groups from the name
// service, asked through the module's session, so that the REST interface and every other module
// decide who is an administrator by the same rules.
#pragma once

#include "Login.h"

#include <memory>
#include <string>

namespace DP {
class CDLL_ScbBase;
class CLogin;
} // namespace DP

namespace VXWEB {

class CLoginImp : public CLogin {
public:
    explicit CLoginImp(DP::CDLL_ScbBase& session);
    ~CLoginImp() override;

    // Logs the user on with the password, through the back-off of the caller's peer group; 1, or
    // throws std::runtime_error: SYSTEM_FAILED when the system could not check the login (PAM or
    // the name service failing), "WrongUserOrPassword" for every other refusal (the reason is in
    // the dispatcher's trace).
    unsigned Login(const std::string& userName, const std::string& password,
                   const std::string& callerGroup);
    static constexpr const char* SYSTEM_FAILED = "SystemFailed";

    unsigned IsMemberOf(const std::string& groupName) override;
    unsigned IsRaidAdministrator() override;
    unsigned IsRaidUser() override;
    unsigned IsAdministrator() override;
    const std::string& GetLoginName() const override { return m_loginName; }
    unsigned Recheck() override;

private:
    // Only the login itself asks the session; the object may outlive it.
    DP::CDLL_ScbBase& m_session;
    std::unique_ptr<DP::CLogin> m_login;
    std::string m_loginName;
};

} // namespace VXWEB
