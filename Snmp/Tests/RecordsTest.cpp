// The SNMP records on the wire: the bytes each record writes, read back field for field, the
// checking setters and copies, tables with odd counts, and items the reader refuses.
#include "SnmpTestModule.h"

#include "RaisedCode.h"
#include "RecordTestSupport.h"

#include "Structure.h"

#include "TlxErrors.h"
#include "TlxModule.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdint>
#include <string>

namespace SnmpTests {
TLX::Misc::CModuleInfo MODULE_INFO(5267, "vxsnmpsrc_records_test", "1.0", nullptr, nullptr);
} // namespace SnmpTests

TLX::Misc::CModuleInfo& SNMP::RecordsModule() {
    return SnmpTests::MODULE_INFO;
}

namespace SnmpTests {
namespace {

using TLX::Sockets::CTlxSocket;

template <class RECORD>
std::string BytesOf(const RECORD& record) {
    return Hex(Written([&](CTlxSocket& socket) { record.writeData(socket); }));
}

template <class RECORD>
RECORD ReadBack(const std::string& hex) {
    RECORD record;
    ReadFrom(Bytes(hex), [&](CTlxSocket& socket) { record.ReadData(socket); });
    return record;
}

TEST(Records, DefaultControllerEntryIsItsTwentyEightItems) {
    const std::string expected = "C0 06 06 06 06 06 06 06 C0 C0 C0 C0 C0 C1 C1 C1 "
                                 "E1 E1 E1 E1 E1 06 06 06 C2 06 06 06";
    EXPECT_EQ(BytesOf(SNMP::KOVA_ADAPTERENTRY()), expected);
}

TEST(Records, ControllerFieldsTravelInWireOrderAndReadBackIntoTheirFields) {
    SNMP::KOVA_ADAPTERENTRY entry;
    entry.SetNr(1);
    entry.SetModelName("M");
    entry.SetFirmwareRevision("F");
    entry.SetNumberChannels(8);
    entry.SetBBUStatus(2);
    entry.SetInterface(6);
    entry.SetBusLocationSegment(0);
    entry.SetBusLocationBus(59);
    entry.SetBusLocationSlot(-1);
    entry.SetSerialNo("S");
    entry.SetBBUStatusEx(3);
    entry.SetUEFIDriverRevision("U");
    const std::string hex = "C1 98 01 4D 06 06 06 06 98 01 46 06 C8 C0 C0 C0 C0 C2 C1 C6 "
                            "C0 B0 3B E1 E1 E1 98 01 53 06 06 C3 06 06 98 01 55";
    EXPECT_EQ(BytesOf(entry), hex);
    const auto read = ReadBack<SNMP::KOVA_ADAPTERENTRY>(hex);
    EXPECT_EQ(read.GetNr(), 1);
    EXPECT_EQ(read.GetModelName(), "M");
    EXPECT_EQ(read.GetFirmwareRevision(), "F");
    EXPECT_EQ(read.GetNumberChannels(), 8);
    EXPECT_EQ(read.GetInterface(), 6);
    EXPECT_EQ(read.GetBusLocationSegment(), 0);
    EXPECT_EQ(read.GetBusLocationBus(), 59);
    EXPECT_EQ(read.GetBusLocationDevice(), -1);
    EXPECT_EQ(read.GetBBUStatusEx(), 3);
    EXPECT_EQ(read.GetUEFIDriverRevision(), "U");
}

TEST(Records, PhysicalDeviceSendsFirmwareAfterVendorAndForeignCodeAfterConfiguredCode) {
    SNMP::KOVA_PHYSICALDEVICEENTRY entry;
    entry.SetVendorName("V");
    entry.SetFirmwareRevision("F");
    entry.SetConfiguredDisk(2);
    entry.SetForeignConfig(2);
    entry.SetIdx(10);
    const std::string written = BytesOf(entry);
    // ctrl, channel, target, LUN, model, vendor, firmware, GB, rate, type, configured, foreign.
    const std::string head = "C0 E1 E1 C0 06 98 01 56 98 01 46 C0 C0 C2 C2 C2 C1 C0 C0 C1 C1";
    EXPECT_EQ(written.substr(0, head.size()), head);
    const auto read = ReadBack<SNMP::KOVA_PHYSICALDEVICEENTRY>(written);
    EXPECT_EQ(read.GetFirmwareRevision(), "F");
    EXPECT_EQ(read.GetForeignConfig(), 2);
    EXPECT_EQ(read.GetIdx(), 10);
    EXPECT_EQ(read.GetSSDPowerOnHours(), -1);
}

TEST(Records, StatusRecordIsItsFourCodes) {
    SNMP::KOVA_STATUS status;
    status.SetControllers(3);
    status.SetOverall(2);
    EXPECT_EQ(BytesOf(status), "C1 C1 C3 C2");
    const auto read = ReadBack<SNMP::KOVA_STATUS>("C1 C1 C3 C2");
    EXPECT_EQ(read.GetControllers(), 3);
    EXPECT_EQ(read.GetOverall(), 2);
}

TEST(Records, IntegersTakeTheirShortestForm) {
    const std::pair<std::int32_t, const char*> cases[] = {{0, "C0"},
                                                          {5, "C5"},
                                                          {32, "B0 20"},
                                                          {300, "B1 01 2C"},
                                                          {-1, "E1"},
                                                          {-31, "FF"},
                                                          {-32, "B8 20"},
                                                          {-300, "B9 01 2C"},
                                                          {INT32_MAX, "B3 7F FF FF FF"},
                                                          {INT32_MIN, "BB 80 00 00 00"}};
    for (const auto& [value, hex] : cases) {
        SNMP::KOVA_CONTROLLERINFO info;
        info.SetNumberRaidControllers(value);
        EXPECT_EQ(BytesOf(info), hex) << value;
        EXPECT_EQ(ReadBack<SNMP::KOVA_CONTROLLERINFO>(hex).GetNumberRaidControllers(), value)
            << hex;
    }
}

TEST(Records, EventTravelsWithItsTimeStampLast) {
    SNMP::KOVA_EVENTINFO event;
    event.SetMessage(10400);
    event.SetPlaceHolder1("x");
    event.SetHostName("h");
    event.SetTimeStamp(1);
    const std::string hex = "B1 28 A0 98 01 78 06 06 06 06 06 98 01 68 C1";
    EXPECT_EQ(BytesOf(event), hex);
    event.SetTimeStamp(std::uint64_t{1} << 63);
    const std::string high = "B1 28 A0 98 01 78 06 06 06 06 06 98 01 68 B7 80 00 00 00 00 00 00 00";
    EXPECT_EQ(BytesOf(event), high);
    const auto read = ReadBack<SNMP::KOVA_EVENTINFO>(high);
    EXPECT_EQ(read.GetTimeStamp(), std::uint64_t{1} << 63);
    EXPECT_EQ(read.GetMessage(), 10400);
    EXPECT_EQ(read.GetPlaceHolder1(), "x");
    EXPECT_EQ(read.GetHostName(), "h");
}

TEST(Records, LongTextsCarryTheirLengthAndATextIsCutAtItsFirstZeroByte) {
    SNMP::KOVA_AGENTINFO info;
    info.SetText1(std::string(300, 'a'));
    info.SetText2(std::string(255, 'b'));
    const std::string written = Written([&](CTlxSocket& socket) { info.writeData(socket); });
    EXPECT_EQ(written.substr(0, 3), Bytes("99 01 2C"));
    EXPECT_EQ(written.substr(303, 2), Bytes("98 FF"));
    const auto read = ReadBack<SNMP::KOVA_AGENTINFO>(Hex(written));
    EXPECT_EQ(read.GetText1(), std::string(300, 'a'));
    EXPECT_EQ(read.GetText2(), std::string(255, 'b'));
    const auto cut = ReadBack<SNMP::KOVA_AGENTINFO>("98 03 61 00 62 06 06 06");
    EXPECT_EQ(cut.GetText1(), "a");
}

TEST(Records, LogicalDriveForeignFlagNeverTravels) {
    SNMP::KOVA_LOGICALDRIVEENTRY entry;
    entry.SetIsForeign(true);
    entry.SetName("LD");
    const std::string written = BytesOf(entry);
    SNMP::KOVA_LOGICALDRIVEENTRY plain;
    plain.SetName("LD");
    EXPECT_EQ(written, BytesOf(plain));
    EXPECT_FALSE(ReadBack<SNMP::KOVA_LOGICALDRIVEENTRY>(written).GetIsForeign());
}

TEST(Records, TableIsItsCountAndEntriesAndACountBelowOneReadsEmpty) {
    SNMP::KOVA_LOGICALDRIVECONTENTSTABLE table;
    EXPECT_EQ(Hex(Written([&](CTlxSocket& socket) { table.writeData(socket); })), "C0");
    SNMP::KOVA_LOGICALDRIVECONTENTSENTRY row;
    row.SetCtrlNr(1);
    row.SetIdx(300);
    table.SetEntries({row, row});
    const std::string two = "C2 C1 C0 C0 C0 C0 C0 B1 01 2C C0 C1 C0 C0 C0 C0 C0 B1 01 2C C0";
    EXPECT_EQ(Hex(Written([&](CTlxSocket& socket) { table.writeData(socket); })), two);

    SNMP::KOVA_LOGICALDRIVECONTENTSTABLE read;
    read.SetEntries({row});
    std::int32_t next = 0;
    ReadFrom(Bytes("E5 C7"), [&](CTlxSocket& socket) {
        read.ReadData(socket);
        socket >> next;
    });
    EXPECT_TRUE(read.GetEntries().empty());
    EXPECT_EQ(next, 7);
    ReadFrom(Bytes(two), [&](CTlxSocket& socket) { read.ReadData(socket); });
    ASSERT_EQ(read.GetEntries().size(), 2u);
    EXPECT_EQ(read.GetEntries()[1].GetIdx(), 300);
}

TEST(Records, ValueBeyondThirtyTwoBitsIsARangeError) {
    SNMP::KOVA_CONTROLLERINFO info;
    const unsigned raised = TlxTests::RaisedCode(
        [&] { ReadFrom(Bytes("B3 80 00 00 00"), [&](CTlxSocket& s) { info.ReadData(s); }); });
    EXPECT_EQ(raised, TLX::TLX_ERR_INTEGER_OUT_OF_RANGE);
}

struct CODE_CASE {
    const char* Field;
    std::int32_t (*Store)(std::int32_t);
    std::int32_t Value;
    std::int32_t Stored;
};

template <class RECORD, void (RECORD::*Set)(std::int32_t), std::int32_t (RECORD::*Get)() const>
std::int32_t Stored(std::int32_t value) {
    RECORD record;
    (record.*Set)(value);
    return (record.*Get)();
}

TEST(Records, CodeSettersStoreTheSubstituteOutsideTheirRange) {
    using A = SNMP::KOVA_ADAPTERENTRY;
    using P = SNMP::KOVA_PHYSICALDEVICEENTRY;
    using S = SNMP::KOVA_STATUS;
    auto status = &Stored<S, &S::SetOverall, &S::GetOverall>;
    auto interface = &Stored<A, &A::SetInterface, &A::GetInterface>;
    auto battery = &Stored<A, &A::SetBBUStatusEx, &A::GetBBUStatusEx>;
    auto type = &Stored<P, &P::SetType, &P::GetType>;
    auto smart = &Stored<P, &P::SetSmartStatus, &P::GetSmartStatus>;
    const CODE_CASE cases[] = {{"status", status, 0, 3},       {"status", status, 1, 1},
                               {"status", status, 3, 3},       {"status", status, 4, 3},
                               {"interface", interface, 1, 1}, {"interface", interface, 2, 2},
                               {"interface", interface, 7, 7}, {"interface", interface, 8, 1},
                               {"battery", battery, 1, 1},     {"battery", battery, 7, 7},
                               {"battery", battery, 8, 1},     {"type", type, 0, 99},
                               {"type", type, 98, 98},         {"type", type, 100, 99},
                               {"smart", smart, 0, 4},         {"smart", smart, 4, 4},
                               {"smart", smart, 5, 4}};
    for (const CODE_CASE& tested : cases)
        EXPECT_EQ(tested.Store(tested.Value), tested.Stored) << tested.Field << " " << tested.Value;
    EXPECT_EQ(A().GetBBUStatusEx(), 2);
}

TEST(Records, StatusCopiesCheckTheirSourceButReadsStoreWhatArrived) {
    const auto read = ReadBack<SNMP::KOVA_STATUS>("C0 C4 C2 C1");
    EXPECT_EQ(read.GetLogicalDrives(), 0);
    EXPECT_EQ(read.GetPhysicalDevices(), 4);
    const SNMP::KOVA_STATUS copied(read);
    EXPECT_EQ(copied.GetLogicalDrives(), 3);
    EXPECT_EQ(copied.GetPhysicalDevices(), 3);
    EXPECT_EQ(copied.GetControllers(), 2);
    SNMP::KOVA_STATUS assigned;
    assigned = read;
    EXPECT_EQ(assigned.GetPhysicalDevices(), 3);
    EXPECT_EQ(assigned.GetOverall(), 1);
}

} // namespace
} // namespace SnmpTests
