// ioMemory devices for the tests: the state file that the VSL library's stand-in
// (plgiomem/Src/Linux/Vsl_Linux.cpp, which describes the file) answers from. A test describes the
// devices by the readings of their getters, writes them, changes them between two scans and reads
// back what the library was asked to do and did (its "requests", the operations under way, the
// calls made while it was closed).
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace IoMemoryTest {

// A reading: a number, a float, a flag, a text, or numbers taken one per read (the last stays).
// A text the library answers without its end: the caller's buffer full of it, and no zero byte.
struct SimUnterminated {
    std::string text;
};

using SimValue = std::variant<std::uint64_t, double, bool, std::string, std::vector<std::uint64_t>,
                              SimUnterminated>;
// An object's readings by the getter's name without "vsl_"; a name that is not there has none.
using SimValues = std::map<std::string, SimValue>;

// A started operation: how long at least its wait blocks, whether it blocks beyond that until the
// test lets it go (hold), and what the wait answers.
struct SimOperation {
    std::uint64_t durationMs = 0;
    bool hold = false;
    std::uint64_t result = 0;
};

struct SimDevice {
    SimValues values;
    std::optional<SimValues> adapter;               // the adapter object (power limit)
    std::optional<SimValues> format;                // the format object
    std::vector<std::uint64_t> vsus;                // the VSUs' states
    std::map<std::string, SimOperation> operations; // "attach", "detach", "format"
    std::map<std::string, std::uint64_t> fail;      // call name to the status it answers
};

struct SimMachine {
    std::uint64_t init = 0;
    std::uint64_t notReady = 0;
    std::vector<SimDevice> devices;
};

// An attached ioDrive2 of the first family that reads well: device n at /dev/fct<n>, serial
// "SN<n>", PCI 0000:(5+n):00.0, 1,200 GB factory size formatted to 1,000 GB with 512-byte blocks.
SimDevice IoDrive(unsigned n = 0);

class CIoMemorySimulator {
public:
    // The machine's state file; the library reads it when VSL_STATE names it or when it lies
    // beside the library as vsl_abstraction.json.
    explicit CIoMemorySimulator(std::filesystem::path stateFile);

    const std::filesystem::path& StateFile() const { return m_StateFile; }
    // Points the library of this process at the state file (VSL_STATE). Call it before any
    // thread of the test runs.
    void Install() const;

    void Write(const SimMachine& machine) const;
    // Changes the state file in place, under its lock.
    void Update(const std::function<void(rapidjson::Document&)>& change) const;
    // Sets one reading of a device.
    void Set(unsigned device, const std::string& name, const SimValue& value) const;
    rapidjson::Document Read() const;

    // What the library was asked to change on a device, oldest first: the call (or operation)
    // names.
    std::vector<std::string> Requests(unsigned device = 0) const;
    std::uint64_t InitCalls() const;
    std::uint64_t CallsWhileClosed() const;
    std::uint64_t OperationsWaiting() const;
    // Lets the held operations of that kind ("attach", "detach", "format") of a device end.
    void Release(unsigned device, const std::string& operation) const;
    // From now on every open of a device waits until Hang(false) lets it run, whether the library
    // is finished meanwhile or not; Hangs counts the opens that have waited.
    void Hang(bool on) const;
    std::uint64_t Hangs() const;

private:
    std::filesystem::path m_StateFile;
};

} // namespace IoMemoryTest
