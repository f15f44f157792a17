/*
 * Carries out the grant, revoke and var commands on the host database, and gives a new or demo
 * database its first system variables. add_admin_commands ties the options to one shared
 * AdminOptions, which the chosen command reads once the line is parsed. Granting and revoking pass
 * check_may_grant before they write, and setting a variable passes check_may_change; the listings
 * and var get make no such check. Names and values come in as UTF-8, go to the host's tables as
 * Windows-1252 and are turned back for printing.
 */
#include "cli/host_admin.h"

#include <strings.h>

#include <CLI/CLI.hpp>
#include <cstdio>

#include "cli/command_line.h"
#include "cli/command_rights.h"
#include "cli/demo.h"
#include "cli/settings.h"
#include "host/schema.h"
#include "host/tables.h"
#include "platform/text/cp1252.h"
#include "services/host_services.h"
#include "services/o_correo.h"

namespace cli {
namespace {

// A name longer than the run's field for it would be stored and then never
// match: refused instead.
bool fits(const std::string& value, size_t capacity, const char* what, std::string* error) {
  // The length is taken after conversion because the host's field holds Windows-1252, one byte to
  // a character: "Peña" is 5 bytes as typed but counts as 4 here. A name that fills the field
  // exactly still passes.
  if (text::from_utf8(value).size() <= capacity) return true;
  *error = std::string(what) + " \"" + value + "\" has more than " + std::to_string(capacity) +
           " characters, more than a run can hold";
  return false;
}

// A name that is the one a run asks for but for its capitals would be
// stored and never match (the run compares names exactly): refused, naming
// the one meant.
bool not_other_capitals(const std::string& value, const std::string& meant, const std::string& what,
                        std::string* error) {
  // The first two tests let through the exact name and names of another length, so only a
  // difference in capitals is left to refuse. With TRV06 meant, "trv06" is refused while "TRV07"
  // passes as a different process.
  if (value == meant || value.size() != meant.size() || ::strcasecmp(value.c_str(), meant.c_str()) != 0) return true;
  *error = what + " \"" + value + "\" is \"" + meant + "\" with other capitals: a run asks for \"" + meant +
           "\" exactly and would never match it";
  return false;
}

// Who may give or take away rights of an application: a user who may run
// TRV06 there; where nobody may, one who may in another application, or
// anyone while nobody may in any (a new database). 0 when the
// acting user may; else the refusal is printed and its status returned.
int check_may_grant(db::Database& d, const AdminOptions& o) {
  // A nonzero status from here has already been reported, so it is handed on as it is.
  if (int rc = check_acting_user(d, o.acting_user, "the command", "act")) return rc;
  std::string error;
  // A false answer means either a refusal or a failed read, and only the text in error tells them
  // apart. It has to be looked at before the refusal is worded, or a database failure would be
  // shown as a missing right.
  if (services::may_grant(d, o.acting_user, o.application, &error)) return 0;
  if (!error.empty()) return fail("cannot read the rights: " + error);
  // This only chooses the wording, since the user is already refused. Both refusals end in status
  // 1.
  const bool nobody_there = services::nobody_may_issue_cheques(d, o.application, &error);
  if (!error.empty()) return fail("cannot read the rights: " + error);
  if (nobody_there)
    return fail("user " + o.acting_user + " may not give or take rights of application " + o.application +
                    ": nobody may run " + services::kChequeProcess +
                    " there yet, and only a user who may run it in another application gives its first right "
                    "(trv07 grant --list)",
                1);
  return fail("user " + o.acting_user + " may not give or take rights of application " + o.application +
                  ": only a user who may run " + services::kChequeProcess + " there does (trv07 grant --list)",
              1);
}

// Nothing is written until the names have passed every check and the acting user may grant. The
// value the lambda returns is the command's exit status.
int cmd_grant(const AdminOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    std::string error;
    if (o.list) {
      // Testing USER is enough: positionals are filled in the order they are declared, so an APP
      // or PROCESS never comes without one.
      if (!o.user.empty()) return fail("grant --list takes no USER APP PROCESS");
      std::vector<host::PERMISO_t> rights;
      if (!services::list_rights(d, &rights, &error)) return fail(error);
      for (const auto& r : rights)
        std::printf("%-20s %-12s %s\n", text::to_utf8(r.USUARIO.view()).c_str(),
                    text::to_utf8(r.APLICACION.view()).c_str(), text::to_utf8(r.PROCESO.view()).c_str());
      // The notice goes to stderr, so that the standard output holds rights and nothing else for a
      // script that reads it. An empty list is still a success.
      if (rights.empty()) std::fprintf(stderr, "no user has a right yet (trv07 grant USER APP PROCESS)\n");
      return 0;
    }
    // PROCESS is the last positional, so when it is empty at least one of the three is missing.
    // The parser can't require them itself because --list does without them.
    if (o.process.empty()) return fail("grant needs USER APP PROCESS (or --list)");
    // An empty record, made just to ask its fields how much they hold, so these limits follow the
    // record's own declaration.
    const host::QRB_t field_sizes;
    // The chain stops at the first check that fails, and error then holds that check's message for
    // the one fail below.
    if (!fits(o.user, field_sizes.USUARIO.capacity, "the user", &error) ||
        !fits(o.application, field_sizes.APLICACION.capacity, "the application", &error) ||
        !fits(o.process, field_sizes.PROCESO.capacity, "the process", &error) ||
        !not_other_capitals(o.process, services::kChequeProcess, "the process", &error) ||
        !not_other_capitals(o.application, Settings::get().configured("app"), "the application", &error))
      return fail(error);
    // A character with no Windows-1252 form can't survive the conversion, so the stored name would
    // differ from the one typed. The converted text is dropped here; the flag is all that matters.
    for (const std::string* name : {&o.user, &o.application, &o.process}) {
      bool lossy = false;
      text::from_utf8(*name, &lossy);
      if (lossy)
        return fail("\"" + text::printable_utf8(*name) +
                    "\" holds characters that Windows-1252 cannot hold: the run could never match it");
    }
    // The right is checked after the names, so a mistyped name is reported as such whoever is
    // acting, and right before the write it guards.
    if (int rc = check_may_grant(d, o)) return rc;
    // Names are typed in UTF-8; the host stores them as they are.
    if (!services::grant(d, text::from_utf8(o.user), text::from_utf8(o.application), text::from_utf8(o.process),
                         &error))
      return fail(error);
    std::printf("%s of %s may run %s\n", o.user.c_str(), o.application.c_str(), o.process.c_str());
    return 0;
  });
}

