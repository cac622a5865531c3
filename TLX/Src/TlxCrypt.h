// Stored passwords. The settings files never hold a password in clear: CAES turns it into the
// stored text "ENC1(" + Base64 + ")" and back, CRijndael reads the stored form of earlier
// versions, which callers convert to the current one when they meet it. Callers tell the forms
// apart by the prefix "ENC1(".
//
// Current form, from the inside out: the password encrypted with AES-256-CBC under the
// installation's key, with a vector derived from a salt (callers pass the time in milliseconds),
// in Base64 lines of 64 characters; that text and the salt wrapped as "ENC1i(...)SAL1i(salt)"
// and encrypted again with the vector of the empty salt; its Base64 on one line inside "ENC1(".
// An older text of the same family has only the outer layer and is read as well. The cipher key
// is the first 32 hexadecimal digits of SHA-256 over the 33-byte key (the key setting followed by
// zero bytes), the vector the first 16 of SHA-256 over the vector prefix and the salt, each digit
// taken as an ASCII byte. Key and prefix are installation settings (TlxSecrets.h).
//
// Earlier form: Base64 of the password cut into 16-byte blocks, the last one filled with zero
// bytes, each encrypted with AES-256 alone (ECB) under the earlier-form key.
//
// A stored text that is damaged or was made with another key is reported (TLX_ERR_GENERAL with the
// reason), never turned into a wrong password. The forms carry no checksum: what gives damage
// away is the Base64 coding and the cipher's padding, which almost every change breaks. Both
// classes hold no state; any number of threads may use them at once.
#pragma once

#include <string>

namespace TLX::Strings {
class CStringRef;
class CStringVar;
} // namespace TLX::Strings

namespace TLX::Crypt {

class CAES {
public:
    // output = the stored text. A salt with ')' could not be read back and raises TLX_ERR_GENERAL.
    unsigned Encrypt(const std::string& password, const std::string& salt,
                     std::string& output) const;
    // Appends the stored text to output.
    unsigned Encrypt(const Strings::CStringRef& password, const Strings::CStringRef& salt,
                     Strings::CStringVar& output) const;
    // output = the password of a stored "ENC1(...)" text.
    unsigned Decrypt(const std::string& stored, std::string& output) const;
    // Appends the password to output.
    unsigned Decrypt(const Strings::CStringRef& stored, Strings::CStringVar& output) const;

private:
    // The salted AES-256-CBC step both directions share: the key and the IV are SHA-256 texts of
    // key and of the IV prefix setting followed by salt. False when the cipher fails.
    static bool aes_cbc(bool encrypt, const std::string& data, const std::string& key,
                        const std::string& salt, std::string& output);
    static void aes_encrypt(const std::string& data, const std::string& key,
                            const std::string& salt, std::string& output);
    static void aes_decrypt(const std::string& data, const std::string& key,
                            const std::string& salt, std::string& output);
    static void base64_encodestring(const std::string& input, std::string& output);
    static void base64_decodestring(const std::string& input, std::string& output);
    static void sha256(const std::string& input, std::string& output);
    static void digest_to_hex_string(const unsigned char* bytes, size_t length,
                                     std::string& output);
};

class CRijndael {
public:
    // output = the earlier stored form of text (up to its first zero byte).
    unsigned Encrypt(const std::string& text, std::string& output) const;
    unsigned Encrypt(const Strings::CStringRef& text, Strings::CStringVar& output) const;
    // output = the password, up to its first zero byte (the filling of the last block).
    unsigned Decrypt(const std::string& stored, std::string& output) const;
    // Appends the password to output.
    unsigned Decrypt(const Strings::CStringRef& stored, Strings::CStringVar& output) const;

private:
    static std::string base64_encode(const unsigned char* bytes, size_t length);
    static std::string base64_decode(const std::string& text);
};

// Wipes a password in the clear from memory when it goes out of scope.
class CWipeOnExit {
public:
    explicit CWipeOnExit(std::string& text) : m_Text(text) {}
    CWipeOnExit(const CWipeOnExit&) = delete;
    CWipeOnExit& operator=(const CWipeOnExit&) = delete;
    ~CWipeOnExit();

private:
    std::string& m_Text;
};

} // namespace TLX::Crypt
