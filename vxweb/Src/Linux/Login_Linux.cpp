// Logins through the dispatcher's login objects.
#include "Linux/Login_Linux.h"

#include "DpFramework.h"
#include "DpLogin.h"
#include "DpLoginBackoff.h"

#include <stdexcept>

namespace VXWEB {

namespace {

constexpr unsigned NO = 129;

} // namespace

CLoginImp::CLoginImp(DP::CDLL_ScbBase& session) : m_session(session) {}

CLoginImp::~CLoginImp() = default;

unsigned CLoginImp::Login(const std::string& userName, const std::string& password,
                          const std::string& callerGroup) {
    m_loginName = userName;
    // The framework reports a refusal as its result; the reason stays in its trace. A login the
    // system could not check is no wrong password, and is told apart.
    DP::LOGIN_OUTCOME outcome;
    m_login.reset(DP::LoginOfCaller(m_session, userName, password, callerGroup, &outcome));
    if (!m_login)
        throw std::runtime_error(outcome.refusal == DP::LOGIN_REFUSAL::SYSTEM_FAILED
                                     ? SYSTEM_FAILED
                                     : "WrongUserOrPassword");
    return 1;
}

unsigned CLoginImp::IsMemberOf(const std::string& groupName) {
    if (!m_login)
        return NO;
    return m_login->IsGroupMember(TLX::Strings::CStringRef(groupName.c_str(), groupName.size()));
}

unsigned CLoginImp::IsRaidAdministrator() {
    return m_login ? m_login->IsAdminGroupMember() : NO;
}

unsigned CLoginImp::IsRaidUser() {
    return m_login ? m_login->IsUserGroupMember() : NO;
}

unsigned CLoginImp::Recheck() {
    return m_login ? m_login->Recheck() : NO;
}

unsigned CLoginImp::IsAdministrator() {
    return m_login ? m_login->IsGroupMember() : NO;
}

} // namespace VXWEB
