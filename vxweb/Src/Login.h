// Logins of the REST interface with a user name and password, and the roles that follow from the
// account's groups. CLogin is the interface the credential login asks; the platform's
// implementation stands in Linux/. The dispatcher's back-off (DP::CLoginBackoff) holds back a
// caller after repeated failures with one user name, the command line's and the REST interface's
// alike, and its seats (DP::CLoginSeats) bound the password logins in flight of each peer group.
#pragma once

#include "DpLoginBackoff.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace VXWEB {

// Answers 1 for yes and 129 for no, as the base library does.
class CLogin {
public:
    virtual ~CLogin() = default;
    // Member of a group of that name (the part after a "DOMAIN\" compared exactly).
    virtual unsigned IsMemberOf(const std::string& groupName) = 0;
    // Member of the group named by RaidAdminGroup / RaidUserGroup.
    virtual unsigned IsRaidAdministrator() = 0;
    virtual unsigned IsRaidUser() = 0;
    // An administrator of the machine (uid 0 or group 0); no user name makes one.
    virtual unsigned IsAdministrator() = 0;
    virtual const std::string& GetLoginName() const = 0;
    // Asks the system again whether the account is still there and may still log in, with its
    // groups read afresh for the questions above; 1 or 129.
    virtual unsigned Recheck() = 0;
};

// The role the login's groups give: 1 administrator (of the machine or of RaidAdminGroup), 2 user
// (RaidUserGroup), 0 none.
int roleOf(CLogin& login);

// The back-off of password logins, the dispatcher's for every module (DP::LoginBackoff).
using DP::CLoginBackoff;
using DP::monotonicMilliseconds;

// The password logins in flight per peer group, the dispatcher's for every module
// (DP::LoginSeats).
using DP::CLoginSeats;

} // namespace VXWEB
