// The definition of the object database and its first use in the process.
//
// The first call of getDatabasePointer removes the files of an earlier run, creates the database
// (mode 0600: it holds stored passwords) with its complete schema, carries the earlier run's images
// of the kept records over, and only then publishes the storage: a storage is never handed out
// before every table exists with its constraints, and once handed out its file is never removed. A
// failed definition has published nothing, so the next call can start again from a new file.
#include "StorageDefinition.h"
#include "DatabaseDAO.h"
#include "RaidDataModels.h"
#include "SchemaBuilders.h"

#include "TlxModule.h"
#include "TlxxAdminReport.h"

#include <boost/filesystem/path.hpp>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace DatabaseORM {

namespace {

std::vector<std::string> constraintWords_KEY() {
    return {defaultValue(0), autoincrement(), primary_key()};
}
std::vector<std::string> constraintWords_UNIQUE() {
    return {unique()};
}
std::vector<std::string> constraintWords_PLAIN() {
    return {};
}

} // namespace

storage_t constructStorage(const std::string& databasePath) {
    // Every column of every table first, so that each field map is complete before any table
    // takes it.
#define VX_TABLE(Model, table)                                                                     \
    std::vector<std::shared_ptr<column_t<RaidDataModels::Model>>> columnsOf##Model;
#define VX_COLUMN(Model, member, column, fieldType, constraint, initialValue)                      \
    columnsOf##Model.push_back(                                                                    \
        buildColumn(column, &RaidDataModels::Model::member, constraintWords_##constraint()));
#include "ObjectDatabaseSchema.def"

    std::vector<std::unique_ptr<tableBase_t>> tables;
#define VX_TABLE(Model, table) tables.push_back(buildTable(table, columnsOf##Model));
#include "ObjectDatabaseSchema.def"

    std::reverse(tables.begin(), tables.end());
    return storage_t(databasePath, std::move(tables));
}

void addTableConstraints(storage_t& storage) {
    const std::string onDelete(ON_DELETE_CASCADE);
    const std::string onUpdate(ON_UPDATE_NO_ACTION);
#define VX_MEMBER(Model, member) &RaidDataModels::Model::member
#define VX_UNIQUE_2(Model, m1, m2) storage.addUnique(VX_MEMBER(Model, m1), VX_MEMBER(Model, m2));
#define VX_UNIQUE_3(Model, m1, m2, m3)                                                             \
    storage.addUnique(VX_MEMBER(Model, m1), VX_MEMBER(Model, m2), VX_MEMBER(Model, m3));
#define VX_UNIQUE_4(Model, m1, m2, m3, m4)                                                         \
    storage.addUnique(VX_MEMBER(Model, m1), VX_MEMBER(Model, m2), VX_MEMBER(Model, m3),            \
                      VX_MEMBER(Model, m4));
#define VX_FOREIGN_KEY_1(Child, c1, Parent, p1)                                                    \
    storage.addForeignKey(VX_MEMBER(Child, c1))                                                    \
        .references<RaidDataModels::Child>(std::make_tuple(VX_MEMBER(Parent, p1)), onDelete,       \
                                           onUpdate);
#define VX_FOREIGN_KEY_2(Child, c1, c2, Parent, p1, p2)                                            \
    storage.addForeignKey(VX_MEMBER(Child, c1), VX_MEMBER(Child, c2))                              \
        .references<RaidDataModels::Child>(                                                        \
            std::make_tuple(VX_MEMBER(Parent, p1), VX_MEMBER(Parent, p2)), onDelete, onUpdate);
#define VX_FOREIGN_KEY_3(Child, c1, c2, c3, Parent, p1, p2, p3)                                    \
    storage.addForeignKey(VX_MEMBER(Child, c1), VX_MEMBER(Child, c2), VX_MEMBER(Child, c3))        \
        .references<RaidDataModels::Child>(                                                        \
            std::make_tuple(VX_MEMBER(Parent, p1), VX_MEMBER(Parent, p2), VX_MEMBER(Parent, p3)),  \
            onDelete, onUpdate);
#define VX_INDEX_1(Model, member) storage.addIndex(VX_MEMBER(Model, member));
#include "ObjectDatabaseSchema.def"
#undef VX_MEMBER
}

namespace {

// A database made while events of the same host, text and time shared one unique group keeps
// that group on its Event table, where it drops the second of two such events: the table is made
// again as the schema has it, with its rows. No foreign key names the Event table.
void dropEventUniqueGroup(storage_t& storage) {
    const auto found = storage.dao->query(
        "SELECT sql FROM sqlite_master WHERE type = 'table' AND name = 'Event';");
    const table_t<RaidDataModels::Event>* table = storage.findTable<RaidDataModels::Event>();
    if (found.empty() || found.front().find("UNIQUE (") == std::string::npos || table == nullptr) {
        return;
    }
    const auto scope = storage.transaction();
    storage.dao->query("ALTER TABLE Event RENAME TO Event_old;");
    storage.dao->query(table->createStatement + ";");
    storage.dao->query("INSERT INTO Event SELECT * FROM Event_old;");
    storage.dao->query("DROP TABLE Event_old;");
}

} // namespace

storage_t createStorage(const std::string& databasePath) {
    storage_t storage = constructStorage(databasePath);
    addTableConstraints(storage);
    if (storage.databaseExisted) {
        dropEventUniqueGroup(storage);
    }
    if (!storage.databaseExisted) {
        // A CREATE TABLE statement that failed in the constructor was passed over; a table that no
        // rebuild touched would otherwise go missing without a word.
        const auto present =
            storage.dao->query("SELECT name FROM sqlite_master WHERE type = 'table';");
#define VX_TABLE(Model, table)                                                                     \
    if (std::find(present.begin(), present.end(), table) == present.end()) {                       \
        throw DBEXCEPTION::DatabaseException(                                                      \
            std::string("Database table missing after creation: ") + table);                       \
    }
#include "ObjectDatabaseSchema.def"
    }
    return storage;
}

} // namespace DatabaseORM

