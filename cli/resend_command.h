// `trv07 resend`: sends again the e-mail notices kept in an outbox (those
// that failed, those only written there, and drafts when asked).
#pragma once
#include <string>

namespace CLI {
class App;
}

namespace cli {

struct ResendOptions {
  std::string db;          // the host database the notices' cheques are checked in; empty: none
  bool unchecked = false;  // send the notices that cannot be checked as written
  std::string outbox;
  std::string smtp_url, smtp_user;
  bool drafts = false;
  int deadline = 600;  // seconds for all of them
};

void add_resend_options(CLI::App* cmd, ResendOptions& o);
// 0 every kept notice was sent (or there was none), 3 some stay unsent (kept
// aside among them), 2 usage or a database that cannot be used.
int resend_command(const ResendOptions& o);

}  // namespace cli
