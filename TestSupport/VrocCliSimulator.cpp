// DuvuzVROCCLI: the project's own stand-in for Duvuz's VROC command-line tool, which does not exist
// for this system. It prints the tool's three information listings from a JSON state file, applies
// the configuration commands to that file and prints their banners, and misbehaves on request:
// a warning before the banner, a line of garbage, an error message instead of the banner, its
// answer on the error stream, or no end until the test takes the fault away.
//
// The state file is DuvuzVROCCLI.json in the folder of the program as it was started (argv[0]),
// so that one copy per tool version (DuvuzVROCCLI_v7.5, ...) in a test's bin/ folder serves the
// same machine. Its format is described in VrocSimulator.h, which writes it for the tests. Every
// run holds the file's lock (JsonStateFile.h) while it reads or changes the machine; the arguments
// of every command other than a listing are appended to "commands", exactly as they arrived, and
// every run that hangs on request is counted in "hangs", every run that meets a fault in "faulted".
#include "JsonStateFile.h"

#include <rapidjson/document.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace {

using rapidjson::Document;
using rapidjson::Value;

std::string Text(const Value& object, const char* key, const std::string& fallback = "") {
    if (object.IsObject() && object.HasMember(key)) {
        const Value& value = object[key];
        if (value.IsString()) {
            return value.GetString();
        }
        if (value.IsBool()) {
            return value.GetBool() ? "True" : "False";
        }
        if (value.IsInt64()) {
            return std::to_string(value.GetInt64());
        }
    }
    return fallback;
}

bool Has(const Value& object, const char* key) {
    return object.IsObject() && object.HasMember(key);
}

Value::ConstArray List(const Value& object, const char* key) {
    static const Value empty(rapidjson::kArrayType);
    if (object.IsObject() && object.HasMember(key) && object[key].IsArray()) {
        return object[key].GetArray();
    }
    return empty.GetArray();
}

Value& MutableList(Value& object, const char* key, Document::AllocatorType& allocator) {
    if (!object.HasMember(key) || !object[key].IsArray()) {
        object.RemoveMember(key);
        object.AddMember(Value(key, allocator), Value(rapidjson::kArrayType), allocator);
    }
    return object[key];
}

void SetText(Value& object, const char* key, const std::string& text,
             Document::AllocatorType& allocator) {
    object.RemoveMember(key);
    object.AddMember(Value(key, allocator), Value(text.c_str(), allocator), allocator);
}

void SetBool(Value& object, const char* key, bool value, Document::AllocatorType& allocator) {
    object.RemoveMember(key);
    object.AddMember(Value(key, allocator), Value(value), allocator);
}

void Line(const std::string& text) {
    std::printf("%s\n", text.c_str());
}

void Property(const char* key, const std::string& value) {
    std::printf("%s: %s\n", key, value.c_str());
}

// The volumes' member disks: those the volume names, else the disks of its array.
Value::ConstArray VolumeDisks(const Value& volume, const Value& array) {
    return Has(volume, "disks") ? List(volume, "disks") : List(array, "disks");
}

void PrintDisk(const Value& disk) {
    Property("ID", Text(disk, "id"));
    const struct {
        const char* key;
        const char* field;
    } fields[] = {{"Type", "type"},
                  {"Disk Type", "diskType"},
                  {"Size", "size"},
                  {"State", "state"},
                  {"Usage", "usage"},
                  {"Serial Number", "serial"},
                  {"Model", "model"},
                  {"Logical sector size", "sectorSize"},
                  {"Vmd Controller Number", "vmd"},
                  {"Root Port Offset", "rootPortOffset"},
                  {"Slot Number", "slot"},
                  {"Socket Number", "socket"},
                  {"System Disk", "systemDisk"}};
    for (const auto& field : fields) {
        if (Has(disk, field.field)) {
            Property(field.key, Text(disk, field.field));
        }
    }
    Line("");
}

void PrintArrayHead(const Value& array) {
    Property("Name", Text(array, "name"));
    Property("Size", Text(array, "size", "0.00 GB"));
    Property("Free", Text(array, "free", "0.00 GB"));
    Property("Num Disks", std::to_string(List(array, "disks").Size()));
    Property("Num Vols", std::to_string(List(array, "volumes").Size()));
    if (Has(array, "writeCache")) {
        Property("Write Cache", Text(array, "writeCache"));
    }
    Line("");
}

