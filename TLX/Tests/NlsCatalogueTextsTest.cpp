// Checks the catalogue rows of the property labels, property values, object types, units,
// user-interface texts and controller-family events as they are compiled in: the row counts and
// key prefixes that lookups and language files rely on, the order the catalogue sorts by, the
// placeholders that event consumers fill, and the texts that the naming rules give rows listed
// without a text of their own.

#include "NlsCatalogueRows.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <set>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace TlxTests::NlsCatalogue;

constexpr unsigned kUnspecifiedId = 2147483647;

struct File {
    const char* name;
    std::span<const Row> rows;
    std::set<std::string_view> prefixes;
};

const std::vector<File>& files() {
    static const std::vector<File> all = {
        {"properties", kPropertyRows, {"PROP_"}},
        {"values", kValueRows, {"VAL_"}},
        {"objects and units", kObjectRows, {"OBJ_", "UNITS_"}},
        {"user interface",
         kUserInterfaceRows,
         {"TITLE_",        "HEADING_",      "DLGTITLE_",      "Login_",   "ServiceShutdown",
          "TXT_",          "HTTP_",         "Copyright_",     "RSC_",     "PLEASEWAIT_",
          "REQWRTACCESS_", "ACTIONERR_",    "ABOUT_",         "DLG_",     "QUERY_",
          "CRWIZ_",        "MNU_",          "WRN_",           "TOOLTIP_", "TABHDR_",
          "FRMHDR_",       "GRPHDR_",       "PROPTXT_",       "PROPHDR_", "DLGHDR_",
          "DLGEXEC_",      "EVTHDR_",       "EVTTYPE_",       "EVTDATA_", "TASK_",
          "BST_",          "NOTSUPPORTED_", "REBOOTREQUIRED_"}},
        {"controller-family events", kFamilyEventRows, {"EVT_"}},
    };
    return all;
}

// The group of a row is its key up to the first underscore; ServiceShutdown is a group alone.
std::string_view prefixOf(std::string_view key) {
    const auto underscore = key.find('_');
    return underscore == std::string_view::npos ? key : key.substr(0, underscore + 1);
}

const Row* findKey(std::string_view key) {
    for (const File& file : files()) {
        for (const Row& row : file.rows) {
            if (key == row.key) {
                return &row;
            }
        }
    }
    return nullptr;
}

// The numbers k of the placeholders %k in the order they stand; a '%' before anything but a
// digit from 1 to 9 is a literal percent sign ("is %3% done", "80% full").
std::vector<int> placeholdersOf(std::string_view text) {
    std::vector<int> numbers;
    for (std::size_t i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == '%' && text[i + 1] >= '1' && text[i + 1] <= '9') {
            numbers.push_back(text[i + 1] - '0');
        }
    }
    return numbers;
}

TEST(NlsCatalogueTexts, EachGroupHoldsItsNumberOfRows) {
    const std::map<std::string_view, std::size_t> expected = {
        {"PROP_", 554},       {"VAL_", 654},
        {"OBJ_", 53},         {"UNITS_", 29},
        {"EVT_", 256},        {"TITLE_", 52},
        {"HEADING_", 27},     {"DLGTITLE_", 4},
        {"Login_", 12},       {"ServiceShutdown", 1},
        {"TXT_", 3},          {"HTTP_", 5},
        {"Copyright_", 2},    {"RSC_", 19},
        {"PLEASEWAIT_", 3},   {"REQWRTACCESS_", 2},
        {"ACTIONERR_", 4},    {"ABOUT_", 3},
        {"DLG_", 13},         {"QUERY_", 4},
        {"CRWIZ_", 27},       {"MNU_", 6},
        {"WRN_", 5},          {"TOOLTIP_", 1},
        {"TABHDR_", 6},       {"FRMHDR_", 63},
        {"GRPHDR_", 6},       {"PROPTXT_", 2},
        {"PROPHDR_", 3},      {"DLGHDR_", 1},
        {"DLGEXEC_", 12},     {"EVTHDR_", 6},
        {"EVTTYPE_", 4},      {"EVTDATA_", 1},
        {"TASK_", 50},        {"BST_", 1},
        {"NOTSUPPORTED_", 2}, {"REBOOTREQUIRED_", 3},
    };
    std::map<std::string_view, std::size_t> counted;
    for (const File& file : files()) {
        for (const Row& row : file.rows) {
            ++counted[prefixOf(row.key)];
        }
    }
    EXPECT_EQ(counted, expected);
    EXPECT_EQ(std::size(kUserInterfaceRows), 353u);
}

