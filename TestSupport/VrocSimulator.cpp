// The VROC tool's state file for the tests (VrocSimulator.h).
#include "VrocSimulator.h"

#include "ChildProcess.h"

#include <rapidjson/document.h>

namespace VrocTest {

namespace {

using rapidjson::Document;
using rapidjson::Value;

void Add(Value& object, const char* key, const std::string& text,
         Document::AllocatorType& allocator) {
    object.AddMember(Value(key, allocator), Value(text.c_str(), allocator), allocator);
}

void AddIfSet(Value& object, const char* key, const std::string& text,
              Document::AllocatorType& allocator) {
    if (!text.empty()) {
        Add(object, key, text, allocator);
    }
}

Value Texts(const std::vector<std::string>& texts, Document::AllocatorType& allocator) {
    Value list(rapidjson::kArrayType);
    for (const std::string& text : texts) {
        list.PushBack(Value(text.c_str(), allocator), allocator);
    }
    return list;
}

Value Faults(const std::vector<SimFault>& faults, Document::AllocatorType& allocator) {
    Value list(rapidjson::kArrayType);
    for (const SimFault& fault : faults) {
        Value entry(rapidjson::kObjectType);
        Add(entry, "on", fault.on, allocator);
        Add(entry, "mode", fault.mode, allocator);
        Add(entry, "text", fault.text, allocator);
        list.PushBack(entry, allocator);
    }
    return list;
}

Value Disk(const SimDisk& disk, Document::AllocatorType& allocator) {
    Value entry(rapidjson::kObjectType);
    Add(entry, "id", disk.id, allocator);
    AddIfSet(entry, "type", disk.type, allocator);
    AddIfSet(entry, "diskType", disk.diskType, allocator);
    AddIfSet(entry, "size", disk.size, allocator);
    AddIfSet(entry, "state", disk.state, allocator);
    AddIfSet(entry, "usage", disk.usage, allocator);
    AddIfSet(entry, "serial", disk.serial, allocator);
    AddIfSet(entry, "model", disk.model, allocator);
    AddIfSet(entry, "sectorSize", disk.sectorSize, allocator);
    AddIfSet(entry, "vmd", disk.vmd, allocator);
    AddIfSet(entry, "rootPortOffset", disk.rootPortOffset, allocator);
    AddIfSet(entry, "slot", disk.slot, allocator);
    AddIfSet(entry, "socket", disk.socket, allocator);
    return entry;
}

Value Volume(const SimVolume& volume, Document::AllocatorType& allocator) {
    Value entry(rapidjson::kObjectType);
    Add(entry, "name", volume.name, allocator);
    Add(entry, "raidLevel", volume.raidLevel, allocator);
    Add(entry, "size", volume.size, allocator);
    Add(entry, "stripeSize", volume.stripeSize, allocator);
    Add(entry, "state", volume.state, allocator);
    Add(entry, "details", volume.details, allocator);
    entry.AddMember("initialized", volume.initialized, allocator);
    Add(entry, "mediaErrors", volume.mediaErrors, allocator);
    Add(entry, "verificationErrors", volume.verificationErrors, allocator);
    if (!volume.disks.empty()) {
        entry.AddMember("disks", Texts(volume.disks, allocator), allocator);
    }
    return entry;
}

Value Array(const SimArray& array, Document::AllocatorType& allocator) {
    Value entry(rapidjson::kObjectType);
    Add(entry, "name", array.name, allocator);
    Add(entry, "size", array.size, allocator);
    Add(entry, "free", array.free, allocator);
    entry.AddMember("writeCache", array.writeCache, allocator);
    entry.AddMember("disks", Texts(array.disks, allocator), allocator);
    Value volumes(rapidjson::kArrayType);
    for (const SimVolume& volume : array.volumes) {
        volumes.PushBack(Volume(volume, allocator), allocator);
    }
    entry.AddMember("volumes", volumes, allocator);
    return entry;
}

Value Controller(const SimController& controller, Document::AllocatorType& allocator) {
    Value entry(rapidjson::kObjectType);
    Add(entry, "name", controller.name, allocator);
    Add(entry, "type", controller.type, allocator);
    Add(entry, "supportedRaid", controller.supportedRaid, allocator);
    Add(entry, "vendorId", controller.vendorId, allocator);
    Add(entry, "deviceId", controller.deviceId, allocator);
    Add(entry, "maxDisksPerArray", controller.maxDisksPerArray, allocator);
    entry.AddMember("readPatrol", controller.readPatrol, allocator);
    entry.AddMember("rebuildOnHotInsert", controller.rebuildOnHotInsert, allocator);
    Value disks(rapidjson::kArrayType);
    for (const SimDisk& disk : controller.disks) {
        disks.PushBack(Disk(disk, allocator), allocator);
    }
    entry.AddMember("disks", disks, allocator);
    Value arrays(rapidjson::kArrayType);
    for (const SimArray& array : controller.arrays) {
        arrays.PushBack(Array(array, allocator), allocator);
    }
    entry.AddMember("arrays", arrays, allocator);
    return entry;
}

} // namespace

CVrocSimulator::CVrocSimulator(const std::filesystem::path& bin)
    : m_Bin(bin), m_State(bin / "DuvuzVROCCLI.json") {}

void CVrocSimulator::InstallTool(const std::string& version) const {
    std::filesystem::copy_file(VROC_CLI_SIMULATOR, m_Bin / ("DuvuzVROCCLI_v" + version),
                               std::filesystem::copy_options::overwrite_existing);
    VxTest::PutOnPath(m_Bin.string());
}

void CVrocSimulator::Write(const std::vector<SimController>& controllers,
                           const std::vector<SimFault>& faults) const {
    m_State.Update([&](Document& state) {
        auto& allocator = state.GetAllocator();
        state.SetObject();
        Value list(rapidjson::kArrayType);
        for (const SimController& controller : controllers) {
            list.PushBack(Controller(controller, allocator), allocator);
        }
        state.AddMember("controllers", list, allocator);
        state.AddMember("faults", Faults(faults, allocator), allocator);
        state.AddMember("commands", Value(rapidjson::kArrayType), allocator);
    });
}

void CVrocSimulator::SetFaults(const std::vector<SimFault>& faults) const {
    m_State.Update([&](Document& state) {
        state.RemoveMember("faults");
        state.AddMember("faults", Faults(faults, state.GetAllocator()), state.GetAllocator());
    });
}

std::vector<std::vector<std::string>> CVrocSimulator::Commands() const {
    std::vector<std::vector<std::string>> commands;
    const Document state = m_State.Read();
    if (!state.HasMember("commands") || !state["commands"].IsArray()) {
        return commands;
    }
    for (const Value& call : state["commands"].GetArray()) {
        std::vector<std::string> args;
        for (const Value& arg : call.GetArray()) {
            args.push_back(arg.GetString());
        }
        commands.push_back(args);
    }
    return commands;
}

int CVrocSimulator::Hangs() const {
    const Document state = m_State.Read();
    return state.HasMember("hangs") && state["hangs"].IsInt() ? state["hangs"].GetInt() : 0;
}

int CVrocSimulator::Faulted() const {
    const Document state = m_State.Read();
    return state.HasMember("faulted") && state["faulted"].IsInt() ? state["faulted"].GetInt() : 0;
}

SimController MirroredController(bool withThirdDisk) {
    SimController controller;
    for (int n = 1; n <= (withThirdDisk ? 3 : 2); ++n) {
        SimDisk disk;
        disk.id = "0-" + std::to_string(n) + "-0-0";
        disk.serial = "S" + std::to_string(n);
        disk.usage = n < 3 ? "Array member" : "Pass through";
        controller.disks.push_back(disk);
    }
    SimArray array;
    array.disks = {"0-1-0-0", "0-2-0-0"};
    array.volumes = {SimVolume()};
    controller.arrays = {array};
    return controller;
}

} // namespace VrocTest
