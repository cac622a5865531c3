// Accounts, groups and logins of the local system, the ground under the dispatcher's login objects.
//
// A login with a password is a PAM conversation with the service "vxservice" (authentication, then
// account management). What a login yields is the account and its groups, read once from the name
// service (NSS) when the login is made, so that later group questions answer from that snapshot as
// they would from an access token. The account of a caller without a password is never taken from
// what the caller says: for a loopback TCP connection the kernel tells which uid owns the socket at
// the other end, and a peer that is not on the loopback is refused.
//
// Everything here is reentrant and keeps no state between calls; a password lives only for the
// length of the call that checks it.
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct sockaddr_storage;

namespace DP::Linux {

// The PAM service whose configuration decides who may log in.
inline constexpr char kPamService[] = "vxservice";

struct Group {
    gid_t id = static_cast<gid_t>(-1);
    std::string name; // empty when the group database has no name for the id
};

struct Account {
    std::string name; // as the name service spells it
    uid_t uid = static_cast<uid_t>(-1);
    gid_t gid = static_cast<gid_t>(-1);
    std::vector<Group> groups; // every group of the account, its primary group among them
};

// The account of that name or uid with its groups; empty when the name service knows none.
// std::system_error when the name service fails.
std::optional<Account> FindAccount(std::string_view name);
std::optional<Account> FindAccount(uid_t uid);

// An administrator is uid 0 or a member of gid 0, whatever the names.
bool IsAdministrator(const Account& account);

// Whether the account belongs to a group of that name. The name is compared exactly, with case,
// with the part of each group name after its last "\" (names such as "DOMAIN\group" that a
// directory service hands out); an empty name and a group without a name never match.
bool IsGroupMember(const Account& account, std::string_view groupName);

struct LogonResult {
    std::optional<Account> account; // the account logged in; empty when the login was refused
    int pamCode = 0;                // PAM_SUCCESS, or the PAM code of the step that refused
    std::string reason;             // why it was refused, for the error log
};

// Logs a user in through PAM with the given password. A user name ".\name" names the local
// account "name"; any other name goes to PAM as given. Every failure, whatever its cause (wrong
// password, unknown user, an account that may not log in, PAM not set up), is a refusal; nothing
// is thrown but std::bad_alloc. The password is neither logged nor kept: the one copy made for
// PAM is PAM's, which wipes it.
LogonResult Logon(std::string_view userName, std::string_view password);
// The delay after a failed login that PAM asked for on this thread's last Logon (its failure
// delay, which PAM itself would sleep), in microseconds, taken once: the caller waits it out
// itself, once it has given the system back to the next login (LoginOfCaller).
unsigned TakeFailDelay();

// Whether the account that a password login found may still log in, asked without the password:
// PAM's account management (an account expired, locked by its directory, not allowed this service)
// and, where the shadow database holds the account, a password that is not locked (a "!" in front,
// as usermod -L and passwd -l write it). The account comes with its groups read afresh; refused as
// Logon refuses, with the reason.
LogonResult CheckLogon(std::string_view accountName);

// Whether a password field of the shadow database is locked: it starts with "!".
bool PasswordLocked(std::string_view shadowPassword);

struct CallerResult {
    std::optional<Account> account; // the account at the other end; empty when refused
    std::string reason;             // why it was refused, for the error log
};

// The account of the process at the other end of a connected TCP socket: the uid that owns the
// peer socket, as the kernel reports it through NETLINK_SOCK_DIAG, for a peer on the loopback.
// A peer elsewhere, a peer socket no process holds any more and a uid without an account are
// refused; nothing is thrown but std::bad_alloc.
CallerResult LocalCaller(int socket);

// The uid that owns the socket at the other end of a loopback TCP connection, found as for
// LocalCaller but without asking the name service for its account; empty, with the reason, when
// the peer is not on the loopback or no process holds its socket any more.
std::optional<uid_t> LoopbackPeerUid(int socket, std::string& reason);

// Whether the address is one of this machine's loopback addresses: 127.0.0.0/8, ::1, or
// 127.0.0.0/8 mapped into IPv6. Any other family is not. The one rule of the dispatcher for
// "a peer on this machine".
bool IsLoopbackAddress(const sockaddr_storage& address);

} // namespace DP::Linux
