// The directory client over OpenLDAP's libldap: connecting with the certificate checked, the
// simple bind, subtree searches and their results, and the DN parser.
//
// Every option is set on the connection's own handle, never on the library's global defaults,
// which other parts of the process may use; the handle gets its own TLS context made from them,
// so that nothing from ldap.conf, ~/.ldaprc or the LDAPTLS_* variables can relax the check.
#include "TlxLdap_Linux.h"

#include "Linux/TlxLibrary_Linux.h"

#include <openssl/x509.h>

#include <poll.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>

namespace TLX::Internals::Linux {

namespace {

// libldap's functions, and liblber's that it needs, bound on first use.
struct CLdapApi {
    decltype(&::ldap_initialize) initialize = nullptr;
    decltype(&::ldap_set_option) set_option = nullptr;
    decltype(&::ldap_connect) connect = nullptr;
    decltype(&::ldap_start_tls_s) start_tls_s = nullptr;
    decltype(&::ldap_unbind_ext_s) unbind_ext_s = nullptr;
    decltype(&::ldap_sasl_bind_s) sasl_bind_s = nullptr;
    decltype(&::ldap_search_ext_s) search_ext_s = nullptr;
    decltype(&::ldap_first_entry) first_entry = nullptr;
    decltype(&::ldap_next_entry) next_entry = nullptr;
    decltype(&::ldap_get_dn) get_dn = nullptr;
    decltype(&::ldap_first_attribute) first_attribute = nullptr;
    decltype(&::ldap_next_attribute) next_attribute = nullptr;
    decltype(&::ldap_get_values_len) get_values_len = nullptr;
    decltype(&::ldap_value_free_len) value_free_len = nullptr;
    decltype(&::ldap_msgfree) msgfree = nullptr;
    decltype(&::ldap_memfree) memfree = nullptr;
    decltype(&::ldap_dnfree) dnfree = nullptr;
    decltype(&::ldap_str2dn) str2dn = nullptr;
    decltype(&::ber_free) ber_free = nullptr;
    decltype(&::ber_sockbuf_ctrl) ber_sockbuf_ctrl = nullptr;
    decltype(&::ber_sockbuf_add_io) ber_sockbuf_add_io = nullptr;
};

CLibrary& LdapLibrary() {
    static CLibrary library(VX_LDAP_SONAME);
    return library;
}

// Null when libldap cannot be loaded (LibraryError says why); every connection starts here, so
// the rest of this file runs only once it is bound.
const CLdapApi* Ldap() {
    static const CLdapApi* const api = []() -> const CLdapApi* {
        static CLdapApi bound;
        CLibrary& library = LdapLibrary();
        const bool all = library.Bind("ldap_initialize", bound.initialize) &&
                         library.Bind("ldap_set_option", bound.set_option) &&
                         library.Bind("ldap_connect", bound.connect) &&
                         library.Bind("ldap_start_tls_s", bound.start_tls_s) &&
                         library.Bind("ldap_unbind_ext_s", bound.unbind_ext_s) &&
                         library.Bind("ldap_sasl_bind_s", bound.sasl_bind_s) &&
                         library.Bind("ldap_search_ext_s", bound.search_ext_s) &&
                         library.Bind("ldap_first_entry", bound.first_entry) &&
                         library.Bind("ldap_next_entry", bound.next_entry) &&
                         library.Bind("ldap_get_dn", bound.get_dn) &&
                         library.Bind("ldap_first_attribute", bound.first_attribute) &&
                         library.Bind("ldap_next_attribute", bound.next_attribute) &&
                         library.Bind("ldap_get_values_len", bound.get_values_len) &&
                         library.Bind("ldap_value_free_len", bound.value_free_len) &&
                         library.Bind("ldap_msgfree", bound.msgfree) &&
                         library.Bind("ldap_memfree", bound.memfree) &&
                         library.Bind("ldap_dnfree", bound.dnfree) &&
                         library.Bind("ldap_str2dn", bound.str2dn) &&
                         library.Bind("ber_free", bound.ber_free) &&
                         library.Bind("ber_sockbuf_ctrl", bound.ber_sockbuf_ctrl) &&
                         library.Bind("ber_sockbuf_add_io", bound.ber_sockbuf_add_io);
        return all ? &bound : nullptr;
    }();
    return api;
}

// libldap bounds the TCP connect and the wait for each answer, but not the TLS handshake nor a
// peer that stops in the middle of a message; this layer, just above the socket, lets no read or
// write wait longer than the time-out its private pointer names. It also writes itself, without
// SIGPIPE: a server that closed an idle connection must not end the process when the next
// request or the unbind is sent.
int WaitForSocket(Sockbuf_IO_Desc* sbiod, short events) {
    ber_socket_t fd = -1;
    Ldap()->ber_sockbuf_ctrl(sbiod->sbiod_sb, LBER_SB_OPT_GET_FD, &fd);
    const unsigned timeOut = *static_cast<const unsigned*>(sbiod->sbiod_pvt);
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeOut);
    for (;;) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd entry{fd, events, 0};
        const int ready =
            poll(&entry, 1, static_cast<int>(std::clamp<int64_t>(left.count(), 0, INT_MAX)));
        if (ready > 0)
            return fd;
        if (ready == 0) {
            errno = ETIMEDOUT;
            return -1;
        }
        if (errno != EINTR)
            return -1;
    }
}