void PrintVolumeHead(const Value& volume, const Value& array) {
    Property("Name", Text(volume, "name"));
    Property("Raid Level", Text(volume, "raidLevel", "0"));
    Property("Size", Text(volume, "size", "0.00 GB"));
    Property("StripeSize", Text(volume, "stripeSize", "128 KB"));
    Property("Num Disks", std::to_string(VolumeDisks(volume, array).Size()));
    Property("State", Text(volume, "state", "Normal"));
    Property("Details", Text(volume, "details", ""));
    Property("System", "False");
    Property("Initialized", Text(volume, "initialized", "True"));
    Property("Cache Policy", "Off");
    Property("Block with media errors", Text(volume, "mediaErrors", "0"));
    Property("Verification errors found", Text(volume, "verificationErrors", "0"));
    Line("");
}

// cut: the number of disks after which the listing ends, as a tool cut short does; none when
// negative.
void ListControllers(const Document& state, long cut) {
    long disks = 0;
    for (const Value& controller : List(state, "controllers")) {
        Line("--CONTROLLER INFORMATION--");
        Property("Name", Text(controller, "name"));
        Property("Type", Text(controller, "type", "AHCI"));
        Property("Supported RAID", Text(controller, "supportedRaid", "0,1,10"));
        Property("Vendor ID", Text(controller, "vendorId", "8086"));
        Property("Device ID", Text(controller, "deviceId", "2826"));
        Property("Max Disks/Array", Text(controller, "maxDisksPerArray", "6"));
        Property("Read Patrol", Text(controller, "readPatrol", "False"));
        Property("Rebuild On Hot Insert", Text(controller, "rebuildOnHotInsert", "False"));
        Line("");
        for (const Value& array : List(controller, "arrays")) {
            Line("--ARRAY INFORMATION--");
            PrintArrayHead(array);
            for (const Value& volume : List(array, "volumes")) {
                Line("--VOLUME INFORMATION--");
                PrintVolumeHead(volume, array);
            }
        }
        if (List(controller, "disks").Empty()) {
            Line("End device does not exist.");
        }
        for (const Value& disk : List(controller, "disks")) {
            if (cut >= 0 && disks == cut) {
                return;
            }
            Line("--END DEVICE INFORMATION--");
            PrintDisk(disk);
            ++disks;
        }
    }
}

void ListArrays(const Document& state) {
    for (const Value& controller : List(state, "controllers")) {
        for (const Value& array : List(controller, "arrays")) {
            Line("--ARRAY INFORMATION--");
            PrintArrayHead(array);
            Line("--VOLUMES IN ARRAY: " + Text(array, "name") + "--");
            for (const Value& volume : List(array, "volumes")) {
                Property("Name", Text(volume, "name"));
            }
            Line("");
            Line("--DISKS IN ARRAY: " + Text(array, "name") + "--");
            for (const Value& id : List(array, "disks")) {
                Property("ID", id.GetString());
            }
            Line("");
        }
    }
}

// members false leaves out every volume's section of its disks, as no controller answers.
void ListVolumes(const Document& state, bool members) {
    for (const Value& controller : List(state, "controllers")) {
        for (const Value& array : List(controller, "arrays")) {
            for (const Value& volume : List(array, "volumes")) {
                Line("--VOLUME INFORMATION--");
                PrintVolumeHead(volume, array);
                if (!members) {
                    continue;
                }
                Line("--DISKS IN VOLUME: " + Text(volume, "name") + "--");
                for (const Value& id : VolumeDisks(volume, array)) {
                    Property("ID", id.GetString());
                }
                Line("");
            }
        }
    }
}

// Where a named thing of the machine is.
struct CPlace {
    Value* controller = nullptr;
    Value* array = nullptr;
    Value* volume = nullptr;
    Value* disk = nullptr;
};

CPlace FindVolume(Document& state, const std::string& name) {
    CPlace place;
    for (Value& controller : MutableList(state, "controllers", state.GetAllocator()).GetArray()) {
        if (!Has(controller, "arrays")) {
            continue;
        }
        for (Value& array : controller["arrays"].GetArray()) {
            if (!Has(array, "volumes")) {
                continue;
            }
            for (Value& volume : array["volumes"].GetArray()) {
                if (Text(volume, "name") == name) {
                    return {&controller, &array, &volume, nullptr};
                }
            }
        }
    }
    return place;
}

