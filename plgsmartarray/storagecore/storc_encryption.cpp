// The read side of the controller's encryption: the status word from the identify reply's
// encryption flags and the cached encryption pages, and the per-drive encryption words.
#include "storc_encryption.h"

#include "storc_cda_main.h"
#include "storc_config_array.h"
#include "storc_features.h"

#include <array>
#include <cstring>
#include <mutex>

// The recovery question that marks express local encryption. Its value only has to be the one
// the commit of an express configuration writes: the library recognises its own phrase.
const char kExpressLocalEncryptionQuestion[256] =
    "Express local encryption: the controller generated every credential of this configuration "
    "itself and keeps them; no recovery question was chosen by a crypto officer. This text marks "
    "that mode and is never shown as a question. Express local mode of storage";

static_assert(sizeof(kExpressLocalEncryptionQuestion) == 256);

namespace {

std::mutex& QuestionLock() {
    static std::mutex lock;
    return lock;
}

std::array<char, 256>& Question() {
    static std::array<char, 256> question = [] {
        std::array<char, 256> text{};
        std::memcpy(text.data(), kExpressLocalEncryptionQuestion, text.size());
        return text;
    }();
    return question;
}

} // namespace

bool SA_SetExpressLocalEncryptionQuestion(const char* question) {
    std::array<char, 256> text{};
    if (question == nullptr) {
        std::memcpy(text.data(), kExpressLocalEncryptionQuestion, text.size());
    } else {
        const std::size_t length = strnlen(question, 256);
        if (length == 0 || length > 255) {
            return false;
        }
        for (std::size_t i = 0; i < length; ++i) {
            if (question[i] < 32 || question[i] > 126) {
                return false;
            }
        }
        std::memcpy(text.data(), question, length);
    }
    const std::lock_guard lock(QuestionLock());
    Question() = text;
    return true;
}

void _SA_GetExpressLocalEncryptionQuestion(char question[256]) {
    const std::lock_guard lock(QuestionLock());
    std::memcpy(question, Question().data(), 256);
}

SA_QWORD SA_GetControllerEncryptionStatus(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestIdentifyControllerBuffer(cda) || !SA_ControllerSupportsEncryption(cda)) {
        return 0;
    }
    const SA_DWORD f =
        SA_Read32(cda->identify_controller_buffer, IdentifyController::ENCRYPTION_FLAGS);
    const auto fb = [f](unsigned bit) -> SA_QWORD { return (f >> bit) & 1u; };
    SA_QWORD s = fb(0) | (fb(2) << 1) | (fb(16) << 2) | (fb(11) << 3) | (fb(10) << 6) |
                 (fb(12) << 7) | (fb(14) << 8) | (fb(17) << 9) | (fb(18) << 10) | (fb(19) << 11) |
                 (fb(27) << 14) | (fb(28) << 15) | (fb(8) << 16) | (fb(3) << 17) | (fb(4) << 18) |
                 (fb(5) << 19);
    if (((f >> 20) & 0xF) == 1) {
        s |= 1ull << 20;
    }
    if ((s & 0x4) != 0 && (f & (1u << 16)) != 0 && SA_RequestEncryptionPage3(cda)) {
        char question[256];
        _SA_GetExpressLocalEncryptionQuestion(question);
        if (std::memcmp(cda->encryption_page3, question, 256) == 0) {
            s |= 1ull << 4;
        }
    }
    if (SA_RequestEncryptionPage6(cda)) {
        const SA_WORD flags = SA_Read16(cda->encryption_page6, 0);
        s |= static_cast<SA_QWORD>((flags >> 1) & 1) << 5;
        s |= static_cast<SA_QWORD>(flags & 1) << 12;
        s |= static_cast<SA_QWORD>((flags >> 2) & 1) << 13;
    }
    if (SA_RequestEncryptionPage8(cda)) {
        const SA_DWORD mode = SA_Read32(cda->encryption_page8, 0);
        if (mode == 0) {
            s |= 1ull << 30;
        } else if (mode == 1) {
            s |= 1ull << 31;
        }
        s |= static_cast<SA_QWORD>(SA_Read32(cda->encryption_page8, 4) & 0x1F) << 32;
    }
    if (SA_RequestEncryptionPage10(cda)) {
        const SA_BYTE state = cda->encryption_page10[0];
        if (state <= 3) {
            s |= 1ull << (21 + state);
        }
        if ((s & (1ull << 24)) != 0) {
            static const SA_QWORD subStates[] = {1ull << 25, (1ull << 26) | (1ull << 27),
                                                 1ull << 26, (1ull << 26) | (1ull << 29),
                                                 1ull << 28, 1ull << 29};
            const SA_BYTE sub = cda->encryption_page10[1];
            if (sub < sizeof(subStates) / sizeof(subStates[0])) {
                s |= subStates[sub];
            }
        }
    }
    if (SA_RequestEncryptionPage7(cda)) {
        const SA_BYTE* page = cda->encryption_page7;
        s |= (static_cast<SA_QWORD>(page[0]) | (static_cast<SA_QWORD>(page[1]) << 8) |
              (static_cast<SA_QWORD>(page[2]) << 16))
             << 36;
    } else {
        s |= 0xFFFFFFull << 36;
    }
    return s;
}

