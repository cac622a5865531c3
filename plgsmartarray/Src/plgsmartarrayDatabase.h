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
