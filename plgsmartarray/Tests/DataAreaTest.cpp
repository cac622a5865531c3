// The controller data area: its start on a controller's identity, the cache that serves each
// reply once between two clears, the command blocks of the requests against hand-written bytes,
// the sense-feature pages, the re-reads of replies larger than their first buffer, and the
// physical drive records.
#include "ControllerDataTestSupport.h"

#include "storc_commands_physicaldrive.h"
#include "storc_config_array.h"
#include "storc_config_controller.h"
#include "storc_features.h"
#include "storc_prop_controller.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "storc_utils.h"
#include "sysc_common.h"

#include <cstring>
#include <functional>
#include <set>

using namespace StorageCoreTest;
using SmartArrayTest::Hex;

namespace {

using DataArea = ControllerTest;

} // namespace

TEST_F(DataArea, InitializationAnswersWhatTheControllerIs) {
    struct Case {
        const char* name;
        std::uint32_t fixedLength;
        std::uint16_t vendor;
        std::uint16_t device;
        std::uint32_t capability;
        std::uint32_t parametersLength;
        bool identify;
        bool parameters;
        SA_WORD result;
        SA_BYTE controllerClass;
    };
    const Case cases[] = {
        {"no IDENTIFY CONTROLLER", 400, 0, 0, 0, 340, false, true, 18, 0},
        {"fixed length 275", 275, 0, 0, 0, 340, true, true, 34, 0},
        {"no controller parameters", 300, 0, 0, 0, 340, true, false, 34, 0},
        {"fixed length 276", 276, 0, 0, 0, 340, true, true, 1, 1},
        {"fixed length 289", 289, 0, 0, 0, 340, true, true, 1, 1},
        {"fixed length 290", 290, 0, 0, 0, 340, true, true, 1, 2},
        {"fixed length 292", 292, 0, 0, 0, 340, true, true, 1, 3},
        {"fixed length 300", 300, 0, 0, 0, 340, true, true, 1, 4},
        {"317 with long parameters", 317, 0, 0, 0, 340, true, true, 1, 5},
        {"317 with short parameters", 317, 0, 0, 0, 206, true, true, 1, 4},
        {"vendor 103C device 028D", 300, 0x103C, 0x028D, 0, 340, true, true, 1, 4},
        {"vendor 9005 device 0290", 276, 0x9005, 0x0290, 0, 340, true, true, 1, 5},
        {"vendor 9005 device 028D", 276, 0x9005, 0x028D, 0, 340, true, true, 1, 6},
        {"vendor 9005 device 028F", 276, 0x9005, 0x028F, 0, 340, true, true, 1, 7},
        {"sense-feature capability", 276, 0, 0, 0x80000000u, 340, true, true, 1, 8},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723)
            .U32(240, c.fixedLength)
            .U16(365, c.device)
            .U16(367, c.vendor)
            .U32(268, c.capability);
        state.Bmic(Bmic::SENSE_CONTROLLER_PARAMETERS, 340).U32(188, c.parametersLength);
        if (!c.identify) {
            state.Remove(Bmic::IDENTIFY_CONTROLLER);
        }
        if (!c.parameters) {
            state.Remove(Bmic::SENSE_CONTROLLER_PARAMETERS);
        }
        const Messages messages(1);
        EXPECT_EQ(Start(state), c.result) << c.name;
        if (c.result == 1) {
            EXPECT_EQ(Cda()->controller_class, c.controllerClass) << c.name;
        } else {
            // The caller gives up an area that did not start: nothing it holds stays behind.
            EXPECT_EQ(Cda()->controller_lock, nullptr) << c.name;
            EXPECT_EQ(Cda()->controller_descriptor, nullptr) << c.name;
            EXPECT_FALSE(_SA_IsCDA(Cda())) << c.name;
        }
        if (c.result == 18) {
            std::size_t reports = 0;
            for (const std::string& message : messages.All()) {
                reports += message ==
                                   "__SA_InitializeCDA:338: Assertion "
                                   "`SA_RequestIdentifyControllerBuffer(cda)' failed: Controller "
                                   "ID Failed\n"
                               ? 1
                               : 0;
            }
            EXPECT_EQ(reports, 2u) << "one report per attempt";
            EXPECT_EQ(m_Sim.BmicCommands(Bmic::IDENTIFY_CONTROLLER), 2u);
        }
        if (c.result == 34) {
            EXPECT_TRUE(messages.Contains("Device not a supported controller\n")) << c.name;
        }
    }
}

