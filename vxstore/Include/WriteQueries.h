// Insert, update and delete, part of the storage (Storage.h): one statement per record or
// condition, every value written by sqlLiteral and a member that holds its null marker written as
// NULL. A table that carries unique groups or foreign keys gets its statements with foreign keys
// switched on, since the setting lasts for the text it travels in.
#pragma once

#include "KnownReadings.h"
#include "Storage.h"

#include <algorithm>

namespace DatabaseORM {

namespace Detail {

// What a column holds: a plain value, or a device's reading of a kind (ObjectDatabaseSchema.def).
enum class reading_t { NONE, SIZE_MB, CELSIUS };

// The kind of reading that the member's column holds.
template <class Model, class Member>
reading_t readingOf(Member Model::*member) {
    reading_t kind = reading_t::NONE;
#define VX_READING(ReadingModel, readingMember, readingKind)                                       \
    if constexpr (std::is_same_v<Model, RaidDataModels::ReadingModel> &&                           \
                  std::is_same_v<Member, decltype(RaidDataModels::ReadingModel::readingMember)>) { \
        if (member == &RaidDataModels::ReadingModel::readingMember)                                \
            kind = reading_t::readingKind;                                                         \
    }
#include "ObjectDatabaseSchema.def"
    return kind;
}

// Whether a reading of that kind is one a device can report (KnownReadings.h).
inline bool isKnownReading(double value, reading_t kind) {
    switch (kind) {
    case reading_t::SIZE_MB:
        return KnownReadings::IsKnownSize(value, KnownReadings::MEGABYTES);
    case reading_t::CELSIUS:
        return KnownReadings::IsKnownTemperature(value);
    case reading_t::NONE:
        break;
    }
    return true;
}

// The literal of a member's value, NULL for its null marker and for a reading that no device
// reports. 64-bit values are written signed: written as 2^64 plus the value, a negative one would
// not fit SQLite's integers and would be stored as an inexact REAL.
template <class Member>
std::string memberLiteral(const Member& value, reading_t kind = reading_t::NONE) {
    if constexpr (std::is_arithmetic_v<Member>) {
        if (!isKnownReading(static_cast<double>(value), kind)) {
            return std::string(SQL_NULL);
        }
    }
    if constexpr (std::is_same_v<Member, int>) {
        return value == RaidDataModels::NULL_INT ? std::string(SQL_NULL) : sqlLiteral(value);
    } else if constexpr (std::is_same_v<Member, std::int64_t>) {
        return value == RaidDataModels::NULL_INT64 ? std::string(SQL_NULL) : sqlLiteral(value);
    } else if constexpr (std::is_same_v<Member, double>) {
        return value == RaidDataModels::NULL_DOUBLE ? std::string(SQL_NULL) : sqlLiteral(value);
    } else if constexpr (std::is_same_v<Member, std::string>) {
        return value == RaidDataModels::NULL_TEXT ? std::string(SQL_NULL) : sqlLiteral(value);
    } else {
        const std::string joined = joinList(value);
        return joined == RaidDataModels::NULL_TEXT ? std::string(SQL_NULL) : sqlLiteral(joined);
    }
}

// Calls the action with each entry list of the map, in the order of the value types INT, INT64,
// TEXT, LIST, REAL.
template <class Model, class Action>
void forEachEntryList(const RaidDataModels::dbModelFieldsMap<Model>& map, Action&& action) {
    action(map.intFields);
    action(map.int64Fields);
    action(map.stringFields);
    action(map.stringListFields);
    action(map.doubleFields);
}

// The filled slots in position order, separated by ", "; empty slots drop out.
inline std::string joinSlots(const std::vector<std::string>& slots) {
    std::string joined;
    for (const auto& slot : slots) {
        if (!slot.empty()) {
            joined.append(slot).append(COMMA_SEP);
        }
    }
    if (joined.size() >= COMMA_SEP.size()) {
        joined.resize(joined.size() - COMMA_SEP.size());
    }
    return joined;
}

// What a write needs of the model's table; a model without a table gives an empty name, which
// the database refuses.
struct writeTarget_t {
    std::string name;
    bool constrained = false;
    bool autoIncrement = false;
};

template <class Model>
writeTarget_t writeTargetOf(const table_t<Model>* table) {
    writeTarget_t target;
    if (table != nullptr) {
        target.name = table->tableName;
        target.constrained = table->hasConstraints;
        target.autoIncrement =
            std::any_of(table->columns.begin(), table->columns.end(),
                        [](const auto& column) { return column->isAutoIncrement; });
    }
    return target;
}

inline const char* const FOREIGN_KEYS_ON = "PRAGMA foreign_keys = ON;";

// The value a literal stands for, bound as a parameter: a quoted text without its quotes and
// doubled quotes, a number as written. The column's type turns a bound text into a number as it
// turns the literal, so the row stores what the literal would have stored.
inline std::string boundValue(const std::string& literal) {
    if (literal.size() < 2 || literal.front() != '\'') {
        return literal;
    }
    std::string value;
    value.reserve(literal.size() - 2);
    for (std::size_t i = 1; i + 1 < literal.size(); ++i) {
        value += literal[i];
        if (literal[i] == '\'' && literal[i + 1] == '\'') {
            ++i;
        }
    }
    return value;
}

} // namespace Detail

// The literal that a write of the record stores in the member's column: NULL for the member's null
// marker and for a reading that no device reports.
template <class Model, class Member>
std::string storedLiteral(const Model& record, Member Model::*member) {
    return Detail::memberLiteral(record.*member, Detail::readingOf(member));
}

template <class Model>
int storage_t::insert(Model record) const {
    return insertRow(record, false);
}

template <class Model>
int storage_t::insertWithKey(Model record) const {
    return insertRow(record, true);
}

template <class Model>
int storage_t::insertRow(const Model& record, bool keyGiven) const {
    const auto& map =
        requireFieldsMap<Model>("Storage query exception thrown! No such model in map exist!");
    const auto target = Detail::writeTargetOf(findTable<Model>());

    std::string statement;
    if (target.constrained) {
        statement.append(Detail::FOREIGN_KEYS_ON).append(SEP);
    }
    statement.append("INSERT INTO").append(SEP).append(target.name).append(SEP);

    const auto slots = static_cast<std::size_t>(std::max(map.count, 0));
    std::vector<std::string> names(slots);
    std::vector<std::string> values(slots);
    int predictedKey = 0;
    Detail::forEachEntryList(map, [&](const auto& entries) {
        for (const auto& entry : entries) {
            using member_t = typename memberOf<decltype(entry.member)>::type;
            if constexpr (std::is_same_v<member_t, int>) {
                if (target.autoIncrement && entry.index == 0 && keyGiven) {
                    predictedKey = record.*(entry.member);
                }
                // The database gives the key; the largest one present predicts it.
                if (target.autoIncrement && entry.index == 0 && !keyGiven) {
                    int largest = 0;
                    try {
                        largest = max<Model>(entry.member);
                    } catch (const DBEXCEPTION::DatabaseException& error) {
                        throw DBEXCEPTION::DatabaseException(
                            "Storage query exception thrown! Cannot read ID from database! (" +
                            std::string(error.what()) + ")");
                    }
                    predictedKey = largest == -1 ? 1 : static_cast<int>(std::int64_t{largest} + 1);
                    continue;
                }
            }
            const auto slot = static_cast<std::size_t>(entry.index);
            names.at(slot) = entry.columnName;
            values.at(slot) = storedLiteral(record, entry.member);
        }
    });

    if (target.autoIncrement) {
        statement.append("(").append(Detail::joinSlots(names)).append(")").append(SEP);
    }
    // Within a transaction foreign keys are on already, so the insert is one statement that the
    // access object keeps prepared: a plugin that writes its tree inserts thousands of rows of the
    // same table, and parsing each anew would cost more than storing it. Its values are bound;
    // a NULL stays in the text, which then has a form per set of unset columns.
    if (dao->inTransaction()) {
        std::vector<std::string> parameters;
        for (auto& value : values) {
            if (!value.empty() && value != SQL_NULL) {
                parameters.push_back(Detail::boundValue(value));
                value = "?";
            }
        }
        std::string prepared = "INSERT INTO";
        prepared.append(SEP).append(target.name).append(SEP);
        if (target.autoIncrement) {
            prepared.append("(").append(Detail::joinSlots(names)).append(")").append(SEP);
        }
        prepared.append("VALUES(").append(Detail::joinSlots(values)).append(");");
        runStatement(prepared, parameters);
        return predictedKey;
    }
    statement.append("VALUES(").append(Detail::joinSlots(values)).append(");");
    runStatement(statement);
    return predictedKey;
}

template <class Model>
void storage_t::update(Model record) const {
    const auto& map = requireFieldsMap<Model>();
    const auto target = Detail::writeTargetOf(findTable<Model>());

    std::string statement;
    if (target.constrained) {
        statement.append(Detail::FOREIGN_KEYS_ON).append(SEP);
    }
    statement.append("UPDATE").append(SEP).append(target.name).append(SEP);
    statement.append("SET").append(SEP);

    std::vector<std::string> assignments(static_cast<std::size_t>(std::max(map.count, 0)));
    int key = -1;
    Detail::forEachEntryList(map, [&](const auto& entries) {
        for (const auto& entry : entries) {
            const auto& value = record.*entry.member;
            if constexpr (std::is_same_v<std::remove_cvref_t<decltype(value)>, int>) {
                if (entry.index == 0 && value != RaidDataModels::NULL_INT) {
                    key = value;
                }
            }
            assignments.at(static_cast<std::size_t>(entry.index)) =
                entry.columnName + "=" + storedLiteral(record, entry.member);
        }
    });

    statement.append(Detail::joinSlots(assignments)).append(SEP).append("WHERE ID = ");
    statement.append(sqlLiteral(key)).append(";");
    runStatement(statement);
}

template <class Model, condition_c Condition>
void storage_t::remove(Condition condition) const {
    static_assert(std::is_same_v<Model, typename Condition::model_t>,
                  "the condition names members of the model whose rows are deleted");
    requireFieldsMap<Model>();
    const auto* table = findTable<Model>();
    if (table == nullptr) {
        return;
    }
    const auto target = Detail::writeTargetOf(table);
    // A DELETE statement declares no alias, so its columns are named bare.
    std::string where;
    whereString(where, condition, columnForm_t::UNQUALIFIED);

    std::string statement;
    if (target.constrained) {
        statement.append(Detail::FOREIGN_KEYS_ON).append(SEP);
    }
    statement.append("DELETE").append(SEP).append("FROM").append(SEP).append(target.name);
    statement.append(SEP).append(where);
    runStatement(statement);
}

template <class Model>
void storage_t::removeAll() const {
    const auto target = Detail::writeTargetOf(findTable<Model>());
    // A running transaction cannot be opened again; the delete is then part of it.
    if (dao->inTransaction()) {
        runStatement("DELETE FROM " + target.name + ";");
        return;
    }
    std::string statement = target.constrained
                                ? "BEGIN TRANSACTION; PRAGMA foreign_keys = ON; DELETE FROM "
                                : "BEGIN TRANSACTION; DELETE FROM ";
    statement.append(target.name).append("; COMMIT;");
    runStatement(statement);
}

template <class Model>
bool storage_t::storesSame(const Model& record, const Model& other) const {
    const auto& map = requireFieldsMap<Model>();
    bool same = true;
    Detail::forEachEntryList(map, [&](const auto& entries) {
        for (const auto& entry : entries) {
            if (same && storedLiteral(record, entry.member) != storedLiteral(other, entry.member)) {
                same = false;
            }
        }
    });
    return same;
}

} // namespace DatabaseORM
