// Setting up, changing and removing a controller's encryption through the editable configuration,
// on a simulated controller that keeps its encryption state and checks the passwords it is given;
// and that no credential ever reaches a diagnostic message.
#include "ControllerDataTestSupport.h"

#include "storc_config_controller.h"
#include "storc_config_encryption.h"
#include "storc_encryption.h"
#include "storc_prop_logicaldrive.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

using namespace StorageCoreTest;

namespace {

constexpr const char* kOfficer = "Officer#2024";
constexpr const char* kMasterKey = "MasterKey-0123";
constexpr const char* kQuestion = "Which rack held the first server?";
constexpr const char* kAnswer = "The one by the door, row 3";

// A configurable controller with encryption support (identify 126 bit 0x02), nothing configured,
// one logical drive, and a user account without any permission (page 2).
ControllerState EncryptionController() {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(126, 0x02);
    state.Bmic(Bmic::ENCRYPTION, 204, 2).U32(20, 0xFFFFFFFF).U32(40, 0);
    state.Bmic(Bmic::ENCRYPTION, 256, 3);
    for (std::uint16_t pd = 0; pd < 2; ++pd) {
        AddPhysicalDrive(state, pd);
    }
    AddLogicalDrive(state, {0, {0, 1}, 0, 1000}).U16(260, 384).U32(256, 652);
    state.Set("configurable", "true");
    return state;
}

class EncryptionConfiguration : public ControllerTest {
protected:
    std::vector<SmartArrayTest::BmicWrite> Commands(std::uint32_t subcommand) const {
        std::vector<SmartArrayTest::BmicWrite> found;
        for (const auto& write : m_Sim.Writes()) {
            if (write.command == 0x1E && write.parameter == subcommand) {
                found.push_back(write);
            }
        }
        return found;
    }
    static std::string Text(const std::vector<std::uint8_t>& data, std::size_t at,
                            std::size_t size) {
        std::string text;
        for (std::size_t i = at; i < at + size && data[i] != 0; ++i) {
            text.push_back(static_cast<char>(data[i]));
        }
        return text;
    }
    static void ExpectNoneIn(const Messages& messages, const std::vector<std::string>& secrets) {
        for (const std::string& message : messages.All()) {
            for (const std::string& secret : secrets) {
                EXPECT_EQ(message.find(secret), std::string::npos)
                    << "a credential in: " << message;
            }
        }
    }
    void SetUpLocalKeyManagement() {
        ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
        ASSERT_EQ(SA_ChangeEditableControllerEncryption(Cda(), 2), 1);
        ASSERT_EQ(SA_SetEditableControllerEncryptionPasswordSafe(Cda(), 0, kOfficer, 17), 1);
        ASSERT_EQ(SA_SetEditableControllerEncryptionKeySafe(Cda(), kMasterKey, 65), 1);
        ASSERT_EQ(SA_SetEditableEncryptionQuestionAndAnswerSafe(Cda(), kQuestion, 257, kAnswer, 65),
                  1);
        ASSERT_EQ(SA_CanCommitEditableConfiguration(Cda()), 1);
        ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
            << SA_GetEditableConfigurationCommitStatus(Cda());
    }
};

} // namespace

TEST(EncryptionRules, PasswordsKeysAndAnswers) {
    EXPECT_EQ(_SA_CheckPasswordRules("Abcdefg1", 9), 8) << "no other printable character";
    EXPECT_EQ(_SA_CheckPasswordRules("Abc def1!", 10) & 64, 64) << "a space";
    EXPECT_EQ(_SA_CheckPasswordRules(kOfficer, 17), 0);
    EXPECT_EQ(_SA_CheckPasswordRules(nullptr, 0), 128);
    EXPECT_EQ(_SA_CheckMasterKeyRules(2, "123456789", 10), 1) << "9 characters are too few locally";
    EXPECT_EQ(_SA_CheckMasterKeyRules(3, "123456789", 10), 0) << "but do for a remote key";
    EXPECT_EQ(_SA_CheckMasterKeyRules(3, std::string(65, 'k').c_str(), 66), 2);
    EXPECT_EQ(_SA_CheckRecoveryAnswerRules(std::string(16, 'a').c_str(), 17), 0);
    EXPECT_EQ(_SA_CheckRecoveryAnswerRules(std::string(15, 'a').c_str(), 16), 1);
    char password[13] = {};
    __SA_GenerateRandomPassword(password, sizeof(password));
    EXPECT_EQ(std::strlen(password), 12u);
    EXPECT_EQ(_SA_CheckPasswordRules(password, sizeof(password)), 0);
    char answer[33] = {};
    __SA_GenerateRandomAnswer(answer, sizeof(answer));
    EXPECT_EQ(std::strlen(answer), 32u);
}

