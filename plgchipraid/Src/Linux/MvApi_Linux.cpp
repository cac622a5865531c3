// The Marvell management library's calls (MvApi_Linux.h), answered from a JSON state file: a
// simulated machine for hosts without the vendor's library. Without a state file the machine has
// no adapter, so the plugin finds no hardware.
//
// The state file is the file that the environment variable MV_API_STATE names, else mv_api.json
// beside this library. It is read afresh by every call; the calls that change the machine (the
// configuration calls, reading events, background progress) write it back. A call holds an
// exclusive lock on "<state file>.lock" while it reads and writes, so a test that writes the file
// under the same lock never loses a change to a call, nor a call one to the test. A file is always
// replaced whole (written beside, then renamed).
//
//   {
//     "initialize": 0,                 MV_API_Initialize's answer (1 fails)
//     "delayMs": 0,                    every call takes this long (a slow controller)
//     "delays": {"MV_LD_GetInfo": 300}, the calls of these names take this much longer
//     "hang": 0,                       while not 0, every call waits before it runs (a call that
//                                      does not come back until a test lets it)
//     "holds": {"MV_LD_Create": 1},    while not 0, every call of that name waits so (a test holds
//                                      one operation inside the library and lets it go)
//     "hangs": 0,                      written: the calls that have waited so far
//     "recordCalls": 0,                while not 0, every call's name is appended to "calls"
//     "calls": [],                     written: the calls made, in their order
//     "callsWhileClosed": 0,           written: calls made before MV_API_Initialize or after
//                                      MV_API_Finalize (they fail with 1)
//     "adapters": [{
//       "driverVersion": [4, 1, 0, 2000], "biosVersion": [1, 0, 0, 12],
//       "firmwareVersion": [2, 3, 0, 1010], "slot": 3,
//       "vendorId": 6987, "subVendorId": 6987, "deviceId": 37424, "subDeviceId": 37424,
//       "maxDisks": 8, "maxDisksByte": 8, "maxLogicalDrives": 4,
//       "fail": {"MV_Adapter_GetInfo": 7},   a call on this adapter answers that result
//       "garble": {"MV_PD_GetHDInfo_Ext": [{"offset": 6, "hex": "0900"}]},
//                                      a call on this adapter that succeeds answers these bytes
//                                      at these offsets of its buffer (the header included), as a
//                                      library of another version or with a corrupted state
//                                      answers records that make no sense; bytes beyond the
//                                      caller's buffer are not written
//       "disks": [{
//         "id": 0, "model": "ACME SSD1000", "serial": "S0", "firmware": "FW1",
//         "sizeKB": 976762584, "raidStatus": 2,
//         "bga": {"kind": 0, "state": 0, "progress": 0, "step": 0},
//         "smart": [{"id": 194, "flags": 34, "current": 100, "worst": 100, "raw": 36}],
//         "fail": {"MV_PD_GET_SMART_INFO": 1}
//       }],
//       "logicalDrives": [{
//         "id": 0, "name": "VD0", "status": 0, "stripeKB": 64, "raidLevel": 1,
//         "sizeKB": 976762584, "members": [0, 1], "settings": [0, 0, 0, 0, 0, 0, 0, 0],
//         "bga": {"kind": 0, "state": 0, "progress": 0, "step": 0},
//         "configCount": 1, "fail": {"MV_LD_Delete": 1}
//       }],
//       "events": [{"class": 0, "code": 0, "device": 0, "severity": 2, "sequence": 1,
//                   "parameters": [0, 0, 0, 0]}],
//       "requests": [ ... ]            written: every configuration call, decoded, with the
//                                      bytes of its record ("bytes", hexadecimal) where it has one
//     }]
//   }
//
// A running background task ("state" 1) advances by "step" percent whenever its status is read;
// at 100 it ends, and a finished rebuild leaves its logical drive operational (status 0).
// Configuration calls act as the controller would: a create takes available disks (RAID status 1)
// and makes them members (status 2), a delete frees its members, a rebuild takes the spare into
// the drive in place of members that failed (status 8) or went missing. A drive's "members" are
// the machine's own record: the library's logical-drive entry does not carry them, so they show
// only through the disks' RAID status.
#include "MvApi_Linux.h"

#include <rapidjson/document.h>
#include <rapidjson/prettywriter.h>
#include <rapidjson/stringbuffer.h>

#include <dlfcn.h>
#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <mutex>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace {

using rapidjson::Value;
using namespace MvApi;

constexpr MV_U8 MV_OK = 0;
constexpr MV_U8 MV_FAILED = 1;
constexpr MV_U8 MV_NO_SUCH_OBJECT = 2;
constexpr MV_U8 MV_REFUSED = 3;