TEST_F(DataArea, InitializationWithoutADescriptorLeavesTheAreaUntouched) {
    std::vector<std::max_align_t> memory(SA_GetCDASize() / sizeof(std::max_align_t) + 1);
    std::memset(memory.data(), 0xA5, SA_GetCDASize());
    auto* cda = reinterpret_cast<PCDA>(memory.data());
    EXPECT_EQ(SA_InitializeCDA(cda, nullptr), 4);
    EXPECT_EQ(SA_InitializeCDA(nullptr, nullptr), 4);
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(memory.data());
    for (std::size_t i = 0; i < SA_GetCDASize(); i += 997) {
        ASSERT_EQ(bytes[i], 0xA5) << "byte " << i;
    }
}

TEST_F(DataArea, ASecondReadOfCachedDataIssuesNoCommandUntilTheAreaIsCleared) {
    ASSERT_EQ(Start(BaseController()), 1);
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::IDENTIFY_CONTROLLER), 1u);
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::SENSE_CONTROLLER_PARAMETERS), 1u);
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::CACHE_CONFIG_STATUS), 1u);
    char serial[64] = {};
    char wwn[64] = {};
    EXPECT_STREQ(SA_GetControllerSerialNumber(Cda(), serial, sizeof(serial)), "PEYHN0ARHBG0QZ");
    EXPECT_STREQ(SA_GetControllerWWN(Cda(), wwn, sizeof(wwn)), "5001438012345678");
    EXPECT_STREQ(SA_GetControllerSerialNumber(Cda(), serial, sizeof(serial)), "PEYHN0ARHBG0QZ");
    EXPECT_EQ(SA_GetControllerPortCount(Cda()), 3);
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::SENSE_SUBSYSTEM_INFORMATION), 1u)
        << "three getters of one reply cost one command";
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::IDENTIFY_CONTROLLER), 1u);

    SA_ClearCDA(Cda());
    EXPECT_STREQ(SA_GetControllerSerialNumber(Cda(), serial, sizeof(serial)), "PEYHN0ARHBG0QZ");
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::SENSE_SUBSYSTEM_INFORMATION), 2u);
    EXPECT_EQ(SA_ReinitializeCDA(Cda()), 1);
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::IDENTIFY_CONTROLLER), 2u);
}

TEST_F(DataArea, AFailedReadIsAskedAgainAndClearingKeepsTheRemoteVolumes) {
    ControllerState state = BaseController();
    state.Set("logicalDrives",
              R"([{"number": 0, "remote": true, "uniqueId": "000000000000000011223344556677AA"},
                  {"number": 1, "uniqueId": "0000000000000000FFFFFFFFFFFFFFFF"},
                  {"number": 2, "remote": true, "uniqueId": "00000000000000000102030405060708"}])");
    ASSERT_EQ(Start(state), 1);
    EXPECT_FALSE(SA_RequestMNPDelayBuffer(Cda()));
    EXPECT_FALSE(SA_RequestMNPDelayBuffer(Cda()));
    EXPECT_EQ(m_Sim.BmicCommands(0x72), 2u) << "a failed read leaves its bit clear";

    EXPECT_EQ(SA_GetRemoteVolumeCount(Cda()), 2);
    char id[33] = {};
    EXPECT_STREQ(SA_GetRemoteVolumeUniqueID(Cda(), 1, id, sizeof(id)),
                 "01020304050607080000000000000000");
    EXPECT_TRUE(SA_RemoteVolumeHasUniqueID(Cda(), 0));
    EXPECT_FALSE(SA_RemoteVolumeHasUniqueID(Cda(), 2));
    SA_ClearCDA(Cda());
    EXPECT_EQ(Cda()->remote_volume_count, 2) << "records stay, their bit goes";
    EXPECT_EQ(Cda()->buffer_valid & kValidRemoteVolumes, 0u);
}

