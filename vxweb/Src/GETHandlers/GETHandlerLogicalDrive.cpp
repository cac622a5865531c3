// The logical-drive resource: the logical drives of an adapter, one drive, one member of it.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"
#include "TlxTrace.h"
#include "VxWebModule.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow LD_ROWS[] = {
    member("accessMode", "ACCESS_MODE"),
    member("activity", "ACTIVITY"),
    member("activityProgress", "ACTIVITY_PROGRESS"),
    member("additionalStatus", "ADDITIONAL_STATUS"),
    member("arrayID", "ARRAY_NUMBER"),
    member("arrayName", "ARRAY_NAME"),
    member("blockSize", "BLOCK_SIZE"),
    member("cacheMode", "CACHE_MODE"),
    member("cachecadeNumber", "CACHECADE_NUMBER"),
    member("cachecadeType", "CACHECADE_TYPE"),
    member("defaultAccessMode", "DEFAULT_ACCESS_MODE"),
    member("defaultCacheMode", "DEFAULT_CACHE_MODE"),
    member("defaultReadMode", "DEFAULT_READ_MODE"),
    member("defaultWriteMode", "DEFAULT_WRITE_MODE"),
    member("diskCacheMode", "DISK_CACHE_MODE"),
    member("emulationType", "EMULATION_TYPE"),
    member("estimatedTimeRemaining", "ESTIMATED_TIME_REMAINING"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("health", "HEALTH"),
    member("initializationStatus", "INITIALIZATION_STATUS"),
    member("internalID", "INTERNAL_ID"),
    member("logicalDriveNumber", "LOGICAL_DRIVE_NUMBER"),
    jsonMember("logicalDriveOperations", "LOGICAL_DRIVE_OPERATIONS", "operations"),
    jsonMember("logicalDriveTasks", "LOGICAL_DRIVE_OPERATIONS", "tasks"),
    member("logicalSize", "LOGICAL_SIZE"),
    member("mediaErrorsBlocks", "MEDIA_ERROR_BLOCKS"),
    member("name", "NAME"),
    member("numberOfMissingDrives", "NUMBER_OF_MISSING_DRIVES"),
    member("numberOfPdsInLd", "NUMBER_OF_PDS_IN_LD"),
    member("operatingSystemDeviceName", "OPERATIN_SYSTEM_DEVICE_NAME"),
    member("parityInitializationType", "PARITY_INITIALIZATION_TYPE"),
    member("physicalSize", "PHYSICAL_SIZE"),
    member("raidLevel", "RAID_LEVEL"),
    member("raidWriteHoleClosure", "RAID_WRITE_HOLE_CLOSURE"),
    member("readMode", "READ_MODE"),
    member("reportedBlockSize", "REPORTED_BLOCK_SIZE"),
    member("secured", "SECURED"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
    member("ssdCaching", "SSD_CACHING"),
    member("status", "STARUS"),
    member("stripeSize", "STRIPE_SIZE"),
    member("surfaceScanStatus", "SURFACE_SCAN_STATUS"),
    member("syncSpeedMax", "SYNC_SPEED_MAX"),
    member("type", "TYPE"),
    member("uniqueId", "UNIQUE_ID"),
    member("usedCapacity", "USED_CAPACITY"),
    member("verificationErrors", "VERIFICATION_ERRORS"),
    member("writeMode", "WRITE_MODE"),
};
constexpr ReadResource<LD> LOGICAL_DRIVE{"LD", LD_ROWS, "LOGICAL_DRIVE_NUMBER", "NAME", nullptr,
                                         true, true};

std::vector<LD> ldRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int drive = path.id(3);
    const int host = path.hostId();
    return readStorage()->readAll<LD>(is_equal(&LD::globalAdapterNumber, adapter) &&
                                      is_equal(&LD::logicalDriveNumber, drive) &&
                                      is_equal(&LD::hostId, host));
}

} // namespace

HandlerResult GET_handle_ld(const web::http::http_request& request) {
    return readObject(request, LOGICAL_DRIVE, ldRows);
}

HandlerResult GET_handle_ld_field(const web::http::http_request& request) {
    return readField(request, LOGICAL_DRIVE, ldRows);
}

HandlerResult GET_handle_all_lds(const web::http::http_request& request) {
    return readList(
        request, LOGICAL_DRIVE,
        [](const CReadPath& path, ListColumns columns) {
            const int adapter = path.id(1);
            const int host = path.hostId();
            return readStorage()->readColumns<LD>(columns,
                                                  is_equal(&LD::globalAdapterNumber, adapter) &&
                                                      is_equal(&LD::hostId, host));
        },
        true);
}

HandlerResult GET_handle_ld_all_pds(const web::http::http_request& request) {
    return answeringFailures(LOGICAL_DRIVE.word, [&request]() -> HandlerResult {
        const CReadPath path(request);
        const int adapter = path.id(1);
        const int drive = path.id(3);
        const int host = path.hostId();
        const auto storage = readStorage();
        const std::vector<std::string> found =
            storage->selectColumn(&LD::uniqueId, is_equal(&LD::globalAdapterNumber, adapter) &&
                                                     is_equal(&LD::logicalDriveNumber, drive) &&
                                                     is_equal(&LD::hostId, host));
        if (found.size() != 1) {
            TLX_TRACE(TRC_REST, "No LD with ID (%d) exist under Adapter with ID (%d)", drive,
                      adapter);
            return notFoundReply();
        }
        // The members in the order in which they were associated with the drive.
        const auto members = storage->selectColumns<PD>(
            DatabaseORM::columns(&PD::device, &PD::name, &PD::status),
            DatabaseORM::inner_join<PD_LD>(DatabaseORM::on(&PD::uniqueId, &PD_LD::pdUniqueId)),
            is_equal(&PD_LD::ldUniqueId, found.front()), DatabaseORM::order_by(&PD_LD::id, 1));
        if (members.empty()) {
            TLX_TRACE(TRC_REST, "No LDs under Adapter with ID (%d)", adapter);
            return noContentReply();
        }
        rapidjson::Document list;
        list.SetArray();
        for (const auto& [device, name, status] : members) {
            rapidjson::Value item(rapidjson::kObjectType);
            Detail::setCell(item, list.GetAllocator(), "id", device);
            Detail::setCell(item, list.GetAllocator(), "name", name);
            Detail::setCell(item, list.GetAllocator(), "status", status);
            list.PushBack(item, list.GetAllocator());
        }
        return okReply(std::move(list));
    });
}

RouterFunction& ldGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/lds/{lid}"), GET_handle_ld)
            .route(makeGetRouteKey("/adapters/{aid}/lds/{lid}/{field}"), GET_handle_ld_field)
            .route(makeGetRouteKey("/adapters/{aid}/lds"), GET_handle_all_lds)
            .route(makeGetRouteKey("/adapters/{aid}/lds/{lid}/pds"), GET_handle_ld_all_pds)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/lds/{lid}"), GET_handle_ld)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/lds/{lid}/{field}"),
                   GET_handle_ld_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/lds"), GET_handle_all_lds)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/lds/{lid}/pds"),
                   GET_handle_ld_all_pds)
            .route(makeGetRouteKey("/adapters/{aid}/lds/{lid}/migrations"),
                   GET_handle_lds_migrations)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/lds/{lid}/migrations"),
                   GET_handle_lds_migrations);
    return routes;
}

} // namespace VXWEB
