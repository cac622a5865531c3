// Setting up, changing and removing a controller's encryption through the editable configuration,
// on a simulated controller that keeps its encryption state and checks the passwords it is given;
// and that no credential ever reaches a diagnostic message.
#include "ControllerDataTestSupport.h"

#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_config_encryption.h"
#include "storc_config_logicaldrive.h"
#include "storc_encryption.h"
#include "storc_prop_logicaldrive.h"

#include <gtest/gtest.h>

#include <algorithm>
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

TEST_F(EncryptionConfiguration, HealingALogicalDriveThatNeedsANewKeyTakesALogin) {
    ControllerState state = EncryptionController();
    // Heal support (118), extended drive maps (145).
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(282, 0x805).U8(118, 0x30).U8(145, 0x40);
    AddPhysicalDrive(state, 2);
    state.Remove(Bmic::IDENTIFY_PHYSICAL_DEVICE, 1u << 24, 0); // drive 1 is lost
    // Logical drive 0 failed with it (status 1, drive 1 in map A) and needs a new key (1026: bit
    // 1 beside encrypted).
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 0)
        .U8(0, 1)
        .U8(1026, 0x03)
        .U16(1004, 2000)
        .Bit(2000, 1);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 0).U32(46, 0x12345678);
    state.Set("encryption", R"({"officer": "Officer#2024"})");
    ASSERT_EQ(Start(state), 1);
    const Messages messages(3);
    const SA_WORD array = SA_GetLogicalDriveArray(Cda(), 0);
    const SA_WORD fresh[] = {2};
    ASSERT_EQ(SA_CanHealArray(Cda(), array, fresh, 1), 23);

    struct Refusal {
        SA_BYTE kind;
        const char* password;
        std::size_t length;
        SA_BYTE answer;
    };
    for (const Refusal& r : {Refusal{2, kOfficer, 17, 3},       // no such account
                             Refusal{1, "User#Pass123", 13, 4}, // the user may not rekey
                             Refusal{0, nullptr, 0, 5}, Refusal{0, kOfficer, 0, 5},
                             Refusal{0, "Other#Pass99", 13, 5}}) {
        EXPECT_EQ(SA_HealArrayWithLoginSafe(Cda(), array, fresh, 1, r.kind, r.password, r.length),
                  r.answer)
            << static_cast<int>(r.kind) << " " << (r.password != nullptr ? r.password : "none");
    }
    EXPECT_EQ(SA_HealArray(Cda(), array, fresh, 1), 3) << "no login at all";
    EXPECT_EQ(SA_HealArrayWithLogin(Cda(), array, fresh, 1, 0, "Other#Pass99"), 5);
    EXPECT_TRUE(Commands(16).empty());
    for (const auto& write : m_Sim.Writes()) {
        EXPECT_NE(write.command, 0x51) << "nothing healed without a login";
    }

    ASSERT_EQ(SA_HealArrayWithLogin(Cda(), array, fresh, 1, 0, kOfficer), 2);
    // The failed drive is rewritten with the new drive in place of the lost one ...
    Reply heal(652);
    heal.U32(0, 0x1000)
        .U16(10, 2)
        .U16(24, 512)
        .U16(50, 128)
        .U32(74, 2000)
        .U32(78, 1000)
        .U16(250, 300)
        .U16(252, 360)
        .U32(256, 652)
        .U16(260, 384)
        .U8(300, 0x05); // drives 0 and 2
    std::vector<SmartArrayTest::BmicWrite> order;
    for (const auto& write : m_Sim.Writes()) {
        if (write.command == 0x51 || (write.command == 0x1E && write.parameter == 16)) {
            order.push_back(write);
        }
    }
    ASSERT_EQ(order.size(), 2u);
    EXPECT_EQ(order[0].command, 0x51);
    EXPECT_EQ(order[0].index, 0);
    EXPECT_EQ(SmartArrayTest::HexText(order[0].data), SmartArrayTest::HexText(heal.Data()));
    // ... and then re-keyed as plaintext (operation 16) by the officer's login.
    Reply rekey(32);
    rekey.Text(0, kOfficer).U32(16, 0).U32(20, 16).U32(24, 0).U32(28, 0);
    EXPECT_EQ(order[1].command, 0x1E);
    EXPECT_EQ(SmartArrayTest::HexText(order[1].data), SmartArrayTest::HexText(rekey.Data()));
    ExpectNoneIn(messages, {kOfficer, "Other#Pass99", "User#Pass123"});
}

