// The one error type of the object database. The access object, the schema code and the mapper
// raise it with a message text, and callers in any module catch it by class: its key function
// lives in vxstore, so every module shares one type identity.
#pragma once

#include <exception>
#include <string>

namespace DBEXCEPTION {

class DatabaseException : public std::exception {
public:
    explicit DatabaseException(std::string message);
    DatabaseException(const DatabaseException&) = default;
    DatabaseException& operator=(const DatabaseException&) = default;
    ~DatabaseException() override;

    const char* what() const noexcept override;

private:
    std::string message;
};

} // namespace DBEXCEPTION
