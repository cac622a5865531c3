// The controller getters against replies written at the controller's offsets: texts with their
// buffer rules, identity numbers, settings and their not-available values, the mode and power
// words, the read cache percent and the temperature sensors.
#include "ControllerDataTestSupport.h"

#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_utils.h"
#include "sysc_common.h"

#include <ctime>
#include <functional>

using namespace StorageCoreTest;

namespace {

using ControllerProperties = ControllerTest;

// A controller with one RAID 0 logical drive on drives 0 and 1, so that the settings that need
// logical drives answer.
ControllerState WithOneLogicalDrive() {
    ControllerState state = BaseController();
    AddPhysicalDrive(state, 0);
    AddPhysicalDrive(state, 1);
    AddLogicalDrive(state, {0, {0, 1}});
    return state;
}

std::string Text(const std::function<char*(char*, std::size_t)>& getter, std::size_t size) {
    std::vector<char> buffer(size + 1, 'x');
    getter(buffer.data(), size);
    return std::string(buffer.data(), strnlen(buffer.data(), size));
}

} // namespace

TEST_F(ControllerProperties, TextsComeFromTheirRepliesAndRefuseSmallBuffers) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(184, 0x10000000).U8(189, 5);
    state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340)
        .Bytes(156, {0x60, 0x05, 0x08, 0xB1, 0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72, 0x83,
                     0x94, 0xA5, 0xB6});
    state.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744)
        .U32(704, 1744)
        .Text(1712, "  3.4.20-208   ");
    ASSERT_EQ(Start(state), 1);
    PCDA cda = Cda();
    struct Case {
        const char* name;
        std::function<char*(char*, std::size_t)> getter;
        std::size_t size;
        std::string expected;
        std::string message; // a report the call makes, or empty
    };
    const Case cases[] = {
        {"vendor", [&](char* b, std::size_t n) { return SA_GetControllerVendorID(cda, b, n); }, 9,
         "HP", ""},
        {"vendor in 8 bytes",
         [&](char* b, std::size_t n) { return SA_GetControllerVendorID(cda, b, n); }, 8, "",
         "SA_GetControllerVendorID:643: Assertion `buffer_size > "
         "sizeof(cda->identify_controller_buffer.sVendorID)' failed: Destination for ctrl vendor "
         "ID not large enough\n"},
        {"product", [&](char* b, std::size_t n) { return SA_GetControllerProductID(cda, b, n); },
         17, "P408i-a SR Gen10", ""},
        {"firmware",
         [&](char* b, std::size_t n) { return SA_GetControllerFirmwareVersion(cda, b, n); }, 5,
         "7.00", ""},
        {"pending firmware",
         [&](char* b, std::size_t n) { return SA_GetControllerPendingFirmwareVersion(cda, b, n); },
         8, "7.10", ""},
        {"hardware revision",
         [&](char* b, std::size_t n) { return SA_GetControllerHardwareRevision(cda, b, n); }, 2,
         "B", ""},
        {"serial number",
         [&](char* b, std::size_t n) { return SA_GetControllerSerialNumber(cda, b, n); }, 33,
         "PEYHN0ARHBG0QZ", ""},
        {"WWN", [&](char* b, std::size_t n) { return SA_GetControllerWWN(cda, b, n); }, 17,
         "5001438012345678", ""},
        {"WWN in 16 bytes", [&](char* b, std::size_t n) { return SA_GetControllerWWN(cda, b, n); },
         16, "", "Destination for ctrl WWN not large enough\n"},
        {"primary boot volume",
         [&](char* b, std::size_t n) { return SA_GetControllerBootVolumeID(cda, 1, b, n); }, 33,
         "600508B1001C2D3E4F5061728394A5B6", ""},
        {"boot volume in 32 bytes",
         [&](char* b, std::size_t n) { return SA_GetControllerBootVolumeID(cda, 1, b, n); }, 32, "",
         "Destination for ctrl secondary boot volume ID too small\n"},
        {"driver version",
         [&](char* b, std::size_t n) { return SA_GetControllerDriverVersion(cda, b, n); }, 33,
         "3.4.20-208", ""},
        {"slot from the identify reply",
         [&](char* b, std::size_t n) { return SA_GetControllerSlotNumber(cda, b, n); }, 8, "5", ""},
        {"PCI location",
         [&](char* b, std::size_t n) { return SA_GetControllerPCILocation(cda, b, n); }, 17,
         "0:3:10.1", ""},
        {"PCI location in 16 bytes",
         [&](char* b, std::size_t n) { return SA_GetControllerPCILocation(cda, b, n); }, 16, "",
         "SA_GetControllerPCILocation:744: Assertion `buffer_size > 16' failed: Destination for "
         "ctrl PCI location not large enough\n"},
    };
    for (const Case& c : cases) {
        const Messages messages(1);
        EXPECT_EQ(Text(c.getter, c.size), c.expected) << c.name;
        if (!c.message.empty()) {
            EXPECT_TRUE(messages.Contains(c.message)) << c.name;
        }
    }
    char type[32] = {};
    EXPECT_EQ(SA_GetControllerAdapterType(cda, type, sizeof(type)), 0) << "P: 0";
    EXPECT_EQ(SA_GetControllerFlashROMSize(cda), 16) << "the older generation's flash";
}

