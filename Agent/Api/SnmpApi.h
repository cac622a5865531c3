// vxsnmpapi: the SNMP types that the extension agent (vxmibagent) and its host (vxsnmphost) share,
// and the helpers on them. An OID is its sub-identifiers; a value is one typed SNMP value; a
// variable binding is an OID with a value; a request is a list of bindings.
//
// These are plain C++ values: the agent and the host pass them by reference across the entry
// points, and both link this one library, so they agree on the layout. Copies are deep.
//
//     SnmpApi::CSnmpOid oid;
//     SnmpApi::OidFromText(".1.3.6.\"ab\"", oid);      // 1.3.6.2.97.98
//     SnmpApi::SnmpVarBind bind{oid, {}};
//     SnmpApi::ValueFromInt(bind.value, 7, SnmpApi::ASN_INTEGER);
//     SnmpApi::ValueToText(bind.value);                  // "Integer: 7 (0x7)"
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace SnmpApi {

// Value types: the ASN.1 and SNMP application type codes.
enum : std::uint8_t {
    ASN_INTEGER = 2,
    ASN_BITS = 3,
    ASN_OCTETSTRING = 4,
    ASN_NULL = 5,
    ASN_OBJECTIDENTIFIER = 6,
    ASN_IPADDRESS = 64,
    ASN_COUNTER32 = 65,
    ASN_GAUGE32 = 66,
    ASN_TIMETICKS = 67,
    ASN_OPAQUE = 68,
    ASN_COUNTER64 = 70,
    ASN_UINTEGER32 = 71,
};

// Request types.
enum : std::uint8_t {
    PDU_GET = 0xA0,
    PDU_GETNEXT = 0xA1,
    PDU_SET = 0xA3,
};

// Error statuses; SnmpErrorStatusName names them.
enum : int {
    SNMP_ERRORSTATUS_NOERROR = 0,
    SNMP_ERRORSTATUS_TOOBIG = 1,
    SNMP_ERRORSTATUS_NOSUCHNAME = 2,
    SNMP_ERRORSTATUS_BADVALUE = 3,
    SNMP_ERRORSTATUS_READONLY = 4,
    SNMP_ERRORSTATUS_GENERR = 5,
    SNMP_ERRORSTATUS_NOTWRITABLE = 17,
};

// Generic trap id of a trap that the enterprise numbers itself.
inline constexpr int SNMP_GENERICTRAP_ENTERSPECIFIC = 6;

struct CSnmpOid {
    std::vector<std::uint32_t> ids;

    bool empty() const { return ids.empty(); }
    bool operator==(const CSnmpOid& other) const = default;
};

// One typed value: numbers in number (unsigned types as their 32-bit pattern, Counter64 whole),
// strings, Opaque and IpAddress in bytes, OBJECT IDENTIFIER in oid. A new value is NULL.
struct CSnmpValue {
    std::uint8_t type = ASN_NULL;
    std::int64_t number = 0;
    std::string bytes;
    CSnmpOid oid;

    bool operator==(const CSnmpValue& other) const = default;
};

struct SnmpVarBind {
    CSnmpOid name;
    CSnmpValue value;
};

using SnmpVarBindList = std::vector<SnmpVarBind>;

// Sub-identifier by sub-identifier; a prefix sorts before every OID that extends it.
int OidCmp(const CSnmpOid& a, const CSnmpOid& b);
// The same over the first n sub-identifiers of each.
int OidNCmp(const CSnmpOid& a, const CSnmpOid& b, size_t n);
// Whether prefix is a prefix of (or equal to) oid.
bool OidStartsWith(const CSnmpOid& oid, const CSnmpOid& prefix);
// OidCmp's order, inline: a MIB tree compares a dozen OIDs for every object it finds or inserts.
struct OidLess {
    bool operator()(const CSnmpOid& a, const CSnmpOid& b) const { return a.ids < b.ids; }
};

// Dotted decimal numbers, one leading blank run and one leading "." skipped; a part in double
// quotes is a text index (its length, then one sub-identifier per byte). At least two parts;
// anything else gives false and an empty OID.
bool OidFromText(const std::string& text, CSnmpOid& oid);
// The first count sub-identifiers (all when count is 0), joined by ".".
std::string OidToText(const CSnmpOid& oid, size_t count = 0);

// INTEGER, Counter32, Gauge32, TimeTicks, UInteger32 from a decimal text; OCTET STRING the text's
// bytes; OBJECT IDENTIFIER the text as an OID; IpAddress the first four dotted numbers. Other
// types: false.
bool ValueFromText(CSnmpValue& value, const std::string& text, std::uint8_t type);
// The number under INTEGER, Counter32, Gauge32, TimeTicks, UInteger32; IpAddress its four bytes,
// least significant first. Other types clear the value and give false.
bool ValueFromInt(CSnmpValue& value, std::int64_t number, std::uint8_t type);
// A text for trace lines: the type name and the value.
std::string ValueToText(const CSnmpValue& value);
const char* SnmpErrorStatusName(int status);

} // namespace SnmpApi
