/*
 * Turns the host's table list into the thread's table objects, so that clearing and connecting
 * reach every listed table.
 */
#include "host/context.h"

namespace host {

std::vector<TableAccess*> Context::tables() {
#define TRV07_TABLE_OBJECT(NAME) &Access_##NAME,
  return {TRV07_HOST_TABLES(TRV07_TABLE_OBJECT, TRV07_SKIP_TABLE)};
#undef TRV07_TABLE_OBJECT
}

Context::Context() {
  for (TableAccess* t : tables()) t->clear();
}

void Context::attach(db::Database* database) {
  db = database;
  for (TableAccess* t : tables()) {
    t->attach(database);
    t->report_to(&data_warnings, &data_fields_told);
  }
}

void Context::open_group(const std::string& table) {
  ++groups[table];
  group_log.push_back("open " + table);
}

// A close with no matching open leaves the count at zero but is still logged.
void Context::close_group(const std::string& table) {
  auto it = groups.find(table);
  if (it != groups.end() && it->second > 0) --it->second;
  group_log.push_back("close " + table);
}

void Context::declare_use(const std::string& table, int kind) {
  declared.push_back(table + ":" + std::to_string(kind));
}

int Context::open_groups() const {
  int n = 0;
  for (const auto& [name, count] : groups) n += count;
  return n;
}

// Returns a reference, so the host sets the context by assigning to the call; each thread has its
// own pointer.
Context*& current() {
  thread_local Context* ctx = nullptr;
  return ctx;
}

}  // namespace host
