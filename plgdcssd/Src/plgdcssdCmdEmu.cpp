// The tool layer: the SSD data-centre tool run as a child process with an argument vector (no
// shell, with a time-out), its JSON output accepted strictly and read into the drive records.
#include "plgdcssd.h"

#include "Linux/TlxxProcess_Linux.h"
#include "TlxTrace.h"

#include <rapidjson/error/en.h>

#include <cctype>
#include <cstdio>
#include <sstream>

namespace NAMESPACE_plgdcssd {

namespace Tool {

namespace {

using rapidjson::Value;

constexpr const char* NO_DEVICE = "No device selected";

// Whether name begins with prefix, ignoring the case of ASCII letters.
bool BeginsNoCase(const char* name, std::size_t length, std::string_view prefix) {
    if (length < prefix.size()) {
        return false;
    }
    for (std::size_t i = 0; i < prefix.size(); ++i) {
        if (std::tolower(static_cast<unsigned char>(name[i])) !=
            std::tolower(static_cast<unsigned char>(prefix[i]))) {
            return false;
        }
    }
    return true;
}

bool BeginsNoCase(const Value& name, std::string_view prefix) {
    return BeginsNoCase(name.GetString(), name.GetStringLength(), prefix);
}

bool EqualsNoCase(const Value& name, std::string_view text) {
    return name.GetStringLength() == text.size() && BeginsNoCase(name, text);
}

const Value* Find(const Value& object, const char* key) {
    const auto member = object.FindMember(key);
    return member == object.MemberEnd() ? nullptr : &member->value;
}

void TraceNumber(const char* key, std::int64_t value) {
    TLX_TRACE(TRC_ENTRY, "Name: %s, Value: (%d)", key, value);
}
void TraceText(const char* key, const std::string& value) {
    TLX_TRACE(TRC_ENTRY, "Name: %s, Value: (%s)", key, value);
}

// Readers of one key of a kind into a field: the field is left alone when the key is missing or of
// another kind.
void Text(const Value& object, const char* key, std::string& field) {
    if (const Value* value = Find(object, key); value != nullptr && value->IsString()) {
        field.assign(value->GetString(), value->GetStringLength());
        TraceText(key, field);
    }
}
void Flag(const Value& object, const char* key, bool& field) {
    if (const Value* value = Find(object, key); value != nullptr && value->IsBool()) {
        field = value->GetBool();
        TraceText(key, field ? "true" : "false");
    }
}
template <class Field>
void Integer(const Value& object, const char* key, Field& field) {
    if (const Value* value = Find(object, key); value != nullptr && value->IsInt()) {
        field = static_cast<Field>(value->GetInt());
        TraceNumber(key, value->GetInt());
    }
}
void IntegerText(const Value& object, const char* key, std::string& field) {
    if (const Value* value = Find(object, key); value != nullptr && value->IsInt()) {
        field = std::to_string(value->GetInt());
        TraceText(key, field);
    }
}
void Unsigned(const Value& object, const char* key, std::uint32_t& field) {
    if (const Value* value = Find(object, key); value != nullptr && value->IsUint()) {
        field = value->GetUint();
        TraceNumber(key, field);
    }
}
void Unsigned64(const Value& object, const char* key, std::uint64_t& field) {
    if (const Value* value = Find(object, key); value != nullptr && value->IsUint64()) {
        field = value->GetUint64();
        TraceNumber(key, static_cast<std::int64_t>(field));
    }
}
void Counter(const Value& object, const char* key, std::uint64_t& field) {
    if (const Value* value = Find(object, key); value != nullptr && value->IsString()) {
        const std::string text(value->GetString(), value->GetStringLength());
        if (ReadHexCounter(text, field)) {
            TraceText(key, text);
        } else {
            TLX_TRACE(TRC_ENTRY, "Name: %s, Value: (%s) is no 64-bit hexadecimal number", key,
                      text);
        }
    }
}

// The six model-number beginnings of the drives the plugin manages.
constexpr std::string_view MODEL_PREFIXES[] = {"DUVUZ SSDPE2", "DUVUZ SSDPED", "DUVUZ SSDPEC",
                                               "DUVUZ SSDPE7", "DUVUZ SSDPEY", "DUVUZ SSDPEL"};
constexpr std::size_t MODEL_PREFIX_LENGTH = 12;

CMDEMU_DRIVE_INFO ReadDrive(const Value& object) {
    CMDEMU_DRIVE_INFO drive;
    Integer(object, "Index", drive.Index);
    Text(object, "Bootloader", drive.Bootloader);
    Text(object, "ControllerDescription", drive.ControllerDescription);
    Flag(object, "ControllerIDEMode", drive.ControllerIDEMode);
    Text(object, "ControllerManufacturer", drive.ControllerManufacturer);
    Text(object, "ControllerService", drive.ControllerService);
    Text(object, "DevicePath", drive.DevicePath);
    Text(object, "DeviceStatus", drive.DeviceStatus);
    Text(object, "DriverDescription", drive.DriverDescription);
    IntegerText(object, "DriverMajorVersion", drive.DriverMajorVersion);
    Text(object, "DriverManufacturer", drive.DriverManufacturer);
    IntegerText(object, "DriverMinorVersion", drive.DriverMinorVersion);
    Text(object, "ErrorString", drive.ErrorString);
    Text(object, "Firmware", drive.Firmware);
    Integer(object, "LBAFormat", drive.LBAFormat);
    Text(object, "ProductFamily", drive.ProductFamily);
    Unsigned64(object, "MaximumLBA", drive.MaximumLBA);
    Text(object, "ModelNumber", drive.ModelNumber);
    if (const Value* value = Find(object, "NativeMaxLBA")) {
        drive.NativeMaxLBA = value->IsUint64() ? value->GetUint64() : 0;
        TraceNumber("NativeMaxLBA", static_cast<std::int64_t>(drive.NativeMaxLBA));
    }
    Unsigned(object, "NumLBAFormats", drive.NumLBAFormats);
    Unsigned(object, "NVMePowerState", drive.NVMePowerState);
    Unsigned64(object, "PhysicalSize", drive.PhysicalSize);
    Text(object, "PowerGovernorMode", drive.PowerGovernorMode);
    Unsigned(object, "SectorSize", drive.SectorSize);
    Text(object, "SerialNumber", drive.SerialNumber);
    Unsigned(object, "TempThreshold", drive.TempThreshold);
    return drive;
}

bool Managed(const CMDEMU_DRIVE_INFO& drive) {
    if (drive.Index == -1 || drive.ModelNumber.size() < MODEL_PREFIX_LENGTH) {
        return false;
    }
    const std::string_view beginning(drive.ModelNumber.data(), MODEL_PREFIX_LENGTH);
    for (const std::string_view prefix : MODEL_PREFIXES) {
        if (beginning == prefix) {
            return true;
        }
    }
    return false;
}

// The root members of a page that stand for it: objects whose name begins with one of the forms.
template <class Read>
void ForEachSection(const rapidjson::Document& document,
                    std::initializer_list<std::string_view> forms, Read read) {
    for (const auto& member : document.GetObject()) {
        if (!member.value.IsObject()) {
            continue;
        }
        for (const std::string_view form : forms) {
            if (BeginsNoCase(member.name, form)) {
                read(member.value);
                break;
            }
        }
    }
}

} // namespace

std::string PageArguments(std::int32_t page, std::int32_t index) {
    const char* format = nullptr;
    switch (page) {
    case PAGE_SMART_HEALTH:
        format = "show -o json -intelssd %d -nvmelog SmartHealthInfo";
        break;
    case PAGE_TEMPERATURE:
        format = "show -o json -intelssd %d -nvmelog TemperatureStatistics";
        break;
    case PAGE_SMART_ATTRIBUTES:
        format = "show -o json -smart -intelssd %d";
        break;
    case PAGE_INFORMATION:
        format = "show -all -o json -intelssd %d";
        break;
    default:
        return {};
    }
    char text[96];
    std::snprintf(text, sizeof text, format, static_cast<int>(index));
    return text;
}

// An output whose root is no object is refused as well: nothing could be read from it, and a
// listing that says nothing must not count as a machine without drives.
bool Accept(const std::string& output, bool rejectNoDevice, rapidjson::Document& document) {
    if (output.empty() || (rejectNoDevice && output.find(NO_DEVICE) != std::string::npos)) {
        return false;
    }
    // The parser takes a NUL byte for the end of the text; what follows it would go unseen.
    if (output.find('\0') != std::string::npos) {
        return false;
    }
    document.Parse(output.data(), output.size());
    if (document.HasParseError()) {
        TLX_TRACE(TRC_ENTRY, "JSON error at %d: %s", static_cast<int>(document.GetErrorOffset()),
                  rapidjson::GetParseError_En(document.GetParseError()));
        return false;
    }
    return document.IsObject();
}

PI::_ERROR_CODE ReadDriveList(const rapidjson::Document& document,
                              std::vector<CMDEMU_DRIVE_INFO>& drives) {
    drives.clear();
    for (const auto& member : document.GetObject()) {
        if (!member.value.IsObject() ||
            !(BeginsNoCase(member.name, "Duvuz SSD") ||
              BeginsNoCase(member.name, "Duvuz Optane")) ||
            member.value.HasMember("RSTeDiskId")) {
            continue;
        }
        CMDEMU_DRIVE_INFO drive = ReadDrive(member.value);
        if (const Value* index = Find(member.value, "Index"); index != nullptr && index->IsInt()) {
            drive.Number = drives.size() + 1;
        }
        if (drive.ProductFamily == "Duvuz SSD") {
            drive.ProductFamily = "Duvuz Optane(TM) SSD DC P4800X Series";
        }
        if (!Managed(drive)) {
            continue;
        }
        if (drive.NativeMaxLBA != 0) {
            drive.PhysicalSize = drive.NativeMaxLBA * drive.SectorSize;
        }
        drives.push_back(drive);
    }
    return drives.empty() ? PI::ERR_NO_SUPPORTED_HARDWARE : PI::ERR_SUCCESS;
}

void ReadPage(std::int32_t page, const rapidjson::Document& document, CMDEMU_HEALTH_INFO& health) {
    switch (page) {
    case PAGE_SMART_HEALTH:
        ForEachSection(
            document,
            {"SMART and Health Information", "NVMeLog2", "NVMeLog SMART and Health Information"},
            [&health](const Value& section) {
                Integer(section, "Critical Warnings", health.CriticalWarnings);
                Flag(section, "Available Spare Space has fallen below the threshold",
                     health.SpareBelowThreshold);
                Flag(section, "Device reliability has degraded", health.ReliabilityDegraded);
                Flag(section, "Media is in a read-only mode", health.ReadOnly);
                Flag(section, "Volatile memory backup device has failed",
                     health.VolatileBackupFailed);
                Integer(section,
                        "Available Spare Normalized percentage of the remaining spare "
                        "capacity available",
                        health.AvailableSpare);
                Integer(section, "Available Spare Threshold Percentage",
                        health.AvailableSpareThreshold);
                Integer(section, "Percentage Used", health.PercentageUsed);
                Counter(section, "Data Units Read", health.DataUnitsRead);
                Counter(section, "Data Units Written", health.DataUnitsWritten);
                Counter(section, "Power On Hours", health.PowerOnHours);
                Counter(section, "Media Errors", health.MediaErrors);
            });
        break;
    case PAGE_TEMPERATURE:
        ForEachSection(document, {"Temp Statistics", "NVMeLog197", "NVMeLog Temp Statistics"},
                       [&health](const Value& section) {
                           Integer(section, "Current Temperature", health.CurrentTemperature);
                           Integer(section, "Estimated offset in Celsius",
                                   health.TemperatureOffset);
                       });
        break;
    case PAGE_SMART_ATTRIBUTES:
        ForEachSection(document, {"SMART Attributes"}, [&health](const Value& section) {
            for (const auto& attribute : section.GetObject()) {
                if (!attribute.value.IsObject()) {
                    continue;
                }
                if (EqualsNoCase(attribute.name, "EA")) {
                    Unsigned64(attribute.value, "Normalized", health.ThrottleNormalized);
                } else if (EqualsNoCase(attribute.name, "AD")) {
                    Unsigned64(attribute.value, "Normalized", health.WearNormalized);
                }
            }
        });
        break;
    case PAGE_INFORMATION:
        for (const auto& member : document.GetObject()) {
            if (member.value.IsObject()) {
                Unsigned64(member.value, "PhysicalSize", health.PhysicalSize);
            }
        }
        break;
    default:
        break;
    }
}

void AddTemperatureLevels(CMDEMU_HEALTH_INFO& health) {
    const std::int64_t temperature = static_cast<std::int64_t>(health.CurrentTemperature) -
                                     static_cast<std::int64_t>(health.TemperatureOffset);
    if (temperature >= 84) {
        health.CriticalWarnings |= WARN_TEMPERATURE_ERROR | WARN_MAXIMUM_THROTTLING;
    } else if (temperature >= 80) {
        health.CriticalWarnings |= WARN_TEMPERATURE_ERROR | WARN_PARTIAL_THROTTLING;
    } else if (temperature >= 78) {
        health.CriticalWarnings |= WARN_TEMPERATURE;
    }
}

std::string ReadVersion(const rapidjson::Document& document) {
    for (const auto& member : document.GetObject()) {
        if (!member.value.IsObject() || !EqualsNoCase(member.name, "Version Information")) {
            continue;
        }
        std::string version;
        Text(member.value, "Version", version);
        return version;
    }
    return {};
}

bool ReadHexCounter(const std::string& text, std::uint64_t& value) {
    std::size_t at = 0;
    while (at < text.size() && std::isspace(static_cast<unsigned char>(text[at]))) {
        ++at;
    }
    if (text.size() - at > 2 && text[at] == '0' && (text[at + 1] == 'x' || text[at + 1] == 'X')) {
        at += 2;
    }
    if (at == text.size()) {
        return false;
    }
    std::uint64_t number = 0;
    for (; at < text.size(); ++at) {
        const auto c = static_cast<unsigned char>(text[at]);
        if (!std::isxdigit(c)) {
            return false;
        }
        if (number >> 60 != 0) {
            return false; // a fifth nibble beyond 64 bits
        }
        number = number << 4 |
                 static_cast<std::uint64_t>(std::isdigit(c) ? c - '0' : std::tolower(c) - 'a' + 10);
    }
    value = number;
    return true;
}

} // namespace Tool

bool IPLUGINAPI_IMPL::RunTool(const std::string& arguments, std::string& output) {
    output.clear();
    TLXX::Platform::CCommandLine commandLine;
    std::istringstream words(arguments);
    for (std::string word; words >> word;) {
        commandLine.m_Arguments.push_back(word);
    }
    TLX_TRACE(TRC_ENTRY, "TLXX::CSystem::ExecuteCommand start: %s %s", m_ToolPath, arguments);
    int exitCode = 0;
    const bool started = TLXX::Platform::RunProgram(
        m_ToolPath, commandLine, m_ToolTimeout,
        [&output](const char* data, std::size_t size) { output.append(data, size); }, exitCode);
    TLX_TRACE(TRC_ENTRY, "TLXX::CSystem::ExecuteCommand returned with %d", started ? 1 : 0);
    if (!started) {
        return false;
    }
    if (exitCode == TLXX::Platform::EXIT_CODE_TIMED_OUT) {
        // Whatever a tool that was killed printed is not its answer.
        TLX_TRACE(TRC_ENTRY, "The tool did not end within %d ms", m_ToolTimeout.count());
        output.clear();
        return true;
    }
    const std::size_t end = output.find_last_not_of(" \t\r\n\f\v");
    output.erase(end == std::string::npos ? 0 : end + 1);
    return true;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetAdaptersInfo() {
    std::string output;
    if (!RunTool(Tool::LIST_ARGUMENTS, output)) {
        m_ListingFailure = "the drive listing could not be run";
        return PI::ERR_COMMAND_ERROR;
    }
    rapidjson::Document document;
    if (!Tool::Accept(output, false, document)) {
        m_ListingFailure = output.empty() ? "the drive listing printed nothing"
                                          : "the drive listing does not parse";
        return PI::ERR_COMMAND_ERROR;
    }
    return Tool::ReadDriveList(document, m_DriveInfos);
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetLogPage(std::int32_t index, std::int32_t page,
                                            rapidjson::Document& document) {
    const std::string arguments = Tool::PageArguments(page, index);
    if (arguments.empty()) {
        return PI::ERR_INVALID_PARAMETER;
    }
    std::string output;
    if (!RunTool(arguments, output) || !Tool::Accept(output, true, document)) {
        return PI::ERR_COMMAND_ERROR;
    }
    return PI::ERR_SUCCESS;
}

PI::_ERROR_CODE IPLUGINAPI_IMPL::GetLogPageInformation(std::int32_t index,
                                                       CMDEMU_HEALTH_INFO& health) {
    TLX_TRACE(TRC_ENTRY, "GetLogPageInformation: begin");
    rapidjson::Document document;
    for (const std::int32_t page :
         {PAGE_SMART_HEALTH, PAGE_TEMPERATURE, PAGE_SMART_ATTRIBUTES, PAGE_INFORMATION}) {
        const PI::_ERROR_CODE result = GetLogPage(index, page, document);
        if (result != PI::ERR_SUCCESS) {
            return result;
        }
        Tool::ReadPage(page, document, health);
        if (page == PAGE_TEMPERATURE) {
            health.WearNormalized = 100;
        }
    }
    Tool::AddTemperatureLevels(health);
    TLX_TRACE(TRC_ENTRY, "GetLogPageInformation: end");
    return PI::ERR_SUCCESS;
}

void IPLUGINAPI_IMPL::GetVersion(std::string& version) {
    version.clear();
    std::string output;
    rapidjson::Document document;
    if (RunTool(Tool::VERSION_ARGUMENTS, output) && Tool::Accept(output, true, document)) {
        version = Tool::ReadVersion(document);
    }
}

} // namespace NAMESPACE_plgdcssd
