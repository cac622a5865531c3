// The shared helpers of the plug-in interface (see PiPluginHelper.h for each rule).
#include "PiPluginHelper.h"

#include "DriveMakerList.h"
#include "KnownReadings.h"
#include "OperationNameMap.h"
#include "TlxLanguage.h"

#include <rapidjson/stringbuffer.h>
#include <rapidjson/writer.h>

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <ctime>
#include <iterator>
#include <limits>
#include <optional>
#include <string_view>

namespace PI {

namespace {

std::string EnglishText(std::int32_t id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text, true);
    return text;
}

std::string Trimmed(std::string_view text) {
    const auto blank = [](char c) { return std::isspace(static_cast<unsigned char>(c)) != 0; };
    while (!text.empty() && blank(text.front())) {
        text.remove_prefix(1);
    }
    while (!text.empty() && blank(text.back())) {
        text.remove_suffix(1);
    }
    return std::string(text);
}

// The catalogue text with its inserts filled (FillPlaceHolders).
std::string Describe(const CEvent& event) {
    return CPluginHelper::FillPlaceHolders(EnglishText(event.GetMessageA()), event);
}

std::string LocalDateTime(std::uint64_t milliseconds) {
    const std::time_t seconds = static_cast<std::time_t>(milliseconds / 1000);
    std::tm parts{};
    localtime_r(&seconds, &parts);
    char text[32];
    std::strftime(text, sizeof text, "%Y-%m-%d %H:%M:%S", &parts);
    return text;
}

const char* SeverityName(std::int32_t severity) {
    switch (severity) {
    case SEVERITY_INFORMATION:
        return "Information";
    case SEVERITY_WARNING:
        return "Warning";
    case SEVERITY_ERROR:
        return "Error";
    default:
        return "Debug";
    }
}

using JsonWriter = rapidjson::Writer<rapidjson::StringBuffer>;

void WriteIntList(JsonWriter& json, const char* name, const std::vector<int>& values) {
    json.Key(name);
    json.StartArray();
    for (int value : values) {
        json.Int(value);
    }
    json.EndArray();
}

void WriteValue(JsonWriter& json, const CProperty& property) {
    switch (property.GetType()) {
    case TYPE_STRING: {
        std::string text;
        property.GetValue(text);
        if (property.GetSubType() != SUBTYPE_PASSWORD) {
            json.Key("Value");
            json.String(text.c_str(), static_cast<rapidjson::SizeType>(text.size()));
        }
        break;
    }
    case TYPE_CHOICE: {
        int value = 0;
        std::vector<int> choices;
        property.GetValue(value, choices);
        json.Key("Value");
        json.Int(value);
        WriteIntList(json, "Choices", choices);
        break;
    }
    case TYPE_BOOLEAN: {
        bool value = false;
        property.GetValue(value);
        json.Key("Value");
        json.Bool(value);
        break;
    }
    case TYPE_LONG: {
        std::uint64_t value = 0;
        property.GetValue(value);
        json.Key("Value");
        json.Uint64(value);
        break;
    }
    case TYPE_SIGNED_LONG: {
        std::int64_t value = 0;
        property.GetValue(value);
        json.Key("Value");
        json.Int64(value);
        break;
    }
    case TYPE_RANGE: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        property.GetValue(value, minimum, maximum, step);
        json.Key("Value");
        json.Int(value);
        json.Key("Minimum");
        json.Int(minimum);
        json.Key("Maximum");
        json.Int(maximum);
        json.Key("Step");
        json.Int(step);
        break;
    }
    case TYPE_MULTIPLE_CHOICE: {
        std::vector<int> values, choices;
        property.GetValue(values, choices);
        WriteIntList(json, "Value", values);
        WriteIntList(json, "Choices", choices);
        break;
    }
    case TYPE_FLOAT: {
        float value = 0;
        property.GetValue(value);
        json.Key("Value");
        json.Double(value);
        break;
    }
    case TYPE_MULTI_LONG: {
        std::vector<std::uint64_t> values;
        property.GetValue(values);
        json.Key("Value");
        json.StartArray();
        for (std::uint64_t value : values) {
            json.Uint64(value);
        }
        json.EndArray();
        break;
    }
    case TYPE_MULTI_STRING: {
        std::vector<std::string> values;
        std::uint64_t selection = 0;
        property.GetValue(values, selection);
        json.Key("Value");
        json.StartArray();
        for (const std::string& value : values) {
            json.String(value.c_str(), static_cast<rapidjson::SizeType>(value.size()));
        }
        json.EndArray();
        json.Key("Selection");
        json.Uint64(selection);
        break;
    }
    default:
        break;
    }
}