// Between MV_API_Initialize and MV_API_Finalize.
std::atomic<bool> gOpen{false};
// One call at a time in this process, as the controller's driver serialises them.
std::mutex gCallLock;

std::string StatePath() {
    if (const char* named = std::getenv("MV_API_STATE"); named != nullptr && *named != '\0') {
        return named;
    }
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&MV_API_Version), &info) != 0 && info.dli_fname != nullptr) {
        std::string library = info.dli_fname;
        const std::size_t slash = library.rfind('/');
        return (slash == std::string::npos ? std::string(".") : library.substr(0, slash)) +
               "/mv_api.json";
    }
    return "mv_api.json";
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

    Value& Root() { return m_Document; }
    rapidjson::Document::AllocatorType& Allocator() { return m_Document.GetAllocator(); }
    void Changed() { m_Changed = true; }

    Value* Adapter(MV_U8 index) {
        Value* adapters = Member(m_Document, "adapters");
        if (adapters == nullptr || !adapters->IsArray() || index >= adapters->Size()) {
            return nullptr;
        }
        return &(*adapters)[index];
    }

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
    static std::string Text(Value& object, const char* name) {
        const Value* value = Member(object, name);
        return value != nullptr && value->IsString() ? value->GetString() : std::string();
    }
    void SetNumber(Value& object, const char* name, std::uint64_t number) {
        if (Value* value = Member(object, name)) {
            value->SetUint64(number);
        } else {
            object.AddMember(Value(name, Allocator()), Value(number), Allocator());
        }
        m_Changed = true;
    }
    Value& Array(Value& object, const char* name) {
        Value* value = Member(object, name);
        if (value == nullptr) {
            object.AddMember(Value(name, Allocator()), Value(rapidjson::kArrayType), Allocator());
            value = Member(object, name);
        } else if (!value->IsArray()) {
            value->SetArray();
        }
        return *value;
    }

    // The element of an array member whose "id" is that number.
    static Value* WithId(Value& object, const char* arrayName, std::uint64_t id) {
        Value* list = Member(object, arrayName);
        if (list == nullptr || !list->IsArray()) {
            return nullptr;
        }
        for (Value& element : list->GetArray()) {
            if (Number(element, "id", ~0ULL) == id) {
                return &element;
            }
        }
        return nullptr;
    }

    // The result a call on these objects is to fail with, or 0; the innermost object names it
    // first.
    static MV_U8 Injected(const char* call, std::initializer_list<Value*> objects) {
        for (Value* object : objects) {
            if (object == nullptr) {
                continue;
            }
            if (Value* fail = Member(*object, "fail")) {
                const std::uint64_t result = Number(*fail, call, 0);
                if (result != 0) {
                    return static_cast<MV_U8>(result);
                }
            }
        }
        return MV_OK;
    }

    // Writes the adapter's garbled bytes for the call over its answer of size bytes.
    static void Garble(Value& adapter, const char* call, std::uint8_t* bytes, std::size_t size) {
        Value* garble = Member(adapter, "garble");
        Value* patches = garble != nullptr ? Member(*garble, call) : nullptr;
        if (patches == nullptr || !patches->IsArray()) {
            return;
        }
        for (Value& patch : patches->GetArray()) {
            const std::uint64_t offset = Number(patch, "offset");
            const std::string hex = Text(patch, "hex");
            for (std::size_t i = 0; i + 1 < hex.size() && offset + i / 2 < size; i += 2) {
                bytes[offset + i / 2] =
                    static_cast<std::uint8_t>(std::stoul(hex.substr(i, 2), nullptr, 16));
            }
        }
    }

    // Appends a decoded configuration call to the adapter's requests.
    void Log(Value& adapter, Value& request) {
        Array(adapter, "requests").PushBack(request, Allocator());
        m_Changed = true;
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

// Runs one call: a call while the library is closed fails and is counted, and the state's delay
// is spent after the call has released the state file.
template <class Body>
MV_U8 Call(const char* name, Body body) {
    const std::lock_guard serial(gCallLock);
    const auto named = [name](Value& root, const char* table) {
        Value* entries = CState::Member(root, table);
        return entries != nullptr ? CState::Number(*entries, name) : 0;
    };
    // A hanging call is counted once, and waits outside the state file's lock, so that the test
    // can let it go.
    for (bool counted = false;; std::this_thread::sleep_for(std::chrono::milliseconds(10))) {
        CState state;
        if (CState::Number(state.Root(), "hang") == 0 && named(state.Root(), "holds") == 0) {
            break;
        }
        if (!counted) {
            state.SetNumber(state.Root(), "hangs", CState::Number(state.Root(), "hangs") + 1);
            counted = true;
        }
    }
    const bool openAtStart = gOpen;
    MV_U8 result = MV_FAILED;
    std::uint64_t delay = 0;
    {
        CState state;
        delay = CState::Number(state.Root(), "delayMs") + named(state.Root(), "delays");
        if (CState::Number(state.Root(), "recordCalls") != 0) {
            state.Array(state.Root(), "calls")
                .PushBack(Value(name, state.Allocator()), state.Allocator());
            state.Changed();
        }
        if (openAtStart) {
            result = body(state);
        }
    }
    if (delay != 0) {
        std::this_thread::sleep_for(std::chrono::milliseconds(delay));
    }
    if (!openAtStart || !gOpen) {
        CState state;
        state.SetNumber(state.Root(), "callsWhileClosed",
                        CState::Number(state.Root(), "callsWhileClosed") + 1);
    }
    return result;
}

std::uint16_t Requested(const std::uint8_t* buffer) {
    return Get16(buffer, HEADER_REQUESTED);
}

// A background task's kind, state and progress, advanced by its step when it runs.
struct CActivity {
    std::uint8_t kind = BGA_NONE;
    std::uint8_t state = 0;
    std::uint16_t progress = 0;
    bool finished = false;
};

CActivity Advance(CState& state, Value& object) {
    CActivity activity;
    Value* bga = CState::Member(object, "bga");
    if (bga == nullptr) {
        return activity;
    }
    activity.kind = static_cast<std::uint8_t>(CState::Number(*bga, "kind"));
    activity.state = static_cast<std::uint8_t>(CState::Number(*bga, "state"));
    std::uint64_t progress = CState::Number(*bga, "progress");
    const std::uint64_t step = CState::Number(*bga, "step");
    if (activity.kind != BGA_NONE && activity.state == BGA_RUNNING && step != 0) {
        progress += step;
        if (progress >= 100) {
            activity.finished = true;
            state.SetNumber(*bga, "kind", BGA_NONE);
            state.SetNumber(*bga, "state", 0);
            progress = 0;
            activity = CActivity{BGA_NONE, 0, 0, true};
        }
        state.SetNumber(*bga, "progress", progress);
    }
    activity.progress = static_cast<std::uint16_t>(progress);
    return activity;
}

void SetActivity(CState& state, Value& object, std::uint8_t kind, std::uint8_t running,
                 std::uint16_t progress) {
    if (CState::Member(object, "bga") == nullptr) {
        object.AddMember("bga", Value(rapidjson::kObjectType), state.Allocator());
    }
    Value& bga = *CState::Member(object, "bga");
    state.SetNumber(bga, "kind", kind);
    state.SetNumber(bga, "state", running);
    state.SetNumber(bga, "progress", progress);
}

Value Request(CState& state, const char* call) {
    Value request(rapidjson::kObjectType);
    request.AddMember("call", Value(call, state.Allocator()), state.Allocator());
    return request;
}

void AddNumber(CState& state, Value& object, const char* name, std::uint64_t number) {
    object.AddMember(Value(name, state.Allocator()), Value(number), state.Allocator());
}

// The bytes of a request as lower-case hexadecimal, as the caller laid them out.
void AddBytes(CState& state, Value& object, const std::uint8_t* bytes, std::size_t size) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (std::size_t i = 0; i < size; ++i) {
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    object.AddMember("bytes", Value(text.c_str(), state.Allocator()), state.Allocator());
}

void SetMembers(CState& state, Value& logicalDrive, const std::vector<std::uint64_t>& members) {
    Value list(rapidjson::kArrayType);
    for (std::uint64_t member : members) {
        list.PushBack(Value(member), state.Allocator());
    }
    if (Value* old = CState::Member(logicalDrive, "members")) {
        *old = list;
    } else {
        logicalDrive.AddMember("members", list, state.Allocator());
    }
    state.Changed();
}

std::vector<std::uint64_t> Members(Value& logicalDrive) {
    std::vector<std::uint64_t> members;
    if (Value* list = CState::Member(logicalDrive, "members"); list != nullptr && list->IsArray()) {
        for (const Value& member : list->GetArray()) {
            if (member.IsUint64()) {
                members.push_back(member.GetUint64());
            }
        }
    }
    return members;
}

void SetDiskStatus(CState& state, Value& adapter, std::uint64_t disk, std::uint64_t status) {
    if (Value* found = CState::WithId(adapter, "disks", disk)) {
        state.SetNumber(*found, "raidStatus", status);
    }
}

// A list query: entries of the array member, from the header's first one, as many as asked.
template <class Fill>
MV_U8 ListQuery(CState& state, MV_U8 adapterIndex, const char* call, const char* arrayName,
                std::size_t entrySize, void* buffer, Fill fill) {
    Value* adapter = state.Adapter(adapterIndex);
    if (adapter == nullptr || buffer == nullptr) {
        return MV_NO_SUCH_OBJECT;
    }
    if (const MV_U8 injected = CState::Injected(call, {adapter})) {
        return injected;
    }
    auto* bytes = static_cast<std::uint8_t*>(buffer);
    const std::uint16_t first = Get16(bytes, HEADER_FIRST);
    const std::uint16_t requested = Requested(bytes);
    std::memset(bytes + HEADER_SIZE, 0, requested * entrySize);
    std::uint16_t returned = 0;
    Value& list = state.Array(*adapter, arrayName);
    for (std::size_t i = first; i < list.Size() && returned < requested; ++i, ++returned) {
        fill(list[static_cast<rapidjson::SizeType>(i)], bytes + HEADER_SIZE + returned * entrySize);
    }
    Put16(bytes, HEADER_RETURNED, returned);
    CState::Garble(*adapter, call, bytes, HEADER_SIZE + requested * entrySize);
    return MV_OK;
}

std::vector<std::uint64_t> Numbers(Value& object, const char* name) {
    std::vector<std::uint64_t> numbers;
    if (Value* list = CState::Member(object, name); list != nullptr && list->IsArray()) {
        for (const Value& number : list->GetArray()) {
            numbers.push_back(number.IsUint64() ? number.GetUint64() : 0);
        }
    }
    return numbers;
}

// The disk's or logical drive's object of a one-object query, with the result it fails with.
Value* OneObject(CState& state, MV_U8 adapterIndex, const char* arrayName, const char* call,
                 const std::uint8_t* buffer, MV_U8& result) {
    Value* adapter = state.Adapter(adapterIndex);
    if (adapter == nullptr || buffer == nullptr) {
        result = MV_NO_SUCH_OBJECT;
        return nullptr;
    }
    Value* object = CState::WithId(*adapter, arrayName, Get16(buffer, HEADER_FIRST));
    if (object == nullptr) {
        result = MV_NO_SUCH_OBJECT;
        return nullptr;
    }
    result = CState::Injected(call, {object, adapter});
    return result == MV_OK ? object : nullptr;
}

} // namespace

