// The management library's stand-in, called as the plugin calls it, against buffers written by
// hand from the record layouts: what it answers from the state file, what it writes back (events
// taken, background progress, configuration changes) and what it refuses.
#include "Linux/MvApi_Linux.h"

#include "MarvellSimulator.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace {

using namespace MarvellTest;

class MarvellLibrary : public ::testing::Test {
protected:
    void SetUp() override {
        machine.Install();
        ASSERT_EQ(MV_API_Initialize(), 0);
    }
    void TearDown() override { MV_API_Finalize(); }

    // The bytes of a buffer from one offset, as a list to compare with a hand-written one.
    static std::vector<int> Bytes(const std::uint8_t* buffer, std::size_t offset,
                                  std::size_t count) {
        return std::vector<int>(buffer + offset, buffer + offset + count);
    }

    VxTest::TempFolder folder;
    CMarvellSimulator machine{folder.Path() / "mv_api.json"};
};

TEST_F(MarvellLibrary, AMachineWithoutStateFileHasNoAdapter) {
    EXPECT_EQ(MV_Adapter_GetCount(), 0);
    std::uint8_t record[MvApi::ADAPTER_RECORD_SIZE] = {};
    MV_U8 count = 7;
    EXPECT_NE(MV_Adapter_GetInfo(0, &count, record), 0);
    EXPECT_EQ(count, 0);
    EXPECT_FALSE(std::filesystem::exists(machine.StateFile()));
    EXPECT_TRUE(std::filesystem::is_empty(folder.Path()));
}

TEST_F(MarvellLibrary, AdapterRecordCarriesItsFieldsAtTheirOffsets) {
    SimMachine state;
    SimAdapter adapter;
    adapter.driverVersion = {4, 1, 0, 2000};
    adapter.biosVersion = {1, 2, 3, 12};
    adapter.firmwareVersion = {2, 3, 0, 1010};
    adapter.slot = 0x01020304;
    adapter.subVendorId = 0x1028;
    adapter.subDeviceId = 0x1F3B;
    adapter.maxDisks = 0x0102;
    adapter.maxDisksByte = 8;
    adapter.maxLogicalDrives = 4;
    state.adapters = {adapter, SimAdapter{}};
    machine.Write(state);
    ASSERT_EQ(MV_Adapter_GetCount(), 2);

    std::uint8_t record[MvApi::ADAPTER_RECORD_SIZE];
    std::fill(std::begin(record), std::end(record), 0xEE);
    MV_U8 count = 0;
    ASSERT_EQ(MV_Adapter_GetInfo(0, &count, record), 0);
    EXPECT_EQ(count, 1);
    // Driver version: four 32-bit parts; BIOS and firmware: four 16-bit parts each.
    EXPECT_EQ(Bytes(record, 0, 16),
              (std::vector<int>{4, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0xD0, 0x07, 0, 0}));
    EXPECT_EQ(Bytes(record, 16, 16),
              (std::vector<int>{1, 0, 2, 0, 3, 0, 12, 0, 2, 0, 3, 0, 0, 0, 0xF2, 0x03}));
    EXPECT_EQ(Bytes(record, 52, 4), (std::vector<int>{4, 3, 2, 1}));
    // Vendor, subsystem vendor, device, subsystem device.
    EXPECT_EQ(Bytes(record, 64, 8),
              (std::vector<int>{0x4B, 0x1B, 0x28, 0x10, 0x30, 0x92, 0x3B, 0x1F}));
    EXPECT_EQ(record[90], 8);
    EXPECT_EQ(record[93], 4);
    EXPECT_EQ(Bytes(record, 104, 2), (std::vector<int>{2, 1}));
    // Everything else of the record is cleared.
    EXPECT_EQ(Bytes(record, 32, 20), std::vector<int>(20, 0));
    EXPECT_EQ(record[127], 0);

    EXPECT_NE(MV_Adapter_GetInfo(2, &count, record), 0);
}

