// The event reader and what reaches the controller on behalf of the caller: events from the
// simulated event log to the callback, the queue's states, identification LEDs written into the
// controller's state, the drive operations with their checks, pass-through commands to a drive,
// enclosures and the matching of the operating system's disks.
#include "ControllerDataTestSupport.h"

#include "storc_commands_physicaldrive.h"
#include "storc_events.h"
#include "storc_oper_physicaldrive.h"
#include "storc_prop_enclosure.h"
#include "storc_prop_logicaldrive.h"
#include "storc_prop_physicaldrive.h"
#include "sysc_common.h"
#include "sysc_info.h"

#include <rapidjson/document.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <thread>

using namespace StorageCoreTest;
using SmartArrayTest::Hex;
using SmartArrayTest::HexText;

namespace {

using namespace std::chrono_literals;

using Events = ControllerTest;
using Leds = ControllerTest;
using DriveOperations = ControllerTest;
using PassThrough = ControllerTest;
using Enclosures = ControllerTest;

// Events the callbacks received, with a bounded wait for the next ones.
class EventSink {
public:
    static void OnEvent(PCDA, const SA_BYTE* event, void* context) {
        static_cast<EventSink*>(context)->Add(event, false);
    }
    static void OnSerialLog(PCDA, const SA_BYTE* event, void* context) {
        static_cast<EventSink*>(context)->Add(event, true);
    }
    // The events (class.subclass.detail message) once there are `count`; what there is after 30 s.
    std::vector<std::string> WaitFor(std::size_t count) {
        std::unique_lock lock(m_Lock);
        m_Changed.wait_for(lock, 30s, [&] { return m_Events.size() >= count; });
        return m_Events;
    }

private:
    void Add(const SA_BYTE* event, bool serial) {
        const std::lock_guard lock(m_Lock);
        m_Events.push_back(
            std::string(serial ? "serial " : "") + std::to_string(SA_Read16(event, 4)) + "." +
            std::to_string(SA_Read16(event, 6)) + "." + std::to_string(SA_Read16(event, 8)) + " " +
            reinterpret_cast<const char*>(event + 74));
        m_Changed.notify_all();
    }
    std::mutex m_Lock;
    std::condition_variable m_Changed;
    std::vector<std::string> m_Events;
};

// The controller's state as the simulator keeps it now.
rapidjson::Document State(const SmartArrayTest::CSmartArraySimulator& sim) {
    rapidjson::Document state;
    state.Parse(sim.State().c_str());
    return state;
}

// The data of the BMIC writes of a command that the controller received.
std::vector<std::vector<std::uint8_t>> Writes(const SmartArrayTest::CSmartArraySimulator& sim,
                                              std::uint8_t command,
                                              std::uint32_t* parameter = nullptr) {
    std::vector<std::vector<std::uint8_t>> writes;
    const rapidjson::Document state = State(sim);
    const rapidjson::Value& controller = state["controllers"][0];
    if (!controller.HasMember("writes")) {
        return writes;
    }
    for (const rapidjson::Value& write : controller["writes"].GetArray()) {
        if (write["command"].GetUint() == command) {
            writes.push_back(Hex(write["data"].GetString()));
            if (parameter != nullptr) {
                *parameter = write["parameter"].GetUint();
            }
        }
    }
    return writes;
}

// A controller with three drives at 0, 1 and 2 and the LED block of 32 entries at offset 300.
ControllerState WithLeds(std::uint16_t entries = 32) {
    ControllerState state = BaseController();
    for (std::uint16_t pd = 0; pd < 3; ++pd) {
        AddPhysicalDrive(state, pd).U8(114, 1);
    }
    Reply& leds = state.Bmic(0x17, 1024).U16(264, 300).U16(266, entries).U16(268, 1024);
    for (std::uint16_t entry = 250; entry < entries && entry < 724; ++entry) {
        leds.U8(300 + entry, 1);
    }
    state.Set("writeBack", R"([{"write": 22, "read": 23}])");
    return state;
}

} // namespace

