// Tests of the name tables: the codes each table holds, the names at the edges of their ranges and
// the spellings that stored data relies on, the first-pair-wins rule for repeated codes, and
// lookups from many threads at once, which must neither fail nor change a table.
#include "ErrorCodeNameMap.h"
#include "EventNameMap.h"
#include "OperationNameMap.h"
#include "PropertyValueNameMap.h"
#include "RuiTagNameMap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <functional>
#include <iterator>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <thread>
#include <utility>
#include <vector>

namespace {

using NameTables::Entry;

// The tables behind one interface, so that one case list can cover all of them.
struct TableView {
    std::string_view name;
    std::span<const Entry> entries;
    std::string_view (*lookup)(std::int32_t);
};

template <const auto& Table>
std::string_view LookUp(std::int32_t code) {
    return Table[code];
}

template <const auto& Table>
TableView ViewOf(std::string_view name) {
    return {name, {Table.begin(), Table.end()}, &LookUp<Table>};
}

const std::vector<TableView>& AllTables() {
    static const std::vector<TableView> tables = {
        ViewOf<ErrorCodeNameMap>("ErrorCodeNameMap"),
        ViewOf<EventNameMap>("EventNameMap"),
        ViewOf<OperationNameMap>("OperationNameMap"),
        ViewOf<PropertyValueNameMap>("PropertyValueNameMap"),
        ViewOf<RuiTagNameMap>("RuiTagNameMap"),
    };
    return tables;
}

const TableView& Named(std::string_view name) {
    const auto& tables = AllTables();
    return *std::find_if(tables.begin(), tables.end(),
                         [&](const TableView& t) { return t.name == name; });
}

// Every entry of a table, as text, to show that nothing changed.
std::string Fingerprint(const TableView& table) {
    std::string text;
    for (const Entry& entry : table.entries) {
        text += std::to_string(entry.code) + '=' + std::string(entry.name) + ';';
    }
    return text;
}

constexpr Entry kShuffledList[] = {
    {7, "SEVEN"}, {-2, "MINUS_TWO"}, {7, "LATER_SEVEN"}, {3, "THREE"}, {-2, "LATER_MINUS_TWO"},
};
constexpr auto kShuffledTable = NameTables::Make<kShuffledList>();

TEST(NameTable, OrdersItsListByCodeAndKeepsTheFirstPairOfARepeatedCode) {
    ASSERT_EQ(kShuffledTable.size(), 3u);
    std::vector<std::pair<std::int32_t, std::string_view>> entries;
    for (const Entry& entry : kShuffledTable) {
        entries.emplace_back(entry.code, entry.name);
    }
    const std::vector<std::pair<std::int32_t, std::string_view>> expected = {
        {-2, "MINUS_TWO"}, {3, "THREE"}, {7, "SEVEN"}};
    EXPECT_EQ(entries, expected);
}

TEST(NameTable, GivesAnEmptyNameForAMissingCodeAndAtRefusesIt) {
    EXPECT_EQ(kShuffledTable[7], "SEVEN");
    EXPECT_EQ(kShuffledTable[-2], "MINUS_TWO");
    for (std::int32_t code : {INT_MIN, -3, 0, 4, 8, INT_MAX}) {
        EXPECT_EQ(kShuffledTable[code], "") << code;
        EXPECT_FALSE(kShuffledTable.contains(code)) << code;
        EXPECT_THROW(static_cast<void>(kShuffledTable.at(code)), std::out_of_range) << code;
    }
    EXPECT_EQ(kShuffledTable.at(3), "THREE");
    EXPECT_TRUE(kShuffledTable.contains(3));
}

struct RangeCase {
    std::string_view table;
    std::size_t entries;
    std::vector<std::pair<std::int32_t, std::int32_t>> ranges;
};

TEST(NameTables, HoldExactlyTheCodesOfTheirRanges) {
    const std::vector<RangeCase> cases = {
        {"ErrorCodeNameMap", 175, {{0, 0}, {20000, 20166}, {20168, 20174}}},
        {"EventNameMap",
         1350,
         {{1, 5}, {10000, 10853}, {10858, 10913}, {10915, 11121}, {12000, 12101}, {12200, 12325}}},
        {"OperationNameMap",
         160,
         {{1, 1}, {50000, 50040}, {50042, 50115}, {50117, 50118}, {50121, 50161}, {50500, 50500}}},
        {"PropertyValueNameMap",
         657,
         {{0, 1},
          {40000, 40365},
          {40367, 40370},
          {40372, 40373},
          {40375, 40381},
          {40383, 40502},
          {40507, 40540},
          {40542, 40584},
          {40586, 40664}}},
        {"RuiTagNameMap",
         651,
         {{0, 3},
          {29900, 29908},
          {29999, 30445},
          {30447, 30455},
          {30457, 30527},
          {30529, 30545},
          {30547, 30556},
          {35000, 35050},
          {35100, 35125},
          {35127, 35128},
          {35200, 35203},
          {INT_MAX, INT_MAX}}},
    };
    for (const RangeCase& c : cases) {
        std::vector<std::int32_t> expected;
        for (auto [first, last] : c.ranges) {
            for (std::int64_t code = first; code <= last; ++code) {
                expected.push_back(static_cast<std::int32_t>(code));
            }
        }
        std::vector<std::int32_t> codes;
        for (const Entry& entry : Named(c.table).entries) {
            codes.push_back(entry.code);
        }
        EXPECT_EQ(codes.size(), c.entries) << c.table;
        EXPECT_EQ(codes, expected) << c.table;
    }
}

struct NameCase {
    std::string_view table;
    std::int32_t code;
    std::string_view name;
};

TEST(NameTables, GiveTheListedNamesAtTheEdgesAndWithTheirOwnSpellings) {
    const NameCase cases[] = {
        {"ErrorCodeNameMap", 0, "SUCCESS"},
        {"ErrorCodeNameMap", 20000, "GENERAL"},
        {"ErrorCodeNameMap", 20008, "INVALID_OBJECT_ID"},
        {"ErrorCodeNameMap", 20027, "FILE_EXIST"},
        {"ErrorCodeNameMap", 20067, "LOGICALDRIVE_NOT_CREATEABLE"},
        {"ErrorCodeNameMap", 20085, "INVALID_SIZE"},
        {"ErrorCodeNameMap", 20102, "HINT_UNUSEABLE_SEGMENT"},
        {"ErrorCodeNameMap", 20127, "ONLY_GT_8K_STRIPESIZE_ALLOWED"},
        {"ErrorCodeNameMap", 20136, "SMTP_UNEXPECTED_CODE"},
        {"ErrorCodeNameMap", 20160, "SMTP_NO_SUBJECT"},
        {"ErrorCodeNameMap", 20166, "SSD_ONLY"},
        {"ErrorCodeNameMap", 20168, "INVALID_INPUT_CHARACTER"},
        {"ErrorCodeNameMap", 20174, "MDADM_ERROR"},
        {"EventNameMap", 1, "UNDEFINED"},
        {"EventNameMap", 5, "TEST_TRAP"},
        {"EventNameMap", 10000, "UNKNOWN"},
        {"EventNameMap", 10001, "INTERNAL"},
        {"EventNameMap", 10152, "BBU_TEMPATURE_PROBLEM"},
        {"EventNameMap", 10198, "CLUST_OWNERSHIP_CHANGE"},
        {"EventNameMap", 10199, "CTRL_BGI_RATE_CHANGED"},
        {"EventNameMap", 10291, "SAS_TOPOLOGY_MULITPLE_SUBTRACTIVE"},
        {"EventNameMap", 10354, "DIAG_NVRAM_RENTION_TEST_SUCCESS"},
        {"EventNameMap", 10367, "SATA_BAD_BLOCK_REMAPED"},
        {"EventNameMap", 10556, "FOREIGN_CFG_UPGRADE_REQUIRED"},
        {"EventNameMap", 10557, "BIOS_BOOT_MODE_COE"},
        {"EventNameMap", 10558, "BIOS_BOOT_MODE_USER"},
        {"EventNameMap", 10559, "PD_FAIL_EX"},
        {"EventNameMap", 10626, "CTLR_INTERNAL_HARD_ERROR"},
        {"EventNameMap", 10853, "BBU_CANNOT_DO_TRANSPARENT_LEARN"},
        {"EventNameMap", 10858, "BBU_REPLACEMENT_NEEDED_SOH_NOT_OPTIMAL"},
        {"EventNameMap", 10913, "SAS_PHY_LINK_SPEED_UPDATED"},
        {"EventNameMap", 10915, "LD_ACCESS_UNBLOCKED"},
        {"EventNameMap", 11108, "SYSTEM_RESET_REQUIRED"},
        {"EventNameMap", 11112, "EVT_PD_STATE_CHANGE_TO_NORMAL"},
        {"EventNameMap", 11113, "SETTINGS_FILE_DAMAGED"},
        {"EventNameMap", 11114, "MAIL_NOT_DELIVERED"},
        {"EventNameMap", 11117, "MAIL_RECIPIENT_REFUSED"},
        {"EventNameMap", 11118, "LOG_FILE_EVENTS_NOT_WRITTEN"},
        {"EventNameMap", 11119, "RECORD_DAMAGED"},
        {"EventNameMap", 11120, "RECORD_NOT_WRITTEN"},
        {"EventNameMap", 11121, "RECORD_WRITTEN_AGAIN"},
        {"EventNameMap", 12000, "MICROSEMI_NO_AVAILABLE_EVENT"},
        {"EventNameMap", 12057, "MICROSEMI_CONENCTOR_MODES_WHERE_CHANGED"},
        {"EventNameMap", 12101, "MICROSEMI_OFA_PROCESS_FAILURE"},
        {"EventNameMap", 12200, "EVT_MV_CODE_EVT_ERR"},
        {"EventNameMap", 12207, "MV_CODE_LD_CREATE"},
        {"EventNameMap", 12221, "MV_CODE_LD_FIX_AUTO_PAUSED"},
        {"EventNameMap", 12310, "EVT_MV_CODE_MISC_MUTLI_BIT_ECC_ERR"},
        {"EventNameMap", 12325, "EVT_MV_CODE_MISC_PD_TOO_SMALL_FOR_AUTOREBUILD"},
        {"OperationNameMap", 1, "UNDEFINED"},
        {"OperationNameMap", 50000, "CREATE_LOGICAL_DRIVE"},
        {"OperationNameMap", 50001, "MIGRATE_LOGICAL_DRIVE"},
        {"OperationNameMap", 50002, "GET_EVENTS"},
        {"OperationNameMap", 50006, "PASS_THROUGH"},
        {"OperationNameMap", 50039, "START_VERIFYFIX"},
        {"OperationNameMap", 50040, "CANCEL_VERIFYFIX"},
        {"OperationNameMap", 50042, "RESET_ERROR_COUNTERS"},
        {"OperationNameMap", 50064, "NONE"},
        {"OperationNameMap", 50067, "WRITE_CONFIGURATION_TO_FILE"},
        {"OperationNameMap", 50094, "MAKE_READY_BBT_CLEAR"},
        {"OperationNameMap", 50115, "TEST_LDAP_CONNECTION"},
        {"OperationNameMap", 50117, "PAUSE_COPY_BACK"},
        {"OperationNameMap", 50121, "ENABLE_SSD_CACHING"},
        {"OperationNameMap", 50131, "SEND_TEST_TRAP"},
        {"OperationNameMap", 50150, "SEND_LOG_SENSE_CMD"},
        {"OperationNameMap", 50156, "CLEAR_PHYSICAL_DRIVE_CCM"},
        {"OperationNameMap", 50161, "DELETE_ARRAY_HOTSPARE"},
        {"PropertyValueNameMap", 0, ""},
        {"PropertyValueNameMap", 1, "UNDEFINED"},
        {"PropertyValueNameMap", 40000, "ENABLED"},
        {"PropertyValueNameMap", 40001, "DISABLED"},
        {"PropertyValueNameMap", 40003, "SESSIONDISABLED"},
        {"PropertyValueNameMap", 40007, "RAID0"},
        {"PropertyValueNameMap", 40046, "512B"},
        {"PropertyValueNameMap", 40093, "OPERATIONAL"},
        {"PropertyValueNameMap", 40131, "1GB_BOUNDARY"},
        {"PropertyValueNameMap", 40165, "1ARRAY_PER_CHANNEL"},
        {"PropertyValueNameMap", 40276, "TQ_SAS_Q7VEGA"},
        {"PropertyValueNameMap", 40339, "ADAPTER_STATUS_INFO_empty"},
        {"PropertyValueNameMap", 40365, "AVAILABLE_HOTSPARE"},
        {"PropertyValueNameMap", 40367, "DEFAULT"},
        {"PropertyValueNameMap", 40502, "VERIFYINGFIXING"},
        {"PropertyValueNameMap", 40507, "MEDIUM_HIGH"},
        {"PropertyValueNameMap", 40514, "INVALID"},
        {"PropertyValueNameMap", 40515, "STAMPED_FOR_MNP"},
        {"PropertyValueNameMap", 40525, "NOT_SUPPORT_MULTIINITIATOR_OPER"},
        {"PropertyValueNameMap", 40612, "HARDWARE_IS_OVERHEATING"},
        {"PropertyValueNameMap", 40613, "HARDWARE_HAS_OVERHEATING"},
        {"PropertyValueNameMap", 40664, "AUTOREPLACE"},
        {"RuiTagNameMap", 0, "FRAME_START"},
        {"RuiTagNameMap", 1, "UNDEFINED"},
        {"RuiTagNameMap", 2, "SEPARATOR_START"},
        {"RuiTagNameMap", 3, "SEPARATOR_END"},
        {"RuiTagNameMap", 29900, "RUI_PROPERTIES"},
        {"RuiTagNameMap", 29999, "DUMMY"},
        {"RuiTagNameMap", 30000, "MAJOR_VERSION"},
        {"RuiTagNameMap", 30007, "NAME"},
        {"RuiTagNameMap", 30017, "STATUS"},
        {"RuiTagNameMap", 30045, "RAID_LEVEL"},
        {"RuiTagNameMap", 30063, "PRODUCT"},
        {"RuiTagNameMap", 30333, "64K_RAID6_3HDD"},
        {"RuiTagNameMap", 30382, "COCE_SAMPLE_INTERVALL"},
        {"RuiTagNameMap", 30409, "OFFLOAD_RX_CHECKSMNG"},
        {"RuiTagNameMap", 30526, "VMD_CONTROLLER_NUMER"},
        {"RuiTagNameMap", 30545, "SSD_OPO"},
        {"RuiTagNameMap", 30547, "SIGNED_LONG_PARAM"},
        {"RuiTagNameMap", 30556, "DEVICE_TYPE"},
        {"RuiTagNameMap", 35050, "DOMAIN"},
        {"RuiTagNameMap", 35128, "HEADING_VALUE"},
        {"RuiTagNameMap", 35203, "SENSE_LOG"},
        {"RuiTagNameMap", INT_MAX, "UNSPECIFIED"},
    };
    for (const NameCase& c : cases) {
        EXPECT_EQ(Named(c.table).lookup(c.code), c.name) << c.table << ' ' << c.code;
    }
}

struct MissingCase {
    std::string_view table;
    std::vector<std::int32_t> codes;
};

TEST(NameTables, GiveAnEmptyNameForCodesTheyDoNotHoldAndStayAsTheyWere) {
    const std::vector<MissingCase> cases = {
        {"ErrorCodeNameMap", {INT_MIN, -1, 1, 19999, 20167, 20175, INT_MAX}},
        {"EventNameMap",
         {-1, 0, 6, 9999, 10854, 10855, 10856, 10857, 10914, 11122, 11999, 12102, 12199, 12326}},
        {"OperationNameMap", {0, 2, 49999, 50041, 50116, 50119, 50120, 50162, 50499, 50501}},
        {"PropertyValueNameMap",
         {-1, 2, 39999, 40366, 40371, 40374, 40382, 40503, 40506, 40541, 40585, 40665}},
        {"RuiTagNameMap",
         {-1, 4, 29899, 29909, 29998, 30446, 30456, 30528, 30546, 30557, 35051, 35099, 35126, 35129,
          35199, 35204, INT_MAX - 1}},
    };
    for (const MissingCase& c : cases) {
        const TableView& table = Named(c.table);
        const std::string before = Fingerprint(table);
        for (std::int32_t code : c.codes) {
            EXPECT_EQ(table.lookup(code), "") << c.table << ' ' << code;
        }
        EXPECT_EQ(Fingerprint(table), before) << c.table;
    }
}

TEST(NameTables, NameWithTheCharactersOfEnumerators) {
    const auto onlyOf = [](std::string_view name, std::string_view allowed) {
        return !name.empty() && name.find_first_not_of(allowed) == std::string_view::npos;
    };
    constexpr std::string_view upper = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_";
    constexpr std::string_view upperOrDigit = "ABCDEFGHIJKLMNOPQRSTUVWXYZ_0123456789";
    for (const Entry& e : ErrorCodeNameMap) {
        EXPECT_TRUE(onlyOf(e.name, upperOrDigit)) << e.code;
    }
    for (const Entry& e : EventNameMap) {
        EXPECT_TRUE(onlyOf(e.name, upperOrDigit)) << e.code;
    }
    for (const Entry& e : OperationNameMap) {
        EXPECT_TRUE(onlyOf(e.name, upper)) << e.code;
    }
    for (const Entry& e : RuiTagNameMap) {
        EXPECT_TRUE(onlyOf(e.name, upperOrDigit)) << e.code;
    }
    for (const Entry& e : PropertyValueNameMap) {
        if (e.code == 0 || e.code == 40339) {
            continue;
        }
        EXPECT_TRUE(onlyOf(e.name, upperOrDigit)) << e.code;
    }
}

TEST(RuiTagNameMap, KeepsTheFirstNameOfTheTwoKeysItsListNamesTwice) {
    EXPECT_EQ(std::size(NameTables::Lists::RuiTagNames), RuiTagNameMap.size() + 2);
    EXPECT_EQ(RuiTagNameMap[1], "UNDEFINED");
    EXPECT_EQ(RuiTagNameMap[29900], "RUI_PROPERTIES");
    for (const Entry& e : RuiTagNameMap) {
        EXPECT_NE(e.name, "FRAME_END") << e.code;
        EXPECT_NE(e.name, "OBJECT_NAME") << e.code;
    }
}

TEST(NameTables, GiveSomeNamesToTwoCodes) {
    const std::vector<std::pair<std::string_view, std::set<std::int32_t>>> rui = {
        {"RAID_LEVEL", {29904, 30045}},
        {"CACHE_SETTINGS", {29905, 30334}},
        {"PRODUCT", {30063, 35031}},
        {"SLOT", {30224, 35040}},
        {"STARTTIME", {30295, 35042}},
        {"TYPE", {30056, 35044}},
        {"REMAINING_RESERVE_SPACE", {30486, 35034}},
    };
    const auto codesNamed = [](const auto& table, std::string_view name) {
        std::set<std::int32_t> codes;
        for (const Entry& e : table) {
            if (e.name == name) {
                codes.insert(e.code);
            }
        }
        return codes;
    };
    for (const auto& [name, codes] : rui) {
        EXPECT_EQ(codesNamed(RuiTagNameMap, name), codes) << name;
    }
    EXPECT_EQ(codesNamed(OperationNameMap, "ADD_SERVER"), (std::set<std::int32_t>{50108, 50500}));
}

TEST(NameTables, ManyThreadsLookingUpCodesAtOnceAllGetTheirNamesAndChangeNothing) {
    // Every held code of every table, and codes that no table holds, in one probe list.
    std::vector<std::int32_t> probes = {INT_MIN, -1,    4,     6,     9999,  10854,
                                        10914,   20175, 29909, 40665, 50162, INT_MAX - 1};
    for (const TableView& table : AllTables()) {
        for (const Entry& e : table.entries) {
            probes.push_back(e.code);
        }
    }
    std::vector<std::vector<std::string_view>> expected;
    std::vector<std::string> before;
    for (const TableView& table : AllTables()) {
        before.push_back(Fingerprint(table));
        std::vector<std::string_view> names;
        for (std::int32_t code : probes) {
            names.push_back(table.lookup(code));
        }
        expected.push_back(std::move(names));
    }

    constexpr int kThreads = 8;
    constexpr int kRounds = 20;
    std::atomic<int> wrong{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            for (int round = 0; round < kRounds; ++round) {
                // Each thread walks the probes from its own starting point.
                for (std::size_t i = 0; i < probes.size(); ++i) {
                    const std::size_t p = (i + static_cast<std::size_t>(t) * 131) % probes.size();
                    for (std::size_t k = 0; k < AllTables().size(); ++k) {
                        if (AllTables()[k].lookup(probes[p]) != expected[k][p]) {
                            ++wrong;
                        }
                    }
                }
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    for (std::size_t k = 0; k < AllTables().size(); ++k) {
        EXPECT_EQ(Fingerprint(AllTables()[k]), before[k]) << AllTables()[k].name;
    }
}

} // namespace