TEST_F(MarvellLibrary, ListQueriesAnswerAsManyEntriesAsAskedFromTheFirst) {
    SimMachine state;
    SimAdapter adapter = MirrorAdapter();
    adapter.disks[1].model = "DUVUZ SSDSC2KB480G8";
    adapter.disks[1].serial = "PHYF1234";
    adapter.disks[1].firmware = "XCV10132";
    adapter.disks[1].sizeKB = 0x0000000123456789ULL;
    adapter.logicalDrives[0].name = "Mirror";
    adapter.logicalDrives[0].status = 6;
    adapter.logicalDrives[0].stripeKB = 32;
    adapter.logicalDrives[0].sizeKB = 0x0102030405ULL;
    state.adapters = {adapter};
    machine.Write(state);

    std::vector<std::uint8_t> disks(16 + 2 * MvApi::DISK_ENTRY_SIZE, 0xEE);
    MvApi::PutHeader(disks.data(), 1, 1, 2);
    ASSERT_EQ(MV_PD_GetHDInfo_Ext(0, disks.data()), 0);
    // Asked from the second disk: two entries exist from there.
    EXPECT_EQ(Bytes(disks.data(), 6, 2), (std::vector<int>{2, 0}));
    const std::uint8_t* entry = disks.data() + 16;
    EXPECT_EQ(Bytes(entry, 36, 2), (std::vector<int>{1, 0}));
    std::string model(reinterpret_cast<const char*>(entry + 76), 40);
    EXPECT_EQ(model, "DUVUZ SSDSC2KB480G8" + std::string(21, ' '));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 116), 8), "PHYF1234");
    EXPECT_EQ(entry[124], 0);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(entry + 136), 8), "XCV10132");
    EXPECT_EQ(Bytes(entry, 144, 8), (std::vector<int>{0x89, 0x67, 0x45, 0x23, 1, 0, 0, 0}));
    EXPECT_EQ(Bytes(disks.data() + 16 + MvApi::DISK_ENTRY_SIZE, 36, 2), (std::vector<int>{2, 0}));

    std::vector<std::uint8_t> drives(16 + 4 * MvApi::LD_ENTRY_SIZE, 0xEE);
    MvApi::PutHeader(drives.data(), 1, 0, 4);
    ASSERT_EQ(MV_LD_GetInfo(0, drives.data()), 0);
    EXPECT_EQ(Bytes(drives.data(), 6, 2), (std::vector<int>{1, 0}));
    const std::uint8_t* drive = drives.data() + 16;
    EXPECT_EQ(Bytes(drive, 0, 8), (std::vector<int>{0, 0, 6, 0, 32, 0, 1, 0}));
    EXPECT_EQ(Bytes(drive, 24, 8), (std::vector<int>{5, 4, 3, 2, 1, 0, 0, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(drive + 32)), "Mirror");
    // Nothing follows the name: the entry names no members.
    EXPECT_EQ(std::count(drive + 32 + 17, drive + MvApi::LD_ENTRY_SIZE, 0),
              static_cast<std::ptrdiff_t>(MvApi::LD_ENTRY_SIZE - 32 - 17));
    // The entries not filled are cleared.
    EXPECT_EQ(drives[16 + MvApi::LD_ENTRY_SIZE], 0);
}

TEST_F(MarvellLibrary, SmartStatusAndActivityAnswersFillTheirFields) {
    SimMachine state;
    SimAdapter adapter = MirrorAdapter();
    adapter.disks[0].smart = {{194, 0x0022, 36, 30, 0x0000001F0024ULL}, {9, 0x0032, 99, 99, 1234}};
    adapter.disks[0].bga = {1, 3, 42, 0};
    adapter.logicalDrives[0].bga = {2, 4, 17, 0};
    state.adapters = {adapter};
    machine.Write(state);

    std::vector<std::uint8_t> smart(MvApi::SmartBufferSize(30), 0xEE);
    ASSERT_EQ(MV_PD_GET_SMART_INFO(0, 0, 30, smart.data()), 0);
    EXPECT_EQ(Bytes(smart.data(), 0, 4), (std::vector<int>{0, 0, 2, 0}));
    const std::uint8_t* first = smart.data() + 4;
    EXPECT_EQ(first[0], 194);
    EXPECT_EQ(Bytes(first, 33, 10),
              (std::vector<int>{0x22, 0x00, 36, 30, 0x24, 0x00, 0x1F, 0, 0, 0}));
    EXPECT_EQ(smart[4 + 48], 9);
    EXPECT_EQ(smart[4 + 2 * 48], 0);

    std::uint8_t raid[24] = {};
    MvApi::PutHeader(raid, 2, 2, 1);
    ASSERT_EQ(MV_PD_GetHDRaidStatus(0, raid), 0);
    EXPECT_EQ(raid[20], 1);

    std::uint8_t disk[80] = {};
    MvApi::PutHeader(disk, 2, 0, 1);
    ASSERT_EQ(MV_PD_GetBGAStatus(0, disk), 0);
    EXPECT_EQ(Bytes(disk, 18, 5), (std::vector<int>{42, 0, 1, 0, 3}));

    std::uint8_t drive[24] = {};
    MvApi::PutHeader(drive, 2, 0, 1);
    ASSERT_EQ(MV_LD_GetStatus(0, drive), 0);
    EXPECT_EQ(Bytes(drive, 17, 4), (std::vector<int>{2, 17, 0, 4}));

    MvApi::PutHeader(drive, 2, 9, 1);
    EXPECT_NE(MV_LD_GetStatus(0, drive), 0);
}