CPlace FindArray(Document& state, const std::string& name) {
    for (Value& controller : MutableList(state, "controllers", state.GetAllocator()).GetArray()) {
        if (!Has(controller, "arrays")) {
            continue;
        }
        for (Value& array : controller["arrays"].GetArray()) {
            if (Text(array, "name") == name) {
                return {&controller, &array, nullptr, nullptr};
            }
        }
    }
    return {};
}

CPlace FindDisk(Document& state, const std::string& id) {
    for (Value& controller : MutableList(state, "controllers", state.GetAllocator()).GetArray()) {
        if (!Has(controller, "disks")) {
            continue;
        }
        for (Value& disk : controller["disks"].GetArray()) {
            if (Text(disk, "id") == id) {
                CPlace place{&controller, nullptr, nullptr, &disk};
                if (Has(controller, "arrays")) {
                    for (Value& array : controller["arrays"].GetArray()) {
                        for (const Value& member : List(array, "disks")) {
                            if (member.GetString() == id) {
                                place.array = &array;
                            }
                        }
                    }
                }
                return place;
            }
        }
    }
    return {};
}

// The controller that a controller-mode word names.
Value* FindController(Document& state, const std::string& mode) {
    for (Value& controller : MutableList(state, "controllers", state.GetAllocator()).GetArray()) {
        const std::string name = Text(controller, "name");
        const std::string type = Text(controller, "type", "AHCI");
        const bool sSata = name.find("sSATA") != std::string::npos;
        const bool sata = !sSata && name.find("SATA") != std::string::npos;
        if ((mode == "VMD" && type == "VMD") || (mode == "sSATA" && type == "AHCI" && sSata) ||
            (mode == "SATA" && type == "AHCI" && sata)) {
            return &controller;
        }
    }
    return nullptr;
}

// A size text ("1.82 TB") in GB.
double Gigabytes(const std::string& text) {
    char unit[8] = {};
    double value = 0;
    if (std::sscanf(text.c_str(), "%lf %7s", &value, unit) != 2) {
        return 0;
    }
    const std::string u = unit;
    return u == "TB" ? value * 1024 : u == "MB" ? value / 1024 : value;
}

std::string GigabyteText(double value) {
    char text[64];
    std::snprintf(text, sizeof text, "%.2f GB", value);
    return text;
}

// The answer of a command: the text it prints, and whether it changed the machine.
struct CAnswer {
    std::string output;
    bool changed = false;
};

CAnswer Failure(const std::string& reason) {
    return {"Error: " + reason + "\n", false};
}

std::optional<std::string> Option(const std::vector<std::string>& args, const std::string& option) {
    for (size_t i = 0; i + 1 < args.size(); ++i) {
        if (args[i] == option) {
            return args[i + 1];
        }
    }
    return std::nullopt;
}

