// A small, realistic demo data set for the host database.
#pragma once
#include <string>

#include "platform/db/db.h"

namespace demo {

// The user, application and company the demo grants and posts for.
inline constexpr const char* kUser = "ana";
inline constexpr const char* kApplication = "CXP";
inline constexpr const char* kCompany = "01";
// Its name, as the payment notices give it (Windows-1252).
inline constexpr const char* kCompanyName =
    "Compa\xF1\xED"
    "a Demostraci\xF3n S.A.S.";

// Loads the demo rows into a database that holds the host's tables.
db::Status load(db::Database& database);

}  // namespace demo
