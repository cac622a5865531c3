// Tests of the NVMe data structures: fields read from the bytes a device writes at the offsets of
// the NVMe specification, capacities and block sizes, cleaned texts, and the status texts.
#include "TlxxNVMe.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

using namespace TLXX;

namespace {

// Raw device data: bytes are placed at the NVMe offsets, then copied into the
// structure the way a pass-through query copies them.
template <typename T>
class CDeviceData {
public:
    CDeviceData() : m_Bytes(sizeof(T), 0) {}

    CDeviceData& Put(size_t offset, uint64_t value, size_t width) {
        for (size_t i = 0; i < width; ++i) {
            m_Bytes.at(offset + i) = static_cast<uint8_t>(value >> (8 * i));
        }
        return *this;
    }
    CDeviceData& PutText(size_t offset, const std::string& bytes) {
        std::memcpy(&m_Bytes.at(offset), bytes.data(), bytes.size());
        return *this;
    }
    T Structure() const {
        T structure;
        std::memcpy(&structure, m_Bytes.data(), sizeof(T));
        return structure;
    }

private:
    std::vector<uint8_t> m_Bytes;
};

// A namespace with NVMCAP 0, NSZE 1000, NLBAF 1 and LBADS 12 for format 1.
CDeviceData<NVME_IDENTIFY_NAMESPACE> Namespace(uint8_t flbas) {
    CDeviceData<NVME_IDENTIFY_NAMESPACE> data;
    data.Put(0, 1000, 8).Put(25, 1, 1).Put(26, flbas, 1);
    data.Put(128, 9u << 16, 4);  // format 0: 512-byte blocks
    data.Put(132, 12u << 16, 4); // format 1: 4096-byte blocks
    return data;
}

NVME_STATUS_FIELD Status(uint16_t raw) {
    NVME_STATUS_FIELD status{};
    status.Raw.Set(raw);
    return status;
}

NVME_STATUS_FIELD Status(uint8_t type, uint8_t code) {
    return Status(static_cast<uint16_t>(type << 9 | code << 1));
}

} // namespace

TEST(NVMeNamespace, BlockSizeAndCapacityFollowTheFormatInUse) {
    const NVME_IDENTIFY_NAMESPACE format1 = Namespace(1).Structure();
    EXPECT_EQ(format1.NSZE, 1000u);
    EXPECT_EQ(format1.LBASize(), 4096u);
    EXPECT_EQ(format1.Capacity(), 1000u * 4096u);

    const NVME_IDENTIFY_NAMESPACE format0 = Namespace(0x10).Structure();
    EXPECT_EQ(format0.LBASize(), 512u) << "bit 4 of FLBAS is not part of the index";
    EXPECT_EQ(format0.Capacity(), 512000u);

    const NVME_IDENTIFY_NAMESPACE beyond = Namespace(2).Structure();
    EXPECT_EQ(beyond.LBASize(), 0u);
    EXPECT_EQ(beyond.Capacity(), 0u);
}

TEST(NVMeNamespace, CapacityPrefersNVMCAPAndFallsBackToNCAP) {
    EXPECT_EQ(Namespace(1).Put(48, 123456789012ull, 8).Put(56, 7, 8).Structure().Capacity(),
              123456789012ull);
    EXPECT_EQ(Namespace(1).Put(0, 0, 8).Put(8, 500, 8).Structure().Capacity(), 500u * 4096u);
    EXPECT_EQ(Namespace(1).Put(0, 0, 8).Structure().Capacity(), 0u);
}

TEST(NVMeLBAFormat, BlockSizeNeedsAtLeast512Bytes) {
    const struct {
        uint32_t m_Raw;
        uint64_t m_Size;
        const char* m_Performance;
    } cases[] = {
        {8u << 16, 0, "Best"},
        {9u << 16 | 1u << 24, 512, "Better"},
        {12u << 16 | 8 | 2u << 24, 4096, "Good"},
        {16u << 16 | 3u << 24 | 0xFCu << 24, 65536, "Degraded"},
    };
    for (const auto& c : cases) {
        NVME_IDENTIFY_LBA_FORMAT_DATA format{};
        format.Raw.Set(c.m_Raw);
        EXPECT_EQ(format.LBASize(), c.m_Size) << std::hex << c.m_Raw;
        EXPECT_STREQ(format.sRelativePerformance(), c.m_Performance) << std::hex << c.m_Raw;
    }
    NVME_IDENTIFY_LBA_FORMAT_DATA format{};
    format.Raw.Set(0x02'0C'0008);
    EXPECT_EQ(format.MS(), 8u);
    EXPECT_EQ(format.LBADS(), 12u);
    EXPECT_EQ(format.RP(), 2u);
}

