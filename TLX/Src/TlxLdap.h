// LDAP directory servers and role look-ups for role-based logins.
//
// A server record holds the settings of one directory server, as kept under "/config/authorization"
// of the dispatcher's XML settings file, and, while connected, one bound connection. Four kinds
// say what a server is for: the internal kind serves the product's role tree (departments, role
// declarations, privileges under the product family's unit, velmarisRDN) and answers privilege
// questions; the external kind serves the group membership of an ordinary directory; the
// internal-only kind is the one server of a list of one and does both; the unspecified kind is a
// server that has no role yet. The kinds share one CLDAPServer part (virtual base).
//
// Connections are always secured: LDAP over TLS on port, or, when nonSecure allows it and that
// fails, StartTLS on portNonSecure. The server's certificate must chain to a trusted root (the
// certificates of caFile, or the system's store when caFile is empty) and name the server; the
// bind password is decrypted from its stored "ENC1(" form only for the bind. Every network step
// ends after the time-out. Look-ups never raise: a failure reads as "nothing found".
//
// Every value put into a search filter (user names, and distinguished names read back from the
// directory) is escaped, so a name such as "*)(" matches only itself.
//
// No locks: a record and its connection are used by one thread at a time.
#pragma once

#include "TlxXml.h"

#include <boost/shared_ptr.hpp>

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <vector>

namespace TLX::Internals::Linux {
class CLdapConnection;
}

namespace TLX::Ldap {

class CLDAPServer {
public:
    static constexpr uint64_t MAX_LDAP_SERVERS = 10;

    CLDAPServer();
    // A copy holds the settings only; it starts disconnected.
    CLDAPServer(const CLDAPServer& other);
    CLDAPServer& operator=(const CLDAPServer& other);
    virtual ~CLDAPServer();

    virtual bool isInternal() const = 0;
    virtual bool isExternal() const = 0;
    virtual bool isInternalOnly() const = 0;

    // Every setting but the connection (and the time-out, which is not stored); case matters.
    bool operator==(const CLDAPServer& other) const;

    // The servers of every "/config/authorization/ldapServer" element, at most MAX_LDAP_SERVERS;
    // one element gives an internal-only server, several give internal servers for the domain
    // "VELMARIS" and external ones for the others. The document is not changed.
    static std::vector<boost::shared_ptr<CLDAPServer>> ReadFromXML(XML::xml_document& document);
    // Replaces "/config/authorization" by the list; false, changing nothing, without "/config".
    static bool WriteToXML(const std::vector<boost::shared_ptr<CLDAPServer>>& servers,
                           XML::xml_document& document);

    // Opens and binds the connection; true when bound (at once when already connected).
    bool Connect();
    void Disconnect();
    // 1 when the server connects and binds, 135 when not configured ("0.0.0.0") or when it does
    // not; disconnected afterwards.
    unsigned TestConnection();
    // The DN of the one user that userSearchFilter finds ("%u" = userName); empty when none,
    // several, or not connected.
    std::string FindUser(const std::string& userName);

    bool GetConnected() const { return m_pConnection != nullptr; }
    const std::string& GetDomain() const { return m_Domain; }
    void SetDomain(const std::string& domain) { m_Domain = domain; }
    const std::string& GetServer() const { return m_Server; }
    void SetServer(const std::string& server) { m_Server = server; }
    unsigned int GetPortNumber() const { return m_Port; }
    void SetPortNumber(unsigned int port) { m_Port = port; }
    bool GetNonSecure() const { return m_NonSecure; }
    void SetNonSecure(bool nonSecure) { m_NonSecure = nonSecure; }
    unsigned int GetPortNumberNonSecure() const { return m_PortNonSecure; }
    void SetPortNumberNonSecure(unsigned int port) { m_PortNonSecure = port; }
    const std::string& GetUsername() const { return m_SecurityPrincipal; }
    void SetUserName(const std::string& userName) { m_SecurityPrincipal = userName; }
    // The stored form ("ENC1(...)"), never the password itself.
    const std::string& GetPassword() const { return m_SecurityCredentials; }
    void SetPassword(const std::string& password) { m_SecurityCredentials = password; }
    const std::string& GetBaseDN() const { return m_BaseDN; }
    void SetBaseDN(const std::string& baseDN) { m_BaseDN = baseDN; }
    const std::string& GetUserSearchBase() const { return m_UserSearchBase; }
    void SetUserSearchBase(const std::string& base) { m_UserSearchBase = base; }
    const std::string& GetUserSearchFilter() const { return m_UserSearchFilter; }
    void SetUserSearchFilter(const std::string& filter) { m_UserSearchFilter = filter; }
    const std::string& GetVelmarisRDN() const { return m_VelmarisRDN; }
    void SetVelmarisRDN(const std::string& rdn) { m_VelmarisRDN = rdn; }
    // PEM file of the certificate authorities trusted for this server; empty = the system's store.
    const std::string& GetCAFile() const { return m_CAFile; }
    void SetCAFile(const std::string& caFile) { m_CAFile = caFile; }
    // Milliseconds that connecting, the TLS handshake, each read or write and each request may
    // take.
    unsigned int GetTimeOut() const { return m_TimeOut; }
    void SetTimeOut(unsigned int milliseconds) { m_TimeOut = milliseconds; }

protected:
    // The DNs of all entries a subtree search under base finds, in result order; empty when not
    // connected or when the search does not succeed. An empty filter matches every entry.
    std::vector<std::string> Search(const std::string& base, const std::string& filter);
    // The values of the first attribute named exactly attribute of each entry found (of the
    // first entry that has one when firstEntryOnly); empty as for Search.
    std::vector<std::string> SearchValues(const std::string& base, const std::string& filter,
                                          const std::string& attribute, bool firstEntryOnly);
    // Replaces every token in text, left to right; inserted text is not searched again.
    static void ReplaceFormat(std::string& text, const std::string& token,
                              const std::string& replacement);

