// The command transport: the frames and command blocks of each command against buffers written
// by hand, the commands as the simulated controllers receive and answer them, the busy retry,
// CHECK CONDITION, transport errors and the paths Linux does not have.
#include "StorageCoreTestSupport.h"

#include "SmartArraySimulator.h"
#include "sysc_ciss.h"
#include "sysc_common.h"
#include "sysc_csmi.h"
#include "sysc_frames.h"
#include "sysc_info.h"

#include <cerrno>
#include <cstring>
#include <numeric>

using namespace StorageCoreTest;
using SmartArrayTest::CSmartArraySimulator;
using SmartArrayTest::Hex;

namespace {

// A CISS controller (hpsa) at /dev/sg2 and a PQI controller (smartpqi) at /dev/sg5.
const char* const MACHINE = R"({"controllers": [
  {"function": "0000:3b:00.0", "driver": "hpsa", "generic": "sg2", "address": "2:3:0:0",
   "physicalDevices": [{"number": 5, "type": 2, "flags": 1, "wwid": "5000C500A1B2C3D4"}],
   "bmic": [{"command": 17, "size": 8, "hex": "0102030405060708"}]},
  {"function": "0000:5e:00.0", "driver": "smartpqi", "generic": "sg5", "address": "5:2:0:0",
   "bmic": [{"command": 17, "size": 4, "hex": "A1A2A3A4"}]}
]})";

DeviceDescriptor* Controller(SA_WORD protocol, const std::string& node,
                             const std::vector<std::uint8_t>& lun = std::vector<std::uint8_t>(8),
                             SA_BYTE flags = SC_ADDRESS_CONTROLLER, SA_WORD kind = 1) {
    std::vector<std::uint8_t> address(16, 0);
    address[3] = flags;
    std::copy(lun.begin(), lun.end(), address.begin() + 4);
    return CDescriptorBuilder()
        .Text(SC_TAG_INSTANCE_ID, "0000:3b:00.0")
        .Text(SC_TAG_DEVICE_NODE, node)
        .Word(SC_TAG_PROTOCOL_TYPE, protocol)
        .Bytes(SC_TAG_PROTOCOL_ADDRESS, address.data(), address.size())
        .Word(SC_TAG_DEVICE_KIND, kind)
        .Word(SC_TAG_INDEX, 0xFFFF)
        .Finish();
}

std::vector<std::uint8_t> Frame(const SA_BYTE* frame, SA_DWORD length) {
    return std::vector<std::uint8_t>(frame, frame + length);
}

// The 28-byte header and the CISS command fields written by hand: signature CPQCISS, time-out
// 180, control code 2, SRB length L + 120, command time-out 180, the command block, direction.
std::vector<std::uint8_t> CissFrame(SA_DWORD dataLength, const std::vector<std::uint8_t>& cdb,
                                    std::uint8_t direction,
                                    const std::vector<std::uint8_t>& data = {}) {
    std::vector<std::uint8_t> frame(148 + dataLength, 0);
    const std::vector<std::uint8_t> header = {0x1C, 0x00, 0x00, 0x00, 'C',  'P',  'Q',  'C',
                                              'I',  'S',  'S',  0x00, 0xB4, 0x00, 0x00, 0x00,
                                              0x02, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00};
    std::copy(header.begin(), header.end(), frame.begin());
    const SA_DWORD srbLength = dataLength + 120;
    frame[24] = static_cast<std::uint8_t>(srbLength);
    frame[25] = static_cast<std::uint8_t>(srbLength >> 8);
    frame[36] = 0xB4;
    frame[38] = static_cast<std::uint8_t>(cdb.size());
    std::copy(cdb.begin(), cdb.end(), frame.begin() + 40);
    frame[56] = direction;
    std::copy(data.begin(), data.end(), frame.begin() + 148);
    return frame;
}

class Transport : public PlatformTest {
protected:
    void SetUp() override {
        PlatformTest::SetUp();
        m_Sim.Load(MACHINE);
    }

    // One BMIC command to the CISS controller.
    int Bmic(SC_BMIC_REQUEST& request) {
        const Descriptor controller(Controller(SC_PROTOCOL_CISS, "/dev/sg2"));
        return _SC_SendBmicCommand(controller, &request);
    }

    std::vector<std::uint8_t> LastCdb() const {
        const auto log = m_Sim.Log();
        return log.empty() ? std::vector<std::uint8_t>() : log.back().cdb;
    }

    CSmartArraySimulator m_Sim;
};

} // namespace

