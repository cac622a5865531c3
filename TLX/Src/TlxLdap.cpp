// LDAP server records: their settings in the XML file, the kinds, connecting with the stored
// password, and the look-ups of users, groups and privileges. The directory client itself is the
// platform layer's (Linux/TlxLdap_Linux.h); this file builds the filters and walks the role tree.
//
// Filters are built from templates and from values that come from outside (a login's user name)
// or from the directory (DNs). Every such value goes through EscapeFilterValue, so it can only
// ever be one assertion value and never change the filter's structure.
#include "TlxLdap.h"

#include "Linux/TlxLdap_Linux.h"
#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <algorithm>
#include <cstring>

namespace TLX::Ldap {

using Internals::Linux::CLdapConnection;

namespace {

constexpr unsigned TRACE_INFORMATION = 0x20000000;
constexpr unsigned TRACE_ERROR = 0x40000000;

const char* const INTERNAL_NAME = "VELMARIS";
// Placeholder of a directory that is not configured yet.
const char* const DEFAULT_BASE_DN = "DC=example,DC=com";
const char* const DEFAULT_USER_SEARCH_BASE = "DC=Users,DC=example,DC=com";
const char* const DEFAULT_USER_SEARCH_FILTER = "sAMAccountName=%u";
const char* const DEFAULT_VELMARIS_RDN = "OU=VLMS";
const char* const NOT_CONFIGURED = "0.0.0.0";
const unsigned DEFAULT_PORT = 636;
const unsigned DEFAULT_PORT_NON_SECURE = 389;
const unsigned DEFAULT_TIME_OUT = 30000;
const unsigned CONNECTION_TEST_FAILED = 135;

// Case folding of the base library: the letters A to Z only.
char LowerChar(char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c;
}

std::string Lower(std::string text) {
    for (char& c : text)
        c = LowerChar(c);
    return text;
}

bool EqualIgnoringCase(const char* a, const char* b) {
    for (; *a && *b; ++a, ++b)
        if (LowerChar(*a) != LowerChar(*b))
            return false;
    return *a == *b;
}

// RFC 4515: the characters that end or structure a filter, and NUL, as a backslash and two
// hexadecimal digits.
std::string EscapeFilterValue(const std::string& value) {
    static const char HEX[] = "0123456789abcdef";
    std::string escaped;
    escaped.reserve(value.size());
    for (char c : value) {
        if (c == '*' || c == '(' || c == ')' || c == '\\' || c == '\0') {
            const auto byte = static_cast<unsigned char>(c);
            escaped += '\\';
            escaped += HEX[byte >> 4];
            escaped += HEX[byte & 15];
        } else {
            escaped += c;
        }
    }
    return escaped;
}

// An unsigned 32-bit decimal number after optional white space, with nothing behind the digits.
bool ReadNumber(const char* text, unsigned& value) {
    while (*text == ' ' || (*text >= '\t' && *text <= '\r'))
        ++text;
    if (*text < '0' || *text > '9')
        return false;
    uint64_t number = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        number = number * 10 + static_cast<unsigned>(*text - '0');
        if (number > UINT32_MAX)
            return false;
    }
    if (*text)
        return false;
    value = static_cast<unsigned>(number);
    return true;
}

const char* TextOr(const char* text, const char* fallback) {
    return *text ? text : fallback;
}

void AppendElement(XML::xml_node parent, const char* name, const std::string& text) {
    parent.append_child(name).text().set(text.c_str());
}

} // namespace

// ---- CLDAPServer: settings -------------------------------------------------------------------

