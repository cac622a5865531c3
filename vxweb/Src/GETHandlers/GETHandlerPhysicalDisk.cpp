// The physical-drive resource: the drives of an adapter, one drive, one member of it.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"
#include "TlxTrace.h"
#include "VxWebModule.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow PD_ROWS[] = {
    member("internalID", "INTERNAL_ID"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("portId", "PORT_ID"),
    member("name", "NAME"),
    member("portNumber", "PORT"),
    member("deviceNumber", "DEVICE"),
    member("enclosureNumber", "ENCLOSURE_NUMBER"),
    member("slot", "SLOT"),
    member("status", "STATUS"),
    member("vendor", "VENDOR"),
    member("product", "PRODUCT"),
    member("type", "TYPE"),
    member("mediaType", "MEDIA_TYPE"),
    member("sasAddress", "SAS_ADDRESS"),
    member("serialNumber", "SERIAL_NUMBER"),
    member("firmwareVersion", "FW_VERSION"),
    member("transferSpeed", "TRANSFER_SPEED"),
    member("transferWidth", "TRANSFER_WIDTH"),
    member("rotationalSpeed", "ROT_SPEED"),
    member("sed", "SED"),
    member("advancedFormat", "ADV_FORMAT"),
    member("physicalSize", "PHYSICAL_SIZE"),
    member("powerOnHours", "POWER_ON_HOURS"),
    member("remainingDays", "REMAINING_DAYS"),
    member("remainingHours", "REMAINING_HOURS"),
    member("estimatedTimeRemaining", "ESTIMATED_TIME_REMAINING"),
    member("totalDataWritten", "TOTAL_DATA_WRITTEN"),
    member("wearLevelCount", "WEAR_LEVEL_COUNT"),
    member("configSize", "CONFIG_SIZE"),
    member("blockSize", "BLOCK_SIZE"),
    member("reportedBlockSize", "REPORTED_BLOCK_SIZE"),
    member("temperature", "TEMPERATURE"),
    member("foreignConfiguration", "F_CONFIGURATION"),
    member("smartErrors", "SMART_ERRORS"),
    member("mediaErrors", "MEDIA_ERRORS"),
    member("miscErrors", "MISC_ERRORS"),
    member("shieldCounter", "SHIELD_COUNTER"),
    member("lastShieldDiagnostics", "LAST_DIAG"),
    member("remainingReserveSpace", "REMAINING_RESERVE_SPACE"),
    member("osDevice", "OS_DEVICE"),
    member("estimatedLifetime", "ESTIMATED_LIFETIME"),
    member("totalDataRead", "TOTAL_DATA_READ"),
    member("activity", "ACTIVITY"),
    member("activityProgress", "ACTIVITY_PROGRESS"),
    member("configurability", "CONFIGURABILITY"),
    member("reserveSpaceWarningThreshold", "RESERVE_SPACE_WARNING_THRESHOLD"),
    member("ratedEnduranceTBytes", "RATED_ENDURANCE_TBYTES"),
    member("ratedEndurancePercent", "RATED_ENDURANCE_PERCENT"),
    member("writeThrottling", "WRITE_THROTTLING"),
    member("additionalStatus", "ADDITIONAL_STATUS"),
    member("guardedLogicalDrives", "GUARDED_LOGICAL_DRIVES"),
    member("copybackPartnerDeviceNumber", "COPYBACK_PARTNER_DEVICE_NUMBER"),
    member("copybackPartnerDeviceName", "COPYBACK_PARTNER_DEVICE_NAME"),
    member("secured", "SECURED"),
    member("uniqueId", "UNIQUE_ID"),
    member("powerStatus", "PWR_STATUS"),
    member("usage", "USAGE"),
    objectOnly("health", "HEALTH"),
    member("negotiatedTransferSpeed", "NEGOTIATED_TRANSFER_SPEED"),
    member("pciLocation", "PCI_LOCATION"),
    member("arrayName", "ARRAY_NAME"),
    member("arrayID", "ARRAY_NUMBER"),
    member("vmdControllerNumber", "VMD_CONTROLLER_NUMBER"),
    member("socket", "SOCKET"),
    jsonMember("physicalDiskOperations", "PHYSICAL_DISK_OPERATIONS", "operations"),
};
constexpr ReadResource<PD> PHYSICAL_DISK{"PD", PD_ROWS, "DEVICE", "NAME", nullptr, true, true};

