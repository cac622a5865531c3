// Self-signed certificates: the server certificate the dispatcher makes when none is configured.
// When the caller names no host, the certificate is named after the machine and its subject
// alternative names list the machine's DNS names and addresses and the local names, each once.
// A client verifies a server by these names, so the certificate always carries its host name
// there.
#include "TlxModule.h"
#include "TlxRegex.h"
#include "TlxResolver.h"
#include "TlxSsl.h"

#include "TlxSslInternal.h"
#include "TlxThreadCB.h"
#include "TlxTrace.h"

#include <openssl/err.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <netdb.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <utility>

namespace TLX::Internals {

bool CAltNames::AddName(const std::string& name) {
    if (name.empty())
        return false;
    for (const ENTRY& e : m_Entries)
        if (!e.bAddress && e.Value == name)
            return false;
    m_Entries.push_back({false, "DNS:" + name, name});
    return true;
}

bool CAltNames::AddAddress(const std::string& address) {
    std::string value = AddressBytes(address);
    if (value.empty())
        return false;
    for (const ENTRY& e : m_Entries)
        if (e.bAddress && e.Value == value)
            return false;
    m_Entries.push_back({true, "IP:" + address, value});
    return true;
}

std::string CAltNames::Text() const {
    std::string text;
    for (const ENTRY& e : m_Entries) {
        if (!text.empty())
            text += ',';
        text += e.Text;
    }
    return text;
}

} // namespace TLX::Internals

