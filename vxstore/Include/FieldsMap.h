// Per-model field maps: for every model record, which column holds which member, grouped by member
// kind, each column's ordinal, and the one-letter alias that stands for the model's table in the
// mapper's SQL. One map per model for the whole process, created on first use and filled while
// vxstore defines its storage; read without locks by every module afterwards.
#pragma once

#include "RaidDataModels.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

// Gives the deriving class one shared instance, created by the first call.
template <class T>
class Singleton {
public:
    static std::shared_ptr<T> getInstance() {
        static const std::shared_ptr<T> instance(new T);
        return instance;
    }
};

namespace RaidDataModels {

// The root of all field maps, so that the storage keeps the maps of all models in one list.
class dbModelFieldsMapBase {
public:
    virtual ~dbModelFieldsMapBase() = default;
};

template <class Model, class Member>
struct fieldEntry_t {
    Member Model::*member;
    std::string columnName;
    std::int32_t index; // the column's ordinal among all columns of the model, from 0
};

struct columnEntry_t {
    std::int32_t index;
    std::string columnName;
};

template <class Model>
class dbModelFieldsMap : public dbModelFieldsMapBase, public Singleton<dbModelFieldsMap<Model>> {
public:
    template <class Member>
    using entries_t = std::vector<fieldEntry_t<Model, Member>>;

    // Appends the member under the next ordinal. Looks for no earlier entry: the column builder
    // does, so that a member is registered once however often its column is defined.
    template <class Member>
    void addField(std::string columnName, Member Model::*member) {
        fieldsOf<Member>().push_back({member, columnName, count});
        columns.push_back({count, std::move(columnName)});
        ++count;
    }

    // The entry list of a member kind.
    template <class Member>
    entries_t<Member>& fieldsOf() {
        return const_cast<entries_t<Member>&>(std::as_const(*this).template fieldsOf<Member>());
    }
    template <class Member>
    const entries_t<Member>& fieldsOf() const {
        if constexpr (DatabaseORM::fieldTypeOf_v<Member> == DatabaseORM::FIELD_INT) {
            return intFields;
        } else if constexpr (DatabaseORM::fieldTypeOf_v<Member> == DatabaseORM::FIELD_INT64) {
            return int64Fields;
        } else if constexpr (DatabaseORM::fieldTypeOf_v<Member> == DatabaseORM::FIELD_TEXT) {
            return stringFields;
        } else if constexpr (DatabaseORM::fieldTypeOf_v<Member> == DatabaseORM::FIELD_LIST) {
            return stringListFields;
        } else {
            return doubleFields;
        }
    }

    std::string alias;      // set once, when the model's first table is defined
    std::int32_t count = 0; // registered columns; also the ordinal of the next one
    entries_t<int> intFields;
    entries_t<std::int64_t> int64Fields;
    entries_t<std::string> stringFields;
    entries_t<std::vector<std::string>> stringListFields;
    entries_t<double> doubleFields;
    std::vector<columnEntry_t> columns; // every registered column, in registration order
};

} // namespace RaidDataModels