TEST_F(DataArea, RemoteVolumeReportsOfMoreThan8256EntriesAreRefusedAndAskedAgain) {
    ControllerState state = BaseController();
    constexpr std::uint32_t entries = 8257;
    state.Set("scsi", R"([{"cdb": "C2", "size": )" + std::to_string(8 + 24 * entries) +
                          R"(, "fields": [{"at": 0, "be32": )" + std::to_string(24 * entries) +
                          "}]}]");
    ASSERT_EQ(Start(state), 1);
    const Messages messages(1);
    EXPECT_FALSE(SA_RequestRemoteVolumeRecords(Cda()));
    EXPECT_EQ(Cda()->remote_volume_count, 0);
    EXPECT_TRUE(messages.Contains("SA_RequestRemoteVolumeRecords:3332: Assertion `num_ld_entries "
                                  "<= (64 + ((513 - 1) * 16))' failed: Too many entries in CISS "
                                  "REPORT LOG\n"));
    m_Sim.ClearLog();
    EXPECT_EQ(SA_GetRemoteVolumeCount(Cda()), 0);
    EXPECT_FALSE(m_Sim.Log().empty()) << "the refused report is asked for again";
}

TEST_F(DataArea, RequestsSendTheCommandBlocksTheControllerExpects) {
    ControllerState state = BaseController();
    // Erase, LU cache and sensors answered; the controller reports them as an older one does.
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(118, 0x01).U8(124, 0x80).U8(125, 1);
    state.Bmic(0x72, 16);
    state.Bmic(Bmic::SURFACE_STATUS, 6886);
    state.Bmic(0x82, 256, 1);
    state.Bmic(0x80, 8, 0x60000);
    state.Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, 0x2C000000, 0x0100);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 5);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 5);
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, 5);
    state.Bmic(0x55, 652, 0, 5);
    state.Bmic(Bmic::CACHE_CONFIG_STATUS, 39, 0x30000, 1);
    state.Bmic(0x5D, 1292, 0, 2);
    state.Bmic(0xE5, 1432).U32(0, 16).U32(12, 800);
    state.Bmic(Bmic::SENSE_SENSORS, 1516, 0, 0x100).U32(0, 1);
    ASSERT_EQ(Start(state), 1);
    SA_BYTE buffer[3264] = {};
    struct Case {
        const char* name;
        std::function<bool()> request;
        std::vector<std::uint8_t> cdb;
    };
    const Case cases[] = {
        {"MNP delay", [&] { return SA_RequestMNPDelayBuffer(Cda()); },
         Hex("26 00 00 00 00 00 72 00 10 00")},
        {"surface status", [&] { return SA_RequestSurfaceStatusBuffer(Cda()); },
         Hex("26 00 00 00 00 00 70 1A E6 00")},
        {"manufacturing data", [&] { return SA_RequestManufacturingDataBuffer(Cda()); },
         Hex("26 00 00 00 00 01 82 01 00 00")},
        {"out-of-band message interface",
         [&] { return SA_RequestOOBMessageInterfaceBuffer(Cda()); },
         Hex("26 00 00 06 00 00 80 00 08 00")},
        {"subsystem parameters", [&] { return SA_RequestSenseSubsystemParametersBuffer(Cda()); },
         Hex("26 00 00 00 00 00 66 06 D0 00")},
        {"identify physical device 300",
         [&] { return _SA_IdentifyPhysicalDevice(Cda(), 300, buffer); },
         Hex("26 00 2C 00 00 00 15 0C 00 01")},
        {"logical drive configuration 5",
         [&] { return SA_RequestLogicalDriveConfigurationBuffer(Cda(), 5); },
         Hex("26 05 00 00 00 00 50 02 8C 00")},
        {"logical drive status 5",
         [&] { return SA_RequestSenseLogicalDriveStatusBuffer(Cda(), 5); },
         Hex("26 05 00 00 00 00 12 0C C0 00")},
        {"identify logical drive 5", [&] { return SA_RequestIdentifyLogicalDriveBuffer(Cda(), 5); },
         Hex("26 05 00 00 00 00 10 00 76 00")},
        {"second configuration 5",
         [&] { return SA_RequestSecondLogicalDriveConfigurationBuffer(Cda(), 5); },
         Hex("26 05 00 00 00 00 55 02 8C 00")},
        {"LU-cache information", [&] { return SA_RequestLUCacheInformationBuffer(Cda()); },
         Hex("26 01 00 03 00 00 C1 00 27 00")},
        {"mirror pair information 2",
         [&] {
             SA_BYTE* pairs = SA_GetMirrorPairInfo(Cda(), 2);
             SC_FREE(pairs);
             return pairs != nullptr;
         },
         Hex("26 02 00 00 00 00 5D 05 0C 00")},
        {"erase status",
         [&] {
             SA_BYTE* status = SA_GetEraseStatusBuffer(Cda(), 0xFFFF);
             SC_FREE(status);
             return status != nullptr;
         },
         Hex("26 00 00 00 00 00 E5 05 98 00")},
        {"controller sensors",
         [&] {
             SA_BYTE* sensors = SA_GetControllerSensorInfoBuffer(Cda());
             SC_FREE(sensors);
             return sensors != nullptr;
         },
         Hex("26 00 00 00 00 00 78 05 EC 01")},
    };
    for (const Case& c : cases) {
        m_Sim.ClearLog();
        EXPECT_TRUE(c.request()) << c.name;
        const auto cdbs = Cdbs();
        ASSERT_FALSE(cdbs.empty()) << c.name;
        EXPECT_EQ(cdbs.back(), c.cdb) << c.name;
    }
}

