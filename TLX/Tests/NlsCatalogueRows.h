// The catalogue's rows as they are compiled in, one list per file its groups are kept in and all
// of them together, for the tests that check the rows themselves and the table the library builds
// from them.
#pragma once

#include <span>
#include <vector>

namespace TlxTests::NlsCatalogue {

struct Row {
    unsigned id;
    const char* key;
    const char* text;
};

#define NLS_ROW(id, key, text) {id, key, text},
inline constexpr Row kConfirmationRows[] = {
#include "Nls/NlsConfirmations.inc"
};
inline constexpr Row kErrorRows[] = {
#include "Nls/NlsErrors.inc"
};
inline constexpr Row kEventRows[] = {
#include "Nls/NlsEvents.inc"
};
inline constexpr Row kFamilyEventRows[] = {
#include "Nls/NlsFamilyEvents.inc"
};
inline constexpr Row kObjectRows[] = {
#include "Nls/NlsObjects.inc"
};
inline constexpr Row kOperationRows[] = {
#include "Nls/NlsOperations.inc"
};
inline constexpr Row kPropertyRows[] = {
#include "Nls/NlsProperties.inc"
};
inline constexpr Row kUserInterfaceRows[] = {
#include "Nls/NlsUserInterface.inc"
};
inline constexpr Row kValueRows[] = {
#include "Nls/NlsValues.inc"
};
#undef NLS_ROW

// Every row, the files in the order of their names.
inline const std::vector<Row> kAllRows = [] {
    std::vector<Row> rows;
    for (std::span<const Row> file :
         {std::span<const Row>(kConfirmationRows), std::span<const Row>(kErrorRows),
          std::span<const Row>(kEventRows), std::span<const Row>(kFamilyEventRows),
          std::span<const Row>(kObjectRows), std::span<const Row>(kOperationRows),
          std::span<const Row>(kPropertyRows), std::span<const Row>(kUserInterfaceRows),
          std::span<const Row>(kValueRows)})
        rows.insert(rows.end(), file.begin(), file.end());
    return rows;
}();

} // namespace TlxTests::NlsCatalogue
