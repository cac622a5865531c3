// Accessors of the NVMe data structures, the status texts of NVM Express revision 1.3, and the
// compile-time checks that keep every structure on the device's byte layout.
#include "TlxxNVMe.h"

#include <algorithm>
#include <iterator>
#include <type_traits>
#include <utility>

namespace TLXX {

// The layout the device writes; a member in the wrong place would read the wrong bytes.
#define VX_NVME_AT(type, field, offset) static_assert(offsetof(type, field) == (offset), #field)

static_assert(std::is_standard_layout_v<NVME_IDENTIFY_CONTROLLER> &&
              std::is_trivially_copyable_v<NVME_IDENTIFY_CONTROLLER>);
static_assert(std::is_standard_layout_v<NVME_IDENTIFY_NAMESPACE> &&
              std::is_trivially_copyable_v<NVME_IDENTIFY_NAMESPACE>);
static_assert(std::is_standard_layout_v<NVME_SMART_HEALTH_INFORMATION_LOG> &&
              std::is_trivially_copyable_v<NVME_SMART_HEALTH_INFORMATION_LOG>);
static_assert(std::is_standard_layout_v<NVME_ERROR_INFORMATION_LOG_ENTRY> &&
              std::is_trivially_copyable_v<NVME_ERROR_INFORMATION_LOG_ENTRY>);

static_assert(sizeof(NVME_LE16) == 2 && sizeof(NVME_LE32) == 4 && sizeof(NVME_LE64) == 8 &&
              sizeof(NVME_LE128) == 16 && alignof(NVME_LE128) == 1);
static_assert(sizeof(NVME_STATUS_FIELD) == 2);
static_assert(sizeof(NVME_IDENTIFY_LBA_FORMAT_DATA) == 4);

static_assert(sizeof(NVME_POWER_STATE_DESCRIPTOR) == 32);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, Flags, 3);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, ENLAT, 4);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, EXLAT, 8);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, ReadThroughput, 12);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, WriteLatency, 15);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, IDLP, 16);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, IdlePowerScale, 18);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, ACTP, 20);
VX_NVME_AT(NVME_POWER_STATE_DESCRIPTOR, ActivePower, 22);

static_assert(sizeof(NVME_IDENTIFY_CONTROLLER) == 4096);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, SN, 4);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, MN, 24);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, FR, 64);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, RAB, 72);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, CNTLID, 78);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, VER, 80);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, CTRATT, 96);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, FGUID, 112);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, ManagementInterface, 240);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, OACS, 256);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, NPSS, 263);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, WCTEMP, 266);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, HMPRE, 272);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, TNVMCAP, 280);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, UNVMCAP, 296);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, RPMBS, 312);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, KAS, 320);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, SANICAP, 328);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, SQES, 512);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, NN, 516);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, ONCS, 520);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, AWUN, 526);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, NVSCC, 530);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, ACWU, 532);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, SGLS, 536);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, SUBNQN, 768);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, Fabrics, 1792);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, PSD, 2048);
VX_NVME_AT(NVME_IDENTIFY_CONTROLLER, VS, 3072);

static_assert(sizeof(NVME_IDENTIFY_NAMESPACE) == 4096);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, NCAP, 8);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, NUSE, 16);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, NSFEAT, 24);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, NLBAF, 25);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, FLBAS, 26);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, DLFEAT, 33);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, NAWUN, 34);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, NOIOB, 46);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, NVMCAP, 48);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, NGUID, 104);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, EUI64, 120);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, LBAF, 128);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, Reserved1, 192);
VX_NVME_AT(NVME_IDENTIFY_NAMESPACE, VS, 384);

static_assert(sizeof(NVME_SMART_HEALTH_INFORMATION_LOG) == 512);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, CompositeTemperature, 1);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, AvailableSpare, 3);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, AvailableSpareThreshold, 4);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, PercentageUsed, 5);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, DataUnitsRead, 32);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, PowerOnHours, 128);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, ErrorInformationLogEntries, 176);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, WarningCompositeTemperatureTime, 192);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, CriticalCompositeTemperatureTime, 196);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, TemperatureSensor, 200);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, ThermalTransitionCount1, 216);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, ThermalTotalTime2, 228);
VX_NVME_AT(NVME_SMART_HEALTH_INFORMATION_LOG, Reserved1, 232);