// The rule on who may act is the one grant uses, but the checks on length, capitals and characters
// are not repeated. A name that fits no stored right comes out as "had no right" with status 1.
int cmd_revoke(const AdminOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    if (int rc = check_may_grant(d, o)) return rc;
    std::string error;
    // Tells a revoke that ran but found nothing to take away from one that failed, which returns
    // false with error filled.
    bool removed = false;
    if (!services::revoke(d, text::from_utf8(o.user), text::from_utf8(o.application), text::from_utf8(o.process),
                          &removed, &error))
      return fail(error);
    if (!removed) return fail(o.user + " of " + o.application + " had no right to run " + o.process, 1);
    std::printf("%s of %s may no longer run %s\n", o.user.c_str(), o.application.c_str(), o.process.c_str());
    // The last holder of the application gone, its next grant is open to a
    // holder of another one; the last of all gone, to every user.
    if (o.process == services::kChequeProcess && services::nobody_may_issue_cheques(d, o.application, &error)) {
      // The right is already gone at this point, so these questions only choose a notice. If one
      // of them can't be answered, error is filled, no notice is printed and the command still
      // ends in 0.
      if (services::nobody_may_issue_cheques(d, "", &error))
        std::fprintf(stderr,
                     "trv07: nobody may run %s now: until someone is granted it, any user of the database may "
                     "grant it\n",
                     services::kChequeProcess);
      else if (error.empty())
        std::fprintf(stderr,
                     "trv07: nobody may run %s in %s now: a user who may run it in another application may "
                     "grant it\n",
                     services::kChequeProcess, o.application.c_str());
    }
    return 0;
  });
}

