// The get and set verbs: one property of one object, found by the spellings of its catalogue name,
// checked and stored in the session's copy of the property; the queue then reads it from the core
// or sends the changed value. Also the property help of the help verb and the object placeholders
// of the usage texts.
#include "HubVerbs.h"

#include "CmdWords.h"
#include "PiPluginHelper.h"

#include <boost/format.hpp>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <limits>

#include <strings.h>

namespace HUBVERBS {

namespace {

constexpr const char* MASKED = "**********";

// A whole decimal number after leading blanks. A sign is never read into an unsigned value: a
// "-1" would otherwise become the largest number and reach the adapter as a valid setting.
template <typename T>
bool ReadNumber(const std::string& text, T& value) {
    std::size_t start = 0;
    while (start < text.size() && std::isspace(static_cast<unsigned char>(text[start])) != 0)
        ++start;
    const char* begin = text.data() + start;
    const char* end = text.data() + text.size();
    if (begin != end && *begin == '+')
        ++begin;
    else if (std::numeric_limits<T>::is_signed && begin != end && *begin == '-' && begin + 1 != end)
        ++begin;
    if (begin == end || std::isdigit(static_cast<unsigned char>(*begin)) == 0)
        return false;
    if (begin != text.data() && begin[-1] == '-')
        --begin;
    auto [stop, error] = std::from_chars(begin, end, value);
    return error == std::errc() && stop == end;
}

struct PlaceholderType {
    std::int32_t Index;
    std::vector<std::int32_t> Types;
    const char* Suffix;
};

const std::vector<PlaceholderType>& Placeholders() {
    static const std::vector<PlaceholderType> table = {
        {0, {}, "/idx>     "},
        {1, {19000}, "/SrvIdx>  "},
        {2, {19001}, "/FLogIdx> "},
        {3, {19002}, "/SLogIdx> "},
        {4, {19003}, "/MLogIdx> "},
        {5, {19006}, "/PlgIdx>  "},
        {6, {19007, 19009, 19010, 19012, 19037, 19038}, "/AdpIdx>  "},
        {7, {19008}, "/ChanIdx> "},
        {8, {19011, 19013}, "/PortIdx> "},
        {9, {19018}, "/PDIdx>   "},
        {10, {19017}, "/LDIdx>   "},
        {11, {19014}, "/FOExIdx> "},
        {12, {19015}, "/EExtIdx> "},
        {13, {19016}, "/ArrIdx>  "},
        {14, {19029}, "/BattIdx> "},
        {15, {19030}, "/FanIdx>  "},
        {16, {19031}, "/PowIdx>  "},
        {17, {19032}, "/TmpIdx>  "},
        {18, {19033}, "/SysIdx>  "},
        {19, {19019}, "/AreaIdx> "},
        {20, {19028}, "/NetIdx>  "},
        {21, {19020, 19021, 19022, 19023, 19024, 19025, 19026, 19027, 19035, 19036}, "/DevIdx>  "},
    };
    return table;
}

} // namespace

std::int32_t GetInternalObjectType(std::int32_t objectType) {
    for (const PlaceholderType& entry : Placeholders()) {
        if (std::find(entry.Types.begin(), entry.Types.end(), objectType) != entry.Types.end())
            return entry.Index;
    }
    return 0;
}

void GetInternalObjectTypeString(std::int32_t index, std::int32_t module, std::string& text) {
    text = "<";
    text += module == -1 ? std::string("mod") : std::to_string(module);
    if (index >= 0 && index < static_cast<std::int32_t>(Placeholders().size()))
        text += Placeholders()[static_cast<std::size_t>(index)].Suffix;
}

bool FindPropertyByName(CScb& /*session*/, PI::CObject& object, std::string& word,
                        PI::CProperty*& found) {
    word = LowerCase(word);
    found = nullptr;
    PI::CProperty* bySecond = nullptr;
    for (PI::CProperty& property : object.GetProperties()) {
        std::string first, second;
        OptionStrings(CatalogueText(property.GetID()), first, second);
        if (first == word) {
            found = &property;
            return true;
        }
        if (bySecond == nullptr && second == word)
            bySecond = &property;
    }
    found = bySecond;
    return found != nullptr;
}

bool CScb::AddPHelp(std::vector<PHelp>& list, const PI::CProperty& property,
                    std::int32_t objectType) {
    for (PHelp& record : list) {
        if (record.m_PropertyID != property.GetID() || record.m_ObjectType != objectType)
            continue;
        if (record.m_Type == 3 && property.GetType() == 3) {
            int value = 0;
            std::vector<int> choices;
            property.GetValue(value, choices);
            for (int choice : choices) {
                if (std::find(record.m_Choices.begin(), record.m_Choices.end(), choice) ==
                    record.m_Choices.end())
                    record.m_Choices.push_back(choice);
            }
        }
        return true;
    }
    PHelp record;
    record.m_PropertyID = property.GetID();
    record.m_ObjectType = objectType;
    record.m_Type = property.GetType();
    record.m_Settable = property.GetIsSettable() ? 1u : 0u;
    if (record.m_Type == 7) {
        int value = 0, step = 0;
        property.GetValue(value, record.m_Min, record.m_Max, step);
        record.m_Step = static_cast<std::uint32_t>(step);
    } else if (record.m_Type == 3) {
        int value = 0;
        property.GetValue(value, record.m_Choices);
    }
    list.push_back(std::move(record));
    return true;
}

unsigned CScb::SetPropertyHelp(int module, std::uint64_t index) {
    return SetPropertyUsageEx(1, module, index);
}

unsigned CScb::GetPropertyHelp(int module, std::uint64_t index) {
    return SetPropertyUsageEx(0, module, index);
}

unsigned CScb::SetPropertyUsageEx(std::int32_t set, int module, std::uint64_t index) {
    const bool all = module == -1 || index == static_cast<std::uint64_t>(-1);
    std::vector<PHelp> list;
    for (const PI::CObject& object : m_Objects) {
        if (!all &&
            (ObjectModule(object.GetID()) != module || ObjectIndex(object.GetID()) != index))
            continue;
        for (const PI::CProperty& property : object.GetProperties()) {
            if ((property.GetSupportedClients() & PI::CLIENT_COMMAND_LINE) == 0)
                continue;
            if (set != 0 && !property.GetIsSettable())
                continue;
            // The set verb takes a value word for texts, choices, flags, numbers and ranges
            // only (DoProperty refuses the other kinds): the others would show a usage line
            // without a property.
            if (set != 0 && (property.GetType() < 2 || property.GetType() > 7))
                continue;
            AddPHelp(list, property, GetInternalObjectType(object.GetType()));
        }
    }
    const char* word = set != 0 ? "set" : "get";
    if (list.empty()) {
        if (all)
            m_Output += (boost::format("   No %s property help available.\n") % word).str();
        else
            m_Output += (boost::format("   No %s property help available for object index "
                                       "'%d/%d'.\n") %
                         word % module % index)
                            .str();
        return 1;
    }
    std::stable_sort(list.begin(), list.end(), [](const PHelp& a, const PHelp& b) {
        return a.m_ObjectType != b.m_ObjectType ? a.m_ObjectType < b.m_ObjectType
                                                : a.m_PropertyID < b.m_PropertyID;
    });
    const char* verb = set != 0 ? "-s | --set" : "-g | --get";
    for (const PHelp& record : list) {
        std::string name, unused, placeholder;
        OptionStrings(CatalogueText(record.m_PropertyID), name, unused);
        GetInternalObjectTypeString(record.m_ObjectType, module, placeholder);
        m_Output += (boost::format("  %s %s ") % verb % placeholder).str();
        if (set == 0) {
            // The get help names the property whatever its type.
            m_Output += name + "\n";
            continue;
        }
        switch (record.m_Type) {
        case 2:
            m_Output += name + " <string>\n";
            break;
        case 3:
            m_Output += name + " " + ChoiceWords(record.m_Choices) + "\n";
            break;
        case 4:
            m_Output += name + " (true | false)\n";
            break;
        case 5:
        case 6:
            m_Output += name + " <int64>\n";
            break;
        case 7:
            m_Output += (boost::format("%s <int32> [%d..%d,%d]\n") % name % record.m_Min %
                         record.m_Max % record.m_Step)
                            .str();
            break;
        case 9:
            m_Output += name + " <float>\n";
            break;
        default:
            // Multiple choices, lists and documents take no value word from the command line.
            m_Output += "\n";
            break;
        }
    }
    return 1;
}

unsigned CScb::GetPropertyUsage() {
    m_Output += "-g <mod/idx> <property>\n";
    m_Output += "--get <mod/idx> <property>\n";
    return 1;
}

unsigned CScb::SetPropertyUsage() {
    m_Output += "-s <mod/idx> <property> <value>\n";
    m_Output += "--set <mod/idx> <property> <value>\n";
    return 1;
}

unsigned CScb::GetProperty() {
    return DoProperty(0);
}

unsigned CScb::SetProperty() {
    return DoProperty(1);
}

unsigned CScb::DoProperty(std::int32_t set) {
    if (AddPendingOperation() != 1)
        return 0;
    PendingEntry& entry = m_Pending[static_cast<std::size_t>(m_Current)];
    int module = 0;
    std::uint64_t index = 0;
    if (!ParseObjectModuleIndex(module, index))
        return 0;
    PI::CObject* object = FindObjectID(ObjectIdOf(module, index));
    if (object == nullptr) {
        m_Output +=
            (boost::format("Object with index '%d/%d' not found.\n") % module % index).str();
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    const std::string typeName = CatalogueText(object->GetType());
    entry.Object = object;
    std::string word, value;
    if (!m_Args.empty()) {
        word = m_Args.front();
        m_Args.erase(m_Args.begin());
    }
    if (!m_Args.empty()) {
        value = m_Args.front();
        m_Args.erase(m_Args.begin());
    }
    if (!FindPropertyByName(*this, *object, word, entry.Property)) {
        m_Output += (boost::format("Property '%s' for object '%d/%d' (%s) not found.\n") % word %
                     module % index % typeName)
                        .str();
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    entry.IsSet = set;
    PI::CProperty& property = *entry.Property;
    const std::string name = CatalogueText(property.GetID());
    const auto where = [&] {
        return (boost::format("'%d/%d' (%s)") % module % index % typeName).str();
    };
    entry.Subject = "Property '" + name + "' for object " + where();
    if ((property.GetSupportedClients() & 0x11) == 0) {
        m_Output +=
            "Property '" + name + "' on object " + where() + " cannot be accessed from CLI.\n";
        m_ExitCode = EXIT_NOT_FOUND;
        return 0;
    }
    if (set == 0)
        return 1;
    if (!m_WriteAccess) {
        return RefuseWithoutRights();
    }
    if (!property.GetIsSettable()) {
        m_Output += "Property '" + name + "' for object " + where() + " is not settable!\n";
        m_ExitCode = EXIT_NOT_SETTABLE;
        return 0;
    }
    // A masked text is never echoed, neither in a message nor in the question.
    const std::string shown =
        property.GetType() == 2 && property.GetSubType() == 4 ? MASKED : value;
    const auto reject = [&](const std::string& message, std::int32_t code) {
        m_Output += message;
        m_ExitCode = code;
        return 0u;
    };
    const std::string invalid = "Invalid value '" + shown + "' for object " + where() + ".\n";
    const std::string address = (boost::format("'%d/%d'") % module % index).str();
    switch (property.GetType()) {
    case 2: {
        if (value.size() < property.GetMinStringLength())
            return reject((boost::format("Value '%s' for object %s must be at least %d characters "
                                         "long.\n") %
                           shown % address % property.GetMinStringLength())
                              .str(),
                          EXIT_INVALID_VALUE);
        if (value.size() > property.GetMaxStringLength())
            return reject((boost::format("Value '%s' for object %s may not be longer than %d "
                                         "characters.\n") %
                           shown % address % property.GetMaxStringLength())
                              .str(),
                          EXIT_INVALID_VALUE);
        property.SetValue(value);
        break;
    }
    case 3: {
        int matched = 0, current = 0;
        std::vector<int> choices;
        if (!CWords::MatchValue(value, property, matched, current, choices))
            return reject(invalid, EXIT_INVALID_VALUE);
        if (matched == current)
            return reject("Value '" + value + "' for object " + where() + " already set.\n",
                          EXIT_SUCCESS_CODE);
        property.SetValue(matched, choices);
        break;
    }
    case 4:
        if (strcasecmp(value.c_str(), "true") == 0)
            property.SetValue(true);
        else if (strcasecmp(value.c_str(), "false") == 0)
            property.SetValue(false);
        else
            return reject(invalid, EXIT_INVALID_VALUE);
        break;
    case 5: {
        std::uint64_t number = 0;
        if (!ReadNumber(value, number))
            return reject("Invalid value '" + value + "' for for object " + where() + ".\n",
                          EXIT_INVALID_VALUE);
        property.SetValue(number);
        break;
    }
    case 6: {
        std::int64_t number = 0;
        if (!ReadNumber(value, number))
            return reject("Invalid value '" + value + "' for for object " + where() + ".\n",
                          EXIT_INVALID_VALUE);
        property.SetValue(number);
        break;
    }
    case 7: {
        std::int32_t number = 0;
        if (!ReadInt32(value, number))
            return reject(invalid, EXIT_INVALID_VALUE);
        int current = 0, minimum = 0, maximum = 0, step = 0;
        // Without its bounds the value cannot be checked: refused, never passed as accepted.
        if (property.GetValue(current, minimum, maximum, step) != PI::ERR_SUCCESS)
            return reject(invalid, EXIT_INVALID_VALUE);
        if (!property.RangeTakes(number))
            return reject((boost::format("Value '%d' for object %s out of range [%d - %d]%s.\n") %
                           number % where() % minimum % maximum %
                           (step > 1 ? (boost::format(" in steps of %d") % step).str() : ""))
                              .str(),
                          EXIT_INVALID_VALUE);
        if (number == current)
            return reject("Value '" + value + "' for object " + where() + " already set.\n",
                          EXIT_SUCCESS_CODE);
        property.SetValue(number, minimum, maximum, step);
        break;
    }
    case 8:
        return reject("TYPE_MULTIPLE_CHOICE: Invalid value type for object " + where() + ".\n",
                      EXIT_INVALID_VALUE);
    case 9:
        return reject("TYPE_FLOAT: Invalid value type for object " + where() + ".\n",
                      EXIT_INVALID_VALUE);
    case 10:
        return reject("TYPE_MULTI_LONG: Invalid value type for object " + where() + ".\n",
                      EXIT_INVALID_VALUE);
    default:
        return reject("UNKNOWN: Invalid value type for object " + where() + ".\n",
                      EXIT_INVALID_VALUE);
    }
    if (!m_Quiet) {
        m_Confirm.Level = property.GetConfirmationType();
        m_Confirm.Question = "Are you sure to change property '" + name + "' for object index " +
                             where() + " to '" + shown + "'?\n";
    }
    return 1;
}

} // namespace HUBVERBS
