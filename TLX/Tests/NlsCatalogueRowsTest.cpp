// Checks the catalogue rows of the result codes, operations, confirmations and the service and
// general adapter events as they are compiled in: the row counts and id ranges other modules rely
// on, the shapes of the texts that callers fill or parse (placeholders, questions, openings), and
// the texts that naming rules produce for rows that carry no explicit text.

#include "NlsCatalogueRows.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace TlxTests::NlsCatalogue;

struct Group {
    const char* name;
    std::span<const Row> rows;
    std::string_view prefix;
    std::size_t count;
    std::function<bool(unsigned)> holdsId;
};

const std::vector<Group>& groups() {
    static const std::vector<Group> all = {
        {"errors", kErrorRows, "ERR_", 169, [](unsigned id) { return id >= 20000 && id <= 20174; }},
        {"operations", kOperationRows, "OP_", 157,
         [](unsigned id) { return id >= 50000 && id <= 50161; }},
        {"confirmations", kConfirmationRows, "CONFIRM_", 132,
         [](unsigned id) { return id >= 22000 && id <= 22133; }},
        {"events", kEventRows, "EVT_", 1118,
         [](unsigned id) { return (id >= 1 && id <= 5) || (id >= 10000 && id <= 11121); }},
    };
    return all;
}

std::vector<const Row*> allRows() {
    std::vector<const Row*> rows;
    for (const auto& group : groups()) {
        for (const auto& row : group.rows) {
            rows.push_back(&row);
        }
    }
    return rows;
}

const Row* findRow(unsigned id) {
    for (const Row* row : allRows()) {
        if (row->id == id) {
            return row;
        }
    }
    return nullptr;
}

// The placeholder numbers of a text in order of appearance; a '%' that is not followed by a
// digit yields -1 so that a stray format sequence is caught too.
std::vector<int> placeholders(std::string_view text) {
    std::vector<int> found;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '%') {
            continue;
        }
        if (i + 1 < text.size() && std::isdigit(static_cast<unsigned char>(text[i + 1]))) {
            found.push_back(text[i + 1] - '0');
            ++i;
        } else {
            found.push_back(-1);
        }
    }
    return found;
}

bool startsWith(std::string_view text, std::string_view prefix) {
    return text.substr(0, prefix.size()) == prefix;
}

std::string_view lastLine(std::string_view text) {
    const auto pos = text.rfind('\n');
    return pos == std::string_view::npos ? text : text.substr(pos + 1);
}

TEST(NlsCatalogueRows, EachGroupHoldsItsRowCount) {
    for (const auto& group : groups()) {
        EXPECT_EQ(group.rows.size(), group.count) << group.name;
    }
}

TEST(NlsCatalogueRows, IdsAscendWithinEachGroupAndLieInItsRange) {
    for (const auto& group : groups()) {
        for (std::size_t i = 0; i < group.rows.size(); ++i) {
            EXPECT_TRUE(group.holdsId(group.rows[i].id)) << group.name << " " << group.rows[i].id;
            if (i > 0) {
                EXPECT_LT(group.rows[i - 1].id, group.rows[i].id) << group.name;
            }
        }
    }
}

TEST(NlsCatalogueRows, IdsAndKeysAreUniqueAcrossGroups) {
    std::set<unsigned> ids;
    std::set<std::string_view> keys;
    for (const Row* row : allRows()) {
        EXPECT_TRUE(ids.insert(row->id).second) << "duplicate id " << row->id;
        EXPECT_TRUE(keys.insert(row->key).second) << "duplicate key " << row->key;
    }
}

TEST(NlsCatalogueRows, KeysCarryTheirGroupPrefixInCapitals) {
    for (const auto& group : groups()) {
        for (const auto& row : group.rows) {
            const std::string_view key = row.key;
            EXPECT_TRUE(startsWith(key, group.prefix)) << key;
            EXPECT_GT(key.size(), group.prefix.size()) << key;
            EXPECT_TRUE(std::all_of(key.begin(), key.end(), [](char c) {
                return std::isupper(static_cast<unsigned char>(c)) ||
                       std::isdigit(static_cast<unsigned char>(c)) || c == '_';
            })) << key;
        }
    }
}

TEST(NlsCatalogueRows, TextsAreNonEmptyAsciiAndOnlyConfirmationsBreakLines) {
    for (const auto& group : groups()) {
        const bool mayBreak = group.prefix == "CONFIRM_";
        for (const auto& row : group.rows) {
            const std::string_view text = row.text;
            EXPECT_FALSE(text.empty()) << row.key;
            for (const char c : text) {
                const auto byte = static_cast<unsigned char>(c);
                const bool allowed = (byte >= 0x20 && byte < 0x7F) || (mayBreak && c == '\n');
                EXPECT_TRUE(allowed) << row.key << " holds byte " << static_cast<int>(byte);
            }
        }
    }
}