extern "C" {

MV_U8 MV_API_Initialize(void) {
    const std::lock_guard serial(gCallLock);
    CState state;
    const auto result = static_cast<MV_U8>(CState::Number(state.Root(), "initialize"));
    if (result != 1) {
        gOpen = true;
    }
    return result;
}

const char* MV_API_Version(void) {
    return "4.1.0.2013 (state-file machine)";
}

MV_U8 MV_API_Finalize(void) {
    const std::lock_guard serial(gCallLock);
    gOpen = false;
    return MV_OK;
}

MV_U8 MV_Adapter_GetCount(void) {
    MV_U8 count = 0;
    Call(__func__, [&](CState& state) {
        Value* adapters = CState::Member(state.Root(), "adapters");
        if (adapters != nullptr && adapters->IsArray()) {
            count = static_cast<MV_U8>(std::min<rapidjson::SizeType>(adapters->Size(), 255));
        }
        return MV_OK;
    });
    return count;
}

MV_U8 MV_Adapter_GetInfo(MV_U8 adapterIndex, MV_U8* count, void* record) {
    if (count != nullptr) {
        *count = 0;
    }
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        if (adapter == nullptr || record == nullptr || count == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        if (const MV_U8 injected = CState::Injected("MV_Adapter_GetInfo", {adapter})) {
            return injected;
        }
        auto* bytes = static_cast<std::uint8_t*>(record);
        std::memset(bytes, 0, ADAPTER_RECORD_SIZE);
        const auto parts = [&](const char* name, std::size_t offset, std::size_t width) {
            const std::vector<std::uint64_t> numbers = Numbers(*adapter, name);
            for (std::size_t i = 0; i < 4 && i < numbers.size(); ++i) {
                Put(bytes, offset + i * width, width, numbers[i]);
            }
        };
        parts("driverVersion", ADAPTER_DRIVER_VERSION, 4);
        parts("biosVersion", ADAPTER_BIOS_VERSION, 2);
        parts("firmwareVersion", ADAPTER_FIRMWARE_VERSION, 2);
        Put(bytes, ADAPTER_SLOT, 4, CState::Number(*adapter, "slot"));
        Put16(bytes, ADAPTER_VENDOR_ID, CState::Number(*adapter, "vendorId", 0x1B4B));
        Put16(bytes, ADAPTER_SUB_VENDOR_ID, CState::Number(*adapter, "subVendorId", 0x1B4B));
        Put16(bytes, ADAPTER_DEVICE_ID, CState::Number(*adapter, "deviceId", 0x9230));
        Put16(bytes, ADAPTER_SUB_DEVICE_ID, CState::Number(*adapter, "subDeviceId", 0x9230));
        Put(bytes, ADAPTER_MAX_DISKS_BYTE, 1, CState::Number(*adapter, "maxDisksByte", 8));
        Put(bytes, ADAPTER_MAX_LOGICAL_DRIVES, 1, CState::Number(*adapter, "maxLogicalDrives", 4));
        Put16(bytes, ADAPTER_MAX_DISKS, CState::Number(*adapter, "maxDisks", 8));
        CState::Garble(*adapter, "MV_Adapter_GetInfo", bytes, ADAPTER_RECORD_SIZE);
        *count = 1;
        return MV_OK;
    });
}