TEST(NVMeController, CapacityPrefersTNVMCAPThenTheNamespace) {
    CDeviceData<NVME_IDENTIFY_CONTROLLER> data;
    const NVME_IDENTIFY_NAMESPACE ns = Namespace(1).Structure();
    EXPECT_EQ(data.Structure().Capacity(nullptr), 0u);
    EXPECT_EQ(data.Structure().Capacity(&ns), 4096000u);
    data.Put(280, 0x0102030405060708ull, 8).Put(288, 0xFF, 8);
    EXPECT_EQ(data.Structure().Capacity(&ns), 0x0102030405060708ull);
}

TEST(NVMeController, TextsAreCleanedAndTrimmed) {
    const struct {
        std::string m_Field;
        std::string m_Text;
    } models[] = {
        {"ABC" + std::string(37, ' '), "ABC"},
        {std::string(40, ' '), ""},
        {"Model\tX\"1\xC3\x7F" + std::string(30, ' '), "Model X_1__"},
        {"AB" + std::string(1, '\0') + "CD" + std::string(35, ' '), "AB"},
        {"  lead  \x01\x1F" + std::string(30, ' '), "  lead"},
        {std::string(40, 'M'), std::string(40, 'M')},
    };
    for (const auto& m : models) {
        const NVME_IDENTIFY_CONTROLLER controller =
            CDeviceData<NVME_IDENTIFY_CONTROLLER>().PutText(24, m.m_Field).Structure();
        EXPECT_EQ(controller.sModelNumber(), m.m_Text);
    }
    const NVME_IDENTIFY_CONTROLLER controller =
        CDeviceData<NVME_IDENTIFY_CONTROLLER>()
            .PutText(4, "S3X\x09NA0K\"12\xC3" + std::string(10, ' '))
            .PutText(64, "1.2.3   ")
            .PutText(768, "nqn.2014.08.org.nvmexpress:uuid:" + std::string(224, 'u'))
            .Structure();
    EXPECT_STREQ(controller.sSerialNumber(), "S3X NA0K_12_");
    EXPECT_STREQ(controller.sFirmwareRevision(), "1.2.3");
    EXPECT_EQ(std::string(controller.sNVMSubsystemNVMeQualifiedName()).size(), 256u);
}

TEST(NVMeController, EachTextAccessorReusesItsOneBuffer) {
    const NVME_IDENTIFY_CONTROLLER first =
        CDeviceData<NVME_IDENTIFY_CONTROLLER>().PutText(24, "first").Structure();
    const NVME_IDENTIFY_CONTROLLER second =
        CDeviceData<NVME_IDENTIFY_CONTROLLER>().PutText(24, "second").Structure();
    const char* text = first.sModelNumber();
    EXPECT_EQ(second.sModelNumber(), text);
    EXPECT_STREQ(text, "second");
    EXPECT_NE(static_cast<const void*>(first.sSerialNumber()), static_cast<const void*>(text));
}

TEST(NVMeStatusField, SuccessDependsOnCodeAndTypeOnly) {
    EXPECT_TRUE(Status(0x0000).SuccessfulCompletion());
    EXPECT_TRUE(Status(0x0001).SuccessfulCompletion());
    EXPECT_TRUE(Status(0xC001).SuccessfulCompletion());
    EXPECT_FALSE(Status(0x0002).SuccessfulCompletion());
    EXPECT_FALSE(Status(0x0200).SuccessfulCompletion());

    const NVME_STATUS_FIELD status = Status(0xC000 | 2 << 9 | 0x81 << 1 | 1);
    EXPECT_TRUE(status.P());
    EXPECT_EQ(status.SC(), 0x81);
    EXPECT_EQ(status.SCT(), 2);
    EXPECT_TRUE(status.M());
    EXPECT_TRUE(status.DNR());
}

TEST(NVMeStatusField, TextsFollowTypeAndCode) {
    const struct {
        uint8_t m_Type, m_Code;
        const char* m_Text;
    } cases[] = {
        {0, 0x00, "Successful Completion: The command completed successfully."},
        {1, 0x03, "Abort Command Limit Exceeded - Abort"},
        {2, 0x80, "Write Fault: The write data could not be committed to the media."},
        {1, 0x0B, "Firmware Activation Requires Conventional Reset -Firmware Commit"},
        {0, 0x84,
         "Format In Progress: A Format NVM command is in progress on the namespace. The Do Not "
         "Retry bit shall be cleared to '0' to indicate that the command may succeed if it is "
         "resubmitted."},
        {0, 0x15, "?"},
        {1, 0x04, "?"},
        {1, 0x17, "?"},
        {0, 0x20, "?"},
        {2, 0x00, "?"},
        {3, 0x00, "?"},
        {7, 0x80, "?"},
    };
    for (const auto& c : cases) {
        EXPECT_STREQ(Status(c.m_Type, c.m_Code).sStatusCode(), c.m_Text)
            << int(c.m_Type) << "/" << std::hex << int(c.m_Code);
    }
    const char* types[] = {"Generic Command Status",
                           "Command Specific Status",
                           "Media and Data Integrity Errors",
                           "?",
                           "?",
                           "?",
                           "?",
                           "?"};
    for (uint8_t type = 0; type < 8; ++type) {
        EXPECT_STREQ(Status(type, 0).sStatusCodeType(), types[type]);
    }
}

