// Conditions and where clauses, part of the storage (Storage.h): the SQL text of the conditions
// of Conditions.h. Every text starts with a blank; column names come from the field maps, values
// are written by sqlLiteral, or as parameters bound with the same texts that the literals quote.
// The form of the column names travels with each call, so a delete that asks for bare names and a
// select rendered at the same time through the same storage do not affect each other.
#pragma once

#include "Storage.h"

namespace DatabaseORM {

inline std::string storage_t::valueString(int value) {
    return sqlLiteral(value, numberForm_t::QUOTED);
}

inline std::string storage_t::valueString(std::uint64_t value) {
    // Inserts write 64-bit members as signed numbers, so an id with the top bit set is stored
    // negative; the digits of the unsigned value would be read as a REAL and match nothing.
    return sqlLiteral(static_cast<std::int64_t>(value), numberForm_t::QUOTED);
}

inline std::string storage_t::valueString(const std::string& value) {
    return sqlLiteral(value, numberForm_t::QUOTED);
}

namespace Detail {

// A condition value as a bound parameter: the text that its literal quotes.
inline std::string parameterText(int value) {
    return std::to_string(value);
}
inline std::string parameterText(std::uint64_t value) {
    return std::to_string(static_cast<std::int64_t>(value));
}
inline std::string parameterText(const std::string& value) {
    return value;
}

template <class T>
struct isComparison : std::false_type {};
template <class Model, class Member, class Value, comparisonOperator_t Operator>
struct isComparison<comparison_t<Model, Member, Value, Operator>> : std::true_type {};

template <class T>
struct isConjunction : std::false_type {};
template <class Left, class Right>
struct isConjunction<conjunction_t<Left, Right>> : std::true_type {};

} // namespace Detail

template <condition_c Condition>
std::string storage_t::conditionString(const Condition& condition, columnForm_t form,
                                       std::vector<std::string>* parameters) const {
    // The column is looked up before the alias, so a member without a column is reported as such
    // even when the model has no map at all.
    const auto columnReference = [this, form](auto member) {
        std::string column = columnName(member);
        const std::string alias = tableName(member);
        if (form == columnForm_t::QUALIFIED && useTableAlias) {
            return alias + "." + column;
        }
        return column;
    };

    const auto value = [parameters](const auto& held) {
        if (parameters == nullptr) {
            return valueString(held);
        }
        parameters->push_back(Detail::parameterText(held));
        return std::string("?");
    };

    std::string text;
    if constexpr (Detail::isComparison<Condition>::value) {
        const std::string column = columnReference(condition.member);
        text.append(SEP).append(column).append(SEP).append(operatorText(Condition::op));
        text.append(SEP).append(value(condition.value));
    } else if constexpr (Detail::isConjunction<Condition>::value) {
        // The right side is rendered first, so its failure is the one reported; its parameters
        // follow the left side's, as its marks do.
        std::vector<std::string> rightParameters;
        const std::string right =
            conditionString(condition.right, form, parameters ? &rightParameters : nullptr);
        const std::string left = conditionString(condition.left, form, parameters);
        if (parameters != nullptr) {
            parameters->insert(parameters->end(), rightParameters.begin(), rightParameters.end());
        }
        text.append(" (").append(left).append(") ").append("AND");
        text.append(" (").append(right).append(") ");
    } else {
        const std::string column = columnReference(condition.member);
        text.append(SEP).append(column).append(SEP).append("IN").append(" (");
        for (std::size_t i = 0; i < condition.texts.size(); ++i) {
            text.append(SEP).append(value(condition.texts[i]));
            if (i + 1 < condition.texts.size()) {
                text.append(COMMA_SEP);
            }
        }
        text.append(" )");
    }
    return text;
}

template <class Selected, class SelectedMember, class Joined, class JoinedMember>
void storage_t::conditionString(
    std::string& statement,
    const joinOn_t<Selected, SelectedMember, Joined, JoinedMember>& on) const {
    const std::string selectedColumn = columnName(on.selectedMember);
    const std::string joinedColumn = columnName(on.joinedMember);
    const std::string selectedAlias = tableName<Selected>();
    const std::string joinedAlias = tableName<Joined>();
    std::string text;
    text.append(SEP).append("ON").append(SEP);
    text.append(joinedAlias).append(".").append(joinedColumn);
    text.append(SEP).append("=").append(SEP);
    text.append(selectedAlias).append(".").append(selectedColumn).append(SEP);
    statement += text;
}

template <condition_c Condition>
void storage_t::whereString(std::string& statement, const Condition& condition, columnForm_t form,
                            std::vector<std::string>* parameters) const {
    const std::string text = conditionString(condition, form, parameters);
    statement.append(SEP).append("WHERE").append(text);
}

} // namespace DatabaseORM