TEST_F(DataArea, BufferTableHoldsEveryCachedBufferOnce) {
    std::size_t count = 0;
    const SA_CACHED_BUFFER* rows = _SA_CachedBuffers(&count);
    ASSERT_EQ(count, 29u);
    std::set<SA_DWORD> bits;
    for (std::size_t i = 0; i < count; ++i) {
        EXPECT_TRUE(bits.insert(rows[i].valid_bit).second) << rows[i].name;
        EXPECT_EQ(rows[i].valid_bit & (0x10u | 0x40000000u | 0x80000000u), 0u) << rows[i].name;
    }
    struct Sample {
        std::size_t row;
        const char* name;
        SA_DWORD length;
        SA_BYTE command;
        SA_DWORD parameter;
        SA_WORD index;
        SA_DWORD bit;
        SaBufferCondition condition;
    };
    const Sample samples[] = {
        {0, "identify_controller_buffer", 723, 0x11, 0, 0, 0x1, SaBufferCondition::Always},
        {3, "sense_subsystem_parameters_buffer", 1744, 0x66, 0, 0, 0x4, SaBufferCondition::Always},
        {14, "encryption page 13", 512, 0x1E, 13, 0, 0x2000, SaBufferCondition::EncryptionPage13},
        {16, "survival mode state", 1, 0xEE, 3, 0, 0x10000, SaBufferCondition::SurvivalModeState},
        {20, "LU-cache information", 39, 0xC1, 0x30000, 1, 0x4000, SaBufferCondition::LUCache},
        {28, "default discovery configuration", 98, 0x83, 3, 0, 0x200000,
         SaBufferCondition::DefaultDiscovery},
    };
    for (const Sample& s : samples) {
        const SA_CACHED_BUFFER& row = rows[s.row];
        EXPECT_STREQ(row.name, s.name);
        EXPECT_EQ(row.length, s.length) << s.name;
        EXPECT_EQ(row.command, s.command) << s.name;
        EXPECT_EQ(row.parameter, s.parameter) << s.name;
        EXPECT_EQ(row.index, s.index) << s.name;
        EXPECT_EQ(row.valid_bit, s.bit) << s.name;
        EXPECT_EQ(row.condition, s.condition) << s.name;
    }

    const SA_FEATURE_PAGE* pages = _SA_FeaturePages(&count);
    ASSERT_EQ(count, 24u);
    std::size_t fields = 0;
    for (std::size_t i = 0; i < count; ++i) {
        fields += pages[i].data_length + 4u;
    }
    EXPECT_EQ(fields, kSenseFeatureFieldsLength);
    EXPECT_EQ(pages[21].page, 0x0E);
    EXPECT_EQ(pages[21].subpage, 0x07);
    EXPECT_EQ(pages[21].data_length, 19);
    EXPECT_EQ(pages[1].data_length, 20);
}