CAnswer CreateVolume(Document& state, const std::vector<std::string>& args) {
    auto& allocator = state.GetAllocator();
    const auto level = Option(args, "-l");
    const auto name = Option(args, "-n");
    if (!level || !name) {
        return Failure("missing options");
    }
    std::vector<std::string> disks;
    bool span = false;
    std::optional<std::string> size;
    std::optional<std::string> stripe;
    for (size_t i = 1; i < args.size(); ++i) {
        const std::string& word = args[i];
        if (word == "-l" || word == "-n") {
            ++i;
        } else if (word == "-s") {
            stripe = i + 1 < args.size() ? std::optional(args[++i]) : std::nullopt;
        } else if (word == "-z") {
            size = i + 1 < args.size() ? std::optional(args[++i]) : std::nullopt;
        } else if (word == "-o") {
            span = true;
        } else if (word != "-C") {
            disks.push_back(word);
        }
    }
    if (disks.empty()) {
        return Failure("no disks");
    }
    if (FindVolume(state, *name).volume != nullptr) {
        return Failure("volume name in use");
    }
    const CPlace first = FindDisk(state, disks.front());
    if (first.disk == nullptr) {
        return Failure("unknown disk " + disks.front());
    }
    Value* array = first.array;
    double total = 0;
    for (const std::string& id : disks) {
        const CPlace place = FindDisk(state, id);
        if (place.disk == nullptr || place.controller != first.controller ||
            place.array != first.array) {
            return Failure("disk " + id + " cannot be used");
        }
        total += Gigabytes(Text(*place.disk, "size"));
        SetText(*place.disk, "usage", "Array member", allocator);
    }
    if (array == nullptr) {
        Value& arrays = MutableList(*first.controller, "arrays", allocator);
        unsigned number = 0;
        std::string arrayName;
        do {
            char text[32];
            std::snprintf(text, sizeof text, "Array_%04u", number++);
            arrayName = text;
        } while (FindArray(state, arrayName).array != nullptr);
        Value created(rapidjson::kObjectType);
        SetText(created, "name", arrayName, allocator);
        SetText(created, "size", GigabyteText(total), allocator);
        SetText(created, "free", GigabyteText(total), allocator);
        Value members(rapidjson::kArrayType);
        for (const std::string& id : disks) {
            members.PushBack(Value(id.c_str(), allocator), allocator);
        }
        created.AddMember("disks", members, allocator);
        created.AddMember("volumes", Value(rapidjson::kArrayType), allocator);
        arrays.PushBack(created, allocator);
        array = &arrays[arrays.Size() - 1];
    }
    const double free = Gigabytes(Text(*array, "free"));
    const double used = size ? std::atof(size->c_str()) * static_cast<double>(disks.size()) : free;
    SetText(*array, "free", GigabyteText(used >= free ? 0 : free - used), allocator);
    Value volume(rapidjson::kObjectType);
    SetText(volume, "name", *name, allocator);
    SetText(volume, "raidLevel", *level, allocator);
    SetText(volume, "size", size ? GigabyteText(std::atof(size->c_str())) : GigabyteText(used),
            allocator);
    SetText(volume, "stripeSize", (stripe ? *stripe : std::string("128")) + " KB", allocator);
    SetText(volume, "state", "Normal", allocator);
    SetBool(volume, "initialized", false, allocator);
    SetBool(volume, "span", span, allocator);
    MutableList(*array, "volumes", allocator).PushBack(volume, allocator);
    return {"--CREATE VOLUME--\nVolume " + *name + " created.\n", true};
}

CAnswer VolumeCommand(Document& state, const std::vector<std::string>& args) {
    auto& allocator = state.GetAllocator();
    const std::string& option = args[1];
    const std::string& name = args[2];
    CPlace place = FindVolume(state, name);
    if (place.volume == nullptr) {
        return Failure("volume " + name + " not found");
    }
    Value& volume = *place.volume;
    if (option == "-i") {
        SetText(volume, "state", "Initializing", allocator);
        SetText(volume, "details", "0% complete", allocator);
        return {"--INITIALIZE A VOLUME--\nInitialization of " + name + " started.\n", true};
    }
    if (option == "-U") {
        SetText(volume, "state", "Verifying", allocator);
        SetText(volume, "details", "0% complete", allocator);
        return {"--VERIFY A VOLUME--\n", true};
    }
    if (option == "-p") {
        SetText(volume, "state", "Verify and Fix", allocator);
        SetText(volume, "details", "0% complete", allocator);
        return {"--VERIFY AND REPAIR A VOLUME--\n", true};
    }
    if (option == "-x") {
        SetText(volume, "state", "Normal", allocator);
        SetText(volume, "details", "", allocator);
        return {"--CANCEL VERIFY--\n", true};
    }
    if (option == "-R") {
        const auto target = Option(args, "-t");
        const CPlace disk = target ? FindDisk(state, *target) : CPlace{};
        if (disk.disk == nullptr) {
            return Failure("rebuild target not found");
        }
        SetText(volume, "state", "Rebuilding", allocator);
        SetText(volume, "details", "0% complete", allocator);
        SetText(*disk.disk, "usage", "Array member", allocator);
        return {"--REBUILD--\n", true};
    }
    if (option == "-D") {
        Value& volumes = (*place.array)["volumes"];
        for (auto it = volumes.Begin(); it != volumes.End(); ++it) {
            if (Text(*it, "name") == name) {
                volumes.Erase(it);
                break;
            }
        }
        if (volumes.Empty()) {
            for (const Value& id : List(*place.array, "disks")) {
                const CPlace disk = FindDisk(state, id.GetString());
                if (disk.disk != nullptr) {
                    SetText(*disk.disk, "usage", "Pass through", allocator);
                }
            }
            Value& arrays = (*place.controller)["arrays"];
            for (auto it = arrays.Begin(); it != arrays.End(); ++it) {
                if (&*it == place.array) {
                    arrays.Erase(it);
                    break;
                }
            }
        }
        return {"--DELETE A VOLUME--\nVolume " + name + " deleted.\n", true};
    }
    return Failure("unknown option " + option);
}

