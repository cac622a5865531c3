// The trace text of a property list: one line per property with its name and its value by type.
// Secrets never reach the trace: the password property and every parameter of the disk-security
// operations (keys and pass phrases) are written as a mask.
#include "RuiMpx.h"

#include "TlxLanguage.h"

#include <cstdio>

namespace RUI {

namespace {

constexpr const char* SECRET_MASK = "********";

std::string Resolved(int id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text, false);
    return text;
}

bool IsSecret(const PI::CProperty& property, std::int32_t operationId) {
    switch (operationId) {
    case PI::OP_SET_DISK_SECURITY:
    case PI::OP_MODIFY_DISK_SECURITY:
    case PI::OP_UNLOCK_FOREIGN_DISK:
        return true;
    default:
        return property.GetID() == PI::PROP_PASSWORD;
    }
}

template <class T>
void AppendList(std::string& out, const std::vector<T>& values) {
    for (const T& value : values)
        out += ", " + std::to_string(value);
}

} // namespace

void CMpx::DumpProperties(const std::vector<PI::CProperty>& properties, std::string& out,
                          std::int32_t operationId) {
    for (const PI::CProperty& property : properties) {
        out += "| " + Resolved(property.GetID()) + ", ";
        switch (property.GetType()) {
        case PI::TYPE_UNKNOWN:
            out += "TYPE_UNKNOWN\n";
            break;
        case PI::TYPE_STRING: {
            std::string text;
            property.GetValue(text);
            out += "TYPE_STRING, " + (IsSecret(property, operationId) ? SECRET_MASK : text) + "\n";
            break;
        }
        case PI::TYPE_CHOICE: {
            int value = 0;
            std::vector<int> choices;
            property.GetValue(value, choices);
            out += "TYPE_CHOICE, " + std::to_string(value) + " <";
            for (size_t i = 0; i < choices.size(); ++i)
                out +=
                    (i ? ", " : "") + std::to_string(choices[i]) + "(" + Resolved(choices[i]) + ")";
            out += ">\n";
            break;
        }
        case PI::TYPE_BOOLEAN: {
            bool value = false;
            property.GetValue(value);
            out += std::string("TYPE_BOOLEAN, ") + (value ? "true" : "false") + "\n";
            break;
        }
        case PI::TYPE_LONG: {
            std::uint64_t value = 0;
            property.GetValue(value);
            out += "TYPE_LONG, " + std::to_string(value) + "\n";
            break;
        }
        case PI::TYPE_SIGNED_LONG: {
            std::int64_t value = 0;
            property.GetValue(value);
            out += "TYPE_SIGNED_LONG, " + std::to_string(value) + "\n";
            break;
        }
        case PI::TYPE_RANGE: {
            int value = 0, minimum = 0, maximum = 0, step = 0;
            property.GetValue(value, minimum, maximum, step);
            out += "TYPE_RANGE, " + std::to_string(value) + " <" + std::to_string(minimum) + ", " +
                   std::to_string(maximum) + ", " + std::to_string(step) + ">\n";
            break;
        }
        case PI::TYPE_MULTIPLE_CHOICE: {
            std::vector<int> values, choices;
            property.GetValue(values, choices);
            out += "TYPE_MULTIPLE_CHOICE";
            AppendList(out, values);
            if (choices.empty()) {
                out += "\n";
            } else {
                out += "\n< " + std::to_string(choices[0]);
                AppendList(out, std::vector<int>(choices.begin() + 1, choices.end()));
                out += " >\n";
            }
            break;
        }
        case PI::TYPE_FLOAT: {
            float value = 0;
            property.GetValue(value);
            char text[32];
            std::snprintf(text, sizeof(text), "%g", static_cast<double>(value));
            out += std::string("TYPE_FLOAT, ") + text + "\n";
            break;
        }
        case PI::TYPE_MULTI_LONG: {
            std::vector<std::uint64_t> values;
            property.GetValue(values);
            out += "TYPE_MULTI_LONG";
            AppendList(out, values);
            out += "\n";
            break;
        }
        case PI::TYPE_MULTI_STRING: {
            std::vector<std::string> values;
            std::uint64_t selection = 0;
            property.GetValue(values, selection);
            std::string text;
            for (size_t i = 0; i < values.size(); ++i)
                text += (i ? "," : "") + values[i];
            out += "TYPE_MULTI_STRING, " + (IsSecret(property, operationId) ? SECRET_MASK : text) +
                   "\n\n";
            break;
        }
        default:
            out += "TYPE_SCHROTT\n";
        }
    }
}

} // namespace RUI