CLDAPServer::CLDAPServer()
    : m_Server(NOT_CONFIGURED), m_Port(DEFAULT_PORT), m_NonSecure(false),
      m_PortNonSecure(DEFAULT_PORT_NON_SECURE), m_BaseDN(DEFAULT_BASE_DN),
      m_UserSearchBase(DEFAULT_USER_SEARCH_BASE), m_UserSearchFilter(DEFAULT_USER_SEARCH_FILTER),
      m_VelmarisRDN(DEFAULT_VELMARIS_RDN), m_AuthorizationRolesRDN("OU=AuthorizationRoles"),
      m_PrivilegesRDN("OU=Privileges,OU=Declarations"),
      m_RoleDeclarationsRDN("OU=AuthorizationRoles,OU=Declarations"),
      m_DepartmentsRDN("OU=Departments"), m_TimeOut(DEFAULT_TIME_OUT) {}

CLDAPServer::CLDAPServer(const CLDAPServer& other)
    : m_Domain(other.m_Domain), m_Server(other.m_Server), m_Port(other.m_Port),
      m_NonSecure(other.m_NonSecure), m_PortNonSecure(other.m_PortNonSecure),
      m_SecurityPrincipal(other.m_SecurityPrincipal),
      m_SecurityCredentials(other.m_SecurityCredentials), m_BaseDN(other.m_BaseDN),
      m_UserSearchBase(other.m_UserSearchBase), m_UserSearchFilter(other.m_UserSearchFilter),
      m_VelmarisRDN(other.m_VelmarisRDN), m_AuthorizationRolesRDN(other.m_AuthorizationRolesRDN),
      m_PrivilegesRDN(other.m_PrivilegesRDN), m_RoleDeclarationsRDN(other.m_RoleDeclarationsRDN),
      m_DepartmentsRDN(other.m_DepartmentsRDN), m_CAFile(other.m_CAFile),
      m_TimeOut(other.m_TimeOut) {}

CLDAPServer& CLDAPServer::operator=(const CLDAPServer& other) {
    if (this != &other) {
        Disconnect();
        m_Domain = other.m_Domain;
        m_Server = other.m_Server;
        m_Port = other.m_Port;
        m_NonSecure = other.m_NonSecure;
        m_PortNonSecure = other.m_PortNonSecure;
        m_SecurityPrincipal = other.m_SecurityPrincipal;
        m_SecurityCredentials = other.m_SecurityCredentials;
        m_BaseDN = other.m_BaseDN;
        m_UserSearchBase = other.m_UserSearchBase;
        m_UserSearchFilter = other.m_UserSearchFilter;
        m_VelmarisRDN = other.m_VelmarisRDN;
        m_AuthorizationRolesRDN = other.m_AuthorizationRolesRDN;
        m_PrivilegesRDN = other.m_PrivilegesRDN;
        m_RoleDeclarationsRDN = other.m_RoleDeclarationsRDN;
        m_DepartmentsRDN = other.m_DepartmentsRDN;
        m_CAFile = other.m_CAFile;
        m_TimeOut = other.m_TimeOut;
    }
    return *this;
}

CLDAPServer::~CLDAPServer() {
    Disconnect();
}

bool CLDAPServer::operator==(const CLDAPServer& other) const {
    return m_Domain == other.m_Domain && m_Server == other.m_Server && m_Port == other.m_Port &&
           m_NonSecure == other.m_NonSecure && m_PortNonSecure == other.m_PortNonSecure &&
           m_SecurityPrincipal == other.m_SecurityPrincipal &&
           m_SecurityCredentials == other.m_SecurityCredentials && m_BaseDN == other.m_BaseDN &&
           m_UserSearchBase == other.m_UserSearchBase &&
           m_UserSearchFilter == other.m_UserSearchFilter && m_VelmarisRDN == other.m_VelmarisRDN &&
           m_AuthorizationRolesRDN == other.m_AuthorizationRolesRDN &&
           m_PrivilegesRDN == other.m_PrivilegesRDN &&
           m_RoleDeclarationsRDN == other.m_RoleDeclarationsRDN &&
           m_DepartmentsRDN == other.m_DepartmentsRDN && m_CAFile == other.m_CAFile;
}

