// Tests of the NVMe pass-through queries against recorded drives: the exact admin command words
// each query sends, answers copied whole, short answers and failures that leave the caller's
// structure untouched; and the kernel transport's errors for device nodes that are missing or
// are not NVMe devices.
#include "FixtureTree.h"
#include "Linux/TlxxNVMeTransport_Linux.h"
#include "TlxxNVMe.h"
#include "TraceTestSupport.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <functional>
#include <memory>
#include <vector>

using namespace TLXX;
using Platform::CNVMeAdminCommand;
using Platform::CRecordedNVMeTransport;

namespace {

constexpr const char* Drive = "/dev/nvme0";

// Bytes 0, 1, 2, ... so that a copy from the wrong place or of the wrong length shows.
std::vector<uint8_t> Pattern(size_t length, uint8_t first = 0) {
    std::vector<uint8_t> data(length);
    for (size_t i = 0; i < length; ++i) {
        data[i] = static_cast<uint8_t>(first + i * 7);
    }
    return data;
}

// Puts a recorded drive in place of the kernel's driver for one test.
class NVMeQuery : public ::testing::Test {
protected:
    void SetUp() override {
        m_Drive = std::make_shared<CRecordedNVMeTransport>();
        m_Drive->AddDrive(Drive);
        m_Previous = Platform::SetNVMeTransport(m_Drive);
    }
    void TearDown() override { Platform::SetNVMeTransport(m_Previous); }

    std::shared_ptr<CRecordedNVMeTransport> m_Drive;
    std::shared_ptr<Platform::INVMeTransport> m_Previous;
};

// One query: the command words it must send, the size of the caller's structure, and the call
// with the structure at the given place.
struct CQuery {
    const char* m_Name;
    CNVMeAdminCommand m_Command;
    size_t m_Length; // bytes the caller's structure takes
    std::function<uint32_t(uint8_t*)> m_Run;
};

std::vector<CQuery> Queries() {
    uint32_t unusedCount = 0;
    return {
        {"Identify Controller",
         {0x06, 0, 0x01, 0, 4096},
         4096,
         [](uint8_t* target) {
             return NVMeStorageQueryPropertyIdentifyController(
                 Drive, reinterpret_cast<NVME_IDENTIFY_CONTROLLER*>(target));
         }},
        {"Identify Namespace 1",
         {0x06, 1, 0x00, 0, 4096},
         4096,
         [](uint8_t* target) {
             return NVMeStorageQueryPropertyIdentifyNamespace(
                 Drive, reinterpret_cast<NVME_IDENTIFY_NAMESPACE*>(target));
         }},
        {"SMART / Health log",
         {0x02, 0xFFFFFFFF, 0x007F0002, 0, 512},
         512,
         [](uint8_t* target) {
             return NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo(
                 Drive, reinterpret_cast<NVME_SMART_HEALTH_INFORMATION_LOG*>(target));
         }},
        {"vendor log CAh",
         {0x02, 0xFFFFFFFF, 0x007F00CA, 0, 512},
         512,
         [](uint8_t* target) {
             return NVMeStorageQueryPropertyGetVendorSpecificLogPage(Drive, 0xCA, target);
         }},
        {"Error Information log",
         {0x02, 0xFFFFFFFF, 0x03FF0001, 0, 4096},
         4096,
         [unusedCount](uint8_t* target) mutable {
             return NVMeStorageQueryPropertyGetLogPageErrorInfo(
                 Drive, unusedCount, reinterpret_cast<NVME_ERROR_INFORMATION_LOG_ENTRY*>(target));
         }},
    };
}

// The caller's memory, filled with ABh so that anything a query writes, and how far, shows.
struct CTarget {
    CTarget() { std::memset(m_Bytes, 0xAB, sizeof(m_Bytes)); }
    bool Untouched() const {
        for (const uint8_t byte : m_Bytes) {
            if (byte != 0xAB) {
                return false;
            }
        }
        return true;
    }
    alignas(8) uint8_t m_Bytes[4096 + 64];
};

} // namespace