TEST_F(Transport, CissFramesCarryTheCommandInTheMiniportLayout) {
    const std::vector<std::uint8_t> lun(8, 0);
    const std::vector<std::uint8_t> identify = {0x26, 0, 0, 0, 0, 0, 0x11, 0x00, 0x08, 0x00};
    struct Case {
        const char* name;
        SA_DWORD direction;
        std::vector<std::uint8_t> data;
        std::vector<std::uint8_t> expected;
    };
    std::vector<std::uint8_t> written(512);
    std::iota(written.begin(), written.end(), 0);
    const std::vector<std::uint8_t> writeCdb = {0x27, 0, 0, 0, 0, 0, 0x99, 0x02, 0x00, 0x00};
    const Case cases[] = {
        {"read of 8 bytes", SC_DIRECTION_IN, std::vector<std::uint8_t>(8),
         CissFrame(8, identify, 1)},
        // Without data and direction, an 8-byte data area all the same: 156 bytes.
        {"no data", SC_DIRECTION_UNSPECIFIED, {}, CissFrame(8, identify, 4)},
        // A write of 512 bytes: 660 bytes with the caller's data behind the header.
        {"write of 512 bytes", SC_DIRECTION_OUT, written, CissFrame(512, writeCdb, 2, written)},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> data = c.data;
        SC_SCSI_REQUEST request;
        request.direction = c.direction;
        const std::vector<std::uint8_t>& cdb =
            c.direction == SC_DIRECTION_OUT ? writeCdb : identify;
        request.command_block = cdb.data();
        request.command_block_length = static_cast<SA_BYTE>(cdb.size());
        request.data_buffer = data.empty() ? nullptr : data.data();
        request.data_length = static_cast<SA_DWORD>(data.size());
        SA_DWORD length = 0;
        SA_BYTE* frame = ScFrame::BuildCissFrame(lun.data(), request, length);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(Frame(frame, length), c.expected) << c.name;
        SC_FREE(frame);
    }
}

TEST_F(Transport, BmicCommandBlocksPutParameterLengthAndIndexWhereTheControllerReadsThem) {
    struct Case {
        const char* name;
        SC_BMIC_REQUEST request;
        std::vector<std::uint8_t> cdb;
    };
    std::vector<std::uint8_t> big(8192);
    std::vector<std::uint8_t> small(16, 0x5A);
    const auto read = [&](SA_DWORD length, SA_DWORD override) {
        SC_BMIC_REQUEST r;
        r.bmic_command = 0x11;
        r.data_buffer = big.data();
        r.data_length = length;
        r.transfer_length_override = override;
        return r;
    };
    SC_BMIC_REQUEST write;
    write.direction = SC_DIRECTION_OUT;
    write.bmic_command = 0x99;
    write.command_parameter = 0x01020304;
    write.command_byte1 = 0x05;
    write.command_byte9 = 0x06;
    write.data_buffer = small.data();
    write.data_length = 16;
    Case cases[] = {
        {"read of 8,192 bytes", read(8192, 0), Hex("26 00 00000000 11 2000 00")},
        {"read with an override", read(8192, 0x1234), Hex("26 00 00000000 11 1234 00")},
        {"write with parameter and index", write, Hex("27 05 01020304 99 0010 06")},
    };
    for (Case& c : cases) {
        Bmic(c.request);
        EXPECT_EQ(LastCdb(), c.cdb) << c.name;
    }
    const auto log = m_Sim.Log();
    ASSERT_FALSE(log.empty());
    EXPECT_EQ(log.back().direction, 1); // CCISS write
    EXPECT_EQ(log.back().data, small);
    EXPECT_EQ(log.back().timeout, 180);
    EXPECT_NE(m_Sim.State().find(R"("data":"5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A5A")"),
              std::string::npos);
}

TEST_F(Transport, BmicReadsReturnTheControllersReplyAndLogOneLine) {
    const Messages messages(3);
    std::vector<std::uint8_t> reply(16, 0xEE);
    SC_BMIC_REQUEST request;
    request.bmic_command = 0x11;
    request.data_buffer = reply.data();
    request.data_length = 8;
    EXPECT_EQ(Bmic(request), 0);
    EXPECT_EQ(request.result, 0u);
    EXPECT_EQ(request.scsi_status, 0);
    EXPECT_EQ(std::vector<std::uint8_t>(reply.begin(), reply.begin() + 8), Hex("0102030405060708"));
    EXPECT_EQ(reply[8], 0xEE);
    EXPECT_EQ(m_Sim.BmicCommands(0x11), 1u);
    EXPECT_EQ(messages.All(),
              (std::vector<std::string>{"SCSI(0,0[8],10):26000000000011000800000000000000 => "
                                        "OK/00/0000/0/(0/32):0000000000000000000000000000\n"}));
    EXPECT_EQ(messages.Levels(), (std::vector<SA_BYTE>{3}));
    EXPECT_EQ(m_Sim.OpenHandles(), 0u);
}