TEST_F(ControllerProperties, LongFirmwareTextsNeedALargerBuffer) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
        .U32(184, 0x100000)
        .U32(286, 0x20000000)
        .Text(325, "5.00-B0123 (build 7)")
        .Text(455, "5.10-B0200");
    ASSERT_EQ(Start(state), 1);
    const Messages messages(1);
    char buffer[40] = {};
    EXPECT_STREQ(SA_GetControllerFirmwareVersion(Cda(), buffer, 32), "");
    EXPECT_TRUE(messages.Contains("SA_GetControllerFirmwareVersion:848: Assertion `buffer_size > "
                                  "firmware_str_len' failed: Destination for ctrl fw (32) version "
                                  "not large enough (32)\n"));
    EXPECT_STREQ(SA_GetControllerFirmwareVersion(Cda(), buffer, 33), "5.00-B0123 (build 7)");
    EXPECT_STREQ(SA_GetControllerPendingFirmwareVersion(Cda(), buffer, 33), "5.10-B0200");
    EXPECT_EQ(SA_GetControllerIdentifyWord190(Cda()), 0) << "no word 190 with long texts";
    EXPECT_EQ(SA_GetControllerFlashROMSize(Cda()), 32) << "the newer generation's flash";
}

TEST_F(ControllerProperties, SlotTextFallsBackToTheDescriptor) {
    struct Case {
        const char* name;
        std::uint8_t slot;
        std::uint32_t flags;
        char kind;
        std::string expected;
    };
    const Case cases[] = {
        {"slot 31 with the slot feature", 31, 0x04000000, 'S', "0b"},
        {"slot 31 without it", 31, 0, 'S', "31"},
        {"no slot, descriptor slot", 255, 0, 'S', "3"},
        {"no slot, embedded", 255, 0, 'M', "3"},
        {"no slot, descriptor T", 255, 0, 'T', "UNKNOWN"},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(189, c.slot).U32(184, c.flags);
        Start(state);
        // A descriptor of the case's slot kind in place of the default one.
        _SC_FreeDescriptor(Cda()->controller_descriptor);
        Cda()->controller_descriptor = ControllerDescriptor(0x00030A01, c.kind, 3);
        char buffer[16] = {};
        EXPECT_STREQ(SA_GetControllerSlotNumber(Cda(), buffer, sizeof(buffer)), c.expected.c_str())
            << c.name;
    }
}

TEST_F(ControllerProperties, IdentityNumbersNeedTheFieldsTheReplyReports) {
    struct Case {
        const char* name;
        std::uint32_t fixedLength;
        std::function<SA_QWORD(PCDA)> getter;
        SA_QWORD expected;
    };
    const Case cases[] = {
        {"generation at 290", 290, [](PCDA c) { return SA_GetControllerPCIValue(c, 5); }, 0},
        {"generation at 291", 291, [](PCDA c) { return SA_GetControllerPCIValue(c, 5); }, 3},
        {"ids", 400, [](PCDA c) { return SA_GetControllerPCIValue(c, 1); }, 0x9005028F},
        {"ids at 365", 365, [](PCDA c) { return SA_GetControllerPCIValue(c, 1); }, 0},
        {"bandwidth", 400, [](PCDA c) { return SA_GetControllerPCIBandwidth(c); }, 7880},
        {"spin-up 1", 400, [](PCDA c) { return SA_GetControllerSpinupParameter(c, 1); }, 17},
        {"spin-up at 361", 361, [](PCDA c) { return SA_GetControllerSpinupParameter(c, 1); }, 0},
        {"class 7", 400, [](PCDA c) { return SA_GetControllerClassValue(c); }, 32},
        {"capability code", 400, [](PCDA c) { return SA_GetControllerCapabilityCode(c); }, 2},
        {"dword 487", 400, [](PCDA c) { return SA_GetControllerIdentifyDword487(c); }, 0},
        {"dword 491", 500, [](PCDA c) { return SA_GetControllerIdentifyDword491(c); }, 0xABCD},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
            .U32(240, c.fixedLength)
            .U8(290, 3)
            .U8(291, 8)
            .U32(357, 17)
            .U32(184, 0x100000)
            .U16(268, 0x6)
            .U32(487, 0x1234)
            .U32(491, 0xABCD);
        ASSERT_EQ(Start(state), 1) << c.name;
        const Messages messages(1);
        EXPECT_EQ(c.getter(Cda()), c.expected) << c.name;
    }
}

