// The failure of a command executor: what the core refused or failed, or why the request could not
// be carried out. Kinds 1 (object not found) and 2 (invalid property value) are failures of the
// request; every other kind is a failure of the server.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace VXWEB::CommandExecutor {

class Error : public std::runtime_error {
public:
    enum Kind : int32_t {
        WRITE_ACCESS_NOT_GRANTED = 0,
        OBJECT_NOT_FOUND = 1,
        INVALID_PROPERTY_VALUE = 2,
        OPERATION_NOT_SUPPORTED = 3,
        CORE_REFUSED = 4,
        PROPERTY_NOT_SUPPORTED = 5,
        CORE_INTERFACE_FAILED = 6,
        CORE_INTERFACE_LOST = 7,
    };

    Error(const std::string& message, int32_t kind, int32_t coreCode = 0)
        : std::runtime_error(message), m_kind(kind), m_coreCode(coreCode) {}

    int32_t kind() const { return m_kind; }
    int32_t coreCode() const { return m_coreCode; }

    // Sets "ErrorDetails", "ErrorCode", "MPXErrorDetails" (the name of the core's code, null for
    // a code without one) and "MPXErrorCode" into the object; returns a copy of it.
    rapidjson::Document toJson(rapidjson::Document& object) const;

private:
    int32_t m_kind;
    int32_t m_coreCode;
};

} // namespace VXWEB::CommandExecutor