ber_slen_t TimedRead(Sockbuf_IO_Desc* sbiod, void* buffer, ber_len_t length) {
    if (WaitForSocket(sbiod, POLLIN) < 0)
        return -1;
    return LBER_SBIOD_READ_NEXT(sbiod, buffer, length);
}

ber_slen_t TimedWrite(Sockbuf_IO_Desc* sbiod, void* buffer, ber_len_t length) {
    const int fd = WaitForSocket(sbiod, POLLOUT);
    if (fd < 0)
        return -1;
    return send(fd, buffer, length, MSG_NOSIGNAL);
}

int KeepTimeOut(Sockbuf_IO_Desc* sbiod, void* timeOut) {
    sbiod->sbiod_pvt = timeOut;
    return 0;
}

int PassControl(Sockbuf_IO_Desc* sbiod, int option, void* argument) {
    return LBER_SBIOD_CTRL_NEXT(sbiod, option, argument);
}

Sockbuf_IO TimedIo = {KeepTimeOut, nullptr, PassControl, TimedRead, TimedWrite, nullptr};

template <auto Free>
struct CLdapFree {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};

void FreeMessage(LDAPMessage* message) {
    Ldap()->msgfree(message);
}
void FreeMemory(char* memory) {
    Ldap()->memfree(memory);
}
void FreeBer(BerElement* ber) {
    Ldap()->ber_free(ber, 0);
}
void FreeValues(berval** values) {
    Ldap()->value_free_len(values);
}
void FreeDN(LDAPDN dn) {
    Ldap()->dnfree(dn);
}

using MessagePtr = std::unique_ptr<LDAPMessage, CLdapFree<FreeMessage>>;
using MemoryPtr = std::unique_ptr<char, CLdapFree<FreeMemory>>;
using BerPtr = std::unique_ptr<BerElement, CLdapFree<FreeBer>>;
using ValuesPtr = std::unique_ptr<berval*, CLdapFree<FreeValues>>;

timeval ToTimeval(unsigned milliseconds) {
    timeval value{};
    value.tv_sec = static_cast<time_t>(milliseconds / 1000);
    value.tv_usec = static_cast<suseconds_t>(milliseconds % 1000 * 1000);
    return value;
}

// Host names and addresses only: anything else could change the meaning of the URL.
bool MakeUrl(const char* scheme, const std::string& host, unsigned port, std::string& url) {
    if (host.empty() || port == 0 || port > 65535)
        return false;
    for (char c : host) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '.' && c != '-' && c != '_' && c != ':')
            return false;
    }
    const bool ipv6 = host.find(':') != std::string::npos;
    url =
        std::string(scheme) + "://" + (ipv6 ? "[" + host + "]" : host) + ":" + std::to_string(port);
    return true;
}

} // namespace