// The old value is read before the write for two reasons: to know whether the name exists, and to
// show what was replaced, as in "X = 1 (was 0)".
int cmd_var_set(const AdminOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    if (int rc = check_may_change(d, o.address, o.acting_user, o.acting_application)) return rc;
    std::string error, before;
    // False stands for a missing variable as well as for a failed read, so error must be checked
    // before existed is relied on.
    bool existed = services::get_variable(d, text::from_utf8(o.name), &before, &error);
    if (!error.empty()) return fail(error);
    // A name that neither exists nor is read by the runs is a mistyped one:
    // kept, it would change nothing and leave the one meant as it was.
    if (!existed && !services::is_known_variable(text::from_utf8(o.name))) {
      // Suggestions come from the names the runs read and those already stored. If the stored ones
      // can't be listed there are just fewer suggestions, as the command is refused either way.
      std::vector<std::string> names = services::known_variables();
      std::vector<host::VARSIS_t> vars;
      if (services::list_variables(d, &vars, &error))
        for (const auto& v : vars) names.push_back(text::to_utf8(v.NOMBRE.view()));
      std::string read;
      for (const auto& n : services::known_variables()) read += (read.empty() ? "" : ", ") + n;
      return fail("no system variable " + o.name + " exists, and the runs read none of that name" +
                  did_you_mean(o.name, names) + "; they read " + read + " and ALN:PRINTER (trv07 align)");
    }
    // From here the name either exists already or is one the runs read, so a new row can't come
    // from a mistyped name.
    if (!services::set_variable(d, text::from_utf8(o.name), text::from_utf8(o.value), &error)) return fail(error);
    if (existed)
      std::printf("%s = %s (was %s)\n", o.name.c_str(), o.value.c_str(), text::to_utf8(before).c_str());
    else
      std::printf("%s = %s (new)\n", o.name.c_str(), o.value.c_str());
    return 0;
  });
}

// Prints the bare value, so a script can use the output directly. A missing variable and a failed
// read both give status 1 and differ in the message.
int cmd_var_get(const AdminOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    std::string error, value;
    if (!services::get_variable(d, text::from_utf8(o.name), &value, &error))
      return fail(error.empty() ? "system variable " + o.name + " does not exist" : error, 1);
    std::printf("%s\n", text::to_utf8(value).c_str());
    return 0;
  });
}

// A description, when there is one, follows its value after a "#". The note about an empty list
// goes to stderr and the status stays 0.
int cmd_var_list(const AdminOptions& o) {
  return with_database(o.address, [&](db::Database& d) {
    std::string error;
    std::vector<host::VARSIS_t> vars;
    if (!services::list_variables(d, &vars, &error)) return fail(error);
    for (const auto& v : vars) {
      std::string line = text::to_utf8(v.NOMBRE.view()) + " = " + text::to_utf8(v.VALOR.view());
      if (!v.DESCRIPCION.view().empty()) line += "    # " + text::to_utf8(v.DESCRIPCION.view());
      std::printf("%s\n", line.c_str());
    }
    if (vars.empty()) std::fprintf(stderr, "no system variables yet\n");
    return 0;
  });
}

}  // namespace

