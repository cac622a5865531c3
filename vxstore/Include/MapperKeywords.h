// The SQL words that the schema code writes into the statements it builds and the constraint words
// it recognises. Each is a fixed text of the object database's SQL and must stay byte for byte as
// it is: stored table definitions and the mapper's statements are made of them.
#pragma once

#include <string_view>

namespace DatabaseORM {

inline constexpr std::string_view WORD_SEPARATOR = " ";
inline constexpr std::string_view LIST_ITEM_SEPARATOR = ", ";

inline constexpr std::string_view PRIMARY_KEY = "PRIMARY KEY";
inline constexpr std::string_view UNIQUE = "UNIQUE";
inline constexpr std::string_view NOT_NULL = "NOT NULL";
inline constexpr std::string_view AUTOINCREMENT = "AUTOINCREMENT";
// A default value travels as this prefix, a colon and the value text ("DEFAULTVALUE:0").
inline constexpr std::string_view DEFAULT_VALUE_PREFIX = "DEFAULTVALUE";

inline constexpr std::string_view ON_DELETE_CASCADE = "ON DELETE CASCADE";
inline constexpr std::string_view ON_UPDATE_NO_ACTION = "ON UPDATE NO ACTION";

} // namespace DatabaseORM
