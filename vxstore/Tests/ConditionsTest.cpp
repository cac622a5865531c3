// The texts of conditions and where clauses, blank for blank, and their failures.
#include "MapperFixture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <thread>

using namespace DatabaseORM;
using namespace RaidDataModels;
using VxStoreTest::failureOf;

namespace {

using ConditionsTest = VxStoreTest::MapperTest;
using form = storage_t::columnForm_t;

TEST_F(ConditionsTest, WriteAComparisonWithTheAliasOrBare) {
    const auto adapterTwo = is_equal(&Adapter::globalAdapterNumber, 2);
    EXPECT_EQ(storage.conditionString(adapterTwo), " s.GLOBAL_ADAPTER_NUMBER = '2'");
    EXPECT_EQ(storage.conditionString(adapterTwo, form::UNQUALIFIED),
              " GLOBAL_ADAPTER_NUMBER = '2'");
    EXPECT_EQ(storage.conditionString(greater_or_equal(&Host::hostId, 0)), " c.HOST_ID >= '0'");

    std::string statement = "SELECT";
    storage.whereString(statement, adapterTwo);
    EXPECT_EQ(statement, "SELECT WHERE s.GLOBAL_ADAPTER_NUMBER = '2'");
}

TEST_F(ConditionsTest, WriteEachValueTypeAsItsLiteral) {
    EXPECT_EQ(storage_t::valueString(-5), "'-5'");
    EXPECT_EQ(storage.conditionString(is_equal(&Event::id, std::int16_t{-1})), " g.ID = '-1'");
    EXPECT_EQ(storage_t::valueString(std::string()), "''");
    EXPECT_EQ(storage.conditionString(is_equal(&Host::hostname, "O'Brien")),
              " c.HOSTNAME = 'O''Brien'");
    // A 64-bit id is compared in the signed form in which its member is stored.
    EXPECT_EQ(storage_t::valueString(std::uint64_t{5000000000}), "'5000000000'");
    EXPECT_EQ(storage_t::valueString(static_cast<std::uint64_t>(std::int64_t{-2147483648})),
              "'-2147483648'");
    EXPECT_EQ(storage_t::valueString(std::numeric_limits<std::uint64_t>::max()), "'-1'");
}

TEST_F(ConditionsTest, ParenthesiseConjunctionsChainedToTheLeft) {
    EXPECT_EQ(storage.conditionString(is_equal(&Adapter::globalAdapterNumber, 2) &&
                                      is_equal(&Adapter::hostId, 0)),
              " ( s.GLOBAL_ADAPTER_NUMBER = '2') AND ( s.HOST_ID = '0') ");
    std::string statement;
    storage.whereString(statement, is_equal(&LD::globalAdapterNumber, 2) &&
                                       is_equal(&LD::hostId, 0) &&
                                       is_equal(&LD::logicalDriveNumber, 1));
    EXPECT_EQ(statement, " WHERE ( ( q.GLOBAL_ADAPTER_NUMBER = '2') AND ( q.HOST_ID = '0') ) AND "
                         "( q.LOGICAL_DRIVE_NUMBER = '1') ");
    EXPECT_EQ(storage.conditionString(is_equal(&Adapter::hostname, "localhost") &&
                                          is_equal(&Adapter::globalAdapterNumber, 2),
                                      form::UNQUALIFIED),
              " ( HOSTNAME = 'localhost') AND ( GLOBAL_ADAPTER_NUMBER = '2') ");
}

TEST_F(ConditionsTest, ListTheTextsOfAnInListWithTwoBlanksAfterEachComma) {
    EXPECT_EQ(storage.conditionString(in(&LD::uniqueId, {"u1", "u2", "u3"})),
              " q.UNIQUE_ID IN ( 'u1',  'u2',  'u3' )");
    EXPECT_EQ(storage.conditionString(in(&LD::uniqueId, {"u1"})), " q.UNIQUE_ID IN ( 'u1' )");
    EXPECT_EQ(storage.conditionString(in(&LD::uniqueId, {})), " q.UNIQUE_ID IN ( )");
}

TEST_F(ConditionsTest, WriteTheOnPartOfAJoinAlwaysWithAliases) {
    storage_t bare = storage;
    bare.useTableAlias = false;
    std::string statement;
    bare.conditionString(statement, on(&PD::uniqueId, &PD_LD::pdUniqueId));
    EXPECT_EQ(statement, " ON p.PD_UNIQUE_ID = r.UNIQUE_ID ");
    EXPECT_EQ(bare.conditionString(is_equal(&PD::device, 3)), " DEVICE = '3'");
}

TEST_F(ConditionsTest, ReportAMissingMapOrColumnAndLeaveTheStatementAlone) {
    struct Unmapped {
        int number;
    };
    const auto unregistered = static_cast<int Adapter::*>(nullptr);
    std::string statement = "DELETE FROM Adapter ";
    EXPECT_EQ(failureOf([&] { storage.whereString(statement, is_equal(&Unmapped::number, 1)); }),
              "Storage query exception thrown! No such model in map exist.");
    EXPECT_EQ(failureOf([&] {
                  storage.whereString(statement,
                                      is_equal(&Adapter::hostId, 1) && is_equal(unregistered, 2));
              }),
              "Empty colName exception!");
    EXPECT_EQ(statement, "DELETE FROM Adapter ");
}

TEST_F(ConditionsTest, KeepEachRenderingsFormWhenThreadsRenderAtOnce) {
    const auto condition = is_equal(&Adapter::hostId, 0);
    std::thread deleting([&] {
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(storage.conditionString(condition, form::UNQUALIFIED), " HOST_ID = '0'");
        }
    });
    for (int i = 0; i < 2000; ++i) {
        ASSERT_EQ(storage.conditionString(condition), " s.HOST_ID = '0'");
    }
    deleting.join();
}

} // namespace
