// What the tests of the controller data area and the calls built on it share: replies written
// by hand at the offsets the controller uses, a simulated controller made of them, and a data
// area initialised on it.
//
// A reply is built field by field at the controller's own offsets (Reply), so every expectation
// of a test reads against bytes the test itself put there, never against what the library or the
// simulator would compute.
#pragma once

#include "StorageCoreTestSupport.h"

#include "SmartArraySimulator.h"
#include "storc_cda_main.h"

#include <cstdint>
#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

namespace StorageCoreTest {

// One reply, little-endian fields at the controller's offsets.
class Reply {
public:
    explicit Reply(std::size_t size = 0) : m_Bytes(size, 0) {}
    Reply& U8(std::size_t at, std::uint64_t value) { return Put(at, value, 1); }
    Reply& U16(std::size_t at, std::uint64_t value) { return Put(at, value, 2); }
    Reply& U32(std::size_t at, std::uint64_t value) { return Put(at, value, 4); }
    Reply& U64(std::size_t at, std::uint64_t value) { return Put(at, value, 8); }
    Reply& Text(std::size_t at, const std::string& text) {
        Grow(at + text.size());
        std::copy(text.begin(), text.end(), m_Bytes.begin() + static_cast<long>(at));
        return *this;
    }
    Reply& Bytes(std::size_t at, const std::vector<std::uint8_t>& bytes) {
        Grow(at + bytes.size());
        std::copy(bytes.begin(), bytes.end(), m_Bytes.begin() + static_cast<long>(at));
        return *this;
    }
    Reply& Bit(std::size_t at, unsigned bit) {
        Grow(at + bit / 8 + 1);
        m_Bytes[at + bit / 8] =
            static_cast<std::uint8_t>(m_Bytes[at + bit / 8] | (1u << (bit % 8)));
        return *this;
    }
    const std::vector<std::uint8_t>& Data() const { return m_Bytes; }
    std::uint16_t Read16(std::size_t at) const {
        return at + 1 < m_Bytes.size()
                   ? static_cast<std::uint16_t>(m_Bytes[at] | (m_Bytes[at + 1] << 8))
                   : 0;
    }

private:
    void Grow(std::size_t size) {
        if (m_Bytes.size() < size) {
            m_Bytes.resize(size, 0);
        }
    }
    Reply& Put(std::size_t at, std::uint64_t value, std::size_t width) {
        Grow(at + width);
        for (std::size_t i = 0; i < width; ++i) {
            m_Bytes[at + i] = static_cast<std::uint8_t>(value >> (8 * i));
        }
        return *this;
    }
    std::vector<std::uint8_t> m_Bytes;
};

// A simulated controller: its BMIC replies and any further keys of the simulator's state.
class ControllerState {
public:
    Reply& Bmic(std::uint8_t command, std::size_t size, std::uint32_t parameter = 0,
                std::uint16_t index = 0) {
        auto [it, inserted] = m_Replies.try_emplace(Key{command, parameter, index}, Reply(size));
        return it->second;
    }
    void Remove(std::uint8_t command, std::uint32_t parameter = 0, std::uint16_t index = 0) {
        m_Replies.erase(Key{command, parameter, index});
    }
    // A further key of the controller's entry, as JSON text.
    ControllerState& Set(const std::string& key, const std::string& json) {
        m_Extra[key] = json;
        return *this;
    }
    std::string Json() const {
        std::ostringstream json;
        json << R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa", )"
             << R"("generic": "sg2", "address": "2:3:0:0", "bmic": [)";
        bool first = true;
        for (const auto& [key, reply] : m_Replies) {
            json << (first ? "" : ", ") << R"({"command": )" << static_cast<int>(std::get<0>(key))
                 << R"(, "parameter": )" << std::get<1>(key) << R"(, "index": )" << std::get<2>(key)
                 << R"(, "hex": ")" << SmartArrayTest::HexText(reply.Data()) << "\"}";
            first = false;
        }
        json << "]";
        for (const auto& [key, value] : m_Extra) {
            json << ", \"" << key << "\": " << value;
        }
        json << "}]}";
        return json.str();
    }

private:
    using Key = std::tuple<std::uint8_t, std::uint32_t, std::uint16_t>;
    std::map<Key, Reply> m_Replies;
    std::map<std::string, std::string> m_Extra;
};