TEST_F(Events, AnEventOfTheLogReachesTheCallbackAndDropsWhatItMakesStale) {
    ControllerState state = BaseController();
    state.Set("events", R"([{"class": 0, "subclass": 0, "detail": 7, "message": "first"},
                            {"class": 11, "subclass": 1, "detail": 0, "message": "serial"},
                            {"class": 4, "subclass": 0, "detail": 2, "message": "drive added"}])");
    ASSERT_EQ(Start(state), 1);
    EventSink sink;
    ASSERT_EQ(SA_StartControllerEventQueue(Cda(), 0), 0);
    EXPECT_EQ(SA_StartControllerEventQueue(Cda(), 0), 2) << "one queue per controller";
    EXPECT_FALSE(SA_SetControllerEventPollInterval(Cda(), 10));
    EXPECT_FALSE(SA_SetControllerSerialLogCallback(Cda(), &EventSink::OnSerialLog, &sink));
    EXPECT_FALSE(SA_SetControllerEventCallback(Cda(), &EventSink::OnEvent, &sink));
    EXPECT_EQ(sink.WaitFor(3), (std::vector<std::string>{"0.0.7 first", "serial 11.1.0 serial",
                                                         "4.0.2 drive added"}));
    EXPECT_EQ(SA_StopControllerEventQueue(Cda()), 0);
    // The configuration event made the area identify the controller again.
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::IDENTIFY_CONTROLLER), 2u);
    // The reads asked for serial-log events (parameter 0x8001) once a serial callback was set.
    bool serialAsked = false;
    for (const auto& cdb : Cdbs()) {
        serialAsked = serialAsked || (cdb[6] == 0xD0 && cdb[4] == 0x80 && cdb[5] == 0x01);
    }
    EXPECT_TRUE(serialAsked);
    EXPECT_EQ(SA_StopControllerEventQueue(Cda()), 1) << "no queue left";
}

TEST_F(Events, StopEndsTheReaderWithoutWaitingForItsInterval) {
    ASSERT_EQ(Start(BaseController()), 1);
    const Messages messages(3);
    const auto logged = [&](const char* text) {
        const auto deadline = std::chrono::steady_clock::now() + 30s;
        while (!messages.Contains(text) && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(1ms);
        }
        return messages.Contains(text);
    };
    EventSink sink;
    ASSERT_EQ(SA_StartControllerEventQueue(Cda(), 0), 0);
    EXPECT_FALSE(SA_SetControllerEventPollInterval(Cda(), 60000));
    // Without a callback the reader sleeps until one is set; woken by it, it goes on to wait its
    // poll interval of a minute while holding its mutex until that wait begins. A stop must end
    // that wait, not sit it out.
    ASSERT_TRUE(logged("Event reader going to sleep"));
    EXPECT_FALSE(SA_SetControllerEventCallback(Cda(), &EventSink::OnEvent, &sink));
    ASSERT_TRUE(logged("Event reader woke up"));
    auto stop = std::async(std::launch::async, [&] { return SA_StopControllerEventQueue(Cda()); });
    ASSERT_EQ(stop.wait_for(30s), std::future_status::ready) << "the stop waited for the interval";
    EXPECT_EQ(stop.get(), 0);
}

TEST_F(Events, QueueStatesAnswerTheirCodes) {
    ASSERT_EQ(Start(BaseController()), 1);
    EXPECT_EQ(SA_StartControllerEventQueue(Cda(), 4), 1) << "no reader mode 4";
    EXPECT_EQ(SA_PauseControllerEventQueue(Cda()), 1) << "no queue";
    EXPECT_TRUE(SA_SetControllerEventCallback(Cda(), &EventSink::OnEvent, nullptr));
    ASSERT_EQ(SA_StartControllerEventQueue(Cda(), 1), 0);
    EXPECT_EQ(SA_ResumeControllerEventQueue(Cda()), 2);
    EXPECT_EQ(SA_PauseControllerEventQueue(Cda()), 0);
    EXPECT_EQ(SA_PauseControllerEventQueue(Cda()), 2);
    EXPECT_EQ(SA_ResumeControllerEventQueue(Cda()), 0);
    EXPECT_EQ(SA_StopControllerEventQueue(Cda()), 0);
    EXPECT_TRUE(SA_SetControllerEventPollInterval(Cda(), 5)) << "stopped";
    EXPECT_EQ(SA_GetNextControllerEvent(Cda(), 4, false), nullptr);
}

