// trv07: the host program around the cheque-issuing run. It keeps the host
// database (init-db, demo, grant, var, errors) and plays the host
// application for a run: it fills the selection and the globals, answers the
// output dialog from its options, calls TRV07() and reports the answer.
//
// Exit status: 0 when the run answered 1 (the batch ran), 1 otherwise, 2 for
// a usage error or a database that cannot be used.
#include <unistd.h>

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <iostream>

#include "cli/demo.h"
#include "cli/run_command.h"
#include "host/schema.h"
#include "host/tables.h"
#include "platform/text/cp1252.h"
#include "services/host_services.h"

namespace {

const char* const kDbHelp =
    "host database: a SQLite file, or a postgresql:// address (PG* environment variables apply)";

int fail(const std::string& message, int code = 2) {
  std::fprintf(stderr, "trv07: %s\n", message.c_str());
  return code;
}

std::unique_ptr<db::Database> open_existing(const std::string& address, std::string* error) {
  return host::open_host_database(address, error);
}

int cmd_init(const std::string& address, bool with_demo) {
  db::Status st;
  auto database = db::open_database(address, false, &st);
  if (!database) return fail(st.message);
  st = host::create_schema(*database);
  const std::string name = host::describe_address(address);
  if (!st.ok) return fail(name + ": " + st.message);
  if (with_demo) {
    db::ResultSet rs;
    database->execute("SELECT COUNT(*) FROM CIG", {}, &rs);
    if (!rs.rows.empty() && rs.rows[0][0].value_or("0") != "0")
      return fail(name + " already holds payment orders; the demo goes into a new database");
    st = demo::load(*database);
    if (!st.ok) return fail(name + ": the demo data could not be loaded: " + st.message);
    std::printf("demo database ready: %s (user %s, application %s, company %s)\n", name.c_str(), demo::kUser,
                demo::kApplication, demo::kCompany);
  } else {
    std::printf("host database ready: %s\n", name.c_str());
  }
  return 0;
}

int cmd_errors(const std::string& address, bool clear) {
  std::string error;
  auto database = open_existing(address, &error);
  if (!database) return fail(error);
  if (clear) {
    db::Status st = database->execute("DELETE FROM RRU", {}, nullptr);
    if (!st.ok) return fail(st.message);
    std::printf("error log emptied\n");
    return 0;
  }
  db::ResultSet rs;
  db::Status st = database->execute("SELECT MENSAJE FROM RRU ORDER BY ID", {}, &rs);
  if (!st.ok) return fail(st.message);
  for (const auto& row : rs.rows) std::printf("%s\n", std::string(text::rtrim(row[0].value_or(""))).c_str());
  if (rs.rows.empty()) std::fprintf(stderr, "the error log is empty\n");
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app{"trv07: issues the cheques of selected payment orders and reprints issued cheques"};
  app.require_subcommand(1);
  std::string address;

  auto* init = app.add_subcommand("init-db", "create the host database's tables (existing tables are kept)");
  init->add_option("--db", address, kDbHelp)->required();
  auto* demo_cmd = app.add_subcommand("demo", "create a host database with a small demo data set");
  demo_cmd->add_option("--db", address, kDbHelp)->required();

  std::string user, application, process;
  auto* grant = app.add_subcommand("grant", "allow a user of an application to run a process (TRV06: cheques)");
  grant->add_option("--db", address, kDbHelp)->required();
  grant->add_option("USER", user, "user")->required();
  grant->add_option("APP", application, "application")->required();
  grant->add_option("PROCESS", process, "process code, e.g. TRV06")->required();

  std::string name, value;
  auto* var = app.add_subcommand("var", "read or set a system variable");
  var->require_subcommand(1);
  auto* var_set = var->add_subcommand("set", "set a system variable");
  var_set->add_option("--db", address, kDbHelp)->required();
  var_set->add_option("NAME", name, "variable name, e.g. RPT:DirEnviaPago")->required();
  var_set->add_option("VALUE", value, "value")->required();
  auto* var_get = var->add_subcommand("get", "print a system variable's value");
  var_get->add_option("--db", address, kDbHelp)->required();
  var_get->add_option("NAME", name, "variable name")->required();

  bool clear = false;
  auto* errors = app.add_subcommand("errors", "print the process error log");
  errors->add_option("--db", address, kDbHelp)->required();
  errors->add_flag("--clear", clear, "empty the error log");

  cli::RunOptions run;
  auto* run_cmd = app.add_subcommand("run", "run the cheque batch over a selection of orders and movements");
  cli::add_run_options(run_cmd, run);

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    int rc = app.exit(e);
    return rc == 0 ? 0 : 2;
  }

  if (init->parsed()) return cmd_init(address, false);
  if (demo_cmd->parsed()) return cmd_init(address, true);
  if (errors->parsed()) return cmd_errors(address, clear);
  if (run_cmd->parsed()) return cli::run_command(run);

  std::string error;
  auto database = open_existing(address, &error);
  if (!database) return fail(error);
  // Names and values are typed in UTF-8; the host stores them as they are.
  if (grant->parsed()) {
    if (!services::grant(*database, text::from_utf8(user), text::from_utf8(application), text::from_utf8(process),
                         &error))
      return fail(error);
    std::printf("%s of %s may run %s\n", user.c_str(), application.c_str(), process.c_str());
    return 0;
  }
  if (var_set->parsed()) {
    if (!services::set_variable(*database, text::from_utf8(name), text::from_utf8(value), &error)) return fail(error);
    return 0;
  }
  if (var_get->parsed()) {
    if (!services::get_variable(*database, text::from_utf8(name), &value, &error))
      return fail(error.empty() ? "system variable " + name + " does not exist" : error, 1);
    std::printf("%s\n", text::to_utf8(value).c_str());
    return 0;
  }
  return 2;
}