std::string LibraryError() {
    // Asks the library, not Ldap(): a connection that failed before it needed libldap (a host name
    // refused) must not load it only to say that nothing went wrong.
    return LdapLibrary().Error();
}

std::string TrustedStoreFile() {
    const char* fromEnvironment = std::getenv(X509_get_default_cert_file_env());
    return fromEnvironment && *fromEnvironment ? fromEnvironment : X509_get_default_cert_file();
}

CLdapConnection::~CLdapConnection() {
    if (m_pLdap)
        Ldap()->unbind_ext_s(m_pLdap, nullptr, nullptr);
}

int CLdapConnection::AddSocket(LDAP*, Sockbuf* sb, LDAPURLDesc*, sockaddr*, ldap_conncb* callback) {
    auto* self = static_cast<CLdapConnection*>(callback->lc_arg);
    return Ldap()->ber_sockbuf_add_io(sb, &TimedIo, LBER_SBIOD_LEVEL_PROVIDER + 1,
                                      &self->m_TimeOut);
}

void CLdapConnection::RemoveSocket(LDAP*, Sockbuf*, ldap_conncb*) {}

bool CLdapConnection::Connect(const LDAP_CONNECT_DATA& data, bool secure) {
    std::string url;
    if (!MakeUrl(secure ? "ldaps" : "ldap", data.Server, secure ? data.Port : data.PortNonSecure,
                 url))
        return false;
    const CLdapApi* ldap = Ldap();
    if (!ldap || ldap->initialize(&m_pLdap, url.c_str()) != LDAP_SUCCESS || !m_pLdap)
        return false;

    m_TimeOut = data.TimeOut;
    m_Callback.lc_add = AddSocket;
    m_Callback.lc_del = RemoveSocket;
    m_Callback.lc_arg = this;
    const timeval timeOut = ToTimeval(data.TimeOut);
    const int version = LDAP_VERSION3;
    const int demand = LDAP_OPT_X_TLS_DEMAND;
    const int tls12 = LDAP_OPT_X_TLS_PROTOCOL_TLS1_2;
    const int client = 0;
    const std::string caFile = data.CAFile.empty() ? TrustedStoreFile() : data.CAFile;
    const bool set =
        ldap->set_option(m_pLdap, LDAP_OPT_PROTOCOL_VERSION, &version) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_REFERRALS, LDAP_OPT_OFF) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_NETWORK_TIMEOUT, &timeOut) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_TIMEOUT, &timeOut) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_CONNECT_CB, &m_Callback) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_X_TLS_REQUIRE_CERT, &demand) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_X_TLS_PROTOCOL_MIN, &tls12) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_X_TLS_CACERTFILE, caFile.c_str()) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_X_TLS_CACERTDIR, nullptr) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_X_TLS_CERTFILE, nullptr) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_X_TLS_KEYFILE, nullptr) == LDAP_OPT_SUCCESS &&
        ldap->set_option(m_pLdap, LDAP_OPT_X_TLS_NEWCTX, &client) == LDAP_OPT_SUCCESS;
    if (set && ldap->connect(m_pLdap) == LDAP_SUCCESS &&
        (secure || ldap->start_tls_s(m_pLdap, nullptr, nullptr) == LDAP_SUCCESS))
        return true;
    ldap->unbind_ext_s(m_pLdap, nullptr, nullptr);
    m_pLdap = nullptr;
    return false;
}

std::unique_ptr<CLdapConnection> CLdapConnection::Open(const LDAP_CONNECT_DATA& data) {
    std::unique_ptr<CLdapConnection> connection(new CLdapConnection);
    if (!connection->Connect(data, true) && !(data.NonSecure && connection->Connect(data, false)))
        return nullptr;
    return connection;
}