TEST_F(Transport, ABusyDeviceIsRetriedWithGrowingPausesAndGivenUpOnAfterTenRetries) {
    struct Case {
        const char* name;
        int busyAnswers;
        SA_DWORD result;
        std::vector<std::uint32_t> pauses;
    } cases[] = {
        {"busy three times", 3, 0, {1000, 2000, 4000}},
        {"busy for good",
         -1,
         SC_ERROR_BUSY,
         {1000, 2000, 4000, 8000, 10000, 10000, 10000, 10000, 10000, 10000}},
    };
    for (const Case& c : cases) {
        CSmartArraySimulator sim;
        const std::string times =
            c.busyAnswers < 0 ? "" : R"(, "times": )" + std::to_string(c.busyAnswers);
        sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
                     "generic": "sg2", "bmic": [{"command": 17, "size": 8}],
                     "faults": [{"bmic": 17, "busy": true)" +
                 times + "}]}]}");
        const Messages messages(1);
        SA_BYTE reply[8];
        SC_BMIC_REQUEST request;
        request.bmic_command = 0x11;
        request.data_buffer = reply;
        request.data_length = sizeof(reply);
        EXPECT_EQ(Bmic(request), c.result == 0 ? 0 : 1) << c.name;
        EXPECT_EQ(request.result, c.result) << c.name;
        EXPECT_EQ(sim.Sleeps(), c.pauses) << c.name;
        EXPECT_EQ(sim.Commands(), c.pauses.size() + 1) << c.name;
        EXPECT_TRUE(messages.Contains("Device BUSY (1/10)\n")) << c.name;
        EXPECT_TRUE(messages.Contains("  will retry command in 1 seconds\n")) << c.name;
        EXPECT_EQ(messages.Contains("Device BUSY (11/10)\n"), c.result != 0) << c.name;
        EXPECT_EQ(messages.Contains("_SC_SendIOCTL:"), c.result != 0) << c.name;
        EXPECT_EQ(messages.Contains("Assertion `numRetries < MAX_RETRIES' failed:   Device BUSY "
                                    "for too long, bailing out...\n"),
                  c.result != 0)
            << c.name;
    }
    const std::vector<std::uint32_t> forGood = cases[1].pauses;
    EXPECT_EQ(std::accumulate(forGood.begin(), forGood.end(), 0u), 75000u);
}

TEST_F(Transport, CheckConditionsErrorsAndUnopenableNodesReachTheRequest) {
    struct Case {
        const char* name;
        std::string fault;
        int sent;
        SA_DWORD result;
        SA_BYTE scsiStatus;
        SA_WORD commandStatus;
        SA_DWORD senseReturned;
    } cases[] = {
        {"check condition",
         R"("faults": [{"bmic": 17, "sense": "700005000000000A0000000024000000"}])", 0, 0, 2, 1,
         16},
        {"ioctl error", R"("faults": [{"bmic": 17, "errno": 5}])", 1, EIO, 0, 0, 32},
        {"command status", R"("faults": [{"bmic": 17, "commandStatus": 4}])", 0, 0, 0, 4, 0},
        {"node that cannot be opened", R"("openError": 13)", 1, EACCES, 0, 0, 0},
    };
    for (const Case& c : cases) {
        m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
                       "generic": "sg2", "bmic": [{"command": 17, "size": 8}], )" +
                   c.fault + "}]}");
        SA_BYTE reply[8];
        SA_BYTE sense[32] = {};
        SC_BMIC_REQUEST request;
        request.bmic_command = 0x11;
        request.data_buffer = reply;
        request.data_length = sizeof(reply);
        request.sense_data = sense;
        request.sense_data_size = sizeof(sense);
        EXPECT_EQ(Bmic(request), c.sent) << c.name;
        EXPECT_EQ(request.result, c.result) << c.name;
        EXPECT_EQ(request.scsi_status, c.scsiStatus) << c.name;
        EXPECT_EQ(request.command_status, c.commandStatus) << c.name;
        EXPECT_EQ(request.sense_data_returned, c.senseReturned) << c.name;
        if (c.scsiStatus == 2) {
            EXPECT_EQ(sense[2], 0x05) << c.name;
            EXPECT_EQ(sense[12], 0x24) << c.name;
        }
    }
}

