// What the storage and mapper tests use to watch the database: a log of the statements that run
// and the text of the database exception a step raises.
#pragma once

#include "DatabaseDAO.h"
#include "DatabaseException.h"

#include <functional>
#include <string>
#include <vector>

namespace VxStoreTest {

// Collects the text of every statement that runs while it lives.
class StatementLog {
public:
    StatementLog() {
        DatabaseWrapper::DatabaseDAO::setQueryObserver(
            [this](const std::string& sql) { statements.push_back(sql); });
    }
    StatementLog(const StatementLog&) = delete;
    StatementLog& operator=(const StatementLog&) = delete;
    ~StatementLog() { DatabaseWrapper::DatabaseDAO::setQueryObserver({}); }

    std::vector<std::string> statements;
};

// The text of the database exception step raises, or "no failure".
inline std::string failureOf(const std::function<void()>& step) {
    try {
        step();
    } catch (const DBEXCEPTION::DatabaseException& error) {
        return error.what();
    }
    return "no failure";
}

} // namespace VxStoreTest