TEST_F(Events, AnEmptyLogEndsTheDrainAndAnUnaskedSerialEventIsReported) {
    ControllerState state = BaseController();
    state.Set("events", R"([{"class": 11, "subclass": 0, "detail": 1, "message": "log"}])");
    ASSERT_EQ(Start(state), 1);
    const Messages messages(1);
    SA_BYTE* event = SA_GetNextControllerEvent(Cda(), 0, false);
    ASSERT_NE(event, nullptr);
    EXPECT_EQ(SA_Read16(event, 4), 11);
    SC_FREE(event);
    EXPECT_TRUE(messages.Contains("unexpected serial log event"));
    EXPECT_EQ(SA_GetNextControllerEvent(Cda(), 0, false), nullptr);
    EXPECT_EQ(Cdbs().back(), Hex("26 00 00 00 00 01 D0 02 00 00"));
}

TEST_F(Leds, AnIdentificationLedWriteLandsInTheControllersState) {
    ASSERT_EQ(Start(WithLeds()), 1);
    status_struct* status = SA_GetPhysicalDriveLEDStatus(Cda());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(SA_EnumerateIdentifiedPhysicalDrives(status, 0xFFFF), 0xFFFF);
    SA_SetPhysicalDriveIdentificationLEDStatus(status, 2, true);
    ASSERT_TRUE(SA_ApplyPhysicalDriveIdentificationLEDs(status, 3600));
    SA_FreePhysicalDriveLEDStatus(status);

    const auto writes = Writes(m_Sim, 0x16);
    ASSERT_EQ(writes.size(), 1u);
    std::vector<std::uint8_t> expected(1024, 0);
    expected[0] = 0xA0; // 36,000 tenths of a second
    expected[1] = 0x8C;
    expected[264] = 0x2C; // the drive bytes at 300
    expected[265] = 0x01;
    expected[266] = 32;
    expected[268] = 0x00;
    expected[269] = 0x04;
    expected[302] = 1;
    EXPECT_EQ(HexText(writes[0]), HexText(expected));

    // What the controller answers now holds the LED.
    status = SA_GetPhysicalDriveLEDStatus(Cda());
    ASSERT_NE(status, nullptr);
    EXPECT_EQ(SA_EnumerateIdentifiedPhysicalDrives(status, 0xFFFF), 2);
    EXPECT_EQ(SA_GetPhysicalDriveIdentificationLEDStatus(status, 2), 3600u);
    EXPECT_EQ(SA_GetIdentificationLEDTimeLeft(status), 3600u);
    SA_SetPhysicalDriveIdentificationLEDStatus(status, 2, false);
    ASSERT_TRUE(SA_ApplyPhysicalDriveIdentificationLEDs(status, 0));
    SA_FreePhysicalDriveLEDStatus(status);
    const auto off = Writes(m_Sim, 0x16);
    ASSERT_EQ(off.size(), 2u);
    EXPECT_EQ(off[1][0], 1) << "no time means a tenth of a second, not none";
    EXPECT_EQ(off[1][302], 0);
}

TEST_F(Leds, DriveNumbersStayInsideTheBlockAndTheControllersDrives) {
    ASSERT_EQ(Start(WithLeds(300)), 1);
    status_struct* status = SA_GetPhysicalDriveLEDStatus(Cda());
    ASSERT_NE(status, nullptr);
    for (SA_DWORD entry = 256; entry < 300; ++entry) {
        EXPECT_EQ(status->block[300 + entry], 0) << "entry " << entry << " cleared";
    }
    EXPECT_EQ(status->block[300 + 250], 1) << "entries below 256 kept";
    const Messages messages(1);
    SA_SetPhysicalDriveIdentificationLEDStatus(status, 9, true);
    EXPECT_EQ(status->block[300 + 9], 0) << "drive 9 is no device of the controller";
    SA_SetPhysicalDriveIdentificationLEDStatus(status, 0xFFFF, true);
    SA_SetPhysicalDriveIdentificationLEDStatus(status, 724, true);
    EXPECT_TRUE(messages.Contains("Invalid pd number"));
    EXPECT_EQ(SA_GetPhysicalDriveIdentificationLEDStatus(status, 800), 0u);
    SA_FreePhysicalDriveLEDStatus(status);
}