TEST_F(ControllerProperties, SettingsNeedLogicalDrivesAndTheirFeatures) {
    struct Case {
        const char* name;
        bool logicalDrive;
        std::uint32_t capability; // identify 268
        std::uint8_t rebuild;     // controller parameters byte 14
        std::function<SA_DWORD(PCDA)> getter;
        SA_DWORD expected;
    };
    const auto rebuild = [](PCDA c) -> SA_DWORD { return SA_GetControllerRebuildPriority(c); };
    const auto percent = [](PCDA c) -> SA_DWORD {
        return SA_GetControllerRebuildPriorityPercent(c);
    };
    const Case cases[] = {
        {"rebuild 72 with the feature", true, 0x20000000, 72, rebuild, 1},
        {"rebuild 72 without", true, 0, 72, rebuild, 1},
        {"rebuild 76 with the feature", true, 0x20000000, 76, rebuild, 2},
        {"rebuild 76 without", true, 0, 76, rebuild, 1},
        {"rebuild 118 with the feature", true, 0x20000000, 118, rebuild, 3},
        {"rebuild 118 without", true, 0, 118, rebuild, 3},
        {"rebuild 0 without", true, 0, 0, rebuild, 0},
        {"rebuild percent 72", true, 0, 72, percent, 61},
        {"rebuild without logical drives", false, 0, 72, rebuild, 255},
        {"elevator sort", true, 0, 0, [](PCDA c) { return SA_GetControllerElevatorSort(c); }, 1},
        {"write cache bypass default", true, 0, 0, [](PCDA c) { return SA_GetControllerWCBT(c); },
         65},
        {"write cache bypass without drives", false, 0, 0,
         [](PCDA c) { return SA_GetControllerWCBT(c); }, 0},
        {"expand priority 118", true, 0, 0,
         [](PCDA c) { return SA_GetControllerExpandPriority(c); }, 2},
        {"MNP delay", true, 0, 0, [](PCDA c) { return SA_GetControllerMNPDelay(c); }, 60},
        {"no broadcast feature", true, 0, 0,
         [](PCDA c) { return SA_GetControllerNotifyOnAnyBroadcast(c); }, 1},
        {"sanitize lock without feature", true, 0, 0,
         [](PCDA c) { return SA_GetControllerSanitizeLock(c); }, 0},
        {"PCIe ordering without feature", true, 0, 0,
         [](PCDA c) { return SA_GetControllerPCIeOrdering(c); }, 0},
        {"word setting without feature", true, 0, 0,
         [](PCDA c) { return static_cast<SA_DWORD>(SA_GetControllerWordSetting(c)); },
         static_cast<SA_DWORD>(-2)},
        {"bootable drives", true, 0, 0,
         [](PCDA c) { return SA_GetControllerOSBootableDriveCount(c); }, 2},
    };
    for (const Case& c : cases) {
        ControllerState state = c.logicalDrive ? WithOneLogicalDrive() : BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, c.capability);
        state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340)
            .U8(10, 1)
            .U8(14, c.rebuild)
            .U8(15, 118)
            .U8(223, 2);
        state.Bmic(0x72, 16).U16(4, 60);
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(c.getter(Cda()), c.expected) << c.name;
    }
}

TEST_F(ControllerProperties, DateAndTimeAreTheControllersLocalTime) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340)
        .U32(228, 20)
        .U32(232, 24)
        .U32(236, 3)
        .U32(240, 15)
        .U32(244, 10)
        .U32(248, 30)
        .U32(252, 5);
    ASSERT_EQ(Start(state), 1);
    std::tm expected{};
    expected.tm_year = 124;
    expected.tm_mon = 2;
    expected.tm_mday = 15;
    expected.tm_hour = 10;
    expected.tm_min = 30;
    expected.tm_sec = 5;
    expected.tm_isdst = -1;
    EXPECT_EQ(SA_GetControllerDateTime(Cda()), static_cast<SA_INT64>(std::mktime(&expected)));
    state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340).U32(188, 255);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_GetControllerDateTime(Cda()), -1) << "parameters of 255 bytes carry no time";
}

