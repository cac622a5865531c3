// An NVMe machine for the tests: drives described in a JSON state file, served through the system
// services' NVMe pass-through and shown in a sysfs fixture tree.
//
// The simulator stands in for the kernel's NVMe driver as the pass-through's transport and reads
// the state file afresh for every command, so a test changes a drive (or makes a query fail)
// between two worker cycles by writing the file. Write() puts the drives into both the state file
// and the fixture tree (controllers in sys/class/nvme with their nodes dev/nvme<N>, disks in
// sys/block with the world wide id the kernel makes of the namespace, "nvme.<serial>-1"), so
// drives are added and removed in one step. The state file:
//
//   {"drives": [{
//     "controller": "nvme0", "disk": "nvme0n1", "address": "0000:3b:00.0",
//     "transport": "pcie", "driver": "nvme",
//     "vendorId": 5197, "serial": "S3", "model": "SAMSUNG MZWLL1T6HAJQ-00005", "firmware": "1.0",
//     "bootloader": "BL1",                       (Identify Controller bytes 3100 to 3107)
//     "blocks": 781422768, "lbaShift": 9,        (namespace 1: size in blocks, log2 block size)
//     "totalCapacity": 0,                        (the controller's NVM capacity in bytes; 0: not
//                                                 reported, as QEMU's controller gives it)
//     "formatProgress": 0,                       (the namespace's format progress indicator: bit
//                                                 7 reported, bits 0 to 6 percent still to do)
//     "temperatureK": 318, "criticalWarning": 0, "availableSpare": 100, "spareThreshold": 10,
//     "dataUnitsRead": 1000, "dataUnitsWritten": 2000, "powerOnHours": 500, "mediaErrors": 0,
//     "pages": {"197": {"0": 90, "104": 10}, "202": {"27": 3, "99": 100}, "221": "text"},
//     "fail": ["controller", "namespace", "smart", "pages"]    (commands that fail with EIO)
//     "garble": ["controller", "namespace"]   (answered pages that describe no drive: an Identify
//                                              Controller of zeros, a namespace whose capacity
//                                              exceeds its size)
//   }]}
#pragma once

#include "FixtureTree.h"
#include "Linux/TlxxNVMeTransport_Linux.h"
#include "NVMeMachine.h"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace PlgFlashTest {

struct SimDrive {
    std::string controller = "nvme0";
    std::string disk = "nvme0n1";
    std::string address = "0000:3b:00.0";
    std::string transport = "pcie";
    std::string driver = "nvme";
    std::uint16_t vendorId = 0x144D;
    std::string serial = "S3NX0K900001";
    std::string model = "SAMSUNG MZWLL1T6HAJQ-00005";
    std::string firmware = "GPNA9B3Q";
    std::string bootloader;
    std::uint64_t blocks = 781422768;
    unsigned lbaShift = 9;
    std::uint64_t totalCapacity = 0;
    unsigned formatProgress = 0;
    // The partitions of the namespace's disk as sysfs shows them (nvme0n1p1, ...): start and size
    // in 512-byte sectors.
    std::vector<std::pair<std::uint64_t, std::uint64_t>> partitions;
    unsigned temperatureK = 318;
    unsigned criticalWarning = 0;
    unsigned availableSpare = 100;
    unsigned spareThreshold = 10;
    std::uint64_t dataUnitsRead = 1000;
    std::uint64_t dataUnitsWritten = 2000;
    std::uint64_t powerOnHours = 500;
    std::uint64_t mediaErrors = 0;
    // Vendor pages: page id to byte offset and value; the marketing page DDh as text.
    std::map<int, std::map<int, int>> pages;
    std::string marketing;
    std::vector<std::string> fail;
    std::vector<std::string> garble;
};

class CNVMeSimulator : public TLXX::Platform::INVMeTransport {
public:
    // Installs a fixture tree as the system roots and the simulator as the NVMe transport, until
    // the object ends.
    CNVMeSimulator();
    ~CNVMeSimulator() override;

    // The drives of the machine from now on, in the state file and the fixture tree.
    void Write(const std::vector<SimDrive>& drives);

    // The count of commands served so far.
    unsigned Commands() const { return m_Commands; }

    CFixtureTree& Tree() { return m_Tree; }

    std::uint32_t ReadAdminData(const std::string& devicePath,
                                const TLXX::Platform::CNVMeAdminCommand& command,
                                std::uint8_t* buffer, std::uint32_t& received) override;

private:
    // Puts the controllers and their disks into the tree, in place of the ones shown before.
    void ShowInTree(const std::vector<SimDrive>& drives);

    CFixtureTree m_Tree;
    // The drives the tree shows, by controller.
    std::map<std::string, SimDrive> m_TreeShown;
    std::filesystem::path m_StateFile;
    std::shared_ptr<TLXX::Platform::INVMeTransport> m_Previous;
    std::shared_ptr<TLXX::Platform::INVMeTransport> m_Self;
    std::atomic<unsigned> m_Commands{0};
};

} // namespace PlgFlashTest