TEST_F(NVMeQuery, SendsTheAdminCommandWordsAndCopiesTheWholeAnswer) {
    for (const CQuery& query : Queries()) {
        SCOPED_TRACE(query.m_Name);
        const std::vector<uint8_t> page = Pattern(query.m_Command.m_DataLength, 3);
        m_Drive->Serve(Drive, query.m_Command, page);
        CTarget target;
        ASSERT_EQ(query.m_Run(target.m_Bytes), 0u);

        const auto sent = m_Drive->SentCommands();
        ASSERT_FALSE(sent.empty());
        EXPECT_EQ(sent.back().m_DevicePath, Drive);
        const CNVMeAdminCommand& command = sent.back().m_Command;
        EXPECT_EQ(command.m_Opcode, query.m_Command.m_Opcode);
        EXPECT_EQ(command.m_NamespaceId, query.m_Command.m_NamespaceId);
        EXPECT_EQ(command.m_Cdw10, query.m_Command.m_Cdw10);
        EXPECT_EQ(command.m_Cdw11, query.m_Command.m_Cdw11);
        EXPECT_EQ(command.m_DataLength, query.m_Command.m_DataLength);

        EXPECT_EQ(std::memcmp(target.m_Bytes, page.data(), query.m_Length), 0);
        EXPECT_EQ(target.m_Bytes[query.m_Length], 0xAB) << "written past the structure";
    }
    EXPECT_EQ(m_Drive->SentCommands().size(), Queries().size());
}

TEST_F(NVMeQuery, ShortAnswerGivesBadLengthAndLeavesTheStructureAlone) {
    for (const CQuery& query : Queries()) {
        if (query.m_Command.m_Cdw10 == 0x03FF0001) {
            continue; // an error log of any length is whole entries
        }
        SCOPED_TRACE(query.m_Name);
        m_Drive->Serve(Drive, query.m_Command,
                       Pattern(query.m_Command.m_DataLength == 4096 ? 512 : 511));
        CTarget target;
        EXPECT_EQ(query.m_Run(target.m_Bytes), NVME_QUERY_BAD_LENGTH);
        EXPECT_TRUE(target.Untouched());
    }
}

TEST_F(NVMeQuery, ErrorLogCountsTheWholeEntriesAnswered) {
    const CNVMeAdminCommand errorLog = {0x02, 0xFFFFFFFF, 0x03FF0001, 0, 4096};
    m_Drive->Serve(Drive, errorLog, Pattern(3 * 64 + 10, 1));
    NVME_ERROR_INFORMATION_LOG_ENTRY entries[64];
    std::memset(entries, 0, sizeof(entries));
    uint32_t count = 99;
    ASSERT_EQ(NVMeStorageQueryPropertyGetLogPageErrorInfo(Drive, count, entries), 0u);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(std::memcmp(entries, Pattern(3 * 64, 1).data(), 3 * 64), 0);
}

TEST_F(NVMeQuery, FailuresGiveTheirErrorAndLeaveTheCallersDataAlone) {
    const CNVMeAdminCommand identify = {0x06, 0, 0x01, 0, 4096};
    const CNVMeAdminCommand errorLog = {0x02, 0xFFFFFFFF, 0x03FF0001, 0, 4096};
    m_Drive->Fail(Drive, identify, EACCES);
    m_Drive->Fail(Drive, errorLog, EACCES);

    CTarget target;
    auto* controller = reinterpret_cast<NVME_IDENTIFY_CONTROLLER*>(target.m_Bytes);
    EXPECT_EQ(NVMeStorageQueryPropertyIdentifyController(Drive, controller), uint32_t{EACCES});
    EXPECT_EQ(NVMeStorageQueryPropertyIdentifyController("/dev/nvme7", controller),
              uint32_t{ENOENT});
    // Nothing recorded for namespace 1: the drive rejects the command.
    EXPECT_EQ(NVMeStorageQueryPropertyIdentifyNamespace(
                  Drive, reinterpret_cast<NVME_IDENTIFY_NAMESPACE*>(target.m_Bytes)),
              uint32_t{EIO});
    EXPECT_EQ(NVMeStorageQueryPropertyIdentifyController(nullptr, controller), uint32_t{EINVAL});
    EXPECT_EQ(NVMeStorageQueryPropertyIdentifyController(Drive, nullptr), uint32_t{EINVAL});
    EXPECT_TRUE(target.Untouched());

    uint32_t count = 5;
    auto* entries = reinterpret_cast<NVME_ERROR_INFORMATION_LOG_ENTRY*>(target.m_Bytes);
    EXPECT_EQ(NVMeStorageQueryPropertyGetLogPageErrorInfo(Drive, count, entries), uint32_t{EACCES});
    EXPECT_EQ(count, 5u);
    EXPECT_TRUE(target.Untouched());
}