TEST_F(Transport, PqiControllersTakeTheirCommandsAsSspPassThroughAddressedByTheLun) {
    const std::vector<std::uint8_t> lun = Hex("0102030405060708");
    std::vector<std::uint8_t> data(36);
    SC_SCSI_REQUEST request;
    const std::vector<std::uint8_t> inquiry = Hex("120000002400");
    request.command_block = inquiry.data();
    request.command_block_length = 6;
    request.data_buffer = data.data();
    request.data_length = 36;
    SA_DWORD length = 0;
    SA_BYTE* frame = ScFrame::BuildSspFrame(0x03, lun.data(), SC_DIRECTION_IN, inquiry.data(), 6,
                                            nullptr, 36, length);
    ASSERT_NE(frame, nullptr);
    std::vector<std::uint8_t> expected(404, 0);
    const std::vector<std::uint8_t> fields =
        Hex("03 FF 00 00 0102030405060708 0102030405060708 06 000000 120000002400");
    std::copy(fields.begin(), fields.end(), expected.begin() + 28);
    expected[68] = 0x01; // read
    expected[96] = 36;   // data length
    EXPECT_EQ(Frame(frame, length), expected);

    // Sent, the frame gets the CSMI header for every code but the first three.
    SC_HANDLE handle = nullptr;
    ASSERT_EQ(_SC_OpenDevice("/dev/sg5", &handle, false), 0u);
    EXPECT_EQ(_SC_CsmiRequest(handle, 24, frame, length), 0u);
    EXPECT_EQ(Frame(frame, 28),
              Hex("1C000000 43534D4953415300 3C000000 18000000 00000000 78010000"));
    SC_FREE(frame);
    _SC_CloseHandle(handle);

    // Through the general command: the BMIC read of the PQI controller.
    const Descriptor pqi(Controller(SC_PROTOCOL_PQI, "/dev/sg5"));
    SA_BYTE reply[8] = {};
    SC_BMIC_REQUEST bmic;
    bmic.bmic_command = 0x11;
    bmic.data_buffer = reply;
    bmic.data_length = sizeof(reply);
    EXPECT_EQ(_SC_SendBmicCommand(pqi, &bmic), 0);
    EXPECT_EQ(std::vector<std::uint8_t>(reply, reply + 4), Hex("A1A2A3A4"));
    EXPECT_EQ(reply[4], 0); // only what the controller transferred
    const auto log = m_Sim.Log();
    EXPECT_EQ(log.back().node, "/dev/sg5");
    EXPECT_EQ(log.back().cdb, Hex("26 00 00000000 11 0008 00"));
    EXPECT_EQ(log.back().timeout, 60);
}

TEST_F(Transport, SspPassThroughReturnsTheSenseTheDeviceReported) {
    m_Sim.Load(R"({"controllers": [{"function": "0000:5e:00.0", "driver": "smartpqi",
        "generic": "sg5", "scsi": [{"cdb": "00", "lun": "0000000000000105", "status": 2,
        "sense": "700006000000000A000000002900"}]}]})");
    const Descriptor drive(Controller(SC_PROTOCOL_PQI, "/dev/sg5", Hex("0000000000000105"), 3));
    struct Case {
        SA_DWORD senseSize;
        SA_DWORD returned;
    } cases[] = {{32, 14}, {8, 8}};
    for (const Case& c : cases) {
        const std::vector<std::uint8_t> unitReady(6, 0);
        std::vector<std::uint8_t> sense(c.senseSize, 0);
        SC_SCSI_REQUEST request;
        request.direction = SC_DIRECTION_UNSPECIFIED;
        request.command_block = unitReady.data();
        request.command_block_length = 6;
        request.sense_data = sense.data();
        request.sense_data_size = c.senseSize;
        EXPECT_EQ(_SC_SendScsiCommand(drive, &request), 0);
        EXPECT_EQ(request.scsi_status, 2);
        EXPECT_EQ(request.sense_data_returned, c.returned);
        EXPECT_EQ(sense[2], 0x06);
    }
    EXPECT_EQ(m_Sim.Log().back().lun, (std::array<std::uint8_t, 8>{0, 0, 0, 0, 0, 0, 1, 5}));
}