TEST_F(EncryptionConfiguration, LocalKeyManagementIsSetUpWithTheNewOfficerPassword) {
    ASSERT_EQ(Start(EncryptionController()), 1);
    const Messages messages(3);
    SetUpLocalKeyManagement();
    const auto passwords = Commands(12);
    ASSERT_EQ(passwords.size(), 1u);
    EXPECT_EQ(Text(passwords[0].data, 4, 16), "") << "the first password needs no authorisation";
    EXPECT_EQ(Text(passwords[0].data, 24, 16), kOfficer);
    const auto keys = Commands(19);
    ASSERT_EQ(keys.size(), 1u);
    EXPECT_EQ(Text(keys[0].data, 0, 16), kOfficer) << "authorised by the new password";
    EXPECT_EQ(Text(keys[0].data, 20, 32), kMasterKey);
    const auto recovery = Commands(21);
    ASSERT_EQ(recovery.size(), 1u);
    EXPECT_EQ(recovery[0].data[16] | (recovery[0].data[17] << 8), 0x101);
    EXPECT_EQ(Text(recovery[0].data, 20, 256), kQuestion);
    const auto modes = Commands(13);
    ASSERT_EQ(modes.size(), 1u);
    EXPECT_EQ(modes[0].data[20], 0x3) << "on, local key management";
    // The controller now has it.
    EXPECT_EQ(SA_GetControllerEncryptionMode(Cda()), 2);
    EXPECT_NE(SA_GetControllerEncryptionStatus(Cda()) & 0x1, 0u);
    ExpectNoneIn(messages, {kOfficer, kMasterKey, kAnswer});
}

TEST_F(EncryptionConfiguration, AChangeNeedsTheOfficerPasswordAndLandsInTheController) {
    ASSERT_EQ(Start(EncryptionController()), 1);
    SetUpLocalKeyManagement();
    const Messages messages(3);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_CanSetEditableControllerFirmwareLock(Cda(), 1), 1);
    ASSERT_EQ(SA_SetEditableControllerFirmwareLock(Cda(), 1), 1);
    EXPECT_EQ(SA_CanCommitEditableConfiguration(Cda()), 8) << "a password is needed";
    EXPECT_EQ(SA_CanCommitEncryptedEditableConfiguration(Cda(), 0, "Wrong#Pass1"), 18);
    ASSERT_EQ(SA_CommitEncryptedEditableConfiguration(Cda(), 0, kOfficer), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    const auto locks = Commands(17);
    ASSERT_EQ(locks.size(), 1u);
    EXPECT_EQ(locks[0].data[20], 0) << "0 locks";
    EXPECT_NE(SA_GetControllerEncryptionStatus(Cda()) & 0x100, 0u) << "firmware lock on";
    ExpectNoneIn(messages, {kOfficer});
}

TEST_F(EncryptionConfiguration, RemovingEncryptionClearsTheConfiguration) {
    ASSERT_EQ(Start(EncryptionController()), 1);
    SetUpLocalKeyManagement();
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_ChangeEditableControllerEncryption(Cda(), 0), 1);
    ASSERT_EQ(SA_CommitEncryptedEditableConfiguration(Cda(), 0, kOfficer), 1);
    EXPECT_EQ(Commands(18).size(), 1u);
    EXPECT_EQ(SA_GetControllerEncryptionMode(Cda()), 0);
    EXPECT_EQ(SA_GetControllerEncryptionStatus(Cda()) & 0x9, 0u);
}

