// Stored passwords: round trips of both forms, the openssl command decrypting what CAES made and
// making what CAES and CRijndael read, damaged texts reported as damaged, and the installation's
// settings in place of the built-in secrets.
#include "SecurityTestSupport.h"

#include "TlxCrypt.h"
#include "TlxSecrets.h"
#include "TlxStrings.h"

#include <boost/filesystem.hpp>

#include <openssl/evp.h>

#include <sys/stat.h>

#include <algorithm>
#include <cstring>

using TLX::Crypt::CAES;
using TLX::Crypt::CRijndael;
using TLX::Crypt::CSecrets;

namespace TlxTests {
namespace {

constexpr const char* kKey = "Test-Key-Of-This-Installation";
constexpr const char* kIvPrefix = "TstPfx7";
constexpr const char* kEarlierKey = "Earlier-Key";

TLX::Strings::CStringRef Ref(const std::string& text) {
    return TLX::Strings::CStringRef(text.c_str(), text.size());
}

std::string Hex(const std::string& bytes) {
    std::string hex;
    for (unsigned char c : bytes) {
        char digits[3];
        snprintf(digits, sizeof digits, "%02x", c);
        hex += digits;
    }
    return hex;
}

// Points the installation's secrets at a settings file of the test's own.
class StoredPasswords : public ::testing::Test {
protected:
    void SetUp() override { UseSettings(kKey, kIvPrefix, kEarlierKey); }
    void TearDown() override { CSecrets::SetFile(""); }

    void UseSettings(const std::string& key, const std::string& prefix,
                     const std::string& earlierKey) {
        const std::string settings = "[Secrets]\nStoredPasswordKey=" + key +
                                     "\nStoredPasswordIvPrefix=" + prefix +
                                     "\nEarlierPasswordKey=" + earlierKey + "\n";
        const std::string file = m_Dir.Write("secrets-" + key + ".ini", settings).string();
        CSecrets::SetFile(file);
    }

    // The first n hexadecimal digits of SHA-256 over bytes, as the openssl command computes it.
    std::string Sha256Digits(const std::string& bytes, size_t n) {
        m_Dir.Write("digest-input", bytes);
        std::string line;
        EXPECT_EQ(RunCommand("openssl dgst -sha256 -r " + (m_Dir / "digest-input").string(), &line),
                  0);
        return line.substr(0, n);
    }

    // The -K and -iv arguments of "openssl enc" for the test key and a salt.
    std::string EncKeyAndIv(const std::string& salt) {
        std::string key(kKey);
        key.resize(33, '\0');
        return " -K " + Hex(Sha256Digits(key, 32)) + " -iv " +
               Hex(Sha256Digits(kIvPrefix + salt, 16));
    }

    // Runs "openssl enc" on input; its output.
    std::string OpensslEnc(const std::string& arguments, const std::string& input) {
        m_Dir.Write("enc-input", input);
        std::string output;
        EXPECT_EQ(RunCommand("openssl enc" + arguments + " -in " + (m_Dir / "enc-input").string() +
                                 " 2>/dev/null",
                             &output),
                  0)
            << arguments;
        return output;
    }

