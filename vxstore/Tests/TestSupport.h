// Helpers of the vxstore tests: a temporary folder per test and the sqlite3 shell as a real peer.
#pragma once

#include <filesystem>
#include <string>

namespace VxStoreTest {

// A new folder under the system's temporary folder, removed with everything in it.
class TempDir {
public:
    TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    ~TempDir();

    const std::filesystem::path& path() const { return root; }
    std::string file(const std::string& name) const { return (root / name).string(); }

private:
    std::filesystem::path root;
};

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

std::string readFile(const std::filesystem::path& file);
void writeFile(const std::filesystem::path& file, const std::string& text);

} // namespace VxStoreTest