TEST(NlsCatalogueTexts, RowsOfEachFileAscendByIdWithoutRepeats) {
    for (const File& file : files()) {
        for (std::size_t i = 1; i < file.rows.size(); ++i) {
            EXPECT_LT(file.rows[i - 1].id, file.rows[i].id)
                << file.name << ": " << file.rows[i - 1].key << " before " << file.rows[i].key;
        }
    }
}

TEST(NlsCatalogueTexts, OnlyTheTwoUnspecifiedRowsShareAnId) {
    std::map<unsigned, std::vector<std::string_view>> keysById;
    for (const File& file : files()) {
        for (const Row& row : file.rows) {
            keysById[row.id].push_back(row.key);
        }
    }
    for (const auto& [id, keys] : keysById) {
        if (id != kUnspecifiedId) {
            EXPECT_EQ(keys.size(), 1u) << "id " << id;
        }
    }
    EXPECT_EQ(keysById[kUnspecifiedId],
              (std::vector<std::string_view>{"PROP_UNSPECIFIED", "OBJ_UNSPECIFIED"}));
    // Sorted by id, TITLE_ADD_SERVER is the last row below the two unspecified ones.
    keysById.erase(kUnspecifiedId);
    EXPECT_EQ(keysById.rbegin()->second.front(), "TITLE_ADD_SERVER");
}

TEST(NlsCatalogueTexts, KeysAreUniqueAndCarryTheirFilesPrefix) {
    std::set<std::string_view> keys;
    for (const File& file : files()) {
        for (const Row& row : file.rows) {
            EXPECT_TRUE(keys.insert(row.key).second) << "repeated key " << row.key;
            EXPECT_TRUE(file.prefixes.count(prefixOf(row.key)))
                << file.name << " holds " << row.key;
        }
    }
}

TEST(NlsCatalogueTexts, EventTextsNumberTheirPlaceholdersFromOneWithoutGaps) {
    for (const Row& row : kFamilyEventRows) {
        const std::vector<int> numbers = placeholdersOf(row.text);
        const std::set<int> distinct(numbers.begin(), numbers.end());
        ASSERT_FALSE(numbers.empty()) << row.key;
        EXPECT_EQ(distinct.size(), numbers.size()) << row.key << ": " << row.text;
        EXPECT_EQ(*distinct.begin(), 1) << row.key << ": " << row.text;
        EXPECT_EQ(*distinct.rbegin(), static_cast<int>(distinct.size()))
            << row.key << ": " << row.text;
        EXPECT_EQ(std::string_view(row.text).find("%d"), std::string_view::npos) << row.key;
        EXPECT_EQ(std::string_view(row.text).find("%s"), std::string_view::npos) << row.key;
    }
}

TEST(NlsCatalogueTexts, EventTextsOpenWithTheAdapter) {
    for (const Row& row : kFamilyEventRows) {
        const std::string_view opening = row.id == 12210 ? "[Adapter %1: " : "Adapter %1: ";
        EXPECT_TRUE(std::string_view(row.text).starts_with(opening)) << row.key << ": " << row.text;
    }
}