static_assert(sizeof(NVME_ERROR_INFORMATION_LOG_ENTRY) == 64);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, SQID, 8);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, CMDID, 10);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, Status, 12);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, ParameterErrorLocation, 14);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, LBA, 16);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, NamespaceId, 24);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, VendorSpecificInfoAvailable, 28);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, CommandSpecificInfo, 32);
VX_NVME_AT(NVME_ERROR_INFORMATION_LOG_ENTRY, Reserved1, 40);

#undef VX_NVME_AT

namespace {

// The text buffers of the controller's text accessors: field width plus the terminating zero.
char gSerialNumber[sizeof NVME_IDENTIFY_CONTROLLER::SN + 1];
char gModelNumber[sizeof NVME_IDENTIFY_CONTROLLER::MN + 1];
char gFirmwareRevision[sizeof NVME_IDENTIFY_CONTROLLER::FR + 1];
char gSubsystemQualifiedName[sizeof NVME_IDENTIFY_CONTROLLER::SUBNQN + 1];

struct CStatusText {
    uint8_t m_Type;
    uint8_t m_Code;
    const char* m_Text;
};

// Status values by (status code type, status code), in ascending order. Generic and media
// statuses read "name: description", command-specific ones "name - commands that return it".
constexpr CStatusText StatusTexts[] = {
    {0, 0x00, "Successful Completion: The command completed successfully."},
    {0, 0x01, "Invalid Command Opcode: The associated command opcode field is not valid."},
    {0, 0x02,
     "Invalid Field in Command: An invalid or unsupported field specified in the command "
     "parameters."},
    {0, 0x03,
     "Command ID Conflict: The command identifier is already in use. Note: It is implementation "
     "specific how many commands are searched for a conflict."},
    {0, 0x04,
     "Data Transfer Error: Transferring the data or metadata associated with a command had an "
     "error."},
    {0, 0x05,
     "Commands Aborted due to Power Loss Notification: Indicates that the command was aborted "
     "due to a power loss notification."},
    {0, 0x06,
     "Internal Error: The command was not completed successfully due to an internal error. "
     "Details on the internal device error should be reported as an asynchronous event."},
    {0, 0x07,
     "Command Abort Requested: The command was aborted due to a Command Abort command being "
     "received that specified the Submission Queue Identifier and Command Identifier of this "
     "command."},
    {0, 0x08,
     "Command Aborted due to SQ Deletion: The command was aborted due to a Delete I/O "
     "Submission Queue request received for the Submission Queue to which the command was "
     "submitted."},
    {0, 0x09,
     "Command Aborted due to Failed Fused Command: The command was aborted due to the other "
     "command in a fused operation failing."},
    {0, 0x0A,
     "Command Aborted due to Missing Fused Command: The fused command was aborted due to the "
     "adjacent submission queue entry not containing a fused command that is the other command "
     "in a supported fused operation."},
    {0, 0x0B,
     "Invalid Namespace or Format: The namespace or the format of that namespace is invalid."},
    {0, 0x0C,
     "Command Sequence Error: The command was aborted due to a protocol violation in a "
     "multicommand sequence (e.g., a violation of the Security Send and Security Receive "
     "sequencing rules in the TCG Storage Synchronous Interface Communications protocol)."},
    {0, 0x0D,
     "Invalid SGL Segment Descriptor: The command includes an invalid SGL Last Segment or SGL "
     "Segment descriptor. This may occur when the SGL segment pointed to by an SGL Last Segment "
     "descriptor contains an SGL Segment descriptor or an SGL Last Segment descriptor. This may "
     "occur when an SGL Last Segment descriptor contains an invalid length (i.e., a length of "
     "zero or one that is not a multiple of 16)."},
    {0, 0x0E,
     "Invalid Number of SGL Descriptors: There is an SGL Last Segment descriptor or an SGL "
     "Segment descriptor in a location other than the last descriptor of a segment based on the "
     "length indicated."},
    {0, 0x0F,
     "Data SGL Length Invalid: This may occur if the length of a Data SGL is too short. This may "
     "occur if the length of a Data SGL is too long and the controller does not support SGL "
     "transfers longer than the amount of data to be transferred as indicated in the SGL Support "
     "field of the Identify Controller data structure."},
    {0, 0x10,
     "Metadata SGL Length Invalid: This may occur if the length of a Metadata SGL is too short. "
     "This may occur if the length of a Metadata SGL is too long and the controller does not "
     "support SGL transfers longer than the amount of data to be transferred as indicated in the "
     "SGL Support field of the Identify Controller data structure."},
    {0, 0x11,
     "SGL Descriptor Type Invalid: The type of an SGL Descriptor is a type that is not supported "
     "by the controller."},
    {0, 0x12,
     "Invalid Use of Controller Memory Buffer: The attempted use of the Controller Memory Buffer "
     "is not supported by the controller."},
    {0, 0x13,
     "PRP Offset Invalid: The Offset field for a PRP entry is invalid. This may occur when there "
     "is a PRP entry with a non-zero offset after the first entry or when the Offset field in any "
     "PRP entry is not dword aligned (i.e., bits 1:0 are not cleared to 00b)."},
    {0, 0x14,
     "Atomic Write Unit Exceeded: The length specified exceeds the atomic write unit size."},
    {0, 0x16,
     "SGL Offset Invalid: The offset specified in a descriptor is invalid. This may occur when "
     "using capsules for data transfers in NVMe over Fabrics implementations and an invalid "
     "offset in the capsule is specified."},
    {0, 0x17,
     "SGL Sub Type Invalid: The NVMe over Fabrics specific SGL sub type is not supported by the "
     "controller."},
    {0, 0x18,
     "Host Identifier Inconsistent Format: The NVM subsystem detected the simultaneous use of "
     "64-bit and 128-bit Host Identifier values on different controllers."},
    {0, 0x19, "Keep Alive Timeout Expired: The Keep Alive Timeout expired."},
    {0, 0x1A,
     "Keep Alive Timeout Invalid: The Keep Alive Timeout value specified is invalid. This may be "
     "due to an attempt to specify a value of 0h on a transport that requires the Keep Alive "
     "feature to be enabled. This may be due to the value specified being too large for the "
     "associated NVMe Transport as defined in the NVMe Transport binding specification."},
    {0, 0x1B,
     "Command Aborted due to Preempt and Abort: The command was aborted due to a Reservation "
     "Acquire command with the Reservation Acquire Action (RACQA) set to 010b (Preempt and "
     "Abort)."},
    {0, 0x1C,
     "Sanitize Failed: The most recent sanitize operation failed and no recovery action has "
     "been successfully completed."},
    {0, 0x1D,
     "Sanitize In Progress: The requested function (e.g., command) is prohibited while a "
     "sanitize operation is in progress."},
    {0, 0x1E,
     "SGL Data Block Granularity Invalid: The Address alignment or Length granularity for an "
     "SGL Data Block descriptor is invalid. This may occur when a controller supports dword "
     "granularity only and the lower two bits of the Address or Length are not cleared to 00b."},
    {0, 0x1F,
     "Command Not Supported for Queue in CMB: The implementation does not support submission of "
     "the command to a Submission Queue in the Controller Memory Buffer or command completion to "
     "a Completion Queue in the Controller Memory Buffer."},
    {0, 0x80,
     "LBA Out of Range: The command references an LBA that exceeds the size of the namespace."},
    {0, 0x81,
     "Capacity Exceeded: Execution of the command has caused the capacity of the namespace to "
     "be exceeded. This error occurs when the Namespace Utilization exceeds the Namespace "
     "Capacity."},
    {0, 0x82,
     "Namespace Not Ready: The namespace is not ready to be accessed. The Do Not Retry bit "
     "indicates whether re-issuing the command at a later time may succeed."},
    {0, 0x83,
     "Reservation Conflict: The command was aborted due to a conflict with a reservation held "
     "on the accessed namespace."},
    {0, 0x84,
     "Format In Progress: A Format NVM command is in progress on the namespace. The Do Not Retry "
     "bit shall be cleared to '0' to indicate that the command may succeed if it is "
     "resubmitted."},
    {1, 0x00, "Completion Queue Invalid - Create I/O Submission Queue"},
    {1, 0x01,
     "Invalid Queue Identifier - Create I/O Submission Queue, Create I/O Completion Queue, Delete "
     "I/O Completion Queue, Delete I/O Submission Queue"},
    {1, 0x02, "Invalid Queue Size - Create I/O Submission Queue, Create I/O Completion Queue"},
    {1, 0x03, "Abort Command Limit Exceeded - Abort"},
    {1, 0x05, "Asynchronous Event Request Limit Exceeded - Asynchronous Event Request"},
    {1, 0x06, "Invalid Firmware Slot - Firmware Commit"},
    {1, 0x07, "Invalid Firmware Image - Firmware Commit"},
    {1, 0x08, "Invalid Interrupt Vector - Create I/O Completion Queue"},
    {1, 0x09, "Invalid Log Page - Get Log Page"},
    {1, 0x0A, "Invalid Format - Format NVM"},
    {1, 0x0B, "Firmware Activation Requires Conventional Reset -Firmware Commit"},
    {1, 0x0C, "Invalid Queue Deletion - Delete I/O Completion Queue"},
    {1, 0x0D, "Feature Identifier Not Saveable - Set Features"},
    {1, 0x0E, "Feature Not Changeable - Set Features"},
    {1, 0x0F, "Feature Not Namespace Specific - Set Features"},
    {1, 0x10, "Firmware Activation Requires NVM Subsystem Reset - Firmware Commit"},
    {1, 0x11, "Firmware Activation Requires Reset - Firmware Commit"},
    {1, 0x12, "Firmware Activation Requires Maximum Time Violation - Firmware Commit"},
    {1, 0x13, "Firmware Activation Prohibited - Firmware Commit"},
    {1, 0x14, "Overlapping Range - Firmware Commit, Firmware Image Download, Set Features"},
    {1, 0x15, "Namespace Insufficient Capacity - Namespace Management"},
    {1, 0x16, "Namespace Identifier Unavailable - Namespace Management"},
    {1, 0x18, "Namespace Already Attached - Namespace Attachment"},
    {1, 0x19, "Namespace Is Private - Namespace Attachment"},
    {1, 0x1A, "Namespace Not Attached - Namespace Attachment"},
    {1, 0x1B, "Thin Provisioning Not Supported - Namespace Management"},
    {1, 0x1C, "Controller List Invalid - Namespace Attachment"},
    {1, 0x1D, "Device Self-test In Progress - Device Self-test"},
    {1, 0x1E, "Boot Partition Write Prohibited - Firmware Commit"},
    {1, 0x1F, "Invalid Controller Identifier - Virtualization Management"},
    {1, 0x20, "Invalid Secondary Controller State - Virtualization Management"},
    {1, 0x21, "Invalid Number of Controller Resources - Virtualization Management"},
    {1, 0x22, "Invalid Resource Identifier - Virtualization Management"},
    {1, 0x80, "Conflicting Attributes - Dataset Management, Read, Write"},
    {1, 0x81, "Invalid Protection Information - Compare, Read, Write, Write Zeroes"},
    {1, 0x82,
     "Attempted Write to Read Only Range - Dataset Management, Write, Write Uncorrectable, Write "
     "Zeroes"},
    {2, 0x80, "Write Fault: The write data could not be committed to the media."},
    {2, 0x81, "Unrecovered Read Error: The read data could not be recovered from the media."},
    {2, 0x82,
     "End-to-end Guard Check Error: The command was aborted due to an end-to-end guard check "
     "failure."},
    {2, 0x83,
     "End-to-end Application Tag Check Error: The command was aborted due to an end-to-end "
     "application tag check failure."},
    {2, 0x84,
     "End-to-end Reference Tag Check Error: The command was aborted due to an end-to-end "
     "reference tag check failure."},
    {2, 0x85, "Compare Failure: The command failed due to a miscompare during a Compare command."},
    {2, 0x86,
     "Access Denied: Access to the namespace and/or LBA range is denied due to lack of access "
     "rights. Refer to the appropriate security specification (e.g., TCG Storage Interface "
     "Interactions Specification)."},
    {2, 0x87,
     "Deallocated or Unwritten Logical Block: The command failed due to an attempt to read from "
     "or verify an LBA range containing a deallocated or unwritten logical block."},
};

constexpr bool StatusTextsAscend() {
    for (size_t i = 1; i < std::size(StatusTexts); ++i) {
        const auto& before = StatusTexts[i - 1];
        const auto& after = StatusTexts[i];
        if (before.m_Type > after.m_Type ||
            (before.m_Type == after.m_Type && before.m_Code >= after.m_Code)) {
            return false;
        }
    }
    return true;
}
static_assert(std::size(StatusTexts) == 80 && StatusTextsAscend());

uint64_t BlockSize(uint8_t lbads) {
    return lbads >= 9 && lbads < 64 ? uint64_t{1} << lbads : 0;
}

} // namespace