// Event loggers replace %1..%6 by number, so a gap or a repeated number would leave a marker
// standing or drop a value.
TEST(NlsCatalogueRows, EventTextsUsePlaceholdersFromOneWithoutGaps) {
    for (const auto& row : kEventRows) {
        auto used = placeholders(row.text);
        std::sort(used.begin(), used.end());
        std::vector<int> expected(used.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            expected[i] = static_cast<int>(i) + 1;
        }
        EXPECT_EQ(used, expected) << row.id << " " << row.text;
        EXPECT_LE(used.size(), 6u) << row.id;
    }
}

TEST(NlsCatalogueRows, ConfirmationsAskOneQuestionNamingAtMostOneObject) {
    for (const auto& row : kConfirmationRows) {
        const std::string_view text = row.text;
        const auto used = placeholders(text);
        EXPECT_TRUE(used.empty() || used == std::vector<int>{1}) << row.id;
        if (row.id == 22099) {
            EXPECT_EQ(text, "Action succeeded");
            continue;
        }
        EXPECT_EQ(text.back(), '?') << row.id;
        const auto question = lastLine(text);
        EXPECT_TRUE(startsWith(question, "Are you sure you want to ") ||
                    startsWith(question, "Are you sure to "))
            << row.id << " " << question;
        if (!used.empty()) {
            EXPECT_NE(text.find("'%1'"), std::string_view::npos) << row.id;
        }
    }
}

TEST(NlsCatalogueRows, ErrorAndOperationTextsHoldNoPlaceholders) {
    for (const auto& rows :
         {std::span<const Row>(kErrorRows), std::span<const Row>(kOperationRows)}) {
        for (const auto& row : rows) {
            EXPECT_TRUE(placeholders(row.text).empty()) << row.id;
        }
    }
}

TEST(NlsCatalogueRows, ErrorTextsEndWithAFullStopExceptTheTwoShortOnes) {
    for (const auto& row : kErrorRows) {
        const std::string_view text = row.text;
        const bool bare = row.id == 20121 || row.id == 20134;
        EXPECT_EQ(text.back() == '.', !bare) << row.id << " " << text;
    }
}

// Every adapter event names its adapter first; only the service's own events, the task
// scheduler's, the host connection events and a few events of the core open otherwise.
TEST(NlsCatalogueRows, EventTextsOpenWithTheAdapterUnlessTheyAreNotAboutOne) {
    const std::set<unsigned> withoutAdapter = {
        1,     2,     3,     4,     5,     10000, 10001, 10002, 10170, 10171, 10172, 10624,
        10732, 10733, 10734, 10738, 10739, 10811, 10921, 10922, 10986, 11049, 11050, 11051,
        11060, 11061, 11113, 11114, 11115, 11116, 11117, 11118, 11119, 11120, 11121};
    const std::set<unsigned> withoutColon = {10019, 10020, 10640};
    for (const auto& row : kEventRows) {
        const std::string_view text = row.text;
        if (withoutAdapter.count(row.id) != 0) {
            EXPECT_FALSE(startsWith(text, "Adapter %1")) << row.id;
        } else if (withoutColon.count(row.id) != 0) {
            EXPECT_TRUE(startsWith(text, "Adapter %1 ")) << row.id;
        } else {
            EXPECT_TRUE(startsWith(text, "Adapter %1: ")) << row.id << " " << text;
        }
    }
}