TEST_F(DataArea, SenseFeaturePagesKeepWhatTheLibraryKnowsOfThem) {
    ASSERT_EQ(Start(WithPages({
                  Page(0x01, 0x01, {0xAA, 0xBB, 0xCC}),
                  Page(0x0C, 0x01, {1, 2, 3, 4, 5, 6}),
                  Page(0x0E, 0x09, {7}),
                  Page(0x0F, 0x01, {8}),
                  Page(0x0E, 0x08, {0x02}),
              })),
              1);
    const Messages messages(3);
    ASSERT_TRUE(SA_RequestSenseFeatureBuffer(Cda()));
    SA_BYTE length = 0;
    const SA_BYTE* field = _SA_SenseFeatureField(Cda(), 0x01, 0x01, &length);
    ASSERT_NE(field, nullptr);
    EXPECT_EQ(std::vector<std::uint8_t>(field, field + 5),
              (std::vector<std::uint8_t>{0x01, 0x01, 3, 0, 0xAA}));
    field = _SA_SenseFeatureField(Cda(), 0x0C, 0x01, &length);
    EXPECT_EQ(std::vector<std::uint8_t>(field, field + 12),
              (std::vector<std::uint8_t>{0x0C, 0x01, 6, 0, 1, 2, 3, 4, 5, 6, 0, 0}));
    EXPECT_EQ(_SA_GetControllerExtendedPageSelector(Cda()), 0x02);
    EXPECT_TRUE(messages.Contains(
        "Feature page size mismatch: got 3 B (expected 1 B) for page 0x01/0x01\n"));
    EXPECT_TRUE(messages.Contains("Unknown page 0x0F/0x01"));
    EXPECT_FALSE(messages.Contains("Unknown page 0x0E/0x09"));
}

TEST_F(DataArea, WithoutSenseFeatureSupportThePagesAreEmptyWithoutACommand) {
    ASSERT_EQ(Start(BaseController()), 1);
    EXPECT_TRUE(SA_RequestSenseFeatureBuffer(Cda()));
    EXPECT_NE(Cda()->buffer_valid & kValidSenseFeature, 0u);
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::SENSE_FEATURE), 0u);
}

TEST_F(DataArea, RepliesLargerThanTheirFirstBufferAreReadOnceMore) {
    ControllerState state = BaseController();
    state.Bmic(0x5D, 1292, 0, 0).U32(516, 1292);
    state.Bmic(0x5D, 1293, 0, 1).U32(516, 1293);
    state.Bmic(Bmic::SENSE_SENSORS, 1892, 0, 0x100).U32(0, 40);
    ASSERT_EQ(Start(state), 1);
    struct Case {
        const char* name;
        std::function<SA_BYTE*()> read;
        std::vector<std::uint32_t> lengths;
    };
    const Case cases[] = {
        {"mirror pair of 1,292 bytes", [&] { return SA_GetMirrorPairInfo(Cda(), 0); }, {1292}},
        {"mirror pair of 1,293 bytes",
         [&] { return SA_GetMirrorPairInfo(Cda(), 1); },
         {1292, 1293}},
        {"40 sensors", [&] { return SA_GetControllerSensorInfoBuffer(Cda()); }, {1516, 1892}},
    };
    for (const Case& c : cases) {
        m_Sim.ClearLog();
        SA_BYTE* reply = c.read();
        EXPECT_NE(reply, nullptr) << c.name;
        SC_FREE(reply);
        std::vector<std::uint32_t> lengths;
        for (const SmartArrayTest::SimCommand& command : m_Sim.Log()) {
            lengths.push_back(command.length);
        }
        EXPECT_EQ(lengths, c.lengths) << c.name;
    }
}

