// The host database's tables: created by `trv07 init-db`, recognised at open.
#pragma once
#include <memory>
#include <string>

#include "platform/db/db.h"

namespace host {

// Creates every table of the host that does not exist yet.
db::Status create_schema(db::Database& database);
// True when the database holds the host's tables; *missing names the first absent one.
bool is_host_database(db::Database& database, std::string* missing);
// How messages name a database: a file by its path; a server address is
// never repeated (it may carry settings the user would not show).
std::string describe_address(const std::string& address);
// Opens a host database that must already exist and hold the host's tables.
std::unique_ptr<db::Database> open_host_database(const std::string& address, std::string* error);

}  // namespace host