MV_U8 MV_PD_GetHDInfo_Ext(MV_U8 adapterIndex, void* buffer) {
    return Call(__func__, [&](CState& state) {
        return ListQuery(
            state, adapterIndex, "MV_PD_GetHDInfo_Ext", "disks", DISK_ENTRY_SIZE, buffer,
            [](Value& disk, std::uint8_t* entry) {
                Put16(entry, DISK_ID, CState::Number(disk, "id"));
                // Blank-padded, as the drive reports its identity.
                std::string model = CState::Text(disk, "model");
                model.resize(DISK_MODEL_SIZE, ' ');
                PutText(entry, DISK_MODEL, DISK_MODEL_SIZE, model);
                PutText(entry, DISK_SERIAL, DISK_SERIAL_SIZE, CState::Text(disk, "serial"));
                PutText(entry, DISK_FIRMWARE, DISK_FIRMWARE_SIZE, CState::Text(disk, "firmware"));
                Put(entry, DISK_SIZE_KB, 8, CState::Number(disk, "sizeKB"));
            });
    });
}

MV_U8 MV_LD_GetInfo(MV_U8 adapterIndex, void* buffer) {
    return Call(__func__, [&](CState& state) {
        return ListQuery(state, adapterIndex, "MV_LD_GetInfo", "logicalDrives", LD_ENTRY_SIZE,
                         buffer, [](Value& drive, std::uint8_t* entry) {
                             Put16(entry, LD_ID, CState::Number(drive, "id"));
                             Put(entry, LD_STATUS, 1, CState::Number(drive, "status"));
                             Put16(entry, LD_STRIPE_KB, CState::Number(drive, "stripeKB", 64));
                             Put(entry, LD_RAID_LEVEL, 1, CState::Number(drive, "raidLevel", 1));
                             Put(entry, LD_SIZE_KB, 8, CState::Number(drive, "sizeKB"));
                             PutText(entry, LD_NAME, LD_NAME_FIELD - 1,
                                     CState::Text(drive, "name"));
                         });
    });
}

