// Device descriptors and their lists.
#include "sysc_descriptorlist.h"

#include "sysc_common.h"

#include <cstring>
#include <new>

struct DescriptorListNode {
    DeviceDescriptor* descriptor = nullptr;
    DescriptorListNode* next = nullptr;
};

struct DescriptorList {
    DescriptorListNode* head = nullptr;
    DescriptorListNode* tail = nullptr;
};

struct DescriptorListIterator {
    DescriptorList* list = nullptr;
    DescriptorListNode* current = nullptr;
};

namespace {

const SA_BYTE* Bytes(const DeviceDescriptor* descriptor) {
    return reinterpret_cast<const SA_BYTE*>(descriptor);
}

SA_WORD ReadWord(const SA_BYTE* at) {
    return static_cast<SA_WORD>(at[0] | (at[1] << 8));
}

// The first entry of a tag: its data and data length; none when absent. The walk stays inside
// the record's length, so a damaged record cannot lead it astray.
const SA_BYTE* FindEntry(const DeviceDescriptor* descriptor, SA_BYTE tag, SA_WORD& length) {
    if (descriptor == nullptr) {
        return nullptr;
    }
    const SA_BYTE* bytes = Bytes(descriptor);
    const std::size_t total = ReadWord(bytes);
    std::size_t at = 2;
    while (at + 3 <= total) {
        const SA_WORD entryLength = ReadWord(bytes + at + 1);
        if (at + 3 + entryLength > total) {
            return nullptr;
        }
        if (bytes[at] == tag) {
            length = entryLength;
            return bytes + at + 3;
        }
        at += 3 + static_cast<std::size_t>(entryLength);
    }
    return nullptr;
}

} // namespace

SA_BYTE* FIRST_DESCRIPTOR_ENTRY(DeviceDescriptor* descriptor) {
    return reinterpret_cast<SA_BYTE*>(descriptor) + 2;
}

SA_BYTE* NEXT_DESCRIPTOR_ENTRY(SA_BYTE* entry) {
    return entry + 3 + ReadWord(entry + 1);
}

DeviceDescriptor* _SC_CopyDescriptor(const DeviceDescriptor* descriptor) {
    if (descriptor == nullptr) {
        return nullptr;
    }
    const SA_WORD length = _SC_GetDescriptorLength(descriptor);
    void* copy = SC_MALLOC(length);
    if (copy != nullptr) {
        std::memcpy(copy, descriptor, length);
    }
    return static_cast<DeviceDescriptor*>(copy);
}

void _SC_FreeDescriptor(DeviceDescriptor* descriptor) {
    SC_FREE(descriptor);
}

SA_WORD _SC_GetDescriptorLength(const DeviceDescriptor* descriptor) {
    return descriptor != nullptr ? ReadWord(Bytes(descriptor)) : 0;
}

int _SC_GetDescriptorEntry(const DeviceDescriptor* descriptor, SA_BYTE tag, void* destination,
                           std::size_t destinationSize) {
    if (destination != nullptr) {
        std::memset(destination, 0, destinationSize);
    }
    SA_WORD length = 0;
    const SA_BYTE* data = FindEntry(descriptor, tag, length);
    if (data == nullptr) {
        return 1;
    }
    if (length > destinationSize || destination == nullptr) {
        return 2;
    }
    std::memcpy(destination, data, length);
    return 0;
}

SA_WORD _SC_GetDescriptorEntryLength(const DeviceDescriptor* descriptor, SA_BYTE tag) {
    SA_WORD length = 0;
    return FindEntry(descriptor, tag, length) != nullptr ? length : 0;
}

int _SC_SetDescriptorEntry(DeviceDescriptor* descriptor, SA_BYTE tag, const void* source,
                           std::size_t length) {
    SA_WORD entryLength = 0;
    const SA_BYTE* data = FindEntry(descriptor, tag, entryLength);
    if (data == nullptr) {
        return 1;
    }
    if (entryLength != length || source == nullptr) {
        return 2;
    }
    std::memcpy(const_cast<SA_BYTE*>(data), source, length);
    return 0;
}

int _SC_GetDeviceNode(const DeviceDescriptor* descriptor, char* destination,
                      std::size_t destinationSize) {
    if (destination != nullptr) {
        std::memset(destination, 0, destinationSize);
    }
    SA_WORD length = 0;
    const SA_BYTE* data = FindEntry(descriptor, SC_TAG_DEVICE_NODE, length);
    if (data == nullptr || destination == nullptr) {
        return 0;
    }
    std::memcpy(destination, data, length < destinationSize ? length : destinationSize);
    return 1;
}

int _SC_GetProtocolInfo(const DeviceDescriptor* descriptor, SA_WORD* type, SA_BYTE* address,
                        std::size_t addressSize) {
    if (address != nullptr) {
        std::memset(address, 0, addressSize);
    }
    SA_WORD typeLength = 0;
    SA_WORD addressLength = 0;
    const SA_BYTE* typeData = FindEntry(descriptor, SC_TAG_PROTOCOL_TYPE, typeLength);
    const SA_BYTE* addressData = FindEntry(descriptor, SC_TAG_PROTOCOL_ADDRESS, addressLength);
    if (typeData == nullptr || addressData == nullptr || typeLength < 2) {
        return 0;
    }
    if (type != nullptr) {
        *type = ReadWord(typeData);
    }
    if (address != nullptr) {
        std::memcpy(address, addressData,
                    addressLength < addressSize ? addressLength : addressSize);
    }
    return 1;
}

