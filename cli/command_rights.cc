/*
 * Decides whether a command may act as the given user and whether that user may change cheques.
 * check_may_change asks check_acting_user first and the rights second; a refusal is printed at
 * once and comes back as a nonzero exit code for the caller to return. The login's own name passes
 * without a database lookup, while another name can depend on the screen that started the process
 * or on a system variable.
 */
#include "cli/command_rights.h"

#include <unistd.h>

#include <cstdio>
#include <fstream>

#include "cli/command_line.h"
#include "cli/settings.h"
#include "host/schema.h"
#include "platform/text/cp1252.h"
#include "services/host_services.h"

namespace cli {
namespace {

// True when this process was started by this same program serving the
// clerk's screen (`trv07 serve`), which has checked the user's password.
bool started_by_screen() {
  auto exe = [](const std::string& pid) {
    char buf[4096];
    // readlink adds no closing zero, so the length it returns bounds the string; a failure gives
    // an empty one.
    ssize_t n = ::readlink(("/proc/" + pid + "/exe").c_str(), buf, sizeof buf);
    return n > 0 ? std::string(buf, static_cast<size_t>(n)) : std::string();
  };
  const std::string parent = std::to_string(::getppid());
  const std::string mine = exe("self");
  // The empty test is needed because two links that cannot be read would compare equal.
  if (mine.empty() || exe(parent) != mine) return false;
  std::ifstream in("/proc/" + parent + "/cmdline", std::ios::binary);
  std::string program, command;
  // The arguments in cmdline are separated by zero bytes, and the second one is the command.
  std::getline(in, program, '\0');
  std::getline(in, command, '\0');
  return command == "serve";
}

}  // namespace

int check_acting_user(db::Database& database, const std::string& user, const std::string& subject,
                      const std::string& verb, bool for_screen) {
  const Origin& o = Settings::get().origin("user");
  if (o.kind == Origin::Default || user == login_name()) return 0;
  // The clerk's screen names the user who signed in with a password.
  if (for_screen && started_by_screen()) return 0;
  std::string allowed, error;
  services::get_variable(database, services::kVarUsuarioPorOpcion, &allowed, &error);
  // Trailing blanks are cut first, so a padded "1  " counts as 1.
  if (text::rtrim(allowed) == "1") return 0;
  return fail(text::printable_utf8(o.where + ": " + subject + " " + verb + "s under your login (" + login_name() +
                                   "); this database does not let it " + verb + " as \"" + user +
                                   "\" (system variable " + services::kVarUsuarioPorOpcion + " is not 1)"));
}

std::string no_right_message(const std::string& user, const std::string& application, const std::string& address) {
  return "user " + user + " of application " + application + " may not run " + services::kChequeProcess +
         ": grant it with `trv07 grant --db " + host::describe_address(address) + " " + user + " " + application + " " +
         services::kChequeProcess + "`";
}

int check_may_change(db::Database& database, const std::string& address, const std::string& user,
                     const std::string& application) {
  if (int rc = check_acting_user(database, user, "the command", "act")) return rc;
  std::string error;
  if (services::may_issue_cheques(database, user, application, &error)) return 0;
  // The error text tells a failed read, which returns 2, from a plain no, which returns 1.
  if (!error.empty()) return fail("cannot read the rights: " + error);
  return fail(no_right_message(user, application, address), 1);
}

}  // namespace cli
