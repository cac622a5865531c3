// The POST resources of logical drives: create on an adapter, migrate to another level, rebuild,
// and the operations a client may start on a logical drive (locate, initialisations, capacity
// expansion, make data consistent, erase, SSD caching, disk security, consistency check). Each
// exists under "/adapters/{aid}/lds" and "/hosts/{hid}/adapters/{aid}/lds"; create, migrate,
// rebuild and some operations also under "/redfish/v1/adapters/{aid}/lds" with OEM action names.
//
// The handlers check only the form of a request and turn numbers into the core's object ids
// through the object database; every rule of levels, spans, sizes and drives is the executor's.
#pragma once

#include "RouterFunction.h"

#include <string>

namespace VXWEB {

RouterFunction& ldPostRoutes();

HandlerResult POST_handle_create_logical_drive(const web::http::http_request& request);
HandlerResult POST_handle_migrate_logical_drive(const web::http::http_request& request);
HandlerResult POST_handle_rebuild_logical_drive(const web::http::http_request& request);
HandlerResult POST_handle_excute_logical_drive_operation(const web::http::http_request& request);

// Request texts as value ids: RAID levels ("5", "1e0", "concat"), Redfish RAID type names
// ("RAID5") and stripe sizes ("64kb"), whole text, any letter case; 0 for none. Levels and stripe
// sizes are also taken as the value names the reads give ("RAID1", "64K").
int raidLevelFromString(const std::string& text);
int raidLevelFromRedfishName(const std::string& text);
int stripeSizeFromString(const std::string& text);

} // namespace VXWEB
