// Stand-ins for a hardware plugin's objects as the database operators see them: each fills its
// record from a few fields and names itself, and one combined operator derives from all four
// operator templates, as a plugin's own operator does. The test programs are the module the
// operators trace into, as a plugin is.
#pragma once

#include "TlxModule.h"

namespace VxStoreTest {

extern TLX::Misc::CModuleInfo MODULE_INFO;

} // namespace VxStoreTest

#include "DBOperators"
#include "DatabaseDAO.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace VxStoreTest {

enum TestTraceFlags : std::uint32_t { TRACE_DATABASE = 128 };

struct FakePlugin {
    std::string version = "1.0";

    std::string GetPluginName() const { return "Test-Plugin"; }
    void SetDatabasePluginProperties(RaidDataModels::Plugin& record) {
        record.name = GetPluginName();
        record.uniqueId = "test-plugin";
        record.version = version;
        record.pollInterval = 30;
    }
};

struct FakeAdapter {
    int number = 0;
    std::string name;
    std::string firmware = "1.0";

    int GetGlobalAdapterNumber() const { return number; }
    std::string GetName() const { return name; }
    void SetDatabaseAdapterProperties(RaidDataModels::Adapter& record) {
        record.globalAdapterNumber = number;
        record.hostname = DBOperatorBase::LOCALHOST;
        record.hostId = 0;
        record.name = name;
        record.firmwareVersion = firmware;
    }
};

struct FakePD {
    int number = 0;
    std::string name;
    std::string serialNumber;
    std::string uniqueId;
    std::string status = "OK";

    int GetGlobalAdapterNumber() const { return number; }
    std::string GetName() const { return name; }
    std::string GetSerialNumber() const { return serialNumber; }
    std::string GetUniqueId() const { return uniqueId; }
    // Leaves the adapter number to the operator, which sets it for every drive.
    void SetDatabasePDProperties(RaidDataModels::PD& record) {
        record.hostname = DBOperatorBase::LOCALHOST;
        record.hostId = 0;
        record.name = name;
        record.serialNumber = serialNumber;
        record.uniqueId = uniqueId;
        record.status = status;
    }
};

struct FakeLD {
    int number = 0;
    int logicalDriveNumber = 0;
    std::string name;
    std::string uniqueId;
    std::string status = "OK";

    int GetGlobalAdapterNumber() const { return number; }
    int GetLogicalDriveNumber() const { return logicalDriveNumber; }
    std::string GetName() const { return name; }
    std::string GetUniqueId() const { return uniqueId; }
    void SetDatabaseLDProperties(RaidDataModels::LD& record) {
        record.globalAdapterNumber = number;
        record.hostname = DBOperatorBase::LOCALHOST;
        record.hostId = 0;
        record.logicalDriveNumber = logicalDriveNumber;
        record.name = name;
        record.uniqueId = uniqueId;
        record.status = status;
    }
};

class FakeDBOperator : public PluginDBOperator<FakePlugin, TestTraceFlags>,
                       public AdapterDBOperator<FakeAdapter, TestTraceFlags>,
                       public PDDBOperator<FakePD, TestTraceFlags>,
                       public LDDBOperator<FakeLD, TestTraceFlags> {
public:
    int InsertPDToLDAssociationsToDatabase(const std::vector<FakeLD>& logicalDrives,
                                           const std::vector<const FakePD*>& physicalDrives) {
        return insertPDToLDAssociations(logicalDrives, physicalDrives);
    }

    int ReplacePDToLDAssociations(const FakeLD& logicalDrive, const std::vector<FakePD>& members) {
        return replacePDToLDAssociations(logicalDrive, members);
    }

    // Points this operator's storage at another file, as if its database could not be opened.
    void useDatabaseFile(const std::string& path) {
        storage->dao = std::make_shared<DatabaseWrapper::DatabaseDAO>(path);
    }
};

} // namespace VxStoreTest