TEST_F(Transport, StatusProbesGoOutWithTheSignatureOfTheDriverFamily) {
    SC_HANDLE handle = nullptr;
    ASSERT_EQ(_SC_OpenDevice("/dev/sg2", &handle, false), 0u);
    SA_BYTE reply[64];
    // Linux's drivers answer no CSMI status request: the probe fails without reaching them.
    EXPECT_EQ(_SC_CpqCsmiGetControllerStatus(handle, reply), static_cast<SA_DWORD>(EOPNOTSUPP));
    EXPECT_EQ(Frame(reply, 28),
              Hex("1C000000 43505143534D4900 3C000000 03000000 00000000 24000000"));
    EXPECT_EQ(_SC_CsmiGetControllerStatus(handle, reply), static_cast<SA_DWORD>(EOPNOTSUPP));
    EXPECT_EQ(Frame(reply, 12), Hex("1C000000 43534D49414C4C00"));
    _SC_CloseHandle(handle);
    EXPECT_EQ(m_Sim.Commands(), 0u);

    const std::vector<std::uint8_t> statusReplies[] = {
        Hex("00000000 00000000 00000000 00000000 00000000 00000000 00000000 01000000"),
        Hex("00000000 00000000 00000000 00000000 00000000 00000000 00000000 02000000 "
            "00000000 3412"),
        Hex("00000000 00000000 00000000 00000000 00000000 00000000 00000000 03000000"),
        Hex("00000000 00000000 00000000 00000000 00000000 00000000 00000000 04000000"),
        Hex("00000000 00000000 00000000 00000000 00000000 00000000 00000000 09000000")};
    const SA_DWORD words[] = {0, 0x11234, 0x20000, 0x30000, 0x40000};
    for (std::size_t i = 0; i < 5; ++i) {
        std::vector<std::uint8_t> status = statusReplies[i];
        status.resize(64, 0);
        EXPECT_EQ(_SC_ControllerStatusWord(status.data()), words[i]) << i;
    }
}

TEST_F(Transport, AtaCommandsBecomeAtaPassThroughAndReturnTheDevicesRegisters) {
    m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
        "generic": "sg2", "scsi": [
          {"cdb": "85 09", "status": 2, "sense": "72000000000000 0E 090C00 112233445566778899A050"},
          {"cdb": "85 07", "status": 2, "sense": "7000000050A000 0A 44332211"}]}]})");
    const Descriptor drive(Controller(SC_PROTOCOL_CISS, "/dev/sg2", Hex("0000000000000105"), 3));

    std::vector<std::uint8_t> identify(1024);
    SC_ATA_REQUEST read;
    read.current.device = 0xA0;
    read.current.command = 0xEC;
    read.data_buffer = identify.data();
    read.data_length = 1024;
    SA_BYTE sense[32] = {};
    read.sense_data = sense;
    read.sense_data_size = sizeof(sense);
    EXPECT_EQ(_SC_SendAtaCommand(drive, &read), 0);
    EXPECT_EQ(m_Sim.Log().back().cdb, Hex("85 09 2E 00 00 00 02 00 00 00 00 00 00 A0 EC 00"));
    EXPECT_EQ(read.sense_response_code, 0x72);
    EXPECT_EQ(read.returned.error, 0x11);
    EXPECT_EQ(read.returned.count_15_8, 0x22);
    EXPECT_EQ(read.returned.lba_23_16, 0x99);
    EXPECT_EQ(read.returned.status, 0x50);
    EXPECT_EQ(sense[8], 0x09);
    EXPECT_EQ(_SC_AtaCommandSucceeded(sense, 1), 1);

    SC_ATA_REQUEST noData;
    noData.direction = SC_DIRECTION_UNSPECIFIED;
    noData.current.command = 0xE7;
    EXPECT_EQ(_SC_SendAtaCommand(drive, &noData), 0);
    EXPECT_EQ(m_Sim.Log().back().cdb, Hex("85 07 26 00 00 00 00 00 00 00 00 00 00 00 E7 00"));
    EXPECT_EQ(noData.returned.error, 0x00);
    EXPECT_EQ(noData.returned.status, 0x50);
    EXPECT_EQ(noData.returned.device, 0xA0);
    EXPECT_EQ(noData.returned.lba_7_0, 0x11);
    EXPECT_EQ(noData.returned.lba_47_40, 0x44);

    const Descriptor disk(Controller(SC_PROTOCOL_SCSI, "/dev/sdb"));
    SC_ATA_REQUEST refused;
    EXPECT_EQ(_SC_SendAtaCommand(disk, &refused), 1);
    EXPECT_EQ(refused.result, 0xFFFFFFFFu);
}

TEST_F(Transport, AtaSuccessIsJudgedFromTheSense) {
    struct Case {
        std::vector<std::uint8_t> sense;
        int valid;
        int succeeded;
    } cases[] = {
        {Hex("72000000000000 0E 090C00 112233445566778899A050"), 1, 1},
        {Hex("72000000000000 0E 090C00 112233445566778899A051"), 1, 0},
        {Hex("70000000 50"), 1, 1},
        {Hex("70000000 51"), 1, 0},
        {Hex("00"), 1, 1},
        {Hex("70000000 50"), 0, 0},
        {Hex("7F"), 1, 0},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> sense = c.sense;
        sense.resize(32, 0);
        EXPECT_EQ(_SC_AtaCommandSucceeded(sense.data(), c.valid), c.succeeded);
    }
}

