// The SNMP types' helpers.
#include "SnmpApi.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace SnmpApi {

int OidNCmp(const CSnmpOid& a, const CSnmpOid& b, size_t n) {
    const size_t la = std::min(a.ids.size(), n);
    const size_t lb = std::min(b.ids.size(), n);
    for (size_t i = 0; i < la && i < lb; ++i) {
        if (a.ids[i] != b.ids[i])
            return a.ids[i] < b.ids[i] ? -1 : 1;
    }
    return la == lb ? 0 : (la < lb ? -1 : 1);
}

int OidCmp(const CSnmpOid& a, const CSnmpOid& b) {
    return OidNCmp(a, b, std::max(a.ids.size(), b.ids.size()));
}

bool OidStartsWith(const CSnmpOid& oid, const CSnmpOid& prefix) {
    return oid.ids.size() >= prefix.ids.size() &&
           std::equal(prefix.ids.begin(), prefix.ids.end(), oid.ids.begin());
}

bool OidFromText(const std::string& text, CSnmpOid& oid) {
    oid.ids.clear();
    size_t pos = text.find_first_not_of(' ');
    if (pos == std::string::npos)
        return false;
    if (text[pos] == '.')
        ++pos;
    std::vector<std::uint32_t> ids;
    size_t parts = 0;
    while (pos < text.size()) {
        if (text[pos] == '"') {
            const size_t end = text.find('"', pos + 1);
            if (end == std::string::npos)
                return false;
            ids.push_back(static_cast<std::uint32_t>(end - pos - 1));
            for (size_t i = pos + 1; i < end; ++i)
                ids.push_back(static_cast<unsigned char>(text[i]));
            pos = end + 1;
        } else {
            if (text[pos] < '0' || text[pos] > '9')
                return false;
            std::uint64_t number = 0;
            while (pos < text.size() && text[pos] >= '0' && text[pos] <= '9') {
                number = number * 10 + static_cast<unsigned>(text[pos] - '0');
                if (number > 0xFFFFFFFFu)
                    return false;
                ++pos;
            }
            ids.push_back(static_cast<std::uint32_t>(number));
        }
        ++parts;
        if (pos < text.size()) {
            if (text[pos] != '.')
                return false;
            ++pos;
        }
    }
    if (parts < 2)
        return false;
    oid.ids = std::move(ids);
    return true;
}

std::string OidToText(const CSnmpOid& oid, size_t count) {
    const size_t n = count == 0 ? oid.ids.size() : std::min(count, oid.ids.size());
    std::string text;
    for (size_t i = 0; i < n; ++i) {
        if (i != 0)
            text += '.';
        text += std::to_string(oid.ids[i]);
    }
    return text;
}

namespace {

bool IsNumberType(std::uint8_t type) {
    return type == ASN_INTEGER || type == ASN_COUNTER32 || type == ASN_GAUGE32 ||
           type == ASN_TIMETICKS || type == ASN_UINTEGER32;
}

const char* TypeName(std::uint8_t type) {
    switch (type) {
    case ASN_INTEGER:
        return "Integer";
    case ASN_BITS:
        return "Bits";
    case ASN_OCTETSTRING:
        return "OctetString";
    case ASN_NULL:
        return "Null";
    case ASN_OBJECTIDENTIFIER:
        return "ObjectIdentifier";
    case ASN_IPADDRESS:
        return "IpAddress";
    case ASN_COUNTER32:
        return "Counter32";
    case ASN_GAUGE32:
        return "Gauge32";
    case ASN_TIMETICKS:
        return "Timeticks";
    case ASN_OPAQUE:
        return "Opaque";
    case ASN_COUNTER64:
        return "Counter64";
    case ASN_UINTEGER32:
        return "UInteger32";
    default:
        return "??????";
    }
}

} // namespace

