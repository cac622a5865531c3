// Row conversion, part of the storage (Storage.h): one result row of a select of all columns
// turned into a record. Columns are matched to members by their place among the columns of their
// value type, which the field map keeps in table order. A cell that is SQL NULL ("NULL") or that
// cannot be read gives the member its null marker; nothing is reported, because a stored row that
// a person or an older version wrote must still be readable.
#pragma once

#include "Storage.h"

#include <algorithm>
#include <cstddef>

namespace DatabaseORM {

namespace Detail {

// Walks one entry list of a field map, one entry per column of its value type. The cursor stops
// at the end of its list, so a map with fewer entries than the table has columns of that type
// leaves the remaining members at their defaults instead of reading past the list.
template <class Model, class Member>
class entryCursor_t {
public:
    explicit entryCursor_t(const std::vector<RaidDataModels::fieldEntry_t<Model, Member>>& list)
        : entries(list) {}

    // The member of the next entry, or null at the end of the list.
    Member Model::*next() {
        return position < entries.size() ? entries[position++].member : nullptr;
    }

private:
    const std::vector<RaidDataModels::fieldEntry_t<Model, Member>>& entries;
    std::size_t position = 0;
};

inline bool isNullCell(const std::string& cell) {
    return cell == NULL_TEXT;
}

// A cell as the value of a member of each kind: SQL NULL and a cell that cannot be read give
// the kind's null marker; a NULL list is the one-element list of the text.
inline void storeCell(std::string& member, const std::string& cell) {
    member = cell;
}
inline void storeCell(std::vector<std::string>& member, const std::string& cell) {
    member = isNullCell(cell) ? std::vector<std::string>{cell} : splitList(cell);
}
inline void storeCell(int& member, const std::string& cell) {
    const auto value = isNullCell(cell) ? std::nullopt : readInteger<int>(cell);
    member = value.value_or(RaidDataModels::NULL_INT);
}
inline void storeCell(std::int64_t& member, const std::string& cell) {
    const auto value = isNullCell(cell) ? std::nullopt : readInteger<std::int64_t>(cell);
    member = value.value_or(RaidDataModels::NULL_INT64);
}
inline void storeCell(double& member, const std::string& cell) {
    const auto value = isNullCell(cell) ? std::nullopt : readReal(cell);
    member = value.value_or(RaidDataModels::NULL_DOUBLE);
}

} // namespace Detail

template <class Model>
Model storage_t::rowToModel(const std::vector<std::string>& row,
                            const std::vector<std::shared_ptr<column_t<Model>>>& columns,
                            const RaidDataModels::dbModelFieldsMap<Model>& fieldsMap) const {
    Model record;
    Detail::entryCursor_t<Model, int> ints(fieldsMap.intFields);
    Detail::entryCursor_t<Model, std::int64_t> int64s(fieldsMap.int64Fields);
    Detail::entryCursor_t<Model, std::string> texts(fieldsMap.stringFields);
    Detail::entryCursor_t<Model, std::vector<std::string>> lists(fieldsMap.stringListFields);
    Detail::entryCursor_t<Model, double> reals(fieldsMap.doubleFields);

    const std::size_t count = std::min(row.size(), columns.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::string& cell = row[i];
        switch (columns[i]->typeCode) {
        case FIELD_TEXT:
            if (const auto member = texts.next()) {
                Detail::storeCell(record.*member, cell);
            }
            break;
        case FIELD_LIST:
            if (const auto member = lists.next()) {
                Detail::storeCell(record.*member, cell);
            }
            break;
        case FIELD_INT:
            if (const auto member = ints.next()) {
                Detail::storeCell(record.*member, cell);
            }
            break;
        case FIELD_INT64:
            if (const auto member = int64s.next()) {
                Detail::storeCell(record.*member, cell);
            }
            break;
        case FIELD_REAL:
            if (const auto member = reals.next()) {
                Detail::storeCell(record.*member, cell);
            }
            break;
        }
    }
    return record;
}

} // namespace DatabaseORM
