// The login object that the framework hands a module for a user it logged on (Login) or named
// (PseudoLogin): it answers the group questions from which the module decides the user's rights.
// The caller owns the object and deletes it through the virtual destructor.
#pragma once

#include "TlxStrings.h"

namespace DP {

class CLogin {
public:
    CLogin() = default;
    CLogin(const CLogin&) = delete;
    CLogin& operator=(const CLogin&) = delete;
    virtual ~CLogin() = default;

    // 1 when the user belongs to a group of that name (the name after a "DOMAIN\" part compared
    // exactly, with case), 129 when not; an empty name answers 129.
    virtual unsigned IsGroupMember(const TLX::Strings::CSubStringRef& groupName) = 0;
    // The same with the group named by RaidAdminGroup and RaidUserGroup of "vxloader.ini".
    virtual unsigned IsAdminGroupMember() = 0;
    virtual unsigned IsUserGroupMember() = 0;
    // 1 when the user is an administrator of the system, 129 when not.
    virtual unsigned IsGroupMember() = 0;
    // The user name exactly as given at the login.
    virtual const TLX::Strings::CStringRef& GetUserName() = 0;
    // Asks the system again, as a new login would but without the password: the account and its
    // groups are read afresh and, for a login with a password, the account must still be allowed
    // to log in (not locked, not expired). 1 when it stands, and the group questions answer from
    // what was read now; 129 when not, and from then on no group question answers yes. A module
    // that keeps a login for later requests asks this before it acts on the rights of the login.
    virtual unsigned Recheck() = 0;
};

} // namespace DP
