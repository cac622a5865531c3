// NVMe pass-through queries: the admin command words of Identify and Get Log Page, and the check
// that the drive's answer fills the caller's structure before anything is copied into it.
//
// Answers are received into a buffer of the query's own, so a failed or short answer never
// leaves half a structure behind in the caller's memory. Every query is traced on entry and exit
// with its device path; the SMART / Health and vendor log pages also trace why they failed.
#include "TlxxNVMe.h"

#include "Linux/TlxxNVMeTransport_Linux.h"
#include "TlxxModule.h"

#include "TlxTrace.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstring>
#include <string>

namespace TLXX {
namespace {

using Platform::CNVMeAdminCommand;

constexpr uint8_t NVME_ADMIN_GET_LOG_PAGE = 0x02;
constexpr uint8_t NVME_ADMIN_IDENTIFY = 0x06;
constexpr uint32_t NVME_CNS_NAMESPACE = 0x00;
constexpr uint32_t NVME_CNS_CONTROLLER = 0x01;
constexpr uint32_t NVME_NAMESPACE_ALL = 0xFFFFFFFF;
constexpr uint8_t NVME_LOG_ERROR_INFORMATION = 0x01;
constexpr uint8_t NVME_LOG_SMART_HEALTH = 0x02;

constexpr uint32_t IDENTIFY_LENGTH = 4096;
constexpr uint32_t LOG_PAGE_LENGTH = 512;
constexpr uint32_t ERROR_LOG_LENGTH = 4096;

static_assert(sizeof(NVME_IDENTIFY_CONTROLLER) == IDENTIFY_LENGTH);
static_assert(sizeof(NVME_IDENTIFY_NAMESPACE) == IDENTIFY_LENGTH);
static_assert(sizeof(NVME_SMART_HEALTH_INFORMATION_LOG) == LOG_PAGE_LENGTH);
static_assert(64 * sizeof(NVME_ERROR_INFORMATION_LOG_ENTRY) == ERROR_LOG_LENGTH);

using CAnswerBuffer = std::array<uint8_t, 4096>;

constexpr unsigned TRACE_QUERY_FAILURE = 0x1;
constexpr unsigned TRACE_ENTER_LEAVE = 0x2;

// Runs a query between its ENTER and LEAVE trace lines, which name the public query.
template <class Query>
uint32_t Traced(const char* name, unsigned line, const char* devicePath, Query query) {
    const char* path = devicePath != nullptr ? devicePath : "";
    const std::string function = std::string("TLXX::") + name;
    if (TLX_MODULE.GetTrcPoints() & TRACE_ENTER_LEAVE) {
        TLX::Internals::TraceRecord(TRACE_ENTER_LEAVE, TLX_MODULE, __FILE__, function.c_str(), line,
                                    "ENTER %s (%s)", name, path);
    }
    const uint32_t result = query();
    if (TLX_MODULE.GetTrcPoints() & TRACE_ENTER_LEAVE) {
        TLX::Internals::TraceRecord(TRACE_ENTER_LEAVE, TLX_MODULE, __FILE__, function.c_str(), line,
                                    "LEAVE %s (%s) -> %d", name, path, result);
    }
    return result;
}

// A failure line of the log-page queries that trace their failures (failureName not null); it
// names the public query, whose name is "NVMeStorageQueryProperty" and the failure name.
template <class... A>
void TraceFailure(const char* failureName, unsigned line, const char* fmt, const A&... args) {
    if (failureName != nullptr && (TLX_MODULE.GetTrcPoints() & TRACE_QUERY_FAILURE)) {
        const std::string function = std::string("TLXX::NVMeStorageQueryProperty") + failureName;
        TLX::Internals::TraceRecord(TRACE_QUERY_FAILURE, TLX_MODULE, __FILE__, function.c_str(),
                                    line, fmt, failureName, args...);
    }
}

CNVMeAdminCommand Identify(uint32_t cns, uint32_t namespaceId) {
    CNVMeAdminCommand command;
    command.m_Opcode = NVME_ADMIN_IDENTIFY;
    command.m_NamespaceId = namespaceId;
    command.m_Cdw10 = cns;
    command.m_DataLength = IDENTIFY_LENGTH;
    return command;
}

// Get Log Page: the number of dwords to read, less one, is split into NUMDL (bits 16 to 31 of
// CDW10) and NUMDU (bits 0 to 15 of CDW11).
CNVMeAdminCommand GetLogPage(uint8_t logId, uint32_t length) {
    const uint32_t dwords = length / 4 - 1;
    CNVMeAdminCommand command;
    command.m_Opcode = NVME_ADMIN_GET_LOG_PAGE;
    command.m_NamespaceId = NVME_NAMESPACE_ALL;
    command.m_Cdw10 = logId | ((dwords & 0xFFFF) << 16);
    command.m_Cdw11 = dwords >> 16;
    command.m_DataLength = length;
    return command;
}

uint32_t Send(const char* devicePath, const CNVMeAdminCommand& command, CAnswerBuffer& buffer,
              uint32_t& received) {
    received = 0;
    const uint32_t result =
        Platform::GetNVMeTransport()->ReadAdminData(devicePath, command, buffer.data(), received);
    received = std::min(received, command.m_DataLength);
    return result;
}

// Sends the command and copies exactly the structure's length, when the drive answered with
// that much. The kernel reports a failed open and a failed command alike, as the call's error.
uint32_t QueryBlock(const char* devicePath, const CNVMeAdminCommand& command, void* target,
                    const char* failureName = nullptr) {
    if (devicePath == nullptr || target == nullptr) {
        return EINVAL;
    }
    CAnswerBuffer buffer{};
    uint32_t received = 0;
    if (const uint32_t result = Send(devicePath, command, buffer, received); result != 0) {
        TraceFailure(failureName, __LINE__, "%s: DeviceIoControl failed. Error Code %d.\n", result);
        return result;
    }
    if (received < command.m_DataLength) {
        TraceFailure(failureName, __LINE__, "%s - ProtocolData Offset/Length not valid.\n");
        return NVME_QUERY_BAD_LENGTH;
    }
    std::memcpy(target, buffer.data(), command.m_DataLength);
    return 0;
}

} // namespace

uint32_t NVMeStorageQueryPropertyIdentifyController(const char* devicePath,
                                                    NVME_IDENTIFY_CONTROLLER* identifyController) {
    return Traced("NVMeStorageQueryPropertyIdentifyController", __LINE__, devicePath, [&] {
        return QueryBlock(devicePath, Identify(NVME_CNS_CONTROLLER, 0), identifyController);
    });
}

uint32_t NVMeStorageQueryPropertyIdentifyNamespace(const char* devicePath,
                                                   NVME_IDENTIFY_NAMESPACE* identifyNamespace) {
    return Traced("NVMeStorageQueryPropertyIdentifyNamespace", __LINE__, devicePath, [&] {
        return QueryBlock(devicePath, Identify(NVME_CNS_NAMESPACE, 1), identifyNamespace);
    });
}

uint32_t NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo(
    const char* devicePath, NVME_SMART_HEALTH_INFORMATION_LOG* smartHealthInfo) {
    return Traced("NVMeStorageQueryPropertyGetLogPageSMARTHealthInfo", __LINE__, devicePath, [&] {
        return QueryBlock(devicePath, GetLogPage(NVME_LOG_SMART_HEALTH, LOG_PAGE_LENGTH),
                          smartHealthInfo, "GetLogPageSMARTHealthInfo");
    });
}

uint32_t NVMeStorageQueryPropertyGetLogPageErrorInfo(const char* devicePath, uint32_t& entryCount,
                                                     NVME_ERROR_INFORMATION_LOG_ENTRY* entries) {
    return Traced("NVMeStorageQueryPropertyGetLogPageErrorInfo", __LINE__, devicePath, [&] {
        if (devicePath == nullptr || entries == nullptr) {
            return uint32_t{EINVAL};
        }
        CAnswerBuffer buffer{};
        uint32_t received = 0;
        const CNVMeAdminCommand command = GetLogPage(NVME_LOG_ERROR_INFORMATION, ERROR_LOG_LENGTH);
        if (const uint32_t result = Send(devicePath, command, buffer, received); result != 0) {
            return result;
        }
        std::memcpy(entries, buffer.data(), received);
        entryCount = static_cast<uint32_t>(received / sizeof(NVME_ERROR_INFORMATION_LOG_ENTRY));
        return uint32_t{0};
    });
}

uint32_t NVMeStorageQueryPropertyGetVendorSpecificLogPage(const char* devicePath, uint8_t pageId,
                                                          void* buffer) {
    return Traced("NVMeStorageQueryPropertyGetVendorSpecificLogPage", __LINE__, devicePath, [&] {
        return QueryBlock(devicePath, GetLogPage(pageId, LOG_PAGE_LENGTH), buffer,
                          "GetVendorSpecificLogPage");
    });
}

} // namespace TLXX
