// The users of the clerk's screen and their passwords. A password is kept
// only as a slow salted hash (Argon2id through libsodium's crypto_pwhash_str:
// salt and cost travel inside the stored text); nothing can read it back.
#pragma once
#include <string>

#include "platform/db/db.h"

namespace services {

// Longest user name: the width of the user in the rights table.
inline constexpr size_t kMaxUserName = 30;
// Shortest password accepted.
inline constexpr size_t kMinPassword = 8;

// Creates the users table when the database does not have it yet.
bool ensure_users_table(db::Database& database, std::string* error);

// Whether the screen has a user of that name; false, with *error set, when
// the database could not say.
bool user_exists(db::Database& database, const std::string& name, bool* exists, std::string* error);

// Each returns false with a message naming the user when refused.
bool add_user(db::Database& database, const std::string& name, const std::string& password, std::string* error);
bool set_password(db::Database& database, const std::string& name, const std::string& password, std::string* error);
bool remove_user(db::Database& database, const std::string& name, std::string* error);

// True when the user exists and the password is its own. Takes about as long
// for an unknown user as for a known one.
bool check_password(db::Database& database, const std::string& name, const std::string& password);

// A user name the run can hold: 1 to 30 printable characters, no blanks at
// either end. Names are UTF-8 as typed.
bool valid_user_name(const std::string& name, std::string* error);

}  // namespace services