TEST_F(DataArea, PhysicalDriveIdentifyFillsTheDrivesRecord) {
    struct Case {
        const char* name;
        std::uint8_t type;
        std::uint8_t flags;
        std::uint32_t total;
        std::uint64_t total64;
        std::uint32_t reserved;
        std::uint8_t exponent;
        bool blocks64;
        SA_WORD recordFlags;
        SA_QWORD totalBlocks;
        SA_QWORD usableBlocks;
        SA_WORD physicalBlock;
    };
    const Case cases[] = {
        {"enclosure processor", 5, 0, 1000, 0, 10, 0, false, 0x1, 0, 0, 0},
        {"disk", 1, 0, 1000, 0, 10, 3, false, 0x5, 1000, 990, 4096},
        {"disk flagged not usable", 2, 0x2, 1000, 0, 10, 0, false, 0x1, 1000, 990, 512},
        {"64-bit total without support", 1, 0, 0xFFFFFFFF, 1ull << 33, 0, 0, false, 0x5, 0xFFFFFFFF,
         0xFFFFFFFF, 512},
        {"64-bit total with support", 1, 0, 0xFFFFFFFF, 1ull << 33, 0, 0, true, 0x5, 1ull << 33,
         1ull << 33, 512},
        {"reserved above total", 1, 0, 100, 0, 200, 0, false, 0x5, 100, 0, 512},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, c.blocks64 ? 0x200 : 0);
        state.Bmic(Bmic::IDENTIFY_PHYSICAL_DEVICE, 3072, 0x03000000, 0)
            .U16(2, 512)
            .U32(4, c.total)
            .U32(8, c.reserved)
            .U8(103, c.flags)
            .U8(120, c.type)
            .U64(122, c.total64)
            .U8(1795, c.exponent)
            .Text(52, "  SERIAL0001          ");
        ASSERT_EQ(Start(state), 1) << c.name;
        ASSERT_TRUE(SA_RequestIdentifyPhysicalDriveBuffer(Cda(), 3)) << c.name;
        const PhysicalDriveRecord& record = Cda()->physical_drives[3];
        EXPECT_EQ(record.flags, c.recordFlags) << c.name;
        EXPECT_EQ(record.total_blocks, c.totalBlocks) << c.name;
        EXPECT_EQ(record.usable_blocks, c.usableBlocks) << c.name;
        EXPECT_EQ(record.physical_block_size, c.physicalBlock) << c.name;
        EXPECT_EQ(std::string(record.identify_physical_drive_buffer.sDriveSerialNumber, 12),
                  "  SERIAL0001")
            << c.name;
    }
}

TEST_F(DataArea, OutOfRangeDrivesAreRefusedWithoutACommand) {
    ASSERT_EQ(Start(BaseController()), 1);
    const Messages messages(1);
    m_Sim.ClearLog();
    EXPECT_FALSE(SA_RequestLogicalDriveConfigurationBuffer(Cda(), 64));
    EXPECT_FALSE(SA_RequestSenseLogicalDriveStatusBuffer(Cda(), 64));
    EXPECT_FALSE(SA_RequestIdentifyPhysicalDriveBuffer(Cda(), 384));
    EXPECT_EQ(SA_GetMirrorPairInfo(Cda(), 64), nullptr);
    EXPECT_TRUE(m_Sim.Log().empty());
    EXPECT_TRUE(messages.Contains("error: Request for ld out of range"));
    EXPECT_TRUE(messages.Contains("error: Request for pd out of range"));
    EXPECT_EQ(SA_EnumeratePhysicalDrives(Cda(), 383), 0xFFFF);
}

TEST_F(DataArea, LUCacheConfigurationWithoutASourceDriveReadsNothing) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(124, 0x80).U8(125, 1);
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_CONFIG, 652, 0, 4).U16(10, 2).U8(268, 1).U16(271, 70);
    ASSERT_EQ(Start(state), 1);
    m_Sim.ClearLog();
    EXPECT_FALSE(SA_RequestLUCacheConfigurationBuffer(Cda(), 4));
    for (const auto& cdb : Cdbs()) {
        EXPECT_NE(cdb[6], Bmic::CACHE_CONFIG_STATUS) << "no LU-cache read without a source";
    }
}