    VxTest::TempFolder m_Dir;
};

TEST_F(StoredPasswords, RoundTripAndDependOnTheSalt) {
    const std::string passwords[] = {"", "secret", std::string(300, 'p'), "a)b(ENC1i(x)SAL1i(y)",
                                     "\xe4\xf6\xfc\x01"};
    CAES aes;
    for (const std::string& password : passwords) {
        std::string first;
        std::string again;
        std::string other;
        ASSERT_EQ(aes.Encrypt(password, "1700000000000", first), 1u);
        ASSERT_EQ(aes.Encrypt(password, "1700000000000", again), 1u);
        ASSERT_EQ(aes.Encrypt(password, "1700000000001", other), 1u);
        EXPECT_EQ(first, again);
        EXPECT_NE(first, other);
        EXPECT_EQ(first.rfind("ENC1(", 0), 0u);
        EXPECT_EQ(first.back(), ')');
        EXPECT_EQ(first.find('\n'), std::string::npos);
        for (const std::string& stored : {first, other}) {
            std::string back = "old";
            ASSERT_EQ(aes.Decrypt(stored, back), 1u);
            EXPECT_EQ(back, password);
        }
    }
}

TEST_F(StoredPasswords, OpensslEncDecryptsBothLayersWithTheSameKeyAndVector) {
    const std::string salt = "1712345678901";
    std::string stored;
    ASSERT_EQ(CAES().Encrypt("Pass w0rd!", salt, stored), 1u);

    std::string outer = stored.substr(5, stored.size() - 6);
    std::string inner = OpensslEnc(" -d -aes-256-cbc -a -A" + EncKeyAndIv(""), outer);
    ASSERT_EQ(inner.rfind("ENC1i(", 0), 0u) << inner;
    std::string marker = "\n)SAL1i(" + salt + ")";
    size_t at = inner.find(marker);
    ASSERT_NE(at, std::string::npos) << inner;
    EXPECT_EQ(at + marker.size(), inner.size());

    std::string base64 = inner.substr(6, at + 1 - 6);
    EXPECT_EQ(OpensslEnc(" -d -aes-256-cbc -a" + EncKeyAndIv(salt), base64), "Pass w0rd!");
}

TEST_F(StoredPasswords, OlderTextsWithoutTheInnerLayerAreRead) {
    std::string base64 = OpensslEnc(" -aes-256-cbc -a -A" + EncKeyAndIv(""), "older password");
    base64.erase(std::remove(base64.begin(), base64.end(), '\n'), base64.end());
    std::string password;
    ASSERT_EQ(CAES().Decrypt("ENC1(" + base64 + ")", password), 1u);
    EXPECT_EQ(password, "older password");
}

TEST_F(StoredPasswords, DamagedTextsAreReportedAsDamaged) {
    std::string stored;
    ASSERT_EQ(CAES().Encrypt("secret", "42", stored), 1u);
    std::string base64 = stored.substr(5, stored.size() - 6);

    // The outer cipher text with the last byte of its second-to-last block changed, which changes
    // the padding byte of the last block to a value padding never has.
    std::string bytes(base64.size(), '\0');
    int length = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(bytes.data()),
                                 reinterpret_cast<const unsigned char*>(base64.data()),
                                 static_cast<int>(base64.size()));
    ASSERT_GT(length, 32);
    bytes.resize(static_cast<size_t>(length) - std::count(base64.end() - 2, base64.end(), '='));
    ASSERT_EQ(bytes.size() % 16, 0u);
    bytes[bytes.size() - 17] ^= '\x80';
    std::string flipped(bytes.size() * 2, '\0');
    flipped.resize(static_cast<size_t>(EVP_EncodeBlock(
        reinterpret_cast<unsigned char*>(flipped.data()),
        reinterpret_cast<const unsigned char*>(bytes.data()), static_cast<int>(bytes.size()))));

