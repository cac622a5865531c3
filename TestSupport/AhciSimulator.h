// SATA disks behind AHCI controllers for the installed service, which reaches them through the
// AHCI disks' ioctl stand-in (AhciIoctl.cpp) preloaded into it: the controllers and disks in a
// sysfs fixture tree (AhciFixture.h), a dev/<disk> file for each disk, and what each disk answers
// in a JSON state file in the tree, which the stand-in reads for every command:
//
//   {"disks": [{"node": "/dev/sda",
//               "identify": [256 words],    IDENTIFY DEVICE as the drive sends it
//               "smart": [512 bytes],       SMART READ DATA; left out for a drive without SMART,
//                                           which aborts the command
//               "bytes": 240000000000,      the length (BLKGETSIZE64)
//               "failIdentify": true}]}     IDENTIFY DEVICE fails with EIO, as the pass-through
//                                           of a disk the kernel took offline after a time-out
//
// The state is replaced whole, so a test swaps what two nodes answer between two scans of the
// service, as the kernel does when two disks come back under each other's names. Each disk's
// device in the tree states the world wide id the kernel makes of an ATA disk's IDENTIFY data
// ("t10.ATA     <model> <serial>", its wwid file), which follows the disk's answers.
#pragma once

#include "AhciFixture.h"
#include "JsonStateFile.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>

namespace PlgSataTest {

struct SimAtaDisk {
    SimAtaDisk(std::string disk, int ataPort, std::string device,
               std::string controller = AHCI_FUNCTION)
        : name(std::move(disk)), port(ataPort), number(std::move(device)),
          function(std::move(controller)) {}

    std::string name;   // "sda"
    int port = 1;       // the ata port of its controller
    std::string number; // the device number, "8:0"
    std::string function = AHCI_FUNCTION;
    Platform::IdentifyWords identify{};
    std::optional<Platform::SmartSector> smart;
    std::uint64_t bytes = 0;
    bool failIdentify = false;
};

// The text of an IDENTIFY string, high byte first, without the blanks that pad it.
inline std::string IdentifyText(const Platform::IdentifyWords& words, int first, int last) {
    std::string text;
    for (int i = first; i <= last; ++i) {
        text += static_cast<char>(words[static_cast<std::size_t>(i)] >> 8);
        text += static_cast<char>(words[static_cast<std::size_t>(i)] & 0xFF);
    }
    text.erase(text.find_last_not_of(std::string(" \0", 2)) + 1);
    return text;
}

class CAhciSimulator {
public:
    // On a tree of its own, or on one that another simulator's machine shares (an NVMe one's, for
    // a machine with both).
    CAhciSimulator() : CAhciSimulator(std::make_unique<CFixtureTree>()) {}
    explicit CAhciSimulator(CFixtureTree& tree)
        : m_Tree(tree), m_State(m_Tree.Root() / "ahci-state.json") {}

    CFixtureTree& Tree() { return m_Tree; }
    const std::filesystem::path& StateFile() const { return m_State.Path(); }

    // The machine from now on: the controllers (PCI functions) and their disks. The tree is
    // rewritten only when the controllers or the disks' names, ports or numbers change, so that a
    // scan never sees it half written when only the disks' answers changed.
    void Write(const std::vector<std::string>& controllers, const std::vector<SimAtaDisk>& disks) {
        std::string shown;
        for (const std::string& function : controllers)
            shown += function + "\n";
        for (const SimAtaDisk& disk : disks)
            shown += disk.name + "|" + disk.function + "|" + std::to_string(disk.port) + "|" +
                     disk.number + "\n";
        if (!m_Shown || *m_Shown != shown) {
            std::error_code ignored;
            for (const char* folder : {"sys/bus/pci/drivers/ahci", "sys/devices/pci0000:00"})
                std::filesystem::remove_all(m_Tree.Root() / folder, ignored);
            for (const char* folder : {"sys/block", "dev"}) {
                std::error_code error;
                for (std::filesystem::directory_iterator it(m_Tree.Root() / folder, error), end;
                     !error && it != end; it.increment(error))
                    if (it->path().filename().string().rfind("sd", 0) == 0)
                        std::filesystem::remove_all(it->path(), ignored);
            }
            for (const std::string& function : controllers)
                AddAhciController(m_Tree, function);
            m_Ids.clear();
            for (const SimAtaDisk& disk : disks) {
                AddAhciDisk(m_Tree, disk.name, disk.port, disk.number, disk.function);
                WriteId(disk);
                m_Tree.Write("dev/" + disk.name, "");
            }
            m_Shown = shown;
        }
        for (const SimAtaDisk& disk : disks)
            WriteId(disk);
        rapidjson::StringBuffer text;
        rapidjson::Writer<rapidjson::StringBuffer> json(text);
        json.StartObject();
        json.Key("disks");
        json.StartArray();
        for (const SimAtaDisk& disk : disks) {
            json.StartObject();
            json.Key("node");
            json.String(("/dev/" + disk.name).c_str());
            json.Key("identify");
            json.StartArray();
            for (const std::uint16_t word : disk.identify)
                json.Uint(word);
            json.EndArray();
            if (disk.smart) {
                json.Key("smart");
                json.StartArray();
                for (const std::uint8_t byte : *disk.smart)
                    json.Uint(byte);
                json.EndArray();
            }
            json.Key("bytes");
            json.Uint64(disk.bytes);
            json.Key("failIdentify");
            json.Bool(disk.failIdentify);
            json.EndObject();
        }
        json.EndArray();
        json.EndObject();
        m_State.Write(text.GetString());
    }

private:
    // The id of the disk's device; one that changed is put in place whole, as a scan may read it
    // at any moment.
    void WriteId(const SimAtaDisk& disk) {
        const std::string id = "t10.ATA     " + IdentifyText(disk.identify, 27, 46) + " " +
                               IdentifyText(disk.identify, 10, 19);
        if (m_Ids[disk.name] == id)
            return;
        const std::filesystem::path file =
            std::filesystem::canonical(m_Tree.Root() / "sys" / "block" / disk.name / "device") /
            "wwid";
        std::ofstream(file.string() + ".new", std::ios::binary) << id << "\n";
        std::filesystem::rename(file.string() + ".new", file);
        m_Ids[disk.name] = id;
    }

    explicit CAhciSimulator(std::unique_ptr<CFixtureTree> own)
        : m_Own(std::move(own)), m_Tree(*m_Own), m_State(m_Tree.Root() / "ahci-state.json") {}

    std::unique_ptr<CFixtureTree> m_Own;
    CFixtureTree& m_Tree;
    VxTest::CJsonStateFile m_State;
    std::optional<std::string> m_Shown;
    std::map<std::string, std::string> m_Ids; // disk name, the id its device states
};

} // namespace PlgSataTest