MV_U8 MV_PD_GET_SMART_INFO(MV_U8 adapterIndex, MV_U16 diskId, MV_U8 maxAttributes, void* buffer) {
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        Value* disk = adapter != nullptr ? CState::WithId(*adapter, "disks", diskId) : nullptr;
        if (disk == nullptr || buffer == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        if (const MV_U8 injected = CState::Injected("MV_PD_GET_SMART_INFO", {disk, adapter})) {
            return injected;
        }
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        std::memset(bytes, 0, SmartBufferSize(maxAttributes));
        std::uint16_t count = 0;
        if (Value* list = CState::Member(*disk, "smart"); list != nullptr && list->IsArray()) {
            for (Value& attribute : list->GetArray()) {
                if (count == maxAttributes) {
                    break;
                }
                std::uint8_t* entry = bytes + SMART_FIRST + count * SMART_ATTRIBUTE_SIZE;
                Put(entry, SMART_ID, 1, CState::Number(attribute, "id"));
                Put16(entry, SMART_FLAGS, CState::Number(attribute, "flags"));
                Put(entry, SMART_CURRENT, 1, CState::Number(attribute, "current"));
                Put(entry, SMART_WORST, 1, CState::Number(attribute, "worst"));
                Put(entry, SMART_RAW, SMART_RAW_SIZE, CState::Number(attribute, "raw"));
                ++count;
            }
        }
        Put16(bytes, SMART_COUNT, count);
        return MV_OK;
    });
}

MV_U8 MV_PD_GetHDRaidStatus(MV_U8 adapterIndex, void* buffer) {
    return Call(__func__, [&](CState& state) {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        MV_U8 result = MV_OK;
        Value* disk =
            OneObject(state, adapterIndex, "disks", "MV_PD_GetHDRaidStatus", bytes, result);
        if (disk != nullptr) {
            Put(bytes, RAID_STATUS, 1, CState::Number(*disk, "raidStatus"));
            Put16(bytes, HEADER_RETURNED, 1);
        }
        return result;
    });
}

