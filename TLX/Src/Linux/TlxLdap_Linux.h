// The directory client under the LDAP server records: one bound connection through OpenLDAP's
// libldap, and the DN parser of that library. Everything that knows libldap is behind this
// interface; the records build their filters and walk their results through it.
//
// A connection is always secured and its peer always checked: LDAP over TLS on the secure port,
// or, when the settings allow the other port, a plain connection upgraded with StartTLS before
// anything else is sent. The certificate must chain to a root of the CA file (the system's store
// when none is named) and name the host; no client certificate is offered, and referrals are not
// followed, so the connection never goes anywhere the settings do not name. Connecting, the TLS
// handshake, each read and write and each request end after the time-out, and a server that
// closes the connection makes requests fail, never raises SIGPIPE.
#pragma once

#include <ldap.h>

#include <memory>
#include <string>
#include <vector>

namespace TLX::Internals::Linux {

struct LDAP_CONNECT_DATA {
    std::string Server;
    unsigned Port = 636;
    // StartTLS on PortNonSecure when the secure port fails.
    bool NonSecure = false;
    unsigned PortNonSecure = 389;
    // Empty: the system's store (TrustedStoreFile).
    std::string CAFile;
    unsigned TimeOut = 30000;
};

// One attribute-value pair of a relative distinguished name, its value unescaped.
struct LDAP_AVA {
    std::string Type;
    std::string Value;
};

class CLdapConnection {
public:
    CLdapConnection(const CLdapConnection&) = delete;
    CLdapConnection& operator=(const CLdapConnection&) = delete;
    // Unbinds.
    ~CLdapConnection();

    // Connects; null when the server cannot be reached over a checked TLS connection.
    static std::unique_ptr<CLdapConnection> Open(const LDAP_CONNECT_DATA& data);
    // A simple bind; the LDAP result code, 0 (LDAP_SUCCESS) when bound. An empty principal and
    // password bind anonymously.
    int Bind(const std::string& principal, const std::string& password);

    // A subtree search under base; filter empty = every entry. False when the search does not end
    // with success, and then dns stays empty.
    bool SearchDNs(const std::string& base, const std::string& filter,
                   std::vector<std::string>& dns);
    // The same search, collecting the values of the first attribute named exactly attribute of
    // each entry, or of the first entry that has one when firstEntryOnly.
    bool SearchValues(const std::string& base, const std::string& filter,
                      const std::string& attribute, bool firstEntryOnly,
                      std::vector<std::string>& values);

private:
    CLdapConnection() = default;
    bool Connect(const LDAP_CONNECT_DATA& data, bool secure);
    bool Search(const std::string& base, const std::string& filter, const char* attribute,
                LDAPMessage*& result);
    // Puts the time-out layer under the TLS layer of each new socket of the handle.
    static int AddSocket(LDAP* ld, Sockbuf* sb, LDAPURLDesc* server, sockaddr* address,
                         ldap_conncb* callback);
    static void RemoveSocket(LDAP* ld, Sockbuf* sb, ldap_conncb* callback);

    LDAP* m_pLdap = nullptr;
    // Stays at one address for as long as the handle holds it.
    ldap_conncb m_Callback{};
    unsigned m_TimeOut = 0;
};

// Why libldap could not be loaded, which makes every connection fail; empty when it was.
std::string LibraryError();

// The RDNs of dn, the entry's own first, each as its attribute-value pairs; false when dn is not a
// distinguished name or holds a value in binary (#hex) form.
bool ParseDN(const std::string& dn, std::vector<std::vector<LDAP_AVA>>& rdns);

// The certificate authorities of the system: the file that OpenSSL names (SSL_CERT_FILE, else its
// built-in path).
std::string TrustedStoreFile();

} // namespace TLX::Internals::Linux