std::vector<PD> pdRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int device = path.id(3);
    const int host = path.hostId();
    return readStorage()->readAll<PD>(is_equal(&PD::globalAdapterNumber, adapter) &&
                                      is_equal(&PD::device, device) && is_equal(&PD::hostId, host));
}

} // namespace

HandlerResult GET_handle_pd(const web::http::http_request& request) {
    return readObject(request, PHYSICAL_DISK, pdRows);
}

HandlerResult GET_handle_pd_field(const web::http::http_request& request) {
    return readField(request, PHYSICAL_DISK, pdRows);
}

HandlerResult GET_handle_all_pds(const web::http::http_request& request) {
    return readList(
        request, PHYSICAL_DISK,
        [](const CReadPath& path, ListColumns columns) {
            const int adapter = path.id(1);
            const int host = path.hostId();
            return readStorage()->readColumns<PD>(columns,
                                                  is_equal(&PD::globalAdapterNumber, adapter) &&
                                                      is_equal(&PD::hostId, host));
        },
        true);
}

HandlerResult GET_handle_pd_ld(const web::http::http_request& request) {
    return answeringFailures(PHYSICAL_DISK.word, [&request]() -> HandlerResult {
        const CReadPath path(request);
        const int adapter = path.id(1);
        const int device = path.id(3);
        const int host = path.hostId();
        const auto storage = readStorage();
        const std::vector<std::string> found = storage->selectColumn(
            &PD::uniqueId, is_equal(&PD::globalAdapterNumber, adapter) &&
                               is_equal(&PD::device, device) && is_equal(&PD::hostId, host));
        if (found.size() != 1) {
            TLX_TRACE(TRC_REST, "No PD with ID (%d) exist under Adapter with ID (%d)", device,
                      adapter);
            return notFoundReply();
        }
        const std::vector<std::string> drives =
            storage->selectColumn(&PD_LD::ldUniqueId, is_equal(&PD_LD::pdUniqueId, found.front()));
        const std::vector<LD> lds = storage->readAll<LD>(DatabaseORM::in(&LD::uniqueId, drives));
        if (lds.empty()) {
            TLX_TRACE(TRC_REST, "No PDs under Adapter with ID (%d)", adapter);
            return noContentReply();
        }
        return okReply(listOf(lds, "LOGICAL_DRIVE_NUMBER", "NAME"));
    });
}

RouterFunction& pdGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/pds/{id}"), GET_handle_pd)
            .route(makeGetRouteKey("/adapters/{aid}/pds/{id}/{field}"), GET_handle_pd_field)
            .route(makeGetRouteKey("/adapters/{aid}/pds/{id}/lds"), GET_handle_pd_ld)
            .route(makeGetRouteKey("/adapters/{aid}/pds"), GET_handle_all_pds)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/pds/{id}"), GET_handle_pd)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/pds/{id}/{field}"),
                   GET_handle_pd_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/pds/{id}/lds"), GET_handle_pd_ld)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/pds"), GET_handle_all_pds);
    static const bool collections = [] {
        for (const char* word :
             {"diskSecurityId", "collectionForReplaceMissing", "collectionForDedicatedHotspare",
              "collectionForArrayHotspare", "collectionForCopyBack"}) {
            routes
                .route(makeGetRouteKey((std::string("/adapters/{aid}/pds/{id}/") + word).c_str()),
                       GET_handle_execute_pd_operation)
                .route(makeGetRouteKey(
                           (std::string("/hosts/{hid}/adapters/{aid}/pds/{id}/") + word).c_str()),
                       GET_handle_execute_pd_operation);
        }
        return true;
    }();
    (void)collections;
    return routes;
}

} // namespace VXWEB
