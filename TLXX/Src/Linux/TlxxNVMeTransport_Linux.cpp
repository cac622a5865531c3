// NVMe admin commands through the kernel's NVMe driver, and the recorded stand-in.
//
// Queries open the device node read-only: the kernel allows admin commands on a read-only
// descriptor to a process that may administer the system, and a query never needs to write.
#include "TlxxNVMeTransport_Linux.h"

#include "TlxxNativeHandle_Linux.h"
#include "TlxxSystemRoots_Linux.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <linux/nvme_ioctl.h>
#include <sys/ioctl.h>

namespace TLXX::Platform {
namespace {

std::mutex gTransportLock;

std::shared_ptr<INVMeTransport>& Transport() {
    static std::shared_ptr<INVMeTransport> transport = std::make_shared<CNVMeIoctlTransport>();
    return transport;
}

} // namespace

uint32_t CNVMeIoctlTransport::ReadAdminData(const std::string& devicePath,
                                            const CNVMeAdminCommand& command, uint8_t* buffer,
                                            uint32_t& received) {
    const std::filesystem::path path = GetSystemRoots().DevicePath(devicePath);
    const CNativeHandle device(open(path.c_str(), O_RDONLY | O_CLOEXEC));
    if (!device.IsSet()) {
        return static_cast<uint32_t>(errno);
    }
    nvme_admin_cmd request{};
    request.opcode = command.m_Opcode;
    request.nsid = command.m_NamespaceId;
    request.cdw10 = command.m_Cdw10;
    request.cdw11 = command.m_Cdw11;
    request.addr = reinterpret_cast<uintptr_t>(buffer);
    request.data_len = command.m_DataLength;
    // The callers hold their locks across a query; a drive that does not answer must not keep
    // them for the driver's default of a minute.
    request.timeout_ms = ADMIN_COMMAND_TIMEOUT_MS;
    const int status = ioctl(device.Get(), NVME_IOCTL_ADMIN_CMD, &request);
    if (status < 0) {
        return static_cast<uint32_t>(errno);
    }
    if (status > 0) {
        return EIO;
    }
    received = command.m_DataLength;
    return 0;
}

void CRecordedNVMeTransport::AddDrive(const std::string& devicePath) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Drives.push_back(devicePath);
}

void CRecordedNVMeTransport::Serve(const std::string& devicePath, const CNVMeAdminCommand& command,
                                   std::vector<uint8_t> data) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Answers.push_back({devicePath, command, 0, std::move(data)});
}

void CRecordedNVMeTransport::Fail(const std::string& devicePath, const CNVMeAdminCommand& command,
                                  uint32_t errorCode) {
    std::lock_guard<std::mutex> guard(m_Lock);
    m_Answers.push_back({devicePath, command, errorCode, {}});
}

std::vector<CRecordedNVMeTransport::CSentCommand> CRecordedNVMeTransport::SentCommands() const {
    std::lock_guard<std::mutex> guard(m_Lock);
    return m_Sent;
}

uint32_t CRecordedNVMeTransport::ReadAdminData(const std::string& devicePath,
                                               const CNVMeAdminCommand& command, uint8_t* buffer,
                                               uint32_t& received) {
    std::lock_guard<std::mutex> guard(m_Lock);
    if (std::find(m_Drives.begin(), m_Drives.end(), devicePath) == m_Drives.end()) {
        return ENOENT;
    }
    m_Sent.push_back({devicePath, command});
    const auto answer = std::find_if(m_Answers.begin(), m_Answers.end(), [&](const CAnswer& a) {
        return a.m_DevicePath == devicePath && a.m_Command == command;
    });
    if (answer == m_Answers.end()) {
        return EIO;
    }
    if (answer->m_ErrorCode != 0) {
        return answer->m_ErrorCode;
    }
    received = static_cast<uint32_t>(std::min<size_t>(answer->m_Data.size(), command.m_DataLength));
    if (received > 0) {
        std::memcpy(buffer, answer->m_Data.data(), received);
    }
    return 0;
}

std::shared_ptr<INVMeTransport> GetNVMeTransport() {
    std::lock_guard<std::mutex> guard(gTransportLock);
    return Transport();
}

std::shared_ptr<INVMeTransport> SetNVMeTransport(std::shared_ptr<INVMeTransport> transport) {
    std::lock_guard<std::mutex> guard(gTransportLock);
    std::shared_ptr<INVMeTransport> previous = Transport();
    Transport() = transport ? std::move(transport) : std::make_shared<CNVMeIoctlTransport>();
    return previous;
}

} // namespace TLXX::Platform