    std::string badCharacter = base64;
    badCharacter[3] = '*';
    const std::string damaged[] = {
        "ENC1(" + flipped + ")",
        "ENC1(" + badCharacter + ")",
        "ENC1(" + base64.substr(0, base64.size() - 4) + ")",
        "ENC1(" + base64.substr(0, base64.size() - 1) + ")",
        "ENC1(" + base64,
        "ENC1()",
        "ENC1(",
        "secret",
        "",
    };
    for (const std::string& text : damaged) {
        std::string password = "unchanged";
        RAISED raised = Raised([&] { CAES().Decrypt(text, password); });
        EXPECT_EQ(raised.uCode, TLX::TLX_ERR_GENERAL) << text;
        EXPECT_EQ(password, "unchanged") << text;
    }
}

TEST_F(StoredPasswords, TextOfAnotherInstallationIsReportedAsDamaged) {
    std::string stored;
    ASSERT_EQ(CAES().Encrypt("secret", "42", stored), 1u);
    UseSettings("Another-Installation", kIvPrefix, kEarlierKey);
    std::string password;
    RAISED raised = Raised([&] { CAES().Decrypt(stored, password); });
    EXPECT_EQ(raised.uCode, TLX::TLX_ERR_GENERAL);
    EXPECT_EQ(raised.Text, "Stored password is damaged or was made with another key");
    EXPECT_EQ(raised.Native.uModuleId, 4u);
}

TEST_F(StoredPasswords, SaltWithAClosingParenthesisIsRefused) {
    std::string stored = "unchanged";
    EXPECT_EQ(Raised([&] { CAES().Encrypt("secret", "4)2", stored); }).uCode, TLX::TLX_ERR_GENERAL);
    EXPECT_EQ(stored, "unchanged");
}

TEST_F(StoredPasswords, BuiltInValuesServeWhenTheSettingsFileIsMissing) {
    std::string withSettings;
    ASSERT_EQ(CAES().Encrypt("secret", "42", withSettings), 1u);
    CSecrets::SetFile((m_Dir / "missing.ini").string());
    std::string builtIn;
    ASSERT_EQ(CAES().Encrypt("secret", "42", builtIn), 1u);
    EXPECT_NE(builtIn, withSettings);
    std::string password;
    ASSERT_EQ(CAES().Decrypt(builtIn, password), 1u);
    EXPECT_EQ(password, "secret");
    EXPECT_EQ(CSecrets::Get(CSecrets::SI_STORED_PASSWORD_IV_PREFIX).Value().size(), 7u);
    EXPECT_FALSE(CSecrets::Get(CSecrets::SI_KEY_PASS_PHRASE).Value().empty());
    EXPECT_NE(CSecrets::Get(CSecrets::SI_KEY_PASS_PHRASE).Value(),
              CSecrets::Get(CSecrets::SI_LEGACY_KEY_PASS_PHRASE).Value());
}

TEST_F(StoredPasswords, MadeFileHoldsFreshValuesForTheOwnerOnlyAndIsNeverReplaced) {
    std::string stored[2], keys[2];
    for (int installation = 0; installation < 2; ++installation) {
        const std::string file =
            (m_Dir / ("made-" + std::to_string(installation) + ".ini")).string();
        CSecrets::SetFile(file);
        const mode_t saved = ::umask(022);
        const bool made = CSecrets::MakeFile();
        ::umask(saved);
        ASSERT_TRUE(made);
        struct stat status {};
        ASSERT_EQ(::stat(file.c_str(), &status), 0);
        EXPECT_EQ(status.st_mode & 0777, 0600u);
        keys[installation] = CSecrets::Get(CSecrets::SI_STORED_PASSWORD_KEY).Value();
        EXPECT_EQ(keys[installation].size(), 32u);
        EXPECT_EQ(CSecrets::Get(CSecrets::SI_STORED_PASSWORD_IV_PREFIX).Value().size(), 7u);
        ASSERT_EQ(CAES().Encrypt("secret", "42", stored[installation]), 1u);
        std::string password;
        ASSERT_EQ(CAES().Decrypt(stored[installation], password), 1u);
        EXPECT_EQ(password, "secret");
        // A second call keeps what the first one made.
        const std::string text = VxTest::TempFolder::Read(file);
        EXPECT_FALSE(CSecrets::MakeFile());
        EXPECT_EQ(VxTest::TempFolder::Read(file), text);
    }
    EXPECT_NE(keys[0], keys[1]);
    EXPECT_NE(stored[0], stored[1]);
    CSecrets::SetFile((m_Dir / "missing.ini").string());
    EXPECT_NE(CSecrets::Get(CSecrets::SI_STORED_PASSWORD_KEY).Value(), keys[0]);
}

TEST_F(StoredPasswords, SettingsOutsideTheirLimitsAreRefused) {
    const std::string files[] = {
        "[Secrets]\nStoredPasswordIvPrefix=short\n",
        "[Secrets]\nStoredPasswordKey=" + std::string(33, 'k') + "\n",
        "[Secrets]\nStoredPasswordKey=\n",
    };
    for (const std::string& text : files) {
        m_Dir.Write("bad.ini", text);
        CSecrets::SetFile((m_Dir / "bad.ini").string());
        std::string stored;
        EXPECT_EQ(Raised([&] { CAES().Encrypt("secret", "42", stored); }).uCode,
                  TLX::TLX_ERR_INI_IO)
            << text;
    }
}

TEST_F(StoredPasswords, SettingsFileThatCannotBeReadIsRefused) {
    boost::filesystem::create_directory(m_Dir / "folder.ini");
    CSecrets::SetFile((m_Dir / "folder.ini").string());
    std::string stored;
    EXPECT_EQ(Raised([&] { CAES().Encrypt("secret", "42", stored); }).uCode, TLX::TLX_ERR_INI_IO);
}

TEST_F(StoredPasswords, SettingsFileFollowsTheRulesOfEveryIniFile) {
    m_Dir.Write("commented.ini", "; the installation's own values\n"
                                 "[Secrets]\n"
                                 "StoredPasswordIvPrefix = abcdefg ; the prefix\n"
                                 "StoredPasswordKey = \"key, with; quotes\" ; a comment\n"
                                 "EarlierPasswordKey=earlier;a comment without blanks\n");
    CSecrets::SetFile((m_Dir / "commented.ini").string());
    EXPECT_EQ(CSecrets::Get(CSecrets::SI_STORED_PASSWORD_IV_PREFIX).Value(), "abcdefg");
    EXPECT_EQ(CSecrets::Get(CSecrets::SI_STORED_PASSWORD_KEY).Value(), "key, with; quotes");
    EXPECT_EQ(CSecrets::Get(CSecrets::SI_EARLIER_PASSWORD_KEY).Value(), "earlier");
}

TEST_F(StoredPasswords, StringFormsAppend) {
    std::string password = "secret";
    std::string salt = "42";
    TLX::Strings::CStringVar stored;
    stored = "stored: ";
    ASSERT_EQ(CAES().Encrypt(Ref(password), Ref(salt), stored), 1u);
    std::string expected;
    ASSERT_EQ(CAES().Encrypt(password, salt, expected), 1u);
    EXPECT_EQ(std::string(stored.C_Str()), "stored: " + expected);

    TLX::Strings::CStringVar back;
    back = "password: ";
    ASSERT_EQ(CAES().Decrypt(Ref(expected), back), 1u);
    EXPECT_STREQ(back.C_Str(), "password: secret");
}

TEST_F(StoredPasswords, EarlierFormMatchesAes256EcbOfZeroFilledBlocks) {
    CRijndael rijndael;
    for (const std::string& password :
         {std::string("secret"), std::string(16, 'x'), std::string("exactly 17 bytes!")}) {
        std::string stored;
        ASSERT_EQ(rijndael.Encrypt(password, stored), 1u);
        std::string blocks = password;
        blocks.resize((blocks.size() + 15) / 16 * 16, '\0');
        std::string key(kEarlierKey);
        key.resize(32, '\0');
        std::string expected = OpensslEnc(" -aes-256-ecb -nopad -a -A -K " + Hex(key), blocks);
        expected.erase(std::remove(expected.begin(), expected.end(), '\n'), expected.end());
        EXPECT_EQ(stored, expected) << password;

        std::string back;
        ASSERT_EQ(rijndael.Decrypt(stored, back), 1u);
        EXPECT_EQ(back, password);
        TLX::Strings::CStringVar appended;
        appended = ">";
        ASSERT_EQ(rijndael.Decrypt(Ref(stored), appended), 1u);
        EXPECT_EQ(std::string(appended.C_Str(), appended.Length()), ">" + password);
    }
    std::string empty = "old";
    ASSERT_EQ(rijndael.Encrypt("", empty), 1u);
    EXPECT_EQ(empty, "");
    ASSERT_EQ(rijndael.Decrypt("", empty), 1u);
    EXPECT_EQ(empty, "");
}

TEST_F(StoredPasswords, DamagedEarlierFormIsReportedAsDamaged) {
    std::string stored;
    ASSERT_EQ(CRijndael().Encrypt("secret", stored), 1u);
    const std::string damaged[] = {
        stored.substr(0, 10) + "\n" + stored.substr(10),
        stored.substr(0, 10) + "$" + stored.substr(11),
        "QUJD",
        stored + "A",
    };
    for (const std::string& text : damaged) {
        std::string password = "unchanged";
        EXPECT_EQ(Raised([&] { CRijndael().Decrypt(text, password); }).uCode, TLX::TLX_ERR_GENERAL)
            << text;
        EXPECT_EQ(password, "unchanged") << text;
    }
}

} // namespace
} // namespace TlxTests
