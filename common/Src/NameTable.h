// The form shared by every name table: a code, a signed 32-bit integer, mapped to its symbolic
// name. A table is made at compile time from a list of (code, name) pairs written in the list's own
// order: the pairs are ordered by code, and where the list holds a code more than once the first
// pair wins and the later ones are dropped. The result is constant data in every module that
// includes a table's header, so nothing is constructed at load or destroyed at unload, and any
// number of threads may look names up at once: a lookup only reads, whatever code it is given.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

namespace NameTables {

struct Entry {
    std::int32_t code;
    std::string_view name;
};

// The entries of a table in ascending code order, each code once.
template <std::size_t N>
class Table {
public:
    constexpr explicit Table(const std::array<Entry, N>& entries) : m_Entries(entries) {}

    // The name of a code; the empty name for a code that the table does not hold.
    constexpr std::string_view operator[](std::int32_t code) const noexcept {
        const Entry* entry = find(code);
        return entry != nullptr ? entry->name : std::string_view{};
    }

    // The name of a code; std::out_of_range for a code that the table does not hold.
    std::string_view at(std::int32_t code) const {
        const Entry* entry = find(code);
        if (entry == nullptr) {
            throw std::out_of_range("No name for code " + std::to_string(code));
        }
        return entry->name;
    }

    constexpr bool contains(std::int32_t code) const noexcept { return find(code) != nullptr; }
    constexpr std::size_t size() const noexcept { return N; }
    constexpr const Entry* begin() const noexcept { return m_Entries.data(); }
    constexpr const Entry* end() const noexcept { return m_Entries.data() + N; }

private:
    constexpr const Entry* find(std::int32_t code) const noexcept {
        const Entry* entry = std::lower_bound(
            begin(), end(), code, [](const Entry& e, std::int32_t c) { return e.code < c; });
        return entry != end() && entry->code == code ? entry : nullptr;
    }

    std::array<Entry, N> m_Entries;
};

namespace Build {

// Insertion sort: stable, so the pairs of a repeated code keep their list order, and linear on
// the lists of this system, which are in code order but for the odd repeated code.
template <std::size_t N>
constexpr std::array<Entry, N> OrderedByCode(const Entry (&list)[N]) {
    std::array<Entry, N> ordered{};
    for (std::size_t i = 0; i < N; ++i) {
        std::size_t j = i;
        for (; j > 0 && ordered[j - 1].code > list[i].code; --j) {
            ordered[j] = ordered[j - 1];
        }
        ordered[j] = list[i];
    }
    return ordered;
}

template <std::size_t N>
constexpr std::size_t CountCodes(const std::array<Entry, N>& ordered) {
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (i == 0 || ordered[i].code != ordered[i - 1].code) {
            ++count;
        }
    }
    return count;
}

template <std::size_t M, std::size_t N>
constexpr std::array<Entry, M> FirstOfEachCode(const std::array<Entry, N>& ordered) {
    std::array<Entry, M> entries{};
    std::size_t count = 0;
    for (std::size_t i = 0; i < N; ++i) {
        if (i == 0 || ordered[i].code != ordered[i - 1].code) {
            entries[count++] = ordered[i];
        }
    }
    return entries;
}

template <std::size_t N>
constexpr bool StrictlyAscending(const std::array<Entry, N>& entries) {
    for (std::size_t i = 1; i < N; ++i) {
        if (entries[i - 1].code >= entries[i].code) {
            return false;
        }
    }
    return true;
}

} // namespace Build

// The table of a constant list of pairs.
template <const auto& List>
constexpr auto Make() {
    constexpr auto ordered = Build::OrderedByCode(List);
    constexpr std::size_t count = Build::CountCodes(ordered);
    constexpr auto entries = Build::FirstOfEachCode<count>(ordered);
    static_assert(Build::StrictlyAscending(entries), "binary search needs ascending codes");
    return Table<count>(entries);
}

} // namespace NameTables
