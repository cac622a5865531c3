// Stored passwords: the current "ENC1(" form (CAES) and the earlier form (CRijndael), over
// libcrypto's AES, SHA-256 and Base64, with the keys from the installation's settings.
#include "TlxCrypt.h"

#include "TlxExceptions.h"
#include "TlxRegex.h"
#include "TlxSecrets.h"
#include "TlxSslInternal.h"
#include "TlxStrings.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <algorithm>
#include <climits>
#include <cstdio>
#include <cstring>

namespace TLX::Crypt {

using Threading::CThrowState;

namespace {

constexpr const char* kAlphabet =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";

// A key setting followed by zero bytes up to size bytes.
CSecret PaddedKey(CSecrets::ITEM item, size_t size) {
    CSecret setting = CSecrets::Get(item);
    std::string key(size, '\0');
    memcpy(key.data(), setting.Value().data(), std::min(size, setting.Value().size()));
    return CSecret(std::move(key));
}

// The bytes of a Base64 text of the standard alphabet, with or without its '=' padding; false
// when the text holds anything else.
bool DecodeBase64(const std::string& text, std::string& bytes) {
    size_t end = text.find_last_not_of('=');
    size_t length = end == std::string::npos ? 0 : end + 1;
    size_t pads = text.size() - length;
    if (pads > 2 || length % 4 == 1 || (pads && (length + pads) % 4) ||
        text.find_first_not_of(kAlphabet) < length || text.size() > INT_MAX / 2)
        return false;
    std::string padded = text.substr(0, length) + std::string((4 - length % 4) % 4, '=');
    bytes.assign(padded.size() / 4 * 3, '\0');
    int decoded = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                  reinterpret_cast<const unsigned char*>(padded.data()),
                                  static_cast<int>(padded.size()));
    if (decoded < 0)
        return false;
    bytes.resize(length / 4 * 3 + (length % 4 ? length % 4 - 1 : 0));
    return true;
}

// Finds "ENC1i(...)SAL1i(...)" anywhere in text.
bool FindInnerForm(const std::string& text, std::string& base64, std::string& salt) {
    static const Regex pattern("ENC1i\\(([^)]*)\\)SAL1i\\(([^)]*)\\)");
    Regex::MatchResult match;
    if (!pattern.Search(text, match))
        return false;
    base64 = match.GetGroup(1);
    salt = match.GetGroup(2);
    return true;
}

// One AES-256 run over data in a fresh cipher context; false when the final step fails, which for
// a decryption means bad padding: damaged data or another key.
bool RunCipher(const EVP_CIPHER* cipher, bool encrypt, bool padding, const unsigned char* key,
               const unsigned char* iv, const std::string& data, std::string& output) {
    Internals::CipherCtxPtr context(EVP_CIPHER_CTX_new());
    if (!context || data.size() > INT_MAX - 32 ||
        !EVP_CipherInit_ex(context.get(), cipher, nullptr, key, iv, encrypt ? 1 : 0) ||
        !EVP_CIPHER_CTX_set_padding(context.get(), padding ? 1 : 0))
        return false;
    std::string result(data.size() + 32, '\0');
    auto* out = reinterpret_cast<unsigned char*>(result.data());
    int updated = 0;
    int finished = 0;
    if (!EVP_CipherUpdate(context.get(), out, &updated,
                          reinterpret_cast<const unsigned char*>(data.data()),
                          static_cast<int>(data.size())) ||
        !EVP_CipherFinal_ex(context.get(), out + updated, &finished))
        return false;
    result.resize(static_cast<size_t>(updated + finished));
    output.swap(result);
    return true;
}

// The string-class form of both Decrypt methods: the password is appended to output.
template <class Cipher>
unsigned AppendDecrypted(const Cipher& cipher, const Strings::CStringRef& stored,
                         Strings::CStringVar& output) {
    CThrowState ts;
    try {
        std::string password;
        cipher.Decrypt(std::string(stored.data(), stored.Length()), password);
        output << password;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

} // namespace

// ---- CAES -----------------------------------------------------------------------------------

void CAES::digest_to_hex_string(const unsigned char* bytes, size_t length, std::string& output) {
    output.clear();
    for (size_t i = 0; i < length; ++i) {
        char hex[3];
        snprintf(hex, sizeof hex, "%02x", bytes[i]);
        output += hex;
    }
}

void CAES::sha256(const std::string& input, std::string& output) {
    CThrowState ts;
    try {
        unsigned char digest[EVP_MAX_MD_SIZE];
        unsigned length = 0;
        if (!EVP_Digest(input.data(), input.size(), digest, &length, EVP_sha256(), nullptr))
            TLX_RAISE_SSL(ts, TLX_ERR_GENERAL, "SHA-256 failed");
        digest_to_hex_string(digest, length, output);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

bool CAES::aes_cbc(bool encrypt, const std::string& data, const std::string& key,
                   const std::string& salt, std::string& output) {
    std::string cipherKey;
    std::string iv;
    sha256(key, cipherKey);
    sha256(CSecrets::Get(CSecrets::SI_STORED_PASSWORD_IV_PREFIX).Value() + salt, iv);
    bool done = RunCipher(EVP_aes_256_cbc(), encrypt, true,
                          reinterpret_cast<const unsigned char*>(cipherKey.data()),
                          reinterpret_cast<const unsigned char*>(iv.data()), data, output);
    OPENSSL_cleanse(cipherKey.data(), cipherKey.size());
    return done;
}

void CAES::aes_encrypt(const std::string& data, const std::string& key, const std::string& salt,
                       std::string& output) {
    CThrowState ts;
    try {
        if (!aes_cbc(true, data, key, salt, output))
            TLX_RAISE_SSL(ts, TLX_ERR_GENERAL, "Encryption failed");
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

void CAES::aes_decrypt(const std::string& data, const std::string& key, const std::string& salt,
                       std::string& output) {
    CThrowState ts;
    try {
        if (!aes_cbc(false, data, key, salt, output))
            TLX_RAISE_SSL(ts, TLX_ERR_GENERAL,
                          "Stored password is damaged or was made with another key");
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

void CAES::base64_encodestring(const std::string& input, std::string& output) {
    CThrowState ts;
    try {
        EVP_ENCODE_CTX* context = EVP_ENCODE_CTX_new();
        if (!context || input.size() > INT_MAX / 2) {
            EVP_ENCODE_CTX_free(context);
            TLX_RAISE_SSL(ts, TLX_ERR_OUT_OF_MEMORY, "");
        }
        // Lines of 64 characters (48 bytes), each ended by a line feed.
        std::string text((input.size() / 48 + 2) * 65 + 1, '\0');
        auto* out = reinterpret_cast<unsigned char*>(text.data());
        int updated = 0;
        int finished = 0;
        EVP_EncodeInit(context);
        int done = EVP_EncodeUpdate(context, out, &updated,
                                    reinterpret_cast<const unsigned char*>(input.data()),
                                    static_cast<int>(input.size()));
        if (done)
            EVP_EncodeFinal(context, out + updated, &finished);
        EVP_ENCODE_CTX_free(context);
        if (!done)
            TLX_RAISE_SSL(ts, TLX_ERR_GENERAL, "Base64 encoding failed");
        text.resize(static_cast<size_t>(updated + finished));
        output.swap(text);
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

void CAES::base64_decodestring(const std::string& input, std::string& output) {
    CThrowState ts;
    try {
        std::string text = input;
        text.erase(
            std::remove_if(text.begin(), text.end(), [](char c) { return c == '\r' || c == '\n'; }),
            text.end());
        if (!DecodeBase64(text, output))
            TLX_RAISE(ts, TLX_ERR_GENERAL, "Stored password is not valid Base64");
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
    }
}

unsigned CAES::Encrypt(const std::string& password, const std::string& salt,
                       std::string& output) const {
    CThrowState ts;
    try {
        if (salt.find(')') != std::string::npos)
            TLX_RAISE(ts, TLX_ERR_GENERAL, "A salt must not contain ')'");
        CSecret key = PaddedKey(CSecrets::SI_STORED_PASSWORD_KEY, 33);
        std::string encrypted;
        std::string inner;
        aes_encrypt(password, key.Value(), salt, encrypted);
        base64_encodestring(encrypted, inner);
        aes_encrypt("ENC1i(" + inner + ")SAL1i(" + salt + ")", key.Value(), "", encrypted);
        base64_encodestring(encrypted, inner);
        inner.erase(std::remove(inner.begin(), inner.end(), '\n'), inner.end());
        output = "ENC1(" + inner + ")";
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CAES::Encrypt(const Strings::CStringRef& password, const Strings::CStringRef& salt,
                       Strings::CStringVar& output) const {
    CThrowState ts;
    try {
        std::string stored;
        Encrypt(std::string(password.data(), password.Length()),
                std::string(salt.data(), salt.Length()), stored);
        output << stored;
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CAES::Decrypt(const std::string& stored, std::string& output) const {
    CThrowState ts;
    try {
        if (stored.size() < 6 || stored.compare(0, 5, "ENC1(") != 0 || stored.back() != ')')
            TLX_RAISE(ts, TLX_ERR_GENERAL, "Not a stored password of the form ENC1(...)");
        CSecret key = PaddedKey(CSecrets::SI_STORED_PASSWORD_KEY, 33);
        std::string bytes;
        std::string text;
        base64_decodestring(stored.substr(5, stored.size() - 6), bytes);
        aes_decrypt(bytes, key.Value(), "", text);
        std::string inner;
        std::string salt;
        if (FindInnerForm(text, inner, salt)) {
            base64_decodestring(inner, bytes);
            aes_decrypt(bytes, key.Value(), salt, text);
        }
        output.swap(text);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CAES::Decrypt(const Strings::CStringRef& stored, Strings::CStringVar& output) const {
    return AppendDecrypted(*this, stored, output);
}

// ---- CRijndael ------------------------------------------------------------------------------

std::string CRijndael::base64_encode(const unsigned char* bytes, size_t length) {
    std::string text((length + 2) / 3 * 4 + 1, '\0');
    int written = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(text.data()), bytes,
                                  static_cast<int>(length));
    text.resize(static_cast<size_t>(written));
    return text;
}

std::string CRijndael::base64_decode(const std::string& text) {
    CThrowState ts;
    try {
        std::string bytes;
        if (!DecodeBase64(text, bytes))
            TLX_RAISE(ts, TLX_ERR_GENERAL, "Stored password is not valid Base64");
        return bytes;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return {};
    }
}

unsigned CRijndael::Encrypt(const std::string& text, std::string& output) const {
    CThrowState ts;
    try {
        std::string blocks = text.substr(0, text.find('\0'));
        if (blocks.empty()) {
            output.clear();
            return 1;
        }
        if (blocks.size() > INT_MAX / 2)
            TLX_RAISE(ts, TLX_ERR_OUT_OF_MEMORY, "");
        blocks.resize((blocks.size() + 15) / 16 * 16, '\0');
        CSecret key = PaddedKey(CSecrets::SI_EARLIER_PASSWORD_KEY, 32);
        std::string encrypted;
        if (!RunCipher(EVP_aes_256_ecb(), true, false,
                       reinterpret_cast<const unsigned char*>(key.Value().data()), nullptr, blocks,
                       encrypted))
            TLX_RAISE_SSL(ts, TLX_ERR_GENERAL, "Encryption failed");
        output = base64_encode(reinterpret_cast<const unsigned char*>(encrypted.data()),
                               encrypted.size());
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CRijndael::Encrypt(const Strings::CStringRef& text, Strings::CStringVar& output) const {
    CThrowState ts;
    try {
        std::string stored;
        Encrypt(std::string(text.data(), text.Length()), stored);
        output = stored.c_str();
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CRijndael::Decrypt(const std::string& stored, std::string& output) const {
    CThrowState ts;
    try {
        std::string text = stored.substr(0, stored.find('\0'));
        std::string bytes = base64_decode(text);
        if (bytes.size() % 16 != 0)
            TLX_RAISE(ts, TLX_ERR_GENERAL, "Stored password is not a whole number of blocks");
        CSecret key = PaddedKey(CSecrets::SI_EARLIER_PASSWORD_KEY, 32);
        std::string password;
        if (!RunCipher(EVP_aes_256_ecb(), false, false,
                       reinterpret_cast<const unsigned char*>(key.Value().data()), nullptr, bytes,
                       password))
            TLX_RAISE_SSL(ts, TLX_ERR_GENERAL, "Decryption failed");
        password.resize(std::min(password.size(), password.find('\0')));
        output.swap(password);
        return 1;
    } catch (unsigned) {
        return TLX_THROW_NEXT(ts);
    }
}

unsigned CRijndael::Decrypt(const Strings::CStringRef& stored, Strings::CStringVar& output) const {
    return AppendDecrypted(*this, stored, output);
}

CWipeOnExit::~CWipeOnExit() {
    OPENSSL_cleanse(m_Text.data(), m_Text.size());
}

} // namespace TLX::Crypt
