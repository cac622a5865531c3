// Discovery: the controller descriptors, the controller's LUN reports and the descriptors of the
// devices behind it.
#include "sysc_info.h"

#include "Linux/ScDiscovery_Linux.h"
#include "sysc_ciss.h"
#include "sysc_common.h"
#include "sysc_csmi.h"
#include "sysc_debug.h"
#include "sysc_frames.h"

#include <cstring>
#include <string>

namespace {

constexpr std::size_t INSTANCE_ID_SIZE = 200;
constexpr std::size_t DEVICE_NODE_SIZE = 260;
constexpr std::size_t DRIVER_VERSION_SIZE = 32;
constexpr SA_DWORD REPORT_ENTRY_SIZE = 24;

enum class StatusProbe { NONE, CPQCSMI, CSMIALL };

// The drivers whose controllers the library drives. The CISS family's drivers leave the driver
// image empty.
struct SupportedDriver {
    const char* service; // the kernel's driver name in upper case
    SA_WORD protocol;
    const char* image;
    StatusProbe probe;
};

constexpr SupportedDriver SUPPORTED_DRIVERS[] = {
    {"AACRAID", SC_PROTOCOL_AAC, "aacraid", StatusProbe::NONE},
    {"SMARTPQI", SC_PROTOCOL_PQI, "smartpqi", StatusProbe::CSMIALL},
    {"HPSA", SC_PROTOCOL_CISS, "", StatusProbe::CPQCSMI},
};

const SupportedDriver* FindDriver(const char* service) {
    for (const SupportedDriver& driver : SUPPORTED_DRIVERS) {
        if (std::strcmp(driver.service, service) == 0) {
            return &driver;
        }
    }
    return nullptr;
}

SA_DWORD ReadBigEndian32(const SA_BYTE* at) {
    return (static_cast<SA_DWORD>(at[0]) << 24) | (static_cast<SA_DWORD>(at[1]) << 16) |
           (static_cast<SA_DWORD>(at[2]) << 8) | static_cast<SA_DWORD>(at[3]);
}

SA_DWORD ProbeStatus(const char* node, StatusProbe probe) {
    if (probe == StatusProbe::NONE) {
        return 0;
    }
    SC_HANDLE handle = nullptr;
    if (_SC_OpenDevice(node, &handle, false) != 0) {
        return 0;
    }
    SA_BYTE reply[ScFrame::CONTROLLER_STATUS_SIZE] = {};
    const SA_DWORD result = probe == StatusProbe::CPQCSMI
                                ? _SC_CpqCsmiGetControllerStatus(handle, reply)
                                : _SC_CsmiGetControllerStatus(handle, reply);
    _SC_CloseHandle(handle);
    return result == 0 ? _SC_ControllerStatusWord(reply) : 0;
}

DeviceDescriptor* BuildControllerDescriptor(const char* instanceId) {
    char node[DEVICE_NODE_SIZE] = {};
    char service[DEVICE_NODE_SIZE] = {};
    if (!_SC_GetDeviceInterfacePath(instanceId, 0, node, sizeof(node)) ||
        !_SC_GetDriverServiceName(instanceId, service, sizeof(service))) {
        return nullptr;
    }
    const SupportedDriver* driver = FindDriver(service);
    if (driver == nullptr) {
        return nullptr;
    }
    SA_QWORD pciIdentifiers = 0;
    SA_QWORD pciLocation = 0;
    _SC_GetPciIdentifiers(instanceId, &pciIdentifiers);
    _SC_GetPciLocation(instanceId, &pciLocation);
    char slotKind = 'S';
    SA_DWORD slotNumber = 0;
    _SC_GetSlot(instanceId, &slotKind, &slotNumber);

    SA_BYTE address[SC_ADDRESS_SIZE] = {};
    address[3] = SC_ADDRESS_CONTROLLER;
    if (driver->protocol == SC_PROTOCOL_AAC &&
        !_SC_GetAacControllerAddress(node, address, sizeof(address))) {
        return nullptr;
    }
    char version[DRIVER_VERSION_SIZE] = {};
    __GetDriverVersion(instanceId, version, sizeof(version));
    const SA_DWORD status = ProbeStatus(node, driver->probe);
    const SA_WORD variant = 0;

    const std::string instanceText(instanceId, _SC_StrNLen(instanceId, INSTANCE_ID_SIZE - 1));
    const std::string nodeText(node);
    const std::string imageText(driver->image);
    const std::string versionText(version);
    const std::size_t computed =
        93 + instanceText.size() + nodeText.size() + imageText.size() + versionText.size();
    _SC_DebugPrint(2, 0, "DeviceDescriptor length = %zu\n", computed);
    if (computed > 0xFFFF) {
        SC_REPORT_ASSERTION_IN("_SC_GetControllerDescriptorList",
                               "descriptor_total_length <= (size_t)((SA_WORD)-1)",
                               "DeviceDescriptor too long\n");
        return nullptr;
    }
    CDescriptorBuilder builder;
    builder.Text(SC_TAG_INSTANCE_ID, instanceText)
        .Text(SC_TAG_DEVICE_NODE, nodeText)
        .Word(SC_TAG_PROTOCOL_TYPE, driver->protocol)
        .Bytes(SC_TAG_PROTOCOL_ADDRESS, address, sizeof(address))
        .Word(SC_TAG_DEVICE_KIND, SC_KIND_CONTROLLER)
        .Word(SC_TAG_INDEX, 0xFFFF)
        .Text(SC_TAG_DRIVER_IMAGE, imageText)
        .Text(SC_TAG_DRIVER_VERSION, versionText)
        .Word(SC_TAG_DRIVER_VARIANT, variant)
        .DWord(SC_TAG_CONTROLLER_STATUS, status)
        .QWord(SC_TAG_PCI_IDENTIFIERS, pciIdentifiers)
        .QWord(SC_TAG_PCI_LOCATION, pciLocation)
        .Bytes(SC_TAG_SLOT_KIND, &slotKind, 1)
        .DWord(SC_TAG_SLOT_NUMBER, slotNumber);
    if (builder.Length() != computed) {
        SC_REPORT_ASSERTION_IN("_SC_GetControllerDescriptorList",
                               "(descriptor_buffer + descriptor_total_length) == "
                               "NEXT_DESCRIPTOR_ENTRY(descriptor_entry)",
                               "Allocated descriptor size does not match actual size\n");
        return nullptr;
    }
    return builder.Finish();
}

// Sends one LUN report, growing the buffer once when the list does not fit.
SA_BYTE* ReportLuns(const DeviceDescriptor* controller, SA_BYTE opcode, SA_BYTE format,
                    SA_DWORD size, SA_INT32 timeout) {
    SA_BYTE cdb[12] = {opcode, format, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0};
    auto* buffer = static_cast<SA_BYTE*>(SC_MALLOC(size));
    for (int attempt = 0; buffer != nullptr; ++attempt) {
        std::memset(buffer, 0, size);
        cdb[6] = static_cast<SA_BYTE>(size >> 24);
        cdb[7] = static_cast<SA_BYTE>(size >> 16);
        cdb[8] = static_cast<SA_BYTE>(size >> 8);
        cdb[9] = static_cast<SA_BYTE>(size);
        SC_SCSI_REQUEST request;
        request.direction = SC_DIRECTION_IN;
        request.timeout = timeout;
        request.command_block = cdb;
        request.command_block_length = sizeof(cdb);
        request.data_buffer = buffer;
        request.data_length = size;
        // A CHECK CONDITION brings no report, however the transport fared.
        if (_SC_SendScsiCommand(controller, &request) != 0 || request.scsi_status != 0) {
            break;
        }
        const SA_QWORD needed = static_cast<SA_QWORD>(ReadBigEndian32(buffer)) + 8;
        if (needed <= size || attempt > 0) {
            return buffer;
        }
        if (needed > 0xFFFFFFFF) {
            break;
        }
        size = static_cast<SA_DWORD>(needed);
        SC_FREE(buffer);
        buffer = static_cast<SA_BYTE*>(SC_MALLOC(size));
    }
    SC_FREE(buffer);
    return nullptr;
}

SA_DWORD EntryCount(const SA_BYTE* report) {
    return ReadBigEndian32(report) / REPORT_ENTRY_SIZE;
}

const SA_BYTE* Entry(const SA_BYTE* report, SA_DWORD index) {
    return report + 8 + index * REPORT_ENTRY_SIZE;
}

SA_WORD LogicalNumber(const SA_BYTE* entry) {
    return static_cast<SA_WORD>(entry[0] | (entry[1] << 8));
}

// A copy of the controller's descriptor patched in place: address flags, LUN, kind and index.
// The LUN and the kind stay the controller's when none is given.
DeviceDescriptor* PatchedCopy(const DeviceDescriptor* controller, SA_BYTE flags, const SA_BYTE* lun,
                              const SA_WORD* kind, SA_WORD index) {
    DeviceDescriptor* copy = _SC_CopyDescriptor(controller);
    if (copy == nullptr) {
        return nullptr;
    }
    SA_BYTE address[SC_ADDRESS_SIZE] = {};
    _SC_GetDescriptorEntry(copy, SC_TAG_PROTOCOL_ADDRESS, address, sizeof(address));
    address[3] = flags;
    if (lun != nullptr) {
        std::memcpy(address + 4, lun, 8);
    }
    _SC_SetDescriptorEntry(copy, SC_TAG_PROTOCOL_ADDRESS, address, sizeof(address));
    if (kind != nullptr) {
        _SC_SetDescriptorEntry(copy, SC_TAG_DEVICE_KIND, kind, sizeof(*kind));
    }
    _SC_SetDescriptorEntry(copy, SC_TAG_INDEX, &index, sizeof(index));
    return copy;
}

DeviceDescriptor* FoundLogicalDrive(const DeviceDescriptor* controller, const SA_BYTE* entry,
                                    SA_WORD number) {
    const SA_WORD kind = entry[4] == 1 ? SC_KIND_REMOTE_VOLUME : SC_KIND_LOGICAL_DRIVE;
    return PatchedCopy(controller, SC_ADDRESS_CONTROLLER | SC_ADDRESS_LOGICAL, entry, &kind,
                       number);
}

DeviceDescriptor* UnreportedLogicalDrive(const DeviceDescriptor* controller, SA_WORD number) {
    const SA_BYTE lun[8] = {
        static_cast<SA_BYTE>(number), static_cast<SA_BYTE>(number >> 8), 0, 0, 0x40, 0, 0, 0};
    const SA_WORD kind = SC_KIND_LOGICAL_DRIVE;
    return PatchedCopy(controller, SC_ADDRESS_CONTROLLER | SC_ADDRESS_LOGICAL, lun, &kind, number);
}

void Append(DescriptorList* list, DeviceDescriptor* descriptor) {
    if (descriptor != nullptr) {
        _SC_DescriptorListAppend(list, descriptor);
    }
}

} // namespace

