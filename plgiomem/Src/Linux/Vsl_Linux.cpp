// The VSL management library's calls (Vsl_Linux.h), answered from a JSON state file: simulated
// ioMemory devices for hosts without the vendor's library. Without a state file the library starts
// and finds no device.
//
// The state file is the file that the environment variable VSL_STATE names, else
// vsl_abstraction.json beside this library. It is read afresh by every call; the calls that change
// the machine write it back. A call holds an exclusive lock on "<state file>.lock" while it reads
// and writes, so a test that writes the file under the same lock never loses a change to a call,
// nor a call one to the test. A file is always replaced whole (written beside, then renamed).
//
//   {
//     "init": 0,                   vsl_init's answer once the driver is ready
//     "notReady": 3,               vsl_init answers 27 (not ready) this many more times first
//     "initCalls": 0,              written: vsl_init calls made
//     "callsWhileClosed": 0,       written: calls made while the library was not initialised
//                                  (vsl_destroy, which only lets a handle go, is not counted)
//     "opsWaiting": 0,             written: calls blocked in vsl_op_wait_for_result now
//     "hang": 0,                   while not 0, vsl_open waits before it runs (a device that does
//                                  not answer, until a test lets it; finishing the library does
//                                  not end the wait)
//     "hangs": 0,                  written: the opens that have waited so far
//     "devices": [{
//       "device_path": "/dev/fct0", "serial_number": "SN1", "pci_device_id": 4096, ...
//           every getter of the header reads the key of its name (without "vsl_"), and its guard
//           answers whether the key is there; a reading given as an array is taken one element
//           per read (the last one stays), so a test can make a value change between reads; a
//           text given as {"unterminated": "SN1"} fills the caller's whole buffer with that text
//           over and over and no zero byte, as a library of another version or with a corrupted
//           state answers it
//       "adapter": {"power_limit_watts": 25.0},     the adapter object (absent: no adapter)
//       "format": {"min_sector_size_bytes": 512, ..., "size_mode": true,
//                  "max_overformat_size_bytes": 2000000000000},
//           the format object's keys (absent: it cannot be made); with "size_mode" the object
//           takes a size mode, and in the overformat mode its largest size is the last key
//       "vsus": [{"vsu_state": 1}],
//       "operations": {"attach": {"durationMs": 0, "hold": false, "result": 0},
//                      "detach": {...}, "format": {...}},
//           how long each started operation runs at least, whether it runs on until "hold" is
//           cleared, and what its wait answers (0 and false when absent)
//       "fail": {"vsl_open": 5},   a call on this device (or an object of it) answers that status
//       "requests": [...]          written: every change asked of the device, decoded
//     }]
//   }
//
// A device whose temperature ("temp_internal_deg_c") is above its high set-point reads errors bit 5
// in "current_errors", one above its warning temperature warnings bit 0 in "current_warnings",
// whatever those keys hold besides.
//
// A started operation that will succeed changes the device at once: an attach makes it attached
// (iom_state 2), a detach detached (0), a format takes its sector size and size. Its wait then
// blocks for the operation's duration.
#include "Vsl_Linux.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <type_traits>

namespace {

using rapidjson::Value;
using Clock = std::chrono::steady_clock;

constexpr vsl_status_t NO_SUCH_DEVICE = 2;
constexpr vsl_status_t NOT_INITIALISED = 3;
constexpr vsl_status_t BAD_HANDLE = 4;
constexpr vsl_status_t NOT_AVAILABLE = 5;
constexpr vsl_status_t FINISHED = 6;
constexpr vsl_status_t NOT_STARTED = 7;
constexpr vsl_status_t REFUSED = 8;

enum class Kind { Device, Adapter, Format, Attach, Detach, Vsu };

struct COperation {
    Kind kind = Kind::Format;
    bool started = false;
    vsl_status_t result = 0;
    Clock::time_point end;
    std::uint64_t generation = 0;
};

// What a handle stands for: a device (by its path, or by its position for an enumerated one) and
// an object of it, with the settings of an operation object.
struct CHandle {
    Kind kind = Kind::Device;
    std::string path;
    std::size_t index = 0;
    bool byIndex = false;
    std::size_t vsu = 0;
    std::optional<std::uint32_t> sectorSize;
    std::optional<std::uint32_t> sizeMode;
    std::optional<std::uint64_t> sizeBytes;
    std::optional<std::uint8_t> sizePct;
    bool force = false;
    COperation operation;
};

// One call at a time in this process, as the driver serialises them; a wait for an operation's
// result gives it up while it blocks.
std::mutex gLock;
std::condition_variable gFinished;
bool gOpen = false;
// Rises at every vsl_fini: the waits of an older generation end.
std::uint64_t gGeneration = 0;
std::map<vsl_handle_t, CHandle> gHandles;
vsl_handle_t gNextHandle = 1;

std::string StatePath() {
    if (const char* named = std::getenv("VSL_STATE"); named != nullptr && *named != '\0') {
        return named;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&vsl_fini), &info) != 0 && info.dli_fname != nullptr) {
        std::string library = info.dli_fname;
        const std::size_t slash = library.rfind('/');
        return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) +
               "/vsl_abstraction.json";
    }
    return "vsl_abstraction.json";
}

