// Rules of the input editors.
#include "RuiEditorRules.h"

#include "RuiValueText.h"

#include "PiIds.h"
#include "PiObjects.h"
#include "TlxLanguage.h"

#include <cstdio>

namespace RUI {

namespace {

constexpr unsigned TEXT_FIELD = 35601;
constexpr unsigned TEXT_BLANK = 35602;
constexpr unsigned TEXT_TOO_SHORT = 35603;
// The infinity sign, in UTF-8 as the client takes it.
constexpr const char* INFINITY_SIGN = "\xE2\x88\x9E";

std::string Catalogue(unsigned id) {
    std::string text;
    TLX::Language_Support::CLanguageSupport::ResolveString(id, text, false);
    return text;
}

// The catalogue text with its "%d" filled; the text is data, never a format of its own.
std::string WithNumber(std::string text, std::uint64_t number) {
    const std::size_t at = text.find("%d");
    if (at != std::string::npos)
        text.replace(at, 2, std::to_string(number));
    return text;
}

} // namespace

std::string TextFieldText(const PI::CProperty& property) {
    if (IsPasswordProperty(property))
        return PASSWORD_MASK;
    std::string value;
    property.GetValue(value);
    return value;
}

bool IsTextChange(const PI::CProperty& property, const std::string& shown,
                  const std::string& entered) {
    if (IsPasswordProperty(property))
        return entered != PASSWORD_MASK;
    return entered != shown;
}

std::string ShortEntryMessage(const PI::CProperty& property, const std::string& entered) {
    const std::uint64_t minimum = property.GetMinStringLength();
    if (entered.size() >= minimum)
        return {};
    return Catalogue(TEXT_FIELD) + Catalogue(static_cast<unsigned>(property.GetNlsID())) + " \n" +
           WithNumber(Catalogue(entered.empty() ? TEXT_BLANK : TEXT_TOO_SHORT), minimum) + "\n";
}

RANGE_EDITOR PrepareRangeEditor(const PI::CProperty& range) {
    RANGE_EDITOR editor;
    int step = 0;
    range.GetValue(editor.value, editor.minimum, editor.maximum, step);
    editor.step = step == 0 ? 1u : static_cast<unsigned>(step);
    const unsigned count =
        (static_cast<unsigned>(editor.maximum) - static_cast<unsigned>(editor.minimum)) /
        editor.step;
    editor.spinner = count > 9;
    const bool unit = range.GetUnits() != PI::NO_UNITS;
    if (unit || editor.spinner) {
        editor.unitText = "(";
        if (editor.spinner && (editor.minimum != 0 || editor.maximum != -1)) {
            char limits[64];
            if (editor.maximum == -1)
                std::snprintf(limits, sizeof limits, "%d..%s", editor.minimum, INFINITY_SIGN);
            else if (editor.minimum == editor.maximum)
                std::snprintf(limits, sizeof limits, "%d", editor.minimum);
            else
                std::snprintf(limits, sizeof limits, "%d..%d", editor.minimum, editor.maximum);
            editor.unitText += limits;
        }
        if (unit)
            editor.unitText += Catalogue(static_cast<unsigned>(range.GetUnits()));
        editor.unitText += ")";
    }
    if (editor.value > editor.maximum)
        editor.maximum = editor.value;
    if (editor.value < editor.minimum)
        editor.minimum = editor.value;
    if (!editor.spinner) {
        for (long long v = editor.minimum; v <= editor.maximum; v += editor.step)
            editor.items.push_back(editor.unitText.empty()
                                       ? std::to_string(v)
                                       : std::to_string(v) + " " + editor.unitText);
        const long long index = (static_cast<long long>(editor.value) - editor.minimum) /
                                static_cast<long long>(editor.step);
        editor.selected = index < static_cast<long long>(editor.items.size())
                              ? static_cast<int>(index)
                              : static_cast<int>(editor.items.size()) - 1;
    }
    return editor;
}

int SpinnerValue(int entered, int maximum, unsigned step) {
    if (step == 0)
        return entered;
    const unsigned remainder = static_cast<unsigned>(entered) % step;
    if (remainder == 0)
        return entered;
    // To the nearest multiple: an odd step's integer half would send 12 up to 15 with step 5.
    long long value = static_cast<long long>(entered) - remainder;
    if (2ull * remainder >= step)
        value += step;
    return value > maximum ? maximum : static_cast<int>(value);
}

int ComboValue(int index, int minimum, unsigned step) {
    return static_cast<int>(static_cast<long long>(index) * step + minimum);
}

namespace {

std::string Unit(const PI::CProperty& property) {
    return property.GetUnits() == PI::NO_UNITS
               ? std::string()
               : " (" + Catalogue(static_cast<unsigned>(property.GetUnits())) + ")";
}

std::string Selected(const PI::CProperty& property) {
    std::vector<std::string> values;
    std::uint64_t mask = 0;
    property.GetValue(values, mask);
    std::string text;
    for (std::size_t i = 0; i < values.size() && i < 64; ++i) {
        if ((mask & (std::uint64_t{1} << i)) == 0)
            continue;
        if (!text.empty())
            text += ", ";
        text += values[i];
    }
    return text;
}

std::string Described(const PI::CProperty& property) {
    switch (property.GetType()) {
    case PI::TYPE_CHOICE: {
        int value = 0;
        std::vector<int> choices;
        property.GetValue(value, choices);
        return Catalogue(static_cast<unsigned>(value)) + Unit(property);
    }
    case PI::TYPE_RANGE: {
        int value = 0, minimum = 0, maximum = 0, step = 0;
        property.GetValue(value, minimum, maximum, step);
        return std::to_string(value) + Unit(property);
    }
    case PI::TYPE_MULTI_STRING:
        return Selected(property);
    case PI::TYPE_STRING: {
        std::string value;
        property.GetValue(value);
        return value;
    }
    default:
        return PropertyValueText(property);
    }
}

} // namespace

void DescribeChange(const PI::CProperty& shown, const PI::CProperty& desired, std::string& current,
                    std::string& wanted) {
    current = Described(shown);
    wanted = Described(desired);
}

} // namespace RUI
