// TLS over OpenSSL: the process-wide set-up, the module record that gives OpenSSL's error codes
// their texts, and the owner classes of contexts, sessions, certificates and keys.
//
// Keys and certificates cross the interface as PEM texts, also in the one-line form of the
// settings files, where '|' stands for each line feed. Every operation returns 1 or raises under
// the throw-state protocol; where OpenSSL names the cause, the error carries it as the native
// error {4, OpenSSL's error code}, and the thread's OpenSSL error queue is emptied, so that a later
// error never reports an older cause.
//
// Every context accepts TLS 1.2 and later only. A connection made for the client role
// (CSslContext::NewConnection) checks its peer: the certificate chain against the context's trust
// store, and the peer's name against the name the caller connected to. An owner object is used by
// one thread at a time; the classes are never copied, since a copy would free the held object
// twice.
#pragma once

#include "TlxModule.h"

#include <cstddef>
#include <cstdint>
#include <string>

struct ssl_ctx_st;
struct ssl_session_st;
struct ssl_st;
struct x509_st;
struct evp_pkey_st;
struct evp_cipher_st;

namespace TLX::Internals {

// The TLS library's module record (id 4): error logs show OpenSSL's own text for a native error
// of kind 4. OpenSSL 3 takes its locks itself, so the record keeps no locks for it.
class CSslModuleInfo : public Misc::CModuleInfo {
public:
    CSslModuleInfo();
    ~CSslModuleInfo() override;

    void GetErrorMsg(Strings::CStringVar& text, unsigned code, unsigned raw) const override;
    void GetErrorMsg(std::string& text, unsigned code, unsigned raw) const;
};

} // namespace TLX::Internals

namespace TLX::Sockets {

// Called once by a process before its first TLS operation.
unsigned InitSslLibrary();
// Called when the process begins to unload.
unsigned PrepareSslShutdown();
// Called last. OpenSSL 3 frees itself when the process ends, and once freed it could not be set up
// again for the other users of the process (libcurl), so nothing is freed here.
unsigned UninitSslLibrary();

// Called by a process first, before OpenSSL takes its first block; false when that has happened
// already, and nothing changes. From then on a thread keeps one record buffer that OpenSSL gave
// back, for the next record it reads or writes: a connection can give its buffers back after every
// record, which then costs no turn at the allocator's arenas that all threads share, and holds
// none between its requests. A thread that ends frees the one it kept.
bool KeepRecordBuffers();
// Whether KeepRecordBuffers took effect in this process.
bool RecordBuffersKept();
// For the tests: the record buffers taken from the allocator so far, and whether the calling
// thread keeps one now.
size_t RecordBuffersTaken();
bool ThreadKeepsRecordBuffer();

class CSslKey;
class CSslCertificate;

// What a self-signed certificate is made of (CSslCertificate::MakeCertificate).
struct CERTIFICATE_DATA {
    // Seconds from now; 0 = re-sign the held certificate with the key, nothing else changes.
    uint32_t m_Validity = 0;
    // As OpenSSL counts it: 2 = X.509 version 3, which alone carries the extensions.
    int32_t m_Version = 2;
    // Without scheme; empty = named after the machine. On return the name written, "https://..."
    std::string m_CommonName;
    std::string m_OrgUnit;
    std::string m_Organization;
    std::string m_IssuerCommonName;
    // Used when m_OrgUnit or m_Organization is empty.
    std::string m_IssuerOrgUnit;
    std::string m_IssuerOrganization;
    std::string m_Locality;
    std::string m_State;
    std::string m_Country;
    // Netscape certificate type ("server") and comment extensions.
    std::string m_CertType;
    std::string m_Comment;
};

class CSslSession {
public:
    CSslSession() = default;
    CSslSession(const CSslSession&) = delete;
    CSslSession& operator=(const CSslSession&) = delete;
    ~CSslSession();

    // Frees the held session and holds session.
    void Attach(ssl_session_st* session);
    // The held session, now the caller's.
    ssl_session_st* Release();
    operator ssl_session_st*() const { return m_pSession; }

private:
    ssl_session_st* m_pSession = nullptr;
};

class CSslCertificate {
public:
    CSslCertificate() = default;
    CSslCertificate(const CSslCertificate&) = delete;
    CSslCertificate& operator=(const CSslCertificate&) = delete;
    ~CSslCertificate();

    // Frees the held certificate, then reads one PEM certificate (either text form). A failed read
    // leaves the holder empty. TLX_ERR_BAD_CERT.
    unsigned Read(const std::string& text);
    // text = the PEM text, in one-line form when oneLine is not 0. TLX_ERR_CERT_EXPORT, also when
    // empty.
    unsigned Write(std::string& text, unsigned oneLine) const;
    // Makes a self-signed certificate for key (TlxSslCertificate.cpp). The third argument is
    // unused.
    unsigned MakeCertificate(CERTIFICATE_DATA& data, CSslKey& key, unsigned);
    // The name in OpenSSL's one-line form ("/C=JP/O=.../CN=..."). TLX_ERR_CERT_INFO.
    unsigned GetIssuerName(std::string& text) const;
    unsigned GetSubjectName(std::string& text) const;
    // The first and the last moment the certificate is valid (notBefore, notAfter), in seconds
    // since the epoch. TLX_ERR_CERT_INFO.
    unsigned GetValidity(std::int64_t& notBefore, std::int64_t& notAfter) const;