DatabaseORM::storage_t databasePtr("none");

namespace {

std::mutex storageCreationMtx;
// Set last, after databasePtr is complete; read without the lock on the fast path.
std::atomic<bool> storageCreated{false};

constexpr std::chrono::milliseconds REMOVAL_PAUSE{200};

bool canBeOpened(const std::filesystem::path& file) {
    std::FILE* handle = std::fopen(file.c_str(), "r");
    if (handle == nullptr) {
        return false;
    }
    std::fclose(handle);
    return true;
}

// The folder of the program's executable; empty when the base library knows no executable, so
// that the files are named relative to the current directory.
std::filesystem::path programDirectory() {
    boost::filesystem::path executable;
    TLX::Misc::CTlxApplication::GetProcessPath(executable);
    return std::filesystem::path(executable.parent_path().string());
}

// What a start cannot use in the database's place, as a damaged record of the service.
struct UNUSABLE : std::runtime_error {
    UNUSABLE(const std::filesystem::path& file, const std::string& problem)
        : std::runtime_error(problem), record{file.string(), problem,
                                              "it is left as it is, and the object database is not "
                                              "available until it is moved away"} {}
    TLXX::CDamagedRecord record;
};

// Removes a file of an earlier run; a file that cannot be read is left alone, and the definition
// fails, naming it and what stands in the way. Anything but a file under the name is not the
// earlier run's and stays: the definition fails, saying what is there.
void removeLeftover(const std::filesystem::path& file) {
    std::error_code error;
    const std::filesystem::file_status status = std::filesystem::symlink_status(file, error);
    if (std::filesystem::exists(status) && !std::filesystem::is_regular_file(status)) {
        throw UNUSABLE(file,
                       std::string("it is no file of an earlier run but a ") +
                           (std::filesystem::is_directory(status) ? "folder" : "special file"));
    }
    if (std::filesystem::exists(status) && !canBeOpened(file)) {
        throw UNUSABLE(file, std::string("it cannot be read (") + std::strerror(errno) + ")");
    }
    // A removed file is gone at once here; the pause is for one that can still be opened after
    // its removal, and the start does not wait for a file that is gone.
    while (canBeOpened(file)) {
        std::filesystem::remove(file);
        if (canBeOpened(file))
            std::this_thread::sleep_for(REMOVAL_PAUSE);
    }
}

// Creates the database file empty, readable and writable by the service's account only: it holds
// stored passwords, and SQLite gives its journal files the mode of the database file. A file that
// cannot be made here cannot be made by SQLite either, which then says why.
void createPrivateFile(const std::filesystem::path& file) {
    const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (fd >= 0) {
        ::fchmod(fd, 0600);
        ::close(fd);
    }
}

// The record images of the earlier run's database, name and text after each other; none when it
// has none or cannot be read. Its write-ahead log is read with it: a kill -9 leaves the last
// writes there.
std::vector<std::string> earlierRecordImages(const std::filesystem::path& file) {
    std::error_code error;
    if (!std::filesystem::is_regular_file(file, error)) {
        return {};
    }
    try {
        DatabaseWrapper::DatabaseDAO earlier(file.string());
        const std::vector<std::string> tables = earlier.query(
            "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name = 'KeptRecord';");
        if (tables.empty() || tables.front() != "1") {
            return {};
        }
        return earlier.query("SELECT NAME, CONTENT FROM KeptRecord;");
    } catch (const std::exception&) {
        return {};
    }
}

void keepRecordImages(DatabaseORM::storage_t& storage, const std::vector<std::string>& images) {
    if (images.size() < 2) {
        return;
    }
    try {
        storage.dao->query(DatabaseORM::KEPT_RECORD_TABLE);
        for (std::size_t i = 0; i + 1 < images.size(); i += 2) {
            storage.dao->query("INSERT OR REPLACE INTO KeptRecord (NAME, CONTENT) VALUES (?, ?);",
                               {images[i], images[i + 1]});
        }
    } catch (const std::exception& error) {
        // The records' files still hold them; the core writes every image again at its next
        // write of the record.
        std::cout << "The images of the kept records could not be carried over: " << error.what()
                  << std::endl;
    }
}

bool defineStorage() {
    try {
        if (storageCreated.load(std::memory_order_acquire)) {
            return true;
        }
        const std::filesystem::path directory = programDirectory();
        const auto databaseFile = directory / "vxstore.db";
        const auto logFile = directory / "raid_database_log.log";
        const std::vector<std::string> images = earlierRecordImages(databaseFile);
        removeLeftover(databaseFile);
        // The earlier run's journal files go too: SQLite would write into them as they are, with
        // whatever mode they were given.
        removeLeftover(directory / "vxstore.db-wal");
        removeLeftover(directory / "vxstore.db-shm");
        removeLeftover(logFile);
        createPrivateFile(databaseFile);

        DatabaseORM::storage_t storage = DatabaseORM::createStorage(databaseFile.string());
        keepRecordImages(storage, images);
        databasePtr = storage;
        storageCreated.store(true, std::memory_order_release);
        return true;
    } catch (const UNUSABLE& unusable) {
        // Every later call tries again; the file is told once, where the administrator looks,
        // and as an event.
        static std::string said;
        if (said != unusable.what()) {
            said = unusable.what();
            TLXX::NoteDamagedRecord(unusable.record);
        }
        return false;
    } catch (const std::exception& error) {
        // Every later call tries again; what went wrong is said once, not at each of them.
        static std::string said;
        if (said != error.what()) {
            said = error.what();
            std::cout << error.what() << std::endl;
        }
        return false;
    }
}

} // namespace

std::shared_ptr<DatabaseORM::storage_t> getDatabasePointer() {
    if (storageCreated.load(std::memory_order_acquire)) {
        return std::make_shared<DatabaseORM::storage_t>(databasePtr);
    }
    std::lock_guard lock(storageCreationMtx);
    defineStorage();
    return std::make_shared<DatabaseORM::storage_t>(databasePtr);
}