namespace TLX::Sockets {

using Internals::CAltNames;
using Threading::CThrowState;

namespace {

std::string ToLower(std::string text) {
    for (char& c : text)
        c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    return text;
}

// Whether a name that the resolver gave back is only a numeric address.
bool IsBareAddress(const std::string& name) {
    static const Regex ipv4("^(([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])\\.){3}"
                            "([0-9]|[1-9][0-9]|1[0-9]{2}|2[0-4][0-9]|25[0-5])$");
    static const Regex ipv6(
        "^(::|(([[:xdigit:]]{1,4}):){7}(([[:xdigit:]]{1,4}))|(:(:([[:xdigit:]]{1,4})){1,6})|"
        "((([[:xdigit:]]{1,4}):){1,6}:)|((([[:xdigit:]]{1,4}):)(:([[:xdigit:]]{1,4})){1,6})|"
        "((([[:xdigit:]]{1,4}):){2}(:([[:xdigit:]]{1,4})){1,5})|"
        "((([[:xdigit:]]{1,4}):){3}(:([[:xdigit:]]{1,4})){1,4})|"
        "((([[:xdigit:]]{1,4}):){4}(:([[:xdigit:]]{1,4})){1,3})|"
        "((([[:xdigit:]]{1,4}):){5}(:([[:xdigit:]]{1,4})){1,2}))$");
    return ipv4.MatchExact(name) || ipv6.MatchExact(name);
}

// The machine's host name and DNS domain, in lower case. TLX_ERR_DNS_NAME.
void MachineDnsName(std::string& host, std::string& domain) {
    CThrowState ts;
    try {
        Functions::GetDnsName(host, domain);
        host = ToLower(host);
        domain = ToLower(domain);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

// The addresses of host as texts: IPv6 ones first, as eight groups without compression, then
// IPv4 ones; a name the resolver does not know gives the loopback addresses. Stands in for
// CSocketAddr::Resolve (port 0) and its address texts until the sockets exist.
// TLX_ERR_RESOLVE_HOST.
std::vector<std::string> ResolveAddressTexts(const std::string& host) {
    CThrowState ts;
    try {
        std::vector<RESOLVED_ADDRESS> answers;
        int result = ResolveHost(host, "0", answers);
        if (result == EAI_NONAME && !host.empty())
            result = ResolveHost("", "0", answers);
        if (result != 0)
            TLX_RAISE(ts, TLX_ERR_RESOLVE_HOST, "CSocketAddr::Resolve(%s, %s): %s", host, "0",
                      gai_strerror(result));
        std::vector<std::string> v6;
        std::vector<std::string> v4;
        for (const RESOLVED_ADDRESS& a : answers) {
            char text[64];
            const unsigned char* bytes = a.m_Bytes;
            if (a.m_IPv6) {
                unsigned groups[8];
                for (int i = 0; i < 8; ++i)
                    groups[i] = bytes[2 * i] << 8 | bytes[2 * i + 1];
                snprintf(text, sizeof text, "%x:%x:%x:%x:%x:%x:%x:%x", groups[0], groups[1],
                         groups[2], groups[3], groups[4], groups[5], groups[6], groups[7]);
                v6.push_back(text);
            } else {
                snprintf(text, sizeof text, "%d.%d.%d.%d", bytes[0], bytes[1], bytes[2], bytes[3]);
                v4.push_back(text);
            }
        }
        v6.insert(v6.end(), v4.begin(), v4.end());
        return v6;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return {};
    }
}

// Names the certificate after the machine: sets commonName and gives the alternative names.
std::string CollectMachineNames(std::string& commonName) {
    std::string host;
    std::string domain;
    MachineDnsName(host, domain);
    CAltNames names;
    if (!domain.empty()) {
        commonName = host + "." + domain;
        names.AddName(commonName);
    } else {
        commonName = host;
    }
    names.AddName(host);

    if (!host.empty()) {
        // The names registered for the machine's addresses; a lookup that fails adds nothing.
        std::vector<std::string> resolved;
        NamesOfHostAddresses(host, resolved);
        bool first = true;
        for (const std::string& name : resolved) {
            std::string lower = ToLower(name);
            if (IsBareAddress(lower)) {
                TLX_TRACE(0x20000000, "MakeCertificate: getnameinfo() invalid entry %s", name);
                continue;
            }
            if (names.AddName(lower) && first) {
                commonName = lower;
                first = false;
            }
        }
    }

    for (const std::string& address : ResolveAddressTexts(host))
        names.AddAddress(address);
    names.AddName("localhost");
    names.AddAddress("127.0.0.1");
    names.AddAddress("::1");
    return names.Text();
}

// Appends an entry to name unless text is empty; an entry OpenSSL refuses is left out.
void AddNameEntry(X509_NAME* name, const char* field, const std::string& text) {
    if (text.empty())
        return;
    if (!X509_NAME_add_entry_by_txt(name, field, MBSTRING_ASC,
                                    reinterpret_cast<const unsigned char*>(text.c_str()), -1, -1,
                                    0))
        ERR_clear_error();
}

// Adds an extension made from its text in OpenSSL's configuration syntax unless the text is
// empty; an extension that cannot be made is left out.
void AddExtension(X509* certificate, int nid, const std::string& text) {
    if (text.empty())
        return;
    X509V3_CTX context{};
    X509V3_set_ctx(&context, certificate, certificate, nullptr, nullptr, 0);
    Internals::X509ExtPtr extension(X509V3_EXT_nconf_nid(nullptr, &context, nid, text.c_str()));
    if (!extension || !X509_add_ext(certificate, extension.get(), -1))
        ERR_clear_error();
}

// A serial number of 72 bits: a leading one and 71 random bits, more than the 64 that keep a
// serial from being guessed before the certificate is made. False when OpenSSL has no random bits.
bool SetSerialNumber(X509* certificate) {
    Internals::BignumPtr serial(BN_new());
    return serial && BN_rand(serial.get(), 72, BN_RAND_TOP_ONE, BN_RAND_BOTTOM_ANY) == 1 &&
           BN_to_ASN1_INTEGER(serial.get(), X509_get_serialNumber(certificate));
}

} // namespace

unsigned CSslCertificate::MakeCertificate(CERTIFICATE_DATA& data, CSslKey& key, unsigned) {
    CThrowState ts;
    try {
        if (data.m_Validity != 0)
            X509_free(std::exchange(m_pCertificate, X509_new()));
        if (!m_pCertificate)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_CA_ALLOC, "");
        X509* certificate = m_pCertificate;
        if (data.m_Validity != 0) {
            X509_set_version(certificate, std::clamp(data.m_Version, 0, 2));
            if (!SetSerialNumber(certificate))
                TLX_RAISE_SSL(ts, TLX_ERR_SSL_CA_ALLOC, "No random serial number");
            X509_gmtime_adj(X509_getm_notBefore(certificate), 0);
            X509_gmtime_adj(X509_getm_notAfter(certificate), data.m_Validity);
        }
        if (!key.GetEvpKey() || X509_set_pubkey(certificate, key) != 1)
            TLX_RAISE_SSL(ts, TLX_ERR_CERT_SIGN, "No usable key");

        if (data.m_Validity != 0) {
            Internals::X509NamePtr name(X509_NAME_new());
            if (!name)
                TLX_RAISE_SSL(ts, TLX_ERR_CERT_ISSUER, "");
            AddNameEntry(name.get(), "C", data.m_Country);
            AddNameEntry(name.get(), "ST", data.m_State);
            AddNameEntry(name.get(), "L", data.m_Locality);
            AddNameEntry(name.get(), "O",
                         data.m_Organization.empty() ? data.m_IssuerOrganization
                                                     : data.m_Organization);
            AddNameEntry(name.get(), "OU",
                         data.m_OrgUnit.empty() ? data.m_IssuerOrgUnit : data.m_OrgUnit);
            std::string altNames;
            if (data.m_CommonName.empty())
                altNames = CollectMachineNames(data.m_CommonName);
            else
                altNames = (Internals::IsAddressText(data.m_CommonName) ? "IP:" : "DNS:") +
                           data.m_CommonName;
            data.m_CommonName = "https://" + data.m_CommonName;
            AddNameEntry(name.get(), "CN", data.m_CommonName);
            if (X509_set_subject_name(certificate, name.get()) != 1 ||
                X509_set_issuer_name(certificate, name.get()) != 1)
                TLX_RAISE_SSL(ts, TLX_ERR_CERT_ISSUER, "");
            if (data.m_Version >= 2) {
                AddExtension(certificate, NID_subject_alt_name, altNames);
                AddExtension(certificate, NID_netscape_cert_type, data.m_CertType);
                AddExtension(certificate, NID_netscape_comment, data.m_Comment);
            }
        }
        if (X509_sign(certificate, key, EVP_sha256()) <= 0)
            TLX_RAISE_SSL(ts, TLX_ERR_CERT_SIGN, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace TLX::Sockets
