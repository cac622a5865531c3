// A machine with Microsemi (Smart Array) controllers for the tests of the controller library and
// of the plugin built on it: the controllers and their disks in a sysfs fixture tree, and the
// controllers' answers to commands, both from one JSON state file.
//
// The simulator stands in for the kernel's hpsa and smartpqi drivers as the library's device
// transport (CCISS pass-through to a controller, SG_IO to a disk). It reads the state file afresh
// whenever its text changed, so a test changes the machine between two commands by loading a new
// state, and it writes back what commands change (BMIC writes, written blocks, spent faults). It
// counts and logs every command, and it records the pauses that the library's busy retries ask
// for instead of sleeping them, so a device that stays busy costs no time.
//
// The state file (every key but "function" and "driver" may be left out):
//
//   {"controllers": [{
//     "function": "0000:3b:00.0", "driver": "hpsa",        PCI function and its kernel driver
//     "driverVersion": "3.4.20-200",                       sys/module/<driver>/version
//     "vendor": "0x103c", "device": "0x323b",              PCI ids (numbers or "0x" texts)
//     "subsystemVendor": "0x103c", "subsystemDevice": "0x3354",
//     "class": "0x010400", "label": "Embedded RAID",       PCI class; the firmware's label
//     "slot": 3,  or  "onboard": 2,                        PCI slot number, or embedded position
//     "generic": "sg2", "address": "2:3:0:0",              the controller's own SCSI device
//                                                          (type 12) and its generic node
//     "logicalDrives": [{"number": 0, "lun": "0000004000000000", "remote": false,
//                        "uniqueId": "600508B1001C..."}],  REPORT LOGICAL LUNS entries: LUN
//                                                          (default: number in bytes 0-1, 0x40
//                                                          in byte 3), byte 4 = 1 when remote,
//                                                          bytes 8-23 the unique id
//     "physicalDevices": [{"number": 5, "type": 2, "flags": 0, "wwid": "5000C500A1B2C3D4",
//                          "lun": "..."}],                 REPORT PHYSICAL LUNS entries (default
//                                                          LUN: the drive number in bytes 6-7)
//     "bmic": [{"command": 17, "parameter": 0, "index": 0, "size": 723,
//               "hex": "...", "fields": [{"at": 152, "u16": 64}, {"at": 5, "text": "7.00"},
//               {"at": 184, "u32": 1}, {"at": 122, "u64": 1}, {"at": 1, "u8": 3},
//               {"at": 8, "be32": 1}, {"at": 142, "hex": "5000C5"}]}],
//                                                          BMIC READ replies by command,
//                                                          parameter and index (command byte 1
//                                                          low, byte 9 high); little-endian
//                                                          fields unless named be16/be32
//     "scsi": [{"cdb": "1201", "lun": "...", "hex": "...", "fields": [...],
//               "status": 2, "sense": "70000500..."}],     other commands, by command-block
//                                                          prefix (and LUN when given)
//     "writes": [...],                                     BMIC WRITEs received, appended by the
//                                                          simulator: command, parameter, index,
//                                                          data (hex)
//     "configurable": true,                                the controller keeps what configuration
//                                                          writes say (below)
//     "writeBack": [{"write": 22, "read": 23}],            a write of command 22 becomes the
//                                                          reply of read 23 (same parameter and
//                                                          index), as the LED block does
//     "events": [{"class": 4, "subclass": 0, "detail": 1,  the controller's event log: each event
//                 "message": "...", "fields": [...]}],     read (BMIC 0xD0) takes the first entry
//                                                          as a 512-byte event; an empty log
//                                                          answers all zeros (no event)
//     "blocks": {"<lun>": {"<block>": "<hex>"}},           blocks written with WRITE (16), read
//                                                          back by READ (16)
//     "faults": [{"bmic": 17, "cdb": "26", "lun": "...", "index": 0, "parameter": 0,
//                 "busy": true | "errno": 5 | "commandStatus": 4 | "sense": "70...",
//                 "times": 3}],                            answers forced on matching commands:
//                                                          EBUSY, an ioctl error, a CISS command
//                                                          status, or CHECK CONDITION; "times"
//                                                          counts down and the fault goes at 0
//     "openError": 13,                                     the node cannot be opened (errno)
//   and, beside "controllers":
//     "holds": [{"bmic": 87, "when": "after"}],            a BMIC WRITE of the command waits
//                                                          before it runs ("before") or once it
//                                                          ran ("after") while the entry is
//                                                          there, in the ioctl stand-in; "held"
//                                                          counts the commands held
//     "disks": [{"name": "sdb", "address": "2:0:0:0", "generic": "sg3", "dev": "8:16",
//                "vendor": "HP", "model": "LOGICAL VOLUME", "serial": "PDNLH0BRH8Z1ZX",
//                "raidLevel": "RAID 5", "vpd83": "hex of the page", "vpd83InSysfs": true,
//                "sectors": 2048, "logicalBlockSize": 512, "physicalBlockSize": 512,
//                "capacityExponent": 3, "blocks": {"<block>": "<hex>"},
//                "scsi": [...], "faults": [...]}]
//                                                          SCSI disks of the controller's host:
//                                                          sysfs block entries, dev/<name>, and
//                                                          SG_IO answers (INQUIRY page 83h,
//                                                          READ CAPACITY (16), READ (16) and
//                                                          WRITE (16) on "blocks", "scsi" entries)
//   }]}
//
// A "configurable" controller keeps what its configuration writes say, as a controller does:
// SET LOGICAL DRIVE CONFIGURATION (0x51) and a transformation (0x54) become the logical drive's
// configuration (0x50) with the fields the controller fills itself (size and blocks per member at
// 74 and 78, the length at 256), a data-drive count of 0 deletes the drive; a new drive is counted
// in IDENTIFY CONTROLLER (154) and gets a status reply (0x12); a label (0x57) goes into the
// drive's IDENTIFY LOGICAL DRIVE reply (0x10, at 30); a split (0x5E, operation 1 at 56) leaves
// the drive its new map and makes the drive numbered at 232 a backup of the other drives (marked
// at 73 and 87, paired by the signatures at 0 and 58); a re-mirror or roll back (0x5E, operation
// 2 or 14) gives the drive written the joined configuration it was sent and deletes its twin (the
// number at 232); clearing the configuration (0x6E, type 1) deletes every logical drive. Its
// encryption commands (0x1E) change its encryption flag word (identify 282) and stored recovery
// question (page 3); it keeps the account passwords it was given ("encryption" in the state) and
// refuses a command whose password does not match.
//
// A command nothing answers gets CHECK CONDITION with ILLEGAL REQUEST, INVALID COMMAND OPERATION
// CODE, as a controller does.
#pragma once