// The options and the lambdas keep references to o, so o must outlive both the parsing and the run
// of the command. The commands can share its fields because one command is run per call.
void add_admin_commands(Commands& commands, AdminOptions& o) {
  auto* grant =
      commands.add("grant", "let a user of an application run a process (TRV06: issue cheques), or list the rights",
                   [&o] { return cmd_grant(o); });
  add_db(grant, &o.address);
  grant->add_flag("--list", o.list, "list every right instead of giving one");
  grant->add_option("USER", o.user, "the user's login (at most 20 characters)");
  grant->add_option("APP", o.application, "the application, e.g. CXP (at most 12 characters)");
  grant->add_option("PROCESS", o.process, "the process, e.g. TRV06 (issue cheques)");
  // Declared as a setting, so the acting user may also come from the environment or a
  // configuration file. It is kept apart from USER, who receives the right.
  Settings::get().declare(grant, "user", &o.acting_user);
  grant->footer(
      "Only a user who may run TRV06 in the application gives its rights; where nobody may, one who may in "
      "another application; in a new database, anyone (exit 1 otherwise). TRV06 or the configured application "
      "written with other capitals is refused (exit 2): a run compares them exactly.");

  // With no listing form here, the parser itself can demand all three names.
  auto* revoke = commands.add("revoke", "take a right away from a user", [&o] { return cmd_revoke(o); });
  add_db(revoke, &o.address);
  revoke->add_option("USER", o.user, "the user's login")->required();
  revoke->add_option("APP", o.application, "the application")->required();
  revoke->add_option("PROCESS", o.process, "the process")->required();
  Settings::get().declare(revoke, "user", &o.acting_user);
  revoke->footer("Only a user who may give the right takes it away (exit 1 otherwise, or when the user had it not).");

  // var has no action of its own, hence the nullptr; it is the parent under which set, get and
  // list are placed.
  auto* var = commands.add("var", "read, set or list the system variables that steer the runs", nullptr);
  auto* set = commands.add(
      "set", "set a system variable (one that exists, or one the runs read: a mistyped name is refused)",
      [&o] { return cmd_var_set(o); }, var);
  add_db(set, &o.address);
  Settings::get().declare(set, "user", &o.acting_user);
  Settings::get().declare(set, "app", &o.acting_application);
  set->add_option("NAME", o.name, "the variable's name, e.g. RPT:DirEnviaPago")->required();
  set->add_option("VALUE", o.value, "its new value")->required();
  auto* get = commands.add(
      "get", "print a system variable's value", [&o] { return cmd_var_get(o); }, var);
  add_db(get, &o.address);
  get->add_option("NAME", o.name, "the variable's name")->required();
  auto* list = commands.add(
      "list", "list every system variable with its value and description", [&o] { return cmd_var_list(o); }, var);
  add_db(list, &o.address);
}

// Defines the variable that allows a run under another user, with the value 0, and the one for the
// company's name. If the first can't be defined the second is not tried, and error tells why.
bool init_host_variables(db::Database& database, std::string* error) {
  host::VARSIS_t v;
  v.NOMBRE = services::kVarUsuarioPorOpcion;
  v.OPCION = 1;
  v.DESCRIPCION = "Permite correr el proceso con un usuario distinto al del sistema";
  v.TIPO = "Numerica";
  v.VALOR = "0";
  if (!services::define_variable(database, v, error)) return false;
  // VALOR is not assigned here: the company's name is given later, by var set or, for the demo, by
  // open_demo.
  host::VARSIS_t name;
  name.NOMBRE = services::kVarNombreEmpresa;
  name.OPCION = 1;
  name.DESCRIPCION = "Nombre de la empresa en los avisos de pago";
  name.TIPO = "Alfanumerica";
  return services::define_variable(database, name, error);
}

// Used after the demo rows are loaded, which already give demo::kUser its right. Each step runs
// only if the one before it succeeded.
bool open_demo(db::Database& database, std::string* error) {
  if (!services::set_variable(database, services::kVarUsuarioPorOpcion, "1", error)) return false;
  // kCompanyName is already Windows-1252, so it is passed on without the conversion that typed
  // values need.
  if (!services::set_variable(database, services::kVarNombreEmpresa, demo::kCompanyName, error)) return false;
  const std::string login = text::from_utf8(login_name());
  // A login that is empty or too long for the run's user field could not be matched, so its grant
  // is left out. That counts as success, since the demo's own user can still be used.
  if (login.empty() || login.size() > host::QRB_t{}.USUARIO.capacity) return true;
  return services::grant(database, login, demo::kApplication, services::kChequeProcess, error);
}

}  // namespace cli