TEST_F(DriveOperations, ForceOfflineNeedsAConfiguredDrive) {
    ControllerState state = BaseController();
    AddPhysicalDrive(state, 0).U8(114, 1);
    AddPhysicalDrive(state, 1).U8(114, 1);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_CanForcePhysicalDriveOffline(Cda(), 1), 0);
    EXPECT_EQ(SA_CanForcePhysicalDriveOffline(Cda(), 7), 1) << "no drive 7";
    EXPECT_EQ(SA_CanForcePhysicalDriveOffline(Cda(), 384), 1);
    EXPECT_FALSE(SA_ForcePhysicalDriveOffline(Cda(), 7));
    EXPECT_TRUE(Writes(m_Sim, 0xF1).empty());
    EXPECT_TRUE(SA_ForcePhysicalDriveOffline(Cda(), 1));
    const auto writes = Writes(m_Sim, 0xF1);
    ASSERT_EQ(writes.size(), 1u);
    std::vector<std::uint8_t> expected(512, 0);
    expected[0] = 1;
    EXPECT_EQ(writes[0], expected);
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::IDENTIFY_CONTROLLER), 2u) << "the area is read again";
}

TEST_F(DriveOperations, RefreshAndMaintenanceMarkTheirDrivesStale) {
    std::vector<std::uint8_t> data = {0, 0x30, 0};
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U32(268, 0x80000000u);
    state.Bmic(Bmic::SENSE_FEATURE, 474, 0xFFFF0000)
        .U16(2, 7)
        .Bytes(4, {0x06, 0x01, 3, 0})
        .Bytes(8, data);
    AddPhysicalDrive(state, 0).U8(114, 1).U32(2554, 0x1);
    AddPhysicalDrive(state, 1).U8(114, 1);
    state.Bmic(0x1F, 0, 0);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_CanRefreshPhysicalDrive(Cda(), 0), 0);
    EXPECT_EQ(SA_CanRefreshPhysicalDrive(Cda(), 1), 4) << "not encrypted";
    EXPECT_EQ(SA_CanRefreshAllPhysicalDrives(Cda()), 0);
    const unsigned identifies = m_Sim.BmicCommands(Bmic::IDENTIFY_PHYSICAL_DEVICE);
    ASSERT_TRUE(SA_RefreshPhysicalDrive(Cda(), 0));
    EXPECT_EQ(Cdbs().back(), Hex("26 00 00 00 00 00 1F 00 00 00"));
    EXPECT_EQ(SA_GetPhysicalDriveType(Cda(), 0) != 0, true);
    EXPECT_EQ(m_Sim.BmicCommands(Bmic::IDENTIFY_PHYSICAL_DEVICE), identifies + 1)
        << "the refreshed drive is identified again";

    EXPECT_EQ(SA_CanSendPhysicalDriveMaintenance(Cda(), 0xFFFF), 1);
    EXPECT_EQ(SA_CanSendPhysicalDriveMaintenance(Cda(), 384), 3);
    ASSERT_TRUE(SA_SendPhysicalDriveMaintenance(Cda(), 0xFFFF));
    EXPECT_EQ(Writes(m_Sim, 0x9A),
              (std::vector<std::vector<std::uint8_t>>{Hex("01000000 FFFFFFFF")}));
    for (const PhysicalDriveRecord& record : Cda()->physical_drives) {
        ASSERT_EQ(record.flags & kPdIdentifyValid, 0) << "every identify copy is stale";
    }

    ASSERT_EQ(Start(BaseController()), 1);
    EXPECT_EQ(SA_CanRefreshPhysicalDrive(Cda(), 0), 2) << "not supported";
    EXPECT_EQ(SA_CanRefreshAllPhysicalDrives(Cda()), 1);
    EXPECT_EQ(SA_CanSendPhysicalDriveMaintenance(Cda(), 0), 2);
}