std::string PropertiesJSON(const std::vector<CProperty>& properties, bool settableOnly) {
    rapidjson::StringBuffer buffer;
    JsonWriter json(buffer);
    json.StartArray();
    for (const CProperty& property : properties) {
        if (settableOnly && !property.GetIsSettable()) {
            continue;
        }
        json.StartObject();
        json.Key("ID");
        json.Int(property.GetID());
        json.Key("Type");
        json.Int(property.GetType());
        WriteValue(json, property);
        json.EndObject();
    }
    json.EndArray();
    return buffer.GetString();
}

bool IsSsd(std::int32_t mediaType) {
    return mediaType == VAL_SSD;
}

} // namespace

CProperty CPluginHelper::GenerateCProperty(const _PROPERTY_DESCRIPTION& description) {
    CProperty property(description.PropertyID, false);
    property.SetHelpPathID(description.HelpPathID);
    property.SetIconPathID(description.IconPathID);
    property.SetConfirmationType(description.ConfirmationType);
    property.SetSupportedClients(static_cast<std::uint32_t>(description.SupportedClients));
    property.SetType(description.Type);
    property.SetUnits(description.Units);
    property.SetIsStatic(description.IsStatic != 0);
    return property;
}

COperation CPluginHelper::GenerateCOperation(const _OPERATION_DESCRIPTION& description) {
    COperation operation;
    operation.SetID(description.OperationID);
    operation.SetNlsID(description.OperationID);
    operation.SetParameterType(description.ParameterType);
    operation.SetAccessType(description.AccessType);
    operation.SetJobType(description.JobType);
    operation.SetActionType(description.ActionType);
    operation.SetIntervalStartable(description.IntervalStartable);
    operation.SetSupportedClients(static_cast<std::uint32_t>(description.SupportedClients));
    operation.SetConfirmationType(description.ConfirmationType);
    operation.SetConfirmationID(description.ConfirmationID);
    return operation;
}

std::string CPluginHelper::GetOperationsJSON(const std::vector<COperation>& operations,
                                             const std::function<_ERROR_CODE(COperation&)>& check,
                                             bool withTasks) {
    std::vector<std::pair<std::string_view, bool>> entries;
    std::vector<bool> startable;
    for (const COperation& operation : operations) {
        COperation checked = operation;
        entries.emplace_back(OperationNameMap[operation.GetID()], check(checked) == ERR_SUCCESS);
        startable.push_back(operation.GetIntervalStartable());
    }
    rapidjson::StringBuffer buffer;
    JsonWriter json(buffer);
    const auto list = [&](const char* name, bool tasksOnly) {
        json.Key(name);
        json.StartArray();
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (tasksOnly && !startable[i]) {
                continue;
            }
            json.StartObject();
            json.Key("name");
            json.String(entries[i].first.data(),
                        static_cast<rapidjson::SizeType>(entries[i].first.size()));
            json.Key("possible");
            json.Bool(entries[i].second);
            json.EndObject();
        }
        json.EndArray();
    };
    json.StartObject();
    list("operations", false);
    if (withTasks) {
        list("tasks", true);
    }
    json.EndObject();
    return buffer.GetString();
}

bool CPluginHelper::IsAdapterType(std::int32_t objectType) {
    switch (objectType) {
    case OBJ_SCSI_ADAPTER:
    case OBJ_PATA_ADAPTER:
    case OBJ_SATA_ADAPTER:
    case OBJ_SAS_ADAPTER:
    case OBJ_SOFT_ADAPTER:
    case OBJ_PCIE_ADAPTER:
    case OBJ_NETWORK_ADAPTER:
    case OBJ_FC_ADAPTER:
    case OBJ_USB_ADAPTER:
        return true;
    default:
        return false;
    }
}

std::string CPluginHelper::GenXMLNodeConformantString(const std::string& text) {
    static constexpr std::string_view removed = " #()./:<=>";
    std::string out;
    std::copy_if(text.begin(), text.end(), std::back_inserter(out),
                 [](char c) { return removed.find(c) == std::string_view::npos; });
    return out;
}

bool CPluginHelper::MatchNLS(const std::string& text, std::int32_t id, bool name) {
    const std::string english = EnglishText(id);
    return text == (name ? GenXMLNodeConformantString(english) : english);
}

bool CPluginHelper::OptionStrings(const std::string& text, std::string& first,
                                  std::string& second) {
    static constexpr std::string_view dropped = "._[]()-";
    first.clear();
    second.clear();
    for (char c : text) {
        if (dropped.find(c) != std::string_view::npos) {
            continue;
        }
        if (c == ' ' || c == '/') {
            first += '_';
            continue;
        }
        const char lower = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
        first += lower;
        second += lower;
    }
    return true;
}