TEST_F(MarvellLibrary, RunningTaskAdvancesByItsStepAndAFinishedRebuildLeavesTheDriveOperational) {
    SimMachine state;
    SimAdapter adapter = MirrorAdapter();
    adapter.logicalDrives[0].status = 1;
    adapter.logicalDrives[0].bga = {1, 1, 80, 15};
    state.adapters = {adapter};
    machine.Write(state);

    std::uint8_t status[24] = {};
    MvApi::PutHeader(status, 2, 0, 1);
    ASSERT_EQ(MV_LD_GetStatus(0, status), 0);
    EXPECT_EQ(Bytes(status, 17, 4), (std::vector<int>{1, 95, 0, 1}));
    ASSERT_EQ(MV_LD_GetStatus(0, status), 0);
    EXPECT_EQ(Bytes(status, 17, 4), (std::vector<int>{0, 0, 0, 0}));
    const rapidjson::Document after = machine.Read();
    EXPECT_EQ(after["adapters"][0]["logicalDrives"][0]["status"].GetUint(), 0u);
}

TEST_F(MarvellLibrary, EventRecordsAreTakenOnceInTheirOrder) {
    SimMachine state;
    SimAdapter adapter;
    for (unsigned i = 0; i < 3; ++i) {
        SimEvent event;
        event.eventClass = 2;
        event.code = 36 + i;
        event.device = 0x0105;
        event.severity = 5;
        event.sequence = 0x01020304 + i;
        event.parameters = {0x11, 0x2233, 0x44556677, 0xFFFFFFFF};
        adapter.events.push_back(event);
    }
    state.adapters = {adapter};
    machine.Write(state);

    std::vector<std::uint8_t> records(2 * MvApi::EVENT_RECORD_SIZE, 0xEE);
    MV_U8 count = 0;
    ASSERT_EQ(MV_EVT_GetEvent(0, 2, &count, records.data()), 0);
    ASSERT_EQ(count, 2);
    EXPECT_EQ(Bytes(records.data(), 0, 32),
              (std::vector<int>{2, 0, 36,   0,    0,    0,    0,    0,    0x05, 0x01, 5,
                                0, 4, 3,    2,    1,    0x11, 0,    0,    0,    0x33, 0x22,
                                0, 0, 0x77, 0x66, 0x55, 0x44, 0xFF, 0xFF, 0xFF, 0xFF}));
    EXPECT_EQ(records[64 + 2], 37);
    ASSERT_EQ(MV_EVT_GetEvent(0, 2, &count, records.data()), 0);
    ASSERT_EQ(count, 1);
    EXPECT_EQ(records[2], 38);
    ASSERT_EQ(MV_EVT_GetEvent(0, 2, &count, records.data()), 0);
    EXPECT_EQ(count, 0);
}

