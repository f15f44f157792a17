// The host database's tables: created or brought up to date by
// `trv07 init-db`, checked whole when a database is opened.
#pragma once
#include <memory>
#include <string>
#include <vector>

#include "platform/db/db.h"

namespace host {

// Brings the database up to the host's tables: creates every missing table,
// adds every missing column and index, and changes nothing else. *added (when
// given) names each thing added ("table MBCE", "column MBC.ANULADO", "index
// MBC_CHEQUE"). A unique index that existing rows break is not made: the
// status then names the duplicated values, and everything else is still added.
db::Status create_schema(db::Database& database, std::vector<std::string>* added = nullptr);
// True when the database holds every table, column and index of the host;
// otherwise *missing names the first absent one ("column PRO.RAZONSOCIAL").
bool is_host_database(db::Database& database, std::string* missing);
// How messages name a database: a file by its path; a server address is
// never repeated (it may carry settings the user would not show).
std::string describe_address(const std::string& address);
// Opens a host database that must already exist and hold the host's tables.
std::unique_ptr<db::Database> open_host_database(const std::string& address, std::string* error);

}  // namespace host
