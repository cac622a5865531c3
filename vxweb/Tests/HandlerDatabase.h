// The object database of the handler tests: the twenty tables created in a temporary folder and
// handed to the module as its storage, with helpers that add the records a test looks up.
#pragma once

#include "REST.h"

#include "Sqlite3Shell.h"
#include "StorageDefinition.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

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

} // namespace VxWebTest
