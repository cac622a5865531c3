// The array resource: the arrays of an adapter, one array, one member of an array, and the logical
// and physical drives of an array, which name it by its NAME; the heal collection, which asks the
// core, is among the collections.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"
#include "TlxTrace.h"
#include "VxWebModule.h"

#include <stdexcept>

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow ARRAY_ROWS[] = {
    member("arrayNumber", "ARRAY_NUMBER"),
    member("freeCapacity", "FREE_CAPACITY"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("internalID", "INTERNAL_ID"),
    member("name", "NAME"),
    member("numberOfPds", "NUMBER_OF_PDS"),
    member("numberOfLds", "NUMBER_OF_LDS"),
    member("size", "SIZE"),
    member("uniqueId", "UNIQUE_ID"),
    member("writeCache", "WRITE_CACHE"),
    member("status", "STATUS"),
    member("spareType", "SPARE_TYPE"),
    member("health", "HEALTH"),
    member("healthRollup", "HEALTH_ROLLUP"),
    member("blockSize", "BLOCK_SIZE"),
    jsonMember("arrayOperations", "ARRAY_OPERATIONS", "operations"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
};
constexpr ReadResource<Array> ARRAY{"Array", ARRAY_ROWS, "ARRAY_NUMBER", "NAME"};
// The drive lists: each drive's number, name and status.
constexpr ReadResource<LD> ARRAY_LDS{"Array", {}, "LOGICAL_DRIVE_NUMBER", "NAME"};
constexpr ReadResource<PD> ARRAY_PDS{"Array", {}, "DEVICE", "NAME"};

std::vector<Array> arrayRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int array = path.id(3);
    const int host = path.hostId();
    return readStorage()->readAll<Array>(is_equal(&Array::globalAdapterNumber, adapter) &&
                                         is_equal(&Array::hostId, host) &&
                                         is_equal(&Array::arrayNumber, array));
}

// The array's name; std::runtime_error when the adapter has no such array, which the drive lists
// answer 404, not 204.
std::string arrayName(const CReadPath& path) {
    const std::vector<Array> found = arrayRows(path);
    if (found.empty())
        throw std::runtime_error("No Array with ID (" + std::to_string(path.id(3)) +
                                 ") exist under Adapter with ID (" + std::to_string(path.id(1)) +
                                 ")");
    return found.front().name;
}

} // namespace

HandlerResult GET_handle_array(const web::http::http_request& request) {
    return readObject(request, ARRAY, arrayRows);
}

HandlerResult GET_handle_array_field(const web::http::http_request& request) {
    return readField(request, ARRAY, arrayRows);
}

HandlerResult GET_handle_arrays(const web::http::http_request& request) {
    return readList(
        request, ARRAY,
        [](const CReadPath& path, ListColumns columns) {
            const int adapter = path.id(1);
            const int host = path.hostId();
            return readStorage()->readColumns<Array>(
                columns,
                is_equal(&Array::globalAdapterNumber, adapter) && is_equal(&Array::hostId, host));
        },
        true);
}

HandlerResult GET_handle_array_all_lds(const web::http::http_request& request) {
    return readList(request, ARRAY_LDS,
                    [](const CReadPath& path, ListColumns columns) {
                        const std::string name = arrayName(path);
                        const int adapter = path.id(1);
                        const int host = path.hostId();
                        std::vector<LD> drives = readStorage()->readColumns<LD>(
                            columns, is_equal(&LD::globalAdapterNumber, adapter) &&
                                         is_equal(&LD::hostId, host) &&
                                         is_equal(&LD::arrayName, name));
                        if (drives.empty())
                            TLX_TRACE(0x01, "No LDs under Array: %s", name.c_str());
                        return drives;
                    },
                    true, {"status", "STARUS"});
}

HandlerResult GET_handle_array_all_pds(const web::http::http_request& request) {
    return readList(request, ARRAY_PDS,
                    [](const CReadPath& path, ListColumns columns) {
                        const std::string name = arrayName(path);
                        const int adapter = path.id(1);
                        const int host = path.hostId();
                        std::vector<PD> drives = readStorage()->readColumns<PD>(
                            columns, is_equal(&PD::globalAdapterNumber, adapter) &&
                                         is_equal(&PD::hostId, host) &&
                                         is_equal(&PD::arrayName, name));
                        if (drives.empty())
                            TLX_TRACE(0x01, "No PDs under Array: %s", name.c_str());
                        return drives;
                    },
                    true, {"status", "STATUS"});
}

RouterFunction& arrayGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/arrays/{id}"), GET_handle_array)
            .route(makeGetRouteKey("/adapters/{aid}/arrays/{id}/{field}"), GET_handle_array_field)
            .route(makeGetRouteKey("/adapters/{aid}/arrays/{id}/lds"), GET_handle_array_all_lds)
            .route(makeGetRouteKey("/adapters/{aid}/arrays/{id}/pds"), GET_handle_array_all_pds)
            .route(makeGetRouteKey("/adapters/{aid}/arrays"), GET_handle_arrays)
            .route(makeGetRouteKey("/adapters/{aid}/arrays/{id}/collectionForHealArray"),
                   GET_handle_execute_array_operation)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/arrays/{id}"), GET_handle_array)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/arrays/{id}/{field}"),
                   GET_handle_array_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/arrays/{id}/lds"),
                   GET_handle_array_all_lds)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/arrays/{id}/pds"),
                   GET_handle_array_all_pds)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/arrays"), GET_handle_arrays)
            .route(
                makeGetRouteKey("/hosts/{hid}/adapters/{aid}/arrays/{id}/collectionForHealArray"),
                GET_handle_execute_array_operation);
    return routes;
}

} // namespace VXWEB
