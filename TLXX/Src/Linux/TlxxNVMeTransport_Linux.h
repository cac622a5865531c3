// The way NVMe admin commands reach a drive. The pass-through queries build the command words
// and judge the answer; a transport only delivers one command and its data. The kernel's NVMe
// driver is the transport in use (NVME_IOCTL_ADMIN_CMD on the drive's device node, opened
// read-only); a recorded transport stands in for drives that are not there, serving answers
// recorded for exact command words and keeping every command it was sent.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace TLXX::Platform {

// The words of an admin command that reads data from the controller.
struct CNVMeAdminCommand {
    uint8_t m_Opcode = 0;
    uint32_t m_NamespaceId = 0;
    uint32_t m_Cdw10 = 0;
    uint32_t m_Cdw11 = 0;
    uint32_t m_DataLength = 0;

    bool operator==(const CNVMeAdminCommand&) const = default;
};

class INVMeTransport {
public:
    virtual ~INVMeTransport() = default;

    // Sends one command to the drive behind the device path and receives its data into the
    // buffer, which has room for the command's data length. Result 0, with the count of bytes the
    // drive answered with (never more than the data length); else an errno value: that of the
    // open when the device cannot be opened, that of the call when the command cannot be sent,
    // EIO when the drive completes it with an error status. The buffer's content is undefined
    // after a failure.
    virtual uint32_t ReadAdminData(const std::string& devicePath, const CNVMeAdminCommand& command,
                                   uint8_t* buffer, uint32_t& received) = 0;
};

// How long the kernel's driver lets one admin command run before it gives up on it (EINTR or
// an error status comes back then).
inline constexpr uint32_t ADMIN_COMMAND_TIMEOUT_MS = 10000;

// The kernel's NVMe driver. A device path below /dev is taken below the device root.
class CNVMeIoctlTransport : public INVMeTransport {
public:
    uint32_t ReadAdminData(const std::string& devicePath, const CNVMeAdminCommand& command,
                           uint8_t* buffer, uint32_t& received) override;
};

// Drives made of recorded answers. A command to a path that is not one of its drives fails as a
// missing device node does (ENOENT); a command for which nothing is recorded fails as a drive
// that rejects it (EIO). Any thread may use it.
class CRecordedNVMeTransport : public INVMeTransport {
public:
    struct CSentCommand {
        std::string m_DevicePath;
        CNVMeAdminCommand m_Command;
    };

    void AddDrive(const std::string& devicePath);
    // The data the drive answers a command with exactly these words; data shorter than the
    // command asks for is a short answer, longer data is cut to the command's length.
    void Serve(const std::string& devicePath, const CNVMeAdminCommand& command,
               std::vector<uint8_t> data);
    // The command with exactly these words fails with this errno value.
    void Fail(const std::string& devicePath, const CNVMeAdminCommand& command, uint32_t errorCode);

    std::vector<CSentCommand> SentCommands() const;

    uint32_t ReadAdminData(const std::string& devicePath, const CNVMeAdminCommand& command,
                           uint8_t* buffer, uint32_t& received) override;

private:
    struct CAnswer {
        std::string m_DevicePath;
        CNVMeAdminCommand m_Command;
        uint32_t m_ErrorCode = 0;
        std::vector<uint8_t> m_Data;
    };

    mutable std::mutex m_Lock;
    std::vector<std::string> m_Drives;
    std::vector<CAnswer> m_Answers;
    std::vector<CSentCommand> m_Sent;
};

// The transport the pass-through queries use; the kernel's unless replaced.
std::shared_ptr<INVMeTransport> GetNVMeTransport();

// Replaces the transport in use (null puts the kernel's back) and returns the one it replaced.
std::shared_ptr<INVMeTransport> SetNVMeTransport(std::shared_ptr<INVMeTransport> transport);

} // namespace TLXX::Platform
