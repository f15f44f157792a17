#include "host/schema.h"

#include "host/tables.h"

namespace host {

db::Status create_schema(db::Database& database) {
  for (const db::TableDef* def : defs::all()) {
    db::Status st = database.create(*def);
    if (!st.ok) return db::Status::Error(st.code, "cannot create table " + def->name + ": " + st.message);
  }
  return db::Status::OK();
}

bool is_host_database(db::Database& database, std::string* missing) {
  for (const db::TableDef* def : defs::all()) {
    if (!database.backend().has_table(def->name)) {
      if (missing) *missing = def->name;
      return false;
    }
  }
  return true;
}

std::string describe_address(const std::string& address) {
  if (address.rfind("postgresql://", 0) == 0 || address.rfind("postgres://", 0) == 0) return "the PostgreSQL database";
  return address;
}

std::unique_ptr<db::Database> open_host_database(const std::string& address, std::string* error) {
  db::Status st;
  auto database = db::open_database(address, true, &st);
  if (!database) {
    *error = st.message;
    return nullptr;
  }
  std::string missing;
  if (!is_host_database(*database, &missing)) {
    *error = describe_address(address) + " is not a host database (table " + missing + " is missing; create one with trv07 init-db)";
    return nullptr;
  }
  return database;
}

}  // namespace host
