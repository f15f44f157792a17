// The commands of the clerk's screen: `trv07 serve` and `trv07 user`.
#pragma once
#include <string>

#include "cli/command_line.h"
#include "web/serve.h"

namespace cli {

struct ScreenOptions {
  web::ServeOptions serve;
  std::string address;  // for `user`
  std::string name;
  std::string acting_user;  // who adds, changes or removes a user of the screen
  std::string application;  // whose rights decide whether it may
};

void add_screen_commands(Commands& commands, ScreenOptions& o);

}  // namespace cli
