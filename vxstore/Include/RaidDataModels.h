// The model records of the object database: one plain value record per table, one member per
// column, generated from the schema description (ObjectDatabaseSchema.def) so that a record can
// never disagree with its table. Also the five member kinds and the null markers that stand for a
// missing value in a member.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace DatabaseORM {

// The kind of a record member; it decides the column's SQL type word and the field-map list that
// holds the member. The codes are part of the mapper's interface.
enum fieldType_t : std::int32_t {
    FIELD_TEXT = 0,  // std::string, "TEXT"
    FIELD_LIST = 1,  // std::vector<std::string> stored as one text, "TEXT"
    FIELD_INT = 2,   // 32-bit signed integer, "INTEGER"
    FIELD_INT64 = 3, // 64-bit signed integer, "LONG INTEGER"
    FIELD_REAL = 4,  // double, "REAL"
};

template <fieldType_t Kind>
struct memberType;
template <>
struct memberType<FIELD_TEXT> {
    using type = std::string;
};
template <>
struct memberType<FIELD_LIST> {
    using type = std::vector<std::string>;
};
template <>
struct memberType<FIELD_INT> {
    using type = int;
};
template <>
struct memberType<FIELD_INT64> {
    using type = std::int64_t;
};
template <>
struct memberType<FIELD_REAL> {
    using type = double;
};
template <fieldType_t Kind>
using memberType_t = typename memberType<Kind>::type;

template <class Member>
struct fieldTypeOf;
template <>
struct fieldTypeOf<std::string> {
    static constexpr fieldType_t value = FIELD_TEXT;
};
template <>
struct fieldTypeOf<std::vector<std::string>> {
    static constexpr fieldType_t value = FIELD_LIST;
};
template <>
struct fieldTypeOf<int> {
    static constexpr fieldType_t value = FIELD_INT;
};
template <>
struct fieldTypeOf<std::int64_t> {
    static constexpr fieldType_t value = FIELD_INT64;
};
template <>
struct fieldTypeOf<double> {
    static constexpr fieldType_t value = FIELD_REAL;
};
template <class Member>
inline constexpr fieldType_t fieldTypeOf_v = fieldTypeOf<Member>::value;

} // namespace DatabaseORM

namespace RaidDataModels {

inline constexpr int NULL_INT = INT32_MIN;
inline constexpr std::int64_t NULL_INT64 = -1;
// 2^-126, the smallest normal single-precision value; not 0.0, which is a real reading.
inline constexpr double NULL_DOUBLE = 0x1p-126;
inline constexpr const char NULL_TEXT[] = "NULL";

#define VX_TABLE(Model, table) struct Model {
#define VX_COLUMN(Model, member, column, fieldType, constraint, initialValue)                      \
    DatabaseORM::memberType_t<DatabaseORM::fieldType> member = initialValue;
#define VX_TABLE_END(Model)                                                                        \
    friend bool operator==(const Model&, const Model&) = default;                                  \
    }                                                                                              \
    ;
#include "ObjectDatabaseSchema.def"

} // namespace RaidDataModels
