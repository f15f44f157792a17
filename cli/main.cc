// trv07: the host program around the cheque-issuing run. It keeps the host
// database (init-db, demo, grant, revoke, var, errors), lists the orders
// waiting to be paid (orders), and plays the host application for a run: it
// fills the selection and the globals, answers the output dialog from its
// options, calls TRV07() and reports the answer.
//
// main() reads in three phases: declare the commands (the table below), parse
// the line and merge the settings, run the command that was asked for.
//
// Exit status of `run`: 0 when the run answered 1 and every delivery
// succeeded, 3 when it answered 1 but a delivery or an error row failed, 1
// when it answered anything else, 2 for a usage error or a database that
// cannot be used, 130/143 when stopped by SIGINT/SIGTERM (cli/run_summary.h).
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/align_command.h"
#include "cli/command_line.h"
#include "cli/command_rights.h"
#include "cli/demo.h"
#include "cli/host_admin.h"
#include "cli/orders_command.h"
#include "cli/register_commands.h"
#include "cli/resend_command.h"
#include "cli/run_command.h"
#include "cli/screen_commands.h"
#include "cli/settings.h"
#include "host/schema.h"
#include "host/tables.h"
#include "platform/text/cp1252.h"
#include "services/host_services.h"

#ifndef TRV07_VERSION
#define TRV07_VERSION "0"
#endif