#include "FixtureTree.h"
#include "JsonStateFile.h"
#include "Linux/ScDeviceIo_Linux.h"

#include <rapidjson/document.h>

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace SmartArrayTest {

// One command as the simulator received it.
struct SimCommand {
    std::string node;  // "/dev/sg2"
    bool disk = false; // SG_IO to a disk rather than CCISS to a controller
    std::array<std::uint8_t, 8> lun{};
    std::vector<std::uint8_t> cdb;  // as long as the command block length said
    std::uint8_t direction = 0;     // CCISS direction: 0 none, 1 write, 2 read
    std::uint32_t length = 0;       // the data length
    std::vector<std::uint8_t> data; // the data sent to the device
    std::uint16_t timeout = 0;
    std::vector<std::uint8_t> reply; // what the controller answered a read with
};

// A BMIC WRITE as the simulator recorded it in the state's "writes".
struct BmicWrite {
    std::uint8_t command = 0;
    std::uint32_t parameter = 0;
    std::uint16_t index = 0;
    std::vector<std::uint8_t> data;
};

// A BMIC command for a handler: the state it may answer from or change, and its answer.
struct BmicCall {
    BmicCall(rapidjson::Value& entry, rapidjson::Document::AllocatorType& stateAllocator)
        : controller(entry), allocator(stateAllocator) {}

    rapidjson::Value& controller;
    rapidjson::Document::AllocatorType& allocator;
    bool write = false; // BMIC WRITE (0x27) rather than BMIC READ (0x26)
    std::uint8_t command = 0;
    std::uint32_t parameter = 0;
    std::uint16_t index = 0;
    // In: the data written. Out: the reply of a read.
    std::vector<std::uint8_t> data;
    // Out: an answer other than GOOD.
    std::uint8_t scsiStatus = 0;
    std::vector<std::uint8_t> sense;
    std::uint16_t commandStatus = 0;
    // Set by a handler that changed the state, which is then saved.
    bool changed = false;
};

// Bytes from a hex text; blanks are allowed between digits.
std::vector<std::uint8_t> Hex(const std::string& text);
std::string HexText(const std::vector<std::uint8_t>& bytes);

// The controllers and disks of a state file and their answers, with no tree and nothing installed:
// the part of the simulator that the controllers' ioctl stand-in (SmartArrayIoctl.cpp) runs in the
// service's process, beside the test's simulator. Every command holds the state file's lock (the
// file is replaced whole), so the two processes take turns on it.
class CSmartArrayMachine : public StorageCore::Platform::IDeviceTransport {
public:
    explicit CSmartArrayMachine(std::filesystem::path stateFile);
    CSmartArrayMachine(const CSmartArrayMachine&) = delete;
    CSmartArrayMachine& operator=(const CSmartArrayMachine&) = delete;

    // The state file as it is now, with what commands changed.
    std::string State() const;
    const std::filesystem::path& StateFile() const { return m_StateFile; }

    // Handles BMIC command code `command` (read and write) before the state's own answers; a
    // handler that returns false leaves the command to them. An empty handler removes the one
    // the command had.
    void OnBmic(std::uint8_t command, std::function<bool(BmicCall&)> handler);

    // The BMIC WRITEs the controllers received, in order.
    std::vector<BmicWrite> Writes() const;

    // Commands received so far, busy answers included.
    unsigned Commands() const;
    // BMIC commands of a code received so far.
    unsigned BmicCommands(std::uint8_t command) const;
    std::vector<SimCommand> Log() const;
    void ClearLog();
    unsigned Rescans() const;
    unsigned OpenHandles() const;

    // Whether a hold of the state names the command, a BMIC WRITE, before it runs (after false)
    // or once it ran (after true): the ioctl stand-in waits while it does, as a controller that
    // has not answered yet. Each command held is counted once in the state's "held" (counted).
    bool Holds(const StorageCore::Platform::CCissCommand& command, bool after, bool& counted);

    int Open(const std::string& devicePath, bool readOnly, int& handle) override;
    void Close(int handle) override;
    int CissPassthru(int handle, StorageCore::Platform::CCissCommand& command) override;
    int RescanBus(int handle) override;
    int ScsiGeneric(int handle, StorageCore::Platform::CScsiCommand& command) override;

protected:
    // What the machine cannot answer from its state (a handle never opened, a state file that is
    // not JSON): on standard error, for a test to find in the process's output.
    virtual void Fault(const std::string& what);
    // Replaces the state file with the text.
    void Store(const std::string& json);
    // The controllers and disks of the state in the tree.
    static void Show(CFixtureTree& tree, const rapidjson::Document& state);

    mutable std::mutex m_Lock;

private:
    struct Answer;
    // The state, read again when the file's text changed; the caller holds the file's lock.
    rapidjson::Document& Document();
    void Save();
    // The controller or disk behind a node; null when none.
    rapidjson::Value* FindNode(const std::string& node, bool& disk);
    bool TakeFault(rapidjson::Value& device, const SimCommand& command, Answer& answer);
    void AnswerController(rapidjson::Value& controller, const SimCommand& command, Answer& answer);
    void AnswerDisk(rapidjson::Value& disk, const SimCommand& command, Answer& answer);
    static bool ServeBlocks(rapidjson::Value& unit, const SimCommand& command, Answer& answer,
                            rapidjson::Document::AllocatorType& allocator);

    std::filesystem::path m_StateFile;
    VxTest::CJsonStateFile m_File;
    rapidjson::Document m_State;
    std::string m_StateText;
    std::map<int, std::string> m_Handles;
    int m_NextHandle = 3;
    std::map<std::uint8_t, std::function<bool(BmicCall&)>> m_Handlers;
    std::vector<SimCommand> m_Log;
    unsigned m_Commands = 0;
    std::map<std::uint8_t, unsigned> m_BmicCommands;
    unsigned m_Rescans = 0;
};

// The fixture tree of a test's simulator, made before the machine, whose state file it holds.
struct CSmartArrayTree {
    CFixtureTree m_Tree;
};

// The machine of a test: its state file in a fixture tree that shows its controllers and disks.
class CSmartArraySimulator : private CSmartArrayTree, public CSmartArrayMachine {
public:
    // Installs a fixture tree as the system roots, the simulator as the library's device
    // transport and a sleeper that records pauses, until the object ends.
    CSmartArraySimulator();
    ~CSmartArraySimulator() override;

    // The machine from now on: writes the state file and shows its controllers and disks in the
    // fixture tree (files a test added elsewhere in the tree stay).
    void Load(const std::string& json);
    CFixtureTree& Tree() { return m_Tree; }
    // The pauses the library asked for, in milliseconds.
    std::vector<std::uint32_t> Sleeps() const;

protected:
    // A test failure.
    void Fault(const std::string& what) override;

private:
    std::vector<std::uint32_t> m_Sleeps;
    std::shared_ptr<StorageCore::Platform::IDeviceTransport> m_Previous;
    std::shared_ptr<StorageCore::Platform::IDeviceTransport> m_Self;
};

} // namespace SmartArrayTest