TEST_F(Transport, BlocksWrittenThroughTheControllerReadBackAndRefusedBlocksFail) {
    const Descriptor drive(Controller(SC_PROTOCOL_CISS, "/dev/sg2", Hex("0000000000000105"), 3));
    std::vector<std::uint8_t> data(4096);
    std::iota(data.begin(), data.end(), 0);
    SC_BLOCK_REQUEST write;
    write.direction = SC_DIRECTION_OUT;
    write.first_block = 0x100000002;
    write.data_buffer = data.data();
    write.byte_count = 4096;
    write.block_size = 512;
    EXPECT_EQ(_SC_ReadWriteBlocks(drive, &write), 0);
    EXPECT_EQ(m_Sim.Log().back().cdb, Hex("8A 00 0000000100000002 00000008 0000"));

    std::vector<std::uint8_t> back(1024);
    SC_BLOCK_REQUEST read;
    read.first_block = 0x100000003;
    read.data_buffer = back.data();
    read.byte_count = 1024;
    read.block_size = 512;
    EXPECT_EQ(_SC_ReadWriteBlocks(drive, &read), 0);
    EXPECT_EQ(m_Sim.Log().back().cdb, Hex("88 00 0000000100000003 00000002 0000"));
    EXPECT_TRUE(std::equal(back.begin(), back.end(), data.begin() + 512));

    // A drive that refuses the write with CHECK CONDITION wrote nothing.
    m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
        "generic": "sg2", "faults": [{"cdb": "8A", "sense": "700003000000000A000000000C00"}]}]})");
    EXPECT_EQ(_SC_ReadWriteBlocks(drive, &write), 1);
    EXPECT_EQ(write.result, 2u);

    const Descriptor controller(Controller(SC_PROTOCOL_CISS, "/dev/sg2"));
    EXPECT_EQ(_SC_ReadWriteBlocks(controller, &read), 1);
    const Descriptor aside(Controller(SC_PROTOCOL_CISS, "/dev/sg2", Hex("0000000000000105"), 2));
    EXPECT_EQ(_SC_ReadWriteBlocks(aside, &read), 1);
}

TEST_F(Transport, LunReportsGrowOnceWhenTheListDoesNotFit) {
    const Descriptor controller(Controller(SC_PROTOCOL_CISS, "/dev/sg2"));
    SA_BYTE* report = _SC_ReportPhysicalLuns(controller);
    ASSERT_NE(report, nullptr);
    // The simulator's reply, byte by byte: list length, reserved, LUN, WWID, type, flags.
    EXPECT_EQ(std::vector<std::uint8_t>(report, report + 32),
              Hex("00000018 00000000 0000000000000501 5000C500A1B2C3D4 02 01 000000000000"));
    SC_FREE(report);
    EXPECT_EQ(LastCdb(), Hex("C3 02 00000000 00000308 0000"));

    std::string devices;
    for (int i = 0; i < 33; ++i) {
        devices += (i > 0 ? "," : "") + std::string(R"({"number": )") + std::to_string(i) + "}";
    }
    m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
        "generic": "sg2", "physicalDevices": [)" +
               devices + "]}]}");
    m_Sim.ClearLog();
    report = _SC_ReportPhysicalLuns(controller);
    ASSERT_NE(report, nullptr);
    EXPECT_EQ(report[8 + 32 * 24 + 6], 32);
    SC_FREE(report);
    const auto log = m_Sim.Log();
    ASSERT_EQ(log.size(), 2u);
    EXPECT_EQ(log[1].cdb, Hex("C3 02 00000000 00000320 0000"));
    EXPECT_EQ(log[1].length, 800u);

    report = _SC_ReportLogicalLuns(controller);
    ASSERT_NE(report, nullptr);
    SC_FREE(report);
    EXPECT_EQ(LastCdb(), Hex("C2 01 00000000 00000200 0000"));

    // A controller that refuses the report gives none.
    m_Sim.Load(R"({"controllers": [{"function": "0000:3b:00.0", "driver": "hpsa",
        "generic": "sg2", "faults": [{"cdb": "C2", "sense": "70000500000000000000000020"}]}]})");
    EXPECT_EQ(_SC_ReportLogicalLuns(controller), nullptr);
}

