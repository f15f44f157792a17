// A connection whose every statement is shown to the test before it goes to
// the database: the test can act at an exact point of a command or a posting
// (another connection committing while this one has read but not yet begun,
// or not yet held a row), which makes a race of two writers happen the same
// way every time.
#pragma once
#include <functional>
#include <memory>
#include <string>

#include "platform/db/db.h"

namespace testing_support {

// Called before each statement with its text; "BEGIN", "COMMIT" and
// "ROLLBACK" for the transaction's steps. Statements sent ahead on a
// database server are shown when they are given, before they are sent.
using BeforeStatement = std::function<void(const std::string& statement)>;

// A connection to the database at `address` (as db::open_database opens it)
// that calls `before` ahead of every statement; throws when it cannot connect.
std::unique_ptr<db::Database> watched_connection(const std::string& address, BeforeStatement before);

}  // namespace testing_support