DescriptorList* _SC_CreateControllerDescriptorList() {
    DescriptorList* list = _SC_DescriptorListCreate();
    if (list != nullptr) {
        _SC_GetControllerDescriptorList(list);
    }
    return list;
}

void _SC_GetControllerDescriptorList(DescriptorList* list) {
    if (list == nullptr) {
        return;
    }
    for (const StorageCore::Platform::CPciFunction& function :
         StorageCore::Platform::BoundPciFunctions()) {
        if (function.address.size() >= INSTANCE_ID_SIZE) {
            continue;
        }
        Append(list, BuildControllerDescriptor(function.address.c_str()));
    }
}

SA_DWORD _SC_ControllerStatusWord(const SA_BYTE* reply) {
    switch (ScFrame::GetDWord(reply + 28)) {
    case 1:
        return 0;
    case 2:
        return 0x10000 + ScFrame::GetWord(reply + 36);
    case 3:
        return 0x20000;
    case 4:
        return 0x30000;
    default:
        return 0x40000;
    }
}

SA_BYTE* _SC_ReportLogicalLuns(const DeviceDescriptor* controller) {
    return ReportLuns(controller, 0xC2, 0x01, 512, 0);
}

SA_BYTE* _SC_ReportPhysicalLuns(const DeviceDescriptor* controller) {
    return ReportLuns(controller, 0xC3, 0x02, 776, 1000);
}