    std::unique_ptr<Internals::Linux::CLdapConnection> m_pConnection;
    std::string m_Domain;
    std::string m_Server;
    unsigned int m_Port;
    bool m_NonSecure;
    unsigned int m_PortNonSecure;
    std::string m_SecurityPrincipal;
    std::string m_SecurityCredentials;
    std::string m_BaseDN;
    std::string m_UserSearchBase;
    std::string m_UserSearchFilter;
    std::string m_VelmarisRDN;
    std::string m_AuthorizationRolesRDN;
    std::string m_PrivilegesRDN;
    std::string m_RoleDeclarationsRDN;
    std::string m_DepartmentsRDN;
    std::string m_CAFile;
    unsigned int m_TimeOut;
};

class CLDAPServerInternal : public virtual CLDAPServer {
public:
    CLDAPServerInternal();

    bool isInternal() const override { return true; }
    bool isExternal() const override { return false; }
    bool isInternalOnly() const override { return false; }

    static std::string readOnlyPrivilegeCNGet();
    static std::string readWritePrivilegeCNGet();
    static std::string getInternalName();
    static const char* getInternalNameChar();
    // Whether the text is "VELMARIS", ignoring case; an empty text is not.
    static bool isInternalLDAPDomain(const std::string& domain);
    static bool isInternalLDAPDomain(const char* domain);

    // Whether the user, directly or through one of groupDNs, holds a role whose declaration
    // (or a declaration nested in it) grants privilegeCN, a CN path below the privileges unit.
    bool FindPrivilege(const std::string& userDN, const std::string& privilegeCN,
                       const std::vector<std::string>& groupDNs);

private:
    // The privileges a role declaration grants, lower-cased, nested declarations expanded once.
    std::vector<std::string> GetPrivileges(const std::string& roleDN);
    void GetPrivileges(const std::string& roleDN, std::set<std::string>& expanded,
                       std::vector<std::string>& privileges);
    // The values of attribute of the entry dn, found by its name below base.
    std::vector<std::string> GetAttributes(std::string base, std::string dn,
                                           const std::string& attribute);
};

class CLDAPServerExternal : public virtual CLDAPServer {
public:
    explicit CLDAPServerExternal(const char* domain);

    bool isInternal() const override { return false; }
    bool isExternal() const override { return true; }
    // False: callers take true to mean that the server is a CLDAPServerInternalOnly.
    bool isInternalOnly() const override { return false; }

    // The groups the user belongs to, directly or through groups of groups, breadth first, each
    // once, as the directory spells them; empty when not connected.
    std::vector<std::string> findMembersParentMembers(std::string userDN);

private:
    // The memberOf values of the entry dn below the user search base.
    std::vector<std::string> DirectGroups(const std::string& dn);
};

class CLDAPServerInternalOnly : public CLDAPServerInternal, public CLDAPServerExternal {
public:
    explicit CLDAPServerInternalOnly(const char* domain);

    bool isInternal() const override { return false; }
    bool isExternal() const override { return false; }
    bool isInternalOnly() const override { return true; }
};

class CLDAPServerUnspecified : public virtual CLDAPServer {
public:
    CLDAPServerUnspecified() = default;

    bool isInternal() const override { return false; }
    bool isExternal() const override { return false; }
    bool isInternalOnly() const override { return false; }
};

// Whether the list holds exactly one server.
bool checkIsInternalOnly(const std::vector<boost::shared_ptr<CLDAPServer>>& servers);

} // namespace TLX::Ldap
