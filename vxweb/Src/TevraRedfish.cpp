// The Redfish tables and the translation of the management controller's requests.
#include "TevraRedfish.h"

#include "HTTPHandlers.h"
#include "JsonFields.h"
#include "SecretMask.h"
#include "VxWebModule.h"

#include "TlxTrace.h"

#include <cpprest/json.h>

#include <algorithm>
#include <cmath>
#include <typeinfo>

namespace VXWEB {

namespace {

const RedfishValueMap ENABLED{{"false", "disabled"}, {"true", "enabled"}};

} // namespace

const RedfishWordList RedfishPostWords{
    "POST",
    "Reload",
    "Blinking",
    "Online",
    "Start",
    "CreateGlobal",
    "CreateDedicated",
    "CreateAutoReplace",
    "RAIDType",
    "Import",
    "TRVKDrive.MakeOffline",
    "TRVKDrive.MakeOnline",
    "TRVKDrive.SetState",
    "TRVKDrive.StartRebuild",
    "TRVKDrive.StartCopyback",
    "TRVKDrive.CreateGlobalHotSpare",
    "TRVKVolume.Migrate",
    "TRVKVolume.OnlineCapacityExpansion",
    "TRVKVolume.StartMDC",
    "TRVKVolume.HealArray",
    "TRVKStorage.Reload",
};

const RedfishWordList RedfishPutWords{
    "PUT",
    "Suspend",
    "Pause",
    "MigrationRate",
    "BGIRate",
    "MDCRate",
    "MDCScheduleMode",
    "MDCAbortOnError",
    "PatrolRead",
    "PatrolReadRate",
    "ContinuousPatrolling",
    "PatrolReadDelayHour",
    "PatrolReadMaxDrives",
    "PatrolReadRecoverySupport",
    "PatrolReadSSDEnabled",
    "CopybackOnSMARTErrSupport",
    "CopybackOnSSDSMARTErrSupport",
    "AutoRebuildSupport",
    "RebuildRate",
    "CopybackSupport",
    "SpindownUnconfiguredDrive",
    "SpindownHotSpare",
    "SpindownDelayMin",
    "CoercionMode",
    "BIOSStatus",
    "BIOSContinueOnError",
    "PollingIntervalSec",
    "DevicesPerSpins",
    "SpinupDelaySec",
    "AutoFlushIntervalSec",
    "BootVolumeNumber",
    "SMARTPollingIntervalSec",
    "RebuildPriority",
    "SurfaceAnalysisPriority",
    "ParallelSurfaceScanCurrentCount",
    "DriveWriteCacheConfigured",
    "DriveWriteCacheUnconfigured",
    "DriveWriteCacheHBA",
    "Name",
    "AccessMode",
    "EmulationType",
    "DefaultWriteMode",
    "DefaultReadMode",
    "DefaultCacheMode",
    "DriveCacheMode",
    "TRVKVolume.SuspendMDC",
    "TaskSpeed",
    "TRVKDrive.ReplaceMissingDrive",
    "TRVKDrive.Replace",
};

const RedfishWordList RedfishPatchWords{"PATCH", "Resume", "TRVKVolume.ResumeMDC"};

const RedfishWordList RedfishDeleteWords{
    "DELETE",
    "Off",
    "Cancel",
    "Stop",
    "Delete",
    "Clear",
    "TRVKDrive.CancelRebuild",
    "TRVKDrive.DeleteHotSpare",
    "TRVKStorage.DeleteAllVolumes",
    "TRVKVolume.CancelMDC",
    "TRVKStorage.ClearPreservedCache",
    "TRVKVolume.ClearPreservedCache",
    "TRVKDrive.CancelCopyback",
    "TRVKDrive.ClearConfigurationMetaData",
};

const RedfishPropertyMap RedfishAdapterPropertyMap{
    {"MigrationRate", {"migrationrate", {}}},
    {"BGIRate", {"bgirate", {}}},
    {"MDCRate", {"mdcrate", {}}},
    {"MDCScheduleMode",
     {"mdcschedulemode",
      {{"Disable", "disabled"}, {"Sequential", "sequential"}, {"Concurrent", "concurrent"}}}},
    {"MDCAbortOnError", {"abortmdconerror", ENABLED}},
    {"ContinuousPatrolling", {"continuouspatrolling", {{"false", "no"}, {"true", "yes"}}}},
    {"PatrolRead",
     {"patrolreadmode",
      {{"Disabled", "disabled"}, {"Manual", "manual"}, {"Automatic", "automatic"}}}},
    {"PatrolReadRate", {"patrolreadrate", {}}},
    {"PatrolReadDelayHour", {"patrolreaddelay", {}}},
    {"PatrolReadMaxDrives", {"maxdiskcount", {}}},
    {"PatrolReadRecoverySupport", {"autorebuild", ENABLED}},
    {"PatrolReadSSDEnabled", {"patrolreadonssd", ENABLED}},
    {"CopybackOnSMARTErrSupport", {"copybackonsmarterror", ENABLED}},
    {"CopybackOnSSDSMARTErrSupport", {"copybackonssdsmarterror", ENABLED}},
    {"AutoRebuildSupport", {"autorebuild", ENABLED}},
    {"RebuildRate", {"rebuildrate", {}}},
    {"CopybackSupport", {"copyback", ENABLED}},
    {"SpindownUnconfiguredDrive", {"spindownunconfigureddisks", ENABLED}},
    {"SpindownHotSpare", {"spindownhotspares", ENABLED}},
    {"SpindownDelayMin", {"spindowndelay", {}}},
    {"CoercionMode",
     {"coercionmode", {{"None", "none"}, {"Coerce128MiB", "128MB"}, {"Coerce1GiB", "1GB"}}}},
    {"BIOSStatus", {"biosstatus", ENABLED}},
    {"BIOSContinueOnError",
     {"biosbootmode",
      {{"Stop on errors", "stoponerrors"},
       {"Pause on errors", "pauseonerrors"},
       {"Ignore errors", "ignoreerrors"},
       {"Safe mode on errors", "safemodeonerrors"}}}},
    {"SMARTPollingIntervalSec", {"smartpollinterval", {}}},
    {"DevicesPerSpins", {"spinupdrivecount", {}}},
    {"SpinupDelaySec", {"spinupdelay", {}}},
    {"AutoFlushIntervalSec", {"autoflushinterval", {}}},
    {"BootVolumeNumber", {"logicaldrivenumberforboot", {}}},
    {"RebuildPriority", {"rebuildpriority", {}}},
    {"SurfaceAnalysisPriority", {"surfaceanalysispriority", {}}},
    {"ParallelSurfaceScanCurrentCount", {"parallelsurfacescancurrentcount", {}}},
    {"DriveWriteCacheConfigured", {"drivewritecacheconfigured", {}}},
    {"DriveWriteCacheUnconfigured", {"drivewritecacheunconfigured", {}}},
    {"DriveWriteCacheHBA", {"drivewritecachehba", {}}},
};

const RedfishPropertyMap RedfishVolumePropertyMap{
    {"Name", {"name", {}}},
    {"AccessMode",
     {"defaultaccessmode",
      {{"ReadWrite", "readwrite"}, {"ReadOnly", "readonly"}, {"Blocked", "blocked"}}}},
    {"EmulationType",
     {"emulationtype", {{"Default", "default"}, {"None", "none"}, {"Force512e", "force512e"}}}},
    {"DefaultWriteMode",
     {"defaultwritemode",
      {{"AlwaysWriteBack", "alwayswriteback"},
       {"WriteBack", "writeback"},
       {"WriteThrough", "writethrough"}}}},
    // "Adaptive" keeps its capital letter: the core's logical-drive property takes it so.
    {"DefaultReadMode",
     {"defaultreadmode",
      {{"ReadAhead", "readahead"}, {"NoReadAhead", "noreadahead"}, {"Adaptive", "Adaptive"}}}},
    {"DefaultCacheMode", {"defaultcachemode", {{"Cached", "cached"}, {"Direct", "direct"}}}},
    {"DriveCacheMode", {"disk_cache_mode", {{"Enabled", "enabled"}, {"Disabled", "disabled"}}}},
    {"TaskSpeed", {"initializationmaxspeed", {}}},
};

const RedfishPropertyMap RedfishDriveStateMap{
    {"TRVKDrive.MakeOnline", {"online", {}}},
    {"TRVKDrive.MakeOffline", {"offline", {}}},
    {"Offline", {"offline", {}}},
    {"Online", {"online", {}}},
    {"Ready", {"ready", {}}},
    {"Missing", {"missing", {}}},
    {"ForceOffline", {"forceoffline", {}}},
};

const RedfishValueMap RedfishRaidLevelMap{
    {"RAID0", "0"}, {"RAID1", "1"}, {"RAID1E", "1e"}, {"RAID10", "10"},
    {"RAID5", "5"}, {"RAID6", "6"}, {"RAID50", "50"}, {"RAID60", "60"},
};
const RedfishValueMap RedfishReadModeMap{
    {"NoReadAhead", "no_read_ahead"}, {"ReadAhead", "read_ahead"}, {"Adaptive", "adaptive"}};
const RedfishValueMap RedfishWriteModeMap{{"WriteBack", "write_back"},
                                          {"AlwaysWriteBack", "always_write_back"},
                                          {"WriteThrough", "write_through"}};
const RedfishValueMap RedfishCacheModeMap{{"Cached", "cached"}, {"Directed", "direct"}};
const RedfishValueMap RedfishDriveCacheModeMap{
    {"Enabled", "enabled"}, {"Disabled", "disabled"}, {"Unchanged", "unchanged"}};
const RedfishValueMap RedfishInitModeMap{{"None", "no_initialization"},
                                         {"Normal", "normal_initialization"},
                                         {"Fast", "fast_initialization"}};
const RedfishValueMap RedfishParityInitMap{{"Normal", "rapid"}, {"Fast", "default"}};

namespace {

bool listHolds(const RedfishWordList& words, const std::string& text) {
    return std::find(words.begin(), words.end(), text) != words.end();
}

bool textHoldsAny(const RedfishWordList& words, const std::string& text) {
    return std::any_of(words.begin(), words.end(), [&](const std::string& word) {
        return text.find(word) != std::string::npos;
    });
}

std::string lastNonEmptySegment(const std::string& uri) {
    size_t end = uri.size();
    while (end > 0) {
        const size_t slash = uri.rfind('/', end - 1);
        const size_t start = slash == std::string::npos ? 0 : slash + 1;
        if (end > start)
            return uri.substr(start, end - start);
        if (slash == std::string::npos)
            break;
        end = slash;
    }
    return std::string();
}

void translateProperty(const RedfishPropertyMap& table, std::string& name,
                       std::optional<std::string>& value) {
    const auto row = table.find(name);
    if (row == table.end())
        return;
    name = row->second.first;
    if (!value)
        return;
    const auto internal = row->second.second.find(*value);
    if (internal != row->second.second.end())
        *value = internal->second;
}

// A word missing from its table ends the translation.
struct UnknownWord {};

const std::string& wordOf(const RedfishValueMap& table, const rapidjson::Value& value) {
    if (!value.IsString())
        throw web::json::json_exception("not a string");
    const auto found = table.find(value.GetString());
    if (found == table.end())
        throw UnknownWord();
    return found->second;
}

// The number cut toward zero as a signed 64-bit integer; std::bad_cast when it has none.
int64_t wholeBytes(const rapidjson::Value& value) {
    if (!value.IsNumber())
        throw web::json::json_exception("not a number");
    if (value.IsInt64())
        return value.GetInt64();
    const double d = value.GetDouble();
    if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0)
        throw std::bad_cast();
    return static_cast<int64_t>(std::trunc(d));
}

void setFlag(rapidjson::Document& result, const char* name, const std::string& word) {
    auto& allocator = result.GetAllocator();
    if (result.IsNull())
        result.SetObject();
    auto flags = result.FindMember("flags");
    if (flags == result.MemberEnd()) {
        result.AddMember("flags", rapidjson::Value(rapidjson::kObjectType), allocator);
        flags = result.FindMember("flags");
    }
    setJsonField(flags->value, allocator, name, word);
}

void translatePhysicalDisks(rapidjson::Document& result, const rapidjson::Value& disks) {
    auto& allocator = result.GetAllocator();
    if (!disks.IsArray())
        throw web::json::json_exception("not an array");
    rapidjson::Value ids(rapidjson::kArrayType);
    int span = 0;
    for (const auto& group : disks.GetArray()) {
        if (!group.IsObject())
            throw web::json::json_exception("not an object");
        for (const auto& member : group.GetObject()) {
            if (!member.value.IsArray())
                throw web::json::json_exception("not an array");
            ++span;
            for (const auto& drive : member.value.GetArray()) {
                if (!drive.IsNumber())
                    continue;
                // A drive number is never wrapped or cut: one that is not a 32-bit whole number
                // goes on as sent, and the creation's reader refuses it.
                if (drive.IsInt())
                    ids.PushBack(drive.GetInt(), allocator);
                else
                    ids.PushBack(rapidjson::Value(drive, allocator), allocator);
            }
        }
    }
    if (!ids.Empty())
        setJsonField(result, "pdIDs", ids);
    setJsonField(result, "span", span);
}

void translateMember(rapidjson::Document& result, const std::string& name,
                     const rapidjson::Value& value, int adapterNumber, int hostId) {
    if (name == "Name") {
        if (!value.IsString())
            throw web::json::json_exception("not a string");
        setFlag(result, "name", value.GetString());
    } else if (name == "RAIDType") {
        if (!value.IsString())
            throw web::json::json_exception("not a string");
        const auto found = RedfishRaidLevelMap.find(value.GetString());
        const std::string raid = found == RedfishRaidLevelMap.end() ? "" : found->second;
        // The empty code stays a string: the creation refuses it with its own message.
        if (result.IsNull())
            result.SetObject();
        result.AddMember("raid", rapidjson::Value(raid.c_str(), result.GetAllocator()),
                         result.GetAllocator());
    } else if (name == "PhysicalDisks") {
        translatePhysicalDisks(result, value);
    } else if (name == "OptimumIOSizeBytes") {
        setJsonField(result, "stripe", std::to_string(wholeBytes(value) / 1024) + "kb");
    } else if (name == "CapacityBytes") {
        const int64_t size = wholeBytes(value) / 1048576;
        if (result.IsNull())
            result.SetObject();
        result.RemoveMember("size");
        result.AddMember("size", rapidjson::Value(size), result.GetAllocator());
    } else if (name == "ReadMode") {
        setFlag(result, "read_mode", wordOf(RedfishReadModeMap, value));
    } else if (name == "WriteMode") {
        setFlag(result, "write_mode", wordOf(RedfishWriteModeMap, value));
    } else if (name == "CacheMode") {
        setFlag(result, "cache_mode", wordOf(RedfishCacheModeMap, value));
    } else if (name == "DriveCacheMode") {
        setFlag(result, "disk_cache_mode", wordOf(RedfishDriveCacheModeMap, value));
    } else if (name == "InitMode") {
        const RaidDataModels::Adapter adapter = getAdapter(adapterNumber, hostId);
        if (getControllerVendor(static_cast<uint64_t>(adapter.internalId)) == MICROSEMI_VENDOR_ID)
            setFlag(result, "parity_initialization_type", wordOf(RedfishParityInitMap, value));
        else
            setFlag(result, "init_mode", wordOf(RedfishInitModeMap, value));
    }
}

} // namespace