// The state file, read under its lock for one call and written back when the call changed it.
class CState {
public:
    CState() : m_Path(StatePath()) {
        // A machine without a state file leaves no lock file behind either.
        if (::access(m_Path.c_str(), F_OK) != 0) {
            m_Document.SetObject();
            m_Missing = true;
            return;
        }
        m_LockFile = ::open((m_Path + ".lock").c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        if (m_LockFile >= 0) {
            ::flock(m_LockFile, LOCK_EX);
        }
        std::ifstream in(m_Path, std::ios::binary);
        const std::string text((std::istreambuf_iterator<char>(in)), {});
        m_Document.Parse(text.c_str(), text.size());
        if (m_Document.HasParseError() || !m_Document.IsObject()) {
            m_Document.SetObject();
            m_Missing = true;
        }
    }
    CState(const CState&) = delete;
    CState& operator=(const CState&) = delete;
    ~CState() {
        if (m_Changed && !m_Missing) {
            Save();
        }
        if (m_LockFile >= 0) {
            ::flock(m_LockFile, LOCK_UN);
            ::close(m_LockFile);
        }
    }

    bool Missing() const { return m_Missing; }
    Value& Root() { return m_Document; }
    rapidjson::Document::AllocatorType& Allocator() { return m_Document.GetAllocator(); }
    void Changed() { m_Changed = true; }

    static Value* Member(Value& object, const char* name) {
        if (!object.IsObject()) {
            return nullptr;
        }
        const auto found = object.FindMember(name);
        return found == object.MemberEnd() ? nullptr : &found->value;
    }
    static std::uint64_t Number(Value& object, const char* name, std::uint64_t fallback = 0) {
        const Value* value = Member(object, name);
        return value != nullptr && value->IsUint64() ? value->GetUint64() : fallback;
    }
    void SetNumber(Value& object, const char* name, std::uint64_t number) {
        if (Value* value = Member(object, name)) {
            value->SetUint64(number);
        } else {
            object.AddMember(Value(name, Allocator()), Value(number), Allocator());
        }
        m_Changed = true;
    }
    void SetBool(Value& object, const char* name, bool flag) {
        if (Value* value = Member(object, name)) {
            value->SetBool(flag);
        } else {
            object.AddMember(Value(name, Allocator()), Value(flag), Allocator());
        }
        m_Changed = true;
    }
    void Log(Value& device, Value& request) {
        Value* list = Member(device, "requests");
        if (list == nullptr) {
            device.AddMember("requests", Value(rapidjson::kArrayType), Allocator());
            list = Member(device, "requests");
        }
        list->PushBack(request, Allocator());
        m_Changed = true;
    }

    Value* Devices() {
        Value* devices = Member(m_Document, "devices");
        return devices != nullptr && devices->IsArray() ? devices : nullptr;
    }
    Value* DeviceAt(std::size_t index) {
        Value* devices = Devices();
        return devices != nullptr && index < devices->Size()
                   ? &(*devices)[static_cast<rapidjson::SizeType>(index)]
                   : nullptr;
    }
    Value* DeviceNamed(const std::string& path) {
        if (Value* devices = Devices()) {
            for (Value& device : devices->GetArray()) {
                const Value* name = Member(device, "device_path");
                if (name != nullptr && name->IsString() && path == name->GetString()) {
                    return &device;
                }
            }
        }
        return nullptr;
    }

private:
    void Save() {
        rapidjson::StringBuffer buffer;
        rapidjson::PrettyWriter<rapidjson::StringBuffer> writer(buffer);
        m_Document.Accept(writer);
        const std::string temporary = m_Path + ".tmp";
        {
            std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
            out << buffer.GetString();
            if (!out.flush()) {
                return;
            }
        }
        std::rename(temporary.c_str(), m_Path.c_str());
    }

    std::string m_Path;
    int m_LockFile = -1;
    rapidjson::Document m_Document;
    bool m_Missing = false;
    bool m_Changed = false;
};

vsl_status_t Fail(vsl_error_t* error, vsl_status_t status, const std::string& text) {
    if (error != nullptr) {
        error->number = status;
        std::snprintf(error->text, sizeof error->text, "%s", text.c_str());
    }
    return status;
}

void CountClosedCall() {
    CState state;
    if (!state.Missing()) {
        state.SetNumber(state.Root(), "callsWhileClosed",
                        CState::Number(state.Root(), "callsWhileClosed") + 1);
    }
}

// The device a handle belongs to, or null.
Value* DeviceOf(CState& state, const CHandle& handle) {
    return handle.byIndex ? state.DeviceAt(handle.index) : state.DeviceNamed(handle.path);
}

// The object of the state a handle names: the device, or its adapter, format object or VSU.
Value* ObjectOf(CState& state, const CHandle& handle) {
    Value* device = DeviceOf(state, handle);
    if (device == nullptr) {
        return nullptr;
    }
    switch (handle.kind) {
    case Kind::Adapter:
        return CState::Member(*device, "adapter");
    case Kind::Format:
        return CState::Member(*device, "format");
    case Kind::Vsu: {
        Value* vsus = CState::Member(*device, "vsus");
        return vsus != nullptr && vsus->IsArray() && handle.vsu < vsus->Size()
                   ? &(*vsus)[static_cast<rapidjson::SizeType>(handle.vsu)]
                   : nullptr;
    }
    default:
        return device;
    }
}

// The status a call on this device is to fail with, or 0.
vsl_status_t Injected(Value& device, const char* call) {
    if (Value* fail = CState::Member(device, "fail")) {
        return CState::Number(*fail, call, 0);
    }
    return 0;
}

vsl_handle_t NewHandle(const CHandle& handle) {
    const vsl_handle_t id = gNextHandle++;
    gHandles[id] = handle;
    return id;
}

// Runs one call of the open library on a handle's object: the body gets the state, the handle and
// the device; a closed library, an unknown handle, a device that is gone and an injected failure
// answer before it.
template <class Body>
vsl_status_t OnHandle(const char* call, vsl_handle_t id, vsl_error_t* error, Body body) {
    const std::lock_guard serial(gLock);
    if (!gOpen) {
        CountClosedCall();
        return Fail(error, NOT_INITIALISED, std::string(call) + ": the library is not initialised");
    }
    const auto found = gHandles.find(id);
    if (found == gHandles.end()) {
        return Fail(error, BAD_HANDLE, std::string(call) + ": no such handle");
    }
    CState state;
    Value* device = DeviceOf(state, found->second);
    if (device == nullptr) {
        return Fail(error, NO_SUCH_DEVICE, std::string(call) + ": the device is gone");
    }
    if (const vsl_status_t injected = Injected(*device, call)) {
        return Fail(error, injected, std::string(call) + ": failure injected by the state file");
    }
    return body(state, found->second, *device);
}

// Gives a reading to take: the value itself, or the first of a list of readings, which is then
// taken off unless it is the last. False when there is none or take refuses it.
template <class Take>
bool TakeReading(CState& state, Value& object, const char* key, Take take) {
    Value* value = CState::Member(object, key);
    if (value == nullptr) {
        return false;
    }
    if (!value->IsArray()) {
        return take(*value);
    }
    if (value->Empty() || !take((*value)[0])) {
        return false;
    }
    if (value->Size() > 1) {
        value->Erase(value->Begin());
        state.Changed();
    }
    return true;
}

bool Has(const char* call, const char* key, vsl_handle_t handle, vsl_error_t* error) {
    bool present = false;
    OnHandle(call, handle, error, [&](CState& state, CHandle& held, Value&) {
        Value* object = ObjectOf(state, held);
        const Value* value = object != nullptr ? CState::Member(*object, key) : nullptr;
        present = value != nullptr && !(value->IsArray() && value->Empty()) && !value->IsNull();
        return Vsl::SUCCESS;
    });
    return present;
}

// A getter: the reading of the key in the handle's object, converted by take (false: the key
// holds no value of the getter's type).
template <class Take>
vsl_status_t Read(const char* call, const char* key, vsl_handle_t handle, vsl_error_t* error,
                  Take take) {
    return OnHandle(call, handle, error, [&](CState& state, CHandle& held, Value&) {
        Value* object = ObjectOf(state, held);
        if (object == nullptr || !TakeReading(state, *object, key, take)) {
            return Fail(error, NOT_AVAILABLE, std::string(call) + ": no value");
        }
        return Vsl::SUCCESS;
    });
}

template <class T>
vsl_status_t GetNumber(const char* call, const char* key, vsl_handle_t handle, T* out,
                       vsl_error_t* error) {
    return Read(call, key, handle, error, [out](const Value& value) {
        if (!value.IsUint64() || out == nullptr) {
            return false;
        }
        *out = static_cast<T>(value.GetUint64());
        return true;
    });
}

vsl_status_t GetFloat(const char* call, const char* key, vsl_handle_t handle, float* out,
                      vsl_error_t* error) {
    return Read(call, key, handle, error, [out](const Value& value) {
        if (!value.IsNumber() || out == nullptr) {
            return false;
        }
        *out = static_cast<float>(value.GetDouble());
        return true;
    });
}

vsl_status_t GetBool(const char* call, const char* key, vsl_handle_t handle, bool* out,
                     vsl_error_t* error) {
    return Read(call, key, handle, error, [out](const Value& value) {
        if (!value.IsBool() || out == nullptr) {
            return false;
        }
        *out = value.GetBool();
        return true;
    });
}

vsl_status_t GetText(const char* call, const char* key, vsl_handle_t handle, char* text,
                     std::size_t size, vsl_error_t* error) {
    return Read(call, key, handle, error, [text, size](const Value& value) {
        if (text == nullptr || size == 0) {
            return false;
        }
        if (value.IsObject() && value.HasMember("unterminated") &&
            value["unterminated"].IsString()) {
            const std::string repeated = value["unterminated"].GetString();
            for (std::size_t i = 0; i < size; ++i) {
                text[i] = repeated.empty() ? '?' : repeated[i % repeated.size()];
            }
            return true;
        }
        if (!value.IsString()) {
            return false;
        }
        std::snprintf(text, size, "%s", value.GetString());
        return true;
    });
}

// The reading a getter of that key would give now, without taking it off a list of readings.
std::optional<double> CurrentNumber(Value& object, const char* key) {
    const Value* value = CState::Member(object, key);
    if (value != nullptr && value->IsArray()) {
        value = value->Empty() ? nullptr : &(*value)[0];
    }
    if (value == nullptr || !value->IsNumber()) {
        return std::nullopt;
    }
    return value->GetDouble();
}

// The bits the device's firmware sets in a status word while its temperature is above one of its
// limits, as a real device does: errors bit 5 above the high set-point, warnings bit 0 above the
// warning temperature.
std::uint64_t TemperatureBits(const char* key, vsl_handle_t handle) {
    const bool errors = std::strcmp(key, "current_errors") == 0;
    if (!errors && std::strcmp(key, "current_warnings") != 0) {
        return 0;
    }
    std::uint64_t bits = 0;
    OnHandle("", handle, nullptr, [&](CState& state, CHandle& held, Value&) {
        Value* object = ObjectOf(state, held);
        const std::optional<double> temperature =
            object != nullptr ? CurrentNumber(*object, "temp_internal_deg_c") : std::nullopt;
        const std::optional<double> limit =
            object != nullptr ? CurrentNumber(*object, errors ? "temp_setpoint_high_deg_c"
                                                              : "temp_internal_warn_deg_c")
                              : std::nullopt;
        if (temperature && limit && *limit > 0 && *temperature > *limit) {
            bits = errors ? 1U << 5 : 1U << 0;
        }
        return Vsl::SUCCESS;
    });
    return bits;
}

template <class T>
vsl_status_t Get(const char* call, const char* key, vsl_handle_t handle, T* out,
                 vsl_error_t* error) {
    if constexpr (std::is_same_v<T, bool>) {
        return GetBool(call, key, handle, out, error);
    } else {
        const vsl_status_t status = GetNumber(call, key, handle, out, error);
        if (status == Vsl::SUCCESS && out != nullptr) {
            *out |= static_cast<T>(TemperatureBits(key, handle));
        }
        return status;
    }
}

// A new handle of a device object of that kind, made when the device has the object.
vsl_status_t CreateObject(const char* call, vsl_handle_t device, Kind kind, const char* needs,
                          vsl_handle_t* out, vsl_error_t* error) {
    return OnHandle(call, device, error, [&](CState&, CHandle& held, Value& entry) {
        if (out == nullptr) {
            return Fail(error, REFUSED, std::string(call) + ": no handle to fill");
        }
        if (needs != nullptr && CState::Member(entry, needs) == nullptr) {
            return Fail(error, REFUSED, std::string(call) + ": the device has no " + needs);
        }
        CHandle object = held;
        object.kind = kind;
        object.operation = {};
        *out = NewHandle(object);
        return Vsl::SUCCESS;
    });
}

// The settings of a format object, checked to be one.
template <class Set>
vsl_status_t SetFormat(const char* call, vsl_handle_t format, vsl_error_t* error, Set set) {
    return OnHandle(call, format, error, [&](CState& state, CHandle& held, Value& device) {
        if (held.kind != Kind::Format) {
            return Fail(error, BAD_HANDLE, std::string(call) + ": not a format object");
        }
        return set(state, held, device);
    });
}

const char* OperationName(Kind kind) {
    switch (kind) {
    case Kind::Format:
        return "format";
    case Kind::Attach:
        return "attach";
    case Kind::Detach:
        return "detach";
    default:
        return nullptr;
    }
}

// What a started operation that will succeed does to the device at once.
void Apply(CState& state, CHandle& operation, Value& device, Value& request) {
    auto& allocator = state.Allocator();
    switch (operation.kind) {
    case Kind::Attach:
        state.SetNumber(device, "iom_state", Vsl::STATE_ATTACHED);
        break;
    case Kind::Detach:
        state.SetNumber(device, "iom_state", Vsl::STATE_DETACHED);
        break;
    case Kind::Format: {
        Value* format = CState::Member(device, "format");
        if (format == nullptr) {
            break;
        }
        if (operation.sectorSize) {
            request.AddMember("sectorSize", *operation.sectorSize, allocator);
            state.SetNumber(device, "sector_size_bytes", *operation.sectorSize);
        }
        if (operation.sizeMode) {
            request.AddMember("sizeMode", *operation.sizeMode, allocator);
        }
        std::uint64_t bytes = CState::Number(*format, "size_bytes");
        if (operation.sizeBytes) {
            request.AddMember("sizeBytes", *operation.sizeBytes, allocator);
            bytes = *operation.sizeBytes;
        } else if (operation.sizePct) {
            request.AddMember("sizePct", *operation.sizePct, allocator);
            const std::uint64_t whole =
                CState::Number(*format, "max_size_bytes", CState::Number(device, "size_bytes"));
            bytes = whole / 100 * *operation.sizePct;
            state.SetNumber(*format, "size_pct", *operation.sizePct);
        }
        state.SetNumber(*format, "size_bytes", bytes);
        state.SetNumber(device, "size_bytes", bytes);
        break;
    }
    default:
        break;
    }
}

// In the overformat mode the format object's largest size is its overformatted one.
const char* FormatKey(vsl_handle_t format, const char* key) {
    const std::lock_guard serial(gLock);
    const auto found = gHandles.find(format);
    if (found != gHandles.end() && std::strcmp(key, "max_size_bytes") == 0 &&
        found->second.sizeMode == Vsl::SIZE_MODE_OVERFORMAT) {
        return "max_overformat_size_bytes";
    }
    return key;
}

void AddWaiting(int change) {
    CState state;
    if (!state.Missing()) {
        const std::uint64_t waiting = CState::Number(state.Root(), "opsWaiting");
        if (change > 0) {
            state.SetNumber(state.Root(), "opsWaiting", waiting + 1);
        } else if (waiting > 0) {
            state.SetNumber(state.Root(), "opsWaiting", waiting - 1);
        }
    }
}

} // namespace