SA_DWORD _SA_LogicalDriveEncryptionWord(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (logicalDrive >= kMaxLogicalDrivesSupported || !SA_ControllerSupportsEncryption(cda) ||
        !SA_RequestLogicalDriveConfigurationBuffer(cda, logicalDrive)) {
        return 0;
    }
    const LogicalDriveRecord& record = cda->logical_drives[logicalDrive];
    if ((record.flags & kLdExists) == 0 ||
        !SA_RequestSenseLogicalDriveStatusBuffer(cda, logicalDrive)) {
        return 0;
    }
    const LogicalDriveStatusCopy& status = record.status;
    SA_DWORD word = 0;
    if ((status.encryption & 0x1) != 0) {
        word = (record.flags & 0x400) != 0 ? 0x1 : (status.encryption & 0x3Fu);
    }
    if (status.volatile_length >= 1052) {
        const SA_BYTE keys = status.volatile_keys;
        word |= static_cast<SA_DWORD>(keys & 0x1) << 8;
        word |= static_cast<SA_DWORD>((keys >> 1) & 0x1) << 10;
        const SA_BYTE state = (keys >> 2) & 0x7;
        word |= static_cast<SA_DWORD>(state >= 1 && state <= 4 ? state + 1 : 1) << 12;
    }
    return word;
}

SA_DWORD SA_GetLogicalDriveEncryptionInfo(PCDA cda, SA_WORD logicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_RequestArrayRecords(cda)) {
        return 0;
    }
    return _SA_LogicalDriveEncryptionWord(cda, logicalDrive);
}

SA_DWORD SA_GetEncryptedArrayDriveCount(PCDA cda) {
    SA_DWORD count = 0;
    for (SA_WORD array = SA_EnumerateControllerArrays(cda, SA_NONE); array != SA_NONE;
         array = SA_EnumerateControllerArrays(cda, array)) {
        for (SA_WORD ld = SA_EnumerateArrayLogicalDrives(cda, array, SA_NONE); ld != SA_NONE;
             ld = SA_EnumerateArrayLogicalDrives(cda, array, ld)) {
            if ((SA_GetLogicalDriveEncryptionInfo(cda, ld) & 0x1) != 0) {
                count += SA_GetArrayDriveCounts(cda, array) & 0xFF;
                break;
            }
        }
    }
    return count;
}

SA_DWORD SA_GetPhysicalDriveEncryptionInfo(PCDA cda, SA_WORD physicalDrive) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (physicalDrive >= kMaxPhysicalDrivesSupported || !SA_ControllerReportsDriveEncryption(cda) ||
        !SA_RequestIdentifyPhysicalDriveBuffer(cda, physicalDrive)) {
        return 0;
    }
    const IdentifyPhysicalDriveCopy& copy =
        cda->physical_drives[physicalDrive].identify_physical_drive_buffer;
    const SA_DWORD w = copy.encryption_word;
    const SA_BYTE b = static_cast<SA_BYTE>(copy.misc_flags & 0xFF);
    SA_DWORD info = w & 0x1;
    if ((w & 0x1) != 0 && (w & 0x20) != 0) {
        info |= 0x80;
    }
    info |= static_cast<SA_DWORD>((b >> 1) & 0x1) << 1;
    info |= ((w >> 6) & 0x1) << 3;
    info |= ((w >> 7) & 0x1) << 4;
    info |= ((w >> 8) & 0x1) << 2;
    return info;
}

SA_BYTE SA_GetControllerEncryptionMode(PCDA cda) {
    const SA_QWORD status = SA_GetControllerEncryptionStatus(cda);
    if ((status & 0x10) != 0) {
        return 1;
    }
    if ((status & 0x2) != 0) {
        return 2;
    }
    return (status & 0x8) != 0 ? 3 : 0;
}

SA_QWORD SA_GetControllerEncryptionKeyCacheSetting(PCDA cda) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (!SA_ControllerSupportsEncryption(cda) || !SA_RequestEncryptionPage1(cda) ||
        !SA_RequestIdentifyControllerBuffer(cda)) {
        return 0;
    }
    const SA_BYTE* page = cda->encryption_page1;
    const SA_DWORD flags = SA_Read32(page, 0);
    if ((flags & 0x1) == 0) {
        return 0;
    }
    SA_QWORD setting = 0;
    if ((flags & 0x2) != 0) {
        setting |= SA_Read16(page, 8);
    }
    if ((flags & 0x4) != 0) {
        setting |= static_cast<SA_QWORD>(SA_Read16(page, 14)) << 16;
    }
    if ((page[16] & 0x2) != 0) {
        setting |= 1ull << 62;
    }
    if ((SA_Read32(cda->identify_controller_buffer, IdentifyController::ENCRYPTION_FLAGS) &
         (1u << 10)) != 0) {
        setting |= 1ull << 63;
    }
    return setting;
}

SA_DWORD SA_GetEncryptionAccountPermissions(PCDA cda, SA_BYTE account) {
    SA_LOCK_CDA_OR_RETURN(cda, 0);
    if (account > 1 || (account == 1 && (SA_GetControllerEncryptionFeatureMask(cda) & 0x4) == 0) ||
        !SA_RequestEncryptionPage2(cda)) {
        return 0;
    }
    return SA_Read32(cda->encryption_page2, 20u + 20u * account);
}

void SA_GetControllerEncryptionRecoveryQuestion(PCDA cda, char* buffer, std::size_t size) {
    if (buffer == nullptr) {
        return;
    }
    std::memset(buffer, 0, size);
    SA_LOCK_CDA_OR_RETURN(cda, );
    if (size > 256 && (SA_GetControllerEncryptionFeatureMask(cda) & 0x2) != 0 &&
        SA_RequestEncryptionPage3(cda)) {
        std::memcpy(buffer, cda->encryption_page3, 256);
    }
}