bool NVME_STATUS_FIELD::SuccessfulCompletion() const {
    return SC() == 0 && SCT() == 0;
}

const char* NVME_STATUS_FIELD::sStatusCode() const {
    const uint8_t type = SCT();
    const uint16_t code = SC();
    const auto* found =
        std::lower_bound(std::begin(StatusTexts), std::end(StatusTexts), std::make_pair(type, code),
                         [](const CStatusText& entry, const std::pair<uint8_t, uint16_t>& key) {
                             return entry.m_Type < key.first ||
                                    (entry.m_Type == key.first && entry.m_Code < key.second);
                         });
    if (found == std::end(StatusTexts) || found->m_Type != type || found->m_Code != code) {
        return "?";
    }
    return found->m_Text;
}

const char* NVME_STATUS_FIELD::sStatusCodeType() const {
    switch (SCT()) {
    case 0:
        return "Generic Command Status";
    case 1:
        return "Command Specific Status";
    case 2:
        return "Media and Data Integrity Errors";
    default:
        return "?";
    }
}

uint64_t NVME_IDENTIFY_LBA_FORMAT_DATA::LBASize() const {
    return BlockSize(LBADS());
}

const char* NVME_IDENTIFY_LBA_FORMAT_DATA::sRelativePerformance() const {
    static constexpr const char* texts[] = {"Best", "Better", "Good", "Degraded"};
    return texts[RP()];
}

