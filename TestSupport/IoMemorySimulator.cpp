// The ioMemory devices' state file for the tests (see IoMemorySimulator.h).
#include "IoMemorySimulator.h"

#include "JsonStateFile.h"

#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <cstdlib>

namespace IoMemoryTest {

namespace {

using rapidjson::Value;
using Allocator = rapidjson::Document::AllocatorType;

Value Json(const SimValue& value, Allocator& allocator) {
    return std::visit(
        [&](const auto& held) -> Value {
            using T = std::decay_t<decltype(held)>;
            if constexpr (std::is_same_v<T, std::string>) {
                return Value(held.c_str(), allocator);
            } else if constexpr (std::is_same_v<T, std::vector<std::uint64_t>>) {
                Value list(rapidjson::kArrayType);
                for (std::uint64_t reading : held) {
                    list.PushBack(Value(reading), allocator);
                }
                return list;
            } else if constexpr (std::is_same_v<T, SimUnterminated>) {
                Value text(rapidjson::kObjectType);
                text.AddMember("unterminated", Value(held.text.c_str(), allocator), allocator);
                return text;
            } else {
                return Value(held);
            }
        },
        value);
}

Value Json(const SimValues& values, Allocator& allocator) {
    Value object(rapidjson::kObjectType);
    for (const auto& [name, value] : values) {
        object.AddMember(Value(name.c_str(), allocator), Json(value, allocator), allocator);
    }
    return object;
}

std::uint64_t Number(const rapidjson::Document& state, const char* name) {
    return state.HasMember(name) && state[name].IsUint64() ? state[name].GetUint64() : 0;
}

} // namespace

SimDevice IoDrive(unsigned n) {
    constexpr std::uint64_t GB = 1000ULL * 1000 * 1000;
    SimDevice device;
    device.values = {
        {"device_path", "/dev/fct" + std::to_string(n)},
        {"serial_number", "SN" + std::to_string(n)},
        {"board_name", std::string("ioDrive2")},
        {"product_name", std::string("ioDrive2 1.2TB")},
        {"driver_version", std::string("3.2.16")},
        {"fw_current_major_ver", std::uint64_t{7}},
        {"fw_current_minor_ver", std::uint64_t{1}},
        {"fw_current_micro_ver", std::uint64_t{17}},
        {"fw_current_revision", std::uint64_t{116786}},
        {"fw_current_version", std::string("7.1.17")},
        {"pci_bus", std::uint64_t{5 + n}},
        {"pci_device", std::uint64_t{0}},
        {"pci_function", std::uint64_t{0}},
        {"pci_domain", std::uint64_t{0}},
        {"pci_slot_num", std::uint64_t{3}},
        {"pci_device_id", std::uint64_t{0x1005}},
        {"iom_state", std::uint64_t{2}},
        {"current_errors", std::uint64_t{0}},
        {"current_warnings", std::uint64_t{0}},
        {"current_info", std::uint64_t{0}},
        {"write_throttling_state", std::uint64_t{0}},
        {"external_power_requirement", std::uint64_t{0}},
        {"temp_internal_deg_c", 45.0},
        {"temp_internal_warn_deg_c", 78.0},
        {"temp_setpoint_high_deg_c", 85.0},
        {"pcie_slot_power_watts", 24.5},
        {"beacon_state", false},
        {"factory_size_bytes", 1200 * GB},
        {"size_bytes", 1000 * GB},
        {"sector_size_bytes", std::uint64_t{512}},
        {"first_use_ts", std::uint64_t{1500000000}},
        {"origin_ts", std::uint64_t{1400000000}},
        {"reserve_warning_threshold_percent", 10.0},
    };
    device.adapter = SimValues{{"power_limit_watts", 25.0}};
    device.format = SimValues{
        {"min_sector_size_bytes", std::uint64_t{512}},
        {"max_sector_size_bytes", std::uint64_t{4096}},
        {"sector_size_multiplier", std::uint64_t{512}},
        {"power_of_two_sector_size", true},
        {"disallow_overformat", false},
        {"size_bytes", 1000 * GB},
        {"max_size_bytes", 1200 * GB},
    };
    return device;
}

CIoMemorySimulator::CIoMemorySimulator(std::filesystem::path stateFile)
    : m_StateFile(std::move(stateFile)) {}

void CIoMemorySimulator::Install() const {
    ::setenv("VSL_STATE", m_StateFile.c_str(), 1);
}

void CIoMemorySimulator::Write(const SimMachine& machine) const {
    rapidjson::Document state(rapidjson::kObjectType);
    auto& allocator = state.GetAllocator();
    state.AddMember("init", machine.init, allocator);
    state.AddMember("notReady", machine.notReady, allocator);
    Value devices(rapidjson::kArrayType);
    for (const SimDevice& device : machine.devices) {
        Value entry = Json(device.values, allocator);
        if (device.adapter) {
            entry.AddMember("adapter", Json(*device.adapter, allocator), allocator);
        }
        if (device.format) {
            entry.AddMember("format", Json(*device.format, allocator), allocator);
        }
        if (!device.vsus.empty()) {
            Value vsus(rapidjson::kArrayType);
            for (std::uint64_t vsuState : device.vsus) {
                Value vsu(rapidjson::kObjectType);
                vsu.AddMember("vsu_state", vsuState, allocator);
                vsus.PushBack(vsu, allocator);
            }
            entry.AddMember("vsus", vsus, allocator);
        }
        Value operations(rapidjson::kObjectType);
        for (const auto& [name, operation] : device.operations) {
            Value config(rapidjson::kObjectType);
            config.AddMember("durationMs", operation.durationMs, allocator);
            config.AddMember("hold", operation.hold, allocator);
            config.AddMember("result", operation.result, allocator);
            operations.AddMember(Value(name.c_str(), allocator), config, allocator);
        }
        entry.AddMember("operations", operations, allocator);
        Value fail(rapidjson::kObjectType);
        for (const auto& [call, status] : device.fail) {
            fail.AddMember(Value(call.c_str(), allocator), Value(status), allocator);
        }
        entry.AddMember("fail", fail, allocator);
        devices.PushBack(entry, allocator);
    }
    state.AddMember("devices", devices, allocator);
    rapidjson::StringBuffer buffer;
    rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
    state.Accept(writer);
    VxTest::CJsonStateFile(m_StateFile).Write(buffer.GetString());
}

void CIoMemorySimulator::Update(const std::function<void(rapidjson::Document&)>& change) const {
    VxTest::CJsonStateFile(m_StateFile).Update(change);
}

void CIoMemorySimulator::Set(unsigned device, const std::string& name,
                             const SimValue& value) const {
    Update([&](rapidjson::Document& state) {
        Value& entry = state["devices"][device];
        auto& allocator = state.GetAllocator();
        if (entry.HasMember(name.c_str())) {
            entry[name.c_str()] = Json(value, allocator);
        } else {
            entry.AddMember(Value(name.c_str(), allocator), Json(value, allocator), allocator);
        }
    });
}

rapidjson::Document CIoMemorySimulator::Read() const {
    return VxTest::CJsonStateFile(m_StateFile).Read();
}

std::vector<std::string> CIoMemorySimulator::Requests(unsigned device) const {
    std::vector<std::string> calls;
    const rapidjson::Document state = Read();
    if (!state.HasMember("devices") || state["devices"].Size() <= device) {
        return calls;
    }
    const Value& entry = state["devices"][device];
    if (entry.HasMember("requests")) {
        for (const Value& request : entry["requests"].GetArray()) {
            calls.push_back(request["call"].GetString());
        }
    }
    return calls;
}

std::uint64_t CIoMemorySimulator::InitCalls() const {
    return Number(Read(), "initCalls");
}

std::uint64_t CIoMemorySimulator::CallsWhileClosed() const {
    return Number(Read(), "callsWhileClosed");
}

std::uint64_t CIoMemorySimulator::OperationsWaiting() const {
    return Number(Read(), "opsWaiting");
}

void CIoMemorySimulator::Release(unsigned device, const std::string& operation) const {
    Update([&](rapidjson::Document& state) {
        state["devices"][device]["operations"][operation.c_str()]["hold"].SetBool(false);
    });
}

void CIoMemorySimulator::Hang(bool on) const {
    Update([on](rapidjson::Document& state) {
        state.RemoveMember("hang");
        state.AddMember("hang", on ? 1U : 0U, state.GetAllocator());
    });
}

std::uint64_t CIoMemorySimulator::Hangs() const {
    return Number(Read(), "hangs");
}

} // namespace IoMemoryTest
