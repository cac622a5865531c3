// Value texts of properties and their comparison on refresh.
#include "RuiValueText.h"

#include "PiIds.h"
#include "PiObjects.h"

#include "TlxLanguage.h"
#include "TlxXml.h"

#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <vector>

namespace RUI {

namespace {

constexpr unsigned TEXT_YES = 35672;
constexpr unsigned TEXT_NO = 35673;
constexpr unsigned TEXT_NOT_SHOWN = 35606;

std::string Catalogue(int id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(static_cast<unsigned>(id), text, false);
    return text;
}

std::string UnitSuffix(const PI::CProperty& property) {
    if (property.GetUnits() == PI::NO_UNITS)
        return {};
    return " (" + Catalogue(property.GetUnits()) + ")";
}

bool Hexadecimal(const PI::CProperty& property) {
    return (property.GetSubType() & PI::SUBTYPE_HEXADECIMAL) != 0;
}

std::string Unsigned(std::uint64_t value, bool hex) {
    char text[32];
    std::snprintf(text, sizeof text, hex ? "0x%" PRIX64 : "%" PRIu64, value);
    return text;
}

std::string Signed(std::int64_t value, bool hex) {
    if (hex)
        return Unsigned(static_cast<std::uint64_t>(value), true);
    char text[32];
    std::snprintf(text, sizeof text, "%" PRId64, value);
    return text;
}

std::string Float(float value, std::int32_t kind) {
    const char* format = kind == PI::SUBTYPE_ONE_DECIMAL      ? "%.1f"
                         : kind == PI::SUBTYPE_TWO_DECIMALS   ? "%.2f"
                         : kind == PI::SUBTYPE_THREE_DECIMALS ? "%.3f"
                                                              : "%g";
    char text[64];
    std::snprintf(text, sizeof text, format, static_cast<double>(value));
    return text;
}

std::string Html(const std::string& text) {
    return "<html>" + text + "</html>";
}

std::string Joined(const std::vector<std::string>& parts, const char* separator) {
    std::string text;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i != 0)
            text += separator;
        text += parts[i];
    }
    return text;
}

} // namespace

bool IsPasswordProperty(const PI::CProperty& property) {
    return property.GetType() == PI::TYPE_STRING &&
           (property.GetSubType() == PI::SUBTYPE_PASSWORD || property.GetID() == PI::PROP_PASSWORD);
}

std::string PropertyValueText(const PI::CProperty& property) {
    switch (property.GetType()) {
    case PI::TYPE_STRING: {
        if (IsPasswordProperty(property))
            return PASSWORD_MASK;
        std::string value;
        property.GetValue(value);
        return value.empty() ? value : value + UnitSuffix(property);
    }
    case PI::TYPE_CHOICE: {
        int value = 0;
        std::vector<int> choices;
        property.GetValue(value, choices);
        return Catalogue(value);
    }
    case PI::TYPE_BOOLEAN: {
        bool value = false;
        property.GetValue(value);
        return Catalogue(value ? TEXT_YES : TEXT_NO);
    }
    case PI::TYPE_LONG: {
        std::uint64_t value = 0;
        property.GetValue(value);
        return Unsigned(value, Hexadecimal(property)) + UnitSuffix(property);
    }
    case PI::TYPE_SIGNED_LONG: {
        std::int64_t value = 0;
        property.GetValue(value);
        return Signed(value, Hexadecimal(property)) + UnitSuffix(property);
    }
    case PI::TYPE_RANGE: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        property.GetValue(value, minimum, maximum, step);
        return std::to_string(value) + UnitSuffix(property);
    }
    case PI::TYPE_MULTIPLE_CHOICE: {
        std::vector<int> values, choices;
        property.GetValue(values, choices);
        std::vector<std::string> texts;
        for (int value : values)
            texts.push_back(Catalogue(value));
        std::string text = Joined(texts, ", ");
        return values.size() >= 2 ? Html(text) : text;
    }
    case PI::TYPE_FLOAT: {
        float value = 0;
        property.GetValue(value);
        return Float(value, property.GetSubType()) + UnitSuffix(property);
    }
    case PI::TYPE_MULTI_LONG: {
        std::vector<std::uint64_t> values;
        property.GetValue(values);
        std::vector<std::string> texts;
        for (std::uint64_t value : values)
            texts.push_back(Unsigned(value, Hexadecimal(property)));
        std::string text = Joined(texts, ", ");
        return values.size() >= 2 ? Html(text) : text;
    }
    case PI::TYPE_XML_DOCUMENT: {
        TLX::XML::xml_document document;
        property.GetValue(document);
        std::string text;
        TLX::XML::xml_writer_string writer(text);
        document.save(writer, "\t", TLX::XML::format_indent);
        return text;
    }
    case PI::TYPE_MULTI_STRING: {
        std::vector<std::string> values;
        std::uint64_t mask = 0;
        property.GetValue(values, mask);
        std::vector<std::string> selected;
        for (std::size_t i = 0; i < values.size() && i < 64; ++i) {
            if (mask & (std::uint64_t{1} << i))
                selected.push_back(values[i]);
        }
        std::string text = Joined(selected, "<br>");
        return values.size() > 1 ? Html(text) : text;
    }
    default:
        return Catalogue(TEXT_NOT_SHOWN);
    }
}

