// Reading and writing the test plugin's state file with RapidJSON.
#include "PlgTestState.h"

#include "Linux/TlxLockFile_Linux.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstring>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string_view>
#include <unordered_map>

namespace PLGTEST {

namespace {

using Json = rapidjson::Value;
using Writer = rapidjson::PrettyWriter<rapidjson::StringBuffer>;

// A fault in the file: the member and what is wrong with it.
struct Malformed : std::runtime_error {
    using std::runtime_error::runtime_error;
};

const std::map<std::string, int>& IdsByName() {
    static const std::map<std::string, int> ids = [] {
        std::map<std::string, int> all;
        auto add = [&all](const auto& table) {
            for (const PI::IdName& entry : table) {
                all.emplace(entry.name, entry.id);
            }
        };
        add(PI::Ids::EVT_ID);
        add(PI::Ids::OBJECT_TYPE);
        add(PI::Ids::ERROR_CODE);
        add(PI::Ids::UNITS);
        add(PI::Ids::CONFIRMATION_ID);
        add(PI::Ids::PROPERTY_ID);
        add(PI::Ids::VALUE_ID);
        add(PI::Ids::OPERATION_ID);
        return all;
    }();
    return ids;
}

const Json* Member(const Json& object, const char* name) {
    auto it = object.FindMember(name);
    return it != object.MemberEnd() ? &it->value : nullptr;
}

std::string Text(const Json& object, const char* name, const std::string& otherwise = "") {
    const Json* value = Member(object, name);
    if (value == nullptr) {
        return otherwise;
    }
    if (!value->IsString()) {
        throw Malformed(std::string(name) + " is not a text");
    }
    return value->GetString();
}

std::int64_t Number(const Json& object, const char* name, std::int64_t otherwise = 0) {
    const Json* value = Member(object, name);
    if (value == nullptr) {
        return otherwise;
    }
    if (!value->IsInt64()) {
        throw Malformed(std::string(name) + " is not a whole number");
    }
    return value->GetInt64();
}

std::uint64_t Unsigned(const Json& object, const char* name, std::uint64_t otherwise = 0) {
    const Json* value = Member(object, name);
    if (value == nullptr) {
        return otherwise;
    }
    if (!value->IsUint64()) {
        throw Malformed(std::string(name) + " is not an unsigned number");
    }
    return value->GetUint64();
}

bool Flag(const Json& object, const char* name, bool otherwise = false) {
    const Json* value = Member(object, name);
    if (value == nullptr) {
        return otherwise;
    }
    if (!value->IsBool()) {
        throw Malformed(std::string(name) + " is not true or false");
    }
    return value->GetBool();
}

int IdValue(const Json& value, const char* name) {
    if (value.IsInt()) {
        return value.GetInt();
    }
    int id = 0;
    if (value.IsString() && IdOfName(value.GetString(), id)) {
        return id;
    }
    throw Malformed(std::string(name) + " names no id");
}

int Id(const Json& object, const char* name, int otherwise) {
    const Json* value = Member(object, name);
    return value != nullptr ? IdValue(*value, name) : otherwise;
}

const Json& ArrayOf(const Json& object, const char* name) {
    static const Json empty(rapidjson::kArrayType);
    const Json* value = Member(object, name);
    if (value == nullptr) {
        return empty;
    }
    if (!value->IsArray()) {
        throw Malformed(std::string(name) + " is not a list");
    }
    return *value;
}

std::vector<int> IdList(const Json& object, const char* name) {
    std::vector<int> ids;
    for (const Json& item : ArrayOf(object, name).GetArray()) {
        ids.push_back(IdValue(item, name));
    }
    return ids;
}

std::vector<std::uint64_t> NumberList(const Json& object, const char* name) {
    std::vector<std::uint64_t> numbers;
    for (const Json& item : ArrayOf(object, name).GetArray()) {
        if (!item.IsUint64()) {
            throw Malformed(std::string(name) + " holds something else than numbers");
        }
        numbers.push_back(item.GetUint64());
    }
    return numbers;
}

void RequireObject(const Json& value, const char* what) {
    if (!value.IsObject()) {
        throw Malformed(std::string(what) + " is not an object");
    }
}

// A further property of an adapter or a drive: its id, settable flag, the clients it is shown to
// (all unless told; a plugin shows a value it does not know to none) and exactly one value.
PI::CProperty ReadProperty(const Json& item) {
    RequireObject(item, "a property");
    const Json* id = Member(item, "id");
    if (id == nullptr) {
        throw Malformed("a property has no id");
    }
    PI::CProperty property(IdValue(*id, "id"), Flag(item, "settable"));
    property.SetUnits(Id(item, "units", PI::NO_UNITS));
    // The value kind: how a client shows the value (hexadecimal, decimals of a float).
    property.SetSubType(Id(item, "subType", PI::SUBTYPE_NONE));
    const std::uint64_t clients = Unsigned(item, "clients", PI::ALL_CLIENTS);
    if (clients > PI::ALL_CLIENTS) {
        throw Malformed("clients is not a 32-bit mask");
    }
    property.SetSupportedClients(static_cast<std::uint32_t>(clients));
    if (Member(item, "text") != nullptr) {
        property.SetValue(Text(item, "text"));
    } else if (Member(item, "bool") != nullptr) {
        property.SetValue(Flag(item, "bool"));
    } else if (Member(item, "number") != nullptr) {
        property.SetValue(Unsigned(item, "number"));
    } else if (const Json* number = Member(item, "float")) {
        if (!number->IsNumber()) {
            throw Malformed("float is not a number");
        }
        property.SetValue(static_cast<float>(number->GetDouble()));
    } else if (const Json* range = Member(item, "range")) {
        if (!range->IsArray() || range->Size() != 4) {
            throw Malformed("range is not [value, minimum, maximum, step]");
        }
        int parts[4];
        for (rapidjson::SizeType i = 0; i < 4; ++i) {
            if (!(*range)[i].IsInt()) {
                throw Malformed("range holds something else than numbers");
            }
            parts[i] = (*range)[i].GetInt();
        }
        property.SetValue(parts[0], parts[1], parts[2], parts[3]);
    } else if (const Json* choice = Member(item, "choice")) {
        RequireObject(*choice, "choice");
        const Json* value = Member(*choice, "value");
        if (value == nullptr) {
            throw Malformed("choice has no value");
        }
        property.SetValue(IdValue(*value, "value"), IdList(*choice, "choices"));
    } else {
        throw Malformed("a property has no value");
    }
    return property;
}

void WriteId(Writer& json, const char* name, int id) {
    json.Key(name);
    const std::string text = NameOfValue(id);
    json.String(text.c_str());
}

void WriteText(Writer& json, const char* name, const std::string& text) {
    json.Key(name);
    json.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
}

// A text a state file holds only where its test set one, so that the files of the tests that set
// none keep the form they compare with.
void WriteTextIfSet(Writer& json, const char* name, const std::string& text) {
    if (!text.empty()) {
        WriteText(json, name, text);
    }
}

void WriteNumber(Writer& json, const char* name, std::int64_t number) {
    json.Key(name);
    json.Int64(number);
}

void WriteUnsigned(Writer& json, const char* name, std::uint64_t number) {
    json.Key(name);
    json.Uint64(number);
}

void WriteNumbers(Writer& json, const char* name, const std::vector<std::uint64_t>& numbers) {
    json.Key(name);
    json.StartArray();
    for (std::uint64_t number : numbers) {
        json.Uint64(number);
    }
    json.EndArray();
}

void WriteIds(Writer& json, const char* name, const std::vector<int>& ids) {
    json.Key(name);
    json.StartArray();
    for (int id : ids) {
        json.String(NameOfValue(id).c_str());
    }
    json.EndArray();
}

void WriteProperty(Writer& json, const PI::CProperty& property) {
    json.StartObject();
    json.Key("id");
    json.Int(property.GetID());
    json.Key("settable");
    json.Bool(property.GetIsSettable());
    if (property.GetUnits() != PI::NO_UNITS) {
        WriteNumber(json, "units", property.GetUnits());
    }
    if (property.GetSubType() != PI::SUBTYPE_NONE) {
        WriteNumber(json, "subType", property.GetSubType());
    }
    if (property.GetSupportedClients() != PI::ALL_CLIENTS) {
        WriteUnsigned(json, "clients", property.GetSupportedClients());
    }
    std::string text;
    float real = 0;
    bool flag = false;
    std::uint64_t number = 0;
    int value = 0, minimum = 0, maximum = 0, step = 0;
    std::vector<int> choices;
    if (property.GetValue(text) == PI::ERR_SUCCESS) {
        WriteText(json, "text", text);
    } else if (property.GetValue(flag) == PI::ERR_SUCCESS) {
        json.Key("bool");
        json.Bool(flag);
    } else if (property.GetValue(number) == PI::ERR_SUCCESS) {
        WriteUnsigned(json, "number", number);
    } else if (property.GetValue(real) == PI::ERR_SUCCESS) {
        json.Key("float");
        json.Double(static_cast<double>(real));
    } else if (property.GetValue(value, minimum, maximum, step) == PI::ERR_SUCCESS) {
        json.Key("range");
        json.StartArray();
        for (int part : {value, minimum, maximum, step}) {
            json.Int(part);
        }
        json.EndArray();
    } else if (property.GetValue(value, choices) == PI::ERR_SUCCESS) {
        json.Key("choice");
        json.StartObject();
        WriteId(json, "value", value);
        WriteIds(json, "choices", choices);
        json.EndObject();
    }
    json.EndObject();
}

// Visits the id of every object of the adapters in file order: each adapter, then its
// enclosures, drives, arrays, logical drives and batteries. Adapters may be const or not; visit
// takes the id by reference accordingly.
template <class Adapters, class Visit>
void EachObjectId(Adapters& adapters, Visit visit) {
    for (auto& adapter : adapters) {
        visit(adapter.id);
        for (auto& item : adapter.enclosures) {
            visit(item.id);
        }
        for (auto& item : adapter.physicalDrives) {
            visit(item.id);
        }
        for (auto& item : adapter.arrays) {
            visit(item.id);
        }
        for (auto& item : adapter.logicalDrives) {
            visit(item.id);
        }
        for (auto& item : adapter.batteries) {
            visit(item.id);
        }
    }
}

// Gives every object without a local number the next free one, in file order.
void NumberObjects(State& state) {
    std::uint64_t next = state.NextId();
    EachObjectId(state.adapters, [&next](std::uint64_t& id) {
        if (id == 0) {
            id = next++;
        }
    });
}

// A real plugin never reports two objects under one id; a fixture that does would make every scan
// find changed objects, so it is refused with the id it repeats.
void RequireDistinctIds(const State& state) {
    std::set<std::uint64_t> seen;
    EachObjectId(state.adapters, [&seen](std::uint64_t id) {
        if (!seen.insert(id).second) {
            throw Malformed("two objects have the id " + std::to_string(id));
        }
    });
}

Adapter ReadAdapter(const Json& item) {
    RequireObject(item, "an adapter");
    Adapter adapter;
    adapter.id = Unsigned(item, "id");
    adapter.type = Id(item, "type", PI::OBJ_SAS_ADAPTER);
    adapter.name = Text(item, "name", "Test adapter");
    adapter.product = Text(item, "product");
    adapter.serialNumber = Text(item, "serialNumber");
    adapter.uniqueId = Text(item, "uniqueId");
    const std::vector<std::uint64_t> pci = NumberList(item, "pci");
    if (!pci.empty() && pci.size() != 4) {
        throw Malformed("pci is not [segment, bus, device, function]");
    }
    if (pci.size() == 4) {
        adapter.segment = static_cast<int>(pci[0]);
        adapter.bus = static_cast<int>(pci[1]);
        adapter.device = static_cast<int>(pci[2]);
        adapter.function = static_cast<int>(pci[3]);
    }
    adapter.status = Id(item, "status", PI::VAL_OK);
    for (const Json& level : ArrayOf(item, "levels").GetArray()) {
        RequireObject(level, "a level");
        Level read;
        read.level = Id(level, "level", 0);
        read.minDrives = static_cast<int>(Number(level, "minDrives", 1));
        read.maxDrives = static_cast<int>(Number(level, "maxDrives", 32));
        read.stripeSizes = IdList(level, "stripeSizes");
        read.defaultStripeSize =
            Id(level, "defaultStripeSize", read.stripeSizes.empty() ? 0 : read.stripeSizes[0]);
        adapter.levels.push_back(read);
    }
    for (const Json& migration : ArrayOf(item, "migrations").GetArray()) {
        RequireObject(migration, "a migration");
        adapter.migrations.push_back({Id(migration, "from", 0), Id(migration, "to", 0),
                                      static_cast<int>(Number(migration, "minFreeDrives"))});
    }
    for (const Json& property : ArrayOf(item, "properties").GetArray()) {
        adapter.properties.push_back(ReadProperty(property));
    }
    adapter.nvramLog = Text(item, "nvramLog");
    if (const Json* security = Member(item, "diskSecurity")) {
        RequireObject(*security, "diskSecurity");
        adapter.securityKeyId = Text(*security, "keyId");
        adapter.securityKey = Text(*security, "key");
        adapter.bootPassword = Text(*security, "bootPassword");
    }
    for (const Json& foreign : ArrayOf(item, "foreignConfigurations").GetArray()) {
        RequireObject(foreign, "a foreign configuration");
        ForeignConfiguration read;
        read.index = Unsigned(foreign, "index");
        if (read.index == 255) {
            throw Malformed("a foreign configuration's index is 255, which stands for all");
        }
        read.importable = Flag(foreign, "importable", true);
        read.clearable = Flag(foreign, "clearable", true);
        for (const Json& drive : ArrayOf(foreign, "logicalDrives").GetArray()) {
            RequireObject(drive, "a foreign logical drive");
            ForeignLogicalDrive logical;
            logical.level = Id(drive, "level", PI::VAL_RAID1);
            for (const Json& span : ArrayOf(drive, "spans").GetArray()) {
                RequireObject(span, "a span");
                logical.spans.push_back(NumberList(span, "drives"));
            }
            read.logicalDrives.push_back(logical);
        }
        read.globalHotSpares = NumberList(foreign, "globalHotSpares");
        read.dedicatedHotSpares = NumberList(foreign, "dedicatedHotSpares");
        adapter.foreignConfigurations.push_back(read);
    }
    if (const Json* patrol = Member(item, "patrolRead")) {
        RequireObject(*patrol, "patrolRead");
        adapter.patrolReadActive = Flag(*patrol, "active");
        adapter.patrolReadProgress = static_cast<int>(Number(*patrol, "progress"));
    }
    for (const Json& drive : ArrayOf(item, "physicalDrives").GetArray()) {
        RequireObject(drive, "a physical drive");
        PhysicalDrive read;
        read.id = Unsigned(drive, "id");
        read.device = static_cast<int>(Number(drive, "device"));
        read.name = Text(drive, "name", "Disk " + std::to_string(read.device));
        read.vendor = Text(drive, "vendor");
        read.product = Text(drive, "product");
        read.serialNumber = Text(drive, "serialNumber", "SN" + std::to_string(read.device));
        read.uniqueId = Text(drive, "uniqueId");
        read.sizeMB = Unsigned(drive, "sizeMB");
        read.status = Id(drive, "status", PI::VAL_AVAILABLE);
        read.type = Id(drive, "type", PI::VAL_SAS);
        read.mediaType = Id(drive, "mediaType", PI::VAL_HDD);
        read.hotSpare = Text(drive, "hotSpare");
        if (!read.hotSpare.empty() && read.hotSpare != "global" && read.hotSpare != "dedicated") {
            throw Malformed("hotSpare is not \"global\" or \"dedicated\"");
        }
        // A spare whose status is not given is a spare of its kind, not a free drive.
        if (!read.hotSpare.empty() && Member(drive, "status") == nullptr) {
            read.status =
                read.hotSpare == "global" ? PI::VAL_GLOBAL_HOTSPARE : PI::VAL_DEDICATED_HOTSPARE;
        }
        read.dedicatedTo = Unsigned(drive, "dedicatedTo");
        read.rebuildProgress = static_cast<int>(Number(drive, "rebuildProgress", -1));
        read.statusIcon = static_cast<int>(Number(drive, "statusIcon", 1));
        read.locate = Flag(drive, "locate");
        read.enclosure = Unsigned(drive, "enclosure");
        read.slot = static_cast<int>(Number(drive, "slot", -1));
        for (const Json& partition : ArrayOf(drive, "partitions").GetArray()) {
            RequireObject(partition, "a partition");
            read.partitions.push_back({Unsigned(partition, "offset"), Unsigned(partition, "length"),
                                       Text(partition, "label"), Text(partition, "mountPoint")});
        }
        read.osDevice = Text(drive, "osDevice");
        for (const Json& property : ArrayOf(drive, "properties").GetArray()) {
            read.properties.push_back(ReadProperty(property));
        }
        adapter.physicalDrives.push_back(read);
    }
    for (const Json& array : ArrayOf(item, "arrays").GetArray()) {
        RequireObject(array, "an array");
        adapter.arrays.push_back({Unsigned(array, "id"), NumberList(array, "drives")});
    }
    for (const Json& drive : ArrayOf(item, "logicalDrives").GetArray()) {
        RequireObject(drive, "a logical drive");
        LogicalDrive read;
        read.id = Unsigned(drive, "id");
        read.number = static_cast<int>(Number(drive, "number"));
        read.name = Text(drive, "name", "LogicalDrive_" + std::to_string(read.number));
        read.uniqueId = Text(drive, "uniqueId");
        read.level = Id(drive, "level", PI::VAL_RAID1);
        read.stripeSize = Id(drive, "stripeSize", 0);
        read.sizeMB = Unsigned(drive, "sizeMB");
        read.status = Id(drive, "status", PI::VAL_OPERATIONAL);
        read.array = Unsigned(drive, "array");
        read.drives = NumberList(drive, "drives");
        read.locate = Flag(drive, "locate");
        read.withoutLayout = Flag(drive, "withoutLayout");
        adapter.logicalDrives.push_back(read);
    }
    for (const Json& battery : ArrayOf(item, "batteries").GetArray()) {
        RequireObject(battery, "a battery");
        adapter.batteries.push_back({Unsigned(battery, "id"), Id(battery, "status", PI::VAL_OK),
                                     static_cast<int>(Number(battery, "charge", 100))});
    }
    for (const Json& enclosure : ArrayOf(item, "enclosures").GetArray()) {
        RequireObject(enclosure, "an enclosure");
        adapter.enclosures.push_back(
            {Unsigned(enclosure, "id"), Text(enclosure, "name", "Enclosure"),
             static_cast<int>(Number(enclosure, "slots")), Flag(enclosure, "locate"),
             Id(enclosure, "status", PI::VAL_OK)});
    }
    return adapter;
}

void WriteAdapter(Writer& json, const Adapter& adapter) {
    json.StartObject();
    WriteUnsigned(json, "id", adapter.id);
    json.Key("type");
    json.Int(adapter.type);
    WriteText(json, "name", adapter.name);
    WriteText(json, "product", adapter.product);
    WriteText(json, "serialNumber", adapter.serialNumber);
    WriteTextIfSet(json, "uniqueId", adapter.uniqueId);
    WriteNumbers(
        json, "pci",
        {static_cast<std::uint64_t>(adapter.segment), static_cast<std::uint64_t>(adapter.bus),
         static_cast<std::uint64_t>(adapter.device), static_cast<std::uint64_t>(adapter.function)});
    WriteId(json, "status", adapter.status);
    json.Key("levels");
    json.StartArray();
    for (const Level& level : adapter.levels) {
        json.StartObject();
        WriteId(json, "level", level.level);
        WriteNumber(json, "minDrives", level.minDrives);
        WriteNumber(json, "maxDrives", level.maxDrives);
        WriteIds(json, "stripeSizes", level.stripeSizes);
        WriteId(json, "defaultStripeSize", level.defaultStripeSize);
        json.EndObject();
    }
    json.EndArray();
    json.Key("migrations");
    json.StartArray();
    for (const Migration& migration : adapter.migrations) {
        json.StartObject();
        WriteId(json, "from", migration.from);
        WriteId(json, "to", migration.to);
        WriteNumber(json, "minFreeDrives", migration.minFreeDrives);
        json.EndObject();
    }
    json.EndArray();
    json.Key("properties");
    json.StartArray();
    for (const PI::CProperty& property : adapter.properties) {
        WriteProperty(json, property);
    }
    json.EndArray();
    if (!adapter.nvramLog.empty())
        WriteText(json, "nvramLog", adapter.nvramLog);
    if (!adapter.securityKey.empty()) {
        json.Key("diskSecurity");
        json.StartObject();
        WriteText(json, "keyId", adapter.securityKeyId);
        WriteText(json, "key", adapter.securityKey);
        WriteText(json, "bootPassword", adapter.bootPassword);
        json.EndObject();
    }
    if (!adapter.foreignConfigurations.empty()) {
        json.Key("foreignConfigurations");
        json.StartArray();
        for (const ForeignConfiguration& foreign : adapter.foreignConfigurations) {
            json.StartObject();
            WriteUnsigned(json, "index", foreign.index);
            json.Key("importable");
            json.Bool(foreign.importable);
            json.Key("clearable");
            json.Bool(foreign.clearable);
            json.Key("logicalDrives");
            json.StartArray();
            for (const ForeignLogicalDrive& drive : foreign.logicalDrives) {
                json.StartObject();
                WriteId(json, "level", drive.level);
                json.Key("spans");
                json.StartArray();
                for (const std::vector<std::uint64_t>& span : drive.spans) {
                    json.StartObject();
                    WriteNumbers(json, "drives", span);
                    json.EndObject();
                }
                json.EndArray();
                json.EndObject();
            }
            json.EndArray();
            WriteNumbers(json, "globalHotSpares", foreign.globalHotSpares);
            WriteNumbers(json, "dedicatedHotSpares", foreign.dedicatedHotSpares);
            json.EndObject();
        }
        json.EndArray();
    }
    json.Key("patrolRead");
    json.StartObject();
    json.Key("active");
    json.Bool(adapter.patrolReadActive);
    WriteNumber(json, "progress", adapter.patrolReadProgress);
    json.EndObject();
    json.Key("physicalDrives");
    json.StartArray();
    for (const PhysicalDrive& drive : adapter.physicalDrives) {
        json.StartObject();
        WriteUnsigned(json, "id", drive.id);
        WriteNumber(json, "device", drive.device);
        WriteText(json, "name", drive.name);
        WriteText(json, "vendor", drive.vendor);
        WriteText(json, "product", drive.product);
        WriteText(json, "serialNumber", drive.serialNumber);
        WriteTextIfSet(json, "uniqueId", drive.uniqueId);
        WriteUnsigned(json, "sizeMB", drive.sizeMB);
        WriteId(json, "status", drive.status);
        WriteId(json, "type", drive.type);
        WriteId(json, "mediaType", drive.mediaType);
        WriteText(json, "hotSpare", drive.hotSpare);
        WriteUnsigned(json, "dedicatedTo", drive.dedicatedTo);
        WriteNumber(json, "rebuildProgress", drive.rebuildProgress);
        WriteNumber(json, "statusIcon", drive.statusIcon);
        json.Key("locate");
        json.Bool(drive.locate);
        WriteUnsigned(json, "enclosure", drive.enclosure);
        WriteNumber(json, "slot", drive.slot);
        json.Key("partitions");
        json.StartArray();
        for (const Partition& partition : drive.partitions) {
            json.StartObject();
            WriteUnsigned(json, "offset", partition.offset);
            WriteUnsigned(json, "length", partition.length);
            WriteText(json, "label", partition.label);
            WriteText(json, "mountPoint", partition.mountPoint);
            json.EndObject();
        }
        json.EndArray();
        WriteText(json, "osDevice", drive.osDevice);
        json.Key("properties");
        json.StartArray();
        for (const PI::CProperty& property : drive.properties) {
            WriteProperty(json, property);
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.Key("arrays");
    json.StartArray();
    for (const Array& array : adapter.arrays) {
        json.StartObject();
        WriteUnsigned(json, "id", array.id);
        WriteNumbers(json, "drives", array.drives);
        json.EndObject();
    }
    json.EndArray();
    json.Key("logicalDrives");
    json.StartArray();
    for (const LogicalDrive& drive : adapter.logicalDrives) {
        json.StartObject();
        WriteUnsigned(json, "id", drive.id);
        WriteNumber(json, "number", drive.number);
        WriteText(json, "name", drive.name);
        WriteTextIfSet(json, "uniqueId", drive.uniqueId);
        WriteId(json, "level", drive.level);
        WriteId(json, "stripeSize", drive.stripeSize);
        WriteUnsigned(json, "sizeMB", drive.sizeMB);
        WriteId(json, "status", drive.status);
        WriteUnsigned(json, "array", drive.array);
        WriteNumbers(json, "drives", drive.drives);
        json.Key("locate");
        json.Bool(drive.locate);
        if (drive.withoutLayout) {
            json.Key("withoutLayout");
            json.Bool(true);
        }
        json.EndObject();
    }
    json.EndArray();
    json.Key("batteries");
    json.StartArray();
    for (const Battery& battery : adapter.batteries) {
        json.StartObject();
        WriteUnsigned(json, "id", battery.id);
        WriteId(json, "status", battery.status);
        WriteNumber(json, "charge", battery.charge);
        json.EndObject();
    }
    json.EndArray();
    json.Key("enclosures");
    json.StartArray();
    for (const Enclosure& enclosure : adapter.enclosures) {
        json.StartObject();
        WriteUnsigned(json, "id", enclosure.id);
        WriteText(json, "name", enclosure.name);
        WriteNumber(json, "slots", enclosure.slots);
        json.Key("locate");
        json.Bool(enclosure.locate);
        if (enclosure.status != PI::VAL_OK)
            WriteId(json, "status", enclosure.status);
        json.EndObject();
    }
    json.EndArray();
    json.EndObject();
}

} // namespace

std::uint64_t State::NextId() const {
    std::uint64_t largest = 1;
    EachObjectId(adapters, [&largest](std::uint64_t id) { largest = std::max(largest, id); });
    return largest + 1;
}

bool IdOfName(const std::string& name, int& id) {
    const auto& ids = IdsByName();
    if (auto found = ids.find(name); found != ids.end()) {
        id = found->second;
        return true;
    }
    const char* end = name.data() + name.size();
    auto [last, error] = std::from_chars(name.data(), end, id);
    return error == std::errc() && last == end && !name.empty();
}

std::string NameOfValue(int id) {
    // The state file names a value by its id at every drive: a scan of the tables each time made
    // writing a large tree take most of a change.
    static const std::unordered_map<int, std::string> names = [] {
        std::unordered_map<int, std::string> all;
        for (const PI::IdName& entry : PI::Ids::VALUE_ID) {
            all.emplace(entry.id, entry.name);
        }
        for (const PI::IdName& entry : PI::Ids::EVT_ID) {
            all.emplace(entry.id, entry.name);
        }
        return all;
    }();
    if (auto found = names.find(id); found != names.end()) {
        return found->second;
    }
    return std::to_string(id);
}

bool ParseState(const std::string& text, State& state, std::string& error) {
    rapidjson::Document document;
    if (document.Parse(text.c_str(), text.size()).HasParseError() || !document.IsObject()) {
        error = "the state file is not a JSON object";
        return false;
    }
    try {
        State read;
        read.moduleId =
            static_cast<std::uint32_t>(Unsigned(document, "moduleId", DEFAULT_MODULE_ID));
        if (read.moduleId == 0 || read.moduleId > 0xFFFF) {
            throw Malformed("moduleId is not 1 to 65535");
        }
        read.name = Text(document, "name", "plgtest");
        read.progressStep = static_cast<int>(Number(document, "progressStep", 25));
        read.logicalDrivesBelowAdapter = Flag(document, "logicalDrivesBelowAdapter");
        if (read.progressStep < 1 || read.progressStep > 100) {
            throw Malformed("progressStep is not 1 to 100");
        }
        read.progressIntervalMs = static_cast<int>(Number(document, "progressIntervalMs", 0));
        if (read.progressIntervalMs < 0 || read.progressIntervalMs > 3600000) {
            throw Malformed("progressIntervalMs is not 0 to 3600000");
        }
        for (const Json& adapter : ArrayOf(document, "adapters").GetArray()) {
            read.adapters.push_back(ReadAdapter(adapter));
        }
        for (const Json& event : ArrayOf(document, "events").GetArray()) {
            RequireObject(event, "an event");
            InjectedEvent injected;
            injected.event = Id(event, "event", 0);
            injected.severity =
                static_cast<int>(Number(event, "severity", PI::SEVERITY_INFORMATION));
            injected.object = Unsigned(event, "object");
            for (const Json& placeholder : ArrayOf(event, "placeholders").GetArray()) {
                if (!placeholder.IsString()) {
                    throw Malformed("placeholders holds something else than texts");
                }
                injected.placeholders.push_back(placeholder.GetString());
            }
            read.events.push_back(injected);
        }
        for (const Json& failure : ArrayOf(document, "failures").GetArray()) {
            RequireObject(failure, "a failure");
            read.failures.push_back({static_cast<std::uint32_t>(Unsigned(failure, "command")),
                                     Id(failure, "operation", 0),
                                     Id(failure, "result", PI::ERR_GENERAL),
                                     static_cast<int>(Number(failure, "count", -1)),
                                     static_cast<int>(Number(failure, "after", 0))});
        }
        for (const Json& confirmation : ArrayOf(document, "confirmations").GetArray()) {
            RequireObject(confirmation, "a confirmation");
            read.confirmations.push_back({Id(confirmation, "operation", 0),
                                          static_cast<int>(Number(confirmation, "type", 1)),
                                          Flag(confirmation, "intervalStartable")});
        }
        for (const Json& delay : ArrayOf(document, "delays").GetArray()) {
            RequireObject(delay, "a delay");
            const std::int64_t milliseconds = Number(delay, "milliseconds");
            // A bound, so that a slip in a fixture makes a test fail instead of hang.
            if (milliseconds < 0 || milliseconds > 60000) {
                throw Malformed("milliseconds is not 0 to 60000");
            }
            read.delays.push_back({static_cast<std::uint32_t>(Unsigned(delay, "command")),
                                   static_cast<int>(milliseconds), Id(delay, "operation", 0),
                                   Text(delay, "until")});
        }
        if (const Json* passwords = Member(document, "hostPasswords")) {
            RequireObject(*passwords, "hostPasswords");
            for (auto it = passwords->MemberBegin(); it != passwords->MemberEnd(); ++it) {
                if (!it->value.IsString()) {
                    throw Malformed("hostPasswords holds something else than texts");
                }
                read.hostPasswords[it->name.GetString()] = it->value.GetString();
            }
        }
        NumberObjects(read);
        RequireDistinctIds(read);
        state = std::move(read);
        return true;
    } catch (const Malformed& malformed) {
        error = malformed.what();
        return false;
    }
}

namespace {

// The state file's text in out, with the text of each adapter as text(index) gives it
// (FormatAdapter's).
template <typename AdapterText>
void FormatStateWith(const State& state, AdapterText text, std::string* out) {
    rapidjson::StringBuffer buffer;
    Writer json(buffer);
    json.SetIndent(' ', 2);
    json.StartObject();
    WriteUnsigned(json, "moduleId", state.moduleId);
    WriteText(json, "name", state.name);
    WriteNumber(json, "progressStep", state.progressStep);
    WriteNumber(json, "progressIntervalMs", state.progressIntervalMs);
    if (state.logicalDrivesBelowAdapter) {
        json.Key("logicalDrivesBelowAdapter");
        json.Bool(true);
    }
    json.Key("adapters");
    json.StartArray();
    json.EndArray();
    json.Key("events");
    json.StartArray();
    for (const InjectedEvent& event : state.events) {
        json.StartObject();
        WriteId(json, "event", event.event);
        WriteNumber(json, "severity", event.severity);
        WriteUnsigned(json, "object", event.object);
        json.Key("placeholders");
        json.StartArray();
        for (const std::string& placeholder : event.placeholders) {
            json.String(placeholder.c_str());
        }
        json.EndArray();
        json.EndObject();
    }
    json.EndArray();
    json.Key("failures");
    json.StartArray();
    for (const Failure& failure : state.failures) {
        json.StartObject();
        WriteUnsigned(json, "command", failure.command);
        WriteNumber(json, "operation", failure.operation);
        WriteNumber(json, "result", failure.result);
        WriteNumber(json, "count", failure.count);
        WriteNumber(json, "after", failure.after);
        json.EndObject();
    }
    json.EndArray();
    json.Key("delays");
    json.StartArray();
    for (const Delay& delay : state.delays) {
        json.StartObject();
        WriteUnsigned(json, "command", delay.command);
        WriteNumber(json, "milliseconds", delay.milliseconds);
        WriteNumber(json, "operation", delay.operation);
        if (!delay.until.empty()) {
            WriteText(json, "until", delay.until);
        }
        json.EndObject();
    }
    json.EndArray();
    json.Key("confirmations");
    json.StartArray();
    for (const Confirmation& confirmation : state.confirmations) {
        json.StartObject();
        WriteId(json, "operation", confirmation.operation);
        WriteNumber(json, "type", confirmation.type);
        json.Key("intervalStartable");
        json.Bool(confirmation.intervalStartable);
        json.EndObject();
    }
    json.EndArray();
    if (!state.hostPasswords.empty()) {
        json.Key("hostPasswords");
        json.StartObject();
        for (const auto& [host, password] : state.hostPasswords) {
            WriteText(json, host.c_str(), password);
        }
        json.EndObject();
    }
    json.EndObject();
    // The adapters go between the brackets as the writer would put them, copied as they are: the
    // writer would copy a large text one character at a time. The file's first "adapters": []
    // is the member, as inside a text every quote is escaped.
    const std::string_view skeleton(buffer.GetString(), buffer.GetSize());
    const std::string_view empty = "\"adapters\": []";
    const std::size_t at = skeleton.find(empty) + empty.size() - 1;
    std::size_t size = skeleton.size() + 1;
    for (std::size_t i = 0; i < state.adapters.size(); ++i) {
        size += text(i).size() + 6;
    }
    std::string& file = *out;
    file.clear();
    file.reserve(size + 4);
    file.append(skeleton.substr(0, at));
    for (std::size_t i = 0; i < state.adapters.size(); ++i) {
        file.append(i == 0 ? "\n    " : ",\n    ");
        file.append(text(i));
    }
    if (!state.adapters.empty()) {
        file.append("\n  ");
    }
    file.append(skeleton.substr(at));
    file += '\n';
}

// The file stands for a controller's configuration memory, which keeps a change at once: it is
// replaced atomically, so that the service and the tests that read it see the old state or the
// new one, and it outlives the service, but it waits for no disk. Synced, the megabytes of a large
// tree would make every change wait on the machine's disk, which no controller does.
bool WriteStateText(const std::string& path, const std::string& text, std::string& error) {
    TLX::Internals::Linux::CLockFile file;
    if (file.Create(path + ".lck") != TLX::Internals::Linux::CLockFile::LOCK_TAKEN ||
        !file.Write(text.data(), text.size()) || !file.ReplaceFile(path, TLX::Files::Sync::NONE)) {
        error = "cannot write " + path + ": " + std::strerror(errno);
        return false;
    }
    return true;
}

} // namespace

std::string FormatAdapter(const Adapter& adapter) {
    rapidjson::StringBuffer buffer;
    Writer json(buffer);
    json.SetIndent(' ', 2);
    WriteAdapter(json, adapter);
    // Indented as it stands in the state file, two levels down (the file's object, its adapters):
    // a text breaks lines only between members, as the writer escapes them inside texts.
    const std::string_view written(buffer.GetString(), buffer.GetSize());
    std::string text;
    text.reserve(written.size() + written.size() / 8);
    for (char c : written) {
        text += c;
        if (c == '\n') {
            text += "    ";
        }
    }
    return text;
}

std::string FormatState(const State& state) {
    std::vector<std::string> texts;
    texts.reserve(state.adapters.size());
    for (const Adapter& adapter : state.adapters) {
        texts.push_back(FormatAdapter(adapter));
    }
    std::string file;
    FormatStateWith(
        state, [&](std::size_t i) -> const std::string& { return texts[i]; }, &file);
    return file;
}

bool LoadStateFile(const std::string& path, State& state, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read " + path;
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    return ParseState(text.str(), state, error);
}

bool SaveStateFile(const std::string& path, const State& state, std::string& error) {
    return WriteStateText(path, FormatState(state), error);
}

bool StateWriter::Save(const std::string& path, const State& state, std::string& error) {
    m_Adapters.resize(state.adapters.size());
    m_Texts.resize(state.adapters.size());
    for (std::size_t i = 0; i < state.adapters.size(); ++i) {
        // The text kept is the one of the adapter kept, whether or not the file takes it.
        if (m_Texts[i].empty() || !(m_Adapters[i] == state.adapters[i])) {
            m_Adapters[i] = state.adapters[i];
            m_Texts[i] = FormatAdapter(m_Adapters[i]);
        }
    }
    // The file's text is built in the same buffer every time: a new one of megabytes is new pages
    // of memory at every change.
    FormatStateWith(
        state, [&](std::size_t i) -> const std::string& { return m_Texts[i]; }, &m_File);
    return WriteStateText(path, m_File, error);
}

} // namespace PLGTEST