int CLdapConnection::Bind(const std::string& principal, const std::string& password) {
    berval credentials{password.size(), const_cast<char*>(password.data())};
    return Ldap()->sasl_bind_s(m_pLdap, principal.c_str(), LDAP_SASL_SIMPLE, &credentials, nullptr,
                               nullptr, nullptr);
}

bool CLdapConnection::Search(const std::string& base, const std::string& filter,
                             const char* attribute, LDAPMessage*& result) {
    // "1.1" asks for no attributes at all: a search for DNs needs none.
    char* attributes[] = {const_cast<char*>(attribute ? attribute : LDAP_NO_ATTRS), nullptr};
    timeval timeOut = ToTimeval(m_TimeOut);
    result = nullptr;
    const int code = Ldap()->search_ext_s(m_pLdap, base.c_str(), LDAP_SCOPE_SUBTREE,
                                          filter.empty() ? nullptr : filter.c_str(), attributes, 0,
                                          nullptr, nullptr, &timeOut, LDAP_NO_LIMIT, &result);
    return code == LDAP_SUCCESS;
}

bool CLdapConnection::SearchDNs(const std::string& base, const std::string& filter,
                                std::vector<std::string>& dns) {
    dns.clear();
    LDAPMessage* raw = nullptr;
    const bool found = Search(base, filter, nullptr, raw);
    MessagePtr result(raw);
    if (!found)
        return false;
    for (LDAPMessage* entry = Ldap()->first_entry(m_pLdap, raw); entry;
         entry = Ldap()->next_entry(m_pLdap, entry)) {
        MemoryPtr dn(Ldap()->get_dn(m_pLdap, entry));
        if (dn)
            dns.emplace_back(dn.get());
    }
    return true;
}

bool CLdapConnection::SearchValues(const std::string& base, const std::string& filter,
                                   const std::string& attribute, bool firstEntryOnly,
                                   std::vector<std::string>& values) {
    values.clear();
    LDAPMessage* raw = nullptr;
    const bool found = Search(base, filter, attribute.c_str(), raw);
    MessagePtr result(raw);
    if (!found)
        return false;
    for (LDAPMessage* entry = Ldap()->first_entry(m_pLdap, raw); entry;
         entry = Ldap()->next_entry(m_pLdap, entry)) {
        BerElement* walk = nullptr;
        MemoryPtr name(Ldap()->first_attribute(m_pLdap, entry, &walk));
        BerPtr walkOwner(walk);
        while (name && attribute != name.get())
            name.reset(Ldap()->next_attribute(m_pLdap, entry, walk));
        if (!name)
            continue;
        ValuesPtr entryValues(Ldap()->get_values_len(m_pLdap, entry, name.get()));
        for (berval** value = entryValues.get(); value && *value; ++value)
            values.emplace_back((*value)->bv_val, (*value)->bv_len);
        if (firstEntryOnly)
            break;
    }
    return true;
}

bool ParseDN(const std::string& dn, std::vector<std::vector<LDAP_AVA>>& rdns) {
    rdns.clear();
    LDAPDN parsed = nullptr;
    const CLdapApi* ldap = Ldap();
    if (!ldap || ldap->str2dn(dn.c_str(), &parsed, LDAP_DN_FORMAT_LDAPV3) != LDAP_SUCCESS)
        return false;
    std::unique_ptr<LDAPRDN, CLdapFree<FreeDN>> owner(parsed);
    for (LDAPRDN* rdn = parsed; rdn && *rdn; ++rdn) {
        std::vector<LDAP_AVA>& pairs = rdns.emplace_back();
        for (LDAPAVA** ava = *rdn; *ava; ++ava) {
            if ((*ava)->la_flags & LDAP_AVA_BINARY)
                return false;
            pairs.push_back({std::string((*ava)->la_attr.bv_val, (*ava)->la_attr.bv_len),
                             std::string((*ava)->la_value.bv_val, (*ava)->la_value.bv_len)});
        }
    }
    return true;
}

} // namespace TLX::Internals::Linux
