// Device descriptors: the self-contained byte record that names a controller or a device behind
// it, and the lists that hold them.
//
// Layout: bytes 0-1 the record's total length (little-endian, counting these two bytes, so never
// above 65,535), then entries from byte 2 (FIRST_DESCRIPTOR_ENTRY), each a one-byte tag, a
// little-endian 16-bit data length and the data; the next entry starts right behind the data
// (NEXT_DESCRIPTOR_ENTRY). Entries are found by a linear walk, the first of a tag counts, texts
// carry no terminating zero, and entries never change size once written.
//
// A descriptor is one heap block freed with _SC_FreeDescriptor, or with the list that holds it.
#pragma once

#include "sysc_types.h"

#include <string>
#include <vector>

struct DeviceDescriptor;
struct DescriptorList;
struct DescriptorListIterator;

// Entry tags.
inline constexpr SA_BYTE SC_TAG_INSTANCE_ID = 0;      // text, at most 199 characters
inline constexpr SA_BYTE SC_TAG_DEVICE_NODE = 1;      // text, at most 259 characters
inline constexpr SA_BYTE SC_TAG_PROTOCOL_TYPE = 2;    // 16 bits
inline constexpr SA_BYTE SC_TAG_PROTOCOL_ADDRESS = 3; // 16 bytes
inline constexpr SA_BYTE SC_TAG_DEVICE_KIND = 5;      // 16 bits
inline constexpr SA_BYTE SC_TAG_INDEX = 6;            // 16 bits
inline constexpr SA_BYTE SC_TAG_DRIVER_IMAGE = 16;
inline constexpr SA_BYTE SC_TAG_DRIVER_VERSION = 17;    // at most 31 characters
inline constexpr SA_BYTE SC_TAG_DRIVER_VARIANT = 18;    // 16 bits
inline constexpr SA_BYTE SC_TAG_CONTROLLER_STATUS = 19; // 32 bits
inline constexpr SA_BYTE SC_TAG_DESCRIPTION = 20;
inline constexpr SA_BYTE SC_TAG_DISK_NAME = 32;
inline constexpr SA_BYTE SC_TAG_UNIQUE_ID = 33;
inline constexpr SA_BYTE SC_TAG_BUS_KIND = 34; // 16 bits
inline constexpr SA_BYTE SC_TAG_SERIAL_NUMBER = 35;
inline constexpr SA_BYTE SC_TAG_VENDOR_PRODUCT = 36;
inline constexpr SA_BYTE SC_TAG_PCI_IDENTIFIERS = 64; // 64 bits
inline constexpr SA_BYTE SC_TAG_PCI_LOCATION = 65;    // 64 bits
inline constexpr SA_BYTE SC_TAG_SLOT_KIND = 66;       // one character
inline constexpr SA_BYTE SC_TAG_SLOT_NUMBER = 67;     // 32 bits
inline constexpr SA_BYTE SC_TAG_ROUTING = 130;        // 16 bytes
inline constexpr SA_BYTE SC_TAG_SERIAL_TEXT = 131;
inline constexpr SA_BYTE SC_TAG_FIRMWARE_VERSION = 132; // 64 bits
inline constexpr SA_BYTE SC_TAG_BIOS_VERSION = 133;     // 64 bits

// Protocol types (tag 2).
inline constexpr SA_WORD SC_PROTOCOL_CISS = 0;
inline constexpr SA_WORD SC_PROTOCOL_AAC = 1;
inline constexpr SA_WORD SC_PROTOCOL_PQI = 2;
inline constexpr SA_WORD SC_PROTOCOL_CSMI = 3;
inline constexpr SA_WORD SC_PROTOCOL_SCSI = 4;

// Protocol address (tag 3): byte 0 bus or PHY, 1 target or port, 2 LUN, 3 the flags below, 4-11
// the CISS LUN address (or, for devices of the CSMI walk, 8-15 the SAS address).
inline constexpr std::size_t SC_ADDRESS_SIZE = 16;
inline constexpr SA_BYTE SC_ADDRESS_CONTROLLER = 0x1;
inline constexpr SA_BYTE SC_ADDRESS_PHYSICAL = 0x2;
inline constexpr SA_BYTE SC_ADDRESS_LOGICAL = 0x4;