TEST_F(MarvellLibrary, CreateRequestIsDecodedAndMakesAMirrorOfFreeDisks) {
    SimMachine state;
    SimAdapter adapter = MirrorAdapter();
    SimDisk fourth = adapter.disks[2];
    fourth.id = 7;
    fourth.serial = "S7";
    fourth.sizeKB = 500ULL * 1024 * 1024;
    adapter.disks.push_back(fourth);
    state.adapters = {adapter};
    machine.Write(state);

    std::array<std::uint8_t, MvApi::CREATE_REQUEST_SIZE> request{};
    request[0] = 1;
    request[1] = 2;
    request[4] = 32;
    request[16] = 2;
    request[18] = 7;
    const std::string name = "0123456789ABCDEF";
    std::copy(name.begin(), name.end(), request.begin() + 272);
    ASSERT_EQ(MV_LD_Create(0, request.data()), 0);

    const rapidjson::Document after = machine.Read();
    const rapidjson::Value& logged = after["adapters"][0]["requests"][0];
    EXPECT_STREQ(logged["call"].GetString(), "MV_LD_Create");
    EXPECT_EQ(logged["raidLevel"].GetUint(), 1u);
    EXPECT_EQ(logged["diskCount"].GetUint(), 2u);
    EXPECT_EQ(logged["stripeKB"].GetUint(), 32u);
    EXPECT_EQ(logged["disks"][0].GetUint(), 2u);
    EXPECT_EQ(logged["disks"][1].GetUint(), 7u);
    EXPECT_STREQ(logged["name"].GetString(), "0123456789ABCDEF");
    const rapidjson::Value& created = after["adapters"][0]["logicalDrives"][1];
    EXPECT_EQ(created["id"].GetUint(), 1u);
    EXPECT_EQ(created["sizeKB"].GetUint64(), 500ULL * 1024 * 1024);
    EXPECT_EQ(created["stripeKB"].GetUint(), 32u);
    EXPECT_EQ(after["adapters"][0]["disks"][2]["raidStatus"].GetUint(), 2u);
    EXPECT_EQ(after["adapters"][0]["disks"][3]["raidStatus"].GetUint(), 2u);

    // A disk that is in use, or a level other than RAID 1, is refused but still logged.
    request[18] = 0;
    EXPECT_NE(MV_LD_Create(0, request.data()), 0);
    request[0] = 0;
    request[18] = 7;
    EXPECT_NE(MV_LD_Create(0, request.data()), 0);
    EXPECT_EQ(machine.RequestCalls(),
              (std::vector<std::string>{"MV_LD_Create", "MV_LD_Create", "MV_LD_Create"}));
    EXPECT_EQ(machine.Read()["adapters"][0]["logicalDrives"].Size(), 2u);
}

TEST_F(MarvellLibrary, ControlsPauseResumeAndStopTheRunningTask) {
    SimMachine state;
    state.adapters = {MirrorAdapter()};
    machine.Write(state);
    EXPECT_NE(MV_LD_BGAControl(0, 0, 2), 0); // nothing runs
    ASSERT_EQ(MV_LD_StartConsistencyCheck(0, 0, 1), 0);
    const auto activity = [&] {
        const rapidjson::Document now = machine.Read();
        const rapidjson::Value& bga = now["adapters"][0]["logicalDrives"][0]["bga"];
        return std::vector<unsigned>{bga["kind"].GetUint(), bga["state"].GetUint()};
    };
    EXPECT_EQ(activity(), (std::vector<unsigned>{2, 1}));
    ASSERT_EQ(MV_LD_BGAControl(0, 0, 2), 0);
    EXPECT_EQ(activity(), (std::vector<unsigned>{2, 3}));
    ASSERT_EQ(MV_LD_BGAControl(0, 0, 3), 0);
    EXPECT_EQ(activity(), (std::vector<unsigned>{2, 1}));
    ASSERT_EQ(MV_LD_BGAControl(0, 0, 4), 0);
    EXPECT_EQ(activity(), (std::vector<unsigned>{0, 0}));
}

TEST_F(MarvellLibrary, ConfigurationRecordCarriesSettingsAndName) {
    SimMachine state;
    SimAdapter adapter = MirrorAdapter();
    adapter.logicalDrives[0].settings = {1, 2, 3, 4, 5, 6, 7, 8};
    adapter.logicalDrives[0].name = "Old";
    state.adapters = {adapter};
    machine.Write(state);

    std::uint8_t buffer[40] = {};
    MvApi::PutHeader(buffer, 1, 0, 1);
    ASSERT_EQ(MV_LD_GetConfig(0, buffer), 0);
    EXPECT_EQ(Bytes(buffer, 6, 2), (std::vector<int>{1, 0}));
    EXPECT_EQ(Bytes(buffer, 16, 12), (std::vector<int>{1, 2, 3, 4, 5, 6, 7, 8, 'O', 'l', 'd', 0}));

    std::uint8_t record[24] = {9, 9, 9, 9, 9, 9, 9, 9};
    const std::string name = "New name";
    std::copy(name.begin(), name.end(), record + 8);
    ASSERT_EQ(MV_LD_SetConfig(0, 0, record), 0);
    const rapidjson::Document after = machine.Read();
    EXPECT_STREQ(after["adapters"][0]["logicalDrives"][0]["name"].GetString(), "New name");
    EXPECT_STREQ(after["adapters"][0]["requests"][0]["bytes"].GetString(),
                 "09090909090909094e6577206e616d650000000000000000");
}