std::vector<boost::shared_ptr<CLDAPServer>> CLDAPServer::ReadFromXML(XML::xml_document& document) {
    std::vector<boost::shared_ptr<CLDAPServer>> servers;
    XML::xpath_node_set elements = document.select_nodes("/config/authorization/ldapServer");
    elements.sort();
    for (const XML::xpath_node& item : elements) {
        const XML::xml_node element = item.node();
        std::string domain;
        for (const XML::xml_node child : element.children()) {
            if (child.type() == XML::node_element && EqualIgnoringCase(child.name(), "domain")) {
                domain = child.child_value();
                break;
            }
        }

        boost::shared_ptr<CLDAPServer> server;
        if (elements.size() == 1)
            server.reset(new CLDAPServerInternalOnly(domain.c_str()));
        else if (CLDAPServerInternal::isInternalLDAPDomain(domain))
            server.reset(new CLDAPServerInternal);
        else
            server.reset(new CLDAPServerExternal(domain.c_str()));

        for (const XML::xml_node child : element.children()) {
            if (child.type() != XML::node_element)
                continue;
            const char* name = child.name();
            const char* text = child.child_value();
            if (!std::strcmp(name, "server"))
                server->m_Server = TextOr(text, NOT_CONFIGURED);
            else if (!std::strcmp(name, "port") && !ReadNumber(text, server->m_Port))
                server->m_Port = DEFAULT_PORT;
            else if (!std::strcmp(name, "nonSecure"))
                server->m_NonSecure = !std::strcmp(text, "true");
            else if (!std::strcmp(name, "portNonSecure") &&
                     !ReadNumber(text, server->m_PortNonSecure))
                server->m_PortNonSecure = DEFAULT_PORT_NON_SECURE;
            else if (!std::strcmp(name, "securityPrincipal"))
                server->m_SecurityPrincipal = text;
            else if (!std::strcmp(name, "securityCredentials"))
                server->m_SecurityCredentials = text;
            else if (!std::strcmp(name, "baseDN"))
                server->m_BaseDN = TextOr(text, DEFAULT_BASE_DN);
            else if (!std::strcmp(name, "velmarisRDN"))
                server->m_VelmarisRDN = TextOr(text, DEFAULT_VELMARIS_RDN);
            else if (!std::strcmp(name, "userSearchBase"))
                server->m_UserSearchBase = TextOr(text, DEFAULT_USER_SEARCH_BASE);
            else if (!std::strcmp(name, "userSearchFilter"))
                server->m_UserSearchFilter = TextOr(text, DEFAULT_USER_SEARCH_FILTER);
            else if (!std::strcmp(name, "caFile"))
                server->m_CAFile = text;
        }
        if (servers.size() < MAX_LDAP_SERVERS)
            servers.push_back(server);
    }
    return servers;
}

bool CLDAPServer::WriteToXML(const std::vector<boost::shared_ptr<CLDAPServer>>& servers,
                             XML::xml_document& document) {
    XML::xml_node config = document.select_node("/config").node();
    if (!config)
        return false;
    config.remove_child("authorization");
    XML::xml_node authorization = config.append_child("authorization");
    for (const boost::shared_ptr<CLDAPServer>& server : servers) {
        if (!server)
            continue;
        XML::xml_node element = authorization.append_child("ldapServer");
        AppendElement(element, "domain", server->m_Domain);
        AppendElement(element, "server", server->m_Server);
        AppendElement(element, "port", std::to_string(server->m_Port));
        AppendElement(element, "nonSecure", server->m_NonSecure ? "true" : "false");
        AppendElement(element, "portNonSecure", std::to_string(server->m_PortNonSecure));
        AppendElement(element, "securityPrincipal", server->m_SecurityPrincipal);
        AppendElement(element, "securityCredentials", server->m_SecurityCredentials);
        AppendElement(element, "baseDN", server->m_BaseDN);
        AppendElement(element, "userSearchBase", server->m_UserSearchBase);
        AppendElement(element, "userSearchFilter", server->m_UserSearchFilter);
        AppendElement(element, "velmarisRDN", server->m_VelmarisRDN);
        // Only where a site names one, so that every other file keeps its layout.
        if (!server->m_CAFile.empty())
            AppendElement(element, "caFile", server->m_CAFile);
    }
    return true;
}