bool ValueFromInt(CSnmpValue& value, std::int64_t number, std::uint8_t type) {
    value = CSnmpValue{};
    if (IsNumberType(type)) {
        value.type = type;
        value.number = type == ASN_INTEGER
                           ? static_cast<std::int32_t>(number)
                           : static_cast<std::int64_t>(static_cast<std::uint32_t>(number));
        return true;
    }
    if (type == ASN_IPADDRESS) {
        value.type = type;
        const auto n = static_cast<std::uint32_t>(number);
        for (int i = 0; i < 4; ++i)
            value.bytes += static_cast<char>((n >> (8 * i)) & 0xFF);
        return true;
    }
    return false;
}

bool ValueFromText(CSnmpValue& value, const std::string& text, std::uint8_t type) {
    if (IsNumberType(type))
        return ValueFromInt(value, std::strtoll(text.c_str(), nullptr, 10), type);
    value = CSnmpValue{};
    switch (type) {
    case ASN_OCTETSTRING:
        value.type = type;
        value.bytes = text;
        return true;
    case ASN_OBJECTIDENTIFIER:
        value.type = type;
        return OidFromText(text, value.oid);
    case ASN_IPADDRESS: {
        unsigned parts[4] = {};
        if (std::sscanf(text.c_str(), "%u.%u.%u.%u", &parts[0], &parts[1], &parts[2], &parts[3]) !=
            4)
            return false;
        value.type = type;
        for (unsigned part : parts)
            value.bytes += static_cast<char>(part & 0xFF);
        return true;
    }
    default:
        return false;
    }
}

std::string ValueToText(const CSnmpValue& value) {
    const char* name = TypeName(value.type);
    char buffer[96];
    switch (value.type) {
    case ASN_INTEGER:
        std::snprintf(buffer, sizeof(buffer), "%s: %d (0x%X)", name, static_cast<int>(value.number),
                      static_cast<unsigned>(value.number));
        return buffer;
    case ASN_COUNTER32:
    case ASN_GAUGE32:
    case ASN_TIMETICKS:
        std::snprintf(buffer, sizeof(buffer), "%s: %u (0x%X)", name,
                      static_cast<unsigned>(value.number), static_cast<unsigned>(value.number));
        return buffer;
    case ASN_OCTETSTRING:
    case ASN_OPAQUE: {
        if (value.bytes.empty())
            return std::string(name) + ": NULL";
        const bool printable = std::all_of(value.bytes.begin(), value.bytes.end() - 1, [](char c) {
            return static_cast<unsigned char>(c) >= 0x20 && static_cast<unsigned char>(c) < 0x80;
        });
        if (printable)
            return std::string(name) + ": \"" + value.bytes + "\"";
        std::string text = "OCTET STRING: ";
        for (char c : value.bytes) {
            std::snprintf(buffer, sizeof(buffer), "%02X ", static_cast<unsigned char>(c));
            text += buffer;
        }
        return text;
    }
    case ASN_IPADDRESS:
        if (value.bytes.size() != 4)
            return "";
        std::snprintf(
            buffer, sizeof(buffer), "%s: %u.%u.%u.%u", name,
            static_cast<unsigned char>(value.bytes[0]), static_cast<unsigned char>(value.bytes[1]),
            static_cast<unsigned char>(value.bytes[2]), static_cast<unsigned char>(value.bytes[3]));
        return buffer;
    default:
        return name;
    }
}

const char* SnmpErrorStatusName(int status) {
    static const char* const names[] = {"no error",
                                        "too big",
                                        "no such name",
                                        "bad value",
                                        "value is read-only",
                                        "generic error",
                                        "no access",
                                        "wrong type",
                                        "wrong length",
                                        "wrong encoding",
                                        "wrong value",
                                        "no creation",
                                        "inconsistent value",
                                        "resource unavailable",
                                        "commit failed",
                                        "undo failed",
                                        "authorization error",
                                        "not writeable",
                                        "inconsistent name"};
    if (status < 0 || status >= static_cast<int>(sizeof(names) / sizeof(names[0])))
        return "unknown";
    return names[status];
}

} // namespace SnmpApi
