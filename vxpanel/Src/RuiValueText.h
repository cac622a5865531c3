// The text of a property's value as the property tabs show it, and the comparison that decides
// whether a refreshed value changes the shown text. Catalogue texts (choices, units, "Yes"/"No")
// are resolved in the calling thread's language, so the session thread gets its user's language.
#pragma once

#include <string>

namespace PI {
class CProperty;
}

namespace RUI {

// What a password field shows instead of its value; the value itself never reaches the client.
inline constexpr const char* PASSWORD_MASK = "**********";

// True for a property whose value is a secret: a text marked as password, or the password
// property itself (whatever a plugin marked it).
bool IsPasswordProperty(const PI::CProperty& property);

// The value text of a property: integers in decimal or, with the hexadecimal bit of the value
// kind, as 0xFF; floats with the decimals of the value kind; choices and booleans as catalogue
// texts; lists joined and wrapped in <html> when they hold two or more items; a unit suffix
// " (MB)" where the type takes one.
std::string PropertyValueText(const PI::CProperty& property);

// True when a refreshed property shows the same value as the shown one: a refresh that finds it
// sends nothing to the client. Passwords always count as the same (they show the mask), and so do
// table documents and types without a text.
bool ShowsSameValue(const PI::CProperty& shown, const PI::CProperty& fresh);

} // namespace RUI
