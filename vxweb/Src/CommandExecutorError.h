// The failure of a command executor: what the core refused or failed, or why the request could not
// be carried out. Kinds 1 (object not found), 2 (invalid value), 3 (an operation or task the
// object does not have) and 5 (a property the object does not have or does not let be set) are
// failures of the request; every other kind is a failure of the server. Handlers name it
// VXWEB::CommandExecutor::Error.
#pragma once

#include <rapidjson/document.h>

#include <cstdint>
#include <stdexcept>
#include <string>

namespace VXWEB {

class CommandExecutorError : public std::runtime_error {
public:
    enum Kind : int32_t {
        KIND_WRITE_ACCESS = 0,
        KIND_NOT_FOUND = 1,
        KIND_INVALID_VALUE = 2,
        KIND_NOT_SUPPORTED = 3,
        KIND_OPERATION_FAILED = 4,
        KIND_PROPERTY_REJECTED = 5,
        KIND_MPX_ERROR = 6,
        KIND_INTERNAL = 7,
    };

    CommandExecutorError(int32_t kind, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_coreCode(0) {}
    CommandExecutorError(int32_t kind, int32_t coreCode, const std::string& message)
        : std::runtime_error(message), m_kind(kind), m_coreCode(coreCode) {}

    int32_t kind() const { return m_kind; }
    int32_t coreCode() const { return m_coreCode; }

    // Sets "ErrorDetails", "ErrorCode", "MPXErrorDetails" (the name of the core's code, null for
    // a code without one and for 0, no core error) and "MPXErrorCode" into the object; returns a
    // copy of it.
    rapidjson::Document toJson(rapidjson::Document& object) const;

private:
    int32_t m_kind;
    int32_t m_coreCode;
};

} // namespace VXWEB
