// The conditions and clauses by which the mapper's queries name their rows and columns: plain
// values built from pointers to record members and from values, rendered into SQL by the storage
// (Storage.h). A condition belongs to one model, the record type of its members; a conjunction
// of conditions of two models does not compile.
//
//   is_equal(&Adapter::globalAdapterNumber, 2) && is_equal(&Adapter::hostId, 0)
//   greater_or_equal(&Host::hostId, 0)
//   in(&LD::uniqueId, texts)
//   columns(&PD::device, &PD::name, &PD::status), inner_join<PD_LD>(on(&PD::uniqueId,
//       &PD_LD::pdUniqueId)), order_by(&PD_LD::id, 1)
#pragma once

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

namespace DatabaseORM {

enum class comparisonOperator_t { EQUAL, GREATER_OR_EQUAL };

constexpr std::string_view operatorText(comparisonOperator_t op) {
    return op == comparisonOperator_t::EQUAL ? "=" : ">=";
}

// The value a comparison holds for a value given by the caller: 16- and 32-bit integers as a
// 32-bit integer, unsigned 64-bit integers as they are, texts as a string. The value's type
// decides how it is written, independent of the member's type.
template <class Value>
struct comparisonValue {
    static_assert(std::is_convertible_v<Value, std::string_view>,
                  "a comparison takes a 16- or 32-bit integer, an unsigned 64-bit integer or a "
                  "text");
    using type = std::string;
};
template <>
struct comparisonValue<std::int16_t> {
    using type = int;
};
template <>
struct comparisonValue<int> {
    using type = int;
};
template <>
struct comparisonValue<std::uint64_t> {
    using type = std::uint64_t;
};
template <class Value>
using comparisonValue_t = typename comparisonValue<std::decay_t<Value>>::type;

// The member's column compared with the value.
template <class Model, class Member, class Value, comparisonOperator_t Operator>
struct comparison_t {
    using model_t = Model;
    static constexpr comparisonOperator_t op = Operator;

    Member Model::*member;
    Value value;
};

// Both conditions hold.
template <class Left, class Right>
struct conjunction_t {
    using model_t = typename Left::model_t;
    static_assert(std::is_same_v<model_t, typename Right::model_t>,
                  "both sides of a conjunction name members of one model");

    Left left;
    Right right;
};

// The text member's column equals one of the texts.
template <class Model>
struct inList_t {
    using model_t = Model;

    std::string Model::*member;
    std::vector<std::string> texts;
};

template <class T>
struct isCondition : std::false_type {};
template <class Model, class Member, class Value, comparisonOperator_t Operator>
struct isCondition<comparison_t<Model, Member, Value, Operator>> : std::true_type {};
template <class Left, class Right>
struct isCondition<conjunction_t<Left, Right>> : std::true_type {};
template <class Model>
struct isCondition<inList_t<Model>> : std::true_type {};

template <class T>
concept condition_c = isCondition<std::remove_cvref_t<T>>::value;

template <class Model, class Member, class Value>
auto is_equal(Member Model::*member, Value&& value) {
    return comparison_t<Model, Member, comparisonValue_t<Value>, comparisonOperator_t::EQUAL>{
        member, comparisonValue_t<Value>(std::forward<Value>(value))};
}

template <class Model, class Member, class Value>
auto greater_or_equal(Member Model::*member, Value&& value) {
    return comparison_t<Model, Member, comparisonValue_t<Value>,
                        comparisonOperator_t::GREATER_OR_EQUAL>{
        member, comparisonValue_t<Value>(std::forward<Value>(value))};
}

template <class Model>
inList_t<Model> in(std::string Model::*member, std::vector<std::string> texts) {
    return {member, std::move(texts)};
}

template <condition_c Left, condition_c Right>
conjunction_t<std::remove_cvref_t<Left>, std::remove_cvref_t<Right>> operator&&(Left&& left,
                                                                                Right&& right) {
    return {std::forward<Left>(left), std::forward<Right>(right)};
}

// The on-part of an inner join: a member of the selected model equal to a member of the joined
// model.
template <class Selected, class SelectedMember, class Joined, class JoinedMember>
struct joinOn_t {
    using selected_t = Selected;
    using joined_t = Joined;

    SelectedMember Selected::*selectedMember;
    JoinedMember Joined::*joinedMember;
};

template <class Selected, class SelectedMember, class Joined, class JoinedMember>
joinOn_t<Selected, SelectedMember, Joined, JoinedMember>
on(SelectedMember Selected::*selectedMember, JoinedMember Joined::*joinedMember) {
    return {selectedMember, joinedMember};
}

// The columns a multi-column select returns, in this order; members of the selected model or of
// a joined one.
template <class... Members>
struct columns_t {
    std::tuple<Members...> members;
};

template <class... Models, class... Members>
columns_t<Members Models::*...> columns(Members Models::*... members) {
    return {std::make_tuple(members...)};
}

// The inner join of a multi-column select with the table of model Joined.
template <class Joined, class On>
struct innerJoin_t {
    static_assert(std::is_same_v<Joined, typename On::joined_t>,
                  "the on-part names a member of the joined model");
    On onPart;
};

template <class Joined, class On>
innerJoin_t<Joined, On> inner_join(On onPart) {
    return {std::move(onPart)};
}

// The sort order of a multi-column select: 1 ascending, -1 descending, anything else the
// database's own order for equal keys.
template <class Model, class Member>
struct orderBy_t {
    Member Model::*member;
    int direction;
};

template <class Model, class Member>
orderBy_t<Model, Member> order_by(Member Model::*member, int direction) {
    return {member, direction};
}

// The largest number of rows a multi-column select returns, the first ones in its order.
struct limit_t {
    std::size_t count;
};

inline limit_t limit(std::size_t count) {
    return {count};
}

template <class T>
struct isInnerJoin : std::false_type {};
template <class Joined, class On>
struct isInnerJoin<innerJoin_t<Joined, On>> : std::true_type {};

template <class T>
struct isOrderBy : std::false_type {};
template <class Model, class Member>
struct isOrderBy<orderBy_t<Model, Member>> : std::true_type {};

template <class T>
struct isLimit : std::false_type {};
template <>
struct isLimit<limit_t> : std::true_type {};

// The member type of a pointer to a data member.
template <class MemberPointer>
struct memberOf;
template <class Model, class Member>
struct memberOf<Member Model::*> {
    using model_t = Model;
    using type = Member;
};

} // namespace DatabaseORM