TEST_F(DriveOperations, DriveStampCarriesItsBannerOrNothing) {
    ControllerState state = BaseController();
    AddPhysicalDrive(state, 3).U8(114, 1).U8(101, 1);
    AddPhysicalDrive(state, 4).U8(114, 1);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_CanWritePhysicalDriveStamp(Cda(), 3, 3), 2);
    EXPECT_EQ(SA_CanWritePhysicalDriveStamp(Cda(), 4, 1), 3) << "no stamp";
    EXPECT_EQ(SA_CanWritePhysicalDriveStamp(Cda(), 3, 1), 1);
    std::uint32_t parameter = 0;
    ASSERT_TRUE(SA_WritePhysicalDriveStamp(Cda(), 3, 1));
    auto writes = Writes(m_Sim, 0xA0, &parameter);
    ASSERT_EQ(writes.size(), 1u);
    EXPECT_EQ(parameter, 0x03008400u);
    ASSERT_EQ(writes[0].size(), 512u);
    const std::string banner(writes[0].begin(), writes[0].begin() + 80);
    EXPECT_EQ(banner.find_first_not_of(' ', 37), std::string::npos) << "space-padded to 80";
    EXPECT_EQ(banner.substr(0, 37), "SMART ARRAY CONFIGURED PHYSICAL DRIVE");
    ASSERT_TRUE(SA_WritePhysicalDriveStamp(Cda(), 3, 2));
    writes = Writes(m_Sim, 0xA0, &parameter);
    EXPECT_EQ(parameter, 0x03001000u);
    EXPECT_EQ(writes.back(), std::vector<std::uint8_t>(512, 0));
}

TEST_F(PassThrough, InquiryAndVpdPagesAreReadInTwoSteps) {
    ControllerState state = BaseController();
    AddPhysicalDrive(state, 4).U8(114, 1);
    state.Set("physicalDevices", R"([{"number": 4, "type": 1, "wwid": "5000C500A1B2C3D4"}])");
    state.Set("scsi", R"([{"cdb": "120000", "size": 36, "fields": [{"at": 4, "u8": 31},
                                                                   {"at": 8, "text": "HP"}]},
                          {"cdb": "120180", "size": 260, "fields": [{"at": 2, "be16": 256}]}])");
    ASSERT_EQ(Start(state), 1);
    struct Case {
        const char* name;
        std::function<bool(void*, SA_WORD)> read;
        SA_WORD size;
        std::vector<std::uint32_t> lengths;
    };
    PCDA cda = Cda();
    const Case cases[] = {
        {"inquiry into 255 bytes",
         [&](void* b, SA_WORD n) { return SA_GetPhysicalDriveInquiryData(cda, 4, b, n); },
         255,
         {5, 36}},
        {"inquiry into 20 bytes",
         [&](void* b, SA_WORD n) { return SA_GetPhysicalDriveInquiryData(cda, 4, b, n); },
         20,
         {5, 20}},
        {"page 80h into 64 bytes",
         [&](void* b, SA_WORD n) { return SA_GetPhysicalDriveVpdPage(cda, 4, 0x80, b, n); },
         64,
         {4, 64}},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> buffer(c.size, 0);
        m_Sim.ClearLog();
        EXPECT_TRUE(c.read(buffer.data(), c.size)) << c.name;
        std::vector<std::uint32_t> lengths;
        for (const auto& command : m_Sim.Log()) {
            if (command.cdb[0] == 0x12) {
                lengths.push_back(static_cast<std::uint32_t>(command.cdb[3] << 8 | command.cdb[4]));
            }
        }
        EXPECT_EQ(lengths, c.lengths) << c.name;
    }
    // Drive 9 is no device of the controller: nothing is sent to it.
    m_Sim.ClearLog();
    EXPECT_FALSE(SA_TestPhysicalDriveUnitReady(Cda(), 9));
    EXPECT_FALSE(SA_StartStopPhysicalDrive(Cda(), 9, 1, 0));
    for (const auto& command : m_Sim.Log()) {
        EXPECT_NE(command.cdb[0], 0x00);
        EXPECT_NE(command.cdb[0], 0x1B);
    }
    EXPECT_TRUE(SA_TestPhysicalDriveUnitReady(Cda(), 4)) << "drive 4 is";
}

