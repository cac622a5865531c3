// The Redfish vocabulary of the server's management controller and its translation into the
// interface's own: the method of a Redfish operation sent to "/redfishOp", controller and volume
// property names and values, drive states, and the body of a volume creation.
//
// The tables map one way, Redfish word to internal word, and are read-only constants: lookups
// are exact and case-sensitive and never add a row, so request threads read them without a lock.
//
// The method choice is kept as the controller relies on it: the last URI segment by the word
// lists, then any list word found as a substring of DATA, then of CRUD, in the order POST, PUT,
// PATCH, DELETE. So a DATA text that merely holds "Start" (a volume named "Startup") chooses POST.
#pragma once

#include <rapidjson/document.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace VXWEB {

using RedfishWordList = std::vector<std::string>;
using RedfishValueMap = std::map<std::string, std::string>;
using RedfishPropertyMap = std::map<std::string, std::pair<std::string, RedfishValueMap>>;

extern const RedfishWordList RedfishPostWords;
extern const RedfishWordList RedfishPutWords;
extern const RedfishWordList RedfishPatchWords;
extern const RedfishWordList RedfishDeleteWords;

extern const RedfishPropertyMap RedfishAdapterPropertyMap;
extern const RedfishPropertyMap RedfishVolumePropertyMap;
extern const RedfishPropertyMap RedfishDriveStateMap;

extern const RedfishValueMap RedfishRaidLevelMap;
extern const RedfishValueMap RedfishReadModeMap;
extern const RedfishValueMap RedfishWriteModeMap;
extern const RedfishValueMap RedfishCacheModeMap;
extern const RedfishValueMap RedfishDriveCacheModeMap;
extern const RedfishValueMap RedfishInitModeMap;
extern const RedfishValueMap RedfishParityInitMap;

// "POST", "PUT", "PATCH", "DELETE" or "UNKNOWN" (never "GET"). A URI without a non-empty segment
// goes on with DATA and CRUD.
std::string getRedfishCrudMethod(const std::string& uri, const std::string& data,
                                 const std::string& crud);

// Name and value in place: a name of the table becomes its internal name, and a value of its row's
// value table the internal value; anything else stays as it is.
void translateRedfishAdapterProperty(std::string& name, std::optional<std::string>& value);
void translateRedfishVolumeProperty(std::string& name, std::optional<std::string>& value);

// out receives the internal word of a known drive action or state word; word and out may be one
// string.
void translateRedfishDriveState(const std::string& word, std::string& out);

// The body of the internal logical-drive creation from the Redfish request's JSON text: "flags"
// (name, read/write/cache/disk cache mode, init mode or parity initialisation by the adapter's
// vendor), "raid", "pdIDs", "span", "stripe" ("64kb"), "size" (MiB). Members are visited in name
// order; a word missing from its table, a member of the wrong type or an unknown adapter ends the
// translation there, and what was translated before is returned (null when nothing was). A drive
// number that is not a 32-bit whole number is passed on as sent, for the creation's own check to
// refuse. Never throws.
rapidjson::Document translateRedfishLogicalDrive(const std::string& source, int adapterNumber,
                                                 int hostId);

} // namespace VXWEB