bool checkIsInternalOnly(const std::vector<boost::shared_ptr<CLDAPServer>>& servers) {
    return servers.size() == 1;
}

// ---- CLDAPServer: connection and searches ----------------------------------------------------

bool CLDAPServer::Connect() {
    if (m_pConnection)
        return true;
    Internals::Linux::LDAP_CONNECT_DATA data;
    data.Server = m_Server;
    data.Port = m_Port;
    data.NonSecure = m_NonSecure;
    data.PortNonSecure = m_PortNonSecure;
    data.CAFile = m_CAFile;
    data.TimeOut = m_TimeOut;
    TLX_TRACE(TRACE_INFORMATION, "Open connection %s:%d", m_Server, m_Port);
    std::unique_ptr<CLdapConnection> connection = CLdapConnection::Open(data);
    if (!connection) {
        const std::string why = Internals::Linux::LibraryError();
        TLX_TRACE(TRACE_ERROR, "Open connection failed%s%s", why.empty() ? "" : ": ", why.c_str());
        return false;
    }
    TLX_TRACE(TRACE_INFORMATION, "Connection established");

    std::string password;
    TLX::Crypt::CWipeOnExit wipe(password);
    Threading::CThrowState ts;
    try {
        // An empty stored text is the empty password of an anonymous bind: nothing to decrypt.
        if (!m_SecurityCredentials.empty() &&
            !Crypt::CAES().Decrypt(m_SecurityCredentials, password))
            return false;
    } catch (unsigned) {
        // A damaged stored password fails the connection; its error log stays the thread's last.
        TLX_END_EXCEPTION(ts);
        TLX_TRACE(TRACE_ERROR, "Stored password cannot be decrypted:\n%S",
                  Threading::CCurrentThread().GetErrorLog());
        return false;
    }
    if (int result = connection->Bind(m_SecurityPrincipal, password); result != 0) {
        TLX_TRACE(TRACE_ERROR, "Bind failed with error code %d", result);
        return false;
    }
    TLX_TRACE(TRACE_INFORMATION, "Bind successful");
    m_pConnection = std::move(connection);
    return true;
}

void CLDAPServer::Disconnect() {
    if (m_pConnection)
        TLX_TRACE(TRACE_INFORMATION, "call ldap_unbind_s");
    m_pConnection.reset();
}

unsigned CLDAPServer::TestConnection() {
    if (m_Server == NOT_CONFIGURED || !Connect())
        return CONNECTION_TEST_FAILED;
    Disconnect();
    return 1;
}

std::vector<std::string> CLDAPServer::Search(const std::string& base, const std::string& filter) {
    std::vector<std::string> dns;
    if (m_pConnection)
        m_pConnection->SearchDNs(base, filter, dns);
    return dns;
}

std::vector<std::string> CLDAPServer::SearchValues(const std::string& base,
                                                   const std::string& filter,
                                                   const std::string& attribute,
                                                   bool firstEntryOnly) {
    std::vector<std::string> values;
    if (m_pConnection)
        m_pConnection->SearchValues(base, filter, attribute, firstEntryOnly, values);
    return values;
}

void CLDAPServer::ReplaceFormat(std::string& text, const std::string& token,
                                const std::string& replacement) {
    if (token.empty())
        return;
    for (size_t at = text.find(token); at != std::string::npos;
         at = text.find(token, at + replacement.size())) {
        text.replace(at, token.size(), replacement);
    }
}