TEST_F(DataArea, SenseDataAreDecodedInBothFormats) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> sense;
        SA_DWORD size;
        SA_BYTE key;
        SA_BYTE asc;
        SA_BYTE ascq;
    };
    const Case cases[] = {
        {"fixed", Hex("F0 00 05 00 00 00 00 0A 00 00 00 00 24 01 00 00"), 32, 5, 0x24, 0x01},
        {"descriptor", Hex("72 06 29 02 00 00 00 00 00 00 00 00 00 00 00 00"), 32, 6, 0x29, 0x02},
        {"too small", Hex("70 00 05 00 00 00 00 0A 00 00 00 00 24 01"), 13, 0, 0, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> sense = c.sense;
        sense.resize(32, 0);
        SC_BMIC_REQUEST request;
        request.sense_data = sense.data();
        request.sense_data_size = c.size;
        request.scsi_status = 2;
        request.command_status = 1;
        request.result = 7;
        const Messages messages(1);
        SA_DECODED_SENSE decoded{};
        __SA_DecodeBMICSenseData(&request, &decoded);
        EXPECT_EQ(decoded.sense_key, c.key) << c.name;
        EXPECT_EQ(decoded.additional_sense_code, c.asc) << c.name;
        EXPECT_EQ(decoded.additional_sense_code_qualifier, c.ascq) << c.name;
        EXPECT_EQ(decoded.scsi_status, 2) << c.name;
        EXPECT_EQ(decoded.system_error, 7u) << c.name;
        EXPECT_EQ(messages.Contains("Sense buffer to small"), c.size <= 13) << c.name;
    }
}

TEST_F(DataArea, MapOffsetsOfAReplyCannotLeadItsCopyOutOfTheReply) {
    ControllerState state = BaseController();
    // Map A names 384 drives (48 bytes) at an offset 14 bytes before the end of the reply; map C
    // is where it belongs.
    state.Bmic(Bmic::SENSE_LOGICAL_DRIVE_STATUS, 3264, 0, 0)
        .U16(1018, 384)
        .U16(1004, 3250)
        .U16(1008, 2000)
        .Bit(2000, 9)
        .U8(3250, 0xFF);
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(160, 1);
    state.Bmic(Bmic::SENSE_BUS_PARAMETERS, 1536, 0).U8(36, 1).U16(405, 1530).U16(418, 384);
    ASSERT_EQ(Start(state), 1);
    ASSERT_TRUE(SA_RequestSenseLogicalDriveStatusBuffer(Cda(), 0));
    const LogicalDriveStatusCopy& status = Cda()->logical_drives[0].status;
    EXPECT_EQ(status.map_a[0], 0) << "a map that runs past the reply is not copied";
    EXPECT_EQ(status.map_c[1], 0x02) << "one inside it is";
    ASSERT_TRUE(SA_RequestStorageEnclosureRecords(Cda()));
    EXPECT_EQ(Cda()->se_record_list[0].sense_bus_parameters_buffer.drive_map[0], 0);
}

TEST_F(DataArea, ClearingTheConfigurationPutsTheCacheSplitBackWithinItsLimit) {
    struct Case {
        const char* name;
        std::uint16_t reserved; // the maximum write share is (100 - reserved) percent
        std::uint8_t split;     // cache configuration status byte 210
        std::uint16_t read;
        std::uint16_t write;
    };
    const Case cases[] = {
        {"write share above the maximum of 25", 75, 1, 75, 25},
        {"no maximum", 0, 0, 50, 50},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::CACHE_CONFIG_STATUS, 512)
            .U32(16, 600)
            .U16(4, 50)
            .U16(6, 50)
            .U16(38, 100)
            .U8(15, 0x07)
            .U8(210, c.split)
            .U16(218, c.reserved);
        ASSERT_EQ(Start(state), 1) << c.name;
        m_Sim.ClearLog();
        EXPECT_EQ(SA_ClearConfiguration(Cda(), 1, 0, 0), 1) << c.name;
        const auto log = m_Sim.Log();
        std::vector<SmartArrayTest::SimCommand> writes;
        for (const auto& command : log) {
            if (command.cdb[0] == 0x27) {
                writes.push_back(command);
            }
        }
        ASSERT_EQ(writes.size(), 2u) << c.name;
        EXPECT_EQ(writes[0].cdb[6], 0x6E);
        EXPECT_EQ(writes[0].data.size(), 512u);
        EXPECT_EQ(writes[0].data[0], 1) << "the clear type";
        EXPECT_EQ(writes[1].cdb[6], 0xC0);
        // The controller names 600 bytes; the buffer holds 512 and no more is sent.
        ASSERT_EQ(writes[1].data.size(), 512u) << c.name;
        const auto word = [&](std::size_t at) {
            return writes[1].data[at] | (writes[1].data[at + 1] << 8);
        };
        EXPECT_EQ(word(4), c.read) << c.name;
        EXPECT_EQ(word(6), c.write) << c.name;
        EXPECT_EQ(writes[1].data[15], 0x01) << "no-battery write cache and cache-room bits clear";
    }
}