SA_WORD _SC_PhysicalDeviceKind(const SA_BYTE* entry) {
    const SA_BYTE type = entry[16];
    switch (type) {
    case 5:
        return 5;
    case 6:
        return 4;
    case 7:
        return 8;
    case 8:
        return 6;
    default:
        if (type >= 10) {
            return 7;
        }
        return (entry[17] & 1) != 0 ? 3 : 2;
    }
}

SA_WORD _SC_PhysicalDriveNumber(const SA_BYTE* entry) {
    if (entry[16] == 7) {
        return entry[0];
    }
    if ((entry[3] & 0x3F) == 0) {
        return static_cast<SA_WORD>(((entry[7] & 0x3F) - 1) * 256 + entry[6]);
    }
    return 0;
}

DescriptorList* _SC_GetLogicalDriveDescriptors(const DeviceDescriptor* controller,
                                               const SA_WORD* numbers, SA_WORD count) {
    DescriptorList* list = _SC_DescriptorListCreate();
    if (list == nullptr || count == 0 || numbers == nullptr) {
        return list;
    }
    SA_BYTE* report = _SC_ReportLogicalLuns(controller);
    if (report == nullptr) {
        return list;
    }
    const SA_DWORD entries = EntryCount(report);
    for (SA_WORD k = 0; k < count; ++k) {
        const SA_BYTE* found = nullptr;
        for (SA_DWORD i = 0; i < entries && found == nullptr; ++i) {
            if (LogicalNumber(Entry(report, i)) == numbers[k]) {
                found = Entry(report, i);
            }
        }
        Append(list, found != nullptr ? FoundLogicalDrive(controller, found, numbers[k])
                                      : UnreportedLogicalDrive(controller, numbers[k]));
    }
    SC_FREE(report);
    return list;
}

