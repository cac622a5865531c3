// What the controller library's tests share: the platform started for each test, the library's
// diagnostic messages caught, and descriptors read back entry by entry.
#pragma once

#include "sysc_debug.h"
#include "sysc_descriptorlist.h"
#include "sysc_platform.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

namespace StorageCoreTest {

// The messages the library delivered while a Messages object lived.
class Messages {
public:
    explicit Messages(SA_BYTE verbosity = 3) {
        {
            const std::lock_guard lock(Lock());
            Caught().clear();
            CaughtLevels().clear();
        }
        m_PreviousSink = _SC_DebugSetOutput(&Catch);
        m_PreviousLevel = _SC_DebugSetLevel(verbosity);
    }
    Messages(const Messages&) = delete;
    Messages& operator=(const Messages&) = delete;
    ~Messages() {
        _SC_DebugSetOutput(m_PreviousSink);
        _SC_DebugSetLevel(m_PreviousLevel);
    }

    std::vector<std::string> All() const {
        const std::lock_guard lock(Lock());
        return Caught();
    }
    bool Contains(const std::string& text) const {
        for (const std::string& message : All()) {
            if (message.find(text) != std::string::npos) {
                return true;
            }
        }
        return false;
    }
    std::vector<SA_BYTE> Levels() const {
        const std::lock_guard lock(Lock());
        return CaughtLevels();
    }

private:
    static std::mutex& Lock() {
        static std::mutex lock;
        return lock;
    }
    static std::vector<std::string>& Caught() {
        static std::vector<std::string> caught;
        return caught;
    }
    static std::vector<SA_BYTE>& CaughtLevels() {
        static std::vector<SA_BYTE> levels;
        return levels;
    }
    static void Catch(SA_BYTE level, SA_DWORD /*mask*/, const char* text) {
        const std::lock_guard lock(Lock());
        Caught().push_back(text);
        CaughtLevels().push_back(level);
    }

    SC_DEBUG_OUTPUT m_PreviousSink = nullptr;
    SA_BYTE m_PreviousLevel = 0;
};

// Every test of the library runs between the platform's start and end.
class PlatformTest : public ::testing::Test {
protected:
    void SetUp() override { _SC_PlatformInitialize("test"); }
    void TearDown() override { _SC_PlatformUninitialize(); }
};

// A descriptor owned by the test.
struct Descriptor {
    DeviceDescriptor* d = nullptr;
    explicit Descriptor(DeviceDescriptor* descriptor) : d(descriptor) {}
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    ~Descriptor() { _SC_FreeDescriptor(d); }
    operator DeviceDescriptor*() const { return d; }
};

inline std::vector<std::uint8_t> DescriptorBytes(const DeviceDescriptor* descriptor) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(descriptor);
    return std::vector<std::uint8_t>(bytes, bytes + _SC_GetDescriptorLength(descriptor));
}

inline std::vector<std::uint8_t> Entry(const DeviceDescriptor* descriptor, SA_BYTE tag) {
    std::vector<std::uint8_t> data(_SC_GetDescriptorEntryLength(descriptor, tag));
    if (_SC_GetDescriptorEntry(descriptor, tag, data.data(), data.size()) != 0) {
        ADD_FAILURE() << "no entry of tag " << static_cast<int>(tag);
    }
    return data;
}

inline std::string TextEntry(const DeviceDescriptor* descriptor, SA_BYTE tag) {
    const std::vector<std::uint8_t> data = Entry(descriptor, tag);
    return std::string(data.begin(), data.end());
}

inline std::uint64_t NumberEntry(const DeviceDescriptor* descriptor, SA_BYTE tag) {
    const std::vector<std::uint8_t> data = Entry(descriptor, tag);
    std::uint64_t value = 0;
    for (std::size_t i = data.size(); i > 0; --i) {
        value = (value << 8) | data[i - 1];
    }
    return value;
}

// The descriptors of a list, which the call frees.
inline std::vector<std::vector<std::uint8_t>> Drain(DescriptorList* list) {
    std::vector<std::vector<std::uint8_t>> descriptors;
    DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(list);
    for (; !_SC_DescriptorListIteratorIsDone(it); _SC_DescriptorListIteratorNext(it)) {
        descriptors.push_back(DescriptorBytes(_SC_DescriptorListIteratorGet(it)));
    }
    _SC_DescriptorListIteratorFree(it);
    _SC_DescriptorListFree(list);
    return descriptors;
}

inline const DeviceDescriptor* AsDescriptor(const std::vector<std::uint8_t>& bytes) {
    return reinterpret_cast<const DeviceDescriptor*>(bytes.data());
}

} // namespace StorageCoreTest