std::string CPluginHelper::FillPlaceHolders(const std::string& text, const CEvent& event) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%' || i + 1 == text.size() || text[i + 1] < '1' || text[i + 1] > '6') {
            out += text[i];
            continue;
        }
        const std::string& value = event.GetPlaceHolder(text[i + 1] - '0');
        ++i;
        if (!Trimmed(value).empty()) {
            out += value;
        } else if (!out.empty() && out.back() == ' ') {
            // An insert without text goes with the blank that set it apart.
            out.pop_back();
        }
    }
    return out;
}

std::vector<std::pair<std::string, std::string>>
CPluginHelper::StringifyEventMessage(const CEvent& event) {
    std::string placeholders;
    for (int n = 1; n <= 6; ++n) {
        if (n > 1) {
            placeholders += '|';
        }
        placeholders += event.GetPlaceHolder(n);
    }
    return {
        {"EventID", std::to_string(event.GetMessageA())},
        {"Host", event.GetHostName()},
        {"Source", event.GetSource()},
        {"Timestamp", std::to_string(event.GetTimeStamp())},
        {"Datetime", LocalDateTime(event.GetTimeStamp())},
        {"Severity", SeverityName(event.GetSeverity())},
        {"Description", Describe(event)},
        {"Placeholders", placeholders},
        {"SequenceNumber", std::to_string(event.GetSequenceNumber())},
        {"ObjectID", std::to_string(event.GetID())},
        {"Details", event.GetDetails()},
    };
}

std::string CPluginHelper::GetSettablePropertiesJSON(const std::vector<CProperty>& properties) {
    return PropertiesJSON(properties, true);
}

std::string CPluginHelper::GetPropertiesJSON(const std::vector<CProperty>& properties) {
    return PropertiesJSON(properties, false);
}

_ICONPATH_ID CPluginHelper::GetPDStatusIcon(std::int32_t status, std::int32_t mediaType) {
    const bool ssd = IsSsd(mediaType);
    switch (status) {
    case VAL_OPERATIONAL:
        return ssd ? 24201 : 24093;
    case VAL_FAILED:
        return ssd ? 24177 : 24074;
    case VAL_AVAILABLE_SMART:
        return ssd ? 24189 : 24115;
    default:
        return ssd ? 24183 : 24081;
    }
}

bool CPluginHelper::ValidatePasswordStrength(const std::string& text) {
    constexpr size_t MINIMUM_LENGTH = 8;
    constexpr size_t MAXIMUM_LENGTH = 32;
    if (text.size() < MINIMUM_LENGTH || text.size() > MAXIMUM_LENGTH)
        return false;
    bool lower = false, upper = false, digit = false, other = false;
    for (char c : text) {
        const unsigned char byte = static_cast<unsigned char>(c);
        if (byte < 0x21 || byte > 0x7E)
            return false;
        lower = lower || (byte >= 'a' && byte <= 'z');
        upper = upper || (byte >= 'A' && byte <= 'Z');
        digit = digit || (byte >= '0' && byte <= '9');
        other = other || !std::isalnum(byte);
    }
    return lower + upper + digit + other >= 3;
}

_ERROR_CODE CPluginHelper::ValidatePhysicalDriveCombination(bool typeMix, bool ssdTypeMix,
                                                            bool ssdHddMix, bool sedMix,
                                                            std::int32_t referenceType,
                                                            std::int32_t referenceMediaType,
                                                            bool referenceSed, std::int32_t type,
                                                            std::int32_t mediaType, bool sed) {
    if (IsSsd(referenceMediaType) != IsSsd(mediaType) && !ssdHddMix) {
        return ERR_NO_MIX_OF_DIFFERENT_MEDIA_TYPES_IN_LD;
    }
    if (referenceType != type) {
        const bool allowed =
            IsSsd(referenceMediaType) && IsSsd(mediaType) ? ssdTypeMix || typeMix : typeMix;
        if (!allowed) {
            return ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_LD;
        }
    }
    if (referenceSed != sed && !sedMix) {
        return ERR_NO_MIX_OF_DIFFERENT_TYPES_IN_LD;
    }
    return ERR_SUCCESS;
}

namespace {

// Whether two words have the same letters, without regard to case.
bool SameLetters(std::string_view a, std::string_view b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
               return std::toupper(static_cast<unsigned char>(x)) ==
                      std::toupper(static_cast<unsigned char>(y));
           });
}

} // namespace

