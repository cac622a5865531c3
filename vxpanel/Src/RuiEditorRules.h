// The rules of the input editors of the settings dialog and the wizards that need no window: the
// text a text field starts with and when its entry is a change, the message of a too short entry,
// and the form of a range editor (spinner or combo box, unit text, items) with the value an entry
// stands for.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace PI {
class CProperty;
}

namespace RUI {

// The text a text field starts with: a password field gets the mask, never the password.
std::string TextFieldText(const PI::CProperty& property);

// Whether an entry changes the property: a password only when something other than the mask was
// entered, so an untouched password field never sends the mask (or anything) to the core.
bool IsTextChange(const PI::CProperty& property, const std::string& shown,
                  const std::string& entered);

// The message of an entry shorter than the property's minimum length ("Field: " name, then the
// blank-field or the too-short text with the minimum); empty when the entry is long enough.
std::string ShortEntryMessage(const PI::CProperty& property, const std::string& entered);

struct RANGE_EDITOR {
    int value = 0;
    int minimum = 0;
    int maximum = 0;
    unsigned step = 1;
    // More than nine values: a spinner; else a combo box with one item per value.
    bool spinner = false;
    std::string unitText;
    std::vector<std::string> items;
    int selected = 0;
};

// The editor of a range property: its limits widened to hold its value, a step of 0 taken as 1.
RANGE_EDITOR PrepareRangeEditor(const PI::CProperty& range);

// The value a spinner entry stands for: rounded to the nearest multiple of the step (down below
// half a step), never above the maximum.
int SpinnerValue(int entered, int maximum, unsigned step);

// The value of a combo box item.
int ComboValue(int index, int minimum, unsigned step);

// The texts of a change in the apply box, as the editor of the property's type describes it: the
// value shown at the last refresh and the desired one. Choices and ranges carry their unit,
// multi-strings list their selected strings joined by ", ", texts stand as they are (the apply box
// masks passwords itself).
void DescribeChange(const PI::CProperty& shown, const PI::CProperty& desired, std::string& current,
                    std::string& wanted);

} // namespace RUI
