// The small constants of the plug-in interface that are not catalogue ids: the value kinds of a
// property and their display sub-types, event severities, confirmation and access types, the
// supported-client bits, and the description record from which plugins build their properties.
// The catalogue ids themselves (object types, property ids, value ids, operation ids, result codes,
// event ids, units, confirmation ids) are generated into PiIds.h from the catalogue rows.
#pragma once

#include "PiIds.h"

#include <cstdint>

namespace PI {

// What kind of value a property holds. The numbers are stored in snapshots and read by every
// client, so they never change.
enum _PROPERTY_TYPE : std::int32_t {
    TYPE_UNKNOWN = 1,
    TYPE_STRING = 2,
    TYPE_CHOICE = 3,
    TYPE_BOOLEAN = 4,
    TYPE_LONG = 5,        // unsigned 64-bit
    TYPE_SIGNED_LONG = 6, // signed 64-bit
    TYPE_RANGE = 7,       // value with minimum, maximum and step
    TYPE_MULTIPLE_CHOICE = 8,
    TYPE_FLOAT = 9,
    TYPE_MULTI_LONG = 10, // list of unsigned 64-bit numbers (object ids among them)
    TYPE_XML_DOCUMENT = 11,
    TYPE_MULTI_STRING = 12,
};

// How a client shows a value: a masked text, hexadecimal integers, or a float's decimals.
enum _PROPERTY_SUBTYPE : std::int32_t {
    SUBTYPE_NONE = 0,
    SUBTYPE_HEXADECIMAL = 2, // a bit: integers are shown as hexadecimal
    SUBTYPE_PASSWORD = 4,    // a text that is never shown
    SUBTYPE_ONE_DECIMAL = 8,
    SUBTYPE_TWO_DECIMALS = 16,
    SUBTYPE_THREE_DECIMALS = 17,
};

enum _SEVERITY : std::int32_t {
    SEVERITY_DEBUG = 1, // also every value other than 2, 3 and 4
    SEVERITY_INFORMATION = 2,
    SEVERITY_WARNING = 3,
    SEVERITY_ERROR = 4,
};

enum _CONFIRMATION_TYPE : std::int32_t {
    CONFIRMATION_NONE = 1, // its confirmation id is 1
    CONFIRMATION_WARNING = 2,
    CONFIRMATION_TYPING_ACCEPTANCE = 3,
    CONFIRMATION_OK = 4, // nothing asked; the text is shown after success
};

enum _ACCESS_TYPE : std::int32_t {
    ACCESS_READ = 1,
    ACCESS_WRITE = 2, // the caller needs the system-wide write access
};

// The result of an operation's pre-check (COperation::SetPreCheckResult).
enum _PRECHECK_RESULT : std::int32_t {
    PRECHECK_CAN_RUN = 2,
    PRECHECK_CANNOT_RUN = 3,
};

// Help pages and icons are named by numbers; 1 means none.
using _HELPPATH_ID = std::int32_t;
using _ICONPATH_ID = std::int32_t;
inline constexpr std::int32_t NO_HELPPATH = 1;
inline constexpr std::int32_t NO_ICONPATH = 1;
// The unit of a property without one.
inline constexpr std::int32_t NO_UNITS = 1;

// Supported-client bits of properties and operations.
inline constexpr std::uint32_t CLIENT_COMMAND_LINE = 0x1;
inline constexpr std::uint32_t CLIENT_GUI = 0x2;
// The graphical client keeps the item for its dialogs but lists no menu entry for it.
inline constexpr std::uint32_t CLIENT_GUI_TOO = 0x8;
inline constexpr std::uint32_t ALL_CLIENTS = 0xFFFFFFFF;

// The settable properties of a plugin object whose only settable property is its poll interval,
// as every such plugin stores them in the SETTABLE_PROPERTIES column of its Plugin row. The text is
// plain JSON: the database layer binds it as a value, so no quotation mark is doubled.
inline constexpr const char* POLL_INTERVAL_SETTABLE_PROPERTIES =
    R"({"settableProperties":[{"name":"pollinterval","formatStr":"<int32>[2..255, 1]"}]})";

// One row of a plugin's static property table, turned into a CProperty by
// CPluginHelper::GenerateCProperty. Eight 32-bit fields in this order; plugins write the rows as
// aggregate initialisers, so the order is part of the interface.
struct _PROPERTY_DESCRIPTION {
    std::int32_t PropertyID;       // _PROPERTY_ID
    std::int32_t HelpPathID;       // 1: no help page
    std::int32_t IconPathID;       // 1: no icon
    std::int32_t ConfirmationType; // _CONFIRMATION_TYPE; 1: none
    std::int32_t SupportedClients; // bit mask; -1 all clients, 0 hidden
    std::int32_t Type;             // _PROPERTY_TYPE
    std::int32_t Units;            // _UNITS; 1: none
    std::int32_t IsStatic;         // 1: the value does not change while the object lives
};

// One row of a plugin's static operation table, turned into a COperation by
// CPluginHelper::GenerateCOperation; written as aggregate initialisers in this field order.
struct _OPERATION_DESCRIPTION {
    std::int32_t OperationID;   // _OPERATION_ID, also the operation's label
    std::int32_t ParameterType; // what the operation carries (objects, logical drives, ...)
    std::int32_t AccessType;    // _ACCESS_TYPE
    std::int32_t JobType;
    std::int32_t ActionType;
    bool IntervalStartable;        // may run as a scheduled task
    std::int32_t SupportedClients; // bit mask; -1 all clients, 0 hidden
    std::int32_t ConfirmationType; // _CONFIRMATION_TYPE
    std::int32_t ConfirmationID;   // _CONFIRMATION_ID; 1: none
};

} // namespace PI
