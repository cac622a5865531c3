// The plugin's write-through to the object database, through the plugin database operators: the
// plugin row, adapter rows (keyed by host and global adapter number) and drive rows (keyed by host,
// global adapter number and serial number, written with the device's wear).
#pragma once

#include "plgiomemModule.h"

#include "plgiomem.h"

#include "DBOperators"

namespace NAMESPACE_plgiomem {

class CFusionIODBOperator : public PluginDBOperator<CFusionIOPlugin, FusionIOTraceFlags>,
                            public AdapterDBOperator<CFusionIOAdapter, FusionIOTraceFlags>,
                            public PDDBOperator<CFusionIODriveRow, FusionIOTraceFlags> {
public:
    // Removes the plugin's row: a plugin that found nothing to manage leaves none behind.
    int DeletePluginFromDatabase() {
        using RaidDataModels::Plugin;
        try {
            storage->remove<Plugin>(DatabaseORM::is_equal(&Plugin::name, PLUGIN_NAME));
        } catch (const DBEXCEPTION::DatabaseException& error) {
            traceDatabase<FusionIOTraceFlags>(
                __PRETTY_FUNCTION__, __LINE__,
                "Exception thrown during removing SanDisk plugin object from db. (%s)",
                error.what());
            return PI::ERR_GENERAL;
        }
        traceDatabase<FusionIOTraceFlags>(__PRETTY_FUNCTION__, __LINE__,
                                          "Plugin SanDisk removed from db.");
        return PI::ERR_SUCCESS;
    }
};

} // namespace NAMESPACE_plgiomem