TEST_F(Transport, TheAnswersOfWhatADescriptorCanBeSent) {
    const Messages messages(1);
    struct Case {
        DeviceDescriptor* descriptor;
        SA_BYTE scsi;
        SA_BYTE smp;
    } cases[] = {
        {nullptr, 3, 3},
        {Controller(SC_PROTOCOL_CISS, "/dev/sg2"), 1, 2},
        {Controller(SC_PROTOCOL_PQI, "/dev/sg5", std::vector<std::uint8_t>(8), 2, 5), 2, 1},
        {Controller(SC_PROTOCOL_CISS, "/dev/sg2", std::vector<std::uint8_t>(8), 3, 5), 1, 2},
        {CDescriptorBuilder().Text(SC_TAG_DEVICE_NODE, "/dev/sg2").Finish(), 2, 2},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(_SC_CanSendScsiCommand(c.descriptor), c.scsi);
        EXPECT_EQ(_SC_CanSendAtaCommand(c.descriptor), c.scsi);
        EXPECT_EQ(_SC_CanSendSmpCommand(c.descriptor), c.smp);
        _SC_FreeDescriptor(c.descriptor);
    }
    EXPECT_TRUE(messages.Contains("Unable to obtain protocol info.\n"));
}

TEST_F(Transport, EveryGeneralCommandReachesTheCompletionHook) {
    static int completions = 0;
    completions = 0;
    const SC_COMMAND_COMPLETION_HOOK previous =
        _SC_SetCommandCompletionHook([](const SC_SCSI_REQUEST*) { ++completions; });
    const Messages messages(1);
    const std::vector<std::uint8_t> unitReady(6, 0);
    SC_SCSI_REQUEST request;
    request.direction = SC_DIRECTION_UNSPECIFIED;
    request.command_block = unitReady.data();
    request.command_block_length = 6;
    const Descriptor controller(Controller(SC_PROTOCOL_CISS, "/dev/sg2"));
    const Descriptor broken(CDescriptorBuilder().Word(SC_TAG_PROTOCOL_TYPE, 0).Finish());
    const Descriptor missing(Controller(SC_PROTOCOL_CISS, "/dev/sg9"));
    _SC_SendScsiCommand(controller, &request);
    EXPECT_EQ(_SC_SendScsiCommand(broken, &request), 1);
    EXPECT_EQ(request.result, 1u);
    EXPECT_EQ(_SC_SendScsiCommand(missing, &request), 1);
    EXPECT_EQ(request.result, static_cast<SA_DWORD>(ENOENT));
    EXPECT_EQ(completions, 3);
    EXPECT_TRUE(
        messages.Contains("Unable to decode protocol type, protocol address, or device node\n"));
    _SC_SetCommandCompletionHook(previous);
}

TEST_F(Transport, RescansReachTheDriverAndPathsLinuxLacksReportUnsupported) {
    const Descriptor controller(Controller(SC_PROTOCOL_CISS, "/dev/sg2"));
    EXPECT_EQ(_SC_RescanBus(controller), 0);
    EXPECT_EQ(m_Sim.Rescans(), 1u);
    const Descriptor missing(Controller(SC_PROTOCOL_CISS, "/dev/sg9"));
    EXPECT_NE(_SC_RescanBus(missing), 0);

    SC_SMP_REQUEST smp;
    const Descriptor expander(
        Controller(SC_PROTOCOL_PQI, "/dev/sg5", std::vector<std::uint8_t>(8), 2, 5));
    EXPECT_EQ(_SC_SendSmpCommand(expander, &smp), 1);
    EXPECT_EQ(smp.result, static_cast<SA_DWORD>(EOPNOTSUPP));
    EXPECT_EQ(_SC_SendSmpCommand(controller, &smp), 1);
    EXPECT_EQ(smp.result, static_cast<SA_DWORD>(EOPNOTSUPP));

    // An AAC adapter's REPORT LOGICAL LUNS goes out as 0xC4, and reaches no driver.
    const Messages messages(1);
    const Descriptor aac(Controller(SC_PROTOCOL_AAC, "/dev/sg2"));
    EXPECT_EQ(_SC_ReportLogicalLuns(aac), nullptr);
    EXPECT_TRUE(messages.Contains("SCSI(1,0[512],12):C4010000000000000200000000000000 => FAILED"));

    SC_NVME_REQUEST nvme;
    EXPECT_EQ(_SC_SendNvmeCommand(controller, &nvme), 1);
    EXPECT_EQ(nvme.result, static_cast<SA_DWORD>(EOPNOTSUPP));
    EXPECT_EQ(m_Sim.Commands(), 0u);
    EXPECT_EQ(m_Sim.OpenHandles(), 0u);
}