MV_U8 MV_PD_GetBGAStatus(MV_U8 adapterIndex, void* buffer) {
    return Call(__func__, [&](CState& state) {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        MV_U8 result = MV_OK;
        Value* disk = OneObject(state, adapterIndex, "disks", "MV_PD_GetBGAStatus", bytes, result);
        if (disk != nullptr) {
            const CActivity activity = Advance(state, *disk);
            Put16(bytes, DISK_BGA_PROGRESS, activity.progress);
            Put(bytes, DISK_BGA_KIND, 1, activity.kind);
            Put(bytes, DISK_BGA_STATE, 1, activity.state);
            Put16(bytes, HEADER_RETURNED, 1);
        }
        return result;
    });
}

MV_U8 MV_LD_GetStatus(MV_U8 adapterIndex, void* buffer) {
    return Call(__func__, [&](CState& state) {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        MV_U8 result = MV_OK;
        Value* drive =
            OneObject(state, adapterIndex, "logicalDrives", "MV_LD_GetStatus", bytes, result);
        if (drive != nullptr) {
            Value* bga = CState::Member(*drive, "bga");
            const auto kind =
                static_cast<std::uint8_t>(bga != nullptr ? CState::Number(*bga, "kind") : 0);
            const CActivity activity = Advance(state, *drive);
            if (activity.finished && kind == BGA_REBUILD) {
                state.SetNumber(*drive, "status", 0);
            }
            Put(bytes, LD_BGA_KIND, 1, activity.kind);
            Put16(bytes, LD_BGA_PROGRESS, activity.progress);
            Put(bytes, LD_BGA_STATE, 1, activity.state);
            Put16(bytes, HEADER_RETURNED, 1);
        }
        return result;
    });
}

MV_U8 MV_LD_GetConfig(MV_U8 adapterIndex, void* buffer) {
    return Call(__func__, [&](CState& state) {
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        MV_U8 result = MV_OK;
        Value* drive =
            OneObject(state, adapterIndex, "logicalDrives", "MV_LD_GetConfig", bytes, result);
        if (drive != nullptr) {
            std::uint8_t* record = bytes + HEADER_SIZE;
            std::memset(record, 0, LD_CONFIG_RECORD_SIZE);
            const std::vector<std::uint64_t> settings = Numbers(*drive, "settings");
            for (std::size_t i = 0; i < LD_CONFIG_SETTINGS_SIZE && i < settings.size(); ++i) {
                record[i] = static_cast<std::uint8_t>(settings[i]);
            }
            PutText(record, LD_CONFIG_NAME, LD_CONFIG_NAME_SIZE, CState::Text(*drive, "name"));
            Put16(bytes, HEADER_RETURNED, CState::Number(*drive, "configCount", 1));
        }
        return result;
    });
}

MV_U8 MV_LD_SetConfig(MV_U8 adapterIndex, MV_U16 logicalDrive, const void* record) {
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        if (adapter == nullptr || record == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(record);
        const std::string name = GetText(bytes, LD_CONFIG_NAME, LD_CONFIG_NAME_SIZE);
        Value request = Request(state, "MV_LD_SetConfig");
        AddNumber(state, request, "logicalDrive", logicalDrive);
        Value settings(rapidjson::kArrayType);
        for (std::size_t i = 0; i < LD_CONFIG_SETTINGS_SIZE; ++i) {
            settings.PushBack(Value(static_cast<unsigned>(bytes[i])), state.Allocator());
        }
        request.AddMember("settings", settings, state.Allocator());
        request.AddMember("name", Value(name.c_str(), state.Allocator()), state.Allocator());
        // Whether the name filled its field, leaving no terminating zero.
        AddBytes(state, request, bytes, LD_CONFIG_RECORD_SIZE);
        state.Log(*adapter, request);
        Value* drive = CState::WithId(*adapter, "logicalDrives", logicalDrive);
        if (drive == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        if (const MV_U8 injected = CState::Injected("MV_LD_SetConfig", {drive, adapter})) {
            return injected;
        }
        if (Value* old = CState::Member(*drive, "name")) {
            old->SetString(name.c_str(), state.Allocator());
        } else {
            drive->AddMember("name", Value(name.c_str(), state.Allocator()), state.Allocator());
        }
        return MV_OK;
    });
}