CAnswer Apply(Document& state, const std::vector<std::string>& args) {
    auto& allocator = state.GetAllocator();
    const auto word = [&args](size_t i) { return i < args.size() ? args[i] : std::string(); };
    if (word(0) == "-C") {
        return CreateVolume(state, args);
    }
    if (word(0) == "-m") {
        const bool expand = word(1) == "-X";
        const std::string name = expand ? word(3) : word(2);
        const CPlace place = FindVolume(state, name);
        if (place.volume == nullptr || (!expand && word(1) != "-v")) {
            return Failure("volume " + name + " not found");
        }
        if (expand) {
            SetText(*place.array, "free", "0.00 GB", allocator);
        } else {
            const auto newName = Option(args, "-n");
            if (!newName || FindVolume(state, *newName).volume != nullptr) {
                return Failure("new name refused");
            }
            SetText(*place.volume, "name", *newName, allocator);
        }
        return {"--MODIFY VOLUME--\n", true};
    }
    if (word(0) != "-M") {
        return Failure("unknown command");
    }
    const std::string option = word(1);
    if (option == "-B" || option == "-H") {
        Value* controller = FindController(state, word(4));
        if (controller == nullptr || word(3) != "--controllerMode" ||
            (word(2) != "enable" && word(2) != "disable")) {
            return Failure("unknown controller mode");
        }
        const bool on = word(2) == "enable";
        SetBool(*controller, option == "-B" ? "readPatrol" : "rebuildOnHotInsert", on, allocator);
        return {std::string(option == "-B" ? "Read patrol" : "Rebuild on hot insert") +
                    " state changed: " + word(2) + "\n",
                true};
    }
    if (option == "-w") {
        const CPlace place = FindArray(state, word(4));
        if (place.array == nullptr || word(3) != "--array") {
            return Failure("array not found");
        }
        SetBool(*place.array, "writeCache", word(2) == "true", allocator);
        return {"--SET WRITE CACHE--\n", true};
    }
    if (option == "-S" || option == "-N" || option == "-L" || option == "-T") {
        const CPlace place = FindDisk(state, word(2));
        if (place.disk == nullptr) {
            return Failure("disk " + word(2) + " not found");
        }
        if (option == "-S") {
            SetText(*place.disk, "usage", "Spare", allocator);
            return {"--MARK A DISK AS SPARE--\n", true};
        }
        if (option == "-N") {
            SetText(*place.disk, "usage", "Pass through", allocator);
            return {"--MARK SPARE DISK AS AVAILABLE--\n", true};
        }
        if (option == "-T") {
            SetText(*place.disk, "state", "Normal", allocator);
            SetText(*place.disk, "usage", "Pass through", allocator);
            return {"--DELETE METADATA--\n", true};
        }
        return {"--LOCATE DEVICE(S)--\n", false};
    }
    if (args.size() >= 3) {
        return VolumeCommand(state, args);
    }
    return Failure("unknown command");
}

// The fault that the state file asks for this command, if any.
struct CFault {
    std::string mode;
    std::string text;
};

std::optional<CFault> FaultFor(const Document& state, const std::string& joined) {
    for (const Value& fault : List(state, "faults")) {
        const std::string on = Text(fault, "on");
        if (joined.compare(0, on.size(), on) == 0) {
            return CFault{Text(fault, "mode"), Text(fault, "text", "Warning: something odd")};
        }
    }
    return std::nullopt;
}

} // namespace