TEST(NlsCatalogueTexts, RowsWithoutTextOfTheirOwnFollowTheNamingRules) {
    struct Case {
        unsigned id;
        const char* key;
        std::string_view text;
    };
    const Case cases[] = {
        // Property labels rendered from the key.
        {30159, "PROP_MAX_HOTSPARES", "Max. hot spares"},
        {30271, "PROP_COPY_BACK_RATE", "Copyback rate"},
        {30284, "PROP_SPINDOWN_DELAY", "Spindown delay"},
        {30371, "PROP_SPINDOWN_DELAY_TIME", "Spindown delay"},
        {30064, "PROP_PATROLREAD_MODE", "Patrol Read mode"},
        {30237, "PROP_FOREIGN_GUID", "Foreign GUID"},
        {30301, "PROP_COPY_PROGRESS", "Copy progress"},
        {30450, "PROP_CACHECADE_TYPE", "CacheCade type"},
        {30526, "PROP_VMD_CONTROLLER_NUMBER", "VMD Controller Number"},
        {30436, "PROP_BLANK", " "},
        {30250, "PROP_MULTI_LONG_PARAM", "[<long>]+"},
        // User-interface texts rendered from the key.
        {35648, "FRMHDR_PowerManagement", "Power management"},
        {35007, "TITLE_ADDR_07", "Address 07"},
        {35727, "TASK_first", "first"},
        {35518, "RSC_ButtonCancel", "Cancel"},
        {35654, "FRMHDR_SASSwitch", "SAS switch"},
        {35664, "FRMHDR_CASServer", "CAS server"},
        {35725, "TASK_on_day", "on day"},
        {35569, "CRWIZ_ButtonCreate", "Create"},
        {35103, "HEADING_ASC", "ASC"},
        {35105, "HEADING_CDB", "Cdb"},
        {35026, "TITLE_NO", "No."},
        {50500, "TITLE_ADD_SERVER", "Add ESXi server..."},
        // Disk state changes with the HBA and migrating states.
        {12102, "EVT_PD_STATE_CHANGE_AVAIL_TO_HBA",
         "Adapter %1: State change on %2 from available to HBA"},
        {12113, "EVT_PD_STATE_CHANGE_OFFL_TO_MIGRATING",
         "Adapter %1: State change on %2 from offline to migrating"},
        {12116, "EVT_PD_STATE_CHANGE_MIGRATING_TO_HS",
         "Adapter %1: State change on %2 from migrating to hot spare"},
        {12128, "EVT_PD_STATE_CHANGE_HBA_TO_HBA", "Adapter %1: State change on %2 from HBA to HBA"},
        // Background activities and steps of the Marvell events.
        {12213, "EVT_MV_CODE_LD_FIX_START",
         "Adapter %1: Consistency fix on virtual disk %2 started"},
        {12219, "EVT_MV_CODE_LD_FIX_PROGRESS",
         "Adapter %1: Consistency fix on virtual disk %2 is %3% done"},
        {12223, "EVT_MV_CODE_LD_INIT_QUICK_RESTART",
         "Adapter %1: Fast initialization on virtual disk %2 restarted"},
        {12239, "EVT_MV_CODE_LD_INIT_BACK_AUTO_PAUSED",
         "Adapter %1: Full initialization on virtual disk %2 auto paused"},
        {12247, "EVT_MV_CODE_LD_INIT_FORE_ERROR",
         "Adapter %1: Foreground initialization on virtual disk %2 failed"},
        {12253, "EVT_MV_CODE_LD_REBUILD_ABORT",
         "Adapter %1: Rebuild disk on virtual disk %2 aborted"},
        {12263, "EVT_MV_CODE_LD_HOST_READ_FIX_COMPLETE",
         "Adapter %1: Host Read Fix on virtual disk %2 completed"},
        {12282, "EVT_MV_CODE_HD_MP_STOP",
         "Adapter %1: Media Patrol on physical disk %2 manual stopped"},
        {12284, "EVT_MV_CODE_HD_MP_RESUME", "Adapter %1: Media Patrol on physical disk %2 resumed"},
        // Values whose texts other modules quote or derive from the state words.
        {40014, "VAL_RAID5", "RAID-5"},
        {40024, "VAL_OK", "OK"},
        {40028, "VAL_NORMAL", "Normal"},
        {40098, "VAL_DEDICATED_HOTSPARE", "Dedicated hot spare"},
        {40150, "VAL_WARNING", "Warning"},
        {40151, "VAL_ERROR", "Error"},
        {40163, "VAL_MISSING", "Missing"},
        {40262, "VAL_CAN_BE_CONFIGURED", "Can be configured"},
        {40053, "VAL_64K", "64 (KB)"},
        {40376, "VAL_RAID1_SSC", "RAID-1 (CacheCade)"},
        {40034, "VAL_OFFLINE_SMART", "Offline / SMART error"},
        {40176, "VAL_OPERATIONAL_SMART", "Operational / SMART error"},
        {40308, "VAL_SYSTEM_SMART", "JBOD / SMART error"},
        {40109, "VAL_CHANNEL_IDE", "IDE"},
        {40334, "VAL_ADAPTER_STATUS_INFO_ENABLED", "Enabled"},
        {40339, "VAL_ADAPTER_STATUS_INFO_empty", "<empty>"},
        {40448, "VAL_PSU3_INLET", "PSU4 inlet"},
        {40161, "VAL_ADAPTIVEBACK", "Adaptive Write-through"},
        {40303, "VAL_BLANK", " "},
        // Object types and units.
        {19012, "OBJ_SAS_ADAPTER", "SAS adapter"},
        {19046, "OBJ_HOST", "Host"},
        {19051, "OBJ_USB_ADAPTER", "USB-Adapter"},
        {21000, "UNITS_CELSIUS",
         "\xC2\xB0"
         "C"},
        {21010, "UNITS_PERCENT", "%"},
        {21026, "UNITS_TERRABYTE", "TB"},
    };
    for (const Case& expected : cases) {
        const Row* row = findKey(expected.key);
        ASSERT_NE(row, nullptr) << expected.key;
        EXPECT_EQ(row->id, expected.id) << expected.key;
        EXPECT_EQ(row->text, expected.text) << expected.key;
    }
}

