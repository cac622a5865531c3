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
#include <fstream>
#include <iterator>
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

namespace {

// Reads the file into settings; what keeps it from being read whole, empty when nothing does. The
// first start writes it whole, every line with its end, its values in the section "Secrets": a
// file that is not so was cut, garbled or emptied, and its values cannot be vouched for.
std::string ReadWhole(const std::string& file, INI_Files::CIniFile& settings) {
    Threading::CThrowState ts;
    std::string text;
    try {
        std::error_code error;
        const std::filesystem::file_status status = std::filesystem::status(file, error);
        if (!std::filesystem::is_regular_file(status))
            return "it is no file but a folder or another kind of entry";
        std::ifstream in(file, std::ios::binary);
        if (!in)
            return std::string("it cannot be read (") + std::strerror(errno) + ")";
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        CWipeOnExit wipe(text);
        if (in.bad())
            return std::string("it cannot be read (") + std::strerror(errno) + ")";
        // The installation's own INI rules hold here as in every other settings file: comments
        // after a value, blanks around it, quotes.
        settings.Read(file, INI_LOCK_TIMEOUT);
        if (text.empty())
            return "it is empty";
        if (text.back() != '\n')
            return "its last line lacks its line end";
        if (!settings.Problems().empty())
            return settings.Problems().front();
        bool section = false;
        for (INI_Files::CIniSection s = settings.First(); s != settings.End() && !section; ++s) {
            std::string name;
            s.Name(name);
            section = name == "Secrets";
        }
        if (!section)
            return "it holds no section [Secrets]";
        for (const ITEM_INFO& info : kItems) {
            INI_Files::CIniKey key = settings["Secrets"][std::string(info.pKey)];
            if (key.Count() == 0)
                continue;
            std::string value;
            CWipeOnExit wipeValue(value);
            key.GetValue(value);
            if (value.size() < info.uMinLength || value.size() > info.uMaxLength)
                return std::string(info.pKey) + " holds no value of " +
                       std::to_string(info.uMinLength) + " to " + std::to_string(info.uMaxLength) +
                       " characters";
        }
        return {};
    } catch (unsigned) {
        TLX_CONTINUE(ts).Clear();
        return "it cannot be read as settings";
    }
}

} // namespace

std::string CSecrets::Damage() {
    const std::string file = GetFile();
    std::error_code error;
    if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
        return {};
    INI_Files::CIniFile settings;
    return ReadWhole(file, settings);
}

CSecret CSecrets::Get(ITEM item) {
    Threading::CThrowState ts;
    try {
        const ITEM_INFO& info = kItems[item];
        std::string file = GetFile();
        std::error_code error;
        if (!std::filesystem::exists(std::filesystem::symlink_status(file, error)))
            return CSecret(BuiltIn(item));
        // A file that cannot be read whole stands in for none of its values: the built-in ones
        // would read nothing stored under it, and what needs a secret is refused instead.
        INI_Files::CIniFile settings;
        const std::string damage = ReadWhole(file, settings);
        if (!damage.empty())
            TLX_RAISE(ts, TLX_ERR_INI_IO, "File=%s could not be read whole: %s", file, damage);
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