// Device kinds (tag 5).
inline constexpr SA_WORD SC_KIND_CONTROLLER = 1;
inline constexpr SA_WORD SC_KIND_LOGICAL_DRIVE = 9;
inline constexpr SA_WORD SC_KIND_REMOTE_VOLUME = 10;
inline constexpr SA_WORD SC_KIND_DISK = 11;
inline constexpr SA_WORD SC_KIND_CSMI_ADAPTER = 12;
inline constexpr SA_WORD SC_KIND_OTHER_ADAPTER = 14;

SA_BYTE* FIRST_DESCRIPTOR_ENTRY(DeviceDescriptor* descriptor);
SA_BYTE* NEXT_DESCRIPTOR_ENTRY(SA_BYTE* entry);

DeviceDescriptor* _SC_CopyDescriptor(const DeviceDescriptor* descriptor);
void _SC_FreeDescriptor(DeviceDescriptor* descriptor);
SA_WORD _SC_GetDescriptorLength(const DeviceDescriptor* descriptor);
// 0 and the data copied, 2 when the entry is longer than the destination (which stays zero), 1
// when there is no such entry. The destination is zero-filled first.
int _SC_GetDescriptorEntry(const DeviceDescriptor* descriptor, SA_BYTE tag, void* destination,
                           std::size_t destinationSize);
SA_WORD _SC_GetDescriptorEntryLength(const DeviceDescriptor* descriptor, SA_BYTE tag);
// Overwrites the first entry of the tag in place: 0, 2 when the lengths differ (nothing changes),
// 1 when absent.
int _SC_SetDescriptorEntry(DeviceDescriptor* descriptor, SA_BYTE tag, const void* source,
                           std::size_t length);
// The device node (tag 1), cut to the destination: 1 when found, 0 otherwise.
int _SC_GetDeviceNode(const DeviceDescriptor* descriptor, char* destination,
                      std::size_t destinationSize);
// 1 as soon as both the protocol type (tag 2) and the address (tag 3) were seen, 0 otherwise.
int _SC_GetProtocolInfo(const DeviceDescriptor* descriptor, SA_WORD* type, SA_BYTE* address,
                        std::size_t addressSize);
// 0xFFFF when absent.
SA_WORD _SC_GetProtocolType(const DeviceDescriptor* descriptor);

// A list owns the descriptors appended to it. Appending drops the descriptor (it stays the
// caller's) when no node can be allocated.
DescriptorList* _SC_DescriptorListCreate();
void _SC_DescriptorListAppend(DescriptorList* list, DeviceDescriptor* descriptor);
void _SC_DescriptorListFree(DescriptorList* list);
DescriptorListIterator* _SC_DescriptorListIteratorCreate(DescriptorList* list);
bool _SC_DescriptorListIteratorIsDone(const DescriptorListIterator* iterator);
DeviceDescriptor* _SC_DescriptorListIteratorGet(const DescriptorListIterator* iterator);
void _SC_DescriptorListIteratorNext(DescriptorListIterator* iterator);
void _SC_DescriptorListIteratorFree(DescriptorListIterator* iterator);

// Assembles a descriptor entry by entry, in the order of the calls; Finish hands out the heap
// block, none when out of memory or when the record would pass 65,535 bytes.
class CDescriptorBuilder {
public:
    CDescriptorBuilder& Bytes(SA_BYTE tag, const void* data, std::size_t length);
    CDescriptorBuilder& Text(SA_BYTE tag, const std::string& text);
    CDescriptorBuilder& Word(SA_BYTE tag, SA_WORD value);
    CDescriptorBuilder& DWord(SA_BYTE tag, SA_DWORD value);
    CDescriptorBuilder& QWord(SA_BYTE tag, SA_QWORD value);
    // The length the record will have.
    std::size_t Length() const { return m_Entries.size() + 2; }
    DeviceDescriptor* Finish() const;

private:
    std::vector<SA_BYTE> m_Entries;
};