// The log pages say why they failed under flag 1; every query shows its path and result under 2.
TEST_F(NVMeQuery, TracesEntryExitAndTheLogPagesFailures) {
    TlxTests::OpenTrace trace("vxbasex=0x3\n");
    TlxTests::RingLines ring;
    m_Drive->Serve(Drive, {0x02, 0xFFFFFFFF, 0x007F0002, 0, 512}, Pattern(511));
    m_Drive->Fail(Drive, {0x02, 0xFFFFFFFF, 0x007F00CA, 0, 512}, EIO);
    m_Drive->Fail(Drive, {0x06, 0, 0x01, 0, 4096}, EACCES);
    CTarget target;
    EXPECT_EQ(NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo(
                  Drive, reinterpret_cast<NVME_SMART_HEALTH_INFORMATION_LOG*>(target.m_Bytes)),
              NVME_QUERY_BAD_LENGTH);
    EXPECT_EQ(NVMeStorageQueryPropertyGetVendorSpecificLogPage(Drive, 0xCA, target.m_Bytes),
              uint32_t{EIO});
    EXPECT_EQ(NVMeStorageQueryPropertyIdentifyController(
                  Drive, reinterpret_cast<NVME_IDENTIFY_CONTROLLER*>(target.m_Bytes)),
              uint32_t{EACCES});

    const std::string path(Drive);
    EXPECT_EQ(ring.Count("ENTER NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo (" + path + ")"),
              1u);
    EXPECT_EQ(
        ring.Count("LEAVE NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo (" + path + ") -> 24"),
        1u);
    EXPECT_EQ(ring.Count("GetLogPageSMARTHealthInfo - ProtocolData Offset/Length not valid.\n"),
              1u);
    EXPECT_EQ(ring.Count("GetVendorSpecificLogPage: DeviceIoControl failed. Error Code " +
                         std::to_string(EIO) + "."),
              1u);
    EXPECT_EQ(ring.Count("LEAVE NVMeStorageQueryPropertyIdentifyController (" + path + ") -> " +
                         std::to_string(EACCES)),
              1u);
    EXPECT_EQ(ring.Count("**F0001**"), 2u) << "Identify writes no failure line";
    EXPECT_EQ(ring.Count("**F0002**"), 6u);
}

TEST(NVMeKernelTransport, ReportsMissingAndNonNVMeDeviceNodes) {
    CFixtureTree tree;
    tree.Write("dev/nvme0", "not a device\n");
    tree.Install();
    ASSERT_NE(
        std::dynamic_pointer_cast<Platform::CNVMeIoctlTransport>(Platform::GetNVMeTransport()),
        nullptr);
    CTarget target;
    auto* controller = reinterpret_cast<NVME_IDENTIFY_CONTROLLER*>(target.m_Bytes);
    EXPECT_EQ(NVMeStorageQueryPropertyIdentifyController("/dev/nvme9", controller),
              uint32_t{ENOENT});
    EXPECT_EQ(NVMeStorageQueryPropertyIdentifyController("/dev/nvme0", controller),
              uint32_t{ENOTTY});
    EXPECT_TRUE(target.Untouched());
}