TEST_F(ControllerProperties, SurfaceScanPriorityFollowsTheDelay) {
    const std::pair<std::uint16_t, SA_BYTE> cases[] = {{0, 0},   {1, 100}, {2, 99},    {150, 50},
                                                       {300, 1}, {301, 1}, {0xFFFF, 1}};
    for (const auto& [delay, priority] : cases) {
        ControllerState state = WithOneLogicalDrive();
        state.Bmic(Bmic::SURFACE_STATUS, 6886).U16(100, delay);
        ASSERT_EQ(Start(state), 1);
        EXPECT_EQ(SA_GetControllerSSAPriority(Cda()), priority) << "delay " << delay;
    }
    ASSERT_EQ(Start(BaseController()), 1);
    EXPECT_EQ(SA_GetControllerSSAPriority(Cda()), 255) << "no delay without logical drives";
}

TEST_F(ControllerProperties, ReadCachePercentIsRoundedUpToFiveAndCachedUntilCleared) {
    struct Case {
        const char* name;
        std::uint16_t total;
        std::uint16_t read;
        std::uint16_t write;
        std::uint8_t shift;
        SA_BYTE expected;
    };
    const Case cases[] = {
        {"33 of 100", 100, 33, 67, 0, 35},
        {"shifted sizes", 100, 50, 50, 3, 50},
        {"shares that do not add up", 100, 33, 60, 0, 255},
        {"no cache", 0, 0, 0, 0, 255},
    };
    for (const Case& c : cases) {
        ControllerState state = WithOneLogicalDrive();
        state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512)
            .U16(38, c.total)
            .U16(4, c.read)
            .U16(6, c.write)
            .U8(217, c.shift);
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetControllerReadCachePercent(Cda()), c.expected) << c.name;
        EXPECT_EQ((Cda()->second_valid & kValidReadCachePercent) != 0, c.expected != 255) << c.name;
    }
}

TEST_F(ControllerProperties, MaximumWriteCacheSetsTheReadRange) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512).U8(210, 1).U16(38, 100).U16(218, 22);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_GetControllerMaxWriteCachePercent(Cda(), 0), 78);
    EXPECT_EQ(SA_GetControllerReadCachePercentRange(Cda()), 0x6400 + 25);
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512).U8(210, 0);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_GetControllerMaxWriteCachePercent(Cda(), 0), 255);
    EXPECT_EQ(SA_GetControllerReadCachePercentRange(Cda()), 0x6565);
}

TEST_F(ControllerProperties, ModeWordFollowsTheControllersGeneration) {
    struct Case {
        const char* name;
        std::uint32_t flags;                  // identify 184
        std::uint32_t extended;               // identify 286
        std::uint8_t mode;                    // identify 292
        std::uint8_t setting;                 // controller parameters 123
        std::vector<std::uint8_t> configured; // controller parameters 208, 209, 210
        SA_WORD expected;
    };
    const Case cases[] = {
        {"plain", 0, 0, 0, 0, {}, 0x12},
        {"switchable, HBA configured", 0x2000000, 0, 0, 0x08, {}, 0x5B},
        {"switchable, RAID configured", 0x2000000, 0, 0, 0, {}, 0x52},
        {"reported in identify", 0x2100000, 0x20, 1, 0x08, {}, 0xDB},
        {"reported in identify, mixed", 0x2100000, 0x20, 0, 0x04, {}, 0xE2},
        {"per connector, all HBA", 0x100000, 0x1000, 2, 0, {1, 1, 1}, 0x11C},
        {"per connector, all RAID", 0x100000, 0x1000, 0, 0, {0, 0, 0}, 0x112},
        {"per connector, mixed", 0x100000, 0x1000, 1, 0, {1, 0, 1}, 0x123},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
            .U32(184, c.flags)
            .U32(286, c.extended)
            .U8(292, c.mode);
        Reply& parameters = state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340).U8(123, c.setting);
        for (std::size_t i = 0; i < c.configured.size(); ++i) {
            parameters.U8(208 + i, c.configured[i]);
        }
        // Connector records carry connector numbers 1, 2 (internal) and 3 (external).
        state.Bmic(Bmic::SENSE_SUBSYSTEM_INFORMATION, 1744)
            .U8(708 + 8, 1)
            .U8(740 + 8, 2)
            .U8(964 + 8, 3);
        ASSERT_EQ(Start(state), 1) << c.name;
        EXPECT_EQ(SA_GetControllerModeInfo(Cda()), c.expected) << c.name;
    }
}

