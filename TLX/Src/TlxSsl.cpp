// The TLS library's module record and process-wide set-up, the PEM text forms, and the owner
// classes of sessions, certificates, keys and contexts. Self-signed certificates are made in
// TlxSslCertificate.cpp.
#include "TlxSsl.h"

#include "TlxSslInternal.h"
#include "TlxStrings.h"
#include "TlxTrace.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/opensslv.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/x509v3.h>

#include <arpa/inet.h>
#include <malloc.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <iterator>
#include <mutex>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

namespace TLX::Internals {

namespace {

CSslModuleInfo g_SslModuleInfo;

// Loads OpenSSL's error texts once per process, under the module lock.
void LoadErrorStrings() {
    static bool loaded = false;
    Threading::CSyncGuard guard;
    Misc::CModuleInfo::Lock(guard);
    if (loaded)
        return;
    OPENSSL_init_ssl(OPENSSL_INIT_LOAD_SSL_STRINGS | OPENSSL_INIT_LOAD_CRYPTO_STRINGS, nullptr);
    loaded = true;
}

// OpenSSL's record buffers: a read buffer of 16,712 bytes and a write buffer of 16,584 with
// OpenSSL 3.0, a record of 16 KB and its overhead. Blocks that large are beyond glibc's per-thread
// cache, so each is a turn at one of the arenas, under its lock. Every request in this range is
// served by a block of RECORD_BUFFER bytes, so that the one block a thread keeps fits whichever
// buffer it takes next.
constexpr size_t RECORD_BUFFER_LEAST = 16 * 1024;
constexpr size_t RECORD_BUFFER = 17 * 1024;
// A block of RECORD_BUFFER bytes as glibc (or the sanitizers' allocator) reports its usable size:
// only such blocks are kept, whoever took them.
constexpr size_t RECORD_BUFFER_SLACK = 32;

std::atomic<bool> g_bRecordBuffersKept{false};
std::atomic<size_t> g_uRecordBuffersTaken{0};

// Plain data, valid until the thread is gone: OpenSSL may still free blocks on a thread after the
// owner below has ended, and those go straight back to the allocator.
thread_local void* t_pKeptRecordBuffer = nullptr;
thread_local bool t_bRecordBufferEnded = false;

struct CKeptRecordBufferEnd {
    ~CKeptRecordBufferEnd() {
        t_bRecordBufferEnded = true;
        std::free(std::exchange(t_pKeptRecordBuffer, nullptr));
    }
};
thread_local CKeptRecordBufferEnd t_KeptRecordBufferEnd;

void* TakeBlock(size_t size, const char*, int) {
    if (size < RECORD_BUFFER_LEAST || size > RECORD_BUFFER)
        return std::malloc(size);
    if (void* kept = std::exchange(t_pKeptRecordBuffer, nullptr))
        return kept;
    g_uRecordBuffersTaken.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(RECORD_BUFFER);
}

void* ResizeBlock(void* block, size_t size, const char*, int) {
    return std::realloc(block, size);
}

void GiveBlock(void* block, const char*, int) {
    if (block && !t_pKeptRecordBuffer && !t_bRecordBufferEnded) {
        size_t usable = malloc_usable_size(block);
        if (usable >= RECORD_BUFFER && usable < RECORD_BUFFER + RECORD_BUFFER_SLACK) {
            // Its first use makes the thread free what it keeps when it ends.
            static_cast<void>(&t_KeptRecordBufferEnd);
            t_pKeptRecordBuffer = block;
            return;
        }
    }
    std::free(block);
}

std::string ErrorText(unsigned code) {
    LoadErrorStrings();
    char buffer[256];
    ERR_error_string_n(code, buffer, sizeof buffer);
    return buffer;
}

} // namespace

CSslModuleInfo::CSslModuleInfo()
    : CModuleInfo(4, "OpenSSL", OPENSSL_VERSION_TEXT, nullptr, nullptr) {}

CSslModuleInfo::~CSslModuleInfo() = default;

void CSslModuleInfo::GetErrorMsg(Strings::CStringVar& text, unsigned code, unsigned) const {
    text = ErrorText(code).c_str();
}

void CSslModuleInfo::GetErrorMsg(std::string& text, unsigned code, unsigned) const {
    text = ErrorText(code);
}

Exceptions::NATIVE_ERROR TakeSslError() {
    unsigned long code = ERR_peek_last_error();
    ERR_clear_error();
    if (code == 0)
        return {0, 0};
    return {4, static_cast<unsigned>(code)};
}

BioPtr PemReadStream(const std::string& text, bool secret) {
    BioPtr stream(BIO_new(secret ? BIO_s_secmem() : BIO_s_mem()));
    if (!stream || text.size() > INT_MAX) {
        stream.reset();
        return stream;
    }
    std::string pem(text);
    std::replace_if(
        pem.begin(), pem.end(), [](char c) { return c == '|' || c == '\x80'; }, '\n');
    int written = BIO_write(stream.get(), pem.data(), static_cast<int>(pem.size()));
    OPENSSL_cleanse(pem.data(), pem.size());
    if (written != static_cast<int>(pem.size()))
        stream.reset();
    return stream;
}

BioPtr PemWriteStream(bool secret) {
    return BioPtr(BIO_new(secret ? BIO_s_secmem() : BIO_s_mem()));
}

void PemStreamText(BIO* stream, std::string& text, unsigned oneLine) {
    char* data = nullptr;
    long length = BIO_get_mem_data(stream, &data);
    text.assign(data, length > 0 ? static_cast<size_t>(length) : 0);
    if (oneLine)
        std::replace(text.begin(), text.end(), '\n', '|');
}

std::string AddressBytes(const std::string& text) {
    unsigned char bytes[sizeof(in6_addr)];
    if (inet_pton(AF_INET, text.c_str(), bytes) == 1)
        return std::string(reinterpret_cast<char*>(bytes), sizeof(in_addr));
    if (inet_pton(AF_INET6, text.c_str(), bytes) == 1)
        return std::string(reinterpret_cast<char*>(bytes), sizeof(in6_addr));
    return {};
}

bool IsAddressText(const std::string& text) {
    return !AddressBytes(text).empty();
}

} // namespace TLX::Internals

