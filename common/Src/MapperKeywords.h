// The words that the object-database mapper's schema code and statement builders put into the SQL
// text they write, and the words they look for in column constraint lists. Each is compared by
// length and bytes, so a word in other case or with a blank around it is an ordinary text. Every
// module that includes this header holds its own constant copy; nothing is built at load.
#pragma once

#include <string_view>

namespace DatabaseORM {

// Constraint word that marks an auto-increment integer column; only ever looked for, never
// written into a column definition.
inline constexpr std::string_view AUTOINCREMENT = "AUTOINCREMENT";
// Marker of a default-value constraint, "DEFAULTVALUE:" followed by the value.
inline constexpr std::string_view DEFAULTVALUE = "DEFAULTVALUE";
// Put between the words of every statement.
inline constexpr std::string_view SEP = " ";
// Put between the items of a list: columns, values, assignments.
inline constexpr std::string_view COMMA_SEP = ", ";

inline constexpr std::string_view PRIMARY_KEY = "PRIMARY KEY";
inline constexpr std::string_view UNIQUE = "UNIQUE";
inline constexpr std::string_view NOT_NULL = "NOT NULL";

// The text by which a query result reports SQL NULL; a cell equal to it is the null value.
inline constexpr std::string_view NULL_TEXT = "NULL";
// The SQL null literal written into statements. Kept apart from NULL_TEXT: one is what the database
// answers, the other what we write.
inline constexpr std::string_view SQL_NULL = "NULL";

// Separates the texts of a list-of-strings member stored in one text column.
inline constexpr std::string_view LIST_SEPARATOR = "?";

inline constexpr std::string_view FOREIGN_KEY = "FOREIGN KEY";
// The actions of every foreign key of the object database.
inline constexpr std::string_view ON_DELETE_CASCADE = "ON DELETE CASCADE";
inline constexpr std::string_view ON_UPDATE_NO_ACTION = "ON UPDATE NO ACTION";
// The other actions SQLite knows.
inline constexpr std::string_view ON_DELETE_NO_ACTION = "ON DELETE NO ACTION";
inline constexpr std::string_view ON_DELETE_RESTRICT = "ON DELETE RESTRICT";
inline constexpr std::string_view ON_DELETE_SET_DEFAULT = "ON DELETE SET DEFAULT";
inline constexpr std::string_view ON_DELETE_SET_NULL = "ON DELETE SET NULL";
inline constexpr std::string_view ON_UPDATE_CASCADE = "ON UPDATE CASCADE";
inline constexpr std::string_view ON_UPDATE_RESTRICT = "ON UPDATE RESTRICT";
inline constexpr std::string_view ON_UPDATE_SET_DEFAULT = "ON UPDATE SET DEFAULT";
inline constexpr std::string_view ON_UPDATE_SET_NULL = "ON UPDATE SET NULL";

} // namespace DatabaseORM