SA_WORD _SC_GetProtocolType(const DeviceDescriptor* descriptor) {
    SA_WORD length = 0;
    const SA_BYTE* data = FindEntry(descriptor, SC_TAG_PROTOCOL_TYPE, length);
    return data != nullptr && length >= 2 ? ReadWord(data) : 0xFFFF;
}

DescriptorList* _SC_DescriptorListCreate() {
    return new (std::nothrow) DescriptorList;
}

void _SC_DescriptorListAppend(DescriptorList* list, DeviceDescriptor* descriptor) {
    if (list == nullptr) {
        return;
    }
    auto* node = new (std::nothrow) DescriptorListNode;
    if (node == nullptr) {
        return;
    }
    node->descriptor = descriptor;
    if (list->tail != nullptr) {
        list->tail->next = node;
    } else {
        list->head = node;
    }
    list->tail = node;
}

void _SC_DescriptorListFree(DescriptorList* list) {
    if (list == nullptr) {
        return;
    }
    for (DescriptorListNode* node = list->head; node != nullptr;) {
        DescriptorListNode* next = node->next;
        _SC_FreeDescriptor(node->descriptor);
        delete node;
        node = next;
    }
    delete list;
}

DescriptorListIterator* _SC_DescriptorListIteratorCreate(DescriptorList* list) {
    if (list == nullptr) {
        return nullptr;
    }
    auto* iterator = new (std::nothrow) DescriptorListIterator;
    if (iterator != nullptr) {
        iterator->list = list;
        iterator->current = list->head;
    }
    return iterator;
}

bool _SC_DescriptorListIteratorIsDone(const DescriptorListIterator* iterator) {
    return iterator == nullptr || iterator->current == nullptr ||
           iterator->current->descriptor == nullptr;
}

DeviceDescriptor* _SC_DescriptorListIteratorGet(const DescriptorListIterator* iterator) {
    return _SC_DescriptorListIteratorIsDone(iterator) ? nullptr : iterator->current->descriptor;
}

void _SC_DescriptorListIteratorNext(DescriptorListIterator* iterator) {
    if (!_SC_DescriptorListIteratorIsDone(iterator)) {
        iterator->current = iterator->current->next;
    }
}

void _SC_DescriptorListIteratorFree(DescriptorListIterator* iterator) {
    delete iterator;
}

CDescriptorBuilder& CDescriptorBuilder::Bytes(SA_BYTE tag, const void* data, std::size_t length) {
    const std::size_t clipped = length > 0xFFFF ? 0xFFFF : length;
    m_Entries.push_back(tag);
    m_Entries.push_back(static_cast<SA_BYTE>(clipped & 0xFF));
    m_Entries.push_back(static_cast<SA_BYTE>(clipped >> 8));
    const auto* bytes = static_cast<const SA_BYTE*>(data);
    if (clipped > 0) {
        m_Entries.insert(m_Entries.end(), bytes, bytes + clipped);
    }
    return *this;
}

CDescriptorBuilder& CDescriptorBuilder::Text(SA_BYTE tag, const std::string& text) {
    return Bytes(tag, text.data(), text.size());
}

CDescriptorBuilder& CDescriptorBuilder::Word(SA_BYTE tag, SA_WORD value) {
    const SA_BYTE bytes[2] = {static_cast<SA_BYTE>(value), static_cast<SA_BYTE>(value >> 8)};
    return Bytes(tag, bytes, sizeof(bytes));
}

CDescriptorBuilder& CDescriptorBuilder::DWord(SA_BYTE tag, SA_DWORD value) {
    SA_BYTE bytes[4];
    for (std::size_t i = 0; i < sizeof(bytes); ++i) {
        bytes[i] = static_cast<SA_BYTE>(value >> (8 * i));
    }
    return Bytes(tag, bytes, sizeof(bytes));
}

CDescriptorBuilder& CDescriptorBuilder::QWord(SA_BYTE tag, SA_QWORD value) {
    SA_BYTE bytes[8];
    for (std::size_t i = 0; i < sizeof(bytes); ++i) {
        bytes[i] = static_cast<SA_BYTE>(value >> (8 * i));
    }
    return Bytes(tag, bytes, sizeof(bytes));
}

DeviceDescriptor* CDescriptorBuilder::Finish() const {
    const std::size_t length = Length();
    if (length > 0xFFFF) {
        return nullptr;
    }
    auto* block = static_cast<SA_BYTE*>(SC_MALLOC(length));
    if (block == nullptr) {
        return nullptr;
    }
    block[0] = static_cast<SA_BYTE>(length & 0xFF);
    block[1] = static_cast<SA_BYTE>(length >> 8);
    if (!m_Entries.empty()) {
        std::memcpy(block + 2, m_Entries.data(), m_Entries.size());
    }
    return reinterpret_cast<DeviceDescriptor*>(block);
}
