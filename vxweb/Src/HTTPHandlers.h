// What the route handlers share: the look-ups of the objects a request names, the replies in the
// interface's common shape and the checks of request bodies, host addresses and ports.
//
// Look-ups read the module's storage (REST::storage) through the object-database mapper; every
// key is a value of a condition, which the mapper quotes, never part of the SQL text. A look-up
// that finds nothing throws DBEXCEPTION::DatabaseException with a text naming the key, which the
// handler answers 400 (makeUnexistingObjectResponse).
//
// Replies: "name" (the operation), "status" "DONE" or "ERROR", and "result" or "ErrorDetails".
// Handlers map their failures to makers: std::invalid_argument (a path element that is not a
// number) to makeNonIntegralUriResponse, std::out_of_range (one out of range) to
// makeMalformedUriResponse, DatabaseException to makeUnexistingObjectResponse,
// CommandExecutor::Error to makeExecutorErrorResponse and InvalidJSONValueException to
// makeStatusResponse with 400 and a text naming the parameter.
//
// An executor's error is answered 400 for kinds 1, 2, 3 and 5 (the request's fault), 409 when the
// core refused for want of write access (WRITE_ACCESS_DENIED: another client holds it, the client
// may try again), and 500 otherwise.
#pragma once

#include "CommandExecutorError.h"
#include "RouterFunction.h"

#include "RaidDataModels.h"

#include <cstdint>
#include <string>
#include <vector>

namespace VXWEB {

RaidDataModels::Adapter getAdapter(int adapterNumber, int hostId);
RaidDataModels::Adapter getAdapter(uint64_t internalId);
RaidDataModels::Array getArray(int adapterNumber, int arrayNumber, int hostId);
RaidDataModels::BBU getBBU(int adapterNumber, int hostId);
RaidDataModels::Enclosure getEnclosure(int adapterNumber, int enclosureNumber, int hostId);
RaidDataModels::Host getHost(int hostId);
RaidDataModels::Host getHost(std::string hostName);
RaidDataModels::LD getLD(int adapterNumber, int ldNumber, int hostId);
RaidDataModels::LD getLD(std::string uniqueId);
RaidDataModels::LD getLD(uint64_t internalId);
RaidDataModels::Log getLog(std::string logType);
RaidDataModels::Manager getManager();
RaidDataModels::PD getPD(int adapterNumber, int deviceNumber, int hostId);
RaidDataModels::PD getPD(uint64_t internalId);
std::vector<RaidDataModels::PD_LD> getPdLdAssociations(std::string pdUniqueId);
RaidDataModels::Plugin getPlugin(int pluginId);
RaidDataModels::Processor getProcessor(int adapterNumber, int enclosureId, int hostId);
RaidDataModels::System getSystem();
RaidDataModels::Task getTask(int taskId);

// How an error names an object of the core: the way the user names it in the command line and in
// REST, by its kind and the numbers the object lists show ("adapter 0", "logical drive 1 of adapter
// 0", "physical drive 4 of adapter 0", "task 3"), read from the object's row; an id that no row
// holds is named "an object the lists do not hold". Never throws.
std::string userObjectName(uint64_t internalId);

// The PCI vendor id of the adapter with that internal id and host id -1, read as hexadecimal
// text; 0 when there is none or its text is not a number. Never throws.
inline constexpr int MICROSEMI_VENDOR_ID = 0x9005;
int getControllerVendor(uint64_t internalId);
// Whether the adapter's product name holds "Embedded MegaRAID" / "QLAN CP40" (same case);
// std::out_of_range for an adapter that is not in the database.
bool isEmbeddedMegaRaidAdapter(int adapterNumber, int hostId);
bool isQlanCp40Adapter(int adapterNumber, int hostId);

// Replies.
HandlerResult makeDoneResponse(std::string name, std::string result);
HandlerResult makeNotImplementedResponse(std::string name);
HandlerResult makeStatusResponse(std::string name, std::string status, std::string details,
                                 int code);
HandlerResult makeNonIntegralUriResponse(std::string name, const std::exception& error);
HandlerResult makeMalformedUriResponse(std::string name);
HandlerResult makeUnexistingObjectResponse(std::string name, const std::exception& error);
HandlerResult makeExecutorErrorResponse(std::string name, const CommandExecutorError& error);
// 200 with the one member "settableProperties" of the stored JSON text: a non-empty array copied,
// an empty array, a missing member or a stored "NULL" (or empty) text as null. A text that is not
// a JSON object, or whose member is not an array, throws web::json::json_exception.
HandlerResult makeSettablePropertiesResponse(std::string json);

// Reads the request's JSON body into body. False, with "name", "status" "ERROR" and
// "ErrorDetails" in errorBody (answered 400), for a "Content-Type" other than "application/json"
// (letters in any case, nothing more), a body that is not JSON, a body that is neither an object
// nor (when emptyAllowed) null, and, unless emptyAllowed, null or an object without members.
bool validateHTTPRequestBody(const web::http::http_request& request, const std::string& name,
                             rapidjson::Document& body, rapidjson::Document& errorBody,
                             bool emptyAllowed);
// The text when it is a host name, an IPv4 or an IPv6 address (under 256 bytes); else empty.
std::string validateHostAddress(std::string address);

} // namespace VXWEB
