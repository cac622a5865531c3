// A Marvell RAID machine for the tests: the state file that the management library's stand-in
// (plgchipraid/Src/Linux/MvApi_Linux.cpp, which describes the file) answers from. A test
// describes controllers, disks, logical drives and event records, writes them, and reads back what
// the library was asked to do (its "requests") and what it did (background progress, events
// taken). Every read and write holds the file's lock, as the library's calls do, so a test may
// change the machine between two worker cycles without losing a change the library wrote.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace MarvellTest {

struct SimActivity {
    unsigned kind = 0;
    unsigned state = 0;
    unsigned progress = 0;
    unsigned step = 0;
};

struct SimSmartAttribute {
    unsigned id = 0;
    unsigned flags = 0;
    unsigned current = 100;
    unsigned worst = 100;
    std::uint64_t raw = 0;
};

struct SimDisk {
    unsigned id = 0;
    std::string model = "ACME SSD1000";
    std::string serial = "S0";
    std::string firmware = "FW1";
    std::uint64_t sizeKB = 1000ULL * 1024 * 1024; // 1,000,000 MB
    unsigned raidStatus = 1;                      // available
    SimActivity bga;
    std::vector<SimSmartAttribute> smart;
    std::map<std::string, unsigned> fail; // call name to the result it answers
};

struct SimLogicalDrive {
    unsigned id = 0;
    std::string name = "VD0";
    unsigned status = 0; // operational
    unsigned stripeKB = 64;
    unsigned raidLevel = 1;
    std::uint64_t sizeKB = 1000ULL * 1024 * 1024;
    // The machine's own record of the drive's disks: the library's entry does not carry it, it
    // shows only through the disks' RAID status.
    std::vector<unsigned> members;
    std::vector<unsigned> settings = std::vector<unsigned>(8, 0);
    SimActivity bga;
    unsigned configCount = 1;
    std::map<std::string, unsigned> fail;
};

struct SimEvent {
    unsigned eventClass = 0;
    unsigned code = 0;
    unsigned device = 0;
    unsigned severity = 2;
    unsigned sequence = 1;
    std::vector<std::uint32_t> parameters = std::vector<std::uint32_t>(4, 0);
};

// Bytes a call's answer carries at an offset of its buffer (the header included) in place of what
// the library would write: a record that makes no sense, answered as succeeded.
struct SimPatch {
    std::size_t offset = 0;
    std::vector<std::uint8_t> bytes;
};

struct SimAdapter {
    std::vector<unsigned> driverVersion = {4, 1, 0, 2000};
    std::vector<unsigned> biosVersion = {1, 0, 0, 12};
    std::vector<unsigned> firmwareVersion = {2, 3, 0, 1010};
    unsigned slot = 3;
    unsigned vendorId = 0x1B4B;
    unsigned subVendorId = 0x1B4B;
    unsigned deviceId = 0x9230;
    unsigned subDeviceId = 0x9230;
    unsigned maxDisks = 8;
    unsigned maxDisksByte = 8;
    unsigned maxLogicalDrives = 4;
    std::vector<SimDisk> disks;
    std::vector<SimLogicalDrive> logicalDrives;
    std::vector<SimEvent> events;
    std::map<std::string, unsigned> fail;
    std::map<std::string, std::vector<SimPatch>> garble; // call name to its answer's patches
};

struct SimMachine {
    unsigned initialize = 0;
    unsigned delayMs = 0;
    std::vector<SimAdapter> adapters;
};

// Two disks in a RAID 1 and a free third disk, the machine most tests start from.
SimAdapter MirrorAdapter();
// Two adapters (slots 3 and 4) of six and three disks, serials MA0... and MB0...: mirrors of
// disk pairs named MA_VD0, MA_VD1 and MB_VD0, and the last disks free (two on the first, one on
// the second).
SimMachine PairedMirrorsMachine();

class CMarvellSimulator {
public:
    // The machine's state file; the library reads it when MV_API_STATE names it or when it lies
    // beside the library as mv_api.json.
    explicit CMarvellSimulator(std::filesystem::path stateFile);

    const std::filesystem::path& StateFile() const { return m_StateFile; }
    // Points the library of this process at the state file (MV_API_STATE), for tests that load
    // it from the build tree. Call it before any thread of the test runs.
    void Install() const;

    void Write(const SimMachine& machine) const;
    // Changes the state file in place, under its lock.
    void Update(const std::function<void(rapidjson::Document&)>& change) const;
    // A copy of the state file's document, read under its lock.
    rapidjson::Document Read() const;

    // The configuration calls the library received on an adapter, decoded, oldest first.
    std::vector<std::string> RequestCalls(unsigned adapter = 0) const;
    // The number of calls made while the library was not open.
    std::uint64_t CallsWhileClosed() const;
    // From now on every library call waits until Hang(false) lets it run; Hangs counts the calls
    // that have waited.
    void Hang(bool on) const;
    std::uint64_t Hangs() const;
    // The same for the calls of one name alone (a test holds one operation inside the library);
    // Hangs counts them too.
    void Hold(const std::string& call, bool on) const;
    // The calls of that name take milliseconds more (a slow controller where a test needs one).
    void Delay(const std::string& call, unsigned milliseconds) const;
    // From now on the library records the name of every call it answers; Calls gives them, oldest
    // first.
    void RecordCalls(bool on) const;
    std::vector<std::string> Calls() const;

private:
    std::filesystem::path m_StateFile;
};

} // namespace MarvellTest