std::string getRedfishCrudMethod(const std::string& uri, const std::string& data,
                                 const std::string& crud) {
    static const std::pair<const RedfishWordList*, const char*> methods[] = {
        {&RedfishPostWords, "POST"},
        {&RedfishPutWords, "PUT"},
        {&RedfishPatchWords, "PATCH"},
        {&RedfishDeleteWords, "DELETE"},
    };
    const std::string last = lastNonEmptySegment(uri);
    if (!last.empty())
        for (const auto& [words, method] : methods)
            if (listHolds(*words, last))
                return method;
    for (const std::string* text : {&data, &crud})
        for (const auto& [words, method] : methods)
            if (textHoldsAny(*words, *text))
                return method;
    return "UNKNOWN";
}

void translateRedfishAdapterProperty(std::string& name, std::optional<std::string>& value) {
    translateProperty(RedfishAdapterPropertyMap, name, value);
}

void translateRedfishVolumeProperty(std::string& name, std::optional<std::string>& value) {
    translateProperty(RedfishVolumePropertyMap, name, value);
}

void translateRedfishDriveState(const std::string& word, std::string& out) {
    const auto found = RedfishDriveStateMap.find(word);
    if (found != RedfishDriveStateMap.end())
        out = found->second.first;
}

rapidjson::Document translateRedfishLogicalDrive(const std::string& source, int adapterNumber,
                                                 int hostId) {
    rapidjson::Document result;
    try {
        rapidjson::Document parsed;
        const bool read = readJsonText(source, parsed) == JsonText::READ;
        TLX_TRACE(TRC_REST, "translateRedfishLogicalDrive ENTER, src = %s",
                  read ? maskedBodyText(parsed, "").c_str() : "(not JSON)");
        if (!read || !parsed.IsObject())
            throw web::json::json_exception("not an object");
        std::vector<const rapidjson::Value::Member*> members;
        for (const auto& member : parsed.GetObject())
            members.push_back(&member);
        std::stable_sort(members.begin(), members.end(), [](const auto* a, const auto* b) {
            return std::string(a->name.GetString()) < std::string(b->name.GetString());
        });
        for (const auto* member : members)
            translateMember(result, member->name.GetString(), member->value, adapterNumber, hostId);
    } catch (const web::json::json_exception&) {
        TLX_TRACE(TRC_REST, "translateRedfishLogicalDrive web::json::json_exception exception!");
    } catch (const std::bad_cast&) {
        TLX_TRACE(TRC_REST, "translateRedfishLogicalDrive std::bad_cast exception!");
    } catch (...) {
        TLX_TRACE(TRC_REST, "translateRedfishLogicalDrive unknown exception!");
    }
    TLX_TRACE(TRC_REST, "translateRedfishLogicalDrive LEAVE");
    return result;
}

} // namespace VXWEB