namespace {

using cli::fail;

int cmd_init(const std::string& address, bool with_demo) {
  db::Status st;
  auto database = db::open_database(address, false, &st);
  if (!database) return fail(st.message);
  // Over an existing database: every missing table, column and index is
  // added and named; nothing else changes.
  db::Catalog before;
  const bool existed = database->backend().catalog(&before).ok && !before.columns.empty();
  std::vector<std::string> added;
  st = host::create_schema(*database, &added);
  const std::string name = host::describe_address(address);
  if (existed)
    for (const auto& a : added) std::printf("added %s\n", a.c_str());
  if (!st.ok) return fail(name + ": " + st.message, st.code == db::kRefused ? 1 : 2);
  std::string error;
  if (!cli::init_host_variables(*database, &error)) return fail(name + ": " + error);
  if (with_demo) {
    db::ResultSet rs;
    database->execute("SELECT COUNT(*) FROM CIG", {}, &rs);
    if (!rs.rows.empty() && rs.rows[0][0].value_or("0") != "0")
      return fail(name + " already holds payment orders; the demo goes into a new database");
    // The demo lets any name run and grants the login TRV06: never over an
    // office's rights.
    rs = {};
    database->execute("SELECT COUNT(*) FROM PERMISO", {}, &rs);
    if (rs.rows.empty() || rs.rows[0][0].value_or("0") != "0")
      return fail(name + " already holds rights; the demo goes into a new database");
    st = demo::load(*database);
    if (st.ok && !cli::open_demo(*database, &error)) st = db::Status::Error(1, error);
    if (!st.ok) return fail(name + ": the demo data could not be loaded: " + st.message);
    std::printf("demo database ready: %s (users %s and %s of application %s, company %s)\n", name.c_str(), demo::kUser,
                cli::login_name().c_str(), demo::kApplication, demo::kCompany);
  } else {
    std::printf("host database ready: %s\n", name.c_str());
  }
  return 0;
}

int cmd_errors(const std::string& address, bool clear, const std::string& run, const std::string& user,
               const std::string& application) {
  std::string error;
  auto database = cli::open_host_database(address, &error);
  if (!database) return fail(error);
  if (clear)
    if (int rc = cli::check_may_change(*database, address, user, application)) return rc;
  // One run's rows, when asked: other runs may write to the same log, and
  // clearing one run's rows keeps theirs.
  const std::string of_run = run.empty() ? "" : " WHERE CORRIDA = " + database->backend().placeholder(1);
  std::vector<db::Param> params;
  if (!run.empty()) params.push_back(db::Param::host_text(text::from_utf8(run)));
  if (clear) {
    db::ResultSet rs;
    db::Status st = database->execute("SELECT COUNT(*) FROM RRU" + of_run, params, &rs);
    if (st.ok) st = database->execute("DELETE FROM RRU" + of_run, params, nullptr);
    if (!st.ok) return fail(st.message);
    const std::string rows = rs.rows.empty() ? "0" : rs.rows[0][0].value_or("0");
    if (run.empty())
      std::printf("error log emptied (%s %s)\n", rows.c_str(), rows == "1" ? "row" : "rows");
    else
      std::printf("%s %s of run %s removed from the error log\n", rows.c_str(), rows == "1" ? "row" : "rows",
                  run.c_str());
    return 0;
  }
  db::ResultSet rs;
  db::Status st = database->execute("SELECT MENSAJE FROM RRU" + of_run + " ORDER BY ID", params, &rs);
  if (!st.ok) return fail(st.message);
  for (const auto& row : rs.rows) std::printf("%s\n", std::string(text::rtrim(row[0].value_or(""))).c_str());
  if (rs.rows.empty()) {
    if (run.empty())
      std::fprintf(stderr, "the error log is empty\n");
    else
      std::fprintf(stderr, "the error log holds no row of run %s\n", run.c_str());
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{
      "trv07 issues the cheques of selected payment orders: it posts each order to the ledger, prints one "
      "cheque-and-voucher page per order, logs every failure, and mails each supplier its page.",
      "trv07"};
  app.set_version_flag("--version", std::string("trv07 ") + TRV07_VERSION, "print the program's version and exit");
  cli::Commands commands(app);
  std::string address;

  // The commands, in the order --help lists them.
  commands.add("init-db",
               "create the host database's tables, or add to an existing one the tables, columns and indexes it lacks",
               [&] { return cmd_init(address, false); });
  cli::add_db(app.get_subcommand("init-db"), &address);

  auto* demo_cmd = commands.add("demo", "create a host database with a small demo data set to try a run on",
                                [&] { return cmd_init(address, true); });
  cli::add_db(demo_cmd, &address);

  cli::OrdersOptions orders;
  auto* orders_cmd = commands.add("orders", "list the payment orders waiting to be paid (not yet posted)",
                                  [&] { return cli::orders_command(orders); });
  cli::add_orders_options(orders_cmd, orders);

  cli::RunOptions run;
  auto* run_cmd = commands.add(
      "run", "issue the cheques of a selection of orders (posting them to the ledger) or reprint issued cheques",
      [&] { return cli::run_command(run); });
  cli::add_run_options(run_cmd, run);

  cli::AlignOptions align;
  auto* align_cmd = commands.add("align", "show or set a printer's offset onto its pre-printed cheque forms",
                                 [&] { return cli::align_command(align); });
  cli::add_align_options(align_cmd, align);
  cli::TestPageOptions test_page;
  auto* test_page_cmd =
      commands.add("test-page", "print the alignment test page (on plain paper) or write it to a PDF file",
                   [&] { return cli::test_page_command(test_page); });
  cli::add_test_page_options(test_page_cmd, test_page);

  bool clear = false;
  std::string run_of_errors, errors_user, errors_app;
  auto* errors = commands.add("errors", "print the error log of the runs (failed orders and why)",
                              [&] { return cmd_errors(address, clear, run_of_errors, errors_user, errors_app); });
  cli::add_db(errors, &address);
  cli::Settings::get().declare(errors, "user", &errors_user);
  cli::Settings::get().declare(errors, "app", &errors_app);
  errors->add_flag("--clear", clear, "empty the error log (with --run: remove only that run's rows)");
  errors->add_option("--run", run_of_errors, "only the rows of this run (its id is in the run's summary)")
      ->type_name("ID");

  cli::AdminOptions admin;
  cli::add_admin_commands(commands, admin);

  cli::RegisterOptions register_options;
  cli::add_register_commands(commands, register_options);
  cli::ScreenOptions screen;
  cli::add_screen_commands(commands, screen);
  cli::ResendOptions resend;
  auto* resend_cmd = commands.add("resend", "send again the e-mail notices kept in an outbox (failed or never sent)",
                                  [&] { return cli::resend_command(resend); });
  cli::add_resend_options(resend_cmd, resend);

  auto* config = commands.add("config", "show every setting, its value and where it came from (never a password)", [] {
    cli::print_config();
    return 0;
  });
  cli::add_all_settings(config);

  // Set last, so that only the program's own help shows it.
  app.footer(
      "Settings come from the options, the TRV07_* environment variables, ~/.config/trv07/trv07.conf and "
      "/etc/trv07.conf, in that order (see \"trv07 config\"). \"man trv07\" tells the whole story.");

  cli::Problems problems;
  int rc = commands.parse(argc, argv, problems);
  if (rc >= 0) return rc;
  return commands.run();
}