MV_U8 MV_LD_Create(MV_U8 adapterIndex, const void* request) {
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        if (adapter == nullptr || request == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        const auto* bytes = static_cast<const std::uint8_t*>(request);
        const std::uint8_t level = Get8(bytes, CREATE_RAID_LEVEL);
        const std::uint8_t count = Get8(bytes, CREATE_DISK_COUNT);
        const std::uint16_t stripe = Get16(bytes, CREATE_STRIPE_KB);
        const std::string name = GetText(bytes, CREATE_NAME, CREATE_NAME_SIZE);
        std::vector<std::uint64_t> disks;
        for (std::size_t i = 0; i < count && i < CREATE_MAX_DISKS; ++i) {
            disks.push_back(Get16(bytes, CREATE_DISKS + 2 * i));
        }
        Value logged = Request(state, "MV_LD_Create");
        AddNumber(state, logged, "raidLevel", level);
        AddNumber(state, logged, "diskCount", count);
        AddNumber(state, logged, "reserved", Get8(bytes, CREATE_RESERVED));
        AddNumber(state, logged, "stripeKB", stripe);
        Value list(rapidjson::kArrayType);
        for (std::uint64_t disk : disks) {
            list.PushBack(Value(disk), state.Allocator());
        }
        logged.AddMember("disks", list, state.Allocator());
        logged.AddMember("name", Value(name.c_str(), state.Allocator()), state.Allocator());
        AddBytes(state, logged, bytes, CREATE_REQUEST_SIZE);
        state.Log(*adapter, logged);

        if (const MV_U8 injected = CState::Injected("MV_LD_Create", {adapter})) {
            return injected;
        }
        if (level != RAID_LEVEL_1 || disks.empty() || disks.size() > 2) {
            return MV_REFUSED;
        }
        std::uint64_t size = ~0ULL;
        for (std::uint64_t id : disks) {
            Value* disk = CState::WithId(*adapter, "disks", id);
            if (disk == nullptr || CState::Number(*disk, "raidStatus") != 1) {
                return MV_REFUSED;
            }
            size = std::min(size, CState::Number(*disk, "sizeKB"));
        }
        Value& drives = state.Array(*adapter, "logicalDrives");
        std::uint64_t id = 0;
        while (CState::WithId(*adapter, "logicalDrives", id) != nullptr) {
            ++id;
        }
        Value drive(rapidjson::kObjectType);
        AddNumber(state, drive, "id", id);
        drive.AddMember("name", Value(name.c_str(), state.Allocator()), state.Allocator());
        AddNumber(state, drive, "status", disks.size() == 2 ? 0 : 1);
        AddNumber(state, drive, "stripeKB", stripe);
        AddNumber(state, drive, "raidLevel", level);
        AddNumber(state, drive, "sizeKB", size);
        SetMembers(state, drive, disks);
        drives.PushBack(drive, state.Allocator());
        for (std::uint64_t disk : disks) {
            SetDiskStatus(state, *adapter, disk, 2);
        }
        return MV_OK;
    });
}

MV_U8 MV_LD_Delete(MV_U8 adapterIndex, MV_U16 logicalDrive, MV_U8 flags) {
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        if (adapter == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        Value request = Request(state, "MV_LD_Delete");
        AddNumber(state, request, "logicalDrive", logicalDrive);
        AddNumber(state, request, "flags", flags);
        state.Log(*adapter, request);
        Value* drive = CState::WithId(*adapter, "logicalDrives", logicalDrive);
        if (drive == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        if (const MV_U8 injected = CState::Injected("MV_LD_Delete", {drive, adapter})) {
            return injected;
        }
        for (std::uint64_t disk : Members(*drive)) {
            SetDiskStatus(state, *adapter, disk, 1);
        }
        Value& drives = state.Array(*adapter, "logicalDrives");
        for (Value* it = drives.Begin(); it != drives.End(); ++it) {
            if (CState::Number(*it, "id", ~0ULL) == logicalDrive) {
                drives.Erase(it);
                break;
            }
        }
        return MV_OK;
    });
}

MV_U8 MV_LD_StartRebuild(MV_U8 adapterIndex, MV_U16 logicalDrive, MV_U16 spareDisk) {
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        if (adapter == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        Value request = Request(state, "MV_LD_StartRebuild");
        AddNumber(state, request, "logicalDrive", logicalDrive);
        AddNumber(state, request, "disk", spareDisk);
        state.Log(*adapter, request);
        Value* drive = CState::WithId(*adapter, "logicalDrives", logicalDrive);
        Value* spare = CState::WithId(*adapter, "disks", spareDisk);
        if (drive == nullptr || spare == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        if (const MV_U8 injected = CState::Injected("MV_LD_StartRebuild", {drive, adapter})) {
            return injected;
        }
        std::vector<std::uint64_t> kept;
        for (std::uint64_t member : Members(*drive)) {
            Value* disk = CState::WithId(*adapter, "disks", member);
            if (disk != nullptr && CState::Number(*disk, "raidStatus") != 8) {
                kept.push_back(member);
            }
        }
        kept.push_back(spareDisk);
        SetMembers(state, *drive, kept);
        state.SetNumber(*spare, "raidStatus", 2);
        SetActivity(state, *drive, BGA_REBUILD, BGA_RUNNING, 0);
        return MV_OK;
    });
}