TEST_F(EncryptionConfiguration, ExpressLocalEncryptionUsesFreshCredentialsAndTheQuestionSetting) {
    const std::string question = "Site question: which cabinet holds this server in building one?";
    EXPECT_FALSE(SA_SetExpressLocalEncryptionQuestion("tab\tin it"));
    ASSERT_TRUE(SA_SetExpressLocalEncryptionQuestion(question.c_str()));
    ASSERT_EQ(Start(EncryptionController()), 1);
    const Messages messages(3);
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    ASSERT_EQ(SA_ChangeEditableControllerEncryption(Cda(), 1), 1);
    ASSERT_EQ(SA_CommitEditableConfiguration(Cda()), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    const auto passwords = Commands(12);
    ASSERT_EQ(passwords.size(), 1u);
    const std::string officer = Text(passwords[0].data, 24, 16);
    EXPECT_EQ(officer.size(), 12u);
    EXPECT_EQ(_SA_CheckPasswordRules(officer.c_str(), officer.size() + 1), 0);
    const auto recovery = Commands(21);
    ASSERT_EQ(recovery.size(), 1u);
    EXPECT_EQ(Text(recovery[0].data, 20, 256), question);
    const std::string answer = Text(recovery[0].data, 276, 64);
    EXPECT_EQ(answer.size(), 32u);
    const auto keys = Commands(19);
    ASSERT_EQ(keys.size(), 1u);
    const std::string key = Text(keys[0].data, 20, 32);
    EXPECT_EQ(key.size(), 14u);
    EXPECT_EQ(SA_GetControllerEncryptionMode(Cda()), 1) << "the controller recognises its question";
    ExpectNoneIn(messages, {officer, answer, key});
    SA_SetExpressLocalEncryptionQuestion(nullptr);
}

TEST_F(EncryptionConfiguration, EncryptingAnExistingLogicalDriveEncodesItAtCommit) {
    ASSERT_EQ(Start(EncryptionController()), 1);
    SetUpLocalKeyManagement();
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveEncryption(Cda(), 0, 1, 0), 6) << "already plaintext";
    EXPECT_EQ(SA_CanSetEditableLogicalDriveEncryption(Cda(), 0, 2, 0), 11);
    ASSERT_EQ(SA_SetEditableLogicalDriveEncryption(Cda(), 0, 0, 0), 1);
    EXPECT_EQ(SA_CanSetEditableLogicalDriveEncryption(Cda(), 0, 0, 0), 6) << "already marked";
    EXPECT_EQ(SA_GetEditableLogicalDriveVolatileKeyState(Cda(), 0), 1);
    ASSERT_EQ(SA_CanCommitEditableConfiguration(Cda()), 8);
    ASSERT_EQ(SA_CommitEncryptedEditableConfiguration(Cda(), 0, kOfficer), 1)
        << SA_GetEditableConfigurationCommitStatus(Cda());
    const auto rekeys = Commands(16);
    ASSERT_FALSE(rekeys.empty());
    EXPECT_EQ(rekeys[0].data[20], 8) << "encode without keeping the data";
    EXPECT_EQ(rekeys[0].data[24], 0) << "logical drive 0";
    EXPECT_EQ(Text(rekeys[0].data, 0, 16), kOfficer) << "authorised by the officer";
}

