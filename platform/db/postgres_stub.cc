// Stand-in until the PostgreSQL backend is built.
#include "platform/db/db.h"

namespace db {
std::unique_ptr<Backend> open_postgres(const std::string& address, Status* st) {
  (void)address;
  *st = Status::Error(kRefused, "PostgreSQL is not supported by this build");
  return nullptr;
}
}  // namespace db