TEST_F(PassThrough, DisksOfTheSystemMatchTheirVolumesByIdentifier) {
    ControllerState state = BaseController();
    AddPhysicalDrive(state, 0).U8(114, 1);
    AddPhysicalDrive(state, 1).U8(114, 1);
    AddLogicalDrive(state, {0, {0, 1}});
    state.Bmic(Bmic::IDENTIFY_LOGICAL_DRIVE, 118, 0, 0)
        .Bytes(102, {0x60, 0x05, 0x08, 0xB1, 0x00, 0x1C, 0x2D, 0x3E, 0x4F, 0x50, 0x61, 0x72, 0x83,
                     0x94, 0xA5, 0xB6});
    ASSERT_EQ(Start(state), 1);
    const auto disk = [](char kind, const std::vector<std::uint8_t>& id) {
        std::vector<std::uint8_t> entry = {static_cast<std::uint8_t>(kind)};
        entry.insert(entry.end(), id.begin(), id.end());
        return CDescriptorBuilder()
            .Text(SC_TAG_INSTANCE_ID, "2:1:0:0")
            .Bytes(SC_TAG_UNIQUE_ID, entry.data(), entry.size())
            .Finish();
    };
    DescriptorList* list = _SC_DescriptorListCreate();
    _SC_DescriptorListAppend(list, disk('B', {0x11, 0x22}));
    _SC_DescriptorListAppend(list, disk('B', {0x60, 0x05, 0x08, 0xB1, 0x00, 0x1C, 0x2D, 0x3E, 0x4F,
                                              0x50, 0x61, 0x72, 0x83, 0x94, 0xA5, 0xB6}));
    DeviceDescriptor* found = SA_FindLogicalDriveVolumeDescriptor(Cda(), list, 0);
    ASSERT_NE(found, nullptr);
    EXPECT_EQ(Entry(found, SC_TAG_UNIQUE_ID).size(), 17u);
    _SC_FreeDescriptor(found);
    EXPECT_EQ(SA_FindLogicalDriveVolumeDescriptor(Cda(), list, 1), nullptr);
    _SC_DescriptorListFree(list);

    const Descriptor named(disk('S', {'n', 'a', 'a', '.', '1'}));
    EXPECT_TRUE(__SA_CheckStorageVolumeUniqueIdMatch(Cda(), named, "naa.1", 41));
    const Descriptor odd(disk('X', {1}));
    const Messages messages(1);
    EXPECT_FALSE(__SA_CheckStorageVolumeUniqueIdMatch(Cda(), odd, "01", 41));
    EXPECT_TRUE(messages.Contains("Unsupported StorageVolume unique id format"));
}