TEST_F(EncryptionConfiguration, OperationsAtOnceCheckTheirLoginAndUndoWhatTheyHid) {
    ControllerState state = EncryptionController();
    // Local key management configured and on; logical drive 0 encrypted; a failing erase.
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(282, 0x805);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 0).U8(1026, 1);
    state.Set("encryption", R"({"officer": "Officer#2024"})");
    state.Set("faults", R"([{"bmic": 30, "parameter": 16, "errno": 5}])");
    ASSERT_EQ(Start(state), 1);
    const Messages messages(3);
    EXPECT_EQ(SA_VerifyEncryptionPasswordSafe(Cda(), 0, "Officer#2024xxxxx", 18), 0)
        << "17 characters";
    EXPECT_TRUE(Commands(20).empty()) << "refused without a command";
    EXPECT_EQ(SA_VerifyEncryptionPasswordSafe(Cda(), 0, kOfficer, 17), 1);
    EXPECT_EQ(SA_VerifyEncryptionPasswordSafe(Cda(), 0, "Other#Pass99", 13), 0);

    EXPECT_EQ(SA_CanCryptoEraseLogicalDriveSafe(Cda(), 0, 0, "Other#Pass99", 13), 15);
    ASSERT_EQ(SA_CanCryptoEraseLogicalDriveSafe(Cda(), 0, 0, kOfficer, 17), 1);
    EXPECT_FALSE(SA_CryptoEraseLogicalDriveSafe(Cda(), 0, 0, kOfficer, 17));
    std::vector<SmartArrayTest::BmicWrite> hides;
    for (const auto& write : m_Sim.Writes()) {
        if (write.command == 0x51) {
            hides.push_back(write);
        }
    }
    ASSERT_EQ(hides.size(), 2u) << "hidden, then shown again after the failed erase";
    EXPECT_EQ(hides[0].data[73] & 0x2, 0x2);
    EXPECT_EQ(hides[1].data[73] & 0x2, 0);
    ExpectNoneIn(messages, {kOfficer, "Other#Pass99"});
}

TEST_F(EncryptionConfiguration, RekeyingAnArrayNeedsAnEncryptedLogicalDrive) {
    ControllerState state = EncryptionController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(282, 0x805);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_CanRekeyArraySafe(Cda(), SA_GetLogicalDriveArray(Cda(), 0), 1, 0, nullptr, 0), 6);
    EXPECT_EQ(SA_CanRekeyArraySafe(Cda(), 9, 1, 0, nullptr, 0), 2);
    // Local key management: no remote key to refresh and no controller rekey; accounts 0 and 1.
    EXPECT_EQ(SA_CanRefreshRemoteMasterKey(Cda()), 3);
    EXPECT_FALSE(SA_RefreshRemoteMasterKey(Cda()));
    EXPECT_EQ(SA_CanRekeyControllerSafe(Cda(), 0, nullptr, 0), 5);
    EXPECT_EQ(SA_CanImportEncryptionMasterKeySafe(Cda(), kMasterKey, 65, 2, nullptr, 0), 9);
    EXPECT_EQ(SA_CanRestoreLogicalDriveVolatileKeySafe(Cda(), 0, 0, nullptr, 0), 9) << "local keys";
    EXPECT_TRUE(Commands(24).empty());
}

TEST_F(EncryptionConfiguration, EncryptedArrayDrivesAreCountedOncePerArray) {
    ControllerState state = EncryptionController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(282, 0x805);
    for (std::uint16_t pd = 2; pd < 5; ++pd) {
        AddPhysicalDrive(state, pd);
    }
    // Array of drives 0-1: logical drives 0 and 1, both encrypted. Array of drives 2-4: logical
    // drive 2, plaintext.
    AddLogicalDrive(state, {1, {0, 1}, 1000, 1000}).U16(260, 384).U32(256, 652);
    AddLogicalDrive(state, {2, {2, 3, 4}, 0, 1000}).U16(260, 384).U32(256, 652);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 0).U8(1026, 1);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 1).U8(1026, 1);
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_GetLogicalDriveArray(Cda(), 0), SA_GetLogicalDriveArray(Cda(), 1));
    EXPECT_EQ(SA_GetEncryptedArrayDriveCount(Cda()), 2u);

    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 2).U8(1026, 1);
    Reload(state);
    SA_ReinitializeCDA(Cda());
    EXPECT_EQ(SA_GetEncryptedArrayDriveCount(Cda()), 5u);

    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(126, 0);
    Reload(state);
    SA_ReinitializeCDA(Cda());
    EXPECT_EQ(SA_GetEncryptedArrayDriveCount(Cda()), 0u) << "without encryption support";
}