std::string CLDAPServer::FindUser(const std::string& userName) {
    std::string filter = m_UserSearchFilter;
    ReplaceFormat(filter, "%u", EscapeFilterValue(userName));
    TLX_TRACE(TRACE_INFORMATION, "FindUser: userSearchBase = %s", m_UserSearchBase);
    TLX_TRACE(TRACE_INFORMATION, "FindUser: userSearchFilter = %s", filter);
    const std::vector<std::string> dns = Search(m_UserSearchBase, filter);
    TLX_TRACE(TRACE_INFORMATION, "FindUser: found %d user entries", dns.size());
    return dns.size() == 1 ? dns.front() : std::string();
}

// ---- CLDAPServerInternal ---------------------------------------------------------------------

CLDAPServerInternal::CLDAPServerInternal() {
    m_Domain = INTERNAL_NAME;
}

std::string CLDAPServerInternal::readOnlyPrivilegeCNGet() {
    return "CN=AccessTolbex,OU=Tolbex";
}

std::string CLDAPServerInternal::readWritePrivilegeCNGet() {
    return "CN=ModifyRaidConfig,OU=Tolbex";
}

std::string CLDAPServerInternal::getInternalName() {
    return INTERNAL_NAME;
}

const char* CLDAPServerInternal::getInternalNameChar() {
    return INTERNAL_NAME;
}

bool CLDAPServerInternal::isInternalLDAPDomain(const std::string& domain) {
    return isInternalLDAPDomain(domain.c_str()) && domain.size() == std::strlen(INTERNAL_NAME);
}

bool CLDAPServerInternal::isInternalLDAPDomain(const char* domain) {
    return domain && EqualIgnoringCase(domain, INTERNAL_NAME);
}

bool CLDAPServerInternal::FindPrivilege(const std::string& userDN, const std::string& privilegeCN,
                                        const std::vector<std::string>& groupDNs) {
    const std::string departmentsBase = m_DepartmentsRDN + "," + m_VelmarisRDN + "," + m_BaseDN;
    const std::string userFilter = "member=" + EscapeFilterValue(userDN);
    TLX_TRACE(TRACE_INFORMATION, "FindPrivilege: departmentsSearchBase = %s", departmentsBase);
    TLX_TRACE(TRACE_INFORMATION, "FindPrivilege: departmentsSearchFilter = %s", userFilter);
    std::vector<std::string> roles = Search(departmentsBase, userFilter);
    for (const std::string& group : groupDNs) {
        const std::vector<std::string> found =
            Search(departmentsBase, "member=" + EscapeFilterValue(group));
        for (size_t i = 0; i < found.size(); ++i)
            if (i == 0 || found[i] != found[i - 1])
                roles.push_back(found[i]);
    }
    TLX_TRACE(TRACE_INFORMATION, "FindPrivilege: found %d department entries", roles.size());

    const std::string privilegeDN =
        Lower(privilegeCN + "," + m_PrivilegesRDN + "," + m_VelmarisRDN + "," + m_BaseDN);
    const std::string authorizationRoles = Lower(m_AuthorizationRolesRDN);
    const std::string departments = Lower(m_DepartmentsRDN);
    for (const std::string& role : roles) {
        // A role entry inside the authorization-roles unit of a department names a role whose
        // declaration lies under the role declarations unit:
        // cn=R,<authorization roles>,ou=D,<departments>,rest -> cn=R,<role declarations>,rest.
        const std::string dn = Lower(role);
        const size_t p = std::min(dn.find(authorizationRoles), dn.size());
        const size_t q = dn.find(departments);
        if (q == std::string::npos)
            continue;
        const std::string declaration =
            dn.substr(0, p) + m_RoleDeclarationsRDN + dn.substr(q + departments.size());
        TLX_TRACE(TRACE_INFORMATION, "FindPrivilege: group dn = %s", declaration);
        const std::vector<std::string> privileges = GetPrivileges(declaration);
        TLX_TRACE(TRACE_INFORMATION, "FindPrivilege: found %d privileges", privileges.size());
        if (!privileges.empty())
            TLX_TRACE(TRACE_INFORMATION, "FindPrivilege: accessRole = %s", privilegeDN);
        for (size_t i = 0; i < privileges.size(); ++i) {
            TLX_TRACE(TRACE_INFORMATION, "FindPrivilege: privilege[%d] = %s", i, privileges[i]);
            if (privileges[i] == privilegeDN)
                return true;
        }
    }
    return false;
}