uint64_t NVME_IDENTIFY_NAMESPACE::LBASize() const {
    const uint8_t format = FLBAS & 0x0F;
    return format > NLBAF ? 0 : LBAF[format].LBASize();
}

uint64_t NVME_IDENTIFY_NAMESPACE::Capacity() const {
    if (NVMCAP.Low != 0) {
        return NVMCAP.Low;
    }
    const uint64_t blocks = NSZE != 0 ? NSZE.Get() : NCAP.Get();
    return blocks * LBASize();
}

uint64_t
NVME_IDENTIFY_CONTROLLER::Capacity(const NVME_IDENTIFY_NAMESPACE* identifyNamespace) const {
    if (TNVMCAP.Low != 0) {
        return TNVMCAP.Low;
    }
    return identifyNamespace == nullptr ? 0 : identifyNamespace->Capacity();
}

char* NVME_IDENTIFY_CONTROLLER::TrimString(char* destination, const uint8_t* source,
                                           uint16_t count) {
    for (uint16_t i = 0; i < count; ++i) {
        const uint8_t byte = source[i];
        if (byte == 0) {
            destination[i] = 0;
        } else if (byte < 0x20) {
            destination[i] = ' ';
        } else if (byte == '"' || byte >= 0x7F) {
            destination[i] = '_';
        } else {
            destination[i] = static_cast<char>(byte);
        }
    }
    destination[count] = 0;
    for (size_t end = count; end > 0 && destination[end - 1] == ' '; --end) {
        destination[end - 1] = 0;
    }
    return destination;
}

const char* NVME_IDENTIFY_CONTROLLER::sSerialNumber() const {
    return TrimString(gSerialNumber, SN, sizeof SN);
}

const char* NVME_IDENTIFY_CONTROLLER::sModelNumber() const {
    return TrimString(gModelNumber, MN, sizeof MN);
}

const char* NVME_IDENTIFY_CONTROLLER::sFirmwareRevision() const {
    return TrimString(gFirmwareRevision, FR, sizeof FR);
}

const char* NVME_IDENTIFY_CONTROLLER::sNVMSubsystemNVMeQualifiedName() const {
    return TrimString(gSubsystemQualifiedName, SUBNQN, sizeof SUBNQN);
}

} // namespace TLXX
