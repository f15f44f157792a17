/*
 * Registers the commands that serve the clerk's screen and manage its users, and carries out the
 * changes to users. Registration only binds options and callbacks to one ScreenOptions; parsing
 * the command line fills it, Settings::merge adds what the line leaves out, and the callbacks read
 * it when they run. That object must therefore outlive both. Serving is handed whole to
 * web::serve, while the three user actions share cmd_user, which checks the name, the acting user
 * and its right before it changes anything.
 */
#include "cli/screen_commands.h"

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/command_rights.h"
#include "cli/password.h"
#include "cli/settings.h"
#include "host/schema.h"
#include "services/host_services.h"
#include "services/users.h"

namespace cli {
namespace {

enum class UserAction { Add, Passwd, Remove };

// Each check returns its exit status at once, so their order decides what the caller learns first:
// a malformed NAME is refused before the database is opened, and the acting user's right is
// settled before anything is told about whether NAME exists.
int cmd_user(const ScreenOptions& o, UserAction action) {
  std::string error;
  if (!services::valid_user_name(o.name, &error)) return fail("NAME: " + error);
  auto database = cli::open_host_database(o.address, &error);
  if (!database) return fail(error);
  // A user of the screen signs in with the rights stored under its name, so
  // who may give those rights alone manages the users: else a login could set
  // the password of a clerk who may issue cheques and sign in as that clerk.
  if (int rc = check_acting_user(*database, o.acting_user, "the command", "act")) return rc;
  // False has two meanings: with `error` filled the rights could not be read, with it empty they
  // were read and do not allow the change. The second is the refusal with exit status 1 that the
  // commands' footer announces.
  if (!services::may_grant(*database, o.acting_user, o.application, &error)) {
    if (!error.empty()) return fail("cannot read the rights: " + error);
    return fail("user " + o.acting_user +
                    " may not add, change or remove users of the screen: only a user who may "
                    "give the rights of application " +
                    o.application + " does (trv07 grant --list)",
                1);
  }
  // No such user is a refusal, said before any password is asked for.
  if (action != UserAction::Add) {
    // The call's result says whether the question could be answered, `exists` what the answer is;
    // mixing them up would report a database failure as a missing user. Add skips this check, so
    // what add_user holds against a name is told after the password was read.
    bool exists = false;
    if (!services::user_exists(*database, o.name, &exists, &error)) return fail(error);
    if (!exists) return fail("user " + o.name + " does not exist", 1);
  }
  // Removal needs no password and ends here; what follows serves Add and Passwd alone.
  if (action == UserAction::Remove) {
    if (!services::remove_user(*database, o.name, &error)) return fail(error);
    std::printf("user %s removed\n", o.name.c_str());
    return 0;
  }
  std::string password;
  if (!read_password("Password for " + o.name, true, &password, &error)) return fail(error);
  bool ok = action == UserAction::Add ? services::add_user(*database, o.name, password, &error)
                                      : services::set_password(*database, o.name, password, &error);
  if (!ok) return fail(error);
  // Both formats share one argument, so each must hold exactly one %s, for the name.
  std::printf(action == UserAction::Add ? "user %s added\n" : "password of %s changed\n", o.name.c_str());
  return 0;
}

}  // namespace

void add_screen_commands(Commands& commands, ScreenOptions& o) {
  web::ServeOptions& s = o.serve;
  auto* serve = commands.add(
      "serve",
      "serve the clerk's screen to a browser: sign in, select the orders, answer the output dialog, watch the run, "
      "answer its messages, look at the preview and decide whether to print; on this machine only unless given a "
      "TLS certificate",
      [&s] { return web::serve(s); });
  add_db(serve, &s.address);
  serve
      ->add_option("--listen", s.listen,
                   "address and port to listen on; port 0 takes a free one. An address other than this machine's "
                   "own (127.x.x.x, ::1, localhost) needs --tls-cert and --tls-key")
      ->capture_default_str();
  serve
      ->add_option("--host-name", s.host_names,
                   "a name the screen also answers to, as the browser's address shows it (repeatable). A request "
                   "naming another host is refused (421): on this machine's own address the screen answers to "
                   "localhost, 127.x.x.x and [::1]; elsewhere, behind its certificate, to every name unless names "
                   "are given, then to those, the --listen address (on 0.0.0.0 or ::, localhost and each address "
                   "of the machine)")
      ->type_name("NAME")
      ->allow_extra_args(false);
  serve->add_option("--tls-cert", s.tls_cert, "TLS certificate (PEM file) of the screen");
  serve->add_option("--tls-key", s.tls_key, "private key (PEM file) of the TLS certificate");
  serve->add_option("--work-dir", s.work_dir, "folder of the runs' files: each run writes into WORK/runs/ID/")
      ->capture_default_str();
  serve->add_option("--session-idle", s.session_idle_seconds, "seconds a session may stay unused before it expires")
      ->check(CLI::Range(1, 24 * 3600))
      ->capture_default_str();
  // What is declared through Settings can also come from the environment or a settings file. The
  // options added directly on `serve`, such as --listen or --spool-dir, come from the command line
  // or keep the value ServeOptions starts with.
  Settings::get().declare(serve, "app", &s.application);
  Settings::get().declare(serve, "company", &s.company);
  serve->add_option("--spool-dir", s.spool_dir,
                    "runs write print jobs into this folder instead of sending them to CUPS");
  Settings::get().declare(serve, "smtp-url", &s.smtp_url);
  Settings::get().declare(serve, "smtp-user", &s.smtp_user);
  Settings::get().declare(serve, "outbox", &s.outbox);

  // The null action means that `user` does nothing by itself; the subcommands below hang on it.
  auto* user = commands.add("user", "add, change or remove a user of the clerk's screen (trv07 serve)", nullptr);
  const char* const kPassword =
      "; the password is read from the terminal, or from standard input when that is not a terminal (never from the "
      "command line)";
  const struct {
    const char* name;
    std::string help;
    UserAction action;
  } actions[] = {{"add", std::string("add a user of the screen") + kPassword, UserAction::Add},
                 {"passwd", std::string("change a user's password") + kPassword, UserAction::Passwd},
                 {"remove", "remove a user of the screen (its rights stay: see trv07 revoke)", UserAction::Remove}};
  for (const auto& a : actions) {
    // Copied for the callback, which runs after this function has returned, when `actions` and `a`
    // are gone. `o` is captured by reference instead, because parsing fills it later.
    UserAction action = a.action;
    auto* c = commands.add(
        a.name, a.help, [&o, action] { return cmd_user(o, action); }, user);
    // The three subcommands bind the same strings of `o`. This works because Settings::merge
    // passes over commands that were not parsed: under `user passwd`, the bindings of `add` and
    // `remove` cannot overwrite a value with their default.
    add_db(c, &o.address);
    c->add_option("NAME", o.name, "the user's name, as in the rights (trv07 grant)")->required();
    Settings::get().declare(c, "user", &o.acting_user);
    Settings::get().declare(c, "app", &o.application);
    c->footer(
        "Only a user who may give the rights of the application (trv07 grant) manages the users of the "
        "screen (exit 1 otherwise; in a new database, anyone).");
  }
}

}  // namespace cli