TEST_F(ControllerProperties, PowerModeWordCombinesSupportStateAndSurvivalMode) {
    struct Case {
        const char* name;
        std::uint16_t vendor;
        std::uint16_t device;
        std::uint8_t support; // identify 128
        SA_WORD expected;
        bool assertion;
    };
    const Case cases[] = {
        {"no power modes", 0x9005, 0x028F, 0, 0, false},
        {"all modes on class 7", 0x9005, 0x028F, 0x7, 0x3800 | 0x8 | 0x3 | 0x50 | 0xC000, false},
        {"class 4 without mode 4", 0x103C, 0x028D, 0x3, 0x1800 | 0x8 | 0x3 | 0x50 | 0x8000, true},
        {"class 4 with mode 4", 0x103C, 0x028D, 0x4, 0x2000 | 0x8 | 0x3 | 0x50 | 0xC000, false},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
            .U8(128, c.support)
            .U16(365, c.device)
            .U16(367, c.vendor);
        state.Bmic(0xEE, 17, 1).U32(0, 2).U32(4, 4).U32(8, 0x85);
        ASSERT_EQ(Start(state), 1) << c.name;
        const Messages messages(1);
        EXPECT_EQ(SA_GetPowerModeInformation(Cda()), c.expected) << c.name;
        EXPECT_EQ(messages.Contains("Expected controller to support max power mode"), c.assertion)
            << c.name;
    }
}

TEST_F(ControllerProperties, CacheAndPortCountsComeFromTheirReplies) {
    ControllerState state = WithOneLogicalDrive();
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512)
        .U32(24, 300)
        .U16(38, 4096)
        .U16(40, 2)
        .U16(208, 0x3)
        .U16(218, 96)
        .U16(228, 0x7)
        .U8(256, 2);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_GetControllerCacheSize(Cda()), 4096);
    EXPECT_EQ(SA_GetControllerUsableCacheSize(Cda()), 4000);
    EXPECT_EQ(SA_GetControllerCacheStatusCode(Cda()), 2);
    EXPECT_EQ(SA_GetControllerCacheSummary(Cda()), ((0x100u + 2) << 16) | (3u << 8) | 2u);
    EXPECT_EQ(SA_GetControllerPortCounts(Cda()), 0x0102);
    EXPECT_EQ(SA_GetControllerInternalPortCount(Cda()), 2);
    EXPECT_EQ(SA_GetControllerExternalPortCount(Cda()), 1);
    EXPECT_EQ(SA_GetControllerLogicalDriveCounts(Cda()), 1u);
    EXPECT_EQ(SA_GetControllerDataArrayCount(Cda()), 1);
    EXPECT_EQ(SA_GetControllerDataDriveCount(Cda()), 2);
    EXPECT_EQ(SA_GetControllerPhysicalDriveCount(Cda()), 2);
    EXPECT_EQ(SA_GetControllerUnassignedDriveCount(Cda()), 0);
}

TEST_F(ControllerProperties, OnlyValidTemperatureSensorsAreHandedOut) {
    ControllerState state = BaseController();
    Reply& sensors = state.Bmic(Bmic::SENSE_SENSORS, 1516, 0, 0x100).U32(0, 3);
    sensors.U8(12 + 0, 255)
        .U8(12 + 47, 2)
        .U32(12 + 47 + 4, 41)
        .U8(12 + 47 + 10, 7)
        .U8(12 + 94, 255);
    ASSERT_EQ(Start(state), 1);
    SA_DWORD count = 0;
    SA_TEMPERATURE_SENSOR_INFO* info = SA_GetControllerTemperatureSensorsInfo(Cda(), &count);
    ASSERT_NE(info, nullptr);
    EXPECT_EQ(count, 1u);
    EXPECT_EQ(info[0].kind, 2);
    EXPECT_EQ(info[0].value_4, 41u);
    EXPECT_EQ(info[0].byte_10, 7);
    SA_FreeControllerTemperatureSensorsInfo(info);
    EXPECT_EQ(SA_GetControllerSensorCount(Cda()), 3u);
    EXPECT_EQ(SA_GetControllerSensorValue(Cda(), 1, 1), 41u);
    EXPECT_EQ(SA_GetControllerSensorValue(Cda(), 3, 1), 0u) << "beyond the count";
}
