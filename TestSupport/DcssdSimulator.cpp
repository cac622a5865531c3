// The SSD data-centre tool's state file for the tests (DcssdSimulator.h).
#include "DcssdSimulator.h"

#include "ChildProcess.h"

#include "JsonStateFile.h"

#include <cstdlib>
#include <system_error>

namespace DcssdTest {

namespace {

using rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

Value Json(const SimValue& value, Allocator& allocator) {
    if (const auto* number = std::get_if<std::int64_t>(&value)) {
        return Value(*number);
    }
    if (const auto* number = std::get_if<std::uint64_t>(&value)) {
        return Value(*number);
    }
    if (const auto* number = std::get_if<double>(&value)) {
        return Value(*number);
    }
    if (const auto* flag = std::get_if<bool>(&value)) {
        return Value(*flag);
    }
    const std::string& text = std::get<std::string>(value);
    return Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator);
}

Value Json(const SimMembers& members, Allocator& allocator) {
    Value object(rapidjson::kObjectType);
    for (const auto& [key, value] : members) {
        object.AddMember(Value(key.c_str(), allocator), Json(value, allocator), allocator);
    }
    return object;
}

} // namespace

SimDrive Drive(unsigned n) {
    SimDrive drive;
    const std::string serial = "CVFT000" + std::to_string(n);
    drive.name = "Duvuz SSD DC P3700 Series " + serial;
    drive.index = n;
    drive.info = {
        {"Index", std::int64_t{n}},
        {"Bootloader", std::string("8B1B0131")},
        {"ControllerService", std::string("nvme")},
        {"DevicePath", "/dev/nvme" + std::to_string(n) + "n1"},
        {"DeviceStatus", std::string("Healthy")},
        {"DriverMajorVersion", std::int64_t{1}},
        {"DriverMinorVersion", std::int64_t{5}},
        {"Firmware", std::string("8DV101H0")},
        {"LBAFormat", std::int64_t{0}},
        {"ProductFamily", std::string("Duvuz SSD DC P3700 Series")},
        {"MaximumLBA", std::uint64_t{1562824367}},
        {"ModelNumber", std::string("DUVUZ SSDPEDMD800G4")},
        {"NativeMaxLBA", std::uint64_t{1562824367}},
        {"NumLBAFormats", std::int64_t{6}},
        {"NVMePowerState", std::int64_t{0}},
        {"PhysicalSize", std::uint64_t{800166076416}},
        {"SectorSize", std::int64_t{512}},
        {"SerialNumber", serial},
        {"TempThreshold", std::int64_t{85}},
    };
    drive.smart = {
        {"Critical Warnings", std::int64_t{0}},
        {"Available Spare Space has fallen below the threshold", false},
        {"Device reliability has degraded", false},
        {"Media is in a read-only mode", false},
        {"Volatile memory backup device has failed", false},
        {"Available Spare Normalized percentage of the remaining spare capacity available",
         std::int64_t{100}},
        {"Available Spare Threshold Percentage", std::int64_t{10}},
        {"Percentage Used", std::int64_t{0}},
        {"Data Units Read", std::string("0x10")},
        {"Data Units Written", std::string("0x20")},
        {"Power On Hours", std::string("0x30")},
        {"Media Errors", std::string("0x0")},
    };
    drive.temperature = {
        {"Current Temperature", std::int64_t{30}},
        {"Estimated offset in Celsius", std::int64_t{0}},
    };
    drive.attributes = {
        {"EA",
         {{"Description", std::string("Thermal Throttle Status")},
          {"Normalized", std::uint64_t{100}}}},
        {"AD",
         {{"Description", std::string("Wear Leveling Count")}, {"Normalized", std::uint64_t{98}}}},
    };
    return drive;
}

CDcssdSimulator::CDcssdSimulator(std::filesystem::path stateFile)
    : m_StateFile(std::move(stateFile)) {}

void CDcssdSimulator::Install() const {
    ::setenv("ISDCT_STATE", m_StateFile.c_str(), 1);
}

