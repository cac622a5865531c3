// PCIe SSDs for the tests: the state file that the SSD data-centre tool's stand-in (the program
// isdct, TestSupport/DcssdTool.cpp, which describes the file) answers from. A test describes the
// drives by the members the tool prints for them, writes them, changes them between two runs and
// reads back which command lines the tool was run with.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace DcssdTest {

// A member's value as the tool prints it: a signed or unsigned number, a number with a fraction, a
// flag or a text.
using SimValue = std::variant<std::int64_t, std::uint64_t, double, bool, std::string>;
using SimMembers = std::map<std::string, SimValue>;

struct SimDrive {
    std::string name;     // the member name of the drive in the tool's listing
    std::int64_t index{}; // its -intelssd number
    SimMembers info;
    SimMembers smart;
    SimMembers temperature;
    std::map<std::string, SimMembers> attributes; // by attribute id ("EA", "AD")
};

// A P3700 add-in card in good health: drive n is "-intelssd n", serial "CVFT000<n>", device
// /dev/nvme<n>n1, 800 GB in 512-byte sectors, 30 degrees, no critical warning, counters 0x10 read,
// 0x20 written, 0x30 hours, wear 98 and no throttling.
SimDrive Drive(unsigned n = 0);

class CDcssdSimulator {
public:
    explicit CDcssdSimulator(std::filesystem::path stateFile);

    const std::filesystem::path& StateFile() const { return m_StateFile; }
    // Points the tool that this process starts at the state file (ISDCT_STATE). Call it before any
    // thread of the test runs.
    void Install() const;
    // Makes folder/isdct the tool program (a link to the built one), with the folder on PATH, where
    // the plugin finds the vendor's tool.
    static void InstallTool(const std::filesystem::path& folder);

    // Replaces the state: the drives, and the tool's version ("" for none).
    void Write(const std::vector<SimDrive>& drives, const std::string& version = "3.0.7.400") const;
    // Changes the state file in place, under its lock.
    void Update(const std::function<void(rapidjson::Document&)>& change) const;
    // Sets one member of a drive's section ("info", "smart", "temperature").
    void Set(unsigned drive, const std::string& section, const std::string& key,
             const SimValue& value) const;
    // Makes the tool print exactly that text for a command line (its arguments joined by blanks).
    void SetOutput(const std::string& arguments, const std::string& text) const;
    // Makes the tool's runs wait without answering, or answer again (the runs waiting too).
    void SetHang(bool hang) const;
    rapidjson::Document Read() const;

    // The command lines the tool was run with, oldest first, and forgetting them.
    std::vector<std::string> Runs() const;
    void ClearRuns() const;

private:
    std::filesystem::path m_StateFile;
};

} // namespace DcssdTest
