// The installation's shared secrets: the settings file beside the base library and the built-in
// values that stand in for settings it does not hold.
#include "TlxSecrets.h"

#include "TlxCrypt.h"
#include "TlxExceptions.h"
#include "TlxFiles.h"
#include "TlxIniFile.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <dlfcn.h>

#include <cerrno>
#include <cstddef>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <utility>

namespace TLX::Crypt {

CSecret::CSecret(CSecret&& other) noexcept {
    m_Value.swap(other.m_Value);
}

CSecret& CSecret::operator=(CSecret&& other) noexcept {
    if (this != &other) {
        Wipe();
        m_Value.swap(other.m_Value);
    }
    return *this;
}

CSecret::~CSecret() {
    Wipe();
}

void CSecret::Wipe() {
    OPENSSL_cleanse(m_Value.data(), m_Value.size());
    m_Value.clear();
}

namespace {

// Built-in values are kept masked, so that the library never holds one of them as one readable
// piece; they are unmasked at the moment of use.
constexpr unsigned char MaskByte(size_t i) {
    return static_cast<unsigned char>(0x5A + 31 * i);
}

template <size_t N>
struct MASKED_TEXT {
    unsigned char Bytes[N];
};

template <size_t N>
consteval MASKED_TEXT<N - 1> Mask(const char (&text)[N]) {
    MASKED_TEXT<N - 1> masked{};
    for (size_t i = 0; i + 1 < N; ++i)
        masked.Bytes[i] = static_cast<unsigned char>(text[i]) ^ MaskByte(i);
    return masked;
}

template <size_t N>
std::string Unmask(const MASKED_TEXT<N>& masked) {
    std::string text(N, '\0');
    for (size_t i = 0; i < N; ++i)
        text[i] = static_cast<char>(masked.Bytes[i] ^ MaskByte(i));
    return text;
}

constexpr auto kStoredPasswordKey = Mask("Velmaris#Corvane/StoredPwd-2021!");
constexpr auto kStoredPasswordIvPrefix = Mask("vxSalt:");
constexpr auto kEarlierPasswordKey = Mask("vxRijndael.Key");
constexpr auto kKeyPassPhrase = Mask("vxKey.Current+Corvane#24");
constexpr auto kLegacyKeyPassPhrase = Mask("vxKey.Legacy++Corvane#24");

struct ITEM_INFO {
    const char* pKey;
    size_t uMinLength;
    size_t uMaxLength;
};

// In the order of CSecrets::ITEM.
constexpr ITEM_INFO kItems[] = {
    {"StoredPasswordKey", 1, 32}, {"StoredPasswordIvPrefix", 7, 7}, {"EarlierPasswordKey", 1, 32},
    {"KeyPassPhrase", 1, 1023},   {"LegacyKeyPassPhrase", 1, 1023},
};

std::string BuiltIn(CSecrets::ITEM item) {
    switch (item) {
    case CSecrets::SI_STORED_PASSWORD_KEY:
        return Unmask(kStoredPasswordKey);
    case CSecrets::SI_STORED_PASSWORD_IV_PREFIX:
        return Unmask(kStoredPasswordIvPrefix);
    case CSecrets::SI_EARLIER_PASSWORD_KEY:
        return Unmask(kEarlierPasswordKey);
    case CSecrets::SI_KEY_PASS_PHRASE:
        return Unmask(kKeyPassPhrase);
    case CSecrets::SI_LEGACY_KEY_PASS_PHRASE:
        return Unmask(kLegacyKeyPassPhrase);
    }
    return {};
}

constexpr unsigned INI_LOCK_TIMEOUT = 2000;

std::mutex g_FileLock;
std::string g_File;

std::string DefaultFile() {
    Dl_info info{};
    if (!dladdr(reinterpret_cast<void*>(&CSecrets::GetFile), &info) || !info.dli_fname)
        return "vxsecrets.ini";
    return (std::filesystem::path(info.dli_fname).parent_path() / "vxsecrets.ini").string();
}

// A value of n letters and digits from the system's random source: no character that the INI
// rules would read as a comment, a quote or a separator.
std::string RandomValue(size_t n) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
    constexpr unsigned kCount = sizeof kAlphabet - 1;
    std::string value;
    while (value.size() < n) {
        unsigned char bytes[64];
        if (RAND_bytes(bytes, sizeof bytes) != 1)
            return {};
        // Bytes beyond the last whole multiple of the alphabet are passed over, so that every
        // character is equally likely.
        for (unsigned char b : bytes)
            if (b < 256 / kCount * kCount && value.size() < n)
                value += kAlphabet[b % kCount];
    }
    return value;
}

} // namespace

