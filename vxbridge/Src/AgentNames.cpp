// The three agent name tables, built at compile time from the rows of AgentNames.def into arrays
// indexed by id minus the table's base; row 0 holds the text of every id the table does not name.
#include "AgentNames.h"

#include <array>
#include <cstddef>

namespace VXBRIDGE {

namespace {

struct Row {
    std::int32_t id;
    std::string_view text;
};

#define AGENT_PROPERTY(id, text)
#define AGENT_VALUE(id, text)
#define AGENT_OBJECT(id, text) {id, text},
constexpr Row OBJECT_ROWS[] = {
#include "AgentNames.def"
};
#undef AGENT_OBJECT
#define AGENT_OBJECT(id, text)
#undef AGENT_PROPERTY
#define AGENT_PROPERTY(id, text) {id, text},
constexpr Row PROPERTY_ROWS[] = {
#include "AgentNames.def"
};
#undef AGENT_PROPERTY
#define AGENT_PROPERTY(id, text)
#undef AGENT_VALUE
#define AGENT_VALUE(id, text) {id, text},
constexpr Row VALUE_ROWS[] = {
#include "AgentNames.def"
};
#undef AGENT_OBJECT
#undef AGENT_PROPERTY
#undef AGENT_VALUE

// Ids first + 0 .. last - first are rows 1 .. last - first + 1.
template <std::int32_t First, std::int32_t Last>
struct Range {
    static constexpr std::int32_t BASE = First - 1;
    static constexpr std::size_t SIZE = static_cast<std::size_t>(Last - First) + 2;
};

template <class R, std::size_t N>
constexpr bool Ascending(const Row (&rows)[N]) {
    for (std::size_t i = 0; i < N; ++i) {
        if (rows[i].id <= R::BASE || rows[i].id >= R::BASE + static_cast<std::int32_t>(R::SIZE))
            return false;
        if (i > 0 && rows[i - 1].id >= rows[i].id)
            return false;
    }
    return true;
}

template <class R, std::size_t N>
constexpr std::array<std::string_view, R::SIZE> Indexed(const Row (&rows)[N],
                                                        std::string_view none) {
    std::array<std::string_view, R::SIZE> table{};
    for (std::string_view& text : table)
        text = none;
    for (const Row& row : rows)
        table[static_cast<std::size_t>(row.id - R::BASE)] = row.text;
    return table;
}

using Objects = Range<19000, 19052>;
using Properties = Range<30000, 30556>;
using Values = Range<40000, 40664>;

static_assert(Ascending<Objects>(OBJECT_ROWS), "object rows out of order or range");
static_assert(Ascending<Properties>(PROPERTY_ROWS), "property rows out of order or range");
static_assert(Ascending<Values>(VALUE_ROWS), "value rows out of order or range");

constexpr auto OBJECT_ELEMENT_NAMES = Indexed<Objects>(OBJECT_ROWS, "UnkownObject");
constexpr auto AGENT_PROPERTY_NAMES = Indexed<Properties>(PROPERTY_ROWS, "UndefinedProperty");
constexpr auto AGENT_VALUE_NAMES = Indexed<Values>(VALUE_ROWS, "undefined");

template <class R, std::size_t N>
std::string_view Lookup(const std::array<std::string_view, N>& table, std::int32_t id) {
    const std::int64_t index = static_cast<std::int64_t>(id) - R::BASE;
    return index > 0 && index < static_cast<std::int64_t>(N)
               ? table[static_cast<std::size_t>(index)]
               : table[0];
}

} // namespace

std::string_view ObjectElementName(std::int32_t type) {
    return Lookup<Objects>(OBJECT_ELEMENT_NAMES, type);
}

std::string_view AgentPropertyName(std::int32_t id) {
    return Lookup<Properties>(AGENT_PROPERTY_NAMES, id);
}

std::string_view AgentValueName(std::int32_t value) {
    return Lookup<Values>(AGENT_VALUE_NAMES, value);
}

std::string ElementName(std::string_view name) {
    std::string element;
    element.reserve(name.size() + 1);
    for (char c : name) {
        if (c != ' ')
            element += c;
    }
    if (!element.empty() && element.front() >= '0' && element.front() <= '9')
        element.insert(element.begin(), '_');
    return element;
}

} // namespace VXBRIDGE
