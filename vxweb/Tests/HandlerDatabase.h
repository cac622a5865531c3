// The object database of the handler tests: the twenty tables created in a temporary folder and
// handed to the module as its storage, with helpers that add the records a test looks up, and
// records with every column set.
#pragma once

#include "REST.h"

#include "Sqlite3Shell.h"
#include "StorageDefinition.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VxWebTest {

class HandlerDatabaseTest : public ::testing::Test {
protected:
    void SetUp() override {
        m_storage = std::make_shared<DatabaseORM::storage_t>(
            DatabaseORM::createStorage(m_dir.File("vxstore.db")));
        VXWEB::REST::getInstance()->setStorage(m_storage);
    }
    void TearDown() override { VXWEB::REST::getInstance()->setStorage(nullptr); }

    void addAdapter(int number, int hostId, int64_t internalId, const std::string& vendor,
                    const std::string& product = "RAID controller") {
        RaidDataModels::Adapter adapter;
        adapter.globalAdapterNumber = number;
        adapter.hostId = hostId;
        adapter.internalId = internalId;
        adapter.vendorId = vendor;
        adapter.product = product;
        m_storage->insert(adapter);
    }

    VxTest::TempFolder m_dir;
    std::shared_ptr<DatabaseORM::storage_t> m_storage;
};

// Every column of a record set to a value of its type: the replies' types are then all shown.
inline void fill(int& value) {
    value = 7;
}
inline void fill(std::int64_t& value) {
    value = 9;
}
inline void fill(double& value) {
    value = 1.5;
}
inline void fill(std::string& value) {
    value = "text";
}
inline void fill(std::vector<std::string>& value) {
    value = {"a", "NULL"};
}

template <class Model>
Model filled();
#define VX_TABLE(Model, table)                                                                     \
    template <>                                                                                    \
    inline RaidDataModels::Model filled<RaidDataModels::Model>() {                                 \
        RaidDataModels::Model record;
#define VX_COLUMN(Model, member, column, fieldType, constraint, initialValue) fill(record.member);
#define VX_TABLE_END(Model)                                                                        \
    return record;                                                                                 \
    }
#include "ObjectDatabaseSchema.def"

} // namespace VxWebTest
