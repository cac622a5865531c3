// Shared by the mapper tests: a database of the twenty tables created on a temporary file, a log
// of the statements that run, the sqlite3 shell on the same file, and a process locale that writes
// numbers the German way.
#pragma once

#include "DatabaseDAO.h"
#include "Sqlite3Shell.h"
#include "StatementLog.h"
#include "StorageDefinition.h"
#include "TempFolder.h"

#include <gtest/gtest.h>

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <clocale>
#include <cstdlib>
#include <locale>
#include <string>
#include <vector>

namespace VxStoreTest {

using Cells = std::vector<std::string>;

class MapperTest : public ::testing::Test {
protected:
    VxTest::TempFolder dir;
    std::string path = dir.File("vxstore.db");
    DatabaseORM::storage_t storage = DatabaseORM::createStorage(path);

    // The shell's output lines for the input, with "|" between the cells of a row.
    std::string shell(const std::string& input) {
        const auto result = runSqlite3(path, input);
        EXPECT_EQ(result.exitCode, 0) << input << "\n" << result.output;
        return result.output;
    }
    Cells query(const std::string& sql) { return storage.dao->query(sql); }

    // The host whose name every plugin row carries; the adapters' foreign key needs it.
    void addLocalHost() {
        shell("INSERT INTO Host (HOST_ID, HOSTNAME) VALUES (0, 'localhost');\n");
    }
};

// While it lives, the process writes numbers with a decimal comma and a dot between thousands:
// in C++ streams through the global locale, and in the C library through de_DE.UTF-8, built into
// the test's folder when the system has no such locale.
class GermanNumbers {
public:
    GermanNumbers() {
        previous = std::locale::global(std::locale(std::locale::classic(), new Punctuation));
        cLibraryGerman = std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr || buildLocale();
    }
    GermanNumbers(const GermanNumbers&) = delete;
    GermanNumbers& operator=(const GermanNumbers&) = delete;
    ~GermanNumbers() {
        std::setlocale(LC_ALL, "C");
        ::unsetenv("LOCPATH");
        std::locale::global(previous);
    }

    // False when the C library could not be switched; then only the C++ side is German.
    bool cLibraryGerman = false;

private:
    struct Punctuation : std::numpunct<char> {
        char do_decimal_point() const override { return ','; }
        char do_thousands_sep() const override { return '.'; }
        std::string do_grouping() const override { return "\3"; }
    };

    bool buildLocale() {
        const std::string target = folder.File("de_DE.UTF-8");
        std::vector<std::string> args = {"localedef", "-i", "de_DE", "-f", "UTF-8", target};
        std::vector<char*> argv;
        for (auto& arg : args) {
            argv.push_back(arg.data());
        }
        argv.push_back(nullptr);
        pid_t pid = 0;
        if (::posix_spawnp(&pid, "localedef", nullptr, nullptr, argv.data(), environ) != 0) {
            return false;
        }
        int status = 0;
        ::waitpid(pid, &status, 0);
        ::setenv("LOCPATH", folder.Path().c_str(), 1);
        return std::setlocale(LC_ALL, "de_DE.UTF-8") != nullptr;
    }

    VxTest::TempFolder folder;
    std::locale previous;
};

} // namespace VxStoreTest
