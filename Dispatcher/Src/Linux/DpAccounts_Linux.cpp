// Accounts and groups through the name service (NSS), and the membership rules that the login
// objects answer with. The reentrant look-ups are used throughout, since logins of several sessions
// run at once; their buffers grow until the entry fits.
#include "Linux/DpAccounts_Linux.h"

#include <grp.h>
#include <pwd.h>

#include <cerrno>
#include <string>
#include <system_error>
#include <vector>

namespace DP::Linux {

namespace {

constexpr std::size_t kFirstBufferSize = 1024;
// A group with some hundred thousand members still fits; a name service that asks for more is
// broken, and the look-up fails rather than eat the memory.
constexpr std::size_t kLargestBufferSize = 16 * 1024 * 1024;

// Calls a reentrant NSS look-up (getpwnam_r and its kin) with a buffer that grows on ERANGE.
// Returns whether the entry was found; throws std::system_error when the look-up fails.
template <typename Entry, typename LookUp>
bool LookUpEntry(Entry& entry, std::vector<char>& buffer, const char* what, LookUp lookUp) {
    buffer.resize(kFirstBufferSize);
    for (;;) {
        Entry* found = nullptr;
        const int rc = lookUp(&entry, buffer.data(), buffer.size(), &found);
        if (rc == 0) {
            return found != nullptr;
        }
        // Some name services report an unknown name as ENOENT instead of an empty result.
        if (rc == ENOENT) {
            return false;
        }
        if (rc != ERANGE || buffer.size() >= kLargestBufferSize) {
            throw std::system_error(rc, std::generic_category(), what);
        }
        buffer.resize(buffer.size() * 2);
    }
}

std::string GroupName(gid_t gid) {
    group entry{};
    std::vector<char> buffer;
    const bool found = LookUpEntry(
        entry, buffer, "getgrgid_r",
        [gid](group* e, char* b, std::size_t n, group** r) { return getgrgid_r(gid, e, b, n, r); });
    return found ? std::string(entry.gr_name) : std::string();
}

std::vector<Group> GroupsOf(const char* user, gid_t primary) {
    std::vector<gid_t> ids(32);
    for (;;) {
        int count = static_cast<int>(ids.size());
        if (getgrouplist(user, primary, ids.data(), &count) >= 0) {
            ids.resize(static_cast<std::size_t>(count));
            break;
        }
        // The list was too short; count now says how long it must be.
        if (static_cast<std::size_t>(count) <= ids.size()) {
            throw std::system_error(EIO, std::generic_category(), "getgrouplist");
        }
        ids.resize(static_cast<std::size_t>(count));
    }
    std::vector<Group> groups;
    groups.reserve(ids.size());
    for (const gid_t id : ids) {
        groups.push_back(Group{id, GroupName(id)});
    }
    return groups;
}

Account AccountOf(const passwd& entry) {
    Account account;
    account.name = entry.pw_name;
    account.uid = entry.pw_uid;
    account.gid = entry.pw_gid;
    account.groups = GroupsOf(entry.pw_name, entry.pw_gid);
    return account;
}

} // namespace

std::optional<Account> FindAccount(std::string_view name) {
    // A name with a zero byte would be cut short and find another account.
    if (name.empty() || name.find('\0') != std::string_view::npos) {
        return std::nullopt;
    }
    const std::string wanted(name);
    passwd entry{};
    std::vector<char> buffer;
    if (!LookUpEntry(entry, buffer, "getpwnam_r",
                     [&wanted](passwd* e, char* b, std::size_t n, passwd** r) {
                         return getpwnam_r(wanted.c_str(), e, b, n, r);
                     })) {
        return std::nullopt;
    }
    return AccountOf(entry);
}

std::optional<Account> FindAccount(uid_t uid) {
    passwd entry{};
    std::vector<char> buffer;
    if (!LookUpEntry(entry, buffer, "getpwuid_r",
                     [uid](passwd* e, char* b, std::size_t n, passwd** r) {
                         return getpwuid_r(uid, e, b, n, r);
                     })) {
        return std::nullopt;
    }
    return AccountOf(entry);
}

bool IsAdministrator(const Account& account) {
    if (account.uid == 0) {
        return true;
    }
    for (const Group& group : account.groups) {
        if (group.id == 0) {
            return true;
        }
    }
    return false;
}

bool IsGroupMember(const Account& account, std::string_view groupName) {
    if (groupName.empty()) {
        return false;
    }
    for (const Group& group : account.groups) {
        std::string_view name = group.name;
        if (const std::size_t slash = name.rfind('\\'); slash != std::string_view::npos) {
            name.remove_prefix(slash + 1);
        }
        if (!name.empty() && name == groupName) {
            return true;
        }
    }
    return false;
}

} // namespace DP::Linux