int main(int argc, char** argv) {
    const std::filesystem::path stateFile =
        std::filesystem::path(argv[0]).parent_path() / "DuvuzVROCCLI.json";
    const VxTest::CJsonStateFile file(stateFile);
    std::vector<std::string> args(argv + 1, argv + argc);
    std::string joined;
    for (const std::string& arg : args) {
        joined += (joined.empty() ? "" : " ") + arg;
    }
    const bool listing = !args.empty() && args[0] == "-I";

    std::optional<CFault> fault;
    CAnswer answer;
    bool logged = false;
    bool counted = false;
    const auto run = [&](Document& state) {
        fault = FaultFor(state, joined);
        if (!listing && !logged) {
            logged = true;
            auto& allocator = state.GetAllocator();
            Value call(rapidjson::kArrayType);
            for (const std::string& arg : args) {
                call.PushBack(Value(arg.c_str(), allocator), allocator);
            }
            MutableList(state, "commands", allocator).PushBack(call, allocator);
        }
        if (fault && !counted) {
            // Counted, so that a test knows how many runs its fault has answered so far.
            counted = true;
            const int64_t faulted = state.HasMember("faulted") && state["faulted"].IsInt64()
                                        ? state["faulted"].GetInt64()
                                        : 0;
            state.RemoveMember("faulted");
            state.AddMember("faulted", Value(faulted + 1), state.GetAllocator());
        }
        if (fault && (fault->mode == "hang" || fault->mode == "hold")) {
            // Counted, so that a test knows a run is hanging now.
            const int64_t hangs = state.HasMember("hangs") && state["hangs"].IsInt64()
                                      ? state["hangs"].GetInt64()
                                      : 0;
            state.RemoveMember("hangs");
            state.AddMember("hangs", Value(hangs + 1), state.GetAllocator());
        }
        if (fault && (fault->mode == "hang" || fault->mode == "fail")) {
            return;
        }
        if (!listing) {
            answer = Apply(state, args);
        }
    };
    try {
        file.Update(run);
    } catch (const std::exception& error) {
        std::fprintf(stderr, "state file: %s\n", error.what());
        return 2;
    }
    // A run that hangs waits until the test takes its fault away and then runs as it would have;
    // one the test leaves hanging is killed by the plugin's time-out, and one whose plugin has
    // gone ends.
    const pid_t parent = getppid();
    // A run that holds has changed the machine and waits before it answers, until the test takes
    // its fault away or its plugin has gone (a service killed while the tool acts).
    while (fault && fault->mode == "hold") {
        usleep(10000);
        if (getppid() != parent) {
            return 2;
        }
        try {
            const std::optional<CFault> now = FaultFor(file.Read(), joined);
            if (!now || now->mode != "hold") {
                fault.reset();
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "state file: %s\n", error.what());
            return 2;
        }
    }
    while (fault && fault->mode == "hang") {
        usleep(10000);
        if (getppid() != parent) {
            return 2;
        }
        try {
            const std::optional<CFault> now = FaultFor(file.Read(), joined);
            if (!now || now->mode != "hang") {
                file.Update(run);
            }
        } catch (const std::exception& error) {
            std::fprintf(stderr, "state file: %s\n", error.what());
            return 2;
        }
    }
    if (fault && fault->mode == "fail") {
        std::printf("Error: %s\n", fault->text.c_str());
        return 1;
    }
    if (fault && fault->mode == "warn") {
        std::printf("%s\n", fault->text.c_str());
    }
    if (fault && fault->mode == "garbage") {
        std::printf("%s\n", fault->text.c_str());
    }
    if (fault && fault->mode == "stderr") {
        // The answer goes where the plugin does not read.
        if (dup2(STDERR_FILENO, STDOUT_FILENO) < 0) {
            return 2;
        }
    }
    if (listing) {
        const Document state = file.Read();
        const std::string what = args.size() > 1 ? args[1] : "";
        if (what == "-c") {
            ListControllers(state, fault && fault->mode == "cut" ? std::stol(fault->text) : -1L);
        } else if (what == "-a") {
            ListArrays(state);
        } else if (what == "-v") {
            ListVolumes(state, !(fault && fault->mode == "nomembers"));
        } else {
            std::printf("Error: unknown listing\n");
            return 1;
        }
        return 0;
    }
    std::fputs(answer.output.c_str(), stdout);
    return answer.output.rfind("Error:", 0) == 0 ? 1 : 0;
}
