// The POST resources of logical drives.
#include "POSTHandlers/POSTHandlerLD.h"
#include "POSTHandlers/PostPath.h"

#include "CommandExecutorLD.h"
#include "HTTPHandlers.h"
#include "JsonFields.h"
#include "ReadFrame.h"
#include "RestText.h"
#include "TevraRedfish.h"
#include "VxWebModule.h"

#include "DatabaseException.h"
#include "OperationNameMap.h"
#include "PropertyValueNameMap.h"

#include "TlxTrace.h"

#include <boost/algorithm/string/predicate.hpp>
#include <boost/format.hpp>

#include <algorithm>
#include <optional>
#include <sstream>

namespace VXWEB {

namespace {

using boost::algorithm::iequals;

template <class... Args>
std::string format(const char* text, const Args&... args) {
    boost::format made(text);
    (made % ... % args);
    return made.str();
}

struct NamedValue {
    const char* text;
    int value;
};

constexpr NamedValue RAID_LEVEL_TEXTS[] = {
    {"0", PI::VAL_RAID0},     {"01", PI::VAL_RAID01},     {"1", PI::VAL_RAID1},
    {"1e", PI::VAL_RAID1E},   {"10", PI::VAL_RAID10},     {"3", PI::VAL_RAID3},
    {"4", PI::VAL_RAID4},     {"5", PI::VAL_RAID5},       {"50", PI::VAL_RAID50},
    {"5e", PI::VAL_RAID5E},   {"5ee", PI::VAL_RAID5EE},   {"6", PI::VAL_RAID6},
    {"60", PI::VAL_RAID60},   {"concat", PI::VAL_CONCAT}, {"concatenation", PI::VAL_CONCAT},
    {"jbod", PI::VAL_SINGLE}, {"simple", PI::VAL_SINGLE}, {"single", PI::VAL_SINGLE},
    {"1e0", PI::VAL_RAID1E0},
};

constexpr NamedValue REDFISH_RAID_TYPES[] = {
    {"RAID0", PI::VAL_RAID0},     {"RAID01", PI::VAL_RAID01},   {"RAID1", PI::VAL_RAID1},
    {"RAID1E", PI::VAL_RAID1E},   {"RAID10", PI::VAL_RAID10},   {"RAID3", PI::VAL_RAID3},
    {"RAID4", PI::VAL_RAID4},     {"RAID5", PI::VAL_RAID5},     {"RAID50", PI::VAL_RAID50},
    {"RAID5E", PI::VAL_RAID5E},   {"RAID5EE", PI::VAL_RAID5EE}, {"RAID6", PI::VAL_RAID6},
    {"RAID60", PI::VAL_RAID60},   {"CONCAT", PI::VAL_CONCAT},   {"JBOD", PI::VAL_SINGLE},
    {"RAID1E0", PI::VAL_RAID1E0},
};

constexpr NamedValue STRIPE_SIZE_TEXTS[] = {
    {"1kb", PI::VAL_1K},     {"2kb", PI::VAL_2K},     {"4kb", PI::VAL_4K},
    {"8kb", PI::VAL_8K},     {"16kb", PI::VAL_16K},   {"32kb", PI::VAL_32K},
    {"64kb", PI::VAL_64K},   {"128kb", PI::VAL_128K}, {"256kb", PI::VAL_256K},
    {"512kb", PI::VAL_512K}, {"1mb", PI::VAL_1M},     {"2mb", PI::VAL_2M},
    {"4mb", PI::VAL_4M},     {"8mb", PI::VAL_8M},     {"16mb", PI::VAL_16M},
};

template <size_t N>
int lookUp(const NamedValue (&table)[N], const std::string& text) {
    for (const NamedValue& entry : table) {
        if (iequals(text, entry.text))
            return entry.value;
    }
    return 0;
}

// A request's word for a value of the table: its own text or the value's name, the word the reads
// give ("RAID1", "64K"), so a client can send back what it read.
template <size_t N>
int lookUpWord(const NamedValue (&table)[N], const std::string& text) {
    if (const int value = lookUp(table, text))
        return value;
    for (const NamedValue& entry : table) {
        if (iequals(text, std::string(::PropertyValueNameMap[entry.value])))
            return entry.value;
    }
    return 0;
}

std::string operationName(int32_t id) {
    return std::string(::OperationNameMap[id]);
}

HandlerResult badRequest(const std::string& name, const std::string& details) {
    return makeStatusResponse(name, "ERROR", details, web::http::status_codes::BadRequest);
}

// A reply the member visit ends with: the handler answers it at once.
struct Refusal {
    HandlerResult reply;
};

[[noreturn]] void refuse(const std::string& name, const std::string& details) {
    throw Refusal{badRequest(name, details)};
}

[[noreturn]] void duplicated(const std::string& name, const std::string& member) {
    refuse(name, format("Malformed request: duplicated paramter '%s'", member));
}

[[noreturn]] void malformed(const std::string& name, const std::string& member,
                            const rapidjson::Value& value) {
    refuse(name, format("Malformed parameter: '%s' with value: %s", member, toSortedJson(value)));
}

// The common failures of the handlers, each with its reply.
template <class Handler>
HandlerResult guarded(std::string& name, Handler handler) {
    try {
        return handler();
    } catch (Refusal& refusal) {
        return std::move(refusal.reply);
    } catch (const std::invalid_argument& error) {
        TLX_TRACE(TRC_REST, "Error in POST handler for LD: %s", error.what());
        return makeNonIntegralUriResponse(name, error);
    } catch (const std::out_of_range& error) {
        TLX_TRACE(TRC_REST, "Error in POST handler for LD: %s", error.what());
        return makeMalformedUriResponse(name);
    } catch (const DBEXCEPTION::DatabaseException& error) {
        TLX_TRACE(TRC_REST, "Error in POST handler for LD: %s", error.what());
        return makeUnexistingObjectResponse(name, error);
    } catch (const CommandExecutor::Error& error) {
        TLX_TRACE(TRC_REST, "Error in POST handler for LD: %s", error.what());
        return makeExecutorErrorResponse(name, error);
    }
}

// The drives' object ids of drive numbers on the adapter, in ascending number order; duplicated
// numbers are refused.
std::vector<uint64_t> driveIds(const std::string& name, std::vector<int> numbers, int adapter,
                               int hostId) {
    std::sort(numbers.begin(), numbers.end());
    if (std::adjacent_find(numbers.begin(), numbers.end()) != numbers.end())
        refuse(name, format("Malformed request: duplicated '%s'", paramPdIds));
    std::vector<uint64_t> ids;
    for (int number : numbers)
        ids.push_back(static_cast<uint64_t>(getPD(adapter, number, hostId).internalId));
    return ids;
}

std::string hex(uint64_t value) {
    std::ostringstream text;
    text << std::hex << value;
    return text.str();
}

} // namespace

int raidLevelFromString(const std::string& text) {
    return lookUpWord(RAID_LEVEL_TEXTS, text);
}

int raidLevelFromRedfishName(const std::string& text) {
    return lookUp(REDFISH_RAID_TYPES, text);
}

int stripeSizeFromString(const std::string& text) {
    return lookUpWord(STRIPE_SIZE_TEXTS, text);
}

RouterFunction& ldPostRoutes() {
    static RouterFunction routes = [] {
        const char* const operations[] = {"location", "bgi",        "initialization", "oce",  "mdc",
                                          "erase",    "ssdCaching", "diskSecurity",   "check"};
        RouterFunction router(makePostRouteKey("/adapters/{aid}/lds"),
                              POST_handle_create_logical_drive);
        router
            .route(makePostRouteKey("/hosts/{hid}/adapters/{aid}/lds"),
                   POST_handle_create_logical_drive)
            .route(makePostRouteKey("/hosts/{hid}/adapters/{aid}/lds/{id}/migrate"),
                   POST_handle_migrate_logical_drive)
            .route(makePostRouteKey("/adapters/{aid}/lds/{id}/migrate"),
                   POST_handle_migrate_logical_drive)
            .route(makePostRouteKey("/adapters/{aid}/lds/{id}/rebuild"),
                   POST_handle_rebuild_logical_drive)
            .route(makePostRouteKey("/hosts/{hid}/adapters/{aid}/lds/{id}/rebuild"),
                   POST_handle_rebuild_logical_drive);
        for (const char* word : operations) {
            router
                .route(makePostRouteKey((std::string("/adapters/{aid}/lds/{id}/") + word).c_str()),
                       POST_handle_excute_logical_drive_operation)
                .route(makePostRouteKey(
                           (std::string("/hosts/{hid}/adapters/{aid}/lds/{id}/") + word).c_str()),
                       POST_handle_excute_logical_drive_operation);
        }
        const std::string redfish = "/redfish/v1/adapters/{aid}/lds";
        const std::string actions = redfish + "/{id}/Actions/Oem/TRVKVolume.";
        router.route(makePostRouteKey(redfish.c_str()), POST_handle_create_logical_drive)
            .route(makePostRouteKey((actions + "Migrate").c_str()),
                   POST_handle_migrate_logical_drive)
            .route(makePostRouteKey((actions + "Rebuild").c_str()),
                   POST_handle_rebuild_logical_drive)
            .route(makePostRouteKey((redfish + "/{id}/IndicatorLED").c_str()),
                   POST_handle_excute_logical_drive_operation);
        for (const char* action : {"OnlineCapacityExpansion", "StartMDC", "MakeDataConsistent",
                                   "Initialize", "BackgroundInitialize"}) {
            router.route(makePostRouteKey((actions + action).c_str()),
                         POST_handle_excute_logical_drive_operation);
        }
        return router;
    }();
    return routes;
}

HandlerResult POST_handle_create_logical_drive(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_create_logical_drive");
    std::string name = operationName(PI::OP_CREATE_LOGICAL_DRIVE);
    return guarded(name, [&]() -> HandlerResult {
        const PostPath path = parsePostPath(request, false);
        const uint64_t adapterId =
            static_cast<uint64_t>(getAdapter(path.adapter, path.hostId).internalId);
        rapidjson::Document body, error;
        if (!validateHTTPRequestBody(request, name, body, error, false))
            return {web::http::status_codes::BadRequest, std::move(error)};
        if (path.redfish)
            body = translateRedfishLogicalDrive(toSortedJson(body), path.adapter, -1);

        std::vector<int> numbers;
        std::optional<int32_t> raid, span, stripe;
        std::optional<uint64_t> size;
        bool sizeSeen = false;
        CommandExecutorLD::Flags flags;
        const bool qlan = isQlanCp40Adapter(path.adapter, path.hostId);
        if (body.IsObject()) {
            for (const auto& member : body.GetObject()) {
                if (member.value.IsNull())
                    continue;
                const std::string given = member.name.GetString();
                try {
                    if (iequals(given, paramPdIds)) {
                        numbers = getJsonIntArray(member.value);
                    } else if (iequals(given, paramRaid)) {
                        if (raid)
                            duplicated(name, paramRaid);
                        raid = raidLevelFromString(getJsonString(member.value));
                        if (*raid == 0)
                            throw InvalidJSONValueException();
                    } else if (iequals(given, paramSpan)) {
                        if (span)
                            duplicated(name, paramSpan);
                        span = getJsonInt(member.value);
                    } else if (iequals(given, paramStripe)) {
                        if (stripe)
                            duplicated(name, paramStripe);
                        stripe = stripeSizeFromString(getJsonString(member.value));
                        if (*stripe == 0)
                            throw InvalidJSONValueException();
                    } else if (iequals(given, paramSize)) {
                        if (sizeSeen)
                            duplicated(name, paramSize);
                        sizeSeen = true;
                        if (!qlan)
                            size = getJsonUInt64(member.value);
                    } else if (iequals(given, paramFlags)) {
                        for (auto& pair : getJsonStringPairs(member.value)) {
                            if (!(qlan && pair.first == "name"))
                                flags.push_back(std::move(pair));
                        }
                    } else {
                        refuse(name, format("Invalid: parameter '%s'", given));
                    }
                } catch (const InvalidJSONValueException&) {
                    malformed(name, given, member.value);
                }
            }
        }
        if (raid && *raid == PI::VAL_RAID10 && isEmbeddedMegaRaidAdapter(path.adapter, path.hostId))
            size.reset();
        if (numbers.empty())
            refuse(name, format("Malformed request: no '%s'", paramPdIds));
        const std::vector<uint64_t> drives = driveIds(name, numbers, path.adapter, path.hostId);
        if (!raid)
            refuse(name, format("Malformed request: missing mandatory paramter '%s'", paramRaid));

        if (TLX_MODULE.GetTrcPoints() & TRC_REST) {
            const auto shown = [](const auto& value) {
                return value ? std::to_string(*value) : std::string("--");
            };
            std::string line = "POST_handle_create_logical_drive parameters: adapterId: 0x" +
                               hex(adapterId) + ", raid: " + std::to_string(*raid) +
                               ", span: " + shown(span) + ", stripe: " + shown(stripe) +
                               ", size: " + shown(size);
            for (uint64_t drive : drives)
                line += " pdID: 0x" + hex(drive);
            line += " flags: ";
            for (const auto& [flag, value] : flags)
                line += flag + "=" + value + " ";
            TLX_TRACE(TRC_REST, "%s", line.c_str());
        }
        CommandExecutorLD executor;
        executor.createLogicalDrive(adapterId, *raid, span, stripe, size, drives, flags);
        return makeDoneResponse(name, "");
    });
}

HandlerResult POST_handle_migrate_logical_drive(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_migrate_logical_drive");
    std::string name = operationName(PI::OP_MIGRATE_LOGICAL_DRIVE);
    return guarded(name, [&]() -> HandlerResult {
        const PostPath path = parsePostPath(request, true);
        const uint64_t adapterId =
            static_cast<uint64_t>(getAdapter(path.adapter, path.hostId).internalId);
        const uint64_t ldId =
            static_cast<uint64_t>(getLD(path.adapter, *path.item, path.hostId).internalId);
        rapidjson::Document body, error;
        if (!validateHTTPRequestBody(request, name, body, error, false))
            return {web::http::status_codes::BadRequest, std::move(error)};
        const std::string& drivesMember = path.redfish ? paramAdditionalPhysicalDisks : paramPdIds;
        const std::string& raidMember = path.redfish ? paramRaidType : paramRaid;
        std::vector<int> numbers;
        std::optional<int32_t> raid, stripe;
        for (const auto& member : body.GetObject()) {
            if (member.value.IsNull())
                continue;
            const std::string given = member.name.GetString();
            try {
                if (iequals(given, drivesMember)) {
                    numbers = getJsonIntArray(member.value);
                } else if (iequals(given, raidMember)) {
                    if (raid)
                        duplicated(name, raidMember);
                    const std::string text = getJsonString(member.value);
                    raid =
                        path.redfish ? raidLevelFromRedfishName(text) : raidLevelFromString(text);
                    if (*raid == 0)
                        throw InvalidJSONValueException();
                } else if (iequals(given, paramStripe)) {
                    if (stripe)
                        duplicated(name, paramStripe);
                    stripe = stripeSizeFromString(getJsonString(member.value));
                    if (*stripe == 0)
                        throw InvalidJSONValueException();
                } else {
                    refuse(name, format("Invalid: parameter '%s'", given));
                }
            } catch (const InvalidJSONValueException&) {
                malformed(name, given, member.value);
            }
        }
        const std::vector<uint64_t> drives = driveIds(name, numbers, path.adapter, path.hostId);
        if (!raid)
            refuse(name, format("Malformed request: missing mandatory paramter '%s'", paramRaid));
        if (TLX_MODULE.GetTrcPoints() & TRC_REST) {
            std::string line = "POST_handle_migrate_logical_drive parameters: adapterId: 0x" +
                               hex(adapterId) + ", raid: " + std::to_string(*raid) +
                               ", stripe: " + (stripe ? std::to_string(*stripe) : "--");
            for (uint64_t drive : drives)
                line += " pdID: 0x" + hex(drive);
            TLX_TRACE(TRC_REST, "%s", line.c_str());
        }
        CommandExecutorLD executor;
        executor.migrateLogicalDrive(adapterId, ldId, *raid, stripe, drives);
        return makeDoneResponse(name, "");
    });
}

HandlerResult POST_handle_rebuild_logical_drive(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_rebuild_logical_drive");
    std::string name = operationName(PI::OP_UNDEFINED);
    return guarded(name, [&]() -> HandlerResult {
        const PostPath path = parsePostPath(request, true);
        const std::string product = getAdapter(path.adapter, path.hostId).product;
        const bool vroc = product == "VROC" || product == "Duvuz(R) Virtual RAID on CPU";
        std::vector<PI::CProperty> inputs;
        int32_t operation = PI::OP_START_REBUILD;
        if (vroc) {
            TLX_TRACE(TRC_REST, "POST_handle_rebuild_logical_drive for VROC");
            operation = PI::OP_START_REBUILD_TO;
            name = operationName(operation);
            rapidjson::Document body, error;
            if (!validateHTTPRequestBody(request, name, body, error, false))
                return {web::http::status_codes::BadRequest, std::move(error)};
            const std::string& driveMember = path.redfish ? paramDiskDeviceNumber : paramPdId;
            std::optional<int> number;
            for (const auto& member : body.GetObject()) {
                const std::string given = member.name.GetString();
                if (member.value.IsNull() || !iequals(given, driveMember))
                    continue;
                if (number)
                    duplicated(name, driveMember);
                try {
                    number = getJsonInt(member.value);
                } catch (const InvalidJSONValueException&) {
                    malformed(name, given, member.value);
                }
            }
            if (!number) {
                refuse(name,
                       format("Malformed request: missing mandatory paramter '%s'", driveMember));
            }
            const uint64_t driveId =
                static_cast<uint64_t>(getPD(path.adapter, *number, path.hostId).internalId);
            PI::CProperty drive(PI::PROP_LONG_PARAM, true);
            drive.SetValue(driveId);
            inputs.push_back(drive);
            TLX_TRACE(TRC_REST, "POST_handle_rebuild_logical_drive parameters: pdID: 0x%s",
                      hex(driveId).c_str());
        } else {
            TLX_TRACE(TRC_REST, "POST_handle_rebuild_logical_drive for non-VROC");
            name = operationName(operation);
        }
        const uint64_t ldId =
            static_cast<uint64_t>(getLD(path.adapter, *path.item, path.hostId).internalId);
        CommandExecutor executor;
        executor.executeOperation(ldId, operation, inputs);
        return makeDoneResponse(name, "");
    });
}

HandlerResult POST_handle_excute_logical_drive_operation(const web::http::http_request& request) {
    TLX_TRACE(TRC_REST, "ENTER POST_handle_excute_logical_drive_operation");
    std::string name = operationName(PI::OP_UNDEFINED);
    return guarded(name, [&]() -> HandlerResult {
        const PostPath path = parsePostPath(request, true);
        static const NamedValue words[] = {
            {"location", PI::OP_LOCATE_LOGICAL_DRIVE},
            {"IndicatorLED", PI::OP_LOCATE_LOGICAL_DRIVE},
            {"bgi", PI::OP_START_BGI},
            {"initialization", PI::OP_START_INITIALIZATION},
            {"TRVKVolume.Initialize", PI::OP_START_INITIALIZATION},
            {"TRVKVolume.BackgroundInitialize", PI::OP_START_BGI},
            {"oce", PI::OP_START_OCE},
            {"TRVKVolume.OnlineCapacityExpansion", PI::OP_START_OCE},
            {"mdc", PI::OP_START_MDC},
            {"TRVKVolume.StartMDC", PI::OP_START_MDC},
            {"TRVKVolume.MakeDataConsistent", PI::OP_START_MDC},
            {"erase", PI::OP_START_ERASE},
            {"ssdCaching", PI::OP_ENABLE_SSD_CACHING},
            {"diskSecurity", PI::OP_ENABLE_DISK_SECURITY},
            {"check", PI::OP_START_CHECK},
        };
        const std::string word = CReadPath(request).last();
        const auto found = std::find_if(std::begin(words), std::end(words),
                                        [&](const NamedValue& w) { return word == w.text; });
        if (found == std::end(words))
            return makeMalformedUriResponse(name);
        name = operationName(found->value);
        const uint64_t ldId =
            static_cast<uint64_t>(getLD(path.adapter, *path.item, path.hostId).internalId);
        CommandExecutor executor;
        executor.executeOperation(ldId, found->value);
        return makeDoneResponse(name, "");
    });
}

} // namespace VXWEB