DeviceDescriptor* _SC_GetLogicalDriveDescriptor(const DeviceDescriptor* controller,
                                                SA_WORD number) {
    return UnreportedLogicalDrive(controller, number);
}

DescriptorList* _SC_GetAllLogicalDriveDescriptors(const DeviceDescriptor* controller) {
    DescriptorList* list = _SC_DescriptorListCreate();
    SA_BYTE* report = list != nullptr ? _SC_ReportLogicalLuns(controller) : nullptr;
    if (report == nullptr) {
        return list;
    }
    const SA_DWORD entries = EntryCount(report);
    for (SA_DWORD i = 0; i < entries; ++i) {
        const SA_BYTE* entry = Entry(report, i);
        Append(list, FoundLogicalDrive(controller, entry, LogicalNumber(entry)));
    }
    SC_FREE(report);
    return list;
}

DescriptorList* _SC_GetPhysicalDeviceDescriptors(const DeviceDescriptor* controller) {
    DescriptorList* list = _SC_DescriptorListCreate();
    SA_WORD kind = 0;
    if (list == nullptr ||
        _SC_GetDescriptorEntry(controller, SC_TAG_DEVICE_KIND, &kind, sizeof(kind)) != 0 ||
        kind != SC_KIND_CONTROLLER) {
        return list;
    }
    SA_BYTE* report = _SC_ReportPhysicalLuns(controller);
    if (report == nullptr) {
        return list;
    }
    const SA_DWORD entries = EntryCount(report);
    for (SA_DWORD i = 0; i < entries; ++i) {
        const SA_BYTE* entry = Entry(report, i);
        const SA_WORD entryKind = _SC_PhysicalDeviceKind(entry);
        Append(list, PatchedCopy(controller, SC_ADDRESS_CONTROLLER | SC_ADDRESS_PHYSICAL, entry,
                                 &entryKind, _SC_PhysicalDriveNumber(entry)));
    }
    SC_FREE(report);
    return list;
}

DescriptorList* _SC_GetDevicesByTypeDescriptors(const DeviceDescriptor* controller,
                                                const SA_WORD* numbers, SA_WORD count,
                                                const SA_BYTE* types, SA_WORD typeCount) {
    DescriptorList* list = _SC_DescriptorListCreate();
    if (list == nullptr || count == 0 || numbers == nullptr) {
        return list;
    }
    SA_BYTE* report = _SC_ReportPhysicalLuns(controller);
    if (report == nullptr) {
        return list;
    }
    const SA_DWORD entries = EntryCount(report);
    const auto typeWanted = [&](SA_BYTE type) {
        for (SA_WORD t = 0; types != nullptr && t < typeCount; ++t) {
            if (types[t] == type) {
                return true;
            }
        }
        return false;
    };
    for (SA_WORD k = 0; k < count; ++k) {
        DeviceDescriptor* descriptor = nullptr;
        for (SA_DWORD i = 0; i < entries && descriptor == nullptr; ++i) {
            const SA_BYTE* entry = Entry(report, i);
            if (!typeWanted(entry[16]) || _SC_PhysicalDriveNumber(entry) != numbers[k]) {
                continue;
            }
            const SA_WORD kind = _SC_PhysicalDeviceKind(entry);
            const SA_BYTE flags =
                kind == 5 ? SC_ADDRESS_PHYSICAL : SC_ADDRESS_CONTROLLER | SC_ADDRESS_PHYSICAL;
            descriptor = PatchedCopy(controller, flags, entry, &kind, numbers[k]);
            if (descriptor == nullptr) {
                break;
            }
        }
        if (descriptor == nullptr) {
            descriptor = PatchedCopy(controller, SC_ADDRESS_PHYSICAL, nullptr, nullptr, numbers[k]);
        }
        Append(list, descriptor);
    }
    SC_FREE(report);
    return list;
}