TEST_F(MarvellLibrary, InjectedFailureAnswersItsResult) {
    SimMachine state;
    SimAdapter adapter = MirrorAdapter();
    adapter.fail["MV_PD_GetHDInfo_Ext"] = 7;
    adapter.disks[1].fail["MV_PD_GetHDRaidStatus"] = 5;
    state.adapters = {adapter};
    machine.Write(state);
    std::vector<std::uint8_t> disks(16 + MvApi::DISK_ENTRY_SIZE);
    MvApi::PutHeader(disks.data(), 1, 0, 1);
    EXPECT_EQ(MV_PD_GetHDInfo_Ext(0, disks.data()), 7);
    std::uint8_t raid[24] = {};
    MvApi::PutHeader(raid, 2, 1, 1);
    EXPECT_EQ(MV_PD_GetHDRaidStatus(0, raid), 5);
    MvApi::PutHeader(raid, 2, 0, 1);
    EXPECT_EQ(MV_PD_GetHDRaidStatus(0, raid), 0);
}

// A garbled answer is the call's own answer with the state's bytes over it, as succeeded, and
// never beyond the caller's buffer.
TEST_F(MarvellLibrary, GarbledAnswerCarriesItsBytesWithinTheBuffer) {
    SimMachine state;
    SimAdapter adapter = MirrorAdapter();
    adapter.garble["MV_PD_GetHDInfo_Ext"] = {{MvApi::HEADER_RETURNED, {9, 0}},
                                             {16 + MvApi::DISK_ENTRY_SIZE - 1, {0xAB, 0xCD}}};
    adapter.garble["MV_Adapter_GetInfo"] = {{MvApi::ADAPTER_MAX_DISKS, {0, 0}}};
    state.adapters = {adapter};
    machine.Write(state);
    std::vector<std::uint8_t> disks(16 + MvApi::DISK_ENTRY_SIZE + 1, 0xEE);
    MvApi::PutHeader(disks.data(), 1, 0, 1);
    ASSERT_EQ(MV_PD_GetHDInfo_Ext(0, disks.data()), 0);
    EXPECT_EQ(Bytes(disks.data(), 6, 2), (std::vector<int>{9, 0}));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(disks.data() + 16 + 116), 2), "S0");
    EXPECT_EQ(disks[16 + MvApi::DISK_ENTRY_SIZE - 1], 0xAB);
    EXPECT_EQ(disks[16 + MvApi::DISK_ENTRY_SIZE], 0xEE);
    std::uint8_t record[MvApi::ADAPTER_RECORD_SIZE] = {};
    MV_U8 count = 0;
    ASSERT_EQ(MV_Adapter_GetInfo(0, &count, record), 0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(Bytes(record, MvApi::ADAPTER_MAX_DISKS, 2), (std::vector<int>{0, 0}));
    EXPECT_EQ(record[MvApi::ADAPTER_MAX_DISKS_BYTE], 8);
    // Another call is answered as ever.
    std::vector<std::uint8_t> drives(16 + MvApi::LD_ENTRY_SIZE);
    MvApi::PutHeader(drives.data(), 1, 0, 1);
    ASSERT_EQ(MV_LD_GetInfo(0, drives.data()), 0);
    EXPECT_EQ(Bytes(drives.data(), 6, 2), (std::vector<int>{1, 0}));
}

TEST_F(MarvellLibrary, CallsWhileTheLibraryIsClosedFailAndAreCounted) {
    SimMachine state;
    state.adapters = {MirrorAdapter()};
    machine.Write(state);
    MV_API_Finalize();
    std::uint8_t record[MvApi::ADAPTER_RECORD_SIZE] = {};
    MV_U8 count = 0;
    EXPECT_NE(MV_Adapter_GetInfo(0, &count, record), 0);
    EXPECT_EQ(machine.CallsWhileClosed(), 1u);
    ASSERT_EQ(MV_API_Initialize(), 0);
    EXPECT_EQ(MV_Adapter_GetInfo(0, &count, record), 0);
    EXPECT_EQ(machine.CallsWhileClosed(), 1u);

    state.initialize = 1;
    machine.Write(state);
    MV_API_Finalize();
    EXPECT_EQ(MV_API_Initialize(), 1);
    EXPECT_EQ(MV_Adapter_GetCount(), 0);
}

} // namespace