bool ShowsSameValue(const PI::CProperty& shown, const PI::CProperty& fresh) {
    const std::int32_t type = fresh.GetType();
    if (type == PI::TYPE_XML_DOCUMENT || type < PI::TYPE_STRING || type > PI::TYPE_MULTI_STRING)
        return true;
    if (shown.GetType() != type)
        return false;
    if (IsPasswordProperty(shown) && IsPasswordProperty(fresh))
        return true;
    switch (type) {
    case PI::TYPE_STRING: {
        std::string a, b;
        shown.GetValue(a);
        fresh.GetValue(b);
        return a == b;
    }
    case PI::TYPE_CHOICE: {
        int a = 0, b = 0;
        std::vector<int> choices;
        shown.GetValue(a, choices);
        fresh.GetValue(b, choices);
        return a == b;
    }
    case PI::TYPE_BOOLEAN: {
        bool a = false, b = false;
        shown.GetValue(a);
        fresh.GetValue(b);
        return a == b;
    }
    case PI::TYPE_LONG: {
        std::uint64_t a = 0, b = 0;
        shown.GetValue(a);
        fresh.GetValue(b);
        return a == b;
    }
    case PI::TYPE_SIGNED_LONG: {
        std::int64_t a = 0, b = 0;
        shown.GetValue(a);
        fresh.GetValue(b);
        return a == b;
    }
    case PI::TYPE_RANGE: {
        // The limits and the step do not show, so only the value counts.
        int a = 0, b = 0, minimum = 0, maximum = 0, step = 0;
        shown.GetValue(a, minimum, maximum, step);
        fresh.GetValue(b, minimum, maximum, step);
        return a == b;
    }
    case PI::TYPE_MULTIPLE_CHOICE: {
        std::vector<int> a, b, choices;
        shown.GetValue(a, choices);
        fresh.GetValue(b, choices);
        return a == b;
    }
    case PI::TYPE_FLOAT: {
        float a = 0, b = 0;
        shown.GetValue(a);
        fresh.GetValue(b);
        return !std::isnan(a) && !std::isnan(b) && a == b;
    }
    case PI::TYPE_MULTI_LONG: {
        std::vector<std::uint64_t> a, b;
        shown.GetValue(a);
        fresh.GetValue(b);
        return a == b;
    }
    case PI::TYPE_MULTI_STRING: {
        std::vector<std::string> a, b;
        std::uint64_t maskA = 0, maskB = 0;
        shown.GetValue(a, maskA);
        fresh.GetValue(b, maskB);
        return a == b && maskA == maskB;
    }
    default:
        return true;
    }
}

} // namespace RUI
