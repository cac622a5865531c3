// The secrets that the programs of one installation share: the key and the initialisation-vector
// prefix of stored passwords, the key of the earlier stored form, and the pass phrases of the
// private keys kept in settings files. The dispatcher, the core and the REST module read each
// other's stored passwords, and the command-line front end writes keys the dispatcher opens, so
// all of them read these values from this one place.
//
// Each value is a setting in section "Secrets" of the file "vxsecrets.ini" in the folder of the
// base library (the install tree's bin/); a setting that is missing has its built-in value. An
// installation gives itself values of its own there and keeps the file readable by the service's
// account only. Values are read at each use and wiped from memory after it.
#pragma once

#include <string>

namespace TLX::Crypt {

// A secret while it is in use: its bytes are wiped when it ends.
class CSecret {
public:
    CSecret() = default;
    explicit CSecret(std::string value) : m_Value(std::move(value)) {}
    CSecret(CSecret&& other) noexcept;
    CSecret& operator=(CSecret&& other) noexcept;
    CSecret(const CSecret&) = delete;
    CSecret& operator=(const CSecret&) = delete;
    ~CSecret();

    const std::string& Value() const { return m_Value; }

private:
    void Wipe();

    std::string m_Value;
};

class CSecrets {
public:
    enum ITEM {
        // "StoredPasswordKey": key material of "ENC1(" texts, 1 to 32 bytes.
        SI_STORED_PASSWORD_KEY,
        // "StoredPasswordIvPrefix": the 7 characters put before a salt to derive the vector.
        SI_STORED_PASSWORD_IV_PREFIX,
        // "EarlierPasswordKey": key of the earlier stored form, 1 to 32 bytes.
        SI_EARLIER_PASSWORD_KEY,
        // "KeyPassPhrase": the pass phrase under which private keys are written into settings.
        SI_KEY_PASS_PHRASE,
        // "LegacyKeyPassPhrase": the pass phrase of keys that earlier installations wrote.
        SI_LEGACY_KEY_PASS_PHRASE,
    };

    // The item's setting, or its built-in value. A value outside its limits raises TLX_ERR_INI_IO;
    // a settings file that cannot be read raises the INI reader's errors.
    // A settings file that is there but cannot be read whole (no file, unreadable, empty, cut,
    // garbled, a value outside its limits) stands in for none of its values: it raises
    // TLX_ERR_INI_IO, naming the file and what is wrong, so that what needs a secret is refused.
    static CSecret Get(ITEM item);
    // What keeps the settings file from being read whole; empty when it reads whole or is not
    // there.
    static std::string Damage();
    // Gives the installation values of its own: when the settings file is missing, writes it (mode
    // 0600) with fresh random values of the stored-password key, its vector prefix and the key pass
    // phrase; the values of the earlier forms keep their built-in ones, which only read what
    // earlier installations wrote. true when it wrote the file, false when one was there. Errors
    // are raised (TLX_ERR_OS_ERROR, TLX_ERR_GENERAL when no random bytes could be had).
    static bool MakeFile();
    // The settings file: "vxsecrets.ini" in the base library's folder unless SetFile chose another.
    static std::string GetFile();
    static void SetFile(const std::string& file);
};

} // namespace TLX::Crypt