void CDcssdSimulator::InstallTool(const std::filesystem::path& folder) {
    std::filesystem::create_directories(folder);
    std::error_code ignored;
    std::filesystem::remove(folder / "isdct", ignored);
    std::filesystem::create_symlink(DCSSD_TOOL_PROGRAM, folder / "isdct");
    VxTest::PutOnPath(folder.string());
}

void CDcssdSimulator::Write(const std::vector<SimDrive>& drives, const std::string& version) const {
    rapidjson::Document document(rapidjson::kObjectType);
    Allocator& allocator = document.GetAllocator();
    if (!version.empty()) {
        document.AddMember("version", Value(version.c_str(), allocator), allocator);
    }
    Value list(rapidjson::kArrayType);
    for (const SimDrive& drive : drives) {
        Value object(rapidjson::kObjectType);
        object.AddMember("name", Value(drive.name.c_str(), allocator), allocator);
        object.AddMember("index", Value(drive.index), allocator);
        object.AddMember("info", Json(drive.info, allocator), allocator);
        object.AddMember("smart", Json(drive.smart, allocator), allocator);
        object.AddMember("temperature", Json(drive.temperature, allocator), allocator);
        Value attributes(rapidjson::kObjectType);
        for (const auto& [id, members] : drive.attributes) {
            attributes.AddMember(Value(id.c_str(), allocator), Json(members, allocator), allocator);
        }
        object.AddMember("attributes", attributes, allocator);
        list.PushBack(object, allocator);
    }
    document.AddMember("drives", list, allocator);
    document.AddMember("runs", Value(rapidjson::kArrayType), allocator);
    const VxTest::CJsonStateFile state(m_StateFile);
    state.Update([&document](rapidjson::Document& stored) { stored.Swap(document); });
}

void CDcssdSimulator::Update(const std::function<void(rapidjson::Document&)>& change) const {
    VxTest::CJsonStateFile(m_StateFile).Update(change);
}

void CDcssdSimulator::Set(unsigned drive, const std::string& section, const std::string& key,
                          const SimValue& value) const {
    Update([&](rapidjson::Document& document) {
        Allocator& allocator = document.GetAllocator();
        Value& members = document["drives"][drive][section.c_str()];
        members.RemoveMember(key.c_str());
        members.AddMember(Value(key.c_str(), allocator), Json(value, allocator), allocator);
    });
}

void CDcssdSimulator::SetOutput(const std::string& arguments, const std::string& text) const {
    Update([&](rapidjson::Document& document) {
        Allocator& allocator = document.GetAllocator();
        if (!document.HasMember("outputs")) {
            document.AddMember("outputs", Value(rapidjson::kObjectType), allocator);
        }
        Value& outputs = document["outputs"];
        outputs.RemoveMember(arguments.c_str());
        outputs.AddMember(
            Value(arguments.c_str(), allocator),
            Value(text.c_str(), static_cast<rapidjson::SizeType>(text.size()), allocator),
            allocator);
    });
}

void CDcssdSimulator::SetHang(bool hang) const {
    Update([hang](rapidjson::Document& document) {
        document.RemoveMember("hang");
        document.AddMember("hang", Value(hang), document.GetAllocator());
    });
}

rapidjson::Document CDcssdSimulator::Read() const {
    return VxTest::CJsonStateFile(m_StateFile).Read();
}

std::vector<std::string> CDcssdSimulator::Runs() const {
    const rapidjson::Document document = Read();
    std::vector<std::string> runs;
    const auto found = document.FindMember("runs");
    if (found != document.MemberEnd() && found->value.IsArray()) {
        for (const Value& run : found->value.GetArray()) {
            runs.emplace_back(run.GetString(), run.GetStringLength());
        }
    }
    return runs;
}

void CDcssdSimulator::ClearRuns() const {
    Update([](rapidjson::Document& document) {
        document.RemoveMember("runs");
        document.AddMember("runs", Value(rapidjson::kArrayType), document.GetAllocator());
    });
}

} // namespace DcssdTest
