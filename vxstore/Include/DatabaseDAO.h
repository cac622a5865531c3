// Raw query access to the object database: the only place where the system talks to SQLite.
// Every query opens its own connection to the file, runs the whole text and closes the connection
// again, so a transaction or a connection setting (such as "PRAGMA foreign_keys = ON;") must travel
// in the same text as the statements it is meant for. One recursive lock for the whole process is
// held for every query, so the statements of all modules run one at a time.
#pragma once

#include <functional>
#include <mutex>
#include <string>
#include <vector>

namespace DatabaseWrapper {

class DatabaseDAO {
public:
    // Stores the path only; nothing is opened or created until the first query.
    explicit DatabaseDAO(std::string fileName);

    // Runs the text and returns every cell of every result row, row after row, a SQL NULL as the
    // text "NULL". Raises DBEXCEPTION::DatabaseException when the file cannot be opened or a
    // statement fails; statements before the failing one keep their effect.
    std::vector<std::string> query(std::string sql);

    const std::string& getFileName() const { return fileName; }
    const std::string& getErrorMsg() const { return errorMsg; }

    // Sees the text of every query of the process before it runs, on the querying thread and under
    // the query lock; an empty function removes the observer. Lets tests follow the statements.
    static void setQueryObserver(std::function<void(const std::string&)> observer);

    // Held for the whole of every query; the row callback takes it again on the same thread.
    static std::recursive_mutex recMtx;

private:
    static int insertCallback(void* dao, int columnCount, char** values, char** columnNames);
    void setErrorMsg(const std::string& message);

    std::string fileName;
    std::string errorMsg;
    std::vector<std::string> queryResult;
};

} // namespace DatabaseWrapper
