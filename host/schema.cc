/*
 * Compares a database's catalog with the table definitions, either to add what is absent or to
 * name the first thing absent. Both walks take the tables in the order of defs::all() and look at
 * columns, the ID column, the key and the indexes. Opening a host database only checks and changes
 * nothing, so a database that fails the check must first go through create_schema.
 */
#include "host/schema.h"

#include "host/tables.h"
#include "platform/text/cp1252.h"

namespace host {

namespace {

// The unique index that stands for a table's key where the database has
// none: TABLE_KEY over the key's columns.
db::Index key_index(const db::TableDef& def) { return db::Index{def.name + "_KEY", def.key, true}; }

}  // namespace

// The catalog is read once, before any change, and every test below is against that snapshot. A
// failing step returns at once, and *added then still names what was added before it; only
// duplicate values let the work go on.
db::Status create_schema(db::Database& database, std::vector<std::string>* added) {
  db::Catalog have;
  db::Status st = database.backend().catalog(&have);
  if (!st.ok) return db::Status::Error(st.code, "cannot read the database's tables: " + st.message);
  auto note = [added](std::string what) {
    if (added) added->push_back(std::move(what));
  };
  std::string refused;  // unique indexes that existing rows break
  for (const db::TableDef* def : defs::all()) {
    if (!have.has_table(def->name)) {
      st = database.create(*def);
      if (!st.ok) return db::Status::Error(st.code, "cannot create table " + def->name + ": " + st.message);
      note("table " + def->name);
      // The steps below are for tables that already existed; a new table gets only what create()
      // makes from its definition.
      continue;
    }
    for (const db::Column& c : def->columns) {
      if (have.has_column(def->name, c.name)) continue;
      st = database.add_column(*def, c);
      if (!st.ok)
        return db::Status::Error(st.code, "cannot add column " + def->name + "." + c.name + ": " + st.message);
      note("column " + def->name + "." + c.name);
    }
    if (def->auto_id && !have.has_column(def->name, "ID")) {
      st = database.add_auto_id(*def);
      if (!st.ok) return db::Status::Error(st.code, "cannot add column " + def->name + ".ID: " + st.message);
      note("column " + def->name + ".ID");
    }
    std::vector<db::Index> wanted = def->indexes;
    // A table whose key the database does not keep unique gets a unique
    // index over it: a keyed fetch must find one row, and a counter row
    // added only when absent must not be added again on every posting.
    if (!def->key.empty() && !have.keeps_unique(def->name, def->key)) wanted.insert(wanted.begin(), key_index(*def));
    for (const db::Index& index : wanted) {
      // Indexes are matched by name alone, so one whose definition changed under the same name is
      // not rebuilt.
      if (have.has_index(index.name)) continue;
      if (index.unique) {
        std::vector<std::string> twice;
        // Looking for duplicates first lets the refusal list the values, and keeps one bad table
        // from stopping the rest.
        st = database.duplicates(*def, index, &twice);
        if (!st.ok) return db::Status::Error(st.code, "cannot check index " + index.name + ": " + st.message);
        if (!twice.empty()) {
          refused += (refused.empty() ? "" : "; ") + std::string("index ") + index.name + " not made, table " +
                     def->name + " holds the same value more than once:";
          for (const auto& t : twice) refused += "\n  " + t;
          continue;
        }
      }
      st = database.create_index(*def, index);
      if (!st.ok) return db::Status::Error(st.code, "cannot create index " + index.name + ": " + st.message);
      note("index " + index.name);
    }
  }
  // Reported only after every table was handled. With duplicates in two tables, both indexes are
  // named in one message, joined by "; ", and the status is an error although other things may
  // have been added.
  if (!refused.empty()) return db::Status::Error(db::kRefused, refused);
  return db::Status::OK();
}

// Each test runs only while absent is still empty, so the first gap of a table is the one
// reported. A catalog that cannot be read counts as a missing part, with the reason in brackets.
bool is_host_database(db::Database& database, std::string* missing) {
  db::Catalog have;
  db::Status st = database.backend().catalog(&have);
  if (!st.ok) {
    if (missing) *missing = "its tables (" + st.message + ")";
    return false;
  }
  for (const db::TableDef* def : defs::all()) {
    std::string absent;
    if (!have.has_table(def->name)) {
      absent = "table " + def->name;
    } else {
      for (const db::Column& c : def->columns)
        if (absent.empty() && !have.has_column(def->name, c.name)) absent = "column " + def->name + "." + c.name;
      if (absent.empty() && def->auto_id && !have.has_column(def->name, "ID")) absent = "column " + def->name + ".ID";
      // Asks whether the key is kept unique, not for an index by name, so a key the database
      // already enforces passes without a TABLE_KEY index.
      if (absent.empty() && !def->key.empty() && !have.keeps_unique(def->name, def->key))
        absent = "unique key (" + text::join(def->key) + ") of table " + def->name;
      for (const db::Index& index : def->indexes)
        if (absent.empty() && !have.has_index(index.name)) absent = "index " + index.name + " of table " + def->name;
    }
    if (!absent.empty()) {
      if (missing) *missing = absent;
      return false;
    }
  }
  return true;
}

std::string describe_address(const std::string& address) {
  if (db::is_postgres_address(address)) return "the PostgreSQL database";
  return address;
}

// On failure returns null with the reason in *error, which must not be null; the database opened
// for the check is closed as its pointer goes out of scope.
std::unique_ptr<db::Database> open_host_database(const std::string& address, std::string* error) {
  db::Status st;
  auto database = db::open_database(address, true, &st);
  if (!database) {
    *error = st.message;
    return nullptr;
  }
  std::string missing;
  if (!is_host_database(*database, &missing)) {
    *error = describe_address(address) + " is not a host database as this program needs it (" + missing +
             " is missing; trv07 init-db --db over it adds what is missing)";
    return nullptr;
  }
  return database;
}

}  // namespace host
