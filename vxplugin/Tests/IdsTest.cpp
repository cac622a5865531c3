// The id enumerations are generated from the catalogue rows and the name tables: these tests hold
// them to both sources, with a sample of ids that other parts of the system rely on by number.
#include "PiIds.h"

#include "ErrorCodeNameMap.h"
#include "OperationNameMap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>

namespace {

struct CatalogueRow {
    std::uint32_t id;
    const char* key;
    const char* text;
};

#define NLS_ROW(id, key, text) {id, key, text},
const CatalogueRow kCatalogue[] = {
#include "Nls/NlsConfirmations.inc"
#include "Nls/NlsErrors.inc"
#include "Nls/NlsEvents.inc"
#include "Nls/NlsFamilyEvents.inc"
#include "Nls/NlsObjects.inc"
#include "Nls/NlsOperations.inc"
#include "Nls/NlsProperties.inc"
#include "Nls/NlsUserInterface.inc"
#include "Nls/NlsValues.inc"
};
#undef NLS_ROW

std::map<std::string_view, std::int32_t> ByName(std::span<const PI::IdName> ids) {
    std::map<std::string_view, std::int32_t> names;
    for (const PI::IdName& id : ids) {
        EXPECT_TRUE(names.emplace(id.name, id.id).second) << "twice: " << id.name;
    }
    return names;
}

TEST(PluginIds, SampledIdsHaveTheNumbersTheSystemReliesOn) {
    const struct {
        std::int32_t id;
        std::int32_t number;
    } samples[] = {
        {PI::ERR_SUCCESS, 0},
        {PI::ERR_GENERAL, 20000},
        {PI::ERR_NO_SUPPORTED_HARDWARE, 20001},
        {PI::ERR_INVALID_COMMAND, 20002},
        {PI::ERR_INVALID_PROPERTY, 20004},
        {PI::ERR_MEMORY_ERROR, 20007},
        {PI::ERR_INVALID_OBJECT_ID, 20008},
        {PI::ERR_INVALID_PROPERTY_TYPE, 20010},
        {PI::ERR_LIBRARY_LOAD_FAILED, 20015},
        {PI::ERR_LIBRARY_SYMBOL_NOT_FOUND, 20016},
        {PI::ERR_SHUTTING_DOWN, 20125},
        {PI::OBJ_MULTIPLEXER, 19000},
        {PI::OBJ_PLUGIN, 19006},
        {PI::OBJ_LOGICAL_DRIVE, 19017},
        {PI::OBJ_PHYSICAL_DRIVE, 19018},
        {PI::OBJ_HOST, 19046},
        {PI::OBJ_UNSPECIFIED, 2147483647},
        {PI::PROP_NAME, 30007},
        {PI::PROP_STATUS, 30017},
        {PI::PROP_UNIQUE_ID, 30137},
        {PI::PROP_CONFIGURATION, 30496},
        {PI::PROP_PASSWORD, 30341},
        {PI::TITLE_ID, 35023},
        {PI::VAL_ENABLED, 40000},
        {PI::VAL_OK, 40024},
        {PI::VAL_OPERATIONAL, 40093},
        {PI::VAL_SSD, 40293},
        {PI::VAL_UNDEFINED, 1},
        {PI::UNITS_CELSIUS, 21000},
        {PI::UNITS_SECOND, 21007},
        {PI::UNITS_WATT, 21028},
        {PI::OP_GET_EVENTS, 50002},
        {PI::OP_FORMAT_DEVICE, 50026},
        {PI::OP_UNDEFINED, 1},
        {PI::EVT_LOGIN, 10171},
        {PI::EVT_LOGOUT, 10172},
    };
    for (const auto& sample : samples) {
        EXPECT_EQ(sample.id, sample.number);
    }
}

TEST(PluginIds, EveryCatalogueRowOfAGroupIsAnEnumeratorWithItsId) {
    const std::pair<std::string_view, std::span<const PI::IdName>> groups[] = {
        {"EVT_", PI::Ids::EVT_ID},
        {"OBJ_", PI::Ids::OBJECT_TYPE},
        {"ERR_", PI::Ids::ERROR_CODE},
        {"UNITS_", PI::Ids::UNITS},
        {"CONFIRM_", PI::Ids::CONFIRMATION_ID},
        {"PROP_", PI::Ids::PROPERTY_ID},
        {"VAL_", PI::Ids::VALUE_ID},
        {"OP_", PI::Ids::OPERATION_ID},
    };
    std::size_t checked = 0;
    for (const auto& [prefix, ids] : groups) {
        const auto names = ByName(ids);
        for (const CatalogueRow& row : kCatalogue) {
            const std::string_view key = row.key;
            if (!key.starts_with(prefix)) {
                continue;
            }
            SCOPED_TRACE(std::string(key));
            auto found = names.find(key);
            ASSERT_NE(found, names.end());
            EXPECT_EQ(found->second, static_cast<std::int32_t>(row.id));
            ++checked;
        }
    }
    EXPECT_GT(checked, 3000u);
}

TEST(PluginIds, NamedCodesWithoutCatalogueRowsComeFromTheNameTables) {
    const auto errors = ByName(PI::Ids::ERROR_CODE);
    for (const NameTables::Entry& entry : ErrorCodeNameMap) {
        SCOPED_TRACE(std::string(entry.name));
        auto found = errors.find("ERR_" + std::string(entry.name));
        ASSERT_NE(found, errors.end());
        EXPECT_EQ(found->second, entry.code);
    }
    const auto operations = ByName(PI::Ids::OPERATION_ID);
    EXPECT_EQ(operations.at("OP_UNDEFINED"), 1);
    EXPECT_TRUE(OperationNameMap.contains(operations.at("OP_GET_EVENTS")));
}

} // namespace