std::vector<std::string> CLDAPServerInternal::GetPrivileges(const std::string& roleDN) {
    std::set<std::string> expanded;
    std::vector<std::string> privileges;
    GetPrivileges(roleDN, expanded, privileges);
    return privileges;
}

void CLDAPServerInternal::GetPrivileges(const std::string& roleDN, std::set<std::string>& expanded,
                                        std::vector<std::string>& privileges) {
    // Declarations may list each other in a circle; each is expanded once.
    if (!expanded.insert(Lower(roleDN)).second)
        return;
    const std::string base = m_RoleDeclarationsRDN + "," + m_VelmarisRDN + "," + m_BaseDN;
    const std::string declarations = Lower(m_RoleDeclarationsRDN);
    for (const std::string& value : GetAttributes(base, roleDN, "member")) {
        const std::string member = Lower(value);
        const size_t at = member.find(declarations);
        if (at != std::string::npos && at != 0)
            GetPrivileges(member, expanded, privileges);
        else
            privileges.push_back(member);
    }
}

std::vector<std::string> CLDAPServerInternal::GetAttributes(std::string base, std::string dn,
                                                            const std::string& attribute) {
    if (!m_pConnection || base.empty())
        return {};
    base = Lower(base);
    dn = Lower(dn);
    const size_t at = dn.find(base);
    if (at != std::string::npos && at != 0)
        dn.resize(at - 1);

    // The entry is found by its own name below the base. A name of several RDNs lies deeper or
    // elsewhere and names no entry the base holds directly.
    std::vector<std::vector<Internals::Linux::LDAP_AVA>> rdns;
    if (!Internals::Linux::ParseDN(dn, rdns) || rdns.size() != 1)
        return {};
    std::string filter = "(&(objectClass=*)";
    for (const Internals::Linux::LDAP_AVA& ava : rdns.front())
        filter += "(" + ava.Type + "=" + EscapeFilterValue(ava.Value) + ")";
    filter += ")";
    return SearchValues(base, filter, attribute, false);
}

// ---- CLDAPServerExternal ---------------------------------------------------------------------

CLDAPServerExternal::CLDAPServerExternal(const char* domain) {
    m_Domain = domain ? domain : "";
}

std::vector<std::string> CLDAPServerExternal::DirectGroups(const std::string& dn) {
    return SearchValues(m_UserSearchBase,
                        "(&(objectClass=*)(distinguishedName=" + EscapeFilterValue(Lower(dn)) +
                            "))",
                        "memberOf", true);
}

std::vector<std::string> CLDAPServerExternal::findMembersParentMembers(std::string userDN) {
    if (!m_pConnection)
        return {};
    // Groups may be members of each other in a circle: each group is taken once, which also ends
    // the walk.
    std::vector<std::string> groups;
    std::set<std::string> seen;
    auto collect = [&](const std::vector<std::string>& found) {
        for (const std::string& group : found)
            if (seen.insert(Lower(group)).second)
                groups.push_back(group);
    };
    collect(DirectGroups(Lower(userDN)));
    for (size_t i = 0; i < groups.size(); ++i) {
        const std::string group = groups[i];
        collect(DirectGroups(group));
    }
    return groups;
}

// ---- CLDAPServerInternalOnly -----------------------------------------------------------------

CLDAPServerInternalOnly::CLDAPServerInternalOnly(const char* domain)
    : CLDAPServerInternal(), CLDAPServerExternal(domain) {}

} // namespace TLX::Ldap
