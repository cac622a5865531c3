// The controller simulator: the state file turned into sysfs entries and into the bytes the
// controllers and disks answer with.
#include "SmartArraySimulator.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

namespace SmartArrayTest {

namespace fs = std::filesystem;
using StorageCore::Platform::CCissCommand;
using StorageCore::Platform::CScsiCommand;

struct CSmartArrayMachine::Answer {
    int error = 0;
    std::uint8_t scsiStatus = 0;
    std::uint16_t commandStatus = 0;
    std::vector<std::uint8_t> sense;
    std::vector<std::uint8_t> reply;
};

namespace {

constexpr std::uint16_t CMD_TARGET_STATUS = 1;

// CHECK CONDITION, ILLEGAL REQUEST, INVALID COMMAND OPERATION CODE.
const std::vector<std::uint8_t> INVALID_OPCODE = {0x70, 0, 0x05, 0,    0, 0, 0, 0x0A, 0,
                                                  0,    0, 0,    0x20, 0, 0, 0, 0,    0};

std::uint64_t Uint(const rapidjson::Value& value, const char* key, std::uint64_t fallback = 0) {
    if (!value.IsObject() || !value.HasMember(key)) {
        return fallback;
    }
    const rapidjson::Value& field = value[key];
    if (field.IsUint64()) {
        return field.GetUint64();
    }
    if (field.IsString()) {
        return std::stoull(field.GetString(), nullptr, 0);
    }
    if (field.IsBool()) {
        return field.GetBool() ? 1 : 0;
    }
    return fallback;
}

std::string Text(const rapidjson::Value& value, const char* key) {
    return value.IsObject() && value.HasMember(key) && value[key].IsString()
               ? value[key].GetString()
               : std::string();
}

bool Has(const rapidjson::Value& value, const char* key) {
    return value.IsObject() && value.HasMember(key);
}

std::uint32_t BigEndian32(const std::uint8_t* at) {
    return (static_cast<std::uint32_t>(at[0]) << 24) | (static_cast<std::uint32_t>(at[1]) << 16) |
           (static_cast<std::uint32_t>(at[2]) << 8) | at[3];
}

void Put(std::vector<std::uint8_t>& bytes, std::size_t at, std::uint64_t value, std::size_t width,
         bool bigEndian) {
    if (bytes.size() < at + width) {
        bytes.resize(at + width, 0);
    }
    for (std::size_t i = 0; i < width; ++i) {
        const std::size_t shift = 8 * (bigEndian ? width - 1 - i : i);
        bytes[at + i] = static_cast<std::uint8_t>(value >> shift);
    }
}

// The bytes of a reply entry: its hex text, then its fields, at least "size" bytes long.
std::vector<std::uint8_t> Bytes(const rapidjson::Value& entry) {
    std::vector<std::uint8_t> bytes = Hex(Text(entry, "hex"));
    if (Has(entry, "fields")) {
        for (const rapidjson::Value& field : entry["fields"].GetArray()) {
            const std::size_t at = Uint(field, "at");
            static const std::pair<const char*, std::size_t> littleEndian[] = {
                {"u8", 1}, {"u16", 2}, {"u32", 4}, {"u64", 8}};
            static const std::pair<const char*, std::size_t> bigEndian[] = {{"be16", 2},
                                                                            {"be32", 4}};
            for (const auto& [name, width] : littleEndian) {
                if (Has(field, name)) {
                    Put(bytes, at, Uint(field, name), width, false);
                }
            }
            for (const auto& [name, width] : bigEndian) {
                if (Has(field, name)) {
                    Put(bytes, at, Uint(field, name), width, true);
                }
            }
            if (Has(field, "text")) {
                const std::string text = Text(field, "text");
                if (bytes.size() < at + text.size()) {
                    bytes.resize(at + text.size(), 0);
                }
                std::copy(text.begin(), text.end(), bytes.begin() + static_cast<long>(at));
            }
            if (Has(field, "hex")) {
                const std::vector<std::uint8_t> hex = Hex(Text(field, "hex"));
                if (bytes.size() < at + hex.size()) {
                    bytes.resize(at + hex.size(), 0);
                }
                std::copy(hex.begin(), hex.end(), bytes.begin() + static_cast<long>(at));
            }
        }
    }
    const std::size_t size = Uint(entry, "size", bytes.size());
    bytes.resize(size, 0);
    return bytes;
}

bool IsBmic(const SimCommand& command) {
    return command.cdb.size() >= 10 && (command.cdb[0] == 0x26 || command.cdb[0] == 0x27);
}

std::uint32_t BmicParameter(const SimCommand& command) {
    return BigEndian32(command.cdb.data() + 2);
}

std::uint16_t BmicIndex(const SimCommand& command) {
    return static_cast<std::uint16_t>(command.cdb[1] | (command.cdb[9] << 8));
}

// Whether an entry of "scsi" or "faults" names the command.
bool Matches(const rapidjson::Value& entry, const SimCommand& command) {
    if (Has(entry, "cdb")) {
        const std::vector<std::uint8_t> prefix = Hex(Text(entry, "cdb"));
        if (prefix.size() > command.cdb.size() ||
            !std::equal(prefix.begin(), prefix.end(), command.cdb.begin())) {
            return false;
        }
    }
    if (Has(entry, "lun")) {
        const std::vector<std::uint8_t> lun = Hex(Text(entry, "lun"));
        if (lun.size() != 8 || !std::equal(lun.begin(), lun.end(), command.lun.begin())) {
            return false;
        }
    }
    if (Has(entry, "bmic") || Has(entry, "parameter") || Has(entry, "index")) {
        if (!IsBmic(command) || (Has(entry, "bmic") && Uint(entry, "bmic") != command.cdb[6]) ||
            (Has(entry, "parameter") && Uint(entry, "parameter") != BmicParameter(command)) ||
            (Has(entry, "index") && Uint(entry, "index") != BmicIndex(command))) {
            return false;
        }
    }
    return true;
}

void Illegal(std::vector<std::uint8_t>& sense, std::uint8_t& status) {
    sense = INVALID_OPCODE;
    status = 2;
}

// A REPORT LUNS reply: the list length (big-endian), four reserved bytes, 24-byte entries.
std::vector<std::uint8_t> Report(const std::vector<std::vector<std::uint8_t>>& entries) {
    std::vector<std::uint8_t> reply(8, 0);
    Put(reply, 0, 24 * entries.size(), 4, true);
    for (const std::vector<std::uint8_t>& entry : entries) {
        reply.insert(reply.end(), entry.begin(), entry.end());
    }
    return reply;
}

std::vector<std::uint8_t> LogicalEntry(const rapidjson::Value& drive) {
    std::vector<std::uint8_t> entry(24, 0);
    const std::uint64_t number = Uint(drive, "number");
    std::vector<std::uint8_t> lun = Hex(Text(drive, "lun"));
    if (lun.size() != 8) {
        lun = {static_cast<std::uint8_t>(number),
               static_cast<std::uint8_t>(number >> 8),
               0,
               0x40,
               0,
               0,
               0,
               0};
    }
    std::copy(lun.begin(), lun.end(), entry.begin());
    if (Uint(drive, "remote") != 0) {
        entry[4] = 1;
    }
    const std::vector<std::uint8_t> unique = Hex(Text(drive, "uniqueId"));
    std::copy_n(unique.begin(), std::min<std::size_t>(16, unique.size()), entry.begin() + 8);
    return entry;
}

std::vector<std::uint8_t> PhysicalEntry(const rapidjson::Value& device) {
    std::vector<std::uint8_t> entry(24, 0);
    const std::uint64_t number = Uint(device, "number");
    const std::uint64_t type = Uint(device, "type", 2);
    std::vector<std::uint8_t> lun = Hex(Text(device, "lun"));
    if (lun.size() != 8) {
        lun.assign(8, 0);
        if (type == 7) {
            lun[0] = static_cast<std::uint8_t>(number);
        } else {
            lun[6] = static_cast<std::uint8_t>(number);
            lun[7] = static_cast<std::uint8_t>((number >> 8) + 1);
        }
    }
    std::copy(lun.begin(), lun.end(), entry.begin());
    const std::vector<std::uint8_t> wwid = Hex(Text(device, "wwid"));
    std::copy_n(wwid.begin(), std::min<std::size_t>(8, wwid.size()), entry.begin() + 8);
    entry[16] = static_cast<std::uint8_t>(type);
    entry[17] = static_cast<std::uint8_t>(Uint(device, "flags"));
    return entry;
}

std::string PciId(const rapidjson::Value& controller, const char* key, std::uint64_t fallback) {
    char text[16];
    std::snprintf(text, sizeof(text), "0x%04llx",
                  static_cast<unsigned long long>(Uint(controller, key, fallback)));
    return text;
}

// host, channel and target of a SCSI address "h:c:t:l".
std::vector<std::string> AddressParts(const std::string& address) {
    std::vector<std::string> parts;
    std::stringstream stream(address);
    for (std::string part; std::getline(stream, part, ':');) {
        parts.push_back(part);
    }
    parts.resize(4, "0");
    return parts;
}

std::string DeviceFolder(const std::string& function, const std::string& address) {
    const std::vector<std::string> parts = AddressParts(address);
    return "sys/bus/pci/devices/" + function + "/host" + parts[0] + "/target" + parts[0] + ":" +
           parts[1] + ":" + parts[2] + "/" + address;
}

constexpr std::uint8_t EVENT_LOG_READ = 0xD0;
constexpr std::size_t EVENT_LENGTH = 512;

// The next entry of the controller's event log, taken from it; all zero when the log is empty,
// which is how a controller says that there is no event.
std::vector<std::uint8_t> NextEvent(rapidjson::Value& events) {
    std::vector<std::uint8_t> event(EVENT_LENGTH, 0);
    if (!events.IsArray() || events.Empty()) {
        return event;
    }
    const rapidjson::Value& entry = events[0];
    const std::vector<std::uint8_t> bytes = Bytes(entry);
    std::copy_n(bytes.begin(), std::min(bytes.size(), EVENT_LENGTH), event.begin());
    Put(event, 4, Uint(entry, "class"), 2, false);
    Put(event, 6, Uint(entry, "subclass"), 2, false);
    Put(event, 8, Uint(entry, "detail"), 2, false);
    const std::string message = Text(entry, "message");
    std::copy_n(message.begin(), std::min<std::size_t>(message.size(), EVENT_LENGTH - 75),
                event.begin() + 74);
    events.Erase(events.Begin());
    return event;
}

// The reply of a BMIC read, or none.
rapidjson::Value* FindReply(rapidjson::Value& controller, std::uint8_t command,
                            std::uint32_t parameter, std::uint16_t index) {
    if (!Has(controller, "bmic")) {
        return nullptr;
    }
    for (rapidjson::Value& entry : controller["bmic"].GetArray()) {
        if (Uint(entry, "command") == command && Uint(entry, "parameter") == parameter &&
            Uint(entry, "index") == index) {
            return &entry;
        }
    }
    return nullptr;
}

// Replaces (or adds) the reply of a BMIC read.
void SetReply(rapidjson::Value& controller, std::uint8_t command, std::uint32_t parameter,
              std::uint16_t index, const std::vector<std::uint8_t>& bytes,
              rapidjson::Document::AllocatorType& allocator) {
    if (!controller.HasMember("bmic")) {
        controller.AddMember("bmic", rapidjson::Value(rapidjson::kArrayType), allocator);
    }
    rapidjson::Value* entry = FindReply(controller, command, parameter, index);
    if (entry == nullptr) {
        rapidjson::Value reply(rapidjson::kObjectType);
        reply.AddMember("command", command, allocator);
        reply.AddMember("parameter", parameter, allocator);
        reply.AddMember("index", index, allocator);
        controller["bmic"].PushBack(reply, allocator);
        entry = &controller["bmic"][controller["bmic"].Size() - 1];
    }
    entry->RemoveMember("fields");
    entry->RemoveMember("size");
    entry->RemoveMember("hex");
    entry->AddMember("hex", rapidjson::Value(HexText(bytes).c_str(), allocator), allocator);
}

std::uint64_t Get(const std::vector<std::uint8_t>& bytes, std::size_t at, std::size_t width) {
    std::uint64_t value = 0;
    for (std::size_t i = width; i > 0; --i) {
        value = (value << 8) | (at + i - 1 < bytes.size() ? bytes[at + i - 1] : 0);
    }
    return value;
}

// The drives of a logical drive that carry data, from its configuration as the controller reads
// it: fault tolerance (12), mirror width (14) and parity groups (29).
std::uint64_t DataCarryingDrives(const std::vector<std::uint8_t>& configuration) {
    const std::uint64_t n = Get(configuration, 10, 2);
    const std::uint64_t groups = std::max<std::uint64_t>(configuration[29], 1);
    switch (Get(configuration, 12, 2)) {
    case 2:
        return n / 2;
    case 3:
        return n > groups ? n - groups : 0;
    case 5:
        return n > 2 * groups ? n - 2 * groups : 0;
    case 6:
        return n / 3;
    default:
        return n;
    }
}

// The zero-terminated text of a payload field.
std::string Field(const std::vector<std::uint8_t>& data, std::size_t at, std::size_t size) {
    std::string text;
    for (std::size_t i = at; i < at + size && i < data.size() && data[i] != 0; ++i) {
        text.push_back(static_cast<char>(data[i]));
    }
    return text;
}

// What a configurable controller makes of an encryption command (0x1E): its encryption flag
// word (identify 282), the stored recovery question (page 3) and the account passwords, which
// authorise later commands. False when the command is refused.
bool ConfigureEncryption(rapidjson::Value& controller, const BmicCall& call,
                         std::vector<std::uint8_t>& identify,
                         rapidjson::Document::AllocatorType& allocator) {
    if (!controller.HasMember("encryption")) {
        controller.AddMember("encryption", rapidjson::Value(rapidjson::kObjectType), allocator);
    }
    rapidjson::Value& encryption = controller["encryption"];
    const auto stored = [&](std::uint64_t account) {
        const char* key = account == 1 ? "user" : "officer";
        return Has(encryption, key) ? Text(encryption, key) : std::string();
    };
    const auto store = [&](std::uint64_t account, const std::string& password) {
        const char* key = account == 1 ? "user" : "officer";
        encryption.RemoveMember(key);
        encryption.AddMember(rapidjson::Value(key, allocator),
                             rapidjson::Value(password.c_str(), allocator), allocator);
    };
    std::uint64_t flags = Get(identify, 282, 4);
    const auto setFlag = [&](unsigned bit, bool on) {
        flags = on ? (flags | (1ull << bit)) : (flags & ~(1ull << bit));
    };
    const auto authorised = [&](std::size_t passwordAt, std::size_t accountAt) {
        return stored(0).empty() ||
               Field(call.data, passwordAt, 16) == stored(Get(call.data, accountAt, 4) & 1);
    };
    switch (call.parameter) {
    case 12: { // set a password
        const bool first = stored(0).empty() && Get(call.data, 20, 4) == 0;
        if (!first && !authorised(4, 0)) {
            return false;
        }
        store(Get(call.data, 20, 4), Field(call.data, 24, 16));
        setFlag(Get(call.data, 20, 4) == 1 ? 12 : 11, true);
        break;
    }
    case 13: // key management mode
        if (!authorised(0, 16)) {
            return false;
        }
        setFlag(0, (call.data[20] & 0x1) != 0);
        setFlag(2, (call.data[20] & 0x2) != 0);
        setFlag(19, (call.data[20] & 0x4) != 0);
        break;
    case 17: // firmware lock
        if (!authorised(0, 16)) {
            return false;
        }
        setFlag(14, Get(call.data, 20, 4) == 0);
        break;
    case 18: // clear the configuration
        for (unsigned bit : {0u, 2u, 11u, 12u, 14u, 16u, 19u}) {
            setFlag(bit, false);
        }
        encryption.RemoveMember("officer");
        encryption.RemoveMember("user");
        SetReply(controller, 0x1E, 3, 0, std::vector<std::uint8_t>(256, 0), allocator);
        break;
    case 20: // verify a password
        return !stored(Get(call.data, 16, 4) & 1).empty() &&
               Field(call.data, 0, 16) == stored(Get(call.data, 16, 4) & 1);
    case 21: { // recovery question and answer: the word at 16 carries flags beside the account
        if (!stored(0).empty() && Field(call.data, 0, 16) != stored(0) &&
            Field(call.data, 0, 16) != stored(1)) {
            return false;
        }
        std::vector<std::uint8_t> question(call.data.begin() + 20, call.data.begin() + 276);
        SetReply(controller, 0x1E, 3, 0, question, allocator);
        setFlag(16, true);
        break;
    }
    default:
        if (call.data.size() >= 20 && !authorised(0, 16)) {
            return false;
        }
        break;
    }
    Put(identify, 282, flags, 4, false);
    SetReply(controller, 0x11, 0, 0, identify, allocator);
    return true;
}

// What a configurable controller makes of a configuration write; false when it refuses it.
bool Configure(rapidjson::Value& controller, const BmicCall& call,
               rapidjson::Document::AllocatorType& allocator) {
    if (!Has(controller, "configurable") || !controller["configurable"].GetBool()) {
        return true;
    }
    rapidjson::Value* identifyEntry = FindReply(controller, 0x11, 0, 0);
    std::vector<std::uint8_t> identify =
        identifyEntry != nullptr ? Bytes(*identifyEntry) : std::vector<std::uint8_t>(723, 0);
    identify.resize(std::max<std::size_t>(identify.size(), 723), 0);
    const auto countDrives = [&](int change) {
        const auto count = static_cast<std::int64_t>(Get(identify, 154, 2)) + change;
        Put(identify, 154, static_cast<std::uint64_t>(std::max<std::int64_t>(count, 0)), 2, false);
        SetReply(controller, 0x11, 0, 0, identify, allocator);
    };
    if (call.command == 0x51 || call.command == 0x54) {
        rapidjson::Value* entry = FindReply(controller, 0x50, 0, call.index);
        const bool existed = entry != nullptr && Get(Bytes(*entry), 10, 2) != 0;
        std::vector<std::uint8_t> configuration = call.data;
        configuration.resize(652, 0);
        const std::uint64_t members = Get(configuration, 10, 2);
        if (members == 0) {
            SetReply(controller, 0x50, 0, call.index, configuration, allocator);
            if (existed) {
                countDrives(-1);
            }
            return true;
        }
        const std::uint64_t size = Get(configuration, 16, 8);
        const std::uint64_t strip = Get(configuration, 50, 2);
        const std::uint64_t data = DataCarryingDrives(configuration);
        if (Get(configuration, 12, 2) == 2 && Get(configuration, 14, 2) == 0) {
            Put(configuration, 14, members / 2, 2, false);
        }
        const std::uint64_t width = strip * data;
        const std::uint64_t perMember =
            width == 0 ? 0 : (size / width) * strip + std::min(strip, size % width);
        Put(configuration, 74, size > 0xFFFFFFFFull ? 0xFFFFFFFFull : size, 4, false);
        Put(configuration, 78, perMember > 0xFFFFFFFFull ? 0xFFFFFFFFull : perMember, 4, false);
        Put(configuration, 242, perMember, 8, false);
        Put(configuration, 256, 652, 4, false);
        SetReply(controller, 0x50, 0, call.index, configuration, allocator);
        if (!existed) {
            countDrives(1);
            std::vector<std::uint8_t> status(3264, 0);
            Put(status, 1018, 32, 2, false);
            SetReply(controller, 0x12, 0, call.index, status, allocator);
        }
        return true;
    }
    if (call.command == 0x5E && call.data.size() > 256 && call.data[56] == 1) {
        // A split: the drive keeps the drives of its new map; a backup drive (the number at 232)
        // takes the others, paired with it by the signature at 58. The backup is one copy of the
        // data (no fault tolerance), and the request's mark at 73 goes to it: a controller marks
        // the split-off twin, not the drive that goes on serving, as a sound pair reads.
        rapidjson::Value* entry = FindReply(controller, 0x50, 0, call.index);
        std::vector<std::uint8_t> backup =
            entry != nullptr ? Bytes(*entry) : std::vector<std::uint8_t>();
        backup.resize(652, 0);
        std::vector<std::uint8_t> primary = call.data;
        primary.resize(652, 0);
        const std::size_t map = Get(backup, 250, 2);
        const std::size_t bytes = Get(backup, 260, 2) / 8;
        std::uint64_t members = 0;
        for (std::size_t i = 0; map != 0 && i < bytes && map + i < 652; ++i) {
            backup[map + i] = static_cast<std::uint8_t>(backup[map + i] & ~primary[map + i]);
            members += static_cast<std::uint64_t>(__builtin_popcount(backup[map + i]));
        }
        Put(backup, 10, members, 2, false);
        backup[73] = static_cast<std::uint8_t>(backup[73] | (primary[73] & 0x2));
        primary[73] = static_cast<std::uint8_t>(primary[73] & ~0x2);
        backup[87] = static_cast<std::uint8_t>(backup[87] | 0x2);
        std::copy_n(primary.begin() + 58, 4, backup.begin());
        std::copy_n(primary.begin(), 4, backup.begin() + 58);
        Put(backup, 12, 0, 2, false);
        Put(backup, 14, 0, 2, false);
        const auto twin = static_cast<std::uint16_t>(Get(primary, 232, 2));
        SetReply(controller, 0x50, 0, call.index, primary, allocator);
        SetReply(controller, 0x50, 0, twin, backup, allocator);
        countDrives(1);
        std::vector<std::uint8_t> status(3264, 0);
        Put(status, 1018, 32, 2, false);
        SetReply(controller, 0x12, 0, twin, status, allocator);
        return true;
    }
    if (call.command == 0x5E && call.data.size() > 256 &&
        (call.data[56] == 2 || call.data[56] == 14)) {
        // Re-mirror (2) or roll back (14): the drive written keeps the joined configuration it
        // was sent, and its twin (the number at 232), whose drives it now holds, is gone.
        std::vector<std::uint8_t> joined = call.data;
        joined.resize(652, 0);
        const auto twin = static_cast<std::uint16_t>(Get(joined, 232, 2));
        rapidjson::Value* entry = FindReply(controller, 0x50, 0, twin);
        if (twin == call.index || entry == nullptr || Get(Bytes(*entry), 10, 2) == 0) {
            return false;
        }
        std::vector<std::uint8_t> gone = Bytes(*entry);
        gone.resize(652, 0);
        Put(gone, 10, 0, 2, false);
        SetReply(controller, 0x50, 0, call.index, joined, allocator);
        SetReply(controller, 0x50, 0, twin, gone, allocator);
        countDrives(-1);
        return true;
    }
    if (call.command == 0x57 && call.data.size() >= 68) {
        rapidjson::Value* entry = FindReply(controller, 0x10, 0, call.index);
        std::vector<std::uint8_t> reply =
            entry != nullptr ? Bytes(*entry) : std::vector<std::uint8_t>();
        reply.resize(std::max<std::size_t>(reply.size(), 118), 0);
        std::copy_n(call.data.begin() + 4, 64, reply.begin() + 30);
        SetReply(controller, 0x10, 0, call.index, reply, allocator);
        return true;
    }
    if (call.command == 0x6E && Get(call.data, 0, 4) == 1 && Has(controller, "bmic")) {
        for (rapidjson::Value& entry : controller["bmic"].GetArray()) {
            if (Uint(entry, "command") != 0x50) {
                continue;
            }
            std::vector<std::uint8_t> configuration = Bytes(entry);
            if (Get(configuration, 10, 2) != 0) {
                Put(configuration, 10, 0, 2, false);
                entry.RemoveMember("fields");
                entry.RemoveMember("size");
                entry.RemoveMember("hex");
                entry.AddMember("hex", rapidjson::Value(HexText(configuration).c_str(), allocator),
                                allocator);
            }
        }
        Put(identify, 154, 0, 2, false);
        SetReply(controller, 0x11, 0, 0, identify, allocator);
    }
    if (call.command == 0x1E) {
        return ConfigureEncryption(controller, call, identify, allocator);
    }
    return true;
}

// A write whose command the controller's "writeBack" names replaces the reply of the named
// read (same parameter and index), as a controller answers a setting with what was written.
void WriteBack(rapidjson::Value& controller, const BmicCall& call,
               rapidjson::Document::AllocatorType& allocator) {
    if (!Has(controller, "writeBack")) {
        return;
    }
    for (const rapidjson::Value& rule : controller["writeBack"].GetArray()) {
        if (Uint(rule, "write") != call.command) {
            continue;
        }
        if (!controller.HasMember("bmic")) {
            controller.AddMember("bmic", rapidjson::Value(rapidjson::kArrayType), allocator);
        }
        rapidjson::Value& replies = controller["bmic"];
        const std::uint64_t read = Uint(rule, "read");
        for (rapidjson::SizeType i = 0; i < replies.Size(); ++i) {
            if (Uint(replies[i], "command") == read &&
                Uint(replies[i], "parameter") == call.parameter &&
                Uint(replies[i], "index") == call.index) {
                replies.Erase(replies.Begin() + i);
                break;
            }
        }
        rapidjson::Value reply(rapidjson::kObjectType);
        reply.AddMember("command", read, allocator);
        reply.AddMember("parameter", call.parameter, allocator);
        reply.AddMember("index", call.index, allocator);
        reply.AddMember("hex", rapidjson::Value(HexText(call.data).c_str(), allocator), allocator);
        replies.PushBack(reply, allocator);
    }
}

} // namespace

std::vector<std::uint8_t> Hex(const std::string& text) {
    std::vector<std::uint8_t> bytes;
    std::string digits;
    for (char c : text) {
        if (std::isxdigit(static_cast<unsigned char>(c)) != 0) {
            digits += c;
        }
    }
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2) {
        bytes.push_back(static_cast<std::uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    }
    return bytes;
}

std::string HexText(const std::vector<std::uint8_t>& bytes) {
    std::string text;
    char digits[3];
    for (std::uint8_t byte : bytes) {
        std::snprintf(digits, sizeof(digits), "%02X", byte);
        text += digits;
    }
    return text;
}

CSmartArrayMachine::CSmartArrayMachine(std::filesystem::path stateFile)
    : m_StateFile(std::move(stateFile)), m_File(m_StateFile) {
    m_State.SetObject();
}

void CSmartArrayMachine::Fault(const std::string& what) {
    std::fprintf(stderr, "Smart Array simulator: %s\n", what.c_str());
}

void CSmartArrayMachine::Store(const std::string& json) {
    const std::lock_guard lock(m_Lock);
    m_File.Write(json);
    m_StateText.clear();
}

std::string CSmartArrayMachine::State() const {
    const VxTest::CJsonStateFile::CLock lock(m_File);
    return m_File.Text();
}

std::vector<BmicWrite> CSmartArrayMachine::Writes() const {
    std::vector<BmicWrite> writes;
    rapidjson::Document state;
    state.Parse(State().c_str());
    if (state.HasParseError() || !state.IsObject() || !state.HasMember("controllers")) {
        return writes;
    }
    for (const rapidjson::Value& controller : state["controllers"].GetArray()) {
        if (!Has(controller, "writes")) {
            continue;
        }
        for (const rapidjson::Value& entry : controller["writes"].GetArray()) {
            BmicWrite write;
            write.command = static_cast<std::uint8_t>(Uint(entry, "command"));
            write.parameter = static_cast<std::uint32_t>(Uint(entry, "parameter"));
            write.index = static_cast<std::uint16_t>(Uint(entry, "index"));
            write.data = Hex(Text(entry, "data"));
            writes.push_back(std::move(write));
        }
    }
    return writes;
}

void CSmartArrayMachine::OnBmic(std::uint8_t command, std::function<bool(BmicCall&)> handler) {
    const std::lock_guard lock(m_Lock);
    if (!handler) {
        m_Handlers.erase(command);
        return;
    }
    m_Handlers[command] = std::move(handler);
}

unsigned CSmartArrayMachine::Commands() const {
    const std::lock_guard lock(m_Lock);
    return m_Commands;
}

unsigned CSmartArrayMachine::BmicCommands(std::uint8_t command) const {
    const std::lock_guard lock(m_Lock);
    const auto found = m_BmicCommands.find(command);
    return found == m_BmicCommands.end() ? 0 : found->second;
}

std::vector<SimCommand> CSmartArrayMachine::Log() const {
    const std::lock_guard lock(m_Lock);
    return m_Log;
}

void CSmartArrayMachine::ClearLog() {
    const std::lock_guard lock(m_Lock);
    m_Log.clear();
}

unsigned CSmartArrayMachine::Rescans() const {
    const std::lock_guard lock(m_Lock);
    return m_Rescans;
}

unsigned CSmartArrayMachine::OpenHandles() const {
    const std::lock_guard lock(m_Lock);
    return static_cast<unsigned>(m_Handles.size());
}

bool CSmartArrayMachine::Holds(const StorageCore::Platform::CCissCommand& command, bool after,
                               bool& counted) {
    if (command.cdbLength < 10 || command.cdb[0] != 0x27) {
        return false;
    }
    const std::lock_guard lock(m_Lock);
    const VxTest::CJsonStateFile::CLock file(m_File);
    rapidjson::Document& state = Document();
    if (!Has(state, "holds") || !state["holds"].IsArray()) {
        return false;
    }
    for (const rapidjson::Value& hold : state["holds"].GetArray()) {
        if (Uint(hold, "bmic") != command.cdb[6] || (Text(hold, "when") == "after") != after) {
            continue;
        }
        if (!counted) {
            counted = true;
            const std::uint64_t held = Uint(state, "held") + 1;
            state.RemoveMember("held");
            state.AddMember("held", held, state.GetAllocator());
            Save();
        }
        return true;
    }
    return false;
}

rapidjson::Document& CSmartArrayMachine::Document() {
    std::string text = m_File.Text();
    if (text != m_StateText) {
        m_StateText = std::move(text);
        m_State.Parse(m_StateText.c_str());
        if (m_State.HasParseError() || !m_State.IsObject()) {
            Fault("the state file is not a JSON object");
            m_State.SetObject();
        }
    }
    return m_State;
}

void CSmartArrayMachine::Save() {
    rapidjson::StringBuffer buffer;
    rapidjson::Writer<rapidjson::StringBuffer> writer(buffer);
    m_State.Accept(writer);
    m_StateText = buffer.GetString();
    m_File.Replace(m_StateText);
}

void CSmartArrayMachine::Show(CFixtureTree& tree, const rapidjson::Document& state) {
    for (const char* owned : {"sys/bus/pci", "sys/bus/scsi", "sys/module", "sys/block"}) {
        std::error_code ignored;
        fs::remove_all(tree.Root() / owned, ignored);
    }
    if (!state.HasMember("controllers")) {
        return;
    }
    int index = 0;
    for (const rapidjson::Value& controller : state["controllers"].GetArray()) {
        ++index;
        const std::string function = Text(controller, "function");
        const std::string driver = Text(controller, "driver");
        const std::string folder = "sys/bus/pci/devices/" + function + "/";
        tree.Write(folder + "vendor", PciId(controller, "vendor", 0x103C) + "\n")
            .Write(folder + "device", PciId(controller, "device", 0x323B) + "\n")
            .Write(folder + "subsystem_vendor", PciId(controller, "subsystemVendor", 0x103C) + "\n")
            .Write(folder + "subsystem_device", PciId(controller, "subsystemDevice", 0x3354) + "\n")
            .Write(folder + "class",
                   (Has(controller, "class") ? Text(controller, "class") : "0x010400") + "\n");
        if (!driver.empty()) {
            tree.Link("sys/bus/pci/drivers/" + driver + "/" + function,
                      "../../devices/" + function);
        }
        if (Has(controller, "driverVersion")) {
            tree.Write("sys/module/" + driver + "/version",
                       Text(controller, "driverVersion") + "\n");
        }
        if (Has(controller, "label")) {
            tree.Write(folder + "label", Text(controller, "label") + "\n");
        }
        if (Has(controller, "onboard")) {
            tree.Write(folder + "index", std::to_string(Uint(controller, "onboard")) + "\n");
        }
        if (Has(controller, "slot")) {
            tree.Write("sys/bus/pci/slots/" + std::to_string(Uint(controller, "slot")) + "/address",
                       function.substr(0, function.rfind('.')) + "\n");
        }
        const auto scsiDevice = [&](const std::string& address, int type) {
            const std::string device = DeviceFolder(function, address);
            tree.Write(device + "/type", std::to_string(type) + "\n")
                .Link("sys/bus/scsi/devices/" + address, "../../../../" + device);
            return device;
        };
        if (Has(controller, "generic")) {
            const std::string address = Has(controller, "address")
                                            ? Text(controller, "address")
                                            : std::to_string(index) + ":3:0:0";
            const std::string device = scsiDevice(address, 12);
            tree.Folder(device + "/scsi_generic/" + Text(controller, "generic"));
            if (!fs::exists(tree.Root() / "dev" / Text(controller, "generic"))) {
                tree.Write("dev/" + Text(controller, "generic"), "");
            }
        }
        if (!Has(controller, "disks")) {
            continue;
        }
        for (const rapidjson::Value& disk : controller["disks"].GetArray()) {
            const std::string name = Text(disk, "name");
            const std::string device = scsiDevice(Text(disk, "address"), 0);
            tree.Folder(device + "/block/" + name)
                .Write(device + "/vendor", Text(disk, "vendor") + "\n")
                .Write(device + "/model", Text(disk, "model") + "\n");
            if (Has(disk, "generic")) {
                tree.Folder(device + "/scsi_generic/" + Text(disk, "generic"));
            }
            if (Has(disk, "raidLevel")) {
                tree.Write(device + "/raid_level", Text(disk, "raidLevel") + "\n");
            }
            if (Has(disk, "vpd83") && Uint(disk, "vpd83InSysfs", 1) != 0) {
                const std::vector<std::uint8_t> page = Hex(Text(disk, "vpd83"));
                tree.Write(device + "/vpd_pg83", std::string(page.begin(), page.end()));
            }
            if (Has(disk, "serial")) {
                const std::string serial = Text(disk, "serial");
                std::string page = {0, static_cast<char>(0x80), 0,
                                    static_cast<char>(serial.size())};
                tree.Write(device + "/vpd_pg80", page + serial);
            }
            const std::string block = "sys/block/" + name + "/";
            tree.Link(block + "device", "../../../" + device)
                .Write(block + "dev", (Has(disk, "dev") ? Text(disk, "dev") : "8:0") + "\n")
                .Write(block + "size", std::to_string(Uint(disk, "sectors", 2048)) + "\n")
                .Write(block + "removable", "0\n")
                .Write(block + "queue/logical_block_size",
                       std::to_string(Uint(disk, "logicalBlockSize", 512)) + "\n")
                .Write(block + "queue/physical_block_size",
                       std::to_string(Uint(disk, "physicalBlockSize", 512)) + "\n");
            if (!fs::exists(tree.Root() / "dev" / name)) {
                tree.Write("dev/" + name, "");
            }
        }
    }
}

rapidjson::Value* CSmartArrayMachine::FindNode(const std::string& node, bool& disk) {
    rapidjson::Document& state = Document();
    if (!state.HasMember("controllers")) {
        return nullptr;
    }
    for (rapidjson::Value& controller : state["controllers"].GetArray()) {
        if (Has(controller, "generic") && node == "/dev/" + Text(controller, "generic")) {
            disk = false;
            return &controller;
        }
        if (!Has(controller, "disks")) {
            continue;
        }
        for (rapidjson::Value& entry : controller["disks"].GetArray()) {
            if (node == "/dev/" + Text(entry, "name") ||
                (Has(entry, "generic") && node == "/dev/" + Text(entry, "generic"))) {
                disk = true;
                return &entry;
            }
        }
    }
    return nullptr;
}

int CSmartArrayMachine::Open(const std::string& devicePath, bool /*readOnly*/, int& handle) {
    const std::lock_guard lock(m_Lock);
    const VxTest::CJsonStateFile::CLock file(m_File);
    bool disk = false;
    rapidjson::Value* device = FindNode(devicePath, disk);
    if (device == nullptr) {
        return ENOENT;
    }
    if (Uint(*device, "openError") != 0) {
        return static_cast<int>(Uint(*device, "openError"));
    }
    handle = m_NextHandle++;
    m_Handles[handle] = devicePath;
    return 0;
}

void CSmartArrayMachine::Close(int handle) {
    const std::lock_guard lock(m_Lock);
    if (m_Handles.erase(handle) == 0) {
        Fault("handle " + std::to_string(handle) + " closed but never opened");
    }
}

bool CSmartArrayMachine::TakeFault(rapidjson::Value& device, const SimCommand& command,
                                   Answer& answer) {
    if (!Has(device, "faults")) {
        return false;
    }
    rapidjson::Value& faults = device["faults"];
    for (rapidjson::SizeType i = 0; i < faults.Size(); ++i) {
        rapidjson::Value& fault = faults[i];
        if (!Matches(fault, command)) {
            continue;
        }
        if (Uint(fault, "busy") != 0) {
            answer.error = EBUSY;
        } else if (Has(fault, "errno")) {
            answer.error = static_cast<int>(Uint(fault, "errno"));
        } else if (Has(fault, "sense")) {
            answer.scsiStatus = static_cast<std::uint8_t>(Uint(fault, "status", 2));
            answer.commandStatus = CMD_TARGET_STATUS;
            answer.sense = Hex(Text(fault, "sense"));
        } else {
            answer.commandStatus = static_cast<std::uint16_t>(Uint(fault, "commandStatus"));
        }
        if (Has(fault, "times")) {
            const std::uint64_t times = Uint(fault, "times");
            if (times <= 1) {
                faults.Erase(faults.Begin() + i);
            } else {
                fault["times"].SetUint64(times - 1);
            }
            Save();
        }
        return true;
    }
    return false;
}

void CSmartArrayMachine::AnswerController(rapidjson::Value& controller, const SimCommand& command,
                                          Answer& answer) {
    auto& allocator = m_State.GetAllocator();
    if (Has(controller, "scsi")) {
        for (const rapidjson::Value& entry : controller["scsi"].GetArray()) {
            if (Matches(entry, command)) {
                answer.reply = Bytes(entry);
                answer.scsiStatus = static_cast<std::uint8_t>(Uint(entry, "status"));
                answer.sense = Hex(Text(entry, "sense"));
                answer.commandStatus = answer.scsiStatus != 0 ? CMD_TARGET_STATUS : 0;
                return;
            }
        }
    }
    const std::uint8_t opcode = command.cdb.empty() ? 0 : command.cdb[0];
    if (IsBmic(command)) {
        BmicCall call(controller, allocator);
        call.write = opcode == 0x27;
        call.command = command.cdb[6];
        call.parameter = BmicParameter(command);
        call.index = BmicIndex(command);
        if (call.write) {
            call.data = command.data;
        }
        const auto handler = m_Handlers.find(call.command);
        if (handler != m_Handlers.end() && handler->second(call)) {
            if (!call.write) {
                answer.reply = call.data;
            }
            answer.scsiStatus = call.scsiStatus;
            answer.sense = call.sense;
            answer.commandStatus = call.commandStatus;
            if (call.changed) {
                Save();
            }
            return;
        }
        if (call.write) {
            if (!controller.HasMember("writes")) {
                controller.AddMember("writes", rapidjson::Value(rapidjson::kArrayType), allocator);
            }
            rapidjson::Value write(rapidjson::kObjectType);
            write.AddMember("command", call.command, allocator);
            write.AddMember("parameter", call.parameter, allocator);
            write.AddMember("index", call.index, allocator);
            write.AddMember("data", rapidjson::Value(HexText(call.data).c_str(), allocator),
                            allocator);
            controller["writes"].PushBack(write, allocator);
            WriteBack(controller, call, allocator);
            if (!Configure(controller, call, allocator)) {
                answer.sense =
                    Hex("70000500000000000000000026000000"); // INVALID FIELD IN PARAMETER LIST
                answer.scsiStatus = 2;
                answer.commandStatus = CMD_TARGET_STATUS;
            }
            Save();
            return;
        }
        if (call.command == EVENT_LOG_READ && Has(controller, "events")) {
            answer.reply = NextEvent(controller["events"]);
            Save();
            return;
        }
        if (Has(controller, "bmic")) {
            for (const rapidjson::Value& entry : controller["bmic"].GetArray()) {
                if (Uint(entry, "command") == call.command &&
                    Uint(entry, "parameter") == call.parameter &&
                    Uint(entry, "index") == call.index) {
                    answer.reply = Bytes(entry);
                    return;
                }
            }
        }
        Illegal(answer.sense, answer.scsiStatus);
        answer.commandStatus = CMD_TARGET_STATUS;
        return;
    }
    if (opcode == 0xC2 || opcode == 0xC3) {
        const char* list = opcode == 0xC2 ? "logicalDrives" : "physicalDevices";
        std::vector<std::vector<std::uint8_t>> entries;
        if (Has(controller, list)) {
            for (const rapidjson::Value& entry : controller[list].GetArray()) {
                entries.push_back(opcode == 0xC2 ? LogicalEntry(entry) : PhysicalEntry(entry));
            }
        }
        answer.reply = Report(entries);
        return;
    }
    if ((opcode == 0x88 || opcode == 0x8A) && command.cdb.size() >= 16) {
        if (!controller.HasMember("blocks")) {
            controller.AddMember("blocks", rapidjson::Value(rapidjson::kObjectType), allocator);
        }
        rapidjson::Value& blocks = controller["blocks"];
        const std::string lun = HexText({command.lun.begin(), command.lun.end()});
        if (!blocks.HasMember(lun.c_str())) {
            blocks.AddMember(rapidjson::Value(lun.c_str(), allocator),
                             rapidjson::Value(rapidjson::kObjectType), allocator);
        }
        if (ServeBlocks(blocks[lun.c_str()], command, answer, allocator)) {
            Save();
        }
        return;
    }
    Illegal(answer.sense, answer.scsiStatus);
    answer.commandStatus = CMD_TARGET_STATUS;
}

// READ (16) and WRITE (16) on a unit's blocks ({"<block>": "<hex>"}); true when blocks changed.
bool CSmartArrayMachine::ServeBlocks(rapidjson::Value& unit, const SimCommand& command,
                                     Answer& answer,
                                     rapidjson::Document::AllocatorType& allocator) {
    std::uint64_t first = 0;
    for (int i = 2; i < 10; ++i) {
        first = (first << 8) | command.cdb[static_cast<std::size_t>(i)];
    }
    const std::uint32_t count = BigEndian32(command.cdb.data() + 10);
    if (count == 0 || command.length % count != 0) {
        Illegal(answer.sense, answer.scsiStatus);
        answer.commandStatus = CMD_TARGET_STATUS;
        return false;
    }
    const std::uint32_t blockSize = command.length / count;
    if (command.cdb[0] == 0x8A) {
        for (std::uint32_t b = 0; b < count; ++b) {
            const std::string key = std::to_string(first + b);
            const std::vector<std::uint8_t> bytes(command.data.begin() + b * blockSize,
                                                  command.data.begin() + (b + 1) * blockSize);
            if (unit.HasMember(key.c_str())) {
                unit.RemoveMember(key.c_str());
            }
            unit.AddMember(rapidjson::Value(key.c_str(), allocator),
                           rapidjson::Value(HexText(bytes).c_str(), allocator), allocator);
        }
        return true;
    }
    answer.reply.assign(command.length, 0);
    for (std::uint32_t b = 0; b < count; ++b) {
        const std::string key = std::to_string(first + b);
        if (unit.HasMember(key.c_str())) {
            const std::vector<std::uint8_t> bytes = Hex(unit[key.c_str()].GetString());
            std::copy_n(bytes.begin(), std::min<std::size_t>(bytes.size(), blockSize),
                        answer.reply.begin() + b * blockSize);
        }
    }
    return false;
}

void CSmartArrayMachine::AnswerDisk(rapidjson::Value& disk, const SimCommand& command,
                                    Answer& answer) {
    if (Has(disk, "scsi")) {
        for (const rapidjson::Value& entry : disk["scsi"].GetArray()) {
            if (Matches(entry, command)) {
                answer.reply = Bytes(entry);
                answer.scsiStatus = static_cast<std::uint8_t>(Uint(entry, "status"));
                answer.sense = Hex(Text(entry, "sense"));
                return;
            }
        }
    }
    const std::vector<std::uint8_t>& cdb = command.cdb;
    if (cdb.size() >= 6 && cdb[0] == 0x12 && (cdb[1] & 1) != 0 && cdb[2] == 0x83 &&
        Has(disk, "vpd83")) {
        answer.reply = Hex(Text(disk, "vpd83"));
        return;
    }
    if (cdb.size() >= 16 && cdb[0] == 0x9E && (cdb[1] & 0x1F) == 0x10) {
        const std::uint64_t logical = Uint(disk, "logicalBlockSize", 512);
        const std::uint64_t blocks = Uint(disk, "sectors", 2048) * 512 / logical;
        answer.reply.assign(32, 0);
        Put(answer.reply, 0, blocks - 1, 8, true);
        Put(answer.reply, 8, logical, 4, true);
        answer.reply[13] = static_cast<std::uint8_t>(Uint(disk, "capacityExponent") & 0x0F);
        return;
    }
    if (cdb.size() >= 16 && (cdb[0] == 0x88 || cdb[0] == 0x8A)) {
        auto& allocator = m_State.GetAllocator();
        if (!disk.HasMember("blocks")) {
            disk.AddMember("blocks", rapidjson::Value(rapidjson::kObjectType), allocator);
        }
        if (ServeBlocks(disk["blocks"], command, answer, allocator)) {
            Save();
        }
        return;
    }
    Illegal(answer.sense, answer.scsiStatus);
}

int CSmartArrayMachine::CissPassthru(int handle, CCissCommand& command) {
    const std::lock_guard lock(m_Lock);
    const VxTest::CJsonStateFile::CLock file(m_File);
    ++m_Commands;
    SimCommand received;
    const auto node = m_Handles.find(handle);
    if (node == m_Handles.end()) {
        Fault("a command on handle " + std::to_string(handle) + ", which is not open");
        return EBADF;
    }
    received.node = node->second;
    std::copy(std::begin(command.lun), std::end(command.lun), received.lun.begin());
    received.cdb.assign(command.cdb, command.cdb + std::min<std::size_t>(16, command.cdbLength));
    received.direction = command.direction;
    received.length = command.length;
    received.timeout = command.timeout;
    if (command.direction == StorageCore::Platform::CISS_XFER_WRITE && command.data != nullptr) {
        received.data.assign(command.data, command.data + command.length);
    }
    if (IsBmic(received)) {
        ++m_BmicCommands[received.cdb[6]];
    }
    m_Log.push_back(received);

    bool disk = false;
    rapidjson::Value* device = FindNode(received.node, disk);
    if (device == nullptr || disk) {
        return ENOTTY;
    }
    Answer answer;
    if (!TakeFault(*device, received, answer)) {
        AnswerController(*device, received, answer);
    }
    if (answer.error != 0) {
        return answer.error;
    }
    command.scsiStatus = answer.scsiStatus;
    command.commandStatus = answer.commandStatus;
    command.senseLength = static_cast<std::uint8_t>(std::min<std::size_t>(32, answer.sense.size()));
    std::memset(command.sense, 0, sizeof(command.sense));
    std::copy_n(answer.sense.begin(), command.senseLength, command.sense);
    std::uint32_t copied = 0;
    if (command.direction == StorageCore::Platform::CISS_XFER_READ && command.data != nullptr) {
        copied =
            static_cast<std::uint32_t>(std::min<std::size_t>(command.length, answer.reply.size()));
        std::copy_n(answer.reply.begin(), copied, command.data);
        command.residual = command.length - copied;
        m_Log.back().reply.assign(command.data, command.data + copied);
    }
    return 0;
}

int CSmartArrayMachine::RescanBus(int handle) {
    const std::lock_guard lock(m_Lock);
    if (m_Handles.count(handle) == 0) {
        return EBADF;
    }
    ++m_Rescans;
    return 0;
}

int CSmartArrayMachine::ScsiGeneric(int handle, CScsiCommand& command) {
    const std::lock_guard lock(m_Lock);
    const VxTest::CJsonStateFile::CLock file(m_File);
    ++m_Commands;
    const auto node = m_Handles.find(handle);
    if (node == m_Handles.end()) {
        Fault("a command on handle " + std::to_string(handle) + ", which is not open");
        return EBADF;
    }
    SimCommand received;
    received.node = node->second;
    received.disk = true;
    received.cdb.assign(command.cdb, command.cdb + std::min<std::size_t>(16, command.cdbLength));
    received.length = command.length;
    received.timeout = static_cast<std::uint16_t>(command.timeoutMs / 1000);
    received.direction = command.direction == CScsiCommand::FROM_DEVICE ? 2
                         : command.direction == CScsiCommand::TO_DEVICE ? 1
                                                                        : 0;
    if (command.direction == CScsiCommand::TO_DEVICE && command.data != nullptr) {
        received.data.assign(command.data, command.data + command.length);
    }
    m_Log.push_back(received);
    bool disk = false;
    rapidjson::Value* device = FindNode(received.node, disk);
    if (device == nullptr || !disk) {
        return ENOTTY;
    }
    Answer answer;
    if (!TakeFault(*device, received, answer)) {
        AnswerDisk(*device, received, answer);
    }
    if (answer.error != 0) {
        return answer.error;
    }
    if (answer.commandStatus != 0 && answer.sense.empty()) {
        return EIO;
    }
    const std::vector<std::string> address = AddressParts(Text(*device, "address"));
    command.channel = static_cast<std::uint8_t>(std::stoul(address[1]));
    command.target = static_cast<std::uint8_t>(std::stoul(address[2]));
    command.lun = static_cast<std::uint8_t>(std::stoul(address[3]));
    command.status = answer.scsiStatus;
    command.senseLength = static_cast<std::uint8_t>(std::min<std::size_t>(32, answer.sense.size()));
    std::copy_n(answer.sense.begin(), command.senseLength, command.sense);
    if (command.direction == CScsiCommand::FROM_DEVICE && command.data != nullptr) {
        const auto copied =
            static_cast<std::uint32_t>(std::min<std::size_t>(command.length, answer.reply.size()));
        std::copy_n(answer.reply.begin(), copied, command.data);
        command.residual = command.length - copied;
    }
    return 0;
}

} // namespace SmartArrayTest