TEST_F(EncryptionConfiguration, ARemoteMasterKeyWaitsForTheKeyManagersAnswer) {
    const std::string key = "remote-key-0001";
    struct Case {
        const char* name;
        bool kekSet; // status bit 14 before the key is sent
        // Page 7 (bytes 0, 1, 2) at each poll, the last one repeated; empty: the read fails.
        std::vector<std::vector<std::uint8_t>> answers;
        bool result;
        std::size_t polls;
        std::size_t pauses; // 250 ms after each attempt that neither succeeded nor gave up
    };
    const std::vector<Case> cases = {
        {"accepted", false, {{0, 0, 0}, {1, 0, 0}, {3, 0, 3}}, true, 3, 2},
        {"a failed read is one attempt", false, {{}, {3, 0, 3}}, true, 2, 1},
        {"byte 2 pending", false, {{3, 0, 0}, {3, 0, 3}}, true, 2, 1},
        {"refused", false, {{1, 0, 0}, {4, 0, 0}}, false, 2, 1},
        {"no answer", false, {{1, 0, 0}}, false, 480, 480},
        {"reset done", true, {{0, 1, 0}, {0, 3, 0}}, true, 2, 1},
        {"set again", true, {{4, 0, 0}, {3, 0, 0}}, true, 2, 1},
        {"reset refused", true, {{0, 4, 0}}, false, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ControllerState state = EncryptionController();
        // Remote key management configured and on; bit 27: a key-encryption key is set.
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(282, c.kekSet ? 0x08000801u : 0x801u);
        state.Bmic(Bmic::ENCRYPTION, 4, 7);
        state.Set("encryption", R"({"officer": "Officer#2024"})");
        ASSERT_EQ(Start(state), 1);
        ASSERT_EQ(SA_GetControllerEncryptionMode(Cda()) & 0xFF, 3);
        bool sent = false;
        std::size_t polls = 0;
        m_Sim.OnBmic(Bmic::ENCRYPTION, [&](SmartArrayTest::BmicCall& call) {
            if (call.write) {
                sent = sent || call.parameter == 10;
                return false;
            }
            if (!sent || call.parameter != 7) {
                return false;
            }
            const auto& answer = c.answers[std::min(polls, c.answers.size() - 1)];
            ++polls;
            if (answer.empty()) {
                call.commandStatus = 4;
                return true;
            }
            call.data = {answer[0], answer[1], answer[2], 0};
            return true;
        });
        const std::size_t sleepsBefore = m_Sim.Sleeps().size();
        const Messages messages(1);
        EXPECT_EQ(_SA_SetRemoteMasterKey(Cda(), 0, kOfficer, key.c_str()), c.result);
        m_Sim.OnBmic(Bmic::ENCRYPTION, nullptr);
        EXPECT_EQ(polls, c.polls);
        const auto sent10 = Commands(10);
        ASSERT_EQ(sent10.size(), 1u);
        Reply payload(84);
        payload.Text(0, kOfficer).U32(16, 0).Text(20, key);
        EXPECT_EQ(SmartArrayTest::HexText(sent10[0].data), SmartArrayTest::HexText(payload.Data()));
        const auto sleeps = m_Sim.Sleeps();
        const std::vector<std::uint32_t> waited(sleeps.begin() + static_cast<long>(sleepsBefore),
                                                sleeps.end());
        EXPECT_EQ(waited.size(), c.pauses);
        for (std::uint32_t pause : waited) {
            EXPECT_EQ(pause, 250u);
        }
        EXPECT_EQ(messages.Contains("Set remote encryption key failed"), !c.result);
        ExpectNoneIn(messages, {kOfficer, key});
    }
    // The controller refuses the key itself: nothing to wait for.
    ControllerState state = EncryptionController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(282, 0x801u);
    state.Set("encryption", R"({"officer": "Officer#2024"})");
    ASSERT_EQ(Start(state), 1);
    const std::size_t sleepsBefore = m_Sim.Sleeps().size();
    const Messages messages(1);
    EXPECT_FALSE(_SA_SetRemoteMasterKey(Cda(), 0, "Other#Pass99", key.c_str()));
    EXPECT_TRUE(messages.Contains("  Set remote master key failed."));
    EXPECT_FALSE(messages.Contains("Set remote encryption key failed"));
    EXPECT_EQ(m_Sim.Sleeps().size(), sleepsBefore);
}

TEST_F(EncryptionConfiguration, ANewEditableLogicalDriveIsSeenUntilItIsDeleted) {
    ASSERT_EQ(Start(EncryptionController()), 1);
    EXPECT_EQ(_SA_AnyNewEditableLogicalDrive(Cda()), 0) << "no editable configuration";
    ASSERT_EQ(SA_CreateEditableConfiguration(Cda()), 1);
    EXPECT_EQ(_SA_AnyNewEditableLogicalDrive(Cda()), 0) << "logical drive 0 is the controller's";
    const SA_WORD ld = SA_CreateEditableLogicalDrive(Cda());
    ASSERT_NE(ld, SA_NONE);
    EXPECT_EQ(_SA_AnyNewEditableLogicalDrive(Cda()), 1);
    ASSERT_EQ(SA_DeleteEditableLogicalDrive(Cda(), ld), 1);
    EXPECT_EQ(_SA_AnyNewEditableLogicalDrive(Cda()), 0);
}