void CPluginHelper::SplitSATAModelName(const std::string& model, std::string& vendor,
                                       std::string& product) {
    const std::string text = Trimmed(model);
    const std::size_t blank = text.find_first_of(" \t");
    const std::string_view word =
        std::string_view(text).substr(0, blank == std::string::npos ? 0 : blank);
    const bool maker = std::any_of(
        std::begin(DriveMakerList::SataMakerWords), std::end(DriveMakerList::SataMakerWords),
        [&](std::string_view known) { return !word.empty() && SameLetters(word, known); });
    if (!maker) {
        vendor.clear();
        product = text;
        return;
    }
    vendor = Trimmed(word);
    product = Trimmed(std::string_view(text).substr(blank));
}

const DriveModelList::DriveModel* CPluginHelper::findLifeTimeProp(const std::string& product) {
    if (product.empty()) {
        return nullptr;
    }
    for (const DriveModelList::DriveModel& entry : DriveModelList::Sata) {
        const std::string_view key =
            entry.model.substr(0, static_cast<std::size_t>(entry.matchLength));
        if (!key.empty() && product.find(key) != std::string::npos) {
            return &entry;
        }
    }
    return nullptr;
}

bool CPluginHelper::ComputeRemainingLifeTime(std::uint64_t powerOnHours, std::uint64_t bytesWritten,
                                             std::int32_t percentageUsed,
                                             std::uint64_t ratedEnduranceTB,
                                             std::int64_t& remainingHours) {
    double used = std::clamp(percentageUsed, 0, 100);
    if (ratedEnduranceTB > 1) {
        const double byWrites = static_cast<double>(bytesWritten) * 100.0 /
                                (static_cast<double>(ratedEnduranceTB) * 1e12);
        used = std::max(used, byWrites);
    }
    if (powerOnHours == 0 || used <= 0.0) {
        return false;
    }
    if (used >= 100.0) {
        remainingHours = 0;
        return true;
    }
    remainingHours =
        static_cast<std::int64_t>(static_cast<double>(powerOnHours) * (100.0 - used) / used);
    return true;
}

bool CPluginHelper::ConvertBytesToOtherUnit(std::uint64_t bytes, float& value,
                                            std::int32_t& units) {
    static constexpr std::int32_t unitOfPower[] = {UNITS_BYTE,     UNITS_KILOBYTE,  UNITS_MEGABYTE,
                                                   UNITS_GIGABYTE, UNITS_TERRABYTE, UNITS_PETABYTE};
    if (bytes == 0) {
        return false;
    }
    double scaled = static_cast<double>(bytes);
    std::size_t power = 0;
    while (scaled >= 1000.0 && power + 1 < std::size(unitOfPower)) {
        scaled /= 1000.0;
        ++power;
    }
    value = static_cast<float>(scaled);
    units = unitOfPower[power];
    return true;
}

namespace {

// The power of 1024 of one size unit; sizes are binary multiples, as the plugins shift their
// counts.
std::optional<unsigned> PowerOfUnit(std::int32_t units) {
    static constexpr std::int32_t unitOfPower[] = {UNITS_BYTE,     UNITS_KILOBYTE,  UNITS_MEGABYTE,
                                                   UNITS_GIGABYTE, UNITS_TERRABYTE, UNITS_PETABYTE};
    for (std::size_t power = 0; power < std::size(unitOfPower); ++power) {
        if (unitOfPower[power] == units) {
            return static_cast<unsigned>(power);
        }
    }
    return std::nullopt;
}

// The reading as a number, when the property holds one.
std::optional<double> NumberOf(const CProperty& property) {
    switch (property.GetType()) {
    case TYPE_LONG: {
        std::uint64_t value = 0;
        property.GetValue(value);
        return static_cast<double>(value);
    }
    case TYPE_SIGNED_LONG: {
        std::int64_t value = 0;
        property.GetValue(value);
        return static_cast<double>(value);
    }
    case TYPE_RANGE: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        property.GetValue(value, minimum, maximum, step);
        return value;
    }
    case TYPE_FLOAT: {
        float value = 0;
        property.GetValue(value);
        return value;
    }
    default:
        return std::nullopt;
    }
}

} // namespace

bool CPluginHelper::IsKnownReading(const CProperty& property) {
    const std::optional<double> value = NumberOf(property);
    return !value || property.GetIsSettable() || IsKnownReading(*value, property.GetUnits());
}

bool CPluginHelper::IsKnownReading(double value, std::int32_t units) {
    if (units == UNITS_CELSIUS) {
        return KnownReadings::IsKnownTemperature(value);
    }
    if (const std::optional<unsigned> power = PowerOfUnit(units)) {
        return KnownReadings::IsKnownSize(value, *power);
    }
    return true;
}

} // namespace PI
