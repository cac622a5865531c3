// The plugin's write-through to the object database, through the plugin database operators: the
// plugin row, adapter rows (keyed by host and global adapter number) and drive rows (keyed by host,
// global adapter number and serial number, written with their adapter's health).
#pragma once

#include "plgdcssdModule.h"

#include "plgdcssd.h"

#include "DBOperators"

namespace NAMESPACE_plgdcssd {

class CDuvuzSSDDBOperator : public PluginDBOperator<CDuvuzSSDPlugin, DuvuzSSDTraceFlags>,
                            public AdapterDBOperator<CDuvuzSSDAdapter, DuvuzSSDTraceFlags>,
                            public PDDBOperator<CDuvuzSSDDriveRow, DuvuzSSDTraceFlags> {
public:
    // Removes the plugin's row: a plugin that found nothing to manage leaves none behind.
    int DeletePluginFromDatabase() {
        using RaidDataModels::Plugin;
        try {
            storage->remove<Plugin>(DatabaseORM::is_equal(&Plugin::name, PLUGIN_NAME));
        } catch (const DBEXCEPTION::DatabaseException& error) {
            traceDatabase<DuvuzSSDTraceFlags>(
                __PRETTY_FUNCTION__, __LINE__,
                "Exception thrown during removing DuvuzSSD plugin object from db. (%s)",
                error.what());
            return PI::ERR_GENERAL;
        }
        traceDatabase<DuvuzSSDTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                          "Plugin DuvuzSSD removed from db.");
        return PI::ERR_SUCCESS;
    }
};

} // namespace NAMESPACE_plgdcssd