bool CSecrets::MakeFile() {
    Threading::CThrowState ts;
    try {
        const std::string file = GetFile();
        std::error_code error;
        if (std::filesystem::exists(std::filesystem::symlink_status(file, error)))
            return false;
        const size_t keyLength = kItems[SI_STORED_PASSWORD_KEY].uMaxLength;
        const size_t prefixLength = kItems[SI_STORED_PASSWORD_IV_PREFIX].uMaxLength;
        std::string key = RandomValue(keyLength);
        std::string prefix = RandomValue(prefixLength);
        std::string phrase = RandomValue(48);
        CWipeOnExit wipeKey(key), wipePrefix(prefix), wipePhrase(phrase);
        if (key.size() != keyLength || prefix.size() != prefixLength || phrase.empty())
            TLX_RAISE(ts, TLX_ERR_GENERAL, "File=%s: no random values could be had", file);
        std::string text = "; The secrets of this installation, made at its first start. Stored "
                           "passwords and keys\n; are readable only with these values: keep the "
                           "file, and keep it readable by the\n; service's account only.\n"
                           "[Secrets]\n" +
                           std::string(kItems[SI_STORED_PASSWORD_KEY].pKey) + "=" + key + "\n" +
                           kItems[SI_STORED_PASSWORD_IV_PREFIX].pKey + "=" + prefix + "\n" +
                           kItems[SI_KEY_PASS_PHRASE].pKey + "=" + phrase + "\n";
        CWipeOnExit wipeText(text);
        if (!Files::ReplaceFileWhole(file, text))
            TLX_RAISE(ts, TLX_ERR_OS_ERROR, "File=%s (%s)", file, std::strerror(errno));
        return true;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return false;
    }
}

std::string CSecrets::GetFile() {
    std::lock_guard<std::mutex> lock(g_FileLock);
    if (g_File.empty())
        g_File = DefaultFile();
    return g_File;
}

void CSecrets::SetFile(const std::string& file) {
    std::lock_guard<std::mutex> lock(g_FileLock);
    g_File = file;
}

CSecret CSecrets::Get(ITEM item) {
    Threading::CThrowState ts;
    try {
        const ITEM_INFO& info = kItems[item];
        std::string file = GetFile();
        std::error_code error;
        if (!std::filesystem::exists(file, error))
            return CSecret(BuiltIn(item));
        // The installation's own INI rules hold here as in every other settings file: comments
        // after a value, blanks around it, quotes.
        INI_Files::CIniFile settings;
        settings.Read(file, INI_LOCK_TIMEOUT);
        INI_Files::CIniKey key = settings["Secrets"][std::string(info.pKey)];
        if (key.Count() == 0)
            return CSecret(BuiltIn(item));
        std::string value;
        CWipeOnExit wipe(value);
        key.GetValue(value);
        CSecret secret(value);
        size_t length = secret.Value().size();
        if (length < info.uMinLength || length > info.uMaxLength)
            TLX_RAISE(ts, TLX_ERR_INI_IO, "File=%s Key=%s: %d to %d characters expected", file,
                      info.pKey, info.uMinLength, info.uMaxLength);
        return secret;
    } catch (unsigned) {
        TLX_THROW_NEXT(ts);
        return CSecret();
    }
}

} // namespace TLX::Crypt
