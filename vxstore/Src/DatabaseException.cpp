// The database exception's out-of-line members, so that its type identity lives in vxstore.
#include "DatabaseException.h"

#include <utility>

namespace DBEXCEPTION {

DatabaseException::DatabaseException(std::string text) : message(std::move(text)) {}

DatabaseException::~DatabaseException() = default;

const char* DatabaseException::what() const noexcept {
    return message.c_str();
}

} // namespace DBEXCEPTION