MV_U8 MV_LD_StartConsistencyCheck(MV_U8 adapterIndex, MV_U16 logicalDrive, MV_U8 fix) {
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        if (adapter == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        Value request = Request(state, "MV_LD_StartConsistencyCheck");
        AddNumber(state, request, "logicalDrive", logicalDrive);
        AddNumber(state, request, "fix", fix);
        state.Log(*adapter, request);
        Value* drive = CState::WithId(*adapter, "logicalDrives", logicalDrive);
        if (drive == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        if (const MV_U8 injected =
                CState::Injected("MV_LD_StartConsistencyCheck", {drive, adapter})) {
            return injected;
        }
        SetActivity(state, *drive, BGA_CONSISTENCY_CHECK, BGA_RUNNING, 0);
        return MV_OK;
    });
}

MV_U8 MV_LD_BGAControl(MV_U8 adapterIndex, MV_U16 logicalDrive, MV_U8 control) {
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        if (adapter == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        Value request = Request(state, "MV_LD_BGAControl");
        AddNumber(state, request, "logicalDrive", logicalDrive);
        AddNumber(state, request, "control", control);
        state.Log(*adapter, request);
        Value* drive = CState::WithId(*adapter, "logicalDrives", logicalDrive);
        if (drive == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        if (const MV_U8 injected = CState::Injected("MV_LD_BGAControl", {drive, adapter})) {
            return injected;
        }
        Value* bga = CState::Member(*drive, "bga");
        if (bga == nullptr || CState::Number(*bga, "kind") == BGA_NONE) {
            return MV_REFUSED;
        }
        const auto kind = static_cast<std::uint8_t>(CState::Number(*bga, "kind"));
        const auto progress = static_cast<std::uint16_t>(CState::Number(*bga, "progress"));
        switch (control) {
        case BGA_PAUSE:
            SetActivity(state, *drive, kind, BGA_PAUSED, progress);
            return MV_OK;
        case BGA_RESUME:
            SetActivity(state, *drive, kind, BGA_RUNNING, progress);
            return MV_OK;
        case BGA_STOP:
            SetActivity(state, *drive, BGA_NONE, 0, 0);
            return MV_OK;
        default:
            return MV_REFUSED;
        }
    });
}

MV_U8 MV_EVT_GetEvent(MV_U8 adapterIndex, MV_U8 maxEvents, MV_U8* count, void* buffer) {
    if (count != nullptr) {
        *count = 0;
    }
    return Call(__func__, [&](CState& state) -> MV_U8 {
        Value* adapter = state.Adapter(adapterIndex);
        if (adapter == nullptr || count == nullptr || buffer == nullptr) {
            return MV_NO_SUCH_OBJECT;
        }
        if (const MV_U8 injected = CState::Injected("MV_EVT_GetEvent", {adapter})) {
            return injected;
        }
        auto* bytes = static_cast<std::uint8_t*>(buffer);
        std::memset(bytes, 0, static_cast<std::size_t>(maxEvents) * EVENT_RECORD_SIZE);
        Value* events = CState::Member(*adapter, "events");
        if (events == nullptr || !events->IsArray()) {
            return MV_OK;
        }
        MV_U8 taken = 0;
        while (taken < maxEvents && !events->Empty()) {
            Value& event = (*events)[0];
            std::uint8_t* record = bytes + taken * EVENT_RECORD_SIZE;
            Put16(record, EVENT_CLASS, CState::Number(event, "class"));
            Put16(record, EVENT_CODE, CState::Number(event, "code"));
            Put16(record, EVENT_DEVICE, CState::Number(event, "device"));
            Put(record, EVENT_SEVERITY, 1, CState::Number(event, "severity"));
            Put(record, EVENT_SEQUENCE, 4, CState::Number(event, "sequence"));
            const std::vector<std::uint64_t> parameters = Numbers(event, "parameters");
            for (std::size_t i = 0; i < EVENT_PARAMETER_COUNT && i < parameters.size(); ++i) {
                Put(record, EVENT_PARAMETERS + 4 * i, 4, parameters[i]);
            }
            events->Erase(events->Begin());
            state.Changed();
            ++taken;
        }
        *count = taken;
        return MV_OK;
    });
}

} // extern "C"
