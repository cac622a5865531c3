// The machines of the Microsemi plugin's tests: simulated controllers of the older generation
// with physical drives and logical drives on them, as the simulator's state file.
#pragma once

#include "ControllerDataTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace SmartArrayPluginTest {

using namespace StorageCoreTest;

// A controller at a PCI function with its own SCSI device, physical drives 0 to drives-1 and
// logical drives on them; RAID6 is among the levels it builds.
struct CControllerFixture {
    std::string function;
    std::string generic;
    std::string address;
    std::uint16_t drives;
    std::vector<LogicalDrive> logicalDrives;
    // An enclosure processor (device type 5) at the drive number after the drives, on connector
    // "10" (two digits: the port number is the whole number, not its first character).
    bool enclosure = false;
};

inline const CControllerFixture FIRST = {
    "0000:3b:00.0", "sg2", "2:3:0:0", 8, {{0, {0, 1}}, {1, {2, 3, 4}}}, true};
inline const CControllerFixture SECOND = {"0000:5e:00.0", "sg7", "3:3:0:0", 4, {{0, {0, 1}}}};

// The controller's replies, to change before they are loaded.
inline ControllerState ControllerStateOf(const CControllerFixture& fixture) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(117, 192);
    for (std::uint16_t pd = 0; pd < fixture.drives; ++pd) {
        // Each drive with a serial number and a unique id of its own, which its row is kept by.
        AddPhysicalDrive(state, pd)
            .Text(24, "HP      EG0600JETKA     ")
            .Text(52, fixture.generic + "-PD" + std::to_string(pd))
            .U64(2015, 0x5000C50000000000ULL + (std::stoull(fixture.generic.substr(2)) << 8) + pd);
    }
    if (fixture.enclosure) {
        // In the controller's second drive map, where its other devices stand.
        const std::uint16_t device = fixture.drives;
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).Bit(640, device);
        state
            .Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, static_cast<std::uint32_t>(device) << 24,
                  static_cast<std::uint16_t>(device & 0xFF00))
            .U8(103, 0x1)
            .U8(120, 5)
            .Bytes(1947, {255, 255, 255, 255})
            .Text(24, "HP      D3600 Enclosure ")
            .Text(52, fixture.generic + "-ENC")
            .Text(112, "10")
            .U8(114, 1)
            .U64(2015, 0x5000C500000E0000ULL + (std::stoull(fixture.generic.substr(2)) << 8));
    }
    for (const LogicalDrive& drive : fixture.logicalDrives) {
        AddLogicalDrive(state, drive);
    }
    return state;
}

// Drives 0 and 1 carry logical drives 0 and 1, drives 2 and 3 are unassigned, and the controller
// keeps what its configuration writes say. With lostDrive, drive 1 is lost and drive 3 is too
// small to replace it.
inline ControllerState ConfigurableController(bool lostDrive = false) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
        .U8(145, 0x40)
        .U8(122, 0x0C)
        .U32(184, 0x400000)
        .U32(192, 1)
        .U8(118, 0x30);
    state.Bmic(0x59, 118).U32(0, 0x2F).U32(4, 4096);
    for (std::uint16_t pd = 0; pd < 4; ++pd) {
        AddPhysicalDrive(state, pd)
            .Text(52, "SN-" + std::to_string(pd))
            .U64(2015, 0x5000C50000000100ULL + pd);
    }
    AddLogicalDrive(state, {0, {0, 1}, 0, 1000}).U16(260, 384).U32(256, 652);
    AddLogicalDrive(state, {1, {0, 1}, 1000, 1000})
        .U16(260, 384)
        .U32(256, 652)
        .U16(12, 2)
        .U16(14, 1);
    // What the controller answers for the numbers a new logical drive takes.
    for (std::uint16_t ld = 2; ld < 4; ++ld) {
        state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, ld)
            .U16(250, 300)
            .U16(252, 360)
            .U16(260, 384)
            .U32(256, 652);
    }
    if (lostDrive) {
        state.Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, 3u << 24, 0).U32(4, 1500);
        for (std::uint16_t ld = 0; ld < 2; ++ld) {
            state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, ld).U16(1004, 2000).Bit(2000, 1);
        }
    }
    state.Set("configurable", "true");
    return state;
}

// The controller's entry of the state file, at the PCI function and devices the description names.
inline std::string ControllerJson(const CControllerFixture& fixture, const ControllerState& state) {
    std::string json = state.Json();
    const auto replace = [&json](const std::string& from, const std::string& to) {
        const std::size_t at = json.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        if (at != std::string::npos) {
            json.replace(at, from.size(), to);
        }
    };
    replace("0000:3b:00.0", fixture.function);
    replace("\"sg2\"", "\"" + fixture.generic + "\"");
    replace("2:3:0:0", fixture.address);
    return json.substr(json.find('[') + 1, json.rfind(']') - json.find('[') - 1);
}

inline std::string ControllerJson(const CControllerFixture& fixture) {
    return ControllerJson(fixture, ControllerStateOf(fixture));
}

// A state file of one controller as the library's tests build it.
inline std::string ControllerStateOfJson(const ControllerState& state) {
    return state.Json();
}

inline std::string Machine(const std::vector<std::string>& controllers) {
    std::string json = R"({"controllers": [)";
    for (std::size_t i = 0; i < controllers.size(); ++i) {
        json += (i == 0 ? "" : ", ") + controllers[i];
    }
    return json + "]}";
}

} // namespace SmartArrayPluginTest