namespace TLX::Sockets {

using Internals::BignumPtr;
using Internals::BioPtr;
using Internals::PkeyCtxPtr;
using Internals::SslPtr;
using Threading::CThrowState;

unsigned InitSslLibrary() {
    CThrowState ts;
    try {
        if (!OPENSSL_init_ssl(0, nullptr))
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_INIT, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

bool KeepRecordBuffers() {
    if (CRYPTO_set_mem_functions(Internals::TakeBlock, Internals::ResizeBlock,
                                 Internals::GiveBlock) != 1)
        return false;
    Internals::g_bRecordBuffersKept.store(true);
    return true;
}

bool RecordBuffersKept() {
    return Internals::g_bRecordBuffersKept.load();
}

size_t RecordBuffersTaken() {
    return Internals::g_uRecordBuffersTaken.load(std::memory_order_relaxed);
}

bool ThreadKeepsRecordBuffer() {
    return !Internals::t_bRecordBufferEnded && Internals::t_pKeptRecordBuffer != nullptr;
}

unsigned PrepareSslShutdown() {
    return 1;
}

unsigned UninitSslLibrary() {
    return 1;
}

// ---- CSslSession ----------------------------------------------------------------------------

CSslSession::~CSslSession() {
    SSL_SESSION_free(m_pSession);
}

void CSslSession::Attach(ssl_session_st* session) {
    if (session != m_pSession)
        SSL_SESSION_free(m_pSession);
    m_pSession = session;
}

ssl_session_st* CSslSession::Release() {
    return std::exchange(m_pSession, nullptr);
}

// ---- CSslCertificate ------------------------------------------------------------------------

CSslCertificate::~CSslCertificate() {
    X509_free(m_pCertificate);
}

unsigned CSslCertificate::Read(const std::string& text) {
    CThrowState ts;
    try {
        X509_free(std::exchange(m_pCertificate, nullptr));
        BioPtr stream = Internals::PemReadStream(text, false);
        if (!stream)
            TLX_RAISE_SSL(ts, TLX_ERR_BIO_ALLOC, "");
        m_pCertificate = PEM_read_bio_X509(stream.get(), nullptr, nullptr, nullptr);
        if (!m_pCertificate)
            TLX_RAISE_SSL(ts, TLX_ERR_BAD_CERT, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslCertificate::Write(std::string& text, unsigned oneLine) const {
    CThrowState ts;
    try {
        if (!m_pCertificate)
            TLX_RAISE(ts, TLX_ERR_CERT_EXPORT, "No certificate held");
        BioPtr stream = Internals::PemWriteStream(false);
        if (!stream)
            TLX_RAISE_SSL(ts, TLX_ERR_BIO_ALLOC, "");
        if (!PEM_write_bio_X509(stream.get(), m_pCertificate))
            TLX_RAISE_SSL(ts, TLX_ERR_CERT_EXPORT, "");
        Internals::PemStreamText(stream.get(), text, oneLine);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

namespace {

// The name in OpenSSL's one-line form: "/" short field name "=" value for each entry. Values are
// written as they are, as the dispatcher compares them ("CN=https://..."), with bytes outside the
// printable ASCII characters as "\xHH".
bool OneLineName(const X509_NAME* name, std::string& text) {
    if (!name)
        return false;
    std::string line;
    for (int i = 0; i < X509_NAME_entry_count(name); ++i) {
        const X509_NAME_ENTRY* entry = X509_NAME_get_entry(name, i);
        const ASN1_OBJECT* field = X509_NAME_ENTRY_get_object(entry);
        int nid = OBJ_obj2nid(field);
        char fieldName[80];
        if (nid != NID_undef)
            snprintf(fieldName, sizeof fieldName, "%s", OBJ_nid2sn(nid));
        else if (OBJ_obj2txt(fieldName, sizeof fieldName, field, 1) <= 0)
            return false;
        unsigned char* value = nullptr;
        int length = ASN1_STRING_to_UTF8(&value, X509_NAME_ENTRY_get_data(entry));
        if (length < 0)
            return false;
        line += '/';
        line += fieldName;
        line += '=';
        for (int k = 0; k < length; ++k) {
            unsigned char c = value[k];
            if (c >= ' ' && c <= '~') {
                line += static_cast<char>(c);
            } else {
                char escaped[5];
                snprintf(escaped, sizeof escaped, "\\x%02X", c);
                line += escaped;
            }
        }
        OPENSSL_free(value);
    }
    text = line;
    return true;
}

} // namespace

unsigned CSslCertificate::GetIssuerName(std::string& text) const {
    CThrowState ts;
    try {
        if (!m_pCertificate || !OneLineName(X509_get_issuer_name(m_pCertificate), text))
            TLX_RAISE_SSL(ts, TLX_ERR_CERT_INFO, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslCertificate::GetSubjectName(std::string& text) const {
    CThrowState ts;
    try {
        if (!m_pCertificate || !OneLineName(X509_get_subject_name(m_pCertificate), text))
            TLX_RAISE_SSL(ts, TLX_ERR_CERT_INFO, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslCertificate::GetValidity(std::int64_t& notBefore, std::int64_t& notAfter) const {
    CThrowState ts;
    try {
        // A time of the certificate as seconds since the epoch.
        const auto seconds = [](const ASN1_TIME* time, std::int64_t& out) {
            std::tm broken{};
            if (time == nullptr || ASN1_TIME_to_tm(time, &broken) != 1)
                return false;
            out = static_cast<std::int64_t>(timegm(&broken));
            return true;
        };
        if (!m_pCertificate || !seconds(X509_get0_notBefore(m_pCertificate), notBefore) ||
            !seconds(X509_get0_notAfter(m_pCertificate), notAfter))
            TLX_RAISE_SSL(ts, TLX_ERR_CERT_INFO, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

x509_st* CSslCertificate::Release() {
    return std::exchange(m_pCertificate, nullptr);
}

// ---- CSslKey --------------------------------------------------------------------------------

CSslKey::CSslKey() : m_pKey(EVP_PKEY_new()) {}

CSslKey::~CSslKey() {
    EVP_PKEY_free(m_pKey);
}

unsigned CSslKey::MakeKey(unsigned bits, unsigned exponent) {
    CThrowState ts;
    try {
        PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
        if (!context)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_KEY_ALLOC, "");
        BignumPtr e(BN_new());
        if (!e || !BN_set_word(e.get(), exponent))
            TLX_RAISE_SSL(ts, TLX_ERR_RSA_KEY_GENERATE, "Exponent=%d", exponent);
        EVP_PKEY* key = nullptr;
        if (EVP_PKEY_keygen_init(context.get()) <= 0 ||
            EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(bits)) <= 0 ||
            EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), e.get()) <= 0 ||
            EVP_PKEY_keygen(context.get(), &key) <= 0)
            TLX_RAISE_SSL(ts, TLX_ERR_RSA_KEY_GENERATE, "Bits=%d Exponent=%d", bits, exponent);
        EVP_PKEY_free(std::exchange(m_pKey, key));
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

namespace {

// A search of MakeKey's goes on while no other search has found a key.
int KeepSearching(EVP_PKEY_CTX* context) {
    const auto* found = static_cast<const std::atomic<bool>*>(EVP_PKEY_CTX_get_app_data(context));
    return found->load(std::memory_order_relaxed) ? 0 : 1;
}

// One search that ends early once found is set; null when it failed or was stopped, the reason
// left on this thread's error queue.
EVP_PKEY* SearchRsaKey(unsigned bits, unsigned exponent, std::atomic<bool>& found) {
    PkeyCtxPtr context(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    BignumPtr e(BN_new());
    if (!context || !e || !BN_set_word(e.get(), exponent))
        return nullptr;
    EVP_PKEY_CTX_set_app_data(context.get(), &found);
    EVP_PKEY_CTX_set_cb(context.get(), KeepSearching);
    EVP_PKEY* key = nullptr;
    if (EVP_PKEY_keygen_init(context.get()) <= 0 ||
        EVP_PKEY_CTX_set_rsa_keygen_bits(context.get(), static_cast<int>(bits)) <= 0 ||
        EVP_PKEY_CTX_set1_rsa_keygen_pubexp(context.get(), e.get()) <= 0 ||
        EVP_PKEY_keygen(context.get(), &key) <= 0)
        return nullptr;
    return key;
}

} // namespace

unsigned CSslKey::MakeKey(unsigned bits, unsigned exponent, unsigned searches) {
    std::atomic<bool> found{false};
    std::mutex sync;
    EVP_PKEY* first = nullptr;
    auto search = [&] {
        EVP_PKEY* key = SearchRsaKey(bits, exponent, found);
        // A stopped search leaves its reason behind; it is no failure of this call.
        ERR_clear_error();
        std::lock_guard<std::mutex> lock(sync);
        if (key && !first) {
            first = key;
            found.store(true, std::memory_order_relaxed);
        } else {
            EVP_PKEY_free(key);
        }
    };
    std::vector<std::thread> threads;
    for (unsigned i = 1; i < searches; ++i) {
        try {
            threads.emplace_back(search);
        } catch (const std::system_error&) {
            // Fewer threads only make the search slower.
            break;
        }
    }
    search();
    for (std::thread& thread : threads)
        thread.join();
    if (!first)
        // Every search failed: one more, on this thread, raises with its reason.
        return MakeKey(bits, exponent);
    EVP_PKEY_free(std::exchange(m_pKey, first));
    return 1;
}

namespace {

// Hands the reader the pass phrase (user argument: the pass phrase string), without a NUL; an
// empty pass phrase gives none, so that an encrypted key fails instead of asking a terminal.
int PasswordCallback(char* buffer, int size, int, void* user) {
    const auto* passPhrase = static_cast<const std::string*>(user);
    size_t count = std::min(passPhrase->size(), static_cast<size_t>(size > 0 ? size : 0));
    memcpy(buffer, passPhrase->data(), count);
    return static_cast<int>(count);
}

} // namespace

unsigned CSslKey::Read(const std::string& text, const std::string& passPhrase) {
    CThrowState ts;
    try {
        BioPtr stream = Internals::PemReadStream(text, true);
        if (!stream)
            TLX_RAISE_SSL(ts, TLX_ERR_BIO_ALLOC, "");
        EVP_PKEY* key = PEM_read_bio_PrivateKey(stream.get(), nullptr, PasswordCallback,
                                                const_cast<std::string*>(&passPhrase));
        if (!key)
            TLX_RAISE_SSL(ts, TLX_ERR_BAD_SSL_KEY, "");
        EVP_PKEY_free(std::exchange(m_pKey, key));
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslKey::WritePem(std::string& text, const std::string& passPhrase, unsigned oneLine,
                           const evp_cipher_st* cipher, bool rsaForm) const {
    CThrowState ts;
    try {
        if (!m_pKey || EVP_PKEY_get_base_id(m_pKey) == EVP_PKEY_NONE)
            TLX_RAISE(ts, TLX_ERR_SSL_KEY_EXPORT, "No key held");
        if (rsaForm && !EVP_PKEY_is_a(m_pKey, "RSA"))
            TLX_RAISE(ts, TLX_ERR_SSL_KEY_EXPORT, "Not an RSA key");
        BioPtr stream = Internals::PemWriteStream(true);
        if (!stream)
            TLX_RAISE_SSL(ts, TLX_ERR_BIO_ALLOC, "");
        const EVP_CIPHER* encryption = nullptr;
        unsigned char* phrase = nullptr;
        if (!passPhrase.empty()) {
            encryption = cipher ? cipher : EVP_aes_256_cbc();
            phrase = reinterpret_cast<unsigned char*>(const_cast<char*>(passPhrase.data()));
        }
        int length = static_cast<int>(passPhrase.size());
        int written = rsaForm
                          ? PEM_write_bio_PrivateKey_traditional(stream.get(), m_pKey, encryption,
                                                                 phrase, length, nullptr, nullptr)
                          : PEM_write_bio_PrivateKey(stream.get(), m_pKey, encryption, phrase,
                                                     length, nullptr, nullptr);
        if (!written)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_KEY_EXPORT, "");
        Internals::PemStreamText(stream.get(), text, oneLine);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslKey::Write(std::string& text, const std::string& passPhrase, unsigned oneLine,
                        const evp_cipher_st* cipher) const {
    return WritePem(text, passPhrase, oneLine, cipher, false);
}

unsigned CSslKey::Write(std::string& text, unsigned oneLine) const {
    return WritePem(text, std::string(), oneLine, nullptr, false);
}

unsigned CSslKey::WriteRSA(std::string& text, const std::string& passPhrase, unsigned oneLine,
                           const evp_cipher_st* cipher) const {
    return WritePem(text, passPhrase, oneLine, cipher, true);
}

unsigned CSslKey::WriteRSA(std::string& text, unsigned oneLine) const {
    return WritePem(text, std::string(), oneLine, nullptr, true);
}

evp_pkey_st* CSslKey::Release() {
    return std::exchange(m_pKey, nullptr);
}

// ---- CSslContext ----------------------------------------------------------------------------

namespace MakeContextNS {

struct OPTION_NAME {
    const char* pName;
    uint64_t uValue;
};

// The option names of level 4, in the order they are searched. Names of options that OpenSSL no
// longer has stand for 0. The blank in "SSL_OP_NO_ENCRYPT_THEN MAC" is how the settings spell it.
// The protocol names at the end are used by the dispatcher's default option text.
constexpr OPTION_NAME kOptionNames[] = {
    {"SSL_OP_ALL", SSL_OP_ALL},
    {"SSL_OP_LEGACY_SERVER_CONNECT", SSL_OP_LEGACY_SERVER_CONNECT},
    {"SSL_OP_TLSEXT_PADDING", SSL_OP_TLSEXT_PADDING},
    {"SSL_OP_MICROSOFT_BIG_SSLV3_BUFFER", SSL_OP_MICROSOFT_BIG_SSLV3_BUFFER},
    {"SSL_OP_SAFARI_ECDHE_ECDSA_BUG", SSL_OP_SAFARI_ECDHE_ECDSA_BUG},
    {"SSL_OP_SSLEAY_080_CLIENT_DH_BUG", SSL_OP_SSLEAY_080_CLIENT_DH_BUG},
    {"SSL_OP_TLS_D5_BUG", SSL_OP_TLS_D5_BUG},
    {"SSL_OP_TLS_BLOCK_PADDING_BUG", SSL_OP_TLS_BLOCK_PADDING_BUG},
    {"SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS", SSL_OP_DONT_INSERT_EMPTY_FRAGMENTS},
    {"SSL_OP_CRYPTOPRO_TLSEXT_BUG", SSL_OP_CRYPTOPRO_TLSEXT_BUG},
    {"SSL_OP_MICROSOFT_SESS_ID_BUG", SSL_OP_MICROSOFT_SESS_ID_BUG},
    {"SSL_OP_NETSCAPE_CHALLENGE_BUG", SSL_OP_NETSCAPE_CHALLENGE_BUG},
    {"SSL_OP_SSLREF2_REUSE_CERT_TYPE_BUG", SSL_OP_SSLREF2_REUSE_CERT_TYPE_BUG},
    {"SSL_OP_MSIE_SSLV2_RSA_PADDING", SSL_OP_MSIE_SSLV2_RSA_PADDING},
    {"SSL_OP_NETSCAPE_REUSE_CIPHER_CHANGE_BUG", SSL_OP_NETSCAPE_REUSE_CIPHER_CHANGE_BUG},
    {"SSL_OP_EPHEMERAL_RSA", SSL_OP_EPHEMERAL_RSA},
    {"SSL_OP_ALLOW_NO_DHE_KEX", SSL_OP_ALLOW_NO_DHE_KEX},
    {"SSL_OP_NO_QUERY_MTU", SSL_OP_NO_QUERY_MTU},
    {"SSL_OP_COOKIE_EXCHANGE", SSL_OP_COOKIE_EXCHANGE},
    {"SSL_OP_NO_TICKET", SSL_OP_NO_TICKET},
    {"SSL_OP_CISCO_ANYCONNECT", SSL_OP_CISCO_ANYCONNECT},
    {"SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION",
     SSL_OP_NO_SESSION_RESUMPTION_ON_RENEGOTIATION},
    {"SSL_OP_NO_COMPRESSION", SSL_OP_NO_COMPRESSION},
    {"SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION", SSL_OP_ALLOW_UNSAFE_LEGACY_RENEGOTIATION},
    {"SSL_OP_SINGLE_ECDH_USE", SSL_OP_SINGLE_ECDH_USE},
    {"SSL_OP_NO_ENCRYPT_THEN MAC", SSL_OP_NO_ENCRYPT_THEN_MAC},
    {"SSL_OP_SINGLE_DH_USE", SSL_OP_SINGLE_DH_USE},
    {"SSL_OP_PRIORITIZE_CHACHA", SSL_OP_PRIORITIZE_CHACHA},
    {"SSL_OP_CIPHER_SERVER_PREFERENCE", SSL_OP_CIPHER_SERVER_PREFERENCE},
    {"SSL_OP_TLS_ROLLBACK_BUG", SSL_OP_TLS_ROLLBACK_BUG},
    {"SSL_OP_NETSCAPE_CA_DN_BUG", SSL_OP_NETSCAPE_CA_DN_BUG},
    {"SSL_OP_NETSCAPE_DEMO_CIPHER_CHANGE_BUG", SSL_OP_NETSCAPE_DEMO_CIPHER_CHANGE_BUG},
    {"SSL_OP_NO_RENEGOTIATION", SSL_OP_NO_RENEGOTIATION},
    {"SSL_OP_PKCS1_CHECK_1", SSL_OP_PKCS1_CHECK_1},
    {"SSL_OP_PKCS1_CHECK_2", SSL_OP_PKCS1_CHECK_2},
    {"SSL_OP_NO_SSL_MASK", SSL_OP_NO_SSL_MASK},
    {"SSL_OP_NO_SSLv2", SSL_OP_NO_SSLv2},
    {"SSL_OP_NO_SSLv3", SSL_OP_NO_SSLv3},
};

// The options named by text: names joined by ':', each trimmed and compared in upper case; a '!'
// before a name clears its bits from what the names before it set. False with the reason in error.
bool computeOptions(const std::string& text, uint64_t& value, std::string& error) {
    value = 0;
    size_t start = 0;
    for (;;) {
        size_t end = text.find(':', start);
        std::string piece = text.substr(start, end == std::string::npos ? end : end - start);
        if (piece.empty()) {
            error = "ERROR : Parse SSLSecurityOptions - empty key not expected";
            return false;
        }
        const char* blanks = " \t\r\n\f\v";
        size_t first = piece.find_first_not_of(blanks);
        size_t last = piece.find_last_not_of(blanks);
        std::string name = first == std::string::npos ? "" : piece.substr(first, last - first + 1);
        for (char& c : name)
            c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        bool clear = !name.empty() && name[0] == '!';
        if (clear)
            name.erase(0, 1);
        const OPTION_NAME* found =
            std::find_if(std::begin(kOptionNames), std::end(kOptionNames), [&](const auto& entry) {
                std::string upper = entry.pName;
                for (char& c : upper)
                    c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
                return upper == name;
            });
        if (found == std::end(kOptionNames)) {
            error = "ERROR : Parse SSLSecurityOptions - key " + piece + " not found";
            return false;
        }
        value = clear ? value & ~found->uValue : value | found->uValue;
        if (end == std::string::npos)
            return true;
        start = end + 1;
    }
}

const char* const kLevelCiphers[] = {
    // The default: only suites with forward secrecy (ECDHE) and an AEAD cipher.
    "ECDHE+AESGCM:ECDHE+CHACHA20:!aNULL:@STRENGTH",
    ("ALL:!COMPLEMENTOFDEFAULT:!eNULL:!SSLv2:!SSLv3:!TLSv1:!RC4:!PSK:!SRP:!EXP:!ECDSA:!ADH:!LOW:"
     "!MEDIUM:@STRENGTH"),
    "ALL:!COMPLEMENTOFDEFAULT:!eNULL:!RC4:!PSK:!SRP:!EXP:!ECDSA:!DSS:@STRENGTH",
};

// Replaces context with a new one of the version-flexible method for a security level (see
// CSslContext::MakeContext); the one given is freed first. Raises TLX_ERR_SESSION_CONTEXT_CREATE.
void newContext(CThrowState& ts, SSL_CTX*& context, unsigned level, const std::string& ciphers,
                const std::string& options) {
    SSL_CTX_free(context);
    context = SSL_CTX_new(TLS_method());
    if (!context) {
        OPENSSL_init_ssl(0, nullptr);
        context = SSL_CTX_new(TLS_method());
    }
    if (!context)
        TLX_RAISE_SSL(ts, TLX_ERR_SESSION_CONTEXT_CREATE, "");
    if (!SSL_CTX_set_min_proto_version(context, TLS1_2_VERSION))
        TLX_RAISE_SSL(ts, TLX_ERR_SESSION_CONTEXT_CREATE, "");
    const char* cipherList;
    if (level == 4) {
        uint64_t value;
        std::string error;
        if (!computeOptions(options, value, error)) {
            TLX_TRACE(0x40000000, "%s", error);
            TLX_RAISE(ts, TLX_ERR_SESSION_CONTEXT_CREATE, "%s", error);
        }
        SSL_CTX_set_options(context, value);
        cipherList = ciphers.c_str();
    } else {
        // The server's order of suites decides, not the client's.
        SSL_CTX_set_options(context, SSL_OP_ALL | SSL_OP_CIPHER_SERVER_PREFERENCE);
        cipherList = kLevelCiphers[level < 3 ? level : 0];
    }
    if (SSL_CTX_set_cipher_list(context, cipherList) != 1)
        TLX_RAISE_SSL(ts, TLX_ERR_SESSION_CONTEXT_CREATE, "Ciphers=%s", cipherList);
}

} // namespace MakeContextNS

CSslContext::~CSslContext() {
    SSL_CTX_free(m_pContext);
}

void CSslContext::Attach(ssl_ctx_st* context) {
    if (context != m_pContext)
        SSL_CTX_free(m_pContext);
    m_pContext = context;
}

ssl_ctx_st* CSslContext::Release() {
    return std::exchange(m_pContext, nullptr);
}

unsigned CSslContext::MakeContext(SSL_METHOD, unsigned level, const std::string& ciphers,
                                  const std::string& options) {
    CThrowState ts;
    try {
        MakeContextNS::newContext(ts, m_pContext, level, ciphers, options);
        if (!SSL_CTX_set_default_verify_paths(m_pContext))
            TLX_RAISE_SSL(ts, TLX_ERR_SESSION_CONTEXT_CREATE, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslContext::MakeContext(SSL_METHOD, CSslKey& key, CSslCertificate& certificate,
                                  CSslCertificate& intermediate, unsigned level,
                                  const std::string& ciphers, const std::string& options) {
    CThrowState ts;
    try {
        // A server asks no client for a certificate, so it loads no trusted authorities.
        MakeContextNS::newContext(ts, m_pContext, level, ciphers, options);
        SetPrivateKey(key);
        SetCertificate(certificate);
        if (SSL_CTX_check_private_key(m_pContext) != 1) {
            ERR_clear_error();
            return 0;
        }
        SetIntermCertificate(intermediate);
        if (SSL_CTX_check_private_key(m_pContext) != 1) {
            ERR_clear_error();
            return 0;
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslContext::SetPrivateKey(CSslKey& key) {
    CThrowState ts;
    try {
        if (!m_pContext)
            TLX_RAISE(ts, TLX_ERR_NO_SESSION_CONTEXT, "");
        if (!key.GetEvpKey() || SSL_CTX_use_PrivateKey(m_pContext, key.GetEvpKey()) != 1)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_SET_KEY, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslContext::SetCertificate(CSslCertificate& certificate) {
    CThrowState ts;
    try {
        if (!m_pContext)
            TLX_RAISE(ts, TLX_ERR_NO_SESSION_CONTEXT, "");
        if (!certificate || SSL_CTX_use_certificate(m_pContext, certificate) != 1)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_SET_CERT, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslContext::SetIntermCertificate(CSslCertificate& certificate) {
    CThrowState ts;
    try {
        if (!m_pContext)
            TLX_RAISE(ts, TLX_ERR_NO_SESSION_CONTEXT, "");
        if (!certificate)
            return 1;
        // The chain takes over one reference of the certificate.
        X509_up_ref(certificate);
        if (!SSL_CTX_add_extra_chain_cert(m_pContext, static_cast<X509*>(certificate))) {
            X509_free(certificate);
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_SET_CERT, "");
        }
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslContext::Add(CSslSession& session) {
    CThrowState ts;
    try {
        if (!m_pContext)
            TLX_RAISE(ts, TLX_ERR_NO_SESSION_CONTEXT, "");
        // The cache keeps a reference of its own.
        if (!session || !SSL_CTX_add_session(m_pContext, session))
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_SESSION_ADD, "");
        session.Attach(nullptr);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslContext::SetTrustedCAs(const std::string& caFile) {
    CThrowState ts;
    try {
        if (!m_pContext)
            TLX_RAISE(ts, TLX_ERR_NO_SESSION_CONTEXT, "");
        X509_STORE* store = X509_STORE_new();
        if (!store)
            TLX_RAISE_SSL(ts, TLX_ERR_OUT_OF_MEMORY, "");
        int loaded = caFile.empty() ? X509_STORE_set_default_paths(store)
                                    : X509_STORE_load_file(store, caFile.c_str());
        if (loaded != 1) {
            X509_STORE_free(store);
            TLX_RAISE_SSL(ts, TLX_ERR_BAD_CERT, "File=%s", caFile);
        }
        SSL_CTX_set_cert_store(m_pContext, store);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CSslContext::AddTrustedCertificate(CSslCertificate& certificate) {
    CThrowState ts;
    try {
        if (!m_pContext)
            TLX_RAISE(ts, TLX_ERR_NO_SESSION_CONTEXT, "");
        if (!certificate ||
            X509_STORE_add_cert(SSL_CTX_get_cert_store(m_pContext), certificate) != 1)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_SET_CERT, "");
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

ssl_st* CSslContext::NewConnection(unsigned client, const std::string& peerName) {
    CThrowState ts;
    try {
        if (!m_pContext)
            TLX_RAISE(ts, TLX_ERR_NO_SESSION_CONTEXT, "");
        if (client && peerName.empty())
            TLX_RAISE(ts, TLX_ERR_SSL_HANDLE_ALLOC, "No peer name to check");
        SslPtr connection(SSL_new(m_pContext));
        if (!connection)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_HANDLE_ALLOC, "");
        // A kept-alive connection waits idle most of its life: its record buffers (some 33 KB)
        // go back once drained and are taken anew by its next record. OpenSSL keeps the read
        // buffer while it holds bytes read ahead, so what SSL_pending and SSL_has_pending report
        // stays as it was. Without the threads' kept record buffers, the service port's
        // connections keep theirs between records and give them back when idle
        // (CSslSocket::HandshakeStep).
        SSL_set_mode(connection.get(), SSL_MODE_RELEASE_BUFFERS);
        if (!client) {
            SSL_set_accept_state(connection.get());
            return connection.release();
        }
        SSL* ssl = connection.get();
        SSL_set_verify(ssl, SSL_VERIFY_PEER, nullptr);
        bool named;
        if (Internals::IsAddressText(peerName)) {
            named = X509_VERIFY_PARAM_set1_ip_asc(SSL_get0_param(ssl), peerName.c_str()) == 1;
        } else {
            SSL_set_hostflags(ssl, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
            named = SSL_set1_host(ssl, peerName.c_str()) == 1 &&
                    SSL_set_tlsext_host_name(ssl, peerName.c_str()) == 1;
        }
        if (!named)
            TLX_RAISE_SSL(ts, TLX_ERR_SSL_HANDLE_ALLOC, "Peer=%s", peerName);
        SSL_set_connect_state(ssl);
        return connection.release();
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return nullptr;
    }
}

} // namespace TLX::Sockets