TEST_F(DataArea, LoadReadsEveryReplyOnceAndTheGettersThenSendNothing) {
    ControllerState state = BaseController();
    state.Bmic(0x72, 16).U16(4, 30);
    state.Bmic(Bmic::SURFACE_STATUS, 6886).U16(100, 150);
    state.Bmic(0x82, 256, 1).Text(8, "PWXKV0ARHA");
    state.Bmic(0x80, 8, 0x60000);
    for (std::uint16_t pd = 0; pd < 2; ++pd) {
        AddPhysicalDrive(state, pd).U8(114, 1).Text(52, "SERIAL" + std::to_string(pd));
    }
    AddLogicalDrive(state, {0, {0, 1}});
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, 0).Text(30, "Data");
    state.Bmic(0x55, 652, 0, 0);
    state.Set("logicalDrives",
              R"([{"number": 0, "uniqueId": "600508B1001C2D3E4F5061728394A5B6"}])");
    state.Set("physicalDevices", R"([{"number": 0, "type": 2}, {"number": 1, "type": 2}])");
    ASSERT_EQ(Start(state), 1);
    ASSERT_EQ(SA_LoadCDA(Cda()), 1);
    m_Sim.ClearLog();
    char text[80] = {};
    EXPECT_STREQ(SA_GetControllerSerialNumber(Cda(), text, sizeof(text)), "PEYHN0ARHBG0QZ");
    EXPECT_EQ(SA_GetControllerMNPDelay(Cda()), 30);
    EXPECT_EQ(SA_GetControllerSSAPriority(Cda()), 50);
    SA_BYTE record[kManufacturingRecordSize] = {};
    EXPECT_TRUE(SA_GetControllerManufacturingInfo(Cda(), record));
    EXPECT_EQ(std::string(reinterpret_cast<char*>(record + 8)), "PWXKV0ARHA");
    EXPECT_STREQ(SA_GetLogicalDriveVolumeLabel(Cda(), 0, text, sizeof(text)), "Data");
    EXPECT_EQ(SA_GetLogicalDriveRAIDLevel(Cda(), 0), 1);
    EXPECT_STREQ(SA_GetPhysicalDriveSerialNumber(Cda(), 1, text, sizeof(text)), "SERIAL1");
    EXPECT_EQ(SA_GetPhysicalDriveRole(Cda(), 1), 2);
    EXPECT_EQ(SA_GetRemoteVolumeCount(Cda()), 0);
    ASSERT_NE(Cda()->physical_drives[1].descriptor, nullptr);
    EXPECT_EQ(NumberEntry(Cda()->physical_drives[1].descriptor, SC_TAG_INDEX), 1u);
    ASSERT_NE(Cda()->logical_drives[0].descriptor, nullptr);
    EXPECT_EQ(NumberEntry(Cda()->logical_drives[0].descriptor, SC_TAG_DEVICE_KIND),
              SC_KIND_LOGICAL_DRIVE);
    EXPECT_EQ(SA_GetPhysicalDriveDescriptor(Cda(), 1), Cda()->physical_drives[1].descriptor);
    EXPECT_TRUE(m_Sim.Log().empty()) << m_Sim.Log().size() << " commands after the load";
}
