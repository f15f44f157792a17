#include "host/context.h"

namespace host {

std::vector<TableAccess*> Context::tables() {
  return {&Access_CIG, &Access_CIGT, &Access_CIGD, &Access_FPF, &Access_BCO, &Access_BCU, &Access_FCT,
          &Access_PRO, &Access_MBC,  &Access_MBCD, &Access_MCH, &Access_CUE, &Access_RRU};
}

Context::Context() {
  for (TableAccess* t : tables()) t->clear();
}

void Context::attach(db::Database* database) {
  db = database;
  for (TableAccess* t : tables()) t->attach(database);
}

void Context::open_group(const std::string& table) {
  ++groups[table];
  group_log.push_back("open " + table);
}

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

Context*& current() {
  thread_local Context* ctx = nullptr;
  return ctx;
}

}  // namespace host
