// Reading a password: from the terminal without echo (asked twice when it is
// being set), or as the first line of standard input when that is not a
// terminal. Never from the command line, where other users could see it.
#pragma once
#include <string>

namespace cli {

// False with *error when nothing was read or the two entries differ.
bool read_password(const std::string& prompt, bool confirm, std::string* password, std::string* error);

}  // namespace cli
