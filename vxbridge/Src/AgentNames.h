// The agent name tables (AgentNames.def): object element names, property element names and value
// texts. A look-up is one subtraction and a range test; an id outside a table's range reads as its
// row 0. Constant data, read by any number of threads at once.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace VXBRIDGE {

// Object types 19000 to 19052; any other type gives "UnkownObject".
std::string_view ObjectElementName(std::int32_t type);
// Property ids 30000 to 30556; any other id gives "UndefinedProperty".
std::string_view AgentPropertyName(std::int32_t id);
// Value ids 40000 to 40664; any other id gives "undefined".
std::string_view AgentValueName(std::int32_t value);

// A table name as an XML element name: blanks are dropped and a name that then starts with a digit
// gets "_" in front ("Driver Date" -> "DriverDate", "5Volt" -> "_5Volt"). The agents read the
// other names unchanged.
std::string ElementName(std::string_view name);

} // namespace VXBRIDGE
