// The definition of the object database from its schema description: the descriptors of the
// twenty tables, the storage that creates them, and their unique groups and foreign keys.
// getDatabasePointer runs it once per process on the program's database file.
#pragma once

#include "Storage.h"

#include <string>

namespace DatabaseORM {

// Builds the columns of all tables, then the tables, in definition order, and constructs the
// storage on the path with the tables in storage order (the reverse). A file that does not exist
// is created with every table, without table-level constraints.
storage_t constructStorage(const std::string& databasePath);

// Adds the unique groups, then the foreign keys, in the order of the description. Each rebuilds
// one table and keeps its rows; nothing happens on a storage whose file existed.
void addTableConstraints(storage_t& storage);

// Both of the above; on a file it created, also checks that every table exists, so that a storage
// is never handed out with a table missing.
storage_t createStorage(const std::string& databasePath);

// Beside the tables of the model: the images of the records the service keeps for itself in files
// (TLXX::CKeptRecord, written by the core), each record's text under its file's name. A write
// makes the table where it is missing; the first use in the process carries the earlier run's
// images over into the database it makes anew, since a start reads a record from its image when
// both of its files are lost.
inline constexpr const char* KEPT_RECORD_TABLE =
    "CREATE TABLE IF NOT EXISTS KeptRecord (NAME TEXT PRIMARY KEY NOT NULL, CONTENT TEXT NOT "
    "NULL);";

} // namespace DatabaseORM
