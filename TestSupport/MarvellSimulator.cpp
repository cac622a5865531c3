// The Marvell machine's state file for the tests (see MarvellSimulator.h).
#include "MarvellSimulator.h"

#include "JsonStateFile.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdlib>

namespace MarvellTest {

namespace {

using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

void Numbers(Writer& json, const char* name, const std::vector<unsigned>& numbers) {
    json.Key(name);
    json.StartArray();
    for (unsigned number : numbers) {
        json.Uint(number);
    }
    json.EndArray();
}

void Number(Writer& json, const char* name, std::uint64_t number) {
    json.Key(name);
    json.Uint64(number);
}

void Text(Writer& json, const char* name, const std::string& text) {
    json.Key(name);
    json.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

void Failures(Writer& json, const std::map<std::string, unsigned>& fail) {
    json.Key("fail");
    json.StartObject();
    for (const auto& [call, result] : fail) {
        Number(json, call.c_str(), result);
    }
    json.EndObject();
}

void Garbles(Writer& json, const std::map<std::string, std::vector<SimPatch>>& garble) {
    static const char digits[] = "0123456789abcdef";
    json.Key("garble");
    json.StartObject();
    for (const auto& [call, patches] : garble) {
        json.Key(call.c_str());
        json.StartArray();
        for (const SimPatch& patch : patches) {
            std::string hex;
            for (std::uint8_t byte : patch.bytes) {
                hex += digits[byte >> 4];
                hex += digits[byte & 0xF];
            }
            json.StartObject();
            Number(json, "offset", patch.offset);
            Text(json, "hex", hex);
            json.EndObject();
        }
        json.EndArray();
    }
    json.EndObject();
}

void Activity(Writer& json, const SimActivity& activity) {
    json.Key("bga");
    json.StartObject();
    Number(json, "kind", activity.kind);
    Number(json, "state", activity.state);
    Number(json, "progress", activity.progress);
    Number(json, "step", activity.step);
    json.EndObject();
}

void WriteDisk(Writer& json, const SimDisk& disk) {
    json.StartObject();
    Number(json, "id", disk.id);
    Text(json, "model", disk.model);
    Text(json, "serial", disk.serial);
    Text(json, "firmware", disk.firmware);
    Number(json, "sizeKB", disk.sizeKB);
    Number(json, "raidStatus", disk.raidStatus);
    Activity(json, disk.bga);
    json.Key("smart");
    json.StartArray();
    for (const SimSmartAttribute& attribute : disk.smart) {
        json.StartObject();
        Number(json, "id", attribute.id);
        Number(json, "flags", attribute.flags);
        Number(json, "current", attribute.current);
        Number(json, "worst", attribute.worst);
        Number(json, "raw", attribute.raw);
        json.EndObject();
    }
    json.EndArray();
    Failures(json, disk.fail);
    json.EndObject();
}

void WriteLogicalDrive(Writer& json, const SimLogicalDrive& drive) {
    json.StartObject();
    Number(json, "id", drive.id);
    Text(json, "name", drive.name);
    Number(json, "status", drive.status);
    Number(json, "stripeKB", drive.stripeKB);
    Number(json, "raidLevel", drive.raidLevel);
    Number(json, "sizeKB", drive.sizeKB);
    Numbers(json, "members", drive.members);
    Numbers(json, "settings", drive.settings);
    Activity(json, drive.bga);
    Number(json, "configCount", drive.configCount);
    Failures(json, drive.fail);
    json.EndObject();
}

void WriteEvent(Writer& json, const SimEvent& event) {
    json.StartObject();
    Number(json, "class", event.eventClass);
    Number(json, "code", event.code);
    Number(json, "device", event.device);
    Number(json, "severity", event.severity);
    Number(json, "sequence", event.sequence);
    json.Key("parameters");
    json.StartArray();
    for (std::uint32_t parameter : event.parameters) {
        json.Uint(parameter);
    }
    json.EndArray();
    json.EndObject();
}

std::string Serialised(const SimMachine& machine) {
    rapidjson::StringBuffer buffer;
    Writer json(buffer);
    json.StartObject();
    Number(json, "initialize", machine.initialize);
    Number(json, "delayMs", machine.delayMs);
    json.Key("adapters");
    json.StartArray();
    for (const SimAdapter& adapter : machine.adapters) {
        json.StartObject();
        Numbers(json, "driverVersion", adapter.driverVersion);
        Numbers(json, "biosVersion", adapter.biosVersion);
        Numbers(json, "firmwareVersion", adapter.firmwareVersion);
        Number(json, "slot", adapter.slot);
        Number(json, "vendorId", adapter.vendorId);
        Number(json, "subVendorId", adapter.subVendorId);
        Number(json, "deviceId", adapter.deviceId);
        Number(json, "subDeviceId", adapter.subDeviceId);
        Number(json, "maxDisks", adapter.maxDisks);
        Number(json, "maxDisksByte", adapter.maxDisksByte);
        Number(json, "maxLogicalDrives", adapter.maxLogicalDrives);
        json.Key("disks");
        json.StartArray();
        for (const SimDisk& disk : adapter.disks) {
            WriteDisk(json, disk);
        }
        json.EndArray();
        json.Key("logicalDrives");
        json.StartArray();
        for (const SimLogicalDrive& drive : adapter.logicalDrives) {
            WriteLogicalDrive(json, drive);
        }
        json.EndArray();
        json.Key("events");
        json.StartArray();
        for (const SimEvent& event : adapter.events) {
            WriteEvent(json, event);
        }
        json.EndArray();
        Failures(json, adapter.fail);
        Garbles(json, adapter.garble);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
    return buffer.GetString();
}

} // namespace

SimAdapter MirrorAdapter() {
    SimAdapter adapter;
    for (unsigned id = 0; id < 3; ++id) {
        SimDisk disk;
        disk.id = id;
        disk.serial = "S" + std::to_string(id);
        disk.raidStatus = id < 2 ? 2 : 1;
        adapter.disks.push_back(disk);
    }
    SimLogicalDrive mirror;
    mirror.members = {0, 1};
    adapter.logicalDrives.push_back(mirror);
    return adapter;
}

SimMachine PairedMirrorsMachine() {
    SimMachine machine;
    for (const char* prefix : {"MA", "MB"}) {
        SimAdapter adapter;
        adapter.slot = prefix[1] == 'A' ? 3 : 4;
        const unsigned disks = prefix[1] == 'A' ? 6 : 3;
        for (unsigned id = 0; id < disks; ++id) {
            SimDisk disk;
            disk.id = id;
            disk.serial = prefix + std::to_string(id);
            disk.raidStatus = id < disks - (prefix[1] == 'A' ? 2 : 1) ? 2 : 1;
            adapter.disks.push_back(disk);
        }
        for (unsigned pair = 0; pair * 2 + 1 < disks - 1; ++pair) {
            SimLogicalDrive mirror;
            mirror.id = pair;
            mirror.name = std::string(prefix) + "_VD" + std::to_string(pair);
            mirror.members = {2 * pair, 2 * pair + 1};
            adapter.logicalDrives.push_back(mirror);
        }
        machine.adapters.push_back(adapter);
    }
    return machine;
}

CMarvellSimulator::CMarvellSimulator(std::filesystem::path stateFile)
    : m_StateFile(std::move(stateFile)) {}

void CMarvellSimulator::Install() const {
    ::setenv("MV_API_STATE", m_StateFile.c_str(), 1);
}

void CMarvellSimulator::Write(const SimMachine& machine) const {
    VxTest::CJsonStateFile(m_StateFile).Write(Serialised(machine));
}

void CMarvellSimulator::Update(const std::function<void(rapidjson::Document&)>& change) const {
    VxTest::CJsonStateFile(m_StateFile).Update(change);
}

rapidjson::Document CMarvellSimulator::Read() const {
    return VxTest::CJsonStateFile(m_StateFile).Read();
}

std::vector<std::string> CMarvellSimulator::RequestCalls(unsigned adapter) const {
    std::vector<std::string> calls;
    rapidjson::Document state = Read();
    if (!state.HasMember("adapters") || state["adapters"].Size() <= adapter) {
        return calls;
    }
    const rapidjson::Value& entry = state["adapters"][adapter];
    if (entry.HasMember("requests")) {
        for (const rapidjson::Value& request : entry["requests"].GetArray()) {
            calls.push_back(request["call"].GetString());
        }
    }
    return calls;
}

std::uint64_t CMarvellSimulator::CallsWhileClosed() const {
    rapidjson::Document state = Read();
    return state.HasMember("callsWhileClosed") ? state["callsWhileClosed"].GetUint64() : 0;
}

void CMarvellSimulator::Hang(bool on) const {
    Update([on](rapidjson::Document& state) {
        state.RemoveMember("hang");
        state.AddMember("hang", on ? 1U : 0U, state.GetAllocator());
    });
}

std::uint64_t CMarvellSimulator::Hangs() const {
    rapidjson::Document state = Read();
    return state.HasMember("hangs") ? state["hangs"].GetUint64() : 0;
}

namespace {

// Sets the number of that call in the state's table of that name.
void SetNamed(rapidjson::Document& state, const char* table, const std::string& call,
              unsigned value) {
    if (!state.HasMember(table) || !state[table].IsObject()) {
        state.RemoveMember(table);
        state.AddMember(rapidjson::Value(table, state.GetAllocator()),
                        rapidjson::Value(rapidjson::kObjectType), state.GetAllocator());
    }
    rapidjson::Value& entries = state[table];
    entries.RemoveMember(call.c_str());
    entries.AddMember(rapidjson::Value(call.c_str(), state.GetAllocator()), rapidjson::Value(value),
                      state.GetAllocator());
}

} // namespace

void CMarvellSimulator::Hold(const std::string& call, bool on) const {
    Update([&](rapidjson::Document& state) { SetNamed(state, "holds", call, on ? 1U : 0U); });
}

void CMarvellSimulator::Delay(const std::string& call, unsigned milliseconds) const {
    Update([&](rapidjson::Document& state) { SetNamed(state, "delays", call, milliseconds); });
}

void CMarvellSimulator::RecordCalls(bool on) const {
    Update([on](rapidjson::Document& state) {
        state.RemoveMember("recordCalls");
        state.AddMember("recordCalls", on ? 1U : 0U, state.GetAllocator());
    });
}

std::vector<std::string> CMarvellSimulator::Calls() const {
    std::vector<std::string> calls;
    rapidjson::Document state = Read();
    if (state.HasMember("calls") && state["calls"].IsArray()) {
        for (const rapidjson::Value& call : state["calls"].GetArray()) {
            calls.push_back(call.GetString());
        }
    }
    return calls;
}

} // namespace MarvellTest