TEST(NlsCatalogueTexts, TextsKeepTheirBlanksLineFeedsAndBytes) {
    const std::pair<const char*, std::string_view> cases[] = {
        {"DLG_ACCEPT_QUERY_Text", "\nPlease type 'yes' to confirm:"},
        {"REBOOTREQUIRED_Msg",
         "Due to changes in the configuration on the server,\nthe server will "
         "automatically reboot now. Please close all\nopen applications on "
         "the server and press 'OK'.\n"},
        {"DLGEXEC_WaitMsg", "  The new settings will be applied ...  "},
        {"WRN_Field", "Field: "},
        {"DLGEXEC_StsError", "Failed, "},
        {"NOTSUPPORTED_Msg", "The function\n\n %s\n\nis (currently) not supported."},
        {"EVT_MV_CODE_LD_PARTIALLYOPTIMAL", "[Adapter %1: Virtual disk %2 lost a redundancy disk"},
        {"EVT_MV_CODE_LD_INCONSISTENT_LBA",
         "Adapter %1: Consistency check on virtual disk %2 found inconsistent LBA %3 %4 "},
        {"EVT_MV_CODE_HD_SMART", "Adapter %1: Physical disk %2  S.M.A.R.T started"},
        {"EVT_MICROSEMI_REBUILD_READ_ERROR",
         "Adapter %1: Rebuild abort \xE2\x80\x93 read err, LDrv=%2 Port=%3 Box=%4 Bay=%5"},
    };
    for (const auto& [key, text] : cases) {
        const Row* row = findKey(key);
        ASSERT_NE(row, nullptr) << key;
        EXPECT_EQ(row->text, text) << key;
    }
    EXPECT_STREQ(findKey("EVT_MV_CODE_HD_OFFLINE")->text, findKey("EVT_MV_CODE_HD_PLUG_OUT")->text);
    EXPECT_STREQ(findKey("EVT_MV_CODE_HD_ONLINE")->text, findKey("EVT_MV_CODE_HD_PLUG_IN")->text);
}

TEST(NlsCatalogueTexts, OnlyTheThreeNamedRowsHaveAnEmptyText) {
    std::set<std::string_view> empty;
    for (const File& file : files()) {
        for (const Row& row : file.rows) {
            if (*row.text == '\0') {
                empty.insert(row.key);
            }
        }
    }
    EXPECT_EQ(empty,
              (std::set<std::string_view>{"TABHDR_EMPTY", "OBJ_UNSPECIFIED", "PROP_UNSPECIFIED"}));
}

TEST(NlsCatalogueTexts, BytesBeyondAsciiAreTheDegreeSignAndTheEnDashOnly) {
    std::set<std::string_view> nonAscii;
    for (const File& file : files()) {
        for (const Row& row : file.rows) {
            for (const char c : std::string_view(row.text)) {
                if (static_cast<unsigned char>(c) >= 0x80) {
                    nonAscii.insert(row.key);
                }
            }
        }
    }
    std::set<std::string_view> enDash;
    for (const Row& row : kFamilyEventRows) {
        if (std::string_view(row.text).find(" \xE2\x80\x93 ") != std::string_view::npos) {
            enDash.insert(row.key);
        }
    }
    EXPECT_EQ(enDash.size(), 10u);
    enDash.insert("UNITS_CELSIUS");
    EXPECT_EQ(nonAscii, enDash);
}

TEST(NlsCatalogueTexts, LabelsAreSingleLinesWithoutPlaceholders) {
    const std::pair<std::span<const Row>, std::size_t> labelFiles[] = {
        {kPropertyRows, 71}, {kValueRows, 63}, {kObjectRows, SIZE_MAX}};
    for (const auto& [rows, longest] : labelFiles) {
        for (const Row& row : rows) {
            const std::string_view text(row.text);
            EXPECT_LE(text.size(), longest) << row.key;
            EXPECT_EQ(text.find('\n'), std::string_view::npos) << row.key;
            if (std::string_view(row.key) != "UNITS_PERCENT") {
                EXPECT_EQ(text.find('%'), std::string_view::npos) << row.key;
            }
        }
    }
}

} // namespace
