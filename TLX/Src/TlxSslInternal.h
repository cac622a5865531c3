// Helpers shared by the base library's OpenSSL sources: owners of OpenSSL objects, the native
// error of a failed OpenSSL call, and the two text forms of PEM data. Not part of the interface.
#pragma once

#include "TlxExceptions.h"

#include <openssl/bio.h>
#include <openssl/bn.h>
#include <openssl/evp.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>

#include <memory>
#include <string>
#include <vector>

namespace TLX::Internals {

template <auto Free>
struct CSslFree {
    template <class T>
    void operator()(T* p) const {
        Free(p);
    }
};

using BioPtr = std::unique_ptr<BIO, CSslFree<BIO_free_all>>;
using BignumPtr = std::unique_ptr<BIGNUM, CSslFree<BN_free>>;
using PkeyPtr = std::unique_ptr<EVP_PKEY, CSslFree<EVP_PKEY_free>>;
using PkeyCtxPtr = std::unique_ptr<EVP_PKEY_CTX, CSslFree<EVP_PKEY_CTX_free>>;
using X509Ptr = std::unique_ptr<X509, CSslFree<X509_free>>;
using X509NamePtr = std::unique_ptr<X509_NAME, CSslFree<X509_NAME_free>>;
using X509ExtPtr = std::unique_ptr<X509_EXTENSION, CSslFree<X509_EXTENSION_free>>;
using SslPtr = std::unique_ptr<SSL, CSslFree<SSL_free>>;
using CipherCtxPtr = std::unique_ptr<EVP_CIPHER_CTX, CSslFree<EVP_CIPHER_CTX_free>>;

// The newest OpenSSL error of the thread as native error {4, code}, or no native error when the
// queue is empty; the queue is emptied either way.
Exceptions::NATIVE_ERROR TakeSslError();

// A memory stream holding text with every '|' and byte 0x80 read as a line feed, so that both text
// forms of PEM data can be read. A secret text goes into memory that is wiped when freed. Null
// when no stream could be made.
BioPtr PemReadStream(const std::string& text, bool secret);

// A new memory stream to write PEM data into; secret as above.
BioPtr PemWriteStream(bool secret);

// text = what was written into the stream, with '|' for each line feed when oneLine is not 0.
void PemStreamText(BIO* stream, std::string& text, unsigned oneLine);

// The bytes of an IPv4 or IPv6 address in text form, or an empty string when text is none.
std::string AddressBytes(const std::string& text);
bool IsAddressText(const std::string& text);

// The subject alternative names of a self-signed certificate. Each name and address is listed
// once: names are compared whole, addresses by their value, so "10.0.0.1" is kept beside
// "10.0.0.10", and "::1" is not listed again beside "0:0:0:0:0:0:0:1".
class CAltNames {
public:
    // Each returns true when the entry was added; an empty name or a text that is no address adds
    // nothing.
    bool AddName(const std::string& name);
    bool AddAddress(const std::string& address);
    // The list in OpenSSL's configuration syntax: "DNS:name,IP:address,...".
    std::string Text() const;

private:
    struct ENTRY {
        bool bAddress;
        std::string Text;
        std::string Value;
    };
    std::vector<ENTRY> m_Entries;
};

} // namespace TLX::Internals

// Raises with OpenSSL's newest error as the native error.
#define TLX_RAISE_SSL(ts, code, fmt, ...)                                                          \
    TLX_RAISE_NATIVE(ts, code, ::TLX::Internals::TakeSslError(), fmt, __VA_ARGS__)
