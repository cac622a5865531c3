// The sqlite3 shell as a real peer of the database, started without a command shell.
#pragma once

#include <filesystem>
#include <string>

namespace VxStoreTest {

struct ShellResult {
    int exitCode;
    std::string output; // standard output and standard error together
};

// Runs the sqlite3 shell on the database with the given input and waits for it.
ShellResult runSqlite3(const std::string& database, const std::string& input);

// Starts the sqlite3 shell on the database with the given input and returns at once; wait with
// waitForShell.
int startSqlite3(const std::string& database, const std::string& input,
                 const std::string& outputFile);
int waitForShell(int pid);

} // namespace VxStoreTest