extern "C" {

vsl_status_t vsl_init(std::uint64_t, vsl_error_t* error) {
    const std::lock_guard serial(gLock);
    CState state;
    if (state.Missing()) {
        gOpen = true;
        return Vsl::SUCCESS;
    }
    Value& root = state.Root();
    state.SetNumber(root, "initCalls", CState::Number(root, "initCalls") + 1);
    if (const std::uint64_t notReady = CState::Number(root, "notReady"); notReady != 0) {
        state.SetNumber(root, "notReady", notReady - 1);
        return Fail(error, Vsl::NOT_READY, "vsl_init: the driver is not ready yet");
    }
    const vsl_status_t result = CState::Number(root, "init");
    if (result != Vsl::SUCCESS) {
        return Fail(error, result, "vsl_init: failure given by the state file");
    }
    gOpen = true;
    return Vsl::SUCCESS;
}

void vsl_fini(void) {
    {
        const std::lock_guard serial(gLock);
        gOpen = false;
        ++gGeneration;
        gHandles.clear();
    }
    gFinished.notify_all();
}

bool vsl_iom_iterate(vsl_handle_t* cursor, bool releasePrevious, vsl_error_t* error) {
    const std::lock_guard serial(gLock);
    if (!gOpen) {
        CountClosedCall();
        Fail(error, NOT_INITIALISED, "vsl_iom_iterate: the library is not initialised");
        return false;
    }
    if (cursor == nullptr) {
        Fail(error, BAD_HANDLE, "vsl_iom_iterate: no cursor");
        return false;
    }
    std::size_t next = 0;
    if (*cursor != 0) {
        const auto previous = gHandles.find(*cursor);
        if (previous == gHandles.end() || !previous->second.byIndex) {
            Fail(error, BAD_HANDLE, "vsl_iom_iterate: the cursor is no enumerated device");
            return false;
        }
        next = previous->second.index + 1;
        if (releasePrevious) {
            gHandles.erase(previous);
        }
        *cursor = 0;
    }
    CState state;
    if (state.DeviceAt(next) == nullptr) {
        return false;
    }
    CHandle device;
    device.byIndex = true;
    device.index = next;
    *cursor = NewHandle(device);
    return true;
}

bool vsl_vsu_iterate(vsl_handle_t device, vsl_handle_t* cursor, bool releasePrevious,
                     vsl_error_t* error) {
    bool found = false;
    OnHandle("vsl_vsu_iterate", device, error, [&](CState&, CHandle& held, Value& entry) {
        if (cursor == nullptr) {
            return Fail(error, BAD_HANDLE, "vsl_vsu_iterate: no cursor");
        }
        std::size_t next = 0;
        if (*cursor != 0) {
            const auto previous = gHandles.find(*cursor);
            if (previous == gHandles.end() || previous->second.kind != Kind::Vsu) {
                return Fail(error, BAD_HANDLE, "vsl_vsu_iterate: the cursor is no VSU");
            }
            next = previous->second.vsu + 1;
            if (releasePrevious) {
                gHandles.erase(previous);
            }
            *cursor = 0;
        }
        const Value* vsus = CState::Member(entry, "vsus");
        if (vsus == nullptr || !vsus->IsArray() || next >= vsus->Size()) {
            return Vsl::SUCCESS;
        }
        CHandle vsu = held;
        vsu.kind = Kind::Vsu;
        vsu.vsu = next;
        *cursor = NewHandle(vsu);
        found = true;
        return Vsl::SUCCESS;
    });
    return found;
}

vsl_status_t vsl_iom_create_by_name(const char* name, vsl_handle_t* device, vsl_error_t* error) {
    const std::lock_guard serial(gLock);
    if (!gOpen) {
        CountClosedCall();
        return Fail(error, NOT_INITIALISED,
                    "vsl_iom_create_by_name: the library is not initialised");
    }
    if (name == nullptr || device == nullptr) {
        return Fail(error, BAD_HANDLE, "vsl_iom_create_by_name: no name or no handle to fill");
    }
    CState state;
    Value* entry = state.DeviceNamed(name);
    if (entry == nullptr) {
        return Fail(error, NO_SUCH_DEVICE,
                    std::string("vsl_iom_create_by_name: no device ") + name);
    }
    if (const vsl_status_t injected = Injected(*entry, "vsl_iom_create_by_name")) {
        return Fail(error, injected, "vsl_iom_create_by_name: failure injected by the state file");
    }
    CHandle handle;
    handle.path = name;
    *device = NewHandle(handle);
    return Vsl::SUCCESS;
}

vsl_status_t vsl_open(vsl_handle_t device, vsl_error_t* error) {
    // A hanging open is counted once, and waits outside the library's lock and the state file's,
    // so that the test and the plugin's other threads go on.
    for (bool counted = false;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        CState state;
        if (state.Missing() || CState::Number(state.Root(), "hang") == 0) {
            break;
        }
        if (!counted) {
            state.SetNumber(state.Root(), "hangs", CState::Number(state.Root(), "hangs") + 1);
            counted = true;
        }
    }
    return OnHandle("vsl_open", device, error,
                    [](CState&, CHandle&, Value&) { return Vsl::SUCCESS; });
}

vsl_status_t vsl_close(vsl_handle_t device, vsl_error_t* error) {
    return OnHandle("vsl_close", device, error,
                    [](CState&, CHandle&, Value&) { return Vsl::SUCCESS; });
}

vsl_status_t vsl_destroy(vsl_handle_t* handle, vsl_error_t* error) {
    const std::lock_guard serial(gLock);
    if (handle == nullptr) {
        return Fail(error, BAD_HANDLE, "vsl_destroy: no handle");
    }
    const bool known = gHandles.erase(*handle) != 0;
    *handle = 0;
    return known ? Vsl::SUCCESS : Fail(error, BAD_HANDLE, "vsl_destroy: no such handle");
}

vsl_status_t vsl_adapter_create(vsl_handle_t device, vsl_handle_t* adapter, vsl_error_t* error) {
    return CreateObject("vsl_adapter_create", device, Kind::Adapter, "adapter", adapter, error);
}

#define VSL_DEFINE_TEXT(name)                                                                      \
    bool vsl_has_##name(vsl_handle_t handle, vsl_error_t* error) {                                 \
        return Has("vsl_has_" #name, #name, handle, error);                                        \
    }                                                                                              \
    vsl_status_t vsl_##name(vsl_handle_t handle, char* text, std::size_t size,                     \
                            vsl_error_t* error) {                                                  \
        return GetText("vsl_" #name, #name, handle, text, size, error);                            \
    }
#define VSL_DEFINE_VALUE(name, type)                                                               \
    bool vsl_has_##name(vsl_handle_t handle, vsl_error_t* error) {                                 \
        return Has("vsl_has_" #name, #name, handle, error);                                        \
    }                                                                                              \
    vsl_status_t vsl_##name(vsl_handle_t handle, type* value, vsl_error_t* error) {                \
        return Get("vsl_" #name, #name, handle, value, error);                                     \
    }
#define VSL_DEFINE_INTEGER(name) VSL_DEFINE_VALUE(name, std::uint32_t)
#define VSL_DEFINE_WIDE(name) VSL_DEFINE_VALUE(name, std::uint64_t)
#define VSL_DEFINE_BOOLEAN(name) VSL_DEFINE_VALUE(name, bool)
#define VSL_DEFINE_FLOAT(name)                                                                     \
    bool vsl_has_##name(vsl_handle_t handle, vsl_error_t* error) {                                 \
        return Has("vsl_has_" #name, #name, handle, error);                                        \
    }                                                                                              \
    vsl_status_t vsl_##name(vsl_handle_t handle, float* value, vsl_error_t* error) {               \
        return GetFloat("vsl_" #name, #name, handle, value, error);                                \
    }
VSL_TEXT_GETTERS(VSL_DEFINE_TEXT)
VSL_INTEGER_GETTERS(VSL_DEFINE_INTEGER)
VSL_WIDE_GETTERS(VSL_DEFINE_WIDE)
VSL_FLOAT_GETTERS(VSL_DEFINE_FLOAT)
VSL_BOOLEAN_GETTERS(VSL_DEFINE_BOOLEAN)

vsl_status_t vsl_set_beacon_state(vsl_handle_t device, std::uint32_t on, vsl_error_t* error) {
    return OnHandle("vsl_set_beacon_state", device, error,
                    [&](CState& state, CHandle&, Value& entry) {
                        state.SetBool(entry, "beacon_state", on != 0);
                        Value request(rapidjson::kObjectType);
                        request.AddMember("call", "vsl_set_beacon_state", state.Allocator());
                        request.AddMember("state", on, state.Allocator());
                        state.Log(entry, request);
                        return Vsl::SUCCESS;
                    });
}

vsl_status_t vsl_set_vsu_state(vsl_handle_t vsu, std::uint32_t online, vsl_error_t* error) {
    return OnHandle(
        "vsl_set_vsu_state", vsu, error, [&](CState& state, CHandle& held, Value& entry) {
            Value* object = held.kind == Kind::Vsu ? ObjectOf(state, held) : nullptr;
            if (object == nullptr) {
                return Fail(error, BAD_HANDLE, "vsl_set_vsu_state: not a VSU");
            }
            state.SetNumber(*object, "vsu_state", online);
            Value request(rapidjson::kObjectType);
            request.AddMember("call", "vsl_set_vsu_state", state.Allocator());
            request.AddMember("vsu", static_cast<std::uint64_t>(held.vsu), state.Allocator());
            request.AddMember("state", online, state.Allocator());
            state.Log(entry, request);
            return Vsl::SUCCESS;
        });
}

vsl_status_t vsl_iom_format_create(vsl_handle_t device, vsl_handle_t* format, vsl_error_t* error) {
    return CreateObject("vsl_iom_format_create", device, Kind::Format, "format", format, error);
}

#define VSL_DEFINE_FORMAT(name, type)                                                              \
    bool vsl_iom_format_has_##name(vsl_handle_t format, vsl_error_t* error) {                      \
        return Has("vsl_iom_format_has_" #name, #name, format, error);                             \
    }                                                                                              \
    vsl_status_t vsl_iom_format_##name(vsl_handle_t format, type* value, vsl_error_t* error) {     \
        return Get("vsl_iom_format_" #name, FormatKey(format, #name), format, value, error);       \
    }

VSL_FORMAT_GETTERS(VSL_DEFINE_FORMAT)

bool vsl_iom_format_has_size_mode(vsl_handle_t format, vsl_error_t* error) {
    return Has("vsl_iom_format_has_size_mode", "size_mode", format, error);
}

vsl_status_t vsl_iom_format_set_sector_size_bytes(vsl_handle_t format, std::uint32_t bytes,
                                                  vsl_error_t* error) {
    return SetFormat("vsl_iom_format_set_sector_size_bytes", format, error,
                     [&](CState&, CHandle& held, Value&) {
                         held.sectorSize = bytes;
                         return Vsl::SUCCESS;
                     });
}

vsl_status_t vsl_iom_format_set_size_mode(vsl_handle_t format, std::uint32_t mode,
                                          vsl_error_t* error) {
    return SetFormat(
        "vsl_iom_format_set_size_mode", format, error, [&](CState& state, CHandle& held, Value&) {
            Value* object = ObjectOf(state, held);
            if (object == nullptr || CState::Member(*object, "size_mode") == nullptr) {
                return Fail(error, REFUSED, "vsl_iom_format_set_size_mode: no size mode");
            }
            held.sizeMode = mode;
            return Vsl::SUCCESS;
        });
}

vsl_status_t vsl_iom_format_set_size_bytes(vsl_handle_t format, std::uint64_t bytes,
                                           vsl_error_t* error) {
    return SetFormat("vsl_iom_format_set_size_bytes", format, error,
                     [&](CState&, CHandle& held, Value&) {
                         held.sizeBytes = bytes;
                         held.sizePct.reset();
                         return Vsl::SUCCESS;
                     });
}

vsl_status_t vsl_iom_format_set_size_pct(vsl_handle_t format, std::uint8_t percent,
                                         vsl_error_t* error) {
    return SetFormat("vsl_iom_format_set_size_pct", format, error,
                     [&](CState&, CHandle& held, Value&) {
                         held.sizePct = percent;
                         held.sizeBytes.reset();
                         return Vsl::SUCCESS;
                     });
}

vsl_status_t vsl_iom_attach_create(vsl_handle_t device, vsl_handle_t* operation,
                                   vsl_error_t* error) {
    return CreateObject("vsl_iom_attach_create", device, Kind::Attach, nullptr, operation, error);
}

vsl_status_t vsl_iom_detach_create(vsl_handle_t device, vsl_handle_t* operation,
                                   vsl_error_t* error) {
    return CreateObject("vsl_iom_detach_create", device, Kind::Detach, nullptr, operation, error);
}

vsl_status_t vsl_iom_detach_set_force(vsl_handle_t operation, bool force, vsl_error_t* error) {
    return OnHandle(
        "vsl_iom_detach_set_force", operation, error, [&](CState&, CHandle& held, Value&) {
            if (held.kind != Kind::Detach) {
                return Fail(error, BAD_HANDLE, "vsl_iom_detach_set_force: not a detach operation");
            }
            held.force = force;
            return Vsl::SUCCESS;
        });
}

vsl_status_t vsl_op_start(vsl_handle_t operation, vsl_error_t* error) {
    return OnHandle(
        "vsl_op_start", operation, error, [&](CState& state, CHandle& held, Value& device) {
            const char* name = OperationName(held.kind);
            if (name == nullptr) {
                return Fail(error, BAD_HANDLE, "vsl_op_start: not an operation");
            }
            if (held.operation.started) {
                return Fail(error, REFUSED, "vsl_op_start: the operation was started already");
            }
            std::uint64_t duration = 0;
            vsl_status_t result = Vsl::SUCCESS;
            if (Value* operations = CState::Member(device, "operations")) {
                if (Value* config = CState::Member(*operations, name)) {
                    duration = CState::Number(*config, "durationMs");
                    result = CState::Number(*config, "result");
                }
            }
            Value request(rapidjson::kObjectType);
            request.AddMember("call", Value(name, state.Allocator()), state.Allocator());
            request.AddMember("result", result, state.Allocator());
            if (held.kind == Kind::Detach) {
                request.AddMember("force", held.force, state.Allocator());
            }
            if (result == Vsl::SUCCESS) {
                Apply(state, held, device, request);
            }
            state.Log(device, request);
            held.operation.kind = held.kind;
            held.operation.started = true;
            held.operation.result = result;
            held.operation.end = Clock::now() + std::chrono::milliseconds(duration);
            held.operation.generation = gGeneration;
            return Vsl::SUCCESS;
        });
}

vsl_status_t vsl_op_wait_for_result(vsl_handle_t operation, vsl_error_t* error) {
    std::unique_lock serial(gLock);
    if (!gOpen) {
        CountClosedCall();
        return Fail(error, NOT_INITIALISED,
                    "vsl_op_wait_for_result: the library is not initialised");
    }
    const auto found = gHandles.find(operation);
    if (found == gHandles.end()) {
        return Fail(error, BAD_HANDLE, "vsl_op_wait_for_result: no such handle");
    }
    const COperation started = found->second.operation;
    const CHandle where = found->second;
    const auto Held = [](const CHandle& handle, Kind kind) {
        CState state;
        Value* device = DeviceOf(state, handle);
        Value* operations = device != nullptr ? CState::Member(*device, "operations") : nullptr;
        Value* config =
            operations != nullptr ? CState::Member(*operations, OperationName(kind)) : nullptr;
        const Value* hold = config != nullptr ? CState::Member(*config, "hold") : nullptr;
        return hold != nullptr && hold->IsBool() && hold->GetBool();
    };
    if (!started.started) {
        return Fail(error, NOT_STARTED, "vsl_op_wait_for_result: the operation was not started");
    }
    AddWaiting(1);
    // Blocks for the operation's duration, and then while the state file holds it; a check of the
    // file every little while lets a test end a held operation.
    constexpr auto HOLD_CHECK = std::chrono::milliseconds(20);
    bool finished = false;
    for (;;) {
        finished = gFinished.wait_until(serial, std::min(started.end, Clock::now() + HOLD_CHECK),
                                        [&] { return gGeneration != started.generation; });
        if (finished) {
            break;
        }
        if (Clock::now() >= started.end) {
            // The state file is read without the library's lock: a wait that held it while reading
            // would leave the other threads' calls a few gaps of its checks, and a scan of another
            // thread would take many times as long as its calls.
            serial.unlock();
            const bool held = Held(where, started.kind);
            serial.lock();
            finished = gGeneration != started.generation;
            if (finished || !held) {
                break;
            }
        }
    }
    AddWaiting(-1);
    if (finished) {
        return Fail(error, FINISHED, "vsl_op_wait_for_result: the library was finished");
    }
    if (started.result != Vsl::SUCCESS) {
        return Fail(error, started.result, "vsl_op_wait_for_result: the operation failed");
    }
    return Vsl::SUCCESS;
}

} // extern "C"