    x509_st* Release();
    operator x509_st*() const { return m_pCertificate; }

private:
    x509_st* m_pCertificate = nullptr;
};

// A private key. A new holder holds an empty key object until MakeKey or Read replaces it.
class CSslKey {
public:
    CSslKey();
    CSslKey(const CSslKey&) = delete;
    CSslKey& operator=(const CSslKey&) = delete;
    ~CSslKey();

    // Generates an RSA key (the dispatcher asks for 2,048 bits, exponent 65,537).
    // TLX_ERR_RSA_KEY_GENERATE.
    unsigned MakeKey(unsigned bits, unsigned exponent);
    // The same with that many searches side by side, each on a thread of its own, the first key
    // found kept and the other searches stopped: a search takes a random time, and the quickest of
    // a few is far quicker than one. All threads have ended on return. TLX_ERR_RSA_KEY_GENERATE.
    unsigned MakeKey(unsigned bits, unsigned exponent, unsigned searches);
    // Reads one PEM private key (either text form); a non-empty pass phrase opens an encrypted
    // key, an empty one offers none. The held key stays when the read fails. TLX_ERR_BAD_SSL_KEY.
    unsigned Read(const std::string& text, const std::string& passPhrase);
    // text = the key as PKCS#8 PEM text; a non-empty pass phrase encrypts it with cipher, or with
    // AES-256-CBC when cipher is null. TLX_ERR_SSL_KEY_EXPORT.
    unsigned Write(std::string& text, const std::string& passPhrase, unsigned oneLine,
                   const evp_cipher_st* cipher) const;
    unsigned Write(std::string& text, unsigned oneLine) const;
    // The same in the RSA-specific form ("RSA PRIVATE KEY"); a key of another type raises
    // TLX_ERR_SSL_KEY_EXPORT.
    unsigned WriteRSA(std::string& text, const std::string& passPhrase, unsigned oneLine,
                      const evp_cipher_st* cipher) const;
    unsigned WriteRSA(std::string& text, unsigned oneLine) const;

    evp_pkey_st* GetEvpKey() const { return m_pKey; }
    evp_pkey_st* Release();
    operator evp_pkey_st*() const { return m_pKey; }

private:
    unsigned WritePem(std::string& text, const std::string& passPhrase, unsigned oneLine,
                      const evp_cipher_st* cipher, bool rsaForm) const;

    evp_pkey_st* m_pKey;
};

class CSslContext {
public:
    // Every caller passes SSLM_TLS, the version-flexible method.
    enum SSL_METHOD { SSLM_TLS = 0 };

    CSslContext() = default;
    CSslContext(const CSslContext&) = delete;
    CSslContext& operator=(const CSslContext&) = delete;
    ~CSslContext();

    // Replaces the held context with a new one for a security level: 0, 1, 2 fixed option and
    // cipher sets, 4 the options named in options (names joined by ':', '!' before a name clears
    // it) and the cipher list ciphers, any other level as 0. The context trusts the system's
    // certificate authorities. A context whose options or ciphers are refused stays held.
    // TLX_ERR_SESSION_CONTEXT_CREATE.
    unsigned MakeContext(SSL_METHOD method, unsigned level, const std::string& ciphers,
                         const std::string& options);
    // The server context: as MakeContext, but trusting no certificate authorities (a server asks
    // its clients for no certificate), then key, certificate and intermediate certificate. 0 (no
    // error) when the key does not belong to the certificate.
    unsigned MakeContext(SSL_METHOD method, CSslKey& key, CSslCertificate& certificate,
                         CSslCertificate& intermediate, unsigned level, const std::string& ciphers,
                         const std::string& options);

    // The context keeps references of its own; TLX_ERR_NO_SESSION_CONTEXT without a context.
    unsigned SetPrivateKey(CSslKey& key);
    unsigned SetCertificate(CSslCertificate& certificate);
    // Adds the certificate to the chain sent after the context's own; an empty holder adds nothing.
    unsigned SetIntermCertificate(CSslCertificate& certificate);
    // Puts the session into the context's cache and empties the holder. TLX_ERR_SSL_SESSION_ADD.
    unsigned Add(CSslSession& session);

    // The roots a client connection trusts: the certificates of caFile only, or the system's when
    // caFile is empty. TLX_ERR_BAD_CERT when the file gives no certificate.
    unsigned SetTrustedCAs(const std::string& caFile);
    // Trusts one more certificate, such as the service's own self-signed one for a connection to
    // its own listener.
    unsigned AddTrustedCertificate(CSslCertificate& certificate);
    // A new connection object of this context, owned by the caller. For the client role (client
    // not 0) it checks its peer: the chain against the trust store, and peerName, a DNS name (also
    // sent as server name indication) or an address, against the peer's certificate; an empty
    // peerName raises. The server role takes no name. TLX_ERR_SSL_HANDLE_ALLOC.
    ssl_st* NewConnection(unsigned client, const std::string& peerName);

    void Attach(ssl_ctx_st* context);
    ssl_ctx_st* Release();
    operator ssl_ctx_st*() const { return m_pContext; }

private:
    ssl_ctx_st* m_pContext = nullptr;
};

} // namespace TLX::Sockets