TEST(NVMeStatusField, CoversEightyStatusesInTheSpecificationsShape) {
    int covered = 0;
    for (uint8_t type = 0; type < 8; ++type) {
        for (unsigned code = 0; code < 256; ++code) {
            const std::string text = Status(type, static_cast<uint8_t>(code)).sStatusCode();
            if (text == "?") {
                continue;
            }
            ++covered;
            EXPECT_LT(type, 3);
            EXPECT_NE(text.find(type == 1 ? " -" : ": "), std::string::npos) << text;
        }
    }
    EXPECT_EQ(covered, 80);
}

TEST(NVMeLogPages, FieldsReadFromTheirOffsets) {
    const NVME_SMART_HEALTH_INFORMATION_LOG health =
        CDeviceData<NVME_SMART_HEALTH_INFORMATION_LOG>()
            .Put(0, 0x05, 1)
            .Put(1, 310, 2)
            .Put(3, 97, 1)
            .Put(5, 12, 1)
            .Put(128, 43210, 8)
            .Put(214, 330, 2)
            .Structure();
    EXPECT_EQ(health.CriticalWarning(),
              NVME_SMART_HEALTH_INFORMATION_LOG::WARNING_AVAILABLE_SPARE |
                  NVME_SMART_HEALTH_INFORMATION_LOG::WARNING_RELIABILITY_DEGRADED);
    EXPECT_EQ(health.CompositeTemperature, 310u);
    EXPECT_EQ(health.AvailableSpare, 97u);
    EXPECT_EQ(health.PercentageUsed, 12u);
    EXPECT_EQ(health.PowerOnHours.Low, 43210u);
    EXPECT_EQ(health.TemperatureSensor[7], 330u);

    const NVME_ERROR_INFORMATION_LOG_ENTRY entry = CDeviceData<NVME_ERROR_INFORMATION_LOG_ENTRY>()
                                                       .Put(0, 9, 8)
                                                       .Put(8, 3, 2)
                                                       .Put(12, 2 << 9 | 0x81 << 1, 2)
                                                       .Put(14, 5 << 8 | 0x2C, 2)
                                                       .Put(16, 0x1122334455667788ull, 8)
                                                       .Put(24, 1, 4)
                                                       .Structure();
    EXPECT_EQ(entry.ErrorCount, 9u);
    EXPECT_EQ(entry.SQID, 3u);
    EXPECT_STREQ(entry.Status.sStatusCode(),
                 "Unrecovered Read Error: The read data could not be recovered from the media.");
    EXPECT_EQ(entry.ErrorByte(), 0x2C);
    EXPECT_EQ(entry.ErrorBit(), 5);
    EXPECT_EQ(entry.LBA, 0x1122334455667788ull);
    EXPECT_EQ(entry.NamespaceId, 1u);
}

TEST(NVMeController, PowerStateDescriptorsReadFromTheirOffsets) {
    const size_t psd1 = 2048 + 32;
    const NVME_IDENTIFY_CONTROLLER controller = CDeviceData<NVME_IDENTIFY_CONTROLLER>()
                                                    .Put(psd1, 2500, 2)
                                                    .Put(psd1 + 3, 0x3, 1)
                                                    .Put(psd1 + 4, 16, 4)
                                                    .Put(psd1 + 12, 0xE1, 1)
                                                    .Put(psd1 + 18, 0x80, 1)
                                                    .Put(psd1 + 22, 0x45, 1)
                                                    .Structure();
    const NVME_POWER_STATE_DESCRIPTOR& state = controller.PSD[1];
    EXPECT_EQ(state.MP, 2500u);
    EXPECT_TRUE(state.MXPS() && state.NOPS());
    EXPECT_EQ(state.ENLAT, 16u);
    EXPECT_EQ(state.RRT(), 1u);
    EXPECT_EQ(state.IPS(), 2u);
    EXPECT_EQ(state.APW(), 5u);
    EXPECT_EQ(state.APS(), 1u);
}

TEST(NVMeStructures, AssignmentCopiesEveryByte) {
    CDeviceData<NVME_IDENTIFY_CONTROLLER> data;
    for (size_t i = 0; i < 4096; ++i) {
        data.Put(i, (i * 7 + 3) & 0xFF, 1);
    }
    const NVME_IDENTIFY_CONTROLLER source = data.Structure();
    NVME_IDENTIFY_CONTROLLER copy{};
    copy = source;
    EXPECT_EQ(std::memcmp(&copy, &source, sizeof copy), 0);
}