// Commands and reply offsets the tests name.
namespace Bmic {
inline constexpr std::uint8_t IDENTIFY_LOGICAL_DRIVE = 0x10;
inline constexpr std::uint8_t IDENTIFY_CONTROLLER = 0x11;
inline constexpr std::uint8_t SENSE_LOGICAL_DRIVE_STATUS = 0x12;
inline constexpr std::uint8_t IDENTIFY_PHYSICAL_DEVICE = 0x15;
inline constexpr std::uint8_t ENCRYPTION = 0x1E;
inline constexpr std::uint8_t SENSE_LOGICAL_DRIVE_CONFIG = 0x50;
inline constexpr std::uint8_t SENSE_FEATURE = 0x61;
inline constexpr std::uint8_t SENSE_CONTROLLER_PARAMETERS = 0x64;
inline constexpr std::uint8_t SENSE_BUS_PARAMETERS = 0x65;
inline constexpr std::uint8_t SENSE_SUBSYSTEM_INFORMATION = 0x66;
inline constexpr std::uint8_t SURFACE_STATUS = 0x70;
inline constexpr std::uint8_t SENSE_SENSORS = 0x78;
inline constexpr std::uint8_t CACHE_CONFIG_STATUS = 0xC1;
} // namespace Bmic

// A controller of the older generation (no SENSE FEATURE) in RAID mode with 32 drive numbers
// and no logical drive: the replies every data area needs, to which tests add theirs.
inline ControllerState BaseController() {
    ControllerState state;
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
        .Text(5, "7.00")
        .Text(9, "7.10")
        .U8(40, 'B')
        .U16(152, 64)  // logical drive bound
        .U16(154, 0)   // configured logical drives
        .U16(156, 32)  // physical drive bound
        .U16(158, 16)  // drives per array
        .U16(162, 600) // first physical-drive bitmap
        .U16(166, 640) // second physical-drive bitmap
        .U32(196, 723)
        .Text(200, "HP      ")
        .Text(208, "P408i-a SR Gen10")
        .U32(240, 400) // dwFixedStructureLength
        .U16(365, 0x028F)
        .U16(367, 0x9005);
    state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340).U32(188, 340);
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512).U32(16, 512);
    state.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744)
        .U8(492, 2) // internal connectors
        .U8(493, 1) // external connectors
        .Text(44, "PEYHN0ARHBG0QZ")
        .Bytes(36, {0x50, 0x01, 0x43, 0x80, 0x12, 0x34, 0x56, 0x78});
    return state;
}

// One SENSE FEATURE page: page, subpage, data length, and its data.
inline std::vector<std::uint8_t> Page(std::uint8_t page, std::uint8_t subpage,
                                      const std::vector<std::uint8_t>& data) {
    std::vector<std::uint8_t> bytes = {page, subpage, static_cast<std::uint8_t>(data.size()), 0};
    bytes.insert(bytes.end(), data.begin(), data.end());
    return bytes;
}

// The base controller answering SENSE FEATURE with exactly these pages.
inline ControllerState WithPages(const std::vector<std::vector<std::uint8_t>>& pages) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x80000000u);
    std::vector<std::uint8_t> data;
    for (const auto& page : pages) {
        data.insert(data.end(), page.begin(), page.end());
    }
    state.Bmic(Bmic::SENSE_FEATURE, 474, 0xFFFF0000).U16(2, data.size()).Bytes(4, data);
    return state;
}

// A disk drive at a drive number: in the controller's first drive bitmap, with an IDENTIFY
// PHYSICAL DEVICE reply of 1,000,000 blocks of 512 bytes that the test may add to.
inline Reply& AddPhysicalDrive(ControllerState& state, std::uint16_t drive, std::uint8_t type = 1) {
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).Bit(600, drive);
    return state
        .Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, static_cast<std::uint32_t>(drive) << 24,
              static_cast<std::uint16_t>(drive & 0xFF00))
        .U16(2, 512)
        .U32(4, 1000000)
        .U8(103, 0x1) // a sound drive
        .U8(120, type)
        .U32(116, 7200)
        .U8(1738, 0)
        .Bytes(1947, {255, 255, 255, 255});
}