TEST_F(Enclosures, RecordsAnswerTypeHealthPathsAndBackplaneData) {
    ControllerState state = BaseController();
    state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(160, 2);
    state.Bmic(Bmic::SENSE_BUS_PARAMETERS, 1536, 0)
        .Text(8, "HPE     ")
        .Text(16, "12G SAS Exp Card")
        .U8(36, 1)
        .U8(105, 3)
        .U8(267, 2)
        .U16(373, 40)
        .U16(375, 41)
        .Text(268, " CN75140P4X  ")
        .U8(324, 1)
        .U8(325, 6)
        .U16(341, 17)
        .U16(405, 1400)
        .U16(418, 32)
        .Bit(1400, 3)
        .Bit(1400, 5)
        .U16(128, 0x2000)
        .U8(423, 0x1)
        .U8(425, 0)
        .Text(426, "1I")
        .U8(442, 255)
        .U32(482, 1300)
        .U8(1276, 1)
        .U8(1277, 5)
        .U16(1278, 0xBEEF)
        .Text(1284, "  876543-B21")
        .Text(1316, "  UBM2 Backplane  ");
    state.Bmic(Bmic::SENSE_BUS_PARAMETERS, 1536, 1).U8(266, 4).U8(324, 1).U8(325, 4);
    ASSERT_EQ(Start(state), 1);
    EXPECT_EQ(SA_EnumerateStorageEnclosures(Cda(), 0xFFFF), 0);
    EXPECT_EQ(SA_EnumerateStorageEnclosures(Cda(), 0), 1);
    EXPECT_EQ(SA_EnumerateStorageEnclosures(Cda(), 1), 0xFFFF);
    EXPECT_EQ(SA_GetStorageEnclosureType(Cda(), 0), 4) << "SEP type 6: a UBM backplane";
    EXPECT_EQ(SA_GetStorageEnclosureType(Cda(), 1), 5) << "SEP type 4 is never UBM";
    EXPECT_EQ(SA_GetStorageEnclosureStatus(Cda(), 0), 0x7C + 0x102) << "one path, no failure";
    EXPECT_EQ(SA_GetStorageEnclosurePhysicalDriveCount(Cda(), 0), 2);
    EXPECT_EQ(SA_EnumerateStorageEnclosurePhysicalDrives(Cda(), 0, 3), 5);
    EXPECT_EQ(SA_EnumerateStorageEnclosureSEPs(Cda(), 0, 0xFFFF), 17);
    EXPECT_EQ(SA_EnumerateStorageEnclosureDevices(Cda(), 0, 40), 41);
    EXPECT_EQ(SA_GetStorageEnclosureCount(Cda(), 1, 1), 4);
    EXPECT_EQ(SA_GetUBMBackplaneVersionNumber(Cda(), 0), 0x105);
    EXPECT_EQ(SA_GetUBMBackplaneVersionNumber(Cda(), 1), -2);
    EXPECT_EQ(SA_GetUBMBackplaneValue16(Cda(), 0), 0xBEEF);
    EXPECT_EQ(SA_GetUBMBackplaneBoxOnPort(Cda(), 0), 3);
    EXPECT_EQ(SA_GetUBMBackplaneBoxOnPort(Cda(), 1), 254);
    EXPECT_EQ(SA_GetUBMBackplaneBoxOnPort(Cda(), 5), 255);
    char text[64] = {};
    EXPECT_STREQ(SA_GetUBMBackplaneVersion(Cda(), 0, text, 8), "1.05");
    EXPECT_STREQ(SA_GetUBMBackplanePartNumber(Cda(), 0, text, 33), "  876543-B21")
        << "the part number is not trimmed";
    EXPECT_STREQ(SA_GetUBMBackplaneProductString(Cda(), 0, text, 33), "UBM2 Backplane");
    EXPECT_STREQ(SA_GetStorageEnclosureVendorID(Cda(), 0, text, 9), "HPE");
    EXPECT_STREQ(SA_GetStorageEnclosureProductID(Cda(), 0, text, 17), "12G SAS Exp Card");
    EXPECT_STREQ(SA_GetStorageEnclosureSerialNumber(Cda(), 0, text, 41), "CN75140P4X");
    EXPECT_STREQ(SA_GetStorageEnclosurePathName(Cda(), 0, 0, 1, text, 28), "1I:Unknown");
    EXPECT_STREQ(SA_GetStorageEnclosurePathName(Cda(), 0, 0, 2, text, 28), "1I");
    EXPECT_STREQ(SA_GetStorageEnclosurePathName(Cda(), 0, 0, 3, text, 27), "") << "too small";
    const Messages messages(1);
    std::vector<char> vendor(8, 'x');
    SA_GetStorageEnclosureVendorID(Cda(), 0, vendor.data(), vendor.size());
    EXPECT_EQ(vendor, std::vector<char>(8, 0));
    EXPECT_TRUE(messages.Contains("Destination for enclosure vendor ID not large enough"));
}

TEST_F(Enclosures, HealthSummaryFollowsTheHealthBytes) {
    struct Case {
        std::uint8_t h0, h1, h2;
        std::uint8_t p1;
        SA_WORD status;
    };
    const Case cases[] = {
        {0, 0, 0, 0, 0x7C},
        {0x02, 0, 0x01, 0, 0x23 + 0x40 + 0x0C},
        {0x10, 0x02, 0x0B, 0, 0x12 + 0x0B},
        {0x08, 0x01, 0x0E, 0, 0x30 + 0x82 + 0x06},
        {0, 0, 0, 1, 0x7C + 0x202},
    };
    for (const Case& c : cases) {
        ControllerState state = BaseController();
        state.Bmic(Bmic::IDENTIFY_CONTROLLER, 723).U8(160, 1);
        state.Bmic(Bmic::SENSE_BUS_PARAMETERS, 1536, 0)
            .U8(36, 1)
            .U8(107, c.h0)
            .U8(108, c.h1)
            .U8(109, c.h2)
            .U8(424, c.p1);
        ASSERT_EQ(Start(state), 1);
        EXPECT_EQ(SA_GetStorageEnclosureStatus(Cda(), 0), c.status)
            << int(c.h0) << " " << int(c.h1) << " " << int(c.h2);
    }
}
