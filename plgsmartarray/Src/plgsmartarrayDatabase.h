// The plugin's write-through to the object database through the plugin database operators: its
// plugin row, adapter rows (by host and global adapter number), physical drive rows (by serial
// number) and logical drive rows (by number), and the drive-to-logical-drive associations.
#pragma once

#include "plgsmartarray.h"

#include "DBOperators"

namespace NAMESPACE_plgsmartarray {

inline constexpr const char* PLUGIN_NAME = "Veltrane-Plugin";

// An adapter as the operators see it: the object and the record the plugin builds for it.
struct CAdapterRow {
    const CVeltraneAdapter* adapter = nullptr;
    RaidDataModels::Adapter record;
    std::int32_t GetGlobalAdapterNumber() const { return adapter->m_GlobalAdapterNumber; }
    std::string GetName() const { return adapter->m_Name; }
    void SetDatabaseAdapterProperties(RaidDataModels::Adapter& out) const { out = record; }
};

class CSmartArrayDBOperator : public PluginDBOperator<CVeltranePlugin, SmartArrayTraceFlags>,
                              public AdapterDBOperator<CAdapterRow, SmartArrayTraceFlags>,
                              public PDDBOperator<CVeltranePhysicalDrive, SmartArrayTraceFlags>,
                              public LDDBOperator<CVeltraneLogicalDrive, SmartArrayTraceFlags> {
public:
    // Makes the logical drive's association rows those of exactly the listed drives.
    int ReplaceAssociations(const CVeltraneLogicalDrive& logical,
                            const std::vector<const CVeltranePhysicalDrive*>& members) {
        return replacePDToLDAssociations(logical, members);
    }

    // The natural key of an array's row.
    static auto arrayKey(const RaidDataModels::Array& record) {
        using RaidDataModels::Array;
        return DatabaseORM::is_equal(&Array::arrayNumber, record.arrayNumber) &&
               DatabaseORM::is_equal(&Array::hostname, std::string(LOCALHOST)) &&
               DatabaseORM::is_equal(&Array::globalAdapterNumber, record.globalAdapterNumber);
    }

    // The array's row, found by host, global adapter number and array number: rewritten, or
    // inserted when there is none.
    int UpdateArrayInDatabase(const RaidDataModels::Array& record) {
        using RaidDataModels::Array;
        try {
            const auto rows = storage->getAll<Array>(arrayKey(record));
            if (rows.empty()) {
                Array inserted = record;
                storage->insert(inserted);
            } else {
                Array updated = record;
                updated.id = rows.front().id;
                storage->update(updated);
            }
        } catch (const DBEXCEPTION::DatabaseException& error) {
            traceDatabase<SmartArrayTraceFlags>(
                __PRETTY_FUNCTION__, __LINE__,
                "Storage query exception thrown during updating array (%s) (%d) in DB. (%s)",
                record.name, record.arrayNumber, error.what());
            return PI::ERR_GENERAL;
        }
        traceDatabase<SmartArrayTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                            "Array (%s) (%d) entry updated in DB.", record.name,
                                            record.arrayNumber);
        return PI::ERR_SUCCESS;
    }

    int DeleteArrayFromDatabase(const RaidDataModels::Array& record) {
        try {
            storage->remove<RaidDataModels::Array>(arrayKey(record));
        } catch (const DBEXCEPTION::DatabaseException& error) {
            traceDatabase<SmartArrayTraceFlags>(
                __PRETTY_FUNCTION__, __LINE__,
                "Storage query exception thrown during removing array (%s) (%d) from DB. (%s)",
                record.name, record.arrayNumber, error.what());
            return PI::ERR_GENERAL;
        }
        traceDatabase<SmartArrayTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                            "Array (%s) (%d) removed from DB.", record.name,
                                            record.arrayNumber);
        return PI::ERR_SUCCESS;
    }

    // An enclosure's row, written by the first scan only.
    int InsertEnclosureToDatabase(const RaidDataModels::Enclosure& record) {
        try {
            RaidDataModels::Enclosure inserted = record;
            storage->insert(inserted);
        } catch (const DBEXCEPTION::DatabaseException& error) {
            traceDatabase<SmartArrayTraceFlags>(
                __PRETTY_FUNCTION__, __LINE__,
                "Exception thrown during inserting Enclosure (%s) (%d) to db. (%s)", record.name,
                record.enclosureNumber, error.what());
            return failedWrite();
        }
        traceDatabase<SmartArrayTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                            "Enclosure (%s) (%d) inserted to db.", record.name,
                                            record.enclosureNumber);
        return PI::ERR_SUCCESS;
    }

    // Removes every row of the plugin's name, as a new start does before it writes its own.
    int DeletePluginFromDatabase() {
        using RaidDataModels::Plugin;
        try {
            storage->remove<Plugin>(DatabaseORM::is_equal(&Plugin::name, PLUGIN_NAME));
        } catch (const DBEXCEPTION::DatabaseException& error) {
            traceDatabase<SmartArrayTraceFlags>(
                __PRETTY_FUNCTION__, __LINE__,
                "Exception thrown during removing Veltrane plugin object from db. (%s)",
                error.what());
            return PI::ERR_SUCCESS;
        }
        traceDatabase<SmartArrayTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                            "Plugin Veltrane removed from db.");
        return PI::ERR_SUCCESS;
    }
};

} // namespace NAMESPACE_plgsmartarray