// A logical drive on the given data drives: its configuration reply (member count, block size
// 512, start block, size and blocks per member, the data bitmap at 300 and the spare bitmap at
// 360) and a status reply of status 0, counted among the controller's configured drives.
struct LogicalDrive {
    std::uint16_t number;
    std::vector<std::uint16_t> drives;
    std::uint32_t start = 0;
    std::uint32_t blocksPerMember = 1000;
    std::vector<std::uint16_t> spares = {};
};
inline Reply& AddLogicalDrive(ControllerState& state, const LogicalDrive& drive,
                              Reply** status = nullptr) {
    Reply& identify = state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723);
    identify.U16(154, identify.Read16(154) + 1u);
    Reply& configuration =
        state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, drive.number)
            .U32(0, 0x1000u + drive.number)
            .U16(10, drive.drives.size())
            .U16(24, 512)
            .U16(50, 128)
            .U32(66, drive.start)
            .U32(74, static_cast<std::uint32_t>(drive.blocksPerMember * drive.drives.size()))
            .U32(78, drive.blocksPerMember)
            .U16(250, 300)
            .U16(252, 360)
            .U8(300 + 47, 0);
    for (std::uint16_t pd : drive.drives) {
        configuration.Bit(300, pd);
    }
    for (std::uint16_t pd : drive.spares) {
        configuration.Bit(360, pd);
    }
    Reply& statusReply =
        state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, drive.number).U16(1018, 32);
    if (status != nullptr) {
        *status = &statusReply;
    }
    return configuration;
}

// The controller's descriptor as discovery builds it: the CISS path to /dev/sg2.
inline DeviceDescriptor* ControllerDescriptor(std::uint64_t pciLocation = 0x00030A01,
                                              char slotKind = 'S', std::uint32_t slot = 3) {
    std::vector<std::uint8_t> address(16, 0);
    address[3] = SC_ADDRESS_CONTROLLER;
    return CDescriptorBuilder()
        .Text(SC_TAG_INSTANCE_ID, "0000:3b:00.0")
        .Text(SC_TAG_DEVICE_NODE, "/dev/sg2")
        .Word(SC_TAG_PROTOCOL_TYPE, SC_PROTOCOL_CISS)
        .Bytes(SC_TAG_PROTOCOL_ADDRESS, address.data(), address.size())
        .Word(SC_TAG_DEVICE_KIND, SC_KIND_CONTROLLER)
        .Word(SC_TAG_INDEX, 0xFFFF)
        .QWord(SC_TAG_PCI_LOCATION, pciLocation)
        .Bytes(SC_TAG_SLOT_KIND, &slotKind, 1)
        .DWord(SC_TAG_SLOT_NUMBER, slot)
        .Finish();
}

// A data area on the simulated controller, for one test.
class ControllerTest : public PlatformTest {
protected:
    void TearDown() override {
        Release();
        PlatformTest::TearDown();
    }

    // Loads the controller and initialises a data area on it; the result of SA_InitializeCDA.
    SA_WORD Start(const ControllerState& state) {
        Release();
        m_Sim.Load(state.Json());
        m_Memory.reset(new std::max_align_t[SA_GetCDASize() / sizeof(std::max_align_t) + 1]);
        m_Cda = reinterpret_cast<PCDA>(m_Memory.get());
        const Descriptor controller(ControllerDescriptor());
        const SA_WORD result = SA_InitializeCDA(m_Cda, controller);
        m_Initialized = result == 1;
        return result;
    }

    // Changes the controller under a running data area.
    void Reload(const ControllerState& state) { m_Sim.Load(state.Json()); }

    void Release() {
        if (m_Initialized) {
            SA_DestroyCDA(m_Cda);
            m_Initialized = false;
        }
    }

    PCDA Cda() const { return m_Cda; }

    // The command blocks of the BMIC commands received since the log was cleared.
    std::vector<std::vector<std::uint8_t>> Cdbs() const {
        std::vector<std::vector<std::uint8_t>> cdbs;
        for (const SmartArrayTest::SimCommand& command : m_Sim.Log()) {
            cdbs.push_back(command.cdb);
        }
        return cdbs;
    }

    SmartArrayTest::CSmartArraySimulator m_Sim;

private:
    std::unique_ptr<std::max_align_t[]> m_Memory;
    PCDA m_Cda = nullptr;
    bool m_Initialized = false;
};

} // namespace StorageCoreTest
