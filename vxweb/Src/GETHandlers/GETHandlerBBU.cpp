// The battery resource: the battery backup unit of an adapter, or one member of it.
#include "GETHandlers.h"
#include "ReadFrame.h"

#include "Storage.h"

namespace VXWEB {

using namespace RaidDataModels;
using DatabaseORM::is_equal;

namespace {

constexpr MemberRow BBU_ROWS[] = {
    member("additionalStatus", "ADDITIONAL_STATUS"),
    member("autoLearnMode", "AUTO_LEARN_MODE"),
    member("autoLearnPeriod", "AUTO_LEARN_PERIOD"),
    member("averageTimeToEmpty", "AVERAGE_TIME_TO_EMPTY"),
    member("averageTimeToFull", "AVERAGE_TIME_TO_FULL"),
    jsonMember("batteryOperations", "BATTERY_OPERATIONS", "operations"),
    jsonMember("batteryTasks", "BATTERY_OPERATIONS", "tasks"),
    member("capacitance", "CAPACITANCE"),
    member("current", "CURRENT"),
    member("cycleCount", "CYCLE_COUNT"),
    member("designCapacity", "DESIGN_CAPACITY"),
    member("designVoltage", "DESIGN_VOLTAGE"),
    member("deviceName", "DEVICE_NAME"),
    member("globalAdapterNumber", "GLOBAL_ADAPTER_NUMBER"),
    member("intelligentBBU", "INTELLIGENT_BBU"),
    member("internalID", "INTERNAL_ID"),
    member("learnDelayInterval", "LEARN_DELAY_INTERVAL"),
    member("manufactureDate", "MANUFACTURE_DATE"),
    member("maxErrorMargin", "MAX_ERROR_MARGIN"),
    member("moduleVersion", "MODULE_VERSION"),
    member("name", "NAME"),
    member("nextLearnTime", "NEXT_LEARN_TIME"),
    member("relativeStateOfCharge", "RELATIVE_STATE_OF_CHARGE"),
    member("remainingCapacity", "REMAINING_CAPACITY"),
    member("serialNumber", "SERIAL_NUMBER"),
    jsonMember("settableProperties", "SETTABLE_PROPERTIES", "settableProperties"),
    member("status", "STATUS"),
    member("temperature", "TEMPERATURE"),
    member("type", "TYPE"),
    member("vendor", "VENDOR"),
    member("voltage", "VOLTAGE"),
};
constexpr ReadResource<BBU> BATTERY{"BBU", BBU_ROWS, "ID", "NAME", "BBu"};

std::vector<BBU> bbuRows(const CReadPath& path) {
    const int adapter = path.id(1);
    const int host = path.hostId();
    return readStorage()->readAll<BBU>(is_equal(&BBU::globalAdapterNumber, adapter) &&
                                       is_equal(&BBU::hostId, host));
}

} // namespace

HandlerResult GET_handle_bbu(const web::http::http_request& request) {
    return readObject(request, BATTERY, bbuRows);
}

HandlerResult GET_handle_bbu_field(const web::http::http_request& request) {
    return readField(request, BATTERY, bbuRows);
}

RouterFunction& bbuGetRoutes() {
    static RouterFunction routes =
        RouterFunction(makeGetRouteKey("/adapters/{aid}/bbu"), GET_handle_bbu)
            .route(makeGetRouteKey("/adapters/{aid}/bbu/{field}"), GET_handle_bbu_field)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/bbu"), GET_handle_bbu)
            .route(makeGetRouteKey("/hosts/{hid}/adapters/{aid}/bbu/{field}"),
                   GET_handle_bbu_field);
    return routes;
}

} // namespace VXWEB