TEST(NlsCatalogueRows, RowsResolveToTheirExpectedTexts) {
    const std::map<unsigned, std::string_view> expected = {
        // result codes, explicit and rendered from the key
        {20000, "Unspecified error occurred."},
        {20002, "Invalid command."},
        {20019, "Consistency check not supported with this RAID level."},
        {20022, "Consistency check not running."},
        {20034, "Patrol Read not running."},
        {20042, "Disk not available."},
        {20043, "Disk not hot spare."},
        {20079, "Disk not available."},
        {20086, "Invalid logical drive count."},
        {20088, "Invalid RAID level."},
        {20108, "Consistency check running."},
        {20114, "MDC not suspended."},
        {20121, "Timeout"},
        {20134, "Disk used by LMD"},
        {20154, "Connection refused."},
        {20174, "Linux utility 'mdadm' returned an error."},
        // operations, explicit and rendered from the key
        {50000, "Create logical drive..."},
        {50013, "Start Patrol Read"},
        {50019, "Recalibration"},
        {50048, "Start consistency check"},
        {50053, "Cancel BGI"},
        {50061, "Resume consistency check"},
        {50096, "Write snapshot"},
        {50101, "Get collection for copyback"},
        {50117, "Suspend copyback"},
        {50145, "Show disk security ID"},
        {50147, "Enable disk security"},
        {50150, "logsense"},
        {50156, "Clear physical drive CCM"},
        {50159, "Get collection for array hot spare"},
        {50161, "Delete array hot spare"},
        // confirmations
        {22000, "Are you sure you want to delete logical drive '%1'?"},
        {22031, "Setting a disk to online may result in data corruption!\n\nAre you sure you want "
                "to set disk '%1' to online?"},
        {22087, "Are you sure you want to modify the task?"},
        {22099, "Action succeeded"},
        // events, explicit and built from the state and wording rules
        {1, "Undefined event"},
        {10019, "Adapter %1 suspended"},
        {10045, "Adapter %1: SMART error on disk (%2)"},
        {10152, "Adapter %1: BBU temperature problem detected"},
        {10172, "User %1 (%2) logged out"},
        {10227, "Adapter %1: Test event: '%2'"},
        {10277, "Adapter %1: State change on disk (%2) from available to available"},
        {10357, "Adapter %1: %2 test failed on %3 pass. fail data: errorOffset=%4 goodData=%5 "
                "badData=%6"},
        {10414, "Adapter %1: State change on logical drive %2 from operational to failed"},
        {10415, "Adapter %1: State change on logical drive %2 from degraded to operational"},
        {10425, "Adapter %1: State change on logical drive %2 from failed to partially degraded"},
        {10428, "Adapter %1: State change by user on disk (%2) from available to hot spare"},
        {10451, "Adapter %1: State change on disk (%2) from available to failed"},
        {10486, "Adapter %1: State change by user on disk (%2) from available to offline"},
        {10721, "Adapter %1: Power state change on disk (%2) from active to stopped"},
        {10745, "Adapter %1: State change on disk (%2) from available to JBOD"},
        {10769, "Adapter %1: State change on disk (%2) from JBOD to JBOD"},
        {10807, "Adapter %1: Power state change failed on disk (%2) (from active to stopped)"},
        {10828, "Adapter %1: Power state change failed on disk (%2) (from transition to stopped)"},
        {10820, "Adapter %1: Enclosure %2 temperature sensor %3 above error threshold"},
        {10834, "Adapter %1: Enclosure %2 fan %3 speed changed to high"},
        {10890, "Adapter %1: Erase failed on disk (%2) (error %3)"},
        {10895, "Adapter %1: Erase failed on logical drive %2"},
        {10896, "Adapter %1: Erase progress on logical drive %2 is %3"},
        {10923, "Adapter %1: State change on disk (%2) from shielded to available"},
        {10940, "Adapter %1: State change by user on disk (%2) from shielded to available"},
        {10956, "Adapter %1: State change by user on disk (%2) from JBOD to shielded"},
        {11111, "Adapter %1: State change on disk (%2) to failed"},
        {11112, "Adapter %1: State change on disk (%2) to normal"},
    };
    for (const auto& [id, text] : expected) {
        const Row* row = findRow(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(std::string_view(row->text), text) << id;
    }
}

TEST(NlsCatalogueRows, KeysKeepTheSpellingOfTheirNames) {
    const std::map<unsigned, std::string_view> expected = {
        {20002, "ERR_INVALID_COMMAND"},
        {50000, "OP_CREATE_LOGICAL_DRIVE"},
        {22133, "CONFIRM_CLEAR_PHYSICAL_DRIVE_CCM"},
        {10152, "EVT_BBU_TEMPATURE_PROBLEM"},
        {10291, "EVT_SAS_TOPOLOGY_MULITPLE_SUBTRACTIVE"},
        {10312, "EVT_BBU_RELEARN_WILL_START_IN_1_DAYS"},
        {10367, "EVT_SATA_BAD_BLOCK_REMAPED"},
        {10921, "EVT_CORVANE_STARTED"},
        {11111, "EVT_PD_STATE_CHANGE_TO_FAIL"},
    };
    for (const auto& [id, key] : expected) {
        const Row* row = findRow(id);
        ASSERT_NE(row, nullptr) << id;
        EXPECT_EQ(std::string_view(row->key), key) << id;
    }
}

TEST(NlsCatalogueRows, CodesWithoutRowsHaveNone) {
    for (const unsigned id : {0u, 20167u, 20169u, 20173u, 50041u, 50064u, 50116u, 50119u, 50120u,
                              22105u, 22106u, 10399u, 10401u, 10854u, 10857u, 10914u, 11016u}) {
        EXPECT_EQ(findRow(id), nullptr) << id;
    }
}

} // namespace