DescriptorList* _SC_GetPhysicalDriveDescriptors(const DeviceDescriptor* controller,
                                                const SA_WORD* numbers, SA_WORD count) {
    static const SA_BYTE drives[] = {1, 2};
    return _SC_GetDevicesByTypeDescriptors(controller, numbers, count, drives, 2);
}

DescriptorList* _SC_GetEnclosureDescriptors(const DeviceDescriptor* controller,
                                            const SA_WORD* numbers, SA_WORD count) {
    static const SA_BYTE enclosures[] = {6};
    return _SC_GetDevicesByTypeDescriptors(controller, numbers, count, enclosures, 1);
}

std::size_t _SC_TrimText(char* destination, std::size_t destinationSize, const char* text,
                         std::size_t maximum) {
    if (destination == nullptr || text == nullptr) {
        return 0;
    }
    const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    const std::size_t length = _SC_StrNLen(text, maximum);
    std::size_t first = 0;
    while (first < length && blank(text[first])) {
        ++first;
    }
    std::size_t last = length;
    while (last > first && blank(text[last - 1])) {
        --last;
    }
    const std::size_t count = last - first < destinationSize ? last - first : destinationSize;
    std::memcpy(destination, text + first, count);
    return count;
}

DescriptorList* _SC_CreateOtherAdapterDescriptorList() {
    DescriptorList* list = _SC_DescriptorListCreate();
    if (list != nullptr) {
        _SC_GetOtherAdapterDescriptorList(list);
    }
    return list;
}

void _SC_GetOtherAdapterDescriptorList(DescriptorList* list) {
    if (list == nullptr) {
        return;
    }
    for (const StorageCore::Platform::CPciFunction& function :
         StorageCore::Platform::StorageAdapterFunctions()) {
        const char* instanceId = function.address.c_str();
        char node[DEVICE_NODE_SIZE] = {};
        char service[DEVICE_NODE_SIZE] = {};
        if (function.address.size() >= INSTANCE_ID_SIZE ||
            !_SC_GetDeviceInterfacePath(instanceId, 0, node, sizeof(node)) ||
            !_SC_GetDriverServiceName(instanceId, service, sizeof(service)) ||
            FindDriver(service) != nullptr) {
            continue;
        }
        // Linux's drivers of other adapters answer no CSMI request, so every other adapter is
        // one of kind 14, reached by no protocol of the library's.
        char version[DRIVER_VERSION_SIZE] = {};
        __GetDriverVersion(instanceId, version, sizeof(version));
        SA_QWORD pciIdentifiers = 0;
        SA_QWORD pciLocation = 0;
        _SC_GetPciIdentifiers(instanceId, &pciIdentifiers);
        _SC_GetPciLocation(instanceId, &pciLocation);
        char slotKind = 'S';
        SA_DWORD slotNumber = 0;
        if (!_SC_GetSlot(instanceId, &slotKind, &slotNumber)) {
            slotKind = 'U';
        }
        char description[128] = {};
        __GetDeviceDescription(instanceId, description, sizeof(description));
        const SA_BYTE address[SC_ADDRESS_SIZE] = {};
        CDescriptorBuilder builder;
        builder.Text(SC_TAG_INSTANCE_ID, function.address)
            .Text(SC_TAG_DEVICE_NODE, node)
            .Word(SC_TAG_PROTOCOL_TYPE, SC_PROTOCOL_AAC)
            .Bytes(SC_TAG_PROTOCOL_ADDRESS, address, sizeof(address))
            .Word(SC_TAG_DEVICE_KIND, SC_KIND_OTHER_ADAPTER)
            .DWord(SC_TAG_INDEX, 0);
        if (version[0] != 0) {
            builder.Text(SC_TAG_DRIVER_VERSION, version);
        }
        if (description[0] != 0) {
            builder.Text(SC_TAG_DESCRIPTION, description);
        }
        builder.DWord(SC_TAG_CONTROLLER_STATUS, 0)
            .QWord(SC_TAG_PCI_IDENTIFIERS, pciIdentifiers)
            .QWord(SC_TAG_PCI_LOCATION, pciLocation)
            .Bytes(SC_TAG_SLOT_KIND, &slotKind, 1)
            .DWord(SC_TAG_SLOT_NUMBER, slotNumber);
        Append(list, builder.Finish());
    }
}
