// The processor resource: the processor of an enclosure.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow PROCESSOR_ROWS[] = {
    member("enclosureId", "ENCLOSURE_ID"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("portNumber", "PORT_NUMBER"),
    member("deviceNumber", "DEVICE_NUMBER"),
    member("partNumber", "PART_NUMBER"),
    objectOnly("deviceName", "DEVICE_NAME"),
    member("firmwareVersion", "FIRMWARE_VERSION"),
    member("hardwareVersion", "HARDWARE_VERSION"),
    member("name", "NAME"),
    member("product", "PRODUCT"),
    member("sasAddress", "SAS_ADDRESS"),
    member("serialNumber", "SERIAL_NUMBER"),
    member("type", "TYPE"),
    member("vendor", "VENDOR"),
    member("status", "STATUS"),
    member("uniqueId", "UNIQUE_ID"),
};
constexpr ReadResource<Processor> PROCESSOR{"Processor", PROCESSOR_ROWS, "ENCLOSURE_ID", "NAME",
                                            ""};

// An enclosure has one processor: the path's {pid} is not read.
std::vector<Processor> processorRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int enclosure = path.id(3);
    const int host = path.hostId();
    return readStorage()->readAll<Processor>(is_equal(&Processor::enclosureId, enclosure) &&
                                             is_equal(&Processor::globalAdapterNumber, adapter) &&
                                             is_equal(&Processor::hostId, host));
}

} // namespace

HandlerResult GET_handle_processor(const web::http::http_request& request) {
    return readObject(request, PROCESSOR, processorRows);
}

HandlerResult GET_handle_processor_field(const web::http::http_request& request) {
    return readField(request, PROCESSOR, processorRows);
}

RouterFunction& processorGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/processor"),
                       GET_handle_processor)
            .route(makeGetRouteKey("/adapters/{aid}/enclosures/{eid}/processor/{pid}/{field}"),
                   GET_handle_processor_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/enclosures/{eid}/processor"),
                   GET_handle_processor)
            .route(makeGetRouteKey(
                       "/hosts/{hid}/adapters/{aid}/enclosures/{eid}/processor/{pid}/{field}"),
                   GET_handle_processor_field);
    return routes;
}

} // namespace VXWEB
