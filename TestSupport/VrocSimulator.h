// A VROC machine for the tests: the state file of DuvuzVROCCLI, the project's stand-in for Duvuz's
// VROC command-line tool (VrocCliSimulator.cpp), and the copies of that program that a test's bin/
// folder holds under the tool's versioned names. A test describes controllers with their disks,
// arrays and volumes, writes them, lets the plugin run the tool, and reads back the argument vector
// of every command the tool was given. Every read and write holds the state file's lock, as the
// tool's runs do.
//
// The state file (bin/DuvuzVROCCLI.json):
//
//   {"controllers": [{
//      "name": "SATA", "type": "AHCI", "supportedRaid": "0,1,10", "vendorId": "8086",
//      "deviceId": "2826", "maxDisksPerArray": "6", "readPatrol": false,
//      "rebuildOnHotInsert": false,
//      "disks": [{"id": "0-1-0-0", "type": "Disk", "diskType": "SATA", "size": "447.13 GB",
//                 "state": "Normal", "usage": "Pass through", "serial": "S1", "model": "...",
//                 "sectorSize": "512 B", "vmd": "0", "rootPortOffset": "1", "slot": "2",
//                 "socket": "0"}],
//      "arrays": [{"name": "Array_0000", "size": "894.25 GB", "free": "694.25 GB",
//                  "writeCache": true, "disks": ["0-1-0-0", "0-2-0-0"],
//                  "volumes": [{"name": "Volume_0000", "raidLevel": "1", "size": "100.00 GB",
//                               "stripeSize": "64 KB", "state": "Normal", "details": "",
//                               "initialized": true, "mediaErrors": "0",
//                               "verificationErrors": "0", "disks": [...]}]}]}],
//    "faults": [{"on": "-I -v", "mode": "hang" | "hold" | "fail" | "warn" | "garbage" |
//                "stderr" | "nomembers" | "cut", "text": "..."}],
//    "commands": [["-M", "-D", "Volume_0000"], ...], "hangs": 1, "faulted": 3}
//
// Every value is printed as it stands (booleans as True and False); a key left out is printed
// with the tool's usual value or, for a disk, not at all. A volume without "disks" has its
// array's. A fault applies to every command whose arguments, joined by blanks, begin with "on":
// "hang" does not end until the test takes the fault away (then the run answers as without it),
// "hold" changes the machine as without it and then does not end until the test takes the fault
// away or the process that ran it has gone (both are counted in "hangs"),
// "fail" prints an error message instead of the answer, "warn" and "garbage" print the text before
// the answer, "stderr" prints the answer on the error stream, "nomembers" prints the volume
// listing without its "DISKS IN VOLUME" sections and ends with 0, "cut" ends the controller
// listing after as many disks as the text gives ("4"), with 0, as a tool cut short.
#pragma once

#include "JsonStateFile.h"

#include <filesystem>
#include <string>
#include <vector>

namespace VrocTest {

struct SimDisk {
    std::string id = "0-1-0-0";
    std::string type = "Disk";
    std::string diskType = "SATA";
    std::string size = "447.13 GB";
    std::string state = "Normal";
    std::string usage = "Pass through";
    std::string serial = "S1";
    std::string model = "DUVUZ SSDSC2KB480G8";
    std::string sectorSize = "512 B";
    // NVMe disks only; empty leaves the key out.
    std::string vmd, rootPortOffset, slot, socket;
};

struct SimVolume {
    std::string name = "Volume_0000";
    std::string raidLevel = "1";
    std::string size = "100.00 GB";
    std::string stripeSize = "64 KB";
    std::string state = "Normal";
    std::string details;
    bool initialized = true;
    std::string mediaErrors = "0";
    std::string verificationErrors = "0";
    // Empty: the array's disks.
    std::vector<std::string> disks;
};

struct SimArray {
    std::string name = "Array_0000";
    std::string size = "894.25 GB";
    std::string free = "694.25 GB";
    bool writeCache = true;
    std::vector<std::string> disks;
    std::vector<SimVolume> volumes;
};

struct SimController {
    std::string name = "SATA";
    std::string type = "AHCI";
    std::string supportedRaid = "0,1,10";
    std::string vendorId = "8086";
    std::string deviceId = "2826";
    std::string maxDisksPerArray = "6";
    bool readPatrol = false;
    bool rebuildOnHotInsert = false;
    std::vector<SimDisk> disks;
    std::vector<SimArray> arrays;
};

struct SimFault {
    std::string on;
    std::string mode;
    std::string text = "Warning: the tool has something to say";
};

// A SATA controller whose disks 0-1-0-0 and 0-2-0-0 (serial numbers S1 and S2) form an array with
// one mirrored volume; with a third disk, 0-3-0-0 (S3) passed through.
SimController MirroredController(bool withThirdDisk = true);

class CVrocSimulator {
public:
    // The simulator's state file in the folder of the tool's copies.
    explicit CVrocSimulator(const std::filesystem::path& bin);

    // Puts a copy of the tool into the folder under the name of a tool version
    // (DuvuzVROCCLI_v7.5 for "7.5"), with the folder on PATH, where the plugin finds the tool.
    void InstallTool(const std::string& version) const;

    // The machine from now on; faults and the command log start empty.
    void Write(const std::vector<SimController>& controllers,
               const std::vector<SimFault>& faults = {}) const;
    // Changes the faults and keeps the machine.
    void SetFaults(const std::vector<SimFault>& faults) const;
    // The argument vectors of the commands other than listings, in the order they ran.
    std::vector<std::vector<std::string>> Commands() const;
    // How many runs have hung on request so far.
    int Hangs() const;
    // How many runs have met a fault so far, each counted once.
    int Faulted() const;
    // The machine's state file as the tool left it.
    VxTest::CJsonStateFile& StateFile() { return m_State; }

private:
    std::filesystem::path m_Bin;
    VxTest::CJsonStateFile m_State;
};

} // namespace VrocTest