TEST_F(Transport, PassThroughFramesCarryTheCommandForADisk) {
    std::vector<std::uint8_t> page(1024);
    const std::vector<std::uint8_t> inquiry = Hex("120183040000");
    SC_SCSI_REQUEST request;
    request.command_block = inquiry.data();
    request.command_block_length = 6;
    request.data_buffer = page.data();
    request.data_length = 1024;
    SA_BYTE frame[88];
    ScFrame::BuildPassThroughFrame(frame, request);
    std::vector<std::uint8_t> expected =
        Hex("3800 00 00 00 00 06 20 01 000000 00040000 01000000 00000000 0000000000000000 38000000 "
            "120183040000 0000000000000000000000000000 00000000000000000000000000000000"
            "00000000000000000000000000000000");
    void* pointer = page.data();
    std::memcpy(expected.data() + 24, &pointer, sizeof(pointer));
    EXPECT_EQ(Frame(frame, sizeof(frame)), expected);
}

// An SMP request keeps its own length in the frame and carries at most 1,016 bytes of data; on
// Linux no driver takes the frame, so the request fails and its outputs stay as they were.
TEST_F(Transport, SmpFramesCarryTheirRequestCutAtTheFramesDataArea) {
    const std::vector<std::uint8_t> address = Hex("5000C500A1B2C3D4");
    const SA_BYTE header[4] = {0x40, 0x10, 0x00, 0x07};
    std::vector<std::uint8_t> request(2000);
    for (std::size_t i = 0; i < request.size(); ++i) {
        request[i] = static_cast<std::uint8_t>(i * 7);
    }
    SA_BYTE* frame = ScFrame::BuildSmpFrame(3, 1, address.data(), header, request.data(), 2000);
    ASSERT_NE(frame, nullptr);
    std::vector<std::uint8_t> expected(2092, 0);
    const std::vector<std::uint8_t> fields = Hex("03 01 00 00 5000C500A1B2C3D4 D0070000 40100007");
    std::copy(fields.begin(), fields.end(), expected.begin() + 28);
    std::copy(request.begin(), request.begin() + 1016, expected.begin() + 48);
    EXPECT_EQ(Frame(frame, 2092), expected);
    SC_FREE(frame);

    SC_HANDLE handle = nullptr;
    ASSERT_EQ(_SC_OpenDevice("/dev/sg5", &handle, false), 0u);
    SA_BYTE frameType = 0x40;
    SA_BYTE function = 0x10;
    SA_BYTE result = 0xEE;
    std::vector<std::uint8_t> response(64, 0xAB);
    EXPECT_NE(_SC_CsmiSmpPassThrough(handle, 3, 1, address.data(), &frameType, &function, 0, 0,
                                     request.data(), 12, &result, nullptr, response.data(),
                                     static_cast<SA_DWORD>(response.size())),
              0u);
    EXPECT_EQ(frameType, 0x40);
    EXPECT_EQ(function, 0x10);
    EXPECT_EQ(result, 0xEE);
    EXPECT_EQ(response, std::vector<std::uint8_t>(64, 0xAB));
    _SC_CloseHandle(handle);
}

// The walk of an adapter's PHYs ends where it cannot start: without its node or index, or when
// the PHY information is not answered (as on Linux); either way it finds no device.
TEST_F(Transport, TheSasWalkEndsAtAFailedPhyInformationRequestWithoutDevices) {
    const struct {
        const char* why;
        DeviceDescriptor* adapter;
        const char* message;
    } cases[] = {
        {"an adapter without an index",
         CDescriptorBuilder()
             .Text(SC_TAG_DEVICE_NODE, "/dev/sg5")
             .Word(SC_TAG_PROTOCOL_TYPE, SC_PROTOCOL_PQI)
             .Finish(),
         "Node open failed. Code: 0x00000001\n"},
        {"no PHY information", Controller(SC_PROTOCOL_PQI, "/dev/sg5"),
         "CSMI GetPhyInfo failed. ReturnCode: 0x"},
    };
    for (const auto& c : cases) {
        const Descriptor adapter(c.adapter);
        const Messages messages(1);
        DescriptorList* list = _SC_DescriptorListCreate();
        _SC_GetCsmiDeviceDescriptors(adapter, list);
        DescriptorListIterator* it = _SC_DescriptorListIteratorCreate(list);
        EXPECT_TRUE(_SC_DescriptorListIteratorIsDone(it)) << c.why;
        _SC_DescriptorListIteratorFree(it);
        _SC_DescriptorListFree(list);
        EXPECT_TRUE(messages.Contains(c.message)) << c.why;
        EXPECT_EQ(m_Sim.OpenHandles(), 0u) << c.why << ": the node is closed again";
    }
}
